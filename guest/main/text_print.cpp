// Laying message text out in a text surface and printing it: counting and
// measuring lines, placing each line by the surface's alignment, walking the
// text one unit at a time through the surface's virtual print steps (so that
// message windows can override single steps), expanding inserted texts and
// capitalising an inserted text that begins a sentence.
#include "guest.h"

namespace {
constexpr u32 MSG_MANAGER = 0x027E0C68;
constexpr u32 CLASS_TABLE = 0x02056F88, UPPER_TABLE = 0x02057088;
constexpr u32 LINE_DIRECTION = 0x02056378;
constexpr u32 SLOT_DRAW_CHAR = 3, SLOT_PRINT_UNIT = 6, SLOT_PRINT_CHAR = 7, SLOT_PRINT_CONTROL = 8,
              SLOT_LINE_BREAK = 9;
constexpr u32 TAG_PAGE_BREAK = 0x10000;

u32 code_tag(u32 code) { return (u32)mem_read8(code + 3) << 16 | mem_read16(code + 4); }
u32 cell_height(u32 surface) {
    const u32 info = mem_read32(mem_read32(surface + 44));
    return mem_read8(mem_read32(info + 8) + 1);
}
bool line_ends_here(i32 lines, i32 limit) { return limit >= 0 && smod32(lines, limit + 1) == limit; }
}  // namespace

// The advance of character c in the surface's font: its glyph, or the
// replacement glyph when the font lacks it.
#define GLYPH_ADVANCE(surface_, c_, out_)                                   \
    do {                                                                    \
        const u32 font_ = mem_read32((surface_) + 44);                      \
        R(0) = font_;                                                       \
        R(1) = (c_);                                                        \
        CALL(font_glyph_index);                                             \
        u32 glyph_ = R(0) & 0xFFFF;                                         \
        if (glyph_ == 0xFFFF) glyph_ = mem_read16(mem_read32(font_) + 2);   \
        R(0) = font_;                                                       \
        R(1) = glyph_;                                                      \
        CALL(font_glyph_widths);                                            \
        (out_) = (i32)(i8)mem_read8(R(0) + 2);                              \
    } while (0)

// (widget, message id, lines (negative: count them), colour (negative: the
// point's default)): the message centred vertically in the widget.
GUEST_FN(main, 0x020328A4, ARM, widget_print_msg) {
    PUSH(4, LR);
    const u32 w = R(0), id = R(1);
    i32 lines = (i32)R(2);
    i32 colour = (i32)R(3);
    const u32 frame = SP_ALLOC(16);
    R(0) = frame + 8;
    R(1) = MSG_MANAGER;
    R(2) = id;
    CALL(msg_get_text);
    const u32 text = R(0);
    if (lines < 0) {
        R(0) = w;
        R(1) = text;
        R(2) = 0xFFFFFFFF;
        CALL(text_count_lines);
        lines = (i32)R(0);
    }
    R(0) = w;
    R(1) = (u32)lines;
    CALL(text_height_of_lines);
    const i32 dy = sdiv32((i32)mem_read8(w + 76) - (i32)R(0), 2);
    if (colour < 0) colour = mem_read16(mem_read32(w + 292) + 6) & 0xFF;
    mem_write32(frame + 0, (u32)colour);
    mem_write32(frame + 4, 0);
    R(0) = w;
    R(1) = id;
    R(2) = 0;
    R(3) = (u32)dy;
    CALL(text_print_msg_at);
    SP_FREE(16);
    POP_RETURN();
}

