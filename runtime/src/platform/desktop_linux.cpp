// The desktop side of the host layer on Linux: the program's folder for
// tests, restarting the program, the open-file dialog, information boxes
// and opening a file with the desktop's viewer. Helper programs are always
// started with an argument vector, never through a shell, so a title or a
// path can never turn into a command.
#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "platform.h"

extern char **environ;

namespace {

std::vector<std::string> saved_args;
int dialog_answers_taken;

// Runs a helper with its argument vector; its standard output (up to the
// buffer's size) is returned in out. The exit status, or -1 when it could
// not be started.
int run_helper(const std::vector<std::string> &args, std::string *out) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // The helper never reads the terminal the game may be driven from.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (r != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && out && out->size() < 65536) out->append(buffer, (size_t)n);
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool copy_out(const std::string &path, char *out, size_t size) {
    if (path.empty() || path.size() >= size) return false;
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

std::string chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A filter's patterns ("*.sav;*.duc") as the dialog helpers take them,
// separated by blanks.
std::string patterns_spaced(const char *patterns) {
    std::string s = patterns;
    for (char &c : s)
        if (c == ';') c = ' ';
    return s;
}

// Runs a dialog helper: 1 chosen (the path in out), 0 cancelled, -1 the
// helper is not there or failed.
int dialog_run(const std::vector<std::string> &args, char *out, size_t size) {
    std::string answer;
    const int status = run_helper(args, &answer);
    if (status == 1) return 0;  // the user cancelled
    if (status != 0) return -1;
    return copy_out(chomp(answer), out, size) ? 1 : 0;
}

int zenity_dialog(const char *title, const char *const *filters, char *out, size_t size) {
    std::vector<std::string> args = {"zenity", "--file-selection", std::string("--title=") + title};
    for (int i = 0; filters && filters[i]; i += 2)
        args.push_back(std::string("--file-filter=") + filters[i] + " | " + patterns_spaced(filters[i + 1]));
    return dialog_run(args, out, size);
}

int kdialog_dialog(const char *title, const char *const *filters, char *out, size_t size) {
    std::string filter;
    for (int i = 0; filters && filters[i]; i += 2) {
        if (!filter.empty()) filter += "\n";
        filter += patterns_spaced(filters[i + 1]) + "|" + filters[i];
    }
    return dialog_run({"kdialog", "--title", title, "--getopenfilename", ".", filter}, out, size);
}

}  // namespace

int desktop_present() {
    const char *x = getenv("DISPLAY"), *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void program_args_save(int argc, char **argv) {
    saved_args.clear();
    for (int i = 0; i < argc; i++) saved_args.push_back(argv[i] ? argv[i] : "");
}

int program_spawn_again(char *message, size_t size) {
    std::vector<char *> argv;
    std::string self = saved_args.empty() ? std::string("qm-native") : saved_args[0];
    argv.push_back(const_cast<char *>(self.c_str()));
    for (size_t i = 1; i < saved_args.size(); i++) argv.push_back(const_cast<char *>(saved_args[i].c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
    if (r != 0) {
        if (message && size) snprintf(message, size, "couldn't start the program again: %s", strerror(r));
        return -1;
    }
    return 0;
}

void file_dialog_reset() { dialog_answers_taken = 0; }

int file_open_dialog(const char *title, const char *const *filters, char *out, size_t size) {
    if (!out || size < 2) return 0;
    out[0] = 0;
    if (const char *answers = getenv("QM_DIALOG_ANSWERS")) {
        // The test hook: the next answer in turn.
        const char *p = answers;
        for (int i = 0; i < dialog_answers_taken && p; i++) {
            p = strchr(p, '\n');
            if (p) p++;
        }
        dialog_answers_taken++;
        if (!p) return 0;
        const char *end = strchr(p, '\n');
        const std::string answer(p, end ? (size_t)(end - p) : strlen(p));
        return copy_out(answer, out, size) ? 1 : 0;
    }
    if (desktop_present()) {
        int r = zenity_dialog(title, filters, out, size);
        if (r < 0) r = kdialog_dialog(title, filters, out, size);
        if (r >= 0) return r;
    }
    if (isatty(0) && isatty(2)) {
        fprintf(stderr, "%s\nPath of the file (empty to cancel): ", title);
        fflush(stderr);
        char line[4096];
        if (!fgets(line, sizeof line, stdin)) return 0;
        return copy_out(chomp(line), out, size) ? 1 : 0;
    }
    return 0;
}

void message_box_info(const char *title, const char *text) {
    if (!getenv("QM_DIALOG_ANSWERS") && desktop_present() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr) == 0)
        return;
    fprintf(stderr, "%s\n\n%s\n", title, text);
}

int shell_open(const char *path) {
    if (!desktop_present() || getenv("QM_DIALOG_ANSWERS")) return -1;
    // Started and left alone: the viewer outlives the program.
    char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(path), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? 0 : -1;
}
