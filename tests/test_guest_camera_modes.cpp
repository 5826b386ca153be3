// Camera mode switching over the camera fixture: entries, the lock, forced
// keep, the saved request and its swap, the history pop and leave, the
// cutscene entry, the record queries, the recorded switches with their
// history pushes, and the pitch-band flag.
#include "guest_fixture.h"
#include "camera_fixture.h"

using namespace camera_fixture;

namespace {

constexpr u32 M = MANAGER0;
constexpr u32 REQ = 0x02265000, OUT = 0x02265100, PT = 0x02265200;

class CameraModes : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        setup();
    }
    u32 run(GuestFn fn, std::initializer_list<u32> args, std::initializer_list<u32> stack = {}) {
        return call_with(fn, args, stack);
    }
    i16 s16(u32 a) { return (i16)mem_read16(a); }
    u32 plain(u32 id, u32 keep = 0) { return run(camera_set_mode_plain, {M, id, keep, 0}); }
    void request(u32 id, i32 x, i32 y, i32 z) {
        for (u32 o = 0; o < 28; o += 4) mem_write32(REQ + o, 0);
        mem_write32(REQ, id);
        mem_write8(REQ + 4, 255);
        put_vec(REQ + 8, x, y, z);
    }
    u32 history_count() { return mem_read32(HISTORY0 + 8); }
    u32 history_entry(u32 i) { return HISTORY_ARRAYS + 64 * i; }
};

// Locked: nothing moves, not even the shake stops.
TEST_F(CameraModes, LockedManagerRefusesEveryEntry) {
    ASSERT_EQ(plain(17), 1u);
    mem_write8(M + LOCKED, 1);
    mem_write32(SHAKE0 + 4, 3);
    const u32 frames = mem_read32(M + MODE_FRAMES), saved = mem_read32(M + SAVED_REQUEST);
    request(20, 1, 2, 3);
    EXPECT_EQ(run(camera_set_mode, {M, REQ, 0, 0}), 0u);
    EXPECT_EQ(plain(21), 0u);
    EXPECT_EQ(run(camera_set_mode_from_param_ex, {M, 22, PT, 0}), 0u);
    EXPECT_EQ(run(camera_set_mode_plain_recorded, {M, 23, 0, 0}), 0u);
    EXPECT_EQ(run(camera_apply_current_mode, {M, 24, PT, 0}), 0u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 17u);
    EXPECT_EQ(mem_read32(M + REQUEST), 17u);
    EXPECT_EQ(mem_read32(M + SAVED_REQUEST), saved);
    EXPECT_EQ(mem_read32(M + MODE_FRAMES), frames);
    EXPECT_EQ(mem_read32(SHAKE0 + 4), 3u);
    EXPECT_EQ(history_count(), 0u);
}

// Ids past the 92 records and records whose mode object is missing (entry
// 10 outside battle) are refused with nothing changed.
TEST_F(CameraModes, UnknownIdsAndMissingModeObjectsAreRefused) {
    ASSERT_EQ(plain(17), 1u);
    mem_write32(SHAKE0 + 4, 3);
    for (u32 id : {92u, 93u, 0xFFFFFFFFu, 10u, 26u, 42u}) {
        EXPECT_EQ(plain(id), 0u) << id;
        EXPECT_EQ(run(camera_set_mode_from_param, {M, id, PT, 0}, {0}), 0u) << id;
        EXPECT_EQ(run(camera_set_mode_from_param_ex, {M, id, PT, 0}), 0u) << id;
        EXPECT_EQ(mem_read32(M + MODE_ID), 17u);
        EXPECT_EQ(mem_read32(M + ACTIVE), 1u);
        EXPECT_EQ(mem_read32(M + SAVED_MODE_ID), 92u);
        EXPECT_EQ(mem_read32(SHAKE0 + 4), 3u);
    }
    // Entered directly, a record naming a missing object changes nothing.
    const u32 state = mem_read32(M + PREV_STATE + 4);
    request(10, 0, 0, 0);
    run(camera_mode_enter, {M, param(10), REQ, 0}, {0});
    EXPECT_EQ(mem_read32(M + ACTIVE), 1u);
    EXPECT_EQ(mem_read32(M + PREV_STATE + 4), state);
}

