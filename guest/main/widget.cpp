// The widget pool: 19 sprite text surfaces, each bound to one point of a 2D
// layout resource that gives its position, alignment, spacing and colour.
// Screens mark the pool, create their widgets, print into and draw them, and
// release them by resource id, which also returns the slots to the mark.
#include "guest.h"

namespace {

enum : u32 {
    POOL_WORD = 0x02068C58,
    HEAP_WORD = 0x027E0CE4,
    MANAGER = 0x027E0CBC,
    VTABLE = 0x020578D4,
    DEFAULT_FONT = 0x02068E0C,
    WIDGETS = 19,
    WIDGET_BYTES = 304,
    POOL_BYTES = 5820,
    MARKS = 5776,
    MARK_COUNT = 10,
    DEPTH = 5816,
    COUNT = 5818,
    // Widget
    T_CHAR_BASE = 16,
    T_FONT = 44,
    T_SPACING = 48,
    T_LINE_SPACING = 52,
    T_WIDTH = 74,
    T_HEIGHT = 76,
    T_ALIGN = 77,
    T_LAYOUT_MODE = 78,
    T_CELL_WIDTH = 79,
    S_HOLDER = 276,
    S_NAME = 280,
    S_AREA_KIND = 288,
    W_POINT = 292,
    W_ID = 296,
    W_POINT_NO = 298,
    W_ALWAYS = 299,
    W_CHARS = 300,
    V_DISPLAY = 40,
    V_FRAME = 44,
};

i32 sext12(u32 v) { return (i32)(v << 20) >> 20; }
u32 widget_at(u32 pool, u32 i) { return pool + WIDGET_BYTES * i; }
i32 count_of(u32 pool) { return (i16)mem_read16(pool + COUNT); }
i32 depth_of(u32 pool) { return (i16)mem_read16(pool + DEPTH); }

void clear_mark(u32 pool, u32 i) {
    mem_write16(pool + MARKS + 4 * i, 0xFFFF);
    mem_write16(pool + MARKS + 4 * i + 2, 0xFFFF);
}

// A negative colour takes the point's default colour.
u32 colour_of(u32 w, u32 colour) {
    return (i32)colour < 0 ? mem_read8(mem_read32(w + W_POINT) + 6) : colour;
}

}  // namespace

GUEST_FN(main, 0x0203260C, THUMB, widget_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = 1;
    CALL(sprite_text_ctor);
    mem_write32(R(4), VTABLE);
    mem_write32(R(4) + W_POINT, 0);
    mem_write16(R(4) + W_ID, 0xFFFF);
    mem_write8(R(4) + W_POINT_NO, 0xFF);
    mem_write8(R(4) + W_ALWAYS, 0);
    mem_write8(R(4) + W_CHARS, 1);
    mem_write8(R(4) + S_AREA_KIND, 0);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02032644, ARM, widget_reset) {
    const u32 w = R(0);
    mem_write32(w + W_POINT, 0);
    mem_write8(w + W_ALWAYS, 0);
    mem_write8(w + W_CHARS, 1);
    mem_write16(w + T_WIDTH, 0);
    mem_write8(w + T_HEIGHT, 0);
    mem_write16(w + W_ID, 0xFFFF);
    mem_write8(w + W_POINT_NO, 0xFF);
    mem_write8(w + S_AREA_KIND, 0);
    TAIL(sprite_text_drop_block);
}

GUEST_FN(main, 0x02032680, ARM, widget_init_from_res) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 record = STACK_ARG(5);
    mem_write16(R(4) + W_ID, R(1));
    mem_write8(R(4) + W_POINT_NO, R(2));
    mem_write32(R(4) + W_POINT, record);
    R(0) = R(4);
    R(1) = R(3);
    R(2) = STACK_ARG(4);
    CALL(sprite_text_resize);
    mem_write32(R(4) + T_FONT, DEFAULT_FONT);
    const u32 align = mem_read16(record) >> 14;
    if (align == 0 || align == 1) mem_write8(R(4) + T_ALIGN, align);
    mem_write8(R(4) + T_LAYOUT_MODE, 0);
    mem_write8(R(4) + T_CELL_WIDTH, 0);
    mem_write32(R(4) + T_CHAR_BASE, 0);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02032710, ARM, widget_init_default) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write8(R(4) + W_ALWAYS, 1);
    mem_write8(R(4) + W_CHARS, 1);
    SP_ALLOC(8);
    mem_write32(SP, 2);
    CALL(sprite_text_setup);
    SP_FREE(8);
    const u32 record = mem_read32(R(4) + W_POINT);
    mem_write32(R(4) + T_SPACING, (u32)(i32)(i8)mem_read8(record + 4));
    mem_write32(R(4) + T_LINE_SPACING, (u32)(i32)(i8)mem_read8(record + 5));
    POP_RETURN();
}

