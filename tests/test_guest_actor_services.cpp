// The actor services in the actor world: searches of the table, the state
// services (sight, kill, floor, timer, events), the item objects' contacts
// and follow steps (with the land items' overlay missing too), the event
// trigger, the pickup sweep and the player accessors' channel choices.
#include "guest_fixture.h"
#include "actor_world_fixture.h"
#include "table_builder.h"

using namespace actor_world;

namespace {

constexpr u32 HUD_WORD = 0x027E103C, COURSE_WORD = 0x027E077C, ATTR_TABLE = 0x02056BA0,
              ITEM_MANAGER_WORD = 0x027E0FB4, PLAYER_BODY_WORD = 0x027E0F90,
              PLAYER_CONTROLLER_WORD = 0x027E0FC8, PLAYER_AUX_WORD = 0x027E0FCC, DUAL_VIEW = 0x027E0C54;
constexpr u32 HUD = 0x02280000, ITEM_MANAGER = 0x02280400, ITEM6 = 0x02280800, BODY = 0x02280C00,
              CONTROLLER = 0x02281000, CONTROLLER_VTABLE = 0x02281100, CODE = 0x02282000, AUX = 0x02283000,
              PLAYER_A = 0x02284000, PLAYER_B = 0x02284100;
constexpr u32 HANDLE = SCRATCH + 0x100, LIST = SCRATCH + 0x140, ENTRIES = SCRATCH + 0x180, FILTER = SCRATCH + 0x200,
              EXCLUDE = SCRATCH + 0x280;

struct Stage {
    u32 held = 0, flag_calls = 0, controller_answer = 1, mode = 0, entity = 1, walked = 0, ctrl_done = 1;
    std::vector<u32> kill_flags;
};
Stage *st = nullptr;

class ActorServices : public ActorWorldTest {
protected:
    Stage s;
    u32 a_class = 0, b_class = 0;
    void SetUp() override {
        ActorWorldTest::SetUp();
        st = &s;
        a_class = world.add_class("TSTA");
        b_class = world.add_class("TSTB");
        world.make_manager(8);
        mem_write32(HUD_WORD, HUD);
        mem_write8(HUD + 36, 1);
        mem_write32(COURSE_WORD, 2);
        mem_write32(COURSE_WORD + 4, 2);
        mem_write32(ITEM_MANAGER_WORD, ITEM_MANAGER);
        mem_write32(ITEM_MANAGER + 172, ITEM_MANAGER + 0x100);  // the item objects
        mem_write32(ITEM_MANAGER + 0x100 + 4 * 6, ITEM6);
        dispatch_register_host(ADDR(record_handle_actor), 0, [](CpuContext *c) { c->r[0] = st->held; });
        dispatch_register_host(ADDR(scene_kill_flag_set), 0,
                               [](CpuContext *c) { st->kill_flags.push_back(c->r[1]); });
        for (u32 k = 0; k < 12; k += 4) mem_write32(PLAYER_POS + k, 0);
    }
    void TearDown() override {
        st = nullptr;
        ActorWorldTest::TearDown();
    }
    void body_at(u32 a) {
        for (u32 k = 0; k < 16; k += 4) mem_write32(a + AB_BODY + k, 0);
    }
    u32 spawn_at(const char *code, i32 x) {
        world.spawn(fourcc(code), x, 0, 0);
        for (u32 i = 0; i < world.slot_count(); i++)
            if (world.table_at(i) != 0 && (i32)mem_read32(world.table_at(i) + AB_POS) == x &&
                mem_read32(world.table_at(i) + AB_TYPE) == fourcc(code))
                return world.table_at(i);
        return 0;
    }
};

TEST_F(ActorServices, TypeSearches) {
    guest_call(actor_find_handle_by_type, {HANDLE, world.manager, fourcc("TSTA")});
    EXPECT_EQ(mem_read32(HANDLE), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(HANDLE + 4), 0xFFFFFFFFu);
    spawn_at("TSTB", 0);
    const u32 a1 = spawn_at("TSTA", 4096), a2 = spawn_at("TSTA", -4096);
    guest_call(actor_find_handle_by_type, {HANDLE, world.manager, fourcc("TSTA")});
    EXPECT_EQ(mem_read32(HANDLE), mem_read32(a1 + AB_ID));
    // Equally near: the lower slot; a dead actor is not seen.
    guest_call(actor_find_nearest_handle_by_type, {HANDLE, world.manager, fourcc("TSTA"), PLAYER_POS});
    EXPECT_EQ(mem_read32(HANDLE + 4), 1u);
    mem_write8(a1 + AB_ALIVE, 0);
    guest_call(actor_find_nearest_handle_by_type, {HANDLE, world.manager, fourcc("TSTA"), PLAYER_POS});
    EXPECT_EQ(mem_read32(HANDLE), mem_read32(a2 + AB_ID));
}

TEST_F(ActorServices, CollectCountsBeyondTheListsCapacity) {
    for (i32 i = 0; i < 5; i++) spawn_at("TSTA", i * 4096);
    mem_write32(FILTER, CLASS_TABLES + 0x100 * 7);
    mem_write32(CLASS_TABLES + 0x100 * 7, FN_PTR(actor_filter_test));
    mem_write32(FILTER + 4, fourcc("TSTA"));
    mem_write32(FILTER + 8, 0xFFFFFFFF);
    mem_write32(FILTER + 16, 0);
    mem_write8(FILTER + 20, 0);
    mem_write8(FILTER + 48, 0);
    mem_write32(LIST + 0, ENTRIES);
    mem_write32(LIST + 4, 2);
    mem_write32(LIST + 8, 77);
    EXPECT_EQ(guest_call(actor_collect_handles_if, {world.manager, FILTER, LIST}), 5u);
    EXPECT_EQ(mem_read32(LIST + 8), 2u);
    EXPECT_EQ(mem_read32(ENTRIES + 4), 0u);
    EXPECT_EQ(mem_read32(ENTRIES + 12), 1u);
    EXPECT_EQ(guest_call(actor_collect_handles_if, {world.manager, FILTER, 0}), 5u);
    // An exclusion list ended by id -1, and an owner id.
    mem_write32(EXCLUDE + 0, 12);
    mem_write32(EXCLUDE + 8, 14);
    mem_write32(EXCLUDE + 16, 0xFFFFFFFF);
    mem_write32(FILTER + 16, EXCLUDE);
    EXPECT_EQ(guest_call(actor_collect_handles_if, {world.manager, FILTER, 0}), 3u);
    mem_write32(world.table_at(0) + 52, 40);
    mem_write32(FILTER + 8, 40);
    EXPECT_EQ(guest_call(actor_collect_handles_if, {world.manager, FILTER, 0}), 1u);
}

// Targets: the HUD's switch, the held byte, off-screen actors only where the
// map allows, and the class's own refusal (slot 16).
TEST_F(ActorServices, NearestTargetToThePlayer) {
    world.on(a_class, 16, [](u32 a, u32) { return mem_read32(a + 320) == 0 ? 1u : 0u; });
    const u32 near = spawn_at("TSTA", 4096), far = spawn_at("TSTA", 8192);
    mem_write32(near + 300, 2);
    mem_write32(far + 300, 3);
    mem_write8(near + 164, 1);
    mem_write8(far + 164, 1);
    auto nearest = [&](u32 kind) {
        guest_call(actor_nearest_to_player_handle, {HANDLE, world.manager, kind});
        return mem_read32(HANDLE);
    };
    EXPECT_EQ(nearest(0), mem_read32(near + AB_ID));
    EXPECT_EQ(nearest(3), mem_read32(far + AB_ID));
    mem_write8(near + 283, 1);
    EXPECT_EQ(nearest(0), mem_read32(far + AB_ID)) << "held: never a target";
    mem_write8(near + 283, 0);
    mem_write8(near + 164, 0);
    mem_write8(ATTR_TABLE + 2, 0);
    EXPECT_EQ(nearest(0), mem_read32(far + AB_ID)) << "off screen";
    mem_write8(ATTR_TABLE + 2, 1);
    EXPECT_EQ(nearest(0), mem_read32(near + AB_ID));
    mem_write32(near + 320, 1);
    EXPECT_EQ(nearest(0), mem_read32(far + AB_ID)) << "the class refuses";
    mem_write8(HUD + 36, 0);
    EXPECT_EQ(nearest(0), 0xFFFFFFFFu);
}

TEST_F(ActorServices, SightState) {
    const u32 a = spawn_at("TSTA", 0);
    const struct { u8 vis0, vis1, awake_b, awake_a, held; i32 px; u32 sight; } cases[] = {
        {0, 0, 0, 0, 0, 40960, 1}, {0, 0, 0, 0, 0, 40961, 2}, {0, 1, 0, 0, 0, 90000, 0},
        {0, 0, 1, 0, 0, 90000, 0}, {0, 0, 0, 1, 0, 90000, 0}, {0, 0, 0, 0, 1, 90000, 0},
        {0, 0, 2, 2, 2, 90000, 2}, {0, 0, 0, 0, 0, -40960, 1},
    };
    for (const auto &c : cases) {
        mem_write8(a + 164, c.vis0);
        mem_write8(a + 165, c.vis1);
        mem_write8(a + 297, c.awake_b);
        mem_write8(a + 285, c.awake_a);
        mem_write8(a + 283, c.held);
        mem_write32(PLAYER_POS, (u32)c.px);
        guest_call(actor_update_sight_state, {a});
        EXPECT_EQ(mem_read32(a + 340), c.sight) << c.px;
    }
}

TEST_F(ActorServices, KillsFloorAndTimer) {
    const u32 a = spawn_at("TSTA", 0);
    const struct { u8 persists; i32 flag; i32 y; bool dies; std::vector<u32> flags; } cases[] = {
        {1, 5, -40961, true, {5}}, {1, -1, -40961, true, {}}, {0, 5, -40961, true, {}}, {1, 5, -40960, false, {}},
    };
    for (const auto &c : cases) {
        s.kill_flags.clear();
        mem_write8(a + AB_ALIVE, 1);
        mem_write8(a + 281, c.persists);
        mem_write32(a + 60, (u32)c.flag);
        mem_write32(a + AB_POS + 4, (u32)c.y);
        guest_call(actor_kill_below_floor, {a});
        EXPECT_EQ(mem_read8(a + AB_ALIVE), c.dies ? 0u : 1u) << c.y;
        EXPECT_EQ(s.kill_flags, c.flags);
    }
    mem_write32(a + 312, 0x7FFFFFFF);
    guest_call(actor_timer_tick, {a});
    EXPECT_EQ(mem_read32(a + 312), 0u);
    guest_call(actor_timer_tick, {a});
    EXPECT_EQ(mem_read32(a + 312), 1u);
}

TEST_F(ActorServices, EventPermission) {
    mem_write32(PLAYER_BODY_WORD, BODY);
    mem_write16(BODY + 10, 3);
    dispatch_register_host(ADDR(entry_kind_not_256), 0, [](CpuContext *c) { c->r[0] = 0; });
    mem_write32(PLAYER_CONTROLLER_WORD, 0);
    EXPECT_EQ(guest_call(actor_event_allowed, {}), 1u);
    mem_write8(ATTR_TABLE + 2, 4);
    EXPECT_EQ(guest_call(actor_event_allowed, {}), 0u);
    mem_write8(ATTR_TABLE + 2, 0);
    mem_write32(COURSE_WORD + 4, 3);
    EXPECT_EQ(guest_call(actor_event_allowed, {}), 0u);
    mem_write32(COURSE_WORD + 4, 2);
    mem_write16(BODY + 10, 0);
    EXPECT_EQ(guest_call(actor_event_allowed, {}), 0u);
}

// Toward the held actor 1.0 at most (0.5 lands); without one onto the player
// at once; with the land items' overlay missing the list is not asked.
TEST_F(ActorServices, StepTowardTheItemsHeldActor) {
    const u32 a = spawn_at("TSTA", 0), t = spawn_at("TSTB", 3 * 4096);
    const struct { i32 tx; bool held; i32 x, result; } cases[] = {
        {3 * 4096, true, 4096, 1}, {2048, true, 2048, 1}, {0, true, 0, 1}, {0, false, 5 * 4096, 0},
    };
    mem_write32(PLAYER_POS, 5 * 4096);
    for (const auto &c : cases) {
        mem_write32(a + AB_POS, 0);
        mem_write32(t + AB_POS, (u32)c.tx);
        s.held = c.held ? t : 0;
        EXPECT_EQ((i32)guest_call(actor_step_toward_item6_target, {a}), c.result);
        EXPECT_EQ((i32)mem_read32(a + AB_POS), c.x);
        EXPECT_EQ((i32)mem_read32(a + AB_VEL), c.x);
    }
    static TestTable table;
    table.signature("ov014", 0, 0x0213D000, 0x3431766F);
    table.use();
    s.held = t;
    mem_write32(a + AB_POS, 0);
    EXPECT_EQ(guest_call(actor_step_toward_item6_target, {a}), 0u);
    EXPECT_EQ((i32)mem_read32(a + AB_POS), 5 * 4096) << "no list: as if nothing were held";
    mem_write8(a + 285, 0);
    EXPECT_EQ(guest_call(actor_contact_check, {a}), 0u);
}

TEST_F(ActorServices, EventTriggerFiresOnceWhenEverythingHolds) {
    mem_write8(DUAL_VIEW, 0);
    mem_write32(PLAYER_CONTROLLER_WORD, CONTROLLER);
    mem_write32(CONTROLLER, CONTROLLER_VTABLE);
    mem_write32(CONTROLLER + 60, 0xFFFFFFFF);
    mem_write32(CONTROLLER_VTABLE + 24, CODE);
    dispatch_register_host(CODE, 0, [](CpuContext *c) { c->r[0] = c->r[1] == 7 ? st->controller_answer : 0; });
    dispatch_register_host(ADDR(player_mode_current_vcall3), 0, [](CpuContext *c) { c->r[0] = st->mode; });
    dispatch_register_host(ADDR(scene_area_kind_test_at_actor), 0, [](CpuContext *c) { c->r[0] = st->entity; });
    dispatch_register_host(ADDR(scene_flag_set), 0, [](CpuContext *c) { st->flag_calls = c->r[1] << 8 | c->r[3]; });
    dispatch_register_host(ADDR(player_event_walk_to), 0, [](CpuContext *) { st->walked++; });
    const u32 t = spawn_at("TSTA", 0);
    mem_write8(t + 42, 0);
    mem_write8(t + 43, 9);
    mem_write16(t + 36, 0);
    mem_write16(t + 38, 1);
    const struct { u16 cond; u32 answer, mode, entity, fires; } cases[] = {
        {3, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {2, 1, 1, 1, 0}, {2, 1, 0, 0, 0}, {0, 0, 0, 1, 0}, {2, 1, 0, 1, 1},
    };
    for (const auto &c : cases) {
        s.controller_answer = c.answer, s.mode = c.mode, s.entity = c.entity;
        mem_write16(t + 32, c.cond);
        EXPECT_EQ(guest_call(event_trigger_actor_update, {t, 0}) != 0, c.fires != 0) << c.cond;
        EXPECT_EQ(mem_read8(t + AB_ALIVE), c.fires ? 0u : 1u);
    }
    EXPECT_EQ(s.flag_calls, 9u << 8 | 1);
    EXPECT_EQ(s.walked, 1u);
}

// The sweep removes the listed kinds and the currency pickup under the code
// its overlay registered.
TEST_F(ActorServices, PickupSweep) {
    world.add_class("HART");
    world.add_class("COIN");
    const u32 heart = spawn_at("HART", 0), coin = spawn_at("COIN", 1), keep = spawn_at("TSTA", 2);
    mem_write32(FILTER, CLASS_TABLES + 0x100 * 7);
    mem_write32(CLASS_TABLES + 0x100 * 7, FN_PTR(pickup_sweep_predicate));
    EXPECT_EQ(guest_call(actor_collect_handles_if, {world.manager, FILTER, 0}), 1u);
    EXPECT_EQ(mem_read8(heart + AB_ALIVE), 0u);
    EXPECT_EQ(mem_read8(coin + AB_ALIVE), 1u) << "no registration names the currency yet";
    guest_call(actor_profile_register, {PROFILES + 32 * 41, fourcc("COIN"), 0x0213ADC4, 0});
    EXPECT_EQ(guest_call(actor_collect_handles_if, {world.manager, FILTER, 0}), 1u);
    EXPECT_EQ(mem_read8(coin + AB_ALIVE), 0u);
    EXPECT_EQ(mem_read8(keep + AB_ALIVE), 1u);
}

// Any non-zero channel argument picks channel A; done needs the controller
// done and neither wrap nor stop in the last step.
TEST_F(ActorServices, PlayerAnimationChannels) {
    mem_write32(PLAYER_AUX_WORD, AUX);
    mem_write32(AUX + 280, PLAYER_A);
    mem_write32(AUX + 312, PLAYER_B);
    static u32 asked = 0;
    dispatch_register_host(ADDR(anim_ctrl_is_done), 0, [](CpuContext *c) { asked = c->r[0]; c->r[0] = 1; });
    const struct { u32 channel, player; u16 state; u32 done; } cases[] = {
        {1, PLAYER_A, 0, 1}, {7, PLAYER_A, 8, 1}, {0, PLAYER_B, 0, 1}, {0, PLAYER_B, 1, 0}, {2, PLAYER_A, 4, 0},
    };
    for (const auto &c : cases) {
        mem_write16(c.player + 14, c.state);
        EXPECT_EQ(guest_call(player_aux_anim_done, {0, c.channel}), c.done);
        EXPECT_EQ(asked, c.player + 12);
        mem_write16(c.player + 14, 0);
    }
    // Setting an animation clears the players' states, skipping a missing one.
    dispatch_register_host(ADDR(obj_set_sphere_pair), 0, [](CpuContext *) {});
    mem_write16(PLAYER_A + 14, 5);
    mem_write32(AUX + 312, 0);
    guest_call(player_aux_set_anim, {0, SCRATCH, 1});
    EXPECT_EQ(mem_read16(PLAYER_A + 14), 0u);
}

// The item's entry list moves an actor listed with kind 3 and learns where
// its body went; another kind only holds it; an unlisted actor takes the
// release velocity when the item says so.
TEST_F(ActorServices, ContactMoveByTheEntryList) {
    static i32 kind3, other, moved;
    static std::vector<u32> points;
    dispatch_register_host(ADDR(entry_list_find_kind3), 0, [](CpuContext *c) { c->r[0] = (u32)kind3; });
    dispatch_register_host(ADDR(entry_list_find_handle), 0, [](CpuContext *c) { c->r[0] = (u32)other; });
    dispatch_register_host(ADDR(entry_list_entry_move), 0, [](CpuContext *c) {
        mem_write32(c->r[2] + 0, 100);
        mem_write32(c->r[2] + 4, 0);
        mem_write32(c->r[2] + 8, 0);
        c->r[0] = (u32)moved;
    });
    dispatch_register_host(ADDR(actor_map_collide), 0, [](CpuContext *c) { c->r[0] = 0; });
    dispatch_register_host(ADDR(entry_list_set_point), 0, [](CpuContext *c) {
        points.push_back(c->r[1] << 16 | mem_read32(c->r[2]));
        c->r[0] = 1;
    });
    const u32 a = spawn_at("TSTA", 0), t = spawn_at("TSTB", 4096);
    body_at(a);
    s.held = t;
    const struct { i32 kind3, other, moved; u32 result; i32 x, vx; } cases[] = {
        {2, -1, 1, 1, 100, 100}, {2, -1, 0, 1, 0, 0}, {-1, 4, 1, 1, 0, 0}, {-1, -1, 1, 0, 0, 0x55},
    };
    mem_write8(ITEM6 + 106, 1);
    mem_write32(0x027E0D0C, 0x55);
    for (const auto &c : cases) {
        kind3 = c.kind3, other = c.other, moved = c.moved;
        points.clear();
        mem_write32(a + AB_POS, 0);
        mem_write32(a + AB_VEL, 0);
        EXPECT_EQ(guest_call(actor_contact_move, {a}), c.result) << c.kind3 << " " << c.other;
        EXPECT_EQ((i32)mem_read32(a + AB_POS), c.x);
        EXPECT_EQ((i32)mem_read32(a + AB_VEL), c.vx);
        if (c.x == 100) EXPECT_EQ(points, (std::vector<u32>{2u << 16 | 100}));
    }
}

// The companion's animation speed by state: 1.0 to 1.5 by the distance to
// the player in states 4 and 7 (1.5 near the target in 7), by talk kind in 8.
TEST_F(ActorServices, CompanionAnimationSpeed) {
    const u32 c = spawn_at("TSTA", 0);
    const u32 player = c + 464;
    mem_write32(player + 16, 0x1234);
    dispatch_register_host(ADDR(anim_player_tick), 0, [](CpuContext *) {});
    dispatch_register_host(ADDR(anim_player_set_frame), 0, [](CpuContext *c2) { mem_write32(c2->r[0] + 20, 0x99); });
    const struct { u32 state; i32 player_x, target_x; i16 kind; i32 vy; u32 speed; } cases[] = {
        {4, 0, 0, 0, 0, 4096}, {4, 8192, 0, 0, 0, 4096 + 1024}, {4, 16384, 0, 0, 0, 6144}, {4, 900000, 0, 0, 0, 6144},
        {7, 900000, 32, 0, 0, 6144}, {7, 8192, 33, 0, 0, 5120}, {5, 0, 0, 0, 0, 0x1234}, {8, 0, 0, 1, 0, 8192},
        {8, 0, 0, 2, 0, 2867}, {8, 0, 0, 2, -1, 0}, {8, 0, 0, 9, 0, 4096}, {2, 0, 0, 0, 0, 4096},
    };
    for (const auto &cs : cases) {
        mem_write32(player + 16, 0x1234);
        mem_write32(c + 304, cs.state);
        mem_write32(PLAYER_POS, (u32)cs.player_x);
        mem_write32(c + 344, (u32)cs.target_x);
        mem_write32(c + 352, 0);
        mem_write16(c + 650, (u16)cs.kind);
        mem_write32(c + 100, (u32)cs.vy);
        guest_call(companion_anim_speed, {c});
        EXPECT_EQ(mem_read32(player + 16), cs.speed) << cs.state << " " << cs.player_x;
    }
}

// The area overlay's placement runs only while that overlay is loaded.
TEST_F(ActorServices, AreaPlacementNeedsItsOverlay) {
    static u32 placed;
    placed = 0;
    dispatch_register_host(ADDR(area_place_player_by_actor), 0, [](CpuContext *c) { placed = c->r[0]; });
    mem_write32(SCRATCH + 8, CONTROLLER);
    guest_call(player_ctl_forward_area, {SCRATCH});
    EXPECT_EQ(placed, CONTROLLER);
    placed = 0;
    static TestTable table;
    table.signature("ov023", 0, 0x02178000, 0x3332766F);
    table.use();
    guest_call(player_ctl_forward_area, {SCRATCH});
    EXPECT_EQ(placed, 0u);
}

}  // namespace
