// The mode display record's dual view and scene transitions: the game loop's
// per-frame questions (hold this frame? which screens?), starting fades on
// the record's fade object, the display swap and picture capture of dual
// view, and the frame step that dual view doubles.
#include "guest.h"

namespace {
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 FRAME_STEP = 0x027E070A;
constexpr u32 FRAME_COUNTER = 0x027E070C;
constexpr u32 COURSE_ID_WORD = 0x027E077C;  // the requested course follows it
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 TRANSITION_BLOCK_WORD = 0x027E0E30;
constexpr u32 SUB_OBJ_FLUSH_BYTE = 0x027E071B;
constexpr u32 POWCNT1 = 0x04000304, DISPCAPCNT = 0x04000064;
constexpr u32 OAM_SET_MAIN = 0x02063DEC, OAM_SET_SUB = 0x020660C0;
constexpr u32 BANK_C = 4, BANK_D = 8;
constexpr u32 CAPTURE_INTO_C = 0x80320010, CAPTURE_INTO_D = 0x80330010;

// Fade object fields.
constexpr u32 F_STATE = 52, F_HOLD = 56;

u32 course_bits() { return mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)); }
u32 frame_parity() { return mem_read32(FRAME_COUNTER) & 1; }
u32 fade_of(u32 rec) { return mem_read32(rec + 4); }
}  // namespace

// (record): the fade object leaves the fade manager and the heap; dual view
// ends with the mode.
GUEST_FN(main, 0x0203600C, THUMB, mode_display_release) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 fade = fade_of(R(4));
    if (fade != 0) {
        R(0) = fade;
        CALL(fade_mgr_remove);
        R(0) = fade;
        CALL(mem_free);
        mem_write32(R(4) + 4, 0);
    }
    mem_write8(R(4) + 0, 0);
    POP_RETURN();
}

GUEST_FN(main, 0x02036030, ARM, mode_display_fade_restart) {
    const u32 fade = fade_of(R(0));
    if (fade == 0) RETURN();
    R(0) = fade;
    TAIL(fade_obj_restart);
}

// (record) -> 1 while a transition runs.
GUEST_FN(main, 0x02036048, ARM, mode_display_fade_running) {
    const u32 fade = fade_of(R(0));
    R(0) = (fade != 0 && mem_read32(fade + F_STATE) != 0) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x02036064, ARM, mode_display_fade_check) {
    PUSH(LR);
    const u32 fade = fade_of(R(0));
    if (fade == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = fade;
    CALL(fade_obj_test);
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

// (record) -> 1 when a transition may start: a fade object at rest, nothing
// blocking, no course change pending and a course that allows transitions.
GUEST_FN(main, 0x0203608C, THUMB, transition_can_start) {
    const u32 fade = fade_of(R(0));
    const bool ok = fade != 0 && mem_read32(fade + F_STATE) == 0 &&
                    mem_read32(TRANSITION_BLOCK_WORD) == 0xFFFFFFFF &&
                    mem_read32(COURSE_ID_WORD) == mem_read32(COURSE_ID_WORD + 4) && (course_bits() & 8) != 0;
    R(0) = ok ? 1 : 0;
    RETURN();
}

// (record, callback, callback argument, third word) -> 1 when started.
GUEST_FN(main, 0x020360D8, THUMB, transition_start_plain) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(transition_can_start);
    if (R(0) == 0) POP_RETURN();
    R(0) = fade_of(R(4));
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(fade_obj_start_plain);
    POP_RETURN();
}

// (record, callback, callback argument, third word; two halfwords on the
// stack) -> 1 when started.
GUEST_FN(main, 0x020360FC, THUMB, transition_fade_out_start) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 first = STACK_ARG(4) & 0xFFFF, second = STACK_ARG(5) & 0xFFFF;
    CALL(transition_can_start);
    if (R(0) == 0) POP_RETURN();
    SP_ALLOC(8);
    mem_write32(SP + 0, first);
    mem_write32(SP + 4, second);
    R(0) = fade_of(R(4));
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(fade_obj_start_fade_out);
    SP_FREE(8);
    POP_RETURN();
}

