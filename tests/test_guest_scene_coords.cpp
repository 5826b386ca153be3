// World, cell and half-cell coordinates through the scene holder, on a
// 16 x 8 map placed at (196,608, 0, 131,072): columns and rows with their
// edges and centres, half cells from the bounds, cell boxes, ground probes,
// and conversions for another map of the course grid shown in the window.
#include "scene_holder_fixture.h"

using namespace scene_fixture;

namespace {

constexpr u32 POS = 0x02250000, OUT = 0x02250100, FLOOR = 0x02250200;
constexpr u32 RECORD = 0x02251000;
constexpr u32 PROBE_FLOOR = 0x020E2464;
constexpr i32 OX = 196608, OZ = 131072;

// The ground height query (map slot 26) records what it was asked.
struct Probe {
    u32 calls, pos, flag;
    i32 x, y, z;
};
Probe probe;
void ground_query(CpuContext *c) {
    probe.calls++;
    probe.pos = c->r[1];
    probe.flag = c->r[2];
    probe.x = (i32)mem_read32(c->r[1]);
    probe.y = (i32)mem_read32(c->r[1] + 4);
    probe.z = (i32)mem_read32(c->r[1] + 8);
    c->r[0] = 0x3000;
}

class SceneCoords : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(16, 8);  // grid_min (-32768, 0, -16384)
        make_holder();
        place(OX, 0, OZ, 163840, 114688, 229376, 147456);
        set_slot(26, ground_query);
        probe = {};
    }

    u32 run_cell(GuestFn fn, i32 x, i32 z) {
        put_vec(POS, x, 0x11111, z);
        call_with(fn, {OUT, HOLDER, POS});
        return mem_read16(OUT);
    }

    // The map at grid position (gx, gy) holds slot `slot`, placed at p.
    void other_map(u32 gx, u32 gy, u32 slot, i32 px, i32 pz) {
        grid_slot(gx, gy, slot);
        for (u32 o = 0; o < 88; o += 4) mem_write32(RECORD + o, 0);
        mem_write8(RECORD + 1, (u8)slot);
        put_vec(RECORD + 20, px, 777, pz);
        mem_write32(INFO + 204, RECORD);
        mem_write8(INFO + 176, 1);
    }
    void window(u32 x, u32 y, u32 w, u32 h) {
        mem_write8(INFO + SI_WINDOW_ACTIVE, 1);
        mem_write8(INFO + SI_WINDOW + 0, (u8)x);
        mem_write8(INFO + SI_WINDOW + 1, (u8)y);
        mem_write8(INFO + SI_WINDOW + 2, (u8)w);
        mem_write8(INFO + SI_WINDOW + 3, (u8)h);
    }
};

TEST_F(SceneCoords, ColumnsRowsAndEdges) {
    const struct { i32 x; u32 column; } columns[] = {{196608, 8}, {163839, 0}, {163840, 0}, {229376, 15}, {229375, 15}, {-5000000, 0}};
    for (const auto &c : columns) EXPECT_EQ(call_with(scene_world_x_to_column, {HOLDER, (u32)c.x}), c.column) << c.x;
    const struct { i32 z; u32 row; } rows[] = {{131072, 4}, {114687, 0}, {147456, 7}, {135168, 5}};
    for (const auto &r : rows) EXPECT_EQ(call_with(scene_world_z_to_row, {HOLDER, (u32)r.z}), r.row) << r.z;
    // The cell pair: column first, then row.
    EXPECT_EQ(run_cell(scene_world_to_cell, 196608, 135168), 0x0508u);
    EXPECT_EQ(run_cell(scene_world_to_cell, 0, 0x7FFFFFFF), 0x0700u);
    const struct { GuestFn fn; u32 n; i32 world; } edges[] = {
        {scene_column_to_world_x, 8, 198656}, {scene_column_min_world_x, 8, 196608}, {scene_column_max_world_x, 8, 200704},
        {scene_row_to_world_z, 4, 133120},    {scene_row_min_world_z, 4, 131072},    {scene_row_max_world_z, 4, 135168},
        {scene_column_min_world_x, 0, 163840}, {scene_row_max_world_z, 7, 147456}};
    for (const auto &e : edges) EXPECT_EQ((i32)call_with(e.fn, {HOLDER, e.n}), e.world) << e.n;
    // In the grid: relative to the origin; the larger edges lie outside.
    const struct { i32 x, z; u32 in; } inside[] = {{163840, 114688, 1}, {229375, 147455, 1}, {229376, 131072, 0}, {196608, 114687, 0}};
    for (const auto &c : inside) {
        put_vec(POS, c.x, -999999, c.z);
        EXPECT_EQ(call_with(scene_world_in_grid, {HOLDER, POS}), c.in) << c.x << "," << c.z;
    }
}

