// The power-management library against a scripted ARM7 on the IPC
// registers: start-up, the request packets, the lock, replies and notices,
// the synchronous forms with interrupts on and off, the LCD power switch,
// the sleep request, power off, and the sleep callback lists.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include "guest_arm7_peer.h"

namespace {

constexpr u32 WORK = 0x0205AA80;
constexpr u32 PRE_SLEEP = 0x0205AA8C;
constexpr u32 WAKE_UP = 0x0205AA94;
constexpr u32 VBLANK_COUNT = 0x027FFC3C;
constexpr u32 POWCNT1 = 0x04000304;
constexpr u32 DONE = 0x020E0000;  // request callback
constexpr u32 RECORDER = 0x020E0100;
constexpr u32 DEST = 0x02100000;
constexpr u32 TAG = 8;

std::vector<std::pair<u32, u32>> done_calls;
std::vector<u32> ran;
void on_done(CpuContext *c) { done_calls.push_back({c->r[0], c->r[1]}); }
void record_argument(CpuContext *c) { ran.push_back(c->r[0]); }

// Stand-in for the operating-system routine the library calls.
void init_mutex_standin(CpuContext *c) {
    for (u32 k = 0; k < 16; k += 4) mem_write32(c->r[0] + k, 0);
}

// A reply of the ARM7: bit 24, command, result.
u32 reply_data(u32 command, u32 result) { return 0x01000000u | command << 8 | result; }

class Power : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        done_calls.clear();
        ran.clear();
        dispatch_register_host(DONE, 0, on_done);
        dispatch_register_host(RECORDER, 0, record_argument);
        dispatch_register_host(ADDR(os_init_mutex), 0, init_mutex_standin);
        arm7_listens(TAG);
        call(pm_init);
    }
public:
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        ctx->r[0] = r0;
        ctx->r[1] = r1;
        ctx->r[2] = r2;
        ctx->r[3] = r3;
        call(fn);
        return ctx->r[0];
    }

protected:
    u32 lock() { return mem_read32(WORK + 24); }
    // The ARM7 acknowledges every request when its last packet arrives:
    // register reads with the register's value `reg_value`, the others with
    // their command and `result`.
    void answer_requests(u32 result, u32 reg_value = 0) {
        auto command = std::make_shared<u32>(0);
        script = [result, reg_value, command](const PeerWord &m) {
            if (m.tag != TAG) return;
            if (m.data & 0x02000000) *command = (m.data >> 8) & 0x7F;
            if (!(m.data & 0x01000000)) return;
            if (*command == 0x65)
                reply(TAG, reply_data(0x70 + (m.data & 0xFF), reg_value));
            else
                reply(TAG, reply_data(*command, result));
        };
    }
};

// ---- Start-up ---------------------------------------------------------------------

TEST_F(Power, InitWaitsForTheArm7) {
    memset(main_ram + 0x5AA80, 0xFF, 104);
    mem_write32(0x027FFF8C, 0);
    mem_write32(0x02058E30 + 4 * TAG, 0);
    mem_write32(VBLANK_COUNT, 1234);
    on_round = [this](int n) {
        if (n == 30) arm7_listens(TAG);
    };
    mem_write16(WORK, 0);
    call(pm_init);
    EXPECT_GE(rounds, 30);
    EXPECT_EQ(mem_read16(WORK), 1u);
    EXPECT_EQ(lock(), 0u);
    EXPECT_EQ(mem_read32(WORK + 28), 0u);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * TAG), ADDR(pm_fifo_callback));
    for (u32 n = 0; n < 5; n++) EXPECT_EQ(mem_read16(WORK + 64 + 8 * n), 0u) << n;
    for (u32 k = 0; k < 16; k += 4) EXPECT_EQ(mem_read32(WORK + 40 + k), 0u);
    EXPECT_EQ(mem_read32(WORK + 16), 1234u);
    EXPECT_EQ(mem_read32(PRE_SLEEP), 0xFFFFFFFFu) << "the lists are not the init's business";
}

