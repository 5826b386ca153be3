// The video-memory transfer queue: transfers requested during a frame
// wait in a ring of fixed-size tasks until the game drains the queue; each
// task's kind picks its loader from the program's loader table.
#include "g3d_lib.h"

namespace {

constexpr u32 QUEUE = 0x0205AD94;
constexpr u32 LOADERS = 0x02055C88;

enum : u32 { Q_ARRAY = 0, Q_CAPACITY = 4, Q_HEAD = 8, Q_TAIL = 10, Q_COUNT = 12, Q_TOTAL = 16 };

}  // namespace

// (index + 1) mod capacity, through the divider.
GUEST_FN(main, 0x020179AC, ARM, vram_xfer_next_index) {
    PUSH(LR);
    const u32 capacity = mem_read32(R(0) + Q_CAPACITY);
    R(0) = R(1) + 1;
    R(1) = capacity;
    CALL(int_mod);
    R(0) &= 0xFFFF;
    POP_RETURN();
}

GUEST_FN(main, 0x020179CC, ARM, vram_xfer_is_full) {
    R(0) = mem_read16(R(0) + Q_COUNT) == mem_read32(R(0) + Q_CAPACITY) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x020179E4, ARM, vram_xfer_is_empty) {
    R(0) = mem_read16(R(0) + Q_COUNT) == 0 ? 1 : 0;
    RETURN();
}

// ---- Loaders that move banks around their copy ---------------------------------

// begin, copy (source, destination, size), end
#define XFER_BRACKET(begin_, load_, end_)      \
    PUSH(4-6, LR);                             \
    R(4) = R(0);                               \
    R(5) = R(1);                               \
    R(6) = R(2);                               \
    CALL(begin_);                              \
    R(0) = R(4);                               \
    R(1) = R(5);                               \
    R(2) = R(6);                               \
    CALL(load_);                               \
    CALL(end_);                                \
    POP_RETURN()

// The rear-plane loaders take (source, size): the destination is ignored.
#define XFER_CLEAR(load_)                      \
    PUSH(4, 5, LR);                            \
    R(4) = R(0);                               \
    R(5) = R(2);                               \
    CALL(gx_begin_load_clear_image);           \
    R(0) = R(4);                               \
    R(1) = R(5);                               \
    CALL(load_);                               \
    CALL(gx_end_load_clear_image);             \
    POP_RETURN()

GUEST_FN(main, 0x020179F8, ARM, vram_xfer_load_tex) { XFER_BRACKET(gx_begin_load_tex, gx_load_tex, gx_end_load_tex); }
GUEST_FN(main, 0x02017A24, ARM, vram_xfer_load_tex_pltt) {
    XFER_BRACKET(gx_begin_load_tex_pltt, gx_load_tex_pltt, gx_end_load_tex_pltt);
}
GUEST_FN(main, 0x02017A50, THUMB, vram_xfer_load_clear_color) { XFER_CLEAR(gx_load_clear_color); }
GUEST_FN(main, 0x02017A68, THUMB, vram_xfer_load_clear_depth) { XFER_CLEAR(gx_load_clear_depth); }
GUEST_FN(main, 0x02017AE0, THUMB, vram_xfer_load_obj_ext_pltt) {
    XFER_BRACKET(gx_begin_load_obj_ext_pltt, gx_load_obj_ext_pltt, gx_end_load_obj_ext_pltt);
}
GUEST_FN(main, 0x02017AFC, THUMB, vram_xfer_load_bg_ext_pltt) {
    XFER_BRACKET(gx_begin_load_bg_ext_pltt, gx_load_bg_ext_pltt, gx_end_load_bg_ext_pltt);
}
GUEST_FN(main, 0x02017B88, THUMB, vram_xfer_load_sub_obj_ext_pltt) {
    XFER_BRACKET(gx_begin_load_sub_obj_ext_pltt, gx_load_sub_obj_ext_pltt, gx_end_load_sub_obj_ext_pltt);
}
GUEST_FN(main, 0x02017BA4, THUMB, vram_xfer_load_sub_bg_ext_pltt) {
    XFER_BRACKET(gx_begin_load_sub_bg_ext_pltt, gx_load_sub_bg_ext_pltt, gx_end_load_sub_bg_ext_pltt);
}

// ---- Loaders that need no bank moves: straight on to the copy ------------------

