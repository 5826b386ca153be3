// Channel streams against the scripted sound driver.
#include <vector>
#include "guest_sound_driver.h"

namespace {

const u32 CS = 0x02060DF8, BUFFER = 0x02120000, CALLBACK = 0x02300800, CHANNELS = 0x02200000;
const u32 STREAMS = 0x02061C84, PM_PRE_SLEEP = 0x0205AA8C;

struct Interval {
    u32 status, count, first, second, length, format, arg;
};
std::vector<Interval> intervals;
void interval_callback(CpuContext *c) {
    const u32 sp = c->r[13];
    intervals.push_back({c->r[0], c->r[1], mem_read32(c->r[2]), mem_read32(c->r[2] + 4), c->r[3], mem_read32(sp),
                         mem_read32(sp + 4)});
}

class ChannelStream : public SoundDriverTest {
protected:
    void SetUp() override {
        SoundDriverTest::SetUp();
        intervals.clear();
        dispatch_register_host(CALLBACK, 0, interval_callback);
        fn(snd_init);
        driver.step();
        fn(snd_resources_init);
        fn(snd_chstream_init, {CS});
        mem_write8(CHANNELS, 4);
        mem_write8(CHANNELS + 1, 6);
        ASSERT_EQ(fn(snd_chstream_alloc_channels, {CS, 2, CHANNELS}), 1u);
    }
    u32 fn(GuestFn f, std::initializer_list<u32> args = {}, std::initializer_list<u32> stack = {}) {
        return call_with(f, args, stack);
    }
    u32 setup(u32 format, u32 size, u32 timer = 32, u32 count = 4) {
        return fn(snd_chstream_setup, {CS, format, BUFFER, size}, {timer, count, CALLBACK, 0x42});
    }
    void send() {
        fn(snd_flush_commands, {1});
        driver.step();
    }
    void alarm() {
        ASSERT_TRUE(driver.fire_alarm(mem_read32(CS + 64)));
        call(pxi_fifo_recv_handler);
    }
};

TEST_F(ChannelStream, SetUpSizesTheBufferAndHandsItOutWhole) {
    struct Case {
        u32 format, size, bytes, period;
    };
    const Case cases[] = {{1, 4096, 2048, 8192}, {1, 4000, 1920, 7680}, {0, 4096, 2048, 16384}};
    for (const Case &c : cases) {
        intervals.clear();
        ASSERT_EQ(setup(c.format, c.size), 1u);
        EXPECT_EQ(mem_read32(CS + 40), c.bytes);
        ASSERT_EQ(intervals.size(), 1u);
        EXPECT_EQ(intervals[0].status, 0u);
        EXPECT_EQ(intervals[0].first, BUFFER);
        EXPECT_EQ(intervals[0].second, BUFFER + c.bytes);
        EXPECT_EQ(intervals[0].length, c.bytes);
        EXPECT_EQ(intervals[0].format, c.format);
        EXPECT_EQ(intervals[0].arg, 0x42u);
        EXPECT_EQ(mem_read32(CS + 56), 0u);
        EXPECT_EQ(mem_read32(CS + 44), 4u);
        send();
        const auto al = driver.records_of(18).back();
        EXPECT_EQ(al.arg[1], c.period);
        EXPECT_EQ(al.arg[2], c.period);
        const auto ch = driver.records_of(14);
        EXPECT_EQ(ch[ch.size() - 2].arg[0], (32u * 32) << 16 | 4);
        EXPECT_EQ(ch.back().arg[1], BUFFER + c.bytes);
        EXPECT_EQ(ch.back().arg[2] & 0x3FFFFF, c.bytes / 4);
    }
    // A set-up of a set-up stream shut it down first: one alarm held.
    EXPECT_EQ(mem_read32(0x02060D90), 1u);
    EXPECT_EQ(mem_read16(STREAMS + 8), 1u);
}

TEST_F(ChannelStream, AlarmsHandOutTheIntervalsInTurn) {
    ASSERT_EQ(setup(1, 4096), 1u);
    fn(snd_chstream_start, {CS});
    send();
    EXPECT_EQ(driver.records_of(12).back().arg, (std::array<u32, 4>{0x50, 0, 1, 0}));
    EXPECT_EQ(mem_read32(PM_PRE_SLEEP), CS + 8);
    intervals.clear();
    for (int i = 0; i < 5; i++) alarm();
    ASSERT_EQ(intervals.size(), 5u);
    const u32 offsets[] = {0, 512, 1024, 1536, 0};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(intervals[i].status, 1u);
        EXPECT_EQ(intervals[i].first, BUFFER + offsets[i]);
        EXPECT_EQ(intervals[i].second, BUFFER + 2048 + offsets[i]);
        EXPECT_EQ(intervals[i].length, 512u);
    }

