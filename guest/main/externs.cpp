// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x0201827C, ARM, gx_dl_transfer_done);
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
