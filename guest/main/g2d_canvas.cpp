// Character canvases: drawing surfaces of 8x8 characters addressed as a
// grid with a row pitch or in the one-dimensional sprite order, cleared and
// filled through their operation tables, and shown as background screen
// entries or as OAM entries that tile the canvas in its storage order.
// Fills are as the game has them: a rectangle must lie inside its canvas.
#include "guest.h"

namespace {

enum : u32 {
    CANVAS_OPS_OBJ_2D = 0x020560B8,
    CANVAS_OPS_OBJ_1D = 0x020560C4,
    CANVAS_OPS_BG = 0x020560D0,
    BLOCK_SHAPES = 0x020560DC,
    // G2dCharCanvas
    C_CHARS = 0,
    C_WIDTH = 4,
    C_HEIGHT = 8,
    C_BPP = 12,
    C_LAYOUT = 16,
    C_OPS = 20,
};

u32 log_class(u32 n) { return n >= 8 ? 3 : n >= 4 ? 2 : n >= 2 ? 1 : 0; }
// The block-shape entry {u8 bw, u8 bh} for an area of w x h characters.
u32 block_shape_entry(u32 w, u32 h) { return BLOCK_SHAPES + 2 * (4 * log_class(h) + log_class(w)); }

u32 fill_word(u32 c, u32 bpp) {
    u32 h;
    if (bpp == 4) {
        const u32 b = c | c << 4;
        h = b | b << 8;
    } else {
        h = c | c << 8;
    }
    return h | h << 16;
}

u32 bytes_per_char(u32 canvas) { return mem_read8(canvas + C_BPP) * 8; }

// Index of character (c, r) in the one-dimensional order of a W x H area.
u32 char_index_1d(CpuContext *ctx, u32 c, u32 r, u32 w, u32 h, u32 bw, u32 bh) {
    u32 acc = 0;
    for (;;) {
        LOOP_BACK();
        const u32 main_w = w & lsl_reg(0xFFFFFFFF, bw), main_h = h & lsl_reg(0xFFFFFFFF, bh);
        if (r >= main_h) {
            acc += main_h * w;
            if (c >= main_w) {
                acc += main_w * (h - main_h);
                c -= main_w;
                r -= main_h;
                w -= main_w;
                h -= main_h;
            } else {
                r -= main_h;
                w = main_w;
                h -= main_h;
            }
        } else if (c >= main_w) {
            acc += main_w * main_h;
            c -= main_w;
            w -= main_w;
            h = main_h;
        } else {
            return acc + (r & lsl_reg(0xFFFFFFFF, bh)) * main_w + lsl_reg(c & lsl_reg(0xFFFFFFFF, bw), bh) +
                   lsl_reg(r & (lsl_reg(1, bh) - 1), bw) + (c & (lsl_reg(1, bw) - 1));
        }
        const u32 e = block_shape_entry(w, h);
        bw = mem_read8(e);
        bh = mem_read8(e + 1);
    }
}

}  // namespace

// r0 column, r1 row, r2 width, r3 height; stack +0 bw, +4 bh.
GUEST_FN(main, 0x02028A24, ARM, g2d_canvas_char_index_1d) {
    R(0) = char_index_1d(ctx, R(0), R(1), R(2), R(3), STACK_ARG(4), STACK_ARG(5));
    RETURN();
}

// r0 = block-shape entry: the shape and size bits of that block.
GUEST_FN(main, 0x02028B1C, ARM, g2d_obj_shape_size_bits) {
    R(0) = mem_read32(0x020560FC + 4 * (4 * mem_read8(R(0) + 1) + mem_read8(R(0))));
    RETURN();
}

