// Hardware timers of both processors: overflow at the exact cycle for every
// prescaler, reads of a running timer, cascades, register writes and the
// scheduler stepping to each overflow.
#include <gtest/gtest.h>
#include "runtime.h"

namespace {

enum : u16 { TM_COUNT_UP = 1 << 2, TM_IRQ = 1 << 6, TM_RUNNING = 1 << 7 };

// ARM7 interrupts as the timers raise them: the flag bits and a count per
// interrupt number, so a test can tell one raise from several.
u32 if7;
u32 raises7[32];
void record_irq7(int n) {
    if (n >= 0 && n < 32) {
        if7 |= 1u << n;
        raises7[n]++;
    }
}
u32 no_read(u32, int) { return 0; }
void no_write(u32, u32, int) {}

u32 timer_offset(int n) { return 0x100 + 4 * (u32)n; }

class Timers : public testing::Test {
protected:
    void SetUp() override {
        timers_reset();
        sched = SchedState{};
        sched_reset();
        machine.ime = machine.ie = machine.if_ = 0;
        machine.dispstat = 0;
        if7 = 0;
        for (u32 &r : raises7) r = 0;
        arm7_device_port = Arm7DevicePort{no_read, no_write, record_irq7};
    }
    void TearDown() override { arm7_device_port_default(); }

