// The interrupt masking primitives and processor waits, the interrupt
// handler table with its one-shot DMA/timer handlers, the IE/IF setters and
// the wait of a thread for an interrupt.
#include <cstdlib>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_os_data.h"
#include "io_recorder.h"

using namespace guest_os_data;

namespace {

std::vector<std::string> trail;
u32 wait_wakes_with;  // the check bits a sleeping thread finds when it wakes

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

class GuestOsIrq : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
        trail.clear();
        use_game_irq_entry(ctx);
        // A thread that sleeps in os_wait_irq wakes after the next interrupt
        // was serviced.
        dispatch_register_host(ADDR(os_sleep_thread), 0, [](CpuContext *c) {
            trail.push_back("sleep " + hex(c->r[0]));
            mem_write32(IRQ_CHECK, mem_read32(IRQ_CHECK) | wait_wakes_with);
        });
    }
    void set_i_bit(bool on) { cpu_set_cpsr(ctx, (cpu_cpsr(ctx) & ~PSR_I) | (on ? (u32)PSR_I : 0u)); }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        call(fn);
        return R(0);
    }
};

// ---- Masking primitives ------------------------------------------------------

TEST_F(GuestOsIrq, NestedSectionsRestoreByValueAndTheOuterRestoreTakesAPendingInterrupt) {
    mem_write32(IRQ_HANDLERS + 0, 0x02300000);
    dispatch_register_host(0x02300000, 0, [](CpuContext *) { trail.push_back("vblank"); });
    machine.ime = 1;
    machine.ie = 1;
    set_i_bit(false);
    const u32 outer = run(irq_disable);
    const u32 inner = run(irq_disable);
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(inner, 0x80u);
    machine.if_ = 1;
    EXPECT_EQ(run(irq_restore, inner), 0x80u);
    EXPECT_TRUE(trail.empty()) << "still disabled after the inner restore";
    EXPECT_EQ(run(irq_restore, outer), 0x80u);
    EXPECT_EQ(trail, std::vector<std::string>{"vblank"});
    EXPECT_EQ(cpu_cpsr(ctx) & PSR_I, 0u);
    EXPECT_EQ(cpu_cpsr(ctx) & 0x1F, (u32)MODE_SYS);
}

TEST_F(GuestOsIrq, EnableRestoreAndTheFiqPairReturnThePreviousBits) {
    set_i_bit(false);
    EXPECT_EQ(run(irq_restore, 0x80), 0u);
    EXPECT_EQ(cpu_cpsr(ctx) & 0xC0, 0x80u);
    EXPECT_EQ(run(irq_get_state), 0x80u);
    // Only IRQ disabled: the pair gives 0x80 back and restores F clear.
    const u32 state = run(irq_fiq_disable);
    EXPECT_EQ(state, 0x80u);
    EXPECT_EQ(cpu_cpsr(ctx) & 0xC0, 0xC0u);
    EXPECT_EQ(run(irq_fiq_restore, state), 0xC0u);
    EXPECT_EQ(cpu_cpsr(ctx) & 0xC0, 0x80u);
    EXPECT_EQ(run(irq_enable), 0x80u);
    EXPECT_EQ(run(irq_get_state), 0u);
    // The condition flags are never touched.
    ctx->n = 1; ctx->z = 0; ctx->c = 1; ctx->v = 1;
    run(irq_disable);
    run(irq_enable);
    EXPECT_EQ(cpu_cpsr(ctx) >> 28, 0xBu);
    EXPECT_EQ(run(cpu_get_mode), (u32)MODE_SYS);
}

