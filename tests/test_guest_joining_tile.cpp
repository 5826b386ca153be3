// Joining tiles through their whole life: the profile registered by a fake
// static initialiser, creation through the map-object list, the shape and
// turn each tile picks from the tiles around it, its model, states and
// drawing.
#include "guest_fixture.h"
#include "map_object_fixture.h"

using namespace map_object_fixture;

namespace {

constexpr u32 TILE_TABLE = 0x020E283C;
constexpr u32 COLUMN_OFFSETS = 0x020DAFB0, ROW_OFFSETS = 0x020DAFD0;
constexpr u32 OBJECT_HEAP_WORD = 0x027E0F84, OBJECT_HEAP_RECORD = 0x02295000;
constexpr u32 DRAWER_TABLE = 0x02295100, DRAWER_CODE = 0x02295200, OTHER_TABLE = 0x02295300;
constexpr u32 JOIN_PROFILE = 0x02295400;
constexpr u32 SINCOS = 0x02050F10;

std::vector<std::vector<u32>> drawer_calls;
u32 cell_queries;

class JoiningTile : public MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        drawer_calls.clear();
        mem_write32(OBJECT_HEAP_WORD, OBJECT_HEAP_RECORD);
        mem_write32(OBJECT_HEAP_RECORD, heap);
        // The class table as the cartridge holds it (slot 29: no second array).
        for (u32 s = 0; s < 40; s++) mem_write32(TILE_TABLE + 4 * s, CLASS_CODE + 4 * 29);
        mem_write32(TILE_TABLE + 0, FN_PTR(joining_tile_dtor));
        mem_write32(TILE_TABLE + 4, FN_PTR(joining_tile_delete));
        mem_write32(TILE_TABLE + 8, FN_PTR(joining_tile_init));
        mem_write32(TILE_TABLE + 28, FN_PTR(joining_tile_kind));
        mem_write32(TILE_TABLE + 128, FN_PTR(joining_tile_set_state));
        const i32 dc[8] = {-1, 1, 0, 0, -1, 1, -1, 1}, dr[8] = {0, 0, -1, 1, -1, -1, 1, 1};
        for (u32 i = 0; i < 8; i++) {
            mem_write32(COLUMN_OFFSETS + 4 * i, (u32)dc[i]);
            mem_write32(ROW_OFFSETS + 4 * i, (u32)dr[i]);
        }
        for (u32 s = 0; s < 8; s++) mem_write32(DRAWER_TABLE + 4 * s, DRAWER_CODE + 4 * s);
        dispatch_register_host(ADDR(shape_drawer_ctor), 0, [](CpuContext *c) {
            mem_write32(c->r[0], DRAWER_TABLE);
            mem_write32(c->r[0] + 4, c->r[1]);
            mem_write16(c->r[0] + 8, (u16)c->r[2]);
            mem_write16(c->r[0] + 10, (u16)c->r[3]);
        });
        dispatch_register_host(ADDR(base_dtor_empty), 0, [](CpuContext *) {});
        dispatch_register_host(DRAWER_CODE + 12, 0, [](CpuContext *c) { drawer_calls.push_back({3, c->r[0], c->r[1]}); });
        dispatch_register_host(DRAWER_CODE + 20, 0, [](CpuContext *c) {
            drawer_calls.push_back({5, c->r[0], mem_read32(c->r[1]), mem_read32(c->r[1] + 8), c->r[2]});
        });
        dispatch_register_host(ADDR(resource_set_find_entry), 0, [](CpuContext *c) {
            EXPECT_EQ(c->r[0], SETS);
            EXPECT_EQ(c->r[1], 14u);
            c->r[0] = 0x7000 + c->r[2];
        });
        // What the overlay's static initialiser does for kind 4.
        call_with(id_profile_register, {JOIN_PROFILE, 4, FN_PTR(joining_tile_create)});
        set_limit(64);
    }

    u32 tile(u32 c, u32 r, u16 yaw = 0x1234) {
        mem_write32(POSITION + 0, c * 4096);
        mem_write32(POSITION + 4, 0);
        mem_write32(POSITION + 8, r * 4096);
        const u32 obj = call_with(kind_table_create_and_add, {LIST, 4, 0, c}, {r, POSITION, yaw, PLACEMENT});
        EXPECT_NE(obj, 0u);
        put_object(c, r, obj);
        return obj;
    }
    void connect(u32 obj) {
        mem_write32(LIST_WORD, LIST);
        call_with(joining_tile_connect, {obj});
    }
};

