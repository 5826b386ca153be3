// The game's interrupt entry, its thread switch at interrupt time (on the
// runtime's fibers), the VBlank handler and the HBlank screen effects.
#include <cstdio>
#include <string>
#include <vector>
#include "fiber_runner.h"
#include "guest_fixture.h"
#include "io_recorder.h"

namespace {

enum : u32 {
    HANDLERS = 0x027E0014,
    IRQ_QUEUE_HEAD = 0x027E0220,
    IRQ_QUEUE_TAIL = 0x027E0224,
    SCHED_LOCK = 0x027E028C,
    RESCHEDULE = 0x027E02A0,
    CURRENT = 0x027E02A4,
    THREAD_LIST = 0x027E02A8,
    SWITCH_CALLBACK = 0x027E02AC,
    VBLANK_LIST = 0x027E08E4,
    IRQ_CHECK = 0x027E3FF8,
    THREAD_INFO = 0x01FFA634,
    MARKER = 0xFFFF029C,

    FX_PHASE = 0x027E080C,
    FX_INDEX = 0x027E080E,
    FX_MODE = 0x027E0810,
    FX_RECORD1 = 0x027E081C + 100,
    POWCNT1 = 0x04000304,
};

std::vector<std::string> trail;

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

class GuestIrq : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        fibers_reset();
        trail.clear();
        function_table_use(&guest_function_table);
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
        mem_write32(dtcm_base + 0x3FFC, ADDR(irq_entry));
        ctx->banked_sp[cpu_bank_index(MODE_IRQ)] = 0x02380000;
        cpu_set_cpsr(ctx, MODE_SYS);
    }
    void TearDown() override {
        fibers_reset();
        GuestTest::TearDown();
    }
};

// ---- One interrupt per entry ---------------------------------------------------

TEST_F(GuestIrq, ServesTheLowestPendingInterruptAndAcknowledgesOnlyIt) {
    dispatch_register_host(0x02050000, 0, [](CpuContext *) { trail.push_back("vblank if=" + hex(machine.if_)); });
    dispatch_register_host(0x02050100, 0, [](CpuContext *) { trail.push_back("hblank if=" + hex(machine.if_)); });
    mem_write32(HANDLERS + 0, 0x02050000);
    mem_write32(HANDLERS + 4, 0x02050100);
    machine.ime = 1;
    machine.ie = 3;
    machine.if_ = 3;
    for (u32 i = 0; i <= 12; i++) ctx->r[i] = 0x100 + i;
    irq_check(ctx);
    EXPECT_EQ(trail, (std::vector<std::string>{"vblank if=2"}));
    EXPECT_EQ(machine.if_, 2u);
    irq_check(ctx);
    EXPECT_EQ(trail, (std::vector<std::string>{"vblank if=2", "hblank if=0"}));
    EXPECT_EQ(machine.if_, 0u);
    // The interrupted code continues with its registers and mode.
    for (u32 i = 0; i <= 12; i++) EXPECT_EQ(ctx->r[i], 0x100 + i) << i;
    EXPECT_EQ(ctx->control & 0xFF, (u32)MODE_SYS);
    EXPECT_EQ(ctx->banked_sp[cpu_bank_index(MODE_IRQ)], 0x02380000u);
}

TEST_F(GuestIrq, TheLowestNumberedBitGoesFirst) {
    static u32 served;
    dispatch_register_host(0x02050000, 0, [](CpuContext *) { served = machine.if_; });
    for (u32 n = 0; n < 32; n++) mem_write32(HANDLERS + 4 * n, 0x02050000);
    struct Case {
        u32 pending, bit;
    };
    for (Case c : {Case{0x80000000, 31}, Case{0x00050000, 16}, Case{0x00040100, 8}, Case{0xFFFFFFFF, 0}}) {
        machine.ime = 1;
        machine.ie = 0xFFFFFFFF;
        machine.if_ = c.pending;
        irq_check(ctx);
        EXPECT_EQ(c.pending ^ served, 1u << c.bit) << std::hex << c.pending;
        EXPECT_EQ(machine.if_, c.pending & ~(1u << c.bit));
    }
}

