// The main dialogue box and the stylus: a press arms the advance while a
// page waits, the release advances it (or, while text still prints, prints
// the rest at once), a touch on a marked word opens its pop-up; some pages
// advance on a HUD state instead. Also the page advance itself and the
// companion window kept in step with the box.
#include "guest.h"
#include "main_window.h"

using namespace main_window_fields;

namespace {
constexpr u32 COURSE_ID_WORD = 0x027E077C;  // the requested id follows
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 HUD_WORD = 0x027E103C;
constexpr u32 TOUCH_STATE = 0x027E0D78;
constexpr u32 HOLD_FLAG_BYTE = 0x027E0719;
constexpr u32 SCENE_OBJECT_WORD = 0x027E0E28;
constexpr u32 COUNTDOWNS = 0x027E0D04;
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
constexpr u32 ADVANCE_SOUND = 25;
constexpr u32 HUD_BLOCKS_TOUCH = 143;
constexpr u32 KEY_WORD_POPUP = 0x00FF0002;
constexpr u32 NEW_PAGE_TIMER = 120;
constexpr u32 COMPANION_HOLD = 4;

constexpr u32 V_ROW_AT_Y = 13, V_NEXT_PAGE = 21, V_MESSAGE_END = 22, V_POSITION = 27;
// Companion fields.
constexpr u32 C_CONTENT = 366, C_X = 376, C_Y = 380;
// Sprite field: the cell sprite's frame time.
constexpr u32 S_TIME = 100;
// HUD fields.
constexpr u32 H_STATE_A = 28, H_STATE_B = 32, H_ENABLE = 36;
// TouchState fields.
constexpr u32 T_DOWN = 12, T_EDGES = 52;

i32 s16_at(u32 a) { return (i16)mem_read16(a); }
u32 course_bits() { return mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)); }
bool course_change_pending() { return mem_read32(COURSE_ID_WORD) != mem_read32(COURSE_ID_WORD + 4); }
bool text_ended(u32 text) { return text == 0 || mem_read16(text) == 0; }
// The companion is set by every show; a window without one skips its part.
bool companion_has_content(u32 w) {
    const u32 c = mem_read32(w + W_COMPANION);
    return c != 0 && s16_at(c + C_CONTENT) > 0;
}
}  // namespace

// (window) -> 1 while the page has printed, waits for the player and the
// window is on the conversation screen.
GUEST_FN(main, 0x0203A27C, ARM, main_window_awaits_advance) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_window_text_done);
    if (R(0) != 1) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(msg_window_on_course_screen);
    const u32 mode = mem_read8(R(4) + W_PAGE_END);
    R(0) = (R(0) == 1 && (mode == 1 || mode == 2)) ? 1 : 0;
    POP_RETURN();
}

