// The lowest layer under the game's DMA and 3D code, in fast instruction
// memory: the setters of one DMA channel's registers (optionally locked
// against interrupts, optionally followed by channel 0's one-unit dummy
// transfer), and the senders of geometry commands to the 3D engine's FIFO,
// which keep commands in the order the game issued them while a display
// list is still going out by DMA.
#include "guest.h"

namespace {

enum : u32 {
    REG_DMA0SAD = 0x040000B0,  // + 12 x channel: source, destination, control
    REG_GXFIFO = 0x04000400,
    DMA_DUMMY_CONTROL = 0x81400001,  // one 16-bit unit, fixed addresses, start now
    DMA_GXFIFO_CONTROL = 0xFC400000,  // geometry FIFO start, 32-bit, interrupt at the end
    DMA_START_GXFIFO = 0x38000000,

    GX_DMA_CHANNEL = 0x027E0000,     // s32, -1: lists go through the CPU
    GX_LIST_DMA_MODE = 0x027E00B4,   // non-zero: one DMA per list
    GX_DMA_STATE = 0x027E0200,       // +0 busy, +4 channel, +16 callback, +20 argument
    GX_LIST_IN_FLIGHT = 0x027E0374,
    GX_CMD_BUFFER = 0x027E0378,      // active command buffer or 0

    CMD_BUFFER_WORDS = 192,
    DISPLAY_LIST_DMA_MIN = 256,      // shorter lists always go through the CPU
};

void write_channel(u32 channel, u32 source, u32 destination, u32 control) {
    const u32 base = REG_DMA0SAD + 12 * channel;
    mem_write32(base + 0, source);
    mem_write32(base + 4, destination);
    mem_write32(base + 8, control);
}

// Channel 0 after a transfer: a one-unit transfer between fixed addresses 0.
void dummy_transfer() { write_channel(0, 0, 0, DMA_DUMMY_CONTROL); }

}  // namespace

// r0 = channel, r1 = source, r2 = destination, r3 = control; the three
// registers are written with interrupts disabled.
GUEST_FN(itcm, 0x01FFA29C, ARM, dma_set_regs_locked) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 saved = IRQ_DISABLE(0x01FFA2B4);
    write_channel(R(4), R(5), R(6), R(7));
    IRQ_RESTORE(saved, 0x01FFA2D0);
    POP_RETURN(0x01FFA2D8);
}

// As dma_set_regs_locked, and on channel 0 the dummy transfer follows inside
// the lock.
GUEST_FN(itcm, 0x01FFA2DC, ARM, dma_set_regs_locked_dummy) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 saved = IRQ_DISABLE(0x01FFA2F4);
    write_channel(R(4), R(5), R(6), R(7));
    if (R(4) == 0) dummy_transfer();
    IRQ_RESTORE(saved, 0x01FFA340);
    POP_RETURN(0x01FFA348);
}

// r0 = channel, r1 = source, r2 = destination, r3 = control.
GUEST_FN(itcm, 0x01FFA34C, ARM, dma_set_regs) {
    write_channel(R(0), R(1), R(2), R(3));
    RETURN_TO(LR, 0x01FFA36C);
}

// As dma_set_regs, then the dummy transfer when the channel is 0.
GUEST_FN(itcm, 0x01FFA370, ARM, dma_set_regs_dummy) {
    write_channel(R(0), R(1), R(2), R(3));
    if (R(0) == 0) dummy_transfer();
    RETURN_TO(LR, 0x01FFA3D0);
}

// r0 = channel, r1 = source, r2 = size in bytes, r3 = completion callback
// or 0, stack word 0 = its argument. Starts one DMA of the block into the
// geometry FIFO and returns while it runs; the completion interrupt clears
// the busy word and calls the callback.
GUEST_FN(itcm, 0x01FFA3D4, ARM, gx_dma_send_async) {
    const u32 argument = mem_read32(SP);
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(6) == 0) {
        if (R(7) != 0) {
            R(0) = argument;
            CALL_REG(R(7), 0x01FFA3F8);
        }
        POP_RETURN(0x01FFA3FC);
    }

    // The previous send must have finished (its completion interrupt).
    while (mem_read32(GX_DMA_STATE + 0) != 0) LOOP_BACK();
    mem_write32(GX_DMA_STATE + 0, 1);
    mem_write32(GX_DMA_STATE + 4, R(4));
    mem_write32(GX_DMA_STATE + 16, R(7));
    mem_write32(GX_DMA_STATE + 20, argument);

    R(0) = R(4);
    R(1) = DMA_START_GXFIFO;
    CALL(dma_check_auto_start, 0x01FFA438);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = 0;
    CALL(dma_check_range, 0x01FFA44C);
    R(0) = R(4);
    CALL(dma_wait, 0x01FFA454);
    R(0) = R(4);
    R(1) = FN_PTR(gx_send_list_done);
    R(2) = 0;
    CALL(os_set_dma_handler, 0x01FFA464);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = REG_GXFIFO;
    R(3) = (R(6) >> 2) | DMA_GXFIFO_CONTROL;
    CALL(dma_set_regs_locked, 0x01FFA47C);
    POP_RETURN(0x01FFA480);
}

