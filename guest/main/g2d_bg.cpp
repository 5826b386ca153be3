// Backgrounds from screen, character and palette resources: the control
// register and BG mode chosen from the screen's format, size and colours,
// then the palette, the characters and the screen entries copied into the
// background's palette and video memory. Copies are as the game has them:
// the caller keeps them inside their targets.
#include "guest.h"

namespace {

enum : u32 {
    BG_CONTROL_TABLE = 0x02055F00,
    TEXT_SIZES = 0x02056020,
    AFFINE_SIZES = 0x02056038,
    EXT_SIZES = 0x02056050,
    TEXT_MODES = 0x02056068,
    AFFINE_MODES = 0x02056088,
    EXT_MODES = 0x02056098,
    EXT_PLTT_SLOT_REG = 0x020560A8,
    BG_OVERFLOW_WORD = 0x02062CC0,
    GX_DMA_CHANNEL = 0x027E0000,
    NO_DMA = 0xFFFFFFFF,
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
};

u32 control_reg(u32 bg) { return mem_read32(BG_CONTROL_TABLE + 4 * bg); }
bool engine_b(u32 bg) { return (i32)bg > 3; }

// Index of entry (x, y) in the block layout of a W x H text screen: 32 x 32
// blocks, each row by row with its own width; the right column and the
// bottom band can be narrower.
u32 text_index(u32 x, u32 y, u32 w, u32 h) {
    const u32 bw = (x >> 5) == (w >> 5) ? (w & 31) : 32;
    const u32 bh = (y >> 5) == (h >> 5) ? (h & 31) : 32;
    return (y >> 5) * (w * 32) + (x >> 5) * (32 * bh) + (y & 31) * bw + (x & 31);
}

// One graphics copy: by DMA on the channel, or by the CPU when none is set.
// The channel word is read again for every copy.
#define G2D_COPY16(src_, dst_, size_)              \
    do {                                           \
        const u32 ch_ = mem_read32(GX_DMA_CHANNEL); \
        if (ch_ == NO_DMA) {                       \
            R(0) = (src_);                         \
            R(1) = (dst_);                         \
            R(2) = (size_);                        \
            CALL(cpu_copy16);                      \
        } else {                                   \
            R(0) = ch_;                            \
            R(1) = (src_);                         \
            R(2) = (dst_);                         \
            R(3) = (size_);                        \
            CALL(dma_copy16);                      \
        }                                          \
    } while (0)

}  // namespace

// ---- Control registers and modes ------------------------------------------------

// r0 = size table, r1 width, r2 height: the first entry holding the size,
// else the fourth.
GUEST_FN(main, 0x02027228, THUMB, g2d_bg_find_screen_size) {
    const u32 t = R(0);
    const i32 w = (i32)R(1), h = (i32)R(2);
    for (u32 i = 0; i < 4; i++) {
        if (w <= (i32)mem_read16(t + 6 * i) && h <= (i32)mem_read16(t + 6 * i + 2)) {
            R(0) = t + 6 * i;
            RETURN();
        }
    }
    R(0) = t + 18;
    RETURN();
}

// r0 = mode-table row: engine A switched to the BG mode the row gives for
// its current mode, display mode 1, the BG0 3D bit kept.
GUEST_FN(main, 0x02027254, THUMB, g2d_bg_require_mode) {
    PUSH(LR);
    const u32 d = mem_read32(DISPCNT_A);
    i32 m = (i32)(i8)mem_read8(R(0) + (d & 7));
    if (m >= 8) m -= 8;
    R(0) = 1;
    R(1) = (u32)m;
    R(2) = (d >> 3) & 1;
    CALL(gx_set_graphics_mode);
    POP_RETURN();
}

GUEST_FN(main, 0x02027288, THUMB, g2d_bg_require_sub_mode) {
    PUSH(LR);
    i32 m = (i32)(i8)mem_read8(R(0) + (mem_read32(DISPCNT_B) & 7));
    if (m >= 8) m -= 8;
    R(0) = (u32)m;
    CALL(gx_sub_set_bg_mode);
    POP_RETURN();
}

