// The guest's heaps: the heap tree and object lists, the expanded heap
// (scripted against one invariant checker), the frame heap with its saved
// states, and the unit heap.
#include <algorithm>
#include <map>
#include <random>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 ROOT_READY = 0x0205AD84;
constexpr u32 ROOT_LIST = 0x0205AD88;
constexpr u32 AREA = 0x02100000;
constexpr u32 FREE_KIND = 0x4652, USED_KIND = 0x5544;

// cpu_fill32(value, destination, size): word stores below destination + size.
u32 fill32_calls;
void fake_fill32(CpuContext *ctx) {
    fill32_calls++;
    for (u32 a = ctx->r[1]; a < ctx->r[1] + ctx->r[2]; a += 4) mem_write32(a, ctx->r[0]);
}

class Heap : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        dispatch_register_host(ADDR(cpu_fill32), 0, fake_fill32);
        fill32_calls = 0;
    }
    u32 run(GuestFn fn, u32 r0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
    u32 run5(GuestFn fn, u32 r0, u32 r1, u32 r2, u32 r3, u32 s0) {
        stack_args({s0});
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        SP += 4;
        return R(0);
    }

    // ---- expanded heap ----
    u32 exp_create(u32 start, u32 size, u32 options = 0) { return run(exp_heap_create, start, size, options); }
    u32 alloc(u32 heap, u32 size, i32 align = 4) { return run(exp_heap_alloc, heap, size, (u32)align); }
    void free_block(u32 heap, u32 p) { run(exp_heap_free, heap, p); }
    u32 resize(u32 heap, u32 p, u32 n) { return run(exp_heap_resize, heap, p, n); }
    std::vector<u32> free_list(u32 heap) {
        std::vector<u32> v;
        for (u32 f = mem_read32(heap + 36); f; f = mem_read32(f + 12)) v.push_back(f);
        return v;
    }
    std::vector<u32> used_list(u32 heap) {
        std::vector<u32> v;
        for (u32 b = mem_read32(heap + 44); b; b = mem_read32(b + 12)) v.push_back(b + 16);
        return v;
    }

    // The expanded heap's invariants: every block's region tiles the area,
    // the free list ascends without two touching free blocks, both lists
    // are linked both ways, and the used list is in the order given.
    void check_exp(u32 heap, const std::vector<u32> &used_in_order) {
        struct Region { u32 start, end; };
        std::vector<Region> regions;
        const u32 end = mem_read32(heap + 28);
        u32 prev = 0, prev_end = 0;
        for (u32 f = mem_read32(heap + 36); f; f = mem_read32(f + 12)) {
            ASSERT_EQ(mem_read16(f), FREE_KIND) << std::hex << f;
            ASSERT_EQ(mem_read16(f + 2) & 0x7F00, 0u) << "free block with a front gap";
            ASSERT_EQ(mem_read32(f + 8), prev) << "free list back link";
            if (prev) {
                ASSERT_GT(f, prev) << "free list not ascending";
                ASSERT_NE(f, prev_end) << "two free blocks touch";
            }
            prev = f;
            prev_end = f + 16 + mem_read32(f + 4);
            regions.push_back({f, prev_end});
        }
        ASSERT_EQ(mem_read32(heap + 40), prev) << "free list tail";
        prev = 0;
        std::vector<u32> used;
        for (u32 b = mem_read32(heap + 44); b; b = mem_read32(b + 12)) {
            ASSERT_EQ(mem_read16(b), USED_KIND) << std::hex << b;
            ASSERT_EQ(mem_read32(b + 8), prev) << "used list back link";
            prev = b;
            used.push_back(b + 16);
            regions.push_back({b - ((mem_read16(b + 2) >> 8) & 0x7F), b + 16 + mem_read32(b + 4)});
        }
        ASSERT_EQ(mem_read32(heap + 48), prev) << "used list tail";
        ASSERT_EQ(used, used_in_order);
        std::sort(regions.begin(), regions.end(), [](Region a, Region b) { return a.start < b.start; });
        u32 at = heap + 56;
        for (const Region &r : regions) {
            ASSERT_EQ(r.start, at) << "regions do not tile the area";
            at = r.end;
        }
        ASSERT_EQ(at, end) << "regions do not reach the area end";
    }
};

