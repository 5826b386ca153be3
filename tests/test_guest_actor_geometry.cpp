// Actor geometry against golden values: body spheres turned by the yaw with
// each product rounded on its own, distances and reach, yaws, gravity,
// ground following, push length, the horizontal step, the screen test of
// the top and the sorted-draw entry.
#include <vector>
#include "guest_fixture.h"
#include "program_data.h"

namespace {

constexpr u32 ACTOR = 0x02180000, OUT = 0x02181000, POINT = 0x02181100;
constexpr u32 PLAYER_POS = 0x027E0F94;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64, CAMERA_HOLDER = 0x02182000, CAM0 = 0x02183000;
constexpr u32 LIST = 0x020E9C28;
constexpr u32 VTABLE = 0x02184000, SORTED_DRAW = 0x02185000;
constexpr i32 U = 4096;

void put3(u32 a, i32 x, i32 y, i32 z) {
    mem_write32(a, (u32)x);
    mem_write32(a + 4, (u32)y);
    mem_write32(a + 8, (u32)z);
}
std::vector<i32> get(u32 a, u32 n) {
    std::vector<i32> v;
    for (u32 i = 0; i < n; i++) v.push_back((i32)mem_read32(a + 4 * i));
    return v;
}

class ActorGeometry : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        program_data::sine_table();
        for (u32 o = 0; o < 344; o += 4) mem_write32(ACTOR + o, 0);
        mem_write32(ACTOR, VTABLE);
        mem_write32(ACTOR + 108, 204);
        mem_write32(ACTOR + 112, 2048);
    }
};

TEST_F(ActorGeometry, WorldSpheresTurnWithTheYaw) {
    const struct { u16 yaw; i32 off[4], pos[3], world[4]; } cases[] = {
        {0x0000, {1000, 2048, 3000, 77}, {100000, -5000, 70000}, {101000, -2952, 73000, 77}},
        {0x4000, {2048, 0, -4096, 5}, {0, 0, 0}, {-4096, 0, -2048, 5}},
        // Sine 13: the z term rounds (-s x offset x) itself: 4090, where
        // the negated product would give 4089.
        {0x0020, {2048, 512, 0, -1}, {4096, 4096, 4096}, {6144, 4608, 4090, -1}},
        {0x9ABC, {-3000, 100, 12345, 9}, {-40000, 300, 5000}, {-45141, 400, -6616, 9}},
    };
    for (const auto &c : cases) {
        mem_write16(ACTOR + 120, c.yaw);
        put3(ACTOR + 72, c.pos[0], c.pos[1], c.pos[2]);
        for (u32 k = 0; k < 4; k++) {
            mem_write32(ACTOR + 124 + 4 * k, (u32)c.off[k]);
            mem_write32(ACTOR + 140 + 4 * k, (u32)c.off[k]);
        }
        const std::vector<i32> want(c.world, c.world + 4);
        call_with(actor_shape_world, {ACTOR, OUT});
        EXPECT_EQ(get(OUT, 4), want) << std::hex << c.yaw;
        mem_write32(ACTOR + 124, 0x11111);  // the second shape is its own
        call_with(actor_shape2_world, {ACTOR, OUT});
        EXPECT_EQ(get(OUT, 4), want) << std::hex << c.yaw;
    }
}

TEST_F(ActorGeometry, DistancesAndReach) {
    put3(ACTOR + 72, 0, 0, 0);
    put3(PLAYER_POS, 3 * U, 4 * U, 0);
    EXPECT_EQ(call_with(actor_distance_to_player, {ACTOR}), (u32)(5 * U));
    EXPECT_EQ(call_with(actor_xz_distance_to_player, {ACTOR}), (u32)(3 * U)) << "height is ignored";
    put3(POINT, 0, 100 * U, -2 * U);
    EXPECT_EQ(call_with(actor_xz_distance_to_point, {ACTOR, POINT}), (u32)(2 * U));
    // Reach: strictly closer than radius + 1.0, a negative radius included.
    const struct { i32 radius; u32 in; } reach[] = {{4 * U, 0}, {4 * U + 1, 1}, {-1, 0}, {6 * U, 1}};
    for (const auto &r : reach) {
        mem_write32(ACTOR + 136, (u32)r.radius);
        EXPECT_EQ(call_with(actor_player_in_reach, {ACTOR}), r.in) << r.radius;
    }
}

