// The game's frame loop run over a synthetic mode table with fake mode
// objects: the order of a frame's steps, with and without the common
// engine, the switch to another mode once the background workers are idle
// with its overlay slot changes, the pacing of a two-blank frame step, and
// the save-error screen that the loop never leaves.
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 MODE_TABLE = 0x020561B0;
constexpr u32 OVL_SLOTS = 0x027E0900;
constexpr u32 FRAME_SYNC = 0x027E08E4;
constexpr u32 VBLANK_COUNT = 0x027FFC3C;
constexpr u32 SAVE_ERROR = 0x027E0D63;
constexpr u32 OBJECT = 0x02110000, VTABLE = 0x02110100, CODE = 0x02111000;
constexpr u32 CREATE_1 = 0x02112000, CREATE_5 = 0x02112010;
constexpr u32 WORKER = 0x02113000;

struct Stop {};
std::vector<std::string> log_lines;
std::map<u32, std::string> names;
int frames_in_mode, update_calls, stop_after_updates;
u32 next_mode_at, next_mode;
u32 worker_busy_waits;
u32 draw_extra_blanks;

// One host function per logged routine, told apart by the template index.
template <int N>
void log_call(CpuContext *ctx) {
    auto it = names.find((u32)N);
    log_lines.push_back(it->second);
    ctx->r[0] = 0;
}

void fake_frame_wait(CpuContext *) {
    log_lines.push_back("frame_wait");
    mem_write32(VBLANK_COUNT, mem_read32(VBLANK_COUNT) + 1);
    // The display thread's count of frames handed over.
    if (mem_read8(GAME_STATE + 256)) mem_write32(GAME_STATE + 244, mem_read32(GAME_STATE + 244) + 1);
    if (worker_busy_waits > 0 && --worker_busy_waits == 0) mem_write32(WORKER + 192, 0);
}
void fake_overlay_load(CpuContext *ctx) { log_lines.push_back("load " + std::to_string(ctx->r[1])); }
void fake_overlay_unload(CpuContext *ctx) { log_lines.push_back("unload " + std::to_string(ctx->r[1])); }
void fake_create(CpuContext *ctx) {
    log_lines.push_back("create " + std::to_string(ctx->r[0]));
    ctx->r[0] = OBJECT;
}
void fake_update(CpuContext *ctx) {
    log_lines.push_back("update skip=" + std::to_string(ctx->r[1]));
    update_calls++;
    if (stop_after_updates && update_calls >= stop_after_updates) throw Stop{};
    ctx->r[0] = (u32)update_calls == next_mode_at ? next_mode : 0;
}
void fake_draw2d(CpuContext *ctx) {
    log_lines.push_back("draw2d");
    EXPECT_EQ(ctx->r[1], GAME_STATE + 240);
    mem_write32(VBLANK_COUNT, mem_read32(VBLANK_COUNT) + draw_extra_blanks);
}
void fake_draw3d(CpuContext *) { log_lines.push_back("draw3d"); }
void fake_dtor(CpuContext *) { log_lines.push_back("delete"); }
void fake_error_screen(CpuContext *ctx) {
    log_lines.push_back("error_screen " + std::to_string(ctx->r[1]));
    if (std::count(log_lines.begin(), log_lines.end(), log_lines.back()) >= 2) throw Stop{};
}

