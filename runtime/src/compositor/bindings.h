// The player's key and controller bindings as the on-screen prompts name
// them.
#pragma once

enum {
    KEY_ACTIONS = 27,  // 0-3 walk, 4 action, 5 roll, 6 slash, 7 spin, 8 item, ... 26 switch character
    PAD_ACTIONS = 18,  // 0 action, 1 roll, 2 slash, 3 spin, 4 item, 5 item bar, ... 17 switch character
    PAD_BUTTON_DOWN = 12,
    PAD_BUTTON_UP = 11,
    PAD_BUTTON_R3 = 8,
};

const char *key_binding_name(int action);
const char *movement_keys_name();
// The current {button, modifier or -1} of a pad action; 0 for no such action.
int pad_binding_get(int action, int *button, int *modifier);
const char *pad_button_name(int button, int playstation);
const char *pad_binding_label(int action, int playstation);
int pad_face_index(int action);
