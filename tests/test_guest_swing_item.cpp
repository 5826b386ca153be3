// The swinging item's update in the actor world: the sweeps along its arc
// with their radius and contact tests, the hits counted, the action's
// sounds, the projectile spawned only while the last one is gone, the level
// emitters switched by the item's level, and the land overlay's segment
// test reached only while that overlay is loaded.
#include "guest_fixture.h"
#include "actor_world_fixture.h"
#include "overlay_absent.h"
#include <vector>

using namespace actor_world;

namespace {

constexpr u32 ITEM = 0x02270000, FLOW = 0x02270400, EM_HAND = 0x02270800, EM_A = 0x02270A00,
              EM_B = 0x02270C00, EFFECT = 0x02270E00, EFFECT_DATA = 0x02270F00, ITEM6 = 0x02271000;
constexpr u32 RADII = 0x020DD230, STARTS = 0x020DD234;
constexpr u32 SOUND_MANAGER = 0x020EEC3C;

struct Sweep {
    u32 radius, mode;
    i32 dest_x, origin_x;
};
struct Script {
    std::vector<Sweep> sweeps;
    std::vector<u32> sounds, slot_sounds, angle_sounds;
    // What the next sweeps find: filter accepted (value), result bytes.
    u32 accept_first = 0, side_close = 0, wall_close = 0;
    std::vector<u32> angles;  // answers of fx_atan2 in order
    u32 pending = 0, flag37 = 0, level = 0, ticks = 0, segment_tests = 0, followups = 0, segment_hit = 1;
};
Script *sc = nullptr;

class SwingItem : public ActorWorldTest {
protected:
    Script s;

