// Shared program data and neighbours of the fixed-point and graphics
// routines: the arctangent tables laid out with synthetic entries, and, for
// the divider helpers and the fill and copy routines while they are
// reached through the dispatcher, host stand-ins that behave as their
// callers rely on. The division stand-ins program the emulated divider and
// read its results, so a zero divisor gives the unit's answer.
#pragma once
#include <string>
#include <vector>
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

// True while the named routine has no translated body, so that calls reach
// the dispatcher and a stand-in registered here. Checks of what a stand-in
// saw apply only then; the effects are checked either way.
inline bool dispatched(const GuestSym &sym) { return sym.fn == nullptr; }

// Calls the stand-ins saw, in order, as text.
inline std::vector<std::string> calls;
inline std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// The DMA fill as the system layer starts it: fill register, source (the
// fill register, fixed), destination, control (immediate, 32-bit), which
// the machine core carries out at once.
inline void dma_fill_now(u32 ch, u32 dst, u32 value, u32 size) {
    if (size == 0) return;
    mem_write32(0x040000E0 + 4 * ch, value);
    mem_write32(0x040000B0 + 12 * ch, 0x040000E0 + 4 * ch);
    mem_write32(0x040000B4 + 12 * ch, dst);
    mem_write32(0x040000B8 + 12 * ch, 0x85000000 | size >> 2);
}

// Fills and copies of the system layer, the DMA fills and wait, the lock
// ids (the lowest free id of the two system-area words, 0x40 upward) and
// the release of VRAM banks to the guest OS (recorded).
inline void register_system_layer() {
    calls.clear();
    dispatch_register_host(ADDR(cpu_fill32), 0, [](CpuContext *c) {
        for (u32 a = c->r[1]; a < c->r[1] + c->r[2]; a += 4) mem_write32(a, c->r[0]);
    });
    dispatch_register_host(ADDR(cpu_copy16), 0, [](CpuContext *c) {
        for (u32 i = 0; i < c->r[2]; i += 2) mem_write16(c->r[1] + i, mem_read16(c->r[0] + i));
    });
    dispatch_register_host(ADDR(cpu_copy_8_words), 0, [](CpuContext *c) { copy_words(c->r[0], c->r[1], 8); });
    dispatch_register_host(ADDR(mtx_copy44), 0, [](CpuContext *c) { copy_words(c->r[0], c->r[1], 16); });
    dispatch_register_host(ADDR(cpu_send_12_words), 0, [](CpuContext *c) {
        for (u32 i = 0; i < 12; i++) mem_write32(c->r[1] + 4 * (i % 3), mem_read32(c->r[0] + 4 * i));
    });
    dispatch_register_host(ADDR(cpu_send_16_words), 0, [](CpuContext *c) {
        for (u32 i = 0; i < 16; i++) mem_write32(c->r[1] + 4 * (i % 8), mem_read32(c->r[0] + 4 * i));
    });
    dispatch_register_host(ADDR(dma_fill32), 0, [](CpuContext *c) {
        calls.push_back("dma_fill32 " + hex(c->r[0]) + " " + hex(c->r[1]) + " " + hex(c->r[2]) + " " + hex(c->r[3]));
        dma_fill_now(c->r[0], c->r[1], c->r[2], c->r[3]);
    });
    dispatch_register_host(ADDR(dma_fill32_async), 0, [](CpuContext *c) {
        calls.push_back("dma_fill32_async " + hex(c->r[0]) + " " + hex(c->r[1]) + " " + hex(c->r[2]) + " " +
                        hex(c->r[3]) + " " + hex(mem_read32(c->r[13])) + " " + hex(mem_read32(c->r[13] + 4)));
        dma_fill_now(c->r[0], c->r[1], c->r[2], c->r[3]);
    });
    dispatch_register_host(ADDR(dma_wait), 0, [](CpuContext *c) { calls.push_back("dma_wait " + hex(c->r[0])); });
    dispatch_register_host(ADDR(os_get_lock_id), 0, [](CpuContext *c) {
        for (u32 w = 0; w < 2; w++) {
            const u32 a = 0x027FFFB0 + 4 * w, v = mem_read32(a);
            if (v == 0) continue;
            const u32 n = (u32)__builtin_clz(v);
            mem_write32(a, v & ~(0x80000000u >> n));
            c->r[0] = 0x40 + 0x20 * w + n;
            return;
        }
        c->r[0] = 0xFFFFFFFD;
    });
    dispatch_register_host(ADDR(os_terminate), 0, [](CpuContext *) { calls.push_back("os_terminate"); });
    dispatch_register_host(ADDR(os_release_vram_banks), 0, [](CpuContext *c) {
        calls.push_back("os_release_vram_banks " + hex(c->r[0]) + " " + hex(c->r[1]));
    });
}

}  // namespace guest_math
