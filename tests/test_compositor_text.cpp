#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <vector>
#include "compositor_fixture.h"
#include "compositor_font_data.h"

namespace {

class Text : public ::testing::Test {
protected:
    std::vector<u8> font = compositor_font_data::basic_font_bytes();
    void SetUp() override {
        ASSERT_EQ(font_parse(font.data(), (u32)font.size()), 1);
        canvas_fresh(320, 120);
        canvas_clear(1);
    }
    std::vector<u32> snapshot() { return std::vector<u32>(canvas.pixels, canvas.pixels + 320 * 120); }
    bool blank() {
        for (int i = 0; i < 320 * 120; i++)
            if (canvas.pixels[i]) return false;
        return true;
    }
};

TEST_F(Text, ScaleSnapping) {
    struct Case {
        float in, out;
    } cases[] = {{1.0f, 1.0f}, {1.4f, 1.4f}, {1.6f, 1.6f}, {1.7f, 2.0f}, {1.8f, 2.0f},
                 {2.3f, 2.0f}, {2.45f, 2.45f}, {3.4f, 3.0f}, {0.5f, 0.5f}};
    for (const Case &c : cases) EXPECT_FLOAT_EQ(text_scale_snap(c.in), c.out) << c.in;
}

TEST_F(Text, SnappedScaleDrawsAsTheWholeScale) {
    const float w18 = text_draw(10.3f, 20.2f, 1.8f, "ABi", 0xFFFFFFFFu, 255);
    std::vector<u32> a = snapshot();
    canvas_clear(1);
    canvas_clear(1);
    // Snapped to 2, moved to the rounded x and by 7 x (1.8 - 2) in y.
    const float w2 = text_draw(10.0f, 19.0f, 2.0f, "ABi", 0xFFFFFFFFu, 255);
    EXPECT_EQ(snapshot(), a);
    EXPECT_FLOAT_EQ(w18, w2);
    EXPECT_FLOAT_EQ(w2, 2.0f * (9 + 7 + 4));
    // 1.4 is not snapped: widths scale as given.
    canvas_clear(1);
    EXPECT_FLOAT_EQ(text_draw(10, 20, 1.4f, "ABi", 0xFFFFFFFFu, 255), 1.4f * 20);
}

TEST_F(Text, MissingGlyphAndZeroOpacity) {
    EXPECT_FLOAT_EQ(text_draw(5, 5, 2.0f, "z", 0xFFFFFFFFu, 255), 12.0f);
    EXPECT_TRUE(blank());
    EXPECT_FLOAT_EQ(text_draw(5, 5, 1.0f, "AB", 0xFFFFFFFFu, 0), 16.0f);
    EXPECT_TRUE(blank());
    EXPECT_FLOAT_EQ(text_draw(5, 5, 1.0f, "", 0xFFFFFFFFu, 255), 0.0f);
    text_draw(5, 5, 1.0f, "A", 0xFF102030u, 255);
    EXPECT_EQ(px(5, 5), 0xFE0F1F2Fu);  // full coverage at 255: weight 255 of 256
    EXPECT_EQ(px(6, 6), 0u);           // inside the box outline
}

TEST_F(Text, GlyphCacheKeysOnQuarterPhases) {
    GlyphBitmap g;
    ASSERT_EQ(font_glyph('A', &g), 1);
    GlyphCacheEntry *a = glyph_cache_get('A', &g, 1.5f, 10.0f, 4.0f);
    const int aw = a->width;
    GlyphCacheEntry *b = glyph_cache_get('A', &g, 1.5f, 10.25f, 4.0f);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->x_phase, 1);
    GlyphCacheEntry *c = glyph_cache_get('A', &g, 1.5f, 11.0f, 4.0f);
    EXPECT_EQ(a, c);
    EXPECT_EQ(c->width, aw);
    // ceil(8 x 1.5 + 0) + 1 by ceil(8 x 1.5 + 0.5) + 1 for y phase 2.
    GlyphCacheEntry *d = glyph_cache_get('A', &g, 1.5f, 0.0f, 0.5f);
    EXPECT_EQ(d->width, 13);
    EXPECT_EQ(d->height, 14);
    // At scale 1, phase 0, the cache holds the cell itself (plus a border).
    GlyphCacheEntry *e = glyph_cache_get('A', &g, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(e->coverage[0], 255);
    EXPECT_EQ(e->coverage[1 * e->width + 1], 0);
}

TEST_F(Text, RichTextColourCodes) {
    const int w = rich_text_draw(4, 4, 1.0f, "A\x01" "1B", 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(px(4, 4), 0xFF2A241Au);
    EXPECT_EQ(px(13, 5), 0xFFC8281Eu);  // B's fill, after A's advance of 9
    EXPECT_EQ(rich_text_draw(0, 0, 2.0f, "A\x01" "0B\nAAAA", 0), 32);
    // 0x01 as the last byte is an ordinary character (no glyph: 6).
    EXPECT_EQ(rich_text_draw(0, 0, 1.0f, "A\x01", 0), 15);
}

TEST_F(Text, TitleBufferLimitAndSharedEntry) {
    for (TitleTextEntry &t : title_cache) t.text[0] = 0;
    title_text_draw(0, 0, 64.0f, "A", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0, 256);
    EXPECT_TRUE(blank());
    std::string base(63, 'A');
    title_text_draw(2, 2, 0.5f, (base + "x").c_str(), 0xFFFFE080u, 0xFFC07020u, 0xFF301808u, 2.0f, 256);
    title_text_draw(2, 2, 0.5f, (base + "y").c_str(), 0xFFFFE080u, 0xFFC07020u, 0xFF301808u, 2.0f, 256);
    int same = 0;
    for (TitleTextEntry &t : title_cache) same += t.fill && strncmp(t.text, base.c_str(), 63) == 0;
    EXPECT_EQ(same, 1);
}

// Text at several scales, colour codes and an outlined title, as one
// picture (QM_TEST_PNG_DIR writes it out for a look).
TEST_F(Text, PictureIsFixed) {
    canvas_clear(0);
    fill_rect(0, 0, 320, 120, 0xFFF0E8D0u, 256, 0);
    text_draw(6, 4, 1.0f, "ABi AiB", 0xFF2A241Au, 255);
    text_draw(6, 16, 1.6f, "ABi AiB", 0xFF2A241Au, 200);
    text_draw(6.5f, 34.25f, 2.3f, "BiA", 0xFF204080u, 255);
    rich_text_draw(160, 4, 2.0f, "A\x01" "1Bi\x01" "0A", 1);
    title_text_draw(120, 40, 4.0f, "AiB", 0xFFFFF0A0u, 0xFFE07020u, 0xFF301808u, 2.5f, 256);
    canvas_dump("text");
    EXPECT_EQ(canvas_hash(), 0x801d9f472fcc6ffeull);
}

}  // namespace
