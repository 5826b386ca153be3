// The interrupt handler table in DTCM and the IE/IF setters. The interrupt
// entry calls the handler of the lowest pending enabled bit; the four DMA
// channels and four timers share one dispatcher that gives each of them a
// one-shot handler with an argument, and may switch the interrupt off again
// after it fired. Also the wait of a thread for an interrupt and the guard
// words of the IRQ stack.
#include "guest.h"

namespace {

enum : u32 {
    REG_IME = 0x04000208,
    REG_IE = 0x04000210,
    REG_IF = 0x04000214,

    IRQ_ENTRY_BITS = 0x027E0004,   // u16 per DMA/timer entry: its IE bit
    IRQ_HANDLERS = 0x027E0014,     // + 4 x bit: handler of interrupt bit
    IRQ_QUEUE_HEAD = 0x027E0220,   // threads waiting in os_wait_irq
    IRQ_QUEUE_TAIL = 0x027E0224,
    IRQ_ENTRIES = 0x027E0228,      // IrqEntry: DMA 0-3, then timers 0-3
    IRQ_CHECK = 0x027E3FF8,        // bit b: interrupt b has been serviced
    IRQ_STACK_LOW = 0x027E3A80,
    IRQ_STACK_TOP_WORD = 0x027E3F7C,
    STACK_GUARD_LOW = 0x7BF9DD5B,
    STACK_GUARD_HIGH = 0xFDDB597D,

    // IrqEntry (12 bytes)
    ENTRY_SIZE = 12,
    ENTRY_HANDLER = 0,
    ENTRY_KEEP = 4,                // 0: disable the bit in IE once it fired
    ENTRY_ARGUMENT = 8,

    FIRST_DMA_BIT = 8,
    FIRST_TIMER_BIT = 3,
    TIMER_ENTRY_BASE = 4,
    LAST_SLOT_BIT = 21,
};

u32 irq_entry_address(u32 n) { return IRQ_ENTRIES + ENTRY_SIZE * n; }

// The IE/IF read-modify-writes: IME off around them, so no interrupt comes
// between the read and the write whatever the CPSR says. Returns the value
// read; the register ends as `update` makes it.
template <typename Update>
u32 irq_register_update(u32 reg, Update update) {
    const u16 ime = mem_read16(REG_IME);
    mem_write16(REG_IME, 0);
    const u32 previous = mem_read32(reg);
    mem_write32(reg, update(previous));
    mem_write16(REG_IME, ime);
    return previous;
}

}  // namespace

// The handler of every slot nothing else uses.
GUEST_FN(main, 0x0200C100, ARM, irq_default_handler) {
    RETURN_TO(LR, 0x0200C100);
}

// r0 = DMA/timer entry 0-7. The entry's handler runs once (it is cleared
// before the call, so it may register itself again), then the interrupt is
// marked serviced, and switched off unless the entry asks to keep it.
GUEST_FN(main, 0x0200C104, ARM, irq_dma_timer_dispatch) {
    PUSH(4-6, LR);
    R(4) = irq_entry_address(R(0));
    R(5) = lsl_reg(1, mem_read16(IRQ_ENTRY_BITS + 2 * R(0)));
    R(6) = mem_read32(R(4) + ENTRY_HANDLER);
    mem_write32(R(4) + ENTRY_HANDLER, 0);
    if (R(6) != 0) {
        R(0) = mem_read32(R(4) + ENTRY_ARGUMENT);
        CALL_REG(R(6));
    }
    mem_write32(IRQ_CHECK, mem_read32(IRQ_CHECK) | R(5));
    if (mem_read32(R(4) + ENTRY_KEEP) == 0) {
        R(0) = R(5);
        CALL(os_disable_irq_mask);
    }
    POP_RETURN();
}

