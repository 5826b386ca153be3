// The scene map's growable lists: the growth rule, appends that move a full
// list into fresh storage (old storage zeroed before it goes back), range
// erase, and destruction back to the heap's baseline.
#include <vector>
#include "scene_map_fixture.h"

using namespace scene_fixture;

namespace {

class SceneMapLists : public SceneMapTest {};

constexpr u32 LIST = 0x02230000, VALUE = 0x02230100;

// Seen by the mem_free stand-in: whether each freed block was zero over the
// bytes the test expects.
u32 zero_check_bytes = 0;
std::vector<bool> freed_zero;

TEST_F(SceneMapLists, GrowthRule) {
    const struct { GuestFn fn; u32 capacity, extra, expect; } cases[] = {
        {ptr_list_grow_capacity, 64, 1, 103},
        {ptr_list_grow_capacity, 0, 1, 1},
        {ptr_list_grow_capacity, 0, 7, 7},
        {camera_list_grow_capacity, 8, 1, 13},
        {start_point_list_grow_capacity, 64, 100, 164},
        // Past a third of the maximum: half the capacity again.
        {ptr_list_grow_capacity, 0x20000000, 1, 0x30000000},
        // Past two thirds: the maximum.
        {destination_list_grow_capacity, 0x08000000, 1, 0x0AAAAAAA},
    };
    for (const auto &c : cases) {
        mem_write32(LIST + 8, c.capacity);
        EXPECT_EQ(run(c.fn, LIST, c.extra), c.expect) << c.capacity << " + " << c.extra;
    }
}

TEST_F(SceneMapLists, PointerAppendMovesIntoFreshStorage) {
    reserve(LIST, 64, 4);
    const u32 old = mem_read32(LIST);
    for (u32 i = 0; i < 64; i++) mem_write32(old + 4 * i, 0x100 + i);
    mem_write32(LIST + 4, 64);
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *c) {
        bool zero = true;
        for (u32 i = 0; i < zero_check_bytes; i++) zero = zero && mem_read8(c->r[0] + i) == 0;
        freed_zero.push_back(zero);
    });
    zero_check_bytes = 64 * 4;
    freed_zero.clear();
    mem_write32(VALUE, 0xABCD);
    run(ptr_list_append_slow, LIST, VALUE);
    EXPECT_EQ(mem_read32(LIST + 4), 65u);
    EXPECT_EQ(mem_read32(LIST + 8), 103u);
    const u32 fresh = mem_read32(LIST);
    EXPECT_NE(fresh, old);
    for (u32 i = 0; i < 64; i++) ASSERT_EQ(mem_read32(fresh + 4 * i), 0x100 + i);
    EXPECT_EQ(mem_read32(fresh + 4 * 64), 0xABCDu);
    ASSERT_EQ(freed_zero.size(), 1u);
    EXPECT_TRUE(freed_zero[0]);
}

