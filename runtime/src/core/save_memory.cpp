// Save memory: the card's serial flash over an in-memory image, the save file
// behind it, imports of other tools' saves, and save-log.txt, a readable
// account of what the game does to its flash_chip.
//
// The save file is the player's progress, so it is only ever replaced by a
// complete copy that has been read back and compared: a full disk, a crash
// mid-write or a wrong --save argument must never cost a save.
#include "save_memory.h"
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "devices.h"
#include "files.h"
#include "log.h"
#include "scheduler.h"
#include "settings.h"

QM_STATE FlashChip flash_chip;
u8 save_image_buffer[SAVE_BUFFER_SIZE];
u32 save_dirty;
char save_path[SAVE_PATH_MAX];

namespace {

enum : u32 {
    IMAGE_MASK = SAVE_IMAGE_SIZE - 1,
    AROV_HEADER = 500,         // a cheat device's header before the save
    EMPTY_CHECK = 8192,        // bytes looked at to call a save empty
    IDLE_FRAMES = 60,          // frames without a flash write before saving
    LOG_LINES_MAX = 2000,      // lines are written while fewer than this + 1
    LOG_CLOSED = 99999,        // line count once the log cannot be opened
    PATH_ROOM = SAVE_PATH_MAX + 32,
};

const char game_name[] = "Quellmere";

char save_dir_text[SAVE_PATH_MAX];
int exit_write_registered;
int spi_trace = -1;  // QM_SPILOG, read on first use

// Set at load when the file at the save path could not be used as a save
// (unreadable, or of a size no save has): before the first write replaces
// it, it is renamed to keep_name, so a mistaken --save costs nothing.
int keep_original;
char keep_name[PATH_ROOM];

// Set while the save file cannot be written (a full disk, a read-only
// folder): the failure is reported once, retried every second, and does
// not hold up save states.
int write_failed;
u64 retry_frame;  // frame of the last failed attempt

// Second buffer of an import, so a failed conversion leaves the image alone.
u8 import_buffer[SAVE_BUFFER_SIZE];

// save-log.txt: one line per run of like transfers.
struct SaveLog {
    FILE *file;
    u32 lines;           // lines written this run
    int command;         // the transfer being counted, -1 none
    u32 address_acc;     // address bytes p 1-3 so far
    u32 address;         // taken at p = 3
    u32 bytes;           // bytes after the command
    int pending;         // command of the pending line, -1 none
    u32 first, end, data_bytes, transfers, status_checks;
    u64 frame;
};
SaveLog save_log = {nullptr, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0};

void set_message(char *message, size_t size, const char *format, ...) QM_PRINTF(3, 4);
void set_message(char *message, size_t size, const char *format, ...) {
    if (!message || !size) return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, size, format, ap);
    va_end(ap);
}

// ---------------------------------------------------------------------------
// save-log.txt

const char *command_name(int command) {
    switch (command) {
    case 0x02: return "program";
    case 0x03: return "read";
    case 0x04: return "write disable";
    case 0x05: return "status";
    case 0x06: return "write enable";
    case 0x0A: return "page write";
    case 0x0B: return "fast read";
    case 0x20: return "subsector erase";
    case 0xD8: return "sector erase";
    case 0xDB: return "page erase";
    case 0x9F: return "id";
    default: return "UNKNOWN";
    }
}

void save_log_line() {
    if (!save_log.file && save_log.lines < LOG_CLOSED) {
        char path[PATH_ROOM];
        buf_printf(path, sizeof path, "%ssave-log.txt", save_dir());
        save_log.file = fopen(path, "a");
        if (save_log.file) {
            fputs("== run started\n", save_log.file);
        } else {
            save_log.lines = LOG_CLOSED;
        }
    }
    if (save_log.file) {
        fprintf(save_log.file, "frame %-8llu %-12s x%-5u %06X..%06X  %7u bytes  (%u status checks)\n",
                (unsigned long long)save_log.frame, command_name(save_log.pending), save_log.transfers,
                save_log.first, save_log.end, save_log.data_bytes, save_log.status_checks);
        fflush(save_log.file);
        save_log.lines++;
    }
    save_log.pending = -1;
}

// Writes the pending line while the limit allows, else drops it.
void save_log_flush_pending() {
    if (save_log.pending < 0) return;
    if (save_log.lines <= LOG_LINES_MAX && save_path[0]) {
        save_log_line();
    } else {
        save_log.pending = -1;
    }
}

bool ranged_command(int command) {
    return command == 0x02 || command == 0x03 || command == 0x0A || command == 0x0B;
}

