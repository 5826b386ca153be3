// approach_s32_smooth and vec_approach_smooth: moving a value or a point
// toward a target by a fraction of the difference, with bounded steps. The
// routines they call are stood in by host functions that compute what those
// routines compute.
#include "guest_fixture.h"
#include <cmath>
#include <vector>

namespace {

constexpr u32 VALUE = 0x02100000;    // an s32 in main memory
constexpr u32 POINT = 0x02100100;    // vector being moved
constexpr u32 TARGET = 0x02100200;   // vector moved toward
constexpr u32 NO_MAX = 0x7FFFFFFF;

// approach_s32(value, target, step): one step of at most `step` toward the
// target, never past it; 1 when the value is on the target afterwards.
int approach_calls;
void fake_approach_s32(CpuContext *ctx) {
    approach_calls++;
    const i64 cur = (i32)mem_read32(ctx->r[0]);
    const i64 target = (i32)ctx->r[1];
    const i64 step = (i32)ctx->r[2];
    i64 next = cur;
    if (cur < target) next = std::min(cur + step, target);
    else if (cur > target) next = std::max(cur - step, target);
    mem_write32(ctx->r[0], (u32)next);
    ctx->r[0] = next == target ? 1 : 0;
}

// vec_sub(a, b, out): out = a - b, component-wise.
struct SubCall { u32 a, b, out; };
std::vector<SubCall> sub_calls;
void fake_vec_sub(CpuContext *ctx) {
    const u32 a = ctx->r[0], b = ctx->r[1], out = ctx->r[2];
    sub_calls.push_back({a, b, out});
    for (u32 off = 0; off < 12; off += 4)
        mem_write32(out + off, mem_read32(a + off) - mem_read32(b + off));
}

// vec_length(v): square root of the sum of the squares, in 20.12.
void fake_vec_length(CpuContext *ctx) {
    u64 sum = 0;
    for (u32 off = 0; off < 12; off += 4) {
        const i64 c = (i32)mem_read32(ctx->r[0] + off);
        sum += (u64)(c * c);
    }
    u64 root = (u64)std::sqrt((double)sum);
    while (root * root > sum) root--;
    while ((root + 1) * (root + 1) <= sum) root++;
    ctx->r[0] = (u32)root;
}

// fx_div(a, b): (a << 32) / b truncated, then (quotient + 0x80000) >> 20.
int div_calls;
void fake_fx_div(CpuContext *ctx) {
    div_calls++;
    const i64 q = ((i64)(i32)ctx->r[0] * ((i64)1 << 32)) / (i32)ctx->r[1];
    ctx->r[0] = (u32)((q + 0x80000) >> 20);
}

// approach_s32_smooth as seen from vec_approach_smooth: records its five
// arguments and answers what the test says, writing nothing.
struct SmoothCall { u32 value, target, fraction, min_step, max_step; };
std::vector<SmoothCall> smooth_calls;
std::vector<u32> smooth_answers;
void record_smooth(CpuContext *ctx) {
    smooth_calls.push_back({ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3], mem_read32(ctx->r[13])});
    ctx->r[0] = smooth_answers.at(smooth_calls.size() - 1);
}

class ApproachTest : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        approach_calls = 0;
        div_calls = 0;
        sub_calls.clear();
        smooth_calls.clear();
        smooth_answers.clear();
        dispatch_register_host(ADDR(approach_s32), 0, fake_approach_s32);
        dispatch_register_host(ADDR(vec_sub), 0, fake_vec_sub);
        dispatch_register_host(ADDR(vec_length), 0, fake_vec_length);
        dispatch_register_host(ADDR(fx_div), 0, fake_fx_div);
    }

    // approach_s32_smooth on an s32 at VALUE; returns r0.
    u32 smooth(i32 value, i32 target, i32 fraction, i32 min_step, u32 max_step) {
        mem_write32(VALUE, (u32)value);
        R(0) = VALUE; R(1) = (u32)target; R(2) = (u32)fraction; R(3) = (u32)min_step;
        stack_args({max_step});
        call(approach_s32_smooth);
        SP += 4;
        return R(0);
    }

    void set_vec(u32 at, i32 x, i32 y, i32 z) {
        mem_write32(at, (u32)x); mem_write32(at + 4, (u32)y); mem_write32(at + 8, (u32)z);
    }

    // vec_approach_smooth from POINT toward TARGET; returns r0.
    u32 vec_smooth(i32 fraction, i32 min_step, u32 max_step) {
        R(0) = POINT; R(1) = TARGET; R(2) = (u32)fraction; R(3) = (u32)min_step;
        stack_args({max_step});
        call(vec_approach_smooth);
        SP += 4;
        return R(0);
    }
};

