// Stand-in until the real device lands: same signatures, no behaviour.
// Delete this file when it does.
#include "devices.h"

void thumbnail_render(u32 *pixels, int width, int height) {
    for (int i = 0; i < width * height; i++) pixels[i] = 0xFF000000u;
}
void hud_message_show(const char *) {}
void state_loaded_notice(int) {}
void frontend_frame() {}
void input_merge_frame(u16 *, u16 *, i32 *, i32 *, i32 *) {}
void qm_steer_frame(u16 *, u16 *, i32 *, i32 *, i32 *) {}
void dialogue_frame() {}
int first_run_files(char *, char *, char *, char *, int) { return 0; }
void selftest_prepare(char *, int) {}
void frontend_init(int) {}
