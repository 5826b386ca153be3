// The output half of the per-frame host step: the frame's sound into the
// audio queue, the picture in one of four layouts, the stick pointer,
// snapshots and screenshots, and pacing to the console's frame rate.
#include <SDL.h>
#include <sys/stat.h>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>
#include "cmdline.h"
#include "control.h"
#include "engine2d.h"
#include "frame_dump.h"
#include "frontend.h"
#include "glshow.h"
#include "log.h"
#include "platform/platform.h"
#include "png.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"
#include "spu.h"
#include "states.h"
#include "stats.h"

i32 focus_large_bottom = 1, focus_corner = 1, focus_small_shown = 1;
LayoutRect screen_rect_top, screen_rect_bottom, canvas_rect;

SDL_Renderer *frontend_renderer();
u32 &window_title_expiry();
void frontend_input_step();

namespace {

// Host-only presentation state.
int resume_notice_shown;
u32 last_message_serial;
int fast_forward_was;
char window_shot_path[1024];
int window_shot_pending;
long snap_frame = -2;
int canvas_just_made;
int scale_lowered_to, scale_lowered_shown;
double upload_seconds;  // this frame's canvas upload
// What the last frame showed, for the in-between frames.
struct Remembered {
    float hd_x, hd_y, hd_w, hd_h;  // drawable pixels
    int hd_smooth;
    LayoutRect canvas;
    int canvas_w, canvas_h, window_w, window_h, split;
    int hd_direct;  // this frame's HD picture was drawn by the presenter
} remembered;
int refresh_rate, refresh_read_frame;
int subtest = -1;
char subshot_dir[512];
long subshot_frame = -1;
int subshot_read;
double last_present = -1;
double frame_end_time = -1;
float fps_average;

}  // namespace

void fit_size(int W, int H, int pw, int ph, int *w, int *h) {
    *w = *h = 0;
    if (W < 1 || H < 1 || pw < 1 || ph < 1) return;
    // On whole numbers: in floating point pw * (W / pw) can come out just
    // under W, and the truncation then loses a whole row or column of the
    // window to black and squeezes the picture by one pixel.
    if ((i64)W * ph <= (i64)H * pw) {
        *w = W;
        *h = (int)((i64)ph * W / pw);
    } else {
        *w = (int)((i64)pw * H / ph);
        *h = H;
    }
}

LayoutRect canvas_rect_for(int W, int H, int pw, int ph) {
    int w, h;
    fit_size(W, H, pw, ph, &w, &h);
    return {(W - w) / 2, (H - h) / 2, w, h};
}

void layout_rects(int layout, int W, int H, int a, int b, int large_bottom, int corner, int small_shown,
                  LayoutRect *top, LayoutRect *bottom) {
    *top = *bottom = LayoutRect{};
    if (a < 1 || b < 1 || W < 1 || H < 1) return;
    const int t = a > b ? a : b;
    if (layout == LAYOUT_STACKED) {
        int tw, th;
        fit_size(W, H, t, 384, &tw, &th);
        const int x0 = (W - tw) / 2, y0 = (H - th) / 2, half = th / 2;
        const int aw = a * tw / t, bw = b * tw / t;
        *top = {x0 + (tw - aw) / 2, y0, aw, half};
        *bottom = {x0 + (tw - bw) / 2, y0 + half, bw, half};
    } else if (layout == LAYOUT_SIDE) {
        int tw, th;
        fit_size(W, H, a + b, 192, &tw, &th);
        const int x0 = (W - tw) / 2, y0 = (H - th) / 2;
        const int aw = a * tw / (a + b);
        *top = {x0, y0, aw, th};
        *bottom = {x0 + aw, y0, tw - aw, th};
    } else if (layout == LAYOUT_FOCUS) {
        const int n = large_bottom ? b : a, m_w = large_bottom ? a : b;
        int lw, lh;
        fit_size(W, H, n, 192, &lw, &lh);
        const LayoutRect large{(W - lw) / 2, (H - lh) / 2, lw, lh};
        LayoutRect small{};
        if (small_shown) {
            const int hs = lh / 3, sw = m_w * hs / 192, m = lw / 64;
            small.w = sw;
            small.h = hs;
            small.x = corner == 0 || corner == 3 ? large.x + m : large.x + lw - m - sw;
            small.y = corner == 0 || corner == 1 ? large.y + m : large.y + lh - m - hs;
        }
        if (large_bottom) {
            *bottom = large;
            *top = small;
        } else {
            *top = large;
            *bottom = small;
        }
    }
}

