// One frame of one emitter: maybe an emission, then every parent and child
// particle animated, pushed by its behaviours, damped, moved, given a
// polygon id, aged and retired.
#include "guest.h"
#include "particle.h"

using namespace particle;

namespace {

struct Routine {
    u32 address;
    bool looped;
};

// The next polygon id of the manager's cycling range.
u32 next_polygon_id(u32 mgr) {
    u32 ids = mem_read32(mgr + MGR_POLY_IDS);
    const u32 current = (ids >> 12) & 63;
    u32 next = (current + 1) & 63;
    if (next > ((ids >> 6) & 63)) next = ids & 63;
    ids = (ids & ~(63u << 12)) | next << 12;
    mem_write32(mgr + MGR_POLY_IDS, ids);
    return current;
}

}  // namespace

// particle_emitter_update(manager, emitter).
GUEST_FN(main, 0x0200FA3C, ARM, particle_emitter_update) {
    PUSH(4-11, LR);
    const u32 mgr = R(0), em = R(1);
    const u32 resource = mem_read32(em + EM_RESOURCE);
    const u32 header = mem_read32(resource + RES_HEADER);
    const u32 flags = mem_read32(header + HDR_FLAGS);
    const u32 damping = 384 + mem_read8(header + HDR_INTERVAL + 2);
    const u32 child_def = mem_read32(resource + RES_CHILD);
    const u32 behaviours = mem_read32(resource + RES_BEHAVIOURS);
    const u32 behaviour_count = mem_read16(resource + RES_BEHAVIOUR_COUNT);
    if (const u32 callback = mem_read32(em + EM_CALLBACK)) {
        R(0) = em;
        R(1) = 0;
        CALL_REG(callback);
    }

    // Emission on every interval-th frame of the emission duration.
    const u32 age = mem_read16(em + EM_AGE);
    const u32 duration = mem_read16(header + HDR_DURATION);
    if (duration == 0 || age < duration) {
        const u32 state = mem_read32(em + EM_STATE);
        if (umod32_keep(age, mem_read8(em + EM_TIMING)) == 0 && !(state & 3) && (state & 0x10)) {
            R(0) = em;
            R(1) = mgr + MGR_FREE_PARTICLES;
            R(2) = mem_read32(mgr + MGR_VIEW);
            CALL(particle_emitter_emit);
        }
    }

    // The animations the resource asks for, chosen once for all particles.
    Routine parent_routines[4];
    u32 parent_count = 0;
    if (flags & (1u << 8))
        parent_routines[parent_count++] = {FN_PTR(particle_anim_scale),
                                           (mem_read16(mem_read32(resource + RES_SCALE) + 8) & 1) != 0};
    if (flags & (1u << 9)) {
        const u32 bits = mem_read16(mem_read32(resource + RES_COLOR) + 8);
        if (!(bits & 1)) parent_routines[parent_count++] = {FN_PTR(particle_anim_color), (bits & 2) != 0};
    }
    if (flags & (1u << 10))
        parent_routines[parent_count++] = {FN_PTR(particle_anim_alpha),
                                           (mem_read8(mem_read32(resource + RES_ALPHA) + 3) & 1) != 0};
    if (flags & (1u << 11)) {
        const u32 bits = mem_read8(mem_read32(resource + RES_TEXTURE) + 10);
        if (!(bits & 1)) parent_routines[parent_count++] = {FN_PTR(particle_anim_texture), (bits & 2) != 0};
    }

    const u32 acc = SP_ALLOC(16);
    // The work every particle gets; `child` selects the children's rules.
    auto move = [&](u32 p, bool child, u32 count) {
        for (u32 c = 0; c < 12; c += 4) mem_write32(acc + c, 0);
        const bool follow = child ? (mem_read16(child_def) & 0x20) : (flags & FLAG_FOLLOW);
        if (follow)
            for (u32 c = 0; c < 12; c += 4) mem_write32(p + P_ORIGIN + c, mem_read32(em + EM_POSITION + c));
        for (u32 i = 0; i < count; i++) {
            R(0) = mem_read32(behaviours + 8 * i + 4);
            R(1) = p;
            R(2) = acc;
            R(3) = em;
            CALL_REG(mem_read32(behaviours + 8 * i));
            LOOP_BACK();
        }
        mem_write16(p + P_ANGLE, (u16)(mem_read16(p + P_ANGLE) + mem_read16(p + P_SPIN)));
        for (u32 c = 0; c < 12; c += 4) {
            u32 v = asr_reg(mem_read32(p + P_VELOCITY + c) * damping, 9) + mem_read32(acc + c);
            if (child && c == 4) v += (u32)(i32)(i16)mem_read16(child_def + 20);
            mem_write32(p + P_VELOCITY + c, v);
            mem_write32(p + P_POSITION + c,
                        mem_read32(p + P_POSITION + c) + mem_read32(em + EM_TRANSLATION + c) + v);
        }
    };
    auto set_polygon_id = [&](u32 p, bool fixed) {
        const u32 id = fixed ? (mem_read32(mgr + MGR_POLY_IDS) >> 18) & 63 : next_polygon_id(mgr);
        mem_write16(p + P_ALPHA, (u16)((mem_read16(p + P_ALPHA) & 0x3FF) | id << 10));
    };
    auto age_and_retire = [&](u32 p, u32 list) {
        const u32 a = (u32)(u16)(mem_read16(p + P_AGE) + 1);
        mem_write16(p + P_AGE, (u16)a);
        if (a > mem_read16(p + P_LIFE)) {
            R(0) = em + list;
            R(1) = p;
            CALL(particle_list_remove);
            R(0) = mgr + MGR_FREE_PARTICLES;
            R(1) = p;
            CALL(particle_list_push_front);
        }
    };

    // Parents.
    for (u32 p = mem_read32(em + EM_PARENTS + LIST_FIRST); p != 0;) {
        const u32 next = mem_read32(p + NODE_NEXT);
        const u32 page = mem_read16(p + P_AGE);
        const u32 plain = ((page * mem_read16(p + P_LIFE_RATE)) >> 8) & 0xFF;
        const u32 looped = ((((page * mem_read16(p + P_LOOP_RATE)) >> 8) & 0xFF) + mem_read8(p + P_TEXTURE + 1)) & 0xFF;
        for (u32 i = 0; i < parent_count; i++) {
            R(0) = p;
            R(1) = resource;
            R(2) = parent_routines[i].looped ? looped : plain;
            CALL_REG(parent_routines[i].address);
        }
        move(p, false, behaviour_count);
        if (flags & FLAG_CHILDREN) {
            // b1 x life x 4,096 overflows for long lives; the guest's
            // products wrap at 32 bits, and so do these.
            const u32 life = mem_read16(p + P_LIFE);
            const u32 start = asr_reg((u32)mem_read8(child_def + 13) * life * 4096u, 8);
            const i32 since = (i32)(page * 4096u - start);
            if (since >= 0 && umod32_keep((u32)(since >> 12), mem_read8(child_def + 14)) == 0) {
                R(0) = p;
                R(1) = em;
                R(2) = mgr + MGR_FREE_PARTICLES;
                CALL(particle_spawn_children);
            }
        }
        set_polygon_id(p, flags & (1u << 30));
        age_and_retire(p, EM_PARENTS);
        p = next;
        LOOP_BACK();
    }

    // Children.
    if (flags & FLAG_CHILDREN) {
        const u32 cflags = mem_read16(child_def);
        Routine child_routines[2];
        u32 child_count = 0;
        if (cflags & 2) child_routines[child_count++] = {FN_PTR(particle_child_anim_scale), false};
        if (cflags & 4) child_routines[child_count++] = {FN_PTR(particle_child_anim_fade), false};
        const u32 child_behaviours = (cflags & 1) ? behaviour_count : 0;
        for (u32 p = mem_read32(em + EM_CHILDREN + LIST_FIRST); p != 0;) {
            const u32 next = mem_read32(p + NODE_NEXT);
            const u32 t = (u32)sdiv32_keep((i32)mem_read16(p + P_AGE) * 256, (i32)mem_read16(p + P_LIFE)) & 0xFF;
            for (u32 i = 0; i < child_count; i++) {
                R(0) = p;
                R(1) = resource;
                R(2) = t;
                CALL_REG(child_routines[i].address);
            }
            move(p, true, child_behaviours);
            set_polygon_id(p, flags & (1u << 31));
            age_and_retire(p, EM_CHILDREN);
            p = next;
            LOOP_BACK();
        }
    }
    SP_FREE(16);

    mem_write16(em + EM_AGE, (u16)(mem_read16(em + EM_AGE) + 1));
    // The word is read again: the first call may have changed it.
    const u32 after = mem_read32(em + EM_CALLBACK);
    if (after) {
        R(0) = em;
        R(1) = 1;
        CALL_REG(after);
    }
    POP_RETURN();
}
