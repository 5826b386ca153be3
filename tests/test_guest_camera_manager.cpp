// The camera holder, the manager's reset, frame update, smoothing,
// animation and shake, the forwarders to the active mode, and the mode base
// class's defaults and accessors, over the camera fixture.
#include "guest_fixture.h"
#include "camera_fixture.h"
#include <cmath>

using namespace camera_fixture;

namespace {

class Camera : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        setup();
    }
    u32 run(GuestFn fn, std::initializer_list<u32> args, std::initializer_list<u32> stack = {}) {
        return call_with(fn, args, stack);
    }
    i16 s16(u32 a) { return (i16)mem_read16(a); }
    // Enters mode id `id` on manager n through the switch, unlocked.
    void enter(u32 n, u32 id, u32 keep = 0) { ASSERT_EQ(run(camera_set_mode_plain, {manager(n), id, keep, 0}), 1u); }
};

TEST_F(Camera, HolderPicksTheActiveManagerFromTheStateFlagsEachCall) {
    const struct { u8 flags; u32 active, inactive; } cases[] = {
        {0x00, MANAGER0, MANAGER1}, {0x01, MANAGER1, MANAGER0}, {0x02, MANAGER0, MANAGER1}, {0xFF, MANAGER1, MANAGER0}};
    for (const auto &c : cases) {
        mem_write8(STATE_FLAGS + 5, c.flags);
        mem_write32(STATE_WORD, 5);
        EXPECT_EQ(run(camera_holder_active, {HOLDER}), c.active);
        EXPECT_EQ(run(camera_holder_inactive, {HOLDER}), c.inactive);
    }
    // A change of the state number shows at the next call.
    mem_write32(STATE_WORD, 0);
    EXPECT_EQ(run(camera_holder_active, {HOLDER}), MANAGER0);
    mem_write32(STATE_WORD, 1);
    EXPECT_EQ(run(camera_holder_active, {HOLDER}), MANAGER1);
}

// Before any mode, both managers sit at index 16: the holder's frame call and
// the forwarders leave them alone instead of calling through a null object.
TEST_F(Camera, NoModeYetMeansFrameUpdateAndForwardersDoNothing) {
    script.logging = true;
    run(camera_holder_frame_update, {HOLDER, 0, 0});
    run(camera_holder_active_slot7, {HOLDER});
    for (GuestFn f : {camera_holder_active_slot8, camera_holder_active_slot9, camera_holder_active_slot10})
        run(f, {HOLDER, 1, 2, 3});
    for (GuestFn f : {camera_active_mode_vcall_slot13, camera_active_mode_vcall_slot16,
                      camera_active_mode_vcall_slot17, camera_active_mode_vcall_slot11})
        EXPECT_EQ(run(f, {MANAGER0, 1, 2, 3}), 0u);
    EXPECT_TRUE(script.log.empty());
    EXPECT_EQ(rd(MANAGER0 + MODE_FRAMES), 0);
    // The empty entry 10 is skipped the same way once it is the active index.
    mem_write32(MANAGER0 + ACTIVE, 10);
    run(camera_frame_update, {MANAGER0, 0});
    EXPECT_EQ(rd(MANAGER0 + MODE_FRAMES), 0);
}

