// Scene travel requests and the travel fade: request modes, the saved,
// remembered and area-exit places, the start of the travel and the
// per-frame step that carries it through the dark point to the end.
#include "guest_fixture.h"
#include <string>
#include <vector>

namespace {

constexpr u32 FLOW_WORD = 0x027E0D38;
constexpr u32 FLOW = 0x02100000, TRAVEL = 0x02100100, FADE = 0x02100200;
constexpr u32 REQUEST = 0x02100300;  // the caller's request
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60, SCENE_HOLDER = 0x02100400;
constexpr u32 ACTOR_MANAGER_WORD = 0x027E0FE4, ACTOR_MANAGER = 0x02100500;
constexpr u32 ITEM_MANAGER_WORD = 0x027E0FB4, ITEM_MANAGER = 0x02100600;
constexpr u32 COURSE_LIST_WORD = 0x027E0F7C, COURSE_LIST = 0x02100700;
constexpr u32 HANDOVER_ACTOR = 0x02100800;
constexpr u32 FADE_MANAGER = 0x027E071C;
constexpr u32 TRANSITION = 0x027E0E2C;
constexpr u32 COURSE_WORD = 0x027E077C, COURSE_ATTR = 0x02056BA0;
constexpr u32 PLAYER_POS = 0x027E0F94, PLAYER_FACING = 0x027E0FAC;

// What the stand-ins answer and what they saw.
struct World {
    i32 course_kind[64];
    i32 course_half[64];
    u32 item_flag32;
    u32 current_map_slot;
    u32 map_in_area;          // scene_current_map_in_window
    u32 area_maps_mask;       // scene_slot_in_window: bit per map byte
    bool actor_alive;
    std::vector<std::string> calls;
    std::vector<u8> handed;   // bytes of the request handed to an actor or the town
};
World w;

void log_call(const char *name) { w.calls.push_back(name); }

std::vector<u8> bytes(u32 a, u32 n) {
    std::vector<u8> v;
    for (u32 i = 0; i < n; i++) v.push_back((u8)mem_read8(a + i));
    return v;
}

void write_request(u32 a, u32 course, u32 mode, u32 kind, u8 map, u8 entrance) {
    for (u32 i = 0; i < 24; i++) mem_write8(a + i, 0);
    mem_write32(a + 0, course);
    mem_write32(a + 4, mode);
    mem_write32(a + 8, kind);
    mem_write32(a + 12, (u32)-2);
    mem_write16(a + 16, 0x1234);
    mem_write8(a + 18, map);
    mem_write8(a + 19, entrance);
    mem_write8(a + 20, 0x5A);
    mem_write8(a + 21, 0xA5);
}

class CourseTravel : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        w = World{};
        for (auto &k : w.course_kind) k = 1;
        for (auto &h : w.course_half) h = 0;
        mem_write32(FLOW_WORD, FLOW);
        mem_write32(FLOW + 40, TRAVEL);
        mem_write32(TRAVEL + 0, FLOW + 12);
        mem_write32(TRAVEL + 172, FADE);
        mem_write32(SCENE_HOLDER_WORD, SCENE_HOLDER);
        mem_write32(ACTOR_MANAGER_WORD, ACTOR_MANAGER);
        mem_write32(ITEM_MANAGER_WORD, ITEM_MANAGER);
        mem_write32(COURSE_LIST_WORD, COURSE_LIST);
        mem_write32(PLAYER_POS + 0, 0x11000);
        mem_write32(PLAYER_POS + 4, 0x22000);
        mem_write32(PLAYER_POS + 8, 0x33000);
        mem_write16(PLAYER_FACING, 0x4321);
        set_current(5, 0);