TEST_F(Power, InitWithoutTheArm7IsReported) {
    mem_write16(WORK, 0);
    mem_write32(0x027FFF8C, 0);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 200000;
            call(pm_init);
        },
        testing::ExitedWithCode(2), "FATAL: .*power manager to register tag 8");
}

// ---- Requests ---------------------------------------------------------------------

struct Request {
    const char *name;
    std::function<u32(Power *)> send;
    std::vector<u32> packets;  // empty: no code, 0xFFFF and nothing sent
};

TEST_F(Power, RequestPackets) {
    auto utility = [](u32 code) { return std::vector<u32>{0x02006300, 0x01010000 | code}; };
    const Request requests[] = {
        {"utility", [](Power *t) { return t->run(pm_send_utility_async, 0x12ABCD, DONE, 1); }, {0x02006312, 0x0101ABCD}},
        {"led 1", [](Power *t) { return t->run(pm_set_led_async, 1, DONE, 1); }, utility(1)},
        {"led 2", [](Power *t) { return t->run(pm_set_led_async, 2, DONE, 1); }, utility(3)},
        {"led 3", [](Power *t) { return t->run(pm_set_led_async, 3, DONE, 1); }, utility(2)},
        {"led 0", [](Power *t) { return t->run(pm_set_led_async, 0, DONE, 1); }, {}},
        {"led 4", [](Power *t) { return t->run(pm_set_led_async, 4, DONE, 1); }, {}},
        {"bl 0 on", [](Power *t) { return t->run(pm_set_backlight_async, 0, 1, DONE, 1); }, utility(6)},
        {"bl 0 off", [](Power *t) { return t->run(pm_set_backlight_async, 0, 0, DONE, 1); }, utility(7)},
        {"bl 1 on", [](Power *t) { return t->run(pm_set_backlight_async, 1, 1, DONE, 1); }, utility(4)},
        {"bl 1 off", [](Power *t) { return t->run(pm_set_backlight_async, 1, 0, DONE, 1); }, utility(5)},
        {"bl 2 on", [](Power *t) { return t->run(pm_set_backlight_async, 2, 1, DONE, 1); }, utility(8)},
        {"bl 2 off", [](Power *t) { return t->run(pm_set_backlight_async, 2, 0, DONE, 1); }, utility(9)},
        {"bl 3 on", [](Power *t) { return t->run(pm_set_backlight_async, 3, 1, DONE, 1); }, {}},
        {"bl 0 2", [](Power *t) { return t->run(pm_set_backlight_async, 0, 2, DONE, 1); }, {}},
        {"write", [](Power *t) { return t->run(pm_write_register_async, 3, 0x1ABCD, DONE, 1); }, {0x02006403, 0x0101ABCD}},
        {"read", [](Power *t) { return t->run(pm_read_register_async, 4, DEST, DONE, 1); }, {0x03006504}},
        {"value", [](Power *t) { return t->run(pm_send_value_async, 0x10F, DONE, 1); }, {0x0300660F}},
        {"query", [](Power *t) { return t->run(pm_query_value_async, DEST, DONE, 1); }, {0x03006700}},
    };
    for (const Request &r : requests) {
        SCOPED_TRACE(r.name);
        mem_write32(WORK + 24, 0);
        mem_write32(WORK + 28, 0);
        sent.clear();
        const u32 result = r.send(this);
        step();
        EXPECT_EQ(sent_data(TAG), r.packets);
        EXPECT_EQ(result, r.packets.empty() ? 0xFFFFu : 0u);
        EXPECT_EQ(lock(), r.packets.empty() ? 0u : 1u);
        EXPECT_EQ(mem_read32(WORK + 28), r.packets.empty() ? 0u : DONE);
    }
    EXPECT_EQ(mem_read32(WORK + 36), DEST) << "the query's destination";
    EXPECT_EQ(mem_read32(WORK + 64 + 8 * 4 + 4), DEST) << "register 4's read entry";

    // While a request holds the lock every other one is refused.
    mem_write32(WORK + 28, 0x1234);
    for (const Request &r : requests) {
        if (r.packets.empty()) continue;
        sent.clear();
        EXPECT_EQ(r.send(this), 1u) << r.name;
        step();
        EXPECT_TRUE(sent.empty()) << r.name;
    }
    EXPECT_EQ(mem_read32(WORK + 28), 0x1234u);
}

