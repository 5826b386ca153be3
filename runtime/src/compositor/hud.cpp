// The lines the PC interface shows at the top of the picture (frame rate,
// volume, notices), the sea scene's speech remarks redrawn as text, the
// storybook of the opening scene and the crosshair over the aimed target.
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
#include "scheduler.h"

namespace {
const u32 PANEL = 0xFF1B1D24u, LIGHT = 0xFFF6F1E4u;
double volume_time_v = -1e9;
int volume_v, muted_v;
// The remark record read by the steering and the control command "remark".
i64 remark_frame = -1;
int remark_is_picture;
int remark_shown;
i64 remark_message_frame = -1;
}  // namespace

void hud_volume_note(int volume, int muted, double when) {
    volume_v = volume;
    muted_v = muted;
    volume_time_v = when;
}

// Green only when the shown number is above 57: 57.4 shows as "57".
u32 fps_colour(float fps) {
    char text[32];
    snprintf(text, sizeof text, "%.0f", fps);
    return atoi(text) > 57 ? 0xFFB8E6A8u : 0xFFF0C040u;
}

float volume_box_opacity(double t) {
    if (t < 0 || t > 1.6) return 0;
    if (t < 0.1) return (float)(255 * t / 0.1);
    if (t > 1.2) return (float)(255 * (1.6 - t) / 0.4);
    return 255;
}

int hud_arc_count(int volume, int muted) {
    if (muted || volume < 1) return 0;
    return volume < 40 ? 1 : volume <= 74 ? 2 : 3;
}

void hud_draw_at(double now) {
    const float W = (float)canvas.width, H = (float)canvas.height;
    float y = 0.035f * H;
    // 1.
    const float fps = fps_value_get();
    if (fps > 0) {
        char text[520];
        int n = snprintf(text, sizeof text, "%.0f fps", fps);
        char breakdown[460];
        frame_stats_text(breakdown, sizeof breakdown);
        if (breakdown[0]) snprintf(text + n, sizeof text - n, "   %s", breakdown);
        const float c = 0.045f * H, d = 0.56f * c / 16, ds = text_scale_snap(d);
        const float bw = ds * text_width(text) + 0.8f * c, x = (W - bw) / 2;
        y = 0.008f * H;
        fill_rect(x, y, bw, c, PANEL, 170, 0.3f * c);
        text_draw(x + 0.4f * c, y + (c - 14 * d) / 2 - d, d, text, fps_colour(fps), 255);
        y += c + 0.008f * H;
    }
    // 2.
    const double t = now - volume_time_v;
    if (t >= 0 && t <= 1.6) {
        const int a = (int)volume_box_opacity(t);
        const int pa = t >= 0.1 && t <= 1.2 ? 214 : a * 215 / 256;
        const float f = 0.07f * H, l = 0.62f * f, m = 0.35f * f, L = 0.34f * H, th = 0.16f * f, ts = 0.5f * f / 16;
        const float bw = 1.2f * l + m + 0.7f * m + L + 0.8f * m + text_width("Muted") * text_scale_snap(ts) + m;
        const float x = (W - bw) / 2, iy = y + (f - l) / 2;
        fill_rect(x, y, bw, f, PANEL, pa, 0.3f * f);
        fill_rect(x + m, iy + 0.34f * l, 0.22f * l, 0.32f * l, LIGHT, a, 0.04f * l);
        for (int j = 0; j < 6; j++) {
            const float bh = (0.32f + 0.1f * j) * l;
            fill_rect(x + m + (0.2f + 0.05f * j) * l, iy + (l - bh) / 2, 0.06f * l, bh, LIGHT, a, 0);
        }
        if (muted_v) {
            for (int j = 0; j <= 8; j++) {
                const float sy = iy + 0.26f * l + 0.055f * l * j;
                fill_rect(x + m + 0.6f * l + 0.055f * l * j, sy, 0.1f * l, 0.1f * l, LIGHT, a, 0.02f * l);
                fill_rect(x + m + 1.04f * l - 0.055f * l * j, sy, 0.1f * l, 0.1f * l, LIGHT, a, 0.02f * l);
            }
        }
        const int arcs = hud_arc_count(volume_v, muted_v);
        for (int i = 0; i < arcs; i++) {
            const float r = (0.18f + 0.14f * i) * l, cx = x + m + 0.5f * l, cy = iy + 0.5f * l - 0.035f * l;
            for (int k = 0; k < 7; k++) {
                const float ang = -0.66f + 0.22f * k;
                fill_rect(cx + r * std::cos(ang) - 0.03f * l, cy + r * std::sin(ang) - 0.035f * l, 0.06f * l, 0.07f * l,
                          LIGHT, a, 0.02f * l);
            }
        }
        const float bx = x + m + 1.2f * l + 0.7f * m, by = y + (f - th) / 2;
        fill_rect(bx, by, L, th, 0xFF4A4D58u, a, th / 2);
        const float fl = std::clamp(volume_v, 0, 100) * L / 100;
        fill_rect(bx, by, fl, th, muted_v ? 0xFF8A8D96u : 0xFFF0C46Au, a, th / 2);
        disc_draw(bx + fl - 0.18f * f, y + f / 2 - 0.18f * f, 0.36f * f, muted_v ? 0xFFB8BAC2u : 0xFFFFF4D6u, a);
        char text[16];
        if (muted_v) snprintf(text, sizeof text, "Muted");
        else snprintf(text, sizeof text, "%d%%", volume_v);
        text_draw(bx + L + 0.8f * m, y + (f - 14 * ts) / 2 - ts, ts, text, LIGHT, a);
        y += f + 0.01f * H;
    }
    // 3.
    u32 counter;
    const char *notice = notice_get(&counter);
    double start, duration;
    notice_timing(&start, &duration);
    const double nt = now - start;
    if (notice && notice[0] && nt >= 0 && nt <= duration) {
        int a = 255;
        if (nt < 0.15) a = (int)(255 * nt / 0.15);
        else if (nt > duration - 0.5) a = (int)(255 * 2 * (duration - nt));
        const int pa = a == 255 ? 209 : a * 210 / 256;
        const float g = 0.062f * H, s = 0.56f * g / 16;
        const float bw = text_width(notice) * text_scale_snap(s) + 0.9f * g, x = (W - bw) / 2;
        fill_rect(x, y, bw, g, PANEL, pa, 0.3f * g);
        text_draw(x + 0.45f * g, y + (g - 14 * s) / 2 - s, s, notice, LIGHT, a);
    }
}

