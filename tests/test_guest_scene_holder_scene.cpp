// One scene end to end through the scene holder, against the calls it
// makes: the island map made through the resident island overlay, the
// loader's slot 17 and entry music, the special entrances and a start
// point, cell heights and classes, the collision word, a footprint, the
// markers, a focus on one kind of area, a warp into that area with its
// music, an area id the music table does not know, the location record,
// and the map deleted with the heap back where it started. Then the other
// kinds of scene made and deleted the same way.
#include <algorithm>
#include "scene_holder_world.h"

using namespace scene_fixture;

namespace {

constexpr u32 OUT = 0x02230000, CELL = 0x02230040, RECORD = 0x02231000;
constexpr u32 AREA_VTABLE = 0x02240000, AREA_CODE = 0x02240100, AREA = 0x02241000;
constexpr u32 SHAPE = 0x02242000, SHAPE_VTABLE = 0x02242100, SHAPE_CODE = 0x02242200;
constexpr u32 FLOOR_OBJ = 0x02243000, RECORDS = 0x02244000, WORD_TABLE = 0x02245000;
constexpr u32 AREA_X = 12345;  // the run-time area holds positions with this x

u32 pending_environment, playing, view_value;

// The map classes of the four overlays: each builds the base part as the
// base constructor leaves it (grid a x b, empty lists, the environment
// member the test allocated from the scene heap) over the fixture's
// derived table.
void fake_map_ctor(const char *name, CpuContext *c) {
    const u32 m = c->r[0], w = c->r[1], h = c->r[2];
    log_call("%s ctor %u %u", name, w, h);
    for (u32 o = 0; o < 392; o += 4) mem_write32(m + o, 0);
    mem_write32(m, VTABLE);
    for (u32 o : {4u, 5u, 9u}) mem_write8(m + o, 1);
    mem_write8(m + 26, 255);
    mem_write16(m + 40, (u16)w);
    mem_write16(m + 42, (u16)h);
    mem_write32(m + 52, 0xFFFFFFFF);
    mem_write32(m + 72, 4915);
    mem_write32(m + 244, (u32)(-(i32)(w / 2) * 4096));
    mem_write32(m + 252, (u32)(-(i32)(h / 2) * 4096));
    mem_write32(m + 324, pending_environment);
}

class SceneHolderScene : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_scene(16, 8);
        mem_write32(HOLDER + 4, 0);
        playing = 0;
        view_value = 0;
        dispatch_register_host(ADDR(island_map_ctor), 0, [](CpuContext *c) { fake_map_ctor("island", c); }, "ov018");
        dispatch_register_host(ADDR(dungeon_map_ctor), 1, [](CpuContext *c) { fake_map_ctor("dungeon", c); }, "ov017");
        dispatch_register_host(ADDR(sea_map_ctor), 0, [](CpuContext *c) { fake_map_ctor("sea", c); }, "ov015");
        dispatch_register_host(ADDR(battle_map_ctor), 0, [](CpuContext *c) { fake_map_ctor("battle", c); }, "ov012");
        // The derived class deletes through the base class's deleting
        // destructor; its first step and the loader's helpers are logged.
        mem_write32(VTABLE + 4 * 1, ADDR(scene_map_delete));
        set_slot(11, [](CpuContext *) { log_call("slot11"); });
        dispatch_register_host(ADDR(scene_map_environment_dtor), 1, [](CpuContext *) { log_call("environment dtor"); });
        dispatch_register_host(ADDR(scene_map_archive_release), 1, [](CpuContext *) { log_call("archive release"); });
        set_slot(17, [](CpuContext *) { log_call("slot17"); });
        set_slot(18, [](CpuContext *) { log_call("slot18"); });
        set_slot(34, [](CpuContext *c) { log_call("slot34"); c->r[0] = 4096; });
        set_slot(35, [](CpuContext *c) { log_call("slot35"); c->r[0] = 8192; });
        set_slot(29, [](CpuContext *c) {
            log_call("slot29");
            c->r[0] = mem_read32(FLOOR_OBJ + 16);  // the floor object present, or 0
        });
        set_slot(43, [](CpuContext *c) {
            log_call("visit %d %d %u", (i16)mem_read16(c->r[1]), (i16)mem_read16(c->r[1] + 2), c->r[2]);
        });

