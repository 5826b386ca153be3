// Functions of the start-up overlay that the resident program calls, not
// written yet (see guest/main/externs.cpp).
#include "guest.h"

GUEST_EXTERN(ov016, 0x0211F93C, ARM, startup_init_heap_and_random);
GUEST_EXTERN(ov016, 0x0211F9A0, ARM, startup_init_core);
