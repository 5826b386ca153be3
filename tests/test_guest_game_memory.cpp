// The game's memory API over real heaps: unit heap sets with their run map,
// release by owner, the error names, and the fatal stops for runs that the
// map cannot hold and for areas the main heap cannot supply.
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 MAIN_EXP_HEAP_WORD = 0x027E0CE4;
constexpr u32 ACTOR_HEAP_WORD = 0x027E0FE0, UNIT_B_WORD = 0x027E0F84, UNIT_A_WORD = 0x027E0F80;
constexpr u32 ARENA = 0x02100000, ARENA_SIZE = 0x40000;
constexpr u32 SET = 0x02180000;
constexpr u32 TAG_UNSH = 0x554E5348, TAG_UNTH = 0x554E5448;

void fake_fill32(CpuContext *ctx) {
    for (u32 a = ctx->r[1]; a < ctx->r[1] + ctx->r[2]; a += 4) mem_write32(a, ctx->r[0]);
}
void fake_fill_fast(CpuContext *ctx) {
    for (u32 a = ctx->r[1]; a < ctx->r[1] + ctx->r[2]; a += 4) mem_write32(a, ctx->r[0]);
}

class GameMemory : public GuestTest {
protected:
    u32 heap = 0;
    void SetUp() override {
        GuestTest::SetUp();
        dispatch_register_host(ADDR(cpu_fill32), 0, fake_fill32);
        dispatch_register_host(ADDR(cpu_fill_fast), 0, fake_fill_fast);
        heap = run(exp_heap_create, ARENA, ARENA_SIZE, 0);
        ASSERT_NE(heap, 0u);
        mem_write32(MAIN_EXP_HEAP_WORD, heap);
    }
    u32 run(GuestFn fn, u32 r0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
    void make_set(u32 set, u32 count, u32 unit) {
        run(unit_heap_set_clear, set);
        run(unit_heap_set_create, set, 0, count, unit);
    }
    std::vector<u32> map(u32 set) {
        std::vector<u32> v;
        const u32 m = mem_read32(set + 16);
        for (u32 i = 0; i < mem_read32(set + 20); i++) v.push_back(mem_read8(m + i));
        return v;
    }
    u32 unit_addr(u32 set, u32 i) { return mem_read32(mem_read32(set) + 24) + mem_read32(set + 12) * i; }
};

TEST_F(GameMemory, SetTakesFirstFitRunsAndWritesRunLengths) {
    make_set(SET, 8, 128);
    const u32 uh = mem_read32(SET);
    EXPECT_EQ(mem_read32(uh), TAG_UNSH);
    EXPECT_EQ(mem_read32(uh + 36), SET);
    EXPECT_EQ(mem_read32(SET + 8), 8u);
    EXPECT_EQ(mem_read32(SET + 12), 128u);
    EXPECT_NE(mem_read32(SET + 4), 0u);

    EXPECT_EQ(run(unit_heap_set_alloc, SET, 1), unit_addr(SET, 0));
    EXPECT_EQ(map(SET), (std::vector<u32>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(run(unit_heap_set_alloc, SET, 200), unit_addr(SET, 1));
    EXPECT_EQ(map(SET), (std::vector<u32>{1, 2, 1, 0, 0, 0, 0, 0}));
    run(mem_free, unit_addr(SET, 0));
    EXPECT_EQ(run(unit_heap_set_alloc, SET, 129), unit_addr(SET, 3));
    EXPECT_EQ(map(SET), (std::vector<u32>{0, 2, 1, 2, 1, 0, 0, 0}));
    // Sizes round to 4 before they are divided into units.
    EXPECT_EQ(run(unit_heap_set_alloc, SET, 125), unit_addr(SET, 0));
    EXPECT_EQ(run(unit_heap_set_alloc, SET, 0), unit_addr(SET, 5));   // no unit taken
    EXPECT_EQ(run(unit_heap_set_alloc, SET, 3 * 128), unit_addr(SET, 5));
    EXPECT_EQ(map(SET), (std::vector<u32>{1, 2, 1, 2, 1, 3, 2, 1}));
    EXPECT_EQ(run(unit_heap_set_alloc, SET, 0), 0u);                 // nothing free
    EXPECT_EQ(run(unit_heap_set_alloc, SET, 4), 0u);
    // Freeing a run of three clears exactly its bytes.
    run(mem_free, unit_addr(SET, 5));
    EXPECT_EQ(map(SET), (std::vector<u32>{1, 2, 1, 2, 1, 0, 0, 0}));
}

TEST_F(GameMemory, FreeIgnoresNullForeignAndFrameHeapBlocks) {
    make_set(SET, 4, 64);
    run(unit_heap_set_alloc, SET, 64);
    const u32 frame = run(frm_heap_create, 0x021C0000, 0x1000, 0);
    ASSERT_NE(frame, 0u);
    const u32 block = run(frm_heap_alloc, frame, 32, 4);
    const auto before = map(SET);
    run(mem_free, 0);
    run(mem_free, 0x02300000);
    run(mem_free, block);
    EXPECT_EQ(map(SET), before);
}

TEST_F(GameMemory, DestroyGivesEverythingBack) {
    const u32 before = run(exp_heap_total_free, heap);
    const u32 record = run(exp_heap_alloc, heap, 24, 4);
    make_set(record, 16, 64);
    EXPECT_LT(run(exp_heap_total_free, heap), before);
    const u32 uh = mem_read32(record);
    EXPECT_EQ(run(unit_heap_set_destroy, record), record);
    EXPECT_EQ(mem_read32(uh), TAG_UNTH);
    for (u32 off = 0; off < 24; off += 4) EXPECT_EQ(mem_read32(record + off), 0u) << off;
    run(mem_free, record);
    EXPECT_EQ(run(exp_heap_total_free, heap), before);
}

TEST_F(GameMemory, ErrorNamesFollowTheThreeSetWords) {
    const u32 actor = 0x02180100, unit_b = 0x02180200, unit_a = 0x02180300, other = 0x02180400;
    make_set(actor, 2, 128);
    make_set(unit_b, 2, 64);
    make_set(unit_a, 2, 32);
    make_set(other, 2, 32);
    mem_write32(ACTOR_HEAP_WORD, actor);
    mem_write32(UNIT_B_WORD, unit_b);
    mem_write32(UNIT_A_WORD, unit_a);
    const struct { u32 heap, name; } cases[] = {
        {mem_read32(actor), 0x020576BC}, {mem_read32(unit_b), 0x020576C0}, {mem_read32(unit_a), 0x020576C8},
        {mem_read32(other), 0x020576B8}, {heap, 0x020576B8}, {0, 0x020576B8}};
    for (const auto &c : cases) EXPECT_EQ(run(heap_name_for_error, c.heap), c.name) << std::hex << c.heap;
}

TEST_F(GameMemory, UsageCheckOfOnePieceIsZero) {
    EXPECT_EQ(run(exp_heap_usage_check, heap, 0x02180000), 0u);
    // Two free pieces with one of 8 bytes: that block is reported.
    const u32 a = run(exp_heap_alloc, heap, 8, 4);
    const u32 b = run(exp_heap_alloc, heap, 64, 4);
    run(exp_heap_free, heap, a);
    (void)b;
    EXPECT_EQ(run(exp_heap_usage_check, heap, 0x02180000), 1u);
    const u32 block = mem_read32(0x02180000);
    EXPECT_EQ(mem_read32(block + 4), 8u);
}

// The allocation entries swap size and heap before heap_alloc_any; the
// object runtime's entries take the main expanded heap with alignment 4.
u32 got_heap, got_size, got_align;
void fake_alloc_any(CpuContext *ctx) {
    got_heap = ctx->r[0];
    got_size = ctx->r[1];
    got_align = ctx->r[2];
    ctx->r[0] = 0x02123450;
}

TEST_F(GameMemory, AllocationEntriesReachHeapAllocAny) {
    dispatch_register_host(ADDR(heap_alloc_any), 0, fake_alloc_any);
    EXPECT_EQ(run(mem_alloc, 100, 0x02111110, (u32)-8), 0x02123450u);
    EXPECT_EQ(got_heap, 0x02111110u);
    EXPECT_EQ(got_size, 100u);
    EXPECT_EQ(got_align, (u32)-8);
    run(mem_alloc_array, 7, 0x02111120, 16);
    EXPECT_EQ(got_heap, 0x02111120u);
    EXPECT_EQ(got_size, 7u);
    run(mem_alloc_default, 40);
    EXPECT_EQ(got_heap, heap);
    EXPECT_EQ(got_size, 40u);
    EXPECT_EQ(got_align, 4u);
}

TEST_F(GameMemory, RunLongerThanTheMapCanHoldIsFatal) {
    make_set(SET, 300, 4);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            run(unit_heap_set_alloc, SET, 256 * 4);
        },
        ::testing::ExitedWithCode(2), "256 units");
}

TEST_F(GameMemory, SetWithoutRoomIsFatal) {
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            make_set(SET, 4096, 128);
        },
        ::testing::ExitedWithCode(2), "main expanded heap");
}