// The transfer that just ended goes into the pending line.
void save_log_count() {
    int command = save_log.command;
    u32 data = (save_log.bytes > 3 ? save_log.bytes : 3) - 3;
    if (command == 0x05 || command == 0x06) {
        if (save_log.pending >= 0) save_log.status_checks++;
        return;
    }
    bool ranged = ranged_command(command);
    if (save_log.pending == command && (!ranged || save_log.address == save_log.end)) {
        save_log.transfers++;
        save_log.data_bytes += data;
        if (ranged) save_log.end += data;
        return;
    }
    save_log_flush_pending();
    save_log.pending = command;
    save_log.first = save_log.address;
    save_log.end = ranged ? save_log.address + data : save_log.address;
    save_log.data_bytes = data;
    save_log.transfers = 1;
    save_log.status_checks = 0;
    save_log.frame = sched.frame;
}

void save_log_byte(u32 position, u8 byte) {
    if (position == 0) {
        if (save_log.command >= 0) save_log_count();
        save_log.command = byte;
        save_log.address_acc = 0;
        save_log.address = 0;
        save_log.bytes = 0;
        return;
    }
    if (save_log.bytes < 0xFFFFFFFFu) save_log.bytes++;
    if (position <= 3) {
        save_log.address_acc = save_log.address_acc << 8 | byte;
        if (position == 3) save_log.address = save_log.address_acc;
    }
}

void save_log_reset() {
    if (save_log.file) fclose(save_log.file);
    save_log = SaveLog{nullptr, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0};
}

// ---------------------------------------------------------------------------
// Files

// First name of "<path>.old", "<path>.old2" ... "<path>.old9" that no file
// has; -1 when all are taken.
int free_keep_name(const char *path, char *out, size_t size) {
    for (int i = 1; i <= 9; i++) {
        int n = i == 1 ? buf_printf(out, size, "%s.old", path) : buf_printf(out, size, "%s.old%d", path, i);
        if (n < 0 || (size_t)n >= size) return -1;
        struct stat st;
        if (lstat(out, &st) != 0 && errno == ENOENT) return 0;
    }
    return -1;
}

bool file_matches(const char *path, const u8 *data, size_t size) {
    FILE *file = fopen(path, "rb");
    if (!file) return false;
    u8 chunk[16384];
    size_t done = 0;
    bool same = true;
    while (same) {
        size_t n = fread(chunk, 1, sizeof chunk, file);
        if (n == 0) break;
        if (done + n > size || memcmp(chunk, data + done, n) != 0) same = false;
        done += n;
    }
    if (ferror(file)) same = false;
    fclose(file);
    return same && done == size;
}

