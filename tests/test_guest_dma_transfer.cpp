// The DMA transfer routines: the register writes of each fill and copy, the
// sizes that move nothing, completion callbacks from the end interrupt, the
// wait and stop, the card-read arming, and the two checks that stop the
// program.
#include <cstdio>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_os_irq_stand_in.h"
#include "io_recorder.h"

namespace {

enum : u32 {
    SRC = 0x02100000,
    DST = 0x02180000,
    CALLBACK = 0x02FD0000,
    TERMINATE = 0x0200F248,
};

std::vector<std::string> trail;

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

std::string w32(u32 address, u32 value) {
    char b[64];
    snprintf(b, sizeof b, "w32 %08x=%08x", address, value);
    return b;
}

// The DMA register writes only (the recorder also sees IME and the like).
std::vector<std::string> dma_writes(const std::vector<std::string> &io) {
    std::vector<std::string> out;
    for (const auto &s : io) {
        unsigned bits, address;
        if (sscanf(s.c_str(), "w%u %x=", &bits, &address) == 2 && address >= 0x040000B0 && address < 0x040000F0)
            out.push_back(s);
    }
    return out;
}

std::vector<std::string> dummy_writes() {
    return {w32(0x040000B0, 0), w32(0x040000B4, 0), w32(0x040000B8, 0x81400001)};
}

class GuestDmaTransfer : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        trail.clear();
        function_table_use(&guest_function_table);
        timers_reset();
        dma_reset();
        os_irq_stand_in::install(ctx);
        dispatch_register_host(TERMINATE, 0, [](CpuContext *) { trail.push_back("terminate"); });
        dispatch_register_host(CALLBACK, 0, [](CpuContext *c) { trail.push_back("callback " + hex(c->r[0])); });
        for (u32 i = 0; i < 0x400; i++) mem_write32(SRC + 4 * i, 0xA0000000 + i);
    }
    // Runs `fn` with the arguments, then the stack words, recording I/O.
    std::vector<std::string> run(GuestFn fn, std::vector<u32> args, std::vector<u32> stack = {}) {
        if (!stack.empty()) {
            SP -= 4 * (u32)stack.size();
            for (size_t i = 0; i < stack.size(); i++) mem_write32(SP + 4 * (u32)i, stack[i]);
        }
        for (size_t i = 0; i < args.size(); i++) R(i) = args[i];
        IoRecorder rec;
        rec.start();
        const u32 sp = SP;
        call(fn);
        EXPECT_EQ(SP, sp);
        SP += 4 * (u32)stack.size();
        return dma_writes(rec.stop());
    }
};

TEST_F(GuestDmaTransfer, SynchronousTransfersWriteTheChannelAndFinish) {
    struct Case {
        const char *name;
        GuestFn fn;
        u32 ch, a1, a2, size;
        std::vector<std::string> want;
        u32 first_word, words;  // what lands at DST
    };
    const std::vector<Case> cases = {
        {"copy32 on 0: the dummy transfer follows", dma_copy32, 0, SRC, DST, 0x40,
         {w32(0x040000B0, SRC), w32(0x040000B4, DST), w32(0x040000B8, 0x84000010)}, 0xA0000000, 16},
        {"copy32 on 3", dma_copy32, 3, SRC, DST, 8,
         {w32(0x040000D4, SRC), w32(0x040000D8, DST), w32(0x040000DC, 0x84000002)}, 0xA0000000, 2},
        {"copy16 on 1", dma_copy16, 1, SRC, DST, 6,
         {w32(0x040000BC, SRC), w32(0x040000C0, DST), w32(0x040000C4, 0x80000003)}, 0, 0},
        {"fill32 on 2", dma_fill32, 2, DST, 0x5A5A1234, 16,
         {w32(0x040000E8, 0x5A5A1234), w32(0x040000C8, 0x040000E8), w32(0x040000CC, DST), w32(0x040000D0, 0x85000004)},
         0x5A5A1234, 4},
        {"fill32 on 0: the dummy transfer follows", dma_fill32, 0, DST, 0x77, 4,
         {w32(0x040000E0, 0x77), w32(0x040000B0, 0x040000E0), w32(0x040000B4, DST), w32(0x040000B8, 0x85000001)}, 0x77,
         1},
    };
    for (const Case &c : cases) {
        for (u32 i = 0; i < 32; i++) mem_write32(DST + 4 * i, 0xEEEEEEEE);
        std::vector<std::string> want = c.want;
        if (c.ch == 0)
            for (const auto &s : dummy_writes()) want.push_back(s);
        EXPECT_EQ(run(c.fn, {c.ch, c.a1, c.a2, c.size}), want) << c.name;
        EXPECT_EQ(mem_read32(0x040000B8 + 12 * c.ch) & 0x80000000u, 0u) << c.name << ": the channel is idle";
        const bool fill = c.fn == dma_fill32;
        for (u32 i = 0; i < c.words; i++)
            EXPECT_EQ(mem_read32(DST + 4 * i), fill ? c.first_word : c.first_word + i) << c.name;
        if (c.words) {
            EXPECT_EQ(mem_read32(DST + 4 * c.words), 0xEEEEEEEEu) << c.name;
        }
        if (c.fn == dma_copy16) {
            EXPECT_EQ(mem_read16(DST + 4), 0x0001u);
            EXPECT_EQ(mem_read16(DST + 6), 0xEEEEu);
        }
        EXPECT_TRUE(trail.empty()) << c.name;
    }
}

