// Texture upscaling: the entry's conversions, fill and buffers; xBR against
// worked outputs; the hqx colour tests, blends, rule tables (worked rows and
// symmetry) and, when ffmpeg is installed, a comparison with its hqx filter.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "upscale.h"

namespace {

u32 argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }
u32 grey(u32 v) { return argb(255, v, v, v); }

// ---------------------------------------------------------------- entry

TEST(UpscaleEntry, RefusesOtherFiltersAndEmptyTexturesWithoutAllocating) {
    texture_upscale_release();
    u8 texel[4] = {1, 2, 3, 31};
    u8 *out = (u8 *)&texel;  // must stay untouched
    int w = -7, h = -7;
    for (int f : {0, 1, 8, -1, 1000}) EXPECT_EQ(texture_upscale(f, texel, 1, 1, 0, &out, &w, &h), 0) << f;
    EXPECT_EQ(texture_upscale(2, texel, 0, 1, 0, &out, &w, &h), 0);
    EXPECT_EQ(texture_upscale(5, texel, 1, -3, 0, &out, &w, &h), 0);
    EXPECT_EQ(out, (u8 *)&texel);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(texture_upscale_held_bytes(), 0u);
}

TEST(UpscaleEntry, FilterScales) {
    const int want[9] = {1, 1, 2, 3, 4, 2, 3, 4, 1};
    for (int f = 0; f < 9; f++) EXPECT_EQ(texture_filter_scale(f), want[f]) << f;
    EXPECT_EQ(texture_filter_scale(-1), 1);
}

TEST(UpscaleEntry, OneTexelRoundTripsEveryValueAndAlphaRule) {
    for (int filter = 2; filter <= 7; filter++) {
        const int s = texture_filter_scale(filter);
        for (int v = 0; v < 32; v++) {
            for (int binary = 0; binary < 2; binary++) {
                const u8 texel[4] = {(u8)v, (u8)(31 - v), (u8)(v / 2), (u8)v};
                u8 *out = nullptr;
                int w = 0, h = 0;
                ASSERT_EQ(texture_upscale(filter, texel, 1, 1, binary, &out, &w, &h), 1);
                ASSERT_EQ(w, s);
                ASSERT_EQ(h, s);
                const u8 alpha = binary ? (v >= 16 ? 31 : 0) : (u8)v;
                for (int i = 0; i < s * s; i++) {
                    ASSERT_EQ(out[i * 4 + 0], texel[0]) << filter << " " << v;
                    ASSERT_EQ(out[i * 4 + 1], texel[1]);
                    ASSERT_EQ(out[i * 4 + 2], texel[2]);
                    ASSERT_EQ(out[i * 4 + 3], alpha) << filter << " v " << v << " binary " << binary;
                }
            }
        }
    }
}

// A transparent texel between red and blue takes their average colour
// (127, 0, 127) before filtering.
TEST(UpscaleEntry, TransparentTexelsAreFilledFromVisibleNeighbours) {
    const u8 row[12] = {31, 0, 0, 31, 0, 0, 0, 0, 0, 0, 31, 31};
    u8 *out = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(texture_upscale(2, row, 3, 1, 0, &out, &w, &h), 1);
    ASSERT_EQ(w, 6);
    // xBR copies flat rows: output texels 2 and 3 are the middle texel:
    // colour 127 -> (127*31+127)/255 = 15, alpha 0.
    for (int x = 2; x < 4; x++) {
        EXPECT_EQ(out[x * 4 + 0], 15);
        EXPECT_EQ(out[x * 4 + 1], 0);
        EXPECT_EQ(out[x * 4 + 2], 15);
        EXPECT_EQ(out[x * 4 + 3], 0);
    }
}

TEST(UpscaleEntry, FillReachesTwoTexelsAndNoFurther) {
    // A 6 x 1 row: texel 0 opaque green, the rest clear red. Texel 1 is
    // filled in the first pass, texel 2 in the second, texels 3 on keep red.
    std::vector<u8> t(6 * 4, 0);
    t[1] = 31;
    t[3] = 31;
    for (int x = 1; x < 6; x++) t[x * 4] = 31;
    u8 *out = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(texture_upscale(5, t.data(), 6, 1, 0, &out, &w, &h), 1);
    // hq2x blends neighbours, so check the far texels, whose neighbours are
    // all the same red: they stay red.
    for (int x = 8; x < 12; x++) {
        EXPECT_EQ(out[x * 4 + 0], 31) << x;
        EXPECT_EQ(out[x * 4 + 1], 0) << x;
    }
    // Texel 2 was filled green (from texel 1's green fill): its right-hand
    // copy is green-ish, not red.
    EXPECT_LT(out[5 * 4 + 0], 16);
    EXPECT_GT(out[5 * 4 + 1], 15);
}

