// The scene map's areas and zones, start points, destinations and camera
// records over the fixture map; and a map filled as the map file's loader
// fills it, grown past its reserved capacities and destroyed back to the
// heap's baseline.
#include <vector>
#include "scene_map_fixture.h"

using namespace scene_fixture;

namespace {

constexpr u32 AREA_VTABLE = 0x02240000, AREA_CODE = 0x02241000;
constexpr u32 AREAS = 0x02242000;  // area objects, 0x40 apart
constexpr u32 OUT = 0x02230000, ARG = 0x02230400;

// Area stand-ins: kind at +5, "test" accepts the argument stored at +8,
// "box" fills a box from +12 when +16 is non-zero; slot calls counted at +20.
void area_test(CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 8) == c->r[1]; }
void area_box(CpuContext *c) {
    if (mem_read32(c->r[0] + 16) == 0) {
        c->r[0] = 0;
        return;
    }
    for (u32 o = 0; o < 24; o += 4) mem_write32(c->r[1] + o, mem_read32(c->r[0] + 12) + o);
    c->r[0] = 1;
}
void area_count(CpuContext *c) { mem_write32(c->r[0] + 20, mem_read32(c->r[0] + 20) + 1 + c->r[1] * 0x100); }
void area_signal(CpuContext *c) { mem_write32(c->r[0] + 24, mem_read32(c->r[0] + 24) + 1); }

class SceneMapRecords : public SceneMapTest {
protected:
    void SetUp() override {
        SceneMapTest::SetUp();
        for (u32 s = 0; s < 8; s++) mem_write32(AREA_VTABLE + 4 * s, AREA_CODE + 4 * s);
        dispatch_register_host(AREA_CODE + 4 * 2, 0, [](CpuContext *c) {
            mem_write32(c->r[0] + 28, mem_read32(c->r[0] + 28) + 1);
        });
        dispatch_register_host(AREA_CODE + 4 * 3, 0, area_count);
        dispatch_register_host(AREA_CODE + 4 * 4, 0, area_signal);
        dispatch_register_host(AREA_CODE + 4 * 5, 0, area_test);
        dispatch_register_host(AREA_CODE + 4 * 6, 0, area_box);
    }
    u32 area(u32 i, u32 kind, u32 accepts, u32 box_base, u32 origin = 0) {
        const u32 a = AREAS + 0x40 * i;
        for (u32 o = 0; o < 0x40; o += 4) mem_write32(a + o, 0);
        mem_write32(a, AREA_VTABLE);
        mem_write8(a + 4, (u8)origin);
        mem_write8(a + 5, (u8)kind);
        mem_write32(a + 8, accepts);
        mem_write32(a + 12, box_base);
        mem_write32(a + 16, box_base != 0);
        return a;
    }
    u32 areas_count() { return mem_read32(MAP + SM_AREAS + 4); }
};

