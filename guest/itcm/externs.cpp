// Guest functions in fast instruction memory that other code calls by
// name but whose bodies are not written yet (see guest/main/externs.cpp).
#include "guest.h"

GUEST_EXTERN(itcm, 0x01FF98E0, ARM, fx_div);
GUEST_EXTERN(itcm, 0x01FF991C, ARM, fx_inv);
GUEST_EXTERN(itcm, 0x01FF99F4, ARM, div_result_64);
GUEST_EXTERN(itcm, 0x01FF9A18, ARM, div_result);
GUEST_EXTERN(itcm, 0x01FF9A50, ARM, fx_inv_start);
GUEST_EXTERN(itcm, 0x01FFFF08, ARM, bg_apply_block_b);
