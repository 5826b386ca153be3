// The desktop frontend: the window and its presentation primitives, the
// per-frame host step (events, hotkeys, controllers, sound queue, the
// picture in one of four layouts, pacing), and the microphone.
#pragma once
#include <cstddef>
#include "types.h"

struct SDL_Window;

enum {
    TEX_SLOTS = 5,  // 0 top screen, 1 bottom screen, 2 canvas, 3 HD picture, 4 menu
    CONTROLLER_SLOTS = 4,
    KEY_QUEUE_MAX = 32,
    AUDIO_RATE = 32728,
    AUDIO_QUEUE_LIMIT = 8755,  // bytes the device may hold before a frame's sound is dropped
    AUDIO_PULL_MAX = 8192,     // stereo frames taken from the sound ring a frame
    LAYOUT_FOCUS = 0,
    LAYOUT_STACKED = 1,
    LAYOUT_SIDE = 2,
    LAYOUT_SINGLE = 3,
};

// ---- Window (frontend initialisation) --------------------------------------------

extern SDL_Window *frontend_window;
extern int gl_presentation;     // the picture is drawn by the OpenGL presenter
extern int split_presentation;  // layers may be presented separately
extern u32 audio_device;        // 0 = silent
extern u64 pacing_deadline;

void frontend_init(int headless);
// The sound output (32,728 Hz, 16-bit stereo, queued); 1 when open, else 0
// after "audio: <reason>" and the run goes on silent.
int audio_output_open();
int tex_ensure(int slot, int width, int height);
void tex_update(int slot, int x, int y, int width, int height, const u32 *pixels, int pitch);
void tex_draw(int slot, float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh, int blend,
              int alpha, int smooth);
void rect_fill(float x, float y, float width, float height, int r, int g, int b, int a);
void present_begin(int window_width, int window_height);
// The window's output (drawable) size in pixels; W x H when there is no
// presenter to ask.
void output_size(int W, int H, int *ow, int *oh);
// The picture drawn so far this frame (ow x oh ARGB, before it is shown)
// read back from the presenter; 1 when read.
int window_picture_read(u32 *pixels, int ow, int oh);
void vsync_apply();
void fullscreen_set(int on);
void window_message(const char *text, int milliseconds);
void controller_open(int device_index);
void controller_close(int instance_id);
void crash_message_box(const char *reason, const char *folder);
// Closes what frontend_init opened (tests; the program just exits).
void frontend_shutdown();

// The window size at start: the settings' size when at least 320 x 240,
// else from the layout (layout_name none = no setting) and the desktop
// (desktop sides below 1 = unknown); then QM_WINSIZE (none = unset).
void window_size_choose(i32 set_width, i32 set_height, const char *layout_name, int extra, int desktop_width,
                        int desktop_height, const char *winsize, int *width, int *height);

// ---- Per-frame host step: input half -----------------------------------------------

void frontend_frame();
void key_event(i32 key, int pressed);
void input_merge_frame(u16 *keys, u16 *extra_keys, i32 *pen, i32 *touch_x, i32 *touch_y);
void state_loaded_notice(int slot);
void host_key_push(const char *name, int pressed);
int controller_any_held();
void stick_read(float ax, float ay, float *out_x, float *out_y);  // axes already as -32768..32767 values
// One SDL event as the step handles it (tests feed events through here).
union SDL_Event;
void frontend_event(const SDL_Event *event);
// The queued keys of this frame, handled in order, then the queue empties.
void key_queue_run();
// The keyboard was used: keyboard_used is set and the prompts follow the
// button_prompts setting for a keyboard.
void prompt_style_from_keyboard();
// Keys that controller software types for its buttons: right after a
// controller press they are that press again, not the keyboard's.
bool controller_typing_key(i32 key);

