// Diagnostics, the fatal routine, crash reports and the host crash handlers.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "platform/platform.h"
#include "runtime.h"
#include "test_files.h"

namespace {

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> dir_files(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Runs body in a forked child with its standard error in a file; returns
// the wait status and what the child printed there.
struct ChildRun {
    int status;
    std::string err;
};
ChildRun run_child(const std::function<int()> &body) {
    fflush(nullptr);
    char path[] = "/tmp/qm-log-err-XXXXXX";
    int fd = mkstemp(path);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 2);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    ChildRun run{status, read_file(path)};
    unlink(path);
    return run;
}

// A fresh folder that a crash's files land in: the save folder is the
// current one, so the child changes into it.
class CrashFiles : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir_make("qm-log-");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { temp_dir_remove(dir); }
    // In the child: crash files into dir.
    void enter(bool files) {
        if (chdir(dir.c_str()) != 0) _exit(99);
        if (files)
            unsetenv("QM_NOCRASHFILE");
        else
            setenv("QM_NOCRASHFILE", "1", 1);
    }
    std::string report_name() {
        static const std::regex report("crash-[0-9]{8}-[0-9]{6}\\.txt");
        for (const std::string &name : dir_files(dir))
            if (std::regex_match(name, report)) return name;
        return "";
    }
    std::string report() {
        std::string name = report_name();
        return name.empty() ? "" : read_file(dir + "/" + name);
    }
    // The report of rt_fatal(message) after setup() ran in the child.
    std::string fatal_report(const std::function<void()> &setup, const std::string &message) {
        EXPECT_EXIT(
            {
                enter(true);
                setup();
                rt_fatal("%s", message.c_str());
            },
            testing::ExitedWithCode(2), "FATAL: ");
        return report();
    }
};

// The guest state of the report tests; history as a fresh process has it
// unless a test says otherwise.
void guest_state_setup(u64 frame) {
    main_ram = nullptr;
    sched.frame = frame;
    sched.line = 5;
    call_depth = 3;
    max_call_depth = 7;
    for (u32 i = 0; i < 16; i++) recent_functions[i] = 0x02000000 + i * 0x10;
    recent_index = 18;  // the next entry written is 2: entry 2 is the oldest
    machine.arm9.r[0] = 1;
    machine.arm9.r[1] = 2;
    machine.arm9.r[2] = 3;
    machine.arm9.r[3] = 4;
    machine.arm9.r[13] = 0x00803EC0;
    machine.arm9.r[14] = 0x02001234;
    mem_write32(0x027E0618, 2);  // adventure
    mem_write32(0x027E0E60, 0);  // no scene holder
    input_history_reset();
}

void history_write(u64 frame, u16 keys, int pen, int x, int y) {
    u32 i = (u32)(frame % INPUT_HISTORY);
    input_history.keys[i] = keys;
    input_history.pen[i] = (u8)pen;
    input_history.touch_x[i] = (u8)x;
    input_history.touch_y[i] = (u8)y;
}

std::string hex8(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%08x", v);
    return b;
}

// ---------------------------------------------------------------------------
// The fatal routine

