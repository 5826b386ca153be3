// Touchable words of the main dialogue box: the table of marked words by
// page row (filled while the text prints), the hit test of a touch, and the
// pop-up controller that underlines the touched word and shows it in the
// shared pop-up window above it.
#include "guest.h"

namespace {
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
constexpr u32 POPUP_SOUND = 29;
constexpr u32 POPUP_TOUCH_TIMER = 16;
constexpr u32 UNDERLINE_COLOUR = 9;
constexpr u32 MAX_WORD_CHARS = 15;

// MsgWordTable fields.
constexpr u32 T_OWNER = 0, T_ENTRIES = 4, T_COUNTS = 260, T_OPEN = 268;
constexpr u32 ROWS = 4, ROW_ENTRIES = 8;
// MsgWordEntry fields.
constexpr u32 E_CODE = 0, E_LEFT = 4, E_RIGHT = 6;
// MsgWordPopup fields.
constexpr u32 P_OWNER = 0, P_ENTRY = 4, P_WINDOW = 8, P_X = 12, P_Y = 14, P_WIDTH = 16;
// Window fields.
constexpr u32 W_WIDTH_CHARS = 20, W_ENGINE = 80, W_OFFSET_X = 344, W_OFFSET_Y = 346, W_TIMER = 348;

i32 s16_at(u32 a) { return (i16)mem_read16(a); }
u32 entry_at(u32 table, u32 row, u32 i) { return table + T_ENTRIES + 64 * row + 8 * i; }
// The table has eight entries in each of four rows. A word on a fifth row
// of a taller page, or a ninth word on one line, is not recorded: its entry
// would lie over the next row, the counts or the window behind the table.
bool row_has_room(u32 table, i32 row) {
    return row >= 0 && row < (i32)ROWS && s16_at(table + T_COUNTS + 2 * (u32)row) >= 0 &&
           s16_at(table + T_COUNTS + 2 * (u32)row) < (i32)ROW_ENTRIES;
}
}  // namespace

// (controller): no word shown, no underline.
GUEST_FN(main, 0x0203EB9C, ARM, msg_word_popup_reset) {
    const u32 p = R(0);
    mem_write32(p + P_ENTRY, 0);
    mem_write16(p + P_X, 0);
    mem_write16(p + P_Y, 0);
    mem_write16(p + P_WIDTH, 0);
    RETURN();
}

// (controller): once the pop-up's time is up its underline goes too.
GUEST_FN(main, 0x0203EBB4, ARM, msg_word_popup_update) {
    const u32 p = R(0);
    const u32 window = mem_read32(p + P_WINDOW);
    if (window == 0 || s16_at(window + W_TIMER) > 0 || mem_read32(p + P_ENTRY) == 0) RETURN();
    mem_write32(p + P_ENTRY, 0);
    R(1) = 0;
    TAIL(msg_word_underline);
}

GUEST_FN(main, 0x0203EBF0, ARM, msg_word_popup_close) {
    const u32 window = mem_read32(R(0) + P_WINDOW);
    if (window == 0) RETURN();
    R(0) = window;
    TAIL(msg_window_close);
}

// (controller, entry, top y, x adjustment; y adjustment on the stack) ->
// the show's answer, or 1 when the shown word was touched again.
GUEST_FN(main, 0x0203EC08, ARM, msg_word_popup_touch) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 by = STACK_ARG(4);
    R(8) = mem_read32(R(4) + P_WINDOW);
    if (R(8) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    u32 result = 1;
    bool same = false;
    if (R(5) == mem_read32(R(4) + P_ENTRY)) {
        R(0) = R(8);
        CALL(surface_engine_get);
        const u32 popup_engine = R(0);
        R(0) = mem_read32(R(4) + P_OWNER);
        CALL(surface_engine_get);
        same = popup_engine == R(0);
    }
    if (same) {
        R(0) = R(8);
        R(1) = POPUP_TOUCH_TIMER;
        CALL(msg_window_set_timer);
    } else {
        R(0) = SOUND_MANAGER;
        R(1) = POPUP_SOUND;
        R(2) = 0;
        CALL(sound_effect_play);
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        CALL(msg_word_popup_show);
        result = R(0);
    }
    const i32 w = (i16)(u16)(mem_read32(R(8) + W_WIDTH_CHARS) * 8);
    const i32 centre = (s16_at(R(5) + E_LEFT) + s16_at(R(5) + E_RIGHT)) / 2;
    mem_write16(R(8) + W_OFFSET_X, (u16)(centre + (i32)R(7) - (w >> 1)));
    mem_write16(R(8) + W_OFFSET_Y, (u16)(by + R(6) - 16));
    R(0) = result;
    POP_RETURN();
}