// The state the input half keeps (tests read it).
struct KeyboardState {
    u16 keys = 0x3FF, extra_keys = 0x7F;
    u32 walk_bits = 0, camera_bits = 0;
    i32 action = 0, roll = 0, slash = 0, spin = 0, item = 0, blow = 0, menu = 0, partner = 0;
    i32 lid = 0, fast_forward = 0;
};
struct PadState {
    u16 keys = 0x3FF, extra_keys = 0x7F;
    float walk_x = 0, walk_y = 0, camera_x = 0, camera_y = 0;
    i32 action = 0, roll = 0, slash = 0, spin = 0, item = 0, blow = 0, menu = 0, partner = 0;
    i32 lid = 0, fast_forward = 0;
    float pointer_x = 128, pointer_y = 96;
    i32 pointer_shown = 0, pointer_moved = 0;
    i32 pointer_touch = 0, pointer_touch_x = 0, pointer_touch_y = 0;
    i32 map_peek = 0;
};
extern KeyboardState keyboard_state;
extern PadState pad_state;
extern i32 menu_requested;
extern i32 quit_count;
extern i32 window_background;
// Resets the input state to the start of a run (tests).
void input_state_reset();

// ---- Per-frame host step: output half ---------------------------------------------

struct LayoutRect {
    i32 x, y, w, h;
};
// Screen rectangles of layouts 0-2 for a window of W x H and screen picture
// widths a (top) and b (bottom).
void layout_rects(int layout, int W, int H, int a, int b, int large_bottom, int corner, int small_shown,
                  LayoutRect *top, LayoutRect *bottom);
// The largest w x h of the shape pw x ph inside W x H, in whole pixels
// (truncated); 0 x 0 when a side is below 1.
void fit_size(int W, int H, int pw, int ph, int *w, int *h);
// Single screen: where a canvas of pw x ph is shown in a window of W x H
// (fitted and centred).
LayoutRect canvas_rect_for(int W, int H, int pw, int ph);
// Single screen: the canvas size for the output (drawable) size.
void canvas_size_for(int out_width, int out_height, int extra, int *width, int *height);
// Scales n interleaved samples by (volume / 100)^2.
void audio_volume_apply(i16 *samples, int n, int volume);
// Takes the frame's sound from the ring and queues it when allowed; returns
// the frames queued (0 when dropped).
int audio_queue_frame();
// The focus layout options and the layout rectangles of the last frame.
extern i32 focus_large_bottom, focus_corner, focus_small_shown;
extern LayoutRect screen_rect_top, screen_rect_bottom, canvas_rect;

// Pacing: a clock that tests can replace.
struct PaceClock {
    u64 (*now)();
    u64 frequency;
    void (*sleep_ms)(u32 ms);
};
// Waits for the deadline (sleep until 2 ms before it, then spin); advances
// it by one frame period first. A deadline more than a quarter second gone
// restarts from now; fast-forward does not wait.
void pace_frame(u64 *deadline, const PaceClock &clock, int fast_forward);
u64 pace_period(u64 frequency);
// The rate of in-between pictures for the frame_rate setting (0-5), with
// vertical sync capping it at the display's refresh rate; 0 = none.
int inbetween_rate(int frame_rate, int vsync, int refresh);

// Screenshots: "qm-YYYYMMDD-HHMMSS[-N].png" in folder, the first free
// name (the one with 99 when all are taken). Returns the name.
void screenshot_name(const char *folder, const struct tm *t, char *name, size_t size);
// F12: writes the screenshot and shows the message; 0 or -1.
int screenshot_take();
void window_shot_request(const char *path);

// ---- Microphone ---------------------------------------------------------------------

int mic_configure(int enabled, int sensitivity);
void mic_device_set(const char *name);
const char *mic_device_setting();
int mic_open();
void mic_close();
void mic_capture_callback(void *user, u8 *stream, int bytes);
int mic_sample(i32 *out);
int mic_level_percent();
int mic_active();
// A capture device went away: closes it when it is ours, with one line.
void mic_device_removed(u32 device);
int mic_device_count();
const char *mic_device_name(int index);
// The gain (sixteenths) and level as they stand (tests).
i32 mic_gain();
i32 mic_level();
// Forgets the WAV samples and reads QM_MICWAV again at the next use (tests).
void mic_wav_forget();
// Takes samples from the capture ring without opening a device, as if one
// were open (tests drive mic_capture_callback themselves).
void mic_capture_test_start();
