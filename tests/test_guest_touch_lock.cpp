// The touch-pen tracker (events, repeat schedule, positions), the main
// loop's touch step with the lid, the control-lock bars and their window
// registers, and the mode process object.
#include "guest_fixture.h"
#include <vector>
#include "io_recorder.h"

namespace {

constexpr u32 TRACKER = 0x027E0D78;
constexpr u32 SAMPLE = 0x02100000, STATE = 0x02100020;
constexpr u32 EXT_KEYS = 0x027FFFA8;
constexpr u32 LOCK = 0x027E0DB0;
constexpr u32 TRANSITION_KIND = 0x027E0E30;
constexpr u32 DUAL_VIEW = 0x027E0C54, DISPLAY_PHASE = 0x027E070C;
constexpr u32 PROCESS_WORD = 0x027E0D40;

class TouchTracker : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        call_with(touch_tracker_init, {TRACKER});
    }
    void feed(u32 touching, u32 x, u32 y, u32 invalid, u32 frames) {
        mem_write16(SAMPLE + 0, x);
        mem_write16(SAMPLE + 2, y);
        mem_write16(SAMPLE + 4, touching);
        mem_write16(SAMPLE + 6, invalid);
        call_with(touch_tracker_feed, {TRACKER, SAMPLE, frames});
    }
    u32 events() { return mem_read16(TRACKER + 52); }
    i32 x() { return (i32)mem_read32(TRACKER + 16); }
    i32 y() { return (i32)mem_read32(TRACKER + 20); }
};

TEST_F(TouchTracker, RepeatScheduleByFrameStep) {
    const struct { u32 step; std::vector<int> fires; } cases[] = {
        {1, {0, 20, 26, 32, 38}}, {2, {0, 10, 13, 16, 19}}};
    for (const auto &c : cases) {
        call_with(touch_tracker_init, {TRACKER});
        std::vector<int> fires;
        for (int i = 0; i < 40 && fires.size() < c.fires.size(); i++) {
            feed(1, 100, 50, 0, c.step);
            if (events() & 4) fires.push_back(i);
            EXPECT_EQ(events() & 1, i == 0 ? 1u : 0u);
        }
        EXPECT_EQ(fires, c.fires) << "frame step " << c.step;
    }
}

TEST_F(TouchTracker, SamplesWithInvalidAxes) {
    const struct { u32 prev_down; u32 x, y, invalid; u32 down; i32 ex, ey; } cases[] = {
        {0, 300, 10, 0, 1, 300, 10},    // no invalid bits: no range test
        {0, 50, 10, 1, 0, -1, -1},      // x kept from the pen being up: -1 fails
        {1, 50, 10, 1, 1, 120, 10},     // x kept from the pen being down at 120
        {1, 50, 10, 2, 1, 50, 60},      // y kept
        {1, 50, 200, 1, 0, -1, -1},     // y out of the screen
    };
    for (const auto &c : cases) {
        call_with(touch_tracker_init, {TRACKER});
        if (c.prev_down) feed(1, 120, 60, 0, 1);
        feed(1, c.x, c.y, c.invalid, 1);
        EXPECT_EQ(mem_read8(TRACKER + 12), c.down) << c.x << "," << c.y << " invalid " << c.invalid;
        EXPECT_EQ(x(), c.ex);
        EXPECT_EQ(y(), c.ey);
    }
}

TEST_F(TouchTracker, PressReleaseTimesAndPositions) {
    feed(1, 10, 20, 0, 1);
    EXPECT_EQ(events(), 5u);
    EXPECT_EQ(mem_read16(TRACKER + 2), 0xFFFFu);  // first press: saturated count
    EXPECT_EQ((i32)mem_read32(TRACKER + 44), 10);
    feed(1, 30, 40, 0, 1);
    EXPECT_EQ(mem_read32(TRACKER + 36), 30u);  // last position while down
    feed(0, 0, 0, 0, 1);
    EXPECT_EQ(events(), 2u);
    EXPECT_EQ(mem_read32(TRACKER + 36), 30u);  // kept while up
    EXPECT_EQ(x(), -1);
    // Two skipped frames count into the time since the press.
    call_with(touch_tracker_skip, {TRACKER, 1});
    call_with(touch_tracker_skip, {TRACKER, 1});
    EXPECT_EQ(events(), 0u);
    feed(1, 50, 60, 0, 1);
    EXPECT_EQ(events(), 5u);
    EXPECT_EQ(mem_read16(TRACKER + 2), 5u);  // three updates and two skipped frames
    EXPECT_EQ(mem_read16(TRACKER + 4), 0u);
    EXPECT_EQ((i32)mem_read32(TRACKER + 44), 50);
    EXPECT_EQ((i32)mem_read32(TRACKER + 48), 60);
}

TEST_F(TouchTracker, TimeSincePressSaturates) {
    feed(1, 10, 20, 0, 1);
    feed(0, 0, 0, 0, 1);
    for (int i = 0; i < 70; i++) feed(0, 0, 0, 0, 1000);
    EXPECT_EQ(mem_read16(TRACKER + 4), 0xFFFFu);
}

