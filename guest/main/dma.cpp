// The ARM9's four DMA channels as the game drives them: word fills and
// copies that wait for their end, the same started in the background with
// an optional completion callback, waiting for and stopping a channel, the
// card-triggered read, and the two checks that stop the program on a
// request the channels cannot serve. The register writes of a start go
// through the setters in fast instruction memory.
#include "guest.h"
#include "guest_wait.h"

// The setters in fast instruction memory, by the names the DMA code uses.
GUEST_ALIAS(dma_start_locked, dma_set_regs_locked);
GUEST_ALIAS(dma_start_locked_ch0_fix, dma_set_regs_locked_dummy);
GUEST_ALIAS(dma_start_raw, dma_set_regs);
GUEST_ALIAS(dma_start_ch0_fix, dma_set_regs_dummy);
// Older names of the two checks.
GUEST_ALIAS(dma_check_auto_start, dma_check_start_conflict);
GUEST_ALIAS(dma_check_range, dma_check_source);

namespace {

enum : u32 {
    REG_DMA0SAD = 0x040000B0,   // + 12 x channel
    REG_DMA0CNT = 0x040000B8,   // + 12 x channel
    REG_DMA0CNT_HI = 0x040000BA,
    REG_DMA0FILL = 0x040000E0,  // + 4 x channel

    CNT_ENABLE = 0x80000000,
    CNT_START_MASK = 0x38000000,
    START_VBLANK = 0x08000000,
    START_HBLANK = 0x10000000,

    FILL32 = 0x85000000,        // 32-bit, source fixed, immediate
    FILL32_IRQ = 0xC5000000,
    COPY32 = 0x84000000,        // 32-bit, both increment, immediate
    COPY32_IRQ = 0xC4000000,
    COPY16 = 0x80000000,        // 16-bit, both increment, immediate
    CARD_READ = 0xAF000001,     // card start, repeat, 32-bit, source fixed, one unit a request
    DUMMY = 0x81400001,         // one 16-bit unit between fixed addresses, immediate

    HI_REPEAT_AND_START = 0x3A00,  // bits 25 and 27-29 of the control word
    HI_ENABLE = 0x8000,

    STEP_DECREMENT = 0x800000,
    STEP_FIXED = 0x1000000,
};

u32 control_reg(u32 ch) { return REG_DMA0CNT + 12 * ch; }

// Polls the channel's control word until the hardware clears its enable
// bit. Only the transfer ends the wait, so a channel that never finishes is
// reported instead of hanging.
void wait_idle(CpuContext *ctx, u32 ch) {
    if (!(mem_read32(control_reg(ch)) & CNT_ENABLE)) return;
    const u64 start = guest_wait_begin();
    while (mem_read32(control_reg(ch)) & CNT_ENABLE) {
        LOOP_BACK();
        guest_wait_round(start, "a DMA channel to finish");
    }
}

// Channel 0 after a wait or a stop: one unit from address 0 to address 0.
void dummy_transfer() {
    mem_write32(REG_DMA0SAD + 0, 0);
    mem_write32(REG_DMA0SAD + 4, 0);
    mem_write32(REG_DMA0SAD + 8, DUMMY);
}

// A source the channels can read: neither the I/O area nor anything from
// 0x08000000 up.
bool unreadable_source(u32 address) {
    const u32 top = address & 0xFF000000;
    return top == 0x04000000 || top > 0x07FFFFFF;
}

}  // namespace

// r0 = channel, r1 = destination, r2 = value, r3 = size in bytes. Fills
// with 32-bit units from the channel's fill register and waits for the end.
// A size below one unit moves nothing: the count field would read it as the
// largest transfer.
GUEST_FN(main, 0x0200721C, ARM, dma_fill32) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(7) >> 2 == 0) POP_RETURN();
    wait_idle(ctx, R(4));
    const u32 saved = IRQ_DISABLE();
    mem_write32(REG_DMA0FILL + 4 * R(4), R(6));
    R(0) = R(4);
    R(1) = REG_DMA0FILL + 4 * R(4);
    R(2) = R(5);
    R(3) = FILL32 | R(7) >> 2;
    CALL(dma_start_ch0_fix);
    IRQ_RESTORE(saved);
    wait_idle(ctx, R(4));
    POP_RETURN();
}

// r0 = channel, r1 = source, r2 = destination, r3 = size in bytes. The
// source is checked first, even for size 0.
GUEST_FN(main, 0x0200729C, ARM, dma_copy32) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(7);
    R(3) = 0;
    CALL(dma_check_source);
    if (R(7) >> 2 == 0) POP_RETURN();
    wait_idle(ctx, R(4));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = COPY32 | R(7) >> 2;
    CALL(dma_start_locked_ch0_fix);
    wait_idle(ctx, R(4));
    POP_RETURN();
}

// r0 = channel, r1 = source, r2 = destination, r3 = size in bytes; 16-bit
// units. Size 0 returns before the source check.
GUEST_FN(main, 0x0200730C, ARM, dma_copy16) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(7) == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(7);
    R(3) = 0;
    CALL(dma_check_source);
    if (R(7) >> 1 == 0) POP_RETURN();
    wait_idle(ctx, R(4));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = COPY16 | R(7) >> 1;
    CALL(dma_start_locked_ch0_fix);
    wait_idle(ctx, R(4));
    POP_RETURN();
}

