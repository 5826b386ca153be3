// The companion in the actor world: called to the player it flies to a point
// one unit from the player at 45 degrees to its yaw (mirrored in x when the
// ground is in the way), talks in state 8 and goes back to state 1 when its
// message ends; in states 1 and 2 it hovers over the nearest actor within
// 3.0; a refused call after the message client was claimed keeps it claimed.
#include "guest_fixture.h"
#include "actor_world_fixture.h"

using namespace actor_world;

namespace {

constexpr u32 MSG_MANAGER = 0x027E0C68, COURSE_FLOW_WORD = 0x027E0D38, PLAYER_CONTROLLER_WORD = 0x027E0FC8;
constexpr u32 CONTROLLER = 0x02280000, CONTROLLER_VTABLE = 0x02280100, CODE = 0x02281000,
              COURSE_FLOW = 0x02280400, MODE2 = 0x02280800, PREDICATE_VTABLE = 0x020E6778, POINT = SCRATCH + 0x300;
constexpr u32 CA_STATE = 304, CA_TARGET = 344, CA_CLIENT = 548, CA_CLIENT_CODE = 572, CA_CALLED = 652,
              CA_VALUE = 632, CA_FOLLOW = 655;

struct Scene {
    u32 events_busy = 0, flow_ok = 1, ground = 0x80000000, held_id = 0;
    std::vector<u32> controller_calls;
};
Scene *scene = nullptr;

class Companion : public ActorWorldTest {
protected:
    Scene sc;
    u32 navi = 0, other = 0, self = 0;
    void SetUp() override {
        ActorWorldTest::SetUp();
        scene = &sc;
        navi = world.add_class("NAVI", 1024);
        other = world.add_class("TSTO");
        world.make_manager(8);
        world.on(navi, 55, [](u32 a, u32 n) { mem_write32(a + CA_STATE, n); return 0u; });
        mem_write32(PLAYER_CONTROLLER_WORD, CONTROLLER);
        mem_write32(CONTROLLER, CONTROLLER_VTABLE);
        mem_write32(CONTROLLER_VTABLE + 4 * 31, CODE);
        dispatch_register_host(CODE, 0, [](CpuContext *c) { scene->controller_calls.push_back(c->r[1] << 4 | c->r[2]); });
        dispatch_register_host(ADDR(slotobj_request_state2), 0, [](CpuContext *c) { c->r[0] = 1; });
        dispatch_register_host(ADDR(event_queue_busy), 0, [](CpuContext *c) { c->r[0] = scene->events_busy; });
        dispatch_register_host(ADDR(msg_start_flow_label), 0,
                               [](CpuContext *c) { c->r[0] = c->r[2] != 0 && scene->flow_ok; });
        mem_write32(COURSE_FLOW_WORD, COURSE_FLOW);
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) { c->r[0] = 3; });
        dispatch_register_host(ADDR(vcall_slot26_thunk), 0, [](CpuContext *c) { c->r[0] = scene->ground; });
        dispatch_register_host(ADDR(player_mode_get_2), 0, [](CpuContext *c) { c->r[0] = MODE2; });
        dispatch_register_host(ADDR(player_mode2_hold_actor), 0,
                               [](CpuContext *c) { scene->held_id = mem_read32(c->r[1]); });
        dispatch_register_host(ADDR(screen_fade_busy), 0, [](CpuContext *c) { c->r[0] = 0; });
        dispatch_register_host(ADDR(player_aux_vcall4), 0, [](CpuContext *c) { c->r[0] = 0; });
        dispatch_register_host(ADDR(scene_find_map_object_near), 0, [](CpuContext *c) { c->r[0] = 0; });
        // The search predicate keeps the nearest actor strictly nearer than
        // its best distance, measured in x from its centre.
        mem_write32(PREDICATE_VTABLE, CODE + 4);
        dispatch_register_host(CODE + 4, 0, [](CpuContext *c) {
            const u32 p = c->r[0], a = c->r[1];
            const i32 d = abs32((i32)(mem_read32(a + AB_POS) - mem_read32(p + 12)));
            if (current->class_of(a) == 0 || d >= (i32)mem_read32(p + 8)) {
                c->r[0] = 0;
                return;
            }
            mem_write32(p + 4, a);
            mem_write32(p + 8, (u32)d);
            c->r[0] = 1;
        });
        mem_write32(MSG_MANAGER + 36, 0);
        EXPECT_EQ(world.spawn(fourcc("NAVI")), 11);
        self = world.table_at(0);
        for (u32 o = 344; o < 1024; o += 4) mem_write32(self + o, 0);
    }
    void TearDown() override {
        scene = nullptr;
        ActorWorldTest::TearDown();
    }
};

