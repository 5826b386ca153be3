// One screen of engine A drawn by the 2D library and composed by the real
// 2D engine: a 256-colour text background set up from screen, character
// and palette files, and cells drawn through the 2D renderer into OAM (one
// plain, one mirrored, one turned through an affine parameter set). The
// composed picture keeps a golden hash.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "engine2d.h"
#include "g2d_files.h"
#include "g2d_program_data.h"
#include "gx.h"
#include "raster.h"

using namespace g2d_files;

namespace {

enum : u32 {
    SCREEN_FILE = 0x02100000,
    CHAR_FILE = 0x02110000,
    PLTT_FILE = 0x02120000,
    OBJ_CHARS = 0x02130000,
    OBJ_PLTT = 0x02131000,
    OUT = 0x02200000,
    RENDERER = 0x02068720,
    SURF_A = 0x02210000,
    IMAGE = 0x02210300,
    PALETTE = 0x02210340,
    CELL = 0x02210400,
    PALETTE_MAP = 0x02211800,
    DISPCNT_A = 0x04000000,
    GX_CHANNEL = 0x027E0000,
    // The game's output functions for engine A's entries and matrices.
    CB_OAM = 0x02380000,
    CB_AFF = 0x02380010,
};

// Entries go to OAM in drawing order; parameter sets in order too, 20.12
// to the engine's 8.8.
u32 oam_used, sets_used;
void oam_out(CpuContext *c) {
    for (u32 h = 0; h < 6; h += 2) mem_write16(0x07000000 + 8 * oam_used + h, mem_read16(c->r[0] + h));
    oam_used++;
    c->r[0] = 1;
}
void aff_out(CpuContext *c) {
    for (u32 j = 0; j < 4; j++)
        mem_write16(0x07000000 + 32 * sets_used + 8 * j + 6, (u32)((i32)mem_read32(c->r[0] + 4 * j) >> 4));
    c->r[0] = sets_used++;
}

void put(u32 at, const Bytes &b) {
    for (u32 i = 0; i < b.size(); i++) mem_write8(at + i, b.b[i]);
}
void put_cell(u32 cell, const std::vector<std::array<u16, 3>> &entries) {
    mem_write16(cell, (u32)entries.size());
    mem_write32(cell + 4, cell + 16);
    for (u32 i = 0; i < entries.size(); i++)
        for (u32 h = 0; h < 3; h++) mem_write16(cell + 16 + 6 * i + 2 * h, entries[i][h]);
}
u16 rgb(u32 r, u32 g, u32 b) { return (u16)(r | g << 5 | b << 10); }

// Background: four 8x8 tiles of 256 colours (a diagonal ramp, rings,
// stripes, a checker), laid out in a pattern with flips; the palette a
// blue-to-green ramp in 0-63, warm colours in 64-127.
std::vector<uint8_t> bg_chars() {
    std::vector<uint8_t> px;
    for (u32 t = 0; t < 4; t++)
        for (u32 y = 0; y < 8; y++)
            for (u32 x = 0; x < 8; x++) {
                u32 v = 0;
                if (t == 0) v = 8 * (x + y) / 2;
                if (t == 1) v = 64 + 8 * ((x > 3 ? x - 4 : 3 - x) + (y > 3 ? y - 4 : 3 - y));
                if (t == 2) v = y % 4 < 2 ? 70 : 20;
                if (t == 3) v = (x / 2 + y / 2) % 2 ? 100 : 40;
                px.push_back((uint8_t)v);
            }
    return px;
}
std::vector<uint8_t> bg_palette() {
    std::vector<uint8_t> c;
    for (u32 i = 0; i < 256; i++) {
        u16 v = 0;
        if (i < 64) v = rgb(0, i / 2, 31 - i / 2);
        else if (i < 128) v = rgb(31, (i - 64) / 3, (i - 64) / 8);
        c.push_back((uint8_t)v);
        c.push_back((uint8_t)(v >> 8));
    }
    return c;
}
std::vector<uint8_t> bg_screen() {
    std::vector<uint8_t> e;
    for (u32 r = 0; r < 32; r++)
        for (u32 col = 0; col < 32; col++) {
            const u32 tile = (r / 4 + col / 4) % 4, flips = (r + col) % 4;
            const u16 v = (u16)(tile | flips << 10);
            e.push_back((uint8_t)v);
            e.push_back((uint8_t)(v >> 8));
        }
    return e;
}

// Objects: two 16x16 pictures of 16 colours in 1D mapping, a ring
// (tiles 0-3) and an arrow pointing right (tiles 4-7); palettes 0 and 1.
void put_obj_graphics() {
    std::vector<uint8_t> px(256, 0);
    auto set = [&](u32 first_tile, u32 x, u32 y, u32 v) {
        const u32 tile = first_tile + (y / 8) * 2 + x / 8, at = 32 * tile + 4 * (y % 8) + (x % 8) / 2;
        px[at] |= (uint8_t)(x % 2 ? v << 4 : v);
    };
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++) {
            const i32 dx = 2 * (i32)x - 15, dy = 2 * (i32)y - 15, d = dx * dx + dy * dy;
            if (d < 225) set(0, x, y, d < 64 ? 0 : d < 144 ? 1 : 2);
            if (y >= 4 && y < 12 && x < 9) set(4, x, y, 3);
            const i32 tip = 7 - (i32)(x - 8);
            if (x >= 8 && x < 15 && (i32)y >= 8 - tip && (i32)y < 8 + tip) set(4, x, y, 3);
        }
    for (u32 i = 0; i < px.size(); i++) mem_write8(OBJ_CHARS + i, px[i]);
    const u16 colours[32] = {0, rgb(31, 31, 31), rgb(31, 0, 0), rgb(31, 31, 0), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, rgb(0, 0, 0), rgb(0, 31, 0), rgb(31, 0, 31)};
    for (u32 i = 0; i < 32; i++) mem_write16(OBJ_PLTT + 2 * i, colours[i]);
}

