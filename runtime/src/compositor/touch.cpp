// Canvas points back to touch-screen points, and the PC interface's own
// buttons: the geometry the views record while they draw, the HUD buttons
// and the corner-map button.
#include "compositor.h"
#include "engine2d.h"
#include "scheduler.h"
#include "settings.h"

TouchPlacement touch_placement;
TouchRect touch_rects[TOUCH_RECTS_MAX];
int touch_rect_count;
PictureTouchArea picture_touch_area;
HudButton hud_buttons[HUD_BUTTONS_MAX];
int hud_button_count;
int map_peek_long_hold;

void steer_set_limit(int limit);

namespace {
int map_peek_held;
u64 map_peek_frame;
int map_hidden;
int key_hold_frames;
int menu_request;
}  // namespace

void touch_to_canvas(const TouchPlacement &p, float x, float y, float *cx, float *cy) {
    *cx = (x + (p.widened ? (float)frame_extra_width() : 0)) * p.scale + p.origin_x;
    *cy = y * p.scale + p.origin_y;
}

int window_to_touch(float x, float y, int *tx, int *ty) {
    for (int i = 0; i < touch_rect_count; i++) {
        const TouchRect &r = touch_rects[i];
        const float u = (x - r.canvas_x) / r.scale + (float)r.x0;
        if (!((float)r.x0 <= u && u < (float)r.x1)) continue;
        const float v = (y - r.canvas_y) / r.scale + (float)r.y0;
        if (!((float)r.y0 <= v && v < (float)r.y1)) continue;
        *tx = (int)u;
        *ty = (int)v;
        return 1;
    }
    const PictureTouchArea &a = picture_touch_area;
    if (a.valid && a.picture && a.scale > 0) {
        const float fi = (x - a.origin_x) / a.scale, fj = (y - a.origin_y) / a.scale;
        // Truncation toward zero would fold (-1, 0) onto column 0.
        if (fi >= 0 && fj >= 0) {
            const int i = (int)fi, j = (int)fj;
            if (i < a.width && j <= 191 && (a.picture[(size_t)j * a.width + i] >> 24) != 0) {
                *tx = a.widened ? wide_x_to_native(a.screen, i, j) : i;
                *ty = j;
                return 1;
            }
        }
    }
    const TouchPlacement &p = touch_placement;
    if (p.valid && p.scale > 0) {
        const float u = (x - p.origin_x) / p.scale;
        if (u < 0) return 0;
        if (y >= 0 && y < p.origin_y) y = p.origin_y;
        const float v = (y - p.origin_y) / p.scale;
        if (v < 0 || u >= (float)p.width || v >= (float)p.height) return 0;
        *tx = p.widened ? wide_x_to_native(p.screen, (int)u, (int)v) : (int)u;
        *ty = (int)v;
        return 1;
    }
    return 0;
}

int hud_click(float x, float y) {
    for (int i = 0; i < hud_button_count; i++) {
        const HudButton &b = hud_buttons[i];
        if (!(b.x <= x && x < b.x + b.w && b.y <= y && y < b.y + b.h)) continue;
        if (b.kind == 1)
            hud_key_hold_start();
        else if (b.kind == 2)
            map_hidden = !map_hidden;
        else if (b.kind == 3)
            menu_request = 1;
        else if (b.kind >= 100)
            steer_set_limit(b.kind - 100);
        return 1;
    }
    return 0;
}

int hud_button_add(float x, float y, float w, float h, int kind) {
    if (hud_button_count >= HUD_BUTTONS_MAX) return 0;
    hud_buttons[hud_button_count++] = {x, y, w, h, kind};
    return 1;
}

int touch_rect_add(int x0, int y0, int x1, int y1, float canvas_x, float canvas_y, float scale) {
    if (touch_rect_count >= TOUCH_RECTS_MAX || !(scale > 0)) return 0;
    touch_rects[touch_rect_count++] = {x0, y0, x1, y1, canvas_x, canvas_y, scale};
    return 1;
}

void map_peek_button(int pressed) {
    if (pressed && !map_peek_held) {
        map_peek_held = 1;
        map_peek_frame = sched.frame;
    } else if (!pressed && map_peek_held) {
        map_peek_held = 0;
        if (sched.frame - map_peek_frame <= MAP_PEEK_SHORT_FRAMES) map_hidden = !map_hidden;
        map_peek_long_hold = 0;
    }
}

// The control command's name for the same button.
void map_peek_set(i32 pressed) { map_peek_button(pressed); }

int corner_map_hidden_get() { return map_hidden; }
void corner_map_hidden_set(int hidden) { map_hidden = hidden != 0; }

int hud_key_mask() { return key_hold_frames > 0 ? 128 : 0; }
void hud_key_hold_start() { key_hold_frames = HUD_KEY_HOLD_FRAMES; }

int menu_request_take() {
    const int r = menu_request;
    menu_request = 0;
    return r;
}

void touch_frame_start() {
    touch_placement.valid = 0;
    touch_rect_count = 0;
    picture_touch_area.valid = 0;
    hud_button_count = 0;
    map_peek_long_hold = map_peek_held && sched.frame - map_peek_frame > MAP_PEEK_SHORT_FRAMES;
    if (key_hold_frames > 0) key_hold_frames--;
}

// The control command "ctouch" asks with its own name.
int canvas_to_touch(float x, float y, int *tx, int *ty) { return window_to_touch(x, y, tx, ty); }
