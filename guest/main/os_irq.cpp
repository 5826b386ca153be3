// The guest operating system's interrupt masking: the only lock of the
// system layer against interrupts and guest-thread switches. Also the
// processor waits (a counted spin, a halt, the wait for the next frame), the
// program's stop on unrecoverable misuse and the leading-zero count.
#include "guest.h"
#include "log.h"

namespace {

enum : u32 {
    REG_IE = 0x04000210,
    // mcr p15, 0, r0, c7, c0, 4: wait for interrupt
    MCR_WAIT_FOR_INTERRUPT = 0xEE070F90,
    IRQ_BIT_VBLANK = 1,
};

}  // namespace

// Clears the CPSR I bit (a pending interrupt is taken at once); returns the
// previous I bit.
GUEST_FN(main, 0x0200EE38, ARM, irq_enable) {
    R(0) = MRS_CPSR();           // mrs r0, cpsr
    R(1) = R(0) & ~0x80u;        // bic r1, r0, #0x80
    MSR_CPSR(R(1), 1);           // msr cpsr_c, r1
    R(0) = R(0) & 0x80;          // and r0, r0, #0x80
    RETURN_TO(LR, 0x0200EE48);   // bx lr
}
GUEST_ALIAS(os_enable_interrupts, irq_enable);

// Sets the CPSR I bit; returns the previous I bit (0x80 when interrupts were
// already off, else 0).
GUEST_FN(main, 0x0200EE4C, ARM, irq_disable) {
    R(0) = MRS_CPSR();           // mrs r0, cpsr
    R(1) = R(0) | 0x80;          // orr r1, r0, #0x80
    MSR_CPSR(R(1), 1);           // msr cpsr_c, r1
    R(0) = R(0) & 0x80;          // and r0, r0, #0x80
    RETURN_TO(LR, 0x0200EE5C);   // bx lr
}

// r0 = a value from irq_disable: puts the I bit back to that state (a
// pending interrupt is taken as the bit clears); returns the I bit found.
GUEST_FN(main, 0x0200EE60, ARM, irq_restore) {
    R(1) = MRS_CPSR();           // mrs r1, cpsr
    R(2) = R(1) & ~0x80u;        // bic r2, r1, #0x80
    R(2) = R(2) | R(0);          // orr r2, r2, r0
    MSR_CPSR(R(2), 1);           // msr cpsr_c, r2
    R(0) = R(1) & 0x80;          // and r0, r1, #0x80
    RETURN_TO(LR, 0x0200EE74);   // bx lr
}

// Masks IRQ and FIQ together (the bus locks shared with the ARM7); returns
// the previous I and F bits.
GUEST_FN(main, 0x0200EE78, ARM, irq_fiq_disable) {
    R(0) = MRS_CPSR();
    R(1) = R(0) | 0xC0;
    MSR_CPSR(R(1), 1);
    R(0) = R(0) & 0xC0;
    RETURN_TO(LR, 0x0200EE88);
}

// r0 = a value from irq_fiq_disable: both bits back to that state; returns
// the I and F bits found.
GUEST_FN(main, 0x0200EE8C, ARM, irq_fiq_restore) {
    R(1) = MRS_CPSR();
    R(2) = R(1) & ~0xC0u;
    R(2) = R(2) | R(0);
    MSR_CPSR(R(2), 1);
    R(0) = R(1) & 0xC0;
    RETURN_TO(LR, 0x0200EEA0);
}

// The I bit as it stands.
GUEST_FN(main, 0x0200EEA4, ARM, irq_get_state) {
    R(0) = MRS_CPSR() & 0x80;
    RETURN_TO(LR, 0x0200EEAC);
}
GUEST_ALIAS(irq_get_disabled_bit, irq_get_state);

// The processor mode (CPSR bits 0-4): 0x12 inside an interrupt handler.
GUEST_FN(main, 0x0200EEB0, ARM, cpu_get_mode) {
    R(0) = MRS_CPSR() & 0x1F;
    RETURN_TO(LR, 0x0200EEB8);
}

// r0 = cycles: a busy loop of four cycles a pass (subs r0, r0, #4; bhs),
// floor(r0 / 4) + 1 passes. Each pass spends loop budget, which is what
// moves emulated time on.
GUEST_FN(main, 0x0200EEBC, ARM, os_spin_wait) {
    bool again;
    do {
        LOOP_BACK();
        again = R(0) >= 4;
        R(0) -= 4;
    } while (again);
    RETURN_TO(LR, 0x0200EEC4);
}

// Waits for the next vertical blank, never one that already happened: the
// VBlank bit of the check word is cleared first, and the thread sleeps on the
// interrupt queue meanwhile.
GUEST_FN(main, 0x0200EEC8, ARM, os_wait_vblank_irq) {
    PUSH(3, LR);
    R(0) = 1;
    CALL(bios_wait_by_loop);
    R(0) = 1;                    // clear the bit first
    R(1) = IRQ_BIT_VBLANK;
    CALL(os_wait_irq);
    POP_RETURN();
}
GUEST_ALIAS(os_wait_vblank_intr, os_wait_vblank_irq);
GUEST_ALIAS(wait_next_vblank, os_wait_vblank_irq);

// CLZ r0: 32 for zero.
GUEST_FN(main, 0x0200F0B4, ARM, count_leading_zeros) {
    R(0) = clz32(R(0));
    RETURN_TO(LR, 0x0200F0B8);
}

// The guest's stop on unrecoverable misuse. On the console it masks
// interrupts and halts for ever; here that would hang the program without a
// word (a pending interrupt ends each halt at once, the masked handler never
// runs), so after masking it stops the run with a report naming the caller.
GUEST_FN(main, 0x0200F248, ARM, os_terminate) {
    IRQ_DISABLE();
    rt_fatal("guest program stopped: os_terminate called from %08x (interrupts off, halted for good)\n",
             expected & ~1u);
}
GUEST_ALIAS(os_halt_forever, os_terminate);

// Waits for an interrupt (CP15 wait-for-interrupt with r0 = 0): emulated
// time runs until an enabled interrupt is pending; returns 0. With no
// interrupt enabled in IE nothing can ever end the halt, so that is reported
// at once instead of waiting out the deadlock limit.
GUEST_FN(main, 0x0200F258, ARM, os_halt) {
    R(0) = 0;
    if (mem_read32(REG_IE) == 0)
        rt_fatal("ARM9 halted at %08x with every interrupt disabled (IE=0): nothing can wake it\n",
                 expected & ~1u);
    cp15_write(ctx, MCR_WAIT_FOR_INTERRUPT, R(0), 0x0200F25C);
    RETURN_TO(LR, 0x0200F260);
}
