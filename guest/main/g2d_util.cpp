// Small routines of the 2D library: the size of a background as the
// hardware is set up now, a most-significant-first bit reader, and the
// product of two 2x3 affine matrices.
#include "guest.h"

namespace {

enum : u32 {
    BG_CONTROL_TABLE = 0x02055F00,  // u32 address of each background's control register
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
};

i32 mul_shift(i32 a, i32 b, i32 c, i32 d) { return (i32)(((i64)a * b + (i64)c * d) >> 12); }

}  // namespace

// r0 = &width, r1 = &height, r2 = background 0-7: its size in characters.
GUEST_FN(main, 0x02023754, ARM, g2d_bg_screen_size) {
    const u32 bg = R(2);
    const u32 size = (mem_read16(mem_read32(BG_CONTROL_TABLE + 4 * bg)) >> 14) & 3;
    const u32 mode = mem_read32(bg <= 3 ? DISPCNT_A : DISPCNT_B) & 7;
    const u32 layer = bg & 3;
    const bool affine = (layer == 2 && (mode == 2 || mode >= 4)) || (layer == 3 && mode >= 1);
    u32 w, h;
    if (affine) {
        w = h = 16u << size;
    } else {
        w = (size & 1) ? 64 : 32;
        h = (size & 2) ? 64 : 32;
    }
    mem_write32(R(0), w);
    mem_write32(R(1), h);
    RETURN();
}

// r0 = bit reader {+0 next byte, +4 s8 bits left, +5 current byte}, r1 = n
// (0-8): the next n bits, most significant first.
GUEST_FN(main, 0x020237EC, ARM, g2d_bit_reader_read) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const i32 left = (i8)mem_read8(R(4) + 4);
    const i32 d = left - (i32)R(5);
    u32 v;
    if (d >= 0) {
        mem_write8(R(4) + 4, (u32)d);
        v = lsr_reg(mem_read8(R(4) + 5), (u32)d);
    } else {
        const u32 k = R(5) - (u32)left;
        const u32 c = mem_read8(R(4) + 5);
        const u32 next = mem_read32(R(4));
        mem_write8(R(4) + 5, mem_read8(next));
        mem_write32(R(4), next + 1);
        mem_write8(R(4) + 4, 8);
        R(0) = R(4);
        R(1) = k;
        CALL(g2d_bit_reader_read);
        v = R(0) | lsl_reg(c, k);
    }
    R(0) = v & lsr_reg(0xFF, 8 - R(5));
    POP_RETURN();
}

// r0 = M, r1 = N, r2 = result: M followed by N. The result may be N (it is
// built aside and copied over); when it is M, the later entries read the
// new a, c and tx, as the entries are stored one after the other.
GUEST_FN(main, 0x0202384C, ARM, g2d_mtx_concat) {
    const u32 m = R(0), n = R(1);
    const u32 out = R(2);
    i32 tmp[6];
    const bool aside = out == n;
    auto rd = [](u32 a) { return (i32)mem_read32(a); };
    auto put = [&](int i, i32 v) {
        if (aside) tmp[i] = v;
        else mem_write32(out + 4 * (u32)i, (u32)v);
    };
    put(0, mul_shift(rd(m + 0), rd(n + 0), rd(m + 4), rd(n + 8)));
    put(1, mul_shift(rd(m + 0), rd(n + 4), rd(m + 4), rd(n + 12)));
    put(2, mul_shift(rd(m + 8), rd(n + 0), rd(m + 12), rd(n + 8)));
    put(3, mul_shift(rd(m + 8), rd(n + 4), rd(m + 12), rd(n + 12)));
    put(4, mul_shift(rd(m + 16), rd(n + 0), rd(m + 20), rd(n + 8)) + rd(n + 16));
    put(5, mul_shift(rd(m + 16), rd(n + 4), rd(m + 20), rd(n + 12)) + rd(n + 20));
    if (aside)
        for (u32 i = 0; i < 6; i++) mem_write32(out + 4 * i, (u32)tmp[i]);
    RETURN();
}
