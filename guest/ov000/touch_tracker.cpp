// The touch-pen record: each frame's raw touch sample becomes pen events
// (press, release, and a trigger that repeats while the pen is held), the
// time between presses and the last positions. Frames skipped by the main
// loop only add to the elapsed count, so the next update counts them.
#include "guest.h"

namespace {

// TouchTracker fields.
constexpr u32 TT_ELAPSED = 0, TT_BETWEEN = 2, TT_SINCE = 4, TT_DELAY = 6, TT_INTERVAL = 8;
constexpr u32 TT_COUNTDOWN = 10, TT_DOWN = 12, TT_X = 16, TT_Y = 20;
constexpr u32 TT_PREV_DOWN = 24, TT_PREV_X = 28, TT_PREV_Y = 32;
constexpr u32 TT_LAST_X = 36, TT_LAST_Y = 40, TT_PRESS_X = 44, TT_PRESS_Y = 48, TT_EVENTS = 52;
constexpr u32 EV_PRESS = 1, EV_RELEASE = 2, EV_TRIGGER = 4;

// TouchSample fields.
constexpr u32 TS_X = 0, TS_Y = 2, TS_TOUCHING = 4, TS_INVALID = 6;

// A pen state handed in by callers: {u8 touching, s32 x, s32 y}.
constexpr u32 PS_DOWN = 0, PS_X = 4, PS_Y = 8;

// The extended keys the ARM7 side reports; bit 15 is the lid.
constexpr u32 EXT_KEYS = 0x027FFFA8;

constexpr u32 NONE = 0xFFFFFFFFu;

}  // namespace

GUEST_FN(ov000, 0x0207ABC4, THUMB, touch_tracker_init) {
    const u32 t = R(0);
    mem_write16(t + TT_ELAPSED, 1);
    mem_write16(t + TT_BETWEEN, 0xFFFF);
    mem_write16(t + TT_SINCE, 0xFFFF);
    mem_write16(t + TT_DELAY, 20);
    mem_write16(t + TT_INTERVAL, 6);
    mem_write16(t + TT_COUNTDOWN, 20);
    mem_write8(t + TT_DOWN, 0);
    mem_write32(t + TT_X, NONE);
    mem_write32(t + TT_Y, NONE);
    mem_write8(t + TT_PREV_DOWN, 0);
    mem_write32(t + TT_PREV_X, NONE);
    mem_write32(t + TT_PREV_Y, NONE);
    mem_write32(t + TT_LAST_X, 128);
    mem_write32(t + TT_LAST_Y, 96);
    mem_write32(t + TT_PRESS_X, NONE);
    mem_write32(t + TT_PRESS_Y, NONE);
    mem_write16(t + TT_EVENTS, 0);
    RETURN();
}

GUEST_FN(ov000, 0x0207AC00, ARM, touch_tracker_skip) {
    mem_write16(R(0) + TT_EVENTS, 0);
    mem_write16(R(0) + TT_ELAPSED, mem_read16(R(0) + TT_ELAPSED) + R(1));
    RETURN();
}

GUEST_FN(ov000, 0x0207AC18, ARM, touch_tracker_update) {
    const u32 t = R(0), frames = R(1);
    const bool down = mem_read8(t + TT_DOWN) != 0;
    const bool was_down = mem_read8(t + TT_PREV_DOWN) != 0;
    u32 events = 0;
    const bool press = !was_down && down;
    if (press) events |= EV_PRESS;
    if (was_down && !down) events |= EV_RELEASE;

    // Frames since the last update: skipped frames have piled up in +0.
    if (mem_read16(t + TT_ELAPSED) < (frames & 0xFFFF)) mem_write16(t + TT_ELAPSED, frames);
    const u32 elapsed = mem_read16(t + TT_ELAPSED);

    if (press) {
        events |= EV_TRIGGER;
        mem_write16(t + TT_COUNTDOWN, mem_read16(t + TT_DELAY));
    } else if (down) {
        const i32 left = (i32)mem_read16(t + TT_COUNTDOWN) - (i32)elapsed;
        if (left > 0) {
            mem_write16(t + TT_COUNTDOWN, (u32)left);
        } else {
            events |= EV_TRIGGER;
            mem_write16(t + TT_COUNTDOWN, mem_read16(t + TT_INTERVAL));
        }
    }

    u32 since = mem_read16(t + TT_SINCE) + elapsed;
    if (since > 0xFFFF) since = 0xFFFF;
    mem_write16(t + TT_SINCE, since);
    if (press) {
        mem_write16(t + TT_BETWEEN, since);
        mem_write16(t + TT_SINCE, 0);
        mem_write32(t + TT_PRESS_X, mem_read32(t + TT_X));
        mem_write32(t + TT_PRESS_Y, mem_read32(t + TT_Y));
    }
    mem_write16(t + TT_ELAPSED, frames);
    if (down) {
        mem_write32(t + TT_LAST_X, mem_read32(t + TT_X));
        mem_write32(t + TT_LAST_Y, mem_read32(t + TT_Y));
    }
    mem_write16(t + TT_EVENTS, events);
    RETURN();
}

