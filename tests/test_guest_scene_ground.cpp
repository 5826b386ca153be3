// The base map's ground queries over the fixture map: which cells the grid
// answers and which go to the collision records, map objects and floor
// shapes standing in, the downward cast with its 1.0 limit, and the floor
// record and floor object under a position. Candidates, segment hits and
// shape boxes come from stand-ins of the collision code driven by tables.
#include <algorithm>
#include <vector>
#include "scene_holder_fixture.h"

using namespace scene_fixture;

namespace {

constexpr u32 COLLISION_WORD = 0x027E0F6C;
constexpr u32 MC = 0x02260000, RECORDS = 0x02261000, SHAPES = 0x02262000;
constexpr u32 SHAPE_OBJS = 0x02263000, SHAPE_VTABLE = 0x02264000, SHAPE_CODE = 0x02264100;
constexpr u32 OBJ = 0x02265000, OBJ_VTABLE = 0x02265100, OBJ_CODE = 0x02265200;
constexpr u32 POS = 0x02266000, OUT = 0x02266100, NORMAL = 0x02266200;

constexpr i32 Y = 20480;                  // the position's height (5.0)
constexpr i32 X = -16384 + 2 * 4096 + 2048;  // the centre of column 2 (and row 2)
constexpr i32 CELL_TOP = 4096;            // the fixture cell's top (step 4)
constexpr i32 OBJECT_BASE = 1000;

// Shape fields of the test shapes: +4 enabled, +5 solid, +12 kind; +32
// accepts, +36 its box top, +40 its height.
u32 shape(u32 i) { return SHAPE_OBJS + 0x40 * i; }
void make_shape(u32 s, u32 kind, u32 accepts, i32 top, u32 enabled = 1, u32 solid = 1) {
    mem_write32(s, SHAPE_VTABLE);
    mem_write8(s + 4, (u8)enabled);
    mem_write8(s + 5, (u8)solid);
    mem_write32(s + 12, 0xFFFFFFE0u | kind);
    mem_write32(s + 32, accepts);
    mem_write32(s + 36, (u32)top);
    mem_write32(s + 40, (u32)OBJECT_BASE);
}

// Candidate lists and segment fractions the collision code answers with.
std::vector<u16> point_candidates, box_candidates;
u32 point_result_override;  // 0: the list's size
u32 segment_tests;
bool segment_args_ok;
u32 query_box_seen[6];

void query_point(CpuContext *c) {
    for (u32 i = 0; i < point_candidates.size(); i++) mem_write16(c->r[3] + 2 * i, point_candidates[i]);
    const bool args_ok = c->r[0] == MC && c->r[2] == 2 && mem_read32(c->r[13]) == 32 && mem_read32(c->r[13] + 4) == 0;
    c->r[0] = !args_ok ? 0 : point_result_override ? point_result_override : (u32)point_candidates.size();
}
void query_box(CpuContext *c) {
    for (u32 i = 0; i < 6; i++) query_box_seen[i] = mem_read32(c->r[1] + 4 * i);
    for (u32 i = 0; i < box_candidates.size(); i++) mem_write16(c->r[3] + 2 * i, box_candidates[i]);
    const bool args_ok = c->r[0] == MC && c->r[2] == 8 && mem_read32(c->r[13]) == 32 && mem_read32(c->r[13] + 4) == 0;
    c->r[0] = args_ok ? (u32)box_candidates.size() : 0;
}
// A record's word +72 holds the fraction it is hit at, negative for a miss.
// The segment runs 16 units down from the position.
void segment_test(CpuContext *c) {
    segment_tests++;
    const bool in_records = c->r[0] >= RECORDS && c->r[0] < RECORDS + 76 * 64;
    segment_args_ok &= !in_records && c->r[1] == POS && mem_read32(c->r[2]) == 0 &&
                       (i32)mem_read32(c->r[2] + 4) == -65536 && mem_read32(c->r[2] + 8) == 0;
    const i32 t = (i32)mem_read32(c->r[0] + 72);
    if (t < 0) {
        c->r[0] = 0;
        return;
    }
    mem_write32(c->r[3], (u32)t);
    c->r[0] = 1;
}

class SceneGround : public SceneHolderTest {
protected:
    void SetUp() override {
        SceneHolderTest::SetUp();
        make_map(8, 8);
        make_holder();
        mem_write8(MAP + 14, 1);  // the grid answers
        mem_write32(COLLISION_WORD, MC);
        mem_write32(MC + 32, RECORDS);
        mem_write32(MC + 64, SHAPES);
        for (u32 i = 0; i < 64; i++) {
            const u32 r = RECORDS + 76 * i;
            for (u32 o = 0; o < 76; o += 4) mem_write32(r + o, 0);
            put_vec(r + 8, (i32)(100 + i), (i32)(200 + i), (i32)(300 + i));
            mem_write32(r + 72, (u32)-1);
        }
        point_candidates.clear();
        box_candidates.clear();
        point_result_override = 0;
        segment_tests = 0;
        segment_args_ok = true;
        dispatch_register_host(ADDR(col_query_point), 0, query_point);
        dispatch_register_host(ADDR(col_query_box), 0, query_box);
        dispatch_register_host(ADDR(col_segment_test), 0, segment_test);
        dispatch_register_host(ADDR(aabb_grow), 0, [](CpuContext *c) {
            for (u32 i = 0; i < 3; i++) {
                mem_write32(c->r[0] + 4 * i, mem_read32(c->r[0] + 4 * i) - c->r[1]);
                mem_write32(c->r[0] + 12 + 4 * i, mem_read32(c->r[0] + 12 + 4 * i) + c->r[1]);
            }
        });
        // The shape classes: slot 11 box (top at +16), 17 height, 18 accepts.
        mem_write32(SHAPE_VTABLE + 11 * 4, SHAPE_CODE + 0);
        mem_write32(SHAPE_VTABLE + 17 * 4, SHAPE_CODE + 4);
        mem_write32(SHAPE_VTABLE + 18 * 4, SHAPE_CODE + 8);
        dispatch_register_host(SHAPE_CODE + 0, 0, [](CpuContext *c) { mem_write32(c->r[1] + 16, mem_read32(c->r[0] + 36)); });
        dispatch_register_host(SHAPE_CODE + 4, 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 40); });
        dispatch_register_host(SHAPE_CODE + 8, 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 32); });
        // The map object: slot 21 its shape (+40), slot 22 whether it
        // carries a floor (+44).
        mem_write32(OBJ, OBJ_VTABLE);
        mem_write32(OBJ_VTABLE + 21 * 4, OBJ_CODE + 0);
        mem_write32(OBJ_VTABLE + 22 * 4, OBJ_CODE + 4);
        dispatch_register_host(OBJ_CODE + 0, 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 40); });
        dispatch_register_host(OBJ_CODE + 4, 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 44); });
        dispatch_register_host(ADDR(map_object_shape_accepts), 0, [](CpuContext *c) {
            const u32 s = mem_read32(c->r[0] + 40);
            c->r[0] = s != 0 ? mem_read32(s + 32) : 0;
        });
        mem_write8(cell_word(2, 2) + 1, 4);  // the cell's top: 4 x 1,024
        put_vec(POS, X, Y, X);
    }

    void cell_attr(i32 attr) { mem_write8(cell_word(2, 2), (u8)attr); }
    // Record i hit at fraction t (negative: missed), candidate index i.
    void hits(std::initializer_list<i32> ts) {
        u16 i = 0;
        for (i32 t : ts) {
            mem_write32(RECORDS + 76 * i + 72, (u32)t);
            point_candidates.push_back(i++);
        }
    }
    void object_in_cell(u32 carries = 1, u32 solid = 1, u32 accepts = 1, bool has_shape = true) {
        make_shape(shape(10), 5, accepts, 0, 1, solid);
        mem_write32(OBJ + 40, has_shape ? shape(10) : 0);
        mem_write32(OBJ + 44, carries);
        put_object(2, 2, OBJ);
    }
    void floor_shape(i32 top) {
        make_shape(shape(1), 5, 1, top);
        mem_write32(SHAPES + 4, shape(1));
        box_candidates = {1};
    }
};

