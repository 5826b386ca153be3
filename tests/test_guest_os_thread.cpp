// The guest operating system's threads on the runtime's fibers: thread
// queues and the thread list, start-up and creation, the first run of a
// thread, priority scheduling, yielding, the scheduler lock, waking from an
// interrupt handler, exit, join and destruction, priority changes, timed
// sleep, and fibers that follow the threads' lifetimes.
#include "guest_os_fixture.h"

using namespace guest_os;

namespace {

class Threads : public GuestOs {};

// ---- Queues and the thread list -------------------------------------------------

TEST_F(Threads, ThreadQueuesKeepPriorityOrderBehindEquals) {
    const u32 Q = 0x02210000;
    const u32 priorities[] = {5, 3, 5, 1, 3};
    for (u32 n = 0; n < 5; n++) mem_write32(record(n) + TH_PRIORITY, priorities[n]);
    for (u32 n = 0; n < 5; n++) {
        R(0) = Q;
        R(1) = record(n);
        call(thread_queue_add);
    }
    EXPECT_EQ(names(queue_order(Q)), (Names{"T3", "T1", "T4", "T0", "T2"}));
    // Adding a thread that is queued already changes nothing.
    for (u32 n : {1u, 2u}) {
        R(0) = Q;
        R(1) = record(n);
        call(thread_queue_add);
    }
    EXPECT_EQ(names(queue_order(Q)), (Names{"T3", "T1", "T4", "T0", "T2"}));

    R(0) = Q;
    call(thread_queue_pop);
    EXPECT_EQ(R(0), record(3));
    struct Case {
        u32 n, result;
        Names left;
    };
    const Case removals[] = {{0, record(0), {"T1", "T4", "T2"}},  // from the middle
                             {3, 0, {"T1", "T4", "T2"}},          // not queued
                             {2, record(2), {"T1", "T4"}},        // the tail
                             {1, record(1), {"T4"}}};             // the head
    for (const Case &c : removals) {
        R(0) = Q;
        R(1) = record(c.n);
        call(thread_queue_remove);
        EXPECT_EQ(R(0), c.result) << c.n;
        EXPECT_EQ(names(queue_order(Q)), c.left) << c.n;
    }
    for (u32 expect : {record(4), 0u}) {
        R(0) = Q;
        call(thread_queue_pop);
        EXPECT_EQ(R(0), expect);
    }
    EXPECT_EQ(mem_read32(Q + 4), 0u);
}

TEST_F(Threads, TheThreadListPutsTheNewestOfEqualsFirst) {
    const u32 priorities[] = {16, 32, 10, 16, 10};
    for (u32 n = 0; n < 5; n++) {
        mem_write32(record(n) + TH_PRIORITY, priorities[n]);
        R(0) = record(n);
        call(thread_list_insert);
    }
    EXPECT_EQ(names(thread_list_order()), (Names{"T4", "T2", "T3", "T0", "T1"}));
    struct Case {
        u32 n;
        Names left;
    };
    // A thread that is not listed leaves the list as it is.
    for (const Case &c : {Case{3, {"T4", "T2", "T0", "T1"}}, Case{4, {"T2", "T0", "T1"}},
                          Case{9, {"T2", "T0", "T1"}}, Case{1, {"T2", "T0"}}}) {
        R(0) = record(c.n);
        call(thread_list_remove);
        EXPECT_EQ(names(thread_list_order()), c.left) << c.n;
    }
}

// ---- Start-up and creation -------------------------------------------------------

TEST_F(Threads, StartUpMakesTheLauncherAndTheIdleThread) {
    for (u32 a = IDLE; a < IDLE + 184; a += 4) mem_write32(a, 0xEEEEEEEE);
    for (u32 a = 0x0205AC7C - 200; a < 0x0205AC7C; a += 4) mem_write32(a, 0xAAAAAAAA);
    mem_write32(RESCHEDULE, 0xFFFFFFFF);
    mem_write32(SWITCH_CALLBACK, 0x02345678);
    call(os_init_thread);

    EXPECT_EQ(mem_read32(THREADS_READY), 1u);
    EXPECT_EQ(mem_read32(CURRENT_WORD), CURRENT);
    EXPECT_EQ(mem_read32(CURRENT), LAUNCHER);
    EXPECT_EQ(mem_read32(RESCHEDULE), 0u) << "both halfwords";
    EXPECT_EQ(mem_read32(SWITCH_CALLBACK), 0u);
    EXPECT_EQ(mem_read32(0x027FFFA0), 0x027E02A0u);
    EXPECT_EQ(names(thread_list_order()), (Names{"L", "idle"}));

    EXPECT_EQ(mem_read32(LAUNCHER + TH_PRIORITY), 16u);
    EXPECT_EQ(mem_read32(LAUNCHER + TH_ID), 0u);
    EXPECT_EQ(mem_read32(LAUNCHER + TH_STATE), 1u);
    EXPECT_EQ(mem_read32(LAUNCHER + TH_STACK_HIGH), 0x027E3A80u);
    EXPECT_EQ(mem_read32(LAUNCHER + TH_STACK_LOW), 0x027E18C0u);
    EXPECT_EQ(mem_read32(0x027E3A7C), 0xFDDB597Du);
    EXPECT_EQ(mem_read32(0x027E18C0), 0x7BF9DD5Bu);

    // The idle thread: below every thread, ready, starting in its entry.
    EXPECT_EQ(mem_read32(IDLE + TH_PRIORITY), 32u);
    EXPECT_EQ(mem_read32(IDLE + TH_STATE), 1u);
    EXPECT_EQ(mem_read32(IDLE + TH_ID), 1u);
    EXPECT_EQ(mem_read32(LAST_ID), 1u);
    EXPECT_EQ(mem_read32(IDLE + 64), ADDR(os_idle_thread_entry) + 4);
    EXPECT_EQ(mem_read32(IDLE + 0), 0x1Fu);
    EXPECT_EQ(mem_read32(IDLE + 60), ADDR(os_exit_thread));
    EXPECT_EQ(mem_read32(IDLE + TH_STACK_LOW), 0x0205AC7Cu - 200);
    EXPECT_EQ(mem_read32(IDLE + 72), 0xEEEEEEEEu) << "the divider state is not touched";
    EXPECT_EQ(mem_read32(0x0205AC7C - 4), 0xFDDB597Du);
    EXPECT_EQ(mem_read32(0x0205AC7C - 200), 0x7BF9DD5Bu);
    for (u32 a = 0x0205AC7C - 196; a < 0x0205AC7C - 4; a += 4) ASSERT_EQ(mem_read32(a), 0u) << hex(a);

    call(os_is_thread_available);
    EXPECT_EQ(R(0), 1u);
    // A second start-up does nothing.
    mem_write32(LAUNCHER + TH_PRIORITY, 7);
    call(os_init_thread);
    EXPECT_EQ(mem_read32(LAUNCHER + TH_PRIORITY), 7u);
    EXPECT_EQ(mem_read32(LAST_ID), 1u);
    EXPECT_EQ(names(thread_list_order()), (Names{"L", "idle"}));
}

TEST_F(Threads, CreationLaysOutTheRecordContextAndStack) {
    call(os_init_thread);
    struct Case {
        u32 entry, high, cpsr, sp;
    };
    // The supervisor stack takes the top 64 bytes, 68 when that keeps the
    // thread's sp 8-byte aligned.
    const Case cases[] = {{body(0) | 1, 0x02281000, 0x3F, 0x02280FFC - 68},
                          {body(0), 0x02281004, 0x1F, 0x02281000 - 64}};
    for (const Case &c : cases) {
        const u32 t = record(0), low = c.high - 0x100;
        for (u32 a = t; a < t + 184; a += 4) mem_write32(a, 0xEEEEEEEE);
        for (u32 a = low; a < c.high; a += 4) mem_write32(a, 0xAAAAAAAA);
        mem_write32(THREAD_LIST, LAUNCHER);
        mem_write32(LAUNCHER + TH_NEXT, 0);
        stack_args({0x100, 20});
        R(0) = t;
        R(1) = c.entry;
        R(2) = 0x1234;
        R(3) = c.high;
        call(os_create_thread);
        SP += 8;

        EXPECT_EQ(mem_read32(t + 0), c.cpsr);
        EXPECT_EQ(mem_read32(t + 4), 0x1234u) << "r0 = the argument";
        for (u32 r = 1; r <= 12; r++) EXPECT_EQ(mem_read32(t + 4 + 4 * r), 0u) << r;
        EXPECT_EQ(mem_read32(t + 56), c.sp);
        EXPECT_EQ(mem_read32(t + 60), ADDR(os_exit_thread));
        EXPECT_EQ(mem_read32(t + 64), c.entry + 4);
        EXPECT_EQ(mem_read32(t + 68), c.high - 4);
        for (u32 a = t + 72; a < t + 100; a += 4) EXPECT_EQ(mem_read32(a), 0xEEEEEEEEu) << "divider state";
        EXPECT_EQ(mem_read32(t + TH_STATE), 0u) << "waits for its wake-up";
        EXPECT_EQ(mem_read32(t + TH_PRIORITY), 20u);
        EXPECT_EQ(mem_read32(t + TH_ID), mem_read32(LAST_ID));
        for (u32 off : {116u, 120u, 124u, 128u, 132u, 136u, 140u, 152u, 156u, 160u, 164u, 168u, 172u, 176u, 180u})
            EXPECT_EQ(mem_read32(t + off), 0u) << off;
        EXPECT_EQ(mem_read32(t + TH_STACK_LOW), low);
        EXPECT_EQ(mem_read32(t + TH_STACK_HIGH), c.high);
        EXPECT_EQ(mem_read32(c.high - 4), 0xFDDB597Du);
        EXPECT_EQ(mem_read32(low), 0x7BF9DD5Bu);
        for (u32 a = low + 4; a < c.high - 4; a += 4) ASSERT_EQ(mem_read32(a), 0u) << hex(a);
        EXPECT_EQ(names(thread_list_order()), (Names{"L", "T0"}));
    }
}

// ---- Running threads -------------------------------------------------------------

TEST_F(Threads, AThreadStartsInItsEntryAndEndsWhenItReturns) {
    // T0 (below the launcher) returns from its entry; T1 (above) joins it.
    bodies[0] = [](u32, u32 argument) {
        CpuContext *ctx = C();
        note("T0 r0=" + hex(argument) + " thumb=" + std::to_string((ctx->control >> 5) & 1) + " mode=" +
             hex(ctx->control & 0x1F) + " lr=" + hex(ctx->r[14]) + " sp=" + hex(ctx->r[13]));
    };
    bodies[1] = [](u32, u32) {
        gcall(os_join_thread, record(0));
        note("T1 joined, T0 state " + std::to_string(mem_read32(record(0) + TH_STATE)));
        gcall(os_wakeup_thread, LAUNCHER);
    };
    dispatch_register_host(CALLBACKS, 0, [](CpuContext *c) { note("destructor r0=" + hex(c->r[0])); });
    run_on_main_fiber([] {
        GuestOs::start_threads();
        CpuContext *ctx = C();
        ctx->r[13] -= 8;
        mem_write32(ctx->r[13], STACK_SIZE);
        mem_write32(ctx->r[13] + 4, 20);
        gcall(os_create_thread, record(0), body(0) | 1, 0xABCD, stack_high(0));
        ctx->r[13] += 8;
        gcall(os_set_thread_destructor, record(0), CALLBACKS);
        create(1, 8);
        wake(1);  // runs at once and waits for T0
        note("L woke T1");
        wake(0);  // below the launcher: waits for its turn
        note("L sleeps");
        gcall(os_sleep_thread, 0);
        note("L back");
        EXPECT_EQ(gcall(os_is_thread_terminated, record(0)), 1u);
        const u32 switches = thread_switch_count();
        gcall(os_join_thread, record(0));  // ended: returns at once
        EXPECT_EQ(thread_switch_count(), switches);
    });
    EXPECT_EQ(trail, (Names{"L woke T1", "L sleeps",
                            "T0 r0=abcd thumb=1 mode=1f lr=" + hex(ADDR(os_exit_thread)) + " sp=" +
                                hex(stack_high(0) - 4 - 68),
                            "destructor r0=0", "T1 joined, T0 state 2", "L back"}));
    EXPECT_EQ(mem_read32(record(0) + TH_DESTRUCTOR), 0u);
    EXPECT_EQ(names(thread_list_order()), (Names{"L", "idle"}));
    EXPECT_EQ(mem_read32(CURRENT), LAUNCHER);
    EXPECT_EQ(fiber_count(), 1) << "the ended threads' fibers are gone";
}

// Both threads of one priority ready at once: the newer runs first; each
// yield hands over to the other.
TEST_F(Threads, EqualPrioritiesRunNewestFirstAndTakeTurnsByYielding) {
    for (u32 n : {0u, 1u})
        bodies[n] = [](u32 n, u32) {
            note("T" + std::to_string(n));
            gcall(os_yield_thread);
            note("T" + std::to_string(n) + " again");
        };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        create(0, 10);
        create(1, 10);
        EXPECT_EQ(gcall(os_disable_scheduler), 0u);
        wake(0);
        wake(1);
        EXPECT_EQ(gcall(os_enable_scheduler), 1u);
        note("L, scheduler unlocked");
        gcall(os_reschedule_irq_safe);
        note("L");
    });
    EXPECT_EQ(trail, (Names{"L, scheduler unlocked", "T1", "T0", "T1 again", "T0 again", "L"}));
}

