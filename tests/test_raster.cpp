// The software rasteriser: span rules, depth tests, shadows, toon and
// highlight, texture combining, alpha test, translucency, edge marking, fog
// and anti-aliasing, the high-resolution scales and independence from the
// band count. A few mixed scenes keep a golden hash each.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "raster.h"
#include "runtime.h"
#include "texture.h"
#include "render_pool.h"
#include "test_files.h"
#include <unistd.h>
#include <string>

namespace {

struct Pt {
    float x, y, depth;
    i32 r = 31, g = 31, b = 31, s = 0, t = 0;
};

PolygonRecord make(std::initializer_list<Pt> pts, u32 attr, u32 texparam = 0) {
    PolygonRecord r = {};
    r.attr = attr;
    r.texparam = texparam;
    r.top_y = 1e9f;
    r.bottom_y = -1e9f;
    for (const Pt &p : pts) {
        ClipVertex &v = r.v[r.count++];
        v.w = 4096;
        v.sx = p.x;
        v.sy = p.y;
        v.depth = p.depth;
        v.r = p.r, v.g = p.g, v.b = p.b, v.s = p.s, v.t = p.t;
        r.top_y = std::min(r.top_y, p.y);
        r.bottom_y = std::max(r.bottom_y, p.y);
    }
    return r;
}

PolygonRecord rect(float x0, float y0, float x1, float y1, float depth, u32 attr, i32 r = 31, i32 g = 31, i32 b = 31) {
    return make({{x0, y0, depth, r, g, b}, {x1, y0, depth, r, g, b}, {x1, y1, depth, r, g, b}, {x0, y1, depth, r, g, b}},
                attr);
}

u32 opaque(int id = 0, int mode = 0) { return 31u << 16 | (u32)id << 24 | (u32)mode << 4 | 0xC0; }
u32 alpha_attr(int alpha, int id, int mode = 0) { return (u32)alpha << 16 | (u32)id << 24 | (u32)mode << 4 | 0xC0; }

std::vector<u8> tex_image(512 * 1024), tex_palette(128 * 1024);

struct Raster : testing::Test {
    std::vector<PolygonRecord> polys;
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        gx = gx_state_initial();
        log_level = 0;
        for (int i = 0; i < TEX_IMAGE_PAGES; i++) tex_image_pages[i] = tex_image.data() + i * 0x4000;
        for (int i = 0; i < TEX_PALETTE_PAGES; i++) tex_palette_pages[i] = tex_palette.data() + i * 0x4000;
        std::fill(tex_image.begin(), tex_image.end(), 0);
        clear_depth(0x7FFF);
    }
    void reg32(u32 address, u32 v) { gx_reg_write(address, v, 4); }
    void reg16(u32 address, u32 v) { gx_reg_write(address, v, 2); }
    void clear_depth(u32 v) { reg16(0x04000354, v); }
    void draw(u16 d, int S = 1, int bands = 4, int extra = 0) {
        std::vector<const PolygonRecord *> order;
        for (PolygonRecord &p : polys) order.push_back(&p);
        raster_frame_bands(order.data(), (int)order.size(), d, S, extra, bands);
    }
    size_t at(int x, int y) { return (size_t)y * RASTER_STRIDE + x; }
    u16 colour(int x, int y) { return raster_buffers.colour[at(x, y)]; }
    u8 alpha(int x, int y) { return raster_buffers.alpha[at(x, y)]; }
    int drawn(int W, int H) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) n += alpha(x, y) != 0;
        return n;
    }
    u64 picture_hash(int W, int H) {
        u64 h = 0xcbf29ce484222325ull;
        auto mix = [&h](u32 v) {
            for (int k = 0; k < 4; k++) h = (h ^ ((v >> (8 * k)) & 0xFF)) * 0x100000001b3ull;
        };
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const size_t i = at(x, y);
                mix(raster_buffers.colour[i] | raster_buffers.alpha[i] << 16 | raster_buffers.opaque_id[i] << 24);
                mix(raster_buffers.depth[i]);
            }
        return h;
    }
};

