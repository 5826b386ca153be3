// Lid sleep with a scripted power manager, the soft reset through the
// 48-frame white wipe to the console reset, and the screen slides.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 LID = 0x027E08FC, SOFT_RESET = 0x027E08F8, TRANSITION = 0x027E080C;
constexpr u32 EXT_KEYS = 0x027FFFA8, PAD = 0x027E05F8;
constexpr u32 OVL_SLOT0 = 0x027E0900, SAVE_BUSY = 0x027E0D62;
constexpr u32 MODE_TABLE = 0x020561B0;
constexpr u32 FADE_MANAGER = 0x027E071C;
constexpr u32 SINE = 0x02050F10;
constexpr u32 VIEW_WORD = 0x027E0D3C, SHIFT_X_WORD = 0x027E0C4C;
constexpr u32 VIEW = 0x02120000, ZOOM = 0x02120100;

struct Reset {
    u32 parameter;
};
std::vector<std::string> calls;
u32 lcd_on, top_on, bottom_on, lcd_answer;

void fake_sleep(CpuContext *ctx) { calls.push_back("sleep " + std::to_string(ctx->r[0])); }
void fake_lcd_get(CpuContext *ctx) { ctx->r[0] = lcd_on; }
void fake_lcd_set(CpuContext *ctx) {
    calls.push_back("lcd " + std::to_string(ctx->r[0]));
    if (ctx->r[0] == 0 || lcd_answer) lcd_on = ctx->r[0];
    ctx->r[0] = ctx->r[0] == 0 ? 1 : lcd_answer;
}
void fake_lights_get(CpuContext *ctx) {
    if (ctx->r[0]) mem_write32(ctx->r[0], top_on);
    if (ctx->r[1]) mem_write32(ctx->r[1], bottom_on);
    ctx->r[0] = 0;
}
void fake_light_set(CpuContext *ctx) {
    calls.push_back("light " + std::to_string(ctx->r[0]) + "=" + std::to_string(ctx->r[1]));
    (ctx->r[0] == 0 ? top_on : bottom_on) = ctx->r[1];
}
void fake_mute(CpuContext *) { calls.push_back("mute"); }
void fake_unmute(CpuContext *) { calls.push_back("unmute"); }
void fake_freeze(CpuContext *ctx) { calls.push_back("freeze " + std::to_string(ctx->r[1])); }
void fake_reset(CpuContext *ctx) { throw Reset{ctx->r[0]}; }
void fake_nop(CpuContext *) {}

// The touch map's background records: the zoom's three words after its
// 8-byte head, and a record filled from them as the menu framework does
// (offsets, identity matrix, centre in whole pixels, scroll).
struct BgCall {
    u32 record, source;
    i32 shift_x, shift_y;
};
std::vector<BgCall> bg_calls;
std::vector<std::vector<u32>> bg_applied;
void fake_payload(CpuContext *ctx) { ctx->r[0] = mem_read32(ctx->r[0]) + 8; }
void fake_view2d_set(CpuContext *ctx) {
    const u32 rec = ctx->r[0], src = ctx->r[1];
    bg_calls.push_back({rec, src, (i32)ctx->r[2], (i32)ctx->r[3]});
    const i32 cx = ((i32)mem_read32(src + 4) + 2048) >> 12, cy = ((i32)mem_read32(src + 8) + 2048) >> 12;
    const u32 words[10] = {ctx->r[2], ctx->r[3], 4096, 0, 0, 4096, (u32)cx, (u32)cy,
                           (u32)(cx + (i32)ctx->r[2] - 128), (u32)(cy + (i32)ctx->r[3] - 96)};
    for (u32 i = 0; i < 10; i++) mem_write32(rec + 4 * i, words[i]);
}
void fake_bg_apply(CpuContext *ctx) {
    std::vector<u32> rec;
    for (u32 i = 0; i < 10; i++) rec.push_back(mem_read32(ctx->r[0] + 4 * i));
    bg_applied.push_back(rec);
}

