// The per-frame dump step at the start of the vertical blank (raw memory
// dumps, the display-register log, the 2D frame composition with host
// timing, PNG frame dumps for --dump) and the two-screen picture.
//
// frame_dump_step, dump_dir_set and dump_every_set are declared in
// devices.h.
#pragma once
#include "types.h"

enum {
    SCREENS_W = 256,
    SCREENS_H = 392,                    // 192 + 8 + 192
    SCREENS_GAP = 8,
    SCREENS_GAP_COLOUR = (int)0xFF202020,
    SCREENS_WIDE_MAX = 256 + 2 * 256,   // frame width at the largest extra width
    DUMP_EVERY_DEFAULT = 30,
};

// The 256 x 392 two-screen picture: the top screen, 8 lines of 0xFF202020,
// the bottom screen; which engine is on top follows display_swap. A screen
// whose picture does not exist yet is black.
void screens_compose(u32 *out);
// The same at the frame width W = 256 + 2 x the frame extra width, from the
// engines' wide pictures, on a 0xFF202020 background; returns W. out holds
// SCREENS_WIDE_MAX x SCREENS_H pixels.
int screens_compose_wide(u32 *out);

// The dump settings as they are now (for tests): the folder ("" for none)
// and the interval.
const char *dump_dir_get();
u64 dump_every_get();