TEST(UpscaleEntry, BuffersAreReusedAndFreedWhenIdle) {
    texture_upscale_release();
    std::vector<u8> big(64 * 64 * 4, 31), small(8 * 8 * 4, 31);
    u8 *a = nullptr, *b = nullptr;
    int w, h;
    ASSERT_EQ(texture_upscale(7, big.data(), 64, 64, 1, &a, &w, &h), 1);
    const size_t held = texture_upscale_held_bytes();
    EXPECT_EQ(held, 64u * 64 * 4 + 64u * 64 * 16 * 4 + 64u * 64 * 16 * 4);
    ASSERT_EQ(texture_upscale(2, small.data(), 8, 8, 1, &b, &w, &h), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(texture_upscale_held_bytes(), held);
    for (int i = 0; i < UPSCALE_IDLE_FRAMES - 1; i++) texture_upscale_idle_tick();
    EXPECT_EQ(texture_upscale_held_bytes(), held);
    texture_upscale_idle_tick();
    EXPECT_EQ(texture_upscale_held_bytes(), 0u);
    ASSERT_EQ(texture_upscale(3, small.data(), 8, 8, 1, &b, &w, &h), 1);
    EXPECT_EQ(w, 24);
}

// Large textures are filtered in bands on the worker pool: the result is
// the same as one pass over the whole picture.
TEST(UpscaleEntry, BandedLargeTexturesMatchOnePass) {
    const int w = 160, h = 136;
    std::mt19937 rng(99);
    std::vector<u8> texels((size_t)w * h * 4);
    std::vector<u32> px((size_t)w * h);
    for (size_t i = 0; i < px.size(); i++) {
        const int k = (int)(rng() % 4), v = k * 10;
        texels[i * 4 + 0] = (u8)v;
        texels[i * 4 + 1] = (u8)(31 - v);
        texels[i * 4 + 2] = (u8)(k & 1 ? 31 : 0);
        texels[i * 4 + 3] = 31;
        px[i] = argb(255, v * 255 / 31, (31 - v) * 255 / 31, (k & 1 ? 31 : 0) * 255 / 31);
    }
    for (int filter : {2, 4, 5, 7}) {
        const int s = texture_filter_scale(filter);
        ASSERT_GE(w * h * s * s, (int)UPSCALE_PARALLEL_PIXELS);
        std::vector<u32> one((size_t)w * h * s * s);
        if (filter <= 4) xbr_upscale(px.data(), one.data(), w, h, s);
        else if (s == 2) hq2x_upscale(px.data(), one.data(), w, h);
        else hq4x_upscale(px.data(), one.data(), w, h);
        u8 *out = nullptr;
        int ow = 0, oh = 0;
        ASSERT_EQ(texture_upscale(filter, texels.data(), w, h, 0, &out, &ow, &oh), 1);
        for (size_t i = 0; i < one.size(); i++) {
            const u32 p = one[i];
            ASSERT_EQ(out[i * 4 + 0], (((p >> 16) & 0xFF) * 31 + 127) / 255) << filter << " at " << i;
            ASSERT_EQ(out[i * 4 + 1], (((p >> 8) & 0xFF) * 31 + 127) / 255) << filter << " at " << i;
            ASSERT_EQ(out[i * 4 + 2], ((p & 0xFF) * 31 + 127) / 255) << filter << " at " << i;
        }
    }
}

// ---------------------------------------------------------------- xBR

std::vector<u32> run_xbr(const std::vector<u32> &src, int w, int h, int s) {
    std::vector<u32> out((size_t)w * h * s * s, 0xDEADBEEF);
    xbr_upscale(src.data(), out.data(), w, h, s);
    return out;
}

TEST(Xbr, DiagonalEdgeAtTwoTimes) {
    std::vector<u32> src(16);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) src[y * 4 + x] = x + y < 3 ? grey(255) : grey(0);
    const auto out = run_xbr(src, 4, 4, 2);
    auto at = [&](int x, int y) { return out[y * 8 + x]; };
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            u32 want = src[(y / 2) * 4 + x / 2];
            if ((x == 4 && y == 2) || (x == 3 && y == 3) || (x == 2 && y == 4)) want = grey(128);
            if ((x == 5 && y == 0) || (x == 0 && y == 5)) want = grey(191);
            if ((x == 5 && y == 1) || (x == 1 && y == 5)) want = grey(64);
            EXPECT_EQ(at(x, y), want) << x << "," << y;
        }
    }
}

TEST(Xbr, FlatPicturesAndStraightEdgesAreCopied) {
    for (int s = 2; s <= 4; s++) {
        std::vector<u32> halves(8 * 5);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 8; x++) halves[y * 8 + x] = x < 4 ? grey(0) : grey(255);
        std::vector<u32> one{argb(77, 12, 200, 3)};
        std::vector<u32> flat(7 * 3, argb(200, 1, 2, 3));
        struct Case {
            const std::vector<u32> *px;
            int w, h;
        } cases[] = {{&halves, 8, 5}, {&one, 1, 1}, {&flat, 7, 3}};
        for (const Case &c : cases) {
            const auto out = run_xbr(*c.px, c.w, c.h, s);
            for (int y = 0; y < c.h * s; y++)
                for (int x = 0; x < c.w * s; x++)
                    ASSERT_EQ(out[(size_t)y * c.w * s + x], (*c.px)[(y / s) * c.w + x / s]) << s << " " << x << "," << y;
        }
    }
}

