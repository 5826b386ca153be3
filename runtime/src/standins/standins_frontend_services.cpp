// Stand-ins until the menus and the self-test land:
// same signatures, nothing behind them. Delete each when its area lands.
#include "control.h"
#include "services.h"

void menu_shot(const char *, int, int) {}
void menu_test(const char *, int) {}
void menu_run() {}
int selftest_running() { return 0; }
const char *selftest_next_command() { return nullptr; }
