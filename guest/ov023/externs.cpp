// Guest functions of the area overlay ov023 that other code calls by name but
// whose bodies are not written yet: address and mode, so that the calls reach
// the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov023, 0x02177B00, ARM, area_body_cell_target);
GUEST_EXTERN(ov023, 0x021782B4, ARM, area_place_player_by_actor);
