// The Huffman compressor: byte-exact outputs of small cases, and round trips
// through a decoder written from the format (the runtime's BIOS services
// have no Huffman decompression).
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "program_data.h"

namespace {

// Apart enough for the largest test input (the game itself compresses 4,752
// bytes at 0x02069140 into 0x0206A3D0 with its work area at 0x0206B660).
enum : u32 {
    SOURCE = 0x02100000,
    DEST = 0x02180000,
    WORK = 0x02310000,
};

// The format: header word (0x20 | symbol bits | size << 8), tree table
// (byte 0 = length / 2 - 1, byte 1 = the root's entry, then a pair of entries
// per internal node), then 32-bit words read from bit 31 down. An internal
// node's entry at table offset o points at its children's pair at
// (o & ~1) + 2 * (entry & 0x3F) + 2; bit 7 / bit 6 say that the left / right
// child is a symbol. Returns false on anything malformed.
bool huff_decode(const std::vector<u8> &in, std::vector<u8> &out) {
    out.clear();
    if (in.size() < 8) return false;
    const u32 header = in[0] | in[1] << 8 | in[2] << 16 | (u32)in[3] << 24;
    const u32 bits = header & 0xF, size = header >> 8;
    if ((header & 0xF0) != 0x20 || (bits != 4 && bits != 8)) return false;
    const u8 *table = in.data() + 4;
    const size_t table_bytes = 2 * ((size_t)table[0] + 1);
    size_t word_at = 4 + table_bytes;
    size_t pos = 1;
    u32 nibble_count = 0;
    u8 pending = 0;
    while (out.size() < size) {
        if (word_at + 4 > in.size()) return false;
        const u32 word = in[word_at] | in[word_at + 1] << 8 | in[word_at + 2] << 16 | (u32)in[word_at + 3] << 24;
        word_at += 4;
        for (int b = 31; b >= 0 && out.size() < size; b--) {
            const u32 bit = (word >> b) & 1;
            const u8 entry = table[pos];
            const size_t child = (pos & ~(size_t)1) + 2 * (entry & 0x3F) + 2 + bit;
            if (child >= table_bytes) return false;
            if (entry & (bit ? 0x40 : 0x80)) {
                const u8 symbol = table[child];
                if (bits == 8) {
                    out.push_back(symbol);
                } else if (nibble_count++ & 1) {
                    out.push_back((u8)(pending | symbol << 4));
                } else {
                    pending = symbol & 0xF;
                }
                pos = 1;
            } else {
                pos = child;
            }
        }
    }
    return true;
}

class GuestHuffman : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        program_data::huffman_templates();
    }
    u32 compress(const std::vector<u8> &input, u32 bits, std::vector<u8> *output = nullptr) {
        for (size_t i = 0; i < input.size(); i++) mem_write8(SOURCE + (u32)i, input[i]);
        for (u32 i = 0; i < input.size() + 16; i++) mem_write8(DEST + i, 0xEE);
        stack_args({WORK});
        ctx->r[0] = SOURCE;
        ctx->r[1] = (u32)input.size();
        ctx->r[2] = DEST;
        ctx->r[3] = bits;
        call(huff_compress);
        ctx->r[13] += 4;
        const u32 n = ctx->r[0];
        if (output) {
            output->clear();
            for (u32 i = 0; i < n; i++) output->push_back(mem_read8(DEST + i));
        }
        return n;
    }
};

std::vector<u8> bytes_of(const std::string &s) { return std::vector<u8>(s.begin(), s.end()); }

