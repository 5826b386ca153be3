// The OpenGL presenter on a real window (run under Xvfb with Mesa): quads
// read back exactly, the graphics card's composite equals the processor's
// byte for byte, and read-backs refuse what they cannot give.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include "engine2d.h"
#include "gl_table.h"
#include "glshow.h"
#include "raster.h"
#include "runtime.h"

namespace {

SDL_Window *window;
const char *no_display;

class GlShow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!getenv("DISPLAY")) {
            no_display = "no display (run under xvfb-run)";
            return;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            no_display = "SDL's video could not start";
            return;
        }
        window = SDL_CreateWindow("qm-glshow-test", 0, 0, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) no_display = "no window could be made";
    }
    void SetUp() override {
        if (no_display) GTEST_SKIP() << "skipped: " << no_display;
        if (!glshow_active()) ASSERT_EQ(glshow_init(window), 1) << glshow_reason();
    }
};

TEST_F(GlShow, NearestQuadsAndFilledRectsReadBackExactly) {
    u32 texels[16];
    for (int i = 0; i < 16; i++) texels[i] = 0xFF000000u | (u32)(i * 0x0F1E2D + 0x102030);
    EXPECT_EQ(glshow_tex_ensure(0, 4, 4), 1);
    EXPECT_EQ(glshow_tex_ensure(0, 4, 4), 0);
    EXPECT_EQ(glshow_tex_ensure(8, 4, 4), 0);
    glshow_tex_update(0, 0, 0, 4, 4, texels, 4);
    glshow_frame_begin(320, 240);
    glshow_tex_draw(0, 0, 0, 4, 4, 10, 20, 40, 40, 0, 255, 0);
    glshow_rect_fill(100, 100, 20, 10, 0x80FF0000u);
    std::vector<u32> px(320 * 240);
    ASSERT_EQ(glshow_read_window(px.data(), 320, 240), 1);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            // Every pixel of each 10x10 block is its texel, edges included.
            for (int dy : {0, 5, 9})
                for (int dx : {0, 5, 9})
                    ASSERT_EQ(px[(20 + 10 * j + dy) * 320 + 10 + 10 * i + dx], texels[j * 4 + i]) << i << "," << j;
        }
    EXPECT_EQ(px[20 * 320 + 9], 0xFF000000u);
    EXPECT_EQ(px[60 * 320 + 10], 0xFF000000u);
    const u32 half = px[105 * 320 + 110];
    EXPECT_NEAR((int)((half >> 16) & 255), 128, 1);
    EXPECT_EQ(half & 0xFFFF, 0u);
    // A size other than the drawable's, and any read after the swap, give 0.
    EXPECT_EQ(glshow_read_window(px.data(), 319, 240), 0);
    glshow_swap();
    EXPECT_EQ(glshow_read_window(px.data(), 320, 240), 0);
}

struct Scene {
    u16 bldcnt, bldalpha, bldy, master;
    int dim;
};

