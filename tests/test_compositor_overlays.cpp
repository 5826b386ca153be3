// The HUD lines, the pen tools and prompts, the gimmick chips, and the
// two-screen 3D modes: the rules that decide what they show.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "compositor_frame_fixture.h"
#include "gx.h"
#include "raster.h"

namespace {

TEST(Hud, FrameRateColourFollowsTheShownNumber) {
    // "Above 57" compares the number the player reads: 57.4 shows as 57.
    struct Case {
        float fps;
        bool green;
    } cases[] = {{57.4f, false}, {57.5f, true}, {58.0f, true}, {57.0f, false}, {30.0f, false}, {60.0f, true}};
    for (const Case &c : cases) EXPECT_EQ(fps_colour(c.fps) == 0xFFB8E6A8u, c.green) << c.fps;
}

TEST(Hud, VolumeBoxFadesAndArcs) {
    EXPECT_EQ(volume_box_opacity(1.7), 0.0f);
    EXPECT_NEAR(volume_box_opacity(1.4), 127.5f, 0.01f);
    EXPECT_NEAR(volume_box_opacity(0.05), 127.5f, 0.01f);
    EXPECT_EQ(volume_box_opacity(0.8), 255.0f);
    struct Case {
        int volume, muted, arcs;
    } cases[] = {{40, 0, 2}, {75, 0, 3}, {74, 0, 2}, {39, 0, 1}, {1, 0, 1}, {0, 0, 0}, {80, 1, 0}};
    for (const Case &c : cases) EXPECT_EQ(hud_arc_count(c.volume, c.muted), c.arcs) << c.volume << " " << c.muted;
}

TEST(Hud, SandTimerRoundsUpAndTurnsRed) {
    char text[16];
    EXPECT_TRUE(sand_timer_text(3660, text, sizeof text));
    EXPECT_STREQ(text, "1:01");
    EXPECT_FALSE(sand_timer_text(3570, text, sizeof text));
    EXPECT_STREQ(text, "1:00");
    EXPECT_FALSE(sand_timer_text(0, text, sizeof text));
    EXPECT_STREQ(text, "0:00");
}

TEST(Pen, LineSquares) {
    // A pen line 40 canvas pixels long at scale 2 has 6 squares (n = 5).
    EXPECT_EQ(pen_line_squares(40, 2.0f), 6);
    EXPECT_EQ(pen_line_squares(39.9f, 2.0f), 5);
    EXPECT_EQ(pen_line_squares(0, 2.0f), 1);
}

class Overlay : public FrameTest {
protected:
    void field() {
        screens(0, 1);
        modes(2, 1);
        sky_and_field(screen(0));
        two_frames([] { sea_map(layer_picture(LAYER_UPPER_FULL)); });
    }
};

TEST_F(Overlay, ActionPromptFadesInAndStaysOnCanvas) {
    game_standin.prompt = "Throw";
    game_standin.prompt_x = 2;  // at the touch screen's left edge
    game_standin.prompt_y = 100;
    field();
    EXPECT_EQ(action_prompt_opacity(), 64);  // two frames shown
    for (int i = 0; i < 10; i++) compositor_frame();
    EXPECT_EQ(action_prompt_opacity(), 256);
    // A new text starts the fade again.
    game_standin.prompt = "Place";
    compositor_frame();
    EXPECT_EQ(action_prompt_opacity(), 32);
    // No prompt: the fade is reset.
    game_standin.prompt = nullptr;
    compositor_frame();
    EXPECT_EQ(action_prompt_opacity(), 0);
}

TEST_F(Overlay, GimmickChipsAreHudButtons) {
    field();
    // The corner map's two chips: "Map" holds the map (kind 1), the other
    // hides it (kind 2); both left of the map on the right.
    int map_kind = 0, hide_kind = 0;
    const float h = 720 * 0.34f, w = 244 * h / 170, mx = corner_map_x(w);
    for (int i = 0; i < hud_button_count; i++) {
        if (hud_buttons[i].kind == 1) map_kind++;
        if (hud_buttons[i].kind == 2) hide_kind++;
        if (hud_buttons[i].kind == 1 || hud_buttons[i].kind == 2) EXPECT_LE(hud_buttons[i].x + hud_buttons[i].w, mx);
    }
    EXPECT_EQ(map_kind, 1);
    EXPECT_EQ(hide_kind, 1);
    // A click on the second one hides the map: the next frame draws none.
    for (int i = 0; i < hud_button_count; i++)
        if (hud_buttons[i].kind == 2) ASSERT_TRUE(hud_click(hud_buttons[i].x + 1, hud_buttons[i].y + 1));
    EXPECT_TRUE(corner_map_hidden_get());
    carry_out();
    compositor_frame();
    EXPECT_FALSE(corner_map_drawn_frame);
    int shown = 0;
    for (int i = 0; i < hud_button_count; i++)
        if (hud_buttons[i].kind == 2) {
            // Hidden on the right: both chips 0.025 H from the right edge.
            EXPECT_NEAR(hud_buttons[i].x + hud_buttons[i].w, 1280 - 0.025f * 720, 0.01f);
            hud_click(hud_buttons[i].x + 1, hud_buttons[i].y + 1);
            shown++;
        }
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(corner_map_hidden_get());
}

TEST_F(Overlay, SandTimerBoxPublishesItsBottom) {
    settings_values.brinemarch_timer_hud = 1;
    game_standin.timer_frames = 3570;
    field();
    EXPECT_EQ(timer_box_bottom, (int)(0.115f * 720 + 0.062f * 720));
    settings_values.brinemarch_timer_hud = 0;
    compositor_frame();
    EXPECT_EQ(timer_box_bottom, 0);
}

TEST_F(Overlay, TargetMarkerFadesTheMap) {
    game_standin.marker = 1;
    game_standin.marker_x = 128;
    game_standin.marker_y = 96;
    field();
    EXPECT_TRUE(map_hidden_by_marker);
    // The crosshair is drawn over the field at the marker's canvas point.
    const TouchPlacement &p = touch_placement;
    const int X = (int)(128 * p.scale + p.origin_x), Y = (int)(96 * p.scale + p.origin_y);
    const u32 c = px(X, Y);  // the centre square in the unlocked colour 0xFFE070
    EXPECT_GE(c >> 16 & 0xFF, 0xF8u);
    EXPECT_GE(c >> 8 & 0xFF, 0xD8u);
    EXPECT_LE(c & 0xFF, 0x78u);
}

TEST_F(Overlay, TwoScreenZoomEasesToTheTitle) {
    // The title object at the scene's extra pointer, captured, demo_title.
    const u32 t = 0x02200000;
    mem_write32(0x027E0E20, t);
    mem_write32(t, 0x021897D8);
    mem_write8(t + 0x14, 1);
    game_standin.scene = "demo_title";
    screens(1, 1);
    modes(1, 0);
    capture_now();
    frame_facts = FrameFacts{};
    frame_facts.capture = 1;
    int frames = 0;
    while (title_zoom_value() != 1.5f && frames < 40) {
        two_screen_modes();
        frames++;
    }
    // 0.5 x 0.75^14 is below 0.01: the 14th step lands on 1.5.
    EXPECT_EQ(frames, 14);
    EXPECT_TRUE(title_zoom_on());
    EXPECT_EQ(gx.zoom, 1.5f);
    // No capture: the zoom goes home and the projection is neutral.
    frame_facts.capture = 0;
    for (int i = 0; i < 40; i++) two_screen_modes();
    EXPECT_EQ(gx.zoom, 1.0f);
    EXPECT_EQ(gx.xdiv, 1.0f);
    EXPECT_EQ(gx.two_screen, 0);
    EXPECT_EQ(skip_parity3d, -1);
}

}  // namespace

