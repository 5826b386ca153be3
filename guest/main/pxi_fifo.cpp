// The ARM9 end of the inter-processor FIFO: 32-bit message words whose low
// five bits name the receiving service (tag), bit 5 a flag for the receiver
// and bits 6-31 the data. Each service registers a receive callback per tag;
// a shared word per processor says which tags it listens on, so a service can
// wait for its ARM7 counterpart. The first init also runs the four-bit
// handshake with the ARM7 over IPCSYNC.
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    PXI_INIT_FLAG = 0x02058E2C,      // u16
    PXI_CALLBACKS = 0x02058E30,      // 32 words, one per tag
    PXI_REGISTERED = 0x027FFF88,     // + 4 x processor: tags with a receiver

    REG_IPCSYNC = 0x04000180,
    REG_IPCFIFOCNT = 0x04000184,
    REG_IPCFIFOSEND = 0x04000188,
    REG_IPCFIFORECV = 0x04100000,

    FIFOCNT_SEND_FULL = 0x0002,
    FIFOCNT_RECV_EMPTY = 0x0100,
    FIFOCNT_ERROR = 0x4000,
    FIFOCNT_ACK_ENABLE = 0xC000,     // acknowledge the error, keep the FIFO on
    FIFOCNT_INIT = 0xC408,           // enable, acknowledge, receive interrupt, clear send
    IRQ_MASK_FIFO_RECV = 0x40000,    // IE/IF bit 18
};

}  // namespace

// The first step of the operating-system init: all shared work RAM to the
// ARM7, then DMA channel 0 stopped.
GUEST_FN(main, 0x02008A38, ARM, mem_ctrl_init) {
    PUSH(LR);
    R(0) = 3;
    CALL(wramcnt_set, 0x02008A44);
    R(0) = 0;
    CALL(dma_stop, 0x02008A4C);
    POP_RETURN(0x02008A4C);
}

// Every caller enters the init through this Thumb veneer.
GUEST_FN(main, 0x02008A50, THUMB, veneer_02008A50) { VENEER(FN_PTR(pxi_init_fifo), 0x02008A52); }

// Sets the layer up once: empty callback table, FIFO on, receive interrupt
// installed and enabled, then the handshake with the ARM7. Later calls only
// take and release the interrupt lock.
GUEST_FN(main, 0x02008A58, THUMB, pxi_init_fifo) {
    PUSH(4-6, LR);
    R(4) = IRQ_DISABLE(0x02008A5C);  // interrupt state to restore

    if (mem_read16(PXI_INIT_FLAG) == 0) {
        mem_write16(PXI_INIT_FLAG, 1);
        mem_write32(PXI_REGISTERED, 0);
        for (u32 t = 0; t < 32; t++) {
            mem_write32(PXI_CALLBACKS + 4 * t, 0);
            LOOP_BACK();
        }
        mem_write16(REG_IPCFIFOCNT, FIFOCNT_INIT);

        R(0) = IRQ_MASK_FIFO_RECV;
        CALL(os_clear_irq_request, 0x02008A80);
        R(0) = IRQ_MASK_FIFO_RECV;
        R(1) = FN_PTR(pxi_fifo_recv_handler);
        CALL(os_set_irq_handler, 0x02008A88);
        R(0) = IRQ_MASK_FIFO_RECV;
        CALL(os_enable_irq_mask, 0x02008A8E);

        // Handshake: the ARM7 has to change its four-bit value within each
        // of five passes in a row and then present 0. In every pass the
        // ARM9 mirrors the value it sees (sync interrupt bits written 0).
        const u64 start = guest_wait_begin();
        R(5) = 0;  // passes with a change
        for (;;) {
            R(6) = mem_read16(REG_IPCSYNC) & 0xF;
            mem_write16(REG_IPCSYNC, (u16)(R(6) << 8));
            if (R(6) == 0 && (i32)R(5) > 4) break;
            bool changed = false;
            for (u32 reads = 0; reads <= 1000; reads++) {
                guest_wait_round(start, "inter-processor handshake");
                if ((mem_read16(REG_IPCSYNC) & 0xF) != R(6)) {
                    changed = true;
                    break;
                }
                LOOP_BACK();
            }
            R(5) = changed ? R(5) + 1 : 1;
            LOOP_BACK();
        }
    }

    IRQ_RESTORE(R(4), 0x02008AFE);
    POP_RETURN(0x02008B00);
}