TEST_F(Companion, CallTalkAndBackToHovering) {
    mem_write16(self + AB_YAW, 0);
    for (u32 k = 0; k < 12; k += 4) mem_write32(PLAYER_POS + k, 0);
    const i32 s = program_data::sine_entry(0x200), c = program_data::cosine_entry(0x200);
    struct Case {
        u32 ground;
        i32 x;
    };
    for (const Case &cs : {Case{0x80000000, s}, Case{4096, -s}}) {
        mem_write32(self + CA_STATE, 1);
        mem_write32(MSG_MANAGER + 36, 0);
        sc.ground = cs.ground;
        EXPECT_EQ(guest_call(companion_call_to_player, {self, 0x1234, 5, 0}), 1u);
        EXPECT_EQ((i32)mem_read32(self + CA_TARGET + 0), cs.x) << "1.0 at 45 degrees, x mirrored by the ground";
        EXPECT_EQ(mem_read32(self + CA_TARGET + 4), 3277u);
        EXPECT_EQ((i32)mem_read32(self + CA_TARGET + 8), c);
        EXPECT_EQ(mem_read32(self + CA_STATE), 8u);
        EXPECT_EQ(mem_read8(self + CA_CALLED), 1u);
        EXPECT_EQ(mem_read8(self + CA_VALUE), 5u);
        EXPECT_EQ(mem_read8(self + 284), 1u);
        EXPECT_EQ(sc.held_id, 11u);
        EXPECT_EQ(mem_read32(MSG_MANAGER + 36), self + CA_CLIENT);
    }
    EXPECT_EQ(guest_call(companion_call_to_player, {self, 0x1234, 5, 0}), 0u) << "already talking";

    // While the message runs it stays; its end code brings it back to 1.
    guest_call(companion_update_state, {self});
    EXPECT_EQ(mem_read32(self + CA_STATE), 8u);
    mem_write32(self + CA_CLIENT_CODE, 0x01000000);
    guest_call(companion_update_state, {self});
    EXPECT_EQ(mem_read32(self + CA_STATE), 1u);
    EXPECT_EQ(mem_read8(self + 284), 0u);

    // A given point 3.0 away: the target ends 1.0 toward it at the raised height.
    mem_write32(POINT + 0, 3 * 4096);
    mem_write32(POINT + 4, 99);
    mem_write32(POINT + 8, 0);
    mem_write32(MSG_MANAGER + 36, 0);
    EXPECT_EQ(guest_call(companion_call_to_player, {self, 0x1234, 0, POINT}), 1u);
    EXPECT_EQ(mem_read32(self + CA_TARGET + 0), 4096u);
    EXPECT_EQ(mem_read32(self + CA_TARGET + 4), 3277u);
    EXPECT_EQ(mem_read32(self + CA_TARGET + 8), 0u);
}

// The controller is told and the client claimed before the flow is refused;
// neither is undone. During an event the client is not claimed at all.
TEST_F(Companion, RefusedFlowLeavesTheClientClaimed) {
    mem_write32(self + CA_STATE, 1);
    EXPECT_EQ(guest_call(companion_call_to_player, {self, 0, 5, 0}), 0u);
    EXPECT_EQ(mem_read32(MSG_MANAGER + 36), self + CA_CLIENT);
    EXPECT_EQ(sc.controller_calls, (std::vector<u32>{0x01}));
    EXPECT_EQ(mem_read32(self + CA_STATE), 1u);
    EXPECT_EQ(mem_read8(self + CA_CALLED), 0u);
    // The taken client refuses the next call.
    sc.flow_ok = 1;
    mem_write32(MSG_MANAGER + 36, 0x1111);
    EXPECT_EQ(guest_call(companion_call_to_player, {self, 0x1234, 5, 0}), 0u);
    sc.events_busy = 1;
    EXPECT_EQ(guest_call(companion_call_to_player, {self, 0x1234, 5, 0}), 1u);
    EXPECT_EQ(mem_read32(MSG_MANAGER + 36), 0x1111u);
}

// States 1 and 2 flip at 3.0 from the centre between position and target;
// in follow mode the distance is 0 and the target is over the player.
TEST_F(Companion, HoverSearchFlipsAtThreeUnits) {
    mem_write32(MSG_MANAGER + 36, 1);  // a client is attached: no client step
    ASSERT_EQ(world.spawn(fourcc("TSTO")), 12);
    const u32 o = world.table_at(1);
    const struct { i32 x; u32 from, to; } cases[] = {
        {12287, 1, 2}, {12288, 1, 1}, {12288, 2, 1}, {12287, 2, 2}, {-12287, 1, 2},
    };
    for (const auto &c : cases) {
        mem_write32(self + CA_STATE, c.from);
        for (u32 k = 0; k < 12; k += 4) {
            mem_write32(self + AB_POS + k, 0);
            mem_write32(self + CA_TARGET + k, 0);
        }
        mem_write32(o + AB_POS, (u32)c.x);
        guest_call(companion_update_state, {self});
        EXPECT_EQ(mem_read32(self + CA_STATE), c.to) << c.x << " from " << c.from;
    }
    mem_write32(self + CA_STATE, 1);
    mem_write8(self + CA_FOLLOW, 1);
    mem_write32(PLAYER_POS + 4, 100);
    guest_call(companion_update_state, {self});
    EXPECT_EQ(mem_read32(self + CA_STATE), 2u);
    EXPECT_EQ(mem_read32(self + CA_TARGET + 4), 100u + 6554u);
}

}  // namespace
