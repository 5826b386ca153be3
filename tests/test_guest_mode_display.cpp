// The screen flag word, the mode overlays released at a mode's end, and the
// mode display record's dual view and transitions.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

constexpr u32 RECORD = 0x027E0C54;  // the dual-view byte is its first byte
constexpr u32 FADE = 0x02100000;
constexpr u32 FLAGS = 0x02101000;
constexpr u32 SLOTS = 0x027E0900;
constexpr u32 POWCNT1 = 0x04000304, DISPCAPCNT = 0x04000064;

std::vector<std::string> calls;
std::vector<u32> args;
u32 test_answer;

void fake_teardown(CpuContext *ctx) { calls.push_back("teardown"); args.push_back(ctx->r[0]); }
void fake_overlay_unload(CpuContext *ctx) { calls.push_back("unload"); args.push_back(ctx->r[1]); }
void fake_fade_test(CpuContext *ctx) { calls.push_back("test"); ctx->r[0] = test_answer; }
void fake_fade_step(CpuContext *) { calls.push_back("step"); }
void fake_grid(CpuContext *ctx) { calls.push_back("grid"); args.push_back(ctx->r[0]); }
void fake_flush(CpuContext *ctx) { calls.push_back("flush"); args.push_back(ctx->r[0]); }
void fake_bank(CpuContext *ctx) { calls.push_back("bank"); args.push_back(ctx->r[0]); }
void fake_start_fade_out(CpuContext *ctx) {
    calls.push_back("fade_out");
    for (int i = 0; i < 4; ++i) args.push_back(ctx->r[i]);
    args.push_back(mem_read32(ctx->r[13]));
    args.push_back(mem_read32(ctx->r[13] + 4));
    ctx->r[0] = 1;
}

class ModeDisplay : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        args.clear();
        test_answer = 0;
        dispatch_register_host(ADDR(ov007_heap_teardown), 0, fake_teardown);
        dispatch_register_host(ADDR(overlay_unload), overlay_unload__sym.thumb, fake_overlay_unload);
        dispatch_register_host(ADDR(fade_obj_test), 0, fake_fade_test);
        dispatch_register_host(ADDR(fade_obj_step), 0, fake_fade_step);
        dispatch_register_host(ADDR(fade_obj_start_fade_out), 1, fake_start_fade_out);
        dispatch_register_host(ADDR(oam_bitmap_grid_draw), 0, fake_grid);
        dispatch_register_host(ADDR(oam_order_flush), 0, fake_flush);
        for (u32 a : {ADDR(gx_sub_obj_bank_to_lcdc), ADDR(gx_sub_bg_bank_to_lcdc), ADDR(gx_set_bank_for_sub_bg),
                      ADDR(gx_set_bank_for_sub_obj), ADDR(gx_set_bank_for_lcdc)})
            dispatch_register_host(a, 0, fake_bank);
    }
    u32 run(GuestFn fn, u32 a, u32 b = 0, u32 c = 0) {
        R(0) = a;
        R(1) = b;
        R(2) = c;
        call(fn);
        return R(0);
    }
    void with_fade(u32 state = 0, u8 hold = 0) {
        mem_write32(RECORD + 4, FADE);
        mem_write32(FADE + 52, state);
        mem_write8(FADE + 56, hold);
    }
};

TEST_F(ModeDisplay, ScreenFlagsByCourseSide) {
    // (course bit, choice, explicit) -> flags, then the test's answer.
    const struct { u8 bit; u32 choice, expl; u16 flags; u32 test_bit0, test_bit1; } cases[] = {
        {0, 1, 1, 1, 1, 0}, {0, 0, 1, 2, 0, 1}, {0, 1, 0, 6, 0, 1}, {1, 0, 0, 9, 1, 0}};
    for (const auto &c : cases) {
        df::course(3, c.bit);
        run(screen_flags_set, FLAGS, c.choice, c.expl);
        EXPECT_EQ(mem_read16(FLAGS), c.flags);
        df::course(3, 0);
        EXPECT_EQ(run(screen_flags_test, FLAGS, 1), c.test_bit0);
        df::course(3, 1);
        EXPECT_EQ(run(screen_flags_test, FLAGS, 1), c.test_bit1);
        EXPECT_EQ(run(screen_flags_test, FLAGS, 0), 0u);
    }
}