TEST_F(SceneCoords, HalfCellsFromTheBounds) {
    const struct { i32 x; i16 hx; } cases[] = {{163840, 0}, {166840, 1}, {167936, 2}, {162840, 0}};
    for (const auto &c : cases) {
        put_vec(POS, c.x, 5, 114688 + 6144);
        mem_write32(OUT, 0xEEEEEEEE);
        call_with(scene_half_cell_of_world, {HOLDER, POS, OUT});
        EXPECT_EQ((i16)mem_read16(OUT), c.hx) << c.x;
        EXPECT_EQ((i16)mem_read16(OUT + 2), 3) << c.x;
        EXPECT_EQ(mem_read32(POS), (u32)c.x);  // the caller's position is left alone
    }
    // Back to world: the bounds' corner plus 2,048 per half cell, with the
    // ground height asked with flag 1 at that point.
    mem_write16(OUT, 5);
    mem_write16(OUT + 2, 3);
    put_vec(POS, 1, 2, 3);
    call_with(scene_half_cell_to_world, {HOLDER, OUT, POS});
    EXPECT_EQ((i32)mem_read32(POS + 0), 163840 + 10240);
    EXPECT_EQ((i32)mem_read32(POS + 4), 0x3000);
    EXPECT_EQ((i32)mem_read32(POS + 8), 114688 + 6144);
    EXPECT_EQ(probe.flag, 1u);
    EXPECT_EQ(probe.x, 163840 + 10240);
    EXPECT_EQ(probe.y, 0);
}

TEST_F(SceneCoords, CellCentresBoxesAndBounds) {
    // The cell travels by value: column in the low byte, row in the next.
    put_vec(OUT, 1, 2, 3);
    EXPECT_EQ(call_with(scene_cell_to_world, {HOLDER, OUT, 0xAB0408}), 0x3000u);
    EXPECT_EQ((i32)mem_read32(OUT + 0), 198656);
    EXPECT_EQ((i32)mem_read32(OUT + 4), 0x3000);
    EXPECT_EQ((i32)mem_read32(OUT + 8), 133120);
    // The query reads a copy of the centre just written, with flag 1.
    EXPECT_NE(probe.pos, OUT);
    EXPECT_EQ(probe.flag, 1u);
    EXPECT_EQ(probe.x, 198656);
    EXPECT_EQ(probe.y, 2);
    EXPECT_EQ(probe.z, 133120);
    // A cell's box in world space: y from -4,915 to the cell's top.
    mem_write8(cell_word(8, 4) + 1, 2);  // the fixture's top: 2 x 1,024
    mem_write8(POS + 0, 8);
    mem_write8(POS + 1, 4);
    call_with(scene_cell_box_world, {HOLDER, POS, OUT});
    const i32 box[6] = {196608, -4915, 131072, 200704, 2048, 135168};
    for (int i = 0; i < 6; i++) EXPECT_EQ((i32)mem_read32(OUT + 4 * i), box[i]) << i;
    call_with(scene_bounds_box, {HOLDER, OUT});
    const i32 bounds[6] = {163840, 0, 114688, 229376, 4915, 147456};
    for (int i = 0; i < 6; i++) EXPECT_EQ((i32)mem_read32(OUT + 4 * i), bounds[i]) << i;
}

