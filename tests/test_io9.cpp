// ARM9 I/O registers: dispatch, partial accesses, divider, square root and
// the interrupt registers.
#include <gtest/gtest.h>
#include <climits>
#include "runtime.h"

namespace {

const u32 IO = 0x04000000;

class Io9 : public ::testing::Test {
protected:
    void SetUp() override {
        io9_reset();
        log_level = 0;
        sched_reset();
        machine.keyinput = 0x3FF;
        machine.wramcnt = 0;
        machine.wramstat7 = 0;
    }
    void TearDown() override { log_level = 0; }
    u16 file16(u32 offset) { return host_load16(machine.io9 + offset); }
    u32 file32(u32 offset) { return host_load32(machine.io9 + offset); }
    void write64(u32 offset, u64 v) {
        io9_write(IO + offset, (u32)v, 4);
        io9_write(IO + offset + 4, (u32)(v >> 32), 4);
    }
    u64 read64(u32 offset) { return io9_read(IO + offset, 4) | (u64)io9_read(IO + offset + 4, 4) << 32; }
};

TEST_F(Io9, Divider) {
    struct Case {
        u32 mode;
        i64 numerator, denominator;
        u64 quotient;
        i64 remainder;
        bool by_zero_flag;
    } cases[] = {
        {0, 7, 0, 0x00000001FFFFFFFFull, 7, true},
        {0, -7, 0, 0xFFFFFFFF00000001ull, -7, true},
        // The 64-bit denominator is not zero, but mode 0 only sees its low half.
        {0, 7, 0x100000000ll, 0x00000001FFFFFFFFull, 7, false},
        {0, 0x100000007ll, 2, 3, 1, false},  // numerator high half ignored in mode 0
        {0, -0x80000000ll, -1, 0x0000000080000000ull, 0, false},
        {0, -7, 2, (u64)-3ll, -1, false},
        {1, 5, 0, (u64)-1ll, 5, true},
        {1, -5, 0, 1, -5, true},
        {1, 0x123456789All, 0x100000010ll, 0x123456789All / 16, 0x123456789All % 16, false},
        {1, INT64_MIN, 0xFFFFFFFFll, (u64)INT64_MIN, 0, false},  // 32-bit denominator is -1
        {1, INT64_MIN, -1, (u64)INT64_MIN, 0, false},
        {2, 5, 0, (u64)-1ll, 5, true},
        {2, -5, 0, 1, -5, true},
        {2, INT64_MIN, -1, (u64)INT64_MIN, 0, false},
        {2, 3 * 0x100000000ll + 1, 0x100000000ll, 3, 1, false},
        {2, 7, 0xFFFFFFFFll, 0, 7, false},  // a 64-bit denominator is not sign-extended
        {3, INT64_MIN, 0, 1, INT64_MIN, true},
        {3, -100, 7, (u64)-14ll, -2, false},
    };
    for (const Case &c : cases) {
        io9_write(IO + 0x280, c.mode, 2);
        write64(0x290, (u64)c.numerator);
        write64(0x298, (u64)c.denominator);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.numerator << " / " << c.denominator);
        EXPECT_EQ(read64(0x2A0), c.quotient);
        EXPECT_EQ((i64)read64(0x2A8), c.remainder);
        EXPECT_EQ(io9_read(IO + 0x280, 2), c.mode | (c.by_zero_flag ? 0x4000u : 0u));
        EXPECT_EQ(read64(0x290), (u64)c.numerator);
        EXPECT_EQ(read64(0x298), (u64)c.denominator);
    }
}

TEST_F(Io9, DivcntKeepsOnlyTheModeAndTheByZeroFlag) {
    write64(0x290, 10);
    write64(0x298, 0);
    io9_write(IO + 0x280, 0xFFFF, 2);
    EXPECT_EQ(io9_read(IO + 0x280, 4), 0x4003u);
    io9_write(IO + 0x281, 0xFF, 1);  // the high byte leaves the mode alone
    EXPECT_EQ(io9_read(IO + 0x280, 2), 0x4003u);
    EXPECT_EQ(io9_read(IO + 0x281, 1), 0x40u);
    io9_write(IO + 0x280, 0x01, 1);
    write64(0x298, 3);  // the flag clears when the denominator becomes non-zero
    EXPECT_EQ(io9_read(IO + 0x280, 2), 0x0001u);
    EXPECT_EQ(read64(0x2A0), 3u);
    EXPECT_EQ(read64(0x2A8), 1u);
}