TEST_F(SceneMapRecords, AreasByKind) {
    make_map(8, 8);
    EXPECT_EQ(run(scene_map_area_kind_test, MAP, 0, 5), 1u);  // kind 0: always
    const u32 a = area(0, 2, 100, 0x1000), b = area(1, 3, 100, 0x9000), c = area(2, 2, 101, 0x2000),
              d = area(3, 2, 102, 0), e = area(4, 2, 103, 0x3000);
    for (u32 x : {a, b, c, d, e}) EXPECT_EQ(run(scene_map_area_add, MAP, x), 1u);
    EXPECT_EQ(run(scene_map_area_add, MAP, c), 0u);  // already listed
    EXPECT_EQ(areas_count(), 5u);
    // Three kind-2 areas with boxes (d has none): the single-box routine
    // counts them and keeps the last; the array routine stops at its maximum.
    EXPECT_EQ(run(scene_map_area_box_of_kind, MAP, 2, OUT), 3u);
    EXPECT_EQ(mem_read32(OUT), 0x3000u);
    EXPECT_EQ(run(scene_map_area_boxes_of_kind, MAP, 2, OUT, 2), 2u);
    EXPECT_EQ(mem_read32(OUT), 0x1000u);
    EXPECT_EQ(mem_read32(OUT + 24), 0x2000u);
    EXPECT_EQ(mem_read32(OUT + 20), 0x1014u);
    EXPECT_EQ(run(scene_map_area_first_of_kind, MAP, 3), b);
    EXPECT_EQ(run(scene_map_area_first_of_kind, MAP, 9), 0u);
    EXPECT_EQ(run(scene_map_area_kind_at, MAP, 100), 2u);
    EXPECT_EQ(run(scene_map_area_kind_at, MAP, 7), 0u);
    EXPECT_EQ(run(scene_map_area_kind_test, MAP, 3, 100), 1u);
    EXPECT_EQ(run(scene_map_area_kind_test, MAP, 3, 101), 0u);
    EXPECT_EQ(run(scene_map_areas_matching, MAP, 100, OUT, 8), 2u);
    EXPECT_EQ(mem_read32(OUT + 4), b);
    EXPECT_EQ(run(scene_map_areas_matching, MAP, 100, OUT, 1), 1u);
    EXPECT_EQ(run(scene_map_area_kind_enable, MAP, 2), 1u);
    EXPECT_EQ(mem_read32(a + 20), 0x101u);
    EXPECT_EQ(mem_read32(b + 20), 0u);
    EXPECT_EQ(run(scene_map_area_kind_signal, MAP, 3), 1u);
    EXPECT_EQ(mem_read32(b + 24), 1u);
    EXPECT_EQ(mem_read32(a + 24), 0u);
    static u32 env_arg;
    dispatch_register_host(ADDR(map_env_anim_forward), 0, [](CpuContext *cx) { env_arg = cx->r[0] ^ cx->r[1]; });
    mem_write32(MAP + 324, 0x02250000);
    run(scene_map_restart, MAP);
    EXPECT_EQ(env_arg, 0x02250000u);
    for (u32 x : {a, b, c, d, e}) EXPECT_EQ(mem_read32(x + 28), 1u);
    // Removing takes every occurrence and keeps the others in order.
    EXPECT_EQ(run(scene_map_area_remove, MAP, c), 1u);
    EXPECT_EQ(run(scene_map_area_remove, MAP, c), 1u);
    EXPECT_EQ(areas_count(), 4u);
    const u32 begin = mem_read32(MAP + SM_AREAS);
    EXPECT_EQ(mem_read32(begin + 8), d);
}

TEST_F(SceneMapRecords, RunTimeLimitsAndFileAreas) {
    make_map(8, 8);
    const u32 file_area = area(0, 1, 0, 0, 1);
    EXPECT_EQ(run(scene_map_area_add, MAP, file_area), 0u);
    for (u32 i = 1; i <= 64; i++) EXPECT_EQ(run(scene_map_area_add, MAP, area(i, 1, 0, 0)), 1u);
    EXPECT_EQ(run(scene_map_area_add, MAP, area(65, 1, 0, 0)), 0u);  // the 65th
    EXPECT_EQ(areas_count(), 64u);
    // A map-file area survives removal.
    mem_write32(mem_read32(MAP + SM_AREAS), file_area);
    EXPECT_EQ(run(scene_map_area_remove, MAP, file_area), 0u);
    EXPECT_EQ(areas_count(), 64u);
}

u32 zone_hits = 0;

