// The scene map's placement, class-0 flags, environment and destruction;
// and the whole life of a fixture map: filled as the map file's loader
// fills it, grown past its reserved capacities, placed, given its
// environment and destroyed in order, with the heap back at its baseline.
#include <string>
#include <vector>
#include "scene_map_data.h"

using namespace scene_fixture;
using namespace scene_data;

namespace {

constexpr u32 INFO = 0x02250000, RECORD = 0x02251000, ENV_OUT = 0x02252000;
constexpr u32 SHARED_TEX_WORD = 0x020EC7C0, FOG_PRESETS = 0x020ECD84, FOG_SETTINGS = 0x020EE040;
constexpr u32 OBJ_VTABLE = 0x02253000, OBJ_CODE = 0x02254000;
constexpr u32 ARG = 0x02255000;

std::vector<std::string> trace;

class SceneMapLife : public SceneMapDataTest {
protected:
    void SetUp() override {
        SceneMapDataTest::SetUp();
        trace.clear();
        // One per-map record for slot 3 at the position the test sets.
        for (u32 o = 0; o < 640; o += 4) mem_write32(INFO + o, 0);
        mem_write8(INFO + 176, 1);
        mem_write32(INFO + 204, RECORD);
        mem_write8(RECORD + 1, 3);
        set_slot(11, [](CpuContext *c) {
            EXPECT_EQ(mem_read32(c->r[0]), 0x020E22E8u);
            trace.push_back("slot11");
        });
        dispatch_register_host(ADDR(scene_map_environment_dtor), 1, [](CpuContext *) { trace.push_back("env"); });
        dispatch_register_host(ADDR(scene_map_archive_release), 1, [](CpuContext *) { trace.push_back("archive"); });
    }
    void place_at(i32 x, i32 y, i32 z) {
        mem_write32(RECORD + 20, (u32)x);
        mem_write32(RECORD + 24, (u32)y);
        mem_write32(RECORD + 28, (u32)z);
    }
    i32 word(u32 off) { return (i32)mem_read32(MAP + off); }
};

TEST_F(SceneMapLife, Placement) {
    make_map(16, 12);
    place_at(100 * 4096, 2 * 4096, -50 * 4096);
    run(scene_map_place, MAP, 3, INFO);
    const i32 expect[12] = {100, 2, -50, 92, 2, -56, 108, 2, -44, -8, 0, -6};
    for (u32 i = 0; i < 12; i++) EXPECT_EQ(word(208 + 4 * i), expect[i] * 4096) << i;
    // A 7-wide, 5-deep map: the constructor's grid minimum truncates the
    // half cell count, the placement halves the extent: 2,048 apart.
    make_map(7, 5);
    EXPECT_EQ(word(244), -12288);
    EXPECT_EQ(word(252), -8192);
    place_at(0, 0, 0);
    run(scene_map_place, MAP, 3, INFO);
    EXPECT_EQ(word(244), -14336);
    EXPECT_EQ(word(252), -10240);
    EXPECT_EQ(word(220), -14336);
    EXPECT_EQ(word(232), 14336);
}

TEST_F(SceneMapLife, EventFlagsAndForwarders) {
    make_map(4, 4);
    run(scene_map_event_flags_fill, MAP, 5);
    EXPECT_EQ(mem_read32(MAP + 384), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(MAP + 388), 0xFFFFFFFFu);
    run(scene_map_event_flags_fill, MAP, 0);
    EXPECT_EQ(mem_read32(MAP + 388), 0u);
    static u32 seen;
    dispatch_register_host(ADDR(scene_env_call_a), 0, [](CpuContext *c) { seen = c->r[0] + c->r[1] * 0x10 + c->r[2]; });
    dispatch_register_host(ADDR(scene_env_call_b), 0, [](CpuContext *c) { seen = c->r[0] + c->r[1]; });
    dispatch_register_host(ADDR(g3d_mdl_set_all_mat_ambient), 0, [](CpuContext *c) { seen = c->r[0] + c->r[1]; });
    dispatch_register_host(ADDR(g3d_mdl_set_all_mat_diffuse), 0, [](CpuContext *c) { seen += c->r[1] << 16; });
    seen = 0;
    run(scene_map_environment_call_a, MAP, 7);
    run(scene_map_environment_call_b, MAP, 7);
    run(scene_map_set_model_colors, MAP, 1, 2);
    EXPECT_EQ(seen, 0u);  // no environment, no resource: nothing
    mem_write32(MAP + 324, 0x02256000);
    mem_write32(MAP + 316, 0x02257000);
    run(scene_map_environment_call_a, MAP, 7);
    EXPECT_EQ(seen, 0x02256007u);
    run(scene_map_environment_call_b, MAP, 9);
    EXPECT_EQ(seen, 0x02256009u);
    run(scene_map_set_model_colors, MAP, 1, 2);
    EXPECT_EQ(seen, 0x02257001u + 0x20000);
    EXPECT_EQ(run(scene_map_shared_tex_block, MAP), 0u);
}

u32 fog_calls = 0;

struct EnvRecorder {
    static void value_set(CpuContext *c) { trace.push_back("v" + std::to_string(c->r[1]) + "=" + std::to_string(c->r[2])); }
    static void update(CpuContext *) { trace.push_back("upd"); }
    static void value2(CpuContext *c) { trace.push_back("v2=" + std::to_string(c->r[2])); }
    static void fog_enable(CpuContext *c) { fog_calls++; trace.push_back("fog" + std::to_string(c->r[1])); }
    static void fog_color(CpuContext *c) { fog_calls++; trace.push_back("col" + std::to_string(c->r[1]) + "/" + std::to_string(c->r[2])); }
    static void fog_slope(CpuContext *c) { fog_calls++; trace.push_back("slope" + std::to_string(c->r[1])); }
    static void fog_offset(CpuContext *c) { fog_calls++; trace.push_back("off" + std::to_string(c->r[1])); }
    static void toon(CpuContext *c) { trace.push_back("toon" + std::to_string(mem_read16(c->r[1] + 62))); }
    static void finish(CpuContext *) { trace.push_back("finish"); }
};

u32 course_kind = 0;

void register_environment() {
    dispatch_register_host(ADDR(scene_env_value_set), 0, EnvRecorder::value_set);
    dispatch_register_host(ADDR(scene_env_update), 0, EnvRecorder::update);
    dispatch_register_host(ADDR(scene_env_value2_set), 0, EnvRecorder::value2);
    dispatch_register_host(ADDR(fog_set_enable), 0, EnvRecorder::fog_enable);
    dispatch_register_host(ADDR(fog_set_color), 0, EnvRecorder::fog_color);
    dispatch_register_host(ADDR(fog_set_slope), 0, EnvRecorder::fog_slope);
    dispatch_register_host(ADDR(fog_set_offset), 0, EnvRecorder::fog_offset);
    dispatch_register_host(ADDR(toon_table_apply), 0, EnvRecorder::toon);
    dispatch_register_host(ADDR(scene_env_finish), 0, EnvRecorder::finish);
    dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *c) { c->r[0] = course_kind; });
}

