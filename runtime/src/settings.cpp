// The settings store and settings.ini.
#include "settings.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "log.h"
#include "platform/platform.h"

int control_mode;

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
