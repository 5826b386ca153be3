#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "bindings.h"
#include "compositor_fixture.h"
#include "compositor_font_data.h"
#include "control.h"

// The bindings are the frontend's: this program replaces them through the
// linker (--wrap) with a table the tests can rebind.
namespace {
int pad[PAD_ACTIONS][2];
std::string movement = "Arrows";
void pad_defaults() {
    const int d[PAD_ACTIONS][2] = {{0, -1},  {1, -1},  {2, -1},  {3, -1},  {10, -1}, {9, -1},
                                   {4, -1},  {6, -1},  {7, -1},  {8, -1},  {15, -1}, {16, -1},
                                   {10, 9},  {11, -1}, {12, -1}, {13, -1}, {14, -1}, {11, -1}};
    memcpy(pad, d, sizeof pad);
}
}  // namespace

const char *__real__Z15pad_button_nameii(int, int);
extern "C" {
const char *__wrap__Z16key_binding_namei(int action) {
    static const char *names[KEY_ACTIONS] = {"Up", "Down", "Left", "Right", "A", "B", "i", "A", "B", "i",
                                             "A",  "AB",   "i",    "A",     "A", "B", "A", "B", "A", "B",
                                             "A",  "B",    "A",    "B",     "A", "B", "Bi"};
    return action >= 0 && action < KEY_ACTIONS ? names[action] : "";
}
const char *__wrap__Z18movement_keys_namev() { return movement.c_str(); }
int __wrap__Z15pad_binding_getiPiS_(int action, int *button, int *modifier) {
    if (action < 0 || action >= PAD_ACTIONS) return 0;
    *button = pad[action][0];
    *modifier = pad[action][1];
    return 1;
}
const char *__wrap__Z17pad_binding_labelii(int action, int ps) {
    static char text[48];
    if (action < 0 || action >= PAD_ACTIONS) return "-";
    if (pad[action][1] >= 0)
        snprintf(text, sizeof text, "%s+%s", pad_button_name(pad[action][1], ps), pad_button_name(pad[action][0], ps));
    else
        snprintf(text, sizeof text, "%s", pad_button_name(pad[action][0], ps));
    return text;
}
int __wrap__Z14pad_face_indexi(int action) {
    if (action < 0 || action >= PAD_ACTIONS) return -1;
    return pad[action][1] < 0 && pad[action][0] <= 3 ? pad[action][0] : -1;
}
}

