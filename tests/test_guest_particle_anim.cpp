// Particle animations, behaviours, the emitter frame, random directions and
// child bursts, on records laid out in guest memory.
#include "guest_fixture.h"
#include <array>
#include "program_data.h"

namespace {

constexpr u32 RANDOM = 0x027E0370;
constexpr u32 P = 0x02100000, PARENT = 0x02100100;  // particles
constexpr u32 RES = 0x02100200;                      // an EmitterResource
constexpr u32 HEADER = 0x02100300, ANIM = 0x02100400, CHILD = 0x02100480, PARAMS = 0x02100500;
constexpr u32 EM = 0x02100600;  // an emitter
constexpr u32 ACC = 0x02100700, OUT = 0x02100720, IN = 0x02100740;
constexpr u32 FREE = 0x02100800;  // a particle list
constexpr u32 SPARE = 0x02100900;  // free particle records
constexpr u32 REFERENCE = 0x02055C7C;

using Vec = std::array<i32, 3>;

class ParticleAnim : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        program_data::sine_table();
        mem_write32(RES + 0, HEADER);
        for (u32 off : {4u, 8u, 12u, 16u}) mem_write32(RES + off, ANIM);
        mem_write32(RES + 20, CHILD);
        mem_write32(EM + 32, RES);
        mem_write32(EM + 120, 0x80000000u);
    }
    void anim(GuestFn fn, u32 t) { call_with(fn, {P, RES, t}); }
    void behave(GuestFn fn) { call_with(fn, {PARAMS, P, ACC, EM}); }
    Vec vec(u32 a) { return {(i32)mem_read32(a), (i32)mem_read32(a + 4), (i32)mem_read32(a + 8)}; }
    void set_vec(u32 a, Vec v) {
        for (u32 i = 0; i < 3; i++) mem_write32(a + 4 * i, (u32)v[i]);
    }
    Vec vec16(u32 a) { return {(i16)mem_read16(a), (i16)mem_read16(a + 2), (i16)mem_read16(a + 4)}; }
    void set_vec16(u32 a, Vec v) {
        for (u32 i = 0; i < 3; i++) mem_write16(a + 2 * i, (u16)v[i]);
    }
    u32 animated_alpha(u32 particle = P) { return (mem_read16(particle + 46) >> 5) & 31; }
    // The state after n draws from s, and the top bits of each.
    static u32 advance(u32 s) { return s * 0x5EEDF715u + 0x1B0CB173u; }
};

TEST_F(ParticleAnim, ScaleKeys) {
    mem_write16(ANIM + 0, 4096);
    mem_write16(ANIM + 2, 8192);
    mem_write16(ANIM + 4, 0);
    mem_write8(ANIM + 6, 64);
    mem_write8(ANIM + 7, 192);
    const struct { u32 t; i32 scale; } cases[] = {{0, 4096}, {32, 6144}, {128, 8192}, {192, 8192}, {255, 0}};
    for (const auto &c : cases) {
        anim(particle_anim_scale, c.t);
        EXPECT_EQ((i16)mem_read16(P + 52), c.scale) << c.t;
    }
    // out = 255 reaches the last segment only at t = 255, where the guest
    // division by zero gives the dividend: end + (end - mid) x 0.
    mem_write8(ANIM + 7, 255);
    anim(particle_anim_scale, 255);
    EXPECT_EQ((i16)mem_read16(P + 52), 0);
}

