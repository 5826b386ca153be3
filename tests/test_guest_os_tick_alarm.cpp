// The system tick on timer 0 and the alarms on timer 1, through the game's
// own interrupt entry and dispatcher: the tick's carry over the 16-bit
// counter, alarm order, long and overdue delays, periodic alarms, alarms
// set or cancelled from inside handlers, and the reports for misuse.
#include <cstdlib>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_os_data.h"
#include "io_recorder.h"

using namespace guest_os_data;

namespace {

enum : u32 {
    TM0 = 0x04000100,
    TM1 = 0x04000104,
    TICK_INITIALISED = 0x0205AD14,
    OVERFLOWS = 0x0205AD1C,
    ALARM_FIRST = 0x0205AD28,
    ALARM_LAST = 0x0205AD2C,
    ALARMS = 0x02200000,  // alarm records, 64 bytes apart
    HANDLER = 0x02300000, // the test's alarm handler: records its argument
};

u32 alarm(u32 i) { return ALARMS + 64 * i; }

struct Fired {
    u32 argument;
    u64 tick;
};
std::vector<Fired> fired;
void (*on_fire)(CpuContext *, u32 argument);

class GuestTickAlarm : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
        timers_reset();
        use_game_irq_entry(ctx);
        fired.clear();
        on_fire = nullptr;
        dispatch_register_host(HANDLER, 0, [](CpuContext *c) {
            const u32 argument = c->r[0];
            os_get_tick(c);
            fired.push_back({argument, (u64)c->r[1] << 32 | c->r[0]});
            if (on_fire) on_fire(c, argument);
        });
    }
    void TearDown() override {
        timers_reset();
        GuestTest::TearDown();
    }
    // Timer 0 stopped at `value`.
    void set_counter(u16 value) {
        mem_write16(TM0, value);
        mem_write16(TM0 + 2, 0x80);
        mem_write16(TM0 + 2, 0);
    }
    void set_count(u64 count) {
        mem_write32(OVERFLOWS, (u32)count);
        mem_write32(OVERFLOWS + 4, (u32)(count >> 32));
    }
    u64 tick() {
        call(os_get_tick);
        return (u64)R(1) << 32 | R(0);
    }
    // Tick, alarms and interrupts running, as the game's start-up leaves them.
    void start() {
        machine.ime = 1;
        call(os_init_tick);
        call(os_init_alarm);
        cpu_set_cpsr(ctx, MODE_SYS);  // I clear
    }
    void set_alarm(u32 a, u64 delay, u32 argument, u32 handler = HANDLER) {
        R(0) = a;
        call(os_create_alarm);
        R(0) = a;
        R(1) = (u32)delay;
        R(2) = (u32)(delay >> 32);
        R(3) = handler;
        stack_args({argument});
        call(os_set_alarm);
        SP += 4;
    }
    // Emulated time passes: the ARM9 spins for `ticks` system ticks.
    void run_ticks(u64 ticks) {
        const u64 cycles = ticks * 64;
        for (u64 done = 0; done < cycles; done += 0x100000) {
            R(0) = (u32)std::min<u64>(0x100000, cycles - done);
            call(os_spin_wait);
        }
    }
};

// ---- Tick -----------------------------------------------------------------------

TEST_F(GuestTickAlarm, TickJoinsTheCountAndTheCounter) {
    const struct { u64 count; u16 counter; bool pending; u64 tick; } cases[] = {
        {0, 0x1234, false, 0x1234},
        {7, 0x0005, true, 8 * 65536ull + 5},
        {7, 0xFFF0, true, 7 * 65536ull + 0xFFF0},
        {7, 0x7FFF, true, 8 * 65536ull + 0x7FFF},
        {0x0000FFFFFFFFFFFFull, 0x1234, false, 0xFFFFFFFFFFFF1234ull},
        {0x1234000100000002ull, 0x0001, false, 0x0001000000020001ull},
    };
    for (const auto &c : cases) {
        set_count(c.count);
        set_counter(c.counter);
        machine.if_ = c.pending ? 8 : 0;
        EXPECT_EQ(tick(), c.tick) << std::hex << c.count << " " << c.counter;
        call(os_get_tick_lo);
        EXPECT_EQ(R(0), c.counter);
    }
}

