#include <gtest/gtest.h>
#include <climits>
#include <ctime>
#include <string>
#include <vector>
#include "runtime.h"

namespace {

typedef std::vector<u8> Bytes;

enum : u16 { DATA = 0x01, CLOCK = 0x02, SELECT = 0x04, SEND = 0x10 };

// The ARM7's side of the serial protocol: bytes go least significant bit
// first; a bit is taken while the clock is low, then the clock goes high.
void select_chip() {
    rtc_write(SEND | CLOCK, 2);
    rtc_write(SEND | CLOCK | SELECT, 2);
}

void send_byte(u8 byte) {
    for (int i = 0; i < 8; i++) {
        u16 bit = byte >> i & 1;
        rtc_write(SEND | SELECT | bit, 2);
        rtc_write(SEND | SELECT | CLOCK | bit, 2);
    }
}

u8 read_byte() {
    u8 byte = 0;
    for (int i = 0; i < 8; i++) {
        rtc_write(SELECT, 2);
        byte |= (u8)((rtc_read() & DATA) << i);
        rtc_write(SELECT | CLOCK, 2);
    }
    return byte;
}

void deselect() { rtc_write(SEND | CLOCK, 2); }

Bytes transfer(u8 command, Bytes sent, int reads) {
    select_chip();
    send_byte(command);
    for (u8 b : sent) send_byte(b);
    Bytes got;
    for (int i = 0; i < reads; i++) got.push_back(read_byte());
    deselect();
    return got;
}

// Commands in their normal form: register in bits 4-6, read in bit 7.
enum : u8 {
    STATUS1 = 0x06,
    ALARM1 = 0x16,
    DATETIME = 0x26,
    ADJUST = 0x36,
    STATUS2 = 0x46,
    ALARM2 = 0x56,
    TIME = 0x66,
    FREE = 0x76,
    READ = 0x80,
};

const u64 SECOND = CYCLES_PER_SECOND;

class RtcTest : public testing::Test {
protected:
    void SetUp() override {
        rtc = RtcState{};
        rtc.status1 = 0x80;
        rtc.start_time = -1;
        sched.cycles = 0;
        log_level = 0;
    }
    void set_24_hour() { transfer(STATUS1, {0x02}, 0); }
};

i64 utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return (i64)timegm(&t);
}

TEST_F(RtcTest, DateTimeReadInBothHourModes) {
    rtc_set_from_arg("2009-3-1 13:05:09");
    // 2009-03-01 was a Sunday (weekday 0).
    EXPECT_EQ(transfer(DATETIME | READ, {}, 7), (Bytes{0x09, 0x03, 0x01, 0x00, 0x41, 0x05, 0x09}));
    set_24_hour();
    EXPECT_EQ(transfer(DATETIME | READ, {}, 7), (Bytes{0x09, 0x03, 0x01, 0x00, 0x53, 0x05, 0x09}));
    EXPECT_EQ(transfer(TIME | READ, {}, 3), (Bytes{0x53, 0x05, 0x09}));
}

TEST_F(RtcTest, HourByteAroundNoonAndMidnight) {
    struct Case {
        const char *start;
        u8 twelve, twenty_four;
    } cases[] = {
        {"2010-1-1 0:00:00", 0x00, 0x00},
        {"2010-1-1 11:59:59", 0x11, 0x11},
        {"2010-1-1 12:00:00", 0x40, 0x52},
        {"2010-1-1 23:00:00", 0x51, 0x63},
    };
    for (const Case &c : cases) {
        SetUp();
        rtc_set_from_arg(c.start);
        EXPECT_EQ(transfer(TIME | READ, {}, 1)[0], c.twelve) << c.start;
        set_24_hour();
        EXPECT_EQ(transfer(TIME | READ, {}, 1)[0], c.twenty_four) << c.start;
    }
}

TEST_F(RtcTest, StartDateAdvancesWithEmulatedTime) {
    rtc_set_from_arg("2009-3-1 10:0:0");
    set_24_hour();
    EXPECT_EQ(transfer(DATETIME | READ, {}, 7), (Bytes{0x09, 0x03, 0x01, 0x00, 0x10, 0x00, 0x00}));
    sched.cycles = 60 * SECOND - 1;
    EXPECT_EQ(transfer(TIME | READ, {}, 3), (Bytes{0x10, 0x00, 0x59}));
    sched.cycles = 60 * SECOND;
    EXPECT_EQ(transfer(TIME | READ, {}, 3), (Bytes{0x10, 0x01, 0x00}));
    sched.cycles = 14 * 3600 * SECOND;  // past midnight into March 2nd, a Monday
    EXPECT_EQ(transfer(DATETIME | READ, {}, 7), (Bytes{0x09, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}));
}

