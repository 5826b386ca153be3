// Key and button bindings.
#include "bindings.h"
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include "log.h"
#include "settings.h"

namespace {

struct KeyRow {
    const char *label, *name;
    i32 primary, secondary;
};
const KeyRow key_rows[KEY_ROWS] = {
    {"Walk up", "up", SDLK_UP, 0},
    {"Walk down", "down", SDLK_DOWN, 0},
    {"Walk left", "left", SDLK_LEFT, 0},
    {"Walk right", "right", SDLK_RIGHT, 0},
    {"Action (talk, open, lift)", "action", SDLK_SPACE, 0},
    {"Roll / back", "roll", SDLK_LSHIFT, 0},
    {"Sword slash", "slash", SDLK_f, 0},
    {"Spin attack", "spin", SDLK_g, 0},
    {"Use the item", "item", SDLK_e, 0},
    {"Menu", "menu", SDLK_TAB, 0},
    {"Blow (microphone)", "blow", SDLK_b, 0},
    {"Close the Orvel lid", "lid", SDLK_c, 0},
    {"Corner map / map peek", "map_peek", SDLK_m, 0},
    {"Fast-forward (hold)", "fast_forward", 96, 0},
    {"Orvel A (item bar)", "orvel_a", SDLK_x, 0},
    {"Orvel B (map)", "orvel_b", SDLK_z, 0},
    {"Orvel X", "orvel_x", SDLK_s, 0},
    {"Orvel Y", "orvel_y", SDLK_a, 0},
    {"Orvel L (sea camera)", "orvel_l", SDLK_q, 0},
    {"Orvel R (sea camera)", "orvel_r", SDLK_w, 0},
    {"Orvel Start", "orvel_start", SDLK_RETURN, 0},
    {"Orvel Select", "orvel_select", SDLK_RSHIFT, SDLK_BACKSPACE},
    {"Free camera left", "camera_left", SDLK_j, 0},
    {"Free camera right", "camera_right", SDLK_l, 0},
    {"Free camera lower / closer", "camera_up", SDLK_i, 0},
    {"Free camera higher / farther", "camera_down", SDLK_k, 0},
    {"Switch character", "partner", SDLK_r, 0},
};

struct PadRow {
    const char *label, *name;
    i32 first, second;
};
const PadRow pad_rows[PAD_ROWS] = {
    {"Action (talk, open, lift)", "action", 0, -1},
    {"Roll / back", "roll", 1, -1},
    {"Sword slash", "slash", 2, -1},
    {"Spin attack", "spin", 3, -1},
    {"Use the item", "item", 10, -1},
    {"Item bar (Orvel A)", "item_bar", 9, -1},
    {"Menu", "menu", 4, -1},
    {"Orvel Start (pause, save)", "start", 6, -1},
    {"Blow (microphone)", "blow", 7, -1},
    {"Corner map / map peek", "map_peek", 8, -1},
    {"Fast-forward (hold)", "fast_forward", 15, -1},
    {"Pointer tap", "pointer_tap", 16, -1},
    {"Close the Orvel lid", "lid", 9, 10},
    {"D-pad up", "up", 11, -1},
    {"D-pad down (map)", "down", 12, -1},
    {"D-pad left", "left", 13, -1},
    {"D-pad right", "right", 14, -1},
    {"Switch character", "partner", 11, -1},
};

const char *const xbox_names[PAD_BUTTONS] = {"A",  "B",  "X",  "Y",    "Back", "Guide", "Start", "L3", "R3",
                                             "LB", "RB", "Up", "Down", "Left", "Right", "LT",    "RT"};
const char *const ps_names[PAD_BUTTONS] = {"\xC3\x97", "\xE2\x97\x8B", "\xE2\x96\xA1", "\xE2\x96\xB3", "Create",
                                           "PS",       "Options",      "L3",           "R3",           "L1",
                                           "R1",       "Up",           "Down",         "Left",         "Right",
                                           "L2",       "R2"};

// Host-only: the player's bindings are settings, not machine state.
KeyBinding keys[KEY_ROWS];
PadBinding pads[PAD_ROWS];
int keys_filled, pads_filled;
i32 key_generation, pad_generation;
char partner_label[96];
char partner_name[48];

void keys_fill() {
    if (keys_filled) return;
    keys_filled = 1;
    for (int i = 0; i < KEY_ROWS; i++) keys[i] = {key_rows[i].primary, key_rows[i].secondary};
}
void pads_fill() {
    if (pads_filled) return;
    pads_filled = 1;
    for (int i = 0; i < PAD_ROWS; i++) pads[i] = {pad_rows[i].first, pad_rows[i].second};
}

bool is_hotkey(i32 key) { return key == SDLK_ESCAPE || (key >= SDLK_F1 && key <= SDLK_F12); }

char *rotate(char (*buffers)[64], int count, int *next) {
    char *b = buffers[*next];
    *next = (*next + 1) % count;
    return b;
}

}  // namespace

