// Bit count, CRCs, ones'-complement checksums and the quick sort of the
// guest's utility block.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 TABLE = 0x02100000;
constexpr u32 DATA = 0x02110000;
constexpr u32 VAR = 0x02108000;
constexpr u32 BIG = 0x02140000;  // room for blocks of more than 128 KiB

class Utils : public GuestTest {
protected:
    void put(u32 a, const std::vector<u8> &bytes) {
        for (size_t i = 0; i < bytes.size(); i++) mem_write8(a + (u32)i, bytes[i]);
    }
    void put(u32 a, const char *s) { put(a, std::vector<u8>(s, s + strlen(s))); }
    u32 run(GuestFn fn, u32 r0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        ctx->r[0] = r0;
        ctx->r[1] = r1;
        ctx->r[2] = r2;
        ctx->r[3] = r3;
        call(fn);
        return ctx->r[0];
    }
};

// The published check values over the nine digits 1 to 9, and the first
// table entries, for the polynomials the program uses.
TEST_F(Utils, CrcsGiveTheStandardCheckValues) {
    put(DATA, "123456789");
    struct Case {
        GuestFn init, calc;
        u32 poly, width, entry1, check;
    } cases[] = {
        {util_crc8_init_table, util_crc8_calc, 0x07, 1, 0x07, 0xF4},
        {util_crc16_init_table, util_crc16_calc, 0xA001, 2, 0xC0C1, 0xBB3D},
        {util_crc32_init_table, util_crc32_calc, 0xEDB88320, 4, 0x77073096, 0xCBF43926},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        run(c.init, TABLE, c.poly);
        const u32 e1 = c.width == 1 ? mem_read8(TABLE + 1) : c.width == 2 ? mem_read16(TABLE + 2) : mem_read32(TABLE + 4);
        EXPECT_EQ(e1, c.entry1);
        EXPECT_EQ(run(c.calc, TABLE, DATA, 9), c.check);
        EXPECT_EQ(run(c.calc, TABLE, DATA, 0), 0u) << "empty block";
    }
}

// Updating piece by piece gives the CRC of the whole; a length of 0 leaves
// the running value alone.
TEST_F(Utils, CrcUpdatesChainAndIgnoreEmptyBlocks) {
    put(DATA, "123456789");
    run(util_crc32_init_table, TABLE, 0xEDB88320);
    mem_write32(VAR, 0xFFFFFFFF);
    run(util_crc32_update, TABLE, VAR, DATA, 4);
    run(util_crc32_update, TABLE, VAR, DATA + 4, 0);
    run(util_crc32_update, TABLE, VAR, DATA + 4, 5);
    EXPECT_EQ(~mem_read32(VAR), 0xCBF43926u);

    run(util_crc16_init_table, TABLE, 0xA001);
    mem_write16(VAR, 0);
    mem_write16(VAR + 2, 0x5A5A);  // the u16 update must not spill
    run(util_crc16_update, TABLE, VAR, DATA, 2);
    run(util_crc16_update, TABLE, VAR, DATA + 2, 7);
    EXPECT_EQ(mem_read16(VAR), 0xBB3Du);
    EXPECT_EQ(mem_read16(VAR + 2), 0x5A5Au);

    run(util_crc8_init_table, TABLE, 0x07);
    mem_write8(VAR, 0);
    mem_write8(VAR + 1, 0x5A);
    run(util_crc8_update, TABLE, VAR, DATA, 5);
    run(util_crc8_update, TABLE, VAR, DATA + 5, 4);
    EXPECT_EQ(mem_read8(VAR), 0xF4u);
    EXPECT_EQ(mem_read8(VAR + 1), 0x5Au);
}

TEST_F(Utils, BitCount) {
    const u32 cases[][2] = {{0, 0}, {0xFFFFFFFF, 32}, {0x80000001, 2}, {0x12345678, 13}, {0x7FFFFFFF, 31}};
    for (const auto &c : cases) EXPECT_EQ(run(util_bit_count, c[0]), c[1]) << std::hex << c[0];
}

// The RFC 1071 sum over little-endian words, complemented.
u16 reference_checksum16(const std::vector<u8> &b) {
    u64 s = 0;
    for (size_t i = 0; i < b.size(); i += 2) s += b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return (u16)~s;
}
u8 reference_checksum8(const std::vector<u8> &b) {
    u32 s = 0;
    for (u8 x : b) s += x;
    while (s >> 8) s = (s & 0xFF) + (s >> 8);
    return (u8)~s;
}

