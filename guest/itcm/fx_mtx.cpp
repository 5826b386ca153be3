// Matrices of 20.12 numbers in fast instruction memory: identities,
// rotations from a sine and cosine, scales, translation in a matrix's own
// frame, products of 2x2, 3x3, 4x3 and 4x4 matrices, vector transforms,
// copies between the shapes, and inverses of 3x3 and 4x3 matrices.
//
// Matrices are row-major words and vectors multiply from the left
// (v' = v * M), so a product a * b applies a first. Products are summed in
// 64 bits and truncated (arithmetic shift by 12), low 32 bits stored.
#include "guest.h"

namespace {

constexpr i32 ONE = 4096;

inline i32 neg(i32 v) { return (i32)(0u - (u32)v); }
inline i32 rd(u32 a) { return (i32)mem_read32(a); }
inline void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }
inline void wr(u32 a, u32 v) { mem_write32(a, v); }

// Signed 64-bit product as a wrapping 64-bit value, so that sums of them
// wrap as the processor's do.
inline u64 mul(i32 a, i32 b) { return (u64)((i64)a * b); }
inline i32 shr12(u64 sum) { return (i32)((i64)sum >> 12); }
inline i32 round12(u64 sum) { return (i32)((i64)(sum + 2048) >> 12); }

// out = a * b for N x N matrices. Each output row depends only on the same
// row of a, read before the row is written, so out may be a; when out is b
// the result is built aside and copied at the end.
template <u32 N>
void concat_square(u32 a, u32 b, u32 out) {
    i32 aside[N * N];
    const bool to_b = out == b;
    for (u32 r = 0; r < N; r++) {
        i32 row[N];
        for (u32 k = 0; k < N; k++) row[k] = rd(a + 4 * (N * r + k));
        for (u32 c = 0; c < N; c++) {
            u64 sum = 0;
            for (u32 k = 0; k < N; k++) sum += mul(row[k], rd(b + 4 * (N * k + c)));
            if (to_b)
                aside[N * r + c] = shr12(sum);
            else
                wr(out + 4 * (N * r + c), shr12(sum));
        }
    }
    if (to_b)
        for (u32 i = 0; i < N * N; i++) wr(out + 4 * i, aside[i]);
}

// Stores the words of a matrix given row by row.
template <size_t Count>
void store(u32 m, const i32 (&words)[Count]) {
    for (size_t i = 0; i < Count; i++) wr(m + 4 * (u32)i, words[i]);
}

void rot_x33(u32 m, i32 s, i32 c) { store(m, {ONE, 0, 0, 0, c, s, 0, neg(s), c}); }
void rot_y33(u32 m, i32 s, i32 c) { store(m, {c, 0, neg(s), 0, ONE, 0, s, 0, c}); }
void rot_z33(u32 m, i32 s, i32 c) { store(m, {c, s, 0, neg(s), c, 0, 0, 0, ONE}); }
void zero_translation(u32 m) { store(m + 36, {0, 0, 0}); }

// The nine words of the inverse of a 3x3 matrix (or the 3x3 part of a 4x3
// one), without its copy to the destination.
struct Inverse3 {
    bool singular;
    i32 w[9];
};

}  // namespace

// ---- 2x2 -----------------------------------------------------------------

GUEST_FN(itcm, 0x01FF8000, ARM, mtx_identity22) {
    store(R(0), {ONE, 0, 0, ONE});
    RETURN();
}

// r0 = m, r1 = s, r2 = c.
GUEST_FN(itcm, 0x01FF8018, THUMB, mtx_rot22) {
    const i32 s = (i32)R(1), c = (i32)R(2);
    store(R(0), {c, s, neg(s), c});
    RETURN();
}

// r0 = a, r1 = b, r2 = out: out = a * b.
GUEST_FN(itcm, 0x01FF8024, ARM, mtx_concat22) {
    concat_square<2>(R(0), R(1), R(2));
    RETURN();
}

// ---- 3x3 -----------------------------------------------------------------

GUEST_FN(itcm, 0x01FF80D4, ARM, mtx_identity33) {
    store(R(0), {ONE, 0, 0, 0, ONE, 0, 0, 0, ONE});
    RETURN();
}

