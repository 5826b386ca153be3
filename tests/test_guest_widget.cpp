// Sprite text surfaces and the widget pool: a widget made from a layout
// point, printed into, drawn as OAM cells and copied to OBJ VRAM in the
// display phase; marks and releases; the surfaces' cells and block sizes.
#include "guest_fixture.h"
#include "res2d_fixture.h"
#include "g2d_program_data.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace res2d;

namespace {

constexpr u32 STAGING = 0x02068E70;
constexpr u32 POOL_WORD = 0x02068C58;
constexpr u32 RENDERER = 0x02063DEC;

struct Upload {
    u32 engine, src, offset, size;
    bool operator==(const Upload &) const = default;
};
std::vector<Upload> &uploads() {
    static std::vector<Upload> v;
    return v;
}
std::vector<std::string> &oams() {
    static std::vector<std::string> v;
    return v;
}

void write_vtable(u32 vt, std::initializer_list<std::pair<u32, u32>> slots) {
    for (auto [n, fn] : slots) mem_write32(vt + 4 * n, fn);
}

class Widgets : public Res2dTest {
protected:
    void SetUp() override {
        Res2dTest::SetUp();
        g2d_data::sprite_tables();
        g2d_data::canvas_tables();
        uploads().clear();
        oams().clear();
        sprite2d::install_staging();
        dispatch_register_host(ADDR(obj_mapping_is_2d), 0, sprite2d::obj_mapping_is_2d);
        dispatch_register_host(ADDR(obj_char_block_bytes), 0, sprite2d::obj_char_block_bytes);
        dispatch_register_host(ADDR(text_surface_ctor), 1, [](CpuContext *c) {
            for (u32 k = 4; k < 84; k += 4) mem_write32(c->r[0] + k, 0);
            mem_write32(c->r[0] + 48, 2);
            mem_write32(c->r[0] + 52, 3);
        });
        dispatch_register_host(ADDR(nop_thumb_b), 1, [](CpuContext *) {});
        dispatch_register_host(ADDR(text_surface_set_size), 0, [](CpuContext *c) {
            mem_write16(c->r[0] + 74, c->r[1]);
            mem_write8(c->r[0] + 76, c->r[2]);
            mem_write32(c->r[0] + 20, (c->r[1] + 7) / 8);
            mem_write32(c->r[0] + 24, (c->r[2] + 7) / 8);
            c->r[0] = 1;
        });
        dispatch_register_host(ADDR(text_surface_clear), 0, [](CpuContext *c) {
            const u32 base = mem_read32(c->r[0] + 16);
            const u32 n = mem_read32(c->r[0] + 20) * mem_read32(c->r[0] + 24) * 32;
            const u32 col = ((i32)c->r[1] < 0 ? -(i32)c->r[1] : c->r[1]) & 15;
            for (u32 i = 0; i < n; i += 4) mem_write32(base + i, col * 0x11111111u);
        });
        dispatch_register_host(ADDR(text_draw_line), 0, [](CpuContext *c) {
            // The text's first pixel row, in the colour given.
            mem_write32(mem_read32(c->r[0] + 16), mem_read32(c->r[13]) * 0x11111111u);
        });
        dispatch_register_host(ADDR(gx_load_obj_char), 0, [](CpuContext *c) {
            uploads().push_back({0, c->r[0], c->r[1], c->r[2]});
        });
        dispatch_register_host(ADDR(gx_load_sub_obj_char), 0, [](CpuContext *c) {
            uploads().push_back({1, c->r[0], c->r[1], c->r[2]});
        });
        dispatch_register_host(ADDR(gx_get_bank_for_obj), 0, [](CpuContext *c) { c->r[0] = 1; });
        dispatch_register_host(ADDR(gx_get_bank_for_sub_obj), 0, [](CpuContext *c) { c->r[0] = 8; });
        dispatch_register_host(ADDR(oam_order_add), 0, [](CpuContext *c) {
            char s[64];
            snprintf(s, sizeof s, "%u %08x %04x", c->r[0] != RENDERER, mem_read32(c->r[1]), mem_read16(c->r[1] + 4));
            oams().push_back(s);
            c->r[0] = 1;
        });
        dispatch_register_host(ADDR(oam_order_key), 0, [](CpuContext *c) { c->r[0] = 0; });
        // The classes' virtual tables.
        write_vtable(0x020578D4, {{3, ADDR(widget_draw_char)}, {4, ADDR(sprite_text_clear)},
                                  {5, ADDR(sprite_text_set_size)}, {6, ADDR(sprite_text_print_unit)},
                                  {10, ADDR(sprite_text_display_pass)}, {11, ADDR(widget_resolve_chars)}});
        write_vtable(0x0205800C, {{4, ADDR(sprite_text_clear)}, {5, ADDR(sprite_text_set_size)}});
        write_vtable(0x02057FC4, {{1, ADDR(char_block_holder_high_delete)}, {2, ADDR(char_block_holder_high_acquire)},
                                  {3, ADDR(char_block_holder_release)}});
        write_vtable(0x02057FDC, {{1, ADDR(char_block_holder_low_delete)}, {2, ADDR(char_block_holder_low_acquire)},
                                  {3, ADDR(char_block_holder_release)}});
        // Staging buffer of the mode.
        for (u32 a = 0; a < 2; a++) mem_write32(STAGING + 8 + 340 * a + 332, 0xFFFFFFFF);
        R(0) = STAGING; R(1) = 2;
        call(obj_char_staging_setup);
        // Layout 701 of group 4 with points: 0 at (128, 96), colour 7,
        // centre alignment; 1 at (-1, 20) with alignment 2.
        desc(4, "menu", 700, 702, {{701, "m"}});
        mem_write32(ACTIVE_DESCS + 16, mem_read32(GROUP_DESCS + 16));
        const u32 g = 0x02159000, entries = 0x02159100;
        mem_write16(g + 20, 4);
        mem_write32(g + 12, entries);
        mem_write32(TABLE + 16, g);
        mem_write32(entries + 0, g);
        mem_write32(entries + 12, file("pt", point_file({{0x4000 | 128, 96, 1, 4, 7}, {0x8FFF, 20, 0, 0, 3}})));
        call(widget_pool_create);
        pool = mem_read32(POOL_WORD);
    }
    u32 pool = 0;

