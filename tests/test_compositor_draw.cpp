#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "compositor_fixture.h"

namespace {

std::vector<u32> gradient(int w, int h) {
    std::vector<u32> p((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p[(size_t)y * w + x] = 0xFF000000u | (u32)(x & 0xFF) << 16 | (u32)(y * 7 & 0xFF) << 8 | 0x40;
    return p;
}

TEST(Blit, ExactTripleIsNearestOtherwiseBilinear) {
    canvas_fresh(800, 4);
    canvas_clear(0);
    std::vector<u32> src = gradient(256, 1);
    sprite_draw(src.data(), 256, 0, 0, 256, 1, 0, 0, 768, 3, 256, 0, 0, 0);
    for (int x = 0; x < 768; x++) ASSERT_EQ(px(x, 1), src[x / 3]) << x;
    // Columns 0 and 1 differ by 0x80 in red. 770 wide is still within
    // 0.01 of x3 (nearest); 780 wide is bilinear: a destination column
    // between them shows a value neither has.
    std::vector<u32> two(256, 0xFF000000u);
    two[1] = 0xFF800000u;
    canvas_clear(0);
    sprite_draw(two.data(), 256, 0, 0, 256, 1, 0, 0, 780, 3, 256, 0, 0, 0);
    bool between = false;
    for (int x = 0; x < 8; x++) {
        const u32 r = px(x, 1) >> 16 & 0xFF;
        between |= r > 0 && r < 0x80;
    }
    EXPECT_TRUE(between);
    canvas_clear(0);
    sprite_draw(two.data(), 256, 0, 0, 256, 1, 0, 0, 770, 3, 256, 0, 0, 0);
    for (int x = 0; x < 8; x++) EXPECT_EQ(px(x, 1), two[(int)((float)x * 256 / 770)]) << x;
}

TEST(Blit, DiscAndRoundedRectangle) {
    canvas_fresh(64, 64);
    canvas_clear(0);
    disc_draw(10, 10, 40, 0xFF00FF00u, 256);
    EXPECT_EQ(px(30, 30), 0xFF00FF00u);
    EXPECT_EQ(px(11, 11), 0xFF000000u);  // outside the disc, inside its box
    // Edge pixels are blended: neither background nor full colour.
    int partial = 0;
    for (int x = 10; x < 50; x++) {
        const u32 g = px(x, 30 - 19) >> 8 & 0xFF;
        if (g > 0 && g < 255) partial++;
    }
    EXPECT_GT(partial, 0);
    canvas_clear(0);
    fill_rect(10, 10, 40, 30, 0xFFFF0000u, 256, 10);
    EXPECT_EQ(px(10, 10), 0xFF000000u);  // the corner is cut
    EXPECT_EQ(px(30, 10), 0xFFFF0000u);  // the straight edge is not
    EXPECT_EQ(px(10, 25), 0xFFFF0000u);
    EXPECT_EQ(px(49, 39), 0xFF000000u);
    const u32 diag = px(13, 13) >> 16 & 0xFF;
    EXPECT_GT(diag, 0u);
}

TEST(Blit, SharpSkipsTransparentRowsAndPixels) {
    canvas_fresh(64, 64);
    canvas_clear(0);
    std::vector<u32> src(8 * 8, 0);
    for (int i = 0; i < 32; i++) src[i] = 0xFFFFFFFFu;  // upper half opaque
    src[3] = 0;                                          // one hole in it
    sprite_draw(src.data(), 8, 0, 0, 8, 8, 0, 0, 33, 33, 256, 0, 0, 1);
    EXPECT_EQ(px(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(px(14, 1), 0xFF000000u);  // the hole, column 3 at 33/8
    for (int y = 18; y < 33; y++)
        for (int x = 0; x < 33; x++) ASSERT_EQ(px(x, y), 0xFF000000u) << x << "," << y;
}

TEST(Blit, SplitOverWorkersFromTheThreshold) {
    canvas_fresh(500, 400);
    canvas_clear(0);
    const u32 c = 0xFF123456u;
    u64 before = sprite_parallel_count;
    sprite_draw(&c, 1, 0, 0, 1, 1, 0, 0, 400, 374, 256, 0, 0, 0);
    EXPECT_EQ(sprite_parallel_count, before);
    sprite_draw(&c, 1, 0, 0, 1, 1, 0, 0, 400, 375, 256, 0, 0, 0);
    EXPECT_EQ(sprite_parallel_count, before + 1);
}

TEST(Blit, ClippedLeftKeepsTheMapping) {
    canvas_fresh(200, 40);
    std::vector<u32> src = gradient(50, 10);
    canvas_clear(0);
    sprite_draw(src.data(), 50, 0, 0, 50, 10, 20.25f, 0, 130, 26, 256, 0, 0, 0);
    std::vector<u32> ref(canvas.pixels, canvas.pixels + 200 * 40);
    canvas_clear(0);
    sprite_draw(src.data(), 50, 0, 0, 50, 10, -19.75f, 0, 130, 26, 256, 0, 0, 0);
    for (int y = 0; y < 26; y++)
        for (int x = 0; x < 90; x++) ASSERT_EQ(px(x, y), ref[(size_t)y * 200 + x + 40]) << x << "," << y;
}

TEST(Blit, OpacityAndPremultipliedOnTransparent) {
    canvas_fresh(16, 16);
    canvas_clear(1);
    fill_rect(0, 0, 8, 8, 0xFFFF8040u, 128, 0);
    // (0 x 128 + C x 128) >> 8 per channel, alpha toward 255.
    EXPECT_EQ(px(2, 2), 0x7F7F4020u);
}

// Every primitive at once, bilinear, shaped and sharp, on a canvas big
// enough that the blits go to the workers. Run by ctest with 1 and with 16
// render threads: the picture must not depend on the thread count.
void draw_scene() {
    canvas_fresh(960, 540);
    canvas_clear(0);
    static std::vector<u32> src = gradient(256, 192);
    sprite_draw(src.data(), 256, 0, 0, 256, 192, 13.3f, 7.7f, 700.5f, 500.25f, 256, 24, 0, 0);
    sprite_draw(src.data(), 256, 0, 0, 256, 192, 300, 100, 512, 384, 200, 0, 1, 0);
    sprite_draw(src.data(), 256, 10, 10, 100, 100, 600, 20, 333, 333, 256, 0, 0, 1);
    band_draw(100, 300, 200, 120, 20, -2, 3, 4, 0xC0FFD040u, 200);
    dot_ring(800, 420, 60, 6, 0xFF8E99A8u, 256);
    rect_outline(700, 300, 80, 40, 3, 0xFFFFFFFFu, 180);
    framed_picture(src.data(), 256, 0, 0, 256, 192, 40, 380, 160, 120, 256);
    focus_frame_at(420, 400, 160, 80, 2.0f, 0.7);
    money_icon_draw(880, 20, 40, 256);
    seam_blend(270, 6);
}

TEST(Blit, ScenePictureIsFixed) {
    draw_scene();
    canvas_dump("primitives");
    const u64 h = canvas_hash();
    printf("scene hash %016llx\n", (unsigned long long)h);
    EXPECT_EQ(h, 0xbfb5e9b707916ddbull);
}

// Blits drawn together in one pass must give the picture they give one by
// one: overlapping boxes in order, one-colour fills whose colour was a
// local, a waiting frame clear, and a band drawn in the middle of the batch.
TEST(Blit, BatchDrawsAsOneByOne) {
    const std::vector<u32> src = gradient(256, 192);
    auto scene = [&](bool batched, bool clear_waits, bool band) {
        canvas_fresh(800, 600);
        for (int i = 0; i < 800 * 600; i++) canvas.pixels[i] = 0x7F102030u;
        canvas_clear_may_wait = clear_waits;
        canvas_clear(0);
        if (batched) blit_batch_begin();
        sprite_draw(src.data(), 256, 0, 0, 256, 192, 20, 10, 700, 520, 256, 0, 0, 0);
        fill_rect(100, 80, 500, 400, 0xFF000000u, 85, 20);
        if (band) band_draw(150, 120, 300, 200, 12, -3, 3, 2, 0xFFFFD25Au, 200);
        framed_picture(src.data(), 256, 10, 10, 200, 150, 120, 90, 470, 350, 256);
        sprite_draw(src.data(), 256, 0, 0, 64, 48, 300, 200, 256, 192, 256, 0, 0, 1);
        if (batched) blit_batch_end();
        canvas_settle();
        canvas_clear_may_wait = 0;
        return canvas_hash();
    };
    for (int clear_waits = 0; clear_waits < 2; clear_waits++)
        for (int band = 0; band < 2; band++)
            EXPECT_EQ(scene(true, clear_waits, band), scene(false, false, band)) << clear_waits << band;
}

}  // namespace