TEST_F(Utils, ChecksumsOfSmallBlocks) {
    EXPECT_EQ(run(util_checksum16_calc, DATA, 0), 0xFFFFu);
    EXPECT_EQ(run(util_checksum16_calc, DATA + 1, 0), 0xFFFFu) << "empty block at an odd address";
    EXPECT_EQ(run(util_checksum8_calc, DATA, 0), 0xFFu);
    put(DATA, {0x01, 0x02});
    EXPECT_EQ(run(util_checksum16_calc, DATA, 2), 0xFDFEu);
    EXPECT_EQ(run(util_checksum8_calc, DATA, 2), 0xFCu);

    // Odd lengths and odd addresses give the same sums as the reference.
    std::mt19937 rng(7);
    std::vector<u8> block(301);
    for (u8 &b : block) b = (u8)rng();
    for (u32 offset : {0u, 1u, 2u, 3u})
        for (u32 len : {1u, 2u, 3u, 64u, 255u, 301u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " len " << len);
            put(DATA + offset, block);
            std::vector<u8> part(block.begin(), block.begin() + len);
            EXPECT_EQ(run(util_checksum16_calc, DATA + offset, len), reference_checksum16(part));
            EXPECT_EQ(run(util_checksum8_calc, DATA + offset, len), reference_checksum8(part));
        }
}

// Blocks of 128 KiB and more take the chunked path and still match.
TEST_F(Utils, Checksum16OfLargeBlocks) {
    std::vector<u8> block(0x20000 * 2 + 37);
    for (size_t i = 0; i < block.size(); i++) block[i] = (u8)(0xFF - (i * 7 % 13));  // large words: many carries
    put(BIG, block);
    for (u32 len : {0x20000u, 0x20001u, (u32)block.size()}) {
        std::vector<u8> part(block.begin(), block.begin() + len);
        EXPECT_EQ(run(util_checksum16_calc, BIG, len), reference_checksum16(part)) << std::hex << len;
    }
    put(BIG + 1, block);
    EXPECT_EQ(run(util_checksum16_calc, BIG + 1, (u32)block.size()), reference_checksum16(block));
}

// A running sum fed in pieces (each even in length, since every block's
// first byte counts as a low byte) completes to the checksum of the whole,
// at even and at odd addresses alike.
TEST_F(Utils, Checksum16UpdateInPieces) {
    std::vector<u8> block = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0xC0, 0xA8, 0x00, 0x01, 0xFF};
    for (u32 at : {DATA, DATA + 1}) {
        SCOPED_TRACE(at & 1);
        put(at, block);
        const u32 whole = run(util_checksum16_calc, at, (u32)block.size());
        EXPECT_EQ(whole, reference_checksum16(block));
        mem_write16(VAR, 0);
        mem_write16(VAR + 2, 0x5A5A);
        run(util_checksum16_update, VAR, at, 4);
        run(util_checksum16_update, VAR, at + 4, 0);
        run(util_checksum16_update, VAR, at + 4, (u32)block.size() - 4);
        EXPECT_EQ((~mem_read16(VAR)) & 0xFFFFu, whole);
        EXPECT_EQ(mem_read16(VAR + 2), 0x5A5Au);
    }
}

// ---- Quick sort -----------------------------------------------------------------

constexpr u32 COMPARE = 0x020E0000;
constexpr u32 ARRAY = 0x02120000;
std::vector<std::pair<u32, u32>> compares;

// Orders elements by the signed word at their start.
void compare_keys(CpuContext *c) {
    compares.push_back({c->r[0], c->r[1]});
    const i32 a = (i32)mem_read32(c->r[0]), b = (i32)mem_read32(c->r[1]);
    c->r[0] = (u32)(a < b ? -1 : a > b ? 1 : 0);
}
// Orders 3-byte elements by their first byte.
void compare_bytes(CpuContext *c) {
    compares.push_back({c->r[0], c->r[1]});
    c->r[0] = (u32)((i32)mem_read8(c->r[0]) - (i32)mem_read8(c->r[1]));
}

class Sort : public Utils {
protected:
    void SetUp() override {
        Utils::SetUp();
        compares.clear();
        dispatch_register_host(COMPARE, 0, compare_keys);
        dispatch_register_host(COMPARE + 0x100, 0, compare_bytes);
    }
    void sort(u32 base, i32 count, u32 size, u32 compare, u32 stack_buffer) {
        stack_args({stack_buffer});
        ctx->r[0] = base;
        ctx->r[1] = (u32)count;
        ctx->r[2] = size;
        ctx->r[3] = compare;
        call(util_quick_sort);
        ctx->r[13] += 4;
    }
};

TEST_F(Sort, CountsBelowTwoDoNothing) {
    for (u32 i = 0; i < 4; i++) mem_write32(ARRAY + 4 * i, 9 - i);
    for (i32 count : {0, 1, -1, -100}) {
        sort(ARRAY, count, 4, COMPARE, 0);
        EXPECT_TRUE(compares.empty()) << count;
        for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_read32(ARRAY + 4 * i), 9 - i);
    }
    mem_write32(ARRAY, 5);
    mem_write32(ARRAY + 4, 3);
    sort(ARRAY, 2, 4, COMPARE, 0);
    EXPECT_EQ(compares.size(), 1u);
    EXPECT_EQ(mem_read32(ARRAY), 3u);
    EXPECT_EQ(mem_read32(ARRAY + 4), 5u);
}

