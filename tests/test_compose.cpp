// The frame composition at the vertical blank: native and wide pictures,
// the capture rule, layer-pass requests, the high-resolution picture, and
// golden hashes of composed scenes.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "engine2d.h"
#include "raster.h"
#include "runtime.h"
#include "render_pool.h"
#include "test_files.h"

// The marks of the last composition.
const CompositionMarks *composition_marks_last();

namespace {

constexpr u16 RED = 0x001F, GREEN = 0x03E0;

u32 argb(u16 c) {
    const u32 r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

u64 fnv(const void *data, size_t size) {
    const u8 *p = (const u8 *)data;
    u64 h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

struct Compose : testing::Test {
    std::vector<u8> ram = std::vector<u8>(MAIN_RAM_SIZE);
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        main_ram = ram.data();
        log_level = 0;
        machine.io9[0x240] = 0x81;
        machine.io9[0x241] = 0x82;
        machine.io9[0x242] = 0x84;
        machine.io9[0x243] = 0x84;
        vram_map_rebuild();
        wide_reset();
        frame_compose_reset();
        wide_extra_set(0);
        gx.wide_override = -1;
        capture_last_frame = 0;
        layer_request_count = 0;
        sched.frame = 11;
        raster_last_extra = 0;
        memset(native_picture, 0, sizeof native_picture);
        memset(native_alpha, 0, sizeof native_alpha);
        for (int i = 0; i < 128; i++) {
            put16(machine.oam + 8 * i, 0x0200);
            put16(machine.oam + 0x400 + 8 * i, 0x0200);
        }
    }
    void put16(u8 *p, u16 v) {
        p[0] = (u8)v;
        p[1] = (u8)(v >> 8);
    }
    void reg16(int e, u32 off, u16 v) { put16(machine.io9 + (e ? 0x400 : 0) + off, v); }
    void reg32(int e, u32 off, u32 v) {
        reg16(e, off, (u16)v);
        reg16(e, off + 2, (u16)(v >> 16));
    }
    // Engine e: BG0 whose colour changes with the column (8 indices a tile,
    // a palette per map column), and a 16x16 object at (x, y).
    void scene(int e, int obj_x, int obj_y) {
        u8 *bg = machine.vram[e ? 2 : 0];
        const u8 row[4] = {0x21, 0x43, 0x65, 0x87};
        for (int y = 0; y < 8; y++) memcpy(bg + 32 + y * 4, row, 4);
        for (int r = 0; r < 32; r++)
            for (int c = 0; c < 32; c++) put16(bg + 0x800 + (r * 32 + c) * 2, (u16)((c % 16) << 12 | 1));
        for (int i = 0; i < 256; i++) put16(machine.palette + (e ? 0x400 : 0) + 2 * i, (u16)((i * 37 + e * 5) & 0x7FFF));
        memset(machine.vram[e ? 3 : 1] + 32, 0x33, 128);
        put16(machine.palette + (e ? 0x600 : 0x200) + 6, 0x7FFF);
        u8 *oam = machine.oam + (e ? 0x400 : 0);
        put16(oam, (u16)obj_y);
        put16(oam + 2, (u16)(0x4000 | (obj_x & 0x1FF)));
        put16(oam + 4, 1);
        reg32(e, 0, 0x00011110);  // BG0, OBJ, 1D objects
        reg16(e, 0x08, 0x0100);
    }
};

TEST_F(Compose, WidePicturesAndTheirNativeCopies) {
    scene(0, 100, 100);
    scene(1, 100, 100);
    wide_extra_set(64);
    frame_compose();
    EXPECT_EQ(frame_extra_width(), 64);
    int w = 0;
    const u32 *wa = screen_picture_wide(0, &w);
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(w, 384);
    // Native pictures are not drawn in a widened frame; draw them to compare.
    screenshot_native();
    const u32 *na = screen_picture_native(0);
    for (int y : {0, 77, 191}) {
        for (int x = 0; x < 8; x++) EXPECT_EQ(wa[y * 384 + x], na[y * 256 + x]) << x;
        for (int x = 8; x < 248; x++) ASSERT_EQ(wa[y * 384 + 64 + x], na[y * 256 + x]) << x;
        for (int x = 248; x < 256; x++) EXPECT_EQ(wa[y * 384 + 128 + x], na[y * 256 + x]) << x;
    }
    // Frame 11 is odd: engine A's native copy is made, engine B's is not.
    ASSERT_NE(screen_picture_native_copy(0), nullptr);
    EXPECT_EQ(memcmp(screen_picture_native_copy(0), na, 256 * 192 * 4), 0);
    EXPECT_EQ(screen_picture_native_copy(1), nullptr);
    EXPECT_EQ(oam_x_offset(0, 0), 64);  // the middle object keeps its place
}

TEST_F(Compose, ARecentCaptureSuspendsWidening) {
    scene(0, 0, 0);  // a corner object would get a box in a wide frame
    wide_extra_set(64);
    capture_last_frame = sched.frame + 1 - 5;
    frame_compose();
    EXPECT_EQ(frame_extra_width(), 0);
    EXPECT_EQ(wide.frame_width, 256);
    EXPECT_EQ(wide.box_count[0], 0);
    EXPECT_EQ(wide.box_count[1], 0);
    int w = -1;
    EXPECT_EQ(screen_picture_wide(0, &w), nullptr);
    EXPECT_NE(screen_picture_native(0), nullptr);
    EXPECT_NE(screen_picture_native(1), nullptr);
    EXPECT_EQ(oam_x_offset(0, 0), 0);
    // Eight frames later the frame is widened again.
    capture_last_frame = sched.frame + 1 - 8;
    frame_compose();
    EXPECT_EQ(frame_extra_width(), 64);
    EXPECT_EQ(wide.box_count[0], 1);
    EXPECT_EQ(oam_x_offset(0, 0), 0);  // moved to the far left: -64 + 64
}

TEST_F(Compose, LayerPassRequestsAreDrawnAtTheirStep) {
    scene(0, 20, 20);
    scene(1, 20, 20);
    std::vector<u32> t0(192 * 768), t1(192 * 768), t2(192 * 768), t3(192 * 768);
    auto request = [](int i, int engine, int mask, int pass, int opaque, u32 *target) {
        layer_requests[i] = LayerPassRequest{engine, mask, pass, opaque, 0, target, 0, 0, 0};
    };
    request(0, 1, 31, 1, 1, t0.data());   // engine B, pass 1
    request(1, 0, 16, 1, 0, t1.data());   // engine A's objects alone, transparent
    request(2, 0, 1, 0, 1, t2.data());    // engine A's BG0, pass 0
    request(3, 1, 1, 5, 1, t3.data());    // a pass number of neither kind
    layer_request_count = 4;
    // Not widened: every request is drawn at the native width.
    frame_compose();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(layer_requests[i].done, 1) << i;
        EXPECT_EQ(layer_requests[i].result_width, 256u) << i;
        EXPECT_EQ(layer_requests[i].result_extra, 0) << i;
    }
    EXPECT_EQ(t1[0] >> 24, 0u);                 // backdrop: transparent
    EXPECT_EQ(t1[20 * 256 + 20], 0xFFFFFFFFu);  // the object, opaque white
    // Widened: pass 1 at the wide width, the others at 256.
    wide_extra_set(64);
    frame_compose();
    const int widths[4] = {384, 384, 256, 256};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(layer_requests[i].result_width, (u32)widths[i]) << i;
        EXPECT_EQ(layer_requests[i].result_extra, widths[i] == 384 ? 64 : 0) << i;
    }
    EXPECT_EQ(t1[20 * 384 + 20 + 64], 0xFFFFFFFFu);
    // A count beyond the list's room is held at 20.
    layer_request_count = 1000;
    frame_compose();
}

