// The main message window's print step and its character and control-code
// handlers: one unit of the message per step, option text routed into the
// choice box row by row, span markers for touchable words, and the HUD
// prompts that hold the text until the player has acted.
#include <cstring>
#include <initializer_list>
#include <set>
#include "game_hooks.h"
#include "guest.h"
#include "main_window.h"
#include "log.h"

using namespace main_window_fields;

namespace {

enum : u32 {
    HUD_WORD = 0x027E103C,
    MAP_WORD = 0x027E077C,
    MAP_FLAGS = 0x02056BA0,
    GAME_MODE = 0x027E0618,
    ADV_WORD = 0x027E1054,
    COURSE_LIST_WORD = 0x027E0F7C,
    SOUND_MANAGER = 0x020EEC3C,
    SPACING_RECORD = 0x027E0D04,
    // choice box fields
    B_ROW_HEIGHT = 356,
    B_COUNT = 366,
    B_PAGE_MODE = 337,
    // TextCursor fields
    C_PTR = 4,
    C_PEN_X = 8,
    C_PEN_Y = 10,
    C_LINE_X = 12,
    C_COLOUR = 14,
    C_CHAR_DELAY = 20,
    C_DELAY = 24,
    C_CALLBACK = 28,
    C_ARG0 = 32,
    C_ARG1 = 36,
    // marker table
    M_COUNTS = 260,
    // tags
    TAG_WAIT = 0x1000A,
    TAG_SOUND = 0x20000,
    TAG_COLOUR = 0xFF0000,
    TAG_SPAN = 0xFF0002,
    NO_GLYPH = 0xFFFF,
    FONT_UNKNOWN = 2,
};

// Window and text position already named by the variant-6 diagnostic (a
// message, not guest state): one report for each place the text stalls.
std::set<u64> variant6_reported;

u32 pen_x(u32 cursor) { return (u32)(i32)(i16)mem_read16(cursor + C_PEN_X); }
u32 map_bit() { return mem_read8(MAP_FLAGS + mem_read32(MAP_WORD)) & 1; }

void set_wait(u32 window, u32 delay, u32 callback) {
    const u32 c = window + W_PRINTER;
    mem_write32(c + C_DELAY, delay);
    mem_write32(c + C_CALLBACK, callback);
    mem_write32(c + C_ARG0, callback ? window : 0);
    mem_write32(c + C_ARG1, 0);
}

}  // namespace

// (window, cursor, x offset, y offset) -> 1 when a unit was consumed, the
// text has ended or the frame is still opening; 0 when nothing could print.
GUEST_BODY(text_printer_step_body) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(msg_window_anchor_ready, 0x0203B234);
    if (R(0) == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    const u32 y = R(7) + (mem_read8(R(4) + W_COMPACT) ? (u32)-12 : 0);
    const u32 p = mem_read32(R(5) + C_PTR);
    const u32 tag = mem_read16(p) == 0x1A ? tag_at(p) : 0;
    if (tag != TAG_WAIT && tag != TAG_SOUND && tag != TAG_COLOUR) {
        R(0) = R(4) + W_WORDS;
        R(1) = pen_x(R(5));
        CALL(msg_word_char_step, 0x0203B290);
    }
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = y;
    POP();
    TAIL(sprite_text_print_unit);
}

// The table entry of the step: the game layer's text-speed hook runs the
// body once and repeats it over runs of plain characters.
GUEST_FN(main, 0x0203B220, ARM, text_printer_step) { hook_text_speed(ctx, text_printer_step_body); }

