// OAM cell drawing and 2D layout resources: attribute adjustment, cell
// expansion into the OAM managers, pool-slot drawing, element positions,
// rectangles, points, and elements, numbers and bars drawn by resource id.
#include "guest_fixture.h"
#include "res2d_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace res2d;

namespace {

constexpr u32 RENDERER = 0x02063DEC;
constexpr u32 SUB_SET = RENDERER + 8916;
constexpr u32 T = 0x02150000;  // a transform record

std::vector<std::string> &oams() {
    static std::vector<std::string> v;
    return v;
}
std::string fmt(const char *f, u32 a, u32 b, u32 c, u32 d) {
    char s[96];
    snprintf(s, sizeof s, f, a, b, c, d);
    return s;
}

class OamLayout : public Res2dTest {
protected:
    u32 full_after = 1000;  // the managers refuse after this many
    static OamLayout *self;

    void SetUp() override {
        Res2dTest::SetUp();
        self = this;
        oams().clear();
        dispatch_register_host(ADDR(oam_order_add), 0, [](CpuContext *c) {
            if (oams().size() >= self->full_after) { c->r[0] = 0; return; }
            oams().push_back(fmt("%u %08x %04x k%u", c->r[0] == SUB_SET, mem_read32(c->r[1]), mem_read16(c->r[1] + 4),
                                 c->r[2]));
            c->r[0] = 1;
        });
        dispatch_register_host(ADDR(oam_order_add_affine), 0, [](CpuContext *c) {
            oams().push_back(fmt("%u %08x %04x m%u", c->r[0] == SUB_SET, mem_read32(c->r[1]), mem_read16(c->r[1] + 4),
                                 c->r[3]));
            c->r[0] = 1;
        });
        dispatch_register_host(ADDR(oam_order_key), 0, [](CpuContext *c) {
            const i32 y = (i32)c->r[1];
            c->r[0] = c->r[2] == 1 ? (u32)(208 - (y < -16 ? -16 : y > 207 ? 207 : y)) & 0xFF : c->r[2] == 2 ? 225 : 0;
        });
        dispatch_register_host(ADDR(affine_cache_add), 0, [](CpuContext *c) { c->r[0] = 5; });
        dispatch_register_host(ADDR(cpu_copy_fast), 0, [](CpuContext *c) {
            for (u32 i = 0; i < c->r[2]; i += 4) mem_write32(c->r[1] + i, mem_read32(c->r[0] + i));
        });
        dispatch_register_host(ADDR(digit_count), 0, [](CpuContext *c) {
            u32 n = 1;
            for (u32 v = c->r[0]; (v /= 10) != 0;) n++;
            c->r[0] = n;
        });
        R(0) = T;
        call(init_scaled_record);
    }

    // A cell of OBJs {attr0, attr1, attr2} with a bounding box.
    u32 cell(u32 at, const std::vector<std::vector<u32>> &objs, i32 minx, i32 maxx, i32 miny, i32 maxy) {
        const u32 list = at + 16;
        mem_write16(at + 0, (u32)objs.size());
        mem_write16(at + 2, 0);
        mem_write32(at + 4, list);
        mem_write16(at + 8, (u32)maxx);
        mem_write16(at + 10, (u32)maxy);
        mem_write16(at + 12, (u32)minx);
        mem_write16(at + 14, (u32)miny);
        for (size_t i = 0; i < objs.size(); i++)
            for (u32 h = 0; h < 3; h++) mem_write16(list + 6 * (u32)i + 2 * h, objs[i][h]);
        return at;
    }

