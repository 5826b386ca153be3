// The fast-memory DMA register setters and the geometry command senders:
// the order and width of register writes, and the order in which commands
// reach the geometry FIFO while a display list goes out by DMA.
#include <cstdio>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "io_recorder.h"

namespace {

enum : u32 {
    GX_CHANNEL = 0x027E0000,
    GX_LIST_MODE = 0x027E00B4,
    GX_STATE = 0x027E0200,
    IN_FLIGHT = 0x027E0374,
    CMD_BUFFER = 0x027E0378,
    BUFFER = 0x02150000,
    PARAMS = 0x02160000,
    LIST = 0x02170000,
    FIFO = 0x04000400,
    IRQ_HANDLER = 0x02FF0000,
};

std::vector<std::string> trail;

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// The words written to the geometry FIFO, in order.
std::vector<u32> fifo_words(const std::vector<std::string> &io) {
    std::vector<u32> words;
    for (const std::string &s : io) {
        unsigned value;
        if (sscanf(s.c_str(), "w32 04000400=%x", &value) == 1) words.push_back(value);
    }
    return words;
}

int count_of(const std::vector<std::string> &v, const std::string &s) {
    int n = 0;
    for (const auto &x : v) n += x == s;
    return n;
}

void (*irq_action)();

class GuestDma : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        trail.clear();
        function_table_use(&guest_function_table);
        timers_reset();
        dma_reset();
        gx_reset();
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
        ctx->banked_sp[cpu_bank_index(MODE_IRQ)] = 0x02380000;
        cpu_set_cpsr(ctx, MODE_SYS);
        mem_write32(GX_CHANNEL, 0xFFFFFFFF);
        for (u32 i = 0; i < 256; i++) mem_write32(PARAMS + 4 * i, 0x50000000 + i);
    }
    void TearDown() override {
        timers_reset();
        GuestTest::TearDown();
    }
    // An interrupt some emulated time from now (ARM9 timer 0) whose handler
    // runs `action`, as a DMA completion would.
    void interrupt_later(void (*action)()) {
        irq_action = action;
        dispatch_register_host(IRQ_HANDLER, 0, [](CpuContext *) {
            // Only timer 0 is this test's; other requests (a DMA end whose
            // interrupt a routine enabled) are acknowledged unseen.
            if (!(machine.if_ & (1u << 3))) {
                machine.if_ = 0;
                return;
            }
            log_printf("@irq\n");
            trail.push_back("irq");
            mem_write16(0x04000102, 0);
            machine.if_ &= ~(1u << 3);
            irq_action();
        });
        mem_write32(dtcm_base + 0x3FFC, IRQ_HANDLER);
        machine.ime = 1;
        machine.ie = 1u << 3;
        mem_write16(0x04000100, 0x10000 - 5000);
        mem_write16(0x04000102, 0xC0);
    }
    void install_buffer(u32 count) {
        mem_write32(CMD_BUFFER, BUFFER);
        mem_write32(BUFFER, count);
        for (u32 i = 0; i < 192; i++) mem_write32(BUFFER + 4 + 4 * i, 0xB0000000 + i);
    }
};

// ---- Register setters -----------------------------------------------------------

TEST_F(GuestDma, SettersWriteSourceDestinationControlAndChannelZerosDummy) {
    struct Case {
        GuestFn fn;
        bool dummy;
    };
    for (Case c : {Case{dma_set_regs_locked, false}, Case{dma_set_regs_locked_dummy, true}, Case{dma_set_regs, false},
                   Case{dma_set_regs_dummy, true}}) {
        for (u32 channel : {0u, 1u, 3u}) {
            IoRecorder rec;
            rec.start();
            ctx->r[0] = channel;
            ctx->r[1] = 0x02100000;
            ctx->r[2] = 0x02200000;
            ctx->r[3] = 0x04000010;  // not enabled: the transfer itself is not the point
            call(c.fn);
            std::vector<std::string> io = rec.stop();
            const u32 base = 0x040000B0 + 12 * channel;
            char b[3][64];
            snprintf(b[0], sizeof b[0], "w32 %08x=02100000", base);
            snprintf(b[1], sizeof b[1], "w32 %08x=02200000", base + 4);
            snprintf(b[2], sizeof b[2], "w32 %08x=04000010", base + 8);
            std::vector<std::string> want = {b[0], b[1], b[2]};
            if (c.dummy && channel == 0) {
                want.push_back("w32 040000b0=00000000");
                want.push_back("w32 040000b4=00000000");
                want.push_back("w32 040000b8=81400001");
            }
            EXPECT_EQ(io, want) << channel;
        }
    }
}