// The environment's settings block and fog preset 2 of the program's
// table (synthetic values).
void lay_out_environment(u32 env, u32 switch_word) {
    mem_write32(env + 12, 2);
    for (u32 i = 0; i < 4; i++) mem_write16(env + 28 + 4 + 2 * i, (u16)(10 + i));
    mem_write16(env + 28 + 12, 20);
    mem_write16(env + 28 + 14, 0x7C1F);
    mem_write16(env + 28 + 16, 0x03E0);
    for (u32 i = 0; i < 32; i++) mem_write16(env + 28 + 18 + 2 * i, (u16)i);
    const u32 preset = FOG_PRESETS + 104 * 2;
    mem_write32(preset + 84, switch_word);
    mem_write32(preset + 88, 5);
    mem_write32(preset + 92, 0x300);
    mem_write32(preset + 96, 31);
}

TEST_F(SceneMapLife, Environment) {
    make_map(4, 4);
    register_environment();
    const u32 env = ENV_OUT;
    mem_write32(MAP + 324, env);
    mem_write32(0x027E0E58, 0x02258000);
    lay_out_environment(env, 0);
    // Fog flag 0: the fog routines are not called.
    fog_calls = 0;
    course_kind = 1;
    run(scene_map_apply_environment, MAP, 0);
    EXPECT_EQ(fog_calls, 0u);
    const std::vector<std::string> no_fog = {"v0=10", "upd", "v1=11", "upd", "v2=12", "upd", "v3=13", "upd",
                                             "v2=20", "toon31", "finish"};
    EXPECT_EQ(trace, no_fog);
    EXPECT_EQ(mem_read16(0x02258000 + 34), 0u);
    // Fog switch 0: fog off, but colour, alpha, shift and offset still go.
    trace.clear();
    course_kind = 2;
    run(scene_map_apply_environment, MAP, 1);
    const std::vector<std::string> fog = {"v0=10", "upd", "v1=11", "upd", "v2=12", "upd", "v3=13", "upd", "v2=20",
                                          "fog0", "col31775/31", "slope5", "off768", "toon31", "finish"};
    EXPECT_EQ(trace, fog);
    EXPECT_EQ(mem_read16(0x02258000 + 34), 0x03E0u);
    trace.clear();
    lay_out_environment(env, 1);
    run(scene_map_apply_environment, MAP, 1);
    EXPECT_EQ(trace[9], "fog1");
}

