// The guest operating system's mutexes and message queues, alone and
// between threads on the runtime's fibers, and two threads passing
// messages for many rounds.
#include "guest_os_fixture.h"

using namespace guest_os;

namespace {

class Sync : public GuestOs {};

enum : u32 {
    MUTEX = 0x02210000,
    MUTEX_B = 0x02210020,
    MUTEX_C = 0x02210040,
    QUEUE = 0x02210100,
    BUFFER = 0x02210200,
    OUT = 0x02210300,
};

// The mutexes a thread holds, first to last, checking the back links.
std::vector<u32> held(u32 thread) {
    std::vector<u32> out;
    u32 prev = 0;
    for (u32 m = mem_read32(thread + TH_MUTEX_FIRST); m != 0 && out.size() < 8; m = mem_read32(m + 16)) {
        EXPECT_EQ(mem_read32(m + 20), prev);
        out.push_back(m);
        prev = m;
    }
    EXPECT_EQ(mem_read32(thread + TH_MUTEX_LAST), prev);
    return out;
}

// ---- Mutexes -------------------------------------------------------------------------

TEST_F(Sync, InitLeavesTheListLinks) {
    for (u32 a = MUTEX; a < MUTEX + 24; a += 4) mem_write32(a, 0xEEEEEEEE);
    R(0) = MUTEX;
    call(os_init_mutex);
    for (u32 k : {0u, 4u, 8u, 12u}) EXPECT_EQ(mem_read32(MUTEX + k), 0u) << k;
    EXPECT_EQ(mem_read32(MUTEX + 16), 0xEEEEEEEEu);
    EXPECT_EQ(mem_read32(MUTEX + 20), 0xEEEEEEEEu);
}

TEST_F(Sync, RecursiveLockingWakesTheWaiterOnlyAtTheLastUnlock) {
    bodies[0] = [](u32, u32) {
        gcall(os_lock_mutex, MUTEX);
        note("T0 has it, count " + std::to_string(mem_read32(MUTEX + 12)) + ", waiting for " +
             hex(mem_read32(record(0) + TH_WAIT_MUTEX)));
        gcall(os_unlock_mutex, MUTEX);
    };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        gcall(os_init_mutex, MUTEX);
        for (int i = 0; i < 3; i++) gcall(os_lock_mutex, MUTEX);
        EXPECT_EQ(mem_read32(MUTEX + 8), (u32)LAUNCHER);
        EXPECT_EQ(mem_read32(MUTEX + 12), 3u);
        EXPECT_EQ(held(LAUNCHER), (std::vector<u32>{MUTEX}));
        create(0, 8);
        wake(0);
        EXPECT_EQ(mem_read32(record(0) + TH_WAIT_MUTEX), (u32)MUTEX);
        EXPECT_EQ(names(queue_order(MUTEX)), (Names{"T0"}));
        for (int i = 0; i < 2; i++) gcall(os_unlock_mutex, MUTEX);
        EXPECT_EQ(mem_read32(MUTEX + 12), 1u);
        EXPECT_EQ(mem_read32(MUTEX + 8), (u32)LAUNCHER);
        note("L unlocks the last time");
        gcall(os_unlock_mutex, MUTEX);
        note("L");
        EXPECT_TRUE(held(LAUNCHER).empty());
    });
    EXPECT_EQ(trail, (Names{"L unlocks the last time", "T0 has it, count 1, waiting for 0", "L"}));
    EXPECT_EQ(mem_read32(MUTEX + 8), 0u);
    EXPECT_EQ(mem_read32(MUTEX + 12), 0u);
}

TEST_F(Sync, TryLockAndUnlockByAnotherThread) {
    mem_write32(CURRENT, LAUNCHER);
    const u32 other = record(5);
    struct Case {
        u32 owner, count;
        GuestFn fn;
        u32 result, owner_after, count_after;
    };
    const Case cases[] = {
        {0, 0, os_try_lock_mutex, 1, LAUNCHER, 1},          // free: taken
        {LAUNCHER, 1, os_try_lock_mutex, 1, LAUNCHER, 2},   // its owner counts up
        {other, 1, os_try_lock_mutex, 0, other, 1},         // held elsewhere: refused
        {other, 2, os_unlock_mutex, 0, other, 2},           // not the owner: ignored
        {0, 0, os_unlock_mutex, 0, 0, 0},                   // free: ignored
    };
    for (const Case &c : cases) {
        mem_write32(MUTEX + 8, c.owner);
        mem_write32(MUTEX + 12, c.count);
        mem_write32(LAUNCHER + TH_MUTEX_FIRST, 0);
        mem_write32(LAUNCHER + TH_MUTEX_LAST, 0);
        R(0) = MUTEX;
        call(c.fn);
        if (c.fn == os_try_lock_mutex) {
            EXPECT_EQ(R(0), c.result);
        }
        EXPECT_EQ(mem_read32(MUTEX + 8), c.owner_after) << hex(c.owner);
        EXPECT_EQ(mem_read32(MUTEX + 12), c.count_after) << hex(c.owner);
    }
}