TEST_F(TouchTracker, FrameUpdateReadsThePanelUnlessTheLidIsClosed) {
    static int reads;
    reads = 0;
    dispatch_register_host(ADDR(tp_wait_calibrated_sample), 0, [](CpuContext *ctx) {
        reads++;
        mem_write16(ctx->r[0] + 0, 77);
        mem_write16(ctx->r[0] + 2, 88);
        mem_write16(ctx->r[0] + 4, 1);
        mem_write16(ctx->r[0] + 6, 0);
    });
    call_with(touch_tracker_frame_update, {TRACKER, 1, 0});
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(x(), 77);
    EXPECT_EQ(events(), 5u);

    mem_write16(EXT_KEYS, 0x8000);  // lid closed: an all-zero sample, pen up
    call_with(touch_tracker_frame_update, {TRACKER, 1, 0});
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(events(), 2u);
    EXPECT_EQ(x(), -1);

    // Skipped frames only add up.
    call_with(touch_tracker_frame_update, {TRACKER, 2, 1});
    EXPECT_EQ(mem_read16(TRACKER + 0), 3u);
    EXPECT_EQ(events(), 0u);
}

TEST_F(TouchTracker, CopyStateWithTheLid) {
    mem_write8(STATE + 0, 1);
    mem_write32(STATE + 4, 40);
    mem_write32(STATE + 8, 50);
    call_with(touch_tracker_copy_state, {TRACKER, STATE});
    EXPECT_EQ(mem_read8(TRACKER + 12), 1u);
    EXPECT_EQ(x(), 40);
    mem_write16(EXT_KEYS, 0x8000);
    EXPECT_EQ(call_with(lid_closed_test), 1u);
    call_with(touch_tracker_copy_state, {TRACKER, STATE});
    EXPECT_EQ(mem_read8(TRACKER + 12), 0u);
    EXPECT_EQ(x(), -1);
    EXPECT_EQ(y(), -1);
    EXPECT_EQ(mem_read8(TRACKER + 24), 1u);  // the old state became the previous one
    EXPECT_EQ((i32)mem_read32(TRACKER + 28), 40);
}

// ---- Control lock -----------------------------------------------------------

class ControlLock : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        mem_write32(TRANSITION_KIND, 0xFFFFFFFF);
        call_with(control_lock_init, {LOCK, 2});
    }
    i32 current() { return (i32)mem_read32(LOCK + 4); }
    std::vector<i32> run(int frames) {
        std::vector<i32> h;
        for (int i = 0; i < frames; i++) {
            call_with(control_lock_update, {LOCK, 0});
            h.push_back(current());
        }
        return h;
    }
};

TEST_F(ControlLock, OnOffAndCloseHeights) {
    EXPECT_EQ(call_with(control_lock_on, {LOCK, 0, 0, 0}), 1u);
    EXPECT_EQ(run(3), (std::vector<i32>{7, 14, 21}));
    EXPECT_EQ(call_with(control_lock_off, {LOCK, 0}), 1u);
    EXPECT_EQ(run(2), (std::vector<i32>{2, 0}));

    call_with(control_lock_on, {LOCK, 0, 0, 1});  // slow
    const auto slow = run(21);
    EXPECT_EQ(slow.front(), 1);
    EXPECT_EQ(slow.back(), 21);
    EXPECT_EQ(slow[19], 20);

    call_with(control_lock_off, {LOCK, 1});
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(call_with(control_lock_close, {LOCK, 0}), 0u);
    const auto closing = run(14);
    EXPECT_EQ(closing[12], 91);
    EXPECT_EQ(closing[13], 96);
}

TEST_F(ControlLock, WindowRegisters) {
    const struct { i32 height; u8 one_sided, dual, phase; u32 win0v; } cases[] = {
        {96, 0, 0, 0, 0x6060}, {21, 0, 0, 0, 0x15AB}, {100, 1, 1, 0, 0x5C},
        {100, 1, 1, 1, 0x64C0}, {100, 1, 0, 1, 0x645C}};
    for (const auto &c : cases) {
        mem_write32(LOCK + 4, (u32)c.height);
        mem_write8(LOCK + 1, c.one_sided);
        mem_write8(DUAL_VIEW, c.dual);
        mem_write32(DISPLAY_PHASE, c.phase);
        mem_write32(0x04000000, 0x0000C000 | 0x10);
        IoRecorder rec;
        rec.start();
        call_with(control_lock_apply_window, {LOCK});
        const auto writes = rec.stop();
        char w0v[64];
        snprintf(w0v, sizeof w0v, "w16 04000044=%08x", c.win0v);
        EXPECT_EQ(writes, (std::vector<std::string>{"w32 04000000=00002010", "w16 04000040=000001ff", w0v}))
            << c.height << " " << int(c.one_sided) << int(c.dual) << int(c.phase);
    }
    // Without bars only the windows go off.
    mem_write32(LOCK + 4, 0);
    mem_write32(0x04000000, 0xE010);
    IoRecorder rec;
    rec.start();
    call_with(control_lock_apply_window, {LOCK});
    EXPECT_EQ(rec.stop(), (std::vector<std::string>{"w32 04000000=00000010"}));
}