GUEST_FN(main, 0x02032764, ARM, widget_resolve_chars) {
    if (mem_read8(R(0) + W_CHARS) != 0) TAIL(sprite_text_resolve_chars);
    mem_write32(R(0) + S_NAME, 0xFFFFFFFF);
    RETURN();
}

GUEST_FN(main, 0x02032784, ARM, widget_draw_centered) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(widget_is_shown);
    if (R(0) == 0) POP_RETURN();
    const u32 record = mem_read32(R(4) + W_POINT);
    const i32 px = sext12(mem_read16(record)), py = sext12(mem_read16(record + 2));
    const i32 w = (i32)mem_read16(R(4) + T_WIDTH), h = (i32)mem_read8(R(4) + T_HEIGHT);
    R(0) = R(4);
    R(1) = (u32)(px - (w >> 1) + (i32)R(5));
    R(2) = (u32)(py + (i32)R(6) - (h >> 1));
    R(3) = R(7);
    CALL(sprite_group_draw);
    POP_RETURN();
}

GUEST_FN(main, 0x020327E8, ARM, widget_draw_char) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = colour_of(R(4), STACK_ARG(4));
    R(1) = 1;
    CALL(sprite_text_prepare);
    SP_ALLOC(8);
    mem_write32(SP, R(8));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(text_surface_draw_char);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x02032848, ARM, widget_draw_text) {
    PUSH(LR);
    const u32 colour = colour_of(R(0), STACK_ARG(4));
    SP_ALLOC(8);
    mem_write32(SP, colour);
    CALL(sprite_text_draw_line);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x02032874, ARM, widget_is_shown) {
    if (mem_read8(R(0) + W_ALWAYS) != 0) {
        R(0) = 1;
        RETURN();
    }
    R(0) = mem_read32(R(0) + S_HOLDER);
    TAIL(char_block_address);
}

GUEST_FN(main, 0x02032954, THUMB, widget_pool_ctor) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    for (R(5) = 0; R(5) < WIDGETS; R(5)++) {
        LOOP_BACK();
        R(0) = widget_at(R(4), R(5));
        CALL(widget_ctor);
    }
    mem_write16(R(4) + DEPTH, 0);
    mem_write16(R(4) + COUNT, 0);
    R(0) = R(4);
    CALL(widget_pool_reset);
    for (u32 i = 0; i < MARK_COUNT; i++) clear_mark(R(4), i);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02032998, ARM, widget_dtor) { TAIL(sprite_text_dtor_b); }

GUEST_FN(main, 0x020329AC, ARM, widget_pool_get) {
    R(0) = mem_read32(POOL_WORD);
    RETURN();
}

