// Placing the player in the actor world: warps onto the ground with the
// actors told, warps to map points, health changes, actors spawned into the
// player's hands, direction tests; and the control modes' action checks,
// with the area and land overlays' routines reached only while loaded.
#include "guest_fixture.h"
#include "actor_world_fixture.h"
#include "overlay_absent.h"
#include <cmath>
#include <string>
#include <vector>

using namespace actor_world;

namespace {

constexpr u32 OWNER = 0x02270000, MODE = 0x02270400, CTL = 0x02270800, OWNER_VTABLE = 0x02270C00,
              OWNER_SLOTS = 0x02271000, VEC = 0x02271400, OUT = 0x02271440, INFO = 0x02271480,
              PROGRESS = 0x02271600;
constexpr u32 PLAYER_MOVE = 0x027E0FA0, FACING = 0x027E0FAC, ANGLE_B = 0x027E0FB0, CTL_WORD = 0x027E0FD4,
              PROGRESS_WORD = 0x027E0F74, COURSE_FLOW_WORD = 0x027E0D38;

// What the stand-ins saw.
struct Log {
    std::vector<std::string> calls;
    i32 ground = 0;
    u32 set_pos_answer = 1, max_health = 20;
    u32 set_pos_args[6] = {};
    u32 ready = 1, course_ok = 1, event_busy = 0, travel_ok = 1, mask = 0, course = 0;
};
Log *lg = nullptr;

class PlayerPlace : public ActorWorldTest {
protected:
    Log log;
    u32 k_class = 0;

