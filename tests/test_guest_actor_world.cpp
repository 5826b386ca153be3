// The actor base class, the manager's table and handles, spawning by code
// and the hit-shape registry, in the actor world of a running scene: fake
// classes registered as the overlays register theirs, driven frame by frame.
#include "guest_fixture.h"
#include "actor_world_fixture.h"

using namespace actor_world;

namespace {

constexpr u32 HANDLE = SCRATCH + 0x100, HANDLE2 = SCRATCH + 0x108, SHAPE = SCRATCH + 0x140,
              VEC = SCRATCH + 0x180;

void put_shape(u32 at, i32 x, i32 y, i32 z, i32 r) {
    mem_write32(at + 0, (u32)x);
    mem_write32(at + 4, (u32)y);
    mem_write32(at + 8, (u32)z);
    mem_write32(at + 12, (u32)r);
}

class ActorWorld : public ActorWorldTest {
protected:
    u32 a_class = 0, b_class = 0;
    void SetUp() override {
        ActorWorldTest::SetUp();
        a_class = world.add_class("TSTA");
        b_class = world.add_class("TSTB");
        world.add_plain_profile();
        world.make_manager(8);
    }
    u32 actor_of(i32 id) { return run(actor_from_id, world.manager, (u32)id); }
    void set_handle(u32 h, u32 id, u32 slot) {
        mem_write32(h, id);
        mem_write32(h + 4, slot);
    }
};

// ---- The base class -------------------------------------------------------------------------

TEST_F(ActorWorld, PlainActorIsConstructedWithTheBaseDefaults) {
    const u32 a = run(actor_plain_create, 0x12345678);  // the argument is not read
    ASSERT_NE(a, 0u);
    EXPECT_EQ(mem_read32(a), PLAIN_VTABLE);
    EXPECT_EQ(mem_read32(a + AB_TYPE), CODE_NULL);
    EXPECT_EQ(mem_read32(a + AB_ID), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(a + AB_SLOT), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read8(a + AB_ALIVE), 1u);
    EXPECT_EQ(mem_read8(a + AB_SHOWN), 1u);
    EXPECT_EQ(mem_read16(a + AB_HEALTH), 4u);
    EXPECT_EQ(mem_read16(a + 290), 255u);
    EXPECT_EQ(mem_read16(a + 122), 0xFFFFu);
    const u32 body[4] = {0, 2048, 0, 2048};
    for (u32 k = 0; k < 4; k++) {
        EXPECT_EQ(mem_read32(a + AB_BODY + 4 * k), body[k]);
        EXPECT_EQ(mem_read32(a + 140 + 4 * k), body[k]) << "map-collision sphere copies the body";
    }
    // Hit settings, visibility record and the spawn info as their own
    // initialisers leave them.
    EXPECT_EQ(mem_read16(a + 156), 255u);
    EXPECT_EQ(mem_read8(a + 158), 1u);
    EXPECT_EQ(mem_read32(a + 160), 0u);
    EXPECT_EQ(mem_read16(a + 164), 0x0101u);
    EXPECT_EQ(mem_read16(a + 166), 0u);
    EXPECT_EQ(mem_read32(a + 172), 4096u);
    EXPECT_EQ(mem_read32(a + 180), 4096u);
    EXPECT_EQ(mem_read8(a + 32 + 12), 0xFFu);
    EXPECT_EQ(mem_read8(a + 32 + 14), 1u);
    EXPECT_EQ(mem_read32(a + 32 + 16), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(a + 108), 204u);
    EXPECT_EQ(mem_read32(a + 112), 2048u);
    EXPECT_EQ(mem_read32(a + 116), 2u);
    for (u32 off : {52u, 56u, 60u, 64u, 68u, 304u, 308u}) EXPECT_EQ(mem_read32(a + off), 0xFFFFFFFFu) << off;
    EXPECT_EQ(mem_read16(a + 294), 3u);
    EXPECT_EQ(mem_read8(a + 293), 4u);
    // It came from the actor heap, which takes it back.
    run(actor_delete, a);
}

TEST_F(ActorWorld, HoldingIsRefusedInTheStateItWouldReach) {
    const u32 a = run(actor_plain_create, 0);
    u32 carried = 0;
    dispatch_register_host(ADDR(player_carry_point), 0, [](CpuContext *c) {
        mem_write32(c->r[1], 0x7777);
        mem_write32(SCRATCH + 0x1F0, c->r[1]);
    });
    put_shape(VEC, 10, 20, 30, 0);
    // Not held: release and follow refuse and change nothing.
    EXPECT_EQ(run(actor_hold_release, a, VEC), 0u);
    EXPECT_EQ(mem_read32(a + AB_VEL), 0u);
    EXPECT_EQ(run(actor_hold_follow, a), 0u);
    EXPECT_EQ(mem_read32(SCRATCH + 0x1F0), 0u);
    EXPECT_EQ(run(actor_hold_take, a), 1u);
    EXPECT_EQ(run(actor_hold_take, a), 0u);
    EXPECT_EQ(mem_read8(a + 283), 1u);
    EXPECT_EQ(run(actor_hold_follow, a), 1u);
    carried = mem_read32(SCRATCH + 0x1F0);
    EXPECT_EQ(carried, a + AB_POS);
    EXPECT_EQ(mem_read32(a + AB_POS), 0x7777u);
    EXPECT_EQ(run(actor_hold_release, a, VEC), 1u);
    EXPECT_EQ(mem_read8(a + 283), 0u);
    EXPECT_EQ(mem_read32(a + AB_VEL + 0), 10u);
    EXPECT_EQ(mem_read32(a + AB_VEL + 8), 30u);
}

TEST_F(ActorWorld, SmallClassMethods) {
    const u32 a = run(actor_plain_create, 0);
    // The alternate icon follows only a counted actor.
    run(actor_set_alt_icon_active, a, 1);
    EXPECT_EQ(mem_read8(a + 297), 0u);
    mem_write8(a + AB_COUNTED, 1);
    run(actor_set_alt_icon_active, a, 1);
    EXPECT_EQ(mem_read8(a + 297), 1u);
    // The focus point is the position raised by the signed focus height.
    put_shape(a + AB_POS, 100, 5000, -7, 0);
    mem_write16(a + 286, (u16)-1000);
    run(actor_focus_point, a, VEC);
    EXPECT_EQ(mem_read32(VEC + 0), 100u);
    EXPECT_EQ((i32)mem_read32(VEC + 4), 4000);
    EXPECT_EQ((i32)mem_read32(VEC + 8), -7);
    // The map byte asks the scene holder for the map the actor was spawned on.
    mem_write8(a + 16, 2);
    mem_write8(a + 17, 9);
    dispatch_register_host(ADDR(scene_map_slot_byte), 0,
                           [](CpuContext *c) { c->r[0] = c->r[0] == SCENE_HOLDER ? c->r[1] * 10 + c->r[2] : 0; });
    EXPECT_EQ(run(actor_spawn_map_byte, a), 29u);
    run(actor_set_byte_284, a, 0x1AB);
    EXPECT_EQ(mem_read8(a + 284), 0xABu);
    // The scene-kind default answers what the scene says.
    dispatch_register_host(ADDR(scene_kind_6_or_8), 0, [](CpuContext *c) { c->r[0] = 8; });
    EXPECT_EQ(run(actor_default_by_scene, a), 8u);
    EXPECT_EQ(run(actor_default_minus_one, a), 0xFFFFFFFFu);
    EXPECT_EQ(run(actor_default_true_f, a), 1u);
    EXPECT_EQ(run(actor_default_nop_p, a), a) << "empty methods leave r0";
}

TEST_F(ActorWorld, ViewCullingOfAnActorUsesItsRecordAndPosition) {
    const u32 a = run(actor_plain_create, 0);
    static u32 tested[4];
    dispatch_register_host(ADDR(camera_sphere_visible), 0, [](CpuContext *c) {
        for (u32 k = 0; k < 4; k++) tested[k] = mem_read32(c->r[1] + 4 * k);
        c->r[0] = 0;
    });
    put_shape(a + AB_POS, 100, 200, 300, 0);
    run(actor_view_cull_update, a, 0);
    EXPECT_EQ(tested[0], 100u);
    EXPECT_EQ(tested[1], 200u + 4096) << "the record's sphere sits one unit above the position";
    EXPECT_EQ(tested[3], 4096u);
    EXPECT_EQ(mem_read8(a + 164), 0u);
    EXPECT_EQ(mem_read8(a + 166), 1u) << "the visible start moved to the previous byte";
}

// ---- Spawning -------------------------------------------------------------------------------

TEST_F(ActorWorld, SpawnFillsTheActorFromTheRequest) {
    const u32 params = SCRATCH + 0x200, pos = SCRATCH + 0x240;
    run(actor_spawn_info_ctor, params);
    run(actor_spawn_params_init, params);
    for (u32 k = 0; k < 4; k++) mem_write16(params + 2 * k, (u16)(0x100 + k));
    for (u32 k = 8; k < 16; k++) mem_write8(params + k, (u8)(0x40 + k));
    mem_write32(params + 16, 0x5555);
    mem_write16(params + 20, 0x4000);
    mem_write32(params + 28, 77);
    mem_write32(params + 32, 3);
    mem_write32(params + 36, 0xA);
    mem_write32(params + 40, 0xB);
    put_shape(pos, 4096, 8192, -4096, 0);
    const u32 id = call_with(actor_spawn, {mem_read32(SPAWNER_WORD), fourcc("TSTA"), pos, params}, {HANDLE});
    EXPECT_EQ(id, 11u);
    const u32 a = world.table_at(0);
    EXPECT_EQ(mem_read32(a + AB_TYPE), fourcc("TSTA"));
    for (u32 k = 0; k < 4; k++) EXPECT_EQ(mem_read16(a + 32 + 2 * k), 0x100 + k);
    for (u32 k = 8; k < 16; k++) EXPECT_EQ(mem_read8(a + 32 + k), 0x40 + k);
    EXPECT_EQ(mem_read32(a + 48), 0x5555u);
    EXPECT_EQ(mem_read16(a + AB_YAW), 0x4000u);
    EXPECT_EQ(mem_read16(a + 18), 0x4000u);
    EXPECT_EQ(mem_read32(a + 116), 0u);  // the quadrant code of a quarter turn
    EXPECT_EQ(mem_read32(a + 52), 77u);
    EXPECT_EQ(mem_read32(a + 56), 3u);
    EXPECT_EQ(mem_read32(a + 320), 0xAu);
    EXPECT_EQ(mem_read32(a + 324), 0xBu);
    for (u32 base : {20u, (u32)AB_POS, 84u}) {
        EXPECT_EQ(mem_read32(a + base + 0), 4096u);
        EXPECT_EQ(mem_read32(a + base + 4), 8192u);
        EXPECT_EQ((i32)mem_read32(a + base + 8), -4096);
    }
    EXPECT_EQ(mem_read8(a + 16), 3u);  // the scene's map row and column
    EXPECT_EQ(mem_read8(a + 17), 5u);
    EXPECT_EQ(mem_read32(HANDLE), 11u);
    EXPECT_EQ(mem_read32(HANDLE + 4), 0u);
    EXPECT_EQ(world.ids_called(2), std::vector<u32>{11}) << "init runs once, after the fields";
}

TEST_F(ActorWorld, KillFlagNumbersFromTheTopOfTheRangeMeanNone) {
    const struct { u32 given, stored; } cases[] = {
        {0xFFFE, 0xFFFE}, {0xFFFF, 0xFFFFFFFF}, {0x10000, 0xFFFFFFFF}, {(u32)-5, (u32)-5}, {0, 0}};
    for (const auto &c : cases) {
        const i32 id = world.spawn(fourcc("TSTA"), 0, 0, 0, 0, c.given);
        ASSERT_GE(id, 0);
        EXPECT_EQ(mem_read32(actor_of(id) + 60), c.stored) << std::hex << c.given;
    }
}

TEST_F(ActorWorld, FailedSpawnsLeaveWhatTheyMust) {
    const u32 m = world.manager;
    // No profile for the code: nothing changes.
    set_handle(HANDLE, 5, 5);
    EXPECT_EQ(world.spawn(fourcc("NONE"), 0, 0, 0, HANDLE), -1);
    EXPECT_EQ(mem_read32(HANDLE), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(HANDLE + 4), 0xFFFFFFFFu);
    // A create function that answers 0: the slot stays free, no id is used.
    world.classes[b_class].create_fails = true;
    EXPECT_EQ(world.spawn(fourcc("TSTB")), -1);
    EXPECT_EQ(world.table_at(0), 0u);
    EXPECT_EQ(mem_read32(m + AM_NEXT_ID), 11u);
    EXPECT_EQ(mem_read16(m + AM_LIVE), 0u);
    // A failed init uses the id and the slot; the dead actor waits for the
    // frame's end.
    world.on(a_class, 2, [](u32, u32) { return 0u; });
    set_handle(HANDLE, 5, 5);
    EXPECT_EQ(world.spawn(fourcc("TSTA"), 0, 0, 0, HANDLE), -1);
    EXPECT_EQ(mem_read32(HANDLE), 0xFFFFFFFFu);
    const u32 dead = world.table_at(0);
    ASSERT_NE(dead, 0u);
    EXPECT_EQ(mem_read8(dead + AB_ALIVE), 0u);
    EXPECT_EQ(mem_read32(m + AM_NEXT_ID), 12u);
    EXPECT_EQ(mem_read16(m + AM_LIVE), 1u);
    EXPECT_EQ(mem_read32(m + AM_HIGH), 1u);
    world.frame();
    EXPECT_EQ(world.table_at(0), 0u);
    EXPECT_EQ(mem_read16(m + AM_LIVE), 0u);
    EXPECT_EQ(mem_read32(m + AM_HIGH), 0u);
    EXPECT_TRUE(world.ids_called(6).empty()) << "a dead actor gets no update";
}

TEST_F(ActorWorld, FullAndEmptyTablesRefuseBeforeLookingUpTheCode) {
    for (int i = 0; i < 8; i++) ASSERT_EQ(world.spawn(fourcc("TSTA")), 11 + i);
    static int lookups;
    lookups = 0;
    dispatch_register_host(ADDR(actor_profile_find), 0, [](CpuContext *c) {
        lookups++;
        actor_profile_find(c);
    });
    set_handle(HANDLE, 1, 1);
    EXPECT_EQ(world.spawn(fourcc("TSTA"), 0, 0, 0, HANDLE), -1);
    EXPECT_EQ(mem_read32(HANDLE + 4), 0xFFFFFFFFu);
    mem_write16(world.manager + AM_SLOTS, 0);
    EXPECT_EQ(world.spawn(fourcc("TSTA")), -1);
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(mem_read32(world.manager + AM_NEXT_ID), 19u);
    mem_write16(world.manager + AM_SLOTS, 8);
}

TEST_F(ActorWorld, ActorHeapAndSpawnerComeAndGoWithTheManager) {
    const u32 rec = mem_read32(ACTOR_HEAP_WORD);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(mem_read32(rec + 8), 64u) << "units of the first unit heap";
    EXPECT_EQ(mem_read32(rec + 12), 128u);
    EXPECT_NE(mem_read32(SPAWNER_WORD), 0u);
    // A plain actor of 344 bytes takes three 128-byte units.
    ASSERT_GE(world.spawn(CODE_PLAIN), 0);
    world.destroy_manager();
    EXPECT_EQ(mem_read32(ACTOR_HEAP_WORD), 0u);
    EXPECT_EQ(mem_read32(SPAWNER_WORD), 0u);
}

TEST_F(ActorWorld, TheWholeWorldGoesBackToTheHeap) {
    world.destroy_manager();
    const u32 before = heap_free();
    world.make_manager(40, 32);
    for (int i = 0; i < 5; i++) world.spawn(fourcc(i & 1 ? "TSTB" : "TSTA"));
    world.spawn(CODE_PLAIN);
    world.frame();
    world.destroy_manager();
    EXPECT_EQ(heap_free(), before);
}

// ---- Handles and the table --------------------------------------------------------------------

TEST_F(ActorWorld, HandlesFailSafelyOnceTheirActorIsGone) {
    world.spawn(fourcc("TSTA"), 0, 0, 0, HANDLE);  // id 11, slot 0
    world.spawn(fourcc("TSTA"));                   // id 12, slot 1
    const u32 first = world.table_at(0);
    EXPECT_EQ(run(actor_from_handle, world.manager, HANDLE), first);
    run(actor_delete_at, world.manager, 0, 0);
    world.spawn(fourcc("TSTB"), 0, 0, 0, HANDLE2);  // id 13 reuses slot 0
    EXPECT_EQ(mem_read32(HANDLE2 + 4), 0u);
    const struct { u32 id, slot, found; } cases[] = {
        {11, 0, 0},                          // stale: the slot now holds id 13
        {13, 0, 1},
        {0xFFFFFFFF, 0xFFFFFFFF, 0},         // the empty handle
        {12, 8, 0},                          // index equal to the slot count
        {12, 0x80000001, 0},                 // negative index
        {12, 1, 1},
    };
    for (const auto &c : cases) {
        set_handle(VEC, c.id, c.slot);
        const u32 got = run(actor_from_handle, world.manager, VEC);
        EXPECT_EQ(got != 0, c.found != 0) << c.id << "/" << (i32)c.slot;
        if (c.found) {
            EXPECT_EQ(mem_read32(got + AB_ID), c.id);
        }
    }
    // Dead but still in the table: not found by handle or id.
    mem_write8(world.table_at(1) + AB_ALIVE, 0);
    set_handle(VEC, 12, 1);
    EXPECT_EQ(run(actor_from_handle, world.manager, VEC), 0u);
    EXPECT_EQ(actor_of(12), 0u);
}

TEST_F(ActorWorld, LookupByIdTakesTheLastSpawnWithoutAScan) {
    world.spawn(fourcc("TSTA"));
    world.spawn(fourcc("TSTA"));
    world.spawn(fourcc("TSTA"));  // id 13, slot 2: the manager's last
    EXPECT_EQ(mem_read32(world.manager + AM_LAST), 2u);
    // A table entry the scan would see first, carrying the same id: the
    // fast path answers before any scan reaches it.
    const u32 decoy = world.table_at(0);
    mem_write32(decoy + AB_ID, 13);
    EXPECT_EQ(actor_of(13), world.table_at(2));
    EXPECT_EQ(actor_of(12), world.table_at(1));
    EXPECT_EQ(actor_of(99), 0u);
    EXPECT_EQ(actor_of(-1), 0u);
}

TEST_F(ActorWorld, DeletingTheTopSlotLowersTheHighWaterCount) {
    const u32 m = world.manager;
    struct Case { std::vector<u32> occupied; u32 remove, teardown, high, live; };
    const Case cases[] = {
        {{5}, 5, 0, 0, 0},
        {{2, 5}, 2, 0, 6, 1},
        {{0, 1, 5}, 5, 0, 2, 2},
        {{3, 5}, 5, 1, 6, 2},  // teardown leaves the counts alone
    };
    for (const auto &c : cases) {
        for (u32 i = 0; i < 8; i++)
            if (world.table_at(i)) run(actor_delete_at, m, i, 1);
        mem_write32(m + AM_HIGH, 0);
        mem_write16(m + AM_LIVE, 0);
        for (u32 i = 0; i < 8; i++) world.spawn(fourcc("TSTA"));
        for (u32 i = 0; i < 8; i++) {
            bool keep = false;
            for (u32 o : c.occupied) keep |= o == i;
            if (!keep) run(actor_delete_at, m, i, 0);
        }
        ASSERT_EQ(mem_read16(m + AM_LIVE), c.occupied.size());
        run(actor_delete_at, m, c.remove, c.teardown);
        EXPECT_EQ(world.table_at(c.remove), 0u);
        EXPECT_EQ(mem_read32(m + AM_HIGH), c.high) << "remove " << c.remove;
        EXPECT_EQ(mem_read16(m + AM_LIVE), c.live);
    }
}

TEST_F(ActorWorld, DeletionReleasesThePlayersTargetAndTheRegistryBits) {
    world.spawn(fourcc("TSTA"));
    world.spawn(fourcc("TSTA"));
    const u32 reg = mem_read32(world.manager + AM_REGISTRY);
    put_shape(SHAPE, 0, 0, 0, 100);
    run(actor_shape_register, world.manager, 1, SHAPE);
    run(shape_registry_swap, reg);
    run(actor_shape_register, world.manager, 1, SHAPE);
    mem_write32(INTERACTION + 132, 12);
    mem_write8(INTERACTION + 129, 1);
    EXPECT_EQ(run(actor_is_held_target, world.table_at(1)), 1u);
    EXPECT_EQ(run(actor_is_held_target, world.table_at(0)), 0u);
    run(actor_delete_at, world.manager, 0, 0);
    EXPECT_EQ(mem_read32(INTERACTION + 132), 12u) << "another actor's deletion keeps the target";
    run(actor_delete_at, world.manager, 1, 0);
    EXPECT_EQ(mem_read32(INTERACTION + 132), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read8(INTERACTION + 129), 0u);
    EXPECT_EQ(run(actor_shape_was_registered, world.manager, 1), 0u);
    run(shape_registry_swap, reg);
    EXPECT_EQ(run(actor_shape_was_registered, world.manager, 1), 0u) << "gone from both frames";
}

TEST_F(ActorWorld, BroadcastsReachTheActorsTheyMust) {
    for (int i = 0; i < 3; i++) world.spawn(fourcc("TSTA"));
    mem_write8(world.table_at(1) + AB_ALIVE, 0);
    world.calls.clear();
    run(actor_broadcast_slot4, world.manager, 0x55);
    run(actor_broadcast_slot10, world.manager);
    EXPECT_EQ(world.ids_called(4), (std::vector<u32>{11, 13}));
    EXPECT_EQ(world.ids_called(10), (std::vector<u32>{11, 12, 13})) << "slot 10 reaches the dead too";
    for (const auto &c : world.calls)
        if (c.slot == 4) {
            EXPECT_EQ(c.arg, 0x55u);
        }
}

TEST_F(ActorWorld, CountingSeesOnlyCountedLiveActors) {
    const struct { u8 counted, alive; i16 health; } actors[] = {
        {1, 1, 4}, {1, 1, 0}, {1, 1, -3}, {0, 1, 4}, {1, 0, 4}};
    for (const auto &a : actors) {
        const u32 act = actor_of(world.spawn(fourcc("TSTA")));
        mem_write8(act + AB_COUNTED, a.counted);
        mem_write8(act + AB_ALIVE, a.alive);
        mem_write16(act + AB_HEALTH, (u16)a.health);
    }
    mem_write32(VEC, 0xDEAD);
    EXPECT_EQ(run(actor_count_alive, world.manager, VEC), 3u);
    EXPECT_EQ(mem_read32(VEC), 1u);
    EXPECT_EQ(run(actor_count_alive, world.manager, 0), 3u);
}

// ---- The hit-shape registry ---------------------------------------------------------------------

class ShapeRegistry : public ActorWorld {
protected:
    // Slot 17 of class A: hits when the candidate's body (the registered
    // shape during the query) reaches the target's position on x.
    void SetUp() override {
        ActorWorld::SetUp();
        for (u32 k : {a_class, b_class})
            world.on(k, 17, [](u32 self, u32 other) {
                const i32 reach = (i32)mem_read32(self + AB_BODY) + (i32)mem_read32(self + AB_RADIUS);
                mem_write32(self + AB_BODY, 0xBAD);  // the query restores it
                return reach >= (i32)mem_read32(other + AB_POS) ? 1u : 0u;
            });
        for (int i = 0; i < 4; i++) world.spawn(fourcc(i == 2 ? "TSTB" : "TSTA"), 1000 * i);
    }
    u32 reg() { return mem_read32(world.manager + AM_REGISTRY); }
    void register_shape(u32 slot, i32 x, i32 r) {
        put_shape(SHAPE, x, 0, 0, r);
        run(actor_shape_register, world.manager, slot, SHAPE);
    }
    u32 overlapping(u32 i, u32 types = 0, u32 exclude = 0) {
        return run(actor_find_overlapping, world.manager, i, types, exclude);
    }
};

TEST_F(ShapeRegistry, ShapesAreSeenOneFrameLateAndForOneFrame) {
    run(shape_registry_swap, reg());  // frame N
    register_shape(1, 3000, 10);
    EXPECT_EQ(overlapping(3), 0u) << "not visible in the frame it was registered";
    run(shape_registry_swap, reg());  // frame N + 1
    EXPECT_EQ(overlapping(3), world.table_at(1));
    run(shape_registry_swap, reg());  // frame N + 2: it did not register again
    EXPECT_EQ(overlapping(3), 0u);
}

TEST_F(ShapeRegistry, SearchRules) {
    const u32 list = SCRATCH + 0x300;
    mem_write32(list + 0, fourcc("TSTB"));
    mem_write32(list + 4, CODE_NULL);
    run(shape_registry_swap, reg());
    register_shape(0, 3000, 10);
    register_shape(1, 3000, 10);
    register_shape(2, 3000, 10);
    register_shape(3, 9000, 10);
    run(shape_registry_swap, reg());
    const u32 body1 = mem_read32(world.table_at(1) + AB_BODY);
    const struct { u32 i, types, exclude, found_slot; } cases[] = {
        {3, 0, 0, 0},        // every type; the lowest slot wins
        {3, 0, 1, 0xFF},     // every type excluded
        {3, list, 0, 2},     // only the listed type
        {3, list, 1, 0},     // everything but the listed type
        {0, 0, 0, 1},        // never the actor itself
    };
    for (const auto &c : cases) {
        const u32 got = overlapping(c.i, c.types, c.exclude);
        EXPECT_EQ(got, c.found_slot == 0xFF ? 0 : world.table_at(c.found_slot))
            << c.i << " " << c.types << " " << c.exclude;
    }
    EXPECT_EQ(mem_read32(world.table_at(1) + AB_BODY), body1) << "the candidate's body is restored";
    mem_write8(world.table_at(3) + AB_ALIVE, 0);
    EXPECT_EQ(overlapping(3), 0u) << "a dead target is hit by nobody";
    EXPECT_EQ(run(actor_type_in_list, CODE_NULL, list + 4), 0u);
}

TEST_F(ShapeRegistry, ListedQueriesAndTheHitActorHandedOver) {
    // The program's two type lists: "TSTB" for both queries.
    for (u32 l : {LIST_OVERLAPPED, LIST_ATTACH}) {
        mem_write32(l + 0, fourcc("TSTB"));
        mem_write32(l + 4, CODE_NULL);
    }
    const u32 target = world.table_at(1);
    const u32 found = world.table_at(2);
    static i32 listed_index;
    listed_index = -1;
    dispatch_register_host(ADDR(itemmgr_item_object_6), 0, [](CpuContext *c) { c->r[0] = 0x02266000; });
    dispatch_register_host(ADDR(entry_list_find_handle), 0, [](CpuContext *c) {
        c->r[0] = c->r[0] == 0x02266000 && c->r[1] == 12 ? (u32)listed_index : 0xFFFFFFFF;
    });
    run(shape_registry_swap, reg());
    register_shape(2, 3000, 10);
    run(shape_registry_swap, reg());
    EXPECT_EQ(run(actor_overlapped_by_listed, target), 1u);
    // Listed in the kind-6 item object: refused, nothing written.
    listed_index = 0;
    EXPECT_EQ(run(actor_attach_to_listed_overlapper, target), 0u);
    EXPECT_EQ(mem_read32(found + AB_HIT_ACTOR), 0xFFFFFFFFu);
    listed_index = -1;
    EXPECT_EQ(run(actor_attach_to_listed_overlapper, target), 1u);
    EXPECT_EQ(mem_read32(found + AB_HIT_ACTOR + 0), 12u);
    EXPECT_EQ(mem_read32(found + AB_HIT_ACTOR + 4), 1u);
    // Without a body nobody overlaps it.
    mem_write32(target + AB_RADIUS, (u32)-1);
    EXPECT_EQ(run(actor_overlapped_by_listed, target), 0u);
    EXPECT_EQ(run(actor_attach_to_listed_overlapper, target), 0u);
}

// ---- Three frames of the actor world --------------------------------------------------------------

// Class A registers its body each update and kills itself when its word A
// says so; class B looks for who hit it. Spawns by code in frame 1, a kill
// deleted at the frame's end, a stale handle after the slot is reused, and
// hits seen one frame late.
TEST_F(ActorWorld, ThreeFrames) {
    static std::vector<std::string> log;
    log.clear();
    auto note = [](const char *what, u32 actor) {
        log.push_back(std::string(what) + " " + std::to_string(mem_read32(actor + AB_ID)));
    };
    world.on(a_class, 6, [this, note](u32 self, u32) {
        note("update", self);
        put_shape(SHAPE, (i32)mem_read32(self + AB_POS), 0, 0, 500);
        guest_call(actor_shape_register, {world.manager, mem_read32(self + AB_SLOT), SHAPE});
        if (mem_read32(self + 320) == 1) mem_write8(self + AB_ALIVE, 0);
        return 0u;
    });
    world.on(a_class, 17, [](u32 self, u32 other) {
        return (i32)mem_read32(self + AB_BODY) + (i32)mem_read32(self + AB_RADIUS) >= (i32)mem_read32(other + AB_POS)
                   ? 1u : 0u;
    });
    world.on(b_class, 6, [this, note](u32 self, u32) {
        note("update", self);
        const u32 hit = guest_call(actor_find_overlapping, {world.manager, mem_read32(self + AB_SLOT), 0, 0});
        if (hit) log.push_back("hit by " + std::to_string(mem_read32(hit + AB_ID)));
        return 0u;
    });
    world.on(a_class, 8, [note](u32 self, u32) { note("draw", self); return 0u; });
    world.on(b_class, 8, [note](u32 self, u32) { note("draw", self); return 0u; });

    // Frame 1: the game spawns A at x 0 and B at x 400.
    ASSERT_EQ(world.spawn(fourcc("TSTA"), 0, 0, 0, HANDLE), 11);
    ASSERT_EQ(world.spawn(fourcc("TSTB"), 400, 0, 0, HANDLE2), 12);
    EXPECT_EQ(mem_read32(HANDLE + 4), 0u);
    EXPECT_EQ(mem_read32(HANDLE2 + 4), 1u);
    world.frame();
    EXPECT_EQ(log, (std::vector<std::string>{"update 11", "update 12", "draw 11", "draw 12"}))
        << "B sees no shape in the frame A registered it";

    // Frame 2: B sees A's shape of frame 1; A kills itself during its update
    // and is deleted at the frame's end, after B's update.
    log.clear();
    mem_write32(world.table_at(0) + 320, 1);
    world.frame();
    EXPECT_EQ(log, (std::vector<std::string>{"update 11", "update 12", "hit by 11", "draw 12"}));
    EXPECT_EQ(world.table_at(0), 0u);
    EXPECT_EQ(run(actor_from_handle, world.manager, HANDLE), 0u);

    // Frame 3: a new A takes slot 0 with id 13; the old handle stays stale;
    // the deleted A's shape is gone, the new one's not yet seen.
    log.clear();
    ASSERT_EQ(world.spawn(fourcc("TSTA"), 100, 0, 0, VEC), 13);
    EXPECT_EQ(mem_read32(VEC + 4), 0u);
    EXPECT_EQ(run(actor_from_handle, world.manager, HANDLE), 0u);
    EXPECT_EQ(run(actor_from_handle, world.manager, VEC), world.table_at(0));
    world.frame();
    EXPECT_EQ(log, (std::vector<std::string>{"update 13", "update 12", "draw 13", "draw 12"}));
    EXPECT_EQ(mem_read16(world.manager + AM_LIVE), 2u);
    EXPECT_EQ(mem_read32(world.manager + AM_HIGH), 2u);
    EXPECT_EQ(mem_read32(world.manager + AM_NEXT_ID), 14u);
}

}  // namespace

