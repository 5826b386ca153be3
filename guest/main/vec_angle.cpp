// Fixed-point vector routines of the resident program: rotations by the sine
// table, polar offsets and the angles back, tilt from a reference point,
// lengths set or clamped; and angle sectors, a facing factor and a view cone.
#include "guest.h"
#include "game_random.h"

namespace {

constexpr i32 FX_ONE = 4096;
constexpr u32 TILT_REFERENCE = 0x027E0D0C;  // vector kept by other game code

i32 rd(u32 a) { return (i32)mem_read32(a); }
void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }

// out = in scaled by k on all three axes.
void scale_to(u32 in, u32 out, i32 k) {
    const i32 x = rd(in), y = rd(in + 4), z = rd(in + 8);
    wr(out + 0, rmul(x, k));
    wr(out + 4, rmul(y, k));
    wr(out + 8, rmul(z, k));
}

void copy_vec(u32 in, u32 out) {
    const u32 x = mem_read32(in), y = mem_read32(in + 4), z = mem_read32(in + 8);
    mem_write32(out + 0, x);
    mem_write32(out + 4, y);
    mem_write32(out + 8, z);
}

// out = in with x and z scaled by k, y kept.
void scale_xz_to(u32 in, u32 out, i32 k) {
    const i32 x = rd(in), y = rd(in + 4), z = rd(in + 8);
    wr(out + 0, rmul(x, k));
    wr(out + 4, y);
    wr(out + 8, rmul(z, k));
}

}  // namespace

// vec_rotate_x(u16 angle, vector *v): y and z turned about the X axis.
GUEST_FN(main, 0x0202AE98, ARM, vec_rotate_x) {
    const i32 s = sine_table::sin_of(R(0)), c = sine_table::cos_of(R(0));
    const u32 v = R(1);
    const i32 y = rd(v + 4), z = rd(v + 8);
    wr(v + 4, (i32)((u32)rmul(y, c) - (u32)rmul(z, s)));
    wr(v + 8, (i32)((u32)rmul(y, s) + (u32)rmul(z, c)));
    RETURN();
}

// vec_rotate_y(u16 angle, vector *v): x and z turned about the Y axis. The
// product of the negated x is rounded on its own.
GUEST_FN(main, 0x0202AF34, ARM, vec_rotate_y) {
    const i32 s = sine_table::sin_of(R(0)), c = sine_table::cos_of(R(0));
    const u32 v = R(1);
    const i32 x = rd(v + 0), z = rd(v + 8);
    wr(v + 0, (i32)((u32)rmul(x, c) + (u32)rmul(z, s)));
    wr(v + 8, (i32)((u32)rmul((i32)(0u - (u32)x), s) + (u32)rmul(z, c)));
    RETURN();
}

// vec_polar_offset(base, out, length, u16 elevation, stack: u16 heading):
// heading 0 points along +z, 0x4000 along +x; positive elevation raises y.
GUEST_FN(main, 0x0202B654, ARM, vec_polar_offset) {
    const u32 base = R(0), out = R(1);
    const i32 length = (i32)R(2);
    const u32 elevation = R(3) & 0xFFFF;
    const u32 heading = STACK_ARG(4) & 0xFFFF;
    const i32 horizontal = rmul(length, sine_table::cos_of(elevation));
    const i32 bx = rd(base), by = rd(base + 4), bz = rd(base + 8);
    wr(out + 0, (i32)((u32)bx + (u32)rmul(horizontal, sine_table::sin_of(heading))));
    wr(out + 4, (i32)((u32)by + (u32)rmul(length, sine_table::sin_of(elevation))));
    wr(out + 8, (i32)((u32)bz + (u32)rmul(horizontal, sine_table::cos_of(heading))));
    RETURN();
}