// r0 bg, r1 size code, r2 colour flag, r3 screen base; stack +0 character base.
GUEST_FN(main, 0x02027468, THUMB, g2d_bg_write_text_control) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 chars = STACK_ARG(4);
    u32 s = 0;
    if (!engine_b(R(4))) {
        CALL(gx_get_bank_for_bg_ext_pltt);
        const u32 k = R(0) & 0xFFFF;
        s = (k == 16 || k == 32 || k == 96) ? 0 : 1;
        R(0) = TEXT_MODES + (R(4) & 3) * 8;
        CALL(g2d_bg_require_mode);
    } else {
        R(0) = TEXT_MODES + (R(4) & 3) * 8;
        CALL(g2d_bg_require_sub_mode);
    }
    const u32 a = control_reg(R(4));
    const u32 v = mem_read16(a);
    mem_write16(a, R(5) << 14 | R(7) << 8 | chars << 2 | s << 13 | R(6) << 7 | (v & 0x0043));
    POP_RETURN();
}

// The affine and extended control words differ only in the mode table.
#define G2D_WRITE_AFFINE_LIKE(table_)                                             \
    PUSH(4-7, LR);                                                                \
    R(4) = R(0);                                                                  \
    R(5) = R(1);                                                                  \
    R(6) = R(2);                                                                  \
    R(7) = R(3);                                                                  \
    const u32 chars = STACK_ARG(4);                                               \
    if (!engine_b(R(4))) {                                                        \
        R(0) = (table_) + (R(4) - 2) * 8;                                         \
        CALL(g2d_bg_require_mode);                                                \
    } else {                                                                      \
        R(0) = (table_) + (R(4) - 6) * 8;                                         \
        CALL(g2d_bg_require_sub_mode);                                            \
    }                                                                             \
    const u32 a = control_reg(R(4));                                              \
    const u32 v = mem_read16(a);                                                  \
    mem_write16(a, R(5) << 14 | R(7) << 8 | R(6) << 13 | chars << 2 | (v & 0x0043)); \
    POP_RETURN()

// r0 bg, r1 size code, r2 overflow word, r3 screen base; stack +0 character base.
GUEST_FN(main, 0x020274E0, THUMB, g2d_bg_write_affine_control) { G2D_WRITE_AFFINE_LIKE(AFFINE_MODES); }

GUEST_FN(main, 0x02027538, THUMB, g2d_bg_write_ext_control) { G2D_WRITE_AFFINE_LIKE(EXT_MODES); }

// r0 bg, r1 colour flag, r2 width, r3 height; stack +0 screen base, +4 character base.
GUEST_FN(main, 0x02027590, THUMB, g2d_bg_set_text_control) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = TEXT_SIZES;
    R(1) = R(2);
    R(2) = R(3);
    CALL(g2d_bg_find_screen_size);
    const u32 size = mem_read16(R(0) + 4);
    SP_ALLOC(8);
    mem_write32(SP, STACK_ARG(5));
    R(0) = R(4);
    R(1) = size;
    R(2) = R(5);
    R(3) = STACK_ARG(4);
    CALL(g2d_bg_write_text_control);
    SP_FREE(8);
    POP_RETURN();
}

// r0 bg, r1 width, r2 height, r3 screen base; stack +0 character base.
#define G2D_SET_AFFINE_LIKE(sizes_, writer_)      \
    PUSH(4, 5, LR);                               \
    R(4) = R(0);                                  \
    R(5) = R(3);                                  \
    R(0) = (sizes_);                              \
    CALL(g2d_bg_find_screen_size);                \
    const u32 size = mem_read16(R(0) + 4);        \
    SP_ALLOC(8);                                  \
    mem_write32(SP, STACK_ARG(4));                \
    R(0) = R(4);                                  \
    R(1) = size;                                  \
    R(2) = mem_read32(BG_OVERFLOW_WORD);          \
    R(3) = R(5);                                  \
    CALL(writer_);                                \
    SP_FREE(8);                                   \
    POP_RETURN()