TEST_F(GuestOsIrq, SpinWaitRunsAQuarterOfItsCountPlusOnePass) {
    const struct { u32 count, passes; } cases[] = {{0, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {101, 26}};
    for (const auto &c : cases) {
        loop_budget = 0;
        run(os_spin_wait, c.count);
        EXPECT_EQ(loop_budget, c.passes) << c.count;
    }
    // A long spin is emulated time: 0x28E900 cycles is about 80 ms.
    const u64 start = sched.cycles;
    run(os_spin_wait, 0x28E900);
    EXPECT_GE(sched.cycles - start, 0x28E900u - 1024);
    EXPECT_LE(sched.cycles - start, 0x28E900u + 1024);
}

TEST_F(GuestOsIrq, CountLeadingZeros) {
    const struct { u32 value, zeros; } cases[] = {{0, 32}, {1, 31}, {0x80000000, 0}, {0x00010000, 15}, {0xFFFF, 16}};
    for (const auto &c : cases) EXPECT_EQ(run(count_leading_zeros, c.value), c.zeros) << std::hex << c.value;
}

TEST_F(GuestOsIrq, VblankWaitWaitsForTheNextOneEvenWhenOneWasJustServiced) {
    mem_write32(IRQ_CHECK, 1);  // a VBlank was just serviced
    wait_wakes_with = 1;
    call(os_wait_vblank_irq);
    EXPECT_EQ(trail, std::vector<std::string>{"sleep " + hex(IRQ_QUEUE_HEAD)});
}

TEST_F(GuestOsIrq, HaltRunsTimeUntilAnEnabledInterruptIsPending) {
    machine.ime = 1;
    machine.ie = 1;  // VBlank
    mem_write16(0x04000004, 8);
    set_i_bit(true);
    R(0) = 0x1234;
    call(os_halt);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(sched.line, 192u) << "woke at the start of the vertical blank";
    EXPECT_NE(machine.if_ & 1, 0u);
}

TEST(GuestOsIrqDeath, TerminateAndAHaltNothingCanEndStopWithAReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        GuestFn fn;
        const char *message;
    };
    for (Case c : {Case{os_terminate, "os_terminate called from 02012340 .interrupts off, halted"},
                   Case{os_halt, "halted at 02012340 with every interrupt disabled .IE=0."}}) {
        EXPECT_EXIT(
            {
                setenv("QM_NOCRASHFILE", "1", 1);
                memset(&machine, 0, sizeof machine);
                cpu_reset();
                sched_reset();
                machine.ime = 1;
                machine.if_ = 1;  // pending, but masked
                cpu_ctx->r[14] = 0x02012340;
                cpu_ctx->r[13] = 0x02300000;
                c.fn(cpu_ctx);
            },
            testing::ExitedWithCode(2), c.message);
    }
}

// ---- Handler table and one-shot DMA/timer handlers ----------------------------------

TEST_F(GuestOsIrq, SetIrqHandlerPutsDmaAndTimerHandlersIntoTheirEntries) {
    for (u32 a = IRQ_ENTRIES; a < IRQ_ENTRIES + 96; a += 4) mem_write32(a, 0xEEEEEEEE);
    const u32 slot3 = mem_read32(IRQ_HANDLERS + 12), slot8 = mem_read32(IRQ_HANDLERS + 32);
    run(os_set_irq_handler, 0x00400109, 0x02300000);  // bit 22 has no slot
    EXPECT_EQ(mem_read32(IRQ_HANDLERS + 0), 0x02300000u);
    EXPECT_EQ(mem_read32(IRQ_HANDLERS + 12), slot3);
    EXPECT_EQ(mem_read32(IRQ_HANDLERS + 32), slot8);
    EXPECT_EQ(mem_read32(IRQ_HANDLERS + 88), 0u) << "past the table";
    for (u32 entry : {0u, 4u}) {
        EXPECT_EQ(mem_read32(IRQ_ENTRIES + 12 * entry + 0), 0x02300000u) << entry;
        EXPECT_EQ(mem_read32(IRQ_ENTRIES + 12 * entry + 4), 1u) << entry;
        EXPECT_EQ(mem_read32(IRQ_ENTRIES + 12 * entry + 8), 0u) << entry;
    }
    EXPECT_EQ(mem_read32(IRQ_ENTRIES + 12 * 1), 0xEEEEEEEEu);

    const struct { u32 mask, handler; } lookups[] = {
        {0, 0}, {0x00400000, 0}, {0x0109, 0x02300000}, {0x0102, ADDR(irq_default_handler)}};
    for (const auto &l : lookups) EXPECT_EQ(run(os_get_irq_handler, l.mask), l.handler) << std::hex << l.mask;
    mem_write32(IRQ_ENTRIES + 12 * 5, 0x02300100);  // timer 1
    EXPECT_EQ(run(os_get_irq_handler, 0x0210), 0x02300100u) << "the lowest bit answers";
}

