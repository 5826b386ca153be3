// Alarms: handlers called at a given system tick. Armed alarms form one list
// ordered by fire tick (equal ticks in the order they were set); timer 1
// always runs for the first of them, and its interrupt fires due alarms one
// at a time and programs the timer again. Also the V-count alarm state's
// initialisation.
#include "guest.h"
#include "log.h"

namespace {

enum : u32 {
    REG_TM1CNT_L = 0x04000104,
    REG_TM1CNT_H = 0x04000106,
    TIMER_RUN_IRQ_DIV64 = 0xC1,
    IRQ_VCOUNT = 0x4,
    IRQ_TIMER1 = 0x10,
    IRQ_CHECK = 0x027E3FF8,

    ALARM_INITIALISED = 0x0205AD24,  // u16
    ALARM_FIRST = 0x0205AD28,
    ALARM_LAST = 0x0205AD2C,
    VALARM_STATE = 0x0205AD30,       // u16 initialised, then four words

    // OsAlarm (44 bytes)
    AL_HANDLER = 0,                  // 0: not armed
    AL_ARGUMENT = 4,
    AL_TAG = 8,
    AL_FIRE = 12,                    // u64
    AL_PREVIOUS = 20,
    AL_NEXT = 24,
    AL_PERIOD = 28,                  // u64, 0 for one-shot
    AL_START = 36,                   // u64

    // Far more alarms than guest memory holds records for: a list walk that
    // goes on longer runs in a circle.
    LIST_WALK_LIMIT = 0x100000,
};

u64 read64(u32 a) { return (u64)mem_read32(a + 4) << 32 | mem_read32(a); }
void write64(u32 a, u64 v) {
    mem_write32(a, (u32)v);
    mem_write32(a + 4, (u32)(v >> 32));
}
u64 tick_of(const CpuContext *ctx) { return (u64)ctx->r[1] << 32 | ctx->r[0]; }

// The list only ever links records that were armed once each; a circle can
// only come from a record armed twice (a zero handler counts as free), and
// would spin here for ever.
void list_walk_step(u32 &steps, u32 alarm) {
    if (QM_UNLIKELY(++steps > LIST_WALK_LIMIT))
        rt_fatal("alarm list from %08x does not end (a circle through %08x: an alarm armed twice?)\n",
                 mem_read32(ALARM_FIRST), alarm);
}

}  // namespace

// Programs timer 1 for r0's fire tick (interrupts are off): overdue alarms
// fire after 2 ticks, near ones after delta + 1, far ones after a full
// period of 65,536, when the timer is programmed again for the rest.
GUEST_FN(main, 0x0200E9A8, ARM, os_arm_alarm_timer) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(os_get_tick);
    const u64 now = tick_of(ctx);
    mem_write16(REG_TM1CNT_H, 0);
    const u64 delta = read64(R(4) + AL_FIRE) - now;
    R(0) = 1;
    R(1) = FN_PTR(os_alarm_timer_callback);
    R(2) = 0;
    CALL(os_set_timer_irq_handler);
    u32 reload;
    if ((i64)delta < 0)
        reload = 0xFFFE;
    else if (delta < 0x10000)
        reload = ~(u32)delta & 0xFFFF;
    else
        reload = 0;
    mem_write16(REG_TM1CNT_L, reload);
    mem_write16(REG_TM1CNT_H, TIMER_RUN_IRQ_DIV64);
    R(0) = IRQ_TIMER1;
    CALL(os_enable_irq_mask);
    POP_RETURN();
}

// Once: an empty list, timer 1 the system's, its interrupt off.
GUEST_FN(main, 0x0200EA34, THUMB, os_init_alarm) {
    PUSH(3, LR);
    if (mem_read16(ALARM_INITIALISED) != 0) POP_RETURN(0x0200EA3A);
    mem_write16(ALARM_INITIALISED, 1);
    R(0) = 1;
    CALL(os_reserve_timer);
    mem_write32(ALARM_FIRST, 0);
    mem_write32(ALARM_LAST, 0);
    R(0) = IRQ_TIMER1;
    CALL(os_disable_irq_mask);
    POP_RETURN();
}

GUEST_FN(main, 0x0200EA5C, ARM, os_is_alarm_available) {
    R(0) = mem_read16(ALARM_INITIALISED);
    RETURN_TO(LR, 0x0200EA68);
}
GUEST_ALIAS(os_alarm_available, os_is_alarm_available);

