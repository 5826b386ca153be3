// The graphics card's 3D renderer on a hidden window (run under Xvfb with
// Mesa's llvmpipe): start-up status, an opaque untextured polygon read back
// in the rasteriser's layout, and texture uploads cached across frames.
// GlThreeDOff runs without a display: the switch keeps frames in software.
#include <gtest/gtest.h>
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "gl_table.h"
#include "gx.h"
#include "raster.h"
#include "runtime.h"
#include "settings.h"

namespace {

const char *no_display;

PolygonRecord triangle(float x0, float y0, float x1, float y1, float x2, float y2, int red, u32 attr) {
    PolygonRecord r;
    memset(&r, 0, sizeof r);
    r.vp_width = 256;
    r.vp_height = 192;
    r.clip_width = 256;
    r.attr = attr;
    const float pts[3][2] = {{x0, y0}, {x1, y1}, {x2, y2}};
    const i32 w = 4096;
    for (int i = 0; i < 3; i++) {
        ClipVertex &v = r.submitted[i];
        v.w = w;
        v.x = (i32)std::lround(pts[i][0] * 2 * w / 256 - w);
        v.y = (i32)std::lround(w - pts[i][1] * 2 * w / 192);
        v.r = red;
        v.s = (i32)pts[i][0] * 16;
        v.t = (i32)pts[i][1] * 16;
    }
    r.submitted_count = 3;
    poly_clip_test(&r, r.submitted, 3);
    return r;
}

u16 fake_sample(const PolygonRecord *, i32 s, i32 t, int *alpha) {
    *alpha = 31;
    return ((s >> 4) + (t >> 4)) & 1 ? 0x7C00 : 0x03E0;  // blue / green checks
}
u64 fake_key(const PolygonRecord *r) { return r->texparam; }

PolygonRecord flat_rect_at(float x0, float y0, float x1, float y1, float depth, int r, int g, int b, u32 attr) {
    PolygonRecord p;
    memset(&p, 0, sizeof p);
    p.attr = attr;
    p.count = 4;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; i++) {
        ClipVertex &v = p.v[i];
        v.sx = xs[i];
        v.sy = ys[i];
        v.w = 4096;
        v.depth = depth;
        v.r = r;
        v.g = g;
        v.b = b;
    }
    p.top_y = y0;
    p.bottom_y = y1;
    return p;
}

struct GlThreeD : testing::Test {
    u8 regs[0x100] = {};
    std::vector<u16> colour = std::vector<u16>(3584 * 192 * 2);
    std::vector<u8> alpha = std::vector<u8>(3584 * 192 * 2);
    static void SetUpTestSuite() {
        if (!getenv("DISPLAY")) no_display = "no display (run under xvfb-run)";
    }
    void SetUp() override {
        if (no_display) GTEST_SKIP() << "skipped: " << no_display;
        const u16 far = 0x7FFF;  // CLEAR_DEPTH
        memcpy(regs + 0x54, &far, 2);
        settings_values.renderer_gpu = 1;
        settings_values.texture_filter = 0;
    }
    Gl3dFrame frame(u32 disp, int scale) {
        return Gl3dFrame{disp, scale, 0, regs, fake_sample, fake_key, colour.data(), alpha.data(), 3584, 0, 1};
    }
    int draw(std::vector<PolygonRecord> &list, const Gl3dFrame &f) {
        std::vector<const PolygonRecord *> order;
        for (auto &r : list) order.push_back(&r);
        return gl3d_draw_frame(order.data(), (int)order.size(), &f);
    }
};

TEST_F(GlThreeD, StartsAndReportsTheRenderer) {
    EXPECT_EQ(gl3d_init(), 1) << gl3d_status_text();
    EXPECT_EQ(gl3d_state(), 1);
    EXPECT_NE(std::string(gl3d_status_text()), "not started yet");
}