TEST_F(ParticleAnim, ColourSteppedAndInterpolated) {
    mem_write16(HEADER + 38, 0x03E0);  // B: green
    mem_write16(ANIM + 0, 0x801F);     // A: red, with bit 15
    mem_write16(ANIM + 2, 0xFC00);     // C: blue, with bit 15
    mem_write8(ANIM + 4, 10);
    mem_write8(ANIM + 5, 20);
    mem_write8(ANIM + 6, 30);
    mem_write16(ANIM + 8, 0);
    const struct { u32 t; u16 colour; } stepped[] = {{5, 0x801F}, {15, 0x03E0}, {25, 0x7C00}, {200, 0xFC00}};
    for (const auto &c : stepped) {
        anim(particle_anim_color, c.t);
        EXPECT_EQ(mem_read16(P + 54), c.colour) << c.t;
    }
    mem_write16(ANIM + 0, 0x0000);
    mem_write16(HEADER + 38, 0x7FFF);
    mem_write8(ANIM + 4, 0);
    mem_write8(ANIM + 5, 255);
    mem_write8(ANIM + 6, 255);
    mem_write16(ANIM + 8, 4);
    anim(particle_anim_color, 128);
    EXPECT_EQ(mem_read16(P + 54), 0x3DEF);
}

TEST_F(ParticleAnim, AlphaFlickersWithOneDrawPerCall) {
    mem_write16(ANIM + 0, 31 | 31 << 5 | 31 << 10);
    mem_write8(ANIM + 4, 0);
    mem_write8(ANIM + 5, 255);
    mem_write16(P + 46, 0xFC00 | 7);
    const struct { u32 state, amount, alpha; } cases[] = {
        {0, 0, 30},                         // (255 x 31) >> 8
        {0, 255, (255 - (0x1B * 255 >> 8)) * 31 >> 8},
    };
    for (const auto &c : cases) {
        mem_write32(RANDOM, c.state);
        mem_write8(ANIM + 2, (u8)c.amount);
        anim(particle_anim_alpha, 100);
        EXPECT_EQ(animated_alpha(), c.alpha);
        EXPECT_EQ(mem_read32(RANDOM), advance(c.state));
        EXPECT_EQ(mem_read16(P + 46) & 0xFC1F, 0xFC00 | 7);
    }
}

TEST_F(ParticleAnim, TextureFrames) {
    for (u8 i = 0; i < 8; i++) mem_write8(ANIM + i, (u8)(10 + i));
    mem_write8(ANIM + 8, 3);
    mem_write8(ANIM + 9, 40);
    const struct { u32 t; u8 index; } cases[] = {{0, 10}, {39, 10}, {40, 11}, {119, 12}, {200, 12}};
    mem_write16(P + 44, 0x5500);
    for (const auto &c : cases) {
        anim(particle_anim_texture, c.t);
        EXPECT_EQ(mem_read16(P + 44), 0x5500 | c.index) << c.t;
    }
    mem_write8(ANIM + 8, 0);
    mem_write16(P + 44, 0x5501);
    anim(particle_anim_texture, 0);
    EXPECT_EQ(mem_read16(P + 44), 0x5501);
}

TEST_F(ParticleAnim, ChildScaleAndFade) {
    mem_write16(CHILD + 4, 0x2000);
    const struct { u32 t; i32 scale; u32 alpha; } cases[] = {{0, 4096, 31}, {128, 8192 + 4096 * -127 / 255, 15}, {255, 0x2000, 0}};
    for (const auto &c : cases) {
        anim(particle_child_anim_scale, c.t);
        EXPECT_EQ((i16)mem_read16(P + 52), c.scale) << c.t;
        anim(particle_child_anim_fade, c.t);
        EXPECT_EQ(animated_alpha(), c.alpha) << c.t;
    }
}

