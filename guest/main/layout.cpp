// 2D layout resources: element, rectangle and point files of a layout entry
// placing cells at anchored positions. Positions, sizes, hit tests, and the
// drawing of elements, whole layouts, decimal numbers and stretched bars
// through the OAM cell drawer. Every routine has a form that first looks a
// 16-bit resource id up in the 2D resource manager.
#include "guest.h"

namespace {

enum : u32 {
    MANAGER = 0x027E0CBC,
    RENDERER = 0x02063DEC,
    // LayoutEntry
    E_GROUP = 0,
    E_ELEMENTS = 4,
    E_RECTS = 8,
    E_POINTS = 12,
    // Res2dGroup
    G_CELL_BANK = 4,
    G_ENGINE = 22,
    // CellTransform
    T_AFFINE = 20,
};

i32 half(i32 v) { return sdiv32(v, 2); }

u32 element_at(u32 entry, u32 n) { return mem_read32(entry + E_ELEMENTS) + 8 + 8 * n; }
u32 rect_at(u32 entry, u32 n) { return mem_read32(entry + E_RECTS) + 8 + 6 * n; }
i32 sext12(u32 v) { return (i32)(v << 20) >> 20; }

// Looks the id up: the entry in r0.
template <typename Site>
u32 lookup(CpuContext *ctx, Site site_, u32 id, u32 ret) {
    R(0) = MANAGER;
    R(1) = (u32)(i32)(i16)id;
    CALL(res2d_get, ret);
    return R(0);
}

// A cell's size from its bounding rectangle; false when the element's cell
// word is not below the bank's cell count.
bool element_cell_size(u32 entry, u32 n, i32 &w, i32 &h, u32 cell) {
    const u32 bank = mem_read32(mem_read32(entry + E_GROUP) + G_CELL_BANK);
    if (mem_read32(element_at(entry, n) + 4) >= mem_read16(bank)) return false;
    w = (i16)mem_read16(cell + 8) - (i16)mem_read16(cell + 12);
    h = (i16)mem_read16(cell + 10) - (i16)mem_read16(cell + 14);
    return true;
}

}  // namespace

GUEST_FN(main, 0x0203462C, ARM, layout_element_cell_by_id) {
    PUSH(4, LR);
    R(4) = R(1);
    lookup(ctx, site_, R(0), NEXT_SITE());
    R(1) = R(4);
    CALL(layout_element_cell_veneer);
    POP_RETURN();
}

GUEST_FN(main, 0x02034654, ARM, layout_element_pos_by_id) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    lookup(ctx, site_, R(0), NEXT_SITE());
    R(1) = R(4);
    R(2) = R(5);
    R(3) = R(6);
    CALL(layout_element_pos);
    POP_RETURN();
}

namespace {

// Position of element n of a layout id into two guest words (preset 0).
template <typename Site>
void pos_by_id(CpuContext *ctx, Site site_, u32 id, u32 n, u32 out, u32 ret) {
    mem_write32(out, 0);
    mem_write32(out + 4, 0);
    R(0) = id;
    R(1) = n;
    R(2) = out;
    R(3) = out + 4;
    CALL(layout_element_pos_by_id, ret);
}

}  // namespace

