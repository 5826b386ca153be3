// Hardware timers of both processors.
//
// Nothing here ticks per cycle. A timer remembers the cycle count at which it
// was last brought up to date and counts the ticks since then when it is
// read, written, or when the scheduler steps. The scheduler never steps past
// the next overflow (timer_next_event), so an overflow and its interrupt land
// on their exact cycle while an idle timer costs nothing.
#include "io_bytes.h"
#include "runtime.h"

QM_STATE TimerState timers[2][TIMERS_PER_CPU];

namespace {

enum : u16 {
    TM_PRESCALER = 3,
    TM_COUNT_UP = 1 << 2,
    TM_IRQ = 1 << 6,
    TM_RUNNING = 1 << 7,
    TM_STORED_BITS = 0xC7,
};

enum : u32 { TIMER_IRQ_BASE = 3, TIMER_OFFSET = 0x100 };

const u32 PRESCALER_SHIFT[4] = {0, 6, 8, 10};

int row(int cpu) { return cpu == 9 ? 0 : 1; }

u32 shift_of(const TimerState &t) { return PRESCALER_SHIFT[t.control & TM_PRESCALER]; }

// Timer 0 ignores its count-up bit: there is nothing below it to count.
bool runs_by_time(const TimerState &t, int n) {
    return (t.control & TM_RUNNING) && (n == 0 || !(t.control & TM_COUNT_UP));
}

void raise_irq(int cpu, int n) {
    if (cpu == 9) irq_raise9(n);
    else arm7_device_port.irq_raise(n);
}

// A count-up timer only moves when the timer below it overflows: bring the
// lower ones up to date first, so a cascade shows everything up to now even
// if the cycle counter moved without a scheduler step. When everything is
// already current this changes nothing.
void update_through(int cpu, u32 n) {
    for (u32 i = 0; i <= n; i++) timer_update(cpu, (int)i);
}

}  // namespace

void timers_reset() {
    for (auto &cpu_timers : timers)
        for (TimerState &t : cpu_timers) t = TimerState{};
}

void timer_update(int cpu, int n) {
    if (n < 0 || n >= TIMERS_PER_CPU) return;
    TimerState &t = timers[row(cpu)][n];
    const u64 now = sched.cycles;
    if (!runs_by_time(t, n)) {
        t.last_update = now;
        return;
    }
    // A cycle counter behind the timer (one reset under a running timer)
    // counts as no time passed; it must not wrap into an endless catch-up.
    const u64 since = now > t.last_update ? now - t.last_update : 0;
    const u64 elapsed = since + t.leftover;
    t.last_update = now;
    const u32 shift = shift_of(t);
    t.leftover = (u32)(elapsed & ((1ull << shift) - 1));
    u64 ticks = elapsed >> shift;
    while (ticks > 0xFFFFFFFFull) {
        timer_add_ticks(cpu, n, 0x80000000u);
        ticks -= 0x80000000u;
    }
    if (ticks) timer_add_ticks(cpu, n, (u32)ticks);
}

void timers_update_all(int cpu) {
    for (int n = 0; n < TIMERS_PER_CPU; n++) timer_update(cpu, n);
}

// Counts the overflows in closed form rather than one by one: the result is
// the same (the interrupt flag is set, the next timer counts one tick per
// overflow), but a timer with reload 0xFFFF that catches up on a long time
// costs one division instead of a step per tick.
void timer_add_ticks(int cpu, int n, u32 ticks) {
    if (n < 0 || n >= TIMERS_PER_CPU || ticks == 0) return;
    TimerState &t = timers[row(cpu)][n];
    const u32 to_overflow = 0x10000u - (t.counter & 0xFFFF);
    if (ticks < to_overflow) {
        t.counter = (t.counter & 0xFFFF) + ticks;
        return;
    }
    ticks -= to_overflow;
    const u32 period = 0x10000u - t.reload;
    const u32 overflows = 1 + ticks / period;
    t.counter = t.reload + ticks % period;
    if (t.control & TM_IRQ) raise_irq(cpu, (int)TIMER_IRQ_BASE + n);
    if (n <= 2) {
        const TimerState &next = timers[row(cpu)][n + 1];
        if ((next.control & TM_RUNNING) && (next.control & TM_COUNT_UP)) timer_add_ticks(cpu, n + 1, overflows);
    }
}

u64 timer_next_event(int cpu) {
    u64 next = ~0ull;
    for (int n = 0; n < TIMERS_PER_CPU; n++) {
        const TimerState &t = timers[row(cpu)][n];
        if (!runs_by_time(t, n)) continue;
        const u64 at = t.last_update - t.leftover + ((u64)(0x10000u - (t.counter & 0xFFFF)) << shift_of(t));
        if (at < next) next = at;
    }
    return next;
}

u32 timer_read(int cpu, u32 offset, int width) {
    if (offset < TIMER_OFFSET || offset >= TIMER_OFFSET + 4 * TIMERS_PER_CPU) return 0;
    const u32 n = (offset - TIMER_OFFSET) / 4;
    update_through(cpu, n);
    const TimerState &t = timers[row(cpu)][n];
    const u32 word = (t.counter & 0xFFFF) | (u32)t.control << 16;
    return io_part_read(word, offset, width);
}

void timer_write(int cpu, u32 offset, u32 value, int width) {
    if (offset < TIMER_OFFSET || offset >= TIMER_OFFSET + 4 * TIMERS_PER_CPU) return;
    const u32 n = (offset - TIMER_OFFSET) / 4;
    // Time up to now counts under the old settings.
    update_through(cpu, n);
    TimerState &t = timers[row(cpu)][n];
    const u32 word = io_part_merge(t.reload | (u32)t.control << 16, offset, value, width);
    const bool was_running = t.control & TM_RUNNING;
    t.reload = (u16)word;
    t.control = (u16)((word >> 16) & TM_STORED_BITS);
    if (!was_running && (t.control & TM_RUNNING)) {
        t.counter = t.reload;
        t.leftover = 0;
        t.last_update = sched.cycles;
    }
}
