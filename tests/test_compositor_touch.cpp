#include <gtest/gtest.h>
#include <vector>
#include "compositor.h"
#include "scheduler.h"
#include "settings.h"

namespace {

class Touch : public ::testing::Test {
protected:
    void SetUp() override {
        sched.frame = 1000;
        touch_frame_start();
        menu_request_take();
        corner_map_hidden_set(0);
    }
};

TEST_F(Touch, PlacementEdges) {
    touch_placement = {1, 100, 50, 2, 256, 192, 0, 0};
    struct Case {
        float x, y;
        int hit, tx, ty;
    } cases[] = {{99.9f, 60, 0, 0, 0},     {100, 10, 1, 0, 0},       {611.9f, 433.9f, 1, 255, 191},
                 {612, 60, 0, 0, 0},       {300, 434, 0, 0, 0},      {101.5f, 51.9f, 1, 0, 0},
                 {356, 242, 1, 128, 96},   {100, -1, 0, 0, 0}};
    for (const Case &c : cases) {
        int tx = -7, ty = -7;
        EXPECT_EQ(window_to_touch(c.x, c.y, &tx, &ty), c.hit) << c.x << "," << c.y;
        if (c.hit) {
            EXPECT_EQ(tx, c.tx);
            EXPECT_EQ(ty, c.ty);
        } else {
            EXPECT_EQ(tx, -7);  // outputs untouched on a miss
        }
    }
}

TEST_F(Touch, RectsThenPictureThenPlacement) {
    touch_placement = {1, 0, 0, 1, 256, 192, 0, 0};
    // A patch of the touch screen (200..240, 150..180) moved to (10, 10), x2.
    ASSERT_TRUE(touch_rect_add(200, 150, 240, 180, 10, 10, 2));
    int tx, ty;
    ASSERT_EQ(window_to_touch(10, 10, &tx, &ty), 1);
    EXPECT_EQ(tx, 200);
    EXPECT_EQ(ty, 150);
    ASSERT_EQ(window_to_touch(89.9f, 69.9f, &tx, &ty), 1);
    EXPECT_EQ(tx, 239);
    EXPECT_EQ(ty, 179);
    ASSERT_EQ(window_to_touch(90, 20, &tx, &ty), 1);  // beyond the patch: the placement
    EXPECT_EQ(tx, 90);
    // A picture area whose alpha marks touchable pixels.
    std::vector<u32> pic(16 * 200, 0);
    pic[5 * 16 + 3] = 0xFF000000u;
    pic[195 * 16 + 3] = 0xFF000000u;  // below row 191: never touchable
    picture_touch_area = {1, pic.data(), 300, 0, 1, 16, 0, 0};
    touch_placement.valid = 0;
    EXPECT_EQ(window_to_touch(303.5f, 5.5f, &tx, &ty), 1);
    EXPECT_EQ(tx, 3);
    EXPECT_EQ(ty, 5);
    EXPECT_EQ(window_to_touch(304, 5, &tx, &ty), 0);
    EXPECT_EQ(window_to_touch(303, 195, &tx, &ty), 0);
    EXPECT_EQ(window_to_touch(299.5f, 5, &tx, &ty), 0);  // left of the picture
    // The next frame forgets it all.
    touch_frame_start();
    EXPECT_EQ(window_to_touch(10, 10, &tx, &ty), 0);
    for (int i = 0; i < TOUCH_RECTS_MAX; i++) EXPECT_TRUE(touch_rect_add(0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(touch_rect_add(0, 0, 1, 1, 0, 0, 1));
}

TEST_F(Touch, HudButtons) {
    ASSERT_TRUE(hud_button_add(10, 10, 20, 20, 3));
    ASSERT_TRUE(hud_button_add(15, 15, 20, 20, 2));  // overlaps the first
    EXPECT_EQ(hud_click(30, 20), 1);                 // the first's right edge lies in the second
    EXPECT_EQ(menu_request_take(), 0);               // so the first did not act
    EXPECT_EQ(corner_map_hidden_get(), 1);           // the second toggled the map
    EXPECT_EQ(hud_click(20, 20), 1);                 // both contain it: only the first acts
    EXPECT_EQ(menu_request_take(), 1);
    EXPECT_EQ(menu_request_take(), 0);
    EXPECT_EQ(corner_map_hidden_get(), 1);
    EXPECT_EQ(hud_click(35, 35), 0);  // bottom-right edge of the second
    EXPECT_EQ(hud_click(9.9f, 20), 0);
    // Key hold: 8 compositor frames of mask 128.
    hud_button_add(100, 0, 10, 10, 1);
    hud_button_add(200, 0, 10, 10, 50);  // no effect, still consumed
    EXPECT_EQ(hud_click(105, 5), 1);
    EXPECT_EQ(hud_click(205, 5), 1);
    int frames = 0;
    while (hud_key_mask() == 128 && frames < 20) {
        frames++;
        touch_frame_start();
    }
    EXPECT_EQ(frames, 8);
    touch_frame_start();
    for (int i = 0; i < HUD_BUTTONS_MAX; i++) EXPECT_TRUE(hud_button_add(0, 0, 1, 1, 0));
    EXPECT_FALSE(hud_button_add(0, 0, 1, 1, 0));
}

TEST_F(Touch, MapPeekShortAndLongPress) {
    // 11 frames: a tap that toggles the corner map.
    map_peek_button(1);
    for (int i = 0; i < 11; i++) {
        sched.frame++;
        touch_frame_start();
        EXPECT_EQ(map_peek_long_hold, 0);
    }
    map_peek_button(0);
    EXPECT_EQ(corner_map_hidden_get(), 1);
    // 12 frames: a long hold from the 12th frame until release, no toggle.
    map_peek_button(1);
    map_peek_button(1);  // a press while held does nothing
    for (int i = 0; i < 12; i++) {
        sched.frame++;
        touch_frame_start();
    }
    EXPECT_EQ(map_peek_long_hold, 1);
    map_peek_button(0);
    EXPECT_EQ(map_peek_long_hold, 0);
    EXPECT_EQ(corner_map_hidden_get(), 1);
    map_peek_button(0);  // a release while not held does nothing
    EXPECT_EQ(corner_map_hidden_get(), 1);
}

}  // namespace
