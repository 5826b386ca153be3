// The transition camera and the event camera's entries: countdowns and the
// four animation keys, the shot that ends by itself and hands the camera
// back, refusals, presets, chains of shots, the item camera's permissions,
// the map's view records and the holder's focus shot.
#include "camera_modes_fixture.h"

namespace {

using namespace camfx;

constexpr i32 ONE = 4096;
constexpr u32 M = MANAGER0;
constexpr u32 FOCUS = SCRATCH + 0x800, EYE = SCRATCH + 0x810, OWN_PARAM = SCRATCH + 0x900;
constexpr u32 ORBIT = 0x023F0020;
enum : u32 { T_RESTORE_KEEP = 22, T_BROADCAST = 23, T_COLLIDE = 24, T_HOLD = 28, T_EXTRA = 32 };

i32 degrees(i32 f) { return (i32)(((i64)f * 0x1680000 + 0x80000) >> 20); }
u32 key(u32 k, u32 o) { return ANIM0 + 0x400 + 40 * k + o; }

// The map camera the item camera and the focus shot ask for.
u32 map_mode_id, map_select_screen;
i32 map_position[3];
// The map's view record.
u32 view_found;
u8 view_kind;

class EventCamera : public CameraModeTest {
protected:
    void SetUp() override {
        CameraModeTest::SetUp();
        lay_out_class_tables();
        class_table(MODE_VTABLES[0], {{2, ADDR(cam_follow_enter)}, {3, ADDR(cam_follow_pre_update)}, {5, ORBIT},
                                      {6, ADDR(cam_follow_post_update)}, {14, ADDR(cam_follow_prepare)}});
        class_table(MODE_VTABLES[5], {{1, ADDR(cam_transit_delete)}, {2, ADDR(cam_transit_enter)},
                                      {3, ADDR(cam_transit_pre_update)}, {5, ADDR(cam_transit_update_view)},
                                      {6, ADDR(cam_transit_post_update)}, {12, ADDR(cam_transit_on_broadcast)},
                                      {13, ADDR(cam_transit_query_state)}});
        dispatch_register_host(ORBIT, 0, [](CpuContext *c) {
            const u32 m = manager_of(c->r[0]);
            invoke(c, ADDR(vec_polar_offset), {m + M_TARGET, m + M_EYE, mem_read32(m + M_DISTANCE), (u32)rd16(m + M_PITCH)},
                   {(u32)rd16(m + M_HEADING)});
        });
        dispatch_register_host(ADDR(g3_look_at), 0, no_op);
        map_mode_id = 0;
        map_position[0] = map_position[1] = map_position[2] = 0;
        dispatch_register_host(ADDR(scene_map_camera_select), 0, [](CpuContext *c) {
            map_select_screen = c->r[2];
            mem_write32(c->r[1], map_mode_id);
            put3(c->r[1] + 8, map_position[0], map_position[1], map_position[2]);
        });
        view_found = 1;
        view_kind = 0;
        dispatch_register_host(ADDR(scene_region_get), 0, [](CpuContext *c) {
            mem_write8(c->r[2], (u8)c->r[1]);
            mem_write8(c->r[2] + 1, view_kind);
            mem_write16(c->r[2] + 2, 0x1800);
            put3(c->r[2] + 4, ONE, 2 * ONE, 3 * ONE);
            put3(c->r[2] + 16, 0, 0, 0);
            c->r[0] = view_found;
        });
        dispatch_register_host(ADDR(scene_origin_copy), 0, [](CpuContext *c) { put3(c->r[1], 100 * ONE, 0, 200 * ONE); });
        // The play record 7 of the follow mode; the shot records.
        wr(param(7) + P_OBJECT, 0);
        wr(param(7) + P_DISTANCE, 10 * ONE);
        wr(param(7) + P_PITCH, 0x800);
        wr(param(7) + P_SMOOTH, 0x400);
        wr(param(7) + P_TARGET_RATE, 0x400);
        wr(param(7) + P_FOV, 4096);
        for (u32 id : {4u, 9u}) {
            wr(param(id) + P_OBJECT, 5);
            wr(param(id) + P_DISTANCE, 6 * ONE);
            wr(param(id) + P_PITCH, 0x1000);
            wr(param(id) + P_FOV, 0x1000);
            wr(param(id) + P_OFFSET_Y, ONE);
        }
        wr(param(5) + P_OBJECT, 6);
        player(ONE, 0, ONE);
        velocity(0, 0, 0);
    }
    u32 transit(u32 m = M) { return mode(5, m); }
    void in_mode(u32 id, u32 active) { wr(M + M_MODE_ID, (i32)id); wr(M + M_ACTIVE, (i32)active); }
    std::vector<u32> manager_words() {
        std::vector<u32> v;
        for (u32 o = 0; o < MANAGER_SIZE; o += 4) v.push_back(mem_read32(M + o));
        for (u32 o = 0; o < 40; o += 4) v.push_back(mem_read32(transit() + o));
        return v;
    }
    void preset(u32 p, u32 record, u32 linger, u32 collide = 0) {
        call_with(camera_event_preset, {M, FOCUS, p, record}, {linger, collide});
    }
};

// Preset 6 from the follow mode: locked, the move keys written and played
// after the hold, and on the frame the countdown runs out the saved play
// mode comes back unlocked.
TEST_F(EventCamera, PresetShotFromFollowModeRoundTrip) {
    ASSERT_EQ(enter(M, 7, 0, {0, 0, 0}), 1u);
    for (int f = 0; f < 3; f++) frame();
    put3(FOCUS, 8 * ONE, 0, 8 * ONE);
    preset(6, param(9), 0);
    EXPECT_EQ(rd(M + M_MODE_ID), 4);
    EXPECT_EQ(rd(M + M_ACTIVE), 5);
    EXPECT_EQ(rd(M + M_SAVED_MODE_ID), 7);
    EXPECT_EQ(rd(M + M_SAVED_REQUEST), 7);
    EXPECT_EQ(mem_read8(M + M_LOCKED), 1);
    EXPECT_EQ(rd(M + M_ANIM_LEFT), 15);
    EXPECT_EQ(rd(transit() + T_HOLD), 15);
    EXPECT_EQ(rd(transit() + T_EXTRA), -1);
    EXPECT_EQ(vec3(transit() + 8), (std::vector<i32>{8 * ONE, 0, 8 * ONE}));
    EXPECT_EQ(rd(M + M_SAVED_ACTIVE), 5);  // the event object's index, set before the entry
    // The event request: id 4, no map camera, position 0.
    EXPECT_EQ(rd(M + M_REQUEST), 4);
    EXPECT_EQ(mem_read8(M + M_REQUEST + 4), 255);
    EXPECT_EQ(vec3(M + M_REQUEST + 8), (std::vector<i32>{0, 0, 0}));
    // Keys: the current view held 2 frames, the move, the goal held 2.
    const std::vector<i32> frames = {rd(key(0, 36)), rd(key(1, 36)), rd(key(2, 36)), rd(key(3, 36))};
    EXPECT_EQ(frames, (std::vector<i32>{0, 2, 11, 2}));
    EXPECT_EQ(vec3(key(2, 0)), vec3(M + M_AUX_POINT));
    EXPECT_EQ(vec3(key(2, 12)), vec3(M + M_TARGET_GOAL));
    EXPECT_EQ(rd(key(2, 24)), degrees(0x1000));
    EXPECT_EQ(mem_read32(ANIM0 + 20), 3u);
    // The goal: the focus plus the record's offset; the eye goal 6.0 away.
    EXPECT_EQ(vec3(M + M_TARGET_GOAL), (std::vector<i32>{8 * ONE, ONE, 8 * ONE}));

    int restored_at = 0;
    for (int f = 1; f <= 40 && restored_at == 0; f++) {
        frame();
        if (rd(M + M_MODE_ID) == 7) restored_at = f;
        else EXPECT_EQ(mem_read8(M + M_LOCKED), 1) << f;
    }
    // 15 hold frames, then 15 countdown frames: the 29th pre_update ends it.
    EXPECT_EQ(restored_at, 29);
    EXPECT_EQ(mem_read8(M + M_LOCKED), 0);
    EXPECT_EQ(rd(M + M_ACTIVE), 0);
    EXPECT_EQ(rd(M + M_SAVED_MODE_ID), 4);
    // The move was played from the keys while the hold was over, ending on
    // the goal eye.
    ASSERT_GE(rec.played.size(), 14u);
    EXPECT_EQ(rec.played[rec.played.size() - 1][0], rd(key(3, 0)));
}

TEST_F(EventCamera, ShotsRefusedWhileRecords11To15Run) {
    put3(FOCUS, ONE, 0, ONE);
    put3(EYE, 0, ONE, 0);
    for (u32 id = 11; id <= 16; id++) {
        in_mode(id, 0);
        const auto before = manager_words();
        call_with(camera_event_mode_enter, {M, 15, FOCUS, param(9)}, {0xFFFFFFFF, 0, 0});
        call_with(camera_event_mode_enter_pos, {M, 15, FOCUS, 0xFFFFFFFF}, {0, 1, 0});
        call_with(camera_event_mode_enter_record, {M, 15, FOCUS, 0}, {9, 0xFFFFFFFF, 0, 0});
        call_with(camera_event_mode_enter_look, {M, 15, FOCUS, EYE}, {0x1000, 0, 0});
        preset(6, param(9), 0);
        if (id <= 15) {
            EXPECT_EQ(manager_words(), before) << id;
        } else {
            EXPECT_EQ(rd(M + M_SAVED_MODE_ID), 16) << id;  // proceeds
            EXPECT_EQ(mem_read8(M + M_LOCKED), 1) << id;
        }
    }
}

TEST_F(EventCamera, PresetGridAndChainsKeepThePlayMode) {
    in_mode(7, 0);
    const auto before = manager_words();
    for (u32 p : {0u, 1u, 11u, 0xFFFFFFFFu}) preset(p, param(9), 1);
    EXPECT_EQ(manager_words(), before);
    const struct { u32 preset, linger; i32 n, h, e; } cases[] = {
        {2, 0, 0, 0, -1}, {4, 1, 30, 0, 1}, {6, 0, 15, 15, -1}, {8, 1, 0, 30, 1}, {10, 0, 30, 30, -1}};
    for (const auto &c : cases) {
        preset(c.preset, param(9), c.linger);
        EXPECT_EQ(rd(M + M_ANIM_LEFT), c.n) << c.preset;
        EXPECT_EQ(rd(transit() + T_HOLD), c.h) << c.preset;
        EXPECT_EQ(rd(transit() + T_EXTRA), c.e) << c.preset;
        // Shots after the first find a shot running and keep the play mode.
        EXPECT_EQ(rd(M + M_SAVED_MODE_ID), 7) << c.preset;
    }
    // The position and record front ends use the same grid.
    call_with(camera_event_preset_pos, {M, FOCUS, 9, 1}, {0});
    EXPECT_EQ(rd(M + M_ANIM_LEFT), 15);
    EXPECT_EQ(rd(transit() + T_HOLD), 30);
    EXPECT_EQ(rd(transit() + T_EXTRA), 1);
    const int sweeps = rec.sweeps;
    call_with(camera_event_preset_record, {M, FOCUS, 0x4000, 3}, {9, 0, 1});
    EXPECT_EQ(rd(M + M_ANIM_LEFT), 15);
    EXPECT_EQ(rd(transit() + T_HOLD), 0);
    // The collide byte makes the transition test its goal once, then clear it.
    EXPECT_EQ(rec.sweeps, sweeps + 1);
    EXPECT_EQ(mem_read8(transit() + T_COLLIDE), 0);
    EXPECT_EQ(mem_read16(transit() + 20), 0x4000);
    EXPECT_EQ(rd(M + M_MODE_ID), 9);
    EXPECT_EQ(rd16(M + M_HEADING_GOAL), 0x4000);  // the record's heading turned by the angle
}

TEST_F(EventCamera, RecordEntryNeedsTheTransitionObject) {
    in_mode(7, 0);
    wr(M + M_REQUEST, 7);
    wr(param(30) + P_OBJECT, 3);
    call_with(camera_event_mode_enter_record, {M, 15, FOCUS, 0}, {30, 0, 0, 0});
    EXPECT_EQ(rd(M + M_SAVED_MODE_ID), 7);  // the save has happened
    EXPECT_EQ(rd(M + M_MODE_ID), 7);        // nothing else
    EXPECT_EQ(rd(M + M_ACTIVE), 0);
    EXPECT_EQ(mem_read8(M + M_LOCKED), 0);
    // Ids past the parameter table name no record either.
    call_with(camera_event_mode_enter_record, {M, 15, FOCUS, 0}, {92, 0, 0, 0});
    EXPECT_EQ(rd(M + M_MODE_ID), 7);
}

TEST_F(EventCamera, PositionShotKeepsTheLeftModesView) {
    wr(param(7) + P_FOV, 0x1234);
    wr(param(7) + P_OFFSET_X, 77);
    for (u32 keep : {0u, 1u}) {
        in_mode(7, 0);
        wr(M + M_SAVED_MODE_ID, 92);  // no earlier mode: the current record is taken
        call_with(camera_event_mode_enter_pos, {M, 15, FOCUS, 0xFFFFFFFF}, {0, keep, 0});
        EXPECT_EQ(rd16(M + M_FOV_GOAL), keep ? 0x1234 : 0x1000) << keep;
        EXPECT_EQ(rd(M + M_OFFSET_X), keep ? 77 : 0) << keep;
        EXPECT_EQ(rd(M + M_DISTANCE_GOAL), keep ? 10 * ONE : 6 * ONE) << keep;
        EXPECT_EQ(rd(M + M_MODE_ID), 4);
        EXPECT_EQ(mem_read8(M + M_LOCKED), 1);
        mem_write8(M + M_LOCKED, 0);
    }
}

TEST_F(EventCamera, ItemCameraPermissionsPerKind) {
    wr(param(53) + P_OBJECT, 13);
    wr(param(53) + P_ITEM_ANIM, 20);
    wr(param(52) + P_ITEM_ANIM, 21);
    wr(param(54) + P_ITEM_ANIM, 22);
    wr(param(55) + P_ITEM_ANIM, 23);
    map_mode_id = 7;  // a map camera on the follow object
    put3(FOCUS, 3 * ONE, 0, 3 * ONE);
    // Kind and the flag byte of the current record that allows it.
    const struct { u32 kind; int flag; i32 id; } kinds[] = {
        {0, -1, -1}, {1, -1, -1}, {2, 1, 53}, {3, -1, -1}, {4, -1, -1}, {5, 0, 52}, {6, 2, 53}, {7, 3, 54}, {8, -1, -1}};
    for (const auto &k : kinds) {
        for (int allowed = 0; allowed < 2; allowed++) {
            in_mode(7, 0);
            mem_write8(M + M_LOCKED, 0);
            for (u32 b = 0; b < 4; b++) mem_write8(param(7) + P_FLAGS + b, allowed ? 1 : 0);
            const auto before = manager_words();
            call_with(camera_event_mode_enter_near, {M, k.kind, FOCUS}, {0, 0});
            if (k.id < 0 || !allowed) {
                EXPECT_EQ(manager_words(), before) << k.kind << " " << allowed;
                continue;
            }
            EXPECT_EQ(rd(M + M_MODE_ID), k.id) << k.kind;
            EXPECT_EQ(rd(M + M_ACTIVE), 13) << k.kind;
            EXPECT_EQ(mem_read8(M + M_LOCKED), 0) << k.kind;  // the item camera never locks
            EXPECT_EQ(rd(M + M_SAVED_MODE_ID), 7) << k.kind;
            EXPECT_EQ(vec3(mode(13) + 8), vec3(FOCUS)) << k.kind;
            EXPECT_EQ(rd(mode(13) + 28), k.kind == 7 ? 5 : 1) << k.kind;
        }
    }
    // Only the permitting byte counts: kind 2 reads +97.
    in_mode(7, 0);
    for (u32 b = 0; b < 4; b++) mem_write8(param(7) + P_FLAGS + b, b == 1 ? 0 : 1);
    call_with(camera_event_mode_enter_near, {M, 2, FOCUS}, {0, 0});
    EXPECT_EQ(rd(M + M_MODE_ID), 7);
    // A locked shot does not stop it; kind 7 picks 55 and the long hold.
    for (u32 b = 0; b < 4; b++) mem_write8(param(7) + P_FLAGS + b, 1);
    mem_write8(M + M_LOCKED, 1);
    call_with(camera_event_mode_enter_near, {M, 7, FOCUS}, {1, 1});
    EXPECT_EQ(rd(M + M_MODE_ID), 55);
    EXPECT_EQ(rd(mode(13) + 28), 30);
    EXPECT_EQ(mem_read16(mode(13) + 20), 0);
    EXPECT_EQ(mem_read8(M + M_LOCKED), 1);
    // A screen fade refuses it.
    in_mode(7, 0);
    rec.fade_busy = 1;
    call_with(camera_event_mode_enter_near, {M, 2, FOCUS}, {0, 0});
    EXPECT_EQ(rd(M + M_MODE_ID), 7);
    rec.fade_busy = 0;
    // Kind 5 straight above or below last frame's target: refused.
    put3(M + M_PREV_TARGET, 3 * ONE, 9 * ONE, 3 * ONE);
    call_with(camera_event_mode_enter_near, {M, 5, FOCUS}, {0, 0});
    EXPECT_EQ(rd(M + M_MODE_ID), 7);
}

TEST_F(EventCamera, ItemCameraCountdownFromTheMapCamera) {
    wr(param(53) + P_ITEM_ANIM, 20);
    wr(param(53) + P_HIGH, 1);  // take the pitch of the map camera
    wr(param(20) + P_OBJECT, 1);
    wr(param(21) + P_OBJECT, 0);
    wr(param(21) + P_PITCH, 0x0ABC);
    for (u32 b = 0; b < 4; b++) mem_write8(param(7) + P_FLAGS + b, 1);
    for (u32 b = 0; b < 4; b++) mem_write8(param(53) + P_FLAGS + b, 1);
    mem_write8(M + M_SCREEN, 1);
    // Map camera on object 1: a fresh entry counts 2, a repeated one keeps
    // the record's count.
    map_mode_id = 20;
    in_mode(7, 0);
    call_with(camera_event_mode_enter_near, {M, 2, FOCUS}, {0, 0});
    EXPECT_EQ(rd(M + M_ANIM_LEFT), 2);
    EXPECT_EQ(map_select_screen, 1u);
    call_with(camera_event_mode_enter_near, {M, 2, FOCUS}, {0, 0});
    EXPECT_EQ(rd(M + M_ANIM_LEFT), 20);
    // Any other map camera lends its pitch where the item record asks.
    map_mode_id = 21;
    in_mode(7, 0);
    call_with(camera_event_mode_enter_near, {M, 2, FOCUS}, {0, 0});
    EXPECT_EQ(rd(M + M_ANIM_LEFT), 20);
    EXPECT_EQ(rd16(M + M_PITCH_GOAL), 0x0ABC);
    // A map camera whose key named no record lends nothing.
    map_mode_id = 92;
    in_mode(7, 0);
    call_with(camera_event_mode_enter_near, {M, 2, FOCUS}, {0, 0});
    EXPECT_EQ(rd16(M + M_PITCH_GOAL), 0);
}

TEST_F(EventCamera, LookShotsFromTheMapsViewRecords) {
    const struct { u32 found; u8 kind; u32 result; i32 eye_x; } cases[] = {
        {1, 0, 1, ONE}, {1, 1, 1, 101 * ONE}, {1, 2, 0, 0}, {1, 3, 0, 0}, {0, 0, 0, 0}};
    for (const auto &c : cases) {
        in_mode(7, 0);
        mem_write8(M + M_LOCKED, 0);
        view_found = c.found;
        view_kind = c.kind;
        const auto before = manager_words();
        EXPECT_EQ(call_with(camera_event_from_map_view, {M, 0x105, 12}), c.result) << (int)c.kind;
        if (c.result) {
            EXPECT_EQ(rd(M + M_AUX_POINT), c.eye_x);
            EXPECT_EQ(rd(M + M_ACTIVE), 6);
            EXPECT_EQ(rd(M + M_MODE_ID), 5);
            EXPECT_EQ(rd(M + M_ANIM_LEFT), 12);
            EXPECT_EQ(rd(mode(6) + 28), -1);
            EXPECT_EQ(rd16(M + M_FOV_GOAL), 0x1800);
            EXPECT_EQ(mem_read8(M + M_LOCKED), 1);
        } else {
            EXPECT_EQ(manager_words(), before) << (int)c.kind;
        }
    }
}

TEST_F(EventCamera, HolderFocusAlwaysTakesTheFirstScreen) {
    in_mode(7, 0);
    wr(MANAGER1 + M_MODE_ID, 7);
    wr(MANAGER1 + M_ACTIVE, 0);
    put3(FOCUS, 5 * ONE, 0, ONE);
    map_mode_id = 8;
    call_with(camera_holder_event_focus, {0, FOCUS});
    EXPECT_EQ(map_select_screen, 0u);
    EXPECT_EQ(rd(M + M_MODE_ID), 4);
    EXPECT_EQ(rd(M + M_ANIM_LEFT), 15);
    EXPECT_EQ(rd(transit() + T_EXTRA), 2);
    EXPECT_EQ(rd(MANAGER1 + M_MODE_ID), 7);
    // A map camera of record 49: the live view, turned toward the point
    // from the map camera's position.
    in_mode(7, 0);
    mem_write8(M + M_LOCKED, 0);
    map_mode_id = 49;
    map_position[0] = ONE; map_position[2] = ONE;
    mem_write16(M + M_FOV, 0x0777);
    call_with(camera_holder_event_focus, {0, FOCUS});
    EXPECT_EQ(rd(M + M_MODE_ID), 4);
    EXPECT_EQ(rd16(M + M_HEADING_GOAL), 0x4000);  // the point lies +x of the map camera
    EXPECT_EQ(rd16(M + M_FOV_GOAL), 0x0777);
}

TEST_F(EventCamera, TransitionCountdownsAndKeys) {
    put3(M + M_EYE, ONE, 2 * ONE, 3 * ONE);
    mem_write16(M + M_FOV, 0x1000);
    mem_write16(M + M_FOV_GOAL, 0x2000);
    const struct { u32 id; i32 left; std::vector<i32> frames; u8 running; } cases[] = {
        {10, 2, {0, 0, 2, 0}, 1}, {56, 18, {0, 2, 14, 2}, 1}, {72, 15, {0, 2, 11, 2}, 1},
        {13, 0, {0, 1, 1, 1}, 0}, {14, 0, {0, 1, 1, 1}, 0}, {40, 0, {0, 1, 1, 1}, 0}};
    for (const auto &c : cases) {
        in_mode(c.id, 5);
        wr(M + M_ANIM_LEFT, 0);  // record 13 keeps what it finds
        call_with(cam_transit_enter, {transit()});
        EXPECT_EQ(rd(M + M_ANIM_LEFT), c.left) << c.id;
        EXPECT_EQ((std::vector<i32>{rd(key(0, 36)), rd(key(1, 36)), rd(key(2, 36)), rd(key(3, 36))}), c.frames) << c.id;
        EXPECT_EQ(mem_read8(M + M_ANIM_RUNNING), c.running) << c.id;
        EXPECT_EQ(rd(transit() + T_EXTRA), -1);
        if (c.left > 0) {
            EXPECT_EQ(vec3(key(0, 0)), (std::vector<i32>{ONE, 2 * ONE, 3 * ONE})) << c.id;
            EXPECT_EQ(rd(key(1, 24)), degrees(0x1000)) << c.id;
        } else {
            EXPECT_EQ(vec3(key(0, 0)), vec3(M + M_AUX_POINT)) << c.id;
        }
        // Record 40 takes its goal from the first camera's state (fov 0x1000).
        EXPECT_EQ(rd(key(3, 24)), degrees(c.id == 40 ? 0x1000 : 0x2000)) << c.id;
    }
    EXPECT_EQ(rec.shake_presets, (std::vector<u32>{12}));
    // A negative countdown writes no keys but still starts the animation.
    wr(key(0, 36), 77);
    mem_write32(ANIM0 + 20, 0);
    wr(M + M_ANIM_LEFT, -1);
    call_with(cam_transit_keys, {transit()});
    EXPECT_EQ(rd(key(0, 36)), 77);
    EXPECT_EQ(mem_read32(ANIM0 + 20), 3u);

    // Record 13 with nothing left ends at its first per-frame step.
    in_mode(13, 5);
    wr(M + M_SAVED_REQUEST, 7);
    wr(M + M_ANIM_LEFT, 0);
    call_with(cam_transit_enter, {transit()});
    mem_write8(transit() + T_RESTORE_KEEP, 1);
    call_with(cam_transit_pre_update, {transit()});
    EXPECT_EQ(rd(M + M_MODE_ID), 7);
    EXPECT_EQ(mem_read8(transit() + T_RESTORE_KEEP), 0);
}

TEST_F(EventCamera, Record11GrowsWithoutEnding) {
    wr(param(11) + P_OBJECT, 5);
    wr(param(11) + P_SMOOTH, ONE / 2);
    wr(param(11) + P_FAR, 7 * ONE);
    rec.course = 49;
    in_mode(11, 5);
    call_with(cam_transit_enter, {transit()});
    EXPECT_EQ(rd(M + M_DISTANCE), 6 * ONE);
    EXPECT_EQ(rd(M + M_DISTANCE_GOAL), 6 * ONE);
    for (int f = 0; f < 10; f++) call_with(cam_transit_pre_update, {transit()});
    EXPECT_EQ(rd(M + M_DISTANCE), 8 * ONE + ONE / 2);  // grows while at most 8.0
    EXPECT_EQ(rd(M + M_MODE_ID), 11);
    // Elsewhere the record's limit holds.
    rec.course = 3;
    wr(M + M_DISTANCE, 6 * ONE);
    for (int f = 0; f < 10; f++) call_with(cam_transit_pre_update, {transit()});
    EXPECT_EQ(rd(M + M_DISTANCE), 7 * ONE + ONE / 2);
}

TEST_F(EventCamera, BroadcastAndShipStatesOfTheView) {
    call_with(cam_transit_on_broadcast, {transit(), 1});
    EXPECT_EQ(call_with(cam_transit_query_state, {transit()}), 1u);
    call_with(cam_transit_on_broadcast, {transit(), 0x101});
    EXPECT_EQ(call_with(cam_transit_query_state, {transit()}), 1u);

    mem_write32(SHIP_WORD, SCRATCH + 0xC00);
    rec.course = 0;
    put3(M + M_TARGET, 0, 0, 0);
    put3(M + M_EYE, 0, 0, 4 * ONE);
    const struct { i32 state, a, b; bool tested; } ships[] = {
        {6, 0, 3, false}, {6, 0, 2, false}, {5, 6, 0, false}, {6, 0, 4, true}, {5, 5, 0, true}};
    for (const auto &s : ships) {
        wr(SCRATCH + 0xC00 + 44, s.state);
        wr(SCRATCH + 0xC00 + 804, s.a);
        wr(SCRATCH + 0xC00 + 1072, s.b);
        const int before = rec.sweeps;
        call_with(cam_transit_update_view, {transit(), M + M_VIEW});
        EXPECT_EQ(rec.sweeps - before, s.tested ? 1 : 0) << s.state << " " << s.b;
    }
    // A hit moves the eye; the angles follow from the target to the eye.
    rec.sweep_hits = true;
    rec.sweep_contact[0] = 2 * ONE; rec.sweep_contact[1] = 0; rec.sweep_contact[2] = 0;
    call_with(cam_transit_update_view, {transit(), M + M_VIEW});
    EXPECT_EQ(vec3(M + M_EYE), (std::vector<i32>{2 * ONE, 0, 0}));
    EXPECT_EQ(rd(M + M_DISTANCE), 2 * ONE);
    EXPECT_EQ(rd16(M + M_HEADING), 0x4000);
    EXPECT_EQ(rd16(M + M_PITCH), 0);
}

TEST_F(EventCamera, StackedViewTurnsBothWays) {
    dispatch_register_host(ADDR(vec3_rotate_y), 0, no_op);  // heading 0
    static i32 turned;
    dispatch_register_host(ADDR(vec3_rotate_x), 0, [](CpuContext *c) { turned = (i16)c->r[1]; });
    mem_write16(MANAGER0 + M_FOV, 0x800);
    mem_write16(MANAGER0 + M_PITCH, 0x300);
    put3(MANAGER0 + M_EYE, 0, 0, 10 * ONE);
    const u32 out = SCRATCH + 0xD00, state = SCRATCH + 0xD10;
    for (u32 dir : {0u, 1u}) {
        for (u32 o = 0; o < 104; o += 4) mem_write32(state + o, 0x55555555);
        call_with(cam_transit_stacked_view, {transit(), 0, dir, out}, {state, 100});
        const i32 a = dir ? -(100 + 0x1000) : 100 + 0x1000;
        EXPECT_EQ(turned, a) << dir;
        EXPECT_EQ(rd(state + 16), 0x300 - a) << dir;
        EXPECT_EQ(rd(state + 12), 0x800);
        EXPECT_EQ(rd(state + 28), 0);
        EXPECT_EQ(rd(state + 36), 0);
        EXPECT_EQ(mem_read8(state + 101), 0x55);  // past the 101 bytes copied
    }
}

}  // namespace