u64 fnv(const void *data, size_t size) {
    const u8 *p = (const u8 *)data;
    u64 h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

class G2dPicture : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        log_level = 0;
        function_table_use(&guest_function_table);
        g2d_data::bg_tables();
        g2d_data::sprite_tables();
        g2d_data::sin_cos_table();
        oam_used = sets_used = 0;
        dispatch_register_host(CB_OAM, 0, oam_out);
        dispatch_register_host(CB_AFF, 0, aff_out);
        mem_write32(GX_CHANNEL, 0xFFFFFFFF);
        // Bank A as engine A's background memory, bank B as its objects'.
        mem_write8(0x04000240, 0x81);
        mem_write8(0x04000241, 0x82);
        for (u32 i = 0; i < 128; i++) mem_write16(0x07000000 + 8 * i, 0x0200);  // hidden
        wide_reset();
        frame_compose_reset();
        wide_extra_set(0);
        gx.wide_override = -1;
        capture_last_frame = 0;
        layer_request_count = 0;
    }
    void fn1(GuestFn fn, u32 a) { R(0) = a; call(fn); }
    void fn2(GuestFn fn, u32 a, u32 b) { R(0) = a; R(1) = b; call(fn); }
    void fn3(GuestFn fn, u32 a, u32 b, u32 c) { R(0) = a; R(1) = b; R(2) = c; call(fn); }
    u32 load(GuestFn getter, u32 at, const Bytes &f) {
        put(at, f);
        fn2(getter, at, OUT);
        return mem_read32(OUT);
    }
    void draw_item(i32 x, i32 y, u32 angle) {
        call(g2d_mtx_push);
        fn3(g2d_mtx_translate, (u32)(x << 12), (u32)(y << 12), 0);
        if (angle) {
            const u32 e = g2d_data::SIN_COS_TABLE + 4 * (angle >> 4);
            fn2(g2d_mtx_rotate, (u32)(i32)(i16)mem_read16(e), (u32)(i32)(i16)mem_read16(e + 2));
        }
        fn1(g2d_renderer_draw, CELL);
        call(g2d_mtx_pop);
    }
};