TEST_F(Raster, ClearPlane) {
    reg32(0x04000350, 0x1F << 24 | 17 << 16 | 0x8000 | 0x1234);
    clear_depth(0x7FFF);
    draw(0);
    EXPECT_EQ(raster_buffers.depth[at(0, 0)], 0xFFFFFFu);
    EXPECT_EQ(colour(100, 100), 0x1234);
    EXPECT_EQ(alpha(100, 100), 17);
    EXPECT_EQ(raster_buffers.opaque_id[at(5, 5)], 0x1F);
    EXPECT_EQ(raster_buffers.flags[at(5, 5)], 0x12);
    EXPECT_EQ(native_picture[0], 0x8000 | 0x1234);
    clear_depth(0x7FFE);
    draw(0);
    EXPECT_EQ(raster_buffers.depth[at(0, 0)], 0xFFFC00u);
}

TEST_F(Raster, SpanRules) {
    polys = {rect(10, 5, 20, 15, 100, opaque())};
    draw(0);
    EXPECT_EQ(drawn(256, 192), 100);
    EXPECT_EQ(alpha(10, 5), 31);
    EXPECT_EQ(alpha(19, 14), 31);
    EXPECT_EQ(alpha(20, 14), 0);
    // Between two pixel-centre rows: nothing.
    polys = {make({{10, 10.6f, 100}, {30, 10.6f, 100}, {20, 11.4f, 100}}, opaque())};
    draw(0);
    EXPECT_EQ(drawn(256, 192), 0);
    // A span narrower than a pixel still draws one.
    polys = {rect(40.2f, 20, 40.4f, 30, 100, opaque())};
    draw(0);
    EXPECT_EQ(drawn(256, 192), 10);
    // Outside the picture: cut, never written out of bounds.
    polys = {rect(-1000, -1000, 2000, 2000, 100, opaque())};
    draw(0);
    EXPECT_EQ(drawn(256, 192), 256 * 192);
}

TEST_F(Raster, DepthAndDepthEqual) {
    polys = {rect(0, 0, 10, 10, 1000, opaque(1), 31, 0, 0), rect(0, 0, 10, 10, 2000, opaque(2), 0, 31, 0)};
    draw(0);
    EXPECT_EQ(colour(5, 5), 0x001F);  // the nearer one, drawn first, stays
    struct Case {
        float second;
        bool passes;
    } cases[] = {{1000 + 0x200, true}, {1000 + 0x201, false}, {1000 - 0x200, true}, {1000, true}};
    for (const Case &c : cases) {
        polys = {rect(0, 0, 10, 10, 1000, opaque(1), 31, 0, 0), rect(0, 0, 10, 10, c.second, opaque(2) | 0x4000, 0, 31, 0)};
        draw(0);
        EXPECT_EQ(colour(5, 5) == 0x03E0, c.passes) << c.second;
    }
    // Without the bit an equal depth fails.
    polys = {rect(0, 0, 10, 10, 1000, opaque(1), 31, 0, 0), rect(0, 0, 10, 10, 1000, opaque(2), 0, 31, 0)};
    draw(0);
    EXPECT_EQ(colour(5, 5), 0x001F);
}