// Slot 7: (window, cursor, address of the character pointer, x offset; y
// offset on the stack) -> 1 or 0.
GUEST_FN(main, 0x0203B2CC, ARM, main_window_print_char) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (mem_read16(mem_read32(R(6))) == 0x0A) {
        R(0) = R(4) + W_WORDS;
        R(1) = pen_x(R(5));
        CALL(msg_word_end);
        mem_write16(R(4) + W_LINE_COUNT, (u16)(mem_read16(R(4) + W_LINE_COUNT) + 1));
        R(0) = R(4);
        CALL(main_window_page_row);
        if (R(0) == 0) mem_write8(R(4) + W_PAGE_FULL, 1);
    }
    if ((i8)mem_read8(R(4) + W_KIND) == 6) {
        // Such a window never moves its cursor: with no delay per character
        // the print driver calls this step again and again within one frame
        // (as the game does). Say which window it is.
        const i32 delay = (i32)mem_read32(R(5) + C_CHAR_DELAY);
        const u64 where = ((u64)R(4) << 32) | mem_read32(R(6));
        if (delay <= 0 && variant6_reported.insert(where).second)
            log_printf("message window %08x of variant 6 prints nothing with a character delay of %d: its print "
                       "driver repeats the step at text %08x without end\n",
                       R(4), delay, mem_read32(R(6)));
        R(0) = 1;
        POP_RETURN();
    }
    const u32 target = mem_read8(R(4) + W_PRINT_TARGET);
    if (target == 0) {
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        R(3) = R(7);
        POP();
        TAIL(msg_window_print_char);
    }
    if (target != 1) {
        R(0) = 0;
        POP_RETURN();
    }
    // The option code that opened this row's marker names the row.
    R(0) = R(4);
    CALL(main_window_page_row);
    const u32 line = R(0);
    const u32 table = R(4) + W_WORDS;
    const u32 index = mem_read16(table + M_COUNTS + 2 * line);
    const u32 code = mem_read32(table + 4 + 64 * line + 8 * index);
    R(8) = (u32)(i32)(i16)(u16)(mem_read16(code + 4) + 1);
    R(0) = mem_read32(R(4) + W_COMPANION);
    R(1) = R(5);
    R(2) = R(8);
    R(3) = tag_at(code);
    CALL(choice_box_print_char);
    POP_RETURN();
}

// (box, the message window's cursor, option row 1-4, the option's tag) -> 1
GUEST_FN(main, 0x0203CB18, ARM, choice_box_print_char) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(4);
    R(1) = 1;
    CALL(sprite_text_prepare);
    const u32 ptr = R(5) + C_PTR;
    R(7) = mem_read16(mem_read32(ptr));
    if (mem_read8(R(4) + W_INK) != 1 && R(7) != 0x0A && R(7) != 0x20 && R(7) != 0x3000) mem_write8(R(4) + W_INK, 1);
    R(0) = R(4);
    R(1) = ptr;
    CALL_REG(vslot(R(4), 9));
    if (R(0) == 0) {
        const i32 row = (i32)R(6) - (i16)mem_read16(R(4) + B_COUNT) + 3;
        SP_ALLOC(8);
        mem_write32(SP + 0, (u32)(i32)(i16)mem_read16(R(5) + C_COLOUR));
        mem_write32(SP + 4, R(7));
        R(0) = R(4) + 16;
        R(1) = mem_read32(R(4) + 44);
        R(2) = pen_x(R(5));
        R(3) = (u32)row * (u32)(i32)(i16)mem_read16(R(4) + B_ROW_HEIGHT);
        CALL(g2d_draw_glyph);
        SP_FREE(8);
        const u32 font = mem_read32(R(4) + 44);
        R(0) = font;
        R(1) = R(7);
        CALL(font_glyph_index);
        R(1) = (R(0) & 0xFFFF) == NO_GLYPH ? mem_read16(mem_read32(font) + FONT_UNKNOWN) : R(0);
        R(0) = font;
        CALL(font_glyph_widths);
        const u32 advance = (u32)(i32)(i8)mem_read8(R(0) + 2);
        mem_write16(R(5) + C_PEN_X, (u16)(pen_x(R(5)) + mem_read32(R(4) + W_SPACING_X) + advance));
    }
    R(0) = ptr;
    CALL(msg_text_next_char);
    R(0) = 1;
    POP_RETURN();
}

// Slot 9 of the box: (box, address of a character pointer) -> 1 at a line
// feed or any control code but colour and span.
GUEST_FN(main, 0x0203CABC, ARM, choice_box_is_break) {
    const u32 p = mem_read32(R(1));
    const u32 unit = mem_read16(p);
    u32 result = 0;
    if (unit == 0x0A) result = 1;
    else if (unit == 0x1A) result = (tag_at(p) != TAG_COLOUR && tag_at(p) != TAG_SPAN) ? 1 : 0;
    R(0) = result;
    RETURN();
}

// (box, the message window's cursor on an option code): the option's line
// starts centred in the box.
GUEST_FN(main, 0x0203CD18, ARM, choice_box_begin_line) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 local = SP_ALLOC(8);
    mem_write32(local, mem_read32(R(5) + C_PTR));
    R(0) = local;
    CALL(msg_text_next_char);
    R(0) = R(4);
    R(1) = mem_read32(local);
    CALL(text_line_centre_offset);
    SP_FREE(8);
    mem_write16(R(5) + C_LINE_X, (u16)R(0));
    mem_write16(R(5) + C_PEN_X, (u16)R(0));
    mem_write8(R(4) + B_PAGE_MODE, 7);
    POP_RETURN();
}