// Puts the buffered commands out to the FIFO: first waits for the list DMA
// in flight, then sends the buffer's words with the CPU and empties it.
GUEST_FN(itcm, 0x01FFA8D4, ARM, gx_flush_cmd_buffers) {
    PUSH(4, LR);
    if (mem_read32(GX_LIST_IN_FLIGHT) != 0) CALL(gx_wait_list_dma, 0x01FFA8E8);
    R(4) = mem_read32(GX_CMD_BUFFER);
    if (R(4) != 0) {
        R(2) = mem_read32(R(4));
        if (R(2) != 0) {
            R(0) = R(4) + 4;
            R(1) = REG_GXFIFO;
            R(2) = R(2) << 2;
            CALL(cpu_send32, 0x01FFA914);
            mem_write32(R(4), 0);
        }
    }
    POP_RETURN(0x01FFA930);
}

// Waits until the display list in flight has gone out (its completion
// callback clears the word).
GUEST_FN(itcm, 0x01FFA934, ARM, gx_wait_list_dma) {
    while (mem_read32(GX_LIST_IN_FLIGHT) != 0) LOOP_BACK();
    RETURN_TO(LR, 0x01FFA948);
}

// r0 = a display list, r1 = its size in bytes. A list of 256 bytes or more
// goes by DMA when a geometry channel is set; shorter ones are sent as a
// command word and its parameters.
GUEST_FN(itcm, 0x01FFA94C, ARM, gx_send_display_list) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mem_read32(GX_DMA_CHANNEL);
    if (R(5) >= DISPLAY_LIST_DMA_MIN && R(6) != 0xFFFFFFFFu) {
        CALL(gx_flush_cmd_buffers, 0x01FFA970);
        mem_write32(GX_LIST_IN_FLIGHT, 1);
        // Stack word 0 of the call: the callback's argument.
        SP -= 8;
        mem_write32(SP, GX_LIST_IN_FLIGHT);
        R(0) = R(6);
        R(1) = R(4);
        R(2) = R(5);
        R(3) = FN_PTR(gx_list_dma_clear_busy);
        if (mem_read32(GX_LIST_DMA_MODE) != 0)
            CALL(gx_dma_send_async, 0x01FFA9A8);
        else
            CALL(gx_dma_send_paced, 0x01FFA9B0);
        SP += 8;
        POP_RETURN(0x01FFA9B8);
    }
    R(0) = mem_read32(R(4));
    R(1) = R(4) + 4;
    R(2) = (R(5) >> 2) - 1;
    CALL(gx_send_list, 0x01FFA9D4);
    POP_RETURN(0x01FFA9D8);
}

// r0 = packed command word, r1 = its parameter words, r2 = their number.
// While a display list goes out by DMA the command is appended to the
// installed command buffer when it fits; otherwise whatever is buffered or
// in flight goes first and the command is written to the FIFO directly.
GUEST_FN(itcm, 0x01FFA9FC, ARM, gx_send_list) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = mem_read32(GX_CMD_BUFFER);
    const u32 in_flight = mem_read32(GX_LIST_IN_FLIGHT);
    if (R(7) != 0 && in_flight != 0) {
        const u32 count = mem_read32(R(7));
        if ((u64)count + 1 + R(6) <= CMD_BUFFER_WORDS) {
            mem_write32(R(7) + 4 + 4 * count, R(4));
            mem_write32(R(7), count + 1);
            if (R(6) != 0) {
                R(0) = R(5);
                R(1) = R(7) + 4 + 4 * (count + 1);
                R(2) = R(6) << 2;
                CALL(cpu_copy_fast, 0x01FFAA54);
                mem_write32(R(7), mem_read32(R(7)) + R(6));
            }
            POP_RETURN(0x01FFAA68);
        }
    }

    if (R(7) != 0 && mem_read32(R(7)) != 0)
        CALL(gx_flush_cmd_buffers, 0x01FFAA80);
    else if (mem_read32(GX_LIST_IN_FLIGHT) != 0)
        CALL(gx_wait_list_dma, 0x01FFAA90);

    mem_write32(REG_GXFIFO, R(4));
    R(0) = R(5);
    R(1) = REG_GXFIFO;
    R(2) = R(6) << 2;
    CALL(cpu_send32, 0x01FFAAA8);
    POP_RETURN(0x01FFAAAC);
}
