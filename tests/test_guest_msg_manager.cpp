// The message manager: window and runner choice by course, focus and busy
// summary, clients, and the fan-out to the windows.
#include <string>
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 VTABLE = 0x02180000;       // one class table for every fake object
constexpr u32 SLOT_CODE = 0x02190000;    // slot n's method at SLOT_CODE + 4n
constexpr u32 OBJECTS = 0x02100000;      // object i at OBJECTS + 0x800 * i
constexpr u32 MASK = 0x02170000;

struct Call { u32 obj, slot, arg1; };
std::vector<Call> calls;

template <u32 N>
void method(CpuContext *ctx) { calls.push_back({ctx->r[0], N, ctx->r[1]}); }

u32 obj(u32 i) { return OBJECTS + 0x800 * i; }

class MsgManager : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        for (u32 n = 0; n < 24; ++n) mem_write32(VTABLE + 4 * n, SLOT_CODE + 4 * n);
        dispatch_register_host(SLOT_CODE + 4 * 1, 0, method<1>);
        dispatch_register_host(SLOT_CODE + 4 * 3, 0, method<3>);
        dispatch_register_host(SLOT_CODE + 4 * 4, 0, method<4>);
        dispatch_register_host(SLOT_CODE + 4 * 10, 0, method<10>);
        dispatch_register_host(SLOT_CODE + 4 * 11, 0, method<11>);
        dispatch_register_host(SLOT_CODE + 4 * 15, 0, method<15>);
        dispatch_register_host(SLOT_CODE + 4 * 17, 0, method<17>);
        dispatch_register_host(SLOT_CODE + 4 * 22, 0, method<22>);
        dispatch_register_host(ADDR(sprite_text_screen_match), 0, [](CpuContext *ctx) {
            ctx->r[0] = mem_read8(ctx->r[0] + 80) == 0 ? 1 : 0;
        });
        dispatch_register_host(ADDR(msg_files_unload_kind), 1,
                               [](CpuContext *ctx) { calls.push_back({ctx->r[0], 100, ctx->r[1]}); });
        // Windows 0-5, runners 6 and 7, clients 8 and 9; all idle.
        for (u32 i = 0; i < 10; ++i) {
            mem_write32(obj(i), VTABLE);
            mem_write16(obj(i) + 26, 0x0100);
        }
        for (u32 i = 0; i < 6; ++i) {
            mem_write32(MGR + 40 + 4 * i, obj(i));
            mem_write8(obj(i) + 80, i >= 2 && i < 4 ? 1 : 0);
        }
        mem_write32(MGR + 24, obj(6));
        mem_write32(MGR + 28, obj(7));
        mem_write32(MGR + 20, 0x02160000);
        df::course(7, 0);
        mem_write8(0x027E0C54, 0);
    }
    void frame(u32 hold = 0) {
        R(0) = MGR;
        R(1) = hold;
        call(msg_mgr_frame);
    }
    void run(u32 i) { mem_write16(obj(i) + 26, 0x0000); }
    void text(u32 i, i16 t) { mem_write16(obj(i) + 348, (u16)t); }
    std::vector<u32> objs_of(u32 slot) {
        std::vector<u32> out;
        for (const auto &c : calls)
            if (c.slot == slot) out.push_back(c.obj);
        return out;
    }
};

TEST_F(MsgManager, CourseChoosesWindowAndRunner) {
    // (course id, attribute byte) -> picked window, runner slot object
    const struct { u32 id; u8 bits; u32 window; u32 runner; } cases[] = {
        {1, 0, obj(0), obj(6)}, {55, 3, obj(0), obj(6)}, {9, 1, obj(2), obj(7)}, {9, 3, obj(0), 0}, {9, 0, obj(0), 0}};
    for (const auto &c : cases) {
        df::course(c.id, c.bits);
        R(0) = MGR;
        call(msg_mgr_pick_window);
        EXPECT_EQ(R(0), c.window);
        R(0) = MGR;
        call(msg_mgr_other_window);
        EXPECT_EQ(R(0), c.window == obj(0) ? obj(2) : obj(0));
        R(0) = MGR;
        call(msg_mgr_course_runner);
        EXPECT_EQ(R(0), c.runner);
    }
}

