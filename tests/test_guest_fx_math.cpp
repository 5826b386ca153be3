// The fixed-point vector, matrix and arctangent routines: rounding and
// truncation, wrapping, aliasing of outputs with inputs, the zero and
// singular cases that reach the divider, and every octant of the
// arctangent.
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>
#include "guest_math_fixture.h"

namespace {

using namespace guest_math;

enum : u32 {
    A = 0x02100000,
    B = 0x02100100,
    OUT = 0x02100200,
};

using V3 = std::array<i32, 3>;
using Words = std::vector<i32>;

class GuestFxMath : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        register_divider_and_copies();
        lay_out_atan_tables();
    }
    void put(u32 a, const Words &w) {
        for (size_t i = 0; i < w.size(); i++) mem_write32(a + 4 * (u32)i, (u32)w[i]);
    }
    Words get(u32 a, size_t n) {
        Words w;
        for (size_t i = 0; i < n; i++) w.push_back((i32)mem_read32(a + 4 * (u32)i));
        return w;
    }
    void put3(u32 a, V3 v) { put(a, {v[0], v[1], v[2]}); }
    V3 get3(u32 a) { return {(i32)mem_read32(a), (i32)mem_read32(a + 4), (i32)mem_read32(a + 8)}; }
    void put3s(u32 a, V3 v) {
        for (u32 i = 0; i < 3; i++) mem_write16(a + 2 * i, (u16)v[i]);
    }
    V3 get3s(u32 a) { return {(i16)mem_read16(a), (i16)mem_read16(a + 2), (i16)mem_read16(a + 4)}; }
    u32 call2(GuestFn fn, u32 r0, u32 r1) {
        R(0) = r0;
        R(1) = r1;
        call(fn);
        return R(0);
    }
    void call3(GuestFn fn, u32 r0, u32 r1, u32 r2) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        call(fn);
    }
};

// ---- Vectors ----------------------------------------------------------------

TEST_F(GuestFxMath, LengthAndDistanceRoundTheRootOfFourTimesTheSquare) {
    const struct {
        V3 v;
        i32 length;
    } cases[] = {
        {{4096, 0, 0}, 4096}, {{12288, 16384, 0}, 20480}, {{4096, 4096, 4096}, 7094},
        {{1, 0, 0}, 1},       {{0, 0, 0}, 0},             {{-12288, 0, -16384}, 20480},
    };
    for (const auto &c : cases) {
        put3(A, c.v);
        EXPECT_EQ((i32)call2(vec_length, A, 0), c.length) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        // The same vector as a difference of two points, one of them far off.
        put3(A, {c.v[0] + 100000, c.v[1] - 7, c.v[2] + 3});
        put3(B, {100000, -7, 3});
        EXPECT_EQ((i32)call2(vec_distance, A, B), c.length);
    }
    // The differences wrap at 32 bits: 0x7FFFFFFF - (-1) is -2^31.
    put3(A, {0x7FFFFFFF, 0, 0});
    put3(B, {-1, 0, 0});
    EXPECT_EQ(call2(vec_distance, A, B), 0u) << "L = 2^62: the shift by 2 drops its only bit";
    EXPECT_EQ(machine.divsqrt.sqrtcnt & 1, 1) << "the square-root unit is left in 64-bit mode";
}

TEST_F(GuestFxMath, DotAndCrossRoundHalvesUpward) {
    const struct {
        V3 a, b;
        i32 dot;
        V3 cross;
    } cases[] = {
        {{4096, 4096, 4096}, {4096, 8192, -4096}, 8192, {-12288, 8192, 4096}},
        {{1, 0, 0}, {2048, 0, 0}, 1, {0, 0, 0}},
        {{-1, 0, 0}, {2048, 0, 0}, 0, {0, 0, 0}},
        {{4096, 0, 0}, {0, 4096, 0}, 0, {0, 0, 4096}},
        {{0, 4096, 0}, {4096, 0, 0}, 0, {0, 0, -4096}},
        // -0.5 of the last place in y and z rounds to 0, +0.5 to 1.
        {{1, 0, 0}, {0, -2048, 2048}, 0, {0, 0, 0}},
        {{1, 0, 0}, {0, 2048, -2048}, 0, {0, 1, 1}},
    };
    for (const auto &c : cases) {
        put3(A, c.a);
        put3(B, c.b);
        EXPECT_EQ((i32)call2(vec_dot, A, B), c.dot);
        call3(vec_cross, A, B, OUT);
        EXPECT_EQ(get3(OUT), c.cross);
    }
    // Large components: the products are summed in 64 bits before the shift
    // and the low 32 bits of the shifted sum are returned.
    put3(A, {0x40000000, 0x12345678, -0x7FFFFFFF});
    put3(B, {0x00100003, 0x00001000, 0x00000FFF});
    EXPECT_EQ(call2(vec_dot, A, B), 0x92485679u);
}