TEST_F(SceneMapLists, RecordAppendsCopyFieldsNotPadding) {
    const u32 base = heap_free();
    // A camera list reserved at 8 and full grows to 13.
    reserve(LIST, 8, 28);
    const u32 old = mem_read32(LIST);
    for (u32 i = 0; i < 8 * 28; i++) mem_write8(old + i, (u8)(i + 1));
    mem_write32(LIST + 4, 8);
    for (u32 i = 0; i < 28; i++) mem_write8(VALUE + i, (u8)(0xC0 + i));
    run(camera_list_append_slow, LIST, VALUE);
    EXPECT_EQ(mem_read32(LIST + 4), 9u);
    EXPECT_EQ(mem_read32(LIST + 8), 13u);
    const u32 fresh = mem_read32(LIST);
    const u32 last = fresh + 8 * 28;
    EXPECT_EQ(mem_read32(last), mem_read32(VALUE));
    EXPECT_EQ(mem_read8(last + 4), 0xC4);
    EXPECT_EQ(mem_read32(last + 8), mem_read32(VALUE + 8));
    EXPECT_EQ(mem_read16(last + 26), mem_read16(VALUE + 26));
    // Element 1's fields moved across.
    EXPECT_EQ(mem_read32(fresh + 28 + 12), 0x2C2B2A29u);
    run(camera_list_destroy, LIST);
    EXPECT_EQ(mem_read32(LIST + 4), 0u);
    EXPECT_EQ(heap_free(), base);

    // Start points and destinations: a list without storage grows to one.
    const struct { GuestFn slow, destroy; u32 size; } kinds[] = {
        {start_point_list_append_slow, start_point_list_destroy, 20},
        {destination_list_append_slow, destination_list_destroy, 24},
    };
    for (const auto &k : kinds) {
        mem_write32(LIST + 0, 0);
        mem_write32(LIST + 4, 0);
        mem_write32(LIST + 8, 0);
        for (u32 i = 0; i < k.size; i++) mem_write8(VALUE + i, (u8)(0x40 + i));
        run(k.slow, LIST, VALUE);
        EXPECT_EQ(mem_read32(LIST + 4), 1u);
        EXPECT_EQ(mem_read32(LIST + 8), 1u);
        const u32 e = mem_read32(LIST);
        EXPECT_EQ(mem_read32(e), mem_read32(VALUE));
        EXPECT_EQ(mem_read32(e + 16), mem_read32(VALUE + 16));
        run(k.destroy, LIST);
        EXPECT_EQ(heap_free(), base);
    }
    // Destroying a list that never had storage does nothing.
    mem_write32(LIST + 0, 0);
    EXPECT_EQ(run(ptr_list_destroy, LIST), LIST);
    EXPECT_EQ(heap_free(), base);
}

TEST_F(SceneMapLists, StartPointPaddingStaysUntouched) {
    mem_write32(LIST + 0, 0);
    mem_write32(LIST + 4, 0);
    mem_write32(LIST + 8, 0);
    for (u32 i = 0; i < 20; i++) mem_write8(VALUE + i, (u8)(0x40 + i));
    dispatch_register_host(ADDR(mem_alloc), 0, [](CpuContext *c) {
        for (u32 i = 0; i < c->r[0]; i++) mem_write8(0x02240000 + i, 0xEE);
        c->r[0] = 0x02240000;
    });
    run(start_point_list_append_slow, LIST, VALUE);
    EXPECT_EQ(mem_read8(0x02240000 + 14), 0x4E);
    EXPECT_EQ(mem_read8(0x02240000 + 15), 0xEE);  // padding never copied
}

TEST_F(SceneMapLists, EraseRange) {
    const u32 storage = 0x02231000;
    for (u32 i = 0; i < 5; i++) mem_write32(storage + 4 * i, 10 + i);
    mem_write32(LIST + 0, storage);
    mem_write32(LIST + 4, 5);
    mem_write32(LIST + 8, 8);
    EXPECT_EQ(run(vector_erase_range, LIST, storage + 4, storage + 4), storage + 4);
    EXPECT_EQ(mem_read32(LIST + 4), 5u);
    // Erasing the last two leaves three and returns the former fourth position.
    EXPECT_EQ(run(vector_erase_range, LIST, storage + 12, storage + 20), storage + 12);
    EXPECT_EQ(mem_read32(LIST + 4), 3u);
    // Erasing from the middle moves the tail down in order.
    EXPECT_EQ(run(vector_erase_range, LIST, storage, storage + 4), storage);
    EXPECT_EQ(mem_read32(LIST + 4), 2u);
    EXPECT_EQ(mem_read32(storage), 11u);
    EXPECT_EQ(mem_read32(storage + 4), 12u);
}

TEST_F(SceneMapLists, LengthErrorStopsTheGame) {
    mem_write32(LIST + 8, 0x3FFFFFFF);
    EXPECT_DEATH(run(ptr_list_grow_capacity, LIST, 1), "length error");
}

}  // namespace