TEST_F(GuestTickAlarm, TheOverflowInterruptCarriesIntoTheHighWordAndKeepsCounting) {
    start();
    EXPECT_EQ(mem_read16(0x0205AD10), 3u) << "timers 0 and 1 reserved";
    set_count(0xFFFFFFFF);
    u64 last = tick();
    EXPECT_EQ(last >> 16, 0xFFFFFFFFull);
    for (int period = 0; period < 3; period++) {
        run_ticks(0x8000);
        const u64 now = tick();
        EXPECT_GT(now, last);
        last = now;
    }
    // One overflow in 0x18000 ticks, carried into the high word.
    EXPECT_EQ(mem_read32(OVERFLOWS), 0u);
    EXPECT_EQ(mem_read32(OVERFLOWS + 4), 1u);
    EXPECT_EQ(last >> 16, 0x100000000ull);
    // A second start changes nothing.
    call(os_init_tick);
    EXPECT_EQ(mem_read32(OVERFLOWS + 4), 1u);
    EXPECT_GE(tick(), last);
    EXPECT_EQ(mem_read16(TICK_INITIALISED), 1u);
}

// ---- Alarms ---------------------------------------------------------------------

TEST_F(GuestTickAlarm, AlarmsFireInTickOrderFromTheTimerInterrupt) {
    start();
    const u64 t0 = tick();
    // Equal ticks keep the order they were set in; a long delay takes
    // several full timer periods; a delay of 0 fires on the next tick.
    set_alarm(alarm(0), 3000, 0xA);
    set_alarm(alarm(1), 3000, 0xB);
    set_alarm(alarm(2), 0x18000, 0xC);
    set_alarm(alarm(3), 500, 0xD);
    set_alarm(alarm(4), 0, 0xE);
    set_alarm(alarm(5), 40000, 0xF);
    R(0) = alarm(5);
    R(1) = 77;
    call(os_set_alarm_tag);
    R(0) = 77;
    call(os_cancel_alarms_by_tag);
    run_ticks(0x19000);
    std::vector<u32> order;
    for (const Fired &f : fired) order.push_back(f.argument);
    EXPECT_EQ(order, (std::vector<u32>{0xE, 0xD, 0xA, 0xB, 0xC}));
    const u64 due[] = {0, 500, 3000, 3000, 0x18000};
    for (size_t i = 0; i < fired.size() && i < 5; i++) {
        EXPECT_GE(fired[i].tick, t0 + due[i]) << i;
        EXPECT_LT(fired[i].tick, t0 + due[i] + 100) << i;
    }
    EXPECT_EQ(mem_read32(ALARM_FIRST), 0u);
    EXPECT_EQ(mem_read32(ALARM_LAST), 0u);
    for (u32 i = 0; i < 6; i++) EXPECT_EQ(mem_read32(alarm(i)), 0u) << "free again: " << i;
    EXPECT_NE(mem_read32(IRQ_CHECK) & 0x10, 0u);
}

