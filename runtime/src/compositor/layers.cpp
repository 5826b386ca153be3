// The extra layer pictures the compositor asks the 2D renderer for, the
// picture ledger grabbed from the high-resolution 3D for the shop, and the
// small picture tests that recognise what the game is showing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "control.h"
#include "png.h"
#include "services.h"
#include "compositor.h"
#include "compositor_views.h"
#include "engine2d.h"
#include "io9.h"
#include "raster.h"
#include "scheduler.h"

u32 layer_request_word;
int menu_layers_wanted, board_wanted, dual3d_flag;
int capture_engine = -1;
u32 capture_mask;
int back_layer_chosen[2] = {-1, -1};
LedgerEntry ledger[2];
int ledger_grab_request;

int nav_state();
int pad_style_get();
int key_bindings_generation();
int pad_bindings_generation();
extern int shop_analysis_counter;

namespace {
u32 pictures[LAYER_PICTURES][768 * 192];
u32 panel_out[256 * 256];
int grab_dumps;

void request(int engine, int mask, int widened, int backdrop, int mode, int which) {
    if (layer_request_count >= LAYER_REQUESTS_MAX) return;
    layer_requests[layer_request_count++] = {engine & 1, mask, widened, backdrop, mode, pictures[which], 0, 0, 0};
}

u32 bgcnt(int engine, int bg) { return io9_read((engine ? 0x04001008 : 0x04000008) + 2 * bg, 2); }
bool shows_3d(int engine) { return engine == 0 && (display_control(0) & 8); }
}  // namespace

u32 *layer_picture(int which) { return pictures[std::clamp(which, 0, LAYER_PICTURES - 1)]; }

const u32 *layer_picture_ready(int which, int *width) {
    const u32 *p = layer_picture(which);
    const LayerPassRequest *r = layer_request_done(p);
    if (width) *width = r ? (int)r->result_width : 0;
    return r ? p : nullptr;
}

void layer_list_build(int a) {
    a &= 1;
    layer_request_count = 0;
    if (capture_engine >= 0) request(capture_engine, (int)capture_mask, 0, 0, 0, LAYER_CAPTURE);
    const u32 w = layer_request_word;
    if (w & 0x10) request(a, 31, 0, 1, 0, LAYER_UPPER_FULL);
    if (w & 0x01) request(a ^ 1, 31, 0, 1, 0, LAYER_LOWER_FULL);
    if (w & 0x02) request(0, 30, 0, 0, 0, LAYER_A_2D);
    if (w & 0x04) request(1, 31, 0, 0, 1, LAYER_B_FULL);
    if (w & 0x08) request(0, 30, 1, 0, 1, LAYER_A_2D_WIDE);
    back_layer_chosen[0] = back_layer_chosen[1] = -1;
    if (menu_layers_wanted && layer_request_count < 16) {
        for (int turn = 0; turn < 2; turn++) {
            const int e = turn == 0 ? a : a ^ 1;
            const u32 d = display_control(e);
            int back = -1, best = -1;
            for (int bg = 0; bg < 4; bg++) {
                if (!(d & (0x100u << bg))) continue;
                if (bg == 0 && shows_3d(e)) continue;
                const int pr = (int)(bgcnt(e, bg) & 3);
                if (pr >= best) {
                    best = pr;
                    back = bg;
                }
            }
            back_layer_chosen[turn] = back;
            if (back < 0) continue;
            int front = 31 & ~(1 << back);
            if (shows_3d(e)) front &= ~1;
            request(e, 1 << back, 0, 0, 0, LAYER_BACK0 + turn);
            request(e, front, 0, 0, 1, LAYER_FRONT0 + turn);
        }
        request(a ^ 1, 16, 0, 0, 1, LAYER_OBJ);
    }
    if (board_wanted && layer_request_count < 18) {
        request(a ^ 1, 4, 0, 1, 0, LAYER_BOARD1);
        request(a, 27, 0, 0, 0, LAYER_BOARD2);
        request(a ^ 1, 27, 0, 0, 0, LAYER_BOARD3);
    }
    if (nav_state() && layer_request_count < 17) {
        const int e = a ^ 1;
        const u32 d = display_control(e);
        for (int bg = 0; bg < 4; bg++) {
            if (!(d & (0x100u << bg))) continue;
            if (bg == 0 && shows_3d(e)) continue;
            request(e, 1 << bg, 0, 0, 1, LAYER_SINGLE_BG0 + bg);
        }
    }
}

// The frame step asks for the list before the screens are composed; the
// compositor built it at the end of its last frame. Outside the Single
// screen layout nothing but a control-command capture is wanted.
void layer_requests_build() {
    extern int compositor_active_layout();
    if (!compositor_active_layout()) {
        layer_request_word = 0;
        menu_layers_wanted = board_wanted = 0;
        layer_list_build(display_swap() ? 0 : 1);
    }
}