// The pivot is the element at ((hi - lo) >> bitlen(size)) x size: the middle
// one for 4-byte elements, element floor(3 (n - 1) / 4) for 12-byte ones. It
// is the second element of the first compare.
TEST_F(Sort, PivotChoice) {
    const struct { u32 size, n, pivot; } cases[] = {{4, 9, 4}, {4, 10, 4}, {12, 9, 6}, {12, 5, 3}, {8, 7, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " n " << c.n);
        compares.clear();
        for (u32 i = 0; i < c.n; i++) mem_write32(ARRAY + c.size * i, i);
        sort(ARRAY, (i32)c.n, c.size, COMPARE, 0);
        ASSERT_FALSE(compares.empty());
        EXPECT_EQ(compares[0].second, ARRAY);
        EXPECT_EQ(compares[0].first, ARRAY + c.size);
        EXPECT_EQ(mem_read32(ARRAY + c.size * c.pivot), c.pivot);  // sorted back in place
        for (u32 i = 0; i < c.n; i++) EXPECT_EQ(mem_read32(ARRAY + c.size * i), i);
    }
}

// Equal keys are not kept in order: a worked case of the partition.
TEST_F(Sort, EqualKeysAsThePartitionLeavesThem) {
    const u32 in[][2] = {{1, 0xA}, {1, 0xB}, {0, 0xC}};
    for (u32 i = 0; i < 3; i++) {
        mem_write32(ARRAY + 8 * i, in[i][0]);
        mem_write32(ARRAY + 8 * i + 4, in[i][1]);
    }
    sort(ARRAY, 3, 8, COMPARE, 0);
    EXPECT_EQ(mem_read32(ARRAY + 4), 0xCu);
    EXPECT_EQ(mem_read32(ARRAY + 12), 0xBu);
    EXPECT_EQ(mem_read32(ARRAY + 20), 0xAu);
}

// Many orders and sizes sort correctly with a caller buffer of exactly
// 8 x bitlen(count) bytes (the guard words behind it stay untouched) and
// with the routine's own stack reserve.
TEST_F(Sort, SortsWithinTheRangeStack) {
    std::mt19937 rng(11);
    const u32 buffer = 0x02130000;
    for (u32 size : {4u, 12u, 3u})
        for (int pattern = 0; pattern < 5; pattern++)
            for (u32 n : {3u, 17u, 200u, 1000u}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " pattern " << pattern << " n " << n);
                std::vector<u32> keys(n);
                for (u32 i = 0; i < n; i++) {
                    switch (pattern) {
                    case 0: keys[i] = rng() % 1000; break;
                    case 1: keys[i] = i; break;
                    case 2: keys[i] = n - i; break;
                    case 3: keys[i] = 5; break;
                    default: keys[i] = i < n / 2 ? i : n - i; break;  // organ pipe
                    }
                    if (size == 3) keys[i] &= 0xFF;
                }
                for (u32 i = 0; i < n; i++) {
                    if (size == 3) {
                        mem_write8(ARRAY + 3 * i, (u8)keys[i]);
                        mem_write8(ARRAY + 3 * i + 1, (u8)i);
                        mem_write8(ARRAY + 3 * i + 2, (u8)(i >> 8));
                    } else {
                        mem_write32(ARRAY + size * i, keys[i]);
                        for (u32 k = 4; k < size; k += 4) mem_write32(ARRAY + size * i + k, i * 16 + k);
                    }
                }
                const u32 bytes = 8 * (32 - (u32)__builtin_clz(n));
                const bool own_stack = (n % 2) == 1;
                for (u32 k = 0; k < 16; k += 4) mem_write32(buffer + bytes + k, 0xDEADBEEF);
                sort(ARRAY, (i32)n, size, size == 3 ? COMPARE + 0x100 : COMPARE, own_stack ? 0 : buffer);
                for (u32 k = 0; k < 16; k += 4) ASSERT_EQ(mem_read32(buffer + bytes + k), 0xDEADBEEFu);

                std::vector<u32> sorted_keys = keys;
                std::sort(sorted_keys.begin(), sorted_keys.end());
                std::vector<bool> seen(n);
                for (u32 i = 0; i < n; i++) {
                    u32 key, id;
                    if (size == 3) {
                        key = mem_read8(ARRAY + 3 * i);
                        id = mem_read8(ARRAY + 3 * i + 1) | mem_read8(ARRAY + 3 * i + 2) << 8;
                    } else {
                        key = mem_read32(ARRAY + size * i);
                        id = size > 4 ? (mem_read32(ARRAY + size * i + 4) - 4) / 16 : 0;
                        // Every word of a record travels with its key.
                        for (u32 k = 4; k < size; k += 4) ASSERT_EQ(mem_read32(ARRAY + size * i + k), id * 16 + k);
                    }
                    ASSERT_EQ(key, sorted_keys[i]) << "at " << i;
                    if (size != 4) {
                        ASSERT_LT(id, n);
                        ASSERT_FALSE(seen[id]) << "element " << id << " twice";
                        seen[id] = true;
                        ASSERT_EQ(keys[id], key);
                    }
                }
            }
}

}  // namespace