TEST_F(GuestDma, LockedSettersTakeAPendingInterruptOnlyAfterTheirWrites) {
    for (GuestFn fn : {dma_set_regs_locked, dma_set_regs_locked_dummy}) {
        interrupt_later([] {});
        machine.if_ = 1u << 3;  // already pending, interrupts enabled
        IoRecorder rec;
        rec.start();
        ctx->r[0] = 0;
        ctx->r[1] = 0x02100000;
        ctx->r[2] = 0x02200000;
        ctx->r[3] = 0x04000010;
        call(fn);
        std::vector<std::string> io = rec.stop();
        // The interrupt comes after every DMA register write.
        size_t irq_at = io.size(), last_dma = 0;
        for (size_t i = 0; i < io.size(); i++) {
            if (io[i] == "@irq") irq_at = i;
            if (io[i].compare(0, 10, "w32 040000") == 0) last_dma = i;
        }
        ASSERT_LT(irq_at, io.size());
        EXPECT_GT(irq_at, last_dma);
        EXPECT_EQ(count_if(io.begin(), io.end(), [](const std::string &s) { return s == "@irq"; }), 1);
        EXPECT_EQ(ctx->control & PSR_I, 0u);
    }
}

// ---- Asynchronous geometry DMA ----------------------------------------------------

TEST_F(GuestDma, AsyncSendOfNothingOnlyCallsTheCallback) {
    dispatch_register_host(0x02050000, 0, [](CpuContext *c) { trail.push_back("callback " + hex(c->r[0])); });
    for (u32 callback : {0x02050000u, 0u}) {
        trail.clear();
        IoRecorder rec;
        rec.start();
        stack_args({0x0000ABCD});
        ctx->r[0] = 1;
        ctx->r[1] = 0x02100000;
        ctx->r[2] = 0;
        ctx->r[3] = callback;
        call(gx_dma_send_async);
        ctx->r[13] += 4;
        EXPECT_TRUE(rec.stop().empty());
        EXPECT_EQ(trail, callback ? std::vector<std::string>{"callback abcd"} : std::vector<std::string>{});
        EXPECT_EQ(mem_read32(GX_STATE), 0u);
    }
}

TEST_F(GuestDma, AsyncSendWaitsForThePreviousOneThenStartsOneGeometryTransfer) {
    dispatch_register_host(ADDR(dma_check_auto_start), 0, [](CpuContext *c) {
        trail.push_back("check mode " + hex(c->r[0]) + " " + hex(c->r[1]));
    });
    dispatch_register_host(ADDR(dma_check_range), 0, [](CpuContext *c) {
        trail.push_back("check range " + hex(c->r[0]) + " " + hex(c->r[1]) + " " + hex(c->r[2]) + " " + hex(c->r[3]));
    });
    dispatch_register_host(ADDR(dma_wait), 0, [](CpuContext *c) { trail.push_back("wait " + hex(c->r[0])); });
    mem_write32(GX_STATE, 1);  // the previous send still runs
    interrupt_later([] { mem_write32(GX_STATE, 0); });
    IoRecorder rec;
    rec.start();
    stack_args({0x027E0374});
    ctx->r[0] = 2;
    ctx->r[1] = 0x02100000;
    ctx->r[2] = 0x400;
    ctx->r[3] = 0x0201827C;
    call(gx_dma_send_async);
    ctx->r[13] += 4;
    std::vector<std::string> io;
    // The completion handler's registration masks IME around its IE update.
    for (const std::string &line : rec.stop())
        if (line.rfind("w16 04000208=", 0) != 0 && line.rfind("w32 04000210=", 0) != 0) io.push_back(line);
    EXPECT_EQ(trail, (std::vector<std::string>{"irq", "check mode 2 38000000", "check range 2 2100000 400 0", "wait 2"}));
    // The channel's one-shot completion handler, its interrupt enabled.
    EXPECT_EQ(mem_read32(0x027E0228 + 12 * 2 + 0), 0x02007894u);
    EXPECT_EQ(mem_read32(0x027E0228 + 12 * 2 + 8), 0u);
    EXPECT_NE(machine.ie & (1u << 10), 0u);
    // (The transfer itself then runs: the runtime's DMA feeds the FIFO.)
    ASSERT_GE(io.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(io.begin(), io.begin() + 5),
              (std::vector<std::string>{"@irq", "w16 04000102=00000000", "w32 040000c8=02100000",
                                        "w32 040000cc=04000400", "w32 040000d0=fc400100"}));
    EXPECT_EQ(mem_read32(GX_STATE + 0), 1u);
    EXPECT_EQ(mem_read32(GX_STATE + 4), 2u);
    EXPECT_EQ(mem_read32(GX_STATE + 16), 0x0201827Cu);
    EXPECT_EQ(mem_read32(GX_STATE + 20), 0x027E0374u);
}