TEST_F(Io9, DividerPartialAccesses) {
    io9_write(IO + 0x280, 2, 2);
    write64(0x290, 0x1122334455667788ull);
    io9_write(IO + 0x295, 0xAA, 1);  // byte 5 of the numerator
    EXPECT_EQ(read64(0x290), 0x1122AA4455667788ull);
    io9_write(IO + 0x29E, 0x0001, 2);  // denominator bytes 6-7
    EXPECT_EQ(read64(0x298), 0x0001000000000000ull);
    EXPECT_EQ(io9_read(IO + 0x29E, 2), 0x0001u);
    EXPECT_EQ(io9_read(IO + 0x297, 1), 0x11u);
    write64(0x298, 0x10);
    EXPECT_EQ(io9_read(IO + 0x2A2, 2), (u32)((0x1122AA4455667788ull / 16) >> 16) & 0xFFFF);
    EXPECT_EQ(io9_read(IO + 0x2A8, 1), 0x8u);
    // Writes to the result registers change nothing the guest can read back.
    io9_write(IO + 0x2A0, 0xDEADBEEF, 4);
    EXPECT_EQ(read64(0x2A0), 0x1122AA4455667788ull / 16);
}

TEST_F(Io9, SquareRoot) {
    struct Case {
        u32 sqrtcnt;
        u64 param;
        u32 result;
    } cases[] = {
        {0, 0xFFFFFFFFull, 0xFFFF},
        {0, 0xFFFFFFFF00000004ull, 2},  // 32-bit mode ignores the high half
        {0, 0, 0},
        {1, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF},
        {1, 0xFFFFFFFE00000001ull, 0xFFFFFFFF},
        {1, 0xFFFFFFFE00000000ull, 0xFFFFFFFE},
        {1, 1ull << 62, 1u << 31},
        {1, 0xFFFFFFFF00000004ull, 0xFFFFFFFF},
        {1, 0, 0},
    };
    for (const Case &c : cases) {
        io9_write(IO + 0x2B0, c.sqrtcnt, 2);
        write64(0x2B8, c.param);
        EXPECT_EQ(io9_read(IO + 0x2B4, 4), c.result) << std::hex << c.param;
        EXPECT_EQ(read64(0x2B8), c.param);
    }
}

TEST_F(Io9, SqrtcntKeepsOnlyTheModeAndRecomputes) {
    write64(0x2B8, 0x0000000100000000ull);
    EXPECT_EQ(io9_read(IO + 0x2B4, 4), 0u);  // 32-bit operand 0
    io9_write(IO + 0x2B0, 0xFFFF, 2);
    EXPECT_EQ(io9_read(IO + 0x2B0, 4), 1u);
    EXPECT_EQ(io9_read(IO + 0x2B4, 4), 0x10000u);
    EXPECT_EQ(io9_read(IO + 0x2B6, 2), 0x1u);
}

TEST_F(Io9, InterruptRegisters) {
    io9_write(IO + 0x208, 0xFFFFFFFF, 4);
    EXPECT_EQ(machine.ime, 1u);
    io9_write(IO + 0x209, 0x01, 1);  // byte 1 merges, bit 0 stays
    EXPECT_EQ(io9_read(IO + 0x208, 4), 1u);
    io9_write(IO + 0x208, 0, 2);
    EXPECT_EQ(machine.ime, 0u);

    machine.ie = 0x11223344;
    io9_write(IO + 0x211, 0xAA, 1);
    EXPECT_EQ(machine.ie, 0x1122AA44u);
    io9_write(IO + 0x212, 0xBEEF, 2);
    EXPECT_EQ(io9_read(IO + 0x210, 4), 0xBEEFAA44u);
    EXPECT_EQ(io9_read(IO + 0x213, 1), 0xBEu);

    machine.if_ = 0x00230005;
    io9_write(IO + 0x214, 0xFFFF, 2);  // acknowledges only the written bits
    EXPECT_EQ(machine.if_, 0x00230000u);
    io9_write(IO + 0x216, 0x02, 1);
    EXPECT_EQ(machine.if_, 0x00210000u);
    EXPECT_EQ(io9_read(IO + 0x216, 2), 0x0021u);
    io9_write(IO + 0x214, 0x00200000, 4);
    EXPECT_EQ(machine.if_, 0x00010000u);

    irq_raise9(21);
    irq_raise9(0);
    EXPECT_EQ(machine.if_, 0x00210001u);
}