TEST_F(MsgManager, RunnerHandOverAndTouchFollowTheCourse) {
    // Course 1: runner 6 (running) with window 0 showing text gets slot 3;
    // only engine-0 windows get the touch.
    df::course(1, 0);
    run(6);
    text(0, 5);
    frame();
    ASSERT_FALSE(objs_of(3).empty());
    EXPECT_EQ(objs_of(3), (std::vector<u32>{obj(6)}));
    EXPECT_EQ(objs_of(17), (std::vector<u32>{obj(0), obj(1), obj(4), obj(5)}));
    EXPECT_EQ(objs_of(11), (std::vector<u32>{obj(0), obj(1), obj(2), obj(3), obj(4), obj(5)}));
    EXPECT_EQ(mem_read8(MGR + 4), 1u);
    // A course of attribute 1: runner 7 and window 2 (no text: slot 4).
    calls.clear();
    df::course(9, 1);
    run(7);
    text(0, 0);
    frame();
    EXPECT_EQ(objs_of(4), (std::vector<u32>{obj(7)}));
    EXPECT_EQ(objs_of(17), (std::vector<u32>{obj(2), obj(3)}));
    // While the display countdown runs, no touches.
    calls.clear();
    mem_write16(0x027E0D04, 3);
    frame();
    EXPECT_TRUE(objs_of(17).empty());
}

