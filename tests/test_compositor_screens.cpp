// The screen pictures in the canvas: the pending background of split
// presentation, the corner map and its cache, the lid fold, the renderer's
// 15-bit colours.
#include <gtest/gtest.h>
#include <vector>
#include "compositor_fixture.h"
#include "engine2d.h"
#include "frontend.h"
#include "guest_fixture.h"
#include "machine.h"
#include "settings.h"
#include "standins/standins_game.h"

namespace {

class Screens : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        canvas_fresh(640, 360);
        pending_background = {};
        split_presentation = 0;
        settings_values = SettingsValues{};
    }
    void TearDown() override {
        pending_background = {};
        split_presentation = 0;
        layer_request_word = 0;
        layer_request_count = 0;
        game_standin = GameStandin{};
        settings_values = SettingsValues{};
        machine.lid_closed = 0;
        for (int i = 0; i < 40; i++) lid_effect();
        GuestTest::TearDown();
    }
    // The upper screen's full picture, carried out.
    static u32 *upper_ready() {
        layer_request_word = 0x10;
        layer_list_build(0);
        layer_requests[0].done = 1;
        layer_requests[0].result_width = 256;
        return layer_picture(LAYER_UPPER_FULL);
    }
};

TEST_F(Screens, RendererColours) {
    struct Case {
        u16 in;
        u32 out;
    } cases[] = {{0x8000, 0xFF000000u}, {0xFFFF, 0xFFFFFFFFu}, {0x7FFF, 0xFF000000u}, {0x801F, 0xFFFF0000u},
                 {0x8000 | 16 << 5, 0xFF008400u}, {0x8000 | 1 << 10, 0xFF000008u}};
    for (const Case &c : cases) EXPECT_EQ(rgb15_to_argb(c.in), c.out) << std::hex << c.in;
}