TEST_F(CameraModes, EnterAppliesTheRecordAndCallsPrepareEnterAndView) {
    static std::vector<u32> seen;
    seen.clear();
    set_mode_slot(7, 14, stub(20, [](CpuContext *c) { seen.push_back(mem_read32(c->r[1] + 8)); }));
    set_mode_slot(7, 2, stub(21, [](CpuContext *c) {
                      seen.push_back(c->r[1]);
                      seen.push_back(c->r[2]);
                  }));
    mem_write16(M + FOV, 1111);
    mem_write32(M + ACTIVE, 3);
    mem_write8(M + ANIM_RUNNING, 1);
    mem_write8(M + ANIM_RUNNING2, 1);
    request(23, 0x1234, 0, 0);  // record 23 names mode object 7
    run(camera_mode_enter, {M, param(23), REQ, 0}, {0x55});
    EXPECT_EQ(seen, (std::vector<u32>{0x1234, 0, 0x55}));
    EXPECT_EQ(mem_read32(M + SAVED_ACTIVE), 3u);
    EXPECT_EQ(mem_read32(M + ACTIVE), 7u);
    EXPECT_EQ(rd(M + PREV_STATE + 4), 3);
    EXPECT_EQ(rd(M + PREV_STATE + 12), 1111);
    const u32 p = param(23);
    EXPECT_EQ(s16(M + FOV), (i16)rd(p + 12));
    EXPECT_EQ(s16(M + FOV_GOAL), (i16)rd(p + 12));
    EXPECT_EQ(s16(M + PITCH), (i16)rd(p + 16));
    EXPECT_EQ(s16(M + HEADING_GOAL), (i16)rd(p + 20));
    EXPECT_EQ(rd(M + DISTANCE), rd(p + 24));
    EXPECT_EQ(rd(M + OFFSET_X), rd(p + 36));
    EXPECT_EQ(rd(M + OFFSET_X_GOAL), rd(p + 36));
    EXPECT_EQ(s16(M + FOV_FRAMES), 4);
    EXPECT_EQ(s16(M + PITCH_RATE), 8);
    EXPECT_EQ(s16(M + HEADING_RATE), 16);
    EXPECT_EQ(rd(M + SMOOTH_RATE), 1024);
    EXPECT_EQ(rd(M + PARAM_W704), 2048);
    EXPECT_EQ(rd(M + TARGET_RATE), 2048);
    EXPECT_EQ(rd(M + PARAM_W712), 2048);
    EXPECT_EQ(mem_read8(M + ANIM_RUNNING), 0u);
    EXPECT_EQ(mem_read8(M + ANIM_RUNNING2), 0u);
    EXPECT_NE(rd(M + PROJ_STORED), 0);       // projection built
    EXPECT_NE(rd(M + VIEW + 32), 0);         // view built through the mode
}

TEST_F(CameraModes, KeepEasesAndSomeIdsAlwaysKeep) {
    const struct { u32 id, keep; bool jumps; } cases[] = {{11, 0, true}, {27, 1, false}, {12, 0, false}, {39, 0, false},
                                                         {40, 0, false}, {41, 0, false}, {43, 0, true}};
    for (const auto &c : cases) {
        mem_write16(M + FOV, 1), mem_write16(M + PITCH, 2), mem_write16(M + HEADING, 3);
        wr(M + DISTANCE, 4);
        mem_write32(M + ANIM_PTR, 0);
        wr(M + SMOOTH_RATE, 0);
        ASSERT_EQ(plain(c.id, c.keep), 1u) << c.id;
        const u32 p = param(c.id);
        if (c.jumps) {
            EXPECT_EQ(s16(M + PITCH), (i16)rd(p + 16)) << c.id;
            EXPECT_EQ(rd(M + DISTANCE), rd(p + 24)) << c.id;
        } else {
            EXPECT_EQ(s16(M + PITCH_GOAL), (i16)rd(p + 16)) << c.id;
            EXPECT_NE(s16(M + PITCH), (i16)rd(p + 16)) << c.id;
            EXPECT_NE(rd(M + DISTANCE), rd(p + 24)) << c.id;
        }
    }
}