GUEST_FN(main, 0x020275B8, THUMB, g2d_bg_set_affine_control) {
    G2D_SET_AFFINE_LIKE(AFFINE_SIZES, g2d_bg_write_affine_control);
}

GUEST_FN(main, 0x020275E4, THUMB, g2d_bg_set_ext_control) {
    G2D_SET_AFFINE_LIKE(EXT_SIZES, g2d_bg_write_ext_control);
}

// r0 bg, r1 format, r2 colour flag, r3 width; stack +0 height, +4 screen
// base, +8 character base.
GUEST_FN(main, 0x020277A8, THUMB, g2d_bg_set_control) {
    PUSH(4, LR);
    const u32 bg = R(0), format = R(1), colour = R(2), width = R(3);
    const u32 height = STACK_ARG(4), scr = STACK_ARG(5), chr = STACK_ARG(6);
    SP_ALLOC(8);
    if (format == 0) {
        mem_write32(SP, scr);
        mem_write32(SP + 4, chr);
        R(0) = bg; R(1) = colour; R(2) = width; R(3) = height;
        CALL(g2d_bg_set_text_control);
    } else if (format == 1) {
        mem_write32(SP, chr);
        R(0) = bg; R(1) = width; R(2) = height; R(3) = scr;
        CALL(g2d_bg_set_affine_control);
    } else if (format == 2) {
        mem_write32(SP, chr);
        R(0) = bg; R(1) = width; R(2) = height; R(3) = scr;
        CALL(g2d_bg_set_ext_control);
    }
    SP_FREE(8);
    POP_RETURN();
}

// ---- Palettes and characters ------------------------------------------------------

GUEST_FN(main, 0x02027448, THUMB, g2d_bg_ext_palette_slot) {
    const u32 bg = R(0);
    const u32 reg = mem_read16(EXT_PLTT_SLOT_REG + 2 * bg);
    R(0) = (reg != 0 && (mem_read16(0x04000000 + reg) & (1u << 13))) ? bg + 2 : bg;
    RETURN();
}

// r0 slot, r1 palette data, r2 index table or 0.
GUEST_FN(main, 0x020272A4, THUMB, g2d_bg_load_ext_palette) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    u32 base = R(4) * 0x2000;
    const u32 colours = mem_read32(R(5) + 12), size = mem_read32(R(5) + 8);
    R(0) = colours;
    R(1) = size;
    CALL(dc_flush_range);
    u32 begin = FN_PTR(gx_begin_load_bg_ext_pltt), load = FN_PTR(gx_load_bg_ext_pltt),
        end = FN_PTR(gx_end_load_bg_ext_pltt);
    if (R(4) > 3) {
        base -= 0x8000;
        begin = FN_PTR(gx_begin_load_sub_bg_ext_pltt);
        load = FN_PTR(gx_load_sub_bg_ext_pltt);
        end = FN_PTR(gx_end_load_sub_bg_ext_pltt);
    }
    if (R(6) == 0) {
        CALL_REG(begin);
        R(0) = colours;
        R(1) = base;
        R(2) = size;
        CALL_REG(load);
        CALL_REG(end);
    } else {
        const u32 format = mem_read32(R(5));
        const u32 p = format == 3 ? 32 : format == 4 ? 512 : 0;
        const u32 n = mem_read16(R(6));
        const u32 entries = mem_read32(R(6) + 4);
        for (R(7) = 0; R(7) < n; R(7)++) {
            LOOP_BACK();
            CALL_REG(begin);
            R(0) = colours + R(7) * p;
            R(1) = base + mem_read16(entries + 2 * R(7)) * p;
            R(2) = p;
            CALL_REG(load);
            CALL_REG(end);
        }
    }
    POP_RETURN();
}