    u32 create(u32 point, u32 w, u32 h, u32 search = 1) {
        stack_args({h, search});
        R(0) = pool; R(1) = 701; R(2) = point; R(3) = w;
        call(widget_get_or_create);
        SP += 8;
        return R(0);
    }
    void init_default(u32 wgt, u32 engine, u32 prio, u32 colour) {
        R(0) = wgt; R(1) = engine; R(2) = prio; R(3) = colour;
        call(widget_init_default);
    }
    void draw_text(u32 wgt, u32 colour) {
        stack_args({colour});
        R(0) = wgt; R(1) = 0; R(2) = 0; R(3) = 0x02160000;
        call(widget_draw_text);
        SP += 4;
    }
    void frame_step() {
        R(0) = MANAGER; R(1) = 0;
        call(widget_pool_frame_step);
    }
    void display_phase() {
        call(display_phase_2d_step);
        R(0) = AREAS;
        call(obj_char_areas_reset_tops);
    }
    u16 count() { return mem_read16(pool + 5818); }
};

// A widget is created from its layout point, printed into and drawn; its
// display pass copies the block to OBJ VRAM at name times unit.
TEST_F(Widgets, CreatedPrintedDrawnAndUploaded) {
    mem_write32(0x04000000, 0x200010);  // 128-byte names on the main engine
    const u32 w = create(0, 64, 16);
    ASSERT_EQ(w, pool);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(mem_read8(w + 77), 1u);
    EXPECT_EQ(mem_read32(w + 44), 0x02068E0Cu);
    init_default(w, 0, 1, 0);
    EXPECT_EQ(mem_read32(w + 48), 1u);
    EXPECT_EQ(mem_read32(w + 52), 4u);
    EXPECT_EQ(mem_read16(w + 284), 512u);  // 8 x 2 characters of 32 bytes
    draw_text(w, 0xFFFFFFFF);              // the point's colour 7
    const u32 block = mem_read32(w + 16);
    EXPECT_EQ(block, 0x02200000u + 0x4700 - 512);
    EXPECT_EQ(mem_read32(block), 0x77777777u);

    frame_step();
    const u32 name = 0x16800 / 128 - 512 / 128;
    EXPECT_EQ(mem_read32(w + 280), name);
    R(0) = w; R(1) = 4; R(2) = 0; R(3) = 0;
    call(widget_draw_centered);
    ASSERT_GE(oams().size(), 1u);
    // The first cell at the point less half the size, priority 1, palette
    // 15, the characters from the name on.
    const u32 word = (u32)std::stoul(oams()[0].substr(2, 8), nullptr, 16);
    const u32 attr2 = (u32)std::stoul(oams()[0].substr(11, 4), nullptr, 16);
    EXPECT_EQ((word >> 16) & 0x1FF, 128u - 32 + 4);
    EXPECT_EQ(word & 0xFF, 96u - 8);
    EXPECT_EQ(attr2 & 0xFC00, 0xF400u);
    EXPECT_EQ(attr2 & 0x3FF, name & 0x3FF);

    display_phase();
    EXPECT_EQ(uploads(), (std::vector<Upload>{{0, block, name * 128, 512}}));
    EXPECT_EQ(mem_read8(w + 290), 0u);
    EXPECT_EQ(mem_read32(STAGING + 348 + 332), 0x4700u / 4);  // the frame area emptied
    // A second display phase without drawing copies nothing.
    uploads().clear();
    R(0) = w;
    call(sprite_text_display_pass);
    EXPECT_EQ(R(0), 0u);
    EXPECT_TRUE(uploads().empty());
}

// The block is sized for two-dimensional mapping when either engine uses it;
// the upload follows the surface's own engine.
TEST_F(Widgets, BlockSizeFollowsEitherEngineUploadTheSurfacesOwn) {
    mem_write32(0x04000000, 0);     // main engine: two-dimensional mapping
    mem_write32(0x04001000, 0x10);  // sub engine: one-dimensional, 32-byte names
    R(0) = AREAS;
    call(obj_char_areas_reset_tops);
    const u32 w = create(0, 64, 16);
    init_default(w, 1, 0, 0);
    EXPECT_EQ(mem_read16(w + 284), 2048u);  // 2 rows of 1,024 bytes
    draw_text(w, 2);
    frame_step();
    const u32 name = 0x16800 / 32 - 512 / 32;
    EXPECT_EQ(mem_read32(w + 280), name);
    display_phase();
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].engine, 1u);
    EXPECT_EQ(uploads()[0].offset, name * 32);
    EXPECT_EQ(uploads()[0].size, 512u);
}

