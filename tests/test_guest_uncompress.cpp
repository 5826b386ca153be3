// LZ77 and Huffman decompression: whole buffers byte-equal to the runtime's
// own LZ77 service on the same inputs, streams fed in any chunking equal to
// the whole, halfword stores into video memory, the Huffman compressor's
// output coming back unchanged, and headers that ask for more than the data
// hold or than the destination has.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "lz77_test_data.h"
#include "program_data.h"

using namespace lz77_test_data;

namespace {

enum : u32 {
    INPUT = 0x02100000,
    OUT = 0x02180000,
    BIOS_OUT = 0x02200000,
    CTX = 0x02280000,
    WORK = 0x02310000,
    VRAM_LCDC_A = 0x06800000,
};

class GuestUncompress : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        program_data::huffman_templates();
    }
    void put(u32 address, const std::vector<u8> &bytes) {
        for (size_t i = 0; i < bytes.size(); i++) mem_write8(address + (u32)i, bytes[i]);
    }
    std::vector<u8> get(u32 address, size_t n) {
        std::vector<u8> v(n);
        for (size_t i = 0; i < n; i++) v[i] = mem_read8(address + (u32)i);
        return v;
    }
    void clear(u32 address, size_t n, u8 value = 0xEE) {
        for (size_t i = 0; i < n; i += 2) mem_write16(address + (u32)i, (u16)(value | value << 8));
    }
    void whole(GuestFn fn, u32 src, u32 dst) {
        R(0) = src;
        R(1) = dst;
        call(fn);
    }
    void stream_init(u32 dst, u32 header_address) {
        for (u32 i = 0; i < 16; i += 4) mem_write32(CTX + i, 0xEEEEEEEE);
        R(0) = CTX;
        R(1) = dst;
        R(2) = header_address;
        call(uncompress_lz_stream_init);
    }
    u32 stream(GuestFn fn, u32 in, u32 len) {
        R(0) = CTX;
        R(1) = in;
        R(2) = len;
        call(fn);
        return R(0);
    }
    // Feeds the compressed data after the header in chunks of the sizes
    // given (repeating the last); returns the results of every call.
    std::vector<u32> feed(GuestFn fn, u32 dst, const std::vector<u8> &packed, std::vector<u32> chunks) {
        put(INPUT, packed);
        stream_init(dst, INPUT);
        std::vector<u32> results;
        u32 at = 4, k = 0;
        while (at < packed.size()) {
            const u32 n = std::min<u32>(chunks[std::min<size_t>(k++, chunks.size() - 1)], (u32)packed.size() - at);
            results.push_back(stream(fn, INPUT + at, n));
            at += n;
            if (results.back() == 0) break;
        }
        return results;
    }
};

TEST_F(GuestUncompress, WholeLzMatchesTheRuntimeServiceByteForByte) {
    std::vector<std::vector<u8>> inputs = {sample(1, 3000), sample(2, 17), std::vector<u8>(300, 0x41), {}};
    {
        Lcg g{9};
        std::vector<u8> noise(777);
        for (u8 &b : noise) b = (u8)g.next();
        inputs.push_back(noise);
    }
    for (const auto &in : inputs) {
        const std::vector<u8> packed = lz_compress(in);
        put(INPUT, packed);
        clear(OUT, in.size() + 32);
        clear(BIOS_OUT, in.size() + 32);
        whole(uncompress_lz, INPUT, OUT);
        whole(bios_lz77_uncomp_wram, INPUT, BIOS_OUT);
        EXPECT_EQ(get(OUT, in.size() + 32), get(BIOS_OUT, in.size() + 32)) << in.size();
        EXPECT_EQ(get(OUT, in.size()), in) << in.size();
    }
}

