// A layout element drawn by id and a widget with printed text, both on the
// main engine: the layout and widget routines register their entries in the
// sprite ordering buffer, the buffer's flush writes them to OAM through the
// renderer's hardware routines, the widget's display pass copies its
// printed block to OBJ VRAM, and the real 2D engine composes the screen.
// The composed picture keeps a golden hash.
#include <cstdlib>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "res2d_fixture.h"
#include "engine2d.h"
#include "g2d_files.h"
#include "g2d_program_data.h"
#include "gx.h"
#include "raster.h"

using namespace res2d;

namespace {

enum : u32 {
    RENDERER = 0x02063DEC,
    STAGING = 0x02068E70,
    POOL_WORD = 0x02068C58,
    WIDGET_FONT = 0x02068E0C,
    FONT_FILE = 0x02300000,
    ORDER_LISTS = 0x02310000,
    ORDER_CHUNKS = 0x02312000,
    ORDER_SETS = 0x02313000,
    ORDER_CALLBACKS = 0x02313800,
    CELL_CHARS = 0x02314000,
    TEXT = 0x02314100,
    BLANK_OAM = 0x027E0158,
    GX_CHANNEL = 0x027E0000,
    // The program's line direction: x step 1, y step 0.
    LINE_DIRECTION = 0x02056378,
    DISPCNT_A = 0x04000000,
    ORDER_LIST_COUNT = 226,
};

u16 rgb(u32 r, u32 g, u32 b) { return (u16)(r | g << 5 | b << 10); }

u64 fnv(const void *data, size_t size) {
    const u8 *p = (const u8 *)data;
    u64 h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

void write_vtable(u32 vt, std::initializer_list<std::pair<u32, u32>> slots) {
    for (auto [n, fn] : slots) mem_write32(vt + 4 * n, fn);
}

// A 1-bit font of 8 x 8 glyphs: 'H', 'I' and '!'.
g2d_files::Font picture_font() {
    g2d_files::Font f;
    f.line_feed = 10;
    f.unknown_glyph = 2;
    f.default_widths = {0, 8, 8};
    f.cells = {{0x66, 0x66, 0x66, 0x7E, 0x7E, 0x66, 0x66, 0x66},
               {0x3C, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x3C},
               {0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18, 0x18}};
    f.widths = {{0, 2, {{0, 8, 9}, {0, 8, 9}, {0, 8, 9}}}};
    f.maps = {{'H', 'I', 0, {0}}, {'!', '!', 0, {2}}};
    return f;
}

class LayoutPicture : public Res2dTest {
protected:
    void SetUp() override {
        Res2dTest::SetUp();
        log_level = 0;
        function_table_use(&guest_function_table);
        g2d_data::sprite_tables();
        g2d_data::canvas_tables();
        g2d_data::canvas_ops();
        // The display queries have bodies: use them rather than the
        // fixture's stand-ins.
        dispatch_register_host(ADDR(surface_engine_get), surface_engine_get__sym.thumb, surface_engine_get);
        dispatch_register_host(ADDR(obj_char_unit_bytes), obj_char_unit_bytes__sym.thumb, obj_char_unit_bytes);
        sprite2d::install_staging();
        dispatch_register_host(ADDR(digit_count), 0, [](CpuContext *c) {
            u32 n = 1;
            for (u32 v = c->r[0]; (v /= 10) != 0;) n++;
            c->r[0] = n;
        });
        mem_write32(GX_CHANNEL, 0xFFFFFFFF);
        R(0) = 2;  // bank B: engine A's objects
        call(gx_set_bank_for_obj);
        for (u32 i = 0; i < 128; i++) mem_write16(0x07000000 + 8 * i, 0x0200);
        mem_write16(BLANK_OAM, 0x0200);
        mem_write16(BLANK_OAM + 2, 0);
        mem_write16(BLANK_OAM + 4, 0);
        wide_reset();
        frame_compose_reset();
        wide_extra_set(0);
        gx.wide_override = -1;
        capture_last_frame = 0;
        layer_request_count = 0;
    }

    // Engine A's ordering buffer, writing through the hardware routines.
    void order_buffer() {
        R(0) = RENDERER; R(1) = ORDER_LISTS; R(2) = ORDER_LIST_COUNT; R(3) = 128;
        stack_args({ORDER_CHUNKS, 32, ORDER_SETS});
        call(oam_order_init);
        SP += 12;
        mem_write32(ORDER_CALLBACKS + 0, ADDR(oam_hw_capacity));
        mem_write32(ORDER_CALLBACKS + 4, ADDR(oam_hw_affine_capacity));
        mem_write32(ORDER_CALLBACKS + 8, ADDR(oam_hw_copy_main));
        mem_write32(ORDER_CALLBACKS + 12, ADDR(affine_hw_write_main));
        R(0) = RENDERER; R(1) = ORDER_CALLBACKS;
        call(oam_order_set_callbacks);
    }

    // Group 2, ids 500..503: layout 501 with elements of a 16 x 8 cell
    // (name 1, palette 0) on engine A.
    void layout_group() {
        desc(2, "ui", 500, 503, {{501, "main"}});
        mem_write32(ACTIVE_DESCS + 8, mem_read32(GROUP_DESCS + 8));
        const u32 bank = 0x02158000, list = bank + 0x400;
        mem_write16(bank + 0, 1);
        mem_write16(bank + 2, 1);
        mem_write32(bank + 4, bank + 16);
        const u32 cell = bank + 16;
        mem_write16(cell + 0, 1);
        mem_write32(cell + 4, list);
        mem_write16(cell + 8, 8);
        mem_write16(cell + 10, 4);
        mem_write16(cell + 12, (u32)-8);
        mem_write16(cell + 14, (u32)-4);
        mem_write16(list + 0, 0x4000 | (0xFF & (u32)-4));
        mem_write16(list + 2, 0x1FF & (u32)-8);
        mem_write16(list + 4, 1);
        const u32 g = 0x02159000, entries = 0x02159100;
        mem_write32(g + 4, bank);
        mem_write16(g + 20, 2);
        mem_write8(g + 22, 0);
        mem_write8(g + 23, 0);
        mem_write32(TABLE + 8, g);
        mem_write32(g + 12, entries);
        mem_write32(entries + 0, g);
        mem_write32(entries + 4, file("e1", element_file({{60, 40, 0}, {180, 150, 0}})));
        // The cell's characters: a 16 x 8 bar with a light border.
        for (u32 t = 0; t < 2; t++)
            for (u32 y = 0; y < 8; y++) {
                u32 row = 0;
                for (u32 x = 0; x < 8; x++) {
                    const u32 gx_ = 8 * t + x;
                    const u32 v = (y == 0 || y == 7 || gx_ == 0 || gx_ == 15) ? 1 : (gx_ + y) % 4 < 2 ? 2 : 3;
                    row |= v << (4 * x);
                }
                mem_write32(CELL_CHARS + 32 * t + 4 * y, row);
            }
        R(0) = CELL_CHARS; R(1) = 128; R(2) = 64;
        call(gx_load_obj_char);
    }

    // Group 4, id 701: a layout point at (128, 96), colour 7, centred.
    void widget_group() {
        desc(4, "menu", 700, 702, {{701, "m"}});
        mem_write32(ACTIVE_DESCS + 16, mem_read32(GROUP_DESCS + 16));
        const u32 g = 0x0215A000, entries = 0x0215A100;
        mem_write16(g + 20, 4);
        mem_write32(g + 12, entries);
        mem_write32(TABLE + 16, g);
        mem_write32(entries + 0, g);
        mem_write32(entries + 12, file("pt", point_file({{0x4000 | 128, 96, 1, 4, 7}})));
        write_vtable(0x020578D4, {{3, ADDR(widget_draw_char)}, {4, ADDR(sprite_text_clear)},
                                  {5, ADDR(sprite_text_set_size)}, {6, ADDR(sprite_text_print_unit)},
                                  {10, ADDR(sprite_text_display_pass)}, {11, ADDR(widget_resolve_chars)}});
        write_vtable(0x0205800C, {{4, ADDR(sprite_text_clear)}, {5, ADDR(sprite_text_set_size)}});
        write_vtable(0x02057FC4, {{1, ADDR(char_block_holder_high_delete)}, {2, ADDR(char_block_holder_high_acquire)},
                                  {3, ADDR(char_block_holder_release)}});
        write_vtable(0x02057FDC, {{1, ADDR(char_block_holder_low_delete)}, {2, ADDR(char_block_holder_low_acquire)},
                                  {3, ADDR(char_block_holder_release)}});
        for (u32 a = 0; a < 2; a++) mem_write32(STAGING + 8 + 340 * a + 332, 0xFFFFFFFF);
        R(0) = STAGING; R(1) = 2;
        call(obj_char_staging_setup);
        const g2d_files::Bytes ff = g2d_files::font_file(picture_font());
        for (u32 i = 0; i < ff.size(); i++) mem_write8(FONT_FILE + i, ff.b[i]);
        R(0) = WIDGET_FONT; R(1) = FONT_FILE;
        call(font_init);
        mem_write16(LINE_DIRECTION, 0x0001);
        call(widget_pool_create);
    }
};

TEST_F(LayoutPicture, ElementAndWidgetComposed) {
    mem_write32(DISPCNT_A, 0x00200010 | 0x1000 | 0x10000);  // objects on, 128-byte names
    R(0) = AREAS;
    call(obj_char_areas_reset_tops);
    order_buffer();
    layout_group();
    widget_group();
    // Palettes: the backdrop, OBJ palette 0 for the cell, 15 for the text.
    mem_write16(0x05000000, rgb(4, 6, 12));
    mem_write16(0x05000202, rgb(31, 31, 31));
    mem_write16(0x05000204, rgb(31, 16, 0));
    mem_write16(0x05000206, rgb(20, 6, 0));
    mem_write16(0x05000200 + 32 * 15 + 2 * 2, rgb(0, 0, 8));
    mem_write16(0x05000200 + 32 * 15 + 2 * 7, rgb(31, 31, 0));

    // The widget: made from the point, printed into.
    const u32 pool = mem_read32(POOL_WORD);
    stack_args({16, 1});
    R(0) = pool; R(1) = 701; R(2) = 0; R(3) = 64;
    call(widget_get_or_create);
    SP += 8;
    const u32 w = R(0);
    ASSERT_EQ(w, pool);
    R(0) = w; R(1) = 0; R(2) = 1; R(3) = 2;  // engine A, priority 1, background colour 2
    call(widget_init_default);
    const char16_t text[] = u"HI!";
    for (u32 i = 0; i < 4; i++) mem_write16(TEXT + 2 * i, text[i]);
    stack_args({0xFFFFFFFF});
    R(0) = w; R(1) = 0; R(2) = 0; R(3) = TEXT;
    call(widget_draw_text);
    SP += 4;
    R(0) = MANAGER; R(1) = 0;
    call(widget_pool_frame_step);

    // The frame's drawing: two layout elements by id and the widget.
    for (u32 e = 0; e < 2; e++) {
        stack_args({0});
        R(0) = 501; R(1) = e; R(2) = 0; R(3) = 0;
        call(layout_draw_element_by_id);
        SP += 4;
    }
    R(0) = w; R(1) = 0; R(2) = 0; R(3) = 0;
    call(widget_draw_centered);
    R(0) = RENDERER;
    call(oam_order_flush);
    call(display_phase_2d_step);
    EXPECT_NE(mem_read32(w + 280), 0xFFFFFFFFu) << "the widget's characters were placed";
    // The buffer writes the widget's two cells first (drawn last, put in
    // front), then the elements, at their element positions.
    EXPECT_EQ(mem_read16(0x07000000 + 8 * 2), 0x4096u);
    EXPECT_EQ(mem_read16(0x07000002 + 8 * 2), 180u);
    EXPECT_EQ(mem_read16(0x07000000 + 8 * 3), 0x4028u);
    EXPECT_EQ(mem_read16(0x07000002 + 8 * 3), 60u);
    EXPECT_EQ(mem_read16(0x07000000 + 8 * 4), 0x0200u) << "the rest blank";

    call(gx_disp_on);
    frame_compose();
    const u32 *picture = screen_picture_native(0);
    ASSERT_NE(picture, nullptr);
    if (const char *dir = getenv("QM_PICTURE_DIR"))
        png_write_rgb((std::string(dir) + "/layout_screen.png").c_str(), picture, 256, 192);
    EXPECT_EQ(fnv(picture, 256 * 192 * 4), 0x223A08D500B49765ull);
}

}  // namespace
