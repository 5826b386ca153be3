// Event commands: the game actions, their results, the timed waits and the
// player event that a command starts and waits for.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"
#include "text_program_data.h"

namespace {

namespace df = display_fixture;
namespace tpd = text_program_data;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 CLIENT = 0x02100000;
constexpr u32 RECORD = 0x02101000;
constexpr u32 FLAGS = 0x02102000, PLAYER = 0x02103000, ITEMS = 0x02104000, HUD = 0x02105000;
constexpr u32 SCENE = 0x02106000, FLOW = 0x02107000, TRAVEL = 0x02108000, CAMERA_HOLDER = 0x02109000;
constexpr u32 CAMERA = 0x0210A000, BATTLE = 0x0210B000, MODES = 0x0210C000, CARRY = 0x0210D000;
constexpr u32 MUSIC = 0x020EEC08, SOUNDS = 0x020EEC3C;

enum Callee : u32 {
    FLAG_SET, BATTLE_SET5, FADE_OUT, ADD_CURRENCY, LOCK_ON, LOCK_OFF, HUD_RESET, DROP, BROADCAST, MUSIC_PLAY,
    AREA_MUSIC, MUSIC_STOP, EFFECT, COUNTER_ADD, ITEM_FLAG_SET, ENTER_EVENT, EVENT_ACTIVE, POINT_GET, GOTO,
};
using Calls = std::vector<std::vector<u32>>;
Calls calls;
u32 answer[GOTO + 1];

template <Callee C>
void record(CpuContext *ctx) {
    calls.push_back({C, ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3]});
    ctx->r[0] = answer[C];
}

class EventCmd : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        for (auto &a : answer) a = 0;
        df::frame(1);
        df::dual_view(0);
        tpd::event_sound_tables();
        mem_write32(0x027E0F74, FLAGS);
        mem_write32(0x027E0FC8, PLAYER);
        mem_write32(0x027E0FB4, ITEMS);
        mem_write32(0x027E103C, HUD);
        mem_write32(0x027E0E60, SCENE);
        mem_write32(0x027E0D38, FLOW);
        mem_write32(FLOW + 40, TRAVEL);
        mem_write32(0x027E0F64, CAMERA_HOLDER);
        mem_write32(CAMERA_HOLDER + 4, CAMERA);
        mem_write32(0x02137BE4, BATTLE);
        mem_write32(0x027E0FDC, MODES);
        mem_write32(MODES + 8, CARRY);
        reg(ADDR(progress_flag_set), 0, record<FLAG_SET>);
        reg(ADDR(battle_state8_set_5), 0, record<BATTLE_SET5>);
        reg(ADDR(game_fade_out_start), 1, record<FADE_OUT>);
        reg(ADDR(itemmgr_add_currency), 0, record<ADD_CURRENCY>);
        reg(ADDR(control_lock_on), 1, record<LOCK_ON>);
        reg(ADDR(control_lock_off), 1, record<LOCK_OFF>);
        reg(ADDR(hud_reset_upload_record), 1, record<HUD_RESET>);
        reg(ADDR(carried_actor_drop), 0, record<DROP>);
        reg(ADDR(camera_modes_broadcast), 0, record<BROADCAST>);
        reg(ADDR(music_play), 0, record<MUSIC_PLAY>);
        reg(ADDR(scene_area_player_pos_test), 0, record<AREA_MUSIC>);
        reg(ADDR(music_stop), 0, record<MUSIC_STOP>);
        reg(ADDR(sound_effect_play), 0, record<EFFECT>);
        reg(ADDR(scene_counter_add), 1, record<COUNTER_ADD>);
        reg(ADDR(itemmgr_flag_set), 1, record<ITEM_FLAG_SET>);
        reg(ADDR(player_enter_event_mode), 0, record<ENTER_EVENT>);
        reg(ADDR(player_event_mode_active), 0, record<EVENT_ACTIVE>);
        reg(ADDR(scene_map_point_get), 0, record<POINT_GET>);
        reg(ADDR(scene_goto_checked), 1, record<GOTO>);
    }
    static void reg(u32 address, u32 thumb, GuestFn fn) { dispatch_register_host(address, thumb, fn); }
    u32 exec(u8 command, u32 operand) {
        mem_write8(RECORD + 0, 3);
        mem_write8(RECORD + 1, command);
        mem_write16(RECORD + 2, 0x0BBB);
        mem_write32(RECORD + 4, operand);
        R(0) = CLIENT;
        R(1) = RECORD;
        call(event_cmd_exec);
        return R(0);
    }
    void client(u8 mode, i16 countdown) {
        mem_write8(CLIENT + 28, mode);
        mem_write16(CLIENT + 30, (u16)countdown);
    }
    u32 mode() { return mem_read8(CLIENT + 28); }
    i32 countdown() { return (i16)mem_read16(CLIENT + 30); }
};