TEST_F(Raster, TranslucentBlending) {
    reg32(0x04000350, 31u << 16 | 0x7C00);  // opaque blue background
    polys = {rect(0, 0, 10, 10, 100, alpha_attr(15, 3), 31, 0, 0), rect(0, 0, 10, 10, 100, alpha_attr(15, 3), 31, 0, 0),
             rect(20, 0, 30, 10, 100, alpha_attr(15, 3), 31, 0, 0), rect(20, 0, 30, 10, 100, alpha_attr(15, 4), 31, 0, 0)};
    draw(8);
    // (src (a + 1) + dst (31 - a)) >> 5 per channel, once for the same id.
    const int r1 = (31 * 16 + 0 * 16) >> 5, b1 = (0 * 16 + 31 * 16) >> 5;
    EXPECT_EQ(colour(5, 5), (u16)(r1 | b1 << 10));
    EXPECT_EQ(alpha(5, 5), 31);
    const int r2 = (31 * 16 + r1 * 16) >> 5, b2 = (0 * 16 + b1 * 16) >> 5;
    EXPECT_EQ(colour(25, 5), (u16)(r2 | b2 << 10));
    // Without blending the source replaces the top.
    draw(0);
    EXPECT_EQ(colour(5, 5), 0x001F);
    EXPECT_EQ(alpha(5, 5), 15);
    // Depth is written only with attribute bit 11.
    EXPECT_EQ(raster_buffers.depth[at(5, 5)], 0xFFFFFFu);
    polys[0].attr |= 0x800;
    draw(8);
    EXPECT_EQ(raster_buffers.depth[at(5, 5)], 100u);
}

TEST_F(Raster, ShadowVolumes) {
    // A floor, a shadow mask behind part of it (its depth test fails there),
    // then the shadow polygon over everything.
    polys = {rect(0, 0, 100, 100, 1000, opaque(1), 31, 31, 31),
             rect(20, 20, 40, 40, 5000, alpha_attr(15, 0, 3)),
             rect(0, 0, 100, 100, 500, alpha_attr(16, 2, 3), 0, 0, 0)};
    draw(8);
    const u16 white = 0x7FFF;
    EXPECT_EQ(colour(10, 10), white);
    EXPECT_NE(colour(30, 30), white);
    const int c = (0 * 17 + 31 * 15) >> 5;
    EXPECT_EQ(colour(30, 30), (u16)(c | c << 5 | c << 10));
    // A shadow polygon whose id matches the surface's opaque id casts nothing there.
    polys[2].attr = alpha_attr(16, 1, 3);
    draw(8);
    EXPECT_EQ(colour(30, 30), white);
}

TEST_F(Raster, ToonAndHighlight) {
    for (int i = 0; i < 32; i++) reg16(0x04000380 + 2 * i, (u32)(31 - i) | (u32)i << 10);
    polys = {rect(0, 0, 10, 10, 100, opaque(0, 2), 10, 3, 7)};
    draw(0);
    // Toon: the table entry for red 10.
    EXPECT_EQ(colour(5, 5), (u16)(21 | 10 << 10));
    // Highlight: red in every channel plus twice the table entry, capped.
    draw(2);
    const int base = 2 * 10 + 1;
    auto ch = [&](int add) { return std::min(63, base + 2 * add) >> 1; };
    EXPECT_EQ(colour(5, 5), (u16)(ch(21) | ch(0) << 5 | ch(10) << 10));
}

TEST_F(Raster, DecalAndModulate) {
    // A 8x8 direct-colour texture: left half opaque red, right half alpha 0.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const u16 c = x < 4 ? 0x801F : 0x03E0;
            tex_image[(y * 8 + x) * 2] = (u8)c;
            tex_image[(y * 8 + x) * 2 + 1] = (u8)(c >> 8);
        }
    const u32 P = 7u << 26;
    auto textured = [&](u32 attr) {
        return make({{0, 0, 100, 0, 31, 0, 0, 0}, {8, 0, 100, 0, 31, 0, 128, 0}, {8, 8, 100, 0, 31, 0, 128, 128},
                     {0, 8, 100, 0, 31, 0, 0, 128}},
                    attr, P);
    };
    polys = {textured(opaque(0, 1))};  // decal
    draw(1);
    EXPECT_EQ(colour(1, 1), 0x001F);  // texel alpha 31 takes the texel
    EXPECT_EQ(colour(6, 1), 0x03E0);  // texel alpha 0 keeps the green vertex colour
    polys = {textured(opaque(0, 0))};  // modulate
    draw(1);
    // ((texel + 1)(vertex + 1) - 1) >> 6 per 6-bit channel: red 63 x vertex red 0 -> 0; green 0 x 63 -> 0.
    EXPECT_EQ(colour(1, 1), 0);
    EXPECT_EQ(alpha(1, 1), 31);
    EXPECT_EQ(alpha(6, 1), 0);  // alpha ((0 + 1)(31 + 1) - 1) >> 5 = 0: skipped
    // Without texturing in DISP3DCNT the vertex colour shows.
    draw(0);
    EXPECT_EQ(colour(1, 1), 0x03E0);
}