// r0 = channel, r1 = destination, r2 = value, r3 = size; stack word 0 =
// callback or 0, stack word 1 = its argument. Starts the fill and returns;
// with nothing to move the callback runs at once.
GUEST_FN(main, 0x02007378, ARM, dma_fill32_async) {
    const u32 callback = STACK_ARG(4);
    const u32 argument = STACK_ARG(5);
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = callback;
    R(9) = argument;
    if (R(7) >> 2 == 0) {
        if (R(8) != 0) {
            R(0) = R(9);
            CALL_REG(R(8));
        }
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(dma_wait);
    u32 control = FILL32 | R(7) >> 2;
    if (R(8) != 0) {
        R(0) = R(4);
        R(1) = R(8);
        R(2) = R(9);
        CALL(os_set_dma_handler);
        control = FILL32_IRQ | R(7) >> 2;
    }
    const u32 saved = IRQ_DISABLE();
    mem_write32(REG_DMA0FILL + 4 * R(4), R(6));
    R(0) = R(4);
    R(1) = REG_DMA0FILL + 4 * R(4);
    R(2) = R(5);
    R(3) = control;
    CALL(dma_start_raw);
    IRQ_RESTORE(saved);
    POP_RETURN();
}

// r0 = channel, r1 = source, r2 = destination, r3 = size; stack word 0 =
// callback or 0, stack word 1 = its argument. Starts the copy and returns.
GUEST_FN(main, 0x0200743C, ARM, dma_copy32_async) {
    const u32 callback = STACK_ARG(4);
    const u32 argument = STACK_ARG(5);
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = callback;
    R(9) = argument;
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(7);
    R(3) = 0;
    CALL(dma_check_source);
    if (R(7) >> 2 == 0) {
        if (R(8) != 0) {
            R(0) = R(9);
            CALL_REG(R(8));
        }
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(dma_wait);
    u32 control = COPY32 | R(7) >> 2;
    if (R(8) != 0) {
        R(0) = R(4);
        R(1) = R(8);
        R(2) = R(9);
        CALL(os_set_dma_handler);
        control = COPY32_IRQ | R(7) >> 2;
    }
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = control;
    CALL(dma_start_locked);
    POP_RETURN();
}

// r0 = channel: waits, with interrupts off, until the channel is idle.
GUEST_FN(main, 0x020074D4, ARM, dma_wait) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 saved = IRQ_DISABLE();
    wait_idle(ctx, R(4));
    if (R(4) == 0) dummy_transfer();
    IRQ_RESTORE(saved);
    POP_RETURN();
}

// r0 = channel: takes the repeat and start-mode bits out of the control
// word, then the enable bit.
GUEST_FN(main, 0x0200753C, ARM, dma_stop) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 saved = IRQ_DISABLE();
    const u32 hi = REG_DMA0CNT_HI + 12 * R(4);
    mem_write16(hi, (u16)(mem_read16(hi) & ~HI_REPEAT_AND_START));
    mem_write16(hi, (u16)(mem_read16(hi) & ~HI_ENABLE));
    mem_read16(hi);
    mem_read16(hi);
    if (R(4) == 0) dummy_transfer();
    IRQ_RESTORE(saved);
    POP_RETURN();
}

// r0 = channel, r1 = start mode of a new transfer (control & 0x38000000),
// or 0xFFFFFFFF for a card read. Stops the program when another of
// channels 0-2 is running with a start mode that clashes: anything but the
// same mode, immediate, or the V-blank / H-blank pair.
GUEST_FN(main, 0x020075B8, ARM, dma_check_start_conflict) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (u32 i = 0; i < 3; i++) {
        LOOP_BACK();
        if (i == R(4)) continue;
        const u32 control = mem_read32(control_reg(i));
        if (!(control & CNT_ENABLE)) continue;
        const u32 m = control & CNT_START_MASK;
        if (m == R(5) || m == 0) continue;
        if (m == START_VBLANK && R(5) == START_HBLANK) continue;
        if (m == START_HBLANK && R(5) == START_VBLANK) continue;
        CALL(os_terminate);
        POP_RETURN();
    }
    POP_RETURN();
}

// r0 = channel, r1 = source, r2 = size, r3 = source step (0 increment,
// 0x800000 decrement, 0x1000000 fixed). Channel 0 cannot read the I/O area
// or anything from 0x08000000 up: such a request stops the program.
GUEST_FN(main, 0x0200763C, ARM, dma_check_source) {
    if (R(0) != 0) RETURN();
    PUSH(LR);
    const u32 source = R(1);
    u32 end = source;
    if (R(3) == 0)
        end = source + R(2);
    else if (R(3) == STEP_DECREMENT)
        end = source - R(2);
    if (unreadable_source(source) || unreadable_source(end)) CALL(os_terminate);
    POP_RETURN();
}

// r0 = channel, r1 = source (the card data port), r2 = destination, r3 =
// size. Arms a transfer that moves one word each time the card has one
// ready, and returns; the card layer stops the channel when it is done.
GUEST_FN(main, 0x02007D8C, ARM, dma_start_card_read) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = R(4);
    R(1) = 0xFFFFFFFF;
    CALL(dma_check_start_conflict);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(7);
    R(3) = STEP_FIXED;
    CALL(dma_check_source);
    if (R(7) == 0) POP_RETURN();
    wait_idle(ctx, R(4));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = CARD_READ;
    CALL(dma_start_locked);
    POP_RETURN();
}
