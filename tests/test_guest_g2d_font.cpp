// Font files: checking and unpacking, glyphs by code through chained code
// maps of all three methods, widths through chained tables, and measuring.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "g2d_files.h"

using namespace g2d_files;

namespace {

enum : u32 { FONT_FILE = 0x02100000, FONT = 0x02200000, STR = 0x02210000, OUT = 0x02220000 };

void put(u32 at, const Bytes &b) {
    for (u32 i = 0; i < b.size(); i++) mem_write8(at + i, b.b[i]);
}

int terminated;
void terminate_stand_in(CpuContext *) { terminated++; }

Font test_font(u32 version = 0x0101) {
    Font f;
    f.version = version;
    f.line_feed = 12;
    f.unknown_glyph = 9;
    f.default_widths = {1, 5, 6};
    f.flags = 3;
    for (u32 g = 0; g < 10; g++) f.cells.push_back({(uint8_t)g});
    f.widths = {{0, 3, {{0, 8, 8}, {1, 6, 7}, {0, 4, -20}, {2, 3, 5}}}, {5, 6, {{0, 7, 9}, {-1, 8, 10}}}};
    f.maps = {{'a', 'c', 1, {3, 0xFFFF, 5}},
              {'a', 'z', 0, {0xFFFE}},  // covers 'b' too, but the first map decides
              {0x100, 0x200, 2, {3, 0x100, 1, 0x150, 2, 0x180, 7}},
              {0x300, 0x300, 2, {1, 0x300, 4}},
              {0x400, 0x400, 2, {0}}};
    return f;
}

}  // namespace

class G2dFont : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        terminated = 0;
        dispatch_register_host(ADDR(os_terminate), 0, terminate_stand_in);
    }
    u32 init(const Font &f) {
        put(FONT_FILE, font_file(f));
        R(0) = FONT;
        R(1) = FONT_FILE;
        call(font_init);
        return mem_read32(FONT);
    }
    u32 glyph(u32 code) {
        R(0) = FONT;
        R(1) = code;
        call(font_glyph_index);
        return R(0);
    }
    u32 str(const std::u16string &s, u32 at = STR) {
        for (u32 i = 0; i < s.size(); i++) mem_write16(at + 2 * i, s[i]);
        mem_write16(at + 2 * (u32)s.size(), 0);
        return at;
    }
    i32 line_width(i32 h, u32 s, u32 out) {
        R(0) = FONT; R(1) = (u32)h; R(2) = s; R(3) = out;
        call(font_line_width);
        return (i32)R(0);
    }
};

TEST_F(G2dFont, UnpacksOnceAndChecksVersions) {
    const u32 info = init(test_font(0x0101));
    EXPECT_EQ(info, FONT_FILE + 16 + 8);
    EXPECT_EQ(mem_read32(FONT + 4), FN_PTR(font_read_char16));
    const u32 cells = mem_read32(info + 8);
    EXPECT_EQ(mem_read32(cells - 8), tag("CGLP"));
    EXPECT_EQ(mem_read8(cells + 7), 3u);  // a current file keeps its glyph flags
    const u32 w0 = mem_read32(info + 12), w1 = mem_read32(w0 + 4);
    EXPECT_EQ(mem_read32(w0 - 8), tag("CWDH"));
    EXPECT_EQ(mem_read16(w1), 5u);
    EXPECT_EQ(mem_read32(w1 + 4), 0u);
    u32 m = mem_read32(info + 16);
    for (u32 i = 0; i < 4; i++) m = mem_read32(m + 8);
    EXPECT_EQ(mem_read16(m), 0x400u);
    EXPECT_EQ(mem_read32(m + 8), 0u);
    // An old file's glyph flags are cleared.
    EXPECT_EQ(mem_read8(mem_read32(init(test_font(0x0100)) + 8) + 7), 0u);
    EXPECT_EQ(terminated, 0);
    // Neither current nor old: the program ends.
    for (u32 v : {0x00FFu}) {
        put(FONT_FILE, font_file(test_font(v)));
        R(0) = FONT_FILE;
        R(1) = OUT;
        call(font_init_from_file);
        EXPECT_EQ(terminated, 1);
    }
    // No FINF block: 0, after unpacking all the same.
    Bytes f = file(FONT_MAGIC, 0x0101, {{tag("CWDH"), Bytes{{0, 0, 0, 0, 8, 0, 0, 0}}}});
    put(FONT_FILE, f);
    R(0) = FONT_FILE;
    R(1) = OUT;
    call(font_init_from_file);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(OUT), 0u);
    EXPECT_EQ(mem_read32(FONT_FILE + 16 + 8 + 4), FONT_FILE + 8);
}