TEST_F(GuestIrq, NothingIsServedWhileTheMasterEnableIsOffOrNothingIsPending) {
    dispatch_register_host(0x02050000, 0, [](CpuContext *) { trail.push_back("handler"); });
    mem_write32(HANDLERS, 0x02050000);
    struct Case {
        u32 ime, ie, if_;
    };
    for (Case c : {Case{0, 1, 1}, Case{1, 2, 1}}) {
        machine.ime = c.ime;
        machine.ie = c.ie;
        machine.if_ = c.if_;
        call(irq_entry);
        EXPECT_TRUE(trail.empty());
        EXPECT_EQ(machine.if_, c.if_);
    }
}

// ---- Waking and rescheduling ---------------------------------------------------

TEST_F(GuestIrq, WakingTheInterruptQueueWithTheCurrentThreadBestOnlyClearsTheRequest) {
    const u32 t0 = 0x02200000, t1 = 0x02200200, t2 = 0x02200400;
    for (u32 a = t0; a < t0 + 0x100; a += 4) mem_write32(a, 0xEEEEEEEE);
    mem_write32(t0 + 100, 1);
    mem_write32(t0 + 104, t1);
    mem_write32(t1 + 104, t2);
    mem_write32(t2 + 104, 0);
    mem_write32(CURRENT, t0);
    mem_write32(THREAD_LIST, t0);
    // t1 and t2 wait for an interrupt.
    mem_write32(IRQ_QUEUE_HEAD, t1);
    mem_write32(IRQ_QUEUE_TAIL, t2);
    for (u32 t : {t1, t2}) {
        mem_write32(t + 100, 0);
        mem_write32(t + 120, IRQ_QUEUE_HEAD);
    }
    mem_write32(t1 + 128, t2);
    mem_write32(t2 + 124, t1);
    mem_write32(SWITCH_CALLBACK, 0x02050100);
    dispatch_register_host(0x02050100, 0, [](CpuContext *) { trail.push_back("callback"); });
    dispatch_register_host(0x02050000, 0, [](CpuContext *) {});
    mem_write32(HANDLERS + 4 * 3, 0x02050000);
    machine.ime = 1;
    machine.ie = machine.if_ = 1u << 3;
    irq_check(ctx);

    for (u32 t : {t1, t2}) {
        EXPECT_EQ(mem_read32(t + 100), 1u);
        EXPECT_EQ(mem_read32(t + 120), 0u);
        EXPECT_EQ(mem_read32(t + 124), 0u);
        EXPECT_EQ(mem_read32(t + 128), 0u);
    }
    EXPECT_EQ(mem_read32(IRQ_QUEUE_HEAD), 0u);
    EXPECT_EQ(mem_read32(IRQ_QUEUE_TAIL), 0u);
    EXPECT_EQ(mem_read16(RESCHEDULE), 0u);
    EXPECT_EQ(mem_read32(CURRENT), t0);
    EXPECT_TRUE(trail.empty());
    for (u32 a = t0; a < t0 + 100; a += 4) EXPECT_EQ(mem_read32(a), 0xEEEEEEEEu) << std::hex << a;
    EXPECT_EQ(ctx->control & 0xFF, (u32)MODE_SYS);
}

TEST_F(GuestIrq, AnEmptyInterruptQueueRequestsNoReschedule) {
    dispatch_register_host(0x02050000, 0, [](CpuContext *) {});
    mem_write32(HANDLERS, 0x02050000);
    mem_write32(THREAD_LIST, 0x02200000);  // a ready thread that is not current
    mem_write32(0x02200000 + 100, 1);
    mem_write32(CURRENT, 0x02200200);
    machine.ime = machine.ie = machine.if_ = 1;
    irq_check(ctx);
    EXPECT_EQ(mem_read16(RESCHEDULE), 0u);
    EXPECT_EQ(mem_read32(CURRENT), 0x02200200u);
}

TEST_F(GuestIrq, WaitListWakeAll) {
    const u32 list = 0x02210000, a = 0x02200000, b = 0x02200200;
    struct Case {
        i32 count;
        u32 lock;
        u32 woken, request;
    };
    for (Case c : {Case{2, 0, 1, 1}, Case{2, 1, 1, 0}, Case{0, 0, 0, 0}, Case{-1, 0, 0, 0}}) {
        mem_write32(list, (u32)c.count);
        mem_write32(list + 4, a);
        mem_write32(list + 8, b);
        mem_write32(a + 100, 0);
        mem_write32(b + 100, 0);
        mem_write32(SCHED_LOCK, c.lock);
        mem_write16(RESCHEDULE, 0);
        ctx->r[0] = list;
        call(wait_list_wake_all);
        EXPECT_EQ(mem_read32(a + 100), c.woken) << c.count << " " << c.lock;
        EXPECT_EQ(mem_read32(b + 100), c.woken);
        EXPECT_EQ(mem_read16(RESCHEDULE), c.request);
        EXPECT_EQ((i32)mem_read32(list), c.woken ? 0 : c.count);
    }
}