// (record) -> 1 on the frames dual view holds: those whose parity is the
// course's screen phase.
GUEST_FN(main, 0x02036130, ARM, dual_view_frame_hold) {
    if (mem_read8(R(0)) == 0) {
        R(0) = 0;
        RETURN();
    }
    R(0) = frame_parity() == (course_bits() & 1) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x0203618C, ARM, mode_display_hold_test) {
    if (mem_read8(R(0)) != 0) TAIL(dual_view_frame_hold);
    const u32 fade = fade_of(R(0));
    R(0) = (fade != 0 && mem_read8(fade + F_HOLD) != 0) ? 1 : 0;
    RETURN();
}

// (record, mask address): in the display phase. Dual view shows the main
// engine's picture on alternate screens and captures it for the other one.
GUEST_FN(main, 0x020361FC, ARM, dual_view_swap_apply) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    u32 e0 = (mem_read16(R(5)) & 3) != 0 ? 1 : 0;
    u32 e1 = mem_read8(SUB_OBJ_FLUSH_BYTE);
    const u32 fade = fade_of(R(4));
    if (fade != 0) {
        R(0) = fade;
        CALL(fade_obj_step);
        const u32 s = frame_parity();
        if (mem_read8(R(4)) != 0) {
            if (s == 1) {
                mem_write16(POWCNT1, mem_read16(POWCNT1) | 0x8000);
                CALL(gx_sub_obj_bank_to_lcdc);
                R(0) = BANK_C;
                CALL(gx_set_bank_for_sub_bg);
                R(0) = BANK_D;
                CALL(gx_set_bank_for_lcdc);
                mem_write32(DISPCAPCNT, CAPTURE_INTO_D);
            } else {
                mem_write16(POWCNT1, mem_read16(POWCNT1) & ~0x8000u);
                CALL(gx_sub_bg_bank_to_lcdc);
                R(0) = BANK_D;
                CALL(gx_set_bank_for_sub_obj);
                R(0) = BANK_C;
                CALL(gx_set_bank_for_lcdc);
                mem_write32(DISPCAPCNT, CAPTURE_INTO_C);
            }
        } else if (mem_read8(fade + F_HOLD) != 0) {
            mem_write32(DISPCAPCNT, s == 1 ? CAPTURE_INTO_D : CAPTURE_INTO_C);
            mem_write16(R(5), mem_read16(R(5)) & ~12u);
            e1 = 0;
        }
    }
    if (e0 != 0 || e1 != 0) {
        if (e0 != 0) {
            R(0) = OAM_SET_MAIN;
            CALL(oam_set_flush);
        }
        if (e1 != 0) {
            R(0) = OAM_SET_SUB;
            CALL(oam_set_flush);
        }
    }
    POP_RETURN();
}

// (record): the fade's pending result reaches its callback.
GUEST_FN(main, 0x0203636C, ARM, mode_display_fire) {
    const u32 fade = fade_of(R(0));
    if (fade == 0) RETURN();
    R(0) = fade;
    TAIL(fade_obj_fire);
}

// (mask address, record): which screens this frame's sprites go to. In dual
// view the captured picture is shown on the sub engine as bitmap sprites on
// the frames that do not draw it.
GUEST_FN(main, 0x02036384, ARM, dual_view_screen_mask) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    mem_write16(R(4), 0);
    const u32 fade = fade_of(R(5));
    if (fade == 0) {
        R(0) = R(4);
        CALL(screen_flags_default);
        POP_RETURN();
    }
    const u32 a = frame_parity() == 0 ? 1 : 0;
    R(0) = fade;
    CALL(fade_obj_test);
    const u32 b = R(0);
    if (a == 0 && b != 0) {
        R(0) = OAM_SET_MAIN;
        CALL(oam_bitmap_grid_draw);
    }
    R(0) = R(4);
    R(1) = a;
    R(2) = b;
    CALL(screen_flags_set);
    POP_RETURN();
}

// () -> the frames since the previous game frame, doubled in dual view.
GUEST_FN(main, 0x020376E0, ARM, frame_step_scaled) {
    const u32 step = mem_read16(FRAME_STEP);
    R(0) = mem_read8(DUAL_VIEW_BYTE) != 0 ? step * 2 : step;
    RETURN();
}
