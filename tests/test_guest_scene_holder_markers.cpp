// The player's marker on the touch-screen maps: sea chart cells and
// pixels, the whole-grid screen, and the course map's window of squares,
// each following the player, the course travel or the scene record's fixed
// positions.
#include "scene_holder_world.h"

using namespace scene_fixture;

namespace {

constexpr u32 POS = 0x02230000, OUT_X = 0x02230010, OUT_Y = 0x02230014, CELL = 0x02230018;

u32 course_kind;

class SceneHolderMarkers : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_scene(16, 8);
        dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *c) {
            log_call("course kind of %08x", c->r[0]);
            c->r[0] = course_kind;
        });
        dispatch_register_host(ADDR(scene_current_map_slot), 0, [](CpuContext *c) {
            const u32 info = mem_read32(c->r[0]);
            c->r[0] = mem_read8(info + SI_SLOT_GRID + 10 * mem_read8(info + SI_MAP_X) + mem_read8(info + SI_MAP_Y));
        });
        // The cell under the player: (5, 3).
        dispatch_register_host(ADDR(scene_world_to_cell), 0, [](CpuContext *c) {
            log_call("cell of %08x", c->r[2]);
            mem_write8(c->r[0], 5);
            mem_write8(c->r[0] + 1, 3);
        });
        dispatch_register_host(ADDR(scene_world_to_cell_in_map), 0, [](CpuContext *c) {
            log_call("cell of %08x in map %u,%u", c->r[2], c->r[3], mem_read32(c->r[13]));
            mem_write8(c->r[0], 4);
            mem_write8(c->r[0] + 1, 6);
        });
    }
    void out(GuestFn fn, u32 r1, u32 r2, u32 r3, u32 stack) {
        mem_write32(OUT_X, 0xEEEEEEEE);
        mem_write32(OUT_Y, 0xEEEEEEEE);
        R(0) = HOLDER;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        stack_args({stack});
        call(fn);
        SP += 4;
    }
    i32 x() { return (i32)mem_read32(OUT_X); }
    i32 y() { return (i32)mem_read32(OUT_Y); }
};

TEST_F(SceneHolderMarkers, ChartCellsAndPixels) {
    const struct { u32 quarter; i32 px, pz; i32 cell_x, cell_z, pixel_x, pixel_y; } cases[] = {
        {0, 6143, 0, 1, 0, 17, 8},
        {0, 6144, 0, 2, 0, 17, 8},
        {0, -2049, 0, -1, 0, 16, 8},
        {0, 8192, 4096, 2, 1, 17, 9},
        {0, 12288, 0, 3, 0, 18, 8},
        {7, 12288, 0, 3, 0, 18, 8},  // out of range: quarter 0
        {0xFFFFFFFF, 12288, 0, 3, 0, 18, 8},
        {2, 2 * 0x40000 + 4096, -2 * 0x20000 - 8192, 1, -2, 16 + 128 + 1, 8 + 96 - 1},
    };
    for (const auto &k : cases) {
        set_vec(POS, k.px, 12345, k.pz);
        out(scene_sea_chart_cell, k.quarter, POS, OUT_X, OUT_Y);
        EXPECT_EQ(x(), k.cell_x) << k.px;
        EXPECT_EQ(y(), k.cell_z) << k.pz;
        out(scene_sea_chart_pixel, k.quarter, POS, OUT_X, OUT_Y);
        EXPECT_EQ(x(), k.pixel_x) << k.px;
        EXPECT_EQ(y(), k.pixel_y) << k.pz;
    }
}

