// One emission of an emitter: how many particles (a fractional count carried
// between emissions), where each starts (twelve shapes around the emission
// axis), and everything a new particle is born with. Every random draw comes
// from the library's one generator, in a fixed order.
#include "guest.h"
#include "particle.h"

using namespace particle;

namespace {

u32 rand8() { return random_draw() >> 24; }
u32 rand9() { return random_draw() >> 23; }
u32 rand12() { return random_draw() >> 20; }

// A value scaled by a random factor of about (255 - k)/256 to (255 + k)/256.
u32 spread(u32 v, u32 k) { return ((255 + k - ((rand8() * k) >> 7)) * v) >> 8; }
// Signed and positive unit factors, and a span of -L to just under L.
i32 signed_unit() { return (i32)(rand9() * 16) - 4096; }
i32 positive_unit() { return (i32)(rand9() * 8); }
i32 span(i32 length) { return (i32)asr_reg((u32)length * rand9() - ((u32)length << 8), 8); }

i32 rd(u32 a) { return (i32)mem_read32(a); }
void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }

}  // namespace

// particle_emitter_emit(emitter, free list, view matrix).
GUEST_FN(main, 0x02010E2C, ARM, particle_emitter_emit) {
    PUSH(4-11, LR);
    const u32 em = R(0), source = R(1), view = R(2);
    const u32 resource = mem_read32(em + EM_RESOURCE);
    const u32 header = mem_read32(resource + RES_HEADER);
    const u32 flags = mem_read32(header + HDR_FLAGS);
    const u32 shape = flags & 15;

    // 1. The count, its fraction carried to the next emission.
    i32 acc = (i32)((u32)(i32)(i16)mem_read16(em + EM_REMAINDER) + mem_read32(em + EM_PER_EMISSION));
    const u32 k = mem_read8(header + HDR_COUNT_SPREAD);
    if (k) acc = (i32)asr_reg((255 + k - ((rand8() * k) >> 7)) * (u32)acc, 8);
    mem_write16(em + EM_REMAINDER, (u16)(acc & 0xFFF));
    const i32 n = acc >> 12;

    // 2. The shapes laid out around the axis need its cross axes.
    if ((1u << shape) & 0x3EC) {
        if (mem_read32(header + HDR_FLIP_WORD) & 0x20)
            for (u32 i = 0; i < 3; i++) mem_write16(em + EM_AXIS + 2 * i, (u16)mem_read32(view + 8 + 12 * i));
        R(0) = em;
        CALL(particle_emitter_build_axes);
    }
    if (n <= 0) POP_RETURN();

    const u32 frame = SP_ALLOC(48);
    const u32 local = frame, unit = frame + 12, normal = frame + 24, dir = frame + 36;
    const i32 r1 = rd(em + EM_SIZE1), r2 = rd(em + EM_SIZE2), r3 = rd(em + EM_SIZE3);
    auto to_world = [&](u32 p) {
        R(0) = p + P_POSITION;
        R(1) = local;
        R(2) = em;
        CALL(particle_emitter_to_world);
    };
    auto random_unit = [&](u32 out) {
        R(0) = out;
        CALL(particle_random_unit_vector);
    };
    auto random_circle = [&](u32 out) {
        R(0) = out;
        CALL(particle_random_unit_circle);
    };
    // The hemisphere's normal, U x V widened to words.
    auto hemisphere_side = [&]() -> i32 {
        R(0) = em + EM_CROSS_U;
        R(1) = em + EM_CROSS_V;
        R(2) = normal;
        CALL(vec16_cross);
        const i32 nz = (i16)mem_read16(normal + 4), ny = (i16)mem_read16(normal + 2), nx = (i16)mem_read16(normal);
        wr(normal, nx);
        wr(normal + 4, ny);
        wr(normal + 8, nz);
        R(0) = normal;
        R(1) = unit;
        CALL(vec_dot);
        return (i32)R(0);
    };
    auto set_local = [&](i32 x, i32 y, i32 z) {
        wr(local, x);
        wr(local + 4, y);
        wr(local + 8, z);
    };

    for (i32 i = 0; i < n; i++) {
        // 4-5. A record from the free list, first in the parent list.
        R(0) = source;
        CALL(particle_list_pop_front);
        const u32 p = R(0);
        if (p == 0) break;
        R(0) = em + EM_PARENTS;
        R(1) = p;
        CALL(particle_list_push_front);

        // 6. The start position by shape.
        switch (shape) {
        case 0:
            for (u32 c = 0; c < 12; c += 4) wr(p + P_POSITION + c, 0);
            break;
        case 1:
            random_unit(unit);
            for (u32 c = 0; c < 12; c += 4) wr(p + P_POSITION + c, rmul(rd(unit + c), r1));
            break;
        case 2:
            random_circle(unit);
            set_local(rmul(rd(unit), r1), rmul(rd(unit + 4), r1), 0);
            to_world(p);
            break;
        case 3: {
            // i x 65,536 in the guest's 32-bit arithmetic (it wraps past 32,767).
            const u32 a = (u32)sdiv32_keep((i32)((u32)i << 16), n);
            set_local(rmul(sin_at(asr_reg(a, 4)), r1), rmul(cos_at(asr_reg(a, 4)), r1), 0);
            to_world(p);
            break;
        }
        case 4:
            random_unit(unit);
            for (u32 c = 0; c < 12; c += 4)
                wr(p + P_POSITION + c, rmul(rmul(rd(unit + c), r1), signed_unit()));
            break;
        case 5: {
            random_circle(unit);
            const i32 x = rmul(rmul(rd(unit), r1), signed_unit());
            const i32 y = rmul(rmul(rd(unit + 4), r1), signed_unit());
            set_local(x, y, 0);
            to_world(p);
            break;
        }
        case 6:
            random_circle(p + P_VELOCITY);
            set_local(rmul(rd(p + P_VELOCITY), r1), rmul(rd(p + P_VELOCITY + 4), r1), span(r2));
            to_world(p);
            break;
        case 7: {
            random_circle(p + P_VELOCITY);
            const i32 x = rmul(rmul(rd(p + P_VELOCITY), r1), signed_unit());
            const i32 y = rmul(rmul(rd(p + P_VELOCITY + 4), r1), signed_unit());
            set_local(x, y, span(r2));
            to_world(p);
            break;
        }
        case 8:
        case 9: {
            random_unit(unit);
            const i32 side = hemisphere_side();
            if (shape == 8 ? side <= 0 : side < 0)
                for (u32 c = 0; c < 12; c += 4) wr(unit + c, -rd(unit + c));
            for (u32 c = 0; c < 12; c += 4) {
                const i32 v = rmul(rd(unit + c), r1);
                wr(p + P_POSITION + c, shape == 8 ? v : rmul(v, positive_unit()));
            }
            break;
        }
        case 10: {
            const u32 face = (6 * rand12()) >> 12;
            const i32 fixed[6] = {r1, -r1, r3, -r3, r2, -r2};
            const u32 axis = face < 2 ? 0 : face < 4 ? 2 : 1;
            const i32 sizes[3] = {r1, r2, r3};
            i32 v[3];
            for (u32 c = 0; c < 3; c++) v[c] = c == axis ? fixed[face] : span(sizes[c]);
            set_local(v[0], v[1], v[2]);
            R(0) = mem_read16(em + EM_BOX_YAW);
            R(1) = p + P_POSITION;
            R(2) = local;
            CALL(particle_vec_rotate_y);
            break;
        }
        case 11: {
            const i32 x = span(r1), y = span(r2), z = span(r3);
            set_local(x, y, z);
            R(0) = mem_read16(em + EM_BOX_YAW);
            R(1) = p + P_POSITION;
            R(2) = local;
            CALL(particle_vec_rotate_y);
            break;
        }
        default:
            // Codes 12-15 place nothing: the record keeps its old position.
            break;
        }

        // 7-9. Speeds, the outward direction and the velocity.
        const u32 k2 = mem_read8(header + HDR_SPREADS + 2);
        const i32 s1 = (i32)spread(mem_read32(em + EM_SPEED_OUT), k2);
        const i32 s2 = (i32)spread(mem_read32(em + EM_SPEED_AXIAL), k2);
        if (shape == 6) {
            for (u32 c = 0; c < 3; c++)
                wr(dir + 4 * c, rmul(rd(p + P_VELOCITY), (i16)mem_read16(em + EM_CROSS_U + 2 * c)) +
                                    rmul(rd(p + P_VELOCITY + 4), (i16)mem_read16(em + EM_CROSS_V + 2 * c)));
            R(0) = dir;
            R(1) = dir;
            CALL(vec_normalize);
        } else if (rd(p + P_POSITION) | rd(p + P_POSITION + 4) | rd(p + P_POSITION + 8)) {
            R(0) = p + P_POSITION;
            R(1) = dir;
            CALL(vec_normalize);
        } else {
            random_unit(dir);
        }
        for (u32 c = 0; c < 3; c++) {
            const u32 v = (u32)rmul(rd(dir + 4 * c), s1) +
                          (u32)rmul((i16)mem_read16(em + EM_AXIS + 2 * c), s2) + mem_read32(em + EM_VELOCITY + 4 * c);
            mem_write32(p + P_VELOCITY + 4 * c, v);
        }

        // 10-13. Origin, scale, colour, alpha.
        for (u32 c = 0; c < 12; c += 4) mem_write32(p + P_ORIGIN + c, mem_read32(em + EM_POSITION + c));
        mem_write32(p + P_SCALE, spread(mem_read32(em + EM_SCALE), mem_read8(header + HDR_SPREADS)));
        mem_write16(p + P_SCALE_MUL, 4096);
        const u32 colour_anim = mem_read32(resource + RES_COLOR);
        if ((flags & (1u << 9)) && (mem_read16(colour_anim + 8) & 1)) {
            const u32 pick = umod32_keep(rand12(), 3);
            const u32 from = pick == 0 ? colour_anim + 0 : pick == 1 ? header + HDR_COLOR : colour_anim + 2;
            mem_write16(p + P_COLOR, mem_read16(from));
        } else {
            mem_write16(p + P_COLOR, mem_read16(header + HDR_COLOR));
        }
        const u32 base_alpha = (mem_read32(em + EM_TIMING) >> 8) & 31;
        mem_write16(p + P_ALPHA, (u16)((mem_read16(p + P_ALPHA) & 0xFC00u) | 31u << 5 | base_alpha));

        // 14. Angle and spin.
        mem_write16(p + P_ANGLE, (flags & (1u << 13)) ? (u16)random_draw() : mem_read16(em + EM_ANGLE));
        if (flags & (1u << 12)) {
            const i32 lo = (i16)mem_read16(header + HDR_SPIN_LOW), hi = (i16)mem_read16(header + HDR_SPIN_HIGH);
            const u32 r = rand12();
            mem_write16(p + P_SPIN, (u16)asr_reg(r * (u32)(hi - lo) + ((u32)lo << 12), 12));
        } else {
            mem_write16(p + P_SPIN, 0);
        }

        // 15. Life: at least 1, never above the base life.
        const u32 k1 = mem_read8(header + HDR_SPREADS + 1);
        const u32 life = (((255 - ((rand8() * k1) >> 8)) * mem_read16(em + EM_LIFE)) >> 8) + 1;
        mem_write16(p + P_LIFE, (u16)life);
        mem_write16(p + P_AGE, 0);

        // 16. Texture, rates and loop phase.
        const u32 tex_anim = mem_read32(resource + RES_TEXTURE);
        u8 texture;
        if (flags & (1u << 11)) {
            u32 frame_index = 0;
            if (mem_read32(tex_anim + 8) & 0x10000) frame_index = umod32_keep(rand12(), mem_read8(tex_anim + 8));
            texture = mem_read8(tex_anim + frame_index);
        } else {
            texture = mem_read8(header + HDR_INTERVAL + 3);
        }
        mem_write8(p + P_TEXTURE, texture);
        mem_write16(p + P_LOOP_RATE, (u16)udiv32_keep(0xFFFF, mem_read8(header + HDR_TEX_WORD)));
        mem_write16(p + P_LIFE_RATE, (u16)sdiv32_keep(0xFFFF, (i32)mem_read16(p + P_LIFE)));
        mem_write8(p + P_TEXTURE + 1, (flags & (1u << 20)) ? (u8)rand8() : 0);
        LOOP_BACK();
    }
    SP_FREE(48);
    POP_RETURN();
}
