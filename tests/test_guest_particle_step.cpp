// One emission (the fractional count, the twelve start shapes, what a new
// particle is born with) and one frame of an emitter (the emission decision,
// animation times, damping, child bursts, polygon ids, ageing, callbacks),
// on records laid out in guest memory.
#include "guest_fixture.h"
#include <array>
#include <cmath>
#include <vector>
#include "program_data.h"

namespace {

constexpr u32 RANDOM = 0x027E0370;
constexpr u32 MGR = 0x02100000;  // a manager: its free list at +28
constexpr u32 RES = 0x02100100, HEADER = 0x02100200, ANIM = 0x02100300, CHILD = 0x02100380;
constexpr u32 BEHAVIOURS = 0x021003C0, PARAMS = 0x021003E0;
constexpr u32 EM = 0x02100400;
constexpr u32 VIEW = 0x02100500;
constexpr u32 SPARE = 0x02101000;  // particle records

using Vec = std::array<i32, 3>;

constexpr u32 MUL = 0x5EEDF715u, ADD = 0x1B0CB173u;
u32 advance(u32 s) { return s * MUL + ADD; }
// The state whose next draw is `next`.
u32 state_before(u32 next) {
    u32 inverse = MUL;  // Newton's iteration for the inverse modulo 2^32
    for (int i = 0; i < 5; i++) inverse *= 2 - MUL * inverse;
    return (next - ADD) * inverse;
}
u32 draws_between(u32 from, u32 to) {
    for (u32 n = 0; n < 64; n++, from = advance(from))
        if (from == to) return n;
    return 999;
}

class ParticleStep : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        program_data::sine_table();
        program_data::particle_tables();
        mem_write32(RES + 0, HEADER);
        for (u32 off : {4u, 8u, 12u, 16u}) mem_write32(RES + off, ANIM);
        mem_write32(RES + 20, CHILD);
        mem_write32(EM + 32, RES);
        mem_write32(EM + 36, 0x10);
        mem_write32(EM + 120, 0x80000000u);
        mem_write16(EM + 116, 100);  // base life
        mem_write32(MGR + 56, 0);
        mem_write32(MGR + 68, VIEW);
        free_particles(8);
    }
    Vec vec(u32 a) { return {(i32)mem_read32(a), (i32)mem_read32(a + 4), (i32)mem_read32(a + 8)}; }
    void set_vec(u32 a, Vec v) {
        for (u32 i = 0; i < 3; i++) mem_write32(a + 4 * i, (u32)v[i]);
    }
    void free_particles(u32 n) {
        for (u32 i = 0; i < 12; i += 4) mem_write32(MGR + 28 + i, 0);
        for (u32 i = 0; i < n; i++) call_with(particle_list_push_front, {MGR + 28, SPARE + 68 * i});
    }
    std::vector<u32> parents() {
        std::vector<u32> out;
        for (u32 p = mem_read32(EM + 8); p && out.size() < 100; p = mem_read32(p)) out.push_back(p);
        return out;
    }
    void clear_parents() {
        for (u32 i = 0; i < 12; i += 4) mem_write32(EM + 8 + i, 0);
        for (u32 i = 0; i < 12; i += 4) mem_write32(EM + 20 + i, 0);
    }
    void emit() { call_with(particle_emitter_emit, {EM, MGR + 28, VIEW}); }
    void step() { call_with(particle_emitter_update, {MGR, EM}); }
    // A parent particle of the emitter, by hand.
    u32 add_parent(u32 index, u32 life, u32 age = 0) {
        const u32 p = SPARE + 68 * (20 + index);
        for (u32 i = 0; i < 68; i += 4) mem_write32(p + i, 0);
        mem_write16(p + 36, (u16)life);
        mem_write16(p + 38, (u16)age);
        mem_write16(p + 42, (u16)(life ? 0xFFFF / life : 0xFFFF));
        call_with(particle_list_push_front, {EM + 8, p});
        return p;
    }
};

