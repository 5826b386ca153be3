// Guest functions of overlay ov040 that other code calls by name but whose
// bodies are not written yet.
#include "guest.h"

GUEST_EXTERN(ov040, 0x02183D0C, ARM, cutscene_travel_fade_start);
