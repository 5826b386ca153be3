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

// ---- Folder, restart and the desktop -------------------------------------

// Makes exe_dir answer dir (with its trailing "/") from now on: tests and
// tools run the program's file handling in a folder of their own. 0, or -1
// when dir does not fit (nothing changes).
int exe_dir_set(const char *dir);

// Keeps the program's argument vector for a later restart (main calls it
// first thing).
void program_args_save(int argc, char **argv);
// Starts the program again (/proc/self/exe) with the saved argument
// vector. 0 when the new process was started, -1 with the reason in
// message otherwise.
int program_spawn_again(char *message, size_t size);

// The open-file dialog. filters: description / pattern pairs ("*.orv",
// "*.sav;*.duc"), ended by a null description. Answers come, in this
// order of preference, from the test hook QM_DIALOG_ANSWERS (answers
// separated by line breaks, taken in turn; an empty answer or no answer
// left cancels), zenity or kdialog on a desktop, and a prompt on the
// terminal when standard input and error are terminals; otherwise the
// dialog counts as cancelled. 1 and the path in out, or 0 when cancelled.
int file_open_dialog(const char *title, const char *const *filters, char *out, size_t size);
// Forgets how many test-hook answers were taken (tests).
void file_dialog_reset();
// An information box with a title and a text: SDL's message box on a
// desktop, standard error without one (and whenever the test hook is set).
void message_box_info(const char *title, const char *text);
// Opens a file with the desktop's viewer (xdg-open); nothing without a
// desktop. 0 when the viewer was started.
int shell_open(const char *path);
// 1 when a desktop display is reachable (DISPLAY or WAYLAND_DISPLAY).
int desktop_present();
