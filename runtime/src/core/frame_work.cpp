// Per-frame host work: debug output, sound and save flushing, save-state
// requests, the frontend's frame step and the input pipeline that ends with
// the new keys and touch latched for the emulated input registers.
#include <cstdlib>
#include <cstring>
#include "frame_work.h"
#include "runtime.h"

ScriptedPress scripted_presses[SCRIPTED_PRESS_MAX];
int scripted_press_count;
u64 frame_limit = ~0ull;

// Debug switches, read once.
static int peek_read;
static u32 peek_addresses[16];
static int peek_count;
static long peek_first = -1, peek_last = -1;
static int timestat_read, timestat_on;
static u64 last_stat_line;

static void peek_setup() {
    peek_read = 1;
    const char *env = getenv("QM_PEEK");
    if (!env) return;
    char text[512];
    buf_printf(text, sizeof text, "%s", env);
    char *at = strchr(text, '@');
    if (!at) return;
    *at = 0;
    if (sscanf(at + 1, "%ld-%ld", &peek_first, &peek_last) != 2) { peek_first = peek_last = -1; return; }
    char *save = nullptr;
    for (char *piece = strtok_r(text, ",", &save); piece && peek_count < 16; piece = strtok_r(nullptr, ",", &save))
        peek_addresses[peek_count++] = (u32)strtoul(piece, nullptr, 16);
}

static void apply_scripted_presses(u16 *keys, u16 *ext, i32 *pen, i32 *x, i32 *y) {
    i64 frame = (i64)sched.frame;
    for (int i = 0; i < scripted_press_count; i++) {
        const ScriptedPress &p = scripted_presses[i];
        if (frame < p.first_frame || frame > p.last_frame) continue;
        if (p.input >= 0 && p.input <= 9) *keys &= (u16)~(1u << p.input);
        else if (p.input == 10 || p.input == 11) *ext &= (u16)~(1u << (p.input - 10));
        else if (p.input > 11) { *pen = 1; *x = p.touch_x; *y = p.touch_y; }
    }
}

void frame_host_work() {
    const u64 frame = sched.frame;
    if (!peek_read) peek_setup();
    if (peek_count && peek_first >= 0 && (i32)peek_first <= (i32)frame && (i32)frame <= (i32)peek_last) {
        log_printf("peek f%llu vc %u:", (unsigned long long)frame, sched.line);
        for (int i = 0; i < peek_count; i++) log_printf(" %08x", mem_read32(peek_addresses[i]));
        log_printf("\n");
    }
    wav_flush();
    if (!timestat_read) { timestat_read = 1; timestat_on = getenv("QM_TIMESTAT") != nullptr; }
    if (timestat_on && frame % 300 == 0) {
        const double total = 168057000.0;
        log_printf("[time] f%llu busy %.1f%% (loops %.1f%%, poll minimum %.1f%%) idle %.1f%% waits/frame %.2f\n",
                   (unsigned long long)frame, (sched.busy + sched.min_charge) * 100 / total, sched.busy * 100 / total,
                   sched.min_charge * 100 / total, sched.idle * 100 / total, sched.halt_count / 300.0);
        sched.busy = sched.min_charge = sched.idle = 0;
        sched.halt_count = 0;
    }
    save_frame_flush(frame);
    state_requests_frame();
    frontend_frame();

    u16 keys = 0x3FF, ext = 0x7F;
    i32 pen = 0, x = machine.touch_x, y = machine.touch_y;
    apply_scripted_presses(&keys, &ext, &pen, &x, &y);
    if (control_mode) control_command_step(&keys, &ext, &pen, &x, &y);
    input_merge_frame(&keys, &ext, &pen, &x, &y);
    qm_steer_frame(&keys, &ext, &pen, &x, &y);
    dialogue_frame();

    machine.keyinput = keys;
    machine.extkeyinput = ext;
    machine.pen = pen;
    machine.touch_x = x;
    machine.touch_y = y;
    const int h = (int)(frame % INPUT_HISTORY);
    input_history.keys[h] = keys;
    input_history.pen[h] = (u8)pen;
    input_history.touch_x[h] = (u8)x;
    input_history.touch_y[h] = (u8)y;

    if (log_level > 0 && frame >= last_stat_line + 60) {
        last_stat_line = frame;
        log_printf("frame %llu: gx commands %llu, DISPCNT A %08x B %08x, MBRIGHT A %04x B %04x, BGCNT B %04x %04x %04x "
                   "%04x, POWCNT %04x\n",
                   (unsigned long long)frame, (unsigned long long)gx_cmd_count(), io9_read(0x04000000, 4),
                   io9_read(0x04001000, 4), io9_read(0x0400006C, 2), io9_read(0x0400106C, 2), io9_read(0x04001008, 2),
                   io9_read(0x0400100A, 2), io9_read(0x0400100C, 2), io9_read(0x0400100E, 2), io9_read(0x04000304, 2));
    }
    if (frame >= frame_limit) {
        arm7_status_dump();
        ipc_status_log();
        if (log_level >= 0)
            log_printf("stopped after %llu frames; gx commands %llu, thread switches %u\n", (unsigned long long)frame,
                       (unsigned long long)gx_cmd_count(), thread_switch_count());
        fflush(stderr);
        fflush(stdout);
        exit(0);
    }
}