void hud_draw() { hud_draw_at(host_seconds()); }

int remark_draw(int ink) {
    char text[512];
    const int number = message_last_shown("sea", 600, text, sizeof text);
    if (number < 136 || number > 164 || !text[0]) return 0;
    // 2.
    const char *lines[4];
    char *p = text;
    int n = 0;
    while (n < 4 && *p) {
        lines[n++] = p;
        char *nl = strchr(p, '\n');
        if (!nl) break;
        *nl = 0;
        p = nl + 1;
    }
    int w = 0;
    for (int i = 0; i < n; i++) w = std::max(w, rich_text_draw(0, 0, 1, lines[i], 0));
    static const bool log = getenv("QM_REMARKLOG") != nullptr;
    const bool forced = false;  // the control command's forced number is the game layer's
    if (ink >= 0 && !forced && std::abs(w - ink) > w / 6 + 6) {
        if (log)
            fprintf(stderr, "[remark] f%llu msg %d ink %d font %d %s\n", (unsigned long long)sched.frame, number, ink, w,
                    "picture");
        return 0;
    }
    if (log)
        fprintf(stderr, "[remark] f%llu msg %d ink %d font %d %s\n", (unsigned long long)sched.frame, number, ink, w,
                "text");
    const float W = (float)canvas.width, H = (float)canvas.height;
    float s = 2.6f * H / 900, h, pad;
    if (s < 1) {
        s = 1;
        h = 16;
        pad = 8.8f;
    } else {
        s = text_scale_snap(s);
        h = 16 * s;
        pad = 0.55f * h;
    }
    const float bw = 2 * pad + w * s, bh = n * h + 1.1f * pad, x = (W - bw) / 2, y = 0.965f * H - bh;
    const float r = std::min(0.6f * h, 0.3f * bh);
    fill_rect(x + s, y + 2 * s, bw, bh, 0xFF10140Cu, 90, r);
    fill_rect(x, y, bw, bh, 0xFFF3F0E2u, 240, r);
    for (int i = 0; i < n; i++) {
        const float lw = (float)rich_text_draw(0, 0, s, lines[i], 0);
        rich_text_draw(x + (bw - lw) / 2, y + 0.55f * pad + i * h, s, lines[i], 1);
    }
    remark_frame = (i64)sched.frame;
    remark_is_picture = 0;
    if (ink >= 0 && !forced) {
        remark_shown = 1;
        remark_message_frame = (i64)sched.frame;
    }
    return 1;
}

