// Guest functions of the resident program that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are. Move a line's function into its own file when
// its body is written (the generator refuses a name declared both ways).
#include "guest.h"

GUEST_EXTERN(main, 0x0201827C, ARM, gx_dl_transfer_done);
GUEST_EXTERN(main, 0x0202AE54, THUMB, game_init);
GUEST_EXTERN(main, 0x0202B0DC, ARM, approach_s32);
GUEST_EXTERN(main, 0x0202C988, ARM, game_main_loop);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(gx_dma_done, gx_send_list_done);
GUEST_ALIAS(gx_list_dma_clear_busy, gx_dl_transfer_done);
GUEST_ALIAS(os_clear_irq_request, os_reset_irq_request);