TEST_F(GuestFxMath, NormaliseUsesTheDividerAndTheRoot) {
    const struct {
        V3 v, unit;
    } cases[] = {
        {{12288, 16384, 0}, {2458, 3277, 0}},
        {{1, 1, 0}, {2048, 2048, 0}},
        {{268435456, 0, 0}, {4096, 0, 0}},       // length exactly 65,536.0
        {{268435457 + 4095, 0, 0}, {0, 0, 0}},   // longer: the quotient truncates to 0
        {{0, -4096, 0}, {0, -4096, 0}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        put3(A, c.v);
        put3(OUT, {0x11, 0x22, 0x33});
        call2(vec_normalize, A, OUT);
        EXPECT_EQ(get3(OUT), c.unit) << c.v[0] << "," << c.v[1] << "," << c.v[2];
    }
    // The zero vector divided by its squared length 0 on the emulated
    // divider: quotient -1, denominator-zero flag set, no host division.
    put3(A, {0, 0, 0});
    call2(vec_normalize, A, OUT);
    EXPECT_EQ(machine.divsqrt.quotient, -1);
    EXPECT_EQ(machine.divsqrt.divcnt & 0x4003, 0x4002) << "mode 2, denominator zero";
}

TEST_F(GuestFxMath, NormalisedVectorsHaveUnitLength) {
    std::mt19937 rng(5);
    // Up to 256.0: the quotient 2^56 / L is an integer, so longer vectors
    // lose precision there.
    std::uniform_int_distribution<i32> d(-(1 << 19), 1 << 19);
    for (int i = 0; i < 300; i++) {
        const V3 v = {d(rng) >> (i % 12), d(rng) >> (i % 7), d(rng) >> (i % 5)};
        const double len = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
        if (len < 4096) continue;  // short vectors lose precision in the root
        put3(A, v);
        call2(vec_normalize, A, OUT);
        const V3 u = get3(OUT);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(u[k], v[k] * 4096.0 / len, 2.0) << i;
    }
}

TEST_F(GuestFxMath, MulAddTruncatesItsProducts) {
    put3(A, {1, -1, 3});
    put3(B, {0, 0, 0});
    R(0) = 2048;
    R(1) = A;
    R(2) = B;
    R(3) = OUT;
    call(vec_mul_add);
    EXPECT_EQ(get3(OUT), (V3{0, -1, 1}));
    put3(A, {4096, 8192, -4096});
    put3(B, {10, 0x7FFFFFFF, -10});
    R(0) = 4096;
    R(1) = A;
    R(2) = B;
    R(3) = OUT;
    call(vec_mul_add);
    EXPECT_EQ(get3(OUT), (V3{4106, (i32)0x80001FFF, -4106})) << "the sum wraps";
}

TEST_F(GuestFxMath, VectorOutputsMayOverwriteTheirInputs) {
    const V3 a = {12345, -67890, 4096 * 3}, b = {-999, 54321, 777};
    struct Routine {
        const char *name;
        GuestFn fn;
        int args;  // 1: (v, out), 2: (a, b, out), 3: (s, a, b, out)
    };
    for (const Routine &r : {Routine{"add", vec_add, 2}, Routine{"sub", vec_sub, 2},
                             Routine{"cross", vec_cross, 2}, Routine{"mul_add", vec_mul_add, 3},
                             Routine{"normalize", vec_normalize, 1}}) {
        auto run = [&](u32 out_address) {
            put3(A, a);
            put3(B, b);
            if (r.args == 1) {
                call2(r.fn, A, out_address);
            } else if (r.args == 2) {
                call3(r.fn, A, B, out_address);
            } else {
                R(0) = 3000;
                R(1) = A;
                R(2) = B;
                R(3) = out_address;
                call(r.fn);
            }
            return get3(out_address);
        };
        const V3 separate = run(OUT);
        EXPECT_EQ(run(A), separate) << r.name << " over its first input";
        if (r.args > 1) {
            EXPECT_EQ(run(B), separate) << r.name << " over its second input";
        }
    }
}

TEST_F(GuestFxMath, CompactVectors) {
    put3s(A, {4096, 0, 0});
    put3s(B, {2048, 0, 0});
    EXPECT_EQ(call2(vec16_dot, A, B), 2048u);
    // x and y products are summed in 32 bits, where 2 * 2^30 wraps to -2^31.
    put3s(A, {-32768, -32768, 0});
    put3s(B, {-32768, -32768, 0});
    EXPECT_EQ(call2(vec16_dot, A, B), (u32)(-(1 << 19))) << "(-2^31 + 2048) >> 12";
    put3s(A, {4096, 0, 0});
    put3s(B, {0, 4096, 0});
    call3(vec16_cross, A, B, OUT);
    EXPECT_EQ(get3s(OUT), (V3{0, 0, 4096}));
    call3(vec16_cross, A, B, A);
    EXPECT_EQ(get3s(A), (V3{0, 0, 4096})) << "all inputs read before the first store";
    put3s(A, {3072, 4096, 0});
    call2(vec16_normalize, A, OUT);
    EXPECT_EQ(get3s(OUT), (V3{2458, 3277, 0}));
    call2(vec16_normalize, A, A);
    EXPECT_EQ(get3s(A), (V3{2458, 3277, 0}));
    put3s(A, {0, 0, 0});
    put3s(OUT, {7, 7, 7});
    call2(vec16_normalize, A, OUT);
    EXPECT_EQ(get3s(OUT), (V3{0, 0, 0})) << "a zero vector normalises to zero";
}

// ---- Matrices ---------------------------------------------------------------

const Words I33 = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
const Words I43 = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0};

