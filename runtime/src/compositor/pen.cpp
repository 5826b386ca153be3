// The pen point the player drives with the stick or keys where the game
// expects the stylus, what the controls do while drawing, the hint beside
// the game's map button and the action prompt bubble.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "compositor_views.h"
#include "engine2d.h"
#include "machine.h"
#include "scheduler.h"

int map_button_visible;

namespace {
const u32 DARK = 0xFF201810u, LIGHT = 0xFFFFF4D6u, PRESSED = 0xFFE84A3Au;
char prompt_last[96];
int prompt_frames;

float label_width(float d, int slot, const char *label) {
    return slot_glyph_width(d, slot) + 3 * 0.35f * d + text_width(label) * text_scale_snap(0.6f * d / 16);
}
}  // namespace

void pen_marker(float ox, float oy, float scale, int widened, float px, float py, int pressed, int line, float sx,
                float sy) {
    const TouchPlacement p = {1, ox, oy, scale, 256, 192, 0, widened};
    float PX, PY, SX, SY;
    touch_to_canvas(p, px, py, &PX, &PY);
    touch_to_canvas(p, sx, sy, &SX, &SY);
    const float c = scale;
    if (line) {
        const float len = std::hypot(PX - SX, PY - SY);
        const int n = (int)(len / (4 * c));
        for (int i = 0; i <= n; i++) {
            const float t = n ? (float)i / n : 0;
            const float x = SX + t * (PX - SX), y = SY + t * (PY - SY);
            fill_rect(x - 0.7f * c, y - 0.7f * c, 1.4f * c, 1.4f * c, DARK, 200, 0);
        }
        dot_ring(SX, SY, 2.5f * c, c, DARK, 220);
    }
    dot_ring(PX, PY, 6 * c, 2.2f * c, DARK, 170);
    dot_ring(PX, PY, 6 * c, c, pressed ? PRESSED : LIGHT, 255);
    fill_rect(PX - 0.8f * c, PY - 0.8f * c, 1.6f * c, 1.6f * c, pressed ? PRESSED : DARK, 255, 0);
}

// The squares of a pen line (for the tests): n + 1 for a line of n steps.
int pen_line_squares(float length, float scale) { return (int)(length / (4 * scale)) + 1; }

void pen_tools_prompt() {
    const TouchPlacement &p = touch_placement;
    float x, y, lx, ly;
    int pressing, line_set;
    if (!p.valid || stick_overlay(&x, &y, &pressing, &line_set, &lx, &ly) != 3) return;
    pen_marker(p.origin_x, p.origin_y, p.scale, p.widened, x, y, pressing, line_set, lx, ly);
    const float W = (float)canvas.width, H = (float)canvas.height, d = 0.05f * H;
    const int slot_list[3] = {0, 2, 3};
    const char *labels[3] = {stick_mode() == 1 ? "Draw a symbol" : "Draw", line_set ? "Draw the line" : "Straight line",
                             line_set ? "Cancel line" : "Back"};
    float widest = 0;
    for (int i = 0; i < 3; i++) widest = std::max(widest, label_width(d, slot_list[i], labels[i]));
    const float E = 0.02f * H + widest;
    const float R = (p.widened ? 256 + 2 * frame_extra_width() : 256) * p.scale + p.origin_x;
    const float px = W - R >= 0.06f * H + E ? R + (W - R - E) / 2 : W - E - 0.03f * H;
    prompt_panel(px, E, slot_list, labels, 3, 1);
}

void map_pen_prompt() {
    const TouchPlacement &p = touch_placement;
    if (!p.valid) return;
    float x, y, lx, ly;
    int pressing, line_set;
    const int mode = stick_overlay(&x, &y, &pressing, &line_set, &lx, &ly);
    const float W = (float)canvas.width, H = (float)canvas.height, c = p.scale;
    if (mode == 2 && !strcmp(compositor_view, "mark")) {
        float X, Y;
        touch_to_canvas(p, x, y, &X, &Y);
        const float r = 7 * c * (1 + 0.08f * std::sin(0.15f * (float)sched.frame));
        dot_ring(X, Y, r, 2 * c, DARK, 170);
        dot_ring(X, Y, r, 0.9f * c, LIGHT, 255);
        disc_draw(X - 1.2f * c, Y - 1.2f * c, 2.4f * c, DARK, 200);
        disc_draw(X - 0.7f * c, Y - 0.7f * c, 1.4f * c, pressing ? 0xFFFFE070u : PRESSED, 255);
    } else if (mode == 1 && !strcmp(compositor_view, "map")) {
        pen_marker(p.origin_x, p.origin_y, p.scale, 0, x, y, pressing, line_set, lx, ly);
        const float M = W - 256 * p.scale;
        if (M >= 0.3f * H) {
            const int slot_list[4] = {0, 1, 2, 3};
            const char *labels[4] = {"Draw / press", "Pen / eraser", line_set ? "Draw the line" : "Straight line",
                                     line_set ? "Cancel line" : "Back"};
            const float E = M - 0.08f * H;
            prompt_panel(W - M + (M - E) / 2, E, slot_list, labels, 4, 0);
        }
    }
}

