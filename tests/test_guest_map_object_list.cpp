// The id-profile table and the map-object list: creation by kind through a
// profile a fake static initialiser registers, the limit and the second
// array's cap, removal by key, lookups and collections, icon records, the
// sea broadcasts, light colours, resource-set and companion services, the
// warp notification, and the refusals of kinds without a profile.
#include "guest_fixture.h"
#include "map_object_fixture.h"

using namespace map_object_fixture;

namespace {

class MapObjectList : public MapObjectTest {};

TEST_F(MapObjectList, LifecycleFromRegistrationToRemoval) {
    register_kind(12);
    EXPECT_EQ(mem_read32(ID_PROFILE_TABLE + 4 * 12), PROFILE + 8 * 12);
    EXPECT_EQ(create(12, 3, 4, 12), 0u) << "no limit set: refused";

    set_limit(5);
    const u32 obj = create(12, 3, 4, 12, 0, 0x7000);
    ASSERT_NE(obj, 0u);
    EXPECT_EQ(mem_read32(obj + 4), 9u);  // flags of a fresh object
    EXPECT_EQ(mem_read8(obj + 19), 0x42u);
    EXPECT_EQ(mem_read8(obj + 20), 3u);
    EXPECT_EQ(mem_read8(obj + 21), 4u);
    EXPECT_EQ(mem_read16(obj + 12), 0x4000u);
    EXPECT_EQ(mem_read32(obj + 24), 0x7000u);
    EXPECT_EQ(mem_read32(obj + 32), 0x2000u);
    ASSERT_EQ(log_().inited.size(), 1u);
    EXPECT_EQ(log_().inited[0], obj);
    EXPECT_EQ(count_a(), 1u);
    EXPECT_EQ(count_b(), 0u);

    // A count equal to the limit still passes: limit + 1 objects.
    for (u32 i = 1; i <= 5; i++) EXPECT_NE(create(12, i, 0, 12), 0u) << i;
    EXPECT_EQ(count_a(), 6u);
    EXPECT_EQ(create(12, 9, 9, 12), 0u);
    EXPECT_EQ(count_a(), 6u);

    EXPECT_EQ(call_with(map_object_list_find_key, {LIST, 3 | 4 << 8}), obj);
    mem_write16(PLACEMENT + 32, 3 | 4 << 8);
    EXPECT_EQ(call_with(map_object_list_find_key_at, {LIST, PLACEMENT + 32}), obj);
    EXPECT_EQ(call_with(map_object_list_remove_delete, {LIST, obj}), 1u);
    EXPECT_EQ(count_a(), 5u);
    EXPECT_EQ(call_with(map_object_list_find_key, {LIST, 3 | 4 << 8}), 0u);
    ASSERT_EQ(log_().deleted.size(), 1u);
    EXPECT_EQ(log_().deleted[0], obj);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(mem_read8(entry_a(i) + 20), i + 1) << "order kept";

    // The overlay goes: its profile leaves the table and the kind is refused.
    unregister_kind(12);
    EXPECT_EQ(mem_read32(ID_PROFILE_TABLE + 4 * 12), 0u);
    EXPECT_EQ(create(12, 7, 7, 12), 0u);
}

TEST_F(MapObjectList, RefusedCreations) {
    set_limit(10);
    register_kind(3);
    log_().fail_create = true;
    EXPECT_EQ(create(3, 1, 1, 3), 0u);
    EXPECT_TRUE(log_().inited.empty()) << "no init for a failed create";
    log_().fail_create = false;
    EXPECT_EQ(create(4, 1, 1, 4), 0u) << "kind without a profile";
    EXPECT_EQ(create(222, 1, 1, 4), 0u) << "kind past the table";
    EXPECT_EQ(create(0xFFFFFFFF, 1, 1, 4), 0u);
    EXPECT_EQ(count_a(), 0u);
    // Registering past the table leaves the data behind it alone.
    mem_write32(0x020ECCF0, 0x12345678);
    call_with(id_profile_table_set, {222, PROFILE});
    call_with(id_profile_table_clear, {222});
    EXPECT_EQ(mem_read32(0x020ECCF0), 0x12345678u);
}

TEST_F(MapObjectList, SecondArrayTakesUpTo129AndArraysGrow) {
    set_limit(200);
    register_kind(5);
    for (u32 i = 0; i < 131; i++) ASSERT_NE(create(5, i & 0xFF, 1, 5, 1), 0u) << i;
    EXPECT_EQ(count_a(), 131u);
    EXPECT_EQ(count_b(), 129u);
    for (u32 i = 0; i < 131; i++) EXPECT_EQ(mem_read8(entry_a(i) + 20), i);
    for (u32 i = 0; i < 129; i++) EXPECT_EQ(entry_b(i), entry_a(i));
    // Only an answer of exactly 1 asks for the second array.
    mem_write32(LIST + 28, 0);
    create(5, 200, 1, 5, 2);
    EXPECT_EQ(count_b(), 0u);
}

TEST_F(MapObjectList, RemovalTakesEveryEntryOfTheKeyButDeletesOne) {
    set_limit(10);
    register_kind(5);
    const u32 a = create(5, 2, 2, 5, 1);
    const u32 other = create(5, 1, 2, 5, 1);
    const u32 b = create(5, 2, 2, 5, 1);
    EXPECT_EQ(call_with(map_object_list_remove_delete, {LIST, a}), 1u);
    EXPECT_EQ(count_a(), 1u);
    EXPECT_EQ(count_b(), 1u);
    EXPECT_EQ(entry_a(0), other);
    EXPECT_EQ(entry_b(0), other);
    ASSERT_EQ(log_().deleted.size(), 1u);
    EXPECT_EQ(log_().deleted[0], a);
    (void)b;
    EXPECT_EQ(call_with(map_object_list_remove_delete, {LIST, 0}), 1u);
    EXPECT_EQ(log_().deleted.size(), 1u);
}

TEST_F(MapObjectList, LookupsAndCollections) {
    EXPECT_EQ(call_with(map_object_list_find_kind, {LIST, 7}), 0u);
    set_limit(30);
    register_kind(1);
    const u32 kinds[] = {7, 10, 7, 90, 135, 7, 3, 7};
    u32 objs[8];
    for (u32 i = 0; i < 8; i++) objs[i] = create(1, i, 0, kinds[i]);
    EXPECT_EQ(call_with(map_object_list_find_kind, {LIST, 7}), objs[0]);
    EXPECT_EQ(call_with(map_object_list_find_kind, {LIST, 3}), objs[6]);
    EXPECT_EQ(call_with(map_object_list_find_kind, {LIST, 4}), 0u);

    constexpr u32 OUT = 0x02272000;
    struct Case {
        u32 capacity, start, written;
        std::vector<u32> at;  // objects expected from out[start]
    } const cases[] = {
        {8, 0, 4, {objs[0], objs[2], objs[5], objs[7]}},
        {4, 3, 1, {objs[0]}},
        {4, 4, 0, {}},
        {2, 0, 2, {objs[0], objs[2]}},
    };
    for (const Case &c : cases) {
        for (u32 i = 0; i < 10; i++) mem_write32(OUT + 4 * i, 0xEEEEEEEE);
        EXPECT_EQ(call_with(map_object_list_collect_kind, {LIST, 7, OUT, c.capacity}, {c.start}), c.written);
        for (u32 i = 0; i < c.at.size(); i++) EXPECT_EQ(mem_read32(OUT + 4 * (c.start + i)), c.at[i]);
        for (u32 i = c.capacity; i < 10; i++) EXPECT_EQ(mem_read32(OUT + 4 * i), 0xEEEEEEEEu) << "past capacity";
    }
    EXPECT_EQ(call_with(map_object_list_collect_icons, {LIST, 0, OUT, 8}, {0}), 3u);
    EXPECT_EQ(mem_read32(OUT + 0), objs[1]);
    EXPECT_EQ(mem_read32(OUT + 4), objs[3]);
    EXPECT_EQ(mem_read32(OUT + 8), objs[4]);
}

TEST_F(MapObjectList, IconRecordsUpToTheRoomGiven) {
    dispatch_register_host(ADDR(map_object_state_ge3), 0,
                           [](CpuContext *c) { c->r[0] = (i32)mem_read32(c->r[0] + 8) >= 3; });
    dispatch_register_host(ADDR(map_object_state_is8), 0,
                           [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 8) == 8; });
    set_limit(40);
    register_kind(1);
    u32 objs[12];
    for (u32 i = 0; i < 12; i++) {
        objs[i] = create(1, i, 0, i % 2 ? 11 : 92);
        mem_write16(objs[i] + 14, (u16)(i * 10));
        mem_write16(objs[i] + 16, (u16)-128);
        mem_write32(objs[i] + 8, i % 3 == 0 ? 8 : (i % 3 == 1 ? 2 : 0xFFFFFFFF));
    }
    create(1, 20, 0, 7);  // no icon
    constexpr u32 RECORDS = 0x02273000;
    for (u32 i = 0; i < 60; i++) mem_write8(RECORDS + i, 0xEE);
    EXPECT_EQ(call_with(map_object_list_icon_records, {LIST, RECORDS, 8}), 12u);
    for (u32 i = 0; i < 8; i++) {
        const u32 r = RECORDS + 6 * i;
        EXPECT_EQ(mem_read16(r + 0), i * 10);
        EXPECT_EQ(mem_read16(r + 2), 0xFF80u);
        EXPECT_EQ(mem_read8(r + 4), i % 3 == 0 ? 1u : 0u) << i;
        EXPECT_EQ(mem_read8(r + 5), i % 3 == 0 ? 1u : 0u) << i;
    }
    EXPECT_EQ(mem_read8(RECORDS + 48), 0xEEu) << "no record past the room";
}

