// Stand-ins until the compositor's thumbnails and messages, the game
// layer's steering, the first-run file search and the self-test land: same
// signatures, no behaviour. Delete each when its area provides it.
#include "devices.h"

void thumbnail_render(u32 *pixels, int width, int height) {
    for (int i = 0; i < width * height; i++) pixels[i] = 0xFF000000u;
}
void hud_message_show(const char *) {}
void qm_steer_frame(u16 *, u16 *, i32 *, i32 *, i32 *) {}
void dialogue_frame() {}
int first_run_files(char *, char *, char *, char *, int) { return 0; }
void selftest_prepare(char *, int) {}
void canvas_resize(int, int) {}
