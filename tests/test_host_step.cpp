// The host frame step without a window: window sizes, layout rectangles,
// the canvas size, the volume curve, pacing on an injected clock,
// screenshot names, the stick's dead zone, the key queue with its hotkeys,
// and the merge of keyboard input into the frame's keys and assists.
#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/stat.h>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>
#include "bindings.h"
#include "frontend.h"
#include "runtime.h"
#include "settings.h"
#include "spu.h"
#include "states.h"
#include "test_files.h"
#include <algorithm>

namespace {

TEST(WindowSize, FromSettingsLayoutDesktopAndEnvironment) {
    struct Case {
        i32 sw, sh;
        const char *layout;
        int extra, dw, dh;
        const char *env;
        int w, h;
    } cases[] = {
        {0, 0, nullptr, 0, 1920, 1080, nullptr, 1280, 720},
        {0, 0, nullptr, 0, 1366, 768, nullptr, 1092, 614},
        {0, 0, nullptr, 0, 1280, 800, nullptr, 1024, 576},
        {0, 0, nullptr, 0, 0, 0, nullptr, 1280, 720},  // desktop unknown
        {319, 600, nullptr, 0, 1920, 1080, nullptr, 1280, 720},
        {800, 239, nullptr, 0, 1920, 1080, nullptr, 1280, 720},
        {320, 240, nullptr, 0, 1920, 1080, nullptr, 320, 240},
        {0, 0, "Stacked", 43, 1920, 1080, nullptr, 1368, 768},
        {0, 0, "Stacked", 0, 1920, 1080, nullptr, 1024, 768},
        {0, 0, "Single screen", 43, 1920, 1080, nullptr, 1280, 720},
        {0, 0, nullptr, 0, 1920, 1080, "800x600", 800, 600},
        {0, 0, nullptr, 0, 1920, 1080, "200x600", 1280, 720},
        {0, 0, nullptr, 0, 1920, 1080, "800x100", 1280, 720},
        {0, 0, nullptr, 0, 1920, 1080, "big", 1280, 720},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        window_size_choose(c.sw, c.sh, c.layout, c.extra, c.dw, c.dh, c.env, &w, &h);
        EXPECT_EQ(w, c.w) << c.sw << " " << c.layout << " " << c.dw << " " << (c.env ? c.env : "");
        EXPECT_EQ(h, c.h) << c.sw << " " << c.layout << " " << c.dw << " " << (c.env ? c.env : "");
    }
}

TEST(Layout, RectanglesOfTheThreeTwoScreenLayouts) {
    struct Case {
        int layout, W, H, a, large_bottom, corner, shown;
        LayoutRect top, bottom;
    } cases[] = {
        {LAYOUT_STACKED, 1000, 1000, 256, 1, 1, 1, {167, 0, 666, 500}, {167, 500, 666, 500}},
        {LAYOUT_STACKED, 1024, 576, 342, 1, 1, 1, {255, 0, 513, 288}, {255, 288, 513, 288}},
        {LAYOUT_SIDE, 1280, 720, 256, 1, 1, 1, {0, 120, 640, 480}, {640, 120, 640, 480}},
        {LAYOUT_FOCUS, 1280, 720, 256, 1, 1, 1, {785, 15, 320, 240}, {160, 0, 960, 720}},
        {LAYOUT_FOCUS, 1280, 720, 256, 1, 3, 1, {175, 465, 320, 240}, {160, 0, 960, 720}},
        {LAYOUT_FOCUS, 1280, 720, 256, 0, 0, 1, {160, 0, 960, 720}, {175, 15, 320, 240}},
        {LAYOUT_FOCUS, 1280, 720, 256, 1, 1, 0, {0, 0, 0, 0}, {160, 0, 960, 720}},
        // Widened screens in windows whose width fits them exactly: the
        // screens reach the window's last column (no black one beside them).
        {LAYOUT_FOCUS, 1374, 1000, 342, 1, 1, 1, {896, 135, 457, 257}, {0, 114, 1374, 771}},
        {LAYOUT_SIDE, 1374, 500, 342, 1, 1, 1, {0, 57, 687, 385}, {687, 57, 687, 385}},
        {LAYOUT_STACKED, 1374, 1600, 342, 1, 1, 1, {0, 29, 1374, 771}, {0, 800, 1374, 771}},
    };
    for (const Case &c : cases) {
        LayoutRect top, bottom;
        layout_rects(c.layout, c.W, c.H, c.a, c.a, c.large_bottom, c.corner, c.shown, &top, &bottom);
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " " << c.W << "x" << c.H << " corner " << c.corner);
        EXPECT_EQ(std::vector<int>({top.x, top.y, top.w, top.h}),
                  std::vector<int>({c.top.x, c.top.y, c.top.w, c.top.h}));
        EXPECT_EQ(std::vector<int>({bottom.x, bottom.y, bottom.w, bottom.h}),
                  std::vector<int>({c.bottom.x, c.bottom.y, c.bottom.w, c.bottom.h}));
    }
}

