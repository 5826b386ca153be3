// The input half of the per-frame host step: SDL events, the key queue
// with its hotkeys, the mouse as stylus, game controllers through the
// bindings, the stick pointer, the virtual test pad, and the merge into the
// console's keys and touch and the game layer's assist inputs.
#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "bindings.h"
#include "cmdline.h"
#include "control.h"
#include "engine2d.h"
#include "frontend.h"
#include "log.h"
#include "png.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"
#include "states.h"
#include "stats.h"

KeyboardState keyboard_state;
PadState pad_state;
i32 menu_requested;
i32 quit_count;
i32 window_background;
i32 keyboard_used;
i32 mouse_pen, mouse_x, mouse_y;

SDL_GameController *controller_slot(int i);
SDL_Joystick *virtual_pad_get();
void mouse_to_touch(int x, int y, int kind);

namespace {

// Host-only: input state of this process (key queue, pointer, counters).
i32 key_queue[KEY_QUEUE_MAX];
int key_queue_count;
i32 last_controller_activity = -1;
int back_start_held;
int update_notice_shown;
double fps_time = -1;
u64 fps_frame;
int health_previous = -1;

i32 frame_number() { return (i32)sched.frame; }

bool volume_key(i32 key) {
    return key == SDLK_PLUS || key == SDLK_MINUS || key == SDLK_EQUALS || key == SDLK_KP_MINUS || key == SDLK_KP_PLUS;
}
bool key_bound(i32 key) {
    const KeyBinding *t = keybind_table();
    for (int i = 0; i < KEY_ROWS; i++)
        if (t[i].primary == key || t[i].secondary == key) return true;
    return false;
}
bool arrow(i32 key) { return key == SDLK_UP || key == SDLK_DOWN || key == SDLK_LEFT || key == SDLK_RIGHT; }

void short_message(const char *text) { hud_message_show(text); }

void volume_message() {
    overlay_volume_set(settings_values.volume, settings_values.muted);
    if (settings_values.layout == LAYOUT_SINGLE && canvas_rect.w > 0) return;
    char text[64];
    if (settings_values.muted) buf_printf(text, sizeof text, "Sound muted");
    else buf_printf(text, sizeof text, "Volume %d%%", settings_values.volume);
    short_message(text);
}

void slot_message() {
    const int slot = state_slot_get();
    char label[48], text[96];
    if (state_slot_label(slot, label, sizeof label) && label[0])
        buf_printf(text, sizeof text, "State slot %d: saved %s", slot + 1, label);
    else buf_printf(text, sizeof text, "State slot %d: empty", slot + 1);
    short_message(text);
}

}  // namespace

void prompt_style_from_keyboard() {
    keyboard_used = 1;
    const int p = settings_values.button_prompts;
    pad_style_set(p == 2 ? 1 : p == 3 ? 2 : 0);
}

bool controller_typing_key(i32 key) {
    switch (key) {
    case SDLK_BACKSPACE: case SDLK_RETURN: case SDLK_ESCAPE: case SDLK_SPACE: case SDLK_PAGEUP: case SDLK_PAGEDOWN:
    case SDLK_UP: case SDLK_DOWN: case SDLK_LEFT: case SDLK_RIGHT: case SDLK_LCTRL: case SDLK_LSHIFT:
    case SDLK_LALT: case SDLK_LGUI: case SDLK_RSHIFT:
        return true;
    default:
        return false;
    }
}