        // Course 17 reads as 18 (progress flag 50 taken as set).
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *ctx) {
            const u32 c = mem_read32(ctx->r[0]);
            ctx->r[0] = c == 17 ? 18 : c;
        });
        dispatch_register_host(ADDR(courselist_get_entry), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], COURSE_LIST);
            ctx->r[0] = (u32)w.course_kind[ctx->r[1] & 63];
        });
        dispatch_register_host(ADDR(courselist_course_half), 0, [](CpuContext *ctx) {
            ctx->r[0] = (u32)w.course_half[ctx->r[1] & 63];
        });
        dispatch_register_host(ADDR(itemmgr_flag_test), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], ITEM_MANAGER);
            ctx->r[0] = ctx->r[1] == 32 ? w.item_flag32 : 0;
        });
        dispatch_register_host(ADDR(scene_current_map_slot), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], SCENE_HOLDER);
            ctx->r[0] = w.current_map_slot;
        });
        dispatch_register_host(ADDR(scene_current_map_in_window), 0, [](CpuContext *ctx) {
            ctx->r[0] = w.map_in_area;
        });
        dispatch_register_host(ADDR(scene_slot_in_window), 0, [](CpuContext *ctx) {
            ctx->r[0] = (w.area_maps_mask >> (ctx->r[1] & 31)) & 1;
        });
        dispatch_register_host(ADDR(actor_find_handle_by_type), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[1], ACTOR_MANAGER);
            EXPECT_EQ(ctx->r[2], 0x414E4353u);
            mem_write32(ctx->r[0], w.actor_alive ? 7 : 0xFFFFFFFF);
            mem_write32(ctx->r[0] + 4, w.actor_alive ? 3 : 0xFFFFFFFF);
        });
        dispatch_register_host(ADDR(actor_from_handle), 0, [](CpuContext *ctx) {
            ctx->r[0] = mem_read32(ctx->r[1]) == 7 ? HANDOVER_ACTOR : 0;
        });
        dispatch_register_host(ADDR(isle_obj_load_params), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], HANDOVER_ACTOR);
            log_call("isle");
            w.handed = bytes(ctx->r[1], 22);
        });
        dispatch_register_host(ADDR(town_travel_handoff), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x0211F55Cu);
            log_call("town");
            w.handed = bytes(ctx->r[1], 22);
        });
        dispatch_register_host(ADDR(scene_travel_transition_start), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], FADE);
            log_call("transition");
            w.handed = bytes(ctx->r[1], 22);
        });
        dispatch_register_host(ADDR(travel_fade_in_from_dark), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], FADE);
            log_call("fade-in-from-dark");
        });
        dispatch_register_host(ADDR(cutscene_travel_fade_start), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], FADE);
            log_call("cutscene-fade");
        });
        dispatch_register_host(ADDR(ovl_slot_set), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x027E0900u);
            EXPECT_EQ(ctx->r[1], 2u);
            w.calls.push_back("slot2=ov00" + std::to_string(ctx->r[2]));
        });
        dispatch_register_host(ADDR(loader_travel_commit), 1, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], TRAVEL);
            log_call("commit");
        });
    }

    void set_current(u32 course, u32 kind) {
        write_request(FLOW + 12, course, 0, kind, 2, 1);
    }

    void go(u32 flag = 0) { call_with(scene_goto_request, {TRAVEL, REQUEST, flag}); }
};

TEST_F(CourseTravel, PlainTravelCopiesTheRequestMarksBusyAndStartsTheTransition) {
    write_request(REQUEST, 9, 0, 0, 4, 2);
    const auto request = bytes(REQUEST, 22);
    go();
    EXPECT_EQ(w.calls, (std::vector<std::string>{"transition"}));
    EXPECT_EQ(mem_read8(TRAVEL + 52), 1u);
    EXPECT_EQ(bytes(TRAVEL + 4, 22), request);
    EXPECT_EQ(w.handed, request);
    EXPECT_EQ(bytes(REQUEST, 22), request);  // the caller's request is left alone
}

TEST_F(CourseTravel, HandOverToAnActorOnlyWithTheFlagAndALiveActor) {
    const struct { u32 flag; bool alive; bool handed; } cases[] = {
        {0, true, false}, {1, true, true}, {1, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flag * 10 + c.alive);
        w.calls.clear();
        mem_write8(TRAVEL + 52, 0);
        w.actor_alive = c.alive;
        write_request(REQUEST, 9, 1, 0, 4, 2);
        go(c.flag);
        if (c.handed) {
            EXPECT_EQ(w.calls, (std::vector<std::string>{"isle"}));
            EXPECT_EQ(w.handed, bytes(REQUEST, 22));
            EXPECT_EQ(mem_read8(TRAVEL + 52), 0u);
        } else {
            EXPECT_EQ(w.calls, (std::vector<std::string>{"transition"}));
            EXPECT_EQ(mem_read8(TRAVEL + 52), 1u);
        }
    }
}

