// The character block pool: blocks from both ends of one buffer, their
// upload to sprite character memory, and the two limits the game leaves
// unchecked (20 slots per allocator, the ends meeting).
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 POOL = 0x02068E70;
constexpr u32 UP = POOL + 8, DOWN = POOL + 348;
constexpr u32 BUFFER = 0x02200000;
constexpr u32 SIZE = 0x4700;

struct Upload { u32 block, target, engine; bool descriptor_clear; };
std::vector<Upload> uploads;

class CharBlockPool : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        uploads.clear();
        dispatch_register_host(ADDR(g2d_load_image), 0, [](CpuContext *c) {
            const u32 d = c->r[3];
            uploads.push_back({c->r[0], c->r[1], c->r[2],
                               mem_read32(d) == 0xFFFFFFFF && mem_read32(d + 4) == 0xFFFFFFFF &&
                                   mem_read32(d + 8) == 0xFFFFFFFF});
        });
        // Built at start-up with no buffer, then given one as the 2D
        // layer's set-up does.
        R(0) = POOL;
        call(char_block_pool_ctor);
        mem_write32(POOL, BUFFER);
        mem_write32(POOL + 4, SIZE);
        mem_write32(DOWN + 328, SIZE / 4);
        for (u32 a : {UP, DOWN}) {
            R(0) = a;
            call(char_block_alloc_reset);
        }
    }
    u32 take(u32 alloc, u32 units, u32 target, u32 engine = 0) {
        R(0) = alloc;
        R(1) = units;
        R(2) = target;
        R(3) = engine;
        call(char_block_alloc_take);
        return R(0);
    }
    u32 address(u32 slot) {
        R(0) = slot;
        call(char_block_slot_address);
        return R(0);
    }
};

TEST_F(CharBlockPool, ConstructedEmptyWithFreeSlots) {
    R(0) = POOL;
    call(char_block_pool_ctor);
    EXPECT_EQ(mem_read32(POOL), 0u);
    EXPECT_EQ(mem_read32(POOL + 4), 0u);
    const struct { u32 alloc, direction; } cases[] = {{UP, 0}, {DOWN, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(mem_read16(c.alloc + 320), 0u);
        EXPECT_EQ(mem_read32(c.alloc + 324), c.direction);
        EXPECT_EQ(mem_read32(c.alloc + 328), 0u);  // size 0 / 4
        EXPECT_EQ(mem_read32(c.alloc + 332), 0u);
        EXPECT_EQ(mem_read32(c.alloc + 336), 0u);
        for (u32 i = 0; i < 20; i++) EXPECT_EQ(mem_read32(c.alloc + 16 * i), 0xFFFFFFFFu);
    }
}

TEST_F(CharBlockPool, BlocksFromBothEndsMeetInTheMiddle) {
    const u32 half = SIZE / 8;
    const u32 a = take(UP, 10, 0x100);
    const u32 b = take(UP, half - 10, 0x200, 1);
    const u32 d = take(DOWN, half, 0x300, 1);
    EXPECT_EQ(a, UP);
    EXPECT_EQ(b, UP + 16);
    EXPECT_EQ(d, DOWN);
    // (slot, first unit, size, target, engine flag, address)
    const struct { u32 slot, first, size, target, engine, addr; } cases[] = {
        {a, 0, 10, 0x100, 0, BUFFER},
        {b, 10, half - 10, 0x200, 1, BUFFER + 40},
        {d, half, half, 0x300, 1, BUFFER + SIZE / 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mem_read32(c.slot + 0), c.first);
        EXPECT_EQ(mem_read32(c.slot + 4), c.size);
        EXPECT_EQ(mem_read32(c.slot + 8), c.target);
        EXPECT_EQ(mem_read8(c.slot + 12), c.engine);
        EXPECT_EQ(address(c.slot), c.addr);
    }
    EXPECT_EQ(mem_read32(UP + 332), half);
    EXPECT_EQ(mem_read32(DOWN + 332), half);
    EXPECT_EQ(mem_read32(UP + 336), half);
    EXPECT_EQ(mem_read16(UP + 320), 2u);

    // After a reset each allocator starts again where it began.
    for (u32 al : {UP, DOWN}) {
        R(0) = al;
        call(char_block_alloc_reset);
    }
    EXPECT_EQ(mem_read32(a + 0), 0xFFFFFFFFu);
    EXPECT_EQ(address(take(UP, 4, 0)), BUFFER);
    EXPECT_EQ(address(take(DOWN, 4, 0)), BUFFER + SIZE - 16);
}

TEST_F(CharBlockPool, UploadSkipsBlocksWithoutATarget) {
    take(DOWN, 8, 0x40, 0);
    take(DOWN, 8, 0xFFFFFFFF, 0);
    take(DOWN, 8, 0x80, 1);
    R(0) = DOWN;
    call(char_block_alloc_upload_all);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].block, BUFFER + SIZE - 32);
    EXPECT_EQ(uploads[0].target, 0x40u);
    EXPECT_EQ(uploads[0].engine, 1u);
    EXPECT_EQ(uploads[1].block, BUFFER + SIZE - 96);
    EXPECT_EQ(uploads[1].engine, 2u);
    EXPECT_TRUE(uploads[0].descriptor_clear && uploads[1].descriptor_clear);
    EXPECT_EQ(mem_read16(DOWN + 320), 3u);  // the untargeted block is kept
}

// Past either limit the game would write over the allocator's own counters
// or over the other end's blocks.
TEST_F(CharBlockPool, TwentyFirstSlotOrCrossingEndsIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (u32 i = 0; i < 20; i++) take(UP, 1, 0);
    EXPECT_DEATH(take(UP, 1, 0), "upward allocator at 02068e78 has no free slot \\(20 in use\\)");
    const u32 room = SIZE / 4 - 20;
    EXPECT_DEATH(take(DOWN, room + 1, 0), "crosses the other end");
    take(DOWN, room, 0);  // exactly meeting is fine
    EXPECT_EQ(mem_read32(DOWN + 332), 20u);
}

}  // namespace