i32 cast(i32 t) { return Y - 16 * t; }

TEST_F(SceneGround, GroundHeightPaths) {
    // The cell's attribute picks the path; the mode, the map's switches and
    // the cell's flag 5 decide how the grid path goes on.
    const struct Case {
        const char *what;
        i32 attr;
        u32 mode;
        u8 grid_on, grid_off_8, flag5;
        bool object;
        i32 shape_top;  // 0: no floor shape
        std::initializer_list<i32> ts;
        i32 height;
    } cases[] = {
        {"grid, mode 1: the cell's top despite the object", 0, 1, 1, 0, 0, true, 0, {512}, CELL_TOP},
        {"grid, mode 0: the object stands in", 0, 0, 1, 0, 0, true, 0, {512}, OBJECT_BASE + CELL_TOP},
        {"grid, mode 0: a floor shape at or below", 0, 0, 1, 0, 0, false, 8192, {512}, 8192},
        {"grid, mode 0: a floor shape above is ignored", 0, 0, 1, 0, 0, false, 24576, {512}, CELL_TOP},
        {"grid switched off: the cast", 0, 1, 0, 0, 0, false, 0, {512}, cast(512)},
        {"grid, flag 5: the cast", 0, 1, 1, 0, 1, false, 0, {512}, cast(512)},
        {"grid, byte 8: the cast", 0, 1, 1, 1, 0, false, 0, {512}, cast(512)},
        {"grid, flag 5, nothing hit: the cell's top", 0, 1, 1, 0, 1, false, 0, {}, CELL_TOP},
        {"a negative attribute is a grid cell", -1, 1, 1, 0, 0, false, 0, {512}, CELL_TOP},
        {"53, mode 0: objects ignored, the cast", 53, 0, 1, 0, 0, true, 8192, {512}, cast(512)},
        {"53, mode 1: the object", 53, 1, 1, 0, 0, true, 0, {512}, OBJECT_BASE + CELL_TOP},
        {"53, mode 1: a floor shape at or below", 53, 1, 1, 0, 0, false, 8192, {512}, 8192},
        {"53, mode 1: a floor shape above, the cast", 53, 1, 1, 0, 0, false, 24576, {512}, cast(512)},
        {"collision: nothing hit", 8, 1, 1, 0, 0, false, 0, {}, CELL_TOP},
        {"collision: the nearest of three", 8, 0, 1, 0, 0, true, 0, {3000, 1000, 2000}, cast(1000)},
        {"collision: a miss and a hit", 80, 1, 1, 0, 0, false, 0, {-1, 2048}, cast(2048)},
        {"collision: at the segment's end", 1, 1, 1, 0, 0, false, 0, {4096}, Y - 65536},
        {"collision: beyond the segment's end", 64, 1, 1, 0, 0, false, 0, {4097}, CELL_TOP},
    };
    for (const Case &c : cases) {
        SetUp();
        cell_attr(c.attr);
        mem_write8(MAP + 14, c.grid_on);
        mem_write8(MAP + 8, c.grid_off_8);
        mem_write8(cell_word(2, 2) + 2, (u8)(c.flag5 << 5));
        if (c.object) object_in_cell();
        if (c.shape_top) floor_shape(c.shape_top);
        hits(c.ts);
        EXPECT_EQ((i32)call_with(scene_map_ground_height, {MAP, POS, c.mode}), c.height) << c.what;
        EXPECT_TRUE(segment_args_ok) << c.what;
    }
}