std::vector<std::pair<u32, u32>> sea_calls;

TEST_F(MapObjectList, SeaBroadcastsReachKind37InOrder) {
    sea_calls.clear();
    dispatch_register_host(ADDR(sea_obj37_refresh), 0, [](CpuContext *c) { sea_calls.push_back({1, c->r[0]}); });
    dispatch_register_host(ADDR(sea_obj37_clear_b109), 0,
                           [](CpuContext *c) { sea_calls.push_back({2, c->r[0]}); });
    set_limit(10);
    register_kind(1);
    const u32 a = create(1, 0, 0, 37), b = create(1, 1, 0, 36), c = create(1, 2, 0, 37);
    (void)b;
    call_with(map_object_list_each_kind37_a, {LIST});
    call_with(map_object_list_each_kind37_b, {LIST});
    const std::vector<std::pair<u32, u32>> expect = {{1, a}, {1, c}, {2, a}, {2, c}};
    EXPECT_EQ(sea_calls, expect);
}

u32 light_args[4];

TEST_F(MapObjectList, LightColoursAndResourceSets) {
    dispatch_register_host(ADDR(resource_sets_set_ambient), 0, [](CpuContext *c) {
        light_args[0] = c->r[0];
        light_args[1] = c->r[1];
    });
    dispatch_register_host(ADDR(resource_sets_set_diffuse), 0, [](CpuContext *c) {
        light_args[2] = c->r[0];
        light_args[3] = c->r[1];
    });
    call_with(map_object_list_set_light, {LIST, 0x7FFF, 0x1234});
    EXPECT_EQ(light_args[0], SETS);
    EXPECT_EQ(light_args[1], 0x7FFFu);
    EXPECT_EQ(light_args[2], SETS);
    EXPECT_EQ(light_args[3], 0x1234u);
    EXPECT_EQ(mem_read16(0x020EC974), 0x7FFFu);
    EXPECT_EQ(mem_read16(0x020EC976), 0x1234u);

    // The lookups hand the list's resource-set list on with r1-r3 as given.
    const GuestFn forwarders[] = {resource_set_entry_get, resource_set_find_by_name, resource_set_tex_block,
                                  resource_set_slot_call, resource_set_free_group};
    const u32 targets[] = {ADDR(resource_set_find_entry), ADDR(resource_set_find_name),
                           ADDR(resource_set_texture_block), ADDR(resource_set_slot_resource),
                           ADDR(resource_sets_free_group)};
    for (u32 i = 0; i < 5; i++) {
        dispatch_register_host(targets[i], 0, [](CpuContext *c) { c->r[0] = c->r[0] ^ c->r[1] ^ c->r[2] ^ c->r[3]; });
        EXPECT_EQ(call_with(forwarders[i], {LIST, 0x10, 0x200, 0x3000}), SETS ^ 0x3210u) << i;
    }
}

