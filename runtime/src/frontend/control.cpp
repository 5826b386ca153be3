// Control commands: a test harness or a script drives the emulator with
// text lines on standard input (or the self-test with its script), one reply
// line each on standard output.
//
// The interpreter's own state (held input, frames to run, the greeting, a
// waiting warp) is host state on purpose and not part of a save state: after
// "state load" the script goes on with what it holds now, and the countdown
// of "run" is never taken back to a value of the past.
#include "control.h"
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "files.h"
#include "runtime.h"

namespace {

const u32 WARP_WORD = 0x021B2E54;      // the game's pending warp record
const u32 WARP_TARGET = 0x021B2E60;
const u32 MESSAGE_WINDOW = 0x027E0CA8;  // the shown message window's record

struct WarpRecord {
    u8 pending;
    u8 warp2;
    u8 record[16];
    i32 extra;
    u8 byte_b, byte_c;
    u32 remembered;
};

u16 held_keys = 0x3FF;
u16 held_extra = 0x7F;
u32 touching;
i32 touch_x, touch_y;
u64 frames_to_run;
u8 greeted;
WarpRecord warp;
InputAssist assist;
// A "state save" or "state load" that arrived while interpreted code was
// inside the CPU emulator: it runs at the next frame step outside of it.
char deferred_line[CONTROL_LINE_SIZE];

const char *const key_names[12] = {"A", "B", "SELECT", "START", "RIGHT", "LEFT",
                                   "UP", "DOWN", "R", "L", "X", "Y"};

// ---- Parsing ----------------------------------------------------------------

// atoi with the result kept inside int: longer digit strings saturate
// instead of wrapping.
int to_int(const char *s) {
    long long v = strtoll(s, nullptr, 10);
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483647LL - 1) return -2147483647 - 1;
    return (int)v;
}

u32 to_hex(const char *s) { return (u32)strtoul(s, nullptr, 16); }

float to_float(const char *s) { return strtof(s, nullptr); }

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A float truncated toward zero into an i32 without undefined overflow.
i32 float_to_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return (i32)v;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Copies the next blank-separated token; *cut is set when it did not fit.
const char *next_token(const char *p, char *out, size_t size, bool *cut) {
    while (*p && isspace((unsigned char)*p)) p++;
    size_t n = 0;
    *cut = false;
    while (*p && !isspace((unsigned char)*p)) {
        if (n + 1 < size) out[n++] = *p;
        else *cut = true;
        p++;
    }
    out[n] = 0;
    return p;
}

struct Command {
    const char *line;
    const char *rest;  // the text after the command word
    char word[32];
    char a1[512];
    char a2[512];
    char a3[64];
    bool a1_cut, a2_cut;
};

void command_parse(const char *line, Command *c) {
    bool cut;
    c->line = line;
    const char *p = next_token(line, c->word, sizeof c->word, &cut);
    // A cut command word can never name a command.
    if (cut) c->word[0] = 0;
    c->rest = p;
    p = next_token(p, c->a1, sizeof c->a1, &c->a1_cut);
    p = next_token(p, c->a2, sizeof c->a2, &c->a2_cut);
    next_token(p, c->a3, sizeof c->a3, &cut);
}

unsigned long long frame_now() { return (unsigned long long)sched.frame; }

// ---- Replies ------------------------------------------------------------------

void held_output(u16 *keys, u16 *extra, i32 *pen, i32 *x, i32 *y) {
    *keys = held_keys;
    *extra = held_extra;
    *pen = (i32)touching;
    if (touching) {
        *x = touch_x;
        *y = touch_y;
    }
}

// The reply for an output file that was not written.
void write_failed_reply(int error) {
    control_reply(error == EINVAL ? "err not a regular file" : "err cannot write");
}

bool write_picture(const char *path, const u32 *pixels, int w, int h, int alpha) {
    errno = 0;
    if (png_write(path, pixels, w, h, alpha) != 0) {
        write_failed_reply(errno);
        return false;
    }
    return true;
}

// The path argument must have arrived whole: a cut path would write another
// file than the one asked for.
bool path_ok(const char *path, bool cut) {
    if (cut) {
        control_reply("err path too long");
        return false;
    }
    if (!path[0]) {
        control_reply("err cannot write");
        return false;
    }
    return true;
}

bool need_game_layer() {
    if (game_layer_present()) return true;
    control_reply("err no game layer");
    return false;
}
bool need_compositor() {
    if (compositor_present()) return true;
    control_reply("err no compositor");
    return false;
}
bool need_video() {
    if (video_present()) return true;
    control_reply("err no video");
    return false;
}
bool need_frontend() {
    if (frontend_services_present()) return true;
    control_reply("err no window");
    return false;
}

// ---- Frames and input -----------------------------------------------------------

