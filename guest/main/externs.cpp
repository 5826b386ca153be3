// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x02003564, ARM, cp_save_context);
GUEST_EXTERN(main, 0x020035A4, ARM, cp_restore_context);
GUEST_EXTERN(main, 0x02003B20, ARM, gx_set_master_brightness);
GUEST_EXTERN(main, 0x0200720C, ARM, wramcnt_set);
GUEST_EXTERN(main, 0x0200730C, ARM, dma_copy16);
GUEST_EXTERN(main, 0x020074D4, ARM, dma_wait);
GUEST_EXTERN(main, 0x0200753C, ARM, dma_stop);
GUEST_EXTERN(main, 0x020075B8, ARM, dma_check_auto_start);
GUEST_EXTERN(main, 0x0200763C, ARM, dma_check_range);
GUEST_EXTERN(main, 0x02007690, ARM, gx_dma_send_paced);
GUEST_EXTERN(main, 0x02007894, ARM, gx_send_list_done);
GUEST_EXTERN(main, 0x02007908, ARM, cpu_copy32);
GUEST_EXTERN(main, 0x02007920, ARM, cpu_send32);
GUEST_EXTERN(main, 0x02007938, ARM, cpu_fill_fast);
GUEST_EXTERN(main, 0x02007984, ARM, cpu_copy_fast);
GUEST_EXTERN(main, 0x02007A44, ARM, cpu_fill8);
GUEST_EXTERN(main, 0x02007AD8, ARM, cpu_copy8);
GUEST_EXTERN(main, 0x02007D8C, ARM, dma_start_card_read);
GUEST_EXTERN(main, 0x0200C224, ARM, os_set_irq_handler);
GUEST_EXTERN(main, 0x0200C338, ARM, os_set_dma_handler);
GUEST_EXTERN(main, 0x0200C3C8, ARM, os_set_irq_mask);
GUEST_EXTERN(main, 0x0200C3F4, ARM, os_enable_irq_mask);
GUEST_EXTERN(main, 0x0200C424, ARM, os_disable_irq_mask);
GUEST_EXTERN(main, 0x0200C454, ARM, os_clear_irq_request);
GUEST_EXTERN(main, 0x0200C680, ARM, os_unlock_cartridge);
GUEST_EXTERN(main, 0x0200C6AC, ARM, os_try_lock_cartridge);
GUEST_EXTERN(main, 0x0200C6FC, ARM, os_lock_card);
GUEST_EXTERN(main, 0x0200C718, ARM, os_unlock_card);
GUEST_EXTERN(main, 0x0200C764, ARM, os_get_lock_owner);
GUEST_EXTERN(main, 0x0200C76C, ARM, os_get_lock_id);
GUEST_EXTERN(main, 0x0200D5E4, THUMB, os_create_thread);
GUEST_EXTERN(main, 0x0200D880, ARM, os_sleep_thread);
GUEST_EXTERN(main, 0x0200D8D0, ARM, os_wakeup_queue);
GUEST_EXTERN(main, 0x0200D938, ARM, os_wakeup_thread);
GUEST_EXTERN(main, 0x0200DA78, ARM, os_set_thread_priority);
GUEST_EXTERN(main, 0x0200E02C, ARM, os_init_mutex);
GUEST_EXTERN(main, 0x0200E044, ARM, os_lock_mutex);
GUEST_EXTERN(main, 0x0200E0C8, ARM, os_unlock_mutex);
GUEST_EXTERN(main, 0x0200E21C, ARM, dc_invalidate_all);
GUEST_EXTERN(main, 0x0200E228, ARM, dc_store_all);
GUEST_EXTERN(main, 0x0200E254, ARM, dc_flush_all);
GUEST_EXTERN(main, 0x0200E288, ARM, dc_invalidate_range);
GUEST_EXTERN(main, 0x0200E2A4, ARM, dc_store_range);
GUEST_EXTERN(main, 0x0200E2C0, ARM, dc_flush_range);
GUEST_EXTERN(main, 0x0200E2E4, ARM, wb_drain);
GUEST_EXTERN(main, 0x0200E2F0, ARM, ic_invalidate_all);
GUEST_EXTERN(main, 0x0200E2FC, ARM, ic_invalidate_range);
GUEST_EXTERN(main, 0x0200E5F8, ARM, os_get_dtcm_base);
GUEST_EXTERN(main, 0x0200E62C, ARM, os_set_data_permissions);
GUEST_EXTERN(main, 0x0200EEA4, ARM, irq_get_disabled_bit);
GUEST_EXTERN(main, 0x0200EEBC, ARM, os_spin_wait);
GUEST_EXTERN(main, 0x0200F248, ARM, os_terminate);
GUEST_EXTERN(main, 0x0201827C, ARM, gx_dl_transfer_done);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);
GUEST_EXTERN(main, 0x02042570, THUMB, overlay_unload);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(gx_dma_done, gx_send_list_done);
GUEST_ALIAS(gx_list_dma_clear_busy, gx_dl_transfer_done);
