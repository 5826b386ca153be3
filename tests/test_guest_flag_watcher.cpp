// The flag-range watcher over the scene's real flag stores and a faked
// actor base: modes 0, 1 and 2 frame by frame, the penalty with a seeded
// random generator (sound, creatures around the player, refused cells,
// survivors kept) and the 30-frame clear of the range.
#include "guest_fixture.h"
#include "scene_holder_fixture.h"
#include <cstdlib>
#include <vector>

using namespace scene_fixture;

namespace {

constexpr u32 ACTOR_HEAP_RECORD = 0x02296000, MANAGER = 0x02296100, SPAWNER = 0x02296200;
constexpr u32 SNAK = 0x534E414B;
constexpr u32 CREATURES = 0x02297000;  // spawned creatures, 0x100 each

std::vector<u32> sounds;
std::vector<std::pair<i32, i32>> spawned;  // x, z of each creature

class FlagWatcher : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(16, 16);
        make_holder();
        sounds.clear();
        spawned.clear();
        mem_write32(0x027E0FE0, ACTOR_HEAP_RECORD);
        mem_write32(ACTOR_HEAP_RECORD, heap);
        mem_write32(0x027E0FE4, MANAGER);
        mem_write32(0x027E0FE8, SPAWNER);
        mem_write8(0x027E0C54, 3);
        dispatch_register_host(ADDR(actor_ctor), 0, [](CpuContext *c) {
            for (u32 o = 0; o < 344; o += 4) mem_write32(c->r[0] + o, 0);
            mem_write8(c->r[0] + 280, 1);
            mem_write32(c->r[0] + 304, ~0u);
        });
        dispatch_register_host(ADDR(actor_default_true), 0, [](CpuContext *c) { c->r[0] = 1; });
        dispatch_register_host(ADDR(actor_default_method_nop), 0, [](CpuContext *) {});
        dispatch_register_host(ADDR(global_mode_byte_equals), 0,
                               [](CpuContext *c) { c->r[0] = mem_read8(0x027E0C54) == c->r[1]; });
        dispatch_register_host(ADDR(actor_spawn_flag_set), 0, [](CpuContext *c) {
            const u32 actor = c->r[0], index = c->r[1], value = c->r[2];
            c->r[0] = HOLDER;
            c->r[1] = mem_read8(actor + 42 + index);
            c->r[2] = mem_read8(actor + 40 + index);
            c->r[3] = value;
            scene_flag_set(c);
        });
        dispatch_register_host(ADDR(actor_spawn_flag_get), 0, [](CpuContext *c) {
            const u32 actor = c->r[0], index = c->r[1];
            c->r[0] = HOLDER;
            c->r[1] = mem_read8(actor + 42 + index);
            c->r[2] = mem_read8(actor + 40 + index);
            scene_flag_get(c);
        });
        dispatch_register_host(ADDR(sound_effect_play), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], 0x020EEC3Cu);
            sounds.push_back(c->r[1]);
        });
        dispatch_register_host(ADDR(actor_spawn_info_ctor), 0, [](CpuContext *) {});
        dispatch_register_host(ADDR(actor_spawn_params_init), 0, [](CpuContext *) {});
        // Creatures live while their handle's id names one of them.
        dispatch_register_host(ADDR(actor_from_handle), 0, [](CpuContext *c) {
            const u32 id = mem_read32(c->r[1]);
            c->r[0] = id >= 1 && id <= spawned.size() && mem_read8(CREATURES + 0x100 * id + 280) ? CREATURES + 0x100 * id : 0;
        });
        dispatch_register_host(ADDR(actor_find_nearest_handle_by_type), 0, [](CpuContext *c) {
            mem_write32(c->r[0], ~0u);
            mem_write32(c->r[0] + 4, ~0u);
        });
        dispatch_register_host(ADDR(actor_spawn), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], SPAWNER);
            EXPECT_EQ(c->r[1], SNAK);
            spawned.push_back({(i32)mem_read32(c->r[2]), (i32)mem_read32(c->r[2] + 8)});
            const u32 id = (u32)spawned.size(), actor = CREATURES + 0x100 * id;
            mem_write32(actor + 4, SNAK);
            mem_write8(actor + 280, 1);
            mem_write32(mem_read32(c->r[13]), id);
            mem_write32(mem_read32(c->r[13]) + 4, id);
            c->r[0] = id;
        });
        dispatch_register_host(ADDR(scene_cell_level_blocked), 0, [](CpuContext *c) { c->r[0] = 0; });
        dispatch_register_host(ADDR(scene_cell_kind_classify), 0, [](CpuContext *c) { c->r[0] = 1; });
        // The player in the middle of the map; a GameRandom seed.
        mem_write32(PLAYER_POSITION + 0, 0);
        mem_write32(PLAYER_POSITION + 4, 0x1000);
        mem_write32(PLAYER_POSITION + 8, 0);
        const u64 mult = 0x5851F42D4C957F2DULL, inc = 0x14057B7EF767814FULL;
        mem_write32(0x027E0764, 0x2468ACE);
        mem_write32(0x027E0768, 0x13579BDF);
        mem_write32(0x027E076C, (u32)mult);
        mem_write32(0x027E0770, (u32)(mult >> 32));
        mem_write32(0x027E0774, (u32)inc);
        mem_write32(0x027E0778, (u32)(inc >> 32));
    }

    // A watcher of flags 10.. (class 2) with its result in class 3 flag 4.
    u32 make(u16 count, u16 mode, u16 keep = 1, u16 penalty = 0) {
        const u32 w = call_with(flag_watcher_create, {0});
        EXPECT_EQ(mem_read32(w), 0x020E28D0u);
        mem_write16(w + 32, count);
        mem_write16(w + 34, keep);
        mem_write16(w + 36, mode);
        mem_write16(w + 38, penalty);
        mem_write8(w + 40, 3);
        mem_write8(w + 41, 2);
        mem_write8(w + 42, 4);
        mem_write8(w + 43, 10);
        EXPECT_EQ(call_with(flag_watcher_init, {w}), 1u);
        EXPECT_EQ(call_with(flag_watcher_start, {w}), 1u);
        return w;
    }
    void set(u32 n, u32 v = 1) { call_with(scene_flag_set, {HOLDER, n, 2, v}); }
    bool range_flag(u32 n) { return (mem_read32(INFO + 612) >> n) & 1; }
    bool result() { return (mem_read32(INFO + 616) >> 4) & 1; }
    u32 state(u32 w) { return mem_read32(w + 304); }
    void frame(u32 w, u32 pass = 3) { call_with(flag_watcher_update, {w, pass}); }
};

