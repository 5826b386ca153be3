// The self-test script as a state machine over the control commands: each
// time its queued command lines are used up it looks at the game and either
// queues more lines or records a result.
#include "selftest.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "control.h"
#include "game_queries.h"
#include "guest_memory.h"
#include "log.h"
#include "platform/platform.h"
#include "png.h"
#include "scheduler.h"
#include "updater.h"

namespace {

// Host-only: the script's progress and results belong to this run.
int running;
int report_done;
int has_save;
char folder[1100];
std::vector<SelftestRecord> records;
char queue[SELFTEST_QUEUE][SELFTEST_LINE];
int queued, handed;
int check = 1, step;
u64 deadline;
int polls;
double walk_start_time;
u64 walk_start_frame;
double walk_x, walk_z, fps_measured;
int menu_opened;

bool main_ram(u32 a) { return a >= 0x02000000u && a <= 0x023FFFFFu; }

int probe_game_mode() { return game_mode(); }
int probe_nav_state() { return nav_state(); }
int probe_message_shown() { return scene_byte_flag() != 0; }
const char *probe_scene_name() { return current_scene_name(); }

int probe_in_control() {
    if (game_mode() != 2 || !main_ram(mem_read32(0x027E0FC8)) || scene_byte_flag() != 0) return 0;
    if (!current_scene_name()[0] || current_map_id() != 1) return 0;
    const u32 dispcnt = mem_read32(0x04000000);
    const u32 win0v = mem_read16(0x04000044);
    const u32 top = win0v >> 8, bottom = win0v & 0xFF;
    if ((dispcnt & (1u << 13)) && (win0v > 0x8FF || (top < bottom && bottom < 184))) return 0;
    const u32 bright = mem_read16(0x0400006C);
    if (bright > 0x3FFF && (bright & 0x1F)) return 0;
    return mem_read32(0x027E0F94) != 0;
}

void probe_position(double *x, double *z) {
    *x = (double)(i32)mem_read32(0x027E0F94) / 4096;
    *z = (double)(i32)mem_read32(0x027E0F9C) / 4096;
}

void picture(const char *name) {
    selftest_queue("shots %s%s", folder, name);
    if (!records.empty()) buf_printf(records.back().picture, sizeof records.back().picture, "%s", name);
}

void tap(int x, int y, int frames) {
    selftest_queue("touch %d %d", x, y);
    selftest_queue("run 4");
    selftest_queue("untouch");
    selftest_queue("run %d", frames);
}

void queue_lines(std::initializer_list<const char *> lines) {
    for (const char *l : lines) selftest_queue("%s", l);
}

void next_check(int n) {
    check = n;
    step = 0;
}

// One step of the script; called whenever the queue is used up.
void advance() {
    const SelftestProbe &g = selftest_probe;
    const u64 frame = sched.frame;
    switch (check) {
    case 1:
        if (step == 0) selftest_check_begin("Starts and reaches the file screen", 6000), step = 1;
        if (g.game_mode() == 3) {
            selftest_queue("run 90");
            picture("1-files.png");
            selftest_check_end(SELFTEST_PASS, "after %llu frames", (unsigned long long)frame);
            next_check(2);
        } else if (frame > deadline) {
            picture("1-files.png");
            selftest_check_end(SELFTEST_FAIL, "never reached the file screen");
            next_check(8);
        } else {
            selftest_queue("run 52");
            tap(128, 96, 0);
        }
        break;
    case 2:
        if (step == 0) {
            selftest_check_begin("Loads file 1 of your save (a copy)", 3000);
            if (!has_save) {
                selftest_check_end(SELFTEST_SKIPPED,
                                   "no save file next to the game yet: play a little, save, and run this again");
                next_check(7);
                break;
            }
            tap(128, 63, 90);
            tap(210, 170, 140);
            tap(128, 81, 30);
            step = 1;
            polls = 0;
            break;
        }
        if (g.player_in_control()) {
            if (++polls >= 30) {
                picture("2-field.png");
                selftest_check_end(SELFTEST_PASS, "%s %s", "in", g.scene_name());
                next_check(3);
                break;
            }
        } else if (frame > deadline) {
            picture("2-field.png");
            selftest_check_end(SELFTEST_FAIL, "no control of Tavik (%s, mode %d)", g.scene_name(), g.game_mode());
            next_check(7);
            break;
        }
        if (g.message_shown()) tap(128, 170, 12);
        else selftest_queue("run 8");
        break;
    case 3:
        if (step == 0) {
            selftest_check_begin("Walks with the stick", 600);
            g.player_position(&walk_x, &walk_z);
            walk_start_time = host_seconds();
            walk_start_frame = frame;
            queue_lines({"assist walk_y 1", "run 45", "assist walk_y 0", "assist walk_x 1", "run 45",
                         "assist walk_x 0", "run 10"});
            step = 1;
            break;
        } else {
            const double seconds = host_seconds() - walk_start_time;
            fps_measured = seconds > 0 ? (double)(frame - walk_start_frame) / seconds : 0;
            double x, z;
            g.player_position(&x, &z);
            const double distance = std::sqrt((x - walk_x) * (x - walk_x) + (z - walk_z) * (z - walk_z));
            picture("3-walk.png");
            selftest_check_end(distance > 0.5 ? SELFTEST_PASS : SELFTEST_FAIL, "moved %.1f units", distance);
            next_check(4);
        }
        break;
    case 4:
        if (step == 0) {
            selftest_check_begin("Sword slash, spin attack and roll", 600);
            queue_lines({"assist slash 1", "run 3", "assist slash 0", "run 40",  //
                         "assist spin 1", "run 3", "assist spin 0", "run 60",    //
                         "assist roll 1", "run 3", "assist roll 0", "run 60"});
            step = 1;
        } else {
            const bool playing = g.game_mode() == 2;
            picture("4-sword.png");
            selftest_check_end(playing ? SELFTEST_PASS : SELFTEST_FAIL, "still playing afterwards: %s",
                               playing ? "yes" : "no");
            next_check(5);
        }
        break;
    case 5:
        if (step == 0) {
            selftest_check_begin("Opens and closes the Menu", 900);
            queue_lines({"assist menu 1", "run 3", "assist menu 0", "run 70"});
            step = 1;
        } else if (step == 1) {
            picture("5-menu.png");
            menu_opened = g.nav_state() != 0;
            for (int i = 0; i < 2; i++) queue_lines({"assist roll 1", "run 3", "assist roll 0", "run 70"});
            step = 2;
        } else {
            if (!menu_opened) selftest_check_end(SELFTEST_FAIL, "didn't open");
            else if (g.nav_state() == 0) selftest_check_end(SELFTEST_PASS, "opened and closed");
            else selftest_check_end(SELFTEST_FAIL, "didn't close");
            next_check(6);
        }
        break;
    case 6:
        selftest_check_begin("Runs at full speed", 10);
        selftest_check_end(fps_measured >= 57 ? SELFTEST_PASS : SELFTEST_FAIL,
                           "%.0f frames per second while walking (60 is full speed)", fps_measured);
        next_check(7);
        break;
    case 7:
        if (step == 0) {
            if (!has_save || g.game_mode() != 2) {
                next_check(8);
                break;
            }
            selftest_check_begin("Saves and loads a save state (slot 10)", 600);
            queue_lines({"state save 10", "run 30", "state load 10", "run 30"});
            step = 1;
        } else {
            picture("7-state.png");
            selftest_check_end(g.game_mode() == 2 ? SELFTEST_PASS : SELFTEST_FAIL,
                               "the game went on after loading it");
            next_check(8);
        }
        break;
    case 8:
        selftest_report_write();
        check = 9;
        break;
    default:
        break;
    }
}

void write_escaped(FILE *f, const char *text) {
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case '&': fputs("&amp;", f); break;
        case '<': fputs("&lt;", f); break;
        case '>': fputs("&gt;", f); break;
        case '"': fputs("&quot;", f); break;
        case '\'': fputs("&#39;", f); break;
        default: fputc(*p, f); break;
        }
    }
}

