// Geometry command lists: the builders' records in guest memory, closing a
// list, and sending lists to the geometry FIFO by DMA, in chunks paced by
// the FIFO interrupt or as one FIFO-timed transfer, with the completion
// callback and the FIFO interrupt set-up restored at the end.
#include <cstdio>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_os_irq_stand_in.h"
#include "io_recorder.h"

namespace {

enum : u32 {
    BUILDER = 0x02100000,
    LIST = 0x02110000,
    STATE = 0x027E0200,
    GXSTAT = 0x04000600,
    SLOT21 = 0x027E0014 + 4 * 21,
    OLD_HANDLER = 0x02FC0000,
    CALLBACK = 0x02FD0000,
};

std::vector<std::string> trail;

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

std::vector<u32> fifo_words(const std::vector<std::string> &io) {
    std::vector<u32> words;
    for (const std::string &s : io) {
        unsigned value;
        if (sscanf(s.c_str(), "w32 04000400=%x", &value) == 1) words.push_back(value);
    }
    return words;
}

// The controls written to a channel's control register, in order.
std::vector<u32> controls(const std::vector<std::string> &io, u32 ch) {
    std::vector<u32> out;
    char prefix[32];
    snprintf(prefix, sizeof prefix, "w32 %08x=%%x", 0x040000B8 + 12 * ch);
    for (const std::string &s : io) {
        unsigned value;
        if (sscanf(s.c_str(), prefix, &value) == 1) out.push_back(value);
    }
    return out;
}

class GuestGxList : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        trail.clear();
        function_table_use(&guest_function_table);
        timers_reset();
        dma_reset();
        gx_reset();
        os_irq_stand_in::install(ctx);
        dispatch_register_host(CALLBACK, 0, [](CpuContext *c) {
            trail.push_back("callback " + hex(c->r[0]) + " busy " + hex(mem_read32(STATE)));
        });
        dispatch_register_host(OLD_HANDLER, 0, [](CpuContext *) { trail.push_back("old handler"); });
        for (u32 i = 0; i < 0x400; i++) mem_write32(LIST + 4 * i, 0x60000000 + i);
    }
    void open() {
        R(0) = BUILDER;
        R(1) = LIST;
        R(2) = 0x1000;
        call(gx_cmdlist_open);
    }
    // The caller's thread goes on: time passes and the FIFO and DMA
    // interrupts are taken.
    void settle() {
        for (int i = 0; i < 64; i++) tick_check(ctx);
    }
    u32 cmd() { return mem_read32(BUILDER + 0); }
    u32 param() { return mem_read32(BUILDER + 4); }
    // gx_send_list_async(ch, LIST, size, callback, arg), recording I/O.
    std::vector<std::string> send(u32 ch, u32 size, u32 callback, u32 arg) {
        stack_args({arg});
        R(0) = ch;
        R(1) = LIST;
        R(2) = size;
        R(3) = callback;
        IoRecorder rec;
        rec.start();
        call(gx_send_list_async);
        SP += 4;
        settle();
        return rec.stop();
    }
};

TEST_F(GuestGxList, OpenSetsTheRecord) {
    for (u32 i = 0; i < 5; i++) mem_write32(BUILDER + 4 * i, 0xEEEEEEEE);
    open();
    EXPECT_EQ(cmd(), LIST);
    EXPECT_EQ(param(), LIST + 4);
    EXPECT_EQ(mem_read32(BUILDER + 8), LIST);
    EXPECT_EQ(mem_read32(BUILDER + 12), 0x1000u);
    EXPECT_EQ(mem_read32(BUILDER + 16), 0u);
    EXPECT_EQ(R(0), BUILDER);
}

