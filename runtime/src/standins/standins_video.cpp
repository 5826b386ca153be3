// Stand-in until the 2D engines and the frame composition land: same
// signatures, no 2D pictures. Until then engine A's screen shows the 3D
// picture alone (its BG0), so runs and dumps can see what the 3D engine drew.
// video_present() answers 0, so the control commands that need the 2D side
// reply "err no video". display_swap is already the real one: it only reads
// POWCNT1. Delete this file when the 2D side lands.
#include "control.h"
#include "io9.h"
#include "raster.h"

namespace {
u32 engine_a_picture[256 * 192];
}  // namespace

int video_present() { return 0; }
int display_swap() { return (io9_read(0x04000304, 2) >> 15) & 1; }
void frame_compose() {}
void screenshot_native() {}
int frame_extra_width() { return 0; }
const u32 *screen_picture_native(int engine) {
    if (engine != 0) return nullptr;
    for (int i = 0; i < 256 * 192; i++) {
        const u16 p = native_picture[i];
        const u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
        engine_a_picture[i] = (p & 0x8000) ? 0xFF000000u | ((r << 3) | (r >> 2)) << 16 |
                                                 ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2))
                                           : 0xFF000000u;
    }
    return engine_a_picture;
}
const u32 *screen_picture_wide(int, int *width) {
    *width = 0;
    return nullptr;
}
int video2d_state_blocks(void **, size_t *, int) { return 0; }
const char *gl3d_status_text() { return "not started yet"; }