TEST_F(SceneMapRecords, Zones) {
    make_map(8, 8);
    // Zone stand-in: contains positions whose x equals its word +8.
    dispatch_register_host(AREA_CODE, 0, [](CpuContext *c) {
        c->r[0] = mem_read32(c->r[1]) == mem_read32(c->r[0] + 8);
        zone_hits++;
    });
    const u32 z1 = area(0, 0, 5, 0), z2 = area(1, 0, 6, 0), z3 = area(2, 0, 6, 0);
    EXPECT_EQ(run(scene_map_zone_add, MAP, z1), 1u);
    EXPECT_EQ(run(scene_map_zone_add, MAP, z1), 0u);
    EXPECT_EQ(run(scene_map_zone_add, MAP, z2), 1u);
    EXPECT_EQ(run(scene_map_zone_add, MAP, z3), 1u);
    mem_write32(ARG, 6);
    EXPECT_EQ(run(scene_map_zone_at, MAP, ARG), z2);
    mem_write32(ARG, 9);
    EXPECT_EQ(run(scene_map_zone_at, MAP, ARG), 0u);
    EXPECT_EQ(run(scene_map_zone_remove, MAP, z2), 1u);
    EXPECT_EQ(mem_read32(MAP + SM_ZONES + 4), 2u);
    mem_write32(ARG, 6);
    EXPECT_EQ(run(scene_map_zone_at, MAP, ARG), z3);
    for (u32 i = 3; i < 33; i++) EXPECT_EQ(run(scene_map_zone_add, MAP, area(i, 0, 0, 0)), 1u);
    EXPECT_EQ(run(scene_map_zone_add, MAP, area(33, 0, 0, 0)), 0u);
}

TEST_F(SceneMapRecords, StartPoints) {
    make_map(8, 8);
    for (u8 key : {3, 1, 1}) {
        for (u32 o = 0; o < 20; o += 4) mem_write32(ARG + o, key * 0x100 + o);
        mem_write8(ARG + 14, key);
        run(scene_map_start_point_add, MAP, ARG);
    }
    const u32 begin = mem_read32(MAP + SM_START_POINTS);
    EXPECT_EQ(run(scene_map_start_point_find, MAP, 1), begin + 20);
    EXPECT_EQ(run(scene_map_start_point_find, MAP, 9), begin);
    EXPECT_EQ(mem_read8(begin + 20 + 15), 0);  // padding not copied
}

u32 progress_flag_50 = 0;

TEST_F(SceneMapRecords, DestinationIds) {
    make_map(8, 8);
    dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) {
        const u32 id = mem_read32(c->r[0]);
        c->r[0] = (id == 17 && progress_flag_50) ? 18 : id;
    });
    auto dest = [](u32 course, u32 kind, u8 map, u8 entrance, u32 other) {
        for (u32 o = 0; o < 24; o += 4) mem_write32(ARG + o, other);
        mem_write32(ARG + 0, course);
        mem_write32(ARG + 8, kind);
        mem_write8(ARG + 18, map);
        mem_write8(ARG + 19, entrance);
        return ARG;
    };
    progress_flag_50 = 0;
    EXPECT_EQ(run(scene_map_destination_register, MAP, dest(18, 1, 2, 3, 0)), 1u);
    EXPECT_EQ(run(scene_map_destination_register, MAP, dest(18, 1, 2, 3, 0x77)), 1u);
    EXPECT_EQ(mem_read32(MAP + SM_DESTINATIONS + 4), 1u);
    EXPECT_EQ(run(scene_map_destination_register, MAP, dest(17, 1, 2, 3, 0)), 2u);
    progress_flag_50 = 1;  // 17 now resolves to 18: equal to the first
    EXPECT_EQ(run(scene_map_destination_register, MAP, dest(17, 1, 2, 3, 0)), 1u);
    EXPECT_EQ(run(scene_map_destination_register, MAP, dest(18, 1, 2, 4, 0)), 3u);
    // get: id 0 and negative ids find nothing; 257 finds id 1.
    const struct { u32 id, result, course; } gets[] = {{0, 0, 0}, {0xFFFFFFFF, 0, 0}, {257, 1, 18}, {2, 1, 17}, {9, 0, 0}};
    for (const auto &g : gets) {
        mem_write32(OUT, 0);
        EXPECT_EQ(run(scene_map_destination_get, MAP, g.id, OUT), g.result) << g.id;
        EXPECT_EQ(mem_read32(OUT), g.course) << g.id;
    }
    // Ids 4 and 7 present: the next is 8; with 255 present the next is 0.
    make_map(8, 8);
    for (u8 id : {4, 7}) {
        dest(30 + id, 0, 0, 0, 0);
        mem_write8(ARG + 20, id);
        run(scene_map_destination_add, MAP, ARG);
    }
    EXPECT_EQ(run(scene_map_destination_register, MAP, dest(50, 0, 0, 0, 0)), 8u);
    dest(51, 0, 0, 0, 0);
    mem_write8(ARG + 20, 255);
    run(scene_map_destination_add, MAP, ARG);
    EXPECT_EQ(run(scene_map_destination_register, MAP, dest(52, 0, 0, 0, 0)), 0u);
    EXPECT_EQ(run(scene_map_destination_get, MAP, 0, OUT), 0u);
}

