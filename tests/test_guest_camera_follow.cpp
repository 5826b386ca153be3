// The follow camera over frames and its record variants: the follow point,
// the lead spring, headings and pitches, the rate easing after an entry, the
// point box, the stacked view and the pull in front of walls.
#include "camera_modes_fixture.h"

namespace {

using namespace camfx;

constexpr i32 ONE = 4096;
constexpr u32 M = MANAGER0;
constexpr u32 ORBIT = 0x023F0020;  // the base orbit look-at as the manager's view build uses it
constexpr u32 OUT = SCRATCH + 0x800;
enum : u32 { F_BOX_HOLD = 24, F_LEAD_OFFSET = 28, F_LEAD_PREV = 40, F_BOX_POINT = 52, F_REQUEST = 64, F_AIM = 76,
             F_AIM_VALUE = 88, F_RATE_EASE = 92 };

class FollowMode : public CameraModeTest {
protected:
    void SetUp() override {
        CameraModeTest::SetUp();
        lay_out_class_tables();
        class_table(MODE_VTABLES[0], {{0, ADDR(cam_follow_dtor)}, {1, ADDR(cam_follow_delete)},
                                      {2, ADDR(cam_follow_enter)}, {3, ADDR(cam_follow_pre_update)},
                                      {5, ORBIT}, {6, ADDR(cam_follow_post_update)},
                                      {14, ADDR(cam_follow_prepare)}, {17, ADDR(cam_follow_aim_point)}});
        // The orbit: the eye at `distance` from the target along the angles.
        dispatch_register_host(ORBIT, 0, [](CpuContext *c) {
            const u32 m = manager_of(c->r[0]);
            invoke(c, ADDR(vec_polar_offset), {m + M_TARGET, m + M_EYE, mem_read32(m + M_DISTANCE), (u32)rd16(m + M_PITCH)},
                   {(u32)rd16(m + M_HEADING)});
        });
    }
    u32 follow() { return mode(0); }
    void record(u32 id, std::initializer_list<std::pair<u32, i32>> words) {
        wr(param(id) + P_OBJECT, 0);
        for (const auto &w : words) wr(param(id) + w.first, w.second);
    }
    void pre() { call_with(cam_follow_pre_update, {follow()}); }
    void in_mode(u32 id) { wr(M + M_MODE_ID, (i32)id); wr(M + M_ACTIVE, 0); }
};

// A map camera record entered with a cut, then thirty frames of a running
// player: the look point leads in the running direction, the target eases
// after it, the smoothing rate eases in over the first thirty frames and
// the eye orbits at the record's distance.
TEST_F(FollowMode, FramesFromAMapCamera) {
    record(7, {{P_FOV, 4096}, {P_PITCH, 0x1000}, {P_DISTANCE, 10 * ONE}, {P_OFFSET_Y, ONE}, {P_PITCH_RATE, 20},
               {P_HEADING_RATE, 20}, {P_SMOOTH, 0x300}, {P_TARGET_RATE, 0x400}});
    player(2 * ONE, 0, 3 * ONE);
    velocity(0, 0, 0);
    ASSERT_EQ(enter(M, 7, 0, {5 * ONE, 0, 6 * ONE}), 1u);
    EXPECT_EQ(rd(M + M_ACTIVE), 0);
    EXPECT_EQ(vec3(follow() + F_REQUEST), (std::vector<i32>{5 * ONE, 0, 6 * ONE}));  // prepare
    EXPECT_EQ(vec3(M + M_TARGET), (std::vector<i32>{2 * ONE, ONE, 3 * ONE}));    // the cut snaps the target
    EXPECT_EQ(vec3(M + M_TARGET_GOAL), (std::vector<i32>{2 * ONE, ONE, 3 * ONE}));
    EXPECT_EQ(rd(M + M_DISTANCE), 10 * ONE);
    EXPECT_EQ(rd(M + M_MODE_FRAMES), 1);  // the entry's own frame

    i32 last_rate = rd(M + M_SMOOTH_RATE);
    for (int f = 0; f < 30; f++) {
        player(2 * ONE + 409 * (f + 1), 0, 3 * ONE);
        velocity(409, 0, 0);
        frame();
        const i32 rate = rd(M + M_SMOOTH_RATE);
        if (rd(M + M_MODE_FRAMES) <= 29) EXPECT_GE(rate, last_rate) << f;  // easing in toward 0x300
        last_rate = rate;
        // The look point leads the player in x; the target follows it.
        EXPECT_GT(rd(follow() + F_LEAD_OFFSET), 0) << f;
        EXPECT_EQ(vec3(follow() + F_LEAD_PREV), (std::vector<i32>{rmul(409, 0x1C000), 0, 0})) << f;
        EXPECT_EQ(rd(M + M_TARGET_GOAL + 4), ONE) << f;
        // The point box starts each frame at the player again.
        EXPECT_EQ(vec3(M + M_POINT_BOX), vec3(PLAYER_POS)) << f;
        EXPECT_EQ(mem_read8(M + M_BOX_VALID), 0) << f;
        // The eye orbits the target at the distance.
        const double dx = rd(M + M_EYE) - rd(M + M_TARGET), dy = rd(M + M_EYE + 4) - rd(M + M_TARGET + 4),
                     dz = rd(M + M_EYE + 8) - rd(M + M_TARGET + 8);
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), rd(M + M_DISTANCE), 24) << f;
    }
    EXPECT_EQ(rd(M + M_MODE_FRAMES), 31);
    EXPECT_EQ(rd(M + M_SMOOTH_RATE), 410);  // after thirty frames the fixed rate
    EXPECT_GT(rd(M + M_TARGET), 2 * ONE + 409 * 20);
    EXPECT_EQ(rec.sweeps, 31);  // every frame's target checked against walls
}

