// Ordinary play: the 3D field fills the canvas, the upper screen's map sits
// in a corner and fades out of the way, a white text box of the upper
// screen is cut out and shown over the field, and the widened field's
// margins are covered where the game frames its picture with black.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "control.h"
#include "png.h"
#include "services.h"
#include "compositor_views.h"
#include "engine2d.h"
#include "io9.h"
#include "machine.h"
#include "scheduler.h"
#include "settings.h"

int map_hidden_by_marker;
int corner_map_hidden_get();

namespace {
float map_fade = 1.0f;
int story_latch;
u64 story_frame;  // 0 = none
struct EdgeCover {
    int active, hits, misses, last_edge, last_hit;
    int circle_frames;
    float cx, cy, r;
    int drawn;
} ec;
u32 cutout[256 * 56];

const u32 *field_picture(int *w) { return screen_picture_for(0, w); }

void field_draw() {
    screen_draw(0, canvas.width / 2.0f, 0, (float)canvas.height);
    edge_cover_draw();
    story_latch = 0;
}

void show_storybook(int k) {
    const u32 *other = story_latch || k == 2 ? layer_picture_ready(LAYER_B_FULL, nullptr) : nullptr;
    storybook_draw(other);
    story_latch = 1;
}

// The opening scene's story pictures: true when the storybook was shown.
bool story_scan(int k) {
    const u32 *up = upper_full_picture();
    int bright = 0, x0 = 256, y0 = 192, x1 = -1, y1 = -1;
    if (up)
        for (int y = 0; y < 192; y++)
            for (int x = 0; x < 256; x++)
                if (sum3(up[y * 256 + x]) > 59) {
                    bright++;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
    if (bright) {
        const int area = (x1 - x0 + 1) * (y1 - y0 + 1);
        if (y0 > 55 && y1 <= 150 && (area < 3000 || bright * 100 <= area * 45)) {
            story_frame = sched.frame;
            show_storybook(k);
            return true;
        }
        story_frame = 0;
        return false;
    }
    if (story_frame && sched.frame - story_frame <= 149) {
        int w;
        const u32 *f = field_picture(&w);
        if (!f) return false;
        const int e = (w - 256) / 2;
        int samples = 0, dark = 0;
        for (int row : {2, 189})
            for (int x = 0; x < 256; x += 4) {
                samples++;
                if (sum3(f[(size_t)row * w + x + e]) <= 59) dark++;
            }
        if (dark * 4 < samples) {
            show_storybook(k);
            return true;
        }
    }
    return false;
}

// The upper screen's white text box, cut out of rows 140-191.
void text_box_draw() {
    const u32 *up = upper_full_picture();
    if (!up) return;
    int r0 = -1, r1 = -1;
    for (int y = 140; y < 192; y++) {
        int white = 0;
        for (int x = 8; x < 248; x += 2) {
            const u32 p = up[y * 256 + x];
            if ((p >> 16 & 0xFF) > 185 && (p >> 8 & 0xFF) > 185 && (p & 0xFF) > 170) white++;
        }
        if (white >= 66) {
            if (r0 < 0) r0 = y;
            r1 = y;
        }
    }
    if (r0 < 0 || r1 - r0 <= 13) return;
    const int n = std::min(r1 - r0 + 1, 56);
    memset(cutout, 0, sizeof cutout);
    int hist[256] = {};
    for (int j = 0; j < n; j++)
        for (int x = 0; x < 256; x++) {
            if (x <= 19 || x > 241 || j < 3 || j >= n - 3) continue;
            const u32 p = up[(r0 + j) * 256 + x];
            const int R = p >> 16 & 0xFF, G = p >> 8 & 0xFF, B = p & 0xFF, s = R + G + B;
            const int c = std::max({R, G, B}) - std::min({R, G, B});
            const bool red = R > 150 && G < 110 && B < 110 && R - G > 70;
            u32 out = 0;
            if ((s < 210 && c < 48) || red) out = 0xFF000000u | (p & 0xFFFFFF);
            else if (s >= 210 && s < 560 && c < 40) out = (u32)((690 - s) * 255 / 480) << 24 | 0x2A241Au;
            if (out) {
                cutout[j * 256 + x] = out;
                hist[x]++;
            }
        }
    // The biggest group of columns (gaps of more than 12 empty columns part them).
    int best_a = -1, best_b = -1, best_sum = 0, a = -1, b = -1, sum = 0, gap = 0;
    for (int x = 0; x <= 256; x++) {
        const int h = x < 256 ? hist[x] : 0;
        if (h) {
            if (a < 0) a = x;
            b = x;
            sum += h;
            gap = 0;
        } else if (a >= 0 && ++gap > 12) {
            if (sum > best_sum) {
                best_sum = sum;
                best_a = a;
                best_b = b;
            }
            a = -1;
            sum = 0;
            gap = 0;
        }
    }
    if (a >= 0 && sum > best_sum) {
        best_sum = sum;
        best_a = a;
        best_b = b;
    }
    if (best_a < 0) return;
    int first = -1, last = -1;
    for (int j = 0; j < n; j++)
        for (int x = 0; x < 256; x++) {
            if (x < best_a || x > best_b) cutout[j * 256 + x] = 0;
            else if (cutout[j * 256 + x]) {
                if (first < 0) first = j;
                last = j;
            }
        }
    if (first < 0) return;
    const int width = best_b - best_a + 1, rows = last - first + 1;
    if (remark_draw(width)) return;
    const float W = (float)canvas.width, H = (float)canvas.height;
    const float u = (float)std::max(1L, std::lround(H / 320)), pad = 7 * u;
    const float bw = u * width + 2 * pad, bh = u * rows + 1.6f * pad;
    const float x = (W - bw) / 2, y = H * 0.965f - bh;
    fill_rect(x + u, y + 2 * u, bw, bh, 0xFF10140Cu, 90, 0.3f * bh);
    fill_rect(x, y, bw, bh, 0xFFF3F0E2u, 240, 0.3f * bh);
    sprite_draw(cutout, 256, best_a, first, width, rows, x + pad, y + 0.8f * pad, width * u, rows * u, 256, 0, 0, 1);
    remark_shown_picture();
}

void view_field(int p) {
    compositor_view = "field";
    const float H = (float)canvas.height;
    const u32 m = io9_read(0x0400006C, 2);
    const int factor = (int)(m & 31);
    const int b = brightness_factor(0);
    const u32 dA = display_control(0);
    if (dA & 0x2000) {
        const u32 win = io9_read(0x04000044, 2);
        const int top = win >> 8, bottom = win & 0xFF;
        if (top >= 9 || (top < bottom && bottom <= 183)) p = 1;
    }
    const float hm = H * corner_map_height_fraction(), wm = hm * 244 / 170;
    const float x0 = corner_map_x(wm), y0 = corner_map_y(H);
    const float mg = H * 0.06f;
    bool overlap = false;
    if (!scene_is("sea") && touch_placement.valid) {
        float px, py;
        last_pen_point(&px, &py);
        float cx, cy;
        touch_to_canvas(touch_placement, px, py, &cx, &cy);
        if (x0 - mg < cx && cx < x0 + wm + mg && y0 - 2 * mg < cy && cy < y0 + hm + mg / 2) overlap = true;
    }
    float ax, ay;
    const char *atext;
    if (action_prompt(&ax, &ay, &atext) && x0 - mg < ax && ax < x0 + wm + mg && y0 - mg < ay && ay < y0 + hm + 2 * mg)
        overlap = true;
    float tx, ty;
    int tk;
    const bool marker = target_marker_pos(&tx, &ty, &tk) || list_row_count() > 0;
    map_hidden_by_marker = marker;
    const float target = marker ? 0.0f : overlap ? 0.18f : 1.0f;
    map_fade += (target - map_fade) * 0.18f;
    const bool may_show = overlay_play_mode() == 1 && !title_menu_active();
    if (may_show) {
        corner_map_gimmick_brightness = map_peek_long_hold || p || ec.drawn ? 0 : b;
    } else {
        compositor_view = "panel";
        corner_map_gimmick_brightness = 0;
    }
    if (map_peek_long_hold) {
        corner_map_draw(1, b);
        return;
    }
    if (may_show && factor != 16 && !corner_map_hidden_get() && (scene_is("sea") || (!p && !ec.drawn)))
        corner_map_draw(0, (int)(b * map_fade));
    if (scene_is("sea") || scene_is("boss_last2")) {
        if (!remark_draw(-1)) text_box_draw();
    }
}

void view_field_text() {
    compositor_view = "field+text";
    int w, h;
    const u32 *b = layer_picture_ready(LAYER_B_FULL, nullptr);
    const u32 *panel = b ? panel_extract(b, &w, &h) : nullptr;
    if (panel) text_panel_draw(panel, w, h, 0);
}
}  // namespace

void text_panel_draw(const u32 *panel, int w, int h, int bottom) {
    const float W = (float)canvas.width, H = (float)canvas.height;
    float s = 0.8f * H / 192;
    if (w * s > 0.62f * W) s = 0.62f * W / w;
    const float y = bottom ? 0.96f * H - h * s : 0.1f * H;
    sprite_draw(panel, w, 0, 0, w, h, (W - w * s) / 2, y, w * s, h * s, 250, 0, 0, 1);
}

void field_view_step() {
    int bx0, by0, bx1, by1;
    const int k = screen_kind_detect(&bx0, &by0, &bx1, &by1);
    const int p = scene_byte_flag();
    int a = 0, b = 0;
    const bool panel = ui_panel_state(&a, &b);
    const bool demo_op = scene_is("demo_op");
    if (k == 0 && panel) {
        if (!demo_op || !story_scan(k)) {
            story_latch = 0;
            map_marks_draw(a, b);
        }
        return;
    }
    if (demo_op) {
        if (story_scan(k)) return;
        if (panel && k == 0) {
            map_marks_draw(a, b);
            return;
        }
    } else {
        story_frame = 0;
    }
    field_draw();
    if (k == 2) view_field_text();
    else if (k == 1) compositor_view = "field (no map)";
    else view_field(p);
}

void edge_cover_draw() {
    static const bool off = getenv("QM_NOEDGECOVER") != nullptr, log = getenv("QM_EDGELOG") != nullptr;
    ec.drawn = 0;
    const int e = frame_extra_width(), d = 256 + 2 * e;
    int w = 0;
    const u32 *pic = e > 0 ? screen_picture_wide(0, &w) : nullptr;
    if (e <= 0 || d <= 267 || off || !pic || w != d) {
        ec.active = ec.hits = ec.misses = 0;
        return;
    }
    const u32 dA = display_control(0);
    const u32 win = io9_read(0x04000044, 2);
    const int top = win >> 8, bottom = win & 0xFF;
    const bool cine = (dA & 0x2000) && top >= 9;
    bool hit = false;
    int le = -1, re = -1, edge = -1;
    if (cine) {
        if (top + 40 < bottom && bottom <= 192) {
            le = edge_column_find(pic, d, e, 0, top + 2, bottom - 2);
            re = edge_column_find(pic, d, e, 1, top + 2, bottom - 2);
            if (le >= 0 && re >= 0 && std::abs(le - re) <= 4) {
                hit = true;
                edge = std::max(le, re);
            }
        }
    } else {
        int L = 0, Ld = 0, R = 0, Rd = 0;
        auto avg = [&](int y, int a, int b) {
            int s = 0, n = 0;
            for (int x = a; x <= b; x++)
                if (x >= 0 && x < d) {
                    s += sum3(pic[(size_t)y * d + x]);
                    n++;
                }
            return n ? s / n : -1;
        };
        for (int y = 0; y < 192; y += 2) {
            const int il = avg(y, e + 1, e + 4), ol = avg(y, e - 5, e - 1);
            const int ir = avg(y, e + 251, e + 254), orr = avg(y, e + 257, e + 260);
            if (ol > 90) {
                L++;
                if (il >= 0 && il < 24) Ld++;
            }
            if (orr > 90) {
                R++;
                if (ir >= 0 && ir < 24) Rd++;
            }
        }
        hit = L >= 20 && R >= 20 && Ld * 10 >= L * 8 && Rd * 10 >= R * 8;
    }
    if (hit) {
        ec.hits++;
        ec.misses = 0;
    } else {
        ec.misses++;
        ec.hits = 0;
    }
    if (log && hit != (bool)ec.last_hit)
        fprintf(stderr, "[edge] f%llu break %d (cine %d, %d %d)\n", (unsigned long long)sched.frame, hit, cine, le, re);
    ec.last_hit = hit;
    if (!ec.active && ec.hits >= (cine ? 3 : 1)) ec.active = 1;
    if (ec.active && ec.misses >= (cine ? 20 : 12)) ec.active = 0;
    if (hit && edge >= 0) ec.last_edge = edge;
    if (!ec.active) return;
    const float W = (float)canvas.width, H = (float)canvas.height, u = H / 192;
    const float xl = e * u + (W - d * u) / 2;
    ec.drawn = 1;
    auto black = [&] {
        fill_rect(0, 0, xl, H, 0xFF000000u, 256, 0);
        fill_rect(W - xl, 0, xl, H, 0xFF000000u, 256, 0);
    };
    if (cine) {
        const int ed = ec.last_edge;
        if ((d - 256) / 4 >= ed) {
            const float lw = (ed + 2) * u + (W - d * u) / 2;
            for (int y = 0; y < 192; y++) {
                auto mix = [&](int c1, int c2) {
                    c1 = std::clamp(c1, 0, d - 1);
                    c2 = std::clamp(c2, 0, d - 1);
                    const u32 p = pic[(size_t)y * d + c1], q = pic[(size_t)y * d + c2];
                    return 0xFF000000u | (((p >> 16 & 0xFF) + (q >> 16 & 0xFF)) / 2) << 16 |
                           (((p >> 8 & 0xFF) + (q >> 8 & 0xFF)) / 2) << 8 | ((p & 0xFF) + (q & 0xFF)) / 2;
                };
                fill_rect(0, y * u, lw, u + 0.5f, mix(ed + 2, ed + 3), 256, 0);
                fill_rect(W - lw, y * u, lw, u + 0.5f, mix(d - ed - 4, d - ed - 3), 256, 0);
            }
        } else {
            black();
        }
        return;
    }
    float cx, cy, r;
    if (circle_fit(pic, d, 0, &cx, &cy, &r)) {
        ec.cx = cx;
        ec.cy = cy;
        ec.r = r;
        ec.circle_frames = 6;
    } else if (ec.circle_frames > 0) {
        ec.circle_frames--;
        cx = ec.cx;
        cy = ec.cy;
        r = ec.r;
    } else {
        black();
        return;
    }
    const float off_x = (W - d * u) / 2, band = u / 2;
    const float lx1 = xl + 1.5f * u, rx0 = W - xl - 1.5f * u;
    for (float y = 0; y < H; y += band) {
        const float dy = (y + band / 2) / u - cy;
        float c0 = 1e9f, c1 = -1e9f;
        if (dy * dy < r * r) {
            const float h = std::sqrt(r * r - dy * dy);
            c0 = (cx - h) * u + off_x;
            c1 = (cx + h) * u + off_x;
        }
        auto cover = [&](float a, float b) {
            // The black area minus the chord.
            if (c1 <= a || c0 >= b) {
                fill_rect(a, y, b - a, band, 0xFF000000u, 256, 0);
                return;
            }
            if (c0 > a) fill_rect(a, y, c0 - a, band, 0xFF000000u, 256, 0);
            if (c1 < b) fill_rect(c1, y, b - c1, band, 0xFF000000u, 256, 0);
        };
        cover(0, lx1);
        cover(rx0, W);
    }
}
float corner_map_fade_get() { return map_fade; }
