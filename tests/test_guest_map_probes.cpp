// Map probes: the touch-map path probe over a fake collision world with one
// wall (clear ways, the 12-radius clamp, contact with the back-off and the
// settling sweep, a negative radius that stops after its step limit), and
// the sweep test over the fixture map's cell heights and objects.
#include "guest_fixture.h"
#include "map_object_fixture.h"

using namespace map_object_fixture;

namespace {

constexpr i32 U = 4096;
constexpr u32 VIEW = 0x02290000, RESULT = 0x02291000, A = 0x02292000, B = 0x02292010;
constexpr i32 WALL_X = 40 * U;  // the fake world's wall, facing -x

struct SweepCall {
    i32 from_x, to_x, to_z;
    u32 rec;
};
std::vector<SweepCall> sweeps;

// The collision engine over a world with one wall at x = WALL_X: a sphere
// whose front passes the wall stops touching it.
void fake_sweep(CpuContext *c) {
    const u32 rec = c->r[1], to = c->r[2], from = c->r[3], mover = mem_read32(c->r[13]);
    const i32 r = (i32)mem_read32(mover + 12);
    EXPECT_EQ((i32)mem_read32(mover + 4), 2 * r);
    EXPECT_EQ(mem_read32(c->r[13] + 4), 7u);
    EXPECT_EQ(mem_read32(c->r[13] + 8), 0x49u);
    EXPECT_EQ(mem_read32(c->r[13] + 16), 0u) << "no sub-stepping";
    sweeps.push_back({(i32)mem_read32(from), (i32)mem_read32(to), (i32)mem_read32(to + 8), rec});
    if ((i32)mem_read32(to) + r <= WALL_X) {
        c->r[0] = 0;
        return;
    }
    mem_write32(rec + 0, (u32)(WALL_X - r - 100));
    mem_write32(rec + 4, 0);
    mem_write32(rec + 8, mem_read32(to + 8));
    mem_write32(rec + 12, (u32)-3 * U);  // not unit length
    mem_write32(rec + 16, 0);
    mem_write32(rec + 20, 0);
    c->r[0] = 1;
}

class MapProbes : public MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        sweeps.clear();
        mem_write32(0x027E0D3C, VIEW);
        // View units are half world units: world = 2 x view, view y is z.
        dispatch_register_host(ADDR(map_view_to_world), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], VIEW);
            EXPECT_EQ(c->r[1], 0u);
            const u32 out = mem_read32(c->r[13]);
            mem_write32(out + 0, c->r[2] * 2);
            mem_write32(out + 4, 0);
            mem_write32(out + 8, c->r[3] * 2);
        });
        dispatch_register_host(ADDR(map_view_from_world_in), 0, [](CpuContext *c) {
            mem_write32(c->r[2], (u32)((i32)mem_read32(c->r[1]) / 2));
            mem_write32(c->r[2] + 4, (u32)((i32)mem_read32(c->r[1] + 8) / 2));
        });
        dispatch_register_host(ADDR(coll_sweep_sphere_from), 0, fake_sweep);
        for (u32 o = 0; o < 104; o += 4) mem_write32(RESULT + o, 0xAAAAAAAA);
    }
    void points(i32 ax, i32 ay, i32 bx, i32 by) {
        mem_write32(A, (u32)ax);
        mem_write32(A + 4, (u32)ay);
        mem_write32(B, (u32)bx);
        mem_write32(B + 4, (u32)by);
    }
    u32 probe(i32 r) { return call_with(touch_map_path_probe, {HOLDER, RESULT, A, B}, {(u32)r, 7, 0x49, 0}); }
    i32 res(u32 o) { return (i32)mem_read32(RESULT + o); }
};

TEST_F(MapProbes, ClearWays) {
    const struct {
        const char *what;
        i32 ax, bx, r;
        i32 end_x;
        u32 sweeps;
    } cases[] = {
        {"the same point twice", 3 * U, 3 * U, U, 6 * U, 1},
        {"closer than a radius: one sweep", 3 * U + 1000, 3 * U, U, 6 * U + 2000, 1},
        {"exactly 12 radii: not clamped", 6 * U, 0, U, 12 * U, 23},
        {"20 radii: clamped to 12", 10 * U, 0, U, 12 * U, 23},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sweeps.clear();
        points(c.ax, U, c.bx, U);
        EXPECT_EQ(probe(c.r), 0u);
        EXPECT_EQ(res(0), c.end_x);
        EXPECT_EQ(res(4), 0);
        EXPECT_EQ(res(8), 2 * U);
        EXPECT_EQ(res(96), c.end_x / 2);
        EXPECT_EQ(res(100), U);
        EXPECT_EQ(sweeps.size(), c.sweeps);
        EXPECT_EQ(sweeps[0].from_x, 2 * c.bx);
    }
    // Steps of half a radius from the origin.
    EXPECT_EQ(sweeps[0].to_x, U / 2);
    EXPECT_EQ(sweeps[1].from_x, U / 2);
    EXPECT_EQ(sweeps[1].to_x, U);
}

TEST_F(MapProbes, ZeroRadiusWritesNothing) {
    points(U, U, 0, 0);
    EXPECT_EQ(probe(0), 0u);
    EXPECT_TRUE(sweeps.empty());
    EXPECT_EQ(mem_read32(RESULT), 0xAAAAAAAAu);
}

