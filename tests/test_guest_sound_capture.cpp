// Output capture against the scripted sound driver, and the capture effects
// against reference versions written here from their descriptions.
#include <algorithm>
#include <random>
#include <vector>
#include "guest_sound_driver.h"

namespace {

const u32 CAPTURE = 0x0205E050, FX = 0x020574BC, BUFFER = 0x02120000, CALLBACK = 0x02300700;

struct Portion {
    u32 p0, p1, size, format, arg;
};
std::vector<Portion> portions;
void capture_callback(CpuContext *c) {
    portions.push_back({c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(c->r[13])});
}

class SoundCapture : public SoundDriverTest {
protected:
    void SetUp() override {
        SoundDriverTest::SetUp();
        portions.clear();
        dispatch_register_host(CALLBACK, 0, capture_callback);
        fn(snd_init);
        driver.step();
        fn(snd_resources_init);
        fn(snd_capture_reset);
        // The program's data: mode 0 with its routine, no hooks.
        mem_write32(FX + 0, 0);
        mem_write32(FX + 4, FN_PTR(snd_fx_none));
        for (u32 k = 8; k < 24; k += 4) mem_write32(FX + k, 0);
    }
    u32 fn(GuestFn f, std::initializer_list<u32> args = {}, std::initializer_list<u32> stack = {}) {
        return call_with(f, args, stack);
    }
    void send() {
        fn(snd_flush_commands, {1});
        driver.step();
    }
    // The driver's alarm notification, taken by the FIFO interrupt.
    void alarm(u32 n) {
        ASSERT_TRUE(driver.fire_alarm(n));
        call(pxi_fifo_recv_handler);
    }
};

TEST_F(SoundCapture, AnEffectCaptureOverHalvesOfOneBuffer) {
    for (u32 i = 0; i < 4096; i += 4) mem_write32(BUFFER + i, 0x12345678);
    ASSERT_EQ(fn(snd_capture_start_effect, {BUFFER, 4096, 0, 32000}, {2, CALLBACK, 0x99}), 1u);
    for (u32 i = 0; i < 4096; i += 4) ASSERT_EQ(mem_read32(BUFFER + i), 0u);
    send();
    const auto ch = driver.records_of(14);
    ASSERT_EQ(ch.size(), 2u);
    // channel | timer << 16, data, volume << 24 | length, pan << 16 | loop << 26 | format << 24
    EXPECT_EQ(ch[0].arg, (std::array<u32, 4>{512u << 16 | 1, BUFFER, 127u << 24 | 512, 0u << 16 | 1u << 26 | 1u << 24}));
    EXPECT_EQ(ch[1].arg, (std::array<u32, 4>{512u << 16 | 3, BUFFER + 2048, 127u << 24 | 512, 127u << 16 | 1u << 26 | 1u << 24}));
    const auto cap = driver.records_of(17);
    ASSERT_EQ(cap.size(), 2u);
    EXPECT_EQ(cap[0].arg[0], BUFFER);
    EXPECT_EQ(cap[1].arg[2] >> 31, 1u) << "unit 1";
    const auto al = driver.records_of(18);
    ASSERT_EQ(al.size(), 1u);
    EXPECT_EQ(al[0].arg[0], 0u);
    EXPECT_EQ(al[0].arg[1], 8192u + 256);
    EXPECT_EQ(al[0].arg[2], 8192u);
    EXPECT_EQ(driver.records_of(25).back().arg, (std::array<u32, 4>{1, 2, 1, 1}));
    EXPECT_EQ(driver.records_of(12).back().arg, (std::array<u32, 4>{0xA, 3, 1, 0}));
    EXPECT_EQ(driver.records_of(26).back().arg[0], 0xAu);

    // Without a capture thread the callback runs from the alarm itself.
    for (int i = 0; i < 3; i++) alarm(0);
    ASSERT_EQ(portions.size(), 3u);
    const u32 offsets[] = {0, 1024, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(portions[i].p0, BUFFER + offsets[i]);
        EXPECT_EQ(portions[i].p1, BUFFER + 2048 + offsets[i]);
        EXPECT_EQ(portions[i].size, 1024u);
        EXPECT_EQ(portions[i].arg, 0x99u);
    }

    // A new effect stops the old one first.
    ASSERT_EQ(fn(snd_capture_start_effect, {BUFFER, 4096, 0, 32000}, {2, CALLBACK, 0x98}), 1u);
    EXPECT_EQ(driver.records_of(13).back().arg, (std::array<u32, 4>{0xA, 3, 1, 0}));
    EXPECT_EQ(driver.in_flight(), 0u) << "the stop waited for the driver";
    EXPECT_EQ(mem_read32(CAPTURE + 44), 0u) << "alarm 0 again";

    // Stopped: reservations back, the normal mix restored, a late alarm ignored.
    fn(snd_capture_stop_effect);
    send();
    EXPECT_EQ(mem_read32(CAPTURE), 0u);
    EXPECT_EQ(driver.records_of(25).back().arg, (std::array<u32, 4>{0, 0, 0, 0}));
    EXPECT_EQ(mem_read32(0x02060D90) | mem_read32(0x02060D94) | mem_read32(0x02060D98), 0u);
    EXPECT_FALSE(driver.fire_alarm(0));
}

TEST_F(SoundCapture, AStartWithoutItsChannelsGivesEverythingBack) {
    ASSERT_EQ(fn(snd_lock_channels, {0x8}), 1u);
    EXPECT_EQ(fn(snd_capture_start_effect, {BUFFER, 4096, 0, 32000}, {2, CALLBACK, 0}), 0u);
    EXPECT_EQ(mem_read32(0x02060D90), 0u) << "alarm";
    EXPECT_EQ(mem_read32(0x02060D94), 0u) << "capture units";
    EXPECT_EQ(mem_read32(CAPTURE), 0u);
    fn(snd_unlock_channels, {0x8});
    fn(snd_alloc_captures, {1});
    EXPECT_EQ(fn(snd_capture_start_effect, {BUFFER, 4096, 0, 32000}, {2, CALLBACK, 0}), 0u);
    EXPECT_EQ(mem_read32(0x02060D90), 0u);
}

TEST_F(SoundCapture, SleepStopsTheTimersAndWakeRestartsFromCleanBuffers) {
    ASSERT_EQ(fn(snd_capture_start_effect, {BUFFER, 4096, 0, 32000}, {2, CALLBACK, 0}), 1u);
    send();
    alarm(0);
    fn(snd_capture_before_sleep);
    EXPECT_EQ(driver.records_of(13).back().arg, (std::array<u32, 4>{0xA, 3, 1, 0}));
    EXPECT_EQ(driver.in_flight(), 0u);
    mem_write32(BUFFER + 100, 0x5555);
    fn(snd_capture_after_sleep);
    send();
    EXPECT_EQ(mem_read32(BUFFER + 100), 0u);
    EXPECT_EQ(mem_read32(CAPTURE + 28), 0u) << "portion 0 again";
    EXPECT_EQ(driver.records_of(12).back().arg, (std::array<u32, 4>{0xA, 3, 1, 0}));
}

// ---- Effects ----------------------------------------------------------------------------

i32 sat(i32 x) { return std::clamp(x, -32768, 32767); }

struct Ref {
    // Surround history and the cross-echo delay line.
    i32 h[2] = {0, 0};
    i32 a[24] = {}, b[24] = {};