TEST_F(GuestIrq, VBlankWakesTheFrameWaitersAndMarksTheCheckWord) {
    mem_write32(VBLANK_LIST, 1);
    mem_write32(VBLANK_LIST + 4, 0x02200000);
    mem_write32(IRQ_CHECK, 0x10);
    call(vblank_handler);
    EXPECT_EQ(mem_read32(0x02200000 + 100), 1u);
    EXPECT_EQ(mem_read32(VBLANK_LIST), 0u);
    EXPECT_EQ(mem_read16(RESCHEDULE), 1u);
    EXPECT_EQ(mem_read32(IRQ_CHECK), 0x11u);
}

// ---- The thread switch at interrupt time, on fibers ------------------------------

// Thread A is the program's main thread (the main fiber); thread B, of higher
// priority, waits in the VBlank list. Each VBlank wakes B; the interrupt's
// return resumes it on its own fiber, the first time as a new thread at its
// entry. B goes back to sleep through the OS's context save and load, which
// resumes A where the interrupt stopped it.
constexpr u32 A = 0x02200000, B = 0x02200200;
constexpr u32 ENTRY_B = 0x02030000, EXIT_B = 0x02031000;

CpuContext *C() { return cpu_ctx; }

void b_sleeps() {
    CpuContext *ctx = C();
    mem_write32(VBLANK_LIST, 1);
    mem_write32(VBLANK_LIST + 4, B);
    mem_write32(B + 100, 0);
    mem_write32(CURRENT, A);
    ctx->r[0] = B;
    ctx->r[14] = 0x02030100;
    os_save_context(ctx);
    if (ctx->r[0] == 0) {
        ctx->r[0] = A;
        ctx->r[14] = 0x02030104;
        os_load_context(ctx);
    }
}

void thread_b(CpuContext *ctx) {
    trail.push_back("B starts r0=" + hex(ctx->r[0]) + " r7=" + hex(ctx->r[7]) + " sp=" + hex(ctx->r[13]) +
                    " lr=" + hex(ctx->r[14]) + " mode=" + hex(ctx->control & 0x1F));
    b_sleeps();
    trail.push_back("B resumed r0=" + hex(ctx->r[0]) + " mode=" + hex(ctx->control & 0x1F));
    b_sleeps();
    trail.push_back("B must not run again");
}

u32 regs_before[16], regs_after[16], cpsr_after;

void main_thread_body() {
    CpuContext *ctx = C();
    cpu_set_cpsr(ctx, 0xA0000000u | MODE_SYS);  // N and C set
    ctx->banked_sp[cpu_bank_index(MODE_SVC)] = 0x02390000;
    for (u32 i = 0; i <= 12; i++) ctx->r[i] = 0xA0 + i;
    ctx->r[13] = 0x02300000;
    ctx->r[14] = 0x02040000;
    memcpy(regs_before, ctx->r, sizeof regs_before);
    machine.ime = 1;
    machine.ie = 1;
    machine.if_ = 1 | 2;
    irq_check(ctx);
    trail.push_back("A back if=" + hex(machine.if_));
    memcpy(regs_after, ctx->r, sizeof regs_after);
    cpsr_after = cpu_cpsr(ctx);
    machine.if_ |= 1;
    irq_check(ctx);
    trail.push_back("A back again");
}