TEST_F(Threads, YieldingAsTheOnlyThreadOfItsPriorityChangesNothing) {
    call(os_init_thread);
    create(0, 20);
    wake(0);  // ready, below the launcher
    const Names before = names(thread_list_order());
    const u32 switches = thread_switch_count();
    call(os_yield_thread);
    EXPECT_EQ(names(thread_list_order()), before);
    EXPECT_EQ(thread_switch_count(), switches);
}

TEST_F(Threads, TheSchedulerLockCountStopsAtItsEnds) {
    struct Case {
        u32 before;
        GuestFn fn;
        u32 after;
    };
    for (const Case &c : {Case{0, os_disable_scheduler, 1}, Case{0xFFFFFFFE, os_disable_scheduler, 0xFFFFFFFF},
                          Case{0xFFFFFFFF, os_disable_scheduler, 0xFFFFFFFF}, Case{2, os_enable_scheduler, 1},
                          Case{0, os_enable_scheduler, 0}}) {
        mem_write32(SCHED_LOCK, c.before);
        call(c.fn);
        EXPECT_EQ(R(0), c.before);
        EXPECT_EQ(mem_read32(SCHED_LOCK), c.after) << hex(c.before);
    }
}

TEST_F(Threads, ARescheduleInInterruptModeOnlyAsksForTheSwitch) {
    call(os_init_thread);
    create(0, 8);
    mem_write32(record(0) + TH_STATE, 1);  // ready above the launcher
    struct Case {
        u32 lock, flag;
    };
    for (const Case &c : {Case{1, 0}, Case{0, 1}}) {
        mem_write32(SCHED_LOCK, c.lock);
        mem_write16(RESCHEDULE, 0);
        cpu_set_cpsr(ctx, 0x92);
        call(os_reschedule);
        cpu_set_cpsr(ctx, MODE_SYS);
        EXPECT_EQ(mem_read16(RESCHEDULE), c.flag);
        EXPECT_EQ(mem_read32(CURRENT), LAUNCHER);
        EXPECT_EQ(thread_switch_count(), 0u);
    }
}