    void surround(std::vector<i16> &L, std::vector<i16> &R) {
        const size_t n = L.size();
        const std::vector<i16> l0 = L, r0 = R;
        const i32 t0 = sat(l0[n - 2] - r0[n - 2]), t1 = sat(l0[n - 1] - r0[n - 1]);
        for (size_t i = 0; i < n; i++) {
            const i32 d = i >= 2 ? l0[i - 2] - r0[i - 2] : h[i];
            L[i] = (i16)sat(l0[i] + d);
            R[i] = (i16)sat(r0[i] - d);
        }
        h[0] = t0, h[1] = t1;
    }
    void cross_echo(std::vector<i16> &L, std::vector<i16> &R) {
        const size_t n = L.size();
        size_t p = 0;
        if (n > 24) {
            while (true) {
                for (size_t k = 0; k < 24; k++) {
                    const i32 l = L[p + k] + a[k], r = R[p + k] + b[k];
                    L[p + k] = (i16)sat(l), R[p + k] = (i16)sat(r);
                    a[k] = (r + 1) >> 2, b[k] = (l + 1) >> 2;
                }
                const bool more = n > p + 48;
                p += 24;
                if (!more) break;
            }
        }
        const size_t m = n - p;
        for (size_t k = 0; k < m; k++) L[p + k] = (i16)sat(L[p + k] + a[k]), R[p + k] = (i16)sat(R[p + k] + b[k]);
        for (size_t k = 0; k + m < 24; k++) a[k] = a[k + m], b[k] = b[k + m];
        for (size_t k = 0; k < m; k++) a[24 - m + k] = (R[p + k] + 1) >> 2, b[24 - m + k] = (L[p + k] + 1) >> 2;
    }
    static void mono(std::vector<i16> &L, std::vector<i16> &R) {
        for (size_t i = 0; i < L.size(); i++) L[i] = (i16)((L[i] + R[i] + 1) >> 1);
        R = L;
    }
};

class SoundFx : public SoundCapture {
protected:
    const u32 LEFT = 0x02130000, RIGHT = 0x02131000;
    void put(const std::vector<i16> &l, const std::vector<i16> &r) {
        for (size_t i = 0; i < l.size(); i++) {
            mem_write16(LEFT + 2 * (u32)i, (u16)l[i]);
            mem_write16(RIGHT + 2 * (u32)i, (u16)r[i]);
        }
    }
    void expect(const std::vector<i16> &l, const std::vector<i16> &r, const char *what) {
        for (size_t i = 0; i < l.size(); i++) {
            ASSERT_EQ((i16)mem_read16(LEFT + 2 * (u32)i), l[i]) << what << " left " << i;
            ASSERT_EQ((i16)mem_read16(RIGHT + 2 * (u32)i), r[i]) << what << " right " << i;
        }
    }
    // Runs the current mode's effect through the capture callback.
    void run(size_t n) { fn(snd_fx_capture_callback, {LEFT, RIGHT, (u32)(2 * n), 0}, {FX}); }
};

std::vector<i16> noise(std::mt19937 &g, size_t n, int loud) {
    std::vector<i16> v(n);
    for (auto &x : v) x = (i16)std::clamp((int)(g() % 65536) - 32768, -loud, loud);
    return v;
}

TEST_F(SoundFx, EffectsMatchTheirReferenceOverSuccessivePortions) {
    std::mt19937 g(7);
    struct Case {
        u32 mode;
        std::vector<size_t> sizes;  // samples per successive portion
    };
    const Case cases[] = {
        {1, {512, 512, 3, 2, 100}},
        {2, {512, 48, 10, 49, 24, 25, 1, 512}},
        {3, {512, 7}},
    };
    for (const Case &c : cases) {
        fn(snd_fx_set_mode, {0});
        fn(snd_fx_set_mode, {c.mode});
        Ref ref;
        for (size_t n : c.sizes) {
            for (int loud : {32767, 3000}) {
                auto l = noise(g, n, loud), r = noise(g, n, loud);
                put(l, r);
                run(n);
                if (c.mode == 1) ref.surround(l, r);
                if (c.mode == 2) ref.cross_echo(l, r);
                if (c.mode == 3) Ref::mono(l, r);
                expect(l, r, c.mode == 1 ? "surround" : c.mode == 2 ? "cross echo" : "mono");
            }
        }
    }
}

TEST_F(SoundFx, SmallCases) {
    // Surround of a mono signal changes nothing.
    fn(snd_fx_set_mode, {1});
    std::vector<i16> same(16, 1234);
    put(same, same);
    run(16);
    expect(same, same, "mono through surround");
    // Mono mixing rounds half up.
    fn(snd_fx_set_mode, {3});
    put({3, -3, 32767}, {-2, 2, 32767});
    run(3);
    expect({1, 0, 32767}, {1, 0, 32767}, "mono");
    // Unknown modes play through.
    fn(snd_fx_set_mode, {7});
    EXPECT_EQ(mem_read32(FX + 4), FN_PTR(snd_fx_none));
    put({5}, {6});
    run(1);
    expect({5}, {6}, "none");
}

TEST_F(SoundFx, ModesSendTheSurroundDecayOnlyOnChange) {
    fn(snd_fx_set_mode, {1});
    mem_write32(FX + 24, 77);
    fn(snd_fx_set_mode, {1});
    EXPECT_EQ(mem_read32(FX + 24), 77u) << "the same mode keeps its work area";
    fn(snd_fx_set_mode, {2});
    EXPECT_EQ(mem_read32(FX + 24), 0u);
    send();
    std::vector<u32> decays;
    for (const auto &r : driver.records_of(22)) decays.push_back(r.arg[0]);
    EXPECT_EQ(decays, (std::vector<u32>{0x3000, 0}));
}

TEST_F(SoundFx, AnEffectRunsOnTheCaptureUntilStopped) {
    fn(snd_fx_start, {BUFFER, 2048, 3});
    send();
    EXPECT_EQ(mem_read32(CAPTURE), 1u);
    EXPECT_EQ(mem_read32(CAPTURE + 52), FN_PTR(snd_fx_capture_callback));
    // The captured sound: left 100, right 0 in the first portion.
    for (u32 i = 0; i < 512; i += 2) mem_write16(BUFFER + i, 100), mem_write16(BUFFER + 1024 + i, 0);
    alarm(0);
    for (u32 i = 0; i < 512; i += 2) {
        ASSERT_EQ(mem_read16(BUFFER + i), 50u);
        ASSERT_EQ(mem_read16(BUFFER + 1024 + i), 50u);
    }
    fn(snd_fx_stop);
    EXPECT_EQ(mem_read32(CAPTURE), 0u);
    EXPECT_EQ(mem_read32(FX), 3u) << "the mode stays";
}

}  // namespace