TEST_F(CrashFiles, FatalPrintsStateAndWritesTheReport) {
    EXPECT_EXIT(
        {
            enter(true);
            guest_state_setup(10);
            // The history memory as it would be if it had never been set
            // idle; the frames played (1 to 10) were written as usual.
            memset(&input_history, 0, sizeof input_history);
            for (u64 f = 1; f <= 10; f++) history_write(f, 0x3FF, 0, 0, 0);
            history_write(3, 0x3FE, 0, 0, 0);
            history_write(7, 0x3FF, 1, 100, 50);
            rt_fatal("boom %d\n", 42);
        },
        testing::ExitedWithCode(2),
        "^FATAL: boom 42\n"
        "  guest call depth 3 \\(max 7\\), fiber -?[0-9]+, host sp 0x[0-9a-f]+\n"
        "  recent functions: 02000020 02000030 02000040 [0-9a-f ]*02000000 02000010\n"
        "  guest r0-r3 00000001 00000002 00000003 00000004 sp 00803ec0 lr 02001234\n"
        "  at frame 10, vcount 5, ARM7 pc [0-9a-f]{8}\n"
        "crash report: crash-[0-9]{8}-[0-9]{6}\\.txt\n$");

    std::string recent;
    for (u32 i = 0; i < 16; i++) recent += " " + hex8(0x02000000 + ((i + 2) & 15) * 0x10);
    EXPECT_EQ(report(),
              "Quellmere (native): the game stopped.\n\n"
              "message: boom 42\n"
              "where:   - adventure\n"
              "frame:   10 (vcount 5)\n"
              "ARM7 pc: " + hex8(arm7_pc()) + "\n"
              "call depth: 3\n"
              "recent functions (oldest first):" + recent + "\n\n"
              "input, last 300 frames (keys hex, touch x,y):\n"
              "  f3 keys 3fe\n"
              "  f7 keys 3ff touch 100,50\n");

    // The save copy sits beside the report when there is a save image.
    std::string name = report_name();
    ASSERT_FALSE(name.empty());
    std::string copy = dir + "/" + name.substr(0, name.size() - 4) + "-save.sav";
    if (save_image() && save_image_size())
        EXPECT_EQ(read_file(copy), std::string((const char *)save_image(), save_image_size()));
    else
        EXPECT_FALSE(file_exists(copy));
}

TEST_F(CrashFiles, MessageLineOfTheReport) {
    struct Case {
        std::string message;
        std::string line;
    } cases[] = {
        {"ends with a line end\n", "message: ends with a line end\nwhere:"},
        {"no line end", "message: no line end\nwhere:"},
        {"", "message: (crash)\nwhere:"},
        {std::string(600, 'x'), "message: " + std::string(511, 'x') + "\nwhere:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.substr(0, 40));
        std::string text = fatal_report([] { guest_state_setup(1); }, c.message);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        TearDown();
        SetUp();
    }
}

TEST_F(CrashFiles, InputSectionListsOnlyFramesPlayed) {
    const std::string head = "input, last 300 frames (keys hex, touch x,y):\n";
    struct Case {
        const char *what;
        std::function<void()> setup;
        std::string listed;
    } cases[] = {
        {"crash before the first frame", [] { guest_state_setup(0); }, ""},
        {"early crash: unplayed entries are never listed",
         [] {
             guest_state_setup(10);
             history_write(5, 0x1FF, 0, 0, 0);
             history_write(150, 0x0F0, 1, 9, 9);  // frame 150 is still to come
         },
         "  f5 keys 1ff\n"},
        {"after 1000 frames: the last 300, labelled by the frame they were played in",
         [] {
             guest_state_setup(1000);
             for (u64 f = 701; f <= 1000; f++) history_write(f, 0x3FF, 0, 0, 0);
             history_write(701, 0x3FF, 1, 1, 2);
             history_write(1000, 0x3FE, 0, 0, 0);
         },
         "  f701 keys 3ff touch 1,2\n  f1000 keys 3fe\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = fatal_report(c.setup, "x\n");
        size_t at = text.find(head);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at + head.size()), c.listed);
        TearDown();
        SetUp();
    }
}

TEST_F(CrashFiles, NoCrashFileWritesNothing) {
    EXPECT_EXIT(
        {
            enter(false);
            guest_state_setup(42);
            rt_fatal("quiet\n");
        },
        testing::ExitedWithCode(2), "FATAL: quiet\n.*guest r0-r3 .*\n  at frame 42, vcount 5, ARM7 pc [0-9a-f]{8}\n$");
    EXPECT_TRUE(dir_files(dir).empty());
}

void touch_protected_page();