TEST_F(GlThreeD, OpaqueUntexturedPolygonReadsBackInTheRasteriserLayout) {
    // Clear: colour 0x1234 with alpha 0 (nothing drawn there), depth far.
    const u32 clear = 0x1234;
    memcpy(regs + 0x50, &clear, 4);
    std::vector<PolygonRecord> list = {triangle(20, 20, 200, 30, 60, 170, 31, (31u << 16) | (5u << 24))};
    for (int scale : {1, 2}) {
        ASSERT_EQ(draw(list, frame(0, scale)), 1) << gl3d_status_text();
        auto at = [&](int x, int y) { return colour[(size_t)y * scale * 3584 + x * scale]; };
        EXPECT_EQ(at(70, 60), 0x801F) << scale;
        EXPECT_EQ(alpha[(size_t)60 * scale * 3584 + 70 * scale], 31);
        EXPECT_EQ(at(240, 180), 0) << scale;
        // The picture is row for row the screen, row 0 at the top.
        EXPECT_EQ(at(22, 21), 0x801F) << scale;
        EXPECT_EQ(at(22, 100), 0) << scale;
    }
    u32 texture;
    int w, h, s, e;
    u64 fr;
    ASSERT_EQ(gl3d_output_slot(0, &texture, &w, &h, &s, &e, &fr), 1);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 384);
}

TEST_F(GlThreeD, RepeatedFrameUploadsNoTextures) {
    const u32 texparam = (7u << 26) | (3u << 16);  // direct colour, 8 x 8, repeating
    // Decal mode: opaque texels replace the vertex colour.
    std::vector<PolygonRecord> list = {triangle(10, 10, 120, 10, 10, 120, 31, (31u << 16) | (1u << 24) | (1u << 4))};
    list[0].texparam = texparam;
    ASSERT_GE(draw(list, frame(1, 2)), 1) << gl3d_status_text();
    const int uploads = gl3d_upload_count();
    for (int i = 0; i < 3; i++) ASSERT_GE(draw(list, frame(1, 2)), 1);
    EXPECT_EQ(gl3d_upload_count(), uploads);
    // Screen pixel (x, y) samples texel (x mod 8, y mod 8): (12, 11) gives
    // texel (4, 3), blue; (13, 11) gives (5, 3), green.
    EXPECT_EQ(colour[(size_t)22 * 3584 + 24], 0xFC00);
    EXPECT_EQ(colour[(size_t)22 * 3584 + 26], 0x83E0);
}

