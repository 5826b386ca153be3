// The ribbon trail: its ring of point pairs, the quad strip it sends to the
// geometry engine (recorded command by command with its words), and the fed
// form's per-frame requests.
#include "guest_fixture.h"
#include "gx_list_recorder.h"
#include <vector>

namespace {

constexpr u32 RIBBON = 0x02100000, A = 0x02101000, B = 0x02101010, TEX_TABLE = 0x02102000;
constexpr u32 TEX_TABLE_WORD = 0x027E0D44;

class TrailRibbon : public GuestTest {
protected:
    GxListRecorder recorder;
    std::vector<std::vector<u32>> &gx = recorder.commands;

    void SetUp() override {
        GuestTest::SetUp();
        recorder.install();
        // Texture slot 1: image at 0x1234 (8-byte units), palette at 0x0050.
        mem_write32(TEX_TABLE_WORD, TEX_TABLE);
        mem_write32(TEX_TABLE + 16, 0xAAAA1234);
        mem_write32(TEX_TABLE + 20, 0xBBBB0050);
    }
    u32 head() { return mem_read16(RIBBON + 386); }
    u32 tail() { return mem_read16(RIBBON + 388); }
    u32 count() {
        i32 n = (i32)head() - (i32)tail();
        return (u32)(n < 0 ? n + (i32)mem_read16(RIBBON + 384) : n);
    }
    void push(i32 x, i32 y, i32 z, i32 dy) {
        mem_write32(A, (u32)x);
        mem_write32(A + 4, (u32)y);
        mem_write32(A + 8, (u32)z);
        mem_write32(B, (u32)x);
        mem_write32(B + 4, (u32)(y + dy));
        mem_write32(B + 8, (u32)z);
        call_with(trail_ribbon_push, {RIBBON, A, B});
    }
    void make(u32 capacity) {
        for (u32 o = 0; o < 424; o += 4) mem_write32(RIBBON + o, 0);
        call_with(trail_ribbon_set_capacity, {RIBBON, capacity});
        call_with(trail_ribbon_setup, {RIBBON, 1, 3, 3, 0}, {2});
    }
};

TEST_F(TrailRibbon, SetupExtentsFromTheSelectors) {
    make(10);
    EXPECT_EQ(mem_read32(RIBBON + 408), 0x40000u);
    EXPECT_EQ(mem_read32(RIBBON + 412), 0x20000u);
    call_with(trail_ribbon_setup, {RIBBON, 1, 3, 8, 0}, {0xFFFFFFFF});
    EXPECT_EQ(mem_read32(RIBBON + 400), 8u);
    EXPECT_EQ(mem_read32(RIBBON + 408), 0x40000u) << "selector 8 keeps the extent";
    EXPECT_EQ(mem_read32(RIBBON + 412), 0x20000u) << "so does a negative one";
}

TEST_F(TrailRibbon, RingKeepsOneLessThanItsCapacity) {
    make(10);
    call_with(trail_ribbon_drop_oldest, {RIBBON});
    EXPECT_EQ(head(), 0u);
    EXPECT_EQ(tail(), 0u) << "dropping from an empty ribbon changes nothing";
    for (i32 i = 0; i < 12; i++) push(i * 0x1000, 0, 0, 0x800);
    EXPECT_EQ(head(), 2u);
    EXPECT_EQ(tail(), 3u);
    EXPECT_EQ(count(), 9u);
    call_with(trail_ribbon_draw, {RIBBON, 31});
    ASSERT_EQ(gx.size(), 10u + 4 * 9);
    // Nine pairs from the oldest (the fourth pushed) on; s climbs to the
    // texture width in eight steps.
    const u32 step = 0x40000 / 8;
    for (u32 i = 0; i < 9; i++) {
        EXPECT_EQ(gx[8 + 4 * i][0], 0x22u);
        EXPECT_EQ(gx[8 + 4 * i][1], ((step * i) >> 8) & 0xFFFF) << i;
        EXPECT_EQ(gx[8 + 4 * i + 1][1], (0x1000u * i) & 0xFFFF) << "x relative to the oldest";
    }
}

TEST_F(TrailRibbon, TwoPairsDrawOneQuad) {
    make(10);
    push(0x5000, 0x100, -0x200, 0);
    call_with(trail_ribbon_draw, {RIBBON, 20});
    EXPECT_TRUE(gx.empty()) << "a single pair draws nothing";
    // The second pair 8.0 further along x and 1.0 higher on edge b: the x
    // difference does not fit in 16 bits and wraps.
    mem_write32(A, 0x5000 + 0x8000);
    mem_write32(A + 4, 0x100);
    mem_write32(A + 8, (u32)-0x200);
    mem_write32(B, 0x5000 + 0x8000);
    mem_write32(B + 4, 0x100 + 0x1000);
    mem_write32(B + 8, (u32)-0x200);
    call_with(trail_ribbon_push, {RIBBON, A, B});
    call_with(trail_ribbon_draw, {RIBBON, 20});
    const std::vector<std::vector<u32>> expect = {
        {0x11},
        {0x2A, 0x1234 | 3u << 26 | 2u << 23 | 3u << 20 | 0x20030000},
        {0x2B, (0x50u << 3) >> 4},
        {0x30, 0xFFFF},
        {0x31, 0},
        {0x1C, 0x5000, 0x100, (u32)-0x200},
        {0x29, 20u << 16 | 0x20C0},
        {0x40, 3},
        {0x22, 0},
        {0x23, 0, 0},
        {0x22, 0x200u << 16},
        {0x23, 0, 0},
        {0x22, 0x400},
        {0x23, 0x8000, 0},
        {0x22, 0x400 | 0x200u << 16},
        {0x23, 0x8000 | 0x1000u << 16, 0},
        {0x41},
        {0x12, 1},
    };
    EXPECT_EQ(gx, expect);
}

TEST_F(TrailRibbon, PaletteOfFourColourTexturesIsInEightByteUnits) {
    make(10);
    call_with(trail_ribbon_setup, {RIBBON, 1, 2, 3, 0}, {2});
    push(0, 0, 0, 0);
    push(0x100, 0, 0, 0);
    call_with(trail_ribbon_draw, {RIBBON, 31});
    ASSERT_GE(gx.size(), 3u);
    EXPECT_EQ(gx[2][1], 0x50u);
}

TEST_F(TrailRibbon, FedRibbonGrowsOnRequestAndShrinksOtherwise) {
    const struct {
        i32 limit;
        u32 live, add, requests, expect;
    } cases[] = {
        {4, 6, 1, 1, 5},   // trimmed to four, then one more
        {4, 6, 0, 1, 3},   // trimmed to four, then one fewer
        {4, 6, 1, 0, 6},   // no request: unchanged
        {4, 6, 1, 2, 1},   // two requests in one frame empty it first
        {-1, 6, 0, 1, 0},  // a negative limit empties the ribbon and stops
        {-5, 3, 1, 1, 1},
    };
    for (const auto &c : cases) {
        make(10);
        for (u32 i = 0; i < c.live; i++) push((i32)i * 0x100, 0, 0, 0x100);
        mem_write32(RIBBON + 416, (u32)c.limit);
        for (u32 r = 0; r < c.requests; r++) call_with(trail_ribbon_request, {RIBBON, c.add});
        gx.clear();
        call_with(trail_ribbon_update_draw, {RIBBON, A, B, 31});
        EXPECT_EQ(count(), c.expect) << c.limit << " " << c.live << " " << c.add << " " << c.requests;
        EXPECT_EQ(mem_read8(RIBBON + 420), 0u);
        EXPECT_EQ(mem_read8(RIBBON + 421), 0u);
        EXPECT_EQ(gx.size(), c.expect >= 2 ? 10 + 4 * c.expect : 0u) << "drawn every frame";
    }
}

}  // namespace
