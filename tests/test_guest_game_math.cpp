// The game core's movement, frame-counter, vector, angle, random and matrix
// routines, run with the translated math layer under them and the program's
// tables laid out with synthetic contents.
#include "guest_fixture.h"
#include "guest_math_fixture.h"
#include "program_data.h"

namespace {

constexpr u32 VALUE = 0x02100000;
constexpr u32 POINT = 0x02100100;
constexpr u32 TARGET = 0x02100200;
constexpr u32 OUT = 0x02100300;
constexpr u32 CTRL = 0x02100400;
constexpr u32 MA = 0x02100500, MB = 0x02100600, MO = 0x02100700;
constexpr u32 RANDOM = 0x027E0764;

void put_vec(u32 a, i32 x, i32 y, i32 z) {
    mem_write32(a, (u32)x);
    mem_write32(a + 4, (u32)y);
    mem_write32(a + 8, (u32)z);
}
i32 comp(u32 a, u32 i) { return (i32)mem_read32(a + 4 * i); }

void seed_random(u64 state) {
    mem_write32(RANDOM + 0, (u32)state);
    mem_write32(RANDOM + 4, (u32)(state >> 32));
    mem_write32(RANDOM + 8, 0x6C078965);
    mem_write32(RANDOM + 12, 0x5D588B65);
    mem_write32(RANDOM + 16, 0x269EC3);
    mem_write32(RANDOM + 20, 0);
}
u64 random_state() { return (u64)mem_read32(RANDOM + 4) << 32 | mem_read32(RANDOM); }

class GameMath : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        program_data::sine_table();
        program_data::game_core_constants();
        guest_math::lay_out_atan_tables();
        seed_random(0);
    }
};

TEST_F(GameMath, ApproachS32StepsAndSnaps) {
    const struct { i32 value, target, step, now; u32 result; } cases[] = {
        {10, 20, 3, 13, 0},  {10, 20, -3, 13, 0}, {19, 20, 3, 20, 1}, {10, 10, 0, 10, 1},
        {10, 11, 0, 10, 0},  {30, 20, 4, 26, 0},  {22, 20, 4, 20, 1},
        {0x7FFFFFF0, (i32)0x80000010, 0x40, (i32)0x80000010, 1},  // difference wraps: goes up
    };
    for (const auto &c : cases) {
        mem_write32(VALUE, (u32)c.value);
        R(0) = VALUE; R(1) = (u32)c.target; R(2) = (u32)c.step;
        call(approach_s32);
        EXPECT_EQ((i32)mem_read32(VALUE), c.now) << c.value << " -> " << c.target;
        EXPECT_EQ(R(0), c.result) << c.value << " -> " << c.target;
    }
}

TEST_F(GameMath, ApproachS16TurnsTheShortWayAndNeverReportsUnsignedTargets) {
    const struct { u16 value; u32 target; i32 step; u16 now; u32 result; } cases[] = {
        {0x7FF0, (u32)-32752, 64, 0x8010, 1},   // +32 through 0x7FFF
        {0x7FF0, (u32)-32752, 16, 0x8000, 0},
        {0x8000, 0xC000, 0x4000, 0xC000, 0},   // reached, never reported
        {0x0010, 0xFFFFFFF0, -8, 0x0008, 0},   // negative step: same magnitude
        {0x0000, 0x0100, 0x40, 0x0040, 0},
    };
    for (const auto &c : cases) {
        mem_write16(VALUE, c.value);
        R(0) = VALUE; R(1) = c.target; R(2) = (u32)c.step;
        call(approach_s16);
        EXPECT_EQ(mem_read16(VALUE), c.now) << std::hex << c.value << " -> " << c.target;
        EXPECT_EQ(R(0), c.result) << std::hex << c.value << " -> " << c.target;
    }
}

TEST_F(GameMath, ApproachS16FractionStopsOnAZeroStep) {
    const struct { u16 value; u32 target; i32 fraction; u16 now; u32 result; } cases[] = {
        {101, 100, 2048, 100, 1},   // d = 1: t = 1, stored
        {99, 100, 2048, 99, 1},     // d = -1: t = 0, not stored, reported
        {0, 100, 2048, 50, 0},
        {0, 0xC000, 4096, 0xC000, 0},
        {0, 100, 4096, 100, 1},
        {0, 100, 8192, 200, 0},     // not clamped: overshoots
    };
    for (const auto &c : cases) {
        mem_write16(VALUE, c.value);
        R(0) = VALUE; R(1) = c.target; R(2) = (u32)c.fraction;
        call(approach_s16_fraction);
        EXPECT_EQ(mem_read16(VALUE), c.now) << c.value;
        EXPECT_EQ(R(0), c.result) << c.value;
    }
}