TEST(Layout, CanvasSizeFollowsTheOutput) {
    struct Case {
        int ow, oh, extra, w, h;
    } cases[] = {
        // 1920 is narrower than the 1924 the height asks for: the width rules.
        {1280, 720, 0, 960, 720},    {1920, 1080, 43, 1920, 1078}, {800, 400, 0, 768, 576},
        {3840, 2160, 0, 1920, 1440}, {1000, 720, 43, 1283, 720},  {1000, 720, 0, 960, 720},
    };
    for (const Case &c : cases) {
        int w, h;
        canvas_size_for(c.ow, c.oh, c.extra, &w, &h);
        EXPECT_EQ(w, c.w) << c.ow << "x" << c.oh;
        EXPECT_EQ(h, c.h) << c.ow << "x" << c.oh;
    }
}

// Where the single-screen canvas is shown: as large as fits, centred, and
// filling the window's whole height or width where it binds.
TEST(Layout, CanvasRectangleFillsTheBindingSide) {
    struct Case {
        int W, H, pw, ph;
        LayoutRect r;
    } cases[] = {
        {1280, 720, 960, 720, {160, 0, 960, 720}},
        {2000, 1474, 1920, 1440, {17, 0, 1965, 1474}},   // the canvas stops growing at 1440 lines
        {1024, 576, 1026, 576, {0, 1, 1024, 574}},       // a canvas a little wider than the window
        {640, 480, 768, 576, {0, 0, 640, 480}},
        {1000, 2000, 768, 576, {0, 625, 1000, 750}},
    };
    for (const Case &c : cases) {
        const LayoutRect r = canvas_rect_for(c.W, c.H, c.pw, c.ph);
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.w, r.h}), std::vector<int>({c.r.x, c.r.y, c.r.w, c.r.h}))
            << c.W << "x" << c.H << " canvas " << c.pw << "x" << c.ph;
    }
}

TEST(Audio, VolumeCurveIsSquared) {
    struct Case {
        int volume;
        i16 in, out;
    } cases[] = {{100, 1000, 1000}, {50, 1000, 250},  {50, -1001, -250}, {10, 32767, 327},
                 {0, 32767, 0},      {95, -32768, -29573}, {150, 1234, 1234}};
    for (const Case &c : cases) {
        i16 s = c.in;
        audio_volume_apply(&s, 1, c.volume);
        EXPECT_EQ(s, c.out) << c.volume << " " << c.in;
    }
}

// An injected clock: 1,000,000 ticks a second; sleeping advances it by the
// milliseconds asked, every read by one tick (the spin).
struct FakeClock {
    static u64 now_ticks;
    static std::vector<u32> sleeps;
    static u64 now() { return now_ticks++; }
    static void sleep(u32 ms) {
        sleeps.push_back(ms);
        now_ticks += (u64)ms * 1000;
    }
};
u64 FakeClock::now_ticks;
std::vector<u32> FakeClock::sleeps;

