// The guest operating system's threads: the thread records, the thread list
// kept in priority order, thread queues, the reschedule, creation, sleeping
// and waking, joining, exit and destruction, priorities, yielding, the
// scheduler lock and timed sleep. Scheduling is by priority only: the first
// ready thread of the list runs. A switch goes through the context save and
// load, whose table entries switch host fibers.
#include "fiber.h"
#include "guest.h"

namespace {

enum : u32 {
    IRQ_WAIT_QUEUE = 0x027E0220,
    SCHED_LOCK = 0x027E028C,
    CURRENT_WORD = 0x027E0290,      // address of the current-thread word
    THREADS_READY = 0x027E0294,     // 1 once the thread system is set up
    LAST_ID = 0x027E029C,
    THREAD_INFO = 0x027E02A0,
    RESCHEDULE = 0x027E02A0,        // u16
    INFO_RESERVED = 0x027E02A2,     // u16
    CURRENT = 0x027E02A4,
    THREAD_LIST = 0x027E02A8,
    SWITCH_CALLBACK = 0x027E02AC,
    LAUNCHER = 0x027E02B0,
    LAUNCHER_STACK_HIGH = 0x027E3A80,
    LAUNCHER_STACK_LOW = 0x027E18C0,
    SYS_THREAD_INFO = 0x027FFFA0,
    IDLE = 0x0205AAF4,
    IDLE_STACK_HIGH = 0x0205AC7C,
    IDLE_STACK_SIZE = 200,

    STACK_GUARD_HIGH = 0xFDDB597D,
    STACK_GUARD_LOW = 0x7BF9DD5B,
    STACK_WARNING = 0x597DFBD9,

    MODE_IRQ_BITS = 0x12,
    STATE_WAITING = 0,
    STATE_READY = 1,
    STATE_ENDED = 2,

    // OsThread
    TH_R0 = 4,
    TH_LR = 60,
    TH_STATE = 100,
    TH_NEXT = 104,
    TH_ID = 108,
    TH_PRIORITY = 112,
    TH_RESERVED = 116,
    TH_QUEUE = 120,
    TH_QUEUE_PREV = 124,
    TH_QUEUE_NEXT = 128,
    TH_WAIT_MUTEX = 132,
    TH_MUTEX_FIRST = 136,
    TH_MUTEX_LAST = 140,
    TH_STACK_LOW = 144,
    TH_STACK_HIGH = 148,
    TH_STACK_WARNING = 152,
    TH_JOIN_HEAD = 156,
    TH_JOIN_TAIL = 160,
    TH_RESERVED3 = 164,
    TH_SLEEP_ALARM = 176,
    TH_DESTRUCTOR = 180,

    // OsMutex list links
    MUTEX_NEXT = 16,
    MUTEX_PREV = 20,

    // OsAlarm, on the stack of os_sleep, and the word that holds the
    // sleeping thread until the alarm fires
    ALARM_SIZE = 44,
};

u32 current_thread_record() { return mem_read32(mem_read32(CURRENT_WORD)); }

}  // namespace

// Adds 1 to the last thread id and returns it.
GUEST_FN(main, 0x0200D234, ARM, os_next_thread_id) {
    R(0) = mem_read32(LAST_ID) + 1;
    mem_write32(LAST_ID, R(0));
    RETURN();
}

// r0 = queue, r1 = thread: in priority order, behind the threads of equal
// priority. A thread met on the way is already queued and stays as it is.
GUEST_FN(main, 0x0200D24C, ARM, thread_queue_add) {
    const u32 queue = R(0), thread = R(1);
    const u32 priority = mem_read32(thread + TH_PRIORITY);
    u32 at = mem_read32(queue + 0);
    while (at != 0) {
        LOOP_BACK();
        if (at == thread) RETURN();
        if (mem_read32(at + TH_PRIORITY) > priority) break;
        at = mem_read32(at + TH_QUEUE_NEXT);
    }
    if (at == 0) {
        const u32 last = mem_read32(queue + 4);
        if (last == 0)
            mem_write32(queue + 0, thread);
        else
            mem_write32(last + TH_QUEUE_NEXT, thread);
        mem_write32(thread + TH_QUEUE_PREV, last);
        mem_write32(thread + TH_QUEUE_NEXT, 0);
        mem_write32(queue + 4, thread);
    } else {
        const u32 prev = mem_read32(at + TH_QUEUE_PREV);
        mem_write32(thread + TH_QUEUE_PREV, prev);
        mem_write32(thread + TH_QUEUE_NEXT, at);
        mem_write32(at + TH_QUEUE_PREV, thread);
        if (prev == 0)
            mem_write32(queue + 0, thread);
        else
            mem_write32(prev + TH_QUEUE_NEXT, thread);
    }
    RETURN();
}