TEST_F(GameMath, VecApproachMovesAlongTheLineAndArrivesPerAxis) {
    // Equal points: 1 and nothing written (a sentinel after the vector stays).
    put_vec(POINT, 5, 6, 7);
    put_vec(TARGET, 5, 6, 7);
    R(0) = POINT; R(1) = TARGET; R(2) = 4096;
    call(vec_approach);
    EXPECT_EQ(R(0), 1u);
    // Only y differs: the ground-plane form sees no direction and moves nothing.
    put_vec(TARGET, 5, 9000, 7);
    R(0) = POINT; R(1) = TARGET; R(2) = 4096;
    call(vec_approach_xz);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(comp(POINT, 1), 6);
    // (0,0,0) toward (3,0,4) x 4096 by 1.0: along (0.6, 0, 0.8).
    put_vec(POINT, 0, 0, 0);
    put_vec(TARGET, 3 * 4096, 0, 4 * 4096);
    R(0) = POINT; R(1) = TARGET; R(2) = 4096;
    call(vec_approach);
    EXPECT_EQ(R(0), 0u);
    EXPECT_NEAR(comp(POINT, 0), 2458, 2);
    EXPECT_EQ(comp(POINT, 1), 0);
    EXPECT_NEAR(comp(POINT, 2), 3277, 2);
    // A step covering the rest lands on the target on every axis.
    R(0) = POINT; R(1) = TARGET; R(2) = 10 * 4096;
    call(vec_approach);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(comp(POINT, 0), 3 * 4096);
    EXPECT_EQ(comp(POINT, 2), 4 * 4096);
}

TEST_F(GameMath, VecApproachDividedCopiesOrMovesAFraction) {
    put_vec(POINT, 0, 100, -100);
    put_vec(TARGET, 1000, 0, 101);
    R(0) = POINT; R(1) = TARGET; R(2) = 8192;
    call(vec_approach_divided);
    EXPECT_EQ(comp(POINT, 0), 500);
    EXPECT_EQ(comp(POINT, 1), 50);
    EXPECT_EQ(comp(POINT, 2), 1);   // -100 + rmul(201, 0.5) = -100 + 101
    for (i32 n : {4096, 0, -5}) {
        put_vec(POINT, 0, 0, 0);
        R(0) = POINT; R(1) = TARGET; R(2) = (u32)n;
        call(vec_approach_divided);
        EXPECT_EQ(comp(POINT, 0), 1000);
        EXPECT_EQ(comp(POINT, 2), 101);
    }
}

// The smooth routines call approach_s32 and approach_s32_smooth for real here.
TEST_F(GameMath, SmoothApproachOverTheRealSteps) {
    mem_write32(VALUE, 0);
    const i32 seq[] = {500, 750, 875, 938};
    for (i32 want : seq) {
        R(0) = VALUE; R(1) = 1000; R(2) = 2048; R(3) = 0;
        stack_args({0x7FFFFFFF});
        call(approach_s32_smooth);
        SP += 4;
        EXPECT_EQ((i32)mem_read32(VALUE), want);
    }
    mem_write32(VALUE, 0);
    R(0) = VALUE; R(1) = 1000; R(2) = 256; R(3) = 10;
    stack_args({50});
    call(approach_s32_smooth);
    SP += 4;
    EXPECT_EQ((i32)mem_read32(VALUE), 50);
    EXPECT_EQ(R(0), 0u);

    put_vec(POINT, 0, 0, 0);
    put_vec(TARGET, 4096, -8192, 12345);
    R(0) = POINT; R(1) = TARGET; R(2) = 4096; R(3) = 0;
    stack_args({0x7FFFFFFF});
    call(vec_approach_smooth);
    SP += 4;
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(comp(POINT, 0), 4096);
    EXPECT_EQ(comp(POINT, 1), -8192);
    EXPECT_EQ(comp(POINT, 2), 12345);
}