int ledger_grab(int i) {
    i &= 1;
    static const int rect[2][4] = {{51, 0, 154, 140}, {16, 16, 224, 148}};
    if (i == 1) {
        if (!ledger_grab_request) return 0;
        ledger_grab_request = 0;
    }
    LedgerEntry &e = ledger[i];
    const int w = rect[i][2], h = rect[i][3];
    const size_t need = (size_t)w * h * 64;
    if (e.capacity < need) {
        u32 *grown = (u32 *)realloc(e.pixels, need * sizeof(u32));
        if (!grown) {
            free(e.pixels);
            e.pixels = nullptr;
            e.capacity = 0;
            return 0;
        }
        e.pixels = grown;
        e.capacity = need;
    }
    int S = 0;
    if (!hd_draw_band(rect[i][0], rect[i][1], w, h, e.pixels, (int)std::min(need, (size_t)0x7FFFFFFF), &S) || S <= 0)
        return 0;
    e.width = S * w;
    e.height = S * h;
    e.scale = S;
    e.frame = (i64)sched.frame;
    const size_t n = (size_t)e.width * e.height;
    static const char *dump = getenv("QM_LEDGERDUMP");
    if (dump && grab_dumps < 6) {
        grab_dumps++;
        std::vector<u32> pic(n), ids(n);
        for (size_t k = 0; k < n; k++) {
            const u32 p = e.pixels[k], id = p >> 24 & 63;
            pic[k] = p | 0xFF000000u;
            ids[k] = (p >> 24 & 0x80) ? 0xFF000000u | ((id * 0x25) & 0xFF) << 16 | ((id * 0x5B) & 0xFF) << 8 |
                                            ((id * 53) & 0xFF)
                                      : 0xFF000000u;
        }
        char path[1100];
        snprintf(path, sizeof path, "%s/grab%d_scr%d.png", dump, grab_dumps, i);
        png_write(path, pic.data(), e.width, e.height, 1);
        snprintf(path, sizeof path, "%s/id%d_scr%d.png", dump, grab_dumps, i);
        png_write(path, ids.data(), e.width, e.height, 1);
    }
    if (i == 0)
        for (size_t k = 0; k < n; k++) e.pixels[k] |= 0xFF000000u;
    static const bool log = getenv("QM_LEDGERLOG") != nullptr;
    if (log) fprintf(stderr, "[ledger] f%llu grab scr %d S %d\n", (unsigned long long)sched.frame, i, S);
    return 1;
}

int screen_kind_detect(int *x0, int *y0, int *x1, int *y1) {
    const u32 *p = upper_full_picture();
    int dark = 0, mnx = 256, mny = 192, mxx = -1, mxy = -1;
    if (p) {
        for (int y = 0; y < 192; y += 2)
            for (int x = 0; x < 256; x += 2) {
                if (sum3(p[y * 256 + x]) <= 59) {
                    dark++;
                    continue;
                }
                mnx = std::min(mnx, x);
                mxx = std::max(mxx, x);
                mny = std::min(mny, y);
                mxy = std::max(mxy, y);
            }
    } else {
        dark = 96 * 128;
    }
    if (mxx < 0) mnx = mny = mxx = mxy = 0;
    if (x0) *x0 = mnx;
    if (y0) *y0 = mny;
    if (x1) *x1 = mxx + 2;
    if (y1) *y1 = mxy + 2;
    if (dark > 11919) return 1;
    if (mny > 60 && dark > 6758 && mxx - mnx >= 121) return 2;
    return 0;
}

bool drawn_box(const u32 *pic, int stride, int w, int h, int step, int *x0, int *y0, int *x1, int *y1) {
    int mnx = w, mny = h, mxx = -1, mxy = -1;
    for (int y = 0; y < h; y += step)
        for (int x = 0; x < w; x += step)
            if (pic[(size_t)y * stride + x] >> 24) {
                mnx = std::min(mnx, x);
                mxx = std::max(mxx, x);
                mny = std::min(mny, y);
                mxy = std::max(mxy, y);
            }
    *x0 = mnx;
    *y0 = mny;
    *x1 = mxx;
    *y1 = mxy;
    return mxx >= 0;
}

const u32 *panel_find(const u32 *pic, int *width, int *height) {
    if (!pic) return nullptr;
    int mnx, mny, mxx, mxy;
    if (!drawn_box(pic, 256, 256, 192, 2, &mnx, &mny, &mxx, &mxy) || mxx - mnx < 120 || mxy - mny < 24 ||
        mxy - mny > 110)
        return nullptr;
    return panel_extract(pic, width, height);
}