TEST_F(CourseTravel, SavedPlaceIsStoredAndTravelledBackTo) {
    w.current_map_slot = 6;
    write_request(REQUEST, 9, 14, 0, 4, 2);
    go();
    EXPECT_EQ(mem_read32(TRAVEL + 68), 5u);
    EXPECT_EQ(mem_read8(TRAVEL + 86), 6u);
    EXPECT_EQ(mem_read32(TRAVEL + 92), 0x11000u);
    EXPECT_EQ(mem_read32(TRAVEL + 96), 0x22000u);
    EXPECT_EQ(mem_read32(TRAVEL + 100), 0x33000u);
    EXPECT_EQ(mem_read16(TRAVEL + 104), 0x4321u);
    EXPECT_EQ(mem_read8(TRAVEL + 106), 250u);
    EXPECT_EQ(mem_read32(TRAVEL + 108), 252u);
    EXPECT_EQ(mem_read32(TRAVEL + 4), 9u);  // mode 14 travels on to the request

    // Later, elsewhere: mode 15 goes to the saved course and map, entrance 250,
    // whatever course the caller named.
    set_current(9, 0);
    mem_write32(TRAVEL + 68, 17);  // the saved course resolves too
    write_request(REQUEST, 33, 15, 0, 4, 2);
    go();
    EXPECT_EQ(mem_read32(TRAVEL + 4 + 0), 18u);
    EXPECT_EQ(mem_read32(TRAVEL + 4 + 4), 15u);
    EXPECT_EQ(mem_read8(TRAVEL + 4 + 18), 6u);
    EXPECT_EQ(mem_read8(TRAVEL + 4 + 19), 250u);
    EXPECT_EQ(mem_read16(TRAVEL + 4 + 16), 0x1234u);  // other fields from the request
}

TEST_F(CourseTravel, TownHandOverNeedsEveryCondition) {
    const struct { u32 current, dest_kind, flag; u8 map; bool town; } cases[] = {
        {38, 3, 1, 9, true}, {38, 3, 1, 0, true}, {38, 3, 1, 5, false},
        {38, 3, 0, 9, false}, {38, 2, 1, 9, false}, {37, 3, 1, 9, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.current * 1000 + c.dest_kind * 100 + c.flag * 10 + c.map);
        w.calls.clear();
        mem_write8(TRAVEL + 52, 0);
        set_current(c.current, 0);
        w.course_kind[20] = (i32)c.dest_kind;
        w.item_flag32 = c.flag;
        write_request(REQUEST, 20, 0, 0, c.map, 1);
        go();
        EXPECT_EQ(w.calls, (std::vector<std::string>{c.town ? "town" : "transition"}));
        EXPECT_EQ(mem_read8(TRAVEL + 52), c.town ? 0u : 1u);
    }
}

TEST_F(CourseTravel, TripsToCourseZeroAreRememberedUnlessTheListSaysNot) {
    const struct { i32 current_kind, half; u32 requested; bool remembered; } cases[] = {
        {0, 0, 0, true}, {0, -2, 0, false}, {1, 0, 0, false}, {0, 0, 3, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.half);
        for (u32 i = 0; i < 24; i++) mem_write8(TRAVEL + 112 + i, 0xEE);
        w.course_kind[5] = c.current_kind;
        w.course_half[5] = c.half;
        write_request(REQUEST, c.requested, 0, 0, 4, 2);
        go();
        if (c.remembered) EXPECT_EQ(bytes(TRAVEL + 112, 22), bytes(REQUEST, 22));
        else EXPECT_EQ(bytes(TRAVEL + 112, 22), std::vector<u8>(22, 0xEE));
    }
}

