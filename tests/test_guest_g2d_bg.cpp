// Backgrounds set up from screen, character and palette resources: the
// control word and BG mode, and what lands in palette and video memory.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "g2d_files.h"
#include "g2d_program_data.h"

using namespace g2d_files;

namespace {

enum : u32 {
    SCREEN_FILE = 0x02100000,
    CHAR_FILE = 0x02110000,
    PLTT_FILE = 0x02120000,
    OUT = 0x02200000,
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
    BG0CNT = 0x04000008,
    SUB_BG0CNT = 0x04001008,
    GX_CHANNEL = 0x027E0000,
};

u32 ext_banks;
std::vector<std::string> ext_log;

void set_graphics_mode(CpuContext *c) {
    const u32 d = mem_read32(DISPCNT_A);
    mem_write32(DISPCNT_A, (d & ~0x000F000Fu) | c->r[0] << 16 | c->r[1] | c->r[2] << 3);
}
void sub_set_bg_mode(CpuContext *c) { mem_write32(DISPCNT_B, (mem_read32(DISPCNT_B) & ~7u) | c->r[0]); }
void bank_for_bg_ext(CpuContext *c) { c->r[0] = ext_banks; }
void nothing(CpuContext *) {}
void ext_note(CpuContext *c, const char *what) {
    char b[64];
    snprintf(b, sizeof b, "%s %x %x", what, c->r[1], c->r[2]);
    ext_log.push_back(b);
}

void put(u32 at, const Bytes &b) {
    for (u32 i = 0; i < b.size(); i++) mem_write8(at + i, b.b[i]);
}

std::vector<uint8_t> entries16(u32 n, u32 start = 0) {
    std::vector<uint8_t> v;
    for (u32 i = 0; i < n; i++) { v.push_back((uint8_t)(start + i)); v.push_back((uint8_t)((start + i) >> 8)); }
    return v;
}

}  // namespace

class G2dBg : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        g2d_data::bg_tables();
        ext_banks = 0;
        ext_log.clear();
        dispatch_register_host(ADDR(gx_set_graphics_mode), 0, set_graphics_mode);
        dispatch_register_host(ADDR(gx_sub_set_bg_mode), 0, sub_set_bg_mode);
        dispatch_register_host(ADDR(gx_get_bank_for_bg_ext_pltt), 0, bank_for_bg_ext);
        dispatch_register_host(ADDR(dc_flush_range), 0, nothing);
        dispatch_register_host(ADDR(gx_begin_load_bg_ext_pltt), 0, [](CpuContext *c) { ext_note(c, "A begin"); });
        dispatch_register_host(ADDR(gx_load_bg_ext_pltt), 0, [](CpuContext *c) { ext_note(c, "A load"); });
        dispatch_register_host(ADDR(gx_end_load_bg_ext_pltt), 0, [](CpuContext *c) { ext_note(c, "A end"); });
        dispatch_register_host(ADDR(gx_begin_load_sub_bg_ext_pltt), 0, [](CpuContext *c) { ext_note(c, "B begin"); });
        dispatch_register_host(ADDR(gx_load_sub_bg_ext_pltt), 0, [](CpuContext *c) { ext_note(c, "B load"); });
        dispatch_register_host(ADDR(gx_end_load_sub_bg_ext_pltt), 0, [](CpuContext *c) { ext_note(c, "B end"); });
        // Bank A as engine A's background memory, bank C as engine B's.
        mem_write8(0x04000240, 0x81);
        mem_write8(0x04000242, 0x84);
        mem_write32(GX_CHANNEL, 0xFFFFFFFF);
        mem_write32(DISPCNT_A, 0x00010000);
    }
    u32 load(GuestFn getter, u32 at, const Bytes &f) {
        put(at, f);
        R(0) = at;
        R(1) = OUT;
        call(getter);
        return mem_read32(OUT);
    }
    u32 screen(u32 w, u32 h, u32 colours, u32 format, const std::vector<uint8_t> &e) {
        return load(g2d_get_screen_data, SCREEN_FILE, file(0x4E534352, 0x0100, {{tag("SCRN"), screen_data(w, h, colours, format, e)}}));
    }
    u32 chars(u32 format, u32 bytes) {
        std::vector<uint8_t> px(bytes);
        for (u32 i = 0; i < bytes; i++) px[i] = (uint8_t)(i * 7 + 1);
        return load(g2d_get_char_data, CHAR_FILE, file(0x4E434752, 0x0100, {{tag("CHAR"), char_data(1, 1, format, 0, px)}}));
    }
    u32 palette(u32 format, u32 bytes) {
        std::vector<uint8_t> c(bytes);
        for (u32 i = 0; i < bytes; i++) c[i] = (uint8_t)(i + 3);
        return load(g2d_get_palette_data, PLTT_FILE, file(0x4E434C52, 0x0100, {{tag("PLTT"), palette_data(format, 0, c)}}));
    }
    void setup(u32 bg, u32 scr, u32 chr, u32 pal, u32 scr_base, u32 chr_base, u32 offset = 0, u32 table = 0) {
        R(0) = bg; R(1) = scr; R(2) = chr; R(3) = pal;
        stack_args({offset, table, scr_base, chr_base});
        call(g2d_bg_setup);
        SP += 16;
    }
};