// A reference of distance 1 repeats the byte before it; one that reaches past
// the declared size is cut there, as the runtime's service cuts it.
TEST_F(GuestUncompress, LzReferencesOverlapAndStopAtTheDeclaredSize) {
    struct Case {
        const char *name;
        std::vector<u8> packed;
        std::vector<u8> want;
    };
    std::vector<u8> run19 = {'x'};
    run19.insert(run19.end(), 18, 'x');
    const std::vector<Case> cases = {
        {"distance 1, length 18", {0x10, 19, 0, 0, 0x40, 'x', 0xF0, 0x00, 0, 0, 0, 0}, run19},
        {"cut at the size", {0x10, 5, 0, 0, 0x40, 'a', 0xF0, 0x00, 0, 0, 0, 0}, {'a', 'a', 'a', 'a', 'a'}},
        {"size 0", {0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {}},
    };
    for (const Case &c : cases) {
        put(INPUT, c.packed);
        clear(OUT, 64);
        clear(BIOS_OUT, 64);
        whole(uncompress_lz, INPUT, OUT);
        whole(bios_lz77_uncomp_wram, INPUT, BIOS_OUT);
        std::vector<u8> want = c.want;
        want.resize(64, 0xEE);
        EXPECT_EQ(get(OUT, 64), want) << c.name;
        EXPECT_EQ(get(BIOS_OUT, 64), want) << c.name;
        for (GuestFn fn : {uncompress_lz_stream8, uncompress_lz_stream16}) {
            clear(OUT, 64);
            const std::vector<u32> results = feed(fn, OUT, c.packed, {1});
            if (!c.want.empty()) {
                EXPECT_EQ(results.back(), 0u) << c.name;
            }
            for (u32 r : results) EXPECT_GE((i32)r, 0) << c.name << ": never below 0";
            std::vector<u8> got = get(OUT, 64);
            if (fn == uncompress_lz_stream16 && c.want.size() % 2) got[c.want.size()] = 0xEE;  // the zero partner
            EXPECT_EQ(got, want) << c.name;
        }
    }
}

TEST_F(GuestUncompress, StreamsEqualTheWholeInAnyChunking) {
    const std::vector<u8> in = sample(3, 2500);
    const std::vector<u8> packed = lz_compress(in);
    for (GuestFn fn : {uncompress_lz_stream8, uncompress_lz_stream16}) {
        for (std::vector<u32> chunks : {std::vector<u32>{1}, {2}, {3}, {5, 1, 7}, {4096}, {100, 1, 1, 64}}) {
            clear(OUT, in.size() + 16);
            const std::vector<u32> results = feed(fn, OUT, packed, chunks);
            EXPECT_EQ(results.back(), 0u) << chunks.size();
            EXPECT_EQ(get(OUT, in.size()), in) << chunks.size() << " " << chunks[0];
            EXPECT_EQ(mem_read16(OUT + (u32)in.size()), 0xEEEEu);
            EXPECT_EQ(mem_read32(CTX + 0), OUT + (u32)in.size());
            // Results only go down.
            for (size_t i = 1; i < results.size(); i++) EXPECT_LE(results[i], results[i - 1]);
        }
    }
}

// Into video memory, which drops byte stores: the halfword flavour gets every
// byte there; the byte flavour would lose all of them.
TEST_F(GuestUncompress, HalfwordStreamFillsVideoMemory) {
    mem_write8(0x04000240, 0x80);  // bank A in LCDC mode
    const std::vector<u8> in = sample(4, 1000);
    const std::vector<u8> packed = lz_compress(in);
    clear(VRAM_LCDC_A, 1024);
    feed(uncompress_lz_stream16, VRAM_LCDC_A, packed, {7});
    EXPECT_EQ(get(VRAM_LCDC_A, in.size()), in);
    clear(VRAM_LCDC_A, 1024);
    feed(uncompress_lz_stream8, VRAM_LCDC_A, packed, {7});
    EXPECT_EQ(get(VRAM_LCDC_A, 4), (std::vector<u8>{0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(GuestUncompress, HalfwordStreamKeepsAnOddByteUntilItsPartnerComes) {
    // Literals 'a', 'b', 'c', then a reference of distance 1 while 'c' is
    // still pending: the stored halfword is "cc".
    const std::vector<u8> packed = {0x10, 8, 0, 0, 0x10, 'a', 'b', 'c', 0x20, 0x00, 0, 0};
    put(INPUT, packed);
    stream_init(OUT, INPUT);
    clear(OUT, 16);
    // Flag byte and three literals: one halfword stored, 'c' pending.
    EXPECT_EQ(stream(uncompress_lz_stream16, INPUT + 4, 4), 6u);
    EXPECT_EQ(mem_read16(CTX + 8), (u16)'c');
    EXPECT_EQ(mem_read8(CTX + 10), 8u);
    EXPECT_EQ(get(OUT, 4), (std::vector<u8>{'a', 'b', 0xEE, 0xEE}));
    // The first reference byte alone: carried in the context.
    EXPECT_EQ(stream(uncompress_lz_stream16, INPUT + 8, 1), 6u);
    EXPECT_EQ(mem_read8(CTX + 13), 0x20u);
    EXPECT_EQ(mem_read8(CTX + 14), 1u);
    EXPECT_EQ(stream(uncompress_lz_stream16, INPUT + 9, 1), 0u);
    EXPECT_EQ(get(OUT, 10), (std::vector<u8>{'a', 'b', 'c', 'c', 'c', 'c', 'c', 'c', 0xEE, 0xEE}));
}

// Headers are trusted: a size larger than the destination runs on through
// guest memory (main memory is mirrored), never outside it.
TEST_F(GuestUncompress, OversizedHeadersStayInGuestMemory) {
    // 5 MiB of zeros (more than main memory) from a run of references,
    // written from near the top of main memory.
    const u32 size = 0x500000;
    std::vector<u8> packed = header(0x10, size);
    packed.push_back(0x7F);
    packed.push_back(0);
    for (int i = 0; i < 7; i++) {
        packed.push_back(0xF0);
        packed.push_back(0x00);
    }
    for (u32 k = 0; k < size / (8 * 18) + 2; k++) {
        packed.push_back(0xFF);
        for (int i = 0; i < 8; i++) {
            packed.push_back(0xF0);
            packed.push_back(0x00);
        }
    }
    put(INPUT, packed);
    whole(uncompress_lz, INPUT, 0x023FF000);
    EXPECT_EQ(mem_read32(0x023FF000), 0u);
    EXPECT_EQ(mem_read32(0x02000000 + 0x3FF000 - 4), 0u);  // wrapped round
    // Huffman with a size far beyond its stream: it reads on through
    // whatever follows and stores whole words.
    const std::vector<u8> huff = {0x28, 0x00, 0x00, 0x01, 0x01, 0xC0, 'p', 'q'};
    put(0x02010000, huff);
    whole(uncompress_huffman, 0x02010000, 0x023FFF00);
}

TEST_F(GuestUncompress, HuffmanCompressorOutputComesBack) {
    struct Case {
        u32 bits;
        std::vector<u8> input;
    };
    std::vector<Case> cases = {{8, sample(5, 3000)}, {4, sample(6, 1200)}};
    {
        std::vector<u8> v;
        for (u32 i = 0; i < 256; i++) v.push_back("aab"[i % 3] + (i % 17 == 0));
        cases.push_back({8, v});
    }
    {
        Lcg g{8};
        std::vector<u8> v(4752);
        for (u8 &b : v) b = (g.next() % 7 == 0) ? (u8)g.next() : (u8)(g.next() % 3);
        cases.push_back({4, v});
    }
    for (const Case &c : cases) {
        put(INPUT, c.input);
        stack_args({WORK});
        R(0) = INPUT;
        R(1) = (u32)c.input.size();
        R(2) = OUT;
        R(3) = c.bits;
        call(huff_compress);
        SP += 4;
        ASSERT_GT(R(0), 0u) << c.bits;
        const u32 back = BIOS_OUT;
        clear(back, c.input.size() + 16);
        whole(uncompress_huffman, OUT, back);
        EXPECT_EQ(get(back, c.input.size()), c.input) << c.bits << " " << c.input.size();
        EXPECT_EQ(mem_read32(back + (u32)c.input.size()), 0xEEEEEEEEu);
    }
}

// A hand-made tree: 4-bit symbols 1 (code 0) and 2 (code 1). Eight symbols
// make a word, the first in bits 0-3.
TEST_F(GuestUncompress, HuffmanNibblesFillEachWordFromTheLowBits) {
    // Header: 4-bit symbols, 8 bytes. Tree: size byte 1 (4 bytes of table),
    // root: both children leaves at offset 0, leaves 1 and 2.
    const std::vector<u8> data = {0x24, 8, 0, 0, 0x01, 0xC0, 0x01, 0x02,
                                  // codes for 1 2 2 2 1 1 1 2 | 2 1 2 1 2 1 2 1: 0111 0001 1010 1010
                                  0x00, 0x00, 0xAA, 0x71};
    put(INPUT, data);
    clear(OUT, 16);
    whole(uncompress_huffman, INPUT, OUT);
    EXPECT_EQ(mem_read32(OUT), 0x21112221u);
    EXPECT_EQ(mem_read32(OUT + 4), 0x12121212u);
    EXPECT_EQ(mem_read32(OUT + 8), 0xEEEEEEEEu);
}

}  // namespace