// r0 character, r1 x, r2 y, r3 width; stack +0 height, +4 fill word, +8 bpp.
GUEST_FN(main, 0x02028B38, ARM, g2d_char_fill_rect) {
    PUSH(LR);
    const u32 ch = R(0), x = R(1), y = R(2), w = R(3);
    const u32 h = STACK_ARG(4), fill = STACK_ARG(5), bpp = STACK_ARG(6);
    if (w == 8 && h == 8) {
        R(0) = fill;
        R(1) = ch;
        R(2) = bpp * 8;
        CALL(cpu_fill_fast);
        POP_RETURN();
    }
    if (bpp == 4) {
        const u32 mask = lsl_reg(lsr_reg(0xFFFFFFFF, 32 - 4 * w), 4 * x);
        for (u32 r = y; r < y + h; r++) {
            LOOP_BACK();
            const u32 a = ch + 4 * r;
            mem_write32(a, (mem_read32(a) & ~mask) | (fill & mask));
        }
    } else {
        // Bytes x to x + w - 1 of the row's two words; a span reaching into
        // or past the second word shifts by 32 or more.
        const u32 end = x + w;  // one past the last byte
        const u32 hi_start = x > 4 ? x - 4 : 0;
        const u32 hi = end > 4 ? lsl_reg(lsr_reg(0xFFFFFFFF, 32 - 8 * (end - 4 - hi_start)), 8 * hi_start) : 0;
        const u32 lo_mask = x < 4 ? lsl_reg(lsr_reg(0xFFFFFFFF, 32 - 8 * ((end < 4 ? end : 4) - x)), 8 * x) : 0;
        for (u32 r = y; r < y + h; r++) {
            LOOP_BACK();
            const u32 a = ch + 8 * r;
            mem_write32(a, (mem_read32(a) & ~lo_mask) | (fill & lo_mask));
            mem_write32(a + 4, (mem_read32(a + 4) & ~hi) | (fill & hi));
        }
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02029258, ARM, g2d_canvas_clear_linear) {
    PUSH(LR);
    const u32 cv = R(0);
    R(0) = fill_word(R(1), mem_read8(cv + C_BPP));
    R(2) = mem_read32(cv + C_WIDTH) * mem_read32(cv + C_HEIGHT) * bytes_per_char(cv);
    R(1) = mem_read32(cv + C_CHARS);
    CALL(cpu_fill_fast);
    POP_RETURN();
}

GUEST_FN(main, 0x020292A8, ARM, g2d_canvas_clear_grid) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = fill_word(R(1), mem_read8(R(4) + C_BPP));
    const u32 row_bytes = mem_read32(R(4) + C_WIDTH) * bytes_per_char(R(4));
    const u32 pitch = mem_read32(R(4) + C_LAYOUT) * bytes_per_char(R(4));
    R(6) = mem_read32(R(4) + C_CHARS);
    for (R(7) = 0; (i32)R(7) < (i32)mem_read32(R(4) + C_HEIGHT); R(7)++) {
        LOOP_BACK();
        R(0) = R(5);
        R(1) = R(6);
        R(2) = row_bytes;
        CALL(cpu_fill_fast);
        R(6) += pitch;
    }
    POP_RETURN();
}

// The rectangle walk of both fills: per character row and column, the part
// of the rectangle inside that character.
#define G2D_FILL_RECT(char_address_)                                                   \
    PUSH(4-9, LR);                                                                     \
    R(4) = R(0);                                                                       \
    const u32 bpp = mem_read8(R(4) + C_BPP);                                           \
    R(5) = fill_word(R(1), bpp);                                                       \
    const i32 x = (i32)R(2), y = (i32)R(3);                                            \
    const i32 w = (i32)STACK_ARG(4), h = (i32)STACK_ARG(5);                            \
    const i32 bottom = (y + h + 7) & ~7, right = (x + w + 7) & ~7;                     \
    SP_ALLOC(16);                                                                      \
    for (i32 row = y >> 3; row * 8 < bottom; row++) {                                  \
        const i32 top = row * 8;                                                       \
        const i32 toff = y - top > 0 ? y - top : 0;                                    \
        const i32 rows = (y + h - top < 8 ? y + h - top : 8) - toff;                   \
        for (i32 col = x >> 3; col * 8 < right; col++) {                               \
            LOOP_BACK();                                                               \
            const i32 left = col * 8;                                                  \
            const i32 loff = x - left > 0 ? x - left : 0;                              \
            const i32 span = (x + w - left < 8 ? x + w - left : 8) - loff;             \
            mem_write32(SP + 0, (u32)rows);                                            \
            mem_write32(SP + 4, R(5));                                                 \
            mem_write32(SP + 8, bpp);                                                  \
            R(0) = (char_address_);                                                    \
            R(1) = (u32)loff;                                                          \
            R(2) = (u32)toff;                                                          \
            R(3) = (u32)span;                                                          \
            CALL(g2d_char_fill_rect);                                                  \
        }                                                                              \
    }                                                                                  \
    SP_FREE(16);                                                                       \
    POP_RETURN()

