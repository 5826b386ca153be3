// The microphone analysis over rings the tests fill: tones give their rates
// and levels, crossing intervals land in their classes, the profile table
// decides with the streak rules, and a ring position outside the ring or a
// malformed record never reads past the samples or traps.
#include "guest_fixture.h"
#include <cmath>
#include <vector>

namespace {

constexpr u32 STATE = 0x0205AD60;
constexpr u32 RULE_SET = 0x0205729C;
constexpr u32 PARAMS = 0x02100000;
constexpr u32 RING = 0x02101000;
constexpr u32 LAST_SAMPLE = 0x027FFF90;

struct Reading {
    u32 pitch, peak, streak, rate, loud, longest;
    u8 bins[4];
};

class MicAnalysis : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        bind(0, 1024, 4189);
    }
    void bind(u32 type, u32 size, u32 period) {
        mem_write32(PARAMS + 0, type);
        mem_write32(PARAMS + 4, RING);
        mem_write32(PARAMS + 8, size);
        mem_write32(PARAMS + 12, period);
        R(0) = PARAMS;
        call(mic_analysis_init);
    }
    void ring(const std::vector<u8> &samples, u32 pos) {
        for (u32 i = 0; i < samples.size(); i++) mem_write8(RING + i, samples[i]);
        mem_write32(LAST_SAMPLE, RING + pos);
    }
    u32 step() {
        call(mic_analysis_step);
        return R(0);
    }
    Reading reading() {
        Reading r{mem_read8(STATE), mem_read32(STATE + 4), mem_read32(STATE + 16), mem_read32(STATE + 20),
                  mem_read32(STATE + 24), mem_read32(STATE + 28), {}};
        for (int j = 0; j < 4; j++) r.bins[j] = mem_read8(STATE + 32 + j);
        return r;
    }
};

// A sine of f Hz at 8,000 samples a second around the silence level 127.
std::vector<u8> tone(double f, int amplitude, u32 size = 1024) {
    std::vector<u8> s(size);
    for (u32 i = 0; i < size; i++)
        s[i] = (u8)std::lround(127 + amplitude * std::sin(2 * M_PI * f * i / 8000.0));
    return s;
}

// Low everywhere, one high sample at each given index: a crossing there.
std::vector<u8> pulses(const std::vector<u32> &at, int amplitude = 100) {
    std::vector<u8> s(1024, (u8)(127 - amplitude));
    for (u32 i : at) s[i] = (u8)(127 + amplitude);
    return s;
}

// Square periods: each half low then half high, so a crossing starts each
// high half; the interval between two crossings is the mean of two periods.
std::vector<u8> squares(const std::vector<std::pair<int, int>> &runs, int amplitude) {
    std::vector<u8> s;
    for (auto [period, count] : runs)
        for (int c = 0; c < count; c++) {
            s.insert(s.end(), period / 2, (u8)(127 - amplitude));
            s.insert(s.end(), period - period / 2, (u8)std::min(254, 127 + amplitude));
        }
    s.resize(1024, (u8)(127 - amplitude));
    return s;
}

TEST_F(MicAnalysis, SampleRoutines) {
    const struct { u32 in, clamped, deviation; } cases[] = {
        {0, 0, 127}, {127, 127, 0}, {128, 128, 1}, {254, 254, 127}, {255, 254, 127}};
    for (const auto &c : cases) {
        R(0) = c.in;
        call(mic_sample_clamp_u8);
        EXPECT_EQ(R(0), c.clamped);
        call(mic_sample_deviation_u8);
        EXPECT_EQ(R(0), c.deviation) << c.in;
    }
}

