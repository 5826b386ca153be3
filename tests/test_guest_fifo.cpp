// The guest's inter-processor FIFO layer against a scripted ARM7 on the IPC
// registers: the four-bit handshake, packing and unpacking of message words,
// the callback table and its shared tag word, the answer to words nobody
// receives, and the report of a handshake the ARM7 never completes.
#include <cstdlib>
#include <vector>
#include "guest_fixture.h"
#include "guest_wait.h"

void mem_ctrl_init(CpuContext *ctx);
void veneer_02008A50(CpuContext *ctx);
void pxi_init_fifo(CpuContext *ctx);
void pxi_set_fifo_callback(CpuContext *ctx);
void pxi_is_callback_ready(CpuContext *ctx);
void pxi_send_word(CpuContext *ctx);
void pxi_fifo_recv_handler(CpuContext *ctx);

namespace {

const u32 SYNC = 0x180, FIFOCNT = 0x184, SEND = 0x188, RECV = 0x100000;
const u32 INIT_FLAG = 0x02058E2C, CALLBACKS = 0x02058E30, TAGS9 = 0x027FFF88, TAGS7 = 0x027FFF8C;
const u32 RECV_HANDLER = 0x02008BFC;

// Neighbour routines of other subsystems, stood in for by recorders.
struct Call {
    u32 address, r0, r1;
    bool operator==(const Call &o) const { return address == o.address && r0 == o.r0 && r1 == o.r1; }
};
std::vector<Call> calls;

template <u32 Address>
void recorder(CpuContext *c) {
    calls.push_back({Address, c->r[0], c->r[1]});
    c->r[0] = 0;
}

const u32 WRAMCNT_SET = 0x0200720C, DMA_STOP = 0x0200753C, OS_SET_IRQ_HANDLER = 0x0200C224,
          OS_ENABLE_IRQ_MASK = 0x0200C3F4, OS_CLEAR_IRQ_REQUEST = 0x0200C454;

// Receive callbacks: host functions at guest addresses, recording what they got.
struct Delivery {
    u32 callback, tag, data, flag;
};
std::vector<Delivery> deliveries;
const u32 CALLBACK_A = 0x02300100, CALLBACK_B = 0x02300200;  // B is Thumb
template <u32 Address>
void receiver(CpuContext *c) {
    deliveries.push_back({Address, c->r[0], c->r[1], c->r[2]});
}

// The ARM7's side of the handshake: it presents `values` one after another,
// moving on every `period` polls of the ARM9, and keeps the last one. It
// records every value the ARM9 mirrors back.
struct HandshakePeer {
    std::vector<u32> values;
    u32 period = 7;
    u32 polls = 0;
    size_t next = 0;
    std::vector<u32> mirrored;

    void present(u32 v) { ipc_write(7, SYNC, v << 8, 2); }
    void start() {
        next = 0;
        polls = 0;
        mirrored.clear();
        present(values[next++]);
    }
    void observe() {
        const u32 seen = ipc_read(7, SYNC, 2) & 0xF;
        if (mirrored.empty() || mirrored.back() != seen) mirrored.push_back(seen);
    }
    void poll() {
        observe();
        if (++polls % period == 0 && next < values.size()) present(values[next++]);
    }
};
HandshakePeer handshake;
void handshake_poll() { handshake.poll(); }

// Everything the ARM7 has received so far.
std::vector<u32> arm7_receive_all() {
    std::vector<u32> words;
    while (!(ipc_read(7, FIFOCNT, 2) & 0x100)) words.push_back(ipc_read(7, RECV, 4));
    return words;
}

class GuestFifo : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        ipc_reset();
        calls.clear();
        deliveries.clear();
        guest_wait_peer = nullptr;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        dispatch_register_host(WRAMCNT_SET, 0, recorder<WRAMCNT_SET>);
        dispatch_register_host(DMA_STOP, 0, recorder<DMA_STOP>);
        dispatch_register_host(OS_SET_IRQ_HANDLER, 0, recorder<OS_SET_IRQ_HANDLER>);
        dispatch_register_host(OS_ENABLE_IRQ_MASK, 0, recorder<OS_ENABLE_IRQ_MASK>);
        dispatch_register_host(OS_CLEAR_IRQ_REQUEST, 0, recorder<OS_CLEAR_IRQ_REQUEST>);
        dispatch_register_host(CALLBACK_A, 0, receiver<CALLBACK_A>);
        dispatch_register_host(CALLBACK_B, 1, receiver<CALLBACK_B>);
        ipc_write(7, FIFOCNT, 0x8000, 2);  // the ARM7's FIFO is on
    }
    void TearDown() override {
        guest_wait_peer = nullptr;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        GuestTest::TearDown();
    }
    // The ARM9's FIFO as the init leaves it, without the handshake.
    void fifo_on() { mem_write16(0x04000184, 0xC408); }
    void set_callback(u32 tag, u32 callback) {
        R(0) = tag;
        R(1) = callback;
        call(pxi_set_fifo_callback);
    }
    i32 send(u32 tag, u32 data, u32 flag) {
        R(0) = tag;
        R(1) = data;
        R(2) = flag;
        call(pxi_send_word);
        return (i32)R(0);
    }
    void init_with_handshake(std::vector<u32> values) {
        handshake.values = std::move(values);
        handshake.start();
        guest_wait_peer = handshake_poll;
        call(pxi_init_fifo);
        guest_wait_peer = nullptr;
        handshake.observe();
    }
};

