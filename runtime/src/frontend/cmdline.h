// The program's command line: run settings and the parsing of option values.
#pragma once
#include <cstddef>
#include "frame_work.h"
#include "types.h"

extern i32 headless;
extern i32 single_screen;
extern const char *dump_dir;

// One --press value: 1 when it added an entry.
int press_parse(const char *value);
// The --wide value as extra width per side.
int wide_parse(const char *value);

// What the options asked for beyond the plain settings, in the order main
// hands them on.
struct RunOptions {
    const char *rtc;
    const char *wav;
    const char *save;
    const char *bios9;
    int wide_given;
    int wide;
    int dump_every_given;
    u64 dump_every;
};
// Reads the options from argv[3] on (a later option overrides an earlier
// one); sets the run settings and fills out.
void options_parse(int argc, char **argv, RunOptions *out);

// The game check: 1 when the image is the game this build was made from;
// otherwise 0 with the one-line refusal in message.
int game_check(const char *path, const u8 *image, u32 size, char *message, size_t size_of_message);

// The whole start-up with the program's function table; returns only on
// failure (status 1).
struct FunctionTable;
int program_main(int argc, char **argv, FunctionTable *table);
