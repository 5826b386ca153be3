// Searches over the map objects in the active camera's visible cells (scan
// order, clamps to the grid, the searchable flag, the nearest hit) and the
// ground pick of a screen pixel.
#include "guest_fixture.h"
#include "map_object_fixture.h"

using namespace map_object_fixture;

namespace {

constexpr u32 OBJS = 0x02280000;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64, CAMERA_HOLDER = 0x02281000;
constexpr u32 MANAGER0 = 0x02281100, ACTIVE = 0x02281500;  // 804-byte managers
constexpr u32 OUT = 0x02282000, POINT = 0x02282100, DISTANCE = 0x02282200;
constexpr u32 OBJ_RADIUS = 64, OBJ_HEIGHT = 68, OBJ_HIT = 72;

std::vector<std::vector<u32>> screen_tests;

class MapCameraView : public MapObjectTest {
protected:
    u32 next_obj = 0;

    void SetUp() override {
        MapObjectTest::SetUp();
        screen_tests.clear();
        mem_write32(CAMERA_HOLDER_WORD, CAMERA_HOLDER);
        mem_write32(CAMERA_HOLDER + 4, MANAGER0);
        dispatch_register_host(ADDR(camera_holder_active), 0, [](CpuContext *c) { c->r[0] = ACTIVE; });
        dispatch_register_host(ADDR(camera_cell_range_x), 0, [](CpuContext *c) {
            mem_write8(c->r[0], mem_read8(c->r[1] + 800));
            mem_write8(c->r[0] + 1, mem_read8(c->r[1] + 802));
        });
        dispatch_register_host(ADDR(camera_cell_range_z), 0, [](CpuContext *c) {
            mem_write8(c->r[0], mem_read8(c->r[1] + 801));
            mem_write8(c->r[0] + 1, mem_read8(c->r[1] + 803));
        });
        // On screen when the radius is not 0.
        dispatch_register_host(ADDR(touch_on_sphere_rec), 0, [](CpuContext *c) {
            std::vector<u32> v;
            for (u32 i = 0; i < 4; i++) v.push_back(mem_read32(c->r[0] + 4 * i));
            v.push_back(c->r[1]);
            screen_tests.push_back(v);
            c->r[0] = mem_read32(c->r[0] + 12) != 0;
        });
        dispatch_register_host(ADDR(map_object_hit_point), 0,
                               [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + OBJ_HIT); });
        dispatch_register_host(ADDR(map_object_hit_sphere), 0,
                               [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + OBJ_HIT); });
        slot(23, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + OBJ_RADIUS); });
        slot(24, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + OBJ_HEIGHT); });
        view(0, 7, 0, 7);
    }

    void view(u32 c0, u32 c1, u32 w0, u32 w1) {
        mem_write8(ACTIVE + 800, (u8)c0);
        mem_write8(ACTIVE + 801, (u8)w0);
        mem_write8(ACTIVE + 802, (u8)c1);
        mem_write8(ACTIVE + 803, (u8)w1);
    }
    // An object on (c, r) with search value v, searchable unless told.
    u32 object(u32 c, u32 r, i8 v, bool searchable = true, u32 radius = 1, u32 hit = 1, i32 x = 0) {
        const u32 obj = OBJS + 0x80 * next_obj++;
        for (u32 o = 0; o < 0x80; o += 4) mem_write32(obj + o, 0);
        mem_write32(obj, CLASS_TABLE);
        mem_write32(obj + 4, searchable ? 4 : 0);
        mem_write8(obj + 18, (u8)v);
        mem_write32(obj + 24, (u32)x);
        mem_write32(obj + 28, 0x3000);
        mem_write32(obj + 32, 0x100 * c + r);
        mem_write32(obj + OBJ_RADIUS, radius);
        mem_write32(obj + OBJ_HEIGHT, 0x800);
        mem_write32(obj + OBJ_HIT, hit);
        put_object(c, r, obj);
        return obj;
    }
};

TEST_F(MapCameraView, OnScreenScansRowsDownward) {
    object(2, 1, 11);
    object(2, 3, -7);
    object(1, 0, 5, false);  // on screen but not searchable
    object(0, 6, 9, true, 0);  // searchable, off screen
    EXPECT_EQ(call_with(camera_view_find_object_on_screen, {0, OUT}), (u32)-7);
    EXPECT_EQ(mem_read32(OUT + 4), 0x3000u) << "y without the added height";
    EXPECT_EQ(mem_read32(OUT + 8), 0x203u);
    ASSERT_EQ(screen_tests.size(), 2u);
    EXPECT_EQ(screen_tests[0], (std::vector<u32>{0, 0x3800, 6, 0, 2}));
    view(3, 7, 0, 7);
    EXPECT_EQ(call_with(camera_view_find_object_on_screen, {0, OUT}), 0u);
    view(2, 1, 0, 7);
    EXPECT_EQ(call_with(camera_view_find_object_on_screen, {0, OUT}), 0u) << "an empty column range";
}