TEST_F(Raster, ReplacementPictures) {
    // A 4 x 2 picture for an 8 x 8 texture: picture column = s * 4 / (8 * 16).
    u8 rgba[4 * 2 * 4];
    for (int i = 0; i < 8; i++) {
        rgba[i * 4] = (u8)(i * 32 + 7);  // red by column and row
        rgba[i * 4 + 1] = 0;
        rgba[i * 4 + 2] = 0;
        rgba[i * 4 + 3] = 255;
    }
    ReplacementPicture pic = {rgba, 4, 2};
    struct Case {
        u32 wrap;
        i32 s;
        int column;
    } cases[] = {{0, -16, 0}, {0, 200, 3}, {1u << 16, 9 * 16, 0}, {1u << 16, -16, 3}, {1u << 16 | 1u << 18, 9 * 16, 3},
                 {1u << 16 | 1u << 18, 17 * 16, 0}};
    for (const Case &c : cases) {
        const u32 P = 7u << 26 | c.wrap;
        polys = {make({{0, 0, 100, 31, 31, 31, c.s, 0}, {4, 0, 100, 31, 31, 31, c.s, 0}, {4, 4, 100, 31, 31, 31, c.s, 0},
                       {0, 4, 100, 31, 31, 31, c.s, 0}},
                      opaque(0, 1), P)};
        polys[0].replacement = (u64)(uintptr_t)&pic;
        draw(1);
        EXPECT_EQ(colour(1, 1), (u16)((c.column * 32 + 7) >> 3)) << std::hex << c.wrap << std::dec << " s " << c.s;
    }
}

TEST_F(Raster, HostileRecordsStayInBounds) {
    // Records no set-up would make: huge and non-finite positions, counts
    // past the array, zero w. Nothing may be written outside the planes.
    PolygonRecord r = make({{-3e9f, -1e30f, 100}, {3e9f, 5e9f, 100}, {1e20f, 1e20f, 100}}, opaque());
    PolygonRecord n = make({{NAN, 0, 100}, {10, NAN, NAN}, {INFINITY, -INFINITY, 100}}, opaque());
    PolygonRecord c = make({{0, 0, 100}, {10, 0, 100}, {0, 10, 100}}, opaque());
    c.count = 1000;
    PolygonRecord w = make({{0, 0, 100}, {10, 0, 100}, {0, 10, 100}}, opaque());
    w.v[0].w = w.v[1].w = w.v[2].w = 0;
    polys = {r, n, c, w};
    draw(0xFF, 1, 3);
    draw(0xFF, 2, 5);
    SUCCEED();
}

TEST_F(Raster, AlphaTest) {
    reg16(0x04000340, 15);
    polys = {rect(0, 0, 10, 10, 100, alpha_attr(15, 1)), rect(20, 0, 30, 10, 100, alpha_attr(16, 1))};
    draw(4);
    EXPECT_EQ(alpha(5, 5), 0);
    EXPECT_EQ(alpha(25, 5), 16);
    draw(0);
    EXPECT_EQ(alpha(5, 5), 15);
}

TEST_F(Raster, Wireframe) {
    polys = {rect(10, 10, 20, 20, 100, 0u << 16 | 0xC0)};
    draw(0);
    EXPECT_EQ(alpha(10, 10), 31);
    EXPECT_EQ(alpha(15, 10), 31);  // first line whole
    EXPECT_EQ(alpha(10, 15), 31);  // first pixel of the span
    EXPECT_EQ(alpha(19, 15), 31);  // last pixel
    EXPECT_EQ(alpha(15, 15), 0);
    EXPECT_EQ(drawn(256, 192), 36);
}

