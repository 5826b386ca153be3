// The 2D engines from fixtures of tiles, maps, palettes and objects built
// here, with pixels computed by hand.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <random>
#include <vector>
#include "engine2d.h"
#include "raster.h"
#include "runtime.h"

namespace {

constexpr u16 RED = 0x001F, GREEN = 0x03E0, BLUE = 0x7C00, WHITE = 0x7FFF, YELLOW = 0x03FF;

u16 rgb5(int r, int g, int b) { return (u16)(r | g << 5 | b << 10); }
u32 argb(u16 c) {
    const u32 r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

struct Engines : testing::Test {
    std::vector<u8> ram = std::vector<u8>(MAIN_RAM_SIZE);
    std::vector<u32> out = std::vector<u32>(192 * WIDE_LINE_MAX);
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        main_ram = ram.data();
        log_level = 0;
        // Bank A: engine A backgrounds, B: engine A objects, C: engine B
        // backgrounds, D: engine B objects.
        machine.io9[0x240] = 0x81;
        machine.io9[0x241] = 0x82;
        machine.io9[0x242] = 0x84;
        machine.io9[0x243] = 0x84;
        vram_map_rebuild();
        ext_palettes_rebuild();
        wide_reset();
        memset(dim_level, 0, sizeof dim_level);
        memset(oam_hide_mask, 0, sizeof oam_hide_mask);
        render_options = RenderOptions{31, 0, 0, 0, 256, 0, 0, nullptr};
        memset(native_picture, 0, sizeof native_picture);
        memset(native_alpha, 0, sizeof native_alpha);
    }
    void reg16(int e, u32 off, u16 v) {
        machine.io9[(e ? 0x400 : 0) + off] = (u8)v;
        machine.io9[(e ? 0x400 : 0) + off + 1] = (u8)(v >> 8);
    }
    void reg32(int e, u32 off, u32 v) {
        reg16(e, off, (u16)v);
        reg16(e, off + 2, (u16)(v >> 16));
    }
    void pal(int e, bool obj, int i, u16 c) {
        u8 *p = machine.palette + (e ? 0x400 : 0) + (obj ? 0x200 : 0) + 2 * i;
        p[0] = (u8)c;
        p[1] = (u8)(c >> 8);
    }
    u8 *bg(int e) { return machine.vram[e ? 2 : 0]; }
    u8 *objv(int e) { return machine.vram[e ? 3 : 1]; }
    void put16(u8 *p, u16 v) {
        p[0] = (u8)v;
        p[1] = (u8)(v >> 8);
    }
    void oam(int e, int i, u16 a0, u16 a1, u16 a2) {
        u8 *p = machine.oam + (e ? 0x400 : 0) + 8 * i;
        put16(p, a0);
        put16(p + 2, a1);
        put16(p + 4, a2);
    }
    void oam_param(int e, int group, int k, i16 v) { put16(machine.oam + (e ? 0x400 : 0) + group * 32 + k * 8 + 6, (u16)v); }
    void hide_all(int e) {
        for (int i = 0; i < 128; i++) oam(e, i, 0x0200, 0, 0);
    }
    // A 16-colour tile of one index at a character base.
    void tile16(int e, u32 base, int tile, int index) { memset(bg(e) + base + tile * 32, index | index << 4, 32); }
    // A text map (32x32 entries) all of one entry.
    void map_fill(int e, u32 base, u16 entry) {
        for (int i = 0; i < 1024; i++) put16(bg(e) + base + 2 * i, entry);
    }
    void render(int e, int width = 256) { engine_render(e, out.data(), width); }
    u32 px(int x, int y, int width = 256) const { return out[(size_t)y * width + x]; }
};

TEST_F(Engines, DisplayOffAndBlankingGiveWhiteLines) {
    pal(0, false, 0, RED);
    struct Case {
        u32 dispcnt, expect;
    } cases[] = {{0x00000000, 0xFFFFFFFF}, {0x00010080, 0xFFFFFFFF}, {0x00010000, argb(RED)}};
    for (const Case &c : cases) {
        reg32(0, 0, c.dispcnt);
        render(0);
        EXPECT_EQ(px(0, 0), c.expect) << std::hex << c.dispcnt;
        EXPECT_EQ(px(255, 191), c.expect) << std::hex << c.dispcnt;
    }
}

TEST_F(Engines, TextBackground512WideWrapsAcrossScreenBlocks) {
    reg32(0, 0, 0x00010100);
    reg16(0, 0x08, 0x4000 | 1 << 8);  // 512 wide, screen base 0x800
    reg16(0, 0x10, 300);
    tile16(0, 0, 1, 1);
    tile16(0, 0, 2, 2);
    pal(0, false, 1, RED);
    pal(0, false, 2, GREEN);
    put16(bg(0) + 0x1000 + 5 * 2, 0x0001);  // block 1, column 5
    put16(bg(0) + 0x800, 0x0002);           // block 0, column 0
    render(0);
    EXPECT_EQ(px(0, 0), argb(RED));    // column 300
    EXPECT_EQ(px(3, 0), argb(RED));
    EXPECT_EQ(px(4, 0), argb(0));      // column 304: next entry, tile 0
    EXPECT_EQ(px(211, 0), argb(0));    // column 511
    EXPECT_EQ(px(212, 0), argb(GREEN));  // wrapped to column 0
    EXPECT_EQ(px(219, 0), argb(GREEN));
    EXPECT_EQ(px(220, 0), argb(0));
    EXPECT_EQ(px(0, 8), argb(0));  // map row 1 is empty
}

TEST_F(Engines, PrioritiesOfBackgroundsAndObjects) {
    reg32(0, 0, 0x00011600);  // BG1, BG2, OBJ
    reg16(0, 0x0A, 0x0101);   // BG1 priority 1, screen 0x800
    reg16(0, 0x0C, 0x0201);   // BG2 priority 1, screen 0x1000
    tile16(0, 0, 1, 1);
    tile16(0, 0, 2, 2);
    map_fill(0, 0x800, 1);
    map_fill(0, 0x1000, 2);
    pal(0, false, 1, RED);
    pal(0, false, 2, GREEN);
    hide_all(0);
    for (int t = 1; t <= 3; t++) memset(objv(0) + t * 32, (t + 2) * 0x11, 32);
    pal(0, true, 3, BLUE);
    pal(0, true, 4, WHITE);
    pal(0, true, 5, YELLOW);
    oam(0, 0, 0, 0, 0x0401);  // (0, 0), priority 1
    oam(0, 1, 0, 4, 0x0402);  // (4, 0), priority 1: under entry 0
    oam(0, 2, 0, 10, 0x0003);  // (10, 0), priority 0: over entry 1
    render(0);
    EXPECT_EQ(px(5, 0), argb(BLUE));
    EXPECT_EQ(px(8, 0), argb(WHITE));
    EXPECT_EQ(px(10, 0), argb(YELLOW));
    EXPECT_EQ(px(17, 0), argb(YELLOW));
    EXPECT_EQ(px(18, 0), argb(RED));  // BG1 over BG2 of equal priority
    EXPECT_EQ(px(0, 8), argb(RED));
}

TEST_F(Engines, ObjectAtY200CoversTheTopLines) {
    reg32(0, 0, 0x00011000);
    hide_all(0);
    memset(objv(0), 0x11, 0x10000);
    pal(0, true, 1, GREEN);
    oam(0, 0, 200, 0xC000, 0);  // 64x64 at y 200 = -56
    render(0);
    EXPECT_EQ(px(0, 0), argb(GREEN));
    EXPECT_EQ(px(63, 7), argb(GREEN));
    EXPECT_EQ(px(0, 8), argb(0));
    EXPECT_EQ(px(64, 0), argb(0));
}

TEST_F(Engines, HiddenAndDoubledObjects) {
    reg32(0, 0, 0x00011000);
    hide_all(0);
    memset(objv(0) + 32, 0x11, 32);
    pal(0, true, 1, GREEN);
    oam_param(0, 0, 0, 256);
    oam_param(0, 0, 3, 256);
    oam(0, 0, 0x0200, 0, 1);  // bit 9 alone: hidden
    render(0);
    EXPECT_EQ(px(0, 0), argb(0));
    EXPECT_EQ(px(4, 4), argb(0));
    oam(0, 0, 0x0300, 0, 1);  // affine, double box: the 8x8 picture sits in the middle of 16x16
    render(0);
    EXPECT_EQ(px(4, 4), argb(GREEN));
    EXPECT_EQ(px(11, 11), argb(GREEN));
    EXPECT_EQ(px(3, 4), argb(0));
    EXPECT_EQ(px(12, 4), argb(0));
    EXPECT_EQ(px(4, 3), argb(0));
}

TEST_F(Engines, AffineBackgroundWrapsOrClips) {
    reg32(0, 0, 0x00010402);  // BG mode 2, BG2
    memset(bg(0) + 64, 1, 64);   // 256-colour tile 1: index 1
    memset(bg(0) + 128, 2, 64);  // tile 2: index 2
    bg(0)[0x800 + 0] = 1;        // map (0, 0)
    bg(0)[0x800 + 15] = 2;       // map (15, 0)
    pal(0, false, 1, RED);
    pal(0, false, 2, GREEN);
    reg16(0, 0x20, 256);
    reg16(0, 0x26, 256);
    reg32(0, 0x28, 0x0FFFF800);  // x = -8.0 as 28 bits
    struct Case {
        u16 cnt;
        u32 at0, at8, at16;
    } cases[] = {{0x0100, argb(0), argb(RED), argb(0)}, {0x2100, argb(GREEN), argb(RED), argb(0)}};
    for (const Case &c : cases) {
        reg16(0, 0x0C, c.cnt);
        render(0);
        EXPECT_EQ(px(0, 0), c.at0) << c.cnt;
        EXPECT_EQ(px(8, 7), c.at8) << c.cnt;
        EXPECT_EQ(px(16, 0), c.at16) << c.cnt;
        EXPECT_EQ(px(8, 8), argb(0)) << c.cnt;  // map row 1 is empty
    }
}

TEST_F(Engines, DirectColourBitmapAndLeavingBitmapsOut) {
    reg32(0, 0, 0x00010803);  // BG mode 3, BG3
    reg16(0, 0x0E, 0x4000 | 1 << 8 | 0x80 | 0x04);  // 256x256 direct colour at 16 KiB
    reg16(0, 0x30, 256);
    reg16(0, 0x36, 256);
    put16(bg(0) + 0x4000 + 5 * 2, 0x8000 | RED);
    put16(bg(0) + 0x4000 + 6 * 2, RED);  // no bit 15: not drawn
    put16(bg(0) + 0x4000 + (2 * 256 + 7) * 2, 0x8000 | BLUE);
    pal(0, false, 0, GREEN);
    render(0);
    EXPECT_EQ(px(5, 0), argb(RED));
    EXPECT_EQ(px(6, 0), argb(GREEN));
    EXPECT_EQ(px(7, 2), argb(BLUE));
    render_options.leave_out_bitmaps = 1;
    render(0);
    EXPECT_EQ(px(5, 0), argb(GREEN));
}

TEST_F(Engines, ExtendedPaletteSlots) {
    machine.io9[0x244] = 0x84;  // bank E: engine A's background extended palettes
    vram_map_rebuild();
    put16(machine.vram[4] + 2 * 0x2000 + (3 * 256 + 1) * 2, GREEN);  // slot 2, palette 3, index 1
    put16(machine.vram[4] + 0 * 0x2000 + (3 * 256 + 1) * 2, BLUE);   // slot 0
    ext_palettes_rebuild();
    memset(bg(0) + 64, 1, 64);
    map_fill(0, 0x800, 0x3001);
    pal(0, false, 1, RED);
    struct Case {
        u32 dispcnt;
        u16 cnt;
        u16 expect;
    } cases[] = {{0x40010100, 0x2180, GREEN}, {0x40010100, 0x0180, BLUE}, {0x00010100, 0x2180, RED}};
    for (const Case &c : cases) {
        reg32(0, 0, c.dispcnt);
        reg16(0, 0x08, c.cnt);
        render(0);
        EXPECT_EQ(px(0, 0), argb(c.expect)) << std::hex << c.dispcnt << " " << c.cnt;
    }
}

TEST_F(Engines, WindowsOnAWideLineFollowTheNativeColumn) {
    reg32(0, 0, 0x00012100);  // BG0, WIN0
    tile16(0, 0, 1, 1);
    map_fill(0, 0x800, 1);
    reg16(0, 0x08, 1 << 8);
    pal(0, false, 1, RED);
    reg16(0, 0x44, 0x00C0);
    reg16(0, 0x48, 0x0001);
    reg16(0, 0x4A, 0x0000);
    render_options.line_width = 512;
    render_options.extra = 128;
    wide_column_map_build(0, 128);
    reg16(0, 0x40, 0x10FF);  // 16 .. 254
    render(0, 512);
    struct Pixel {
        int x;
        u16 colour;
    } pixels[] = {{0, 0}, {143, 0}, {144, RED}, {400, RED}, {510, RED}, {511, 0}};
    for (const Pixel &p : pixels) EXPECT_EQ(px(p.x, 5, 512), argb(p.colour)) << p.x;
    reg16(0, 0x40, 0x00FF);  // 0 .. 254 on a wide line: every pixel
    render(0, 512);
    for (int x : {0, 143, 300, 511}) EXPECT_EQ(px(x, 5, 512), argb(RED)) << x;
}

// Where the screen's edge does not repeat, each line's gap shows one
// native column chosen for that line.
TEST_F(Engines, PerLineEdgeColumnsFillTheGaps) {
    reg32(0, 0, 0x00010100);
    reg16(0, 0x08, 1 << 8);
    const u8 row[4] = {0x21, 0x43, 0x65, 0x87};
    for (int y = 0; y < 8; y++) memcpy(bg(0) + 32 + y * 4, row, 4);
    for (int c = 0; c < 32; c++) put16(bg(0) + 0x800 + 2 * c, (u16)((c % 16) << 12 | 1));
    for (int i = 0; i < 256; i++) pal(0, false, i, (u16)(i * 37 & 0x7FFF));
    std::vector<u32> native(256 * 192);
    engine_render(0, native.data(), 256);
    wide.per_line_left[0] = 1;
    wide.per_line_right[0] = 1;
    for (int y = 0; y < 192; y++) {
        wide.edge_left[0][y] = (i16)(20 + y % 7);
        wide.edge_right[0][y] = (i16)(200 + y % 5);
    }
    render_options.line_width = 512;
    render_options.extra = 128;
    wide_column_map_build(0, 128);
    render(0, 512);
    for (int y : {0, 3, 100}) {
        EXPECT_EQ(px(7, y, 512), native[y * 256 + 7]);
        for (int i : {8, 60, 135}) EXPECT_EQ(px(i, y, 512), native[y * 256 + 20 + y % 7]) << i << " " << y;
        EXPECT_EQ(px(136, y, 512), native[y * 256 + 8]);
        for (int i : {376, 450, 503}) EXPECT_EQ(px(i, y, 512), native[y * 256 + 200 + y % 5]) << i << " " << y;
        EXPECT_EQ(px(504, y, 512), native[y * 256 + 248]);
    }
}

TEST_F(Engines, LayerMasksFromTheEnvironment) {
    for (int e = 0; e < 2; e++) {
        reg32(e, 0, 0x00010000);  // no layer switched on
        reg16(e, 0x08, 1 << 8);
        tile16(e, 0, 1, 1);
        map_fill(e, 0x800, 1);
        pal(e, false, 1, RED);
        pal(e, false, 0, BLUE);
    }
    struct Case {
        u32 dispcnt;
        const char *layers, *force;
        u16 a, b;
    } cases[] = {{0x00010100, "1F00", "0", BLUE, RED},  // engine A's layers hidden, B's kept
                 {0x00010000, "1F00", "100", BLUE, RED},  // B's BG0 forced on
                 {0x00010000, "1F1F", "101", RED, RED},
                 {0x00010000, "1F1F", "0", BLUE, BLUE}};
    for (const Case &c : cases) {
        reg32(0, 0, c.dispcnt);
        reg32(1, 0, c.dispcnt);
        setenv("QM_LAYERS", c.layers, 1);
        setenv("QM_FORCEBG", c.force, 1);
        layer_env_forget();
        render(0);
        EXPECT_EQ(px(9, 9), argb(c.a)) << c.layers << " " << c.force;
        render(1);
        EXPECT_EQ(px(9, 9), argb(c.b)) << c.layers << " " << c.force;
    }
    unsetenv("QM_LAYERS");
    unsetenv("QM_FORCEBG");
    layer_env_forget();
}

TEST_F(Engines, ColourEffects) {
    reg32(0, 0, 0x00010300);
    reg16(0, 0x08, 0x0100);  // BG0 priority 0, screen 0x800
    reg16(0, 0x0A, 0x0201);  // BG1 priority 1, screen 0x1000
    tile16(0, 0, 1, 1);
    tile16(0, 0, 2, 2);
    map_fill(0, 0x800, 1);
    map_fill(0, 0x1000, 2);
    pal(0, false, 1, rgb5(20, 10, 0));
    pal(0, false, 2, rgb5(0, 10, 20));
    struct Case {
        u16 bldcnt, bldalpha, bldy;
        u16 expect;
    } cases[] = {
        {0x0241, 0x0014, 0, rgb5(20, 10, 0)},      // EVA 20 counts as 16
        {0x0241, 0x0808, 0, rgb5(10, 10, 10)},
        {0x0281, 0, 31, rgb5(31, 31, 31)},         // EVY 31: white
        {0x02C1, 0, 8, rgb5(10, 5, 0)},
        {0x0242, 0x0808, 0, rgb5(20, 10, 0)},      // BG0 is not a first target
        {0x0441, 0x0808, 0, rgb5(20, 10, 0)},      // BG1 is not a second target
    };
    for (const Case &c : cases) {
        reg16(0, 0x50, c.bldcnt);
        reg16(0, 0x52, c.bldalpha);
        reg16(0, 0x54, c.bldy);
        render(0);
        EXPECT_EQ(px(40, 40), argb(c.expect)) << std::hex << c.bldcnt << " " << c.bldalpha << " " << c.bldy;
    }
}

TEST_F(Engines, BitmapObjectAlpha) {
    reg32(0, 0, 0x00011200);  // BG1, OBJ, 2D bitmap objects 128 wide
    reg16(0, 0x0A, 0x0101);
    tile16(0, 0, 2, 2);
    map_fill(0, 0x800, 2);
    pal(0, false, 2, rgb5(0, 16, 0));
    hide_all(0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) put16(objv(0) + x * 2 + y * 256, 0x8000 | rgb5(16, 0, 0));
    reg16(0, 0x50, 0x0200);  // BG1 second target; no effect
    struct Case {
        int alpha;
        u16 expect;
    } cases[] = {{15, rgb5(16, 0, 0)}, {0, rgb5(1, 15, 0)}};
    for (const Case &c : cases) {
        oam(0, 0, 0x0C00, 0, (u16)(c.alpha << 12));
        render(0);
        EXPECT_EQ(px(3, 3), argb(c.expect)) << c.alpha;
        EXPECT_EQ(px(8, 3), argb(rgb5(0, 16, 0))) << c.alpha;
    }
}

TEST_F(Engines, BackdropTransparentOutput) {
    reg32(0, 0, 0x00011000);
    hide_all(0);
    memset(objv(0) + 32, 0x11, 32);
    pal(0, true, 1, RED);
    pal(0, false, 0, BLUE);
    oam(0, 0, 0x0400, 0, 1);  // semi-transparent 8x8 at (0, 0)
    reg16(0, 0x50, 0x2000);   // the backdrop is a second target
    reg16(0, 0x52, 0x0808);
    render_options.alpha_output = 1;
    render(0);
    EXPECT_EQ(px(0, 0), 0x7FFF0000u);  // its own colour at alpha 8 x 255 / 16
    EXPECT_EQ(px(8, 0), argb(BLUE) & 0x00FFFFFF);  // backdrop only: alpha 0
    render_options.alpha_output = 0;
    render(0);
    EXPECT_EQ(px(0, 0), argb(rgb5(15, 0, 15)));
}

TEST_F(Engines, MasterBrightness) {
    reg32(0, 0, 0x00010000);
    pal(0, false, 0, rgb5(20, 10, 4));
    struct Case {
        u16 master;
        u16 expect;
    } cases[] = {{0x4010, WHITE}, {0x401F, WHITE}, {0x8010, 0}, {0x8008, rgb5(10, 5, 2)}, {0xC010, rgb5(20, 10, 4)},
                 {0x0010, rgb5(20, 10, 4)}};
    for (const Case &c : cases) {
        reg16(0, 0x6C, c.master);
        render(0);
        EXPECT_EQ(px(100, 100), argb(c.expect)) << std::hex << c.master;
    }
}

TEST_F(Engines, ThreeDLayerBlendsByItsAlphaAndLeavesMarks) {
    auto marks = std::make_unique<CompositionMarks>();
    composition_marks = marks.get();
    reg32(0, 0, 0x00010308);  // BG0 as 3D, BG1
    reg16(0, 0x0A, 0x0101);
    tile16(0, 0, 2, 2);
    map_fill(0, 0x800, 2);
    pal(0, false, 2, GREEN);
    reg16(0, 0x50, 0x0200);  // BG1 second target, no effect
    native_picture[10] = 0x8000 | RED;
    native_alpha[10] = 15;
    native_picture[11] = 0x8000 | RED;
    native_alpha[11] = 31;
    reg16(0, 0x6C, 0x8003);
    render_options.marks_wanted = 1;
    render(0);
    EXPECT_EQ(px(10, 0), argb(rgb5(13, 13, 0)));  // 31 x 16 >> 5 = 15, then 15 - (15 x 3 >> 4)
    EXPECT_EQ(px(11, 0), argb(rgb5(26, 0, 0)));   // alpha 31 is opaque
    EXPECT_EQ(px(12, 0), argb(rgb5(0, 26, 0)));
    EXPECT_EQ(marks->mode[10], 2);
    EXPECT_EQ(marks->mode[11], 1);
    EXPECT_EQ(marks->mode[12], 0);
    EXPECT_EQ(marks->second[10], GREEN);
    EXPECT_EQ(marks->master[0], 0x8003);
    // Brightening with BG0 as first target: mode 1 with the effect code.
    reg16(0, 0x50, 0x0281);
    reg16(0, 0x54, 5);
    render(0);
    EXPECT_EQ(marks->mode[11], 1);
    EXPECT_EQ(marks->effect[11], 32 + 5);
    // Alpha blending by EVA and EVB: mode 3.
    reg16(0, 0x50, 0x0241);
    render(0);
    EXPECT_EQ(marks->mode[11], 3);
    render_options.marks_wanted = 0;
}

TEST_F(Engines, DimDarkensTheBackmostBackgroundNotObjects) {
    reg32(0, 0, 0x00011100);
    reg16(0, 0x08, 0x0103);
    tile16(0, 0, 1, 1);
    map_fill(0, 0x800, 1);
    pal(0, false, 1, rgb5(20, 10, 4));
    hide_all(0);
    memset(objv(0) + 32, 0x11, 32);
    pal(0, true, 1, rgb5(20, 10, 4));
    oam(0, 0, 0, 0, 1);
    dim_level[0] = 8;
    render(0);
    EXPECT_EQ(px(50, 50), argb(rgb5(10, 5, 2)));
    EXPECT_EQ(px(0, 0), argb(rgb5(20, 10, 4)));
    dim_level[1] = 8;  // engine B's level does not touch engine A
    dim_level[0] = 0;
    render(0);
    EXPECT_EQ(px(50, 50), argb(rgb5(20, 10, 4)));
}

TEST_F(Engines, ObjectWindowAndHideMask) {
    reg32(0, 0, 0x00019100);  // BG0, OBJ, object window
    tile16(0, 0, 1, 1);
    map_fill(0, 0x800, 1);
    reg16(0, 0x08, 1 << 8);
    pal(0, false, 1, RED);
    hide_all(0);
    memset(objv(0) + 32, 0x11, 32);
    pal(0, true, 1, GREEN);
    oam(0, 0, 0x0800, 0, 1);   // window object at (0, 0)
    oam(0, 1, 0, 100, 1);      // a plain one at (100, 0)
    reg16(0, 0x4A, 0x0011);    // outside: BG0 and OBJ; object window: nothing
    render(0);
    EXPECT_EQ(px(0, 0), argb(0));
    EXPECT_EQ(px(7, 7), argb(0));
    EXPECT_EQ(px(8, 0), argb(RED));
    EXPECT_EQ(px(100, 0), argb(GREEN));
    oam_hide_mask[0][0] = 2;  // the game layer hides entry 1
    render(0);
    EXPECT_EQ(px(100, 0), argb(RED));
}

TEST_F(Engines, TileMappingOfObjects) {
    hide_all(0);
    for (int i = 1; i <= 4; i++) pal(0, true, i, (u16)(i * 0x1111 & 0x7FFF));
    struct Case {
        u32 dispcnt;
        u16 attr0;
        u32 quadrant_offset[4];  // byte offset of each 8x8 quadrant's pixels
        int bytes;
    } cases[] = {
        {0x00011010, 0x2000, {2 * 32, 4 * 32, 6 * 32, 8 * 32}, 64},    // 1D, 256 colours, N = 2
        {0x00011000, 0x2000, {2 * 32, 4 * 32, 34 * 32, 36 * 32}, 64},  // 2D, 256 colours
        {0x00011010, 0x0000, {2 * 32, 3 * 32, 4 * 32, 5 * 32}, 32},    // 1D, 16 colours
        {0x00011000, 0x0000, {2 * 32, 3 * 32, 34 * 32, 35 * 32}, 32},  // 2D, 16 colours
        {0x00111010, 0x0000, {4 * 32, 5 * 32, 6 * 32, 7 * 32}, 32},    // 1D in steps of 64 bytes
    };
    for (const Case &c : cases) {
        memset(objv(0), 0, 0x10000);
        for (int q = 0; q < 4; q++)
            memset(objv(0) + c.quadrant_offset[q], c.bytes == 64 ? q + 1 : (q + 1) * 0x11, (size_t)c.bytes);
        reg32(0, 0, c.dispcnt);
        oam(0, 0, c.attr0, 0x4000, 2);  // 16x16 at (0, 0), tile 2
        render(0);
        EXPECT_EQ(px(0, 0), argb(0x1111)) << std::hex << c.dispcnt << " " << c.attr0;
        EXPECT_EQ(px(8, 0), argb(0x2222)) << std::hex << c.dispcnt << " " << c.attr0;
        EXPECT_EQ(px(0, 8), argb(0x3333)) << std::hex << c.dispcnt << " " << c.attr0;
        EXPECT_EQ(px(15, 15), argb(0x4444 & 0x7FFF)) << std::hex << c.dispcnt << " " << c.attr0;
    }
}

TEST_F(Engines, SpriteBoundsAndImage) {
    reg32(0, 0, 0x00011010);
    hide_all(0);
    // A 16x16 16-colour object (1D, tiles 1-4) with texels (2..5, 3..4).
    for (int y = 3; y <= 4; y++)
        for (int x = 2; x <= 5; x++) objv(0)[32 + y * 4 + x / 2] |= (u8)(1 << (4 * (x & 1)));
    pal(0, true, 1, rgb5(31, 16, 0));
    int x0, y0, x1, y1;
    oam(0, 5, 0, 0x4000, 1);
    compose_frame_counter++;
    ASSERT_EQ(oam_sprite_bounds(0, 5, &x0, &y0, &x1, &y1), 1);
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{2, 3, 6, 5}));
    oam(0, 5, 0, 0x5000, 1);  // horizontal flip: the cache keeps this frame's answer
    ASSERT_EQ(oam_sprite_bounds(0, 5, &x0, &y0, &x1, &y1), 1);
    EXPECT_EQ(x0, 2);
    compose_frame_counter++;
    ASSERT_EQ(oam_sprite_bounds(0, 5, &x0, &y0, &x1, &y1), 1);
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{10, 3, 14, 5}));
    oam(0, 6, 0x0300, 0x4000, 1);  // affine, doubled: the whole box
    ASSERT_EQ(oam_sprite_bounds(0, 6, &x0, &y0, &x1, &y1), 1);
    EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{0, 0, 32, 32}));
    oam(0, 7, 0, 0x4000, 100);  // empty tiles
    EXPECT_EQ(oam_sprite_bounds(0, 7, &x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(oam_sprite_bounds(0, 128, &x0, &y0, &x1, &y1), 0);

    std::vector<u32> image(16 * 16, 1);
    int w = 0, h = 0;
    ASSERT_EQ(oam_sprite_image(0, 5, image.data(), 16, 16, &w, &h), 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(image[3 * 16 + 13], 0xFFFF8300u);  // 16 x 255 / 31 = 131; flipped column
    EXPECT_EQ(image[3 * 16 + 2], 0u);
    EXPECT_EQ(oam_sprite_image(0, 5, image.data(), 8, 16, &w, &h), 0);
    EXPECT_EQ(oam_sprite_image(0, 6, image.data(), 64, 64, &w, &h), 0);  // affine
}

// The slices of a render: the picture does not depend on how many there
// are, even with affine accumulators carried from line to line.
TEST_F(Engines, SameOutputForAnySliceCount) {
    reg32(0, 0, 0x00011C04 | 0x10);  // BG mode 4: BG2 affine, BG3 extended; objects 1D
    std::mt19937 rng(7);
    for (int i = 0; i < 0x20000; i++) bg(0)[i] = (u8)rng();
    for (int i = 0; i < 0x8000; i++) objv(0)[i] = (u8)rng();
    for (int i = 0; i < 0x400; i++) machine.palette[i] = (u8)rng();
    for (int i = 0; i < 128; i++) oam(0, i, (u16)(rng() & 0x3CFF), (u16)(rng() & 0xC1FF), (u16)(rng() & 0x0FFF));
    reg16(0, 0x0C, 0x2104);
    reg16(0, 0x0E, 0x6282);
    reg16(0, 0x20, 200);
    reg16(0, 0x22, (u16)-100);
    reg16(0, 0x24, 100);
    reg16(0, 0x26, 200);
    reg16(0, 0x30, 300);
    reg16(0, 0x36, 170);
    reg32(0, 0x28, 0x0FFF8000);
    reg32(0, 0x3C, 0x00001234);
    std::vector<u32> first(192 * 256);
    engine_render_slices(0, first.data(), 256, 1);
    for (int n : {2, 7, 64}) {
        engine_render_slices(0, out.data(), 256, n);
        EXPECT_EQ(memcmp(first.data(), out.data(), first.size() * 4), 0) << n;
    }
}

// Whatever the guest writes, a render stays inside VRAM, palettes and OAM:
// random registers, maps, palettes, attributes and bank settings at the
// narrowest and widest lines.
TEST_F(Engines, RandomGuestStateStaysInBounds) {
    std::mt19937 rng(1234);
    auto marks = std::make_unique<CompositionMarks>();
    composition_marks = marks.get();
    std::vector<u8> mask(192 * WIDE_LINE_MAX);
    for (int round = 0; round < 12; round++) {
        for (size_t i = 0; i < sizeof machine.io9; i++) machine.io9[i] = (u8)rng();
        for (int b = 0; b < 9; b++) machine.io9[b <= 6 ? 0x240 + b : 0x241 + b] = (u8)(rng() | 0x80);
        for (auto &bank : machine.vram)
            for (size_t i = 0; i < VRAM_BANK_SLOT; i += 4) memset(bank + i, (int)rng(), 4);
        for (auto &p : machine.palette) p = (u8)rng();
        for (auto &p : machine.oam) p = (u8)rng();
        vram_map_rebuild();
        ext_palettes_rebuild();
        dim_level[0] = (int)(rng() % 17);
        render_options.alpha_output = round & 1;
        render_options.marks_wanted = 1;
        render_options.mask_target = mask.data();
        for (int e = 0; e < 2; e++) {
            render_options.line_width = 256;
            render_options.extra = 0;
            wide_column_map_build(e, 0);
            render(e, 256);
            render_options.line_width = 768;
            render_options.extra = 256;
            wide_column_map_build(e, 256);
            wide_hud_extend(e, 256);
            render(e, 768);
        }
    }
    render_options = RenderOptions{31, 0, 0, 0, 256, 0, 0, nullptr};
    SUCCEED();
}

}  // namespace
