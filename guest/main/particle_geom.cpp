// The emitter's frame (its emission axis and two cross axes), carrying
// vectors from that frame into world axes, turns about Y, random directions
// from the resident sine table, and the bursts of child particles a parent
// throws off.
#include "guest.h"
#include "particle.h"

using namespace particle;

namespace {

// A reference direction of the program's data: the first cross axis is
// built across it.
constexpr u32 REFERENCE = 0x02055C7C;

i32 rd16s(u32 a) { return (i16)mem_read16(a); }

// a x b of two s16 vectors with rounded products, written as s16.
void cross16(u32 out, u32 a, u32 b) {
    const i32 ax = rd16s(a), ay = rd16s(a + 2), az = rd16s(a + 4);
    const i32 bx = rd16s(b), by = rd16s(b + 2), bz = rd16s(b + 4);
    mem_write16(out + 0, (u16)(rmul(ay, bz) - rmul(az, by)));
    mem_write16(out + 2, (u16)(rmul(az, bx) - rmul(ax, bz)));
    mem_write16(out + 4, (u16)(rmul(ax, by) - rmul(ay, bx)));
}

}  // namespace

// particle_emitter_build_axes(emitter): the cross axes U and V of the
// emission axis the header's axis mode names.
GUEST_FN(main, 0x02010990, ARM, particle_emitter_build_axes) {
    PUSH(4-6, LR);
    const u32 em = R(0);
    const u32 header = mem_read32(mem_read32(em + EM_RESOURCE) + RES_HEADER);
    const u32 mode = (mem_read32(header + HDR_FLAGS) >> 6) & 3;
    const u32 frame = SP_ALLOC(16);
    const u32 r = frame, a = frame + 8;
    for (u32 i = 0; i < 6; i += 2) mem_write16(r + i, mem_read16(REFERENCE + i));
    if (mode == 3) {
        R(0) = em + EM_AXIS;
        R(1) = a;
        CALL(vec16_normalize);
    } else {
        for (u32 i = 0; i < 3; i++) mem_write16(a + 2 * i, (u16)(i == 2 - mode ? 4096 : 0));
    }
    R(0) = r;
    R(1) = a;
    CALL(vec16_dot);
    if (R(0) == 4096 || R(0) == (u32)-4096) {
        mem_write16(r + 0, 4096);
        mem_write16(r + 2, 0);
        mem_write16(r + 4, 0);
    }
    cross16(em + EM_CROSS_U, a, r);
    cross16(em + EM_CROSS_V, a, em + EM_CROSS_U);
    SP_FREE(16);
    R(0) = em + EM_CROSS_U;
    R(1) = em + EM_CROSS_U;
    CALL(vec16_normalize);
    R(0) = em + EM_CROSS_V;
    R(1) = em + EM_CROSS_V;
    CALL(vec16_normalize);
    POP_RETURN();
}

// particle_emitter_to_world(out, in, emitter): x along U, y along V, z
// along their normal (the emission axis).
GUEST_FN(main, 0x02010C0C, ARM, particle_emitter_to_world) {
    PUSH(4-6, LR);
    const u32 out = R(0), in = R(1), em = R(2);
    const u32 n = SP_ALLOC(8);
    R(0) = em + EM_CROSS_U;
    R(1) = em + EM_CROSS_V;
    R(2) = n;
    CALL(vec16_cross);
    R(0) = n;
    R(1) = n;
    CALL(vec16_normalize);
    const i32 x = (i32)mem_read32(in), y = (i32)mem_read32(in + 4), z = (i32)mem_read32(in + 8);
    for (u32 i = 0; i < 3; i++) {
        const u32 v = (u32)rmul(z, rd16s(n + 2 * i)) + (u32)rmul(x, rd16s(em + EM_CROSS_U + 2 * i)) +
                      (u32)rmul(y, rd16s(em + EM_CROSS_V + 2 * i));
        mem_write32(out + 4 * i, v);
    }
    SP_FREE(8);
    POP_RETURN();
}

// particle_vec_rotate_y(angle, out, in).
GUEST_FN(main, 0x02010D64, ARM, particle_vec_rotate_y) {
    const u32 entry = asr_reg(R(0), 4), out = R(1), in = R(2);
    const i32 s = sin_at(entry), c = cos_at(entry);
    const i32 x = (i32)mem_read32(in), y = (i32)mem_read32(in + 4), z = (i32)mem_read32(in + 8);
    mem_write32(out + 0, (u32)rmul(z, -s) + (u32)rmul(x, c));
    mem_write32(out + 4, (u32)y);
    mem_write32(out + 8, (u32)rmul(z, c) + (u32)rmul(x, s));
    RETURN();
}

