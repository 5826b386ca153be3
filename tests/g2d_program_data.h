// Constant tables of the resident program that the 2D library reads, laid
// out for tests with synthetic contents that follow what each table stands
// for (sprite dimensions as the 2D engine defines them, a sine table
// computed here, mode tables that say "switch to this mode").
#pragma once
#include <cmath>
#include "guest_fixture.h"

namespace g2d_data {

enum : u32 {
    SIN_COS_TABLE = 0x02050F10,   // 4,096 x {s16 sine, s16 cosine}
    BG_CONTROL_TABLE = 0x02055F00,
    OBJ_WIDTH = 0x02055F20,
    OBJ_HEIGHT = 0x02055F38,
    OBJ_TEX_S = 0x02055F70,
    OBJ_TEX_T = 0x02055FA0,
    TEX_ROW_CHARS = 0x02055FD0,
    TEX_FORMAT_BY_DEPTH = 0x02055FF0,
    DEFAULT_MTX = 0x02056000,
    TEXT_SIZES = 0x02056020,
    AFFINE_SIZES = 0x02056038,
    EXT_SIZES = 0x02056050,
    TEXT_MODES = 0x02056068,
    AFFINE_MODES = 0x02056088,
    EXT_MODES = 0x02056098,
    EXT_PLTT_SLOT_REG = 0x020560A8,
    CANVAS_OPS_OBJ_2D = 0x020560B8,
    CANVAS_OPS_OBJ_1D = 0x020560C4,
    CANVAS_OPS_BG = 0x020560D0,
    BLOCK_SHAPES = 0x020560DC,
    SHAPE_SIZE_BITS = 0x020560FC,
    CELL_TRANSFER_WORD = 0x02057414,
    BG_OVERFLOW_WORD = 0x02062CC0,
    CELL_TRANSFER_TABLE = 0x02062CCC,
    BLANK_OAM = 0x027E0158,
};

// Width and height in pixels by shape x 4 + size.
constexpr u16 obj_w[12] = {8, 16, 32, 64, 16, 32, 32, 64, 8, 8, 16, 32};
constexpr u16 obj_h[12] = {8, 16, 32, 64, 8, 8, 16, 32, 16, 32, 32, 64};

inline u32 log2_of(u32 v) { u32 n = 0; while ((1u << n) < v) n++; return n; }

inline void sprite_tables() {
    for (u32 i = 0; i < 12; i++) {
        mem_write16(OBJ_WIDTH + 2 * i, obj_w[i]);
        mem_write16(OBJ_HEIGHT + 2 * i, obj_h[i]);
        mem_write32(OBJ_TEX_S + 4 * i, log2_of(obj_w[i]) - 3);
        mem_write32(OBJ_TEX_T + 4 * i, log2_of(obj_h[i]) - 3);
    }
    for (u32 c = 0; c < 8; c++) mem_write32(TEX_ROW_CHARS + 4 * c, 1u << c);
    mem_write32(TEX_FORMAT_BY_DEPTH + 0, 3);  // 16 colours
    mem_write32(TEX_FORMAT_BY_DEPTH + 4, 4);  // 256 colours
    const u32 identity[6] = {4096, 0, 0, 4096, 0, 0};
    for (u32 i = 0; i < 6; i++) mem_write32(DEFAULT_MTX + 4 * i, identity[i]);
    for (u32 i = 0; i < 8; i++) mem_write8(BLANK_OAM + i, i == 1 ? 0x02 : 0);  // attribute 0: hidden
    mem_write32(CELL_TRANSFER_WORD, 0xFFFFFFFF);
}

inline void sin_cos_table() {
    for (u32 i = 0; i < 4096; i++) {
        const double a = 2 * M_PI * i / 4096.0;
        mem_write16(SIN_COS_TABLE + 4 * i, (u16)(i16)lround(4096 * sin(a)));
        mem_write16(SIN_COS_TABLE + 4 * i + 2, (u16)(i16)lround(4096 * cos(a)));
    }
}

inline void bg_tables() {
    for (u32 b = 0; b < 8; b++)
        mem_write32(BG_CONTROL_TABLE + 4 * b, (b < 4 ? 0x04000008 : 0x04001008) + 2 * (b & 3));
    const u16 text[4][3] = {{256, 256, 0}, {512, 256, 1}, {256, 512, 2}, {512, 512, 3}};
    const u16 affine[4][3] = {{128, 128, 0}, {256, 256, 1}, {512, 512, 2}, {1024, 1024, 3}};
    const u16 ext[4][3] = {{128, 128, 0}, {256, 256, 1}, {512, 256, 2}, {512, 512, 3}};
    for (u32 i = 0; i < 4; i++)
        for (u32 k = 0; k < 3; k++) {
            mem_write16(TEXT_SIZES + 6 * i + 2 * k, text[i][k]);
            mem_write16(AFFINE_SIZES + 6 * i + 2 * k, affine[i][k]);
            mem_write16(EXT_SIZES + 6 * i + 2 * k, ext[i][k]);
        }
    // Text: every mode keeps its value; affine BG2: mode 2, BG3: mode 1 from
    // modes 0; extended: mode 5. The +8 form is used in a few places.
    for (u32 m = 0; m < 8; m++) {
        for (u32 row = 0; row < 4; row++) mem_write8(TEXT_MODES + 8 * row + m, m);
        mem_write8(AFFINE_MODES + m, m == 0 ? 2 : m);
        mem_write8(AFFINE_MODES + 8 + m, m == 0 ? 9 : m);
        mem_write8(EXT_MODES + m, 5 + 8);
        mem_write8(EXT_MODES + 8 + m, 5);
    }
    for (u32 b = 0; b < 8; b++) mem_write16(EXT_PLTT_SLOT_REG + 2 * b, 0);
    mem_write32(BG_OVERFLOW_WORD, 0);
}

// The block shape table: the largest sprite shape that fits 2^lw x 2^lh
// characters, by [lh][lw].
inline void canvas_tables() {
    const u8 shapes[4][4][2] = {{{0, 0}, {1, 0}, {2, 0}, {2, 0}},
                                {{0, 1}, {1, 1}, {2, 1}, {2, 1}},
                                {{0, 2}, {1, 2}, {2, 2}, {3, 2}},
                                {{0, 2}, {1, 2}, {2, 3}, {3, 3}}};
    for (u32 lh = 0; lh < 4; lh++)
        for (u32 lw = 0; lw < 4; lw++) {
            mem_write8(BLOCK_SHAPES + 2 * (4 * lh + lw), shapes[lh][lw][0]);
            mem_write8(BLOCK_SHAPES + 2 * (4 * lh + lw) + 1, shapes[lh][lw][1]);
        }
    // Shape and size bits by [bh][bw].
    for (u32 bh = 0; bh < 4; bh++)
        for (u32 bw = 0; bw < 4; bw++) {
            u32 shape = 0, size = 0;
            if (bw == bh) { shape = 0; size = bw; }
            else if (bw > bh) { shape = 1; size = bw == 1 ? 0 : bw == 2 ? (bh == 0 ? 1 : 2) : 3; }
            else { shape = 2; size = bh == 1 ? 0 : bh == 2 ? (bw == 0 ? 1 : 2) : 3; }
            mem_write32(SHAPE_SIZE_BITS + 4 * (4 * bh + bw), shape << 14 | size << 30);
        }
}

// The canvases' operation tables: draw glyph, clear, fill rectangle.
inline void canvas_ops() {
    const u32 bg[3] = {FN_PTR(g2d_canvas_draw_glyph_grid), FN_PTR(g2d_canvas_clear_linear),
                       FN_PTR(g2d_canvas_fill_rect_grid)};
    const u32 obj2d[3] = {FN_PTR(g2d_canvas_draw_glyph_grid), FN_PTR(g2d_canvas_clear_grid),
                          FN_PTR(g2d_canvas_fill_rect_grid)};
    const u32 obj1d[3] = {FN_PTR(g2d_canvas_draw_glyph_1d), FN_PTR(g2d_canvas_clear_linear),
                          FN_PTR(g2d_canvas_fill_rect_1d)};
    for (u32 i = 0; i < 3; i++) {
        mem_write32(CANVAS_OPS_BG + 4 * i, bg[i]);
        mem_write32(CANVAS_OPS_OBJ_2D + 4 * i, obj2d[i]);
        mem_write32(CANVAS_OPS_OBJ_1D + 4 * i, obj1d[i]);
    }
}

}  // namespace g2d_data