u32 holder_calls, load_args[3], loaded[300];

TEST_F(MapObjectList, LoadSetsCopiesTheHolderEntriesAndClampsAt256) {
    constexpr u32 HOLDER_OBJ = 0x02274000, HOLDER_TABLE = 0x02274010, BLOCK = 0x02275000;
    mem_write32(HOLDER_OBJ, HOLDER_TABLE);
    mem_write32(HOLDER_TABLE + 8, 0x02274100);
    mem_write32(HOLDER_TABLE + 12, 0x02274104);
    dispatch_register_host(0x02274100, 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[1], 16u);
        c->r[0] = BLOCK;
    });
    dispatch_register_host(0x02274104, 0, [](CpuContext *) { holder_calls++; });
    dispatch_register_host(ADDR(resource_sets_load), 0, [](CpuContext *c) {
        load_args[0] = c->r[0];
        load_args[1] = c->r[2];
        load_args[2] = c->r[3];
        for (u32 i = 0; i < c->r[2] && i < 300; i++) loaded[i] = mem_read32(c->r[1] + 4 * i);
    });
    for (u32 n : {0u, 3u, 300u}) {
        holder_calls = 0;
        mem_write16(BLOCK + 12, (u16)n);
        for (u32 i = 0; i < n; i++) mem_write32(BLOCK + 16 + 4 * i, 0x100 + i);
        call_with(map_object_list_load_sets, {LIST, HOLDER_OBJ, 77});
        EXPECT_EQ(holder_calls, 1u);
        EXPECT_EQ(load_args[0], SETS);
        EXPECT_EQ(load_args[1], n > 256 ? 256u : n);
        EXPECT_EQ(load_args[2], 77u);
        for (u32 i = 0; i < load_args[1]; i++) EXPECT_EQ(loaded[i], 0x100 + i);
    }
}