// AnimCtrl: kind, flags, speed, frame, start, end, loop.
void put_ctrl(u16 kind, i32 speed, i32 frame, i32 start, i32 end, i32 loop, u16 flags = 0) {
    mem_write16(CTRL + 0, kind);
    mem_write16(CTRL + 2, flags);
    mem_write32(CTRL + 4, (u32)speed);
    mem_write32(CTRL + 8, (u32)frame);
    mem_write32(CTRL + 12, (u32)start);
    mem_write32(CTRL + 16, (u32)end);
    mem_write32(CTRL + 20, (u32)loop);
}
constexpr i32 F = 4096;

TEST_F(GameMath, FrameCounterPassesFramesAcrossWraps) {
    struct Case { u16 kind; i32 speed, frame, start, end, loop, f; u32 passes; };
    const Case cases[] = {
        {0, F, 9 * F, 0, 10 * F, 0, 9 * F + F / 2, 1},
        {0, F, 9 * F, 0, 10 * F, 0, 10 * F, 1},
        {0, F, 9 * F, 0, 10 * F, 0, 0, 0},
        {0, F, 5 * F, 0, 10 * F, 0, 5 * F, 1},
        {0, F, 5 * F, 0, 10 * F, 0, 6 * F, 0},
        {0, -F, F / 2, 0, 10 * F, 10 * F, 0, 1},
        {0, -F, F / 2, 0, 10 * F, 10 * F, 9 * F + F / 2, 1},
        {0, -F, F / 2, 0, 10 * F, 10 * F, 9 * F, 0},
        {1, F, 10 * F, 0, 10 * F, 0, 10 * F, 0},
        {1, F, 10 * F, 0, 10 * F, 0, 9 * F, 0},
        {1, 3 * F, 9 * F, 0, 10 * F, 0, 9 * F, 1},
        {2, F, 5 * F, 0, 10 * F, 0, 5 * F, 0},
    };
    for (const auto &c : cases) {
        put_ctrl(c.kind, c.speed, c.frame, c.start, c.end, c.loop);
        R(0) = CTRL; R(1) = (u32)c.f;
        call(anim_ctrl_passes_frame);
        EXPECT_EQ(R(0), c.passes) << "kind " << c.kind << " frame " << c.frame << " f " << c.f;
    }
    put_ctrl(0, F, 9 * F, 0, 10 * F, 0);
    R(0) = CTRL;
    call(anim_ctrl_reaches_end);
    EXPECT_EQ(R(0), 1u);
    put_ctrl(0, -F, F / 2, 0, 10 * F, 10 * F);
    R(0) = CTRL;
    call(anim_ctrl_reaches_end);
    EXPECT_EQ(R(0), 1u);
}

TEST_F(GameMath, FrameCounterAdvances) {
    put_ctrl(0, F, 9 * F, 0, 10 * F, 0);
    R(0) = CTRL;
    call(anim_ctrl_advance);
    EXPECT_EQ(comp(CTRL, 2), 0);
    EXPECT_EQ(mem_read16(CTRL + 2), 3u);
    // Loop = end: the flags are set but the frame stays past the end and goes on.
    put_ctrl(0, F, 9 * F, 0, 10 * F, 10 * F);
    for (i32 want : {10 * F, 11 * F}) {
        R(0) = CTRL;
        call(anim_ctrl_advance);
        EXPECT_EQ(comp(CTRL, 2), want);
        EXPECT_EQ(mem_read16(CTRL + 2), 3u);
    }
    // Clamp: stops at the end with 0xC; later advances clear only bit 2.
    put_ctrl(1, 3 * F, 9 * F, 0, 10 * F, 0);
    R(0) = CTRL;
    call(anim_ctrl_is_done);
    EXPECT_EQ(R(0), 0u);
    R(0) = CTRL;
    call(anim_ctrl_advance);
    EXPECT_EQ(comp(CTRL, 2), 10 * F);
    EXPECT_EQ(mem_read16(CTRL + 2), 0xCu);
    R(0) = CTRL;
    call(anim_ctrl_is_done);
    EXPECT_EQ(R(0), 1u);
    R(0) = CTRL;
    call(anim_ctrl_advance);
    EXPECT_EQ(comp(CTRL, 2), 10 * F);
    EXPECT_EQ(mem_read16(CTRL + 2), 0x8u);
    // Other kinds only add the speed.
    put_ctrl(2, F, 5 * F, 0, 10 * F, 0);
    R(0) = CTRL;
    call(anim_ctrl_advance);
    EXPECT_EQ(comp(CTRL, 2), 6 * F);
    // Init and reverse.
    R(0) = CTRL; R(1) = 7 * F;
    call(anim_ctrl_init_end);
    EXPECT_EQ(comp(CTRL, 1), F);
    EXPECT_EQ(comp(CTRL, 4), 7 * F);
    R(0) = CTRL;
    call(anim_ctrl_reverse);
    EXPECT_EQ(comp(CTRL, 1), -F);
    EXPECT_EQ(comp(CTRL, 2), 0);
    EXPECT_EQ(comp(CTRL, 5), 7 * F);
}

