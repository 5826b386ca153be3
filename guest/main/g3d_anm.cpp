// Animation objects (one animation resource bound to one model, with its
// node or material map) and render objects (a drawable model instance with
// its three priority-ordered animation lists, masks and callbacks).
#include "g3d_lib.h"

using namespace g3d;

namespace {

constexpr u32 CAT_JOINT = 0x4A;
constexpr u32 CAT_MATERIAL = 0x4D;
constexpr u32 CAT_VISIBILITY = 0x56;

// Animation object fields.
enum : u32 {
    AO_FRAME = 0,
    AO_RATIO = 4,
    AO_RES = 8,
    AO_FN = 12,
    AO_NEXT = 16,
    AO_TEX = 20,
    AO_PRIORITY = 24,
    AO_MAP_SIZE = 25,
    AO_MAP = 26,
};

u32 chain_last(CpuContext *ctx, u32 o) {
    while (mem_read32(o + AO_NEXT) != 0) {
        LOOP_BACK();
        o = mem_read32(o + AO_NEXT);
    }
    return o;
}

}  // namespace

GUEST_FN(main, 0x02018884, ARM, g3d_anmobj_calc_size) {
    const u32 c = mem_read8(R(0));
    u32 n;
    if (c == CAT_JOINT || c == CAT_VISIBILITY) n = mem_read8(R(1) + 23);
    else if (c == CAT_MATERIAL) n = mem_read8(R(1) + 24);
    else {
        R(0) = 0;
        RETURN();
    }
    R(0) = (2 * n + 28) & ~3u;
    RETURN();
}

// Generic set-up, then the set-up of the first kind-table entry whose
// category and kind code match the resource.
GUEST_FN(main, 0x020188D4, ARM, g3d_anmobj_init) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    mem_write32(R(4) + AO_FRAME, 0);
    mem_write32(R(4) + AO_RES, R(5));
    mem_write32(R(4) + AO_NEXT, 0);
    mem_write8(R(4) + AO_PRIORITY, 127);
    mem_write32(R(4) + AO_RATIO, 4096);
    mem_write32(R(4) + AO_TEX, R(3));
    const u32 count = mem_read32(ANM_KIND_TABLE);
    const u32 cat = mem_read8(R(5));
    for (R(7) = 0; R(7) < count; R(7)++) {
        LOOP_BACK();
        R(8) = ANM_KIND_TABLE + 4 + 8 * R(7);
        if (mem_read8(R(8)) == cat && mem_read16(R(8) + 2) == mem_read16(R(5) + 2)) {
            R(0) = R(4);
            R(1) = R(5);
            R(2) = R(6);
            CALL_REG(mem_read32(R(8) + 4));
            break;
        }
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02018964, ARM, g3d_anmobj_enable_entry) {
    const i32 id = (i32)R(1);
    if (id >= 0 && id < (i32)mem_read8(R(0) + AO_MAP_SIZE)) {
        const u32 e = R(0) + AO_MAP + 2 * (u32)id;
        const u32 v = mem_read16(e);
        if (v & 0x100) mem_write16(e, v & ~0x200u);
    }
    RETURN();
}

GUEST_FN(main, 0x020189A0, ARM, g3d_anmobj_disable_entry) {
    const i32 id = (i32)R(1);
    if (id >= 0 && id < (i32)mem_read8(R(0) + AO_MAP_SIZE)) {
        const u32 e = R(0) + AO_MAP + 2 * (u32)id;
        const u32 v = mem_read16(e);
        if (v & 0x100) mem_write16(e, v | 0x200);
    }
    RETURN();
}

// Joint kind: map entry i is bound to track i's data index. A resource
// with more tracks than the model has nodes fills only the model's
// entries, so the map never runs past the object.
GUEST_FN(main, 0x0201B9F0, ARM, g3d_joint_anm_init) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mem_read8(R(2) + 23);
    mem_write32(R(4) + AO_RES, R(5));
    mem_write32(R(4) + AO_FN, mem_read32(KIND_FN_JOINT));
    mem_write8(R(4) + AO_MAP_SIZE, R(6));
    R(0) = 0;
    R(1) = R(4) + AO_MAP;
    R(2) = 2 * R(6);
    CALL(cpu_fill16);
    const u32 tracks = mem_read16(R(5) + 6);
    for (u32 i = 0; i < tracks && i < R(6); i++) {
        LOOP_BACK();
        const u32 t = R(5) + mem_read16(R(5) + 20 + 2 * i);
        mem_write16(R(4) + AO_MAP + 2 * i, 0x100 | (mem_read32(t) >> 24));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0201D914, ARM, g3d_vis_anm_init) {
    const u32 n = mem_read8(R(2) + 23);
    mem_write32(R(0) + AO_FN, mem_read32(KIND_FN_VIS));
    mem_write8(R(0) + AO_MAP_SIZE, n);
    mem_write32(R(0) + AO_RES, R(1));
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        mem_write16(R(0) + AO_MAP + 2 * i, 0x100 | i);
    }
    RETURN();
}

// ---- Render objects ----------------------------------------------------------