// An allocation that no heap can satisfy never comes back as 0: mem_alloc
// goes through the heap's allocator to the fatal report, whose message
// names the heap (its set's own name for the three named unit heap sets),
// the source, and the file that was loading.
TEST_F(GameMemory, ExhaustedHeapStopsWithAReadableReport) {
    auto text = [](u32 at, const char *s) {
        for (u32 i = 0;; i++) {
            mem_write8(at + i, (u8)s[i]);
            if (s[i] == 0) break;
        }
    };
    text(0x0205769C, "memory.c");          // the report's source text
    text(0x020576A8, "%s: no room");        // its message format
    text(0x020576B8, "Exp");                // the heap names
    text(0x020576BC, "Act");
    text(0x020576C0, "UnitB");
    text(0x020576C8, "UnitA");
    text(0x02150000, "rom:/Map/f.bin");
    mem_write32(0x020631C0, 0x02150000);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            run(mem_alloc, ARENA_SIZE, heap, 4);
        },
        ::testing::ExitedWithCode(2),
        "The game stopped: Exp: no room \\(memory.c line 163, loading rom:/Map/f.bin\\)");
    make_set(SET, 2, 128);
    mem_write32(ACTOR_HEAP_WORD, SET);
    EXPECT_NE(run(mem_alloc, 256, mem_read32(SET), 4), 0u);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            run(mem_alloc, 4, mem_read32(SET), 4);
        },
        ::testing::ExitedWithCode(2), "The game stopped: Act: no room");
}

}  // namespace