const KeyBinding *keybind_table() {
    keys_fill();
    return keys;
}
const PadBinding *padbind_table() {
    pads_fill();
    return pads;
}

const char *key_name(i32 key) {
    static char names[8][64];
    static int next;
    char *out = rotate(names, 8, &next);
    switch (key) {
    case 0: return "(none)";
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Enter";
    case 32: return "Space";
    case SDLK_RIGHT: return "Right";
    case SDLK_LEFT: return "Left";
    case SDLK_DOWN: return "Down";
    case SDLK_UP: return "Up";
    case SDLK_LCTRL: return "Ctrl";
    case SDLK_LSHIFT: return "Shift";
    case SDLK_LALT: return "Alt";
    case SDLK_RCTRL: return "Right Ctrl";
    case SDLK_RSHIFT: return "Right Shift";
    case SDLK_RALT: return "Right Alt";
    default: break;
    }
    if ((key >= 33 && key <= 96) || (key >= 123 && key <= 126)) {
        buf_printf(out, 64, "%c", (char)key);
        return out;
    }
    if (key >= 97 && key <= 122) {
        buf_printf(out, 64, "%c", (char)(key - 32));
        return out;
    }
    const char *sdl = SDL_GetKeyName((SDL_Keycode)key);
    if (!sdl || !*sdl) {
        buf_printf(out, 64, "key %d", key);
        return out;
    }
    char name[24];
    buf_printf(name, sizeof name, "%s", sdl);
    if (strncmp(name, "Keypad ", 7) == 0) buf_printf(out, 64, "Num%s", name + 7);
    else buf_printf(out, 64, "%s", name);
    return out;
}

const char *keybind_text(int row) {
    static char texts[2][64];
    static int next;
    if (row < 0 || row >= KEY_ROWS) return "";
    keys_fill();
    char *out = rotate(texts, 2, &next);
    if (keys[row].secondary) buf_printf(out, 64, "%s / %s", key_name(keys[row].primary), key_name(keys[row].secondary));
    else buf_printf(out, 64, "%s", key_name(keys[row].primary));
    return out;
}

const char *keybind_primary_name(int row) {
    if (row < 0 || row >= KEY_ROWS) return "";
    keys_fill();
    return key_name(keys[row].primary);
}

void partner_name_set(const char *name) { buf_printf(partner_name, sizeof partner_name, "%s", name ? name : ""); }

const char *keybind_label(int row) {
    if (row < 0 || row >= KEY_ROWS) return "";
    if (row == KB_PARTNER && partner_name[0]) {
        buf_printf(partner_label, sizeof partner_label, "%s (%s)", key_rows[row].label, partner_name);
        return partner_label;
    }
    return key_rows[row].label;
}

const char *padbind_label(int row) {
    if (row < 0 || row >= PAD_ROWS) return "";
    return row == PB_PARTNER ? keybind_label(KB_PARTNER) : pad_rows[row].label;
}

const char *button_name(int button, int playstation) {
    if (button < 0 || button >= PAD_BUTTONS) return "-";
    return playstation ? ps_names[button] : xbox_names[button];
}

int key_bindings_generation() { return key_generation; }
int pad_bindings_generation() {
    pads_fill();
    return pad_generation;
}

int key_allowed(i32 key) { return key != 0 && !is_hotkey(key); }