namespace {

void set_flag(KeyboardState &k, int row, int pressed) {
    const u16 bit_of[] = {6, 7, 5, 4};  // up, down, left, right in KEYINPUT
    const u32 walk_of[] = {2, 3, 1, 0};
    auto key_bit = [&](u16 *word, int bit) {
        if (pressed) *word &= (u16)~(1u << bit);
        else *word |= (u16)(1u << bit);
    };
    auto bit_set = [&](u32 *word, int bit) {
        if (pressed) *word |= 1u << bit;
        else *word &= ~(1u << bit);
    };
    switch (row) {
    case KB_UP: case KB_DOWN: case KB_LEFT: case KB_RIGHT:
        key_bit(&k.keys, bit_of[row]);
        bit_set(&k.walk_bits, (int)walk_of[row]);
        break;
    case KB_ACTION: k.action = pressed; break;
    case KB_ROLL: k.roll = pressed; break;
    case KB_SLASH: k.slash = pressed; break;
    case KB_SPIN: k.spin = pressed; break;
    case KB_ITEM: k.item = pressed; break;
    case KB_MENU:
        if (settings_values.layout == LAYOUT_SINGLE) k.menu = pressed;
        break;
    case KB_BLOW: k.blow = pressed; break;
    case KB_LID: k.lid = pressed; break;
    case KB_MAP_PEEK: map_peek_set(pressed); break;
    case KB_FAST_FORWARD: k.fast_forward = pressed; break;
    case KB_A: key_bit(&k.keys, 0); break;
    case KB_B: key_bit(&k.keys, 1); break;
    case KB_X: key_bit(&k.extra_keys, 0); break;
    case KB_Y: key_bit(&k.extra_keys, 1); break;
    case KB_L: key_bit(&k.keys, 9); break;
    case KB_R: key_bit(&k.keys, 8); break;
    case KB_START: key_bit(&k.keys, 3); break;
    case KB_SELECT: key_bit(&k.keys, 2); break;
    case KB_CAMERA_LEFT: case KB_CAMERA_RIGHT: case KB_CAMERA_UP: case KB_CAMERA_DOWN:
        bit_set(&k.camera_bits, row - KB_CAMERA_LEFT);
        break;
    case KB_PARTNER: k.partner = pressed; break;
    default: break;
    }
}

}  // namespace

int frontend_services_present() { return 1; }

void input_state_reset() {
    keyboard_state = KeyboardState{};
    pad_state = PadState{};
    menu_requested = quit_count = window_background = keyboard_used = 0;
    mouse_pen = mouse_x = mouse_y = 0;
    key_queue_count = 0;
    last_controller_activity = -1;
    back_start_held = 0;
    health_previous = -1;
}

void prompt_style_from_controller(SDL_GameController *c) {
    const int p = settings_values.button_prompts;
    if (p == 1) pad_style_set(0);
    else if (p == 2) pad_style_set(1);
    else if (p == 3) pad_style_set(2);
    else {
        const SDL_GameControllerType t = c ? SDL_GameControllerGetType(c) : SDL_CONTROLLER_TYPE_UNKNOWN;
        pad_style_set(t == SDL_CONTROLLER_TYPE_PS3 || t == SDL_CONTROLLER_TYPE_PS4 || t == SDL_CONTROLLER_TYPE_PS5 ? 2
                                                                                                                 : 1);
    }
}

void key_event(i32 key, int pressed) {
    SettingsValues &v = settings_values;
    if (volume_key(key) && !key_bound(key)) {
        if (pressed) {
            if (key == SDLK_MINUS || key == SDLK_KP_MINUS) v.volume -= 5;
            else {
                v.volume += 5;
                v.muted = 0;
            }
            v.volume = v.volume < 0 ? 0 : v.volume > 100 ? 100 : v.volume;
            volume_message();
        } else {
            settings_save();
        }
        return;
    }
    if (key >= SDLK_F5 && key <= SDLK_F9) {
        if (key == SDLK_F9) {
            if (pressed) {
                v.muted = !v.muted;
                volume_message();
            } else {
                settings_save();
            }
            return;
        }
        if (!pressed) return;
        if (key == SDLK_F5) state_request(STATE_REQ_SAVE, state_slot_get());
        else if (key == SDLK_F8) state_request(STATE_REQ_LOAD, state_slot_get());
        else {
            state_slot_set(state_slot_get() + (key == SDLK_F6 ? -1 : 1));
            slot_message();
        }
        return;
    }
    const KeyBinding *t = keybind_table();
    for (int row = 0; row < KEY_ROWS; row++)
        if (t[row].primary == key || (t[row].secondary && t[row].secondary == key)) set_flag(keyboard_state, row, pressed);
}

void host_key_push(const char *name, int pressed) {
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDL_GetKeyFromName(name);
    e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_PushEvent(&e);
}

int controller_any_held() {
    for (int i = 0; i < CONTROLLER_SLOTS; i++) {
        SDL_GameController *c = controller_slot(i);
        if (!c) continue;
        for (int b = 0; b <= 20; b++)
            if (SDL_GameControllerGetButton(c, (SDL_GameControllerButton)b)) return 1;
        if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) / 32767.0 > 0.3 ||
            SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) / 32767.0 > 0.3)
            return 1;
    }
    return 0;
}

