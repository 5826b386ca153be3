// Control commands: with --control (or --selftest) another program drives
// the emulator line by line on standard input, and every command line gets
// exactly one reply line on standard output.
//
// control_command_step (once per emulated frame, control mode only) and
// control_loaded_reply (after a state load a command asked for) are
// declared in devices.h.
//
// Below the interpreter's own interface are the services of other areas
// that the commands reach. Areas that do not exist yet are stand-ins
// (standins_game_layer.cpp, standins_compositor.cpp, standins_video.cpp,
// standins_frontend_services.cpp): each area's *_present() answers 0 there,
// and the commands that need the area then reply "err no <area>". The
// applied settings the commands set live in settings_values (settings.h),
// whether or not their consumers exist yet.
#pragma once
#include <cstddef>
#include <cstdio>
#include "types.h"

// ---- The interpreter ------------------------------------------------------

enum {
    CONTROL_LINE_SIZE = 1024,    // one command line, with its line break
    CONTROL_PEEK_MAX = 4096,     // bytes of one peek
    CONTROL_TOUCH_W = 256,
    CONTROL_TOUCH_H = 192,
    CANVAS_MAX = 4096,           // largest canvas side a command may ask for
};

// One reply line: formatted, "\n" added, standard output flushed.
void control_reply(const char *format, ...) QM_PRINTF(1, 2);

// Runs one command line (without its line break) as the interpreter does
// after reading it: exactly one reply, except "quit" (replies, then exits)
// and a successful "state load" (the load replies). Used by
// control_command_step and by tests.
void control_line_run(const char *line);

// The twelve assist inputs, in the order of the game layer's input-assist
// block.
struct InputAssist {
    float walk_x, walk_y;
    i32 action, slash, roll, spin, item, blow, menu;
    float cam_x, cam_y;
    i32 partner;
};
static_assert(sizeof(InputAssist) == 48, "twelve 4-byte fields");

// The commands' own copy of the assist inputs (all 0 at start); the
// frontend merges it into the game layer's block every frame in control
// mode.
const InputAssist *control_assist_inputs();

// What the commands hold for the coming frames.
struct ControlHeld {
    u16 keys;          // KEYINPUT, 1 = released
    u16 extra_keys;    // EXTKEYINPUT bits 0-1
    u32 touching;
    i32 touch_x, touch_y;
    u64 frames_to_run;
};
ControlHeld control_held();

// Back to the start-up state: nothing held, no greeting written, no warp
// pending, assist inputs 0, no line waiting. For tests.
void control_reset();
// Where command lines come from instead of standard input (none: standard
// input again). For tests.
void control_input_set(FILE *in);

// ---- Game layer -------------------------------------------------------------

// 1 once the game layer exists.
int game_layer_present();
int keyboard_typing_active();
void keyboard_typing_push(int character);
void mic_prompt_start(int kind);  // 1 microphone, 2 lid, 0 none
void pad_style_set(int style);    // 0 keyboard, 1 Xbox-style, 2 PlayStation-style
int pad_style_get();
// Writes all twelve fields over the game layer's input-assist block.
void input_assist_write(const InputAssist *values);
// The last synthesized pen point, the current action prompt (none when
// there is none), four of the steering controller's values, the player's
// touch-screen position (-999 when unknown).
void last_pen_point(float *x, float *y);
const char *prompt_text();
void steer_values(float out[4]);
void player_screen_pos(float *x, float *y);
// Projects a world position to the touch screen; 0 when it fails.
int world_to_screen(float x, float y, float z, float *screen_x, float *screen_y);
// Requests that hook_frame_actions carries out at the next safe point.
void goto_request(i32 course, i32 room, i32 entrance);
void spawn_request(u32 code, i32 x, i32 y, i32 z);  // code byte-reversed; 20.12 fixed point
void teleport_request(i32 x, i32 y, i32 z);
void partner_request(i32 value);                    // (flag << 8) | number
// Developer page.
int destination_count();
void destination_warp(int index);
int dev_give_all();
int dev_refill();
int dev_equip_item(int item);
// Switches the commands set (the applied settings they set are in
// settings_values).
void remark_force_set(i32 value);
void range_lead_set(float lead, i32 frames);  // frames < 1 keeps the count
// Diagnostics: one line of text each into the caller's buffer.
void steer_debug_line(char *buffer, size_t size);
void target_list_line(char *buffer, size_t size);
void focus_list_text(char *buffer, size_t size);
const char *cannon_status();              // none when there is none
i32 remark_pending(int *is_picture);      // the pending remark's number, -1 when none
// Messages.
i32 message_locate(u32 text_address, const char **file_name);
i32 message_text(const char *file_name, i32 number, char *buffer, size_t size);
i32 message_last_shown(const char *file_name, i32 number_limit, char *buffer, size_t size);

// ---- Compositor and on-screen UI ---------------------------------------------

// 1 once the compositor exists.
int compositor_present();
int canvas_to_touch(float canvas_x, float canvas_y, int *touch_x, int *touch_y);
const char *canvas_layout_name();
const u32 *canvas_pixels(int *width, int *height);
int hud_click(float canvas_x, float canvas_y);
void layer_job_set(int selector, u32 value);
const u32 *layer_job_picture();                   // 256 x 192, none when none
const u32 *obj_layer_picture();                   // 256 x 192, none when not drawn
const u32 *menu_job_picture(int selector);        // 256 x 192, none when none
const u32 *fullscreen_bg_picture(int *width);     // width x 192, none (width 0) when none
void compositor_redraw();                         // compose the canvas again at once
void map_peek_set(i32 on);
void keys_hud_values(i32 *first, i32 *second);
void compositor_pre_step();
void layer_requests_build();
void compositor_frame();

// ---- Video --------------------------------------------------------------------

// 1 once the 2D engines, the frame composition and the 3D renderer exist.
int video_present();
// POWCNT1 bit 15: 1 when engine A drives the top screen.
int display_swap();
void frame_compose();
void display_capture();
void screenshot_native();
// The extra width per side the frame last composed was drawn with (0 when
// it was not widened).
int frame_extra_width();
// The finished pictures of engine 0 (A) and 1 (B): native 256 x 192, and
// the wide picture of the frame width (192 rows); none before the first.
const u32 *screen_picture_native(int engine);
const u32 *screen_picture_wide(int engine, int *width);
u32 display_capture_count();                      // 3D frames drawn so far
u32 viewport_get();
int polygon_id_shot(const char *path);            // 0, or -1 when not written
const char *gl3d_status_text();

// ---- Frontend: window, menus, bindings, statistics, self-test, updater --------

// 1 once the window, menus and bindings exist.
int frontend_services_present();
void host_key_push(const char *name, int pressed);
void keybind_set(int row, int key);
const char *keybind_label(int row);
void padbind_set(int row, int button);
const char *padbind_label(int row);
void menu_shot(const char *path, int page, int item);
void menu_test(const char *path, int page);
void window_shot_request(const char *path);       // the next presented picture goes there
u32 update_state();
const char *update_status_text();
void update_check_start();
void update_install_start();
void frame_time_add(int category, double seconds);
double frame_time_get(int category);
void frame_stats_end(double frame_seconds);
void frame_stats_text(char *buffer, size_t size);
// The self-test's script: 1 while it runs; its next command line, none
// when the script has ended.
int selftest_running();
const char *selftest_next_command();

enum { KEYBIND_ROWS = 27, PADBIND_ROWS = 18 };
