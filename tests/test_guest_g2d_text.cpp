// Character canvases, their display as screen entries and sprites, glyph
// drawing and text drawing with alignment.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "g2d_files.h"
#include "g2d_program_data.h"

using namespace g2d_files;

namespace {

enum : u32 {
    FONT_FILE = 0x02100000,
    FONT = 0x02200000,
    TEXT = 0x02200010,
    CANVAS = 0x02200020,
    CANVAS2 = 0x02200040,
    STR = 0x02210000,
    OUT = 0x02220000,
    CHARS = 0x02230000,
    CHARS2 = 0x02238000,
    OAM = 0x02240000,
};

void put(u32 at, const Bytes &b) {
    for (u32 i = 0; i < b.size(); i++) mem_write8(at + i, b.b[i]);
}

// 1 bit a pixel, 8 x 8 cells: glyph 0 blank (the unknown glyph), 1 and 2
// solid (their widths say how much is drawn), 3 a diagonal.
Font text_font(uint8_t bpp = 1, uint8_t flags = 0) {
    Font f;
    f.line_feed = 8;
    f.unknown_glyph = 3;
    f.bpp = bpp;
    f.flags = flags;
    f.cell_bytes = (uint16_t)(8 * bpp);
    f.default_widths = {0, 8, 9};
    f.cells.push_back(std::vector<uint8_t>(8 * bpp, 0));
    f.cells.push_back(std::vector<uint8_t>(8 * bpp, 0xFF));
    f.cells.push_back(std::vector<uint8_t>(8 * bpp, 0xFF));
    std::vector<uint8_t> diag(8 * bpp, 0);
    for (u32 r = 0; r < 8 && bpp == 1; r++) diag[r] = (uint8_t)(0x80 >> r);
    f.cells.push_back(diag);
    f.widths = {{0, 3, {{0, 8, 8}, {0, 5, 6}, {0, 3, 4}, {2, 8, 9}}}};
    f.maps = {{'A', 'B', 0, {1}}, {'_', '_', 1, {0}}, {'z', 'z', 1, {2}}};
    return f;
}

}  // namespace

class G2dText : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        g2d_data::canvas_tables();
        g2d_data::canvas_ops();
        font(text_font());
    }
    void font(const Font &f) {
        put(FONT_FILE, font_file(f));
        R(0) = FONT;
        R(1) = FONT_FILE;
        call(font_init);
        mem_write32(TEXT + 0, CANVAS);
        mem_write32(TEXT + 4, FONT);
        mem_write32(TEXT + 8, 1);
        mem_write32(TEXT + 12, 1);
    }
    void canvas(GuestFn init, u32 cv, u32 chars, u32 w, u32 h, u32 bpp) {
        R(0) = cv; R(1) = chars; R(2) = w; R(3) = h;
        stack_args({bpp});
        call(init);
        SP += 4;
        for (u32 i = 0; i < w * h * bpp * 8 * 2; i += 4) mem_write32(chars + i, 0);
    }
    // A pixel of a grid canvas.
    u32 pixel(u32 cv, u32 x, u32 y) {
        const u32 bpp = mem_read8(cv + 12), pitch = mem_read32(cv + 16);
        const u32 ch = mem_read32(cv) + (pitch * (y >> 3) + (x >> 3)) * bpp * 8;
        if (bpp == 4) return (mem_read32(ch + 4 * (y & 7)) >> (4 * (x & 7))) & 15;
        return mem_read8(ch + 8 * (y & 7) + (x & 7));
    }
    std::string image(u32 cv, u32 w, u32 h) {
        std::string s;
        for (u32 y = 0; y < h; y++) {
            for (u32 x = 0; x < w; x++) s += "0123456789ABCDEF"[pixel(cv, x, y) & 15];
            s += '\n';
        }
        return s;
    }
    u32 str(const std::u16string &s, u32 at = STR) {
        for (u32 i = 0; i < s.size(); i++) mem_write16(at + 2 * i, s[i]);
        mem_write16(at + 2 * (u32)s.size(), 0);
        return at;
    }
    u32 glyph(u32 cv, i32 x, i32 y, u32 colour, u32 code) {
        R(0) = cv; R(1) = FONT; R(2) = (u32)x; R(3) = (u32)y;
        stack_args({colour, code});
        call(g2d_draw_glyph);
        SP += 8;
        return R(0);
    }
    void lines(i32 x, i32 y, u32 area, u32 colour, u32 flags, u32 s, i32 dx, i32 dy) {
        R(0) = TEXT; R(1) = (u32)x; R(2) = (u32)y; R(3) = area;
        stack_args({colour, flags, s, (u32)(u8)dx | (u32)(u8)dy << 8});
        call(g2d_text_draw_lines);
        SP += 16;
    }
    u32 index_1d(u32 c, u32 r, u32 w, u32 h, u32 bw, u32 bh) {
        R(0) = c; R(1) = r; R(2) = w; R(3) = h;
        stack_args({bw, bh});
        call(g2d_canvas_char_index_1d);
        SP += 8;
        return R(0);
    }
};