// The fast path for edge-free blocks writes E as is; the general path must
// give E back for every channel value, or the two would disagree.
TEST(Xbr, ChannelQuantisationRoundTrips) {
    for (u32 v = 0; v < 256; v++) {
        const float f = (float)v / 255.0f;
        EXPECT_EQ((u32)(f * 255.0f + 0.5f), v);
    }
}

TEST(Xbr, WritesNothingForEmptyPictures) {
    u32 src = grey(5), dst = 0x12345678;
    xbr_upscale(&src, &dst, 0, 1, 2);
    xbr_upscale(&src, &dst, 1, 0, 2);
    EXPECT_EQ(dst, 0x12345678u);
}

TEST(Xbr, TransparentBorderIsAnEdgeAndAlphaBlends) {
    // The diagonal picture again with black replaced by clear white: the
    // same ramps, now in alpha alone.
    std::vector<u32> src(16);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) src[y * 4 + x] = x + y < 3 ? grey(255) : argb(0, 255, 255, 255);
    const auto out = run_xbr(src, 4, 4, 2);
    EXPECT_EQ(out[2 * 8 + 4], argb(128, 255, 255, 255));
    EXPECT_EQ(out[0 * 8 + 5], argb(191, 255, 255, 255));
    EXPECT_EQ(out[1 * 8 + 5], argb(64, 255, 255, 255));
}

// ---------------------------------------------------------------- hqx rules

TEST(Hqx, ColourTests) {
    EXPECT_EQ(yuv_differ(grey(0), grey(48)), 0);
    EXPECT_EQ(yuv_differ(grey(0), grey(49)), 1);
    EXPECT_EQ(yuv_differ(grey(100), grey(149)), 0);
    EXPECT_EQ(yuv_differ(argb(255, 0, 0, 0), argb(255, 0, 0, 15)), 0);
    EXPECT_EQ(yuv_differ(argb(255, 0, 0, 0), argb(255, 0, 0, 16)), 1);
    EXPECT_EQ(yuv_differ(argb(0, 9, 9, 9), argb(255, 9, 9, 9)), 0);
    EXPECT_EQ(pixels_differ(argb(0, 9, 9, 9), argb(65, 9, 9, 9)), 1);
    EXPECT_EQ(pixels_differ(argb(1, 9, 9, 9), argb(65, 9, 9, 9)), 0);
    EXPECT_EQ(pixels_differ(argb(1, 0, 0, 0), argb(65, 0, 0, 100)), 1);
}

TEST(Hqx, Blends) {
    EXPECT_EQ(blend_3_1(argb(255, 0, 0, 0), argb(0, 255, 255, 255)), argb(191, 63, 63, 63));
    const u32 p = argb(17, 200, 3, 99);
    EXPECT_EQ(blend_1_1(p, p), p);
    const u32 a = argb(255, 255, 0, 16), b = argb(0, 0, 255, 32), c = argb(128, 7, 9, 250);
    struct Case {
        u32 got;
        int wa, wb, wc;
    } cases[] = {{blend_3_1(a, b), 3, 1, 0},     {blend_7_1(a, b), 7, 1, 0},       {blend_1_1(a, b), 1, 1, 0},
                 {blend_5_3(a, b), 5, 3, 0},     {blend_2_1_1(a, b, c), 2, 1, 1},  {blend_5_2_1(a, b, c), 5, 2, 1},
                 {blend_6_1_1(a, b, c), 6, 1, 1}, {blend_2_7_7(a, b, c), 2, 7, 7}, {blend_2_3_3(a, b, c), 2, 3, 3},
                 {blend_14_1_1(a, b, c), 14, 1, 1}};
    for (const Case &k : cases) {
        const int total = k.wa + k.wb + k.wc;
        u32 want = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            const u32 v = (((a >> sh) & 0xFF) * k.wa + ((b >> sh) & 0xFF) * k.wb + ((c >> sh) & 0xFF) * k.wc) / total;
            want |= v << sh;
        }
        EXPECT_EQ(k.got, want) << k.wa << ":" << k.wb << ":" << k.wc;
    }
}

typedef void (*Pass)(const u32 *, u32, u32 *, u32, i32, i32);
const Pass passes[5] = {nullptr, nullptr, hq2x_upscale_rows, hq3x_upscale_rows, hq4x_upscale_rows};