// The synchronous forms, served by the receive interrupt: register values,
// the 0x67 value, results, and result 2 for a word that came back flagged.
TEST_F(Power, SynchronousRequests) {
    answer_requests(0, 0x0C);
    EXPECT_EQ(run(pm_write_register2, 0x10001), 0u);
    EXPECT_EQ(sent_data(TAG), (std::vector<u32>{0x02006402, 0x01010001}));
    sent.clear();
    EXPECT_EQ(run(pm_write_register3, 7), 0u);
    EXPECT_EQ(sent_data(TAG), (std::vector<u32>{0x02006403, 0x01010007}));

    const u32 states[][3] = {{0x0C, 1, 1}, {0x08, 1, 0}, {0x04, 0, 1}, {0xF3, 0, 0}};
    for (const auto &s : states) {
        answer_requests(0, s[0]);
        mem_write32(DEST, 9);
        mem_write32(DEST + 4, 9);
        EXPECT_EQ(run(pm_get_backlight_state, DEST, DEST + 4), 0u);
        EXPECT_EQ(mem_read32(DEST), s[1]) << std::hex << s[0];
        EXPECT_EQ(mem_read32(DEST + 4), s[2]) << std::hex << s[0];
        EXPECT_EQ(mem_read16(WORK + 64), 1u) << "register 0 read done";
    }
    EXPECT_EQ(run(pm_get_backlight_state, 0, DEST + 4), 0u) << "a null word is skipped";

    answer_requests(15);
    mem_write32(DEST, 0);
    EXPECT_EQ(run(pm_query_value, DEST), 0u);
    EXPECT_EQ(mem_read32(DEST), 15u);
    answer_requests(3);
    EXPECT_EQ(run(pm_send_value, 15), 3u);

    // No receiver on the ARM7: the word comes back flagged.
    script = [](const PeerWord &m) {
        if (m.data & 0x01000000) reply(TAG, m.data, 1);
    };
    EXPECT_EQ(run(pm_set_led, 1), 2u);
    EXPECT_EQ(lock(), 0u);

    // A failed state read returns its result and leaves the words alone.
    mem_write32(DEST, 9);
    EXPECT_EQ(run(pm_get_backlight_state, DEST, 0), 2u);
    EXPECT_EQ(mem_read32(DEST), 9u);
}

// With interrupts off the wait runs the FIFO receive handler itself.
TEST_F(Power, WaitWithInterruptsOff) {
    answer_requests(0, 0x2A);
    ctx->control |= 0x80;
    EXPECT_EQ(run(pm_read_register, 0, DEST), 0u);
    EXPECT_EQ(mem_read16(DEST), 0x2Au);
    EXPECT_EQ(lock(), 0u);
    EXPECT_TRUE(ctx->control & 0x80);
}

// Any tag-8 message ends the pending request: a 0x62 notice completes a
// pending register read with its own result byte and sets the notice flag.
TEST_F(Power, NoticeCompletesThePendingRequest) {
    EXPECT_EQ(run(pm_read_register_async, 0, DEST, DONE, 0x44), 0u);
    reply(TAG, 0x62u << 8 | 5);
    deliver();
    EXPECT_EQ(done_calls, (std::vector<std::pair<u32, u32>>{{5, 0x44}}));
    EXPECT_EQ(mem_read32(WORK + 8), 1u);
    EXPECT_EQ(mem_read16(WORK + 64), 0u) << "the read itself never arrived";
    EXPECT_EQ(lock(), 0u);
    EXPECT_EQ(mem_read32(WORK + 28), 0u) << "one-shot";

    // The register value, when it comes, still lands in its destination.
    reply(TAG, reply_data(0x70, 0x99));
    deliver();
    EXPECT_EQ(mem_read16(DEST), 0x99u);
    EXPECT_EQ(done_calls.size(), 1u);
}