TEST_F(GuestIrq, TheInterruptReturnResumesTheWokenThreadOnItsFiber) {
    // The thread's own context save and load reach the divider state
    // routines through these words: stand-ins at addresses of their own mark
    // where. The interrupt's switch calls the real routines directly.
    const u32 save_standin = 0x02300000, restore_standin = 0x02300100;
    dispatch_register_host(save_standin, 0, [](CpuContext *c) { trail.push_back("save " + hex(c->r[0])); });
    dispatch_register_host(restore_standin, 0, [](CpuContext *c) { trail.push_back("restore " + hex(c->r[0])); });
    mem_write32(0x0200DD4C, save_standin);
    mem_write32(0x0200DD90, restore_standin);
    mem_write32(B + 72, 0x0B0B0001);  // B's divider numerator
    dispatch_register_host(0x02050100, 0, [](CpuContext *c) {
        trail.push_back("callback " + hex(c->r[0]) + "->" + hex(c->r[1]));
    });
    mem_write32(SWITCH_CALLBACK, 0x02050100);
    dispatch_register_host(ENTRY_B, 0, thread_b);
    mem_write32(THREAD_INFO, 0x027E02A0);  // +4: the current thread
    mem_write32(HANDLERS, ADDR(vblank_handler));

    // Threads: B first in priority order, then A; A runs.
    mem_write32(THREAD_LIST, B);
    mem_write32(B + 104, A);
    mem_write32(A + 104, 0);
    mem_write32(A + 100, 1);
    mem_write32(B + 100, 0);
    mem_write32(CURRENT, A);
    mem_write32(VBLANK_LIST, 1);
    mem_write32(VBLANK_LIST + 4, B);
    // B's first context, as the OS builds it for a new thread.
    mem_write32(B + 0, MODE_SYS);
    for (u32 i = 0; i <= 12; i++) mem_write32(B + 4 + 4 * i, 0xB0 + i);
    mem_write32(B + 4, 0x1234);
    mem_write32(B + 56, 0x02280000);
    mem_write32(B + 60, EXIT_B);
    mem_write32(B + 64, ENTRY_B + 4);
    mem_write32(B + 68, 0x02281000);

    run_on_main_fiber(main_thread_body);

    EXPECT_EQ(trail, (std::vector<std::string>{
                         "callback 2200000->2200200", "B starts r0=1234 r7=b7 sp=2280000 lr=2031000 mode=1f",
                         "save 2200248", "restore 2200048", "A back if=2", "callback 2200000->2200200",
                         "B resumed r0=1 mode=1f", "save 2200248", "restore 2200048", "A back again"}));
    // The switch to B loaded B's divider state; the second switch saved it
    // as the interrupted A's.
    EXPECT_EQ(mem_read32(A + 72), 0x0B0B0001u);
    // A continues exactly where the interrupt stopped it.
    for (int i = 0; i < 15; i++) EXPECT_EQ(regs_after[i], regs_before[i]) << "r" << i;
    EXPECT_EQ(cpsr_after, 0xA0000000u | MODE_SYS);
    // A's record as the switch wrote it.
    EXPECT_EQ(mem_read32(A + 0), 0xA0000000u | MODE_SYS);
    for (u32 i = 0; i <= 12; i++) EXPECT_EQ(mem_read32(A + 4 + 4 * i), 0xA0 + i) << i;
    EXPECT_EQ(mem_read32(A + 56), 0x02300000u);
    EXPECT_EQ(mem_read32(A + 60), 0x02040000u);
    EXPECT_EQ(mem_read32(A + 64), (u32)MARKER);
    EXPECT_EQ(mem_read32(A + 68), 0x02390000u);
    EXPECT_EQ(current_thread_number(), 0);
    EXPECT_EQ(thread_switch_count(), 4u);
    GuestThread *list[4];
    ASSERT_EQ(thread_list(list, 4), 2);
    EXPECT_EQ(list[0]->key, A);
    EXPECT_EQ(list[1]->key, B);
}

// ---- Screen effects -----------------------------------------------------------

struct Effect {
    u32 line;
    std::string what;
};
std::vector<Effect> effects;

class GuestScreenEffect : public GuestIrq {
protected:
    void SetUp() override {
        GuestIrq::SetUp();
        effects.clear();
        dispatch_register_host(ADDR(bg_apply_block_b), 0, [](CpuContext *c) {
            effects.push_back({sched.line, "bg " + hex(c->r[0]) + " swap " + hex(mem_read16(POWCNT1))});
        });
        dispatch_register_host(ADDR(gx_set_master_brightness), 0, [](CpuContext *c) {
            effects.push_back({sched.line, "bright " + hex(c->r[0]) + " " + hex(c->r[1])});
        });
        mem_write8(FX_INDEX, 1);
        mem_write8(FX_PHASE, 0);
        mem_write32(FX_RECORD1 + 4, 1);  // upper part: engines swapped
        mem_write32(FX_RECORD1 + 8, 0);
        mem_write16(POWCNT1, 0x020F);
    }
    // One HBlank interrupt at line v.
    void hblank_at(u32 v) {
        sched.line = v;
        sched.line_start = sched.cycles;
        sched.in_hblank = 1;
        mem_write32(IRQ_CHECK, 0);
        effects_of([&] { call(hblank_screen_effect); });
        EXPECT_EQ(mem_read32(IRQ_CHECK), 2u) << v;
    }
    // The effects a call leaves, in order: block applications and master
    // brightness writes (as the signed level written).
    template <typename F>
    void effects_of(F run) {
        IoRecorder rec;
        rec.start();
        run();
        for (const std::string &line : rec.stop()) {
            unsigned address, value;
            if (line[0] == '@') {
                effects.push_back({sched.line, line.substr(1)});
            } else if (sscanf(line.c_str(), "w16 %x=%x", &address, &value) == 2 &&
                       (address == 0x0400006C || address == 0x0400106C)) {
                const u32 level = (value & 0xC000) == 0x4000 ? (value & 0x1F)
                                  : (value & 0xC000) == 0x8000 ? 0u - (value & 0x1F) : 0;
                effects.push_back({sched.line, "bright " + hex(address) + " " + hex(level)});
            }
        }
    }
};