// A thread holding A, B and C (in that order) unlocks B, then ends holding
// A twice and C once: both are freed and their waiters run.
TEST_F(Sync, AnEndingThreadReleasesWhatItHolds) {
    bodies[0] = [](u32, u32) {
        for (u32 m : {MUTEX, MUTEX, MUTEX_B, MUTEX_C}) gcall(os_lock_mutex, m);
        gcall(os_unlock_mutex, MUTEX_B);
        gcall(os_sleep_thread, 0);
    };
    bodies[1] = [](u32, u32) {
        gcall(os_lock_mutex, MUTEX);
        note("T1 has A, count " + std::to_string(mem_read32(MUTEX + 12)));
    };
    bodies[2] = [](u32, u32) {
        gcall(os_lock_mutex, MUTEX_C);
        note("T2 has C, count " + std::to_string(mem_read32(MUTEX_C + 12)));
    };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        for (u32 m : {MUTEX, MUTEX_B, MUTEX_C}) gcall(os_init_mutex, m);
        create(0, 8);
        create(1, 9);
        create(2, 10);
        wake(0);
        EXPECT_EQ(held(record(0)), (std::vector<u32>{MUTEX, MUTEX_C}));
        EXPECT_EQ(mem_read32(MUTEX + 12), 2u);
        // B's own links are left as they were.
        EXPECT_EQ(mem_read32(MUTEX_B + 16), (u32)MUTEX_C);
        EXPECT_EQ(mem_read32(MUTEX_B + 20), (u32)MUTEX);
        wake(1);
        wake(2);
        note("T0 ends");
        wake(0);
        note("L");
    });
    EXPECT_EQ(trail, (Names{"T0 ends", "T1 has A, count 1", "T2 has C, count 1", "L"}));
    EXPECT_TRUE(held(record(0)).empty());
}

TEST_F(Sync, WaitersGetTheMutexInPriorityOrder) {
    for (u32 n : {0u, 1u, 2u})
        bodies[n] = [](u32 n, u32) {
            gcall(os_lock_mutex, MUTEX);
            note("T" + std::to_string(n));
            gcall(os_unlock_mutex, MUTEX);
        };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        gcall(os_init_mutex, MUTEX);
        gcall(os_lock_mutex, MUTEX);
        create(0, 12);
        create(1, 8);
        create(2, 12);
        for (u32 n : {0u, 1u, 2u}) wake(n);
        EXPECT_EQ(names(queue_order(MUTEX)), (Names{"T1", "T0", "T2"}));
        gcall(os_unlock_mutex, MUTEX);
    });
    // Equal priorities: the newer thread stands first in the thread list.
    EXPECT_EQ(trail, (Names{"T1", "T2", "T0"}));
}

// ---- Message queues --------------------------------------------------------------------

class Queues : public Sync {
protected:
    void SetUp() override {
        Sync::SetUp();
        mem_write32(CURRENT_WORD, CURRENT);
        mem_write32(CURRENT, LAUNCHER);
    }
    void init(u32 capacity) {
        R(0) = QUEUE;
        R(1) = BUFFER;
        R(2) = capacity;
        call(os_init_message_queue);
    }
    u32 op(GuestFn fn, u32 message_or_address, u32 flags = 0) {
        R(0) = QUEUE;
        R(1) = message_or_address;
        R(2) = flags;
        call(fn);
        return R(0);
    }
    u32 first() { return mem_read32(QUEUE + 24); }
    u32 count() { return mem_read32(QUEUE + 28); }
};

TEST_F(Queues, InitClearsTheRecord) {
    for (u32 a = QUEUE; a < QUEUE + 32; a += 4) mem_write32(a, 0xEEEEEEEE);
    init(3);
    const u32 expect[8] = {0, 0, 0, 0, BUFFER, 3, 0, 0};
    for (u32 k = 0; k < 8; k++) EXPECT_EQ(mem_read32(QUEUE + 4 * k), expect[k]) << k;
}

