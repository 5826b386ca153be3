// Scheduler and emulated time.
//
// Translated code runs as fast as the host allows; emulated time only moves
// here. The cycle counter drives the scanline position, the ARM7 (in slices
// that never cross a line event or a timer overflow), both CPUs' timers, the
// display interrupts, display-synchronised DMA and, at the start of every
// vertical blank, the per-frame host work.
#include <cstdlib>
#include "runtime.h"

QM_STATE SchedState sched;
QM_STATE u32 loop_budget;
QM_STATE u32 loop_threshold = 256;

enum : u32 {
    MIN_CHARGE_UNITS = 16,        // so that polling loops see time pass
    DEFAULT_CYCLES_PER_UNIT = 4,
    MAX_CYCLES_PER_UNIT = 1000000,  // keeps a wild QM_TICKW from skipping minutes per check
    VBLANK_END_LINE = 261,        // last line of the vertical blank
};

enum : u32 {
    DISPSTAT_VBLANK_IRQ = 1u << 3,
    DISPSTAT_HBLANK_IRQ = 1u << 4,
    DISPSTAT_VCOUNT_IRQ = 1u << 5,
};

enum { IRQ_VBLANK = 0, IRQ_HBLANK = 1, IRQ_VCOUNT = 2 };
enum { DMA_MODE_VBLANK = 1, DMA_MODE_HBLANK = 2 };

void sched_reset() {
    sched.cycles = 0;
    sched.line_start = 0;
    sched.line = 0;
    sched.in_hblank = 0;
}

// The VCOUNT compare value: DISPSTAT bits 8-15, with bit 7 as its bit 8.
static u32 vcount_compare(u16 dispstat) {
    return ((u32(dispstat) << 1) & 0x100) | ((u32(dispstat) >> 8) & 0xFF);
}

static bool line_in_vblank(u32 line) { return line >= VBLANK_LINE && line <= VBLANK_END_LINE; }

static u64 next_line_event() {
    return sched.line_start + (sched.in_hblank ? CYCLES_PER_LINE : HBLANK_START);
}

static u64 min_u64(u64 a, u64 b) { return a < b ? a : b; }

u64 sched_next_event() {
    u64 next = next_line_event();
    next = min_u64(next, timer_next_event(9));
    next = min_u64(next, timer_next_event(7));
    return next;
}

static void hblank_begin(u16 ds9, u16 ds7) {
    sched.in_hblank = 1;
    int vblank = line_in_vblank(sched.line);
    dispstat_status_set(vblank, 1, sched.line == vcount_compare(ds9));
    dispstat7_status_set(vblank, 1, sched.line == vcount_compare(ds7));
    if (ds9 & DISPSTAT_HBLANK_IRQ) irq_raise9(IRQ_HBLANK);
    if (ds7 & DISPSTAT_HBLANK_IRQ) irq_raise7(IRQ_HBLANK);
    if (sched.line < VBLANK_LINE) dma_trigger(9, DMA_MODE_HBLANK);
}

static void line_end(u16 ds9, u16 ds7) {
    sched.line_start += CYCLES_PER_LINE;
    sched.in_hblank = 0;
    sched.line = (sched.line + 1) % LINES_PER_FRAME;
    int vblank = line_in_vblank(sched.line);
    int match9 = sched.line == vcount_compare(ds9);
    int match7 = sched.line == vcount_compare(ds7);
    dispstat_status_set(vblank, 0, match9);
    dispstat7_status_set(vblank, 0, match7);
    if (match9 && (ds9 & DISPSTAT_VCOUNT_IRQ)) irq_raise9(IRQ_VCOUNT);
    if (match7 && (ds7 & DISPSTAT_VCOUNT_IRQ)) irq_raise7(IRQ_VCOUNT);
    if (sched.line != VBLANK_LINE) return;

    if (ds9 & DISPSTAT_VBLANK_IRQ) irq_raise9(IRQ_VBLANK);
    if (ds7 & DISPSTAT_VBLANK_IRQ) irq_raise7(IRQ_VBLANK);
    dma_trigger(9, DMA_MODE_VBLANK);
    dma_trigger(7, DMA_MODE_VBLANK);
    frame_dump_step();
    sched.frame++;
    frame_host_work();
}

void sched_advance(u64 cycles) {
    const u64 target = sched.cycles + cycles;
    while (sched.cycles < target) {
        u64 stop = min_u64(next_line_event(), target);
        stop = min_u64(stop, timer_next_event(9));
        stop = min_u64(stop, timer_next_event(7));
        if (stop > sched.cycles) {
            arm7_run(stop - sched.cycles);
        } else {
            // An overdue event (a timer that already passed): move one cycle
            // so the loop always makes progress.
            arm7_run(1);
            stop = sched.cycles + 1;
        }
        sched.cycles = stop;
        timers_update_all(9);
        timers_update_all(7);

        const u16 ds9 = dispstat_get();
        const u16 ds7 = dispstat7_get();
        if (!sched.in_hblank && sched.cycles >= sched.line_start + HBLANK_START) hblank_begin(ds9, ds7);
        if (sched.cycles >= sched.line_start + CYCLES_PER_LINE) line_end(ds9, ds7);
    }
    spu_catch_up();
}

// QM_TICKW: cycles per loop-budget unit. Unset, 0 and anything below 1 give
// the default; very large values are clamped so one check cannot run the
// machine for minutes. strtol instead of atoi: the same for every value an
// int can hold, but defined for longer digit strings too.
static i32 cycles_per_unit_read() {
    const char *text = getenv("QM_TICKW");
    long value = text ? strtol(text, nullptr, 10) : 0;
    if (value < 1) return DEFAULT_CYCLES_PER_UNIT;
    if (value > (long)MAX_CYCLES_PER_UNIT) return MAX_CYCLES_PER_UNIT;
    return (i32)value;
}

void tick_check(CpuContext *ctx) {
    const u64 units = loop_budget;
    loop_budget = 0;
    const u64 charged = units > (u64)MIN_CHARGE_UNITS ? units : (u64)MIN_CHARGE_UNITS;
    // The statistics count units at the standard rate, whatever QM_TICKW says.
    sched.busy += units * DEFAULT_CYCLES_PER_UNIT;
    sched.min_charge += (charged - units) * DEFAULT_CYCLES_PER_UNIT;
    if (sched.cycles_per_unit <= 0) sched.cycles_per_unit = cycles_per_unit_read();
    sched_advance(charged * (u64)sched.cycles_per_unit);
    irq_check(ctx);
}

void halt_wait(CpuContext *ctx) {
    sched.halt_count++;
    const u64 start = sched.cycles;
    while ((machine.ie & machine.if_) == 0) {
        const u64 next = sched_next_event();
        const u64 step = next > sched.cycles ? next - sched.cycles : 1;
        sched_advance(step);
        if (sched.cycles - start > DEADLOCK_CYCLES)
            rt_fatal("ARM9 halted for 20 s with IE=%08x IF=%08x (deadlock)\n", machine.ie, machine.if_);
    }
    sched.idle += sched.cycles - start;
    irq_check(ctx);
}
