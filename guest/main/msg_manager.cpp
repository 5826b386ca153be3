// The message manager in fast data memory: the course's window and flow
// runner, the per-frame focus and busy summary, the clients that own
// conversations, and the fan-out of per-frame calls to the six windows.
#include <initializer_list>
#include "guest.h"

namespace {
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 COURSE_ID_WORD = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 COUNTDOWN_WORD = 0x027E0D04;
constexpr u32 TOUCH_STATE = 0x027E0D78;
constexpr u32 ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 KEYED_SOUND = 0x027E0FFC;
constexpr u32 TALK_SOUND_IDS = 0x020568D4;    // halfword k
constexpr u32 TALK_ACTOR_TYPES = 0x020568D8;  // word k

// Manager fields.
constexpr u32 M_BUSY = 4, M_CURRENT_WINDOW = 8, M_TALK_SOUND = 16, M_FILES = 20, M_RUNNER0 = 24, M_RUNNER1 = 28,
              M_CLIENT = 32, M_PENDING = 36, M_WINDOWS = 40, M_FOCUS = 64, M_PREV_FOCUS = 68;
constexpr u32 WINDOW_COUNT = 6;
// Window fields.
constexpr u32 W_RUNNER = 8, W_ENGINE = 80, W_TIMER = 348;
// Virtual slots.
constexpr u32 V_DELETE = 1, V_FLOW_SHOWN = 3, V_FLOW_NO_TEXT = 4, V_VBLANK = 10, V_UPDATE = 11, V_DRAW = 15,
              V_TOUCH = 17, V_RUNNER_DONE = 22;

u32 course_bits() { return mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)); }
bool second_pair() { return (course_bits() & 3) == 1; }
// A client or runner is idle while its position's high half is 0x0100.
bool idle(u32 obj) { return mem_read16(obj + 26) == 0x0100; }
bool has_text(u32 window) { return (i16)mem_read16(window + W_TIMER) > 0; }
u32 window_at(u32 mgr, u32 i) { return mem_read32(mgr + M_WINDOWS + 4 * i); }
}  // namespace

// (manager) -> the course's text window.
GUEST_FN(main, 0x02036680, ARM, msg_mgr_pick_window) {
    R(0) = mem_read32(R(0) + (second_pair() ? M_WINDOWS + 8 : M_WINDOWS));
    RETURN();
}

GUEST_FN(main, 0x020366BC, ARM, msg_mgr_other_window) {
    R(0) = mem_read32(R(0) + (second_pair() ? M_WINDOWS : M_WINDOWS + 8));
    RETURN();
}

// (manager) -> the runner the course's conversations use, or 0.
GUEST_FN(main, 0x020366F8, ARM, msg_mgr_course_runner) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_course_uses_runner0);
    if (R(0) != 0) {
        R(0) = mem_read32(R(4) + M_RUNNER0);
        POP_RETURN();
    }
    CALL(msg_course_uses_runner1);
    R(0) = R(0) != 0 ? mem_read32(R(4) + M_RUNNER1) : 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0203672C, ARM, msg_mgr_slot_flow_idle) {
    R(0) = idle(mem_read32(R(0) + M_RUNNER0 + 4 * R(1))) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x02036754, ARM, msg_mgr_is_busy) {
    const u32 mgr = R(0);
    u32 busy = mem_read8(mgr + M_BUSY) != 0 ? 1 : 0;
    if (busy == 0) {
        const u32 runner = mem_read32(mgr + M_RUNNER1);
        if (runner != 0 && !idle(runner)) busy = 1;
    }
    R(0) = busy;
    RETURN();
}

// (manager, value) -> 1 when the frame is not held.
GUEST_FN(main, 0x02036798, ARM, msg_mgr_may_run) {
    R(0) = R(1) == 0 ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x020367A8, ARM, msg_window1_busy) {
    R(0) = has_text(window_at(R(0), 0)) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x020367C4, ARM, msg_window2_busy) {
    R(0) = has_text(window_at(R(0), 2)) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x020367E0, ARM, msg_course_uses_runner0) {
    const u32 id = mem_read32(COURSE_ID_WORD);
    R(0) = (id == 1 || id == 55 || id == 59) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x0203680C, ARM, msg_course_uses_runner1) {
    R(0) = second_pair() ? 1 : 0;
    RETURN();
}

// (manager, runner): a running conversation learns whether the course's
// window shows a text.
GUEST_FN(main, 0x02036844, ARM, msg_window_attach_flow) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (idle(R(5))) POP_RETURN();
    R(0) = R(4);
    CALL(msg_mgr_pick_window);
    const u32 window = R(0);
    R(0) = R(5);
    if (!has_text(window)) {
        CALL_REG(vslot(R(5), V_FLOW_NO_TEXT));
    } else {
        R(1) = window;
        CALL_REG(vslot(R(5), V_FLOW_SHOWN));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020368B0, ARM, msg_mgr_set_client) {
    if (mem_read32(R(0) + M_PENDING) != 0) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(R(0) + M_PENDING, R(1));
    R(0) = 1;
    RETURN();
}