// ---- Emission ---------------------------------------------------------------

TEST_F(ParticleStep, FractionalCountCarries) {
    mem_write32(EM + 88, 0x1800);
    const struct { u32 made; u16 remainder; } want[] = {{1, 0x800}, {2, 0}, {1, 0x800}, {2, 0}};
    for (const auto &w : want) {
        clear_parents();
        free_particles(8);
        emit();
        EXPECT_EQ(parents().size(), w.made);
        EXPECT_EQ(mem_read16(EM + 78), w.remainder);
    }
    // Count spread 1 with rand8 = 128 scales a whole particle to 255/256.
    mem_write8(HEADER + 62, 1);
    mem_write32(EM + 88, 0x1000);
    mem_write16(EM + 78, 0);
    mem_write32(RANDOM, state_before(0x80000000u));
    clear_parents();
    emit();
    EXPECT_TRUE(parents().empty());
    EXPECT_EQ(mem_read16(EM + 78), 0xFF0);
    // Three asked of two free records: two made, the remainder kept.
    mem_write8(HEADER + 62, 0);
    mem_write32(EM + 88, 0x3400);
    mem_write16(EM + 78, 0);
    free_particles(2);
    emit();
    EXPECT_EQ(parents().size(), 2u);
    EXPECT_EQ(mem_read32(MGR + 28 + 4), 0u);
    EXPECT_EQ(mem_read16(EM + 78), 0x400);
}

double length(Vec v) { return std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]); }

// Every shape, around the Z axis (U = -X, V = -Y, the normal Z): where the
// start positions lie and how many draws one particle takes (two speeds,
// the scale and the life besides the shape's own, two more for a random
// direction when the position is zero).
TEST_F(ParticleStep, StartShapes) {
    const i32 r1 = 8192, r2 = 4096, r3 = 2048;
    set_vec(EM + 92, {r1, r2, r3});
    mem_write16(EM + 84, 4096);  // the axis
    mem_write32(EM + 88, 0x1000);
    enum Check { ORIGIN, SURFACE, RING, BALL, DISC, TUBE, SOLID_TUBE, DOME, SOLID_DOME, BOX_FACE, BOX };
    const struct { u32 shape; u32 draws; Check check; } cases[] = {
        {0, 6, ORIGIN},   {1, 6, SURFACE},    {2, 5, RING},  {3, 4, RING},       {4, 9, BALL},
        {5, 7, DISC},     {6, 6, TUBE},       {7, 8, SOLID_TUBE}, {8, 6, DOME},  {9, 9, SOLID_DOME},
        {10, 7, BOX_FACE}, {11, 7, BOX},
    };
    for (const auto &c : cases) {
        mem_write32(HEADER + 0, c.shape);
        for (u32 seed = 1; seed < 40; seed++) {
            clear_parents();
            free_particles(1);
            const u32 s0 = seed * 0x9E3779B9u;
            mem_write32(RANDOM, s0);
            emit();
            ASSERT_EQ(parents().size(), 1u);
            const u32 p = parents()[0];
            const Vec pos = vec(p + 8);
            const double len = length(pos), radial = std::hypot((double)pos[0], (double)pos[1]);
            const std::string at = "shape " + std::to_string(c.shape) + " seed " + std::to_string(seed);
            EXPECT_EQ(draws_between(s0, mem_read32(RANDOM)), c.draws) << at;
            switch (c.check) {
            case ORIGIN: EXPECT_EQ(pos, (Vec{0, 0, 0})) << at; break;
            case SURFACE: EXPECT_NEAR(len, r1, 40) << at; break;
            case RING:
                EXPECT_NEAR(len, r1, 40) << at;
                EXPECT_EQ(pos[2], 0) << at;
                break;
            case BALL: EXPECT_LE(len, r1 + 40) << at; break;
            case DISC:
                EXPECT_LE(len, r1 + 40) << at;
                EXPECT_EQ(pos[2], 0) << at;
                break;
            case TUBE:
                EXPECT_NEAR(radial, r1, 40) << at;
                EXPECT_LE(std::abs(pos[2]), r2) << at;
                break;
            case SOLID_TUBE:
                EXPECT_LE(radial, r1 + 40) << at;
                EXPECT_LE(std::abs(pos[2]), r2) << at;
                break;
            case DOME:
                EXPECT_NEAR(len, r1, 40) << at;
                EXPECT_GE(pos[2], 0) << at;
                break;
            case SOLID_DOME:
                EXPECT_LE(len, r1 + 40) << at;
                EXPECT_GE(pos[2], 0) << at;
                break;
            case BOX_FACE:
            case BOX: {
                const bool x_face = std::abs(pos[0]) == r1, y_face = std::abs(pos[1]) == r2,
                           z_face = std::abs(pos[2]) == r3;
                EXPECT_TRUE(std::abs(pos[0]) <= r1 && std::abs(pos[1]) <= r2 && std::abs(pos[2]) <= r3) << at;
                if (c.check == BOX_FACE) EXPECT_TRUE(x_face || y_face || z_face) << at;
                break;
            }
            }
        }
    }
}

