// Glyphs and text drawn into character canvases: a glyph looked up, placed
// by the font's glyph flags and blitted character by character with a
// colour offset (pixels of value 0 leave the canvas alone); text drawn
// glyph by glyph along a direction, line by line, aligned in an area and
// anchored at a point or placed in a rectangle.
#include "guest.h"

namespace {

enum : u32 {
    NO_GLYPH = 0xFFFF,
    // FontInfo and its glyph cells
    I_LINE_FEED = 1,
    I_UNKNOWN = 2,
    I_CELLS = 8,
    G_CELL_W = 0,
    G_CELL_H = 1,
    G_CELL_BYTES = 2,
    G_BPP = 6,
    G_FLAGS = 7,
    // G2dCharCanvas
    C_CHARS = 0,
    C_WIDTH = 4,
    C_HEIGHT = 8,
    C_BPP = 12,
    C_LAYOUT = 16,
    C_OPS = 20,
    // G2dGlyphBlit
    B_CHAR = 0,
    B_CELL = 4,
    B_X = 8,
    B_Y = 12,
    B_W = 16,
    B_H = 20,
    B_ROW_BITS = 24,
    B_GLYPH_BPP = 28,
    B_CANVAS_BPP = 32,
    B_COLOUR = 36,
    BLIT_SIZE = 40,
    // G2dTextCanvas
    T_CANVAS = 0,
    T_FONT = 4,
    T_HSPACE = 8,
    T_VSPACE = 12,
};

i32 s8(u32 v) { return (i32)(i8)(v & 0xFF); }
i32 dir_x(u32 d) { return s8(d); }
i32 dir_y(u32 d) { return s8(d >> 8); }

}  // namespace

// r0 = blit request: the glyph's pixels inside one character.
GUEST_FN(main, 0x02028C70, ARM, g2d_char_blit_glyph) {
    PUSH(4-9, LR);
    R(4) = R(0);
    const u32 b = R(4);
    const i32 bx = (i32)mem_read32(b + B_X), by = (i32)mem_read32(b + B_Y);
    const i32 bwid = (i32)mem_read32(b + B_W), bhei = (i32)mem_read32(b + B_H);
    const i32 row_bits = (i32)mem_read32(b + B_ROW_BITS), gbpp = (i32)mem_read32(b + B_GLYPH_BPP);
    const u32 cbpp = mem_read32(b + B_CANVAS_BPP), colour = mem_read32(b + B_COLOUR);
    const u32 cell = mem_read32(b + B_CELL), ch = mem_read32(b + B_CHAR);
    const i32 x0 = bx > 0 ? bx : 0, x1 = bx + bwid < 8 ? bx + bwid : 8;
    const i32 y0 = by > 0 ? by : 0, y1 = by + bhei < 8 ? by + bhei : 8;
    const i32 skip_x = -bx > 0 ? -bx : 0, skip_y = -by > 0 ? -by : 0;
    i32 p = skip_y * row_bits + skip_x * gbpp;
    const u32 reader = SP_ALLOC(8);
    for (i32 r = y0; r < y1; r++) {
        LOOP_BACK();
        mem_write32(reader, cell + (u32)(p / 8));
        mem_write8(reader + 4, 0);
        mem_write8(reader + 5, 0);
        R(0) = reader;
        R(1) = (u32)(p % 8);
        CALL(g2d_bit_reader_read);
        const u32 row = ch + (u32)r * cbpp;  // 4 or 8 bytes a row
        u32 lo = mem_read32(row), hi = cbpp == 8 ? mem_read32(row + 4) : 0;
        for (i32 c = x0; c < x1; c++) {
            LOOP_BACK();
            R(0) = reader;
            R(1) = (u32)gbpp;
            CALL(g2d_bit_reader_read);
            const u32 v = R(0);
            if (v == 0) continue;
            const u32 value = v + colour;
            if (cbpp == 4) {
                const u32 at = 4 * (u32)c;
                lo = (lo & ~lsl_reg(0xF, at)) | lsl_reg(value, at);
            } else {
                u32 &word = c < 4 ? lo : hi;
                const u32 at = 8 * ((u32)c & 3);
                word = (word & ~lsl_reg(0xFF, at)) | lsl_reg(value, at);
            }
        }
        mem_write32(row, lo);
        if (cbpp == 8) mem_write32(row + 4, hi);
        p += row_bits;
    }
    SP_FREE(8);
    POP_RETURN();
}