TEST_F(GuestFifo, MemCtrlInitGivesWorkRamToArm7ThenStopsDma0) {
    // Channel 0 runs a repeating V-blank transfer that the stop must end
    // (dma_stop has its body: its effect on the channel is what shows).
    mem_write32(0x040000B0, 0x02100000);
    mem_write32(0x040000B4, 0x02200000);
    mem_write32(0x040000B8, 0x8A000010);
    call(mem_ctrl_init);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE((calls[0] == Call{WRAMCNT_SET, 3, calls[0].r1}));
    EXPECT_EQ(mem_read32(0x040000B8) & 0xBA000000u, 0u) << "channel 0 stopped";
}

TEST_F(GuestFifo, InitSetsUpTheLayerAndCompletesTheHandshake) {
    // Leftovers the init must clear: callbacks, the shared tag word, a word
    // in the send FIFO.
    for (u32 t = 0; t < 32; t++) mem_write32(CALLBACKS + 4 * t, 0xDEAD0000 + t);
    mem_write32(TAGS9, 0xFFFFFFFF);
    ipc_write(9, FIFOCNT, 0x8000, 2);
    ipc_write(9, SEND, 0x12345678, 4);

    init_with_handshake({1, 2, 3, 4, 5, 0});

    EXPECT_EQ(mem_read16(INIT_FLAG), 1u);
    EXPECT_EQ(mem_read32(TAGS9), 0u);
    for (u32 t = 0; t < 32; t++) EXPECT_EQ(mem_read32(CALLBACKS + 4 * t), 0u) << "tag " << t;
    EXPECT_EQ(fifocnt_read(9) & 0x8404, 0x8400) << "enabled, receive interrupt on";
    EXPECT_TRUE(fifocnt_read(7) & 0x100) << "the send FIFO was cleared";

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE((calls[0] == Call{OS_CLEAR_IRQ_REQUEST, 0x40000, calls[0].r1}));
    EXPECT_TRUE((calls[1] == Call{OS_SET_IRQ_HANDLER, 0x40000, RECV_HANDLER}));
    EXPECT_TRUE((calls[2] == Call{OS_ENABLE_IRQ_MASK, 0x40000, calls[2].r1}));

    // The ARM9 mirrored every value it saw, ending with 0, and wrote the
    // sync interrupt bits as 0.
    EXPECT_EQ(handshake.mirrored, (std::vector<u32>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(ipc_read(9, SYNC, 2) & 0x6000, 0u);
    EXPECT_EQ(ctx->control & PSR_I, PSR_I) << "interrupt state restored";
}

TEST_F(GuestFifo, HandshakeSurvivesAnArm7ThatStartsWithZeroOrPauses) {
    // The first pass sees 0 with no changes counted yet; a pause of more than
    // 1,000 reads starts the count again. Either way five changes in a row
    // and then a 0 end it.
    struct Case {
        std::vector<u32> values;
        u32 period;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 0}, 7},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}, 1},
        {{3, 4, 5, 6, 7, 0}, 1001},  // each change at the last read of a pass
    };
    for (const Case &c : cases) {
        SetUp();
        handshake.period = c.period;
        init_with_handshake(c.values);
        EXPECT_EQ(handshake.mirrored.back(), 0u);
        EXPECT_EQ(mem_read16(INIT_FLAG), 1u);
    }
    handshake.period = 7;
}