// vec_angles_to(from, to, s32 *distance, s16 *pitch, stack: s16 *yaw): the
// inverse of vec_polar_offset. The horizontal length's square root runs on
// the unit while the heading's arctangent uses the divider.
GUEST_FN(main, 0x0202B71C, ARM, vec_angles_to) {
    PUSH(LR);
    const u32 from = R(0), to = R(1), distance = R(2), pitch = R(3);
    const u32 yaw = STACK_ARG(4);
    const i32 dx = (i32)(mem_read32(to) - mem_read32(from));
    const i32 dy = (i32)(mem_read32(to + 4) - mem_read32(from + 4));
    const i32 dz = (i32)(mem_read32(to + 8) - mem_read32(from + 8));
    R(0) = (u32)rmul(dy, dy) + (u32)rmul(dx, dx) + (u32)rmul(dz, dz);
    CALL(fx_sqrt);                           // entry + 4
    mem_write32(distance, R(0));
    R(0) = (u32)rmul(dz, dz) + (u32)rmul(dx, dx);
    CALL(fx_sqrt_start);                     // entry + 8
    R(0) = (u32)dx;
    R(1) = (u32)dz;
    CALL(fx_atan2);                          // entry + 12
    mem_write16(yaw, (u16)R(0));
    CALL(fx_sqrt_result);                    // entry + 16
    R(1) = R(0);
    R(0) = (u32)dy;
    CALL(fx_atan2);                          // entry + 20
    mem_write16(pitch, (u16)R(0));
    POP_RETURN();
}

// vec_tilt_from_ref(const vector *p) -> 0..0x4000: the angle between the
// vertical and the direction from the reference point to p.
GUEST_FN(main, 0x0202BFA8, ARM, vec_tilt_from_ref) {
    PUSH(LR);
    const u32 p = R(0);
    const i32 py = rd(p + 4);
    if (py <= 0) {
        R(0) = 0x4000;
        POP_RETURN();
    }
    const i32 dx = (i32)(mem_read32(p) - mem_read32(TILT_REFERENCE));
    const i32 dz = (i32)(mem_read32(p + 8) - mem_read32(TILT_REFERENCE + 8));
    R(0) = (u32)rmul(dx, dx) + (u32)rmul(dz, dz);
    CALL(fx_sqrt);                           // entry + 4
    R(1) = R(0);
    R(0) = (u32)py - mem_read32(TILT_REFERENCE + 4);
    CALL(fx_atan2_rad);                      // entry + 8
    const i32 a = (i32)R(0);
    // a radians x 65,536 / 2 pi, in two products.
    const u32 e = (u32)(((i64)a * (i64)0x60DB9391) >> 32) + (u32)a * 0x28BEu;
    const u32 f = ((u32)((i32)(e + 2048) >> 12)) & 0xFFFF;
    i32 v = (i16)(f - 0x4000);
    if (v < 0) v = (i16)(0u - (u32)v);
    if (v > 0x4000) v = 0x4000;
    else if (v < 0) v = 0;
    R(0) = (u32)v;
    POP_RETURN();
}

// vec_set_length_or_random(vector *v, s32 length): scales v to the length; a
// zero vector gets a random horizontal direction (one generator step).
GUEST_FN(main, 0x0202D958, ARM, vec_set_length_or_random) {
    PUSH(LR);
    const u32 v = R(0);
    const i32 length = (i32)R(1);
    if (mem_read32(v) != 0 || mem_read32(v + 4) != 0 || mem_read32(v + 8) != 0) {
        R(0) = v;
        R(1) = v;
        CALL(vec_normalize);                 // entry + 4
        scale_to(v, v, length);
        POP_RETURN();
    }
    const u32 index = game_random::step() >> 20;
    const i32 s = (i16)mem_read16(sine_table::TABLE + 4 * index);
    const i32 c = (i16)mem_read16(sine_table::TABLE + 4 * index + 2);
    wr(v + 0, rmul(length, s));
    wr(v + 4, 0);
    wr(v + 8, rmul(length, c));
    POP_RETURN();
}

