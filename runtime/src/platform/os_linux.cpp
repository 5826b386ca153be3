// The host layer on Linux: program path, processor count, the stack bounds
// that fibers keep current, and the crash handlers.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <cstring>
#include <ctime>
#include "platform.h"
#include "runtime.h"

int exe_path(char *buffer, size_t size) {
    if (!buffer || size < 2) return -1;
    ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    if (n <= 0 || (size_t)n >= size - 1) return -1;  // a full buffer may be cut short
    buffer[n] = 0;
    return 0;
}

static char exe_dir_text[1024];
static int exe_dir_known;

int exe_dir_set(const char *dir) {
    size_t n = strlen(dir);
    if (n == 0 || n + 2 > sizeof exe_dir_text) return -1;
    memcpy(exe_dir_text, dir, n + 1);
    if (dir[n - 1] != '/') memcpy(exe_dir_text + n, "/", 2);
    exe_dir_known = 1;
    return 0;
}

const char *exe_dir() {
    char *dir = exe_dir_text;
    int &known = exe_dir_known;
    if (!known) {
        char path[1024];
        if (exe_path(path, sizeof path) == 0 && strrchr(path, '/')) {
            strrchr(path, '/')[1] = 0;
            memcpy(dir, path, strlen(path) + 1);  // both hold 1,024
        } else {
            memcpy(dir, "./", 3);
        }
        known = 1;
    }
    return dir;
}

int host_cpu_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : n > 4096 ? 4096 : (int)n;
}

// ---------------------------------------------------------------------------
// Stack bounds of the running fiber

static thread_local TibStack tib;
static thread_local int tib_known;

TibStack tib_stack_get() {
    if (!tib_known) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void *low = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0) {
                tib.stack_limit = low;
                tib.stack_base = (char *)low + size;
            }
            pthread_attr_destroy(&attr);
        }
        tib_known = 1;
    }
    return tib;
}

void tib_stack_set(void *stack_base, void *stack_limit) {
    tib.stack_base = stack_base;
    tib.stack_limit = stack_limit;
    tib_known = 1;
}

// ---------------------------------------------------------------------------
// Looking at memory and modules from a crash handler

int host_peek(const void *address, void *out, size_t size) {
    // The kernel does the read, so an unmapped or protected address is an
    // error return instead of a second fault.
    struct iovec local = {out, size};
    struct iovec remote = {const_cast<void *>(address), size};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return n == (ssize_t)size ? 0 : -1;
}

static char program_path[1024];
static uintptr_t program_base;

// The program's own path and load base, found once before any crash (the
// loader names the main program only by the argv[0] it was started with).
static void program_identity() {
    if (program_base) return;
    if (exe_path(program_path, sizeof program_path) != 0) program_path[0] = 0;
    Dl_info info;
    if (dladdr((void *)&host_cpu_count, &info) && info.dli_fbase) program_base = (uintptr_t)info.dli_fbase;
}

int host_module_of(const void *address, const char **path, uintptr_t *base) {
    program_identity();
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fbase) return -1;
    const char *name = info.dli_fname;
    if ((uintptr_t)info.dli_fbase == program_base && program_path[0]) name = program_path;
    if (!name || !name[0]) name = "?";
    *path = name;
    *base = (uintptr_t)info.dli_fbase;
    return 0;
}