TEST_F(CameraModes, ScriptedModeOnlySwitchesAndScaleWIsRangeChecked) {
    ASSERT_EQ(plain(17), 1u);
    mem_write8(M + ANIM_RUNNING, 1);
    const i32 goal = rd(M + DISTANCE_GOAL);
    ASSERT_EQ(plain(20), 1u);  // record 20 names mode object 4
    EXPECT_EQ(mem_read32(M + ACTIVE), 4u);
    EXPECT_EQ(mem_read32(M + SAVED_ACTIVE), 1u);
    EXPECT_EQ(rd(M + DISTANCE_GOAL), goal);
    EXPECT_EQ(mem_read8(M + ANIM_RUNNING), 1u);
    const struct { i32 scale; i32 result; } cases[] = {{5000, 777}, {-1, 777}, {4096, 4096}, {0, 0}, {100, 100}};
    for (const auto &c : cases) {
        wr(M + SCALE_W, 777);
        wr(param(33) + 8, c.scale);
        ASSERT_EQ(plain(33), 1u);
        EXPECT_EQ(rd(M + SCALE_W), c.result) << c.scale;
    }
}

// The saved request swaps two modes; each restore clears the lock. Entry
// requests carry their position words as 0.
TEST_F(CameraModes, RestoreSwapsAndRequestsCarryZeroPositions) {
    ASSERT_EQ(plain(17), 1u);
    for (u32 o = 8; o < 28; o += 4) EXPECT_EQ(mem_read32(M + REQUEST + o), 0u) << o;
    EXPECT_EQ(mem_read8(M + REQUEST + 4), 255u);
    request(18, 5, 6, 7);
    ASSERT_EQ(run(camera_set_mode, {M, REQ, 0, 0}), 1u);
    mem_write8(M + LOCKED, 1);
    EXPECT_EQ(run(camera_restore_saved_mode, {M, 0}), 1u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 17u);
    EXPECT_EQ(mem_read8(M + LOCKED), 0u);
    mem_write8(M + LOCKED, 1);
    EXPECT_EQ(run(camera_restore_saved_mode, {M, 0}), 1u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 18u);
    EXPECT_EQ(rd(M + REQUEST + 12), 6);
    EXPECT_EQ(mem_read8(M + LOCKED), 0u);
}

TEST_F(CameraModes, FromParamAnchorsTheModeObjectUnlessAlreadyCurrent) {
    ASSERT_EQ(plain(17), 1u);
    put_vec(PT, 11, 22, 33);
    const i32 anchor = rd(mode_obj(0, 1) + 8);
    EXPECT_EQ(run(camera_set_mode_from_param, {M, 17, PT, 0x1234}, {0}), 1u);
    EXPECT_EQ(rd(mode_obj(0, 1) + 8), anchor);  // its enter's anchor, untouched
    // Record 18 names object 2; its enter then moves the anchor again, so
    // watch the anchor angle from a class whose enter does nothing.
    set_mode_slot(2, 2, stub(22, [](CpuContext *) {}));
    EXPECT_EQ(run(camera_set_mode_from_param, {M, 18, PT, 0x1234}, {1}), 1u);
    EXPECT_EQ(rd(mode_obj(0, 2) + 8), 11);
    EXPECT_EQ(rd(mode_obj(0, 2) + 16), 33);
    EXPECT_EQ(mem_read16(mode_obj(0, 2) + 20), 0x1234u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 18u);
    // The point mode takes the record's point and angle.
    put_vec(PT, 7, 8, 9);
    mem_write16(PT + 12, 0x4321);
    EXPECT_EQ(run(camera_set_mode_from_param_ex, {M, 28, PT, 0}), 1u);  // object 12
    EXPECT_EQ(rd(mode_obj(0, 12) + 48), 7);
    EXPECT_EQ(rd(mode_obj(0, 12) + 56), 9);
    EXPECT_EQ(mem_read16(mode_obj(0, 12) + 60), 0x4321u);
    EXPECT_EQ(mem_read32(M + ACTIVE), 12u);
}