// r0 canvas, r1 colour, r2 x, r3 y; stack +0 width, +4 height (pixels).
GUEST_FN(main, 0x02029328, ARM, g2d_canvas_fill_rect_grid) {
    G2D_FILL_RECT(mem_read32(R(4) + C_CHARS) +
                  ((u32)row * mem_read32(R(4) + C_LAYOUT) + (u32)col) * bytes_per_char(R(4)));
}

GUEST_FN(main, 0x020294C4, ARM, g2d_canvas_fill_rect_1d) {
    G2D_FILL_RECT(mem_read32(R(4) + C_CHARS) +
                  char_index_1d(ctx, (u32)col, (u32)row, mem_read32(R(4) + C_WIDTH), mem_read32(R(4) + C_HEIGHT),
                                mem_read8(R(4) + C_LAYOUT), mem_read8(R(4) + C_LAYOUT + 1)) *
                      bytes_per_char(R(4)));
}

// r0 canvas, r1 characters, r2 width, r3 height; stack +0 bpp, +4
// operation table, +8 layout parameter.
GUEST_FN(main, 0x020296B8, ARM, g2d_canvas_init) {
    mem_write32(R(0) + C_CHARS, R(1));
    mem_write32(R(0) + C_WIDTH, R(2));
    mem_write32(R(0) + C_HEIGHT, R(3));
    mem_write8(R(0) + C_BPP, STACK_ARG(4));
    mem_write32(R(0) + C_OPS, STACK_ARG(5));
    mem_write32(R(0) + C_LAYOUT, STACK_ARG(6));
    RETURN();
}

#define G2D_CANVAS_INIT_WITH(table_, layout_)  \
    PUSH(LR);                                   \
    const u32 layout = (layout_);               \
    SP_ALLOC(16);                               \
    mem_write32(SP + 0, STACK_ARG(4) & 0xFF);   \
    mem_write32(SP + 4, (table_));              \
    mem_write32(SP + 8, layout);                \
    CALL(g2d_canvas_init);                      \
    SP_FREE(16);                                \
    POP_RETURN()

GUEST_FN(main, 0x02029804, ARM, g2d_canvas_init_bg) { G2D_CANVAS_INIT_WITH(CANVAS_OPS_BG, R(2)); }

GUEST_FN(main, 0x02029830, ARM, g2d_canvas_init_obj_1d) {
    G2D_CANVAS_INIT_WITH(CANVAS_OPS_OBJ_1D,
                         mem_read8(block_shape_entry(R(2), R(3))) | mem_read8(block_shape_entry(R(2), R(3)) + 1) << 8);
}

GUEST_FN(main, 0x020298B8, ARM, g2d_canvas_init_obj_2d) {
    G2D_CANVAS_INIT_WITH(CANVAS_OPS_OBJ_2D, (STACK_ARG(4) & 0xFF) == 4 ? 32u : 16u);
}

// ---- Showing a canvas ------------------------------------------------------------------

// r0 first entry, r1 width, r2 height, r3 pitch; stack +0 name, +4 palette.
GUEST_FN(main, 0x020299A4, ARM, g2d_bg_screen_fill_block) {
    u32 row = R(0);
    const u32 w = R(1), h = R(2), pitch = R(3);
    u32 name = STACK_ARG(4);
    const u32 pal = (STACK_ARG(5) & 15) << 12;
    for (u32 r = 0; r < h; r++) {
        for (u32 c = 0; c < w; c++) {
            LOOP_BACK();
            mem_write16(row + 2 * c, name | pal);
            name++;
        }
        row += 2 * pitch;
    }
    RETURN();
}

