// Stand-ins until the compositor's thumbnails and messages, the game
// layer's steering, the first-run file search and the self-test land: same
// signatures, no behaviour. Delete each when its area provides it.
#include <cstdio>
#include "devices.h"
#include "services.h"

void thumbnail_render(u32 *pixels, int width, int height) {
    for (int i = 0; i < width * height; i++) pixels[i] = 0xFF000000u;
}
void qm_steer_frame(u16 *, u16 *, i32 *, i32 *, i32 *) {}
void dialogue_frame() {}
int first_run_files(char *, char *, char *, char *, int) { return 0; }
void selftest_prepare(char *, int) {}

// The on-screen message is kept (not drawn) until the compositor lands, so
// the frontend can still put it in the window title.
namespace {
char hud_message[96];
u32 hud_serial;
}  // namespace
void hud_message_show(const char *text) {
    snprintf(hud_message, sizeof hud_message, "%s", text ? text : "");
    hud_serial++;
}
void hud_message_show_long(const char *text) { hud_message_show(text); }
const char *hud_message_current(u32 *serial) {
    *serial = hud_serial;
    return hud_message;
}
