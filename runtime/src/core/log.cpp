// Diagnostics, the fatal routine and crash reports.
//
// Everything on the crash path writes through plain file descriptors and
// stack buffers: the same code runs from the crash handlers, where stdio
// and the heap may be in any state (a fault inside malloc or inside a
// locked FILE must not hang the report).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/platform.h"
#include "runtime.h"

int log_level;
char fatal_message[512];

// All entries idle from the start (keys none pressed, pen up), so a crash
// before the history has been filled never lists frames that were not
// played as "all keys pressed".
static constexpr InputHistory input_history_idle() {
    InputHistory h{};
    for (int i = 0; i < INPUT_HISTORY; i++) h.keys[i] = 0x3FF;
    return h;
}
QM_STATE constinit InputHistory input_history = input_history_idle();

void input_history_reset() { input_history = input_history_idle(); }

static int crash_active;        // a fatal error or crash is being handled
static int crash_report_done;   // the report of this run was written

// ---------------------------------------------------------------------------
// Small formatted-output wrappers

void log_printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
}

int buf_printf(char *buffer, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, size, format, ap);
    va_end(ap);
    return n;
}

static void fd_write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= (size_t)n;
    }
}

// A buffered writer on a descriptor, living on the stack.
namespace {
struct FdOut {
    int fd;
    size_t used;
    char buffer[4096];
};
}  // namespace

static void out_flush(FdOut *out) {
    fd_write_all(out->fd, out->buffer, out->used);
    out->used = 0;
}

static void out_vprintf(FdOut *out, const char *format, va_list ap) {
    char line[2048];
    int n = vsnprintf(line, sizeof line, format, ap);
    if (n <= 0) return;
    size_t size = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
    if (out->used + size > sizeof out->buffer) out_flush(out);
    memcpy(out->buffer + out->used, line, size);
    out->used += size;
}

static void out_printf(FdOut *out, const char *format, ...) QM_PRINTF(2, 3);
static void out_printf(FdOut *out, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    out_vprintf(out, format, ap);
    va_end(ap);
}

void crash_printf(const char *format, ...) {
    FdOut out;
    out.fd = 2;
    out.used = 0;
    va_list ap;
    va_start(ap, format);
    out_vprintf(&out, format, ap);
    va_end(ap);
    out_flush(&out);
}

int crash_begin() { return __atomic_exchange_n(&crash_active, 1, __ATOMIC_SEQ_CST); }

// ---------------------------------------------------------------------------
// Where output goes