// ---- Command lists -----------------------------------------------------------------

TEST_F(GuestDma, SendListKeepsCommandsInOrderAroundTheListDma) {
    const u32 CMD = 0xC0DE0012;
    struct Case {
        const char *name;
        bool buffer, in_flight;
        u32 count, n;
        u32 buffered_first;   // words of the buffer that reach the FIFO first
        bool appended;        // the command went into the buffer
        u32 count_after;
    };
    for (Case c : {Case{"direct", false, false, 0, 2, 0, false, 0}, Case{"no parameters", false, false, 0, 0, 0, false, 0},
                   Case{"appended up to 192", true, true, 189, 2, 0, true, 192},
                   Case{"full buffer drains first", true, true, 190, 2, 190, false, 0},
                   Case{"idle list dma: not buffered", true, false, 0, 2, 0, false, 0},
                   Case{"too long for the buffer", true, true, 0, 192, 0, false, 0},
                   Case{"in flight without a buffer", false, true, 0, 1, 0, false, 0}}) {
        trail.clear();
        mem_write32(CMD_BUFFER, 0);
        if (c.buffer) install_buffer(c.count);
        mem_write32(IN_FLIGHT, c.in_flight ? 1 : 0);
        if (c.in_flight) interrupt_later([] { mem_write32(IN_FLIGHT, 0); });
        IoRecorder rec;
        rec.start();
        ctx->r[0] = CMD;
        ctx->r[1] = PARAMS;
        ctx->r[2] = c.n;
        call(gx_send_list);
        std::vector<u32> fifo = fifo_words(rec.stop());
        timers_reset();
        machine.ie = 0;

        std::vector<u32> want;
        for (u32 i = 0; i < c.buffered_first; i++) want.push_back(0xB0000000 + i);
        if (!c.appended) {
            want.push_back(CMD);
            for (u32 i = 0; i < c.n; i++) want.push_back(0x50000000 + i);
        }
        EXPECT_EQ(fifo, want) << c.name;
        if (c.buffer) {
            EXPECT_EQ(mem_read32(BUFFER), c.count_after) << c.name;
        }
        if (c.appended) {
            EXPECT_EQ(mem_read32(BUFFER + 4 + 4 * c.count), CMD) << c.name;
            for (u32 i = 0; i < c.n; i++) EXPECT_EQ(mem_read32(BUFFER + 8 + 4 * (c.count + i)), 0x50000000 + i);
            EXPECT_EQ(mem_read32(IN_FLIGHT), 1u) << "the list DMA was not waited for";
        } else if (c.in_flight) {
            EXPECT_EQ(trail.front(), "irq") << c.name << ": the FIFO was written during the list DMA";
        }
    }
}

TEST_F(GuestDma, FlushSendsTheBufferedWordsOnceTheListDmaIsDone) {
    struct Case {
        bool buffer, in_flight;
        u32 count;
    };
    for (Case c : {Case{true, false, 3}, Case{true, true, 3}, Case{true, false, 0}, Case{false, false, 0}}) {
        trail.clear();
        mem_write32(CMD_BUFFER, 0);
        if (c.buffer) install_buffer(c.count);
        mem_write32(IN_FLIGHT, c.in_flight ? 1 : 0);
        if (c.in_flight) interrupt_later([] { mem_write32(IN_FLIGHT, 0); });
        IoRecorder rec;
        rec.start();
        call(gx_flush_cmd_buffers);
        std::vector<std::string> io = rec.stop();
        timers_reset();
        machine.ie = 0;
        std::vector<u32> want;
        for (u32 i = 0; i < c.count; i++) want.push_back(0xB0000000 + i);
        EXPECT_EQ(fifo_words(io), want);
        if (c.buffer) {
            EXPECT_EQ(mem_read32(BUFFER), 0u);
        }
        if (c.in_flight) {
            EXPECT_EQ(io.front(), "@irq");
        }
    }
}