void sync_folder_of(const char *path) {
    char folder[PATH_ROOM];
    buf_printf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (slash) {
        slash[1] = 0;
    } else {
        buf_printf(folder, sizeof folder, ".");
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Replaces the file at path with data: a temporary file beside it is
// written, flushed to disk, read back and compared, and only then renamed
// over the old file, which is untouched by any failure before that. With
// keep, the old file is first renamed to keep_name. 0 on success, -1.
int file_replace(const char *path, const u8 *data, size_t size, bool keep) {
    char target[PATH_ROOM];
    char temp[PATH_ROOM + 32];
    resolve_path(path, target, sizeof target);
    int n = buf_printf(temp, sizeof temp, "%s.%d.tmp", target, (int)getpid());
    if (n < 0 || (size_t)n >= sizeof temp) return -1;

    FILE *file = fopen(temp, "wb");
    if (!file) return -1;
    // The first failure's errno is what the caller reports.
    int error = 0;
    auto note = [&error](bool step) {
        if (!step && !error) error = errno ? errno : EIO;
        return step;
    };
    bool ok = note(fwrite(data, 1, size, file) == size);
    ok = note(fflush(file) == 0) && ok && note(!ferror(file));
    ok = ok && note(fsync(fileno(file)) == 0);
    struct stat old;
    if (ok && stat(target, &old) == 0 && S_ISREG(old.st_mode)) fchmod(fileno(file), old.st_mode & 07777);
    if (!note(fclose(file) == 0)) ok = false;
    ok = ok && note(file_matches(temp, data, size));
    if (ok && keep) {
        // The name chosen at load is taken again if something appeared
        // there since; with no free name the old file stays where it is.
        struct stat st;
        if (!keep_name[0] || lstat(keep_name, &st) == 0) {
            if (free_keep_name(target, keep_name, sizeof keep_name) != 0) {
                keep_name[0] = 0;
                ok = false;
            }
        }
        if (ok) {
            if (rename(target, keep_name) == 0) {
                if (log_level >= 0) log_printf("kept the old %s as %s\n", target, keep_name);
            } else if (errno != ENOENT) {
                ok = false;
            }
        }
    }
    ok = ok && note(rename(temp, target) == 0);
    if (!ok) {
        unlink(temp);
        errno = error ? error : EIO;
        return -1;
    }
    sync_folder_of(target);
    return 0;
}

// The last "/" or "\\" of a path, null when it has none.
const char *last_separator(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *backslash = strrchr(path, '\\');
    if (!slash) return backslash;
    if (!backslash) return slash;
    return slash > backslash ? slash : backslash;
}

// The save path with the profile number put before the extension. -1 when
// the result does not fit.
int profile_path(const char *path, int profile, char *out, size_t size) {
    int n;
    if (profile != 2 && profile != 3) {
        n = buf_printf(out, size, "%s", path);
    } else {
        const char *separator = last_separator(path);
        const char *dot = strrchr(path, '.');
        if (dot && (!separator || dot > separator) && strlen(dot) <= 31) {
            n = buf_printf(out, size, "%.*s-%d%s", (int)(dot - path), path, profile, dot);
        } else {
            n = buf_printf(out, size, "%s-%d", path, profile);
        }
    }
    return n >= 0 && (size_t)n < size ? 0 : -1;
}

void save_write_at_exit() { save_write(); }

// A run killed while writing the save or a state leaves its temporary file
// behind; each start clears those of processes that are gone.
void stale_temps_clean() {
    char target[PATH_ROOM];
    resolve_path(save_path, target, sizeof target);
    const char *separator = strrchr(target, '/');
    char folder[PATH_ROOM];
    if (separator) buf_printf(folder, sizeof folder, "%.*s", (int)(separator - target), target);
    else buf_printf(folder, sizeof folder, ".");
    stale_temps_remove(folder[0] ? folder : "/", separator ? separator + 1 : target);
    static const char *const states_folders[] = {"states", "states-2", "states-3"};
    for (const char *name : states_folders) {
        buf_printf(folder, sizeof folder, "%s%s", save_dir_text, name);
        stale_temps_remove(folder, "");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The flash chip

u8 flash_spi_transfer(u8 byte) {
    u32 p = flash_chip.position;
    if (spi_trace < 0) spi_trace = getenv("QM_SPILOG") != nullptr;
    if (spi_trace) {
        if (p == 0) log_printf("\nSPI:");
        if (p < 12) {
            log_printf(" %02x", byte);
        } else if (p == 12) {
            log_printf(" ...");
        }
    }
    save_log_byte(p, byte);

    u8 answer = 0xFF;
    if (p == 0) {
        flash_chip.command = byte;
        flash_chip.address = 0;
        if (byte == 0x06) flash_chip.status |= 0x02;
        if (byte == 0x04) flash_chip.status &= (u8)~0x02;
    } else {
        switch (flash_chip.command) {
        case 0x05:
            answer = flash_chip.status;
            break;
        case 0x9F:
            answer = p == 1 ? 0x20 : p == 2 ? 0x40 : 0x13;
            break;
        case 0x03:
        case 0x0B:
            if (p <= 3) {
                flash_chip.address = flash_chip.address << 8 | byte;
            } else if (flash_chip.command == 0x03 || p >= 5) {
                answer = save_image_buffer[flash_chip.address & IMAGE_MASK];
                flash_chip.address++;
            }
            break;
        case 0x02:
        case 0x0A:
            if (p <= 3) {
                flash_chip.address = flash_chip.address << 8 | byte;
            } else {
                u8 &cell = save_image_buffer[flash_chip.address & IMAGE_MASK];
                cell = flash_chip.command == 0x02 ? (u8)(cell & byte) : byte;
                flash_chip.address = (flash_chip.address & ~0xFFu) | ((flash_chip.address + 1) & 0xFFu);
                save_dirty = 1;
                flash_chip.last_write_frame = sched.frame;
            }
            break;
        case 0x20:
        case 0xDB:
        case 0xD8:
            if (p <= 3) {
                flash_chip.address = flash_chip.address << 8 | byte;
                if (p == 3) {
                    u32 block = flash_chip.command == 0x20 ? 0x1000 : flash_chip.command == 0xDB ? 0x100 : 0x10000;
                    u32 start = (flash_chip.address & IMAGE_MASK) & ~(block - 1);
                    memset(save_image_buffer + start, 0xFF, block);
                    save_dirty = 1;
                    flash_chip.last_write_frame = sched.frame;
                }
            }
            break;
        default:
            break;
        }
    }
    flash_chip.position = p + 1;
    return answer;
}

void flash_deselect() { flash_chip.position = 0; }

// ---------------------------------------------------------------------------
// The save file

const char *save_dir() { return save_dir_text; }
const u8 *save_image() { return save_image_buffer; }
u32 save_image_size() { return SAVE_IMAGE_SIZE; }

// A save that cannot be written stays dirty until it can; once the game
// has left the flash alone for a second that no longer counts as saving,
// so save states go on working.
int save_busy() {
    if (flash_chip.position != 0) return 1;
    if (!save_dirty) return 0;
    return !(write_failed && sched.frame - flash_chip.last_write_frame > IDLE_FRAMES);
}

void save_clear() { memset(save_image_buffer, 0xFF, sizeof save_image_buffer); }

int save_convert(const u8 *data, size_t size, u8 *out_image, char *message, size_t message_size) {
    if (size < AROV_HEADER) {
        set_message(message, message_size, "That file isn't a %u KiB Orvel save (%u bytes).", 512u, (unsigned)size);
        return 0;
    }
    const u8 *start = data;
    size_t length = size;
    if (memcmp(data, "AROV", 4) == 0) {
        start += AROV_HEADER;
        length -= AROV_HEADER;
    }
    if (length < SAVE_IMAGE_SIZE) {
        if (length == 0x40000) {
            set_message(message, message_size,
                        "That save is 256 KiB: the game needs a 512 KiB one (it would erase a smaller one).");
        } else {
            set_message(message, message_size, "That file isn't a %u KiB Orvel save (%u bytes).", 512u,
                        (unsigned)size);
        }
        return 0;
    }
    memcpy(out_image, start, SAVE_IMAGE_SIZE);
    for (u32 i = 0; i < EMPTY_CHECK; i++) {
        if (out_image[i] != 0x00 && out_image[i] != 0xFF) return 1;
    }
    set_message(message, message_size, "That save is empty.");
    return 0;
}

void save_load(const char *path) {
    save_log_reset();
    save_path[0] = 0;
    save_dir_text[0] = 0;
    keep_original = 0;
    write_failed = 0;
    memset(save_image_buffer, 0xFF, sizeof save_image_buffer);
    if (!exit_write_registered) {
        atexit(save_write_at_exit);
        exit_write_registered = 1;
    }
    if (!path || !path[0]) return;

    if (profile_path(path, save_profile_get(), save_path, sizeof save_path) != 0) {
        save_path[0] = 0;
        if (log_level >= 0) log_printf("save path too long, this run keeps no save: %s\n", path);
        return;
    }
    const char *separator = last_separator(save_path);
    if (separator) {
        size_t length = (size_t)(separator - save_path) + 1;
        memcpy(save_dir_text, save_path, length);
        save_dir_text[length] = 0;
    }

    stale_temps_clean();

    struct stat st;
    FILE *file = open_regular(save_path, &st);
    int error = errno;
    if (!file && error == ENOENT) return;  // a new save
    if (!file && error == EINVAL) {
        if (log_level >= 0) log_printf("save %s is not a file, this run keeps no save\n", save_path);
        save_path[0] = 0;
        save_dir_text[0] = 0;
        return;
    }
    char target[PATH_ROOM];
    resolve_path(save_path, target, sizeof target);
    u8 *data = file ? (u8 *)malloc(SAVE_READ_MAX) : nullptr;
    size_t got = 0;
    bool read_failed = !file || !data;
    if (!read_failed) {
        got = fread(data, 1, SAVE_READ_MAX, file);
        if (ferror(file)) {
            read_failed = true;
            error = errno;
        }
    }
    if (file) fclose(file);

    if (read_failed) {
        // Whatever it holds is the player's: it is not written over.
        free(data);
        keep_original = 1;
        if (free_keep_name(target, keep_name, sizeof keep_name) != 0) keep_name[0] = 0;
        if (log_level >= 0)
            log_printf("cannot read save %s (%s); it will be renamed to %s before the game saves\n", save_path,
                       strerror(error), keep_name[0] ? keep_name : "a free .old name");
        return;
    }

    size_t shown;
    bool converted = false;
    if (got == SAVE_READ_MAX) {
        memcpy(save_image_buffer, data, SAVE_BUFFER_SIZE);
        shown = SAVE_BUFFER_SIZE;
    } else if (save_convert(data, got, save_image_buffer, nullptr, 0)) {
        converted = true;
        shown = got;
    } else {
        memset(save_image_buffer, 0xFF, sizeof save_image_buffer);
        shown = got < (size_t)SAVE_BUFFER_SIZE ? got : (size_t)SAVE_BUFFER_SIZE;
        memcpy(save_image_buffer, data, shown);
    }
    free(data);
    if (log_level >= 1) log_printf("loaded save %s (%zu bytes)\n", save_path, shown);

    // Any file that the first write would not give back as it was (another
    // tool's format, another game's save, a ROM, a document) is kept under
    // another name before 512 KiB of save replace it. An empty file has
    // nothing to lose.
    if (got != 0 && got != SAVE_IMAGE_SIZE) {
        keep_original = 1;
        if (free_keep_name(target, keep_name, sizeof keep_name) != 0) keep_name[0] = 0;
        const char *keep = keep_name[0] ? keep_name : "a free .old name";
        if (log_level >= 0 && converted)
            log_printf("save %s is in another tool's format (%llu bytes); it will be renamed to %s before the "
                       "game saves\n",
                       save_path, (unsigned long long)st.st_size, keep);
        else if (log_level >= 0)
            log_printf("save %s is %llu bytes, not a 512 KiB save; it will be renamed to %s before the game saves\n",
                       save_path, (unsigned long long)st.st_size, keep);
    }
}

int save_write() {
    if (!save_dirty) return 0;
    if (!save_path[0]) {
        save_dirty = 0;
        return 0;
    }
    if (file_replace(save_path, save_image_buffer, SAVE_IMAGE_SIZE, keep_original != 0) != 0) {
        // Said once, not at every retry.
        if (!write_failed) {
            const char *why = strerror(errno);
            if (log_level >= 0)
                log_printf("cannot write save %s (%s); the game goes on and tries again every second\n", save_path,
                           why);
            char text[160];
            buf_printf(text, sizeof text, "The game cannot be saved: %s.", why);
            hud_message_show(text);
        }
        write_failed = 1;
        return -1;
    }
    keep_original = 0;
    save_dirty = 0;
    if (write_failed && log_level >= 0) log_printf("saved %s again\n", save_path);
    else if (log_level >= 1) log_printf("saved %s\n", save_path);
    write_failed = 0;
    return 0;
}

void save_frame_flush(u64 frame) {
    if (save_log.pending >= 0 && frame - save_log.frame > IDLE_FRAMES) save_log_flush_pending();
    if (save_dirty) {
        if (!flash_chip.was_dirty) {
            flash_chip.last_write_frame = frame;
        } else if (flash_chip.position == 0 && frame - flash_chip.last_write_frame > IDLE_FRAMES &&
                   (!write_failed || frame - retry_frame > IDLE_FRAMES)) {
            // After a failed write the next attempt comes a second later,
            // not on every frame.
            if (save_write() != 0) retry_frame = frame;
        }
    }
    flash_chip.was_dirty = save_dirty;
}

int save_import(const char *path, char *message, size_t message_size) {
    struct stat st;
    FILE *file = path ? open_regular(path, &st) : nullptr;
    if (!file) {
        set_message(message, message_size, "Could not open that file.");
        return 0;
    }
    u8 *data = (u8 *)malloc(SAVE_READ_MAX);
    if (!data) {
        fclose(file);
        set_message(message, message_size, "Could not read that file.");
        return 0;
    }
    size_t got = fread(data, 1, SAVE_READ_MAX, file);
    bool failed = ferror(file) != 0;
    bool too_big = !failed && got == SAVE_READ_MAX && fgetc(file) != EOF;
    failed = failed || ferror(file) != 0;
    fclose(file);
    if (failed) {
        free(data);
        set_message(message, message_size, "Could not read that file.");
        return 0;
    }
    if (too_big) {
        free(data);
        set_message(message, message_size, "That file is too big to be a %s save.", game_name);
        return 0;
    }
    int converted = save_convert(data, got, import_buffer, message, message_size);
    free(data);
    if (!converted) return 0;

    // Without a save file the import would be gone with the restart.
    if (!save_path[0]) {
        set_message(message, message_size, "There is no save file to import into (the game runs without --save).");
        return 0;
    }
    // The current save is only replaced once its copy is safely written.
    char backup[PATH_ROOM];
    int n = buf_printf(backup, sizeof backup, "%s.bak", save_path);
    if (n < 0 || (size_t)n >= sizeof backup ||
        file_replace(backup, save_image_buffer, SAVE_IMAGE_SIZE, false) != 0) {
        set_message(message, message_size, "Could not write the .bak copy of the current save, so it was not replaced.");
        return 0;
    }
    memcpy(save_image_buffer, import_buffer, SAVE_IMAGE_SIZE);
    save_dirty = 1;
    set_message(message, message_size, "Save imported (the old one is kept as .bak). Restarting...");
    return 1;
}