TEST_F(CourseTravel, LeavingTheAreaInsideTheCourseKeepsWhereFrom) {
    w.course_kind[5] = 0;
    w.map_in_area = 1;
    w.area_maps_mask = 1u << 3;  // map 3 lies in the area, map 4 does not
    const struct { u8 map; u32 current_kind_word; bool kept; } cases[] = {
        {4, 0, true}, {3, 0, false}, {4, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map);
        for (u32 i = 0; i < 36; i++) mem_write8(TRAVEL + 136 + i, 0xEE);
        set_current(5, c.current_kind_word);
        write_request(REQUEST, 5, 0, 0, c.map, 2);
        go();
        if (c.kept) {
            EXPECT_EQ(bytes(TRAVEL + 136, 22), bytes(FLOW + 12, 22));
            EXPECT_EQ(mem_read32(TRAVEL + 160), 0x11000u);
            EXPECT_EQ(mem_read32(TRAVEL + 168), 0x33000u);
        } else {
            EXPECT_EQ(bytes(TRAVEL + 136, 36), std::vector<u8>(36, 0xEE));
        }
    }
}

TEST_F(CourseTravel, TravelStartByFlagAndCutscene) {
    write_request(REQUEST, 9, 0, 0, 4, 2);
    call_with(course_travel_start, {TRAVEL, REQUEST, 1});
    EXPECT_EQ(w.calls, (std::vector<std::string>{"fade-in-from-dark"}));

    w.calls.clear();
    mem_write8(FADE + 40, 1);
    call_with(course_travel_start, {TRAVEL, REQUEST, 0});
    EXPECT_EQ(w.calls, (std::vector<std::string>{"cutscene-fade", "slot2=ov004", "commit", "slot2=ov005"}));
    EXPECT_EQ(mem_read8(TRAVEL + 52), 1u);
}

// The developer goto's contract: a request built below the guest stack
// pointer, handed over with flag 1, and dropped as soon as the call returns.
TEST_F(CourseTravel, DeveloperGotoFromAStackBuffer) {
    mem_write32(FLOW + 20, 1);
    const u32 buffer = ctx->r[13] - 64;
    for (u32 i = 0; i < 24; i++) mem_write8(buffer + i, 0);
    mem_write32(buffer + 0, 12);
    mem_write32(buffer + 12, (u32)-2);
    mem_write8(buffer + 18, 3);
    mem_write8(buffer + 19, 1);
    call_with(scene_goto_request, {mem_read32(mem_read32(FLOW_WORD) + 40), buffer, 1});
    for (u32 i = 0; i < 24; i++) mem_write8(buffer + i, 0xCC);
    EXPECT_EQ(mem_read8(TRAVEL + 52), 1u);
    EXPECT_EQ(mem_read32(TRAVEL + 4), 12u);
    EXPECT_EQ(mem_read32(TRAVEL + 4 + 12), (u32)-2);
    EXPECT_EQ(mem_read8(TRAVEL + 4 + 18), 3u);
    EXPECT_EQ(mem_read8(TRAVEL + 4 + 19), 1u);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"transition"}));
}

// ---- The travel fade --------------------------------------------------------

class TravelFade : public CourseTravel {
protected:
    void SetUp() override {
        CourseTravel::SetUp();
        mem_write32(FADE_MANAGER, 0);
        call_with(travel_fade_reset, {FADE});
        call_with(fade_mgr_add, {FADE});
        call_with(transition_reset, {TRANSITION});
        mem_write32(COURSE_WORD, 5);
        // The running scene's tests and end of the fade (as that overlay has them).
        dispatch_register_host(ADDR(travel_fade_dark), 0, [](CpuContext *ctx) {
            const u32 f = ctx->r[0];
            ctx->r[0] = mem_read8(f + 37) ? mem_read32(TRANSITION) == 1 : mem_read32(f) == 0;
        });
        dispatch_register_host(ADDR(travel_fade_shown), 0, [](CpuContext *ctx) {
            const u32 f = ctx->r[0];
            ctx->r[0] = mem_read8(f + 37) ? mem_read32(TRANSITION + 4) == 0xFFFFFFFF : mem_read32(f) == 1;
        });
        dispatch_register_host(ADDR(travel_fade_end), 0, [](CpuContext *ctx) {
            log_call("end");
            if (mem_read8(ctx->r[0] + 36)) mem_write32(FADE_MANAGER + 68, 0);
        });
        // The running scene's travel start fades the screens out.
        dispatch_register_host(ADDR(scene_travel_transition_start), 0, [](CpuContext *) {
            log_call("transition");
            mem_write32(FADE + 0, 3);    // fading out
            mem_write16(FADE + 20, 10);  // over 10 frames
            mem_write32(FADE + 28, 10);
        });
        // The loader asks for the fade-in once it has placed the player.
        dispatch_register_host(ADDR(loader_travel_commit), 1, [](CpuContext *ctx) {
            log_call("commit");
            mem_write8(mem_read32(ctx->r[0] + 172) + 41, 1);
        });
    }
    void step(u32 paused = 0) { call_with(course_travel_fade_step, {TRAVEL, paused}); }
};

