// A scripted ARM7 for tests of guest libraries that talk to the ARM7 over
// the inter-processor FIFO. It sits on the ARM7 end of the IPC registers:
// it takes the words the ARM9 sent, hands each to the test's script, and
// sends the script's answers back. The ARM9 side runs as in the program: the
// FIFO layer is set up (its one-time init marked done), the receive
// interrupt is enabled, and an interrupt routine registered at a guest
// address acknowledges IF bit 18 and runs the guest's FIFO receive handler.
//
// The peer takes its turn on every round of a guest wait (guest_wait_peer),
// and when a test calls step() or deliver() between guest calls.
#pragma once
#include <functional>
#include <vector>
#include "guest_fixture.h"
#include "guest_wait.h"
#include "ipc.h"

struct PeerWord {
    u32 tag, data, flag;
};

class PeerTest : public GuestTest {
protected:
    static constexpr u32 IRQ_ROUTINE = 0x020F0000;    // where DTCM 0x027E3FFC points
    static constexpr u32 IRQ_STACK_TOP = 0x022F0000;
    static constexpr u32 PXI_INIT_FLAG = 0x02058E2C;
    static constexpr u32 ARM7_TAGS = 0x027FFF8C;      // tags the ARM7 listens on

    std::vector<PeerWord> sent;                        // what the ARM9 sent, in order
    std::function<void(const PeerWord &)> script;      // answers one word
    int rounds = 0;                                    // wait rounds seen
    bool paused = false;                               // the ARM7 takes no words meanwhile
    std::function<void(int)> on_round;                 // extra work per wait round

    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        ipc_reset();
        current() = this;
        guest_wait_peer = &peer_round;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;

        mem_write16(PXI_INIT_FLAG, 1);          // no handshake: the FIFO layer is up
        mem_write16(0x04000184, 0xC408);        // ARM9 FIFO on, receive interrupt on
        ipc_write(7, 0x184, 0x8000, 2);         // ARM7 FIFO on

        dispatch_register_host(IRQ_ROUTINE, 0, irq_routine);
        mem_write32(0x027E3FFC, IRQ_ROUTINE);
        ctx->banked_sp[cpu_bank_index(0x12)] = IRQ_STACK_TOP;
        mem_write32(0x04000210, 1u << IRQ_IPC_RECV_NOT_EMPTY);
        mem_write32(0x04000208, 1);
        ctx->control = 0x1F;                    // system mode, interrupts on
    }

    void TearDown() override {
        guest_wait_peer = nullptr;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        current() = nullptr;
        GuestTest::TearDown();
    }

    // The ARM7 program registers its receiver for a tag.
    void arm7_listens(u32 tag) { mem_write32(ARM7_TAGS, mem_read32(ARM7_TAGS) | (1u << tag)); }

    // Takes every word waiting in the ARM9-to-ARM7 FIFO and scripts answers.
    void step() {
        while (!(fifocnt_read(7) & FIFOCNT_RECV_EMPTY)) {
            const u32 w = ipc_read(7, 0x100000, 4);
            const PeerWord m{w & 0x1F, w >> 6, (w >> 5) & 1};
            sent.push_back(m);
            if (script) script(m);
        }
    }

    // The ARM7 sends a word.
    static void reply(u32 tag, u32 data, u32 flag = 0) {
        ipc_write(7, 0x188, (data << 6) | ((flag & 1) << 5) | (tag & 0x1F), 4);
    }

    // Between guest calls: the peer's turn, then the receive interrupt is
    // taken as the running program would take it.
    void deliver() {
        step();
        irq_check(ctx);
    }

    // The data of the words sent on one tag.
    std::vector<u32> sent_data(u32 tag) const {
        std::vector<u32> v;
        for (const PeerWord &m : sent)
            if (m.tag == tag) v.push_back(m.data);
        return v;
    }

private:
    static PeerTest *&current() {
        static PeerTest *p = nullptr;
        return p;
    }
    static void peer_round() {
        PeerTest *t = current();
        if (!t) return;
        t->rounds++;
        if (t->on_round) t->on_round(t->rounds);
        if (!t->paused) t->step();
    }
    // The program's interrupt routine as far as these tests need it, one
    // source per entry, acknowledged before it is served: the VBlank (when a
    // test enables it) counts frames in the system-area word 0x027FFC3C;
    // the FIFO receive interrupt runs the guest's handler.
    static void irq_routine(CpuContext *c) {
        const u32 lr = c->r[14];
        const u32 pending = mem_read32(0x04000210) & mem_read32(0x04000214);
        if (pending & 1) {
            mem_write32(0x04000214, 1);
            mem_write32(0x027FFC3C, mem_read32(0x027FFC3C) + 1);
        } else if (pending & (1u << IRQ_IPC_RECV_NOT_EMPTY)) {
            mem_write32(0x04000214, 1u << IRQ_IPC_RECV_NOT_EMPTY);
            pxi_fifo_recv_handler(c);
        }
        c->r[14] = lr;
    }
};