GUEST_FN(main, 0x0203468C, ARM, layout_element_x_by_id) {
    PUSH(LR);
    const u32 out = SP_ALLOC(8);
    pos_by_id(ctx, site_, R(0), R(1), out, NEXT_SITE());
    R(0) = mem_read32(out);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x020346AC, ARM, layout_element_y_by_id) {
    PUSH(LR);
    const u32 out = SP_ALLOC(8);
    pos_by_id(ctx, site_, R(0), R(1), out, NEXT_SITE());
    R(0) = mem_read32(out + 4);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x020346CC, ARM, layout_element_offset_by_id) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    const u32 out = SP_ALLOC(16);
    pos_by_id(ctx, site_, R(4), R(5), out, NEXT_SITE());
    pos_by_id(ctx, site_, R(4), R(6), out + 8, NEXT_SITE());
    mem_write32(R(7), mem_read32(out + 8) - mem_read32(out));
    mem_write32(R(8), mem_read32(out + 12) - mem_read32(out + 4));
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(main, 0x0203476C, ARM, layout_rect_anchor_by_id) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    const u32 h = STACK_ARG(4), v = STACK_ARG(5);
    lookup(ctx, site_, R(0), NEXT_SITE());
    SP_ALLOC(8);
    mem_write32(SP, h);
    mem_write32(SP + 4, v);
    R(1) = R(4);
    R(2) = R(5);
    R(3) = R(6);
    CALL(layout_rect_anchor);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x020347BC, ARM, layout_rect_anchor_y_by_id) {
    PUSH(LR);
    const u32 frame = SP_ALLOC(16);
    mem_write32(frame + 8, 0);
    mem_write32(frame + 12, 0);
    mem_write32(SP, R(2));
    mem_write32(SP + 4, R(3));
    R(2) = frame + 8;
    R(3) = frame + 12;
    CALL(layout_rect_anchor_by_id);
    R(0) = mem_read32(frame + 12);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(main, 0x020347E0, ARM, layout_rect_width_by_id) {
    PUSH(4, LR);
    R(4) = R(1);
    const u32 entry = lookup(ctx, site_, R(0), NEXT_SITE());
    R(0) = mem_read8(rect_at(entry, R(4)) + 4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203481C, ARM, layout_rect_height_by_id) {
    PUSH(4, LR);
    R(4) = R(1);
    const u32 entry = lookup(ctx, site_, R(0), NEXT_SITE());
    R(0) = mem_read8(rect_at(entry, R(4)) + 5);
    POP_RETURN();
}

GUEST_FN(main, 0x02034858, ARM, layout_point_by_id) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    lookup(ctx, site_, R(0), NEXT_SITE());
    R(1) = R(4);
    CALL(layout_point);
    mem_write32(R(5), (u32)sext12(mem_read16(R(0))));
    mem_write32(R(6), (u32)sext12(mem_read16(R(0) + 2)));
    POP_RETURN();
}

GUEST_FN(main, 0x020348A8, ARM, layout_point_y_by_id) {
    PUSH(LR);
    const u32 out = SP_ALLOC(8);
    R(2) = out;
    R(3) = out + 4;
    CALL(layout_point_by_id);
    R(0) = mem_read32(out + 4);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x020348C8, ARM, layout_draw_all_by_id) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    R(5) = R(2);
    lookup(ctx, site_, R(0), NEXT_SITE());
    R(1) = R(4);
    R(2) = R(5);
    CALL(layout_draw_all);
    POP_RETURN();
}

GUEST_FN(main, 0x020348F8, ARM, layout_draw_element_by_id) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    const u32 t = STACK_ARG(4);
    lookup(ctx, site_, R(0), NEXT_SITE());
    SP_ALLOC(8);
    mem_write32(SP, t);
    R(1) = R(4);
    R(2) = R(5);
    R(3) = R(6);
    CALL(layout_draw_element);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x02034940, ARM, layout_draw_cell_at_by_id) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    const u32 t = STACK_ARG(4);
    lookup(ctx, site_, R(0), NEXT_SITE());
    SP_ALLOC(8);
    mem_write32(SP, t);
    R(1) = R(4);
    R(2) = R(5);
    R(3) = R(6);
    CALL(layout_draw_cell_at);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x02034988, ARM, layout_draw_element_ex_by_id) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    const u32 dy = STACK_ARG(4), t = STACK_ARG(5);
    lookup(ctx, site_, R(0), NEXT_SITE());
    SP_ALLOC(8);
    mem_write32(SP, dy);
    mem_write32(SP + 4, t);
    R(1) = R(4);
    R(2) = R(5);
    R(3) = R(6);
    CALL(layout_draw_element_ex);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x02034B14, ARM, layout_element_hit_by_id) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    lookup(ctx, site_, R(0), NEXT_SITE());
    R(1) = R(4);
    R(2) = R(5);
    R(3) = R(6);
    CALL(layout_element_hit);
    POP_RETURN();
}

GUEST_FN(main, 0x02034B4C, ARM, layout_hit_rect_by_id) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    lookup(ctx, site_, R(0), NEXT_SITE());
    R(1) = R(4);
    R(2) = R(5);
    R(3) = R(6);
    CALL(layout_hit_rect);
    POP_RETURN();
}