// The frame's renders are drawn together at its end: two requests into one
// buffer must still leave the later request's picture, and a widened
// frame's requests must come out as when drawn one at a time.
TEST_F(Compose, RequestsSharingATargetKeepTheLaterPicture) {
    scene(0, 20, 20);
    scene(1, 20, 20);
    wide_extra_set(64);
    std::vector<u32> shared(192 * 768), alone(192 * 768), objects(192 * 768);
    layer_requests[0] = LayerPassRequest{0, 31, 1, 1, 0, shared.data(), 0, 0, 0};
    layer_requests[1] = LayerPassRequest{0, 16, 1, 0, 0, shared.data(), 0, 0, 0};
    layer_request_count = 2;
    frame_compose();
    layer_requests[0] = LayerPassRequest{0, 16, 1, 0, 0, alone.data(), 0, 0, 0};
    layer_request_count = 1;
    frame_compose();
    EXPECT_EQ(shared, alone);
    // The same request drawn outside a composition, with the frame's
    // widening in place.
    render_options.line_width = 384;
    render_options.extra = 64;
    render_options.layer_mask = 16;
    render_options.alpha_output = 1;
    wide_column_map_build(0, 64);
    wide_hud_extend(0, 64);
    engine_render(0, objects.data(), 384);
    render_options = RenderOptions{31, 0, 0, 0, 256, 0, 0, nullptr};
    wide_column_map_build(0, 0);
    EXPECT_TRUE(std::equal(alone.begin(), alone.begin() + 192 * 384, objects.begin()));
}