class LidReset : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        lcd_on = top_on = bottom_on = 1;
        lcd_answer = 1;
        dispatch_register_host(ADDR(pm_go_sleep), 1, fake_sleep);
        dispatch_register_host(ADDR(pm_get_lcd_power), 0, fake_lcd_get);
        dispatch_register_host(ADDR(pm_set_lcd_power), 0, fake_lcd_set);
        dispatch_register_host(ADDR(pm_get_backlight_state), 0, fake_lights_get);
        dispatch_register_host(ADDR(pm_set_backlight), 0, fake_light_set);
        dispatch_register_host(ADDR(sound_system_sleep), 0, fake_mute);
        dispatch_register_host(ADDR(sound_system_wake), 0, fake_unmute);
        dispatch_register_host(ADDR(sound_system_freeze), 0, fake_freeze);
        dispatch_register_host(ADDR(mic_restart_wait), 0, fake_nop);
        dispatch_register_host(ADDR(os_reset_system), 0, fake_reset);
        dispatch_register_host(ADDR(wait_vblank_start), 1, fake_nop);
        dispatch_register_host(ADDR(ptr_payload), 0, fake_payload);
        dispatch_register_host(ADDR(view2d_set), 0, fake_view2d_set);
        bg_calls.clear();
        bg_applied.clear();
        mem_write32(VIEW_WORD, VIEW);
        mem_write32(VIEW, ZOOM);
        mem_write32(ZOOM + 8, 4096);
        mem_write32(ZOOM + 12, 128 << 12);
        mem_write32(ZOOM + 16, 100 << 12);
        mem_write32(SHIFT_X_WORD, 7);
        mem_write32(OVL_SLOT0, 0);
        mem_write32(0x04000000, 0x10000);
        mem_write32(0x04001000, 0x10000);
        for (u32 i = 0; i < 4096; i++) mem_write16(SINE + 4 * i, (u16)(i32)(4096.0 * __builtin_sin(i * 6.283185307179586 / 4096)));
    }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0) {
        R(0) = r0;
        R(1) = r1;
        call(fn);
        return R(0);
    }
    void lid(bool closed) { mem_write16(EXT_KEYS, closed ? 0x8000 : 0); }
};

TEST_F(LidReset, ClosedInAdventureSleepsAtOnce) {
    mem_write32(GAME_STATE, 2);
    lid(true);
    run(lid_sleep_update, LID);
    EXPECT_EQ(calls, (std::vector<std::string>{"mute", "sleep 12", "unmute"}));
    EXPECT_EQ(mem_read8(LID), 0u);
    EXPECT_EQ(mem_read16(LID + 2), 0u);
}

TEST_F(LidReset, ClosedInBattleSwitchesOffAndRestoresExactly) {
    mem_write32(GAME_STATE, 6);
    mem_write8(MODE_TABLE + 28 * 6 + 3, 1);
    bottom_on = 0;
    lid(true);
    run(lid_sleep_update, LID);
    EXPECT_EQ(mem_read8(LID), 2u);
    EXPECT_EQ(mem_read16(LID + 2), 1u | 2 | 4 | 8 | 32);
    EXPECT_EQ(calls, (std::vector<std::string>{"lcd 0", "light 0=0", "mute"}));
    EXPECT_EQ(mem_read32(0x04001000) & 0x10000u, 0u);
    run(lid_sleep_update, LID);
    EXPECT_EQ(mem_read8(LID), 2u) << "mode 6 stays";
    calls.clear();
    lid(false);
    lcd_answer = 0;                      // the power manager refuses once
    run(lid_sleep_update, LID);
    EXPECT_EQ(calls, (std::vector<std::string>{"lcd 1", "light 0=1", "unmute"}));
    EXPECT_EQ(mem_read8(LID), 0u);
    EXPECT_EQ(mem_read8(LID + 1), 1u) << "retry";
    EXPECT_EQ(bottom_on, 0u) << "what was off stays off";
    EXPECT_EQ(mem_read32(0x04001000) & 0x10000u, 0x10000u);
    lcd_answer = 1;
    calls.clear();
    run(lid_sleep_update, LID);
    EXPECT_EQ(calls, (std::vector<std::string>{"lcd 1"}));
    EXPECT_EQ(mem_read8(LID + 1), 0u);
}