TEST_F(GuestGxList, EachBuilderAppendsOneCommandWordAndItsParameters) {
    struct Case {
        const char *name;
        GuestFn fn;
        std::vector<u32> args;   // r1-r3, then stack words
        std::vector<u32> words;  // what lands at the list's start
    };
    const std::vector<Case> cases = {
        {"mtx_mode", gx_cmdlist_mtx_mode, {0x111}, {0x10, 0x111}},
        {"pop_mtx", gx_cmdlist_pop_mtx, {3}, {0x12, 3}},
        {"normal 1.0 wraps", gx_cmdlist_normal, {4096, 0, 0}, {0x21, 0x200}},
        {"normal saturated bits", gx_cmdlist_normal, {0x7FFFFFFF, 0xFFFFF000, 8}, {0x21, 0x3FF | 0x200 << 10 | 1 << 20}},
        {"vtx16", gx_cmdlist_vtx16, {0x12345678, 0xABCD9876, 0xFFFF1111}, {0x23, 0x98765678, 0x1111}},
        {"polygon_attr spills", gx_cmdlist_polygon_attr, {0x111, 2, 3, 7, 31, 0x8000}, {0x29, 0x111 | 2 << 4 | 3 << 6 | 0x8000 | 31 << 16 | 7 << 24}},
        {"tex_image_param", gx_cmdlist_tex_image_param, {3, 1, 5, 6, 1, 2, 1, 0x12340}, {0x2A, 3u << 26 | 1u << 30 | 5 << 20 | 6 << 23 | 1 << 16 | 2 << 18 | 1u << 29 | 0x2468}},
        {"tex_pltt_base 4 colours", gx_cmdlist_tex_pltt_base, {0x100, 2}, {0x2B, 0x20}},
        {"tex_pltt_base other", gx_cmdlist_tex_pltt_base, {0x100, 3}, {0x2B, 0x10}},
        {"dif_amb unmasked", gx_cmdlist_dif_amb, {0xFFFFFFFF, 0, 0}, {0x30, 0xFFFFFFFF}},
        {"dif_amb vertex colour", gx_cmdlist_dif_amb, {0x1F, 0x3E0, 1}, {0x30, 0x1F | 0x3E0 << 16 | 0x8000}},
        {"spe_emi shininess", gx_cmdlist_spe_emi, {0x7C00, 0x1F, 5}, {0x31, 0x7C00 | 0x1F << 16 | 0x8000}},
        {"begin_vtxs", gx_cmdlist_begin_vtxs, {2}, {0x40, 2}},
        {"end_vtxs", gx_cmdlist_end_vtxs, {}, {0x41}},
    };
    for (const Case &c : cases) {
        for (u32 i = 0; i < 8; i++) mem_write32(LIST + 4 * i, 0xEEEEEEEE);
        open();
        std::vector<u32> stack;
        for (size_t i = 0; i < c.args.size(); i++) {
            if (i < 3) R(1 + i) = c.args[i];
            else stack.push_back(c.args[i]);
        }
        SP -= 4 * (u32)stack.size();
        for (size_t i = 0; i < stack.size(); i++) mem_write32(SP + 4 * (u32)i, stack[i]);
        R(0) = BUILDER;
        call(c.fn);
        SP += 4 * (u32)stack.size();
        EXPECT_EQ(R(0), BUILDER) << c.name;
        for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(mem_read32(LIST + 4 * (u32)i), c.words[i]) << c.name << i;
        EXPECT_EQ(mem_read32(LIST + 4 * (u32)c.words.size()), 0xEEEEEEEEu) << c.name;
        const u32 n = (u32)c.words.size() - 1;
        EXPECT_EQ(cmd(), LIST + 4 + 4 * n) << c.name;
        EXPECT_EQ(param(), LIST + 8 + 4 * n) << c.name;
    }
}

TEST_F(GuestGxList, CloseFillsTheCommandWordAndAppendsTheFlaggedParameter) {
    // Nothing written: 0, and no store.
    mem_write32(LIST, 0xEEEEEEEE);
    open();
    R(0) = BUILDER;
    call(gx_cmdlist_close);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(LIST), 0xEEEEEEEEu);

    struct Case {
        u32 used_bytes, flag;
        u32 want_size;
    };
    for (Case c : {Case{1, 0, 8}, Case{3, 0, 8}, Case{2, 1, 12}, Case{0, 0, 8}}) {
        open();
        for (u32 i = 0; i < 4; i++) mem_write32(LIST + 4 * i, 0xEEEEEEEE);
        // A hand-packed command word: `used_bytes` command bytes, one
        // parameter word already written.
        for (u32 i = 0; i < c.used_bytes; i++) mem_write8(LIST + i, (u8)(0x10 + i));
        mem_write32(LIST + 4, 0x1234);
        mem_write32(BUILDER + 0, c.used_bytes ? LIST + c.used_bytes : LIST + 8);
        mem_write32(BUILDER + 4, LIST + 8);
        mem_write32(BUILDER + 16, c.flag);
        R(0) = BUILDER;
        call(gx_cmdlist_close);
        EXPECT_EQ(R(0), c.want_size) << c.used_bytes;
        if (c.used_bytes == 0) continue;  // an aligned command position returns at once
        u32 want = 0;
        for (u32 i = 0; i < c.used_bytes; i++) want |= (0x10 + i) << (8 * i);
        EXPECT_EQ(mem_read32(LIST), want) << c.used_bytes;
        EXPECT_EQ(mem_read32(LIST + 8), c.flag ? 0u : 0xEEEEEEEEu);
        EXPECT_EQ(mem_read32(BUILDER + 16), 0u);
        EXPECT_EQ(cmd(), LIST + c.want_size);
        EXPECT_EQ(param(), LIST + c.want_size);
    }
}

