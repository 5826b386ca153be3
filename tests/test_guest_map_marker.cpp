// The map-view marker in the actor world: spawned by its type code, its
// sprite set up by look, finishing by behaviour kind (player reached, player
// walked off, animation done, 600 unfaded frames) and deleted by the manager
// after that update; drawn where the touch-map view shows it.
#include <vector>
#include "guest_fixture.h"
#include "actor_world_fixture.h"

using namespace actor_world;

namespace {

constexpr u32 MARKER_VTABLE = 0x020E2A48, MARKER_PROFILE = 0x020ECD50;
constexpr u32 CODE_EVIC = fourcc("EVIC");
constexpr u32 GAME_STATE = 0x027E0C54, PROGRESS_WORD = 0x027E0F74, PROGRESS = 0x02266000;
constexpr u32 VIEW_WORD = 0x027E0D3C, VIEW = 0x02266100;
constexpr u32 SPRITE = 352;

struct SpriteLog {
    std::vector<std::vector<u32>> inits, starts, draws;
    u32 updates = 0;
    bool fade_busy = false;
    bool anim_done = false;
    u32 view_asked = 0;
    bool view_shows = true;
};
SpriteLog sprite_log;

class MapMarker : public ActorWorldTest {
protected:
    void SetUp() override {
        ActorWorldTest::SetUp();
        sprite_log = SpriteLog{};
        world.make_manager(8);
        // The class table as the program has it: the base routines, then
        // the marker's own slots.
        World::lay_out_table(MARKER_VTABLE);
        const std::pair<u32, u32> slots[] = {{0, FN_PTR(map_marker_dtor)},     {1, FN_PTR(map_marker_delete)},
                                             {2, FN_PTR(map_marker_init)},     {5, FN_PTR(map_marker_update_a)},
                                             {6, FN_PTR(map_marker_update_b)}, {8, FN_PTR(map_marker_draw)}};
        for (auto [slot, fn] : slots) mem_write32(MARKER_VTABLE + 4 * slot, fn);
        // The overlay's static initialiser enters the profile.
        guest_call(actor_profile_register, {MARKER_PROFILE, CODE_EVIC, FN_PTR(map_marker_create), 0});
        mem_write8(GAME_STATE, 0);  // the pass value the world's update hands over
        mem_write32(PROGRESS_WORD, PROGRESS);
        mem_write32(VIEW_WORD, VIEW);
        dispatch_register_host(ADDR(cell_sprite_init), 0, [](CpuContext *c) {
            sprite_log.inits.push_back({c->r[1], c->r[2], c->r[3], mem_read32(c->r[13]), mem_read32(c->r[13] + 4)});
        });
        dispatch_register_host(ADDR(cell_sprite_start_sequence), 0, [](CpuContext *c) {
            sprite_log.starts.push_back({c->r[1], c->r[2], c->r[3], mem_read32(c->r[13])});
        });
        dispatch_register_host(ADDR(cell_sprite_update), 0, [](CpuContext *) {
            sprite_log.updates++;
        });
        dispatch_register_host(ADDR(cell_sprite_draw), 0, [](CpuContext *c) {
            sprite_log.draws.push_back({c->r[1], c->r[2], c->r[3]});
        });
        dispatch_register_host(ADDR(screen_fade_busy), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], PROGRESS);
            c->r[0] = sprite_log.fade_busy;
        });
        dispatch_register_host(ADDR(anim_ctrl_is_done), 0, [](CpuContext *c) { c->r[0] = sprite_log.anim_done; });
        dispatch_register_host(ADDR(map_view_screen_pos), 0, [](CpuContext *c) {
            sprite_log.view_asked++;
            mem_write32(mem_read32(c->r[13]), 100);
            mem_write32(mem_read32(c->r[13] + 4), 50);
            c->r[0] = sprite_log.view_shows;
        });
        put_player(0, 0, 0);
    }
    void put_player(i32 x, i32 y, i32 z) {
        mem_write32(PLAYER_POS, (u32)x);
        mem_write32(PLAYER_POS + 4, (u32)y);
        mem_write32(PLAYER_POS + 8, (u32)z);
    }
    // actor_spawn with the behaviour kind and look in the request's words.
    u32 spawn(u32 kind, u32 look, i32 x = 0x5000) {
        const u32 params = SCRATCH, pos = SCRATCH + 64;
        guest_call(actor_spawn_info_ctor, {params});
        guest_call(actor_spawn_params_init, {params});
        mem_write32(params + 24, 0xFFFFFFFF);
        mem_write32(params + 36, kind);
        mem_write32(params + 40, look);
        mem_write32(pos + 0, (u32)x);
        mem_write32(pos + 4, 0);
        mem_write32(pos + 8, 0);
        const i32 id = (i32)guest_call(actor_spawn, {mem_read32(SPAWNER_WORD), CODE_EVIC, pos, params}, {0});
        EXPECT_GE(id, 0);
        for (u32 i = 0; i < world.slot_count(); i++)
            if (world.table_at(i) != 0 && mem_read32(world.table_at(i) + AB_ID) == (u32)id) return world.table_at(i);
        ADD_FAILURE() << "no marker";
        return 0;
    }
    bool present(u32 marker) {
        for (u32 i = 0; i < world.slot_count(); i++)
            if (world.table_at(i) == marker) return true;
        return false;
    }
    // Updates until the marker is gone (or the limit): the frames it lived.
    u32 frames_until_gone(u32 marker, u32 limit) {
        for (u32 n = 1; n <= limit; n++) {
            world.frame();
            if (!present(marker)) return n;
        }
        return 0;
    }
};