TEST_F(Raster, EdgeMarking) {
    for (int i = 0; i < 8; i++) reg16(0x04000330 + 2 * i, 0x1000 + i);
    polys = {rect(10, 10, 20, 20, 100, opaque(9))};
    draw(0x20);
    EXPECT_EQ(colour(10, 15), 0x1001);  // border: colour of id 9 >> 3
    EXPECT_EQ(colour(19, 15), 0x1001);
    EXPECT_EQ(colour(15, 10), 0x1001);
    EXPECT_EQ(colour(15, 15), 0x7FFF);  // inside
    // Against a neighbour with another id that is nearer, the farther polygon's edge is not marked.
    polys = {rect(10, 10, 20, 20, 5000, opaque(9)), rect(20, 10, 30, 20, 100, opaque(17))};
    draw(0x20);
    EXPECT_EQ(colour(19, 15), 0x7FFF);
    EXPECT_EQ(colour(20, 15), 0x1002);
    // The clear id equal to the pixel's id at the picture's border does not mark.
    reg32(0x04000350, 9u << 24);
    polys = {rect(0, 0, 256, 192, 100, opaque(9))};
    draw(0x20);
    EXPECT_EQ(colour(0, 0), 0x7FFF);
}

TEST_F(Raster, Fog) {
    reg32(0x04000358, 0x001F | 31u << 16);  // red fog
    reg16(0x0400035C, 0x100);
    for (int i = 0; i < 32; i++) gx_reg_write(0x04000360 + i, (u32)(i * 4), 1);
    // k = depth >> 9; shift 2: step 0x100.
    const u32 depth = (0x100 + 0x180) << 9;  // i = 1, remainder 0x80 of 0x100
    polys = {rect(0, 0, 10, 10, (float)depth, opaque() | 0x8000, 0, 0, 31)};
    draw(0x80 | 2 << 8);
    const int density = 4 + (8 - 4) * 0x80 / 0x100;
    const int r = (31 * density + 0 * (128 - density)) >> 7, b = (0 * density + 31 * (128 - density)) >> 7;
    EXPECT_EQ(colour(5, 5), (u16)(r | b << 10));
    EXPECT_EQ(alpha(5, 5), (31 * density + 31 * (128 - density)) >> 7);
    // Without the polygon's fog bit nothing changes; fog on alpha only keeps the colour.
    polys[0].attr &= ~0x8000u;
    draw(0x80 | 2 << 8);
    EXPECT_EQ(colour(5, 5), 0x7C00);
    polys[0].attr |= 0x8000;
    draw(0xC0 | 2 << 8);
    EXPECT_EQ(colour(5, 5), 0x7C00);
    // Shift 10 or more: step 1. Entry 127 counts as 128 (full fog).
    gx_reg_write(0x04000360 + 31, 127, 1);
    polys[0] = rect(0, 0, 10, 10, (float)((0x100 + 40) << 9), opaque() | 0x8000, 0, 0, 31);
    draw(0x80 | 12 << 8);
    EXPECT_EQ(colour(5, 5), 0x001F);
}

TEST_F(Raster, AntiAliasing) {
    reg32(0x04000350, 31u << 16 | 0x7C00);  // blue background
    polys = {make({{10.75f, 10, 100, 31, 0, 0}, {40, 10, 100, 31, 0, 0}, {10.75f, 40, 100, 31, 0, 0}}, opaque(1))};
    draw(0x10);
    // A pixel the edge x = 10.75 cuts: one column of the 4 x 4 samples is inside.
    const size_t i = at(10, 20);
    EXPECT_EQ(raster_buffers.flags[i] & 8, 8);  // partial
    EXPECT_EQ(raster_buffers.coverage[i], (31 * 4 + 8) >> 4);
    const int a = raster_buffers.coverage[i] + 1;
    EXPECT_EQ(colour(10, 20), (u16)(((0 * (32 - a) + 31 * a) >> 5) | ((31 * (32 - a) + 0 * a) >> 5) << 10));
    // Inside: full coverage, plain red.
    EXPECT_EQ(colour(15, 15), 0x001F);
    EXPECT_EQ(raster_buffers.coverage[at(15, 15)], 31);
    // Without anti-aliasing the pixel, whose centre lies outside, is not drawn.
    draw(0);
    EXPECT_EQ(colour(10, 20), 0x7C00);
}