GUEST_FN(main, 0x02034B84, ARM, layout_draw_number) {
    PUSH(4-11, LR);
    R(4) = R(0);  // value
    const i32 width = (i32)R(1);
    R(5) = R(2);  // position id
    R(6) = R(3);  // units element
    const u32 dx = STACK_ARG(4), dy = STACK_ARG(5);
    R(7) = STACK_ARG(6);  // digit id
    R(8) = STACK_ARG(7);  // first digit element
    R(9) = STACK_ARG(8);  // transform
    const u32 zero_pad = STACK_ARG(9) & 0xFF, align = STACK_ARG(10) & 0xFF;
    R(0) = R(4);
    CALL(digit_count);
    const i32 digits = (i32)R(0);
    i32 s = 0, c = width;
    if (zero_pad == 0 && align == 1) {
        s = width - digits;
        c = digits;
    } else if (zero_pad == 0 && align == 0) {
        c = digits;
    }
    // sp+0: the stack argument; +8: the position.
    const u32 frame = SP_ALLOC(16);
    const u32 pos = frame + 8;
    mem_write32(pos, 0);
    mem_write32(pos + 4, 0);
    for (i32 i = 0; i < c; i++) {
        LOOP_BACK();
        R(0) = R(4);
        R(1) = 10;
        CALL(int_mod);
        R(10) = R(0);
        R(0) = R(5);
        R(1) = R(6) - (u32)s - (u32)i;
        R(2) = pos;
        R(3) = pos + 4;
        CALL(layout_element_pos_by_id);
        mem_write32(SP, R(9));
        R(0) = R(7);
        R(1) = R(8) + R(10);
        R(2) = mem_read32(pos) + dx;
        R(3) = mem_read32(pos + 4) + dy;
        CALL(layout_draw_cell_at_by_id);
        R(0) = R(4);
        R(1) = 10;
        CALL(int_div);
        R(4) = R(0);
    }
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(main, 0x02034C80, ARM, layout_draw_cell_offset_by_id) {
    PUSH(4-9, LR);
    R(4) = R(0);  // draw id
    R(5) = R(1);  // draw element
    R(6) = R(2);  // position id
    R(7) = R(3);  // position element
    const u32 from = STACK_ARG(4), to = STACK_ARG(5), dx = STACK_ARG(6), dy = STACK_ARG(7);
    R(8) = STACK_ARG(8);
    // sp+0..7: stack arguments; +8: the offset; +16: the position.
    const u32 frame = SP_ALLOC(24);
    const u32 off = frame + 8, pos = frame + 16;
    mem_write32(off, 0);
    mem_write32(off + 4, 0);
    mem_write32(SP, off + 4);
    R(0) = R(6);
    R(1) = from;
    R(2) = to;
    R(3) = off;
    CALL(layout_element_offset_by_id);
    pos_by_id(ctx, site_, R(6), R(7), pos, NEXT_SITE());
    mem_write32(SP, R(8));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = mem_read32(pos) + mem_read32(off) + dx;
    R(3) = mem_read32(pos + 4) + mem_read32(off + 4) + dy;
    CALL(layout_draw_cell_at_by_id);
    SP_FREE(24);
    POP_RETURN();
}

// A body step of 0 or less with a positive length would never end the
// body loop; the loop then draws its first piece only.
GUEST_FN(main, 0x02034D24, ARM, layout_draw_bar) {
    PUSH(4-11, LR);
    R(4) = R(0);  // id
    R(5) = R(1);  // left cap element
    const i32 lw = (i32)R(2);
    R(6) = R(3);  // right cap element
    const i32 rw = (i32)STACK_ARG(4);
    R(7) = STACK_ARG(5);  // body element
    const i32 step = (i32)STACK_ARG(6), length = (i32)STACK_ARG(7);
    const i32 x = (i32)STACK_ARG(8);
    R(8) = STACK_ARG(9);   // y
    R(9) = STACK_ARG(10);  // transform
    const i32 centre = x + half(lw) + half(lw - rw);
    const i32 L = step > length ? step : length;
    const i32 limit = L - half(step);
    const i32 left = centre - half(L), right = centre + half(L);
    SP_ALLOC(8);
    mem_write32(SP, R(9));
    auto piece = [&](u32 element, i32 px, u32 ret) {
        mem_write32(SP, R(9));
        R(0) = R(4);
        R(1) = element;
        R(2) = (u32)px;
        R(3) = R(8);
        CALL(layout_draw_cell_at_by_id, ret);
    };
    if (limit > 0) {
        for (i32 off = 0; off < limit; off += step) {
            LOOP_BACK();
            piece(R(7), left + off, NEXT_SITE());
            if (step <= 0) break;
        }
    }
    piece(R(7), right - half(rw + step), NEXT_SITE());
    piece(R(5), left - lw, NEXT_SITE());
    piece(R(6), right, NEXT_SITE());
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x0203578C, ARM, layout_element_cell) {
    const u32 entry = R(0);
    R(0) = mem_read32(mem_read32(entry + E_GROUP) + G_CELL_BANK);
    R(1) = mem_read16(element_at(entry, R(1)) + 4);
    TAIL(g2d_cell_bank_get_cell);
}

GUEST_FN(main, 0x020357B8, ARM, layout_element_cell_veneer) { TAIL(layout_element_cell); }

GUEST_FN(main, 0x020357C4, ARM, layout_element_pos) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(layout_element_cell);
    i32 w = 0, h = 0;
    if (!element_cell_size(R(4), R(5), w, h, R(0))) POP_RETURN();
    const u32 el = element_at(R(4), R(5));
    R(0) = mem_read16(el + 0);
    R(1) = (u32)w;
    CALL(layout_coord_x);
    R(8) = R(0) + (u32)half(w);
    R(0) = mem_read16(el + 2);
    R(1) = (u32)h;
    CALL(layout_coord_y);
    mem_write32(R(6), R(8));
    mem_write32(R(7), R(0) + (u32)half(h));
    POP_RETURN();
}