// (window): the companion follows the box while it shows content, and goes
// away while the box's text still prints.
GUEST_FN(main, 0x0203A318, ARM, main_window_companion_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 companion = mem_read32(R(4) + W_COMPANION);
    if (companion == 0) POP_RETURN();
    if (mem_read8(R(4) + W_HAS_OPTIONS) != 1 && mem_read8(R(4) + W_PAGE_FULL) == 0 &&
        !text_ended(mem_read32(R(4) + W_TEXT))) {
        R(0) = companion;
        CALL(msg_window_close);
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(main_window_companion_state);
    if (R(0) == 0) POP_RETURN();
    mem_write32(companion + C_X, (u32)s16_at(R(4) + W_POS_X));
    mem_write32(companion + C_Y, (u32)s16_at(R(4) + W_POS_Y));
    R(0) = companion;
    R(1) = COMPANION_HOLD;
    CALL(msg_window_set_timer);
    POP_RETURN();
}

GUEST_FN(main, 0x0203A39C, ARM, main_window_companion_state) {
    const u32 companion = mem_read32(R(0) + W_COMPANION);
    R(0) = companion != 0 ? (u32)s16_at(companion + C_CONTENT) : 0;
    RETURN();
}

// Slot 17: (window, touch x, touch y), once a frame with the last touch.
GUEST_FN(main, 0x0203A3B8, ARM, main_window_touch) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (s16_at(R(4) + W_TIMER) <= 0) POP_RETURN();
    CALL(msg_window_anchor_ready);
    if (R(0) == 0) POP_RETURN();
    const u32 pos = SP_ALLOC(8);
    R(0) = R(4);
    R(1) = pos;
    R(2) = pos + 4;
    CALL_REG(vslot(R(4), V_POSITION));
    R(5) -= mem_read32(pos);
    R(6) -= mem_read32(pos + 4);
    SP_FREE(8);
    const u32 hud = mem_read32(HUD_WORD);
    if (hud != 0 && s16_at(hud + H_STATE_A) == (i32)HUD_BLOCKS_TOUCH) POP_RETURN();
    if (course_change_pending()) POP_RETURN();
    if (course_bits() & 2) POP_RETURN();

    const u32 edges = mem_read16(TOUCH_STATE + T_EDGES);
    if (edges & 1) {
        if (mem_read8(R(4) + W_ENGINE) == 0 && mem_read32(COURSE_FLOW_WORD) != 0) {
            CALL(mode_process_kind2_phase);
            if (R(0) == 0) {
                R(0) = SCENE_OBJECT_WORD;
                CALL(ptr_field64_valid);
                if (R(0) == 0 && mem_read8(HOLD_FLAG_BYTE) == 0) {
                    const u32 h = mem_read32(HUD_WORD);
                    if (h != 0 && mem_read8(h + H_ENABLE) == 0) POP_RETURN();
                }
            }
        }
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        CALL(main_window_touch_word);
        if (R(0) == 1) POP_RETURN();
        R(0) = R(4);
        CALL(main_window_awaits_advance);
        if (R(0) == 1) mem_write8(R(4) + W_ARMED, 1);
        POP_RETURN();
    }
    if (mem_read8(TOUCH_STATE + T_DOWN) != 0) {
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        CALL(main_window_touch_word);
        POP_RETURN();
    }
    switch (mem_read8(R(4) + W_PAGE_END)) {
    case 3:
    case 4:
    case 7: POP_RETURN();
    case 5:
    case 6: {
        const i32 awaited = mem_read8(R(4) + W_PAGE_END) == 5 ? 3 : 5;
        const u32 h = mem_read32(HUD_WORD);
        if (h != 0 && s16_at(h + H_STATE_B) == awaited) {
            R(0) = R(4);
            R(1) = 1;
            CALL(main_window_advance);
        }
        POP_RETURN();
    }
    case 2:
        if (companion_has_content(R(4))) POP_RETURN();
        break;
    default: break;
    }
    if (edges & 2) {
        // A release while text prints finishes the page at once.
        mem_write32(R(4) + W_PRINTER_SPEED, 0);
        R(0) = R(4);
        CALL(main_window_advance_armed);
        if (R(0) == 1) {
            R(0) = R(4);
            R(1) = 1;
            CALL(main_window_advance);
        }
        mem_write32(R(4) + W_ARROW + S_TIME, 0);
        R(0) = R(4) + W_ARROW;
        CALL(cell_sprite_apply_frame);
    }
    POP_RETURN();
}