    void SetUp() override {
        ActorWorldTest::SetUp();
        lg = &log;
        program_data::sine_table();
        k_class = world.add_class("CARY");
        world.make_manager(8);
        // The owner (player-character object), its control mode and the
        // player controller.
        mem_write32(OWNER, OWNER_VTABLE);
        for (u32 s = 0; s < 40; s++) mem_write32(OWNER_VTABLE + 4 * s, OWNER_SLOTS + 4 * s);
        mem_write32(MODE + 8, OWNER);
        mem_write32(CTL_WORD, CTL);
        mem_write32(PROGRESS_WORD, PROGRESS);
        stand_in(OWNER_SLOTS + 0, [](CpuContext *c) { c->r[0] = lg->max_health; });
        stand_in(OWNER_SLOTS + 4 * 13, [](CpuContext *c) {
            lg->calls.push_back("set_pos");
            lg->set_pos_args[0] = c->r[1];
            lg->set_pos_args[1] = c->r[2];
            lg->set_pos_args[2] = c->r[3];
            lg->set_pos_args[3] = mem_read32(c->r[13]);
            lg->set_pos_args[4] = mem_read32(c->r[13] + 4);
            c->r[0] = lg->set_pos_answer;
        });
        stand_in(ADDR(vcall_slot26_thunk), [](CpuContext *c) { c->r[0] = (u32)lg->ground; });
        stand_in(ADDR(interaction_state_reset), [](CpuContext *) { lg->calls.push_back("interaction"); });
        stand_in(ADDR(scene_holder_post_warp_reset), [](CpuContext *) { lg->calls.push_back("scene_reset"); });
        stand_in(ADDR(progress_fade_event_reset), [](CpuContext *c) {
            EXPECT_EQ(c->r[0], PROGRESS);
            lg->calls.push_back("progress_reset");
        });
        stand_in(ADDR(camera_holder_reset_both), [](CpuContext *c) {
            EXPECT_EQ(c->r[0], CAMERA_HOLDER);
            lg->calls.push_back("camera_reset");
        });
        stand_in(ADDR(player_obj_0fd4_ready), [](CpuContext *c) { c->r[0] = lg->ready; });
        stand_in(ADDR(course_attr_allows), [](CpuContext *c) { c->r[0] = lg->course_ok; });
        stand_in(ADDR(event_queue_busy), [](CpuContext *c) { c->r[0] = lg->event_busy; });
        stand_in(ADDR(interaction_travel_allowed), [](CpuContext *c) { c->r[0] = lg->travel_ok; });
        stand_in(ADDR(player_ctl_mask_test), [](CpuContext *c) { c->r[0] = (lg->mask & c->r[1]) != 0; });
        stand_in(ADDR(player_ctl_health), [](CpuContext *c) {
            c->r[0] = mem_read16(mem_read32(c->r[0] + 8) + 10);
        });
        stand_in(ADDR(course_id_resolve), [](CpuContext *c) { c->r[0] = lg->course; });
        mem_write32(CAMERA0 + 348, 0);
        // Angles of (a, b) as the game's 16-bit turn, from the host's arc tangent.
        stand_in(ADDR(fx_atan2), [](CpuContext *c) {
            const double t = std::atan2((double)(i32)c->r[0], (double)(i32)c->r[1]);
            c->r[0] = (u32)std::lround(t / (2 * M_PI) * 65536.0) & 0xFFFF;
        });
    }
    void TearDown() override {
        lg = nullptr;
        ActorWorldTest::TearDown();
    }
    static void stand_in(u32 address, GuestFn fn) { dispatch_register_host(address, 0, fn); }
    void put_vec(u32 at, i32 x, i32 y, i32 z) {
        mem_write32(at, (u32)x);
        mem_write32(at + 4, (u32)y);
        mem_write32(at + 8, (u32)z);
    }
    OverlayAbsent absent;
};

// ---- Warps ------------------------------------------------------------------------------------

TEST_F(PlayerPlace, WarpLiftsToTheGroundAndTellsTheActors) {
    const struct {
        i32 y, ground, expect_y;
        u32 reset, keep_camera;
        std::vector<std::string> calls;
    } cases[] = {
        {-4096, 8192, 8192, 1, 0, {"interaction", "scene_reset", "progress_reset", "camera_reset"}},
        {20480, 8192, 20480, 0, 1, {"interaction"}},
        {8192, 8192, 8192, 0, 0, {"interaction", "camera_reset"}},
    };
    world.spawn(fourcc("CARY"));
    world.spawn(fourcc("CARY"));
    for (const auto &c : cases) {
        log.calls.clear();
        world.calls.clear();
        log.ground = c.ground;
        put_vec(VEC, 0x3000, c.y, -0x5000);
        put_vec(PLAYER_MOVE, 11, 22, 33);
        mem_write16(ANGLE_B, 0x1234);
        EXPECT_EQ(call_with(player_warp_to, {0, VEC, 0xC000, 0}, {c.reset, c.keep_camera}), 1u);
        EXPECT_EQ((i32)mem_read32(PLAYER_POS + 0), 0x3000);
        EXPECT_EQ((i32)mem_read32(PLAYER_POS + 4), c.expect_y);
        EXPECT_EQ((i32)mem_read32(PLAYER_POS + 8), -0x5000);
        for (u32 i = 0; i < 3; i++) EXPECT_EQ(mem_read32(PLAYER_MOVE + 4 * i), 0u);
        EXPECT_EQ(mem_read16(ANGLE_B), 0u);
        EXPECT_EQ(mem_read16(FACING), 0xC000u);
        EXPECT_EQ(log.calls, c.calls);
        // Every live actor hears of the warp with the reset flag.
        ASSERT_EQ(world.ids_called(4).size(), 2u);
        for (const auto &sc : world.calls)
            if (sc.slot == 4) EXPECT_EQ(sc.arg, c.reset);
    }
}

TEST_F(PlayerPlace, WarpToPointKeepsThePointOnlyWhenPlaced) {
    stand_in(ADDR(scene_map_point_get), [](CpuContext *c) {
        EXPECT_EQ(mem_read8(c->r[1] + 14), 255u);
        EXPECT_EQ(mem_read32(c->r[1] + 16), 0u);
        for (u32 i = 0; i < 3; i++) mem_write32(c->r[1] + 4 * i, 0x100 * (c->r[2] + i));
        mem_write16(c->r[1] + 12, 0x8001);
        mem_write32(c->r[1] + 16, 77);
        c->r[0] = 1;
    });
    mem_write16(OWNER + 14, 2);
    log.set_pos_answer = 0;
    EXPECT_EQ(call_with(player_char_warp_to_point, {OWNER, 5, 1}), 0u);
    EXPECT_EQ(mem_read16(OWNER + 14), 2u);
    log.set_pos_answer = 1;
    EXPECT_EQ(call_with(player_char_warp_to_point, {OWNER, 5, 1}), 1u);
    EXPECT_EQ(mem_read16(OWNER + 14), 5u);
    EXPECT_EQ(mem_read32(lg->set_pos_args[0]), 0x500u);
    EXPECT_EQ(log.set_pos_args[1], 0xFFFF8001u) << "the yaw goes as a signed halfword";
    EXPECT_EQ(log.set_pos_args[2], 77u);
    EXPECT_EQ(log.set_pos_args[3], 1u);
    EXPECT_EQ(log.set_pos_args[4], 0u) << "the camera is reset";
}

// ---- Health ---------------------------------------------------------------------------------

TEST_F(PlayerPlace, HealthStaysWithinZeroAndTheMaximum) {
    const struct {
        bool add;
        i16 start;
        u8 lock;
        i16 value, expect;
    } cases[] = {
        {false, 5, 0, 30, 20}, {false, 5, 0, -3, 0}, {false, 0, 0, 7, 7}, {false, 5, 1, 7, 5},
        {true, 5, 0, 30, 20},  {true, 5, 0, -9, 0},  {true, 0, 0, 7, 0},  {true, -2, 0, 7, -2},
        {true, 5, 1, 3, 5},    {true, 5, 0, 3, 8},
    };
    for (const auto &c : cases) {
        mem_write16(OWNER + 10, (u16)c.start);
        mem_write8(OWNER + 18, c.lock);
        call_with(c.add ? player_char_health_add : player_char_health_set, {OWNER, (u32)(i32)c.value});
        EXPECT_EQ((i16)mem_read16(OWNER + 10), c.expect) << c.add << " " << c.start << " " << c.value;
    }
}

// ---- Carried actors ---------------------------------------------------------------------

TEST_F(PlayerPlace, SpawnedActorGoesIntoThePlayersHands) {
    put_vec(PLAYER_POS, 0x1000, 0x2000, 0x3000);
    call_with(actor_spawn_info_ctor, {INFO});
    mem_write16(INFO + 0, 0x0A0B);
    mem_write16(INFO + 6, 0x0C0D);
    mem_write8(INFO + 9, 0x44);
    mem_write8(INFO + 15, 0x55);
    mem_write32(INFO + 16, 0x66);
    mem_write32(OWNER + 60, 0xFFFFFFFF);
    const u32 a = call_with(player_ctl_spawn_carried, {MODE, fourcc("CARY"), INFO});
    ASSERT_NE(a, 0u);
    EXPECT_EQ(mem_read32(OWNER + 60), mem_read32(a + AB_ID));
    EXPECT_EQ(mem_read32(OWNER + 64), mem_read32(a + AB_SLOT));
    EXPECT_EQ(world.ids_called(22), std::vector<u32>{mem_read32(a + AB_ID)}) << "picked up";
    EXPECT_EQ(mem_read32(a + AB_POS + 4), 0x2000u);
    EXPECT_EQ(mem_read16(a + 32), 0x0A0Bu);
    EXPECT_EQ(mem_read16(a + 38), 0x0C0Du);
    EXPECT_EQ(mem_read8(a + 41), 0x44u);
    EXPECT_EQ(mem_read8(a + 47), 0x55u);
    EXPECT_EQ(mem_read32(a + 48), 0x66u);
    EXPECT_EQ(mem_read32(a + 52), 0u) << "owner handle id 0";

    // A failed spawn leaves the hands as they were.
    world.classes[k_class].create_fails = true;
    mem_write32(OWNER + 60, 0x1234);
    EXPECT_EQ(call_with(player_ctl_spawn_carried_default, {MODE, fourcc("CARY")}), 0u);
    EXPECT_EQ(mem_read32(OWNER + 60), 0x1234u);
}

// ---- Direction tests ----------------------------------------------------------------------

TEST_F(PlayerPlace, PointInFrontIsWithinLessThanAQuarterTurn) {
    put_vec(PLAYER_POS, 0, 0, 0);
    mem_write32(CTL + 44, 0);
    const struct {
        i32 x, z;
        u32 angle, expect;
    } cases[] = {
        {0, 0x4000, 0, 1},          // straight ahead
        {0x4000, 0, 0, 0},          // exactly a quarter turn to the side
        {0x4000, 0x400, 0, 1},      // just inside
        {0, -0x4000, 0, 0},         // behind
        {0x4000, 0, 0x4000, 1},     // ahead along +x
    };
    for (const auto &c : cases) {
        put_vec(VEC, c.x, 0, c.z);
        EXPECT_EQ(call_with(player_point_in_front, {0, VEC, c.angle}), c.expect) << c.x << "," << c.z;
    }
    // Measured from the point the controller's distance ahead of the player.
    mem_write32(CTL + 44, 0x8000);
    put_vec(VEC, 0, 0, 0x4000);
    EXPECT_EQ(call_with(player_point_in_front, {0, VEC, 0}), 0u);
    mem_write32(CTL + 44, (u32)-0x8000);
    put_vec(VEC, 0x4000, 0, 0);
    EXPECT_EQ(call_with(player_point_in_front, {0, VEC, 0}), 1u);
}

TEST_F(PlayerPlace, PullToCellObjectOnlyFromFarEnough) {
    const u32 obj = 0x02272000;
    stand_in(ADDR(scene_vcall_slot30), [](CpuContext *c) { c->r[0] = 0x02272000; });
    mem_write32(CTL + 192, 30);
    put_vec(PLAYER_POS, 0, 0, 0);
    put_vec(obj + 24, 300, 5000, 0);  // the height does not count
    put_vec(PLAYER_MOVE, 0, 0, 0);
    call_with(player_pull_to_cell_object, {0});
    EXPECT_EQ(mem_read32(PLAYER_MOVE), 0u);
    put_vec(obj + 24, 4096, 0, 0);
    call_with(player_pull_to_cell_object, {0});
    EXPECT_EQ((i32)mem_read32(PLAYER_MOVE), 171) << "half of the way to 341";
    mem_write32(CTL + 192, 29);
    put_vec(PLAYER_MOVE, 0, 0, 0);
    call_with(player_pull_to_cell_object, {0});
    EXPECT_EQ(mem_read32(PLAYER_MOVE), 0u);
}

// ---- Action checks ----------------------------------------------------------------------

TEST_F(PlayerPlace, ActionChecks) {
    struct Case {
        u32 kind, ready, busy, health;
        u32 expect_mode, expect_mode0;
    };
    mem_write16(CTL + 200, 0xFFFF);
    mem_write16(OWNER + 90, 0);
    const Case cases[] = {
        // kinds 0-2 and above 7 without a ready player
        {0, 0, 0, 5, 1, 0}, {1, 0, 0, 5, 1, 0}, {2, 0, 0, 5, 1, 1}, {8, 0, 0, 5, 1, 0}, {99, 0, 0, 5, 1, 0},
        {3, 0, 0, 5, 0, 0}, {3, 1, 0, 5, 1, 0}, {6, 1, 0, 5, 1, 0}, {5, 1, 0, 5, 1, 0},
        {4, 1, 1, 5, 0, 0},  // refused while an event is queued, even when free
        {4, 1, 0, 5, 1, 0},
    };
    for (const Case &c : cases) {
        log.ready = c.ready;
        log.event_busy = c.busy;
        mem_write16(OWNER + 10, (u16)c.health);
        EXPECT_EQ(call_with(player_mode_action_check, {MODE, c.kind}), c.expect_mode) << c.kind;
        mem_write16(OWNER + 10, 0);
        EXPECT_EQ(call_with(player_mode0_action_check, {MODE, c.kind}), c.expect_mode0) << c.kind;
    }
    log.ready = 1;
    log.event_busy = 0;
    mem_write32(CAMERA0 + 348, 4);
    EXPECT_EQ(call_with(player_mode_action_check, {MODE, 4}), 0u) << "camera mode 4 blocks kind 4";
    mem_write8(0x027E0C6C, 1);
    EXPECT_EQ(call_with(player_mode_action_check, {MODE, 4}), 1u);
    log.mask = 0x20;
    EXPECT_EQ(call_with(player_mode_action_check, {MODE, 5}), 0u) << "a state bit 0-5 blocks kind 5";
    log.mask = 0;
    mem_write16(OWNER + 90, 1);
    EXPECT_EQ(call_with(player_mode_action_check, {MODE, 3}), 0u) << "a positive +90 is not free";

    // The mode with sub-states refuses kind 0 in every sub-state.
    mem_write16(OWNER + 90, 0);
    for (u32 sub = 0; sub < 12; sub++) {
        mem_write32(MODE + 4, sub);
        EXPECT_EQ(call_with(player_mode_action_check_b, {MODE, 0}), 0u);
        const u32 expect5 = (sub == 1 || sub == 5 || sub == 6 || sub == 10) ? 1 : 0;
        EXPECT_EQ(call_with(player_mode_action_check_b, {MODE, 5}), expect5) << sub;
    }
}

TEST_F(PlayerPlace, TakeOnceUntilTheFlagsAreCleared) {
    mem_write8(MODE + 21, 0);
    mem_write8(MODE + 22, 9);
    EXPECT_EQ(call_with(player_mode0_take_once, {MODE}), 1u);
    EXPECT_EQ(mem_read8(MODE + 22), 0u);
    EXPECT_EQ(call_with(player_mode0_take_once, {MODE}), 0u);
    call_with(player_mode0_clear_flags, {MODE});
    EXPECT_EQ(call_with(player_mode0_take_once, {MODE}), 1u);
}

// ---- Overlays' routines only while loaded -----------------------------------------------

TEST_F(PlayerPlace, AreaTargetOnlyWhileTheAreaOverlayIsLoaded) {
    static u32 area_calls;
    area_calls = 0;
    stand_in(ADDR(area_body_cell_target), [](CpuContext *c) {
        EXPECT_EQ(c->r[0], MODE);
        area_calls++;
    });
    mem_write32(COURSE_FLOW_WORD, 0x02272400);
    log.course = 46;
    call_with(player_ctl_body_cell_to, {MODE, 0x02272800});
    EXPECT_EQ(area_calls, 1u);
    ASSERT_TRUE(absent.use(23, ADDR(area_body_cell_target)));
    call_with(player_ctl_body_cell_to, {MODE, 0x02272800});
    EXPECT_EQ(area_calls, 1u) << "skipped, not called into an empty load slot";
}

TEST_F(PlayerPlace, LandReleaseOnlyWhileTheLandOverlayIsLoaded) {
    static u32 releases;
    releases = 0;
    const u32 obj = 0x02272000, obj_vtable = 0x02272100;
    mem_write32(obj, obj_vtable);
    mem_write32(obj_vtable + 4 * 7, 0x02272200);
    stand_in(0x02272200, [](CpuContext *c) { c->r[0] = 71; });
    stand_in(ADDR(scene_vcall_slot30), [](CpuContext *c) { c->r[0] = 0x02272000; });
    stand_in(ADDR(scene_world_to_cell), [](CpuContext *) {});
    stand_in(ADDR(map_object_release_71), [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 0x02272000u);
        releases++;
    });
    mem_write8(INTERACTION + 128, 1);
    mem_write32(INTERACTION + 132, 5);
    mem_write32(MODE + 4, 6);
    call_with(player_mode_release_target, {MODE});
    EXPECT_EQ(releases, 1u);
    EXPECT_EQ(mem_read32(INTERACTION + 132), 0xFFFFFFFFu) << "the held target is let go";
    ASSERT_TRUE(absent.use(14, ADDR(map_object_release_71)));
    call_with(player_mode_release_target, {MODE});
    EXPECT_EQ(releases, 1u);
    mem_write32(MODE + 4, 5);
    function_table_use(&guest_function_table);
    call_with(player_mode_release_target, {MODE});
    EXPECT_EQ(releases, 1u) << "only sub-states 6 and 7 release";
}

