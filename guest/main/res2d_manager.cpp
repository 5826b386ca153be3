// The 2D resource manager: owns the 2D resource groups of the running game
// mode, loads the groups a mode lists, resolves 16-bit ids to layout entries
// and sends groups' characters and palettes to VRAM at once or queued for the
// next frame that is not held, remembering which groups were sent.
#include "guest.h"

namespace {

enum : u32 {
    HEAP_WORD = 0x027E0CE4,
    GAME_MODE = 0x027E0618,
    ANIM_POOL_WORD = 0x027E0C50,
    AREAS = 0x02075D4C,
    ACTIVE_DESCS = 0x02068C5C,
    GROUP_DESCS = 0x020564AC,
    ADVENTURE_LIST = 0x0211E040,
    MODE_RECORDS = 0x020561B0,
    MODE_RECORD_BYTES = 28,
    MODE_LIST_FIELD = 24,
    GROUPS = 106,
    LIST_END = 106,
    // Res2dManager
    M_LIST = 0,
    M_TABLE = 4,
    M_BITS = 8,
    M_QUEUE = 12,
    QUEUE_SLOTS = 12,
    Q_COUNT = 12,  // from the queue's start
    // Res2dGroup
    G_TAG = 24,
    GROUP_BYTES = 28,
};

u32 group_at(u32 mgr, u32 n) { return mem_read32(mem_read32(mgr + M_TABLE) + 4 * n); }

}  // namespace

GUEST_FN(main, 0x0203D404, ARM, res2d_pending_clear) {
    const u32 q = R(0);
    mem_write8(q + Q_COUNT, 0);
    for (u32 i = 0; i < QUEUE_SLOTS; i++) mem_write8(q + i, 0xFF);
    RETURN();
}

// The game appends without checking the 12 slots; a 13th group is refused
// rather than written over the count.
GUEST_FN(main, 0x0203D420, ARM, res2d_queue_graphics) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1) & 0xFF;
    R(0) = R(4);
    R(1) = R(5);
    CALL(res2d_pending_contains);
    const i32 count = (i8)mem_read8(R(4) + Q_COUNT);
    if (R(0) == 0 && count < (i32)QUEUE_SLOTS) {
        mem_write8(R(4) + (u32)count, R(5));
        // The queue sits at +12 of the manager.
        R(0) = AREAS;
        R(1) = group_at(R(4) - M_QUEUE, R(5));
        CALL(obj_char_area_reserve);
        mem_write8(R(4) + Q_COUNT, (u32)(count + 1));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D46C, ARM, res2d_apply_pending) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 mgr = R(4) - M_QUEUE;
    if ((i8)mem_read8(R(4) + Q_COUNT) > 0) {
        for (i32 i = 0; i < (i8)mem_read8(R(4) + Q_COUNT); i++) {
            LOOP_BACK();
            R(5) = mem_read8(R(4) + (u32)i);
            SP_ALLOC(8);
            mem_write32(SP, 0xFFFFFFFF);
            R(0) = group_at(mgr, R(5));
            R(1) = 1;
            R(2) = 1;
            R(3) = 0;
            CALL(res2d_group_load_graphics);
            SP_FREE(8);
            R(0) = mgr;
            R(1) = R(5);
            R(2) = 1;
            CALL(bitset_set);
        }
        R(0) = R(4);
        CALL(res2d_pending_clear);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D4F4, ARM, res2d_pending_contains) {
    const u32 q = R(0), n = R(1) & 0xFF;
    u32 found = 0;
    for (i32 i = 0; i < (i8)mem_read8(q + Q_COUNT); i++) {
        LOOP_BACK();
        if (mem_read8(q + (u32)i) == n) {
            found = 1;
            break;
        }
    }
    R(0) = found;
    RETURN();
}

GUEST_FN(main, 0x0203D538, THUMB, res2d_mode_start) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(res2d_manager_clear);
    for (u32 i = 0; i < GROUPS; i++) mem_write32(ACTIVE_DESCS + 4 * i, 0);
    CALL(widget_pool_create);
    R(0) = R(4);
    CALL(res2d_load_mode_list);
    CALL(anim_pool_create);
    const u32 mode = mem_read32(GAME_MODE);
    if (mode == 2 || mode == 6) {
        R(0) = mem_read32(ANIM_POOL_WORD);
        CALL(anim_slots_bind_mode);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D57C, THUMB, res2d_mode_end) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(anim_pool_destroy);
    R(0) = R(4);
    R(1) = 0;
    CALL(res2d_unload_tag);
    mem_write32(R(4) + M_LIST, 0);
    CALL(widget_pool_destroy);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D598, THUMB, res2d_manager_clear) {
    PUSH(LR);
    const u32 mgr = R(0);
    const u32 table = mem_read32(mgr + M_TABLE), bits = mem_read32(mgr + M_BITS);
    for (u32 i = 0; i < GROUPS; i++) mem_write32(table + 4 * i, 0);
    for (u32 i = 0; i < 4; i++) mem_write32(bits + 4 * i, 0);
    R(0) = mgr + M_QUEUE;
    CALL(res2d_pending_clear);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D5BC, ARM, res2d_get) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = (u32)(i32)(i16)R(1);
    for (R(6) = 0; R(6) < GROUPS; R(6)++) {
        LOOP_BACK();
        R(0) = R(6);
        R(1) = R(5);
        CALL(res2d_group_has_id);
        if (R(0) != 0) {
            R(0) = group_at(R(4), R(6));
            R(1) = R(5);
            CALL(res2d_group_entry);
            POP_RETURN();
        }
    }
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0203D608, ARM, res2d_frame_step) {
    if (R(1) != 0) RETURN();
    R(0) = R(0) + M_QUEUE;
    TAIL(res2d_apply_pending);
}

