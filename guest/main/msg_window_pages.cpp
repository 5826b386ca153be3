// A message window's shared behaviour: opening a message, starting each
// page, and the per-frame run (anchor, printer, empty pages and the display
// timer that is the window's text state).
#include "guest.h"

namespace {
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 FRAME_STEP = 0x027E070A;
constexpr u32 COURSE_ID_WORD = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 HUD_WORD = 0x027E103C;
constexpr u32 EMPTY_PAGE_TEXT = 0x02057D28;
constexpr u32 MODE_ADVENTURE = 2;

// Window fields.
constexpr u32 W_CLIENT = 8, W_INSERTED = 12, W_SPACING_X = 48, W_WIDTH_PX = 74, W_SENTENCE = 81, W_CHAR_NAME = 280,
              W_BG_COLOUR = 286, W_ANCHOR = 292, W_PRINTER = 296, W_TEXT = 300, W_X = 304, W_Y = 306, W_LEFT = 308,
              W_ALIGN = 312, W_LINES = 336, W_PAGE_END = 337, W_VISIBLE = 338, W_INF1 = 340, W_OFFSET_X = 344,
              W_OFFSET_Y = 346, W_TIMER = 348, W_KIND = 350, W_PAGE = 351, W_HUD_SYNC = 352;
constexpr u32 V_DRAW_TEXT = 2, V_OPEN_21 = 21, V_OPEN_23 = 23, V_OPEN_24 = 24, V_OPEN_25 = 25, V_LINES_TOP = 26,
              V_BASE_POS = 27;
// Anchor fields.
constexpr u32 A_CLOCK = 4, A_STATE = 41;

i32 timer(u32 w) { return (i16)mem_read16(w + W_TIMER); }
}  // namespace