Words random_words(std::mt19937 &rng, size_t n, i32 range) {
    std::uniform_int_distribution<i32> d(-range, range);
    Words w;
    for (size_t i = 0; i < n; i++) w.push_back(d(rng));
    return w;
}

TEST_F(GuestFxMath, ProductsAllowTheOutputToBeEitherInput) {
    std::mt19937 rng(9);
    const struct {
        const char *name;
        GuestFn fn;
        size_t words;
    } routines[] = {{"22", mtx_concat22, 4}, {"33", mtx_concat33, 9}, {"43", mtx_concat43, 12}, {"44", mtx_concat44, 16}};
    for (const auto &r : routines) {
        const Words a = random_words(rng, r.words, 1 << 20), b = random_words(rng, r.words, 1 << 20);
        auto run = [&](u32 out) {
            put(A, a);
            put(B, b);
            call3(r.fn, A, B, out);
            return get(out, r.words);
        };
        const Words separate = run(OUT);
        EXPECT_EQ(run(A), separate) << r.name;
        EXPECT_EQ(run(B), separate) << r.name;
        put(A, a);
        call3(r.fn, A, A, A);
        put(OUT, a);
        put(B, a);
        call3(r.fn, B, OUT, OUT);
        EXPECT_EQ(get(A, r.words), get(OUT, r.words)) << r.name << " squared in place";
    }
}

TEST_F(GuestFxMath, ProductsTruncateTowardMinusInfinity) {
    // -0.5 of the last place stores -1; 3 * (1 * 1) >> 12 stores 0.
    put(A, {-2048, 0, 0, 0, 0, 0, 0, 0, 0});
    put(B, {1, 0, 0, 0, 0, 0, 0, 0, 0});
    call3(mtx_concat33, A, B, OUT);
    EXPECT_EQ(get(OUT, 9), (Words{-1, 0, 0, 0, 0, 0, 0, 0, 0}));
    put(A, Words(9, 1));
    put(B, Words(9, 1));
    call3(mtx_concat33, A, B, OUT);
    EXPECT_EQ(get(OUT, 9), Words(9, 0));
    // 2x2 and 4x4: 2.0 times a matrix doubles it exactly.
    put(A, {8192, 0, 0, 8192});
    put(B, {1, -3, 5, 4096});
    call3(mtx_concat22, A, B, OUT);
    EXPECT_EQ(get(OUT, 4), (Words{2, -6, 10, 8192}));
}