    // Sleep: timers stop, the driver is waited for; on waking the rest of
    // the pass is handed out before the timers start again.
    alarm();  // index 2 next
    fn(snd_chstream_before_sleep, {CS});
    EXPECT_EQ(driver.records_of(13).back().arg, (std::array<u32, 4>{0x50, 0, 1, 0}));
    EXPECT_EQ(driver.in_flight(), 0u);
    EXPECT_FALSE(driver.fire_alarm(0)) << "the alarm stopped with the timers";
    EXPECT_EQ(mem_read32(CS + 56), 2u);
    intervals.clear();
    fn(snd_chstream_after_sleep, {CS});
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0].first, BUFFER + 1024);
    EXPECT_EQ(intervals[1].first, BUFFER + 1536);
    send();
    EXPECT_EQ(driver.records_of(12).size(), 2u);

    // Stopped: the driver stops it before the call returns.
    fn(snd_chstream_shutdown, {CS});
    EXPECT_EQ(driver.in_flight(), 0u);
    EXPECT_FALSE(driver.fire_alarm(0));
    EXPECT_EQ(mem_read32(PM_PRE_SLEEP), 0u);
    EXPECT_EQ(mem_read32(CS + 36), 0u);
    EXPECT_EQ(mem_read32(0x02060D90), 0u);
    fn(snd_chstream_free_channels, {CS});
    EXPECT_EQ(mem_read32(0x02060D98), 0u);
}

TEST_F(ChannelStream, AStreamNeverStartedStopsWithoutTheDriver) {
    ASSERT_EQ(setup(1, 4096), 1u);
    send();
    const size_t stops = driver.records_of(13).size();
    const int rounds = driver.rounds;
    fn(snd_chstream_shutdown, {CS});
    EXPECT_EQ(driver.rounds, rounds);
    send();
    EXPECT_EQ(driver.records_of(13).size(), stops);
    EXPECT_EQ(mem_read16(STREAMS + 8), 0u);
    EXPECT_EQ(mem_read32(0x02060D90), 0u);
}

TEST_F(ChannelStream, ChannelsPanAndNoAlarm) {
    // Channels already locked: refused, the numbers written all the same.
    mem_write8(CHANNELS, 6);
    mem_write8(CHANNELS + 1, 9);
    EXPECT_EQ(fn(snd_chstream_alloc_channels, {CS, 2, CHANNELS}), 0u);
    EXPECT_EQ(mem_read8(CS + 76), 6u);
    EXPECT_EQ(mem_read32(CS + 68), 0x50u);
    EXPECT_EQ(mem_read32(CS + 72), 2u);
    mem_write8(CS + 76, 4);
    mem_write8(CS + 77, 6);
    fn(snd_chstream_set_pan, {CS, 1, 100});
    fn(snd_chstream_set_pan, {CS, 2, 100});
    send();
    const auto pans = driver.records_of(21);
    ASSERT_EQ(pans.size(), 1u);
    EXPECT_EQ(pans[0].arg[0], 0x40u);
    EXPECT_EQ(pans[0].arg[1], 100u);
    // All eight alarms taken: not set up.
    for (int i = 0; i < 8; i++) fn(snd_alloc_alarm);
    EXPECT_EQ(setup(1, 4096), 0u);
    EXPECT_EQ(mem_read32(CS + 36) & 1, 0u);
    EXPECT_TRUE(intervals.empty());
}

}  // namespace