#define LOGGED(X) X(mode_display_fire) X(lid_sleep_update) X(dual_view_frame_hold) X(res2d_frame_step) \
    X(tp_request_sample_async) X(read_keys) X(soft_reset_check) X(screen_transition_update) \
    X(display_countdowns_step) X(blend_alpha_frame) X(touch_tracker_frame_update) X(calendar_clock_tick) \
    X(msg_mgr_frame) X(widget_pool_frame_step) X(sound_system_tick) X(fade_mgr_update_all) X(transition_update) \
    X(control_lock_update) X(adv_frame_update) X(mtx_identity33) X(gx_flush_cmd_buffers) X(mode_display_hold_test) \
    X(sprite_renderer_frame_reset) X(g2d_renderer_begin) X(dual_view_screen_mask) X(msg_mgr_windows_draw) \
    X(hud_draw_hook) X(g2d_renderer_end) X(game_sleep_callback_register) \
    X(display_memory_clear) X(display_setup_main) X(vram_xfer_init) X(oam_order_record_clear) X(mode_state_init) \
    X(cpu_fill16) X(blend_alpha_reset) X(pad_edges_clear_all) X(save_entries_take_for_mode) X(touch_tracker_init) \
    X(transition_reset) X(control_lock_init) X(mode_display_set) X(font_slots_load_mode) X(obj_char_staging_setup) \
    X(obj_char_areas_init) X(res2d_mode_start) X(msg_mode_setup) X(sound_system_set_mode) X(calendar_clock_mode_init) \
    X(os_wait_vblank_irq) X(g3_reset) X(gx_disp_on) X(fade_mgr_set_current) X(fade_in_begin) \
    X(calendar_clock_mode_free) X(sound_system_leave_mode) X(msg_mgr_teardown) X(res2d_mode_end) \
    X(obj_char_staging_release) X(font_slots_release_kind) X(mode_display_release) X(ovl_slots_unload_mode) \
    X(save_writer_mode_reset) X(sound_listener_init)

class GameLoop : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        log_lines.clear();
        names.clear();
        int n = 0;
#define REG(name)                                                                   \
        names[(u32)n] = #name;                                                      \
        dispatch_register_host(ADDR(name), name##__sym.thumb, loggers[n]);          \
        n++;
        LOGGED(REG)
#undef REG
        dispatch_register_host(ADDR(frame_wait), 0, fake_frame_wait);
        dispatch_register_host(ADDR(overlay_load), 1, fake_overlay_load);
        dispatch_register_host(ADDR(overlay_unload), 1, fake_overlay_unload);
        dispatch_register_host(ADDR(error_screen_run), 1, fake_error_screen);
        dispatch_register_host(CREATE_1, 0, fake_create);
        dispatch_register_host(CREATE_5, 0, fake_create);
        dispatch_register_host(0x021027D0, 0, [](CpuContext *c) {
            log_lines.push_back("download setup");
            EXPECT_EQ(c->r[0], 0x027E0CE0u);
        });
        const u32 slot_fn[7] = {0, CODE + 4, CODE + 8, CODE + 12, CODE + 16, CODE + 20, CODE + 24};
        dispatch_register_host(CODE + 4, 0, fake_dtor);
        dispatch_register_host(CODE + 8, 0, fake_update);
        dispatch_register_host(CODE + 16, 0, fake_draw2d);
        dispatch_register_host(CODE + 20, 0, fake_draw3d);
        for (u32 i = 0; i < 7; i++) mem_write32(VTABLE + 4 * i, slot_fn[i]);
        mem_write32(OBJECT, VTABLE);
        // Mode 1: one blank a frame, overlays 3 and 5; mode 5: two blanks,
        // overlays 3 and 4.
        auto record = [](u32 mode, u8 step, u32 s1, u32 s2, u32 create) {
            const u32 r = MODE_TABLE + 28 * mode;
            mem_write8(r, step);
            mem_write8(r + 1, 0);
            mem_write8(r + 2, 0);
            mem_write8(r + 3, 1);
            mem_write32(r + 4, s1);
            mem_write32(r + 8, s2);
            mem_write32(r + 12, 0xFFFFFFFF);
            mem_write32(r + 16, 0xFFFFFFFF);
            mem_write32(r + 20, create);
        };
        record(1, 1, 3, 5, CREATE_1);
        record(5, 2, 3, 4, CREATE_5);
        for (u32 i = 0; i < 13; i++) mem_write32(OVL_SLOTS + 4 * i, 0xFFFFFFFF);
        mem_write32(GAME_STATE, 1);
        mem_write32(GAME_STATE + 4, 1);
        update_calls = 0;
        stop_after_updates = 0;
        next_mode_at = 0;
        worker_busy_waits = 0;
        draw_extra_blanks = 0;
    }
    void run_loop() {
        R(0) = GAME_STATE;
        ctx->r[14] = SENTINEL_LR;
        try {
            game_main_loop(ctx);
            FAIL() << "the loop returned";
        } catch (const Stop &) {
        }
    }
    static GuestFn loggers[];
};