// r0 = tag, r1 = callback or 0. Stores the callback and sets or clears the
// tag's bit in the ARM9's shared word, with interrupts off.
GUEST_FN(main, 0x02008B04, ARM, pxi_set_fifo_callback) {
    PUSH(4-6, LR);
    R(5) = R(0);
    R(4) = R(1);
    R(6) = IRQ_DISABLE(0x02008B18);
    mem_write32(PXI_CALLBACKS + 4 * R(5), R(4));
    u32 tags = mem_read32(PXI_REGISTERED);
    if (R(4) != 0)
        tags |= lsl_reg(1, R(5));
    else
        tags &= ~lsl_reg(1, R(5));
    mem_write32(PXI_REGISTERED, tags);
    IRQ_RESTORE(R(6), 0x02008B48);
    POP_RETURN(0x02008B4C);
}

// r0 = tag, r1 = processor (0 ARM9, 1 ARM7): 1 when it has a receiver for the
// tag, else 0.
GUEST_FN(main, 0x02008B50, ARM, pxi_is_callback_ready) {
    R(2) = mem_read32(PXI_REGISTERED + 4 * R(1));
    R(0) = (R(2) & lsl_reg(1, R(0))) != 0 ? 1 : 0;
    RETURN_TO(LR, 0x02008B70);
}

// r0 = tag, r1 = data, r2 = flag. Sends one word without waiting: 0 sent,
// -1 the FIFO reported an error (acknowledged, nothing sent), -2 the send
// FIFO is full. The upper six bits of the data do not fit the word.
GUEST_FN(main, 0x02008B74, ARM, pxi_send_word) {
    PUSH(4, 5, LR);
    R(5) = (R(1) << 6) | ((R(2) & 1) << 5) | (R(0) & 0x1F);
    R(1) = mem_read16(REG_IPCFIFOCNT);
    if (R(1) & FIFOCNT_ERROR) {
        mem_write16(REG_IPCFIFOCNT, (u16)(R(1) | FIFOCNT_ACK_ENABLE));
        R(0) = (u32)-1;
        POP_RETURN(0x02008BB0);
    }
    R(4) = IRQ_DISABLE(0x02008BB8);
    if (mem_read16(REG_IPCFIFOCNT) & FIFOCNT_SEND_FULL) {
        IRQ_RESTORE(R(4), 0x02008BD0);
        R(0) = (u32)-2;
        POP_RETURN(0x02008BD8);
    }
    mem_write32(REG_IPCFIFOSEND, R(5));
    IRQ_RESTORE(R(4), 0x02008BEC);
    R(0) = 0;
    POP_RETURN(0x02008BF4);
}

// The receive-not-empty interrupt handler: takes words until the receive
// FIFO is empty and hands each to its tag's callback (r0 tag, r1 data, r2
// flag). A word for a tag nobody listens on is answered once with the flag
// set; a flagged word without a receiver is dropped, so two processors
// without receivers never bounce a word back and forth.
GUEST_FN(main, 0x02008BFC, ARM, pxi_fifo_recv_handler) {
    PUSH(4-6, LR);
    for (;;) {
        R(0) = mem_read16(REG_IPCFIFOCNT);
        if (R(0) & FIFOCNT_ERROR) {
            mem_write16(REG_IPCFIFOCNT, (u16)(R(0) | FIFOCNT_ACK_ENABLE));
            LOOP_BACK();
            continue;
        }
        R(4) = IRQ_DISABLE(0x02008C20);
        if (mem_read16(REG_IPCFIFOCNT) & FIFOCNT_RECV_EMPTY) {
            IRQ_RESTORE(R(4), 0x02008C38);
            break;
        }
        R(5) = mem_read32(REG_IPCFIFORECV);
        IRQ_RESTORE(R(4), 0x02008C4C);

        R(6) = R(5) & 0x1F;  // tag
        if (R(6) != 0) {
            R(3) = mem_read32(PXI_CALLBACKS + 4 * R(6));
            if (R(3) != 0) {
                R(0) = R(6);
                R(1) = R(5) >> 6;
                R(2) = (R(5) >> 5) & 1;
                CALL_REG(R(3), 0x02008C78);
            } else if ((R(5) & 0x20) == 0) {
                R(0) = R(6);
                R(1) = R(5) >> 6;
                R(2) = 1;
                CALL(pxi_send_word, 0x02008C98);
            }
        }
        LOOP_BACK();
    }
    POP_RETURN(0x02008CA0);
}