TEST_F(SceneCoords, GroundProbesStartHighEnough) {
    const struct { i32 y, floor_y, probed; } cases[] = {{8192, 4096, 8192}, {8192, 12288, 12288}, {-20480, -4096, -4096}, {-4096, -20480, -4096}};
    for (const auto &c : cases) {
        put_vec(POS, 100, c.y, 200);
        put_vec(FLOOR, 0, c.floor_y, 0);
        EXPECT_EQ(call_with(scene_ground_height_from, {HOLDER, POS, FLOOR, 0}), 0x3000u);
        EXPECT_EQ(probe.y, c.probed) << c.y << " " << c.floor_y;
        EXPECT_EQ(probe.x, 100);
        EXPECT_EQ(probe.z, 200);
        EXPECT_EQ(probe.flag, 0u);
        EXPECT_EQ((i32)mem_read32(POS + 4), c.y);
    }
    // From no lower than the game's probe height, with the caller's flag.
    mem_write32(PROBE_FLOOR, (u32)-40960);
    const struct { i32 y, probed; u32 flag; } xz[] = {{-81920, -40960, 1}, {4096, 4096, 0}};
    for (const auto &c : xz) {
        put_vec(POS, 300, c.y, 400);
        call_with(scene_ground_height_xz, {HOLDER, POS, c.flag});
        EXPECT_EQ(probe.y, c.probed);
        EXPECT_EQ(probe.x, 300);
        EXPECT_EQ(probe.z, 400);
        EXPECT_EQ(probe.flag, c.flag);
    }
}

TEST_F(SceneCoords, OtherMapsOfTheCourseGrid) {
    const i32 PX = 400000, PZ = 300000;
    other_map(2, 3, 12, PX, PZ);
    // Where the map is placed, and its smallest corner at the current size.
    call_with(scene_map_record_pos, {HOLDER, OUT, 2, 3});
    EXPECT_EQ((i32)mem_read32(OUT + 0), PX);
    EXPECT_EQ((i32)mem_read32(OUT + 4), 777);
    EXPECT_EQ((i32)mem_read32(OUT + 8), PZ);
    call_with(scene_map_record_corner, {HOLDER, OUT, 2, 3});
    EXPECT_EQ((i32)mem_read32(OUT + 0), PX - 32768);
    EXPECT_EQ((i32)mem_read32(OUT + 4), 777);
    EXPECT_EQ((i32)mem_read32(OUT + 8), PZ - 16384);

    // A point in column 5, row 3 of the other map; on the current map it
    // lies beyond the last column and row.
    const i32 x = PX - 32768 + 5 * 4096 + 100, z = PZ - 16384 + 3 * 4096 + 5;
    put_vec(POS, x, 0, z);
    // Window off: the grid position is not looked at (77, 88 lie far
    // outside the slot grid).
    mem_write16(OUT, 0xEEEE);
    call_with(scene_world_to_cell_in_map, {OUT, HOLDER, POS, 77}, {88});
    EXPECT_EQ(mem_read16(OUT), 0x070Fu);
    mem_write32(OUT + 4, 0);
    EXPECT_EQ(call_with(scene_cell_to_world_in_map, {HOLDER, OUT, 0x0305, 77}, {88}), 0x3000u);
    // The map-relative centre: no origin added.
    EXPECT_EQ((i32)mem_read32(OUT + 0), -32768 + 5 * 4096 + 2048);
    EXPECT_EQ((i32)mem_read32(OUT + 8), -16384 + 3 * 4096 + 2048);
    EXPECT_EQ(probe.flag, 1u);

    // The window shows (2, 3): the other map's cells.
    window(2, 3, 1, 1);
    call_with(scene_world_to_cell_in_map, {OUT, HOLDER, POS, 2}, {3});
    EXPECT_EQ(mem_read16(OUT), 0x0305u);
    call_with(scene_cell_to_world_in_map, {HOLDER, OUT, 0x0305, 2}, {3});
    EXPECT_EQ((i32)mem_read32(OUT + 0), PX - 32768 + 5 * 4096 + 2048);
    EXPECT_EQ((i32)mem_read32(OUT + 4), 0x3000);
    EXPECT_EQ((i32)mem_read32(OUT + 8), PZ - 16384 + 3 * 4096 + 2048);
    EXPECT_EQ(probe.x, PX - 32768 + 5 * 4096 + 2048);

    // The window elsewhere: the current map's cell again.
    window(0, 0, 1, 1);
    call_with(scene_world_to_cell_in_map, {OUT, HOLDER, POS, 2}, {3});
    EXPECT_EQ(mem_read16(OUT), 0x070Fu);
}

}  // namespace