TEST_F(Camera, ResetBothResetsThenEntersEachScreensMapCamera) {
    script.default_mode[0] = 7;
    script.default_mode[1] = 9;
    script.map_camera[1] = true;
    const u32 rec[7] = {14, 3, 0x1000, 0x2000, 0x3000, 0x00050004, 0x00070006};
    for (u32 i = 0; i < 7; i++) script.map_record[1][i] = rec[i];
    mem_write8(MANAGER0 + LOCKED, 1);
    mem_write8(MANAGER1 + LOCKED, 1);
    mem_write32(STATE_WORD, 1);  // manager 1 active: both still reset and enter
    run(camera_holder_reset_both, {HOLDER});
    EXPECT_EQ(mem_read8(MANAGER0 + LOCKED), 0u);
    EXPECT_EQ(mem_read8(MANAGER1 + LOCKED), 0u);
    EXPECT_EQ(mem_read32(MANAGER0 + MODE_ID), 7u);
    EXPECT_EQ(mem_read32(MANAGER0 + ACTIVE), 7u);
    EXPECT_EQ(mem_read32(MANAGER1 + MODE_ID), 14u);
    EXPECT_EQ(mem_read32(MANAGER1 + ACTIVE), 14u);
    for (u32 i = 0; i < 7; i++) EXPECT_EQ(mem_read32(MANAGER1 + REQUEST + 4 * i), rec[i]) << i;
    // The reset put the target on the player, then the mode's own enter
    // snapped it to the player plus the turned offset.
    EXPECT_EQ(rd(MANAGER0 + PREV_STATE + 4), 0);  // state taken after the reset: index 0
    EXPECT_EQ(mem_read32(HISTORY0 + 8), 0u);
}

// The holder's frame call goes to the screen it names, the map-switch
// notice to both managers' active modes, and the stylus forwarders to the
// active manager's mode with r1-r3 unchanged.
TEST_F(Camera, HolderForwardsToTheNamedOrActiveManager) {
    enter(0, 17);  // mode object 1
    enter(1, 18);  // mode object 2
    static std::vector<u32> seen;
    seen.clear();
    set_mode_slot(1, 7, stub(4, [](CpuContext *c) { seen.push_back(c->r[0]); }));
    set_mode_slot(2, 7, stub(5, [](CpuContext *c) { seen.push_back(c->r[0]); }));
    set_mode_slot(2, 9, stub(6, [](CpuContext *c) {
                      seen.push_back(c->r[0]);
                      seen.push_back(c->r[1] + c->r[2] * 16 + c->r[3] * 256);
                  }));
    mem_write32(STATE_WORD, 0);  // manager 0 active
    const i32 frames1 = rd(MANAGER1 + MODE_FRAMES);
    run(camera_holder_frame_update, {HOLDER, 1, 0});
    EXPECT_EQ(rd(MANAGER1 + MODE_FRAMES), frames1 + 1);
    run(camera_holder_active_slot7, {HOLDER});
    EXPECT_EQ(seen, (std::vector<u32>{mode_obj(0, 1), mode_obj(1, 2)}));
    seen.clear();
    mem_write32(STATE_WORD, 1);  // manager 1 active
    run(camera_holder_active_slot9, {HOLDER, 1, 2, 3});
    EXPECT_EQ(seen, (std::vector<u32>{mode_obj(1, 2), 0x321}));
}

TEST_F(Camera, ResetClearsCountersEntersEveryModeAndBoxesTheTarget) {
    wr(MANAGER0 + ANIM_LEFT, 9);
    wr(MANAGER0 + ANIM_LEFT2, 9);
    mem_write32(HISTORY0 + 8, 3);
    mem_write32(SHAKE0 + 4, 3);
    for (u32 i = 0; i < 16; i++)
        if (i != 10) put_vec(mode_obj(0, i) + 8, 1, 2, 3);
    run(camera_manager_reset, {MANAGER0});
    EXPECT_EQ(rd(MANAGER0 + ANIM_LEFT), 0);
    EXPECT_EQ(rd(MANAGER0 + ANIM_LEFT2), 0);
    EXPECT_EQ(mem_read32(MANAGER0 + ACTIVE), 0u);
    EXPECT_EQ(mem_read32(MANAGER0 + MODE_ID), 0u);
    EXPECT_EQ(mem_read32(HISTORY0 + 8), 0u);
    EXPECT_EQ(mem_read32(SHAKE0 + 4), 0u);
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(mem_read32(MANAGER0 + GROUND_BOX + 4 * i), mem_read32(MANAGER0 + TARGET + 4 * i));
        EXPECT_EQ(mem_read32(MANAGER0 + GROUND_BOX + 12 + 4 * i), mem_read32(MANAGER0 + TARGET + 4 * i));
        EXPECT_EQ(mem_read32(MANAGER0 + POINT_BOX + 4 * i), mem_read32(PLAYER_POS + 4 * i));
    }
    // Every existing mode's default enter ran with keep 0: anchors on the
    // player (no offsets yet).
    for (u32 i = 0; i < 16; i++)
        if (i != 10) EXPECT_EQ(rd(mode_obj(0, i) + 8), 0x3000) << i;
    // The projection was built from the current field of view.
    EXPECT_NE(rd(MANAGER0 + PROJ_STORED), 0);
}