TEST_F(CameraModes, PopAndLeave) {
    // Empty history: the saved request, with keep 0 even when 1 is asked.
    ASSERT_EQ(plain(17), 1u);
    ASSERT_EQ(plain(18), 1u);
    mem_write16(M + PITCH, 1);
    EXPECT_EQ(run(camera_pop_mode, {M, 1}), 1u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 17u);
    EXPECT_EQ(s16(M + PITCH), (i16)rd(param(17) + 16));  // jumped: keep 0

    // Mode 12 locked with a recorded camera: the pop takes the entry but
    // the locked switch fails and the camera stays.
    ASSERT_EQ(run(camera_set_mode_plain_recorded, {M, 28, 0, 0}), 1u);  // records 17
    ASSERT_EQ(history_count(), 1u);
    static u32 toggles;
    toggles = 0;
    set_mode_slot(12, 15, stub(23, [](CpuContext *c) { toggles = toggles * 16 + (c->r[1] & 0xF); }));
    set_mode_slot(6, 15, stub(23, [](CpuContext *c) { toggles = toggles * 16 + (c->r[1] & 0xF); }));
    mem_write8(M + LOCKED, 1);
    EXPECT_EQ(run(camera_leave_mode, {M, 1}), 1u);
    EXPECT_EQ(toggles, 0xFu);
    EXPECT_EQ(history_count(), 1u);
    EXPECT_EQ(run(camera_leave_mode, {M, 0}), 1u);
    EXPECT_EQ(history_count(), 0u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 28u);
    EXPECT_EQ(mem_read8(M + LOCKED), 1u);

    // Mode 6: the lock is cleared first and the popped camera entered.
    mem_write8(M + LOCKED, 0);
    ASSERT_EQ(run(camera_set_mode_plain_recorded, {M, 22, 0, 0}), 1u);  // records 28, enters object 6
    mem_write8(M + LOCKED, 1);
    EXPECT_EQ(run(camera_leave_mode, {M, 0}), 1u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 28u);
    EXPECT_EQ(mem_read8(M + LOCKED), 0u);
    // Any other mode pops with the caller's flag.
    ASSERT_EQ(plain(17), 1u);
    EXPECT_EQ(run(camera_leave_mode, {M, 0}), 1u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 28u);
}

TEST_F(CameraModes, CutsceneEntryLocksOnce) {
    ASSERT_EQ(plain(17), 1u);
    script.visible_box_calls = 0;
    EXPECT_EQ(run(camera_cutscene_enter, {M}), 1u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 3u);
    EXPECT_EQ(run(camera_mode_locked, {M}), 1u);
    EXPECT_EQ(script.visible_box_calls, 2);  // the entry's frame, then its own
    run(camera_unlock, {M});
    EXPECT_EQ(run(camera_cutscene_enter, {M}), 1u);
    EXPECT_EQ(run(camera_mode_locked, {M}), 0u);  // already mode 3: the lock stays as it was
}

TEST_F(CameraModes, RecordLookupsAndFlags) {
    wr(param(40) + 0, 0x4B000000 + 7);  // a second record with key 7
    EXPECT_EQ(run(camera_param_find, {0x4B000007}), 7u);
    EXPECT_EQ(run(camera_param_find, {0x4B000000 + 91}), 91u);
    wr(param(92), 0x12345678);  // past the table: never looked at
    EXPECT_EQ(run(camera_param_find, {0x12345678}), 92u);
    EXPECT_EQ(run(camera_param_record, {5}), PARAM_TABLE + 5 * 104);
    // Record 15: bits 0-3 set; record 6: bits 1 and 2.
    const struct { u32 kind, id, result; } cases[] = {{5, 15, 1}, {2, 15, 1}, {6, 15, 1}, {7, 15, 1}, {3, 15, 0},
                                                     {8, 15, 0}, {5, 6, 0}, {2, 6, 1}, {6, 6, 1}, {7, 6, 0}};
    for (const auto &c : cases) EXPECT_EQ(run(camera_param_flag_of, {c.kind, c.id}), c.result) << c.kind << " " << c.id;
    mem_write32(M + MODE_ID, 15);
    EXPECT_EQ(run(camera_param_flag, {M, 7}), 1u);
    for (u32 id = 15; id <= 29; id++) {
        script.default_mode[0] = id;
        const u32 special = (id >= 17 && id <= 22) || id == 27;
        EXPECT_EQ(run(camera_map_mode_special, {0}), special) << id;
        EXPECT_EQ(run(camera_talk_mode_id, {0}), special ? 8u : 6u) << id;
    }
    const u32 rec = 0x02266000;
    put_vec(PT, 0, 0, 0);
    put_vec(PT + 16, 4096, 0, 0);
    run(camera_param_aim, {0, PT, PT + 16, 0x1800}, {rec});
    EXPECT_EQ(rd(rec + 12), 0x1800);
    EXPECT_EQ(rd(rec + 16), 0);
    EXPECT_EQ(rd(rec + 20), 16384);
    EXPECT_EQ(rd(rec + 24), 4096);
}