// (surface, x, y, text; stack: colour): one line, aligned and laid out by
// the surface's settings.
GUEST_FN(main, 0x0203302C, ARM, text_draw_line) {
    PUSH(4, LR);
    const u32 s = R(0), text = R(3), colour = STACK_ARG(4);
    i32 x = (i32)R(1);
    const u32 y = R(2);
    mem_write8(s + 81, 1);
    const u32 align = mem_read8(s + 77);
    if (align == 1 || align == 2) {
        R(0) = s;
        R(1) = text;
        CALL(text_line_width);
        x = (i16)(x + (i32)(mem_read16(s + 74) >> 1) - sdiv32((i32)R(0), 2));
    }
    const u32 mode = mem_read8(s + 78);
    SP_ALLOC(16);
    if (mode == 0) {
        mem_write32(SP + 0, text);
        mem_write32(SP + 4, 0);
        mem_write32(SP + 8, mem_read16(LINE_DIRECTION));
        R(0) = s + 40;
        R(1) = (u32)x;
        R(2) = y;
        R(3) = colour;
        CALL(g2d_text_draw_line);
    } else if (mode == 1) {
        const i32 cell = mem_read8(s + 79);
        for (u32 i = 0, p = text; mem_read16(p) != 0; i++, p += 2) {
            LOOP_BACK();
            const u32 c = mem_read16(p);
            i32 adv;
            GLYPH_ADVANCE(s, c, adv);
            mem_write32(SP + 0, colour);
            R(0) = s;
            R(1) = (u32)(x + (cell >> 1) + (i32)i * cell - sdiv32(adv, 2));
            R(2) = y;
            R(3) = c;
            CALL_REG(vslot(s, SLOT_DRAW_CHAR));
        }
    }
    SP_FREE(16);
    POP_RETURN();
}

// (surface, message id, dx, dy; stack: colour, insertion provider): the
// whole message, unit by unit through virtual slot 6.
GUEST_FN(main, 0x02033210, ARM, text_print_msg_at) {
    PUSH(4, LR);
    const u32 s = R(0), id = R(1), dx = R(2), dy = R(3);
    const u32 colour = STACK_ARG(4), provider = STACK_ARG(5);
    mem_write8(s + 81, 1);
    mem_write32(s + 8, provider);
    const u32 cursor = SP_ALLOC(24);
    R(0) = cursor;
    CALL(text_cursor_ctor);
    R(0) = cursor + 4;
    R(1) = MSG_MANAGER;
    R(2) = id;
    CALL(msg_get_text);
    mem_write32(cursor + 16, mem_read8(s + 77));
    R(0) = s;
    R(1) = cursor;
    R(2) = 0xFFFFFFFF;
    CALL(text_cursor_begin);
    mem_write16(cursor + 14, (u16)(colour & 0xFF));
    for (;;) {
        LOOP_BACK();
        const u32 t = mem_read32(cursor + 4), ins = mem_read32(s + 12);
        if ((t == 0 || mem_read16(t) == 0) && (ins == 0 || mem_read16(ins) == 0)) break;
        R(0) = s;
        R(1) = cursor;
        R(2) = dx;
        R(3) = dy;
        CALL_REG(vslot(s, SLOT_PRINT_UNIT));
    }
    SP_FREE(24);
    POP_RETURN();
}

// Slot 6 (surface, cursor, dx, dy) -> 1: a unit of the inserted text while
// one is pending, else of the cursor's text.
GUEST_FN(main, 0x020332E0, ARM, text_print_unit) {
    PUSH(4, LR);
    const u32 s = R(0), cursor = R(1), dx = R(2), dy = R(3);
    CALL(text_insert_pending);
    u32 ptr_word;
    if (R(0) != 0) {
        ptr_word = s + 12;
    } else {
        const u32 t = mem_read32(cursor + 4);
        if (t == 0 || mem_read16(t) == 0) {
            R(0) = 1;
            POP_RETURN();
        }
        ptr_word = cursor + 4;
    }
    SP_ALLOC(8);
    mem_write32(SP, dy);
    R(0) = s;
    R(1) = cursor;
    R(2) = ptr_word;
    R(3) = dx;
    CALL(text_print_unit_from);
    SP_FREE(8);
    R(0) = 1;
    POP_RETURN();
}

