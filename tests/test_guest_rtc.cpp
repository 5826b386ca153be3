// The guest's clock requests over FIFO tag 5 and the reply handler: BCD
// conversion, the day of the week, the request states and the ARM7's
// statuses.
#include "guest_storage_fixture.h"

namespace {

constexpr u32 RTC = 0x020767D0;
constexpr u32 DATE = 0x02100000;
constexpr u32 TIME = 0x02100020;
constexpr u32 CALLBACK = 0x02FD0000;
u32 callback_result, callback_argument, callback_count;

}  // namespace

class GuestRtc : public StorageTest {
protected:
    u32 date_word = 0x00290224, time_word = 0x00453123;   // 2024-02-29, 23:31:45
    void SetUp() override {
        StorageTest::SetUp();
        callback_result = callback_argument = 0xFFFF;
        callback_count = 0;
        dispatch_register_host(CALLBACK, 1, [](CpuContext *c) {
            callback_result = c->r[0];
            callback_argument = c->r[1];
            callback_count++;
        });
        // The ARM7's clock service: the BCD words, then the answer.
        script = [this](const PeerWord &w) {
            if (w.tag != 5) return;
            mem_write32(0x027FFDE8, date_word);
            mem_write32(0x027FFDEC, time_word);
            reply(5, w.data & 0x7F00, 0);
        };
        call(pxi_req_init);
    }
    u32 dow(u32 year, u32 month, u32 day) {
        mem_write32(DATE + 0, year);
        mem_write32(DATE + 4, month);
        mem_write32(DATE + 8, day);
        R(0) = DATE;
        call(rtc_day_of_week);
        return R(0);
    }
    void on_reply(u32 data, u32 flag) {
        R(0) = 5;
        R(1) = data;
        R(2) = flag;
        call(rtc_on_reply);
    }
    void start_date_with_callback() {
        R(0) = DATE;
        R(1) = CALLBACK | 1;
        R(2) = 0x77;
        call(pxi_req17_start);
        EXPECT_EQ(R(0), 0u);
    }
};

TEST_F(GuestRtc, BcdToInt) {
    const struct { u32 bcd, value; } cases[] = {
        {0x12345678, 12345678}, {0x00000059, 59}, {0x0000001A, 0}, {0x99999999, 99999999}, {0xA0000000, 0}, {0, 0}};
    for (const auto &c : cases) {
        R(0) = c.bcd;
        call(bcd_to_int);
        EXPECT_EQ(R(0), c.value) << std::hex << c.bcd;
    }
}

TEST_F(GuestRtc, DayOfWeek) {
    const struct { u32 y, m, d, dow; } cases[] = {
        {0, 1, 1, 6}, {24, 2, 29, 4}, {24, 3, 1, 5}, {23, 12, 25, 1}, {99, 12, 31, 4}, {0, 2, 29, 2}, {1, 1, 1, 1}};
    for (const auto &c : cases) EXPECT_EQ(dow(c.y, c.m, c.d), c.dow) << c.y << "-" << c.m << "-" << c.d;
}

TEST_F(GuestRtc, InitInstallsTheReplyHandlerOnce) {
    EXPECT_EQ(mem_read16(RTC), 1u);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * 5), FN_PTR(rtc_on_reply));
    mem_write32(0x02058E30 + 4 * 5, 0);
    call(pxi_req_init);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * 5), 0u);
}

TEST_F(GuestRtc, SynchronousRequestsFillTheRecords) {
    R(0) = TIME;
    call(pxi_req18_sync);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(sent_data(5), (std::vector<u32>{0x1200}));
    EXPECT_EQ(mem_read32(TIME + 0), 23u);
    EXPECT_EQ(mem_read32(TIME + 4), 31u);
    EXPECT_EQ(mem_read32(TIME + 8), 45u);
    mem_write32(TIME + 0, 0);
    R(0) = DATE;
    R(1) = TIME;
    call(pxi_req16_sync);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(DATE + 0), 24u);
    EXPECT_EQ(mem_read32(DATE + 4), 2u);
    EXPECT_EQ(mem_read32(DATE + 8), 29u);
    EXPECT_EQ(mem_read32(DATE + 12), 4u);
    EXPECT_EQ(mem_read32(TIME + 0), 23u);
    date_word = 0x00011A99;  // month 0x1A is no BCD number
    R(0) = DATE;
    call(pxi_req17_sync);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(DATE + 0), 99u);
    EXPECT_EQ(mem_read32(DATE + 4), 0u);
    EXPECT_EQ(mem_read32(DATE + 8), 1u);
    EXPECT_EQ(sent_data(5), (std::vector<u32>{0x1200, 0x1000, 0x1100}));
}

TEST_F(GuestRtc, OneRequestAtATime) {
    paused = true;
    start_date_with_callback();
    R(0) = TIME;
    R(1) = CALLBACK | 1;
    R(2) = 0;
    call(pxi_req18_start);
    EXPECT_EQ(R(0), 1u);
    paused = false;
    deliver();
    EXPECT_EQ(callback_count, 1u);
    EXPECT_EQ(callback_result, 0u);
    EXPECT_EQ(callback_argument, 0x77u);
    EXPECT_EQ(mem_read32(RTC + 4), 0u);
    EXPECT_EQ(mem_read32(DATE + 12), 4u);
}

TEST_F(GuestRtc, RefusedSendLeavesTheModuleFree) {
    paused = true;
    for (int i = 0; i < 16; i++) mem_write32(0x04000188, 0x1F);  // the ARM7 drains nothing
    R(0) = DATE;
    R(1) = CALLBACK | 1;
    R(2) = 0;
    call(pxi_req17_start);
    EXPECT_EQ(R(0), 3u);
    EXPECT_EQ(mem_read32(RTC + 4), 0u) << "busy for ever after a refused send";
    paused = false;
    step();
    start_date_with_callback();
    deliver();
    EXPECT_EQ(callback_result, 0u);
}

TEST_F(GuestRtc, RepliesWithStatusesAndErrors) {
    const struct { u32 data, flag, result; } cases[] = {
        {0x1101, 0, 4}, {0x1102, 0, 5}, {0x1103, 0, 1}, {0x1104, 0, 6}, {0x1105, 0, 6}, {0x11FF, 0, 6}, {0x1100, 1, 6},
    };
    script = nullptr;  // the replies come from the test
    for (const auto &c : cases) {
        mem_write32(DATE, 0xDEAD);
        start_date_with_callback();
        callback_count = 0;
        on_reply(c.data, c.flag);
        EXPECT_EQ(callback_count, 1u) << std::hex << c.data;
        EXPECT_EQ(callback_result, c.result) << std::hex << c.data;
        EXPECT_EQ(mem_read32(DATE), 0xDEADu) << "records untouched";
        EXPECT_EQ(mem_read32(RTC + 4), 0u);
        step();
        sent.clear();
    }
    // A notification changes nothing and calls nothing.
    start_date_with_callback();
    callback_count = 0;
    on_reply(0x3000, 0);
    EXPECT_EQ(callback_count, 0u);
    EXPECT_EQ(mem_read32(RTC + 4), 1u);
}

TEST_F(GuestRtc, SilentArm7IsReportedNotAHang) {
    paused = true;
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 2000000;
            R(0) = TIME;
            ctx->r[14] = SENTINEL_LR;
            pxi_req18_sync(ctx);
            exit(0);
        },
        testing::ExitedWithCode(2), "waited .* for the ARM7 \\(clock reply\\)");
}
