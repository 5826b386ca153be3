// The divider and square-root state that travels with every thread context
// and around interrupt handlers, and the small 20.12 helpers of the resident
// program: a rounded multiply and the split into integer and fraction.
#include "guest.h"

namespace {

enum : u32 {
    REG_DIVCNT = 0x04000280,
    REG_DIV_NUMER = 0x04000290,   // numerator and denominator: four words
    REG_SQRTCNT = 0x040002B0,
    REG_SQRT_PARAM_LO = 0x040002B8,
    REG_SQRT_PARAM_HI = 0x040002BC,

    // DivSqrtState
    DS_DIV_OPERANDS = 0,          // numerator low, high, denominator low, high
    DS_SQRT_PARAM_LO = 16,
    DS_SQRT_PARAM_HI = 20,
    DS_DIV_MODE = 24,             // u16
    DS_SQRT_MODE = 26,            // u16
};

}  // namespace

// r0 = DivSqrtState: both units' operands and modes. The results are not
// kept: writing the operands back recomputes them.
GUEST_FN(main, 0x02003564, ARM, div_sqrt_state_save) {
    for (u32 i = 0; i < 4; i++) mem_write32(R(0) + DS_DIV_OPERANDS + 4 * i, mem_read32(REG_DIV_NUMER + 4 * i));
    const u32 div_mode = mem_read16(REG_DIVCNT);
    mem_write32(R(0) + DS_SQRT_PARAM_LO, mem_read32(REG_SQRT_PARAM_LO));
    mem_write32(R(0) + DS_SQRT_PARAM_HI, mem_read32(REG_SQRT_PARAM_HI));
    const u32 sqrt_mode = mem_read16(REG_SQRTCNT);
    mem_write16(R(0) + DS_DIV_MODE, div_mode & 3);
    mem_write16(R(0) + DS_SQRT_MODE, sqrt_mode & 1);
    RETURN_TO(LR, 0x020035A0);
}
GUEST_ALIAS(cp_save_context, div_sqrt_state_save);

// r0 = DivSqrtState: writes it back; each unit recomputes the result an
// interrupted computation expects.
GUEST_FN(main, 0x020035A4, ARM, div_sqrt_state_load) {
    for (u32 i = 0; i < 4; i++) mem_write32(REG_DIV_NUMER + 4 * i, mem_read32(R(0) + DS_DIV_OPERANDS + 4 * i));
    mem_write16(REG_DIVCNT, mem_read16(R(0) + DS_DIV_MODE));
    mem_write16(REG_SQRTCNT, mem_read16(R(0) + DS_SQRT_MODE));
    mem_write32(REG_SQRT_PARAM_LO, mem_read32(R(0) + DS_SQRT_PARAM_LO));
    mem_write32(REG_SQRT_PARAM_HI, mem_read32(R(0) + DS_SQRT_PARAM_HI));
    RETURN_TO(LR, 0x020035DC);
}
GUEST_ALIAS(cp_restore_context, div_sqrt_state_load);

// Nothing to set up.
GUEST_FN(main, 0x02003888, ARM, fx_lib_init) {
    RETURN_TO(LR, 0x02003888);
}

// r0 = a, r1 = b: (a * b + 2^11) >> 12, the low 32 bits.
GUEST_FN(main, 0x0200388C, ARM, fx_mul) {
    const u64 product = (u64)((i64)(i32)R(0) * (i64)(i32)R(1)) + 0x800;
    R(0) = (u32)(product >> 12);
    RETURN_TO(LR, 0x020038A0);
}

// r0 = x, r1 = address of a word: stores the integer part of x there and
// returns the fraction; both carry the sign of x (truncation toward zero).
GUEST_FN(main, 0x020038A4, ARM, fx_split) {
    const u32 x = R(0);
    if ((i32)x >= 0) {
        mem_write32(R(1), x & 0x7FFFF000);
        R(0) = x & 0xFFF;
    } else {
        const u32 m = 0u - x;
        mem_write32(R(1), 0u - (m & 0x7FFFF000));
        R(0) = 0u - (m & 0xFFF);
    }
    RETURN_TO(LR, 0x020038DC);
}
GUEST_ALIAS(fx_modf, fx_split);
