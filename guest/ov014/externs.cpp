// Guest functions of overlay ov014 that other code calls by name but whose
// bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov014, 0x0213D3DC, ARM, entry_list_find_handle);
GUEST_EXTERN(ov014, 0x0213DF18, ARM, entry_segment_hit_test);
GUEST_EXTERN(ov014, 0x0213E0A0, ARM, item_segment_hit_followup);
GUEST_EXTERN(ov014, 0x0214BC64, ARM, map_object_release_71);
GUEST_EXTERN(ov014, 0x02153718, THUMB, ov014_gfx_refresh);
