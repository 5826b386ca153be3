// 3-vectors of 20.12 numbers in fast instruction memory: sums, scaled sums,
// dot and cross products, lengths, distances and normalisation. Lengths
// come from the square-root unit and normalisation from the divider and the
// square-root unit together, so a zero or huge vector gets what those units
// give for it and never a host division.
#include "guest.h"
#include "../fx_units.h"

namespace {

inline i32 rd(u32 a) { return (i32)mem_read32(a); }
inline void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }

// Signed 64-bit square, as a wrapping 64-bit value (sums of three squares
// can pass 2^63).
inline u64 sq(i32 v) { return (u64)((i64)v * v); }

// x*x + y*y + z*z of the vector at v, summed in 64 bits.
inline u64 squared_length(i32 x, i32 y, i32 z) { return sq(x) + sq(y) + sq(z); }

// Root of 4L rounded to half: twice the length with 12 fraction bits, then
// halved with rounding.
inline i32 length_from_squared(CpuContext *ctx, u64 l) {
    fx_units::sqrt_start64(l << 2);
    const u32 r = fx_units::sqrt_wait_result(ctx);
    return (i32)(r + 1) >> 1;
}

}  // namespace

// r0 = a, r1 = b, r2 = out: out = a + b, one component at a time.
GUEST_FN(itcm, 0x01FF9BC4, ARM, vec_add) {
    const u32 a = R(0), b = R(1), out = R(2);
    for (u32 i = 0; i < 12; i += 4) wr(out + i, (i32)((u32)rd(a + i) + (u32)rd(b + i)));
    RETURN();
}

// r0 = a, r1 = b, r2 = out: out = a - b, one component at a time.
GUEST_FN(itcm, 0x01FF9BF8, ARM, vec_sub) {
    const u32 a = R(0), b = R(1), out = R(2);
    for (u32 i = 0; i < 12; i += 4) wr(out + i, (i32)((u32)rd(a + i) - (u32)rd(b + i)));
    RETURN();
}

// r0 = a, r1 = b: the rounded dot product.
GUEST_FN(itcm, 0x01FF9C2C, ARM, vec_dot) {
    const u32 a = R(0), b = R(1);
    u64 sum = 0;
    for (u32 i = 0; i < 12; i += 4) sum += (u64)((i64)rd(a + i) * rd(b + i));
    R(0) = (u32)((i64)(sum + 2048) >> 12);
    RETURN();
}

// r0 = a, r1 = b, r2 = out: out = a x b, every component rounded. All six
// inputs are read before out is written.
GUEST_FN(itcm, 0x01FF9C68, ARM, vec_cross) {
    const u32 a = R(0), b = R(1), out = R(2);
    const i64 ax = rd(a), ay = rd(a + 4), az = rd(a + 8);
    const i64 bx = rd(b), by = rd(b + 4), bz = rd(b + 8);
    const auto term = [](i64 p, i64 q) { return (i32)((i64)((u64)p - (u64)q + 2048) >> 12); };
    wr(out + 0, term(ay * bz, az * by));
    wr(out + 4, term(az * bx, ax * bz));
    wr(out + 8, term(ax * by, ay * bx));
    RETURN();
}

// r0 = v: the length, rounded.
GUEST_FN(itcm, 0x01FF9CEC, ARM, vec_length) {
    const u32 v = R(0);
    R(0) = (u32)length_from_squared(ctx, squared_length(rd(v), rd(v + 4), rd(v + 8)));
    RETURN();
}

// r0 = v, r1 = out: out = v / |v|, each component rounded. The division
// 2^56 / L and the root of 4L run together; a zero vector gives the zero
// vector (the root is 0), a vector longer than 65,536.0 too (the quotient
// is 0). Each input component is read again just before its output is
// written, so out may be v.
GUEST_FN(itcm, 0x01FF9D4C, ARM, vec_normalize) {
    const u32 v = R(0), out = R(1);
    const u64 m = fx_units::normalize_factor(ctx, squared_length(rd(v), rd(v + 4), rd(v + 8)));
    for (u32 i = 0; i < 12; i += 4) wr(out + i, fx_units::normalize_component(m, rd(v + i)));
    RETURN();
}

// r0 = s, r1 = a, r2 = b, r3 = out: out = s * a + b, the products truncated;
// one component at a time.
GUEST_FN(itcm, 0x01FF9E64, ARM, vec_mul_add) {
    const i32 s = (i32)R(0);
    const u32 a = R(1), b = R(2), out = R(3);
    for (u32 i = 0; i < 12; i += 4) {
        const u32 scaled = (u32)(((i64)s * rd(a + i)) >> 12);
        wr(out + i, (i32)(scaled + (u32)rd(b + i)));
    }
    RETURN();
}

// r0 = a, r1 = b: the length of a - b (wrapping differences), rounded.
GUEST_FN(itcm, 0x01FF9EC0, ARM, vec_distance) {
    const u32 a = R(0), b = R(1);
    i32 d[3];
    for (u32 i = 0; i < 3; i++) d[i] = (i32)((u32)rd(a + 4 * i) - (u32)rd(b + 4 * i));
    R(0) = (u32)length_from_squared(ctx, squared_length(d[0], d[1], d[2]));
    RETURN();
}