TEST_F(G2dBg, SetUpFromScreenCharactersAndPalette) {
    // A 256-colour text screen on engine A, BG1, with bank E alone for the
    // extended palettes (so the slot bit stays 0) and extended palettes off.
    ext_banks = 16;
    mem_write32(DISPCNT_A, 0x00010003 | 1u << 3);  // mode 3, BG0 in 3D
    mem_write16(BG0CNT + 2, 0xFFFF);
    const u32 s = screen(256, 256, 1, 0, entries16(32 * 32, 0x100));
    const u32 c = chars(4, 128);
    const u32 p = palette(4, 512);
    setup(1, s, c, p, 4, 1);
    EXPECT_EQ(mem_read16(BG0CNT + 2), 0u << 14 | 4u << 8 | 1u << 2 | 1u << 7 | 0x43u);
    EXPECT_EQ(mem_read32(DISPCNT_A) & 0x000F0007, 0x00010003u);  // display mode 1, BG mode kept
    EXPECT_EQ(mem_read32(DISPCNT_A) & 8, 8u);
    for (u32 i = 0; i < 128; i += 2) EXPECT_EQ(mem_read16(0x06000000 + 0x4000 + i), mem_read16(mem_read32(c + 20) + i)) << i;
    EXPECT_EQ(mem_read16(0x06000000 + 4 * 0x800), 0x100u);
    EXPECT_EQ(mem_read16(0x06000000 + 4 * 0x800 + 2 * 1023), 0x4FFu);
    EXPECT_EQ(mem_read16(0x05000000), 0x0403u);  // standard palette: extended palettes are off
    EXPECT_TRUE(ext_log.empty());
}

TEST_F(G2dBg, ControlWords) {
    const struct {
        u32 bg, colours, format, banks, old, mode_before;
        u32 want;
    } cases[] = {
        {4, 1, 0, 0, 0, 0, 1u << 7 | 2u << 8 | 3u << 2},               // engine B: no slot bit
        {0, 0, 0, 64, 0, 0, 1u << 13 | 2u << 8 | 3u << 2},             // bank G alone: slot bit
        {0, 0, 0, 0, 0, 0, 1u << 13 | 2u << 8 | 3u << 2},              // no bank: slot bit
        {0, 0, 0, 96, 0, 0, 2u << 8 | 3u << 2},
        {0, 0, 0, 32, 0xFFFF, 0, 2u << 8 | 3u << 2 | 0x43},            // priority and mosaic kept
        {2, 1, 1, 0, 0, 0, 1u << 14 | 2u << 8 | 3u << 2},               // affine: no colour bit
        {7, 1, 2, 0, 0, 0, 1u << 14 | 2u << 8 | 3u << 2},
    };
    for (auto &c : cases) {
        ext_banks = c.banks;
        const u32 reg = mem_read32(g2d_data::BG_CONTROL_TABLE + 4 * c.bg);
        mem_write16(reg, c.old);
        const u32 s = screen(256, 256, c.colours, c.format, entries16(4));
        setup(c.bg, s, 0, 0, 2, 3);
        EXPECT_EQ(mem_read16(reg), c.want) << "bg " << c.bg << " banks " << c.banks;
    }
    // A mode byte of 9 switches to mode 1 (BG3 affine from mode 0); the
    // extended table gives 13 - 8 = 5 on engine A.
    mem_write32(DISPCNT_A, 0x00010000 | 1u << 3);
    setup(3, screen(128, 128, 0, 1, entries16(4)), 0, 0, 0, 0);
    EXPECT_EQ(mem_read32(DISPCNT_A) & 0xF0007, 0x10001u);
    EXPECT_EQ(mem_read32(DISPCNT_A) & 8, 8u);
    setup(2, screen(128, 128, 0, 2, entries16(4)), 0, 0, 0, 0);
    EXPECT_EQ(mem_read32(DISPCNT_A) & 7, 5u);
    // Format 3: nothing changes, the loads are still made.
    mem_write16(BG0CNT, 0x1204);
    const u32 c = chars(3, 64);
    setup(0, screen(256, 256, 0, 3, entries16(4)), c, 0, 0, 0);
    EXPECT_EQ(mem_read16(BG0CNT), 0x1204u);
    EXPECT_EQ(mem_read16(0x06004000), mem_read16(mem_read32(c + 20)));
}