std::vector<u32> run_hq(int s, const std::vector<u32> &src, int w, int h) {
    std::vector<u32> out((size_t)w * h * s * s, 0xDEADBEEF);
    passes[s](src.data(), (u32)w * 4, out.data(), (u32)w * s * 4, w, h);
    return out;
}

// The centre block of a 3x3 picture, row by row.
std::vector<u32> centre_block(int s, const u32 (&px)[9]) {
    const auto out = run_hq(s, std::vector<u32>(px, px + 9), 3, 3);
    std::vector<u32> block;
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++) block.push_back(out[(size_t)(s + j) * 3 * s + s + i]);
    return block;
}

// Parses a rule such as "D(w4,w2)?5:3(w5,w1):1:1(w2,w4)" or "w5" into a
// function of the neighbourhood.
u32 eval_form(const std::string &f, const u32 *w) {
    if (f[0] == 'w') return w[f[1] - '1'];
    const size_t paren = f.find('(');
    std::vector<int> weights;
    for (size_t i = 0; i < paren;) {
        weights.push_back(atoi(f.c_str() + i));
        i = f.find(':', i);
        if (i == std::string::npos || i > paren) break;
        i++;
    }
    std::vector<u32> args;
    for (size_t i = paren; (i = f.find('w', i)) != std::string::npos; i++) args.push_back(w[f[i + 1] - '1']);
    u32 out = 0;
    int total = 0;
    for (int k : weights) total += k;
    for (int sh = 0; sh < 32; sh += 8) {
        u32 sum = 0;
        for (size_t k = 0; k < weights.size(); k++) sum += ((args[k] >> sh) & 0xFF) * weights[k];
        out |= (sum / total) << sh;
    }
    return out;
}

u32 eval_rule(const std::string &r, const u32 *w) {
    if (r.rfind("D(", 0) == 0) {
        const int a = r[3] - '1', b = r[6] - '1';
        const size_t q = r.find('?');
        // The split between the two forms is the ':' after the first form's ')'
        // (or after a bare "w5").
        size_t split;
        if (r[q + 1] == 'w') split = q + 3;
        else split = r.find(')', q) + 1;
        const std::string yes = r.substr(q + 1, split - q - 1), no = r.substr(split + 1);
        return pixels_differ(w[a], w[b]) ? eval_form(yes, w) : eval_form(no, w);
    }
    return eval_form(r, w);
}

// Builds a 3x3 neighbourhood with the given pattern, and with the pairs of
// the four corner tests differing as `tests` says where both sides differ
// from the centre; returns false when that cannot be arranged with greys.
bool make_neighbourhood(int pattern, int tests, u32 *w) {
    static const int bit_of[9] = {1, 2, 4, 8, 0, 16, 32, 64, 128};
    // Centre 112; "like" neighbours 112; "unlike" ones 0 or 224 (so two
    // unlike ones differ or not by choosing sides).
    int side[9] = {0};
    const int edges[4] = {1, 3, 5, 7};  // w2 w4 w6 w8
    const int pairs[4][2] = {{3, 1}, {1, 5}, {7, 3}, {5, 7}};
    for (int choice = 0; choice < 16; choice++) {
        for (int k = 0; k < 9; k++) side[k] = (k != 4 && (pattern & bit_of[k])) ? 1 : 0;
        for (int e = 0; e < 4; e++)
            if (side[edges[e]]) side[edges[e]] = (choice >> e & 1) ? 2 : 1;
        bool ok = true;
        for (int t = 0; t < 4 && ok; t++) {
            const int a = side[pairs[t][0]], b = side[pairs[t][1]];
            const bool differ = a != b;
            if (a && b && differ != (bool)(tests >> t & 1)) ok = false;
        }
        if (!ok) continue;
        for (int k = 0; k < 9; k++) w[k] = grey(side[k] == 0 ? 112 : side[k] == 1 ? 224 : 0);
        // Distinct like-colours so that blends name their arguments.
        for (int k = 0; k < 9; k++)
            if (side[k] == 0 && k != 4) w[k] = grey(112 + 4 * (k + 1));
            else if (side[k] == 1) w[k] = grey(224 + 2 * k);
            else if (side[k] == 2) w[k] = grey(3 * k);
        return true;
    }
    return false;
}

struct TableRow {
    int scale;
    std::vector<int> patterns;
    std::vector<std::string> rules;  // scale*scale entries, row by row
};

void check_rows(const std::vector<TableRow> &rows) {
    for (const TableRow &row : rows) {
        for (int p : row.patterns) {
            for (int tests = 0; tests < 16; tests++) {
                u32 w[9];
                if (!make_neighbourhood(p, tests, w)) continue;
                u32 px[9];
                memcpy(px, w, sizeof px);
                const auto block = centre_block(row.scale, px);
                for (int k = 0; k < row.scale * row.scale; k++)
                    EXPECT_EQ(block[k], eval_rule(row.rules[k], w))
                        << "hq" << row.scale << "x pattern " << p << " tests " << tests << " sub-pixel " << k / row.scale
                        << k % row.scale << " rule " << row.rules[k];
            }
        }
    }
}

