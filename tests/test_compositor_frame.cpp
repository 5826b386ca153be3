// The compositor frame: which view the screens lead to, the pictures it
// asks for next, and the widescreen width it hands the video.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include "compositor_frame_fixture.h"

namespace {

TEST(FrameFirst, ViewNameBeforeTheFirstFrame) { EXPECT_STREQ(view_name_get(), "-"); }

TEST_F(FrameTest, ViewDecisions) {
    struct Case {
        const char *what;
        int a_top, shown_3d, capture, game, play, steer, panel;
        bool map_on_top;  // the upper screen shows a bright map
        const char *view;
        u32 word;
        int override_;
    } cases[] = {
        {"field with a map", 0, 1, 0, 2, 1, 0, 0, true, "field", 0x14, -1},
        {"field, dark upper screen", 0, 1, 0, 2, 1, 0, 0, false, "field (no map)", 0x14, -1},
        {"field in another play mode", 0, 1, 0, 2, 5, 0, 0, true, "panel", 0x14, -1},
        {"touch map with a panel", 0, 1, 0, 2, 1, 0, 1, true, "mark", 0x14, -1},
        {"ship viewer", 0, 1, 0, 2, 1, 1, 0, true, "view ship", 0x14, -1},
        {"menus, no 3D", 0, 0, 0, 2, 1, 0, 0, true, "menu", 0x15, -1},
        {"mode 31 without its layers", 0, 0, 0, 2, 31, 0, 0, true, "menu", 0x15, -1},
        {"shipyard", 1, 1, 0, 2, 21, 0, 0, true, "shipyard", 0x13, -1},
        {"engine A on top with 3D", 1, 1, 0, 2, 1, 0, 0, true, "map", 0x13, -1},
        {"engine A on top, 2D only", 1, 0, 0, 2, 1, 0, 0, true, "2d", 0x13, -1},
        // One camera (the default setting) is a one-view mode even before
        // its pictures are there.
        {"capture, nothing converted", 1, 1, 1, 2, 1, 0, 0, true, "dual-3d", 0x0C, 43},
        {"capture, A below, one camera off", 0, 1, 1, 2, 1, 0, 0, true, "dual-3d", 0x06, 213},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        screens(c.a_top, c.shown_3d);
        modes(c.game, c.play);
        game_standin.steer_flag = c.steer;
        game_standin.panel = c.panel;
        settings_values.two_screen_one_camera = strstr(c.what, "one camera off") ? 0 : 1;
        if (c.capture) capture_now();
        else capture_last_frame = 0;
        two_frames([&] {
            if (c.map_on_top) sea_map(layer_picture(LAYER_UPPER_FULL));
            else std::fill(layer_picture(LAYER_UPPER_FULL), layer_picture(LAYER_UPPER_FULL) + 256 * 192, 0xFF000000u);
        });
        EXPECT_STREQ(view_name_get(), c.view);
        EXPECT_EQ(layer_request_word, c.word);
        EXPECT_EQ(wide_override_next, c.override_);
    }
}

TEST_F(FrameTest, FileSelectNeedsAnOpaqueBoard) {
    screens(1, 0);
    modes(3, 0);
    two_frames([] { menu_screen(layer_picture(LAYER_BOARD1), 0xFF305070u, 0); });
    EXPECT_STREQ(view_name_get(), "fileselect");
    EXPECT_TRUE(board_wanted);
    // A board with holes (more than 1/16 transparent) is not the file-select screen.
    two_frames([] {
        u32 *b = layer_picture(LAYER_BOARD1);
        menu_screen(b, 0xFF305070u, 0);
        for (int y = 0; y < 192; y++) std::fill(b + y * 256, b + y * 256 + 24, 0u);
    });
    EXPECT_STRNE(view_name_get(), "fileselect");
}

TEST_F(FrameTest, TiledMenuWithOpaqueBackLayers) {
    screens(0, 0);
    modes(2, 31);
    // Mode 31 wants the menu layers; with them opaque the menu is tiled.
    compositor_frame();
    EXPECT_TRUE(menu_layers_wanted);
    compositor_frame();
    carry_out();
    menu_screen(layer_picture(LAYER_BACK0), 0xFF604830u, 0);
    menu_screen(layer_picture(LAYER_BACK1), 0xFF604830u, 0);
    compositor_frame();
    EXPECT_STREQ(view_name_get(), "menu");
    // The touch placement is the working copy's, not the side-by-side one.
    const float s = std::min(1280.0f / 544, 720.0f / 224);
    EXPECT_NEAR(touch_placement.scale, s, 1e-4);
    EXPECT_EQ((int)(1280 / s + 0.999f), 544);
    EXPECT_EQ((int)(720 / s + 0.999f), 306);
}

TEST(WideOverride, Table) {
    struct Case {
        int w, h, one_view, capture, shop, boss;
        int want;
    } cases[] = {
        {1280, 720, 1, 1, 0, 0, 43},   // (341 + 2 - 256) / 2
        {1280, 720, 0, 1, 0, 0, 213},  // (683 - 256) / 2
        {3000, 720, 1, 1, 0, 0, 256},  // wider than four times its height
        {1280, 720, 0, 0, 0, 0, -1},   // no capture: the setting rules
        {1280, 720, 0, 1, 0, 1, -1},   // the scene boss_pluck
        {1280, 720, 0, 0, 1, 0, 0},    // shop capture
        {1280, 720, 1, 1, 1, 0, 0},
        // A canvas taller than wide in a capture view would ask for a
        // negative extra width: none instead.
        {720, 1280, 0, 1, 0, 0, 0},
        {400, 1000, 1, 1, 0, 0, 0},
        {960, 720, 0, 1, 0, 0, 128},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wide_override_for(c.w, c.h, c.one_view, c.capture, c.shop, c.boss), c.want)
            << c.w << "x" << c.h << " one view " << c.one_view << " capture " << c.capture;
}

TEST_F(FrameTest, TallCanvasCaptureHandsNoNegativeWidth) {
    canvas_fresh(720, 1280);
    screens(1, 1);
    modes(2, 1);
    capture_now();
    two_frames();
    EXPECT_EQ(wide_override_next, 0);
    EXPECT_EQ(wide_extra_get(), 0);
}

TEST_F(FrameTest, FieldCornerMapFadesForTheMarker) {
    screens(0, 1);
    modes(2, 1);
    two_frames([] { sea_map(layer_picture(LAYER_UPPER_FULL)); });
    ASSERT_STREQ(view_name_get(), "field");
    EXPECT_TRUE(corner_map_drawn_frame);
    // A target marker fades the map to nothing, 18% of the way a frame.
    game_standin.marker = 1;
    for (int i = 0; i < 60; i++) {
        carry_out();
        compositor_frame();
    }
    EXPECT_TRUE(map_hidden_by_marker);
    const float h = 720 * 0.34f, w = 244 * h / 170;
    const int x = (int)(corner_map_x(w) + w / 2), y = (int)(0.185f * 720 + h / 2);
    // Almost gone: the field shows through.
    const u32 map_colour = 0xFF58A040u;
    EXPECT_NE(px(x, y), map_colour);
}

}  // namespace