TEST_F(ApproachTest, HalvingWithoutBoundsConvergesOnTheTarget) {
    // Fraction 1/2 and no bounds: each call covers half the rest, rounded.
    const i32 expected[] = {500, 750, 875, 938, 969, 985, 993, 997, 999, 1000};
    mem_write32(VALUE, 0);
    for (size_t i = 0; i < std::size(expected); i++) {
        R(0) = VALUE; R(1) = 1000; R(2) = 2048; R(3) = 0;
        stack_args({NO_MAX});
        call(approach_s32_smooth);
        SP += 4;
        EXPECT_EQ((i32)mem_read32(VALUE), expected[i]) << "call " << i;
        EXPECT_EQ(R(0), expected[i] == 1000 ? 1u : 0u) << "call " << i;
    }
    EXPECT_EQ(approach_calls, 0) << "no bounds: the sum is stored directly";
}

TEST_F(ApproachTest, ScalarCases) {
    const struct {
        const char *what;
        i32 value, target, fraction, min_step;
        u32 max_step;
        i32 after;
        u32 result;
        int approach_calls;
    } cases[] = {
        {"last unit", 999, 1000, 2048, 0, NO_MAX, 1000, 1, 0},
        {"step rounds to 0: did not move", 1001, 1000, 2048, 0, NO_MAX, 1001, 1, 0},
        {"step 63 cut to max 50", 0, 1000, 256, 10, 50, 50, 0, 1},
        {"downward, 62 cut to 50", 1000, 0, 256, 10, 50, 950, 0, 1},
        {"step 4 raised to min 10", 0, 1000, 16, 10, 50, 10, 0, 1},
        {"bounds taken as absolute values", 0, 1000, 256, -10, (u32)-50, 50, 0, 1},
        {"min step stops on the target", 990, 1000, 256, 20, 50, 1000, 1, 1},
        {"bounded step 0: did not move", 1001, 1000, 2048, 0, 100, 1001, 1, 1},
        {"fraction above 1 taken as 1", -300, 700, 9000, 0, NO_MAX, 700, 1, 0},
        {"fraction 0, elsewhere", 5, 1000, 0, 0, NO_MAX, 5, 0, 0},
        {"fraction 0, on target", 1000, 1000, 0, 10, 50, 1000, 1, 0},
        {"negative fraction", 5, 1000, -4096, 0, NO_MAX, 5, 0, 0},
        // The difference wraps (it is negative as a 32-bit value): without
        // bounds the sum is stored as it comes; with bounds approach_s32 gets
        // the absolute step and moves toward the target.
        {"wrapped difference, no bounds", -0x60000000, 0x60000000, 2048, 0, NO_MAX,
         (i32)0x80000000, 0, 0},
        {"wrapped difference, bounded", -0x60000000, 0x60000000, 2048, 0, 0x7FFFFFFE,
         -0x40000000, 0, 1},
    };
    for (const auto &c : cases) {
        approach_calls = 0;
        const u32 result = smooth(c.value, c.target, c.fraction, c.min_step, c.max_step);
        EXPECT_EQ((i32)mem_read32(VALUE), c.after) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(approach_calls, c.approach_calls) << c.what;
    }
}