TEST_F(SceneMapLife, DestructionOrderAndSharedTexture) {
    const u32 base = heap_free();
    make_map(4, 4);
    mem_write32(MAP + 324, run(mem_alloc, 284, heap, 4));
    // The shared texture object: slot 3 then its deleting destructor.
    const u32 shared = 0x02259000;
    mem_write32(shared, OBJ_VTABLE);
    mem_write32(OBJ_VTABLE + 4, OBJ_CODE + 4);
    mem_write32(OBJ_VTABLE + 12, OBJ_CODE + 12);
    dispatch_register_host(OBJ_CODE + 12, 0, [](CpuContext *) { trace.push_back("tex3"); });
    dispatch_register_host(OBJ_CODE + 4, 0, [](CpuContext *) { trace.push_back("tex1"); });
    mem_write32(SHARED_TEX_WORD, shared);
    EXPECT_EQ(run(scene_map_dtor, MAP), MAP);
    const std::vector<std::string> order = {"slot11", "env", "tex3", "tex1", "archive"};
    EXPECT_EQ(trace, order);
    EXPECT_EQ(mem_read32(SHARED_TEX_WORD), 0u);
    EXPECT_EQ(mem_read32(MAP + 324), 0u);
    EXPECT_EQ(heap_free(), base);
    // Without a shared texture object that step is skipped entirely.
    trace.clear();
    make_map(4, 4);
    mem_write32(MAP + 324, 0);
    run(scene_map_dtor_complete, MAP);
    const std::vector<std::string> short_order = {"slot11", "archive"};
    EXPECT_EQ(trace, short_order);
    EXPECT_EQ(heap_free(), base);
}

// The scenario: a map object from the heap, its base part laid out as the
// constructor leaves it, filled through the loader's routines past every
// reserved capacity, placed, given its environment, and deleted.
TEST_F(SceneMapLife, WholeLife) {
    const u32 base = heap_free();
    register_environment();
    dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0]); });
    make_map(7, 5);
    const u32 map = run(mem_alloc, 476, heap, 4);
    // The object takes over the fixture map's base part, reserved lists too.
    for (u32 o = 0; o < 392; o += 4) mem_write32(map + o, mem_read32(MAP + o));
    mem_write32(map + 324, run(mem_alloc, 284, heap, 4));
    lay_out_environment(mem_read32(map + 324), 1);
    mem_write32(0x027E0E58, 0x02258000);
    // Areas made at run time (the area classes are other code's).
    for (u32 i = 0; i < 64; i++) {
        const u32 a = 0x02260000 + 0x10 * i;
        mem_write32(a, OBJ_VTABLE);
        mem_write8(a + 4, 0);
        mem_write8(a + 5, (u8)(i % 3));
        EXPECT_EQ(run(scene_map_area_add, map, a), 1u);
    }
    for (u32 i = 0; i < 40; i++) {
        for (u32 o = 0; o < 28; o += 4) mem_write32(ARG + o, i * 0x100 + o);
        mem_write8(ARG + 14, (u8)i);
        mem_write8(ARG + 4, (u8)(i + 1));
        run(scene_map_start_point_add, map, ARG);
        run(scene_map_camera_add, map, ARG);
        mem_write8(ARG + 19, (u8)i);
        EXPECT_EQ(run(scene_map_destination_register, map, ARG), i + 1);
    }
    for (u32 i = 0; i < 32; i++) EXPECT_EQ(run(scene_map_zone_add, map, 0x02261000 + 16 * i), 1u);
    EXPECT_EQ(mem_read32(map + 292 + 8), 55u);  // 8 -> 13 -> 21 -> 34 -> 55
    set_slot(46, [](CpuContext *c) { c->r[0] = 0x4B00 + c->r[1]; });
    EXPECT_EQ(run(scene_map_camera_key_for_index, map, 0), 0x4B00u);
    mem_write8(map + 22, 40);
    EXPECT_EQ(run(scene_map_camera_key_for_index, map, 0), 39u * 0x100);
    place_at(3 * 4096, 0, -4096);
    run(scene_map_place, map, 3, INFO);
    EXPECT_EQ((i32)mem_read32(map + 220), 3 * 4096 - 14336);
    run(scene_map_apply_environment, map, 1);
    EXPECT_EQ(trace.back(), "finish");
    trace.clear();
    EXPECT_EQ(run(scene_map_delete, map), map);
    EXPECT_EQ(trace.front(), "slot11");
    EXPECT_EQ(heap_free(), base);
}

