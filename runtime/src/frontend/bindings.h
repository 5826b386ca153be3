// Key and button bindings: the keyboard's 27 actions (up to two keys each)
// and the controller's 18 actions (one button or a two-button chord), their
// defaults, their place in settings.ini, the rebinding rules and the names
// shown for keys and buttons.
#pragma once
#include "types.h"

enum {
    KEY_ROWS = 27,
    PAD_ROWS = 18,
    PAD_BUTTONS = 17,  // SDL game-controller buttons 0-14, 15 left trigger, 16 right trigger
    PAD_GUIDE = 5,
};

// Keyboard rows (action numbers).
enum {
    KB_UP, KB_DOWN, KB_LEFT, KB_RIGHT, KB_ACTION, KB_ROLL, KB_SLASH, KB_SPIN, KB_ITEM, KB_MENU, KB_BLOW, KB_LID,
    KB_MAP_PEEK, KB_FAST_FORWARD, KB_A, KB_B, KB_X, KB_Y, KB_L, KB_R, KB_START, KB_SELECT, KB_CAMERA_LEFT,
    KB_CAMERA_RIGHT, KB_CAMERA_UP, KB_CAMERA_DOWN, KB_PARTNER,
};
// Controller rows.
enum {
    PB_ACTION, PB_ROLL, PB_SLASH, PB_SPIN, PB_ITEM, PB_ITEM_BAR, PB_MENU, PB_START, PB_BLOW, PB_MAP_PEEK,
    PB_FAST_FORWARD, PB_POINTER_TAP, PB_LID, PB_UP, PB_DOWN, PB_LEFT, PB_RIGHT, PB_PARTNER,
};

struct KeyBinding {
    i32 primary, secondary;  // SDL key codes, 0 = none
};
struct PadBinding {
    i32 first, second;  // buttons 0-16, -1 = none; second -1 = a single button
};

// The tables in use (filled from the defaults on first use).
const KeyBinding *keybind_table();
const PadBinding *padbind_table();

const char *key_name(i32 key);
const char *keybind_text(int row);
const char *keybind_primary_name(int row);
const char *keybind_label(int row);
const char *padbind_label(int row);
const char *button_name(int button, int playstation);
// Counters that grow whenever a keyboard or controller binding changes
// (pictures showing bound keys' names are redrawn on a change).
int key_bindings_generation();
int pad_bindings_generation();
int key_allowed(i32 key);
void keybind_set(int row, i32 key);
void padbind_set(int row, int button);
void keybind_reset();
void padbind_reset();
int keybind_changed();
int padbind_changed();
const char *padbind_text(int row, int playstation);
int padbind_face_button(int row);
// buttons and used: 17 entries each (used may be none); actions: 18.
void padbind_actions(const int *buttons, int *used, int *actions);
// settings.ini: "key_<name>" and "pad_<name>".
void keybind_load();
void keybind_save();
void padbind_load();
void padbind_save();
const char *movement_keys_text();
const char *prompt_key_text(const char *placeholder, int length, int upper);
const char *prompt_pad_text(const char *placeholder, int length, int playstation);
// The partner character's name for the "Switch character" label ("" when
// the game layer has none).
void partner_name_set(const char *name);