TEST_F(GameMath, RandomGeneratorSequenceAndDraws) {
    R(0) = 0;
    call(random_dir4_except);
    EXPECT_EQ(R(0), 1u);                    // value 0: index 0 of {1, 2, 3}
    EXPECT_EQ(random_state(), 0x269EC3u);
    const u64 next = 0x269EC3ull * 0x5D588B656C078965ull + 0x269EC3;
    R(0) = 0;
    call(random_dir4_except);
    EXPECT_EQ(random_state(), next);
    const u32 value = (u32)(next >> 32);
    EXPECT_GE(value, 1u << 30);
    EXPECT_LT(value, 1u << 31);
    EXPECT_EQ(R(0), 2u);                    // (value x 3) >> 32 = 1 -> list entry 2
    // An argument outside 0..3 draws from 0, 1, 2 without writing past the list.
    seed_random(0);
    R(0) = 9;
    call(random_dir4_except);
    EXPECT_EQ(R(0), 0u);
    // Random frame: start 0, end 4.0 gives count 5; an empty range keeps start.
    seed_random(next);                      // the draw after value: high word of the next step
    put_ctrl(0, F, 0, 0, 4 * F, 0);
    R(0) = CTRL;
    call(anim_ctrl_random_frame);
    const u64 after = next * 0x5D588B656C078965ull + 0x269EC3;
    EXPECT_EQ(comp(CTRL, 2), (i32)((((u64)(u32)(after >> 32) * 5) >> 32) << 12));
    put_ctrl(0, F, 99, F / 2, F + F / 5, 0);
    R(0) = CTRL;
    call(anim_ctrl_random_frame);
    EXPECT_EQ(comp(CTRL, 2), F / 2);
    // Constant tables: indices as given, halfwords sign-extended.
    R(0) = 2; call(const_word_table2_get); EXPECT_EQ(R(0), 0x102u);
    R(0) = 3; call(const_word_table3_get); EXPECT_EQ(R(0), 0x203u);
    R(0) = 1; call(const_word_table_get); EXPECT_EQ(R(0), 1u);
    R(0) = 2; call(const_s16_table_get); EXPECT_EQ((i32)R(0), -32768);
    R(0) = 1; call(const_s16_table_get); EXPECT_EQ((i32)R(0), 0x7FFF);
}

TEST_F(GameMath, RotationsPolarOffsetsAndAngles) {
    put_vec(POINT, 4096, 0, 0);
    R(0) = 0x4000; R(1) = POINT;
    call(vec_rotate_y);
    EXPECT_EQ(comp(POINT, 0), 0);
    EXPECT_EQ(comp(POINT, 2), -4096);
    put_vec(POINT, 0, 0, 4096);
    R(0) = 0x400F; R(1) = POINT;           // low 4 bits make no difference
    call(vec_rotate_y);
    EXPECT_EQ(comp(POINT, 0), 4096);
    EXPECT_EQ(comp(POINT, 2), 0);
    put_vec(POINT, 7, 4096, 0);
    R(0) = 0x14000; R(1) = POINT;          // only the low 16 bits count
    call(vec_rotate_x);
    EXPECT_EQ(comp(POINT, 0), 7);
    EXPECT_EQ(comp(POINT, 1), 0);
    EXPECT_EQ(comp(POINT, 2), 4096);

    put_vec(POINT, 100, 200, 300);
    R(0) = POINT; R(1) = OUT; R(2) = 8192; R(3) = 0;
    stack_args({0x4000});
    call(vec_polar_offset);
    SP += 4;
    EXPECT_EQ(comp(OUT, 0), 8292);
    EXPECT_EQ(comp(OUT, 1), 200);
    EXPECT_EQ(comp(OUT, 2), 300);
    R(0) = POINT; R(1) = OUT; R(2) = 8192; R(3) = 0x4000;
    stack_args({0x1234});
    call(vec_polar_offset);
    SP += 4;
    EXPECT_EQ(comp(OUT, 0), 100);
    EXPECT_EQ(comp(OUT, 1), 8392);
    EXPECT_EQ(comp(OUT, 2), 300);

    put_vec(POINT, 0, 0, 0);
    put_vec(TARGET, 0, 0, 4096);
    const u32 dist = OUT, pitch = OUT + 4, yaw = OUT + 8;
    mem_write32(pitch, 0xAAAAAAAA);
    mem_write32(yaw, 0xAAAAAAAA);
    R(0) = POINT; R(1) = TARGET; R(2) = dist; R(3) = pitch;
    stack_args({yaw});
    call(vec_angles_to);
    SP += 4;
    EXPECT_EQ(comp(OUT, 0), 4096);
    EXPECT_EQ(mem_read32(pitch), 0xAAAA0000u);  // halfword stores
    EXPECT_EQ(mem_read32(yaw), 0xAAAA0000u);
}

