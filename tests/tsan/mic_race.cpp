// The microphone's capture ring under ThreadSanitizer: one thread plays
// SDL's audio thread and writes blocks through the capture callback while
// the test thread takes samples as the emulated touch-screen controller
// does. The hand-off must be race-free and every sample taken must be one
// that was written whole.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "frontend.h"

TEST(MicRing, CaptureHandOffIsClean) {
    mic_capture_test_start();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<i16> block(256);
        u32 n = 0;
        for (int round = 0; round < 4000; round++) {
            for (i16 &s : block) s = (i16)((n++ % 300) * 16);
            mic_capture_callback(nullptr, (u8 *)block.data(), (int)(block.size() * 2));
            if (round % 64 == 0) std::this_thread::yield();
        }
        done = true;
    });
    long taken = 0, bad = 0;
    while (!done || taken < 100000) {
        i32 out = -1;
        ASSERT_EQ(mic_sample(&out), 1);
        // Written samples are multiples of 16; at gain 6 they come out as
        // multiples of 6 above silence (below the clamp at 2047).
        if (out < 2048 || (out - 2048) % 6 != 0) bad++;
        taken++;
        if (done && taken >= 100000) break;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(mic_level(), 0);
}
