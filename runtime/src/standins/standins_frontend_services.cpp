// Stand-in until the window, menus, bindings, frame statistics, self-test
// and updater land: same signatures, nothing behind them.
// frontend_services_present() answers 0, so the control commands that need
// them reply "err no window". Delete this file when they land.
#include "control.h"

int frontend_services_present() { return 0; }
void host_key_push(const char *, int) {}
void keybind_set(int, int) {}
const char *keybind_label(int) { return ""; }
void padbind_set(int, int) {}
const char *padbind_label(int) { return ""; }
void menu_shot(const char *, int, int) {}
void menu_test(const char *, int) {}
void window_shot_request(const char *) {}
u32 update_state() { return 0; }
const char *update_status_text() { return "Check now"; }
void update_check_start() {}
void update_install_start() {}
void frame_time_add(int, double) {}
double frame_time_get(int) { return 0; }
void frame_stats_end(double) {}
int frame_stats_paused() { return 0; }
void frame_stats_text(char *buffer, size_t size) {
    if (size) buffer[0] = 0;
}
int selftest_running() { return 0; }
const char *selftest_next_command() { return nullptr; }
