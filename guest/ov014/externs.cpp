// Guest functions of overlay ov014 that other code calls by name but whose
// bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov014, 0x021258B4, ARM, map_object_state_ge3);
GUEST_EXTERN(ov014, 0x021258C8, ARM, map_object_state_is8);
GUEST_EXTERN(ov014, 0x0213D0B8, ARM, item_object_held_actor);
GUEST_EXTERN(ov014, 0x0213D37C, ARM, record_handle_actor);
GUEST_EXTERN(ov014, 0x0213D39C, ARM, entry_list_find_kind3);
GUEST_EXTERN(ov014, 0x0213D3DC, ARM, entry_list_find_handle);
GUEST_EXTERN(ov014, 0x0213D778, ARM, entry_list_entry_move);
GUEST_EXTERN(ov014, 0x0213D878, ARM, entry_list_entry_blocked);
GUEST_EXTERN(ov014, 0x0213DA38, ARM, entry_list_set_point);
GUEST_EXTERN(ov014, 0x0213DD30, ARM, entry_list_add_actor);
GUEST_EXTERN(ov014, 0x0213DE58, ARM, entry_list_remove_actor);
GUEST_EXTERN(ov014, 0x0213DF18, ARM, entry_segment_hit_test);
GUEST_EXTERN(ov014, 0x0213E0A0, ARM, item_segment_hit_followup);
GUEST_EXTERN(ov014, 0x0214BC64, ARM, map_object_release_71);
GUEST_EXTERN(ov014, 0x02153718, THUMB, ov014_gfx_refresh);