void cmd_run(const Command &c) {
    // Decimal, 64-bit; a negative or malformed count is 0, never a wrapped
    // huge one.
    const char *s = c.a1;
    while (is_blank(*s)) s++;
    u64 n = 0;
    if (*s != '-') {
        errno = 0;
        unsigned long long v = strtoull(s, nullptr, 10);
        n = errno == ERANGE ? ~0ull : v;
    }
    frames_to_run = n;
    if (n == 0) control_reply("ok %llu", frame_now());
}

void cmd_keys(const Command &c) {
    held_keys = 0x3FF;
    held_extra = 0x7F;
    const char *p = c.rest;
    char name[32];
    while (*p) {
        while (*p == ',' || is_blank(*p)) p++;
        size_t n = 0;
        while (*p && *p != ',' && !is_blank(*p)) {
            if (n + 1 < sizeof name) name[n] = *p;
            n++;
            p++;
        }
        if (!n || n >= sizeof name) continue;
        name[n] = 0;
        for (int i = 0; i < 12; i++)
            if (strcmp(name, key_names[i]) == 0) {
                if (i < 10) held_keys &= (u16)~(1u << i);
                else held_extra &= (u16)~(1u << (i - 10));
            }
    }
    control_reply("ok");
}

void hold_touch(int x, int y) {
    touching = 1;
    touch_x = clamp_int(x, 0, CONTROL_TOUCH_W - 1);
    touch_y = clamp_int(y, 0, CONTROL_TOUCH_H - 1);
}

void cmd_touch(const Command &c) {
    hold_touch(to_int(c.a1), to_int(c.a2));
    control_reply("ok");
}

void cmd_untouch(const Command &) {
    touching = 0;
    control_reply("ok");
}

void cmd_ctouch(const Command &c) {
    if (!need_compositor()) return;
    int x = 0, y = 0;
    if (!canvas_to_touch(to_float(c.a1), to_float(c.a2), &x, &y)) {
        control_reply("err not over the touch screen");
        return;
    }
    hold_touch(x, y);
    control_reply("ok %d %d", touch_x, touch_y);
}

void cmd_hostkey(const Command &c) {
    if (!need_frontend()) return;
    host_key_push(c.a1, to_int(c.a2));
    control_reply("ok");
}

void cmd_type(const Command &c) {
    if (!need_game_layer()) return;
    for (const char *p = c.a1; *p; p++) {
        int ch = (unsigned char)*p;
        if (ch == '|') ch = '\n';
        else if (ch == '~') ch = '\b';
        else if (ch == '_') ch = ' ';
        keyboard_typing_push(ch);
    }
    control_reply("ok %d", keyboard_typing_active());
}

void cmd_fold(const Command &c) {
    machine.lid_closed = to_int(c.a1);
    control_reply("ok");
}

void cmd_gimmick(const Command &c) {
    if (!need_game_layer()) return;
    mic_prompt_start(strcmp(c.a1, "mic") == 0 ? 1 : strcmp(c.a1, "lid") == 0 ? 2 : 0);
    control_reply("ok");
}

void cmd_micwave(const Command &c) {
    int kind = 0, period = 0, amplitude = 0, noise = 0;
    sscanf(c.line, "%*s %d %d %d %d", &kind, &period, &amplitude, &noise);
    mic_wave_set(kind, period, amplitude, noise);
    control_reply("ok");
}

void cmd_miclevel(const Command &) { control_reply("ok %d", mic_level_get()); }

void cmd_assist(const Command &c) {
    if (!need_game_layer()) return;
    static const char *const names[12] = {"walk_x", "cam_x", "cam_y", "walk_y", "action", "roll",
                                          "slash",  "spin",  "item",  "blow",   "menu",   "partner"};
    int which = -1;
    for (int i = 0; i < 12 && which < 0; i++)
        if (strcmp(c.a1, names[i]) == 0) which = i;
    if (which < 0) {
        control_reply("err unknown assist input");
        return;
    }
    const float v = to_float(c.a2);
    const i32 iv = float_to_i32(v);
    switch (which) {
    case 0: assist.walk_x = v; break;
    case 1: assist.cam_x = v; break;
    case 2: assist.cam_y = v; break;
    case 3: assist.walk_y = v; break;
    case 4: assist.action = iv; break;
    case 5: assist.roll = iv; break;
    case 6: assist.slash = iv; break;
    case 7: assist.spin = iv; break;
    case 8: assist.item = iv; break;
    case 9: assist.blow = iv; break;
    case 10: assist.menu = iv; break;
    default: assist.partner = iv; break;
    }
    input_assist_write(&assist);
    float px = 0, py = 0, sx = 0, sy = 0, m[4] = {};
    last_pen_point(&px, &py);
    steer_values(m);
    player_screen_pos(&sx, &sy);
    const char *hint = prompt_text();
    control_reply("ok tavik %.1f %.1f hint %s M %.1f %.1f %.1f %.1f proj %.1f %.1f", px, py,
                  hint && hint[0] ? hint : "-", m[0], m[1], m[2], m[3], sx, sy);
}

