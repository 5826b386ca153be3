// The frame wait list, the background workers and the display thread. Every
// thread that waits for the next vertical blank puts itself into FrameSync's
// list and sleeps; the vertical-blank interrupt wakes them all. The display
// thread hands each finished frame to the hardware at the vertical blank.
#include "guest.h"
#include "guest_wait.h"
#include "log.h"

namespace {

constexpr u32 FRAME_SYNC = 0x027E08E4;
constexpr u32 FS_COUNT = 0, FS_WAITING = 4, FS_WORKERS = 12, WAIT_SLOTS = 2;
constexpr u32 CURRENT_THREAD = 0x027E02A4;
constexpr u32 MAIN_THREAD = 0x027E02B0;
constexpr u32 THREAD_STATE = 100;
constexpr u32 MAIN_EXP_HEAP_WORD = 0x027E0CE4;

// BgWorker: the OsThread, then the job, its argument and the stack block.
constexpr u32 BW_JOB = 192, BW_ARG = 196, BW_STACK = 200;
constexpr u32 WORKER1_PRIORITY = 18;

// GameState fields.
constexpr u32 GS_MODE = 0, GS_OBJECT = 8, GS_DISPLAY_CONFIG = 240, GS_FRAMES = 244;
constexpr u32 GS_CLEAR_NOW = 252, GS_CLEAR_WANTED = 254, GS_READY = 256, GS_SUB_SCREEN = 259;

constexpr u32 VERTEX_COUNT = 0x04000606;
constexpr u32 TRANSITION = 0x027E080C, TRANSITION_CURRENT = 0x027E0810, TRANSITION_REQUESTED = 0x027E0814;
constexpr u32 SOFT_RESET_NOW = 0x027E08F9;
constexpr u32 DUAL_VIEW = 0x027E0C54, BLEND_RECORD = 0x027E0C38, MSG_SYSTEM = 0x027E0C68;
constexpr u32 FADE_MANAGER = 0x027E071C, RES2D = 0x027E0CBC, CONTROL_LOCK = 0x027E0DB0;
constexpr u32 OVL_SLOT0 = 0x027E0900, MODE_STATE = 0x027E077C;
constexpr u32 MENU_FRAME_HOOK = 0x021164BC;      // the menu framework overlay's per-frame hook
constexpr u32 PALETTE_STAGE = 0x02068834, OBJ_CHAR_AREAS = 0x02075D4C;
constexpr u32 MODE_ADVENTURE = 2, RESET_WIPE = 3;

}  // namespace

// frame_wait(list): sleeps the current thread until the next vertical blank.
GUEST_FN(main, 0x0202F2A8, ARM, frame_wait) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    const u32 count = mem_read32(R(4) + FS_COUNT);
    const u32 thread = mem_read32(CURRENT_THREAD);
    // The list has two places and the worker slots follow it: a third waiter
    // would overwrite worker slot 0.
    if (count >= WAIT_SLOTS)
        rt_fatal("frame_wait: thread %08x is the third thread waiting for the vertical blank "
                 "(the list holds %08x and %08x)", thread, mem_read32(R(4) + FS_WAITING),
                 mem_read32(R(4) + FS_WAITING + 4));
    mem_write32(R(4) + FS_WAITING + 4 * count, thread);
    mem_write32(R(4) + FS_COUNT, count + 1);
    mem_write32(thread + THREAD_STATE, 0);
    CALL(os_reschedule_irq_safe);
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// bg_tasks_create(worker, stack size, warning offset) -> worker: worker slot 1.
GUEST_FN(main, 0x0202F190, THUMB, bg_tasks_create) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    mem_write32(R(4) + BW_JOB, 0);
    mem_write32(R(4) + BW_ARG, 0);
    R(0) = mem_read32(MAIN_EXP_HEAP_WORD);
    R(1) = R(5);
    R(2) = 4;
    CALL(exp_heap_alloc);
    const u32 stack = R(0);
    if (stack == 0)
        rt_fatal("bg_tasks_create: the main expanded heap has no %u bytes for worker %08x's stack", R(5), R(4));
    mem_write32(R(4) + BW_STACK, stack);
    SP_ALLOC(8);
    mem_write32(SP, R(5));
    mem_write32(SP + 4, WORKER1_PRIORITY);
    R(0) = R(4);
    R(1) = FN_PTR(bg_worker_main);
    R(2) = R(4);
    R(3) = stack + R(5);
    CALL(os_create_thread);
    SP_FREE(8);
    R(0) = R(4);
    R(1) = R(6);
    CALL(os_set_stack_warning_offset);
    mem_write32(FRAME_SYNC + FS_WORKERS + 4, R(4));
    R(0) = R(4);
    POP_RETURN();
}

// bg_tasks_destroy(worker) -> worker: after its running job, the thread ends
// and its stack goes back.
GUEST_FN(main, 0x0202F1EC, THUMB, bg_tasks_destroy) {
    PUSH(4, LR);
    R(4) = R(0);
    while (mem_read32(R(4) + BW_JOB) != 0) {
        LOOP_BACK();
        if (mem_read32(CURRENT_THREAD) == MAIN_THREAD) {
            R(0) = FRAME_SYNC;
            CALL(frame_wait);
        }
    }
    R(0) = R(4);
    CALL(os_destroy_thread);
    R(0) = mem_read32(MAIN_EXP_HEAP_WORD);
    R(1) = mem_read32(R(4) + BW_STACK);
    CALL(exp_heap_free);
    mem_write32(FRAME_SYNC + FS_WORKERS + 4, 0);
    R(0) = R(4);
    POP_RETURN();
}