namespace {

// The draw-glyph operations of both addressings: clip to the canvas, then
// one blit per character the glyph covers.
template <typename CharAddress>
void draw_glyph(CpuContext *ctx, auto site_, u32 canvas, u32 font, i32 x, i32 y, u32 colour, u32 ref,
                CharAddress char_address) {
    const u32 widths = mem_read32(ref), cell = mem_read32(ref + 4);
    const u32 cells = mem_read32(mem_read32(font) + I_CELLS);
    const i32 w = (i32)mem_read8(widths + 1), h = (i32)mem_read8(cells + G_CELL_H);
    if (w == 0) return;
    if (x + w < 0 || y + h < 0) return;
    const i32 cw = (i32)mem_read32(canvas + C_WIDTH), chh = (i32)mem_read32(canvas + C_HEIGHT);
    const i32 c0 = x > 0 ? x >> 3 : 0, q0 = y > 0 ? y >> 3 : 0;
    const i32 c1 = ((x + w + 7) >> 3) < cw ? (x + w + 7) >> 3 : cw;
    const i32 q1 = ((y + h + 7) >> 3) < chh ? (y + h + 7) >> 3 : chh;
    if (c1 - c0 < 0 || q1 - q0 < 0) return;
    const u32 bpp = mem_read8(canvas + C_BPP);
    const u32 blit = SP_ALLOC(BLIT_SIZE);
    mem_write32(blit + B_CELL, cell);
    mem_write32(blit + B_W, (u32)w);
    mem_write32(blit + B_H, (u32)h);
    mem_write32(blit + B_ROW_BITS, (u32)(i32)(i16)(mem_read8(cells + G_CELL_W) * mem_read8(cells + G_BPP)));
    mem_write32(blit + B_GLYPH_BPP, mem_read8(cells + G_BPP));
    mem_write32(blit + B_CANVAS_BPP, bpp);
    mem_write32(blit + B_COLOUR, colour - 1);
    const i32 gx0 = x >= 0 ? (x & 7) : x;
    i32 gy = y >= 0 ? (y & 7) : y;
    for (i32 q = q0; q < q1; q++) {
        i32 gx = gx0;
        for (i32 c = c0; c < c1; c++) {
            LOOP_BACK();
            mem_write32(blit + B_CHAR, char_address((u32)c, (u32)q, bpp * 8));
            mem_write32(blit + B_X, (u32)gx);
            mem_write32(blit + B_Y, (u32)gy);
            R(0) = blit;
            guest_call(ctx, g2d_char_blit_glyph__sym, site_.lr(site_.entry + 0x40));
            gx -= 8;
        }
        gy -= 8;
    }
    SP_FREE(BLIT_SIZE);
}

}  // namespace

// r0 canvas, r1 Font, r2 x, r3 y; stack +0 colour, +4 glyph reference.
GUEST_FN(main, 0x02028EB0, ARM, g2d_canvas_draw_glyph_grid) {
    PUSH(4, LR);
    const u32 canvas = R(0);
    const u32 chars = mem_read32(canvas + C_CHARS), pitch = mem_read32(canvas + C_LAYOUT);
    draw_glyph(ctx, site_, canvas, R(1), (i32)R(2), (i32)R(3), STACK_ARG(4), STACK_ARG(5),
               [&](u32 c, u32 q, u32 bpc) { return chars + (pitch * q + c) * bpc; });
    POP_RETURN();
}

GUEST_FN(main, 0x02029048, ARM, g2d_canvas_draw_glyph_1d) {
    PUSH(4, LR);
    const u32 canvas = R(0);
    const u32 chars = mem_read32(canvas + C_CHARS);
    const u32 w = mem_read32(canvas + C_WIDTH), h = mem_read32(canvas + C_HEIGHT);
    const u32 bw = mem_read8(canvas + C_LAYOUT), bh = mem_read8(canvas + C_LAYOUT + 1);
    const u32 font = R(1);
    const i32 x = (i32)R(2), y = (i32)R(3);
    const u32 colour = STACK_ARG(4), ref = STACK_ARG(5);
    draw_glyph(ctx, site_, canvas, font, x, y, colour, ref, [&](u32 c, u32 q, u32 bpc) {
        SP_ALLOC(8);
        mem_write32(SP, bw);
        mem_write32(SP + 4, bh);
        R(0) = c;
        R(1) = q;
        R(2) = w;
        R(3) = h;
        guest_call(ctx, g2d_canvas_char_index_1d__sym, site_.lr(site_.entry + 0x3C));
        SP_FREE(8);
        return chars + R(0) * bpc;
    });
    POP_RETURN();
}