TEST_F(MapMarker, SpawnBuildsTheMarkerAndSetsUpItsSpriteByLook) {
    struct Case {
        u32 look;
        u32 sequence, play_mode;
        i32 offset;
    } const cases[] = {{1, 3, 1, -14}, {2, 3, 1, -14}, {0, 0, 0, -12}, {7, 0, 0, -12}};
    for (const Case &c : cases) {
        sprite_log.inits.clear();
        sprite_log.starts.clear();
        const u32 m = spawn(1, c.look);
        ASSERT_NE(m, 0u);
        EXPECT_EQ(mem_read32(m), MARKER_VTABLE);
        EXPECT_EQ(mem_read32(m + 320), 1u);
        EXPECT_EQ(mem_read32(m + 324), c.look);
        EXPECT_EQ(mem_read32(m + 304), 0u);
        EXPECT_EQ(mem_read32(m + 344), 0u);
        EXPECT_EQ((i32)mem_read32(m + 348), c.offset);
        for (u32 shape : {124u, 140u}) {
            EXPECT_EQ(mem_read32(m + shape + 4), 0x4000u);
            EXPECT_EQ(mem_read32(m + shape + 12), 0x4000u);
        }
        ASSERT_EQ(sprite_log.inits.size(), 1u);
        EXPECT_EQ(sprite_log.inits[0], (std::vector<u32>{3, c.sequence, 25, 0, 0}));
        ASSERT_EQ(sprite_log.starts.size(), 1u);
        EXPECT_EQ(sprite_log.starts[0], (std::vector<u32>{c.play_mode, 0, 0, 0}));
    }
}

TEST_F(MapMarker, KindZeroFinishesWhenThePlayerIsWithinOneUnit) {
    // Already there: finished on the first update, the sprite never advanced.
    put_player(0x5000 - 0x1000, 0, 0);
    const u32 near = spawn(0, 0);
    EXPECT_EQ(frames_until_gone(near, 5), 1u);
    EXPECT_EQ(sprite_log.updates, 0u);

    put_player(0x5000 - 0x1001, 0, 0);
    const u32 far = spawn(0, 0);
    EXPECT_EQ(frames_until_gone(far, 3), 0u);
    EXPECT_EQ(mem_read32(far + 84), 0x5000u) << "previous position kept";
    put_player(0x5000, 0, 0x800);
    EXPECT_EQ(frames_until_gone(far, 3), 1u);
}