GUEST_FN(main, 0x02017A80, THUMB, vram_xfer_veneer_02017A80) { VENEER(ADDR(gx_load_bg0_char)); }
GUEST_FN(main, 0x02017A88, THUMB, vram_xfer_veneer_02017A88) { VENEER(ADDR(gx_load_bg1_char)); }
GUEST_FN(main, 0x02017A90, THUMB, vram_xfer_veneer_02017A90) { VENEER(ADDR(gx_load_bg2_char)); }
GUEST_FN(main, 0x02017A98, THUMB, vram_xfer_veneer_02017A98) { VENEER(ADDR(gx_load_bg3_char)); }
GUEST_FN(main, 0x02017AA0, THUMB, vram_xfer_veneer_02017AA0) { VENEER(ADDR(gx_load_bg0_scr)); }
GUEST_FN(main, 0x02017AA8, THUMB, vram_xfer_veneer_02017AA8) { VENEER(ADDR(gx_load_bg1_scr)); }
GUEST_FN(main, 0x02017AB0, THUMB, vram_xfer_veneer_02017AB0) { VENEER(ADDR(gx_load_bg2_scr)); }
GUEST_FN(main, 0x02017AB8, THUMB, vram_xfer_veneer_02017AB8) { VENEER(ADDR(gx_load_bg3_scr)); }
GUEST_FN(main, 0x02017AC0, THUMB, vram_xfer_veneer_02017AC0) { VENEER(ADDR(gx_load_bg2_scr)); }
GUEST_FN(main, 0x02017AC8, THUMB, vram_xfer_veneer_02017AC8) { VENEER(ADDR(gx_load_bg3_scr)); }
GUEST_FN(main, 0x02017AD0, THUMB, vram_xfer_veneer_02017AD0) { VENEER(ADDR(gx_load_obj_pltt)); }
GUEST_FN(main, 0x02017AD8, THUMB, vram_xfer_veneer_02017AD8) { VENEER(ADDR(gx_load_bg_pltt)); }
GUEST_FN(main, 0x02017B18, THUMB, vram_xfer_veneer_02017B18) { VENEER(ADDR(gx_load_oam)); }
GUEST_FN(main, 0x02017B20, THUMB, vram_xfer_veneer_02017B20) { VENEER(ADDR(gx_load_obj_char)); }
GUEST_FN(main, 0x02017B28, THUMB, vram_xfer_veneer_02017B28) { VENEER(ADDR(gx_load_sub_bg0_char)); }
GUEST_FN(main, 0x02017B30, THUMB, vram_xfer_veneer_02017B30) { VENEER(ADDR(gx_load_sub_bg1_char)); }
GUEST_FN(main, 0x02017B38, THUMB, vram_xfer_veneer_02017B38) { VENEER(ADDR(gx_load_sub_bg2_char)); }
GUEST_FN(main, 0x02017B40, THUMB, vram_xfer_veneer_02017B40) { VENEER(ADDR(gx_load_sub_bg3_char)); }
GUEST_FN(main, 0x02017B48, THUMB, vram_xfer_veneer_02017B48) { VENEER(ADDR(gx_load_sub_bg0_scr)); }
GUEST_FN(main, 0x02017B50, THUMB, vram_xfer_veneer_02017B50) { VENEER(ADDR(gx_load_sub_bg1_scr)); }
GUEST_FN(main, 0x02017B58, THUMB, vram_xfer_veneer_02017B58) { VENEER(ADDR(gx_load_sub_bg2_scr)); }
GUEST_FN(main, 0x02017B60, THUMB, vram_xfer_veneer_02017B60) { VENEER(ADDR(gx_load_sub_bg3_scr)); }
GUEST_FN(main, 0x02017B68, THUMB, vram_xfer_veneer_02017B68) { VENEER(ADDR(gx_load_sub_bg2_scr)); }
GUEST_FN(main, 0x02017B70, THUMB, vram_xfer_veneer_02017B70) { VENEER(ADDR(gx_load_sub_bg3_scr)); }
GUEST_FN(main, 0x02017B78, THUMB, vram_xfer_veneer_02017B78) { VENEER(ADDR(gx_load_sub_obj_pltt)); }
GUEST_FN(main, 0x02017B80, THUMB, vram_xfer_veneer_02017B80) { VENEER(ADDR(gx_load_sub_bg_pltt)); }
GUEST_FN(main, 0x02017BC0, THUMB, vram_xfer_veneer_02017BC0) { VENEER(ADDR(gx_load_sub_oam)); }
GUEST_FN(main, 0x02017BC8, THUMB, vram_xfer_veneer_02017BC8) { VENEER(ADDR(gx_load_sub_obj_char)); }