TEST_F(ApproachTest, PointCases) {
    // Target (3, 4, 0) in 20.12 from the origin: length 5.0 = 20480.
    const struct {
        const char *what;
        i32 fraction, min_step;
        u32 max_step;
        i32 x, y, z;
        u32 result;
        int divisions;
    } cases[] = {
        {"no bounds, half", 2048, 0, NO_MAX, 6144, 8192, 0, 0, 0},
        {"no bounds, all the way", 4096, 0, NO_MAX, 12288, 16384, 0, 1, 0},
        {"fraction above 1 taken as 1", 70000, 0, NO_MAX, 12288, 16384, 0, 1, 0},
        // rmul(20480, 256) = 1280 < 4096: fx_div(4096, 20480) = 819 > 256.
        {"raised to the minimum", 256, 4096, NO_MAX, 2457, 3276, 0, 0, 1},
        // fx_div(30000, 20480) > 4096: all the way.
        {"minimum beyond the target", 256, 30000, NO_MAX, 12288, 16384, 0, 1, 1},
        // A minimum below the move leaves the fraction alone.
        {"minimum below the move", 256, 1000, NO_MAX, 768, 1024, 0, 0, 0},
        // Signed compare: rmul(20480, 256) = 1280 > -2000 (|-2000| would raise it).
        {"negative minimum", 256, -2000, NO_MAX, 768, 1024, 0, 0, 0},
        // rmul(20480, 2048) = 10240 > 2048: fx_div(2048, 20480) = 410.
        {"cut to the maximum", 2048, 0, 2048, 1230, 1640, 0, 0, 1},
        // fx_div(-5, 20480) < 0: fraction 0, nothing moves.
        {"negative maximum", 2048, 0, (u32)-5, 0, 0, 0, 0, 1},
        {"fraction 0", 0, 0, NO_MAX, 0, 0, 0, 0, 0},
        {"negative fraction", -1, 0, NO_MAX, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        div_calls = 0;
        sub_calls.clear();
        set_vec(POINT, 0, 0, 0);
        set_vec(TARGET, 12288, 16384, 0);
        const u32 result = vec_smooth(c.fraction, c.min_step, c.max_step);
        EXPECT_EQ((i32)mem_read32(POINT + 0), c.x) << c.what;
        EXPECT_EQ((i32)mem_read32(POINT + 4), c.y) << c.what;
        EXPECT_EQ((i32)mem_read32(POINT + 8), c.z) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(div_calls, c.divisions) << c.what;
        EXPECT_EQ(sub_calls.size(), c.fraction > 0 ? 1u : 0u) << c.what;
    }
}

TEST_F(ApproachTest, PointAtTheTargetOrAsked0) {
    // On the target: the length is 0 and the result 1 before any move.
    set_vec(POINT, 7, -8, 9);
    set_vec(TARGET, 7, -8, 9);
    EXPECT_EQ(vec_smooth(2048, 10, 50), 1u);
    EXPECT_EQ(vec_smooth(0, 0, NO_MAX), 1u);
    // Fraction 0 compares all three components.
    for (u32 off = 0; off < 12; off += 4) {
        set_vec(TARGET, 7, -8, 9);
        mem_write32(TARGET + off, mem_read32(TARGET + off) + 1);
        EXPECT_EQ(vec_smooth(0, 0, NO_MAX), 0u) << "component at +" << off;
    }
    EXPECT_EQ((i32)mem_read32(POINT + 4), -8);
}

TEST_F(ApproachTest, PointMovesEachComponentWithTheSameFractionAndNoBounds) {
    // approach_s32_smooth stood in: the three calls get &point.x/y/z, the
    // target's components, the (bounded) fraction, and the no-bounds pair,
    // the fifth on the stack; the result is 1 only when all three say 1.
    dispatch_register_host(ADDR(approach_s32_smooth), 0, record_smooth);
    const u32 answers[][3] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (const auto &a : answers) {
        smooth_calls.clear();
        smooth_answers.assign(a, a + 3);
        sub_calls.clear();
        set_vec(POINT, 100, 200, 300);
        set_vec(TARGET, 100 + 12288, 200 + 16384, 300);
        const u32 result = vec_smooth(2048, 0, 2048);   // cut to 410 (see above)
        EXPECT_EQ(result, (a[0] & a[1] & a[2]));
        ASSERT_EQ(sub_calls.size(), 1u);
        EXPECT_EQ(sub_calls[0].a, TARGET);
        EXPECT_EQ(sub_calls[0].b, POINT);
        EXPECT_NE(sub_calls[0].out, POINT);
        EXPECT_NE(sub_calls[0].out, TARGET);
        ASSERT_EQ(smooth_calls.size(), 3u);
        const u32 targets[] = {100 + 12288, 200 + 16384, 300};
        for (u32 i = 0; i < 3; i++) {
            EXPECT_EQ(smooth_calls[i].value, POINT + 4 * i);
            EXPECT_EQ(smooth_calls[i].target, targets[i]);
            EXPECT_EQ(smooth_calls[i].fraction, 410u);
            EXPECT_EQ(smooth_calls[i].min_step, 0u);
            EXPECT_EQ(smooth_calls[i].max_step, NO_MAX);
        }
    }
}

}  // namespace