// The handler-table slots of the DMA and timer bits: each names its entry
// and runs on into the dispatcher.
GUEST_FN(main, 0x0200C18C, ARM, irq_dma_timer_trampoline_0200C18C) { R(0) = 0; TAIL(irq_dma_timer_dispatch); }
GUEST_FN(main, 0x0200C19C, ARM, irq_dma_timer_trampoline_0200C19C) { R(0) = 1; TAIL(irq_dma_timer_dispatch); }
GUEST_FN(main, 0x0200C1AC, ARM, irq_dma_timer_trampoline_0200C1AC) { R(0) = 2; TAIL(irq_dma_timer_dispatch); }
GUEST_FN(main, 0x0200C1BC, ARM, irq_dma_timer_trampoline_0200C1BC) { R(0) = 3; TAIL(irq_dma_timer_dispatch); }
GUEST_FN(main, 0x0200C1CC, ARM, irq_dma_timer_trampoline_0200C1CC) { R(0) = 4; TAIL(irq_dma_timer_dispatch); }
GUEST_FN(main, 0x0200C1DC, ARM, irq_dma_timer_trampoline_0200C1DC) { R(0) = 5; TAIL(irq_dma_timer_dispatch); }
GUEST_FN(main, 0x0200C1EC, ARM, irq_dma_timer_trampoline_0200C1EC) { R(0) = 6; TAIL(irq_dma_timer_dispatch); }
GUEST_FN(main, 0x0200C1FC, ARM, irq_dma_timer_trampoline_0200C1FC) { R(0) = 7; TAIL(irq_dma_timer_dispatch); }

// Empties the queue of threads waiting for an interrupt.
GUEST_FN(main, 0x0200C20C, ARM, os_init_irq_table) {
    mem_write32(IRQ_QUEUE_TAIL, 0);
    mem_write32(IRQ_QUEUE_HEAD, 0);
    RETURN_TO(LR, 0x0200C220);
}
GUEST_ALIAS(os_irq_queue_clear, os_init_irq_table);

// r0 = IE mask, r1 = handler: for each set bit up to 21. DMA and timer
// handlers go into their entries (kept enabled, argument 0); the slots of
// those bits keep their trampolines.
GUEST_FN(main, 0x0200C224, ARM, os_set_irq_handler) {
    for (u32 bit = 0; bit <= LAST_SLOT_BIT; bit++) {
        LOOP_BACK();
        if (!(R(0) & (1u << bit))) continue;
        u32 entry;
        if (bit >= FIRST_DMA_BIT && bit < FIRST_DMA_BIT + 4)
            entry = irq_entry_address(bit - FIRST_DMA_BIT);
        else if (bit >= FIRST_TIMER_BIT && bit < FIRST_TIMER_BIT + 4)
            entry = irq_entry_address(bit - FIRST_TIMER_BIT + TIMER_ENTRY_BASE);
        else {
            mem_write32(IRQ_HANDLERS + 4 * bit, R(1));
            continue;
        }
        mem_write32(entry + ENTRY_HANDLER, R(1));
        mem_write32(entry + ENTRY_KEEP, 1);
        mem_write32(entry + ENTRY_ARGUMENT, 0);
    }
    RETURN_TO(LR, 0x0200C2A8);
}

// r0 = IE mask: the handler of its lowest bit up to 21, or 0.
GUEST_FN(main, 0x0200C2AC, ARM, os_get_irq_handler) {
    u32 handler = 0;
    for (u32 bit = 0; bit <= LAST_SLOT_BIT; bit++) {
        LOOP_BACK();
        if (!(R(0) & (1u << bit))) continue;
        if (bit >= FIRST_DMA_BIT && bit < FIRST_DMA_BIT + 4)
            handler = mem_read32(irq_entry_address(bit - FIRST_DMA_BIT) + ENTRY_HANDLER);
        else if (bit >= FIRST_TIMER_BIT && bit < FIRST_TIMER_BIT + 4)
            handler = mem_read32(irq_entry_address(bit - FIRST_TIMER_BIT + TIMER_ENTRY_BASE) + ENTRY_HANDLER);
        else
            handler = mem_read32(IRQ_HANDLERS + 4 * bit);
        break;
    }
    R(0) = handler;
    RETURN_TO(LR, 0x0200C334);
}