TEST_F(CrashFiles, CrashInsideTheReportEndsWithStatus2) {
    // Main memory that faults on every read: the scene line of the report
    // crashes after the report has begun, once after a fatal error and once
    // inside the crash handler itself.
    struct Case {
        const char *what;
        void (*first)();
        const char *starts;
    } cases[] = {
        {"after a fatal error", [] { rt_fatal("first\n"); }, "FATAL: first\n"},
        {"after a host crash", touch_protected_page, "exception SIGSEGV"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildRun run = run_child([this, &c]() -> int {
            enter(true);
            guest_state_setup(3);
            crash_handlers_install();
            main_ram = (u8 *)mmap(nullptr, MAIN_RAM_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            mem_write32(0x027E0E60, 0x02100000);
            c.first();
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
        EXPECT_EQ(WEXITSTATUS(run.status), 2);
        EXPECT_EQ(run.err.find(c.starts), 0u) << run.err;
        // One report only: the second crash adds nothing.
        size_t fatal = run.err.find("FATAL:");
        EXPECT_EQ(run.err.find("FATAL:", fatal + 1), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("  at frame 3"), std::string::npos) << run.err;
    }
}

// ---------------------------------------------------------------------------
// Host crashes

volatile int recursion_stop = -1;
int recurse(int depth) {
    volatile char pad[256];
    pad[0] = (char)depth;
    if (depth == recursion_stop) return 0;
    return recurse(depth + 1) + pad[0];
}

// Overflows a small stack of its own, as a runaway guest thread would its
// fiber stack.
void overflow_small_stack() {
    static ucontext_t back, ctx;
    size_t page = (size_t)sysconf(_SC_PAGESIZE), size = 64 * 1024;
    char *m = (char *)mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mprotect(m, page, PROT_NONE);
    getcontext(&ctx);
    ctx.uc_stack.ss_sp = m + page;
    ctx.uc_stack.ss_size = size;
    ctx.uc_link = &back;
    makecontext(&ctx, (void (*)())+[] { recurse(0); }, 0);
    swapcontext(&back, &ctx);
}

void *protected_page() {
    static void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page;
}

void touch_protected_page() { (void)*(volatile int *)protected_page(); }

void read_past_end_of_file() {
    int fd = memfd_create("empty", 0);
    volatile int *p = (volatile int *)mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    (void)*p;
}

volatile int zero = 0, quotient;
// The sanitizer build must let the division trap as the host would.
__attribute__((no_sanitize("undefined"))) void divide_by_zero() { quotient = 7 / zero; }

struct HostCrash {
    const char *what;
    void (*crash)();
    std::string err;      // standard error, from its start
    std::string message;  // the report's message line
};

std::vector<HostCrash> host_crashes() {
    char addr[32];
    snprintf(addr, sizeof addr, "%p", protected_page());
    const std::string in_program = "  in /[^\n]*/test_log \\+[0-9a-f]+\n";
    const std::string regs = "  rax [0-9a-f]+ rbx [0-9a-f]+ rcx [0-9a-f]+ rdx [0-9a-f]+ rsi [0-9a-f]+ "
                             "rdi [0-9a-f]+ r8 [0-9a-f]+ r9 [0-9a-f]+\n";
    const std::string words = "  stack:( \\[[0-9]+\\]0x[0-9a-f]+\\+[0-9a-f]+)+\n";
    const std::string any_words = "  stack:( \\[[0-9]+\\]0x[0-9a-f]+\\+[0-9a-f]+)*\n";
    auto exception = [&](const char *name, const std::string &accessed, const std::string &stack) {
        return std::string("^exception ") + name + " at 0x[0-9a-f]+ \\(addr " + accessed + "\\) frame 77\n" +
               in_program + regs + stack + "FATAL: crash \\(exception " + name + " at 0x[0-9a-f]+\\)\n" +
               "  guest call depth .*\n  at frame 77, vcount 5, ARM7 pc [0-9a-f]{8}\ncrash report: crash-";
    };
    return {
        {"access to a protected page", touch_protected_page, exception("SIGSEGV", addr, words),
         "message: crash \\(exception SIGSEGV at 0x[0-9a-f]+\\)\n"},
        {"stack overflow on a small stack", overflow_small_stack,
         exception("SIGSEGV", "0x[0-9a-f]+", any_words), "message: crash \\(exception SIGSEGV at"},
        {"bus error", read_past_end_of_file, exception("SIGBUS", "0x[0-9a-f]+", words),
         "message: crash \\(exception SIGBUS at"},
        {"illegal instruction", [] { __builtin_trap(); }, exception("SIGILL", "\\(nil\\)", words),
         "message: crash \\(exception SIGILL at"},
        {"integer division by zero", divide_by_zero, exception("SIGFPE", "\\(nil\\)", words),
         "message: crash \\(exception SIGFPE at"},
        {"abort", [] { abort(); },
         "^signal SIGABRT at frame 77\nFATAL: crash \\(signal SIGABRT\\)\n  guest call depth .*\n"
         "  at frame 77, vcount 5, ARM7 pc [0-9a-f]{8}\ncrash report: crash-",
         "message: crash \\(signal SIGABRT\\)\nwhere:"},
    };
}

TEST_F(CrashFiles, HostCrashesTakeTheFatalRoad) {
    for (const HostCrash &c : host_crashes()) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                enter(true);
                guest_state_setup(77);
                crash_handlers_install();
                c.crash();
            },
            testing::ExitedWithCode(2), c.err);
        std::string text = report();
        EXPECT_TRUE(std::regex_search(text, std::regex(c.message))) << text;
        TearDown();
        SetUp();
    }
}

TEST(HostCrash, BreakpointIsNotHandled) {
    EXPECT_EXIT(
        {
            struct rlimit none;
            none.rlim_cur = none.rlim_max = 0;
            setrlimit(RLIMIT_CORE, &none);
            setenv("QM_NOCRASHFILE", "1", 1);
            crash_handlers_install();
#if defined(__x86_64__)
            __asm__ volatile("int3");
#else
            raise(SIGTRAP);
#endif
        },
        testing::KilledBySignal(SIGTRAP), "");
}

TEST(HostCrash, ModuleOfAnAddress) {
    const char *path = nullptr;
    uintptr_t base = 0;
    ASSERT_EQ(host_module_of((const void *)&recurse, &path, &base), 0);
    char self[1024];
    ASSERT_EQ(exe_path(self, sizeof self), 0);
    EXPECT_STREQ(path, self);  // the full path, not the name the program was started by
    EXPECT_LT(base, (uintptr_t)&recurse);
    int local = 0;
    EXPECT_EQ(host_module_of(&local, &path, &base), -1);
}

TEST(HostCrash, PeekReadsOnlyReadableMemory) {
    u64 value = 0x1122334455667788ull, out = 0;
    EXPECT_EQ(host_peek(&value, &out, sizeof out), 0);
    EXPECT_EQ(out, value);
    EXPECT_EQ(host_peek(protected_page(), &out, sizeof out), -1);
    EXPECT_EQ(host_peek(nullptr, &out, sizeof out), -1);
}

// ---------------------------------------------------------------------------
// Where the game is

class Scene : public testing::Test {
protected:
    std::vector<u8> ram = std::vector<u8>(MAIN_RAM_SIZE);
    void SetUp() override {
        main_ram = ram.data();
        memset(dtcm_mem, 0, sizeof dtcm_mem);
    }
    void TearDown() override {
        main_ram = nullptr;
        memset(dtcm_mem, 0, sizeof dtcm_mem);
    }
    std::string describe(size_t size = 96) {
        char buffer[96];
        memset(buffer, '#', sizeof buffer);
        scene_description(buffer, size);
        return buffer;
    }
};

TEST_F(Scene, Descriptions) {
    const u32 HOLDER = 0x02100000, INFO = 0x021000A0;
    struct Case {
        const char *what;
        u32 mode, holder, info;
        const char *name;  // 16 bytes at info + 12 (more are not read)
        u8 x, y;
        const char *expected;
    } cases[] = {
        {"scene with a name", 2, HOLDER, INFO, "Hollow Wood", 3, 4, "Hollow Wood map(3,4) adventure"},
        {"name ends at an unprintable byte", 6, HOLDER, INFO, "Arena~\x7fxyz", 0, 255, "Arena~ map(0,255) battle"},
        {"name fills all 16 bytes", 7, HOLDER, INFO, "ABCDEFGHIJKLMNOPQRS", 1, 2, "ABCDEFGHIJKLMNOP map(1,2) contact"},
        {"empty name", 0, HOLDER, INFO, "", 0, 0, "- map(0,0) loading"},
        {"holder at the last main-memory word", 4, 0x023FFFFC, INFO, "Pier", 5, 6, "Pier map(5,6) wifi"},
        {"no holder", 3, 0, INFO, "Unused", 0, 0, "- file select"},
        {"holder beyond main memory", 5, 0x02400000, INFO, "Unused", 0, 0, "- download"},
        {"scene info outside main memory", 1, HOLDER, 0x027E0000, "Unused", 0, 0, "- startup"},
        {"mode out of range", 8, 0, 0, "", 0, 0, "- ?"},
        {"mode negative", 0xFFFFFFFF, 0, 0, "", 0, 0, "- ?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(ram.begin(), ram.end(), 0);
        mem_write32(0x027E0618, c.mode);
        mem_write32(0x027E0E60, c.holder);
        if (c.holder >= 0x02000000 && c.holder < 0x02400000) mem_write32(c.holder, c.info);
        if (c.info >> 24 == 0x02) {
            for (u32 i = 0; i < 16 && i < strlen(c.name); i++) mem_write8(c.info + 12 + i, (u8)c.name[i]);
            mem_write8(c.info + 28, c.x);
            mem_write8(c.info + 29, c.y);
        }
        EXPECT_EQ(describe(), c.expected);
    }
}

TEST_F(Scene, WithoutMainMemory) {
    mem_write32(0x027E0618, 6);
    mem_write32(0x027E0E60, 0x02100000);
    main_ram = nullptr;
    EXPECT_EQ(describe(), "- battle");
}

TEST_F(Scene, CutToTheBuffer) {
    mem_write32(0x027E0618, 2);
    EXPECT_EQ(describe(6), "- adv");
}

// ---------------------------------------------------------------------------
// Small services

TEST(InputHistory, StartsIdleAndResetsIdle) {
    for (int i = 0; i < INPUT_HISTORY; i++) {
        ASSERT_EQ(input_history.keys[i], 0x3FF) << i;
        ASSERT_EQ(input_history.pen[i], 0) << i;
    }
    history_write(12, 0x000, 1, 5, 5);
    input_history_reset();
    EXPECT_EQ(input_history.keys[12], 0x3FF);
    EXPECT_EQ(input_history.pen[12], 0);
}

TEST(WaitLog, WindowFromTheEnvironment) {
    struct Case {
        const char *value;  // null: unset
        std::vector<u64> frames;
        std::vector<int> active;
    } cases[] = {
        {"5-10", {4, 5, 10, 11}, {0, 1, 1, 0}},
        {nullptr, {0, 5}, {0, 0}},
        {"abc", {0}, {0}},
        {"7", {7}, {0}},
        {"-3-2", {0, 2, 3}, {1, 1, 0}},  // a negative first frame does not wrap
        {"0-100", {~0ull}, {0}},         // a frame past any signed number
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ChildRun run = run_child([&c] {
            if (c.value)
                setenv("QM_WAITLOG", c.value, 1);
            else
                unsetenv("QM_WAITLOG");
            int wrong = 0;
            for (size_t i = 0; i < c.frames.size(); i++) {
                sched.frame = c.frames[i];
                if (wait_log_active() != c.active[i]) wrong++;
            }
            return wrong;
        });
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    }
    // Read once: a later change of the variable is not seen.
    ChildRun run = run_child([] {
        setenv("QM_WAITLOG", "5-10", 1);
        sched.frame = 50;
        int first = wait_log_active();
        setenv("QM_WAITLOG", "0-100", 1);
        return first + wait_log_active();
    });
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(Platform, ProgramFolder) {
    std::string dir = exe_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(file_exists(dir + "test_log"));
    char path[2048];
    ASSERT_EQ(console_log_path(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), dir + "qm-native.log");
    EXPECT_EQ(console_log_path(path, 8), -1);
}

TEST(Platform, StackBoundsPerThread) {
    TibStack main_bounds = tib_stack_get();
    std::thread([] {
        int local = 0;
        TibStack own = tib_stack_get();
        EXPECT_LT((uintptr_t)own.stack_limit, (uintptr_t)&local);
        EXPECT_GT((uintptr_t)own.stack_base, (uintptr_t)&local);
        char fiber_stack[64];
        tib_stack_set(fiber_stack + sizeof fiber_stack, fiber_stack);
        TibStack now = tib_stack_get();
        EXPECT_EQ(now.stack_base, fiber_stack + sizeof fiber_stack);
        EXPECT_EQ(now.stack_limit, fiber_stack);
    }).join();
    TibStack after = tib_stack_get();
    EXPECT_EQ(after.stack_base, main_bounds.stack_base);
    EXPECT_EQ(after.stack_limit, main_bounds.stack_limit);
}

// console_setup in a child whose output has been changed by prepare().
void console_run(const std::function<void()> &prepare, int with_console_flag) {
    ChildRun run = run_child([&] {
        prepare();
        char name[] = "test_log", flag[] = "--console";
        char *argv[] = {name, flag, nullptr};
        console_setup(with_console_flag ? 2 : 1, argv);
        printf("out 1\n");
        log_printf("err 1\n");
        printf("out 2\n");
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(Console, OutputStaysWhereItWasSentElseOneLogFile) {
    const std::string log = std::string(exe_dir()) + "qm-native.log";
    char tmpl[] = "/tmp/qm-log-out-XXXXXX";
    int out_fd = mkstemp(tmpl);
    ASSERT_GE(out_fd, 0);
    const std::string out = tmpl;
    auto redirect = [&] {
        if (ftruncate(out_fd, 0) != 0 || lseek(out_fd, 0, SEEK_SET) != 0) _exit(98);
        dup2(out_fd, 1);
        dup2(out_fd, 2);
        setvbuf(stdout, nullptr, _IONBF, 0);
    };

    // Output sent to a file: it stays there, no log file.
    unlink(log.c_str());
    console_run(redirect, 0);
    EXPECT_EQ(read_file(out), "out 1\nerr 1\nout 2\n");
    EXPECT_FALSE(file_exists(log));

    // "--console" without a terminal to show it on keeps working output.
    console_run([&] { setsid(); redirect(); }, 1);
    EXPECT_EQ(read_file(out), "out 1\nerr 1\nout 2\n");
    EXPECT_FALSE(file_exists(log));

    // No output at all: one log file beside the program receives both
    // streams in order, and the previous run's log is replaced.
    struct Case {
        const char *what;
        std::function<void()> prepare;
        int console_flag;
    } cases[] = {
        {"both closed", [] { close(1); close(2); }, 0},
        {"standard error closed", [] { close(2); }, 0},
        {"standard output closed", [] { close(1); }, 0},
        {"both closed, --console, no terminal", [] { setsid(); close(1); close(2); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(log) << "the previous run's log, longer than this run's\n";
        console_run(c.prepare, c.console_flag);
        EXPECT_EQ(read_file(log), "out 1\nerr 1\nout 2\n");
    }
    unlink(log.c_str());
    close(out_fd);
    unlink(out.c_str());
}

}  // namespace