TEST_F(G2dBg, ScreenSizeSelection) {
    const struct { u32 w, h, entry; } cases[] = {
        {256, 256, 0}, {257, 256, 1}, {512, 256, 1}, {256, 257, 2}, {512, 257, 3}, {513, 512, 3}, {1, 1, 0}};
    for (auto &c : cases) {
        R(0) = g2d_data::TEXT_SIZES; R(1) = c.w; R(2) = c.h;
        call(g2d_bg_find_screen_size);
        EXPECT_EQ(R(0), g2d_data::TEXT_SIZES + 6 * c.entry) << c.w << "x" << c.h;
    }
}

TEST_F(G2dBg, TextScreensInBlocks) {
    // 64 x 32 characters: control size 1, screen base 0.
    mem_write16(BG0CNT, 1u << 14);
    for (u32 i = 0; i < 0x2000; i += 4) mem_write32(0x06000000 + i, 0xEEEEEEEE);
    // 512 x 256 pixels: two blocks side by side.
    u32 s = screen(512, 256, 0, 0, entries16(64 * 32));
    R(0) = 0; R(1) = s;
    call(g2d_bg_load_screen);
    EXPECT_EQ(mem_read16(0x06000000 + 2 * 31), 31u);
    EXPECT_EQ(mem_read16(0x06000800), 1024u);   // column 32, row 0: the second block
    // 320 x 256 pixels (40 wide): the source's right block is 8 wide.
    for (u32 i = 0; i < 0x2000; i += 4) mem_write32(0x06000000 + i, 0xEEEEEEEE);
    s = screen(320, 256, 0, 0, entries16(40 * 32));
    R(0) = 0; R(1) = s;
    call(g2d_bg_load_screen);
    EXPECT_EQ(mem_read16(0x06000800), 1024u);             // column 32 row 0 = source index 32 x 32
    EXPECT_EQ(mem_read16(0x06000800 + 2 * (32 + 7)), 1024u + 8 + 7);  // row 1, column 39
    EXPECT_EQ(mem_read16(0x06000800 + 2 * 8), 0xEEEEu);   // columns 40-63 are not written
    // A bigger screen is cut, a smaller one fills the top left only.
    mem_write16(BG0CNT, 0);
    for (u32 i = 0; i < 0x1000; i += 4) mem_write32(0x06000000 + i, 0xEEEEEEEE);
    s = screen(128, 64, 0, 0, entries16(16 * 8));
    R(0) = 0; R(1) = s;
    call(g2d_bg_load_screen);
    EXPECT_EQ(mem_read16(0x06000000 + 2 * (32 + 15)), 16u + 15);
    EXPECT_EQ(mem_read16(0x06000000 + 2 * 16), 0xEEEEu);
    EXPECT_EQ(mem_read16(0x06000000 + 2 * 32 * 8), 0xEEEEu);
    // An unknown format writes nothing.
    for (u32 i = 0; i < 0x800; i += 4) mem_write32(0x06000000 + i, 0xEEEEEEEE);
    s = screen(256, 256, 0, 5, entries16(32 * 32));
    R(0) = 0; R(1) = s;
    call(g2d_bg_load_screen);
    EXPECT_EQ(mem_read16(0x06000000), 0xEEEEu);
}