namespace {

// Falling actors that animate, follow the ground, register their bodies and
// draw through the sorted list: class FALL keeps an animation player with
// its object inside itself (+344, object at +380), plays a 4-frame one-shot
// from its init and kills itself when the animation has finished.
TEST_F(ActorWorld, FallingAnimatedActorsDrawFarthestFirstUntilTheirAnimationEnds) {
    constexpr u32 RES = SCRATCH + 0x800, MODEL = SCRATCH + 0x880, PLAYER = 344, OBJECT = 380;
    mem_write8(RES + 0, 'J');
    mem_write16(RES + 4, 4);
    mem_write8(MODEL + 23, 2);
    const u32 fall = world.add_class("FALL");
    world.classes[fall].size = 344 + 36 + 32;
    static std::vector<std::string> drawn;
    drawn.clear();
    world.on(fall, 2, [](u32 self, u32) {
        guest_call(anim_player_ctor, {self + PLAYER, self + OBJECT, MODEL});
        guest_call(anim_player_start, {self + PLAYER, RES, 0, 1});
        return 1u;
    });
    world.on(fall, 6, [this](u32 self, u32) {
        guest_call(actor_apply_gravity, {self});
        mem_write32(self + AB_POS + 4, mem_read32(self + AB_POS + 4) + mem_read32(self + AB_VEL + 4));
        guest_call(actor_ground_follow, {self});
        guest_call(anim_player_tick, {self + PLAYER});
        guest_call(actor_shape_world, {self, SHAPE});
        guest_call(actor_shape_register, {world.manager, mem_read32(self + AB_SLOT), SHAPE});
        if (mem_read16(self + PLAYER + 2 + 12) & 8) mem_write8(self + AB_ALIVE, 0);
        return 0u;
    });
    world.on(fall, 8, [](u32 self, u32) { return guest_call(actor_draw_sort_add, {self, 0}); });
    world.on(fall, 43, [](u32 self, u32) {
        drawn.push_back(std::to_string(mem_read32(self + AB_ID)));
        return 0u;
    });
    dispatch_register_host(ADDR(scene_ground_height_from), 0, [](CpuContext *c) { c->r[0] = 0; });
    put_shape(CAMERA0 + 608, 0, 0, 0, 0);

    const i32 closer = world.spawn(fourcc("FALL"), 0, 2048, 10 * 4096);
    const i32 farther = world.spawn(fourcc("FALL"), 0, 2048, 20 * 4096);
    ASSERT_EQ(closer, 11);
    ASSERT_EQ(farther, 12);
    const u32 n = actor_of(closer);
    world.frame();
    EXPECT_EQ(drawn, (std::vector<std::string>{"12", "11"}));
    EXPECT_EQ((i32)mem_read32(n + AB_POS + 4), 2048 - 204);
    EXPECT_EQ(mem_read32(n + OBJECT), 4096u) << "the animation object shows frame 1";
    drawn.clear();
    world.frame();
    EXPECT_EQ(drawn, (std::vector<std::string>{"12", "11"}));
    EXPECT_EQ(mem_read32(n + OBJECT), 8192u);
    // Frame 3: both reach their last frame in this update, kill themselves
    // and are gone by the draw.
    drawn.clear();
    world.frame();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(world.table_at(0), 0u);
    EXPECT_EQ(world.table_at(1), 0u);
    EXPECT_EQ(mem_read32(world.manager + AM_HIGH), 0u);
}

}  // namespace