void canvas_size_for(int out_width, int out_height, int extra, int *width, int *height) {
    int h = out_height < 576 ? 576 : out_height > 1440 ? 1440 : out_height;
    const int q = 256 + 2 * extra;
    int w = (int)((double)h * q / 192 + 0.5);
    if (out_width >= 6 * extra + 768 && out_width < w) {
        w = out_width;
        h = (int)((double)w * 192 / q + 0.5);
    }
    *width = w;
    *height = h;
}

void audio_volume_apply(i16 *samples, int n, int volume) {
    if (volume >= 100) return;
    if (volume < 0) volume = 0;
    for (int i = 0; i < n; i++) samples[i] = (i16)((i32)samples[i] * volume * volume / 10000);
}

int audio_queue_frame() {
    static u32 buffer[AUDIO_PULL_MAX];
    const int n = audio_pull(buffer, AUDIO_PULL_MAX);
    const SettingsValues &v = settings_values;
    if (n <= 0 || !audio_device || v.muted || keyboard_state.fast_forward ||
        (v.mute_in_background && window_background) || SDL_GetQueuedAudioSize(audio_device) > AUDIO_QUEUE_LIMIT)
        return 0;
    audio_volume_apply((i16 *)buffer, n * 2, v.volume);
    SDL_QueueAudio(audio_device, buffer, (u32)n * 4);
    return n;
}

u64 pace_period(u64 frequency) { return (u64)((double)frequency / 59.8261); }

void pace_frame(u64 *deadline, const PaceClock &clock, int fast_forward) {
    const u64 period = pace_period(clock.frequency);
    *deadline += period;
    u64 now = clock.now();
    if (fast_forward) {
        *deadline = now;
        return;
    }
    if (now < *deadline) {
        const u64 ms = (*deadline - now) * 1000 / clock.frequency;
        if (ms > 2) clock.sleep_ms((u32)(ms - 2));
        while (clock.now() < *deadline) {
        }
    } else if (now - *deadline > clock.frequency / 4) {
        *deadline = now;
    }
}

void screenshot_name(const char *folder, const struct tm *t, char *name, size_t size) {
    char path[1400];
    for (int n = 0; n <= 99; n = n == 0 ? 2 : n + 1) {
        buf_printf(name, size, "qm-%04d%02d%02d-%02d%02d%02d%s%.0d.png", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday,
                   t->tm_hour, t->tm_min, t->tm_sec, n ? "-" : "", n);
        buf_printf(path, sizeof path, "%s/%s", folder, name);
        if (access(path, F_OK) != 0) return;
    }
}

int screenshot_take() {
    static u32 stacked[256 * 384];
    const u32 *pixels = nullptr;
    int w = 0, h = 0;
    if (settings_values.layout == LAYOUT_SINGLE) pixels = canvas_pixels(&w, &h);
    if (!pixels || w <= 0 || h <= 0) {
        for (int e = 0; e < 2; e++) {
            const u32 *p = screen_picture_native(e);
            for (int i = 0; i < 256 * 192; i++) stacked[e * 256 * 192 + i] = p ? p[i] : 0xFF000000u;
        }
        pixels = stacked;
        w = 256;
        h = 384;
    }
    char folder[1100], name[96], path[1300];
    buf_printf(folder, sizeof folder, "%sscreenshots", exe_dir());
    mkdir(folder, 0777);
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    screenshot_name(folder, &t, name, sizeof name);
    buf_printf(path, sizeof path, "%s/%s", folder, name);
    char text[160];
    const int rc = png_write(path, pixels, w, h, 0);
    if (rc == 0) buf_printf(text, sizeof text, "Screenshot saved: screenshots/%s", name);
    else buf_printf(text, sizeof text, "Couldn't write the screenshot");
    hud_message_show(text);
    return rc;
}

int inbetween_rate(int frame_rate, int vsync, int refresh) {
    static const int rates[6] = {0, 60, 120, 144, 165, 240};
    int r = frame_rate >= 0 && frame_rate <= 5 ? rates[frame_rate] : 0;
    if (r <= 60) return 0;
    if (vsync) {
        if (refresh < 1) refresh = 60;
        if (refresh <= 60) return 0;
        if (refresh < r) r = refresh;
    }
    return r;
}

void hd_scale_lowered(int factor) { scale_lowered_to = factor; }

float frontend_fps_average() { return fps_average; }