TEST_F(GuestGxList, ChunkedSendFeedsTheFifoAndRestoresTheInterruptSetUp) {
    struct Case {
        u32 size;
        std::vector<u32> controls;
    };
    for (const Case &c : {Case{472, {0xC4400076}}, Case{476, {0x84400076, 0xC4400001}},
                          Case{1000, {0x84400076, 0x84400076, 0xC440000E}}, Case{16, {0xC4400004}}}) {
        trail.clear();
        mem_write32(STATE, 0);
        machine.ie = 1;  // V-blank only
        mem_write32(SLOT21, OLD_HANDLER);
        mem_write32(GXSTAT, 0x80000000);  // the FIFO interrupt mode before: when empty
        machine.if_ = 0;
        const std::vector<std::string> io = send(1, c.size, CALLBACK, 0xCAFE);
        std::vector<u32> want;
        for (u32 i = 0; i < c.size / 4; i++) want.push_back(0x60000000 + i);
        EXPECT_EQ(fifo_words(io), want) << c.size;
        EXPECT_EQ(controls(io, 1), c.controls) << c.size;
        EXPECT_EQ(trail, (std::vector<std::string>{"callback cafe busy 0"})) << c.size;
        EXPECT_EQ(mem_read32(GXSTAT) & 0xC0000000u, 0x80000000u) << "interrupt mode restored";
        EXPECT_EQ(mem_read32(SLOT21), OLD_HANDLER) << "handler restored";
        EXPECT_EQ(machine.ie, 1u) << "FIFO interrupt off again";
        EXPECT_EQ(mem_read32(STATE + 12), 0u);
        EXPECT_EQ(mem_read32(STATE + 8), LIST + c.size);
    }
}

// Size 0 only calls the callback. A size that is not a whole number of words
// sends the whole words: a chunk of less than a word would be read by the
// channel as its largest count.
TEST_F(GuestGxList, OnlyWholeWordsAreSent) {
    struct Case {
        u32 size, words;
    };
    for (Case c : {Case{0, 0}, Case{3, 0}, Case{474, 118}, Case{6, 1}}) {
        trail.clear();
        for (u32 i = 0; i < 8; i++) mem_write32(STATE + 4 * i, 0);
        mem_write32(GXSTAT, 0);
        const std::vector<std::string> io = send(2, c.size, CALLBACK, 7);
        EXPECT_EQ(fifo_words(io).size(), c.words) << c.size;
        EXPECT_EQ(trail, (std::vector<std::string>{"callback 7 busy 0"})) << c.size;
        if (c.words == 0) {
            for (u32 i = 0; i < 8; i++) EXPECT_EQ(mem_read32(STATE + 4 * i), 0u) << "state untouched";
        }
    }
}

TEST_F(GuestGxList, ASecondSendWaitsForTheFirstToComplete) {
    // The first send's completion is still to come: its busy word is cleared
    // by an interrupt some time later.
    mem_write32(STATE, 1);
    machine.ie = 1u << 3;
    dispatch_register_host(0x02FB0000, 0, [](CpuContext *) {
        trail.push_back("first done");
        mem_write16(0x04000102, 0);
        mem_write32(STATE, 0);
    });
    mem_write32(0x027E0014 + 4 * 3, 0x02FB0000);
    mem_write16(0x04000100, 0x10000 - 2000);
    mem_write16(0x04000102, 0xC0);
    send(0, 8, CALLBACK, 1);
    EXPECT_EQ(trail, (std::vector<std::string>{"first done", "callback 1 busy 0"}));
    timers_reset();
}

// The single FIFO-timed transfer of the fast-memory sender ends in
// gx_send_list_done: busy cleared, then the caller's callback.
TEST_F(GuestGxList, FifoTimedSendCompletesThroughItsCallback) {
    stack_args({0x55});
    R(0) = 3;
    R(1) = LIST;
    R(2) = 64;
    R(3) = CALLBACK;
    IoRecorder rec;
    rec.start();
    call(gx_dma_send_async);
    SP += 4;
    const std::vector<std::string> io = rec.stop();
    std::vector<u32> want;
    for (u32 i = 0; i < 16; i++) want.push_back(0x60000000 + i);
    EXPECT_EQ(fifo_words(io), want);
    EXPECT_EQ(trail, (std::vector<std::string>{"callback 55 busy 0"}));

    // Without a callback only the busy word changes.
    trail.clear();
    mem_write32(STATE, 1);
    mem_write32(STATE + 16, 0);
    R(0) = 0;
    call(gx_send_list_done);
    EXPECT_EQ(mem_read32(STATE), 0u);
    EXPECT_TRUE(trail.empty());
}

}  // namespace