// ---- The queue ------------------------------------------------------------------

GUEST_FN(main, 0x02017BD0, ARM, vram_xfer_run_task) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(R(4) + 4);
    R(1) = mem_read32(R(4) + 12);
    CALL(dc_flush_range);
    const u32 loader = mem_read32(LOADERS + 4 * mem_read32(R(4)));
    R(0) = mem_read32(R(4) + 4);
    R(1) = mem_read32(R(4) + 8);
    R(2) = mem_read32(R(4) + 12);
    CALL_REG(loader);
    POP_RETURN();
}

GUEST_FN(main, 0x02017C00, ARM, vram_xfer_reset) {
    mem_write16(R(0) + Q_TAIL, 0);
    mem_write16(R(0) + Q_HEAD, 0);
    mem_write16(R(0) + Q_COUNT, 0);
    mem_write32(R(0) + Q_TOTAL, 0);
    RETURN();
}

GUEST_FN(main, 0x02017C18, ARM, vram_xfer_push) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(vram_xfer_is_full);
    if (R(0) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = mem_read16(R(4) + Q_TAIL);
    CALL(vram_xfer_next_index);
    mem_write16(R(4) + Q_TAIL, R(0));
    mem_write16(R(4) + Q_COUNT, mem_read16(R(4) + Q_COUNT) + 1);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02017C54, ARM, vram_xfer_head_task) {
    R(0) = mem_read32(R(0) + Q_ARRAY) + 16 * mem_read16(R(0) + Q_HEAD);
    RETURN();
}

GUEST_FN(main, 0x02017C64, ARM, vram_xfer_tail_task) {
    R(0) = mem_read32(R(0) + Q_ARRAY) + 16 * mem_read16(R(0) + Q_TAIL);
    RETURN();
}

GUEST_FN(main, 0x02017C74, ARM, vram_xfer_pop) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(vram_xfer_is_empty);
    if (R(0) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = mem_read16(R(4) + Q_HEAD);
    CALL(vram_xfer_next_index);
    mem_write16(R(4) + Q_HEAD, R(0));
    mem_write16(R(4) + Q_COUNT, mem_read16(R(4) + Q_COUNT) - 1);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02017CB0, ARM, vram_xfer_init) {
    mem_write32(QUEUE + Q_ARRAY, R(0));
    mem_write32(QUEUE + Q_CAPACITY, R(1));
    R(0) = QUEUE;
    TAIL(vram_xfer_reset);
}

// Runs every queued task, each popped before it runs.
GUEST_FN(main, 0x02017CD0, ARM, vram_xfer_process_all) {
    PUSH(4, LR);
    for (;;) {
        LOOP_BACK();
        R(0) = QUEUE;
        CALL(vram_xfer_head_task);
        R(4) = R(0);
        R(0) = QUEUE;
        CALL(vram_xfer_pop);
        if (R(0) == 0) break;
        R(0) = R(4);
        CALL(vram_xfer_run_task);
        mem_write32(QUEUE + Q_TOTAL, mem_read32(QUEUE + Q_TOTAL) - mem_read32(R(4) + 12));
    }
    POP_RETURN();
}

// r0 kind, r1 destination, r2 source, r3 size: 1 queued, 0 when full.
GUEST_FN(main, 0x02017D30, ARM, vram_xfer_request) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = QUEUE;
    CALL(vram_xfer_is_full);
    if (R(0) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = QUEUE;
    CALL(vram_xfer_tail_task);
    R(8) = R(0);
    mem_write32(R(8) + 0, R(4));
    mem_write32(R(8) + 4, R(6));
    mem_write32(R(8) + 8, R(5));
    mem_write32(R(8) + 12, R(7));
    R(0) = QUEUE;
    CALL(vram_xfer_push);
    mem_write32(QUEUE + Q_TOTAL, mem_read32(QUEUE + Q_TOTAL) + R(7));
    R(0) = 1;
    POP_RETURN();
}