GuestFn GameLoop::loggers[] = {
#define L(i) log_call<i>,
    L(0) L(1) L(2) L(3) L(4) L(5) L(6) L(7) L(8) L(9) L(10) L(11) L(12) L(13) L(14) L(15) L(16) L(17) L(18) L(19)
    L(20) L(21) L(22) L(23) L(24) L(25) L(26) L(27) L(28) L(29) L(30) L(31) L(32) L(33) L(34) L(35) L(36) L(37)
    L(38) L(39) L(40) L(41) L(42) L(43) L(44) L(45) L(46) L(47) L(48) L(49) L(50) L(51) L(52) L(53) L(54) L(55)
    L(56) L(57) L(58) L(59) L(60) L(61) L(62) L(63) L(64) L(65) L(66)
#undef L
};

// The lines of one frame from its first step to the sleep after the swap.
std::vector<std::string> frame_at(size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < log_lines.size(); i++) {
        out.push_back(log_lines[i]);
        if (log_lines[i] == "frame_wait" && i > from && log_lines[i - 1] == "irq_restore") break;
    }
    return out;
}
size_t find(const std::string &line, size_t from = 0) {
    for (size_t i = from; i < log_lines.size(); i++)
        if (log_lines[i] == line) return i;
    return log_lines.size();
}

TEST_F(GameLoop, FrameStepsInOrderWithoutTheEngine) {
    dispatch_register_host(ADDR(irq_disable), 0, [](CpuContext *c) { log_lines.push_back("irq_disable"); c->r[0] = 0; });
    dispatch_register_host(ADDR(irq_restore), 0, [](CpuContext *) { log_lines.push_back("irq_restore"); });
    stop_after_updates = 3;
    run_loop();
    const size_t first = find("mode_display_fire");
    const std::vector<std::string> want = {
        "mode_display_fire", "lid_sleep_update", "dual_view_frame_hold", "res2d_frame_step", "read_keys",
        "soft_reset_check", "screen_transition_update", "display_countdowns_step", "blend_alpha_frame",
        "update skip=0", "msg_mgr_frame", "widget_pool_frame_step", "fade_mgr_update_all", "mtx_identity33",
        "gx_flush_cmd_buffers", "mode_display_hold_test", "draw3d", "gx_flush_cmd_buffers",
        "sprite_renderer_frame_reset", "g2d_renderer_begin", "dual_view_screen_mask", "draw2d",
        "msg_mgr_windows_draw", "g2d_renderer_end", "irq_disable", "irq_restore", "frame_wait"};
    EXPECT_EQ(frame_at(first), want);
    EXPECT_EQ(mem_read8(GAME_STATE + 256), 0u) << "ready only between the swap and the hand-over";
    EXPECT_EQ(mem_read32(0x027E037C + 236), 4096u);
    EXPECT_EQ(mem_read32(0x04001000) & 0x10000u, 0x10000u) << "sub screen on";
}

