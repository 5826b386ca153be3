#include <gtest/gtest.h>
#include <cstdlib>
#include "runtime.h"

namespace {

class FrameWork : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        main_ram = arena_main_ram();
        cpu_reset();
        sched_reset();
        sched.frame = 0;
        machine.keyinput = 0x3FF;
        machine.extkeyinput = 0x7F;
        scripted_press_count = 0;
        frame_limit = ~0ull;
    }
    void press(i32 input, i64 first, i64 last, i32 x = 0, i32 y = 0) {
        scripted_presses[scripted_press_count++] = {input, x, y, first, last};
    }
    // Runs up to the host work of frame n (the frame counter is n after it).
    void run_to_frame(u64 n) {
        while (sched.frame < n) sched_advance(CYCLES_PER_LINE);
    }
};

TEST_F(FrameWork, ScriptedPressesAreLatchedOnTheirFrames) {
    press(9, 5, 5);     // L
    press(10, 5, 5);    // X
    press(100, 10, 12, 40, 50);
    press(100, 11, 11, 41, 51);  // the last touch entry wins
    struct Expect { u64 frame; u16 keys, ext; i32 pen, x, y; } expect[] = {
        {4, 0x3FF, 0x7F, 0, 0, 0},   {5, 0x1FF, 0x7E, 0, 0, 0},   {6, 0x3FF, 0x7F, 0, 0, 0},
        {10, 0x3FF, 0x7F, 1, 40, 50}, {11, 0x3FF, 0x7F, 1, 41, 51}, {12, 0x3FF, 0x7F, 1, 40, 50},
        {13, 0x3FF, 0x7F, 0, 40, 50},  // pen up, the position stays
    };
    for (const Expect &e : expect) {
        run_to_frame(e.frame);
        EXPECT_EQ(machine.keyinput, e.keys) << e.frame;
        EXPECT_EQ(machine.extkeyinput, e.ext) << e.frame;
        EXPECT_EQ(machine.pen, e.pen) << e.frame;
        EXPECT_EQ(machine.touch_x, e.x) << e.frame;
        EXPECT_EQ(machine.touch_y, e.y) << e.frame;
        EXPECT_EQ(io9_read(0x04000130, 2), e.keys) << e.frame;  // what the game reads
        EXPECT_EQ(arm7_bus_read(0x04000130, 2), e.keys) << e.frame;  // and the ARM7
        EXPECT_EQ(arm7_bus_read(0x04000136, 2) & 3, e.ext & 3u) << e.frame;
        EXPECT_EQ(input_history.keys[e.frame % INPUT_HISTORY], e.keys);
        EXPECT_EQ(input_history.pen[e.frame % INPUT_HISTORY], e.pen);
    }
}

TEST_F(FrameWork, TheFrameLimitEndsTheRunAfterThatFramesInput) {
    press(0, 3, 3);
    frame_limit = 3;
    EXPECT_EXIT(
        {
            run_to_frame(100);
            _exit(9);
        },
        testing::ExitedWithCode(0), "stopped after 3 frames; gx commands 0, thread switches 0");
}

TEST_F(FrameWork, PeekAndTimeStatisticsLines) {
    // The switches are read once per process: a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QM_PEEK", "2000000,2000004@100-101", 1);
            setenv("QM_TIMESTAT", "1", 1);
            mem_write32(0x02000000, 0x11223344);
            mem_write32(0x02000004, 0x55667788);
            frame_limit = 301;
            run_to_frame(400);
        },
        testing::ExitedWithCode(0),
        "peek f100 vc 192: 11223344 55667788\npeek f101 vc 192: 11223344 55667788\n(.|\n)*"
        "\\[time\\] f300 busy 0.0% \\(loops 0.0%, poll minimum 0.0%\\) idle 0.0% waits/frame 0.00\n");
}

}  // namespace