// (controller, entry, top y) -> 1 when the pop-up window took the word; a
// word of more than 15 characters is underlined but not shown.
GUEST_FN(main, 0x0203ECD4, ARM, msg_word_popup_show) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (mem_read32(R(4) + P_ENTRY) != 0) {
        R(0) = R(4);
        R(1) = 0;
        CALL(msg_word_underline);
    }
    mem_write32(R(4) + P_ENTRY, R(5));
    mem_write16(R(4) + P_X, mem_read16(R(5) + E_LEFT));
    mem_write16(R(4) + P_Y, (u16)R(6));
    mem_write16(R(4) + P_WIDTH, (u16)(mem_read16(R(5) + E_RIGHT) - mem_read16(R(5) + E_LEFT)));

    const u32 buffer = SP_ALLOC(32);
    const u32 code = mem_read32(R(5) + E_CODE);
    const u32 len = mem_read8(code + 2);
    u32 n = (len - 7) / 2;
    u32 bytes = (len - 7) & ~1u;
    bool too_long = false;
    if (n > MAX_WORD_CHARS) {
        n = MAX_WORD_CHARS;
        bytes = 2 * MAX_WORD_CHARS;
        too_long = true;
    }
    for (u32 i = 0; i < bytes; i++) {
        LOOP_BACK();
        mem_write8(buffer + i, mem_read8(code + 7 + i));
    }
    mem_write16(buffer + 2 * n, 0);
    bool shown = false;
    if (!too_long) {
        R(0) = mem_read32(R(4) + P_WINDOW);
        R(1) = buffer;
        R(2) = n;
        R(3) = mem_read8(mem_read32(R(4) + P_OWNER) + W_ENGINE);
        CALL(word_popup_set_text);
        shown = R(0) != 0;
    }
    SP_FREE(32);
    R(0) = R(4);
    R(1) = UNDERLINE_COLOUR;
    CALL(msg_word_underline);
    R(0) = shown ? 1 : 0;
    POP_RETURN();
}

// (controller, colour): two pixel rows under the word on the owner's text.
GUEST_FN(main, 0x0203EDA8, ARM, msg_word_underline) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const i32 x = s16_at(R(4) + P_X), y = s16_at(R(4) + P_Y), w = s16_at(R(4) + P_WIDTH);
    SP_ALLOC(8);
    for (i32 row = y + 16; row <= y + 17; row++) {
        mem_write32(SP, R(5));
        R(0) = mem_read32(R(4) + P_OWNER);
        R(1) = (u32)x;
        R(2) = (u32)(x + w - 3);
        R(3) = (u32)row;
        CALL(sprite_text_hline);
    }
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x0203EE04, ARM, msg_word_table_clear) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = 0;
    R(1) = R(4) + T_ENTRIES;
    R(2) = 256;
    CALL(cpu_fill32);
    R(0) = 0;
    R(1) = R(4) + T_COUNTS;
    R(2) = 8;
    CALL(cpu_fill16);
    mem_write16(R(4) + T_OPEN, 0xFFFF);
    POP_RETURN();
}

// (table, cursor x): one more character of the open word printed.
GUEST_FN(main, 0x0203EE3C, ARM, msg_word_char_step) {
    const u32 t = R(0);
    const i32 left = s16_at(t + T_OPEN);
    if (left < 0) RETURN();
    mem_write16(t + T_OPEN, (u16)(left - 1));
    if (left - 1 != 0) RETURN();
    TAIL(msg_word_end);
}

// (table, row, x) -> the closed entry of the row under x, or 0.
GUEST_FN(main, 0x0203EE6C, ARM, msg_word_table_hit) {
    const u32 t = R(0), row = R(1);
    const i32 x = (i32)R(2);
    const u32 owner = mem_read32(t + T_OWNER);
    const i32 left =
        (i16)(u16)(s16_at(owner + W_OFFSET_X) - (i32)(mem_read32(owner + W_WIDTH_CHARS) * 8) / 2);
    const i32 count = s16_at(t + T_COUNTS + 2 * row);
    u32 hit = 0;
    for (i32 i = 0; i < count; i++) {
        LOOP_BACK();
        const u32 e = entry_at(t, row, (u32)i);
        if (left + s16_at(e + E_LEFT) <= x && x < left + s16_at(e + E_RIGHT)) {
            hit = e;
            break;
        }
    }
    R(0) = hit;
    RETURN();
}

// (table, address of the marking code's address, cursor x, characters):
// a marked word starts on the current page row.
GUEST_FN(main, 0x0203EEEC, ARM, msg_word_begin) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = mem_read32(R(4) + T_OWNER);
    CALL(main_window_page_row);
    const i32 row = (i32)R(0);
    if (!row_has_room(R(4), row)) {
        // Not recorded, and no word left open for the steps to close.
        mem_write16(R(4) + T_OPEN, 0xFFFF);
        POP_RETURN();
    }
    const u32 e = entry_at(R(4), (u32)row, (u32)s16_at(R(4) + T_COUNTS + 2 * (u32)row));
    mem_write32(e + E_CODE, mem_read32(R(5)));
    mem_write16(e + E_LEFT, (u16)R(6));
    mem_write16(R(4) + T_OPEN, (u16)R(7));
    POP_RETURN();
}

// (table, cursor x): the open word ends here and counts in its row.
GUEST_FN(main, 0x0203EF34, ARM, msg_word_end) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (s16_at(R(4) + T_OPEN) < 0) POP_RETURN();
    R(0) = mem_read32(R(4) + T_OWNER);
    CALL(main_window_page_row);
    const i32 row = (i32)R(0);
    mem_write16(R(4) + T_OPEN, 0xFFFF);
    if (!row_has_room(R(4), row)) POP_RETURN();
    const u32 count_at = R(4) + T_COUNTS + 2 * (u32)row;
    const u32 e = entry_at(R(4), (u32)row, (u32)s16_at(count_at));
    mem_write16(e + E_RIGHT, (u16)R(5));
    mem_write16(count_at, (u16)(s16_at(count_at) + 1));
    POP_RETURN();
}