TEST_F(GuestFifo, HandshakeNeedsFiveChangesBeforeTheZero) {
    // Four changes and then 0 for good: the handshake can never end, and the
    // runtime reports it instead of hanging.
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 2000000;
            init_with_handshake({1, 2, 3, 4, 0});
            exit(0);
        },
        testing::ExitedWithCode(2), "waited .* for the ARM7 \\(inter-processor handshake\\)");
}

TEST_F(GuestFifo, HandshakeReportedWhenTheArm7NeverAnswers) {
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 2000000;
            call(pxi_init_fifo);
            exit(0);
        },
        testing::ExitedWithCode(2), "FATAL: ARM9 waited .* for the ARM7 \\(inter-processor handshake\\)");
}

int peer_calls;
void count_peer() { peer_calls++; }

TEST_F(GuestFifo, WaitIsReportedOnlyPastItsLimit) {
    guest_wait_limit = 1000;
    peer_calls = 0;
    guest_wait_peer = count_peer;
    const u64 start = guest_wait_begin();
    sched.cycles += 1000;
    guest_wait_round(start, "test");  // exactly at the limit: still waiting
    EXPECT_EQ(peer_calls, 1);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            sched.cycles += 1;
            guest_wait_round(start, "the test's answer");
            exit(0);
        },
        testing::ExitedWithCode(2), "FATAL: ARM9 waited .* for the ARM7 \\(the test's answer\\) .*deadlock");
}

TEST_F(GuestFifo, SecondInitChangesNothing) {
    init_with_handshake({1, 2, 3, 4, 5, 0});
    set_callback(6, CALLBACK_A);
    mem_write16(0x04000184, 0x8000);  // receive interrupt off
    calls.clear();

    call(veneer_02008A50);  // callers come in through the veneer

    EXPECT_EQ(mem_read32(CALLBACKS + 4 * 6), CALLBACK_A);
    EXPECT_EQ(mem_read32(TAGS9), 1u << 6);
    EXPECT_EQ(fifocnt_read(9) & 0x0400, 0u) << "IPCFIFOCNT not rewritten";
    EXPECT_TRUE(calls.empty());
}

TEST_F(GuestFifo, SetCallbackKeepsTheSharedTagWord) {
    set_callback(7, CALLBACK_A);
    set_callback(31, CALLBACK_A);
    EXPECT_EQ(mem_read32(CALLBACKS + 4 * 7), CALLBACK_A);
    EXPECT_EQ(mem_read32(TAGS9), (1u << 7) | (1u << 31));

    set_callback(7, 0);
    EXPECT_EQ(mem_read32(CALLBACKS + 4 * 7), 0u);
    EXPECT_EQ(mem_read32(TAGS9), 1u << 31);
    set_callback(12, 0);  // never set: still cleared, nothing else touched
    EXPECT_EQ(mem_read32(TAGS9), 1u << 31);

    // Readiness reads the word of the processor asked about.
    mem_write32(TAGS7, 1u << 7);
    struct Case {
        u32 tag, processor, ready;
    };
    const Case cases[] = {{7, 1, 1}, {7, 0, 0}, {31, 0, 1}, {31, 1, 0}, {12, 0, 0}};
    for (const Case &c : cases) {
        R(0) = c.tag;
        R(1) = c.processor;
        call(pxi_is_callback_ready);
        EXPECT_EQ(R(0), c.ready) << "tag " << c.tag << " processor " << c.processor;
    }
}

TEST_F(GuestFifo, SendPacksTagFlagAndData) {
    fifo_on();
    struct Case {
        u32 tag, data, flag, word;
    };
    const Case cases[] = {
        {7, 0x02058EE0, 0, 0x8163B807},
        {7, 0x0C000010, 0, 0x00000407},  // the upper six bits of the data are lost
        {7, 0x03FFFFFF, 0, 0xFFFFFFC7},
        {12, 5, 1, 0x0000016C},
        {12, 5, 2, 0x0000014C},  // only bit 0 of the flag counts
        {0x25, 1, 0, 0x00000045},       // only five bits of the tag
    };
    for (const Case &c : cases) {
        EXPECT_EQ(send(c.tag, c.data, c.flag), 0);
        std::vector<u32> got = arm7_receive_all();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.word) << std::hex << c.data;
    }
}