// Stores the sample as the pen state and runs on into the update.
GUEST_FN(ov000, 0x0207AD30, ARM, touch_tracker_feed) {
    const u32 t = R(0), sample = R(1);
    mem_write8(t + TT_PREV_DOWN, mem_read8(t + TT_DOWN));
    const u32 prev_x = mem_read32(t + TT_X), prev_y = mem_read32(t + TT_Y);
    mem_write32(t + TT_PREV_X, prev_x);
    mem_write32(t + TT_PREV_Y, prev_y);

    u32 down = 0, x = NONE, y = NONE;
    if (mem_read16(sample + TS_TOUCHING) == 1) {
        const u32 invalid = mem_read16(sample + TS_INVALID);
        if (invalid == 0) {
            down = 1;
            x = mem_read16(sample + TS_X);
            y = mem_read16(sample + TS_Y);
        } else {
            // An axis the panel could not read keeps its last value; a
            // position that then lies off the screen counts as pen up.
            x = (invalid & 1) ? prev_x : mem_read16(sample + TS_X);
            y = (invalid & 2) ? prev_y : mem_read16(sample + TS_Y);
            if ((i32)x >= 0 && (i32)x < 256 && (i32)y >= 0 && (i32)y < 192) {
                down = 1;
            } else {
                x = y = NONE;
            }
        }
    }
    mem_write8(t + TT_DOWN, down);
    mem_write32(t + TT_X, x);
    mem_write32(t + TT_Y, y);
    R(0) = t;
    R(1) = R(2);
    TAIL(touch_tracker_update);
}

GUEST_FN(ov000, 0x0207AE0C, ARM, touch_tracker_push_state) {
    const u32 t = R(0), state = R(1);
    mem_write8(t + TT_PREV_DOWN, mem_read8(t + TT_DOWN));
    mem_write32(t + TT_PREV_X, mem_read32(t + TT_X));
    mem_write32(t + TT_PREV_Y, mem_read32(t + TT_Y));
    mem_write8(t + TT_DOWN, mem_read8(state + PS_DOWN));
    mem_write32(t + TT_X, mem_read32(state + PS_X));
    mem_write32(t + TT_Y, mem_read32(state + PS_Y));
    RETURN();
}

GUEST_FN(ov000, 0x0207AE4C, ARM, lid_closed_test) {
    R(0) = (mem_read16(EXT_KEYS) >> 15) & 1;
    RETURN();
}

GUEST_FN(ov000, 0x0207AE70, ARM, touch_tracker_copy_state) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 state = SP_ALLOC(16);
    CALL(lid_closed_test);
    if (R(0) != 0) {
        mem_write8(state + PS_DOWN, 0);
        mem_write32(state + PS_X, NONE);
        mem_write32(state + PS_Y, NONE);
    } else {
        mem_write8(state + PS_DOWN, mem_read8(R(5) + PS_DOWN));
        mem_write32(state + PS_X, mem_read32(R(5) + PS_X));
        mem_write32(state + PS_Y, mem_read32(R(5) + PS_Y));
    }
    R(0) = R(4);
    R(1) = state;
    CALL(touch_tracker_push_state);
    SP_FREE(16);
    POP_RETURN();
}

// The main loop's touch step; the panel read itself waits for the ARM7's
// sample (with the deadlock report when the ARM7 stays silent).
GUEST_FN(ov000, 0x0207AED8, ARM, touch_tracker_frame_update) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (R(6) != 0) {
        R(0) = R(4);
        R(1) = R(5);
        CALL(touch_tracker_skip);
        POP_RETURN();
    }
    const u32 sample = SP_ALLOC(8);
    CALL(lid_closed_test);
    if (R(0) != 0) {
        R(0) = 0;
        R(1) = sample;
        R(2) = 8;
        CALL(cpu_fill16);
    } else {
        R(0) = sample;
        CALL(tp_wait_calibrated_sample);
    }
    R(0) = R(4);
    R(1) = sample;
    R(2) = R(5);
    CALL(touch_tracker_feed);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207AF3C, ARM, flow_nop) { RETURN(); }