void map_button_hint() {
    map_button_visible = 0;
    const TouchPlacement &p = touch_placement;
    if (!p.valid) return;
    const int engine = display_swap() ? 1 : 0;  // the engine of the lower screen
    const u8 *oam = machine.oam + engine * 0x400;
    auto attr = [&](int i, int k) { return (u16)(oam[8 * i + 2 * k] | oam[8 * i + 2 * k + 1] << 8); };
    int found = -1;
    for (int a = 0; a < 128 && found < 0; a++) {
        const u16 a0 = attr(a, 0), a1 = attr(a, 1), a2 = attr(a, 2);
        const int y = a0 & 0xFF, x = a1 & 0x1FF;
        const bool disabled = (a0 & 0x0300) == 0x0200;
        if (y >= 192 || disabled || (a0 >> 14) != 0 || (a1 >> 14) < 1 || x >= 256 || (a2 >> 12) != 2) continue;
        for (int b = 0; b < 128; b++) {
            if (b == a) continue;
            const u16 b0 = attr(b, 0), b1 = attr(b, 1), b2 = attr(b, 2);
            if ((b0 & 0x0300) == 0x0200 || (b0 >> 14) != 0 || (b1 >> 14) != 0 || (b2 >> 12) != 2) continue;
            const int bx = b1 & 0x1FF;
            if ((b0 & 0xFF) == y && bx - x >= 1 && bx - x <= 5) {
                found = a;
                break;
            }
        }
    }
    if (found < 0) return;
    map_button_visible = 1;
    if (map_peek_long_hold) return;
    const float v = 19 * p.scale;
    const float ax = (float)(attr(found, 1) & 0x1FF), ay = (float)(attr(found, 0) & 0xFF);
    const float off = p.widened ? (float)oam_x_offset(engine, found) : 0;
    const float CX = (ax + 8 + off) * p.scale + p.origin_x, CY = (ay + 8) * p.scale + p.origin_y;
    if (pad_style_get() != 0) {
        prompt_glyph_draw(CX - v / 2, CY - v / 2, v, 4, 240);
        for (int k = 0; k < (int)(0.16f * v); k++) {
            const float w = 2 * 0.2f * v * (1 - k / (0.16f * v));
            fill_rect(CX - w / 2, CY + v / 2 + 0.04f * v + k, w, 1, 0xFFFFC23Cu, 256, 0);
        }
    } else {
        const float w = 1.05f * v;
        fill_rect(CX - w / 2, CY - v / 2 + 0.08f * v, w, v, 0xFF15130Fu, 220, 0.2f * v);
        fill_rect(CX - w / 2, CY - v / 2, w, v, 0xFFEDE6D2u, 256, 0.2f * v);
        const float s = 0.8f * v / 16, tw = text_width("M") * text_scale_snap(s);
        text_draw(CX - tw / 2, CY - 7 * s - s, s, "M", 0xFF2A241Au, 255);
    }
}

int action_prompt_opacity() { return 32 * prompt_frames; }

void action_prompt_draw() {
    const TouchPlacement &p = touch_placement;
    float px, py;
    const char *text = nullptr;
    if (!p.valid || map_peek_long_hold || !action_prompt(&px, &py, &text) || !text) {
        prompt_last[0] = 0;
        prompt_frames = 0;
        return;
    }
    // 1.
    if (!strcmp(text, prompt_last)) {
        prompt_frames = std::min(8, prompt_frames + 1);
    } else {
        strncpy(prompt_last, text, sizeof prompt_last - 1);
        prompt_last[sizeof prompt_last - 1] = 0;
        prompt_frames = 1;
    }
    const int k = prompt_frames, a = 32 * k, bubble = 7616 * k / 256;
    const float W = (float)canvas.width, H = (float)canvas.height;
    // 2.
    const float t = 0.052f * H, pad = 0.28f * t, g = 0.78f * t, s = 0.62f * t / 16;
    const float D = pad + action_glyph_width(g) + 1.1f * pad + text_width(text) * text_scale_snap(s) + 1.3f * pad;
    // 3.
    float X, Y;
    touch_to_canvas(p, px, py, &X, &Y);
    const float K = std::max(0.02f * H, std::min(X - D / 2, W - 0.02f * H - D));
    const float T = std::max(0.11f * H, std::min(Y - 1.32f * t, H - t));
    // 4.
    fill_rect(K + 0.004f * H, T + 0.006f * H, D, t, 0xFF000000u, a / 4, t / 2);
    fill_rect(K, T, D, t, 0xFF1B1D24u, bubble, t / 2);
    const float pxc = std::clamp(X, K + t / 2, K + D - t / 2);
    for (int i = 0; i < (int)(0.22f * t); i++) {
        const float w = 2 * 0.22f * t * (1 - i / (0.22f * t));
        fill_rect(pxc - w / 2, T + t + i, w, 1, 0xFF1B1D24u, bubble, 0);
    }
    float gw;
    if (pad_style_get() != 0) gw = keycap_draw(K + pad, T + (t - g) / 2, g, 0, a, 1);
    else gw = light_keycap(K + pad, T + (t - g) / 2, g, prompt_key_name(0), a, 24 * k, 1);
    text_draw(K + pad + gw + 1.1f * pad, T + (t - 14 * s) / 2 - s, s, text, 0xFFF6F1E4u, std::min(255, a));
}