// (window): the surface's own per-frame step, the anchor, the printer, and
// the display timer.
GUEST_FN(main, 0x02038CDC, ARM, msg_window_update) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(sprite_text_call_slot12);
    const u32 anchor = mem_read32(R(4) + W_ANCHOR);
    if (anchor != 0 && timer(R(4)) > 0) {
        R(0) = anchor;
        CALL(window_anchor_step);
    }
    if (timer(R(4)) <= 0) POP_RETURN();
    const u32 bits = mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD));
    if (mem_read8(R(4) + W_PAGE_END) == 0 && (bits & 2) != 0) {
        R(0) = R(4);
        CALL(msg_window_close);
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(msg_window_anchor_ready);
    R(2) = R(0);
    R(0) = R(4) + W_PRINTER;
    R(1) = R(4);
    CALL(text_printer_advance);
    const u32 text = mem_read32(R(4) + W_TEXT);
    if ((text == 0 || mem_read16(text) == 0) && mem_read8(R(4) + W_VISIBLE) == 0) {
        if (mem_read8(R(4) + W_PAGE) != 0) {
            R(0) = R(4);
            CALL(msg_window_close);
            POP_RETURN();
        }
        // An empty first page shows the placeholder rather than a blank box.
        SP_ALLOC(8);
        mem_write32(SP, 4);
        R(0) = R(4);
        R(1) = 10;
        R(2) = 10;
        R(3) = EMPTY_PAGE_TEXT;
        CALL_REG(vslot(R(4), V_DRAW_TEXT));
        SP_FREE(8);
        mem_write8(R(4) + W_VISIBLE, 1);
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(msg_window_anchor_ready);
    if (R(0) == 0) POP_RETURN();
    const u32 held = mem_read8(R(4) + W_PAGE_END);
    i32 t = timer(R(4));
    if (held != 0 && t <= 1) POP_RETURN();
    const u32 step = mem_read16(FRAME_STEP) * (mem_read8(DUAL_VIEW_BYTE) != 0 ? 2 : 1);
    t = (i16)(u16)(t - (i32)step);
    if (t <= 0 && held != 0) t = 1;
    mem_write16(R(4) + W_TIMER, (u16)t);
    POP_RETURN();
}

// (window): the characters the OBJ areas give a showing window.
GUEST_FN(main, 0x02038E8C, ARM, msg_window_resolve_chars) {
    if (timer(R(0)) > 0) TAIL(sprite_text_resolve_chars);
    mem_write32(R(0) + W_CHAR_NAME, 0xFFFFFFFF);
    RETURN();
}

GUEST_FN(main, 0x02038EFC, ARM, msg_vfunc_empty_a) { RETURN(); }

// (window, INF1 entry, text, request; the client on the stack).
GUEST_FN(main, 0x02038F00, ARM, msg_window_open) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    mem_write32(R(4) + W_INF1, R(5));
    mem_write32(R(4) + W_CLIENT, STACK_ARG(4));
    mem_write8(R(4) + W_PAGE, 0xFF);
    mem_write16(R(4) + W_TIMER, 120);
    mem_write8(R(4) + W_KIND, (u8)mem_read32(R(7) + 12));
    SP_ALLOC(8);
    mem_write32(SP, 2);
    R(0) = R(4);
    R(1) = mem_read8(R(7) + 21);
    R(2) = 0;
    R(3) = (u32)(i32)(i8)mem_read8(R(4) + W_BG_COLOUR);
    CALL(sprite_text_setup);
    SP_FREE(8);
    R(0) = R(4) + W_PRINTER;
    R(1) = R(6);
    CALL(text_printer_start);
    mem_write32(R(4) + W_SPACING_X, (u32)(i32)(i8)mem_read8(R(5) + 5));
    R(0) = R(4);
    CALL_REG(vslot(R(4), V_OPEN_21));
    R(0) = R(4);
    R(1) = R(7);
    CALL_REG(vslot(R(4), V_OPEN_24));
    R(0) = R(4);
    R(1) = R(7);
    CALL_REG(vslot(R(4), V_OPEN_25));
    if (mem_read32(GAME_STATE) == MODE_ADVENTURE) {
        R(0) = R(4);
        CALL(surface_engine_get);
        const bool sub = R(0) != 0;
        R(0) = mem_read32(HUD_WORD);
        R(1) = sub ? 0 : 1;
        R(2) = sub ? 1 : 0;
        CALL(hud_call_adv_pair);
    }
    R(0) = R(4);
    CALL_REG(vslot(R(4), V_OPEN_23));
    POP_RETURN();
}

GUEST_FN(main, 0x02039014, ARM, msg_vfunc_empty_b) { RETURN(); }

// (window, value)
GUEST_FN(main, 0x020391C4, ARM, msg_window_set_timer) {
    mem_write16(R(0) + W_TIMER, (u16)R(1));
    mem_write8(R(0) + W_VISIBLE, timer(R(0)) > 0 ? 1 : 0);
    RETURN();
}