// ---- Queries and mode routines ------------------------------------------------------------

TEST_F(PlayerPlace, TargetPositionFromTheTargetOrThePendingCell) {
    const u32 t = 0x02272000, t_vtable = 0x02272100;
    mem_write32(t, t_vtable);
    mem_write32(t_vtable + 4 * 35, 0x02272200);
    stand_in(0x02272200, [](CpuContext *c) { mem_write32(c->r[1], 0x999); });
    static u32 item_notified;
    item_notified = 0;
    const u32 item0 = 0x02272400, item_vtable = 0x02272500;
    mem_write32(item0, item_vtable);
    mem_write32(item_vtable + 4 * 5, 0x02272600);
    stand_in(0x02272600, [](CpuContext *c) { item_notified = c->r[1]; });
    stand_in(ADDR(itemmgr_item_object), [](CpuContext *c) { c->r[0] = c->r[0] == 0 ? 0x02272400 : 0; });
    put_vec(t + 24, 0x10, 0x20, 0x30);
    mem_write32(INTERACTION + 160, t);
    const struct {
        i8 kind;
        u32 x, notified;
    } cases[] = {{9, 0x999, 0}, {8, 0x10, 1}, {-3, 0x10, 0}};
    for (const auto &c : cases) {
        item_notified = 0;
        mem_write8(t + 18, (u8)c.kind);
        mem_write32(OUT, 0);
        EXPECT_EQ((i32)call_with(player_target_position, {0, OUT}), c.kind);
        EXPECT_EQ(mem_read32(OUT), c.x);
        EXPECT_EQ(item_notified, c.notified);
    }
    // No target: the pending map cell, or nothing.
    mem_write32(INTERACTION + 160, 0);
    static u32 pending;
    stand_in(ADDR(pending_pair_get), [](CpuContext *c) {
        mem_write8(c->r[1], 3);
        mem_write8(c->r[1] + 1, 7);
        c->r[0] = pending;
    });
    stand_in(ADDR(scene_cell_to_world), [](CpuContext *c) { mem_write32(c->r[1], c->r[2]); });
    pending = 1;
    EXPECT_EQ(call_with(player_target_position, {0, OUT}), 1u);
    EXPECT_EQ(mem_read32(OUT), 0x0703u) << "column in the low byte, row above";
    pending = 0;
    EXPECT_EQ(call_with(player_target_position, {0, OUT}), 0u);
}