// The evenly spaced ring: n particles a turn apart by n, the first at 0,
// with no draw for the positions.
TEST_F(ParticleStep, EvenRingAngles) {
    mem_write32(HEADER + 0, 3);
    set_vec(EM + 92, {4096, 0, 0});
    mem_write16(EM + 84, 4096);
    mem_write32(EM + 88, 0x4000);
    emit();
    // Local (sin a, cos a) along U = -X and V = -Y; the last made is first.
    const std::vector<Vec> want = {{4096, 0, 0}, {0, 4096, 0}, {-4096, 0, 0}, {0, -4096, 0}};
    std::vector<Vec> got;
    for (u32 p : parents()) got.push_back(vec(p + 8));
    EXPECT_EQ(got, want);
}

// A unit vector lying in the plane of the axes: the hemisphere surface
// turns it over, the solid hemisphere keeps it.
TEST_F(ParticleStep, HemisphereSignRules) {
    set_vec(EM + 92, {4096, 0, 0});
    mem_write16(EM + 84, 4096);
    mem_write32(EM + 88, 0x1000);
    for (u32 shape : {8u, 9u}) {
        mem_write32(HEADER + 0, shape);
        clear_parents();
        free_particles(1);
        // First draw: latitude index 1,024 (sine 1.0, cosine 0): (0, 1, 0).
        mem_write32(RANDOM, state_before(0x40000000u));
        emit();
        const i32 y = (i32)mem_read32(parents()[0] + 12);
        if (shape == 8) EXPECT_EQ(y, -4096);
        else EXPECT_GE(y, 0);
    }
}

TEST_F(ParticleStep, LifeColourTextureAndRates) {
    mem_write32(EM + 88, 0x1000);
    // A point: the life is the sixth draw (speeds, direction, scale).
    mem_write8(HEADER + 69, 255);
    mem_write32(RANDOM, [] {
        u32 s = state_before(0xFF000000u);  // the sixth draw's state
        for (int i = 0; i < 5; i++) s = state_before(s);
        return s;
    }());
    emit();
    u32 p = parents()[0];
    EXPECT_EQ(mem_read16(p + 36), 1);  // ((255 - 254) x 100) >> 8, plus 1
    EXPECT_EQ(mem_read16(p + 42), 0xFFFF);
    EXPECT_EQ(mem_read16(p + 40), 0xFFFF);  // loop period 0
    EXPECT_EQ(mem_read16(p + 46) & 0x3E0, 31u << 5);
    // The random pick of a colour: index 1 is the header's base colour.
    mem_write8(HEADER + 69, 0);
    mem_write32(HEADER + 0, 1u << 9);
    mem_write16(HEADER + 38, 0x1111);
    mem_write16(ANIM + 0, 0x2222);
    mem_write16(ANIM + 2, 0x3333);
    mem_write16(ANIM + 8, 1);
    mem_write8(HEADER + 76, 4);
    const u16 colours[3] = {0x2222, 0x1111, 0x3333};
    for (u32 pick = 0; pick < 6; pick++) {
        clear_parents();
        free_particles(1);
        u32 s = state_before(pick << 20);  // the sixth draw: rand12 = pick
        for (int i = 0; i < 5; i++) s = state_before(s);
        mem_write32(RANDOM, s);
        emit();
        p = parents()[0];
        EXPECT_EQ(mem_read16(p + 54), colours[pick % 3]) << pick;
        EXPECT_EQ(mem_read16(p + 40), 0xFFFF / 4);
        EXPECT_EQ(mem_read16(p + 36), 100);  // no spread: never above the base life
    }
}