TEST_F(SceneMapRecords, CameraChoice) {
    make_map(8, 8);
    set_slot(46, [](CpuContext *c) { c->r[0] = 0x4B00 + c->r[1]; });
    for (u32 i = 1; i <= 3; i++) {
        for (u32 o = 0; o < 28; o += 4) mem_write32(ARG + o, 0x1000 * i + o);
        mem_write32(ARG, 0xC0 + i);
        mem_write8(ARG + 4, (u8)(i * 2));
        run(scene_map_camera_add, MAP, ARG);
    }
    for (u32 o = 0; o < 28; o += 4) mem_write32(OUT + o, 0xEEEEEEEE);
    // No camera chosen for index 0: only the key changes, from slot 46.
    EXPECT_EQ(run(scene_map_camera_for_index, MAP, OUT, 0), 0x4B00u);
    EXPECT_EQ(mem_read32(OUT), 0x4B00u);
    EXPECT_EQ(mem_read32(OUT + 8), 0xEEEEEEEEu);
    // An id no record has: the same.
    mem_write8(MAP + 23, 5);
    EXPECT_EQ(run(scene_map_camera_for_index, MAP, OUT, 1), 0x4B01u);
    EXPECT_EQ(mem_read32(OUT + 8), 0xEEEEEEEEu);
    // A chosen id copies the record.
    mem_write8(MAP + 23, 4);
    EXPECT_EQ(run(scene_map_camera_for_index, MAP, OUT, 1), 1u);
    EXPECT_EQ(mem_read32(OUT), 0xC2u);
    EXPECT_EQ(mem_read32(OUT + 8), 0x2008u);
    EXPECT_EQ(run(scene_map_camera_key_for_index, MAP, 1), 0xC2u);
    EXPECT_EQ(run(scene_map_camera_key_for_index, MAP, 0), 0x4B00u);
    EXPECT_EQ(run(scene_map_camera_find_by_key, MAP, 0xC3, OUT), 1u);
    EXPECT_EQ(mem_read8(OUT + 4), 6);
    EXPECT_EQ(run(scene_map_camera_find_by_key, MAP, 0xC9, OUT), 0u);
    EXPECT_EQ(run(map_camera_record_find, MAP, 2 + 0x100, OUT), 1u);
    EXPECT_EQ(mem_read32(OUT), 0xC1u);
}

TEST_F(SceneMapRecords, RegionTable) {
    make_map(8, 8);
    EXPECT_EQ(run(scene_map_region_get, MAP, 1, OUT), 0u);
    const u32 table = 0x02260000;
    mem_write32(MAP + 332, table);
    mem_write16(table + 4, 0);
    mem_write8(table + 8, 1);
    EXPECT_EQ(run(scene_map_region_get, MAP, 1, OUT), 0u);
    mem_write16(table + 4, 2);
    for (u32 o = 0; o < 56; o += 4) mem_write32(table + 8 + o, 0x100 + o);
    mem_write8(table + 8, 3);
    mem_write8(table + 36, 5);
    EXPECT_EQ(run(scene_map_region_get, MAP, 5, OUT), 1u);
    EXPECT_EQ(mem_read32(OUT + 24), 0x100u + 52);
    EXPECT_EQ(run(scene_map_region_get, MAP, 4, OUT), 0u);
}