TEST_F(FollowMode, NothingMovesWhileThePlayerHoldsTheCamera) {
    in_mode(7);
    record(7, {{P_DISTANCE, 10 * ONE}, {P_PITCH, 999}});
    player(ONE, 0, ONE);
    velocity(409, 0, 0);
    mem_write8(M + M_BOX_VALID, 1);
    rec.player_slot3 = 0;
    std::vector<u32> before;
    for (u32 o = 0; o < MANAGER_SIZE; o += 4) before.push_back(mem_read32(M + o));
    pre();
    for (u32 o = 0; o < MANAGER_SIZE; o += 4) EXPECT_EQ(mem_read32(M + o), before[o / 4]) << o;
}

TEST_F(FollowMode, FollowPointAxisLocks) {
    put3(follow() + F_REQUEST, 1000, 0, 0);
    player(5 * ONE, ONE, 7 * ONE);
    const struct { u32 id; i32 px, pz; i32 x, z; } cases[] = {
        {20, 5 * ONE, 7 * ONE, 1000, 7 * ONE}, {21, 5 * ONE, 7 * ONE, 1000, 7 * ONE},
        {70, 5 * ONE, 7 * ONE, 5 * ONE, 0},    {71, 5 * ONE, 7 * ONE, 5 * ONE, 0},
        {77, 5 * ONE, 7 * ONE, 5 * ONE, ONE},  {78, 5 * ONE, -ONE, 5 * ONE, 0},
        {89, 5 * ONE, 100, 5 * ONE, 100},      {6, 5 * ONE, 7 * ONE, 5 * ONE, 7 * ONE},
    };
    for (const auto &c : cases) {
        in_mode(c.id);
        put3(follow() + F_REQUEST, 1000, 0, 0);
        player(c.px, ONE, c.pz);
        call_with(cam_follow_point, {follow(), OUT, 1});
        EXPECT_EQ(vec3(OUT), (std::vector<i32>{c.x, ONE, c.z})) << c.id;
    }
}

