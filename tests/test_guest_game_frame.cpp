// The frame wait list, the background workers and the display thread: only
// ready frames are handed over, the main fade's level reaches the
// MASTER_BRIGHT registers, the reset wipe's end is signalled, and the wait
// list refuses a third waiter instead of overwriting a worker slot.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 FRAME_SYNC = 0x027E08E4;
constexpr u32 CURRENT_THREAD = 0x027E02A4;
constexpr u32 FADE_MANAGER = 0x027E071C;
constexpr u32 OBJECT = 0x02110000, VTABLE = 0x02110100, VBLANK_FN = 0x02111000;
constexpr u32 MAIN_EXP_HEAP_WORD = 0x027E0CE4;

struct Stop {};
std::vector<std::string> calls;
int waits, stop_at_wait;
u32 vblank_transition_result;

void fake_wait(CpuContext *) {
    calls.push_back("frame_wait");
    if (++waits >= stop_at_wait) throw Stop{};
}
void fake_vblank_step(CpuContext *ctx) {
    calls.push_back("mode vblank");
    EXPECT_EQ(ctx->r[0], OBJECT);
    EXPECT_EQ(ctx->r[1], GAME_STATE + 240);
}
void fake_transition_vblank(CpuContext *ctx) { ctx->r[0] = vblank_transition_result; }
template <int N>
void named(CpuContext *) {
    static const char *const names[] = {"g3_reset", "vram_xfer", "dual_view_swap", "blend", "msg_vblank",
                                        "phase_2d", "palette", "char_areas", "control_lock"};
    calls.push_back(names[N]);
}

class GameFrame : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        waits = 0;
        vblank_transition_result = 0;
        dispatch_register_host(ADDR(frame_wait), 0, fake_wait);
        dispatch_register_host(ADDR(screen_transition_vblank), 0, fake_transition_vblank);
        dispatch_register_host(ADDR(g3_reset), 0, named<0>);
        dispatch_register_host(ADDR(vram_xfer_process_all), 0, named<1>);
        dispatch_register_host(ADDR(dual_view_swap_apply), 0, named<2>);
        dispatch_register_host(ADDR(blend_alpha_apply), 0, named<3>);
        dispatch_register_host(ADDR(msg_mgr_windows_vblank), 0, named<4>);
        dispatch_register_host(ADDR(display_phase_2d_step), 0, named<5>);
        dispatch_register_host(ADDR(palette_stage_commit), 0, named<6>);
        dispatch_register_host(ADDR(obj_char_areas_reset_tops), 0, named<7>);
        dispatch_register_host(ADDR(control_lock_apply_window), 0, named<8>);
        dispatch_register_host(VBLANK_FN, 0, fake_vblank_step);
        mem_write32(OBJECT, VTABLE);
        mem_write32(VTABLE + 12, VBLANK_FN);
        mem_write32(GAME_STATE + 8, OBJECT);
        mem_write32(0x027E0900, 0xFFFFFFFF);
        mem_write32(GAME_STATE, 3);
    }
    void run_display(int frames) {
        stop_at_wait = frames;
        R(0) = GAME_STATE;
        ctx->r[14] = SENTINEL_LR;
        try {
            display_thread_main(ctx);
        } catch (const Stop &) {
        }
    }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
};

TEST_F(GameFrame, DisplayThreadHandsOverOnlyReadyFrames) {
    run_display(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"frame_wait", "frame_wait", "frame_wait"}));
    EXPECT_EQ(mem_read32(GAME_STATE + 244), 0u);

    // A ready frame with the main fade current at level -9 on both screens.
    const u32 fade = GAME_STATE + 204;
    run(fade_init, fade);
    run(fade_mgr_add, fade);
    run(fade_mgr_set_current, FADE_MANAGER, fade);
    mem_write32(fade + 8, (u32)-9);
    mem_write8(GAME_STATE + 259, 1);
    mem_write16(GAME_STATE + 254, 0x7F72);
    mem_write8(GAME_STATE + 256, 1);
    calls.clear();
    waits = 0;
    run_display(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"g3_reset", "vram_xfer", "dual_view_swap", "blend", "mode vblank",
                                               "msg_vblank", "phase_2d", "palette", "char_areas", "frame_wait"}));
    EXPECT_EQ(mem_read32(GAME_STATE + 244), 1u);
    EXPECT_EQ(mem_read8(GAME_STATE + 256), 0u);
    EXPECT_EQ(mem_read16(0x0400006C), 0x8009u) << "black 9";
    EXPECT_EQ(mem_read16(0x0400106C), 0x8009u);
    EXPECT_EQ(mem_read16(GAME_STATE + 252), 0x7F72u) << "the requested clear colour applied";
}