TEST(Hqx, Hq2xWorkedRows) {
    const std::string c20[4] = {"2:1:1(w5,w4,w2)", "2:1:1(w5,w2,w6)", "2:1:1(w5,w8,w4)", "2:1:1(w5,w6,w8)"};
    check_rows({
        {2, {0, 1, 4, 5, 32, 33, 36, 37, 128, 129, 132, 133, 160, 161, 164, 165}, {c20[0], c20[1], c20[2], c20[3]}},
        {2, {2, 34, 130, 162}, {"2:1:1(w5,w1,w4)", "2:1:1(w5,w3,w6)", c20[2], c20[3]}},
        {2, {10, 138}, {"D(w4,w2)?3:1(w5,w1):2:1:1(w5,w4,w2)", "2:1:1(w5,w3,w6)", "2:1:1(w5,w7,w8)", c20[3]}},
        {2, {14, 142}, {"D(w4,w2)?3:1(w5,w1):2:3:3(w5,w4,w2)", "D(w4,w2)?3:1(w5,w6):5:2:1(w5,w2,w6)",
                        "2:1:1(w5,w7,w8)", c20[3]}},
        {2, {90}, {"D(w4,w2)?3:1(w5,w1):6:1:1(w5,w4,w2)", "D(w2,w6)?3:1(w5,w3):6:1:1(w5,w2,w6)",
                   "D(w8,w4)?3:1(w5,w7):6:1:1(w5,w8,w4)", "D(w6,w8)?3:1(w5,w9):6:1:1(w5,w6,w8)"}},
        {2, {254}, {"3:1(w5,w1)", "D(w2,w6)?w5:2:1:1(w5,w2,w6)", "D(w8,w4)?w5:2:1:1(w5,w8,w4)",
                    "D(w6,w8)?w5:14:1:1(w5,w6,w8)"}},
        {2, {255}, {"D(w4,w2)?w5:14:1:1(w5,w4,w2)", "D(w2,w6)?w5:14:1:1(w5,w2,w6)", "D(w8,w4)?w5:14:1:1(w5,w8,w4)",
                    "D(w6,w8)?w5:14:1:1(w5,w6,w8)"}},
    });
}

TEST(Hqx, Hq3xWorkedRows) {
    check_rows({
        {3, {0, 1, 4, 5, 32, 33, 36, 37, 128, 129, 132, 133, 160, 161, 164, 165},
         {"2:1:1(w5,w4,w2)", "3:1(w5,w2)", "2:1:1(w5,w2,w6)", "3:1(w5,w4)", "w5", "3:1(w5,w6)", "2:1:1(w5,w8,w4)",
          "3:1(w5,w8)", "2:1:1(w5,w6,w8)"}},
        {3, {2, 34, 130, 162},
         {"3:1(w5,w1)", "w5", "3:1(w5,w3)", "3:1(w5,w4)", "w5", "3:1(w5,w6)", "2:1:1(w5,w8,w4)", "3:1(w5,w8)",
          "2:1:1(w5,w6,w8)"}},
        {3, {24},
         {"3:1(w5,w1)", "3:1(w5,w2)", "3:1(w5,w3)", "w5", "w5", "w5", "3:1(w5,w7)", "3:1(w5,w8)", "3:1(w5,w9)"}},
        {3, {10, 138},
         {"D(w4,w2)?3:1(w5,w1):2:7:7(w5,w4,w2)", "D(w4,w2)?w5:7:1(w5,w2)", "3:1(w5,w3)", "D(w4,w2)?w5:7:1(w5,w4)",
          "w5", "3:1(w5,w6)", "3:1(w5,w7)", "3:1(w5,w8)", "2:1:1(w5,w6,w8)"}},
        {3, {14, 142},
         {"D(w4,w2)?3:1(w5,w1):1:1(w4,w2)", "D(w4,w2)?w5:3:1(w2,w5)", "D(w4,w2)?3:1(w5,w6):2:1:1(w5,w2,w6)",
          "D(w4,w2)?w5:3:1(w5,w4)", "w5", "3:1(w5,w6)", "3:1(w5,w7)", "3:1(w5,w8)", "2:1:1(w5,w6,w8)"}},
        {3, {127},
         {"D(w4,w2)?w5:2:1:1(w5,w4,w2)", "D(w4,w2)?w5:7:1(w5,w2)", "D(w2,w6)?w5:2:7:7(w5,w2,w6)",
          "D(w4,w2)?w5:7:1(w5,w4)", "w5", "D(w2,w6)?w5:7:1(w5,w6)", "D(w8,w4)?w5:2:7:7(w5,w8,w4)",
          "D(w8,w4)?w5:7:1(w5,w8)", "3:1(w5,w9)"}},
        {3, {255},
         {"D(w4,w2)?w5:2:1:1(w5,w4,w2)", "w5", "D(w2,w6)?w5:2:1:1(w5,w2,w6)", "w5", "w5", "w5",
          "D(w8,w4)?w5:2:1:1(w5,w8,w4)", "w5", "D(w6,w8)?w5:2:1:1(w5,w6,w8)"}},
    });
}

