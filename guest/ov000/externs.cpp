// Guest functions of the common engine overlay that other code calls by
// name but whose bodies are not written yet: address and mode, so that the
// calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov000, 0x0207A688, THUMB, fade_obj_ctor);
GUEST_EXTERN(ov000, 0x0207A794, ARM, fade_obj_restart);
GUEST_EXTERN(ov000, 0x0208CA88, ARM, id_profile_table_set);
GUEST_EXTERN(ov000, 0x0208CA98, ARM, id_profile_table_clear);
GUEST_EXTERN(ov000, 0x020D1690, ARM, u64_to_text16);
