// Screen transitions: the bar wipe on the control lock's heights and the
// iris closing on the player's projected position, their callbacks, the
// hold, the refusal of a second start and the step from a duration.
#include "guest_fixture.h"
#include <vector>

namespace {

constexpr u32 T = 0x027E0E2C, CIRCLE = T + 24;
constexpr u32 LOCK = 0x027E0DB0;
constexpr u32 CALLBACK = 0x02190000, ARGUMENT = 0x1234;
constexpr u32 FLOW_WORD = 0x027E0D38, FLOW = 0x02100000;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64, CAMERA_HOLDER = 0x02100100, CAMERA = 0x02100200;
constexpr u32 PLAYER_POS = 0x027E0F94, AUX_WORD = 0x027E0FCC, AUX = 0x02100300;

struct Seen {
    std::vector<std::pair<u32, u32>> callbacks;  // (which, phase when called)
    std::vector<std::array<i32, 3>> projected;   // points handed to the camera
    i32 sx, sy;                                  // what the camera answers (whole pixels)
    u32 ok;
    u32 course_entry;
    i32 midpoint_sets_phase;                     // -2: leave it
};
Seen seen;

class ScreenTransition : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        seen = Seen{};
        seen.ok = 1;
        seen.sx = 200;
        seen.sy = 40;
        seen.midpoint_sets_phase = -2;
        mem_write32(FLOW_WORD, FLOW);
        mem_write32(CAMERA_HOLDER_WORD, CAMERA_HOLDER);
        mem_write32(CAMERA_HOLDER + 4, CAMERA);
        mem_write32(AUX_WORD, AUX);
        mem_write32(PLAYER_POS + 0, 0x10000);
        mem_write32(PLAYER_POS + 4, 0x2000);
        mem_write32(PLAYER_POS + 8, (u32)-0x3001);
        mem_write32(AUX + 196, 0x20000);
        mem_write32(AUX + 200, 0x4000);
        mem_write32(AUX + 204, 0x1000);
        call_with(transition_reset, {T});
        dispatch_register_host(CALLBACK, 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[1], ARGUMENT);
            seen.callbacks.push_back({ctx->r[0], mem_read32(T)});
            if (ctx->r[0] == 0 && seen.midpoint_sets_phase != -2) mem_write32(T, (u32)seen.midpoint_sets_phase);
        });
        dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], FLOW);
            ctx->r[0] = seen.course_entry;
        });
        dispatch_register_host(ADDR(cam_project_point), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], CAMERA);
            EXPECT_EQ(mem_read32(ctx->r[13]), 1u);
            seen.projected.push_back({(i32)mem_read32(ctx->r[1]), (i32)mem_read32(ctx->r[1] + 4),
                                      (i32)mem_read32(ctx->r[1] + 8)});
            mem_write32(ctx->r[2], seen.ok ? (u32)seen.sx : 0x80000000);
            mem_write32(ctx->r[3], seen.ok ? (u32)seen.sy : 0x80000000);
            ctx->r[0] = seen.ok;
        });
    }
    void frame(u32 hold = 0) { call_with(transition_update, {T, hold}); }
    i32 radius() { return (i32)mem_read32(CIRCLE + 16); }
    i32 cx() { return (i32)mem_read32(CIRCLE + 0); }
    i32 cy() { return (i32)mem_read32(CIRCLE + 4); }
    i32 kind() { return (i32)mem_read32(T + 4); }
    i32 phase() { return (i32)mem_read32(T + 0); }
};