// r0 = queue: takes the first thread out and returns it (0 when empty). The
// taken thread's own links are left for the caller.
GUEST_FN(main, 0x0200D2C4, ARM, thread_queue_pop) {
    const u32 queue = R(0);
    const u32 first = mem_read32(queue + 0);
    if (first != 0) {
        const u32 next = mem_read32(first + TH_QUEUE_NEXT);
        mem_write32(queue + 0, next);
        if (next == 0)
            mem_write32(queue + 4, 0);
        else
            mem_write32(next + TH_QUEUE_PREV, 0);
    }
    R(0) = first;
    RETURN();
}

// r0 = queue, r1 = thread: takes the thread out when it is in the queue and
// returns it, else 0. Its own links are left as they were.
GUEST_FN(main, 0x0200D2F8, ARM, thread_queue_remove) {
    const u32 queue = R(0), thread = R(1);
    u32 at = mem_read32(queue + 0);
    while (at != 0 && at != thread) {
        LOOP_BACK();
        at = mem_read32(at + TH_QUEUE_NEXT);
    }
    if (at != 0) {
        const u32 prev = mem_read32(thread + TH_QUEUE_PREV);
        const u32 next = mem_read32(thread + TH_QUEUE_NEXT);
        if (prev == 0)
            mem_write32(queue + 0, next);
        else
            mem_write32(prev + TH_QUEUE_NEXT, next);
        if (next == 0)
            mem_write32(queue + 4, prev);
        else
            mem_write32(next + TH_QUEUE_PREV, prev);
    }
    R(0) = at;
    RETURN();
}

// r0 = a thread's held-mutex list (+136): takes the first mutex out and
// returns it (0 when the list is empty).
GUEST_FN(main, 0x0200D34C, ARM, thread_mutex_list_pop) {
    const u32 list = R(0);
    const u32 first = mem_read32(list + 0);
    if (first != 0) {
        const u32 next = mem_read32(first + MUTEX_NEXT);
        mem_write32(list + 0, next);
        if (next == 0)
            mem_write32(list + 4, 0);
        else
            mem_write32(next + MUTEX_PREV, 0);
    }
    R(0) = first;
    RETURN();
}

// r0 = thread: into the thread list before the first thread of the same or
// a lower priority (a greater or equal number), so the newest of equals
// stands first.
GUEST_FN(main, 0x0200D37C, ARM, thread_list_insert) {
    const u32 thread = R(0);
    const u32 priority = mem_read32(thread + TH_PRIORITY);
    u32 prev = 0;
    u32 at = mem_read32(THREAD_LIST);
    while (at != 0 && mem_read32(at + TH_PRIORITY) < priority) {
        LOOP_BACK();
        prev = at;
        at = mem_read32(at + TH_NEXT);
    }
    mem_write32(thread + TH_NEXT, at);
    if (prev == 0)
        mem_write32(THREAD_LIST, thread);
    else
        mem_write32(prev + TH_NEXT, thread);
    RETURN();
}

// r0 = thread: out of the thread list. A thread that is not in the list
// leaves the list as it is (the walk stops at its end).
GUEST_FN(main, 0x0200D3DC, ARM, thread_list_remove) {
    const u32 thread = R(0);
    u32 prev = 0;
    u32 at = mem_read32(THREAD_LIST);
    while (at != 0 && at != thread) {
        LOOP_BACK();
        prev = at;
        at = mem_read32(at + TH_NEXT);
    }
    if (at != 0) {
        const u32 next = mem_read32(thread + TH_NEXT);
        if (prev == 0)
            mem_write32(THREAD_LIST, next);
        else
            mem_write32(prev + TH_NEXT, next);
    }
    RETURN();
}

