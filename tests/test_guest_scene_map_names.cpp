// Map keys and the names of the scene's, the course's and the maps' files,
// formatted with test format strings that say which format was taken; and
// the map model's material lookups over a synthetic model and texture set.
#include <string>
#include <vector>
#include "scene_map_data.h"

using namespace scene_fixture;
using namespace scene_data;

namespace {

constexpr u32 INFO = 0x02250000, KEY_TABLE = 0x02251000, BUFFER = 0x02252000, OUT = 0x02252400;
constexpr u32 COURSE_NAMES = 0x02253000;
constexpr u32 FLOW = 0x02254000, TRAVEL = 0x02254100;
constexpr u32 MODEL = 0x02260000, TEXTURES = 0x02270000;

// The program's directory words and format strings (synthetic texts that
// name the format and show its arguments).
struct Format {
    u32 at;
    const char *text;
};
const Format FORMATS[] = {
    {0x020E1FF8, "s1 %s"},          {0x020E2010, "s1n %s %d"},      {0x020E202C, "s2 %s"},
    {0x020E2044, "s2n %s %d"},      {0x020E2060, "s3 %s"},          {0x020E2078, "s %s %s"},
    {0x020E208C, "c1 %s"},          {0x020E20A4, "c2 %s"},          {0x020E20BC, "c3 %s"},
    {0x020E20D4, "c %s %s"},        {0x020E20E8, "m2 %s %s %d%d"},  {0x020E2100, "m1 %s %s %d%d"},
    {0x020E2114, "m3c27 %s"},       {0x020E2128, "m3w %s %d%d"},    {0x020E213C, "m3 %s %d%d"},
    {0x020E2154, "m4c56 %d%d"},     {0x020E2170, "m4c1 %d%d"},      {0x020E2190, "m4c2 %d%d"},
    {0x020E21B0, "m4c3 %d%d"},      {0x020E21D0, "m4c50 %d%d"},     {0x020E21F0, "m4late %d%d"},
    {0x020E220C, "m4s3 %d%d"},      {0x020E2224, "m4 %d%d"},        {0x020E223C, "m5 %s %d%d %d"},
    {0x020E2258, "m6 %s %d%d %d"},  {0x020E2274, "m7 %s %s %d%d"},  {0x020E2288, "m %s %s %d%d"},
    {0x020E23B0, "n %s %d%d"},
};
constexpr u32 SCENE_DIR = 0x02255000, COURSE_DIR = 0x02255010, MAP_DIR = 0x02255020;

void text(u32 at, const std::string &s) {
    for (u32 i = 0; i <= s.size(); i++) mem_write8(at + i, i < s.size() ? (u8)s[i] : 0);
}
std::string read_text(u32 at) {
    std::string s;
    for (u32 c; (c = mem_read8(at + (u32)s.size())) != 0;) s += (char)c;
    return s;
}

u32 late_flag = 0;
std::vector<u32> flag_queries;

class SceneMapNames : public SceneMapDataTest {
protected:
    void SetUp() override {
        SceneMapDataTest::SetUp();
        for (const Format &f : FORMATS) text(f.at, f.text);
        text(SCENE_DIR, "SD");
        text(COURSE_DIR, "CD");
        text(MAP_DIR, "MD");
        mem_write32(0x020E24A8, SCENE_DIR);
        mem_write32(0x020E24AC, COURSE_DIR);
        mem_write32(0x020E22DC, MAP_DIR);
        // Course id n's record starts with its name "kN".
        for (u32 n = 0; n < 71; n++) text(COURSE_NAMES + 32 * n, "k" + std::to_string(n));
        mem_write32(0x027E0F7C, 0x02253F00);
        dispatch_register_host(ADDR(courselist_record), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], 0x02253F00u);
            c->r[0] = COURSE_NAMES + 32 * c->r[1];
        });
        dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0]); });
        late_flag = 0;
        flag_queries.clear();
        mem_write32(0x027E0F74, 0x02256000);
        dispatch_register_host(ADDR(progress_flag_test), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], 0x02256000u);
            flag_queries.push_back(c->r[1]);
            c->r[0] = late_flag;
        });
        key_table_find_standin();
        for (u32 o = 0; o < 620; o += 4) mem_write32(INFO + o, 0);
        mem_write32(INFO + 0, 12);             // the scene's course
        mem_write32(INFO + 200, KEY_TABLE);
        put_key_table(KEY_TABLE, {{0x1111, 5, 47, 9, 100, 200, 300, 1}, {0x2222, 27, 3, 0, 1, 2, 3, 0}});
    }
    std::string map_path(u32 course, u32 slot, u32 kind, u32 extra = 8) {
        stack_args({BUFFER, kind});
        R(0) = INFO; R(1) = course; R(2) = slot; R(3) = extra;
        call(scene_info_build_map_path);
        SP += 8;
        return read_text(BUFFER);
    }
};