// (manager, hold): nothing changes on a held frame.
GUEST_FN(main, 0x020368C8, ARM, msg_mgr_frame) {
    PUSH(4-6, LR);
    R(4) = R(0);
    CALL(msg_mgr_may_run);
    if (R(0) == 0) POP_RETURN();
    const u32 mgr = R(4);
    mem_write32(mgr + M_PREV_FOCUS, mem_read32(mgr + M_FOCUS));

    const u32 w0 = window_at(mgr, 0), w2 = window_at(mgr, 2);
    u32 focus = 0;
    if (w0 != 0 && has_text(w0)) {
        if (w2 != 0 && has_text(w2)) {
            R(0) = mgr;
            CALL(msg_mgr_pick_window);
            focus = R(0);
        } else {
            focus = w0;
        }
    } else if (w2 != 0 && has_text(w2)) {
        focus = w2;
    }
    mem_write32(mgr + M_FOCUS, focus);

    CALL(msg_course_uses_runner0);
    const u32 a = R(0);
    CALL(msg_course_uses_runner1);
    const u32 b = R(0);

    const u32 pending = mem_read32(mgr + M_PENDING);
    if (pending != 0 && !idle(pending)) {
        R(0) = pending;
        CALL_REG(vslot(pending, V_FLOW_NO_TEXT));
        mem_write32(mgr + M_PENDING, 0);
    }

    if (a != 0 || b != 0) {
        R(0) = mgr;
        R(1) = mem_read32(mgr + (a != 0 ? M_RUNNER0 : M_RUNNER1));
        CALL(msg_window_attach_flow);
    }

    for (u32 i = 0; i < WINDOW_COUNT; ++i) {
        LOOP_BACK();
        const u32 w = window_at(mgr, i);
        if (w == 0) continue;
        R(0) = w;
        CALL_REG(vslot(w, V_UPDATE));
    }

    mem_write8(mgr + M_BUSY, 0);
    const u32 client = mem_read32(mgr + M_CLIENT);
    if (client != 0) {
        if (idle(client)) mem_write32(mgr + M_CLIENT, 0);
        else mem_write8(mgr + M_BUSY, 1);
    }
    const u32 runner = mem_read32(mgr + M_RUNNER0);
    if (runner != 0 && !idle(runner)) {
        mem_write8(mgr + M_BUSY, 1);
        if (mem_read8(DUAL_VIEW_BYTE) != 0) {
            R(0) = mgr;
            R(1) = runner;
            CALL(msg_mgr_window_of_runner);
            // In dual view the conversation on the other screen does not
            // count on the frames of this one.
            if (R(0) != 0 && mem_read8(R(0) + W_ENGINE) != (course_bits() & 1)) mem_write8(mgr + M_BUSY, 0);
        }
    }
    const u32 current = mem_read32(mgr + M_CURRENT_WINDOW);
    if (current != 0) {
        if (has_text(current)) mem_write8(mgr + M_BUSY, 1);
        else mem_write32(mgr + M_CURRENT_WINDOW, 0);
    }

    R(0) = mgr;
    CALL(msg_mgr_windows_touch_update);

    const u32 k = (u32)(i32)(i16)mem_read16(mgr + M_TALK_SOUND);
    if (k != 0) {
        const u32 handle = SP_ALLOC(8);
        R(0) = handle;
        R(1) = mem_read32(ACTOR_MANAGER_WORD);
        R(2) = mem_read32(TALK_ACTOR_TYPES + 4 * k);
        CALL(actor_find_handle_by_type);
        R(0) = mem_read32(ACTOR_MANAGER_WORD);
        R(1) = handle;
        CALL(actor_from_handle);
        const u32 actor = R(0);
        const u32 actor_id = mem_read32(handle);  // the handle's id is the actor's
        SP_FREE(8);
        if (actor != 0) {
            SP_ALLOC(8);
            mem_write32(SP, 0);
            R(0) = KEYED_SOUND;
            R(1) = mem_read16(TALK_SOUND_IDS + 2 * k);
            R(2) = actor + 72;
            R(3) = actor_id;
            CALL(sound_effect_at_object_keyed);
            SP_FREE(8);
        }
    }
    POP_RETURN();
}