TEST_F(MicAnalysis, InitEnableDisable) {
    for (u32 off : {4u, 20u, 24u, 28u}) mem_write32(STATE + off, 77);
    mem_write8(STATE, 9);
    mem_write32(STATE + 16, 2);
    mem_write32(STATE + 32, 0x01020304);
    R(0) = PARAMS + 0x40;
    call(mic_analysis_init);
    EXPECT_EQ(mem_read32(STATE + 8), PARAMS + 0x40);
    EXPECT_EQ(mem_read32(STATE + 12), 1u);
    EXPECT_EQ(mem_read8(STATE), 0);
    EXPECT_EQ(mem_read32(STATE + 16), 0u);
    EXPECT_EQ(mem_read32(STATE + 32), 0u);
    for (u32 off : {4u, 20u, 24u, 28u}) EXPECT_EQ(mem_read32(STATE + off), 77u) << off;

    mem_write8(STATE, 5);
    mem_write32(STATE + 16, 1);
    call(mic_analysis_disable);
    call(mic_analysis_is_enabled);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read8(STATE), 0);
    EXPECT_EQ(mem_read32(STATE + 16), 0u);
    // Disabling again while off changes nothing.
    mem_write8(STATE, 5);
    mem_write32(STATE + 16, 1);
    call(mic_analysis_disable);
    EXPECT_EQ(mem_read8(STATE), 5);
    EXPECT_EQ(mem_read32(STATE + 16), 1u);
    call(mic_analysis_enable);
    call(mic_analysis_is_enabled);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(STATE + 8), PARAMS + 0x40);
}

TEST_F(MicAnalysis, DisabledStepWritesNothing) {
    ring(tone(500, 120), 0);
    mem_write8(STATE, 42);
    mem_write32(STATE + 4, 3);
    call(mic_analysis_disable);
    mem_write8(STATE, 42);
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(mem_read8(STATE), 42);
    EXPECT_EQ(mem_read32(STATE + 4), 3u);
}

TEST_F(MicAnalysis, SilenceGivesNothing) {
    ring(std::vector<u8>(1024, 127), 300);
    EXPECT_EQ(step(), 0u);
    const Reading r = reading();
    EXPECT_EQ(r.peak, 0u);
    EXPECT_EQ(r.rate, 0u);
    EXPECT_EQ(r.loud, 0u);
    EXPECT_EQ(r.streak, 0u);
    for (u8 b : r.bins) EXPECT_EQ(b, 0);
}

// Eight times the crossings in 0.128 s: 1.024 times the tone's frequency;
// the peak is the tone's amplitude, and near-full-scale samples count as
// loud.
TEST_F(MicAnalysis, TonesGiveTheirRatesAndLevels) {
    const struct { double f; int amplitude; } cases[] = {{250, 60}, {500, 100}, {1000, 127}, {2000, 40}};
    for (const auto &c : cases) {
        ring(tone(c.f, c.amplitude), 512);
        step();
        const Reading r = reading();
        EXPECT_EQ(r.rate, (u32)(c.f * 1.024)) << c.f;
        EXPECT_EQ(r.peak, (u32)c.amplitude) << c.f;
        if (c.amplitude < 125) EXPECT_EQ(r.loud, 0u) << c.f;
        else EXPECT_GT(r.loud, 0u) << c.f;
    }
}

// Signed samples: silence at 0, -128 is the loudest.
TEST_F(MicAnalysis, SignedSamples) {
    bind(1, 1024, 4189);
    std::vector<u8> s = tone(500, 100);
    for (u8 &b : s) b = (u8)(i8)((int)b - 127);
    s[1000] = 0x80;
    ring(s, 0);
    step();
    const Reading r = reading();
    EXPECT_EQ(r.peak, 128u);
    EXPECT_NEAR((double)(i32)r.rate, 500, 16);
}

// The first two crossings of the older segment give no interval; the third
// gives one, which lands in the class whose range holds it (w = 25 samples).
TEST_F(MicAnalysis, IntervalClasses) {
    const struct { u32 d; int bin; } cases[] = {{25, 0}, {26, 1}, {50, 1}, {51, 2}, {75, 2}, {76, 3}, {100, 3}, {101, -1}};
    for (const auto &c : cases) {
        ring(pulses({10, 20, 20 + c.d}), 0);
        step();
        const Reading r = reading();
        EXPECT_EQ(r.longest, c.d);
        EXPECT_EQ(r.rate, 3u * 8);
        for (int j = 0; j < 4; j++) EXPECT_EQ(r.bins[j], j == c.bin ? 1 : 0) << c.d << " bin " << j;
    }
}