// The loader's sections in order: ARAB creates areas, PLYR, WARP and CAME
// append records; every list is pushed past its reserved capacity; the
// lists are destroyed and the heap is back where it started.
TEST_F(SceneMapRecords, FilledAsTheLoaderDoesAndDestroyed) {
    const u32 before = heap_free();
    make_map(7, 5);
    static u32 ctor_seen[4];
    const GuestFn ctors[] = {
        [](CpuContext *c) { ctor_seen[0]++; mem_write32(c->r[0], AREA_VTABLE); mem_write8(c->r[0] + 5, mem_read8(c->r[1])); },
        [](CpuContext *c) { ctor_seen[1]++; mem_write32(c->r[0], AREA_VTABLE); mem_write8(c->r[0] + 5, mem_read8(c->r[1])); },
        [](CpuContext *c) { ctor_seen[2]++; mem_write32(c->r[0], AREA_VTABLE); mem_write8(c->r[0] + 5, mem_read8(c->r[1])); },
        [](CpuContext *c) { ctor_seen[3]++; mem_write32(c->r[0], AREA_VTABLE); mem_write8(c->r[0] + 5, mem_read8(c->r[1])); },
    };
    dispatch_register_host(ADDR(map_area_ctor_a), 0, ctors[0]);
    dispatch_register_host(ADDR(map_area_ctor_b), 0, ctors[1]);
    dispatch_register_host(ADDR(map_area_box_ctor), 0, ctors[2]);
    dispatch_register_host(ADDR(map_area_ctor_c), 0, ctors[3]);
    // Fresh objects are not cleared: their start does nothing here.
    dispatch_register_host(AREA_CODE + 8, 0, [](CpuContext *) {});
    dispatch_register_host(ADDR(course_id_resolve), 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0]); });
    // ARAB: 70 records of the four classes, past the reserved 64.
    const u8 choosers[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
    std::vector<u32> created;
    for (u32 i = 0; i < 70; i++) {
        for (u32 o = 0; o < 16; o += 4) mem_write32(ARG + o, 0);
        mem_write8(ARG + 0, (u8)(i % 4 + 1));
        mem_write8(ARG + 5, choosers[i % 4][0]);
        mem_write8(ARG + 9, choosers[i % 4][1]);
        mem_write8(ARG + 10, choosers[i % 4][2]);
        run(scene_map_area_create_from_record, MAP, ARG);
    }
    EXPECT_EQ(areas_count(), 70u);
    EXPECT_EQ(mem_read32(MAP + SM_AREAS + 8), 103u);
    for (int k = 0; k < 4; k++) EXPECT_GE(ctor_seen[k], 17u);
    EXPECT_EQ(run(scene_map_area_first_of_kind, MAP, 3), mem_read32(mem_read32(MAP + SM_AREAS) + 8));
    // PLYR 70, WARP 70, CAME 10.
    for (u32 i = 0; i < 70; i++) {
        mem_write8(ARG + 14, (u8)i);
        run(scene_map_start_point_add, MAP, ARG);
        mem_write32(ARG, 100 + i);
        mem_write8(ARG + 20, (u8)(i + 1));
        run(scene_map_destination_add, MAP, ARG);
    }
    for (u32 i = 0; i < 10; i++) {
        mem_write32(ARG, 0xCA00 + i);
        mem_write8(ARG + 4, (u8)(i + 1));
        run(scene_map_camera_add, MAP, ARG);
    }
    EXPECT_EQ(mem_read32(MAP + SM_CAMERAS + 8), 13u);
    EXPECT_EQ(run(scene_map_camera_find_by_key, MAP, 0xCA09, OUT), 1u);
    EXPECT_EQ(run(scene_map_destination_get, MAP, 70, OUT), 1u);
    EXPECT_EQ(mem_read32(OUT), 169u);
    EXPECT_EQ(mem_read8(mem_read32(MAP + SM_START_POINTS) + 69 * 20 + 14), 69);
    // Tear down: area objects are freed by their owners, then the lists.
    for (u32 i = 0; i < areas_count(); i++) run(mem_free, mem_read32(mem_read32(MAP + SM_AREAS) + 4 * i));
    run(ptr_list_destroy, MAP + SM_AREAS);
    run(start_point_list_destroy, MAP + SM_START_POINTS);
    run(destination_list_destroy, MAP + SM_DESTINATIONS);
    run(camera_list_destroy, MAP + SM_CAMERAS);
    run(ptr_list_destroy, MAP + SM_ZONES);
    EXPECT_EQ(heap_free(), before);
}

}  // namespace