// ---- object lists and the heap tree ------------------------------------------

TEST_F(Heap, ListOperationsKeepBothLinksAndTheCount) {
    const u32 list = 0x02080000, base = 0x02080100;  // objects 0x20 apart, node at +8
    auto obj = [&](int i) { return base + 0x20 * (u32)i; };
    auto order = [&]() {
        std::vector<u32> fwd, back;
        for (u32 o = run(list_next, list, 0); o; o = run(list_next, list, o)) fwd.push_back(o);
        for (u32 o = run(list_prev, list, 0); o; o = run(list_prev, list, o)) back.push_back(o);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(fwd, back);
        EXPECT_EQ(mem_read16(list + 8), fwd.size());
        return fwd;
    };
    run(list_init, list, 8);
    EXPECT_EQ(run(list_next, list, 0), 0u);
    EXPECT_EQ(mem_read16(list + 10), 8u);
    run(list_append, list, obj(1));
    run(list_prepend, list, obj(0));
    run(list_append, list, obj(3));
    run(list_insert, list, obj(3), obj(2));   // in the middle
    run(list_insert, list, obj(0), obj(4));   // in front of the first: prepend
    run(list_insert, list, 0, obj(5));        // 0: append
    EXPECT_EQ(order(), (std::vector<u32>{obj(4), obj(0), obj(1), obj(2), obj(3), obj(5)}));
    run(list_remove, list, obj(2));
    EXPECT_EQ(mem_read32(obj(2) + 8), 0u);
    EXPECT_EQ(mem_read32(obj(2) + 12), 0u);
    run(list_remove, list, obj(4));
    run(list_remove, list, obj(5));
    EXPECT_EQ(order(), (std::vector<u32>{obj(0), obj(1), obj(3)}));
    EXPECT_EQ(mem_read32(list + 0), obj(0));
    EXPECT_EQ(mem_read32(list + 4), obj(3));
}