// Switches to the first ready thread of the list when it is not the current
// one. Callers hold interrupts off. From an interrupt handler it only asks
// the interrupt return to switch. The current thread's context is saved
// (unless it has ended) and the new one's loaded: the load switches fibers,
// and this call returns when the old thread is switched back to.
GUEST_FN(main, 0x0200D424, ARM, os_reschedule) {
    PUSH(4, 5, 6, LR);
    if (mem_read32(SCHED_LOCK) != 0) POP_RETURN();
    CALL(cpu_get_mode);
    if (R(0) == MODE_IRQ_BITS) {
        mem_write16(RESCHEDULE, 1);
        POP_RETURN();
    }
    R(4) = current_thread_record();
    CALL(thread_select_next);
    R(5) = R(0);
    if (R(5) == R(4) || R(5) == 0) POP_RETURN();
    if (mem_read32(R(4) + TH_STATE) != STATE_ENDED) {
        R(0) = R(4);
        CALL(os_save_context);
        if (R(0) != 0) POP_RETURN();
    }
    R(6) = mem_read32(SWITCH_CALLBACK);
    if (R(6) != 0) {
        R(0) = R(4);
        R(1) = R(5);
        CALL_REG(R(6));
    }
    mem_write32(CURRENT, R(5));
    R(0) = R(5);
    CALL(os_load_context);
    POP_RETURN();
}

// Once: the launcher thread (the one running now) becomes the current thread
// and the whole thread list, then the idle thread is created below it.
GUEST_FN(main, 0x0200D4F4, THUMB, os_init_thread) {
    PUSH(3, LR);
    if (mem_read32(THREADS_READY) != 0) POP_RETURN();
    mem_write32(THREADS_READY, 1);
    mem_write32(CURRENT_WORD, CURRENT);

    mem_write32(LAUNCHER + TH_PRIORITY, 16);
    mem_write32(LAUNCHER + TH_ID, 0);
    mem_write32(LAUNCHER + TH_STATE, STATE_READY);
    mem_write32(LAUNCHER + TH_NEXT, 0);
    mem_write32(LAUNCHER + TH_RESERVED, 0);
    mem_write32(THREAD_LIST, LAUNCHER);
    mem_write32(CURRENT, LAUNCHER);

    // Its stack is the DTCM below the interrupt stack; its context is
    // filled by its first save.
    mem_write32(LAUNCHER + TH_STACK_HIGH, LAUNCHER_STACK_HIGH);
    mem_write32(LAUNCHER + TH_STACK_LOW, LAUNCHER_STACK_LOW);
    mem_write32(LAUNCHER + TH_STACK_WARNING, 0);
    mem_write32(LAUNCHER_STACK_HIGH - 4, STACK_GUARD_HIGH);
    mem_write32(LAUNCHER_STACK_LOW, STACK_GUARD_LOW);
    mem_write32(LAUNCHER + TH_JOIN_TAIL, 0);
    mem_write32(LAUNCHER + TH_JOIN_HEAD, 0);

    mem_write16(RESCHEDULE, 0);
    mem_write16(INFO_RESERVED, 0);
    mem_write32(SYS_THREAD_INFO, THREAD_INFO);
    R(0) = 0;
    CALL(os_set_switch_callback);

    // The idle thread is made with priority 31 and then put below every
    // priority a thread can be given, ready for good.
    SP_ALLOC(8);
    mem_write32(SP + 0, IDLE_STACK_SIZE);
    mem_write32(SP + 4, 31);
    R(0) = IDLE;
    R(1) = FN_PTR(os_idle_thread_entry);
    R(2) = 0;
    R(3) = IDLE_STACK_HIGH;
    CALL(os_create_thread);
    SP_FREE(8);
    mem_write32(IDLE + TH_PRIORITY, 32);
    mem_write32(IDLE + TH_STATE, STATE_READY);
    POP_RETURN();
}

// The initialised flag.
GUEST_FN(main, 0x0200D5D4, ARM, os_is_thread_available) {
    R(0) = mem_read32(THREADS_READY);
    RETURN();
}
GUEST_ALIAS(os_thread_ready, os_is_thread_available);