TEST_F(LidReset, ClosedWhileSavingWaitsThenSleeps) {
    mem_write32(GAME_STATE, 2);
    mem_write8(SAVE_BUSY, 1);
    lid(true);
    run(lid_sleep_update, LID);
    EXPECT_EQ(mem_read8(LID), 3u);
    run(lid_sleep_update, LID);
    EXPECT_EQ(mem_read8(LID), 3u);
    mem_write8(SAVE_BUSY, 0);
    calls.clear();
    run(lid_sleep_update, LID);
    EXPECT_EQ(mem_read8(LID), 0u);
    EXPECT_EQ(calls.front(), "mute");
    EXPECT_EQ(calls[1], "sleep 12");
}

TEST_F(LidReset, SoftResetThroughTheWipe) {
    mem_write32(GAME_STATE, 2);
    mem_write8(TRANSITION + 2, 1);       // as the record's constructor leaves it
    // The combination held from the start: nothing until a calm frame.
    mem_write16(PAD, 0x030C);
    run(soft_reset_check, SOFT_RESET, 0);
    EXPECT_EQ(mem_read8(SOFT_RESET), 0u);
    mem_write16(PAD, 0);
    run(soft_reset_check, SOFT_RESET, 0);
    EXPECT_EQ(mem_read8(SOFT_RESET), 1u);
    mem_write16(PAD, 0x030C);
    run(soft_reset_check, SOFT_RESET, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"freeze 48"}));
    EXPECT_EQ(mem_read32(TRANSITION + 8), 3u);
    // 48 frames of wipe: the vertical blank starts it, each frame counts
    // down, and the blank after the last frame returns 1 once.
    int ends = 0, frames = 0;
    std::vector<u32> white;
    for (int i = 0; i < 60 && mem_read8(SOFT_RESET + 1) == 0; i++) {
        if (run(screen_transition_vblank, TRANSITION) == 1) {
            ends++;
            mem_write8(SOFT_RESET + 1, 1);
            break;
        }
        const u32 applied = TRANSITION + 16 + 100 * mem_read8(TRANSITION + 2);
        white.push_back(mem_read32(applied));
        run(screen_transition_update, TRANSITION, 1);
        frames++;
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(frames, 48);
    EXPECT_EQ(white.front(), 0u);
    EXPECT_EQ(white[10], 10u);
    EXPECT_EQ(white.back(), 47u);
    EXPECT_EQ(mem_read16(0x0400006C), 0x4010u) << "white";
    EXPECT_NE(mem_read8(TRANSITION + 1), mem_read8(TRANSITION + 2));
    try {
        run(soft_reset_check, SOFT_RESET, 0);
        FAIL() << "no reset";
    } catch (const Reset &r) {
        EXPECT_EQ(r.parameter, 1u);
    }
}

TEST_F(LidReset, ResetRefusals) {
    mem_write32(GAME_STATE, 6);
    run(soft_reset_request, 1);
    EXPECT_TRUE(calls.empty()) << "battle mode";
    mem_write32(GAME_STATE, 2);
    mem_write8(SAVE_BUSY, 1);
    run(soft_reset_request, 1);
    EXPECT_TRUE(calls.empty()) << "saving";
    mem_write8(SAVE_BUSY, 0);
    const u32 fade = 0x02100000;
    run(fade_init, fade);
    run(fade_mgr_add, fade);
    run(fade_mgr_set_current, FADE_MANAGER, fade);
    run(soft_reset_request, 0);
    EXPECT_TRUE(calls.empty()) << "a fade runs";
    try {
        run(soft_reset_request, 1);
        FAIL();
    } catch (const Reset &r) {
        EXPECT_EQ(r.parameter, 1u);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"freeze 1"}));
}

