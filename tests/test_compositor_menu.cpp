#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "compositor_fixture.h"
#include "compositor_font_data.h"
#include "frontend.h"

namespace {

class Background : public ::testing::Test {
protected:
    void SetUp() override {
        canvas_fresh(64, 32);
        canvas_clear(1);
        pending_background = {};
        split_presentation = 0;
    }
    void TearDown() override {
        split_presentation = 0;
        pending_background = {};
    }
};

TEST_F(Background, DeferredOnlyWithSplitAndOnlyOnce) {
    const u32 white = 0xFFFFFFFFu;
    background_or_blit(&white, 1, 1, 0, 0, 64, 32);
    EXPECT_EQ(pending_background.pending, 0);
    EXPECT_EQ(px(10, 10), 0xFFFFFFFFu);  // split off: drawn
    canvas_clear(1);
    split_presentation = 1;
    background_or_blit(&white, 1, 1, 0, 0, 64, 32);
    EXPECT_EQ(pending_background.pending, 1);
    EXPECT_EQ(px(10, 10), 0u);  // deferred
    const u32 red = 0xFFFF0000u;
    background_or_blit(&red, 1, 1, 0, 0, 8, 8);  // one is pending: drawn
    EXPECT_EQ(px(2, 2), 0xFFFF0000u);
}

TEST_F(Background, PremultipliedCanvasOverBackground) {
    split_presentation = 1;
    const u32 white = 0xFFFFFFFFu;
    background_or_blit(&white, 1, 1, 0, 0, 32, 32);  // the right half stays black
    canvas.pixels[0] = 0x80400000u;                  // alpha 128, premultiplied red 0x40
    canvas.pixels[1] = 0xFF00FF00u;
    int w, h;
    const u32 *out = canvas_for_present(&w, &h);
    ASSERT_NE(out, canvas.pixels);
    EXPECT_EQ(out[0], 0xFF000000u | (0x40u + 255 * 127 / 256) << 16 | (255u * 127 / 256) << 8 | 255u * 127 / 256);
    EXPECT_EQ(out[1], 0xFF00FF00u);
    EXPECT_EQ(out[2], 0xFFFFFFFFu);
    EXPECT_EQ(out[40], 0xFF000000u);
    // Flattening puts the composition into the canvas and drops the background.
    background_flatten();
    EXPECT_EQ(pending_background.pending, 0);
    EXPECT_EQ(px(2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(canvas_for_present(&w, &h), canvas.pixels);
}

TEST_F(Background, BackdropAverageDarkened) {
    std::vector<u32> snap(128 * 96, 0xFF804020u);
    backdrop_immediate = 1;
    backdrop_blur(snap.data(), 128, 96, 128);
    backdrop_immediate = 0;
    EXPECT_EQ(px(30, 15), 0xFF402010u);
}

class Menu : public ::testing::Test {
protected:
    std::vector<u8> font = compositor_font_data::basic_font_bytes();
    std::vector<MenuItem> items;
    const char *pages[5] = {"Game", "Display", "Sound", "Controls", "Developer"};
    MenuState m{};
    void SetUp() override {
        ASSERT_EQ(font_parse(font.data(), (u32)font.size()), 1);
        canvas_fresh(320, 200);
        focus_brightness = 256;
        items.resize(6);
        items[0] = {"Ai", "", 0, "A Bi AiB", -1};
        items[1] = {"BiA", "AB", 1, nullptr, -1};
        items[2] = {"AAB", "", 0, nullptr, 60};
        items[3] = {"Bi", "iA", 0, nullptr, -1};
        items[4] = {"iAi", "", 0, nullptr, 100};
        items[5] = {"ABAB", "", 0, nullptr, -1};
        m = {1, 5, pages, 6, 0, items.data(), 1.0f, 0, nullptr, 0, 0, nullptr};
    }
    std::vector<u32> draw(int w, int h, const u32 *snap = nullptr, int sw = 0, int sh = 0) {
        std::vector<u32> pic((size_t)w * h, 0);
        for (int i = 0; i < 24; i++)  // the easing settles as "menushot" lets it
            menu_draw(pic.data(), w, h, snap, sw, sh, &m, tabs, rows, &close);
        return pic;
    }
    MenuRect tabs[8], rows[64], close;
};

TEST_F(Menu, PanelAt1280x720) {
    focus_brightness = 0;  // the focus frame pulses with the clock
    std::vector<u32> pic = draw(1280, 720);
    focus_brightness = 256;
    EXPECT_NEAR(menu_panel_rect.h, 619.2f, 0.01f);
    EXPECT_NEAR(menu_panel_rect.w, 817.34f, 0.02f);
    EXPECT_NEAR(menu_panel_rect.x, (1280 - menu_panel_rect.w) / 2, 0.01f);
    EXPECT_NEAR(menu_panel_rect.y, (720 - 619.2f) / 2, 0.01f);
    EXPECT_EQ(pic[5], 0xFF101014u);  // no snapshot: the plain dark backdrop
    // The canvas is given back as it was.
    EXPECT_EQ(canvas.width, 320);
    EXPECT_GT(menu_slider_rects[2].w, 0.0f);
    EXPECT_EQ(menu_slider_rects[1].w, 0.0f);
    if (getenv("QM_TEST_PNG_DIR")) {
        const std::string path = std::string(getenv("QM_TEST_PNG_DIR")) + "/menu.png";
        png_write(path.c_str(), pic.data(), 1280, 720, 0);
    }
    u64 hsh = 1469598103934665603ull;
    for (u32 v : pic) hsh = (hsh ^ v) * 1099511628211ull;
    printf("menu hash %016llx\n", (unsigned long long)hsh);
    EXPECT_EQ(hsh, 0xb664b563a210f0b4ull);
}

TEST_F(Menu, ManyItemsShrinkToFit) {
    items.resize(40, MenuItem{"AB", "", 0, nullptr, -1});
    m.items = items.data();
    m.item_count = 40;
    draw(1280, 720);
    const MenuRect panel = menu_panel_rect;
    const float p = 720, limit = panel.y + panel.h - 0.19f * p;
    EXPECT_LE(rows[39].y + rows[39].h, limit + 0.5f);
    EXPECT_LT(rows[39].h, 0.068f * p);
}

TEST_F(Menu, ClosedPanelShowsOnlyTheBackdrop) {
    std::vector<u32> snap(64 * 48, 0xFF608040u);
    m.open = 0;
    std::vector<u32> pic = draw(400, 300, snap.data(), 64, 48);
    for (size_t i = 1; i < pic.size(); i++) ASSERT_EQ(pic[i], pic[0]) << i;
}

TEST_F(Menu, WiderThanTheCanvasLimit) {
    std::vector<u32> pic = draw(5000, 200);
    EXPECT_EQ(pic[4999 + 100 * 5000], 0xFF101014u);  // drawn to the last column
    EXPECT_NE(pic[2500 + 100 * 5000], 0xFF101014u);  // the panel in the middle
}

}  // namespace

namespace {

TEST_F(Menu, MapBesideShowsTheKeptCornerMap) {
    // The compositor drew a map earlier but none in this frame: the menu
    // shows the kept one where the corner map sits.
    std::fill(corner_map_kept, corner_map_kept + 244 * 170, 0xFF2060A0u);
    corner_map_cache_valid = 1;
    corner_map_drawn_frame = 0;
    std::vector<u32> snap(64 * 48, 0xFF608040u);
    m.map_beside = 1;
    focus_brightness = 0;
    std::vector<u32> pic = draw(1280, 720, snap.data(), 64, 48);
    const float mh = 720 * corner_map_height_fraction(), mw = 244 * mh / 170;
    const int x = (int)(1280 - mw - 0.025f * 720 + mw / 2), y = (int)(0.185f * 720 + mh / 2);
    const u32 c = pic[(size_t)y * 1280 + x];
    EXPECT_LT(c >> 16 & 0xFF, 0x40u);
    EXPECT_GT(c & 0xFF, 0x80u);
    // Without a kept map, the snapshot shows there.
    corner_map_cache_valid = 0;
    pic = draw(1280, 720, snap.data(), 64, 48);
    EXPECT_GT(pic[(size_t)y * 1280 + x] >> 8 & 0xFF, pic[(size_t)y * 1280 + x] & 0xFF);
}

}  // namespace