TEST_F(Power, UnansweredWaitIsReported) {
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 200000;
            run(pm_set_led, 1);
        },
        testing::ExitedWithCode(2), "FATAL: .*power manager reply");
}

// A full send FIFO: the word goes out once the ARM7 makes room; an ARM7
// that never does is reported.
TEST_F(Power, SendRetryWaitsForRoom) {
    for (int i = 0; i < 16; i++) ipc_write(9, 0x188, 0x11111111, 4);
    paused = true;
    on_round = [this](int n) {
        if (n == 50) paused = false;
    };
    run(pm_send_word_retry, 0x03006600);
    EXPECT_GE(rounds, 50);
    step();
    EXPECT_EQ(sent_data(TAG), std::vector<u32>{0x03006600});

    for (int i = 0; i < 16; i++) ipc_write(9, 0x188, 0x11111111, 4);
    paused = true;
    on_round = nullptr;
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 200000;
            run(pm_send_word_retry, 0x03006600);
        },
        testing::ExitedWithCode(2), "FATAL: .*FIFO room for a power manager request");
}

// ---- LCD power --------------------------------------------------------------------

TEST_F(Power, LcdMinimumOffTime) {
    mem_write16(POWCNT1, 0x820F);
    mem_write32(VBLANK_COUNT, 100);
    EXPECT_EQ(run(pm_set_lcd_power, 0), 1u);
    EXPECT_EQ(mem_read16(POWCNT1), 0x820Eu);
    EXPECT_EQ(mem_read32(WORK + 16), 100u);
    EXPECT_EQ(run(pm_get_lcd_power), 0u);
    for (u32 count = 100; count <= 107; count++) {
        mem_write32(VBLANK_COUNT, count);
        EXPECT_EQ(run(pm_set_lcd_power, 1), 0u) << count;
        EXPECT_EQ(mem_read16(POWCNT1), 0x820Eu);
    }
    mem_write32(VBLANK_COUNT, 108);
    EXPECT_EQ(run(pm_set_lcd_power, 1), 1u);
    EXPECT_EQ(mem_read16(POWCNT1), 0x820Fu);
    EXPECT_EQ(run(pm_get_lcd_power), 1u);

    // Anything but 1 switches off; the skip flag switches on at once.
    EXPECT_EQ(run(pm_set_lcd_power, 5), 1u);
    EXPECT_EQ(run(pm_get_lcd_power), 0u);
    EXPECT_EQ(run(pm_set_lcd_power_ex, 1, 0, 1, 1), 1u);
    EXPECT_EQ(run(pm_get_lcd_power), 1u);
    // Other values of `on` change nothing.
    EXPECT_EQ(run(pm_set_lcd_power_ex, 2, 0, 1, 1), 1u);
    EXPECT_EQ(run(pm_get_lcd_power), 1u);
    step();
    EXPECT_TRUE(sent.empty());

    // An LED state set without waiting: the request goes out, the lock stays.
    EXPECT_EQ(run(pm_set_lcd_power_ex, 0, 2, 0, 0), 1u);
    step();
    EXPECT_EQ(sent_data(TAG), (std::vector<u32>{0x02006300, 0x01010003}));
    EXPECT_EQ(lock(), 1u);
}

// ---- Sleep and power off ------------------------------------------------------------