TEST_F(JoiningTile, CreatedThroughTheListAsKind4) {
    const u32 obj = tile(2, 3, 0x4000);
    EXPECT_EQ(mem_read32(obj), TILE_TABLE);
    EXPECT_EQ(mem_read32(obj + 4), (9u & ~2u) | 0x10) << "init: bit 1 cleared, bit 4 set";
    EXPECT_EQ(mem_read32(obj + 8), 0u);
    EXPECT_EQ(mem_read16(obj + 12), 0x4000u);
    EXPECT_EQ(mem_read8(obj + 20), 2u);
    EXPECT_EQ(mem_read8(obj + 21), 3u);
    EXPECT_EQ(mem_read32(obj + 56), 0u);
    EXPECT_EQ(mem_read32(obj + 60), DRAWER_TABLE);
    EXPECT_EQ(call_with(map_object_list_find_kind, {LIST, 4}), obj);
    EXPECT_EQ(call_with(map_object_list_remove_delete, {LIST, obj}), 1u);
    EXPECT_EQ(mem_read32(LIST + 16), 0u);
}

// The tile at (3, 3) among neighbours in the entries named: entries 0-3 are
// left, right, above, below; 4-7 the diagonals.
TEST_F(JoiningTile, ShapeAndTurnFromTheNeighbours) {
    const i32 dc[8] = {-1, 1, 0, 0, -1, 1, -1, 1}, dr[8] = {0, 0, -1, 1, -1, -1, 1, 1};
    const struct {
        std::vector<u32> entries;
        u32 shape, yaw;
    } cases[] = {
        {{}, 0, 0x1234},        {{0, 1, 2, 3}, 0, 0x1234}, {{2, 3}, 0, 0x1234},     {{0, 1}, 0, 0xC000},
        {{2, 1}, 1, 0x1234},    {{3, 1}, 1, 0x4000},       {{3, 0}, 1, 0x8000},     {{2, 0}, 1, 0xC000},
        {{0}, 2, 0xC000},       {{1}, 2, 0x4000},          {{2}, 2, 0},             {{3}, 2, 0x8000},
        {{4, 5, 6, 7}, 0, 0x1234}, {{2, 4, 5}, 2, 0},
    };
    for (const auto &c : cases) {
        make_map(8, 8);
        mem_write32(LIST + 16, 0);
        mem_write32(LIST + 28, 0);
        const u32 centre = tile(3, 3);
        for (u32 e : c.entries) tile((u32)(3 + dc[e]), (u32)(3 + dr[e]));
        drawer_calls.clear();
        connect(centre);
        EXPECT_EQ(mem_read32(centre + 56), c.shape) << c.entries.size();
        EXPECT_EQ(mem_read16(centre + 12), c.yaw) << c.entries.size();
        ASSERT_EQ(drawer_calls.size(), 1u);
        EXPECT_EQ(drawer_calls[0], (std::vector<u32>{3, centre + 60, 0x7000 + c.shape}));
    }
}

TEST_F(JoiningTile, OtherKindsAndTheGridEdgeDoNotJoin) {
    const u32 edge = tile(0, 0);
    const u32 other = 0x02296000;
    for (u32 o = 0; o < 0x80; o += 4) mem_write32(other + o, 0);
    mem_write32(other, CLASS_TABLE);
    mem_write32(other + OBJ_KIND, 5);
    put_object(1, 0, other);  // entry 1, another kind
    cell_queries = 0;
    set_slot(30, [](CpuContext *c) {
        cell_queries++;
        EXPECT_LT(mem_read8(c->r[1]), 8u);
        EXPECT_LT(mem_read8(c->r[1] + 1), 8u);
        slot_object_at(c);
    });
    connect(edge);
    EXPECT_EQ(mem_read32(edge + 56), 0u);
    EXPECT_EQ(mem_read16(edge + 12), 0x1234u);
    EXPECT_EQ(cell_queries, 3u) << "right, below and the lower-right diagonal only";
}

TEST_F(JoiningTile, StatesAndDrawing) {
    const u32 obj = tile(4, 4);
    const struct {
        u32 state, flags_after;
    } cases[] = {{0, 0x1D}, {2, 0x1D}, {1, 0x1C}};
    for (const auto &c : cases) {
        mem_write32(obj + 4, 0x1D);
        EXPECT_EQ(call_with(joining_tile_set_state, {obj, c.state}), 1u);
        EXPECT_EQ(mem_read32(obj + 8), c.state);
        EXPECT_EQ(mem_read32(obj + 4), c.flags_after);
    }
    EXPECT_EQ(call_with(joining_tile_kind, {obj}), 4u);
    // Yaw 0xC000 reads table entry 0xC00: sine -1, cosine 0.
    mem_write16(SINCOS + 4 * 0xC00, (u16)-4096);
    mem_write16(SINCOS + 4 * 0xC00 + 2, 0);
    mem_write16(obj + 12, 0xC000);
    drawer_calls.clear();
    call_with(joining_tile_draw, {obj});
    ASSERT_EQ(drawer_calls.size(), 1u);
    EXPECT_EQ(drawer_calls[0][0], 5u);
    EXPECT_EQ(drawer_calls[0][1], obj + 60);
    EXPECT_EQ(drawer_calls[0][2], 0u) << "cosine first on the diagonal";
    EXPECT_EQ(drawer_calls[0][4], obj + 24);
}

}  // namespace