TEST_F(GuestScreenEffect, SplitScreenSwitchesOneLineAheadAndRestoresAtTheFramesEnd) {
    struct Case {
        u32 mode, line;
        bool active;
    };
    for (Case c : {Case{1, 96, true}, Case{2, 96, true}, Case{1, 0, false}, Case{1, 192, false}, Case{0, 96, false},
                   Case{4, 96, false}}) {
        mem_write32(FX_MODE, c.mode);
        mem_write32(FX_RECORD1, c.line);
        mem_write8(FX_PHASE, 0);
        effects.clear();
        for (int frame = 0; frame < 2; frame++)
            for (u32 v = 0; v < 263; v++) hblank_at(v);
        std::vector<std::string> seen;
        for (const Effect &e : effects) seen.push_back(std::to_string(e.line) + ": " + e.what);
        std::vector<std::string> want;
        if (c.active)
            for (int frame = 0; frame < 2; frame++) {
                want.push_back("95: bg " + hex(FX_RECORD1 + 60) + " swap 20f");
                want.push_back("191: bg " + hex(FX_RECORD1 + 20) + " swap 820f");
            }
        EXPECT_EQ(seen, want) << c.mode << " " << c.line;
    }
}

TEST_F(GuestScreenEffect, BlindsShowBandsOfFullAndZeroBrightness) {
    mem_write32(FX_MODE, 3);
    mem_write32(FX_RECORD1, 24);
    // Two frames; the levels the rows of the second frame show.
    u32 level = 16;
    u32 row_level[263];
    for (int frame = 0; frame < 2; frame++)
        for (u32 v = 0; v < 263; v++) {
            effects.clear();
            hblank_at(v);
            if (!effects.empty()) {
                ASSERT_EQ(effects.size(), 2u) << v;
                const std::string a = effects[0].what, b = effects[1].what;
                ASSERT_EQ(a.substr(0, 15), "bright 400006c ") << v;
                ASSERT_EQ(b.substr(0, 15), "bright 400106c ") << v;
                ASSERT_EQ(a.substr(15), b.substr(15)) << v;
                level = (u32)std::stoul(a.substr(15), nullptr, 16);
            }
            row_level[(v + 1) % 263] = level;  // from the next line on
        }
    for (u32 r = 0; r < 192; r++) EXPECT_EQ(row_level[r], r % 48 < 24 ? 16u : 0u) << r;
    EXPECT_EQ(level, 16u);  // the frame ends at full brightness

    // Lines 0 and 48 disable the blinds.
    for (u32 line : {0u, 48u}) {
        mem_write32(FX_RECORD1, line);
        effects.clear();
        for (u32 v = 0; v < 263; v++) hblank_at(v);
        EXPECT_TRUE(effects.empty()) << line;
    }
}

TEST_F(GuestScreenEffect, ApplyUpperSetsTheScreenAssignmentAndTheUpperBlock) {
    struct Case {
        u32 swap, powcnt;
    };
    for (Case c : {Case{1, 0x820F}, Case{2, 0x020F}, Case{3, 0x820F}}) {
        mem_write32(FX_RECORD1 + 4, c.swap);
        mem_write16(POWCNT1, 0x820F ^ (c.powcnt & 0x8000));
        effects.clear();
        ctx->r[0] = FX_RECORD1;
        effects_of([&] { call(screen_effect_apply_upper); });
        EXPECT_EQ(mem_read16(POWCNT1), c.powcnt) << c.swap;
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0].what, "bg " + hex(FX_RECORD1 + 20) + " swap " + hex(c.powcnt));
    }
}

}  // namespace
