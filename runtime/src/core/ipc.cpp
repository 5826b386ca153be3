// Inter-processor sync word and FIFOs. Both CPUs' I/O layers forward their
// IPCSYNC, IPCFIFOCNT, IPCFIFOSEND and IPCFIFORECV accesses here with the
// CPU number (9 for the ARM9, anything else for the ARM7).
#include "ipc.h"
#include "devices.h"
#include "io9.h"
#include "log.h"

namespace {

struct IpcQueue {
    u32 words[IPC_FIFO_WORDS];  // ring
    u32 head;                   // index of the oldest word
    u32 count;                  // 0-16
};

// Index 0 is the ARM9, 1 the ARM7. queue[0] carries ARM9 -> ARM7 words,
// queue[1] ARM7 -> ARM9: a CPU's send queue is queue[self], its receive
// queue queue[other].
struct IpcState {
    u32 last_received[2];  // repeated when the receive queue is empty or off
    u16 fifocnt[2];        // stored bits: 2, 10, 14, 15
    u16 sync[2];
    IpcQueue queue[2];
};

QM_STATE IpcState ipc;

const u16 FIFOCNT_STORED = FIFOCNT_ENABLE | FIFOCNT_RECV_IRQ | FIFOCNT_SEND_IRQ;

inline int side(int cpu) { return cpu == 9 ? 0 : 1; }
inline int cpu_number(int s) { return s == 0 ? 9 : 7; }

void raise_on(int s, int n) {
    if (s == 0)
        irq_raise9(n);
    else
        irq_raise7(n);
}

u32 part(u32 value, u32 offset, int width) {
    value >>= 8 * (offset & 3);
    return width >= 4 ? value : value & ((1u << (8 * width)) - 1);
}

void sync_write(int self, u32 offset, u32 value, int width) {
    u32 b;
    if (offset == 0x180 && width >= 2)
        b = (value >> 8) & 0xFF;
    else if (offset == 0x181)
        b = value & 0xFF;
    else
        return;  // bytes 0x180 (read-only input nibble), 0x182 and 0x183: nothing writable
    const int other = 1 - self;
    const u16 out = (u16)(b & 0xF);
    ipc.sync[self] = (u16)((ipc.sync[self] & 0xF) | out << 8 | ((b & 0x40) ? 0x4000 : 0));
    ipc.sync[other] = (u16)((ipc.sync[other] & ~0xFu) | out);
    if (log_level >= 2) log_printf("ipc%d sync out %x\n", cpu_number(self), out);
    if ((b & 0x20) && (ipc.sync[other] & 0x4000)) raise_on(other, IRQ_IPC_SYNC);
}

void fifocnt_write(int self, u32 offset, u32 value, int width) {
    // A partial write keeps the bytes it does not cover. The error bit is a
    // write-one-to-acknowledge bit, so an unwritten byte never acknowledges.
    u32 v;
    const u16 old = ipc.fifocnt[self];
    if (offset == 0x184 && width >= 2)
        v = value & 0xFFFF;
    else if (offset == 0x184)
        v = (value & 0xFF) | (old & (FIFOCNT_ENABLE | FIFOCNT_RECV_IRQ));
    else if (offset == 0x185)
        v = (value & 0xFF) << 8 | (old & FIFOCNT_SEND_IRQ);
    else
        return;
    const int other = 1 - self;
    IpcQueue &send = ipc.queue[self];
    const IpcQueue &recv = ipc.queue[other];
    if (v & FIFOCNT_SEND_CLEAR) send.head = send.count = 0;
    const u16 error = (v & FIFOCNT_ERROR) ? 0 : (old & FIFOCNT_ERROR);
    ipc.fifocnt[self] = (u16)((v & FIFOCNT_STORED) | error);
    if (!(old & FIFOCNT_SEND_IRQ) && (v & FIFOCNT_SEND_IRQ) && send.count == 0)
        raise_on(self, IRQ_IPC_SEND_EMPTY);
    if (!(old & FIFOCNT_RECV_IRQ) && (v & FIFOCNT_RECV_IRQ) && recv.count != 0)
        raise_on(self, IRQ_IPC_RECV_NOT_EMPTY);
}

void fifo_send(int self, u32 value) {
    if (!(ipc.fifocnt[self] & FIFOCNT_ENABLE)) return;
    IpcQueue &q = ipc.queue[self];
    if (q.count >= IPC_FIFO_WORDS) {
        ipc.fifocnt[self] |= FIFOCNT_ERROR;  // the word is lost
        return;
    }
    q.words[(q.head + q.count) % IPC_FIFO_WORDS] = value;
    q.count++;
    if (log_level >= 2) log_printf("ipc%d send %08x\n", cpu_number(self), value);
    const int other = 1 - self;
    if (q.count == 1 && (ipc.fifocnt[other] & FIFOCNT_RECV_IRQ)) raise_on(other, IRQ_IPC_RECV_NOT_EMPTY);
}

u32 fifo_receive(int self) {
    if (!(ipc.fifocnt[self] & FIFOCNT_ENABLE)) return ipc.last_received[self];
    const int other = 1 - self;
    IpcQueue &q = ipc.queue[other];
    if (q.count == 0) {
        ipc.fifocnt[self] |= FIFOCNT_ERROR;
        return ipc.last_received[self];
    }
    const u32 word = q.words[q.head];
    q.head = (q.head + 1) % IPC_FIFO_WORDS;
    q.count--;
    ipc.last_received[self] = word;
    if (log_level >= 2) log_printf("ipc%d recv %08x\n", cpu_number(self), word);
    if (q.count == 0 && (ipc.fifocnt[other] & FIFOCNT_SEND_IRQ)) raise_on(other, IRQ_IPC_SEND_EMPTY);
    return word;
}

}  // namespace

