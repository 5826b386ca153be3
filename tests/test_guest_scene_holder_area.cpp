// The area id and its music, the class-number tests, and the focus on one
// kind of map area, through the scene holder.
#include "scene_holder_world.h"

using namespace scene_fixture;

namespace {

constexpr u32 AREA_VTABLE = 0x02240000, AREA_CODE = 0x02240100, AREAS = 0x02241000;
constexpr u32 MUSIC_MANAGER = 0x020EEC08, SEA_SHIP_SOUND = 0x021903D8;

u32 course_kind, course_id, area_kind_here, playing, view_value;

class SceneHolderArea : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_scene(8, 8);
        course_kind = 1;
        course_id = 4;
        area_kind_here = 0;
        playing = 0;
        view_value = 0xFFFFFFFF;
        dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], FLOW);
            c->r[0] = course_kind;
        });
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], FLOW + 12);
            c->r[0] = course_id;
        });
        dispatch_register_host(ADDR(scene_area_kind_at), 0, [](CpuContext *c) {
            log_call("kind at %08x", c->r[1]);
            c->r[0] = area_kind_here;
        });
        dispatch_register_host(ADDR(music_current_seq), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], MUSIC_MANAGER);
            c->r[0] = playing;
        });
        dispatch_register_host(ADDR(music_play), 0, [](CpuContext *c) {
            log_call("play %08x %u %u %u", c->r[0], c->r[1], c->r[2], c->r[3]);
        });
        dispatch_register_host(ADDR(music_mgr_hold), 0, [](CpuContext *c) { log_call("hold %08x", c->r[0]); });
        dispatch_register_host(ADDR(sea_ship_sound_setup), 0, [](CpuContext *c) { log_call("ship sound %08x", c->r[0]); });
        dispatch_register_host(ADDR(touch_map_update_mode2), 0, [](CpuContext *c) {
            log_call("view %08x focus %u %u", c->r[0], c->r[1], c->r[2]);
        });
        dispatch_register_host(ADDR(touch_map_view_value), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], VIEW_HOLDER);
            c->r[0] = view_value;
        });
        dispatch_register_host(ADDR(touch_map_reset_mode0), 0, [](CpuContext *c) {
            log_call("view %08x reset %u", c->r[0], c->r[1]);
        });
        dispatch_register_host(ADDR(actor_mgr_area_flag), 0, [](CpuContext *c) {
            log_call("actors %08x kind %u flag %u", c->r[0], c->r[1], c->r[2]);
        });
        dispatch_register_host(ADDR(scene_world_to_cell_in_map), 0, [](CpuContext *c) {
            mem_write16(c->r[0], 0);
        });
        for (u32 s = 0; s < 8; s++) mem_write32(AREA_VTABLE + 4 * s, AREA_CODE + 4 * s);
        dispatch_register_host(AREA_CODE + 4 * 3, 0, [](CpuContext *c) { log_call("area %08x enable %u", c->r[0], c->r[1]); });
        dispatch_register_host(AREA_CODE + 4 * 4, 0, [](CpuContext *c) { log_call("area %08x signal", c->r[0]); });
    }
    u32 add_area(u32 i, u32 kind, i32 own_id) {
        const u32 a = AREAS + 0x40 * i;
        mem_write32(a, AREA_VTABLE);
        mem_write8(a + 5, (u8)kind);
        mem_write32(a + 12, (u32)own_id);
        const u32 list = MAP + SM_AREAS, n = mem_read32(list + 4);
        mem_write32(mem_read32(list) + 4 * n, a);
        mem_write32(list + 4, n + 1);
        return a;
    }
    void area_ids(i32 map_id, i32 scene_default, u32 swap) {
        mem_write32(MAP + SM_AREA_ID, (u32)map_id);
        mem_write32(INFO + SI_DEFAULT_AREA, (u32)scene_default);
        mem_write8(ACTOR_MGR + 41, (u8)swap);
    }
};

