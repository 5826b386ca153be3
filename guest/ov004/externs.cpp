// Guest functions of overlay ov004 that other code calls by name but whose
// bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov004, 0x02100AEC, THUMB, course_flow_dtor);
GUEST_EXTERN(ov004, 0x02100E30, THUMB, travel_fade_in_from_dark);
GUEST_EXTERN(ov004, 0x02101108, THUMB, loader_travel_commit);
GUEST_EXTERN(ov004, 0x0210CA9C, THUMB, scene_map_archive_release);
GUEST_EXTERN(ov004, 0x0210D4BC, THUMB, anim_slots_bind_mode);
GUEST_EXTERN(ov004, 0x0210DD10, THUMB, scene_map_environment_dtor);