TEST_F(G2dText, OneDimensionalOrder) {
    const struct { u32 c, r, w, h, bw, bh, index; } cases[] = {
        {0, 0, 3, 2, 1, 1, 0}, {1, 0, 3, 2, 1, 1, 1}, {0, 1, 3, 2, 1, 1, 2},
        {1, 1, 3, 2, 1, 1, 3}, {2, 0, 3, 2, 1, 1, 4}, {2, 1, 3, 2, 1, 1, 5},
        {4, 0, 16, 2, 2, 1, 8}, {0, 2, 3, 3, 1, 1, 6}, {2, 2, 3, 3, 1, 1, 8}};
    for (auto &c : cases) EXPECT_EQ(index_1d(c.c, c.r, c.w, c.h, c.bw, c.bh), c.index) << c.c << "," << c.r;
    canvas(g2d_canvas_init_obj_1d, CANVAS, CHARS, 8, 1, 4);
    EXPECT_EQ(mem_read16(CANVAS + 16), 2u);
    canvas(g2d_canvas_init_obj_1d, CANVAS, CHARS, 8, 8, 4);
    EXPECT_EQ(mem_read16(CANVAS + 16), 0x303u);
    canvas(g2d_canvas_init_obj_2d, CANVAS, CHARS, 8, 8, 8);
    EXPECT_EQ(mem_read32(CANVAS + 16), 16u);
    EXPECT_EQ(mem_read32(CANVAS + 20), (u32)g2d_data::CANVAS_OPS_OBJ_2D);
}

TEST_F(G2dText, ClearAndFill) {
    for (u32 bpp : {4u, 8u}) {
        canvas(g2d_canvas_init_bg, CANVAS, CHARS, 2, 2, bpp);
        R(0) = CANVAS; R(1) = 1;
        call(g2d_canvas_clear_linear);
        EXPECT_EQ(mem_read32(CHARS), bpp == 4 ? 0x11111111u : 0x01010101u);
        EXPECT_EQ(mem_read32(CHARS + 4 * bpp * 8 - 4), bpp == 4 ? 0x11111111u : 0x01010101u);
    }
    // One character row of a 2D sprite canvas is `pitch` characters apart.
    canvas(g2d_canvas_init_obj_2d, CANVAS, CHARS, 2, 2, 4);
    R(0) = CANVAS; R(1) = 2;
    call(g2d_canvas_clear_grid);
    EXPECT_EQ(mem_read32(CHARS + 32 * 32), 0x22222222u);
    EXPECT_EQ(mem_read32(CHARS + 2 * 32), 0u);
    // Part of one character: x 2, width 3 changes bits 8-19 only.
    const u32 ch = CHARS;
    mem_write32(ch, 0x12345678);
    R(0) = ch; R(1) = 2; R(2) = 0; R(3) = 3;
    stack_args({1, 0xAAAAAAAA, 4});
    call(g2d_char_fill_rect);
    SP += 12;
    EXPECT_EQ(mem_read32(ch), (0x12345678u & ~0x000FFF00u) | (0xAAAAAAAAu & 0x000FFF00u));
    // 8 bits a pixel: a span across both words, and the whole row.
    const struct { u32 x, w, lo, hi; } spans[] = {{2, 4, 0xFFFF0000, 0x0000FFFF}, {0, 8, 0xFFFFFFFF, 0xFFFFFFFF},
                                                  {4, 4, 0, 0xFFFFFFFF}, {0, 4, 0xFFFFFFFF, 0}, {7, 1, 0, 0xFF000000}};
    for (auto &s : spans) {
        mem_write32(ch, 0);
        mem_write32(ch + 4, 0);
        R(0) = ch; R(1) = s.x; R(2) = 0; R(3) = s.w;
        stack_args({1, 0xFFFFFFFF, 8});
        call(g2d_char_fill_rect);
        SP += 12;
        EXPECT_EQ(mem_read32(ch), s.lo) << s.x << "+" << s.w;
        EXPECT_EQ(mem_read32(ch + 4), s.hi) << s.x << "+" << s.w;
    }
    // A rectangle across two character columns.
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 4, 2, 4);
    R(0) = CANVAS; R(1) = 7; R(2) = 6; R(3) = 3;
    stack_args({5, 6});
    call(g2d_canvas_fill_rect_grid);
    SP += 8;
    const std::string want =
        "0000000000000000\n"
        "0000000000000000\n"
        "0000000000000000\n"
        "0000007777700000\n"
        "0000007777700000\n"
        "0000007777700000\n"
        "0000007777700000\n"
        "0000007777700000\n"
        "0000007777700000\n"
        "0000000000000000\n";
    EXPECT_EQ(image(CANVAS, 16, 10), want);
}