// r0 screen base, r1 width, r2 height, r3 column; stack +0 row, +4 screen
// width (32 or 64), +8 name, +12 palette.
GUEST_FN(main, 0x020298F4, ARM, g2d_bg_screen_set_canvas) {
    PUSH(LR);
    const u32 base = R(0), w = R(1), h = R(2), col = R(3);
    const u32 row = STACK_ARG(4), sw = STACK_ARG(5), name = STACK_ARG(6), pal = STACK_ARG(7);
    if (sw <= 32) {
        SP_ALLOC(8);
        mem_write32(SP, name);
        mem_write32(SP + 4, pal);
        R(0) = base + (sw * row + col) * 2;
        R(1) = w;
        R(2) = h;
        R(3) = sw;
        CALL(g2d_bg_screen_fill_block);
        SP_FREE(8);
        POP_RETURN();
    }
    u32 n = name;
    for (u32 r = row; r < row + h; r++)
        for (u32 c = col; c < col + w; c++) {
            LOOP_BACK();
            const u32 index = (r <= 31 ? r : r + 32) * 32 + (c < 32 ? c : c + 992);
            mem_write16(base + 2 * index, n | (pal & 15) << 12);
            n++;
        }
    POP_RETURN();
}

// r0 width, r1 height (characters): the sprites that tile a 1D canvas.
GUEST_FN(main, 0x02029A00, ARM, g2d_canvas_obj_count_1d) {
    const u32 w = R(0), h = R(1);
    const u32 w8 = w >> 3, h8 = h >> 3, w4 = (w >> 2) & 1, h4 = (h >> 2) & 1;
    const u32 wb = ((w >> 1) & 1) + (w & 1), hb = ((h >> 1) & 1) + (h & 1);
    R(0) = h8 * (2 * wb + w8 + w4) + w8 * (h4 + 2 * hb) + (hb + h4) * (wb + w4);
    RETURN();
}

namespace {

// One region's blocks, row-major; the names follow `name_of`.
template <typename NameOf>
u32 write_blocks(CpuContext *ctx, u32 out, u32 w, u32 h, u32 x, u32 y, u32 f, u32 bits, u32 bw, u32 bh,
                 NameOf name_of) {
    const u32 main_w = w & lsl_reg(0xFFFFFFFF, bw), main_h = h & lsl_reg(0xFFFFFFFF, bh);
    u32 n = 0;
    for (u32 j = 0; j < lsr_reg(main_h, bh); j++)
        for (u32 i = 0; i < lsr_reg(main_w, bw); i++) {
            LOOP_BACK();
            const u32 e = out + 8 * n;
            u32 wd = mem_read32(e);
            wd = (wd & 0xFE00FF00) | ((x + lsl_reg(i, bw) * 8) & 0x1FF) << 16 | ((y + lsl_reg(j, bh) * 8) & 0xFF);
            wd = (wd & 0x3FFF3FFF) | bits;
            wd = (wd & ~(1u << 13)) | f << 13;
            mem_write32(e, wd);
            mem_write16(e + 4, (mem_read16(e + 4) & 0xFC00) | (name_of(i, j) & 0x3FF));
            n++;
        }
    return n;
}

}  // namespace