// Across the ring's end: the newer segment's first crossing counts from the
// older segment's last one.
TEST_F(MicAnalysis, IntervalAcrossTheRingEnd) {
    ring(pulses({600, 700, 1020, 5}), 500);
    step();
    const Reading r = reading();
    EXPECT_EQ(r.rate, 4u * 8);
    EXPECT_EQ(r.longest, 320u);  // 1020 - 700; the wrap gives 9 (5 - (1020 - 1024))
    EXPECT_EQ(r.bins[0], 1);
}

// A quiet recent stretch counts no crossings even when the window held a loud
// tone: 30 is quiet, 31 is not.
TEST_F(MicAnalysis, PeakGatesTheWindow) {
    for (int quiet : {30, 31}) {
        std::vector<u8> s = tone(500, 120);
        for (u32 i = 896; i < 1024; i++) s[i] = (u8)(127 + (i & 1 ? quiet : 0));
        ring(s, 0);
        step();
        const Reading r = reading();
        EXPECT_EQ(r.peak, (u32)quiet);
        if (quiet == 30) EXPECT_EQ(r.rate, 0u);
        else EXPECT_GT(r.rate, 100u);
    }
}

// 40 periods of 16 samples, 6 of 40 and 9 of 16: 55 crossings (rate 440),
// 46 short intervals, 7 of 28 or 40 samples, the longest 40. That matches the
// 400-499 profile; the level is 440 / 7 - 13 = 49.
std::vector<u8> voice(int amplitude) { return squares({{16, 40}, {40, 6}, {16, 9}}, amplitude); }

TEST_F(MicAnalysis, ProfileAndStreakRules) {
    const struct { u8 set; int amplitude; std::vector<u32> levels; } cases[] = {
        {0, 60, {0, 49, 49}},      // one detection is enough before levels
        {1, 60, {0, 0, 0}},        // set 1 wants a peak of 125
        {1, 127, {0, 0, 49, 49}},  // and two detections first
        {2, 127, {0, 0, 49}},
        {3, 127, {0, 0, 0}},  // no such rule set: nothing is detected
    };
    for (const auto &c : cases) {
        bind(0, 1024, 4189);
        mem_write8(RULE_SET, c.set);
        ring(voice(c.amplitude), 0);
        for (size_t i = 0; i < c.levels.size(); i++) EXPECT_EQ(step(), c.levels[i]) << (int)c.set << " step " << i;
        const Reading r = reading();
        EXPECT_EQ(r.rate, 440u);
        EXPECT_EQ(r.bins[0], 46);
        EXPECT_EQ(r.bins[1], 7);
        EXPECT_EQ(r.longest, 40u);
    }
}

TEST_F(MicAnalysis, StreakRestartsAfterAQuietStep) {
    mem_write8(RULE_SET, 1);
    ring(voice(127), 0);
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(step(), 0u);
    ring(std::vector<u8>(1024, 127), 0);
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(reading().streak, 0u);
    ring(voice(127), 0);
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(step(), 49u);
}

// Before the ARM7 stores its first sample the last-sample word is 0: that is
// no reading, not a walk through the memory before the ring.
TEST_F(MicAnalysis, PositionOutsideTheRingIsNoData) {
    mem_write8(RULE_SET, 0);
    ring(voice(60), 0);
    step();
    EXPECT_EQ(step(), 49u);
    for (u32 last : {0u, RING + 1024, RING - 1}) {
        mem_write32(LAST_SAMPLE, last);
        EXPECT_EQ(step(), 0u);
        EXPECT_EQ(reading().pitch, 0u);
        EXPECT_EQ(reading().streak, 0u);
    }
}

// A period of 0 and a ring shorter than 10 bytes divide by zero in the
// game's arithmetic; the guest division gives the dividend and the step
// completes.
TEST_F(MicAnalysis, MalformedRecordCompletes) {
    bind(0, 1024, 0);
    ring(tone(500, 100), 100);
    step();
    bind(0, 8, 4189);
    ring(tone(500, 100, 8), 3);
    EXPECT_EQ(step(), 0u);
}

}  // namespace