// r0 = alarm: free, without a tag.
GUEST_FN(main, 0x0200EA6C, ARM, os_create_alarm) {
    mem_write32(R(0) + AL_HANDLER, 0);
    mem_write32(R(0) + AL_TAG, 0);
    RETURN_TO(LR, 0x0200EA78);
}
GUEST_ALIAS(os_alarm_init, os_create_alarm);

// r0 = alarm, r1:r2 = fire tick (interrupts are off). A periodic alarm fires
// instead at the first start + k * period after now (at start itself when
// start is not past). Goes in front of the first alarm that fires later;
// a new first alarm programs the timer.
GUEST_FN(main, 0x0200EA7C, ARM, os_insert_alarm) {
    PUSH(4-6, LR);
    R(4) = R(0);
    u64 fire = (u64)R(2) << 32 | R(1);
    const u64 period = read64(R(4) + AL_PERIOD);
    if (period != 0) {
        CALL(os_get_tick);
        const u64 now = tick_of(ctx);
        const u64 start = read64(R(4) + AL_START);
        fire = start;
        if (start < now) fire = start + ((now - start) / period + 1) * period;
    }
    write64(R(4) + AL_FIRE, fire);

    u32 steps = 0;
    for (R(5) = mem_read32(ALARM_FIRST); R(5) != 0; R(5) = mem_read32(R(5) + AL_NEXT)) {
        LOOP_BACK();
        list_walk_step(steps, R(5));
        if ((i64)(fire - read64(R(5) + AL_FIRE)) < 0) {
            R(6) = mem_read32(R(5) + AL_PREVIOUS);
            mem_write32(R(4) + AL_PREVIOUS, R(6));
            mem_write32(R(5) + AL_PREVIOUS, R(4));
            mem_write32(R(4) + AL_NEXT, R(5));
            if (R(6) != 0) {
                mem_write32(R(6) + AL_NEXT, R(4));
            } else {
                mem_write32(ALARM_FIRST, R(4));
                R(0) = R(4);
                CALL(os_arm_alarm_timer);
            }
            POP_RETURN();
        }
    }
    mem_write32(R(4) + AL_NEXT, 0);
    R(6) = mem_read32(ALARM_LAST);
    mem_write32(R(4) + AL_PREVIOUS, R(6));
    mem_write32(ALARM_LAST, R(4));
    if (R(6) != 0) {
        mem_write32(R(6) + AL_NEXT, R(4));
    } else {
        mem_write32(ALARM_FIRST, R(4));
        R(0) = R(4);
        CALL(os_arm_alarm_timer);
    }
    POP_RETURN();
}

// r0 = alarm, r1:r2 = delay in ticks, r3 = handler, first stack word = its
// argument: a one-shot alarm at now + delay. Arming an armed (or a null)
// alarm stops the program.
GUEST_FN(main, 0x0200EBA8, ARM, os_set_alarm) {
    PUSH(4-8, LR);
    if (R(0) == 0 || mem_read32(R(0) + AL_HANDLER) != 0) CALL(os_terminate);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = IRQ_DISABLE();
    write64(R(4) + AL_PERIOD, 0);
    mem_write32(R(4) + AL_HANDLER, R(7));
    mem_write32(R(4) + AL_ARGUMENT, STACK_ARG(4));
    CALL(os_get_tick);
    const u64 fire = tick_of(ctx) + ((u64)R(6) << 32 | R(5));
    R(0) = R(4);
    R(1) = (u32)fire;
    R(2) = (u32)(fire >> 32);
    CALL(os_insert_alarm);
    IRQ_RESTORE(R(8));
    POP_RETURN();
}

// r0 = alarm: out of the list, free again (a periodic one too). The timer
// follows a new first alarm; an emptied list leaves it running, and its
// next interrupt only stops it.
GUEST_FN(main, 0x0200EC14, ARM, os_cancel_alarm) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    if (mem_read32(R(4) + AL_HANDLER) == 0) {
        IRQ_RESTORE(R(5));
        POP_RETURN();
    }
    const u32 next = mem_read32(R(4) + AL_NEXT);
    const u32 previous = mem_read32(R(4) + AL_PREVIOUS);
    if (next != 0)
        mem_write32(next + AL_PREVIOUS, previous);
    else
        mem_write32(ALARM_LAST, previous);
    if (previous != 0) {
        mem_write32(previous + AL_NEXT, next);
    } else {
        mem_write32(ALARM_FIRST, next);
        if (next != 0) {
            R(0) = next;
            CALL(os_arm_alarm_timer);
        }
    }
    mem_write32(R(4) + AL_HANDLER, 0);
    write64(R(4) + AL_PERIOD, 0);
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// The timer-1 handler's frame (it keeps r0 for the dispatcher).
GUEST_FN(main, 0x0200EC9C, ARM, os_alarm_timer_callback) {
    PUSH(0, LR);
    CALL(os_alarm_timer_handler);
    POP_RETURN();
}