// The same life with the map filled from an entity map file as the map-file
// loader fills it: areas of the four classes from ARAB records, start
// points, destinations and cameras from PLYR, WARP and CAME records, each
// list past its reserved capacity; the areas are the derived class's to
// delete, everything else goes back to the heap with the map.
TEST_F(SceneMapLife, FilledFromTheMapFile) {
    const u32 base = heap_free();
    register_environment();
    static std::vector<char> classes;
    classes.clear();
    // Which class each record made: solid, walled, box, cylinder.
    static auto made = [](CpuContext *c, char cls) {
        classes.push_back(cls);
        mem_write32(c->r[0], AREA_VTABLE);
        mem_write8(c->r[0] + 5, mem_read8(c->r[1]));
    };
    dispatch_register_host(ADDR(map_area_ctor_a), 0, [](CpuContext *c) { made(c, 'S'); });
    dispatch_register_host(ADDR(map_area_ctor_b), 0, [](CpuContext *c) { made(c, 'W'); });
    dispatch_register_host(ADDR(map_area_box_ctor), 0, [](CpuContext *c) { made(c, 'B'); });
    dispatch_register_host(ADDR(map_area_ctor_c), 0, [](CpuContext *c) { made(c, 'C'); });

    make_map(7, 5);
    const u32 map = run(mem_alloc, 476, heap, 4);
    for (u32 o = 0; o < 392; o += 4) mem_write32(map + o, mem_read32(MAP + o));
    mem_write32(map + 324, run(mem_alloc, 284, heap, 4));
    lay_out_environment(mem_read32(map + 324), 1);
    mem_write32(0x027E0E58, 0x02258000);

    courses.names = {"sea", "isle", "keep"};
    courses.types = {2, 0, 0};
    camera_keys = {0xC0, 0xC1, 0xC2};
    std::vector<AreaRecord> areas;
    std::vector<StartRecord> starts;
    std::vector<WarpRecord> warps;
    std::vector<CameraRecord> cams;
    for (u32 i = 0; i < 68; i++) {
        const AreaRecord kinds[4] = {area_solid((u8)i), area_walled((u8)i), area_box((u8)i, 0, 0, 2, 3), area_cylinder((u8)i)};
        areas.push_back(kinds[i % 4]);
    }
    for (u32 i = 0; i < 70; i++) {
        StartRecord p;
        p.x = (i32)((2 * 16 + 3) << 12);
        p.z = (i32)((1 * 16 + 8) << 12);
        p.yaw_degrees = 90;
        p.entrance = (u8)i;
        p.arrival = (u8)(i & 1);
        starts.push_back(p);
        WarpRecord w;
        w.id = (u8)(i + 1);
        w.travel = (u8)(i % 3 == 0 ? 0 : 4);
        w.map = (u8)(i % 10);
        w.entrance = 2;
        w.course = i % 4 == 3 ? "nowhere" : courses.names[i % 3];
        w.yaw_degrees = 180;
        w.kind = 5;
        warps.push_back(w);
    }
    for (u32 i = 0; i < 10; i++) {
        CameraRecord c;
        c.key = 0xC0 + i;
        c.x = (i32)(16 << 12);
        c.y = (i32)(24 << 12);
        c.z = (i32)(0x21 << 12);
        c.angle_a = -90;
        c.angle_b = 45;
        c.value_a = (i16)i;
        c.id = (u8)(10 + i);
        cams.push_back(c);
    }
    const u32 file = put_map_file(0x02280000, TAG_ZMB1,
                                  {section(TAG_ARAB, areas), section(TAG_PLYR, starts), section(TAG_WARP, warps),
                                   section(TAG_CAME, cams)});
    fill_from_file(map, file);

    // Areas: one object of the record's class per record, started, listed.
    EXPECT_EQ(mem_read32(map + 268 + 4), 68u);
    EXPECT_GT(mem_read32(map + 268 + 8), 64u);
    ASSERT_EQ(classes.size(), 68u);
    EXPECT_EQ(std::string(classes.begin(), classes.begin() + 8), "SWBCSWBC");
    const u32 area_data = mem_read32(map + 268);
    EXPECT_EQ(mem_read8(mem_read32(area_data + 4 * 67) + 5), 67u);
    // Start points: cell centre plus the sixteenths, 16-bit yaw.
    EXPECT_EQ(mem_read32(map + 256 + 4), 70u);
    EXPECT_GT(mem_read32(map + 256 + 8), 64u);
    const u32 sp = mem_read32(map + 256) + 20 * 69;
    EXPECT_EQ((i32)mem_read32(sp + 0), -12288 + 2 * 4096 + 2048 + 3 * 256);
    EXPECT_EQ((i32)mem_read32(sp + 8), -8192 + 1 * 4096 + 2048 + 8 * 256);
    EXPECT_EQ(mem_read16(sp + 12), 0x4000u);
    EXPECT_EQ(mem_read8(sp + 14), 69u);
    EXPECT_EQ(mem_read32(sp + 16), 1u);
    // Destinations: the course by name (71 unknown), travel 1 on a course of
    // type 2 whose record says 0, no event.
    EXPECT_EQ(mem_read32(map + 280 + 4), 70u);
    const u32 dest = mem_read32(map + 280);
    EXPECT_EQ(mem_read32(dest + 24 * 0 + 0), 0u);
    EXPECT_EQ(mem_read32(dest + 24 * 0 + 4), 1u);
    EXPECT_EQ(mem_read32(dest + 24 * 3 + 0), NO_COURSE);
    EXPECT_EQ(mem_read32(dest + 24 * 3 + 4), 0u);
    EXPECT_EQ(mem_read32(dest + 24 * 4 + 4), 4u);
    EXPECT_EQ(mem_read32(dest + 24 * 5 + 12), 0xFFFFFFFEu);
    EXPECT_EQ(mem_read16(dest + 24 * 5 + 16), 0x8000u);
    EXPECT_EQ(mem_read8(dest + 24 * 5 + 20), 6u);
    // Cameras: 8 reserved, 10 read; parameter index by key, 92 unknown.
    EXPECT_EQ(mem_read32(map + 292 + 4), 10u);
    EXPECT_EQ(mem_read32(map + 292 + 8), 13u);
    const u32 cam = mem_read32(map + 292);
    EXPECT_EQ(mem_read32(cam + 28 * 2), 2u);
    EXPECT_EQ(mem_read32(cam + 28 * 9), NO_CAMERA_PARAM);
    EXPECT_EQ(mem_read8(cam + 28 * 9 + 4), 19u);
    EXPECT_EQ((i32)mem_read32(cam + 28 * 9 + 8), -12288 + 4096);
    EXPECT_EQ((i32)mem_read32(cam + 28 * 9 + 12), 4915 + fx_mul(8 * 4915, 307));
    EXPECT_EQ((i32)mem_read32(cam + 28 * 9 + 16), -8192 + 2 * 4096 + 256);
    EXPECT_EQ(mem_read16(cam + 28 * 9 + 20), 0xC000u);
    EXPECT_EQ(mem_read16(cam + 28 * 9 + 22), 0x2000u);

    place_at(0, 0, 0);
    run(scene_map_place, map, 3, INFO);
    run(scene_map_apply_environment, map, 1);
    EXPECT_EQ(trace.back(), "finish");
    // The derived class deletes its areas, then the base part goes.
    for (u32 i = 0; i < 68; i++) run(mem_free, mem_read32(area_data + 4 * i));
    trace.clear();
    EXPECT_EQ(run(scene_map_delete, map), map);
    EXPECT_EQ(trace.front(), "slot11");
    EXPECT_EQ(heap_free(), base);
}

}  // namespace
