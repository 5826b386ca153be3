// Guest functions in fast instruction memory that other code calls by
// name but whose bodies are not written yet (see guest/main/externs.cpp).
#include "guest.h"

GUEST_EXTERN(itcm, 0x01FF9BF8, ARM, vec_sub);
GUEST_EXTERN(itcm, 0x01FF9C2C, ARM, vec_dot);
GUEST_EXTERN(itcm, 0x01FF9CEC, ARM, vec_length);
GUEST_EXTERN(itcm, 0x01FFFF08, ARM, bg_apply_block_b);