TEST_F(FollowMode, SpringRestsOutsideItsVelocityBand) {
    in_mode(7);
    record(7, {{P_DISTANCE, 10 * ONE}});
    for (i32 vx : {40, 655, 2000}) {
        put3(follow() + F_LEAD_OFFSET, 300, 0, -200);
        put3(follow() + F_LEAD_PREV, 1, 2, 3);
        player(ONE, 0, ONE);
        velocity(vx, 0, 0);
        pre();
        EXPECT_EQ(vec3(follow() + F_LEAD_OFFSET), (std::vector<i32>{300, 0, -200})) << vx;
        EXPECT_EQ(vec3(follow() + F_LEAD_PREV), (std::vector<i32>{300, 0, -200})) << vx;
        EXPECT_EQ(vec3(M + M_TARGET_GOAL), (std::vector<i32>{ONE + 300, 0, ONE - 200})) << vx;
    }
}

TEST_F(FollowMode, HeightPitchAndHeightClamps) {
    record(22, {{P_PITCH, 2000}, {P_LOW, 0x800}, {P_HIGH, 1000}, {P_GAIN, 0x2000}, {P_FAR, 3 * ONE}});
    record(70, {{P_PITCH, 2000}});
    record(49, {{P_PITCH, 2000}, {P_DISTANCE, 12 * ONE}});
    velocity(0, 0, 0);
    const struct { u32 id; i32 py; i16 pitch_goal; i32 goal_y; } cases[] = {
        {22, 0, 2000, 0},
        {22, ONE / 4, 2000 - 512, ONE / 4 + ONE / 2},  // below the limits
        {22, ONE, 1000, 3 * ONE},                      // the pitch lowered by the limit only
        {22, 4 * ONE, 1000, 7 * ONE},                  // the gain held at its limit
        {70, ONE, 2000, 2048},                         // held at 0.5
        {70, -2 * ONE, 2000, -ONE},                    // and at -1.0
        {49, -3 * ONE, 3277, -ONE},                    // near the request point
    };
    for (const auto &c : cases) {
        in_mode(c.id);
        put3(follow() + F_LEAD_OFFSET, 0, 0, 0);
        put3(follow() + F_REQUEST, 0, 0, 0);
        player(0, c.py, 0);
        pre();
        EXPECT_EQ(rd16(M + M_PITCH_GOAL), c.pitch_goal) << c.id << " " << c.py;
        EXPECT_EQ(rd(M + M_TARGET_GOAL + 4), c.goal_y) << c.id << " " << c.py;
    }
}

TEST_F(FollowMode, RequestPointHeadingOfRecord49) {
    in_mode(49);
    record(49, {{P_PITCH, 2000}, {P_DISTANCE, 12 * ONE}, {P_HEADING, 0x100}});
    put3(follow() + F_REQUEST, 0, 0, 0);
    mem_write16(M + M_HEADING, 0x1234);
    wr(M + M_DISTANCE_GOAL, 20 * ONE);
    // Near (within 5.0), moving along x only: the heading goal keeps the
    // current heading, the rate goes to 50, the distance toward 9.0.
    player(ONE, 0, 0);
    velocity(409, 0, 0);
    pre();
    EXPECT_EQ(rd16(M + M_HEADING_GOAL), 0x1234);
    EXPECT_EQ(rd16(M + M_HEADING_RATE), 50);
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 19 * ONE);
    // Far: the heading faces away from the request point whatever the
    // velocity, the rate climbs by 3, the distance goes to the record's.
    put3(follow() + F_LEAD_OFFSET, 0, 0, 0);
    player(0, 0, 10 * ONE);
    velocity(0, 0, 0);
    pre();
    EXPECT_EQ(rd16(M + M_HEADING_GOAL), 0x100);  // straight along +z
    EXPECT_EQ(rd16(M + M_HEADING_RATE), 53);
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 18 * ONE);
    EXPECT_EQ(rd16(M + M_PITCH_GOAL), 2000);
    player(10 * ONE, 0, 0);
    pre();
    EXPECT_EQ(rd16(M + M_HEADING_GOAL), 0x4100);  // along +x
}

