// The dump step of every frame, run by the scheduler at line 192 before the
// frame counter advances: raw memory dumps on request, a short log of the
// display registers, the 2D frame composition with host timing, and PNG
// frame dumps for --dump.
#include "files.h"
#include "frame_dump.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "runtime.h"

namespace {

// Host-side settings and timing: none of it is machine state.
char dump_folder[1024];
u64 dump_interval = DUMP_EVERY_DEFAULT;

int env_read;
long long dump_at = -1, dump_at2 = -1;
int display_log;
int host_profile;

double previous_t3 = -1.0;
double previous_t4 = -1.0;
double sum_2d, sum_3d, sum_single, sum_total;
u32 profile_frames;

u32 wide_picture[SCREENS_WIDE_MAX * SCREENS_H];

// A frame number from the environment: decimal, not negative; anything else
// leaves the switch off.
long long frame_switch(const char *name) {
    const char *text = getenv(name);
    if (!text) return -1;
    while (*text == ' ' || *text == '\t') text++;
    if (*text == '-' || *text == '+' || *text < '0' || *text > '9') return -1;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno == ERANGE || v > 0x7FFFFFFFFFFFFFFFull) return -1;
    return (long long)v;
}

void env_setup() {
    env_read = 1;
    dump_at = frame_switch("QM_DUMPAT");
    dump_at2 = frame_switch("QM_DUMPAT2");
    display_log = getenv("QM_DISPLOG") != nullptr;
    host_profile = getenv("QM_HOSTPROF") != nullptr;
}

// Writes one buffer whole, replacing the file only by a complete copy; a
// file that cannot be written is skipped.
void raw_write(const char *path, const void *data, size_t size) { output_file_write(path, data, size); }

void raw_dumps(u64 frame) {
    char path[64];
    buf_printf(path, sizeof path, "build/main_%llu.bin", (unsigned long long)frame);
    if (main_ram) raw_write(path, main_ram, MAIN_RAM_SIZE);
    raw_write("build/oam.bin", machine.oam, sizeof machine.oam);
    raw_write("build/io9.bin", machine.io9, sizeof machine.io9);
    raw_write("build/pal.bin", machine.palette, sizeof machine.palette);
    raw_write("build/vram.bin", machine.vram, sizeof machine.vram);
}

void display_log_line(u64 frame) {
    log_printf("f%llu POWCNT %04x DISPCNT A %08x B %08x CAP %08x VRAMCNT A-D %02x %02x %02x %02x BG3CNT-B %04x "
               "BG2CNT-A %04x\n",
               (unsigned long long)frame, io9_read(0x04000304, 2), io9_read(0x04000000, 4), io9_read(0x04001000, 4),
               io9_read(0x04000064, 4), io9_read(0x04000240, 1), io9_read(0x04000241, 1), io9_read(0x04000242, 1),
               io9_read(0x04000243, 1), io9_read(0x0400100E, 2), io9_read(0x0400000C, 2));
}

void fill(u32 *out, size_t count, u32 colour) {
    for (size_t i = 0; i < count; i++) out[i] = colour;
}

// One screen's 192 rows of width pixels into the picture at row y0; black
// when the engine has no picture yet.
void put_screen(u32 *out, int stride, int y0, const u32 *pixels, int width) {
    for (int y = 0; y < 192; y++) {
        u32 *row = out + (size_t)(y0 + y) * stride;
        if (pixels) memcpy(row, pixels + (size_t)y * width, (size_t)width * 4);
        else fill(row, (size_t)width, 0xFF000000u);
    }
}

