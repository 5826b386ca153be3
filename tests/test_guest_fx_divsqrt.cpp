// 20.12 division, reciprocal, roots, integer quotient and remainder on the
// emulated divider and square-root unit, the rounded multiply and split,
// and the divider state that travels with a thread context.
#include <vector>
#include "guest_fixture.h"

namespace {

class GuestFx : public GuestTest {
protected:
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0) {
        R(0) = r0;
        R(1) = r1;
        call(fn);
        return R(0);
    }
    u64 run64(GuestFn fn, u32 r0, u32 r1 = 0) {
        run(fn, r0, r1);
        return (u64)R(1) << 32 | R(0);
    }
};

TEST_F(GuestFx, DivisionAndReciprocalRoundHalvesUpwardAndWrap) {
    const struct { i32 a, b, q; } divs[] = {
        {4096, 12288, 1365}, {-4096, 12288, -1365}, {1, 8192, 1}, {-1, 8192, 0},
        {0x7FFFFFFF, 1, -4096}, {4096, 0, 0}, {-4096, 0, 0}, {6144, 4096, 6144}};
    for (const auto &d : divs) EXPECT_EQ((i32)run(fx_div, (u32)d.a, (u32)d.b), d.q) << d.a << "/" << d.b;
    const struct { i32 x, inv; } invs[] = {{4096, 4096}, {0, 0}, {1, 16777216}, {8192, 2048}, {-4096, -4096}};
    for (const auto &i : invs) EXPECT_EQ((i32)run(fx_inv, (u32)i.x), i.inv) << i.x;
    // The 64-bit quotients: truncated, and the divider's answer to 0.
    EXPECT_EQ(run64(fx_div_wait64, 4096, 12288), 0x0000000055555555ull);
    EXPECT_EQ(run64(fx_div_wait64, 5, 0), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(run64(fx_div_wait64, (u32)-5, 0), 1ull);
    EXPECT_EQ(run64(fx_inv_wait64, 4096), 0x100000000ull);
    EXPECT_EQ(run64(fx_inv_wait64, 0), 0xFFFFFFFFFFFFFFFFull);
}

TEST_F(GuestFx, RootsAndReciprocalRootsLeaveTheUnitAloneForNonPositiveInput) {
    const struct { i32 x, root, rroot; } cases[] = {
        {4096, 4096, 4096}, {16384, 8192, 2048}, {1024, 2048, 8192}, {0, 0, 0}, {-5, 0, 0}, {-1, 0, 0}};
    for (const auto &c : cases) {
        mem_write16(0x040002B0, 0);
        mem_write32(0x040002B8, 0x1234);
        mem_write32(0x040002BC, 0);
        EXPECT_EQ((i32)run(fx_sqrt, (u32)c.x), c.root) << c.x;
        if (c.x <= 0) {
            EXPECT_EQ(mem_read16(0x040002B0), 0u) << c.x;
            EXPECT_EQ(mem_read32(0x040002B8), 0x1234u) << c.x;
        }
        EXPECT_EQ((i32)run(fx_rsqrt, (u32)c.x), c.rroot) << c.x;
    }
    // A root started for later: the mode stays from the first start.
    run(fx_sqrt_start, 16384);
    run(fx_sqrt_set_param, 4096);
    EXPECT_EQ(run(fx_sqrt_result), 4096u);
    run(fx_sqrt_start, (u32)-3);
    EXPECT_EQ(run(fx_sqrt_result), 0u) << "the root of 0 is started for x <= 0";
}

TEST_F(GuestFx, IntegerQuotientAndRemainderTruncateTowardZero) {
    const struct { i32 n, d, q, r; } cases[] = {
        {7, -2, -3, 1}, {-7, 2, -3, -1}, {7, 0, -1, 7}, {-7, 0, 1, -7}, {INT32_MIN, -1, INT32_MIN, 0}, {100, 7, 14, 2}};
    for (const auto &c : cases) {
        mem_write32(0x04000294, 0xDEADBEEF);  // mode 0 ignores the numerator's high word
        EXPECT_EQ((i32)run(int_div, (u32)c.n, (u32)c.d), c.q) << c.n << "/" << c.d;
        EXPECT_EQ((i32)run(int_mod, (u32)c.n, (u32)c.d), c.r) << c.n << "%" << c.d;
    }
}

TEST_F(GuestFx, MultiplyRoundsAndSplitKeepsTheSign) {
    const struct { i32 a, b, p; } muls[] = {{6144, 6144, 9216}, {-1, 2048, 0}, {-1, 2049, -1}, {0x7FFFFFFF, 8192, -2}};
    for (const auto &m : muls) EXPECT_EQ((i32)run(fx_mul, (u32)m.a, (u32)m.b), m.p) << m.a << "*" << m.b;
    const struct { i32 x, integer, fraction; } splits[] = {
        {-6144, -4096, -2048}, {6144, 4096, 2048}, {INT32_MIN, 0, 0}, {0x7FFFFFFF, 0x7FFFF000, 0xFFF}, {-1, 0, -1}};
    for (const auto &s : splits) {
        EXPECT_EQ((i32)run(fx_split, (u32)s.x, 0x02100000), s.fraction) << s.x;
        EXPECT_EQ((i32)mem_read32(0x02100000), s.integer) << s.x;
    }
}

TEST_F(GuestFx, ASavedStateLetsAnInterruptedDivisionFinish) {
    const u32 state = 0x02100000;
    run(div_start_64, 4096, 12288);
    run(fx_sqrt_start, 16384);
    run(div_sqrt_state_save, state);
    EXPECT_EQ(mem_read32(state + 4), 4096u);
    EXPECT_EQ(mem_read32(state + 8), 12288u);
    EXPECT_EQ(mem_read32(state + 20), 16384u);
    EXPECT_EQ(mem_read16(state + 24), 1u);
    EXPECT_EQ(mem_read16(state + 26), 1u);
    // Someone else uses both units meanwhile, in other modes.
    run(int_div, 100, 7);
    mem_write16(0x040002B0, 0);
    mem_write32(0x040002B8, 81);
    run(div_sqrt_state_load, state);
    EXPECT_EQ(run(div_result), 1365u);
    EXPECT_EQ(run(fx_sqrt_result), 8192u);
}

}  // namespace