TEST_F(SceneMapNames, SceneAndCourseNamesByKind) {
    text(0x02257000, "field01");
    run(scene_info_set_name, INFO, 0x02257000);
    EXPECT_EQ(read_text(INFO + 12), "field01");
    const struct { u32 kind, number; const char *want; } scene[] = {
        {1, 4, "s1n SD 4"}, {1, 0, "s1 SD"}, {2, 9, "s2n SD 9"}, {2, 0, "s2 SD"}, {3, 5, "s3 SD"},
        {0, 5, "s SD field01"}, {8, 0, "s SD field01"}};
    for (const auto &c : scene) {
        run(scene_info_build_scene_path, INFO, BUFFER, c.number, c.kind);
        EXPECT_EQ(read_text(BUFFER), c.want) << c.kind;
    }
    const struct { u32 kind; const char *want; } course[] = {
        {1, "c1 CD"}, {2, "c2 CD"}, {3, "c3 CD"}, {0, "c CD k33"}, {9, "c CD k33"}};
    for (const auto &c : course) {
        run(scene_info_build_course_path, 0, 33, BUFFER, c.kind);
        EXPECT_EQ(read_text(BUFFER), c.want) << c.kind;
    }
}

TEST_F(SceneMapNames, MapNamesOfEveryKind) {
    const struct { u32 course, slot, kind; const char *want; } cases[] = {
        {4, 47, 1, "m1 MD k4 47"},  {4, 47, 2, "m2 MD k4 47"},  {4, 47, 5, "m5 MD 47 8"},
        {4, 7, 6, "m6 MD 07 8"},    {4, 47, 7, "m7 MD k4 47"},  {4, 47, 0, "m MD k4 47"},
        {4, 47, 9, "m MD k4 47"},   // any other kind: the default format
        {4, 47, 3, "m3 k4 47"},     {27, 255, 3, "m3c27 k27"},  {4, 255, 3, "m3w k4 255"},
        {50, 2, 4, "m4c50 02"},     {56, 2, 4, "m4c56 02"},     {1, 12, 4, "m4c1 12"},
        {2, 12, 4, "m4c2 12"},      {3, 12, 4, "m4c3 12"},      {9, 3, 4, "m4s3 03"},
        {9, 4, 4, "m4 04"},
    };
    for (const auto &c : cases) EXPECT_EQ(map_path(c.course, c.slot, c.kind), c.want) << c.course << "/" << c.kind;
    // Slot 255 prints as tens 25 and units 5.
    mem_write8(INFO + 604, 1);
    EXPECT_EQ(map_path(4, 47, 3), "m3w k4 47") << "the map window is open";
    EXPECT_EQ(map_path(4, 255, 3), "m3w k4 255");
    // Slot 3 of a course without its own kind-4 name: progress flag 50.
    flag_queries.clear();
    late_flag = 1;
    EXPECT_EQ(map_path(9, 3, 4), "m4late 03");
    EXPECT_EQ(flag_queries, (std::vector<u32>{50}));
    run(scene_map_build_name, 0, MAP_DIR, 47, BUFFER);
    EXPECT_EQ(read_text(BUFFER), "n MD 47");
}

