// Guest functions of overlay ov018 that other code calls by name but whose
// bodies are not written yet.
#include "guest.h"

GUEST_EXTERN(ov018, 0x0215CA88, ARM, area_object_dtor);
GUEST_EXTERN(ov018, 0x0215CE54, ARM, area_object_frame);
GUEST_EXTERN(ov018, 0x0215DE7C, ARM, isle_obj_load_params);