TEST_F(EventCmd, CommandsWithoutAnEffectGoOnNextFrame) {
    for (u32 c : {2, 3, 9, 15, 16, 17, 19, 22, 50, 69, 72, 73, 76, 79, 83, 89, 93, 200, 253}) {
        client(2, 17);
        EXPECT_EQ(exec((u8)c, 0x12345678), 1u) << c;
        EXPECT_EQ(mode(), 2u) << c;
        EXPECT_EQ(countdown(), 17) << c;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventCmd, GameActions) {
    answer[AREA_MUSIC] = 0x77;
    // (command, operand) -> result, the calls made with their arguments
    const struct { u8 command; u32 operand; u32 result; Calls calls; } cases[] = {
        {0, 17, 2, {{FLAG_SET, FLAGS, 17, 1}}},
        {1, 390, 2, {{FLAG_SET, FLAGS, 390, 0}}},
        {7, 0, 1, {{BATTLE_SET5, BATTLE}}},
        {8, 0, 1, {{FADE_OUT, 0x027E0618, 1, 1}}},
        {10, (u32)-25, 2, {{ADD_CURRENCY, ITEMS, (u32)-25, 1}}},
        {11, 0, 2, {{LOCK_ON, 0x027E0DB0, 0, 1, 0}}},
        {12, 0, 2, {{LOCK_OFF, 0x027E0DB0, 0}}},
        {14, 0x1234, 3, {}},
        {20, 0, 1, {{HUD_RESET, HUD}}},
        {71, 0, 2, {{DROP, CARRY}}},
        {74, 0, 2, {{BROADCAST, CAMERA, 1}}},
        {75, 0, 2, {{BROADCAST, CAMERA, 0}}},
        {80, 30u << 16 | 2, 2, {{MUSIC_PLAY, MUSIC, 0x42, 30, 127}}},
        {81, 45, 2, {{AREA_MUSIC, SCENE}, {MUSIC_PLAY, MUSIC, 0x77, 45, 127}}},
        {92, 3, 2, {{EFFECT, SOUNDS, 0x83, 0}}},
        {254, 0xFFFDu << 16, 2, {{COUNTER_ADD, 0, (u32)-3}}},
        {254, 0xFFFDu << 16 | 1, 2, {}},
        {255, 9, 2, {{ITEM_FLAG_SET, ITEMS, 9}}},
    };
    for (const auto &c : cases) {
        calls.clear();
        EXPECT_EQ(exec(c.command, c.operand), c.result) << (int)c.command;
        // Compare only the arguments each call has.
        ASSERT_EQ(calls.size(), c.calls.size()) << (int)c.command;
        for (size_t i = 0; i < calls.size(); ++i)
            for (size_t k = 0; k < c.calls[i].size(); ++k) EXPECT_EQ(calls[i][k], c.calls[i][k]) << (int)c.command;
    }
}

TEST_F(EventCmd, ManagerFieldsAndClientModes) {
    // The control-lock mark follows commands 11 and 12.
    exec(11, 0);
    EXPECT_EQ(mem_read8(MGR + 12), 1u);
    exec(12, 0);
    EXPECT_EQ(mem_read8(MGR + 12), 0u);
    // The talking-actor sound index.
    EXPECT_EQ(exec(90, 0x12340007), 2u);
    EXPECT_EQ(mem_read16(MGR + 16), 7u);
    exec(91, 5);
    EXPECT_EQ(mem_read16(MGR + 16), 0u);
    // Auto-advance: 0 and 1 choose the mode, other values leave it.
    const struct { u32 operand; u8 before, after; } autos[] = {{0, 0, 1}, {1, 0, 2}, {5, 3, 3}, {0, 2, 1}};
    for (const auto &a : autos) {
        client(a.before, 0);
        EXPECT_EQ(exec(21, a.operand), 2u);
        EXPECT_EQ(mode(), a.after) << a.operand;
    }
    // Play time: hours and minutes in frames.
    mem_write32(ITEMS + 12, 1000);
    EXPECT_EQ(exec(70, 3u << 16 | 2), 2u);
    EXPECT_EQ(mem_read32(ITEMS + 12), 1000u + 2 * 3600 + 3 * 60);
}

TEST_F(EventCmd, EventBits) {
    const struct { u8 command; u32 n; u32 word0, word1; } cases[] = {
        {5, 0, 1, 0}, {5, 33, 1, 2}, {5, 63, 1, 0x80000002}, {6, 0, 0, 0x80000002}, {6, 63, 0, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(exec(c.command, c.n), 2u);
        EXPECT_EQ(mem_read32(MGR + 76), c.word0) << c.n;
        EXPECT_EQ(mem_read32(MGR + 80), c.word1) << c.n;
    }
    // The 64 bits end where the next object of fast data memory begins: a
    // larger bit number must not reach it.
    for (u32 i = 0; i < 64; i += 4) mem_write32(MGR + 84 + i, 0xA5A5A5A5);
    for (u32 n : {64u, 95u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(exec(5, n), 2u);
        EXPECT_EQ(exec(6, n), 2u);
    }
    for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(mem_read32(MGR + 84 + i), 0xA5A5A5A5u) << i;
    EXPECT_EQ(mem_read32(MGR + 80), 2u);
}

TEST_F(EventCmd, TimedWaitCountsTwiceItsOperand) {
    client(0, 0);
    EXPECT_EQ(exec(18, 10), 0u);
    EXPECT_EQ(countdown(), 20);
    EXPECT_EQ(mode(), 3u);
    for (int call = 2; call <= 21; ++call) {
        EXPECT_EQ(exec(18, 10), 0u) << call;
        EXPECT_EQ(countdown(), 21 - call) << call;
    }
    EXPECT_EQ(exec(18, 10), 2u);
    EXPECT_EQ(countdown(), 0);
    EXPECT_EQ(mode(), 0u);
    // Doubled frame steps in dual view, clamped at 0.
    df::dual_view(1);
    df::frame(2);
    client(3, 5);
    EXPECT_EQ(exec(18, 10), 0u);
    EXPECT_EQ(countdown(), 1);
    EXPECT_EQ(exec(18, 10), 0u);
    EXPECT_EQ(countdown(), 0);
    EXPECT_EQ(exec(18, 10), 2u);
    // Started during auto-advance, it counts that countdown down and its end
    // ends the auto-advance too.
    df::dual_view(0);
    df::frame(1);
    client(1, 2);
    EXPECT_EQ(exec(18, 50), 0u);
    EXPECT_EQ(countdown(), 1);
    EXPECT_EQ(mode(), 1u);
    exec(18, 50);
    EXPECT_EQ(exec(18, 50), 2u);
    EXPECT_EQ(mode(), 0u);
}

TEST_F(EventCmd, MusicFadeOutWaitsItsOperand) {
    client(0, 0);
    EXPECT_EQ(exec(82, 3), 0u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], (u32)MUSIC_STOP);
    EXPECT_EQ(calls[0][1], MUSIC);
    EXPECT_EQ(calls[0][2], 3u);
    EXPECT_EQ(countdown(), 3);
    EXPECT_EQ(mode(), 3u);
    std::vector<u32> results;
    for (int i = 0; i < 4; ++i) results.push_back(exec(82, 3));
    EXPECT_EQ(results, (std::vector<u32>{0, 0, 0, 2}));
    EXPECT_EQ(calls.size(), 1u);  // stopped once
    EXPECT_EQ(mode(), 0u);
}

TEST_F(EventCmd, PlayerEventStartsAndIsWaitedFor) {
    client(0, 0);
    EXPECT_EQ(exec(4, 136), 1u);
    EXPECT_EQ(exec(4, 0xFFFFFFFF), 1u);
    EXPECT_TRUE(calls.empty());
    // Refused: tried again next frame.
    answer[ENTER_EVENT] = 0;
    EXPECT_EQ(exec(4, 3), 0u);
    EXPECT_EQ(countdown(), 0);
    answer[ENTER_EVENT] = 1;
    EXPECT_EQ(exec(4, 3), 0u);
    EXPECT_EQ(countdown(), 0x7FFF);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1][0], (u32)ENTER_EVENT);
    EXPECT_EQ(calls[1][1], PLAYER);
    EXPECT_EQ(calls[1][2], 3u);
    // Running, then over.
    answer[EVENT_ACTIVE] = 1;
    EXPECT_EQ(exec(4, 3), 0u);
    EXPECT_EQ(countdown(), 0x7FFF);
    answer[EVENT_ACTIVE] = 0;
    EXPECT_EQ(exec(4, 3), 2u);
    EXPECT_EQ(countdown(), 0);
    EXPECT_EQ(calls.back()[0], (u32)EVENT_ACTIVE);
    EXPECT_EQ(calls.back()[1], PLAYER);
}