// r0 = DMA channel, r1 = handler, r2 = argument. The channel's interrupt is
// enabled; it stays enabled after the handler ran only when it was enabled
// before.
GUEST_FN(main, 0x0200C338, ARM, os_set_dma_irq_handler) {
    PUSH(4, 5, LR);
    R(4) = irq_entry_address(R(0));
    R(5) = lsl_reg(1, R(0) + FIRST_DMA_BIT);
    mem_write32(R(4) + ENTRY_HANDLER, R(1));
    mem_write32(R(4) + ENTRY_ARGUMENT, R(2));
    R(0) = R(5);
    CALL(os_enable_irq_mask);
    mem_write32(R(4) + ENTRY_KEEP, R(0) & R(5));
    POP_RETURN();
}
GUEST_ALIAS(os_set_dma_handler, os_set_dma_irq_handler);

// r0 = timer, r1 = handler, r2 = argument: the timer's interrupt is enabled
// and stays enabled after the handler ran.
GUEST_FN(main, 0x0200C380, ARM, os_set_timer_irq_handler) {
    PUSH(4, LR);
    R(4) = irq_entry_address(R(0) + TIMER_ENTRY_BASE);
    mem_write32(R(4) + ENTRY_HANDLER, R(1));
    mem_write32(R(4) + ENTRY_ARGUMENT, R(2));
    R(0) = lsl_reg(1, R(0) + FIRST_TIMER_BIT);
    CALL(os_enable_irq_mask);
    mem_write32(R(4) + ENTRY_KEEP, 1);
    POP_RETURN();
}

// r0 = mask: IE := mask; returns the previous IE.
GUEST_FN(main, 0x0200C3C8, ARM, os_set_irq_mask) {
    const u32 mask = R(0);
    R(0) = irq_register_update(REG_IE, [mask](u32) { return mask; });
    RETURN_TO(LR, 0x0200C3F0);
}

// r0 = mask: IE |= mask; returns the previous IE.
GUEST_FN(main, 0x0200C3F4, ARM, os_enable_irq_mask) {
    const u32 mask = R(0);
    R(0) = irq_register_update(REG_IE, [mask](u32 ie) { return ie | mask; });
    RETURN_TO(LR, 0x0200C420);
}

// r0 = mask: IE &= ~mask; returns the previous IE.
GUEST_FN(main, 0x0200C424, ARM, os_disable_irq_mask) {
    const u32 mask = R(0);
    R(0) = irq_register_update(REG_IE, [mask](u32 ie) { return ie & ~mask; });
    RETURN_TO(LR, 0x0200C450);
}

// r0 = mask: acknowledges those requests (IF := mask); returns the previous IF.
GUEST_FN(main, 0x0200C454, ARM, os_reset_irq_request) {
    const u32 mask = R(0);
    R(0) = irq_register_update(REG_IF, [mask](u32) { return mask; });
    RETURN_TO(LR, 0x0200C47C);
}
GUEST_ALIAS(os_clear_irq_request, os_reset_irq_request);

// The guard words at both ends of the IRQ stack (nothing checks them).
GUEST_FN(main, 0x0200C480, ARM, os_init_irq_stack_guard) {
    mem_write32(IRQ_STACK_TOP_WORD, STACK_GUARD_HIGH);
    mem_write32(IRQ_STACK_LOW, STACK_GUARD_LOW);
    RETURN_TO(LR, 0x0200C4B0);
}

// r0 = clear first, r1 = IE mask: sleeps on the interrupt queue until one of
// the mask's interrupts has been serviced. The queue is woken after every
// interrupt, so the check word is tested again each time.
GUEST_FN(main, 0x0200C08C, ARM, os_wait_irq) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = IRQ_DISABLE();
    if (R(4) != 0) mem_write32(IRQ_CHECK, mem_read32(IRQ_CHECK) & ~R(5));
    IRQ_RESTORE(R(6));
    while ((mem_read32(IRQ_CHECK) & R(5)) == 0) {
        LOOP_BACK();
        R(0) = IRQ_QUEUE_HEAD;
        CALL(os_sleep_thread);
    }
    POP_RETURN();
}
