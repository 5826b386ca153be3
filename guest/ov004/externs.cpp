// Guest functions of overlay ov004 that other code calls by name but whose
// bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov004, 0x02100AEC, THUMB, course_flow_dtor);
GUEST_EXTERN(ov004, 0x02100E30, THUMB, travel_fade_in_from_dark);
GUEST_EXTERN(ov004, 0x02101108, THUMB, loader_travel_commit);
GUEST_EXTERN(ov004, 0x02102444, THUMB, scene_area_start);
GUEST_EXTERN(ov004, 0x021026F0, THUMB, map_section_tables_reset);
GUEST_EXTERN(ov004, 0x02102AA8, THUMB, map_object_list_clear);
GUEST_EXTERN(ov004, 0x02102DBC, THUMB, map_aux_reset);
GUEST_EXTERN(ov004, 0x021054F8, THUMB, actor_manager_enter_map);
GUEST_EXTERN(ov004, 0x02105588, THUMB, actor_manager_leave_map);
GUEST_EXTERN(ov004, 0x02106D38, THUMB, msg_mgr_reset_windows);
GUEST_EXTERN(ov004, 0x0210CA9C, THUMB, scene_map_archive_release);
GUEST_EXTERN(ov004, 0x0210D4BC, THUMB, anim_slots_bind_mode);
GUEST_EXTERN(ov004, 0x0210DD10, THUMB, scene_map_environment_dtor);
