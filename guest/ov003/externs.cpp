// Guest functions of the adventure-services overlay that other code calls by
// name but whose bodies are not written yet: address and mode, so that the
// calls reach the dispatcher until they are.
#include "guest.h"

GUEST_EXTERN(ov003, 0x020F3F34, ARM, obj_child_index_valid);
GUEST_EXTERN(ov003, 0x020F4700, ARM, adv_start_once);
GUEST_EXTERN(ov003, 0x020F4814, THUMB, course_request_41);

// Names other parts of the program use for the same functions.
GUEST_ALIAS(adv_prompt_event, course_request_41);