namespace {

TEST_F(FrameTest, TitleAndOpeningViews) {
    // Captured 3D on both screens in the scene demo_title: with the title
    // object the title zooms on screen 0's 3D; without it, the opening zooms
    // on screen 1's.
    game_standin.scene = "demo_title";
    const u32 t = 0x02200000;
    mem_write32(0x027E0E20, t);
    mem_write32(t, 0x021897D8);
    mem_write8(t + 0x14, 1);
    modes(1, 0);
    screens(1, 1);
    capture_now();
    for (int i = 0; i < 3; i++) {
        hd_snapshot();
        carry_out();
        compositor_frame();
    }
    EXPECT_STREQ(view_name_get(), "title");
    EXPECT_EQ(layer_request_word, 0x0Cu);
    EXPECT_EQ(wide_override_next, 43);  // a one-view mode
    mem_write8(t + 0x14, 0);
    screens(0, 1);
    for (int i = 0; i < 3; i++) {
        hd_snapshot();
        carry_out();
        compositor_frame();
    }
    EXPECT_STREQ(view_name_get(), "one view");
    EXPECT_EQ(wide_override_next, 43);
    capture_last_frame = 0;
    for (int i = 0; i < 3; i++) compositor_frame();
    EXPECT_EQ(wide_override_next, -1);
}

}  // namespace