// r0 = 3x3 source, r1 = 4x3 destination: the nine words, translation 0.
GUEST_FN(itcm, 0x01FF80F8, ARM, mtx_copy33_to43) {
    const u32 src = R(0), dst = R(1);
    for (u32 i = 0; i < 9; i++) wr(dst + 4 * i, rd(src + 4 * i));
    zero_translation(dst);
    RETURN();
}

// r0 = m, r1 = x, r2 = y, r3 = z: diag(x, y, z).
GUEST_FN(itcm, 0x01FF8124, THUMB, mtx_scale33) {
    const i32 x = (i32)R(1), y = (i32)R(2), z = (i32)R(3);
    store(R(0), {x, 0, 0, 0, y, 0, 0, 0, z});
    RETURN();
}

// r0 = src, r1 = dst, r2 = x, r3 = y, stack = z: row r of dst is row r of
// src times the r-th factor, element by element in row order.
GUEST_FN(itcm, 0x01FF8138, ARM, mtx_scale_apply33) {
    const u32 src = R(0), dst = R(1);
    const i32 f[3] = {(i32)R(2), (i32)R(3), (i32)STACK_ARG(4)};
    for (u32 i = 0; i < 9; i++) wr(dst + 4 * i, shr12(mul(rd(src + 4 * i), f[i / 3])));
    RETURN();
}

GUEST_FN(itcm, 0x01FF81F8, THUMB, mtx_rot_x33) {
    rot_x33(R(0), (i32)R(1), (i32)R(2));
    RETURN();
}

GUEST_FN(itcm, 0x01FF8214, THUMB, mtx_rot_y33) {
    rot_y33(R(0), (i32)R(1), (i32)R(2));
    RETURN();
}

GUEST_FN(itcm, 0x01FF8230, THUMB, mtx_rot_z33) {
    rot_z33(R(0), (i32)R(1), (i32)R(2));
    RETURN();
}

// r0 = m, r1 = unit axis (Vec3), r2 = s, r3 = c: rotation about the axis.
// With t = 1 - c the squared and mixed terms keep bits 24-55 of their
// three-factor products; for the unit axes this is exactly the plain
// rotation about that axis.
GUEST_FN(itcm, 0x01FF8248, ARM, mtx_rot_axis33) {
    const u32 m = R(0), axis = R(1);
    const i32 s = (i32)R(2), c = (i32)R(3);
    const i32 x = rd(axis), y = rd(axis + 4), z = rd(axis + 8);
    const i32 t = ONE - c;
    const auto bits24 = [](u64 p) { return (i32)((i64)p >> 24); };
    const u64 xt = mul(x, t), yt = mul(y, t);
    const i32 xx = bits24(mul(x, x) * (u64)(i64)t) + c;
    const i32 yy = bits24(mul(y, y) * (u64)(i64)t) + c;
    const i32 zz = bits24(mul(z, z) * (u64)(i64)t) + c;
    const i32 xyt = bits24(xt * (u64)(i64)y);
    const i32 zxt = bits24(xt * (u64)(i64)z);
    const i32 yzt = bits24(yt * (u64)(i64)z);
    const i32 sx = shr12(mul(s, x)), sy = shr12(mul(s, y)), sz = shr12(mul(s, z));
    const auto add = [](i32 p, i32 q) { return (i32)((u32)p + (u32)q); };
    const auto sub = [](i32 p, i32 q) { return (i32)((u32)p - (u32)q); };
    store(m, {xx, add(xyt, sz), sub(zxt, sy),
              sub(xyt, sz), yy, add(yzt, sx),
              add(zxt, sy), sub(yzt, sx), zz});
    RETURN();
}