// vec_clamp_length(in, max, out) -> 1 when the copy was shortened to max.
GUEST_FN(main, 0x0202DA88, ARM, vec_clamp_length) {
    PUSH(LR);
    const u32 in = R(0), out = R(2);
    const i32 max = (i32)R(1);
    R(0) = in;
    CALL(vec_length);                        // entry + 4
    const i32 len = (i32)R(0);
    if (len <= max) {
        copy_vec(in, out);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = (u32)max;
    R(1) = (u32)len;
    CALL(fx_div);                            // entry + 8
    scale_to(in, out, (i32)R(0));
    R(0) = 1;
    POP_RETURN();
}

// vec_clamp_length_range(in, min, max, out): a copy with its length brought
// into [min, max].
GUEST_FN(main, 0x0202DB2C, ARM, vec_clamp_length_range) {
    PUSH(LR);
    const u32 in = R(0), out = R(3);
    const i32 min = (i32)R(1), max = (i32)R(2);
    R(0) = in;
    CALL(vec_length);                        // entry + 4
    const i32 len = (i32)R(0);
    if (len > max) {
        R(0) = (u32)max;
        R(1) = (u32)len;
        CALL(fx_div);                        // entry + 8
        scale_to(in, out, (i32)R(0));
    } else if (len < min) {
        R(0) = (u32)min;
        R(1) = (u32)len;
        CALL(fx_div);                        // entry + 12
        scale_to(in, out, (i32)R(0));
    } else {
        copy_vec(in, out);
    }
    POP_RETURN();
}

// vec_clamp_length_xz(in, max, out) -> 1 when the horizontal length was
// shortened to max; y is copied unchanged.
GUEST_FN(main, 0x0202DC34, ARM, vec_clamp_length_xz) {
    PUSH(LR);
    const u32 in = R(0), out = R(2);
    const i32 max = (i32)R(1);
    const i32 x = rd(in), z = rd(in + 8);
    R(0) = (u32)rmul(z, z) + (u32)rmul(x, x);
    CALL(fx_sqrt);                           // entry + 4
    const i32 h = (i32)R(0);
    if (h <= max) {
        copy_vec(in, out);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = (u32)max;
    R(1) = (u32)h;
    CALL(fx_div);                            // entry + 8
    scale_xz_to(in, out, (i32)R(0));
    R(0) = 1;
    POP_RETURN();
}

// vec_clamp_length_xz_range(in, min, max, out): the horizontal length brought
// into [min, max], compared as squares.
GUEST_FN(main, 0x0202DCF8, ARM, vec_clamp_length_xz_range) {
    PUSH(LR);
    const u32 in = R(0), out = R(3);
    const i32 min = (i32)R(1), max = (i32)R(2);
    const i32 x = rd(in), z = rd(in + 8);
    const i32 sq = (i32)((u32)rmul(x, x) + (u32)rmul(z, z));
    const i32 hi = rmul(max, max), lo = rmul(min, min);
    if (sq > hi || sq < lo) {
        R(0) = (u32)sq;
        CALL(fx_sqrt);                       // entry + 4
        R(1) = R(0);
        R(0) = (u32)(sq > hi ? max : min);
        CALL(fx_div);                        // entry + 8
        scale_xz_to(in, out, (i32)R(0));
    } else {
        copy_vec(in, out);
    }
    POP_RETURN();
}

// angle_to_quadrant(u16 angle) -> 2 around 0, 0 around 0x4000, 3 around
// 0x8000, 1 around 0xC000.
GUEST_FN(main, 0x0202BBA4, ARM, angle_to_quadrant) {
    const u32 a = R(0) & 0xFFFF;
    u32 r;
    if (a < 0x2000) r = 2;
    else if (a < 0x6000) r = 0;
    else if (a < 0xA000) r = 3;
    else if (a < 0xE000) r = 1;
    else r = 2;
    R(0) = r;
    RETURN();
}

GUEST_FN(main, 0x0202BBEC, ARM, dir8_to_angle) {
    R(0) = (u32)(i32)(i16)(u16)((R(0) & 7) << 13);
    RETURN();
}

// Sectors of eight shifted by 0xFA5 (not half a sector).
GUEST_FN(main, 0x0202BBF8, ARM, angle_to_dir8) {
    R(0) = ((R(0) + 0xFA5) & 0xFFFF) >> 13;
    RETURN();
}

// angle_facing_factor(u16 a, u16 b) -> 4,096 for equal headings, falling
// with the square of the difference to 0 at a quarter turn.
GUEST_FN(main, 0x0202AFD8, ARM, angle_facing_factor) {
    PUSH(LR);
    const i32 m = abs32((i32)(i16)(R(0) - R(1)) >> 3);
    R(0) = (u32)(m - 2048);
    R(1) = (u32)-2048;
    CALL(fx_div);                            // entry + 4
    i32 f = (i32)R(0);
    if (f > FX_ONE) f = FX_ONE;
    else if (f < 0) f = 0;
    R(0) = (u32)((i32)((u32)f * (u32)f + 2048) >> 12);
    POP_RETURN();
}

// point_in_view_cone(origin, facing, range, cone_degrees, stack: target).
GUEST_FN(main, 0x0202B024, ARM, point_in_view_cone) {
    PUSH(LR);
    const u32 origin = R(0);
    const u32 facing = R(1);
    const i32 range = (i32)R(2);
    const i32 cone = (i32)R(3);
    const u32 target = STACK_ARG(4);
    if (cone <= 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = origin;
    R(1) = target;
    CALL(vec_distance);                      // entry + 4
    if ((i32)R(0) > range) {
        R(0) = 0;
        POP_RETURN();
    }
    if (cone >= 0x168000) {
        R(0) = 1;
        POP_RETURN();
    }
    const u32 dir = SP_ALLOC(16);
    R(0) = target;
    R(1) = origin;
    R(2) = dir;
    CALL(vec_sub);                           // entry + 8
    R(0) = mem_read32(dir);
    R(1) = mem_read32(dir + 8);
    SP_FREE(16);
    CALL(fx_atan2);                          // entry + 12
    i32 d = (i16)(facing - R(0));
    if (d < 0) d = (i16)(0u - (u32)d);
    const i32 degrees = (i32)(u32)(((i64)(u32)(d & 0xFFFF) * 0x1680000 + 0x80000) >> 20);
    R(0) = degrees <= (cone >> 1) ? 1 : 0;
    POP_RETURN();
}

// random_dir4_except(x) -> one of 0..3 other than x. The list has room for
// three numbers; an x outside 0..3 fills only those three.
GUEST_FN(main, 0x0202BAC8, ARM, random_dir4_except) {
    const u32 x = R(0);
    u32 list[3];
    u32 n = 0;
    for (u32 i = 0; i < 4; i++) {
        LOOP_BACK();
        if (i != x && n < 3) list[n++] = i;
    }
    if (n > 0) R(0) = list[game_random::below(game_random::step(), n)];
    RETURN();
}

GUEST_FN(main, 0x0202BB60, ARM, const_word_table_get) {
    R(0) = mem_read32(0x02056160 + 4 * R(0));
    RETURN();
}
GUEST_FN(main, 0x0202BB70, ARM, const_word_table2_get) {
    R(0) = mem_read32(0x02056170 + 4 * R(0));
    RETURN();
}
GUEST_FN(main, 0x0202BB80, ARM, const_word_table3_get) {
    R(0) = mem_read32(0x02056180 + 4 * R(0));
    RETURN();
}
GUEST_FN(main, 0x0202BB90, ARM, const_s16_table_get) {
    R(0) = (u32)(i32)(i16)mem_read16(0x02056190 + 2 * R(0));
    RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(in_view_cone, point_in_view_cone);
GUEST_ALIAS(enemy_pick_other_quadrant, random_dir4_except);
