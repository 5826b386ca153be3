// Drawing the main dialogue box once a frame: whether it shows at all, then
// its frame, text, end marker, icon, advance arrow and auto-advance marker,
// all placed from the window position, the text-area offset and the 2D
// layout of the engine's window style.
#include "guest.h"
#include "main_window.h"

using namespace main_window_fields;

namespace {
constexpr u32 MSG_MANAGER = 0x027E0C68;
constexpr u32 STYLE_TABLE = 0x020569BC;  // 24-byte records
constexpr u32 RES2D_MANAGER = 0x027E0CBC;
constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 COURSE_ID_WORD = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 HOLD_FLAG_BYTE = 0x027E0719;
constexpr u32 MIRROR_WORD = 0x027E0C48;
constexpr u32 MODE_ADVENTURE = 2, MODE_BATTLE = 6;
constexpr u32 KIND_NO_FRAME = 7;
constexpr u32 LAYOUT_ARROW_SUB = 287, LAYOUT_ARROW_MAIN = 24;
constexpr u32 ICON_GROUP_ADVENTURE = 3, ICON_LAYOUT_ADVENTURE = 190, ICON_GROUP_BATTLE = 88,
              ICON_LAYOUT_BATTLE = 315;

constexpr u32 V_DRAW_AT = 16, V_POSITION = 27;
// Style record fields.
constexpr u32 R_GROUP = 0, R_LAYOUT = 4, R_FRAME_ELEMENT = 8, R_FRAME_POS = 14, R_ARROW_RECT = 16, R_REF_POINT = 22;
// Anchor state byte; 3 = re-placed for a new view, not drawn this frame.
constexpr u32 A_STATE = 41;
// CellTransform byte: cull OBJs that fall off screen.
constexpr u32 T_CULL = 10;

u32 course_bits() { return mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)); }
u32 style_record(u32 w) {
    const u32 engine = mem_read8(w + W_ENGINE);
    return STYLE_TABLE + 24 * mem_read8(MSG_MANAGER + (engine != 0 ? 1 : 0));
}
// The text area's left and top relative to the window position: its offset
// minus half its size, as a signed 16-bit value.
i32 text_left(u32 w) {
    return (i16)(u16)((i32)(i16)mem_read16(w + W_OFFSET_X) - (i32)(mem_read32(w + W_WIDTH_CHARS) * 8) / 2);
}
i32 text_top(u32 w) {
    return (i16)(u16)((i32)(i16)mem_read16(w + W_OFFSET_Y) - (i32)(mem_read32(w + W_HEIGHT_CHARS) * 8) / 2);
}

// A default transform with culling at `at` (32 bytes on the guest stack).
void culling_transform(CpuContext *ctx, auto site_, u32 at, u32 ret) {
    R(0) = at;
    CALL(init_scaled_record, ret);
    mem_write8(at + T_CULL, 1);
}
}  // namespace

// Slot 15: (window, address of the frame's screen mask).
GUEST_FN(main, 0x02039C88, ARM, main_window_draw_pass) {
    PUSH(4, LR);
    R(4) = R(0);
    if ((i16)mem_read16(R(4) + W_TIMER) <= 0) POP_RETURN();
    CALL(sprite_text_screen_match);
    if (R(0) == 0) POP_RETURN();
    const u32 anchor = mem_read32(R(4) + W_ANCHOR);
    if (anchor == 0 || (i8)mem_read8(anchor + A_STATE) == 3) POP_RETURN();
    const u32 engine = mem_read8(R(4) + W_ENGINE);
    if (engine == 0) {
        CALL(mode_process_kind2_phase);
        if (R(0) != 0) POP_RETURN();
    }
    if (mem_read8(HOLD_FLAG_BYTE) != 0 && engine != (course_bits() & 1)) POP_RETURN();
    R(0) = R(4);
    R(1) = 0;
    R(2) = 0;
    CALL_REG(vslot(R(4), V_DRAW_AT));
    POP_RETURN();
}