namespace {

// The prompt sprites of the game mode and the prompt's centre at the code.
void prompt_sprites(CpuContext *ctx, auto site_, u32 window, u32 cursor, u32 code_ptr_addr, u32 r1, u32 r2,
                    u32 r3, u32 r4, u32 r5, u32 r6) {
    const u32 mode = mem_read32(GAME_MODE);
    // {sprite, resource, sequence} of the two prompts, which show in the end
    // mark's and the icon's sprites
    u32 set[2][3] = {};
    const bool known = mode == 2 || mode == 6;
    if (mode == 2) {
        const u32 v[2][3] = {{W_END_MARK, 0, 0}, {W_ICON, 3, 13}};
        std::memcpy(set, v, sizeof set);
    } else if (mode == 6) {
        const u32 v[2][3] = {{W_END_MARK, 100, 1}, {W_ICON, 88, 7}};
        std::memcpy(set, v, sizeof set);
    }
    if (known) {
        const u32 rets[2] = {r1, r2};
        for (int n = 0; n < 2; n++) {
            SP_ALLOC(8);
            mem_write32(SP + 0, 0);
            mem_write32(SP + 4, 0);
            R(0) = window + set[n][0];
            R(1) = set[n][1];
            R(2) = set[n][2];
            R(3) = 2;
            CALL(cell_sprite_init, rets[n]);
            SP_FREE(8);
        }
    }
    const u32 rets[2] = {r3, r4};
    int n = 0;
    for (u32 sprite : {(u32)W_END_MARK, (u32)W_ICON}) {
        SP_ALLOC(8);
        mem_write32(SP, 0);
        R(0) = window + sprite;
        R(1) = 0;
        R(2) = 0;
        R(3) = 0;
        CALL(cell_sprite_start_sequence, rets[n++]);
        SP_FREE(8);
    }
    R(0) = code_ptr_addr;
    CALL(msg_icon_code_width, r5);
    mem_write32(window + W_END_X, pen_x(cursor) + (u32)sdiv32((i32)R(0), 2));
    R(0) = code_ptr_addr;
    CALL(msg_icon_code_height, r6);
    mem_write32(window + W_END_Y,
                (u32)(i32)(i16)mem_read16(cursor + C_PEN_Y) + (u32)sdiv32((i32)R(0), 2));
}

}  // namespace

