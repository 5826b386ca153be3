// One frame of the settings menu drawn into a picture the menu loop owns: a
// paper panel with page tabs, items with values and sliders, an optional
// preview, the selected item's help and the key hints, over a darkened or
// blurred snapshot of the game.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include "compositor.h"
#include "control.h"

MenuRect menu_panel_rect;
MenuRect menu_slider_rects[MENU_SLIDERS_MAX];

namespace {

float side;  // 0 centred .. 1 beside the corner map

inline float unit(float k) { return text_scale_snap(k); }
inline float tw(const char *t, float k) { return (float)text_width(t) * unit(k); }

void text_centred(float cx, float y, float k, const char *t, u32 colour, int opacity) {
    text_draw(cx - tw(t, k) / 2, y, k, t, colour, std::min(opacity, 255));
}

}  // namespace

void menu_draw(u32 *pixels, int width, int height, const u32 *snapshot, int snap_w, int snap_h,
               const MenuState *m, MenuRect *tab_rects, MenuRect *item_rects, MenuRect *close_rect) {
    if (!pixels || width <= 0 || height <= 0 || !m) return;
    const Canvas saved = canvas;
    const int saved_recording = dirty_recording;
    const PendingBackground saved_bg = pending_background;
    canvas = {pixels, width, height};
    dirty_recording = 0;
    pending_background.pending = 0;
    const float W = (float)canvas.width, H = (float)height;
    const float open = std::clamp(m->open, 0.0f, 1.0f);
    const int a = (int)(open * 256);

    // 1-2: easing toward the side, the free space beside the corner map.
    const float target = m->map_beside && snapshot ? 1.0f : 0.0f;
    side += (target - side) * 0.3f;
    if (std::fabs(target - side) < 0.01f) side = target;
    const float map_h = H * corner_map_height_fraction(), map_w = 244 * map_h / 170;
    const float map_x = corner_map_x(map_w);
    const float left = map_x - 0.06f * H, right = W - (map_x + map_w) - 0.06f * H;
    const float kk = std::max(left, right) / (H * 0.86f * 1.32f);
    const float f = kk > 0.85f ? 0.85f : std::max(kk, 0.7f);

    // 3: backdrop.
    if (snapshot && side > 0.5f) {
        sprite_draw(snapshot, snap_w, 0, 0, snap_w, snap_h, 0, 0, W, H, 256, 0, 0, 0);
        fill_rect(0, 0, W, H, 0xFF000000u, 60, 0);
        // The map beside the panel: the last one the compositor drew, when
        // it drew none in this frame.
        if (corner_map_cache_valid && !corner_map_drawn_frame) {
            const float map_y = corner_map_y(H);
            framed_picture(corner_map_kept, 244, 0, 0, 244, 170, map_x, map_y, map_w, map_h, 235);
            rect_outline(map_x, map_y, map_w, map_h, 0.003f * H, 0xFFB8925Au, 235);
        }
    } else if (snapshot) {
        backdrop_immediate = 1;
        backdrop_blur(snapshot, snap_w, snap_h, 40 + (int)(open * 120));
        backdrop_immediate = 0;
    } else {
        fill_rect(0, 0, W, H, 0xFF101014u, 256, 0);
    }

    // 4: panel.
    const float p = (1 - (1 - f) * side) * H;
    const float hp = 0.86f * p, pw = std::min(1.32f * hp, 0.94f * W);
    const float y = (H - hp) / 2 + (1 - open) * 0.04f * p;
    const float side_x = right > left ? W - pw - 0.03f * H : 0.03f * H;
    const float x = (W - pw) / 2 + ((side_x - (W - pw) / 2) * side);
    menu_panel_rect = {x, y, pw, hp};
    fill_rect(x + 0.008f * p, y + 0.014f * p, pw, hp, 0xFF000000u, a / 2, 0.03f * p);
    fill_rect(x, y, pw, hp, 0xFF5A3C22u, a, 0.03f * p);
    const float in = 0.012f * p;
    fill_rect(x + in, y + in, pw - 2 * in, hp - 2 * in, 0xFFF1E3C0u, a, 0.021f * p);
    const float paper_h = hp - 2 * in;
    fill_rect(x + in, y + in + paper_h * 0.55f, pw - 2 * in, paper_h * 0.45f, 0xFFE9D7AEu, a / 2, 0.021f * p);
    const float io = 0.03f * p;
    rect_outline(x + io, y + io, pw - 2 * io, hp - 2 * io, 0.003f * p, 0xFFB8925Au, a);

    // 5: title and close button.
    text_centred(x + pw / 2, y + 0.045f * p, 0.052f * p / 14, "Settings", 0xFF4A3220u, a);
    const float cd = 0.05f * p, cx = x + pw - cd - 0.045f * p, cy = y + 0.045f * p;
    disc_draw(cx, cy, cd, 0xFFB8925Au, a);
    const float ck = 0.035f * p / 14;
    text_centred(cx + cd / 2, cy + (cd - 14 * unit(ck)) / 2, ck, "x", 0xFFF7F0DCu, a);
    if (close_rect) *close_rect = {cx, cy, cd, cd};

    // 6: tabs.
    const float yt = y + 0.13f * p, t = 0.058f * p;
    float tk = 0.6f * t / 14, margin = 0.9f * t, gap = 0.012f * p;
    float total = 0;
    for (int i = 0; i < m->page_count; i++) total += tw(m->page_names[i], tk) + margin;
    total += gap * (float)std::max(0, m->page_count - 1);
    if (total > 0.9f * pw) {
        const float s = 0.9f * pw / total;
        tk *= s;
        margin *= s;
        gap *= s;
        total *= s;
    }
    float tx = x + (pw - total) / 2;
    for (int i = 0; i < m->page_count; i++) {
        const float w = tw(m->page_names[i], tk) + margin;
        const bool cur = i == m->page;
        fill_rect(tx, yt, w, t, cur ? 0xFF7A5230u : 0xFFE2CFA2u, a, t / 2);
        text_centred(tx + w / 2, yt + (t - 14 * unit(tk)) / 2, tk, m->page_names[i], cur ? 0xFFF9EED2u : 0xFF5A3C22u, a);
        if (tab_rects) tab_rects[i] = {tx, yt, w, t};
        tx += w + gap;
    }

    // 7: rows and the preview.
    const float yr = yt + t + 0.035f * p;
    float xr = x + 0.07f * pw, rw = 0.86f * pw;
    float r = 0.068f * p, g = 0.008f * p, rk = 0.52f * r / 14;
    const int n = m->item_count;
    const float avail = (y + hp - 0.19f * p) - yr;
    if (n > 0 && (float)n * (r + g) > avail) {
        r = avail / (float)n - g;
        rk = ((r - 0.068f * p) * 0.4f + 0.068f * p * 0.52f) / 14;
    }
    if (m->preview_caption) {
        const float bw = 0.3f * pw;
        const float bh = m->preview && m->preview_width > 0 ? bw * (float)m->preview_height / (float)m->preview_width
                                                             : bw * 9 / 16;
        const float bx = x + 0.93f * pw - bw;
        const float gr = 0.006f * p;
        fill_rect(bx - gr, yr - gr, bw + 2 * gr, bh + 2 * gr, 0xFF5A3C22u, a, 0.008f * p);
        if (m->preview) {
            sprite_draw(m->preview, m->preview_width, 0, 0, m->preview_width, m->preview_height, bx, yr, bw, bh, a, 0, 0, 0);
        } else {
            fill_rect(bx, yr, bw, bh, 0xFFD9C79Cu, a, 0);
            text_centred(bx + bw / 2, yr + (bh - 14 * unit(rk)) / 2, rk, "Empty", 0xFF8A7048u, a);
        }
        text_centred(bx + bw / 2, yr + bh + 0.02f * p, rk, m->preview_caption, 0xFF6E5638u, a);
        rw -= bw + 0.03f * pw;
    }

    // 8: items.
    for (int i = 0; i < MENU_SLIDERS_MAX; i++) menu_slider_rects[i] = {0, 0, 0, 0};
    const float text_top_off = (r - 14 * unit(rk)) / 2;
    for (int i = 0; i < n; i++) {
        const MenuItem &it = m->items[i];
        const float iy = yr + (float)i * (r + g);
        const bool sel = i == m->selected;
        if (sel) {
            fill_rect(xr, iy, rw, r, 0xFFE6CF96u, a, r / 4);
            if (focus_brightness > 0 && a > 0) focus_frame(xr, iy, rw, r, r / 30);
        } else if (i & 1) {
            fill_rect(xr, iy, rw, r, 0xFFEADAB2u, a / 2, r / 4);
        }
        const char *label = it.label ? it.label : "";
        const float ty = iy + text_top_off;
        if (it.slider >= 0) {
            char pct[16];
            snprintf(pct, sizeof pct, "%d%%", it.slider);
            const float room = tw("100%", rk);
            const float end = xr + rw - 0.5f * r;
            text_draw(end - tw(pct, rk), ty, rk, pct, 0xFF7A3E12u, std::min(a, 255));
            const float trw = 0.3f * rw, trh = 0.18f * r;
            const float trx = end - room - 0.3f * r - trw, try_ = iy + (r - trh) / 2;
            fill_rect(trx, try_, trw, trh, 0xFFCDB78Cu, a, trh / 2);
            const float fillw = trw * (float)std::clamp(it.slider, 0, 100) / 100;
            fill_rect(trx, try_, fillw, trh, 0xFFA8642Au, a, trh / 2);
            const float kr = 0.26f * r;
            disc_draw(trx + fillw - kr, iy + r / 2 - kr, 2 * kr, sel ? 0xFF7A3E12u : 0xFF8E5C34u, a);
            const float kc = 2 * kr * 0.55f;
            disc_draw(trx + fillw - kc / 2, iy + r / 2 - kc / 2, kc, 0xFFF3E2B8u, a);
            if (i < MENU_SLIDERS_MAX) menu_slider_rects[i] = {trx, try_, trw, trh};
            text_draw(xr + 0.4f * r, ty, rk, label, 0xFF3A2814u, std::min(a, 255));
        } else if (it.value[0]) {
            text_draw(xr + 0.4f * r, ty, rk, label, 0xFF3A2814u, std::min(a, 255));
            const float vw = tw(it.value, rk);
            const float vx = xr + rw - 0.5f * r - vw;
            text_draw(vx, ty, rk, it.value, 0xFF7A3E12u, std::min(a, 255));
            if (it.arrows) {
                text_draw(vx - 0.3f * r - tw("<", rk), ty, rk, "<", 0xFF7A3E12u, std::min(a, 255));
                text_draw(vx + vw + 0.3f * r, ty, rk, ">", 0xFF7A3E12u, std::min(a, 255));
            }
        } else {
            text_centred(xr + rw / 2, ty, rk, label, 0xFF3A2814u, a);
        }
        if (item_rects) item_rects[i] = {xr, iy, rw, r};
    }

    // 9: help text of the selected item, near the bottom above the hints.
    if (m->selected >= 0 && m->selected < n && m->items[m->selected].help) {
        const float hk = 0.028f * p / 14;
        const std::string help = m->items[m->selected].help;
        std::string first = help, second;
        if (tw(help.c_str(), hk) > 0.84f * pw) {
            for (size_t sp = help.rfind(' '); sp != std::string::npos && sp > 0; sp = help.rfind(' ', sp - 1)) {
                if (tw(help.substr(0, sp).c_str(), hk) <= 0.84f * pw) {
                    first = help.substr(0, sp);
                    second = help.substr(sp + 1);
                    break;
                }
            }
        }
        const float line = 16 * unit(hk);
        const float hy = y + hp - 0.16f * p;
        text_centred(x + pw / 2, second.empty() ? hy + line / 2 : hy, hk, first.c_str(), 0xFF5A3C22u, a);
        if (!second.empty()) text_centred(x + pw / 2, hy + line, hk, second.c_str(), 0xFF5A3C22u, a);
    }

    // 10: key hints.
    const float ch = 0.042f * p, hy = y + hp - 0.08f * p;
    const int style = pad_style_get();
    struct Hint {
        int kind;
        const char *key, *label;
    };
    const Hint kb[4] = {{-1, "Arrows", "Choose"}, {-1, "Q / E", "Page"}, {0, "Enter", "Select"},
                        {3, "Esc", "Back to the game"}};
    const Hint pad[4] = {{-1, "D-pad", "Choose"}, {-1, style == 2 ? "L1 / R1" : "LB / RB", "Page"},
                         {0, "Enter", "Select"}, {3, "Esc", "Back to the game"}};
    const Hint *hints = style ? pad : kb;
    float total_w = 0;
    for (int i = 0; i < 4; i++) total_w += menu_key_row(0, 0, ch, hints[i].kind, hints[i].key, hints[i].label, 0);
    float hx = x + (pw - total_w) / 2;
    if (a > 0)
        for (int i = 0; i < 4; i++) hx += menu_key_row(hx, hy, ch, hints[i].kind, hints[i].key, hints[i].label, 1);

    // 11: the canvas back.
    canvas = saved;
    dirty_recording = saved_recording;
    pending_background = saved_bg;
}
