// The widened picture: the column map, the strip cost and edge analysis,
// the HUD extension of objects and bars, and touch mapping back to the
// game's columns.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>
#include "engine2d.h"
#include "runtime.h"

namespace {

struct Wide : testing::Test {
    std::vector<u32> picture = std::vector<u32>(256 * 192, 0xFF000000u);
    std::vector<u8> mask = std::vector<u8>(256 * 192, 0);
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        wide_reset();
        hide_all();
    }
    void oam(int i, u16 a0, u16 a1, u16 a2) {
        u8 *p = machine.oam + 8 * i;
        p[0] = (u8)a0, p[1] = (u8)(a0 >> 8), p[2] = (u8)a1, p[3] = (u8)(a1 >> 8), p[4] = (u8)a2, p[5] = (u8)(a2 >> 8);
    }
    void hide_all() {
        for (int i = 0; i < 128; i++) oam(i, 0x0200, 0, 0);
    }
    // A square object of size 0-3 (8, 16, 32, 64) at (x, y).
    void square(int i, int size, int x, int y, int palette, int tile = 0) {
        oam(i, (u16)(y & 0xFF), (u16)((x & 0x1FF) | size << 14), (u16)(palette << 12 | tile));
    }
};

TEST_F(Wide, ColumnMapRepeatsTheStripsNextToTheCuts) {
    wide_column_map_build(0, 0);
    for (int i = 0; i < 256; i++) ASSERT_EQ(wide.column_map[i], i);
    wide_column_map_build(0, 64);
    struct Case {
        int i, column;
    } cases[] = {{0, 0},     {7, 7},     {8, 8},     {15, 15},   {64, 8},    {71, 15},  {72, 8},
                 {311, 247}, {312, 240}, {319, 247}, {375, 247}, {376, 248}, {383, 255}};
    for (const Case &c : cases) EXPECT_EQ(wide.column_map[c.i], c.column) << c.i;
    wide.cut_left[1] = 24;
    wide.strip_left[1] = 16;
    wide_column_map_build(1, 20);
    EXPECT_EQ(wide.column_map[43], 39);  // E + b - 1 shows b + wl - 1
    EXPECT_EQ(wide.column_map[28], 24);
    EXPECT_EQ(wide.column_map[44], 24);
}

TEST_F(Wide, StripCost) {
    // Columns 16-23 differ from 24-31 by 10 in red and 20 in blue.
    for (int y = 0; y < 192; y++)
        for (int x = 24; x < 32; x++) picture[y * 256 + x] = 0xFF0A0014u;
    EXPECT_EQ(wide_strip_cost(picture.data(), mask.data(), 16, 8, 1), 30 * 100 / 3);
    EXPECT_EQ(wide_strip_cost(picture.data(), mask.data(), 40, 8, 1), 0);
    // Rightward strips compare leftward: 31..24 against 23..16.
    EXPECT_EQ(wide_strip_cost(picture.data(), mask.data(), 32, 8, -1), 1000);
    // Nothing to compare: every pixel is an object's.
    std::fill(mask.begin(), mask.end(), 1);
    EXPECT_EQ(wide_strip_cost(picture.data(), mask.data(), 16, 8, 1), 0x40000000);
}

// A screen edge with no comparable pixel costs 0x40000000; its three
// quarters must not wrap to a negative number, and the side falls back to
// per-line edge columns.
TEST_F(Wide, NothingComparedGivesPerLineColumns) {
    std::fill(mask.begin(), mask.end(), 1);
    wide.cut_left[0] = 40;
    wide_edge_analyse(0, picture.data(), mask.data());
    EXPECT_EQ(wide.per_line_left[0], 1);
    EXPECT_EQ(wide.per_line_right[0], 1);
    EXPECT_EQ(wide.cut_left[0], 8);
    EXPECT_EQ(wide.cut_right[0], 248);
    EXPECT_EQ(wide.strip_left[0], 8);
}

TEST_F(Wide, AnalysisMovesTheCutToAPeriodicPart) {
    std::mt19937 rng(3);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++)
            picture[y * 256 + x] = (x < 24 || x >= 232) ? 0xFF000000u | (rng() & 0xFFFFFF)
                                                       : 0xFF000000u | (u32)((x % 8) * 30) << 8;
    wide_edge_analyse(0, picture.data(), mask.data());
    EXPECT_EQ(wide.cut_left[0], 24);
    EXPECT_EQ(wide.strip_left[0], 8);
    EXPECT_EQ(wide.per_line_left[0], 0);
    EXPECT_EQ(wide.cut_right[0], 232);
    EXPECT_EQ(wide.strip_right[0], 8);
    EXPECT_EQ(wide.per_line_right[0], 0);
    // A picture that repeats at the current cut keeps it: nothing is better
    // by a quarter.
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) picture[y * 256 + x] = 0xFF000000u | (u32)((x % 8) * 30);
    wide_edge_analyse(0, picture.data(), mask.data());
    EXPECT_EQ(wide.cut_left[0], 24);
    EXPECT_EQ(wide.cut_right[0], 232);
}