// A fixture scene of opaque untextured polygons, each of one colour and one
// depth with random w, drawn by the software rasteriser and by the card at
// twice the resolution. Inside the polygons (every pixel within two pixels
// has one colour in each picture) the pictures are equal; along edges the
// two may place a boundary pixel differently (float edge functions against
// the rasteriser's spans): at most 2% of all pixels differ there.
TEST_F(GlThreeD, OpaqueSceneMatchesTheSoftwareRasteriser) {
    memset(&machine, 0, sizeof machine);
    gx = gx_state_initial();
    gx_reg_write(0x04000354, 0x7FFF, 2);
    gx_reg_write(0x04000350, 0x0000, 4);
    u32 seed = 77;
    auto rnd = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % (u32)n);
    };
    std::vector<PolygonRecord> list;
    for (int k = 0; k < 60; k++) {
        PolygonRecord r;
        memset(&r, 0, sizeof r);
        const int id = rnd(64);
        r.attr = 31u << 16 | (u32)id << 24 | 0xC0;
        const int red = rnd(32);
        const int green = rnd(32);
        const int blue = rnd(32);
        // Inside the screen, as polygon set-up leaves every clipped outline.
        const float w = 8 + (float)rnd(80), h = 8 + (float)rnd(60);
        const float x = (float)rnd(256 - (int)w), y = (float)rnd(192 - (int)h);
        const float px[4] = {x, x + w, x + w * 0.8f, x + w * 0.1f}, py[4] = {y, y + h * 0.2f, y + h, y + h * 0.9f};
        const int n = 3 + rnd(2);
        // One depth per polygon: no two polygons cross, so where they meet
        // is decided by the depth test alone, not by interpolation.
        const float depth = (float)(rnd(1 << 23) + (1 << 20));
        r.count = n;
        r.top_y = 1e9f;
        r.bottom_y = -1e9f;
        for (int i = 0; i < n; i++) {
            ClipVertex &v = r.v[i];
            v.sx = px[i];
            v.sy = py[i];
            v.w = 256 + rnd(4096);
            v.depth = depth;
            v.r = red;
            v.g = green;
            v.b = blue;
            r.top_y = std::min(r.top_y, v.sy);
            r.bottom_y = std::max(r.bottom_y, v.sy);
        }
        list.push_back(r);
    }
    // The software rasteriser takes screen positions at its own scale, the
    // card takes console pixels and scales itself.
    std::vector<PolygonRecord> scaled = list;
    for (auto &r : scaled) {
        for (int i = 0; i < r.count; i++) r.v[i].sx *= 2, r.v[i].sy *= 2;
        r.top_y *= 2;
        r.bottom_y *= 2;
    }
    std::vector<const PolygonRecord *> order, scaled_order;
    for (auto &r : list) order.push_back(&r);
    for (auto &r : scaled) scaled_order.push_back(&r);
    raster_frame_bands(scaled_order.data(), (int)scaled_order.size(), 0, 2, 0, 4);
    std::vector<u16> soft(3584 * 384);
    for (int y = 0; y < 384; y++)
        for (int x = 0; x < 512; x++) {
            const size_t i = (size_t)y * RASTER_STRIDE + x;
            soft[(size_t)y * 3584 + x] = raster_buffers.alpha[i] ? (raster_buffers.colour[i] | 0x8000) : 0;
        }
    Gl3dFrame f{0, 2, 0, gx.regs, fake_sample, fake_key, colour.data(), alpha.data(), 3584, 0, 1};
    ASSERT_EQ(gl3d_draw_frame(order.data(), (int)order.size(), &f), 1) << gl3d_status_text();
    int inside = 0, inside_bad = 0, other_bad = 0;
    for (int y = 0; y < 384; y++)
        for (int x = 0; x < 512; x++) {
            const u16 want = soft[(size_t)y * 3584 + x], got = colour[(size_t)y * 3584 + x];
            bool interior = want != 0;
            for (int dy = -2; dy <= 2 && interior; dy++)
                for (int dx = -2; dx <= 2 && interior; dx++) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= 512 || yy >= 384 || soft[(size_t)yy * 3584 + xx] != want ||
                        colour[(size_t)yy * 3584 + xx] != got)
                        interior = false;
                }
            if (interior) {
                inside++;
                inside_bad += got != want;
            } else {
                other_bad += got != want;
            }
        }
    EXPECT_GT(inside, 20000);
    EXPECT_EQ(inside_bad, 0);
    EXPECT_LE(other_bad, 512 * 384 / 50);
    std::printf("[gl3d] scene: %d interior pixels, %d boundary pixels differ, %ld draw calls so far\n", inside,
                other_bad, gl3d_draw_count());
}