TEST_F(RtcTest, WrittenTimeRunsOn) {
    rtc_set_from_arg("2009-3-1 10:0:0");
    set_24_hour();
    sched.cycles = 5 * SECOND;
    transfer(TIME, {0x12, 0x00, 0x00}, 0);
    EXPECT_EQ(transfer(TIME | READ, {}, 3), (Bytes{0x52, 0x00, 0x00}));
    sched.cycles = 6 * SECOND;
    EXPECT_EQ(transfer(TIME | READ, {}, 3), (Bytes{0x52, 0x00, 0x01}));
    // The date is untouched by a time-only write.
    EXPECT_EQ(transfer(DATETIME | READ, {}, 3), (Bytes{0x09, 0x03, 0x01}));
}

TEST_F(RtcTest, DateTimeWriteAndATimeWriteKeepsTheGamesDate) {
    rtc_set_from_arg("2009-3-1 10:0:0");
    set_24_hour();
    // 2099-12-31 23:59:58, weekday byte ignored: far beyond 32 bits of offset.
    transfer(DATETIME, {0x99, 0x12, 0x31, 0x05, 0x23, 0x59, 0x58}, 0);
    EXPECT_EQ(rtc.time_offset, utc(2099, 12, 31, 23, 59, 58) - utc(2009, 3, 1, 10, 0, 0));
    EXPECT_EQ(transfer(DATETIME | READ, {}, 7), (Bytes{0x99, 0x12, 0x31, 0x04, 0x63, 0x59, 0x58}));
    transfer(TIME, {0x08, 0x30, 0x00}, 0);
    EXPECT_EQ(transfer(DATETIME | READ, {}, 7), (Bytes{0x99, 0x12, 0x31, 0x04, 0x08, 0x30, 0x00}));
    sched.cycles = 86400 * SECOND;  // a day later: the century rolls over
    EXPECT_EQ(transfer(DATETIME | READ, {}, 3), (Bytes{0x00, 0x01, 0x01}));
}

TEST_F(RtcTest, AfternoonFlagOfAWrittenHourIsDropped) {
    rtc_set_from_arg("2009-3-1 10:0:0");
    transfer(TIME, {0x41, 0x00, 0x00}, 0);  // 1 o'clock with the afternoon flag, in 12-hour mode
    set_24_hour();
    EXPECT_EQ(transfer(TIME | READ, {}, 1)[0], 0x01);
}

TEST_F(RtcTest, HostClockWithTheGamesOffset) {
    set_24_hour();
    transfer(DATETIME, {0x30, 0x06, 0x15, 0x00, 0x08, 0x30, 0x00}, 0);
    Bytes got = transfer(DATETIME | READ, {}, 7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), (Bytes{0x30, 0x06, 0x15}));
    EXPECT_EQ(got[3], 6) << "2030-06-15 is a Saturday";
    EXPECT_EQ(got[4], 0x08);
    EXPECT_EQ(got[5], 0x30);
    EXPECT_LE(got[6], 0x02) << "a few seconds at most have passed";
}

TEST_F(RtcTest, StatusOneFlagReadsOnce) {
    EXPECT_EQ(transfer(STATUS1 | READ, {}, 1)[0], 0x80);
    EXPECT_EQ(transfer(STATUS1 | READ, {}, 1)[0], 0x00);
    transfer(STATUS1, {0xFE}, 0);  // only bits 1-3 are written
    EXPECT_EQ(transfer(STATUS1 | READ, {}, 1)[0], 0x0E);
}

TEST_F(RtcTest, ResetBitClearsStatusAndOffset) {
    rtc_set_from_arg("2009-3-1 10:0:0");
    transfer(STATUS2, {0x44}, 0);
    transfer(TIME, {0x01, 0x02, 0x03}, 0);
    ASSERT_NE(rtc.time_offset, 0);
    transfer(STATUS1, {0x03}, 0);
    EXPECT_EQ(rtc.time_offset, 0);
    EXPECT_EQ(transfer(STATUS2 | READ, {}, 1)[0], 0x00);
    EXPECT_EQ(transfer(STATUS1 | READ, {}, 1)[0], 0x02);
}

