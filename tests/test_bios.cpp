// BIOS services: arithmetic, copies, checksums, decompression and waits.
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>
#include "runtime.h"

namespace {

const u32 SRC = 0x02000000;
const u32 DST = 0x02010000;
const u8 UNTOUCHED = 0xEE;

class Bios : public ::testing::Test {
protected:
    CpuContext ctx{};
    void SetUp() override {
        main_ram = arena_main_ram();
        memset(main_ram, 0, 0x20000);
        memset(main_ram + (DST & 0x3FFFFF), UNTOUCHED, 0x1000);
        dtcm_base = 0x027E0000;
        memset(dtcm_mem, 0, sizeof dtcm_mem);
        machine.ime = machine.ie = machine.if_ = 0;
        log_level = 0;
        ctx = CpuContext{};
        ctx.control = MODE_SYS;
    }
    void TearDown() override { log_level = 0; }
    void put_bytes(u32 address, const std::vector<u8> &bytes) {
        for (size_t i = 0; i < bytes.size(); i++) mem_write8(address + (u32)i, bytes[i]);
    }
    std::vector<u8> get_bytes(u32 address, size_t n) {
        std::vector<u8> v(n);
        for (size_t i = 0; i < n; i++) v[i] = mem_read8(address + (u32)i);
        return v;
    }
    u32 check_word() { return mem_read32(dtcm_base + 0x3FF8); }
    void set_check_word(u32 v) { mem_write32(dtcm_base + 0x3FF8, v); }
};

// Whether the scheduler in this build actually moves emulated time.
bool scheduler_moves_time() {
    u64 before = sched.cycles;
    sched_advance(1);
    return sched.cycles != before;
}

TEST_F(Bios, SignedDivide) {
    struct Case {
        i32 numerator, denominator;
        u32 r0, r1, r3;
    } cases[] = {
        {-7, 2, (u32)-3, (u32)-1, 3},
        {7, -2, (u32)-3, 1, 3},
        {-7, -2, 3, (u32)-1, 3},
        {100, 7, 14, 2, 14},
        {5, 0, 1, 5, 1},
        {-5, 0, 0xFFFFFFFF, (u32)-5, 1},
        {0, 0, 1, 0, 1},
        {INT_MIN, 0, 0xFFFFFFFF, 0x80000000, 1},
        {INT_MIN, 1, 0x80000000, 0, 0x80000000},
        // The quotient does not fit in 32 bits; it must not trap the host.
        {INT_MIN, -1, 0x80000000, 0, 0x80000000},
    };
    for (const Case &c : cases) {
        ctx.r[0] = (u32)c.numerator;
        ctx.r[1] = (u32)c.denominator;
        ctx.r[2] = 0x12345678;
        swi_call(&ctx, 0x09, 0x02000100);
        EXPECT_EQ(ctx.r[0], c.r0) << c.numerator << " / " << c.denominator;
        EXPECT_EQ(ctx.r[1], c.r1) << c.numerator << " / " << c.denominator;
        EXPECT_EQ(ctx.r[3], c.r3) << c.numerator << " / " << c.denominator;
        EXPECT_EQ(ctx.r[2], 0x12345678u);
    }
}

TEST_F(Bios, SquareRoot) {
    struct Case {
        u32 value, root;
    } cases[] = {
        {0, 0},           {1, 1},           {2, 1},           {3, 1},          {4, 2},
        {15, 3},          {16, 4},          {0x40000000, 0x8000},               {0xFFFE0000, 0xFFFE},
        {0xFFFE0001, 0xFFFF},               {0xFFFFFFFF, 0xFFFF},
    };
    for (const Case &c : cases) {
        ctx.r[0] = c.value;
        swi_call(&ctx, 0x0D, 0);
        EXPECT_EQ(ctx.r[0], c.root) << std::hex << c.value;
    }
}

TEST(SqrtFloor, IsTheExactFloorOver64Bits) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; i++) {
        u64 v = rng() >> (rng() % 64);
        u64 r = sqrt_floor(v);
        EXPECT_LE(r * r, v);
        // (r + 1)^2 > v, computed without overflow.
        unsigned __int128 next = (unsigned __int128)(r + 1) * (r + 1);
        EXPECT_GT(next, (unsigned __int128)v) << v;
    }
    EXPECT_EQ(sqrt_floor(~0ull), 0xFFFFFFFFu);
    EXPECT_EQ(sqrt_floor(0xFFFFFFFE00000001ull), 0xFFFFFFFFu);
    EXPECT_EQ(sqrt_floor(0xFFFFFFFE00000000ull), 0xFFFFFFFEu);
}

