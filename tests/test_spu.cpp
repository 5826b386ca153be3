// Sound unit: channel formats, timing, volume and pan, capture, the master
// stage, the sound ring, register behaviour and WAV output.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>
#include "runtime.h"
#include "test_files.h"

extern "C" char __start_qm_state[], __stop_qm_state[];

namespace {

// Sample memory the tests own, seen by the sound unit at ARM7 0x02000000.
const u32 MEM_BASE = 0x02000000;
const u32 MEM_SIZE = 0x10000;
u8 sample_mem[MEM_SIZE];

u8 *test_pointer(u32 address) {
    if (address - MEM_BASE < MEM_SIZE) return &sample_mem[address - MEM_BASE];
    return nullptr;
}

enum : u32 { PCM8 = 0, PCM16 = 1, ADPCM = 2, PSG = 3 };
enum : u32 { MANUAL = 0, LOOP = 1, ONE_SHOT = 2 };

u32 cnt(u32 volume, u32 pan, u32 format, u32 repeat = ONE_SHOT, u32 divider = 0, u32 duty = 0) {
    return 0x80000000u | (format << 29) | (repeat << 27) | (duty << 24) | (pan << 16) | (divider << 8) | volume;
}

void reg8(u32 offset, u32 value) { spu_write_reg(offset, value, 1); }
void reg16(u32 offset, u32 value) { spu_write_reg(offset, value, 2); }
void reg32(u32 offset, u32 value) { spu_write_reg(offset, value, 4); }

void start_channel(u32 n, u32 control, u32 source, u16 timer, u16 loop_start, u32 length) {
    const u32 base = n * 16;
    reg32(base + 4, source);
    reg16(base + 8, timer);
    reg16(base + 10, loop_start);
    reg32(base + 12, length);
    reg32(base, control);
}

// A looping PCM8 channel that plays one byte value for ever.
void start_constant(u32 n, u32 address, i8 value, u32 pan, u32 volume = 127) {
    memset(&sample_mem[address - MEM_BASE], (u8)value, 4);
    start_channel(n, cnt(volume, pan, PCM8, LOOP), address, 0xFE00, 0, 1);
}

std::vector<SoundFrame> pull_all() {
    std::vector<u32> words(SOUND_RING_FRAMES);
    const int n = audio_pull(words.data(), (int)words.size());
    std::vector<SoundFrame> frames;
    for (int i = 0; i < n; i++) frames.push_back(SoundFrame{(i16)(words[i] & 0xFFFF), (i16)(words[i] >> 16)});
    return frames;
}

// Runs the given number of output frames and returns what they put in the ring.
std::vector<SoundFrame> mix(u32 frames) {
    sched.cycles += (u64)frames * SPU_CYCLES_PER_FRAME;
    spu_catch_up();
    return pull_all();
}

std::vector<i32> lefts(const std::vector<SoundFrame> &frames) {
    std::vector<i32> v;
    for (const SoundFrame &f : frames) v.push_back(f.left);
    return v;
}

void put16le(u32 address, i32 value) {
    sample_mem[address - MEM_BASE] = (u8)value;
    sample_mem[address - MEM_BASE + 1] = (u8)(value >> 8);
}

bool channel_running(u32 n) { return (spu_read_reg(n * 16 + 3, 1) & 0x80) != 0; }

class Spu : public testing::Test {
protected:
    void SetUp() override {
        memset(sample_mem, 0, sizeof sample_mem);
        spu_host_pointer_hook = test_pointer;
        sched_reset();
        spu_reset();
        sound_ring.read_pos = sound_ring.write_count;
        reg16(0x100, 0x807F);  // master on, volume 127
    }
    void TearDown() override { spu_host_pointer_hook = nullptr; }
};

// ---- PCM ---------------------------------------------------------------------

TEST_F(Spu, Pcm8StartsAfterTwoStepsPlaysEveryByteAndStops) {
    const i8 data[8] = {0x10, -0x10, 0x7F, -0x80, 1, -1, 0x40, 0x20};
    memcpy(sample_mem, data, sizeof data);
    start_channel(0, cnt(127, 0, PCM8), MEM_BASE, 0xFE00, 0, 2);
    std::vector<SoundFrame> out = mix(10);
    const std::vector<i32> expected = {0, 0, 0x1000, -0x1000, 0x7F00, -0x8000, 0x100, -0x100, 0x4000, 0x2000};
    EXPECT_EQ(lefts(out), expected);
    for (const SoundFrame &f : out) EXPECT_EQ(f.right, 0);
    EXPECT_TRUE(channel_running(0));
    out = mix(2);
    EXPECT_EQ(lefts(out), (std::vector<i32>{0, 0}));
    EXPECT_FALSE(channel_running(0));
}

struct TimerCase {
    u16 timer;
    std::vector<i32> bytes_per_frame;  // index of the sample byte heard, -1 for silence
};

TEST_F(Spu, ChannelTimerStepsAtItsRate) {
    const TimerCase cases[] = {
        {0xFE00, {-1, -1, 0, 1, 2, 3}},             // one step per frame
        {0xFF00, {-1, 1, 3, 5, 7}},                 // two steps per frame
        {0xFD00, {-1, -1, -1, -1, 0, 1, 1, 2, 3}},  // two steps per three frames
        {0xFC00, {-1, -1, -1, -1, -1, 0, 0, 1}},    // one step per two frames
    };
    for (const TimerCase &c : cases) {
        SetUp();
        for (u32 i = 0; i < 16; i++) sample_mem[i] = (u8)(i + 1);
        start_channel(0, cnt(127, 0, PCM8), MEM_BASE, c.timer, 0, 4);
        std::vector<i32> expected;
        for (i32 b : c.bytes_per_frame) expected.push_back(b < 0 ? 0 : (b + 1) * 256);
        EXPECT_EQ(lefts(mix((u32)expected.size())), expected) << std::hex << c.timer;
    }
}

struct Pcm16Case {
    u32 repeat;
    std::vector<int> order;  // sample indexes heard after the start delay, -1 stopped
};

TEST_F(Spu, Pcm16OneShotStopsAndLoopReturnsToLoopStart) {
    const i32 samples[4] = {0x1234, -2, 0x7FFF, -0x8000};
    const Pcm16Case cases[] = {
        {ONE_SHOT, {0, 1, 2, 3, -1, -1}},
        {MANUAL, {0, 1, 2, 3, -1}},
        {LOOP, {0, 1, 2, 3, 2, 3, 2, 3}},
    };
    for (const Pcm16Case &c : cases) {
        SetUp();
        for (int i = 0; i < 4; i++) put16le(MEM_BASE + 2 * i, samples[i]);
        // Loop start one word (two samples), one word after it.
        start_channel(0, cnt(127, 0, PCM16, c.repeat), MEM_BASE, 0xFE00, 1, 1);
        std::vector<i32> expected = {0, 0};
        for (int i : c.order) expected.push_back(i < 0 ? 0 : samples[i]);
        EXPECT_EQ(lefts(mix((u32)expected.size())), expected) << "repeat " << c.repeat;
        EXPECT_EQ(channel_running(0), c.repeat == LOOP);
    }
}

// Longer than the 32-byte fifo, with the loop start inside the data: the
// refills must restart at the loop start byte for byte.
TEST_F(Spu, Pcm8LongLoopRefillsAcrossTheLoopPoint) {
    for (u32 i = 0; i < 40; i++) sample_mem[i] = (u8)(i * 3 + 1);
    start_channel(0, cnt(127, 0, PCM8, LOOP), MEM_BASE, 0xFE00, 2, 8);
    std::vector<i32> expected = {0, 0};
    for (u32 i = 0; i < 40; i++) expected.push_back((i8)sample_mem[i] * 256);
    for (int pass = 0; pass < 3; pass++)
        for (u32 i = 8; i < 40; i++) expected.push_back((i8)sample_mem[i] * 256);
    EXPECT_EQ(lefts(mix((u32)expected.size())), expected);
}

TEST_F(Spu, Pcm16LoopFromTheStartRepeatsTheWholeSound) {
    put16le(MEM_BASE, 0x0102);
    put16le(MEM_BASE + 2, -0x0304);
    start_channel(0, cnt(127, 0, PCM16, LOOP), MEM_BASE, 0xFE00, 0, 1);
    EXPECT_EQ(lefts(mix(6)), (std::vector<i32>{0, 0, 0x0102, -0x0304, 0x0102, -0x0304}));
}

TEST_F(Spu, UnreachableSourceReadsAsSilence) {
    start_channel(0, cnt(127, 0, PCM8, LOOP), 0x01000000, 0xFE00, 0, 4);
    for (i32 v : lefts(mix(8))) EXPECT_EQ(v, 0);
}

// ---- IMA-ADPCM ----------------------------------------------------------------

TEST_F(Spu, AdpcmDecodesFromTheHeaderAndStops) {
    // Header: predictor 0, index 0; then nibbles 7, F, 0, 0, 0, 0, 0, 0.
    sample_mem[4] = 0xF7;
    start_channel(0, cnt(127, 0, ADPCM), MEM_BASE, 0xFE00, 0, 2);
    const std::vector<i32> expected = {0, 0, 11, -19, -15, -12, -9, -6, -4, -2, 0};
    EXPECT_EQ(lefts(mix((u32)expected.size())), expected);
    EXPECT_FALSE(channel_running(0));
}

TEST_F(Spu, AdpcmWithLoopStartZeroNeverLoops) {
    sample_mem[4] = 0xF7;
    start_channel(0, cnt(127, 0, ADPCM, LOOP), MEM_BASE, 0xFE00, 0, 2);
    mix(11);
    EXPECT_FALSE(channel_running(0));
}

TEST_F(Spu, AdpcmLoopRestoresThePredictorSavedAtTheLoopStart) {
    // One word before the loop moves the predictor well away from the header's.
    memset(&sample_mem[4], 0x77, 4);
    const u8 loop_word[4] = {0x9A, 0x31, 0xF0, 0x4C};
    memcpy(&sample_mem[8], loop_word, 4);
    start_channel(0, cnt(127, 0, ADPCM, LOOP), MEM_BASE, 0xFE00, 2, 1);
    const std::vector<i32> out = lefts(mix(2 + 8 + 8 * 3));
    const std::vector<i32> first(out.begin() + 10, out.begin() + 18);
    for (int pass = 1; pass < 3; pass++) {
        const std::vector<i32> again(out.begin() + 10 + 8 * pass, out.begin() + 18 + 8 * pass);
        EXPECT_EQ(again, first) << "pass " << pass;
    }
    EXPECT_NE(first[0], 0);
    EXPECT_TRUE(channel_running(0));
}

struct AdpcmEdge {
    u32 header;
    u8 nibbles;
    i32 first, second;
};

TEST_F(Spu, AdpcmPredictorAndIndexStayInRange) {
    const AdpcmEdge cases[] = {
        {0x00580000u | (u16)-0x7FF0, 0xFF, -0x7FFF, -0x7FFF},  // floor is -0x7FFF, not -0x8000
        {0x00587FF0u, 0x77, 0x7FFF, 0x7FFF},
        {0x007F0000u, 0x00, 4095, 7819},                       // header index 127 taken as 88
    };
    for (const AdpcmEdge &c : cases) {
        SetUp();
        memcpy(sample_mem, &c.header, 4);
        sample_mem[4] = c.nibbles;
        start_channel(0, cnt(127, 0, ADPCM), MEM_BASE, 0xFE00, 0, 2);
        const std::vector<i32> out = lefts(mix(4));
        EXPECT_EQ(out[2], c.first) << std::hex << c.header;
        EXPECT_EQ(out[3], c.second) << std::hex << c.header;
    }
}

// ---- Square waves and noise -----------------------------------------------------

std::string signs(const std::vector<i32> &values) {
    std::string s;
    for (i32 v : values) s += v == 0x7FFF ? '+' : v == -0x7FFF ? '-' : v == 0 ? '0' : '?';
    return s;
}

TEST_F(Spu, SquareWaveFollowsTheDuty) {
    const struct {
        u32 duty;
        const char *wave;
    } cases[] = {{0, "------+-------+-"}, {3, "---++++----++++-"}, {6, "+++++++-+++++++-"}, {7, "++++++++++++++++"}};
    for (const auto &c : cases) {
        SetUp();
        start_channel(8, cnt(127, 0, PSG, ONE_SHOT, 0, c.duty), 0, 0xFE00, 0, 0);
        EXPECT_EQ(signs(lefts(mix(16))), c.wave) << "duty " << c.duty;
    }
}

TEST_F(Spu, NoiseChannelsShiftTheirRegister) {
    for (u32 n : {14u, 15u}) {
        SetUp();
        start_channel(n, cnt(127, 0, PSG), 0, 0xFE00, 0, 0);
        EXPECT_EQ(signs(lefts(mix(48))), "--------------++++++++++++++-+++++++++++++--++++") << n;
    }
}

TEST_F(Spu, PsgFormatIsSilentOnChannelsZeroToSeven) {
    start_channel(3, cnt(127, 0, PSG, ONE_SHOT, 0, 3), 0, 0xFE00, 0, 0);
    EXPECT_EQ(signs(lefts(mix(8))), "00000000");
    EXPECT_TRUE(channel_running(3));
}

// ---- Volume, divider, pan -------------------------------------------------------

TEST_F(Spu, VolumeAndDividerScaleWithArithmeticShifts) {
    const struct {
        u32 volume, divider, duty;  // duty 7: +0x7FFF; duty 0: -0x7FFF on the first step
        i32 level;
    } cases[] = {
        {127, 0, 7, 0x7FFF}, {64, 0, 7, 16383}, {1, 0, 7, 255},    {127, 1, 7, 16383}, {127, 2, 7, 8191},
        {127, 3, 7, 2047},   {1, 0, 0, -256},   {1, 3, 0, -16},    {64, 1, 0, -8192},  {0, 0, 7, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        start_channel(8, cnt(c.volume, 0, PSG, ONE_SHOT, c.divider, c.duty), 0, 0xFE00, 0, 0);
        EXPECT_EQ(mix(1)[0].left, c.level) << "volume " << c.volume << " divider " << c.divider;
    }
}

TEST_F(Spu, PanSplitsTheLevel) {
    const struct {
        u32 pan;
        i32 left, right;
    } cases[] = {{0, 16383, 0}, {64, 8191, 8191}, {127, 0, 16383}, {126, 255, 16127}, {1, 16255, 127}};
    for (const auto &c : cases) {
        SetUp();
        start_channel(8, cnt(64, c.pan, PSG, ONE_SHOT, 0, 7), 0, 0xFE00, 0, 0);
        const SoundFrame f = mix(1)[0];
        EXPECT_EQ(f.left, c.left) << "pan " << c.pan;
        EXPECT_EQ(f.right, c.right) << "pan " << c.pan;
    }
}

// ---- Master stage and output selection -----------------------------------------

TEST_F(Spu, MasterVolumeClampsAndEnables) {
    const struct {
        u32 soundcnt, duty;
        i32 left;
    } cases[] = {
        {0x807F, 7, 0x7FFF},   // two full-scale channels: 65,534 clamps
        {0x807F, 0, -0x8000},
        {0x8040, 7, 32767},    // (65,534 x 64) >> 7
        {0x8000, 7, 0},
        {0x007F, 7, 0},        // master enable clear
    };
    for (const auto &c : cases) {
        SetUp();
        reg16(0x100, c.soundcnt);
        start_channel(8, cnt(127, 0, PSG, ONE_SHOT, 0, c.duty), 0, 0xFE00, 0, 0);
        start_channel(9, cnt(127, 0, PSG, ONE_SHOT, 0, c.duty), 0, 0xFE00, 0, 0);
        EXPECT_EQ(mix(1)[0].left, c.left) << std::hex << c.soundcnt;
    }
}

TEST_F(Spu, OutputSourcesSelectChannelsOneAndThree) {
    const struct {
        u32 soundcnt_high;  // bits 8-15 of SOUNDCNT
        i32 left, right;
    } cases[] = {
        {0x00, 14335, 12288},  // mixer: channels 1, 3 and 8
        {0x09, 8192, 4096},    // left channel 1, right channel 3
        {0x06, 4096, 8192},    // left channel 3, right channel 1
        {0x0F, 12288, 12288},  // both
        {0x30, 2047, 0},       // channels 1 and 3 left out of the mixer
        {0x39, 8192, 4096},    // ... but still selectable
    };
    for (const auto &c : cases) {
        SetUp();
        reg8(0x101, 0x80 | c.soundcnt_high);
        start_constant(1, MEM_BASE, 0x40, 64);
        start_constant(3, MEM_BASE + 4, 0x20, 64);
        start_channel(8, cnt(8, 0, PSG, ONE_SHOT, 0, 7), 0, 0xFE00, 0, 0);
        const SoundFrame f = mix(4)[3];
        EXPECT_EQ(f.left, c.left) << std::hex << c.soundcnt_high;
        EXPECT_EQ(f.right, c.right) << std::hex << c.soundcnt_high;
    }
}

// ---- Capture --------------------------------------------------------------------

std::vector<i32> captured16(u32 address, u32 count) {
    std::vector<i32> v;
    for (u32 i = 0; i < count; i++) {
        const u8 *p = &sample_mem[address - MEM_BASE + 2 * i];
        v.push_back((i16)(p[0] | (p[1] << 8)));
    }
    return v;
}

TEST_F(Spu, CaptureAddModeAndSources) {
    const u32 dest = MEM_BASE + 0x1000;
    const struct {
        u32 unit;
        u8 control;
        u32 soundcnt_high;
        i32 heard;     // left for unit 0 (channels pan left), right for unit 1
        i32 captured;
    } cases[] = {
        {0, 0x83, 0x80, 8192, 6144},  // add, records channel 0 + 1; channel 1 heard twice
        {0, 0x83, 0x90, 6144, 6144},  // SOUNDCNT bit 12 removes channel 1's own copy
        {0, 0x82, 0x80, 6144, 4096},  // no add: channel 0 alone is recorded
        {0, 0x81, 0x80, 8192, 8192},  // records the mixer's left sum
        {1, 0x83, 0x80, 8192, 6144},
        {1, 0x83, 0xA0, 6144, 6144},  // SOUNDCNT bit 13
        {1, 0x81, 0x80, 8192, 8192},  // records the mixer's right sum
    };
    for (const auto &c : cases) {
        SetUp();
        reg8(0x101, c.soundcnt_high);
        const u32 pan = c.unit == 0 ? 0 : 127;
        start_constant(c.unit * 2, MEM_BASE, 0x10, pan);
        start_constant(c.unit * 2 + 1, MEM_BASE + 4, 0x08, pan);
        reg32(0x110 + 8 * c.unit, dest);
        reg16(0x114 + 8 * c.unit, 8);  // 8 words: 16 samples
        reg8(0x108 + c.unit, c.control);
        const std::vector<SoundFrame> out = mix(16);
        EXPECT_EQ(c.unit == 0 ? out[5].left : out[5].right, c.heard) << c.unit << " " << std::hex << (int)c.control;
        std::vector<i32> expected = {0, 0};
        expected.resize(16, c.captured);
        EXPECT_EQ(captured16(dest, 16), expected) << c.unit << " " << std::hex << (int)c.control;
        EXPECT_EQ(spu_read_reg(0x108 + c.unit, 1), c.control);
    }
}

TEST_F(Spu, CaptureStagesSixteenBytesAndWrapsAtItsLength) {
    const u32 dest = MEM_BASE + 0x1000;
    start_constant(0, MEM_BASE, 0x10, 0);
    reg16(0x18, 0xFE00);  // unit 0 runs on channel 1's timer
    reg32(0x110, dest);
    reg16(0x114, 8);
    memset(&sample_mem[dest - MEM_BASE], 0xEE, 64);
    reg8(0x108, 0x82);
    mix(7);
    // Seven samples (14 bytes) are still staged.
    for (int i = 0; i < 32; i++) EXPECT_EQ(sample_mem[dest - MEM_BASE + i], 0xEE) << i;
    mix(1);
    EXPECT_EQ(captured16(dest, 8), (std::vector<i32>{0, 0, 4096, 4096, 4096, 4096, 4096, 4096}));
    EXPECT_EQ(sample_mem[dest - MEM_BASE + 16], 0xEE);
    // The second lap starts at the destination again; nothing past 32 bytes.
    memset(&sample_mem[dest - MEM_BASE], 0, 32);
    mix(8 + 8);
    EXPECT_EQ(captured16(dest, 8), std::vector<i32>(8, 4096));
    EXPECT_EQ(sample_mem[dest - MEM_BASE + 32], 0xEE);
}

TEST_F(Spu, CaptureOneShotPcm8StoresHighBytesAndStops) {
    const u32 dest = MEM_BASE + 0x1000;
    start_constant(0, MEM_BASE, 0x12, 0);
    reg16(0x18, 0xFE00);  // unit 0 runs on channel 1's timer
    reg32(0x110, dest);
    reg16(0x114, 0);  // 0 means one word
    reg8(0x108, 0x8E);
    mix(4);
    EXPECT_EQ(spu_read_reg(0x108, 1), 0x0Eu);
    const u8 expected[5] = {0, 0, 0x12, 0x12, 0};
    EXPECT_EQ(memcmp(&sample_mem[dest - MEM_BASE], expected, 5), 0);
    // Stopped: later samples change nothing.
    sample_mem[dest - MEM_BASE] = 0x55;
    mix(8);
    EXPECT_EQ(sample_mem[dest - MEM_BASE], 0x55);
}

TEST_F(Spu, CaptureClampsTheAddedSum) {
    const u32 dest = MEM_BASE + 0x1000;
    start_constant(0, MEM_BASE, 0x7F, 0);
    start_constant(1, MEM_BASE + 4, 0x7F, 0);
    reg32(0x110, dest);
    reg16(0x114, 4);
    reg8(0x108, 0x83);
    const std::vector<SoundFrame> out = mix(8);
    EXPECT_EQ(captured16(dest, 8), (std::vector<i32>{0, 0, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
    EXPECT_EQ(out[4].left, 0x7FFF);
}

TEST_F(Spu, CaptureFormatSwitchWhileRunningStaysInItsBuffer) {
    const u32 dest = MEM_BASE + 0x1000;
    start_constant(0, MEM_BASE, 0x12, 0);
    reg16(0x18, 0xFE00);  // unit 0 runs on channel 1's timer
    reg32(0x110, dest);
    reg16(0x114, 8);
    reg8(0x108, 0x8A);  // PCM8, channel 0
    mix(15);            // 15 bytes staged
    reg8(0x108, 0x82);  // now PCM16 without a restart: the next sample brings two bytes
    mix(1);
    EXPECT_LE(spu.capture[0].staged, 16u);
    u8 expected[16] = {0, 0};
    memset(expected + 2, 0x12, 13);
    expected[15] = 0x00;  // low byte of 0x1200
    EXPECT_EQ(memcmp(&sample_mem[dest - MEM_BASE], expected, 16), 0);
    EXPECT_EQ(spu.capture[0].staged, 1u);
    EXPECT_EQ(spu.capture[0].staging[0], 0x12);
}

// ---- Registers -----------------------------------------------------------------

TEST_F(Spu, RegistersReadBackAsTheUnitShowsThem) {
    reg32(0x0C, 0xFFFFFFFF);
    reg32(0x04, 0xFFFFFFFF);
    reg32(0x08, 0xABCD1234);
    reg32(0x00, 0x7FFFFFFF);
    EXPECT_EQ(spu_read_reg(0x00, 4), 0x7F7F837Fu);
    EXPECT_EQ(spu_read_reg(0x02, 2), 0x7F7Fu);
    EXPECT_EQ(spu_read_reg(0x04, 4), 0u);
    EXPECT_EQ(spu_read_reg(0x08, 4), 0u);
    EXPECT_EQ(spu_read_reg(0x0C, 4), 0u);
    EXPECT_EQ(spu.channel[0].source, 0x07FFFFFCu);
    EXPECT_EQ(spu.channel[0].length, 0x3FFFFFu);
    EXPECT_EQ(spu.channel[0].timer, 0x1234);
    EXPECT_EQ(spu.channel[0].loop_start, 0xABCD);
    reg8(0x09, 0x56);
    EXPECT_EQ(spu.channel[0].timer, 0x5634);

    EXPECT_EQ(spu_read_reg(0x104, 2), 0x200u);
    reg8(0x105, 0xFF);
    EXPECT_EQ(spu_read_reg(0x104, 2), 0x300u);
    reg8(0x104, 0x34);
    EXPECT_EQ(spu_read_reg(0x104, 2), 0x334u);

    reg16(0x100, 0xFFFF);
    reg16(0x102, 0xBEEF);
    EXPECT_EQ(spu_read_reg(0x100, 4), 0xBEEFFFFFu);

    reg16(0x108, 0x7F7F);
    EXPECT_EQ(spu_read_reg(0x108, 2), 0x0F0Fu);
    reg32(0x110, 0xFFFFFFFF);
    reg32(0x114, 0xABCD1234);
    EXPECT_EQ(spu.capture[0].destination, 0x07FFFFFCu);
    EXPECT_EQ(spu.capture[0].length, 0x1234u);
    EXPECT_EQ(spu_read_reg(0x110, 4), 0xFFFFFFFFu);  // the last bytes written
    EXPECT_EQ(spu_read_reg(0x114, 4), 0xABCD1234u);
    EXPECT_EQ(spu_read_reg(0x11E, 4), 0u);           // past the end reads 0
}

TEST_F(Spu, StoppingAChannelSilencesItAtOnce) {
    start_channel(8, cnt(127, 0, PSG, ONE_SHOT, 0, 7), 0, 0xFE00, 0, 0);
    mix(2);
    reg8(0x83, 0x00);
    EXPECT_EQ(spu.channel[8].output, 0);
    EXPECT_FALSE(channel_running(8));
    EXPECT_EQ(lefts(mix(2)), (std::vector<i32>{0, 0}));
}

TEST_F(Spu, CaptureStartTakesItsTimerFromChannelOneOrThree) {
    reg16(0x18, 0xF000);
    reg16(0x38, 0xE000);
    reg8(0x108, 0x80);
    reg8(0x109, 0x80);
    EXPECT_EQ(spu.capture[0].counter, 0xF000u);
    EXPECT_EQ(spu.capture[1].counter, 0xE000u);
}

// ---- Timing and the ring -------------------------------------------------------

TEST_F(Spu, FramesAreMixedPerWholeThousandTwentyFourCycles) {
    const u32 start = sound_ring.write_count;
    sched.cycles += 1023;
    spu_catch_up();
    EXPECT_EQ(sound_ring.write_count - start, 0u);
    // A register access catches up first: the write takes effect at its frame.
    sched.cycles += 1;
    start_channel(8, cnt(127, 0, PSG, ONE_SHOT, 0, 7), 0, 0xFE00, 0, 0);
    EXPECT_EQ(sound_ring.write_count - start, 1u);
    sched.cycles += 1024 * 2 + 1000;
    spu_catch_up();
    EXPECT_EQ(lefts(pull_all()), (std::vector<i32>{0, 0x7FFF, 0x7FFF}));
}

TEST_F(Spu, RegisterReadSeesTheChannelStopAtItsFrame) {
    start_channel(0, cnt(127, 0, PCM8), MEM_BASE, 0xFE00, 0, 1);  // four samples
    sched.cycles = 7 * 1024 - 1;
    EXPECT_TRUE(channel_running(0));
    sched.cycles = 7 * 1024;
    EXPECT_FALSE(channel_running(0));
}

TEST_F(Spu, SchedulerAdvanceCatchesUp) {
    const u32 start = sound_ring.write_count;
    sched.cycles += 2 * 1024;
    sched_advance(0);
    EXPECT_EQ(sound_ring.write_count - start, 2u);
}

TEST_F(Spu, FullRingDropsTheOldestFrames) {
    for (u32 i = 0; i < 4096; i++) put16le(MEM_BASE + 2 * i, (i32)(i * 8) - 16384);
    start_channel(0, cnt(127, 0, PCM16, LOOP), MEM_BASE, 0xFE00, 0, 2048);
    sched.cycles += (u64)(SOUND_RING_FRAMES + 100) * 1024;
    spu_catch_up();
    std::vector<u32> words(10);
    ASSERT_EQ(audio_pull(words.data(), 10), 10);
    // Frame k (counted from 1) plays sample k - 3; the first 100 were dropped.
    auto sample = [](u32 k) { return (u16)((((k - 3) % 4096) * 8) - 16384); };
    for (u32 i = 0; i < 10; i++) EXPECT_EQ(words[i], sample(101 + i)) << i;
    std::vector<u32> rest(SOUND_RING_FRAMES);
    ASSERT_EQ(audio_pull(rest.data(), (int)rest.size()), (int)SOUND_RING_FRAMES - 10);
    EXPECT_EQ(rest[0], sample(111));
    EXPECT_EQ(rest[SOUND_RING_FRAMES - 11], sample(SOUND_RING_FRAMES + 100));
    EXPECT_EQ(audio_pull(rest.data(), (int)rest.size()), 0);
    EXPECT_EQ(audio_pull(rest.data(), 0), 0);
    EXPECT_EQ(audio_pull(rest.data(), -5), 0);
}

TEST_F(Spu, PulledWordsCarryLeftLowAndRightHigh) {
    start_channel(8, cnt(127, 0, PSG, ONE_SHOT, 0, 0), 0, 0xFE00, 0, 0);    // -0x7FFF left
    start_channel(9, cnt(64, 127, PSG, ONE_SHOT, 0, 7), 0, 0xFE00, 0, 0);   // 16383 right
    sched.cycles += 1024;
    spu_catch_up();
    u32 word = 0;
    ASSERT_EQ(audio_pull(&word, 1), 1);
    EXPECT_EQ(word, 0x3FFF8001u);
}

TEST_F(Spu, ReadPositionAheadOfTheWriteCountMeansEmpty) {
    sched.cycles += 4 * 1024;
    spu_catch_up();
    sound_ring.read_pos = sound_ring.write_count + 1000;  // as after a damaged state
    std::vector<u32> words(16);
    EXPECT_EQ(audio_pull(words.data(), 16), 0);
    sched.cycles += 3 * 1024;
    spu_catch_up();
    EXPECT_EQ(audio_pull(words.data(), 16), 3);
}

TEST(SpuState, MachineStateLivesInTheStateSection) {
    auto inside = [](const void *p, size_t size) {
        return (const char *)p >= __start_qm_state && (const char *)p + size <= __stop_qm_state;
    };
    EXPECT_TRUE(inside(&spu, sizeof spu));
    EXPECT_TRUE(inside(&sound_ring, sizeof sound_ring));
}

// ---- QM_SPULOG -------------------------------------------------------------------

TEST_F(Spu, SpulogPrintsEvery32768Frames) {
    // A child of its own, so that QM_SPULOG is read fresh.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QM_SPULOG", "1", 1);
            start_channel(0, 0xE040007F, MEM_BASE, 0xFE00, 1, 2);
            reg32(0x110, 0x02001000);
            reg16(0x114, 3);
            reg8(0x108, 0x02);
            sched.cycles += 32767 * 1024;
            spu_catch_up();
            fprintf(stderr, "-\n");
            sched.cycles += 1024;
            spu_catch_up();
            exit(0);
        },
        testing::ExitedWithCode(0),
        "-\n\\[spu\\] cnt 807f cap 02/00 dad 2001000/0000000 len 3/0 \\| c0 e040007f 2000000 tfe00 p1 l2 "
        "c1 00000000 0000000 t0000 p0 l0 c2 00000000 0000000 t0000 p0 l0 c3 00000000 0000000 t0000 p0 l0 "
        "out 0 0\n");
    GTEST_FLAG_SET(death_test_style, style);
}

// ---- WAV output ------------------------------------------------------------------

std::string temp_path(const char *name) {
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qm-spu-" + std::to_string(getpid()) + "-" + name;
}

u32 le32(const std::vector<u8> &d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | ((u32)d[at + 3] << 24);
}

TEST(SpuWav, HeaderOfOneSecond) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(wav_write_header(f, 32728), 0);
    rewind(f);
    u8 h[44];
    ASSERT_EQ(fread(h, 1, 44, f), 44u);
    fclose(f);
    const u8 expected[44] = {'R', 'I', 'F', 'F', 0x84, 0xFF, 0x01, 0x00,  // 130,948
                             'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                             0xD8, 0x7F, 0x00, 0x00,                     // 32,728
                             0x60, 0xFF, 0x01, 0x00,                     // 130,912
                             4, 0, 16, 0, 'd', 'a', 't', 'a', 0x60, 0xFF, 0x01, 0x00};
    EXPECT_EQ(memcmp(h, expected, 44), 0);
}

class SpuWavRun : public Spu {
protected:
    std::string path = temp_path("run.wav");
    std::vector<SoundFrame> expected;

    // One emulated frame's worth of sound, then the per-frame WAV flush;
    // remembers what the ring held so the file can be compared with it.
    void frame_and_flush(u32 frames) {
        sched.cycles += (u64)frames * SPU_CYCLES_PER_FRAME;
        spu_catch_up();
        for (u32 i = sound_ring.read_pos; i != sound_ring.write_count; i++)
            expected.push_back(sound_ring.frames[i & (SOUND_RING_FRAMES - 1)]);
        wav_flush();
    }
    void TearDown() override {
        wav_close();
        unlink(path.c_str());
        Spu::TearDown();
    }
};

TEST_F(SpuWavRun, RecordsEveryFrameAndTheSpeakersGetNone) {
    start_channel(14, cnt(127, 20, PSG), 0, 0xFF00, 0, 0);
    start_channel(8, cnt(90, 100, PSG, ONE_SHOT, 0, 2), 0, 0xFE00, 0, 0);
    ASSERT_EQ(wav_open(path.c_str()), 0);
    std::vector<u32> words(8192);
    for (int i = 0; i < 70; i++) {  // a little over one second
        frame_and_flush(547);
        EXPECT_EQ(audio_pull(words.data(), 8192), 0);
    }
    const u32 frames = (u32)expected.size();
    ASSERT_EQ(frames, 70u * 547);

    // Before the close the header already counts the first second.
    std::vector<u8> d = file_bytes(path);
    EXPECT_GE(le32(d, 40), 32728u * 4);
    EXPECT_LE(le32(d, 40), d.size() - 44);

    wav_close();
    d = file_bytes(path);
    ASSERT_EQ(d.size(), 44 + (size_t)frames * 4);
    EXPECT_EQ(le32(d, 4), frames * 4 + 36);
    EXPECT_EQ(le32(d, 40), frames * 4);
    for (u32 i = 0; i < frames; i++) {
        const i16 l = (i16)(d[44 + 4 * i] | (d[45 + 4 * i] << 8));
        const i16 r = (i16)(d[46 + 4 * i] | (d[47 + 4 * i] << 8));
        ASSERT_EQ(l, expected[i].left) << i;
        ASSERT_EQ(r, expected[i].right) << i;
    }
    // Recording has ended: the frontend gets the sound again.
    sched.cycles += 5 * 1024;
    spu_catch_up();
    EXPECT_EQ(audio_pull(words.data(), 8192), 5);
}

// A file already at the path is replaced only by a playable recording:
// before the first full second it is still there as it was.
TEST_F(SpuWavRun, AnOldFileStaysUntilTheRecordingHoldsSound) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("an older recording", f);
    fclose(f);
    start_channel(8, cnt(127, 0, PSG, ONE_SHOT, 0, 3), 0, 0xFD00, 0, 0);
    ASSERT_EQ(wav_open(path.c_str()), 0);
    frame_and_flush(547);
    std::vector<u8> d = file_bytes(path);
    EXPECT_EQ(std::string(d.begin(), d.end()), "an older recording");
    wav_close();
    d = file_bytes(path);
    ASSERT_EQ(d.size(), 44u + 547 * 4);
    EXPECT_EQ(le32(d, 40), 547u * 4);
}

TEST_F(SpuWavRun, SoxReadsTheFile) {
    if (system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    start_channel(8, cnt(127, 0, PSG, ONE_SHOT, 0, 3), 0, 0xFD00, 0, 0);
    ASSERT_EQ(wav_open(path.c_str()), 0);
    for (int i = 0; i < 10; i++) frame_and_flush(547);
    wav_close();
    std::string cmd;
    for (const char *o : {"r", "c", "b", "s", "e"}) cmd += std::string("sox --i -") + o + " '" + path + "'; ";
    cmd = "(" + cmd + ") 2>&1 | tr '\\n' ' '";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[256] = {};
    const size_t n = fread(out, 1, sizeof out - 1, p);
    out[n] = 0;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_STREQ(out, "32728 2 16 5470 Signed Integer PCM ");
    // And its samples are ours: sox's statistics see a full-scale square wave.
    const std::string stat = "sox '" + path + "' -n stat 2>&1 | grep -E '^(Maximum|Minimum) amplitude'";
    p = popen(stat.c_str(), "r");
    ASSERT_NE(p, nullptr);
    const size_t m = fread(out, 1, sizeof out - 1, p);
    out[m] = 0;
    pclose(p);
    EXPECT_NE(strstr(out, "Maximum amplitude:     0.999969"), nullptr) << out;
    EXPECT_NE(strstr(out, "Minimum amplitude:    -0.999969"), nullptr) << out;
}

TEST(SpuWav, OpenFailureIsReported) {
    const std::string path = temp_path("no-such-dir") + "/x.wav";
    testing::internal::CaptureStderr();
    EXPECT_EQ(wav_open(path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write " + path + "\n");
}

TEST_F(SpuWavRun, FailedWriteIsReportedAndLeavesAConsistentHeader) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares our file name
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            start_channel(8, cnt(127, 0, PSG, ONE_SHOT, 0, 3), 0, 0xFE00, 0, 0);
            if (wav_open(path.c_str()) != 0) exit(3);
            frame_and_flush(100);  // 400 bytes: fits
            frame_and_flush(2000);  // 8,000 bytes: does not
            // Recording stopped: the sound goes to the frontend again.
            sched.cycles += 7 * 1024;
            spu_catch_up();
            u32 words[16];
            exit(audio_pull(words, 16) == 7 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "cannot write .*run\\.wav \\(File too large\\); WAV recording stopped\n");
    const std::vector<u8> d = file_bytes(path);
    ASSERT_GE(d.size(), 44u + 400);
    EXPECT_EQ(memcmp(d.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(d, 40), 400u);  // the frames known to be in the file
    EXPECT_EQ(le32(d, 4), 436u);
}

}  // namespace
