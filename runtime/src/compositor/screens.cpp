// The console's screens put into the canvas: one screen at a height (with
// the high-resolution 3D when there is one), the widened one-screen picture,
// the upper screen's map in a corner, and the picture folding shut while
// the lid is closed.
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
#include "frontend.h"
#include "glshow.h"
#include "machine.h"
#include "raster.h"
#include "scheduler.h"
#include "settings.h"

int corner_map_drawn_frame;  // drawn in this compositor frame
int corner_map_cache_valid;  // the kept 244 x 170 map exists
u32 corner_map_kept[244 * 170];

namespace {
std::vector<u32> hd_convert_buf;
// The corner-map cache: the canvas region the small map covered last time
// and what it was drawn from.
struct MapCache {
    std::vector<u32> pixels;
    int valid;
    u32 hash;
    int x, y, w, h, opacity, canvas_w, canvas_h;
    float map_x, map_y;
} map_cache;
// The lid fold.
float lid_fade;
int lid_was_closed;
std::vector<u32> lid_work, lid_frozen;
int lid_frozen_valid, lid_w, lid_h;

double now_if(bool on) { return on ? host_seconds() : 0; }
}  // namespace

u32 rgb15_to_argb(u16 p) {
    if (!(p & 0x8000)) return 0xFF000000u;
    const u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

int widescreen_active() { return frame_extra_width() > 0; }

const u32 *hd_output_picture(const HdOutput &o, int x0, int width, u32 empty, std::vector<u32> &buf) {
    const int rows = 192 * o.scale;
    const size_t n = (size_t)width * rows;
    if (buf.size() < n) {
        try {
            buf.resize(n);
        } catch (...) {
            return nullptr;
        }
    }
    for (int y = 0; y < rows; y++) {
        const u16 *src = o.colour + (size_t)y * RASTER_STRIDE + x0;
        u32 *out = buf.data() + (size_t)y * width;
        for (int x = 0; x < width; x++) out[x] = (src[x] & 0x8000) ? rgb15_to_argb(src[x]) : empty;
    }
    return buf.data();
}

// The screen picture of the given number, widened when widescreen is active
// for this frame; width in *w.
const u32 *screen_picture_for(int screen, int *w) {
    if (widescreen_active()) {
        const u32 *p = screen_picture_wide(screen, w);
        if (p && *w > 0) return p;
    }
    *w = 256;
    return screen_picture_native(screen);
}

void screen_draw(int screen, float cx, float top, float height) {
    screen &= 1;
    const bool prof = comp_profiling();
    const double t0 = now_if(prof);
    int sw = 0;
    const u32 *pic = screen_picture_for(screen, &sw);
    const float m = (float)sw * height / 192.0f, x = cx - m / 2;
    const u32 *src = nullptr;
    int pw = 0, ph = 0;
    if (screen == 0) {
        const HdOutput &o = hd_output[hd_parity_previous & 1];
        if (split_on() && !pending_background.pending && glshow_active() && o.gl && o.scale >= 1 &&
            o.width == sw * o.scale) {
            pending_background = {1, 1, 0, nullptr, o.width, 192 * o.scale, x, top, m, height};
            touch_placement = {1, x, top, height / 192.0f, sw, 192, screen, widescreen_active()};
            if (prof) comp_profile_add(COMP_PROF_HDPIC, host_seconds() - t0);
            return;
        }
        int S = 0;
        const u32 *hd = hd_compose_picture(&pw, &ph, &S);
        if (hd && S > 1 && pw == sw * S) src = hd;
    }
    const double t1 = now_if(prof);
    if (prof) {
        comp_profile_add(COMP_PROF_HDPIC, t1 - t0);
        frame_time_add(5, t1 - t0);
    }
    if (!src) {
        src = pic;
        pw = sw;
        ph = 192;
    }
    if (src) background_or_blit(src, pw, ph, x, top, m, height);
    touch_placement = {1, x, top, height / 192.0f, sw, 192, screen, widescreen_active()};
    if (prof) comp_profile_add(COMP_PROF_MAIN, host_seconds() - t1);
}

void view_draw(int screen, float dx, float dy, float dw, float dh) {
    screen &= 1;
    int sw = 0;
    const u32 *plain = screen_picture_for(screen, &sw);
    const int other = screen ^ 1;
    if (three_d_seen_frame(other) < 0 || three_d_seen_frame(screen) >= three_d_seen_frame(other)) {
        hd_submit_lines();
        HdOutput *o = &hd_output[hd_parity & 1];
        if (o->scale < 2) o = &hd_output[hd_parity_previous & 1];
        const int S = o->scale;
        static const bool log = getenv("QM_VIEWLOG") != nullptr;
        if (log)
            fprintf(stderr, "[view] f%llu k %d S %d hw %d w %d\n", (unsigned long long)sched.frame, screen, S,
                    o->width, sw);
        if (S >= 2 && o->colour && o->width == S * sw) {
            if (const u32 *hd = hd_output_picture(*o, 0, o->width, 0xFF000000u, hd_convert_buf)) {
                background_or_blit(hd, o->width, 192 * S, dx, dy, dw, dh);
                return;
            }
        }
    }
    if (plain) background_or_blit(plain, sw, 192, dx, dy, dw, dh);
}

int wide_picture_fit(int screen) {
    screen &= 1;
    int ww = 0;
    const u32 *pic = widened_hud_picture(&ww);
    if (!pic || ww <= 0) return 0;
    const float H = (float)canvas.height, s = H / 192.0f, x = ((float)canvas.width - (float)ww * s) / 2;
    sprite_draw(pic, ww, 0, 0, ww, 192, x, 0, (float)ww * s, H, 256, 0, 0, 1);
    picture_touch_area = {1, pic, x, 0, s, ww, ww > 256, screen};
    return ww > 256;
}

void corner_map_draw(int large, int opacity) {
    const bool prof = comp_profiling();
    const double t0 = now_if(prof);
    const u32 *up = upper_full_picture();
    if (!up || !canvas.pixels) return;
    canvas_settle();
    const float H = (float)canvas.height, W = (float)canvas.width;
    const u32 *area = up + 6 * 256 + 6;
    if (large) {
        const size_t n = (size_t)canvas.width * canvas.height;
        for (size_t i = 0; i < n; i++) {
            const u32 p = canvas.pixels[i];
            const u32 a = ((p >> 24) * 146 + 255 * 110) >> 8;
            const u32 r = ((p >> 16 & 0xFF) * 146) >> 8, g = ((p >> 8 & 0xFF) * 146) >> 8, b = ((p & 0xFF) * 146) >> 8;
            canvas.pixels[i] = a << 24 | r << 16 | g << 8 | b;
        }
        if (dirty_recording) dirty_full_redraw = 1;
        const float mh = 0.8f * H, mw = mh * 244 / 170;
        framed_picture(area, 256, 0, 0, 244, 170, (W - mw) / 2, (H - mh) / 2, mw, mh, opacity);
    } else {
        const float mh = H * corner_map_height_fraction(), mw = 244 * mh / 170;
        const float mx = corner_map_x(mw), my = corner_map_y(H);
        const int op = opacity * 235 / 256;
        for (int r = 0; r < 170; r++) memcpy(corner_map_kept + r * 244, area + r * 256, 244 * sizeof(u32));
        corner_map_drawn_frame = 1;
        corner_map_cache_valid = 1;
        bool drawn = false;
        if (split_on() && pending_background.pending) {
            const float grow = 0.02f * H + 3;
            const int x0 = std::max(0, (int)std::floor(mx - grow)), y0 = std::max(0, (int)std::floor(my - grow));
            const int x1 = std::min(canvas.width, (int)std::ceil(mx + mw + grow));
            const int y1 = std::min(canvas.height, (int)std::ceil(my + mh + grow));
            bool empty = x0 < x1 && y0 < y1;
            for (int y = y0; empty && y < y1; y++)
                for (int x = x0; x < x1; x++)
                    if (canvas.pixels[(size_t)y * canvas.width + x]) {
                        empty = false;
                        break;
                    }
            if (empty) {
                u32 h = 0x811C9DC5u;
                for (int i = 0; i < 244 * 170; i++) h = (h ^ corner_map_kept[i]) * 16777619u;
                MapCache &c = map_cache;
                const int rw = x1 - x0, rh = y1 - y0;
                if (c.valid && c.hash == h && c.x == x0 && c.y == y0 && c.w == rw && c.h == rh && c.opacity == op &&
                    c.canvas_w == canvas.width && c.canvas_h == canvas.height && c.map_x == mx && c.map_y == my) {
                    for (int y = 0; y < rh; y++)
                        memcpy(canvas.pixels + (size_t)(y0 + y) * canvas.width + x0, c.pixels.data() + (size_t)y * rw,
                               rw * sizeof(u32));
                    dirty_mark(x0, y0, x1, y1);
                } else {
                    framed_picture(area, 256, 0, 0, 244, 170, mx, my, mw, mh, op);
                    c.valid = 0;
                    try {
                        c.pixels.resize((size_t)rw * rh);
                        for (int y = 0; y < rh; y++)
                            memcpy(c.pixels.data() + (size_t)y * rw,
                                   canvas.pixels + (size_t)(y0 + y) * canvas.width + x0, rw * sizeof(u32));
                        c = {std::move(c.pixels), 1, h, x0, y0, rw, rh, op, canvas.width, canvas.height, mx, my};
                    } catch (...) {
                        c.valid = 0;
                    }
                }
                drawn = true;
            }
        }
        if (!drawn) framed_picture(area, 256, 0, 0, 244, 170, mx, my, mw, mh, op);
    }
    if (prof) comp_profile_add(COMP_PROF_MINIMAP, host_seconds() - t0);
}

void lid_effect() {
    const bool closed = lid_is_closed();
    if (closed) {
        lid_fade += (1 - lid_fade) * 0.18f;
    } else {
        lid_fade -= lid_fade * 0.18f;
        if (lid_fade < 0.004f) {
            lid_fade = 0;
            lid_was_closed = 0;
            return;
        }
    }
    const bool closing_now = closed && !lid_was_closed;
    lid_was_closed = closed;
    if (!canvas.pixels) return;
    canvas_settle();
    background_flatten();
    if (dirty_recording) dirty_full_redraw = 1;
    const int W = canvas.width, H = canvas.height;
    const size_t n = (size_t)W * H;
    if (lid_w != W || lid_h != H) {
        try {
            lid_work.assign(n, 0);
            lid_frozen.assign(n, 0);
        } catch (...) {
            lid_work.clear();
            lid_frozen.clear();
            lid_w = lid_h = 0;
            return;
        }
        lid_w = W;
        lid_h = H;
        lid_frozen_valid = 0;
    }
    if (closing_now) {
        memcpy(lid_frozen.data(), canvas.pixels, n * sizeof(u32));
        lid_frozen_valid = 1;
    }
    const u32 *src = lid_frozen_valid && (closed || lid_fade > 0.35f) ? lid_frozen.data() : canvas.pixels;
    memcpy(lid_work.data(), src, n * sizeof(u32));
    const float f = lid_fade, d = H / 2.0f, e = 1 - 0.985f * f, g = d * e;
    for (int y = 0; y < H; y++) {
        u32 *row = canvas.pixels + (size_t)y * W;
        const float t = y < d ? d - y : y - d;
        if (t >= g) {
            std::fill(row, row + W, 0xFF000000u);
            continue;
        }
        int sy = (int)(y < d ? d - (int)(t / e) : d + (int)(t / e));
        sy = std::clamp(sy, 0, H - 1);
        const u32 v = (u32)std::min(255, (int)((0.35f + 0.65f * t / (g + 1)) * f * 255));
        const u32 *s = lid_work.data() + (size_t)sy * W;
        for (int x = 0; x < W; x++) {
            const u32 p = s[x];
            const u32 a = p >> 24, na = a + (((255 - a) * v) >> 8);
            const u32 r = ((p >> 16 & 0xFF) * (256 - v)) >> 8, gg = ((p >> 8 & 0xFF) * (256 - v)) >> 8,
                      b = ((p & 0xFF) * (256 - v)) >> 8;
            row[x] = na << 24 | r << 16 | gg << 8 | b;
        }
    }
}

float lid_fade_get() { return lid_fade; }