// (window): the page's bytes, cursor, line count, alignment and top.
GUEST_FN(main, 0x02039270, ARM, msg_window_begin_page) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    mem_write8(R(4) + W_SENTENCE, 1);
    R(0) = R(4) + W_PRINTER;
    CALL(text_printer_speed_setup);
    R(0) = R(4) + W_LINES;
    CALL(msg_window_page_bytes_clear_arm);
    mem_write32(R(4) + W_INSERTED, 0);
    R(0) = R(4);
    R(1) = R(4) + W_PRINTER;
    R(2) = 0xFFFFFFFF;
    CALL(text_cursor_begin);
    const u32 entry = mem_read32(R(4) + W_INF1);
    if (entry == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = mem_read32(R(4) + W_TEXT);
    R(2) = mem_read8(entry + 6);
    CALL(text_count_lines);
    R(5) = R(0);
    mem_write8(R(4) + W_LINES, (u8)R(5));
    const u32 align = mem_read32(R(4) + W_ALIGN);
    if (align == 1) {
        R(0) = R(4);
        R(1) = mem_read32(R(4) + W_TEXT);
        R(2) = R(5);
        CALL(text_block_centre_offset);
        mem_write16(R(4) + W_LEFT, (u16)R(0));
        mem_write16(R(4) + W_X, (u16)R(0));
    } else if (align == 3) {
        const i32 margin = ((i32)mem_read16(R(4) + W_WIDTH_PX) - 206) / 2;
        mem_write16(R(4) + W_LEFT, (u16)margin);
        mem_write16(R(4) + W_X, (u16)margin);
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(vslot(R(4), V_LINES_TOP));
    mem_write16(R(4) + W_Y, (u16)R(0));
    mem_write8(R(4) + W_PAGE, (u8)(mem_read8(R(4) + W_PAGE) + 1));
    POP_RETURN();
}

GUEST_FN(main, 0x02039354, ARM, msg_window_arm_hud_sync) {
    mem_write8(R(0) + W_HUD_SYNC, 1);
    RETURN();
}

GUEST_FN(main, 0x02039360, ARM, msg_vfunc_empty_c) { RETURN(); }

// (window, view word)
GUEST_FN(main, 0x02039364, ARM, msg_window_anchor_reproject) {
    PUSH(4, LR);
    R(4) = mem_read32(R(0) + W_ANCHOR);
    if (R(4) == 0) POP_RETURN();
    R(0) = R(4);
    CALL(window_anchor_place);
    R(0) = R(4);
    R(1) = 3;
    CALL(window_anchor_set_state);
    POP_RETURN();
}

// (window, 2D resource id, layout point number)
GUEST_FN(main, 0x020393FC, ARM, msg_window_set_offset_from_layout) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 out = SP_ALLOC(8);
    R(0) = R(1);
    R(1) = R(2);
    R(2) = out;
    R(3) = out + 4;
    CALL(layout_point_by_id);
    mem_write16(R(4) + W_OFFSET_X, (u16)mem_read32(out));
    mem_write16(R(4) + W_OFFSET_Y, (u16)mem_read32(out + 4));
    SP_FREE(8);
    POP_RETURN();
}

// (window, address of x, address of y)
GUEST_FN(main, 0x02039438, ARM, msg_window_anchor_pos) {
    PUSH(4-6, LR);
    R(5) = R(1);
    R(6) = R(2);
    const u32 anchor = mem_read32(R(0) + W_ANCHOR);
    if (anchor == 0) {
        mem_write32(R(5), 0);
        mem_write32(R(6), 0);
        POP_RETURN();
    }
    const u32 rec = SP_ALLOC(8);
    mem_write32(rec, 0xFFFFFFFF);
    mem_write32(rec + 4, 0xFFFFFFFF);
    R(0) = anchor;
    R(1) = rec;
    CALL(window_anchor_pos);
    mem_write32(R(5), mem_read32(rec));
    mem_write32(R(6), mem_read32(rec + 4));
    SP_FREE(8);
    POP_RETURN();
}

// (window, address of x, address of y): the class's base position plus the
// window offset.
GUEST_FN(main, 0x02039494, ARM, msg_window_get_draw_pos) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    CALL_REG(vslot(R(4), V_BASE_POS));
    mem_write32(R(5), mem_read32(R(5)) + (u32)(i32)(i16)mem_read16(R(4) + W_OFFSET_X));
    mem_write32(R(6), mem_read32(R(6)) + (u32)(i32)(i16)mem_read16(R(4) + W_OFFSET_Y));
    POP_RETURN();
}

// (window) -> 1 when printing may go on: no anchor, or an anchor open for
// at least two elapsed units.
GUEST_FN(main, 0x020394D8, ARM, msg_window_anchor_ready) {
    const u32 anchor = mem_read32(R(0) + W_ANCHOR);
    u32 ready = 1;
    if (anchor != 0)
        ready = ((i8)mem_read8(anchor + A_STATE) == 2 && (i16)mem_read16(anchor + A_CLOCK) / 2 >= 2) ? 1 : 0;
    R(0) = ready;
    RETURN();
}

GUEST_FN(main, 0x02039518, ARM, msg_window_release) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203952C, ARM, msg_vfunc_zero) {
    R(0) = 0;
    RETURN();
}