    // Starts timer n with a word write: reload in the low half, control with
    // the running bit in the high half.
    static void start(int cpu, int n, u16 reload, u16 control) {
        timer_write(cpu, timer_offset(n), reload | (u32)(control | TM_RUNNING) << 16, 4);
    }
    static u32 counter(int cpu, int n) { return timer_read(cpu, timer_offset(n), 2); }
    static u32 irq_flags(int cpu) { return cpu == 9 ? machine.if_ : if7; }
    static void clear_irq_flags() {
        machine.if_ = 0;
        if7 = 0;
    }
    static TimerState &state(int cpu, int n) { return timers[cpu == 9 ? 0 : 1][n]; }
    // What the scheduler does after each step: cycle counter, then all timers.
    static void step_to(u64 cycle) {
        sched.cycles = cycle;
        timers_update_all(9);
        timers_update_all(7);
    }
};

const int CPUS[] = {9, 7};

// ---- Overflow timing ----------------------------------------------------------

TEST_F(Timers, OverflowAndInterruptAtTheExactCycleForEachPrescaler) {
    struct Case {
        int n;
        u16 prescaler, reload;
        u64 period;  // cycles from start to the first overflow
    } cases[] = {
        {0, 0, 0xFFF0, 16},
        {1, 0, 0x0000, 0x10000},
        {2, 1, 0xFFF0, 16 * 64},
        {3, 1, 0xFFFF, 64},
        {0, 2, 0xFF00, 256 * 256},
        {1, 2, 0xFFFE, 2 * 256},
        {2, 3, 0xFFFE, 2 * 1024},
        {3, 3, 0x0000, 0x10000ull * 1024},
    };
    const u64 begin = 5000;
    for (int cpu : CPUS) {
        for (const Case &c : cases) {
            SetUp();
            SCOPED_TRACE(testing::Message() << "cpu " << cpu << " timer " << c.n << " prescaler " << c.prescaler
                                            << " reload " << c.reload);
            sched.cycles = begin;
            start(cpu, c.n, c.reload, c.prescaler | TM_IRQ);
            EXPECT_EQ(timer_next_event(cpu), begin + c.period);
            EXPECT_EQ(timer_next_event(cpu == 9 ? 7 : 9), ~0ull);  // the other CPU has nothing running

            step_to(begin + c.period - 1);
            EXPECT_EQ(counter(cpu, c.n), 0xFFFFu);
            EXPECT_EQ(irq_flags(cpu), 0u);
            EXPECT_EQ(timer_next_event(cpu), begin + c.period);  // cycles short of a tick still count

            step_to(begin + c.period);
            EXPECT_EQ(counter(cpu, c.n), c.reload);
            EXPECT_EQ(irq_flags(cpu), 1u << (3 + c.n));
            EXPECT_EQ(state(cpu, c.n).leftover, 0u);
            EXPECT_EQ(timer_next_event(cpu), begin + 2 * c.period);

            // And the next one a whole period later, not earlier.
            clear_irq_flags();
            step_to(begin + 2 * c.period - 1);
            EXPECT_EQ(irq_flags(cpu), 0u);
            step_to(begin + 2 * c.period);
            EXPECT_EQ(irq_flags(cpu), 1u << (3 + c.n));
        }
    }
}

TEST_F(Timers, NoInterruptWithoutTheEnableBit) {
    for (int cpu : CPUS) {
        SetUp();
        start(cpu, 2, 0xFFF0, 0);
        step_to(100);
        EXPECT_EQ(counter(cpu, 2), 0xFFF0u + 100 % 16);  // six overflows, then 4 ticks
        EXPECT_EQ(irq_flags(cpu), 0u);
    }
}

TEST_F(Timers, ReadingARunningTimerCountsWholeTicksAndKeepsTheRest) {
    struct Case {
        u16 prescaler;
        u64 after;
        u32 ticks, leftover;
    } cases[] = {
        {3, 1023, 0, 1023},  // not yet a tick
        {3, 1024, 1, 0},
        {3, 1024 * 7 + 5, 7, 5},
        {2, 255, 0, 255},
        {2, 256 * 5 + 7, 5, 7},
        {1, 63, 0, 63},
        {1, 64, 1, 0},
        {1, 130, 2, 2},
        {0, 1, 1, 0},
        {0, 12345, 12345, 0},
    };
    for (int cpu : CPUS) {
        for (const Case &c : cases) {
            SetUp();
            SCOPED_TRACE(testing::Message() << "cpu " << cpu << " prescaler " << c.prescaler << " after " << c.after);
            sched.cycles = 777;
            start(cpu, 1, 0x1000, c.prescaler);
            sched.cycles = 777 + c.after;  // no scheduler step: the read itself catches up
            EXPECT_EQ(counter(cpu, 1), 0x1000u + c.ticks);
            EXPECT_EQ(state(cpu, 1).leftover, c.leftover);
            EXPECT_EQ(state(cpu, 1).last_update, 777 + c.after);
            // A second read at the same cycle changes nothing.
            EXPECT_EQ(counter(cpu, 1), 0x1000u + c.ticks);
            EXPECT_EQ(state(cpu, 1).leftover, c.leftover);
        }
    }
    // Prescaler 3 one cycle after 1,023 leftover cycles: one tick.
    SetUp();
    start(9, 0, 0x2000, 3);
    sched.cycles = 1023;
    EXPECT_EQ(counter(9, 0), 0x2000u);
    sched.cycles = 1024;
    EXPECT_EQ(counter(9, 0), 0x2001u);
}

TEST_F(Timers, ReadsAtEveryWidthAndByte) {
    start(9, 3, 0xAB00, 2 | TM_IRQ);  // control as stored: 0xC2
    sched.cycles = 0x34 * 256;
    const struct {
        u32 offset;
        int width;
        u32 value;
    } cases[] = {
        {0x10C, 4, 0x00C2AB34}, {0x10C, 2, 0xAB34}, {0x10E, 2, 0x00C2}, {0x10C, 1, 0x34},
        {0x10D, 1, 0xAB},       {0x10E, 1, 0xC2},   {0x10F, 1, 0x00},
    };
    for (const auto &c : cases) EXPECT_EQ(timer_read(9, c.offset, c.width), c.value) << std::hex << c.offset;
    // Outside the four timers: nothing, and no harm.
    EXPECT_EQ(timer_read(9, 0x110, 4), 0u);
    EXPECT_EQ(timer_read(9, 0x0FC, 4), 0u);
    timer_write(9, 0x110, 0xFFFFFFFF, 4);
    timer_write(7, 0x0FF, 0xFFFFFFFF, 4);
}

TEST_F(Timers, ReloadFFFFOverflowsOnEveryTick) {
    start(7, 0, 0xFFFF, 1 | TM_IRQ);
    for (u32 tick = 1; tick <= 10; tick++) {
        step_to(tick * 64 - 1);
        EXPECT_EQ(raises7[3], tick - 1);
        step_to(tick * 64);
        EXPECT_EQ(raises7[3], tick) << "tick " << tick;
        EXPECT_EQ(counter(7, 0), 0xFFFFu);
    }
    // The ARM9 the same, watched through its flag.
    start(9, 0, 0xFFFF, 1 | TM_IRQ);  // started now, at cycle 640
    for (u32 tick = 1; tick <= 3; tick++) {
        machine.if_ = 0;
        step_to(640 + tick * 64 - 1);
        EXPECT_EQ(machine.if_, 0u);
        step_to(640 + tick * 64);
        EXPECT_EQ(machine.if_, 1u << 3);
    }
}

// ---- Cascade ----------------------------------------------------------------

TEST_F(Timers, CountUpTimersAdvanceOncePerOverflowBelowThem) {
    for (int cpu : CPUS) {
        SetUp();
        // Timer 0 overflows every 4 cycles; 1 every 3 of those (12 cycles);
        // 2 every 2 of timer 1's (24); 3 on every overflow of 2 (24).
        start(cpu, 0, 0xFFFC, 0);
        start(cpu, 1, 0xFFFD, TM_COUNT_UP | TM_IRQ);
        start(cpu, 2, 0xFFFE, TM_COUNT_UP | TM_IRQ);
        start(cpu, 3, 0xFFFF, TM_COUNT_UP | TM_IRQ);
        // Only timer 0 runs by time.
        EXPECT_EQ(timer_next_event(cpu), 4u);
        u64 first[4] = {0, 0, 0, 0};
        for (u64 cycle = 1; cycle <= 48; cycle++) {
            step_to(cycle);
            for (int n = 1; n <= 3; n++)
                if (!first[n] && (irq_flags(cpu) & (1u << (3 + n)))) first[n] = cycle;
            // Timer 1 shows the overflows of timer 0 so far.
            EXPECT_EQ(counter(cpu, 1), 0xFFFDu + (cycle / 4) % 3) << "cycle " << cycle;
        }
        EXPECT_EQ(first[1], 12u);
        EXPECT_EQ(first[2], 24u);
        EXPECT_EQ(first[3], 24u);
        if (cpu == 7) {
            EXPECT_EQ(raises7[4], 4u);  // 12, 24, 36, 48
            EXPECT_EQ(raises7[5], 2u);
            EXPECT_EQ(raises7[6], 2u);
            EXPECT_EQ(raises7[3], 0u);  // timer 0 has no IRQ enable
        }
        // Stopping timer 0 leaves nothing that runs by time.
        timer_write(cpu, 0x102, 0, 2);
        EXPECT_EQ(timer_next_event(cpu), ~0ull);
    }
}

TEST_F(Timers, CascadeNeedsBothRunningAndCountUp) {
    struct Case {
        u16 control1;  // timer 1's control (running bit included or not)
        u32 counter1;  // timer 1 after 10 cycles
    } cases[] = {
        {TM_RUNNING | TM_COUNT_UP, 0x0005},  // one tick per 2-cycle overflow of timer 0
        {TM_COUNT_UP, 0x0000},               // stopped: counts nothing
        {TM_RUNNING, 0x000A},                // by time: one per cycle, not per overflow
    };
    for (const Case &c : cases) {
        SetUp();
        timer_write(9, 0x104, 0x0000 | (u32)c.control1 << 16, 4);
        start(9, 0, 0xFFFE, 0);
        step_to(10);
        EXPECT_EQ(counter(9, 1), c.counter1) << "control " << c.control1;
    }
}

TEST_F(Timers, TimerZeroIgnoresItsCountUpBit) {
    start(9, 0, 0xFFF0, TM_COUNT_UP | TM_IRQ);
    EXPECT_EQ(timer_next_event(9), 16u);
    step_to(16);
    EXPECT_EQ(machine.if_, 1u << 3);
    // Timer 3 overflowing has nothing above it to count.
    start(9, 3, 0xFFFF, TM_IRQ);
    step_to(17);
    EXPECT_EQ(machine.if_, (1u << 3) | (1u << 6));
}

TEST_F(Timers, ReadingACountUpTimerCatchesUpTheTimerBelow) {
    start(9, 0, 0xFFFE, 0);
    start(9, 1, 0x0000, TM_COUNT_UP);
    // The cycle counter moved without a scheduler step: timer 0 overflowed
    // five times since it was last brought up to date.
    sched.cycles = 10;
    EXPECT_EQ(counter(9, 1), 5u);
}

TEST_F(Timers, LongCatchUpIsExactAndQuick) {
    // 0x2_0003_4567 cycles at one tick each: timer 0 (reload 0) wraps
    // 0x20003 times; timer 1 counts those and itself wraps twice.
    start(7, 0, 0x0000, TM_IRQ);
    start(7, 1, 0x0000, TM_COUNT_UP | TM_IRQ);
    start(7, 2, 0x0000, TM_COUNT_UP);
    step_to(0x200034567ull);
    EXPECT_EQ(counter(7, 0), 0x4567u);
    EXPECT_EQ(counter(7, 1), 0x0003u);
    EXPECT_EQ(counter(7, 2), 0x0002u);
    EXPECT_EQ(if7, (1u << 3) | (1u << 4));

    // Reload 0xFFFF overflows on every one of 3 x 2^32 ticks.
    SetUp();
    start(9, 0, 0xFFFF, TM_IRQ);
    start(9, 1, 0x0000, TM_COUNT_UP);
    step_to(3 * 0x100000000ull + 5);
    EXPECT_EQ(counter(9, 0), 0xFFFFu);
    EXPECT_EQ(counter(9, 1), 5u);  // (3 x 2^32 + 5) mod 0x10000
    EXPECT_EQ(machine.if_, 1u << 3);
}

TEST_F(Timers, ACycleCounterBehindTheTimerCountsAsNoTime) {
    sched.cycles = 1000;
    start(9, 0, 0x1000, 0);
    step_to(1010);
    EXPECT_EQ(counter(9, 0), 0x100Au);
    // The counter went back (a reset under a running timer): nothing wraps.
    step_to(5);
    EXPECT_EQ(counter(9, 0), 0x100Au);
    step_to(8);
    EXPECT_EQ(counter(9, 0), 0x100Du);
}

// ---- Register writes ----------------------------------------------------------

TEST_F(Timers, ControlIsStoredWithOnlyItsUsedBits) {
    timer_write(9, 0x102, 0xFFFF, 2);
    EXPECT_EQ(timer_read(9, 0x102, 2), 0x00C7u);
    EXPECT_EQ(state(9, 0).control, 0x00C7);
    EXPECT_EQ(state(9, 0).reload, 0x0000);
    // The other CPU's timers are separate.
    EXPECT_EQ(state(7, 0).control, 0);
}

TEST_F(Timers, StartStopAndRewriteRules) {
    struct Step {
        u64 at;       // cycle of the write
        u32 offset;   // register offset
        u32 value;
        int width;
        u32 counter;  // read right after the write
    };
    struct Case {
        const char *what;
        Step steps[3];
        int count;
    } cases[] = {
        {"a word write starts from the reload it writes",
         {{0, 0x100, 0x00801234, 4, 0x1234}, {50, 0x100, 0, 0, 0x1234 + 50}},
         2},
        {"a byte write of the control starts the timer",
         {{0, 0x100, 0x4321, 2, 0x0000}, {10, 0x102, 0x80, 1, 0x4321}, {20, 0x100, 0, 0, 0x4321 + 10}},
         3},
        {"rewriting the control of a running timer does not reload",
         {{0, 0x100, 0x00800100, 4, 0x0100}, {40, 0x102, 0xC0, 2, 0x0100 + 40}, {41, 0x100, 0, 0, 0x0100 + 41}},
         3},
        {"a new reload of a running timer waits for the next overflow",
         {{0, 0x100, 0x0080FFF0, 4, 0xFFF0}, {4, 0x100, 0xFFFE, 2, 0xFFF4}, {17, 0x100, 0, 0, 0xFFFF}},
         3},
        {"stopping keeps the count, restarting reloads",
         {{0, 0x100, 0x00800010, 4, 0x0010}, {30, 0x102, 0x00, 2, 0x0010 + 30}, {90, 0x102, 0x80, 2, 0x0010}},
         3},
        {"time before a prescaler change counts under the old one",
         {{0, 0x100, 0x00800000, 4, 0x0000}, {100, 0x102, 0x81, 2, 100}, {100 + 64 * 3, 0x100, 0, 0, 103}},
         3},
    };
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.count; i++) {
            const Step &s = c.steps[i];
            sched.cycles = s.at;
            if (s.width) timer_write(9, s.offset, s.value, s.width);
            EXPECT_EQ(counter(9, 0), s.counter) << "step " << i;
        }
    }
}