TEST_F(Wide, EdgeColumnsFollowTheDominantColour) {
    std::mt19937 rng(5);
    const u32 dominant = 0xFF123456u;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) picture[y * 256 + x] = 0xFF000000u | (rng() & 0xFFFFFF);
    for (int y = 0; y < 192; y++) {
        picture[y * 256 + 8 + (y % 24)] = dominant;
        picture[y * 256 + 8 + ((y + 12) % 24)] = dominant;
    }
    // Line 50 has the colour only outside the zone; line 51 only a near one.
    for (int x = 8; x < 32; x++) picture[50 * 256 + x] = 0xFF000000u;
    picture[50 * 256 + 200] = dominant;
    for (int x = 8; x < 32; x++) picture[51 * 256 + x] = 0xFF000000u;
    picture[51 * 256 + 20] = 0xFF12345Au;
    i16 columns[192];
    wide_edge_columns(picture.data(), mask.data(), 8, 32, columns);
    EXPECT_EQ(columns[0], 8);
    EXPECT_EQ(columns[5], 8 + 5);
    EXPECT_EQ(columns[20], 8 + 8);  // (20 + 12) % 24 = 8 comes first
    EXPECT_EQ(columns[50], 200);
    EXPECT_EQ(columns[51], 20);
}

TEST_F(Wide, NoExtraWidthLeavesEveryShiftAtZero) {
    square(0, 1, 0, 0, 1);
    wide_hud_extend(0, 0);
    for (int i = 0; i < 128; i++) EXPECT_EQ(wide.shift[i], 0);
    EXPECT_EQ(wide.box_count[0], 0);
    EXPECT_EQ(wide.extra_count, 0);
}

TEST_F(Wide, CornerObjectsMoveOutward) {
    square(0, 1, 0, 0, 1);      // life counter at the top left, 16x16
    square(1, 0, 500, 40, 2);   // 8 wide at x = -12: wholly off screen
    square(2, 1, 240, 100, 3);  // at the right edge
    square(3, 1, 120, 100, 4);  // in the middle
    wide_hud_extend(0, 64);
    EXPECT_EQ(wide.shift[0], -64);
    EXPECT_EQ(wide.shift[1], -64);
    EXPECT_EQ(wide.shift[2], 64);
    EXPECT_EQ(wide.shift[3], 0);
    ASSERT_EQ(wide.box_count[0], 2);
    const WideBox &b = wide.boxes[0][0];
    EXPECT_EQ((std::vector<int>{b.x0, b.y0, b.x1, b.y1, b.dx}), (std::vector<int>{0, 0, 16, 16, -64}));
    const WideBox &r = wide.boxes[0][1];
    EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1, r.dx}), (std::vector<int>{368, 100, 384, 116, 64}));
}

TEST_F(Wide, BarIsCutAndRefilled) {
    for (int k = 0; k < 16; k++) square(k, 1, 16 * k, 176, 5, 40);
    wide_hud_extend(0, 64);
    for (int k = 0; k < 16; k++) EXPECT_EQ(wide.shift[k], k < 8 ? -64 : 64) << k;
    EXPECT_EQ(wide.box_count[0], 16);
    ASSERT_EQ(wide.extra_count, 8);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(wide.extra_objects[k].x, 128 + 16 * k);
        EXPECT_EQ(wide.extra_objects[k].attr2, 5 << 12 | 40);
    }
}

// A bar of sixteen different segments has nothing repeated: the middle gap
// is filled with copies of the piece that ends at the cut, at its own step.
TEST_F(Wide, BarGapFilledFromThePieceAtTheCut) {
    for (int k = 0; k < 16; k++) square(k, 1, 16 * k, 0, 5, k);
    wide_hud_extend(0, 64);
    ASSERT_EQ(wide.extra_count, 8);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(wide.extra_objects[k].x, 128 + 16 * k);
        EXPECT_EQ(wide.extra_objects[k].attr2 & 0x3FF, 7);
    }
}

TEST_F(Wide, ClusterJoiningByShape) {
    // A tall cluster over the right edge and a short interior one that
    // touches it: joined, so the short one moves right with it.
    square(0, 3, 200, 0, 1);
    square(1, 1, 200, 64, 1);
    square(2, 1, 180, 10, 2);
    wide_hud_extend(0, 32);
    EXPECT_EQ(wide.shift[0], 32);
    EXPECT_EQ(wide.shift[2], 32);
    // A short cluster at the left edge and a tall interior one: apart, so
    // only the short one moves left.
    hide_all();
    square(0, 1, 0, 0, 1);
    oam(1, (u16)(16 | 1 << 14), 0, 1 << 12);  // 16x8 wide shape at (0, 16)
    square(2, 3, 18, 0, 2);
    square(3, 1, 18, 64, 2);
    wide_hud_extend(0, 32);
    EXPECT_EQ(wide.shift[0], -32);
    EXPECT_EQ(wide.shift[1], -32);
    EXPECT_EQ(wide.shift[2], 0);
    EXPECT_EQ(wide.shift[3], 0);
}

TEST_F(Wide, TouchPointsMapBackToTheGamesColumns) {
    wide.frame_extra = 64;
    struct Case {
        int x, native;
    } cases[] = {{-5, 0}, {5, 5}, {40, 8}, {100, 36}, {330, 247}, {380, 252}, {1000, 255}};
    for (const Case &c : cases) EXPECT_EQ(wide_x_to_native(0, c.x, 50), c.native) << c.x;
    wide.boxes[0][0] = WideBox{0, 0, 16, 16, -64};
    wide.box_count[0] = 1;
    EXPECT_EQ(wide_x_to_native(0, 5, 5), 5);    // inside the moved life counter
    EXPECT_EQ(wide_x_to_native(0, 5, 20), 5);   // below it: the far-left strip
    EXPECT_EQ(wide_x_to_native(1, 40, 5), 8);   // the other engine has no boxes
    wide.frame_extra = 0;
    wide.box_count[0] = 0;
    EXPECT_EQ(wide_x_to_native(0, 300, 0), 255);
}

}  // namespace
