// Per-frame host work and input latching, at the start of every vertical
// blank.
#pragma once
#include "types.h"

// One --press of the command line: input 0-11 is a key bit (10 and 11 are
// X and Y), 100 a touch at (x, y); applied on frames first..last.
struct ScriptedPress {
    i32 input;
    i32 touch_x, touch_y;
    i64 first_frame, last_frame;
};
enum { SCRIPTED_PRESS_MAX = 64 };
extern ScriptedPress scripted_presses[SCRIPTED_PRESS_MAX];
extern int scripted_press_count;
// The run stops at the host work of this frame (all ones: no limit).
extern u64 frame_limit;

void frame_host_work();
