// 20.12 division, reciprocal, square root and reciprocal square root on the
// console's divider and square-root unit, and plain integer quotient and
// remainder. The start and result halves are separate routines so that a
// caller can overlap the units' latency with its own arithmetic.
#include "guest.h"

namespace {

enum : u32 {
    REG_DIVCNT = 0x04000280,
    REG_DIV_NUMER_LO = 0x04000290,
    REG_DIV_NUMER_HI = 0x04000294,
    REG_DIV_DENOM_LO = 0x04000298,
    REG_DIV_DENOM_HI = 0x0400029C,
    REG_DIV_RESULT_LO = 0x040002A0,
    REG_DIV_RESULT_HI = 0x040002A4,
    REG_DIVREM_RESULT_LO = 0x040002A8,
    REG_SQRTCNT = 0x040002B0,
    REG_SQRT_RESULT = 0x040002B4,
    REG_SQRT_PARAM_LO = 0x040002B8,
    REG_SQRT_PARAM_HI = 0x040002BC,

    BUSY = 0x8000,
    DIV_MODE_32_32 = 0,
    DIV_MODE_64_32 = 1,
    SQRT_MODE_64 = 1,
};

// Polls a unit's busy bit until it reads clear.
void wait_unit(CpuContext *ctx, u32 control) {
    while (mem_read16(control) & BUSY) LOOP_BACK();
}

void int_div_start(u32 n, u32 d) {
    mem_write16(REG_DIVCNT, DIV_MODE_32_32);
    mem_write32(REG_DIV_NUMER_LO, n);
    mem_write32(REG_DIV_DENOM_LO, d);
    mem_write32(REG_DIV_DENOM_HI, 0);
}

// SQRT_PARAM = x << 32, or 0 for x <= 0.
void sqrt_param_set(u32 x) {
    mem_write32(REG_SQRT_PARAM_LO, 0);
    mem_write32(REG_SQRT_PARAM_HI, (i32)x > 0 ? x : 0);
}

}  // namespace

// r0 = a, r1 = b: a / b in 20.12, rounded.
GUEST_FN(itcm, 0x01FF98E0, ARM, fx_div) {
    PUSH(LR);
    CALL(div_start_64);
    POP();
    TAIL(div_result);
}

// r0 = a, r1 = b: (a << 32) / b, truncated, in r0:r1.
GUEST_FN(itcm, 0x01FF98F0, ARM, fx_div_wait64) {
    PUSH(LR);
    CALL(div_start_64);
    wait_unit(ctx, REG_DIVCNT);
    R(0) = mem_read32(REG_DIV_RESULT_LO);
    R(1) = mem_read32(REG_DIV_RESULT_HI);
    POP_RETURN();
}
GUEST_ALIAS(fx_div64, fx_div_wait64);
GUEST_ALIAS(fx_div_32_32, fx_div_wait64);

// r0 = x: 1 / x in 20.12, rounded.
GUEST_FN(itcm, 0x01FF991C, ARM, fx_inv) {
    PUSH(LR);
    CALL(fx_inv_start);
    POP();
    TAIL(div_result);
}

// r0 = x: 2^44 / x, truncated, in r0:r1.
GUEST_FN(itcm, 0x01FF992C, ARM, fx_inv_wait64) {
    PUSH(LR);
    CALL(fx_inv_start);
    wait_unit(ctx, REG_DIVCNT);
    R(0) = mem_read32(REG_DIV_RESULT_LO);
    R(1) = mem_read32(REG_DIV_RESULT_HI);
    POP_RETURN();
}

// r0 = x: the 20.12 square root, rounded; 0 for x <= 0 without touching the
// unit.
GUEST_FN(itcm, 0x01FF9958, ARM, fx_sqrt) {
    if ((i32)R(0) <= 0) {
        R(0) = 0;
        RETURN_TO(LR, 0x01FF9960);
    }
    mem_write16(REG_SQRTCNT, SQRT_MODE_64);
    sqrt_param_set(R(0));
    TAIL(fx_sqrt_result);
}

// r0 = x: 1 / sqrt(x) in 20.12, rounded, from both units at once: (2^44 / x)
// times sqrt(x << 32) is 2^60 / sqrt(x); its high word shifted by 10 leaves
// 12 fraction bits. 0 for x <= 0.
GUEST_FN(itcm, 0x01FF998C, ARM, fx_rsqrt) {
    if ((i32)R(0) <= 0) {
        R(0) = 0;
        RETURN_TO(LR, 0x01FF9994);
    }
    PUSH(4, LR);
    R(4) = R(0);
    CALL(fx_inv_start);
    R(0) = R(4);
    CALL(fx_sqrt_start);
    CALL(div_result_64);
    const u64 quotient = (u64)R(1) << 32 | R(0);
    wait_unit(ctx, REG_SQRTCNT);
    const u64 root = mem_read32(REG_SQRT_RESULT);
    const u32 high = (u32)((quotient * root) >> 32);
    R(0) = asr_reg(high + 512, 10);
    POP_RETURN();
}