// bg_worker_main(worker): runs each job it is woken with, then sleeps.
GUEST_FN(main, 0x0202F258, THUMB, bg_worker_main) {
    PUSH(4, LR);
    R(4) = R(0);
    for (;;) {
        LOOP_BACK();
        const u32 job = mem_read32(R(4) + BW_JOB);
        if (job == 0) continue;
        R(0) = mem_read32(R(4) + BW_ARG);
        CALL_REG(job);
        mem_write32(R(4) + BW_JOB, 0);
        R(0) = 0;
        CALL(os_sleep_thread);
    }
}

// bg_worker_start_job(worker, function, argument) -> 1, or 0 while busy.
GUEST_FN(main, 0x0202F284, THUMB, bg_worker_start_job) {
    PUSH(LR);
    if (mem_read32(R(0) + BW_JOB) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    mem_write32(R(0) + BW_JOB, R(1));
    mem_write32(R(0) + BW_ARG, R(2));
    CALL(os_wakeup_thread);
    R(0) = 1;
    POP_RETURN();
}

// bg_task_is_busy(sync, slot) -> 1 when the slot's worker has a job.
GUEST_FN(main, 0x0202F2F4, ARM, bg_task_is_busy) {
    const u32 worker = mem_read32(R(0) + FS_WORKERS + 4 * R(1));
    R(0) = (worker != 0 && mem_read32(worker + BW_JOB) != 0) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x0202F324, ARM, bg_tasks_any_busy) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = 0;
    CALL(bg_task_is_busy);
    if (R(0) == 0) {
        R(0) = R(4);
        R(1) = 1;
        CALL(bg_task_is_busy);
    }
    POP_RETURN();
}

// bg_task_start(sync, slot, function, argument): the slot must hold a worker.
GUEST_FN(main, 0x0202F35C, THUMB, bg_task_start) {
    R(0) = mem_read32(R(0) + FS_WORKERS + 4 * R(1));
    R(1) = R(2);
    R(2) = R(3);
    TAIL(bg_worker_start_job);
}

// display_thread_main(state): at each vertical blank, a frame the loop
// marked ready is handed to the hardware.
GUEST_FN(main, 0x0202CF2C, ARM, display_thread_main) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 config = R(4) + GS_DISPLAY_CONFIG;
    for (;;) {
        LOOP_BACK();
        if (mem_read8(R(4) + GS_READY) != 0) {
            mem_write32(R(4) + GS_FRAMES, mem_read32(R(4) + GS_FRAMES) + 1);
            const u64 start = guest_wait_begin();
            while (mem_read16(VERTEX_COUNT) != 0) {
                LOOP_BACK();
                guest_wait_round(start, "the 3D engine's vertex count to clear after the swap");
            }
            CALL(g3_reset);
            CALL(vram_xfer_process_all);
            if (mem_read16(R(4) + GS_CLEAR_WANTED) != mem_read16(R(4) + GS_CLEAR_NOW)) {
                R(0) = R(4);
                CALL(clear_color_update);
            }
            R(0) = TRANSITION;
            CALL(screen_transition_vblank);
            if (R(0) == 1) {
                mem_write8(SOFT_RESET_NOW, 1);
            } else {
                R(0) = DUAL_VIEW;
                R(1) = config;
                CALL(dual_view_swap_apply);
                R(0) = BLEND_RECORD;
                R(1) = config;
                CALL(blend_alpha_apply);
                const u32 object = mem_read32(R(4) + GS_OBJECT);
                R(0) = object;
                R(1) = config;
                CALL_REG(mem_read32(mem_read32(object) + 12));
                R(0) = MSG_SYSTEM;
                R(1) = config;
                CALL(msg_mgr_windows_vblank);
                if (mem_read32(TRANSITION_CURRENT) != RESET_WIPE && mem_read32(TRANSITION_REQUESTED) != RESET_WIPE) {
                    R(0) = FADE_MANAGER;
                    R(1) = mem_read8(R(4) + GS_SUB_SCREEN);
                    CALL(fade_mgr_apply_brightness);
                }
                R(0) = RES2D;
                R(1) = config;
                CALL(display_phase_2d_step);
                if (mem_read32(OVL_SLOT0) != 0xFFFFFFFF) {
                    R(0) = CONTROL_LOCK;
                    CALL(control_lock_apply_window);
                }
                if (mem_read32(R(4) + GS_MODE) == MODE_ADVENTURE) {
                    R(0) = MODE_STATE;
                    CALL_REG(MENU_FRAME_HOOK);
                }
                R(0) = PALETTE_STAGE;
                CALL(palette_stage_commit);
                R(0) = OBJ_CHAR_AREAS;
                CALL(obj_char_areas_reset_tops);
            }
            mem_write8(R(4) + GS_READY, 0);
        }
        R(0) = FRAME_SYNC;
        CALL(frame_wait);
    }
}
