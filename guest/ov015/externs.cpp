// Guest functions of the sea overlay that other code calls by name but whose
// bodies are not written yet: address and mode, so that the calls reach the
// dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov015, 0x02128D58, ARM, sea_map_ctor);
GUEST_EXTERN(ov015, 0x02129B94, ARM, sea_map_member_word40_neg);
GUEST_EXTERN(ov015, 0x02129BA4, ARM, sea_map_member_call_a);
GUEST_EXTERN(ov015, 0x02129BB4, ARM, sea_map_member_call_b);
GUEST_EXTERN(ov015, 0x02129BC4, ARM, sea_map_member_call_c);
GUEST_EXTERN(ov015, 0x0214C344, ARM, sea_obj37_refresh);
GUEST_EXTERN(ov015, 0x0214C394, ARM, sea_obj37_clear_b109);
GUEST_EXTERN(ov015, 0x02175C44, ARM, ship_look_point);
GUEST_EXTERN(ov015, 0x02184924, ARM, sea_ship_sound_setup);