// r0 bg, r1 palette data, r2 index table or 0.
GUEST_FN(main, 0x0202737C, THUMB, g2d_bg_load_std_palette) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 colours = mem_read32(R(5) + 12), size = mem_read32(R(5) + 8);
    R(0) = colours;
    R(1) = size;
    CALL(dc_flush_range);
    const u32 target = engine_b(R(4)) ? 0x05000400 : 0x05000000;
    if (R(6) == 0) {
        G2D_COPY16(colours, target, size);
    } else {
        const u32 format = mem_read32(R(5));
        const u32 p = format == 3 ? 32 : format == 4 ? 512 : 0;
        const u32 n = mem_read16(R(6));
        const u32 entries = mem_read32(R(6) + 4);
        for (R(7) = 0; R(7) < n; R(7)++) {
            LOOP_BACK();
            G2D_COPY16(colours + R(7) * p, target + mem_read16(entries + 2 * R(7)) * p, p);
        }
    }
    POP_RETURN();
}

// r0 bg, r1 extended flag, r2 palette data, r3 index table or 0.
GUEST_FN(main, 0x02027610, THUMB, g2d_bg_copy_palette) {
    PUSH(4, 5, LR);
    R(4) = R(2);
    R(5) = R(3);
    if (R(1) != 0) {
        CALL(g2d_bg_ext_palette_slot);
        R(1) = R(4);
        R(2) = R(5);
        CALL(g2d_bg_load_ext_palette);
    } else {
        R(1) = R(4);
        R(2) = R(5);
        CALL(g2d_bg_load_std_palette);
    }
    POP_RETURN();
}

// r0 bg, r1 palette data, r2 screen data, r3 index table or 0: standard or
// extended palette by the screen's format and colours.
GUEST_FN(main, 0x02027634, THUMB, g2d_bg_load_palette) {
    PUSH(LR);
    const u32 bg = R(0), palette = R(1), screen = R(2), table = R(3);
    const u32 format = mem_read16(screen + 6), colours = mem_read16(screen + 4);
    u32 ext;
    if (format == 0 && colours == 1)
        ext = (mem_read32(engine_b(bg) ? DISPCNT_B : DISPCNT_A) >> 30) & 1;
    else
        ext = (mem_read32(palette) == 3 || format == 1) ? 0 : 1;
    R(0) = bg;
    R(1) = ext;
    R(2) = palette;
    R(3) = table;
    CALL(g2d_bg_copy_palette);
    POP_RETURN();
}

// r0 bg, r1 character data, r2 character offset record or 0.
GUEST_FN(main, 0x02027690, THUMB, g2d_bg_load_chars) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 per_char = mem_read32(R(5) + 4) == 4 ? 64 : 32;
    R(6) = R(2) != 0 ? mem_read16(R(2) + 2) * mem_read16(R(2) + 4) * per_char : 0;
    const u32 pixels = mem_read32(R(5) + 20), size = mem_read32(R(5) + 16);
    R(0) = pixels;
    R(1) = size;
    CALL(dc_flush_range);
    const u32 c = (mem_read16(control_reg(R(4))) >> 2) & 15;
    const u32 base = engine_b(R(4)) ? 0x06200000 + c * 0x4000
                                    : 0x06000000 + ((mem_read32(DISPCNT_A) >> 24) & 7) * 0x10000 + c * 0x4000;
    G2D_COPY16(pixels, base + R(6), size);
    POP_RETURN();
}

// ---- Screens ------------------------------------------------------------------------

