// Shared program data and neighbours of the fixed-point and graphics
// routines: the arctangent tables laid out with synthetic entries, and, for
// the divider helpers and the fill and copy routines while they are
// reached through the dispatcher, host stand-ins that behave as their
// callers rely on. The division stand-ins program the emulated divider and
// read its results, so a zero divisor gives the unit's answer.
#pragma once
#include "guest_fixture.h"

namespace guest_math {

enum : u32 {
    DIVCNT = 0x04000280,
    DIV_NUMER = 0x04000290,
    DIV_DENOM = 0x04000298,
    DIV_RESULT = 0x040002A0,
    ATAN_TABLE = 0x02055014,      // 129 x u16
    ATAN_RAD_TABLE = 0x02054F10,  // 129 x s16
};

// Synthetic arctangent tables: increasing, entry 0 = 0, every entry
// distinct from its neighbours so that a test sees which one was read.
inline u16 atan_entry(u32 i) { return (u16)(i * 64 + i % 3); }
inline i16 atan_rad_entry(u32 i) { return (i16)(i * 25 + i % 3); }

inline void lay_out_atan_tables() {
    for (u32 i = 0; i <= 128; i++) {
        mem_write16(ATAN_TABLE + 2 * i, atan_entry(i));
        mem_write16(ATAN_RAD_TABLE + 2 * i, (u16)atan_rad_entry(i));
    }
}

inline void div_start(u32 mode, u64 numerator, u64 denominator) {
    mem_write16(DIVCNT, (u16)mode);
    mem_write32(DIV_NUMER, (u32)numerator);
    mem_write32(DIV_NUMER + 4, (u32)(numerator >> 32));
    mem_write32(DIV_DENOM, (u32)denominator);
    mem_write32(DIV_DENOM + 4, (u32)(denominator >> 32));
}
inline u64 div_quotient() { return (u64)mem_read32(DIV_RESULT + 4) << 32 | mem_read32(DIV_RESULT); }
// The 32.32 quotient rounded to 20.12.
inline u32 div_rounded() { return (u32)((div_quotient() + 0x80000) >> 20); }

inline void copy_words(u32 src, u32 dst, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write32(dst + 4 * i, mem_read32(src + 4 * i));
}

// fx_div, fx_inv, fx_inv_start, div_result, div_result_64; mtx_copy33/43/44.
inline void register_divider_and_copies() {
    dispatch_register_host(ADDR(fx_div), 0, [](CpuContext *c) {
        div_start(1, (u64)c->r[0] << 32, c->r[1]);
        c->r[0] = div_rounded();
    });
    dispatch_register_host(ADDR(fx_inv), 0, [](CpuContext *c) {
        div_start(1, 1ull << 44, c->r[0]);
        c->r[0] = div_rounded();
    });
    dispatch_register_host(ADDR(fx_inv_start), 0, [](CpuContext *c) { div_start(1, 1ull << 44, c->r[0]); });
    dispatch_register_host(ADDR(div_result), 0, [](CpuContext *c) { c->r[0] = div_rounded(); });
    dispatch_register_host(ADDR(div_result_64), 0, [](CpuContext *c) {
        const u64 q = div_quotient();
        c->r[0] = (u32)q;
        c->r[1] = (u32)(q >> 32);
    });
    dispatch_register_host(ADDR(mtx_copy33), 0, [](CpuContext *c) { copy_words(c->r[0], c->r[1], 9); });
    dispatch_register_host(ADDR(mtx_copy43), 0, [](CpuContext *c) { copy_words(c->r[0], c->r[1], 12); });
}

}  // namespace guest_math
