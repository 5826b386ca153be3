// Open-ground tests and cell actions on the fixture map: refused
// attributes, objects that may stand on open ground, the ground record at
// the position or at the cell's centre, item use that marks and places a
// type-66 object, commands to the object on a cell, and the 3 x 3
// neighbourhood reaction with its height window.
#include "guest_fixture.h"
#include "map_object_fixture.h"

using namespace map_object_fixture;

namespace {

constexpr u32 OBJS = 0x02280000;  // test objects, 0x80 bytes each
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64, CAMERA_HOLDER = 0x02281000, MANAGER0 = 0x02281100;
constexpr u32 POS = 0x02282000;
constexpr u32 CREATED = 0x02283000;  // the type-66 object the map creates

struct Calls {
    std::vector<std::vector<u32>> slot12, slot14, slot15, removed, created, shakes;
    u32 icon_x = 5;
};
Calls calls;

class MapCellActions : public MapObjectTest {
protected:
    u32 next_obj = 0;

    void SetUp() override {
        MapObjectTest::SetUp();
        calls = Calls{};
        // Signed attributes, the ground height of slot 26, the floor record
        // under a point: none in the last quarter of a cell, else record 1
        // for columns below 4 and record 2 (ground class 2) from there on.
        set_slot(21, [](CpuContext *c) { c->r[0] = (u32)(i32)(i8)mem_read8(cell_addr(c->r[0], c->r[1])); });
        set_slot(26, [](CpuContext *c) { c->r[0] = 0; });
        set_slot(28, [](CpuContext *c) {
            const i32 x = (i32)mem_read32(c->r[1]);
            c->r[0] = (x & 0xFFF) >= 0xC00 ? 0xFFFF : (x < 0 ? 1 : 2);
        });
        set_slot(31, [](CpuContext *c) {
            const u32 p = mem_read32(c->r[13]);
            std::vector<u32> v = {c->r[1], mem_read8(c->r[2]), mem_read8(c->r[2] + 1)};
            for (u32 o = 0; o < 20; o += 4) v.push_back(mem_read32(p + o));
            calls.created.push_back(v);
            mem_write32(CREATED, CLASS_TABLE);
            mem_write32(CREATED + OBJ_KIND, 66);
            mem_write16(CREATED + 14, (u16)calls.icon_x);
            mem_write32(OBJECTS + 4 * cell_index(c->r[0], c->r[2]), CREATED);
            c->r[0] = CREATED;
        });
        dispatch_register_host(ADDR(obj_word_table_load_for_record), 0,
                               [](CpuContext *c) { mem_write32(c->r[0], c->r[2] == 1 ? 1u << 5 : 2u << 5); });
        dispatch_register_host(ADDR(scene_cell_level_blocked), 0,
                               [](CpuContext *c) { c->r[0] = mem_read8(cell_addr(MAP, c->r[1]) + 3); });
        dispatch_register_host(ADDR(scene_map_object_delete_fwd), 0, [](CpuContext *c) {
            calls.removed.push_back({c->r[1], c->r[2]});
            const u32 obj = c->r[1];
            mem_write32(OBJECTS + 4 * (mem_read8(obj + 21) * 8 + mem_read8(obj + 20)), 0);
            c->r[0] = 1;
        });
        dispatch_register_host(ADDR(camera_sub336_set_mode), 0,
                               [](CpuContext *c) { calls.shakes.push_back({c->r[0], c->r[1]}); });
        slot(12, [](CpuContext *c) {
            calls.slot12.push_back({c->r[0], c->r[1]});
            c->r[0] = 0x120;
        });
        slot(14, [](CpuContext *c) {
            calls.slot14.push_back({c->r[0], c->r[1], c->r[2], c->r[3]});
            c->r[0] = 0x140 + (u32)calls.slot14.size();
        });
        slot(15, [](CpuContext *c) {
            calls.slot15.push_back({c->r[0], c->r[1]});
            c->r[0] = 0x150;
        });
        mem_write32(CAMERA_HOLDER_WORD, CAMERA_HOLDER);
        mem_write32(CAMERA_HOLDER + 4, MANAGER0);
    }