TEST_F(Compose, NativeWidthPathEqualsTheScreenshotPath) {
    scene(0, 30, 40);
    scene(1, 200, 150);
    frame_compose();
    std::vector<u32> a(screen_picture_native(0), screen_picture_native(0) + 256 * 192);
    std::vector<u32> b(screen_picture_native(1), screen_picture_native(1) + 256 * 192);
    wide_extra_set(64);
    screenshot_native();
    EXPECT_EQ(memcmp(a.data(), screen_picture_native(0), a.size() * 4), 0);
    EXPECT_EQ(memcmp(b.data(), screen_picture_native(1), b.size() * 4), 0);
}

struct HdCompose : Compose {
    std::vector<u16> colour = std::vector<u16>((size_t)RASTER_STRIDE * 384);
    std::vector<u8> alpha = std::vector<u8>((size_t)RASTER_STRIDE * 384);
    HdOutput saved[2];
    void SetUp() override {
        Compose::SetUp();
        saved[0] = hd_output[0];
        saved[1] = hd_output[1];
        hd_parity_previous = 0;
        hd_output[0] = HdOutput{colour.data(), alpha.data(), 2, 512, 0, 0};
    }
    void TearDown() override {
        hd_output[0] = saved[0];
        hd_output[1] = saved[1];
    }
    void hd(int x, int y, u16 c, u8 a) {
        colour[(size_t)y * RASTER_STRIDE + x] = c;
        alpha[(size_t)y * RASTER_STRIDE + x] = a;
    }
};