namespace {

// The inverse of the 3x3 matrix at src: the first row's minors and the
// determinant are rounded, the other minors truncated, and 1/det comes
// from the divider (started before the other minors, collected after).
template <typename Site>
Inverse3 inverse3(CpuContext *ctx, Site site_, u32 src, u32 ret_start, u32 ret_result) {
    i32 m[9];
    for (u32 i = 0; i < 9; i++) m[i] = rd(src + 4 * i);
    const i32 a = round12(mul(m[4], m[8]) - mul(m[5], m[7]));
    const i32 b = round12(mul(m[3], m[8]) - mul(m[5], m[6]));
    const i32 c = round12(mul(m[3], m[7]) - mul(m[4], m[6]));
    const i32 det = round12(mul(m[0], a) - mul(m[1], b) + mul(m[2], c));
    Inverse3 inv{};
    if (det == 0) {
        inv.singular = true;
        return inv;
    }
    R(0) = (u32)det;
    CALL(fx_inv_start, ret_start);
    const i32 d = shr12(mul(m[1], m[8]) - mul(m[2], m[7]));
    const i32 e = shr12(mul(m[1], m[5]) - mul(m[2], m[4]));
    const i32 f = shr12(mul(m[0], m[8]) - mul(m[2], m[6]));
    const i32 g = shr12(mul(m[0], m[5]) - mul(m[2], m[3]));
    const i32 h = shr12(mul(m[0], m[7]) - mul(m[1], m[6]));
    const i32 k = shr12(mul(m[0], m[4]) - mul(m[1], m[3]));
    CALL(div_result, ret_result);
    const i32 inv_det = (i32)R(0);
    const auto pos = [&](i32 minor) { return shr12(mul(inv_det, minor)); };
    const auto negd = [&](i32 minor) { return (i32)(0u - (u32)shr12(mul(inv_det, minor))); };
    const i32 w[9] = {pos(a), negd(d), pos(e), negd(b), pos(f), negd(g), pos(c), negd(h), pos(k)};
    for (u32 i = 0; i < 9; i++) inv.w[i] = w[i];
    return inv;
}

}  // namespace

// r0 = src, r1 = dst: dst = inverse of src; r0 = 0, or -1 with dst
// untouched when the rounded determinant is 0. dst may be src (the result
// is built on the stack and copied).
GUEST_FN(itcm, 0x01FF83A0, ARM, mtx_inverse33) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const bool aside = R(4) == R(5);
    const Inverse3 inv = inverse3(ctx, site_, R(4), site_.entry + 4, site_.entry + 8);
    if (inv.singular) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    if (aside) {
        const u32 tmp = SP_ALLOC(36);
        for (u32 i = 0; i < 9; i++) wr(tmp + 4 * i, inv.w[i]);
        R(0) = tmp;
        R(1) = R(5);
        CALL(mtx_copy33, site_.entry + 12);
        SP_FREE(36);
    } else {
        for (u32 i = 0; i < 9; i++) wr(R(5) + 4 * i, inv.w[i]);
    }
    R(0) = 0;
    POP_RETURN();
}

// r0 = a, r1 = b, r2 = out: out = a * b.
GUEST_FN(itcm, 0x01FF8690, ARM, mtx_concat33) {
    concat_square<3>(R(0), R(1), R(2));
    RETURN();
}

// r0 = v, r1 = 3x3 m, r2 = out: out = v * m; v is read whole first.
GUEST_FN(itcm, 0x01FF88B0, ARM, vec_mul_mtx33) {
    const u32 v = R(0), m = R(1), out = R(2);
    const i32 x = rd(v), y = rd(v + 4), z = rd(v + 8);
    for (u32 c = 0; c < 3; c++)
        wr(out + 4 * c, shr12(mul(x, rd(m + 4 * c)) + mul(y, rd(m + 12 + 4 * c)) + mul(z, rd(m + 24 + 4 * c))));
    RETURN();
}

// ---- 4x3 -----------------------------------------------------------------

GUEST_FN(itcm, 0x01FF892C, ARM, mtx_identity43) {
    store(R(0), {ONE, 0, 0, 0, ONE, 0, 0, 0, ONE, 0, 0, 0});
    RETURN();
}

// r0 = 4x3 source, r1 = 4x4 destination: each row's three words, then the
// fourth column 0, 0, 0, 1.
GUEST_FN(itcm, 0x01FF8954, ARM, mtx_copy43_to44) {
    const u32 src = R(0), dst = R(1);
    for (u32 r = 0; r < 4; r++) {
        for (u32 c = 0; c < 3; c++) wr(dst + 16 * r + 4 * c, rd(src + 12 * r + 4 * c));
        wr(dst + 16 * r + 12, r == 3 ? ONE : 0);
    }
    RETURN();
}

