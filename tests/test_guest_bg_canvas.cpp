// BG pixel canvases: pixel addressing in both depths, the blank tracking
// that saves uploads, the character and screen loads by layer and engine,
// and the canvas screen maps.
#include "guest_fixture.h"
#include <string>
#include <vector>

namespace {

constexpr u32 CANVAS = 0x02100000, BUFFER = 0x02110000, POINTS = 0x02101000;
constexpr u32 SCRATCH = 0x02069140;

std::vector<std::string> loads;

template <int N>
void record(CpuContext *ctx) {
    static const char *names[] = {"a0 chr", "b0 chr", "a1 chr", "b1 chr", "a2 chr", "b2 chr", "a3 chr", "b3 chr",
                                  "a0 scr", "b0 scr", "a1 scr", "b1 scr", "a2 scr", "b2 scr", "a3 scr", "b3 scr"};
    loads.push_back(std::string(names[N]) + " " + std::to_string(ctx->r[1]) + " " + std::to_string(ctx->r[2]));
}

class BgCanvas : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        loads.clear();
        const u32 chr[] = {ADDR(gx_load_bg0_char), ADDR(gx_load_sub_bg0_char), ADDR(gx_load_bg1_char),
                           ADDR(gx_load_sub_bg1_char), ADDR(gx_load_bg2_char), ADDR(gx_load_sub_bg2_char),
                           ADDR(gx_load_bg3_char), ADDR(gx_load_sub_bg3_char)};
        const u32 scr[] = {ADDR(gx_load_bg0_scr), ADDR(gx_load_sub_bg0_scr), ADDR(gx_load_bg1_scr),
                           ADDR(gx_load_sub_bg1_scr), ADDR(gx_load_bg2_scr), ADDR(gx_load_sub_bg2_scr),
                           ADDR(gx_load_bg3_scr), ADDR(gx_load_sub_bg3_scr)};
        const GuestFn fns[] = {record<0>, record<1>, record<2>, record<3>, record<4>, record<5>, record<6>,
                               record<7>, record<8>, record<9>, record<10>, record<11>, record<12>, record<13>,
                               record<14>, record<15>};
        for (int i = 0; i < 8; i++) {
            dispatch_register_host(chr[i], 0, fns[i]);
            dispatch_register_host(scr[i], 0, fns[8 + i]);
        }
        mem_write32(CANVAS + 28, BUFFER);
        mem_write32(CANVAS + 24, 24576);
        mem_write8(CANVAS + 3, 1);
    }
};

TEST_F(BgCanvas, PixelAddressing) {
    const struct { u8 four_bit; u32 x, y, offset; } cases[] = {
        {1, 255, 191, 24575}, {0, 255, 191, 49151}, {1, 9, 3, 32 + 12 + 0}, {1, 14, 3, 32 + 12 + 3},
        {0, 9, 10, 33 * 64 + 2 * 8 + 1}};
    for (const auto &c : cases) {
        mem_write8(CANVAS + 3, c.four_bit);
        EXPECT_EQ(call_with(canvas_pixel_offset, {CANVAS, c.x, c.y}), c.offset) << c.x << "," << c.y;
        EXPECT_EQ(R(1), c.x & 7);
    }
}