TEST_F(GuestHuffman, ByteExactOutputs) {
    struct Case {
        const char *name;
        std::vector<u8> input;
        u32 bits;
        std::vector<u8> output;
    };
    const std::vector<Case> cases = {
        // One symbol: a parent of its own, code 0; T = 1; 100 zero bits.
        {"one symbol", std::vector<u8>(100, 0x41), 8,
         {0x28, 0x64, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Equal frequencies: the lower symbol is the left child (bit 0).
        {"equal frequencies", bytes_of("ABABABABABABABAB"), 8,
         {0x28, 0x10, 0x00, 0x00, 0x01, 0xC0, 0x41, 0x42, 0x00, 0x00, 0x55, 0x55}},
        // Nibbles, low one first: 0x12 is the code of 2 (0), then of 1 (1).
        {"nibbles", {0x12, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11},
         4, {0x24, 0x10, 0x00, 0x00, 0x01, 0xC0, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}},
        // Three pairs and two padding bytes: the size byte counts them.
        {"padded table", bytes_of("AAAAAAAAAAAABBBBBCCC"), 8,
         {0x28, 0x14, 0x00, 0x00, 0x03, 0x40, 0xC0, 0x41, 0x43, 0x42, 0x00, 0x00, 0x00, 0x54, 0xF5, 0xFF}},
    };
    for (const Case &c : cases) {
        std::vector<u8> out;
        const u32 n = compress(c.input, c.bits, &out);
        EXPECT_EQ(n, c.output.size()) << c.name;
        EXPECT_EQ(out, c.output) << c.name;
        std::vector<u8> back;
        EXPECT_TRUE(huff_decode(out, back)) << c.name;
        EXPECT_EQ(back, c.input) << c.name;
    }
}

TEST_F(GuestHuffman, OutputsThatWouldNotBeSmallerFail) {
    // Four bytes: header and the smallest table already reach the size.
    EXPECT_EQ(compress({1, 2, 3, 4}, 8), 0u);
    EXPECT_EQ(compress({0, 0, 0, 0}, 8), 0u);
    // 256 different bytes once each: codes of 8 bits and a full table.
    std::vector<u8> all(256);
    for (u32 i = 0; i < 256; i++) all[i] = (u8)i;
    EXPECT_EQ(compress(all, 8), 0u);
}

TEST_F(GuestHuffman, AnEmptyInputGivesNoOutputAndLeavesMemoryAlone) {
    for (u32 a = WORK - 64; a < WORK; a += 4) mem_write32(a, 0x13579BDF);
    EXPECT_EQ(compress({}, 8), 0u);
    EXPECT_EQ(compress({}, 4), 0u);
    for (u32 a = WORK - 64; a < WORK; a += 4) EXPECT_EQ(mem_read32(a), 0x13579BDFu);
}

// A small generator so the inputs are the same on every run.
struct Lcg {
    u32 state;
    u32 next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }
};

TEST_F(GuestHuffman, RoundTripsThroughTheDecoder) {
    struct Case {
        const char *name;
        u32 bits;
        std::vector<u8> input;
    };
    std::vector<Case> cases;
    {
        // The game's use: a 4,752-byte buffer of mostly small values, as
        // nibbles.
        Lcg g{1};
        std::vector<u8> v(4752);
        for (u8 &b : v) b = (g.next() % 7 == 0) ? (u8)(g.next() & 0xFF) : (u8)(g.next() % 3);
        cases.push_back({"save buffer", 4, v});
    }
    {
        Lcg g{2};
        std::string text;
        const char *words[] = {"the ", "lighthouse ", "keeper ", "sails ", "north ", "at ", "dawn", ".\n", "Quellmere "};
        while (text.size() < 3000) text += words[g.next() % 9];
        cases.push_back({"text", 8, bytes_of(text)});
    }
    {
        // Every byte value, with frequencies falling off steeply: long codes
        // and a large tree table.
        Lcg g{3};
        std::vector<u8> v;
        for (u32 s = 0; s < 256; s++)
            for (u32 k = 0; k < 1 + (256 - s) * (256 - s) / 256; k++) v.push_back((u8)s);
        for (size_t i = v.size() - 1; i > 0; i--) std::swap(v[i], v[g.next() % (i + 1)]);
        cases.push_back({"all byte values", 8, v});
    }
    {
        // Fibonacci frequencies over 20 symbols: codes up to 19 bits, longer
        // than the 17 bits the game's code builder kept exact.
        std::vector<u8> v;
        u32 a = 1, b = 1;
        for (u32 s = 0; s < 20; s++) {
            for (u32 k = 0; k < a; k++) v.push_back((u8)(s * 11));
            const u32 c = a + b;
            a = b;
            b = c;
        }
        cases.push_back({"skewed", 8, v});
    }
    for (const Case &c : cases) {
        std::vector<u8> out, back;
        const u32 n = compress(c.input, c.bits, &out);
        ASSERT_GT(n, 0u) << c.name;
        EXPECT_LT(n, c.input.size()) << c.name;
        EXPECT_EQ(n % 4, 0u) << c.name;
        EXPECT_TRUE(huff_decode(out, back)) << c.name;
        EXPECT_EQ(back, c.input) << c.name;
    }
}

}  // namespace