// r0 canvas, r1 Font, r2 x, r3 y; stack +0 colour, +4 code: the advance.
GUEST_FN(main, 0x020296E0, ARM, g2d_draw_glyph) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    i32 x = (i32)R(2), y = (i32)R(3);
    const u32 colour = STACK_ARG(4);
    R(0) = R(5);
    R(1) = STACK_ARG(5) & 0xFFFF;
    CALL(font_glyph_index);
    const u32 info = mem_read32(R(5));
    R(6) = R(0) == NO_GLYPH ? mem_read16(info + I_UNKNOWN) : R(0);
    R(0) = R(5);
    R(1) = R(6);
    CALL(font_glyph_widths);
    R(7) = R(0);  // widths
    const u32 cells = mem_read32(info + I_CELLS);
    const u32 cell = cells + 8 + R(6) * mem_read16(cells + G_CELL_BYTES);
    const i32 left = s8(mem_read8(R(7))), width = (i32)mem_read8(R(7) + 1);
    const i32 cw = (i32)mem_read8(cells + G_CELL_W), chh = (i32)mem_read8(cells + G_CELL_H);
    switch (mem_read8(cells + G_FLAGS)) {
    case 0: case 7: x += left; break;
    case 1: case 2: x -= cw; y += left; break;
    case 3: case 4: x -= left + width; y -= chh; break;
    case 5: case 6: y -= chh + left; break;
    default: break;
    }
    const u32 frame = SP_ALLOC(16);  // +0 colour, +4 reference, +8 the reference
    mem_write32(frame + 8, R(7));
    mem_write32(frame + 12, cell);
    mem_write32(frame + 0, colour);
    mem_write32(frame + 4, frame + 8);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = (u32)x;
    R(3) = (u32)y;
    CALL_REG(mem_read32(mem_read32(R(4) + C_OPS)));
    SP_FREE(16);
    R(0) = (u32)s8(mem_read8(R(7) + 2));
    POP_RETURN();
}

// ---- Text ------------------------------------------------------------------------

// r0 text canvas, r1 x, r2 y, r3 colour; stack +0 string, +4 next-line out
// or 0, +8 direction.
GUEST_FN(main, 0x02027CA0, ARM, g2d_text_draw_line) {
    PUSH(4-9, LR);
    R(4) = R(0);
    i32 x = (i32)R(1), y = (i32)R(2);
    R(5) = R(3);
    const u32 out = STACK_ARG(5), dir = STACK_ARG(6);
    const u32 frame = SP_ALLOC(16);  // +0 colour, +4 code: the glyph's stack arguments
    const u32 str = frame + 8;        // the local string pointer
    mem_write32(str, STACK_ARG(4));
    const u32 font = mem_read32(R(4) + T_FONT);
    R(0) = str;
    CALL_REG(mem_read32(font + 4));
    R(6) = R(0) & 0xFFFF;
    while (R(6) != 0 && R(6) != 10) {
        LOOP_BACK();
        mem_write32(frame + 0, R(5));
        mem_write32(frame + 4, R(6));
        R(0) = mem_read32(R(4) + T_CANVAS);
        R(1) = font;
        R(2) = (u32)x;
        R(3) = (u32)y;
        CALL(g2d_draw_glyph);
        const i32 step = (i32)R(0) + (i32)mem_read32(R(4) + T_HSPACE);
        x += step * dir_x(dir);
        y += step * dir_y(dir);
        R(0) = str;
        CALL_REG(mem_read32(font + 4));
        R(6) = R(0) & 0xFFFF;
    }
    if (out != 0) mem_write32(out, R(6) == 10 ? mem_read32(str) : 0);
    SP_FREE(16);
    POP_RETURN();
}

