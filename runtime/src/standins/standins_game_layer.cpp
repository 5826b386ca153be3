// Stand-in until the game layer lands: same signatures, no game behind them.
// game_layer_present() answers 0, so the control commands that need the
// game reply "err no game layer". Delete this file when the game layer
// lands (its own game_layer_present() answers 1).
#include <cstring>
#include "control.h"
#include "game_hooks.h"
#include "guest_memory.h"
#include "settings.h"

namespace {
int pad_style;
}  // namespace

int game_layer_present() { return 0; }
int keyboard_typing_active() { return 0; }
void keyboard_typing_push(int) {}
void mic_prompt_start(int) {}
void pad_style_set(int style) { pad_style = style; }
int pad_style_get() { return pad_style; }
void input_assist_write(const InputAssist *) {}
void last_pen_point(float *x, float *y) { *x = *y = 0; }
const char *prompt_text() { return nullptr; }
void steer_values(float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; }
void player_screen_pos(float *x, float *y) { *x = *y = -999; }
int world_to_screen(float, float, float, float *, float *) { return 0; }
void goto_request(i32, i32, i32) {}
void spawn_request(u32, i32, i32, i32) {}
void teleport_request(i32, i32, i32) {}
void partner_request(i32) {}
int destination_count() { return 21; }
void destination_warp(int) {}
int dev_give_all() { return 0; }
int dev_refill() { return 0; }
int dev_equip_item(int) { return 0; }
void remark_force_set(i32) {}
void range_lead_set(float, i32) {}
void steer_debug_line(char *buffer, size_t size) {
    if (size) buffer[0] = 0;
}
void target_list_line(char *buffer, size_t size) {
    if (size) buffer[0] = 0;
}
void focus_list_text(char *buffer, size_t size) {
    if (size) buffer[0] = 0;
}
const char *cannon_status() { return nullptr; }
i32 remark_pending(int *is_picture) {
    *is_picture = 0;
    return -1;
}
i32 message_locate(u32, const char **file_name) {
    *file_name = nullptr;
    return -1;
}
i32 message_text(const char *, i32, char *buffer, size_t size) {
    if (size) buffer[0] = 0;
    return -1;
}
i32 message_last_shown(const char *, i32, char *buffer, size_t size) {
    if (size) buffer[0] = 0;
    return -1;
}

// The guest hooks run the unhooked bodies and keep their results; the game
// layer adds its trace and message bookkeeping around them.
void hook_file_log(CpuContext *ctx, GuestFn body) { body(ctx); }
void hook_message_file_load(CpuContext *ctx, GuestFn body) { body(ctx); }
void hook_message_show(CpuContext *ctx, GuestFn body) { body(ctx); }

// The print step once, then again with the same registers while the window
// (in main memory) has its canvas active and the next two units are plain
// characters, up to text_speed more times: line feeds, control codes and the
// text's end are left to the print driver's own calls.
void hook_text_speed(CpuContext *ctx, GuestFn body) {
    u32 saved[16];
    std::memcpy(saved, ctx->r, sizeof saved);
    const u32 window = ctx->r[0];
    body(ctx);
    const i32 speed = settings_values.text_speed;
    if (speed <= 0 || window < 0x02000000 || window > 0x023FFFFF) return;
    for (i32 i = 0; i < speed; i++) {
        if (mem_read8(window + 290) == 0) break;
        const u32 p = mem_read32(window + 300);
        if (mem_read16(p) < 0x20 || mem_read16(p + 2) < 0x20) break;
        std::memcpy(ctx->r, saved, sizeof saved);
        body(ctx);
    }
}
// No camera or sea steering and no rumble requests until the game layer
// lands.
int steer_status_a() { return 0; }
int steer_status_b() { return 0; }
int steer_flag() { return 0; }
i32 rumble_request_take() { return 0; }
