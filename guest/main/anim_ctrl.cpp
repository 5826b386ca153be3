// Animation frame counters: a 20.12 frame that advances by a speed between a
// start and an end, looping (kind 0) or stopping at the ends (kind 1), and the
// questions actor code asks of the coming step.
#include "guest.h"
#include "game_random.h"

namespace {

enum : u32 { KIND = 0, FLAGS = 2, SPEED = 4, FRAME = 8, START = 12, END = 16, LOOP = 20 };
constexpr u32 WRAPPED = 1, HAS_WRAPPED = 2, HIT_END = 4, STOPPED = 8;

void init_fields(u32 c, u32 end) {
    mem_write16(c + KIND, 0);
    mem_write16(c + FLAGS, 0);
    mem_write32(c + SPEED, 4096);
    mem_write32(c + FRAME, 0);
    mem_write32(c + START, 0);
    mem_write32(c + END, end);
    mem_write32(c + LOOP, 0);
}

bool in(i32 lo, i32 f, i32 hi) { return lo <= f && f < hi; }

}  // namespace

GUEST_FN(main, 0x0202E19C, ARM, anim_ctrl_init) {
    init_fields(R(0), 0);
    RETURN();
}

GUEST_FN(main, 0x0202E1C0, ARM, anim_ctrl_init_end) {
    init_fields(R(0), R(1));
    RETURN();
}

// One step by the speed. A loop counter wraps by the loop length (the flags
// are set even when a length of 0 or less leaves it outside the range); a
// clamp counter stops at an end and stays stopped.
GUEST_FN(main, 0x0202E1E4, ARM, anim_ctrl_advance) {
    const u32 c = R(0);
    u32 flags = mem_read16(c + FLAGS) & ~5u;
    mem_write16(c + FLAGS, (u16)flags);
    const u32 kind = mem_read16(c + KIND);
    if (kind == 1 && (flags & STOPPED)) RETURN();
    i32 frame = (i32)(mem_read32(c + FRAME) + mem_read32(c + SPEED));
    const i32 start = (i32)mem_read32(c + START);
    const i32 end = (i32)mem_read32(c + END);
    const i32 loop = (i32)mem_read32(c + LOOP);
    if (kind == 0) {
        while (frame < start) {
            LOOP_BACK();
            flags |= WRAPPED | HAS_WRAPPED;
            const i32 p = (i32)((u32)loop - (u32)start);
            if (p <= 0) break;
            frame = (i32)((u32)frame + (u32)p);
        }
        while (frame >= end) {
            LOOP_BACK();
            flags |= WRAPPED | HAS_WRAPPED;
            const i32 p = (i32)((u32)end - (u32)loop);
            if (p <= 0) break;
            frame = (i32)((u32)frame - (u32)p);
        }
    } else if (kind == 1) {
        if (frame <= start) {
            flags |= HIT_END | STOPPED;
            frame = start;
        }
        if (frame >= end) {
            flags |= HIT_END | STOPPED;
            frame = end;
        }
    }
    mem_write32(c + FRAME, (u32)frame);
    mem_write16(c + FLAGS, (u16)flags);
    RETURN();
}

