// Stand-ins until the menus land:
// same signatures, nothing behind them. Delete each when its area lands.
#include "control.h"
#include "services.h"

void menu_shot(const char *, int, int) {}
void menu_test(const char *, int) {}
void menu_run() {}
