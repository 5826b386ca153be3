// Guest functions of overlay ov012 that other code calls by name but whose
// bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov012, 0x02113310, ARM, battle_state8_set_5);
GUEST_EXTERN(ov012, 0x0212B2D8, ARM, battle_map_ctor);
GUEST_EXTERN(ov012, 0x02133BC0, ARM, battle_effect_id_map);