        // The other routines of the common engine, as small stand-ins.
        dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *c) { c->r[0] = 1; });
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0]); });
        dispatch_register_host(ADDR(scene_current_map_slot), 0, [](CpuContext *c) {
            const u32 info = mem_read32(c->r[0]);
            c->r[0] = mem_read8(info + SI_SLOT_GRID + 10 * mem_read8(info + SI_MAP_X) + mem_read8(info + SI_MAP_Y));
        });
        // The holder's forwarder to the map's area test by position.
        dispatch_register_host(ADDR(scene_area_kind_at), 0, [](CpuContext *c) {
            c->r[0] = mem_read32(c->r[0] + 4);
            rt_call(c, ADDR(scene_map_area_kind_at));
        });
        // The cell under a world position (the map sits at the origin).
        dispatch_register_host(ADDR(scene_world_to_cell), 0, [](CpuContext *c) {
            const u32 map = mem_read32(c->r[1] + 4);
            for (u32 axis = 0; axis < 2; axis++) {
                const i32 v = (i32)mem_read32(c->r[2] + 8 * axis) - (i32)mem_read32(map + 244 + 8 * axis);
                const i32 last = (i32)mem_read16(map + 40 + 2 * axis) - 1;
                mem_write8(c->r[0] + axis, (u8)std::min(std::max(v >> 12, 0), last));
            }
        });
        dispatch_register_host(ADDR(scene_vcall_slot28), 0, [](CpuContext *c) {
            log_call("collision record under %08x", c->r[1]);
            c->r[0] = 2;
        });
        dispatch_register_host(ADDR(obj_word_table_load_for_record), 0, [](CpuContext *c) {
            const u32 table = mem_read32(c->r[1] + 20), records = mem_read32(c->r[1] + 32);
            mem_write32(c->r[0], mem_read32(table + 4 * mem_read16(records + 76 * c->r[2] + 6)));
        });
        dispatch_register_host(ADDR(objlist_notify_flagged), 0, [](CpuContext *c) { log_call("notify %08x", c->r[0]); });
        dispatch_register_host(ADDR(music_current_seq), 0, [](CpuContext *c) { c->r[0] = playing; });
        dispatch_register_host(ADDR(music_play), 0, [](CpuContext *c) {
            log_call("play %u", c->r[1]);
            playing = c->r[1];
        });
        dispatch_register_host(ADDR(music_mgr_hold), 0, [](CpuContext *) { log_call("hold"); });
        dispatch_register_host(ADDR(sea_ship_sound_setup), 0, [](CpuContext *) { log_call("ship sound"); });
        dispatch_register_host(ADDR(touch_map_update_mode2), 0, [](CpuContext *c) { log_call("view focus %u", c->r[1]); });
        dispatch_register_host(ADDR(touch_map_view_value), 0, [](CpuContext *c) { c->r[0] = view_value; });
        dispatch_register_host(ADDR(touch_map_reset_mode0), 0, [](CpuContext *) { log_call("view reset"); });
        dispatch_register_host(ADDR(actor_mgr_area_flag), 0, [](CpuContext *c) {
            log_call("actors in kind %u: %u", c->r[1], c->r[2]);
        });
        dispatch_register_host(ADDR(flow_resume_destination), 1, [](CpuContext *c) {
            log_call("resume from course %u map %u entrance %u", mem_read32(c->r[0]), mem_read8(c->r[0] + 18),
                     mem_read8(c->r[0] + 19));
            for (u32 o = 0; o < 20; o += 4) mem_write32(c->r[1] + o, mem_read32(c->r[0] + o));
            mem_write16(c->r[1] + 20, mem_read16(c->r[0] + 20));
        });
        dispatch_register_host(ADDR(record_list_save), 0, [](CpuContext *) { log_call("save tracked records"); });
        dispatch_register_host(ADDR(courselist_save_words), 0, [](CpuContext *) { log_call("save course list"); });

        // A run-time area of kind 3 naming area id 40.
        for (u32 s = 0; s < 8; s++) mem_write32(AREA_VTABLE + 4 * s, AREA_CODE + 4 * s);
        dispatch_register_host(AREA_CODE + 4 * 3, 0, [](CpuContext *) { log_call("area enable"); });
        dispatch_register_host(AREA_CODE + 4 * 4, 0, [](CpuContext *) { log_call("area signal"); });
        dispatch_register_host(AREA_CODE + 4 * 5, 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[1]) == AREA_X; });
        mem_write32(AREA, AREA_VTABLE);
        mem_write8(AREA + 4, 0);
        mem_write8(AREA + 5, 3);
        mem_write32(AREA + 12, 40);
        // A circle shape and the collision data.
        for (u32 s = 0; s < 20; s++) mem_write32(SHAPE_VTABLE + 4 * s, SHAPE_CODE + 4 * s);
        mem_write32(SHAPE, SHAPE_VTABLE);
        dispatch_register_host(SHAPE_CODE + 4 * 2, 0, [](CpuContext *c) { c->r[0] = 1; });
        dispatch_register_host(SHAPE_CODE + 4 * 15, 0, [](CpuContext *c) {
            for (u32 o = 0; o < 12; o += 4) mem_write32(c->r[1] + o, mem_read32(PLAYER_POS + o));
        });
        dispatch_register_host(SHAPE_CODE + 4 * 16, 0, [](CpuContext *c) { c->r[0] = 1024; });
        mem_write32(COLLISION + 20, WORD_TABLE);
        mem_write32(COLLISION + 32, RECORDS);
        mem_write16(RECORDS + 76 * 2 + 6, 9);
        mem_write32(WORD_TABLE + 4 * 9, 0x00C0FFEE);
        mem_write32(FLOOR_OBJ + 12, 0x0000F100);

        // The course: id 7, course kind 1; the scene's default area 20.
        mem_write32(FLOW + 12, 7);
        mem_write32(INFO + SI_DEFAULT_AREA, 20);
        mem_write32(INFO + SI_TRAVEL_STATE, (u32)-1);
        mem_write8(INFO + SI_SLOT_GRID + 0, 3);
    }

    u32 create(u32 kind) {
        mem_write32(INFO + SI_KIND, kind);
        pending_environment = run(mem_alloc, 284, heap, 4);
        mem_write32(pending_environment + 4, 255);
        return run(scene_map_create, HOLDER, kind, 16, 8);
    }
    void loader_slot17(u32 map) {
        R(0) = map;
        call_address(mem_read32(mem_read32(map) + 4 * 17));
    }
    void place(u32 map) {
        set_vec(map + SM_BOUNDS_MIN, -32768, 0, -16384);
        set_vec(map + SM_BOUNDS_MAX, 32768, 4915, 16384);
    }
    std::vector<std::string> take_log() {
        std::vector<std::string> l = call_log;
        call_log.clear();
        return l;
    }
};