void cmd_proj(const Command &c) {
    if (!need_game_layer()) return;
    char x[64] = "", y[64] = "";
    float z = 0;
    sscanf(c.line, "%*31s %63s %63s %f", x, y, &z);
    float sx = 0, sy = 0;
    if (world_to_screen(to_float(x), to_float(y), z, &sx, &sy))
        control_reply("ok %.1f %.1f", sx, sy);
    else
        control_reply("err");
}

void cmd_hudclick(const Command &c) {
    if (!need_compositor()) return;
    control_reply("ok %d", hud_click(to_float(c.a1), to_float(c.a2)) ? 1 : 0);
}

void cmd_device(const Command &c) {
    if (!need_game_layer()) return;
    pad_style_set(strcmp(c.a1, "ps") == 0 ? 2 : strcmp(c.a1, "xbox") == 0 ? 1 : 0);
    control_reply("ok");
}

void cmd_padbind(const Command &c) {
    if (!need_frontend()) return;
    const int row = to_int(c.a1);
    padbind_set(row, to_int(c.a2));
    const char *label = padbind_label(row);
    control_reply("ok %s", label ? label : "");
}

void cmd_keybind(const Command &c) {
    const int row = to_int(c.a1);
    if ((unsigned)row >= KEYBIND_ROWS) {
        control_reply("err action 0..%d", KEYBIND_ROWS - 1);
        return;
    }
    if (!need_frontend()) return;
    keybind_set(row, to_int(c.a2));
    const char *label = keybind_label(row);
    control_reply("ok %s", label ? label : "");
}

// ---- Pictures --------------------------------------------------------------------

void cmd_shot(const Command &c) {
    if (!path_ok(c.a1, c.a1_cut)) return;
    if (wide_extra_get() != 0) screenshot_native();
    static u32 picture[SCREENS_W * SCREENS_H];
    screens_compose(picture);
    if (write_picture(c.a1, picture, SCREENS_W, SCREENS_H, 0)) control_reply("ok");
}

void cmd_shotw(const Command &c) {
    if (!path_ok(c.a1, c.a1_cut)) return;
    static u32 picture[SCREENS_WIDE_MAX * SCREENS_H];
    int width = SCREENS_W;
    if (frame_extra_width() < 1)
        screens_compose(picture);
    else
        width = screens_compose_wide(picture);
    if (write_picture(c.a1, picture, width, SCREENS_H, 0)) control_reply("ok");
}

void cmd_shots(const Command &c) {
    if (!need_compositor() || !path_ok(c.a1, c.a1_cut)) return;
    int w = 0, h = 0;
    const u32 *pixels = canvas_pixels(&w, &h);
    if (!pixels || w <= 0 || h <= 0) {
        control_reply("err no canvas");
        return;
    }
    if (write_picture(c.a1, pixels, w, h, 0)) control_reply("ok %s", canvas_layout_name());
}

void cmd_winshot(const Command &c) {
    if (!need_frontend() || !path_ok(c.a1, c.a1_cut)) return;
    window_shot_request(c.a1);
    control_reply("ok");
}

void cmd_idshot(const Command &c) {
    if (!need_video() || !path_ok(c.a1, c.a1_cut)) return;
    if (polygon_id_shot(c.a1) != 0) {
        control_reply("err cannot write");
        return;
    }
    control_reply("ok");
}

void cmd_objlshot(const Command &c) {
    if (!need_compositor() || !path_ok(c.a1, c.a1_cut)) return;
    const u32 *pixels = obj_layer_picture();
    if (!pixels) {
        control_reply("err none");
        return;
    }
    if (write_picture(c.a1, pixels, 256, 192, 0)) control_reply("ok");
}

void cmd_ljob(const Command &c) {
    if (!need_compositor()) return;
    layer_job_set(to_int(c.a1), to_hex(c.a2));
    control_reply("ok");
}

void cmd_ljobshot(const Command &c) {
    if (!need_compositor() || !path_ok(c.a1, c.a1_cut)) return;
    const u32 *pixels = layer_job_picture();
    if (!pixels) {
        control_reply("err none");
        return;
    }
    if (write_picture(c.a1, pixels, 256, 192, 1)) control_reply("ok");
}

void cmd_menujob(const Command &c) {
    if (!need_compositor() || !path_ok(c.a2, c.a2_cut)) return;
    const u32 *pixels = menu_job_picture(to_int(c.a1));
    if (!pixels) {
        control_reply("err none");
        return;
    }
    if (write_picture(c.a2, pixels, 256, 192, 1)) control_reply("ok");
}

void cmd_fsbgshot(const Command &c) {
    if (!need_compositor() || !path_ok(c.a1, c.a1_cut)) return;
    int w = 0;
    const u32 *pixels = fullscreen_bg_picture(&w);
    if (!pixels || w <= 0) w = 0;
    else if (!write_picture(c.a1, pixels, w, 192, 0)) return;
    control_reply("ok %d", w);
}