// An interrupt handler wakes a thread above the running one: the interrupt
// returns into that thread (another fiber), and the interrupted thread
// resumes later with its registers.
TEST_F(Threads, AThreadWokenByAnInterruptRunsWhenTheInterruptReturns) {
    bodies[0] = [](u32, u32) {
        note("T0 waits");
        gcall(os_sleep_thread, 0);
        note("T0 woken, mode " + hex(C()->control & 0x1F));
    };
    dispatch_register_host(CALLBACKS, 0, [](CpuContext *) {
        note("interrupt");
        gcall(os_wakeup_thread, record(0));
        note("flag " + std::to_string(mem_read16(RESCHEDULE)));
    });
    mem_write32(IRQ_HANDLERS + 4 * 3, CALLBACKS);
    run_on_main_fiber([] {
        GuestOs::start_threads();
        create(0, 8);
        wake(0);
        CpuContext *ctx = C();
        u32 before[14];
        for (int i = 4; i <= 13; i++) before[i] = ctx->r[i];
        machine.ime = 1;
        machine.ie = machine.if_ = 1u << 3;
        irq_check(ctx);
        note("L resumed");
        for (int i = 4; i <= 13; i++) EXPECT_EQ(ctx->r[i], before[i]) << "r" << i;
        EXPECT_EQ(ctx->control & 0xFF, (u32)MODE_SYS);
    });
    EXPECT_EQ(trail, (Names{"T0 waits", "interrupt", "flag 1", "T0 woken, mode 1f", "L resumed"}));
    EXPECT_EQ(mem_read16(RESCHEDULE), 0u);
    EXPECT_EQ(mem_read32(CURRENT), LAUNCHER);
}