TEST_F(PlayerPlace, DirectionMarkersOnlyWhenShownAndProjected) {
    struct Marker {
        u32 x, y, angle, variant;
    };
    static std::vector<Marker> markers;
    static u32 projected;
    markers.clear();
    stand_in(ADDR(camera_holder_active), [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 4); });
    stand_in(ADDR(cam_project_point), [](CpuContext *c) {
        EXPECT_EQ(c->r[0], CAMERA0);
        mem_write32(c->r[2], 100);
        mem_write32(c->r[3], 50);
        c->r[0] = projected;
    });
    stand_in(ADDR(direction_marker_draw), [](CpuContext *c) {
        markers.push_back({c->r[0], c->r[1], c->r[2], c->r[3]});
    });
    mem_write16(FACING, 0x3000);
    const struct {
        u8 shown, held;
        u32 projected, f1, f2, result, count;
    } cases[] = {
        {0, 0, 1, 1, 1, 0, 0}, {1, 5, 1, 1, 1, 5, 0}, {1, 0, 0, 1, 1, 1, 0},
        {1, 0, 1, 1, 2, 0, 2}, {1, 0, 1, 0, 1, 0, 1},
    };
    for (const auto &c : cases) {
        markers.clear();
        mem_write8(INTERACTION + 125, c.shown);
        mem_write8(0x027E0719, c.held);
        projected = c.projected;
        EXPECT_EQ(call_with(player_draw_direction_markers, {0, VEC, c.f1, c.f2}), c.result);
        EXPECT_EQ(markers.size(), c.count);
    }
    // The second marker faces the other way; a flag of 1 picks variant 1.
    markers.clear();
    call_with(player_draw_direction_markers, {0, VEC, 1, 2});
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].angle, 0x3000u);
    EXPECT_EQ(markers[0].variant, 1u);
    EXPECT_EQ(markers[1].angle, 0xB000u);
    EXPECT_EQ(markers[1].variant, 0u);
    EXPECT_EQ(markers[1].x, 100u);
}

