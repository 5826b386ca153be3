// Program main and command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include "cmdline.h"
#include "files.h"
#include "platform/platform.h"
#include "runtime.h"

i32 headless;
i32 single_screen;
const char *dump_dir;

static const char *const key_names[12] = {"A", "B", "SELECT", "START", "RIGHT", "LEFT",
                                          "UP", "DOWN", "R", "L", "X", "Y"};

int press_parse(const char *value) {
    const char *at = strchr(value, '@');
    if (!at || scripted_press_count >= SCRIPTED_PRESS_MAX) return 0;
    char name[32];
    size_t n = (size_t)(at - value);
    if (n > 31) n = 31;
    memcpy(name, value, n);
    name[n] = 0;
    unsigned long long first = 0, last = 0;
    int got = sscanf(at + 1, "%llu-%llu", &first, &last);
    if (got < 1) first = 0;
    if (got < 2) last = first + 5;
    ScriptedPress p{};
    p.first_frame = (i64)first;
    p.last_frame = (i64)last;
    if (strncmp(name, "TOUCH=", 6) == 0) {
        p.input = 100;
        if (sscanf(name + 6, "%d,%d", &p.touch_x, &p.touch_y) != 2) return 0;
    } else {
        p.input = -1;
        for (int i = 0; i < 12; i++)
            if (strcmp(name, key_names[i]) == 0) p.input = i;
        if (p.input < 0) return 0;
    }
    scripted_presses[scripted_press_count++] = p;
    return 1;
}

int wide_parse(const char *value) {
    int w = 0, h = 0;
    if (sscanf(value, "%d:%d", &w, &h) == 2 && h > 0) return (int)(((long long)w * 192 / h - 255) / 2);
    return atoi(value);
}

// A decimal count and nothing else: "0x10" or "10abc" is no count.
static bool parse_u64(const char *s, u64 *out) {
    if (s[0] < '0' || s[0] > '9') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 10);
    if (errno || *end) return false;
    *out = v;
    return true;
}

// Options whose value is missing (they stand last) have no effect.
static const char *const valued_options[] = {"--frames", "--log", "--dump", "--dump-every", "--press", "--wide",
                                             "--rtc", "--wav", "--save", "--bios9"};

void options_parse(int argc, char **argv, RunOptions *o) {
    for (int i = 3; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto takes = [&](const char *name) { return strcmp(a, name) == 0 && v; };
        if (!v) {
            for (const char *name : valued_options)
                if (strcmp(a, name) == 0) fprintf(stderr, "%s needs a value; it is ignored.\n", a);
        }
        if (strcmp(a, "--frames") == 0 && v) {
            u64 n;
            if (parse_u64(v, &n)) {
                frame_limit = n;
            } else {
                frame_limit = 600;
                fprintf(stderr, "--frames %s is not a decimal frame count; the run stops after 600 frames.\n", v);
            }
            i++;
        } else if (takes("--log")) {
            log_level = atoi(v);
            i++;
        } else if (takes("--dump")) {
            dump_dir = v;
            i++;
        } else if (takes("--dump-every")) {
            u64 n;
            if (parse_u64(v, &n)) { o->dump_every = n; o->dump_every_given = 1; }
            else fprintf(stderr, "--dump-every %s is not a decimal frame count; frames are dumped every 30.\n", v);
            i++;
        } else if (takes("--press")) {
            press_parse(v);
            i++;
        } else if (strcmp(a, "--headless") == 0) {
            headless = 1;
        } else if (strcmp(a, "--control") == 0) {
            control_mode = 1;
            frame_limit = ~0ull;
            headless = getenv("QM_CONTROL_WINDOW") ? 0 : 1;
        } else if (takes("--wide")) {
            o->wide = wide_parse(v);
            o->wide_given = 1;
            i++;
        } else if (strcmp(a, "--single") == 0) {
            single_screen = 1;
        } else if (strcmp(a, "--selftest") == 0) {
            control_mode = 1;
            frame_limit = ~0ull;
            headless = 0;
        } else if (takes("--rtc")) {
            o->rtc = v;
            i++;
        } else if (takes("--wav")) {
            o->wav = v;
            i++;
        } else if (takes("--save")) {
            o->save = v;
            i++;
        } else if (strcmp(a, "--window") == 0) {
            frame_limit = ~0ull;
        } else if (takes("--bios9")) {
            o->bios9 = v;
            i++;
        }
        // Anything else (including --console, read earlier) is skipped.
    }
}

int game_check(const char *path, const u8 *image, u32 size, char *message, size_t n) {
    const char *want = function_table ? function_table->game_code : "QMLE";
    int want_rev = function_table ? (int)function_table->build_revision : 0;
    char code[5] = "????";
    int rev = -1;
    if (size >= 32) {
        memcpy(code, image + 12, 4);
        rev = image[30];
    }
    if (size >= 32 && memcmp(code, want, 4) == 0 && rev == want_rev) return 1;
    buf_printf(message, n, "%s: this build was made from %.4s revision %d; this ROM is %.4s revision %d\n", path,
               want, want_rev, code, rev);
    return 0;
}

static u8 *read_image(const char *path, u32 *size_out) {
    struct stat st;
    FILE *f = open_regular(path, &st);
    if (!f && errno == EINVAL) { fprintf(stderr, "%s: not a regular file\n", path); return nullptr; }
    if (!f) { perror(path); return nullptr; }
    fseek(f, 0, SEEK_END);
    long len = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (len < 0 || (unsigned long)len > 0xFFFFFFFFul) { fclose(f); fprintf(stderr, "%s: the file is too large\n", path); return nullptr; }
    u8 *data = (u8 *)malloc(len ? (size_t)len : 1);
    if (!data || fread(data, 1, (size_t)len, f) != (size_t)len) {
        perror("read rom");
        free(data);
        fclose(f);
        return nullptr;
    }
    fclose(f);
    *size_out = (u32)len;
    return data;
}