TEST(Pacing, SleepsToTwoMillisecondsBeforeTheDeadlineThenSpins) {
    const PaceClock clock{FakeClock::now, 1000000, FakeClock::sleep};
    const u64 period = pace_period(1000000);
    EXPECT_EQ(period, 16715u);  // 1,000,000 / 59.8261
    FakeClock::now_ticks = 100000;
    FakeClock::sleeps.clear();
    u64 deadline = 100000;
    for (int i = 0; i < 100; i++) {
        FakeClock::now_ticks += 3000;  // 3 ms of work a frame
        pace_frame(&deadline, clock, 0);
        EXPECT_GE(FakeClock::now_ticks, deadline);
        EXPECT_LT(FakeClock::now_ticks, deadline + 10);
    }
    EXPECT_EQ(deadline, 100000 + 100 * period);
    ASSERT_EQ(FakeClock::sleeps.size(), 100u);
    EXPECT_EQ(FakeClock::sleeps[1], 11u);  // 13.7 ms left: sleep 11, spin the rest
    // 100 frames take 100 periods: 59.8261 frames a second.
    EXPECT_NEAR(100.0 / ((double)(deadline - 100000) / 1e6), 59.8261, 0.001);
}

TEST(Pacing, AStallRestartsAndFastForwardDoesNotWait) {
    const PaceClock clock{FakeClock::now, 1000000, FakeClock::sleep};
    FakeClock::now_ticks = 1000000;
    FakeClock::sleeps.clear();
    u64 deadline = 1000000;
    FakeClock::now_ticks += 300000;  // a 300 ms stall
    pace_frame(&deadline, clock, 0);
    EXPECT_TRUE(FakeClock::sleeps.empty());
    EXPECT_GE(deadline, 1300000u);  // restarted from now, no catching up
    const u64 restart = deadline;
    FakeClock::now_ticks += 1000;
    pace_frame(&deadline, clock, 0);  // the next frame waits a whole period
    EXPECT_EQ(deadline, restart + pace_period(1000000));
    // 100 ms late is caught up, not restarted.
    FakeClock::now_ticks = deadline + 100000;
    const u64 before = deadline;
    pace_frame(&deadline, clock, 0);
    EXPECT_EQ(deadline, before + pace_period(1000000));
    // Fast-forward: no sleep, the deadline is now.
    FakeClock::sleeps.clear();
    FakeClock::now_ticks = deadline - 5000;
    pace_frame(&deadline, clock, 1);
    EXPECT_TRUE(FakeClock::sleeps.empty());
    EXPECT_LT(deadline, FakeClock::now_ticks + 1);
}

