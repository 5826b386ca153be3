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

// Small formatted-output wrappers: every runtime file prints through these.
void log_printf(const char *format, ...) QM_PRINTF(1, 2);  // standard error
int buf_printf(char *buffer, size_t size, const char *format, ...) QM_PRINTF(3, 4);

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
