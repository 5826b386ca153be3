// Functions of overlay ov009 that the resident program calls, not written yet
// (see guest/main/externs.cpp).
#include "guest.h"

GUEST_EXTERN(ov009, 0x02112F74, ARM, adv_frame_update);
GUEST_EXTERN(ov009, 0x02113644, ARM, phase_3_to_5);
GUEST_EXTERN(ov009, 0x02114790, THUMB, bg_job_obj_start);
GUEST_EXTERN(ov009, 0x021165E4, ARM, view2d_set);
GUEST_EXTERN(ov009, 0x0211D7E0, THUMB, map_name_index);
GUEST_EXTERN(ov009, 0x0211D820, THUMB, touch_map_load_named);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(adventure_frame_update, adv_frame_update);
GUEST_ALIAS(bg_affine_params_from_zoom, view2d_set);
GUEST_ALIAS(map_view_bg_record, view2d_set);
