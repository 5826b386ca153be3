// The circle gesture detector: a circular stroke in either direction is
// reported once, the sweep threshold, the width tests and the limits on
// the angle difference.
#include "guest_fixture.h"
#include <cmath>

namespace {

constexpr u32 D = 0x02100000, SRC = 0x02100100;
constexpr u32 TRACKER = 0x027E0D78;

class CircleGesture : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        EXPECT_EQ(call_with(circle_gesture_ctor, {D}), D);
        EXPECT_EQ(mem_read32(D), 0x020E5790u);
    }
    // One frame: the source's angle and activity, the pen at (x, y).
    u32 update(i32 angle, i32 activity, i32 x, i32 y) {
        mem_write16(SRC + 106, (u32)angle);
        mem_write16(SRC + 96, (u32)activity);
        mem_write32(TRACKER + 36, (u32)x);
        mem_write32(TRACKER + 40, (u32)y);
        call_with(circle_gesture_update, {D, SRC});
        return mem_read8(D + 4);
    }
    // A stroke around (128, 96) with radius 60, 30 degrees a frame; the
    // frame on which it is first detected, or -1. The angles stay clear of
    // the wrap at +-32768: a difference across it is not unwrapped.
    int stroke(int direction, int frames, i32 activity = 1) {
        const i32 start = -direction * 30000;
        mem_write16(D + 14, (u32)start);
        for (int f = 0; f < frames; f++) {
            const double a = direction * f * M_PI / 6;
            if (update(start + direction * f * 5461, activity, 128 + (i32)lround(60 * cos(a)),
                       96 + (i32)lround(60 * sin(a))))
                return f;
        }
        return -1;
    }
    void samples(i32 angle, i32 x, i32 y) {
        for (u32 i = 0; i < 14; i++) {
            mem_write16(D + 16 + 2 * i, (u32)angle);
            mem_write16(D + 44 + 2 * i, (u32)(x + (i32)i * 12));
            mem_write16(D + 72 + 2 * i, (u32)(y + (i32)i * 5));
        }
    }
};

TEST_F(CircleGesture, CirclesInBothDirections) {
    EXPECT_EQ(stroke(1, 14), 11);
    EXPECT_EQ(mem_read32(D + 8), 1u);
    // The update after a detection stores a neutral sample in place of the
    // pen's.
    update(-30000 + 12 * 5461, 1, 188, 96);
    EXPECT_EQ(mem_read16(D + 16 + 2 * 12), 0u);
    EXPECT_EQ(mem_read16(D + 44 + 2 * 12), 128u);
    EXPECT_EQ(mem_read16(D + 72 + 2 * 12), 96u);

    call_with(circle_gesture_reset, {D});
    EXPECT_EQ(stroke(-1, 14), 11);
    EXPECT_EQ(mem_read32(D + 8), 0u);
}

TEST_F(CircleGesture, InactiveSourceOrFlatStrokeDetectsNothing) {
    EXPECT_EQ(stroke(1, 20, 0), -1);
    EXPECT_EQ(mem_read16(D + 16 + 2 * 3), 0u);
    EXPECT_EQ(mem_read16(D + 44 + 2 * 3), 128u);
    // Only horizontal movement: the y range stays below 50.
    call_with(circle_gesture_reset, {D});
    mem_write16(D + 14, 0);
    for (int f = 0; f < 20; f++) EXPECT_EQ(update(f * 5461, 1, 40 + 10 * (f % 14), 96), 0u);
}

TEST_F(CircleGesture, SweepThresholdIsExclusive) {
    // Thirteen samples of 4201 sum to exactly 54613; the update writes the
    // fourteenth (index 0) as a neutral sample.
    for (const auto &[last, detected] : {std::pair{4201, 0u}, {4202, 1u}}) {
        samples(4201, 60, 40);
        mem_write16(D + 16 + 2 * 13, (u32)last);
        mem_write16(D + 12, 0);
        mem_write8(D + 4, 0);
        EXPECT_EQ(update(0, 0, 0, 0), detected) << last;
    }
}

TEST_F(CircleGesture, AngleDifferenceLimits) {
    mem_write16(D + 14, 0);
    update(-20000, 1, 100, 100);
    EXPECT_EQ((i16)mem_read16(D + 16), -10923);
    mem_write16(D + 14, (u32)-20000);
    update(20000, 1, 100, 100);
    EXPECT_EQ((i16)mem_read16(D + 18), (i16)(40000 - 65536));
    EXPECT_EQ(mem_read16(D + 12), 2u);
    EXPECT_EQ((i16)mem_read16(D + 14), 20000);
}

}  // namespace