TEST_F(HdCompose, MarksDecideHowThe3DPixelMixes) {
    reg32(0, 0, 0x00010308);  // BG0 as 3D, BG1
    reg16(0, 0x0A, 0x0101);
    memset(machine.vram[0] + 64, 0x22, 32);
    for (int i = 0; i < 1024; i++) put16(machine.vram[0] + 0x800 + 2 * i, 2);
    put16(machine.palette + 4, GREEN);
    reg16(0, 0x50, 0x0200);
    native_picture[10] = 0x8000 | RED;  // opaque 3D: mode 1
    native_alpha[10] = 31;
    native_picture[20] = 0x8000 | RED;  // translucent 3D: mode 2
    native_alpha[20] = 5;
    frame_compose();
    for (int sy = 0; sy < 2; sy++)
        for (int sx = 0; sx < 2; sx++) {
            hd(20 + sx, sy, 0x8000 | RED, 0);
            hd(40 + sx, sy, 0x8000 | RED, 0);
        }
    hd(21, 1, 0, 0);
    int w, h, s;
    const u32 *p = hd_compose_picture(&w, &h, &s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 384);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(p[20], argb(RED));                 // mode 1, alpha 0: unblended
    EXPECT_EQ(p[41 + 512], argb(0x03C0));        // mode 2, alpha 0: (31 + 31 x 31) >> 5 = 30 green
    EXPECT_EQ(p[60], argb(GREEN));               // mode 0: the 2D pixel
    EXPECT_EQ(p[21 + 512], argb(GREEN));         // mode 1 where nothing was drawn: the layer below
    // A 3D picture drawn at another extra width than the marks: none.
    hd_output[0].extra = 64;
    EXPECT_EQ(hd_compose_picture(&w, &h, &s), nullptr);
    hd_output[0].extra = 0;
    hd_output[0].scale = 1;
    EXPECT_EQ(hd_compose_picture(&w, &h, &s), nullptr);
    // Without the OpenGL presentation the card composes nothing.
    EXPECT_EQ(hd_show_state(&w, &h, &s), 0);
    EXPECT_EQ(hd_frame_sample(0.5), 0);
}

TEST_F(Compose, StateBlocks) {
    void *a[4];
    size_t s[4];
    EXPECT_EQ(video2d_state_blocks(a, s, 0), 0);
    EXPECT_EQ(video2d_state_blocks(a, s, 2), 2);
    EXPECT_EQ(s[0], (size_t)3584 * 1536 * 4);
    EXPECT_EQ(video2d_state_blocks(a, s, 9), 4);
    EXPECT_EQ(s[2], (size_t)768 * 192 * 4);
}

// Golden pictures of two composed scenes (objects, a blend, brightness and
// a window), natively and widened; a change to any rule shows here.
TEST_F(Compose, GoldenScenes) {
    scene(0, 0, 176);
    scene(1, 240, 8);
    put16(machine.oam + 8, 0x0000 | 60);
    put16(machine.oam + 10, 0x4000 | 120);
    put16(machine.oam + 12, 0x0401 | 0x1000);
    reg32(0, 0, 0x00013110);  // plus WIN0
    reg16(0, 0x40, 0x2080);
    reg16(0, 0x44, 0x1060);
    reg16(0, 0x48, 0x0031);
    reg16(0, 0x4A, 0x0011);
    reg16(0, 0x50, 0x00A1);
    reg16(0, 0x54, 6);
    reg16(1, 0x6C, 0x8005);
    frame_compose();
    const u64 native_a = fnv(screen_picture_native(0), 256 * 192 * 4);
    const u64 native_b = fnv(screen_picture_native(1), 256 * 192 * 4);
    wide_extra_set(48);
    frame_compose();
    int w = 0;
    const u64 wide_a = fnv(screen_picture_wide(0, &w), 352 * 192 * 4);
    const u64 wide_b = fnv(screen_picture_wide(1, &w), 352 * 192 * 4);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(native_a, 0x42ef053a8a0366e5ull);
    EXPECT_EQ(native_b, 0x60d0ce7702fccee5ull);
    EXPECT_EQ(wide_a, 0x6675b124cac55565ull);
    EXPECT_EQ(wide_b, 0xebd9ced745fa06a5ull);
}