TEST_F(ParticleAnim, GravityMagnetConverge) {
    set_vec(ACC, {1, 2, 3});
    mem_write16(PARAMS + 0, 0);
    mem_write16(PARAMS + 2, (u16)-80);
    mem_write16(PARAMS + 4, 5);
    behave(particle_behaviour_gravity);
    EXPECT_EQ(vec(ACC), (Vec{1, -78, 8}));

    // Magnet: ((target - position - velocity) x strength) >> 12, 32 bits.
    set_vec(ACC, {0, 0, 0});
    set_vec(PARAMS, {8192, 0, -4096});
    set_vec(P + 8, {4096, 100, 0});
    set_vec(P + 20, {0, 0, 4096});
    mem_write16(PARAMS + 12, 2048);
    behave(particle_behaviour_magnet);
    EXPECT_EQ(vec(ACC), (Vec{2048, -50, -4096}));
    mem_write16(PARAMS + 12, 0);
    set_vec(ACC, {0, 0, 0});
    behave(particle_behaviour_magnet);
    EXPECT_EQ(vec(ACC), (Vec{0, 0, 0}));

    // Converge: all the way with 4,096, nowhere with 0.
    set_vec(PARAMS, {1000, -2000, 3000});
    for (i32 rate : {0, 2048, 4096}) {
        set_vec(P + 8, {0, 0, 0});
        mem_write16(PARAMS + 12, (u16)rate);
        behave(particle_behaviour_converge);
        EXPECT_EQ(vec(P + 8), (Vec{1000 * rate / 4096, -2000 * rate / 4096, 3000 * rate / 4096}));
    }
}

TEST_F(ParticleAnim, RandomKickEveryIntervalFrames) {
    mem_write16(PARAMS + 0, 1000);
    mem_write16(PARAMS + 2, 1000);
    mem_write16(PARAMS + 4, 1000);
    mem_write16(PARAMS + 6, 4);
    for (u32 age = 0; age < 9; age++) {
        mem_write16(P + 38, (u16)age);
        set_vec(ACC, {0, 0, 0});
        const u32 s0 = 0x1234567 * (age + 1);
        mem_write32(RANDOM, s0);
        behave(particle_behaviour_random);
        if (age % 4) {
            EXPECT_EQ(mem_read32(RANDOM), s0) << age;
            EXPECT_EQ(vec(ACC), (Vec{0, 0, 0}));
            continue;
        }
        u32 s = s0;
        Vec want;
        for (int i = 0; i < 3; i++) {
            s = advance(s);
            want[i] = (1000 * (i32)(s >> 23) - 1000 * 256) >> 8;
        }
        EXPECT_EQ(mem_read32(RANDOM), s) << age;
        EXPECT_EQ(vec(ACC), want) << age;
    }
    // Interval 0: the guest division leaves remainder 0, a kick every frame.
    mem_write16(PARAMS + 6, 0);
    mem_write16(P + 38, 3);
    mem_write32(RANDOM, 5);
    behave(particle_behaviour_random);
    EXPECT_NE(mem_read32(RANDOM), 5u);
}

TEST_F(ParticleAnim, SpinTurnsAboutTheAxis) {
    mem_write16(PARAMS + 0, 0x4000);
    mem_write16(PARAMS + 2, 1);
    set_vec(P + 8, {4096, 0, 0});
    behave(particle_behaviour_spin);
    const Vec once = vec(P + 8);
    EXPECT_EQ(once[0], 0);
    EXPECT_EQ(std::abs(once[2]), 4096);
    EXPECT_EQ(once[1], 0);
    // An axis the game never builds a matrix for leaves the particle.
    mem_write16(PARAMS + 2, 3);
    behave(particle_behaviour_spin);
    EXPECT_EQ(vec(P + 8), once);
}

TEST_F(ParticleAnim, CollisionPlane) {
    mem_write32(PARAMS + 0, 0);
    mem_write16(PARAMS + 4, 2048);
    mem_write16(P + 36, 77);
    struct Case { u32 mode; i32 origin, y, vy; i32 want_y, want_vy; u32 want_age; };
    const Case cases[] = {
        {0, 4096, -5000, 0, -4096, 0, 77},        // crosses: put on the plane, killed
        {0, 4096, -4096, 0, -4096, 0, 0},         // exactly on the plane: nothing
        {1, 4096, -5000, -1000, -4096, 500, 0},   // bounce at half strength
        {1, -4096, 5000, 1000, 4096, -500, 0},    // from below
        {2, 4096, -5000, -1000, -5000, -1000, 0}, // modes 2 and 3 do nothing
    };
    for (const Case &c : cases) {
        mem_write16(PARAMS + 6, (u16)c.mode);
        mem_write32(P + 60, (u32)c.origin);
        mem_write32(P + 12, (u32)c.y);
        mem_write32(P + 24, (u32)c.vy);
        mem_write16(P + 38, 0);
        behave(particle_behaviour_plane);
        EXPECT_EQ((i32)mem_read32(P + 12), c.want_y) << c.mode << " " << c.y;
        EXPECT_EQ((i32)mem_read32(P + 24), c.want_vy);
        EXPECT_EQ(mem_read16(P + 38), c.want_age);
    }
    // The emitter's override replaces the block's height.
    mem_write32(EM + 120, 8192);
    mem_write16(PARAMS + 6, 0);
    mem_write32(P + 60, 0);
    mem_write32(P + 12, 9000);
    behave(particle_behaviour_plane);
    EXPECT_EQ(mem_read32(P + 12), 8192u);
}