TEST_F(CameraModes, AnimatedModeQueries) {
    const struct { u32 active; u8 r1, r2; u32 test, busy, left; } cases[] = {
        {5, 1, 0, 1, 1, 9}, {6, 0, 1, 1, 1, 9}, {12, 1, 1, 1, 1, 9}, {13, 1, 0, 1, 0, 9},
        {13, 0, 0, 0, 0, 9}, {7, 1, 1, 0, 0, 0}, {4, 1, 0, 0, 0, 0}};
    wr(M + ANIM_LEFT, 9);
    for (const auto &c : cases) {
        mem_write32(M + ACTIVE, c.active);
        mem_write8(M + ANIM_RUNNING, c.r1);
        mem_write8(M + ANIM_RUNNING2, c.r2);
        EXPECT_EQ(run(camera_active_mode_test, {M}), c.test) << c.active;
        EXPECT_EQ(run(camera_anim_mode_busy, {M}), c.busy) << c.active;
        EXPECT_EQ(run(camera_anim_frames_left, {M}), c.left) << c.active;
    }
    // The animation's word and one thirtieth of a second; nothing without one.
    run(camera_anim_play, {M, 0x77});
    EXPECT_EQ(script.advance_step, 0u);
    mem_write32(M + ANIM_PTR, ANIM);
    run(camera_anim_play, {M, 0x77});
    EXPECT_EQ(mem_read32(ANIM + 20), 0x77u);
    EXPECT_EQ(script.advance_step, 136u);
    run(camera_sub336_set_mode, {M, 12});
    EXPECT_EQ(script.shake_preset, 12u);
}

// The newest recorded camera's eye, target and field of view, through the
// manager and through a mode object.
TEST_F(CameraModes, HistoryPeekCopiesTheNewestSnapshot) {
    EXPECT_EQ(run(camera_history_peek, {M, OUT}), 0u);
    ASSERT_EQ(plain(17), 1u);
    put_vec(M + EYE, 1, 2, 3);
    put_vec(M + TARGET, 4, 5, 6);
    mem_write16(M + FOV, 0x777);
    ASSERT_EQ(run(camera_set_mode_plain_recorded, {M, 18, 0, 0}), 1u);
    for (GuestFn peek : {camera_history_peek, cam_mode_history_peek}) {
        for (u32 o = 0; o < 28; o += 4) mem_write32(OUT + o, 0xEEEEEEEE);
        EXPECT_EQ(run(peek, {peek == camera_history_peek ? M : mode_obj(0, 3), OUT}), 1u);
        const i32 want[6] = {1, 2, 3, 4, 5, 6};
        for (u32 i = 0; i < 6; i++) EXPECT_EQ(rd(OUT + 4 * i), want[i]) << i;
        EXPECT_EQ(mem_read16(OUT + 24), 0x777u);
        EXPECT_EQ(mem_read16(OUT + 26), 0xEEEEu);
    }
}

// ---- Recorded switches ---------------------------------------------------------------

TEST_F(CameraModes, RecordedSwitchPushesTheCameraItLeaves) {
    ASSERT_EQ(plain(17), 1u);
    put_vec(M + EYE, 1, 2, 3);
    mem_write16(M + FOV, 0x555);
    ASSERT_EQ(run(camera_set_mode_plain_recorded, {M, 18, 0, 0}), 1u);
    ASSERT_EQ(history_count(), 1u);
    EXPECT_EQ(mem_read32(history_entry(0)), 17u);
    EXPECT_EQ(mem_read32(history_entry(0) + 4), 17u);  // the request
    EXPECT_EQ(mem_read8(history_entry(0) + 32), 0u);
    EXPECT_EQ(rd(history_entry(0) + 36), 1);
    EXPECT_EQ(mem_read16(history_entry(0) + 60), 0x555u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 18u);
    // Again at once: the newest entry has another mode id, so it pushes.
    ASSERT_EQ(run(camera_set_mode_plain_recorded, {M, 18, 0, 0}), 1u);
    EXPECT_EQ(history_count(), 2u);
    EXPECT_EQ(mem_read32(history_entry(1)), 18u);
    // And a third time the same mode and position: the history refuses it,
    // the switch still happens.
    mem_write32(M + MODE_FRAMES, 50);
    ASSERT_EQ(run(camera_set_mode_plain_recorded, {M, 18, 0, 0}), 1u);
    EXPECT_EQ(history_count(), 2u);
    EXPECT_EQ(mem_read32(M + MODE_FRAMES), 1u);
    // Through a full request and through a point record.
    request(19, 1, 1, 1);
    ASSERT_EQ(run(camera_set_mode_recorded, {M, REQ, 0, 0}), 1u);
    EXPECT_EQ(history_count(), 2u);  // 18 with position 0 again: refused
    ASSERT_EQ(run(camera_apply_current_mode, {M, 28, PT, 0}), 1u);
    EXPECT_EQ(history_count(), 3u);
    EXPECT_EQ(rd(history_entry(2) + 12), 1);  // 19's request position
    EXPECT_EQ(mem_read32(M + ACTIVE), 12u);
}