TEST_F(SceneGround, EveryCollisionAttributeCasts) {
    const i32 collision[] = {1, 2, 3, 4, 8, 9, 22, 23, 25, 29, 30, 31, 39, 40, 41, 48, 64, 80};
    hits({512});
    for (i32 a = -2; a < 256; a++) {
        if (a == 53) continue;
        cell_attr(a);
        const bool casts = std::find(std::begin(collision), std::end(collision), a) != std::end(collision);
        EXPECT_EQ((i32)call_with(scene_map_ground_height, {MAP, POS, 1}), casts ? cast(512) : CELL_TOP) << a;
    }
}

TEST_F(SceneGround, GroundSampleGivesHeightAndNormal) {
    const struct Case {
        const char *what;
        i32 attr;
        u8 grid_on, flag5;
        bool object;
        std::initializer_list<i32> ts;
        i32 height;
        i32 normal[3];
        bool hit;
    } cases[] = {
        {"grid", 0, 1, 0, true, {512}, CELL_TOP, {0, 4096, 0}, false},
        {"53 casts and ignores the object", 53, 1, 0, true, {-1, 512}, cast(512), {101, 201, 301}, true},
        {"53, nothing hit", 53, 1, 0, true, {}, CELL_TOP, {0, 4096, 0}, false},
        {"collision, nearest of two", 9, 1, 0, false, {700, 600}, cast(600), {101, 201, 301}, true},
        {"collision beyond the segment's end", 9, 1, 0, false, {4097}, CELL_TOP, {0, 4096, 0}, false},
        {"grid switched off", 0, 0, 0, false, {1024}, cast(1024), {100, 200, 300}, true},
        {"grid, flag 5", 0, 1, 1, false, {1024}, cast(1024), {100, 200, 300}, true},
    };
    for (const Case &c : cases) {
        SetUp();
        cell_attr(c.attr);
        mem_write8(MAP + 14, c.grid_on);
        mem_write8(cell_word(2, 2) + 2, (u8)(c.flag5 << 5));
        if (c.object) object_in_cell();
        hits(c.ts);
        const u32 r = call_with(scene_map_ground_sample, {MAP, POS, OUT, NORMAL});
        // Never 0: the out height's address for a hit, else 1.0.
        EXPECT_EQ(r, c.hit ? OUT : 4096u) << c.what;
        EXPECT_EQ((i32)mem_read32(OUT), c.height) << c.what;
        for (u32 k = 0; k < 3; k++) EXPECT_EQ((i32)mem_read32(NORMAL + 4 * k), c.normal[k]) << c.what << " " << k;
    }
}

