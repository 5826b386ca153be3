// The divider and square-root unit as the fixed-point vector routines of
// both modules program them: register writes in the order the routines
// make them, 16-bit polls of the busy bits, 32-bit result reads. Host code
// never divides here: a zero or out-of-range operand gets what the emulated
// unit gives for it.
#pragma once
#include "guest.h"

namespace fx_units {

enum : u32 {
    DIVCNT = 0x04000280,
    DIV_NUMER = 0x04000290,
    DIV_DENOM = 0x04000298,
    DIV_RESULT = 0x040002A0,
    SQRTCNT = 0x040002B0,
    SQRT_RESULT = 0x040002B4,
    SQRT_PARAM = 0x040002B8,
    BUSY = 0x8000,
};

// SQRTCNT = 1 (64-bit parameter), then the parameter, low word first.
inline void sqrt_start64(u64 param) {
    mem_write16(SQRTCNT, 1);
    mem_write32(SQRT_PARAM, (u32)param);
    mem_write32(SQRT_PARAM + 4, (u32)(param >> 32));
}

inline u32 sqrt_wait_result(CpuContext *ctx) {
    while (mem_read16(SQRTCNT) & BUSY) LOOP_BACK();
    return mem_read32(SQRT_RESULT);
}

inline u64 div_wait_result64(CpuContext *ctx) {
    while (mem_read16(DIVCNT) & BUSY) LOOP_BACK();
    const u32 lo = mem_read32(DIV_RESULT);
    const u32 hi = mem_read32(DIV_RESULT + 4);
    return (u64)hi << 32 | lo;
}

// The factor M = (2^56 / L) * root(4L) of a normalisation, about
// 2^57 / length, from the squared length L: the 64-by-64 division and the
// root are started together and collected root first.
inline u64 normalize_factor(CpuContext *ctx, u64 l) {
    mem_write16(DIVCNT, 2);
    mem_write32(DIV_NUMER, 0);
    mem_write32(DIV_NUMER + 4, 0x1000000);
    mem_write32(DIV_DENOM, (u32)l);
    mem_write32(DIV_DENOM + 4, (u32)(l >> 32));
    sqrt_start64(l << 2);
    const i32 s = (i32)sqrt_wait_result(ctx);
    const u64 q = div_wait_result64(ctx);
    return q * (u64)(i64)s;
}

// One component c scaled by M: bits 32-63 of the 64-bit product, rounded
// to 12 fraction bits.
inline i32 normalize_component(u64 m, i32 c) {
    const u32 h = (u32)((m * (u64)(i64)c) >> 32);
    return (i32)(h + 4096) >> 13;
}

}  // namespace fx_units