// ---- The per-frame step -------------------------------------------------------

std::vector<u32> emitted_at, anim_times, burst_ages, callback_phases;

TEST_F(ParticleStep, EmissionDecision) {
    dispatch_register_host(ADDR(particle_emitter_emit), 0, [](CpuContext *c) { emitted_at.push_back(c->r[0]); });
    const struct { u32 age, interval, duration, state; bool emits; } cases[] = {
        {5, 3, 0, 0x10, false}, {6, 3, 0, 0x10, true}, {6, 3, 6, 0x10, false}, {5, 3, 6, 0x10, false},
        {3, 0, 0, 0x10, true},  {0, 1, 0, 0x00, false}, {0, 1, 0, 0x11, false}, {0, 1, 0, 0x12, false},
        {0, 1, 0, 0x18, true},
    };
    for (const auto &c : cases) {
        emitted_at.clear();
        mem_write16(EM + 76, (u16)c.age);
        mem_write32(EM + 132, c.interval);
        mem_write16(HEADER + 64, (u16)c.duration);
        mem_write32(EM + 36, c.state);
        step();
        EXPECT_EQ(emitted_at.size(), c.emits ? 1u : 0u) << c.age << " " << c.interval << " " << c.state;
        EXPECT_EQ(mem_read16(EM + 76), c.age + 1);
    }
}

TEST_F(ParticleStep, AnimationTimesAgeingAndRetirement) {
    dispatch_register_host(ADDR(particle_anim_scale), 0, [](CpuContext *c) { anim_times.push_back(c->r[2]); });
    dispatch_register_host(ADDR(particle_anim_alpha), 0, [](CpuContext *c) { anim_times.push_back(c->r[2]); });
    mem_write32(EM + 36, 0);
    // Life 1: ages 0 and 1 (plain times 0 and 255), then back to the pool.
    mem_write32(HEADER + 0, 1u << 8);
    mem_write16(ANIM + 8, 0);
    const u32 p = add_parent(0, 1);
    const u32 free_before = mem_read32(MGR + 28 + 4);
    step();
    step();
    EXPECT_EQ(anim_times, (std::vector<u32>{0, 255}));
    EXPECT_TRUE(parents().empty());
    EXPECT_EQ(mem_read32(MGR + 28 + 4), free_before + 1);
    EXPECT_EQ(mem_read32(MGR + 28), p);
    // The looped time: (bits 8-15 of age x loop rate + the phase) mod 256,
    // for the looped animation only.
    anim_times.clear();
    mem_write32(HEADER + 0, 1u << 8 | 1u << 10);
    mem_write16(ANIM + 8, 1);   // scale looped
    mem_write8(ANIM + 3, 0);    // alpha not looped
    const u32 q = add_parent(1, 60, 10);
    mem_write16(q + 40, 0xFFFF / 8);
    mem_write8(q + 45, 250);
    step();
    EXPECT_EQ(anim_times, (std::vector<u32>{((10 * (0xFFFF / 8) >> 8) + 250) & 255, (10 * (0xFFFF / 60) >> 8) & 255}));
    EXPECT_EQ(mem_read16(q + 38), 11);
}