TEST_F(Io9, DisplayStatus) {
    machine.dispstat = 0x0005;
    sched.line = 100;
    io9_write(IO + 0x004, 0xFFFFFFFF, 4);  // bits 3-15 only; VCOUNT stays
    EXPECT_EQ(machine.dispstat, 0xFFFDu);
    EXPECT_EQ(sched.line, 100u);
    EXPECT_EQ(io9_read(IO + 0x006, 2), 100u);
    EXPECT_EQ(io9_read(IO + 0x004, 4), 100u << 16 | 0xFFFD);
    io9_write(IO + 0x004, 0x0002, 2);  // status bits are read-only
    EXPECT_EQ(machine.dispstat, 0x0005u);
    io9_write(IO + 0x005, 0x12, 1);
    EXPECT_EQ(machine.dispstat, 0x1205u);
    io9_write(IO + 0x006, 0xFFFF, 2);
    io9_write(IO + 0x007, 0xFF, 1);
    EXPECT_EQ(machine.dispstat, 0x1205u);
    EXPECT_EQ(io9_read(IO + 0x005, 1), 0x12u);

    dispstat_status_set(1, 0, 1);
    EXPECT_EQ(dispstat_get(), 0x1205u);
    dispstat_status_set(0, 1, 0);
    EXPECT_EQ(dispstat_get(), 0x1202u);
}

// Reads of the display status, the timers and the IPC registers let
// emulated time pass, so that polling loops end.
TEST_F(Io9, PollingReadsLetTimePass) {
    u64 before = sched.cycles;
    sched_advance(1);
    if (sched.cycles == before) GTEST_SKIP() << "scheduler does not advance time in this build";
    struct Case {
        u32 offset;
        int width;
        bool advances;
    } cases[] = {
        {0x004, 2, true}, {0x006, 2, true}, {0x100, 4, true}, {0x10E, 2, true}, {0x180, 4, true},
        {0x184, 2, true}, {0x000, 4, false}, {0x208, 4, false}, {0x280, 2, false}, {0x130, 2, false},
    };
    for (const Case &c : cases) {
        before = sched.cycles;
        io9_read(IO + c.offset, c.width);
        EXPECT_EQ(sched.cycles > before, c.advances) << std::hex << c.offset;
    }

    // A loop that polls DISPSTAT for the vertical blank gets there.
    sched_reset();
    int polls = 0;
    while (!(io9_read(IO + 0x004, 2) & 1) && polls < 1000000) polls++;
    EXPECT_LT(polls, 1000000);
    EXPECT_EQ(sched.line, VBLANK_LINE);
}

TEST_F(Io9, RegisterFileAndEngineB) {
    io9_write(IO + 0x000, 0x12345678, 4);
    io9_write(IO + 0x001, 0xAB, 1);
    EXPECT_EQ(file32(0x000), 0x1234AB78u);
    EXPECT_EQ(io9_read(IO + 0x002, 2), 0x1234u);
    EXPECT_EQ(io9_read(IO + 0x003, 1), 0x12u);
    io9_write(IO + 0x304, 0x820F, 2);  // POWCNT1 lives in the file
    EXPECT_EQ(file16(0x304), 0x820Fu);

    // Engine B's registers share the file at 0x400 and up.
    io9_write(IO + 0x1008, 0xCAFE, 2);
    EXPECT_EQ(file16(0x408), 0xCAFEu);
    EXPECT_EQ(io9_read(IO + 0x1008, 2), 0xCAFEu);
    io9_write(IO + 0x106C, 0x11223344, 4);
    EXPECT_EQ(file32(0x46C), 0x11223344u);
    EXPECT_EQ(io9_read(IO + 0x106E, 2), 0x1122u);
    // Past engine B's block nothing is stored.
    io9_write(IO + 0x1070, 0x5555, 2);
    EXPECT_EQ(file16(0x470), 0u);
    EXPECT_EQ(io9_read(IO + 0x1070, 2), 0u);
}