void stick_read(float ax, float ay, float *out_x, float *out_y) {
    float x = ax / 32767.0f, y = ay / 32767.0f;
    x = x < -1 ? -1 : x > 1 ? 1 : x;
    y = y < -1 ? -1 : y > 1 ? 1 : y;
    const float r = std::sqrt(x * x + y * y);
    const float dz = (float)settings_values.stick_dead_zone / 100.0f;
    if (r < dz || r <= 0) {
        *out_x = *out_y = 0;
        return;
    }
    const float scale = (r > 1 ? 1.0f : (r - dz) / (1 - dz)) / r;
    *out_x = x * scale;
    *out_y = y * scale;
}

void state_loaded_notice(int slot) {
    if (!headless) settings_apply();
    char text[48];
    buf_printf(text, sizeof text, "State %d loaded", slot + 1);
    hud_message_show(text);
    if (audio_device) SDL_ClearQueuedAudio(audio_device);
    pacing_deadline = SDL_GetPerformanceCounter();
}

void frontend_event(const SDL_Event *ev) {
    const SDL_Event &e = *ev;
    switch (e.type) {
    case SDL_QUIT:
        // Closing the (only) window arrives here too. The first request
        // keeps the resume state before the program ends; a second one,
        // while that is under way, ends it at once.
        if (++quit_count > 1) exit(0);
        state_request(STATE_REQ_QUIT, state_slot_get());
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) window_background = 1;
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) window_background = 0;
        break;
    case SDL_KEYDOWN: {
        const i32 key = e.key.keysym.sym;
        if (e.key.repeat && !(volume_key(key) && !key_bound(key))) break;
        if (key_queue_count < KEY_QUEUE_MAX) key_queue[key_queue_count++] = key;
        break;
    }
    case SDL_KEYUP:
        if (e.key.keysym.sym != SDLK_ESCAPE) key_event(e.key.keysym.sym, 0);
        break;
    case SDL_TEXTINPUT:
        if (keyboard_typing_active())
            for (const char *p = e.text.text; *p; p++)
                if (*p >= 32 && *p <= 126) keyboard_typing_push(*p);
        break;
    case SDL_MOUSEMOTION:
        if (std::abs(e.motion.xrel) + std::abs(e.motion.yrel) > 2) SDL_ShowCursor(SDL_ENABLE);
        if (e.motion.state & SDL_BUTTON_LMASK) mouse_to_touch(e.motion.x, e.motion.y, 2);
        break;
    case SDL_MOUSEBUTTONDOWN:
        pad_state.pointer_shown = 0;
        prompt_style_from_keyboard();
        if (e.button.button == SDL_BUTTON_LEFT) {
            if (settings_values.layout == LAYOUT_SINGLE && canvas_rect.w > 0 && canvas_rect.h > 0) {
                int cw = 0, ch = 0;
                if (canvas_size(&cw, &ch)) {
                    const float cx = (float)(e.button.x - canvas_rect.x) * (float)cw / (float)canvas_rect.w;
                    const float cy = (float)(e.button.y - canvas_rect.y) * (float)ch / (float)canvas_rect.h;
                    if (hud_click(cx, cy)) break;
                }
            }
            mouse_to_touch(e.button.x, e.button.y, 1);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) mouse_to_touch(e.button.x, e.button.y, 0);
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (std::abs((int)e.caxis.value) > 12000) {
            last_controller_activity = frame_number();
            SDL_ShowCursor(SDL_DISABLE);
            prompt_style_from_controller(SDL_GameControllerFromInstanceID(e.caxis.which));
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        last_controller_activity = frame_number();
        SDL_ShowCursor(SDL_DISABLE);
        prompt_style_from_controller(SDL_GameControllerFromInstanceID(e.cbutton.which));
        if (e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) menu_requested = 1;
        break;
    case SDL_CONTROLLERBUTTONUP:
        last_controller_activity = frame_number();
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (e.adevice.iscapture) mic_device_removed(e.adevice.which);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        controller_open(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        controller_close(e.cdevice.which);
        break;
    default:
        break;
    }
}