TEST_F(ScreenTransition, IrisClosesOnTheFocusAndOpensBack) {
    ASSERT_EQ(call_with(transition_start, {T, 2, CALLBACK, ARGUMENT}), 1u);
    EXPECT_EQ(radius(), 160);
    EXPECT_EQ((i32)mem_read32(CIRCLE + 8), 200 << 12);
    EXPECT_EQ((i32)mem_read32(CIRCLE + 12), 40 << 12);
    EXPECT_EQ(cx(), 128 << 12);
    // The first focus is halfway between the player and the auxiliary point.
    ASSERT_EQ(seen.projected.size(), 1u);
    EXPECT_EQ(seen.projected[0], (std::array<i32, 3>{0x18000, 0x3000, (-0x3001 + 0x1000) / 2}));

    for (int f = 1; f <= 16; f++) {
        frame();
        EXPECT_EQ(radius(), 160 - 10 * f);
        if (f == 8) EXPECT_EQ(cx(), (128 << 12) + (72 << 12) / 2);
    }
    EXPECT_EQ(cx(), 200 << 12);
    EXPECT_EQ(cy(), 40 << 12);
    EXPECT_EQ(phase(), 1);
    EXPECT_TRUE(seen.callbacks.empty());

    // Frame 17: the midpoint callback, and the opening starts from the
    // player raised by 0.75, moving back to the centre.
    seen.sx = 100;
    seen.sy = 90;
    frame();
    EXPECT_EQ(seen.callbacks, (std::vector<std::pair<u32, u32>>{{0, 1}}));
    EXPECT_EQ(phase(), 2);
    EXPECT_EQ(seen.projected.back(), (std::array<i32, 3>{0x10000, 0x2000 + 0xC00, -0x3001}));
    EXPECT_EQ(cx(), 100 << 12);
    EXPECT_EQ((i32)mem_read32(CIRCLE + 8), 128 << 12);

    for (int f = 1; f <= 16; f++) {
        frame();
        if (f < 16) EXPECT_EQ(radius(), 10 * f);
    }
    EXPECT_EQ(seen.callbacks.size(), 2u);
    EXPECT_EQ(seen.callbacks[1].first, 1u);
    EXPECT_EQ(kind(), -1);
    EXPECT_EQ(phase(), -1);
    EXPECT_EQ(radius(), 0);  // reset
    EXPECT_EQ(cx(), 128 << 12);
}

TEST_F(ScreenTransition, IrisKind3ByFramesStaysCentred) {
    ASSERT_EQ(call_with(transition_start_frames, {T, 3, 8, CALLBACK}, {ARGUMENT}), 1u);
    EXPECT_EQ(mem_read32(T + 16), 12u);
    EXPECT_TRUE(seen.projected.empty());
    for (int f = 1; f <= 8; f++) frame();
    EXPECT_EQ(radius(), 64);
    EXPECT_EQ(phase(), 1);
    EXPECT_EQ(cx(), 128 << 12);
    EXPECT_EQ(cy(), 96 << 12);
}

TEST_F(ScreenTransition, BarWipeClosesAndReturnsToTheSavedTarget) {
    mem_write32(LOCK + 4, 0);
    mem_write32(LOCK + 8, 0);
    ASSERT_EQ(call_with(transition_start, {T, 0, CALLBACK, ARGUMENT}), 1u);
    EXPECT_EQ(mem_read32(LOCK + 8), 96u);
    std::vector<i32> heights;
    while (phase() == 0) {
        frame();
        heights.push_back((i32)mem_read32(LOCK + 4));
    }
    EXPECT_EQ(heights, (std::vector<i32>{10, 20, 30, 40, 50, 60, 70, 80, 90, 96}));
    frame();  // midpoint
    EXPECT_EQ(phase(), 2);
    EXPECT_EQ(mem_read32(LOCK + 8), 0u);
    heights.clear();
    while (kind() != -1 && heights.size() < 20) {
        frame();
        heights.push_back((i32)mem_read32(LOCK + 4));
    }
    EXPECT_EQ(heights, (std::vector<i32>{86, 76, 66, 56, 46, 36, 26, 16, 6, 0}));
    EXPECT_EQ(seen.callbacks, (std::vector<std::pair<u32, u32>>{{0, 1}, {1, 2}}));
}

TEST_F(ScreenTransition, BarKind1ClosesFromOneSideInDualView) {
    mem_write8(0x027E0C54, 1);
    mem_write32(LOCK + 8, 21);
    ASSERT_EQ(call_with(transition_start_frames, {T, 1, 4, 0}, {0}), 1u);
    EXPECT_EQ(mem_read32(LOCK + 8), 192u);
    EXPECT_EQ(mem_read8(LOCK + 1), 1u);
    EXPECT_EQ(mem_read16(T + 20), 21u);
    EXPECT_EQ(mem_read32(T + 16), 48u);
}

TEST_F(ScreenTransition, OneAtATimeAndHeld) {
    ASSERT_EQ(call_with(transition_start_frames, {T, 3, 8, CALLBACK}, {ARGUMENT}), 1u);
    EXPECT_EQ(call_with(transition_start, {T, 2, 0, 0}), 0u);
    EXPECT_EQ(mem_read32(T + 16), 12u);
    EXPECT_EQ(kind(), 3);
    frame(1);
    mem_write8(T + 22, 1);
    frame(0);
    EXPECT_EQ(radius(), 160);
    mem_write8(T + 22, 0);
    frame(0);
    EXPECT_EQ(radius(), 148);
}

