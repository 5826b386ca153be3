// Functions of the sea overlay that other modules call, not written yet:
// address and mode, so that the calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov015, 0x02128D58, ARM, sea_map_ctor);
GUEST_EXTERN(ov015, 0x02184924, ARM, sea_ship_sound_setup);
