#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "compositor_fixture.h"

namespace {

// One frame as the compositor runs it: clear, draw, end.
template <typename F>
void frame(int transparent, F draw) {
    canvas_clear(transparent);
    draw();
    dirty_frame_end();
}

void box(int x, int y, int w, int h) { fill_rect((float)x, (float)y, (float)w, (float)h, 0xFFFF0000u, 256, 0); }

TEST(Canvas, ResizeClampsBothSides) {
    struct Case {
        int w, h, ew, eh;
    } cases[] = {{5000, 600, 4096, 600}, {800, 5000, 800, 5000}, {100, 100000, 100, 8192}, {640, 480, 640, 480}};
    for (const Case &c : cases) {
        canvas_resize(c.w, c.h);
        int w, h;
        EXPECT_EQ(canvas_size_get(&w, &h), 1);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(canvas_pixels_get(&w, &h)[(size_t)w * h - 1], 0u);  // zeroed, last word reachable
    }
}

TEST(Canvas, ResizeToTheSameSizeClearsAndAsksForAWholeUpload) {
    canvas_fresh(40, 30);
    canvas_clear(1);
    fill_rect(0, 0, 40, 30, 0xFFFFFFFFu, 256, 0);
    dirty_frame_end();
    DirtyRect r[24];
    dirty_rects_take(r, 24);
    canvas_resize(40, 30);
    EXPECT_EQ(canvas.pixels[40 * 30 - 1], 0u);
    EXPECT_EQ(dirty_full_redraw, 1);
    EXPECT_EQ(dirty_rects_take(r, 24), -1);
}

TEST(Canvas, TallCanvasAlwaysWhole) {
    canvas_fresh(800, 5000);
    DirtyRect r[24];
    for (int i = 0; i < 3; i++) {
        frame(1, [] { box(10, 10, 5, 5); });
        EXPECT_EQ(dirty_rects_take(r, 24), -1);
    }
    // Drawing below row 4,096 asks for a full redraw rather than a span.
    canvas_clear(1);
    EXPECT_EQ(dirty_full_redraw, 0);
    box(10, 4200, 5, 5);
    EXPECT_EQ(dirty_full_redraw, 1);
}

TEST(Canvas, FirstTakeWholeThenPreviousSpans) {
    canvas_fresh(1000, 200);
    DirtyRect r[24];
    frame(1, [] { box(100, 20, 10, 10); });
    EXPECT_EQ(dirty_rects_take(r, 24), -1);
    // Nothing drawn now: the box of the last upload must still be sent so
    // that its cleared pixels reach the screen.
    frame(1, [] {});
    ASSERT_EQ(dirty_rects_take(r, 24), 1);
    EXPECT_EQ(r[0].x, 100);
    EXPECT_EQ(r[0].y, 16);
    EXPECT_EQ(r[0].w, 10);
    EXPECT_EQ(r[0].h, 16);
    EXPECT_EQ(px(105, 25), 0u);  // cleared
    frame(1, [] {});
    EXPECT_EQ(dirty_rects_take(r, 24), 0);
}

TEST(Canvas, RectanglesPerHalfAndRuns) {
    canvas_fresh(1000, 800);
    DirtyRect r[24];
    frame(1, [] {});
    dirty_rects_take(r, 24);
    frame(1, [] {});
    EXPECT_EQ(dirty_rects_take(r, 24), 0);
    // One box at (100, 20) after a frame that drew nothing.
    frame(1, [] { box(100, 20, 10, 10); });
    ASSERT_EQ(dirty_rects_take(r, 24), 1);
    EXPECT_EQ(r[0].x, 100);
    EXPECT_EQ(r[0].y, 16);
    EXPECT_EQ(r[0].w, 10);
    EXPECT_EQ(r[0].h, 16);
    frame(1, [] {});
    dirty_rects_take(r, 24);
    frame(1, [] {});
    dirty_rects_take(r, 24);
    // Crossing the middle column: one rectangle per half.
    frame(1, [] { box(490, 40, 20, 30); });
    ASSERT_EQ(dirty_rects_take(r, 24), 2);
    EXPECT_EQ(r[0].x, 490);
    EXPECT_EQ(r[0].w, 10);
    EXPECT_EQ(r[0].y, 32);
    EXPECT_EQ(r[0].h, 48);
    EXPECT_EQ(r[1].x, 500);
    EXPECT_EQ(r[1].w, 10);
    frame(1, [] {});
    dirty_rects_take(r, 24);
    frame(1, [] {});
    dirty_rects_take(r, 24);
    // 25 separate runs do not fit 24 rectangles; 24 do.
    frame(1, [] {
        for (int i = 0; i < 25; i++) box(10, i * 32, 5, 5);
    });
    EXPECT_EQ(dirty_rects_take(r, 24), -1);
    frame(1, [] {});
    dirty_rects_take(r, 24);
    frame(1, [] {});
    dirty_rects_take(r, 24);
    frame(1, [] {
        for (int i = 0; i < 24; i++) box(10, i * 32, 5, 5);
    });
    EXPECT_EQ(dirty_rects_take(r, 24), 24);
}

TEST(Canvas, OpaqueFramesUploadWhole) {
    canvas_fresh(300, 200);
    DirtyRect r[24];
    for (int i = 0; i < 3; i++) {
        frame(0, [] { box(1, 1, 2, 2); });
        EXPECT_EQ(dirty_rects_take(r, 24), -1);
        EXPECT_EQ(px(100, 100), 0xFF000000u);
    }
}

TEST(Canvas, ClearToTransparentAfterBlackClearsAll) {
    canvas_fresh(64, 64);
    frame(0, [] {});
    EXPECT_EQ(px(60, 60), 0xFF000000u);
    frame(1, [] {});
    for (int i = 0; i < 64 * 64; i++) ASSERT_EQ(canvas.pixels[i], 0u);
    // A transparent frame after a transparent one clears only the spans.
    frame(1, [] { box(0, 0, 4, 4); });
    canvas.pixels[63 * 64 + 63] = 0x12345678;  // outside every span
    canvas_clear(1);
    EXPECT_EQ(px(1, 1), 0u);
    EXPECT_EQ(px(63, 63), 0x12345678u);
}

TEST(Canvas, WholeClearRequest) {
    canvas_fresh(64, 64);
    frame(1, [] {});
    DirtyRect r[24];
    dirty_rects_take(r, 24);
    dirty_rects_take(r, 24);
    canvas.pixels[100] = 0x11111111;
    canvas_whole_clear_request = 1;
    frame(1, [] {});
    EXPECT_EQ(canvas.pixels[100], 0u);
    EXPECT_EQ(canvas_whole_clear_request, 0);
    EXPECT_EQ(dirty_rects_take(r, 24), -1);
}

TEST(Canvas, PresentWithoutBackgroundIsTheCanvas) {
    canvas_fresh(32, 16);
    int w, h;
    EXPECT_EQ(canvas_for_present(&w, &h), canvas.pixels);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(layer_picture_width(canvas.pixels), 0);
}

// The frame's clear may wait for its first blit; whatever follows, the
// picture must be the one an immediate clear gives, with the old picture
// gone everywhere the blit does not cover.
TEST(Canvas, WaitingClearGivesTheSamePicture) {
    std::vector<u32> src(64 * 48);
    for (int i = 0; i < 64 * 48; i++) src[i] = 0xFF000000u | (u32)i * 2654435761u >> 8;
    const std::vector<std::function<void()>> draws = {
        [&] { sprite_draw(src.data(), 64, 0, 0, 64, 48, 70.5f, 30, 500, 400, 256, 0, 0, 0); },  // opaque, covers its box
        [&] { sprite_draw(src.data(), 64, 0, 0, 64, 48, 64, 48, 512, 384, 256, 0, 0, 0); },     // whole-scale nearest
        [&] { sprite_draw(src.data(), 64, 0, 0, 64, 48, 70, 30, 500, 400, 256, 30, 0, 0); },    // rounded corners
        [&] { sprite_draw(src.data(), 64, 0, 0, 64, 48, 70, 30, 500, 400, 200, 0, 0, 0); },     // see-through
        [&] { band_draw(100, 100, 200, 50, 10, -5, 2, 3, 0xFF80FF00u, 256); },                 // not a blit
        [] {},                                                                                // nothing drawn
    };
    for (int transparent = 0; transparent < 2; transparent++)
        for (size_t d = 0; d < draws.size(); d++) {
            u64 want = 0;
            for (int wait = 0; wait < 2; wait++) {
                canvas_fresh(640, 480);
                for (int i = 0; i < 640 * 480; i++) canvas.pixels[i] = 0x12345678u;
                canvas_clear_may_wait = wait;
                canvas_clear(transparent);
                draws[d]();
                int w, h;
                canvas_pixels_get(&w, &h);  // what the presenter is handed
                canvas_clear_may_wait = 0;
                if (!wait) want = canvas_hash();
                else EXPECT_EQ(canvas_hash(), want) << "draw " << d << " transparent " << transparent;
                EXPECT_NE(px(639, 479), 0x12345678u);
            }
        }
}

}  // namespace