TEST_F(MsgManager, FocusAndHeldFrames) {
    df::course(9, 1);
    text(0, 3);
    text(2, 3);
    frame();
    EXPECT_EQ(mem_read32(MGR + 64), obj(2));  // both showing: the course's pick
    text(0, 0);
    frame();
    EXPECT_EQ(mem_read32(MGR + 64), obj(2));
    EXPECT_EQ(mem_read32(MGR + 68), obj(2));
    text(2, -1);
    frame();
    EXPECT_EQ(mem_read32(MGR + 64), 0u);
    // A held frame changes nothing, not even the previous focus.
    text(0, 4);
    mem_write8(MGR + 4, 0x55);
    calls.clear();
    frame(1);
    EXPECT_EQ(mem_read32(MGR + 64), 0u);
    EXPECT_EQ(mem_read32(MGR + 68), obj(2));
    EXPECT_EQ(mem_read8(MGR + 4), 0x55u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(MsgManager, ClientsAndBusy) {
    // A pending client that stays idle is never called.
    R(0) = MGR;
    R(1) = obj(8);
    call(msg_mgr_set_client);
    EXPECT_EQ(R(0), 1u);
    R(0) = MGR;
    R(1) = obj(9);
    call(msg_mgr_set_client);
    EXPECT_EQ(R(0), 0u);
    frame();
    EXPECT_EQ(mem_read32(MGR + 36), obj(8));
    EXPECT_TRUE(objs_of(4).empty());
    run(8);
    frame();
    EXPECT_EQ(objs_of(4), (std::vector<u32>{obj(8)}));
    EXPECT_EQ(mem_read32(MGR + 36), 0u);
    // Claims.
    const struct { u32 client; u32 ok; } claims[] = {{obj(8), 1}, {obj(8), 1}, {obj(9), 0}};
    for (const auto &c : claims) {
        R(0) = MGR;
        R(1) = c.client;
        call(msg_mgr_claim_current_client);
        EXPECT_EQ(R(0), c.ok);
    }
    frame();
    EXPECT_EQ(mem_read8(MGR + 4), 1u);  // the claimed client runs
    mem_write16(obj(8) + 26, 0x0100);
    frame();
    EXPECT_EQ(mem_read32(MGR + 32), 0u);
    EXPECT_EQ(mem_read8(MGR + 4), 0u);
    // The current window keeps the manager busy while its text shows.
    mem_write32(MGR + 8, obj(4));
    text(4, 2);
    frame();
    EXPECT_EQ(mem_read8(MGR + 4), 1u);
    text(4, 0);
    frame();
    EXPECT_EQ(mem_read32(MGR + 8), 0u);
    // is_busy: the byte, or a running runner in slot 1.
    mem_write8(MGR + 4, 1);
    mem_write32(MGR + 28, 0);
    R(0) = MGR;
    call(msg_mgr_is_busy);
    EXPECT_EQ(R(0), 1u);
    mem_write8(MGR + 4, 0);
    mem_write32(MGR + 28, obj(7));
    run(7);
    R(0) = MGR;
    call(msg_mgr_is_busy);
    EXPECT_EQ(R(0), 1u);
}

TEST_F(MsgManager, DualViewIgnoresTheOtherScreensConversation) {
    df::course(1, 1);
    mem_write8(0x027E0C54, 1);
    run(6);
    mem_write32(obj(0) + 8, obj(6));  // engine 0, but the course shows engine 1
    frame();
    EXPECT_EQ(mem_read8(MGR + 4), 0u);
    df::course(1, 0);
    frame();
    EXPECT_EQ(mem_read8(MGR + 4), 1u);
}

TEST_F(MsgManager, FanOutsAndTeardown) {
    R(0) = MGR;
    R(1) = MASK;
    call(msg_mgr_windows_vblank);
    EXPECT_EQ(objs_of(10), (std::vector<u32>{obj(0), obj(1), obj(4), obj(5)}));
    R(0) = MGR;
    R(1) = MASK;
    call(msg_mgr_windows_draw);
    EXPECT_EQ(objs_of(15).size(), 6u);
    mem_write32(obj(3) + 8, obj(7));
    R(0) = MGR;
    R(1) = obj(7);
    call(msg_mgr_runner_finished);
    EXPECT_EQ(objs_of(22), (std::vector<u32>{obj(3)}));
    calls.clear();
    mem_write32(MGR + 44, 0);
    R(0) = MGR;
    call(msg_mgr_teardown);
    EXPECT_EQ(objs_of(1), (std::vector<u32>{obj(0), obj(2), obj(3), obj(4), obj(5), obj(6), obj(7)}));
    for (u32 off = 24; off <= 60; off += 4)
        if (off != 32 && off != 36) EXPECT_EQ(mem_read32(MGR + off), 0u) << off;
    ASSERT_EQ(calls.back().slot, 100u);
    EXPECT_EQ(calls.back().arg1, 2u);
}

TEST_F(MsgManager, TalkingActorSound) {
    static u32 played_id, played_pos, played_key;
    mem_write16(MGR + 16, 1);
    mem_write32(0x020568D8 + 4, 0x4E504331);  // type of index 1
    mem_write16(0x020568D4 + 2, 0x77);
    dispatch_register_host(ADDR(actor_find_handle_by_type), 0, [](CpuContext *ctx) {
        EXPECT_EQ(ctx->r[2], 0x4E504331u);
        mem_write32(ctx->r[0], 42);
        mem_write32(ctx->r[0] + 4, 3);
    });
    dispatch_register_host(ADDR(actor_from_handle), 0, [](CpuContext *ctx) {
        ctx->r[0] = mem_read32(ctx->r[1]) == 42 ? 0x02150000 : 0;
    });
    dispatch_register_host(ADDR(sound_effect_at_object_keyed), 0, [](CpuContext *ctx) {
        played_id = ctx->r[1];
        played_pos = ctx->r[2];
        played_key = ctx->r[3];
        EXPECT_EQ(mem_read32(ctx->r[13]), 0u);
    });
    frame();
    EXPECT_EQ(played_id, 0x77u);
    EXPECT_EQ(played_pos, 0x02150000u + 72);
    EXPECT_EQ(played_key, 42u);
}

}  // namespace
