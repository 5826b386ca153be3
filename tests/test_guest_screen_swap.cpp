// The screen-swap transition against the real screen fades: a fade request
// runs out, swaps while dark, fades back in and reports the swap and the end
// to its callback one frame later each; the kind follows the course's
// arrangement; requests are refused while one runs.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 FADE_MGR = 0x027E071C, DUAL_VIEW = 0x027E0C54, COURSE_WORD = 0x027E077C,
              DISPLAY_PHASE = 0x027E070C, FRAME_STEP = 0x027E070A;
constexpr u32 ATTR_TABLE = 0x02056BA0, POWCNT1 = 0x04000304;
constexpr u32 SWAP = 0x02290000, CALLBACK = 0x02291000;
constexpr u32 DV_KIND = 44, DV_IN = 48, DV_OUT = 50, DV_PHASE = 52, DV_CODE = 68;

std::vector<std::string> *events = nullptr;

class ScreenSwap : public GuestTest {
protected:
    std::vector<std::string> log;
    template <class... A>
    u32 run(GuestFn f, A... a) {
        return call_with(f, {(u32)a...});
    }
    void SetUp() override {
        GuestTest::SetUp();
        events = &log;
        for (u32 o = 0; o < 72; o += 4) mem_write32(SWAP + o, 0);
        mem_write32(COURSE_WORD, 5);
        mem_write32(COURSE_WORD + 4, 5);
        dispatch_register_host(ADDR(oam_order_record_clear), 0, [](CpuContext *) {
            events->push_back("swap in phase " + std::to_string(mem_read32(SWAP + DV_PHASE)));
        });
        dispatch_register_host(CALLBACK, 0, [](CpuContext *c) {
            events->push_back("callback " + std::to_string(c->r[0]) + " arg " + std::to_string(c->r[1]));
        });
        run(dualview_init_default, SWAP);
        run(dualview_reset, SWAP);
    }
    void TearDown() override {
        events = nullptr;
        GuestTest::TearDown();
    }
    // One frame: the main loop delivers the callback code, the fade manager
    // steps the fade, the display update steps the transition.
    void frame(u32 n) {
        log.push_back("frame " + std::to_string(n));
        run(dualview_run_callback, SWAP);
        if (mem_read32(FADE_MGR + 68) == SWAP) run(fade_update, SWAP, 1);
        const u32 before = mem_read32(SWAP + DV_PHASE);
        run(dualview_frame_step, SWAP);
        const u32 after = mem_read32(SWAP + DV_PHASE);
        if (after != before) log.push_back("phase " + std::to_string(after));
    }
};

// Both screens in 3D, a course whose arrangement differs: out over two
// frames, the swap while dark (dual view off, the top screen's engine
// changed), in over two frames; codes 0 then 1, each a frame after its step.
TEST_F(ScreenSwap, FadeRequestSwapsWhileDarkAndReportsOneFrameLate) {
    mem_write8(DUAL_VIEW, 1);
    mem_write8(ATTR_TABLE + 5, 0);
    mem_write32(DISPLAY_PHASE, 0);
    const u16 pow = mem_read16(POWCNT1);
    EXPECT_EQ(call_with(dualview_start_fade, {SWAP, CALLBACK, 7, 2}, {2, 2}), 1u);
    EXPECT_EQ(mem_read32(SWAP + DV_PHASE), 2u);
    EXPECT_EQ(mem_read32(FADE_MGR + 68), SWAP);
    for (u32 n = 1; n <= 8; n++) frame(n);
    EXPECT_EQ(log, (std::vector<std::string>{"frame 1", "frame 2", "swap in phase 3", "phase 4", "frame 3",
                                              "callback 0 arg 7", "phase 5", "frame 4", "frame 5", "phase 0",
                                              "frame 6", "callback 1 arg 7", "frame 7", "frame 8"}));
    EXPECT_EQ(mem_read8(DUAL_VIEW), 0u);
    EXPECT_EQ(mem_read16(FRAME_STEP), 2u);
    EXPECT_EQ(mem_read16(POWCNT1), (u16)(pow ^ 0x8000));
    EXPECT_EQ(mem_read32(FADE_MGR + 68), 0u);
    EXPECT_EQ(mem_read32(SWAP + DV_CODE), 0xFFFFFFFFu);
}

// A cut: swapped at once, dark in the same step, finished the next frame.
TEST_F(ScreenSwap, CutSwapsAtOnceAndFinishesTheNextFrame) {
    mem_write8(DUAL_VIEW, 1);
    mem_write8(ATTR_TABLE + 5, 0);
    mem_write32(DISPLAY_PHASE, 0);
    EXPECT_EQ(run(dualview_start_cut, SWAP, CALLBACK, 3, 2), 1u);
    for (u32 n = 1; n <= 4; n++) frame(n);
    EXPECT_EQ(log, (std::vector<std::string>{"frame 1", "swap in phase 1", "frame 2", "callback 0 arg 3", "phase 0",
                                              "frame 3", "callback 1 arg 3", "frame 4"}));
    EXPECT_EQ(mem_read8(DUAL_VIEW), 0u);
}

TEST_F(ScreenSwap, RequestsAreRefusedWhileOneRuns) {
    EXPECT_EQ(call_with(dualview_start_fade, {SWAP, CALLBACK, 7, 1}, {0x00010014, 0x00000028}), 1u);
    EXPECT_EQ(mem_read16(SWAP + DV_IN), 20u);
    EXPECT_EQ(mem_read16(SWAP + DV_OUT), 40u);
    EXPECT_EQ(call_with(dualview_start_fade, {SWAP, 0, 9, 2}, {1, 1}), 0u);
    EXPECT_EQ(run(dualview_start_cut, SWAP, 0, 9, 2), 0u);
    EXPECT_EQ(mem_read32(SWAP + DV_KIND), 1u);
    EXPECT_EQ(mem_read16(SWAP + DV_OUT), 40u);
    run(dualview_go_dark_now, SWAP);
    EXPECT_EQ(mem_read16(SWAP + DV_OUT), 40u) << "the one-frame fade leaves the request's frames";
    // Code -1 calls nothing; a code without a callback is only reset.
    run(dualview_reset, SWAP);
    run(dualview_run_callback, SWAP);
    mem_write32(SWAP + DV_CODE, 1);
    run(dualview_run_callback, SWAP);
    EXPECT_EQ(mem_read32(SWAP + DV_CODE), 0xFFFFFFFFu);
    EXPECT_TRUE(log.empty());
}

TEST_F(ScreenSwap, EffectiveKindFollowsTheCoursesArrangement) {
    const struct { u32 kind, attr, result; } cases[] = {
        {2, 1, 2}, {2, 0, 1}, {1, 1, 1}, {1, 0, 2}, {3, 1, 1}, {3, 0, 2}, {0, 1, 0}, {0, 0, 0}};
    for (const auto &c : cases) {
        mem_write32(SWAP + DV_KIND, c.kind);
        mem_write8(ATTR_TABLE + 5, (u8)c.attr);
        EXPECT_EQ(run(dualview_effective_kind, SWAP), c.result) << c.kind << " " << c.attr;
    }
}

}  // namespace