TEST_F(SceneGround, NearestFloorRecordHasNoOneUnitLimit) {
    EXPECT_EQ(call_with(scene_map_nearest_floor_record, {MAP, POS}), 0xFFFFu);
    EXPECT_EQ(segment_tests, 0u);
    const struct { std::initializer_list<u16> indices; std::initializer_list<i32> ts; u32 found; } cases[] = {
        {{5, 9, 2}, {3000, 6000, 1000}, 2}, {{5, 9}, {-1, 6000}, 9}, {{4}, {8192}, 0xFFFF}, {{7, 3}, {8191, -1}, 7}};
    for (const auto &c : cases) {
        SetUp();
        auto t = c.ts.begin();
        for (u16 idx : c.indices) {
            mem_write32(RECORDS + 76 * idx + 72, (u32)*t++);
            point_candidates.push_back(idx);
        }
        EXPECT_EQ(call_with(scene_map_nearest_floor_record, {MAP, POS}), c.found);
    }
}

// More candidates than the buffer holds: the gatherer fills the 32 entries
// and answers 0xFFFFFFFF; the cast uses those 32 and ends.
TEST_F(SceneGround, OverfullCandidateBufferUsesWhatWasWritten) {
    cell_attr(8);
    for (u16 i = 0; i < 32; i++) point_candidates.push_back(i);
    mem_write32(RECORDS + 76 * 31 + 72, 1024);
    point_result_override = 0xFFFFFFFF;
    EXPECT_EQ((i32)call_with(scene_map_ground_height, {MAP, POS, 1}), cast(1024));
    EXPECT_EQ(segment_tests, 32u);
    EXPECT_EQ(call_with(scene_map_nearest_floor_record, {MAP, POS}), 31u);
}

TEST_F(SceneGround, FloorObjectsTakePartOnlyWhenEnabledSolidAndOfAFloorKind) {
    // Table entries: 0 empty, 1 kind 2 accepting, 2 not enabled, 3 not
    // solid, 4 kind 3 refusing, 5 kind 3 accepting, 6 kind 9 accepting.
    make_shape(shape(1), 2, 1, 100);
    make_shape(shape(2), 4, 1, 200, 0, 1);
    make_shape(shape(3), 4, 1, 300, 1, 0);
    make_shape(shape(4), 3, 0, 400);
    make_shape(shape(5), 3, 1, 8192);
    make_shape(shape(6), 9, 1, 600);
    mem_write32(SHAPES, 0);
    for (u32 i = 1; i <= 6; i++) mem_write32(SHAPES + 4 * i, shape(i));
    const struct { std::initializer_list<u16> candidates; u32 found; i32 top; } cases[] = {
        {{0, 1, 2, 3, 4, 5, 6}, shape(5), 8192}, {{6, 5}, shape(6), 600}, {{1}, 0, 0}, {{0, 2, 3, 4}, 0, 0}, {{}, 0, 0}};
    for (const auto &c : cases) {
        box_candidates = c.candidates;
        EXPECT_EQ(call_with(scene_map_find_floor_object, {MAP, POS}), c.found);
        // The box around the position grown by 0.5.
        const i32 box[6] = {X - 2048, Y - 2048, X - 2048, X + 2048, Y + 2048, X + 2048};
        for (int i = 0; i < 6; i++) EXPECT_EQ((i32)query_box_seen[i], box[i]) << i;
        mem_write32(OUT, 0xEEEE);
        EXPECT_EQ(call_with(scene_map_floor_object_height, {MAP, POS, OUT}), c.found ? 1u : 0u);
        EXPECT_EQ((i32)mem_read32(OUT), c.found ? c.top : 0xEEEE);
    }
}