// A depth-equal polygon draws within 0x200 of the stored depth on both
// sides and nowhere else, as the software rasteriser draws it: stripes just
// inside and just outside each edge of the window, opaque and translucent
// (two translucent stripes of one id overlap: the second must not blend).
TEST_F(GlThreeD, DepthEqualWindowMatchesTheSoftwareRasteriser) {
    memset(&machine, 0, sizeof machine);
    gx = gx_state_initial();
    gx_reg_write(0x04000354, 0x7FFF, 2);
    gx_reg_write(0x04000350, 0x0000, 4);
    const float base = 5000000;
    const u32 equal = 1u << 14;
    const int deltas[4] = {-0x201, -0x200, 0x200, 0x201};
    std::vector<PolygonRecord> list = {flat_rect_at(0, 0, 256, 192, base, 0, 0, 31, 31u << 16 | 1u << 24 | 0xC0)};
    for (int k = 0; k < 4; k++) {
        const float x = 8 + 60.0f * (float)k;
        list.push_back(flat_rect_at(x, 8, x + 40, 80, base + (float)deltas[k], 31, 0, 0, equal | 31u << 16 | 2u << 24 | 0xC0));
        list.push_back(flat_rect_at(x, 100, x + 40, 180, base + (float)deltas[k], 0, 31, 0, equal | 12u << 16 | 5u << 24 | 0xC0));
        list.push_back(flat_rect_at(x + 20, 140, x + 50, 180, base + (float)deltas[k], 0, 31, 0, equal | 12u << 16 | 5u << 24 | 0xC0));
    }
    std::vector<PolygonRecord> scaled = list;
    for (auto &r : scaled) {
        for (int i = 0; i < r.count; i++) r.v[i].sx *= 2, r.v[i].sy *= 2;
        r.top_y *= 2;
        r.bottom_y *= 2;
    }
    std::vector<const PolygonRecord *> order, scaled_order;
    for (auto &r : list) order.push_back(&r);
    for (auto &r : scaled) scaled_order.push_back(&r);
    raster_frame_bands(scaled_order.data(), (int)scaled_order.size(), 8, 2, 0, 4);
    auto soft = [](int x, int y) {
        const size_t i = (size_t)y * RASTER_STRIDE + x;
        return (u16)(raster_buffers.alpha[i] ? (raster_buffers.colour[i] | 0x8000) : 0);
    };
    Gl3dFrame f{8, 2, 0, gx.regs, fake_sample, fake_key, colour.data(), alpha.data(), 3584, 0, 1};
    ASSERT_EQ(gl3d_draw_frame(order.data(), (int)order.size(), &f), 1) << gl3d_status_text();
    auto gpu = [this](int x, int y) { return colour[(size_t)y * 3584 + x]; };
    // The card blends in floating point: a translucent channel may be one step
    // off the software one; what is drawn where must agree exactly.
    auto near = [](u16 a, u16 b) {
        if ((a ^ b) & 0x8000) return false;
        for (int c = 0; c < 15; c += 5)
            if (std::abs(((a >> c) & 31) - ((b >> c) & 31)) > 1) return false;
        return true;
    };
    const u16 blue = 0xFC00;
    for (int k = 0; k < 4; k++) {
        const bool inside = deltas[k] == -0x200 || deltas[k] == 0x200;
        const int x = 2 * (8 + 60 * k);
        // (sample points: opaque stripe, translucent stripe alone, both translucent stripes)
        const int pts[3][2] = {{x + 40, 80}, {x + 20, 240}, {x + 60, 320}};
        for (auto &p : pts) {
            SCOPED_TRACE(testing::Message() << "delta " << deltas[k] << " at " << p[0] << "," << p[1]);
            if (&p == &pts[0]) EXPECT_EQ(gpu(p[0], p[1]), soft(p[0], p[1]));
            else EXPECT_PRED2(near, gpu(p[0], p[1]), soft(p[0], p[1]));
            EXPECT_EQ(gpu(p[0], p[1]) != blue, inside);
        }
        if (inside) {
            EXPECT_EQ(gpu(x + 60, 320), gpu(x + 20, 240)) << "a translucent id blended over itself";
        }
    }
    int bad = 0;
    for (int y = 0; y < 384; y++)
        for (int x = 0; x < 512; x++) bad += !near(gpu(x, y), soft(x, y));
    EXPECT_LE(bad, 512 * 384 / 100);
}

// Translucent polygons do not blend over their own id; different ids do. A
// polygon of alpha 0 is drawn as its outline at alpha 31.
TEST_F(GlThreeD, TranslucentIdRuleAndOutlines) {
    auto flat_rect = flat_rect_at;
    for (int same : {1, 0}) {
        std::vector<PolygonRecord> list = {
            flat_rect(0, 0, 200, 150, 9000000, 0, 0, 31, 31u << 16 | 1u << 24),
            flat_rect(20, 20, 100, 100, 5000000, 31, 0, 0, 16u << 16 | 9u << 24),
            flat_rect(60, 20, 140, 100, 4000000, 31, 0, 0, 16u << 16 | (same ? 9u : 10u) << 24),
        };
        ASSERT_EQ(draw(list, frame(8, 1)), 1);
        const u16 first_only = colour[(size_t)50 * 3584 + 40], overlap = colour[(size_t)50 * 3584 + 80];
        EXPECT_NE(first_only, colour[(size_t)120 * 3584 + 150]) << "the first one blended";
        if (same) EXPECT_EQ(overlap, first_only);
        else EXPECT_NE(overlap, first_only);
    }
    std::vector<PolygonRecord> outline = {flat_rect(20, 20, 100, 100, 5000000, 31, 31, 31, 0u << 16 | 3u << 24)};
    ASSERT_EQ(draw(outline, frame(0, 1)), 1);
    EXPECT_EQ(alpha[(size_t)20 * 3584 + 60], 31);
    EXPECT_EQ(colour[(size_t)20 * 3584 + 60], 0xFFFF);
    EXPECT_EQ(colour[(size_t)60 * 3584 + 60], 0);
}

