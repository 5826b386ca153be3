#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>
#include "fiber_runner.h"
#include "guest_fixture.h"
#include "platform/platform.h"
#include "test_files.h"

namespace {

std::vector<std::string> trail;

class Fibers : public GuestTest {
protected:
    static constexpr u32 CTX_A = 0x02200000, CTX_B = 0x02200100;
    static constexpr u32 ENTRY_B = 0x02030000, EXIT_ROUTINE = 0x02031000;
    void SetUp() override {
        GuestTest::SetUp();
        fibers_reset();
        trail.clear();
        // The divider save and restore the context routines call first.
        dispatch_register_host(ADDR(cp_save_context), 0, [](CpuContext *) { trail.push_back("div save"); });
        dispatch_register_host(ADDR(cp_restore_context), 0, [](CpuContext *) { trail.push_back("div load"); });
        mem_write32(0x0200DD4C, ADDR(cp_save_context));
        mem_write32(0x0200DD90, ADDR(cp_restore_context));
        function_table_use(&guest_function_table);
    }
    void TearDown() override {
        fibers_reset();
        GuestTest::TearDown();
    }
};

CpuContext *C() { return cpu_ctx; }
void save_ctx(u32 block) {
    C()->r[0] = block;
    C()->r[14] = 0x02040000;
    os_save_context(C());
}
void load_ctx(u32 block) {
    C()->r[0] = block;
    C()->r[14] = 0x02040004;
    os_load_context(C());
}

// A freshly created thread: its first load starts it at pc - 4.
void thread_b_body(CpuContext *ctx) {
    trail.push_back("B starts r0=" + std::to_string(ctx->r[0]) + " depth=" + std::to_string(call_depth));
    save_ctx(0x02200100);
    if (ctx->r[0] == 0) load_ctx(0x02200000);  // switch back to A
    trail.push_back("B resumed r0=" + std::to_string(ctx->r[0]));
    save_ctx(0x02200100);
    if (ctx->r[0] == 0) load_ctx(0x02200000);
    trail.push_back("B should not get here");
}

TEST_F(Fibers, ThreadsSwitchBackAndForthThroughTheContextHooks) {
    dispatch_register_host(ENTRY_B, 0, thread_b_body);
    // B's initial context as the guest OS builds it.
    mem_write32(CTX_B + 0, 0x1F);
    mem_write32(CTX_B + 4, 7);  // argument
    mem_write32(CTX_B + 56, 0x02280000);
    mem_write32(CTX_B + 60, EXIT_ROUTINE);
    mem_write32(CTX_B + 64, ENTRY_B + 4);
    mem_write32(CTX_B + 68, 0x02280040);
    run_on_main_fiber([] {
        CpuContext *ctx = C();
        ctx->r[13] = 0x02300000;
        call_depth = 3;  // A's own depth must come back
        save_ctx(CTX_A);
        EXPECT_EQ(ctx->r[0], 0u);
        EXPECT_EQ(current_thread()->key, CTX_A);
        load_ctx(CTX_B);
        trail.push_back("A resumed r0=" + std::to_string(ctx->r[0]) + " depth=" + std::to_string(call_depth));
        EXPECT_EQ(current_thread_number(), 0);
        EXPECT_EQ(ctx->r[13], 0x02300000u);
        save_ctx(CTX_A);
        load_ctx(CTX_B);
        trail.push_back("A resumed again");
    });
    EXPECT_EQ(trail, (std::vector<std::string>{
                         "div save", "div load", "B starts r0=7 depth=1", "div save", "div load",
                         "A resumed r0=1 depth=3", "div save", "div load", "B resumed r0=1", "div save", "div load",
                         "A resumed again"}));
    EXPECT_EQ(thread_switch_count(), 4u);
    GuestThread *list[8];
    ASSERT_EQ(thread_list(list, 8), 2);
    EXPECT_EQ(list[1]->number, 1u);
    EXPECT_EQ(list[1]->key, CTX_B);
    EXPECT_EQ(arena_slot_index(list[1]), 1);
    // The saved context: r0 = 1, resume at the final return.
    EXPECT_EQ(mem_read32(CTX_A + 4), 1u);
    EXPECT_EQ(mem_read32(CTX_A + 64), 0x0200DD4Cu);
    EXPECT_EQ(mem_read32(CTX_A + 0) & 0xFF, 0xDFu);  // the CPSR at the save
}

TEST_F(Fibers, LoadingTheRunningThreadsOwnContextDoesNotSwitch) {
    run_on_main_fiber([] {
        save_ctx(CTX_A);
        mem_write32(CTX_A + 4 + 4 * 5, 0x55);
        load_ctx(CTX_A);
        EXPECT_EQ(C()->r[5], 0x55u);
        EXPECT_EQ(thread_switch_count(), 0u);
    });
}

// An interrupt handler that rewrites its return frame to another thread's
// resume address: the runtime switches to (or creates) that thread's fiber.
void switching_handler(CpuContext *ctx) {
    trail.push_back("irq");
    machine.if_ = 0;
    mem_write32(ctx->r[13] + 20, 0x02032000 + 4);
    mem_write32(0x02210004, 0x02200100);  // the OS now says thread B runs
}
void thread_from_irq(CpuContext *ctx) {
    // It starts at the resume address with the interrupted code's lr.
    trail.push_back("B from irq lr=" + std::to_string(ctx->r[14] == 0x02040000u));
    mem_write32(0x02210004, 0x02200000);
    load_ctx(0x02200000);
}

TEST_F(Fibers, InterruptReturnCanSwitchThreads) {
    dispatch_register_host(0x02010000, 0, switching_handler);
    dispatch_register_host(0x02032000, 0, thread_from_irq);
    mem_write32(dtcm_base + 0x3FFC, 0x02010000);
    mem_write32(0x01FFA634, 0x02210000);  // thread-information pointer
    mem_write32(0x02210004, CTX_A);
    setenv("QM_IRQCOST", "0", 1);
    irq_cost = -1;
    run_on_main_fiber([] {
        CpuContext *ctx = C();
        save_ctx(CTX_A);
        mem_write32(CTX_A + 56, ctx->r[13]);
        ctx->banked_sp[2] = 0x02380000;
        cpu_set_cpsr(ctx, 0x1F);
        machine.ime = machine.ie = machine.if_ = 1;
        irq_check(ctx);
        trail.push_back("A back");
    });
    EXPECT_EQ(trail, (std::vector<std::string>{"div save", "irq", "B from irq lr=1", "div load", "A back"}));
    EXPECT_EQ(current_thread_number(), 0);
    EXPECT_EQ(thread_switch_count(), 2u);
}

// A thread stopped by an interrupt is saved with the marker as its resume
// address; a later interrupt that switches back to it must still go back to
// its fiber.
int irq_round;
void ping_pong_handler(CpuContext *ctx) {
    machine.if_ = 0;
    irq_round++;
    if (irq_round == 1) {
        // Switch to thread B (a new fiber at its entry).
        mem_write32(ctx->r[13] + 20, 0x02032000 + 4);
        mem_write32(0x02210004, 0x02200100);
    } else {
        // Back to A, whose frame kept the marker return.
        mem_write32(0x02210004, 0x02200000);
    }
}
void thread_b_interrupted(CpuContext *ctx) {
    trail.push_back("B runs");
    machine.if_ = 1;
    irq_check(ctx);  // the next interrupt hands back to A
    trail.push_back("B resumed");
    machine.if_ = 0;
    load_ctx(0x02200000);
}

TEST_F(Fibers, InterruptCanSwitchBackToAThreadItStopped) {
    dispatch_register_host(0x02010000, 0, ping_pong_handler);
    dispatch_register_host(0x02032000, 0, thread_b_interrupted);
    mem_write32(dtcm_base + 0x3FFC, 0x02010000);
    mem_write32(0x01FFA634, 0x02210000);
    mem_write32(0x02210004, CTX_A);
    setenv("QM_IRQCOST", "0", 1);
    irq_cost = -1;
    irq_round = 0;
    run_on_main_fiber([] {
        CpuContext *ctx = C();
        save_ctx(CTX_A);
        ctx->banked_sp[2] = 0x02380000;
        cpu_set_cpsr(ctx, 0x1F);
        ctx->r[5] = 0x55;
        machine.ime = machine.ie = machine.if_ = 1;
        irq_check(ctx);
        trail.push_back("A back r5=" + std::to_string(ctx->r[5]));
        EXPECT_EQ(current_thread_number(), 0);
    });
    EXPECT_EQ(trail, (std::vector<std::string>{"div save", "B runs", "A back r5=85"}));
}

// A thread that ends gives its fiber up when it switches away for the last
// time: its slot is free again, and its context loaded again starts a fresh
// fiber at the entry.
int b_starts;
void thread_b_ends(CpuContext *) {
    b_starts++;
    trail.push_back("B starts");
    fiber_retire(0x02200100);
    load_ctx(0x02200000);
    trail.push_back("B should not get here");
}

TEST_F(Fibers, AnEndedThreadsFiberIsGivenUp) {
    b_starts = 0;
    dispatch_register_host(ENTRY_B, 0, thread_b_ends);
    mem_write32(CTX_B + 64, ENTRY_B + 4);
    run_on_main_fiber([] {
        save_ctx(CTX_A);
        for (int round = 0; round < 100; round++) {
            load_ctx(CTX_B);
            GuestThread *list[4];
            EXPECT_EQ(thread_list(list, 4), 1) << "only the main fiber is left";
        }
    });
    EXPECT_EQ(b_starts, 100);
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "B should not get here"), 0);
}

