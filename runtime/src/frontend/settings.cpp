// The settings store and settings.ini.
#include "settings.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "bindings.h"
#include "cmdline.h"
#include "control.h"
#include "devices.h"
#include "log.h"
#include "platform/platform.h"

int control_mode;
// Host-only like the store: the user's choices, not the emulated machine.
SettingsValues settings_values;

namespace {

struct SettingsEntry {
    char name[SETTINGS_NAME_MAX + 1];
    char value[SETTINGS_VALUE_MAX + 1];
};

// Host-only: the user's choices are not part of the emulated machine.
SettingsEntry settings_entries[SETTINGS_MAX];
int settings_count;
char settings_path[SETTINGS_PATH_MAX + 1];
int settings_loaded;
// The file exists but could not be read in full: writing the store back
// would replace the user's file with a part of it, so it is left alone.
int settings_keep_file;

// Copies at most max characters, stopping at a line break: the file holds
// one entry per line, and a value with a line break in it would otherwise
// come back as lines of its own.
void copy_field(char *to, const char *from, size_t max) {
    size_t n = 0;
    while (n < max && from[n] && from[n] != '\n' && from[n] != '\r') {
        to[n] = from[n];
        n++;
    }
    to[n] = 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char *trim(char *s) {
    while (is_blank(*s)) s++;
    size_t n = strlen(s);
    while (n > 0 && (is_blank(s[n - 1]) || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
    return s;
}

// Reads one line of at most SETTINGS_LINE_MAX characters. The rest of a
// longer line is dropped, not read as a line of its own, so the tail of an
// overlong value can never turn into a setting. Returns false at the end.
bool read_line(FILE *file, char *line) {
    int c = getc(file);
    if (c == EOF) return false;
    size_t n = 0;
    while (c != EOF && c != '\n') {
        if (n < SETTINGS_LINE_MAX) line[n++] = (char)c;
        c = getc(file);
    }
    line[n] = 0;
    return true;
}

void parse_line(char *line) {
    char *s = trim(line);
    if (!*s || *s == '#' || *s == ';' || *s == '[') return;
    char *eq = strchr(s, '=');
    if (!eq) return;
    *eq = 0;
    char *name = trim(s);
    char *value = trim(eq + 1);
    if (!*name) return;  // "= 5": nothing to name
    settings_set(name, value);
}

SettingsEntry *find(const char *name) {
    for (int i = 0; i < settings_count; i++)
        if (strcmp(settings_entries[i].name, name) == 0) return &settings_entries[i];
    return nullptr;
}

// A whole decimal integer with an optional sign; anything else is not a
// number. Values beyond 32 bits saturate.
bool parse_int(const char *text, i32 *out) {
    const char *p = text;
    if (*p == '+' || *p == '-') p++;
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char *end;
    long long v = strtoll(text, &end, 10);
    if (*end) return false;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *out = (i32)v;
    return true;
}

}  // namespace

int settings_load_file(const char *path) {
    if (strlen(path) > SETTINGS_PATH_MAX) return -1;
    settings_count = 0;
    settings_keep_file = 0;
    strcpy(settings_path, path);
    settings_loaded = 1;
    FILE *file = fopen(path, "rb");
    if (!file) {
        // A missing file is an empty store; one that is there but cannot be
        // opened must not be overwritten with defaults.
        if (errno != ENOENT) settings_keep_file = 1;
        return 0;
    }
    char line[SETTINGS_LINE_MAX + 1];
    while (read_line(file, line)) parse_line(line);
    if (ferror(file)) settings_keep_file = 1;
    fclose(file);
    return 0;
}

void settings_load() {
    if (control_mode || settings_loaded) return;
    char path[SETTINGS_PATH_MAX + 2];
    int n = buf_printf(path, sizeof path, "%ssettings.ini", exe_dir());
    if (n < 0 || n > SETTINGS_PATH_MAX) {
        // The folder name does not fit: run on an empty store that is never
        // written rather than write to a cut path.
        settings_count = 0;
        settings_path[0] = 0;
        settings_keep_file = 1;
        settings_loaded = 1;
        return;
    }
    settings_load_file(path);
}

const char *settings_get(const char *name, const char *default_value) {
    settings_load();
    SettingsEntry *e = find(name);
    return e ? e->value : default_value;
}

i32 settings_get_int(const char *name, i32 default_value) {
    const char *text = settings_get(name, nullptr);
    i32 v;
    if (!text || !*text || !parse_int(text, &v)) return default_value;
    return v;
}

i32 settings_get_int_clamped(const char *name, i32 default_value, i32 lo, i32 hi) {
    i32 v = settings_get_int(name, default_value);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

void settings_set(const char *name, const char *value) {
    // Load first, so a value set before anything was read is not dropped by
    // the load, and a following settings_write has a file to go to.
    settings_load();
    SettingsEntry *e = find(name);
    if (!e) {
        if (settings_count >= SETTINGS_MAX) return;
        e = &settings_entries[settings_count++];
        copy_field(e->name, name, SETTINGS_NAME_MAX);
    }
    copy_field(e->value, value, SETTINGS_VALUE_MAX);
}

void settings_set_int(const char *name, i32 value) {
    char text[16];
    buf_printf(text, sizeof text, "%d", value);
    settings_set(name, text);
}

int settings_write() {
    if (control_mode || !settings_loaded) return 0;
    // Write a new file beside the old one and rename it over: the rename is
    // atomic, so the old settings survive a crash or a full disk mid-write.
    char temp[SETTINGS_PATH_MAX + 32];
    buf_printf(temp, sizeof temp, "%s.%d.tmp", settings_path, (int)getpid());
    FILE *file = settings_keep_file ? nullptr : fopen(temp, "w");
    if (!file) {
        if (log_level >= 0) log_printf("cannot write %s\n", settings_path);
        return -1;
    }
    fprintf(file,
            "# %s: settings. The settings menu (Esc, or Back + Start)\n"
            "# writes this file; you can also edit it while the game is closed.\n",
            game_title());
    for (int i = 0; i < settings_count; i++)
        fprintf(file, "%s = %s\n", settings_entries[i].name, settings_entries[i].value);
    bool ok = fflush(file) == 0 && !ferror(file);
    ok = ok && fsync(fileno(file)) == 0;
    if (fclose(file) != 0) ok = false;
    ok = ok && rename(temp, settings_path) == 0;
    if (!ok) {
        remove(temp);
        if (log_level >= 0) log_printf("cannot write %s\n", settings_path);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Applying and saving

namespace {

const char *const layout_names[] = {"Focus", "Stacked", "Side by side", "Single screen"};
const char *const prompt_names[] = {"Automatic", "Keyboard", "Xbox", "PlayStation"};
struct WideChoice {
    const char *name;
    int extra;  // extra width per side
};
const WideChoice wide_choices[] = {{"16:9", 43}, {"21:9", 96}, {"4:3 (Orvel)", 0}, {"16:10", 26}};
enum { LAYOUT_SINGLE = 3 };

int name_index(const char *const *names, int count, const char *text) {
    for (int i = 0; i < count; i++)
        if (strcmp(names[i], text) == 0) return i;
    return -1;
}

// A name for a value that should always be in range; the value at start
// when it is not.
const char *name_of(const char *const *names, int count, i32 value, int fallback) {
    return names[value >= 0 && value < count ? value : fallback];
}

i32 get_int(const char *name, i32 default_value) { return settings_get_int(name, default_value); }

i32 get_clamped(const char *name, i32 default_value, i32 lo, i32 hi) {
    return settings_get_int_clamped(name, default_value, lo, hi);
}

}  // namespace

void settings_apply() {
    settings_load();
    SettingsValues &v = settings_values;

    // A layout name not in the list leaves the layout as it is.
    int layout = name_index(layout_names, 4, settings_get("layout", ""));
    if (layout >= 0) {
        v.layout = layout;
        single_screen = layout == LAYOUT_SINGLE;
        // Only the single-screen canvas sets a width of its own.
        if (layout != LAYOUT_SINGLE) wide_override_set(-1);
    }
    const char *wide = settings_get("widescreen", "16:9");
    for (const WideChoice &choice : wide_choices)
        if (strcmp(choice.name, wide) == 0) wide_extra_set(choice.extra);
    v.fullscreen = get_int("fullscreen", 0);
    if (v.fullscreen) fullscreen_set(1);  // never switches full screen off
    // Taken only at the next start; kept so that saving writes them back.
    v.window_width = get_int("window_width", 0);
    v.window_height = get_int("window_height", 0);
    v.picture_shown_by_gpu = get_int("picture_shown_by_gpu", 1);
    v.smooth = get_int("smooth", v.smooth);
    v.volume = get_clamped("volume", 100, 0, 100);
    v.music_volume = get_clamped("music_volume", 100, 0, 100);
    v.sound_effects_volume = get_clamped("sound_effects_volume", 100, 0, 100);
    v.muted = get_int("muted", 0);
    v.mute_in_background = get_int("mute_in_background", 0);
    v.microphone = get_int("microphone", 0);
    v.microphone_sensitivity = get_clamped("microphone_sensitivity", 1, 0, 2);
    mic_device_set(settings_get("microphone_device", ""));
    mic_configure(v.microphone, v.microphone_sensitivity);
    // Automatic leaves the style to the last device used; the others fix it.
    int prompts = name_index(prompt_names, 4, settings_get("button_prompts", ""));
    if (prompts >= 0) {
        v.button_prompts = prompts;
        if (prompts > 0) pad_style_set(prompts - 1);
    }
    v.stick_dead_zone = get_int("stick_dead_zone", 22);
    v.sea_camera_inverted = get_int("sea_camera_inverted", 0);
    v.rumble = get_int("rumble", 0);
    v.sea_camera_speed = get_int("sea_camera_speed", 100);
    v.route_chart_on_leaving_port = get_int("route_chart_on_leaving_port", 0);
    v.sailing_speed = get_clamped("sailing_speed", 100, 100, 200);
    v.free_camera = get_int("free_camera", 0) != 0;
    v.brinemarch_timer_hud = get_int("brinemarch_timer_hud", 0);
    v.text_speed = get_clamped("text_speed", 0, 0, 2);
    // The renderer comes first: it decides how far the 3D scale may go.
    v.renderer_gpu = get_int("renderer_gpu", 1);
    const i32 most = v.renderer_gpu && gl3d_state() != 0 ? 8 : 4;
    v.resolution_3d = get_clamped("3d_resolution", 2, 1, most);
    v.texture_filter = get_clamped("texture_filter", 0, 0, 7);
    v.frame_rate = get_clamped("frame_rate", 0, 0, 5);
    v.texture_pack = get_int("texture_pack", 1);
    v.dump_textures = get_int("dump_textures", 0);
    corner_map_hidden_set(get_int("corner_map_hidden", 0) != 0);
    v.corner_map_size = get_clamped("corner_map_size", 2, 0, 4);
    v.show_fps = get_int("show_fps", 0);
    v.vsync = get_int("vsync", 1);
    vsync_apply();
    v.two_screen_one_camera = get_int("two_screen_one_camera", 1);
    v.developer_tools = get_int("developer_tools", 0);
    v.check_for_updates = get_int("check_for_updates", 1);
    keybind_load();
    padbind_load();
    v.save_profile = v.save_profile_menu = save_profile_get();
}

int save_profile_get() {
    int profile = settings_get_int("save_profile", 1);
    return profile == 2 || profile == 3 ? profile : 1;
}

int settings_save() {
    const SettingsValues &v = settings_values;
    settings_set("layout", name_of(layout_names, 4, v.layout, LAYOUT_SINGLE));
    // The width in effect; one the list does not have is saved as 16:9.
    const char *wide = wide_choices[0].name;
    for (const WideChoice &choice : wide_choices)
        if (choice.extra == wide_extra_get()) wide = choice.name;
    settings_set("widescreen", wide);
    i32 width = 0, height = 0;
    int full_screen = 0, maximised = 0;
    const int window = window_shape_get(&width, &height, &full_screen, &maximised);
    settings_set_int("fullscreen", window ? full_screen != 0 : v.fullscreen);
    // A full-screen or maximised window says nothing about the size wanted
    // next time.
    if (window && !full_screen && !maximised && width >= 320 && height >= 240) {
        settings_set_int("window_width", width);
        settings_set_int("window_height", height);
    }
    settings_set_int("smooth", v.smooth);
    settings_set_int("volume", v.volume);
    settings_set_int("music_volume", v.music_volume);
    settings_set_int("sound_effects_volume", v.sound_effects_volume);
    settings_set_int("muted", v.muted);
    settings_set_int("mute_in_background", v.mute_in_background);
    settings_set_int("microphone", v.microphone);
    settings_set_int("microphone_sensitivity", v.microphone_sensitivity);
    settings_set("microphone_device", mic_device_setting());
    settings_set("button_prompts", name_of(prompt_names, 4, v.button_prompts, 0));
    settings_set_int("stick_dead_zone", v.stick_dead_zone);
    settings_set_int("sea_camera_inverted", v.sea_camera_inverted);
    settings_set_int("rumble", v.rumble);
    settings_set_int("sea_camera_speed", v.sea_camera_speed);
    settings_set_int("route_chart_on_leaving_port", v.route_chart_on_leaving_port);
    settings_set_int("sailing_speed", v.sailing_speed);
    settings_set_int("free_camera", v.free_camera);
    settings_set_int("brinemarch_timer_hud", v.brinemarch_timer_hud);
    settings_set_int("text_speed", v.text_speed);
    settings_set_int("3d_resolution", v.resolution_3d);
    settings_set_int("texture_filter", v.texture_filter);
    settings_set_int("frame_rate", v.frame_rate);
    settings_set_int("renderer_gpu", v.renderer_gpu);
    settings_set_int("texture_pack", v.texture_pack);
    settings_set_int("dump_textures", v.dump_textures);
    settings_set_int("corner_map_hidden", corner_map_hidden_get());
    settings_set_int("corner_map_size", v.corner_map_size);
    settings_set_int("show_fps", v.show_fps);
    settings_set_int("vsync", v.vsync);
    settings_set_int("picture_shown_by_gpu", v.picture_shown_by_gpu);
    settings_set_int("two_screen_one_camera", v.two_screen_one_camera);
    settings_set_int("developer_tools", v.developer_tools);
    settings_set_int("check_for_updates", v.check_for_updates);
    keybind_save();
    padbind_save();
    return settings_write();
}
