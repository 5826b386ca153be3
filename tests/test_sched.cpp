// Emulated time: loop-budget charging, scanline events, display interrupts,
// frames and the halt wait.
#include <gtest/gtest.h>
#include <cstdlib>
#include "runtime.h"

namespace {

enum : u16 {
    DS_VBLANK = 1 << 0,
    DS_HBLANK = 1 << 1,
    DS_VCOUNT = 1 << 2,
    DS_VBLANK_IRQ = 1 << 3,
    DS_HBLANK_IRQ = 1 << 4,
    DS_VCOUNT_IRQ = 1 << 5,
};

// DISPSTAT with a VCOUNT compare value (bits 8-15, bit 8 of the value in bit 7).
u16 dispstat_with_compare(u32 line, u16 flags) {
    return (u16)(((line & 0xFF) << 8) | (((line >> 8) & 1) << 7) | flags);
}

// Advances to an absolute cycle.
void advance_to(u64 cycle) {
    ASSERT_GE(cycle, sched.cycles);
    sched_advance(cycle - sched.cycles);
}

u64 line_cycle(u32 line) { return (u64)line * CYCLES_PER_LINE; }

class Sched : public testing::Test {
protected:
    void SetUp() override {
        sched = SchedState{};
        sched_reset();
        loop_budget = 0;
        machine.ime = machine.ie = machine.if_ = 0;
        machine.dispstat = 0;
        dispstat7_status_set(0, 0, 0);
        unsetenv("QM_TICKW");
    }
};

// ---- Loop budget -------------------------------------------------------------

struct TickCase {
    u32 units;
    u64 cycles, busy, min_charge;
};

TEST_F(Sched, TickCheckChargesAtLeastSixteenUnits) {
    const TickCase cases[] = {
        {0, 64, 0, 64},
        {3, 64, 12, 52},
        {16, 64, 64, 0},
        {17, 68, 68, 0},
        {256, 1024, 1024, 0},
        {1000, 4000, 4000, 0},
    };
    for (const TickCase &c : cases) {
        SetUp();
        loop_budget = c.units;
        tick_check(nullptr);
        EXPECT_EQ(sched.cycles, c.cycles) << c.units << " units";
        EXPECT_EQ(sched.busy, c.busy) << c.units << " units";
        EXPECT_EQ(sched.min_charge, c.min_charge) << c.units << " units";
        EXPECT_EQ(loop_budget, 0u);
        EXPECT_EQ(sched.cycles_per_unit, 4);
    }
}

struct TickwCase {
    const char *value;
    i32 per_unit;
};

TEST_F(Sched, TickwOutOfRangeFallsBackOrClamps) {
    const TickwCase cases[] = {
        {"8", 8},
        {"1", 1},
        {"0", 4},
        {"-1", 4},
        {"-4294967295", 4},  // must not wrap into a positive rate
        {"", 4},
        {"fast", 4},
        {"1000000", 1000000},
        {"99999999999", 1000000},
    };
    for (const TickwCase &c : cases) {
        SetUp();
        setenv("QM_TICKW", c.value, 1);
        loop_budget = 16;
        tick_check(nullptr);
        EXPECT_EQ(sched.cycles_per_unit, c.per_unit) << "QM_TICKW=" << c.value;
        EXPECT_EQ(sched.cycles, 16ull * (u64)c.per_unit) << "QM_TICKW=" << c.value;
        // The statistics stay at the standard rate.
        EXPECT_EQ(sched.busy, 64u) << "QM_TICKW=" << c.value;
    }
    unsetenv("QM_TICKW");
}

TEST_F(Sched, TickwIsReadOnce) {
    setenv("QM_TICKW", "2", 1);
    tick_check(nullptr);
    EXPECT_EQ(sched.cycles, 32u);
    setenv("QM_TICKW", "10", 1);
    tick_check(nullptr);
    EXPECT_EQ(sched.cycles, 64u);
    unsetenv("QM_TICKW");
}

// ---- Scanline events ------------------------------------------------------------

TEST_F(Sched, HBlankAndLineEndPoints) {
    advance_to(HBLANK_START - 1);
    EXPECT_EQ(sched.in_hblank, 0);
    EXPECT_EQ(dispstat_get() & DS_HBLANK, 0);
    EXPECT_EQ(sched_next_event(), (u64)HBLANK_START);

    advance_to(HBLANK_START);
    EXPECT_EQ(sched.in_hblank, 1);
    EXPECT_EQ(dispstat_get() & DS_HBLANK, DS_HBLANK);
    EXPECT_EQ(dispstat7_get() & DS_HBLANK, DS_HBLANK);
    EXPECT_EQ(sched.line, 0u);
    EXPECT_EQ(sched_next_event(), (u64)CYCLES_PER_LINE);

    advance_to(CYCLES_PER_LINE - 1);
    EXPECT_EQ(sched.line, 0u);
    advance_to(CYCLES_PER_LINE);
    EXPECT_EQ(sched.line, 1u);
    EXPECT_EQ(sched.line_start, (u64)CYCLES_PER_LINE);
    EXPECT_EQ(sched.in_hblank, 0);
    EXPECT_EQ(dispstat_get() & DS_HBLANK, 0);
    EXPECT_EQ(dispstat7_get() & DS_HBLANK, 0);
    EXPECT_EQ(sched_next_event(), (u64)CYCLES_PER_LINE + HBLANK_START);
}

TEST_F(Sched, HBlankIrqOnlyWhenEnabledAndAlsoInVBlank) {
    for (u16 enable : {(u16)0, (u16)DS_HBLANK_IRQ}) {
        for (u32 line : {0u, 191u, 200u, 262u}) {
            SetUp();
            machine.dispstat = enable;
            advance_to(line_cycle(line) + HBLANK_START - 1);
            machine.if_ = 0;
            advance_to(line_cycle(line) + HBLANK_START);
            EXPECT_EQ(machine.if_ & 2u, enable ? 2u : 0u) << "line " << line;
        }
    }
}

TEST_F(Sched, VBlankFlagCoversLines192To261) {
    struct { u32 line; bool vblank; } cases[] = {
        {191, false}, {192, true}, {230, true}, {261, true}, {262, false},
    };
    for (const auto &c : cases) {
        SetUp();
        advance_to(line_cycle(c.line));
        EXPECT_EQ(sched.line, c.line);
        EXPECT_EQ((dispstat_get() & DS_VBLANK) != 0, c.vblank) << "line " << c.line;
        EXPECT_EQ((dispstat7_get() & DS_VBLANK) != 0, c.vblank) << "line " << c.line;
        advance_to(line_cycle(c.line) + HBLANK_START);
        EXPECT_EQ((dispstat_get() & DS_VBLANK) != 0, c.vblank) << "HBlank of line " << c.line;
    }
    SetUp();
    advance_to(line_cycle(LINES_PER_FRAME));
    EXPECT_EQ(sched.line, 0u);
    EXPECT_EQ(dispstat_get() & DS_VBLANK, 0);
}

TEST_F(Sched, VBlankIrqOnlyWithEnableBitButFrameCountsAlways) {
    for (u16 enable : {(u16)0, (u16)DS_VBLANK_IRQ}) {
        SetUp();
        machine.dispstat = enable;
        advance_to(line_cycle(VBLANK_LINE) - 1);
        EXPECT_EQ(sched.frame, 0u);
        EXPECT_EQ(machine.if_ & 1u, 0u);
        advance_to(line_cycle(VBLANK_LINE));
        EXPECT_EQ(sched.frame, 1u);
        EXPECT_EQ(machine.if_ & 1u, enable ? 1u : 0u);
        // No second VBlank until the next frame's line 192.
        machine.if_ = 0;
        advance_to(CYCLES_PER_FRAME + line_cycle(VBLANK_LINE) - 1);
        EXPECT_EQ(sched.frame, 1u);
        EXPECT_EQ(machine.if_ & 1u, 0u);
        advance_to(CYCLES_PER_FRAME + line_cycle(VBLANK_LINE));
        EXPECT_EQ(sched.frame, 2u);
        EXPECT_EQ(machine.if_ & 1u, enable ? 1u : 0u);
    }
}

TEST_F(Sched, VCountMatchAtCompareLine) {
    // 262 needs the ninth bit (DISPSTAT bit 7); 0 comes when the frame wraps.
    const u32 compares[] = {1, 5, 191, 192, 255, 256, 261, 262, 0};
    for (u32 compare : compares) {
        for (u16 irq : {(u16)0, (u16)DS_VCOUNT_IRQ}) {
            SetUp();
            machine.dispstat = dispstat_with_compare(compare, irq);
            const u64 begin = compare ? line_cycle(compare) : (u64)CYCLES_PER_FRAME;
            advance_to(begin - 1);
            EXPECT_EQ(dispstat_get() & DS_VCOUNT, 0) << "compare " << compare;
            EXPECT_EQ(machine.if_ & 4u, 0u) << "compare " << compare;
            advance_to(begin);
            EXPECT_EQ(sched.line, compare);
            EXPECT_EQ(dispstat_get() & DS_VCOUNT, DS_VCOUNT) << "compare " << compare;
            EXPECT_EQ(machine.if_ & 4u, irq ? 4u : 0u) << "compare " << compare;
            advance_to(begin + HBLANK_START);
            EXPECT_EQ(dispstat_get() & DS_VCOUNT, DS_VCOUNT) << "HBlank, compare " << compare;
            advance_to(begin + CYCLES_PER_LINE);
            EXPECT_EQ(dispstat_get() & DS_VCOUNT, 0) << "next line, compare " << compare;
            // The enable and compare bits stay as written.
            EXPECT_EQ(dispstat_get() & ~7, dispstat_with_compare(compare, irq));
        }
    }
}

TEST_F(Sched, Arm7CompareIsItsOwn) {
    // The ARM7's DISPSTAT compare value is 0 here, the ARM9's is 100.
    machine.dispstat = dispstat_with_compare(100, 0);
    advance_to(line_cycle(100));
    EXPECT_EQ(dispstat_get() & DS_VCOUNT, DS_VCOUNT);
    EXPECT_EQ(dispstat7_get() & DS_VCOUNT, 0);
    advance_to(CYCLES_PER_FRAME);
    EXPECT_EQ(dispstat_get() & DS_VCOUNT, 0);
    EXPECT_EQ(dispstat7_get() & DS_VCOUNT, DS_VCOUNT);
}

// ---- Frames -----------------------------------------------------------------

TEST_F(Sched, FullFrameIsTheSameInAnyChunking) {
    EXPECT_EQ((u64)CYCLES_PER_FRAME, 560190u);
    const u64 chunks[] = {1, 7, 1536, 2130, 99991, CYCLES_PER_FRAME, 2ull * CYCLES_PER_FRAME};
    for (u64 chunk : chunks) {
        SetUp();
        const u64 end = 2ull * CYCLES_PER_FRAME;
        while (sched.cycles < end) sched_advance(std::min<u64>(chunk, end - sched.cycles));
        EXPECT_EQ(sched.cycles, end) << "chunk " << chunk;
        EXPECT_EQ(sched.line, 0u) << "chunk " << chunk;
        EXPECT_EQ(sched.line_start, end) << "chunk " << chunk;
        EXPECT_EQ(sched.in_hblank, 0) << "chunk " << chunk;
        EXPECT_EQ(sched.frame, 2u) << "chunk " << chunk;
    }
}

TEST_F(Sched, AdvanceByZeroChangesNothing) {
    advance_to(HBLANK_START - 10);
    machine.dispstat = DS_VCOUNT | DS_VBLANK_IRQ;  // a status the next event would rewrite
    const SchedState before = sched;
    sched_advance(0);
    EXPECT_EQ(sched.cycles, before.cycles);
    EXPECT_EQ(sched.line, before.line);
    EXPECT_EQ(sched.in_hblank, before.in_hblank);
    EXPECT_EQ(machine.dispstat, DS_VCOUNT | DS_VBLANK_IRQ);
}

TEST_F(Sched, ResetClearsPosition) {
    advance_to(line_cycle(7) + HBLANK_START + 3);
    sched_reset();
    EXPECT_EQ(sched.cycles, 0u);
    EXPECT_EQ(sched.line_start, 0u);
    EXPECT_EQ(sched.line, 0u);
    EXPECT_EQ(sched.in_hblank, 0);
}

// ---- Halt ---------------------------------------------------------------------

TEST_F(Sched, HaltWaitsForEnabledInterrupt) {
    struct { u32 ie; u16 dispstat; u64 wake; } cases[] = {
        {1u << 0, DS_VBLANK_IRQ, line_cycle(VBLANK_LINE)},
        {1u << 1, DS_HBLANK_IRQ, HBLANK_START},
        {1u << 2, dispstat_with_compare(262, DS_VCOUNT_IRQ), line_cycle(262)},
        // An interrupt raised but not enabled does not end the halt.
        {1u << 0, DS_VBLANK_IRQ | DS_HBLANK_IRQ, line_cycle(VBLANK_LINE)},
    };
    for (const auto &c : cases) {
        SetUp();
        machine.ie = c.ie;
        machine.dispstat = c.dispstat;
        halt_wait(nullptr);
        EXPECT_EQ(sched.cycles, c.wake) << "IE " << c.ie;
        EXPECT_EQ(sched.idle, c.wake) << "IE " << c.ie;
        EXPECT_EQ(sched.halt_count, 1u);
    }
}

TEST_F(Sched, HaltWithPendingInterruptReturnsAtOnce) {
    machine.ie = machine.if_ = 1u << 16;
    halt_wait(nullptr);
    EXPECT_EQ(sched.cycles, 0u);
    EXPECT_EQ(sched.idle, 0u);
    EXPECT_EQ(sched.halt_count, 1u);
}

TEST_F(Sched, HaltLimitCountsFromTheHaltNotFromBoot) {
    // Well past 20 s of emulated time, but the halt itself lasts under a frame.
    sched.cycles = sched.line_start = 1200ull * CYCLES_PER_FRAME;
    machine.ie = 1;
    machine.dispstat = DS_VBLANK_IRQ;
    halt_wait(nullptr);
    EXPECT_EQ(sched.cycles, 1200ull * CYCLES_PER_FRAME + line_cycle(VBLANK_LINE));
}

TEST_F(Sched, HaltWithNothingEnabledIsADeadlock) {
    machine.ie = 1u << 18;
    machine.dispstat = DS_VBLANK_IRQ;
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            halt_wait(nullptr);
            // Not reached when the limit works; a distinct code shows it did not.
            std::exit(0);
        },
        testing::ExitedWithCode(2), "ARM9 halted for 20 s with IE=00040000 IF=00000001 \\(deadlock\\)");
}

}  // namespace
