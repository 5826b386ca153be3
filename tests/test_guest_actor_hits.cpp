// Hits in the actor world: an arrow's shape hits a victim one frame late and
// the attacker learns whom it hit at its next registration; the player's
// attacks reach an actor's hit slot with the class of the first attack that
// hits; the front test across the half turn; contact damage to the player.
#include "guest_fixture.h"
#include "actor_world_fixture.h"

using namespace actor_world;

namespace {

constexpr u32 PROGRESS_WORD = 0x027E0F74, PLAYER_BODY_WORD = 0x027E0F90, PLAYER_FACING = 0x027E0FAC,
              ITEM_MANAGER_WORD = 0x027E0FB4, PLAYER_CONTROLLER_WORD = 0x027E0FC8;
constexpr u32 PLAYER_BODY = 0x02280000, BODY_VTABLE = 0x02280100, CONTROLLER = 0x02280200,
              CONTROLLER_VTABLE = 0x02280300, BODY_CODE = 0x02281000;
constexpr u32 OUT_HANDLE = SCRATCH + 0x200, OUT_WORD = SCRATCH + 0x210, DIR = SCRATCH + 0x220;

struct PlayerSide {
    u32 fade_busy = 0, accepts = 1, item_kind = 0, item_action = 0x135, controller_value = 0, upgrade = 0;
    bool item0 = false, item1 = false, item8 = false, controller_hit = false, body_overlap = true;
    std::vector<u32> damage;  // u8 damage, dir x, dir z, extra of each slot-12 call
};
PlayerSide *side = nullptr;

struct HitSeen {
    u32 value, dx, dy, dz, cls, attacker;
};

class ActorHits : public ActorWorldTest {
protected:
    PlayerSide ps;
    u32 arrow = 0, victim = 0;
    std::vector<HitSeen> hits;
    u32 accept = 1;