GUEST_FN(main, 0x02035874, ARM, layout_element_size) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(layout_element_cell);
    i32 w = 0, h = 0;
    if (element_cell_size(R(4), R(5), w, h, R(0))) {
        mem_write32(R(6), (u32)w);
        mem_write32(R(7), (u32)h);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020358D0, ARM, layout_element_hit) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    // +0: position; +8: size (the locals keep 0 for an element without a
    // valid cell).
    const u32 frame = SP_ALLOC(16);
    for (u32 k = 0; k < 16; k += 4) mem_write32(frame + k, 0);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = frame;
    R(3) = frame + 4;
    CALL(layout_element_pos);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = frame + 8;
    R(3) = frame + 12;
    CALL(layout_element_size);
    const i32 x = (i32)mem_read32(frame), y = (i32)mem_read32(frame + 4);
    const i32 hw = half((i32)mem_read32(frame + 8)), hh = half((i32)mem_read32(frame + 12));
    const i32 px = (i32)R(6), py = (i32)R(7);
    SP_FREE(16);
    R(0) = (x - hw <= px && px <= x + hw && y - hh <= py && py <= y + hh) ? 1 : 0;
    POP_RETURN();
}

namespace {

// Left and top of rectangle n.
template <typename Site>
void rect_origin(CpuContext *ctx, Site site_, u32 r, i32 &left, i32 &top, u32 ret1, u32 ret2) {
    R(0) = mem_read16(r + 0);
    R(1) = mem_read8(r + 4);
    CALL(layout_coord_x, ret1);
    left = (i32)R(0);
    R(0) = mem_read16(r + 2);
    R(1) = mem_read8(r + 5);
    CALL(layout_coord_y, ret2);
    top = (i32)R(0);
}

}  // namespace

GUEST_FN(main, 0x02035950, ARM, layout_rect_anchor) {
    PUSH(4-7, LR);
    R(4) = rect_at(R(0), R(1));
    R(5) = R(2);
    R(6) = R(3);
    const u32 hmode = STACK_ARG(4), vmode = STACK_ARG(5);
    i32 left, top;
    rect_origin(ctx, site_, R(4), left, top, NEXT_SITE(), NEXT_SITE());
    const i32 right = left + (i32)mem_read8(R(4) + 4), bottom = top + (i32)mem_read8(R(4) + 5);
    if (hmode == 0) mem_write32(R(5), (u32)left);
    else if (hmode == 1) mem_write32(R(5), (u32)right);
    else if (hmode == 4) mem_write32(R(5), (u32)half(left + right));
    if (vmode == 2) mem_write32(R(6), (u32)top);
    else if (vmode == 3) mem_write32(R(6), (u32)bottom);
    else if (vmode == 4) mem_write32(R(6), (u32)half(top + bottom));
    POP_RETURN();
}