GUEST_FN(main, 0x020329BC, THUMB, widget_pool_create) {
    PUSH(LR);
    if (mem_read32(POOL_WORD) == 0) {
        R(0) = POOL_BYTES;
        R(1) = mem_read32(HEAP_WORD);
        R(2) = 4;
        CALL(mem_alloc);
        if (R(0) != 0) CALL(widget_pool_ctor);
        mem_write32(POOL_WORD, R(0));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020329EC, THUMB, widget_pool_destroy) {
    PUSH(4, 5, LR);
    R(4) = mem_read32(POOL_WORD);
    if (R(4) != 0) {
        for (R(5) = 0; R(5) < WIDGETS; R(5)++) {
            LOOP_BACK();
            R(0) = widget_at(R(4), R(5));
            CALL(widget_dtor);
        }
        R(0) = R(4);
        CALL(mem_free);
        mem_write32(POOL_WORD, 0);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02032A1C, ARM, widget_find) {
    const u32 pool = R(0);
    const i32 id = (i16)R(1), point = (i8)R(2);
    u32 found = 0;
    for (i32 i = 0; i < count_of(pool); i++) {
        LOOP_BACK();
        const u32 w = widget_at(pool, (u32)i);
        if ((i8)mem_read8(w + W_POINT_NO) == point && (i16)mem_read16(w + W_ID) == id) {
            found = w;
            break;
        }
    }
    R(0) = found;
    RETURN();
}

GUEST_FN(main, 0x02032A70, ARM, widget_get_or_create) {
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = (u32)(i32)(i16)R(1);
    R(6) = (u32)(i32)(i8)R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);  // height
    const u32 search = STACK_ARG(5) & 0xFF;
    if (search != 0) {
        for (i32 i = 0; i < count_of(R(4)); i++) {
            LOOP_BACK();
            const u32 w = widget_at(R(4), (u32)i);
            if ((i16)mem_read16(w + W_ID) == (i32)R(5) && (i8)mem_read8(w + W_POINT_NO) == (i32)R(6)) {
                R(0) = w;
                POP_RETURN();
            }
        }
    }
    const i32 n = count_of(R(4));
    if (n >= (i32)WIDGETS) {
        R(0) = 0;
        POP_RETURN();
    }
    mem_write16(R(4) + COUNT, (u32)(n + 1));
    R(9) = widget_at(R(4), (u32)n);
    R(0) = MANAGER;
    R(1) = R(5);
    CALL(res2d_get);
    R(1) = R(6);
    CALL(layout_point);
    SP_ALLOC(8);
    mem_write32(SP, R(8));
    mem_write32(SP + 4, R(0));
    R(0) = R(9);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(widget_init_from_res);
    SP_FREE(8);
    R(0) = R(9);
    POP_RETURN();
}

namespace {

void each_shown(CpuContext *ctx, auto site_, u32 pool, u32 slot, u32 r1, u32 r2) {
    for (R(5) = 0; R(5) < WIDGETS; R(5)++) {
        LOOP_BACK();
        R(0) = widget_at(pool, R(5));
        CALL(widget_is_shown, r1);
        if (R(0) == 0) continue;
        R(0) = widget_at(pool, R(5));
        CALL_REG(mem_read32(mem_read32(R(0)) + slot), r2);
    }
}

}  // namespace

GUEST_FN(main, 0x02032B54, ARM, widget_pool_frame_update) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    each_shown(ctx, site_, R(4), V_FRAME, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x02032B94, ARM, widget_pool_display_update) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    each_shown(ctx, site_, R(4), V_DISPLAY, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

// Marks go in entries 1 to 9; a tenth nested mark is refused (the game
// never opens one) instead of writing past the mark stack.
GUEST_FN(main, 0x02032BD4, ARM, widget_stack_push) {
    const u32 pool = R(0);
    const i32 depth = depth_of(pool) + 1;
    if (depth >= (i32)MARK_COUNT) RETURN();
    mem_write16(pool + DEPTH, (u32)depth);
    mem_write16(pool + MARKS + 4 * (u32)depth, R(1));
    mem_write16(pool + MARKS + 4 * (u32)depth + 2, mem_read16(pool + COUNT));
    RETURN();
}

// A release with no open mark resets the widgets but keeps the count and
// depth: popping mark 0 would set the count to -1.
GUEST_FN(main, 0x02032C0C, ARM, widget_release_by_res) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(6) = (u32)(i32)(i16)R(1);
    for (R(5) = 0; R(5) < WIDGETS; R(5)++) {
        LOOP_BACK();
        const u32 w = widget_at(R(4), R(5));
        if ((i16)mem_read16(w + W_ID) != (i32)R(6)) continue;
        R(0) = w;
        CALL(widget_reset);
    }
    const i32 depth = depth_of(R(4));
    if (depth > 0) {
        R(0) = R(4);
        CALL(widget_stack_pop);
        R(0) = R(4);
        R(1) = (u32)depth;
        CALL(widget_stack_clear_slot);
        mem_write16(R(4) + DEPTH, (u32)(depth - 1));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02032C74, ARM, widget_stack_clear_slot) {
    clear_mark(R(0), R(1));
    RETURN();
}

GUEST_FN(main, 0x02032C8C, ARM, widget_stack_pop) {
    const u32 pool = R(0);
    mem_write16(pool + COUNT, mem_read16(pool + MARKS + 4 * (u32)depth_of(pool) + 2));
    RETURN();
}

GUEST_FN(main, 0x02032CA8, ARM, widget_pool_reset) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    mem_write16(R(4) + COUNT, 0);
    for (R(5) = 0; R(5) < WIDGETS; R(5)++) {
        LOOP_BACK();
        R(0) = widget_at(R(4), R(5));
        CALL(widget_reset);
    }
    for (u32 i = 0; i < MARK_COUNT; i++) clear_mark(R(4), i);
    POP_RETURN();
}

GUEST_FN(main, 0x02032CF8, ARM, widget_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(sprite_text_dtor_b);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
