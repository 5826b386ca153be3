// The system text screen: cells, alignment, wrapping and kana marks, the
// formatted lines, loading and uploading; and the report's overlay-slot
// lines printed on it.
#include <string>
#include <vector>
#include "fake_romfs.h"
#include "guest_fixture.h"
#include "text_program_data.h"

namespace {

constexpr u32 REC = 0x020631CC;
constexpr u32 MAIN_MAP = REC + 20, SUB_MAP = REC + 1568;
constexpr u32 STRING = 0x021A0000;

std::vector<std::vector<u32>> calls;

class SysText : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        text_program_data::sys_text_codes();
    }
    u16 cell(u32 x, u32 y, u32 map = MAIN_MAP) { return mem_read16(map + 2 * (32 * y + x)); }
    void print(const std::string &s, u32 x, u32 y, u32 align, u32 palette = 0, u32 screen = 0) {
        fake_romfs::put_string(STRING, s);
        R(0) = x;
        R(1) = y;
        R(2) = align;
        R(3) = palette;
        stack_args({STRING, screen});
        call(sys_text_print);
        SP += 8;
    }
    // The row as text from column a to b (tiles back to characters).
    std::string row(u32 y, u32 a, u32 b) {
        std::string s;
        for (u32 x = a; x < b; x++) s += cell(x, y) ? (char)((cell(x, y) & 0xFFF) + 32) : '.';
        return s;
    }
};

TEST_F(SysText, CellsAndAlignment) {
    print("AB", 0, 0, 0);
    EXPECT_EQ(cell(0, 0), 33u);
    EXPECT_EQ(cell(1, 0), 34u);
    print("ab\ncdef", 16, 2, 1, 3);
    EXPECT_EQ(row(2, 12, 20), "..ab....");
    EXPECT_EQ(row(3, 12, 20), "..cdef..") << "both lines centre on the widest remaining line";
    EXPECT_EQ(cell(14, 2) >> 12, 3u);
    print("vwxyz", 3, 5, 2);
    EXPECT_EQ(row(5, 0, 6), "vwxyz.");
    // An unknown alignment keeps the previous start column.
    print("k\nl", 7, 7, 9);
    EXPECT_EQ(cell(7, 7), 'k' - 32u);
    EXPECT_EQ(cell(7, 8), 'l' - 32u);
}

TEST_F(SysText, LongLinesWrapAfterThirtyTwoCells) {
    print(std::string(40, 'x'), 0, 4, 0);
    EXPECT_EQ(row(4, 0, 32), std::string(32, 'x'));
    EXPECT_EQ(row(5, 0, 9), std::string(8, 'x') + ".");
}

TEST_F(SysText, KanaMarksAndMissingCodes) {
    const struct { u32 code, tile, mark_tile, used; } cases[] = {
        {0x834B, 128 - 32, 129 - 32, 1},  // voiced: base code 0x834A, voiced mark
        {0x8370, 130 - 32, 131 - 32, 1},  // semi-voiced: base 0x836E, semi-voiced mark
        {0x9999, 31, 0, 0},               // missing from the table: '?'
        {'Q', 'Q' - 32, 0, 0}};
    for (const auto &c : cases) {
        mem_write16(MAIN_MAP + 2 * 11, 0);
        R(0) = 10;
        R(1) = 0;
        R(2) = 0;
        R(3) = c.code;
        stack_args({0});
        call(sys_text_draw_char);
        SP += 4;
        EXPECT_EQ(R(0), c.used) << std::hex << c.code;
        EXPECT_EQ(cell(10, 0), c.tile);
        EXPECT_EQ(cell(11, 0), c.mark_tile);
    }
    // A voiced katakana takes two columns when printed.
    print("\x83\x4B" "A", 0, 9, 0);
    EXPECT_EQ(cell(0, 9), 96u);
    EXPECT_EQ(cell(1, 9), 97u);
    EXPECT_EQ(cell(2, 9), 'A' - 32u);
}

TEST_F(SysText, KanaTests) {
    std::vector<u32> voiced, semi;
    for (u32 c = 0x8340; c <= 0x8380; c++) {
        R(0) = c;
        call(sjis_is_voiced_kana);
        if (R(0)) voiced.push_back(c);
        R(0) = c;
        call(sjis_is_semivoiced_kana);
        if (R(0)) semi.push_back(c);
    }
    EXPECT_EQ(voiced, (std::vector<u32>{0x834B, 0x834D, 0x834F, 0x8351, 0x8353, 0x8355, 0x8357, 0x8359, 0x835B, 0x835D,
                                        0x835F, 0x8361, 0x8364, 0x8366, 0x8368, 0x836F, 0x8372, 0x8375, 0x8378, 0x837B}));
    EXPECT_EQ(semi, (std::vector<u32>{0x8370, 0x8373, 0x8376, 0x8379, 0x837C}));
}

TEST_F(SysText, LineWidthCountsMarksAndWidestLine) {
    fake_romfs::put_string(STRING, "ab\n\x83\x4B" "cd\nx");
    R(0) = STRING;
    R(1) = 0;
    call(sys_text_line_width);
    EXPECT_EQ(R(0), 4u);
    R(0) = STRING;
    R(1) = 7;
    call(sys_text_line_width);
    EXPECT_EQ(R(0), 1u);
}

