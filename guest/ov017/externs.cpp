// Functions of the dungeon overlay that other modules call, not written yet:
// address and mode, so that the calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov017, 0x0215B448, THUMB, dungeon_map_ctor);