TEST_F(SceneMapNames, KindThreeFollowsTravelAndSceneKind) {
    // A pending travel names its destination's kind-4 map; a slot byte of
    // 255 counts as slot 0.
    mem_write32(INFO + 8, 0xFFFFFFFE);
    mem_write32(0x027E0D38, FLOW);
    mem_write32(FLOW + 40, TRAVEL);
    mem_write32(TRAVEL + 68, 56);
    mem_write8(TRAVEL + 68 + 18, 255);
    EXPECT_EQ(map_path(4, 47, 3), "m4c56 00");
    mem_write32(TRAVEL + 68, 9);
    mem_write8(TRAVEL + 68 + 18, 3);
    EXPECT_EQ(map_path(4, 47, 3), "m4s3 03");
    // A scene of kind 2 names the slot of its own course.
    mem_write32(INFO + 8, 0);
    mem_write32(INFO + 4, 2);
    mem_write32(INFO + 0, 50);
    EXPECT_EQ(map_path(4, 6, 3), "m4c50 06");
    stack_args({6});
    R(0) = INFO; R(1) = 6; R(2) = 8; R(3) = BUFFER;
    call(scene_info_build_own_map_path);
    SP += 4;
    EXPECT_EQ(read_text(BUFFER), "m6 MD 06 8");
}