// (window, x, y relative to the window) -> 1 when a marked word was
// touched: its pop-up shows over it.
GUEST_FN(main, 0x0203A68C, ARM, main_window_touch_word) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 companion = mem_read32(R(4) + W_COMPANION);
    if (companion != 0 && s16_at(companion + C_CONTENT) > 0 && s16_at(companion + W_TIMER) <= 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = R(6);
    CALL_REG(vslot(R(4), V_ROW_AT_Y));
    const i32 row = (i32)R(0);
    u32 entry = 0;
    if (row >= 0 && row <= 3) {
        R(0) = R(4) + W_WORDS;
        R(1) = (u32)row;
        R(2) = R(5);
        CALL(msg_word_table_hit);
        entry = R(0);
    }
    if (entry == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 code = mem_read32(entry);
    if (((u32)mem_read8(code + 3) << 16 | mem_read16(code + 4)) != KEY_WORD_POPUP) {
        R(0) = 0;
        POP_RETURN();
    }
    R(5) = entry;
    R(0) = R(4);
    R(1) = (u32)row;
    CALL(msg_window_line_y);
    const u32 top = R(0);
    const i32 bx = (i16)(u16)(s16_at(R(4) + W_OFFSET_X) - (i32)(mem_read32(R(4) + W_WIDTH_CHARS) * 8) / 2) +
                   s16_at(R(4) + W_POS_X);
    const i32 by = (i16)(u16)(s16_at(R(4) + W_OFFSET_Y) - (i32)(mem_read32(R(4) + W_HEIGHT_CHARS) * 8) / 2) +
                   s16_at(R(4) + W_POS_Y);
    SP_ALLOC(8);
    mem_write32(SP, (u32)by);
    R(0) = R(4) + W_POPUP;
    R(1) = R(5);
    R(2) = top;
    R(3) = (u32)bx;
    CALL(msg_word_popup_touch);
    SP_FREE(8);
    mem_write8(R(4) + W_ARMED, 0);
    R(0) = 1;
    POP_RETURN();
}

// (window) -> 1 when an armed press may advance: no course change pending.
GUEST_FN(main, 0x0203B078, ARM, main_window_advance_armed) {
    R(0) = (mem_read8(R(0) + W_ARMED) != 0 && !course_change_pending()) ? 1 : 0;
    RETURN();
}

// (window, play sound) -> 1 when the window moved on: a full page goes to
// the next page, an ended text closes the window.
GUEST_FN(main, 0x0203B0A8, ARM, main_window_advance) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const bool on_screen = mem_read8(R(4) + W_ENGINE) == (course_bits() & 1);
    R(0) = R(4) + W_POPUP;
    CALL(msg_word_popup_close);
    mem_write8(R(4) + W_END_SHOWN, 0);
    mem_write8(R(4) + W_ICON_SHOWN, 0);
    bool moved = false, new_page = false;
    if (mem_read8(R(4) + W_PAGE_FULL) != 0) {
        mem_write16(R(4) + W_ARROW_HOLD, mem_read16(R(4) + W_HOLD_TIME));
        mem_write16(R(4) + W_TIMER, NEW_PAGE_TIMER);
        moved = new_page = true;
    } else if (text_ended(mem_read32(R(4) + W_TEXT))) {
        R(0) = R(4);
        CALL(msg_window_close);
        if (mem_read32(COURSE_FLOW_WORD) != 0) {
            R(0) = mem_read32(HUD_WORD);
            R(1) = 1;
            CALL(hud_signal_member);
            R(0) = mem_read32(HUD_WORD);
            R(1) = 1;
            CALL(hud_flags_all);
        }
        if (mem_read32(R(4) + W_CLIENT) == 0) {
            R(0) = R(4);
            CALL_REG(vslot(R(4), V_MESSAGE_END));
        }
        moved = true;
    }
    if (moved) {
        if (new_page) {
            R(0) = R(4);
            CALL_REG(vslot(R(4), V_NEXT_PAGE));
        }
        if (on_screen) {
            // Touches wait until the new page has settled.
            R(0) = COUNTDOWNS;
            R(1) = 0;
            CALL(raise_to_table_minimum);
        }
    }
    if (R(5) != 0 && moved && on_screen && mem_read8(R(4) + W_KIND) != 7) {
        R(0) = SOUND_MANAGER;
        R(1) = ADVANCE_SOUND;
        R(2) = 0;
        CALL(sound_effect_play);
    }
    R(0) = moved ? 1 : 0;
    POP_RETURN();
}