TEST_F(ParticleAnim, CrossAxesInTheParallelCase) {
    // Axis mode 1 (Y) against a reference of (0, 4,096, 0): the reference
    // becomes X, U = a x r = (0, 0, -4,096), V = a x U = (-4,096, 0, 0).
    set_vec16(REFERENCE, {0, 4096, 0});
    mem_write32(HEADER + 0, 1u << 6);
    call_with(particle_emitter_build_axes, {EM});
    EXPECT_EQ(vec16(EM + 136), (Vec{0, 0, -4096}));
    EXPECT_EQ(vec16(EM + 142), (Vec{-4096, 0, 0}));
    // to_world: z runs along U x V.
    set_vec(IN, {0, 0, 4096});
    call_with(particle_emitter_to_world, {OUT, IN, EM});
    EXPECT_EQ(vec(OUT), (Vec{0, 4096, 0}));
    set_vec(IN, {4096, 0, 0});
    call_with(particle_emitter_to_world, {OUT, IN, EM});
    EXPECT_EQ(vec(OUT), (Vec{0, 0, -4096}));
    // The emitter's own axis (mode 3), normalised first.
    set_vec16(REFERENCE, {4096, 0, 0});
    mem_write32(HEADER + 0, 3u << 6);
    set_vec16(EM + 80, {0, 0, 2000});
    call_with(particle_emitter_build_axes, {EM});
    EXPECT_EQ(vec16(EM + 136), (Vec{0, 4096, 0}));
}

TEST_F(ParticleAnim, RotateAndRandomDirections) {
    set_vec(IN, {100, 200, 300});
    call_with(particle_vec_rotate_y, {0, OUT, IN});
    EXPECT_EQ(vec(OUT), (Vec{100, 200, 300}));
    call_with(particle_vec_rotate_y, {0x4000, OUT, IN});
    EXPECT_EQ(vec(OUT), (Vec{-300, 200, 100}));

    mem_write32(RANDOM, 0);
    call_with(particle_random_unit_circle, {OUT});
    const u32 i = advance(0) >> 20;
    EXPECT_EQ(vec(OUT), (Vec{program_data::cosine_entry(i), program_data::sine_entry(i), 0}));
    EXPECT_EQ(mem_read32(RANDOM), advance(0));

    mem_write32(RANDOM, 0);
    call_with(particle_random_unit_vector, {OUT});
    const u32 i1 = advance(0) >> 20, i2 = advance(advance(0)) >> 20;
    const i32 c1 = program_data::cosine_entry(i1);
    EXPECT_EQ(vec(OUT), (Vec{(program_data::sine_entry(i2) * c1 + 0x800) >> 12, program_data::sine_entry(i1),
                             (program_data::cosine_entry(i2) * c1 + 0x800) >> 12}));
    EXPECT_EQ(mem_read32(RANDOM), advance(advance(0)));
}

