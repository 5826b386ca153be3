// Guest functions of overlay ov029 that other code calls by name but whose
// bodies are not written yet.
#include "guest.h"

GUEST_EXTERN(ov029, 0x02178E7C, ARM, touch_map_special_setup);