void host_profile_step(double t0, double t1, double t2) {
    const double t4 = host_seconds();
    sum_2d += t1 - t0;
    sum_3d += t2 - t1;
    sum_single += t4 - t2;
    if (previous_t4 >= 0) sum_total += t4 - previous_t4;
    previous_t4 = t4;
    if (++profile_frames < 300) return;
    char stats[400];
    stats[0] = 0;
    frame_stats_text(stats, sizeof stats);
    // Each sum over 300 frames / 0.3 is the mean in milliseconds a frame.
    log_printf("[host] f%llu per frame: 2D %.2f ms, 3D %.2f ms, single %.2f ms, total %.2f ms | %s\n",
               (unsigned long long)sched.frame, sum_2d / 0.3, sum_3d / 0.3, sum_single / 0.3, sum_total / 0.3, stats);
    sum_2d = sum_3d = sum_single = sum_total = 0;
    profile_frames = 0;
}

}  // namespace

void dump_dir_set(const char *path) {
    // Copied: the caller's text need not outlive the run's start.
    buf_printf(dump_folder, sizeof dump_folder, "%s", path ? path : "");
}

void dump_every_set(u64 n) { dump_interval = n ? n : 1; }

const char *dump_dir_get() { return dump_folder; }
u64 dump_every_get() { return dump_interval; }

void screens_compose(u32 *out) {
    const int top = display_swap() ? 0 : 1;
    put_screen(out, SCREENS_W, 0, screen_picture_native(top), SCREENS_W);
    fill(out + (size_t)192 * SCREENS_W, (size_t)SCREENS_GAP * SCREENS_W, (u32)SCREENS_GAP_COLOUR);
    put_screen(out, SCREENS_W, 192 + SCREENS_GAP, screen_picture_native(1 - top), SCREENS_W);
}

int screens_compose_wide(u32 *out) {
    int extra = frame_extra_width();
    if (extra < 0) extra = 0;
    if (extra > 256) extra = 256;
    const int width = SCREENS_W + 2 * extra;
    fill(out, (size_t)width * SCREENS_H, (u32)SCREENS_GAP_COLOUR);
    const int top = display_swap() ? 0 : 1;
    for (int k = 0; k < 2; k++) {
        int w = 0;
        const u32 *pixels = screen_picture_wide(k == 0 ? top : 1 - top, &w);
        // Only a picture of this frame's width fits the rows.
        if (pixels && w == width) put_screen(out, width, k == 0 ? 0 : 192 + SCREENS_GAP, pixels, width);
    }
    return width;
}

void frame_dump_step() {
    if (!env_read) env_setup();
    const u64 frame = sched.frame;
    if ((dump_at >= 0 && (u64)dump_at == frame) || (dump_at2 >= 0 && (u64)dump_at2 == frame)) raw_dumps(frame);
    if (log_level >= 1 && display_log && frame >= 718 && frame <= 723) display_log_line(frame);

    const double t0 = host_seconds();
    if (single_screen) compositor_pre_step();
    layer_requests_build();
    frame_compose();
    const double t1 = host_seconds();
    display_capture();
    const double t2 = host_seconds();
    if (single_screen) compositor_frame();
    const double t3 = host_seconds();
    frame_time_add(0, t1 - t0);
    frame_time_add(1, (t2 - t1) - frame_time_get(3) - frame_time_get(4) - frame_time_get(2));
    frame_time_add(6, (t3 - t2) - frame_time_get(5));
    // With a window, the present ends each frame's statistics (with the
    // frame's working time up to the present); ending them here as well
    // would average every category with a zero once a frame and halve it.
    if (headless) frame_stats_end(previous_t3 >= 0 ? t3 - previous_t3 : 0.0);
    previous_t3 = t3;
    if (host_profile) host_profile_step(t0, t1, t2);

    if (dump_folder[0] && frame % dump_interval == 0) {
        char path[1100];
        buf_printf(path, sizeof path, "%s/frame_%05llu.png", dump_folder, (unsigned long long)frame);
        if (frame_extra_width() < 1) {
            screens_compose(wide_picture);
            png_write_rgb(path, wide_picture, SCREENS_W, SCREENS_H);
        } else {
            const int width = screens_compose_wide(wide_picture);
            png_write_rgb(path, wide_picture, width, SCREENS_H);
        }
    }
}