// The divider's 64-bit quotient in r0:r1.
GUEST_FN(itcm, 0x01FF99F4, ARM, div_result_64) {
    wait_unit(ctx, REG_DIVCNT);
    R(0) = mem_read32(REG_DIV_RESULT_LO);
    R(1) = mem_read32(REG_DIV_RESULT_HI);
    RETURN_TO(LR, 0x01FF9A14);
}
GUEST_ALIAS(div_result64, div_result_64);

// The divider's quotient with 32 fraction bits as a 20.12 number, rounded
// (halves upward): bits 20-51 of the quotient plus 2^19.
GUEST_FN(itcm, 0x01FF9A18, ARM, div_result) {
    wait_unit(ctx, REG_DIVCNT);
    const u32 low = mem_read32(REG_DIV_RESULT_LO);
    const u32 high = mem_read32(REG_DIV_RESULT_HI);
    const u64 sum = ((u64)high << 32 | low) + 0x80000;
    R(0) = (u32)(sum >> 20);
    RETURN_TO(LR, 0x01FF9A4C);
}

// r0 = x: starts 2^44 / x (64 by 32).
GUEST_FN(itcm, 0x01FF9A50, ARM, fx_inv_start) {
    mem_write16(REG_DIVCNT, DIV_MODE_64_32);
    mem_write32(REG_DIV_NUMER_LO, 0);
    mem_write32(REG_DIV_NUMER_HI, 0x1000);
    mem_write32(REG_DIV_DENOM_LO, R(0));
    mem_write32(REG_DIV_DENOM_HI, 0);
    RETURN_TO(LR, 0x01FF9A7C);
}

// r0 = x: starts the 64-bit square root of x << 32 (of 0 for x <= 0).
GUEST_FN(itcm, 0x01FF9A80, ARM, fx_sqrt_start) {
    mem_write16(REG_SQRTCNT, SQRT_MODE_64);
    sqrt_param_set(R(0));
    RETURN_TO(LR, 0x01FF9AC0);
}

// r0 = x: the same parameter without setting the mode: an earlier 64-bit
// root must have left it.
GUEST_FN(itcm, 0x01FF9AC4, ARM, fx_sqrt_set_param) {
    sqrt_param_set(R(0));
    RETURN_TO(LR, 0x01FF9AF4);
}

// The square root rounded from 22 to 12 fraction bits (halves upward).
GUEST_FN(itcm, 0x01FF9AF8, ARM, fx_sqrt_result) {
    wait_unit(ctx, REG_SQRTCNT);
    R(0) = (mem_read32(REG_SQRT_RESULT) + 512) >> 10;
    RETURN_TO(LR, 0x01FF9B20);
}

// r0 = a, r1 = b: starts (a << 32) / b (64 by 32).
GUEST_FN(itcm, 0x01FF9B24, ARM, div_start_64) {
    mem_write16(REG_DIVCNT, DIV_MODE_64_32);
    mem_write32(REG_DIV_NUMER_LO, 0);
    mem_write32(REG_DIV_NUMER_HI, R(0));
    mem_write32(REG_DIV_DENOM_LO, R(1));
    mem_write32(REG_DIV_DENOM_HI, 0);
    RETURN_TO(LR, 0x01FF9B48);
}

// r0 = n, r1 = d: n / d truncated toward zero (the divider's results for
// d = 0 and for -2^31 / -1).
GUEST_FN(itcm, 0x01FF9B4C, ARM, int_div) {
    int_div_start(R(0), R(1));
    wait_unit(ctx, REG_DIVCNT);
    R(0) = mem_read32(REG_DIV_RESULT_LO);
    RETURN_TO(LR, 0x01FF9B84);
}

// r0 = n, r1 = d: the remainder of n / d, with the sign of n.
GUEST_FN(itcm, 0x01FF9B88, ARM, int_mod) {
    int_div_start(R(0), R(1));
    wait_unit(ctx, REG_DIVCNT);
    R(0) = mem_read32(REG_DIVREM_RESULT_LO);
    RETURN_TO(LR, 0x01FF9BC0);
}
