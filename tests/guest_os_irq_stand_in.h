// The guest OS's interrupt table routines and its interrupt dispatch, stood
// in by host functions that keep the table in guest memory the way the OS
// does: a handler slot per interrupt bit at 0x027E0014 + 4 x bit, and for the
// DMA channels one-shot entries {handler, keep enabled, argument} at
// 0x027E0228 + 12 x channel. Code under test that registers completion
// callbacks or the geometry FIFO handler then sees them called from a real
// interrupt, taken by the runtime as emulated time passes or as the I bit
// clears. (Routines that have bodies are called directly and need no stand-in.)
#pragma once
#include "guest.h"
#include "runtime.h"

namespace os_irq_stand_in {

enum : u32 {
    HANDLER_SLOTS = 0x027E0014,
    DMA_ENTRIES = 0x027E0228,
    IRQ_VECTOR_WORD = 0x027E3FFC,
    DISPATCH = 0x02FE0000,  // the host dispatcher's made-up guest address
};

inline bool dma_bit(u32 b) { return b >= 8 && b <= 11; }

// os_set_irq_handler(mask, handler)
inline void set_irq_handler(CpuContext *c) {
    for (u32 b = 0; b < 22; b++) {
        if (!(c->r[0] & (1u << b))) continue;
        if (dma_bit(b)) {
            const u32 e = DMA_ENTRIES + 12 * (b - 8);
            mem_write32(e, c->r[1]);
            mem_write32(e + 4, 1);
            mem_write32(e + 8, 0);
        } else {
            mem_write32(HANDLER_SLOTS + 4 * b, c->r[1]);
        }
    }
}
// os_get_irq_handler(mask): the handler of the lowest bit
inline void get_irq_handler(CpuContext *c) {
    u32 result = 0;
    for (u32 b = 0; b < 22; b++) {
        if (!(c->r[0] & (1u << b))) continue;
        result = dma_bit(b) ? mem_read32(DMA_ENTRIES + 12 * (b - 8)) : mem_read32(HANDLER_SLOTS + 4 * b);
        break;
    }
    c->r[0] = result;
}
// os_enable_irq_mask / os_disable_irq_mask / os_reset_irq_request(mask):
// the previous register value
inline void enable_irq_mask(CpuContext *c) {
    const u32 old = machine.ie;
    machine.ie = old | c->r[0];
    c->r[0] = old;
}
inline void disable_irq_mask(CpuContext *c) {
    const u32 old = machine.ie;
    machine.ie = old & ~c->r[0];
    c->r[0] = old;
}
inline void reset_irq_request(CpuContext *c) {
    const u32 old = machine.if_;
    mem_write32(0x04000214, c->r[0]);
    c->r[0] = old;
}
// os_set_dma_irq_handler(channel, handler, argument)
inline void set_dma_irq_handler(CpuContext *c) {
    const u32 ch = c->r[0], bit = 1u << (8 + ch);
    const u32 e = DMA_ENTRIES + 12 * ch;
    mem_write32(e, c->r[1]);
    mem_write32(e + 8, c->r[2]);
    const u32 old = machine.ie;
    machine.ie |= bit;
    mem_write32(e + 4, old & bit);
}

// The interrupt dispatch: the lowest pending enabled bit is acknowledged and
// its handler called (a DMA entry's once, with its argument in r0).
inline void dispatch(CpuContext *c) {
    const u32 pending = machine.ie & machine.if_;
    if (!machine.ime || pending == 0) return;
    const u32 b = (u32)__builtin_ctz(pending);
    machine.if_ &= ~(1u << b);
    u32 handler;
    if (dma_bit(b)) {
        const u32 e = DMA_ENTRIES + 12 * (b - 8);
        handler = mem_read32(e);
        mem_write32(e, 0);
        c->r[0] = mem_read32(e + 8);
        if (handler == 0) return;
        if (mem_read32(e + 4) == 0) machine.ie &= ~(1u << b);
    } else {
        handler = mem_read32(HANDLER_SLOTS + 4 * b);
        if (handler == 0) return;
    }
    const u32 lr = c->r[14];
    c->r[14] = 0xFFFFFFF0;
    rt_call(c, handler);
    c->r[14] = lr;
}

// Stands in for whichever of the routines have no body yet and installs the
// dispatch as the interrupt vector; interrupts are on (IME) with nothing
// enabled.
inline void install(CpuContext *ctx) {
    dispatch_register_host(0x0200C224, 0, set_irq_handler);
    dispatch_register_host(0x0200C2AC, 0, get_irq_handler);
    dispatch_register_host(0x0200C338, 0, set_dma_irq_handler);
    dispatch_register_host(0x0200C3F4, 0, enable_irq_mask);
    dispatch_register_host(0x0200C424, 0, disable_irq_mask);
    dispatch_register_host(0x0200C454, 0, reset_irq_request);
    dispatch_register_host(DISPATCH, 0, dispatch);
    mem_write32(IRQ_VECTOR_WORD, DISPATCH);
    ctx->banked_sp[cpu_bank_index(MODE_IRQ)] = 0x02380000;
    cpu_set_cpsr(ctx, MODE_SYS);
    setenv("QM_IRQCOST", "0", 1);
    irq_cost = -1;
    machine.ime = 1;
    machine.ie = 0;
    machine.if_ = 0;
}

}  // namespace os_irq_stand_in