void key_queue_run() {
    const int n = key_queue_count;
    key_queue_count = 0;
    SettingsValues &v = settings_values;
    const bool pad_recent = last_controller_activity >= 0 && frame_number() - last_controller_activity <= 3;
    for (int i = 0; i < n; i++) {
        const i32 key = key_queue[i];
        if (pad_recent && controller_typing_key(key)) continue;
        if (key == SDLK_ESCAPE) {
            if (controller_any_held()) continue;
            prompt_style_from_keyboard();
            menu_requested = 1;
            continue;
        }
        prompt_style_from_keyboard();
        switch (key) {
        case SDLK_TAB:
            if (v.layout != LAYOUT_SINGLE) focus_small_shown = !focus_small_shown;
            else if (!keyboard_typing_active()) key_event(key, 1);
            break;
        case SDLK_F1:
            v.layout = (v.layout + 1) % 4;
            single_screen = v.layout == LAYOUT_SINGLE;
            if (v.layout != LAYOUT_SINGLE) wide_override_set(-1);
            break;
        case SDLK_F2: focus_large_bottom = !focus_large_bottom; break;
        case SDLK_F3: focus_corner = (focus_corner + 1) % 4; break;
        case SDLK_F4: v.smooth = !v.smooth; break;
        case SDLK_F5: case SDLK_F6: case SDLK_F7: case SDLK_F8: case SDLK_F9:
            if (!keyboard_typing_active()) key_event(key, 1);
            break;
        case SDLK_F10: v.show_fps = !v.show_fps; break;
        case SDLK_F11: {
            extern SDL_Window *frontend_window;
            const u32 flags = frontend_window ? SDL_GetWindowFlags(frontend_window) : 0;
            fullscreen_set(!(flags & SDL_WINDOW_FULLSCREEN));
            break;
        }
        case SDLK_F12: screenshot_take(); break;
        default:
            if (keyboard_typing_active() && !arrow(key)) {
                if (key == SDLK_BACKSPACE) keyboard_typing_push(8);
                else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) keyboard_typing_push(10);
            } else {
                key_event(key, 1);
            }
            break;
        }
    }
}