TEST_F(GameMath, TiltFromTheReferencePoint) {
    put_vec(0x027E0D0C, 4096, 0, 4096);
    put_vec(POINT, 4096, -5, 4096);
    R(0) = POINT;
    call(vec_tilt_from_ref);
    EXPECT_EQ(R(0), 0x4000u);               // y <= 0: no computation
    put_vec(POINT, 4096, 8192, 4096);       // straight above
    R(0) = POINT;
    call(vec_tilt_from_ref);
    EXPECT_LE(R(0), 0x40u);
}

TEST_F(GameMath, LengthsSetAndClamped) {
    put_vec(POINT, 0, 0, 0);
    R(0) = POINT; R(1) = 4096;
    call(vec_set_length_or_random);
    EXPECT_EQ(random_state(), 0x269EC3u);   // one step, value 0: index 0
    EXPECT_EQ(comp(POINT, 0), 0);
    EXPECT_EQ(comp(POINT, 1), 0);
    EXPECT_EQ(comp(POINT, 2), 4096);
    put_vec(POINT, 3 * 4096, 0, 4 * 4096);
    R(0) = POINT; R(1) = 10 * 4096;
    call(vec_set_length_or_random);
    EXPECT_NEAR(comp(POINT, 0), 6 * 4096, 8);
    EXPECT_NEAR(comp(POINT, 2), 8 * 4096, 8);

    put_vec(POINT, 3 * 4096, 0, 4 * 4096);  // length 5.0
    R(0) = POINT; R(1) = 5 * 4096; R(2) = OUT;
    call(vec_clamp_length);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(comp(OUT, 2), 4 * 4096);
    R(0) = POINT; R(1) = 5 * 2048; R(2) = OUT;
    call(vec_clamp_length);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(comp(OUT, 0), 3 * 2048);
    EXPECT_EQ(comp(OUT, 2), 4 * 2048);
    put_vec(POINT, 0, 0, 0);
    R(0) = POINT; R(1) = 4096; R(2) = 8192; R(3) = OUT;
    call(vec_clamp_length_range);
    EXPECT_EQ(comp(OUT, 0), 0);
    put_vec(POINT, 3 * 4096, 777, 4 * 4096);
    R(0) = POINT; R(1) = 5 * 2048; R(2) = OUT;
    call(vec_clamp_length_xz);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(comp(OUT, 0), 3 * 2048);
    EXPECT_EQ(comp(OUT, 1), 777);
    R(0) = POINT; R(1) = 10 * 4096; R(2) = 20 * 4096; R(3) = OUT;
    call(vec_clamp_length_xz_range);
    EXPECT_EQ(comp(OUT, 0), 6 * 4096);
    EXPECT_EQ(comp(OUT, 1), 777);
    EXPECT_EQ(comp(OUT, 2), 8 * 4096);
}