void put16(u8 *p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// The composite on the graphics card against the processor's, on the same
// marks, 2D picture and 3D output, for scenes that use every mark mode,
// effect code and master brightness mode.
TEST_F(GlShow, CompositeEqualsTheProcessorComposite) {
    std::vector<u8> ram(MAIN_RAM_SIZE);
    memset(&machine, 0, sizeof machine);
    main_ram = ram.data();
    machine.io9[0x240] = 0x81;
    vram_map_rebuild();
    wide_reset();
    frame_compose_reset();
    wide_extra_set(0);
    std::mt19937 rng(21);
    // Engine A: 3D on BG0 over a BG1 of random colours; a window where
    // effects apply on the left half only.
    for (int i = 0; i < 256; i++) put16(machine.palette + 2 * i, (u16)(rng() & 0x7FFF));
    for (int i = 0; i < 64; i++) machine.vram[0][64 + i] = (u8)(1 + i);
    for (int i = 0; i < 1024; i++) put16(machine.vram[0] + 0x800 + 2 * i, 1);
    put16(machine.io9 + 0x0A, 0x0181);  // BG1 256 colours, priority 1
    put16(machine.io9 + 0x40, 0x0080);
    put16(machine.io9 + 0x44, 0x00C0);
    put16(machine.io9 + 0x48, 0x003F);
    put16(machine.io9 + 0x4A, 0x001F);
    machine.io9[0] = 0x08, machine.io9[1] = 0x23, machine.io9[2] = 0x01;  // mode 1 display, 3D, BG0, BG1, WIN0
    for (int i = 0; i < 256 * 192; i++) {
        native_picture[i] = (u16)(rng() & 0xFFFF);
        native_alpha[i] = (u8)(rng() % 32);
    }
    const int S = 2, W = 512, H = 384;
    std::vector<u16> colour((size_t)RASTER_STRIDE * H);
    std::vector<u8> alpha((size_t)RASTER_STRIDE * H);
    std::vector<u32> texels((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const u16 c = (u16)(rng() & 0xFFFF);
            const u8 a = (u8)(rng() % 32);
            colour[(size_t)y * RASTER_STRIDE + x] = c;
            alpha[(size_t)y * RASTER_STRIDE + x] = a;
            texels[(size_t)y * W + x] = (u32)c | (u32)a << 16 | 0x05u << 24;
        }
    const HdOutput saved = hd_output[0];
    hd_parity_previous = 0;
    hd_output[0] = HdOutput{colour.data(), alpha.data(), S, W, 0, 0};
    GLuint tex = 0;
    gl.GenTextures(1, &tex);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, tex);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    const Scene scenes[] = {
        {0x0241, 0x0A06, 0, 0x8005, 0},   // alpha blending: marks mode 3; master darken
        {0x0281, 0, 7, 0x4003, 0},        // brighten: effect code 32 + 7; master brighten
        {0x02C1, 0, 9, 0x0000, 8},        // darken, and the dim on the 3D layer
        {0x0200, 0, 0, 0x8010, 0},        // master mode 2 at 16: black
        {0x0200, 0, 0, 0x4010, 0},        // master mode 1 at 16: white
    };
    for (const Scene &s : scenes) {
        put16(machine.io9 + 0x50, s.bldcnt);
        put16(machine.io9 + 0x52, s.bldalpha);
        put16(machine.io9 + 0x54, s.bldy);
        put16(machine.io9 + 0x6C, s.master);
        dim_level[0] = s.dim;
        frame_compose();
        int w, h, scale;
        const u32 *cpu = hd_compose_picture(&w, &h, &scale);
        ASSERT_NE(cpu, nullptr);
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
        std::vector<u32> expect(cpu, cpu + (size_t)W * H);
        hd_marks_pack(256);
        const u32 *marks, *below;
        hd_marks_textures(&marks, &below);
        ASSERT_EQ(glshow_combine(tex, S, screen_picture_native(0), 256, marks, below), 1);
        const u32 *gpu = glshow_read_hd(&w, &h);
        ASSERT_NE(gpu, nullptr);
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
        int differing = 0, first = -1;
        for (int i = 0; i < W * H; i++)
            if (gpu[i] != expect[i]) {
                if (first < 0) first = i;
                differing++;
            }
        EXPECT_EQ(differing, 0) << "scene bldcnt " << std::hex << s.bldcnt << " master " << s.master
                                << ": first at " << std::dec << first << " gpu " << std::hex
                                << (first >= 0 ? gpu[first] : 0) << " cpu " << (first >= 0 ? expect[first] : 0);
        if (s.master == 0x8010) EXPECT_EQ(gpu[W * 100 + 300], 0xFF000000u);
        if (s.master == 0x4010) EXPECT_EQ(gpu[W * 100 + 300], 0xFFFFFFFFu);
    }
    dim_level[0] = 0;
    hd_output[0] = saved;
    gl.DeleteTextures(1, &tex);
    // Without a running 3D renderer on the card there is nothing to present.
    int w, h, scale;
    const u32 *m, *b;
    hd_marks_textures(&m, &b);
    EXPECT_EQ(glshow_present_hd(0, screen_picture_native(0), 256, 0, m, b, &w, &h, &scale), 0);
    EXPECT_EQ(w, 0);
}

// Run alone with QM_GLSHOW=0.
TEST(GlShowOff, SwitchedOffByTheEnvironment) {
    const char *v = getenv("QM_GLSHOW");
    if (!v || strcmp(v, "0") != 0) GTEST_SKIP() << "skipped: needs QM_GLSHOW=0";
    EXPECT_EQ(glshow_init(nullptr), 0);
    EXPECT_STREQ(glshow_reason(), "switched off (QM_GLSHOW=0)");
    EXPECT_EQ(glshow_active(), 0);
}

}  // namespace