TEST_F(TravelFade, KindFollowsTheWipeThenTheAlternateByte) {
    const struct { u8 wipe, alt, attr_bit0; u32 kind; } cases[] = {
        {0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 2},
        {0, 1, 0, 2}, {0, 1, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 2}};
    for (const auto &c : cases) {
        mem_write8(FADE + 37, c.wipe);
        mem_write8(FADE + 38, c.alt);
        mem_write8(COURSE_ATTR + 5, c.attr_bit0 | 0x0C);
        EXPECT_EQ(call_with(travel_fade_kind, {FADE}), c.kind) << int(c.wipe) << int(c.alt) << int(c.attr_bit0);
    }
}

TEST_F(TravelFade, ResetAndClearWipe) {
    EXPECT_EQ(mem_read8(FADE + 36), 1u);
    EXPECT_EQ(mem_read16(FADE + 42), 20u);
    EXPECT_EQ(mem_read16(FADE + 44), 40u);
    EXPECT_EQ(mem_read32(FADE + 0), 0u);  // fade_init leaves it dark

    // Without the wipe byte nothing changes, the transition record included.
    mem_write8(FADE + 36, 0);
    mem_write16(FADE + 42, 7);
    mem_write32(TRANSITION + 4, 2);
    call_with(travel_fade_clear_wipe, {FADE});
    EXPECT_EQ(mem_read8(FADE + 36), 0u);
    EXPECT_EQ(mem_read16(FADE + 42), 7u);
    EXPECT_EQ(mem_read32(TRANSITION + 4), 2u);

    mem_write8(FADE + 37, 1);
    call_with(travel_fade_clear_wipe, {FADE});
    EXPECT_EQ(mem_read8(FADE + 36), 1u);
    EXPECT_EQ(mem_read8(FADE + 37), 0u);
    EXPECT_EQ(mem_read16(FADE + 42), 20u);
    EXPECT_EQ(mem_read32(TRANSITION + 4), 0xFFFFFFFFu);
}

TEST_F(TravelFade, FadeInStartOnlyWithTheBrightnessFade) {
    mem_write8(FADE + 41, 1);
    mem_write8(FADE + 36, 0);
    call_with(travel_fade_in_start, {FADE});
    EXPECT_EQ(mem_read8(FADE + 41), 0u);
    EXPECT_EQ(mem_read32(FADE), 0u);
    EXPECT_EQ(mem_read32(FADE_MANAGER + 68), 0u);

    mem_write8(FADE + 36, 1);
    call_with(travel_fade_in_start, {FADE});
    EXPECT_EQ(mem_read32(FADE), 2u);  // fading in
    EXPECT_EQ(mem_read16(FADE + 20), 20u);
    EXPECT_EQ(mem_read32(FADE_MANAGER + 68), FADE);
}

TEST_F(TravelFade, PausedOrIdleStepsDoNothing) {
    mem_write8(TRAVEL + 52, 1);
    mem_write32(FADE, 0);  // dark
    step(1);
    mem_write8(TRAVEL + 52, 0);
    step(0);
    EXPECT_TRUE(w.calls.empty());
}