TEST_F(MapCameraView, PointSearchClampsToTheGrid) {
    object(4, 0, 1);           // left of the visible columns
    object(6, 0, 2, false);    // not searchable
    object(7, 2, 3, true, 1, 0);  // not hit
    object(7, 5, 4);
    view(5, 12, 0, 9);         // past the right and lower edges
    EXPECT_EQ(call_with(camera_view_find_object_at_point, {HOLDER, POINT, OUT}), 4u);
    EXPECT_EQ(mem_read32(OUT + 8), 0x705u);
    view(5, 12, 6, 9);
    EXPECT_EQ(call_with(camera_view_find_object_at_point, {HOLDER, POINT, OUT}), 0u);
}

TEST_F(MapCameraView, NearestHitWins) {
    mem_write32(POINT + 0, 0);
    mem_write32(POINT + 4, 0x3000);
    mem_write32(POINT + 8, 0);
    mem_write32(POINT + 12, 0x1000);
    // Distances from the sphere's centre: 3.0, 2.0 (x), 1.0 but not hit, 0.5
    // but not searchable.
    const u32 far_obj = object(1, 1, 0, true, 1, 1, 3 * 4096);
    const u32 near_obj = object(2, 1, 0, true, 1, 1, 2 * 4096);
    object(3, 1, 0, true, 1, 0, 4096);
    object(4, 1, 0, false, 1, 1, 2048);
    for (u32 i = 0; i < 4; i++) mem_write32(OBJS + 0x80 * i + 32, 0);
    (void)far_obj;
    mem_write32(DISTANCE, 5 * 4096);
    EXPECT_EQ(call_with(camera_view_find_nearest_hit_object, {HOLDER, POINT, DISTANCE}), near_obj);
    EXPECT_EQ(mem_read32(DISTANCE), 2u * 4096);
    mem_write32(DISTANCE, 0);
    EXPECT_EQ(call_with(camera_view_find_nearest_hit_object, {HOLDER, POINT, DISTANCE}), 0u);
    EXPECT_EQ(mem_read32(DISTANCE), 0u);
}

i32 far_y;

TEST_F(MapCameraView, ScreenPointToGround) {
    dispatch_register_host(ADDR(camera_screen_to_world), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], MANAGER0) << "manager 0, whichever is active";
        if (c->r[1] > 255 || c->r[2] > 191) {
            c->r[0] = 0xFFFFFFFF;
            return;
        }
        const u32 near_pt = c->r[3], far_pt = mem_read32(c->r[13]);
        mem_write32(near_pt + 0, 0);
        mem_write32(near_pt + 4, 8192);
        mem_write32(near_pt + 8, 0);
        mem_write32(far_pt + 0, 0);
        mem_write32(far_pt + 4, (u32)far_y);
        mem_write32(far_pt + 8, 8192);
        c->r[0] = 0;
    });
    const struct {
        u32 x, y;
        i32 far_y;
        u32 result;
        i32 ox, oy, oz;
    } cases[] = {
        {128, 96, 4096, 0, 0, 0, 16384},       // looking down: the ground ahead
        {128, 96, 12288, 1, 0, 8602, 820},     // rising: 0.1 of the sight line
        {128, 96, 8192, 0xFFFFFFFF, 7, 7, 7},  // parallel to the ground
        {256, 96, 4096, 0xFFFFFFFF, 7, 7, 7},  // off the screen
        {0, 192, 4096, 0xFFFFFFFF, 7, 7, 7},
    };
    for (const auto &c : cases) {
        far_y = c.far_y;
        for (u32 i = 0; i < 3; i++) mem_write32(OUT + 4 * i, 7);
        EXPECT_EQ(call_with(screen_point_to_ground, {0, c.x, c.y, OUT}), c.result) << c.far_y;
        EXPECT_EQ((i32)mem_read32(OUT + 0), c.ox);
        EXPECT_EQ((i32)mem_read32(OUT + 4), c.oy);
        EXPECT_EQ((i32)mem_read32(OUT + 8), c.oz);
    }
    EXPECT_EQ(mem_read32(0x020EC964) & 1, 1u);
    EXPECT_EQ(mem_read32(0x020E24B0 + 4), 4096u);
}

}  // namespace