// Slot 7 (surface, cursor, text pointer word, dx; stack: dy) -> 1: a line
// feed or one drawn character.
GUEST_FN(main, 0x0203335C, ARM, text_print_char_unit) {
    PUSH(4, LR);
    const u32 s = R(0), cursor = R(1), ptr_word = R(2), dx = R(3), dy = STACK_ARG(4);
    const u32 c = mem_read16(mem_read32(ptr_word));
    if (c == 10) {
        R(0) = ptr_word;
        CALL(msg_text_next_char);
        R(0) = s;
        R(1) = cursor;
        CALL(text_cursor_line_start);
        R(0) = s;
        CALL(text_surface_line_advance);
        mem_write16(cursor + 10, (u16)(mem_read16(cursor + 10) + R(0)));
    } else {
        SP_ALLOC(8);
        mem_write32(SP, dy);
        R(0) = s;
        R(1) = c;
        R(2) = cursor;
        R(3) = dx;
        CALL(text_draw_cursor_char);
        SP_FREE(8);
        R(0) = ptr_word;
        CALL(msg_text_next_char);
    }
    R(0) = 1;
    POP_RETURN();
}

// Slot 8 (surface, cursor, text pointer word, dx; stack: dy): a control
// code: its inserted text starts printing at once, an inline icon moves the
// cursor by its width.
GUEST_FN(main, 0x020333DC, ARM, text_print_control_unit) {
    PUSH(4, LR);
    const u32 s = R(0), cursor = R(1), ptr_word = R(2), dx = R(3), dy = STACK_ARG(4);
    const u32 code = mem_read32(ptr_word);
    const u32 tag = code_tag(code);
    SP_ALLOC(8);
    u32 result = 1;
    R(0) = s;
    R(1) = code;
    CALL(text_resolve_insert);
    if (R(0) != 0) {
        R(0) = s;
        CALL(text_insert_pending);
        if (R(0) == 1) {
            mem_write32(SP, dy);
            R(0) = s;
            R(1) = cursor;
            R(2) = s + 12;
            R(3) = dx;
            CALL(text_print_unit_from);
            result = R(0);
        }
    }
    R(0) = s;
    R(1) = tag;
    CALL(text_code_takes_space);
    if (R(0) == 1) {
        R(0) = ptr_word;
        CALL(msg_icon_code_width);
        mem_write16(cursor + 8, (u16)(mem_read16(cursor + 8) + R(0)));
    }
    R(0) = ptr_word;
    CALL(msg_text_next_char);
    SP_FREE(8);
    R(0) = result;
    POP_RETURN();
}

// (surface, character, cursor, dx; stack: dy): one character at the cursor
// in its colour; the first letter of an inserted text that begins a
// sentence is upper-cased in languages other than index 0.
GUEST_FN(main, 0x02033484, ARM, text_draw_cursor_char) {
    PUSH(4, LR);
    const u32 s = R(0), cursor = R(2), dx = R(3), dy = STACK_ARG(4);
    u32 c = R(1) & 0xFFFF;
    R(0) = s;
    CALL(text_insert_pending);
    const u32 pending = R(0);
    CALL(language_index_nonzero);
    const u32 language = R(0);
    if (pending == 1 && language != 0 && mem_read8(s + 81) != 0 && c != 10 && c != 32 && c != 0x3000) {
        if (c < 128 && (mem_read16(CLASS_TABLE + 2 * c) & 0x10)) c = mem_read16(UPPER_TABLE + 2 * c);
        else if (c >= 224 && c <= 252) c -= 32;
        else if (c == 339) c = 338;
        mem_write8(s + 81, 0);
    }
    SP_ALLOC(8);
    mem_write32(SP + 0, mem_read16(cursor + 14));
    mem_write32(SP + 4, c);
    R(0) = s + 16;
    R(1) = mem_read32(s + 44);
    R(2) = (u32)((i32)(i16)mem_read16(cursor + 8) + (i32)dx);
    R(3) = (u32)((i32)(i16)mem_read16(cursor + 10) + (i32)dy);
    CALL(g2d_draw_glyph);
    SP_FREE(8);
    i32 adv;
    GLYPH_ADVANCE(s, c, adv);
    mem_write16(cursor + 8, (u16)(mem_read16(cursor + 8) + adv + (i32)mem_read32(s + 48)));
    CALL(language_index_nonzero);
    if (R(0) != 0 && (c == '!' || c == '.' || c == '?')) mem_write8(s + 81, 1);
    POP_RETURN();
}

