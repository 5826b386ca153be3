// The self-test: a fixed script that plays the first minutes of the game on
// a copy of the user's save through the control commands, checks that the
// main things work, and writes an HTML report with pictures into the
// "selftest" folder beside the program.
#pragma once
#include <cstddef>
#include "types.h"

enum {
    SELFTEST_QUEUE = 16,
    SELFTEST_LINE = 160,
    SELFTEST_NOT_FINISHED = 0,
    SELFTEST_PASS = 1,
    SELFTEST_FAIL = 2,
    SELFTEST_SKIPPED = 3,
};

// What the script reads of the running game. The defaults ask the game
// layer and guest memory; tests put a fake game behind them.
struct SelftestProbe {
    int (*game_mode)();
    int (*nav_state)();
    int (*message_shown)();       // the game shows a message
    int (*player_in_control)();   // play mode, the player exists, no message, no wipe or fade
    const char *(*scene_name)();
    void (*player_position)(double *x, double *z);
};
extern SelftestProbe selftest_probe;
SelftestProbe selftest_probe_default();

struct SelftestRecord {
    char name[64];
    i32 result;
    char detail[201];
    char picture[65];
};

void selftest_prepare(char *save_path, int size);
int selftest_running();
const char *selftest_next_command();
void selftest_queue(const char *format, ...) QM_PRINTF(1, 2);
void selftest_check_begin(const char *name, u64 budget);
void selftest_check_end(int result, const char *format, ...) QM_PRINTF(2, 3);
void selftest_report_write();
// The folder ("<program folder>selftest/"), whether run.sav holds a save,
// and the records so far (tests).
const char *selftest_folder();
int selftest_has_save();
int selftest_records(const SelftestRecord **records);
// Off, with no records and the script at its start (tests).
void selftest_reset();