// The second process: a busy widened frame (random tiles and objects on
// four backgrounds of both engines, engine A's 3D layer, a window and a
// blend) with four layer passes, over frames that alternate the native
// copies and feed them to the edge analysis; prints one hash of every
// picture, mask, mark and widening state.
TEST_F(Compose, ChildComposesWithItsThreads) {
    if (!getenv("QM_TEST_COMPOSE_CHILD")) GTEST_SKIP() << "runs only as a child of SameWithEveryThreadCount";
    std::mt19937 rng(42);
    for (int b = 0; b < 4; b++)
        for (int i = 0; i < 0x20000; i++) machine.vram[b][i] = (u8)(rng() & 0x33);
    for (int i = 0; i < 0x800; i++) machine.palette[i] = (u8)rng();
    for (int e = 0; e < 2; e++) {
        reg32(e, 0, 0x00013F10u | (e == 0 ? 8u : 0u));
        for (int n = 0; n < 4; n++) {
            reg16(e, 8 + 2 * n, (u16)(n | (8 + 2 * n) << 8 | (n == 2 ? 0x80 : 0) | 1 << 2));
            reg16(e, 0x10 + 4 * n, (u16)(n * 37));
        }
        reg16(e, 0x40, 0x20E0);
        reg16(e, 0x44, 0x10B0);
        reg16(e, 0x48, 0x3F3F);
        reg16(e, 0x4A, 0x001F);
        reg16(e, 0x50, 0x3F41);
        reg16(e, 0x52, 0x0A06);
        u8 *oam = machine.oam + (e ? 0x400 : 0);
        for (int i = 0; i < 48; i++) {
            put16(oam + 8 * i, (u16)(rng() % 192 | (rng() % 2) << 14 | (rng() % 3 == 0 ? 0x400 : 0)));
            put16(oam + 8 * i + 2, (u16)(rng() % 512 | (1 + rng() % 3) << 14 | (rng() % 4) << 12));
            put16(oam + 8 * i + 4, (u16)(rng() % 1024 | (rng() % 4) << 10 | (rng() % 16) << 12));
        }
    }
    for (int i = 0; i < 256 * 192; i++) {
        native_picture[i] = (u16)(rng() | 0x8000);
        native_alpha[i] = (u8)(rng() % 32);
    }
    raster_last_extra = 256;
    std::vector<std::vector<u32>> targets(4, std::vector<u32>(192 * WIDE_LINE_MAX));
    for (int i = 0; i < 4; i++)
        layer_requests[i] = LayerPassRequest{i & 1, i < 2 ? 16 : 15, i < 2 ? 1 : 0, i & 1, 0, targets[i].data(), 0, 0, 0};
    layer_request_count = 4;
    u64 h = 0;
    for (int f = 0; f < 5; f++) {
        sched.frame = 20 + f;
        wide_extra_set(f < 3 ? 256 : 100);
        frame_compose();
        for (int i = 0; i < 4; i++) h = h * 31 + fnv(targets[i].data(), targets[i].size() * 4);
        for (int e = 0; e < 2; e++) {
            int w = 0;
            const u32 *p = screen_picture_wide(e, &w);
            ASSERT_NE(p, nullptr);
            h = h * 31 + fnv(p, (size_t)w * 192 * 4);
            h = h * 31 + fnv(screen_object_mask_wide(e), (size_t)w * 192);
            if (const u32 *c = screen_picture_native_copy(e)) h = h * 31 + fnv(c, 256 * 192 * 4);
        }
        h = h * 31 + fnv(composition_marks_last(), sizeof(CompositionMarks));
        h = h * 31 + fnv(&wide, sizeof wide);
    }
    printf("child: threads %d hash %016llx\n", render_threads_start(), (unsigned long long)h);
}

// Slices, layer passes and edge analysis are spread over the workers; the
// frame must not depend on how many there are.
TEST_F(Compose, SameWithEveryThreadCount) {
    std::string first;
    for (int threads : {1, 2, 5, 16}) {
        const std::string out = command_output("QM_TEST_COMPOSE_CHILD=1 QM_RTHREADS=" + std::to_string(threads) +
                                               " /proc/" + std::to_string(getpid()) +
                                               "/exe --gtest_filter=Compose.ChildComposesWithItsThreads");
        const size_t at = out.find("child: threads " + std::to_string(threads) + " hash ");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string hash = out.substr(out.find("hash ", at), 21);
        if (first.empty()) first = hash;
        EXPECT_EQ(hash, first) << threads;
    }
}

}  // namespace