// (surface, text pointer word, dx; stack: dy) -> 1 at the end of that
// text, else the virtual step's result.
GUEST_FN(main, 0x020335E4, ARM, text_print_unit_from) {
    PUSH(4, LR);
    const u32 s = R(0), cursor = R(1), ptr_word = R(2), dx = R(3), dy = STACK_ARG(4);
    const u32 p = mem_read32(ptr_word);
    if (p == 0 || mem_read16(p) == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    SP_ALLOC(8);
    mem_write32(SP, dy);
    R(0) = s;
    R(1) = cursor;
    R(2) = ptr_word;
    R(3) = dx;
    CALL_REG(vslot(s, mem_read16(p) == 0x1A ? SLOT_PRINT_CONTROL : SLOT_PRINT_CHAR));
    SP_FREE(8);
    POP_RETURN();
}

// (surface, text, page limit) -> the widest line's width.
GUEST_FN(main, 0x02033658, ARM, text_max_line_width) {
    PUSH(4, LR);
    const u32 s = R(0), text = R(1);
    const i32 limit = (i32)R(2);
    R(0) = s;
    R(1) = text;
    CALL(text_measure_line);
    i32 widest = (i32)R(0);
    const u32 ptr_word = SP_ALLOC(8);
    mem_write32(ptr_word, text);
    i32 lines = 0;
    bool line_start = true, first_line = true;
    for (;;) {
        LOOP_BACK();
        const u32 p = mem_read32(ptr_word);
        if (p == 0 || mem_read16(p) == 0) break;
        const u32 u = mem_read16(p);
        if (u == 10) {
            lines++;
            if (line_ends_here(lines, limit)) break;
            line_start = true;
            first_line = false;
        } else {
            if (u == 0x1A && code_tag(p) == TAG_PAGE_BREAK && !line_start) break;
            if (line_start && !first_line) {
                R(0) = s;
                R(1) = p;
                CALL(text_measure_line);
                if ((i32)R(0) >= widest) widest = (i32)R(0);
            }
            line_start = false;
        }
        R(0) = ptr_word;
        CALL(msg_text_next_char);
    }
    SP_FREE(8);
    R(0) = (u32)widest;
    POP_RETURN();
}

// (surface, cursor): x back to the margin; alignment mode 2 first centres
// the line about to be printed.
GUEST_FN(main, 0x0203373C, ARM, text_cursor_line_start) {
    PUSH(4, LR);
    const u32 s = R(0), cursor = R(1);
    if (mem_read32(cursor + 16) == 2) {
        R(0) = s;
        R(1) = mem_read32(cursor + 4);
        CALL(text_line_centre_offset);
        mem_write16(cursor + 12, (u16)R(0));
    }
    mem_write16(cursor + 8, mem_read16(cursor + 12));
    POP_RETURN();
}

// (surface, n) -> n cell heights and n - 1 line spacings.
GUEST_FN(main, 0x02033794, ARM, text_height_of_lines) {
    const u32 s = R(0), n = R(1);
    R(0) = n * cell_height(s) + (n - 1) * mem_read32(s + 52);
    RETURN();
}

// (surface, text, page limit) -> lines up to the limit, trailing empty
// lines not counted, an empty text counting 1.
GUEST_FN(main, 0x020337B8, ARM, text_count_lines) {
    PUSH(4, LR);
    const i32 limit = (i32)R(2);
    const u32 ptr_word = SP_ALLOC(8);
    mem_write32(ptr_word, R(1));
    i32 lines = 0, last = 0;
    for (;;) {
        LOOP_BACK();
        const u32 p = mem_read32(ptr_word);
        if (p == 0 || mem_read16(p) == 0) break;
        const u32 u = mem_read16(p);
        if (u == 10) {
            lines++;
            if (line_ends_here(lines, limit)) break;
        } else if (u == 0x1A && code_tag(p) == TAG_PAGE_BREAK) {
            break;
        } else {
            last = lines;
        }
        R(0) = ptr_word;
        CALL(msg_text_next_char);
    }
    SP_FREE(8);
    R(0) = (u32)(last + 1);
    POP_RETURN();
}

GUEST_FN(main, 0x02033864, ARM, text_cursor_begin) {
    PUSH(4, LR);
    const u32 s = R(0), cursor = R(1), limit = R(2);
    R(1) = cursor + 4;
    R(2) = limit;
    CALL(text_block_margin);
    mem_write16(cursor + 12, (u16)R(0));
    R(0) = s;
    R(1) = cursor;
    CALL(text_cursor_line_start);
    POP_RETURN();
}

// (surface, text pointer word, page limit) -> the left margin of the block.
GUEST_FN(main, 0x0203388C, ARM, text_block_margin) {
    const u32 align = mem_read8(R(0) + 77);
    if (align != 1 && align != 2) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    R(1) = mem_read32(R(1));
    CALL(text_block_centre_offset);
    POP_RETURN();
}

GUEST_FN(main, 0x020338C0, ARM, text_block_centre_offset) {
    PUSH(4, LR);
    const u32 s = R(0);
    CALL(text_max_line_width);
    R(0) = (u32)sdiv32((i32)mem_read16(s + 74) - (i32)R(0), 2);
    POP_RETURN();
}

GUEST_FN(main, 0x020338F4, ARM, text_line_centre_offset) {
    PUSH(4, LR);
    const u32 s = R(0);
    CALL(text_measure_line);
    R(0) = (u32)sdiv32((i32)mem_read16(s + 74) - (i32)R(0), 2);
    POP_RETURN();
}

// (surface, text) -> the pixel width of the line, inserted texts and icon
// widths included, less one spacing.
GUEST_FN(main, 0x02033928, ARM, text_measure_line) {
    const u32 s = R(0), text = R(1);
    if (text == 0 || mem_read16(text) == 0) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    const i32 spacing = (i32)mem_read32(s + 48);
    i32 total = 0;
    const u32 ptr_word = SP_ALLOC(8);
    mem_write32(ptr_word, text);
    for (;;) {
        LOOP_BACK();
        const u32 p = mem_read32(ptr_word);
        if (p == 0 || mem_read16(p) == 0) break;
        R(0) = s;
        R(1) = ptr_word;
        CALL_REG(vslot(s, SLOT_LINE_BREAK));
        if (R(0) != 0) break;
        const u32 u = mem_read16(p);
        if (u == 0x1A) {
            R(0) = s;
            R(1) = p;
            CALL(text_resolve_insert);
            if (R(0) != 0) {
                R(0) = s;
                CALL(text_insert_pending);
                if (R(0) == 1) {
                    R(0) = s;
                    R(1) = mem_read32(s + 12);
                    CALL(text_measure_line);
                    total += (i32)R(0);
                    mem_write32(s + 12, 0);
                }
            }
            R(0) = s;
            R(1) = code_tag(p);
            CALL(text_code_takes_space);
            if (R(0) == 1) {
                R(0) = ptr_word;
                CALL(msg_icon_code_width);
                total += (i32)R(0);
            }
        } else {
            i32 adv;
            GLYPH_ADVANCE(s, u, adv);
            total += adv + spacing;
        }
        R(0) = ptr_word;
        CALL(msg_text_next_char);
    }
    SP_FREE(8);
    R(0) = (u32)(total - spacing);
    POP_RETURN();
}