TEST_F(Widgets, SearchMarksAndReleases) {
    EXPECT_EQ(create(0, 16, 8), pool);
    EXPECT_EQ(create(0, 16, 8), pool);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(create(0, 16, 8, 0), pool + 304);
    EXPECT_EQ(count(), 2u);
    R(0) = pool; R(1) = 3;
    call(widget_stack_push);
    for (u32 i = 2; i < 19; i++) EXPECT_NE(create(1, 16, 8, 0), 0u);
    EXPECT_EQ(create(1, 16, 8, 0), 0u);
    EXPECT_EQ(count(), 19u);
    R(0) = pool; R(1) = 701; R(2) = 1;
    call(widget_find);
    EXPECT_EQ(R(0), pool + 304 * 2);
    // The release resets every slot of the id, even below the mark, and
    // restores the count the mark saved.
    R(0) = pool; R(1) = 701;
    call(widget_release_by_res);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(mem_read16(pool + 5816), 0u);
    EXPECT_EQ(mem_read32(pool + 5776 + 4), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read16(pool + 296), 0xFFFFu);
    R(0) = pool; R(1) = 701; R(2) = 0;
    call(widget_find);
    EXPECT_EQ(R(0), 0u);
    // Without an open mark the release keeps the count.
    create(0, 16, 8, 0);
    R(0) = pool; R(1) = 701;
    call(widget_release_by_res);
    EXPECT_EQ(count(), 3u);
}

TEST_F(Widgets, CentringAndAlignmentFromThePoint) {
    mem_write32(0x04000000, 0);  // two-dimensional mapping: the size is kept
    const u32 w = create(1, 20, 8);
    EXPECT_EQ(mem_read8(w + 77), 0u);  // alignment 2 leaves the byte
    mem_write8(w + 299, 1);
    mem_write32(w + 280, 5);
    mem_write8(w + 287, 1);
    mem_write32(w + 84, 0);
    R(0) = w; R(1) = 0; R(2) = 0; R(3) = 0;
    call(widget_draw_centered);
    ASSERT_EQ(oams().size(), 1u);
    const u32 word = (u32)std::stoul(oams()[0].substr(2, 8), nullptr, 16);
    EXPECT_EQ((word >> 16) & 0x1FF, (u32)(-11) & 0x1FF);
    EXPECT_EQ(word & 0xFF, 16u);
}