TEST_F(Raster, FlatRectangleCoversScaleSquared) {
    for (int S = 1; S <= 4; S++) {
        polys = {rect(10.0f * S, 20.0f * S, 74.0f * S, 60.0f * S, 100, opaque())};
        draw(0, S);
        EXPECT_EQ(drawn(256 * S, 192 * S), S * S * 64 * 40) << S;
    }
}

// The mixed scenes: textures, translucency, shadows, toon, fog, edges,
// anti-aliasing, w-buffering, in one list.
void build_scene(std::vector<PolygonRecord> &polys, int variant, int S) {
    polys.clear();
    u32 seed = 0x1234567u + variant * 977;
    auto rnd = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % (u32)n);
    };
    // Every random number in its own statement: the order of evaluation of
    // arguments is unspecified, and the scene must not depend on the build.
    for (int k = 0; k < 120; k++) {
        const float x = (float)rnd(300) - 20;
        const float y = (float)rnd(220) - 14;
        const float w = 4 + (float)rnd(60);
        const float h = 4 + (float)rnd(50);
        const int kind = rnd(8);
        const int id = rnd(64);
        const int mode = rnd(3);
        const int alpha = 1 + rnd(30);
        u32 attr = kind < 4 ? opaque(id, mode) : alpha_attr(alpha, id, mode & 1);
        if (kind == 7) attr = alpha_attr(15, 0, 3);
        attr |= (u32)rnd(2) << 15;
        if (rnd(5) == 0) attr |= 1u << 14;
        u32 tex = 0;
        if (rnd(2)) {
            const u32 format = (u32)rnd(8), wl = (u32)rnd(3), hl = (u32)rnd(3), wrap = (u32)rnd(16);
            tex = format << 26 | wl << 20 | hl << 23 | wrap << 16;
        }
        Pt p[3];
        const float px[3] = {x, x + w, x + w / 2}, py[3] = {y, y + h / 3, y + h};
        const i32 ps[3] = {0, 300, 0}, pt[3] = {0, 0, 500};
        for (int i = 0; i < 3; i++) {
            p[i].x = px[i] * S;
            p[i].y = py[i] * S;
            p[i].depth = (float)rnd(1 << 24);
            p[i].r = rnd(32);
            p[i].g = rnd(32);
            p[i].b = rnd(32);
            p[i].s = ps[i];
            p[i].t = pt[i];
        }
        PolygonRecord r = make({p[0], p[1], p[2]}, attr, tex);
        for (int i = 0; i < 3; i++) r.v[i].w = 256 + rnd(8192);
        r.wbuffer = variant == 2 ? 2 : 0;
        if (r.wbuffer)
            for (int i = 0; i < 3; i++) r.v[i].depth = (float)r.v[i].w;
        polys.push_back(r);
    }
}

void scene_registers(Raster &t) {
    for (int i = 0; i < 8; i++) t.reg16(0x04000330 + 2 * i, 0x0421 * (i + 1));
    t.reg16(0x04000340, 4);
    t.reg32(0x04000350, 0x8000 | 0x2108 | 31u << 16 | 5u << 24);
    t.reg32(0x04000358, 0x4210 | 20u << 16);
    t.reg16(0x0400035C, 0x2000);
    for (int i = 0; i < 32; i++) gx_reg_write(0x04000360 + i, (u32)(i * 4 + 3), 1);
    for (int i = 0; i < 32; i++) t.reg16(0x04000380 + 2 * i, (u32)(i * 0x0421) & 0x7FFF);
    for (size_t i = 0; i < tex_image.size(); i++) tex_image[i] = (u8)(i * 31 + (i >> 9));
    for (size_t i = 0; i < tex_palette.size(); i++) tex_palette[i] = (u8)(i * 17 + 3);
}