TEST_F(SceneHolderArea, AreaIds) {
    const struct { i32 map_id, scene_default; u32 swap, id; } cases[] = {
        {-1, 27, 1, 28}, {-1, 27, 0, 27}, {-1, 9, 1, 9}, {5, 27, 1, 5}, {27, 3, 1, 28}, {4, -1, 0, 4},
    };
    for (const auto &k : cases) {
        area_ids(k.map_id, k.scene_default, k.swap);
        EXPECT_EQ(run(scene_area_id, HOLDER), k.id) << k.map_id << " " << k.scene_default;
    }
    // An area of the kind names its own id when the table has one.
    area_ids(12, 0, 0);
    EXPECT_EQ(run(scene_area_id_of_kind, HOLDER, 3), 12u);  // no area of kind 3
    const u32 area = add_area(0, 3, 0);
    const struct { i32 own; u32 id; } overrides[] = {{107, 107}, {108, 12}, {-1, 12}, {0, 0}, {-5, (u32)-5}};
    for (const auto &k : overrides) {
        mem_write32(area + 12, (u32)k.own);
        EXPECT_EQ(run(scene_area_id_of_kind, HOLDER, 3), k.id) << k.own;
    }
    EXPECT_EQ(run(scene_area_id_of_kind, HOLDER, 4), 12u);
}

TEST_F(SceneHolderArea, MusicOfTheAreaWhereThePlayerIs) {
    area_ids(-1, 20, 0);
    add_area(0, 3, 40);
    set_player(1, 2, 3);
    const struct { u32 course_kind, kind_here; u32 seq; bool asks_position; } cases[] = {
        {1, 0, area_music(20), true},
        {1, 3, area_music(40), true},
        {1, 5, area_music(20), true},  // no area of that kind: the map's id
        {2, 3, area_music(20), false},  // a sea course: the map's id alone
        {0, 3, area_music(40), true},
    };
    for (const auto &k : cases) {
        call_log.clear();
        course_kind = k.course_kind;
        area_kind_here = k.kind_here;
        EXPECT_EQ(run(scene_area_music_seq, HOLDER), k.seq);
        EXPECT_EQ(call_log.size(), k.asks_position ? 1u : 0u);
        if (k.asks_position) {
            EXPECT_EQ(call_log[0], "kind at 027e0f94");
        }
    }
}

TEST_F(SceneHolderArea, MusicUpdate) {
    area_ids(7, 0, 0);
    course_kind = 2;
    const std::string play = "play 020eec08 1007 0 127", hold = "hold 020eec08", ship = "ship sound 021903d8";
    const struct { u32 no_music, always, course, playing; std::vector<std::string> log; } cases[] = {
        {1, 1, 4, 0, {}},
        {0, 1, 0, 0, {ship, play}},
        {0, 1, 4, 1007, {play, hold}},  // always restarts what plays
        {0, 0, 4, 1007, {}},
        {0, 0, 4, 1001, {play, hold}},
        {0, 0, 0, 1001, {play}},
        {2, 0, 4, 0, {play, hold}},
    };
    for (const auto &k : cases) {
        call_log.clear();
        mem_write32(FLOW + 20, k.no_music);
        course_id = k.course;
        playing = k.playing;
        run(scene_area_music_update, HOLDER, k.always);
        EXPECT_EQ(call_log, k.log) << k.always << " " << k.course << " " << k.playing;
    }
}

TEST_F(SceneHolderArea, AreaIdsOutsideTheMusicTableChangeNothing) {
    course_kind = 2;
    course_id = 4;
    for (i32 id : {108, 255, -5}) {
        for (u32 always : {0u, 1u}) {
            area_ids(-1, id, 0);
            call_log.clear();
            testing::internal::CaptureStderr();
            run(scene_area_music_update, HOLDER, always);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(call_log.empty()) << id;
            const std::string line = "area id " + std::to_string(id) + " has no music; the music stays as it is\n";
            EXPECT_NE(err.find(line), std::string::npos) << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
        }
    }
    // The last entry still plays.
    area_ids(-1, 107, 0);
    run(scene_area_music_update, HOLDER, 0);
    EXPECT_EQ(call_log, (std::vector<std::string>{"play 020eec08 1107 0 127", "hold 020eec08"}));
}