TEST_F(Heap, HeapsNestInTheTreeAndOwnersAreFound) {
    const u32 outer = exp_create(AREA, 0x10000);
    ASSERT_EQ(outer, AREA);
    EXPECT_EQ(mem_read32(ROOT_READY), 1u);
    EXPECT_EQ(mem_read32(ROOT_LIST + 0), outer);
    const u32 second = exp_create(0x02180000, 0x1000);  // outside: a second root
    EXPECT_EQ(mem_read32(ROOT_LIST + 4), second);
    EXPECT_EQ(mem_read16(ROOT_LIST + 8), 2u);

    const u32 block = alloc(outer, 0x2000);
    const u32 inner = run(frm_heap_create, block, 0x2000, 0);
    ASSERT_EQ(inner, block);
    EXPECT_EQ(mem_read32(outer + 12), inner);  // the outer heap's child list
    const u32 innermost = run5(unit_heap_create, inner + 48, 0x400, 16, 4, 0);
    ASSERT_NE(innermost, 0u);
    EXPECT_EQ(mem_read32(inner + 12), innermost);

    const struct { u32 address, owner; } cases[] = {
        {mem_read32(inner + 24), inner},        // inside the frame heap's area
        {inner, outer},                         // its header lies in the outer heap
        {mem_read32(innermost + 24), innermost},
        {mem_read32(outer + 28), 0},            // the area end is outside
        {mem_read32(outer + 28) - 4, outer},
        {second + 56, second},
        {0x02300000, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(run(heap_find_owner, c.address), c.owner) << std::hex << c.address;

    // Destroying the frame heap leaves its child in its own list: the unit
    // heap's area then belongs to the outer heap's block.
    run(frm_heap_destroy, inner);
    EXPECT_EQ(mem_read32(outer + 12), 0u);
    EXPECT_EQ(mem_read32(inner + 12), innermost);
    EXPECT_EQ(run(heap_find_owner, mem_read32(innermost + 24)), outer);
    run(heap_destroy_veneer, second);
    EXPECT_EQ(mem_read16(ROOT_LIST + 8), 1u);
}

TEST_F(Heap, CommonHeaderKeepsTheLowOptionByte) {
    const u32 h = exp_create(AREA, 0x100, 0x1FF);
    EXPECT_EQ(mem_read32(h + 32), 0xFFu);
    EXPECT_EQ(mem_read32(h + 0), 0x45585048u);
    EXPECT_EQ(mem_read32(h + 24), h + 56);
}

// ---- expanded heap --------------------------------------------------------------

TEST_F(Heap, ExpandedHeapCreationLimits) {
    const u32 h = exp_create(AREA, 76);
    ASSERT_EQ(h, AREA);
    EXPECT_EQ(free_list(h).size(), 1u);
    EXPECT_EQ(mem_read32(h + 56 + 4), 4u);
    EXPECT_EQ(exp_create(0x02110000, 75), 0u);
    EXPECT_EQ(exp_create(0x02120001, 78), 0u);  // 72 bytes once both ends are aligned
    EXPECT_EQ(exp_create(0x02130002, 82), 0x02130004u);
}

TEST_F(Heap, ExpandedHeapSizesRemaindersAndGaps) {
    // Sizes round up to words; a zero request takes 4 bytes.
    u32 h = exp_create(AREA, 0x1000);
    EXPECT_EQ(mem_read32(alloc(h, 0) - 12), 4u);
    EXPECT_EQ(mem_read32(alloc(h, 5) - 12), 8u);

    // A back remainder of 16 bytes (under 20) stays with the block.
    h = exp_create(0x02110000, 56 + 16 + 100);
    const u32 p = alloc(h, 84);
    EXPECT_EQ(mem_read32(p - 12), 100u);
    EXPECT_TRUE(free_list(h).empty());
    check_exp(h, {p});

    // Alignment 32 from bytes 16 past a boundary: a 16-byte front gap.
    h = exp_create(0x02120000 - 56 + 16 - 16, 0x400);  // first block bytes at 0x02120010
    ASSERT_EQ((h + 56 + 16) & 31, 16u);
    const u32 q = alloc(h, 64, 32);
    EXPECT_EQ(q & 31, 0u);
    EXPECT_EQ((mem_read16(q - 16 + 2) >> 8) & 0x7F, 16u);
    check_exp(h, {q});
    free_block(h, q);
    check_exp(h, {});
    EXPECT_EQ(free_list(h), std::vector<u32>{h + 56});  // the gap came back too
}

TEST_F(Heap, ExpandedHeapTailAllocationAndDirectionBit) {
    const u32 h = exp_create(AREA, 0x400);
    const u32 end = mem_read32(h + 28);
    const u32 t = alloc(h, 64, -4);
    EXPECT_EQ(t + 64, end);
    EXPECT_EQ(mem_read16(t - 16 + 2) & 0x8000, 0x8000u);
    const u32 rest = run(exp_heap_largest_free, h, 4);
    const u32 p = alloc(h, rest);
    EXPECT_EQ(p, h + 56 + 16);
    EXPECT_EQ(mem_read16(p - 16 + 2) & 0x8000, 0u);
    check_exp(h, {t, p});
    EXPECT_EQ(run(exp_heap_largest_free, h, (u32)-32), run(exp_heap_largest_free, h, 32));
}

TEST_F(Heap, NearestFitTakesTheSmallestThatFits) {
    for (int nearest = 0; nearest < 2; nearest++) {
        const u32 h = exp_create(AREA + 0x10000 * (u32)nearest, 0x1000);
        // Free blocks of 64, 32, 48 bytes, separated by used blocks.
        const u32 a = alloc(h, 64), s1 = alloc(h, 16), b = alloc(h, 32), s2 = alloc(h, 16), c = alloc(h, 48);
        const u32 s3 = alloc(h, run(exp_heap_largest_free, h, 4));
        free_block(h, a);
        free_block(h, b);
        free_block(h, c);
        check_exp(h, {s1, s2, s3});
        mem_write16(h + 54, (u16)nearest);
        const u32 got = alloc(h, 32);
        EXPECT_EQ(got, nearest ? b : a) << "nearest " << nearest;
    }
}

TEST_F(Heap, FreeMergesBothNeighbours) {
    const u32 h = exp_create(AREA, 0x1000);
    const u32 a = alloc(h, 40), b = alloc(h, 40), c = alloc(h, 40), d = alloc(h, 40);
    free_block(h, a);
    free_block(h, c);
    EXPECT_EQ(free_list(h).size(), 3u);  // a, c and the rest behind d
    free_block(h, b);
    EXPECT_EQ(free_list(h).size(), 2u);
    EXPECT_EQ(mem_read32(a - 16 + 4), 3 * 40u + 2 * 16u);
    check_exp(h, {d});
}

TEST_F(Heap, ZeroOptionClearsNewAndGrownBytes) {
    for (u32 a = AREA; a < AREA + 0x1000; a += 4) mem_write32(a, 0xDEADBEEF);
    const u32 h = exp_create(AREA, 0x1000, 1);
    const u32 p = alloc(h, 24);
    for (u32 i = 0; i < 24; i += 4) EXPECT_EQ(mem_read32(p + i), 0u);
    EXPECT_EQ(resize(h, p, 40), 40u);
    for (u32 i = 0; i < 40; i += 4) EXPECT_EQ(mem_read32(p + i), 0u);
    EXPECT_GT(fill32_calls, 1u);
}

TEST_F(Heap, ResizeCases) {
    const u32 h = exp_create(AREA, 0x1000);
    const u32 a = alloc(h, 64), b = alloc(h, 64);
    EXPECT_EQ(resize(h, a, 64), 64u);
    EXPECT_EQ(resize(h, a, 128), 0u);          // b is right behind it
    EXPECT_EQ(resize(h, b, 126), 128u);        // grows into the free rest
    EXPECT_EQ(resize(h, a, 56), 64u);          // an 8-byte tail cannot be given back
    EXPECT_EQ(resize(h, a, 40), 40u);          // 24 bytes can
    check_exp(h, {a, b});
    EXPECT_EQ(resize(h, a, 64), 64u);          // and taken again
    check_exp(h, {a, b});
    // Growing that leaves under 16 bytes of the neighbour absorbs them.
    const u32 rest = mem_read32(free_list(h).back() + 4);
    EXPECT_EQ(resize(h, b, 128 + 16 + rest - 8), 128 + 16 + rest);
    EXPECT_TRUE(free_list(h).empty());
    check_exp(h, {a, b});
}

// A long random script of allocations, frees and resizes; after every step
// the invariants hold and no block's bytes were disturbed.
TEST_F(Heap, ScriptedSequenceKeepsTheInvariants) {
    std::mt19937 rng(1234);
    for (int mode = 0; mode < 2; mode++) {
        const u32 start = AREA + 0x40000 * (u32)mode;
        const u32 heap_size = 0x3000;  // small enough to fill up and fail
        const u32 h = exp_create(start, heap_size);
        mem_write16(h + 54, (u16)mode);
        std::vector<u32> order;
        std::map<u32, std::pair<u32, u8>> blocks;  // address -> (size asked, fill byte)
        auto paint = [&](u32 p, u32 n, u8 v) { for (u32 i = 0; i < n; i++) mem_write8(p + i, v); };
        auto intact = [&]() {
            for (auto &[p, info] : blocks)
                for (u32 i = 0; i < info.first; i++)
                    if (mem_read8(p + i) != info.second) return false;
            return true;
        };
        int failed_allocs = 0;
        for (int step = 0; step < 600; step++) {
            const int op = (int)(rng() % 10);
            if (op < 5 || blocks.empty()) {
                const u32 size = rng() % 300;
                const i32 aligns[] = {4, 4, 8, 16, 32, -4, -16};
                const i32 al = aligns[rng() % 7];
                const u32 p = alloc(h, size, al);
                if (p) {
                    const u32 a = (u32)(al < 0 ? -al : al);
                    ASSERT_EQ(p % a, 0u);
                    ASSERT_GE(mem_read32(p - 12), size);
                    const u8 v = (u8)(rng() | 1);
                    paint(p, size, v);
                    blocks[p] = {size, v};
                    order.push_back(p);
                } else {
                    failed_allocs++;
                }
            } else {
                auto it = blocks.begin();
                std::advance(it, rng() % blocks.size());
                const u32 p = it->first;
                if (op < 8) {
                    free_block(h, p);
                    blocks.erase(it);
                    order.erase(std::find(order.begin(), order.end(), p));
                } else {
                    const u32 n = 1 + rng() % 400;
                    const u32 old = mem_read32(p - 12);
                    const u32 got = resize(h, p, n);
                    if (got != 0) {
                        ASSERT_GE(got, (n + 3) & ~3u);
                        const u32 keep = std::min(it->second.first, n);
                        paint(p + keep, got - keep, it->second.second);
                        it->second.first = got;
                    } else {
                        ASSERT_GT(n, old);
                        ASSERT_EQ(mem_read32(p - 12), old);
                    }
                }
            }
            check_exp(h, order);
            if (HasFatalFailure()) FAIL() << "step " << step;
            ASSERT_TRUE(intact()) << "step " << step;
        }
        EXPECT_GT(failed_allocs, 0) << "the script never filled the heap";
        for (u32 p : std::vector<u32>(order)) free_block(h, p);
        check_exp(h, {});
        EXPECT_EQ(free_list(h).size(), 1u);
        EXPECT_EQ(run(exp_heap_total_free, h), heap_size - 56 - 16);
    }
}

// ---- frame heap -----------------------------------------------------------------

TEST_F(Heap, FrameHeapLimitsAndAlignment) {
    const u32 empty = run(frm_heap_create, AREA, 48, 0);
    ASSERT_EQ(empty, AREA);
    EXPECT_EQ(mem_read32(empty + 24), mem_read32(empty + 28));
    EXPECT_EQ(run(frm_heap_alloc, empty, 4, 4), 0u);
    EXPECT_EQ(run(frm_heap_alloc, empty, 4, (u32)-4), 0u);
    EXPECT_EQ(run(frm_heap_create, 0x02110000, 47, 0), 0u);

    const u32 h = run(frm_heap_create, 0x02120000, 0x108, 0);  // tail at +0x108: 8 past 16
    const u32 a = run(frm_heap_alloc, h, 5, 4), b = run(frm_heap_alloc, h, 3, 4);
    EXPECT_EQ(a, h + 48);
    EXPECT_EQ(b, a + 8);
    const u32 tail = mem_read32(h + 40);
    ASSERT_EQ(tail & 15, 8u);
    EXPECT_EQ(run(frm_heap_alloc, h, 12, (u32)-16), tail - 24);
    EXPECT_EQ(mem_read32(h + 40), tail - 24);
    // Fill to the brim: head meets tail.
    const u32 rest = run(frm_heap_largest_free, h, 4);
    EXPECT_NE(run(frm_heap_alloc, h, rest, 4), 0u);
    EXPECT_EQ(run(frm_heap_largest_free, h, (u32)-4), 0u);
    EXPECT_EQ(run(frm_heap_alloc, h, 4, 4), 0u);
    EXPECT_EQ(mem_read32(h + 36), mem_read32(h + 40));
}

TEST_F(Heap, FrameHeapStatesSavedAndRestored) {
    const u32 h = run(frm_heap_create, AREA, 0x1000, 0);
    const u32 head0 = mem_read32(h + 36), tail0 = mem_read32(h + 40);
    ASSERT_EQ(run(frm_heap_save_state, h, 1), 1u);
    run(frm_heap_alloc, h, 100, 4);
    run(frm_heap_alloc, h, 64, (u32)-4);
    ASSERT_EQ(run(frm_heap_save_state, h, 2), 1u);
    const u32 head2 = mem_read32(h + 36);
    run(frm_heap_alloc, h, 200, 4);
    // Loading tag 1 goes back past tag 2 and drops both.
    EXPECT_EQ(run(frm_heap_load_state, h, 1), 1u);
    EXPECT_EQ(mem_read32(h + 36), head0);
    EXPECT_EQ(mem_read32(h + 40), tail0);
    EXPECT_EQ(mem_read32(h + 44), 0u);
    EXPECT_EQ(run(frm_heap_load_state, h, 2), 0u);
    EXPECT_EQ(run(frm_heap_load_state, h, 0), 0u);

    // Tag 0 loads the latest; states saved with tag 0 are found that way only.
    run(frm_heap_save_state, h, 7);
    run(frm_heap_alloc, h, 8, 4);
    run(frm_heap_save_state, h, 0);
    const u32 head_latest = mem_read32(h + 36) - 16;
    run(frm_heap_alloc, h, 8, 4);
    EXPECT_EQ(run(frm_heap_load_state, h, 0), 1u);
    EXPECT_EQ(mem_read32(h + 36), head_latest);
    EXPECT_EQ(run(frm_heap_load_state, h, 0), 1u);  // now the tag-7 state
    EXPECT_EQ(mem_read32(h + 36), head0);

    // Freeing the tail while states exist: a later load keeps the tail free.
    run(frm_heap_save_state, h, 3);
    run(frm_heap_alloc, h, 32, 4);
    run(frm_heap_alloc, h, 32, (u32)-4);
    run(frm_heap_save_state, h, 4);
    run(frm_heap_free_all, h, 2);
    EXPECT_EQ(mem_read32(h + 40), tail0);
    EXPECT_EQ(run(frm_heap_load_state, h, 4), 1u);
    EXPECT_EQ(mem_read32(h + 40), tail0);
    EXPECT_NE(mem_read32(h + 36), head0);
    run(frm_heap_free_all, h, 3);
    EXPECT_EQ(mem_read32(h + 36), head0);
    EXPECT_EQ(mem_read32(h + 44), 0u);
    (void)head2;

    // Saving fails when the record does not fit.
    const u32 small = run(frm_heap_create, 0x02110000, 48 + 12, 0);
    EXPECT_EQ(run(frm_heap_save_state, small, 1), 0u);
    EXPECT_EQ(mem_read32(small + 44), 0u);
}

TEST_F(Heap, FrameHeapAdjustAndZeroing) {
    const u32 h = run(frm_heap_create, AREA, 0x400, 1);
    for (u32 a = h + 48; a < h + 0x400; a += 4) mem_write32(a, 0xFFFFFFFF);
    run(frm_heap_alloc, h, 4, 4);
    const u32 p = run(frm_heap_alloc, h, 12, 16);  // gap and block zeroed
    ASSERT_EQ(p, h + 64);
    for (u32 a = h + 48; a < p + 12; a += 4) EXPECT_EQ(mem_read32(a), 0u);
    const u32 t = run(frm_heap_alloc, h, 8, (u32)-4);
    EXPECT_EQ(mem_read32(t), 0u);
    EXPECT_EQ(run(frm_heap_adjust, h), 0u);  // a tail block exists
    run(frm_heap_free_all, h, 2);
    const u32 head = mem_read32(h + 36);
    EXPECT_EQ(run(frm_heap_adjust, h), head - h);
    EXPECT_EQ(mem_read32(h + 28), head);
    EXPECT_EQ(mem_read32(h + 40), head);
}

// ---- unit heap ---------------------------------------------------------------------

TEST_F(Heap, UnitHeapChainsItsUnits) {
    const u32 h = run5(unit_heap_create, AREA, 100, 12, 4, 0);
    ASSERT_EQ(h, AREA);
    EXPECT_EQ(mem_read32(h), 0x554E5448u);
    EXPECT_EQ(mem_read32(h + 36), AREA + 44);
    EXPECT_EQ(mem_read32(h + 40), 12u);
    EXPECT_EQ(mem_read32(h + 28), AREA + 44 + 48);
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(mem_read32(AREA + 44 + 12 * i), AREA + 44 + 12 * (i + 1));
    EXPECT_EQ(mem_read32(AREA + 44 + 36), 0u);

    const struct { u32 size, unit, align, result; } fail[] = {
        {44 + 11, 12, 4, 0},   // no room for one unit
        {40, 4, 4, 0},         // not even the header
        {200, 0, 4, 0},        // a unit of 0 bytes holds nothing
    };
    for (const auto &c : fail) EXPECT_EQ(run5(unit_heap_create, 0x02110000, c.size, c.unit, c.align, 0), c.result);

    EXPECT_EQ(run(unit_heap_required_size, 10, 5, 8), 128u);
    // The required size always yields the count.
    for (u32 align : {4u, 8u, 16u, 32u}) {
        const u32 size = run(unit_heap_required_size, 20, 7, align);
        const u32 u = run5(unit_heap_create, 0x02120000 + align * 0x100, size, 20, align, 0);
        ASSERT_NE(u, 0u);
        const u32 unit = mem_read32(u + 40);
        EXPECT_EQ((mem_read32(u + 28) - mem_read32(u + 24)) / unit, 7u) << align;
        EXPECT_EQ(mem_read32(u + 36) % align, 0u);
    }
}

}  // namespace
