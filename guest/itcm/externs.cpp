// Guest functions in fast instruction memory that other code calls by
// name but whose bodies are not written yet (see guest/main/externs.cpp).
#include "guest.h"

GUEST_EXTERN(itcm, 0x01FF8954, ARM, mtx_copy43_to44);
GUEST_EXTERN(itcm, 0x01FF8A4C, ARM, mtx_scale_apply43);
GUEST_EXTERN(itcm, 0x01FF8AF8, ARM, mtx_inverse43);
GUEST_EXTERN(itcm, 0x01FF8E84, ARM, mtx_concat43);
GUEST_EXTERN(itcm, 0x01FF9158, ARM, mtx_mult_vec);
GUEST_EXTERN(itcm, 0x01FF9224, ARM, mtx_copy44_to43);
GUEST_EXTERN(itcm, 0x01FF927C, ARM, mtx_concat44);
GUEST_EXTERN(itcm, 0x01FF9C2C, ARM, vec_dot);
GUEST_EXTERN(itcm, 0x01FF9C68, ARM, vec_cross);
GUEST_EXTERN(itcm, 0x01FF9CEC, ARM, vec_length);
GUEST_EXTERN(itcm, 0x01FF9D4C, ARM, vec_normalize);
GUEST_EXTERN(itcm, 0x01FFFF08, ARM, bg_apply_block_b);
