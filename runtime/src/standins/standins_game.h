// What the game-layer stand-ins answer: nothing to show unless a test sets
// an answer here.
#pragma once
#include "types.h"

struct GameStandin {
    const char *scene;  // the current scene's name, none when null
    u32 room_key;
    int panel, panel_state, panel_special;
    int marker, marker_kind;
    float marker_x, marker_y;
    int list_rows;
    int steer_flag, steer_hint;
    const char *prompt;  // an action prompt at (prompt_x, prompt_y), none when null
    float prompt_x, prompt_y;
    int stick;  // the stick cursor's mode (0 none) at (stick_x, stick_y)
    float stick_x, stick_y;
    int timer_frames = -1;  // the timed dungeon's remaining frames, none when negative
    const void *shop;  // a ShopOverlayInfo to hand out, none when null
};
extern GameStandin game_standin;
