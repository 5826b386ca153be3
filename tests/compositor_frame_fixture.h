// A machine whose screens show what a test sets: the display registers,
// the game mode words, synthetic screen and layer pictures, and the
// layer requests carried out between two compositor frames as the video
// would.
#pragma once
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "compositor_fixture.h"
#include "compositor_font_data.h"
#include "compositor_views.h"
#include "engine2d.h"
#include "frontend.h"
#include "guest_fixture.h"
#include "machine.h"
#include "scheduler.h"
#include "settings.h"
#include "standins/standins_game.h"

class FrameTest : public GuestTest {
protected:
    std::vector<u8> font = compositor_font_data::ascii_font_bytes();
    void SetUp() override {
        GuestTest::SetUp();
        ASSERT_EQ(font_parse(font.data(), (u32)font.size()), 1);
        settings_values = SettingsValues{};
        split_presentation = 0;
        pending_background = {};
        capture_last_frame = 0;
        layer_request_word = 0;
        menu_layers_wanted = board_wanted = 0;
        layer_request_count = 0;
        game_standin = GameStandin{};
        canvas_fresh(1280, 720);
        // Composed screen pictures exist (black until a test paints them).
        screenshot_native();
    }
    void TearDown() override {
        game_standin = GameStandin{};
        settings_values = SettingsValues{};
        layer_request_word = 0;
        layer_request_count = 0;
        menu_layers_wanted = board_wanted = 0;
        capture_last_frame = 0;
        wide_override_set(-1);
        GuestTest::TearDown();
    }
    // Engine A on the upper screen or not, 3D shown on engine A or not.
    static void screens(int a_top, int shown_3d) {
        mem_write16(0x04000304, a_top ? 0x8000 : 0);
        mem_write32(0x04000000, shown_3d ? 0x1F08 : 0x1F00);
        mem_write32(0x04001000, 0x1F00);
    }
    static void capture_now() { capture_last_frame = sched.frame + 1; }
    static void modes(int game, int play) {
        mem_write32(0x027E0618, (u32)game);
        mem_write32(0x027E077C, (u32)play);
    }
    // The video carries out the requests of the last compositor frame.
    static void carry_out() {
        for (int i = 0; i < layer_request_count; i++) {
            layer_requests[i].done = 1;
            layer_requests[i].result_width = layer_requests[i].pass ? 256 + 2 * frame_extra_width() : 256;
        }
    }
    // Two frames: the first asks for the pictures, the second shows them.
    void two_frames(const std::function<void()> &paint = nullptr) {
        compositor_frame();
        carry_out();
        if (paint) paint();
        compositor_frame();
    }
    static u32 *screen(int engine) { return const_cast<u32 *>(screen_picture_native(engine)); }

    // Synthetic pictures.
    static void sky_and_field(u32 *p) {
        for (int y = 0; y < 192; y++)
            for (int x = 0; x < 256; x++) {
                u32 c = y < 80 ? 0xFF000000u | (u32)(0x60 + y) << 16 | (u32)(0x90 + y) << 8 | 0xE0
                               : 0xFF000000u | (u32)(0x30 + (x ^ y) % 24) << 16 | (u32)(0x90 + (y & 15)) << 8 | 0x30;
                const int dx = x - 128, dy = y - 120;
                if (dx * dx + dy * dy < 14 * 14) c = 0xFFD04020u;  // the player
                p[y * 256 + x] = c;
            }
    }
    static void sea_map(u32 *p) {
        for (int y = 0; y < 192; y++)
            for (int x = 0; x < 256; x++) {
                const int dx = x - 120, dy = y - 90;
                u32 c = 0xFF1850A8u + (u32)((x + y) % 8);
                if (dx * dx / 2 + dy * dy < 1400) c = 0xFF58A040u;
                if (dx * dx / 2 + dy * dy < 300) c = 0xFFB89858u;
                if ((x % 32) == 0 || (y % 32) == 0) c = 0xFF3870C0u;
                p[y * 256 + x] = c;
            }
    }
    static void menu_screen(u32 *p, u32 base, int buttons) {
        for (int y = 0; y < 192; y++)
            for (int x = 0; x < 256; x++) {
                u32 c = base + (u32)(((x / 16 + y / 16) & 1) * 0x0C0C0C);
                for (int b = 0; b < buttons; b++) {
                    const int by = 30 + b * 40;
                    if (x >= 40 && x < 216 && y >= by && y < by + 28) c = b == 0 ? 0xFFF0D890u : 0xFFE0E0D8u;
                }
                p[y * 256 + x] = c;
            }
    }
    // The whole picture fixed by its hash (and written out for looking at).
    static void check(const char *name, u64 want) {
        canvas_dump(name);
        const u64 h = canvas_hash();
        printf("%s hash %016llx\n", name, (unsigned long long)h);
        EXPECT_EQ(h, want) << name;
    }
};
