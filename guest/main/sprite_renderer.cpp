// The sprite renderer: one OAM manager per display engine whose entries are
// registered into order buckets during the frame and written to the hardware
// by the 2D library through the callbacks here, a per-frame cache of the
// affine matrices, two visibility tests for the renderer, and the main
// engine's bucket state exchanged with a saved copy while dual view is on.
#include "guest.h"

namespace {
constexpr u32 RENDERER = 0x02063DEC;
constexpr u32 SET_SIZE = 8916;
constexpr u32 ORDER_RECORD = 17832, ORDER_KEY = 18948;
constexpr u32 CACHE = 8328, CACHE_COUNT = 8840, CACHE_CAPACITY = 32;
constexpr u32 BUCKETS = 2224, BUCKET_COUNT = 226, BUCKET_SIZE = 24;
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 OAM_MAIN = 0x07000000, OAM_SUB = 0x07000400;
constexpr u32 OBJ_WIDTH_TABLE = 0x02055F20, OBJ_HEIGHT_TABLE = 0x02055F38;
constexpr u32 RECORD_SIZE = 908;

u32 engine_set(u32 engine) { return RENDERER + (engine != 0 ? SET_SIZE : 0); }
}  // namespace

GUEST_FN(main, 0x0203081C, ARM, oam_hw_capacity) {
    R(0) = 128;
    RETURN();
}

GUEST_FN(main, 0x02030824, ARM, oam_hw_affine_capacity) {
    R(0) = 32;
    RETURN();
}

// (attributes, index, engine) -> 1: attributes 0-2 into the engine's OAM,
// the affine parameter halfword left alone; 0 for no source.
GUEST_FN(main, 0x0203082C, ARM, oam_hw_copy) {
    const u32 attrs = R(0), index = R(1), engine = R(2);
    if (attrs == 0) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    R(0) = attrs;
    R(1) = (engine == 0 ? OAM_MAIN : OAM_SUB) + 8 * index;
    R(2) = 6;
    CALL(cpu_copy16);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02030860, ARM, oam_hw_copy_main) {
    R(2) = 0;
    TAIL(oam_hw_copy);
}

GUEST_FN(main, 0x02030870, ARM, oam_hw_copy_sub) {
    R(2) = 1;
    TAIL(oam_hw_copy);
}

GUEST_FN(main, 0x02030880, ARM, oam_register_main) {
    R(3) = 0;
    TAIL(oam_register);
}

GUEST_FN(main, 0x02030890, ARM, oam_register_sub) {
    R(3) = 1;
    TAIL(oam_register);
}