TEST(Screenshot, NamesTakeTheFirstFreeSuffix) {
    const std::string dir = testing::TempDir() + "qm-shots-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0777);
    struct tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    char name[96];
    screenshot_name(dir.c_str(), &t, name, sizeof name);
    EXPECT_STREQ(name, "qm-20261217-090503.png");
    auto touch = [&](const char *n) { fclose(fopen((dir + "/" + n).c_str(), "w")); };
    touch(name);
    screenshot_name(dir.c_str(), &t, name, sizeof name);
    EXPECT_STREQ(name, "qm-20261217-090503-2.png");
    for (int i = 2; i <= 99; i++) touch(("qm-20261217-090503-" + std::to_string(i) + ".png").c_str());
    screenshot_name(dir.c_str(), &t, name, sizeof name);
    EXPECT_STREQ(name, "qm-20261217-090503-99.png");  // all taken: the last is overwritten
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(Stick, RadialDeadZone) {
    settings_values.stick_dead_zone = 22;
    float x, y;
    stick_read(0.22f * 32767, 0, &x, &y);
    EXPECT_EQ(x, 0);
    stick_read(0.61f * 32767, 0, &x, &y);
    EXPECT_NEAR(x, 0.5f, 0.001);
    stick_read(0.61f * 32767 * 0.6f, 0.61f * 32767 * 0.8f, &x, &y);  // the same length, diagonal
    EXPECT_NEAR(std::sqrt(x * x + y * y), 0.5f, 0.001);
    stick_read(-32768, -32768, &x, &y);  // corners are cut to length 1
    EXPECT_NEAR(std::sqrt(x * x + y * y), 1.0f, 0.001);
}

// The key queue and the keyboard's part of the merge, driven by SDL events
// handed to the step as SDL would.
class KeyQueue : public testing::Test {
protected:
    void SetUp() override {
        control_mode = 1;  // settings are saved to the store only
        settings_values = SettingsValues{};
        input_state_reset();
        keybind_reset();
        memset(&machine, 0, sizeof machine);
        main_ram = arena_main_ram();
        memset(main_ram, 0, MAIN_RAM_SIZE);
        memset(dtcm_mem, 0, sizeof dtcm_mem);
        state_slot_set(0);
    }
    void TearDown() override {
        control_mode = 0;
        settings_values = SettingsValues{};
    }
    void key(i32 sym, int down, int repeat = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.repeat = (u8)repeat;
        e.key.keysym.sym = sym;
        frontend_event(&e);
    }
};

TEST_F(KeyQueue, ThirtyTwoKeysAFrame) {
    for (int i = 0; i < 40; i++) key(SDLK_F3, 1);
    key_queue_run();
    EXPECT_EQ(focus_corner, (1 + 32) % 4);
    key_queue_run();  // the queue is empty again
    EXPECT_EQ(focus_corner, (1 + 32) % 4);
}

TEST_F(KeyQueue, RepeatsStepTheVolumeOnly) {
    key(SDLK_MINUS, 1);
    for (int i = 0; i < 3; i++) key(SDLK_MINUS, 1, 1);
    key(SDLK_F5, 1);
    key(SDLK_F7, 1, 1);  // a repeat of a non-volume key is not queued
    key_queue_run();
    EXPECT_EQ(settings_values.volume, 80);
    EXPECT_EQ(state_slot_get(), 0);
    key(SDLK_KP_PLUS, 1);
    key(SDLK_F9, 1);
    key_queue_run();
    EXPECT_EQ(settings_values.volume, 85);
    EXPECT_EQ(settings_values.muted, 1);
    key(SDLK_EQUALS, 1);  // up, and unmuted
    key_queue_run();
    EXPECT_EQ(settings_values.muted, 0);
    EXPECT_EQ(settings_values.volume, 90);
    for (int i = 0; i < 5; i++) key(SDLK_PLUS, 1);
    key_queue_run();
    EXPECT_EQ(settings_values.volume, 100);
}

TEST_F(KeyQueue, HotkeysChangeLayoutSlotsAndSwitches) {
    key(SDLK_F1, 1);
    key(SDLK_F1, 1);
    key(SDLK_F7, 1);
    key(SDLK_F7, 1);
    key(SDLK_F6, 1);
    key(SDLK_F4, 1);
    key(SDLK_F10, 1);
    key(SDLK_F2, 1);
    key_queue_run();
    EXPECT_EQ(settings_values.layout, 1);  // 3 -> 0 -> 1
    EXPECT_EQ(single_screen, 0);
    EXPECT_EQ(state_slot_get(), 1);
    EXPECT_EQ(settings_values.smooth, 1);
    EXPECT_EQ(settings_values.show_fps, 1);
    EXPECT_EQ(focus_large_bottom, 0);
    key(SDLK_F6, 1);
    key(SDLK_F6, 1);
    key(SDLK_F6, 1);
    key_queue_run();
    EXPECT_EQ(state_slot_get(), 8);  // wraps within 0-9
    key(SDLK_TAB, 1);  // outside Single screen: the small screen's switch
    key_queue_run();
    EXPECT_EQ(focus_small_shown, 0);
    key(SDLK_F1, 1);
    key(SDLK_F1, 1);
    key_queue_run();
    EXPECT_EQ(settings_values.layout, 3);
    EXPECT_EQ(single_screen, 1);
    key(SDLK_ESCAPE, 1);
    key_queue_run();
    EXPECT_EQ(menu_requested, 1);
}

TEST_F(KeyQueue, BoundKeysReachTheMergedKeysInEveryLayout) {
    for (int layout = 0; layout < 4; layout++) {
        settings_values.layout = layout;
        input_state_reset();
        key(SDLK_x, 1);       // A
        key(SDLK_s, 1);       // X
        key(SDLK_q, 1);       // L
        key(SDLK_RETURN, 1);  // Start
        key(SDLK_TAB, 1);     // the menu action, Single screen only
        key_queue_run();
        u16 keys = 0x3FF, ext = 0x7F;
        i32 pen = 0, x = 0, y = 0;
        input_merge_frame(&keys, &ext, &pen, &x, &y);
        EXPECT_EQ(keys, 0x3FF & ~(1 | 8 | 0x200)) << layout;
        EXPECT_EQ(ext, 0x7E) << layout;
        EXPECT_EQ(keyboard_state.menu, layout == 3 ? 1 : 0) << layout;
        key(SDLK_x, 0);
        EXPECT_EQ(keyboard_state.keys & 1, 1) << layout;
    }
}

TEST_F(KeyQueue, KeyboardWalkingInAdventureModeUsesTheStick) {
    mem_write32(0x027E0618, 2);  // adventure mode
    key(SDLK_RIGHT, 1);
    key(SDLK_UP, 1);
    key(SDLK_z, 1);  // B, which also presses Down in adventure mode
    key_queue_run();
    u16 keys = 0x3FF, ext = 0x7F;
    i32 pen = 0, x = 0, y = 0;
    input_merge_frame(&keys, &ext, &pen, &x, &y);
    // The D-pad is released; B stays.
    EXPECT_EQ(keys, 0x3FF & ~2);
    key(SDLK_UP, 0);
    key(SDLK_RIGHT, 0);
    key(SDLK_z, 0);
    keys = 0x3FF;
    input_merge_frame(&keys, &ext, &pen, &x, &y);
    EXPECT_EQ(keys, 0x3FF);
    // Outside adventure mode the arrows are the D-pad.
    mem_write32(0x027E0618, 3);
    key(SDLK_LEFT, 1);
    key_queue_run();
    keys = 0x3FF;
    input_merge_frame(&keys, &ext, &pen, &x, &y);
    EXPECT_EQ(keys, 0x3FF & ~0x20);
}

TEST_F(KeyQueue, TheLidKeyClosesTheLid) {
    control_mode = 0;
    key(SDLK_c, 1);
    key_queue_run();
    u16 keys = 0x3FF, ext = 0x7F;
    i32 pen = 0, x = 0, y = 0;
    input_merge_frame(&keys, &ext, &pen, &x, &y);
    EXPECT_EQ(machine.lid_closed, 1);
    key(SDLK_c, 0);
    input_merge_frame(&keys, &ext, &pen, &x, &y);
    EXPECT_EQ(machine.lid_closed, 0);
}

}  // namespace

