// Scenes with 3D on both console screens shown as one picture (stitched,
// one camera, a seam camera, one screen zoomed), the title's zoom and its
// "Press ... to start" line, and what is handed to the 3D renderer for them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "control.h"
#include "png.h"
#include "services.h"
#include "compositor_views.h"
#include "engine2d.h"
#include "gx.h"
#include "io9.h"
#include "machine.h"
#include "raster.h"
#include "scheduler.h"
#include "settings.h"
#include "guest_memory.h"

namespace {
u32 converted[2][768 * 192];
int converted_w[2];
i64 seen_frame[2] = {-1, -1}, conv_frame[2] = {-1, -1};
u64 last_count = ~0ull;

struct Modes {
    int seam_side;
    int seam_on, seam_was_on;
    int title_zoom, opening_zoom, one_camera, main_screen;
    u32 room_key;
    int unsuitable, given_up;
    float zoom = 1.0f;
    int parity = -1;
    i64 parity_flip = -1000;
    float f1 = 1, f2 = 1, shift = 0;
} md;

struct Env {
    float seam_scale = 1.5f, seam_shift = 1.0f;
    float u1 = 2.0f, u2 = 2.0f, ushift = 1.0f;
    int onecam = -1000, union_set = 0, title_stitch = 0, no_skip = 0;
    float title_zoom = 1.5f, op_zoom = 1.35f;
    int seamk = 0;
};
const Env &env() {
    static Env e = [] {
        Env v;
        if (const char *s = getenv("QM_SEAM")) sscanf(s, "%f,%f", &v.seam_scale, &v.seam_shift);
        if (const char *s = getenv("QM_UNION")) {
            v.union_set = 1;
            sscanf(s, "%f,%f,%f", &v.u1, &v.u2, &v.ushift);
        }
        if (const char *s = getenv("QM_ONECAM")) v.onecam = atoi(s);
        v.title_stitch = getenv("QM_TITLESTITCH") != nullptr;
        if (const char *s = getenv("QM_TITLEZOOM")) v.title_zoom = (float)atof(s);
        if (const char *s = getenv("QM_OPZOOM")) v.op_zoom = (float)atof(s);
        v.no_skip = getenv("QM_NOSKIP3D") != nullptr;
        if (const char *s = getenv("QM_SEAMK")) v.seamk = atoi(s);
        return v;
    }();
    return e;
}

std::vector<u32> seam_buf;
}  // namespace

i64 three_d_converted_frame(int s) { return conv_frame[s & 1]; }
int three_d_seen_frame(int s) { return (int)std::min<i64>(seen_frame[s & 1], 0x7FFFFFFF); }
int title_zoom_on() { return md.title_zoom; }
int opening_zoom_on() { return md.opening_zoom; }
int seam_or_one_camera_on() { return md.seam_on || md.one_camera; }
int one_view_mode_on() { return md.title_zoom || md.opening_zoom || md.seam_on || md.one_camera; }
float title_zoom_value() { return md.zoom; }

void hd_snapshot() {
    const u32 d = display_control(0);
    if (!(d & 0x100) || !(d & 8)) return;
    const int s = display_swap() ? 0 : 1;
    if (md.one_camera) gx_set_list_screen(1 - s);
    if (hd_frames_drawn == last_count && md.parity >= 0) {
        seen_frame[s] = (i64)sched.frame;
        return;
    }
    last_count = hd_frames_drawn;
    seen_frame[s] = (i64)sched.frame;
    const int extra = raster_last_extra;
    if (extra < -127) return;
    const int w = std::min(768, 256 + 2 * std::max(0, extra));
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < w; x++) converted[s][y * w + x] = rgb15_to_argb(native_wide[y * NATIVE_WIDE_MAX + x]);
    converted_w[s] = w;
    conv_frame[s] = (i64)sched.frame;
    if (shop_capture_flag) ledger_grab(s);
}