// (attributes, matrix index, ignored, engine): into the bucket of the
// renderer's order key; affine OBJs with their matrix.
GUEST_FN(main, 0x020308A0, ARM, oam_register) {
    PUSH(4, LR);
    const u32 attrs = R(0), matrix = R(1), set = engine_set(R(3));
    const u32 key = mem_read8(RENDERER + ORDER_KEY);
    R(0) = set;
    R(1) = attrs;
    R(2) = key;
    if (mem_read16(attrs) & 0x100) {
        R(3) = matrix;
        CALL(oam_order_add_affine);
    } else {
        CALL(oam_order_add);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203090C, ARM, affine_register_main) {
    R(1) = R(0);
    R(0) = engine_set(0);
    TAIL(oam_order_add_affine_set);
}

GUEST_FN(main, 0x02030924, ARM, affine_register_sub) {
    R(1) = R(0);
    R(0) = engine_set(1);
    TAIL(oam_order_add_affine_set);
}

// (cell, matrix, view) -> 1 when the cell's bounding square is in view.
GUEST_FN(main, 0x0203093C, ARM, cull_cell_by_radius) {
    const u32 cell = R(0), m = R(1), view = R(2);
    const i32 h = (i32)((mem_read16(cell + 2) & 0x3F) << 13);
    const i32 cx = (i32)(mem_read32(m + 16) - mem_read32(view + 0));
    const i32 cy = (i32)(mem_read32(m + 20) - mem_read32(view + 4));
    const i32 w = (i32)mem_read32(view + 8), ht = (i32)mem_read32(view + 12);
    R(0) = cy + h > 0 && cy - h < ht && cx + h > 0 && cx - h < w ? 1 : 0;
    RETURN();
}

// (cx, cy, x0, x1; stack: y0, y1, matrix, view) -> 1 when the rectangle
// transformed by the matrix is in view.
GUEST_FN(main, 0x020309B4, ARM, cull_rect_affine) {
    const i32 cx = (i32)R(0), cy = (i32)R(1);
    const i32 xs[2] = {(i32)R(2), (i32)R(3)};
    const i32 ys[2] = {(i32)STACK_ARG(4), (i32)STACK_ARG(5)};
    const u32 m = STACK_ARG(6), view = STACK_ARG(7);
    const i32 m00 = (i32)mem_read32(m), m01 = (i32)mem_read32(m + 4);
    const i32 m10 = (i32)mem_read32(m + 8), m11 = (i32)mem_read32(m + 12);
    i32 min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (int i = 0; i < 4; i++) {
        const i32 x = xs[i >> 1], y = ys[i & 1];
        const i32 tx = (i32)((u32)rmul(x, m00) + (u32)rmul(y, m10));
        const i32 ty = (i32)((u32)rmul(x, m01) + (u32)rmul(y, m11));
        if (i == 0 || tx < min_x) min_x = tx;
        if (i == 0 || tx > max_x) max_x = tx;
        if (i == 0 || ty < min_y) min_y = ty;
        if (i == 0 || ty > max_y) max_y = ty;
    }
    const i32 w = (i32)mem_read32(view + 8), h = (i32)mem_read32(view + 12);
    R(0) = cy + max_y > 0 && cy + min_y < h && cx + max_x > 0 && cx + min_x < w ? 1 : 0;
    RETURN();
}

// (draw state, view, _, _; stack: matrix): the state's draw flag from the
// visibility of the OAM it holds.
GUEST_FN(main, 0x02030C48, ARM, cull_oam_callback) {
    PUSH(4, LR);
    const u32 state = R(0), view = R(1), m = STACK_ARG(4);
    const u32 w = mem_read32(state + 56);
    const i32 x = ((i32)(w << 7)) >> 23;  // bits 16-24, signed
    const i32 y = (i8)(w & 0xFF);
    const u32 shape = (w >> 14) & 3, size = w >> 30;
    const i32 width = mem_read16(OBJ_WIDTH_TABLE + 8 * shape + 2 * size);
    const i32 height = mem_read16(OBJ_HEIGHT_TABLE + 8 * shape + 2 * size);
    SP_ALLOC(16);
    mem_write32(SP + 0, (u32)(y * 4096));
    mem_write32(SP + 4, (u32)((y + height) * 4096));
    mem_write32(SP + 8, m);
    mem_write32(SP + 12, view);
    R(0) = mem_read32(m + 16) - mem_read32(view + 0);
    R(1) = mem_read32(m + 20) - mem_read32(view + 4);
    R(2) = (u32)(x * 4096);
    R(3) = (u32)((x + width) * 4096);
    CALL(cull_rect_affine);
    SP_FREE(16);
    mem_write32(state + 48, R(0) != 0 ? 1 : 0);
    POP_RETURN();
}

// (set, record): the set's saved-state halfwords from the record.
GUEST_FN(main, 0x02030D60, ARM, oam_order_restore) {
    const u32 set = R(0), rec = R(1);
    for (u32 k = 0; k < BUCKET_COUNT; k++) {
        LOOP_BACK();
        mem_write16(set + BUCKETS + 2 + BUCKET_SIZE * k, mem_read16(rec + 2 * k));
        mem_write16(set + BUCKETS + 4 + BUCKET_SIZE * k, mem_read16(rec + 452 + 2 * k));
    }
    mem_write16(set + 18, mem_read16(rec + 904));
    mem_write16(set + 40, mem_read16(rec + 906));
    RETURN();
}

// (set, matrix) -> its matrix index this frame, registering a new matrix
// once; -1 when the cache is full.
GUEST_FN(main, 0x02030DB4, ARM, affine_cache_add) {
    PUSH(4, LR);
    const u32 set = R(0), m = R(1);
    const u32 n = mem_read32(set + CACHE_COUNT);
    if ((i32)n > 31) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        R(0) = set + CACHE + 16 * i;
        R(1) = m;
        CALL(mtx22_equal);
        if (R(0) != 0) {
            R(0) = i;
            POP_RETURN();
        }
    }
    for (u32 i = 0; i < 16; i += 4) mem_write32(set + CACHE + 16 * n + i, mem_read32(m + i));
    R(0) = set;
    R(1) = m;
    CALL(oam_order_add_affine_set);
    mem_write32(set + CACHE_COUNT, n + 1);
    POP_RETURN();
}

GUEST_FN(main, 0x02030E48, ARM, mtx22_equal) {
    const u32 a = R(0), b = R(1);
    bool equal = true;
    for (u32 i = 0; i < 16; i += 4) equal = equal && mem_read32(a + i) == mem_read32(b + i);
    R(0) = equal ? 1 : 0;
    RETURN();
}

