// Particles end to end: a resource file of two effects whose textures share
// one image with 4-colour palettes, bound and uploaded by the manager's own
// routines, emitters created, stepped and drawn by the scene's passes for 60
// frames. The particle records, the random word and the geometry command
// stream are held against golden values; the pools stay whole every frame.
// A second file carries one effect per emission shape.
#include "guest_fixture.h"
#include <vector>
#include "io_recorder.h"
#include "particle_scene.h"

using namespace particle_scene;

namespace {

constexpr u32 EMITTERS = 6, PARTICLES = 200;

u64 fnv(u64 h, u32 v) {
    for (int i = 0; i < 4; i++) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return h;
}
constexpr u64 FNV_START = 0xCBF29CE484222325ull;

void put(u8 *p, int off, u32 v, int bytes) {
    for (int i = 0; i < bytes; i++) p[off + i] = (u8)(v >> (8 * i));
}

// Sparks: a sphere of billboards with scale, colour and alpha animations
// and gravity, throwing off children drawn as polygons. Debris: a solid
// cylinder about its own axis of directional polygons lying in XZ with a
// looped texture animation over both textures, random spin, angle and
// phase, random kicks and a bouncing floor, its children directional
// billboards; it ends by itself.
std::vector<u8> two_effects() {
    ParticleEffect sparks, debris;
    sparks.set_flags(1 | 0u << 4 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 16 | 1u << 24 | 1u << 31);
    sparks.h32(4, 0).h32(8, 4096).h32(12, 0);
    sparks.h32(16, 0x1800).h32(20, 0x3000);
    sparks.h16(32, 0).h16(34, 0).h16(36, 4096);
    sparks.h16(38, 0x03FF).h32(40, 0x300).h32(44, 0x100).h32(48, 0x1000).h16(52, 0x1800);
    sparks.h16(54, 3).h16(64, 40).h16(66, 30);
    sparks.h32(68, 32 | 64 << 8 | 16 << 16);
    sparks.h32(72, 2 | 31 << 8 | 120 << 16 | 0u << 24);
    sparks.h32(76, 0u << 28 | 1u << 24);
    sparks.h16(84, 0).h16(86, 0x400);
    put(sparks.scale, 0, 0x800, 2), put(sparks.scale, 2, 0x1800, 2), put(sparks.scale, 4, 0x400, 2);
    put(sparks.scale, 6, 40, 1), put(sparks.scale, 7, 200, 1);
    put(sparks.color, 0, 0x7FFF, 2), put(sparks.color, 2, 0x001F, 2);
    put(sparks.color, 4, 20, 1), put(sparks.color, 5, 90, 1), put(sparks.color, 6, 220, 1), put(sparks.color, 8, 4, 2);
    put(sparks.alpha, 0, 10 | 31 << 5 | 0 << 10, 2), put(sparks.alpha, 2, 40, 1);
    put(sparks.alpha, 4, 30, 1), put(sparks.alpha, 5, 180, 1);
    put(sparks.child, 0, 2 | 4 | 2u << 3 | 2u << 7 | 2u << 9, 2);
    put(sparks.child, 2, 64, 2), put(sparks.child, 4, 0x800, 2), put(sparks.child, 6, 10, 2);
    put(sparks.child, 8, 128, 1), put(sparks.child, 9, 31, 1), put(sparks.child, 10, 0x7C00, 2);
    put(sparks.child, 12, 2, 1), put(sparks.child, 13, 128, 1), put(sparks.child, 14, 5, 1);
    put(sparks.child, 15, 1, 1), put(sparks.child, 16, 1 | 1u << 2, 4), put(sparks.child, 20, (u16)-8, 2);
    put(sparks.behaviour[0], 2, (u16)-40, 2);

    debris.set_flags(7 | 3u << 4 | 3u << 6 | 1u << 11 | 1u << 12 | 1u << 13 | 1u << 14 | 1u << 16 | 1u << 17 |
                     1u << 19 | 1u << 20 | 1u << 25 | 1u << 28);
    debris.h32(16, 0x2800).h32(20, 0x2000).h32(24, 0x1000);
    debris.h16(32, 1000).h16(34, 3000).h16(36, 2000);
    debris.h16(38, 0x5294).h32(40, 0x180).h32(44, 0x280).h32(48, 0x1800).h16(52, 0x1000);
    debris.h16(56, (u16)-0x300).h16(58, 0x500);
    debris.h16(64, 24).h16(66, 20);
    debris.h32(68, 0 | 128 << 8 | 0 << 16);
    debris.h32(72, 3 | 20 << 8 | 128 << 16);
    debris.h32(76, 12 | 1u << 31 | 0u << 28);
    debris.h32(80, 1);
    put(debris.texanim, 0, 0, 1), put(debris.texanim, 1, 1, 1), put(debris.texanim, 2, 0, 1);
    put(debris.texanim, 8, 3, 1), put(debris.texanim, 9, 30, 1), put(debris.texanim, 10, 2, 1);
    put(debris.child, 0, 1u | 4 | 1u << 7 | 0x20, 2);
    put(debris.child, 2, 32, 2), put(debris.child, 6, 6, 2), put(debris.child, 8, 64, 1);
    put(debris.child, 9, 63, 1), put(debris.child, 12, 1, 1), put(debris.child, 13, 64, 1);
    put(debris.child, 14, 3, 1), put(debris.child, 15, 0, 1), put(debris.child, 16, 0x40, 4);
    put(debris.behaviour[1], 0, 300, 2), put(debris.behaviour[1], 2, 300, 2), put(debris.behaviour[1], 4, 300, 2);
    put(debris.behaviour[1], 6, 4, 2);
    put(debris.behaviour[4], 0, (u32)-0x3000, 4), put(debris.behaviour[4], 4, 0xC00, 2), put(debris.behaviour[4], 6, 1, 2);

    std::vector<u8> image(64);
    for (u32 i = 0; i < 64; i++) image[i] = (u8)(i * 37 + 5);
    ParticleTexture base{2u | 1u << 4 | 1u << 8 | 1u << 16, image, {0, 0, 0xFF, 0x7F, 0x1F, 0, 0xE0, 0x03}};
    ParticleTexture shared{2u | 1u << 4 | 1u << 8 | 1u << 17 | 0u << 18, {}, {0, 0, 0x00, 0x7C, 0xFF, 0x03, 0x10, 0x42}};
    return particle_file({sparks, debris}, {base, shared});
}

class ParticleScenario : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        install(ctx);
        set_view();
        mem_write32(RANDOM, 0x2545F491);
    }
    // Every record of both pools in exactly one list, lists well linked.
    void check_pools(u32 mgr, u32 emitters, u32 particles, int frame) {
        auto walk = [&](u32 list) {
            u32 n = 0, prev = 0, node = mem_read32(list);
            for (; node && n <= particles; node = mem_read32(node), n++) {
                EXPECT_EQ(mem_read32(node + 4), prev) << "frame " << frame;
                prev = node;
            }
            EXPECT_EQ(n, mem_read32(list + 4)) << "frame " << frame;
            if (n) EXPECT_EQ(mem_read32(list + 8), prev) << "frame " << frame;
            return n;
        };
        u32 live_emitters = 0, in_lists = walk(mgr + 28);
        for (u32 em = mem_read32(mgr + 4); em; em = mem_read32(em), live_emitters++)
            in_lists += walk(em + 8) + walk(em + 20);
        EXPECT_EQ(live_emitters + walk(mgr + 16), emitters) << "frame " << frame;
        EXPECT_EQ(walk(mgr + 4), live_emitters);
        EXPECT_EQ(in_lists, particles) << "frame " << frame;
    }
    // The live particles' records (links aside), emitter by emitter.
    u64 particle_hash(u64 h, u32 mgr) {
        for (u32 em = mem_read32(mgr + 4); em; em = mem_read32(em))
            for (u32 list : {8u, 20u})
                for (u32 p = mem_read32(em + list); p; p = mem_read32(p))
                    for (u32 off = 8; off < 68; off += 4) h = fnv(h, mem_read32(p + off));
        return h;
    }
    u32 live(u32 mgr) {
        u32 n = 0;
        for (u32 em = mem_read32(mgr + 4); em; em = mem_read32(em)) n += mem_read32(em + 12) + mem_read32(em + 24);
        return n;
    }
};

