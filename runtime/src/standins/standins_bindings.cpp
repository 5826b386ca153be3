// Stand-in until the frontend's bindings land: the default controller
// bindings and placeholder keyboard key names with the real signatures.
// Delete this file when the frontend's bindings exist.
#include <cstdio>
#include "bindings.h"

namespace {

// {button, modifier} per pad action in the default layout.
const int pad_defaults[PAD_ACTIONS][2] = {{0, -1},  {1, -1},  {2, -1},  {3, -1},  {10, -1}, {9, -1},
                                          {4, -1},  {6, -1},  {7, -1},  {8, -1},  {15, -1}, {16, -1},
                                          {10, 9},  {11, -1}, {12, -1}, {13, -1}, {14, -1}, {11, -1}};
const char *key_names[KEY_ACTIONS] = {"Up", "Down", "Left", "Right", "Z", "X", "C", "V", "A", "Enter",
                                      "Space", "L", "M", "Tab", "1", "2", "3", "4", "Q", "W", "Return",
                                      "Backspace", "I", "K", "J", "L", "P"};

}  // namespace

const char *key_binding_name(int action) { return action >= 0 && action < KEY_ACTIONS ? key_names[action] : ""; }

const char *movement_keys_name() { return "Arrows"; }

int pad_binding_get(int action, int *button, int *modifier) {
    if (action < 0 || action >= PAD_ACTIONS) return 0;
    *button = pad_defaults[action][0];
    *modifier = pad_defaults[action][1];
    return 1;
}

const char *pad_button_name(int button, int playstation) {
    static const char *xbox[17] = {"A",  "B",  "X",  "Y",    "Back",  "Guide", "Start", "L3", "R3",
                                   "LB", "RB", "Up", "Down", "Left", "Right", "LT",    "RT"};
    static const char *ps[17] = {"\xC3\x97", "\xE2\x97\x8B", "\xE2\x96\xA1", "\xE2\x96\xB3", "Create", "PS",
                                 "Options",  "L3",           "R3",           "L1",           "R1",     "Up",
                                 "Down",     "Left",         "Right",        "L2",           "R2"};
    if (button < 0 || button > 16) return "-";
    return playstation ? ps[button] : xbox[button];
}

const char *pad_binding_label(int action, int playstation) {
    static char text[48];
    int button, modifier;
    if (!pad_binding_get(action, &button, &modifier)) return "-";
    if (modifier >= 0)
        snprintf(text, sizeof text, "%s+%s", pad_button_name(modifier, playstation), pad_button_name(button, playstation));
    else
        snprintf(text, sizeof text, "%s", pad_button_name(button, playstation));
    return text;
}

int pad_face_index(int action) {
    int button, modifier;
    if (!pad_binding_get(action, &button, &modifier)) return -1;
    return modifier < 0 && button >= 0 && button <= 3 ? button : -1;
}