// r0 = thread record, r1 = entry (bit 0 for Thumb), r2 = argument, r3 =
// stack high end, stack words: stack size, priority. The thread is listed
// but waiting: os_wakeup_thread starts it. Returning from its entry ends it.
GUEST_FN(main, 0x0200D5E4, THUMB, os_create_thread) {
    PUSH(4, 5, 6, 7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 size = STACK_ARG(4);
    const u32 priority = STACK_ARG(5);
    const u32 saved = IRQ_DISABLE();

    CALL(os_next_thread_id);
    mem_write32(R(4) + TH_PRIORITY, priority);
    mem_write32(R(4) + TH_ID, R(0));
    mem_write32(R(4) + TH_STATE, STATE_WAITING);
    mem_write32(R(4) + TH_RESERVED, 0);
    R(0) = R(4);
    CALL(thread_list_insert);

    const u32 low = R(7) - size;
    mem_write32(R(4) + TH_STACK_HIGH, R(7));
    mem_write32(R(4) + TH_STACK_LOW, low);
    mem_write32(R(4) + TH_STACK_WARNING, 0);
    mem_write32(R(7) - 4, STACK_GUARD_HIGH);
    mem_write32(low, STACK_GUARD_LOW);
    mem_write32(R(4) + TH_JOIN_TAIL, 0);
    mem_write32(R(4) + TH_JOIN_HEAD, 0);

    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(7) - 4;
    CALL(os_init_context);
    mem_write32(R(4) + TH_R0, R(6));
    mem_write32(R(4) + TH_LR, ADDR(os_exit_thread));

    R(0) = 0;
    R(1) = low + 4;
    R(2) = size - 8;
    CALL(cpu_fill32);

    mem_write32(R(4) + TH_WAIT_MUTEX, 0);
    mem_write32(R(4) + TH_MUTEX_FIRST, 0);
    mem_write32(R(4) + TH_MUTEX_LAST, 0);
    R(0) = R(4);
    R(1) = 0;
    CALL(os_set_thread_destructor);
    mem_write32(R(4) + TH_QUEUE, 0);
    mem_write32(R(4) + TH_QUEUE_PREV, 0);
    mem_write32(R(4) + TH_QUEUE_NEXT, 0);
    mem_write32(R(4) + TH_RESERVED3 + 0, 0);
    mem_write32(R(4) + TH_RESERVED3 + 4, 0);
    mem_write32(R(4) + TH_RESERVED3 + 8, 0);
    mem_write32(R(4) + TH_SLEEP_ALARM, 0);
    IRQ_RESTORE(saved);
    POP_RETURN();
}

// The return address of every thread's entry: ends the current thread with
// exit value 0.
GUEST_FN(main, 0x0200D6BC, ARM, os_exit_thread) {
    PUSH(4, LR);
    IRQ_DISABLE();
    R(0) = current_thread_record();
    R(1) = 0;
    CALL(thread_exit_with_value);
    POP_RETURN();
}

// r0 = thread, r1 = exit value.
GUEST_FN(main, 0x0200D6DC, ARM, thread_exit_with_value) {
    R(0) = R(1);
    TAIL(thread_exit_run_destructor);
}

// r0 = exit value: the current thread's destructor runs once, then the
// thread ends.
GUEST_FN(main, 0x0200D738, ARM, thread_exit_run_destructor) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 thread = current_thread_record();
    const u32 destructor = mem_read32(thread + TH_DESTRUCTOR);
    if (destructor != 0) {
        mem_write32(thread + TH_DESTRUCTOR, 0);
        R(0) = R(4);
        CALL_REG(destructor);
    }
    // The destructor may have enabled interrupts.
    IRQ_DISABLE();
    POP();
    TAIL(thread_exit_cleanup);
}