TEST_F(SceneHolderArea, ClassNumbers) {
    const struct { u32 env_class, scene_kind, type; } types[] = {
        {255, 0, 0}, {255, 1, 1}, {255, 2, 2}, {255, 3, 1}, {255, 4, 1}, {255, 5, 0}, {255, 0xFFFFFFFF, 0},
        {12, 3, 12}, {0, 2, 0}, {6, 0, 6},
    };
    for (const auto &k : types) {
        mem_write32(ENVIRONMENT + 4, k.env_class);
        mem_write32(INFO + SI_KIND, k.scene_kind);
        EXPECT_EQ(run(scene_area_type, HOLDER), k.type) << k.env_class << " " << k.scene_kind;
    }
    mem_write32(INFO + SI_KIND, 0);
    for (u32 c = 0; c < 32; c++) {
        mem_write32(ENVIRONMENT + 4, c);
        const bool in = c == 6 || c == 12 || c == 13 || c == 15 || c == 17;
        EXPECT_EQ(run(scene_area_type_test, HOLDER), in ? 1u : 0u) << c;
    }
    const u32 in_set[] = {1, 2, 3, 4, 5, 10, 11, 12, 17, 19, 20, 21, 22};
    const u32 out_of_set[] = {0, 6, 9, 13, 16, 18, 23, 100, 0xFFFFFFFF};
    for (u32 t : in_set) {
        mem_write32(MAP + SM_WORD56, t);
        EXPECT_EQ(run(scene_map_word56_test, HOLDER), 1u) << t;
    }
    for (u32 t : out_of_set) {
        mem_write32(MAP + SM_WORD56, t);
        EXPECT_EQ(run(scene_map_word56_test, HOLDER), 0u) << t;
    }
    const struct { u32 course; u8 byte6; i32 state; u32 answer; } tests[] = {
        {5, 0, -2, 1}, {4, 1, 16, 1}, {4, 1, -2, 0}, {4, 0, -1, 0}, {4, 1, -3, 1},
    };
    for (const auto &k : tests) {
        course_id = k.course;
        mem_write8(MAP + 6, k.byte6);
        mem_write32(INFO + SI_TRAVEL_STATE, (u32)k.state);
        EXPECT_EQ(run(scene_course5_or_byte6_test, HOLDER), k.answer);
    }
}

TEST_F(SceneHolderArea, FocusOnAKind) {
    const u32 a = add_area(0, 3, -1), b = add_area(1, 4, -1);
    // Kind 0: nothing at all.
    EXPECT_EQ(run(scene_area_kind_activate, HOLDER, 0), 1u);
    EXPECT_EQ(run(scene_area_kind_deactivate, HOLDER, 0), 1u);
    EXPECT_EQ(mem_read32(CAMERA_A + 436), 0xFFFFFFFFu);
    EXPECT_TRUE(call_log.empty());

    char enable[64], signal[64];
    snprintf(enable, sizeof enable, "area %08x enable 1", a);
    snprintf(signal, sizeof signal, "area %08x signal", a);
    // No course map (kind 0): cameras and areas only.
    course_kind = 0;
    EXPECT_EQ(run(scene_area_kind_activate, HOLDER, 3), 1u);
    EXPECT_EQ(mem_read32(CAMERA_A + 436), 3u);
    EXPECT_EQ(mem_read32(CAMERA_B + 436), 3u);
    EXPECT_EQ(call_log, std::vector<std::string>{enable});
    // A course with a map and no window: the marker is not placed, so the
    // touch-screen map and the actors are told.
    course_kind = 1;
    call_log.clear();
    EXPECT_EQ(run(scene_area_kind_activate, HOLDER, 3), 1u);
    EXPECT_EQ(call_log, (std::vector<std::string>{"view 02260b00 focus 3 16", "actors 02260a40 kind 3 flag 1", enable}));
    // The marker placed in the course map window: only cameras and areas.
    mem_write8(INFO + SI_WINDOW_ACTIVE, 1);
    mem_write8(INFO + SI_MAP_X, 5);
    call_log.clear();
    EXPECT_EQ(run(scene_area_kind_activate, HOLDER, 3), 1u);
    EXPECT_EQ(call_log, std::vector<std::string>{enable});

    // Ending the focus: nothing focused on the view leaves it and the actors
    // alone; cameras are cleared and the areas told either way.
    call_log.clear();
    EXPECT_EQ(run(scene_area_kind_deactivate, HOLDER, 3), 1u);
    EXPECT_EQ(mem_read32(CAMERA_A + 436), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(CAMERA_B + 436), 0xFFFFFFFFu);
    EXPECT_EQ(call_log, std::vector<std::string>{signal});
    view_value = 0;
    call_log.clear();
    EXPECT_EQ(run(scene_area_kind_deactivate, HOLDER, 3), 1u);
    EXPECT_EQ(call_log, (std::vector<std::string>{"view 02260b00 reset 16", "actors 02260a40 kind 3 flag 0", signal}));
    (void)b;
}

}  // namespace
