// Guest functions of overlay ov012 that other code calls by name but whose
// bodies are not written yet.
#include "guest.h"

GUEST_EXTERN(ov012, 0x02113310, ARM, battle_state8_set_5);