// The camera spine: a fake follow mode entered from the map's camera, then
// 30 frames: the mode's steps around the easing, the slot-5 view, the
// frustum, the visible ground and the previous eye and target, in order.
TEST_F(Camera, SpineThirtyFramesOfAFakeFollowMode) {
    set_mode_slot(0, 3, stub(1, [](CpuContext *c) {
                      note("pre");
                      // follows the player: the target goal on the player
                      const u32 m = mem_read32(c->r[0] + 4);
                      for (u32 i = 0; i < 3; i++) mem_write32(m + TARGET_GOAL + 4 * i, mem_read32(PLAYER_POS + 4 * i));
                  }));
    set_mode_slot(0, 6, stub(2, [](CpuContext *) { note("post"); }));
    script.map_camera[0] = true;
    const u32 rec[7] = {16, 5, 0, 0, 0, 0, 0};  // record 16 names mode object 0
    for (u32 i = 0; i < 7; i++) script.map_record[0][i] = rec[i];
    run(camera_holder_reset_both, {HOLDER});
    ASSERT_EQ(mem_read32(MANAGER0 + ACTIVE), 0u);
    const i32 goal = rd(param(16) + 24);
    EXPECT_EQ(rd(MANAGER0 + DISTANCE), goal);
    wr(MANAGER0 + DISTANCE, goal / 2);  // ease back out toward the goal

    script.logging = true;
    i32 last_distance = rd(MANAGER0 + DISTANCE);
    for (int f = 0; f < 30; f++) {
        put_vec(PLAYER_POS, 0x3000 + 0x400 * f, 0, -0x2000);
        script.log.clear();
        i32 eye0[3], target0[3];
        for (u32 i = 0; i < 3; i++) eye0[i] = rd(MANAGER0 + EYE + 4 * i), target0[i] = rd(MANAGER0 + TARGET + 4 * i);
        run(camera_holder_frame_update, {HOLDER, 0, 0});
        const std::vector<std::string> order = {"shake", "pre", "post", "visible_box"};
        EXPECT_EQ(script.log, order) << f;
        const i32 d = rd(MANAGER0 + DISTANCE);
        EXPECT_GT(d, last_distance) << f;
        EXPECT_LE(d, goal);
        last_distance = d;
        for (u32 i = 0; i < 3; i++) {
            EXPECT_EQ(rd(MANAGER0 + PREV_EYE + 4 * i), eye0[i]);
            EXPECT_EQ(rd(MANAGER0 + PREV_TARGET + 4 * i), target0[i]);
        }
        // Slot 5 placed the eye `distance` from the target; the view's
        // backward axis points from the target to the eye.
        double dx = rd(MANAGER0 + EYE) - rd(MANAGER0 + TARGET), dy = rd(MANAGER0 + EYE + 4) - rd(MANAGER0 + TARGET + 4),
               dz = rd(MANAGER0 + EYE + 8) - rd(MANAGER0 + TARGET + 8);
        const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_NEAR(len, d, 16);
        EXPECT_NEAR(rd(MANAGER0 + VIEW + 8), dx / len * 4096, 24);
        EXPECT_NEAR(rd(MANAGER0 + VIEW + 20), dy / len * 4096, 24);
        EXPECT_NEAR(rd(MANAGER0 + VIEW + 32), dz / len * 4096, 24);
        // The frustum of a 22.5-degree half-angle (record 16's field of view
        // is a little wider) at aspect 4:3.
        EXPECT_NEAR(rd(MANAGER0 + PLANES + 4), -3785, 30);
        EXPECT_EQ(rd(MANAGER0 + PLANES + 16 + 4), -rd(MANAGER0 + PLANES + 4));
    }
    EXPECT_EQ(rd(MANAGER0 + MODE_FRAMES), 30 + 1);  // the entry's own frame, then 30
    // The target chased the moving player.
    EXPECT_GT(rd(MANAGER0 + TARGET), 0x3000);
}