TEST(Hqx, Hq4xWorkedRows) {
    check_rows({
        {4, {0, 1, 4, 5, 32, 33, 36, 37, 128, 129, 132, 133, 160, 161, 164, 165},
         {"2:1:1(w5,w2,w4)", "5:2:1(w5,w2,w4)", "5:2:1(w5,w2,w6)", "2:1:1(w5,w2,w6)", "5:2:1(w5,w4,w2)",
          "6:1:1(w5,w4,w2)", "6:1:1(w5,w6,w2)", "5:2:1(w5,w6,w2)", "5:2:1(w5,w4,w8)", "6:1:1(w5,w4,w8)",
          "6:1:1(w5,w6,w8)", "5:2:1(w5,w6,w8)", "2:1:1(w5,w8,w4)", "5:2:1(w5,w8,w4)", "5:2:1(w5,w8,w6)",
          "2:1:1(w5,w8,w6)"}},
        {4, {2, 34, 130, 162},
         {"5:3(w5,w1)", "3:1(w5,w1)", "3:1(w5,w3)", "5:3(w5,w3)", "5:2:1(w5,w4,w1)", "7:1(w5,w1)", "7:1(w5,w3)",
          "5:2:1(w5,w6,w3)", "5:2:1(w5,w4,w8)", "6:1:1(w5,w4,w8)", "6:1:1(w5,w6,w8)", "5:2:1(w5,w6,w8)",
          "2:1:1(w5,w8,w4)", "5:2:1(w5,w8,w4)", "5:2:1(w5,w8,w6)", "2:1:1(w5,w8,w6)"}},
        {4, {10, 138},
         {"D(w4,w2)?5:3(w5,w1):1:1(w2,w4)", "D(w4,w2)?3:1(w5,w1):1:1(w2,w5)", "3:1(w5,w3)", "5:3(w5,w3)",
          "D(w4,w2)?3:1(w5,w1):1:1(w4,w5)", "D(w4,w2)?7:1(w5,w1):w5", "7:1(w5,w3)", "5:2:1(w5,w6,w3)",
          "3:1(w5,w7)", "7:1(w5,w7)", "6:1:1(w5,w6,w8)", "5:2:1(w5,w6,w8)", "5:3(w5,w7)", "5:2:1(w5,w8,w7)",
          "5:2:1(w5,w8,w6)", "2:1:1(w5,w8,w6)"}},
        {4, {42, 170},
         {"D(w4,w2)?5:3(w5,w1):1:1(w2,w4)", "D(w4,w2)?3:1(w5,w1):2:1:1(w2,w5,w4)", "3:1(w5,w3)", "5:3(w5,w3)",
          "D(w4,w2)?3:1(w5,w1):5:3(w4,w2)", "D(w4,w2)?7:1(w5,w1):6:1:1(w5,w4,w2)", "7:1(w5,w3)", "5:2:1(w5,w6,w3)",
          "D(w4,w2)?7:1(w5,w8):3:1(w4,w5)", "7:1(w5,w8)", "6:1:1(w5,w6,w8)", "5:2:1(w5,w6,w8)",
          "D(w4,w2)?5:3(w5,w8):3:1(w5,w4)", "5:3(w5,w8)", "5:2:1(w5,w8,w6)", "2:1:1(w5,w8,w6)"}},
        {4, {90},
         {"D(w4,w2)?5:3(w5,w1):2:1:1(w5,w2,w4)", "D(w4,w2)?3:1(w5,w1):3:1(w5,w2)", "D(w2,w6)?3:1(w5,w3):3:1(w5,w2)",
          "D(w2,w6)?5:3(w5,w3):2:1:1(w5,w2,w6)", "D(w4,w2)?3:1(w5,w1):3:1(w5,w4)", "D(w4,w2)?7:1(w5,w1):w5",
          "D(w2,w6)?7:1(w5,w3):w5", "D(w2,w6)?3:1(w5,w3):3:1(w5,w6)", "D(w8,w4)?3:1(w5,w7):3:1(w5,w4)",
          "D(w8,w4)?7:1(w5,w7):w5", "D(w6,w8)?7:1(w5,w9):w5", "D(w6,w8)?3:1(w5,w9):3:1(w5,w6)",
          "D(w8,w4)?5:3(w5,w7):2:1:1(w5,w8,w4)", "D(w8,w4)?3:1(w5,w7):3:1(w5,w8)", "D(w6,w8)?3:1(w5,w9):3:1(w5,w8)",
          "D(w6,w8)?5:3(w5,w9):2:1:1(w5,w8,w6)"}},
        {4, {127},
         {"D(w4,w2)?w5:2:1:1(w5,w2,w4)", "w5", "D(w2,w6)?w5:1:1(w2,w5)", "D(w2,w6)?w5:1:1(w2,w6)", "w5", "w5", "w5",
          "D(w2,w6)?w5:1:1(w6,w5)", "D(w8,w4)?w5:1:1(w4,w5)", "w5", "7:1(w5,w9)", "3:1(w5,w9)",
          "D(w8,w4)?w5:1:1(w8,w4)", "D(w8,w4)?w5:1:1(w8,w5)", "3:1(w5,w9)", "5:3(w5,w9)"}},
    });
}

