// Inter-processor sync word and FIFOs.
#pragma once
#include "cpu_context.h"
#include "types.h"

// IPCFIFOCNT bits.
enum : u16 {
    FIFOCNT_SEND_EMPTY = 1u << 0,
    FIFOCNT_SEND_FULL = 1u << 1,
    FIFOCNT_SEND_IRQ = 1u << 2,       // send-FIFO-empty interrupt enable
    FIFOCNT_SEND_CLEAR = 1u << 3,     // write-only: empty the send FIFO
    FIFOCNT_RECV_EMPTY = 1u << 8,
    FIFOCNT_RECV_FULL = 1u << 9,
    FIFOCNT_RECV_IRQ = 1u << 10,      // receive-FIFO-not-empty interrupt enable
    FIFOCNT_ERROR = 1u << 14,         // read: error; write 1: acknowledge
    FIFOCNT_ENABLE = 1u << 15,
};

// Interrupt numbers of the sync word and the FIFOs.
enum { IRQ_IPC_SYNC = 16, IRQ_IPC_SEND_EMPTY = 17, IRQ_IPC_RECV_NOT_EMPTY = 18 };

enum { IPC_FIFO_WORDS = 16 };

// Both sync words and both FIFOs to their power-on state.
void ipc_reset();
// The CPU's IPCFIFOCNT as software reads it (status bits computed).
u16 fifocnt_read(int cpu);
