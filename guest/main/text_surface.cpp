// Text surfaces: a rectangle of 4-bit characters with a font, spacing and
// alignment, placed in background characters (and mapped onto the
// background's screen) or, in derived classes, in OBJ characters; and the
// print cursor of one print run.
#include "guest.h"

namespace {
constexpr u32 VT_TEXT_SURFACE = 0x02057980, VT_BG_TEXT_SURFACE = 0x02057910, VT_TEXT_CURSOR = 0x020579B0;
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 LANGUAGE_WORD = 0x027E05F4;
constexpr u32 SLOT_CLEAR = 4;

void cursor_init(u32 cursor) {
    mem_write32(cursor + 0, VT_TEXT_CURSOR);
    mem_write32(cursor + 4, 0);
    mem_write16(cursor + 8, 0);
    mem_write16(cursor + 10, 0);
    mem_write16(cursor + 12, 0);
    mem_write16(cursor + 14, 0);
    mem_write32(cursor + 16, 3);
}
}  // namespace

// (surface, alignment) -> surface; an alignment of 255 keeps 0.
GUEST_FN(main, 0x02032D14, THUMB, bg_text_surface_ctor) {
    PUSH(4, LR);
    const u32 surface = R(0), align = R(1);
    CALL(text_surface_ctor);
    mem_write32(surface, VT_BG_TEXT_SURFACE);
    mem_write16(surface + 82, 0);
    if ((align & 0xFF) != 255) mem_write8(surface + 77, (u8)align);
    R(0) = surface;
    POP_RETURN();
}

GUEST_FN(main, 0x02032D3C, THUMB, bg_text_surface_ctor_b) {
    PUSH(4, LR);
    const u32 surface = R(0), align = R(1);
    CALL(text_surface_ctor);
    mem_write32(surface, VT_BG_TEXT_SURFACE);
    mem_write16(surface + 82, 0);
    if ((align & 0xFF) != 255) mem_write8(surface + 77, (u8)align);
    R(0) = surface;
    POP_RETURN();
}

// (surface, left, top, width; stack: height, background, palette, engine,
// first character, character-buffer override).
GUEST_FN(main, 0x02032D64, ARM, bg_text_surface_setup) {
    PUSH(4, LR);
    const u32 surface = R(0), left = R(1), top = R(2), width = R(3);
    const u32 height = STACK_ARG(4), bg = STACK_ARG(5), palette = STACK_ARG(6);
    const u32 engine = STACK_ARG(7), first = STACK_ARG(8), buffer = STACK_ARG(9);
    R(0) = surface;
    R(1) = width;
    R(2) = height;
    CALL(text_surface_set_size);
    mem_write8(surface + 80, (u8)engine);
    mem_write16(surface + 82, (u16)first);
    SP_ALLOC(16);
    R(0) = bg;
    R(1) = engine;
    CALL(bg_char_base_address);
    mem_write32(SP, 4);
    const u32 chars_base = R(0) + 32 * first;
    R(0) = surface + 16;
    R(1) = chars_base;
    R(2) = mem_read32(surface + 20);
    R(3) = mem_read32(surface + 24);
    CALL(g2d_canvas_init_bg);
    R(0) = bg;
    R(1) = engine;
    CALL(bg_screen_base_address);
    mem_write32(SP + 0, top);
    mem_write32(SP + 4, 32);
    mem_write32(SP + 8, first);
    mem_write32(SP + 12, palette);
    R(1) = mem_read32(surface + 20);
    R(2) = mem_read32(surface + 24);
    R(3) = left;
    CALL(g2d_bg_screen_set_canvas);
    SP_FREE(16);
    mem_write32(surface + 40, surface + 16);
    mem_write32(surface + 48, 2);
    mem_write32(surface + 52, 3);
    if (buffer != 0) mem_write32(surface + 16, buffer);
    R(0) = surface;
    R(1) = 0;
    CALL_REG(mem_read32(mem_read32(surface) + 4 * SLOT_CLEAR));
    POP_RETURN();
}

GUEST_FN(main, 0x02032E40, ARM, deleting_dtor_plain) {
    PUSH(4, LR);
    const u32 obj = R(0);
    CALL(mem_free);
    R(0) = obj;
    POP_RETURN();
}

