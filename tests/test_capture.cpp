// The display capture unit in every size, source and blend mode; the 3D
// frame trigger with its parity and skip parity; the band reader, the
// polygon-id picture and the list of blocks states leave out.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "raster.h"
#include "runtime.h"
#include "test_files.h"
#include "texture.h"

namespace {

struct Capture : testing::Test {
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        gx = gx_state_initial();
        memset(poly_lists, 0, sizeof poly_lists);
        skip_parity3d = -1;
        sched.frame = 0;
        log_level = 0;
        for (int i = 0; i < 256 * 192; i++) native_picture[i] = 0;
    }
    void dispcapcnt(u32 v) { memcpy(machine.io9 + 0x64, &v, 4); }
    u32 dispcapcnt() {
        u32 v;
        memcpy(&v, machine.io9 + 0x64, 4);
        return v;
    }
    u16 vram16(int block, u32 offset) {
        return (u16)(machine.vram[block][offset & 0x1FFFF] | machine.vram[block][(offset + 1) & 0x1FFFF] << 8);
    }
    void set_vram16(int block, u32 offset, u16 v) {
        machine.vram[block][offset] = (u8)v;
        machine.vram[block][offset + 1] = (u8)(v >> 8);
    }
};

u32 cnt(int eva, int evb, int block, int offset, int size, int srca, int srcb, int readoff, int source) {
    return 0x80000000u | (u32)eva | (u32)evb << 8 | (u32)block << 16 | (u32)offset << 18 | (u32)size << 20 |
           (u32)srca << 24 | (u32)srcb << 25 | (u32)readoff << 26 | (u32)source << 29;
}

TEST_F(Capture, SizesPackLinesAndWrap) {
    for (int i = 0; i < 256 * 192; i++) native_picture[i] = (u16)(0x8000 | (i & 0x7FFF));
    struct Case {
        int size, w, h;
    } cases[] = {{0, 128, 128}, {1, 256, 64}, {2, 256, 128}, {3, 256, 192}};
    for (const Case &c : cases) {
        memset(machine.vram[2], 0xEE, VRAM_BANK_SLOT);
        dispcapcnt(cnt(16, 0, 2, 3, c.size, 1, 0, 0, 0));
        display_capture();
        EXPECT_EQ(dispcapcnt() >> 31, 0u);
        const u32 start = 3 * 0x8000;
        for (int y : {0, c.h - 1})
            for (int x : {0, c.w - 1}) {
                const u32 o = (start + 2 * (y * c.w + x)) & 0x1FFFF;
                EXPECT_EQ(vram16(2, o), native_picture[y * 256 + x]) << c.size << " " << x << "," << y;
            }
        // Just past the end is untouched.
        const u32 after = (start + 2 * c.w * c.h) & 0x1FFFF;
        if (c.w * c.h * 2 < 0x20000) {
            EXPECT_EQ(vram16(2, after), 0xEEEE) << c.size;
        }
    }
    // 256 x 64 from offset 0: 64 lines of 512 bytes.
    memset(machine.vram[0], 0, VRAM_BANK_SLOT);
    dispcapcnt(cnt(16, 0, 0, 0, 1, 1, 0, 0, 0));
    display_capture();
    EXPECT_EQ(vram16(0, 512 * 63 + 510), native_picture[63 * 256 + 255]);
    EXPECT_EQ(vram16(0, 512 * 64), 0);
}

