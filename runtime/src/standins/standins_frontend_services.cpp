// Stand-ins until the menus, frame statistics, self-test and updater land:
// same signatures, nothing behind them. Delete each when its area lands.
#include "control.h"
#include "services.h"

void menu_shot(const char *, int, int) {}
void menu_test(const char *, int) {}
void menu_run() {}
u32 update_state() { return 0; }
const char *update_status_text() { return "Check now"; }
void update_check_start() {}
void update_install_start() {}
void update_start_at_launch() {}
const char *update_new_version() { return ""; }
void frame_time_add(int, double) {}
double frame_time_get(int) { return 0; }
void frame_stats_end(double) {}
int frame_stats_paused() { return 0; }
void frame_stats_text(char *buffer, size_t size) {
    if (size) buffer[0] = 0;
}
int selftest_running() { return 0; }
const char *selftest_next_command() { return nullptr; }