namespace {

void notices() {
    if (!update_notice_shown && update_state() == 3) {
        update_notice_shown = 1;
        char text[96];
        buf_printf(text, sizeof text, "%s is out: Esc > Game > Updates", update_new_version());
        hud_message_show_long(text);
    }
    const double now = host_seconds();
    if (fps_time < 0) {
        fps_time = now;
        fps_frame = sched.frame;
    } else if (now - fps_time >= 0.5) {
        overlay_fps_set(settings_values.show_fps ? (float)((double)(sched.frame - fps_frame) / (now - fps_time)) : 0);
        fps_time = now;
        fps_frame = sched.frame;
    }
}

// The picture width the pointer moves in.
int pointer_width() {
    int cw = 0, ch = 0;
    if (settings_values.layout == LAYOUT_SINGLE && canvas_size(&cw, &ch) && ch > 0) return cw * 192 / ch;
    const int e = frame_extra_width();
    return e > 0 ? 256 + 2 * e : 256;
}

void virtual_pad_step() {
    SDL_Joystick *j = virtual_pad_get();
    const char *script = getenv("QM_VPAD");
    if (!j || !script) return;
    for (int a = 0; a < 6; a++) SDL_JoystickSetVirtualAxis(j, a, 0);
    for (int b = 0; b < 21; b++) SDL_JoystickSetVirtualButton(j, b, 0);
    char text[1024];
    buf_printf(text, sizeof text, "%s", script);
    const long frame = (long)sched.frame;
    char *save = nullptr;
    for (char *item = strtok_r(text, ",", &save); item; item = strtok_r(nullptr, ",", &save)) {
        char name[16];
        float value = 1;
        long first = 0, last = 0;
        if (sscanf(item, "%15[^=@]=%f@%ld-%ld", name, &value, &first, &last) != 4) {
            value = 1;
            if (sscanf(item, "%15[^@]@%ld-%ld", name, &first, &last) != 3) continue;
        }
        if (frame < first || frame > last) continue;
        static const char *const axes[] = {"LX", "LY", "RX", "RY", "LT", "RT"};
        static const char *const buttons[] = {"A", "B", "X", "Y"};
        for (int a = 0; a < 6; a++)
            if (strcmp(name, axes[a]) == 0) SDL_JoystickSetVirtualAxis(j, a, (Sint16)(32767 * value));
        for (int b = 0; b < 4; b++)
            if (strcmp(name, buttons[b]) == 0) SDL_JoystickSetVirtualButton(j, b, 1);
        if (strcmp(name, "START") == 0) SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
    }
    SDL_JoystickUpdate();
}

float larger(float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; }

void controllers_step() {
    PadState &p = pad_state;
    const int width = pointer_width();
    int any = 0, tap = 0;
    u16 keys = 0x3FF;
    float walk_x = 0, walk_y = 0, cam_x = 0, cam_y = 0;
    int act[PAD_ROWS] = {};
    int back_start = 0;
    for (int i = 0; i < CONTROLLER_SLOTS; i++) {
        SDL_GameController *c = controller_slot(i);
        if (!c) continue;
        any = 1;
        int buttons[PAD_BUTTONS] = {}, used[PAD_BUTTONS] = {};
        for (int b = 0; b <= 14; b++)
            if (b != PAD_GUIDE) buttons[b] = SDL_GameControllerGetButton(c, (SDL_GameControllerButton)b);
        buttons[15] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) / 32767.0 > 0.5;
        buttons[16] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) / 32767.0 > 0.5;
        if (buttons[4] && buttons[6]) {
            used[4] = used[6] = 1;
            back_start = 1;
        }
        int a[PAD_ROWS];
        padbind_actions(buttons, used, a);
        if (a[PB_DOWN] && hud_down_is_map()) {
            a[PB_DOWN] = 0;
            a[PB_MAP_PEEK] = 1;
        }
        for (int r = 0; r < PAD_ROWS; r++) act[r] |= a[r];
        float lx, ly, rx, ry;
        stick_read(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                   SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY), &lx, &ly);
        if (lx != 0 || ly != 0) {
            walk_x = lx;
            walk_y = ly;
        }
        stick_read(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX),
                   SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY), &rx, &ry);
        if (steer_status_b()) {
            cam_x = larger(cam_x, rx);
        } else if (steer_status_a() || steer_flag()) {
            cam_x = larger(cam_x, rx);
            cam_y = larger(cam_y, ry);
        } else if (rx != 0 || ry != 0) {
            const i32 f = frame_number();
            if (!p.pointer_shown || f - p.pointer_moved > 180) {
                p.pointer_x = (float)(width - 1) / 2;
                p.pointer_y = 96;
            }
            const float t = std::sqrt(rx * rx + ry * ry), step = 14 * t * t + 3;
            p.pointer_x = std::fmin(std::fmax(p.pointer_x + rx * step, 0.0f), (float)(width - 1));
            p.pointer_y = std::fmin(std::fmax(p.pointer_y + ry * step, 0.0f), 191.0f);
            p.pointer_shown = 1;
            p.pointer_moved = f;
        }
    }
    if (back_start && !back_start_held) menu_requested = 1;
    back_start_held = back_start;
    if (act[PB_ITEM_BAR]) keys &= (u16)~1u;
    if (act[PB_START]) keys &= (u16)~8u;
    if (act[PB_UP]) keys &= (u16)~(1u << 6);
    if (act[PB_DOWN]) keys &= (u16)~(1u << 7);
    if (act[PB_LEFT]) keys &= (u16)~(1u << 5);
    if (act[PB_RIGHT]) keys &= (u16)~(1u << 4);
    tap = act[PB_POINTER_TAP];
    if (any) {
        p.keys = keys;
        p.extra_keys = 0x7F;
        p.walk_x = walk_x;
        p.walk_y = walk_y;
        p.camera_x = cam_x;
        p.camera_y = cam_y;
        p.action = act[PB_ACTION];
        p.roll = act[PB_ROLL];
        p.slash = act[PB_SLASH];
        p.spin = act[PB_SPIN];
        p.item = act[PB_ITEM];
        p.blow = act[PB_BLOW];
        p.menu = act[PB_MENU];
        p.partner = act[PB_PARTNER];
        p.lid = act[PB_LID];
        p.fast_forward = act[PB_FAST_FORWARD];
        if (act[PB_MAP_PEEK] != p.map_peek) {
            p.map_peek = act[PB_MAP_PEEK];
            map_peek_set(p.map_peek);
        }
        static int tap_centring;
        p.pointer_touch = 0;
        if (tap) {
            const i32 f = frame_number();
            if (tap_centring || !p.pointer_shown || f - p.pointer_moved > 180) {
                if (!tap_centring) {
                    p.pointer_x = (float)(width - 1) / 2;
                    p.pointer_y = 96;
                    p.pointer_shown = 1;
                    p.pointer_moved = f;
                }
                tap_centring = 1;
            } else if (settings_values.layout == LAYOUT_SINGLE) {
                int cw = 0, ch = 0, tx = 0, ty = 0;
                if (canvas_size(&cw, &ch) && ch > 0 &&
                    canvas_to_touch(p.pointer_x * (float)ch / 192, p.pointer_y * (float)ch / 192, &tx, &ty)) {
                    p.pointer_touch = 1;
                    p.pointer_touch_x = tx < 0 ? 0 : tx > 255 ? 255 : tx;
                    p.pointer_touch_y = ty < 0 ? 0 : ty > 191 ? 191 : ty;
                }
            } else {
                int x = (int)p.pointer_x;
                if (frame_extra_width() > 0) x = wide_x_to_native(display_swap() ? 1 : 0, x, (int)p.pointer_y);
                p.pointer_touch = 1;
                p.pointer_touch_x = x < 0 ? 0 : x > 255 ? 255 : x;
                p.pointer_touch_y = (int)p.pointer_y;
            }
        } else {
            tap_centring = 0;
        }
    } else {
        const float px = p.pointer_x, py = p.pointer_y;
        const i32 shown = p.pointer_shown, moved = p.pointer_moved, peek = p.map_peek;
        p = PadState{};
        p.pointer_x = px;
        p.pointer_y = py;
        p.pointer_shown = shown;
        p.pointer_moved = moved;
        p.map_peek = peek;
    }
    if (hud_menu_request_take() || menu_requested) {
        menu_requested = 0;
        menu_run();
    }
}

}  // namespace