TEST_F(ModeDisplay, ModeOverlaysReleased) {
    for (u32 slot2 : {5u, 7u}) {
        calls.clear();
        args.clear();
        for (u32 i = 0; i < 16; ++i) mem_write32(SLOTS + 4 * i, 0xFFFFFFFF);
        mem_write32(SLOTS + 4 * 12, 40);
        mem_write32(SLOTS + 4 * 3, 16);
        mem_write32(SLOTS + 4 * 2, slot2);
        run(ovl_slots_unload_mode, SLOTS);
        if (slot2 == 5) {
            EXPECT_EQ(calls, (std::vector<std::string>{"unload", "unload"}));
            EXPECT_EQ(args, (std::vector<u32>{40, 16}));
            EXPECT_EQ(mem_read32(SLOTS + 8), 5u);
        } else {
            EXPECT_EQ(calls, (std::vector<std::string>{"unload", "unload", "teardown", "unload"}));
            EXPECT_EQ(args, (std::vector<u32>{40, 16, 0x027E0CE0, 7}));
            EXPECT_EQ(mem_read32(SLOTS + 8), 0xFFFFFFFFu);
        }
        EXPECT_EQ(mem_read32(SLOTS + 48), 0xFFFFFFFFu);
        EXPECT_EQ(mem_read32(SLOTS + 12), 0xFFFFFFFFu);
    }
}

TEST_F(ModeDisplay, HoldFramesFollowTheCoursePhase) {
    const struct { u8 dual, course; u32 counter, hold; } cases[] = {
        {1, 1, 7, 1}, {1, 1, 8, 0}, {1, 0, 8, 1}, {1, 0, 7, 0}, {0, 1, 7, 0}, {0, 0, 8, 0}};
    for (const auto &c : cases) {
        df::dual_view(c.dual);
        df::course(2, c.course);
        df::frame(1, c.counter);
        EXPECT_EQ(run(dual_view_frame_hold, RECORD), c.hold);
        EXPECT_EQ(run(mode_display_hold_test, RECORD), c.hold);
    }
    // Single view: the fade object's hold byte answers.
    df::dual_view(0);
    with_fade(0, 1);
    EXPECT_EQ(run(mode_display_hold_test, RECORD), 1u);
    EXPECT_EQ(run(dual_view_frame_hold, RECORD), 0u);
}

TEST_F(ModeDisplay, FrameStepDoublesInDualView) {
    df::frame(2);
    df::dual_view(1);
    EXPECT_EQ(run(frame_step_scaled, 0), 4u);
    df::dual_view(0);
    EXPECT_EQ(run(frame_step_scaled, 0), 2u);
}

TEST_F(ModeDisplay, TransitionStartsOnlyWhenEverythingAllows) {
    // (state, blocking word, requested course, course byte) -> started
    const struct { u32 state, block, requested; u8 bits; u32 started; } cases[] = {
        {0, 0xFFFFFFFF, 4, 8, 1}, {2, 0xFFFFFFFF, 4, 8, 0}, {0, 0, 4, 8, 0}, {0, 0xFFFFFFFF, 5, 8, 0},
        {0, 0xFFFFFFFF, 4, 1, 0}};
    for (const auto &c : cases) {
        calls.clear();
        args.clear();
        with_fade(c.state);
        mem_write32(0x027E0E30, c.block);
        df::course(4, c.bits, c.requested);
        R(3) = 0x33;
        stack_args({0x1234, 0x5678});
        R(0) = RECORD;
        R(1) = 0x02000101;
        R(2) = 0x22;
        call(transition_fade_out_start);
        SP += 8;
        EXPECT_EQ(R(0), c.started);
        if (c.started) EXPECT_EQ(args, (std::vector<u32>{FADE, 0x02000101, 0x22, 0x33, 0x1234, 0x5678}));
        else EXPECT_TRUE(calls.empty());
    }
    mem_write32(RECORD + 4, 0);
    EXPECT_EQ(run(transition_can_start, RECORD), 0u);
}