    // The centre of cell (c, r) as the map gives it.
    std::pair<i32, i32> centre(u32 c, u32 r) {
        call_with(scene_cell_to_world, {HOLDER, POS + 0x100, c | r << 8});
        return {(i32)mem_read32(POS + 0x100), (i32)mem_read32(POS + 0x108)};
    }
    u32 at(u32 c, u32 r, i32 dx = 0) {
        const auto [x, z] = centre(c, r);
        mem_write32(POS + 0, (u32)(x + dx));
        mem_write32(POS + 4, 0x100);
        mem_write32(POS + 8, (u32)z);
        return POS;
    }
    u32 object(u32 c, u32 r, u32 kind, u32 state = 0) {
        const u32 obj = OBJS + 0x80 * next_obj++;
        for (u32 o = 0; o < 0x80; o += 4) mem_write32(obj + o, 0);
        mem_write32(obj, CLASS_TABLE);
        mem_write32(obj + 4, 9);
        mem_write32(obj + 8, state);
        mem_write32(obj + OBJ_KIND, kind);
        mem_write32(obj + 24, 0x11111);
        mem_write32(obj + 28, 0x22222);
        mem_write32(obj + 32, 0x33333);
        put_object(c, r, obj);
        return obj;
    }
    void attr(u32 c, u32 r, u8 a) { mem_write8(cell_word(c, r), a); }
    u32 test(u32 pos) { return call_with(map_cell_open_ground_test, {HOLDER, pos}); }
    u32 probe(u32 pos) { return call_with(map_cell_open_ground_probe, {HOLDER, pos}); }
};

// Cells of columns 0-3 lie on ground class 1 (record 1).
TEST_F(MapCellActions, RefusedAttributes) {
    const struct {
        i8 attr;
        u32 open;
    } cases[] = {{0, 1},  {7, 1},  {41, 0}, {42, 1}, {55, 0}, {54, 1}, {56, 1}, {70, 0}, {71, 0},
                 {72, 0}, {80, 0}, {73, 1}, {81, 1}, {-3, 1}, {1, 0},  {9, 0},  {20, 0}, {31, 0}};
    for (const auto &c : cases) {
        attr(1, 1, (u8)c.attr);
        EXPECT_EQ(test(at(1, 1)), c.open) << (int)c.attr;
        EXPECT_EQ(probe(at(1, 1)), c.open) << (int)c.attr;
    }
    EXPECT_EQ(test(at(5, 1)), 0u) << "ground class 2";
    mem_write8(cell_word(1, 2) + 2, 1 << 5);  // mark 5
    EXPECT_EQ(test(at(1, 2)), 0u);
    EXPECT_EQ(probe(at(1, 2)), 0u);
    mem_write8(cell_word(1, 3) + 3, 1);  // above the map's level: only the test asks
    EXPECT_EQ(test(at(1, 3)), 0u);
    EXPECT_EQ(probe(at(1, 3)), 1u);
}

TEST_F(MapCellActions, ObjectsOnTheCell) {
    const struct {
        u32 kind, state, test, probe;
    } cases[] = {{1, 0, 1, 1},  {56, 0, 1, 1}, {66, 0, 0, 2},  {89, 4, 1, 1}, {89, 0, 1, 2},
                 {97, 2, 0, 0}, {97, 3, 1, 1}, {5, 0, 0, 0}};
    for (const auto &c : cases) {
        object(2, 2, c.kind, c.state);
        EXPECT_EQ(test(at(2, 2)), c.test) << c.kind << "/" << c.state;
        EXPECT_EQ(probe(at(2, 2)), c.probe) << c.kind << "/" << c.state;
        EXPECT_EQ(mem_read32(POS), 0x11111u) << "the probe moved the position onto the object";
    }
    // A type-89 object not in state 4 over ground of another class: 0.
    object(5, 2, 89, 0);
    EXPECT_EQ(probe(at(5, 2)), 0u);
    // The type-66 answer comes before the ground is asked.
    object(5, 3, 66);
    EXPECT_EQ(probe(at(5, 3)), 2u);
}

TEST_F(MapCellActions, GroundAtThePositionOrAtTheCentre) {
    EXPECT_EQ(test(at(1, 1, 0x500)), 0u) << "no record under the position";
    EXPECT_EQ(probe(at(1, 1, 0x500)), 1u) << "a record under the centre";
}

TEST_F(MapCellActions, ItemOnOpenGroundMarksAndPlaces) {
    EXPECT_EQ(call_with(map_cell_item_action, {HOLDER, at(1, 1), 1}), 1u);
    ASSERT_EQ(calls.created.size(), 1u);
    const std::vector<u32> placed = {66, 1, 1, 0, 0, 0, 0, 0x0001FFFF};
    EXPECT_EQ(calls.created[0], placed);
    EXPECT_EQ((mem_read8(cell_word(1, 1) + 2) >> 4) & 1, 1u) << "mark 4";
    EXPECT_EQ(mem_read16(MAP + 48), 1u);

    calls.icon_x = 0;
    EXPECT_EQ(call_with(map_cell_item_action, {HOLDER, at(1, 2), 1}), 0u) << "placed, icon not shown";

    // A plain object gives way; types 89 and 97 take the item themselves.
    const u32 plain = object(2, 1, 1);
    call_with(map_cell_item_action, {HOLDER, at(2, 1), 1});
    ASSERT_EQ(calls.removed.size(), 1u);
    EXPECT_EQ(calls.removed[0], (std::vector<u32>{plain, 8}));
    EXPECT_EQ(calls.created.size(), 3u);
    const u32 taker = object(3, 1, 89, 4);
    EXPECT_EQ(call_with(map_cell_item_action, {HOLDER, at(3, 1), 1}), 0x150u);
    EXPECT_EQ(calls.slot15.back(), (std::vector<u32>{taker, 1}));
    EXPECT_EQ(calls.created.size(), 3u);

    EXPECT_EQ(call_with(map_cell_item_action, {HOLDER, at(1, 1), 4}), 0xFFFFFFFFu);
    EXPECT_EQ(call_with(map_cell_item_action, {HOLDER, at(3, 3), 2}), 0xFFFFFFFFu) << "no object";
}

TEST_F(MapCellActions, ItemOnAMarkerTakesItsMark) {
    call_with(map_cell_item_action, {HOLDER, at(1, 1), 1});
    mem_write8(CREATED + 20, 1);
    mem_write8(CREATED + 21, 1);
    EXPECT_EQ(call_with(map_cell_item_action, {HOLDER, at(1, 1), 3}), 0x150u);
    EXPECT_EQ(calls.slot15.back(), (std::vector<u32>{CREATED, 3}));
    const u32 flags = mem_read8(cell_word(1, 1) + 2);
    EXPECT_EQ((flags >> 4) & 1, 0u);
    EXPECT_EQ((flags >> 6) & 1, 1u);
    EXPECT_EQ(mem_read16(MAP + 48), 0u);
}

TEST_F(MapCellActions, CommandOnlyInTheSettledState) {
    const u32 obj = object(4, 4, 9);
    const struct {
        u32 current, requested, result;
    } cases[] = {{1, 1, 0x120}, {1, 2, 0xFFFFFFFF}, {0, 1, 0xFFFFFFFF}};
    for (const auto &c : cases) {
        mem_write32(0x027E077C, c.current);
        mem_write32(0x027E0780, c.requested);
        EXPECT_EQ(call_with(map_cell_object_command, {HOLDER, at(4, 4), 77}), c.result);
    }
    EXPECT_EQ(calls.slot12, (std::vector<std::vector<u32>>{{obj, 77}}));
    mem_write32(0x027E077C, 1);
    EXPECT_EQ(call_with(map_cell_object_command, {HOLDER, at(5, 5), 77}), 0xFFFFFFFFu);
}

TEST_F(MapCellActions, NeighboursReactWithinTheHeightWindow) {
    mem_write32(0x027E0F98, 0);
    EXPECT_EQ(call_with(map_cell_neighbour_action, {HOLDER, at(0, 3), 1}), 0xFFFFFFFFu);
    EXPECT_EQ(calls.shakes, (std::vector<std::vector<u32>>{{MANAGER0, 7}}));

    // Heights are the cell's step x 1024; the player stands at 205.
    mem_write32(0x027E0F98, 205);
    const u32 centre_obj = object(0, 3, 1), right = object(1, 4, 1), low = object(1, 2, 1);
    (void)low;
    mem_write8(cell_word(1, 2) + 1, (u8)-1);  // -1024: out of the window
    object(2, 3, 1);                           // column 2 is not a neighbour
    // 205 = 0.05 exactly: visited; the step of 0 at 206 would not be.
    EXPECT_EQ(call_with(map_cell_neighbour_action, {HOLDER, at(0, 3), 2}), 0x142u);
    ASSERT_EQ(calls.slot14.size(), 2u);
    EXPECT_EQ(calls.slot14[0], (std::vector<u32>{centre_obj, 2, 0, POS}));
    EXPECT_EQ(calls.slot14[1], (std::vector<u32>{right, 2, 1, POS}));
    EXPECT_EQ(calls.shakes.back(), (std::vector<u32>{MANAGER0, 6}));
    mem_write32(0x027E0F98, 206);
    calls.slot14.clear();
    EXPECT_EQ(call_with(map_cell_neighbour_action, {HOLDER, at(0, 3), 2}), 0xFFFFFFFFu);
}

TEST_F(MapCellActions, ValueForACell) {
    set_slot(36, [](CpuContext *c) { c->r[0] = mem_read8(c->r[1]) * 0x100 + mem_read8(c->r[1] + 1) + c->r[2]; });
    EXPECT_EQ(call_with(scene_vcall_slot36_bytes, {HOLDER, 3, 5, 0x10000}), 0x10305u);
}

}  // namespace