TEST_F(GuestFifo, DataSurvivesTheRoundTripUpTo26Bits) {
    fifo_on();
    set_callback(7, CALLBACK_A);
    struct Case {
        u32 data, arrives;
    };
    const Case cases[] = {{0x02058EE0, 0x02058EE0}, {0x0C000010, 0x10}, {0x03FFFFFF, 0x03FFFFFF}};
    for (const Case &c : cases) {
        deliveries.clear();
        send(7, c.data, 0);
        for (u32 w : arm7_receive_all()) ipc_write(7, SEND, w, 4);  // the ARM7 echoes it
        call(pxi_fifo_recv_handler);
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].data, c.arrives);
        EXPECT_EQ(deliveries[0].tag, 7u);
        EXPECT_EQ(deliveries[0].flag, 0u);
    }
}

TEST_F(GuestFifo, SendReportsFullFifoAndErrorWithoutSending) {
    fifo_on();
    for (int i = 0; i < 16; i++) ASSERT_EQ(send(4, (u32)i, 0), 0);
    EXPECT_EQ(send(4, 99, 0), -2);
    EXPECT_EQ(fifocnt_read(9) & 0x4000, 0) << "a refused word is not an overflow";
    std::vector<u32> got = arm7_receive_all();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[15], (15u << 6) | 4u);

    // A receive from the empty FIFO sets the error flag: the next send
    // acknowledges it and sends nothing.
    ipc_read(9, RECV, 4);
    ASSERT_TRUE(fifocnt_read(9) & 0x4000);
    EXPECT_EQ(send(4, 1, 0), -1);
    EXPECT_EQ(fifocnt_read(9) & 0xC000, 0x8000) << "acknowledged, FIFO still on";
    EXPECT_TRUE(arm7_receive_all().empty());
    EXPECT_EQ(send(4, 1, 0), 0);
    EXPECT_EQ(arm7_receive_all().size(), 1u);
}

TEST_F(GuestFifo, ReceiveDeliversRepliesOrDropsEachWord) {
    fifo_on();
    set_callback(9, CALLBACK_A);
    set_callback(10, CALLBACK_B | 1);
    const u32 words[] = {
        0x00001240,             // tag 0: ignored
        (0x123u << 6) | 9,      // tag 9, flag 0
        (0x456u << 6) | 0x2A,   // tag 10, flag 1 (Thumb callback)
        (0x789u << 6) | 11,     // tag 11 has no receiver: answered with the flag
        (0x789u << 6) | 0x2B,   // flagged word without a receiver: dropped
        (0x3FFFFFFu << 6) | 9,  // all data bits
    };
    for (u32 w : words) ipc_write(7, SEND, w, 4);

    call(pxi_fifo_recv_handler);

    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].callback, CALLBACK_A);
    EXPECT_EQ(deliveries[0].tag, 9u);
    EXPECT_EQ(deliveries[0].data, 0x123u);
    EXPECT_EQ(deliveries[0].flag, 0u);
    EXPECT_EQ(deliveries[1].callback, CALLBACK_B);
    EXPECT_EQ(deliveries[1].tag, 10u);
    EXPECT_EQ(deliveries[1].data, 0x456u);
    EXPECT_EQ(deliveries[1].flag, 1u);
    EXPECT_EQ(deliveries[2].data, 0x3FFFFFFu);
    EXPECT_EQ(arm7_receive_all(), (std::vector<u32>{(0x789u << 6) | 0x2B}));
    EXPECT_TRUE(fifocnt_read(9) & 0x100) << "the receive FIFO was emptied";
    EXPECT_EQ(fifocnt_read(9) & 0x4000, 0) << "the handler never read past the end";
    EXPECT_EQ(ctx->control & PSR_I, PSR_I);
}

TEST_F(GuestFifo, ReceiveAcknowledgesAnErrorAndGoesOn) {
    fifo_on();
    set_callback(9, CALLBACK_A);
    ipc_read(9, RECV, 4);  // error flag set
    ipc_write(7, SEND, (5u << 6) | 9, 4);
    call(pxi_fifo_recv_handler);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].data, 5u);
    EXPECT_EQ(fifocnt_read(9) & 0xC000, 0x8000);
}

TEST_F(GuestFifo, AnswerToAnUnregisteredTagIsDroppedWhenItCannotBeSent) {
    fifo_on();
    for (int i = 0; i < 16; i++) ipc_write(9, SEND, 0x100 + (u32)i, 4);  // ARM9 send FIFO full
    ipc_write(7, SEND, (1u << 6) | 11, 4);
    call(pxi_fifo_recv_handler);
    EXPECT_EQ(fifocnt_read(9) & 0x4000, 0) << "no overflow: the answer was not written";
    std::vector<u32> got = arm7_receive_all();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got.back(), 0x10Fu);
}

}  // namespace