// Ends the current thread: its mutexes are released, it leaves its queue
// and the list, its joiners become ready, and the next thread is loaded
// without saving this one. It never runs again.
GUEST_FN(main, 0x0200D770, ARM, thread_exit_cleanup) {
    PUSH(4, LR);
    CALL(os_disable_scheduler);
    R(4) = current_thread_record();
    R(0) = R(4);
    CALL(os_unlock_all_mutexes);
    R(0) = mem_read32(R(4) + TH_QUEUE);
    if (R(0) != 0) {
        R(1) = R(4);
        CALL(thread_queue_remove);
    }
    R(0) = R(4);
    CALL(thread_list_remove);
    mem_write32(R(4) + TH_STATE, STATE_ENDED);
    fiber_retire(R(4));
    R(0) = R(4) + TH_JOIN_HEAD;
    CALL(os_wakeup_queue);
    CALL(os_enable_scheduler);
    CALL(os_reschedule_irq_safe);
    CALL(os_terminate);
    POP_RETURN();
}

// r0 = thread: ends it without its destructor. The current thread ends as
// if it exited.
GUEST_FN(main, 0x0200D7CC, THUMB, os_destroy_thread) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    if (R(4) == current_thread_record()) {
        POP();
        TAIL(thread_exit_cleanup);
    }
    CALL(os_disable_scheduler);
    R(0) = R(4);
    CALL(os_unlock_all_mutexes);
    R(0) = R(4);
    CALL(thread_cancel_sleep_alarm);
    R(0) = mem_read32(R(4) + TH_QUEUE);
    if (R(0) != 0) {
        R(1) = R(4);
        CALL(thread_queue_remove);
    }
    R(0) = R(4);
    CALL(thread_list_remove);
    mem_write32(R(4) + TH_STATE, STATE_ENDED);
    fiber_retire(R(4));
    R(0) = R(4) + TH_JOIN_HEAD;
    CALL(os_wakeup_queue);
    CALL(os_enable_scheduler);
    IRQ_RESTORE(R(5));
    CALL(os_reschedule_irq_safe);
    POP_RETURN();
}

// r0 = thread: cancels the alarm of its timed sleep, if any.
GUEST_FN(main, 0x0200D824, ARM, thread_cancel_sleep_alarm) {
    PUSH(4, LR);
    R(0) = mem_read32(R(0) + TH_SLEEP_ALARM);
    if (R(0) != 0) CALL(os_cancel_alarm);
    POP_RETURN();
}

// r0 = thread: unless it has ended, sleeps once on its join queue.
GUEST_FN(main, 0x0200D83C, ARM, os_join_thread) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    if (mem_read32(R(4) + TH_STATE) != STATE_ENDED) {
        R(0) = R(4) + TH_JOIN_HEAD;
        CALL(os_sleep_thread);
    }
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// r0 = thread: 1 when it has ended.
GUEST_FN(main, 0x0200D86C, ARM, os_is_thread_terminated) {
    R(0) = mem_read32(R(0) + TH_STATE) == STATE_ENDED ? 1 : 0;
    RETURN();
}
GUEST_ALIAS(os_thread_terminated, os_is_thread_terminated);

