// The microphone library against a scripted ARM7 on the IPC registers:
// start-up, parameter checks, the start and stop packets, the request lock,
// replies, notices and the synchronous forms.
#include <cstdlib>
#include <utility>
#include "guest_arm7_peer.h"

namespace {

constexpr u32 WORK = 0x0205AA60;
constexpr u32 PARAM = 0x02100000;
constexpr u32 DONE = 0x020E0000;    // completion callback
constexpr u32 NOTICE = 0x020E0100;  // notice callback
constexpr u32 TAG = 9;

std::vector<std::pair<u32, u32>> done_calls, notice_calls;
void on_done(CpuContext *c) { done_calls.push_back({c->r[0], c->r[1]}); }
void on_notice(CpuContext *c) { notice_calls.push_back({c->r[0], c->r[1]}); }

// A reply of the ARM7: command and result.
u32 reply_data(u32 command, u32 result) { return 0x01000000u | command << 8 | result; }

class Mic : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        done_calls.clear();
        notice_calls.clear();
        dispatch_register_host(DONE, 0, on_done);
        dispatch_register_host(NOTICE, 0, on_notice);
        arm7_listens(TAG);
        call(mic_init);
        set_param(0, 0x0230A000, 0x8000, 0x4000, 0);
    }
    void set_param(u32 type, u32 buffer, u32 size, u32 interval, u32 option, u32 notice = NOTICE, u32 arg = 0x77) {
        mem_write32(PARAM + 0, type);
        mem_write32(PARAM + 4, buffer);
        mem_write32(PARAM + 8, size);
        mem_write32(PARAM + 12, interval);
        mem_write32(PARAM + 16, option);
        mem_write32(PARAM + 20, notice);
        mem_write32(PARAM + 24, arg);
    }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0) {
        ctx->r[0] = r0;
        ctx->r[1] = r1;
        ctx->r[2] = r2;
        call(fn);
        return ctx->r[0];
    }
    u32 start_async() { return run(mic_start_auto_sampling_async, PARAM, DONE, 0x55); }
    u32 lock() { return mem_read32(WORK + 4); }
};

TEST_F(Mic, InitWaitsForTheArm7) {
    memset(main_ram + 0x5AA60, 0, 32);
    mem_write32(0x027FFF90, 0x12345678);
    mem_write32(0x027FFF8C, 0);
    mem_write32(0x02058E30 + 4 * TAG, 0);
    on_round = [this](int n) {
        if (n == 25) arm7_listens(TAG);
    };
    call(mic_init);
    EXPECT_GE(rounds, 25);
    EXPECT_EQ(mem_read16(WORK), 1u);
    EXPECT_EQ(mem_read32(0x027FFF90), 0u);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * TAG), ADDR(mic_fifo_callback));

    mem_write32(0x027FFF90, 0x0230A010);
    EXPECT_EQ(run(mic_get_last_sample_address), 0x0230A010u);
}

// Unusable parameters return 2, send nothing and leave the lock.
TEST_F(Mic, ParameterChecks) {
    const u32 cases[][5] = {
        // type, buffer, size, interval, result
        {0, 0x0230A010, 0x8000, 0x4000, 2},  // buffer not a multiple of 32
        {0, 0x0230A000, 0x8010, 0x4000, 2},  // size not a multiple of 32
        {0, 0x0230A000, 0, 0x4000, 2},
        {0, 0x0230A000, 0x8000, 1023, 2},
        {6, 0x0230A000, 0x8000, 0x4000, 2},
        {0, 0x0230A000, 0x8000, 1024, 0},
    };
    for (const auto &c : cases) {
        set_param(c[0], c[1], c[2], c[3], 0);
        mem_write32(WORK + 4, 0);
        sent.clear();
        EXPECT_EQ(start_async(), c[4]) << c[0] << " " << std::hex << c[1] << " " << c[2] << " " << c[3];
        step();
        EXPECT_EQ(sent.size(), c[4] == 0 ? 7u : 0u);
        EXPECT_EQ(lock(), c[4] == 0 ? 1u : 0u);
    }
}

// The seven start packets, and the type byte of every sampling type with
// and without the option flag.
TEST_F(Mic, StartPackets) {
    EXPECT_EQ(start_async(), 0u);
    step();
    EXPECT_EQ(sent_data(TAG),
              (std::vector<u32>{0x02004100, 0x00010230, 0x0002A000, 0x00030000, 0x00048000, 0x00050000, 0x01064000}));
    EXPECT_EQ(mem_read32(WORK + 8), DONE);
    EXPECT_EQ(mem_read32(WORK + 12), 0x55u);
    EXPECT_EQ(mem_read32(WORK + 20), NOTICE);
    EXPECT_EQ(mem_read32(WORK + 24), 0x77u);

    const u32 type_bytes[6] = {0, 1, 2, 3, 5, 7};
    for (u32 type = 0; type < 6; type++)
        for (u32 option : {0u, 3u}) {
            mem_write32(WORK + 4, 0);
            sent.clear();
            set_param(type, 0x0230A000, 0x8000, 0x4000, option);
            start_async();
            step();
            ASSERT_EQ(sent.size(), 7u);
            EXPECT_EQ(sent[0].data, 0x02004100u | type_bytes[type] | (option ? 0x10 : 0)) << type << " " << option;
        }
}