TEST_F(ModeDisplay, ScreenMaskWithoutFadeFallsBackToTheCourseSide) {
    for (u8 bit : {0, 1}) {
        df::course(1, bit);
        mem_write32(RECORD + 4, 0);
        mem_write16(FLAGS, 0xFFFF);
        run(dual_view_screen_mask, FLAGS, RECORD);
        EXPECT_EQ(mem_read16(FLAGS), bit ? 9 : 6);
    }
}

TEST_F(ModeDisplay, ScreenMaskAlternatesAndDrawsTheCapture) {
    // (counter, fade test) -> mask, grid drawn
    const struct { u32 counter, b; u16 mask; bool grid; } cases[] = {
        {0, 1, 1, false}, {1, 1, 2, true}, {1, 0, 6, false}};
    df::course(1, 0);
    with_fade();
    for (const auto &c : cases) {
        calls.clear();
        df::frame(1, c.counter);
        test_answer = c.b;
        run(dual_view_screen_mask, FLAGS, RECORD);
        EXPECT_EQ(mem_read16(FLAGS), c.mask);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "grid"), c.grid ? 1 : 0);
    }
}

TEST_F(ModeDisplay, SwapAndCaptureAlternateInDualView) {
    with_fade();
    df::dual_view(1);
    mem_write8(0x027E071B, 1);
    for (u32 counter : {1u, 2u}) {
        calls.clear();
        args.clear();
        df::frame(1, counter);
        mem_write16(FLAGS, 1);
        run(dual_view_swap_apply, RECORD, FLAGS);
        EXPECT_EQ(mem_read16(POWCNT1) >> 15, counter & 1);
        EXPECT_EQ(mem_read32(DISPCAPCNT), counter & 1 ? 0x80330010u : 0x80320010u);
        EXPECT_EQ(calls.front(), "step");
        // Banks: sprite/background bank back, the other given, then LCDC.
        const std::vector<u32> banks = counter & 1 ? std::vector<u32>{0, 4, 8} : std::vector<u32>{0, 8, 4};
        EXPECT_EQ(std::vector<u32>(args.begin() + 1, args.begin() + 3), std::vector<u32>(banks.begin() + 1, banks.end()));
        EXPECT_EQ(std::vector<u32>(args.end() - 2, args.end()), (std::vector<u32>{0x02063DEC, 0x020660C0}));
    }
}

TEST_F(ModeDisplay, SingleViewHoldCapturesAndKeepsTheSubSprites) {
    with_fade(0, 1);
    df::dual_view(0);
    mem_write8(0x027E071B, 1);
    for (u32 counter : {3u, 4u}) {
        args.clear();
        df::frame(1, counter);
        mem_write16(FLAGS, 0xF);
        run(dual_view_swap_apply, RECORD, FLAGS);
        EXPECT_EQ(mem_read32(DISPCAPCNT), counter & 1 ? 0x80330010u : 0x80320010u);
        EXPECT_EQ(mem_read16(FLAGS), 3);
        EXPECT_EQ(args, (std::vector<u32>{0x02063DEC}));
    }
}

TEST_F(ModeDisplay, ReleaseFreesTheFade) {
    u32 freed = 0;
    static u32 *freed_p;
    freed_p = &freed;
    dispatch_register_host(ADDR(mem_free), mem_free__sym.thumb, [](CpuContext *ctx) { *freed_p = ctx->r[0]; });
    dispatch_register_host(ADDR(fade_mgr_remove), fade_mgr_remove__sym.thumb, [](CpuContext *) {});
    with_fade();
    df::dual_view(1);
    run(mode_display_release, RECORD);
    EXPECT_EQ(freed, FADE);
    EXPECT_EQ(mem_read32(RECORD + 4), 0u);
    EXPECT_EQ(mem_read8(RECORD), 0u);
}

}  // namespace