// r0 = queue or 0: the current thread waits (in the queue, when one is
// given) until something makes it ready.
GUEST_FN(main, 0x0200D880, ARM, os_sleep_thread) {
    PUSH(4, 5, 6, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    R(6) = current_thread_record();
    if (R(4) != 0) {
        mem_write32(R(6) + TH_QUEUE, R(4));
        R(0) = R(4);
        R(1) = R(6);
        CALL(thread_queue_add);
    }
    mem_write32(R(6) + TH_STATE, STATE_WAITING);
    CALL(os_reschedule);
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// r0 = queue: every thread in it becomes ready and the queue empty; a
// reschedule follows unless the queue was empty already.
GUEST_FN(main, 0x0200D8D0, ARM, os_wakeup_queue) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    if (mem_read32(R(4) + 0) != 0) {
        for (;;) {
            LOOP_BACK();
            R(0) = R(4);
            CALL(thread_queue_pop);
            if (R(0) == 0) break;
            mem_write32(R(0) + TH_STATE, STATE_READY);
            mem_write32(R(0) + TH_QUEUE, 0);
            mem_write32(R(0) + TH_QUEUE_NEXT, 0);
            mem_write32(R(0) + TH_QUEUE_PREV, 0);
        }
        mem_write32(R(4) + 4, 0);
        mem_write32(R(4) + 0, 0);
        CALL(os_reschedule);
    }
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// r0 = thread: ready, then a reschedule. A queue it waits in keeps it.
GUEST_FN(main, 0x0200D938, ARM, os_wakeup_thread) {
    PUSH(4, 5, LR);
    R(5) = R(0);
    R(4) = IRQ_DISABLE();
    mem_write32(R(5) + TH_STATE, STATE_READY);
    CALL(os_reschedule);
    IRQ_RESTORE(R(4));
    POP_RETURN();
}

// The first ready thread of the list, or 0.
GUEST_FN(main, 0x0200D960, ARM, thread_select_next) {
    u32 at = mem_read32(THREAD_LIST);
    while (at != 0 && mem_read32(at + TH_STATE) != STATE_READY) {
        LOOP_BACK();
        at = mem_read32(at + TH_NEXT);
    }
    R(0) = at;
    RETURN();
}

// os_reschedule with interrupts off around it.
GUEST_FN(main, 0x0200D988, ARM, os_reschedule_irq_safe) {
    PUSH(4, LR);
    R(4) = IRQ_DISABLE();
    CALL(os_reschedule);
    IRQ_RESTORE(R(4));
    POP_RETURN();
}

// The current thread moves behind the last thread of its priority, when it
// shares its priority with others and is not already the last of them.
GUEST_FN(main, 0x0200D9A4, ARM, os_yield_thread) {
    PUSH(4, LR);
    R(4) = IRQ_DISABLE();
    const u32 self = current_thread_record();
    const u32 priority = mem_read32(self + TH_PRIORITY);
    u32 before_self = 0, last_equal = 0, equals = 0;
    bool listed = false;
    u32 prev = 0;
    for (u32 at = mem_read32(THREAD_LIST); at != 0; at = mem_read32(at + TH_NEXT)) {
        LOOP_BACK();
        if (at == self) {
            before_self = prev;
            listed = true;
        }
        if (mem_read32(at + TH_PRIORITY) == priority) {
            last_equal = at;
            equals++;
        }
        prev = at;
    }
    // A current thread that is not listed (it is ending) stays unlisted.
    if (listed && equals > 1 && last_equal != self) {
        const u32 after_self = mem_read32(self + TH_NEXT);
        if (before_self == 0)
            mem_write32(THREAD_LIST, after_self);
        else
            mem_write32(before_self + TH_NEXT, after_self);
        mem_write32(self + TH_NEXT, mem_read32(last_equal + TH_NEXT));
        mem_write32(last_equal + TH_NEXT, self);
        CALL(os_reschedule);
    }
    IRQ_RESTORE(R(4));
    POP_RETURN();
}

// r0 = thread, r1 = offset from the stack's low end: the warning word is
// written there (an offset of 0 means none).
GUEST_FN(main, 0x0200DA5C, ARM, os_set_stack_warning_offset) {
    mem_write32(R(0) + TH_STACK_WARNING, R(1));
    if (R(1) != 0) mem_write32(mem_read32(R(0) + TH_STACK_LOW) + R(1), STACK_WARNING);
    RETURN();
}
GUEST_ALIAS(os_set_stack_warning, os_set_stack_warning_offset);

// r0 = thread, r1 = priority (not range-checked; compared unsigned): 1 when
// done, 0 for the idle thread and for a thread that is not listed.
GUEST_FN(main, 0x0200DA78, ARM, os_set_thread_priority) {
    PUSH(4, 5, 6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = IRQ_DISABLE();
    u32 prev = 0;
    u32 at = mem_read32(THREAD_LIST);
    while (at != 0 && at != R(4)) {
        LOOP_BACK();
        prev = at;
        at = mem_read32(at + TH_NEXT);
    }
    u32 result = 1;
    if (at == 0 || R(4) == IDLE) {
        result = 0;
    } else if (mem_read32(R(4) + TH_PRIORITY) != R(5)) {
        const u32 next = mem_read32(R(4) + TH_NEXT);
        if (prev == 0)
            mem_write32(THREAD_LIST, next);
        else
            mem_write32(prev + TH_NEXT, next);
        mem_write32(R(4) + TH_PRIORITY, R(5));
        R(0) = R(4);
        CALL(thread_list_insert);
        CALL(os_reschedule);
    }
    IRQ_RESTORE(R(6));
    R(0) = result;
    POP_RETURN();
}

// r0 = thread: its priority.
GUEST_FN(main, 0x0200DB20, ARM, os_get_thread_priority) {
    R(0) = mem_read32(R(0) + TH_PRIORITY);
    RETURN();
}

// r0 = milliseconds: the current thread sleeps until an alarm that many
// milliseconds of system ticks away has fired. Other wake-ups do not end
// the sleep: the alarm's handler clears the word that holds the thread.
GUEST_FN(main, 0x0200DB28, ARM, os_sleep) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    // [sp] the handler's argument for os_set_alarm, [sp + 4] the alarm,
    // [sp + 48] the word that holds the sleeping thread.
    SP_ALLOC(52);
    const u32 alarm = SP + 4;
    const u32 holder = SP + 4 + ALARM_SIZE;
    R(0) = alarm;
    CALL(os_create_alarm);
    const u32 self = current_thread_record();
    mem_write32(holder, self);
    R(5) = IRQ_DISABLE();
    // The system tick is the bus clock divided by 64.
    const u64 ticks = ((u64)R(4) * 33514u) >> 6;
    mem_write32(self + TH_SLEEP_ALARM, alarm);
    mem_write32(SP + 0, holder);
    R(0) = alarm;
    R(1) = (u32)ticks;
    R(2) = (u32)(ticks >> 32);
    R(3) = FN_PTR(os_sleep_alarm_handler);
    CALL(os_set_alarm);
    while (mem_read32(holder) != 0) {
        LOOP_BACK();
        R(0) = 0;
        CALL(os_sleep_thread);
    }
    IRQ_RESTORE(R(5));
    SP_FREE(52);
    POP_RETURN();
}

// The alarm handler of os_sleep: r0 = the word that holds the sleeping
// thread. Clears it and the thread's alarm, and wakes the thread.
GUEST_FN(main, 0x0200DBD0, ARM, os_sleep_alarm_handler) {
    const u32 thread = mem_read32(R(0));
    mem_write32(R(0), 0);
    mem_write32(thread + TH_SLEEP_ALARM, 0);
    R(0) = thread;
    TAIL(os_wakeup_thread);
}

// r0 = function called at every switch with the old and new thread, or 0;
// returns the previous one.
GUEST_FN(main, 0x0200DBF0, ARM, os_set_switch_callback) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 saved = IRQ_DISABLE();
    const u32 previous = mem_read32(SWITCH_CALLBACK);
    mem_write32(SWITCH_CALLBACK, R(4));
    IRQ_RESTORE(saved);
    R(0) = previous;
    POP_RETURN();
}

// The idle thread: halts until an interrupt, for ever.
GUEST_FN(main, 0x0200DC18, ARM, os_idle_thread_entry) {
    CALL(irq_enable);
    for (;;) {
        LOOP_BACK();
        CALL(os_halt);
    }
}

// Raises the scheduler lock count (it stops at 0xFFFFFFFF); returns the
// count before.
GUEST_FN(main, 0x0200DC28, ARM, os_disable_scheduler) {
    PUSH(4, LR);
    R(4) = IRQ_DISABLE();
    const u32 count = mem_read32(SCHED_LOCK);
    if (count != 0xFFFFFFFF) mem_write32(SCHED_LOCK, count + 1);
    IRQ_RESTORE(R(4));
    R(0) = count;
    POP_RETURN();
}

// Lowers the scheduler lock count (it stops at 0); returns the count
// before. It does not reschedule.
GUEST_FN(main, 0x0200DC5C, ARM, os_enable_scheduler) {
    PUSH(4, LR);
    R(4) = IRQ_DISABLE();
    const u32 count = mem_read32(SCHED_LOCK);
    if (count != 0) mem_write32(SCHED_LOCK, count - 1);
    IRQ_RESTORE(R(4));
    R(0) = count;
    POP_RETURN();
}

// r0 = thread, r1 = function called with the exit value when it exits.
GUEST_FN(main, 0x0200DC90, ARM, os_set_thread_destructor) {
    mem_write32(R(0) + TH_DESTRUCTOR, R(1));
    RETURN();
}
