// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x02003B20, ARM, gx_set_master_brightness);
GUEST_EXTERN(main, 0x020074D4, ARM, dma_wait);
GUEST_EXTERN(main, 0x0200753C, ARM, dma_stop);
GUEST_EXTERN(main, 0x020075B8, ARM, dma_check_auto_start);
GUEST_EXTERN(main, 0x0200763C, ARM, dma_check_range);
GUEST_EXTERN(main, 0x02007690, ARM, gx_dma_send_paced);
GUEST_EXTERN(main, 0x0200D880, ARM, os_sleep_thread);
GUEST_EXTERN(main, 0x0200E02C, ARM, os_init_mutex);
GUEST_EXTERN(main, 0x0200E044, ARM, os_lock_mutex);
GUEST_EXTERN(main, 0x0200E0C8, ARM, os_unlock_mutex);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);
GUEST_EXTERN(main, 0x02042570, THUMB, overlay_unload);