// Slot 8: (window, cursor, address of the character pointer on 0x001A, x
// offset; y offset on the stack) -> 0 when the code is held back, else the
// text window's handler's result.
GUEST_FN(main, 0x0203B7D0, ARM, main_window_control_code) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 code = mem_read32(R(6));
    const u32 tag = tag_at(code);
    const u32 hud = mem_read32(HUD_WORD);
    if (tag >= 0x10000 && tag <= 0x10003) {
        R(0) = R(4) + W_WORDS;
        R(1) = pen_x(R(5));
        CALL(msg_word_end);
        const u32 box = mem_read32(R(4) + W_COMPANION);
        if (tag == 0x10000) {
            R(0) = box;
            R(1) = 0;
            CALL_REG(vslot(box, 4));
        }
        mem_write8(R(4) + W_HAS_OPTIONS, 1);
        mem_write8(R(4) + W_PRINT_TARGET, 1);
        R(0) = box;
        R(1) = R(5);
        CALL(choice_box_begin_line);
        // Option text prints without pauses.
        mem_write32(R(5) + C_CHAR_DELAY, 0);
        R(0) = SPACING_RECORD;
        R(1) = 1;
        CALL(raise_to_table_minimum);
        R(0) = R(4) + W_WORDS;
        R(1) = R(6);
        R(2) = pen_x(R(5));
        R(3) = 255;
        CALL(msg_word_begin);
    } else if (tag == TAG_SPAN) {
        if (mem_read8(R(4) + W_PRINT_TARGET) != 1) {
            R(0) = R(4) + W_WORDS;
            R(1) = pen_x(R(5));
            CALL(msg_word_end);
            R(0) = R(4) + W_WORDS;
            R(1) = R(6);
            R(2) = pen_x(R(5));
            R(3) = (u32)(i32)(i16)(u16)(mem_read8(code + 6) + 1);
            CALL(msg_word_begin);
        }
    } else if (tag == 0x10015) {
        if (hud != 0) {
            set_wait(R(4), 0xA000, FN_PTR(main_window_prompt_wait_a));
            R(0) = hud;
            R(1) = mem_read8(code + 6);
            R(2) = mem_read8(code + 7);
            CALL(hud_prompt_begin);
            if (mem_read8(R(4) + W_ENGINE) == 0)
                prompt_sprites(ctx, site_, R(4), R(5), R(6), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(),
                               NEXT_SITE(), NEXT_SITE());
        }
    } else if (tag == 0x10018) {
        if (hud != 0) {
            if (map_bit()) {
            R(0) = 0;
            POP_RETURN();
        }
            set_wait(R(4), 0xA000, FN_PTR(main_window_prompt_wait_b));
            if (mem_read8(R(4) + W_ENGINE) == 0)
                prompt_sprites(ctx, site_, R(4), R(5), R(6), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(),
                               NEXT_SITE(), NEXT_SITE());
        }
    } else if (tag == 0x10019) {
        if (hud != 0) {
            R(0) = hud;
            CALL(hud_active_member);
            // No screen object, no window attached to it.
            if (R(0) != 0 && mem_read32(R(0) + 580) == R(4)) {
                R(0) = hud;
                R(1) = R(4);
                CALL(hud_member_release);
            }
        }
    } else if (tag == 0x10016) {
        if (map_bit()) {
            R(0) = 0;
            POP_RETURN();
        }
        const u32 adv = mem_read32(ADV_WORD);
        if (adv != 0 && mem_read8(mem_read32(adv + 4) + 153) != 0) CALL(course_request_41);
    } else if (tag == 0x10017 || tag == 0x1001A) {
        if (map_bit()) {
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = mem_read32(ADV_WORD);
        R(1) = mem_read8(code + 6);
        R(2) = tag == 0x1001A ? 1 : 0;
        CALL(adv_start_once);
    } else if (tag == 0x1001B) {
        if (hud != 0) {
            R(0) = hud;
            R(1) = 1;
            R(2) = mem_read16(code + 6);
            CALL(hud_panel_set);
            mem_write8(R(4) + W_HUD_PANEL, 1);
        }
    } else if (tag == 0x1001C) {
        if (hud != 0) {
            R(0) = hud;
            R(1) = mem_read16(code + 6) == 0 ? 1 : 0;
            CALL(hud_set_byte41);
            mem_write8(R(4) + W_HUD_BYTE41, 1);
        }
    }
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    POP();
    TAIL(msg_window_print_control);
}

// Wait callbacks of the prompt codes, called with (window, 0) once the
// delay has run out; 0 keeps the text waiting.
GUEST_FN(main, 0x0203C0F8, ARM, main_window_prompt_wait_a) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + W_ENGINE) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = SOUND_MANAGER;
    R(1) = 6;
    CALL(sound_effect_play);
    R(0) = mem_read32(HUD_WORD);
    R(1) = R(4);
    CALL(hud_attach_window);
    mem_write8(R(4) + W_END_SHOWN, 1);
    mem_write8(R(4) + W_ICON_SHOWN, 1);
    set_wait(R(4), 0x16000, 0);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0203C15C, ARM, main_window_prompt_wait_b) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (map_bit()) {
        R(0) = 0;
        POP_RETURN();
    }
    mem_write8(R(4) + W_END_SHOWN, 1);
    R(0) = mem_read32(HUD_WORD);
    CALL(hud_active_member);
    R(5) = (u32)(i32)(i8)mem_read8(R(0) + 591);
    R(0) = mem_read32(COURSE_LIST_WORD);
    R(1) = R(5);
    CALL(course_list_entry);
    const u32 entry = R(0);
    R(0) = mem_read32(ADV_WORD);
    R(1) = mem_read8(entry + 1);
    R(2) = 0;
    CALL(adv_start_once);
    R(0) = SOUND_MANAGER;
    R(1) = 6;
    CALL(sound_effect_play);
    R(0) = mem_read32(HUD_WORD);
    R(1) = R(5);
    CALL(hud_prompt_finish);
    set_wait(R(4), 0xA000, FN_PTR(main_window_prompt_wait_c));
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0203C218, ARM, main_window_prompt_wait_c) {
    const u32 adv = mem_read32(ADV_WORD);
    if (mem_read8(mem_read32(adv + 4) + 149) != 0 || map_bit()) {
        R(0) = 0;
        RETURN();
    }
    mem_write8(R(0) + W_ICON_SHOWN, 1);
    set_wait(R(0), 0x16000, 0);
    R(0) = 1;
    RETURN();
}
