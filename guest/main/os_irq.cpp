// The guest operating system's interrupt masking: the only lock of the
// system layer against interrupts and guest-thread switches.
#include "guest.h"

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