// The announcement, the wait for the ARM7's 0x60 message, the LCD off with
// LED state 2 set synchronously, then the sleep request without the lock.
TEST_F(Power, EnterSleepSequence) {
    mem_write16(POWCNT1, 0x820F);
    mem_write32(VBLANK_COUNT, 50);
    mem_write32(WORK + 8, 1);
    script = [](const PeerWord &m) {
        if (m.data == 0x03006000) reply(TAG, reply_data(0x60, 0));
        if (m.data == 0x01010003) reply(TAG, reply_data(0x63, 0));
    };
    EXPECT_EQ(run(pm_enter_sleep, 0x105, 0x12345), 0u);
    step();
    EXPECT_EQ(sent_data(TAG), (std::vector<u32>{0x03006000, 0x02006300, 0x01010003, 0x02006105, 0x01012345}));
    EXPECT_EQ(mem_read16(POWCNT1), 0x820Eu);
    EXPECT_EQ(mem_read32(WORK + 16), 50u);
    EXPECT_EQ(mem_read32(WORK + 4), 0u);
    EXPECT_EQ(mem_read32(WORK + 8), 0u);
    EXPECT_EQ(lock(), 0u);

    // Another request holding the lock: refused, nothing sent.
    sent.clear();
    mem_write32(WORK + 24, 1);
    EXPECT_EQ(run(pm_enter_sleep, 1, 1), 1u);
    step();
    EXPECT_TRUE(sent.empty());
}

TEST_F(Power, SleepAnnouncementUnansweredIsReported) {
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 200000;
            run(pm_enter_sleep, 1, 1);
        },
        testing::ExitedWithCode(2), "FATAL: .*power manager to get ready for sleep");
}

// Power off with the LCD on: a pause, then the request.
TEST_F(Power, PowerOffWithTheLcdOn) {
    mem_write16(POWCNT1, 1);
    answer_requests(0);
    const u64 start = sched.cycles;
    EXPECT_EQ(run(pm_power_off), 0u);
    // The pause: a spin of 0x996A00 cycles (about 300 ms).
    EXPECT_GE(sched.cycles - start, 0x996A00u - 1024);
    EXPECT_LT(sched.cycles - start, 2 * 0x996A00u);
    EXPECT_EQ(sent_data(TAG), (std::vector<u32>{0x02006300, 0x0101000E}));
}

// Power off with the LCD off: both backlights that are on are switched off,
// the LCD is switched on (retried after another pause while its minimum off
// time runs), then the request. VBlanks count the frames meanwhile.
TEST_F(Power, PowerOffWithTheLcdOff) {
    mem_write16(POWCNT1, 0);
    mem_write32(VBLANK_COUNT, 10);
    mem_write16(0x04000004, (u16)(mem_read16(0x04000004) | 8));
    mem_write32(0x04000210, mem_read32(0x04000210) | 1);
    answer_requests(0, 0x0C);
    auto answer = script;
    script = [answer](const PeerWord &m) {
        // The LCD went off just now, as far as the minimum off time goes.
        if (m.data == 0x01010005) mem_write32(WORK + 16, mem_read32(VBLANK_COUNT));
        answer(m);
    };
    ctx->r[0] = DONE;
    ctx->r[1] = 0x31;
    const u64 start = sched.cycles;
    call(pm_power_off_async);
    EXPECT_EQ(ctx->r[0], 0u);
    step();
    EXPECT_EQ(sent_data(TAG), (std::vector<u32>{0x03006500, 0x02006300, 0x01010007, 0x02006300, 0x01010005,
                                                0x02006300, 0x0101000E}));
    // Two pauses of 0x996A00 cycles.
    EXPECT_GE(sched.cycles - start, 2 * 0x996A00u - 2048);
    EXPECT_EQ(mem_read16(POWCNT1) & 1, 1u);
    EXPECT_GT(mem_read32(VBLANK_COUNT) - mem_read32(WORK + 16), 7u);
    EXPECT_EQ(mem_read32(WORK + 28), DONE);
    EXPECT_EQ(mem_read32(WORK + 32), 0x31u);
}

// ---- Sleep callback lists ------------------------------------------------------------

constexpr u32 REC = 0x02101000;  // records of 12 bytes: function, argument, next
u32 rec(int n) { return REC + 16 * (u32)n; }