GUEST_FN(main, 0x02035A4C, ARM, layout_hit_rect) {
    PUSH(4-6, LR);
    R(4) = rect_at(R(0), R(1));
    R(5) = R(2);
    R(6) = R(3);
    i32 left, top;
    rect_origin(ctx, site_, R(4), left, top, NEXT_SITE(), NEXT_SITE());
    const i32 x = (i32)R(5), y = (i32)R(6);
    R(0) = (left <= x && x <= left + (i32)mem_read8(R(4) + 4) && top <= y && y <= top + (i32)mem_read8(R(4) + 5))
               ? 1
               : 0;
    POP_RETURN();
}

GUEST_FN(main, 0x02035AE0, ARM, layout_point) {
    R(0) = mem_read32(R(0) + E_POINTS);
    TAIL(counted_table_entry);
}

GUEST_FN(main, 0x02035AF0, ARM, layout_draw_all) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 count = mem_read16(mem_read32(R(4) + E_ELEMENTS) + 6);
    SP_ALLOC(8);
    for (R(7) = 0; R(7) < count; R(7)++) {
        LOOP_BACK();
        mem_write32(SP, 0);
        R(0) = R(4);
        R(1) = R(7);
        R(2) = R(5);
        R(3) = R(6);
        CALL(layout_draw_element);
    }
    SP_FREE(8);
    POP_RETURN();
}

namespace {

// Draws a cell at a 20.12 position on the group's engine with its
// character base, through the renderer path when the transform asks.
template <typename Site>
void draw_cell(CpuContext *ctx, Site site_, u32 entry, u32 cell, u32 X, u32 Y, u32 t, u32 ret_base, u32 ret_affine,
               u32 ret_plain) {
    const u32 group = mem_read32(entry + E_GROUP);
    R(0) = group;
    CALL(res2d_group_char_base, ret_base);
    const u32 base = R(0);
    const u32 engine = mem_read8(group + G_ENGINE);
    const u32 frame = SP_ALLOC(24);
    if (t != 0 && mem_read8(t + T_AFFINE) == 1) {
        mem_write32(frame + 0, engine);
        mem_write32(frame + 4, base);
        mem_write32(frame + 8, t);
        R(0) = RENDERER;
        R(1) = cell;
        R(2) = X;
        R(3) = Y;
        CALL(oam_cell_draw_affine, ret_affine);
    } else {
        mem_write32(frame + 0, base);
        mem_write32(frame + 4, t);
        mem_write32(frame + 16, X);
        mem_write32(frame + 20, Y);
        R(0) = RENDERER;
        R(1) = cell;
        R(2) = frame + 16;
        R(3) = engine;
        CALL(oam_cell_draw, ret_plain);
    }
    SP_FREE(24);
}

// Element drawing: the cell of one element at the position of another.
template <typename Site>
void draw_at_element(CpuContext *ctx, Site site_, u32 entry, u32 cell_el, u32 pos_el, u32 dx, u32 dy, u32 t,
                     u32 r1, u32 r2, u32 r3, u32 r4, u32 r5) {
    R(0) = entry;
    R(1) = cell_el;
    CALL(layout_element_cell, r1);
    const u32 cell = R(0);
    const u32 pos = SP_ALLOC(8);
    mem_write32(pos, 0);
    mem_write32(pos + 4, 0);
    R(0) = entry;
    R(1) = pos_el;
    R(2) = pos;
    R(3) = pos + 4;
    CALL(layout_element_pos, r2);
    const u32 X = (mem_read32(pos) + dx) * 4096, Y = (mem_read32(pos + 4) + dy) * 4096;
    SP_FREE(8);
    draw_cell(ctx, site_, entry, cell, X, Y, t, r3, r4, r5);
}

}  // namespace

GUEST_FN(main, 0x02035B40, ARM, layout_draw_element) {
    PUSH(4, LR);
    draw_at_element(ctx, site_, R(0), R(1), R(1), R(2), R(3), STACK_ARG(4), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(),
                    NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x02035C14, ARM, layout_draw_cell_at) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(6) = R(3);
    R(7) = STACK_ARG(4);
    CALL(layout_element_cell);
    draw_cell(ctx, site_, R(4), R(0), R(5) * 4096, R(6) * 4096, R(7), NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x02035CC0, ARM, layout_draw_element_ex) {
    PUSH(4, LR);
    draw_at_element(ctx, site_, R(0), R(1), R(2), R(3), STACK_ARG(4), STACK_ARG(5), NEXT_SITE(), NEXT_SITE(),
                    NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}