// r0 destination, r1 screen, r2 sx, r3 sy; stack dx, dy, dw, dh, w, h.
GUEST_FN(main, 0x020277F8, THUMB, g2d_bg_copy_text_rect) {
    const u32 dst = R(0), screen = R(1), sx = R(2), sy = R(3);
    const u32 dx = STACK_ARG(4), dy = STACK_ARG(5), dw = STACK_ARG(6), dh = STACK_ARG(7);
    const i32 w = (i32)STACK_ARG(8), h = (i32)STACK_ARG(9);
    const u32 sw = mem_read16(screen) >> 3, sh = mem_read16(screen + 2) >> 3;
    for (i32 r = 0; r < h; r++)
        for (i32 c = 0; c < w; c++) {
            LOOP_BACK();
            const u32 v = mem_read16(screen + 12 + 2 * text_index(sx + c, sy + r, sw, sh));
            mem_write16(dst + 2 * text_index(dx + c, dy + r, dw, dh), v);
        }
    RETURN();
}

// r0 destination, r1 screen, r2 sx, r3 sy; stack dx, dy, dw, w, h.
GUEST_FN(main, 0x020279D0, THUMB, g2d_bg_copy_affine_rect) {
    PUSH(4-7, LR);
    const u32 sw = mem_read16(R(1)) >> 3;
    const u32 dw = STACK_ARG(6);
    R(4) = R(1) + 12 + R(3) * sw + R(2);
    R(5) = R(0) + STACK_ARG(5) * dw + STACK_ARG(4);
    R(6) = STACK_ARG(7);
    for (R(7) = STACK_ARG(8); (i32)R(7) > 0; R(7)--) {
        LOOP_BACK();
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        CALL(cpu_copy8);
        R(4) += sw;
        R(5) += dw;
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02027A20, THUMB, g2d_bg_copy_ext_rect) {
    PUSH(4-7, LR);
    const u32 sw = mem_read16(R(1)) >> 3;
    const u32 dw = STACK_ARG(6);
    R(4) = R(1) + 12 + 2 * (R(3) * sw + R(2));
    R(5) = R(0) + 2 * (STACK_ARG(5) * dw + STACK_ARG(4));
    R(6) = 2 * STACK_ARG(7);
    for (R(7) = STACK_ARG(8); (i32)R(7) > 0; R(7)--) {
        LOOP_BACK();
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        CALL(cpu_copy16);
        R(4) += 2 * sw;
        R(5) += 2 * dw;
    }
    POP_RETURN();
}

// r0 destination, r1 screen, r2 sx, r3 sy; stack dx, dy, dw, dh, w, h:
// clipped to both rectangles, then copied by the screen's format.
GUEST_FN(main, 0x02027AFC, THUMB, g2d_bg_copy_screen_rect) {
    PUSH(4, 5, LR);
    const u32 dst = R(0), screen = R(1);
    i32 sx = (i32)R(2), sy = (i32)R(3);
    i32 dx = (i32)STACK_ARG(4), dy = (i32)STACK_ARG(5);
    const i32 dw = (i32)STACK_ARG(6), dh = (i32)STACK_ARG(7);
    i32 w = (i32)STACK_ARG(8), h = (i32)STACK_ARG(9);
    const i32 sw = (i32)(mem_read16(screen) >> 3), sh = (i32)(mem_read16(screen + 2) >> 3);
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    if (dx + w > dw) w = dw - dx;
    if (dy + h > dh) h = dh - dy;
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (sx + w > sw) w = sw - sx;
    if (sy + h > sh) h = sh - sy;
    if (w <= 0 || h <= 0) POP_RETURN();
    const u32 format = mem_read16(screen + 6);
    SP_ALLOC(24);
    R(0) = dst;
    R(1) = screen;
    R(2) = (u32)sx;
    R(3) = (u32)sy;
    if (format == 0) {
        const u32 args[6] = {(u32)dx, (u32)dy, (u32)dw, (u32)dh, (u32)w, (u32)h};
        for (u32 i = 0; i < 6; i++) mem_write32(SP + 4 * i, args[i]);
        CALL(g2d_bg_copy_text_rect);
    } else if (format == 1 || format == 2) {
        const u32 args[5] = {(u32)dx, (u32)dy, (u32)dw, (u32)w, (u32)h};
        for (u32 i = 0; i < 5; i++) mem_write32(SP + 4 * i, args[i]);
        if (format == 1) CALL(g2d_bg_copy_affine_rect);
        else CALL(g2d_bg_copy_ext_rect);
    }
    SP_FREE(24);
    POP_RETURN();
}

// r0 bg, r1 screen: the screen copied to the background's screen base,
// cut to the background's size.
GUEST_FN(main, 0x0202771C, THUMB, g2d_bg_load_screen) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 s = (mem_read16(control_reg(R(4))) >> 8) & 31;
    R(6) = engine_b(R(4)) ? 0x06200000 + s * 0x800
                          : 0x06000000 + ((mem_read32(DISPCNT_A) >> 27) & 7) * 0x10000 + s * 0x800;
    const i32 sw = (i32)(mem_read16(R(5)) >> 3), sh = (i32)(mem_read16(R(5) + 2) >> 3);
    const u32 size_words = SP_ALLOC(8);
    R(0) = size_words;
    R(1) = size_words + 4;
    R(2) = R(4);
    CALL(g2d_bg_screen_size);
    const i32 bw = (i32)mem_read32(size_words), bh = (i32)mem_read32(size_words + 4);
    SP_FREE(8);
    const i32 w = bw <= sw ? bw : sw, h = bh <= sh ? bh : sh;
    R(0) = R(5) + 12;
    R(1) = mem_read32(R(5) + 8);
    CALL(dc_flush_range);
    SP_ALLOC(24);
    const u32 args[6] = {0, 0, (u32)bw, (u32)bh, (u32)w, (u32)h};
    for (u32 i = 0; i < 6; i++) mem_write32(SP + 4 * i, args[i]);
    R(0) = R(6);
    R(1) = R(5);
    R(2) = 0;
    R(3) = 0;
    CALL(g2d_bg_copy_screen_rect);
    SP_FREE(24);
    POP_RETURN();
}

