// Guest functions of the adventure-services overlay that other code calls by
// name but whose bodies are not written yet: address and mode, so that the
// calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov003, 0x020F3F34, ARM, obj_child_index_valid);
GUEST_EXTERN(ov003, 0x020F4814, THUMB, course_request_41);
GUEST_EXTERN(ov003, 0x020FB354, ARM, drop_code_get);
GUEST_EXTERN(ov003, 0x020FB364, ARM, drop_param_get);
GUEST_EXTERN(ov003, 0x020FB378, ARM, drop_chance_get);