    void SetUp() override {
        ActorWorldTest::SetUp();
        side = &ps;
        arrow = world.add_class("ARRW");
        victim = world.add_class("TSTV");
        world.make_manager(8);
        dispatch_register_host(ADDR(screen_fade_busy), 0, [](CpuContext *c) { c->r[0] = side->fade_busy; });
        // The player body: slot 1 accepts hits, 2 its item kind, 12 takes damage.
        mem_write32(PLAYER_BODY_WORD, PLAYER_BODY);
        mem_write32(PLAYER_BODY, BODY_VTABLE);
        mem_write32(BODY_VTABLE + 4, BODY_CODE + 4);
        mem_write32(BODY_VTABLE + 8, BODY_CODE + 8);
        mem_write32(BODY_VTABLE + 48, BODY_CODE + 48);
        dispatch_register_host(BODY_CODE + 4, 0, [](CpuContext *c) { c->r[0] = side->accepts; });
        dispatch_register_host(BODY_CODE + 8, 0, [](CpuContext *c) { c->r[0] = side->item_kind; });
        dispatch_register_host(BODY_CODE + 48, 0, [](CpuContext *c) {
            side->damage = {c->r[1], mem_read32(c->r[2]), mem_read32(c->r[2] + 8), c->r[3]};
            c->r[0] = 0x77;
        });
        dispatch_register_host(ADDR(obj_sphere_overlaps), 0, [](CpuContext *c) { c->r[0] = side->body_overlap; });
        mem_write32(PLAYER_CONTROLLER_WORD, CONTROLLER);
        mem_write32(CONTROLLER, CONTROLLER_VTABLE);
        mem_write32(CONTROLLER_VTABLE + 120, BODY_CODE + 120);
        dispatch_register_host(BODY_CODE + 120, 0, [](CpuContext *c) { c->r[0] = side->controller_value; });
        dispatch_register_host(ADDR(player_ctl_sphere_hits), 0, [](CpuContext *c) { c->r[0] = side->controller_hit; });
        dispatch_register_host(ADDR(itemmgr_item_touches_sphere), 0, [](CpuContext *c) {
            c->r[0] = c->r[2] == 0 ? side->item0 : c->r[2] == 1 ? side->item1 : c->r[2] == 8 ? side->item8 : 0;
        });
        dispatch_register_host(ADDR(itemmgr_item_action), 0, [](CpuContext *c) { c->r[0] = side->item_action; });
        dispatch_register_host(ADDR(itemmgr_current_upgrade_level), 0,
                               [](CpuContext *c) { c->r[0] = side->upgrade; });
        // The victim's hit slot keeps the record and answers as the test says.
        world.on(victim, 18, [this](u32, u32 rec) {
            hits.push_back({mem_read8(rec), mem_read32(rec + 4), mem_read32(rec + 8), mem_read32(rec + 12),
                            mem_read32(rec + 16), mem_read32(rec + 20)});
            return accept;
        });
    }
    void TearDown() override {
        side = nullptr;
        ActorWorldTest::TearDown();
    }
    void body(u32 actor, i32 radius) {
        for (u32 k = 0; k < 12; k += 4) mem_write32(actor + AB_BODY + k, 0);
        mem_write32(actor + AB_RADIUS, (u32)radius);
    }
};

// Frame N: the arrow registers its shape. Frame N+1: the victim's query sees
// it (class 7, along the arrow's yaw, not from the positions) and accepts.
// Frame N+2: the arrow's registration hands the victim's handle out.
TEST_F(ActorHits, ArrowHitsOneFrameLateAndLearnsWhomAtItsNextRegistration) {
    std::vector<std::pair<u32, u32>> handed;
    world.on(arrow, 6, [&](u32 self, u32) {
        guest_call(actor_register_body_shape, {OUT_HANDLE, self});
        handed.push_back({mem_read32(OUT_HANDLE), mem_read32(OUT_HANDLE + 4)});
        return 0u;
    });
    world.on(arrow, 17, [](u32, u32) { return 1u; });  // its shape meets everything
    std::vector<u32> got;
    world.on(victim, 6, [&](u32 self, u32) {
        got.push_back(guest_call(actor_check_hit_by_objects, {self, 0, OUT_WORD}));
        return 0u;
    });
    ASSERT_EQ(world.spawn(fourcc("ARRW"), 0, 0, 0, 0, 0xFFFFFFFF, 0x2000), 11);
    ASSERT_EQ(world.spawn(fourcc("TSTV"), 4096 * 5, 0, 0), 12);
    const u32 a = world.table_at(0), v = world.table_at(1);
    body(a, 100);
    body(v, 100);
    mem_write8(a + 293, 9);  // the arrow's hit value

    world.frame();  // N
    EXPECT_TRUE(hits.empty());
    world.frame();  // N+1
    ASSERT_EQ(hits.size(), 1u);
    const i32 s = program_data::sine_entry(0x200), c = program_data::cosine_entry(0x200);
    EXPECT_EQ(hits[0].value, 9u);
    EXPECT_EQ((i32)hits[0].dx, s);
    EXPECT_EQ(hits[0].dy, 0u);
    EXPECT_EQ((i32)hits[0].dz, c);
    EXPECT_EQ(hits[0].cls, 7u);
    EXPECT_EQ(hits[0].attacker, a);
    EXPECT_EQ(mem_read32(OUT_WORD), a);
    world.frame();  // N+2
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0], std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu)) << "no shape before frame N";
    EXPECT_EQ(handed[1], std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu)) << "the hit comes after the arrow's update";
    EXPECT_EQ(handed[2], std::make_pair(12u, 1u));
    EXPECT_EQ(mem_read32(a + 64), 12u) << "reset at the registration, written again by this frame's hit";
    EXPECT_EQ(got, (std::vector<u32>{0, 1, 1}));
}

