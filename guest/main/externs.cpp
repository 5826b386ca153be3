// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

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
GUEST_EXTERN(main, 0x020056B4, THUMB, g3_init);
GUEST_EXTERN(main, 0x0200598C, ARM, g3_get_clip_matrix);
GUEST_EXTERN(main, 0x020059BC, ARM, g3_get_vector_matrix);
GUEST_EXTERN(main, 0x0200C4B4, THUMB, os_init_lock);
GUEST_EXTERN(main, 0x0200C76C, ARM, os_get_lock_id);
GUEST_EXTERN(main, 0x0200D4F4, THUMB, os_init_thread);
GUEST_EXTERN(main, 0x0200D880, ARM, os_sleep_thread);
GUEST_EXTERN(main, 0x0200DD9C, ARM, os_get_console_type);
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
GUEST_EXTERN(main, 0x0200E2FC, ARM, ic_invalidate_range);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);
GUEST_EXTERN(main, 0x02040088, THUMB, card_lock_rom);
GUEST_EXTERN(main, 0x02040A88, THUMB, card_init);
GUEST_EXTERN(main, 0x02041850, THUMB, arc_init);
GUEST_EXTERN(main, 0x02041894, THUMB, arc_register);
GUEST_EXTERN(main, 0x020418F8, THUMB, arc_list_remove);
GUEST_EXTERN(main, 0x02041948, THUMB, arc_load);
GUEST_EXTERN(main, 0x0204198C, THUMB, arc_end);
GUEST_EXTERN(main, 0x02041A00, THUMB, arc_load_table);
GUEST_EXTERN(main, 0x02041B0C, THUMB, arc_suspend);
GUEST_EXTERN(main, 0x02041B88, THUMB, arc_resume);
GUEST_EXTERN(main, 0x02041C64, THUMB, fs_init_file);
GUEST_EXTERN(main, 0x02041DC4, THUMB, fs_open_file_range);
GUEST_EXTERN(main, 0x02041DF0, THUMB, fs_open_file_by_id);
GUEST_EXTERN(main, 0x02041E38, THUMB, fs_open_file);
GUEST_EXTERN(main, 0x02041E64, THUMB, fs_close_file);
GUEST_EXTERN(main, 0x02041F60, THUMB, fs_read_file);
GUEST_EXTERN(main, 0x0204FCD0, THUMB, exp_cartridge_present);
GUEST_EXTERN(main, 0x0204FE94, THUMB, exp_cartridge_init);
GUEST_EXTERN(main, 0x02050880, THUMB, hmac_sha1);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(gx_dma_done, gx_send_list_done);
GUEST_ALIAS(gx_list_dma_clear_busy, gx_dl_transfer_done);
GUEST_ALIAS(os_clear_irq_request, os_reset_irq_request);