TEST_F(GameLoop, FrameStepsWithTheEngineAndTheRandomStir) {
    dispatch_register_host(ADDR(irq_disable), 0, [](CpuContext *c) { log_lines.push_back("irq_disable"); c->r[0] = 0; });
    dispatch_register_host(ADDR(irq_restore), 0, [](CpuContext *) { log_lines.push_back("irq_restore"); });
    mem_write32(OVL_SLOTS, 0);           // ov000 loaded
    mem_write32(GAME_STATE, 2);
    mem_write32(MODE_TABLE + 28 * 2 + 20, CREATE_1);
    // random: state 1, multiplier 3, increment 5
    mem_write32(0x027E0764, 1);
    mem_write32(0x027E0764 + 8, 3);
    mem_write32(0x027E0764 + 16, 5);
    stop_after_updates = 3;
    run_loop();
    const size_t first = find("mode_display_fire");
    const std::vector<std::string> want = {
        "mode_display_fire", "lid_sleep_update", "dual_view_frame_hold", "res2d_frame_step",
        "tp_request_sample_async", "read_keys", "soft_reset_check", "screen_transition_update",
        "display_countdowns_step", "blend_alpha_frame", "touch_tracker_frame_update", "calendar_clock_tick",
        "update skip=0", "msg_mgr_frame", "widget_pool_frame_step", "sound_system_tick", "fade_mgr_update_all",
        "transition_update", "control_lock_update", "adv_frame_update", "mtx_identity33", "gx_flush_cmd_buffers",
        "mode_display_hold_test", "draw3d", "gx_flush_cmd_buffers", "sprite_renderer_frame_reset",
        "g2d_renderer_begin", "dual_view_screen_mask", "draw2d", "msg_mgr_windows_draw", "hud_draw_hook",
        "g2d_renderer_end", "irq_disable", "irq_restore", "frame_wait"};
    EXPECT_EQ(frame_at(first), want);
    // Frame 0 (a multiple of 8) updates the clock; frame 1 stirs the random
    // generator instead.
    EXPECT_EQ(std::count(log_lines.begin(), log_lines.end(), "calendar_clock_tick"), 1);
    EXPECT_EQ(mem_read32(0x027E0764), 29u) << "frames 1 and 2: (1 x 3 + 5) x 3 + 5";
}

TEST_F(GameLoop, SwitchToDownloadModeAfterTheWorkersDrain) {
    mem_write32(FRAME_SYNC + 12, WORKER);
    mem_write32(WORKER + 192, 0x02000001);   // busy until four blanks have passed
    worker_busy_waits = 4;
    next_mode_at = 2;
    next_mode = 5;
    stop_after_updates = 6;
    run_loop();
    // Mode 1 loads 3 and 5; mode 5 keeps 3, replaces 5 by 4, and calls
    // ov007's set-up instead of loading extra overlays.
    std::vector<std::string> slots;
    for (const auto &l : log_lines)
        if (l.rfind("load", 0) == 0 || l.rfind("unload", 0) == 0 || l.rfind("create", 0) == 0 || l == "delete" || l == "download setup")
            slots.push_back(l);
    EXPECT_EQ(slots, (std::vector<std::string>{"load 3", "load 5", "create 1", "delete", "unload 5", "load 4", "download setup", "create 5"}));
    EXPECT_EQ(mem_read32(GAME_STATE), 5u);
    EXPECT_EQ(mem_read32(GAME_STATE + 4), 1u);
    EXPECT_EQ(mem_read32(OVL_SLOTS + 4), 3u);
    EXPECT_EQ(mem_read32(OVL_SLOTS + 8), 4u);
    EXPECT_EQ(mem_read32(OVL_SLOTS + 12), 0xFFFFFFFFu);
    // The mode ended only after the worker went idle: two waits between the
    // last swap of mode 1 and its end.
    const size_t del = find("delete");
    const size_t second_update = find("update skip=0", find("update skip=0") + 1);
    int waits = 0;
    for (size_t i = second_update; i < del; i++) waits += log_lines[i] == "frame_wait";
    EXPECT_EQ(waits, 1 + 2) << "the frame's own sleep, then one per busy check";
}