TEST_F(SceneGround, CellObjectHeight) {
    const struct { const char *what; bool object; u32 carries, solid, accepts; bool has_shape; u32 result; } cases[] = {
        {"no object", false, 1, 1, 1, true, 0},
        {"carries no floor", true, 0, 1, 1, true, 0},
        {"no shape", true, 1, 1, 1, false, 0},
        {"shape not solid", true, 1, 0, 1, true, 0},
        {"shape refuses the position", true, 1, 1, 0, true, 0},
        {"shape's height over the cell's top", true, 1, 1, 1, true, 1},
    };
    for (const auto &c : cases) {
        SetUp();
        if (c.object) object_in_cell(c.carries, c.solid, c.accepts, c.has_shape);
        mem_write32(OUT, 0xEEEE);
        EXPECT_EQ(call_with(scene_map_cell_object_height, {MAP, POS, OUT}), c.result) << c.what;
        EXPECT_EQ((i32)mem_read32(OUT), c.result ? OBJECT_BASE + CELL_TOP : 0xEEEE) << c.what;
    }
}

// A placed map asked through the scene holder alone: its virtual table
// leads to the base class's ground queries, which find the cell through
// the holder again.
TEST_F(SceneGround, ThroughTheHolder) {
    constexpr i32 OX = 40960, OZ = -20480;
    place(OX, 0, OZ, OX - 16384, OZ - 16384, OX + 16384, OZ + 16384);
    mem_write32(VTABLE + 26 * 4, ADDR(scene_map_ground_height));
    mem_write32(VTABLE + 27 * 4, ADDR(scene_map_ground_sample));
    mem_write32(VTABLE + 28 * 4, ADDR(scene_map_nearest_floor_record));
    // Cell (2, 2): a grid cell with an object; cell (5, 1): a collision cell.
    object_in_cell();
    mem_write8(cell_word(5, 1), 30);
    mem_write8(cell_word(5, 1) + 1, 1);
    hits({256});
    // The centre of cell (2, 2) in the world, its height by the grid: the
    // holder's cell routine asks with flag 1, so the object does not count.
    EXPECT_EQ((i32)call_with(scene_cell_to_world, {HOLDER, OUT, 0x0202}), CELL_TOP);
    EXPECT_EQ((i32)mem_read32(OUT + 0), OX + X);
    EXPECT_EQ((i32)mem_read32(OUT + 8), OZ + X);
    // From the same point with flag 0 the object stands in.
    put_vec(POS, OX + X, Y, OZ + X);
    EXPECT_EQ((i32)call_with(scene_ground_height_xz, {HOLDER, POS, 0}), OBJECT_BASE + CELL_TOP);
    // Cell (5, 1) casts: the record hit a sixteenth of the way down.
    put_vec(POS, OX - 16384 + 5 * 4096 + 10, Y, OZ - 16384 + 4096 + 10);
    EXPECT_EQ((i32)call_with(vcall_slot26_thunk, {HOLDER, POS, 1}), cast(256));
    EXPECT_EQ(call_with(scene_vcall_slot27, {HOLDER, POS, OUT, NORMAL}), OUT);
    EXPECT_EQ((i32)mem_read32(OUT), cast(256));
    EXPECT_EQ((i32)mem_read32(NORMAL + 4), 200);
    EXPECT_EQ(call_with(scene_vcall_slot28, {HOLDER, POS}), 0u);
    EXPECT_TRUE(segment_args_ok);
    // The half cell under the point and back: its height by the cast.
    call_with(scene_half_cell_of_world, {HOLDER, POS, OUT});
    EXPECT_EQ(mem_read16(OUT + 0), 10u);
    EXPECT_EQ(mem_read16(OUT + 2), 2u);
    call_with(scene_half_cell_to_world, {HOLDER, OUT, OUT + 0x20});
    EXPECT_EQ((i32)mem_read32(OUT + 0x20), OX - 16384 + 10 * 2048);
    EXPECT_EQ((i32)mem_read32(OUT + 0x24), 0 - 16 * 256);
}

}  // namespace
