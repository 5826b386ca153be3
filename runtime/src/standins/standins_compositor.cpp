// Stand-in until the compositor and on-screen UI land: same signatures, no
// canvas. compositor_present() answers 0, so the control commands that need
// the compositor reply "err no compositor". Delete this file when the
// compositor lands (its own compositor_present() answers 1).
// The canvas, the notices and the thumbnail are real (compositor/).
#include "control.h"
#include "services.h"

int compositor_present() { return 0; }
const char *canvas_layout_name() { return "-"; }
const u32 *canvas_pixels(int *width, int *height) {
    *width = *height = 0;
    return nullptr;
}
void layer_job_set(int, u32) {}
const u32 *layer_job_picture() { return nullptr; }
const u32 *obj_layer_picture() { return nullptr; }
const u32 *menu_job_picture(int) { return nullptr; }
const u32 *fullscreen_bg_picture(int *width) {
    *width = 0;
    return nullptr;
}
void compositor_redraw() {}
void keys_hud_values(i32 *first, i32 *second) { *first = *second = 0; }
void compositor_pre_step() {}
void compositor_frame() {}
// No layer-pass requests and no view name until the compositor lands.
void layer_requests_build() {}
const char *compositor_view = "-";
// No canvas and no HUD until the compositor lands: the frontend then shows
// the two screens itself.
int canvas_size(int *width, int *height) {
    *width = *height = 0;
    return 0;
}
const u32 *canvas_get(int *width, int *height) {
    *width = *height = 0;
    return nullptr;
}
int canvas_dirty_boxes(CanvasBox *, int) { return -1; }
int hd_placement(const u32 **pixels, int *width, int *height, float *, float *, float *, float *) {
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
}
int hud_menu_request_take() { return 0; }
u16 hud_keys_held() { return 0; }
int hud_down_is_map() { return 0; }