std::vector<u32> companion_calls;

TEST_F(MapObjectList, CompanionRunsOnlyWhenPresentAndWarpReachesFlaggedObjects) {
    companion_calls.clear();
    dispatch_register_host(ADDR(island_companion_run_records), 0, [](CpuContext *c) {
        companion_calls.push_back(c->r[0]);
        companion_calls.push_back(c->r[1]);
    });
    dispatch_register_host(ADDR(island_companion_finish), 0,
                           [](CpuContext *c) { companion_calls.push_back(c->r[0] + 1); });
    call_with(map_object_list_member4_run, {LIST, 0x5555});
    EXPECT_TRUE(companion_calls.empty());
    mem_write32(LIST + 4, 0x02276000);
    call_with(map_object_list_member4_run, {LIST, 0x5555});
    EXPECT_EQ(companion_calls, (std::vector<u32>{0x02276000, 0x5555, 0x02276001}));

    call_with(map_object_list_warp_notify, {LIST});
    EXPECT_TRUE(log_().warped.empty());
    set_limit(10);
    register_kind(1);
    const u32 a = create(1, 0, 0, 1), b = create(1, 1, 0, 1), c = create(1, 2, 0, 1);
    mem_write32(b + 4, 8);  // bit 0 clear
    call_with(map_object_list_warp_notify, {LIST});
    EXPECT_EQ(log_().warped, (std::vector<u32>{a, c}));
}

// Areas of the map's entities: entity kind k gives the boxes listed for it
// (x and z in units, y ignored by the test), up to the capacity asked.
struct Area {
    u32 entity_kind;
    i32 min_x, min_z, max_x, max_z;
};
std::vector<Area> areas;

