// Stand-in until the game layer lands: same signatures, no game behind them.
// game_layer_present() answers 0, so the control commands that need the
// game reply "err no game layer". Delete this file when the game layer
// lands (its own game_layer_present() answers 1).
#include <cstring>
#include "control.h"
#include "game_hooks.h"
#include "compositor.h"
#include "standins/standins_game.h"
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
void hook_camera_orbit(CpuContext *ctx, GuestFn body) { body(ctx); }
void hook_wide_flag(CpuContext *ctx, GuestFn body) { body(ctx); }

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
int steer_flag() { return game_standin.steer_flag; }
int steer_hint() { return game_standin.steer_hint; }
// The compositor's questions: a panel, a marker, rows or a shop only when a
// test sets one.
int ui_panel_state(int *state, int *special) {
    if (!game_standin.panel) return 0;
    *state = game_standin.panel_state;
    *special = game_standin.panel_special;
    return 1;
}
int list_row_selected(float *, float *) { return 0; }
int focus_box(int *, int *, int *, int *, int *) { return 0; }
int action_prompt(float *x, float *y, const char **text) {
    if (!game_standin.prompt) return 0;
    *x = game_standin.prompt_x;
    *y = game_standin.prompt_y;
    *text = game_standin.prompt;
    return 1;
}
int stick_overlay(float *x, float *y, int *pressing, int *line_set, float *lx, float *ly) {
    if (!game_standin.stick) return 0;
    *x = game_standin.stick_x;
    *y = game_standin.stick_y;
    *pressing = *line_set = 0;
    *lx = *ly = 0;
    return game_standin.stick;
}
int stick_mode() { return 0; }
// The assists' flags and answers the gimmick prompts read.
int steer_salvage_flag, steer_fishing_flag, steer_sea_minigame_flag;
int steer_icon_row_count, steer_icon_rightmost;
int pen_hint_pos(float *, float *) { return 0; }
int mic_prompt_level(float *level) {
    *level = 0;
    return 0;
}
int dungeon_main_test(int *remaining) {
    if (game_standin.timer_frames < 0) return 0;
    *remaining = game_standin.timer_frames;
    return 1;
}
int power_scene_test(int *) { return 0; }
int sea_target_near() { return 0; }
int target_marker_pos(float *x, float *y, int *kind) {
    if (!game_standin.marker) return 0;
    *x = game_standin.marker_x;
    *y = game_standin.marker_y;
    *kind = game_standin.marker_kind;
    return 1;
}
int list_row_count() { return game_standin.list_rows; }
int title_menu_active() { return 0; }
int shop_overlay_fill(ShopOverlayInfo *info) {
    if (!game_standin.shop) return 0;
    memcpy(info, game_standin.shop, sizeof *info);
    return 1;
}
int nav_state() { return 0; }
int aim_state(int *locked) {
    *locked = 0;
    return 0;
}
i32 rumble_request_take() { return 0; }