namespace {

class Glyphs : public ::testing::Test {
protected:
    std::vector<u8> font = compositor_font_data::basic_font_bytes();
    void SetUp() override {
        ASSERT_EQ(font_parse(font.data(), (u32)font.size()), 1);
        pad_defaults();
        movement = "Arrows";
        pad_style_set(0);
        canvas_fresh(400, 200);
        canvas_clear(0);
    }
    void TearDown() override { pad_style_set(0); }
    std::vector<u32> snapshot() { return std::vector<u32>(canvas.pixels, canvas.pixels + 400 * 200); }
};

TEST_F(Glyphs, KeyboardNamesAndWidths) {
    EXPECT_STREQ(prompt_key_name(7), "Arrows");
    movement = "WASD";
    EXPECT_STREQ(prompt_key_name(7), "WASD");
    EXPECT_STREQ(prompt_key_name(6), "A B");  // the console's L and R
    EXPECT_STREQ(prompt_key_name(0), "A");
    // Width: max(f, 0.7 f + name width x snapped 0.05 f); "AB" = 16 px.
    EXPECT_FLOAT_EQ(glyph_width(20, 0), 14 + 9.0f);     // "A" at scale 1
    EXPECT_FLOAT_EQ(glyph_width(40, 11), 28 + 2 * 11);  // "Bi": 7 + 4 = 11 at scale 2
    EXPECT_FLOAT_EQ(glyph_width(40, 99), 40.0f);        // unknown slot: a bare square
}

TEST_F(Glyphs, ControllerSpecialsFollowTheBindings) {
    pad_style_set(1);
    // Map peek on R3 alone: the stick glyph, one square wide.
    EXPECT_FLOAT_EQ(glyph_width(40, 5), 40.0f);
    canvas_clear(0);
    prompt_glyph_draw(10, 10, 40, 5, 256);
    std::vector<u32> stick = snapshot();
    // Rebound to LB: the LB key cap of action 9 instead.
    pad[9][0] = 9;
    canvas_clear(0);
    prompt_glyph_draw(10, 10, 40, 5, 256);
    std::vector<u32> cap = snapshot();
    EXPECT_NE(cap, stick);
    canvas_clear(0);
    keycap_draw(10, 10, 40, 9, 256, 1);
    EXPECT_EQ(snapshot(), cap);
    // D-pad down for the console's B, lit arm below the centre.
    canvas_clear(0);
    prompt_glyph_draw(100, 10, 40, 4, 256);
    EXPECT_EQ(px(120, 30 + 8), 0xFFFFC23Cu);
    EXPECT_EQ(px(120, 30 - 8), 0xFFE4DCC8u);
    pad[14][1] = 9;  // with a modifier it is no longer the D-pad alone
    EXPECT_GT(glyph_width(40, 4), 40.0f);
    // Slots 6 and 7 are always sticks; no pad action measures a square.
    EXPECT_FLOAT_EQ(glyph_width(40, 6), 40.0f);
    EXPECT_FLOAT_EQ(glyph_width(40, 7), 40.0f);
}

TEST_F(Glyphs, ModifierComboIsADarkKeyCap) {
    pad_style_set(1);
    pad[0][0] = 0;
    pad[0][1] = 9;  // LB + A
    const float w = keycap_draw(10, 10, 40, 0, 256, 1);
    // "LB+A": L, B(7), +, A(9) at scale 2 -> (6 + 7 + 6 + 9) x 2 = 56, + 28.
    EXPECT_FLOAT_EQ(w, 28 + 56);
    EXPECT_EQ(px(10 + (int)w - 14, 12), 0xFF2C2F38u);  // the cap, not an A-button disc
    pad[0][1] = -1;
    canvas_clear(0);
    EXPECT_FLOAT_EQ(keycap_draw(10, 10, 40, 0, 256, 1), 40.0f);
    EXPECT_EQ(px(14, 30), 0xFF3F9B3Au);  // the green A disc, left of its label
}

TEST_F(Glyphs, PlayStationSymbolMissingFromTheFont) {
    pad_style_set(2);
    EXPECT_EQ(text_width(pad_button_name(0, 1)), 6);  // advances 6, no glyph
    canvas_clear(0);
    EXPECT_FLOAT_EQ(keycap_draw(10, 10, 40, 0, 256, 1), 40.0f);
    for (int y = 10; y < 50; y++)
        for (int x = 10; x < 50; x++) ASSERT_NE(px(x, y), 0xFF9CC2F5u);  // no symbol drawn
    EXPECT_EQ(px(30, 30), 0xFF262A33u);
}

TEST_F(Glyphs, ChipWidths) {
    const float c = 50, p = 0.2f * c, g = 0.74f * c;
    const float gw = glyph_width(g, 0);
    EXPECT_FLOAT_EQ(prompt_chip(0, 0, c, -1, 0, nullptr, 256, 0), p + gw + p);
    EXPECT_FLOAT_EQ(prompt_chip(0, 0, c, 2, 0, nullptr, 256, 0), (p + g) + p + gw + p);
    const float m = text_scale_snap(0.56f * c / 16);
    EXPECT_FLOAT_EQ(prompt_chip(0, 0, c, -1, 0, "AB", 256, 0), p + gw + (16 * m + p) + p);
    EXPECT_EQ(chip_icon(7), nullptr);
    for (int i = 0; i < CHIP_ICONS; i++) ASSERT_NE(chip_icon(i), nullptr);
}

// Every glyph kind in the three styles, chips with each icon, a panel, shop
// buttons and menu rows, as one picture (QM_TEST_PNG_DIR to look at it).
TEST_F(Glyphs, PictureIsFixed) {
    canvas_fresh(960, 540);
    canvas_clear(0);
    fill_rect(0, 0, 960, 540, 0xFF4A6A5Au, 256, 0);
    for (int style = 0; style < 3; style++) {
        pad_style_set(style);
        float x = 10;
        for (int slot = 0; slot < PROMPT_SLOTS; slot++) x += prompt_glyph_draw(x, 10 + 50.0f * style, 36, slot, 256) + 6;
        x = 10;
        for (int icon = -1; icon < CHIP_ICONS; icon++)
            x += prompt_chip(x, 170 + 50.0f * style, 40, icon, icon < 0 ? 7 : icon, "AB", 256, 1) + 6;
        shop_button(10 + 300.0f * style, 330, 44, 0, "AiB", style == 1, 1);
        menu_key_row(10 + 300.0f * style, 390, 36, 3, "Bi", "AB", 1);
        menu_key_row(10 + 300.0f * style, 440, 36, style == 0 ? -1 : 0, "A", "iB", 1);
    }
    pad_style_set(1);
    const int ps[3] = {0, 5, 7};
    const char *labels[3] = {"AB", "Bi", "iA"};
    prompt_panel(700, 240, ps, labels, 3, 1);
    canvas_dump("glyphs");
    EXPECT_EQ(canvas_hash(), 0x8e5f574d8765413eull);
}

}  // namespace
