// Texture matrices: one general formula for the texture transform of a
// material state, in eight forms that skip what is trivial, and the send
// function that applies the texture's size factors and loads or multiplies
// the result into the texture matrix.
#include "g3d_lib.h"

using namespace g3d;

namespace {

// Material state fields read here.
enum : u32 { MS_FLAGS = 0, MS_SCALE_S = 24, MS_SCALE_T = 28, MS_SIN = 32, MS_COS = 34, MS_TRANS_S = 36,
             MS_TRANS_T = 40, MS_WIDTH = 44, MS_HEIGHT = 46, MS_FACTOR_W = 48, MS_FACTOR_H = 52 };

struct Srt {
    i32 scS, scT, sn, cs, trS, trT, w, h;
};

Srt read_srt(u32 s, bool scale, bool rot, bool trans) {
    Srt v;
    v.scS = scale ? (i32)mem_read32(s + MS_SCALE_S) : 4096;
    v.scT = scale ? (i32)mem_read32(s + MS_SCALE_T) : 4096;
    v.sn = rot ? (i16)mem_read16(s + MS_SIN) : 0;
    v.cs = rot ? (i16)mem_read16(s + MS_COS) : 4096;
    v.trS = trans ? (i32)mem_read32(s + MS_TRANS_S) : 0;
    v.trT = trans ? (i32)mem_read32(s + MS_TRANS_T) : 0;
    v.w = mem_read16(s + MS_WIDTH);
    v.h = mem_read16(s + MS_HEIGHT);
    return v;
}

u32 mul(u32 a, u32 b) { return a * b; }

// Writes M00, M01, M10, M11, M30, M31 of the 4x4 matrix at m. Products
// marked 64 in the formula are taken at 64 bits; the rest wrap at 32.
void write_matrix(u32 m, const Srt &v, i32 qHW, i32 qWH) {
    const i32 scs = mul_shift12_64(v.scS, v.cs);
    const i32 tcs = mul_shift12_64(v.scT, v.cs);
    const i32 ssn = mul_shift12_64(v.scS, v.sn);
    const i32 tsn = mul_shift12_64(v.scT, v.sn);
    mem_write32(m + 0, (u32)scs);
    mem_write32(m + 20, (u32)tcs);
    mem_write32(m + 4, (u32)((i32)(0u - mul((u32)tsn, (u32)qHW)) >> 12));
    mem_write32(m + 16, (u32)((i32)mul((u32)ssn, (u32)qWH) >> 12));
    const i32 ts = (i32)(((i64)v.trS * v.scS) >> 8);
    const i32 tt = (i32)(((i64)v.trT * v.scT) >> 8);
    mem_write32(m + 48, mul(8 * (u32)v.w, (u32)(v.scS - scs - ssn)) - mul((u32)v.w, (u32)ts));
    mem_write32(m + 52, mul(8 * (u32)v.h, (u32)(8192 - v.scT - tcs + tsn)) + mul((u32)v.h, (u32)tt));
}

}  // namespace

// h / w and w / h in 20.12 from the hardware divider: only the forms with a
// rotation need them.
#define TEXMTX_QUOTIENTS(v, qHW, qWH)            \
    do {                                         \
        R(0) = (u32)(v).h << 12;                 \
        R(1) = (u32)(v).w << 12;                 \
        CALL(div_start_64);                      \
        CALL(div_result);                        \
        qHW = (i32)R(0);                         \
        R(0) = (u32)(v).w << 12;                 \
        R(1) = (u32)(v).h << 12;                 \
        CALL(div_start_64);                      \
        CALL(div_result);                        \
        qWH = (i32)R(0);                         \
    } while (0)

GUEST_FN(main, 0x0201DC68, ARM, g3d_texmtx_calc_full) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const Srt v = read_srt(R(5), true, true, true);
    i32 qHW, qWH;
    TEXMTX_QUOTIENTS(v, qHW, qWH);
    write_matrix(R(4), v, qHW, qWH);
    POP_RETURN();
}

GUEST_FN(main, 0x0201DD70, ARM, g3d_texmtx_calc_rot_trans) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const Srt v = read_srt(R(5), false, true, true);
    i32 qHW, qWH;
    TEXMTX_QUOTIENTS(v, qHW, qWH);
    write_matrix(R(4), v, qHW, qWH);
    POP_RETURN();
}

GUEST_FN(main, 0x0201DE40, ARM, g3d_texmtx_calc_scale_trans) {
    write_matrix(R(0), read_srt(R(1), true, false, true), 0, 0);
    RETURN();
}

GUEST_FN(main, 0x0201DEBC, ARM, g3d_texmtx_calc_trans) {
    write_matrix(R(0), read_srt(R(1), false, false, true), 0, 0);
    RETURN();
}

GUEST_FN(main, 0x0201DF04, ARM, g3d_texmtx_calc_scale_rot) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const Srt v = read_srt(R(5), true, true, false);
    i32 qHW, qWH;
    TEXMTX_QUOTIENTS(v, qHW, qWH);
    write_matrix(R(4), v, qHW, qWH);
    POP_RETURN();
}

GUEST_FN(main, 0x0201DFE4, ARM, g3d_texmtx_calc_rot) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const Srt v = read_srt(R(5), false, true, false);
    i32 qHW, qWH;
    TEXMTX_QUOTIENTS(v, qHW, qWH);
    write_matrix(R(4), v, qHW, qWH);
    POP_RETURN();
}

GUEST_FN(main, 0x0201E09C, ARM, g3d_texmtx_calc_scale) {
    write_matrix(R(0), read_srt(R(1), true, false, false), 0, 0);
    RETURN();
}

GUEST_FN(main, 0x0201E0E0, ARM, g3d_texmtx_calc_identity) {
    mem_write32(R(0) + 0, 4096);
    mem_write32(R(0) + 4, 0);
    mem_write32(R(0) + 16, 0);
    mem_write32(R(0) + 20, 4096);
    mem_write32(R(0) + 48, 0);
    mem_write32(R(0) + 52, 0);
    RETURN();
}

// Loads the texture matrix fresh (state flag 0x8) or multiplies it onto
// the current one, between switches to texture mode and back.
GUEST_FN(main, 0x0201E104, ARM, g3d_texmtx_send) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = SP_ALLOC(76);
    const u32 flags = mem_read32(R(4) + MS_FLAGS);
    mem_write32(R(5), (flags & 0x8) ? 0x00101610 : 0x00101810);
    mem_write32(R(5) + 4, 3);
    for (u32 i = 0; i < 16; i++) mem_write32(R(5) + 8 + 4 * i, i == 15 ? 4096 : 0);
    mem_write32(R(5) + 72, 2);
    const u32 m = R(5) + 8;
    R(0) = m;
    R(1) = R(4);
    CALL_REG(mem_read32(TEXMTX_CALCS + 4 * (flags & 7)));
    const i32 fw = (i32)mem_read32(R(4) + MS_FACTOR_W);
    const i32 fh = (i32)mem_read32(R(4) + MS_FACTOR_H);
    if (fw != 4096)
        for (u32 e : {0u, 4u, 48u}) mem_write32(m + e, (u32)mul_shift12_64(fw, (i32)mem_read32(m + e)));
    if (fh != 4096)
        for (u32 e : {16u, 20u, 52u}) mem_write32(m + e, (u32)mul_shift12_64(fh, (i32)mem_read32(m + e)));
    R(0) = mem_read32(R(5));
    R(1) = R(5) + 4;
    R(2) = 18;
    CALL(gx_send_list);
    SP_FREE(76);
    POP_RETURN();
}