// ---- Set-up -----------------------------------------------------------------------------

// r0 bg, r1 screen or 0, r2 characters or 0, r3 palette or 0; stack +0
// character offset or 0, +4 palette index table or 0.
GUEST_FN(main, 0x02027A7C, THUMB, g2d_bg_load_data) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(7) != 0 && R(5) != 0) {
        R(0) = R(4);
        R(1) = R(7);
        R(2) = R(5);
        R(3) = STACK_ARG(5);
        CALL(g2d_bg_load_palette);
    }
    if (R(6) != 0) {
        R(0) = R(4);
        R(1) = R(6);
        R(2) = STACK_ARG(4);
        CALL(g2d_bg_load_chars);
    }
    if (R(5) != 0) {
        R(0) = R(4);
        R(1) = R(5);
        CALL(g2d_bg_load_screen);
    }
    POP_RETURN();
}

// r0 bg, r1 screen, r2 characters or 0, r3 palette or 0; stack +0
// character offset, +4 palette index table, +8 screen base block, +12
// character base block.
GUEST_FN(main, 0x02027AB4, THUMB, g2d_bg_setup) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    SP_ALLOC(16);
    mem_write32(SP + 0, mem_read16(R(5) + 2));
    mem_write32(SP + 4, STACK_ARG(6));
    mem_write32(SP + 8, STACK_ARG(7));
    R(0) = R(4);
    R(1) = mem_read16(R(5) + 6);
    R(2) = mem_read16(R(5) + 4) != 0 ? 1 : 0;
    R(3) = mem_read16(R(5) + 0);
    CALL(g2d_bg_set_control);
    mem_write32(SP + 0, STACK_ARG(4));
    mem_write32(SP + 4, STACK_ARG(5));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(g2d_bg_load_data);
    SP_FREE(16);
    POP_RETURN();
}