void two_screen_modes() {
    const Env &E = env();
    const FrameFacts &F = frame_facts;
    md.seam_side = E.seamk ? 1 : 0;
    // 1.
    const u32 t = scene_extra_pointer();
    const bool title_object = t >= 0x02000000 && t <= 0x023FFFFF && mem_read32(t) == 0x021897D8 && mem_read8(t + 0x14);
    const bool demo_title = scene_is("demo_title");
    md.title_zoom = md.opening_zoom = 0;
    if (title_object && F.capture && demo_title) {
        md.title_zoom = !E.title_stitch;
        md.main_screen = E.title_stitch ? 1 : 0;
    } else if (!title_object && F.capture && demo_title) {
        md.opening_zoom = 1;
        md.main_screen = 1;
    } else {
        md.main_screen = 1;
    }
    if (md.seam_was_on) md.main_screen = md.seam_side;
    // 2.
    const int m = E.onecam >= 0 ? E.onecam : settings_values.two_screen_one_camera;
    // 3.
    enum { NONE, SEAM, ONECAM } cand = NONE;
    if (F.capture && (m != 0 || E.union_set) && !demo_title && !scene_is("boss_pluck"))
        cand = m == 2 && !E.union_set ? SEAM : ONECAM;
    // 4.
    const u32 key = scene_room_key();
    if (key != md.room_key || !F.capture) {
        md.room_key = key;
        md.unsuitable = 0;
        md.given_up = 0;
    }
    if (cand == ONECAM) {
        if (!seam_suitable_flag()) {
            if (++md.unsuitable > 3) md.given_up = 1;
        } else {
            md.unsuitable = 0;
        }
    }
    // 5.
    md.seam_on = md.one_camera = 0;
    md.f1 = md.f2 = 1;
    md.shift = 0;
    if (!F.shop_capture) {
        if (cand == SEAM) {
            md.seam_on = 1;
            md.f1 = md.f2 = E.seam_scale;
            md.shift = md.seam_side == 0 ? -E.seam_shift : E.seam_shift;
        } else if (cand == ONECAM && !md.given_up) {
            md.one_camera = 1;
            md.f1 = E.u1;
            md.f2 = E.u2;
            md.shift = E.ushift;
        }
    }
    md.seam_was_on = md.seam_on;
    gx.xdiv = md.f1;
    gx.ydiv = md.f2;
    gx.yshift = md.shift;
    gx.two_screen = md.one_camera;
    // 6.
    float target = 1.0f;
    if (md.opening_zoom && demo_title) target = E.op_zoom;
    else if (md.title_zoom) target = E.title_zoom;
    md.zoom += (target - md.zoom) * 0.25f;
    if (std::fabs(md.zoom - target) < 0.01f) md.zoom = target;
    gx.zoom = md.zoom;
    // 7.
    const i64 f = (i64)sched.frame;
    if (seen_frame[0] < 0 || seen_frame[1] < 0 || f - seen_frame[0] > 3 || f - seen_frame[1] > 3 ||
        !(md.title_zoom || md.opening_zoom || md.seam_on) || E.no_skip) {
        md.parity = -1;
    } else if (md.parity < 0) {
        md.parity = 0;
        md.parity_flip = f;
    } else if (f - conv_frame[md.main_screen & 1] > 2 && f - md.parity_flip > 7) {
        md.parity ^= 1;
        md.parity_flip = f;
    }
    skip_parity3d = md.parity;
}

namespace {
void cover_draw(int s, float *scale, float *x0, float *y0) {
    const float W = (float)canvas.width, H = (float)canvas.height;
    const int pw = std::max(1, converted_w[s]);
    const float c = std::max(H / 192, W / pw);
    *scale = c;
    *x0 = (W - pw * c) / 2;
    *y0 = (H - 192 * c) / 2;
    view_draw(s, *x0, *y0, pw * c, 192 * c);
}
}  // namespace

void view_title() {
    compositor_view = "title";
    float c, x, y;
    cover_draw(0, &c, &x, &y);
    const float W = (float)canvas.width, H = (float)canvas.height, s = std::max(H / 192, W / 256);
    touch_placement = {1, (W - 256 * s) / 2, (H - 192 * s) / 2, s, 256, 192, frame_facts.a_top ? 1 : 0, 0};
    title_prompt_draw();
}

void view_one() {
    compositor_view = "one view";
    float c, x, y;
    cover_draw(1, &c, &x, &y);
    touch_placement = {1, x, y, c, converted_w[1], 192, 1, 1};
}

void view_pov() {
    compositor_view = "pov";
    const float W = (float)canvas.width, H = (float)canvas.height, s = H / 192;
    const int pw = converted_w[1];
    const float x0 = (W - pw * s) / 2;
    background_or_blit(converted[1], pw, 192, x0, 0, pw * s, H);
    touch_placement = {1, x0, 0, s, pw, 192, 1, 1};
    wide_picture_fit(frame_facts.a_top ? 0 : 1);
    const float d = 0.42f * H, m = 0.012f * H, x = W - d - 0.035f * H, y = 0.17f * H;
    disc_draw(x - 1.6f * m + 0.006f * H, y - 1.6f * m + 0.01f * H, d + 3.2f * m, 0xFF2A2018u, 90);
    disc_draw(x - m, y - m, d + 2 * m, 0xFF2A2018u, 256);
    const int pw0 = converted_w[0];
    sprite_draw(converted[0], pw0, (pw0 - 192) / 2, 0, 192, 192, x, y, d, d, 256, d / 2, 1, 0);
}

void view_2d(const char *name) {
    compositor_view = name;
    screen_draw(frame_facts.a_top ? 1 : 0, canvas.width / 2.0f, 0, (float)canvas.height);
}