TEST_F(GameFrame, ResetWipeEndStopsTheHandOver) {
    mem_write32(0x027E0900, 0);
    mem_write8(GAME_STATE + 256, 1);
    vblank_transition_result = 1;
    run_display(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"g3_reset", "vram_xfer", "frame_wait"}));
    EXPECT_EQ(mem_read8(0x027E08F9), 1u);
    EXPECT_EQ(mem_read8(GAME_STATE + 256), 0u);
}

TEST_F(GameFrame, WaitListAndWorkers) {
    dispatch_clear_host();
    dispatch_register_host(ADDR(os_reschedule_irq_safe), 0, [](CpuContext *) { calls.push_back("reschedule"); });
    mem_write32(CURRENT_THREAD, 0x027E02B0);
    run(frame_wait, FRAME_SYNC);
    mem_write32(CURRENT_THREAD, 0x02120000);
    run(frame_wait, FRAME_SYNC);
    EXPECT_EQ(mem_read32(FRAME_SYNC), 2u);
    EXPECT_EQ(mem_read32(FRAME_SYNC + 4), 0x027E02B0u);
    EXPECT_EQ(mem_read32(FRAME_SYNC + 8), 0x02120000u);
    EXPECT_EQ(mem_read32(0x02120000 + 100), 0u) << "waiting";
    EXPECT_EQ(calls.size(), 2u);

    EXPECT_EQ(run(bg_tasks_any_busy, FRAME_SYNC), 0u) << "no workers";
    const u32 w0 = 0x02130000, w1 = 0x02131000;
    mem_write32(FRAME_SYNC + 12, w0);
    mem_write32(FRAME_SYNC + 16, w1);
    dispatch_register_host(ADDR(os_wakeup_thread), 0, [](CpuContext *c) { calls.push_back("wake " + std::to_string(c->r[0])); });
    EXPECT_EQ(run(bg_task_start, FRAME_SYNC, 1, 0x02140001, 77), 1u);
    EXPECT_EQ(mem_read32(w1 + 192), 0x02140001u);
    EXPECT_EQ(mem_read32(w1 + 196), 77u);
    EXPECT_EQ(calls.back(), "wake " + std::to_string(w1));
    EXPECT_EQ(run(bg_task_start, FRAME_SYNC, 1, 0x02140005, 1), 0u) << "busy";
    EXPECT_EQ(run(bg_task_is_busy, FRAME_SYNC, 0), 0u);
    EXPECT_EQ(run(bg_tasks_any_busy, FRAME_SYNC), 1u);
}

TEST_F(GameFrame, ThirdWaiterIsFatal) {
    dispatch_clear_host();
    mem_write32(FRAME_SYNC, 2);
    mem_write32(CURRENT_THREAD, 0x02120000);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            run(frame_wait, FRAME_SYNC);
        },
        ::testing::ExitedWithCode(2), "third thread waiting");
}

TEST_F(GameFrame, WorkerWithoutStackIsFatal) {
    dispatch_clear_host();
    dispatch_register_host(ADDR(cpu_fill32), 0, [](CpuContext *c) {
        for (u32 a = c->r[1]; a < c->r[1] + c->r[2]; a += 4) mem_write32(a, c->r[0]);
    });
    const u32 heap = run(exp_heap_create, 0x02100000, 0x400, 0);
    mem_write32(MAIN_EXP_HEAP_WORD, heap);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            run(bg_tasks_create, 0x02130000, 2048, 512);
        },
        ::testing::ExitedWithCode(2), "no 2048 bytes");
}

// The fatal report: the caller's format with its arguments, the source and
// the file being loaded, readable in the fatal message.
TEST_F(GameFrame, FatalReportIsReadable) {
    const char *strings[] = {"game_memory.cpp", "%s: no %d bytes left", "main heap", "Map/field.bin"};
    const u32 at[] = {0x02150000, 0x02150100, 0x02150200, 0x02150300};
    for (int i = 0; i < 4; i++)
        for (u32 k = 0; k <= strlen(strings[i]); k++) mem_write8(at[i] + k, (u8)strings[i][k]);
    mem_write32(0x020631C0, at[3]);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            stack_args({at[2], 4096});
            R(0) = 0x020631C0; R(1) = at[0]; R(2) = 163; R(3) = at[1];
            call(error_report);
        },
        ::testing::ExitedWithCode(2),
        "The game stopped: main heap: no 4096 bytes left \\(game_memory.cpp line 163, loading Map/field.bin\\)");
}

}  // namespace
