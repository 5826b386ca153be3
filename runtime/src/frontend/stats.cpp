// Frame statistics and the input, pointer and performance logs.
#include "stats.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include "log.h"
#include "png.h"

namespace {

const char *const category_names[FRAME_CATEGORIES] = {"2D",         "3D",     "HD 3D",  "card draw", "card read",
                                                      "HD picture", "screen", "upload", "show"};

// Host-only: timing of this process, not machine state.
double accumulators[FRAME_CATEGORIES];
double averages[FRAME_CATEGORIES];
double frame_average, worst_frame;
int polygons_now, draws_now;
double polygon_average, draw_average;

int perf_off = -1;  // -1 not looked at yet
double perf_last_write;
int perf_started, perf_lines;
FILE *perf_file;

FILE *input_file;
int input_off, input_lines;
u16 previous_keys = 0x3FF, previous_extra = 0x7F;
int pointer_was_down;
int touch_log = -1;

void local_time(char *buffer, size_t size, const char *format) {
    const time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    strftime(buffer, size, format, &tm);
}

// Opens a log for appending, but starts it anew when an earlier run left
// it longer than the limit: every log stays bounded across runs.
FILE *log_open(const char *path) {
    struct stat st;
    const bool long_file = stat(path, &st) == 0 && st.st_size > LOG_FILE_LIMIT;
    return fopen(path, long_file ? "w" : "a");
}

}  // namespace

void frame_time_add(int category, double seconds) {
    if (category >= 0 && category < FRAME_CATEGORIES && seconds > 0) accumulators[category] += seconds;
}

void frame_counts_add(int polygons, int draws) {
    polygons_now += polygons;
    draws_now += draws;
}

void frame_stats_end(double frame_seconds) {
    for (int i = 0; i < FRAME_CATEGORIES; i++) {
        averages[i] += (accumulators[i] * 1000 - averages[i]) * 0.05;
        accumulators[i] = 0;
    }
    polygon_average += (polygons_now - polygon_average) * 0.05;
    draw_average += (draws_now - draw_average) * 0.05;
    polygons_now = draws_now = 0;
    if (frame_seconds > 0) {
        frame_average += (frame_seconds * 1000 - frame_average) * 0.05;
        if (frame_seconds * 1000 > worst_frame) worst_frame = frame_seconds * 1000;
    }
}

double frame_time_get(int category) {
    return category >= 0 && category < FRAME_CATEGORIES ? accumulators[category] : 0;
}
double frame_time_average(int category) {
    return category >= 0 && category < FRAME_CATEGORIES ? averages[category] : 0;
}
double frame_time_total() { return frame_average; }

void frame_stats_reset() {
    memset(accumulators, 0, sizeof accumulators);
    memset(averages, 0, sizeof averages);
    frame_average = worst_frame = polygon_average = draw_average = 0;
    polygons_now = draws_now = 0;
}

void frame_stats_text(char *buffer, size_t size) {
    if (!size) return;
    double sum = 0;
    for (double a : averages) sum += a;
    const double total = frame_average != 0 ? frame_average : sum;
    const double game = total - sum > 0 ? total - sum : 0;
    int n = buf_printf(buffer, size, "%.1f ms: game %.1f", total, game);
    for (int i = 0; i < FRAME_CATEGORIES; i++) {
        if (averages[i] < 0.05) continue;
        if (n < 0 || (size_t)n >= (size > 24 ? size - 24 : 0)) break;
        n += buf_printf(buffer + n, size - (size_t)n, ", %s %.1f", category_names[i], averages[i]);
    }
}

void cpu_brand(char *buffer, size_t size) {
    buf_printf(buffer, size, "unknown processor");
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a <= 0x80000003u) return;
    unsigned words[12];
    for (unsigned leaf = 0; leaf < 3; leaf++)
        __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2],
                    &words[leaf * 4 + 3]);
    char text[49];
    memcpy(text, words, 48);
    text[48] = 0;
    const char *p = text;
    while (*p == ' ') p++;
    buf_printf(buffer, size, "%s", p);
#endif
}

void perf_log_reset() {
    if (perf_file) fclose(perf_file);
    perf_file = nullptr;
    perf_off = -1;
    perf_started = perf_lines = 0;
    perf_last_write = 0;
    worst_frame = 0;
}

int perf_log_due(double now, const char *directory) {
    if (perf_off < 0) perf_off = getenv("QM_NOPERFLOG") ? 1 : 0;
    if (perf_off == 1 || !directory) return 0;
    if (!perf_started) {
        // The first line comes 4 s after the first frame, then every 10 s.
        perf_started = 1;
        perf_last_write = now - 6;
        return 0;
    }
    if (now - perf_last_write < 10) return 0;
    perf_last_write = now;
    return 1;
}