TEST_F(Camera, ModeFramesSaturateAt300) {
    enter(0, 16);
    for (int f = 0; f < 301; f++) {
        run(camera_frame_update, {MANAGER0, 0});
        if (f == 298) EXPECT_EQ(rd(MANAGER0 + MODE_FRAMES), 300);
    }
    EXPECT_EQ(rd(MANAGER0 + MODE_FRAMES), 300);
}

TEST_F(Camera, SmoothingStepsAnglesFieldOfViewAndStopsInMode4) {
    enter(0, 16);
    const u32 m = MANAGER0;
    // heading 65000 (-536) toward 500 at rate 20: +200 the short way.
    mem_write16(m + HEADING, 65000);
    mem_write16(m + HEADING_GOAL, 500);
    mem_write16(m + HEADING_RATE, 20);
    mem_write16(m + FOV, 8000);
    mem_write16(m + FOV_GOAL, 9000);
    mem_write16(m + FOV_FRAMES, 4);
    mem_write16(m + PITCH, 100);
    mem_write16(m + PITCH_GOAL, 1000);
    mem_write16(m + PITCH_RATE, 2);
    run(camera_smooth_update, {m});
    EXPECT_EQ(s16(m + HEADING), -336);
    EXPECT_EQ(s16(m + FOV), 8250);
    EXPECT_EQ(s16(m + PITCH), 180);
    // fov_frames 0 keeps the field of view.
    mem_write16(m + FOV_FRAMES, 0);
    run(camera_smooth_update, {m});
    EXPECT_EQ(s16(m + FOV), 8250);
    // Index 4: nothing eases, only the shake moves eye and target alike.
    mem_write32(m + ACTIVE, 4);
    const i32 d = rd(m + DISTANCE);
    wr(m + DISTANCE_GOAL, d + 0x10000);
    script.shake_vec[0] = 5, script.shake_vec[1] = -6, script.shake_vec[2] = 7;
    const i32 ex = rd(m + EYE), tx = rd(m + TARGET);
    run(camera_smooth_update, {m});
    EXPECT_EQ(rd(m + DISTANCE), d);
    EXPECT_EQ(s16(m + HEADING), -136);  // as the second call left it
    EXPECT_EQ(rd(m + EYE), ex);                  // no shake channel running
    mem_write32(SHAKE0 + 4, 2);
    run(camera_smooth_update, {m});
    EXPECT_EQ(rd(m + EYE), ex + 5);
    EXPECT_EQ(rd(m + TARGET), tx + 5);
}