// Timer 1 overflowed (interrupts are off): fires the first alarm when it is
// due, else programs the timer for the rest of its wait. A one-shot alarm
// is free before its handler runs, so the handler may set it again; a
// periodic one goes back into the list unless its handler cancelled it.
// Further due alarms follow a tick or two later.
GUEST_FN(main, 0x0200ECAC, ARM, os_alarm_timer_handler) {
    PUSH(4-6, LR);
    mem_write16(REG_TM1CNT_H, 0);
    R(0) = IRQ_TIMER1;
    CALL(os_disable_irq_mask);
    mem_write32(IRQ_CHECK, mem_read32(IRQ_CHECK) | IRQ_TIMER1);
    CALL(os_get_tick);
    const u64 now = tick_of(ctx);
    R(4) = mem_read32(ALARM_FIRST);
    if (R(4) == 0) POP_RETURN();
    if (now < read64(R(4) + AL_FIRE)) {
        R(0) = R(4);
        CALL(os_arm_alarm_timer);
        POP_RETURN();
    }
    R(5) = mem_read32(R(4) + AL_NEXT);
    mem_write32(ALARM_FIRST, R(5));
    if (R(5) == 0)
        mem_write32(ALARM_LAST, 0);
    else
        mem_write32(R(5) + AL_PREVIOUS, 0);
    R(6) = mem_read32(R(4) + AL_HANDLER);
    if (read64(R(4) + AL_PERIOD) == 0) mem_write32(R(4) + AL_HANDLER, 0);
    if (R(6) != 0) {
        R(0) = mem_read32(R(4) + AL_ARGUMENT);
        CALL_REG(R(6));
    }
    if (read64(R(4) + AL_PERIOD) != 0) {
        mem_write32(R(4) + AL_HANDLER, R(6));
        R(0) = R(4);
        R(1) = 0;
        R(2) = 0;
        CALL(os_insert_alarm);
    }
    R(0) = mem_read32(ALARM_FIRST);
    if (R(0) != 0) CALL(os_arm_alarm_timer);
    POP_RETURN();
}

// r0 = alarm, r1 = tag.
GUEST_FN(main, 0x0200ED9C, ARM, os_set_alarm_tag) {
    mem_write32(R(0) + AL_TAG, R(1));
    RETURN_TO(LR, 0x0200EDA0);
}

// r0 = tag (0 cancels nothing): cancels every armed alarm with that tag.
GUEST_FN(main, 0x0200EDA4, ARM, os_cancel_alarms_by_tag) {
    if (R(0) == 0) RETURN_TO(LR, 0x0200EDA8);
    PUSH(4-7, LR);
    R(4) = R(0);
    R(7) = IRQ_DISABLE();
    R(5) = mem_read32(ALARM_FIRST);
    R(6) = R(5) != 0 ? mem_read32(R(5) + AL_NEXT) : 0;
    u32 steps = 0;
    while (R(5) != 0) {
        LOOP_BACK();
        list_walk_step(steps, R(5));
        if (mem_read32(R(5) + AL_TAG) == R(4)) {
            R(0) = R(5);
            CALL(os_cancel_alarm);
        }
        R(5) = R(6);
        R(6) = R(5) != 0 ? mem_read32(R(5) + AL_NEXT) : 0;
    }
    IRQ_RESTORE(R(7));
    POP_RETURN();
}

// Once: the V-count alarm state cleared, the V-count interrupt off.
GUEST_FN(main, 0x0200EE10, THUMB, os_init_valarm) {
    PUSH(3, LR);
    if (mem_read16(VALARM_STATE) != 0) POP_RETURN(0x0200EE16);
    mem_write16(VALARM_STATE, 1);
    mem_write32(VALARM_STATE + 12, 0);
    mem_write32(VALARM_STATE + 16, 0);
    R(0) = IRQ_VCOUNT;
    CALL(os_disable_irq_mask);
    mem_write32(VALARM_STATE + 8, 0);
    mem_write32(VALARM_STATE + 4, 0);
    POP_RETURN();
}