const char *host_signal_name(int signal_number) {
    switch (signal_number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

// ---------------------------------------------------------------------------
// Crash handlers

static void exception_report(int signal_number, siginfo_t *info, ucontext_t *uc) {
    const char *name = host_signal_name(signal_number);
    void *pc = nullptr;
    uintptr_t sp = 0;
#if defined(__x86_64__)
    const greg_t *g = uc ? uc->uc_mcontext.gregs : nullptr;
    if (g) {
        pc = (void *)g[REG_RIP];
        sp = (uintptr_t)g[REG_RSP];
    }
#endif
    // The accessed address only means something for a bad access.
    void *accessed = (signal_number == SIGSEGV || signal_number == SIGBUS) && info ? info->si_addr : nullptr;
    buf_printf(fatal_message, sizeof fatal_message, "crash (exception %s at %p)\n", name, pc);

    crash_printf("exception %s at %p (addr %p) frame %llu\n", name, pc, accessed, (unsigned long long)sched.frame);
    const char *module = "?";
    uintptr_t base = 0;
    unsigned long long offset = (unsigned long long)(uintptr_t)pc;
    if (pc && host_module_of(pc, &module, &base) == 0) offset = (uintptr_t)pc - base;
    crash_printf("  in %s +%llx\n", module, offset);
#if defined(__x86_64__)
    if (g)
        crash_printf("  rax %llx rbx %llx rcx %llx rdx %llx rsi %llx rdi %llx r8 %llx r9 %llx\n",
                     (unsigned long long)g[REG_RAX], (unsigned long long)g[REG_RBX],
                     (unsigned long long)g[REG_RCX], (unsigned long long)g[REG_RDX],
                     (unsigned long long)g[REG_RSI], (unsigned long long)g[REG_RDI],
                     (unsigned long long)g[REG_R8], (unsigned long long)g[REG_R9]);
#endif
    // Words on the faulting stack that point into the program or a library:
    // return addresses, mostly. After a stack overflow the stack pointer
    // itself may lie in unmapped memory; such words are simply skipped.
    char line[1536];
    size_t used = 0;
    used += (size_t)buf_printf(line, sizeof line, "  stack:");
    for (int i = 0; i < 24 && sp; i++) {
        uintptr_t word;
        if (host_peek((const void *)(sp + (uintptr_t)i * sizeof word), &word, sizeof word) != 0) continue;
        const char *word_module;
        uintptr_t word_base;
        if (!word || host_module_of((const void *)word, &word_module, &word_base) != 0) continue;
        int n = buf_printf(line + used, sizeof line - used, " [%d]%p+%llx", i, (void *)word_base,
                           (unsigned long long)(word - word_base));
        if (n > 0 && used + (size_t)n < sizeof line) used += (size_t)n;
    }
    crash_printf("%s\n", line);
    crash_printf("FATAL: %s", fatal_message);
}

static void signal_report(int signal_number) {
    const char *name = host_signal_name(signal_number);
    crash_printf("signal %s at frame %llu\n", name, (unsigned long long)sched.frame);
    buf_printf(fatal_message, sizeof fatal_message, "crash (signal %s)\n", name);
    crash_printf("FATAL: %s", fatal_message);
}

static void crash_signal_handler(int signal_number, siginfo_t *info, void *context) {
    // A crash while a fatal error or another crash is being reported: the
    // first one's report is all there will be.
    if (crash_begin()) _exit(2);
    if (signal_number == SIGABRT)
        signal_report(signal_number);
    else
        exception_report(signal_number, info, (ucontext_t *)context);
    crash_dump_guest_state();
    crash_report_write();
}

enum : size_t { ALT_STACK_SIZE = 512 * 1024 };
static char *alt_stack;

void host_crash_handlers_install() {
    program_identity();
    exe_dir();
    tzset();  // so the report's time stamp needs no file reads later
    if (!alt_stack) {
        // One guard page below so that overrunning the handler's own stack
        // faults instead of writing over other memory.
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        void *m = mmap(nullptr, ALT_STACK_SIZE + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            mprotect(m, page, PROT_NONE);
            alt_stack = (char *)m + page;
        }
    }
    if (alt_stack) {
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_sp = alt_stack;
        ss.ss_size = ALT_STACK_SIZE;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = crash_signal_handler;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER: a fault inside the handler enters it again and ends the
    // process with status 2 instead of being killed by the blocked signal.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    for (int s : signals) sigaction(s, &sa, nullptr);
}