TEST_F(Capture, SourcesAndBlending) {
    native_picture[0] = 0x8000 | 20 | 10 << 5 | 4 << 10;  // drawn
    native_picture[1] = 0x0000 | 31;                     // not drawn
    // Source B in VRAM block (DISPCNT bits 18-19) = 1, read offset 1.
    machine.io9[2] = 1 << 2;
    set_vram16(1, 0x8000, 0x8000 | 8 | 8 << 5 | 8 << 10);
    set_vram16(1, 0x8002, 0x0000 | 8);
    struct Case {
        const char *what;
        u32 control;
        u16 p0, p1;
    } cases[] = {
        {"A only", cnt(16, 16, 3, 0, 0, 1, 0, 1, 0), 0x8000 | 20 | 10 << 5 | 4 << 10, 31},
        {"B only", cnt(16, 16, 3, 0, 0, 1, 0, 1, 1), 0x8000 | 8 | 8 << 5 | 8 << 10, 8},
        {"B from FIFO", cnt(16, 16, 3, 0, 0, 1, 1, 1, 1), 0, 0},
        // EVA 20 counts as 16; (a + B x EVB) >> 4, capped at 31.
        {"blend", cnt(20, 8, 3, 0, 0, 1, 0, 1, 2), 0x8000 | 24 | 14 << 5 | 8 << 10, 0},
        // A scaled by EVA/16 when B comes from the FIFO.
        {"A scaled", cnt(8, 0, 3, 0, 0, 1, 1, 1, 3), 0x8000 | 10 | 5 << 5 | 2 << 10, 0},
        // B without its bit 15: a >> 4 alone.
        // Pixel 0 has B with bit 15: (a + B x EVB) >> 4; pixel 1 has neither
        // a drawn A nor B's bit 15, so EVA counts as 0 and nothing is set.
        {"B weighted", cnt(8, 16, 3, 0, 0, 1, 0, 1, 2), 0x8000 | 18 | 13 << 5 | 10 << 10, 0},
    };
    for (const Case &c : cases) {
        dispcapcnt(c.control);
        display_capture();
        EXPECT_EQ(vram16(3, 0), c.p0) << c.what;
        EXPECT_EQ(vram16(3, 2), c.p1) << c.what;
    }
    // Not enabled: nothing happens.
    set_vram16(3, 0, 0x1111);
    dispcapcnt(cnt(16, 16, 3, 0, 0, 1, 0, 1, 0) & 0x7FFFFFFF);
    display_capture();
    EXPECT_EQ(vram16(3, 0), 0x1111);
}

TEST_F(Capture, FrameTriggerAndParity) {
    const u64 drawn = display_capture_count();
    const int parity = hd_parity;
    gx.swap_pending = 1;
    sched.frame = 7;
    display_capture();
    EXPECT_EQ(gx.swap_pending, 0);
    EXPECT_EQ(display_capture_count(), drawn + 1);
    EXPECT_EQ(hd_parity, parity ^ 1);
    EXPECT_EQ(hd_parity_previous, parity);
    EXPECT_EQ(gx.screen_selector, gx.list_index ^ 1);
    // No swap: nothing drawn.
    display_capture();
    EXPECT_EQ(display_capture_count(), drawn + 1);
    // Skip parity 0: a swap in an even frame is dropped.
    skip_parity3d = 0;
    gx.swap_pending = 1;
    sched.frame = 8;
    display_capture();
    EXPECT_EQ(gx.swap_pending, 0);
    EXPECT_EQ(display_capture_count(), drawn + 1);
    gx.swap_pending = 1;
    sched.frame = 9;
    display_capture();
    EXPECT_EQ(display_capture_count(), drawn + 2);
}