void mouse_to_touch(int x, int y, int kind) {
    int tx, ty;
    bool on = false;
    if (settings_values.layout == LAYOUT_SINGLE && canvas_rect.w > 0) {
        int cw = 0, ch = 0;
        if (!canvas_size(&cw, &ch) || canvas_rect.h <= 0) return;
        const float cx = (float)(x - canvas_rect.x) * (float)cw / (float)canvas_rect.w;
        const float cy = (float)(y - canvas_rect.y) * (float)ch / (float)canvas_rect.h;
        on = canvas_to_touch(cx, cy, &tx, &ty) != 0;
    } else {
        const LayoutRect &r = screen_rect_bottom;
        if (r.w <= 0 || r.h <= 0) {
            if (kind == 0) mouse_pen = 0;
            return;
        }
        const int e = frame_extra_width();
        const int width = e > 0 ? 256 + 2 * e : 256;
        tx = (x - r.x) * width / r.w;
        ty = (y - r.y) * 192 / r.h;
        on = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        if (e > 0) tx = wide_x_to_native(display_swap() ? 0 : 1, tx, ty < 0 ? 0 : ty > 191 ? 191 : ty);
    }
    if (kind == 0) {
        mouse_pen = 0;
        return;
    }
    if (kind == 1 && !on) return;
    if (kind == 2 && (!mouse_pen || !on)) return;
    if (kind == 1) mouse_pen = 1;
    mouse_x = tx < 0 ? 0 : tx > 255 ? 255 : tx;
    mouse_y = ty < 0 ? 0 : ty > 191 ? 191 : ty;
}

void frontend_input_step() {
    notices();
    SDL_Event e;
    while (SDL_PollEvent(&e)) frontend_event(&e);
    key_queue_run();
    virtual_pad_step();
    controllers_step();
}

