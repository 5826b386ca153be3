// The guest operating system's mutexes: recursive, one owner at a time, with
// the waiting threads on the mutex's own thread queue. Every thread keeps a
// list of the mutexes it holds, so that its end releases them.
#include "guest.h"

namespace {

enum : u32 {
    CURRENT = 0x027E02A4,

    // OsMutex; the waiting threads' queue is at +0
    MX_OWNER = 8,
    MX_COUNT = 12,
    MX_NEXT = 16,
    MX_PREV = 20,

    // OsThread
    TH_WAIT_MUTEX = 132,
    TH_MUTEX_FIRST = 136,
    TH_MUTEX_LAST = 140,
};

}  // namespace

// r0 = mutex: free, nobody waiting. Its list links are left as they are.
GUEST_FN(main, 0x0200E02C, ARM, os_init_mutex) {
    mem_write32(R(0) + 4, 0);
    mem_write32(R(0) + 0, 0);
    mem_write32(R(0) + MX_OWNER, 0);
    mem_write32(R(0) + MX_COUNT, 0);
    RETURN();
}

// r0 = mutex: takes it, or counts up when the current thread holds it
// already; otherwise sleeps until it is free and tries again.
GUEST_FN(main, 0x0200E044, ARM, os_lock_mutex) {
    PUSH(4, 5, 6, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    R(6) = mem_read32(CURRENT);
    for (;;) {
        LOOP_BACK();
        const u32 owner = mem_read32(R(4) + MX_OWNER);
        if (owner == 0) {
            mem_write32(R(4) + MX_OWNER, R(6));
            mem_write32(R(4) + MX_COUNT, mem_read32(R(4) + MX_COUNT) + 1);
            R(0) = R(6);
            R(1) = R(4);
            CALL(mutex_list_append);
            break;
        }
        if (owner == R(6)) {
            mem_write32(R(4) + MX_COUNT, mem_read32(R(4) + MX_COUNT) + 1);
            break;
        }
        mem_write32(R(6) + TH_WAIT_MUTEX, R(4));
        R(0) = R(4);
        CALL(os_sleep_thread);
        mem_write32(R(6) + TH_WAIT_MUTEX, 0);
    }
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// r0 = mutex: counts down when the current thread holds it; at 0 it is free
// and every waiter becomes ready. Anyone else's unlock changes nothing.
GUEST_FN(main, 0x0200E0C8, ARM, os_unlock_mutex) {
    PUSH(4, 5, 6, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    R(6) = mem_read32(CURRENT);
    if (mem_read32(R(4) + MX_OWNER) == R(6)) {
        const u32 count = mem_read32(R(4) + MX_COUNT) - 1;
        mem_write32(R(4) + MX_COUNT, count);
        if (count == 0) {
            R(0) = R(6);
            R(1) = R(4);
            CALL(mutex_list_remove);
            mem_write32(R(4) + MX_OWNER, 0);
            R(0) = R(4);
            CALL(os_wakeup_queue);
        }
    }
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// r0 = thread: frees every mutex it holds, whatever the count, and wakes
// their waiters. Callers hold interrupts off.
GUEST_FN(main, 0x0200E124, ARM, os_unlock_all_mutexes) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    while (mem_read32(R(4) + TH_MUTEX_FIRST) != 0) {
        LOOP_BACK();
        R(0) = R(4) + TH_MUTEX_FIRST;
        CALL(thread_mutex_list_pop);
        R(5) = R(0);
        mem_write32(R(5) + MX_COUNT, 0);
        mem_write32(R(5) + MX_OWNER, 0);
        R(0) = R(5);
        CALL(os_wakeup_queue);
    }
    POP_RETURN();
}

// r0 = mutex: 1 when taken (or taken again by its owner), 0 when another
// thread holds it. Never sleeps.
GUEST_FN(main, 0x0200E160, ARM, os_try_lock_mutex) {
    PUSH(4, 5, 6, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    R(6) = mem_read32(CURRENT);
    const u32 owner = mem_read32(R(4) + MX_OWNER);
    u32 result = 0;
    if (owner == 0) {
        mem_write32(R(4) + MX_OWNER, R(6));
        mem_write32(R(4) + MX_COUNT, mem_read32(R(4) + MX_COUNT) + 1);
        R(0) = R(6);
        R(1) = R(4);
        CALL(mutex_list_append);
        result = 1;
    } else if (owner == R(6)) {
        mem_write32(R(4) + MX_COUNT, mem_read32(R(4) + MX_COUNT) + 1);
        result = 1;
    }
    IRQ_RESTORE(R(5));
    R(0) = result;
    POP_RETURN();
}

// r0 = thread, r1 = mutex: at the end of the thread's held-mutex list.
GUEST_FN(main, 0x0200E1D4, ARM, mutex_list_append) {
    const u32 thread = R(0), mutex = R(1);
    const u32 last = mem_read32(thread + TH_MUTEX_LAST);
    if (last == 0)
        mem_write32(thread + TH_MUTEX_FIRST, mutex);
    else
        mem_write32(last + MX_NEXT, mutex);
    mem_write32(mutex + MX_PREV, last);
    mem_write32(mutex + MX_NEXT, 0);
    mem_write32(thread + TH_MUTEX_LAST, mutex);
    RETURN();
}

// r0 = thread, r1 = mutex: out of the thread's held-mutex list; the mutex's
// own links are left as they were.
GUEST_FN(main, 0x0200E1F8, ARM, mutex_list_remove) {
    const u32 thread = R(0), mutex = R(1);
    const u32 next = mem_read32(mutex + MX_NEXT);
    const u32 prev = mem_read32(mutex + MX_PREV);
    if (next == 0)
        mem_write32(thread + TH_MUTEX_LAST, prev);
    else
        mem_write32(next + MX_PREV, prev);
    if (prev == 0)
        mem_write32(thread + TH_MUTEX_FIRST, next);
    else
        mem_write32(prev + MX_NEXT, next);
    RETURN();
}
