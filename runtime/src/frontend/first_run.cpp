// First run: the three files the user supplies are taken from the settings
// of earlier runs, searched for beside the program, or asked for once, and
// their paths are remembered in settings.ini.
#include "first_run.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include "cmdline.h"
#include "files.h"
#include "log.h"
#include "platform/platform.h"
#include "save_memory.h"
#include "settings.h"

namespace {

const char *const game_name = "Quellmere (USA)";
const char *const box_title = "Quellmere";

long long file_size(const char *path) {
    struct stat st;
    if (!path[0] || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (long long)st.st_size;
}

bool ends_with_orv(const char *name) {
    const size_t n = strlen(name);
    if (n < 5) return false;
    const char *e = name + n - 4;
    return e[0] == '.' && tolower((unsigned char)e[1]) == 'o' && tolower((unsigned char)e[2]) == 'r' &&
           tolower((unsigned char)e[3]) == 'v';
}

void copy_path(char *out, size_t size, const char *path) { buf_printf(out, size, "%s", path); }

int rom_in_dir(const char *dir, char *out, size_t size) {
    DIR *d = opendir(dir);
    if (!d) return 0;
    int found = 0;
    while (struct dirent *e = readdir(d)) {
        if (!ends_with_orv(e->d_name)) continue;
        char path[FIRST_RUN_PATH_MAX * 2];
        buf_printf(path, sizeof path, "%s%s", dir, e->d_name);
        if (strlen(path) < size && rom_code_check(path)) {
            copy_path(out, size, path);
            found = 1;
            break;
        }
    }
    closedir(d);
    return found;
}

const char *const rom_filter[] = {"Orvel game (*.orv)", "*.orv", "All files", "*", nullptr};
const char *const bios_filter[] = {"BIOS (*.bin)", "*.bin", "All files", "*", nullptr};

// Asks until a fitting file is chosen; 0 when cancelled.
int ask_rom(char *out, size_t size) {
    char title[128];
    buf_printf(title, sizeof title, "%s - the .orv file", game_name);
    for (;;) {
        if (!file_choose(title, rom_filter, out, size)) return 0;
        if (rom_code_check(out)) return 1;
        char text[160];
        buf_printf(text, sizeof text, "That file isn't %s. Choose the USA game file.", game_name);
        message_box_info(box_title, text);
    }
}

int ask_bios(const char *title, long long want, const char *wrong, char *out, size_t size) {
    for (;;) {
        if (!file_choose(title, bios_filter, out, size)) return 0;
        if (file_size(out) == want) return 1;
        message_box_info(box_title, wrong);
    }
}

}  // namespace

int rom_code_check(const char *path) {
    struct stat st;
    FILE *f = open_regular(path, &st);
    if (!f) return 0;
    u8 header[32];
    const size_t got = fread(header, 1, sizeof header, f);
    fclose(f);
    if (got < sizeof header) return 0;
    // The same check as the command line's, revision included: a stored
    // image of another revision would otherwise be taken at every start
    // and refused right after it.
    char message[1400];
    return game_check(path, header, (u32)got, message, sizeof message);
}

void search_dirs(char out[SEARCH_DIRS][FIRST_RUN_PATH_MAX]) {
    const char *d = exe_dir();
    buf_printf(out[0], FIRST_RUN_PATH_MAX, "%s", d);
    buf_printf(out[1], FIRST_RUN_PATH_MAX, "%s..%c", d, '/');
    buf_printf(out[2], FIRST_RUN_PATH_MAX, "%sBIOS%c", d, '/');
    buf_printf(out[3], FIRST_RUN_PATH_MAX, "%s..%cBIOS%c", d, '/', '/');
}

int find_file_by_size(const char *name, long long size, char *out, size_t out_size) {
    char dirs[SEARCH_DIRS][FIRST_RUN_PATH_MAX];
    search_dirs(dirs);
    for (auto &dir : dirs) {
        char path[FIRST_RUN_PATH_MAX * 2];
        buf_printf(path, sizeof path, "%s%s", dir, name);
        if (strlen(path) < out_size && file_size(path) == size) {
            copy_path(out, out_size, path);
            return 1;
        }
    }
    return 0;
}

int revision_hook(int, u32, const u8 *) { return 0; }

int file_choose(const char *title, const char *const *filters, char *out, size_t size) {
    return file_open_dialog(title, filters, out, size);
}

int import_file_choose(char *out, size_t size) {
    static const char *const filter[] = {"Orvel saves (*.sav;*.duc;*.osv)", "*.sav;*.duc;*.osv", "All files", "*",
                                         nullptr};
    return file_choose("Import a save (.sav, .duc, .osv)", filter, out, size);
}

int first_run_files(char *rom, char *bios7, char *bios9, char *save, int size) {
    const size_t n = (size_t)size;
    copy_path(rom, n, settings_get("rom", ""));
    copy_path(bios7, n, settings_get("bios7", ""));
    copy_path(bios9, n, settings_get("bios9", ""));
    bool have_rom = rom[0] && rom_code_check(rom);
    bool have7 = file_size(bios7) == BIOS7_FILE_SIZE;
    bool have9 = file_size(bios9) == BIOS9_FILE_SIZE;
    if (!have_rom) {
        char dirs[SEARCH_DIRS][FIRST_RUN_PATH_MAX];
        search_dirs(dirs);
        for (auto &dir : dirs)
            if ((have_rom = rom_in_dir(dir, rom, n))) break;
    }
    if (!have7) have7 = find_file_by_size("bios7.bin", BIOS7_FILE_SIZE, bios7, n);
    if (!have9) have9 = find_file_by_size("bios9.bin", BIOS9_FILE_SIZE, bios9, n);
    if (!have_rom || !have7 || !have9) {
        char text[1600];
        buf_printf(text, sizeof text,
                   "The game needs three files from your own Orvel and game card:\n\n  - %s, a .orv file\n  - "
                   "bios7.bin (16 KB) and bios9.bin (4 KB), the Orvel BIOS\n\nThey weren't all found next to this "
                   "program or in the folder above it. Choose each missing one in the next windows (this is only "
                   "asked once).",
                   game_name);
        message_box_info(box_title, text);
        if (!have_rom && !ask_rom(rom, n)) return 0;
        if (!have7 && !ask_bios("The ARM7 BIOS - bios7.bin (16 KB)", BIOS7_FILE_SIZE,
                                "bios7.bin is exactly 16 KB (16384 bytes). Choose that file.", bios7, n))
            return 0;
        if (!have9 && !ask_bios("The ARM9 BIOS - bios9.bin (4 KB)", BIOS9_FILE_SIZE,
                                "bios9.bin is exactly 4 KB (4096 bytes). Choose that file.", bios9, n))
            return 0;
    }
    settings_set("rom", rom);
    settings_set("bios7", bios7);
    settings_set("bios9", bios9);
    settings_write();
    const char *stored = settings_get("save", "");
    if (stored[0]) copy_path(save, n, stored);
    else buf_printf(save, n, "%sQuellmere.sav", exe_dir());
    return 1;
}

int program_restart(char *message, size_t size) {
    save_write();
    if (program_spawn_again(message, size) != 0) {
        if (log_level >= 0) log_printf("%s\n", message);
        return -1;
    }
    exit(0);
}