void view_stitched() {
    compositor_view = "stitched";
    const float W = (float)canvas.width, H = (float)canvas.height, s = H / 384;
    for (int i = 0; i < 2; i++)
        sprite_draw(converted[i], converted_w[i], 0, 0, converted_w[i], 192, (W - converted_w[i] * s) / 2, 192 * s * i,
                    converted_w[i] * s, 192 * s, 256, 0, 0, 0);
    seam_blend((int)(H / 2), (int)(H / 384));
    const bool adventure = game_mode() == 2;
    for (int i = 0; i < 2; i++) {
        if (i == 1 && adventure) break;
        for (int slot : {2 + i, i})
            sprite_draw(saved_slots[slot], 256, 0, 0, 256, 192, (W - 256 * s) / 2, 192 * i * s, 256 * s, 192 * s,
                        256, 0, 0, 1);
    }
    touch_placement = {1, (W - 256 * s) / 2, H / 2, s, 256, 192, frame_facts.a_top ? 1 : 0, 0};
    if (adventure) wide_picture_fit(frame_facts.a_top ? 0 : 1);
}

void seam_view_draw(int screen) {
    int f;
    if (md.seam_on) {
        compositor_view = "seam camera";
        f = md.seam_side;
    } else {
        compositor_view = "one camera";
        f = conv_frame[0] < 0 || conv_frame[1] >= conv_frame[0] ? 1 : 0;
    }
    const float W = (float)canvas.width, H = (float)canvas.height;
    const int g = std::max(1, converted_w[f]);
    float v, x0, y0;
    if (W > g * H / 192) {
        v = W / g;
        x0 = 0;
        y0 = (H - 192 * v) / 2;
    } else {
        v = H / 192;
        x0 = (W - g * v) / 2;
        y0 = 0;
    }
    hd_submit_lines();
    const HdOutput *o = &hd_output[hd_parity & 1];
    if (!(o->scale >= 2 && o->width == g * o->scale)) o = &hd_output[(hd_parity & 1) ^ 1];
    const u32 *hd = o->scale >= 2 && o->colour && o->width == g * o->scale
                        ? hd_output_picture(*o, 0, o->width, 0xFF000000u, seam_buf)
                        : nullptr;
    if (hd) background_or_blit(hd, o->width, 192 * o->scale, x0, y0, g * v, 192 * v);
    else sprite_draw(converted[f], g, 0, 0, g, 192, x0, y0, g * v, 192 * v, 256, 0, 0, 0);
    const float k = std::fabs(md.shift);
    touch_placement = {1, x0 + (g / 2.0f - 128 / md.f1) * v, y0 + (1 - (1 - k) / md.f2) * 96 * v, v / md.f1, 256, 192,
                       screen, 0};
    const bool adventure = game_mode() == 2;
    for (int i = 0; i < 2; i++) {
        if (i == 1 && adventure) break;
        for (int slot : {i, 2 + i}) {
            int pw, ph;
            const u32 *p = panel_find(saved_slots[slot], &pw, &ph);
            if (!p) continue;
            text_panel_draw(p, pw, ph, i);
            break;
        }
    }
    if (adventure) wide_picture_fit(screen);
}

void title_prompt_draw() { title_prompt_draw_at(host_seconds()); }

void title_prompt_draw_at(double seconds) {
    const float W = (float)canvas.width, H = (float)canvas.height;
    const float u = H * 0.075f / 16, k = text_scale_snap(u);
    const float m = 0.92f * 16 * u, g = 0.45f * 16 * u;
    const float w1 = text_width("Press") * k + 3.2f * u, w2 = text_width("to start") * k + 3.2f * u;
    const float gw = glyph_width(m, 0);
    const float total = w1 + g + gw + g + w2;
    const float x = (W - total) / 2, y = 0.735f * H;
    const double t = std::fmod(seconds, 1.6) / 1.6;
    const int op = t < 0.72 ? 255 : (int)((std::cos((t - 0.72) / 0.28 * 2 * M_PI) * 0.5 + 0.5) * 255);
    title_text_draw(x, y, u, "Press", 0xFFB8461Eu, 0xFFF0A040u, 0xFF2E160Au, 1.6f * u, op);
    prompt_glyph_draw(x + w1 + g, y + 1.6f * u + u + (16 * u - m) / 2, m, 0, op);
    title_text_draw(x + w1 + g + gw + g, y, u, "to start", 0xFFB8461Eu, 0xFFF0A040u, 0xFF2E160Au, 1.6f * u, op);
    // The year and maker are the cartridge's; a neutral line stands in.
    GlyphBitmap gb;
    const char *line = font_glyph(169, &gb) ? "\xC2\xA9 ---- ----" : "(C) ---- ----";
    const float u2 = H * 0.045f / 16, k2 = text_scale_snap(u2);
    const float lw = text_width(line) * k2 + 2 * 1.4f * u2;
    title_text_draw((W - lw) / 2, 0.885f * H, u2, line, 0xFF1E2C9Cu, 0xFF2A3CC8u, 0xFFFFFFFFu, 1.4f * u2, 255);
}