TEST_F(G2dText, CanvasAsScreenEntriesAndSprites) {
    const struct { u32 w, h, count; } counts[] = {{8, 2, 2}, {3, 3, 4}, {16, 8, 2}, {6, 3, 4}, {1, 1, 1}};
    for (auto &c : counts) {
        R(0) = c.w; R(1) = c.h;
        call(g2d_canvas_obj_count_1d);
        EXPECT_EQ(R(0), c.count) << c.w << "x" << c.h;
    }
    // 3 x 2 characters at (0, 0): a 2 x 2 sprite named 0 and a 1 x 2 named 4
    // (1D) or 2 (2D); template bits survive, shape and size are replaced.
    for (int twod = 0; twod < 2; twod++)
        for (u32 f : {0u, 1u}) {
            for (u32 i = 0; i < 16; i += 2) mem_write16(OAM + i, 0);
            mem_write16(OAM + 2, 3u << 12 | 3u << 14);  // flips and a stale size
            mem_write16(OAM + 4, 0xF000 | 0x0C00);      // palette and priority
            R(0) = OAM; R(1) = 3; R(2) = 2; R(3) = 0;
            if (twod) stack_args({0, f, 0});
            else stack_args({0, f, 0, 0});
            call(twod ? g2d_canvas_make_oam_2d : g2d_canvas_make_oam_1d);
            SP += twod ? 12 : 16;
            EXPECT_EQ(R(0), 2u);
            const u32 w0 = mem_read32(OAM), w1 = mem_read32(OAM + 8);
            EXPECT_EQ(w0 & 0xC000C000, 1u << 30);           // shape 0 size 1
            EXPECT_EQ(w1 & 0xC000C000, 2u << 14);           // shape 2 size 0
            EXPECT_EQ((w0 >> 28) & 3, 3u);                  // flips kept
            EXPECT_EQ((w1 >> 16) & 0x1FF, 16u);
            EXPECT_EQ((w0 >> 13) & 1, f);
            EXPECT_EQ(mem_read16(OAM + 4), 0xFC00u);
            EXPECT_EQ(mem_read16(OAM + 12) & 0x3FF, twod ? 2u * (f + 1) : 4u * (f + 1));
        }
    // Screen entries of a canvas on a 64-wide screen.
    const u32 scr = 0x02250000;
    R(0) = scr; R(1) = 2; R(2) = 2; R(3) = 31;
    stack_args({31, 64, 0x10, 5});
    call(g2d_bg_screen_set_canvas);
    SP += 16;
    EXPECT_EQ(mem_read16(scr + 2 * (31 * 32 + 31)), 0x5010u);
    EXPECT_EQ(mem_read16(scr + 2 * 1024 + 2 * (31 * 32)), 0x5011u);   // column 32 of row 31
    EXPECT_EQ(mem_read16(scr + 2 * 2048 + 2 * 31), 0x5012u);          // row 32
    EXPECT_EQ(mem_read16(scr + 2 * 3072), 0x5013u);
    R(0) = scr; R(1) = 2; R(2) = 1; R(3) = 0;
    stack_args({1, 32, 0x3FF, 17});  // the name is not masked; the palette is
    call(g2d_bg_screen_set_canvas);
    SP += 16;
    EXPECT_EQ(mem_read16(scr + 2 * 32), 0x13FFu);
    EXPECT_EQ(mem_read16(scr + 2 * 33), 0x1400u);
}