// r0 = src, r1 = dst, r2 = x, r3 = y, stack = z: dst = src with the
// translation (x, y, z) applied in src's own frame.
GUEST_FN(itcm, 0x01FF8988, ARM, mtx_trans_apply43) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const i32 z = (i32)STACK_ARG(4);
    if (R(4) != R(5)) {
        R(0) = R(4);
        R(1) = R(5);
        CALL(mtx_copy33);
    }
    const i32 x = (i32)R(6), y = (i32)R(7);
    for (u32 c = 0; c < 3; c++) {
        const i32 moved = shr12(mul(x, rd(R(4) + 4 * c)) + mul(y, rd(R(4) + 12 + 4 * c)) +
                                mul(z, rd(R(4) + 24 + 4 * c)));
        wr(R(5) + 36 + 4 * c, (u32)rd(R(4) + 36 + 4 * c) + (u32)moved);
    }
    POP_RETURN();
}

// r0 = m, r1 = x, r2 = y, r3 = z: diag(x, y, z), translation 0.
GUEST_FN(itcm, 0x01FF8A34, THUMB, mtx_scale43) {
    const i32 x = (i32)R(1), y = (i32)R(2), z = (i32)R(3);
    store(R(0), {x, 0, 0, 0, y, 0, 0, 0, z, 0, 0, 0});
    RETURN();
}

// r0 = src, r1 = dst, r2 = x, r3 = y, stack = z: the 3x3 part scaled as
// mtx_scale_apply33 does it, the translation copied.
GUEST_FN(itcm, 0x01FF8A4C, ARM, mtx_scale_apply43) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 z = STACK_ARG(4);
    SP_ALLOC(8);
    mem_write32(SP, z);
    CALL(mtx_scale_apply33);
    SP_FREE(8);
    for (u32 i = 36; i < 48; i += 4) wr(R(5) + i, rd(R(4) + i));
    POP_RETURN();
}

GUEST_FN(itcm, 0x01FF8A80, THUMB, mtx_rot_x43) {
    rot_x33(R(0), (i32)R(1), (i32)R(2));
    zero_translation(R(0));
    RETURN();
}

GUEST_FN(itcm, 0x01FF8AA0, THUMB, mtx_rot_y43) {
    rot_y33(R(0), (i32)R(1), (i32)R(2));
    zero_translation(R(0));
    RETURN();
}

GUEST_FN(itcm, 0x01FF8ABC, THUMB, mtx_rot_z43) {
    rot_z33(R(0), (i32)R(1), (i32)R(2));
    zero_translation(R(0));
    RETURN();
}

// r0 = m, r1 = axis, r2 = s, r3 = c: mtx_rot_axis33, translation 0.
GUEST_FN(itcm, 0x01FF8AD8, ARM, mtx_rot_axis43) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mtx_rot_axis33);
    zero_translation(R(4));
    POP_RETURN();
}

// r0 = src, r1 = dst: dst = inverse of src; r0 = 0, or -1 with dst
// untouched when the 3x3 part's rounded determinant is 0. The translation
// is the source translation carried through the new 3x3 part, negated.
GUEST_FN(itcm, 0x01FF8AF8, ARM, mtx_inverse43) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const bool aside = R(4) == R(5);
    const Inverse3 inv = inverse3(ctx, site_, R(4), site_.entry + 4, site_.entry + 8);
    if (inv.singular) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    R(6) = aside ? SP_ALLOC(48) : R(5);
    const i32 t[3] = {rd(R(4) + 36), rd(R(4) + 40), rd(R(4) + 44)};
    for (u32 i = 0; i < 9; i++) wr(R(6) + 4 * i, inv.w[i]);
    for (u32 c = 0; c < 3; c++) {
        const u64 sum = mul(t[0], rd(R(6) + 4 * c)) + mul(t[1], rd(R(6) + 12 + 4 * c)) +
                        mul(t[2], rd(R(6) + 24 + 4 * c));
        wr(R(6) + 36 + 4 * c, 0u - (u32)shr12(sum));
    }
    if (aside) {
        R(0) = R(6);
        R(1) = R(5);
        CALL(mtx_copy43, site_.entry + 12);
        SP_FREE(48);
    }
    R(0) = 0;
    POP_RETURN();
}