TEST_F(ParticleScenario, TwoEffectsOverSixtyFrames) {
    const u32 mgr = make_manager(ctx, two_effects(), EMITTERS, PARTICLES, 60, 1, 40);
    // Bound and uploaded: one image for both textures, two 4-colour palettes.
    const u32 tex = mem_read32(mgr + 44);
    EXPECT_EQ(mem_read16(mgr + 48), 2);
    EXPECT_EQ(mem_read16(mgr + 50), 2);
    EXPECT_EQ(mem_read32(tex + 4), 0x100u * 8);
    EXPECT_EQ(mem_read32(tex + 20 + 4), 0x100u * 8);
    EXPECT_EQ(mem_read32(tex + 8), 0x140u * 8);
    EXPECT_EQ(mem_read32(tex + 20 + 8), 0x180u * 8);

    const u32 sparks = emit_at(ctx, mgr, 0, 0, 0, 0);
    ASSERT_NE(sparks, 0u);
    EXPECT_EQ(emit_at(ctx, mgr, 1, 0x4000, 0, -0x2000), 0u);  // self-ending: no reference
    u64 particles = FNV_START, geometry = FNV_START;
    u32 words = 0, randoms = FNV_START & 0xFFFFFFFF;
    std::vector<u32> live_at;
    for (int frame = 0; frame < 60; frame++) {
        if (frame == 20) emit_at(ctx, mgr, 1, -0x4000, 0x1000, 0);
        if (frame == 45) mem_write32(sparks + 36, mem_read32(sparks + 36) | 1);  // end requested
        step_all(ctx, MGR_WORD);
        IoRecorder rec;
        rec.start();
        draw_all(ctx, MGR_WORD, VIEW);
        u32 attributes = 0;
        for (const auto &w : rec.stop_writes(0x04000400, 0x04000600)) {
            geometry = fnv(fnv(geometry, w.first), w.second);
            words++;
            attributes += w.first == 0x040004A4;
        }
        // Every live particle is drawn, and each begins with its attributes.
        EXPECT_EQ(attributes, live(mgr)) << "frame " << frame;
        particles = particle_hash(particles, mgr);
        randoms = randoms * 31 + mem_read32(RANDOM);
        check_pools(mgr, EMITTERS, PARTICLES, frame);
        if (frame % 10 == 9) live_at.push_back(live(mgr));
    }
    EXPECT_EQ(live_at, (std::vector<u32>{23, 54, 101, 100, 90, 47}));
    EXPECT_EQ(mem_read32(RANDOM), 0x213A386Du);
    EXPECT_EQ(words, 136038u);
    EXPECT_EQ(particles, 0x627006B63889BD8Dull);
    EXPECT_EQ(geometry, 0x2869853BAB8B97C9ull);
    EXPECT_EQ(randoms, 0x9DF3A86Fu);
}