void window_shot_request(const char *path) {
    buf_printf(window_shot_path, sizeof window_shot_path, "%s", path && *path ? path : "build/snap.png");
    window_shot_pending = 1;
}

void output_size(int W, int H, int *ow, int *oh) {
    *ow = W;
    *oh = H;
    if (gl_presentation) SDL_GL_GetDrawableSize(frontend_window, ow, oh);
    else if (SDL_Renderer *r = frontend_renderer()) SDL_GetRendererOutputSize(r, ow, oh);
}

int window_picture_read(u32 *pixels, int ow, int oh) {
    if (gl_presentation) return glshow_read_window(pixels, ow, oh);
    SDL_Renderer *r = frontend_renderer();
    return r && SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, ow * 4) == 0;
}

namespace {

void notices_output() {
    if (!resume_notice_shown && sched.frame > 240) {
        resume_notice_shown = 1;
        if (resume_state_exists()) {
            char label[48], text[128];
            state_slot_label(STATE_RESUME, label, sizeof label);
            buf_printf(text, sizeof text, "To continue where you quit (%s): Esc > Game", label);
            hud_message_show_long(text);
        }
    }
    u32 serial = 0;
    const char *message = hud_message_current(&serial);
    if (serial != last_message_serial) {
        last_message_serial = serial;
        // The canvas shows messages itself; without one (the single-screen
        // layout falls back to the two screens) the title carries them.
        if (message && *message && (settings_values.layout != LAYOUT_SINGLE || canvas_rect.w == 0))
            window_message(message, 3000);
    }
    if (scale_lowered_to != scale_lowered_shown) {
        scale_lowered_shown = scale_lowered_to;
        char text[128];
        buf_printf(text, sizeof text, "3D resolution lowered to %dx to keep full speed (Settings > Display)",
                   scale_lowered_to);
        window_message(text, 8000);
        hud_message_show_long(text);
        last_message_serial = 0;
        hud_message_current(&last_message_serial);
    }
    u32 &expiry = window_title_expiry();
    if (expiry && (i32)(SDL_GetTicks() - expiry) >= 0) {
        expiry = 0;
        SDL_SetWindowTitle(frontend_window, game_title());
    }
}

void draw_pointer(const LayoutRect &r, int picture_width) {
    PadState &p = pad_state;
    if (!p.pointer_shown) return;
    if ((i32)sched.frame - p.pointer_moved > 180) {
        p.pointer_shown = 0;
        return;
    }
    if (r.w <= 0 || r.h <= 0 || picture_width <= 0) return;
    const int x = r.x + (int)((float)r.w * p.pointer_x / (float)picture_width);
    const int y = r.y + (int)((float)r.h * p.pointer_y / 192);
    const int g = r.w / 40 + 3, long_side = 2 * (r.w / 40) + 9;
    rect_fill((float)(x - g - 1), (float)(y - 2), (float)long_side, 5, 0, 0, 0, 200);
    rect_fill((float)(x - 2), (float)(y - g - 1), 5, (float)long_side, 0, 0, 0, 200);
    const bool touching = p.pointer_touch;
    const int cr = touching ? 255 : 240, cg = touching ? 210 : 240, cb = touching ? 60 : 240;
    rect_fill((float)(x - g), (float)(y - 1), (float)(2 * g + 1), 3, cr, cg, cb, 255);
    rect_fill((float)(x - 1), (float)(y - g), 3, (float)(2 * g + 1), cr, cg, cb, 255);
}

// The screens' pictures into slots 0 (top) and 1 (bottom); returns their width.
int upload_screens() {
    int width = 256;
    const u32 *pictures[2] = {nullptr, nullptr};
    if (frame_extra_width() > 0) {
        int w0 = 0, w1 = 0;
        pictures[0] = screen_picture_wide(0, &w0);
        pictures[1] = screen_picture_wide(1, &w1);
        if (pictures[0] && pictures[1] && w0 == w1) width = w0;
        else pictures[0] = pictures[1] = nullptr;
    }
    if (!pictures[0]) {
        pictures[0] = screen_picture_native(0);
        pictures[1] = screen_picture_native(1);
        width = 256;
    }
    const int top_engine = display_swap() ? 0 : 1;
    for (int e = 0; e < 2; e++) {
        const int slot = e == top_engine ? 0 : 1;
        tex_ensure(slot, width, 192);
        if (pictures[e]) tex_update(slot, 0, 0, width, 192, pictures[e], width);
    }
    return width;
}

void draw_screens(int W, int H) {
    const int width = upload_screens();
    const int layout = settings_values.layout == LAYOUT_SINGLE ? LAYOUT_STACKED : settings_values.layout;
    layout_rects(layout, W, H, width, width, focus_large_bottom, focus_corner, focus_small_shown, &screen_rect_top,
                 &screen_rect_bottom);
    present_begin(W, H);
    const int smooth = settings_values.smooth;
    const LayoutRect *order[2] = {&screen_rect_bottom, &screen_rect_top};
    if (layout == LAYOUT_FOCUS && !focus_large_bottom) std::swap(order[0], order[1]);
    for (int i = 0; i < 2; i++) {
        const LayoutRect &r = *order[i];
        if (r.w <= 0) continue;
        const int slot = &r == &screen_rect_top ? 0 : 1;
        const bool small = layout == LAYOUT_FOCUS && i == 1;
        tex_draw(slot, 0, 0, (float)width, 192, (float)r.x, (float)r.y, (float)r.w, (float)r.h, small ? 1 : 0,
                 small ? 230 : 255, smooth);
        if (small) {
            rect_fill((float)r.x, (float)r.y, (float)r.w, 1, 20, 20, 20, 255);
            rect_fill((float)r.x, (float)(r.y + r.h - 1), (float)r.w, 1, 20, 20, 20, 255);
            rect_fill((float)r.x, (float)r.y, 1, (float)r.h, 20, 20, 20, 255);
            rect_fill((float)(r.x + r.w - 1), (float)r.y, 1, (float)r.h, 20, 20, 20, 255);
        }
    }
    draw_pointer(screen_rect_bottom, width);
}

// Single screen; false when there is no canvas to show yet.
bool draw_canvas(int W, int H) {
    remembered.hd_direct = 0;
    int ow, oh;
    output_size(W, H, &ow, &oh);
    int cw, ch;
    canvas_size_for(ow, oh, wide_extra_get(), &cw, &ch);
    int have_w = 0, have_h = 0;
    if (!canvas_size(&have_w, &have_h) || have_w != cw || have_h != ch) {
        canvas_resize(cw, ch);
        canvas_just_made = 1;
        if (!canvas_size(&have_w, &have_h)) return false;
    }
    int pw = 0, ph = 0;
    const u32 *pixels = canvas_get(&pw, &ph);
    if (!pixels || pw <= 0 || ph <= 0) return false;
    if (tex_ensure(2, pw, ph)) canvas_just_made = 1;
    canvas_rect = canvas_rect_for(W, H, pw, ph);
    present_begin(W, H);
    const u32 *hd = nullptr;
    int hw = 0, hh = 0;
    float hx = 0, hy = 0, hwf = 0, hhf = 0;
    const int kind = hd_placement(&hd, &hw, &hh, &hx, &hy, &hwf, &hhf);
    if (kind) {
        // The canvas is stretched onto its whole-pixel rectangle, which is
        // not quite the same scale across and down: the picture under it
        // takes the same mapping per axis, or the two layers drift apart by
        // up to a row at the far edge.
        const float kx = (float)canvas_rect.w / (float)pw, ky = (float)canvas_rect.h / (float)ph;
        const float dx = canvas_rect.x + hx * kx, dy = canvas_rect.y + hy * ky, dw = hwf * kx, dh = hhf * ky;
        const double scale = hw > 0 ? (double)dw * ((double)ow / W) / hw : 0;
        const double whole = (double)(int)(scale + 0.5);
        const int smooth = kind == 3 || !(scale >= 1 && std::abs(scale - whole) <= 0.01);
        if (kind == 2 && gl_presentation) {
            Remembered &m = remembered;
            m.hd_x = dx * ((float)ow / W);
            m.hd_y = dy * ((float)oh / H);
            m.hd_w = dw * ((float)ow / W);
            m.hd_h = dh * ((float)oh / H);
            m.hd_smooth = smooth;
            m.hd_direct = 1;
            glshow_draw_hd(m.hd_x, m.hd_y, m.hd_w, m.hd_h, smooth);
        } else if (hd && hw > 0 && hh > 0) {
            tex_ensure(3, hw, hh);
            tex_update(3, 0, 0, hw, hh, hd, hw);
            tex_draw(3, 0, 0, (float)hw, (float)hh, dx, dy, dw, dh, 0, 255, smooth);
        }
    }
    const double upload_start = host_seconds();
    CanvasBox boxes[24];
    const int n = canvas_just_made ? -1 : canvas_dirty_boxes(boxes, 24);
    if (n < 0) tex_update(2, 0, 0, pw, ph, pixels, pw);
    else
        for (int i = 0; i < n; i++)
            tex_update(2, boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height,
                       pixels + (size_t)boxes[i].y * pw + boxes[i].x, pw);
    canvas_just_made = 0;
    upload_seconds = host_seconds() - upload_start;
    frame_time_add(7, upload_seconds);
    tex_draw(2, 0, 0, (float)pw, (float)ph, (float)canvas_rect.x, (float)canvas_rect.y, (float)canvas_rect.w,
             (float)canvas_rect.h, split_presentation ? 2 : 0, 255, 1);
    remembered.canvas = canvas_rect;
    remembered.canvas_w = pw;
    remembered.canvas_h = ph;
    remembered.window_w = W;
    remembered.window_h = H;
    remembered.split = split_presentation;
    draw_pointer(canvas_rect, pw * 192 / ph);
    return true;
}

void snapshot_step(int W, int H) {
    if (snap_frame == -2) {
        const char *s = getenv("QM_SNAP");
        snap_frame = s ? atol(s) : -1;
    }
    const bool due = snap_frame >= 0 && (u64)snap_frame == sched.frame;
    if (!due && !window_shot_pending) return;
    const char *path = window_shot_pending ? window_shot_path : "build/snap.png";
    window_shot_pending = 0;
    int ow, oh;
    output_size(W, H, &ow, &oh);
    if (ow <= 0 || oh <= 0) return;
    u32 *pixels = (u32 *)malloc((size_t)ow * oh * 4);
    if (!pixels) return;
    if (window_picture_read(pixels, ow, oh)) png_write(path, pixels, ow, oh, 0);
    free(pixels);
}

// One in-between picture: the HD picture at the new fraction, the canvas
// and the pointer over it, as the frame showed them.
void inbetween_present(u64 frame, int k) {
    const Remembered &m = remembered;
    present_begin(m.window_w, m.window_h);
    glshow_draw_hd(m.hd_x, m.hd_y, m.hd_w, m.hd_h, m.hd_smooth);
    tex_draw(2, 0, 0, (float)m.canvas_w, (float)m.canvas_h, (float)m.canvas.x, (float)m.canvas.y, (float)m.canvas.w,
             (float)m.canvas.h, m.split ? 2 : 0, 255, 1);
    if (m.canvas_h > 0) draw_pointer(m.canvas, m.canvas_w * 192 / m.canvas_h);
    if (!subshot_read) {
        subshot_read = 1;
        if (const char *v = getenv("QM_SUBSHOT")) {
            buf_printf(subshot_dir, sizeof subshot_dir, "%s", v);
            if (char *comma = strrchr(subshot_dir, ',')) {
                *comma = 0;
                subshot_frame = atol(comma + 1);
            }
        }
    }
    if (subshot_frame >= 0 && frame >= (u64)subshot_frame && frame <= (u64)subshot_frame + 3) {
        int ow = 0, oh = 0;
        SDL_GL_GetDrawableSize(frontend_window, &ow, &oh);
        if (ow > 0 && oh > 0) {
            std::vector<u32> pixels((size_t)ow * oh);
            char path[700];
            buf_printf(path, sizeof path, "%s/sub_%06llu_%d.png", subshot_dir, (unsigned long long)frame, k);
            if (glshow_read_window(pixels.data(), ow, oh)) png_write(path, pixels.data(), ow, oh, 0);
        }
    }
    glshow_swap();
}

void inbetween_frames(u64 deadline, u64 period, u64 f, int ff) {
    if (!remembered.hd_direct || settings_values.layout != LAYOUT_SINGLE || ff || !gl_presentation) return;
    const int vsync = settings_values.vsync && !control_mode;
    if (vsync && (refresh_rate == 0 || sched.frame >= (u64)refresh_read_frame + 600)) {
        SDL_DisplayMode mode{};
        const int index = SDL_GetWindowDisplayIndex(frontend_window);
        refresh_rate = SDL_GetWindowDisplayMode(frontend_window, &mode) == 0 && mode.refresh_rate >= 1 && index >= 0
                           ? mode.refresh_rate
                           : 60;
        refresh_read_frame = (int)sched.frame;
    }
    const int r = inbetween_rate(settings_values.frame_rate, vsync, refresh_rate);
    if (r == 0) return;
    if (subtest < 0) {
        const char *v = getenv("QM_SUBTEST");
        subtest = v ? atoi(v) : 0;
    }
    const u64 start = deadline - period, sub = f / (u64)r;
    for (int k = 1; k <= 7; k++) {
        if (subtest > 0 && k > subtest) break;
        const u64 target = start + (u64)k * sub;
        u64 now = SDL_GetPerformanceCounter();
        if (now + sub / 2 >= deadline) break;
        if (!vsync) {
            if (deadline < target) break;
            if (now < target) {
                const u64 ms = (target - now) * 1000 / f;
                if (ms > 2) SDL_Delay((u32)(ms - 2));
                while (SDL_GetPerformanceCounter() < target) {
                }
            }
        }
        now = SDL_GetPerformanceCounter();
        double fraction = now > start ? (double)(now - start) / (double)period : 0.01;
        if (subtest > 0) fraction = (double)k / (subtest + 1);
        if (fraction >= 1) break;
        if (!hd_frame_sample(fraction)) break;
        inbetween_present(sched.frame, k);
    }
}

// The perf log's line for this run: where the game is, the frame rate and
// how the picture is made.
void perf_log_step(int W, int H) {
    const char *dir = save_dir();
    if (dir && !dir[0]) dir = nullptr;
    if (!perf_log_due(host_seconds(), dir)) return;
    char scene[96], summary[256];
    scene_description(scene, sizeof scene);
    int ow, oh;
    output_size(W, H, &ow, &oh);
    int cw = 0, ch = 0;
    canvas_size(&cw, &ch);
    const char *shown = "OpenGL";
    SDL_RendererInfo info{};
    if (!gl_presentation) {
        const bool named = frontend_renderer() && SDL_GetRendererInfo(frontend_renderer(), &info) == 0 && info.name;
        shown = named ? info.name : "?";
    }
    const int gpu = settings_values.renderer_gpu;
    buf_printf(summary, sizeof summary, "window %dx%d, canvas %dx%d, 3D %dx on %s (%s), shown by %s", ow, oh, cw, ch,
               settings_values.resolution_3d, gpu ? "the card" : "the processor",
               gpu && gl3d_state() == 1 ? "OpenGL 3.3" : "software", shown);
    perf_log_line(dir, scene, fps_average, summary);
}

u64 counter_now() { return SDL_GetPerformanceCounter(); }
void sleep_ms(u32 ms) { SDL_Delay(ms); }

}  // namespace