TEST_F(Fibers, TheSixtyFourthThreadIsFatal) {
    setenv("QM_NOCRASHFILE", "1", 1);
    EXPECT_EXIT(run_on_main_fiber([] {
                    for (u32 i = 0; i < 63; i++) thread_create(0x02200000 + 0x100 * i, 0x02030000, 0);
                    fprintf(stderr, "63 made\n");
                    thread_create(0x02300000, 0x02030000, 0);
                }),
                testing::ExitedWithCode(2), "63 made\nFATAL: too many guest threads");
}

TEST_F(Fibers, AThreadWhoseExitRoutineReturnsIsFatal) {
    setenv("QM_NOCRASHFILE", "1", 1);
    dispatch_register_host(ENTRY_B, 0, [](CpuContext *) {});
    dispatch_register_host(EXIT_ROUTINE, 0, [](CpuContext *ctx) { EXPECT_EQ(ctx->r[14], 0xFFFFFFF4u); });
    mem_write32(CTX_B + 60, EXIT_ROUTINE);
    mem_write32(CTX_B + 64, ENTRY_B + 4);
    EXPECT_EXIT(run_on_main_fiber([] { load_ctx(CTX_B); }), testing::ExitedWithCode(2),
                "FATAL: thread 1 \\(ctx 02200100\\) ran off the end");
}