TEST_F(ControlLock, DisabledOutsideAdventureMode) {
    mem_write16(0x04000048, 0xFFC0);
    call_with(control_lock_init, {LOCK, 6});
    EXPECT_EQ(mem_read16(0x04000048), 0xFFC0u);
    EXPECT_EQ(call_with(control_lock_on, {LOCK, 1, 0, 0}), 0u);
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(call_with(control_lock_off, {LOCK, 0}), 1u);  // nothing to do
    mem_write32(LOCK + 8, 21);
    EXPECT_EQ(call_with(control_lock_off, {LOCK, 0}), 0u);
    IoRecorder rec;
    rec.start();
    mem_write32(LOCK + 4, 21);
    call_with(control_lock_apply_window, {LOCK});
    EXPECT_TRUE(rec.stop().empty());

    call_with(control_lock_init, {LOCK, 2});
    EXPECT_EQ(mem_read16(0x04000048) & 0x3F, 0x3Fu);
    EXPECT_EQ(mem_read16(0x0400004A) & 0x3F, 0x30u);
}

TEST_F(ControlLock, SwitchOnDuringATransitionWaitsForTheBarsToGo) {
    mem_write32(TRANSITION_KIND, 0);
    mem_write32(LOCK + 4, 30);
    EXPECT_EQ(call_with(control_lock_off, {LOCK, 0}), 0u);  // refused mid-transition
    EXPECT_EQ(call_with(control_lock_on, {LOCK, 0, 0, 1}), 1u);
    EXPECT_EQ(mem_read8(LOCK + 3), 1u);
    EXPECT_EQ(mem_read8(LOCK + 2), 0u);
    EXPECT_EQ(run(2), (std::vector<i32>{30, 30}));           // frozen while it runs
    mem_write32(TRANSITION_KIND, 0xFFFFFFFF);
    EXPECT_EQ(run(1), (std::vector<i32>{11}));  // pending waits for height 0
    EXPECT_EQ(run(1), (std::vector<i32>{0}));
    EXPECT_EQ(run(1), (std::vector<i32>{21}));  // then shows at once
    EXPECT_EQ(mem_read8(LOCK + 3), 0u);
}

// ---- Mode process -----------------------------------------------------------

TEST_F(ControlLock, ModeProcessQueriesAndCommandBuffer) {
    constexpr u32 P = 0x02100100, MEMBER = 0x02100200;
    EXPECT_EQ(call_with(mode_process_kind2_phase), 0u);
    EXPECT_EQ(call_with(mode_process_kind6_word), 0u);

    dispatch_register_host(ADDR(phase_3_to_5), 0, [](CpuContext *ctx) {
        const u32 p = mem_read32(ctx->r[0] + 56);
        ctx->r[0] = p >= 3 && p <= 5;
    });
    mem_write32(0x027E0378, 0x02100300);  // someone else's buffer attached
    EXPECT_EQ(call_with(mode_process_ctor, {P, 2}), P);
    EXPECT_EQ(mem_read32(P), 0x020E1FC0u);
    EXPECT_EQ(mem_read32(PROCESS_WORD), P);
    EXPECT_EQ(mem_read32(0x027E0378), 0x02100300u);
    mem_write32(P + 12, MEMBER);
    mem_write32(P + 2452, 99);
    for (u32 phase : {2u, 3u, 5u, 6u}) {
        mem_write32(MEMBER + 56, phase);
        EXPECT_EQ(call_with(mode_process_kind2_phase), phase >= 3 && phase <= 5 ? 1u : 0u);
    }
    EXPECT_EQ(call_with(mode_process_kind6_word), 0u);

    // While the adventure member is in phases 3-5 the bars neither move nor show.
    mem_write32(MEMBER + 56, 4);
    call_with(control_lock_on, {LOCK, 0, 0, 0});
    EXPECT_EQ(run(1), (std::vector<i32>{0}));

    EXPECT_EQ(call_with(mode_process_dtor, {P}), P);
    EXPECT_EQ(mem_read32(PROCESS_WORD), 0u);
    EXPECT_EQ(mem_read32(0x027E0378), 0u);

    call_with(mode_process_ctor, {P, 6});
    EXPECT_EQ(mem_read32(0x027E0378), 0x027E0934u);
    EXPECT_EQ(call_with(mode_process_kind6_word), 99u);
    EXPECT_EQ(call_with(mode_process_kind2_phase), 0u);
    static u32 seen;
    seen = 0;
    mem_write32(0x02100400 + 28, 0x02180000);
    mem_write32(P, 0x02100400);
    dispatch_register_host(0x02180000, 0, [](CpuContext *ctx) { seen = ctx->r[0]; });
    call_with(mode_process_call7);
    EXPECT_EQ(seen, P);
}

}  // namespace
