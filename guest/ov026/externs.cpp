// Guest functions of overlay ov026 that other code calls by name but whose
// bodies are not written yet.
#include "guest.h"

GUEST_EXTERN(ov026, 0x02173ADC, THUMB, town_travel_handoff);
