// Fixed-point helpers of the resident program: dot and cross products and
// normalisation of compact vectors of three 16-bit 4.12 numbers (the
// particle code's), and the one-argument arctangent in 20.12 radians.
#include "guest.h"
#include "../fx_units.h"

namespace {

enum : u32 {
    ATAN_RAD_TABLE = 0x02054F10,  // 129 x s16: atan(i / 128) in 20.12 radians
    ATAN_LAST = 128,
    PI_4 = 3217,
    PI_2 = 6434,
};

inline i32 rd16(u32 a) { return (i16)mem_read16(a); }

// Entry i of the radian table. The index comes from a ratio in 0..4096;
// an argument whose negation overflows could give another, which is held
// to the table's ends rather than read past them.
inline i32 atan_rad_entry(i32 ratio) {
    i32 i = ratio >> 5;
    if (i < 0) i = 0;
    if (i > (i32)ATAN_LAST) i = ATAN_LAST;
    return rd16(ATAN_RAD_TABLE + 2 * (u32)i);
}

inline u32 sext16(u32 v) { return (u32)(i32)(i16)v; }

}  // namespace

// r0 = a, r1 = b (Vec3s): the rounded dot product. x and y products are
// summed in 32 bits, the z product with the rounding half in 32 bits, and
// the two sums in 64.
GUEST_FN(main, 0x020035E0, ARM, vec16_dot) {
    const u32 a = R(0), b = R(1);
    const u32 xy = (u32)(rd16(a) * rd16(b)) + (u32)(rd16(a + 2) * rd16(b + 2));
    const u32 z = (u32)(rd16(a + 4) * rd16(b + 4)) + 2048;
    const u64 sum = (u64)(i64)(i32)xy + (u64)(i64)(i32)z;
    R(0) = (u32)((i64)sum >> 12);
    RETURN();
}

// r0 = a, r1 = b, r2 = out (Vec3s): out = a x b in 32-bit arithmetic, the
// low halfword of each rounded component stored. All inputs are read first.
GUEST_FN(main, 0x02003624, ARM, vec16_cross) {
    const u32 a = R(0), b = R(1), out = R(2);
    const i32 ax = rd16(a), ay = rd16(a + 2), az = rd16(a + 4);
    const i32 bx = rd16(b), by = rd16(b + 2), bz = rd16(b + 4);
    const u32 x = (u32)(ay * bz) + 2048 - (u32)(az * by);
    const u32 y = (u32)(az * bx) - (u32)(ax * bz) + 2048;
    const u32 z = (u32)(ax * by) + 2048 - (u32)(ay * bx);
    mem_write16(out + 0, (u16)((i32)x >> 12));
    mem_write16(out + 2, (u16)((i32)y >> 12));
    mem_write16(out + 4, (u16)((i32)z >> 12));
    RETURN();
}

// r0 = v, r1 = out (Vec3s): out = v / |v| in 4.12, as the 20.12 normaliser
// does it; a zero vector gives the zero vector.
GUEST_FN(main, 0x0200368C, ARM, vec16_normalize) {
    const u32 v = R(0), out = R(1);
    const i32 x = rd16(v), y = rd16(v + 2), z = rd16(v + 4);
    const u64 l = (u64)(i64)(x * x) + (u64)(i64)(y * y) + (u64)(i64)(z * z);
    const u64 m = fx_units::normalize_factor(ctx, l);
    for (u32 i = 0; i < 6; i += 2) mem_write16(out + i, (u16)fx_units::normalize_component(m, rd16(v + i)));
    RETURN();
}

// r0 = x (20.12): atan(x) in 20.12 radians, sign-extended from 16 bits.
// Beyond +-1 the table is read at 1/x (rounded reciprocal) and the angle
// taken from a quarter turn.
GUEST_FN(main, 0x020037B8, ARM, fx_atan_rad) {
    PUSH(LR);
    const i32 x = (i32)R(0);
    u32 result;
    if (x >= 0 && x < 4096) {
        result = (u32)atan_rad_entry(x);
    } else if (x == 4096) {
        result = PI_4;
    } else if (x > 4096) {
        R(0) = (u32)x;
        CALL(fx_inv);
        result = PI_2 - (u32)atan_rad_entry((i32)R(0));
    } else if (x > -4096) {
        result = 0u - (u32)atan_rad_entry((i32)(0u - (u32)x));
    } else if (x == -4096) {
        result = 0u - PI_4;
    } else {
        R(0) = 0u - (u32)x;
        CALL(fx_inv);
        result = (u32)atan_rad_entry((i32)R(0)) - PI_2;
    }
    R(0) = sext16(result);
    POP_RETURN();
}