TEST_F(ActorGeometry, YawTowardAPoint) {
    put3(ACTOR + 72, 10 * U, 0, 10 * U);
    mem_write16(ACTOR + 120, 0x8123);
    const struct { i32 x, y, z; u32 yaw; } cases[] = {
        {10 * U, 50 * U, 10 * U, 0xFFFF8123},  // straight above: the own yaw
        {10 * U, 0, 20 * U, 0},                // +z
        {20 * U, 0, 10 * U, 0x4000},           // +x
        {10 * U, 0, 0, 0xFFFF8000},            // -z, sign-extended
        {0, 0, 10 * U, 0xFFFFC000},            // -x
    };
    for (const auto &c : cases) {
        put3(POINT, c.x, c.y, c.z);
        EXPECT_EQ(call_with(actor_yaw_to_point, {ACTOR, POINT}), c.yaw);
    }
    put3(PLAYER_POS, 20 * U, 0, 10 * U);
    EXPECT_EQ(call_with(actor_yaw_to_player, {ACTOR}), 0x4000u);
}

TEST_F(ActorGeometry, GravityStopsAtTheMaximumFallSpeed) {
    const struct { i32 vy, gravity, max, out; } cases[] = {
        {-2000, 204, 2048, -2048}, {0, 204, 2048, -204}, {-1844, 204, 2048, -2048}, {-1843, 204, 2048, -2047},
        {-3000, 204, 2048, -2048}, {500, -100, 2048, 600}};
    for (const auto &c : cases) {
        mem_write32(ACTOR + 100, (u32)c.vy);
        mem_write32(ACTOR + 108, (u32)c.gravity);
        mem_write32(ACTOR + 112, (u32)c.max);
        call_with(actor_apply_gravity, {ACTOR});
        EXPECT_EQ((i32)mem_read32(ACTOR + 100), c.out) << c.vy;
    }
}

TEST_F(ActorGeometry, GroundFollowPutsTheActorOnTheGround) {
    static u32 probe_args[4];
    mem_write32(SCENE_HOLDER_WORD, 0x02186000);
    dispatch_register_host(ADDR(scene_ground_height_from), 0, [](CpuContext *c) {
        for (int i = 0; i < 4; i++) probe_args[i] = c->r[i];
        c->r[0] = (u32)(2 * U);
    });
    const struct { i32 y; u32 result; i32 after; } cases[] = {{2 * U, 1, 2 * U}, {-U, 1, 2 * U}, {2 * U + 1, 0, 2 * U + 1}};
    for (const auto &c : cases) {
        put3(ACTOR + 72, 7, c.y, 9);
        put3(ACTOR + 84, 1, 5 * U, 2);
        put3(ACTOR + 96, 0, -300, 0);
        EXPECT_EQ(call_with(actor_ground_follow, {ACTOR}), c.result);
        EXPECT_EQ((i32)mem_read32(ACTOR + 76), c.after);
        EXPECT_EQ((i32)mem_read32(ACTOR + 100), -300) << "velocity untouched";
        EXPECT_EQ(probe_args[0], 0x02186000u);
        EXPECT_EQ(get(probe_args[1], 3), (std::vector<i32>{7, c.y, 9})) << "copies of both positions";
        EXPECT_EQ(get(probe_args[2], 3), (std::vector<i32>{1, 5 * U, 2}));
        EXPECT_EQ(probe_args[3], 0u);
    }
}

