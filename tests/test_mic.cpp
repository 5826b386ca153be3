// The microphone: gain and the 12-bit result, the level meter, the capture
// ring's hand-off and stall rules, and QM_MICWAV files (a data length
// bounded by the file's size).
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>
#include "frontend.h"

namespace {

class Mic : public testing::Test {
protected:
    std::string wav = testing::TempDir() + "qm-mic-" + std::to_string(getpid()) + ".wav";
    void SetUp() override {
        unsetenv("QM_MICWAV");
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        mic_wav_forget();
    }
    void TearDown() override {
        unsetenv("QM_MICWAV");
        mic_wav_forget();
        remove(wav.c_str());
    }
    // A RIFF file with a "fmt " chunk of odd length, then "data" claiming
    // data_length bytes of which the given samples are present.
    void write_wav(const std::vector<i16> &samples, u32 data_length) {
        FILE *f = fopen(wav.c_str(), "wb");
        auto u32le = [&](u32 v) { fwrite(&v, 4, 1, f); };
        fwrite("RIFF", 1, 4, f);
        u32le(36 + data_length);
        fwrite("WAVE", 1, 4, f);
        fwrite("fmt ", 1, 4, f);
        u32le(3);
        fwrite("abc\0", 1, 4, f);  // odd length plus its pad byte
        fwrite("data", 1, 4, f);
        u32le(data_length);
        fwrite(samples.data(), 2, samples.size(), f);
        fclose(f);
        setenv("QM_MICWAV", wav.c_str(), 1);
    }
    // Samples pushed through the capture callback as SDL's thread would.
    static void capture(const std::vector<i16> &samples) {
        mic_capture_callback(nullptr, (u8 *)samples.data(), (int)(samples.size() * 2));
    }
};

TEST_F(Mic, GainAndTheTwelveBitResult) {
    struct Case {
        int sensitivity;
        i16 sample;
        i32 out;
    } cases[] = {
        {0, 0, 2048},       {1, 0, 2048},         {2, -32768, 0},      {2, 32767, 4095},
        {1, 160, 2048 + 60}, {1, -160, 2048 - 60}, {0, -9, 2048 - 2},  // (-9 x 2) >> 4 = -2 (toward minus infinity)
        {5, 1600, 2048 + 1800}, {-3, 1600, 2048 + 200},  // clamped to High and Low
    };
    write_wav({0}, 2);
    for (const Case &c : cases) {
        mic_wav_forget();
        write_wav({c.sample}, 2);
        EXPECT_EQ(mic_configure(0, c.sensitivity), 1);  // a WAV plays whatever the setting says
        i32 out = -1;
        ASSERT_EQ(mic_sample(&out), 1);
        EXPECT_EQ(out, c.out) << c.sensitivity << " " << c.sample;
    }
}

TEST_F(Mic, WavLevelRisesAndDecays) {
    std::vector<i16> s(64, 0);
    s[0] = 16000;  // x 6 >> 4 = 6000: the meter's top
    write_wav(s, 128);
    mic_configure(0, 1);
    i32 out;
    mic_sample(&out);
    EXPECT_EQ(mic_level(), 2047);
    EXPECT_EQ(mic_level_percent(), 100);
    for (int i = 1; i < 64; i++) mic_sample(&out);  // positions 16, 32, 48 and 0 again: -4
    EXPECT_EQ(mic_level(), 2047 - 4);
    mic_sample(&out);  // the file wraps: the loud sample again
    EXPECT_EQ(out, 4095);
}

TEST_F(Mic, WavDataLengthIsBoundedByTheFile) {
    write_wav({100, 200, 300}, 0x7FFFFFF0u);  // a header that claims 2 GiB
    testing::internal::CaptureStderr();
    EXPECT_EQ(mic_configure(0, 1), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("(3 samples)"), std::string::npos) << log;
    i32 a, b, c, d;
    mic_sample(&a);
    mic_sample(&b);
    mic_sample(&c);
    mic_sample(&d);
    EXPECT_EQ(a, 2048 + (100 * 6 >> 4));
    EXPECT_EQ(c, 2048 + (300 * 6 >> 4));
    EXPECT_EQ(d, a);
}

TEST_F(Mic, NotAWavOrMissingFileGivesNoMicrophone) {
    FILE *f = fopen(wav.c_str(), "wb");
    fputs("RIFX....WAVEdata", f);
    fclose(f);
    setenv("QM_MICWAV", wav.c_str(), 1);
    EXPECT_EQ(mic_configure(0, 1), 0);
    i32 out = 77;
    EXPECT_EQ(mic_sample(&out), 0);
    EXPECT_EQ(out, 77);
    mic_wav_forget();
    setenv("QM_MICWAV", (wav + ".missing").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mic_configure(0, 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[mic] can't open"), std::string::npos);
    EXPECT_EQ(mic_level_percent(), 0);
}

TEST_F(Mic, AMissingDeviceNameOpensTheDefault) {
    const char *driver = getenv("SDL_AUDIODRIVER");
    if (!driver || strcmp(driver, "dummy") != 0) GTEST_SKIP() << "needs SDL's dummy driver";
    mic_device_set("a microphone that was unplugged");
    testing::internal::CaptureStderr();
    EXPECT_EQ(mic_configure(1, 1), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[mic] listening to "), std::string::npos) << log;
    EXPECT_EQ(log.find("unplugged"), std::string::npos) << log;
    EXPECT_STREQ(mic_device_setting(), "a microphone that was unplugged");
    // The device goes away: one line, and the game keeps the last sample.
    i32 before, after;
    mic_sample(&before);
    testing::internal::CaptureStderr();
    mic_device_removed(2);  // SDL's id of the first opened device
    mic_device_removed(2);
    const std::string gone = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(gone.begin(), gone.end(), '\n'), 1) << gone;
    EXPECT_EQ(mic_sample(&after), 1);
    EXPECT_EQ(after, before);
    mic_device_set("");
    mic_configure(0, 1);
}

// Run with SDL_AUDIODRIVER=none: SDL's audio cannot start at all.
TEST(MicNoAudio, NoCaptureDeviceMeansNoMicrophone) {
    const char *driver = getenv("SDL_AUDIODRIVER");
    if (!driver || strcmp(driver, "none") != 0) GTEST_SKIP() << "needs SDL_AUDIODRIVER=none";
    EXPECT_EQ(mic_device_count(), 0);
    EXPECT_EQ(mic_configure(1, 1), 0);
    EXPECT_EQ(mic_active(), 0);
    i32 out = 5;
    EXPECT_EQ(mic_sample(&out), 0);
    EXPECT_EQ(out, 5);
}

TEST_F(Mic, CaptureLevelDecaysThenTakesThePeak) {
    mic_configure(0, 2);  // gain 18
    capture({0});
    const i32 base = mic_level();
    capture({100, -200, 50});  // |(-200 x 18) >> 4| = 225
    EXPECT_EQ(mic_level(), std::max(225, base - (base >> 3) - 1));
    capture({0});  // decay: 225 - 28 - 1
    EXPECT_EQ(mic_level(), 225 - 28 - 1);
}

}  // namespace