// Worked cases with alpha: black 3x3 with w4 opaque white and w2 white at
// alpha 255, 191 or 190; the centre block.
TEST(Hqx, AlphaInRuleTests) {
    struct Case {
        int scale;
        u32 w2_alpha;
        std::vector<u32> block;
    };
    const u32 K = grey(0);
    const std::vector<Case> cases = {
        {2, 255, {grey(127), K, K, K}},
        {2, 191, {argb(239, 127, 127, 127), K, K, K}},
        {2, 190, {K, K, K, K}},
        {3, 255, {grey(223), grey(31), K, grey(31), K, K, K, K, K}},
        {3, 191, {argb(227, 223, 223, 223), argb(247, 31, 31, 31), K, grey(31), K, K, K, K, K}},
        {3, 190, std::vector<u32>(9, K)},
        {4, 255, {grey(255), grey(127), K, K, grey(127), K, K, K, K, K, K, K, K, K, K, K}},
        {4, 191, {argb(223, 255, 255, 255), argb(223, 127, 127, 127), K, K, grey(127), K, K, K, K, K, K, K, K, K, K, K}},
        {4, 190, std::vector<u32>(16, K)},
    };
    for (const Case &c : cases) {
        u32 px[9] = {K, argb(c.w2_alpha, 255, 255, 255), K, grey(255), K, K, K, K, K};
        EXPECT_EQ(centre_block(c.scale, px), c.block) << "hq" << c.scale << "x alpha " << c.w2_alpha;
    }
}

// The tables are unchanged by the eight rotations and reflections.
TEST(Hqx, TablesAreSymmetric) {
    // Neighbour k (0-8) at (k % 3, k / 3); transform t maps (x, y) in a
    // square of side n (coordinates 0..n-1).
    auto map = [](int t, int x, int y, int n, int *ox, int *oy) {
        const int m = n - 1;
        int a = x, b = y;
        if (t & 4) std::swap(a, b);
        if (t & 1) a = m - a;
        if (t & 2) b = m - b;
        *ox = a;
        *oy = b;
    };
    static const int bit_of[9] = {1, 2, 4, 8, 0, 16, 32, 64, 128};
    const int pairs[5][2] = {{0, 0}, {3, 1}, {1, 5}, {7, 3}, {5, 7}};
    for (int s = 2; s <= 4; s++) {
        const HqxRule *rules = hqx_rule_table(s);
        int nforms = 0;
        const u8(*forms)[9] = hqx_form_table(s, &nforms);
        ASSERT_TRUE(rules && forms);
        for (int t = 0; t < 8; t++) {
            int perm[9];
            for (int k = 0; k < 9; k++) {
                int x, y;
                map(t, k % 3, k / 3, 3, &x, &y);
                perm[k] = y * 3 + x;
            }
            auto map_test = [&](int test) {
                if (!test) return 0;
                const int a = perm[pairs[test][0]], b = perm[pairs[test][1]];
                for (int u = 1; u <= 4; u++)
                    if ((pairs[u][0] == a && pairs[u][1] == b) || (pairs[u][0] == b && pairs[u][1] == a)) return u;
                return -1;
            };
            auto same_form = [&](int f, int g) {
                for (int k = 0; k < 9; k++)
                    if (forms[f][k] != forms[g][perm[k]]) return false;
                return true;
            };
            for (int p = 0; p < 256; p++) {
                int q = 0;
                for (int k = 0; k < 9; k++)
                    if (p & bit_of[k]) q |= bit_of[perm[k]];
                for (int sp = 0; sp < s * s; sp++) {
                    int x, y;
                    map(t, sp % s, sp / s, s, &x, &y);
                    const HqxRule &a = rules[p * s * s + sp], &b = rules[q * s * s + y * s + x];
                    ASSERT_EQ(map_test(a.test), b.test) << s << " t " << t << " p " << p << " sp " << sp;
                    ASSERT_TRUE(same_form(a.form_differ, b.form_differ)) << s << " t " << t << " p " << p << " sp " << sp;
                    if (a.test) {
                        ASSERT_TRUE(same_form(a.form_same, b.form_same));
                    }
                }
            }
        }
    }
}

