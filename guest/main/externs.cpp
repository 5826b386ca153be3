// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x02003564, ARM, cp_save_context);
GUEST_EXTERN(main, 0x020035A4, ARM, cp_restore_context);
GUEST_EXTERN(main, 0x02003B20, ARM, gx_set_master_brightness);
GUEST_EXTERN(main, 0x020040C4, ARM, gx_set_bank_for_bg_ext_pltt);
GUEST_EXTERN(main, 0x020041C4, ARM, gx_set_bank_for_obj_ext_pltt);
GUEST_EXTERN(main, 0x02004270, ARM, gx_set_bank_for_tex);
GUEST_EXTERN(main, 0x02004448, ARM, gx_set_bank_for_tex_pltt);
GUEST_EXTERN(main, 0x02004530, ARM, gx_set_bank_for_clear_image);
GUEST_EXTERN(main, 0x02004848, ARM, gx_set_bank_for_sub_bg_ext_pltt);
GUEST_EXTERN(main, 0x020048C8, ARM, gx_set_bank_for_sub_obj_ext_pltt);
GUEST_EXTERN(main, 0x020049A4, ARM, gx_bg_ext_pltt_bank_to_lcdc);
GUEST_EXTERN(main, 0x020049C8, ARM, gx_obj_ext_pltt_bank_to_lcdc);
GUEST_EXTERN(main, 0x020049EC, ARM, gx_tex_bank_to_lcdc);
GUEST_EXTERN(main, 0x02004A00, ARM, gx_tex_pltt_bank_to_lcdc);
GUEST_EXTERN(main, 0x02004A14, ARM, gx_clear_image_bank_to_lcdc);
GUEST_EXTERN(main, 0x02004A64, ARM, gx_sub_bg_ext_pltt_bank_to_lcdc);
GUEST_EXTERN(main, 0x02004A8C, ARM, gx_sub_obj_ext_pltt_bank_to_lcdc);
GUEST_EXTERN(main, 0x02004DC4, ARM, g2_get_bg0_scr_ptr);
GUEST_EXTERN(main, 0x02004DF8, ARM, g2_sub_get_bg0_scr_ptr);
GUEST_EXTERN(main, 0x02004E18, ARM, g2_get_bg1_scr_ptr);
GUEST_EXTERN(main, 0x02004E4C, ARM, g2_sub_get_bg1_scr_ptr);
GUEST_EXTERN(main, 0x02004E6C, ARM, g2_get_bg2_scr_ptr);
GUEST_EXTERN(main, 0x02004EF0, ARM, g2_sub_get_bg2_scr_ptr);
GUEST_EXTERN(main, 0x02004F64, ARM, g2_get_bg3_scr_ptr);
GUEST_EXTERN(main, 0x02004FE8, ARM, g2_sub_get_bg3_scr_ptr);
GUEST_EXTERN(main, 0x0200505C, ARM, g2_get_bg0_char_ptr);
GUEST_EXTERN(main, 0x02005090, ARM, g2_sub_get_bg0_char_ptr);
GUEST_EXTERN(main, 0x020050B0, ARM, g2_get_bg1_char_ptr);
GUEST_EXTERN(main, 0x020050E4, ARM, g2_sub_get_bg1_char_ptr);
GUEST_EXTERN(main, 0x02005104, ARM, g2_get_bg2_char_ptr);
GUEST_EXTERN(main, 0x02005154, ARM, g2_sub_get_bg2_char_ptr);
GUEST_EXTERN(main, 0x02005194, ARM, g2_get_bg3_char_ptr);
GUEST_EXTERN(main, 0x020051EC, ARM, g2_sub_get_bg3_char_ptr);
GUEST_EXTERN(main, 0x0200720C, ARM, wramcnt_set);
GUEST_EXTERN(main, 0x020078D8, ARM, cpu_copy16);
GUEST_EXTERN(main, 0x02007908, ARM, cpu_copy32);
GUEST_EXTERN(main, 0x02007920, ARM, cpu_send32);
GUEST_EXTERN(main, 0x02007984, ARM, cpu_copy_fast);
GUEST_EXTERN(main, 0x0200C224, ARM, os_set_irq_handler);
GUEST_EXTERN(main, 0x0200C2AC, ARM, os_get_irq_handler);
GUEST_EXTERN(main, 0x0200C338, ARM, os_set_dma_handler);
GUEST_EXTERN(main, 0x0200C3F4, ARM, os_enable_irq_mask);
GUEST_EXTERN(main, 0x0200C424, ARM, os_disable_irq_mask);
GUEST_EXTERN(main, 0x0200C454, ARM, os_clear_irq_request);
GUEST_EXTERN(main, 0x0200E02C, ARM, os_init_mutex);
GUEST_EXTERN(main, 0x0200E044, ARM, os_lock_mutex);
GUEST_EXTERN(main, 0x0200E0C8, ARM, os_unlock_mutex);
GUEST_EXTERN(main, 0x0200E21C, ARM, dc_invalidate_all);
GUEST_EXTERN(main, 0x0200E228, ARM, dc_store_all);
GUEST_EXTERN(main, 0x0200E288, ARM, dc_invalidate_range);
GUEST_EXTERN(main, 0x0200E2A4, ARM, dc_store_range);
GUEST_EXTERN(main, 0x0200E2C0, ARM, dc_flush_range);
GUEST_EXTERN(main, 0x0200E2E4, ARM, wb_drain);
GUEST_EXTERN(main, 0x0200E2F0, ARM, ic_invalidate_all);
GUEST_EXTERN(main, 0x0200EEA4, ARM, irq_get_disabled_bit);
GUEST_EXTERN(main, 0x0200EEBC, ARM, os_spin_wait);
GUEST_EXTERN(main, 0x0200F248, ARM, os_terminate);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);
GUEST_EXTERN(main, 0x02042570, THUMB, overlay_unload);