TEST_F(GameLoop, TwoBlankStepPacing) {
    dispatch_register_host(ADDR(irq_disable), 0, [](CpuContext *c) { log_lines.push_back("irq_disable"); c->r[0] = 0; });
    dispatch_register_host(ADDR(irq_restore), 0, [](CpuContext *) { log_lines.push_back("irq_restore"); });
    mem_write32(GAME_STATE, 5);
    stop_after_updates = 5;
    draw_extra_blanks = 0;
    run_loop();
    // Each frame: the pacing wait once (the swap was one blank ago), then the
    // sleep after the swap.
    const size_t third = find("update skip=0", find("update skip=0", find("update skip=0") + 1) + 1);
    int waits = 0;
    for (size_t i = find("update skip=0"); i < third; i++) waits += log_lines[i] == "frame_wait";
    EXPECT_EQ(waits, 4);
    // A frame that took three blanks does not wait before its swap.
    log_lines.clear();
    update_calls = 0;
    stop_after_updates = 3;
    draw_extra_blanks = 3;
    run_loop();
    waits = 0;
    for (size_t i = find("draw2d"); i < find("irq_disable"); i++) waits += log_lines[i] == "frame_wait";
    EXPECT_EQ(waits, 0);
}

TEST_F(GameLoop, SaveErrorScreenIsNeverLeft) {
    mem_write32(OVL_SLOTS, 0);
    mem_write8(SAVE_ERROR, 2);
    run_loop();
    EXPECT_EQ(log_lines.back(), "error_screen 3");
    EXPECT_EQ(std::count(log_lines.begin(), log_lines.end(), "error_screen 3"), 2);
    EXPECT_EQ(update_calls, 1) << "no second frame";
}

TEST_F(GameLoop, ModeWithoutCreateFunctionIsFatal) {
    mem_write32(MODE_TABLE + 28 + 20, 0);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            run_loop();
        },
        ::testing::ExitedWithCode(2), "game mode 1 has no create function");
}

// With the common engine loaded, a mode's start resets the engine's
// per-mode records in their order: defaults, touch, transition, control
// lock, the save writer (with the mode) and the sound listener.
TEST_F(GameLoop, EngineRecordsAreResetForTheMode) {
    dispatch_register_host(ADDR(save_writer_mode_reset), 1, [](CpuContext *c) {
        log_lines.push_back("save writer " + std::to_string(c->r[0]) + " " + std::to_string(c->r[1]));
    });
    dispatch_register_host(ADDR(sound_listener_init), 1, [](CpuContext *c) {
        log_lines.push_back("listener " + std::to_string(c->r[0]));
    });
    mem_write32(OVL_SLOTS, 0);
    mem_write32(GAME_STATE, 2);
    mem_write32(MODE_TABLE + 28 * 2 + 20, CREATE_1);
    mem_write8(0x027E0F8C, 0x55);
    stop_after_updates = 1;
    run_loop();
    const size_t at = find("save_entries_take_for_mode");
    ASSERT_LT(at + 6, log_lines.size());
    const std::vector<std::string> want = {"save_entries_take_for_mode", "touch_tracker_init", "transition_reset",
                                           "control_lock_init", "save writer " + std::to_string(0x027E0D54) + " 2",
                                           "listener " + std::to_string(0x027E0FFC)};
    EXPECT_EQ(std::vector<std::string>(log_lines.begin() + (long)at, log_lines.begin() + (long)at + 6), want);
    EXPECT_EQ(mem_read8(0x027E0F8C), 0u);
    // Without the engine none of them runs.
    log_lines.clear();
    update_calls = 0;
    mem_write32(OVL_SLOTS, 0xFFFFFFFF);
    run_loop();
    EXPECT_EQ(find("save_entries_take_for_mode"), log_lines.size());
    EXPECT_EQ(std::count_if(log_lines.begin(), log_lines.end(), [](const std::string &l) { return l.rfind("listener", 0) == 0; }), 0);
}

}  // namespace