TEST_F(G2dBg, ClippedRectangles) {
    const u32 s = screen(256, 256, 0, 0, entries16(32 * 32));
    const u32 dst = 0x06001000;
    struct { i32 sx, sy, dx, dy, w, h; u32 at, want; } cases[] = {
        {0, 0, -2, -3, 4, 4, 0, 3 * 32 + 2},    // starts inside: source (2, 3)
        {-1, 0, 0, 0, 4, 4, 1, 0},              // source left of the screen: dx moves
        {0, 0, 30, 0, 8, 1, 31, 1},             // cut at the destination's right edge
    };
    for (auto &c : cases) {
        for (u32 i = 0; i < 0x800; i += 4) mem_write32(dst + i, 0xEEEEEEEE);
        R(0) = dst; R(1) = s; R(2) = (u32)c.sx; R(3) = (u32)c.sy;
        stack_args({(u32)c.dx, (u32)c.dy, 32, 32, (u32)c.w, (u32)c.h});
        call(g2d_bg_copy_screen_rect);
        SP += 24;
        EXPECT_EQ(mem_read16(dst + 2 * c.at), c.want) << c.sx << "," << c.dx;
    }
    for (u32 i = 0; i < 0x800; i += 4) mem_write32(dst + i, 0xEEEEEEEE);
    R(0) = dst; R(1) = s; R(2) = 0; R(3) = 0;
    stack_args({(u32)-5, 0, 32, 32, 5, 5});  // clipped to nothing
    call(g2d_bg_copy_screen_rect);
    SP += 24;
    EXPECT_EQ(mem_read16(dst), 0xEEEEu);
}

TEST_F(G2dBg, PaletteChoice) {
    const struct { u32 bg, colours, format, pformat, dispcnt_ext; bool ext; } cases[] = {
        {0, 1, 0, 4, 0, false}, {0, 1, 0, 4, 1, true}, {2, 1, 1, 4, 1, false},
        {2, 1, 2, 4, 0, true},  {2, 1, 2, 3, 0, false}, {0, 0, 0, 3, 1, false}, {4, 1, 0, 4, 1, true}};
    for (auto &c : cases) {
        ext_log.clear();
        mem_write32(c.bg > 3 ? DISPCNT_B : DISPCNT_A, c.dispcnt_ext << 30);
        mem_write16(0x05000000, 0);
        mem_write16(0x05000400, 0);
        const u32 s = screen(256, 256, c.colours, c.format, entries16(4));
        const u32 p = palette(c.pformat, 32);
        R(0) = c.bg; R(1) = p; R(2) = s; R(3) = 0;
        call(g2d_bg_load_palette);
        EXPECT_EQ(!ext_log.empty(), c.ext) << c.bg << " " << c.format;
        EXPECT_EQ(mem_read16(c.bg > 3 ? 0x05000400 : 0x05000000) != 0, !c.ext);
    }
}

TEST_F(G2dBg, ExtendedSlotsIndexTablesAndOffsets) {
    const u32 p = palette(3, 64);
    mem_write16(g2d_data::EXT_PLTT_SLOT_REG + 2 * 5, 0x1000 + 0x0A);  // engine B's BG1 control register
    mem_write16(SUB_BG0CNT + 2, 1u << 13);
    const struct { u32 bg, slot; std::string load; } cases[] = {
        {4, 4, "B load 0 40"}, {5, 7, "B load 6000 40"}, {1, 1, "A load 2000 40"}};
    for (auto &c : cases) {
        ext_log.clear();
        R(0) = c.bg;
        call(g2d_bg_ext_palette_slot);
        EXPECT_EQ(R(0), c.slot);
        R(0) = c.bg; R(1) = 1; R(2) = p; R(3) = 0;
        call(g2d_bg_copy_palette);
        ASSERT_EQ(ext_log.size(), 3u);
        EXPECT_EQ(ext_log[1], c.load);
    }
    // Index table: palettes 0 and 1 of the data to numbers 5 and 9.
    const u32 table = 0x02230000;
    mem_write16(table, 2);
    mem_write32(table + 4, table + 8);
    mem_write16(table + 8, 5);
    mem_write16(table + 10, 9);
    R(0) = 0; R(1) = p; R(2) = table;
    call(g2d_bg_load_std_palette);
    EXPECT_EQ(mem_read16(0x05000000 + 160), mem_read16(mem_read32(p + 12)));
    EXPECT_EQ(mem_read16(0x05000000 + 288), mem_read16(mem_read32(p + 12) + 32));
    ext_log.clear();
    R(0) = 0; R(1) = p; R(2) = table;
    call(g2d_bg_load_ext_palette);
    ASSERT_EQ(ext_log.size(), 6u);
    EXPECT_EQ(ext_log[1], "A load a0 20");
    EXPECT_EQ(ext_log[4], "A load 120 20");
    // A character offset of 4 x 8 characters of 256 colours: 2,048 bytes on.
    const u32 c = chars(4, 64);
    const u32 offset = 0x02231000;
    mem_write16(offset + 2, 4);
    mem_write16(offset + 4, 8);
    mem_write16(BG0CNT, 0);
    R(0) = 0; R(1) = c; R(2) = offset;
    call(g2d_bg_load_chars);
    EXPECT_EQ(mem_read16(0x06000000 + 2048), mem_read16(mem_read32(c + 20)));
}