// particle_random_unit_vector(out): two draws, a latitude and a longitude.
GUEST_FN(main, 0x02015578, ARM, particle_random_unit_vector) {
    const u32 out = R(0);
    const u32 i1 = random_draw() >> 20;
    const u32 i2 = random_draw() >> 20;
    const i32 c1 = cos_at(i1);
    mem_write32(out + 0, asr_reg((u32)(sin_at(i2) * c1) + 0x800, 12));
    mem_write32(out + 4, (u32)sin_at(i1));
    mem_write32(out + 8, asr_reg((u32)(cos_at(i2) * c1) + 0x800, 12));
    RETURN();
}

// particle_random_unit_circle(out): one draw, a direction in the XY plane.
GUEST_FN(main, 0x02015620, ARM, particle_random_unit_circle) {
    const u32 out = R(0);
    const u32 i = random_draw() >> 20;
    mem_write32(out + 0, (u32)cos_at(i));
    mem_write32(out + 4, (u32)sin_at(i));
    mem_write32(out + 8, 0);
    RETURN();
}

// particle_spawn_children(parent, emitter, source list): one burst, as many
// children as the definition asks while free particles last.
GUEST_FN(main, 0x02011F50, ARM, particle_spawn_children) {
    PUSH(4-8, LR);
    const u32 parent = R(0), em = R(1), source = R(2);
    const u32 c = mem_read32(mem_read32(em + EM_RESOURCE) + RES_CHILD);
    const u32 n = mem_read8(c + 12);
    const i32 inherit = (i32)mem_read8(c + 8) * 16;
    const i32 g = mem_read8(c + 9);
    const i32 m = (i16)mem_read16(c + 2);
    const u32 flags = mem_read16(c + 0);
    for (u32 k = 0; k < n; k++) {
        R(0) = source;
        CALL(particle_list_pop_front);
        const u32 child = R(0);
        if (child == 0) break;
        R(0) = em + EM_CHILDREN;
        R(1) = child;
        CALL(particle_list_push_front);
        for (u32 i = 0; i < 12; i += 4) mem_write32(child + P_POSITION + i, mem_read32(parent + P_POSITION + i));
        for (u32 i = 0; i < 12; i += 4) {
            const i32 r = (i32)(random_draw() >> 23);
            const u32 jitter = asr_reg((u32)m * (u32)(r - 256), 8);
            const u32 v = (u32)rmul((i32)mem_read32(parent + P_VELOCITY + i), inherit) + jitter;
            mem_write32(child + P_VELOCITY + i, v);
        }
        for (u32 i = 0; i < 12; i += 4) mem_write32(child + P_ORIGIN + i, mem_read32(parent + P_ORIGIN + i));
        const u32 scaled = asr_reg(mem_read32(parent + P_SCALE) * (u32)(i32)(i16)mem_read16(parent + P_SCALE_MUL), 12);
        mem_write32(child + P_SCALE, asr_reg(scaled * (u32)(g + 1), 6));
        mem_write16(child + P_SCALE_MUL, 4096);
        mem_write16(child + P_COLOR, (flags & 0x40) ? mem_read16(c + 10) : mem_read16(parent + P_COLOR));
        const u32 pa = mem_read16(parent + P_ALPHA);
        const u32 base = (((pa >> 5) & 31) + 1) * (pa & 31) >> 5;
        mem_write16(child + P_ALPHA, (u16)((mem_read16(child + P_ALPHA) & 0xFC00u) | 31u << 5 | (base & 31)));
        switch ((flags >> 3) & 3) {
        case 0:
            mem_write16(child + P_ANGLE, 0);
            mem_write16(child + P_SPIN, 0);
            break;
        case 1:
            mem_write16(child + P_ANGLE, mem_read16(parent + P_ANGLE));
            mem_write16(child + P_SPIN, 0);
            break;
        case 2:
            mem_write16(child + P_ANGLE, mem_read16(parent + P_ANGLE));
            mem_write16(child + P_SPIN, mem_read16(parent + P_SPIN));
            break;
        default:
            break;
        }
        mem_write16(child + P_LIFE, mem_read16(c + 6));
        mem_write16(child + P_AGE, 0);
        mem_write16(child + P_TEXTURE, mem_read8(c + 15));
        const i32 life = mem_read16(parent + P_LIFE);
        mem_write16(child + P_LOOP_RATE, (u16)sdiv32_keep(0xFFFF, life >> 1));
        mem_write16(child + P_LIFE_RATE, (u16)sdiv32_keep(0xFFFF, life));
        LOOP_BACK();
    }
    POP_RETURN();
}