TEST_F(LidReset, SlideRequestsAndSplitLine) {
    mem_write32(GAME_STATE, 3);
    EXPECT_EQ(run(screen_transition_request, TRANSITION, 1), 0u);
    EXPECT_EQ(mem_read32(TRANSITION + 8), 0u);
    mem_write32(GAME_STATE, 2);
    mem_write8(TRANSITION + 2, 1);
    EXPECT_EQ(run(screen_transition_request, TRANSITION, 1), 1u);
    EXPECT_EQ(run(screen_transition_request, TRANSITION, 2), 0u) << "one at a time";
    dispatch_register_host(ADDR(subscreen_bg_apply), 0, fake_nop);
    dispatch_register_host(ADDR(screen_effect_apply_upper), 0, fake_nop);
    run(screen_transition_vblank, TRANSITION);
    EXPECT_EQ(mem_read32(TRANSITION + 12), 30u);
    std::vector<i32> splits;
    for (int f = 0; f < 40 && mem_read32(TRANSITION + 4) != 0; f++) {
        run(screen_transition_update, TRANSITION, 2);
        const u32 r = TRANSITION + 16 + 100 * mem_read8(TRANSITION + 1);
        splits.push_back((i32)mem_read32(r));
        run(screen_transition_vblank, TRANSITION);
    }
    EXPECT_EQ(splits.size(), 15u) << "30 frames at a step of 2";
    EXPECT_NEAR(splits[6], 192 * __builtin_sin(3.14159265 / 2 * 14 / 30), 2);
    EXPECT_EQ(mem_read32(0x04000304) & 0x8000u, 0x8000u) << "engine A ends on top";
    EXPECT_EQ(run(screen_transition_line_shift, TRANSITION, 100), 0u) << "no slide";
}

// The sub engine's background during a slide: each section's record is
// the touch map's zoom moved by that section's shift, the lower one with
// its offset y taken back to the centre; at the end the whole screen gets
// the unshifted record.
TEST_F(LidReset, SlideBackgroundFollowsTheSections) {
    mem_write32(GAME_STATE, 2);
    dispatch_register_host(ADDR(subscreen_bg_apply), 0, fake_bg_apply);
    dispatch_register_host(ADDR(screen_effect_apply_upper), 0, fake_nop);
    EXPECT_EQ(run(screen_transition_request, TRANSITION, 2), 1u);
    run(screen_transition_vblank, TRANSITION);
    bg_calls.clear();
    run(screen_transition_update, TRANSITION, 10);
    const u32 r = TRANSITION + 16 + 100 * mem_read8(TRANSITION + 1);
    const i32 split = (i32)mem_read32(r);
    ASSERT_EQ(bg_calls.size(), 2u);
    EXPECT_EQ(bg_calls[0].record, r + 20);
    EXPECT_EQ(bg_calls[1].record, r + 60);
    for (const BgCall &c : bg_calls) {
        EXPECT_EQ(c.source, ZOOM + 8);
        EXPECT_EQ(c.shift_x, 7);
    }
    EXPECT_EQ(bg_calls[0].shift_y, 192 - split);
    EXPECT_EQ(bg_calls[1].shift_y, -split);
    EXPECT_EQ((i32)mem_read32(r + 20 + 36), 100 + 192 - split - 96) << "upper scroll y as computed";
    EXPECT_EQ((i32)mem_read32(r + 96), 100 - 96) << "lower offset y: its centre y - 96";
    // Run the slide out; the vertical blank that ends it restores the whole
    // screen's background from a record of its own.
    for (int f = 0; f < 10 && mem_read32(TRANSITION + 4) != 0; f++) {
        run(screen_transition_update, TRANSITION, 10);
        bg_calls.clear();
        bg_applied.clear();
        run(screen_transition_vblank, TRANSITION);
    }
    EXPECT_EQ(mem_read32(TRANSITION + 4), 0u);
    ASSERT_EQ(bg_calls.size(), 1u);
    EXPECT_TRUE(bg_calls[0].record < TRANSITION || bg_calls[0].record >= TRANSITION + 216);
    EXPECT_EQ(bg_calls[0].shift_y, 0);
    ASSERT_EQ(bg_applied.size(), 1u);
    EXPECT_EQ(bg_applied[0], (std::vector<u32>{7, 0, 4096, 0, 0, 4096, 128, 100, 7, 4}));
    EXPECT_EQ(mem_read32(0x04000304) & 0x8000u, 0u) << "engine A ends on the bottom screen";
}

}  // namespace