// scene_map_point_get: point 4 exists and is copied as bytes 0x40 + i.
void point_get(CpuContext *ctx) {
    calls.push_back({POINT_GET, ctx->r[0], ctx->r[1]});
    if (ctx->r[1] != 4) {
        ctx->r[0] = 0;
        return;
    }
    for (u32 i = 0; i < 24; ++i) mem_write8(ctx->r[2] + i, (u8)(0x40 + i));
    ctx->r[0] = 1;
}

void goto_checked(CpuContext *ctx) {
    calls.push_back({GOTO, ctx->r[0], ctx->r[2], mem_read32(ctx->r[1]), mem_read32(ctx->r[1] + 20)});
    ctx->r[0] = 1;
}

TEST_F(EventCmd, TravelToAMapPoint) {
    reg(ADDR(scene_map_point_get), 0, point_get);
    reg(ADDR(scene_goto_checked), 1, goto_checked);
    // (point, travel object busy) -> result, travel requested
    const struct { u32 point; u8 busy; u32 result; bool travel; } cases[] = {
        {5, 0, 1, false}, {0, 0, 1, false}, {4, 0, 0, true}, {4, 1, 0, false}};
    for (const auto &c : cases) {
        calls.clear();
        mem_write8(TRAVEL + 52, c.busy);
        EXPECT_EQ(exec(13, c.point), c.result) << c.point;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0][1], SCENE);
        ASSERT_EQ(calls.size(), c.travel ? 2u : 1u) << c.point;
        if (c.travel) {
            EXPECT_EQ(calls[1], (std::vector<u32>{GOTO, FLOW, 1, 0x43424140, 0x57565554}));
        }
    }
}

}  // namespace