// A refused hit leaves the attacker's pair and the out word alone; a fade
// clears the out word and answers 0 without a query.
TEST_F(ActorHits, RefusedHitsAndFadesChangeNothing) {
    world.on(arrow, 17, [](u32, u32) { return 1u; });
    ASSERT_EQ(world.spawn(fourcc("ARRW")), 11);
    ASSERT_EQ(world.spawn(fourcc("TSTV"), 4096), 12);
    const u32 a = world.table_at(0), v = world.table_at(1);
    body(v, 100);
    guest_call(actor_register_body_shape, {OUT_HANDLE, a});
    guest_call(shape_registry_swap, {mem_read32(world.manager + AM_REGISTRY)});
    accept = 0;
    mem_write32(OUT_WORD, 0x5555);
    EXPECT_EQ(guest_call(actor_check_hit_by_objects, {v, 0, OUT_WORD}), 0u);
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(mem_read32(OUT_WORD), 0u);
    EXPECT_EQ(mem_read32(a + 64), 0xFFFFFFFFu);
    ps.fade_busy = 1;
    mem_write32(OUT_WORD, 0x5555);
    EXPECT_EQ(guest_call(actor_check_hit_by_objects, {v, 0, OUT_WORD}), 0u);
    EXPECT_EQ(mem_read32(OUT_WORD), 0u);
    EXPECT_EQ(hits.size(), 1u);
}

// Attack classes by attacker code; the gem pickup's code is the one its
// overlay registered (none registered: class 11).
TEST_F(ActorHits, AttackClassComesFromTheAttackersCode) {
    const struct { const char *code; u32 cls; } cases[] = {
        {"SBEM", 1}, {"VLR0", 4}, {"BMRN", 5}, {"BOMB", 6}, {"ROPE", 8}, {"TARU", 10}, {"GEMX", 11}, {"XXXX", 11}};
    world.on(arrow, 17, [](u32, u32) { return 1u; });
    ASSERT_EQ(world.spawn(fourcc("ARRW")), 11);
    ASSERT_EQ(world.spawn(fourcc("TSTV"), 4096), 12);
    const u32 a = world.table_at(0), v = world.table_at(1);
    body(v, 100);
    auto hit_class = [&](u32 code) {
        mem_write32(a + AB_TYPE, code);
        guest_call(actor_register_body_shape, {OUT_HANDLE, a});
        guest_call(shape_registry_swap, {mem_read32(world.manager + AM_REGISTRY)});
        guest_call(actor_check_hit_by_objects, {v, 0, 0});
        return hits.back().cls;
    };
    for (const auto &c : cases) EXPECT_EQ(hit_class(fourcc(c.code)), c.cls) << c.code;
    // The dungeons' overlay registers its gem under "GEMX".
    guest_call(actor_profile_register, {PROFILES + 32 * 40, fourcc("GEMX"), 0x0215E120, 0});
    EXPECT_EQ(hit_class(fourcc("GEMX")), 10u);
    // Other attackers push from where they were.
    mem_write32(a + 84, (u32)-4096);
    hit_class(fourcc("BOMB"));
    EXPECT_EQ((i32)hits.back().dx, 4096 - (-4096));
}