TEST_F(FlagWatcher, AnyOrderAndAnEmptyRange) {
    const u32 empty = make(0, 0, 0);
    frame(empty);
    EXPECT_EQ(state(empty), 1u);
    EXPECT_TRUE(result());
    EXPECT_EQ(mem_read8(empty + 280), 0u) << "solved without keep: removed";

    call_with(scene_flag_set, {HOLDER, 4, 3, 0});  // the first watcher's result
    const u32 w = make(3, 7);  // an unknown mode counts as any order
    set(12);
    set(10);
    frame(w);
    EXPECT_EQ(state(w), 0u);
    set(11);
    frame(w, 2);
    EXPECT_EQ(state(w), 0u) << "another game state: nothing";
    frame(w);
    EXPECT_EQ(state(w), 1u);
    EXPECT_TRUE(result());
    EXPECT_EQ(mem_read8(w + 280), 1u) << "kept";
    set(11, 0);
    frame(w);
    EXPECT_EQ(state(w), 0u);
    EXPECT_FALSE(result());
}

TEST_F(FlagWatcher, InOrder) {
    const u32 w = make(3, 1);
    for (u32 n : {10u, 11u, 12u}) {
        set(n);
        frame(w);
    }
    EXPECT_EQ(state(w), 1u);
    EXPECT_EQ(mem_read32(w + 352), 13u);
    set(11, 0);
    frame(w);
    EXPECT_EQ(state(w), 1u) << "a solved in-order range stays solved";

    call_with(scene_flag_set, {HOLDER, 4, 3, 0});
    for (u32 n = 10; n <= 12; n++) set(n, 0);
    const u32 v = make(3, 1);
    for (u32 n : {10u, 12u, 11u}) {
        set(n);
        frame(v);
    }
    frame(v);
    EXPECT_EQ(state(v), 0u);
    EXPECT_EQ(mem_read32(v + 352), 10u);
    EXPECT_TRUE(range_flag(11) && range_flag(12)) << "mode 1 clears nothing";
}