TEST_F(ParticleStep, DampingBehavioursAndMotion) {
    mem_write32(EM + 36, 0);
    // Gravity (0, -80, 0) through the behaviour list; a translation.
    mem_write32(BEHAVIOURS + 0, FN_PTR(particle_behaviour_gravity));
    mem_write32(BEHAVIOURS + 4, PARAMS);
    mem_write16(PARAMS + 2, (u16)-80);
    mem_write32(RES + 24, BEHAVIOURS);
    mem_write16(RES + 28, 1);
    set_vec(EM + 52, {1, 2, 3});
    const struct { u32 damping; Vec v, want_v; } cases[] = {
        {128, {4096, -1, 1000}, {4096, -81, 1000}},
        {0, {4096, -1, 1000}, {3072, -81, 750}},  // x 3/4, shifted: -1 stays -1
    };
    for (const auto &c : cases) {
        clear_parents();
        mem_write8(HEADER + 74, (u8)c.damping);
        const u32 p = add_parent(0, 50);
        set_vec(p + 8, {10, 20, 30});
        set_vec(p + 20, c.v);
        mem_write16(p + 32, 0xFFF0);
        mem_write16(p + 34, 0x20);
        step();
        EXPECT_EQ(vec(p + 20), c.want_v);
        EXPECT_EQ(vec(p + 8), (Vec{10 + 1 + c.want_v[0], 20 + 2 + c.want_v[1], 30 + 3 + c.want_v[2]}));
        EXPECT_EQ(mem_read16(p + 32), 0x10);  // the angle wraps at 16 bits
    }
    // Particles follow the emitter with flag 15.
    mem_write32(HEADER + 0, 1u << 15);
    set_vec(EM + 40, {7, 8, 9});
    clear_parents();
    const u32 p = add_parent(0, 50);
    step();
    EXPECT_EQ(vec(p + 56), (Vec{7, 8, 9}));
}

TEST_F(ParticleStep, ChildBurstTiming) {
    dispatch_register_host(ADDR(particle_spawn_children), 0,
                           [](CpuContext *c) { burst_ages.push_back(mem_read16(c->r[0] + 38)); });
    mem_write32(EM + 36, 0);
    mem_write32(HEADER + 0, 1u << 16);
    mem_write8(CHILD + 13, 128);
    const struct { u32 b2; std::vector<u32> ages; } cases[] = {
        {4, {30, 34, 38}},
        {0, {30, 31, 32, 33, 34, 35, 36, 37, 38, 39}},
    };
    for (const auto &c : cases) {
        burst_ages.clear();
        clear_parents();
        mem_write8(CHILD + 14, (u8)c.b2);
        add_parent(0, 60, 20);
        for (int i = 0; i < 20; i++) step();
        EXPECT_EQ(burst_ages, c.ages);
    }
    // b1 x life x 4,096 wraps at 32 bits as the guest computes it: with
    // b1 255 and life 65,535 the start point comes out negative, so the
    // very first frame bursts.
    burst_ages.clear();
    clear_parents();
    mem_write8(CHILD + 13, 255);
    mem_write8(CHILD + 14, 1);
    add_parent(0, 0xFFFF, 0);
    step();
    EXPECT_EQ(burst_ages, (std::vector<u32>{0}));
}

