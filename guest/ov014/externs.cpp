// Guest functions of overlay ov014 that other code calls by name but whose
// bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov014, 0x021258B4, ARM, map_object_state_ge3);
GUEST_EXTERN(ov014, 0x021258C8, ARM, map_object_state_is8);
GUEST_EXTERN(ov014, 0x02153718, THUMB, ov014_gfx_refresh);
