// Making and deleting the map of each scene kind through the scene holder,
// start points for the special entrances, handing start points out, and
// the step after a warp; a map class whose overlay is not loaded stops the
// game with the dispatcher's message.
#include <cstdlib>
#include "scene_holder_world.h"
#include "table_builder.h"

using namespace scene_fixture;

namespace {

constexpr u32 NEW_MAP = 0x02270000, OUT = 0x02230000;
constexpr u32 BKPT = 0xE1200070;  // an instruction the interpreter refuses

u32 alloc_result;

void ctor(const char *name, CpuContext *c) {
    log_call("%s %08x %u %u", name, c->r[0], c->r[1], c->r[2]);
    c->r[0] = c->r[0] + 0x10;  // the object the constructor answers
}

class SceneHolderCreate : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_scene(8, 8);
        alloc_result = NEW_MAP;
    }
    void fake_allocation_and_classes() {
        dispatch_register_host(ADDR(mem_alloc), 0, [](CpuContext *c) {
            log_call("alloc %u heap %08x align %u", c->r[0], c->r[1], c->r[2]);
            c->r[0] = alloc_result;
        });
        dispatch_register_host(ADDR(island_map_ctor), 0, [](CpuContext *c) { ctor("island", c); }, "ov018");
        dispatch_register_host(ADDR(dungeon_map_ctor), 1, [](CpuContext *c) { ctor("dungeon", c); }, "ov017");
        dispatch_register_host(ADDR(sea_map_ctor), 0, [](CpuContext *c) { ctor("sea", c); }, "ov015");
        dispatch_register_host(ADDR(battle_map_ctor), 0, [](CpuContext *c) { ctor("battle", c); }, "ov012");
    }
    std::vector<u32> start_point(u32 i) {
        const u32 p = mem_read32(MAP + SM_START_POINTS) + 20 * i;
        return {mem_read32(p), mem_read32(p + 4), mem_read32(p + 8), mem_read16(p + 12), mem_read8(p + 14),
                mem_read8(p + 15), mem_read32(p + 16)};
    }
    u32 start_count() { return mem_read32(MAP + SM_START_POINTS + 4); }
};

TEST_F(SceneHolderCreate, EachKindGetsItsClass) {
    fake_allocation_and_classes();
    const char *heap = "";
    char heap_text[16];
    snprintf(heap_text, sizeof heap_text, "%08x", mem_read32(SCENE_HEAP_WORD));
    heap = heap_text;
    const struct { u32 kind; const char *ctor; u32 size; } cases[] = {
        {0, "island", 476}, {1, "dungeon", 1936}, {2, "sea", 432}, {3, "dungeon", 1936},
        {4, "battle", 1936}, {5, "dungeon", 1936}, {7, "dungeon", 1936}, {0xFFFFFFFF, "dungeon", 1936},
    };
    for (const auto &k : cases) {
        call_log.clear();
        mem_write32(HOLDER + 4, 0);
        EXPECT_EQ(run(scene_map_create, HOLDER, k.kind, 11, 22), NEW_MAP + 0x10);
        EXPECT_EQ(mem_read32(HOLDER + 4), NEW_MAP + 0x10);
        char alloc[64], made[64];
        snprintf(alloc, sizeof alloc, "alloc %u heap %s align 4", k.size, heap);
        snprintf(made, sizeof made, "%s %08x 11 22", k.ctor, NEW_MAP);
        EXPECT_EQ(call_log, (std::vector<std::string>{alloc, made})) << k.kind;
    }
    // A second create returns the map there and makes nothing.
    call_log.clear();
    EXPECT_EQ(run(scene_map_create, HOLDER, 2, 0, 0), NEW_MAP + 0x10);
    EXPECT_TRUE(call_log.empty());
    // No memory: no constructor, and the holder stays empty.
    mem_write32(HOLDER + 4, 0);
    alloc_result = 0;
    call_log.clear();
    EXPECT_EQ(run(scene_map_create, HOLDER, 2, 0, 0), 0u);
    EXPECT_EQ(mem_read32(HOLDER + 4), 0u);
    EXPECT_EQ(call_log.size(), 1u);
}

