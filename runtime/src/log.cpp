// Diagnostics, the fatal routine and crash reports.
#include <cstdlib>
#include "runtime.h"

int log_level;
char fatal_message[512];
QM_STATE InputHistory input_history;

void console_setup(int, char **) {}
void log_printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
}
int buf_printf(char *buffer, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, size, format, ap);
    va_end(ap);
    return n;
}
void rt_fatal(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(fatal_message, sizeof fatal_message, format, ap);
    va_end(ap);
    fprintf(stderr, "FATAL: %s", fatal_message);
    crash_dump_guest_state();
    crash_report_write();
}
void crash_dump_guest_state() {}
void crash_report_write() { fflush(stderr); _Exit(2); }
void scene_description(char *buffer, size_t size) { buf_printf(buffer, size, "-"); }
const char *game_title() { return "Quellmere (native)"; }
int cpu_count() { return 1; }
int wait_log_active() { return 0; }
void crash_handlers_install() {}
void input_history_reset() {}