static int stream_usable(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    // A socket counts as a pipe: services started by the system manager
    // write their output into one.
    return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Points standard output and standard error at one open descriptor, both
// unbuffered, and drops the descriptor itself unless it is one of them.
static void output_point_at(int fd) {
    if (fd != 1) dup2(fd, 1);
    if (fd != 2) dup2(fd, 2);
    if (fd != 1 && fd != 2) close(fd);
    clearerr(stdout);
    clearerr(stderr);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
}

int console_log_path(char *buffer, size_t size) {
    char path[1024];
    if (exe_path(path, sizeof path) != 0) return -1;
    char *slash = strrchr(path, '/');
    if (slash)
        slash[1] = 0;
    else
        path[0] = 0;
    int n = buf_printf(buffer, size, "%sqm-native.log", path);
    return n < 0 || (size_t)n >= size ? -1 : 0;
}

void console_setup(int argc, char **argv) {
    int want_console = 0;
    for (int i = 1; i < argc; i++)
        if (argv[i] && strcmp(argv[i], "--console") == 0) want_console = 1;

    int usable = stream_usable(1) && stream_usable(2);
    if (usable && !want_console) return;

    if (want_console) {
        // There is no console to create here; the nearest is the terminal
        // the program was started from, and failing that whatever output
        // it was given.
        int tty = open("/dev/tty", O_WRONLY | O_NOCTTY);
        if (tty >= 0) {
            output_point_at(tty);
            return;
        }
        if (usable) return;
    }

    // No usable output: one log file beside the program, opened once and
    // shared by both streams so that neither overwrites the other's lines.
    char path[1100];
    if (console_log_path(path, sizeof path) != 0) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return;
    output_point_at(fd);
}

// ---------------------------------------------------------------------------
// Small services

const char *game_title() { return "Quellmere (native)"; }

int cpu_count() { return host_cpu_count(); }

void crash_handlers_install() { host_crash_handlers_install(); }

static int wait_log_state = -2;  // -2 not read yet, -1 off, 1 on
static long wait_log_first, wait_log_last;

int wait_log_active() {
    if (wait_log_state == -2) {
        const char *value = getenv("QM_WAITLOG");
        long first = 0, last = 0;
        if (value && sscanf(value, "%ld-%ld", &first, &last) == 2) {
            wait_log_first = first;
            wait_log_last = last;
            wait_log_state = 1;
        } else {
            wait_log_state = -1;
        }
    }
    if (wait_log_state != 1) return 0;
    // Compare as signed numbers so that a negative first frame means
    // "from the start" instead of wrapping into a huge one.
    long long frame = sched.frame > (u64)LLONG_MAX ? LLONG_MAX : (long long)sched.frame;
    return wait_log_first <= frame && frame <= wait_log_last;
}

// ---------------------------------------------------------------------------
// Where the game is

// Main memory may not be set up (early fatal errors, tests): read it as 0
// then instead of touching a null pointer.
static int guest_readable(u32 a) {
    return main_ram || (u32)(a - dtcm_base) < 0x4000u || (a >> 24) != 0x02;
}
static u32 scene_read32(u32 a) { return guest_readable(a & ~3u) ? mem_read32(a) : 0; }
static u8 scene_read8(u32 a) { return guest_readable(a) ? mem_read8(a) : 0; }
static int in_main_memory(u32 a) { return a >= 0x02000000u && a <= 0x023FFFFFu; }

void scene_description(char *buffer, size_t size) {
    static const char *const mode_names[8] = {"loading", "startup", "adventure", "file select",
                                              "wifi",    "download", "battle",   "contact"};
    u32 mode = scene_read32(0x027E0618);
    const char *mode_name = mode < 8 ? mode_names[mode] : "?";

    u32 holder = scene_read32(0x027E0E60);
    if (in_main_memory(holder)) {
        u32 info = scene_read32(holder);
        if (in_main_memory(info)) {
            char name[17];
            int n = 0;
            while (n < 16) {
                u8 c = scene_read8(info + 12 + (u32)n);
                if (c < 0x20 || c > 0x7E) break;
                name[n++] = (char)c;
            }
            name[n] = 0;
            buf_printf(buffer, size, "%s map(%u,%u) %s", n ? name : "-", scene_read8(info + 28),
                       scene_read8(info + 29), mode_name);
            return;
        }
    }
    buf_printf(buffer, size, "- %s", mode_name);
}

// ---------------------------------------------------------------------------
// The fatal routine and the crash report

static void recent_functions_write(FdOut *out) {
    u32 next = (u32)recent_index;
    for (u32 i = 0; i < 16; i++) out_printf(out, " %08x", recent_functions[(next + i) & 15]);
}

void crash_dump_guest_state() {
    FdOut out;
    out.fd = 2;
    out.used = 0;
    int here = 0;
    out_printf(&out, "  guest call depth %d (max %d), fiber %d, host sp %p\n  recent functions:", call_depth,
               max_call_depth, current_thread_number(), (void *)&here);
    recent_functions_write(&out);
    const CpuContext &c = machine.arm9;
    out_printf(&out, "\n  guest r0-r3 %08x %08x %08x %08x sp %08x lr %08x\n", c.r[0], c.r[1], c.r[2], c.r[3],
               c.r[13], c.r[14]);
    out_flush(&out);
}

// The input of the frames really played, oldest first. The history entry of
// frame f sits at f % 300 and is written once the frame's input is latched;
// the first frame played is frame 1, so frame 0's entry is never written.
static void input_history_write(FdOut *out, u64 frame) {
    out_printf(out, "\n\ninput, last %d frames (keys hex, touch x,y):\n", INPUT_HISTORY);
    u64 first = frame >= INPUT_HISTORY ? frame - (INPUT_HISTORY - 1) : 1;
    for (u64 f = first; f <= frame; f++) {
        u32 i = (u32)(f % INPUT_HISTORY);
        u16 keys = input_history.keys[i];
        int pen = input_history.pen[i] != 0;
        if (keys == 0x3FF && !pen) continue;
        out_printf(out, "  f%llu keys %03x%s", (unsigned long long)f, keys, pen ? "" : "\n");
        if (pen) out_printf(out, " touch %u,%u\n", input_history.touch_x[i], input_history.touch_y[i]);
    }
}

void crash_report_write() {
    unsigned long long frame = sched.frame;
    crash_printf("  at frame %llu, vcount %u, ARM7 pc %08x\n", frame, sched.line, arm7_pc());

    if (__atomic_exchange_n(&crash_report_done, 1, __ATOMIC_SEQ_CST) || getenv("QM_NOCRASHFILE")) _exit(2);

    char stamp[32] = "00000000-000000";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);

    const char *dir = save_dir();
    if (!dir) dir = "";
    char path[1200];
    int n = buf_printf(path, sizeof path, "%scrash-%s.txt", dir, stamp);
    if (n < 0 || (size_t)n >= sizeof path) _exit(2);

    char scene[96];
    scene_description(scene, sizeof scene);

    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) _exit(2);
    FdOut out;
    out.fd = fd;
    out.used = 0;
    out_printf(&out, "%s: the game stopped.\n\n", game_title());
    const char *message = fatal_message[0] ? fatal_message : "(crash)";
    size_t length = strlen(message);
    out_printf(&out, "message: %s%s", message, length && message[length - 1] == '\n' ? "" : "\n");
    out_printf(&out, "where:   %s\nframe:   %llu (vcount %u)\nARM7 pc: %08x\ncall depth: %d\n", scene, frame,
               sched.line, arm7_pc(), call_depth);
    out_printf(&out, "recent functions (oldest first):");
    recent_functions_write(&out);
    input_history_write(&out, frame);
    out_flush(&out);
    close(fd);
    crash_printf("crash report: %s\n", path);

    // A copy of the save beside it; the player's own save file is left as
    // it is.
    const u8 *image = save_image();
    u32 image_size = save_image_size();
    char save_path[1200];
    n = buf_printf(save_path, sizeof save_path, "%scrash-%s-save.sav", dir, stamp);
    if (image && image_size && n > 0 && (size_t)n < sizeof save_path) {
        int save_fd = open(save_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (save_fd >= 0) {
            fd_write_all(save_fd, (const char *)image, image_size);
            close(save_fd);
        }
    }

    crash_message_box(fatal_message[0] ? fatal_message : "a crash", path);
    _exit(2);
}

void rt_fatal(const char *format, ...) {
    crash_begin();
    // Whatever was printed before the fatal error comes out before it.
    fflush(stdout);
    fflush(stderr);
    va_list ap;
    va_start(ap, format);
    vsnprintf(fatal_message, sizeof fatal_message, format, ap);
    va_end(ap);
    crash_printf("FATAL: %s", fatal_message);
    crash_dump_guest_state();
    crash_report_write();
}