// A whole travel: request, fade-out, dark, the loader in slot 2 and back,
// fade-in asked by the loader, shown, busy cleared.
TEST_F(TravelFade, TravelEndToEnd) {
    mem_write32(FADE, 1);  // shown
    write_request(REQUEST, 9, 0, 0, 4, 2);
    const u32 buffer = ctx->r[13] - 64;
    for (u32 i = 0; i < 24; i++) mem_write8(buffer + i, mem_read8(REQUEST + i));
    call_with(scene_goto_request, {TRAVEL, buffer, 0});
    ASSERT_EQ(mem_read8(TRAVEL + 52), 1u);
    EXPECT_EQ(mem_read32(TRAVEL + 4), 9u);

    int frames = 0;
    while (mem_read8(TRAVEL + 52) != 0 && frames < 200) {
        call_with(fade_update, {FADE, 1});
        step();
        frames++;
    }
    EXPECT_EQ(mem_read8(TRAVEL + 52), 0u);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"transition", "slot2=ov004", "commit", "slot2=ov005", "end"}));
    EXPECT_EQ(mem_read32(FADE), 1u);  // shown
    EXPECT_EQ(mem_read8(FADE + 41), 0u);
    EXPECT_EQ(mem_read32(FADE_MANAGER + 68), 0u);
    EXPECT_LT(frames, 200);
}

// A travel that closes an iris instead of fading, run frame by frame as the
// main loop runs it: the transition and the control lock first, then the
// running scene's travel step. The loader takes the destination on the
// frame the iris closes; a control-lock switch-on asked for during the
// travel waits for the transition and then shows at once.
TEST_F(TravelFade, IrisTravelFrameByFrame) {
    constexpr u32 LOCK = 0x027E0DB0;
    dispatch_register_host(ADDR(scene_travel_transition_start), 0, [](CpuContext *ctx) {
        log_call("transition");
        mem_write8(ctx->r[0] + 37, 1);
    });
    dispatch_register_host(ADDR(loader_travel_commit), 1, [](CpuContext *) {
        w.calls.push_back("commit " + std::to_string(mem_read32(TRANSITION)));
    });
    dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *ctx) { ctx->r[0] = 0; });
    dispatch_register_host(ADDR(cam_project_point), 0, [](CpuContext *ctx) {
        mem_write32(ctx->r[2], 140);
        mem_write32(ctx->r[3], 100);
        ctx->r[0] = 1;
    });
    mem_write32(0x027E0F64, 0x02100900);
    mem_write32(0x027E0FCC, 0x02100A00);
    call_with(control_lock_init, {LOCK, 2});

    write_request(REQUEST, 9, 0, 0, 4, 2);
    call_with(scene_goto_request, {TRAVEL, REQUEST, 0});
    // The running scene's travel start: an iris over half the fade's frames.
    ASSERT_EQ(call_with(transition_start_frames, {TRANSITION, 2, mem_read16(FADE + 42) / 2u, 0}, {0}), 1u);
    EXPECT_EQ(mem_read32(TRANSITION + 16), 16u);  // 160 / 10 frames

    EXPECT_EQ(call_with(control_lock_on, {LOCK, 0, 0, 0}), 1u);  // deferred
    int frame = 0, committed_at = -1;
    while (mem_read8(TRAVEL + 52) != 0 && frame < 100) {
        frame++;
        call_with(transition_update, {TRANSITION, 0});
        call_with(control_lock_update, {LOCK, 0});
        call_with(course_travel_fade_step, {TRAVEL, 0});
        if (committed_at < 0 && w.calls.size() > 2) committed_at = frame;
        if (mem_read32(TRANSITION + 4) != 0xFFFFFFFFu) {
            EXPECT_EQ(mem_read32(LOCK + 4), 0u) << "no bars while the iris runs, frame " << frame;
        }
    }
    EXPECT_EQ(committed_at, 10);
    EXPECT_EQ(frame, 21);  // 10 closing, the midpoint, 10 opening
    EXPECT_EQ(w.calls, (std::vector<std::string>{"transition", "slot2=ov004", "commit 1", "slot2=ov005", "end"}));
    EXPECT_EQ(mem_read32(TRANSITION + 4), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(LOCK + 4), 21u);  // on the frame the iris opened
}

}  // namespace