void cmd_menushot(const Command &c) {
    if (!need_frontend() || !path_ok(c.a1, c.a1_cut)) return;
    int page = 0, item = 0;
    sscanf(c.line, "%*s %*s %d %d", &page, &item);
    menu_shot(c.a1, page, item);
    control_reply("ok");
}

void cmd_menutest(const Command &c) {
    if (!need_frontend() || !path_ok(c.a1, c.a1_cut)) return;
    menu_test(c.a1, to_int(c.a2));
    control_reply("ok");
}

void cmd_canvas(const Command &c) {
    if (!need_compositor()) return;
    // Both sides are kept to what a canvas can be: a negative or huge value
    // from the script must not size the allocation.
    canvas_resize(clamp_int(to_int(c.a1), 1, CANVAS_MAX), clamp_int(to_int(c.a2), 1, CANVAS_MAX));
    control_reply("ok");
}

void cmd_wide(const Command &c) {
    wide_extra_set(to_int(c.a1));
    control_reply("ok");
}

void cmd_minisize(const Command &c) {
    const i32 size = clamp_int(to_int(c.a1), 0, 4);
    settings_values.corner_map_size = size;
    if (to_int(c.a2) == 1) compositor_redraw();
    control_reply("ok %d", size);
}

void cmd_viewport(const Command &) { control_reply("ok %08x ext %d", viewport_get(), wide_extra_get()); }

const char *layout_name() {
    const char *name = canvas_layout_name();
    return name && name[0] ? name : "-";
}

void cmd_overlays(const Command &) {
    char list[512];
    list[0] = 0;
    resident_overlays_list(list, sizeof list);
    control_reply("ok %s | %s", layout_name(), list);
}

void cmd_ctx(const Command &) { control_reply("ok %s", layout_name()); }

void cmd_oam(const Command &c) {
    enum { LINE = 6000, ROOM = 5935 };
    static char text[LINE];
    const u32 base = 0x07000000 + (to_int(c.a1) == 0 ? 0 : 0x400);
    size_t len = 0;
    text[0] = 0;
    for (int i = 0; i < 128 && len <= ROOM; i++) {
        const u16 a0 = mem_read16(base + 8 * i);
        const u16 a1 = mem_read16(base + 8 * i + 2);
        const u16 a2 = mem_read16(base + 8 * i + 4);
        const int y = a0 & 0xFF;
        if (((a0 >> 8) & 3) == 2 || (y >= 192 && y <= 223)) continue;
        int x = a1 & 0x1FF;
        if (x & 0x100) x -= 0x200;
        int n = buf_printf(text + len, LINE - len, " [%d %d,%d t%d p%d s%d/%d pr%d]", i, x, y, a2 & 0x3FF, a2 >> 12,
                           a0 >> 14, a1 >> 14, (a2 >> 10) & 3);
        if (n < 0) break;
        len += (size_t)n;
        if (len >= LINE) len = LINE - 1;
    }
    control_reply("ok%s", text);
}

// ---- Memory and machine ----------------------------------------------------------------

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void cmd_peek(const Command &c) {
    static char text[2 * CONTROL_PEEK_MAX + 1];
    const u32 address = to_hex(c.a1);
    long n = strtol(c.a2, nullptr, 0);
    if (n < 0) n = 0;
    if (n > CONTROL_PEEK_MAX) n = CONTROL_PEEK_MAX;
    static const char digits[] = "0123456789abcdef";
    for (long i = 0; i < n; i++) {
        const u8 b = mem_read8(address + (u32)i);
        text[2 * i] = digits[b >> 4];
        text[2 * i + 1] = digits[b & 15];
    }
    text[2 * n] = 0;
    control_reply("hex %s", text);
}

void cmd_poke(const Command &c) {
    const u32 address = to_hex(c.a1);
    for (u32 i = 0; c.a2[2 * i] && c.a2[2 * i + 1]; i++) {
        const int hi = hex_digit(c.a2[2 * i]), lo = hex_digit(c.a2[2 * i + 1]);
        if (hi < 0 || lo < 0) break;
        mem_write8(address + i, (u8)(hi << 4 | lo));
    }
    control_reply("ok");
}

void cmd_ram(const Command &c) {
    if (!path_ok(c.a1, c.a1_cut)) return;
    errno = 0;
    if (!main_ram || output_file_write(c.a1, main_ram, MAIN_RAM_SIZE) != 0) {
        write_failed_reply(errno);
        return;
    }
    control_reply("ok");
}

void cmd_dump7(const Command &c) {
    if (!path_ok(c.a1, c.a1_cut)) return;
    errno = 0;
    if (arm7_state_write(c.a1) != 0) {
        write_failed_reply(errno);
        return;
    }
    control_reply("ok");
}

void cmd_watch(const Command &c) {
    const u32 address = to_hex(c.a1) & ~3u;
    mem_watch_set(address);
    if (c.a2[0]) log_level = to_int(c.a2);
    control_reply("ok %08x", address);
}