TEST_F(MapProbes, ContactBacksOffAndSettles) {
    points(21 * U, U, 17 * U, U);  // world 34 -> 42: the wall at 40
    EXPECT_EQ(probe(U), 1u);
    // Contact at 40 - 1 - 100/4096, backed off one radius along -x.
    EXPECT_EQ(res(0), WALL_X - U - 100 - U);
    EXPECT_EQ(res(8), 2 * U);
    const SweepCall settle = sweeps.back();
    EXPECT_EQ(settle.from_x, WALL_X - 2 * U - 100);
    EXPECT_EQ(settle.to_x, WALL_X - 2 * U - 100);
    EXPECT_NE(settle.rec, RESULT) << "the settling sweep fills its own record";
    EXPECT_EQ(res(96), (WALL_X - 2 * U - 100) / 2);
}

// A radius of -1 makes a step of 0: in the game the probe would step for
// ever without reaching the target; it stops after its step limit.
TEST_F(MapProbes, NegativeRadiusStopsAfterItsSteps) {
    points(10 * U, U, 0, U);
    EXPECT_EQ(probe(-1), 0u);
    EXPECT_EQ(sweeps.size(), 32u);
}

std::vector<std::pair<i32, i32>> box_tests;
std::vector<u32> object_sweeps;
i32 hit_box_min_x;

TEST_F(MapProbes, SweepTestsHigherCellsAndObjects) {
    box_tests.clear();
    object_sweeps.clear();
    hit_box_min_x = 0x7FFFFFFF;
    dispatch_register_host(ADDR(box_extend), 0, [](CpuContext *c) {
        for (u32 i = 0; i < 3; i++) {
            const i32 p = (i32)mem_read32(c->r[1] + 4 * i);
            if (p <= (i32)mem_read32(c->r[0] + 4 * i)) mem_write32(c->r[0] + 4 * i, (u32)p);
            if (p >= (i32)mem_read32(c->r[0] + 12 + 4 * i)) mem_write32(c->r[0] + 12 + 4 * i, (u32)p);
        }
    });
    dispatch_register_host(ADDR(box_pad_uniform), 0, [](CpuContext *c) {
        for (u32 i = 0; i < 3; i++) {
            mem_write32(c->r[0] + 4 * i, mem_read32(c->r[0] + 4 * i) - c->r[1]);
            mem_write32(c->r[0] + 12 + 4 * i, mem_read32(c->r[0] + 12 + 4 * i) + c->r[1]);
        }
    });
    dispatch_register_host(ADDR(sphere_sweep_box), 0, [](CpuContext *c) {
        box_tests.push_back({(i32)mem_read32(c->r[0]), (i32)mem_read32(c->r[0] + 8)});
        c->r[0] = (i32)mem_read32(c->r[0]) == hit_box_min_x;
    });
    dispatch_register_host(ADDR(map_object_hit_sweep), 0, [](CpuContext *c) {
        object_sweeps.push_back(c->r[0]);
        c->r[0] = mem_read32(c->r[0] + 68);
    });
    slot(22, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 64); });
    // The fixture grid: 8 x 8 cells of one unit from -4 on each axis.
    const u32 f = 0x02293000, t = 0x02293010;
    auto put = [](u32 a, i32 x, i32 z) {
        mem_write32(a, (u32)x);
        mem_write32(a + 4, 0);
        mem_write32(a + 8, (u32)z);
    };
    put(f, -U / 2 - U, -U / 2);  // cell (2, 3)
    put(t, U / 2 + U, -U / 2);   // cell (5, 3)
    mem_write8(cell_word(4, 3) + 1, 1);  // higher than the start
    mem_write8(cell_word(3, 3) + 1, 0);  // level with it
    mem_write8(cell_word(2, 4) + 1, 2);
    EXPECT_EQ(call_with(map_sweep_blocked, {HOLDER, t, f, U / 4}), 0u);
    // Columns 2-5 of row 3 by the padded box: the one higher cell.
    ASSERT_EQ(box_tests.size(), 1u);
    const u32 obj = 0x02294000, quiet = 0x02294100;
    for (u32 o = 0; o < 0x80; o += 4) {
        mem_write32(obj + o, 0);
        mem_write32(quiet + o, 0);
    }
    mem_write32(obj, CLASS_TABLE);
    mem_write32(quiet, CLASS_TABLE);
    mem_write32(obj + 64, 1);
    mem_write32(obj + 68, 1);
    put_object(5, 3, obj);
    put_object(3, 3, quiet);  // takes no part in probes
    EXPECT_EQ(call_with(map_sweep_blocked, {HOLDER, t, f, U / 4}), 1u);
    EXPECT_EQ(object_sweeps, (std::vector<u32>{obj}));
    hit_box_min_x = (i32)box_tests[0].first;
    box_tests.clear();
    object_sweeps.clear();
    EXPECT_EQ(call_with(map_sweep_blocked, {HOLDER, t, f, U / 4}), 1u);
    EXPECT_EQ(box_tests.size(), 1u) << "stops at the first hit";
    EXPECT_TRUE(object_sweeps.empty());
}

}  // namespace