void input_merge_frame(u16 *keys, u16 *extra_keys, i32 *pen, i32 *touch_x, i32 *touch_y) {
    // Rumble with its health tracking (which runs even without a window).
    const i32 request = rumble_request_take();
    const bool adventure = mem_read32(0x027E0618) == 2;
    int low = 0, high = 0, ms = 0;
    const u32 record = mem_read32(0x027E0FBC);
    if (adventure && record >= 0x02000000u && record <= 0x023FFFFFu) {
        const int most = mem_read16(record), now = mem_read16(record + 2);
        if (most >= 1 && most <= 80) {
            if (health_previous >= 0 && now < health_previous) {
                const int d = health_previous - now;
                if (d > 7) low = 0xC000, high = 0x6000;
                else if (d < 4) low = 0x6000, high = 0x3000;
                else low = 0x9000, high = 0x4800;
                ms = now == 0 ? 600 : (d < 8 ? d : 8) * 30 + 160;
            }
            health_previous = now;
        } else {
            health_previous = -1;
        }
    } else {
        health_previous = -1;
    }
    if (headless) return;
    if (!ms && request) {
        low = high = request * 65535 / 100;
        ms = 120;
    }
    if (ms && settings_values.rumble)
        for (int i = 0; i < CONTROLLER_SLOTS; i++)
            if (SDL_GameController *c = controller_slot(i)) SDL_GameControllerRumble(c, (u16)low, (u16)high, (u32)ms);

    const KeyboardState &k = keyboard_state;
    const PadState &p = pad_state;
    *keys &= k.keys & p.keys & (u16)~hud_keys_held();
    *extra_keys &= k.extra_keys & p.extra_keys;
    const bool keyboard_b = !(k.keys & 2);
    if (adventure && keyboard_b) *keys &= (u16)~(1u << 7);
    InputAssist a{};
    a.walk_x = p.walk_x;
    a.walk_y = p.walk_y;
    const int wx = (int)((k.walk_bits & 1) != 0) - (int)((k.walk_bits & 2) != 0);
    const int wy = (int)((k.walk_bits & 8) != 0) - (int)((k.walk_bits & 4) != 0);
    if ((wx || wy) && adventure && mem_read8(0x027E0C6C) == 0) {
        *keys |= 0xF0;
        const float len = std::sqrt((float)(wx * wx + wy * wy));
        a.walk_x = (float)wx / len;
        a.walk_y = (float)wy / len;
    }
    a.cam_x = p.camera_x;
    a.cam_y = p.camera_y;
    if ((steer_status_a() || steer_flag()) && k.camera_bits) {
        a.cam_x = (float)((int)((k.camera_bits & 2) != 0) - (int)((k.camera_bits & 1) != 0));
        a.cam_y = (float)((int)((k.camera_bits & 8) != 0) - (int)((k.camera_bits & 4) != 0));
    }
    if (steer_status_b()) {
        const bool l = !(k.keys & (1u << 9)), r = !(k.keys & (1u << 8));
        *keys |= 0x300;
        if (l != r) a.cam_x = l ? -1.0f : 1.0f;
    }
    a.action = k.action | p.action;
    a.slash = k.slash | p.slash;
    a.roll = k.roll | p.roll;
    a.spin = k.spin | p.spin;
    a.item = k.item | p.item;
    a.blow = k.blow | p.blow;
    a.menu = k.menu | p.menu;
    a.partner = k.partner | p.partner;
    if (control_mode) {
        const InputAssist *c = control_assist_inputs();
        if (c->walk_x != 0 || c->walk_y != 0) {
            a.walk_x = c->walk_x;
            a.walk_y = c->walk_y;
        }
        if (c->cam_x != 0) a.cam_x = c->cam_x;
        if (c->cam_y != 0) a.cam_y = c->cam_y;
        a.action |= c->action;
        a.slash |= c->slash;
        a.roll |= c->roll;
        a.spin |= c->spin;
        a.item |= c->item;
        a.blow |= c->blow;
        a.menu |= c->menu;
        a.partner |= c->partner;
    }
    input_assist_write(&a);
    // In control mode the fold command owns the lid unless a key holds it.
    if (!control_mode) machine.lid_closed = k.lid || p.lid;
    else if (k.lid || p.lid) machine.lid_closed = 1;
    if (mouse_pen) {
        *pen = 1;
        *touch_x = mouse_x;
        *touch_y = mouse_y;
    } else if (p.pointer_touch) {
        *pen = 1;
        *touch_x = p.pointer_touch_x;
        *touch_y = p.pointer_touch_y;
    }
    // Which device holds something decides the source the input log names.
    const int from_keyboard = k.keys != 0x3FF || (k.extra_keys & 3) != 3 || k.action || k.roll || k.slash ||
                              k.spin || k.item || k.menu;
    const int from_pad = p.keys != 0x3FF || p.action || p.roll || p.slash || p.spin || p.item || p.menu;
    const char *dir = save_dir();
    input_log_frame(dir && dir[0] ? dir : nullptr, sched.frame, *keys, *extra_keys, from_keyboard, from_pad);
    pointer_log_frame(dir && dir[0] ? dir : nullptr, sched.frame, mouse_pen, mouse_x, mouse_y, p.pointer_touch,
                      p.pointer_touch_x, p.pointer_touch_y,
                      settings_values.layout == LAYOUT_SINGLE ? canvas_layout_name() : "dual");
}