// Size 0 moves nothing. So does a size below one unit: the hardware would
// read its count of 0 as the largest transfer (8 MiB).
TEST_F(GuestDmaTransfer, SizesBelowOneUnitMoveNothing) {
    struct Case {
        const char *name;
        GuestFn fn;
        u32 size;
    };
    for (const Case &c : {Case{"copy32 0", dma_copy32, 0}, Case{"copy32 3", dma_copy32, 3},
                          Case{"copy16 0", dma_copy16, 0}, Case{"copy16 1", dma_copy16, 1},
                          Case{"fill32 0", dma_fill32, 0}, Case{"fill32 2", dma_fill32, 2}}) {
        mem_write32(DST, 0xEEEEEEEE);
        const u32 a1 = c.fn == dma_fill32 ? DST : SRC, a2 = c.fn == dma_fill32 ? 1u : (u32)DST;
        EXPECT_TRUE(run(c.fn, {1, a1, a2, c.size}).empty()) << c.name;
        EXPECT_EQ(mem_read32(DST), 0xEEEEEEEEu) << c.name;
    }
    for (GuestFn fn : {dma_copy32_async, dma_fill32_async}) {
        trail.clear();
        EXPECT_TRUE(run(fn, {1, SRC, DST, 2}, {CALLBACK, 0x1234}).empty());
        EXPECT_EQ(trail, (std::vector<std::string>{"callback 1234"})) << "the callback still runs, at once";
    }
}

TEST_F(GuestDmaTransfer, AsynchronousTransfersCallTheirCallbackFromTheEndInterrupt) {
    struct Case {
        GuestFn fn;
        u32 callback, control;
    };
    for (const Case &c : {Case{dma_copy32_async, CALLBACK, 0xC4000008}, Case{dma_copy32_async, 0, 0x84000008},
                          Case{dma_fill32_async, CALLBACK, 0xC5000008}, Case{dma_fill32_async, 0, 0x85000008}}) {
        trail.clear();
        machine.ie = 0;
        const bool fill = c.fn == dma_fill32_async;
        const std::vector<std::string> io = run(c.fn, {2, fill ? DST : SRC, fill ? 0x99u : (u32)DST, 32}, {c.callback, 0xBEEF});
        ASSERT_FALSE(io.empty());
        EXPECT_EQ(io.back(), w32(0x040000D0, c.control));
        EXPECT_EQ(trail, c.callback ? std::vector<std::string>{"callback beef"} : std::vector<std::string>{});
        EXPECT_EQ(mem_read32(DST + 28), fill ? 0x99u : 0xA0000007u);
        if (c.callback) {
            EXPECT_EQ(mem_read32(os_irq_stand_in::DMA_ENTRIES + 24), 0u) << "the one-shot handler was used";
        }
    }
}

TEST_F(GuestDmaTransfer, WaitOnChannelZeroAlwaysAddsTheDummyTransfer) {
    EXPECT_EQ(run(dma_wait, {0}), dummy_writes());
    EXPECT_TRUE(run(dma_wait, {1}).empty());
}

TEST_F(GuestDmaTransfer, StopClearsRepeatStartModeAndEnableOnly) {
    for (u32 ch : {1u, 0u}) {
        // A repeating V-blank transfer with interrupt, 32-bit, destination
        // increment-reload: it waits for its event.
        mem_write32(0x040000B0 + 12 * ch, SRC);
        mem_write32(0x040000B4 + 12 * ch, DST);
        mem_write32(0x040000B8 + 12 * ch, 0xCE600010);
        std::vector<std::string> io = run(dma_stop, {ch});
        EXPECT_EQ(mem_read32(0x040000B8 + 12 * ch), ch == 0 ? 0x01400001u : 0x44600010u);
        EXPECT_EQ(io.size(), ch == 0 ? 5u : 2u);
    }
}