void keybind_set(int row, i32 key) {
    if (row < 0 || row >= KEY_ROWS || !key_allowed(key)) return;
    keys_fill();
    const i32 old = keys[row].primary;
    for (int i = 0; i < KEY_ROWS; i++) {
        if (i == row) continue;
        KeyBinding &k = keys[i];
        if (k.primary == key) k.primary = old;
        if (k.secondary && (k.secondary == old || k.secondary == key)) k.secondary = 0;
        if (!k.primary) {
            k.primary = k.secondary;
            k.secondary = 0;
        }
    }
    keys[row] = {key, 0};
    key_generation++;
}

void padbind_set(int row, int button) {
    if (row < 0 || row >= PAD_ROWS || button > 16 || button == PAD_GUIDE) return;
    pads_fill();
    const PadBinding old = pads[row];
    for (int i = 0; i < PAD_ROWS; i++) {
        if (i == row || pads[i].second != -1 || pads[i].first != button) continue;
        pads[i].first = old.second == -1 ? old.first : -1;
    }
    pads[row] = {button, -1};
    pad_generation++;
}

void keybind_reset() {
    keys_filled = 0;
    keys_fill();
    key_generation++;
}
void padbind_reset() {
    pads_filled = 0;
    pads_fill();
    pad_generation++;
}

int keybind_changed() {
    keys_fill();
    for (int i = 0; i < KEY_ROWS; i++)
        if (keys[i].primary != key_rows[i].primary || keys[i].secondary != key_rows[i].secondary) return 1;
    return 0;
}
int padbind_changed() {
    pads_fill();
    for (int i = 0; i < PAD_ROWS; i++)
        if (pads[i].first != pad_rows[i].first || pads[i].second != pad_rows[i].second) return 1;
    return 0;
}

const char *padbind_text(int row, int playstation) {
    static char texts[4][64];
    static int next;
    if (row < 0 || row >= PAD_ROWS) return "";
    pads_fill();
    char *out = rotate(texts, 4, &next);
    const PadBinding &p = pads[row];
    if (p.second == -1) buf_printf(out, 32, "%s", button_name(p.first, playstation));
    else buf_printf(out, 32, "%s+%s", button_name(p.first, playstation), button_name(p.second, playstation));
    return out;
}

int padbind_face_button(int row) {
    if (row < 0 || row >= PAD_ROWS) return -1;
    pads_fill();
    const PadBinding &p = pads[row];
    return p.second == -1 && p.first >= 0 && p.first <= 3 ? p.first : -1;
}

void padbind_actions(const int *buttons, int *used, int *actions) {
    pads_fill();
    int own_used[PAD_BUTTONS] = {};
    if (!used) used = own_used;
    auto pressed = [&](int b) { return b >= 0 && b < PAD_BUTTONS && buttons[b]; };
    auto free_ = [&](int b) { return b >= 0 && b < PAD_BUTTONS && !used[b]; };
    for (int i = 0; i < PAD_ROWS; i++) actions[i] = 0;
    for (int i = 0; i < PAD_ROWS; i++) {
        const PadBinding &p = pads[i];
        if (p.second == -1) continue;
        if (pressed(p.first) && pressed(p.second) && free_(p.first) && free_(p.second)) {
            actions[i] = 1;
            used[p.first] = used[p.second] = 1;
        }
    }
    for (int i = 0; i < PAD_ROWS; i++) {
        const PadBinding &p = pads[i];
        if (p.second == -1 && pressed(p.first) && free_(p.first)) actions[i] = 1;
    }
}

void keybind_save() {
    keys_fill();
    for (int i = 0; i < KEY_ROWS; i++) {
        char name[40], value[32];
        buf_printf(name, sizeof name, "key_%s", key_rows[i].name);
        if (keys[i].secondary) buf_printf(value, sizeof value, "%d,%d", keys[i].primary, keys[i].secondary);
        else buf_printf(value, sizeof value, "%d", keys[i].primary);
        settings_set(name, value);
    }
}

void keybind_load() {
    keys_fill();
    for (int i = 0; i < KEY_ROWS; i++) {
        char name[40];
        buf_printf(name, sizeof name, "key_%s", key_rows[i].name);
        const char *value = settings_get(name, "");
        if (!*value) continue;
        int first = 0, second = 0;
        const int got = sscanf(value, "%d,%d", &first, &second);
        if (got < 1 || !key_allowed(first)) {
            // The row keeps its key; one line says which value was refused.
            if (log_level >= 0) log_printf("settings: %s = %s is not a key that can be bound; kept %s\n", name, value,
                                           keybind_text(i));
            continue;
        }
        if (got < 2 || is_hotkey(second) || second < 0) second = 0;
        keys[i] = {first, second};
        key_generation++;
    }
}