// Whether the coming step (from frame to frame + speed, half-open) passes
// frame f, wraps of a loop counter included. The record is not changed.
GUEST_FN(main, 0x0202E30C, ARM, anim_ctrl_passes_frame) {
    const u32 c = R(0);
    const i32 f = (i32)R(1);
    const u32 kind = mem_read16(c + KIND);
    const i32 cur = (i32)mem_read32(c + FRAME);
    i32 next = (i32)((u32)cur + mem_read32(c + SPEED));
    const i32 start = (i32)mem_read32(c + START);
    const i32 end = (i32)mem_read32(c + END);
    const i32 loop = (i32)mem_read32(c + LOOP);
    auto wrap_up = [&] {
        const i32 p = (i32)((u32)loop - (u32)start);
        while (p > 0) {
            LOOP_BACK();
            next = (i32)((u32)next + (u32)p);
            if (next >= start) break;
        }
    };
    auto wrap_down = [&] {
        const i32 p = (i32)((u32)end - (u32)loop);
        while (p > 0) {
            LOOP_BACK();
            next = (i32)((u32)next - (u32)p);
            if (next < end) break;
        }
    };
    bool r = false;
    if (kind == 1) {
        if (next < start) next = start;
        if (next >= end) next = end;
        r = cur <= next ? in(cur, f, next) : in(next, f, cur);
    } else if (kind == 0) {
        if (cur < start) {
            if (cur > next) {
                if (next < start) wrap_up();
                r = in(next, f, loop);
            } else {
                r = in(cur, f, next);
            }
        } else if (cur < end) {
            if (next < start) {
                if (f < start) r = true;
                else {
                    wrap_up();
                    r = in(start, f, cur) || in(next, f, loop);
                }
            } else if (next < end) {
                r = cur <= next ? in(cur, f, next) : in(next, f, cur);
            } else {
                if (f >= end) r = true;
                else {
                    wrap_down();
                    r = in(cur, f, end) || in(loop, f, next);
                }
            }
        } else {
            if (next > cur) {
                if (next >= end) wrap_down();
                r = in(loop, f, next);
            } else {
                r = in(next, f, cur);
            }
        }
    }
    R(0) = r ? 1 : 0;
    RETURN();
}

// Loop counters only: whether the coming step passes the end in its direction.
GUEST_FN(main, 0x0202E540, ARM, anim_ctrl_reaches_end) {
    PUSH(LR);
    const u32 c = R(0);
    const i32 speed = (i32)mem_read32(c + SPEED);
    if (mem_read16(c + KIND) != 0 || speed == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(1) = speed < 0 ? mem_read32(c + START) : mem_read32(c + END);
    CALL(anim_ctrl_passes_frame);            // entry + 4
    POP_RETURN();
}

// Loop: done before the advance that wraps; clamp: done once stopped.
GUEST_FN(main, 0x0202E588, ARM, anim_ctrl_is_done) {
    PUSH(LR);
    const u32 c = R(0);
    const u32 kind = mem_read16(c + KIND);
    if (kind == 0) {
        CALL(anim_ctrl_reaches_end);         // entry + 4
        POP_RETURN();
    }
    R(0) = (kind == 1 && (mem_read16(c + FLAGS) & STOPPED)) ? 1 : 0;
    POP_RETURN();
}

// A random whole frame between start (rounded up) and end (rounded down);
// an empty range puts the counter at its unrounded start.
GUEST_FN(main, 0x0202E5C8, ARM, anim_ctrl_random_frame) {
    const u32 c = R(0);
    const i32 start = (i32)mem_read32(c + START);
    const i32 lo = (i32)((u32)start + 0xFFF) >> 12;
    const i32 hi = (i32)mem_read32(c + END) >> 12;
    if (lo >= hi) {
        mem_write32(c + FRAME, (u32)start);
        RETURN();
    }
    const u32 count = (u32)(hi - lo + 1);
    const u32 value = game_random::below(game_random::step(), count);
    mem_write32(c + FRAME, ((u32)lo + value) << 12);
    RETURN();
}

// Turns the direction round and moves a freshly started counter to its end.
GUEST_FN(main, 0x0202E66C, ARM, anim_ctrl_reverse) {
    const u32 c = R(0);
    mem_write32(c + SPEED, 0u - mem_read32(c + SPEED));
    if (mem_read16(c + KIND) == 0) {
        mem_write32(c + FRAME, 0);
        mem_write32(c + LOOP, mem_read32(c + END));
    } else {
        mem_write32(c + FRAME, mem_read32(c + END));
    }
    RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(anim_ctrl_init_len, anim_ctrl_init_end);
GUEST_ALIAS(anim_ctrl_random_start, anim_ctrl_random_frame);
