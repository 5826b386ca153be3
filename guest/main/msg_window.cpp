// The base of every text box: a sprite text surface with a text printer,
// page bytes, a display timer and an optional anchor; closing, the course's
// screen test, and the vertical layout of a page's lines.
#include "guest.h"

namespace {
constexpr u32 WINDOW_CLASS = 0x02057D48;
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 COURSE_ID_WORD = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 MSG_MANAGER = 0x027E0C68;

// Window fields.
constexpr u32 W_INSERTED = 12, W_HEIGHT_CHARS = 24, W_FONT = 44, W_SPACING = 52, W_ENGINE = 80, W_CELL_SOURCE = 276,
              W_BG_COLOUR = 286, W_ANCHOR = 292, W_PRINTER = 296, W_TEXT = 300, W_PAGE_BYTES = 336, W_PAGE_FULL = 339,
              W_INF1 = 340, W_OFFSET_Y = 346, W_TIMER = 348, W_KIND = 350, W_PAGE = 351, W_HUD_SYNC = 352;
constexpr u32 V_CLOSE = 18;

bool at_end(u32 text) { return text == 0 || mem_read16(text) == 0; }
}  // namespace

GUEST_FN(main, 0x0203879C, THUMB, msg_window_page_bytes_clear) {
    mem_write32(R(0), 0);
    RETURN();
}

GUEST_FN(main, 0x020387A8, ARM, msg_window_page_bytes_clear_arm) {
    mem_write32(R(0), 0);
    RETURN();
}

GUEST_FN(main, 0x02038A58, THUMB, msg_vfunc_nop_thumb) { RETURN(); }

// (window, area select, background colour index) -> window
GUEST_FN(main, 0x02038A5C, THUMB, msg_window_ctor) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    CALL(sprite_text_ctor);
    mem_write32(R(4), WINDOW_CLASS);
    mem_write8(R(4) + W_BG_COLOUR, (u8)R(5));
    mem_write32(R(4) + W_ANCHOR, 0);
    R(0) = R(4) + W_PRINTER;
    CALL(text_printer_ctor);
    R(0) = R(4) + W_PAGE_BYTES;
    CALL(msg_window_page_bytes_clear);
    mem_write32(R(4) + W_INF1, 0);
    mem_write16(R(4) + W_OFFSET_Y, 0);
    mem_write16(R(4) + W_TIMER, 0);
    mem_write8(R(4) + W_KIND, 0xFF);
    mem_write8(R(4) + W_PAGE, 0xFF);
    mem_write8(R(4) + W_HUD_SYNC, 1);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02038AB8, THUMB, msg_window_dtor) {
    PUSH(4, LR);
    CALL(sprite_text_dtor_b);
    POP_RETURN();
}

GUEST_FN(main, 0x02038AC4, THUMB, msg_window_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(sprite_text_dtor_b);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02038AD8, THUMB, msg_window_dtor_b) {
    PUSH(4, LR);
    CALL(sprite_text_dtor_b);
    POP_RETURN();
}

GUEST_FN(main, 0x02038AE4, THUMB, msg_window_clear_cell_source) {
    mem_write32(mem_read32(R(0) + W_CELL_SOURCE) + 4, 0);
    RETURN();
}

GUEST_FN(main, 0x02038AF0, ARM, sprite_text_clear_veneer) { TAIL(sprite_text_clear); }

// (window): the text ends at once and the surface gives its staging block
// back before the class closes its own parts.
GUEST_FN(main, 0x02038AFC, ARM, msg_window_close) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write16(R(4) + W_TIMER, 0xFFFF);
    mem_write32(R(4) + W_TEXT, 0);
    R(1) = 0;
    CALL(sprite_text_prepare);
    R(0) = R(4);
    CALL_REG(mem_read32(mem_read32(R(4)) + 4 * V_CLOSE));
    POP_RETURN();
}

GUEST_FN(main, 0x02038B30, ARM, msg_vfunc_nop_b) { RETURN(); }

// (window) -> 1 when the window is on the screen the course talks on.
GUEST_FN(main, 0x02038B34, ARM, msg_window_on_course_screen) {
    PUSH(LR);
    const u32 engine = mem_read8(R(0) + W_ENGINE);
    if (mem_read8(DUAL_VIEW_BYTE) != 0) {
        const u32 side = mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)) & 1;
        R(0) = (engine != 0) == (side == 1) ? 1 : 0;
        POP_RETURN();
    }
    R(0) = MSG_MANAGER;
    if (engine != 0) CALL(msg_course_uses_runner1);
    else CALL(msg_course_uses_runner0);
    POP_RETURN();
}

// (window, y) -> the page row under y, or -1.
GUEST_FN(main, 0x02038BF0, ARM, msg_window_row_at_y) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(msg_window_text_top);
    const i32 top = (i32)R(0);
    R(0) = R(4);
    CALL(msg_window_text_height);
    const i32 h = (i32)R(0);
    const i32 half = (i32)(mem_read32(R(4) + W_HEIGHT_CHARS) * 8) / 2;
    const i32 d = (i16)(u16)((i32)(i16)mem_read16(R(4) + W_OFFSET_Y) - half);
    const i32 first = top + d;
    const i32 y = (i32)R(5);
    if (y < first || y >= first + h) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(text_surface_line_advance);
    const u32 advance = R(0);
    const i32 spacing = (i32)mem_read32(R(4) + W_SPACING) / 2;
    R(0) = (u32)sdiv32(y - first + spacing, (i32)advance);
    POP_RETURN();
}

// (window, line n) -> the y of line n's top.
GUEST_FN(main, 0x02038C74, ARM, msg_window_line_y) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(msg_window_text_top);
    const u32 top = R(0);
    R(0) = R(4);
    R(1) = R(5) + 1;
    CALL(text_height_of_lines);
    const u32 info = mem_read32(mem_read32(R(4) + W_FONT));
    R(0) = top + R(0) - (u32)(i32)(i8)mem_read8(info + 1);
    POP_RETURN();
}

GUEST_FN(main, 0x02038CB0, ARM, msg_window_text_top) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_window_text_height);
    R(0) = (u32)(((i32)(mem_read32(R(4) + W_HEIGHT_CHARS) * 8) - (i32)R(0)) / 2);
    POP_RETURN();
}

GUEST_FN(main, 0x02038CCC, ARM, msg_window_text_height) {
    R(1) = mem_read8(R(0) + W_PAGE_BYTES);
    TAIL(text_height_of_lines);
}

// (window) -> 1 when nothing is left to print on this page.
GUEST_FN(main, 0x0203920C, ARM, msg_window_text_done) {
    const u32 w = R(0);
    u32 done = 0;
    if (at_end(mem_read32(w + W_INSERTED)))
        done = (mem_read8(w + W_PAGE_FULL) != 0 || at_end(mem_read32(w + W_TEXT))) ? 1 : 0;
    R(0) = done;
    RETURN();
}