TEST_F(Queues, SendJamReceiveAndRead) {
    init(3);
    struct Step {
        GuestFn fn;
        u32 value;  // the message sent, or the one expected back
        u32 result;
    };
    const u32 a = 0xA, b = 0xB, c = 0xC, d = 0xD;
    const Step steps[] = {{os_send_message, a, 1},    {os_send_message, b, 1},    {os_send_message, c, 1},
                          {os_send_message, d, 0},    {os_jam_message, d, 0},     {os_receive_message, a, 1},
                          {os_jam_message, d, 1},     {os_read_message, d, 1},    {os_read_message, d, 1},
                          {os_receive_message, d, 1}, {os_receive_message, b, 1}, {os_receive_message, c, 1},
                          {os_receive_message, 0, 0}, {os_read_message, 0, 0}};
    for (const Step &s : steps) {
        const bool taking = s.fn == os_receive_message || s.fn == os_read_message;
        mem_write32(OUT, 0);
        EXPECT_EQ(op(s.fn, taking ? (u32)OUT : s.value), s.result) << hex(s.value);
        if (taking) {
            EXPECT_EQ(mem_read32(OUT), s.value);
        }
    }
    EXPECT_EQ(count(), 0u);
}

TEST_F(Queues, AReceiveWithoutAnAddressDropsTheMessage) {
    init(2);
    op(os_send_message, 1);
    op(os_send_message, 2);
    EXPECT_EQ(op(os_read_message, 0), 1u);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(op(os_receive_message, 0), 1u);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(op(os_receive_message, OUT), 1u);
    EXPECT_EQ(mem_read32(OUT), 2u);
}

TEST_F(Queues, TheRingWraps) {
    init(4);
    mem_write32(QUEUE + 24, 3);  // the oldest message at the last index
    op(os_send_message, 0x30);
    op(os_send_message, 0x31);
    EXPECT_EQ(mem_read32(BUFFER + 12), 0x30u);
    EXPECT_EQ(mem_read32(BUFFER + 0), 0x31u);
    op(os_receive_message, OUT);
    EXPECT_EQ(mem_read32(OUT), 0x30u);
    EXPECT_EQ(first(), 0u);
    // A jam in front of index 0 goes to the last index.
    op(os_jam_message, 0x2F);
    EXPECT_EQ(first(), 3u);
    EXPECT_EQ(mem_read32(BUFFER + 12), 0x2Fu);
}

// No room and nothing to take: every call without the blocking flag gives
// 0, and no index is computed.
TEST_F(Queues, AQueueWithoutCapacityIsFullAndEmpty) {
    for (u32 capacity : {0u, 0xFFFFFFFFu}) {
        init(capacity);
        mem_write32(BUFFER, 0x12345678);
        for (GuestFn fn : {os_send_message, os_jam_message, os_receive_message, os_read_message})
            EXPECT_EQ(op(fn, OUT), 0u) << hex(capacity);
        EXPECT_EQ(count(), 0u);
        EXPECT_EQ(first(), 0u);
        EXPECT_EQ(mem_read32(BUFFER), 0x12345678u);
    }
}

// A receiver blocked on an empty queue wakes when another thread sends; the
// send does not wait for it to run.
TEST_F(Queues, ABlockedReceiverWakesOnASend) {
    bodies[0] = [](u32, u32) {
        note("T0 receives");
        EXPECT_EQ(gcall(os_receive_message, QUEUE, OUT, 1), 1u);
        note("T0 got " + hex(mem_read32(OUT)));
    };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        gcall(os_init_message_queue, QUEUE, BUFFER, 2);
        create(0, 20);
        wake(0);
        gcall(os_set_thread_priority, LAUNCHER, 24);  // T0 runs and blocks
        gcall(os_set_thread_priority, LAUNCHER, 16);
        EXPECT_EQ(names(queue_order(QUEUE + 8)), (Names{"T0"}));
        EXPECT_EQ(gcall(os_send_message, QUEUE, 0x77, 1), 1u);
        note("L sent");
        EXPECT_EQ(mem_read32(record(0) + TH_STATE), 1u);
        gcall(os_join_thread, record(0));
    });
    EXPECT_EQ(trail, (Names{"T0 receives", "L sent", "T0 got 77"}));
}