// One request at a time: a second one while the first is outstanding
// returns 1 and changes nothing; the reply frees the lock.
TEST_F(Mic, RequestLock) {
    EXPECT_EQ(start_async(), 0u);
    step();
    sent.clear();
    EXPECT_EQ(run(mic_stop_auto_sampling_async, NOTICE, 0x99), 1u);
    set_param(1, 0x0230A000, 0x8000, 0x4000, 0, DONE, 0x11);
    EXPECT_EQ(start_async(), 1u);
    step();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(mem_read32(WORK + 8), DONE);
    EXPECT_EQ(mem_read32(WORK + 12), 0x55u);
    EXPECT_EQ(mem_read32(WORK + 20), NOTICE);

    reply(TAG, reply_data(0x41, 0));
    deliver();
    EXPECT_EQ(lock(), 0u);
    EXPECT_EQ(run(mic_stop_auto_sampling_async, DONE, 0x99), 0u);
    step();
    EXPECT_EQ(sent_data(TAG), std::vector<u32>{0x03004200});
}

// ARM7 results reach the one-shot completion callback as codes; notices
// reach the notice callback and leave the lock; a flagged word ends the
// request with 6.
TEST_F(Mic, RepliesAndNotices) {
    const u32 codes[][2] = {{0, 0}, {1, 4}, {2, 2}, {3, 5}, {4, 1}, {9, 6}};
    for (const auto &c : codes) {
        done_calls.clear();
        ASSERT_EQ(start_async(), 0u);
        reply(TAG, reply_data(0x41, c[0]));
        deliver();
        EXPECT_EQ(lock(), 0u);
        EXPECT_EQ(done_calls, (std::vector<std::pair<u32, u32>>{{c[1], 0x55}})) << c[0];
        EXPECT_EQ(mem_read32(WORK + 8), 0u) << "one-shot";
    }

    done_calls.clear();
    ASSERT_EQ(start_async(), 0u);
    reply(TAG, 0x51u << 8 | 0);
    reply(TAG, 0x51u << 8 | 4);
    deliver();
    EXPECT_EQ(notice_calls, (std::vector<std::pair<u32, u32>>{{0, 0x77}, {1, 0x77}}));
    EXPECT_TRUE(done_calls.empty());
    EXPECT_EQ(lock(), 1u);

    reply(TAG, 0x03004100, 1);
    deliver();
    EXPECT_EQ(done_calls, (std::vector<std::pair<u32, u32>>{{6, 0x55}}));
    EXPECT_EQ(lock(), 0u);
}

// A packet the FIFO refuses: 3, the rest not sent, the lock kept, so later
// requests are refused until a reply arrives.
TEST_F(Mic, RefusedSendKeepsTheLock) {
    for (int i = 0; i < 13; i++) ipc_write(9, 0x188, 0x11111111, 4);  // room for three packets
    EXPECT_EQ(start_async(), 3u);
    step();
    EXPECT_EQ(sent_data(TAG).size(), 3u);
    EXPECT_EQ(lock(), 1u);
    EXPECT_EQ(run(mic_stop_auto_sampling_async, DONE, 0), 1u);
    EXPECT_EQ(start_async(), 1u);
}

// The synchronous forms wait for the reply that the receive interrupt
// delivers and return its code.
TEST_F(Mic, SynchronousForms) {
    script = [](const PeerWord &m) {
        if (m.data == 0x01064000) reply(TAG, reply_data(0x41, 0));
        if (m.data == 0x03004200) reply(TAG, reply_data(0x42, 4));
    };
    EXPECT_EQ(run(mic_start_auto_sampling, PARAM), 0u);
    EXPECT_EQ(lock(), 0u);
    EXPECT_EQ(run(mic_stop_auto_sampling), 1u) << "ARM7 result 4";
    EXPECT_EQ(sent.size(), 8u);

    // A refused request returns its refusal without waiting.
    set_param(0, 0x0230A001, 0x8000, 0x4000, 0);
    EXPECT_EQ(run(mic_start_auto_sampling, PARAM), 2u);
}

// A reply the ARM7 never sends: reported after the wait bound.
TEST_F(Mic, UnansweredWaitIsReported) {
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 200000;
            run(mic_start_auto_sampling, PARAM);
        },
        testing::ExitedWithCode(2), "FATAL: .*microphone reply");
}

}  // namespace