GUEST_FN(main, 0x0203D620, ARM, widget_pool_frame_step) {
    PUSH(LR);
    if (R(1) == 0) {
        CALL(widget_pool_get);
        CALL(widget_pool_frame_update);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D654, THUMB, res2d_load_mode_list) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 mode = mem_read32(GAME_MODE);
    const u32 list = mode == 2 ? ADVENTURE_LIST
                               : mem_read32(MODE_RECORDS + MODE_RECORD_BYTES * mode + MODE_LIST_FIELD);
    mem_write32(R(4) + M_LIST, list);
    if (list != 0) {
        R(0) = R(4);
        R(1) = list;
        R(2) = 0;
        CALL(res2d_load_list);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D68C, THUMB, res2d_mode_list) {
    R(0) = mem_read32(R(0) + M_LIST);
    RETURN();
}

GUEST_FN(main, 0x0203D694, THUMB, res2d_load_list) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    for (;; R(5) += 2) {
        LOOP_BACK();
        const u32 n = mem_read8(R(5));
        if (n == LIST_END) break;
        mem_write32(ACTIVE_DESCS + 4 * n, mem_read32(GROUP_DESCS + 4 * n));
        R(0) = GROUP_BYTES;
        R(1) = mem_read32(HEAP_WORD);
        R(2) = 4;
        CALL(mem_alloc);
        R(7) = R(0);
        R(1) = n;
        R(2) = mem_read8(R(5) + 1);
        R(3) = R(6);
        CALL(res2d_group_init);
        mem_write32(mem_read32(R(4) + M_TABLE) + 4 * n, R(7));
        R(0) = R(7);
        CALL(res2d_group_load);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D6EC, THUMB, res2d_unload_tag) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1) & 0xFF;
    for (R(6) = 0; R(6) < GROUPS; R(6)++) {
        LOOP_BACK();
        R(7) = group_at(R(4), R(6));
        if (R(7) == 0 || mem_read8(R(7) + G_TAG) != R(5)) continue;
        R(0) = R(7);
        CALL(res2d_group_destroy);
        R(0) = R(7);
        CALL(mem_free);
        mem_write32(mem_read32(R(4) + M_TABLE) + 4 * R(6), 0);
        mem_write32(ACTIVE_DESCS + 4 * R(6), 0);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D738, ARM, res2d_send_graphics) {
    PUSH(LR);
    const u32 mgr = R(0), n = R(1);
    if (R(2) != 0) {
        R(0) = mgr + M_QUEUE;
        R(1) = n & 0xFF;
        CALL(res2d_queue_graphics);
    } else {
        SP_ALLOC(8);
        mem_write32(SP, R(3));
        R(0) = group_at(mgr, n);
        R(1) = 1;
        R(2) = 1;
        R(3) = 0;
        CALL(res2d_group_load_graphics);
        SP_FREE(8);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203D774, ARM, res2d_reload_palette) {
    PUSH(LR);
    SP_ALLOC(8);
    mem_write32(SP, 0xFFFFFFFF);
    R(0) = group_at(R(0), R(1));
    R(1) = 0;
    R(2) = 1;
    R(3) = 0;
    CALL(res2d_group_load_graphics);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x0203D79C, ARM, bitset_test) {
    const u32 n = R(1);
    R(0) = (mem_read32(mem_read32(R(0) + M_BITS) + 4 * (n >> 5)) >> (n & 31)) & 1;
    RETURN();
}

GUEST_FN(main, 0x0203D7BC, ARM, bitset_set) {
    const u32 n = R(1);
    const u32 w = mem_read32(R(0) + M_BITS) + 4 * (n >> 5);
    const u32 bit = 1u << (n & 31);
    mem_write32(w, R(2) != 0 ? mem_read32(w) | bit : mem_read32(w) & ~bit);
    RETURN();
}
