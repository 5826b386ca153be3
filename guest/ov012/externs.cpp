// Functions of the battle overlay that other modules call, not written yet:
// address and mode, so that the calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov012, 0x0212B2D8, ARM, battle_map_ctor);
