// Cell questions through the scene holder: raised cells, the attribute
// classification, the collision attribute word under a position, and the
// half cells under a shape handed to the map.
#include "scene_holder_world.h"

using namespace scene_fixture;

namespace {

constexpr u32 CELL = 0x02230000, OUT = 0x02230010, POS = 0x02230020;
constexpr u32 TOPS = 0x02232000;  // s32 cell-top height per cell
constexpr u32 FLOOR_OBJ = 0x02233000, RECORDS = 0x02234000, WORD_TABLE = 0x02235000;
constexpr u32 SHAPE = 0x02236000, SHAPE_VTABLE = 0x02236100, SHAPE_CODE = 0x02236200;

u32 floor_object, record_index;

class SceneHolderCells : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_scene(8, 8);
        set_slot(24, [](CpuContext *c) { c->r[0] = mem_read32(TOPS + 4 * cell_index(c->r[0], c->r[1])); });
        set_slot(29, [](CpuContext *c) {
            log_call("slot29 %08x", c->r[1]);
            c->r[0] = floor_object;
        });
        dispatch_register_host(ADDR(scene_vcall_slot28), 0, [](CpuContext *c) {
            log_call("slot28 %08x %08x", c->r[0], c->r[1]);
            c->r[0] = record_index;
        });
        // The collision object's word table indexed by the record's u16 +6.
        dispatch_register_host(ADDR(obj_word_table_load_for_record), 0, [](CpuContext *c) {
            const u32 table = mem_read32(c->r[1] + 20), records = mem_read32(c->r[1] + 32);
            mem_write32(c->r[0], mem_read32(table + 4 * mem_read16(records + 76 * c->r[2] + 6)));
        });
        mem_write32(COLLISION + 20, WORD_TABLE);
        mem_write32(COLLISION + 32, RECORDS);
        for (u32 s = 0; s < 20; s++) mem_write32(SHAPE_VTABLE + 4 * s, SHAPE_CODE + 4 * s);
        mem_write32(SHAPE, SHAPE_VTABLE);
        // Shape stand-ins: kind at +4, centre at +8, radius at +20, box at +24.
        dispatch_register_host(SHAPE_CODE + 4 * 2, 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 4); });
        dispatch_register_host(SHAPE_CODE + 4 * 15, 0, [](CpuContext *c) {
            for (u32 o = 0; o < 12; o += 4) mem_write32(c->r[1] + o, mem_read32(c->r[0] + 8 + o));
        });
        dispatch_register_host(SHAPE_CODE + 4 * 16, 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 20); });
        dispatch_register_host(SHAPE_CODE + 4 * 11, 0, [](CpuContext *c) {
            for (u32 o = 0; o < 24; o += 4) mem_write32(c->r[1] + o, mem_read32(c->r[0] + 24 + o));
        });
        set_slot(43, [](CpuContext *c) {
            log_call("visit %d %d value %u", (i16)mem_read16(c->r[1]), (i16)mem_read16(c->r[1] + 2), c->r[2]);
        });
    }
    void cell(u32 column, u32 row, u32 attr, i32 top, u32 flags = 0) {
        mem_write8(cell_word(column, row) + 0, (u8)attr);
        mem_write8(cell_word(column, row) + 2, (u8)flags);
        mem_write32(TOPS + 4 * (row * 8 + column), (u32)top);
        mem_write8(CELL + 0, (u8)column);
        mem_write8(CELL + 1, (u8)row);
    }
};

TEST_F(SceneHolderCells, RaisedCells) {
    // Threshold at its constructed 1.2 (4,915): attributes 27, 43, 78, 79
    // count as raised whatever their height; others by height, signed.
    const struct { u32 attr; i32 top; u32 raised; } cases[] = {
        {43, -8192, 1}, {27, 0, 1}, {78, 0, 1}, {79, 0, 1}, {5, 4915, 1}, {5, 4914, 0},
        {5, 100000, 1}, {5, -100000, 0}, {44, 0, 0},
    };
    for (const auto &k : cases) {
        cell(3, 2, k.attr, k.top);
        EXPECT_EQ(run(scene_cell_raised_test, HOLDER, CELL), k.raised) << k.attr << " " << k.top;
    }
    mem_write32(MAP + SM_RAISED, (u32)-4096);
    cell(3, 2, 5, -4096);
    EXPECT_EQ(run(scene_cell_raised_test, HOLDER, CELL), 1u);
}