TEST_F(SysText, PutCellClearAndInit) {
    R(0) = REC;
    R(1) = 2;
    R(2) = 3;
    R(3) = 1;
    stack_args({0x101, 15});  // only the screen's low byte counts
    call(sys_text_put_cell);
    SP += 8;
    EXPECT_EQ(mem_read16(SUB_MAP + 2 * (32 * 3 + 2)), 0xF001u);
    mem_write16(MAIN_MAP + 100, 7);
    mem_write32(REC, 5);
    R(0) = REC;
    call(sys_text_init);
    EXPECT_EQ(R(0), REC);
    EXPECT_EQ(mem_read32(REC), 0u);
    EXPECT_EQ(mem_read16(MAIN_MAP + 100), 0u);
    EXPECT_EQ(mem_read16(SUB_MAP + 2 * (32 * 3 + 2)), 0u);
}

TEST_F(SysText, FormattedLines) {
    fake_romfs::put_string(0x021A1000, "r%d=%x");
    R(0) = 1;
    R(1) = 2;
    R(2) = 0;
    R(3) = 0;
    stack_args({0x021A1000, 7, 0xBEEF});
    call(sys_text_printf_main);
    SP += 12;
    EXPECT_EQ(row(2, 1, 10), "r7=beef..");
    R(0) = 1;
    R(1) = 0;
    R(2) = 1;
    R(3) = 0;
    stack_args({0, 0x021A1000, 12, 0xA});
    call(sys_text_printf);
    SP += 16;
    EXPECT_EQ(mem_read16(SUB_MAP + 2 * 32), 'r' - 32u);
    EXPECT_EQ(mem_read16(SUB_MAP + 2 * 36), 'a' - 32u);
}

TEST_F(SysText, LoadAndUpload) {
    dispatch_register_host(ADDR(arc_load_align16), 1, [](CpuContext *c) {
        calls.push_back({1, c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(c->r[13])});
        c->r[0] = 0x02169140;
    });
    dispatch_register_host(ADDR(g2d_load_char_file_alt), 1, [](CpuContext *c) {
        calls.push_back({2, c->r[0], c->r[1]});
        c->r[0] = 0x02170000;
    });
    dispatch_register_host(ADDR(g2d_load_palette_file), 1, [](CpuContext *c) {
        calls.push_back({3, c->r[0], c->r[1]});
        c->r[0] = 0x02171000;
    });
    dispatch_register_host(ADDR(g2d_bg_setup), 1, [](CpuContext *c) {
        const u32 sp = c->r[13];
        calls.push_back({4, c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(sp), mem_read32(sp + 4), mem_read32(sp + 8),
                         mem_read32(sp + 12), mem_read16(c->r[1]), mem_read16(c->r[1] + 2), mem_read32(c->r[1] + 8)});
    });
    dispatch_register_host(ADDR(arc_unmount), 1, [](CpuContext *c) { calls.push_back({5, c->r[0]}); });
    R(0) = REC;
    R(1) = 0;
    R(2) = 1;
    call(sys_text_screen_load);
    const std::vector<std::vector<u32>> want = {
        {1, 0x0205788C, 0x020562C4, 0x02069140, 0xCC00, 1},
        {2, 0x02057890, 1},
        {3, 0x020578A4, 1},
        {4, 4, REC + 1556, 0x02170000, 0x02171000, 0, 0, 0, 2, 256, 192, 0xC00},
        {5, 0x02169140}};
    EXPECT_EQ(calls, want);

    calls.clear();
    dispatch_register_host(ADDR(dc_flush_range), 0, [](CpuContext *c) { calls.push_back({6, c->r[0], c->r[1]}); });
    dispatch_register_host(ADDR(gx_load_bg0_scr), 0,
                           [](CpuContext *c) { calls.push_back({7, c->r[0], c->r[1], c->r[2]}); });
    dispatch_register_host(ADDR(gx_load_sub_bg0_scr), 0,
                           [](CpuContext *c) { calls.push_back({8, c->r[0], c->r[1], c->r[2]}); });
    R(0) = REC;
    R(1) = 1;
    R(2) = 1;
    call(sys_text_upload);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{
                         {6, MAIN_MAP, 1536}, {7, MAIN_MAP, 0, 1536}, {6, SUB_MAP, 1536}, {8, SUB_MAP, 0, 1536}}));
}

TEST_F(SysText, OverlaySlotLines) {
    fake_romfs::put_string(0x02058040, "OVL");
    fake_romfs::put_string(0x02058048, "--");
    fake_romfs::put_string(0x0205804C, "%d");
    for (u32 i = 0; i < 13; i++) mem_write32(0x027E0900 + 4 * i, 0xFFFFFFFF);
    mem_write32(0x027E0900 + 4 * 5, 12);
    call(crash_print_overlay_slots);
    // Lines end just before column 31.
    EXPECT_EQ(row(2, 26, 32), "..OVL.");
    for (u32 y = 3; y <= 15; y++) EXPECT_EQ(row(y, 26, 32), y == 8 ? "...12." : "...--.") << y;
    EXPECT_EQ(row(16, 26, 32), "......");
}

}  // namespace