// Each thread has its own status word: a thread switched away with
// interrupts masked resumes masked, whatever the other thread ran with.
TEST_F(Threads, AResumedThreadKeepsItsInterruptMask) {
    bodies[0] = [](u32, u32) { note("T0 runs, I=" + std::to_string((C()->control >> 7) & 1)); };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        create(0, 8);
        gcall(os_disable_scheduler);
        wake(0);
        gcall(os_enable_scheduler);
        CpuContext *ctx = C();
        cpu_write_psr(ctx, cpu_read_psr(ctx, 0) | 0x80, 1, 0);
        gcall(os_reschedule);
        note("L resumed, I=" + std::to_string((ctx->control >> 7) & 1));
        cpu_write_psr(ctx, cpu_read_psr(ctx, 0) & ~0x80u, 1, 0);
    });
    EXPECT_EQ(trail, (Names{"T0 runs, I=0", "L resumed, I=1"}));
}

TEST_F(Threads, TheSwitchCallbackSeesEveryThreadSwitch) {
    bodies[0] = [](u32, u32) { note("T0"); };
    dispatch_register_host(CALLBACKS, 0, [](CpuContext *c) { note(name_of(c->r[0]) + "->" + name_of(c->r[1])); });
    run_on_main_fiber([] {
        GuestOs::start_threads();
        EXPECT_EQ(gcall(os_set_switch_callback, CALLBACKS), 0u);
        create(0, 8);
        wake(0);
        EXPECT_EQ(gcall(os_set_switch_callback, 0), (u32)CALLBACKS);
    });
    EXPECT_EQ(trail, (Names{"L->T0", "T0", "T0->L"}));
}