TEST_F(SceneHolderCells, Classification) {
    const u32 in_set[] = {0, 8, 9, 11, 19, 21, 22, 24, 26, 32, 35, 37, 42, 44, 47, 49, 50, 53, 54, 56, 63, 65, 69, 77, 81, 84};
    const u32 out_of_set[] = {1, 7, 10, 20, 23, 25, 27, 31, 36, 43, 48, 51, 52, 55, 64, 70, 76, 78, 80, 85, 200, 255};
    for (u32 a : in_set) {
        cell(1, 1, a, 0);
        EXPECT_EQ(run(scene_cell_kind_classify, HOLDER, CELL), 1u) << a;
        cell(1, 1, a, 0, 1u << 7);  // flag 7 excludes the cell
        EXPECT_EQ(run(scene_cell_kind_classify, HOLDER, CELL), 0u) << a;
    }
    for (u32 a : out_of_set) {
        cell(1, 1, a, 0);
        EXPECT_EQ(run(scene_cell_kind_classify, HOLDER, CELL), 0u) << a;
    }
    // A negative attribute compares as a large unsigned number.
    set_slot(21, [](CpuContext *c) { c->r[0] = 0xFFFFFFFF; });
    cell(1, 1, 0, 0);
    EXPECT_EQ(run(scene_cell_kind_classify, HOLDER, CELL), 0u);
}

TEST_F(SceneHolderCells, CollisionWord) {
    set_vec(POS, 100, 200, 300);
    mem_write32(FLOOR_OBJ + 12, 0x1234);
    mem_write16(RECORDS + 76 * 3 + 6, 5);
    mem_write32(WORD_TABLE + 4 * 5, 0xABCD0005);
    const struct { u32 floor, record, word; bool asks_records; } cases[] = {
        {FLOOR_OBJ, 3, 0x1234, false},
        {0, 3, 0xABCD0005, true},
        {0, 0xFFFF, 0, true},
        {0, 0xFFFFFFFF, 0, true},  // an index sign-extended by the map class
    };
    for (const auto &k : cases) {
        call_log.clear();
        floor_object = k.floor;
        record_index = k.record;
        mem_write32(OUT, 0xEEEEEEEE);
        R(0) = OUT;
        R(1) = HOLDER;
        R(2) = POS;
        call(scene_collision_word_at);
        EXPECT_EQ(mem_read32(OUT), k.word);
        std::vector<std::string> expect = {"slot29 02230020"};
        if (k.asks_records) expect.push_back("slot28 02260000 02230020");
        EXPECT_EQ(call_log, expect);
    }
    // A floor object whose word is 0 gives 0 without looking at the records.
    call_log.clear();
    floor_object = FLOOR_OBJ;
    mem_write32(FLOOR_OBJ + 12, 0);
    R(0) = OUT;
    R(1) = HOLDER;
    R(2) = POS;
    call(scene_collision_word_at);
    EXPECT_EQ(mem_read32(OUT), 0u);
    EXPECT_EQ(call_log, std::vector<std::string>{"slot29 02230020"});
}

TEST_F(SceneHolderCells, HalfCellsUnderAShape) {
    set_bounds(-65536, -32768, 65536, 32768);
    // A circle of radius 0.25 centred 1.0 beyond the smallest corner: corners
    // 0.75 and 1.25 give half cells 2 and 3 on both axes.
    mem_write32(SHAPE + 4, 1);
    set_vec(SHAPE + 8, -65536 + 4096, 7777, -32768 + 4096);
    mem_write32(SHAPE + 20, 1024);
    run(scene_shape_half_cells_visit, HOLDER, SHAPE, 1);
    EXPECT_EQ(call_log, (std::vector<std::string>{"visit 2 2 value 1", "visit 2 3 value 1", "visit 3 2 value 1",
                                                   "visit 3 3 value 1"}));
    // A box: its own corners, y left alone; 3 x 1 half cells.
    call_log.clear();
    mem_write32(SHAPE + 4, 2);
    set_vec(SHAPE + 24, -65536 + 2048, -99999, -32768);
    set_vec(SHAPE + 36, -65536 + 6143, 99999, -32768 + 1023);
    run(scene_shape_half_cells_visit, HOLDER, SHAPE, 0);
    EXPECT_EQ(call_log, (std::vector<std::string>{"visit 1 0 value 0", "visit 2 0 value 0", "visit 3 0 value 0"}));
    // An inverted box and a shape of another kind visit nothing.
    call_log.clear();
    set_vec(SHAPE + 24, 0, 0, 8192);
    set_vec(SHAPE + 36, 0, 0, 0);
    run(scene_shape_half_cells_visit, HOLDER, SHAPE, 1);
    mem_write32(SHAPE + 4, 3);
    run(scene_shape_half_cells_visit, HOLDER, SHAPE, 1);
    EXPECT_TRUE(call_log.empty());
}

}  // namespace