TEST_F(FlagWatcher, InOrderWithPenalty) {
    const u32 good = make(3, 2, 1, 0);
    for (u32 n : {10u, 11u, 12u}) {
        set(n);
        frame(good);
    }
    EXPECT_EQ(state(good), 1u);
    // The flag just past the range punishes a solved watcher.
    set(13);
    frame(good);
    EXPECT_EQ(state(good), 0u);
    EXPECT_FALSE(result());
    frame(good);
    EXPECT_EQ(state(good), 2u);
    EXPECT_TRUE(sounds.empty()) << "penalty kind 0: silent";
    for (u32 i = 0; i < 29; i++) frame(good);
    EXPECT_TRUE(range_flag(10));
    frame(good, 2);
    EXPECT_EQ(state(good), 2u) << "frames of another game state do not count";
    frame(good);
    EXPECT_EQ(state(good), 0u);
    EXPECT_FALSE(range_flag(10) || range_flag(11) || range_flag(12));
    EXPECT_TRUE(range_flag(13)) << "only the range is cleared";
}

TEST_F(FlagWatcher, WrongOrderSpawnsCreaturesAroundThePlayer) {
    const u32 w = make(3, 2, 1, 2);
    for (u32 n : {12u, 11u, 10u}) {
        set(n);
        frame(w);
    }
    EXPECT_EQ(state(w), 2u);
    EXPECT_EQ(sounds, (std::vector<u32>{11}));
    ASSERT_EQ(spawned.size(), 5u);
    for (const auto &[x, z] : spawned) {
        EXPECT_EQ(x % 4096, 0);
        EXPECT_EQ(z % 4096, 0);
        EXPECT_LE(std::abs(x), 5 * 4096);
        EXPECT_LE(std::abs(z), 5 * 4096);
    }
    for (u32 i = 0; i < 30; i++) frame(w);
    EXPECT_EQ(state(w), 0u);
    EXPECT_FALSE(range_flag(10) || range_flag(11) || range_flag(12));

    // Two creatures survive; the next penalty only fills the other three.
    for (u32 id = 1; id <= 5; id++) mem_write8(CREATURES + 0x100 * id + 280, id == 2 || id == 4);
    for (u32 n : {11u, 10u, 12u}) {
        set(n);
        frame(w);
    }
    EXPECT_EQ(state(w), 2u);
    EXPECT_EQ(spawned.size(), 8u);
    EXPECT_EQ(mem_read32(w + 368 + 8), 2u);
    EXPECT_EQ(mem_read32(w + 368 + 24), 4u);
}

TEST_F(FlagWatcher, RefusedCellsAndOccupiedCells) {
    // Every cell refused by attribute: ten rejections, then the remaining
    // slots spawn at their first candidates.
    for (u32 i = 0; i < 256; i++) mem_write8(CELLS + 4 * i, 27);
    const u32 w = make(1, 2, 1, 2);
    call_with(flag_watcher_set_state, {w, 2});
    EXPECT_EQ(spawned.size(), 5u);

    // Every cell holds a map object: each slot is given up.
    spawned.clear();
    for (u32 i = 0; i < 256; i++) {
        mem_write8(CELLS + 4 * i, 0);
        mem_write32(OBJECTS + 4 * i, 0x02298000);
    }
    const u32 v = make(1, 2, 1, 2);
    call_with(flag_watcher_set_state, {v, 2});
    EXPECT_TRUE(spawned.empty());
}

}  // namespace