TEST_F(GuestTickAlarm, PeriodicAlarmsAndHandlersThatSetOrCancelAlarms) {
    start();
    set_count(5);
    const u64 now = tick();
    // A periodic alarm whose start is past fires first at the next multiple
    // of its period after now; on its third firing its handler cancels it.
    const u32 periodic = alarm(0);
    R(0) = periodic;
    call(os_create_alarm);
    mem_write32(periodic + 0, HANDLER);
    mem_write32(periodic + 4, 0x50);
    const u64 start_tick = now - 12000, period = 5000;
    mem_write32(periodic + 28, (u32)period);
    mem_write32(periodic + 32, 0);
    mem_write32(periodic + 36, (u32)start_tick);
    mem_write32(periodic + 40, (u32)(start_tick >> 32));
    R(0) = periodic;
    R(1) = 0xDEAD;  // ignored for a periodic alarm
    R(2) = 0xDEAD;
    const u32 state = cpu_cpsr(ctx);
    cpu_set_cpsr(ctx, state | PSR_I);
    call(os_insert_alarm);
    cpu_set_cpsr(ctx, state);
    const u64 first_fire = start_tick + 3 * period;
    EXPECT_EQ((u64)mem_read32(periodic + 16) << 32 | mem_read32(periodic + 12), first_fire);
    // A one-shot alarm whose handler sets it again once.
    set_alarm(alarm(1), 7000, 0x61);
    static int periodic_runs;
    periodic_runs = 0;
    on_fire = [](CpuContext *c, u32 argument) {
        if (argument == 0x61) {
            const u32 saved_sp = c->r[13];
            c->r[13] -= 4;
            mem_write32(c->r[13], 0x62);
            c->r[0] = alarm(1);
            c->r[1] = 2000;
            c->r[2] = 0;
            c->r[3] = HANDLER;
            c->r[14] = 0x02300010;
            os_set_alarm(c);
            c->r[13] = saved_sp;
        } else if (argument == 0x50 && ++periodic_runs == 3) {
            c->r[0] = alarm(0);
            c->r[14] = 0x02300010;
            os_cancel_alarm(c);
        }
    };
    run_ticks(40000);
    std::vector<std::pair<u32, u64>> seen;
    for (const Fired &f : fired) seen.push_back({f.argument, f.tick});
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, 0x50u);
    EXPECT_GE(seen[0].second, first_fire);
    EXPECT_EQ(seen[1].first, 0x61u);
    EXPECT_EQ(seen[2].first, 0x50u);
    EXPECT_GE(seen[2].second, first_fire + period);
    EXPECT_EQ(seen[3].first, 0x62u) << "set again from its own handler";
    EXPECT_EQ(seen[4].first, 0x50u);
    EXPECT_GE(seen[4].second, first_fire + 2 * period);
    EXPECT_LT(seen[4].second, first_fire + 2 * period + 100);
    EXPECT_EQ(mem_read32(periodic + 0), 0u);
    EXPECT_EQ(mem_read32(periodic + 28), 0u);
    EXPECT_EQ(mem_read32(ALARM_FIRST), 0u);
}

TEST_F(GuestTickAlarm, OnlyANewFirstAlarmProgramsTheTimer) {
    start();
    set_alarm(alarm(0), 20000, 1);
    auto timer1_writes = [&](u64 delay, u32 a) {
        IoRecorder rec;
        rec.start();
        set_alarm(a, delay, 2);
        std::vector<std::string> out;
        for (const std::string &line : rec.stop())
            if (line.find(" 04000104=") != std::string::npos || line.find(" 04000106=") != std::string::npos)
                out.push_back(line);
        return out;
    };
    EXPECT_TRUE(timer1_writes(30000, alarm(1)).empty());
    EXPECT_EQ(timer1_writes(10000, alarm(2)).size(), 3u);
    EXPECT_EQ(mem_read32(ALARM_FIRST), alarm(2));
}