TEST_F(SceneHolderMarkers, WholeGridScreen) {
    // 16 x 8 cells: 16 by 24 pixels each, centres rounded.
    const struct { u8 column, row; i32 sx, sy; } cases[] = {{0, 0, 8, 12}, {15, 7, 248, 180}, {3, 2, 56, 60}};
    for (const auto &k : cases) {
        mem_write8(CELL, k.column);
        mem_write8(CELL + 1, k.row);
        call_with(scene_cell_screen_pos, {HOLDER, CELL, OUT_X, OUT_Y});
        EXPECT_EQ(x(), k.sx);
        EXPECT_EQ(y(), k.sy);
    }
    // 3 x 5 cells: 85.33 by 38.4 pixels; the middle cell's centre.
    make_map(3, 5);
    mem_write8(CELL, 1);
    mem_write8(CELL + 1, 2);
    call_with(scene_cell_screen_pos, {HOLDER, CELL, OUT_X, OUT_Y});
    EXPECT_EQ(x(), 128);
    EXPECT_EQ(y(), 96);
}

TEST_F(SceneHolderMarkers, WhatTheMarkerFollows) {
    // The travel is on chart quarter 1 at (4.0, 0, 2.0) beyond its origin;
    // the player stands on the cell (5, 3) of the whole-grid screen and in
    // slot 2 of the course grid (chart quarter 2).
    mem_write8(TRAVEL + 86, 1);
    set_vec(TRAVEL + 92, chart_origin_x(1) + 16384, 0, chart_origin_z(1) + 8192);
    mem_write8(INFO + SI_MAP_X, 0);
    mem_write8(INFO + SI_MAP_Y, 4);
    mem_write8(INFO + SI_SLOT_GRID + 4, 2);
    set_player(chart_origin_x(2) + 5 * 4096 + 100, 0, chart_origin_z(2) + 3 * 4096);
    mem_write32(INFO + SI_MARKER_A, 77);
    mem_write32(INFO + SI_MARKER_A + 4, 78);
    mem_write32(INFO + SI_MARKER_B, 88);
    mem_write32(INFO + SI_MARKER_B + 4, 89);
    const struct { i32 state; i32 chart_x, chart_y, cell_x, cell_y; } cases[] = {
        {-2, chart_offset_x(1) + 2, chart_offset_y(1) + 1, 4, 2},
        {-3, chart_offset_x(1) + 2, chart_offset_y(1) + 1, 4, 2},
        {-1, chart_offset_x(2) + 3, chart_offset_y(2) + 2, 0, 0},
        {16, 88, 89, 77, 78},  // as constructed: the fixed positions
        {0, 88, 89, 77, 78},
    };
    for (const auto &k : cases) {
        mem_write32(INFO + SI_TRAVEL_STATE, (u32)k.state);
        call_with(scene_chart_marker_pixel, {HOLDER, OUT_X, OUT_Y});
        EXPECT_EQ(x(), k.chart_x) << k.state;
        EXPECT_EQ(y(), k.chart_y) << k.state;
        call_log.clear();
        call_with(scene_window_marker_cell_pixel, {HOLDER, OUT_X, OUT_Y});
        if (k.state == -1) {
            // The player's cell (5, 3) on the whole-grid screen (cells of
            // 16 x 24 pixels), at its centre.
            EXPECT_EQ(x(), 5 * 16 + 8);
            EXPECT_EQ(y(), 3 * 24 + 12);
            EXPECT_EQ(call_log, std::vector<std::string>{"cell of 027e0f94"});
        } else {
            EXPECT_EQ(x(), k.cell_x) << k.state;
            EXPECT_EQ(y(), k.cell_y) << k.state;
            EXPECT_TRUE(call_log.empty());
        }
    }
}

