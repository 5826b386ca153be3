// Stand-ins until the window, the microphone capture, the compositor's
// corner map and the graphics card's 3D renderer land: same signatures, nothing behind them beyond keeping the
// values the settings read back. Delete each function when its area
// provides the real one, and this file when none is left.
#include <cstring>
#include "settings.h"

namespace {
char mic_device_name[SETTINGS_VALUE_MAX + 1];
}  // namespace

void fullscreen_set(int) {}
void vsync_apply() {}
int window_shape_get(i32 *width, i32 *height, int *full_screen, int *maximised) {
    *width = *height = 0;
    *full_screen = *maximised = 0;
    return 0;
}
void mic_device_set(const char *name) {
    strncpy(mic_device_name, name ? name : "", sizeof mic_device_name - 1);
    mic_device_name[sizeof mic_device_name - 1] = 0;
}
const char *mic_device_setting() { return mic_device_name; }
int mic_configure(int, int) { return 0; }
int gl3d_state() { return -1; }