TEST_F(CameraModes, ItemAndCutsceneCamerasRecordTheMapCamera) {
    script.map_camera[0] = true;
    const u32 rec[7] = {33, 2, 0x100, 0x200, 0x300, 0, 0};
    for (u32 i = 0; i < 7; i++) script.map_record[0][i] = rec[i];
    for (u32 id : {29u, 20u}) {  // mode objects 13 and 4
        mem_write32(HISTORY0 + 8, 0);
        mem_write32(M + MODE_ID, id);
        mem_write32(M + REQUEST, id);
        ASSERT_EQ(run(camera_set_mode_plain_recorded, {M, 18, 0, 0}), 1u);
        ASSERT_EQ(history_count(), 1u);
        EXPECT_EQ(mem_read32(history_entry(0)), 33u) << id;
        EXPECT_EQ(rd(history_entry(0) + 4 + 12), 0x200) << id;
    }
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(run(camera_index_is_regular, {M, i}), i == 4 || i == 13 ? 0u : 1u) << i;
}

TEST_F(CameraModes, FullHistoryStillSwitches) {
    ASSERT_EQ(plain(17), 1u);
    for (u32 i = 0; i < 16; i++) {
        put_vec(M + REQUEST + 8, (i32)i, 0, 0);
        run(camera_set_mode_plain_recorded, {M, 17 + (i & 1), 0, 0});
    }
    ASSERT_EQ(history_count(), 16u);
    ASSERT_EQ(run(camera_set_mode_plain_recorded, {M, 33, 0, 0}), 1u);
    EXPECT_EQ(history_count(), 16u);
    EXPECT_EQ(mem_read32(M + MODE_ID), 33u);
}

// ---- Pitch band ------------------------------------------------------------------------

TEST_F(CameraModes, PitchBandFlag) {
    static u32 answer, asked;
    set_mode_slot(7, 13, stub(24, [](CpuContext *c) {
                      asked++;
                      c->r[0] = answer;
                  }));
    const u32 caller = 0x02267000, held = 0x02267100;
    mem_write32(caller + 320, held);
    const struct { u32 id; u32 answer; i16 pitch; u8 flag; bool asks; } cases[] = {
        {22, 1, 0x1000, 0, false}, {7, 1, 0x1C72, 31, true},  {7, 1, 0x1C73, 0, true}, {7, 1, 0x238D, 0, true},
        {7, 1, 0x238E, 31, true},  {7, 1, -100, 31, true},    {7, 0, 0x1000, 0, true}, {23, 1, 0x1000, 31, true},
        {3, 1, 0x1000, 0, false},  {91, 1, 0x1000, 0, false}, {51, 1, 0, 0, false}};
    for (const auto &c : cases) {
        mem_write32(MANAGER1 + MODE_ID, c.id);
        mem_write32(MANAGER1 + ACTIVE, 7);
        mem_write16(MANAGER1 + PITCH, (u16)c.pitch);
        answer = c.answer;
        asked = 0;
        mem_write8(held + 92, 0x55);
        run(camera_pitch_band_flag_set, {caller, 1});
        EXPECT_EQ(mem_read8(held + 92), c.flag) << c.id << " " << c.pitch;
        EXPECT_EQ(asked, c.asks ? 1u : 0u) << c.id;
    }
    // The base query answers 0: a mode that keeps it never raises the flag.
    mem_write32(MANAGER1 + ACTIVE, 8);
    mem_write32(MANAGER1 + MODE_ID, 7);
    mem_write16(MANAGER1 + PITCH, 0);
    run(camera_pitch_band_flag_set, {caller, 1});
    EXPECT_EQ(mem_read8(held + 92), 0u);
}

}  // namespace