TEST_F(MapMarker, KindOneLastsUntilItsAnimationEndsOrSixHundredUnfadedFrames) {
    // A frame counter of kind 1: the animation decides; the counter is not used.
    const u32 a = spawn(1, 0);
    mem_write16(a + SPRITE + 92, 1);
    EXPECT_EQ(frames_until_gone(a, 700), 0u);
    EXPECT_EQ(mem_read32(a + 344), 0u);
    sprite_log.anim_done = true;
    EXPECT_EQ(frames_until_gone(a, 1), 1u);
    sprite_log.anim_done = false;

    // Another kind: 600 frames, those under a fade not counted.
    const u32 b = spawn(1, 0);
    mem_write16(b + SPRITE + 92, 0);
    sprite_log.fade_busy = true;
    EXPECT_EQ(frames_until_gone(b, 50), 0u);
    EXPECT_EQ(mem_read32(b + 344), 0u);
    sprite_log.fade_busy = false;
    EXPECT_EQ(frames_until_gone(b, 700), 600u);
}

TEST_F(MapMarker, KindTwoLooksAtThePlayerOnlyOnceItsAnimationTimeIsReached) {
    // The sprite's frame-counter time (20.12) is set here, not advanced.
    dispatch_register_host(ADDR(cell_sprite_update), 0, [](CpuContext *) { sprite_log.updates++; });
    put_player(0x5000 + 0x8000, 0, 0);  // far away from the start
    const u32 m = spawn(2, 0);
    mem_write16(m + SPRITE + 92, 1);  // the timeout path is the animation's
    mem_write32(m + SPRITE + 100, 0x59FFF);
    EXPECT_EQ(frames_until_gone(m, 5), 0u);
    mem_write32(m + SPRITE + 100, 0x5A000);
    const u32 updates = sprite_log.updates;
    EXPECT_EQ(frames_until_gone(m, 1), 1u);
    EXPECT_EQ(sprite_log.updates, updates) << "finished before the sprite advanced";

    // Near the player past that time it stays until the player leaves.
    put_player(0x5000, 0, 0);
    const u32 n = spawn(2, 0);
    mem_write16(n + SPRITE + 92, 1);
    mem_write32(n + SPRITE + 100, 0x7FFFF);
    EXPECT_EQ(frames_until_gone(n, 5), 0u);
    put_player(0x5000, 0x1001, 0);
    EXPECT_EQ(frames_until_gone(n, 1), 1u);
}

TEST_F(MapMarker, NothingMovesInAnotherGameState) {
    put_player(0x5000, 0, 0);
    const u32 m = spawn(0, 0);
    mem_write8(GAME_STATE, 4);
    EXPECT_EQ(frames_until_gone(m, 3), 0u);
    EXPECT_EQ(sprite_log.updates, 0u);
    EXPECT_EQ(mem_read32(m + 304), 0u);
}

TEST_F(MapMarker, DrawPlacesTheSpriteByLookAndFrame) {
    const u32 pass = SCRATCH + 512;
    struct Case {
        u32 look;
        i16 frame;
        i32 x, y;
    } const cases[] = {{1, 0, 100, 36}, {1, 7, 100, 36}, {1, 8, 100, 42}, {2, 7, 101, 33},
                       {2, 8, 101, 39}, {0, 9, 100, 38}, {5, 0, 100, 38}};
    for (const Case &c : cases) {
        const u32 m = spawn(1, c.look);
        mem_write16(m + 480, (u16)c.frame);
        mem_write16(pass, 8);
        sprite_log.draws.clear();
        guest_call(map_marker_draw, {m, pass});
        ASSERT_EQ(sprite_log.draws.size(), 1u);
        EXPECT_EQ(sprite_log.draws[0], (std::vector<u32>{(u32)c.x, (u32)c.y, 0})) << c.look << "/" << c.frame;
        guest_call(actor_delete_at, {world.manager, mem_read32(m + AB_SLOT), 1});
    }
    // A pass without the map bits asks nothing; an unshown point draws nothing.
    const u32 m = spawn(1, 1);
    sprite_log.draws.clear();
    sprite_log.view_asked = 0;
    mem_write16(pass, 0xFFF3);
    guest_call(map_marker_draw, {m, pass});
    EXPECT_EQ(sprite_log.view_asked, 0u);
    mem_write16(pass, 4);
    sprite_log.view_shows = false;
    guest_call(map_marker_draw, {m, pass});
    EXPECT_EQ(sprite_log.view_asked, 1u);
    EXPECT_TRUE(sprite_log.draws.empty());
}

}  // namespace