TEST_F(G2dText, Glyphs) {
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 3, 1, 4);
    // A glyph of width 0 draws nothing but still advances.
    Font f = text_font();
    f.widths[0].entries[1] = {0, 0, 6};
    font(f);
    EXPECT_EQ(glyph(CANVAS, 0, 0, 3, 'A'), 6u);
    EXPECT_EQ(image(CANVAS, 24, 1), std::string(24, '0') + "\n");
    font(text_font());
    // At x 5 the 5-pixel 'A' covers columns 5-7 of one character and 0-1 of the next.
    EXPECT_EQ(glyph(CANVAS, 5, 0, 3, 'A'), 6u);
    EXPECT_EQ(image(CANVAS, 24, 1), "000003333300000000000000\n");
    // From x = -3 only columns 3 and up; at the canvas's right edge nothing.
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 3, 1, 4);
    glyph(CANVAS, -3, 0, 2, 'A');
    glyph(CANVAS, 24, 0, 2, 'A');
    EXPECT_EQ(image(CANVAS, 24, 1), "220000000000000000000000\n");
    // An unknown code draws the unknown glyph: the diagonal, moved right by
    // its left offset of 2.
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 3, 1, 4);
    EXPECT_EQ(glyph(CANVAS, 0, 0, 1, 'Q'), 9u);
    EXPECT_EQ(image(CANVAS, 12, 3), "001000000000\n000100000000\n000010000000\n");
    // Colour 15 + 1 spills into the next pixel of the row word.
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 3, 1, 4);
    glyph(CANVAS, 0, 0, 16, 'B');
    // Each pixel becomes 0 and carries 1 into the next; the last carry stays.
    EXPECT_EQ(image(CANVAS, 8, 1), "00010000\n");
}

TEST_F(G2dText, TwoBitGlyphsAndFlags) {
    Font f = text_font(2);
    // Glyph 1 rows: pixel values 1, 2, 3, 0 ... (2 bits each, MSB first).
    f.cells[1] = std::vector<uint8_t>(16, 0);
    f.cells[1][0] = 0x6C;  // 01 10 11 00
    font(f);
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 2, 1, 4);
    glyph(CANVAS, 0, 0, 3, 'A');
    EXPECT_EQ(image(CANVAS, 8, 1), "34500000\n");
    // Flags 3: the cell goes left of and above the pen position.
    font(text_font(1, 3));
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 2, 2, 4);
    glyph(CANVAS, 8, 8, 1, 'B');
    EXPECT_EQ(pixel(CANVAS, 4, 0), 0u);
    EXPECT_EQ(pixel(CANVAS, 5, 0), 1u);
    EXPECT_EQ(pixel(CANVAS, 7, 7), 1u);
    EXPECT_EQ(pixel(CANVAS, 8, 7), 0u);
    EXPECT_EQ(pixel(CANVAS, 5, 8), 0u);
}

TEST_F(G2dText, LinesAlignedAndAnchored) {
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 4, 3, 4);
    // "AB" measures 6 + 1 + 4 = 11; centred in 20 pixels: d = 10 - 6 = 4.
    lines(2, 3, 20, 1, 0x400, str(u"AB\nB"), 1, 0);
    EXPECT_EQ(pixel(CANVAS, 5, 3), 0u);
    EXPECT_EQ(pixel(CANVAS, 6, 3), 1u);
    EXPECT_EQ(pixel(CANVAS, 10, 3), 1u);
    EXPECT_EQ(pixel(CANVAS, 11, 3), 0u);
    EXPECT_EQ(pixel(CANVAS, 13, 3), 1u);  // 'B' after 6 + 1
    // Line 2 ("B", 4 wide): d = 10 - 2 = 8, 9 pixels down.
    EXPECT_EQ(pixel(CANVAS, 10, 12), 1u);
    EXPECT_EQ(pixel(CANVAS, 9, 12), 0u);
    EXPECT_EQ(pixel(CANVAS, 10, 11), 0u);
    // Right-aligned wins over centred.
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 4, 3, 4);
    lines(0, 0, 20, 2, 0xC00, str(u"B"), 1, 0);
    EXPECT_EQ(pixel(CANVAS, 16, 0), 2u);
    EXPECT_EQ(pixel(CANVAS, 15, 0), 0u);
    // Top to bottom: lines move left by the line height (8 + 1).
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 4, 3, 4);
    lines(20, 0, 0, 3, 0, str(u"A\nA"), 0, 1);
    EXPECT_EQ(pixel(CANVAS, 20, 0), 3u);
    EXPECT_EQ(pixel(CANVAS, 11, 0), 3u);
    EXPECT_EQ(pixel(CANVAS, 10, 0), 0u);
    // Anchored: "A" measures 6 (its advance), so its centre at x 10 puts it
    // at 7; its bottom at y 10 puts its 8-pixel line at 2.
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 4, 3, 4);
    R(0) = TEXT; R(1) = 10; R(2) = 10; R(3) = 4;
    stack_args({0x10 | 0x04, str(u"A"), 1});
    call(g2d_text_draw_anchored);
    SP += 12;
    EXPECT_EQ(pixel(CANVAS, 7, 2), 4u);
    EXPECT_EQ(pixel(CANVAS, 6, 2), 0u);
    EXPECT_EQ(pixel(CANVAS, 7, 1), 0u);
    // In a rectangle, at the bottom: 24 - 8 = 16 down.
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, 4, 3, 4);
    R(0) = TEXT; R(1) = 0; R(2) = 0; R(3) = 32;
    stack_args({24, 5, 0x100, str(u"A"), 1});
    call(g2d_text_draw_in_rect);
    SP += 20;
    EXPECT_EQ(pixel(CANVAS, 0, 16), 5u);
    EXPECT_EQ(pixel(CANVAS, 0, 15), 0u);
    // An empty line writes 0 to the next-line word; a null string draws nothing.
    mem_write32(OUT, 0xDEAD);
    R(0) = TEXT; R(1) = 0; R(2) = 0; R(3) = 1;
    stack_args({str(u""), OUT, 1});
    call(g2d_text_draw_line);
    SP += 12;
    EXPECT_EQ(mem_read32(OUT), 0u);
    lines(0, 0, 0, 1, 0, 0, 1, 0);
}