TEST_F(Camera, AnimatedModesPlayTheAnimationAtElapsedTime) {
    enter(0, 16);
    const u32 m = MANAGER0;
    mem_write32(m + ANIM_PTR, ANIM);
    script.curve_base[6] = 368640;  // 90 degrees
    for (u32 k = 0; k < 6; k++) script.curve_base[k] = 0x10000 * (i32)(k + 1);
    const struct { u32 active; i32 length, left, left2, t; } cases[] = {
        {5, 60, 0, -1, 8192}, {5, 60, 60, -1, 0}, {5, 60, 59, -1, 137}, {6, 45, -1, 30, 2048},
        {12, 45, 45, 30, 0},  {13, 60, 0, -1, 8192}};
    for (const auto &c : cases) {
        mem_write32(m + ACTIVE, c.active);
        wr(m + ANIM_LEFT, c.left);
        wr(m + ANIM_LEFT2, c.left2);
        script.anim_length = c.length;
        script.last_t = -1;
        run(camera_smooth_update, {m});
        EXPECT_EQ(script.last_t, c.t) << c.active << " " << c.left;
        EXPECT_EQ(s16(m + FOV), 16384);
        EXPECT_EQ(rd(m + EYE), 0x10000 + c.t);
        EXPECT_EQ(rd(m + TARGET + 8), 0x60000 + c.t);
    }
    // A mode's own hold, or both countdowns below 0, plays nothing.
    mem_write32(m + ACTIVE, 5);
    wr(mode_obj(0, 5) + 28, 1);
    script.last_t = -1;
    run(camera_smooth_update, {m});
    EXPECT_EQ(script.last_t, -1);
    mem_write32(m + ACTIVE, 6);
    wr(m + ANIM_LEFT, -1);
    wr(m + ANIM_LEFT2, -1);
    run(camera_smooth_update, {m});
    EXPECT_EQ(script.last_t, -1);
    // Without an animation attached there is nothing to play.
    mem_write32(m + ANIM_PTR, 0);
    wr(m + ANIM_LEFT, 0);
    run(camera_smooth_update, {m});
    EXPECT_EQ(script.last_t, -1);
}

TEST_F(Camera, StateOffsetPointAndBroadcast) {
    const u32 m = MANAGER0;
    mem_write32(m + ACTIVE, 3);
    wr(m + SCALE_W, 1234);
    mem_write16(m + FOV, 0xF000);
    mem_write16(m + PITCH, 0x8001);
    mem_write16(m + HEADING, 0x4000);
    wr(m + DISTANCE, 77), wr(m + OFFSET_Z, 4096), wr(m + OFFSET_Y, 0x800), wr(m + OFFSET_X, 2048);
    const u32 st = 0x02260000;
    mem_write32(st, 0xABCD);
    run(camera_state_get, {m, st});
    const i32 want[10] = {0xABCD, 3, 1234, -4096, -32767, 0x4000, 77, 4096, 0x800, 2048};
    for (u32 i = 0; i < 10; i++) EXPECT_EQ(rd(st + 4 * i), want[i]) << i;
    // Heading a quarter turn: forward 1.0 goes to +x, side 0.5 to -z.
    put_vec(st, 100, 200, 300);
    run(camera_offset_point, {m, st});
    EXPECT_EQ(rd(st), 100 + 4096);
    EXPECT_EQ(rd(st + 4), 200 + 0x800);
    EXPECT_EQ(rd(st + 8), 300 - 2048);
    put_vec(st, 0, 0, 0);
    run(camera_offset_point_at, {m, st, 0});
    EXPECT_EQ(rd(st), 2048);
    EXPECT_EQ(rd(st + 8), 4096);
    static u32 seen;
    seen = 0;
    for (u32 i = 0; i < 16; i++) set_mode_slot(i, 12, stub(3, [](CpuContext *c) { seen += c->r[1]; }));
    run(camera_modes_broadcast, {m, 1});
    EXPECT_EQ(seen, 15u);  // the missing entry 10 skipped
}

// ---- Mode base class --------------------------------------------------------------