TEST_F(Raster, SameAtEveryBandCount) {
    scene_registers(*this);
    for (int S : {1, 2}) {
        build_scene(polys, 1, S);
        draw(0xBF, S, 1);
        const u64 want = picture_hash(256 * S, 192 * S);
        for (int bands = 2; bands <= 16; bands++) {
            draw(0xBF, S, bands);
            EXPECT_EQ(picture_hash(256 * S, 192 * S), want) << "S " << S << " bands " << bands;
        }
    }
}

// The second process: draws a mixed scene through raster_frame with the
// worker pool as QM_RTHREADS sized it and prints the picture's hash.
TEST_F(Raster, ChildDrawsWithItsThreads) {
    if (!getenv("QM_TEST_RASTER_CHILD")) GTEST_SKIP() << "runs only as a child of SameWithEveryThreadCount";
    scene_registers(*this);
    for (int S : {1, 3}) {
        build_scene(polys, 1, S);
        std::vector<const PolygonRecord *> order;
        for (PolygonRecord &p : polys) order.push_back(&p);
        raster_frame(order.data(), (int)order.size(), 0xBF, S, 0);
        printf("child: threads %d S %d hash %016llx\n", render_threads_start(), S,
               (unsigned long long)picture_hash(256 * S, 192 * S));
    }
}

TEST_F(Raster, SameWithEveryThreadCount) {
    std::string first;
    for (int threads : {1, 2, 3, 7, 16}) {
        std::string out = command_output("QM_TEST_RASTER_CHILD=1 QM_RTHREADS=" + std::to_string(threads) + " /proc/" +
                                         std::to_string(getpid()) + "/exe --gtest_filter=Raster.ChildDrawsWithItsThreads");
        const size_t a = out.find("child: threads " + std::to_string(threads) + " S 1 hash ");
        const size_t b = out.find("child: threads " + std::to_string(threads) + " S 3 hash ");
        ASSERT_NE(a, std::string::npos) << out;
        ASSERT_NE(b, std::string::npos) << out;
        const std::string hashes = out.substr(out.find("hash ", a), 21) + out.substr(out.find("hash ", b), 21);
        if (first.empty()) first = hashes;
        EXPECT_EQ(hashes, first) << threads;
    }
}

TEST_F(Raster, GoldenScenes) {
    scene_registers(*this);
    struct Case {
        int variant, S;
        u16 d;
        u64 hash;
    } cases[] = {
        {0, 1, 0x0BF, 0xb76ef2d7868fc9e3ull},
        {1, 1, 0x0FD | 3 << 8, 0xeb10f5bfc95d605full},
        {2, 1, 0x03B, 0x2fcac0afcbbfbfb0ull},
        {3, 2, 0x0BF, 0x3d91e5c3ae8ad34aull},
    };
    for (const Case &c : cases) {
        build_scene(polys, c.variant, c.S);
        draw(c.d, c.S, 3);
        const u64 h = picture_hash(256 * c.S, 192 * c.S);
        EXPECT_EQ(h, c.hash) << c.variant;
    }
}

TEST_F(Raster, WBufferDepth) {
    PolygonRecord r = rect(0, 0, 10, 10, 0, opaque());
    r.wbuffer = 2;
    for (int i = 0; i < 4; i++) r.v[i].w = 1000, r.v[i].depth = 1000;
    polys = {r};
    draw(0);
    EXPECT_NEAR((double)raster_buffers.depth[at(5, 5)], 1000.0, 1.0);  // 1 / (1/w) in float
}

}  // namespace
