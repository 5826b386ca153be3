// Diagnostics, the fatal routine and crash reports.
#pragma once
#include <cstdarg>
#include <cstdio>
#include "types.h"

extern int log_level;           // -1 quiet, 0 normal, 1-3 more detail
extern char fatal_message[512];

void console_setup(int argc, char **argv);
QM_NORETURN void rt_fatal(const char *format, ...) QM_PRINTF(1, 2);
void crash_dump_guest_state();
QM_NORETURN void crash_report_write();
void scene_description(char *buffer, size_t size);
const char *game_title();
int cpu_count();
int wait_log_active();
void crash_handlers_install();  // host crash signals, on an alternate stack

// Crash-path helpers. crash_printf writes straight to the standard error
// descriptor without stdio, so it is safe inside a crash handler.
// crash_begin marks a crash as being handled and returns 1 when one already
// was (a crash inside the crash handling).
void crash_printf(const char *format, ...) QM_PRINTF(1, 2);
int crash_begin();
// The log file console_setup uses when there is no usable output: the
// program's folder + "qm-native.log". 0 on success, -1 when the program's
// path is unknown or the buffer too small.
int console_log_path(char *buffer, size_t size);

// Small formatted-output wrappers: every runtime file prints through these.
void log_printf(const char *format, ...) QM_PRINTF(1, 2);  // standard error
int buf_printf(char *buffer, size_t size, const char *format, ...) QM_PRINTF(3, 4);
// log_printf said once from each place that says it: for conditions that
// hold frame after frame (a routine skipped while its overlay is away).
#define LOG_ONCE(...)                  \
    do {                               \
        static bool said_once_ = false; \
        if (!said_once_) {             \
            said_once_ = true;         \
            log_printf(__VA_ARGS__);   \
        }                              \
    } while (0)

// Input history for crash reports, written once a frame.
enum { INPUT_HISTORY = 300 };
struct InputHistory {
    u16 keys[INPUT_HISTORY];
    u8 pen[INPUT_HISTORY];
    u8 touch_x[INPUT_HISTORY];
    u8 touch_y[INPUT_HISTORY];
};
extern InputHistory input_history;
void input_history_reset();  // all entries idle
