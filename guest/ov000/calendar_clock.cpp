// The game's own calendar date and time of day, advanced from the console's
// frame counter once a frame. In adventure mode the record also holds the
// adventure services' calendar object, which hears of every progress flag
// that is set.
#include "guest.h"

namespace {

// CalendarClock fields.
constexpr u32 CC_DATE = 0, CC_SECOND = 24, CC_MINUTE = 20, CC_HOUR = 16;
constexpr u32 CC_FRAMES = 28, CC_LAST_COUNT = 32, CC_OBJECT = 36;

constexpr u32 VBLANK_COUNT = 0x027FFC3C;
constexpr u32 FRAMES_PER_SECOND = 60;
constexpr i32 LAST_DAY_NUMBER = 36524;

constexpr u32 MAIN_HEAP_WORD = 0x027E0CE0;
constexpr u32 CALENDAR_OBJECT_SIZE = 80;
constexpr u32 ADVENTURE_MODE = 2;
constexpr u32 PREVIOUS_MODE_WORD = 0x027E061C, SAVE_AFTER_MODE = 3;
constexpr u32 SAVE_WRITER = 0x027E0D54;
constexpr u32 SLOT1_OVERLAY = 0x027E0904, ADVENTURE_OVERLAY = 3;

// One unit at a time, a field goes up by one and wraps to 0 (with a carry)
// once it would pass `top`. `steps` such units at once: the field's new
// value and the number of carries, for any starting value.
struct Advanced {
    i32 value;
    u64 carries;
};
Advanced advance(i32 start, u64 steps, i32 top) {
    if (steps == 0) return {start, 0};
    const u64 period = (u64)top + 1;
    // Units until the first wrap: from a value at or past the top, one.
    const u64 first = start >= top ? 1 : (u64)((i64)top - (i64)start + 1);
    if (steps < first) return {(i32)((i64)start + (i64)steps), 0};
    const u64 after = steps - first;
    return {(i32)(after % period), 1 + after / period};
}

}  // namespace

GUEST_ALIAS(save_job_start, bg_job_obj_start);

GUEST_FN(ov000, 0x0207B928, THUMB, calendar_clock_mode_init) {
    PUSH(4, LR);
    R(4) = R(0);
    if (R(1) != ADVENTURE_MODE) POP_RETURN();
    R(0) = CALENDAR_OBJECT_SIZE;
    R(1) = mem_read32(MAIN_HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0) {
        R(1) = R(4);
        CALL(calendar_object_ctor);
    }
    mem_write32(R(4) + CC_OBJECT, R(0));
    if (mem_read32(PREVIOUS_MODE_WORD) == SAVE_AFTER_MODE) {
        R(0) = SAVE_WRITER;
        R(1) = 1;
        R(2) = 0;
        CALL(bg_job_obj_start);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207B968, THUMB, calendar_clock_mode_free) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + CC_OBJECT) != 0) {
        R(0) = mem_read32(R(4) + CC_OBJECT);
        CALL(mem_free);
        mem_write32(R(4) + CC_OBJECT, 0);
    }
    POP_RETURN();
}

// The game counts the frames out one second at a time and moves the date
// one day at a time; after a large jump of the frame counter that is a
// loop of millions of rounds. The result is computed in one go instead: the
// same fields, and the day number moved by the days passed (the first move
// turns an invalid date into day 0, every move stops at the last day).
GUEST_FN(ov000, 0x0207B97C, ARM, calendar_clock_tick) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 now = mem_read32(VBLANK_COUNT);
    const u32 frames = mem_read32(R(4) + CC_FRAMES) + (now - mem_read32(R(4) + CC_LAST_COUNT));
    const u64 seconds = frames / FRAMES_PER_SECOND;
    mem_write32(R(4) + CC_FRAMES, frames % FRAMES_PER_SECOND);

    const Advanced s = advance((i32)mem_read32(R(4) + CC_SECOND), seconds, 59);
    const Advanced m = advance((i32)mem_read32(R(4) + CC_MINUTE), s.carries, 59);
    const Advanced h = advance((i32)mem_read32(R(4) + CC_HOUR), m.carries, 23);
    mem_write32(R(4) + CC_SECOND, (u32)s.value);
    mem_write32(R(4) + CC_MINUTE, (u32)m.value);
    mem_write32(R(4) + CC_HOUR, (u32)h.value);
    if (h.carries != 0) {
        R(0) = R(4) + CC_DATE;
        CALL(date_to_day_number);
        i64 day = (i64)(i32)R(0) + 1;
        if (day < 0) day = 0;
        if (day > LAST_DAY_NUMBER) day = LAST_DAY_NUMBER;
        day += (i64)(h.carries - 1);
        if (day > LAST_DAY_NUMBER) day = LAST_DAY_NUMBER;
        R(0) = R(4) + CC_DATE;
        R(1) = (u32)day;
        CALL(day_number_to_date);
    }
    mem_write32(R(4) + CC_LAST_COUNT, now);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207BA30, THUMB, obj_field36) {
    R(0) = mem_read32(R(0) + CC_OBJECT);
    RETURN();
}

GUEST_FN(ov000, 0x0207BA34, THUMB, calendar_clock_flag_notify) {
    PUSH(LR);
    if (mem_read32(SLOT1_OVERLAY) == ADVENTURE_OVERLAY) {
        R(0) = mem_read32(R(0) + CC_OBJECT);
        CALL(calendar_object_flag_set);
    }
    POP_RETURN();
}