void perf_log_write_at(double now, const char *directory, const char *scene, double fps, const char *summary) {
    if (perf_log_due(now, directory)) perf_log_line(directory, scene, fps, summary);
}

void perf_log_line(const char *directory, const char *scene, double fps, const char *summary) {
    if (!perf_file) {
        char path[1100];
        buf_printf(path, sizeof path, "%sperf-log.txt", directory);
        perf_file = log_open(path);
        if (!perf_file) {
            perf_off = 1;
            return;
        }
        char when[32], brand[64];
        local_time(when, sizeof when, "%Y-%m-%d %H:%M");
        cpu_brand(brand, sizeof brand);
        fprintf(perf_file, "\n== %s  %s, %d threads; %s\n", when, brand, cpu_count(), summary ? summary : "");
    }
    if (perf_lines >= PERF_LOG_LINES) return;
    perf_lines++;
    char stats[400];
    frame_stats_text(stats, sizeof stats);
    fprintf(perf_file, "%-34s %5.1f fps  %s; worst %.0f ms; %.0f polygons, %.0f draws\n", scene ? scene : "", fps,
            stats, worst_frame, polygon_average, draw_average);
    fflush(perf_file);
    worst_frame = 0;
}

void input_logs_reset() {
    if (input_file) fclose(input_file);
    input_file = nullptr;
    input_off = input_lines = 0;
    previous_keys = 0x3FF;
    previous_extra = 0x7F;
    pointer_was_down = 0;
    touch_log = -1;
}

void input_log_frame(const char *directory, u64 frame, u16 keys, u16 extra_keys, int from_keyboard, int from_pad) {
    static const char *const names[10] = {"A", "B", "Select", "Start", "Right", "Left", "Up", "Down", "R", "L"};
    const u16 new_keys = (u16)(previous_keys & ~keys & 0x3FF);
    const u16 new_extra = (u16)(previous_extra & ~extra_keys & 3);
    previous_keys = keys;
    previous_extra = extra_keys;
    if ((!new_keys && !new_extra) || input_lines >= INPUT_LOG_LINES || input_off || !directory ||
        getenv("QM_NOINPUTLOG"))
        return;
    if (!input_file) {
        char path[1100];
        buf_printf(path, sizeof path, "%sinput-log.txt", directory);
        input_file = log_open(path);
        if (!input_file) {
            input_off = 1;
            return;
        }
        char when[32];
        local_time(when, sizeof when, "%Y-%m-%d %H:%M:%S");
        fprintf(input_file, "== %s\n", when);
    }
    char scene[96];
    scene_description(scene, sizeof scene);
    fprintf(input_file, "frame %-7llu %-40s", (unsigned long long)frame, scene);
    for (int i = 0; i < 10; i++)
        if (new_keys & (1u << i)) fprintf(input_file, " %s", names[i]);
    if (new_extra & 1) fprintf(input_file, " X");
    if (new_extra & 2) fprintf(input_file, " Y");
    fprintf(input_file, "  (from %s%s%s)\n", from_keyboard ? "keyboard" : from_pad ? "pad" : "script",
            from_keyboard && from_pad ? " + " : "", from_keyboard && from_pad ? "pad" : "");
    fflush(input_file);
    input_lines++;
}

void pointer_log_frame(const char *directory, u64 frame, int mouse_down, int mouse_x, int mouse_y, int pointer_down,
                       int pointer_x, int pointer_y, const char *layout) {
    if (touch_log < 0) touch_log = getenv("QM_TOUCHLOG") ? 1 : 0;
    const int down = mouse_down || pointer_down;
    const int x = pointer_down ? pointer_x : mouse_x, y = pointer_down ? pointer_y : mouse_y;
    if (touch_log && down && log_level >= 0) log_printf("f%llu touch %d,%d\n", (unsigned long long)frame, x, y);
    const int started = down && !pointer_was_down;
    pointer_was_down = down;
    if (!started || !directory || getenv("QM_NOPOINTERLOG")) return;
    char path[1100];
    buf_printf(path, sizeof path, "%spointer-log.txt", directory);
    FILE *f = log_open(path);
    if (!f) return;
    char when[32], scene[96];
    local_time(when, sizeof when, "%Y-%m-%d %H:%M:%S");
    scene_description(scene, sizeof scene);
    fprintf(f, "%s  %-40s layout %-12s %s at %d,%d (frame %llu)\n", when, scene, layout,
            pointer_down ? "pad pointer" : "mouse", x, y, (unsigned long long)frame);
    fclose(f);
}
