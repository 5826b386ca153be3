// The few things the program takes from the host operating system: its own
// path, the processor count, the stack bounds the fiber code keeps current,
// safe memory peeks and the crash handlers. Implemented per host system
// (os_linux.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

// The program's own path (0 on success, -1 when it cannot be read or does
// not fit).
int exe_path(char *buffer, size_t size);
// The program's folder with its trailing "/"; "./" when the path is unknown.
// Computed once.
const char *exe_dir();

// Number of processors online, at least 1.
int host_cpu_count();

// The running thread's stack bounds, as a thread-information block holds
// them: base is the high end (where the stack starts), limit the low end.
// The fiber code rewrites them on every switch so they describe the running
// fiber's stack. Before the first set they describe the thread's own stack.
struct TibStack {
    void *stack_base;
    void *stack_limit;
};
TibStack tib_stack_get();
void tib_stack_set(void *stack_base, void *stack_limit);

// Copies size bytes from a host address that may not be readable; 0 when
// all were read, -1 otherwise. Safe inside a signal handler.
int host_peek(const void *address, void *out, size_t size);

// Finds the loaded module (program or shared library) that contains an
// address: its full path and base. 0 when found, -1 otherwise.
int host_module_of(const void *address, const char **path, uintptr_t *base);

// Installs the crash handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE as host
// exceptions, SIGABRT as a signal) on an alternate signal stack for the
// calling thread, so that a stack overflow is still reported.
void host_crash_handlers_install();

// Name of a signal number ("SIGSEGV"), "signal" when unknown.
const char *host_signal_name(int signal_number);