// Where translucent polygons overlap, the pixel's translucent id is the last
// one's, and without alpha blending so is its alpha, as in the software
// rasteriser (the later polygon here has the smaller id and alpha).
TEST_F(GlThreeD, LastTranslucentPolygonGivesIdAndAlpha) {
    memset(&machine, 0, sizeof machine);
    gx = gx_state_initial();
    gx_reg_write(0x04000354, 0x7FFF, 2);
    gx_reg_write(0x04000350, 0x0000, 4);
    for (u32 disp : {0u, 8u}) {
        SCOPED_TRACE(testing::Message() << "disp3dcnt " << disp);
        std::vector<PolygonRecord> list = {
            flat_rect_at(0, 0, 200, 150, 9000000, 0, 0, 31, 31u << 16 | 1u << 24 | 0xC0),
            flat_rect_at(20, 20, 100, 100, 5000000, 31, 0, 0, 20u << 16 | 20u << 24 | 0xC0),
            flat_rect_at(60, 20, 140, 100, 4000000, 0, 31, 0, 10u << 16 | 9u << 24 | 0xC0),
        };
        std::vector<PolygonRecord> scaled = list;
        for (auto &r : scaled) {
            for (int i = 0; i < r.count; i++) r.v[i].sx *= 2, r.v[i].sy *= 2;
            r.top_y *= 2;
            r.bottom_y *= 2;
        }
        std::vector<const PolygonRecord *> order, scaled_order;
        for (auto &r : list) order.push_back(&r);
        for (auto &r : scaled) scaled_order.push_back(&r);
        raster_frame_bands(scaled_order.data(), (int)scaled_order.size(), (u16)disp, 2, 0, 4);
        const size_t si = (size_t)100 * RASTER_STRIDE + 160;
        const int soft_alpha = raster_buffers.alpha[si], soft_id = raster_buffers.trans_id[si] & 0x3F;
        Gl3dFrame f{disp, 2, 0, gx.regs, fake_sample, fake_key, colour.data(), alpha.data(), 3584, 0, 1};
        ASSERT_EQ(gl3d_draw_frame(order.data(), (int)order.size(), &f), 1) << gl3d_status_text();
        u32 px[4] = {};  // one console pixel at scale 2
        int scale = 0;
        ASSERT_EQ(gl3d_read_rect(0, 80, 50, 1, 1, px, 4, &scale), 1);
        EXPECT_EQ((int)(px[0] >> 24) & 0x3F, 9);
        EXPECT_EQ((int)(px[0] >> 24) & 0x3F, soft_id);
        EXPECT_EQ(alpha[(size_t)100 * 3584 + 160], soft_alpha);
        EXPECT_EQ(soft_alpha, disp ? 31 : 10);
    }
}

// One OpenGL error is forgiven (logged, the renderer goes on); errors in
// three polls in a row switch it off with the error's code.
// (In a process of its own: it leaves the renderer off.)
struct GlThreeDErrors : GlThreeD {};
TEST_F(GlThreeDErrors, TransientErrorIsForgivenAndRepeatedOnesSwitchOff) {
    std::vector<PolygonRecord> list = {flat_rect_at(0, 0, 50, 50, 5000000, 31, 0, 0, 31u << 16)};
    ASSERT_GE(draw(list, frame(0, 1)), 1);
    gl.Enable(0x1234);  // an invalid enum: GL_INVALID_ENUM at the next poll
    EXPECT_EQ(draw(list, frame(0, 1)), 1);
    EXPECT_EQ(gl3d_state(), 1);
    EXPECT_EQ(draw(list, frame(0, 1)), 1);
    for (int i = 0; i < 3; i++) {
        gl.Enable(0x1234);
        draw(list, frame(0, 1));
    }
    EXPECT_EQ(gl3d_state(), 0);
    EXPECT_STREQ(gl3d_status_text(), "OpenGL error 0500");
    EXPECT_EQ(draw(list, frame(0, 1)), 0);
}

