// The operating system's formatted printer: a table of formats against its
// rules, the buffer sizes that matter, the wrappers' argument lists, and
// formats and strings that have lost their terminator.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 BUF = 0x02120000;
constexpr u32 FMT = 0x02130000;
constexpr u32 ARGS = 0x02110000;
constexpr u32 STR = 0x02140000;
constexpr u32 FILL = 0xEE;

void put_text(u32 at, const std::string &s) {
    for (size_t i = 0; i < s.size(); i++) mem_write8(at + (u32)i, (u8)s[i]);
    mem_write8(at + (u32)s.size(), 0);
}
std::string text_at(u32 at, u32 max = 256) {
    std::string s;
    for (u32 i = 0; i < max; i++) {
        const u8 c = (u8)mem_read8(at + i);
        if (c == 0) break;
        s += (char)c;
    }
    return s;
}

class Printf : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        put_text(STR, "ab");
        clear_buffer(BUF, 256);
    }
    void clear_buffer(u32 at, u32 n) {
        for (u32 i = 0; i < n; i++) mem_write8(at + i, FILL);
    }
    // os_vsnprintf into BUF with the argument slots at ARGS.
    u32 format(const std::string &fmt, const std::vector<u32> &slots, u32 size = 128) {
        put_text(FMT, fmt);
        for (size_t i = 0; i < slots.size(); i++) mem_write32(ARGS + 4 * (u32)i, slots[i]);
        clear_buffer(BUF, 256);
        ctx->r[0] = BUF;
        ctx->r[1] = size;
        ctx->r[2] = FMT;
        ctx->r[3] = ARGS;
        call(os_vsnprintf);
        return ctx->r[0];
    }
};

struct Case {
    std::string fmt;
    std::vector<u32> args;
    std::string out;
};

