// The chips that tell the player which PC control replaces a stylus,
// microphone or lid gesture of the current scene, and a few HUD pieces
// redrawn from the game's screens: the sand timer, the item icons, the
// corner map's two buttons, the partner switch and the sailing controls.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "compositor_views.h"
#include "engine2d.h"
#include "guest_memory.h"
#include "scheduler.h"
#include "settings.h"

int timer_box_bottom;          // 0 when the sand timer was not drawn this frame
i64 item_icons_drawn_frame = -1;

int corner_map_hidden_get();
float corner_map_fade_get();

namespace {
i64 sail_run_start = -1000, sail_last = -1000;

// A chip measured, then drawn at (x, y); returns its width.
float chip(float x, float y, float h, int icon, int slot, const char *text, int o) {
    const float w = prompt_chip(0, 0, h, icon, slot, text, o, 0);
    prompt_chip(x, y, h, icon, slot, text, o, 1);
    return w;
}

void chip_pair(float top, float h, int slot1, const char *t1, int slot2, const char *t2, int o) {
    const float W = (float)canvas.width;
    const float w1 = prompt_chip(0, 0, h, -1, slot1, t1, o, 0), w2 = prompt_chip(0, 0, h, -1, slot2, t2, o, 0);
    const float x = (W - (w1 + 0.25f * h + w2)) / 2;
    prompt_chip(x, top, h, -1, slot1, t1, o, 1);
    prompt_chip(x + w1 + 0.25f * h, top, h, -1, slot2, t2, o, 1);
}

void chip_centred(float top, float h, int slot, const char *text, int o) {
    const float w = prompt_chip(0, 0, h, -1, slot, text, o, 0);
    prompt_chip(((float)canvas.width - w) / 2, top, h, -1, slot, text, o, 1);
}
}  // namespace

// "%u:%02u" of the remaining frames, rounded up to whole seconds; returns
// whether more than a minute is left (the calm colours).
int sand_timer_text(int remaining, char *text, size_t size) {
    const unsigned s = (unsigned)std::max(0, remaining) + 59;
    snprintf(text, size, "%u:%02u", s / 3600, (s / 60) % 60);
    return s > 3659;
}