TEST_F(FollowMode, RateEasesInOverThirtyFrames) {
    record(7, {{P_SMOOTH, 3000}});
    record(84, {{P_SMOOTH, 3000}});
    const struct { u32 id; i32 frames; i32 rate; } cases[] = {
        {7, 0, 100}, {7, 29, 3000}, {7, 30, 3000}, {7, 31, 410}, {84, 31, 3000}, {84, 300, 3000}};
    for (const auto &c : cases) {
        in_mode(c.id);
        wr(follow() + F_RATE_EASE, 0);
        wr(M + M_MODE_FRAMES, c.frames);
        player(0, 0, 0);
        velocity(0, 0, 0);
        pre();
        EXPECT_EQ(rd(M + M_SMOOTH_RATE), c.rate) << c.id << " " << c.frames;
    }
}

TEST_F(FollowMode, PointBoxPullsTheLookPointPartWay) {
    const struct { i32 centre; i32 moved; } cases[] = {{ONE, ONE / 2}, {3 * ONE, 6144}, {4 * ONE, 6554}, {8 * ONE, 0}};
    for (const auto &c : cases) {
        in_mode(7);
        put3(follow() + F_LEAD_OFFSET, 0, 0, 0);
        player(0, 0, 0);
        velocity(0, 0, 0);
        put3(M + M_POINT_BOX, c.centre, 0, 0);
        put3(M + M_POINT_BOX + 12, c.centre, 0, 0);
        mem_write8(M + M_BOX_VALID, 1);
        pre();
        EXPECT_NEAR(rd(follow() + F_BOX_POINT), c.moved, 2) << c.centre;
        EXPECT_EQ(rd(M + M_TARGET_GOAL), rd(follow() + F_BOX_POINT)) << c.centre;
        EXPECT_EQ(rd(follow() + F_BOX_HOLD), 60);
        EXPECT_EQ(rd(M + M_TARGET_RATE), 1229);
        EXPECT_EQ(mem_read8(M + M_BOX_VALID), 0);
    }
    // Without points the hold counts down and the target rate climbs back.
    wr(M + M_TARGET_RATE, 1229);
    pre();
    EXPECT_EQ(rd(follow() + F_BOX_HOLD), 59);
    EXPECT_EQ(rd(M + M_TARGET_RATE), 1229 + 49);  // a 59th of the gap, rounded
    wr(follow() + F_BOX_HOLD, 1);
    pre();
    EXPECT_EQ(rd(M + M_TARGET_RATE), 4096);
}

// The second screen's record copies the first camera turned down by twice
// its field-of-view half-angle.
TEST_F(FollowMode, StackedViewUnderTheFirstScreen) {
    // The first camera: eye 10.0 behind the target on z, level, fov 0x800.
    put3(MANAGER0 + M_EYE, 0, 0, 10 * ONE);
    put3(MANAGER0 + M_TARGET, 0, 0, 0);
    mem_write16(MANAGER0 + M_FOV, 0x800);
    mem_write16(MANAGER0 + M_PITCH, 0x300);
    mem_write16(MANAGER0 + M_HEADING, 0);
    wr(MANAGER0 + M_DISTANCE, 10 * ONE);
    record(60, {{P_STACKED, 1}});
    mem_write8(param(60) + P_STACKED, 1);
    wr(MANAGER1 + M_MODE_ID, 60);
    wr(MANAGER1 + M_ACTIVE, 0);
    player(0, 0, 0);
    velocity(0, 0, 0);
    call_with(cam_follow_pre_update, {mode(0, MANAGER1)});
    EXPECT_EQ(rd16(MANAGER1 + M_PITCH), 0x300 - 0x1000);
    EXPECT_EQ(rd16(MANAGER1 + M_PITCH_GOAL), 0x300 - 0x1000);
    EXPECT_EQ(rd16(MANAGER1 + M_FOV), 0x800);
    EXPECT_EQ(rd(MANAGER1 + M_DISTANCE_GOAL), 10 * ONE);
    // The look direction (0, 0, -10) turned by 0x1000 about x.
    const i32 s = sin16(0x1000), co = cos16(0x1000);
    EXPECT_EQ(vec3(MANAGER1 + M_TARGET),
              (std::vector<i32>{0, -rmul(-10 * ONE, s), 10 * ONE + rmul(-10 * ONE, co)}));
    EXPECT_EQ(vec3(MANAGER1 + M_TARGET), vec3(MANAGER1 + M_TARGET_GOAL));
}