void cmd_serial(const Command &) { control_reply("ok %u %llu", display_capture_count(), frame_now()); }

void cmd_ctrace(const Command &) { control_reply("err not a call-trace build"); }

// A capture taken while interpreted code is inside the CPU emulator would
// hold the emulator's own host frames, and a load there would leave the
// emulator mid-run: such a state command waits for the next frame step that
// comes from translated code or a halt.
bool state_must_wait(const Command &c) {
    if (!interp_in_emulator()) return false;
    buf_printf(deferred_line, sizeof deferred_line, "%s", c.line);
    return true;
}

void cmd_state(const Command &c) {
    char message[200];
    message[0] = 0;
    if (strcmp(c.a1, "save") == 0 && c.a2[0]) {
        if (state_must_wait(c)) return;
        const int r = state_save_slot(to_int(c.a2) - 1, message, sizeof message);
        // 1: a load of this state has just completed and replied.
        if (r == 0) control_reply("ok saved %llu", frame_now());
        else if (r < 0) control_reply("err %s", message);
        return;
    }
    if (strcmp(c.a1, "load") == 0 && c.a2[0]) {
        if (state_must_wait(c)) return;
        // Returns only when the load failed.
        state_load_now(to_int(c.a2) - 1, message, sizeof message);
        control_reply("err %s", message);
        return;
    }
    if (strcmp(c.a1, "scan") == 0) {
        for (int slot = 0; slot < STATE_RECORDS; slot++) state_file_read(slot);
        control_reply("ok");
        return;
    }
    if (strcmp(c.a1, "req") == 0) {
        char kind[16] = "";
        int n = 0;
        sscanf(c.line, "%*s %*s %15s %d", kind, &n);
        int k = STATE_REQ_SAVE;
        if (strcmp(kind, "load") == 0) k = STATE_REQ_LOAD;
        else if (strcmp(kind, "quit") == 0) k = STATE_REQ_QUIT;
        else if (strcmp(kind, "resume") == 0) k = STATE_REQ_CONTINUE;
        state_request(k, n - 1);
        control_reply("ok");
        return;
    }
    control_reply("err state save|load SLOT");
}

void cmd_import(const Command &c) {
    char message[200];
    message[0] = 0;
    const int ok = save_import(c.a1, message, sizeof message);
    control_reply("%s %s", ok ? "ok" : "err", message);
}

void cmd_update(const Command &c) {
    if (!need_frontend()) return;
    if (strcmp(c.a1, "check") == 0) update_check_start();
    else if (strcmp(c.a1, "install") == 0) update_install_start();
    const char *status = update_status_text();
    control_reply("ok %d %s", (int)update_state(), status ? status : "");
}

QM_NORETURN void program_end() {
    fflush(stdout);
    fflush(stderr);
    exit(0);
}

void cmd_quit(const Command &) {
    control_reply("ok");
    program_end();
}

// ---- Game layer and settings ---------------------------------------------------------------

void cmd_goto(const Command &c) {
    if (!need_game_layer()) return;
    int a = 0, b = 0, e = 0;
    sscanf(c.rest, "%d %d %d", &a, &b, &e);
    goto_request(a, b, e);
    control_reply("ok");
}

void cmd_spawn(const Command &c) {
    if (!need_game_layer()) return;
    char code[5] = "";
    float x = 0, y = 0, z = 0;
    sscanf(c.rest, "%4s %f %f %f", code, &x, &y, &z);
    // Byte-reversed: the game reads the four characters as one little-endian word.
    u32 word = 0;
    for (int i = 0; i < 4; i++) word = word << 8 | (u8)code[i];
    spawn_request(word, float_to_i32(x * 4096.0), float_to_i32(y * 4096.0), float_to_i32(z * 4096.0));
    control_reply("ok");
}

void cmd_teleport(const Command &c) {
    if (!need_game_layer()) return;
    float x = 0, y = 0, z = 0;
    sscanf(c.rest, "%f %f %f", &x, &y, &z);
    teleport_request(float_to_i32(x * 4096.0), float_to_i32(y * 4096.0), float_to_i32(z * 4096.0));
    control_reply("ok");
}

void put_le32(u8 *p, i32 v) {
    for (int i = 0; i < 4; i++) p[i] = (u8)((u32)v >> (8 * i));
}

void cmd_warp(const Command &c, int is_warp2) {
    int a = 0, b = 0, e = 0, d = -1;
    sscanf(c.rest, "%d %d %d %d", &a, &b, &e, &d);
    memset(&warp, 0, sizeof warp);
    put_le32(warp.record, a);
    if (is_warp2) {
        warp.byte_b = (u8)b;
        warp.byte_c = (u8)e;
    } else {
        put_le32(warp.record + 4, b);
        put_le32(warp.record + 12, e);
    }
    warp.extra = d;
    warp.warp2 = (u8)is_warp2;
    warp.remembered = mem_read32(WARP_WORD);
    warp.pending = 1;
    control_reply("ok");
}