namespace {

// The seam count of the 3D renderer, as the test sets it.
int seam_ok = 1;

}  // namespace

int seam_suitable_flag() { return seam_ok; }

namespace {

TEST(MenuCorners, PatchWidthRuleHolds) {
    // The rule (rightmost - leftmost at most 48) decides: 49 columns are a
    // corner button, 50 are not; nor is one reaching above row 140.
    static u32 obj[256 * 192];
    struct Case {
        int width, top, side;
        bool ok;
    } cases[] = {{49, 160, 0, true}, {50, 160, 0, false}, {20, 140, 0, true}, {20, 139, 0, false},
                 {49, 160, 1, true}, {50, 160, 1, false}, {6, 186, 1, true}};
    std::vector<u8> taken;
    for (const Case &c : cases) {
        std::fill(obj, obj + 256 * 192, 0u);
        const int x0 = c.side ? 256 - c.width : 0;
        for (int y = c.top; y < 192; y++)
            for (int x = x0; x < x0 + c.width; x++) obj[y * 256 + x] = 0xFFC04030u;
        int lo, hi, top;
        EXPECT_EQ(corner_patch(obj, c.side, &lo, &hi, &top, taken), c.ok)
            << c.width << " wide from row " << c.top << " side " << c.side;
        EXPECT_EQ(hi - lo + 1, c.width);
        EXPECT_EQ(top, c.top);
    }
    // Nothing in the seed area: no patch.
    std::fill(obj, obj + 256 * 192, 0u);
    int lo, hi, top;
    EXPECT_FALSE(corner_patch(obj, 0, &lo, &hi, &top, taken));
}

TEST_F(Overlay, OneCameraGivesUpAfterFourUnsuitableFrames) {
    screens(1, 1);
    modes(2, 1);
    capture_now();
    frame_facts = FrameFacts{};
    frame_facts.capture = 1;
    game_standin.room_key = 7;
    seam_ok = 1;
    two_screen_modes();
    EXPECT_TRUE(seam_or_one_camera_on());
    EXPECT_EQ(gx.two_screen, 1);
    seam_ok = 0;
    for (int i = 0; i < 3; i++) {
        two_screen_modes();
        EXPECT_TRUE(seam_or_one_camera_on()) << i;
    }
    two_screen_modes();  // the fourth
    EXPECT_FALSE(seam_or_one_camera_on());
    seam_ok = 1;
    two_screen_modes();
    EXPECT_FALSE(seam_or_one_camera_on());  // given up until the room changes
    game_standin.room_key = 8;
    two_screen_modes();
    EXPECT_TRUE(seam_or_one_camera_on());
    frame_facts.capture = 0;
    two_screen_modes();
}

TEST_F(Overlay, TextBoxNeedsFifteenWhiteRows) {
    game_standin.scene = "sea";
    screens(0, 1);
    modes(2, 1);
    sky_and_field(screen(0));
    auto frame_with_box = [&](int rows) {
        two_frames([&] {
            u32 *up = layer_picture(LAYER_UPPER_FULL);
            sea_map(up);
            for (int y = 150; y < 150 + rows; y++)
                for (int x = 0; x < 256; x++)
                    up[y * 256 + x] = (y - 150) % 6 == 3 && x > 40 && x < 200 ? 0xFF202020u : 0xFFF8F8F0u;
        });
        // The box sits above 0.965 H in the middle of the canvas.
        return px(640, (int)(0.965f * 720) - 3);
    };
    const u32 without = frame_with_box(14);
    const u32 with = frame_with_box(15);
    EXPECT_NE(with, without);
    EXPECT_GT(with & 0xFF, 0xC0u);  // the light box colour
}

TEST_F(Overlay, StorybookAt720) {
    storybook_draw(nullptr);
    EXPECT_STREQ(view_name_get(), "storybook");
    // k = lround(0.22 x 720 / 80) = 2: the big picture is 720 - 160 - 2.5 x 18 high.
    EXPECT_NEAR(touch_placement.scale, (720 - 160 - 2.5f * 18) / 192, 1e-4);
}

TEST_F(Overlay, EdgeCoverNeverWithoutWidescreen) {
    field();
    for (int i = 0; i < 5; i++) {
        carry_out();
        compositor_frame();
    }
    // No extra width: the field's sides are left as the field draws them.
    EXPECT_EQ(frame_extra_width(), 0);
    EXPECT_STREQ(view_name_get(), "field");
    EXPECT_TRUE(corner_map_drawn_frame);  // no cover hid the map
}

}  // namespace