// A fatal error or an early exit still leaves a report of what was done.
void report_at_exit() {
    if (running && !report_done) selftest_report_write();
}

}  // namespace

SelftestProbe selftest_probe_default() {
    return {probe_game_mode, probe_nav_state, probe_message_shown, probe_in_control, probe_scene_name,
            probe_position};
}
SelftestProbe selftest_probe = selftest_probe_default();

void selftest_prepare(char *save_path, int size) {
    running = 1;
    buf_printf(folder, sizeof folder, "%sselftest/", exe_dir());
    mkdir(folder, 0755);
    char run_sav[1200];
    buf_printf(run_sav, sizeof run_sav, "%srun.sav", folder);
    std::vector<u8> bytes;
    const bool same = save_path && save_path[0] && strcmp(save_path, run_sav) == 0;
    if (save_path && save_path[0]) {
        if (FILE *f = fopen(save_path, "rb")) {
            bytes.resize(1 << 20);
            bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
            fclose(f);
        }
    }
    if (!same) {
        // The game only ever writes the copy, never the user's own save.
        if (FILE *f = fopen(run_sav, "wb")) {
            if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    }
    has_save = 0;
    for (u8 b : bytes)
        if (b != 0x00 && b != 0xFF) has_save = 1;
    if (save_path && size > 0) buf_printf(save_path, (size_t)size, "%s", run_sav);
    static int registered;
    if (!registered) registered = !atexit(report_at_exit);
}

int selftest_running() { return running; }
const char *selftest_folder() { return folder; }
int selftest_has_save() { return has_save; }

int selftest_records(const SelftestRecord **out) {
    *out = records.data();
    return (int)records.size();
}

void selftest_reset() {
    running = report_done = has_save = 0;
    records.clear();
    queued = handed = 0;
    check = 1;
    step = 0;
    polls = 0;
    fps_measured = 0;
    selftest_probe = selftest_probe_default();
}

void selftest_queue(const char *format, ...) {
    if (queued >= SELFTEST_QUEUE) return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(queue[queued++], SELFTEST_LINE, format, ap);
    va_end(ap);
}

const char *selftest_next_command() {
    while (handed >= queued) {
        if (check > 8) return nullptr;
        queued = handed = 0;
        advance();
    }
    return queue[handed++];
}

void selftest_check_begin(const char *name, u64 budget) {
    SelftestRecord r{};
    buf_printf(r.name, sizeof r.name, "%s", name);
    records.push_back(r);
    deadline = sched.frame + budget;
    fprintf(stderr, "[selftest] %s\n", name);
}

void selftest_check_end(int result, const char *format, ...) {
    if (records.empty()) return;
    SelftestRecord &r = records.back();
    r.result = result;
    va_list ap;
    va_start(ap, format);
    vsnprintf(r.detail, sizeof r.detail, format, ap);
    va_end(ap);
    fprintf(stderr, "[selftest] %s: %s (%s)\n", r.name,
            result == SELFTEST_PASS ? "PASS" : result == SELFTEST_SKIPPED ? "skipped" : "FAIL", r.detail);
}

void selftest_report_write() {
    report_done = 1;
    char path[1200];
    buf_printf(path, sizeof path, "%sreport.html", folder);
    FILE *f = fopen(path, "w");
    if (!f) return;
    int passed = 0, failed = 0;
    for (const SelftestRecord &r : records) {
        if (r.result == SELFTEST_PASS) passed++;
        if (r.result == SELFTEST_NOT_FINISHED || r.result == SELFTEST_FAIL) failed++;
    }
    char when[32];
    const time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
    const char *title = "Quellmere PC Devero";
    fprintf(f,
            "<!doctype html><meta charset=utf-8><title>%s self-test</title>\n<style>body{font:15px "
            "system-ui,sans-serif;margin:24px;background:#f4f1e8;color:#222}td,th{padding:6px 10px;border-bottom:1px "
            "solid #ccc;text-align:left;vertical-align:top}.p{color:#176b2c;font-weight:600}.f{color:#a3162b;font-"
            "weight:600}.s{color:#777}img{width:480px;border-radius:6px;display:block}</style>\n<h1>Self-test: "
            "%s</h1><p>Version %s, %s. %d passed, %d failed. %s</p><table>\n",
            title, failed > 0 ? "something failed" : "all good", program_version(), when, passed, failed,
            failed > 0 ? "Please attach this folder (selftest) and qm-native.log to a bug report." : "");
    for (const SelftestRecord &r : records) {
        static const char *const classes[] = {"f", "p", "f", "s"};
        static const char *const words[] = {"not reached", "pass", "FAIL", "skipped"};
        const int k = r.result >= 0 && r.result <= 3 ? r.result : 0;
        // Names and details carry text from guest memory (the scene name).
        fputs("<tr><td>", f);
        write_escaped(f, r.name);
        fprintf(f, "</td><td class=%s>%s</td><td>", classes[k], words[k]);
        write_escaped(f, r.detail);
        if (r.picture[0]) {
            fputs("<img src=\"", f);
            write_escaped(f, r.picture);
            fputs("\">", f);
        }
        fputs("</td></tr>\n", f);
    }
    fputs("</table>\n", f);
    fclose(f);
    fprintf(stderr, "[selftest] %d passed, %d failed: %s\n", passed, failed, path);
    shell_open(path);
}