class MapObjectAreas : public MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        areas.clear();
        dispatch_register_host(ADDR(scene_area_boxes_of_kind), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], HOLDER);
            EXPECT_EQ(c->r[3], 64u);
            u32 n = 0;
            for (const Area &a : areas) {
                if (a.entity_kind != c->r[1] || n == c->r[3]) continue;
                const u32 box = c->r[2] + 24 * n++;
                const i32 w[6] = {a.min_x * 4096, -100 * 4096, a.min_z * 4096, a.max_x * 4096, -99 * 4096, a.max_z * 4096};
                for (u32 i = 0; i < 6; i++) mem_write32(box + 4 * i, (u32)w[i]);
            }
            c->r[0] = n;
        });
        dispatch_register_host(ADDR(box_overlap_test), 0, [](CpuContext *c) {
            const i32 x = (i32)mem_read32(c->r[1]), z = (i32)mem_read32(c->r[1] + 8);
            c->r[0] = (i32)mem_read32(c->r[0]) <= x && x < (i32)mem_read32(c->r[0] + 12) &&
                      (i32)mem_read32(c->r[0] + 8) <= z && z < (i32)mem_read32(c->r[0] + 20);
        });
        set_limit(100);
        register_kind(1);
    }
    // An object of `kind` at (x, 50, z) in units.
    u32 at(u32 kind, i32 x, i32 z) {
        const u32 obj = create(1, 0, 0, kind);
        mem_write32(obj + 24, (u32)(x * 4096));
        mem_write32(obj + 28, 50 * 4096);
        mem_write32(obj + 32, (u32)(z * 4096));
        return obj;
    }
    u32 collect(u32 kind, u32 entity_kind, u32 capacity) {
        for (u32 i = 0; i < 8; i++) mem_write32(OUT + 4 * i, 0);
        return call_with(map_object_list_collect_kind_in_areas, {LIST, kind, entity_kind, OUT}, {capacity});
    }
    static constexpr u32 OUT = 0x02272000;
};

TEST_F(MapObjectAreas, FindAndCollectInsideTheFootprints) {
    const u32 other_kind = at(8, 1, 1);
    const u32 on_max_edge = at(5, 4, 1);
    const u32 first = at(5, 1, 1);     // high above the area, inside its footprint
    const u32 on_min_edge = at(5, 0, 3);
    const u32 outside = at(5, 9, 9);
    (void)other_kind;
    (void)on_max_edge;
    areas = {{3, 0, 0, 4, 4}, {2, 8, 8, 10, 10}, {3, 0, 2, 2, 6}};
    EXPECT_EQ(call_with(scene_map_entities_visit, {LIST, 5, 3}), first);
    EXPECT_EQ(call_with(scene_map_entities_visit, {LIST, 5, 2}), outside);
    EXPECT_EQ(call_with(scene_map_entities_visit, {LIST, 5, 4}), 0u) << "no such entity";
    EXPECT_EQ(call_with(scene_map_entities_visit, {LIST, 5, 0}), on_max_edge) << "kind 0: anywhere";

    // Both areas of kind 3 hold the min-edge object: it comes twice.
    EXPECT_EQ(collect(5, 3, 8), 3u);
    EXPECT_EQ(mem_read32(OUT + 0), first);
    EXPECT_EQ(mem_read32(OUT + 4), on_min_edge);
    EXPECT_EQ(mem_read32(OUT + 8), on_min_edge);
    EXPECT_EQ(collect(5, 3, 2), 2u) << "stops at the capacity";
    EXPECT_EQ(mem_read32(OUT + 8), 0u);
    EXPECT_EQ(collect(5, 0, 8), 4u) << "kind 0: every object of the kind";
    EXPECT_EQ(collect(5, 4, 8), 0u);
}

TEST_F(MapObjectAreas, OnlyTheFirst64AreasCount) {
    for (i32 i = 0; i < 70; i++) areas.push_back({6, 100 + 2 * i, 0, 101 + 2 * i, 1});
    at(5, 100 + 2 * 63, 0);
    const u32 past = at(5, 100 + 2 * 64, 0);
    (void)past;
    EXPECT_EQ(collect(5, 6, 8), 1u);
    EXPECT_NE(call_with(scene_map_entities_visit, {LIST, 5, 6}), past);
}

}  // namespace