void warp_step() {
    const u32 word = mem_read32(WARP_WORD);
    if (word == warp.remembered || word > 70 || mem_read32(WARP_TARGET) != 0xFFFFFFFEu) return;
    for (int i = 0; i < 4; i++) mem_write8(WARP_WORD + i, warp.record[i]);
    if (!warp.warp2) {
        for (int i = 0; i < 4; i++) mem_write8(WARP_WORD + 4 + i, warp.record[4 + i]);
        for (int i = 0; i < 4; i++) mem_write8(WARP_TARGET + i, warp.record[12 + i]);
        if (warp.extra >= 0) mem_write32(0x021B2E5C, (u32)warp.extra);
    } else {
        mem_write8(0x021B2E66, warp.byte_b);
        mem_write8(0x021B2E67, warp.byte_c);
        if (warp.extra >= 0) mem_write32(WARP_TARGET, (u32)warp.extra);
    }
    warp.pending = 0;
    log_printf("[warp] f%llu record replaced\n", frame_now());
}

void cmd_partner(const Command &c) {
    if (!need_game_layer()) return;
    partner_request((to_int(c.a2) != 0 ? 1 << 8 : 0) | (to_int(c.a1) & 0xFF));
    control_reply("ok");
}

void cmd_dev(const Command &c) {
    if (!need_game_layer()) return;
    if (strcmp(c.a1, "give") == 0) {
        control_reply(dev_give_all() ? "ok" : "err no game");
    } else if (strcmp(c.a1, "refill") == 0) {
        control_reply(dev_refill() ? "ok" : "err no game");
    } else if (strcmp(c.a1, "goto") == 0 && c.a2[0] && to_int(c.a2) >= 0 && to_int(c.a2) < destination_count()) {
        destination_warp(to_int(c.a2));
        control_reply("ok");
    } else if (strcmp(c.a1, "equip") == 0 && c.a2[0]) {
        const int item = to_int(c.a2);
        control_reply(item >= 0 && item <= 6 && dev_equip_item(item) ? "ok" : "err not owned");
    } else {
        control_reply("err dev give|refill|goto N");
    }
}

// Applied values of settings, set without writing settings.ini. Each is
// kept to its setting's range: these values size buffers, index tables,
// count loops or reach the mixer.
void cmd_textspeed(const Command &c) {
    settings_values.text_speed = clamp_int(to_int(c.a1), 0, 2);
    control_reply("ok");
}
void cmd_hdscale(const Command &c) {
    settings_values.resolution_3d = clamp_int(to_int(c.a1), 1, 8);
    control_reply("ok");
}
void cmd_texdump(const Command &c) {
    settings_values.dump_textures = to_int(c.a1);
    control_reply("ok");
}
void cmd_tokhud(const Command &c) {
    settings_values.brinemarch_timer_hud = to_int(c.a1);
    control_reply("ok");
}
void cmd_sailspeed(const Command &c) {
    settings_values.sailing_speed = clamp_int(to_int(c.a1), 100, 200);
    control_reply("ok");
}
void cmd_freecam(const Command &c) {
    settings_values.free_camera = to_int(c.a1) != 0 ? 1 : 0;
    control_reply("ok freecam %d", settings_values.free_camera);
}
void cmd_framerate(const Command &c) {
    settings_values.frame_rate = clamp_int(to_int(c.a1), 0, 5);
    control_reply("ok %d", settings_values.frame_rate);
}
void cmd_texfilter(const Command &c) {
    settings_values.texture_filter = clamp_int(to_int(c.a1), 0, 7);
    const char *status = gl3d_status_text();
    control_reply("ok %d %s", settings_values.texture_filter, status ? status : "");
}
void cmd_remarkforce(const Command &c) {
    remark_force_set(to_int(c.a1));
    control_reply("ok");
}
void cmd_mappeek(const Command &c) {
    if (!need_compositor()) return;
    map_peek_set(to_int(c.a1));
    control_reply("ok");
}
void cmd_rangelead(const Command &c) {
    const int n = to_int(c.a2);
    range_lead_set(to_float(c.a1), n >= 1 ? n : 0);
    control_reply("ok");
}
void cmd_sndvol(const Command &c) {
    SettingsValues &s = settings_values;
    if (c.a1[0]) s.music_volume = clamp_int(to_int(c.a1), 0, 100);
    if (c.a2[0]) s.sound_effects_volume = clamp_int(to_int(c.a2), 0, 100);
    control_reply("ok music %d effects %d", s.music_volume, s.sound_effects_volume);
}
void cmd_keyshud(const Command &) {
    if (!need_compositor()) return;
    i32 a = 0, b = 0;
    keys_hud_values(&a, &b);
    control_reply("ok %d %d", a, b);
}
void cmd_range(const Command &) {
    if (!need_game_layer()) return;
    char text[128] = "";
    steer_debug_line(text, sizeof text);
    control_reply("ok %s", text);
}
void cmd_targets(const Command &) {
    if (!need_game_layer()) return;
    static char text[4096];
    text[0] = 0;
    focus_list_text(text, sizeof text);
    control_reply("ok %s", text);
}
void cmd_tgt(const Command &) {
    if (!need_game_layer()) return;
    static char text[2048];
    text[0] = 0;
    target_list_line(text, sizeof text);
    control_reply("ok %s", text);
}

