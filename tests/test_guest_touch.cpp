// The touch-panel library against a scripted ARM7 on the IPC registers:
// start-up, requests and replies, automatic sampling into the ring, errors,
// and the calibration arithmetic.
#include <cstdlib>
#include <tuple>
#include "guest_arm7_peer.h"

namespace {

constexpr u32 WORK = 0x0205AA24;
constexpr u32 USER = 0x027FFC80;
constexpr u32 PARAM = 0x02100000;
constexpr u32 SAMPLE = 0x02100100;
constexpr u32 RING = 0x02100200;
constexpr u32 USER_CALLBACK = 0x020E0000;
constexpr u32 TAG = 6;

std::vector<std::tuple<u32, u32, u32>> heard;  // user callback calls
void user_callback(CpuContext *c) { heard.push_back({c->r[0], c->r[1], c->r[2]}); }

// A reply of the ARM7 to a request: bit 24, command, result.
u32 reply_data(u32 command, u32 result) { return 0x01000000u | command << 8 | result; }

// The raw word the ARM7 leaves in the system area.
void raw_sample(u32 x, u32 y, u32 touch, u32 validity) {
    const u32 raw = x | y << 12 | touch << 24 | validity << 25;
    mem_write16(0x027FFFAA, (u16)raw);
    mem_write16(0x027FFFAC, (u16)(raw >> 16));
}

class Touch : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        heard.clear();
        dispatch_register_host(USER_CALLBACK, 0, user_callback);
    }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        ctx->r[0] = r0;
        ctx->r[1] = r1;
        ctx->r[2] = r2;
        ctx->r[3] = r3;
        call(fn);
        return ctx->r[0];
    }
    // tp_init against an ARM7 that already listens.
    void init() {
        arm7_listens(TAG);
        run(tp_init);
    }
    u16 busy() { return mem_read16(WORK + 58); }
    u16 error() { return mem_read16(WORK + 56); }
    u16 state() { return mem_read16(WORK + 54); }
    void sample(u32 a, u32 x, u32 y, u32 touch, u32 validity = 0) {
        mem_write16(a, (u16)x);
        mem_write16(a + 2, (u16)y);
        mem_write16(a + 4, (u16)touch);
        mem_write16(a + 6, (u16)validity);
    }
    u32 calc(u32 rx1, u32 ry1, u32 sx1, u32 sy1, u32 rx2, u32 ry2, u32 sx2, u32 sy2) {
        stack_args({sy1, rx2, ry2, sx2, sy2});
        const u32 r = run(tp_calc_calibration, PARAM, rx1, ry1, sx1);
        ctx->r[13] += 20;
        return r;
    }
    i16 param(u32 offset) { return (i16)mem_read16(PARAM + offset); }
};

// ---- Start-up -------------------------------------------------------------------

// tp_init clears the work area and installs its receiver only once the ARM7
// listens on tag 6; a second call changes nothing.
TEST_F(Touch, InitWaitsForTheArm7AndRunsOnce) {
    for (u32 a = WORK + 4; a < WORK + 60; a += 2) mem_write16(a, 0xBEEF);
    on_round = [this](int n) {
        if (n == 40) arm7_listens(TAG);
    };
    run(tp_init);
    EXPECT_GE(rounds, 40);
    EXPECT_EQ(mem_read16(WORK), 1u);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * TAG), ADDR(tp_fifo_callback));
    EXPECT_TRUE(mem_read32(0x027FFF88) & (1u << TAG));
    for (u32 off : {4u, 20u}) EXPECT_EQ(mem_read32(WORK + off), 0u) << off;
    for (u32 off : {16u, 52u, 54u, 56u, 58u}) EXPECT_EQ(mem_read16(WORK + off), 0u) << off;
    EXPECT_EQ(mem_read16(WORK + 8), 0xBEEFu) << "the newest sample is not cleared";

    mem_write16(WORK + 52, 1);
    rounds = 0;
    run(tp_init);
    EXPECT_EQ(mem_read16(WORK + 52), 1u);
    EXPECT_EQ(rounds, 0);
}

// An ARM7 that never listens on tag 6: reported, not a silent hang.
TEST_F(Touch, InitWithoutTheArm7IsReported) {
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 200000;
            run(tp_init);
        },
        testing::ExitedWithCode(2), "FATAL: .*touch panel to register tag 6");
}