void padbind_save() {
    pads_fill();
    for (int i = 0; i < PAD_ROWS; i++) {
        char name[40], value[32];
        buf_printf(name, sizeof name, "pad_%s", pad_rows[i].name);
        buf_printf(value, sizeof value, "%d,%d", pads[i].first, pads[i].second);
        settings_set(name, value);
    }
}

void padbind_load() {
    pads_fill();
    for (int i = 0; i < PAD_ROWS; i++) {
        char name[40];
        buf_printf(name, sizeof name, "pad_%s", pad_rows[i].name);
        const char *value = settings_get(name, "");
        if (!*value) continue;
        int first = -1, second = -1;
        const int got = sscanf(value, "%d,%d", &first, &second);
        if (got < 1 || first < -1 || first > 16 || second < -1 || second > 16) {
            if (log_level >= 0) log_printf("settings: %s = %s is not a controller binding; kept %s\n", name, value,
                                           padbind_text(i, 0));
            continue;
        }
        pads[i] = {first, second};
        pad_generation++;
    }
}

const char *movement_keys_text() {
    static char text[64];
    keys_fill();
    const i32 u = keys[KB_UP].primary, d = keys[KB_DOWN].primary, l = keys[KB_LEFT].primary,
              r = keys[KB_RIGHT].primary;
    if (u == SDLK_UP && d == SDLK_DOWN && l == SDLK_LEFT && r == SDLK_RIGHT) return "Arrows";
    if (u == SDLK_w && d == SDLK_s && l == SDLK_a && r == SDLK_d) return "WASD";
    buf_printf(text, sizeof text, "%s %s %s %s", key_name(u), key_name(l), key_name(d), key_name(r));
    return text;
}

const char *prompt_key_text(const char *placeholder, int length, int upper) {
    static char text[64];
    keys_fill();
    auto is = [&](const char *word) { return (int)strlen(word) == length && strncmp(placeholder, word, length) == 0; };
    const bool arrows = strcmp(movement_keys_text(), "Arrows") == 0;
    if (is("movekeys")) {
        if (arrows) buf_printf(text, sizeof text, "arrow keys");
        else buf_printf(text, sizeof text, "%s keys", movement_keys_text());
    } else if (is("movekey")) {
        buf_printf(text, sizeof text, "%s", arrows ? "arrow key" : "key");
    } else if (is("downkey")) {
        if (keys[KB_DOWN].primary == SDLK_DOWN) buf_printf(text, sizeof text, "Down arrow key");
        else buf_printf(text, sizeof text, "%s key", key_name(keys[KB_DOWN].primary));
    } else {
        int row = -1;
        for (int i = 0; i < KEY_ROWS && row < 0; i++)
            if (is(key_rows[i].name)) row = i;
        if (row < 0) return nullptr;
        buf_printf(text, sizeof text, "%s", key_name(keys[row].primary));
    }
    if (upper)
        for (char *p = text; *p; p++) *p = (char)toupper((unsigned char)*p);
    return text;
}

const char *prompt_pad_text(const char *placeholder, int length, int playstation) {
    static const char *const words[] = {"A",  "B",  "X",    "Y",     "LB", "RB",     "LT",
                                        "RT", "BACK", "START", "L3", "R3", "PARTNER"};
    static const int rows[] = {0, 1, 2, 3, 5, 4, 10, 11, 6, 7, 8, 9, 17};
    static char text[24];
    pads_fill();
    for (int i = 0; i < 13; i++) {
        if ((int)strlen(words[i]) != length || strncmp(placeholder, words[i], length) != 0) continue;
        const PadBinding &p = pads[rows[i]];
        if (p.second == -1 && p.first >= 11 && p.first <= 14) {
            buf_printf(text, sizeof text, "D-pad %s", xbox_names[p.first]);
            return text;
        }
        return padbind_text(rows[i], playstation);
    }
    return nullptr;
}