TEST_F(GuestDmaTransfer, StartConflictStopsOnlyOnAClashingTimedChannel) {
    struct Case {
        const char *name;
        u32 running_ch, running_control;  // 0: none
        u32 ch, mode;
        bool terminates;
    };
    for (const Case &c : {Case{"V-blank beside H-blank", 2, 0x90000001, 1, 0x08000000, false},
                          Case{"H-blank beside V-blank", 2, 0x88000001, 1, 0x10000000, false},
                          Case{"same mode", 1, 0xA8000001, 0, 0x28000000, false},
                          Case{"card beside V-blank", 2, 0xA8000001, 1, 0x08000000, true},
                          Case{"only channel 3 runs", 3, 0xA8000001, 1, 0x08000000, false},
                          Case{"the caller's own channel", 1, 0xA8000001, 1, 0x08000000, false},
                          Case{"card read while V-blank runs", 0, 0x88000001, 1, 0xFFFFFFFF, true},
                          Case{"card read with nothing running", 0, 0, 1, 0xFFFFFFFF, false}}) {
        trail.clear();
        dma_reset();
        if (c.running_control) mem_write32(0x040000B8 + 12 * c.running_ch, c.running_control);
        run(dma_check_start_conflict, {c.ch, c.mode});
        EXPECT_EQ(trail, c.terminates ? std::vector<std::string>{"terminate"} : std::vector<std::string>{}) << c.name;
    }
}

// Channel 0 cannot read I/O (top byte 0x04) or anything from 0x08000000 up,
// at the start or at the end of the source range.
TEST_F(GuestDmaTransfer, SourceCheckStopsChannelZeroOnUnreadableSources) {
    struct Case {
        u32 ch, src, size, step;
        bool terminates;
    };
    for (const Case &c : {Case{0, 0x04000000, 0, 0, true}, Case{0, 0x040000FF, 4, 0x1000000, true},
                          Case{0, 0x04100010, 0x200, 0x1000000, true}, Case{0, 0x07FFFF00, 0x100, 0, true},
                          Case{0, 0x07FFFF00, 0xFF, 0, false}, Case{0, 0x03FFFF00, 0x100, 0, true},
                          Case{0, 0x05000000, 0x100, 0x800000, true}, Case{0, 0x02000010, 0x20, 0x800000, false},
                          Case{0, 0x08000000, 4, 0x1000000, true}, Case{0, 0xFFFF0000, 4, 0, true},
                          Case{1, 0x04000000, 4, 0, false}, Case{1, 0x07FFFF00, 0x100, 0, false},
                          Case{0, 0x02100000, 0x1000, 0, false}}) {
        trail.clear();
        run(dma_check_source, {c.ch, c.src, c.size, c.step});
        EXPECT_EQ(trail, c.terminates ? std::vector<std::string>{"terminate"} : std::vector<std::string>{})
            << std::hex << c.ch << " " << c.src << " " << c.size << " " << c.step;
    }
    // Through the copies: the 32-bit copy checks even for size 0, the 16-bit
    // copy only when there is something to move.
    trail.clear();
    run(dma_copy32, {0, 0x04000000, DST, 0});
    EXPECT_EQ(trail, (std::vector<std::string>{"terminate"}));
    trail.clear();
    run(dma_copy16, {0, 0x04000000, DST, 0});
    EXPECT_TRUE(trail.empty());
}

TEST_F(GuestDmaTransfer, CardReadArmsARepeatingCardTransfer) {
    std::vector<std::string> io = run(dma_start_card_read, {2, 0x04100010, DST, 0x200});
    EXPECT_EQ(io, (std::vector<std::string>{w32(0x040000C8, 0x04100010), w32(0x040000CC, DST),
                                            w32(0x040000D0, 0xAF000001)}));
    EXPECT_EQ(dma_card_waiting(9), 1);
    EXPECT_TRUE(trail.empty());
    // A card read on channel 0 reads the I/O area: the program stops.
    dma_reset();
    run(dma_start_card_read, {0, 0x04100010, DST, 0x200});
    EXPECT_EQ(trail, (std::vector<std::string>{"terminate"}));
    // Size 0 arms nothing.
    trail.clear();
    dma_reset();
    EXPECT_TRUE(run(dma_start_card_read, {1, 0x04100010, DST, 0}).empty());
}

// A transfer that runs past the end of main memory stays in guest memory:
// main memory is mirrored, so the tail lands at its start.
TEST_F(GuestDmaTransfer, TransfersPastTheEndOfMemoryStayInGuestMemory) {
    mem_write32(0x02000000, 0);
    run(dma_copy32, {1, SRC, 0x023FFFF8, 16});
    EXPECT_EQ(mem_read32(0x023FFFF8), 0xA0000000u);
    EXPECT_EQ(mem_read32(0x023FFFFC), 0xA0000001u);
    EXPECT_EQ(mem_read32(0x02000000), 0xA0000002u);
    run(dma_fill32, {1, 0xFFFFFFF8, 0x1234, 16});  // unmapped: dropped
    run(dma_copy32, {1, 0xFFFFFFF0, DST, 32});      // reads the boot program area and wraps
}

}  // namespace