TEST_F(GuestFxMath, FourByThreeProductCarriesTheTranslation) {
    // a: translation (1, 2, 3); b: a quarter turn about Z, then (10, 20, 30).
    put(A, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 4096, 8192, 12288});
    put(B, {0, 4096, 0, -4096, 0, 0, 0, 0, 4096, 10, 20, 30});
    call3(mtx_concat43, A, B, OUT);
    EXPECT_EQ(get(OUT, 12), (Words{0, 4096, 0, -4096, 0, 0, 0, 0, 4096, -8192 + 10, 4096 + 20, 12288 + 30}));
    // mtx_mult_vec adds the translation after the shift.
    put(B, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 1, 2, 3});
    put3(A, {4096, 0, 0});
    call3(mtx_mult_vec, A, B, OUT);
    EXPECT_EQ(get3(OUT), (V3{4097, 2, 3}));
    call3(mtx_mult_vec, A, B, A);
    EXPECT_EQ(get3(A), (V3{4097, 2, 3})) << "out over v";
    put(B, {0, 4096, 0, -4096, 0, 0, 0, 0, 4096});
    put3(A, {4096, 8192, -1});
    call3(vec_mul_mtx33, A, B, A);
    EXPECT_EQ(get3(A), (V3{-8192, 4096, -1}));
}

TEST_F(GuestFxMath, InverseOfThreeByThree) {
    const struct {
        const char *name;
        Words m;
        u32 result;
        Words inverse;
    } cases[] = {
        {"identity", I33, 0, I33},
        {"diag 2", {8192, 0, 0, 0, 8192, 0, 0, 0, 8192}, 0, {2048, 0, 0, 0, 2048, 0, 0, 0, 2048}},
        {"zero", Words(9, 0), 0xFFFFFFFF, {}},
        {"dependent rows", {4096, 8192, 0, 2048, 4096, 0, 0, 0, 4096}, 0xFFFFFFFF, {}},
        {"determinant rounds to 0", {40, 0, 0, 0, 40, 0, 0, 0, 40}, 0xFFFFFFFF, {}},
        {"quarter turn", {0, 4096, 0, -4096, 0, 0, 0, 0, 4096}, 0, {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}},
    };
    for (const auto &c : cases) {
        put(A, c.m);
        put(OUT, Words(9, 0x5555));
        EXPECT_EQ(call2(mtx_inverse33, A, OUT), c.result) << c.name;
        EXPECT_EQ(get(OUT, 9), c.result ? Words(9, 0x5555) : c.inverse) << c.name;
        if (c.result == 0) {
            call2(mtx_inverse33, A, A);
            EXPECT_EQ(get(A, 9), c.inverse) << c.name << " in place";
        }
    }
}

TEST_F(GuestFxMath, InversesUndoTheirMatrix) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> angle(0, 359);
    std::uniform_int_distribution<i32> scale(3072, 6144), move(-1 << 16, 1 << 16);
    for (int i = 0; i < 40; i++) {
        const double t = angle(rng) * M_PI / 180;
        const i32 s = (i32)std::lround(std::sin(t) * 4096), c = (i32)std::lround(std::cos(t) * 4096);
        const i32 k = scale(rng);
        // A rotation about Y, scaled, then moved.
        put(A, {(i32)((i64)c * k >> 12), 0, (i32)(-(i64)s * k >> 12), 0, k, 0, (i32)((i64)s * k >> 12), 0,
                (i32)((i64)c * k >> 12), move(rng), move(rng), move(rng)});
        ASSERT_EQ(call2(mtx_inverse43, A, B), 0u);
        call3(mtx_concat43, A, B, OUT);
        const Words product = get(OUT, 12);
        for (int e = 0; e < 9; e++) EXPECT_NEAR(product[e], I43[e], 8) << i << " element " << e;
        for (int e = 9; e < 12; e++) EXPECT_NEAR(product[e], 0, 600) << i << " element " << e;
        // In place gives the same words.
        const Words separate = get(B, 12);
        ASSERT_EQ(call2(mtx_inverse43, A, A), 0u);
        EXPECT_EQ(get(A, 12), separate) << i;
    }
}

