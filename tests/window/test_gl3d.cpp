// The graphics card's 3D renderer on a hidden window (run under Xvfb with
// Mesa's llvmpipe): start-up status, an opaque untextured polygon read back
// in the rasteriser's layout, and texture uploads cached across frames.
// GlThreeDOff runs without a display: the switch keeps frames in software.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "gx.h"
#include "raster.h"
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