TEST_F(GuestDma, ShortDisplayListsGoThroughTheCpu) {
    for (u32 i = 0; i < 256; i++) mem_write32(LIST + 4 * i, 0x70000000 + i);
    struct Case {
        u32 channel, size;
    };
    for (Case c : {Case{1, 252}, Case{0xFFFFFFFF, 256}, Case{0xFFFFFFFF, 1024}}) {
        mem_write32(GX_CHANNEL, c.channel);
        mem_write32(GX_LIST_MODE, 1);
        IoRecorder rec;
        rec.start();
        ctx->r[0] = LIST;
        ctx->r[1] = c.size;
        call(gx_send_display_list);
        std::vector<std::string> io = rec.stop();
        std::vector<u32> want;
        for (u32 i = 0; i < c.size / 4; i++) want.push_back(0x70000000 + i);
        EXPECT_EQ(fifo_words(io), want) << c.size;
        EXPECT_EQ(io.size(), c.size / 4) << "no DMA register is written";
        EXPECT_EQ(mem_read32(IN_FLIGHT), 0u);
    }
}

TEST_F(GuestDma, LongDisplayListsGoByDmaAfterTheBufferedCommands) {
    for (u32 i = 0; i < 64; i++) mem_write32(LIST + 4 * i, 0x70000000 + i);
    for (u32 mode : {1u, 0u}) {
        trail.clear();
        mem_write32(GX_CHANNEL, 1);
        mem_write32(GX_LIST_MODE, mode);
        mem_write32(GX_STATE, 0);
        mem_write32(IN_FLIGHT, 0);
        install_buffer(2);
        for (u32 a : {ADDR(dma_check_auto_start), ADDR(dma_check_range), ADDR(dma_wait), ADDR(os_set_dma_handler)})
            dispatch_register_host(a, 0, [](CpuContext *) {});
        dispatch_register_host(ADDR(gx_dma_send_paced), 0, [](CpuContext *c) {
            trail.push_back("paced " + hex(c->r[0]) + " " + hex(c->r[1]) + " " + hex(c->r[2]) + " " + hex(c->r[3]) +
                            " " + hex(mem_read32(c->r[13])));
        });
        IoRecorder rec;
        rec.start();
        ctx->r[0] = LIST;
        ctx->r[1] = 256;
        call(gx_send_display_list);
        std::vector<std::string> io = rec.stop();
        std::vector<u32> want = {0xB0000000, 0xB0000001};
        EXPECT_EQ(mem_read32(BUFFER), 0u);
        EXPECT_EQ(mem_read32(IN_FLIGHT), 1u);
        if (mode) {
            // One transfer of the whole list, which the runtime's DMA then
            // feeds into the FIFO behind the buffered words.
            EXPECT_TRUE(trail.empty());
            EXPECT_EQ(mem_read32(GX_STATE + 4), 1u);
            EXPECT_EQ(mem_read32(GX_STATE + 16), 0x0201827Cu);
            EXPECT_EQ(mem_read32(GX_STATE + 20), 0x027E0374u);
            EXPECT_EQ(count_of(io, "w32 040000bc=02170000"), 1);
            EXPECT_EQ(count_of(io, "w32 040000c0=04000400"), 1);
            EXPECT_EQ(count_of(io, "w32 040000c4=fc400040"), 1);
            for (u32 i = 0; i < 64; i++) want.push_back(0x70000000 + i);
            EXPECT_EQ(fifo_words(io), want);
        } else {
            EXPECT_EQ(fifo_words(io), want);
            EXPECT_EQ(trail, (std::vector<std::string>{"paced 1 2170000 100 201827c 27e0374"}));
        }
    }
}

}  // namespace