TEST_F(Capture, BandReader) {
    // Draw a frame with one polygon through the whole path.
    gx_reg_write(0x04000354, 0x7FFF, 2);      // CLEAR_DEPTH: farthest
    gx_reg_write(0x04000440, 1, 4);           // MTX_MODE position
    gx_reg_write(0x040004A4, 0x3F1F00C0, 4);  // POLYGON_ATTR: opaque, id 0x3F
    gx_reg_write(0x04000500, 1, 4);           // BEGIN_VTXS quads
    const i16 xy[4][2] = {{-4096, 4096}, {4096, 4096}, {4096, -4096}, {-4096, -4096}};
    for (auto &v : xy) {
        gx_reg_write(0x0400048C, (u32)(u16)v[0] | (u32)(u16)v[1] << 16, 4);
        gx_reg_write(0x0400048C, 0, 4);
    }
    gx_reg_write(0x04000540, 0, 4);  // SWAP_BUFFERS
    display_capture();
    static u32 out[256 * 192];
    int scale = 0;
    EXPECT_EQ(hd_draw_band(-1, 0, 10, 10, out, 256 * 192, &scale), 0);
    EXPECT_EQ(hd_draw_band(250, 0, 10, 10, out, 256 * 192, &scale), 0);
    EXPECT_EQ(hd_draw_band(0, 0, 10, 10, out, 99, &scale), 0);
    ASSERT_EQ(hd_draw_band(10, 20, 4, 2, out, 8, &scale), 1);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(out[0], 0x80000000u | 0x3Fu << 24 | 0xFFFFFF);
    // The polygon-id picture and its counts.
    std::string dir = temp_dir_make("qmids");
    testing::internal::CaptureStderr();
    EXPECT_EQ(polygon_id_shot((dir + "/ids.png").c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[ids] 63:49152\n");
    EXPECT_GT(file_bytes(dir + "/ids.png").size(), 100u);
    temp_dir_remove(dir);
}

TEST_F(Capture, HighResolutionPassWhileSomebodyUsesIt) {
    // One full-screen quad, drawn at the scale of the 3d_resolution setting
    // while a consumer took the high-resolution lines within 20 frames, by the
    // processor (the graphics card's renderer is not asked, display or not).
    settings_values.resolution_3d = 3;
    settings_values.renderer_gpu = 0;
    gx_reg_write(0x04000354, 0x7FFF, 2);
    auto frame = [&] {
        gx_reg_write(0x040004A4, 0x051F00C0, 4);
        gx_reg_write(0x04000500, 1, 4);
        const i16 xy[4][2] = {{-2048, 2048}, {2048, 2048}, {2048, -2048}, {-2048, -2048}};
        for (auto &v : xy) {
            gx_reg_write(0x0400048C, (u32)(u16)v[0] | (u32)(u16)v[1] << 16, 4);
            gx_reg_write(0x0400048C, 0, 4);
        }
        gx_reg_write(0x04000540, 0, 4);
        display_capture();
        sched.frame++;
    };
    sched.frame = 100;
    frame();  // nobody asked yet
    EXPECT_EQ(hd_output[hd_parity & 1].scale, 0);
    hd_submit_lines();
    frame();
    const HdOutput &o = hd_output[hd_parity & 1];
    EXPECT_EQ(o.scale, 3);
    EXPECT_EQ(o.width, 768);
    static u32 out[64 * 9];
    int scale = 0;
    ASSERT_EQ(hd_draw_band(64, 48, 8, 8, out, 64 * 9, &scale), 1);
    EXPECT_EQ(scale, 3);
    EXPECT_EQ(out[0], 0x80000000u | 5u << 24 | 0xFFFFFF);  // the quad's corner pixel, id 5
    // 20 frames without a consumer: the pass stops.
    for (int i = 0; i < 20; i++) frame();
    EXPECT_EQ(hd_output[hd_parity & 1].scale, 0);
    settings_values.resolution_3d = 2;
}

TEST_F(Capture, TextureDumpAndPackThroughAFrame) {
    // Bank A as texture image slot 0 with an 8 x 8 direct-colour texture;
    // a textured quad with texture dumping on writes it once under its key,
    // and a pack picture under that key then replaces it on the next frame.
    machine.io9[0x240] = 0x83;
    vram_map_rebuild();
    for (int i = 0; i < 64; i++) {
        const u16 c = (u16)((i & 1 ? 0x8000 : 0) | i);
        machine.vram[0][2 * i] = (u8)c;
        machine.vram[0][2 * i + 1] = (u8)(c >> 8);
    }
    std::string dir = temp_dir_make("qmdump");
    setenv("QM_TEXTURES", dir.c_str(), 1);
    texpack_forget();
    settings_values.dump_textures = 1;
    settings_values.texture_pack = 1;
    machine.io9[0x60] = 1;  // texturing
    gx_reg_write(0x04000354, 0x7FFF, 2);
    auto frame = [&] {
        gx_reg_write(0x040004A4, 0x001F00C0, 4);
        gx_reg_write(0x040004A8, 7u << 26, 4);
        gx_reg_write(0x04000500, 1, 4);
        const i16 xy[4][2] = {{-4096, 4096}, {4096, 4096}, {4096, -4096}, {-4096, -4096}};
        for (auto &v : xy) {
            gx_reg_write(0x0400048C, (u32)(u16)v[0] | (u32)(u16)v[1] << 16, 4);
            gx_reg_write(0x0400048C, 0, 4);
        }
        gx_reg_write(0x04000540, 0, 4);
        display_capture();
        sched.frame++;
    };
    frame();
    ASSERT_EQ(draw_count, 1);
    const u64 key = tex_key(draw_order[0]);
    char name[64];
    snprintf(name, sizeof name, "/dump/%016llx.png", (unsigned long long)key);
    std::vector<u8> png = file_bytes(dir + name);
    ASSERT_GT(png.size(), 8u);
    EXPECT_TRUE(texpack_dumped(key));
    // Written once: a second frame dumps nothing more.
    frame();
    std::string listing = command_output("ls " + dir + "/dump");
    EXPECT_EQ(listing, std::string(name + 6) + "\n");
    // A pack picture under the key: a 1 x 1 yellow picture.
    const u32 yellow = 0xFFFFFF00;
    snprintf(name, sizeof name, "/%016llx.png", (unsigned long long)key);
    ASSERT_EQ(png_write_rgba((dir + name).c_str(), &yellow, 1, 1), 0);
    texpack_forget();
    frame();
    ASSERT_EQ(draw_count, 1);
    EXPECT_NE(draw_order[0]->replacement, 0u);
    EXPECT_EQ(native_picture[100 * 256 + 100], 0x8000 | 31 | 31 << 5);  // modulated by the white vertex colour
    settings_values.dump_textures = 0;
    unsetenv("QM_TEXTURES");
    texpack_forget();
    temp_dir_remove(dir);
}

TEST_F(Capture, HostileFramesDrawSafely) {
    // Random guest writes to every 3D register, the FIFO and the ports,
    // random VRAM and texture-memory mappings, display control and capture
    // settings, with a frame drawn after each burst.
    u32 seed = 777;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int b = 0; b < 9; b++)
        for (u32 i = 0; i < VRAM_BANK_SLOT; i += 4) memcpy(&machine.vram[b][i], &(next(), seed), 4);
    int polygons = 0;
    for (int frame = 0; frame < 40; frame++) {
        for (int i = 0; i < 4000; i++) {
            const u32 r = next();
            const u32 address = 0x04000320 + (r % 0x3E0);
            gx_reg_write(address & ~3u, next(), 4);
        }
        for (int i = 0; i < 300; i++) {
            // Plausible geometry too, so that polygons survive to the rasteriser.
            gx_reg_write(0x04000500, next() & 3, 4);
            for (int k = 0; k < 4; k++) {
                gx_reg_write(0x0400048C, next() & 0x1FFF1FFF, 4);
                gx_reg_write(0x0400048C, next() & 0x1FFF, 4);
            }
            gx_reg_write(0x040004A8, next(), 4);  // any texture parameters
            gx_reg_write(0x040004AC, next(), 4);  // any palette base
            gx_reg_write(0x040004A4, next() | 0xC0, 4);
        }
        for (int v = 0; v < 10; v++) machine.io9[0x240 + v] = (u8)next();
        vram_map_rebuild();
        const u32 disp3d = next() & 0x0FFF;
        machine.io9[0x60] = (u8)disp3d;
        machine.io9[0x61] = (u8)(disp3d >> 8);
        dispcapcnt(next() | 0x80000000u);
        machine.io9[2] = (u8)next();
        gx_reg_write(0x04000540, next() & 3, 4);  // SWAP_BUFFERS
        display_capture();
        polygons += draw_count;
    }
    EXPECT_GT(polygons, 0);
}

TEST_F(Capture, StateBlocks) {
    void *a[40];
    size_t s[40];
    EXPECT_EQ(video_state_blocks(a, s, 0), 0);
    EXPECT_EQ(video_state_blocks(a, s, -1), 0);
    EXPECT_EQ(video_state_blocks(a, s, 3), 3);
    EXPECT_EQ(video_state_blocks(a, s, 22), 22);
    EXPECT_LE(video_state_blocks(a, s, 40), 26);
}

}  // namespace