const u32 *panel_extract(const u32 *pic, int *width, int *height) {
    if (!pic) return nullptr;
    // 1. Everything drawn.
    int bx0, by0, bx1, by1;
    if (!drawn_box(pic, 256, 256, 192, 1, &bx0, &by0, &bx1, &by1)) return nullptr;
    // 2. The largest bright region (4-connected), filled with an explicit stack.
    static i32 label[256 * 192];
    static i32 stack[256 * 192];
    memset(label, 0, sizeof label);
    int best = 0, rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0, next = 0;
    auto bright = [&](int i) { return (pic[i] >> 24) && sum3(pic[i]) >= 120; };
    for (int start = 0; start < 256 * 192; start++) {
        if (label[start] || !bright(start)) continue;
        next++;
        int sp = 0, count = 0, ax0 = 256, ay0 = 192, ax1 = -1, ay1 = -1;
        stack[sp++] = start;
        label[start] = next;
        while (sp) {
            const int i = stack[--sp], x = i & 255, y = i >> 8;
            count++;
            ax0 = std::min(ax0, x);
            ax1 = std::max(ax1, x);
            ay0 = std::min(ay0, y);
            ay1 = std::max(ay1, y);
            const int nb[4] = {x > 0 ? i - 1 : -1, x < 255 ? i + 1 : -1, y > 0 ? i - 256 : -1, y < 191 ? i + 256 : -1};
            for (int k = 0; k < 4; k++)
                if (nb[k] >= 0 && !label[nb[k]] && bright(nb[k])) {
                    label[nb[k]] = next;
                    stack[sp++] = nb[k];
                }
        }
        if (count > best) {
            best = count;
            rx0 = ax0;
            ry0 = ay0;
            rx1 = ax1;
            ry1 = ay1;
        }
    }
    // 3. A large region well inside everything drawn is the panel itself.
    int x0 = bx0, y0 = by0, x1 = bx1, y1 = by1;
    bool clean = false;
    if (best >= 2000 && (rx0 - bx0 > 6 || bx1 - rx1 > 6 || ry0 - by0 > 6 || by1 - ry1 > 6)) {
        x0 = std::max(0, rx0 - 2);
        y0 = std::max(0, ry0 - 2);
        x1 = std::min(255, rx1 + 2);
        y1 = std::min(191, ry1 + 2);
        clean = true;
    }
    const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
    // 4. Dark-marked rows against the reference colour.
    const int ref = sum3(pic[((y0 + y1) / 2) * 256 + std::min(255, x0 + 3)]);
    int first = -1, last = -1;
    for (int y = y0; y <= y1; y++)
        for (int x = x0 + 4; x <= x1 - 4; x++) {
            const u32 p = pic[y * 256 + x];
            if ((p >> 24) && sum3(p) < ref - 200) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    // 5. A panel cut off by the screen's bottom is completed by mirroring.
    int n = bh;
    if (y1 >= 189 && first >= 0 && !(first + last < y0 + y1)) n = std::min(256, first + last - 2 * y0 + 1);
    // 6.
    for (int j = 0; j < n; j++) {
        int src = j < bh ? j : n - j - 1;
        src = std::clamp(src, 0, bh - 1);
        memcpy(panel_out + (size_t)j * bw, pic + (size_t)(y0 + src) * 256 + x0, bw * sizeof(u32));
    }
    // 7.
    if (clean)
        for (int j = 0; j < bh && j < n; j++)
            for (int i = 0; i < bw; i++) {
                if (!(i < 4 || i >= bw - 4 || j < 4 || j >= bh - 4)) continue;
                u32 &p = panel_out[(size_t)j * bw + i];
                if (sum3(p) < 40) p = 0;
            }
    *width = bw;
    *height = n;
    return panel_out;
}

int circle_fit(const u32 *pic, int stride, int c0, float *cx_out, float *cy_out, float *r_out) {
    struct Row {
        float y, half, centre;
    };
    std::vector<Row> rows;
    auto lit = [&](int y, int x) { return x >= 0 && x < stride && sum3(pic[(size_t)y * stride + x]) > 45; };
    for (int y = 0; y < 192; y++) {
        int l = -1, r = -1;
        for (int x = c0; x <= c0 + 254; x++)
            if (lit(y, x) && lit(y, x + 1)) {
                l = x;
                break;
            }
        for (int x = c0 + 255; x > c0; x--)
            if (lit(y, x) && lit(y, x - 1)) {
                r = x;
                break;
            }
        if (l < 0 || r < 0) continue;
        if (l > c0 + 1 && r <= c0 + 253 && r - l >= 6)
            rows.push_back({y + 0.5f, (r - l + 1) / 2.0f, (l + r + 1) / 2.0f});
    }
    if (rows.size() < 6) return 0;
    std::vector<float> centres;
    for (const Row &r : rows) centres.push_back(r.centre);
    std::sort(centres.begin(), centres.end());
    const float mx = centres[centres.size() / 2];
    std::vector<Row> kept;
    for (const Row &r : rows)
        if (std::fabs(r.centre - mx) < 4) kept.push_back(r);
    bool done = false;
    float cy = 0, r2 = 0;
    for (int round = 0; round < 3; round++) {
        if (kept.size() < 6) break;
        float ymin = kept[0].y, ymax = kept[0].y;
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const Row &r : kept) {
            ymin = std::min(ymin, r.y);
            ymax = std::max(ymax, r.y);
            const double v = (double)r.y * r.y + (double)r.half * r.half;
            sx += r.y;
            sy += v;
            sxx += (double)r.y * r.y;
            sxy += r.y * v;
        }
        if (ymax - ymin < 10) break;
        const double n = (double)kept.size(), det = n * sxx - sx * sx;
        if (std::fabs(det) < 1e-6) break;
        const double s = (n * sxy - sx * sy) / det, c = (sy - s * sx) / n;
        const float ncy = (float)(s / 2), nr2 = (float)(c + (s / 2) * (s / 2));
        if (nr2 <= 4) return 0;
        cy = ncy;
        r2 = nr2;
        done = true;
        std::vector<Row> next;
        for (const Row &r : kept) {
            const float d = r2 - (r.y - cy) * (r.y - cy);
            const float pred = d > 0 ? std::sqrt(d) : 0;
            if (pred - r.half <= 3) next.push_back(r);
        }
        kept.swap(next);
    }
    if (!done) return 0;
    *cx_out = mx;
    *cy_out = cy;
    *r_out = std::sqrt(r2);
    return 1;
}