TEST_F(G2dBg, DmaAndCpuCopiesAgree) {
    const u32 c = chars(3, 256);
    mem_write16(BG0CNT, 1u << 2);
    mem_write32(GX_CHANNEL, 1);
    R(0) = 0; R(1) = c; R(2) = 0;
    call(g2d_bg_load_chars);
    std::vector<u16> by_dma;
    for (u32 i = 0; i < 256; i += 2) by_dma.push_back((u16)mem_read16(0x06004000 + i));
    for (u32 i = 0; i < 256; i += 4) mem_write32(0x06004000 + i, 0);
    mem_write32(GX_CHANNEL, 0xFFFFFFFF);
    R(0) = 0; R(1) = c; R(2) = 0;
    call(g2d_bg_load_chars);
    for (u32 i = 0; i < 256; i += 2) EXPECT_EQ(mem_read16(0x06004000 + i), by_dma[i / 2]) << i;
    EXPECT_EQ(by_dma[0], mem_read16(mem_read32(c + 20)));
}

TEST_F(G2dBg, LoadDataWantsAScreenForThePalette) {
    const u32 c = chars(3, 64), p = palette(3, 32);
    mem_write16(BG0CNT, 0);
    R(0) = 0; R(1) = 0; R(2) = c; R(3) = p;
    stack_args({0, 0});
    call(g2d_bg_load_data);
    SP += 8;
    EXPECT_EQ(mem_read16(0x05000000), 0u);
    EXPECT_EQ(mem_read16(0x06000000), mem_read16(mem_read32(c + 20)));
}

// Affine screens (8-bit entries) and extended screens (16-bit) are copied
// row by row; an affine screen narrower than the background fills its left
// part of each row.
TEST_F(G2dBg, AffineAndExtendedScreensRowByRow) {
    mem_write32(DISPCNT_A, 0x00010000);
    std::vector<uint8_t> aff(16 * 16);
    for (u32 i = 0; i < aff.size(); i++) aff[i] = (uint8_t)(i + 1);
    for (u32 i = 0; i < 0x800; i += 4) mem_write32(0x06000000 + i, 0xEEEEEEEE);
    setup(2, screen(128, 128, 0, 1, aff), 0, 0, 0, 1);
    EXPECT_EQ(mem_read16(BG0CNT + 4), 1u << 2);          // size code 0: 128 x 128
    EXPECT_EQ(mem_read32(DISPCNT_A) & 7, 2u);           // the affine table's mode for BG2 from mode 0
    EXPECT_EQ(mem_read16(0x06000000), 0x0201u);
    EXPECT_EQ(mem_read16(0x06000000 + 16), 0x1211u);     // row 1 follows 16 entries on
    EXPECT_EQ(mem_read16(0x06000000 + 254), 0x00FFu);   // the last two entries: 255 and 256 (as 8 bits)
    // Extended: 32 x 32 entries into a 256 x 256 background.
    std::vector<uint8_t> ext;
    for (u32 i = 0; i < 32 * 32; i++) { ext.push_back((uint8_t)i); ext.push_back((uint8_t)(i >> 8)); }
    mem_write32(DISPCNT_A, 0x00010000);
    setup(3, screen(256, 256, 1, 2, ext), 0, 0, 2, 1);
    EXPECT_EQ(mem_read16(BG0CNT + 6), 1u << 14 | 2u << 8 | 1u << 2);
    EXPECT_EQ(mem_read32(DISPCNT_A) & 7, 5u);
    EXPECT_EQ(mem_read16(0x06001000 + 2 * 33), 33u);
    EXPECT_EQ(mem_read16(0x06001000 + 2 * (32 * 31 + 31)), 32u * 31 + 31);
}