TEST_F(GuestFxMath, InverseOfFourByThree) {
    put(A, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 4096, 8192, -4096});
    EXPECT_EQ(call2(mtx_inverse43, A, OUT), 0u);
    EXPECT_EQ(get(OUT, 12), (Words{4096, 0, 0, 0, 4096, 0, 0, 0, 4096, -4096, -8192, 4096}));
    put(A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3});
    put(OUT, Words(12, 0x5555));
    EXPECT_EQ(call2(mtx_inverse43, A, OUT), 0xFFFFFFFFu);
    EXPECT_EQ(get(OUT, 12), Words(12, 0x5555)) << "a singular matrix leaves dst alone";
    EXPECT_EQ(call2(mtx_inverse43, A, A), 0xFFFFFFFFu);
    EXPECT_EQ(get(A, 12), (Words{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
}

TEST_F(GuestFxMath, RotationsAndShapes) {
    const struct {
        const char *name;
        GuestFn fn;
        size_t words;
        Words expected;
    } cases[] = {
        {"rot22", mtx_rot22, 4, {300, 200, -200, 300}},
        {"rot_x33", mtx_rot_x33, 9, {4096, 0, 0, 0, 300, 200, 0, -200, 300}},
        {"rot_y33", mtx_rot_y33, 9, {300, 0, -200, 0, 4096, 0, 200, 0, 300}},
        {"rot_z33", mtx_rot_z33, 9, {300, 200, 0, -200, 300, 0, 0, 0, 4096}},
        {"rot_x43", mtx_rot_x43, 12, {4096, 0, 0, 0, 300, 200, 0, -200, 300, 0, 0, 0}},
        {"rot_y43", mtx_rot_y43, 12, {300, 0, -200, 0, 4096, 0, 200, 0, 300, 0, 0, 0}},
        {"rot_z43", mtx_rot_z43, 12, {300, 200, 0, -200, 300, 0, 0, 0, 4096, 0, 0, 0}},
        {"rot_z44", mtx_rot_z44, 16, {300, 200, 0, 0, -200, 300, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096}},
    };
    for (const auto &c : cases) {
        put(A, Words(17, 0x77));
        call3(c.fn, A, 200, 300);
        EXPECT_EQ(get(A, c.words), c.expected) << c.name;
        EXPECT_EQ((i32)mem_read32(A + 4 * (u32)c.words), 0x77) << c.name << " writes nothing past its matrix";
    }
}

TEST_F(GuestFxMath, IdentitiesScalesAndCopies) {
    put(A, Words(16, 0x77));
    R(0) = A;
    call(mtx_identity44);
    EXPECT_EQ(get(A, 16), (Words{4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096}));
    R(0) = A;
    call(mtx_identity43);
    EXPECT_EQ(get(A, 12), I43);
    R(0) = A;
    call(mtx_identity33);
    EXPECT_EQ(get(A, 9), I33);
    put(A, Words(4, 0x77));
    R(0) = A;
    call(mtx_identity22);
    EXPECT_EQ(get(A, 4), (Words{4096, 0, 0, 4096}));

    R(0) = A; R(1) = 5; R(2) = 6; R(3) = 7;
    call(mtx_scale33);
    EXPECT_EQ(get(A, 9), (Words{5, 0, 0, 0, 6, 0, 0, 0, 7}));
    put(A, Words(12, 0x77));
    R(0) = A; R(1) = 5; R(2) = 6; R(3) = 7;
    call(mtx_scale43);
    EXPECT_EQ(get(A, 12), (Words{5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0}));

    // Scaling rows of an existing matrix: row r by the r-th factor, truncated.
    const Words m = {4096, 1, -1, 2, 4096, 3, -3, 4, 4096, 11, 12, 13};
    put(A, m);
    R(0) = A; R(1) = OUT; R(2) = 2048; R(3) = 8192;
    stack_args({6144});
    call(mtx_scale_apply43);
    SP += 4;
    EXPECT_EQ(get(OUT, 12), (Words{2048, 0, -1, 4, 8192, 6, -5, 6, 6144, 11, 12, 13}));
    R(0) = A; R(1) = A; R(2) = 2048; R(3) = 8192;
    stack_args({6144});
    call(mtx_scale_apply33);
    SP += 4;
    EXPECT_EQ(get(A, 12), (Words{2048, 0, -1, 4, 8192, 6, -5, 6, 6144, 11, 12, 13})) << "in place";

    // Copies between the shapes.
    put(A, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    put(OUT, Words(16, 0x77));
    call2(mtx_copy33_to43, A, OUT);
    EXPECT_EQ(get(OUT, 13), (Words{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0x77}));
    call2(mtx_copy43_to44, A, OUT);
    EXPECT_EQ(get(OUT, 16), (Words{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 4096}));
    put(OUT, Words(16, 0x77));
    call2(mtx_copy44_to43, A, OUT);
    EXPECT_EQ(get(OUT, 13), (Words{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 0x77}));
}

TEST_F(GuestFxMath, AxisRotationMatchesThePlainRotations) {
    const struct {
        V3 axis;
        GuestFn plain;
    } axes[] = {{{4096, 0, 0}, mtx_rot_x33}, {{0, 4096, 0}, mtx_rot_y33}, {{0, 0, 4096}, mtx_rot_z33}};
    const std::pair<i32, i32> angles[] = {{0, 4096}, {4096, 0}, {2896, 2896}, {-1567, -3784}, {2048, -3547}};
    for (const auto &a : axes)
        for (const auto &[s, c] : angles) {
            put3(B, a.axis);
            R(0) = A; R(1) = B; R(2) = (u32)s; R(3) = (u32)c;
            call(mtx_rot_axis33);
            call3(a.plain, OUT, (u32)s, (u32)c);
            EXPECT_EQ(get(A, 9), get(OUT, 9)) << a.axis[0] << a.axis[1] << a.axis[2] << " s=" << s << " c=" << c;
        }
    // A diagonal axis: rotating the axis itself leaves it (nearly) in place,
    // and the 4x3 form clears the translation.
    put3(B, {2365, 2365, 2365});
    put(A, Words(12, 0x77));
    R(0) = A; R(1) = B; R(2) = 2896; R(3) = 2896;
    call(mtx_rot_axis43);
    EXPECT_EQ(get(A + 36, 3), (Words{0, 0, 0}));
    call3(vec_mul_mtx33, B, A, OUT);
    for (i32 v : get3(OUT)) EXPECT_NEAR(v, 2365, 4);
}

TEST_F(GuestFxMath, TranslationAppliedInTheMatrixFrame) {
    // A quarter turn about Z at (100, 200, 300): moving by (4096, 0, 0) in
    // its own frame moves along the rotated x axis (0, 1, 0).
    const Words m = {0, 4096, 0, -4096, 0, 0, 0, 0, 4096, 100, 200, 300};
    put(A, m);
    put(OUT, Words(12, 0x77));
    R(0) = A; R(1) = OUT; R(2) = 4096; R(3) = 0;
    stack_args({8192});
    call(mtx_trans_apply43);
    SP += 4;
    EXPECT_EQ(get(OUT, 12), (Words{0, 4096, 0, -4096, 0, 0, 0, 0, 4096, 100, 4296, 8492}));
    R(0) = A; R(1) = A; R(2) = 4096; R(3) = 0;
    stack_args({8192});
    call(mtx_trans_apply43);
    SP += 4;
    Words moved = m;
    moved[10] = 4296;
    moved[11] = 8492;
    EXPECT_EQ(get(A, 12), moved) << "in place only the translation changes";
}

// ---- Arctangent ---------------------------------------------------------------

i32 ratio(i32 p, i32 q) { return (i32)((((i64)p << 32) / q + 0x80000) >> 20); }

TEST_F(GuestFxMath, TwoArgumentArctangentInEveryOctant) {
    // (a, b, base, sign, p, q): result = base + sign * T(p, q).
    const struct {
        i32 a, b;
        u32 base;
        int sign;
        i32 p, q;
        u32 rad_base;
    } rows[] = {
        {3, 7, 0, +1, 3, 7, 0},
        {5, 5, 0x2000, 0, 0, 0, 3217},
        {7, 3, 0x4000, -1, 3, 7, 6434},
        {9, 0, 0x4000, 0, 0, 0, 6434},
        {3, -7, 0x8000, -1, 3, 7, 12868},
        {5, -5, 0x6000, 0, 0, 0, 9651},
        {7, -3, 0x4000, +1, 3, 7, 6434},
        {0, 0, 0, 0, 0, 0, 0},
        {0, 7, 0, 0, 0, 0, 0},
        {0, -1, 0x8000, 0, 0, 0, 12868},
        {-3, -7, 0x8000, +1, 3, 7, (u32)-12868},
        {-5, -5, 0xA000, 0, 0, 0, (u32)-9651},
        {-7, -3, 0xC000, -1, 3, 7, (u32)-6434},
        {-1, 0, 0xC000, 0, 0, 0, (u32)-6434},
        {-3, 7, 0x10000, -1, 3, 7, 0},
        {-5, 5, 0xE000, 0, 0, 0, (u32)-3217},
        {-7, 3, 0xC000, +1, 3, 7, (u32)-6434},
        {1, 1, 0x2000, 0, 0, 0, 3217},
        {100000, 100001, 0, +1, 100000, 100001, 0},  // the ratio rounds to 4096: entry 128
        {-1, 1000000, 0x10000, -1, 1, 1000000, 0},   // entry 0 is 0: 0x10000 wraps to 0
        {-10000, 1000000, 0x10000, -1, 10000, 1000000, 0},  // entry 1: just below a full turn
    };
    for (const auto &r : rows) {
        const u32 index = r.sign ? (u32)(ratio(r.p, r.q) >> 5) : 0;
        const u32 t = r.sign ? atan_entry(index) : 0;
        const u32 rt = r.sign ? (u32)atan_rad_entry(index) : 0;
        const u32 angle = (r.base + (u32)(r.sign * (i32)t)) & 0xFFFF;
        const i32 radians = (i16)(r.rad_base + (u32)(r.sign * (i32)rt));
        EXPECT_EQ(call2(fx_atan2, (u32)r.a, (u32)r.b), angle) << r.a << "," << r.b;
        EXPECT_EQ((i32)call2(fx_atan2_rad, (u32)r.a, (u32)r.b), radians) << r.a << "," << r.b;
    }
    EXPECT_EQ(ratio(100000, 100001) >> 5, 128);
    EXPECT_EQ(call2(fx_atan2, 100000, 100001), (u32)atan_entry(128));
    EXPECT_EQ(call2(fx_atan2, (u32)-1, 1000000), 0u) << "never negative: 0x10000 - 0 is 0";
    EXPECT_EQ(call2(fx_atan2, (u32)-10000, 1000000), 0x10000u - atan_entry(1));
}

TEST_F(GuestFxMath, OneArgumentArctangentInRadians) {
    const struct {
        i32 x, expected;
    } cases[] = {
        {0, 0},
        {2048, atan_rad_entry(64)},
        {4095, atan_rad_entry(127)},
        {4096, 3217},
        {8192, 6434 - atan_rad_entry(64)},
        {-2048, -atan_rad_entry(64)},
        {-4096, -3217},
        {-8192, atan_rad_entry(64) - 6434},
        {0x7FFFFFFF, 6434 - atan_rad_entry(0)},
    };
    for (const auto &c : cases) EXPECT_EQ((i32)call2(fx_atan_rad, (u32)c.x, 0), c.expected) << c.x;
}

TEST_F(GuestFxMath, MostNegativeArgumentsStayInsideTheTables) {
    // Words around the tables that no argument may reach.
    mem_write16(ATAN_TABLE - 2, 0x7777);
    mem_write16(ATAN_TABLE + 2 * 129, 0x7777);
    mem_write16(ATAN_RAD_TABLE - 2, 0x7777);
    mem_write16(ATAN_RAD_TABLE + 2 * 129, 0x7777);
    const i32 m = INT32_MIN;
    const std::pair<i32, i32> args[] = {{m, 1}, {1, m}, {m, m}, {m, -1}, {-1, m}, {m, 0}, {0, m}, {m, 5}, {5, m}};
    for (const auto &[a, b] : args) {
        const u32 angle = call2(fx_atan2, (u32)a, (u32)b);
        EXPECT_LE(angle, 0xFFFFu);
        const i32 radians = (i32)call2(fx_atan2_rad, (u32)a, (u32)b);
        EXPECT_GE(radians, -12868 - 3300);
        EXPECT_LE(radians, 12868 + 3300);
        for (u32 base : {0u, 0x2000u, 0x4000u, 0x6000u, 0x8000u, 0xA000u, 0xC000u, 0xE000u, 0x10000u}) {
            EXPECT_NE(angle, (base + 0x7777) & 0xFFFF) << a << "," << b;
            EXPECT_NE(angle, (base - 0x7777) & 0xFFFF) << a << "," << b;
        }
    }
    const i32 r = (i32)call2(fx_atan_rad, (u32)m, 0);
    EXPECT_EQ(r, atan_rad_entry(0) - 6434);
}

}  // namespace
