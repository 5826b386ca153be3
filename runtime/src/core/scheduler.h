// Emulated time: cycle counter, scanlines, frames, loop budget.
#pragma once
#include "cpu_context.h"
#include "types.h"

enum : u32 {
    CYCLES_PER_LINE = 2130,
    HBLANK_START = 1536,
    LINES_PER_FRAME = 263,
    VBLANK_LINE = 192,
    CYCLES_PER_FRAME = CYCLES_PER_LINE * LINES_PER_FRAME,
    CYCLES_PER_SECOND = 33513982,
};
static const u64 DEADLOCK_CYCLES = 670279640ull;  // 20 emulated seconds

struct SchedState {
    u64 cycles;
    u64 line_start;
    i32 in_hblank;
    u32 line;
    u64 frame;
    i32 cycles_per_unit;  // QM_TICKW, 0 until read
    u32 halt_count;
    u64 busy, min_charge, idle;
};
extern SchedState sched;
extern u32 loop_budget;
extern u32 loop_threshold;

void sched_reset();
void sched_advance(u64 cycles);
void tick_check(CpuContext *ctx);
void halt_wait(CpuContext *ctx);
u64 sched_next_event();  // the next line event or timer overflow of either CPU