TEST_F(Io9, KeyInputIsTheLatchedWord) {
    machine.keyinput = 0x03FE;
    EXPECT_EQ(io9_read(IO + 0x130, 2), 0x03FEu);
    EXPECT_EQ(io9_read(IO + 0x130, 4), 0x03FEu);
    EXPECT_EQ(io9_read(IO + 0x131, 1), 0x03u);
    io9_write(IO + 0x130, 0x1234, 2);
    EXPECT_EQ(machine.keyinput, 0x03FEu);
    EXPECT_EQ(file16(0x130), 0x1234u);
}

TEST_F(Io9, WramcntWrite) {
    io9_write(IO + 0x240, 0x81, 1);  // VRAMCNT_A only
    EXPECT_EQ(machine.io9[0x240], 0x81);
    EXPECT_EQ(machine.wramcnt, 0u);

    io9_write(IO + 0x247, 0xFF, 1);
    EXPECT_EQ(machine.io9[0x247], 0xFF);
    EXPECT_EQ(machine.wramcnt, 3u);
    EXPECT_EQ(machine.wramstat7, 3u);

    io9_write(IO + 0x244, 0x01828384, 4);  // covers 0x247
    EXPECT_EQ(file32(0x244), 0x01828384u);
    EXPECT_EQ(machine.wramcnt, 1u);
    EXPECT_EQ(machine.wramstat7, 1u);

    io9_write(IO + 0x244, 0x0000, 2);  // does not reach WRAMCNT
    EXPECT_EQ(machine.wramcnt, 1u);
    io9_write(IO + 0x246, 0x0200, 2);
    EXPECT_EQ(machine.wramcnt, 2u);
    EXPECT_EQ(io9_read(IO + 0x247, 1), 0x02u);
}

TEST_F(Io9, UnhandledAndOtherBusAddresses) {
    log_level = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(io9_read(IO + 0x800, 4), 0u);
    io9_write(IO + 0x800, 5, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "io9 read 04000800 unhandled\nio9 write 04000800 = 5 unhandled\n");

    log_level = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(io9_read(0x04800000, 2), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The 0x041xxxxx window is neither stored nor logged.
    log_level = 3;
    testing::internal::CaptureStderr();
    io9_write(0x04100000, 0x1234, 4);
    io9_write(0x04100400, 0x1234, 4);
    EXPECT_EQ(io9_read(0x04100400, 4), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Io9, WriteTraceAtLevelThree) {
    log_level = 3;
    testing::internal::CaptureStderr();
    io9_write(IO + 0x004, 0xFFFF, 2);
    io9_write(IO + 0x240, 0x80, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "io9 w16 04000004 = 0000ffff\nio9 w8 04000240 = 00000080\n");
}

TEST_F(Io9, ResetClearsTheRegisters) {
    io9_write(IO + 0x000, 0xFFFFFFFF, 4);
    machine.ime = 1;
    machine.ie = 0xFFFF;
    machine.if_ = 0xFF;
    machine.dispstat = 0xFFFF;
    io9_write(IO + 0x280, 1, 2);
    write64(0x290, 99);
    write64(0x2B8, 99);
    io9_reset();
    EXPECT_EQ(file32(0x000), 0u);
    EXPECT_EQ(machine.ime | machine.ie | machine.if_, 0u);
    EXPECT_EQ(machine.dispstat, 0u);
    EXPECT_EQ(read64(0x290), 0u);
    EXPECT_EQ(read64(0x2A0), 0u);
    EXPECT_EQ(io9_read(IO + 0x280, 2), 0u);
    EXPECT_EQ(io9_read(IO + 0x2B4, 4), 0u);
}

}  // namespace