static char selftest_save[1024];

int program_main(int argc, char **argv, FunctionTable *table) {
    program_args_save(argc, argv);
    console_setup(argc, argv);
    function_table_use(table);
    frame_limit = 600;

    static char rom_path[1024], bios7_path[1024], bios9_path[1024], save_file[1024];
    static char *argv2[10];
    bool selftest = false;
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--selftest") == 0) selftest = true;
    if (argc <= 2 || (argc == 3 && selftest)) {
        if (!first_run_files(rom_path, bios7_path, bios9_path, save_file, 1024)) {
            fprintf(stderr, "usage: %s rom.orv bios7.bin [--bios9 bios9.bin] [--save file.sav] [--window]\n",
                    argc > 0 ? argv[0] : "qm-native");
            return 1;
        }
        int n = 0;
        argv2[n++] = argv[0];
        argv2[n++] = rom_path;
        argv2[n++] = bios7_path;
        argv2[n++] = (char *)"--bios9";
        argv2[n++] = bios9_path;
        argv2[n++] = (char *)"--save";
        argv2[n++] = save_file;
        argv2[n++] = (char *)"--window";
        if (selftest && argc > 1) {
            selftest_prepare(save_file, 1024);
            argv2[n++] = (char *)"--selftest";
        }
        argv2[n] = nullptr;
        argc = n;
        argv = argv2;
    } else if (selftest) {
        // Every --save value is copied into one bounded buffer the
        // self-test may rewrite.
        for (int i = 3; i + 1 < argc; i++)
            if (strcmp(argv[i], "--save") == 0) {
                buf_printf(selftest_save, sizeof selftest_save, "%s", argv[i + 1]);
                argv[i + 1] = selftest_save;
            }
        selftest_prepare(selftest_save, sizeof selftest_save);
    }

    save_clear();
    RunOptions opt{};
    options_parse(argc, argv, &opt);
    if (opt.save) save_load(opt.save);
    if (opt.rtc) rtc_set_from_arg(opt.rtc);
    if (opt.wide_given) wide_extra_set(opt.wide);
    if (opt.dump_every_given) dump_every_set(opt.dump_every);

    u32 size = 0;
    u8 *image = read_image(argv[1], &size);
    if (!image) return 1;
    char message[1400];
    if (!game_check(argv[1], image, size, message, sizeof message)) {
        fputs(message, stderr);
        return 1;
    }
    fprintf(stderr, "%s %s (%s), %.4s Rev %d\n", "Quellmere PC Devero", "0.9.2", "qm-native", (const char *)image + 12,
            image[30]);
    CartHeader header;
    if (boot_header_read(image, size, &header, message, sizeof message) != 0) {
        fprintf(stderr, "%s: %s\n", argv[1], message);
        return 1;
    }
    card_set_image(image, size);
    card_chip_id_set(card_chip_id_for_size(size));
    rom_image_set(image, size);
    main_ram = arena_main_ram();
    // The image pointer and size are host globals outside the saved
    // section, so a state load keeps them without registering them.
    crash_handlers_install();
    if (const char *w = getenv("QM_WATCH")) mem_watch_set((u32)strtoul(w, nullptr, 16) & ~3u);
    if (opt.bios9) {
        struct stat st;
        FILE *f = open_regular(opt.bios9, &st);
        if (f) {
            size_t got = fread(machine.bios9, 1, sizeof machine.bios9, f);
            fclose(f);
            if (got < sizeof machine.bios9 && log_level >= 0) fprintf(stderr, "short bios9\n");
        } else if (log_level >= 0) {
            fprintf(stderr, "--bios9 %s: %s; the run goes on without it.\n", opt.bios9, file_error_text(errno));
        }
    }
    if (arm7_init(argv[2]) != 0) return 1;
    // Output files are opened only now that every input has been read and
    // checked, and never over one of them.
    if (opt.wav) {
        const char *inputs[] = {argv[1], argv[2], opt.bios9, save_path[0] ? save_path : nullptr};
        for (const char *input : inputs) {
            if (input && same_file(opt.wav, input)) {
                fprintf(stderr, "--wav %s: that is an input of this run; give another file for the recording.\n",
                        opt.wav);
                return 1;
            }
        }
        wav_open(opt.wav);
    }
    boot_load_programs(image, size, &header);
    function_table_complete_from_image(image, size);
    vram_map_rebuild();
    ipc_reset();
    dispatch_table_build();
    sched_reset();
    gx_reset();
    int cw = 0, ch = 0;
    const char *canvas = getenv("QM_CANVAS");
    if (!canvas || sscanf(canvas, "%dx%d", &cw, &ch) != 2) {
        ch = 576;
        cw = 6 * (wide_extra_get() + 128);
    }
    if (single_screen) canvas_resize(cw, ch);
    if (dump_dir) {
        struct stat st;
        if (stat(dump_dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (log_level >= 0) fprintf(stderr, "--dump %s: no such folder; no frames are dumped.\n", dump_dir);
            dump_dir = nullptr;
        }
    }
    if (dump_dir) dump_dir_set(dump_dir);
    frontend_init(headless);
    boot_start_arm9(&header);
}