TEST_F(ActorGeometry, PushVector) {
    put3(ACTOR + 328, 3 * U, 0, 4 * U);
    EXPECT_EQ(call_with(actor_push_longer_than, {ACTOR, (u32)(5 * U)}), 0u);
    EXPECT_EQ(call_with(actor_push_longer_than, {ACTOR, (u32)(5 * U - 1)}), 1u);
    call_with(actor_clear_push, {ACTOR});
    EXPECT_EQ(get(ACTOR + 328, 3), (std::vector<i32>{0, 0, 0}));
}

TEST_F(ActorGeometry, HorizontalStepTowardATarget) {
    put3(ACTOR + 72, U, 9 * U, U);
    put3(POINT, U, -30 * U, 4 * U);  // 3.0 away on z, far below
    call_with(actor_xz_step_toward, {ACTOR, POINT, OUT, (u32)U});
    EXPECT_EQ(get(OUT, 3), (std::vector<i32>{0, 0, U}));
    put3(POINT, U + U / 2, 0, U);  // 0.5 away on x: the step reaches it
    call_with(actor_xz_step_toward, {ACTOR, POINT, OUT, (u32)U});
    EXPECT_EQ(get(OUT, 3), (std::vector<i32>{U / 2, 0, 0}));
}

TEST_F(ActorGeometry, TopOnScreenAsksTheTouchTestOfTheView) {
    static std::vector<u32> seen;
    seen.clear();
    auto record = [](CpuContext *c, u32 which) {
        seen = {which, mem_read32(c->r[0]), mem_read32(c->r[0] + 4), mem_read32(c->r[0] + 8), c->r[1], c->r[2]};
        c->r[0] = 1;
    };
    static decltype(record) *rec;
    rec = &record;
    dispatch_register_host(ADDR(touch_started_on_sphere), 0, [](CpuContext *c) { (*rec)(c, 1); });
    dispatch_register_host(ADDR(touch_on_sphere), 0, [](CpuContext *c) { (*rec)(c, 0); });
    put3(ACTOR + 72, 5, 6 * U, 7);
    mem_write32(ACTOR + 136, (u32)U);
    EXPECT_EQ(call_with(actor_top_on_screen, {ACTOR, 1}), 1u);
    EXPECT_EQ(seen, (std::vector<u32>{1, 5, (u32)(7 * U), 7, (u32)U, 8}));
    EXPECT_EQ(call_with(actor_top_on_screen, {ACTOR, 0}), 1u);
    EXPECT_EQ(seen[0], 0u);
    seen.clear();
    mem_write32(ACTOR + 136, (u32)-1);
    EXPECT_EQ(call_with(actor_top_on_screen, {ACTOR, 1}), 0u);
    EXPECT_TRUE(seen.empty());
}

TEST_F(ActorGeometry, SortedDrawEntryCallsSlot43) {
    static u32 drawn;
    drawn = 0;
    mem_write32(CAMERA_HOLDER_WORD, CAMERA_HOLDER);
    mem_write32(CAMERA_HOLDER + 4, CAM0);
    put3(CAM0 + 608, 0, 0, 0);
    mem_write32(VTABLE + 4 * 43, SORTED_DRAW);
    dispatch_register_host(SORTED_DRAW, 0, [](CpuContext *c) { drawn = c->r[0]; });
    mem_write32(LIST + 384, 0);
    put3(ACTOR + 72, 0, 0, 2 * U);
    call_with(actor_draw_sort_add, {ACTOR, 0});
    EXPECT_EQ(mem_read32(LIST + 0), FN_PTR(actor_draw_sort_callback));
    EXPECT_EQ(mem_read32(LIST + 4), ACTOR);
    EXPECT_EQ(mem_read32(LIST + 8), (u32)(2 * U));
    call_with(draw_sort_list_draw, {LIST});
    EXPECT_EQ(drawn, ACTOR);
}

}  // namespace