// (manager): touches go to the windows of the course's screen unless the
// display countdown still runs.
GUEST_FN(main, 0x02036B78, ARM, msg_mgr_windows_touch_update) {
    PUSH(4, LR);
    R(4) = R(0);
    if ((i16)mem_read16(COUNTDOWN_WORD) > 0) POP_RETURN();
    CALL(msg_course_uses_runner0);
    const u32 a = R(0);
    CALL(msg_course_uses_runner1);
    const u32 b = R(0);
    for (u32 i = 0; i < WINDOW_COUNT; ++i) {
        LOOP_BACK();
        const u32 w = window_at(R(4), i);
        if (w == 0) continue;
        const u32 engine = mem_read8(w + W_ENGINE);
        if (!((a != 0 && engine == 0) || (b != 0 && engine != 0))) continue;
        R(0) = w;
        R(1) = mem_read32(TOUCH_STATE + 36);
        R(2) = mem_read32(TOUCH_STATE + 40);
        CALL_REG(vslot(w, V_TOUCH));
    }
    POP_RETURN();
}

// (manager, mask address): display phase of the windows on this frame's
// screens.
GUEST_FN(main, 0x02036C0C, ARM, msg_mgr_windows_vblank) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (u32 i = 0; i < WINDOW_COUNT; ++i) {
        LOOP_BACK();
        const u32 w = window_at(R(4), i);
        if (w == 0) continue;
        R(0) = w;
        R(1) = R(5);
        CALL(sprite_text_screen_match);
        if (R(0) == 0) continue;
        R(0) = w;
        R(1) = R(5);
        CALL_REG(vslot(w, V_VBLANK));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02036C60, ARM, msg_mgr_windows_draw) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (u32 i = 0; i < WINDOW_COUNT; ++i) {
        LOOP_BACK();
        const u32 w = window_at(R(4), i);
        if (w == 0) continue;
        R(0) = w;
        R(1) = R(5);
        CALL_REG(vslot(w, V_DRAW));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x02036CEC, ARM, msg_mgr_claim_current_client) {
    const u32 held = mem_read32(R(0) + M_CLIENT);
    if (held != 0 && held != R(1)) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(R(0) + M_CLIENT, R(1));
    R(0) = 1;
    RETURN();
}

GUEST_FN(main, 0x02036D08, ARM, msg_mgr_release_client) {
    if (mem_read32(R(0) + M_CLIENT) != R(1)) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(R(0) + M_CLIENT, 0);
    R(0) = 1;
    RETURN();
}

// (manager): every window but the shared object.
GUEST_FN(main, 0x02036D28, ARM, msg_mgr_close_all) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 i = 0; i < 5; ++i) {
        LOOP_BACK();
        R(0) = window_at(R(4), i);
        CALL(msg_window_close);
    }
    POP_RETURN();
}

// (manager, runner): the window showing the runner learns its end.
GUEST_FN(main, 0x02037114, ARM, msg_mgr_runner_finished) {
    PUSH(LR);
    CALL(msg_mgr_window_of_runner);
    if (R(0) == 0) POP_RETURN();
    CALL_REG(vslot(R(0), V_RUNNER_DONE));
    POP_RETURN();
}

GUEST_FN(main, 0x02037134, ARM, msg_mgr_window_of_runner) {
    const u32 mgr = R(0), runner = R(1);
    u32 found = 0;
    for (u32 i = 0; i < WINDOW_COUNT; ++i) {
        LOOP_BACK();
        const u32 w = window_at(mgr, i);
        if (w != 0 && mem_read32(w + W_RUNNER) == runner) {
            found = w;
            break;
        }
    }
    R(0) = found;
    RETURN();
}

GUEST_FN(main, 0x0203716C, ARM, msg_vfunc_nop2) { RETURN(); }

// (manager): the mode's windows and runners are deleted and its message
// files unloaded; the clients release themselves.
GUEST_FN(main, 0x02036618, THUMB, msg_mgr_teardown) {
    PUSH(4, LR);
    R(4) = R(0);
    for (u32 i = 0; i < WINDOW_COUNT; ++i) {
        LOOP_BACK();
        const u32 slot = R(4) + M_WINDOWS + 4 * i;
        const u32 w = mem_read32(slot);
        if (w == 0) continue;
        R(0) = w;
        CALL_REG(vslot(w, V_DELETE));
        mem_write32(slot, 0);
    }
    for (const u32 off : {M_RUNNER0, M_RUNNER1}) {
        LOOP_BACK();
        const u32 r = mem_read32(R(4) + off);
        if (r == 0) continue;
        R(0) = r;
        CALL_REG(vslot(r, V_DELETE));
        mem_write32(R(4) + off, 0);
    }
    R(0) = mem_read32(R(4) + M_FILES);
    R(1) = 2;
    CALL(msg_files_unload_kind);
    POP_RETURN();
}