void cmd_msgid(const Command &) {
    if (!need_game_layer()) return;
    const u32 window = mem_read32(MESSAGE_WINDOW);
    if (window >= 0x02000000 && window <= 0x023FFFFF) {
        const char *file = nullptr;
        const i32 n = message_locate(mem_read32(window + 300), &file);
        if (n >= 0 && file) {
            control_reply("ok %s %d", file, n);
            return;
        }
    }
    control_reply("ok none");
}

void cmd_msg(const Command &c) {
    if (!need_game_layer()) return;
    static char text[8192];
    text[0] = 0;
    const i32 r = message_text(c.a1, to_int(c.a2), text, sizeof text);
    if (r < 0) control_reply("err not loaded");
    else control_reply("ok %s %s", r == 1 ? "patched" : "rom", text);
}

void cmd_msgat(const Command &c) {
    if (!need_game_layer()) return;
    enum { SIZE = 4096, ROOM = 4055 };
    static char text[SIZE];
    size_t len = 0;
    text[0] = 0;
    const char *p = c.rest;
    char token[CONTROL_LINE_SIZE];
    bool cut;
    for (;;) {
        p = next_token(p, token, sizeof token, &cut);
        if (!token[0] || len > ROOM) break;
        const char *file = nullptr;
        const i32 n = message_locate((u32)strtoul(token, nullptr, 0), &file);
        const int w = n >= 0 && file ? buf_printf(text + len, SIZE - len, " %s:%d", file, n)
                                     : buf_printf(text + len, SIZE - len, " -");
        if (w < 0) break;
        len += (size_t)w;
        if (len >= SIZE) len = SIZE - 1;
    }
    control_reply("ok%s", text);
}

void cmd_recent(const Command &c) {
    if (!need_game_layer()) return;
    static char text[2048];
    text[0] = 0;
    const i32 limit = c.a2[0] ? to_int(c.a2) : 0x40000000;
    const i32 n = message_last_shown(c.a1, limit, text, sizeof text);
    if (n < 0) {
        control_reply("ok none");
        return;
    }
    for (char *p = text; *p; p++) {
        if (*p == 0x01) *p = '~';
        else if (*p == '\n') *p = '|';
    }
    control_reply("ok %d %s", n, text);
}

void cmd_remark(const Command &) {
    if (!need_game_layer()) return;
    int picture = 0;
    const i32 n = remark_pending(&picture);
    if (n < 0) control_reply("ok none");
    else control_reply("ok %d %s", n, picture ? "picture" : "text");
}

void cmd_cannon(const Command &) {
    if (!need_game_layer()) return;
    const char *status = cannon_status();
    control_reply("ok %s", status && status[0] ? status : "none");
}

void cmd_frame(const Command &) { control_reply("ok %llu", frame_now()); }

struct CommandEntry {
    const char *word;
    void (*run)(const Command &);
};