GUEST_FN(main, 0x020189DC, ARM, g3d_renderobj_init) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = 0;
    R(1) = R(4);
    R(2) = RO_SIZE;
    CALL(cpu_fill32);
    mem_write32(R(4) + RO_MAT_BLEND, mem_read32(BLEND_FN_MAT));
    mem_write32(R(4) + RO_JNT_BLEND, mem_read32(BLEND_FN_JOINT));
    mem_write32(R(4) + RO_VIS_BLEND, mem_read32(BLEND_FN_VIS));
    mem_write32(R(4) + RO_MODEL, R(5));
    POP_RETURN();
}

// Inserts a chain by priority. Once the list holds two objects its first
// one is never displaced.
GUEST_FN(main, 0x02018A30, ARM, g3d_anm_list_insert) {
    const u32 head_word = R(0);
    const u32 c = R(1);
    const u32 h = mem_read32(head_word);
    if (h == 0) {
        mem_write32(head_word, c);
        RETURN();
    }
    const u32 pc = mem_read8(c + AO_PRIORITY);
    if (mem_read32(h + AO_NEXT) == 0) {
        if (mem_read8(h + AO_PRIORITY) <= pc) {
            mem_write32(h + AO_NEXT, c);
        } else {
            mem_write32(chain_last(ctx, c) + AO_NEXT, h);
            mem_write32(head_word, c);
        }
        RETURN();
    }
    u32 p = h;
    u32 e = mem_read32(h + AO_NEXT);
    while (e != 0) {
        LOOP_BACK();
        if (mem_read8(e + AO_PRIORITY) >= pc) {
            mem_write32(p + AO_NEXT, c);
            mem_write32(chain_last(ctx, c) + AO_NEXT, e);
            RETURN();
        }
        p = e;
        e = mem_read32(e + AO_NEXT);
    }
    mem_write32(p + AO_NEXT, c);
    RETURN();
}

// Sets mask bit i for every bound map entry i of every object of the chain.
GUEST_FN(main, 0x02018AE8, ARM, g3d_anm_mask_add) {
    for (u32 o = R(1); o != 0; o = mem_read32(o + AO_NEXT)) {
        LOOP_BACK();
        const u32 n = mem_read8(o + AO_MAP_SIZE);
        for (u32 i = 0; i < n; i++) {
            LOOP_BACK();
            if (mem_read16(o + AO_MAP + 2 * i) & 0x100) set_bit(R(0), i);
        }
    }
    RETURN();
}

GUEST_FN(main, 0x02018B50, ARM, g3d_renderobj_add_anim) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 c = mem_read8(mem_read32(R(5) + AO_RES));
    u32 mask, list;
    if (c == CAT_JOINT) { mask = RO_JNT_MASK; list = RO_JNT_LIST; }
    else if (c == CAT_MATERIAL) { mask = RO_MAT_MASK; list = RO_MAT_LIST; }
    else if (c == CAT_VISIBILITY) { mask = RO_VIS_MASK; list = RO_VIS_LIST; }
    else POP_RETURN();
    R(0) = R(4) + mask;
    R(1) = R(5);
    CALL(g3d_anm_mask_add);
    R(0) = R(4) + list;
    R(1) = R(5);
    CALL(g3d_anm_list_insert);
    POP_RETURN();
}

GUEST_FN(main, 0x02018BC8, ARM, g3d_anm_list_remove) {
    const u32 head_word = R(0);
    const u32 o = R(1);
    const u32 h = mem_read32(head_word);
    if (h == 0) {
        R(0) = 0;
        RETURN();
    }
    if (h == o) {
        mem_write32(head_word, mem_read32(o + AO_NEXT));
        mem_write32(o + AO_NEXT, 0);
        R(0) = 1;
        RETURN();
    }
    for (u32 p = h, e = mem_read32(h + AO_NEXT); e != 0; p = e, e = mem_read32(e + AO_NEXT)) {
        LOOP_BACK();
        if (e == o) {
            mem_write32(p + AO_NEXT, mem_read32(o + AO_NEXT));
            mem_write32(o + AO_NEXT, 0);
            R(0) = 1;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

GUEST_FN(main, 0x02018C3C, ARM, g3d_renderobj_remove_anim) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(4) + RO_MAT_LIST;
    CALL(g3d_anm_list_remove);
    if (R(0) == 0) {
        R(0) = R(4) + RO_JNT_LIST;
        R(1) = R(5);
        CALL(g3d_anm_list_remove);
        if (R(0) == 0) {
            R(0) = R(4) + RO_VIS_LIST;
            R(1) = R(5);
            CALL(g3d_anm_list_remove);
        }
    }
    if (R(0) != 0) {
        R(0) = mem_read32(R(4) + RO_FLAGS) | 0x10;
        mem_write32(R(4) + RO_FLAGS, R(0));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02018C90, ARM, g3d_renderobj_set_callback) {
    mem_write32(R(0) + RO_CALLBACK, R(1));
    mem_write8(R(0) + RO_CB_OPCODE, R(3));
    mem_write8(R(0) + RO_CB_TIMING, STACK_ARG(4));
    RETURN();
}

GUEST_FN(main, 0x02018CA4, ARM, g3d_renderobj_reset_callback) {
    mem_write32(R(0) + RO_CALLBACK, 0);
    mem_write8(R(0) + RO_CB_OPCODE, 0);
    mem_write8(R(0) + RO_CB_TIMING, 0);
    RETURN();
}

GUEST_FN(main, 0x02018CB8, ARM, g3d_renderobj_set_init_callback) {
    mem_write32(R(0) + RO_INIT_CB, R(1));
    RETURN();
}