TEST_F(SceneHolderCreate, TheRealHeapHoldsTheObject) {
    dispatch_register_host(ADDR(sea_map_ctor), 0, [](CpuContext *c) { log_call("sea %u %u", c->r[1], c->r[2]); });
    mem_write32(HOLDER + 4, 0);
    const u32 before = heap_free();
    const u32 map = run(scene_map_create, HOLDER, 2, 5, 6);
    EXPECT_GE(map, ARENA);
    EXPECT_LT(map, ARENA + scene_fixture::ARENA_SIZE);
    EXPECT_EQ(map % 4, 0u);
    EXPECT_LE(heap_free() + 432, before);
    EXPECT_EQ(call_log, std::vector<std::string>{"sea 5 6"});
}

TEST_F(SceneHolderCreate, Destroy) {
    set_slot(1, [](CpuContext *c) { log_call("delete %08x", c->r[0]); });
    run(scene_map_destroy, HOLDER);
    EXPECT_EQ(mem_read32(HOLDER + 4), 0u);
    EXPECT_EQ(call_log, std::vector<std::string>{"delete 02200000"});
    call_log.clear();
    mem_write32(HOLDER + 0, 0x5A5A5A5A);
    run(scene_map_destroy, HOLDER);  // no map: nothing called, nothing written
    EXPECT_TRUE(call_log.empty());
    EXPECT_EQ(mem_read32(HOLDER + 0), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(HOLDER + 4), 0u);
}

TEST_F(SceneHolderCreate, SpecialEntrances) {
    set_bounds(-98304, -65536, 98304, 65536);
    set_vec(TRAVEL + 56, 1000, 2000, 3000);
    set_slot(34, [](CpuContext *c) { c->r[0] = 4096; });
    set_slot(35, [](CpuContext *c) { c->r[0] = 8192; });
    const struct { u32 scene_kind, entrance; std::vector<u32> point; } cases[] = {
        {0, 251, {1000, 2000, 57344, 0x8000, 251, 0, 253}},
        {0, 252, {1000, 2000, (u32)-57344, 0, 252, 0, 253}},
        {0, 253, {98304 - 8192, 2000, 3000, 0xC000, 253, 0, 253}},
        {0, 254, {(u32)(-98304 + 8192), 2000, 3000, 0x4000, 254, 0, 253}},
        {1, 251, {1000, 2000, 57344, 0x8000, 251, 0, 253}},
        {2, 251, {1000, 2000, 65536 - 49152, 0x8000, 251, 0, 254}},
        {2, 252, {1000, 2000, (u32)(-65536 + 49152), 0, 252, 0, 254}},
        {2, 253, {98304 - 45056, 2000, 3000, 0xC000, 253, 0, 254}},
        {2, 254, {(u32)(-98304 + 45056), 2000, 3000, 0x4000, 254, 0, 254}},
    };
    for (const auto &k : cases) {
        mem_write32(INFO + SI_KIND, k.scene_kind);
        const u32 n = start_count();
        run(scene_entry_place_special, HOLDER, k.entrance);
        ASSERT_EQ(start_count(), n + 1);
        EXPECT_EQ(start_point(n), k.point) << k.scene_kind << " " << k.entrance;
    }
    // 250: the travel's own start point, padding not copied.
    set_vec(TRAVEL + 92, 7, 8, 9);
    mem_write16(TRAVEL + 104, 0x1234);
    mem_write8(TRAVEL + 106, 77);
    mem_write8(TRAVEL + 107, 0xEE);
    mem_write32(TRAVEL + 108, 0xCAFE);
    const u32 n = start_count();
    run(scene_entry_place_special, HOLDER, 250);
    ASSERT_EQ(start_count(), n + 1);
    EXPECT_EQ(start_point(n), (std::vector<u32>{7, 8, 9, 0x1234, 77, 0, 0xCAFE}));
    for (u32 e : {0u, 249u, 255u, 1u}) run(scene_entry_place_special, HOLDER, e);
    EXPECT_EQ(start_count(), n + 1);
}