// ---- Requests and replies -----------------------------------------------------------

// One sample: the request, the busy bit, the ARM7's reply with the raw
// word, and the calibrated result; tp_wait_calibrated_sample waits for the
// reply that the receive interrupt delivers.
TEST_F(Touch, SingleSampleRoundTrip) {
    init();
    script = [](const PeerWord &m) {
        if (m.tag == TAG && m.data == 0x03000000) {
            raw_sample(1234, 2345, 1, 3);
            reply(TAG, reply_data(0, 0));
        }
    };
    sample(SAMPLE, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA);
    run(tp_request_sample_async);
    EXPECT_EQ(busy(), 1u);
    EXPECT_EQ(run(tp_wait_calibrated_sample, SAMPLE), 0u);
    EXPECT_EQ(sent_data(TAG), std::vector<u32>{0x03000000});
    EXPECT_EQ(busy(), 0u);
    EXPECT_EQ(state(), 0u);
    // No calibration yet: the raw values pass through.
    EXPECT_EQ(mem_read16(SAMPLE), 1234u);
    EXPECT_EQ(mem_read16(SAMPLE + 2), 2345u);
    EXPECT_EQ(mem_read16(SAMPLE + 4), 1u);
    EXPECT_EQ(mem_read16(SAMPLE + 6), 3u);
    EXPECT_EQ(mem_read16(WORK + 8), 1234u);
}

// Automatic sampling: the two start packets, the emptied ring, the state
// word, the ring index running 1, 2, 3, 0, 1 with a ring of four, and the
// stop.
TEST_F(Touch, AutomaticSamplingFillsTheRing) {
    init();
    mem_write32(WORK + 4, USER_CALLBACK);
    for (u32 i = 0; i < 5; i++) sample(RING + 8 * i, 9, 9, 1, 0);
    run(tp_request_auto_sampling_start_async, 0x1234, 0x0104, RING, 4);
    step();
    EXPECT_EQ(sent_data(TAG), (std::vector<u32>{0x02000104, 0x01011234}));
    EXPECT_EQ(busy(), 2u);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_read16(RING + 8 * i + 4), 0u) << i;
    EXPECT_EQ(mem_read16(RING + 8 * 4 + 4), 1u) << "past the ring";
    EXPECT_EQ(mem_read16(WORK + 18), 0x0104u);

    reply(TAG, reply_data(1, 0));
    deliver();
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(busy(), 0u);

    const u32 expect_index[] = {1, 2, 3, 0, 1};
    for (u32 n = 0; n < 5; n++) {
        raw_sample(100 + n, 200 + n, 1, 0);
        reply(TAG, 16u << 8);
        deliver();
        const u32 index = run(tp_get_latest_index);
        EXPECT_EQ(index, expect_index[n]);
        EXPECT_EQ(mem_read16(RING + 8 * index), 100 + n);
        EXPECT_EQ(mem_read16(RING + 8 * index + 2), 200 + n);
        EXPECT_EQ(mem_read16(RING + 8 * index + 4), 1u);
    }
    run(tp_request_auto_sampling_stop_async);
    reply(TAG, reply_data(2, 0));
    deliver();
    EXPECT_EQ(sent_data(TAG).back(), 0x03000200u);
    EXPECT_EQ(state(), 0u);
    const std::vector<std::tuple<u32, u32, u32>> want = {{1, 0, 0}, {16, 0, 1}, {16, 0, 2}, {16, 0, 3},
                                                         {16, 0, 0}, {16, 0, 1}, {2, 0, 0}};
    EXPECT_EQ(heard, want);
}

