// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x02003564, ARM, cp_save_context);
GUEST_EXTERN(main, 0x020035A4, ARM, cp_restore_context);
GUEST_EXTERN(main, 0x02003B20, ARM, gx_set_master_brightness);
GUEST_EXTERN(main, 0x0200720C, ARM, wramcnt_set);
GUEST_EXTERN(main, 0x020074D4, ARM, dma_wait);
GUEST_EXTERN(main, 0x0200753C, ARM, dma_stop);
GUEST_EXTERN(main, 0x020075B8, ARM, dma_check_auto_start);
GUEST_EXTERN(main, 0x0200763C, ARM, dma_check_range);
GUEST_EXTERN(main, 0x02007690, ARM, gx_dma_send_paced);
GUEST_EXTERN(main, 0x020078F4, ARM, cpu_fill32);
GUEST_EXTERN(main, 0x02007920, ARM, cpu_send32);
GUEST_EXTERN(main, 0x02007984, ARM, cpu_copy_fast);
GUEST_EXTERN(main, 0x0200C224, ARM, os_set_irq_handler);
GUEST_EXTERN(main, 0x0200C338, ARM, os_set_dma_handler);
GUEST_EXTERN(main, 0x0200C3F4, ARM, os_enable_irq_mask);
GUEST_EXTERN(main, 0x0200C454, ARM, os_clear_irq_request);
GUEST_EXTERN(main, 0x0200E21C, ARM, dc_invalidate_all);
GUEST_EXTERN(main, 0x0200E228, ARM, dc_store_all);
GUEST_EXTERN(main, 0x0200E288, ARM, dc_invalidate_range);
GUEST_EXTERN(main, 0x0200E2A4, ARM, dc_store_range);
GUEST_EXTERN(main, 0x0200E2C0, ARM, dc_flush_range);
GUEST_EXTERN(main, 0x0200E2E4, ARM, wb_drain);
GUEST_EXTERN(main, 0x0200E2F0, ARM, ic_invalidate_all);
GUEST_EXTERN(main, 0x0200EA6C, ARM, os_create_alarm);
GUEST_EXTERN(main, 0x0200EBA8, ARM, os_set_alarm);
GUEST_EXTERN(main, 0x0200EC14, ARM, os_cancel_alarm);
GUEST_EXTERN(main, 0x0200EE38, ARM, irq_enable);
GUEST_EXTERN(main, 0x0200EEA4, ARM, irq_get_disabled_bit);
GUEST_EXTERN(main, 0x0200EEB0, ARM, cpu_get_mode);
GUEST_EXTERN(main, 0x0200EEBC, ARM, os_spin_wait);
GUEST_EXTERN(main, 0x0200F248, ARM, os_terminate);
GUEST_EXTERN(main, 0x0200F258, ARM, os_halt);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);
GUEST_EXTERN(main, 0x02042570, THUMB, overlay_unload);