TEST_F(SceneHolderScene, IslandSceneFromCreationToDeletion) {
    const u32 baseline = heap_free();
    set_player(0, 0, 0);

    // The scene loader: the map, slot 17, then the entry's music.
    const u32 map = create(0);
    ASSERT_NE(map, 0u);
    EXPECT_EQ(mem_read32(HOLDER + 4), map);
    EXPECT_LE(heap_free() + 476 + 284, baseline);
    loader_slot17(map);
    place(map);
    run(scene_area_music_update, HOLDER, 1);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"island ctor 16 8", "slot17", "play 1020", "hold"}));

    // The special entrances each add a start point; a key no point has
    // gives the first.
    set_vec(TRAVEL + 56, 1000, 2000, 3000);
    set_vec(TRAVEL + 92, 7, 8, 9);
    mem_write8(TRAVEL + 106, 250);
    for (u32 e = 249; e <= 255; e++) run(scene_entry_place_special, HOLDER, e);
    EXPECT_EQ(mem_read32(map + 256 + 4), 5u);
    EXPECT_EQ(run(scene_start_point_pos, HOLDER, OUT, 252), 1u);
    EXPECT_EQ(std::vector<u32>({mem_read32(OUT), mem_read32(OUT + 4), mem_read32(OUT + 8)}),
              (std::vector<u32>{1000, 2000, (u32)(-16384 + 8192)}));
    EXPECT_EQ(run(scene_start_point_get, HOLDER, OUT, 99), 1u);
    EXPECT_EQ(mem_read8(OUT + 14), 250u);
    EXPECT_EQ(mem_read32(OUT + 8), 9u);

    // Cell heights and classes on the grid (height steps of 1,024).
    const struct { u8 col, row, attr; i8 step; u32 raised, classified; } cells[] = {
        {3, 2, 5, 5, 1, 0}, {4, 2, 5, 4, 0, 0}, {5, 2, 43, -3, 1, 0}, {6, 2, 0, 0, 0, 1}, {7, 2, 20, -3, 0, 0},
    };
    for (const auto &k : cells) {
        mem_write8(cell_word(k.col, k.row), k.attr);
        mem_write8(cell_word(k.col, k.row) + 1, (u8)k.step);
        mem_write8(CELL, k.col);
        mem_write8(CELL + 1, k.row);
        EXPECT_EQ(run(scene_cell_raised_test, HOLDER, CELL), k.raised) << (int)k.col;
        EXPECT_EQ(run(scene_cell_kind_classify, HOLDER, CELL), k.classified) << (int)k.col;
    }
    EXPECT_TRUE(take_log().empty());

    // The collision word under the player: from the records, then from a
    // floor object standing there.
    R(0) = OUT;
    R(1) = HOLDER;
    R(2) = PLAYER_POS;
    call(scene_collision_word_at);
    EXPECT_EQ(mem_read32(OUT), 0x00C0FFEEu);
    mem_write32(FLOOR_OBJ + 16, FLOOR_OBJ);
    R(0) = OUT;
    R(1) = HOLDER;
    R(2) = PLAYER_POS;
    call(scene_collision_word_at);
    EXPECT_EQ(mem_read32(OUT), 0x0000F100u);
    // The player's footprint: a circle of 0.25 around (0, 0, 0), 8.0 and
    // 4.0 from the smallest corner: its edges lie on half-cell halves,
    // which round up, so half cells 16 and 17 by 8 and 9.
    run(scene_shape_half_cells_visit, HOLDER, SHAPE, 1);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"slot29", "collision record under 027e0f94", "slot29",
                                                    "visit 16 8 1", "visit 16 9 1", "visit 17 8 1",
                                                    "visit 17 9 1"}));

    // Markers: the player's cell (8, 4) on the whole-grid screen, and the
    // course map's window switched off.
    R(0) = HOLDER;
    R(1) = OUT;
    R(2) = OUT + 4;
    call(scene_window_marker_cell_pixel);
    EXPECT_EQ(mem_read32(OUT), 8u * 16 + 8);
    EXPECT_EQ(mem_read32(OUT + 4), 4u * 24 + 12);
    R(0) = HOLDER;
    R(1) = OUT;
    R(2) = OUT + 4;
    call(scene_window_marker_pos);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(OUT), 192u);

    // Focus on the areas of kind 3 and end it.
    EXPECT_EQ(run(scene_map_area_add, map, AREA), 1u);
    EXPECT_EQ(run(scene_area_kind_activate, HOLDER, 3), 1u);
    EXPECT_EQ(mem_read32(CAMERA_A + 436), 3u);
    EXPECT_EQ(run(scene_area_kind_deactivate, HOLDER, 3), 1u);
    EXPECT_EQ(mem_read32(CAMERA_B + 436), 0xFFFFFFFFu);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"view focus 3", "actors in kind 3: 1", "area enable", "view reset",
                                                    "actors in kind 3: 0", "area signal"}));

    // A warp into the area: its own area id picks the music.
    set_player(AREA_X, 0, 0);
    mem_write8(HOLDER + 11, 1);
    run(scene_after_warp, HOLDER);
    EXPECT_EQ(mem_read8(HOLDER + 10), 1u);
    EXPECT_EQ(mem_read8(HOLDER + 11), 0u);
    // Back out, on a map whose own area id the music table does not know:
    // the music stays, one line says why.
    set_player(0, 0, 0);
    mem_write32(map + SM_AREA_ID, 120);
    testing::internal::CaptureStderr();
    run(scene_after_warp, HOLDER);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("area id 120 has no music; the music stays as it is\n"), std::string::npos) << err;
    EXPECT_EQ(playing, 1040u);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"notify 02260d40", "slot18", "play 1040", "hold", "notify 02260d40",
                                                    "slot18"}));

    // The location record for a save: the current course 71 map (0, 0),
    // entered by 252.
    mem_write32(INFO + SI_COURSE, 71);
    mem_write8(HOLDER + 12, 252);
    for (u32 o = 0; o < 452; o += 4) mem_write32(RECORD + o, 0);
    run(scene_location_record_fill, HOLDER, 0, RECORD);
    EXPECT_EQ(mem_read32(RECORD + 0), 71u);
    EXPECT_EQ(mem_read8(RECORD + 4), 3u);
    EXPECT_EQ(mem_read8(RECORD + 5), 252u);
    EXPECT_EQ(mem_read8(RECORD + 444), 1u);
    EXPECT_EQ(mem_read32(RECORD + 36), 7u);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"resume from course 71 map 3 entrance 252", "save tracked records",
                                                    "save course list"}));

    // The holder deletes the map through its deleting destructor: the start
    // points' storage, the environment and the object go back to the heap.
    run(scene_map_destroy, HOLDER);
    EXPECT_EQ(mem_read32(HOLDER + 4), 0u);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"slot11", "environment dtor", "archive release"}));
    EXPECT_EQ(heap_free(), baseline);
}

