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

// ---- The applied settings ------------------------------------------------

// The program's variables behind the settings file, holding the built-in
// defaults until settings_apply runs (headless runs never apply, so their
// values are these). Three settings have no field here because their owner
// keeps the value and the settings read it back from there: `widescreen`
// (wide_extra_set / wide_extra_get), `microphone_device` (mic_device_set /
// mic_device_setting) and `corner_map_hidden` (corner_map_hidden_set /
// corner_map_hidden_get).
struct SettingsValues {
    i32 layout = 3;  // 0 Focus, 1 Stacked, 2 Side by side, 3 Single screen
    i32 fullscreen = 0;
    i32 window_width = 0, window_height = 0;  // taken at the next start
    i32 smooth = 0;
    i32 volume = 100;  // 0-100, like the two below
    i32 music_volume = 100;
    i32 sound_effects_volume = 100;
    i32 muted = 0;
    i32 mute_in_background = 0;
    i32 microphone = 0;
    i32 microphone_sensitivity = 1;  // 0-2
    i32 button_prompts = 0;          // 0 Automatic, 1 Keyboard, 2 Xbox, 3 PlayStation
    i32 stick_dead_zone = 22;        // percent
    i32 sea_camera_inverted = 0;
    i32 rumble = 0;
    i32 sea_camera_speed = 100;  // percent
    i32 route_chart_on_leaving_port = 0;
    i32 sailing_speed = 100;  // percent, 100-200
    i32 free_camera = 0;      // 0/1
    i32 brinemarch_timer_hud = 0;
    i32 text_speed = 0;      // 0-2
    i32 resolution_3d = 2;   // `3d_resolution`: 1-8 on the graphics card, else 1-4
    i32 texture_filter = 0;  // 0-7
    i32 frame_rate = 0;      // 0-5
    i32 renderer_gpu = 1;
    i32 texture_pack = 1;
    i32 dump_textures = 0;
    i32 corner_map_size = 2;  // 0-4
    i32 show_fps = 0;
    i32 vsync = 1;
    i32 picture_shown_by_gpu = 1;  // taken at the next start
    i32 two_screen_one_camera = 1;
    i32 developer_tools = 0;
    i32 check_for_updates = 1;
    // `save_profile` (1-3): the profile this run uses, and the one the menu
    // shows (the menu changes only that one before it restarts the program).
    i32 save_profile = 1;
    i32 save_profile_menu = 1;
};
extern SettingsValues settings_values;

// Loads, then reads every setting into settings_values (a missing or
// malformed number gives the setting's default, then its range applies) and
// carries out the settings' immediate effects, in the order they must
// happen: layout, widescreen, full screen, microphone, prompt style, 3D
// scale range, corner map, vertical sync, save profile.
void settings_apply();
// Puts the current values back into the store, in the file's order, and
// writes the file (in control mode only the store changes). Returns what
// settings_write returns.
int settings_save();

// The save profile this run uses: the setting "save_profile" when it is 1,
// 2 or 3, otherwise 1. The save memory and the state files read it here, so
// the dependency runs from the machine core to the settings only.
int save_profile_get();

// ---- What the settings hand to other areas -------------------------------
// Stand-ins until those areas land (standins_settings_effects.cpp).

// Window (full screen on the desktop or not; nothing without a window).
void fullscreen_set(int on);
// Vertical sync from settings_values.vsync (off in control mode).
void vsync_apply();
// 1 when there is a window, with its size and whether it is full screen
// (either kind) or maximised; 0 without a window.
int window_shape_get(i32 *width, i32 *height, int *full_screen, int *maximised);
// Microphone: the capture device's name ("" = the system's default; an
// open device is opened again by the new name), and capture on or off with
// the gain of sensitivity 0-2 (1 when capturing).
void mic_device_set(const char *name);
const char *mic_device_setting();
int mic_configure(int enabled, int sensitivity);
// Compositor: the small corner map hidden (0/1).
void corner_map_hidden_set(int hidden);
int corner_map_hidden_get();
// Geometry engine: the widescreen width override (-1 = none), which the
// single-screen canvas sets and every other layout clears.
void wide_override_set(int n);
// The graphics card's 3D renderer: -1 not started yet, 0 unavailable,
// 1 running.
int gl3d_state();
