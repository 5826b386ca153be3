// Per-particle animation over the particle's animation time (0 at birth,
// 255 at the end of its life or loop), and the six behaviours a resource can
// give its particles. Divisions follow the guest's library: a divisor of 0
// returns the dividend, which the last key segment reaches when out is 255.
#include "guest.h"
#include "particle.h"

using namespace particle;

namespace {

// The three keyed segments shared by scale and alpha: start to mid before
// in, mid until out, mid to end after.
i32 keyed(i32 start, i32 mid, i32 end, i32 in, i32 out, i32 t) {
    if (t < in) return start + sdiv32_keep((mid - start) * t, in);
    if (t < out) return mid;
    return end + sdiv32_keep((end - mid) * (t - 255), 255 - out);
}

// Channel-wise interpolation of two RGB555 colours between t0 and t1.
u16 colour_lerp(u32 from, u32 to, i32 t, i32 t0, i32 t1) {
    u32 out = 0;
    for (int shift = 0; shift < 15; shift += 5) {
        const i32 a = (i32)((from >> shift) & 31), b = (i32)((to >> shift) & 31);
        const i32 c = a + sdiv32_keep((b - a) * (t - t0), t1 - t0);
        out |= ((u32)c & 31) << shift;
    }
    return (u16)out;
}

void set_animated_alpha(u32 particle, i32 alpha) {
    const u32 word = mem_read16(particle + P_ALPHA);
    mem_write16(particle + P_ALPHA, (u16)((word & ~0x3E0u) | ((u32)alpha & 31) << 5));
}

}  // namespace

// particle_anim_scale(particle, resource, t): the scale multiplier.
GUEST_FN(main, 0x0200F264, ARM, particle_anim_scale) {
    const u32 p = R(0), anim = mem_read32(R(1) + RES_SCALE);
    const i32 t = (i32)R(2);
    const i32 scale = keyed((i16)mem_read16(anim + 0), (i16)mem_read16(anim + 2), (i16)mem_read16(anim + 4),
                            mem_read8(anim + 6), mem_read8(anim + 7), t);
    mem_write16(p + P_SCALE_MUL, (u16)scale);
    RETURN();
}

// particle_anim_color(particle, resource, t): start colour, the emitter's
// base colour at the peak, end colour; stepped or interpolated.
GUEST_FN(main, 0x0200F2E4, ARM, particle_anim_color) {
    const u32 p = R(0), resource = R(1);
    const i32 t = (i32)R(2);
    const u32 anim = mem_read32(resource + RES_COLOR);
    const u32 a = mem_read16(anim + 0), c = mem_read16(anim + 2);
    const u32 b = mem_read16(mem_read32(resource + RES_HEADER) + HDR_COLOR);
    const i32 in = mem_read8(anim + 4), peak = mem_read8(anim + 5), out = mem_read8(anim + 6);
    const bool interpolate = mem_read16(anim + 8) & 4;
    u16 colour;
    if (t < in) colour = (u16)a;
    else if (t < peak) colour = interpolate ? colour_lerp(a, b, t, in, peak) : (u16)(b & 0x7FFF);
    else if (t < out) colour = interpolate ? colour_lerp(b, c, t, peak, out) : (u16)(c & 0x7FFF);
    else colour = (u16)c;
    mem_write16(p + P_COLOR, colour);
    RETURN();
}

// particle_anim_alpha(particle, resource, t): the keyed alpha, flickered by
// one random draw on every call (also with no flicker).
GUEST_FN(main, 0x0200F48C, ARM, particle_anim_alpha) {
    const u32 p = R(0), anim = mem_read32(R(1) + RES_ALPHA);
    const i32 t = (i32)R(2);
    const u32 keys = mem_read16(anim + 0);
    const i32 alpha = keyed((i32)(keys & 31), (i32)((keys >> 5) & 31), (i32)((keys >> 10) & 31),
                            mem_read8(anim + 4), mem_read8(anim + 5), t);
    const i32 r = (i32)(random_draw() >> 24);
    const i32 amount = mem_read8(anim + 2);
    set_animated_alpha(p, (i32)asr_reg((u32)((255 - (r * amount >> 8)) * alpha), 8));
    RETURN();
}

// particle_anim_texture(particle, resource, t): the frame whose span holds
// t; past the last span the index stays.
GUEST_FN(main, 0x0200F57C, ARM, particle_anim_texture) {
    const u32 p = R(0), anim = mem_read32(R(1) + RES_TEXTURE);
    const i32 t = (i32)R(2);
    const u32 count = mem_read8(anim + 8);
    const i32 length = mem_read8(anim + 9);
    for (u32 i = 0; i < count; i++) {
        if (t < (i32)(i + 1) * length) {
            mem_write8(p + P_TEXTURE, mem_read8(anim + i));
            break;
        }
        LOOP_BACK();
    }
    RETURN();
}

// particle_child_anim_scale(particle, resource, t): 1.0 at birth to the
// child definition's end scale.
GUEST_FN(main, 0x0200F5D8, ARM, particle_child_anim_scale) {
    const u32 p = R(0), child = mem_read32(R(1) + RES_CHILD);
    const i32 t = (i32)R(2);
    const i32 e = (i16)mem_read16(child + 4);
    mem_write16(p + P_SCALE_MUL, (u16)(e + (e - 4096) * (t - 255) / 255));
    RETURN();
}