// (set): the cached matrices (at most 32) back to identity, count 0.
GUEST_FN(main, 0x02030E84, ARM, affine_cache_reset) {
    PUSH(4, LR);
    const u32 set = R(0);
    const u32 n = mem_read32(set + CACHE_COUNT);
    for (u32 i = 0; i < n && i < CACHE_CAPACITY; i++) {
        LOOP_BACK();
        R(0) = set + CACHE + 16 * i;
        CALL(mtx_identity22);
    }
    mem_write32(set + CACHE_COUNT, 0);
    POP_RETURN();
}

// (matrix, index, engine) -> index: the four parameters as 8.8 into the
// parameter halfwords of OAM entries 4 x index to 4 x index + 3.
GUEST_FN(main, 0x02030ED4, ARM, affine_hw_write) {
    const u32 m = R(0), index = R(1), engine = R(2);
    if (m == 0) {
        R(0) = 0xFFFF;
        RETURN();
    }
    const u32 base = (engine == 0 ? OAM_MAIN : OAM_SUB) + 32 * index + 6;
    for (u32 k = 0; k < 4; k++) mem_write16(base + 8 * k, (u16)((i32)mem_read32(m + 4 * k) >> 4));
    const u32 set = engine_set(engine);
    mem_write32(set + CACHE_COUNT, mem_read32(set + CACHE_COUNT) + 1);
    R(0) = index;
    RETURN();
}

GUEST_FN(main, 0x02030FAC, ARM, affine_hw_write_main) {
    R(2) = 0;
    TAIL(affine_hw_write);
}

GUEST_FN(main, 0x02030FBC, ARM, affine_hw_write_sub) {
    R(2) = 1;
    TAIL(affine_hw_write);
}

// (record, set): the set's saved-state halfwords into the record.
GUEST_FN(main, 0x02030FCC, ARM, oam_order_save) {
    const u32 rec = R(0), set = R(1);
    for (u32 k = 0; k < BUCKET_COUNT; k++) {
        LOOP_BACK();
        mem_write16(rec + 2 * k, mem_read16(set + BUCKETS + 2 + BUCKET_SIZE * k));
        mem_write16(rec + 452 + 2 * k, mem_read16(set + BUCKETS + 4 + BUCKET_SIZE * k));
    }
    mem_write16(rec + 904, mem_read16(set + 18));
    mem_write16(rec + 906, mem_read16(set + 40));
    RETURN();
}

GUEST_FN(main, 0x02031020, ARM, oam_order_record_clear) {
    PUSH(4, LR);
    const u32 rec = R(0);
    R(0) = 0;
    R(1) = rec;
    R(2) = 452;
    CALL(cpu_fill16);
    R(0) = 0;
    R(1) = rec + 452;
    R(2) = 452;
    CALL(cpu_fill16);
    mem_write16(rec + 904, 0);
    mem_write16(rec + 906, 0);
    POP_RETURN();
}
GUEST_ALIAS(sprite_lists_clear, oam_order_record_clear);

// (renderer): both managers and matrix caches emptied; in dual view the
// main engine's saved bucket state and the record change places first.
GUEST_FN(main, 0x020310F8, ARM, sprite_renderer_frame_reset) {
    PUSH(4, LR);
    const u32 r = R(0);
    if (mem_read8(DUAL_VIEW_BYTE) != 0) {
        const u32 local = SP_ALLOC(RECORD_SIZE + 4);
        for (u32 i = 0; i < RECORD_SIZE; i += 4) mem_write32(local + i, mem_read32(r + ORDER_RECORD + i));
        R(0) = r + ORDER_RECORD;
        R(1) = r;
        CALL(oam_order_save);
        R(0) = r;
        R(1) = local;
        CALL(oam_order_restore);
        SP_FREE(RECORD_SIZE + 4);
    }
    for (u32 e = 0; e < 2; e++) {
        R(0) = r + SET_SIZE * e;
        CALL(oam_order_reset);
        R(0) = r + SET_SIZE * e;
        CALL(affine_cache_reset);
    }
    POP_RETURN();
}
GUEST_ALIAS(oam_renderer_frame_begin, sprite_renderer_frame_reset);

// (ignored, y, mode) -> the bucket: mode 1 sorts by screen row (lower on
// the screen, smaller key), mode 2 has its own key, others 0.
GUEST_FN(main, 0x020311DC, ARM, oam_order_key) {
    const i32 y = (i32)R(1);
    const u32 mode = R(2);
    if (mode == 1) {
        const i32 c = y < -16 ? -16 : y > 207 ? 207 : y;
        R(0) = (u32)(208 - c) & 0xFF;
    } else {
        R(0) = mode == 2 ? 225 : 0;
    }
    RETURN();
}