TEST_F(RtcTest, CommandWithSwappedNibblesIsTheSame) {
    rtc_set_from_arg("2009-3-1 13:05:09");
    Bytes normal = transfer(DATETIME | READ, {}, 7);
    // 0xA6 with its nibbles bit-reversed and swapped: 0x65.
    EXPECT_EQ(transfer(0x65, {}, 7), normal);
    // A write the same way: free register 0x76 is sent as 0x6E.
    transfer(0x6E, {0x5A}, 0);
    EXPECT_EQ(transfer(FREE | READ, {}, 1)[0], 0x5A);
}

TEST_F(RtcTest, StoredRegistersReadBack) {
    struct Case {
        u8 command;
        Bytes value;
    } cases[] = {
        {ALARM1, {0x01, 0x02, 0x03}},
        {ALARM2, {0x04, 0x05, 0x06}},
        {ADJUST, {0x07}},
        {STATUS2, {0x08}},
        {FREE, {0x09}},
    };
    for (const Case &c : cases) {
        transfer(c.command, c.value, 0);
        EXPECT_EQ(transfer(c.command | READ, {}, (int)c.value.size()), c.value) << std::hex << (int)c.command;
    }
    // Extra bytes beyond a register are ignored, and reads past the
    // answer give zero.
    transfer(ADJUST, {0x11, 0x22}, 0);
    EXPECT_EQ(transfer(ADJUST | READ, {}, 2), (Bytes{0x11, 0x00}));
}

TEST_F(RtcTest, RegisterLines) {
    rtc_write(0x1234, 2);
    EXPECT_EQ(rtc_read(), 0x1234);
    rtc_write(0x56, 1);  // a byte write keeps the high byte
    EXPECT_EQ(rtc_read(), 0x1256);
    rtc_write(0x0000, 2);
    // While the ARM7 reads, bit 0 is the chip's; the rest is as written.
    rtc_write(0x0001, 2);
    EXPECT_EQ(rtc_read() & DATA, 0);
    rtc_write(0x0011, 2);
    EXPECT_EQ(rtc_read(), 0x0011);
    rtc_write(0x0002, 2);
    EXPECT_EQ(rtc_read(), 0x0003);
}

TEST_F(RtcTest, TimeFromFields) {
    struct Case {
        int year, month, day, hour, minute, second;
        i64 expected;
    } cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2000, 2, 29, 12, 0, 0, utc(2000, 2, 29, 12, 0, 0)},
        {2100, 3, 1, 0, 0, 0, utc(2100, 3, 1, 0, 0, 0)},  // 2100 is no leap year
        {2009, 14, 1, 0, 0, 0, utc(2010, 2, 1, 0, 0, 0)}, // months carry as timegm does
        {2009, 0, 1, 0, 0, 0, utc(2008, 12, 1, 0, 0, 0)},
        {2009, 3, 0, 0, 0, 0, utc(2009, 2, 28, 0, 0, 0)},
        {2009, 3, 1, 25, 61, 61, utc(2009, 3, 2, 2, 2, 1)},
        {1960, 3, 1, 0, 0, 0, utc(1970, 3, 1, 0, 0, 0)},  // only years from 1970 count
    };
    for (const Case &c : cases) {
        struct tm t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(rtc_time_from_fields(&t), c.expected) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST_F(RtcTest, StartArgument) {
    rtc_set_from_arg("2009-3-1");
    EXPECT_EQ(rtc.start_time, utc(2009, 3, 1, 0, 0, 0));
    rtc_set_from_arg("2011-12-24 18:30");
    EXPECT_EQ(rtc.start_time, utc(2011, 12, 24, 18, 30, 0));

    testing::internal::CaptureStderr();
    rtc_set_from_arg("yesterday");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rtc.start_time, utc(2011, 12, 24, 18, 30, 0)) << "a text that is no date changes nothing";
    EXPECT_EQ(err, "--rtc yesterday: not a date (YYYY-MM-DD hh:mm:ss); the host clock is used\n");

    // Wild numbers give some date, never a crash.
    rtc_set_from_arg("2147483647-2147483647-2147483647 2147483647:2147483647:2147483647");
    transfer(DATETIME | READ, {}, 7);
    rtc_set_from_arg("-2147483648--2147483648--2147483648");
    transfer(DATETIME | READ, {}, 7);
}

TEST_F(RtcTest, ATransferStartsWhenSelectRises) {
    rtc_set_from_arg("2009-3-1 13:05:09");
    select_chip();
    send_byte(STATUS2);  // a write left unfinished
    send_byte(0x01);
    rtc_write(SEND | SELECT, 2);  // half a bit
    deselect();
    EXPECT_EQ(transfer(TIME | READ, {}, 3), (Bytes{0x41, 0x05, 0x09}));
}

}  // namespace