// Byte-wise CRC-16 of the ARC kind, the reference the service must match.
u16 crc16_arc(u16 crc, const std::vector<u8> &bytes) {
    for (u8 b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; i++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

TEST_F(Bios, Crc16) {
    const std::vector<u8> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(crc16_arc(0, check), 0xBB3D);  // the reference is the known ARC check value

    std::vector<u8> data(64);
    for (size_t i = 0; i < data.size(); i++) data[i] = (u8)(i * 37 + 11);
    put_bytes(SRC, data);
    struct Case {
        u32 init, length;
        size_t bytes_covered;
    } cases[] = {
        {0, 0, 0},
        {0, 2, 2},
        {0, 3, 4},  // an odd length takes in the whole last halfword
        {0, 4, 4},
        {0xFFFF, 63, 64},
        {0x1234FFFF, 10, 10},  // only the low 16 bits of r0 seed it
        {0xBEEF, 1, 2},
    };
    for (const Case &c : cases) {
        ctx.r[0] = c.init;
        ctx.r[1] = SRC;
        ctx.r[2] = c.length;
        swi_call(&ctx, 0x0E, 0);
        std::vector<u8> covered(data.begin(), data.begin() + (long)c.bytes_covered);
        EXPECT_EQ(ctx.r[0], crc16_arc((u16)c.init, covered)) << "length " << c.length;
    }
}

TEST_F(Bios, CopyAndFill) {
    const u32 FILL = 1u << 24, WORDS = 1u << 26;
    struct Case {
        u32 number, control;
        int unit;      // bytes per unit
        u32 units;     // units written
        bool fill;
    } cases[] = {
        {0x0B, 3, 2, 3, false},
        {0x0B, 3 | WORDS, 4, 3, false},
        {0x0B, 3 | FILL, 2, 3, true},
        {0x0B, 3 | FILL | WORDS, 4, 3, true},
        {0x0B, 0, 2, 0, false},
        {0x0B, 0x00200002, 2, 2, false},  // the count has 21 bits
        {0x0C, 1, 4, 8, false},           // fast copies round the count up to 8
        {0x0C, 8, 4, 8, false},
        {0x0C, 9, 4, 16, false},
        {0x0C, 0, 4, 0, false},
        {0x0C, 1 | FILL, 4, 8, true},
        {0x0C, 3 | WORDS | FILL, 4, 8, true},
    };
    std::vector<u8> source(0x100);
    for (size_t i = 0; i < source.size(); i++) source[i] = (u8)(i + 1);
    for (const Case &c : cases) {
        put_bytes(SRC, source);
        memset(main_ram + (DST & 0x3FFFFF), UNTOUCHED, 0x100);
        ctx.r[0] = SRC;
        ctx.r[1] = DST;
        ctx.r[2] = c.control;
        swi_call(&ctx, c.number, 0);
        std::vector<u8> expect(0x100, UNTOUCHED);
        for (u32 i = 0; i < c.units; i++)
            for (int b = 0; b < c.unit; b++) expect[i * c.unit + b] = source[(c.fill ? 0 : i * c.unit) + b];
        EXPECT_EQ(get_bytes(DST, 0x100), expect) << "swi " << c.number << " control " << std::hex << c.control;
    }
}

TEST_F(Bios, RunLengthDecompression) {
    struct Case {
        const char *what;
        std::vector<u8> stream;  // after the header word
        std::vector<u8> output;
    } cases[] = {
        {"run then literals", {0x82, 0xAA, 0x01, 1, 2}, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 1, 2}},
        {"shortest run and single literal", {0x80, 7, 0x00, 9}, {7, 7, 7, 9}},
        {"run cut at the size", {0x83, 0x55, 0x00, 1}, {0x55, 0x55, 0x55, 0x55}},
        {"literals cut at the size", {0x04, 1, 2, 3, 4, 5}, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        memset(main_ram + (DST & 0x3FFFFF), UNTOUCHED, 0x200);
        u32 size = (u32)c.output.size();
        mem_write32(SRC, size << 8 | 0x30);
        put_bytes(SRC + 4, c.stream);
        ctx.r[0] = SRC;
        ctx.r[1] = DST;
        swi_call(&ctx, 0x14, 0);
        std::vector<u8> expect = c.output;
        expect.resize(size + 8, UNTOUCHED);
        EXPECT_EQ(get_bytes(DST, size + 8), expect) << c.what;
    }
}

TEST_F(Bios, RunLengthLongestRunAndLiteralBlock) {
    std::vector<u8> stream = {0xFF, 0x42, 0x7F};
    for (int i = 0; i < 128; i++) stream.push_back((u8)i);
    mem_write32(SRC, (130u + 128u) << 8 | 0x30);
    put_bytes(SRC + 4, stream);
    ctx.r[0] = SRC;
    ctx.r[1] = DST;
    swi_call(&ctx, 0x14, 0);
    std::vector<u8> out = get_bytes(DST, 259);
    for (int i = 0; i < 130; i++) ASSERT_EQ(out[i], 0x42) << i;
    for (int i = 0; i < 128; i++) ASSERT_EQ(out[130 + i], (u8)i) << i;
    EXPECT_EQ(out[258], UNTOUCHED);
}

// A back-reference token: length 3-18, distance 1-4096.
std::vector<u8> lz_ref(u32 length, u32 distance) {
    return {(u8)((length - 3) << 4 | (distance - 1) >> 8), (u8)((distance - 1) & 0xFF)};
}

std::vector<u8> concat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> v;
    for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST_F(Bios, Lz77Decompression) {
    // 256 literals 0..255, then a copy of the first five from 256 bytes back.
    std::vector<u8> far_stream, far_output;
    for (u32 i = 0; i < 0x100; i++) {
        if (i % 8 == 0) far_stream.push_back(0x00);
        far_stream.push_back((u8)i);
        far_output.push_back((u8)i);
    }
    far_stream.push_back(0x80);
    for (u8 b : lz_ref(5, 0x100)) far_stream.push_back(b);
    for (u8 i = 0; i < 5; i++) far_output.push_back(i);

    struct Case {
        const char *what;
        u32 size;
        std::vector<u8> stream;  // after the header word
        std::vector<u8> output;  // what lands at the destination
    } cases[] = {
        {"literals", 3, {0x00, 'a', 'b', 'c'}, {'a', 'b', 'c'}},
        {"overlapping copy repeats one byte", 8, concat({{0x40, 'a'}, lz_ref(7, 1)}),
         {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}},
        {"overlapping copy repeats a pair", 8, concat({{0x20, 'a', 'b'}, lz_ref(6, 2)}),
         {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}},
        {"distance past the start of an overlap", 7, concat({{0x10, 'x', 'y', 'z'}, lz_ref(4, 3)}),
         {'x', 'y', 'z', 'x', 'y', 'z', 'x'}},
        {"second flag byte", 10, {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"long distance", 0x105, far_stream, far_output},
        // The size ends the output in the middle of a back-reference.
        {"stops at the size inside a reference", 5, concat({{0x40, 'a'}, lz_ref(18, 1)}),
         {'a', 'a', 'a', 'a', 'a'}},
    };
    for (const Case &c : cases) {
        memset(main_ram + (DST & 0x3FFFFF), UNTOUCHED, 0x400);
        ASSERT_EQ(c.output.size(), c.size) << c.what;
        mem_write32(SRC, c.size << 8 | 0x10);
        put_bytes(SRC + 4, c.stream);
        ctx.r[0] = SRC;
        ctx.r[1] = DST;
        swi_call(&ctx, 0x11, 0);
        std::vector<u8> expect = c.output;
        expect.resize(c.size + 24, UNTOUCHED);
        EXPECT_EQ(get_bytes(DST, c.size + 24), expect) << c.what;
    }
}

TEST_F(Bios, Lz77RefusesReferencesBeforeTheOutput) {
    struct Case {
        const char *what;
        std::vector<u8> stream;
        std::vector<u8> written;
    } cases[] = {
        {"reference as the first token", concat({{0x80}, lz_ref(3, 1), {'a', 'b', 'c'}}), {}},
        {"reference one byte too far", concat({{0x20, 'a', 'b'}, lz_ref(3, 3), {'c'}}), {'a', 'b'}},
        {"largest distance", concat({{0x40, 'a'}, lz_ref(18, 4096)}), {'a'}},
    };
    for (const Case &c : cases) {
        memset(main_ram + (DST & 0x3FFFFF), UNTOUCHED, 0x100);
        mem_write32(SRC, 16u << 8 | 0x10);
        put_bytes(SRC + 4, c.stream);
        ctx.r[0] = SRC;
        ctx.r[1] = DST;
        testing::internal::CaptureStderr();
        swi_call(&ctx, 0x11, 0x02001234);
        std::string err = testing::internal::GetCapturedStderr();
        std::vector<u8> expect = c.written;
        expect.resize(32, UNTOUCHED);
        EXPECT_EQ(get_bytes(DST, 32), expect) << c.what;
        EXPECT_NE(err.find("02001234"), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // Quiet at log level -1.
    log_level = -1;
    testing::internal::CaptureStderr();
    swi_call(&ctx, 0x11, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Bios, InterruptWaitWithTheBitAlreadySet) {
    // Discard 0: a bit already in the check word ends the wait at once and is
    // cleared; the other bits stay.
    set_check_word(0x00010006);
    ctx.r[0] = 0;
    ctx.r[1] = 0x2;
    swi_call(&ctx, 0x04, 0);
    EXPECT_EQ(check_word(), 0x00010004u);
    EXPECT_EQ(machine.ime, 1u);
    EXPECT_EQ(ctx.r[0], 0u);
    EXPECT_EQ(ctx.r[1], 0x2u);
}

// The VBlank wait always discards old flags: a bit already set does not end
// it, so with no interrupt enabled it can only end in the deadlock message.
TEST_F(Bios, VBlankWaitDiscardsOldFlags) {
    sched_reset();
    if (!scheduler_moves_time()) GTEST_SKIP() << "scheduler does not advance time in this build";
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            set_check_word(0x3);
            swi_call(&ctx, 0x05, 0);
            exit(0);
        },
        testing::ExitedWithCode(2), "ARM9 halted for 20 s with IE=00000000 IF=00000000 \\(deadlock\\)");
}

TEST_F(Bios, InterruptWaitUsesTheDtcmBase) {
    dtcm_base = 0x027C0000;
    set_check_word(0x8);
    ctx.r[0] = 0;
    ctx.r[1] = 0x8;
    swi_call(&ctx, 0x04, 0);
    EXPECT_EQ(check_word(), 0u);
}

// An enabled interrupt that cannot be taken (the I bit is set) makes
// halt_wait return at once; the wait must still let time pass and end in
// the deadlock message rather than spin forever.
TEST_F(Bios, InterruptWaitWithBlockedInterruptEndsInDeadlock) {
    sched_reset();
    if (!scheduler_moves_time()) GTEST_SKIP() << "scheduler does not advance time in this build";
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            sched_reset();
            ctx.control = MODE_SYS | PSR_I;
            machine.ie = 1u << 16;
            machine.if_ = 1u << 16;
            ctx.r[0] = 1;
            ctx.r[1] = 1;
            swi_call(&ctx, 0x04, 0);
            exit(0);
        },
        testing::ExitedWithCode(2), "ARM9 halted for 20 s with IE=00010000 IF=00010000 \\(deadlock\\)");
}

TEST_F(Bios, WaitByLoopAdvancesTwoCyclesPerCount) {
    sched_reset();
    if (!scheduler_moves_time()) GTEST_SKIP() << "scheduler does not advance time in this build";
    struct Case {
        u32 r0;
        u64 cycles;
    } cases[] = {{100, 200}, {0, 0}, {0x80000000, 0}, {0xFFFFFFFF, 0}};
    for (const Case &c : cases) {
        u64 before = sched.cycles;
        ctx.r[0] = c.r0;
        swi_call(&ctx, 0x03, 0);
        EXPECT_EQ(sched.cycles - before, c.cycles) << c.r0;
    }
}

TEST_F(Bios, SmallServices) {
    ctx.r[0] = 0x1234;
    swi_call(&ctx, 0x0F, 0);
    EXPECT_EQ(ctx.r[0], 0u);

    for (int i = 0; i < 16; i++) ctx.r[i] = 0x100u + i;
    CpuContext before = ctx;
    swi_call(&ctx, 0x1F, 0);
    EXPECT_EQ(memcmp(&before, &ctx, sizeof ctx), 0);
}

TEST_F(Bios, TraceLineAtHighLogLevel) {
    log_level = 3;
    testing::internal::CaptureStderr();
    swi_call(&ctx, 0x0F, 0x02004567);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "swi 0f at 02004567\n");
    log_level = 2;
    testing::internal::CaptureStderr();
    swi_call(&ctx, 0x0F, 0x02004567);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Bios, UnsupportedServicesAreFatal) {
    struct Case {
        u32 number;
        const char *message;
    } cases[] = {
        {0x12, "SWI 12 \\(LZ77 via callbacks\\) not implemented, at 0200abcd"},
        {0x15, "SWI 15 \\(RL via callbacks\\) not implemented, at 0200abcd"},
        {0x02, "unhandled SWI 02 at 0200abcd"},
        {0x20, "unhandled SWI 20 at 0200abcd"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                setenv("QM_NOCRASHFILE", "1", 1);
                swi_call(&ctx, c.number, 0x0200ABCD);
                exit(0);
            },
            testing::ExitedWithCode(2), c.message);
    }
}

}  // namespace