TEST_F(SceneHolderCreate, StartPoints) {
    const u32 src = 0x02231000;
    for (u32 i = 0; i < 3; i++) {
        set_vec(src, 100 * (i32)i + 1, 100 * (i32)i + 2, 100 * (i32)i + 3);
        mem_write16(src + 12, (u16)(0x1000 * i));
        mem_write8(src + 14, (u8)(10 + i));
        mem_write32(src + 16, 0xA0 + i);
        run(scene_map_start_point_add, MAP, src);
    }
    const struct { u32 key, index; } cases[] = {{11, 1}, {12, 2}, {10, 0}, {99, 0}};
    for (const auto &k : cases) {
        for (u32 o = 0; o < 20; o += 4) mem_write32(OUT + o, 0xEEEEEEEE);
        EXPECT_EQ(run(scene_start_point_get, HOLDER, OUT, k.key), 1u);
        const u32 i = k.index;
        EXPECT_EQ(mem_read32(OUT + 0), 100 * i + 1);
        EXPECT_EQ(mem_read32(OUT + 8), 100 * i + 3);
        EXPECT_EQ(mem_read16(OUT + 12), 0x1000 * i);
        EXPECT_EQ(mem_read8(OUT + 14), 10 + i);
        EXPECT_EQ(mem_read8(OUT + 15), 0xEEu);  // padding untouched
        EXPECT_EQ(mem_read32(OUT + 16), 0xA0 + i);
        for (u32 o = 0; o < 16; o += 4) mem_write32(OUT + o, 0xEEEEEEEE);
        EXPECT_EQ(run(scene_start_point_pos, HOLDER, OUT, k.key), 1u);
        EXPECT_EQ(mem_read32(OUT + 0), 100 * i + 1);
        EXPECT_EQ(mem_read32(OUT + 4), 100 * i + 2);
        EXPECT_EQ(mem_read32(OUT + 8), 100 * i + 3);
        EXPECT_EQ(mem_read32(OUT + 12), 0xEEEEEEEEu);
    }
}

TEST_F(SceneHolderCreate, AfterWarp) {
    dispatch_register_host(ADDR(objlist_notify_flagged), 0, [](CpuContext *c) { log_call("notify %08x", c->r[0]); });
    set_slot(18, [](CpuContext *c) { log_call("slot18 %08x", c->r[0]); });
    dispatch_register_host(ADDR(scene_area_music_update), 0, [](CpuContext *c) {
        log_call("music %08x %u", c->r[0], c->r[1]);
    });
    mem_write8(HOLDER + 10, 0);
    mem_write8(HOLDER + 11, 1);
    run(scene_after_warp, HOLDER);
    EXPECT_EQ(call_log, (std::vector<std::string>{"notify 02260d40", "slot18 02200000", "music 02260000 0"}));
    EXPECT_EQ(mem_read8(HOLDER + 10), 1u);
    EXPECT_EQ(mem_read8(HOLDER + 11), 0u);
}

using SceneHolderCreateDeath = SceneHolderCreate;

// The island class and the sea's ship sound live in overlays that must be
// loaded when they are called. Here the table knows both routines, but
// their overlays' signature words are not in memory and an instruction the
// interpreter refuses stands at their addresses: the game stops with the
// dispatcher's message naming the address, and neither body runs.
TEST_F(SceneHolderCreateDeath, MissingOverlaysStopWithTheDispatchersMessage) {
    static TestTable t;
    t.add("ov018", ADDR(island_map_ctor), [](CpuContext *) { std::exit(3); });
    t.add("ov015", ADDR(sea_ship_sound_setup), [](CpuContext *) { std::exit(3); });
    t.signature("ov018", 0, ADDR(island_map_ctor) + 8, 0x3831766F);
    t.signature("ov015", 0, ADDR(sea_ship_sound_setup) + 8, 0x3531766F);
    mem_write32(ADDR(island_map_ctor), BKPT);
    mem_write32(ADDR(sea_ship_sound_setup), BKPT);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            t.use();
            mem_write32(HOLDER + 4, 0);
            run(scene_map_create, HOLDER, 0, 0, 0);
        },
        testing::ExitedWithCode(2), "FATAL: call to 0215b400: no recompiled function there");
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            t.use();
            dispatch_register_host(ADDR(flow_current_course_entry), 0, [](CpuContext *c) { c->r[0] = 2; });
            dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) { c->r[0] = 0; });
            mem_write32(MAP + SM_AREA_ID, 3);
            run(scene_area_music_update, HOLDER, 1);
        },
        testing::ExitedWithCode(2), "FATAL: call to 02184924: no recompiled function there");
}

}  // namespace
