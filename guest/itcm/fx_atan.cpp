// Two-argument arctangent in fast instruction memory, as a 16-bit angle
// (65,536 a full turn) and in 20.12 radians. The direction (b, a) is
// reduced to one eighth of a turn, the ratio of the smaller to the larger
// magnitude taken with the rounded 20.12 division, and the angle read from
// the program's 129-entry table of atan(i / 128).
#include "guest.h"

namespace {

enum : u32 {
    ATAN_TABLE = 0x02055014,      // 129 x u16: atan(i / 128) as a 16-bit angle
    ATAN_RAD_TABLE = 0x02054F10,  // 129 x s16: the same in 20.12 radians
    ATAN_LAST = 128,
};

// The angles the rows start from, one set per unit. `half_from_below` is
// the base of the row just past a half turn (a < 0, b < 0, mostly along
// -b), `full` that of the row just short of a full turn; in radians these
// become -pi and 0.
struct AtanBases {
    u32 eighth, quarter, three_eighths, half, half_from_below;
    u32 five_eighths, three_quarters, seven_eighths, full;
};
constexpr AtanBases ANGLE_BASES = {0x2000, 0x4000, 0x6000, 0x8000, 0x8000, 0xA000, 0xC000, 0xE000, 0x10000};
constexpr AtanBases RADIAN_BASES = {3217, 6434, 9651, 12868, (u32)-12868, (u32)-9651, (u32)-6434, (u32)-3217, 0};

// One row of the octant table: base + sign * T(p, q), or base alone when
// sign is 0.
struct AtanRow {
    u32 base;
    int sign;
    i32 p, q;
};

inline i32 neg(i32 v) { return (i32)(0u - (u32)v); }

AtanRow atan_row(i32 a, i32 b, const AtanBases &k) {
    if (a > 0) {
        if (b > 0) {
            if (b > a) return {0, +1, a, b};
            if (b == a) return {k.eighth, 0, 0, 0};
            return {k.quarter, -1, b, a};
        }
        if (b == 0) return {k.quarter, 0, 0, 0};
        const i32 nb = neg(b);
        if (nb > a) return {k.half, -1, a, nb};
        if (nb == a) return {k.three_eighths, 0, 0, 0};
        return {k.quarter, +1, nb, a};
    }
    if (a == 0) return {b >= 0 ? 0u : k.half, 0, 0, 0};
    const i32 na = neg(a);
    if (b < 0) {
        const i32 nb = neg(b);
        if (nb > na) return {k.half_from_below, +1, na, nb};
        if (nb == na) return {k.five_eighths, 0, 0, 0};
        return {k.three_quarters, -1, nb, na};
    }
    if (b == 0) return {k.three_quarters, 0, 0, 0};
    if (b > na) return {k.full, -1, na, b};
    if (b == na) return {k.seven_eighths, 0, 0, 0};
    return {k.three_quarters, +1, b, na};
}

// Table entry for a 20.12 ratio in 0..4096. Only arguments of -2^31, whose
// negation overflows, give a ratio outside that range; the index is held
// to the table's ends for them.
inline u32 atan_entry(u32 table, i32 ratio) {
    i32 i = ratio >> 5;
    if (i < 0) i = 0;
    if (i > (i32)ATAN_LAST) i = ATAN_LAST;
    return mem_read16(table + 2 * (u32)i);
}

}  // namespace

// r0 = a, r1 = b: the direction of (b, a) in 20.12 radians, -pi..pi,
// sign-extended from 16 bits; (0, 0) gives 0.
GUEST_FN(itcm, 0x01FF9F3C, ARM, fx_atan2_rad) {
    PUSH(LR);
    const AtanRow row = atan_row((i32)R(0), (i32)R(1), RADIAN_BASES);
    u32 result = row.base;
    if (row.sign != 0) {
        if (row.q == 0) {
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = (u32)row.p;
        R(1) = (u32)row.q;
        CALL(fx_div);
        const u32 t = atan_entry(ATAN_RAD_TABLE, (i32)R(0));
        result = row.sign > 0 ? result + t : result - t;
    }
    R(0) = (u32)(i32)(i16)result;
    POP_RETURN();
}

// r0 = a, r1 = b: the direction of (b, a) as a 16-bit angle, 0..65535;
// (0, 0) gives 0.
GUEST_FN(itcm, 0x01FFA0F4, ARM, fx_atan2) {
    PUSH(LR);
    const AtanRow row = atan_row((i32)R(0), (i32)R(1), ANGLE_BASES);
    u32 result = row.base;
    if (row.sign != 0) {
        if (row.q == 0) {
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = (u32)row.p;
        R(1) = (u32)row.q;
        CALL(fx_div);
        const u32 t = atan_entry(ATAN_TABLE, (i32)R(0));
        result = row.sign > 0 ? result + t : result - t;
    }
    R(0) = result & 0xFFFF;
    POP_RETURN();
}