TEST_F(SceneHolderMarkers, CourseWindow) {
    // Without a window: parked at 192 and the course flow is not asked.
    call_with(scene_window_marker_pos, {HOLDER, OUT_X, OUT_Y});
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(x(), 192);
    EXPECT_EQ(y(), 192);
    EXPECT_TRUE(call_log.empty());

    // A 2 x 2 window at grid (0, 0), drawn from screen (10, 20): squares of
    // 128 x 96 pixels, and 2.0 pixels per square step on both axes.
    mem_write8(INFO + SI_WINDOW_ACTIVE, 1);
    mem_write8(INFO + SI_WINDOW + 2, 2);
    mem_write8(INFO + SI_WINDOW + 3, 2);
    mem_write32(INFO + SI_WINDOW_SCREEN_X, 10);
    mem_write32(INFO + SI_WINDOW_SCREEN_Y, 20);
    // The current map inside the window: parked at 128.
    mem_write8(INFO + SI_MAP_X, 1);
    mem_write8(INFO + SI_MAP_Y, 0);
    call_with(scene_window_marker_pos, {HOLDER, OUT_X, OUT_Y});
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(x(), 128);
    EXPECT_EQ(y(), 128);

    // The current map outside it; the map's own slot 7 at grid (0, 1) is
    // inside: its square plus the map's stored square position (3, 5).
    mem_write8(INFO + SI_MAP_X, 5);
    mem_write8(INFO + SI_MAP_Y, 5);
    mem_write8(INFO + SI_SLOT_GRID + 1, 7);
    mem_write8(INFO + SI_SLOT_GRID + 11, 12);
    mem_write8(INFO + SI_SLOT_GRID + 10, 13);
    mem_write8(MAP + 26, 7);
    mem_write8(MAP + 27, 3);
    mem_write8(MAP + 28, 5);
    mem_write8(TRAVEL + 46, 12);
    course_kind = 1;
    call_log.clear();
    call_with(scene_window_marker_pos, {HOLDER, OUT_X, OUT_Y});
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(x(), 10 + 0 + 6);
    EXPECT_EQ(y(), 20 + 96 + 10);
    EXPECT_EQ(call_log, (std::vector<std::string>{"course kind of 02260400", "course kind of 02260400"}));

    // The map has no slot: the travel's slot and position instead, the
    // slot's square plus the travel's cell (4, 6) in that map.
    const struct { u32 kind; u8 slot_a, slot_b, grid_x, grid_y; i32 sx, sy; const char *cell; } cases[] = {
        {1, 12, 99, 0, 0, 138 + 8, 116 + 12, "cell of 02260538 in map 1,1"},     // travel +56
        {0, 99, 13, 0, 0, 138 + 8, 20 + 12, "cell of 022605a0 in map 1,0"},      // travel +160
        {0, 99, 255, 1, 1, 138 + 8, 116 + 12, "cell of 022605a0 in map 1,1"},    // from the grid position
        {1, 255, 99, 1, 0, 138 + 8, 20 + 12, "cell of 02260538 in map 1,0"},
    };
    mem_write8(MAP + 26, 255);
    for (const auto &k : cases) {
        course_kind = k.kind;
        mem_write8(TRAVEL + 46, k.slot_a);
        mem_write8(TRAVEL + 154, k.slot_b);
        mem_write8(INFO + SI_GRID_X, k.grid_x);
        mem_write8(INFO + SI_GRID_Y, k.grid_y);
        call_log.clear();
        call_with(scene_window_marker_pos, {HOLDER, OUT_X, OUT_Y});
        EXPECT_EQ(R(0), 1u);
        EXPECT_EQ(x(), k.sx);
        EXPECT_EQ(y(), k.sy);
        ASSERT_EQ(call_log.size(), 3u);
        EXPECT_EQ(call_log[2], k.cell);
    }
    // A slot outside the window leaves the square at -256.
    mem_write8(TRAVEL + 46, 255);
    mem_write8(INFO + SI_GRID_X, 5);
    mem_write8(INFO + SI_GRID_Y, 5);
    mem_write8(INFO + SI_SLOT_GRID + 55, 40);
    course_kind = 1;
    call_with(scene_window_marker_pos, {HOLDER, OUT_X, OUT_Y});
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(x(), -256 + 8);
    EXPECT_EQ(y(), -256 + 12);
}

}  // namespace