// ARM7 results 2-4 fail the request with codes 1-3 and end it; a flagged
// word fails it with 4 and leaves the busy bit; a refused send fails it with
// 4 without making it busy.
TEST_F(Touch, FailedRequests) {
    init();
    mem_write32(WORK + 4, USER_CALLBACK);
    for (u32 result = 2; result <= 4; result++) {
        run(tp_request_auto_sampling_stop_async);
        reply(TAG, reply_data(2, result));
        deliver();
        EXPECT_EQ(error(), 4u);
        EXPECT_EQ(busy(), 0u);
        EXPECT_EQ(heard.back(), std::make_tuple(2u, result - 1, 0u));
        EXPECT_EQ(run(tp_check_error, 0xFF), 4u);
        EXPECT_EQ(run(tp_check_error, 3), 0u);
    }

    // A word of ours that the ARM7 had no receiver for, back with the flag.
    mem_write16(WORK + 56, 5);
    run(tp_request_sample_async);
    EXPECT_EQ(error(), 4u) << "a sent request clears its own error bit";
    step();
    reply(TAG, 0x03000000, 1);
    deliver();
    EXPECT_EQ(error(), 5u);
    EXPECT_EQ(busy(), 1u);
    EXPECT_EQ(heard.back(), std::make_tuple(0u, 4u, 0u));
    sample(SAMPLE, 7, 7, 7, 7);
    EXPECT_EQ(run(tp_get_calibrated_sample, SAMPLE), 1u);
    EXPECT_EQ(mem_read16(SAMPLE), 7u) << "output untouched";

    // The send FIFO full: the request is refused at once.
    mem_write16(WORK + 58, 0);
    for (int i = 0; i < 16; i++) ipc_write(9, 0x188, 0x11111111, 4);
    heard.clear();
    run(tp_request_auto_sampling_start_async, 0, 4, RING, 5);
    EXPECT_EQ(busy(), 0u);
    EXPECT_EQ(error(), 7u);
    EXPECT_EQ(heard, (std::vector<std::tuple<u32, u32, u32>>{{1, 4, 0}}));
}

// ARM7 result 1 (or above 4) stops the program for good.
TEST_F(Touch, ImpossibleResultTerminates) {
    dispatch_register_host(ADDR(os_terminate), 0, [](CpuContext *) { rt_fatal("os_terminate reached\n"); });
    init();
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            run(tp_request_sample_async);
            reply(TAG, reply_data(0, 9));
            deliver();
        },
        testing::ExitedWithCode(2), "os_terminate reached|halted");
}

// A reply the ARM7 never sends: reported after the wait bound.
TEST_F(Touch, UnansweredWaitIsReported) {
    init();
    run(tp_request_sample_async);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 200000;
            run(tp_wait_busy, 1);
        },
        testing::ExitedWithCode(2), "FATAL: .*touch panel reply");
}

// ---- Calibration ---------------------------------------------------------------------

// The worked calibration: the record, the scales, and points converted by
// truncation and clamped to the screen.
TEST_F(Touch, CalibrationArithmetic) {
    EXPECT_EQ(calc(735, 812, 32, 32, 3387, 3303, 224, 160), 0u);
    EXPECT_EQ(param(0), 1172);
    EXPECT_EQ(param(2), 757);
    EXPECT_EQ(param(4), 3536);
    EXPECT_EQ(param(6), 4982);

    run(tp_set_calibration, PARAM);
    EXPECT_EQ(mem_read16(WORK + 52), 1u);
    EXPECT_EQ(mem_read32(WORK + 28), 1172u);
    EXPECT_EQ(mem_read32(WORK + 32), 3536u);
    EXPECT_EQ(mem_read32(WORK + 36), 75915u);
    EXPECT_EQ(mem_read32(WORK + 40), 757u);
    EXPECT_EQ(mem_read32(WORK + 44), 4982u);
    EXPECT_EQ(mem_read32(WORK + 48), 53881u);

    const u32 points[][5] = {{735, 812, 1, 31, 31},     {3387, 3303, 1, 223, 159}, {2061, 2057, 1, 127, 95},
                             {0, 0, 1, 0, 0},           {4095, 4095, 1, 255, 191}, {2061, 2057, 0, 0, 0}};
    for (const auto &p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << " touch " << p[2]);
        sample(SAMPLE, p[0], p[1], p[2], 2);
        run(tp_calibrate_point, SAMPLE, SAMPLE);
        EXPECT_EQ(mem_read16(SAMPLE), p[3]);
        EXPECT_EQ(mem_read16(SAMPLE + 2), p[4]);
        EXPECT_EQ(mem_read16(SAMPLE + 4), p[2]);
        EXPECT_EQ(mem_read16(SAMPLE + 6), 2u);
    }

    // Points that run the other way give negative dot sizes.
    EXPECT_EQ(calc(3387, 3303, 32, 32, 735, 812, 224, 160), 0u);
    EXPECT_EQ(param(4), -3536);
    EXPECT_EQ(param(6), -4982);

    // Without a calibration the conversion passes raw values through.
    run(tp_set_calibration, 0);
    EXPECT_EQ(mem_read16(WORK + 52), 0u);
    sample(SAMPLE, 2061, 2057, 0, 1);
    run(tp_calibrate_point, SAMPLE + 8, SAMPLE);
    EXPECT_EQ(mem_read16(SAMPLE + 8), 2061u);
    EXPECT_EQ(mem_read16(SAMPLE + 10), 2057u);
}