TEST_F(SceneMapNames, KeyLookups) {
    const u32 course = OUT, target = OUT + 8;
    for (u32 o = 0; o < 16; o += 4) mem_write32(OUT + o, 0xAAAAAAAA);
    EXPECT_EQ(run(scene_info_map_key_lookup, INFO, 0x1111, course, target), 1u);
    EXPECT_EQ(mem_read32(course), 5u);
    EXPECT_EQ(mem_read8(target + 0), 47u);
    EXPECT_EQ(mem_read8(target + 1), 9u);
    EXPECT_EQ(mem_read16(target + 2), 100u);
    EXPECT_EQ(mem_read16(target + 4), 200u);
    EXPECT_EQ(mem_read16(target + 6), 300u);
    // Key 0 and a missing key write nothing.
    for (u32 key : {0u, 0x3333u}) {
        for (u32 o = 0; o < 16; o += 4) mem_write32(OUT + o, 0xAAAAAAAA);
        EXPECT_EQ(run(scene_info_map_key_lookup, INFO, key, course, target), 0u);
        EXPECT_EQ(mem_read32(course), 0xAAAAAAAAu);
        EXPECT_EQ(mem_read32(target), 0xAAAAAAAAu);
    }
    const struct { u32 key, value, exists, mark; } cases[] = {
        {0x1111, 300, 1, 1}, {0x2222, 3, 1, 0}, {0x3333, 0xFFFF, 0, 0}, {0, 0xFFFF, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(run(scene_info_map_key_value, INFO, c.key), c.value) << c.key;
        EXPECT_EQ(run(scene_info_map_key_exists, INFO, c.key), c.exists) << c.key;
        EXPECT_EQ(run(scene_info_map_key_mark_get, INFO, c.key), c.mark) << c.key;
    }
    // Key 0 answers without the table: a scene without one is not read.
    mem_write32(INFO + 200, 0);
    dispatch_register_host(ADDR(map_key_table_find), 0, [](CpuContext *) { ADD_FAILURE() << "table searched"; });
    EXPECT_EQ(run(scene_info_map_key_value, INFO, 0), 0xFFFFu);
    EXPECT_EQ(run(scene_info_map_key_exists, INFO, 0), 0u);
    mem_write32(INFO + 200, KEY_TABLE);
    key_table_find_standin();
    mem_write32(KEY_TABLE + 0, 0x11);
    mem_write32(KEY_TABLE + 4, 0x22);
    EXPECT_EQ(run(scene_info_key_table_word0, INFO), 0x11u);
    EXPECT_EQ(run(scene_info_key_table_word4, INFO), 0x22u);
}

TEST_F(SceneMapNames, KeyPathNamesTheTargetMap) {
    stack_args({0});
    R(0) = INFO; R(1) = 0x1111; R(2) = 8; R(3) = BUFFER;
    call(scene_info_build_map_key_path);
    SP += 4;
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(read_text(BUFFER), "m MD k5 47");
    text(BUFFER, "untouched");
    for (u32 key : {0u, 0x3333u}) {
        stack_args({0});
        R(0) = INFO; R(1) = key; R(2) = 8; R(3) = BUFFER;
        call(scene_info_build_map_key_path);
        SP += 4;
        EXPECT_EQ(R(0), 0u);
        EXPECT_EQ(read_text(BUFFER), "untouched");
    }
}

// ---- Materials ------------------------------------------------------------------

u32 texture_set = 0, set_calls = 0;

class SceneMapMaterials : public SceneMapDataTest {
protected:
    void SetUp() override {
        SceneMapDataTest::SetUp();
        set_calls = 0;
        set_slot(45, [](CpuContext *c) {
            set_calls++;
            c->r[0] = texture_set;
        });
        make_map(4, 4);
        // Materials 0-7: "stone" serves 5, 6 and 7, "grass" 0 and 1, "lost"
        // (not in the texture set) 2; 3 and 4 have no texture.
        const std::vector<MapMaterial> mats = {
            {"m0", "grass", "pg", 0x100, 1}, {"m1", "grass", "pg", 0x101, 2}, {"m2", "lost", "pl", 0x102, 3},
            {"m3", nullptr, nullptr, 0x103, 4}, {"m4", nullptr, nullptr, 0x104, 5},
            {"m5", "stone", "ps", 0x105, 6}, {"m6", "stone", "ps", 0x106, 7}, {"m7", "stone", "ps", 0x107, 8}};
        mem_write32(MAP + 316, put_map_model(MODEL, mats));
        texture_set = put_texture_set(TEXTURES, {"water", "stone", "grass", "stone"}, {"ps", "pg"});
    }
};

TEST_F(SceneMapMaterials, TextureAndPaletteIndexes) {
    const struct { u32 material, tex, pltt; } cases[] = {
        {0, 2, 1}, {1, 2, 1},
        {2, 0xFFFFFFFF, 0xFFFFFFFF},   // named, but not in the texture set
        {3, 0xFFFFFFFF, 0xFFFFFFFF},   // used by no entry
        {5, 1, 0}, {6, 1, 0}, {7, 1, 0},  // two "stone"s in the set: the lower index
        {8, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto &c : cases) {
        EXPECT_EQ(run(scene_map_material_tex_index, MAP, c.material), c.tex) << c.material;
        EXPECT_EQ(run(scene_map_material_pltt_index, MAP, c.material), c.pltt) << c.material;
    }
    // Without a model: -1 without asking for the texture set.
    set_calls = 0;
    mem_write32(MAP + 316, 0);
    EXPECT_EQ(run(scene_map_material_tex_index, MAP, 0), 0xFFFFFFFFu);
    EXPECT_EQ(run(scene_map_material_pltt_index, MAP, 0), 0xFFFFFFFFu);
    EXPECT_EQ(set_calls, 0u);
}

TEST_F(SceneMapMaterials, MaterialParameters) {
    for (u32 i : {0u, 3u, 7u}) {
        EXPECT_EQ(run(scene_map_material_tex_params, MAP, OUT, i), 1u);
        EXPECT_EQ(mem_read32(OUT), 0x100 + i);
        EXPECT_EQ(mem_read16(OUT + 4), i + 1);
    }
    mem_write32(MAP + 316, 0);
    mem_write32(OUT, 0x5555);
    EXPECT_EQ(run(scene_map_material_tex_params, MAP, OUT, 0), 0u);
    EXPECT_EQ(mem_read32(OUT), 0x5555u);
}

}  // namespace