namespace {

// The sound output with SDL's disk driver: what the device writes is the
// sound ring's frames, at most 8,755 bytes are queued, and muting or
// fast-forward drop the frame's sound.
TEST(Audio, TheDiskDriverWritesTheRingsSamples) {
    const std::string file = testing::TempDir() + "qm-audio-" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    settings_values = SettingsValues{};
    input_state_reset();
    ASSERT_EQ(audio_output_open(), 1);
    SDL_PauseAudioDevice(audio_device, 1);
    auto fill = [](int n, int seed) {
        for (int i = 0; i < n; i++) {
            const u32 w = sound_ring.write_count + (u32)i;
            sound_ring.frames[w % SOUND_RING_FRAMES] = {(i16)(seed + i * 3), (i16)(-seed - i * 5)};
        }
        sound_ring.write_count += (u32)n;
    };
    sound_ring.read_pos = sound_ring.write_count;
    fill(2000, 1000);
    EXPECT_EQ(audio_queue_frame(), 2000);
    fill(100, 9);
    EXPECT_EQ(audio_queue_frame(), 100);  // 8,000 bytes queued: still room
    fill(100, 9);
    EXPECT_EQ(audio_queue_frame(), 100);  // 8,400: still at most 8,755
    fill(100, 9);
    EXPECT_EQ(audio_queue_frame(), 0);    // 8,800 queued: this frame is dropped
    EXPECT_EQ(sound_ring_waiting(), 0u);  // dropped frames are taken all the same
    SDL_ClearQueuedAudio(audio_device);
    settings_values.muted = 1;
    fill(10, 1);
    EXPECT_EQ(audio_queue_frame(), 0);
    settings_values.muted = 0;
    keyboard_state.fast_forward = 1;
    fill(10, 1);
    EXPECT_EQ(audio_queue_frame(), 0);
    keyboard_state.fast_forward = 0;
    // Now the frames the file must hold, at volume 50 (a quarter).
    settings_values.volume = 50;
    fill(1500, 2000);
    ASSERT_EQ(audio_queue_frame(), 1500);
    SDL_PauseAudioDevice(audio_device, 0);
    for (int i = 0; i < 200 && SDL_GetQueuedAudioSize(audio_device) > 0; i++) SDL_Delay(10);
    SDL_Delay(100);
    SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    FILE *f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<i16> got;
    i16 s;
    while (fread(&s, 2, 1, f) == 1) got.push_back(s);
    fclose(f);
    remove(file.c_str());
    std::vector<i16> want;
    for (int i = 0; i < 1500; i++) {
        want.push_back((i16)((2000 + i * 3) / 4));
        want.push_back((i16)((-2000 - i * 5) / 4));
    }
    auto at = std::search(got.begin(), got.end(), want.begin(), want.end());
    EXPECT_NE(at, got.end()) << got.size() << " samples written";
    settings_values = SettingsValues{};
}

}  // namespace

