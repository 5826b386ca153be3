#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <SDL2/SDL_keycode.h>
#include "bindings.h"
#include "compositor_fixture.h"
#include "compositor_font_data.h"
#include "control.h"

namespace {
// A chord the rebinding rules cannot make from one button: set in the table.
void pad_chord(int row, int first, int second) {
    PadBinding &p = const_cast<PadBinding *>(padbind_table())[row];
    p.first = first;
    p.second = second;
}
}  // namespace

namespace {

int utf8_next_count(const char *t) {
    int n = 0;
    while (*t) {
        utf8_next(&t);
        n++;
    }
    return n;
}

class Glyphs : public ::testing::Test {
protected:
    std::vector<u8> font = compositor_font_data::basic_font_bytes();
    void SetUp() override {
        ASSERT_EQ(font_parse(font.data(), (u32)font.size()), 1);
        padbind_reset();
        keybind_reset();
        pad_style_set(0);
        canvas_fresh(400, 200);
        canvas_clear(0);
    }
    void TearDown() override {
        pad_style_set(0);
        padbind_reset();
        keybind_reset();
    }
    std::vector<u32> snapshot() { return std::vector<u32>(canvas.pixels, canvas.pixels + 400 * 200); }
};

TEST_F(Glyphs, KeyboardNamesAndWidths) {
    EXPECT_STREQ(prompt_key_name(7), "Arrows");
    keybind_set(KB_UP, SDLK_w);
    keybind_set(KB_DOWN, SDLK_s);
    keybind_set(KB_LEFT, SDLK_a);
    keybind_set(KB_RIGHT, SDLK_d);
    EXPECT_STREQ(prompt_key_name(7), "WASD");
    const std::string lr = std::string(keybind_primary_name(KB_L)) + " " + keybind_primary_name(KB_R);
    EXPECT_EQ(prompt_key_name(6), lr);  // the console's L and R
    EXPECT_STREQ(prompt_key_name(0), keybind_primary_name(KB_ACTION));
    EXPECT_STREQ(prompt_key_name(11), keybind_primary_name(KB_PARTNER));
    // Width: max(f, 0.7 f + name width x snapped 0.05 f).
    for (int slot = 0; slot < PROMPT_SLOTS; slot++)
        for (float f : {20.0f, 40.0f}) {
            const float want = std::max(f, 0.7f * f + (float)text_width(prompt_key_name(slot)) * text_scale_snap(0.05f * f));
            EXPECT_FLOAT_EQ(glyph_width(f, slot), want) << slot;
        }
    EXPECT_FLOAT_EQ(glyph_width(40, 99), 40.0f);  // unknown slot: a bare square
}

TEST_F(Glyphs, ControllerSpecialsFollowTheBindings) {
    pad_style_set(1);
    // Map peek on R3 alone: the stick glyph, one square wide.
    EXPECT_FLOAT_EQ(glyph_width(40, 5), 40.0f);
    canvas_clear(0);
    prompt_glyph_draw(10, 10, 40, 5, 256);
    std::vector<u32> stick = snapshot();
    // Rebound to LB: the LB key cap of action 9 instead.
    padbind_set(PB_MAP_PEEK, 9);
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
    pad_chord(PB_DOWN, 9, 12);  // in a chord it is no longer the D-pad alone
    EXPECT_GT(glyph_width(40, 4), 40.0f);
    // Slots 6 and 7 are always sticks; no pad action measures a square.
    EXPECT_FLOAT_EQ(glyph_width(40, 6), 40.0f);
    EXPECT_FLOAT_EQ(glyph_width(40, 7), 40.0f);
}

TEST_F(Glyphs, ModifierComboIsADarkKeyCap) {
    pad_style_set(1);
    pad_chord(PB_ACTION, 9, 0);  // LB + A
    const float w = keycap_draw(10, 10, 40, 0, 256, 1);
    // "LB+A": L, B(7), +, A(9) at scale 2 -> (6 + 7 + 6 + 9) x 2 = 56, + 28.
    EXPECT_STREQ(padbind_text(PB_ACTION, 0), "LB+A");
    EXPECT_FLOAT_EQ(w, 28 + 56);
    EXPECT_EQ(px(10 + (int)w - 14, 12), 0xFF2C2F38u);  // the cap, not an A-button disc
    pad_chord(PB_ACTION, 0, -1);
    canvas_clear(0);
    EXPECT_FLOAT_EQ(keycap_draw(10, 10, 40, 0, 256, 1), 40.0f);
    EXPECT_EQ(px(14, 30), 0xFF3F9B3Au);  // the green A disc, left of its label
}

TEST_F(Glyphs, PlayStationSymbolMissingFromTheFont) {
    pad_style_set(2);
    EXPECT_EQ(text_width(button_name(0, 1)), 6 * (int)(utf8_next_count(button_name(0, 1))));  // 6 each, no glyph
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
    EXPECT_EQ(canvas_hash(), 0xd43e72f5bdb41fb8ull);
}

}  // namespace