TEST_F(GuestOsIrq, ATimerHandlerRunsOnceAndItsInterruptStaysEnabled) {
    dispatch_register_host(0x02300000, 0, [](CpuContext *c) { trail.push_back("timer " + hex(c->r[0])); });
    machine.ime = 1;
    run(os_set_timer_irq_handler, 2, 0x02300000, 0xABC);
    EXPECT_EQ(machine.ie, 1u << 5);
    set_i_bit(false);
    for (int round = 0; round < 2; round++) {
        mem_write32(IRQ_CHECK, 0);
        machine.if_ = 1u << 5;
        irq_check(ctx);
        EXPECT_EQ(machine.if_, 0u);
        EXPECT_EQ(mem_read32(IRQ_CHECK), 1u << 5) << round;
        EXPECT_EQ(machine.ie, 1u << 5) << round;
    }
    EXPECT_EQ(trail, std::vector<std::string>{"timer abc"});
    EXPECT_EQ(cpu_cpsr(ctx) & 0xFF, (u32)MODE_SYS);
}

TEST_F(GuestOsIrq, ADmaHandlerKeepsItsInterruptOnlyWhenItWasEnabledBefore) {
    dispatch_register_host(0x02300000, 0, [](CpuContext *c) { trail.push_back("dma " + hex(c->r[0])); });
    machine.ime = 1;
    set_i_bit(true);
    for (bool enabled_before : {false, true}) {
        machine.ie = enabled_before ? 1u << 9 : 0;
        run(os_set_dma_irq_handler, 1, 0x02300000, 7);
        EXPECT_EQ(machine.ie, 1u << 9);
        machine.if_ = 1u << 9;
        set_i_bit(false);
        irq_check(ctx);
        set_i_bit(true);
        EXPECT_EQ(machine.ie, enabled_before ? 1u << 9 : 0u) << enabled_before;
    }
    EXPECT_EQ(trail, (std::vector<std::string>{"dma 7", "dma 7"}));
}

TEST_F(GuestOsIrq, IeAndIfSettersWorkWithImeOffAndReturnThePreviousValue) {
    machine.ime = 1;
    machine.ie = 0x11;
    EXPECT_EQ(run(os_enable_irq_mask, 0x100), 0x11u);
    EXPECT_EQ(machine.ie, 0x111u);
    EXPECT_EQ(run(os_disable_irq_mask, 0x10), 0x111u);
    EXPECT_EQ(machine.ie, 0x101u);
    EXPECT_EQ(run(os_set_irq_mask, 0x8), 0x101u);
    EXPECT_EQ(machine.ie, 0x8u);
    machine.if_ = 0x18;
    EXPECT_EQ(run(os_reset_irq_request, 0x8), 0x18u);
    EXPECT_EQ(machine.if_, 0x10u);
    EXPECT_EQ(machine.ime, 1u);
    // IME is off around each update.
    IoRecorder rec;
    rec.start();
    run(os_enable_irq_mask, 1);
    EXPECT_EQ(rec.stop(), (std::vector<std::string>{"w16 04000208=00000000", "w32 04000210=00000009",
                                                    "w16 04000208=00000001"}));
}

TEST_F(GuestOsIrq, WaitIrqSleepsUntilTheBitWasServiced) {
    // Clear 0 with the bit already serviced: no sleep.
    mem_write32(IRQ_CHECK, 0x10);
    run(os_wait_irq, 0, 0x18);
    EXPECT_TRUE(trail.empty());
    // Clear 1: the old mark does not count; an unrelated wake-up sleeps again.
    wait_wakes_with = 0;
    static int wakes;
    wakes = 0;
    dispatch_register_host(ADDR(os_sleep_thread), 0, [](CpuContext *) {
        trail.push_back("sleep");
        if (++wakes == 3) mem_write32(IRQ_CHECK, mem_read32(IRQ_CHECK) | 0x8);
    });
    run(os_wait_irq, 1, 0x18);
    EXPECT_EQ(trail, (std::vector<std::string>{"sleep", "sleep", "sleep"}));
    EXPECT_EQ(mem_read32(IRQ_CHECK), 0x8u);
}

TEST_F(GuestOsIrq, InitEmptiesTheWaitQueueAndWritesTheStackGuards) {
    mem_write32(IRQ_QUEUE_HEAD, 0x02200000);
    mem_write32(IRQ_QUEUE_HEAD + 4, 0x02200000);
    call(os_init_irq_table);
    EXPECT_EQ(mem_read32(IRQ_QUEUE_HEAD), 0u);
    EXPECT_EQ(mem_read32(IRQ_QUEUE_HEAD + 4), 0u);
    call(os_init_irq_stack_guard);
    EXPECT_EQ(mem_read32(0x027E3F7C), 0xFDDB597Du);
    EXPECT_EQ(mem_read32(0x027E3A80), 0x7BF9DD5Bu);
}

}  // namespace