TEST_F(Printf, Conversions) {
    const Case cases[] = {
        // Integers: width, precision, flags.
        {"%d", {123456}, "123456"},
        {"%5d", {(u32)-42}, "  -42"},
        {"%-5d|", {(u32)-42}, "-42  |"},
        {"%05d", {(u32)-42}, "-0042"},
        {"%.3d", {7}, "007"},
        {"%.0d", {0}, ""},
        {"%5.0d|", {0}, "     |"},
        {"%d", {0}, "0"},
        {"% d", {5}, " 5"},
        {"% +d", {5}, "+5"},
        {"% +d", {(u32)-5}, "-5"},
        {"% .0d|", {0}, "|"},
        {"%+d", {5}, "%+d"},
        {"% 05d", {42}, " 0042"},
        {"%-05d|", {42}, "42   |"},
        {"%08.3d", {42}, "     042"},
        {"%i", {(u32)-1}, "-1"},
        {"%ld", {(u32)-7}, "-7"},
        {"%d", {0x80000000}, "-2147483648"},
        {"%u", {0xFFFFFFFF}, "4294967295"},
        {"% u", {3}, "3"},
        {"%x", {255}, "ff"},
        {"%X", {255}, "FF"},
        {"%o", {8}, "10"},
        {"%p", {0x0205AAF4}, "0x0205aaf4"},
        {"%p", {0}, "00000000"},
        {"%12p|", {0xAB}, "  0x000000ab|"},
        {"%lld", {0, 1}, "4294967296"},
        {"%lld", {0, 0x80000000}, "-9223372036854775808"},
        {"%llu", {0xFFFFFFFF, 0xFFFFFFFF}, "18446744073709551615"},
        {"%llo", {0xFFFFFFFF, 0xFFFFFFFF}, "1777777777777777777777"},
        {"%llX", {0x9ABCDEF0, 0x12345678}, "123456789ABCDEF0"},
        {"%lld %d", {5, 0, 6}, "5 6"},
        {"%hhd", {0x1FF}, "-1"},
        {"%hhu", {0x1FF}, "255"},
        {"%hd", {0x18000}, "-32768"},
        {"%hu", {0x12345}, "9029"},
        {"%*d|", {4, 7}, "   7|"},
        {"%*d|", {(u32)-4, 7}, "7   |"},
        {"%.*d", {3, 7}, "007"},
        {"%.*d", {(u32)-1, 7}, "7"},
        {"%.d", {0}, ""},
        // Characters and strings.
        {"%c", {0x41}, "A"},
        {"%c", {0x141}, "A"},
        {"%3c", {0x41}, "  A"},
        {"%-3c|", {0x41}, "A  |"},
        {"%03c", {0x41}, "00A"},
        {"%.2c", {0x41}, "%.2c"},
        {"%5s", {STR}, "   ab"},
        {"%-5s|", {STR}, "ab   |"},
        {"%.1s", {STR}, "a"},
        {"%.0s|", {STR}, "|"},
        {"%05s", {STR}, "000ab"},
        {"%1s", {STR}, "ab"},
        // Conversions that are not: printed as text.
        {"%%", {}, "%"},
        {"%5%", {}, "%5%"},
        {"%-%", {}, "%-%"},
        {"%f", {1}, "%f"},
        {"%e%g", {}, "%e%g"},
        {"%#x", {255}, "%#x"},
        {"%q%d", {9}, "%q9"},
        {"abc%", {}, "abc%"},
        {"%5", {}, "%5"},
        {"%ll", {}, "%ll"},
        // Shift-JIS pairs pass through whole.
        {"\x82%d", {1}, "\x82%d"},
        {"\xE0%s\x82", {STR}, "\xE0%s\x82"},
        {"\x9F", {}, "\x9F"},
        {"a\xA0%d", {1}, "a\xA0" "1"},
        // Plain text.
        {"", {}, ""},
        {"hello, %s!", {STR}, "hello, ab!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fmt);
        const u32 n = format(c.fmt, c.args);
        EXPECT_EQ(text_at(BUF), c.out);
        EXPECT_EQ(n, (u32)c.out.size());
        EXPECT_EQ(mem_read8(BUF + n), 0u) << "terminated";
        EXPECT_EQ(mem_read8(BUF + n + 1), FILL) << "nothing stored past the terminator";
    }
}

// A null pointer is an address like any other: it reads the fast code
// memory at 0.
TEST_F(Printf, NullStringReadsGuestMemoryAtZero) {
    put_text(0x00000000, "xyz");
    EXPECT_EQ(format("[%s]", {0}), 5u);
    EXPECT_EQ(text_at(BUF), "[xyz]");
}

TEST_F(Printf, BufferSizes) {
    const struct {
        std::string fmt;
        std::vector<u32> args;
        u32 size;
        std::string stored;
        u32 length;
    } cases[] = {
        {"%d", {123456}, 5, "1234", 6},
        {"abc", {}, 4, "abc", 3},
        {"abc", {}, 3, "ab", 3},
        {"%5s", {STR}, 3, "  ", 5},
        {"%-8d|", {1}, 4, "1  ", 9},
        {"abc", {}, 1, "", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fmt + " size " + std::to_string(c.size));
        EXPECT_EQ(format(c.fmt, c.args, c.size), c.length);
        EXPECT_EQ(text_at(BUF), c.stored);
        EXPECT_EQ(mem_read8(BUF + c.size - 1), 0u) << "the last byte of the buffer ends the text";
        EXPECT_EQ(mem_read8(BUF + c.size), FILL) << "nothing past the buffer";
    }

    // Size 0: nothing stored at all, not even the terminator.
    EXPECT_EQ(format("%s%d", {STR, 77}, 0), 4u);
    EXPECT_EQ(mem_read8(BUF), FILL);
}

TEST_F(Printf, StoresTheLengthSoFar) {
    mem_write32(STR + 16, 0xEEEEEEEE);
    mem_write32(STR + 20, 0xEEEEEEEE);
    EXPECT_EQ(format("abc%n%d", {STR + 16, 5}), 4u);
    EXPECT_EQ(mem_read32(STR + 16), 3u);
    EXPECT_EQ(text_at(BUF), "abc5");

    mem_write32(STR + 16, 0xEEEEEEEE);
    format("ab%hn", {STR + 16});
    EXPECT_EQ(mem_read32(STR + 16), 0xEEEE0002u) << "16 bits";

    format("abcd%lln", {STR + 16});
    EXPECT_EQ(mem_read32(STR + 16), 4u);
    EXPECT_EQ(mem_read32(STR + 20), 0u) << "64 bits";

    // With 'hh' nothing is stored and no argument taken.
    mem_write32(STR + 16, 0xEEEEEEEE);
    EXPECT_EQ(format("ab%hhn%d", {7}), 3u);
    EXPECT_EQ(text_at(BUF), "ab7");

    // The length counts what was cut off too.
    format("%8d%n", {1, STR + 16}, 4);
    EXPECT_EQ(mem_read32(STR + 16), 8u);
}

TEST_F(Printf, WrappersTakeTheirArgumentsFromRegistersAndStack) {
    put_text(FMT, "%d %s %d %d|%c");
    ctx->r[0] = BUF;
    ctx->r[1] = FMT;
    ctx->r[2] = 1;
    ctx->r[3] = STR;
    stack_args({3, 4, 'z'});
    call(os_sprintf);
    ctx->r[13] += 12;
    EXPECT_EQ(text_at(BUF), "1 ab 3 4|z");
    EXPECT_EQ(ctx->r[0], 10u);

    put_text(FMT, "%d%d%d");
    clear_buffer(BUF, 16);
    ctx->r[0] = BUF;
    ctx->r[1] = 4;
    ctx->r[2] = FMT;
    ctx->r[3] = 12;
    stack_args({34, 56});
    call(os_snprintf);
    ctx->r[13] += 8;
    EXPECT_EQ(text_at(BUF), "123");
    EXPECT_EQ(ctx->r[0], 6u);
    EXPECT_EQ(mem_read8(BUF + 4), FILL);

    put_text(FMT, "%s-%s");
    mem_write32(ARGS, STR);
    mem_write32(ARGS + 4, STR + 1);
    ctx->r[0] = BUF;
    ctx->r[1] = FMT;
    ctx->r[2] = ARGS;
    call(os_vsprintf);
    EXPECT_EQ(text_at(BUF), "ab-b");
    EXPECT_EQ(ctx->r[0], 4u);
}

// A long format with its terminator is printed whole; one that never ends
// (here: the output overwrites the format just ahead of where it is read)
// is cut and reported, and nothing is written outside guest memory.
TEST_F(Printf, FormatsWithoutTheirEnd) {
    const u32 big = 0x02150000;
    for (u32 i = 0; i < 0x2000; i++) mem_write8(big + i, 'A' + i % 26);
    mem_write8(big + 0x2000, 0);
    ctx->r[0] = 0x02180000;
    ctx->r[1] = 0x4000;
    ctx->r[2] = big;
    ctx->r[3] = ARGS;
    call(os_vsnprintf);
    EXPECT_EQ(ctx->r[0], 0x2000u);
    EXPECT_EQ(mem_read8(0x02180000 + 0x1FFF), (u32)('A' + 0x1FFF % 26));

    put_text(FMT, "A");
    testing::internal::CaptureStderr();
    ctx->r[0] = FMT + 1;
    ctx->r[1] = FMT;
    ctx->r[2] = ARGS;
    call(os_vsprintf);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->r[0], 0x10000u);
    EXPECT_NE(log.find("printf: format at 02130000 has no end within 65536 bytes"), std::string::npos) << log;
    EXPECT_EQ(mem_read8(FMT + 0x10000), 'A');
    EXPECT_EQ(mem_read8(FMT + 0x10001), 0u);

    // A string without its end: printed up to the same limit.
    for (u32 i = 0; i < 0x10010; i++) mem_write8(big + i, 'B');
    testing::internal::CaptureStderr();
    EXPECT_EQ(format("%s", {big}, 16), 0x10000u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("printf: string at 02150000 has no end"),
              std::string::npos);
    EXPECT_EQ(text_at(BUF), std::string(15, 'B'));
}

}  // namespace