void remark_shown_picture() {
    remark_frame = (i64)sched.frame;
    remark_is_picture = 1;
}

void storybook_draw(const u32 *other) {
    compositor_view = "storybook";
    const float W = (float)canvas.width, H = (float)canvas.height;
    const int k = std::max(1L, std::lround(0.22f * H / 80));
    const float g = 0.025f * H, b = H - 80 * k - 2.5f * g;
    screen_draw(0, W / 2, g, b);
    if (widescreen_active()) {
        int ww = 0;
        screen_picture_for(0, &ww);
        const float o = (ww - 256) / 2.0f * b / 192;
        if (o > 0.5f) {
            const float x0 = W / 2 - 128 * b / 192;
            fill_rect(x0 - o - 1, g - 1, o + 1, b + 2, 0xFF000000u, 256, 0);
            fill_rect(W / 2 + 128 * b / 192, g - 1, o + 1, b + 2, 0xFF000000u, 256, 0);
        }
    }
    if (other) {
        static u32 strip[256 * 80];
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 256; x++) {
                const u32 p = other[(64 + y) * 256 + x];
                const int s = (int)(p >> 16 & 0xFF) + (int)(p >> 8 & 0xFF) + (int)(p & 0xFF);
                strip[y * 256 + x] = (p >> 24) == 0 || s < 90 ? 0 : p;
            }
        sprite_draw(strip, 256, 0, 0, 256, 80, W / 2 - 128 * k, b + 1.5f * g, 256.0f * k, 80.0f * k, 256, 0, 0, 1);
    }
}

void target_marker_draw() {
    const TouchPlacement &p = touch_placement;
    float x, y;
    int kind;
    if (!p.valid || !target_marker_pos(&x, &y, &kind)) return;
    const float c = p.scale;
    float X, Y;
    touch_to_canvas(p, x, y, &X, &Y);
    if (kind) {
        dot_ring(X, Y, 4 * c, 1.6f * c, 0xFF201810u, 170);
        dot_ring(X, Y, 4 * c, 0.8f * c, 0xFFFFF4D6u, 255);
        return;
    }
    int locked = 0;
    const u32 K = aim_state(&locked) && locked ? 0xFFE84A3Au : 0xFFFFE070u;
    dot_ring(X, Y, 7 * c, 2.4f * c, 0xFF201810u, 150);
    dot_ring(X, Y, 7 * c, 1.1f * c, K, 255);
    const float t = 1.1f * c, len = 2.45f * c, a = 3.15f * c;
    fill_rect(X + a, Y - t / 2, len, t, K, 255, 0);
    fill_rect(X - a - len, Y - t / 2, len, t, K, 255, 0);
    fill_rect(X - t / 2, Y + a, t, len, K, 255, 0);
    fill_rect(X - t / 2, Y - a - len, t, len, K, 255, 0);
    fill_rect(X - 0.9f * c, Y - 0.9f * c, 1.8f * c, 1.8f * c, K, 255, 0);
}

void adventure_overlays_draw() {
    action_prompt_draw();
    map_pen_prompt();
    pen_tools_prompt();
    target_marker_draw();
    map_button_hint();
}

// The control command "remark": the frame and kind of the last decision.
void remark_state(i64 *frame, int *is_picture) {
    *frame = remark_frame;
    *is_picture = remark_is_picture;
}
