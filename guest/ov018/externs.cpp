// Functions of the island overlay that other modules call, not written yet:
// address and mode, so that the calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov018, 0x0215B400, ARM, island_map_ctor);
GUEST_EXTERN(ov018, 0x0215CA88, ARM, area_object_dtor);
GUEST_EXTERN(ov018, 0x0215CE54, ARM, area_object_frame);
GUEST_EXTERN(ov018, 0x0215DE7C, ARM, isle_obj_load_params);
GUEST_EXTERN(ov018, 0x02169594, ARM, island_window_frame_update);
GUEST_EXTERN(ov018, 0x0216AB84, ARM, island_companion_run_records);
GUEST_EXTERN(ov018, 0x0216AC98, ARM, island_companion_finish);