// Points that cannot give a calibration return 1 and leave the record.
TEST_F(Touch, UnusableCalibrationPoints) {
    const u32 cases[][8] = {
        {735, 812, 32, 32, 3387, 3303, 32, 160},    // equal screen x
        {735, 812, 32, 32, 3387, 3303, 224, 32},    // equal screen y
        {735, 812, 32, 32, 735, 3303, 224, 160},    // equal raw x
        {735, 812, 32, 32, 3387, 812, 224, 160},    // equal raw y
        {4096, 812, 32, 32, 3387, 3303, 224, 160},  // raw out of 12 bits
        {735, 812, 32, 32, 3387, 4096, 224, 160},
        {735, 812, 256, 32, 3387, 3303, 224, 160},  // off the screen
        {735, 812, 32, 192, 3387, 3303, 224, 160},
        {0, 0, 0, 0, 4095, 4095, 1, 1},             // 1048320 raw units per dot: too large
    };
    for (const auto &c : cases) {
        for (u32 k = 0; k < 8; k += 2) mem_write16(PARAM + k, 0xAAAA);
        EXPECT_EQ(calc(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]), 1u) << c[0] << " " << c[2];
        for (u32 k = 0; k < 8; k += 2) EXPECT_EQ(mem_read16(PARAM + k), 0xAAAAu);
    }
}

// The owner's points from the user settings; all-zero or unusable points
// give a zeroed record, and the result is 1 in every case.
TEST_F(Touch, UserCalibration) {
    auto user = [](u32 rx1, u32 ry1, u32 sx1, u32 sy1, u32 rx2, u32 ry2, u32 sx2, u32 sy2) {
        mem_write16(USER + 0x58, (u16)rx1);
        mem_write16(USER + 0x5A, (u16)ry1);
        mem_write8(USER + 0x5C, (u8)sx1);
        mem_write8(USER + 0x5D, (u8)sy1);
        mem_write16(USER + 0x5E, (u16)rx2);
        mem_write16(USER + 0x60, (u16)ry2);
        mem_write8(USER + 0x62, (u8)sx2);
        mem_write8(USER + 0x63, (u8)sy2);
    };
    user(735, 812, 32, 32, 3387, 3303, 224, 160);
    EXPECT_EQ(run(tp_get_user_calibration, PARAM), 1u);
    EXPECT_EQ(param(0), 1172);
    EXPECT_EQ(param(2), 757);
    EXPECT_EQ(param(4), 3536);
    EXPECT_EQ(param(6), 4982);

    for (int k = 0; k < 2; k++) {
        if (k == 0)
            user(0, 0, 32, 32, 0, 0, 224, 160);
        else
            user(735, 812, 32, 32, 3387, 3303, 32, 160);
        for (u32 o = 0; o < 8; o += 2) mem_write16(PARAM + o, 0xAAAA);
        EXPECT_EQ(run(tp_get_user_calibration, PARAM), 1u);
        for (u32 o = 0; o < 8; o += 2) EXPECT_EQ(mem_read16(PARAM + o), 0u) << k;
    }

    // A zeroed record still marks the calibration valid: pen-down samples
    // all convert to (0, 0).
    run(tp_set_calibration, PARAM);
    EXPECT_EQ(mem_read16(WORK + 52), 1u);
    sample(SAMPLE, 2000, 1500, 1);
    run(tp_calibrate_point, SAMPLE, SAMPLE);
    EXPECT_EQ(mem_read16(SAMPLE), 0u);
    EXPECT_EQ(mem_read16(SAMPLE + 2), 0u);
}

}  // namespace