// Slot 16: (window, dx, dy).
GUEST_FN(main, 0x02039D30, ARM, main_window_draw) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = style_record(R(4));
    // sp+0..11: stack arguments; +16: x, y; +24: a second pair; +32: a
    // transform.
    const u32 frame = SP_ALLOC(64);
    const u32 pos = frame + 16, pair = frame + 24, transform = frame + 32;
    R(0) = R(4);
    R(1) = pos;
    R(2) = pos + 4;
    CALL_REG(vslot(R(4), V_POSITION));
    const u32 x = mem_read32(pos), y = mem_read32(pos + 4);
    R(0) = R(4);
    R(1) = x + R(5);
    R(2) = y + R(6);
    CALL(main_window_draw_frame);

    const u32 tx = x + (u32)text_left(R(4)), ty = y + (u32)text_top(R(4));
    R(0) = R(4);
    R(1) = tx + R(5);
    R(2) = ty + R(6);
    R(3) = 0;
    CALL(sprite_group_draw);

    if (mem_read8(R(4) + W_END_SHOWN) != 0) {
        const u32 lift = mem_read8(R(4) + W_COMPACT) != 0 ? 12 : 0;
        R(0) = R(4) + W_END_MARK;
        R(1) = tx + mem_read32(R(4) + W_END_X) + R(5);
        R(2) = ty + mem_read32(R(4) + W_END_Y) + R(6) - lift;
        R(3) = 0;
        CALL(cell_sprite_draw);
    }

    if (mem_read8(R(4) + W_ICON_SHOWN) != 0 && (course_bits() & 1) == 0) {
        const u32 mode = mem_read32(GAME_STATE);
        u32 layout = 0;
        if (mode == MODE_ADVENTURE) {
            R(0) = RES2D_MANAGER;
            R(1) = ICON_GROUP_ADVENTURE;
            CALL(bitset_test);
            if (R(0) != 0) layout = ICON_LAYOUT_ADVENTURE;
        } else if (mode == MODE_BATTLE) {
            R(0) = RES2D_MANAGER;
            R(1) = ICON_GROUP_BATTLE;
            CALL(bitset_test);
            if (R(0) != 0) layout = ICON_LAYOUT_BATTLE;
        }
        if (layout != 0) {
            mem_write32(SP + 0, 0);
            mem_write32(SP + 4, 0);
            mem_write32(SP + 8, 0);  // no transform
            R(0) = R(4) + W_ICON;
            R(1) = layout;
            R(2) = 0;
            R(3) = 0;
            CALL(cell_sprite_draw_at_element);
        }
    }

    R(0) = R(4);
    CALL(surface_engine_get);
    R(8) = R(0) != 0 ? LAYOUT_ARROW_SUB : LAYOUT_ARROW_MAIN;
    R(0) = mem_read32(R(7) + R_LAYOUT);
    R(1) = (u32)(i32)(i16)mem_read16(R(7) + R_REF_POINT);
    R(2) = pair;
    R(3) = pair + 4;
    CALL(layout_point_by_id);
    const u32 ox = (u32)(i32)(i16)mem_read16(R(4) + W_OFFSET_X) - mem_read32(pair);
    const u32 oy = (u32)(i32)(i16)mem_read16(R(4) + W_OFFSET_Y) - mem_read32(pair + 4);

    if (mem_read8(R(4) + W_KIND) != KIND_NO_FRAME) {
        R(0) = R(4);
        CALL(main_window_awaits_advance);
        if (R(0) == 1) {
            mem_write32(SP + 0, 4);
            mem_write32(SP + 4, 4);
            R(0) = mem_read32(R(7) + R_LAYOUT);
            R(1) = (u32)(i32)(i16)mem_read16(R(7) + R_ARROW_RECT);
            R(2) = pair;
            R(3) = pair + 4;
            CALL(layout_rect_anchor_by_id);
            u32 X = x + ox + mem_read32(pair) + R(5);
            const u32 Y = y + oy + mem_read32(pair + 4) + R(6);
            if (mem_read32(MIRROR_WORD) == 1) X = 261 - X;
            if (mem_read8(R(4) + W_ARMED) != 0 || (i16)mem_read16(R(4) + W_ARROW_HOLD) > 0) {
                mem_write32(SP + 0, 0);
                R(0) = R(8);
                R(1) = 0;
                R(2) = X;
                R(3) = Y + 2;
                CALL(layout_draw_cell_at_by_id);
            } else {
                culling_transform(ctx, site_, transform, NEXT_SITE());
                R(0) = R(4) + W_ARROW;
                R(1) = X;
                R(2) = Y;
                R(3) = transform;
                CALL(cell_sprite_draw);
            }
        }
    }

    const u32 client = mem_read32(R(4) + W_CLIENT);
    if (client != 0) {
        const u32 mode = mem_read8(client + 28);
        if (mode == 1 || mode == 2) {
            R(0) = R(8);
            R(1) = 2;
            R(2) = pair;
            R(3) = pair + 4;
            CALL(layout_element_pos_by_id);
            const u32 ex = mem_read32(pair), ey = mem_read32(pair + 4);
            culling_transform(ctx, site_, transform, NEXT_SITE());
            R(0) = R(4) + W_MARKER;
            R(1) = x + ox + ex + R(5);
            R(2) = y + oy + ey + R(6);
            R(3) = transform;
            CALL(cell_sprite_draw);
        }
    }
    SP_FREE(64);
    POP_RETURN();
}

