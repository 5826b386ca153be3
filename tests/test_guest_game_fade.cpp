// Screen fades: the level sequences of fades in and out, the fade back with
// and without a hold, the manager's list and current fade, and the levels
// that reach the MASTER_BRIGHT registers.
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 MANAGER = 0x027E071C;
constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 BRIGHT_A = 0x0400006C, BRIGHT_B = 0x0400106C, POWCNT1 = 0x04000304;
constexpr u32 FADE = 0x02100000;

class GameFade : public GuestTest {
protected:
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
    i32 level(u32 f = FADE) { return (i32)mem_read32(f + 8); }
    u32 state(u32 f = FADE) { return mem_read32(f); }
    std::vector<i32> steps(u32 n, u32 frames = 1) {
        std::vector<i32> v;
        for (u32 i = 0; i < n; i++) {
            run(fade_update, FADE, frames);
            v.push_back(level());
        }
        return v;
    }
    i32 brightness(u32 reg) {
        const u32 v = mem_read16(reg);
        return (v & 0xC000) == 0x4000 ? (i32)(v & 31) : (v & 0xC000) == 0x8000 ? -(i32)(v & 31) : 0;
    }
};

TEST_F(GameFade, OutAndInLevelSequences) {
    run(fade_init, FADE);
    EXPECT_EQ(level(), -16);
    EXPECT_EQ(run(fade_out_begin, FADE, 32, 0), 0u) << "a dark fade cannot fade out";
    EXPECT_EQ(run(fade_in_begin, FADE, 32, 0), 1u);
    std::vector<i32> in = steps(33);
    std::vector<i32> want_in;
    for (i32 k = 31; k >= 1; k--) want_in.push_back(-(k / 2));   // -15, -15, -14, ..., -1, -1, 0
    want_in.push_back(0);   // the counter runs out: shown
    want_in.push_back(0);
    EXPECT_EQ(in, want_in);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(run(fade_in_begin, FADE, 32, 0), 0u) << "a shown fade cannot fade in";

    for (const bool black : {true, false}) {
        run(fade_in_begin, FADE, 1, 0);
        steps(1);
        ASSERT_EQ(state(), 1u);
        mem_write8(FADE + 32, black ? 1 : 0);
        EXPECT_EQ(run(fade_out_begin, FADE, 32, 0), 1u);
        std::vector<i32> out = steps(32);
        std::vector<i32> want;
        for (i32 k = 1; k <= 31; k++) want.push_back(black ? -(k / 2) : (k + 1) / 2);
        want.push_back(black ? -16 : 16);
        EXPECT_EQ(out, want) << (black ? "black" : "white");
        EXPECT_EQ(state(), 0u);
        mem_write32(FADE, 0);
    }
}

TEST_F(GameFade, ZeroFramesAndLargeSteps) {
    run(fade_init, FADE);
    run(fade_in_begin, FADE, 0, 0);
    EXPECT_EQ(mem_read16(FADE + 20), 1u);
    steps(1);
    EXPECT_EQ(state(), 1u);
    run(fade_out_begin, FADE, 32, 0);
    run(fade_update, FADE, 40);
    EXPECT_EQ(state(), 0u);
    EXPECT_EQ(level(), -16);
    mem_write8(FADE + 34, 0);
    run(fade_in_begin, FADE, 8, 0);
    steps(20);
    EXPECT_EQ(state(), 2u) << "an inactive fade does not move";
}

TEST_F(GameFade, FadeBackWithAndWithoutHold) {
    for (const u32 hold : {0u, 3u}) {
        run(fade_init, FADE);
        run(fade_in_begin, FADE, 1, 0);
        steps(1);
        stack_args({0});
        R(0) = FADE; R(1) = 2; R(2) = hold; R(3) = 2;
        call(fade_out_and_back);
        SP += 4;
        EXPECT_EQ(R(0), 1u);
        std::vector<u32> states;
        for (int i = 0; i < 8; i++) {
            run(fade_update, FADE, 1);
            states.push_back(state());
        }
        if (hold == 0) EXPECT_EQ(states, (std::vector<u32>{3, 2, 2, 1, 1, 1, 1, 1}));
        else EXPECT_EQ(states, (std::vector<u32>{3, 0, 0, 0, 2, 2, 1, 1})) << "hold of three frames";
        EXPECT_EQ(level(), 0);
        EXPECT_EQ(mem_read8(FADE + 33), 0u);
    }
}

