// Inter-processor sync word and FIFOs, seen from both CPUs.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "runtime.h"

namespace {

const u32 SYNC = 0x180, FIFOCNT = 0x184, SEND = 0x188, RECV = 0x100000;
const u32 IF7 = 0x04000214;

// ARM7 interrupts can only be seen through the ARM7's own IF register. While
// that side of the machine is a stand-in, checks of ARM7 interrupts are left
// out (the ARM9 ones always run, and the queue logic is the same both ways).
bool arm7_if_visible() {
    static int visible = -1;
    if (visible < 0) {
        irq_raise7(IRQ_IPC_SYNC);
        visible = (arm7_bus_read(IF7, 4) >> IRQ_IPC_SYNC) & 1;
        arm7_bus_write(IF7, 0xFFFFFFFF, 4);
    }
    return visible == 1;
}

u32 irq_flags(int cpu) { return cpu == 9 ? machine.if_ : arm7_bus_read(IF7, 4); }

void irq_clear() {
    machine.if_ = 0;
    if (arm7_if_visible()) arm7_bus_write(IF7, 0xFFFFFFFF, 4);
}

// Expects interrupt n on the CPU to be raised or not, where it can be seen.
void expect_irq(int cpu, int n, bool raised, const std::string &what) {
    if (cpu == 7 && !arm7_if_visible()) return;
    EXPECT_EQ((irq_flags(cpu) >> n) & 1, raised ? 1u : 0u) << what << ": interrupt " << n << " on ARM" << cpu;
}

u16 fifocnt(int cpu) { return (u16)ipc_read(cpu, FIFOCNT, 2); }
u16 sync_word(int cpu) { return (u16)ipc_read(cpu, SYNC, 2); }
int other(int cpu) { return cpu == 9 ? 7 : 9; }

class Ipc : public ::testing::Test {
protected:
    void SetUp() override {
        log_level = 0;
        ipc_reset();
        irq_clear();
    }
    void TearDown() override { log_level = 0; }
    void enable_both(u32 extra = 0) {
        ipc_write(9, FIFOCNT, 0x8000 | extra, 2);
        ipc_write(7, FIFOCNT, 0x8000 | extra, 2);
    }
};

TEST_F(Ipc, ResetState) {
    for (int cpu : {9, 7}) {
        EXPECT_EQ(fifocnt(cpu), 0x0101) << cpu;
        EXPECT_EQ(ipc_read(cpu, SYNC, 4), 0u) << cpu;
    }
    // Through the ARM9's I/O dispatch as well.
    EXPECT_EQ(io9_read(0x04000184, 2), 0x0101u);
    // Reset empties queues that held words.
    enable_both();
    ipc_write(9, SEND, 1, 4);
    ipc_write(7, SEND, 2, 4);
    ipc_reset();
    EXPECT_EQ(fifocnt(9), 0x0101);
    EXPECT_EQ(fifocnt(7), 0x0101);
}

// Words pass in order both ways, the status bits follow the fill level, the
// 17th word is lost with the sender's error bit, and an empty queue repeats
// the last word with the receiver's error bit.
TEST_F(Ipc, WordsPassBothWaysWithStatusBits) {
    for (int sender : {9, 7}) {
        SCOPED_TRACE(sender == 9 ? "ARM9 -> ARM7" : "ARM7 -> ARM9");
        SetUp();
        enable_both();
        const int receiver = other(sender);
        const u32 base = sender == 9 ? 0x90000000u : 0x70000000u;
        struct Level {
            int words;
            u16 sender_cnt, receiver_cnt;
        } levels[] = {
            {0, 0x8101, 0x8101},
            {1, 0x8100, 0x8001},
            {15, 0x8100, 0x8001},
            {16, 0x8102, 0x8201},
        };
        int sent = 0;
        for (const Level &l : levels) {
            while (sent < l.words) ipc_write(sender, SEND, base + sent++, 4);
            EXPECT_EQ(fifocnt(sender), l.sender_cnt) << l.words << " words";
            EXPECT_EQ(fifocnt(receiver), l.receiver_cnt) << l.words << " words";
        }
        ipc_write(sender, SEND, 0xDEADBEEF, 4);  // the 17th
        EXPECT_EQ(fifocnt(sender), 0x8102 | FIFOCNT_ERROR);
        EXPECT_EQ(fifocnt(receiver), 0x8201) << "the receiver's error bit is untouched";
        for (int i = 0; i < 16; i++) EXPECT_EQ(ipc_read(receiver, RECV, 4), base + i) << i;
        EXPECT_EQ(fifocnt(receiver), 0x8101);
        EXPECT_EQ(ipc_read(receiver, RECV, 4), base + 15) << "empty: the last word again";
        EXPECT_EQ(fifocnt(receiver), 0x8101 | FIFOCNT_ERROR);
        EXPECT_EQ(ipc_read(receiver, RECV, 4), base + 15);
        // The ring wraps: more words than its size pass in order.
        for (int i = 0; i < 40; i++) {
            ipc_write(sender, SEND, base + 0x100 + i, 4);
            if (i % 3 == 2)
                for (int k = 0; k < 2; k++) ipc_read(receiver, RECV, 4);
        }
        std::vector<u32> rest;
        while (!(fifocnt(receiver) & FIFOCNT_RECV_EMPTY)) rest.push_back(ipc_read(receiver, RECV, 4));
        ASSERT_EQ(rest.size(), 14u);
        for (u32 i = 0; i < rest.size(); i++) EXPECT_EQ(rest[i], base + 0x100 + 26 + i);
    }
}

// A receive takes one whole word whatever the access width; the ARM9 reaches
// the FIFO registers through its I/O dispatch.
TEST_F(Ipc, ReceiveTakesWholeWordAtAnyWidth) {
    enable_both();
    const u32 words[] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    for (u32 w : words) ipc_write(7, SEND, w, 4);
    EXPECT_EQ(io9_read(0x04100000, 1), words[0]);
    EXPECT_EQ(ipc_read(9, RECV + 2, 2), words[1]);
    EXPECT_EQ(io9_read(0x04100000, 2), words[2]);
    EXPECT_EQ(ipc_read(9, RECV, 4), words[3]);
    EXPECT_TRUE(fifocnt(9) & FIFOCNT_RECV_EMPTY);
    // ARM9 send through the I/O dispatch, received by the ARM7.
    io9_write(0x04000188, 0xCAFEF00D, 4);
    EXPECT_EQ(ipc_read(7, RECV, 4), 0xCAFEF00Du);
    // Sync and FIFOCNT bytes are shifted by their offset.
    ipc_write(9, FIFOCNT, 0x8404, 2);
    EXPECT_EQ(ipc_read(9, FIFOCNT + 1, 1), 0x85u);
    EXPECT_EQ(ipc_read(9, FIFOCNT, 1), 0x05u);
    EXPECT_EQ(ipc_read(9, FIFOCNT + 2, 2), 0u);
    EXPECT_EQ(ipc_read(9, SEND, 4), 0u) << "the send register reads 0";
}

TEST_F(Ipc, DisabledFifoIgnoresSendAndRepeatsLastWord) {
    enable_both();
    ipc_write(9, SEND, 0x12345678, 4);
    EXPECT_EQ(ipc_read(7, RECV, 4), 0x12345678u);
    ipc_write(9, SEND, 0xAAAA5555, 4);
    ipc_write(7, FIFOCNT, 0x0000, 2);  // ARM7 turns its FIFO off
    EXPECT_EQ(ipc_read(7, RECV, 4), 0x12345678u) << "disabled: last word, queue kept";
    EXPECT_FALSE(fifocnt(7) & FIFOCNT_ERROR) << "a disabled receive is no error";
    EXPECT_EQ(fifocnt(7), 0x0001) << "one word still waits for the ARM7";
    ipc_write(7, SEND, 0x0BAD0BAD, 4);
    EXPECT_TRUE(fifocnt(9) & FIFOCNT_RECV_EMPTY) << "a disabled send is dropped";
    ipc_write(7, FIFOCNT, 0x8000, 2);
    EXPECT_EQ(ipc_read(7, RECV, 4), 0xAAAA5555u);
}

// Writes of IPCFIFOCNT: the error bit is acknowledged only by writing 1, bit 3
// empties the send queue, and partial writes keep the bytes they do not cover.
TEST_F(Ipc, FifocntWrites) {
    struct Case {
        const char *what;
        u32 offset;
        u32 value;
        int width;
        u16 expect;  // ARM9 FIFOCNT afterwards
    } cases[] = {
        {"error kept when bit 14 is written 0", 0x184, 0x8000, 2, 0xC101},
        {"error cleared by writing bit 14", 0x184, 0xC000, 2, 0x8101},
        {"stored bits only; bits 0-1 and 8-9 are status", 0x184, 0x8707, 2, 0xC505},
        {"low byte keeps enable and receive IRQ", 0x184, 0x04, 1, 0xC505},
        {"high byte keeps the send IRQ", 0x185, 0xC4, 1, 0x8505},
        {"high byte alone can turn the FIFO off", 0x185, 0x00, 1, 0x4101},
        {"upper half of the word does nothing", 0x186, 0xFFFF, 2, 0xC101},
    };
    for (const Case &c : cases) {
        SetUp();
        enable_both();
        ipc_read(9, RECV, 4);  // sets the ARM9's error bit
        if (c.expect & FIFOCNT_SEND_IRQ) ipc_write(9, FIFOCNT, 0xC404, 2), ipc_read(9, RECV, 4);
        ipc_write(9, c.offset, c.value, c.width);
        EXPECT_EQ(fifocnt(9), c.expect) << c.what;
    }
    // Bit 3 empties only the writer's send queue.
    SetUp();
    enable_both();
    for (u32 i = 0; i < 5; i++) ipc_write(9, SEND, i, 4), ipc_write(7, SEND, 0x70 + i, 4);
    ipc_write(9, FIFOCNT, 0x8008, 2);
    EXPECT_EQ(fifocnt(9), 0x8001);
    EXPECT_EQ(fifocnt(7), 0x8100);
    EXPECT_EQ(ipc_read(9, RECV, 4), 0x70u);
}

// Interrupts 17 (send queue empty) and 18 (receive queue not empty) on both
// sides, in both directions.
TEST_F(Ipc, FifoInterrupts) {
    for (int sender : {9, 7}) {
        const int receiver = other(sender);
        const std::string dir = sender == 9 ? "ARM9 -> ARM7" : "ARM7 -> ARM9";
        SetUp();
        enable_both(FIFOCNT_RECV_IRQ);
        expect_irq(receiver, IRQ_IPC_RECV_NOT_EMPTY, false, dir + " nothing sent yet");
        ipc_write(sender, SEND, 1, 4);
        expect_irq(receiver, IRQ_IPC_RECV_NOT_EMPTY, true, dir + " first word");
        expect_irq(sender, IRQ_IPC_RECV_NOT_EMPTY, false, dir + " first word, sender");
        irq_clear();
        ipc_write(sender, SEND, 2, 4);
        expect_irq(receiver, IRQ_IPC_RECV_NOT_EMPTY, false, dir + " second word");

        // The sender's send-empty interrupt comes when the last word is taken.
        ipc_write(sender, FIFOCNT, 0x8404, 2);
        expect_irq(sender, IRQ_IPC_SEND_EMPTY, false, dir + " enabled with words queued");
        ipc_read(receiver, RECV, 4);
        expect_irq(sender, IRQ_IPC_SEND_EMPTY, false, dir + " one word left");
        ipc_read(receiver, RECV, 4);
        expect_irq(sender, IRQ_IPC_SEND_EMPTY, true, dir + " queue emptied");
        expect_irq(receiver, IRQ_IPC_SEND_EMPTY, false, dir + " queue emptied, receiver");
        irq_clear();
        ipc_read(receiver, RECV, 4);  // empty: error, no interrupt
        expect_irq(sender, IRQ_IPC_SEND_EMPTY, false, dir + " receive from empty");

        // Turning an enable on raises at once when its condition holds, and
        // only when it turns on.
        ipc_write(sender, FIFOCNT, 0x8400, 2);
        ipc_write(sender, FIFOCNT, 0x8404, 2);
        expect_irq(sender, IRQ_IPC_SEND_EMPTY, true, dir + " send IRQ turned on, queue empty");
        irq_clear();
        ipc_write(sender, FIFOCNT, 0x8404, 2);
        expect_irq(sender, IRQ_IPC_SEND_EMPTY, false, dir + " send IRQ already on");
        ipc_write(receiver, FIFOCNT, 0x8000, 2);
        ipc_write(sender, SEND, 3, 4);
        expect_irq(receiver, IRQ_IPC_RECV_NOT_EMPTY, false, dir + " receive IRQ off");
        ipc_write(receiver, FIFOCNT, 0x8400, 2);
        expect_irq(receiver, IRQ_IPC_RECV_NOT_EMPTY, true, dir + " receive IRQ turned on, word waiting");
        irq_clear();
        // Bit 3 with the send IRQ turning on: the queue is emptied first.
        ipc_write(sender, FIFOCNT, 0x8000, 2);
        ipc_write(sender, FIFOCNT, 0x800C, 2);
        expect_irq(sender, IRQ_IPC_SEND_EMPTY, true, dir + " cleared and enabled");
        EXPECT_TRUE(fifocnt(receiver) & FIFOCNT_RECV_EMPTY) << dir;
    }
}

// IPCSYNC: the byte at 0x181 carries the value sent, the IRQ request and the
// IRQ enable; the other CPU sees the value in bits 0-3.
TEST_F(Ipc, SyncWrites) {
    struct Case {
        const char *what;
        int writer;
        u32 offset;
        u32 value;
        int width;
        bool other_enabled;  // the other CPU's sync bit 14
        u16 writer_sync;
        u16 other_low;
        bool irq;
    } cases[] = {
        {"ARM9 sends F and requests the IRQ", 9, 0x180, 0x2F00, 2, true, 0x0F00, 0xF, true},
        {"IRQ not enabled on the ARM7", 9, 0x180, 0x2F00, 2, false, 0x0F00, 0xF, false},
        {"ARM7 sends 3 with its own IRQ enable", 7, 0x180, 0x6300, 2, true, 0x4300, 0x3, true},
        {"byte write at 0x181", 9, 0x181, 0x4A, 1, true, 0x4A00, 0xA, false},
        {"word write: only bits 8-15 count", 7, 0x180, 0xFFFF2105, 4, true, 0x0100, 0x1, true},
        {"bits 4 and 7 of the byte are not kept", 9, 0x180, 0x9700, 2, false, 0x0700, 0x7, false},
        {"upper half does nothing", 9, 0x182, 0xFFFF, 2, true, 0x0005, 0x6, false},
        {"byte 0x180 holds only the read-only input", 9, 0x180, 0xFF, 1, true, 0x0005, 0x6, false},
    };
    for (const Case &c : cases) {
        SetUp();
        const int o = other(c.writer);
        // Start values: the writer has received 5 and sends 0; the other has received 6.
        ipc_write(o, SYNC, 0x0500 | (c.other_enabled ? 0x4000 : 0), 2);
        ipc_write(c.writer, SYNC, 0x0600, 2);
        ASSERT_EQ(sync_word(c.writer), 0x0605) << c.what;
        irq_clear();
        ipc_write(c.writer, c.offset, c.value, c.width);
        if (c.offset == 0x182 || (c.width == 1 && c.offset == 0x180)) {
            // Nothing changes: the writer still sends 6.
            EXPECT_EQ(sync_word(c.writer), 0x0605) << c.what;
            EXPECT_EQ(sync_word(o) & 0xF, c.other_low) << c.what;
            expect_irq(o, IRQ_IPC_SYNC, false, c.what);
            continue;
        }
        EXPECT_EQ(sync_word(c.writer), c.writer_sync | 5) << c.what << ": own bits 0-3 kept";
        EXPECT_EQ(sync_word(o), (c.other_enabled ? 0x4500 : 0x0500) | c.other_low) << c.what;
        expect_irq(o, IRQ_IPC_SYNC, c.irq, c.what);
        expect_irq(c.writer, IRQ_IPC_SYNC, false, c.what);
    }
    // The ARM9 reaches IPCSYNC through its I/O dispatch too.
    SetUp();
    ipc_write(9, SYNC, 0x4000, 2);
    ipc_write(7, SYNC, 0x2C00, 2);
    EXPECT_TRUE(machine.if_ >> IRQ_IPC_SYNC & 1);
    io9_write(0x04000180, 0x0900, 2);
    EXPECT_EQ(sync_word(7), 0x0C09);
    EXPECT_EQ(ipc_read(9, SYNC + 1, 1), 0x09u);
    EXPECT_EQ(ipc_read(9, SYNC, 1), 0x0Cu);
}

TEST_F(Ipc, LogLines) {
    enable_both();
    log_level = 2;
    testing::internal::CaptureStderr();
    ipc_write(9, SEND, 0x0000ABCD, 4);
    ipc_read(7, RECV, 4);
    ipc_write(7, SYNC, 0x0B00, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ipc9 send 0000abcd\nipc7 recv 0000abcd\nipc7 sync out b\n");
    log_level = 1;
    testing::internal::CaptureStderr();
    ipc_write(7, SEND, 0x1234, 4);
    ipc_read(9, RECV, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    log_level = 0;
    ipc_write(9, SEND, 1, 4);
    ipc_write(9, SEND, 2, 4);
    ipc_write(7, SEND, 3, 4);
    testing::internal::CaptureStderr();
    ipc_status_log();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "IPC: 9->7 fifo 2 words, 7->9 fifo 1 words; FIFOCNT9 8000 FIFOCNT7 8000 SYNC9 000b SYNC7 0b00\n");
    log_level = -1;
    testing::internal::CaptureStderr();
    ipc_status_log();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