TEST_F(FollowMode, PostUpdatePullsTheTargetInFrontOfWalls) {
    in_mode(7);
    put3(M + M_TARGET, 4 * ONE, ONE, 4 * ONE);
    player(ONE, 0, ONE);
    put3(follow() + F_LEAD_OFFSET, 7, 8, 9);
    put3(follow() + F_LEAD_PREV, 7, 8, 9);
    // No wall, early frames: only the goal follows the checked target.
    wr(M + M_MODE_FRAMES, 10);
    call_with(cam_follow_post_update, {follow()});
    EXPECT_EQ(vec3(M + M_TARGET_GOAL), (std::vector<i32>{4 * ONE, ONE, 4 * ONE}));
    EXPECT_EQ(vec3(M + M_TARGET), (std::vector<i32>{4 * ONE, ONE, 4 * ONE}));
    EXPECT_EQ(vec3(follow() + F_LEAD_OFFSET), (std::vector<i32>{7, 8, 9}));
    // A wall: the target is set and the spring re-based on it (x and z).
    rec.sweep_hits = true;
    rec.sweep_contact[0] = 3 * ONE; rec.sweep_contact[1] = 2 * ONE; rec.sweep_contact[2] = 2 * ONE;
    call_with(cam_follow_post_update, {follow()});
    EXPECT_EQ(vec3(M + M_TARGET), (std::vector<i32>{3 * ONE, 2 * ONE, 2 * ONE}));
    EXPECT_EQ(vec3(M + M_TARGET_GOAL), (std::vector<i32>{3 * ONE, 2 * ONE, 2 * ONE}));
    EXPECT_EQ(vec3(follow() + F_LEAD_OFFSET), (std::vector<i32>{2 * ONE, 8, ONE}));
    EXPECT_EQ(vec3(follow() + F_LEAD_PREV), (std::vector<i32>{2 * ONE, 8, ONE}));
}

TEST_F(FollowMode, AimPointAndEntryHeadings) {
    put3(OUT, 0, 0, 0);
    call_with(cam_follow_aim_point, {follow(), OUT, 0x12345});
    EXPECT_EQ(vec3(follow() + F_AIM), (std::vector<i32>{0, 0, 0}));
    EXPECT_EQ(mem_read16(follow() + F_AIM_VALUE), 0x2345);
    record(87, {{P_HEADING, 0x10}, {P_DISTANCE, 5 * ONE}});
    put3(follow() + F_REQUEST, 3 * ONE, 0, 0);  // the aim point lies -x of it: heading +x
    in_mode(87);
    mem_write16(M + M_HEADING, 0x777);
    call_with(cam_follow_enter, {follow(), 1, 0});
    EXPECT_EQ(rd16(M + M_HEADING_GOAL), 0x4010);
    EXPECT_EQ(rd16(M + M_HEADING), 0x777);
    EXPECT_EQ(rd(follow() + F_BOX_HOLD), 0);
    // A cut clears the spring, a glide keeps it.
    put3(follow() + F_LEAD_OFFSET, 5, 5, 5);
    call_with(cam_follow_enter, {follow(), 1, 0});
    EXPECT_EQ(vec3(follow() + F_LEAD_OFFSET), (std::vector<i32>{5, 5, 5}));
    call_with(cam_follow_enter, {follow(), 0, 0});
    EXPECT_EQ(vec3(follow() + F_LEAD_OFFSET), (std::vector<i32>{0, 0, 0}));
}

}  // namespace