TEST_F(GameFade, ManagerListAndCurrent) {
    std::vector<u32> fades;
    for (u32 i = 0; i < 17; i++) fades.push_back(0x02110000 + 64 * i);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(run(fade_mgr_add, fades[i]), 1u);
    EXPECT_EQ(run(fade_mgr_add, fades[16]), 0u) << "full";
    EXPECT_EQ(run(fade_mgr_add, fades[3]), 0u);
    EXPECT_EQ(run(fade_mgr_set_current, MANAGER, 0x02200000), 0u) << "not registered";
    EXPECT_EQ(run(fade_mgr_set_current, MANAGER, fades[5]), 1u);
    mem_write32(fades[5], 2);
    EXPECT_EQ(run(fade_mgr_current_busy, MANAGER), 1u);
    EXPECT_EQ(run(fade_mgr_remove, fades[5]), fades[5]);
    EXPECT_EQ(mem_read32(MANAGER + 68), 0u);
    EXPECT_EQ(run(fade_mgr_current_busy, MANAGER), 0u);
    EXPECT_EQ(mem_read32(MANAGER), 15u);
    EXPECT_EQ(mem_read32(MANAGER + 4 + 4 * 5), fades[6]);
    EXPECT_EQ(run(fade_mgr_add, fades[16]), 1u);
    EXPECT_EQ(mem_read32(MANAGER + 4 + 4 * 15), fades[16]);
    EXPECT_EQ(run(fade_mgr_set_current, MANAGER, 0), 1u);
}

TEST_F(GameFade, BrightnessReachesTheRegisters) {
    run(fade_init, FADE);
    run(fade_mgr_add, FADE);
    mem_write32(FADE + 8, (u32)-9);
    mem_write32(FADE + 12, 4);
    mem_write32(FADE + 16, 6);
    const struct { u32 current, screens, powcnt, sub; i32 a, b; } cases[] = {
        {0, 0, 0x8000, 1, 0, 0},
        {1, 0, 0x8000, 1, -9, -9},
        {1, 1, 0x8000, 1, -9, 6},
        {1, 1, 0x0000, 1, 4, -9},
        {1, 2, 0x0000, 1, -9, 6},
        {1, 2, 0x8000, 1, 4, -9},
        {1, 0, 0x8000, 0, -9, 12},   // engine B untouched without the sub-screen flag
        {1, 7, 0x8000, 1, 11, 12},   // other screens: nothing written
    };
    for (const auto &c : cases) {
        mem_write16(BRIGHT_A, 0x400B);
        mem_write16(BRIGHT_B, 0x400C);
        mem_write32(POWCNT1, c.powcnt | 1);
        mem_write32(FADE + 4, c.screens);
        run(fade_mgr_set_current, MANAGER, c.current ? FADE : 0);
        run(fade_mgr_apply_brightness, MANAGER, c.sub);
        EXPECT_EQ(brightness(BRIGHT_A), c.a) << c.screens << " " << c.powcnt;
        EXPECT_EQ(brightness(BRIGHT_B), c.b) << c.screens << " " << c.powcnt;
    }
}

int music_stops;
void fake_music_stop(CpuContext *ctx) {
    music_stops++;
    EXPECT_EQ(ctx->r[0], 0x020EEC08u);
    EXPECT_EQ(ctx->r[1], 32u);
}

TEST_F(GameFade, GameFadeOut) {
    dispatch_register_host(ADDR(music_stop), 0, fake_music_stop);
    music_stops = 0;
    const u32 main_fade = GAME_STATE + 204;
    run(fade_init, main_fade);
    run(fade_mgr_add, main_fade);
    EXPECT_EQ(run(game_fade_out_start, GAME_STATE, 0, 7), 0u) << "dark: refused";
    mem_write32(main_fade, 1);
    mem_write32(0x027E0900, 0xFFFFFFFF);
    EXPECT_EQ(run(game_fade_out_start, GAME_STATE, 1, 7), 1u);
    EXPECT_EQ(mem_read8(GAME_STATE + 258), 7u);
    EXPECT_EQ(mem_read8(GAME_STATE + 236), 0u) << "white";
    EXPECT_EQ(mem_read32(MANAGER + 68), main_fade);
    EXPECT_EQ(music_stops, 0);
    mem_write32(main_fade, 1);
    mem_write32(0x027E0900, 0);
    EXPECT_EQ(run(game_fade_out_start, GAME_STATE, 0, 1), 1u);
    EXPECT_EQ(mem_read8(GAME_STATE + 236), 1u) << "black";
    EXPECT_EQ(music_stops, 1);
    EXPECT_EQ(mem_read32(0x027E1010), 0xFFFFFFFFu);
    EXPECT_EQ(run(game_state_fade_detach, GAME_STATE), GAME_STATE);
    EXPECT_EQ(mem_read32(MANAGER), 0u);
}

}  // namespace
