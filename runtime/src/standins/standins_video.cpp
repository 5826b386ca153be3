// Stand-in until the 2D engines, the frame composition and the 3D renderer
// land: same signatures, no pictures (the two-screen picture is black until
// then). video_present() answers 0, so the control commands that need the
// renderer reply "err no video". display_swap is already the real one: it
// only reads POWCNT1. Delete this file when the video side lands.
#include "control.h"
#include "io9.h"

int video_present() { return 0; }
int display_swap() { return (io9_read(0x04000304, 2) >> 15) & 1; }
void frame_compose() {}
void display_capture() {}
void screenshot_native() {}
int frame_extra_width() { return 0; }
const u32 *screen_picture_native(int) { return nullptr; }
const u32 *screen_picture_wide(int, int *width) {
    *width = 0;
    return nullptr;
}
u32 display_capture_count() { return 0; }
u32 viewport_get() { return 0; }
int polygon_id_shot(const char *) { return -1; }
const char *gl3d_status_text() { return "not started yet"; }
