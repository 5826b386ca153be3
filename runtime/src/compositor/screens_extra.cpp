// Two screens the Single screen layout composes in place of the game's
// pair: the shipyard (the ship large, the parts list as the touch screen)
// and the map marking puzzle (the map and the room side by side).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "compositor_views.h"
#include "engine2d.h"
#include "guest_memory.h"
#include "raster.h"
#include "scheduler.h"

namespace {
std::vector<u32> ship_buf;
const u32 SET_COLOURS[9] = {0xFF9A6A3Cu, 0xFFF2EEE2u, 0xFF7E8C9Au, 0xFFA59E8Eu, 0xFF6E9C5Au,
                            0xFFB0303Cu, 0xFF2FB0A0u, 0xFF4A62C8u, 0xFFE6BE3Au};

float text_top(float y, float box, float t) { return y + (box - 14 * t) / 2 - t; }
}  // namespace

// The set numbers of the ship's eight parts; 0 when the item manager is not
// there to read.
int ship_part_sets(int sets[8]) {
    const u32 g = mem_read32(0x027E0FB4);
    if (g < 0x02000000 || g > 0x023FFFFF) return 0;
    for (int i = 0; i < 8; i++) {
        const u32 v = mem_read32(g + 40 + 4 * i);
        sets[i] = v > 8 ? 0 : (int)v;
    }
    return 1;
}

void shipyard_draw() {
    compositor_view = "shipyard";
    const float W = (float)canvas.width, H = (float)canvas.height;
    // 1.
    fill_rect(0, 0, W, H, 0xFF24190Fu, 256, 0);
    fill_rect(0.015f * W, 0.025f * H, 0.97f * W, 0.95f * H, 0xFF35261Au, 256, 0.03f * H);
    // 2-3.
    const float g = 0.05f * H, k = 0.5f * H / 192;
    const float TX = W - 1.2f * g - 256 * k, TY = 0.45f * (H - 192 * k);
    const float s = std::max(0.0f, std::min((H - 2.4f * g - 0.08f * H) / 192, (TX - 2.4f * g) / 256));
    const float SX = 1.2f * g + (TX - 2.4f * g - 256 * s) / 2, SY = (H - 192 * s - 0.08f * H) / 2, m = 0.012f * H;
    // 4.
    fill_rect(SX - 2 * m + 0.006f * H, SY - 2 * m + 0.01f * H, 256 * s + 4 * m, 192 * s + 4 * m, 0xFF000000u, 110,
              2.5f * m);
    fill_rect(SX - 2 * m, SY - 2 * m, 256 * s + 4 * m, 192 * s + 4 * m, 0xFFE2BE58u, 256, 2.5f * m);
    fill_rect(SX - 0.9f * m, SY - 0.9f * m, 256 * s + 1.8f * m, 192 * s + 1.8f * m, 0xFF7A5A22u, 256, 1.2f * m);
    // 5.
    const u32 *up = layer_picture_ready(LAYER_UPPER_FULL, nullptr);
    const i64 seen = three_d_seen_frame(0);
    const u32 *src = up;
    int stride = 256, sx = 0, sw = 256, sh = 192;
    if (seen >= 0 && (i64)sched.frame - seen <= 5) {
        int E = 0;
        const u32 *s0 = screen_picture_for(0, &E);
        hd_submit_lines();
        HdOutput *o = &hd_output[hd_parity & 1];
        if (o->scale < 2) o = &hd_output[hd_parity_previous & 1];
        const int S = o->scale;
        // Where the 3D drew nothing the ship stands on the yard's sand.
        const u32 *hd = S >= 2 && o->colour && o->width == S * E && E >= 256
                            ? hd_output_picture(*o, S * (E - 256) / 2, 256 * S, 0xFFD0B478u, ship_buf)
                            : nullptr;
        if (hd) {
            src = hd;
            stride = sw = 256 * S;
            sh = 192 * S;
        } else if (E >= 256 && s0) {
            src = s0;
            stride = E;
            sx = (E - 256) / 2;
        }
    }
    if (src) sprite_draw(src, stride, sx, 0, sw, sh, SX, SY, 256 * s, 192 * s, 256, m, 0, 0);
    // 6.
    int sets[8];
    if (ship_part_sets(sets)) {
        int count[9] = {}, best = 0;
        for (int v : sets) best = std::max(best, ++count[v]);
        std::sort(sets, sets + 8);
        const float b = 0.05f * H, d = b / 2, t = d / 14, ts = text_scale_snap(t), q = 0.4f * b;
        const float r = 8 * d + 7 * 0.45f * d;
        char of[16];
        snprintf(of, sizeof of, "%d of 8", best);
        const float label_w = text_width("Matching parts") * ts, of_w = text_width(of) * ts;
        const float bw = q + label_w + q + r + q + of_w + q;
        const float x = SX + (256 * s - bw) / 2, y = SY + 192 * s + 0.03f * H;
        fill_rect(x, y, bw, b, 0xFF1B140Cu, 200, 0.3f * b);
        text_draw(x + q, text_top(y, b, t), t, "Matching parts", 0xFFD9C79Au, 255);
        for (int j = 0; j < 8; j++) {
            const float dx = x + q + label_w + q + 1.45f * d * j, dy = y + (b - d) / 2;
            disc_draw(dx, dy, d, 0xFF000000u, 120);
            disc_draw(dx + 0.12f * d, dy + 0.12f * d, 0.76f * d, SET_COLOURS[sets[j]], 256);
        }
        text_draw(x + q + label_w + q + r + q, text_top(y, b, t), t, of, best == 8 ? 0xFFFFD54Au : 0xFFF1E3C0u, 255);
    }
    // 7.
    if (const u32 *lo = layer_picture_ready(LAYER_LOWER_FULL, nullptr))
        framed_picture(lo, 256, 0, 0, 256, 192, TX, TY, 256 * k, 192 * k, 256);
    touch_placement = {1, TX, TY, k, 256, 192, 1, 0};
    // 8.
    const bool choosing = steer_hint() != 0;
    const float ht = 0.62f * 0.06f * H / 14;
    text_draw(TX + 0.008f * H, TY - 0.01f * H - 0.06f * H + (0.06f * H - 14 * ht) / 2 - ht, ht,
              choosing ? "Choose a part" : "Customize your ship", 0xFFF1E3C0u, 255);
    // 9.
    const float c = 0.046f * H, gap = 0.26f * c, cy = TY + 192 * k + 0.03f * H;
    const char *second = choosing ? "Try on / Attach" : "Open";
    const float w1 = prompt_chip(0, 0, c, -1, 7, "Choose", 235, 0), w2 = prompt_chip(0, 0, c, -1, 0, second, 235, 0),
                w3 = prompt_chip(0, 0, c, -1, 3, "Back", 235, 0);
    const float total = w1 + gap + w2 + gap + w3;
    float cx = TX + (256 * k - total) / 2;
    cx = std::min(cx, W - 0.4f * g - total);
    prompt_chip(cx, cy, c, -1, 7, "Choose", 235, 1);
    prompt_chip(cx + w1 + gap, cy, c, -1, 0, second, 235, 1);
    prompt_chip(cx + w1 + gap + w2 + gap, cy, c, -1, 3, "Back", 235, 1);
    // 10.
    if (choosing) {
        const char *line = "The first press tries a part on, the second attaches it";
        const float ls = 0.42f * c / 14, lw = text_width(line) * text_scale_snap(ls);
        text_draw(TX + (256 * k - lw) / 2, cy + c + 0.018f * H, ls, line, 0xFFB9A47Au, 255);
    }
}

