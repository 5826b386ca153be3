// Reading and writing the user's files safely (see files.h).
#include "files.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include "log.h"

namespace {

// Links are followed at most this many times, as the system does.
const int LINK_HOPS_MAX = 40;

bool copy_text(char *out, size_t size, const char *text) {
    int n = buf_printf(out, size, "%s", text);
    return n >= 0 && (size_t)n < size;
}

void sync_folder(const char *path) {
    char folder[OUTPUT_PATH_MAX];
    if (!copy_text(folder, sizeof folder, path)) return;
    char *slash = strrchr(folder, '/');
    if (slash) slash[1] = 0;
    else copy_text(folder, sizeof folder, ".");
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

void resolve_path(const char *path, char *out, size_t size) {
    char current[OUTPUT_PATH_MAX];
    if (!copy_text(current, sizeof current, path)) {
        buf_printf(out, size, "%s", path);
        return;
    }
    for (int hop = 0; hop < LINK_HOPS_MAX; hop++) {
        char link[OUTPUT_PATH_MAX];
        ssize_t n = readlink(current, link, sizeof link - 1);
        if (n < 0) break;  // no link (or nothing there): this is the file
        link[n] = 0;
        char next[OUTPUT_PATH_MAX];
        const char *slash = strrchr(current, '/');
        int m = link[0] == '/' || !slash ? buf_printf(next, sizeof next, "%s", link)
                                         : buf_printf(next, sizeof next, "%.*s%s", (int)(slash + 1 - current),
                                                      current, link);
        if (m < 0 || (size_t)m >= sizeof next) break;
        memcpy(current, next, (size_t)m + 1);
    }
    buf_printf(out, size, "%s", current);
}

FILE *open_regular(const char *path, struct stat *st) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

int output_begin(const char *path, OutputFile *out) {
    out->file = nullptr;
    out->published = 0;
    out->target[0] = out->temp[0] = 0;
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    resolve_path(path, out->target, sizeof out->target);
    int n = buf_printf(out->temp, sizeof out->temp, "%s.%d.tmp", out->target, (int)getpid());
    if (n < 0 || (size_t)n >= sizeof out->temp || strlen(out->target) + 1 >= sizeof out->target) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A device, FIFO or folder is never replaced by a file: renaming over
    // /dev/full would delete the device.
    struct stat st;
    bool exists = stat(out->target, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (!exists && errno != ENOENT) return -1;
    int fd = open(out->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left by an earlier process that had our process id.
        unlink(out->temp);
        fd = open(out->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) return -1;
    if (exists) fchmod(fd, st.st_mode & 0777);
    out->file = fdopen(fd, "wb");
    if (!out->file) {
        int error = errno;
        close(fd);
        unlink(out->temp);
        errno = error;
        return -1;
    }
    return 0;
}

int output_publish(OutputFile *out) {
    if (!out->file) return -1;
    bool ok = fflush(out->file) == 0 && !ferror(out->file);
    ok = ok && fsync(fileno(out->file)) == 0;
    if (!ok || out->published) return ok ? 0 : -1;
    if (rename(out->temp, out->target) != 0) return -1;
    out->published = 1;
    sync_folder(out->target);
    return 0;
}

int output_commit(OutputFile *out) {
    if (!out->file) return -1;
    int error = 0;
    bool ok = output_publish(out) == 0;
    if (!ok) error = errno;
    if (fclose(out->file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    out->file = nullptr;
    if (!ok && !out->published) unlink(out->temp);
    if (!ok) errno = error;
    return ok ? 0 : -1;
}

void output_abandon(OutputFile *out) {
    if (!out->file) return;
    int error = errno;
    fclose(out->file);
    out->file = nullptr;
    if (!out->published) unlink(out->temp);
    errno = error;
}

int output_file_write(const char *path, const void *data, size_t size) {
    OutputFile out;
    if (output_begin(path, &out) != 0) return -1;
    if (size && fwrite(data, 1, size, out.file) != size) {
        output_abandon(&out);
        return -1;
    }
    return output_commit(&out);
}

int stale_temps_remove(const char *folder, const char *prefix) {
    DIR *dir = opendir(folder && folder[0] ? folder : ".");
    if (!dir) return 0;
    const size_t prefix_length = prefix ? strlen(prefix) : 0;
    int removed = 0;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        size_t length = strlen(name);
        if (length < prefix_length + 7 || strcmp(name + length - 4, ".tmp") != 0) continue;
        if (prefix_length && (strncmp(name, prefix, prefix_length) != 0 || name[prefix_length] != '.')) continue;
        // "<name>.<pid>.tmp": the digits before ".tmp" back to a dot.
        size_t digits_end = length - 4, digits_start = digits_end;
        while (digits_start > 0 && name[digits_start - 1] >= '0' && name[digits_start - 1] <= '9') digits_start--;
        if (digits_start == digits_end || digits_end - digits_start > 9 || digits_start == 0 ||
            name[digits_start - 1] != '.')
            continue;
        long pid = strtol(name + digits_start, nullptr, 10);
        if (pid <= 0 || pid == (long)getpid()) continue;
        if (kill((pid_t)pid, 0) == 0 || errno == EPERM) continue;  // its writer still runs
        char path[OUTPUT_PATH_MAX + 300];
        int n = buf_printf(path, sizeof path, "%s/%s", folder && folder[0] ? folder : ".", name);
        if (n < 0 || (size_t)n >= sizeof path) continue;
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path) == 0) removed++;
    }
    closedir(dir);
    return removed;
}

int same_file(const char *a, const char *b) {
    struct stat sa, sb;
    if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char *file_error_text(int error) { return error == EINVAL ? "not a regular file" : strerror(error); }