TEST_F(PlayerPlace, AnimationSetUpFollowsTheControllersKind) {
    static std::vector<u32> alt, aux;
    alt.clear();
    aux.clear();
    stand_in(ADDR(control_mode_anim_setup_alt), [](CpuContext *c) { alt = {c->r[0], c->r[1], c->r[2], c->r[3]}; });
    stand_in(ADDR(player_aux_set_anim), [](CpuContext *c) { aux = {c->r[0], c->r[1], c->r[2]}; });
    for (i16 kind : {0, 1, 2, 3}) {
        alt.clear();
        aux.clear();
        mem_write16(CTL + 90, (u16)kind);
        call_with(player_ctl_set_anim_by_kind, {MODE, 0x1234, 7});
        if (kind == 1 || kind == 2) {
            EXPECT_EQ(alt, (std::vector<u32>{MODE, 0x1234, 1, 7}));
            EXPECT_TRUE(aux.empty());
        } else {
            EXPECT_EQ(aux, (std::vector<u32>{MODE, 0x1234, 7}));
            EXPECT_TRUE(alt.empty());
        }
    }
    // The mode for the kind comes from the program's table.
    static u32 switched;
    stand_in(ADDR(player_ctl_mode_switch), [](CpuContext *c) { switched = c->r[1]; });
    mem_write32(0x020DC4B0 + 4 * 3, 6);
    call_with(player_ctl_mode_switch_by_kind, {MODE});
    EXPECT_EQ(switched, 6u);
}

