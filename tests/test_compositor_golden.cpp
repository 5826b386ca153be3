// Whole pictures of the views at 1280 x 720 from synthetic screens: each
// fixed by its hash (QM_TEST_PNG_DIR writes them out for looking at).
#include <gtest/gtest.h>
#include "compositor_frame_fixture.h"

namespace {

class Golden : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        focus_brightness = 0;
    }
};

TEST_F(Golden, FieldWithTheCornerMap) {
    screens(0, 1);
    modes(2, 1);
    sky_and_field(screen(0));
    two_frames([] { sea_map(layer_picture(LAYER_UPPER_FULL)); });
    ASSERT_STREQ(view_name_get(), "field");
    check("field", 0xa88bd581661cac40ull);
}

TEST_F(Golden, MenuSideBySide) {
    screens(0, 0);
    modes(2, 1);
    two_frames([] {
        menu_screen(layer_picture(LAYER_UPPER_FULL), 0xFF304860u, 2);
        menu_screen(layer_picture(LAYER_LOWER_FULL), 0xFF604830u, 4);
    });
    ASSERT_STREQ(view_name_get(), "menu");
    check("menu_side", 0x14d9810ad9df8712ull);
}

TEST_F(Golden, MenuTiled) {
    screens(0, 0);
    modes(2, 31);
    compositor_frame();
    compositor_frame();
    carry_out();
    u32 *ub = layer_picture(LAYER_BACK0), *lb = layer_picture(LAYER_BACK1);
    menu_screen(ub, 0xFF405870u, 0);
    menu_screen(lb, 0xFF705840u, 0);
    // Front layers: a title bar above, buttons below; the sprite layer has
    // a 40-column button in the lower left corner.
    u32 *uf = layer_picture(LAYER_FRONT0), *lf = layer_picture(LAYER_FRONT1), *obj = layer_picture(LAYER_OBJ);
    std::fill(uf, uf + 256 * 192, 0u);
    std::fill(lf, lf + 256 * 192, 0u);
    std::fill(obj, obj + 256 * 192, 0u);
    for (int y = 60; y < 130; y++)
        for (int x = 30; x < 226; x++) uf[y * 256 + x] = 0xFFF0E0B0u;
    for (int b = 0; b < 3; b++)
        for (int y = 30 + 45 * b; y < 60 + 45 * b; y++)
            for (int x = 48; x < 208; x++) lf[y * 256 + x] = 0xFFE8D8A0u;
    for (int y = 160; y < 192; y++)
        for (int x = 0; x < 40; x++) obj[y * 256 + x] = lf[y * 256 + x] = 0xFFC04030u;
    compositor_frame();
    ASSERT_STREQ(view_name_get(), "menu");
    EXPECT_EQ(touch_rect_count, 1);
    check("menu_tiled", 0x959aa09119b6707bull);
}

TEST_F(Golden, FileSelect) {
    screens(1, 0);
    modes(3, 0);
    two_frames([] {
        menu_screen(layer_picture(LAYER_BOARD1), 0xFF305070u, 0);
        u32 *slot = layer_picture(LAYER_BOARD2), *touch = layer_picture(LAYER_BOARD3);
        std::fill(slot, slot + 256 * 192, 0u);
        for (int y = 40; y < 150; y++)
            for (int x = 20; x < 236; x++) slot[y * 256 + x] = (y - 40) % 36 < 30 ? 0xFFF0E8C8u : 0;
        menu_screen(touch, 0xFF284060u, 3);
    });
    ASSERT_STREQ(view_name_get(), "fileselect");
    EXPECT_EQ(hud_button_count, 1);
    check("fileselect", 0x46d47b4170afccfbull);
}

TEST_F(Golden, Shipyard) {
    screens(1, 1);
    modes(2, 21);
    game_standin.steer_hint = 1;
    // The item manager: eight parts, five of set 7, one of set 2, a 12
    // (counted as set 0) and a set 0.
    const u32 g = 0x02100000;
    mem_write32(0x027E0FB4, g);
    const u32 sets[8] = {7, 2, 7, 12, 7, 0, 7, 7};
    for (int i = 0; i < 8; i++) mem_write32(g + 40 + 4 * i, sets[i]);
    int parsed[8];
    ASSERT_TRUE(ship_part_sets(parsed));
    EXPECT_EQ(parsed[3], 0);
    two_frames([] {
        u32 *up = layer_picture(LAYER_UPPER_FULL);
        for (int y = 0; y < 192; y++)
            for (int x = 0; x < 256; x++) {
                const int dx = x - 128, dy = y - 110;
                up[y * 256 + x] = dx * dx / 6 + dy * dy * 2 < 900 ? 0xFF8A5A30u : 0xFF90B8D8u;
                if (x > 120 && x < 126 && y > 40 && y < 110) up[y * 256 + x] = 0xFF503018u;
            }
        menu_screen(layer_picture(LAYER_LOWER_FULL), 0xFF4A3A28u, 4);
    });
    ASSERT_STREQ(view_name_get(), "shipyard");
    EXPECT_TRUE(touch_placement.valid);
    EXPECT_EQ(touch_placement.screen, 1);
    check("shipyard", 0xa6e431c7bfede046ull);
}

TEST_F(Golden, MapMarking) {
    screens(0, 1);
    modes(2, 1);
    game_standin.panel = 1;
    game_standin.panel_state = 2;    // two marks made
    game_standin.panel_special = 1;  // marking active
    sky_and_field(screen(0));
    two_frames([] { sea_map(layer_picture(LAYER_UPPER_FULL)); });
    ASSERT_STREQ(view_name_get(), "mark");
    // The room on the right is the touch screen.
    const float e = 0.035f * 720, f = (1280 - 3 * e) / 2;
    const float g = std::min(192 * f / 256, 0.74f * 720);
    EXPECT_NEAR(touch_placement.scale, 256 * g / 192 / 256, 1e-4);
    check("map_marking", 0xc81753af6542f8a2ull);
}

TEST_F(Golden, TitlePrompt) {
    canvas_clear(0);
    fill_rect(0, 0, 1280, 720, 0xFF6090C0u, 256, 0);
    title_prompt_draw_at(0.3);
    check("title_prompt", 0xe300e0b77de11a7aull);
}

}  // namespace
