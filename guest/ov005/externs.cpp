// Functions of overlay ov005 that the resident program calls, not written yet
// (see guest/main/externs.cpp).
#include "guest.h"

GUEST_EXTERN(ov005, 0x02103E08, ARM, hud_draw_hook);

GUEST_ALIAS(hud_draw, hud_draw_hook);
