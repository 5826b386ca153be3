// What the frontend's per-frame step uses of the compositor, the game
// layer, the menus and the updater (stand-ins until those areas land).
#pragma once
#include "types.h"

// Compositor and on-screen UI.
struct CanvasBox {
    i32 x, y, width, height;
};
int canvas_size(int *width, int *height);
const u32 *canvas_get(int *width, int *height);
int canvas_dirty_boxes(CanvasBox *boxes, int capacity);
int hd_placement(const u32 **pixels, int *width, int *height, float *x, float *y, float *w, float *h);
void hud_message_show_long(const char *text);
const char *hud_message_current(u32 *serial);
int hud_menu_request_take();
u16 hud_keys_held();
int hud_down_is_map();
void overlay_fps_set(float fps);
void overlay_volume_set(int volume, int muted);

// Game layer.
int steer_status_a();
int steer_status_b();
int steer_flag();
// The rumble request in percent; taking it clears it.
i32 rumble_request_take();

// Menus and the updater.
void menu_run();
void update_start_at_launch();
// The new version's tag once update_state() is 3.
const char *update_new_version();