TEST_F(Camera, DefaultEnterAndOrbitViewOfABaseMode) {
    const u32 m = MANAGER0, mode = mode_obj(0, 7);
    wr(m + OFFSET_Z, 4096);  // heading 0: one unit along +z
    put_vec(m + TARGET, 9, 9, 9);
    run(cam_mode_enter_default, {mode, 1});
    EXPECT_EQ(rd(m + TARGET_GOAL + 8), -0x2000 + 4096);
    EXPECT_EQ(rd(m + TARGET), 9);  // kept
    EXPECT_EQ(rd(mode + 16), -0x2000 + 4096);
    run(cam_mode_enter_default, {mode, 0});
    EXPECT_EQ(rd(m + TARGET), 0x3000);
    EXPECT_EQ(rd(m + TARGET + 8), -0x1000);
    // The orbit: eye 2.0 behind (heading 0 along +z), level.
    wr(m + DISTANCE, 0x2000);
    mem_write16(m + PITCH, 0);
    mem_write16(m + HEADING, 0);
    const u32 view = 0x02261000;
    run(cam_mode_orbit_look_at, {mode, view});
    EXPECT_EQ(rd(m + EYE), 0x3000);
    EXPECT_EQ(rd(m + EYE + 8), -0x1000 + 0x2000);
    EXPECT_EQ(rd(view + 32), 4096);  // backward axis +z
    EXPECT_EQ(run(cam_mode_query_default, {mode}), 0u);
}

TEST_F(Camera, PitchAddClampsToTheRecordAndHeadingWraps) {
    const u32 m = MANAGER0, mode = mode_obj(0, 7);
    mem_write32(m + MODE_ID, 7);
    const struct { i16 start; u32 add; i16 result; } cases[] = {
        {8000, 500, 8192}, {-8000, (u32)-500, -8192}, {100, 50, 150}, {32767, 1, -8192}};
    for (const auto &c : cases) {
        mem_write16(m + PITCH, (u16)c.start);
        run(cam_mode_add_pitch, {mode, c.add});
        EXPECT_EQ(s16(m + PITCH), c.result) << c.start;
        mem_write16(m + PITCH_GOAL, (u16)c.start);
        run(cam_mode_add_s552, {mode, c.add});
        EXPECT_EQ(s16(m + PITCH_GOAL), c.result) << c.start;
    }
    mem_write16(m + HEADING, 32767);
    run(cam_mode_add_heading, {mode, 1});
    EXPECT_EQ(s16(m + HEADING), -32768);
}

TEST_F(Camera, CountdownsStopAtZero) {
    const u32 m = MANAGER0, mode = mode_obj(0, 7);
    const struct { i32 left; i32 after; u8 running; } cases[] = {{1, 0, 0}, {0, 0, 0}, {5, 4, 1}, {-3, 0, 0}};
    for (const auto &c : cases) {
        wr(m + ANIM_LEFT, c.left);
        mem_write8(m + ANIM_RUNNING, 1);
        EXPECT_EQ((i32)run(cam_mode_countdown_w420, {mode}), c.after);
        EXPECT_EQ(mem_read8(m + ANIM_RUNNING), c.running);
        wr(m + ANIM_LEFT2, c.left);
        mem_write8(m + ANIM_RUNNING2, 1);
        EXPECT_EQ((i32)run(cam_mode_countdown_w424, {mode}), c.after);
        EXPECT_EQ(mem_read8(m + ANIM_RUNNING2), c.running);
    }
}