class ParticleBurst : public ParticleAnim {
protected:
    void SetUp() override {
        ParticleAnim::SetUp();
        set_vec(PARENT + 8, {100, 200, 300});
        set_vec(PARENT + 20, {4096, -8192, 0});
        set_vec(PARENT + 56, {7, 8, 9});
        mem_write32(PARENT + 48, 0x2000);
        mem_write16(PARENT + 52, 2048);
        mem_write16(PARENT + 54, 0x1234);
        mem_write16(PARENT + 46, 20 | 15 << 5);
        mem_write16(PARENT + 32, 0x1111);
        mem_write16(PARENT + 34, 0x22);
        mem_write16(PARENT + 36, 60);
        mem_write8(CHILD + 12, 3);
        mem_write8(CHILD + 8, 128);
        mem_write8(CHILD + 9, 63);
        mem_write16(CHILD + 2, 0);
        mem_write16(CHILD + 6, 45);
        mem_write16(CHILD + 10, 0x7C1F);
        mem_write8(CHILD + 15, 9);
    }
    void free_particles(u32 n) {
        for (u32 i = 0; i < 12; i += 4) mem_write32(FREE + i, 0);
        for (u32 i = 0; i < n; i++) call_with(particle_list_push_front, {FREE, SPARE + 68 * i});
    }
    void burst() { call_with(particle_spawn_children, {PARENT, EM, FREE}); }
};

TEST_F(ParticleBurst, EmptySourceDrawsNothing) {
    free_particles(0);
    mem_write32(RANDOM, 99);
    burst();
    EXPECT_EQ(mem_read32(RANDOM), 99u);
    EXPECT_EQ(mem_read32(EM + 24), 0u);
    // One free particle: one child, three draws.
    free_particles(1);
    burst();
    EXPECT_EQ(mem_read32(EM + 24), 1u);
    EXPECT_EQ(mem_read32(RANDOM), advance(advance(advance(99))));
}

TEST_F(ParticleBurst, ChildInheritsFromItsParent) {
    free_particles(4);
    mem_write16(CHILD + 0, 2 << 3);
    burst();
    EXPECT_EQ(mem_read32(EM + 24), 3u);
    const u32 child = mem_read32(EM + 20);
    EXPECT_EQ(vec(child + 8), (Vec{100, 200, 300}));
    EXPECT_EQ(vec(child + 20), (Vec{2048, -4096, 0}));  // half the velocity, no randomness
    EXPECT_EQ(vec(child + 56), (Vec{7, 8, 9}));
    EXPECT_EQ(mem_read32(child + 48), 0x1000u);  // the parent's current scale (g = 63)
    EXPECT_EQ(mem_read16(child + 52), 4096);
    EXPECT_EQ(mem_read16(child + 54), 0x1234);
    EXPECT_EQ(mem_read16(child + 46) & 0x3FF, (u32)((16 * 20) >> 5 | 31 << 5));
    EXPECT_EQ(mem_read16(child + 32), 0x1111);
    EXPECT_EQ(mem_read16(child + 34), 0x22);
    EXPECT_EQ(mem_read16(child + 36), 45);
    EXPECT_EQ(mem_read16(child + 38), 0);
    EXPECT_EQ(mem_read16(child + 44), 9);
    EXPECT_EQ(mem_read16(child + 40), 0xFFFF / 30);
    EXPECT_EQ(mem_read16(child + 42), 0xFFFF / 60);
    // Own colour, half scale, no rotation; a parent life of 1 divides the
    // loop rate by zero, which gives the dividend.
    mem_write16(CHILD + 0, 0x40);
    mem_write8(CHILD + 9, 31);
    mem_write16(PARENT + 36, 1);
    free_particles(1);
    mem_write8(CHILD + 12, 1);
    burst();
    const u32 second = mem_read32(EM + 20);
    EXPECT_EQ(mem_read16(second + 54), 0x7C1F);
    EXPECT_EQ(mem_read32(second + 48), 0x800u);
    EXPECT_EQ(mem_read16(second + 32), 0);
    EXPECT_EQ(mem_read16(second + 40), 0xFFFF);
    EXPECT_EQ(mem_read16(second + 42), 0xFFFF);
}

}  // namespace