// Without OpenGL (SDL's dummy video driver) the first frame switches the
// renderer off with a status that says why, and the frame is left to the
// software rasteriser.
// A shadow polygon darkens only where the mask polygon before it failed the
// depth test, and never a polygon of its own id. Two runs of mask polygons
// each start from a clear mask.
TEST_F(GlThreeD, ShadowVolumes) {
    for (int own_id : {0, 1}) {
        const u32 ground_id = 1, shadow_id = own_id ? 1 : 2;
        std::vector<PolygonRecord> list = {
            flat_rect_at(0, 0, 200, 150, 5000000, 31, 31, 31, 31u << 16 | ground_id << 24),
            flat_rect_at(20, 20, 100, 100, 8000000, 0, 0, 0, 16u << 16 | 3u << 4),  // mask, behind the ground
            flat_rect_at(0, 0, 150, 120, 4000000, 0, 0, 0, 16u << 16 | 3u << 4 | shadow_id << 24),
            // A second run: its mask lies in front of the ground, so nothing
            // of the first run's mask may survive into it.
            flat_rect_at(110, 20, 190, 100, 1000000, 0, 0, 0, 16u << 16 | 3u << 4),
            flat_rect_at(0, 0, 200, 120, 900000, 0, 0, 0, 16u << 16 | 3u << 4 | shadow_id << 24),
        };
        std::vector<PolygonRecord> first_run(list.begin(), list.begin() + 3);
        ASSERT_EQ(draw(first_run, frame(8, 1)), 1);
        const u16 one_run = colour[(size_t)50 * 3584 + 50];
        ASSERT_EQ(draw(list, frame(8, 1)), 1);
        // The second run's shadow finds no mask bit left from the first run.
        EXPECT_EQ(colour[(size_t)50 * 3584 + 50], one_run) << own_id;
        const u16 in_mask = colour[(size_t)50 * 3584 + 50], outside = colour[(size_t)130 * 3584 + 50],
                  second_run = colour[(size_t)50 * 3584 + 150];
        EXPECT_EQ(outside, 0xFFFF);
        EXPECT_EQ(second_run, 0xFFFF) << own_id;
        if (own_id) EXPECT_EQ(in_mask, 0xFFFF);
        else EXPECT_LT(in_mask & 31, 31);
    }
}

TEST(GlThreeDNoGl, FallsBackWithAStatus) {
    const char *v = getenv("SDL_VIDEODRIVER");
    if (!v || strcmp(v, "dummy") != 0) GTEST_SKIP() << "skipped: needs SDL_VIDEODRIVER=dummy";
    settings_values.renderer_gpu = 1;
    u8 regs[0x100] = {};
    Gl3dFrame f{0, 2, 0, regs, nullptr, nullptr, nullptr, nullptr, 3584, 0, 0};
    EXPECT_EQ(gl3d_draw_frame(nullptr, 0, &f), 0);
    EXPECT_EQ(gl3d_state(), 0);
    const std::string status = gl3d_status_text();
    EXPECT_TRUE(status.rfind("no OpenGL 3.3 (", 0) == 0 || status == "no video") << status;
    EXPECT_EQ(gl3d_draw_frame(nullptr, 0, &f), 0);  // stays off, no second attempt
}

TEST(GlThreeDOff, SwitchKeepsFramesInSoftware) {
    const char *v = getenv("QM_GL3D");
    if (!v || strcmp(v, "0") != 0) GTEST_SKIP() << "skipped: needs QM_GL3D=0";
    settings_values.renderer_gpu = 1;
    u8 regs[0x100] = {};
    Gl3dFrame f{0, 2, 0, regs, nullptr, nullptr, nullptr, nullptr, 3584, 0, 0};
    EXPECT_EQ(gl3d_draw_frame(nullptr, 0, &f), 0);
    EXPECT_EQ(gl3d_state(), -1);
    EXPECT_STREQ(gl3d_status_text(), "not started yet");
}

}  // namespace
