// The operating system's program data that the cartridge brings, laid out
// for tests: the DTCM interrupt tables (the IE bit of each DMA/timer entry,
// and the handler table with the DMA/timer trampolines in their slots and
// the empty handler everywhere else), and an interrupt entry through the
// game's own dispatcher.
#pragma once
#include "guest.h"

namespace guest_os_data {

enum : u32 {
    IRQ_ENTRY_BITS = 0x027E0004,
    IRQ_HANDLERS = 0x027E0014,
    IRQ_QUEUE_HEAD = 0x027E0220,
    IRQ_ENTRIES = 0x027E0228,
    IRQ_CHECK = 0x027E3FF8,
    IRQ_VECTOR = 0x027E3FFC,
    IRQ_STACK_TOP = 0x027E3F80,
};

inline void lay_out_irq_tables() {
    const u32 entry_bits[8] = {8, 9, 10, 11, 3, 4, 5, 6};
    for (u32 n = 0; n < 8; n++) mem_write16(IRQ_ENTRY_BITS + 2 * n, (u16)entry_bits[n]);
    for (u32 bit = 0; bit < 22; bit++) mem_write32(IRQ_HANDLERS + 4 * bit, ADDR(irq_default_handler));
    for (u32 n = 0; n < 8; n++) mem_write32(IRQ_HANDLERS + 4 * entry_bits[n], ADDR(irq_dma_timer_trampoline_0200C18C) + 16 * n);
}

// Interrupts enter through the game's interrupt entry, on an IRQ stack of
// their own, from system mode.
inline void use_game_irq_entry(CpuContext *ctx) {
    lay_out_irq_tables();
    mem_write32(IRQ_VECTOR, ADDR(irq_entry));
    ctx->banked_sp[cpu_bank_index(MODE_IRQ)] = IRQ_STACK_TOP;
    cpu_set_cpsr(ctx, MODE_SYS);
}

}  // namespace guest_os_data