const CommandEntry commands[] = {
    {"run", cmd_run},
    {"frame", cmd_frame},
    {"keys", cmd_keys},
    {"touch", cmd_touch},
    {"untouch", cmd_untouch},
    {"ctouch", cmd_ctouch},
    {"hostkey", cmd_hostkey},
    {"type", cmd_type},
    {"fold", cmd_fold},
    {"gimmick", cmd_gimmick},
    {"micwave", cmd_micwave},
    {"miclevel", cmd_miclevel},
    {"assist", cmd_assist},
    {"proj", cmd_proj},
    {"hudclick", cmd_hudclick},
    {"device", cmd_device},
    {"padbind", cmd_padbind},
    {"keybind", cmd_keybind},
    {"shot", cmd_shot},
    {"shotw", cmd_shotw},
    {"shots", cmd_shots},
    {"winshot", cmd_winshot},
    {"idshot", cmd_idshot},
    {"objlshot", cmd_objlshot},
    {"ljob", cmd_ljob},
    {"ljobshot", cmd_ljobshot},
    {"menujob", cmd_menujob},
    {"fsbgshot", cmd_fsbgshot},
    {"menushot", cmd_menushot},
    {"menutest", cmd_menutest},
    {"canvas", cmd_canvas},
    {"wide", cmd_wide},
    {"minisize", cmd_minisize},
    {"viewport", cmd_viewport},
    {"overlays", cmd_overlays},
    {"ctx", cmd_ctx},
    {"oam", cmd_oam},
    {"peek", cmd_peek},
    {"poke", cmd_poke},
    {"ram", cmd_ram},
    {"dump7", cmd_dump7},
    {"watch", cmd_watch},
    {"serial", cmd_serial},
    {"ctrace", cmd_ctrace},
    {"state", cmd_state},
    {"import", cmd_import},
    {"update", cmd_update},
    {"quit", cmd_quit},
    {"goto", cmd_goto},
    {"spawn", cmd_spawn},
    {"teleport", cmd_teleport},
    {"warp", [](const Command &c) { cmd_warp(c, 0); }},
    {"warp2", [](const Command &c) { cmd_warp(c, 1); }},
    {"partner", cmd_partner},
    {"dev", cmd_dev},
    {"textspeed", cmd_textspeed},
    {"hdscale", cmd_hdscale},
    {"texdump", cmd_texdump},
    {"tokhud", cmd_tokhud},
    {"sailspeed", cmd_sailspeed},
    {"freecam", cmd_freecam},
    {"framerate", cmd_framerate},
    {"texfilter", cmd_texfilter},
    {"remarkforce", cmd_remarkforce},
    {"mappeek", cmd_mappeek},
    {"rangelead", cmd_rangelead},
    {"sndvol", cmd_sndvol},
    {"keyshud", cmd_keyshud},
    {"range", cmd_range},
    {"targets", cmd_targets},
    {"tgt", cmd_tgt},
    {"msgid", cmd_msgid},
    {"msg", cmd_msg},
    {"msgat", cmd_msgat},
    {"recent", cmd_recent},
    {"remark", cmd_remark},
    {"cannon", cmd_cannon},
};

// ---- Reading lines ---------------------------------------------------------------------

enum LineResult { LINE_END, LINE_OK, LINE_TOO_LONG };

FILE *input_override;

// One line of at most CONTROL_LINE_SIZE - 1 characters without its line
// break (a CR before it is dropped too). A longer line is read to its end
// and discarded whole, so its tail can never run as a command of its own.
LineResult read_line(char *line, size_t size) {
    if (selftest_running()) {
        const char *next = selftest_next_command();
        if (!next) return LINE_END;
        buf_printf(line, size, "%s", next);
        line[strcspn(line, "\n")] = 0;
        return LINE_OK;
    }
    FILE *in = input_override ? input_override : stdin;
    size_t n = 0;
    bool too_long = false, any = false;
    int ch;
    while ((ch = fgetc(in)) != EOF) {
        any = true;
        if (ch == '\n') break;
        if (n + 1 < size) line[n++] = (char)ch;
        else too_long = true;
    }
    if (!any) return LINE_END;
    if (n && line[n - 1] == '\r' && !too_long) n--;
    line[n] = 0;
    return too_long ? LINE_TOO_LONG : LINE_OK;
}

}  // namespace

// ---- Interface ------------------------------------------------------------------------------

void control_reply(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stdout, format, ap);
    va_end(ap);
    fputc('\n', stdout);
    fflush(stdout);
}

void control_loaded_reply() { control_reply("ok loaded %llu", frame_now()); }

const InputAssist *control_assist_inputs() { return &assist; }

ControlHeld control_held() {
    return ControlHeld{held_keys, held_extra, touching, touch_x, touch_y, frames_to_run};
}

void control_reset() {
    held_keys = 0x3FF;
    held_extra = 0x7F;
    touching = 0;
    touch_x = touch_y = 0;
    frames_to_run = 0;
    greeted = 0;
    memset(&warp, 0, sizeof warp);
    memset(&assist, 0, sizeof assist);
    deferred_line[0] = 0;
}

void control_input_set(FILE *in) { input_override = in; }

void control_line_run(const char *line) {
    Command c;
    command_parse(line, &c);
    for (const CommandEntry &e : commands)
        if (strcmp(c.word, e.word) == 0) {
            e.run(c);
            return;
        }
    control_reply("err unknown command");
}

void control_command_step(u16 *keys, u16 *extra, i32 *pen, i32 *x, i32 *y) {
    if (warp.pending) warp_step();
    if (frames_to_run) {
        if (--frames_to_run) {
            held_output(keys, extra, pen, x, y);
            return;
        }
        control_reply("ok %llu", frame_now());
    }
    if (!greeted) {
        greeted = 1;
        control_reply("ok %llu", frame_now());
    }
    char line[CONTROL_LINE_SIZE];
    for (;;) {
        if (deferred_line[0]) {
            if (interp_in_emulator()) break;
            memcpy(line, deferred_line, sizeof line);
            deferred_line[0] = 0;
        } else {
            const LineResult r = read_line(line, sizeof line);
            if (r == LINE_END) program_end();
            if (r == LINE_TOO_LONG) {
                control_reply("err line too long");
                continue;
            }
        }
        control_line_run(line);
        if (deferred_line[0] || frames_to_run) break;
    }
    held_output(keys, extra, pen, x, y);
}
