// The CPU fill and copy routines: byte routines at every alignment in
// palette memory (which drops 8-bit stores, so a single byte store would
// show), the halfword, word and block routines' sizes, the port writers'
// store order and the swap.
#include <cstring>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "io_recorder.h"

namespace {

constexpr u32 PALETTE = 0x05000000;
constexpr u32 RAM = 0x02100000;

class GuestCpuMem : public GuestTest {
protected:
    void run(GuestFn fn, u32 r0, u32 r1, u32 r2 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        call(fn);
    }
    // A pattern no routine writes: byte i of the area is 0x80 | i.
    void pattern(u32 base, u32 size) {
        for (u32 i = 0; i < size; i += 2) mem_write16(base + i, (u16)((0x80 | i) | (0x80 | (i + 1)) << 8));
    }
    std::vector<u8> bytes(u32 base, u32 size) {
        std::vector<u8> out(size);
        for (u32 i = 0; i < size; i++) out[i] = mem_read8(base + i);
        return out;
    }
};

TEST_F(GuestCpuMem, ByteFillAtEveryAlignmentTouchesExactlyItsRange) {
    for (u32 start = 0; start < 4; start++) {
        for (u32 size = 0; size <= 13; size++) {
            pattern(PALETTE, 32);
            std::vector<u8> expected = bytes(PALETTE, 32);
            memset(expected.data() + 8 + start, 0x5A, size);
            run(cpu_fill8, PALETTE + 8 + start, 0x5A, size);
            EXPECT_EQ(bytes(PALETTE, 32), expected) << "start " << start << " size " << size;
        }
    }
}

TEST_F(GuestCpuMem, ByteCopyAtEveryAlignmentPairTouchesExactlyItsRange) {
    const u32 src_base = PALETTE + 0x100;
    for (u32 s = 0; s < 4; s++) {
        for (u32 d = 0; d < 4; d++) {
            for (u32 size = 0; size <= 13; size++) {
                for (u32 i = 0; i < 32; i += 2) mem_write16(src_base + i, (u16)(i | (i + 1) << 8));
                pattern(PALETTE, 32);
                std::vector<u8> expected = bytes(PALETTE, 32);
                const std::vector<u8> source = bytes(src_base, 32);
                memcpy(expected.data() + 8 + d, source.data() + 8 + s, size);
                run(cpu_copy8, src_base + 8 + s, PALETTE + 8 + d, size);
                EXPECT_EQ(bytes(PALETTE, 32), expected) << "src " << s << " dst " << d << " size " << size;
            }
        }
    }
}

TEST_F(GuestCpuMem, ByteCopyDownwardOverAnOverlappingSourceDeliversTheOldBytes) {
    for (u32 shift : {0u, 1u, 2u, 3u, 5u}) {
        for (u32 i = 0; i < 64; i += 2) mem_write16(PALETTE + i, (u16)(i | (i + 1) << 8));
        std::vector<u8> expected = bytes(PALETTE, 64);
        memmove(expected.data() + 8, expected.data() + 8 + shift, 21);
        run(cpu_copy8, PALETTE + 8 + shift, PALETTE + 8, 21);
        EXPECT_EQ(bytes(PALETTE, 64), expected) << shift;
    }
}

TEST_F(GuestCpuMem, HalfwordWordAndBlockRoutinesRoundTheirSizeUp) {
    struct Case {
        GuestFn fn;
        bool fill;
        u32 size, moved;
    };
    const Case cases[] = {{cpu_fill16, true, 3, 4},     {cpu_fill16, true, 0, 0},     {cpu_copy16, false, 5, 6},
                          {cpu_fill32, true, 6, 8},     {cpu_fill32, true, 0, 0},     {cpu_copy32, false, 9, 12},
                          {cpu_fill_fast, true, 6, 8},  {cpu_fill_fast, true, 0, 0},  {cpu_fill_fast, true, 100, 100},
                          {cpu_copy_fast, false, 100, 100}, {cpu_copy_fast, false, 70, 72}, {cpu_fill16, true, 0xFFFFFFFE, 0}};
    for (const Case &c : cases) {
        for (u32 i = 0; i < 0x80; i += 4) {
            mem_write32(RAM + i, 0xEEEEEEEE);
            mem_write32(RAM + 0x100 + i, 0x11000000 + i);
        }
        if (c.fill)
            run(c.fn, 0xA5A5A5A5, RAM, c.size);
        else
            run(c.fn, RAM + 0x100, RAM, c.size);
        u32 moved = 0;
        while (moved < 0x80 && mem_read8(RAM + moved) != 0xEE) moved++;
        EXPECT_EQ(moved, c.moved) << "size " << c.size;
        for (u32 i = 0; i < moved; i++)
            EXPECT_EQ(mem_read8(RAM + i), c.fill ? 0xA5u : mem_read8(RAM + 0x100 + i)) << "size " << c.size << " +" << i;
    }
}

TEST_F(GuestCpuMem, FixedSizeCopiesStopAtTheirSize) {
    struct Case {
        GuestFn fn;
        u32 size;
    };
    for (Case c : {Case{cpu_copy_8_words, 32}, Case{mtx_copy33, 36}, Case{mtx_copy43, 48}, Case{mtx_copy44, 64}}) {
        for (u32 i = 0; i < 0x80; i += 4) {
            mem_write32(RAM + i, 0xEEEEEEEE);
            mem_write32(RAM + 0x100 + i, 0x22000000 + i);
        }
        run(c.fn, RAM + 0x100, RAM);
        for (u32 i = 0; i < c.size; i += 4) EXPECT_EQ(mem_read32(RAM + i), 0x22000000 + i) << c.size;
        for (u32 i = c.size; i < c.size + 12; i += 4) EXPECT_EQ(mem_read32(RAM + i), 0xEEEEEEEEu) << c.size;
    }
    for (u32 i = 0; i < 40; i += 4) mem_write32(RAM + i, 0xEEEEEEEE);
    R(0) = RAM;
    call(mtx_zero33);
    for (u32 i = 0; i < 36; i += 4) EXPECT_EQ(mem_read32(RAM + i), 0u);
    EXPECT_EQ(mem_read32(RAM + 36), 0xEEEEEEEEu);
}

TEST_F(GuestCpuMem, PortWritersStoreInSourceOrderToTheirWindow) {
    for (u32 i = 0; i < 16; i++) mem_write32(RAM + 4 * i, 0x100 + i);
    auto record = [&](GuestFn fn, u32 port, u32 size) {
        IoRecorder rec;
        rec.start();
        run(fn, RAM, port, size);
        return rec.stop();
    };
    auto line = [](u32 address, u32 value) {
        char b[40];
        snprintf(b, sizeof b, "w32 %08x=%08x", address, value);
        return std::string(b);
    };
    std::vector<std::string> twelve, sixteen, send;
    for (u32 i = 0; i < 12; i++) twelve.push_back(line(0x04000360 + 4 * (i % 3), 0x100 + i));
    for (u32 i = 0; i < 16; i++) sixteen.push_back(line(0x04000360 + 4 * (i % 8), 0x100 + i));
    for (u32 i = 0; i < 3; i++) send.push_back(line(0x04000360, 0x100 + i));
    EXPECT_EQ(record(cpu_send_12_words, 0x04000360, 0), twelve);
    EXPECT_EQ(record(cpu_send_16_words, 0x04000360, 0), sixteen);
    EXPECT_EQ(record(cpu_send32, 0x04000360, 10), send);
}

TEST_F(GuestCpuMem, SwapReturnsTheOldWordAndWramControlIsOneByteStore) {
    mem_write32(RAM, 0x12345678);
    run(cpu_swap32, 0x7E, RAM);
    EXPECT_EQ(R(0), 0x12345678u);
    EXPECT_EQ(mem_read32(RAM), 0x7Eu);
    IoRecorder rec;
    rec.start();
    run(cpu_set_wram_control, 3, 0);
    EXPECT_EQ(rec.stop(), std::vector<std::string>{"w8 04000247=00000003"});
}

}  // namespace