TEST_F(GuestTickAlarm, TimerOneRunsForTheRestOfTheDelayOrAFullPeriod) {
    // The tick stands still at 0x50000 (timer 0 stopped), so the delta is
    // exactly the alarm's fire tick minus that.
    set_count(5);
    set_counter(0);
    const struct { i64 delta; u32 reload; } cases[] = {
        {-5, 0xFFFE}, {-1, 0xFFFE}, {0, 0xFFFF}, {1, 0xFFFE}, {0x1234, 0xEDCB}, {0xFFFF, 0}, {0x10000, 0}, {0x7FFFFFFF, 0}};
    for (const auto &c : cases) {
        const u64 fire = 0x50000 + (u64)c.delta;
        mem_write32(alarm(0) + 12, (u32)fire);
        mem_write32(alarm(0) + 16, (u32)(fire >> 32));
        IoRecorder rec;
        rec.start();
        R(0) = alarm(0);
        call(os_arm_alarm_timer);
        char reload[40];
        snprintf(reload, sizeof reload, "w16 04000104=%08x", c.reload);
        EXPECT_EQ(rec.stop(), (std::vector<std::string>{"w16 04000106=00000000", "w16 04000208=00000000",
                                                        "w32 04000210=00000010", "w16 04000208=00000000", reload,
                                                        "w16 04000106=000000c1", "w16 04000208=00000000",
                                                        "w32 04000210=00000010", "w16 04000208=00000000"}))
            << c.delta;
        EXPECT_EQ(mem_read32(IRQ_ENTRIES + 12 * 5), ADDR(os_alarm_timer_callback));
    }
}

TEST_F(GuestTickAlarm, CancellingFreeAlarmsOrTagZeroChangesNothing) {
    start();
    set_alarm(alarm(0), 1000, 1);
    set_alarm(alarm(1), 2000, 2);  // tag 0
    R(0) = 0;
    call(os_cancel_alarms_by_tag);
    R(0) = alarm(2);
    call(os_create_alarm);
    R(0) = alarm(2);
    call(os_cancel_alarm);
    EXPECT_EQ(mem_read32(ALARM_FIRST), alarm(0));
    EXPECT_EQ(mem_read32(ALARM_LAST), alarm(1));
    // Cancelling the first alarm leaves the second first.
    R(0) = alarm(0);
    call(os_cancel_alarm);
    EXPECT_EQ(mem_read32(ALARM_FIRST), alarm(1));
    EXPECT_EQ(mem_read32(alarm(1) + 20), 0u);
    R(0) = alarm(1);
    call(os_cancel_alarm);
    EXPECT_EQ(mem_read32(ALARM_FIRST), 0u);
    EXPECT_EQ(mem_read32(ALARM_LAST), 0u);
    run_ticks(0x1000);
    EXPECT_TRUE(fired.empty());
}

TEST_F(GuestTickAlarm, MisuseStopsWithAReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("QM_NOCRASHFILE", "1", 1);
    start();
    set_alarm(alarm(0), 1000, 1);
    auto set_again = [&] {
        R(0) = alarm(0);
        R(1) = 1000;
        R(2) = 0;
        R(3) = HANDLER;
        stack_args({1});
        call(os_set_alarm);
    };
    EXPECT_EXIT(set_again(), testing::ExitedWithCode(2), "os_terminate called from 0200ebac");
    // An alarm armed twice with a zero handler (it counts as free) links
    // the list into a circle; the next walk reports it instead of spinning.
    set_alarm(alarm(1), 5000, 0, 0);
    set_alarm(alarm(1), 5000, 0, 0);
    EXPECT_EXIT(set_alarm(alarm(2), 9000, 3), testing::ExitedWithCode(2), "alarm list from .* does not end");
}

TEST_F(GuestTickAlarm, ValarmInitClearsItsStateOnce) {
    for (u32 i = 0; i < 20; i += 4) mem_write32(0x0205AD30 + i, 0xEEEEEEEE);
    mem_write16(0x0205AD30, 0);
    machine.ie = 0xFF;
    call(os_init_valarm);
    EXPECT_EQ(mem_read16(0x0205AD30), 1u);
    for (u32 i = 4; i < 20; i += 4) EXPECT_EQ(mem_read32(0x0205AD30 + i), 0u);
    EXPECT_EQ(machine.ie, 0xFBu);
    mem_write32(0x0205AD34, 5);
    call(os_init_valarm);
    EXPECT_EQ(mem_read32(0x0205AD34), 5u);
}

}  // namespace