class Lists : public Power {
protected:
    void make(int n) {
        mem_write32(rec(n), RECORDER);
        mem_write32(rec(n) + 4, 0xA0 + (u32)n);
        mem_write32(rec(n) + 8, 0xDEAD);
    }
    std::vector<u32> run_list(u32 head) {
        ran.clear();
        ctx->r[0] = mem_read32(head);
        call(callback_list_run);
        return ran;
    }
};

// Added to the front (most recent first) before appended records (oldest
// first); the wake-up list runs oldest first.
TEST_F(Lists, RunOrder) {
    mem_write32(PRE_SLEEP, 0);
    mem_write32(WAKE_UP, 0);
    for (int n = 0; n < 5; n++) make(n);
    run(sleep_callback_add_pre, rec(0));
    run(sleep_callback_add_pre, rec(1));
    run(sleep_callback_append_pre, rec(2));
    EXPECT_EQ(run_list(PRE_SLEEP), (std::vector<u32>{0xA1, 0xA0, 0xA2}));
    run(sleep_callback_add_post, rec(3));
    run(sleep_callback_add_post, rec(4));
    EXPECT_EQ(run_list(WAKE_UP), (std::vector<u32>{0xA3, 0xA4}));
    EXPECT_TRUE(run_list(0x02102000).empty()) << "an empty list";
}

TEST_F(Lists, Removal) {
    mem_write32(PRE_SLEEP, 0);
    mem_write32(WAKE_UP, 0);
    for (int n = 0; n < 4; n++) {
        make(n);
        run(sleep_callback_add_post, rec(n));
    }
    make(9);
    run(sleep_callback_remove_post, rec(9));  // not in the list
    EXPECT_EQ(run_list(WAKE_UP), (std::vector<u32>{0xA0, 0xA1, 0xA2, 0xA3}));
    run(sleep_callback_remove_pre, rec(1));   // in the other list
    EXPECT_EQ(run_list(WAKE_UP), (std::vector<u32>{0xA0, 0xA1, 0xA2, 0xA3}));
    run(sleep_callback_remove_post, rec(0));  // the head
    EXPECT_EQ(mem_read32(WAKE_UP), rec(1));
    EXPECT_EQ(mem_read32(rec(0) + 8), rec(1)) << "its own next is left";
    run(sleep_callback_remove_post, rec(2));  // the middle
    run(sleep_callback_remove_post, rec(3));  // the tail
    EXPECT_EQ(run_list(WAKE_UP), std::vector<u32>{0xA1});
    run(sleep_callback_remove_post, rec(1));
    EXPECT_EQ(mem_read32(WAKE_UP), 0u);
    run(sleep_callback_remove_post, rec(1));  // an empty list
    EXPECT_EQ(mem_read32(WAKE_UP), 0u);

    // A head address of 0: nothing happens.
    make(5);
    run(callback_list_prepend, 0, rec(5));
    run(callback_list_append, 0, rec(5));
    EXPECT_EQ(mem_read32(rec(5) + 8), 0xDEADu);
}

// The next record is read after the call: a callback that re-links its own
// record redirects the walk.
void relink(CpuContext *c) {
    ran.push_back(c->r[0]);
    mem_write32(rec(0) + 8, rec(2));
}
TEST_F(Lists, NextIsReadAfterTheCall) {
    mem_write32(PRE_SLEEP, 0);
    for (int n = 0; n < 3; n++) make(n);
    dispatch_register_host(RECORDER + 0x10, 0, relink);
    mem_write32(rec(0), RECORDER + 0x10);
    run(sleep_callback_append_pre, rec(0));
    run(sleep_callback_append_pre, rec(1));
    EXPECT_EQ(mem_read32(rec(2) + 8), 0xDEADu);
    mem_write32(rec(2) + 8, 0);
    EXPECT_EQ(run_list(PRE_SLEEP), (std::vector<u32>{0xA0, 0xA2}));
}

}  // namespace