// (window, x, y): the frame, a layout cell or the frame sprite, while the
// style's group is in video memory.
GUEST_FN(main, 0x0203A144, ARM, main_window_draw_frame) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (mem_read8(R(4) + W_KIND) == KIND_NO_FRAME) POP_RETURN();
    R(7) = style_record(R(4));
    R(0) = RES2D_MANAGER;
    R(1) = mem_read32(R(7) + R_GROUP);
    CALL(bitset_test);
    if (R(0) == 0) POP_RETURN();
    // sp+0..7: a stack argument; +8: a point; +16: an element position;
    // +24: a transform.
    const u32 frame = SP_ALLOC(56);
    const u32 point = frame + 8, elem = frame + 16, transform = frame + 24;
    R(0) = mem_read32(R(7) + R_LAYOUT);
    R(1) = (u32)(i32)(i16)mem_read16(R(7) + R_REF_POINT);
    R(2) = point;
    R(3) = point + 4;
    CALL(layout_point_by_id);
    mem_write32(elem, 0);
    mem_write32(elem + 4, 0);
    R(0) = mem_read32(R(7) + R_LAYOUT);
    R(1) = (u32)(i32)(i16)mem_read16(R(7) + R_FRAME_POS);
    R(2) = elem;
    R(3) = elem + 4;
    CALL(layout_element_pos_by_id);
    const u32 fx = (u32)(i32)(i16)mem_read16(R(4) + W_OFFSET_X) - mem_read32(point) + mem_read32(elem);
    const u32 fy = (u32)(i32)(i16)mem_read16(R(4) + W_OFFSET_Y) - mem_read32(point + 4) + mem_read32(elem + 4);
    R(0) = transform;
    CALL(init_scaled_record);
    mem_write8(transform + T_CULL, 1);
    if (mem_read8(R(4) + W_COMPACT) == 0) {
        mem_write32(SP + 0, transform);
        R(0) = mem_read32(R(7) + R_LAYOUT);
        R(1) = mem_read8(R(7) + R_FRAME_ELEMENT);
        R(2) = fx + R(5);
        R(3) = fy + R(6);
        CALL(layout_draw_cell_at_by_id);
    } else {
        R(0) = R(4) + W_FRAME;
        R(1) = fx + R(5);
        R(2) = fy + R(6);
        R(3) = transform;
        CALL(cell_sprite_draw);
    }
    SP_FREE(56);
    POP_RETURN();
}