// A sender blocked on a full queue sends once a receive makes room.
TEST_F(Queues, ABlockedSenderSendsWhenThereIsRoom) {
    bodies[0] = [](u32, u32) {
        note("T0 sends");
        EXPECT_EQ(gcall(os_send_message, QUEUE, 2, 1), 1u);
        note("T0 sent");
    };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        gcall(os_init_message_queue, QUEUE, BUFFER, 1);
        gcall(os_send_message, QUEUE, 1, 0);
        create(0, 8);
        wake(0);
        EXPECT_EQ(names(queue_order(QUEUE)), (Names{"T0"}));
        EXPECT_EQ(gcall(os_receive_message, QUEUE, OUT, 0), 1u);
        note("L got " + std::to_string(mem_read32(OUT)));
        EXPECT_EQ(gcall(os_receive_message, QUEUE, OUT, 0), 1u);
        note("L got " + std::to_string(mem_read32(OUT)));
    });
    EXPECT_EQ(trail, (Names{"T0 sends", "T0 sent", "L got 1", "L got 2"}));
}

// A blocking send into a queue without room waits for good: once no thread
// is left to run, the machine core reports the deadlock instead of hanging.
TEST_F(Queues, ASendThatCanNeverGoThroughEndsInTheDeadlockReport) {
    setenv("QM_NOCRASHFILE", "1", 1);
    bodies[0] = [](u32, u32) { gcall(os_send_message, QUEUE, 1, 1); };
    EXPECT_EXIT(run_on_main_fiber([] {
                    GuestOs::start_threads();
                    gcall(os_init_message_queue, QUEUE, BUFFER, 0);
                    create(0, 8);
                    wake(0);
                    gcall(os_join_thread, record(0));
                }),
                testing::ExitedWithCode(2), "FATAL: ARM9 halted for 20 s .*deadlock");
}

// ---- Two threads ----------------------------------------------------------------------

// A producer and a consumer pass 2,000 messages through a queue of four,
// each switch between them a fiber switch, and keep a counter under a
// mutex. The launcher waits for both to end.
TEST_F(Queues, TwoThreadsPassMessagesForManyRounds) {
    static const u32 ROUNDS = 2000, COUNTER = 0x02210400;
    static u32 received, last, out_of_order;
    received = last = out_of_order = 0;
    bodies[0] = [](u32, u32) {
        for (u32 i = 1; i <= ROUNDS; i++) {
            gcall(os_lock_mutex, MUTEX);
            mem_write32(COUNTER, mem_read32(COUNTER) + i);
            gcall(os_unlock_mutex, MUTEX);
            EXPECT_EQ(gcall(os_send_message, QUEUE, i, 1), 1u);
        }
        gcall(os_send_message, QUEUE, 0, 1);
    };
    bodies[1] = [](u32, u32) {
        for (;;) {
            EXPECT_EQ(gcall(os_read_message, QUEUE, OUT, 1), 1u);
            const u32 peeked = mem_read32(OUT);
            EXPECT_EQ(gcall(os_receive_message, QUEUE, OUT, 0), 1u);
            const u32 message = mem_read32(OUT);
            if (message != peeked) out_of_order++;
            if (message == 0) break;
            if (message != last + 1) out_of_order++;
            last = message;
            received++;
            gcall(os_lock_mutex, MUTEX);
            mem_write32(COUNTER, mem_read32(COUNTER) - message);
            gcall(os_unlock_mutex, MUTEX);
        }
    };
    run_on_main_fiber([] {
        GuestOs::start_threads();
        gcall(os_init_message_queue, QUEUE, BUFFER, 4);
        gcall(os_init_mutex, MUTEX);
        create(0, 10);
        create(1, 11);
        wake(0);
        wake(1);
        gcall(os_join_thread, record(0));
        gcall(os_join_thread, record(1));
        note("L");
    });
    EXPECT_EQ(trail, (Names{"L"}));
    EXPECT_EQ(received, ROUNDS);
    EXPECT_EQ(last, ROUNDS);
    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(mem_read32(COUNTER), 0u);
    EXPECT_GE(thread_switch_count(), ROUNDS);
    for (u32 n : {0u, 1u}) EXPECT_EQ(mem_read32(record(n) + TH_STATE), 2u);
    EXPECT_EQ(count(), 0u);
    for (u32 k = 0; k < 16; k += 4) EXPECT_EQ(mem_read32(QUEUE + k), 0u) << "no thread waits";
    EXPECT_EQ(mem_read32(MUTEX + 8), 0u);
    EXPECT_EQ(names(thread_list_order()), (Names{"L", "idle"}));
    EXPECT_EQ(fiber_count(), 1);
}

}  // namespace