void *list_top(int i) {
    GuestThread *list[4];
    thread_list(list, 4);
    return list[i]->stack_top;
}

TEST_F(Fibers, EachFiberRunsOnItsOwnStackInsideTheArena) {
    static uintptr_t seen_sp[2];
    dispatch_register_host(ENTRY_B, 0, [](CpuContext *) {
        int local;
        seen_sp[1] = (uintptr_t)&local;
        load_ctx(CTX_A);
    });
    mem_write32(CTX_B + 64, ENTRY_B + 4);
    run_on_main_fiber([] {
        int local;
        seen_sp[0] = (uintptr_t)&local;
        save_ctx(CTX_A);
        load_ctx(CTX_B);
    });
    for (int i = 0; i < 2; i++) {
        uintptr_t base = (uintptr_t)arena_slot_stack(i);
        EXPECT_GT(seen_sp[i], base) << i;
        EXPECT_LT(seen_sp[i], base + FIBER_STACK_SIZE) << i;
    }
    // The host's stack bounds describe the running fiber (here main's again).
    TibStack tib = tib_stack_get();
    EXPECT_EQ((uintptr_t)tib.stack_limit, (uintptr_t)arena_slot_stack(0));
    EXPECT_EQ((uintptr_t)tib.stack_base, (uintptr_t)list_top(0));
}

}  // namespace

namespace {

int overflow(int n) {
    volatile char pad[4096];
    pad[0] = (char)n;
    if (n < 0) return 0;
    return overflow(n + 1) + pad[0];
}

// A host crash and a fatal error on a fiber's stack are both reported the
// usual way: "FATAL: ...", a crash report, status 2.
TEST_F(Fibers, CrashesOnAFiberStackAreReported) {
    std::string dir = temp_dir_make("qm-fiber-crash-");
    ASSERT_FALSE(dir.empty());
    unsetenv("QM_NOCRASHFILE");
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) exit(3);
            crash_handlers_install();
            run_on_main_fiber([] { overflow(0); });
        },
        testing::ExitedWithCode(2), "exception SIGSEGV(.|\n)*FATAL: crash(.|\n)*crash report: crash-");
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) exit(3);
            crash_handlers_install();
            run_on_main_fiber([] { rt_fatal("stopped on purpose\n"); });
        },
        testing::ExitedWithCode(2), "FATAL: stopped on purpose\n(.|\n)*fiber 0");
    int reports = atoi(command_output("ls " + dir + " | grep -c '^crash-.*\\.txt$'").c_str());
    EXPECT_GE(reports, 1);  // two reports in the same second share a name
    temp_dir_remove(dir);
}

}  // namespace