TEST_F(PlayerPlace, ModeZeroEntryTurnsTheItemsOnWithItsSound) {
    static std::vector<std::string> seen;
    seen.clear();
    const u32 items = 0x02272000;
    for (u32 k = 0; k < 2; k++) {
        mem_write32(items + 0x100 * k, items + 0x80);
        mem_write32(items + 0x80 + 4 * 10, 0x02272300);
    }
    stand_in(0x02272300, [](CpuContext *c) { seen.push_back("on " + std::to_string(c->r[1])); });
    stand_in(ADDR(itemmgr_object_call), [](CpuContext *c) { c->r[0] = 0x02272000 + 0x100 * c->r[1]; });
    stand_in(ADDR(item_object_set_word64), [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 0x02272000u);
        seen.push_back("word64 " + std::to_string((i32)c->r[1]));
    });
    stand_in(ADDR(sound_effect_play), [](CpuContext *c) { seen.push_back("sound " + std::to_string(c->r[1])); });
    mem_write32(MODE + 12, 9);
    mem_write8(MODE + 20, 0);
    call_with(player_mode0_reset_timer, {MODE});
    EXPECT_EQ(mem_read32(MODE + 12), 0u);
    EXPECT_TRUE(seen.empty());
    mem_write8(MODE + 20, 1);
    call_with(player_mode0_reset_timer, {MODE});
    EXPECT_EQ(seen, (std::vector<std::string>{"on 1", "on 1", "word64 -1", "sound 13"}));
    // The timer against the limit in the mode's tuning block.
    mem_write32(0x020E5690 + 4, 30);
    mem_write32(MODE + 12, 30);
    EXPECT_EQ(call_with(player_mode0_timer_over, {MODE}), 0u);
    mem_write32(MODE + 12, 31);
    EXPECT_EQ(call_with(player_mode0_timer_over, {MODE}), 1u);
}

TEST_F(PlayerPlace, PlacedOnACircleAroundThePoint) {
    put_vec(0x027E0D0C, 0x10000, 0x500, 0x20000);
    call_with(player_ctl_place_on_circle, {MODE, 0x4000, 0x3000});
    EXPECT_EQ(mem_read32(OWNER + 32), 0x13000u);
    EXPECT_EQ(mem_read32(OWNER + 36), 0x500u);
    EXPECT_EQ(mem_read32(OWNER + 40), 0x20000u);
    call_with(player_ctl_place_on_circle, {MODE, 0x8000, 0x3000});
    EXPECT_EQ(mem_read32(OWNER + 32), 0x10000u);
    EXPECT_EQ(mem_read32(OWNER + 40), 0x1D000u);
}

}  // namespace