TEST_F(G2dPicture, BackgroundAndCellsComposed) {
    // The background: BG1, screen base 4, character base 1.
    mem_write32(DISPCNT_A, 0x00010000);
    const u32 s = load(g2d_get_screen_data, SCREEN_FILE,
                       file(0x4E534352, 0x0100, {{tag("SCRN"), screen_data(256, 256, 1, 0, bg_screen())}}));
    const u32 c = load(g2d_get_char_data, CHAR_FILE,
                       file(0x4E434752, 0x0100, {{tag("CHAR"), char_data(1, 4, 4, 0, bg_chars())}}));
    const u32 p = load(g2d_get_palette_data, PLTT_FILE,
                       file(0x4E434C52, 0x0100, {{tag("PLTT"), palette_data(4, 0, bg_palette())}}));
    R(0) = 1; R(1) = s; R(2) = c; R(3) = p;
    stack_args({0, 0, 4, 1});
    call(g2d_bg_setup);
    SP += 16;

    // Object graphics and palettes, then the objects shown in 1D mapping.
    put_obj_graphics();
    fn3(gx_load_obj_char, OBJ_CHARS, 0, 256);
    fn3(gx_load_obj_pltt, OBJ_PLTT, 0, 64);
    mem_write32(DISPCNT_A, mem_read32(DISPCNT_A) | 0x1200 | 0x10);

    // The renderer with one sprite surface on engine A.
    fn1(g2d_surface_init, SURF_A);
    mem_write32(SURF_A + 8, 256 << 12);
    mem_write32(SURF_A + 12, 192 << 12);
    mem_write32(SURF_A + 20, 1);
    mem_write32(SURF_A + 40, CB_OAM);
    mem_write32(SURF_A + 44, CB_AFF);
    fn1(g2d_renderer_init, RENDERER);
    fn2(g2d_renderer_add_surface, RENDERER, SURF_A);
    fn3(g2d_core_set_proxies_stub, RENDERER, IMAGE, PALETTE);
    mem_write32(RENDERER + 128, (u32)-4096);
    for (u32 i = 0; i < 16; i++) mem_write16(PALETTE_MAP + 2 * i, i);
    fn2(g2d_renderer_set_palette_map, RENDERER, PALETTE_MAP);
    fn1(g2d_image_proxy_init, IMAGE);
    fn1(g2d_palette_proxy_init, PALETTE);
    for (u32 o = 12; o < 36; o += 4) mem_write32(IMAGE + o, 0);
    mem_write32(IMAGE + 20, 3);
    mem_write32(IMAGE + 32, 0x10);  // 1D mapping, 32-byte boundary
    // One cell: the ring (palette 0) and the arrow (palette 1) side by side.
    put_cell(CELL, {{{0x0000, 1u << 14 | 0, 0 | 0u << 12}}, {{0x0000, 1u << 14 | 16, 4 | 1u << 12}}});

    fn1(g2d_renderer_begin, RENDERER);
    draw_item(40, 40, 0);
    mem_write32(RENDERER + 36, 1);  // mirrored
    draw_item(150, 60, 0);
    mem_write32(RENDERER + 36, 0);
    draw_item(100, 130, 0x2000);    // an eighth of a turn
    call(g2d_renderer_end);
    EXPECT_EQ(oam_used, 6u);
    EXPECT_EQ(sets_used, 1u);

    // The eighth turn's parameter set: cos, sin, -sin, cos in 8.8.
    const u16 set[4] = {0xB5, 0xB5, 0xFF4B, 0xB5};
    for (u32 j = 0; j < 4; j++) EXPECT_EQ(mem_read16(0x07000006 + 8 * j), set[j]) << j;
    call(gx_disp_on);
    frame_compose();
    const u32 *picture = screen_picture_native(0);
    ASSERT_NE(picture, nullptr);
    if (const char *dir = getenv("QM_PICTURE_DIR"))
        png_write_rgb((std::string(dir) + "/g2d_screen.png").c_str(), picture, 256, 192);
    EXPECT_EQ(fnv(picture, 256 * 192 * 4), 0xECC81A6AE45B04A1ull);
}

}  // namespace