// ---- Priorities --------------------------------------------------------------------

TEST_F(Threads, PriorityChanges) {
    bodies[0] = [](u32, u32) { note("T0 runs"); };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        create(0, 5);
        // Ready above the launcher, but held back by the scheduler lock.
        gcall(os_disable_scheduler);
        wake(0);
        gcall(os_enable_scheduler);
        EXPECT_EQ(gcall(os_set_thread_priority, IDLE, 3), 0u);
        EXPECT_EQ(mem_read32(IDLE + TH_PRIORITY), 32u);
        EXPECT_EQ(gcall(os_set_thread_priority, record(0), 5), 1u);
        EXPECT_TRUE(trail.empty()) << "the same priority: no reschedule";
        EXPECT_EQ(gcall(os_get_thread_priority, record(0)), 5u);
        EXPECT_EQ(gcall(os_set_thread_priority, record(0), 6), 1u);
        EXPECT_EQ(trail, (Names{"T0 runs"}));
        // Ended: not listed any more.
        EXPECT_EQ(gcall(os_set_thread_priority, record(0), 7), 0u);
        EXPECT_EQ(mem_read32(record(0) + TH_PRIORITY), 6u);
    });
}

// Priorities are unsigned numbers with no range: a thread given one past the
// idle thread's stands behind it and runs only when the idle thread waits,
// which it never does.
TEST_F(Threads, PrioritiesPastTheRangeSortBehindTheIdleThread) {
    bodies[0] = bodies[1] = [](u32 n, u32) { note("T" + std::to_string(n) + " runs"); };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        create(0, 0xFFFFFFFF);
        create(1, 33);
        EXPECT_EQ(names(thread_list_order()), (Names{"L", "idle", "T1", "T0"}));
        wake(0);
        wake(1);
        EXPECT_EQ(gcall(os_set_thread_priority, record(1), 0x80000000), 1u);
        EXPECT_EQ(names(thread_list_order()), (Names{"L", "idle", "T1", "T0"}));
        EXPECT_EQ(gcall(os_set_thread_priority, record(0), 40), 1u);
        EXPECT_EQ(names(thread_list_order()), (Names{"L", "idle", "T0", "T1"}));
        gcall(os_yield_thread);
    });
    EXPECT_TRUE(trail.empty());
    EXPECT_EQ(thread_switch_count(), 0u);
}