TEST_F(Timers, NewReloadTakesEffectAtTheOverflow) {
    start(9, 0, 0xFFF0, 0);
    sched.cycles = 4;
    timer_write(9, 0x100, 0xFFFE, 2);
    step_to(16);
    EXPECT_EQ(counter(9, 0), 0xFFFEu);
    step_to(18);
    EXPECT_EQ(counter(9, 0), 0xFFFEu);  // period is now 2
    EXPECT_EQ(timer_next_event(9), 20u);
}

TEST_F(Timers, AStoppedTimerIsIgnoredByTheScheduler) {
    start(9, 0, 0xFFF0, TM_IRQ);
    timer_write(9, 0x102, TM_IRQ, 2);  // stop
    EXPECT_EQ(timer_next_event(9), ~0ull);
    step_to(100000);
    EXPECT_EQ(counter(9, 0), 0xFFF0u);
    EXPECT_EQ(machine.if_, 0u);
}

// ---- With the scheduler -----------------------------------------------------

TEST_F(Timers, TheSchedulerStopsAtEachOverflow) {
    // ARM9 timer 0: 1,024 cycles per overflow; timer 1 counts them.
    start(9, 0, 0xFFF0, 1 | TM_IRQ);
    start(9, 1, 0x0000, TM_COUNT_UP);
    // ARM7 timer 2: prescaler 3, 3 ticks.
    start(7, 2, 0xFFFD, 3 | TM_IRQ);
    EXPECT_EQ(sched_next_event(), 1024u);

    sched_advance(1023);
    EXPECT_EQ(machine.if_ & (1u << 3), 0u);
    sched_advance(1);
    EXPECT_EQ(machine.if_ & (1u << 3), 1u << 3);
    EXPECT_EQ(counter(9, 1), 1u);

    sched_advance(3 * 1024 - 1025);
    EXPECT_EQ(raises7[5], 0u);
    sched_advance(1);
    EXPECT_EQ(raises7[5], 1u);

    // A long advance passes through every overflow on the way.
    sched_advance(100 * 1024 - sched.cycles);
    EXPECT_EQ(counter(9, 1), 100u);
    EXPECT_EQ(counter(9, 0), 0xFFF0u);
    EXPECT_EQ(raises7[5], 33u);  // every 3,072 cycles
    EXPECT_EQ(state(7, 2).last_update, sched.cycles);
}

}  // namespace