// The same text in a grid canvas and in a one-dimensional sprite canvas;
// the sprites made for the second show exactly the first.
TEST_F(G2dText, OneDimensionalCanvasShownAsSprites) {
    const u32 W = 6, H = 3;
    canvas(g2d_canvas_init_bg, CANVAS, CHARS, W, H, 4);
    canvas(g2d_canvas_init_obj_1d, CANVAS2, CHARS2, W, H, 4);
    const u32 s = str(u"AB A\nBAAB\nA_BzA");
    for (u32 cv : {CANVAS, CANVAS2}) {
        mem_write32(TEXT, cv);
        R(0) = cv; R(1) = 9;
        call(g2d_canvas_clear_linear);
        R(0) = cv; R(1) = 6; R(2) = 30; R(3) = 17;
        stack_args({9, 5});
        call(mem_read32(mem_read32(cv + 20) + 8) == FN_PTR(g2d_canvas_fill_rect_1d) ? g2d_canvas_fill_rect_1d
                                                                                    : g2d_canvas_fill_rect_grid);
        SP += 8;
        lines(1, 1, 46, 2, 0x400, s, 1, 0);
    }
    R(0) = W; R(1) = H;
    call(g2d_canvas_obj_count_1d);
    const u32 n = R(0);
    for (u32 i = 0; i < 8 * n; i += 4) mem_write32(OAM + i, 0);
    R(0) = OAM; R(1) = W; R(2) = H; R(3) = 0;
    stack_args({0, 0, 0, 0});
    call(g2d_canvas_make_oam_1d);
    SP += 16;
    ASSERT_EQ(R(0), n);
    // Rebuild the picture from the sprites: 1D mapping, 32-byte names.
    std::vector<std::string> rows(8 * H, std::string(8 * W, '?'));
    for (u32 e = 0; e < n; e++) {
        const u32 w = mem_read32(OAM + 8 * e);
        const u32 t = ((w >> 14) & 3) * 4 + (w >> 30);
        const u32 sw = g2d_data::obj_w[t], sh = g2d_data::obj_h[t];
        const u32 x0 = (w >> 16) & 0x1FF, y0 = w & 0xFF, name = mem_read16(OAM + 8 * e + 4) & 0x3FF;
        for (u32 y = 0; y < sh; y++)
            for (u32 x = 0; x < sw; x++) {
                const u32 ch = CHARS2 + 32 * (name + (y / 8) * (sw / 8) + x / 8);
                const u32 v = (mem_read32(ch + 4 * (y & 7)) >> (4 * (x & 7))) & 15;
                rows[y0 + y][x0 + x] = "0123456789ABCDEF"[v];
            }
    }
    std::string sprites;
    for (auto &r : rows) sprites += r + "\n";
    EXPECT_EQ(sprites, image(CANVAS, 8 * W, 8 * H));
    EXPECT_NE(sprites.find('2'), std::string::npos);
    EXPECT_NE(sprites.find('6'), std::string::npos);
}