// r0 text canvas, r1 x, r2 y, r3 area width; stack +0 colour, +4 flags,
// +8 string, +12 direction.
GUEST_FN(main, 0x02027D54, ARM, g2d_text_draw_lines) {
    PUSH(4-9, LR);
    R(4) = R(0);
    const i32 x = (i32)R(1), y = (i32)R(2), area = (i32)R(3);
    const u32 colour = STACK_ARG(4), flags = STACK_ARG(5), dir = STACK_ARG(7);
    const u32 frame = SP_ALLOC(16);  // +0 string, +4 out, +8 direction, +12 the next line
    mem_write32(frame + 12, STACK_ARG(6));
    if (mem_read32(frame + 12) == 0) {
        SP_FREE(16);
        POP_RETURN();
    }
    const u32 font = mem_read32(R(4) + T_FONT);
    const i32 line = (i32)mem_read32(R(4) + T_VSPACE) + s8(mem_read8(mem_read32(font) + I_LINE_FEED));
    i32 ox = 0, oy = 0;
    do {
        LOOP_BACK();
        const u32 s = mem_read32(frame + 12);
        i32 px = x + ox, py = y + oy;
        i32 d = 0;
        if (flags & 0xC00) {
            R(0) = font;
            R(1) = mem_read32(R(4) + T_HSPACE);
            R(2) = s;
            R(3) = 0;
            CALL(font_line_width);
            const i32 w = (i32)R(0);
            d = (flags & 0x800) ? area - w : (area + 1) / 2 - (w + 1) / 2;
        }
        px += d * dir_x(dir);
        py += d * dir_y(dir);
        mem_write32(frame + 0, s);
        mem_write32(frame + 4, frame + 12);
        mem_write32(frame + 8, dir);
        R(0) = R(4);
        R(1) = (u32)px;
        R(2) = (u32)py;
        R(3) = colour;
        CALL(g2d_text_draw_line);
        ox += -line * dir_y(dir);
        oy += line * dir_x(dir);
    } while (mem_read32(frame + 12) != 0);
    SP_FREE(16);
    POP_RETURN();
}

// r0 text canvas, r1 x, r2 y, r3 colour; stack +0 flags, +4 string, +8 direction.
GUEST_FN(main, 0x02027EBC, ARM, g2d_text_draw_anchored) {
    PUSH(4-6, LR);
    R(4) = R(0);
    i32 x = (i32)R(1), y = (i32)R(2);
    R(5) = R(3);
    const u32 flags = STACK_ARG(4), s = STACK_ARG(5), dir = STACK_ARG(6);
    const i32 dx = dir_x(dir), dy = dir_y(dir);
    const u32 frame = SP_ALLOC(24);  // +0 string argument, +8 the size
    mem_write32(frame, s);
    R(0) = frame + 8;
    R(1) = mem_read32(R(4) + T_FONT);
    R(2) = mem_read32(R(4) + T_HSPACE);
    R(3) = mem_read32(R(4) + T_VSPACE);
    CALL(font_text_size);
    const i32 w = (i32)mem_read32(frame + 8), h = (i32)mem_read32(frame + 12);
    if (flags & 0x10) {
        const i32 o = (-w) >> 1;
        x += o * dx;
        y += o * dy;
    } else if (flags & 0x20) {
        x -= w * dx;
        y -= w * dy;
    }
    if (flags & 0x02) {
        const i32 o = (-h) >> 1;
        x -= o * dy;
        y += o * dx;
    } else if (flags & 0x04) {
        x += h * dy;
        y -= h * dx;
    }
    mem_write32(frame + 0, R(5));
    mem_write32(frame + 4, flags);
    mem_write32(frame + 8, s);
    mem_write32(frame + 12, dir);
    R(0) = R(4);
    R(1) = (u32)x;
    R(2) = (u32)y;
    R(3) = (u32)w;
    CALL(g2d_text_draw_lines);
    SP_FREE(24);
    POP_RETURN();
}

// r0 text canvas, r1 x, r2 y, r3 area width; stack +0 area height, +4
// colour, +8 flags, +12 string, +16 direction.
GUEST_FN(main, 0x02027FE0, ARM, g2d_text_draw_in_rect) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    i32 x = (i32)R(1), y = (i32)R(2);
    R(5) = R(3);
    const i32 area_h = (i32)STACK_ARG(4);
    const u32 colour = STACK_ARG(5), flags = STACK_ARG(6), s = STACK_ARG(7), dir = STACK_ARG(8);
    i32 d = 0;
    if (flags & 0x180) {
        R(0) = mem_read32(R(4) + T_FONT);
        R(1) = mem_read32(R(4) + T_VSPACE);
        R(2) = s;
        CALL(font_text_height);
        const i32 t = (i32)R(0);
        d = (flags & 0x100) ? area_h - t : (area_h + 1) / 2 - (t + 1) / 2;
    }
    x -= d * dir_y(dir);
    y += d * dir_x(dir);
    SP_ALLOC(16);
    mem_write32(SP + 0, colour);
    mem_write32(SP + 4, flags);
    mem_write32(SP + 8, s);
    mem_write32(SP + 12, dir);
    R(0) = R(4);
    R(1) = (u32)x;
    R(2) = (u32)y;
    R(3) = R(5);
    CALL(g2d_text_draw_lines);
    SP_FREE(16);
    POP_RETURN();
}