// r0 OAM buffer, r1 width, r2 height, r3 x; stack +0 y, +4 8-bit flag,
// +8 first name, +12 name shift: the entries written.
GUEST_FN(main, 0x02029A5C, ARM, g2d_canvas_make_oam_1d) {
    PUSH(4-11, LR);
    const u32 out = R(0), w = R(1), h = R(2), x = R(3);
    const u32 y = STACK_ARG(4), f = STACK_ARG(5) & 1, shift = STACK_ARG(7);
    u32 name = STACK_ARG(6);
    const u32 shape = block_shape_entry(w, h);
    const u32 bw = mem_read8(shape), bh = mem_read8(shape + 1);
    R(0) = shape;
    CALL(g2d_obj_shape_size_bits);
    const u32 bits = R(0);
    const u32 units = f ? 2 : 1;
    const u32 main_w = w & lsl_reg(0xFFFFFFFF, bw), main_h = h & lsl_reg(0xFFFFFFFF, bh);
    u32 step = lsr_reg(lsl_reg(lsl_reg(units, bw), bh), shift);
    u32 k = 0;
    u32 n = write_blocks(ctx, out, w, h, x, y, f, bits, bw, bh, [&](u32, u32) {
        const u32 v = name + step * k++;
        return v;
    });
    name += step * n;
    SP_ALLOC(16);
    auto region = [&](u32 rw, u32 rh, u32 rx, u32 ry) {
        mem_write32(SP + 0, ry);
        mem_write32(SP + 4, f);
        mem_write32(SP + 8, name);
        mem_write32(SP + 12, shift);
        R(0) = out + 8 * n;
        R(1) = rw;
        R(2) = rh;
        R(3) = rx;
    };
    if (main_w < w) {
        region(w - main_w, main_h, x + main_w * 8, y);
        CALL(g2d_canvas_make_oam_1d);
        n += R(0);
        name += lsr_reg(units * (w - main_w) * main_h, shift);
    }
    if (main_h < h) {
        region(main_w, h - main_h, x, y + main_h * 8);
        CALL(g2d_canvas_make_oam_1d);
        n += R(0);
        name += lsr_reg(units * main_w * (h - main_h), shift);
    }
    if (main_w < w && main_h < h) {
        region(w - main_w, h - main_h, x + main_w * 8, y + main_h * 8);
        CALL(g2d_canvas_make_oam_1d);
        n += R(0);
    }
    SP_FREE(16);
    R(0) = n;
    POP_RETURN();
}

// r0 OAM buffer, r1 width, r2 height, r3 x; stack +0 y, +4 8-bit flag,
// +8 first name: two-dimensional naming, 32 names a character row.
GUEST_FN(main, 0x02029D54, ARM, g2d_canvas_make_oam_2d) {
    PUSH(4-11, LR);
    const u32 out = R(0), w = R(1), h = R(2), x = R(3);
    const u32 y = STACK_ARG(4), f = STACK_ARG(5) & 1, first = STACK_ARG(6);
    const u32 shape = block_shape_entry(w, h);
    const u32 bw = mem_read8(shape), bh = mem_read8(shape + 1);
    R(0) = shape;
    CALL(g2d_obj_shape_size_bits);
    const u32 bits = R(0);
    const u32 units = f ? 2 : 1;
    const u32 main_w = w & lsl_reg(0xFFFFFFFF, bw), main_h = h & lsl_reg(0xFFFFFFFF, bh);
    u32 n = write_blocks(ctx, out, w, h, x, y, f, bits, bw, bh,
                         [&](u32 i, u32 j) { return first + lsl_reg(j, bh) * 32 + lsl_reg(i, bw) * units; });
    SP_ALLOC(16);
    auto region = [&](u32 rw, u32 rh, u32 rx, u32 ry, u32 name) {
        mem_write32(SP + 0, ry);
        mem_write32(SP + 4, f);
        mem_write32(SP + 8, name);
        R(0) = out + 8 * n;
        R(1) = rw;
        R(2) = rh;
        R(3) = rx;
    };
    if (main_w < w) {
        region(w - main_w, main_h, x + main_w * 8, y, first + main_w * units);
        CALL(g2d_canvas_make_oam_2d);
        n += R(0);
    }
    if (main_h < h) {
        region(main_w, h - main_h, x, y + main_h * 8, first + main_h * 32);
        CALL(g2d_canvas_make_oam_2d);
        n += R(0);
    }
    if (main_w < w && main_h < h) {
        region(w - main_w, h - main_h, x + main_w * 8, y + main_h * 8, first + main_h * 32 + main_w * units);
        CALL(g2d_canvas_make_oam_2d);
        n += R(0);
    }
    SP_FREE(16);
    R(0) = n;
    POP_RETURN();
}