void gimmick_prompts_draw() {
    const float W = (float)canvas.width, H = (float)canvas.height;
    const TouchPlacement &tp = touch_placement;
    const PictureTouchArea &pa = picture_touch_area;
    const int B = corner_map_gimmick_brightness;
    timer_box_bottom = 0;
    // 1.
    float hx, hy;
    if ((tp.valid || pa.valid) && pen_hint_pos(&hx, &hy)) {
        float mx, my;
        if (pa.valid) {
            mx = hx * pa.scale + pa.origin_x;
            my = hy * pa.scale + pa.origin_y;
        } else {
            touch_to_canvas(tp, hx, hy, &mx, &my);
        }
        const float h = 0.058f * H, w = prompt_chip(0, 0, h, -1, 4, "Stop time", 240, 0);
        const float x = std::clamp(mx - w / 2, 0.02f * H, W - 0.02f * H - w);
        const float y = std::min(H - 2.2f * h, my - h - 0.015f * H);
        prompt_chip(x, y, h, -1, 4, "Stop time", 240, 1);
    }
    // 2.
    int locked = 0;
    if (aim_state(&locked) && !map_peek_long_hold) {
        const float h = 0.058f * H;
        chip_pair(H - h - 0.025f * H, h, 7, "Aim", 0, "Shoot", 230);
    }
    // 3-4.
    if (steer_sea_minigame_flag) chip_centred(0.86f * H, 0.062f * H, 0, "Fire at the nearest target", 230);
    if (steer_fishing_flag) chip_pair(0.05f * H, 0.062f * H, 7, "Pull down, circle to reel", 3, "Back", 240);
    if (steer_salvage_flag) chip_pair(0.05f * H, 0.062f * H, 7, "Steer, up / down: speed", 3, "Back", 240);
    // 5.
    float level = 0;
    const int mic = mic_prompt_level(&level);
    if (mic == 2 && !strcmp(compositor_view, "map")) {
        chip_centred(0.88f * H, 0.07f * H, 8, "Hold to press the chart to the wall", 240);
    } else if (mic == 1) {
        const float h = 0.07f * H, top = 0.8f * H, w = prompt_chip(0, 0, h, -1, 0, "Mash to shout!", 240, 0);
        const float x = (W - w) / 2;
        prompt_chip(x, top, h, -1, 0, "Mash to shout!", 240, 1);
        const float by = top + 1.18f * h, bh = 0.34f * h;
        fill_rect(x, by, w, bh, 0xFF1B1D24u, 200, bh / 2);
        if (level > 0.01f) fill_rect(x, by, level * w, bh, level > 0.7f ? 0xFF6BD36Bu : 0xFFF0C040u, 255, bh / 2);
    }
    // 6.
    int remaining = 0;
    if (settings_values.brinemarch_timer_hud && dungeon_main_test(&remaining)) {
        char text[16];
        const bool calm = sand_timer_text(remaining, text, sizeof text);
        const float g = 0.062f * H, p = 0.3f * g, q = 0.66f * g, k = 0.62f * q, ts = 0.62f * g / 16;
        const float bw = text_width(text) * text_scale_snap(ts) + p + k + 0.8f * p + p;
        const float bx = 0.02f * H, by = 0.115f * H;
        u32 sand, ink;
        int content, box;
        if (calm) {
            sand = 0xFFF0C040u;
            ink = 0xFFF6F1E4u;
            content = 235;
            box = 183;
        } else {
            sand = 0xFFF06A50u;
            ink = 0xFFFF8A70u;
            const bool dim = (sched.frame / 20) & 1;
            content = dim ? 160 : 235;
            box = dim ? 125 : 183;
        }
        fill_rect(bx, by, bw, g, 0xFF1B1D24u, box, p);
        const float gx = bx + p, gy = by + (g - q) / 2;
        fill_rect(gx, gy, k, 0.1f * q, 0xFFE8D9A8u, content, 0);
        fill_rect(gx, gy + 0.9f * q, k, 0.1f * q, 0xFFE8D9A8u, content, 0);
        for (int bulb = 0; bulb < 2; bulb++)
            for (int i = 0; i < 8; i++) {
                const float rw = (1 - i / 8.0f) * 0.8f * k + 0.12f * k, rh = 0.05f * q + 0.5f;
                const float ry = bulb == 0 ? gy + 0.1f * q + i * 0.05f * q : gy + 0.9f * q - (i + 1) * 0.05f * q;
                const u32 c = bulb == 0 && i < 4 ? 0xFFFFFFFFu : sand;
                fill_rect(gx + (k - rw) / 2, ry, rw, rh, c, content, 0);
            }
        text_draw(gx + k + 0.8f * p, by + (g - 14 * ts) / 2 - ts, ts, text, ink, content);
        timer_box_bottom = (int)(by + g);
    }
    // 7.
    const int n_icons = steer_icon_row_count;
    if (B > 0 && tp.valid && n_icons >= 1 && n_icons <= 8) {
        static u32 icon[64 * 64];
        int iw = 0, ih = 0;
        const int engine = display_swap() ? 0 : 1;  // the upper screen's engine
        if (oam_sprite_image(engine, steer_icon_rightmost, icon, 64, 64, &iw, &ih) && iw > 0 && ih > 0) {
            int x0, y0, x1, y1;
            if (drawn_box(icon, 64, iw, ih, 1, &x0, &y0, &x1, &y1)) {
                const int cw = x1 - x0 + 1, ch = y1 - y0 + 1;
                const int z = std::max(1, (int)std::floor(H / 300 + 0.5f));
                float top;
                if (timer_box_bottom) {
                    top = 0.012f * H + (float)timer_box_bottom;
                } else {
                    const u32 hp = mem_read32(0x027E0FBC);
                    const bool healthy = hp >= 0x02000000 && hp <= 0x023FFFFF && mem_read16(hp) > 35;
                    top = (healthy ? 22 : 13) * H / 192;
                }
                for (int i = 0; i < n_icons; i++)
                    sprite_draw(icon, 64, x0, y0, cw, ch, 0.02f * H + (float)(i * (cw + 1) * z), top, (float)(cw * z),
                                (float)(ch * z), B, 0, 0, 1);
                item_icons_drawn_frame = (i64)sched.frame;
            }
        }
    }
    // 8.
    if (B > 0 && tp.valid) {
        const float C = H * corner_map_height_fraction() * 244 / 170, mx = corner_map_x(C);
        const float h = 0.062f * H;
        const bool hidden = corner_map_hidden_get();
        const char *second = hidden ? "Show" : "Hide";
        const float w1 = prompt_chip(0, 0, h, 0, 4, "Map", 256, 0), w2 = prompt_chip(0, 0, h, -1, 5, second, 256, 0);
        const float u = std::max(w1, w2);
        float left;
        if (hidden) left = mx < W / 2 ? 0.025f * H : W - 0.025f * H - u;
        else left = mx < W / 2 ? mx + C + 0.22f * h : mx - 0.22f * h - u;
        const float F = corner_map_fade_get();
        const int o = hidden ? B : map_hidden_by_marker ? (int)(B * F) : (int)(B * (0.65f * F + 0.35f));
        const float top = corner_map_y(H);
        prompt_chip(left + u - w1, top, h, 0, 4, "Map", o, 1);
        hud_button_add(left + u - w1, top, w1, h, 1);
        prompt_chip(left + u - w2, top + 1.22f * h, h, -1, 5, second, o, 1);
        hud_button_add(left + u - w2, top + 1.22f * h, w2, h, 2);
    }
    // 9.
    int partner = 0;
    if (B > 0 && power_scene_test(&partner)) {
        const float h = 0.062f * H;
        // The partner's name is the game's; a neutral word stands in.
        chip(W / 2 + 18 * H / 192, 16 * H / 192 - 0.46f * h, 0.92f * h, -1, 11, partner ? "Tavik" : "Partner", B);
    }
    // 10.
    if (B > 0 && steer_status_b()) {
        const i64 f = (i64)sched.frame;
        if (f - sail_last > 30) sail_run_start = f;
        sail_last = f;
        const bool texts = f - sail_run_start < 600 || sea_target_near();
        static const struct {
            int icon, slot;
            const char *text;
        } rows[5] = {{1, 7, "Steer"}, {2, 1, "Stop / Go"}, {3, 0, "Cannon"}, {4, 3, "Jump"}, {5, 6, "Camera"}};
        const float h = 0.058f * H;
        for (int i = 0; i < 5; i++)
            prompt_chip(0.02f * H, 0.17f * H + i * 1.22f * h, h, rows[i].icon, rows[i].slot, texts ? rows[i].text : nullptr,
                        B * 7 / 8, 1);
    }
}