// particle_child_anim_fade(particle, resource, t): 31 at birth to 0.
GUEST_FN(main, 0x0200F614, ARM, particle_child_anim_fade) {
    const i32 t = (i32)R(2);
    set_animated_alpha(R(0), 31 * (255 - t) / 255);
    RETURN();
}

// The behaviours take (parameters, particle, acceleration, emitter).

GUEST_FN(main, 0x020105AC, ARM, particle_behaviour_gravity) {
    const u32 params = R(0), acc = R(2);
    for (u32 i = 0; i < 3; i++)
        mem_write32(acc + 4 * i, mem_read32(acc + 4 * i) + (u32)(i32)(i16)mem_read16(params + 2 * i));
    RETURN();
}

// A kick of up to the magnitude every interval frames of the particle's age.
GUEST_FN(main, 0x020105E0, ARM, particle_behaviour_random) {
    const u32 params = R(0), p = R(1), acc = R(2);
    const u32 age = mem_read16(p + P_AGE), interval = mem_read16(params + 6);
    if (umod32_keep(age, interval) == 0) {
        for (u32 i = 0; i < 3; i++) {
            const i32 m = (i16)mem_read16(params + 2 * i);
            const i32 r = (i32)(random_draw() >> 23);
            const u32 kick = asr_reg((u32)m * (u32)r - (u32)m * 256u, 8);
            mem_write32(acc + 4 * i, mem_read32(acc + 4 * i) + kick);
        }
    }
    RETURN();
}

// Pulls toward a point of the particle's own frame, ahead of its velocity.
// The product stays 32 bits, as the game computes it.
GUEST_FN(main, 0x02010694, ARM, particle_behaviour_magnet) {
    const u32 params = R(0), p = R(1), acc = R(2);
    const u32 strength = (u32)(i32)(i16)mem_read16(params + 12);
    for (u32 i = 0; i < 12; i += 4) {
        const u32 d = mem_read32(params + i) - mem_read32(p + P_POSITION + i) - mem_read32(p + P_VELOCITY + i);
        mem_write32(acc + i, mem_read32(acc + i) + asr_reg(d * strength, 12));
    }
    RETURN();
}

// Turns the particle about its origin by a fixed angle every frame.
GUEST_FN(main, 0x02010714, ARM, particle_behaviour_spin) {
    PUSH(4-5, LR);
    const u32 params = R(0), p = R(1);
    const u32 angle = mem_read16(params + 0), axis = mem_read16(params + 2);
    // Another axis would multiply by a matrix nobody built: leave the
    // particle where it is.
    if (axis > 2) POP_RETURN();
    const u32 m = SP_ALLOC(40);
    R(0) = m;
    R(1) = (u32)sin_at(angle >> 4);
    R(2) = (u32)cos_at(angle >> 4);
    if (axis == 0) CALL(mtx_rot_x33);
    else if (axis == 1) CALL(mtx_rot_y33);
    else CALL(mtx_rot_z33);
    R(0) = p + P_POSITION;
    R(1) = m;
    R(2) = p + P_POSITION;
    CALL(vec_mul_mtx33);
    SP_FREE(40);
    POP_RETURN();
}

// A horizontal plane the particle may not pass: kill it there or bounce.
GUEST_FN(main, 0x020107E8, ARM, particle_behaviour_plane) {
    const u32 params = R(0), p = R(1), em = R(3);
    i32 h = (i32)mem_read32(em + EM_PLANE_Y);
    if ((u32)h == 0x80000000u) h = (i32)mem_read32(params + 0);
    const u32 mode = mem_read16(params + 6) & 3;
    if (mode > 1) RETURN();
    const i32 o = (i32)mem_read32(p + P_ORIGIN + 4);
    const i32 y = (i32)((u32)o + mem_read32(p + P_POSITION + 4));
    const bool crosses = o < h ? y > h : y < h;
    if (!crosses) RETURN();
    mem_write32(p + P_POSITION + 4, (u32)h - (u32)o);
    if (mode == 0) {
        mem_write16(p + P_AGE, mem_read16(p + P_LIFE));
    } else {
        const i32 factor = (i16)mem_read16(params + 4);
        const i32 vy = (i32)mem_read32(p + P_VELOCITY + 4);
        mem_write32(p + P_VELOCITY + 4, 0u - (u32)((((i64)vy * factor + 0x800) >> 12)));
    }
    RETURN();
}

// Moves the particle a fixed fraction of the way to a point every frame.
GUEST_FN(main, 0x02010904, ARM, particle_behaviour_converge) {
    const u32 params = R(0), p = R(1);
    const i32 rate = (i16)mem_read16(params + 12);
    for (u32 i = 0; i < 12; i += 4) {
        const i32 pos = (i32)mem_read32(p + P_POSITION + i);
        const i32 d = (i32)(mem_read32(params + i) - (u32)pos);
        mem_write32(p + P_POSITION + i, (u32)pos + (u32)rmul(d, rate));
    }
    RETURN();
}