    void SetUp() override {
        ActorWorldTest::SetUp();
        sc = &s;
        world.add_class("SBEM");
        world.make_manager(8);
        for (u32 o = 0; o < 112; o += 4) mem_write32(ITEM + o, 0);
        mem_write32(ITEM + 56, 0xFFFFFFFF);
        mem_write32(ITEM + 60, 0xFFFFFFFF);
        mem_write32(ITEM + 64, 0xFFFFFFFF);
        mem_write32(0x027E0D38, FLOW);
        mem_write32(FLOW + 20, 0);
        for (u32 a = 0; a < 10; a++) {
            mem_write32(RADII + 24 * a, 1000 + a);
            mem_write16(STARTS + 24 * a, 100);
        }
        mem_write32(RADII + 24 * 4, 4096);
        // Emitters share one effect whose base offset is (1, 2, 3).
        for (u32 em : {EM_HAND, EM_A, EM_B}) {
            mem_write32(em + 32, EFFECT);
            mem_write32(em + 36, 0);
        }
        mem_write32(EFFECT, EFFECT_DATA);
        for (u32 i = 0; i < 3; i++) mem_write32(EFFECT_DATA + 4 + 4 * i, i + 1);

        reg(ADDR(player_pos_addr_2), [](CpuContext *c) { c->r[0] = PLAYER_POS; });
        // The arc: the player position moved along x by the swing position.
        reg(ADDR(swing_item_point_at), [](CpuContext *c) {
            mem_write32(c->r[1], mem_read32(c->r[1]) + c->r[2]);
        });
        reg(ADDR(swing_item_action_checks_walls), [](CpuContext *c) {
            const i32 a = (i32)mem_read32(c->r[0] + 64);
            c->r[0] = (a >= 5 && a <= 8) ? 0 : 1;
        });
        reg(ADDR(swing_item_has_pending_hit), [](CpuContext *c) { c->r[0] = sc->pending; });
        reg(ADDR(player_hand_point), [](CpuContext *c) {
            for (u32 i = 0; i < 3; i++) mem_write32(c->r[1] + 4 * i, 0x100 * (i + 1));
        });
        reg(ADDR(coll_sweep_sphere), [](CpuContext *c) {
            const u32 sp = c->r[13];
            const u32 filter = mem_read32(sp + 12), result = c->r[1];
            sc->sweeps.push_back({mem_read32(sp), mem_read32(sp + 8), (i32)mem_read32(c->r[2]),
                                  (i32)mem_read32(c->r[3])});
            EXPECT_EQ(mem_read32(filter), 0x020E6F30u);
            EXPECT_EQ(mem_read16(filter + 4), 247u);
            EXPECT_EQ(mem_read16(result + 36), 0xFFFFu);
            if (sc->sweeps.size() == 1 && sc->accept_first) {
                mem_write8(filter + 6, 1);
                mem_write16(filter + 4, (u16)sc->accept_first);
            }
            if (sc->sweeps.size() == 2) {
                mem_write16(filter + 4, 0x55);
                mem_write8(result + 90, sc->side_close);
                mem_write8(result + 88, sc->wall_close);
            }
            c->r[0] = 0;
        });
        reg(ADDR(fx_atan2), [](CpuContext *c) {
            c->r[0] = sc->angles.empty() ? 0 : sc->angles.front();
            if (!sc->angles.empty()) sc->angles.erase(sc->angles.begin());
        });
        reg(ADDR(itemmgr_flag_test), [](CpuContext *c) { c->r[0] = c->r[1] == 37 ? sc->flag37 : 0; });
        reg(ADDR(itemmgr_current_upgrade_level), [](CpuContext *c) { c->r[0] = sc->level; });
        reg(ADDR(sound_effect_at_object_single), [](CpuContext *c) {
            EXPECT_EQ(c->r[0], SOUND_MANAGER);
            sc->sounds.push_back(c->r[1]);
        });
        reg(ADDR(sound_slot_start_kind2), [](CpuContext *c) { sc->slot_sounds.push_back(c->r[1]); });
        reg(ADDR(sound_effect_at_angle), [](CpuContext *c) { sc->angle_sounds.push_back(c->r[1]); });
        reg(ADDR(anim_player_tick), [](CpuContext *) { sc->ticks++; });
        reg(ADDR(itemmgr_item_object_6), [](CpuContext *c) { c->r[0] = ITEM6; });
        reg(ADDR(entry_segment_hit_test), [](CpuContext *c) {
            EXPECT_EQ(c->r[0], ITEM6);
            EXPECT_EQ(mem_read32(c->r[1] + 12), 1843u);
            sc->segment_tests++;
            c->r[0] = sc->segment_hit;
        });
        reg(ADDR(item_segment_hit_followup), [](CpuContext *) { sc->followups++; });
    }
    void TearDown() override {
        sc = nullptr;
        ActorWorldTest::TearDown();
    }
    static void reg(u32 a, GuestFn f) { dispatch_register_host(a, 0, f); }
    void action(i32 a, u32 frames, i32 pos, i32 prev) {
        mem_write32(ITEM + 64, (u32)a);
        mem_write32(ITEM + 76, frames);
        mem_write32(ITEM + 68, (u32)pos);
        mem_write32(ITEM + 72, (u32)prev);
    }
    void update() { call_with(swing_item_update, {ITEM}); }
    OverlayAbsent absent;
};

TEST_F(SwingItem, WithoutAnActionOnlyTheEveryFrameWorkRuns) {
    for (const auto &c : {std::pair<i32, u32>{-1, 5}, {2, 0}}) {
        s = Script{};
        action(c.first, c.second, 300, 7);
        mem_write32(ITEM + 28, 0x02272000);
        mem_write32(ITEM + 40, 0x02272100);
        mem_write16(ITEM + 84, 3);
        update();
        EXPECT_TRUE(s.sweeps.empty());
        EXPECT_TRUE(s.sounds.empty());
        EXPECT_EQ(mem_read32(ITEM + 76), c.second) << "the timer is untouched";
        EXPECT_EQ(mem_read16(ITEM + 84), 3u) << "no projectile";
        EXPECT_EQ(mem_read32(ITEM + 72), 300u);
        EXPECT_EQ(s.ticks, 2u);
    }
}

TEST_F(SwingItem, SweepsTheArcWithTheRecordsRadiusAtMost2212) {
    action(4, 3, 300, 200);
    update();
    ASSERT_EQ(s.sweeps.size(), 2u);
    EXPECT_EQ(s.sweeps[0].radius, 2212u);
    EXPECT_EQ(s.sweeps[0].mode, 12u);
    EXPECT_EQ(s.sweeps[0].dest_x, 300);
    EXPECT_EQ(s.sweeps[0].origin_x, 200);
    // The close sweep: both ends pulled 0.6 of the way toward the player.
    EXPECT_EQ(s.sweeps[1].radius, 1843u);
    EXPECT_EQ(s.sweeps[1].mode, 13u);
    EXPECT_EQ(s.sweeps[1].dest_x, 300 - ((300 * 2458 + 2048) >> 12));
    EXPECT_EQ(mem_read32(ITEM + 76), 2u);
    EXPECT_EQ(mem_read32(ITEM + 72), 300u);

    // Before the start position the sweep starts at the current point and
    // the close sweep does not run.
    s = Script{};
    action(1, 3, 300, 99);
    update();
    ASSERT_EQ(s.sweeps.size(), 1u);
    EXPECT_EQ(s.sweeps[0].radius, 1001u);
    EXPECT_EQ(s.sweeps[0].origin_x, 300);
}

TEST_F(SwingItem, HitsAreCountedWithTheFiltersValue) {
    action(2, 3, 300, 200);
    s.accept_first = 0x123;
    update();
    EXPECT_EQ(mem_read16(ITEM + 86), 1u);
    EXPECT_EQ(mem_read16(ITEM + 88), 0x123u);
    EXPECT_EQ(s.sweeps.size(), 1u) << "no close sweep after a hit";
    // Actions 5 to 8 ignore the wall filter; the close sweep's side contact counts.
    s = Script{};
    mem_write16(ITEM + 86, 0);
    action(5, 3, 300, 200);
    s.accept_first = 0x123;
    s.side_close = 1;
    update();
    EXPECT_EQ(mem_read16(ITEM + 86), 1u);
    EXPECT_EQ(mem_read16(ITEM + 88), 0x55u);
}

TEST_F(SwingItem, WallContactCountsWhenItsDirectionIsMoreThanAQuarterTurnOff) {
    const struct {
        u32 a1, a2, hit;
    } cases[] = {
        {0x7000, 0x9000, 1},  // 0x7000 and -0x7000: 0xE000 apart, not wrapped
        {0x1000, 0x4000, 0},
        {0x0000, 0x4001, 1},
        {0x1000, 0x5000, 0},  // exactly a quarter turn
    };
    for (const auto &c : cases) {
        s = Script{};
        mem_write16(ITEM + 86, 0);
        action(2, 3, 300, 200);
        s.wall_close = 1;
        s.angles = {c.a1, c.a2};
        update();
        EXPECT_EQ(mem_read16(ITEM + 86), c.hit) << std::hex << c.a1 << " " << c.a2;
    }
}

TEST_F(SwingItem, SoundsOfTheActions) {
    const struct {
        i32 action;
        u32 flag37;
        std::vector<u32> sounds, slot_sounds;
    } cases[] = {
        {2, 0, {230}, {}},
        {2, 1, {231}, {}},
        {5, 0, {213}, {}},
        {7, 0, {}, {214, 214}},  // every update
    };
    for (const auto &c : cases) {
        s = Script{};
        s.flag37 = c.flag37;
        mem_write8(ITEM + 108, 0);
        action(c.action, 5, 50, 40);
        update();
        update();
        EXPECT_EQ(s.sounds, c.sounds) << c.action;
        EXPECT_EQ(s.slot_sounds, c.slot_sounds) << c.action;
    }
}

TEST_F(SwingItem, ProjectileOnlyWhileTheLastOneIsGone) {
    mem_write32(PLAYER_POS + 0, 0x1000);
    mem_write32(PLAYER_POS + 4, 0x2000);
    mem_write32(PLAYER_POS + 8, 0x3000);
    mem_write16(ITEM + 4, 0x4000);  // facing +x
    action(6, 5, 50, 40);
    mem_write16(ITEM + 84, 0x1203);
    update();
    ASSERT_EQ(world.ids_called(2).size(), 1u) << "the special beam";
    const u32 beam = world.table_at(0);
    EXPECT_EQ(mem_read32(beam + AB_TYPE), fourcc("SBEM"));
    EXPECT_EQ((i32)mem_read32(beam + AB_POS + 0), 0x1000 + 1638);
    EXPECT_EQ((i32)mem_read32(beam + AB_POS + 4), 0x2000 + 2048);
    EXPECT_EQ((i32)mem_read32(beam + AB_POS + 8), 0x3000);
    EXPECT_EQ(mem_read16(beam + 32), 0x03u) << "the request's low byte";
    EXPECT_EQ(mem_read16(beam + 34), 6u) << "the action";
    EXPECT_EQ(mem_read16(beam + AB_YAW), 0x4000u);
    EXPECT_EQ(mem_read32(beam + 52), 1u);
    EXPECT_EQ(mem_read32(ITEM + 56), mem_read32(beam + AB_ID));
    EXPECT_EQ(s.angle_sounds, std::vector<u32>{232});
    EXPECT_EQ(mem_read16(ITEM + 84), 0u);

    // Still alive: nothing new, and the request is dropped all the same.
    mem_write16(ITEM + 84, 3);
    update();
    EXPECT_EQ(world.ids_called(2).size(), 1u);
    EXPECT_EQ(mem_read16(ITEM + 84), 0u);
    // Gone: a new one.
    mem_write8(beam + AB_ALIVE, 0);
    mem_write16(ITEM + 84, 3);
    update();
    EXPECT_EQ(world.ids_called(2).size(), 2u);
    // A pending hit holds the request back.
    s.pending = 1;
    mem_write8(world.table_at(1) + AB_ALIVE, 0);
    mem_write16(ITEM + 84, 3);
    update();
    EXPECT_EQ(world.ids_called(2).size(), 2u);
    EXPECT_EQ(mem_read16(ITEM + 84), 3u);
}

TEST_F(SwingItem, LevelEmittersFollowTheItemsLevel) {
    mem_write32(ITEM + 48, EM_A);
    mem_write32(ITEM + 52, EM_B);
    mem_write16(ITEM + 92, 1);
    mem_write8(ITEM + 110, 1);
    for (u32 i = 0; i < 3; i++) mem_write32(ITEM + 96 + 4 * i, 0x10 * (i + 1));
    const struct {
        i32 action;
        u32 level;
        bool a_on, b_on;
        u32 mode_b;
    } cases[] = {
        {-1, 2, false, true, 2}, {-1, 1, false, false, 2}, {3, 1, true, false, 6}, {3, 2, false, true, 6},
    };
    for (const auto &c : cases) {
        s.level = c.level;
        mem_write32(ITEM + 64, (u32)c.action);
        mem_write32(ITEM + 76, 0);
        mem_write32(EM_A + 36, 0x10);
        mem_write32(EM_B + 36, 0x12);
        update();
        EXPECT_EQ(mem_read32(EM_A + 36), c.a_on ? 0x10u : 0x12u);
        EXPECT_EQ(mem_read32(EM_B + 36), c.b_on ? 0x10u : 0x12u);
        EXPECT_EQ(mem_read16(EM_B + 116), c.mode_b);
        EXPECT_EQ(mem_read32(EM_A + 40), 0x11u) << "base offset plus the item's offset";
        EXPECT_EQ(mem_read32(ITEM + 80), c.level);
    }
    mem_write32(FLOW + 20, 1);
    update();
    EXPECT_EQ(mem_read32(ITEM + 80), 0u) << "no level on a kind-1 destination";
}

TEST_F(SwingItem, HandEmitterFollowsTheHand) {
    mem_write32(ITEM + 44, EM_HAND);
    action(2, 3, 50, 40);
    update();
    EXPECT_EQ(mem_read32(EM_HAND + 40), 0x101u);
    EXPECT_EQ(mem_read32(EM_HAND + 44), 0x202u);
    EXPECT_EQ(mem_read32(EM_HAND + 48), 0x303u);
}

TEST_F(SwingItem, SegmentTestOnlyWhileTheLandOverlayIsLoaded) {
    mem_write8(ITEM + 109, 1);
    action(2, 5, 300, 200);
    update();
    EXPECT_EQ(s.segment_tests, 1u);
    EXPECT_EQ(s.followups, 1u);
    EXPECT_EQ(mem_read32(0x020EE528) & 1, 1u);
    // Action 3 far along its arc does not follow up.
    action(3, 5, 3000, 200);
    update();
    EXPECT_EQ(s.segment_tests, 2u);
    EXPECT_EQ(s.followups, 1u);
    // The land overlay gone from its slot: skipped.
    ASSERT_TRUE(absent.use(14, ADDR(entry_segment_hit_test)));
    action(2, 5, 300, 200);
    update();
    EXPECT_EQ(s.segment_tests, 2u);
}

// A warp and a swing together: the player lifted onto the ground with the
// actors told, then four frames of an action that spawns the beam from the
// new place while a fed ribbon follows the swing point and is drawn every
// frame, the world's actors updated between.
TEST_F(SwingItem, ScenarioWarpThenSwingWithATrail) {
    static u32 gx_commands;
    gx_commands = 0;
    constexpr u32 RIBBON = 0x02273000, VEC = 0x02274000, PA = 0x02274040, PB = 0x02274060;
    reg(ADDR(vcall_slot26_thunk), [](CpuContext *c) { c->r[0] = 0x1000; });
    reg(ADDR(interaction_state_reset), [](CpuContext *) {});
    reg(ADDR(gx_send_list), [](CpuContext *) { gx_commands++; });
    const u32 watcher = world.add_class("WTCH");
    (void)watcher;
    world.spawn(fourcc("WTCH"));
    mem_write32(VEC + 0, 0x2000);
    mem_write32(VEC + 4, (u32)-0x800);
    mem_write32(VEC + 8, 0);
    call_with(player_warp_to, {0, VEC, 0, 0}, {0, 1});
    EXPECT_EQ(mem_read32(PLAYER_POS + 4), 0x1000u) << "lifted onto the ground";
    ASSERT_EQ(world.ids_called(4).size(), 1u);

    for (u32 o = 0; o < 424; o += 4) mem_write32(RIBBON + o, 0);
    call_with(trail_ribbon_set_capacity, {RIBBON, 10});
    call_with(trail_ribbon_setup, {RIBBON, 0, 3, 3, 0}, {2});
    mem_write32(RIBBON + 416, 8);
    mem_write32(0x027E0D44, 0x02275000);

    action(6, 4, 0, 0);
    mem_write16(ITEM + 84, 2);
    u32 last_commands = 0;
    for (u32 f = 1; f <= 6; f++) {
        world.frame();
        if (f <= 4) mem_write32(ITEM + 68, 100 * f);
        update();
        // The ribbon's edge: the swing point and one unit above it.
        const u32 x = mem_read32(PLAYER_POS) + mem_read32(ITEM + 68);
        for (u32 e : {PA, PB}) {
            mem_write32(e + 0, x);
            mem_write32(e + 4, mem_read32(PLAYER_POS + 4) + (e == PB ? 4096 : 0));
            mem_write32(e + 8, 0);
        }
        if (mem_read32(ITEM + 76) > 0 || f == 4) call_with(trail_ribbon_request, {RIBBON, 1});
        const u32 before = gx_commands;
        call_with(trail_ribbon_update_draw, {RIBBON, PA, PB, 31});
        last_commands = gx_commands - before;
    }
    EXPECT_EQ(mem_read32(ITEM + 76), 0u) << "the action has run out";
    EXPECT_EQ(mem_read32(ITEM + 72), 400u);
    // The beam left from the warped place, half a unit up and ahead (+z).
    u32 beam = 0;
    for (u32 i = 0; i < world.slot_count(); i++)
        if (world.table_at(i) && mem_read32(world.table_at(i) + AB_TYPE) == fourcc("SBEM")) beam = world.table_at(i);
    ASSERT_NE(beam, 0u);
    EXPECT_EQ(mem_read32(beam + AB_POS + 0), 0x2000u);
    EXPECT_EQ(mem_read32(beam + AB_POS + 4), 0x1800u);
    EXPECT_EQ(mem_read32(beam + AB_POS + 8), 1638u);
    EXPECT_EQ(s.sounds, std::vector<u32>{213}) << "the action's sound once";
    EXPECT_EQ(s.angle_sounds, std::vector<u32>{232});
    // Four pairs pushed while the action ran; kept and drawn as one strip.
    EXPECT_EQ(last_commands, 10u + 4 * 4);
    EXPECT_GE(world.ids_called(6).size(), 6u) << "the actors ran every frame";
}

}  // namespace
