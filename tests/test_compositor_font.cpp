#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "compositor.h"
#include "compositor_font_data.h"
#include "lz77_test_data.h"
#include "romfs.h"

namespace {

using namespace g2d_files;
using compositor_font_data::basic_font;

// A cartridge image holding Font/<name> only: a root folder with one
// sub-folder and one file.
std::vector<u8> image_with_font(const std::string &name, const std::vector<u8> &data) {
    std::vector<u8> img(0x200, 0);
    const u32 fnt = (u32)img.size();
    std::vector<u8> table(16), lists;
    auto put32 = [](std::vector<u8> &v, size_t at, u32 x) { memcpy(&v[at], &x, 4); };
    put32(table, 0, 16);
    table[4] = 0;  // root's first file id 0
    lists.push_back(0x80 | 4);
    for (char c : std::string("Font")) lists.push_back((u8)c);
    lists.push_back(0x01);
    lists.push_back(0xF0);
    lists.push_back(0);
    put32(table, 8, (u32)(16 + lists.size()));
    lists.push_back((u8)name.size());
    for (char c : name) lists.push_back((u8)c);
    lists.push_back(0);
    img.insert(img.end(), table.begin(), table.end());
    img.insert(img.end(), lists.begin(), lists.end());
    while (img.size() % 4) img.push_back(0);
    const u32 fat = (u32)img.size();
    img.resize(img.size() + 8);
    const u32 start = (u32)img.size(), end = start + (u32)data.size();
    put32(img, fat, start);
    put32(img, fat + 4, end);
    img.insert(img.end(), data.begin(), data.end());
    put32(img, 0x40, fnt);
    put32(img, 0x48, fat);
    return img;
}

// First in this program: the font is looked for once, on first use.
TEST(Font, LoadsTheSecondNameFromTheCartridge) {
    std::vector<u8> img = image_with_font("LMO2_msg.qftr", compositor_font_data::basic_font_bytes());
    rom_image_set(img.data(), (u32)img.size());
    EXPECT_EQ(font_line_height(), 14);
    GlyphBitmap g;
    EXPECT_EQ(font_glyph('A', &g), 1);
    // The file stays in the image: detach it only after a fresh parse.
    font_parse(nullptr, 0);
    rom_image_set(nullptr, 0);
}

TEST(Font, FailedLoadFallsBack) {
    std::vector<u8> good = compositor_font_data::basic_font_bytes();
    Font three = basic_font();
    three.bpp = 3;
    std::vector<u8> bpp3 = font_file(three).b;
    std::vector<std::vector<u8>> bad = {std::vector<u8>(good.begin(), good.begin() + 63), bpp3, {}, {0x10, 0, 0},
                                        {0x10, 0x40, 0, 0, 0xFF}};
    for (auto &b : bad) {
        EXPECT_EQ(font_parse(b.data(), (u32)b.size()), 0);
        GlyphBitmap g;
        EXPECT_EQ(font_glyph('A', &g), 0);
        EXPECT_EQ(text_width("AB\xC3\xA9"), 18);  // 6 per code point
        EXPECT_EQ(font_line_height(), 16);
    }
}

TEST(Font, CodeMapMethods) {
    Font f = basic_font();
    f.maps = {{'A', 'C', 0, {0}},                        // direct
              {'a', 'd', 1, {2, 0xFFFF, 1, 0}},          // table, 'b' unmapped
              {0, 0, 2, {2, 0xE9, 1, 0x263A, 2}},        // scan
              {'C', 'C', 0, {1}}};                       // remaps 'C'
    std::vector<u8> bytes = font_file(f).b;
    ASSERT_EQ(font_parse(bytes.data(), (u32)bytes.size()), 1);
    struct Case {
        u32 code;
        int glyph;  // -1 none
    } cases[] = {{'A', 0}, {'B', 1}, {'C', 1}, {'D', -1}, {'a', 2}, {'b', -1}, {'c', 1}, {'d', 0},
                 {0xE9, 1}, {0x263A, 2}, {0x10000, -1}, {0, -1}};
    // Glyph identity by its first coverage row.
    const u8 row0[3] = {0xFF, 0x00, 0x18};
    for (const Case &c : cases) {
        GlyphBitmap g;
        const int ok = font_glyph(c.code, &g);
        EXPECT_EQ(ok, c.glyph >= 0) << std::hex << c.code;
        if (!ok || c.glyph < 0) continue;
        u8 bits = 0;
        for (int x = 0; x < 8; x++) bits |= (g.coverage[0][x] ? 0x80 : 0) >> x;
        EXPECT_EQ(bits, row0[c.glyph]) << std::hex << c.code;
    }
}

TEST(Font, BitDepthsAndWidths) {
    for (int bpp : {1, 2, 4}) {
        Font f = basic_font();
        f.bpp = (u8)bpp;
        f.cell_bytes = (u16)(8 * bpp);
        // Row 0: pixel values 0, 1, 2, ... (mod the depth), the rest blank.
        std::vector<u8> cell(f.cell_bytes, 0);
        for (int x = 0; x < 8; x++) {
            const u32 v = (u32)x & ((1u << bpp) - 1), bit = (u32)x * bpp;
            cell[bit >> 3] |= (u8)(v << (8 - bpp - (bit & 7)));
        }
        f.cells = {cell, cell, cell};
        std::vector<u8> bytes = font_file(f).b;
        ASSERT_EQ(font_parse(bytes.data(), (u32)bytes.size()), 1);
        GlyphBitmap g;
        ASSERT_EQ(font_glyph('A', &g), 1);
        const int max = (1 << bpp) - 1;
        for (int x = 0; x < 8; x++) EXPECT_EQ(g.coverage[0][x], (x & max) * 255 / max) << bpp << " " << x;
        EXPECT_EQ(g.coverage[1][0], 0);
        EXPECT_EQ(g.left, 0);
        EXPECT_EQ(g.advance, 9);
        ASSERT_EQ(font_glyph('B', &g), 1);
        EXPECT_EQ(g.left, -1);
        EXPECT_EQ(g.advance, 7);
        // Glyph 2 lies beyond every width table: the defaults.
        ASSERT_EQ(font_glyph('i', &g), 1);
        EXPECT_EQ(g.left, 1);
        EXPECT_EQ(g.glyph_width, 3);
        EXPECT_EQ(g.advance, 4);
    }
}

TEST(Font, PackedLoadsLikePlain) {
    std::vector<u8> plain = compositor_font_data::basic_font_bytes();
    std::vector<u8> packed = lz77_test_data::lz_compress(plain);
    ASSERT_EQ(packed[0], 0x10);
    std::vector<GlyphBitmap> seen[2];
    int widths[2];
    for (int k = 0; k < 2; k++) {
        std::vector<u8> &b = k ? packed : plain;
        ASSERT_EQ(font_parse(b.data(), (u32)b.size()), 1);
        for (u32 c : {'A', 'B', 'i'}) {
            GlyphBitmap g;
            ASSERT_EQ(font_glyph(c, &g), 1);
            seen[k].push_back(g);
        }
        widths[k] = text_width("ABiz");
    }
    EXPECT_EQ(widths[0], 9 + 7 + 4 + 6);
    EXPECT_EQ(widths[0], widths[1]);
    for (size_t i = 0; i < seen[0].size(); i++) EXPECT_EQ(memcmp(&seen[0][i], &seen[1][i], sizeof(GlyphBitmap)), 0);
}

TEST(Font, WideCellKeepsLeft32Columns) {
    Font f = basic_font();
    f.cell_w = 40;
    f.cell_h = 2;
    f.cell_bytes = 10;
    std::vector<u8> cell(10, 0);
    cell[3] = 0x01;  // column 31 of row 0
    cell[4] = 0x80;  // column 32 of row 0: cut
    cell[5] = 0x80;  // row 1 starts at bit 40: column 0
    f.cells = {cell, cell, cell};
    std::vector<u8> bytes = font_file(f).b;
    ASSERT_EQ(font_parse(bytes.data(), (u32)bytes.size()), 1);
    GlyphBitmap g;
    ASSERT_EQ(font_glyph('A', &g), 1);
    EXPECT_EQ(g.cell_width, 40);
    EXPECT_EQ(g.coverage[0][31], 255);
    EXPECT_EQ(g.coverage[0][30], 0);
    EXPECT_EQ(g.coverage[1][0], 255);
}

// Damaged files end in a failed load or a missing glyph, never in a read
// past the file or a loop without end.
TEST(Font, DamagedFilesAreBounded) {
    // A code map chained to itself stops after 256 blocks.
    {
        std::vector<u8> b = compositor_font_data::basic_font_bytes();
        const u32 finf = b[12];
        u32 cmap;
        memcpy(&cmap, &b[finf + 24], 4);
        memcpy(&b[cmap + 8], &cmap, 4);
        EXPECT_EQ(font_parse(b.data(), (u32)b.size()), 1);
        GlyphBitmap g;
        EXPECT_EQ(font_glyph('A', &g), 1);
    }
    // A direct map over the whole code range and a table method running
    // off the file end.
    {
        Font f = basic_font();
        f.maps = {{0, 0xFFFF, 0, {0}}, {0x100, 0xFFFF, 1, {2, 2}}};
        std::vector<u8> b = font_file(f).b;
        EXPECT_EQ(font_parse(b.data(), (u32)b.size()), 1);
        GlyphBitmap g;
        EXPECT_EQ(font_glyph(0x101, &g), 1);   // from the table
        EXPECT_EQ(font_glyph(0xFFFF, &g), 0);  // glyph 0xFFFF's cell is past the file
    }
    // A scan with a count far beyond its pairs.
    {
        Font f = basic_font();
        f.maps = {{0, 0, 2, {0xFFFF, 'A', 0}}};
        std::vector<u8> b = font_file(f).b;
        EXPECT_EQ(font_parse(b.data(), (u32)b.size()), 1);
    }
    // Every truncation and a sweep of single-byte damage: no crash.
    std::vector<u8> good = compositor_font_data::basic_font_bytes();
    for (u32 n = 0; n <= good.size(); n++) {
        std::vector<u8> b(good.begin(), good.begin() + n);  // exact size, so a sanitizer sees overruns
        font_parse(b.data(), (u32)b.size());
        GlyphBitmap g;
        font_glyph('A', &g);
        font_glyph('i', &g);
    }
    for (u32 at = 0; at < good.size(); at++)
        for (u8 v : {0x00, 0x08, 0x7F, 0xFF}) {
            std::vector<u8> b = good;
            b[at] = v;
            font_parse(b.data(), (u32)b.size());
            GlyphBitmap g;
            for (u32 c : {0x41u, 0x42u, 0x69u, 0u, 0xFFFFu}) font_glyph(c, &g);
            text_width("ABi");
        }
}

TEST(Font, Utf8Decoding) {
    struct Case {
        const char *text;
        std::vector<u32> codes;
    } cases[] = {
        {"a\xC3\xA9", {'a', 0xE9}},
        {"\xC3", {0xC3}},                           // lone lead at the end
        {"\xE2\x98\xBA!", {0x263A, '!'}},
        {"\xE2\x98", {0x98 | (0xE2 << 6 & 0x7C0)}},  // cut three-byte: two-byte decode
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\x80x", {0x80, 'x'}},                     // stray continuation byte
    };
    for (const Case &c : cases) {
        const char *p = c.text;
        std::vector<u32> got;
        while (*p) got.push_back(utf8_next(&p));
        EXPECT_EQ(got, c.codes) << c.text;
        EXPECT_EQ(*p, 0);
    }
}

}  // namespace