// ---- Ending threads ----------------------------------------------------------------

// T0 holds a mutex and waits in a queue with a sleep alarm; T1 waits for the
// mutex, T2 for T0's end. Destroying T0 releases all of them; its
// destructor does not run.
TEST_F(Threads, DestroyingAnotherThreadReleasesEverythingItHeld) {
    static const u32 MUTEX = 0x02210000, QUEUE = 0x02210100, ALARM = 0x02210200;
    bodies[0] = [](u32, u32) {
        gcall(os_lock_mutex, MUTEX);
        mem_write32(record(0) + TH_SLEEP_ALARM, ALARM);
        gcall(os_sleep_thread, QUEUE);
        note("T0 woke");
    };
    bodies[1] = [](u32, u32) {
        gcall(os_lock_mutex, MUTEX);
        note("T1 has the mutex");
        gcall(os_unlock_mutex, MUTEX);
    };
    bodies[2] = [](u32, u32) {
        gcall(os_join_thread, record(0));
        note("T2 joined");
    };
    // A new thread on the destroyed thread's record starts afresh.
    bodies[3] = [](u32, u32) { note("T3 on T0's record"); };
    dispatch_register_host(CALLBACKS, 0, [](CpuContext *) { note("destructor"); });
    run_on_main_fiber([] {
        GuestOs::start_threads();
        gcall(os_init_mutex, MUTEX);
        create(0, 8);
        gcall(os_set_thread_destructor, record(0), CALLBACKS);
        create(1, 9);
        create(2, 10);
        wake(0);
        wake(1);
        wake(2);
        EXPECT_EQ(names(queue_order(QUEUE)), (Names{"T0"}));
        EXPECT_EQ(names(queue_order(MUTEX)), (Names{"T1"}));
        note("L destroys T0");
        gcall(os_destroy_thread, record(0));
        note("L");
        EXPECT_EQ(mem_read32(record(0) + TH_STATE), 2u);
        EXPECT_EQ(mem_read32(QUEUE), 0u);
        EXPECT_EQ(mem_read32(MUTEX + 8), 0u);
        EXPECT_EQ(cancelled, (std::vector<u32>{ALARM}));

        CpuContext *ctx = C();
        ctx->r[13] -= 8;
        mem_write32(ctx->r[13], STACK_SIZE);
        mem_write32(ctx->r[13] + 4, 8);
        gcall(os_create_thread, record(0), body(3), 0, stack_high(3));
        ctx->r[13] += 8;
        gcall(os_wakeup_thread, record(0));
    });
    EXPECT_EQ(trail, (Names{"L destroys T0", "T1 has the mutex", "T2 joined", "L", "T3 on T0's record"}));
    EXPECT_EQ(fiber_count(), 1);
}

TEST_F(Threads, DestroyingTheCurrentThreadEndsItWithoutItsDestructor) {
    bodies[0] = [](u32, u32) {
        note("T0");
        gcall(os_destroy_thread, record(0));
        note("T0 after its destruction");
    };
    dispatch_register_host(CALLBACKS, 0, [](CpuContext *) { note("destructor"); });
    run_on_main_fiber([] {
        GuestOs::start_threads();
        create(0, 8);
        gcall(os_set_thread_destructor, record(0), CALLBACKS);
        wake(0);
        note("L");
    });
    EXPECT_EQ(trail, (Names{"T0", "L"}));
    EXPECT_EQ(mem_read32(record(0) + TH_STATE), 2u);
    EXPECT_EQ(mem_read32(record(0) + TH_DESTRUCTOR), (u32)CALLBACKS);
}