TEST(Hqx, EdgesPaddingAndEmptyPictures) {
    for (int s = 2; s <= 4; s++) {
        // Uniform and 1x1 pictures give their colour everywhere.
        const std::vector<u32> one{argb(9, 8, 7, 6)};
        for (u32 v : run_hq(s, one, 1, 1)) EXPECT_EQ(v, one[0]);
        const std::vector<u32> flat(5 * 4, argb(200, 10, 20, 30));
        for (u32 v : run_hq(s, flat, 5, 4)) EXPECT_EQ(v, flat[0]);
        // Pixels differing only in alpha never change a pattern.
        std::vector<u32> alpha_only(3 * 3, argb(255, 50, 60, 70));
        alpha_only[1] = argb(0, 50, 60, 70);
        const auto out = run_hq(s, alpha_only, 3, 3);
        EXPECT_EQ(out[(size_t)(s + s - 1) * 3 * s + s + s - 1], alpha_only[4]);
        // Nothing written for empty pictures.
        u32 dst = 0xABCDEF01;
        passes[s](one.data(), 4, &dst, 4 * s, 0, 1);
        passes[s](one.data(), 4, &dst, 4 * s, 1, 0);
        EXPECT_EQ(dst, 0xABCDEF01u);
        // Row padding is neither read nor written.
        std::mt19937 rng(s);
        const int w = 5, h = 4, spad = 3, dpad = 2;
        std::vector<u32> packed(w * h), padded((w + spad) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) packed[y * w + x] = padded[y * (w + spad) + x] = grey(rng() % 4 * 80);
        for (int y = 0; y < h; y++)
            for (int x = w; x < w + spad; x++) padded[y * (w + spad) + x] = rng();
        std::vector<u32> want = run_hq(s, packed, w, h);
        const int dw = w * s + dpad;
        std::vector<u32> got((size_t)dw * h * s, 0x55555555);
        passes[s](padded.data(), (w + spad) * 4, got.data(), dw * 4, w, h);
        for (int y = 0; y < h * s; y++) {
            for (int x = 0; x < w * s; x++) ASSERT_EQ(got[(size_t)y * dw + x], want[(size_t)y * w * s + x]);
            for (int x = w * s; x < dw; x++) ASSERT_EQ(got[(size_t)y * dw + x], 0x55555555u);
        }
    }
}

// ---------------------------------------------------------------- ffmpeg

bool have_ffmpeg() { return std::system("ffmpeg -hide_banner -filters 2>/dev/null | grep -q ' hqx '") == 0; }

// Random opaque pictures from a palette whose colours are all well inside or
// well outside each other's thresholds, so the colour rule here and the
// reference filter's agree on every comparison; outputs must match exactly.
TEST(HqxReference, MatchesFfmpegOnRandomPictures) {
    if (!have_ffmpeg()) GTEST_SKIP() << "skipped: ffmpeg with the hqx filter is not installed";
    const u32 palette[] = {grey(0),   grey(16),  grey(96),  grey(112), grey(192), grey(208),
                           argb(255, 0, 0, 160), argb(255, 16, 16, 176), argb(255, 160, 0, 0), argb(255, 176, 16, 16)};
    const int w = 96, h = 80;
    std::mt19937 rng(1234);
    std::vector<u32> src(w * h);
    for (u32 &p : src) p = palette[rng() % (sizeof palette / sizeof palette[0])];
    char in_path[] = "/tmp/qm_hqx_inXXXXXX";
    const int fd = mkstemp(in_path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    for (u32 p : src) {
        const u8 bgra[4] = {(u8)p, (u8)(p >> 8), (u8)(p >> 16), (u8)(p >> 24)};
        fwrite(bgra, 1, 4, f);
    }
    fclose(f);
    for (int s = 2; s <= 4; s++) {
        const std::string out_path = std::string(in_path) + ".out";
        const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(w) + "x" +
                                std::to_string(h) + " -i " + in_path + " -vf hqx=n=" + std::to_string(s) +
                                " -f rawvideo -pix_fmt bgra " + out_path;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::vector<u8> ref((size_t)w * h * s * s * 4);
        FILE *g = fopen(out_path.c_str(), "rb");
        ASSERT_TRUE(g);
        ASSERT_EQ(fread(ref.data(), 1, ref.size(), g), ref.size());
        fclose(g);
        remove(out_path.c_str());
        const auto mine = run_hq(s, src, w, h);
        int mismatches = 0;
        for (size_t i = 0; i < mine.size() && mismatches < 5; i++) {
            const u32 r = ref[i * 4] | ref[i * 4 + 1] << 8 | ref[i * 4 + 2] << 16;
            if ((mine[i] & 0xFFFFFF) != r) {
                ADD_FAILURE() << "hq" << s << "x pixel " << i % (w * s) << "," << i / (w * s) << std::hex << " mine "
                              << mine[i] << " ffmpeg " << r;
                mismatches++;
            }
        }
    }
    remove(in_path);
}

}  // namespace