int edge_column_find(const u32 *pic, int width, int limit, int right, int first, int end) {
    if (!pic || first >= end || limit < -3 || width <= 13) return -1;
    int content = 0;
    for (int y = first; y < end; y += 2) {
        const u32 outer = pic[(size_t)y * width + (right ? width - 1 : 0)], mid = pic[(size_t)y * width + width / 2];
        if (sum3(outer) + sum3(mid) > 30) content++;
    }
    if (content <= 15) return -1;
    auto avg = [&](int y, int a, int b, int *rgb) {
        int n = 0;
        rgb[0] = rgb[1] = rgb[2] = 0;
        for (int x = a; x < b; x++) {
            if (x < 0 || x >= width) continue;
            const u32 p = pic[(size_t)y * width + x];
            rgb[0] += p >> 16 & 0xFF;
            rgb[1] += p >> 8 & 0xFF;
            rgb[2] += p & 0xFF;
            n++;
        }
        if (n)
            for (int k = 0; k < 3; k++) rgb[k] /= n;
        return n;
    };
    int best = -1, best_rows = -1;
    for (int i = 2; i <= limit + 5 && i < width / 2 - 4; i++) {
        const int c = right ? width - i : i;
        int edges = 0;
        for (int y = first; y < end; y += 2) {
            int o[3], in[3];
            if (right) {
                avg(y, c, c + 2, o);
                avg(y, c - 3, c, in);
            } else {
                avg(y, c - 2, c, o);
                avg(y, c, c + 2, in);
            }
            if (std::abs(o[0] - in[0]) + std::abs(o[1] - in[1]) + std::abs(o[2] - in[2]) > 100) edges++;
        }
        if (edges > best_rows) {
            best_rows = edges;
            best = i;
        }
    }
    if (best < 0 || 10 * best_rows < 7 * content) return -1;
    return best;
}

u32 ui_state_hash(const ShopOverlayInfo *info, int pw, int ph, int fresh) {
    u32 h = 0x811C9DC5u;
    auto mix = [&](u32 w) { h = (h ^ w) * 16777619u; };
    mix((u32)canvas.width);
    mix((u32)canvas.height);
    mix((u32)info->count);
    mix((u32)info->picked);
    mix((u32)info->pick_index);
    mix((u32)info->focus_index);
    mix((u32)info->button);
    mix((u32)info->money);
    mix((u32)info->message_waits);
    const int n = std::clamp(info->count, 0, 16);
    for (int i = 0; i < n; i++) {
        mix((u32)info->item[i]);
        mix((u32)info->price[i]);
    }
    mix((u32)pw);
    mix((u32)ph);
    mix((u32)fresh);
    mix((u32)shop_analysis_counter);
    mix((u32)pad_style_get());
    mix((u32)key_bindings_generation());
    mix((u32)pad_bindings_generation());
    return h;
}

int coverage_count(const u32 *pic, int width, int step) {
    if (!pic) return 0;
    int n = 0;
    for (int y = 0; y < 192; y += step)
        for (int x = 0; x < 256; x += step)
            if (pic[(size_t)y * width + x] >> 24) n++;
    return n;
}
