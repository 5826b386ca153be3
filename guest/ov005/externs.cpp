// Guest functions of overlay ov005 that other code calls by name but whose
// bodies are not written yet.
#include "guest.h"

GUEST_EXTERN(ov005, 0x02103E20, ARM, hud_point_free);