void map_marks_draw(int marks, int active) {
    compositor_view = "mark";
    const float W = (float)canvas.width, H = (float)canvas.height;
    int E = 0;
    const u32 *room = screen_picture_for(0, &E);
    // 1.
    if (room) backdrop_blur(room, E, 192, 165);
    // 2.
    const float e = 0.035f * H, d = 0.085f * H;
    float f = (W - 3 * e) / 2, g = 192 * f / 256;
    if (g > 0.74f * H) {
        g = 0.74f * H;
        f = 256 * g / 192;
    }
    const float x = (W - 2 * f - e) / 2, xr = x + f + e;
    // 3.
    if (const u32 *up = upper_full_picture()) framed_picture(up, 256, 0, 0, 256, 192, x, d, f, g, 256);
    // 4.
    int hw, hh, S;
    const u32 *hd = hd_compose_picture(&hw, &hh, &S);
    const int margin = (E - 256) / 2;
    if (hd && S > 1 && hw == E * S) framed_picture(hd, hw, S * margin, 0, 256 * S, 192 * S, xr, d, f, g, 256);
    else if (room) framed_picture(room, E, margin, 0, 256, 192, xr, d, f, g, 256);
    // 5.
    touch_placement = {1, xr, d, f / 256, 256, 192, 0, 0};
    // 6.
    const float r = 0.062f * H, ts = 0.56f * r / 16, top = d + g + 0.03f * H;
    const float tw = 0.8f * r + text_width("Your map") * text_scale_snap(ts);
    const float tx = x + (f - tw) / 2;
    fill_rect(tx, top, tw, r, 0xFF1B1D24u, 200, 0.3f * r);
    text_draw(tx + 0.4f * r, text_top(top, r, ts), ts, "Your map", 0xFFF6F1E4u, 255);
    // 7.
    const int o = active ? 245 : 120;
    const float L = 0.42f * r, cw = 0.8f * r + 4 * L, gap = 0.25f * r;
    const float w1 = prompt_chip(0, 0, r, -1, 7, "Move", o, 0), w2 = prompt_chip(0, 0, r, -1, 0, "Mark a torch", o, 0);
    const float total = w1 + gap + w2 + gap + cw;
    float cx = xr + (f - total) / 2;
    prompt_chip(cx, top, r, -1, 7, "Move", o, 1);
    cx += w1 + gap;
    prompt_chip(cx, top, r, -1, 0, "Mark a torch", o, 1);
    cx += w2 + gap;
    fill_rect(cx, top, cw, r, 0xFF1B1D24u, 200, 0.3f * r);
    for (int i = 0; i < 3; i++) {
        const float dx = cx + 0.4f * r + 1.5f * L * i, dy = top + (r - L) / 2;
        if (i < marks) {
            disc_draw(dx, dy, L, 0xFFF0703Au, 256);
            disc_draw(dx + 0.28f * L, dy + 0.28f * L, 0.44f * L, 0xFFFFE070u, 256);
        } else {
            disc_draw(dx, dy, L, 0xFF4A4E5Au, 256);
        }
    }
}