TEST_F(ScreenTransition, FocusLimitsAndCourseKind2) {
    const struct { i32 sx, sy; u32 ok; bool accepted; } cases[] = {
        {287, 100, 1, true}, {288, 100, 1, false}, {-32, -24, 1, true}, {-33, 0, 1, false},
        {0, 215, 1, true}, {0, 216, 1, false}, {0, -25, 1, false}, {100, 100, 0, false}};
    for (const auto &c : cases) {
        seen.sx = c.sx;
        seen.sy = c.sy;
        seen.ok = c.ok;
        mem_write32(0x02100400, 0xAAAA);
        mem_write32(0x02100404, 0xBBBB);
        EXPECT_EQ(call_with(transition_project_focus, {1, 0x02100400, 0x02100404}), c.accepted ? 1u : 0u)
            << c.sx << "," << c.sy;
        if (c.accepted) {
            EXPECT_EQ((i32)mem_read32(0x02100400), c.sx * 4096);
            EXPECT_EQ((i32)mem_read32(0x02100404), c.sy * 4096);
        } else {
            EXPECT_EQ(mem_read32(0x02100400), 0xAAAAu);
        }
    }
    // On a course of kind 2 both projections only raise the player by 0.1.
    seen.ok = 1;
    seen.course_entry = 2;
    seen.projected.clear();
    call_with(transition_project_focus, {0, 0x02100400, 0x02100404});
    call_with(transition_project_focus, {1, 0x02100400, 0x02100404});
    const std::array<i32, 3> raised{0x10000, 0x2000 + 0x19A, -0x3001};
    EXPECT_EQ(seen.projected, (std::vector<std::array<i32, 3>>{raised, raised}));

    // A refused focus leaves the iris centred.
    seen.sx = 400;
    call_with(transition_start, {T, 2, 0, 0});
    EXPECT_EQ((i32)mem_read32(CIRCLE + 8), 128 << 12);
    EXPECT_EQ((i32)mem_read32(CIRCLE + 12), 96 << 12);
}

TEST_F(ScreenTransition, MidpointCallbackThatMovesThePhaseKeepsTheScreenClosed) {
    seen.midpoint_sets_phase = 3;
    call_with(transition_start_frames, {T, 3, 1, CALLBACK}, {ARGUMENT});
    frame();
    EXPECT_EQ(radius(), 64);
    frame();
    EXPECT_EQ(phase(), 3);
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(seen.callbacks.size(), 1u);
    EXPECT_EQ(radius(), 64);
    call_with(transition_set_phase, {T, 2});
    frame();  // one step of 96 opens it fully
    EXPECT_EQ(seen.callbacks.size(), 2u);
    EXPECT_EQ(kind(), -1);
}

// A duration longer than the distance, or of 0 frames, used to give a step
// of 0 (a transition that never ends) or a division by zero.
TEST_F(ScreenTransition, DurationsThatGiveNoStepStillFinish) {
    const struct { u32 kind, frames; u32 step; } cases[] = {
        {3, 200, 1}, {3, 0, 96}, {2, 0, 160}, {3, 96, 1}, {3, 97, 1}};
    for (const auto &c : cases) {
        call_with(transition_reset, {T});
        ASSERT_EQ(call_with(transition_start_frames, {T, c.kind, c.frames, 0}, {0}), 1u);
        EXPECT_EQ(mem_read32(T + 16), c.step) << c.kind << " " << c.frames;
        int frames = 0;
        while (kind() != -1 && frames < 1000) {
            frame();
            frames++;
        }
        EXPECT_EQ(kind(), -1) << c.kind << " " << c.frames;
    }
    // A bar transition whose bars already stand past the full close.
    call_with(transition_reset, {T});
    mem_write32(LOCK + 4, 120);
    mem_write32(LOCK + 8, 0);
    ASSERT_EQ(call_with(transition_start_frames, {T, 0, 5, 0}, {0}), 1u);
    EXPECT_EQ(mem_read32(T + 16), 1u);
}

TEST_F(ScreenTransition, UnknownKindIsRefused) {
    EXPECT_EQ(call_with(transition_start, {T, 4, CALLBACK, ARGUMENT}), 0u);
    EXPECT_EQ(kind(), -1);
}

}  // namespace