TEST_F(SceneHolderScene, EveryKindOfScene) {
    const u32 baseline = heap_free();
    set_vec(TRAVEL + 56, 1000, 2000, 3000);
    const struct { u32 kind; const char *ctor; u32 size; bool sea; } kinds[] = {
        {0, "island", 476, false}, {1, "dungeon", 1936, false}, {2, "sea", 432, true},
        {3, "dungeon", 1936, false}, {4, "battle", 1936, false},
    };
    for (const auto &k : kinds) {
        const u32 map = create(k.kind);
        ASSERT_NE(map, 0u);
        EXPECT_LE(heap_free() + k.size + 284, baseline);
        EXPECT_EQ(run(scene_map_create, HOLDER, k.kind, 1, 1), map);  // already there
        loader_slot17(map);
        place(map);
        run(scene_entry_place_special, HOLDER, 253);
        EXPECT_EQ((i32)mem_read32(mem_read32(map + 256)), k.sea ? 32768 - 45056 : 32768 - 8192);
        EXPECT_EQ(mem_read32(mem_read32(map + 256) + 16), k.sea ? 254u : 253u);
        run(scene_map_destroy, HOLDER);
        std::vector<std::string> expect = {std::string(k.ctor) + " ctor 16 8", "slot17"};
        if (k.sea) {
            expect.push_back("slot34");
            expect.push_back("slot35");
        }
        for (const char *s : {"slot11", "environment dtor", "archive release"}) expect.push_back(s);
        EXPECT_EQ(take_log(), expect) << k.kind;
        EXPECT_EQ(heap_free(), baseline) << k.kind;
    }
}

}  // namespace