TEST_F(G2dFont, GlyphsByCode) {
    init(test_font());
    const struct { u32 code, glyph; } cases[] = {
        {'a', 3}, {'b', 0xFFFF}, {'c', 5},        // table; 0xFFFF stops the search
        {'d', 1}, {'e', 2}, {'z', 'z' - 'a' - 2},  // direct, wrapping
        {0x100, 1}, {0x150, 2}, {0x180, 7}, {0x151, 0xFFFF}, {0x17F, 0xFFFF},  // scan
        {0x300, 4}, {0x400, 0xFFFF},             // one pair, no pairs
        {'A', 0xFFFF}, {0x201, 0xFFFF}, {0xFFFF, 0xFFFF}};
    for (auto &c : cases) EXPECT_EQ(glyph(c.code), c.glyph & 0xFFFF) << std::hex << c.code;
    Font none = test_font();
    none.maps.clear();
    init(none);
    EXPECT_EQ(glyph('a'), 0xFFFFu);
}

TEST_F(G2dFont, WidthsAndMeasuring) {
    const u32 info = init(test_font());
    const struct { u32 g, at; } widths[] = {{0, 0}, {3, 9}, {5, 100}, {6, 103}, {4, 200}, {9, 200}};
    const u32 w0 = mem_read32(info + 12), w1 = mem_read32(w0 + 4);
    for (auto &c : widths) {
        R(0) = FONT;
        R(1) = c.g;
        call(font_glyph_widths);
        const u32 want = c.at == 200 ? info + 4 : c.at >= 100 ? w1 + 8 + (c.at - 100) : w0 + 8 + c.at;
        EXPECT_EQ(R(0), want) << c.g;
    }
    // 'a' = glyph 3 (advance 5), 'c' = 5 (9), 'A' unknown = glyph 9 (default 6).
    mem_write32(OUT, 0xDEAD);
    EXPECT_EQ(line_width(2, str(u""), OUT), 0);
    EXPECT_EQ(mem_read32(OUT), 0u);
    EXPECT_EQ(line_width(2, str(u"a"), 0), 5);
    EXPECT_EQ(line_width(2, str(u"acA"), OUT), 5 + 9 + 6 + 2 * 2);
    EXPECT_EQ(mem_read32(OUT), 0u);
    EXPECT_EQ(line_width(1, str(u"ac\nA"), OUT), 5 + 9 + 1);
    EXPECT_EQ(mem_read32(OUT), STR + 6);
    // Glyph 2 has advance -20: a negative sum keeps its spacing.
    Font f = test_font();
    f.maps = {{'x', 'x', 1, {2}}};
    init(f);
    EXPECT_EQ(line_width(3, str(u"xx"), 0), -40 + 6);
    init(test_font());
    // Heights and sizes: line feed 12.
    const struct { std::u16string s; i32 v, height, width; } texts[] = {
        {u"", 3, 12, 0}, {u"a", 3, 12, 5}, {u"a\n", 3, 27, 5}, {u"a\nac\n\nc", 3, 12 * 4 + 9, 14}};
    for (auto &t : texts) {
        R(0) = FONT; R(1) = (u32)t.v; R(2) = str(t.s);
        call(font_text_height);
        EXPECT_EQ((i32)R(0), t.height);
        R(0) = OUT; R(1) = FONT; R(2) = 0; R(3) = (u32)t.v;
        stack_args({str(t.s)});
        call(font_text_size);
        SP += 4;
        EXPECT_EQ((i32)mem_read32(OUT), t.width);
        EXPECT_EQ((i32)mem_read32(OUT + 4), t.height);
    }
    R(0) = OUT; R(1) = FONT; R(2) = 0; R(3) = 3;
    stack_args({0});
    call(font_text_size);
    SP += 4;
    EXPECT_EQ((i32)mem_read32(OUT), 0);
    EXPECT_EQ((i32)mem_read32(OUT + 4), -3);
}