void frontend_frame() {
    if (headless) return;
    frontend_input_step();
    notices_output();
    audio_queue_frame();
    const double audio_end = host_seconds();
    upload_seconds = 0;
    int W = 0, H = 0;
    SDL_GetWindowSize(frontend_window, &W, &H);
    // Without a canvas (the compositor has not made one) the single-screen
    // layout shows the two screens stacked, so the game stays visible.
    remembered.hd_direct = 0;
    if (settings_values.layout != LAYOUT_SINGLE || !draw_canvas(W, H)) {
        canvas_rect = LayoutRect{};
        draw_screens(W, H);
    }
    const int ff = keyboard_state.fast_forward || pad_state.fast_forward;
    if (ff && !fast_forward_was) {
        if (gl_presentation) SDL_GL_SetSwapInterval(0);
        else if (frontend_renderer()) SDL_RenderSetVSync(frontend_renderer(), 0);
    } else if (!ff && fast_forward_was) {
        vsync_apply();
    }
    fast_forward_was = ff;
    snapshot_step(W, H);
    if (gl_presentation) glshow_swap();
    else if (frontend_renderer()) SDL_RenderPresent(frontend_renderer());
    const double presented = host_seconds();
    frame_time_add(8, presented - audio_end - upload_seconds);
    if (frame_end_time >= 0) frame_stats_end(presented - frame_end_time);
    if (last_present >= 0 && presented > last_present)
        fps_average = fps_average == 0 ? (float)(1 / (presented - last_present))
                                       : fps_average * 0.95f + 0.05f * (float)(1 / (presented - last_present));
    last_present = presented;
    if (!control_mode || getenv("QM_PERFLOG")) perf_log_step(W, H);
    const PaceClock clock{counter_now, SDL_GetPerformanceFrequency(), sleep_ms};
    const u64 period = pace_period(clock.frequency);
    inbetween_frames(pacing_deadline + period, period, clock.frequency, ff);
    pace_frame(&pacing_deadline, clock, ff);
    frame_end_time = host_seconds();
}
