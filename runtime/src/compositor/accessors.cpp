// How the frontend, the control commands and the game layer talk to the
// compositor: the view name, notices and HUD counters, the pending
// background for a presenter that draws it itself, and the save-state
// thumbnail.
#include <cstdio>
#include <cstring>
#include "compositor.h"
#include "compositor_views.h"
#include "control.h"
#include "engine2d.h"
#include "png.h"
#include "services.h"
#include "settings.h"

int map_hint_flag;

namespace {
char notice_text[NOTICE_TEXT_MAX + 1];
u32 notice_counter;
double notice_start, notice_duration;
float fps_value;
int volume_value, volume_muted;
double volume_time;

double notice_start_with(const char *text, double seconds) {
    snprintf(notice_text, sizeof notice_text, "%s", text ? text : "");
    notice_counter++;
    notice_start = host_seconds();
    notice_duration = seconds;
    return seconds;
}
}  // namespace

const char *view_name_get() { return compositor_view && *compositor_view ? compositor_view : "-"; }

double notice_short(const char *text) { return notice_start_with(text, 2.6); }
double notice_long(const char *text) { return notice_start_with(text, 7.0); }
const char *notice_get(u32 *counter) {
    *counter = notice_counter;
    return notice_text;
}
void notice_timing(double *start, double *duration) {
    *start = notice_start;
    *duration = notice_duration;
}

void fps_value_set(float fps) { fps_value = fps; }
float fps_value_get() { return fps_value; }

double volume_changed(int volume, int muted) {
    volume_value = volume;
    volume_muted = muted;
    volume_time = host_seconds();
    hud_volume_note(volume, muted, volume_time);
    return volume_time;
}

int map_hint_shown() { return map_hint_flag; }

int pending_background_get(const u32 **pixels, int *width, int *height, float *x, float *y, float *w, float *h) {
    const PendingBackground &b = pending_background;
    *pixels = b.pixels;
    *width = b.width;
    *height = b.height;
    *x = b.x;
    *y = b.y;
    *w = b.w;
    *h = b.h;
    if (!b.pending) return 0;
    if (b.refresh) return 2;
    return b.backdrop ? 3 : 1;
}

const char *corner_map_size_name(int size) {
    static const char *names[5] = {"Smallest", "Small", "Normal", "Large", "Largest"};
    return names[size < 0 ? 0 : size > 4 ? 4 : size];
}

void state_thumbnail(u32 *out, int columns, int rows) {
    if (!out || columns <= 0 || rows <= 0) return;
    // The canvas is the picture only once the compositor draws it.
    if (compositor_present() && settings_values.layout == 3 && canvas.pixels && canvas.width > 0) {
        const u32 *pic = background_compose();
        const int W = canvas.width, H = canvas.height;
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                u64 sr = 0, sg = 0, sb = 0, n = 0;
                for (int y = r * H / rows; y < (r + 1) * H / rows; y += 2)
                    for (int x = c * W / columns; x < (c + 1) * W / columns; x += 2) {
                        const u32 p = pic[(size_t)y * W + x];
                        sr += p >> 16 & 0xFF;
                        sg += p >> 8 & 0xFF;
                        sb += p & 0xFF;
                        n++;
                    }
                if (n) {
                    sr /= n;
                    sg /= n;
                    sb /= n;
                }
                out[(size_t)r * columns + c] = 0xFF000000u | (u32)sr << 16 | (u32)sg << 8 | (u32)sb;
            }
        return;
    }
    const u32 *screens[2] = {screen_picture_native(0), screen_picture_native(1)};
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const int x = c * 512 / columns, y = r * 192 / rows;
            const u32 *s = screens[x < 256 ? 0 : 1];
            out[(size_t)r * columns + c] = 0xFF000000u | (s ? s[y * 256 + (x & 255)] : 0);
        }
}

// ---- Layer pictures for the control commands and the steering ----------------

void layer_job_set(int engine, u32 mask) {
    capture_engine = engine < 0 ? -1 : engine & 1;
    capture_mask = mask;
}
const u32 *layer_job_picture() { return layer_picture(LAYER_CAPTURE); }

const u32 *capture_picture(int k) { return layer_picture_ready(LAYER_SINGLE_BG0 + (k & 3), nullptr); }
const u32 *sprite_capture_picture() { return layer_picture_ready(LAYER_OBJ2, nullptr); }

const u32 *menu_layer_picture(int n) {
    static const int which[4] = {LAYER_BACK0, LAYER_BACK1, LAYER_FRONT0, LAYER_FRONT1};
    return layer_picture(n >= 0 && n <= 3 ? which[n] : LAYER_OBJ);
}

const u32 *board_picture(int *width) {
    const u32 *p = layer_picture_ready(LAYER_BOARD1, width);
    return p ? p : layer_picture(LAYER_BOARD1);
}

u32 bottom_pixel_get(int x, u32 y) {
    if (x < 0 || x > 255 || y >= 192) return 0;
    return layer_picture(LAYER_LOWER_FULL)[y * 256 + (u32)x];
}

// The frontend's names for the same services.
const u32 *obj_layer_picture() { return sprite_capture_picture(); }
const u32 *menu_job_picture(int n) { return menu_layer_picture(n); }
const u32 *fullscreen_bg_picture(int *width) {
    const u32 *p = board_picture(width);
    return *width > 0 ? p : nullptr;
}

void thumbnail_render(u32 *pixels, int width, int height) { state_thumbnail(pixels, width, height); }
void hud_message_show(const char *text) { notice_short(text); }
void hud_message_show_long(const char *text) { notice_long(text); }
const char *hud_message_current(u32 *serial) { return notice_get(serial); }
void overlay_fps_set(float fps) { fps_value_set(fps); }
void overlay_volume_set(int volume, int muted) { volume_changed(volume, muted); }
