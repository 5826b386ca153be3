// Files, folders and child processes for tests: one place for the
// temporary folders, whole-file reads and captured command output that
// many tests need.
#pragma once
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "types.h"

// A fresh folder "/tmp/<prefix>XXXXXX"; "" when it cannot be made.
inline std::string temp_dir_make(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// Removes a folder and everything in it, unwritable files included.
inline void temp_dir_remove(const std::string &dir) {
    if (dir.empty()) return;
    std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
}

// The whole file, or nothing when it cannot be read.
inline std::vector<u8> file_bytes(const std::string &path) {
    std::vector<u8> data;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        u8 buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

// The whole file as text, "" when it cannot be read.
inline std::string file_text(const std::string &path) {
    const std::vector<u8> data = file_bytes(path);
    return std::string(data.begin(), data.end());
}

// Writes size bytes as the whole file; false when it cannot be written.
inline bool file_write(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && written;
}

// Runs a shell command and returns what it printed on standard output; the
// exit status (or -1 when it did not exit normally) goes to status.
inline std::string command_output(const std::string &cmd, int *status = nullptr) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[1024];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int st = p ? pclose(p) : -1;
    if (status) *status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}
