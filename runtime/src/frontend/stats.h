// Frame-time statistics (behind the frame counter and the perf log) and the
// three small logs a player can send with a report: input-log.txt,
// pointer-log.txt and perf-log.txt, all in the save's folder.
#pragma once
#include <cstddef>
#include "types.h"

enum {
    FRAME_CATEGORIES = 9,  // 2D, 3D, HD 3D, card draw, card read, HD picture, screen, upload, show
    INPUT_LOG_LINES = 60,
    PERF_LOG_LINES = 2001,
    LOG_FILE_LIMIT = 204800,  // a log longer than this at a run's first write starts anew
};

void frame_time_add(int category, double seconds);
void frame_counts_add(int polygons, int draws);
void frame_stats_end(double frame_seconds);
double frame_time_get(int category);
double frame_time_average(int category);
double frame_time_total();
void frame_stats_text(char *buffer, size_t size);
// Back to the start of a run (tests).
void frame_stats_reset();

// The processor's brand string, "unknown processor" when it has none.
void cpu_brand(char *buffer, size_t size);

// 1 when a perf-log line is due at host time now (4 s after the first
// frame, then every 10 s; directory none: never). A due line counts as
// written: the caller then writes it with perf_log_line, so what the line
// says is only gathered when one is written.
int perf_log_due(double now, const char *directory);
// Writes a line (after the run's header, before the first one).
void perf_log_line(const char *directory, const char *scene, double fps, const char *summary);
// Both at a given host time (tests drive the clock).
void perf_log_write_at(double now, const char *directory, const char *scene, double fps, const char *summary);
void perf_log_reset();

// The input log for a frame's merged keys (KEYINPUT and the X / Y bits,
// 0 = pressed) and which devices held something.
void input_log_frame(const char *directory, u64 frame, u16 keys, u16 extra_keys, int from_keyboard, int from_pad);
// The pointer log and the touch trace for a frame: mouse stylus down, or
// the stick pointer touching, with the points.
void pointer_log_frame(const char *directory, u64 frame, int mouse_down, int mouse_x, int mouse_y, int pointer_down,
                       int pointer_x, int pointer_y, const char *layout);
void input_logs_reset();
