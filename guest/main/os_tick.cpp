// The system tick: hardware timer 0 runs freely at the system clock / 64 and
// its overflow interrupt counts whole periods of 65,536 in memory; the
// 64-bit tick joins the two.
#include "guest.h"

namespace {

enum : u32 {
    REG_TM0CNT_L = 0x04000100,    // counter (read) and reload (write)
    REG_TM0CNT_H = 0x04000102,
    REG_IF = 0x04000214,
    TIMER_RUN_IRQ_DIV64 = 0xC1,
    IRQ_TIMER0 = 0x8,

    TIMER_USE_MASK = 0x0205AD10,  // u16: timers the system owns
    TICK_INITIALISED = 0x0205AD14, // u16
    TICK_RESTART = 0x0205AD18,    // restart timer 0 at the next overflow
    TICK_OVERFLOWS_LO = 0x0205AD1C,
    TICK_OVERFLOWS_HI = 0x0205AD20,
};

void timer0_restart() {
    mem_write16(REG_TM0CNT_H, 0);
    mem_write16(REG_TM0CNT_L, 0);
    mem_write16(REG_TM0CNT_H, TIMER_RUN_IRQ_DIV64);
}

}  // namespace

// r0 = timer 0-3: marks it as the system's.
GUEST_FN(main, 0x0200E818, ARM, os_reserve_timer) {
    mem_write16(TIMER_USE_MASK, (u16)(mem_read16(TIMER_USE_MASK) | lsl_reg(1, R(0))));
    RETURN_TO(LR, 0x0200E830);
}

// Starts the tick once: the count from 0, timer 0 from 0 with its overflow
// interrupt.
GUEST_FN(main, 0x0200E834, THUMB, os_init_tick) {
    PUSH(3, LR);
    if (mem_read16(TICK_INITIALISED) != 0) POP_RETURN(0x0200E83C);
    mem_write16(TICK_INITIALISED, 1);
    R(0) = 0;
    CALL(os_reserve_timer);
    mem_write32(TICK_OVERFLOWS_LO, 0);
    mem_write32(TICK_OVERFLOWS_HI, 0);
    timer0_restart();
    R(0) = IRQ_TIMER0;
    R(1) = FN_PTR(os_tick_overflow_handler);
    CALL(os_set_irq_handler);
    R(0) = IRQ_TIMER0;
    CALL(os_enable_irq_mask);
    mem_write32(TICK_RESTART, 0);
    POP_RETURN();
}

// 1 once the tick runs.
GUEST_FN(main, 0x0200E880, ARM, os_is_tick_available) {
    R(0) = mem_read16(TICK_INITIALISED);
    RETURN_TO(LR, 0x0200E88C);
}
GUEST_ALIAS(os_tick_available, os_is_tick_available);

// Timer 0 overflowed: one more period. Timer handlers are one-shot, so it
// registers itself again.
GUEST_FN(main, 0x0200E890, ARM, os_tick_overflow_handler) {
    const u64 count = ((u64)mem_read32(TICK_OVERFLOWS_HI) << 32 | mem_read32(TICK_OVERFLOWS_LO)) + 1;
    mem_write32(TICK_OVERFLOWS_LO, (u32)count);
    mem_write32(TICK_OVERFLOWS_HI, (u32)(count >> 32));
    if (mem_read32(TICK_RESTART) != 0) {
        timer0_restart();
        mem_write32(TICK_RESTART, 0);
    }
    R(0) = 0;
    R(1) = FN_PTR(os_tick_overflow_handler);
    R(2) = 0;
    TAIL(os_set_timer_irq_handler);
}

// The 64-bit tick in r0:r1: overflow count (48 bits) above the 16-bit
// counter. A wrap whose interrupt is still pending counts when the counter
// shows it has wrapped (below 0x8000).
GUEST_FN(main, 0x0200E8F8, ARM, os_get_tick) {
    PUSH(LR);
    const u32 counter = SP_ALLOC(4);
    const u32 state = IRQ_DISABLE();
    mem_write16(counter, mem_read16(REG_TM0CNT_L));
    u64 count = ((u64)(mem_read32(TICK_OVERFLOWS_HI) & 0xFFFF) << 32) | mem_read32(TICK_OVERFLOWS_LO);
    const u32 t = mem_read16(counter);
    if ((mem_read32(REG_IF) & IRQ_TIMER0) && !(t & 0x8000)) count += 1;
    IRQ_RESTORE(state);
    R(0) = (u32)count << 16 | t;
    R(1) = (u32)(count >> 32) << 16 | (u32)count >> 16;
    SP_FREE(4);
    POP_RETURN();
}

// The bare 16-bit timer 0 counter.
GUEST_FN(main, 0x0200E998, ARM, os_get_tick_lo) {
    R(0) = mem_read16(REG_TM0CNT_L);
    RETURN_TO(LR, 0x0200E9A4);
}
GUEST_ALIAS(os_read_timer0, os_get_tick_lo);