// r0 = a, r1 = b, r2 = out: out = a * b for 4x3 matrices: the 3x3 parts
// multiply, and the translation row is a's translation through b's 3x3
// part plus b's translation.
GUEST_FN(itcm, 0x01FF8E84, ARM, mtx_concat43) {
    const u32 a = R(0), b = R(1), out = R(2);
    i32 aside[12];
    const bool to_b = out == b;
    for (u32 r = 0; r < 4; r++) {
        const i32 row[3] = {rd(a + 12 * r), rd(a + 12 * r + 4), rd(a + 12 * r + 8)};
        for (u32 c = 0; c < 3; c++) {
            const u64 sum = mul(row[0], rd(b + 4 * c)) + mul(row[1], rd(b + 12 + 4 * c)) +
                            mul(row[2], rd(b + 24 + 4 * c));
            i32 v = shr12(sum);
            if (r == 3) v = (i32)((u32)v + (u32)rd(b + 36 + 4 * c));
            if (to_b)
                aside[3 * r + c] = v;
            else
                wr(out + 12 * r + 4 * c, v);
        }
    }
    if (to_b)
        for (u32 i = 0; i < 12; i++) wr(out + 4 * i, aside[i]);
    RETURN();
}

// r0 = v, r1 = 4x3 m, r2 = out: out = v * R + T; v is read whole first.
GUEST_FN(itcm, 0x01FF9158, ARM, mtx_mult_vec) {
    const u32 v = R(0), m = R(1), out = R(2);
    const i32 x = rd(v), y = rd(v + 4), z = rd(v + 8);
    for (u32 c = 0; c < 3; c++) {
        const i32 p = shr12(mul(x, rd(m + 4 * c)) + mul(y, rd(m + 12 + 4 * c)) + mul(z, rd(m + 24 + 4 * c)));
        wr(out + 4 * c, (u32)p + (u32)rd(m + 36 + 4 * c));
    }
    RETURN();
}

// ---- 4x4 -----------------------------------------------------------------

GUEST_FN(itcm, 0x01FF91F8, ARM, mtx_identity44) {
    store(R(0), {ONE, 0, 0, 0, 0, ONE, 0, 0, 0, 0, ONE, 0, 0, 0, 0, ONE});
    RETURN();
}

// r0 = 4x4 source, r1 = 4x3 destination: the first three words of each row.
GUEST_FN(itcm, 0x01FF9224, ARM, mtx_copy44_to43) {
    const u32 src = R(0), dst = R(1);
    for (u32 r = 0; r < 4; r++)
        for (u32 c = 0; c < 3; c++) wr(dst + 12 * r + 4 * c, rd(src + 16 * r + 4 * c));
    RETURN();
}

// r0 = m, r1 = s, r2 = c: rotation about Z in the upper 3x3, 1 at m33.
GUEST_FN(itcm, 0x01FF9258, THUMB, mtx_rot_z44) {
    const i32 s = (i32)R(1), c = (i32)R(2);
    store(R(0), {c, s, 0, 0, neg(s), c, 0, 0, 0, 0, ONE, 0, 0, 0, 0, ONE});
    RETURN();
}

// r0 = a, r1 = b, r2 = out: out = a * b.
GUEST_FN(itcm, 0x01FF927C, ARM, mtx_concat44) {
    concat_square<4>(R(0), R(1), R(2));
    RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(mtx22_identity, mtx_identity22);
GUEST_ALIAS(mtx22_concat, mtx_concat22);
GUEST_ALIAS(mtx43_to_mtx44, mtx_copy43_to44);
GUEST_ALIAS(mtx_scale_rows43, mtx_scale_apply43);
GUEST_ALIAS(mtx43_inverse, mtx_inverse43);
GUEST_ALIAS(mtx44_rot_z, mtx_rot_z44);
GUEST_ALIAS(mtx44_concat, mtx_concat44);