// () -> 1 when the language index is not 0.
GUEST_FN(main, 0x02032E5C, ARM, language_index_nonzero) {
    R(0) = mem_read32(LANGUAGE_WORD) != 0 ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x02032E78, ARM, text_cursor_ctor) {
    cursor_init(R(0));
    RETURN();
}

GUEST_FN(main, 0x02032EC0, ARM, text_cursor_ctor_b) {
    cursor_init(R(0));
    RETURN();
}

// (surface) -> surface: empty, no font, size 0, spacing 2 and 3.
GUEST_FN(main, 0x02032F08, THUMB, text_surface_ctor) {
    const u32 s = R(0);
    mem_write32(s + 0, VT_TEXT_SURFACE);
    mem_write32(s + 4, 0);
    mem_write32(s + 8, 0);
    mem_write32(s + 12, 0);
    mem_write32(s + 56, 0);
    mem_write16(s + 60, 0);
    mem_write16(s + 74, 0);
    for (u32 i = 76; i <= 81; i++) mem_write8(s + i, 0);
    for (u32 i = 16; i < 40; i += 4) mem_write32(s + i, 0);
    for (u32 i = 40; i < 56; i += 4) mem_write32(s + i, 0);
    for (u32 i = 62; i < 74; i += 2) mem_write16(s + i, 0);
    mem_write32(s + 48, 2);
    mem_write32(s + 52, 3);
    RETURN();
}

GUEST_FN(main, 0x02032F80, THUMB, empty_method_thumb_a) { RETURN(); }

GUEST_FN(main, 0x02032F84, THUMB, deleting_dtor_plain_thumb) {
    PUSH(4, LR);
    const u32 obj = R(0);
    CALL(mem_free);
    R(0) = obj;
    POP_RETURN();
}

GUEST_FN(main, 0x02032F90, THUMB, nop_thumb_b) { RETURN(); }

GUEST_FN(main, 0x02032F94, ARM, text_surface_set_insert) {
    mem_write32(R(0) + 12, R(1));
    RETURN();
}

// (surface) -> its engine byte, 0 while the dual-view byte is set.
GUEST_FN(main, 0x02032FA0, ARM, surface_engine_get) {
    R(0) = mem_read8(R(0) + 80);
    TAIL(dual_view_gate);
}

// (surface) -> the font's line feed plus the line spacing.
GUEST_FN(main, 0x02032FB0, ARM, text_surface_line_advance) {
    const u32 s = R(0);
    const u32 info = mem_read32(mem_read32(s + 44));
    R(0) = (u32)(i32)(i8)mem_read8(info + 1) + mem_read32(s + 52);
    RETURN();
}

// (surface, width, height) -> 1
GUEST_FN(main, 0x02032FC8, ARM, text_surface_set_size) {
    const u32 s = R(0), w = R(1), h = R(2);
    mem_write16(s + 74, (u16)w);
    mem_write8(s + 76, (u8)h);
    mem_write32(s + 20, (w + 7) / 8);
    mem_write32(s + 24, (h + 7) / 8);
    R(0) = 1;
    RETURN();
}

// (surface, x, y, code; stack: colour): one glyph on the canvas.
GUEST_FN(main, 0x0203318C, ARM, text_surface_draw_char) {
    PUSH(4, LR);
    const u32 s = R(0), x = R(1), y = R(2), code = R(3), colour = STACK_ARG(4);
    SP_ALLOC(8);
    mem_write32(SP + 0, colour);
    mem_write32(SP + 4, code);
    R(0) = s + 16;
    R(1) = mem_read32(s + 44);
    R(2) = x;
    R(3) = y;
    CALL(g2d_draw_glyph);
    SP_FREE(8);
    POP_RETURN();
}

// (surface, colour): every character of the canvas filled with the colour.
GUEST_FN(main, 0x020331C0, ARM, text_surface_clear) {
    PUSH(4, LR);
    const u32 s = R(0);
    const u32 colour = (u32)abs32((i32)R(1)) & 15;
    const u32 size = (mem_read32(s + 20) * mem_read32(s + 24) * 32) & 0xFFFF;
    R(0) = colour * 0x11111111u;
    R(1) = mem_read32(s + 16);
    R(2) = size;
    CALL(cpu_fill_fast);
    POP_RETURN();
}

// (surface, address of a text pointer) -> 1 at a line feed.
GUEST_FN(main, 0x02033AB0, ARM, text_is_line_break) {
    R(0) = mem_read16(mem_read32(R(1))) == 10 ? 1 : 0;
    RETURN();
}