// Threads end and their records are used again, far more often than there
// are fibers: each new thread starts at its own entry on a fresh fiber.
TEST_F(Threads, EndedThreadsGiveBackTheirFibers) {
    bodies[0] = [](u32, u32 argument) { note("run " + std::to_string(argument)); };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        for (u32 round = 0; round < 200; round++) {
            create(0, 8, round);
            wake(0);
        }
    });
    ASSERT_EQ(trail.size(), 200u);
    EXPECT_EQ(trail[0], "run 0");
    EXPECT_EQ(trail[199], "run 199");
    EXPECT_EQ(fiber_count(), 1);
}

TEST_F(Threads, TheSixtyFourthThreadBesideTheLauncherIsTheMachineCoresFatal) {
    setenv("QM_NOCRASHFILE", "1", 1);
    for (u32 n = 0; n < 64; n++) bodies[n] = [](u32, u32) { gcall(os_sleep_thread, 0); };
    EXPECT_EXIT(run_on_main_fiber([] {
                    GuestOs::start_threads();
                    for (u32 n = 0; n < 63; n++) {
                        create(n, 8);
                        wake(n);
                    }
                    fprintf(stderr, "the launcher and 63 threads run\n");
                    create(63, 8);
                    wake(63);
                }),
                testing::ExitedWithCode(2), "the launcher and 63 threads run\nFATAL: too many guest threads");
}

// ---- Timed sleep ----------------------------------------------------------------------

TEST_F(Threads, ASleepEndsOnlyWhenItsAlarmFires) {
    static const u32 ms[] = {0, 1, 1000, 0xFFFFFFFF};
    bodies[0] = [](u32, u32) {
        for (u32 m : ms) {
            gcall(os_sleep, m);
            note("T0 slept " + std::to_string(m));
        }
    };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        create(0, 8);
        wake(0);
        for (u32 i = 0; i < 4; i++) {
            ASSERT_EQ(armed.size(), i + 1);
            const Armed a = armed[i];
            const u64 ticks = ((u64)ms[i] * 33514u) >> 6;
            EXPECT_EQ(a.delay_low, (u32)ticks) << ms[i];
            EXPECT_EQ(a.delay_high, (u32)(ticks >> 32)) << ms[i];
            EXPECT_EQ(a.handler, FN_PTR(os_sleep_alarm_handler));
            EXPECT_EQ(mem_read32(record(0) + TH_SLEEP_ALARM), a.alarm);
            EXPECT_EQ(mem_read32(a.argument), record(0)) << "the word that holds the sleeper";
            EXPECT_TRUE(a.alarm > stack_high(0) - STACK_SIZE && a.argument < stack_high(0)) << "on its stack";
            // Another wake-up does not end the sleep.
            wake(0);
            EXPECT_EQ(trail.size(), i);
            EXPECT_EQ(mem_read32(record(0) + TH_STATE), 0u);
            // The alarm does.
            gcall(os_sleep_alarm_handler, a.argument);
            ASSERT_EQ(trail.size(), i + 1);
        }
        EXPECT_EQ(mem_read32(record(0) + TH_SLEEP_ALARM), 0u);
    });
    EXPECT_EQ(trail, (Names{"T0 slept 0", "T0 slept 1", "T0 slept 1000", "T0 slept 4294967295"}));
}

// ---- Context ------------------------------------------------------------------------

TEST_F(Threads, ConsoleQueries) {
    call(os_is_debugger_present);
    EXPECT_EQ(R(0), 0u);
    call(os_get_console_type);
    EXPECT_EQ(R(0), 0x82000001u);
    EXPECT_EQ(mem_read32(0x02057284), 0x82000001u);
}

TEST_F(Threads, TheStackWarningWordGoesAtItsOffset) {
    const u32 t = record(0), low = 0x02290000;
    mem_write32(t + TH_STACK_LOW, low);
    for (u32 offset : {0u, 0x40u}) {
        mem_write32(low, 0x11111111);
        mem_write32(low + 0x40, 0x11111111);
        R(0) = t;
        R(1) = offset;
        call(os_set_stack_warning_offset);
        EXPECT_EQ(mem_read32(t + 152), offset);
        EXPECT_EQ(mem_read32(low), 0x11111111u);
        EXPECT_EQ(mem_read32(low + 0x40), offset ? 0x597DFBD9u : 0x11111111u);
    }
}

}  // namespace