TEST_F(Camera, AccessorsReachTheOwnersFields) {
    const u32 m = MANAGER0, mode = mode_obj(0, 9);
    struct S { GuestFn set; GuestFn get; u32 field; bool half; };
    const S cases[] = {{cam_mode_set_w588, cam_mode_get_w588, DISTANCE_GOAL, false},
                       {cam_mode_set_s560, cam_mode_get_s560, HEADING_RATE, true},
                       {cam_mode_set_s552, cam_mode_get_s552, PITCH_GOAL, true},
                       {cam_mode_set_s554, cam_mode_get_s554, HEADING_GOAL, true},
                       {cam_mode_set_s556, cam_mode_get_s556, FOV_GOAL, true},
                       {cam_mode_set_w708, cam_mode_get_w708, TARGET_RATE, false},
                       {cam_mode_set_w420, cam_mode_get_w420, ANIM_LEFT, false},
                       {cam_mode_set_w424, cam_mode_get_w424, ANIM_LEFT2, false}};
    for (const auto &c : cases) {
        run(c.set, {mode, 0xFFFF8765});
        EXPECT_EQ(run(c.get, {mode}), 0xFFFF8765u) << c.field;
        EXPECT_EQ(mem_read32(m + c.field) & (c.half ? 0xFFFF : 0xFFFFFFFF), c.half ? 0x8765u : 0xFFFF8765u);
    }
    const u32 v = 0x02262000;
    put_vec(v, 1, 2, 3);
    struct V { GuestFn set; u32 field; };
    const V vecs[] = {{cam_mode_set_target, TARGET}, {cam_mode_set_eye, EYE}, {cam_mode_set_vec656, PREV_TARGET},
                      {cam_mode_set_vec644, PREV_EYE}, {cam_mode_set_vec680, TARGET_GOAL},
                      {cam_mode_set_vec668, AUX_POINT}};
    for (const auto &c : vecs) {
        run(c.set, {mode, v});
        EXPECT_EQ(rd(m + c.field + 8), 3) << c.field;
    }
    EXPECT_EQ(run(cam_mode_vec668_ptr, {mode}), m + AUX_POINT);
    EXPECT_EQ(run(cam_mode_vec680_ptr, {mode}), m + TARGET_GOAL);
    EXPECT_EQ(run(cam_mode_w588_ptr, {mode}), m + DISTANCE_GOAL);
    mem_write32(m + MODE_ID, 33);
    EXPECT_EQ(run(cam_mode_param_record, {mode}), param(33));
}

// The marker's screen position on course kind 2 only; behind the camera it
// parks off screen.
TEST_F(Camera, MarkerOnlyOnCourseKind2AndOffScreenBehind) {
    const u32 m = MANAGER0, mode = mode_obj(0, 5);
    wr(m + MARKER_X, 11), wr(m + MARKER_Y, 12);
    script.course_kind = 1;
    run(cam_mode_update_marker, {mode});
    EXPECT_EQ(rd(m + MARKER_X), 11);
    EXPECT_EQ(rd(m + MARKER_Y), 12);
    script.course_kind = 2;
    // Eye at +z looking toward -z: view backward axis +z. A marker at +z far
    // behind the eye: eye - marker points along -z, opposite the axis.
    put_vec(m + EYE, 0, 0, 0x10000);
    wr(m + VIEW + 8, 0), wr(m + VIEW + 20, 0), wr(m + VIEW + 32, 4096);
    put_vec(MARKER + 12, 0, 0, 0x40000);
    run(cam_mode_update_marker, {mode});
    EXPECT_EQ(rd(m + MARKER_X), -256);
    EXPECT_EQ(rd(m + MARKER_Y), -192);
    // In front: projected by the 3D library (a stand-in here).
    dispatch_register_host(ADDR(g3d_world_to_screen), 0, [](CpuContext *c) {
        wr(c->r[1], 40);
        wr(c->r[2], 50);
        c->r[0] = 0;
    });
    put_vec(MARKER + 12, 0, 0, 0);
    run(cam_mode_update_marker, {mode});
    EXPECT_EQ(rd(m + MARKER_X), 40);
    EXPECT_EQ(rd(m + MARKER_Y), 50);
}

// The game layer's orbit hook runs around the view build and may rewrite
// the view; the routine stays reachable through its table entry.
TEST_F(Camera, HookedViewBuildReachableThroughItsTableEntry) {
    enter(0, 16);
    put_vec(MANAGER0 + VIEW, 0, 0, 0);
    R(0) = MANAGER0;
    call_address(0x02087040);
    EXPECT_NE(rd(MANAGER0 + VIEW) | rd(MANAGER0 + VIEW + 8), 0);
    // The visible-ground routine is reached by the frame update at its
    // address (its body lives with the ground code).
    script.visible_box_calls = 0;
    run(camera_frame_update, {MANAGER0, 0});
    EXPECT_EQ(script.visible_box_calls, 1);
}

}  // namespace