// One effect per emission shape, each emitter drawn as billboards: twelve
// frames of every shape through the same passes.
TEST_F(ParticleScenario, EveryShape) {
    std::vector<ParticleEffect> effects(12);
    for (u32 shape = 0; shape < 12; shape++) {
        ParticleEffect &e = effects[shape];
        e.set_flags(shape | (shape & 3) << 6);
        e.h32(16, 0x2000).h32(20, 0x2000).h32(24, 0x1800).h32(28, 0x1000);
        e.h16(32, 0).h16(34, 2896).h16(36, 2896);
        e.h16(38, 0x7FFF).h32(40, 0x200).h32(44, 0x100).h32(48, 0x1000).h16(52, 0x1000);
        e.h16(66, 8).h32(72, 1 | 31 << 8 | 128 << 16).h16(92, (u16)(shape * 0x1000));
    }
    const u32 mgr = make_manager(ctx, particle_file(effects, {{2u | 1u << 4 | 1u << 8, std::vector<u8>(64, 1), std::vector<u8>(8, 2)}}),
                                 12, 12 * 2 * 9 + 8);
    for (u32 shape = 0; shape < 12; shape++) ASSERT_NE(emit_at(ctx, mgr, shape, (i32)shape << 12, 0, 0), 0u);
    u64 particles = FNV_START, geometry = FNV_START;
    for (int frame = 0; frame < 12; frame++) {
        step_all(ctx, MGR_WORD);
        IoRecorder rec;
        rec.start();
        draw_all(ctx, MGR_WORD, VIEW);
        for (const auto &w : rec.stop_writes(0x04000400, 0x04000600)) geometry = fnv(fnv(geometry, w.first), w.second);
        particles = particle_hash(particles, mgr);
        check_pools(mgr, 12, 12 * 2 * 9 + 8, frame);
    }
    // Life 8: each particle takes part in 9 steps and is gone after the
    // ninth, so 8 emissions of 2 stay live.
    EXPECT_EQ(live(mgr), 12u * 2 * 8);
    EXPECT_EQ(mem_read32(RANDOM), 0xEC036C11u);
    EXPECT_EQ(particles, 0x341CD3D93AB21DDEull);
    EXPECT_EQ(geometry, 0x7E4CD96EF5CD85D8ull);
}

}  // namespace