TEST_F(Screens, OneBackgroundPendingAFrame) {
    static const u32 pic[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
    // Without split presentation the picture is drawn at once.
    background_or_blit(pic, 2, 2, 0, 0, 10, 10);
    EXPECT_FALSE(pending_background.pending);
    EXPECT_EQ(px(5, 5), 0xFFFF0000u);
    // With it, the first is handed on and the second drawn.
    canvas_fresh(640, 360);
    split_presentation = 1;
    canvas_clear(1);
    background_or_blit(pic, 2, 2, 0, 0, 640, 360);
    EXPECT_TRUE(pending_background.pending);
    EXPECT_EQ(px(5, 5), 0u);
    static const u32 blue[1] = {0xFF0000FFu};
    background_or_blit(blue, 1, 1, 20, 20, 10, 10);
    EXPECT_EQ(px(25, 25), 0xFF0000FFu);
    // A half-covering canvas pixel over the background: canvas + bg x (256 - a) / 256.
    canvas.pixels[0] = 0x80404040u;
    const u32 *c = canvas_over_background();
    const u32 a = 128 + (128 >> 7);
    EXPECT_EQ(c[0], 0xFF000000u | (0x40 + (255 * (256 - a) >> 8)) << 16 | 0x40 << 8 | 0x40);
    EXPECT_EQ(c[25 * 640 + 25], 0xFF0000FFu);
    EXPECT_EQ(c[300 * 640 + 300], 0xFFFF0000u);
    background_flatten();
    EXPECT_FALSE(pending_background.pending);
    EXPECT_EQ(px(300, 300), 0xFFFF0000u);
}

TEST_F(Screens, CornerMapPlacement) {
    u32 *up = upper_ready();
    std::fill(up, up + 256 * 192, 0xFF2060A0u);
    canvas_fresh(1280, 720);
    canvas_clear(0);
    settings_values.corner_map_size = 2;
    corner_map_draw(0, 256);
    // 0.34 x 720 = 244.8 high, 351.4 wide, 0.025 H from the right, 0.185 H down.
    const float h = 720 * 0.34f, w = 244 * h / 170;
    EXPECT_NEAR(w, 351.4f, 0.1f);
    const int x0 = (int)(1280 - w - 0.025f * 720), y0 = (int)(0.185f * 720);
    EXPECT_NE(px(x0 + 20, y0 + 20), 0xFF000000u);
    EXPECT_EQ(px(x0 - 20, y0 + 20), 0xFF000000u);
    EXPECT_EQ(px(x0 + 20, y0 - 20), 0xFF000000u);
    EXPECT_TRUE(corner_map_drawn_frame);
    // The menu's kept copy is the map area from (6, 6).
    EXPECT_EQ(corner_map_kept[0], 0xFF2060A0u);
    // In the sea at the largest size it moves left by 0.21 H; at the smallest it does not.
    game_standin.scene = "sea";
    settings_values.corner_map_size = 4;
    const float w4 = 244 * 0.5f * 720 / 170;
    EXPECT_NEAR(corner_map_x(w4), 1280 - w4 - 0.025f * 720 - 0.21f * 720, 0.01f);
    settings_values.corner_map_size = 0;
    const float w0 = 244 * 0.22f * 720 / 170;
    EXPECT_NEAR(corner_map_x(w0), 1280 - w0 - 0.025f * 720, 0.01f);
}

TEST_F(Screens, CornerMapCacheCopiesAnUnchangedMap) {
    u32 *up = upper_ready();
    for (int i = 0; i < 256 * 192; i++) up[i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
    split_presentation = 1;
    static const u32 bg[1] = {0xFF000000u};
    auto frame = [&] {
        canvas_clear(1);
        pending_background = {};
        background_or_blit(bg, 1, 1, 0, 0, 640, 360);
        corner_map_draw(0, 200);
        std::vector<u32> out(canvas.pixels, canvas.pixels + 640 * 360);
        return out;
    };
    const std::vector<u32> first = frame();
    // The cached copy gives the same pixels.
    EXPECT_EQ(frame(), first);
    // A changed map is drawn again.
    up[20 * 256 + 20] ^= 0x00FFFFFFu;
    EXPECT_NE(frame(), first);
}

TEST_F(Screens, LidFoldsAndUnfolds) {
    canvas_clear(0);
    fill_rect(0, 0, 640, 360, 0xFF808080u, 256, 0);
    machine.lid_closed = 1;
    lid_effect();
    EXPECT_NEAR(lid_fade_get(), 0.18f, 1e-5);
    // Rows far from the middle are black; the middle row is the picture, darkened.
    EXPECT_EQ(px(10, 0), 0xFF000000u);
    const u32 mid = px(10, 180);
    EXPECT_NE(mid, 0xFF000000u);
    EXPECT_LT(mid & 0xFF, 0x80u);
    // The frozen picture is shown while closed, whatever the canvas holds now.
    for (int i = 0; i < 30; i++) {
        fill_rect(0, 0, 640, 360, 0xFF00FF00u, 256, 0);
        lid_effect();
    }
    EXPECT_GT(lid_fade_get(), 0.99f);
    // Open again: above 0.35 the frozen grey still shows, then the live picture.
    machine.lid_closed = 0;
    int frames = 0;
    while (lid_fade_get() > 0.35f) {
        fill_rect(0, 0, 640, 360, 0xFF00FF00u, 256, 0);
        lid_effect();
        frames++;
        const u32 c = px(320, 180);
        if (lid_fade_get() > 0.35f) EXPECT_EQ((c >> 8) & 0xFF, c & 0xFF) << frames;  // grey, not green
    }
    fill_rect(0, 0, 640, 360, 0xFF00FF00u, 256, 0);
    lid_effect();
    const u32 c = px(320, 180);
    EXPECT_GT((c >> 8) & 0xFF, c & 0xFF);  // green now
    for (int i = 0; i < 40; i++) lid_effect();
    EXPECT_EQ(lid_fade_get(), 0.0f);
}

TEST_F(Screens, WidePictureFitTouchArea) {
    // No widened picture yet: nothing drawn, no touch area.
    widened_hud_width = 0;
    EXPECT_EQ(wide_picture_fit(1), 0);
    EXPECT_FALSE(picture_touch_area.valid);
}

}  // namespace
