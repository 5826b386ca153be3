// The settings store: name/value texts loaded from settings.ini beside the
// program and written back when the user changes something.
#pragma once
#include "types.h"

enum {
    SETTINGS_MAX = 256,          // entries; further new names are dropped
    SETTINGS_NAME_MAX = 31,      // characters kept of a name
    SETTINGS_VALUE_MAX = 511,    // characters kept of a value
    SETTINGS_PATH_MAX = 1099,    // characters of the settings file's path
    SETTINGS_LINE_MAX = 699,     // characters read of one line of the file
};

// Set by the command line (--control, --selftest): scripted runs neither
// read nor write the settings file, so they always start from the defaults.
extern int control_mode;

// Once per run, outside control mode: "settings.ini" in the program's
// folder (exe_dir).
void settings_load();
// Empties the store, takes path as the settings file and reads it when it
// exists. A file that is there but cannot be read in full is never
// overwritten. Returns 0, or -1 when the path is too long (nothing changes).
int settings_load_file(const char *path);

// Both load first. settings_get returns the stored value or the default.
// settings_get_int returns the value as a decimal integer, or the default
// when the name is missing or its value is empty or not a number; numbers
// beyond 32 bits saturate.
const char *settings_get(const char *name, const char *default_value);
i32 settings_get_int(const char *name, i32 default_value);
// settings_get_int, then clamped to lo..hi: what a setting with a range
// applies, so that a hand-edited file cannot push it outside.
i32 settings_get_int_clamped(const char *name, i32 default_value, i32 lo, i32 hi);

// Replaces the value of a name, or adds the name while fewer than 256 exist
// (loads first, like the readers). Texts are cut to their sizes and at a
// line break, which the file could not hold.
void settings_set(const char *name, const char *value);
void settings_set_int(const char *name, i32 value);

// Writes the store to the settings file (nothing in control mode or before a
// load). The old file is replaced only once the new one is complete, so a
// crash or a full disk never leaves a cut file. Returns 0, or -1 after
// "cannot write <path>".
int settings_write();