// Mask 0x1E with the item of kind 0 and the controller hitting together
// gives class 0 only; bit 1 is never an attack.
TEST_F(ActorHits, PlayerAttacksTakeTheFirstThatHits) {
    struct Case {
        u32 mask;
        bool item0, item1, item8, controller;
        u32 controller_value, upgrade;
        u32 result, value, cls;
    };
    const Case cases[] = {
        {0x1E, true, false, false, true, 5, 0, 1, 0x35, 0},
        {0x1C, false, false, true, true, 5, 0, 1, 0x35, 4},
        {0x0C, false, true, false, true, 5, 1, 1, 0, 3},
        {0x04, false, true, false, false, 0, 0, 1, 0, 2},
        {0x08, false, false, false, true, 0x100, 0, 1, 0, 2},
        {0x08, false, false, false, true, 5, 0, 1, 5, 9},
        {0x01, true, true, true, true, 5, 0, 0, 0, 0},
        {0x1E, false, false, false, false, 5, 0, 0, 0, 0},
    };
    ASSERT_EQ(world.spawn(fourcc("TSTV"), 4096, 0, 0), 11);
    const u32 v = world.table_at(0);
    body(v, 100);
    for (const Case &c : cases) {
        hits.clear();
        ps.item0 = c.item0, ps.item1 = c.item1, ps.item8 = c.item8, ps.controller_hit = c.controller;
        ps.controller_value = c.controller_value, ps.upgrade = c.upgrade;
        EXPECT_EQ(guest_call(actor_check_player_attacks, {v, c.mask}), c.result) << std::hex << c.mask;
        ASSERT_EQ(hits.size(), c.result) << std::hex << c.mask;
        if (c.result) {
            EXPECT_EQ(hits[0].value, c.value);
            EXPECT_EQ(hits[0].cls, c.cls);
            EXPECT_EQ(hits[0].dx, 4096u);
            EXPECT_EQ(hits[0].attacker, 0u);
        }
    }
    body(v, -1);
    ps.item0 = true;
    EXPECT_EQ(guest_call(actor_check_player_attacks, {v, 2}), 0u) << "no body, no hit";
}

// The front test compares the angles in 32 bits: across the half turn the
// difference counts as large; the exact quarter turn counts as in front.
TEST_F(ActorHits, FrontTestAcrossTheHalfTurn) {
    ASSERT_EQ(world.spawn(fourcc("TSTV")), 11);
    const u32 v = world.table_at(0);
    ps.item1 = true;
    const struct { u16 facing; i32 x, z; u32 front; } cases[] = {
        {0x7000, program_data::sine_entry(0x900), program_data::cosine_entry(0x900), 0},
        {0x0000, 4096, 0, 1},
        {0x0000, 0, 4096, 1},
        {0x0000, 0, -4096, 0},
    };
    for (const auto &c : cases) {
        mem_write16(PLAYER_FACING, c.facing);
        mem_write32(v + AB_POS + 0, (u32)c.x);
        mem_write32(v + AB_POS + 8, (u32)c.z);
        EXPECT_EQ(guest_call(actor_front_item_touches, {v, SCRATCH}), c.front) << c.x << "," << c.z;
    }
}

// Contact damage: the body's damage, the direction away from where the actor
// was unless given, no hurt without a body (except the unconditional one).
TEST_F(ActorHits, ContactDamage) {
    ASSERT_EQ(world.spawn(fourcc("TSTV"), 4096, 0, 0), 11);
    const u32 v = world.table_at(0);
    body(v, 100);
    mem_write8(v + 292, 3);
    mem_write32(v + 84, 8192);
    mem_write32(PLAYER_POS, 0);
    EXPECT_EQ(guest_call(actor_touch_damage_player, {v, 0xE0, 0}), 0x77u);
    EXPECT_EQ(ps.damage, (std::vector<u32>{3, (u32)-8192, 0, 0xE0}));
    mem_write32(DIR + 0, 11);
    mem_write32(DIR + 8, 22);
    EXPECT_EQ(guest_call(actor_touch_damage_player, {v, 1, DIR}), 0x77u);
    EXPECT_EQ(ps.damage, (std::vector<u32>{3, 11, 22, 1}));
    ps.damage.clear();
    body(v, -1);
    EXPECT_EQ(guest_call(actor_touch_damage_player, {v, 1, DIR}), 0u);
    EXPECT_TRUE(ps.damage.empty());
    EXPECT_EQ(guest_call(actor_damage_player, {v, 1, DIR}), 0x77u) << "no overlap test";
    ps.accepts = 0;
    ps.damage.clear();
    EXPECT_EQ(guest_call(actor_damage_player, {v, 1, DIR}), 0u);
    EXPECT_TRUE(ps.damage.empty());
}

}  // namespace