    // Group 2 with ids 500..503: layouts 501 (elements, rectangles, points)
    // and 502 (digits). Its cell bank holds 16-byte cells.
    u32 bank = 0x02158000;
    void layout_group() {
        desc(2, "ui", 500, 503, {{501, "main"}, {502, "digits"}});
        mem_write32(ACTIVE_DESCS + 8, mem_read32(GROUP_DESCS + 8));
        // Cells: 0 is 21 x 8 (box -10..11, -4..4) with one OBJ; 1..10 digits.
        const u32 cells = bank + 16;
        mem_write16(bank + 0, 11);
        mem_write16(bank + 2, 1);
        mem_write32(bank + 4, cells);
        cell(cells, {{0x4000, 0x0000, 0x0001}}, -10, 11, -4, 4);
        for (u32 d = 1; d <= 10; d++) cell(cells + 16 * d, {{0x0000, 0x0000, 0x0010 + d}}, -4, 4, -4, 4);
        // The cells above overlap their OBJ lists into the next records;
        // give each cell its own list past the bank.
        for (u32 d = 0; d <= 10; d++) {
            const u32 list = bank + 0x400 + 16 * d;
            mem_write32(cells + 16 * d + 4, list);
            mem_write16(list + 0, d == 0 ? 0x4000 : 0);
            mem_write16(list + 2, 0);
            mem_write16(list + 4, d == 0 ? 1 : 0x10 + d - 1);
            mem_write16(cells + 16 * d, 1);
        }
        mem_write32(0x02159000 + 4, bank);
        const u32 g = 0x02159000;
        mem_write16(g + 20, 2);
        mem_write8(g + 22, 1);
        mem_write8(g + 23, 0);
        mem_write32(TABLE + 8, g);
        const u32 entries = 0x02159100;
        mem_write32(g + 12, entries);
        mem_write32(entries + 0, g);
        // Elements: 0 centred at x 40 (cell 0), 1 at 100,50 (cell 0),
        // 2..4 digit places at x 60, 70, 80.
        mem_write32(entries + 4, file("e1", element_file({{0x1000 + 40, 30, 0}, {100, 50, 0}, {60, 20, 1}, {70, 20, 1},
                                                          {80, 20, 1}})));
        mem_write32(entries + 8, file("r1", rect_file({{10, 20, 16, 8}, {0x2000 + 50, 0x1000 + 60, 20, 10}})));
        mem_write32(entries + 12, file("p1", point_file({{0x4FFF, 0x0FF6, 2, 3, 7}})));
        mem_write32(entries + 16, g);
        mem_write32(entries + 20, file("e2", element_file({{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5},
                                                           {0, 0, 6}, {0, 0, 7}, {0, 0, 8}, {0, 0, 9}, {0, 0, 10}})));
    }
};
OamLayout *OamLayout::self;

TEST_F(OamLayout, AdjustCullsRoundsAndClamps) {
    const u32 a = 0x02151000;
    const struct { i32 x, y; u32 keep; } cull[] = {
        {255 * 4096 + 2000, 0, 1}, {255 * 4096 + 2048, 0, 0}, {0, -64 * 4096, 1},
        {0, -64 * 4096 - 2048, 1}, {0, -65 * 4096, 0}, {-64 * 4096, 191 * 4096, 1}, {0, 192 * 4096, 0}};
    mem_write8(T + 10, 1);
    for (const auto &c : cull) {
        stack_args({(u32)c.y});
        R(1) = a; R(2) = T; R(3) = (u32)c.x;
        call(oam_attr_adjust);
        SP += 4;
        EXPECT_EQ(R(0), c.keep) << c.x << "," << c.y;
    }
    mem_write8(T + 10, 0);
    const struct { u32 a2; i8 prio, pal; u32 blend, want_a2, want_mode; } adj[] = {
        {0x0C00, 1, -1, 0, 0x0C00, 0x800}, {0x0000, -1, -1, 1, 0x0000, 0x400}, {0x0400, 1, 16, 2, 0x0800, 0},
        {0x3400, 0, 9, 0, 0x9400, 0x800}};
    for (const auto &c : adj) {
        mem_write32(a, 0x0800);
        mem_write16(a + 4, c.a2);
        mem_write8(T + 8, (u32)(u8)c.prio);
        mem_write8(T + 9, (u32)(u8)c.pal);
        mem_write32(T + 16, c.blend);
        mem_write32(T + 12, 0x1000);
        stack_args({0});
        R(1) = a; R(2) = T; R(3) = 0;
        call(oam_attr_adjust);
        SP += 4;
        EXPECT_EQ(R(0), 1u);
        EXPECT_EQ(mem_read16(a + 4), c.want_a2);
        EXPECT_EQ(mem_read32(a), 0x1000 | c.want_mode);
    }
}

TEST_F(OamLayout, SingleSetWrapsItsPositionAndFallsBackToPlainWithoutAMatrix) {
    const u32 a = 0x02151000;
    mem_write32(a, 500u << 16 | 0x100 | 250);  // affine flag, x 500, y 250
    mem_write16(a + 4, 0x13FF);
    stack_args({T, 3, 1});
    R(0) = RENDERER; R(1) = a; R(2) = 20; R(3) = 10;
    call(oam_attr_draw);
    SP += 12;
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(oams(), (std::vector<std::string>{fmt("%u %08x %04x k%u", 1, 8u << 16 | 0x100 | 4, 0x1002, 0)}));
}

TEST_F(OamLayout, CellObjsGoInLastFirstWithTheCharacterBase) {
    const u32 c = cell(0x02152000, {{0x0010, 0x0020, 1}, {0x0011, 0x0021, 2}, {0x0012, 0x0022, 3}}, 0, 0, 0, 0);
    mem_write32(0x04000000, 0x200010);  // 128-byte names: base 0x100 adds 2
    const u32 pos = 0x02151000;
    mem_write32(pos, 8 * 4096);
    mem_write32(pos + 4, 4 * 4096);
    stack_args({0x100, 0});
    R(0) = RENDERER; R(1) = c; R(2) = pos; R(3) = 0;
    call(oam_cell_draw);
    SP += 8;
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(oams(), (std::vector<std::string>{"0 002a0016 0005 k0", "0 00290015 0004 k0", "0 00280014 0003 k0"}));
    // With a transform: order key by row; a full manager stops the cell.
    oams().clear();
    full_after = 1;
    mem_write32(T + 4, 1);
    stack_args({0, T});
    R(0) = RENDERER; R(1) = c; R(2) = pos; R(3) = 1;
    call(oam_cell_draw);
    SP += 8;
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(oams(), (std::vector<std::string>{"1 002a0016 0003 k204"}));
}

TEST_F(OamLayout, BitmapGridIsTwelveSubEngineObjs) {
    R(0) = RENDERER;
    call(oam_bitmap_grid_draw);
    ASSERT_EQ(oams().size(), 12u);
    EXPECT_EQ(oams()[0], "1 c0000c00 f000 k225");
    EXPECT_EQ(oams()[5], "1 c0400c40 f108 k225");
    EXPECT_EQ(oams()[11], "1 c0c00c80 f218 k225");
}

TEST_F(OamLayout, PoolSlotsNoneAndEmptyDrawNothing) {
    dispatch_register_host(ADDR(anim_slot_resolve), 0, [](CpuContext *c) { c->r[0] = 0xFFFFFFFF; });
    stack_args({T});
    R(0) = RENDERER; R(1) = 0; R(2) = 0; R(3) = 0xFFFF;
    call(anim_slot_draw_at);
    EXPECT_EQ(R(0), 0u);
    R(0) = RENDERER; R(1) = 0; R(2) = 0; R(3) = 4;
    call(anim_slot_draw_at);
    EXPECT_EQ(R(0), 1u);
    SP += 4;
    EXPECT_TRUE(oams().empty());
}

TEST_F(OamLayout, ElementPositionsSizesAndHits) {
    layout_group();
    const u32 out = 0x02151000;
    R(0) = 501; R(1) = 0; R(2) = out; R(3) = out + 4;
    call(layout_element_pos_by_id);
    EXPECT_EQ((i32)mem_read32(out), 39);  // 40 - 11 + 10
    EXPECT_EQ((i32)mem_read32(out + 4), 30 + 4);
    const struct { u32 x, y, hit; } hits[] = {{29, 30, 1}, {49, 38, 1}, {28, 30, 0}, {49, 39, 0}};
    for (const auto &h : hits) {
        R(0) = 501; R(1) = 0; R(2) = h.x; R(3) = h.y;
        call(layout_element_hit_by_id);
        EXPECT_EQ(R(0), h.hit) << h.x << "," << h.y;
    }
    const struct { u32 x, y, hit; } rhits[] = {{26, 28, 1}, {27, 28, 0}, {10, 20, 1}, {9, 20, 0}};
    for (const auto &h : rhits) {
        R(0) = 501; R(1) = 0; R(2) = h.x; R(3) = h.y;
        call(layout_hit_rect_by_id);
        EXPECT_EQ(R(0), h.hit) << h.x << "," << h.y;
    }
    mem_write32(out, 0xAAAA);
    mem_write32(out + 4, 0xBBBB);
    stack_args({4, 4});
    R(0) = 501; R(1) = 0; R(2) = out; R(3) = out + 4;
    call(layout_rect_anchor_by_id);
    SP += 8;
    EXPECT_EQ(mem_read32(out), 18u);
    EXPECT_EQ(mem_read32(out + 4), 24u);
    stack_args({7, 7});  // modes that leave both outputs
    R(0) = 501; R(1) = 1; R(2) = out; R(3) = out + 4;
    call(layout_rect_anchor_by_id);
    SP += 8;
    EXPECT_EQ(mem_read32(out), 18u);
    R(0) = 501; R(1) = 1; R(2) = 3; R(3) = 3;
    call(layout_rect_anchor_y_by_id);
    EXPECT_EQ(R(0), 55u + 10);  // centred at 60, height 10: top 55
    R(0) = 501; R(1) = 1;
    call(layout_rect_width_by_id);
    EXPECT_EQ(R(0), 20u);
    R(0) = 501; R(1) = 0; R(2) = out; R(3) = out + 4;
    call(layout_point_by_id);
    EXPECT_EQ((i32)mem_read32(out), -1);
    EXPECT_EQ((i32)mem_read32(out + 4), -10);
    stack_args({out + 4});
    R(0) = 501; R(1) = 0; R(2) = 1; R(3) = out;
    call(layout_element_offset_by_id);
    SP += 4;
    EXPECT_EQ(mem_read32(out), 110u - 39);
    EXPECT_EQ(mem_read32(out + 4), 54u - 34);
}

// Element 1 of layout 501 (a 21 x 8 cell at 100, 50) drawn by id on the
// group's engine: its OBJ lands at the cell's origin plus the offset.
TEST_F(OamLayout, ElementDrawnByIdRegistersItsAttributes) {
    layout_group();
    stack_args({0});
    R(0) = 501; R(1) = 1; R(2) = 5; R(3) = 6;
    call(layout_draw_element_by_id);
    SP += 4;
    // Position 100 + 10 + 5 = 115, 50 + 4 + 6 = 60; the OBJ at its own 0, 0.
    EXPECT_EQ(oams(), (std::vector<std::string>{fmt("%u %08x %04x k%u", 1, 115u << 16 | 0x4000 | 60, 1, 0)}));
    oams().clear();
    // The renderer path when the kind byte is 1; kind 2 stays plain.
    static u32 affine_calls;
    affine_calls = 0;
    dispatch_register_host(ADDR(oam_cell_draw_affine), 0, [](CpuContext *) { affine_calls++; });
    mem_write8(T + 20, 1);
    stack_args({T});
    R(0) = 501; R(1) = 1; R(2) = 0; R(3) = 0;
    call(layout_draw_element_by_id);
    mem_write8(T + 20, 2);
    R(0) = 501; R(1) = 1; R(2) = 0; R(3) = 0;
    call(layout_draw_element_by_id);
    SP += 4;
    EXPECT_EQ(affine_calls, 1u);
    EXPECT_EQ(oams().size(), 1u);
}

TEST_F(OamLayout, NumbersDrawTheirDigitsFromTheUnitsElementDown) {
    layout_group();
    // digit d is element d of layout 502, whose cell d + 1 has character d.
    struct Case { u32 value, width, pad, align; std::vector<u32> xs, names; };
    const Case cases[] = {
        {7, 3, 0, 0, {80}, {0x17}},
        {7, 3, 0, 1, {60}, {0x17}},
        {7, 3, 1, 0, {80, 70, 60}, {0x17, 0x10, 0x10}},
        {0, 3, 0, 0, {80}, {0x10}},
        {42, 3, 0, 0, {80, 70}, {0x12, 0x14}},
    };
    for (const auto &c : cases) {
        oams().clear();
        stack_args({0, 0, 502, 0, 0, c.pad, c.align});
        R(0) = c.value; R(1) = c.width; R(2) = 501; R(3) = 4;
        call(layout_draw_number);
        SP += 28;
        ASSERT_EQ(oams().size(), c.xs.size()) << c.value;
        for (size_t i = 0; i < c.xs.size(); i++) {
            // The digit cell's origin is at the element position; its OBJ at 0.
            const u32 w = (u32)std::stoul(oams()[i].substr(2, 8), nullptr, 16);
            EXPECT_EQ((w >> 16) & 0x1FF, c.xs[i] + 4) << c.value << " digit " << i;
            EXPECT_EQ(std::stoul(oams()[i].substr(11, 4), nullptr, 16), c.names[i]) << c.value;
        }
    }
}

TEST_F(OamLayout, BarShorterThanItsStepDrawsOneBodyPiece) {
    layout_group();
    static std::vector<u32> xs;
    xs.clear();
    dispatch_register_host(ADDR(layout_draw_cell_at_by_id), 0, [](CpuContext *c) { xs.push_back(c->r[1] << 16 | c->r[2]); });
    // id, left cap 1 (width 8), right cap 2 (width 4), body 3 step 16,
    // length 10, at x 100.
    stack_args({4, 3, 16, 10, 100, 50, 0});
    R(0) = 502; R(1) = 1; R(2) = 8; R(3) = 2;
    call(layout_draw_bar);
    // centre = 100 + 4 + 2 = 106; L 16; left 98, right 114.
    EXPECT_EQ(xs, (std::vector<u32>{3u << 16 | 98, 3u << 16 | (114 - 10), 1u << 16 | 90, 2u << 16 | 114}));
    // A step of 0 with a length: one loop piece, not an endless loop.
    xs.clear();
    mem_write32(SP + 8, 0);
    R(0) = 502; R(1) = 1; R(2) = 8; R(3) = 2;
    call(layout_draw_bar);
    SP += 28;
    EXPECT_EQ(xs.size(), 4u);
}

}  // namespace