void ipc_reset() {
    for (int s = 0; s < 2; s++) {
        ipc.sync[s] = 0;
        ipc.fifocnt[s] = 0x0101;
        ipc.queue[s] = IpcQueue{};
    }
}

u16 fifocnt_read(int cpu) {
    const int self = side(cpu);
    const IpcQueue &send = ipc.queue[self];
    const IpcQueue &recv = ipc.queue[1 - self];
    u16 v = ipc.fifocnt[self] & FIFOCNT_STORED;
    if (send.count == 0) v |= FIFOCNT_SEND_EMPTY;
    if (send.count >= IPC_FIFO_WORDS) v |= FIFOCNT_SEND_FULL;
    if (recv.count == 0) v |= FIFOCNT_RECV_EMPTY;
    if (recv.count >= IPC_FIFO_WORDS) v |= FIFOCNT_RECV_FULL;
    return (u16)(v | (ipc.fifocnt[self] & FIFOCNT_ERROR));
}

u32 ipc_read(int cpu, u32 offset, int width) {
    const int self = side(cpu);
    // IPCFIFORECV takes one whole word from the queue at any width.
    if (offset >= 0x100000 && offset <= 0x100003) return fifo_receive(self);
    if (offset >= 0x180 && offset <= 0x183) return part(ipc.sync[self], offset, width);
    if (offset >= 0x184 && offset <= 0x187) return part(fifocnt_read(cpu), offset, width);
    return 0;
}

void ipc_write(int cpu, u32 offset, u32 value, int width) {
    const int self = side(cpu);
    switch (offset & ~3u) {
    case 0x180: sync_write(self, offset, value, width); break;
    case 0x184: fifocnt_write(self, offset, value, width); break;
    case 0x188: fifo_send(self, width >= 4 ? value : value & ((1u << (8 * width)) - 1)); break;
    default: break;
    }
}

void ipc_status_log() {
    if (log_level < 0) return;
    log_printf("IPC: 9->7 fifo %d words, 7->9 fifo %d words; FIFOCNT9 %04x FIFOCNT7 %04x SYNC9 %04x SYNC7 %04x\n",
               (int)ipc.queue[0].count, (int)ipc.queue[1].count, fifocnt_read(9), fifocnt_read(7), ipc.sync[0],
               ipc.sync[1]);
}