namespace {

TEST(Pacing, InBetweenRateFollowsTheSettingAndTheDisplay) {
    struct Case {
        int frame_rate, vsync, refresh, rate;
    } cases[] = {
        {3, 1, 60, 0},   {3, 0, 60, 144}, {3, 1, 144, 144}, {5, 1, 144, 144}, {5, 1, 0, 0},
        {1, 0, 240, 0},  {0, 0, 240, 0},  {4, 1, 240, 165}, {9, 0, 240, 0},   {2, 1, 75, 75},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inbetween_rate(c.frame_rate, c.vsync, c.refresh), c.rate)
            << c.frame_rate << " " << c.vsync << " " << c.refresh;
}

}  // namespace

namespace {

// Without video or sound the program says so once each and runs on,
// headless or silent.
TEST(Program, NoVideoOrSoundRunsOn) {
    struct Case {
        const char *env, *line;
    } cases[] = {
        {"SDL_VIDEODRIVER=no-such-driver", "SDL_Init: "},
        {"SDL_VIDEODRIVER=dummy QM_GLSHOW=0 SDL_AUDIODRIVER=no-such-driver", "audio: "},
    };
    for (const Case &c : cases) {
        int status = -1;
        const std::string out = command_output(std::string(c.env) + " " + QM_NATIVE_PATH + " " + TESTCART_IMAGE + " " +
                                                   TESTCART_BIOS7 + " --frames 20 2>&1",
                                               &status);
        EXPECT_EQ(status, 0) << out;
        size_t count = 0;
        for (size_t at = out.find(c.line); at != std::string::npos; at = out.find(c.line, at + 1)) count++;
        EXPECT_EQ(count, 1u) << out;
        EXPECT_NE(out.find("stopped after 20 frames"), std::string::npos) << out;
    }
}

}  // namespace