TEST_F(GameMath, AngleSectorsAndFacing) {
    const struct { u32 angle, quadrant; } quads[] = {
        {0x1FFF, 2}, {0x2000, 0}, {0x9FFF, 3}, {0xA000, 1}, {0xE000, 2}, {0x12000, 0}, {0x6000, 3}};
    for (const auto &q : quads) {
        R(0) = q.angle;
        call(angle_to_quadrant);
        EXPECT_EQ(R(0), q.quadrant) << std::hex << q.angle;
    }
    const struct { u32 angle, dir; } dirs[] = {{0xF05A, 7}, {0xF05B, 0}, {0x105A, 0}, {0x105B, 1}, {0xFFFF, 0}};
    for (const auto &d : dirs) {
        R(0) = d.angle;
        call(angle_to_dir8);
        EXPECT_EQ(R(0), d.dir) << std::hex << d.angle;
    }
    R(0) = 4; call(dir8_to_angle); EXPECT_EQ((i32)R(0), -32768);
    R(0) = 9; call(dir8_to_angle); EXPECT_EQ(R(0), 0x2000u);
    const struct { u32 a, b; i32 factor; } facing[] = {
        {0x1234, 0x1234, 4096}, {0x4000, 0, 0}, {0, 0x4000, 0}, {0x8000, 0, 0}, {0x2000, 0, 1024}};
    for (const auto &f : facing) {
        R(0) = f.a; R(1) = f.b;
        call(angle_facing_factor);
        EXPECT_EQ((i32)R(0), f.factor) << std::hex << f.a << " " << f.b;
    }
}

// The view cone with fx_atan2 stood in by the true angle, so that the
// degrees and the edges are exact.
TEST_F(GameMath, ViewCone) {
    dispatch_register_host(ADDR(fx_atan2), 0, [](CpuContext *c) {
        const double a = std::atan2((double)(i32)c->r[0], (double)(i32)c->r[1]);
        c->r[0] = (u32)std::lround(a * 65536 / (2 * M_PI)) & 0xFFFF;
    });
    put_vec(POINT, 0, 0, 0);
    const i32 cone90 = 90 * 4096;
    const struct { i32 tx, tz, range, cone; u32 inside; } cases[] = {
        {4096, 4096, 8 * 4096, cone90, 1},      // 45 degrees off, exactly half the cone
        {4240, 4096, 8 * 4096, cone90, 0},      // about 46 degrees
        {0, 4096, 4096, cone90, 1},             // exactly at range
        {0, 4097, 4096, cone90, 0},
        {-4096, -4096, 8 * 4096, 0x168000, 1},  // 360: distance only
        {0, 4096, 8 * 4096, 0, 0},              // no cone
    };
    for (const auto &c : cases) {
        put_vec(TARGET, c.tx, 0, c.tz);
        R(0) = POINT; R(1) = 0; R(2) = (u32)c.range; R(3) = (u32)c.cone;
        stack_args({TARGET});
        call(point_in_view_cone);
        SP += 4;
        EXPECT_EQ(R(0), c.inside) << c.tx << "," << c.tz;
    }
}

void put_mtx(u32 a, std::initializer_list<i32> w) {
    u32 i = 0;
    for (i32 v : w) mem_write32(a + 4 * i++, (u32)v);
}

TEST_F(GameMath, MatrixProducts) {
    put_mtx(MA, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 4096, 8192, 12288});
    put_mtx(MB, {0, 4096, 0, -4096, 0, 0, 0, 0, 4096, 40960, 0, 0});
    R(0) = MA; R(1) = MB; R(2) = MO;
    call(mtx_concat43_mla);
    // translation: (1, 2, 3) rotated by b plus (10, 0, 0)
    const i32 want[] = {0, 4096, 0, -4096, 0, 0, 0, 0, 4096, 40960 - 8192, 4096, 12288};
    for (u32 i = 0; i < 12; i++) EXPECT_EQ(comp(MO, i), want[i]) << i;
    // out = b: same result through the temporary.
    R(0) = MA; R(1) = MB; R(2) = MB;
    call(mtx_concat43_mla);
    for (u32 i = 0; i < 12; i++) EXPECT_EQ(comp(MB, i), want[i]) << i;
    // 16.0 on the diagonal: the 32-bit sums wrap to 0.
    put_mtx(MA, {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000});
    R(0) = MA; R(1) = MA; R(2) = MO;
    call(mtx_concat33_mla);
    EXPECT_EQ(comp(MO, 0), 0);
    EXPECT_EQ(comp(MO, 4), 0);
    put_mtx(MA, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    put_vec(TARGET, 11, 22, 33);
    R(0) = TARGET; R(1) = MA; R(2) = MO;
    call(mtx44_from_rot_trans);
    const i32 m44[] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 11, 22, 33, 4096};
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(comp(MO, i), m44[i]) << i;
}

}  // namespace