TEST_F(BgCanvas, PixelsStoredAndTested) {
    mem_write8(CANVAS + 4, 1);
    call_with(canvas_put_pixel, {CANVAS, 10, 5, 0x30});  // x 10 and 11 share the byte
    EXPECT_EQ(mem_read8(CANVAS + 4), 0u);
    const struct { i32 x, y; u32 lit; } cases[] = {{10, 5, 0}, {11, 5, 1}, {12, 5, 0}, {-1, 5, 0}, {256, 5, 0}, {10, 192, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(call_with(canvas_pixel_lit, {CANVAS, (u32)c.x, (u32)c.y}), c.lit) << c.x << "," << c.y;
    mem_write8(CANVAS + 3, 0);
    call_with(canvas_put_pixel, {CANVAS, 255, 191, 7});
    EXPECT_EQ(mem_read8(BUFFER + 49151), 7u);
    EXPECT_EQ(call_with(canvas_pixel_lit, {CANVAS, 255, 191}), 1u);
}

TEST_F(BgCanvas, BlankCanvasUploadsOnce) {
    mem_write8(CANVAS + 1, 2);
    mem_write8(CANVAS + 2, 0);
    mem_write8(BUFFER + 100, 9);
    mem_write32(CANVAS + 52, 0x00050003);
    call_with(canvas_clear_all, {CANVAS});
    EXPECT_EQ(mem_read8(BUFFER + 100), 0u);
    EXPECT_EQ(mem_read8(CANVAS + 4), 1u);
    EXPECT_EQ(mem_read32(CANVAS + 52), 0u);
    EXPECT_EQ(mem_read32(CANVAS + 36), (u32)-32768);
    // A second clear leaves the (already blank) buffer alone.
    mem_write8(BUFFER + 100, 9);
    call_with(gfx_buffer_clear_once, {CANVAS});
    EXPECT_EQ(mem_read8(BUFFER + 100), 9u);

    call_with(gfx_upload_if_pending, {CANVAS});
    call_with(gfx_upload_if_pending, {CANVAS});
    EXPECT_EQ(loads, (std::vector<std::string>{"a2 chr 0 24576"}));
    call_with(canvas_put_pixel, {CANVAS, 0, 0, 1});
    call_with(gfx_upload_if_pending, {CANVAS});
    call_with(gfx_upload_if_pending, {CANVAS});
    EXPECT_EQ(loads.size(), 3u);
}

TEST_F(BgCanvas, SubEngineCanvasInDualViewGetsItsScreenMapOnly) {
    mem_write8(CANVAS + 1, 3);
    mem_write8(CANVAS + 2, 1);
    mem_write8(CANVAS + 6, 1);
    mem_write8(0x027E0C54, 1);
    call_with(gfx_upload_dispatch, {CANVAS});
    EXPECT_EQ(loads, (std::vector<std::string>{"b3 scr 0 2048"}));
    EXPECT_EQ(mem_read16(SCRATCH), 256u);  // the upper half numbers from 256
    EXPECT_EQ(mem_read16(SCRATCH + 2 * 767), 256u + 767);
    EXPECT_EQ(mem_read16(SCRATCH + 2 * 768), 0xF000u);
    EXPECT_EQ(mem_read16(SCRATCH + 2 * 1023), 0xF000u);
    mem_write8(0x027E0C54, 0);
    loads.clear();
    call_with(gfx_upload_dispatch, {CANVAS});
    EXPECT_EQ(loads, (std::vector<std::string>{"b3 scr 0 2048", "b3 chr 8192 24576"}));

    loads.clear();
    call_with(bg_screen_clear_rows, {1, 0});
    EXPECT_EQ(loads, (std::vector<std::string>{"a1 scr 1536 512"}));
    // No fifth layer.
    loads.clear();
    mem_write8(CANVAS + 1, 4);
    call_with(gfx_upload, {CANVAS});
    call_with(bg_screen_fill_tiles_low, {4, 0});
    EXPECT_TRUE(loads.empty());
}

TEST_F(BgCanvas, StrokePoints) {
    mem_write32(CANVAS + 48, POINTS);
    mem_write16(CANVAS + 52, 2);
    mem_write32(POINTS + 8, 30);
    mem_write32(POINTS + 12, 40);
    EXPECT_EQ(call_with(canvas_point_at, {CANVAS, 1, 0x02102000}), 1u);
    EXPECT_EQ(mem_read32(0x02102000), 30u);
    EXPECT_EQ(mem_read32(0x02102004), 40u);
    for (u32 n : {2u, 0xFFFFFFFFu}) {
        EXPECT_EQ(call_with(canvas_point_at, {CANVAS, n, 0x02102000}), 0u);
        EXPECT_EQ(mem_read32(0x02102000), 0xFFFFFFFFu);
        EXPECT_EQ(mem_read32(0x02102004), 0xFFFFFFFFu);
    }
}

}  // namespace