TEST_F(ParticleStep, PolygonIdsCycle) {
    mem_write32(EM + 36, 0);
    const struct { u32 lowest, highest, fixed_flag; std::vector<u32> ids; u32 current_after; } cases[] = {
        {2, 4, 0, {2, 3, 4, 2, 3}, 4},
        {2, 4, 1, {9, 9, 9, 9, 9}, 2},
        {5, 3, 0, {5, 5, 5, 5, 5}, 5},   // lowest above highest
        {62, 63, 0, {62, 63, 0, 1, 2}, 3},  // 63 wraps to 0, not to the lowest
    };
    for (const auto &c : cases) {
        mem_write32(MGR + 56, c.lowest | c.highest << 6 | c.lowest << 12 | 9u << 18);
        mem_write32(HEADER + 0, c.fixed_flag << 30);
        clear_parents();
        for (u32 i = 0; i < 5; i++) mem_write16(add_parent(i, 50) + 46, 0x3FF);
        step();
        std::vector<u32> ids;
        // The list runs newest first: the last added is stepped first.
        for (u32 p : parents()) {
            ids.push_back(mem_read16(p + 46) >> 10);
            EXPECT_EQ(mem_read16(p + 46) & 0x3FF, 0x3FFu);
        }
        EXPECT_EQ(ids, c.ids) << c.lowest << "-" << c.highest;
        EXPECT_EQ((mem_read32(MGR + 56) >> 12) & 63, c.current_after);
    }
}

TEST_F(ParticleStep, ChildPass) {
    mem_write32(EM + 36, 0);
    mem_write32(HEADER + 0, 1u << 16 | 1u << 31);
    mem_write8(HEADER + 74, 128);  // no damping
    mem_write32(MGR + 56, 1 | 63 << 6 | 1 << 12 | 7u << 18);
    mem_write16(CHILD + 0, 2 | 4 | 0x20);  // scale, fade, follow; no behaviours
    mem_write16(CHILD + 4, 0x2000);
    mem_write16(CHILD + 20, (u16)-16);
    mem_write8(CHILD + 14, 1);
    mem_write32(RES + 24, BEHAVIOURS);
    mem_write16(RES + 28, 1);
    mem_write32(BEHAVIOURS + 0, FN_PTR(particle_behaviour_gravity));
    mem_write32(BEHAVIOURS + 4, PARAMS);
    mem_write16(PARAMS + 2, (u16)-80);
    set_vec(EM + 40, {5, 6, 7});
    const u32 c = SPARE + 68 * 40;
    for (u32 i = 0; i < 68; i += 4) mem_write32(c + i, 0);
    mem_write16(c + 36, 3);
    mem_write16(c + 38, 2);
    mem_write16(c + 46, 31);
    call_with(particle_list_push_front, {EM + 20, c});
    step();
    // t = 2 x 256 / 3 = 170: scale 4,096 to 8,192, fade 31 to 0.
    EXPECT_EQ((i16)mem_read16(c + 52), 0x2000 + (0x2000 - 4096) * (170 - 255) / 255);
    EXPECT_EQ((mem_read16(c + 46) >> 5) & 31, 31u * 85 / 255);
    EXPECT_EQ(mem_read16(c + 46) >> 10, 7u);
    EXPECT_EQ(vec(c + 20), (Vec{0, -16, 0}));  // no gravity for children here
    EXPECT_EQ(vec(c + 56), (Vec{5, 6, 7}));
    // With bit 0 the behaviours act on children too; the age becomes 4,
    // past the life of 3, and the child goes back to the pool.
    mem_write16(CHILD + 0, 1);
    step();
    EXPECT_EQ(vec(c + 20), (Vec{0, -16 - 80 - 16, 0}));
    EXPECT_EQ(mem_read32(EM + 24), 0u);
    EXPECT_EQ(mem_read32(MGR + 28), c);
}

TEST_F(ParticleStep, CallbackBeforeAndAfter) {
    dispatch_register_host(0x02380000, 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], EM);
        callback_phases.push_back(c->r[1]);
    });
    callback_phases.clear();
    step();
    EXPECT_TRUE(callback_phases.empty());
    mem_write32(EM + 148, 0x02380000);
    step();
    EXPECT_EQ(callback_phases, (std::vector<u32>{0, 1}));
}

}  // namespace