TEST_F(Widgets, CellsCarryPriorityPaletteAndBlend) {
    mem_write32(0x04000000, 0x10);
    const u32 w = create(0, 64, 16);
    init_default(w, 0, 3, 0x85);  // bit 7: semi-transparent
    const u32 n = mem_read8(w + 287);
    ASSERT_GT(n, 0u);
    for (u32 i = 0; i < n; i++) {
        EXPECT_EQ(mem_read32(w + 84 + 8 * i) & 0xC00, 0x400u) << i;
        EXPECT_EQ(mem_read16(w + 84 + 8 * i + 4) & 0xFC00, 0xFC00u) << i;
    }
    EXPECT_EQ(mem_read32(w + 84 + 8 * n), 0u);
}

class Lines : public Widgets {
protected:
    static constexpr u32 S = 0x02170000, BASE = 0x02171000;
    void SetUp() override {
        Widgets::SetUp();
        dispatch_register_host(ADDR(obj_shape_width), 0, [](CpuContext *c) {
            const u32 shape = c->r[0] >> 14 & 3, size = c->r[0] >> 30;
            static const u32 w[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
            c->r[0] = w[shape][size];
        });
        dispatch_register_host(ADDR(obj_shape_height), 0, [](CpuContext *c) {
            const u32 shape = c->r[0] >> 14 & 3, size = c->r[0] >> 30;
            static const u32 h[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};
            c->r[0] = h[shape][size];
        });
        mem_write32(S + 16, BASE);
        mem_write32(S + 276, 0x02172000);
        mem_write32(0x02172000, 0x02057FC4);
        for (u32 i = 0; i < 0x800; i += 4) mem_write32(BASE + i, 0);
    }
    void hline(i32 x1, i32 x2, u32 y, u32 colour) {
        stack_args({colour});
        R(0) = S; R(1) = (u32)x1; R(2) = (u32)x2; R(3) = y;
        call(sprite_text_hline);
        SP += 4;
    }
};

TEST_F(Lines, TwoDimensionalRunsFillNibblesAcrossCharacters) {
    mem_write32(0x04000000, 0);
    hline(12, 3, 0, 5);
    EXPECT_EQ(mem_read32(BASE), 0x55555000u);
    EXPECT_EQ(mem_read32(BASE + 32), 0x00055555u);
    hline(16, 39, 9, 2);  // row 1 of character row 1
    for (u32 c = 2; c < 5; c++) EXPECT_EQ(mem_read32(BASE + 1024 + 32 * c + 4), 0x22222222u) << c;
    EXPECT_EQ(mem_read32(BASE + 1024 + 32 * 5 + 4), 0u);
    hline(7, 7, 2, 0x13);
    EXPECT_EQ(mem_read32(BASE + 8), 0x30000000u);
}

TEST_F(Lines, OneDimensionalRunsContinueInTheNextCell) {
    mem_write32(0x04000000, 0x10);  // 32-byte names
    mem_write8(S + 287, 2);
    // Two 16 x 16 cells side by side: names 0 and 8.
    mem_write32(S + 84, 0x40000000);
    mem_write16(S + 88, 0);
    mem_write32(S + 92, 0x40000000 | 16u << 16);
    mem_write16(S + 96, 8);
    hline(12, 19, 3, 6);
    EXPECT_EQ(mem_read32(BASE + 32 + 12), 0x66660000u);        // cell 0, character 1
    EXPECT_EQ(mem_read32(BASE + 8 * 32 + 12), 0x00006666u);    // cell 1, character 0
    // A run that ends where no cell is: nothing is written.
    const u32 before = mem_read32(BASE + 8 * 32 + 32 + 12);
    hline(20, 40, 3, 7);
    EXPECT_EQ(mem_read32(BASE + 8 * 32 + 12), 0x00006666u);
    EXPECT_EQ(mem_read32(BASE + 8 * 32 + 32 + 12), before);
}

}  // namespace
