// Two small routines in fast instruction memory that the game calls from
// many places: the ray from the camera through a screen position, crossed
// with a plane perpendicular to one world axis, and the initialiser of a
// 32-byte record with two 1.0 scale factors. Numbers are fixed point with
// 12 fraction bits.
#include "guest.h"

// The game layer widens the screen edges while the widescreen picture is
// on; it runs the unhooked body below. Without a game layer the body runs
// as it is.
void hook_wide_clamp(CpuContext *ctx) __attribute__((weak));

namespace {

enum : u32 {
    SIN_COS_TABLE = 0x02050F10,  // 4,096 x {s16 sine, s16 cosine}
    ONE = 4096,
};

// A 20.12 product rounded to nearest, through a 64-bit intermediate.
i32 fx_mul_round(i32 a, i32 b) { return (i32)(((i64)a * b + 0x800) >> 12); }

// 'X', 'Y' and 'Z' pick rows 0, 1 and 2 of the camera matrix; any other
// code none.
int axis_index(u32 code) {
    switch (code) {
    case 0x58: return 0;
    case 0x59: return 1;
    case 0x5A: return 2;
    default: return -1;
    }
}

}  // namespace

void screen_to_axis_plane_orig(CpuContext *ctx);

// Table entry: the game layer's hook in front of the routine.
GUEST_FN(itcm, 0x01FFB7EC, ARM, screen_to_axis_plane) {
    if (hook_wide_clamp)
        hook_wide_clamp(ctx);
    else
        screen_to_axis_plane_orig(ctx);
}

// r0 = screen x, r1 = screen y, r2 = plane coordinate p, r3 = axis code;
// stack words: half the vertical field of view (an angle, low 16 bits),
// aspect factor, camera position (3 words), camera matrix (9 words, rows
// A, B, C), output point (3 words), output slope (3 words) or 0. Writes the
// point where the ray from the camera through the screen position meets
// the plane axis = p and, when asked, the ray direction divided by its
// component along the axis.
GUEST_BODY(screen_to_axis_plane_orig) {
    const u32 args = SP;
    push_regs(ctx, REGS(4-11, LR));  // r4-r11, lr
    SP -= 24;                             // view direction V, then u x V
    const u32 view = SP;
    const u32 scaled = SP + 12;

    const i32 x = (i32)R(0);
    const i32 y = (i32)R(1);
    R(4) = R(2);                              // p
    const int axis = axis_index(R(3));
    const u32 angle = mem_read32(args + 0) & 0xFFFF;
    const i32 aspect = (i32)mem_read32(args + 4);
    R(5) = mem_read32(args + 8);              // camera position
    R(6) = mem_read32(args + 12);             // camera matrix
    R(7) = mem_read32(args + 16);             // output point
    R(8) = mem_read32(args + 20);             // output slope or 0
    const i32 p = (i32)R(4);

    // Tangent of the half field of view.
    const u32 entry = SIN_COS_TABLE + 4 * (angle >> 4);
    const i32 sine = (i16)mem_read16(entry);
    const i32 cosine = (i16)mem_read16(entry + 2);
    i32 t = 0;
    if (cosine != 0) {
        R(0) = (u32)sine;
        R(1) = (u32)cosine;
        CALL(fx_div, 0x01FFB858);
        t = (i32)R(0);
    }

    // View direction: x 0 to 256 spans +t*aspect to -t*aspect, y 0 to 192
    // spans -t to +0.96875 t, z is 1.
    const i32 vx = fx_mul_round(fx_mul_round((i32)ONE - 32 * x, aspect), t);
    const i32 vy = fx_mul_round(42 * y - (i32)ONE, t);
    const i32 vz = (i32)ONE;
    mem_write32(view + 0, (u32)vx);
    mem_write32(view + 4, (u32)vy);
    mem_write32(view + 8, (u32)vz);

    // Ray parameter u: (p - position) / (row . V) along the chosen axis.
    i32 u = 0;
    i32 to_plane = 0;
    if (axis >= 0) {
        to_plane = p - (i32)mem_read32(R(5) + 4 * (u32)axis);
        R(0) = R(6) + 12 * (u32)axis;
        R(1) = view;
        CALL(vec_dot, 0x01FFB8F8);
        const i32 d = (i32)R(0);
        if (d != 0) {
            R(0) = (u32)to_plane;
            R(1) = (u32)d;
            CALL(fx_div, 0x01FFB914);
            u = (i32)R(0);
        }
    }

    if (R(8) != 0) {
        if (axis >= 0 && to_plane != 0) {
            R(0) = (u32)u;
            R(1) = (u32)to_plane;
            CALL(fx_div, 0x01FFB938);
            const i32 f = (i32)R(0);
            for (u32 j = 0; j < 3; j++) {
                if ((int)j == axis) {
                    mem_write32(R(8) + 4 * j, ONE);
                } else {
                    R(0) = R(6) + 12 * j;
                    R(1) = view;
                    CALL(vec_dot, 0x01FFB960 + 16 * j);
                    mem_write32(R(8) + 4 * j, (u32)fx_mul_round(f, (i32)R(0)));
                }
                LOOP_BACK();
            }
        } else {
            for (u32 j = 0; j < 3; j++) mem_write32(R(8) + 4 * j, 0);
        }
    }

    mem_write32(scaled + 0, (u32)fx_mul_round(vx, u));
    mem_write32(scaled + 4, (u32)fx_mul_round(vy, u));
    mem_write32(scaled + 8, (u32)fx_mul_round(vz, u));
    for (u32 i = 0; i < 3; i++) {
        if ((int)i == axis) {
            mem_write32(R(7) + 4 * i, (u32)p);
        } else {
            R(0) = R(6) + 12 * i;
            R(1) = scaled;
            CALL(vec_dot, 0x01FFB9E0 + 16 * i);
            mem_write32(R(7) + 4 * i, mem_read32(R(5) + 4 * i) + R(0));
        }
        LOOP_BACK();
    }

    SP += 24;
    RETURN_TO(pop_regs(ctx, REGS(4-11, PC)), 0x01FFBA28);
}

// r0 = a 32-byte record: zero words and bytes, byte +9 = 0xFF, and the two
// scale words at +24 and +28 = 1.0.
GUEST_FN(itcm, 0x01FFBE34, ARM, init_scaled_record) {
    R(1) = 0;
    mem_write32(R(0) + 0, R(1));
    mem_write32(R(0) + 4, R(1));
    mem_write8(R(0) + 8, 0);
    mem_write8(R(0) + 9, 0xFF);
    mem_write8(R(0) + 10, 0);
    mem_write8(R(0) + 11, 0);
    mem_write32(R(0) + 12, R(1));
    mem_write32(R(0) + 16, R(1));
    mem_write8(R(0) + 20, 0);
    mem_write8(R(0) + 21, 0);
    mem_write16(R(0) + 22, 0);
    mem_write32(R(0) + 24, ONE);
    mem_write32(R(0) + 28, ONE);
    RETURN();
}
