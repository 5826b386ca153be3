// Lid sleep, the soft reset and the screen transitions. Closing the lid
// sleeps, or switches displays, backlights and sound off in modes that must
// keep running; L+R+START+SELECT runs a white wipe and resets the console;
// the screen slides and the wipe work line by line through a small record
// that the frame code computes and the interrupt code applies.
#include "guest.h"

namespace {

constexpr u32 GAME_STATE = 0x027E0618, GS_ENGINE_PAUSE = 257;
constexpr u32 MODE_TABLE = 0x020561B0, MODE_RECORD = 28, MR_SUB_SCREEN = 3;
constexpr u32 OVL_SLOT0 = 0x027E0900;
constexpr u32 SAVE_BUSY = 0x027E0D62;                 // SaveStatus +14
constexpr u32 EXT_KEYS = 0x027FFFA8;
constexpr u32 PAD_HELD = 0x027E05F8;
constexpr u32 FADE_MANAGER = 0x027E071C;
constexpr u32 TRANSITION = 0x027E080C;
constexpr u32 SOUND_DATA = 0x020EE6D4, MIC_OBJECT = 0x020EE7C0, MIC_RUNNING = 0x020EE7C2;
constexpr u32 SESSION_CAN_SLEEP = 0x02115730, SESSION_WORD = 0x0211630C;
constexpr u32 DISPCNT_B = 0x04001000, POWCNT1 = 0x04000304;
constexpr u32 BRIGHT_A = 0x0400006C, BRIGHT_B = 0x0400106C;
constexpr u32 SINE_TABLE = 0x02050F10;
constexpr u32 TOUCH_MAP_VIEW_WORD = 0x027E0D3C;
constexpr u32 MAP_VIEW_SHIFT_X = 0x027E0C4C;         // word +20 of the map-view record

// LidSleep: state, LCD retry, what was switched off.
constexpr u32 LS_STATE = 0, LS_RETRY = 1, LS_OFF = 2;
enum : u32 { OFF_DISP_A = 1, OFF_DISP_B = 2, OFF_LCD = 4, OFF_TOP = 8, OFF_BOTTOM = 16, OFF_SOUND = 32, OFF_MIC = 64 };

// ScreenTransition: hblank byte, compute index, apply index, current,
// requested, frames left, two line records of 100 bytes.
constexpr u32 ST_COMPUTE = 1, ST_APPLY = 2, ST_CURRENT = 4, ST_REQUESTED = 8, ST_FRAMES = 12, ST_RECORDS = 16;
constexpr u32 LINE_RECORD = 100;
enum : u32 { SLIDE_A_TOP = 1, SLIDE_A_BOTTOM = 2, RESET_WIPE = 3 };

constexpr u32 START_SELECT_L_R = 0x030C;

u32 game_mode() { return mem_read32(GAME_STATE); }
bool engine_loaded() { return mem_read32(OVL_SLOT0) != 0xFFFFFFFF; }
u32 line_record(u32 t, u32 index_field) { return t + ST_RECORDS + LINE_RECORD * mem_read8(t + index_field); }

}  // namespace

// ---- Lid sleep -------------------------------------------------------------------

// lid_sleep_update(lid): once a frame.
GUEST_FN(main, 0x0202FBE0, ARM, lid_sleep_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const bool closed = (mem_read16(EXT_KEYS) & 0x8000) != 0;
    const u32 mode = game_mode();
    auto enter = [&](u32 kind) {
        R(0) = R(4);
        R(1) = kind;
        CALL(lid_sleep_enter);
    };
    auto session_may_sleep = [&]() {
        R(0) = mem_read32(SESSION_WORD);
        CALL_REG(SESSION_CAN_SLEEP);
        return R(0) != 0;
    };
    switch (mem_read8(R(4) + LS_STATE)) {
    case 0:
        if (closed) {
            if (mode == 5 || mode == 6) enter(2);
            else if (mode == 7) enter(session_may_sleep() ? 1 : 2);
            else enter(engine_loaded() && mem_read8(SAVE_BUSY) != 0 ? 3 : 1);
        } else if (mem_read8(R(4) + LS_RETRY) != 0) {
            R(0) = 1;
            CALL(pm_set_lcd_power);
            if (R(0) == 1) mem_write8(R(4) + LS_RETRY, 0);
        }
        break;
    case 2:
        if (!closed) enter(0);
        else if (mode == 7) {
            if (session_may_sleep()) enter(1);
        } else if (mode != 5 && mode != 6) {
            enter(0);
        }
        break;
    case 3:
        if (!closed) enter(0);
        else if (mem_read8(SAVE_BUSY) == 0) enter(1);
        break;
    default:
        break;
    }
    POP_RETURN();
}

// lid_sleep_enter(lid, kind): 1 sleeps and wakes; 2 and 3 switch things off
// and record them; 0 (and the end of 1) switches back on what was recorded.
GUEST_FN(main, 0x0202FA24, THUMB, lid_sleep_enter) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 kind = R(5);
    auto undo = [&]() {
        const u32 off = mem_read16(R(4) + LS_OFF);
        if (off & OFF_DISP_A) CALL(gx_disp_on);
        if (off & OFF_DISP_B) mem_write32(DISPCNT_B, mem_read32(DISPCNT_B) | 0x10000);
        if (off & OFF_LCD) {
            R(0) = 1;
            CALL(pm_set_lcd_power);
            if (R(0) == 0) mem_write8(R(4) + LS_RETRY, 1);
        }
        if (off & OFF_TOP) {
            R(0) = 0;
            R(1) = 1;
            CALL(pm_set_backlight);
        }
        if (off & OFF_BOTTOM) {
            R(0) = 1;
            R(1) = 1;
            CALL(pm_set_backlight);
        }
        if (engine_loaded()) {
            if (off & OFF_SOUND) {
                R(0) = SOUND_DATA;
                CALL(sound_system_wake);
            }
            if (off & OFF_MIC) {
                R(0) = MIC_OBJECT;
                R(1) = 0;
                CALL(mic_restart_wait);
            }
        }
        mem_write16(R(4) + LS_OFF, 0);
    };
    if (kind == 1) {
        if (engine_loaded()) {
            R(0) = SOUND_DATA;
            CALL(sound_system_sleep);
        }
        R(0) = 0xC;                      // wake on lid opened or card removed
        R(1) = 0;
        R(2) = 0;
        CALL(pm_go_sleep);
        if (engine_loaded()) {
            R(0) = SOUND_DATA;
            CALL(sound_system_wake);
        }
        undo();
        mem_write8(R(4) + LS_STATE, 0);
        POP_RETURN();
    }
    if (kind == 2 || kind == 3) {
        u32 off = mem_read16(R(4) + LS_OFF);
        CALL(gx_disp_off);
        off |= OFF_DISP_A;
        if (mem_read8(MODE_TABLE + MODE_RECORD * game_mode() + MR_SUB_SCREEN) != 0) {
            off |= OFF_DISP_B;
            mem_write32(DISPCNT_B, mem_read32(DISPCNT_B) & ~0x10000u);
        }
        CALL(pm_get_lcd_power);
        if (R(0) == 1) {
            off |= OFF_LCD;
            mem_write8(R(4) + LS_RETRY, 0);
            R(0) = 0;
            CALL(pm_set_lcd_power);
        }
        const u32 lights = SP_ALLOC(8);
        R(0) = lights;
        R(1) = lights + 4;
        CALL(pm_get_backlight_state);
        const u32 top = mem_read32(lights), bottom = mem_read32(lights + 4);
        SP_FREE(8);
        if (top == 1) {
            off |= OFF_TOP;
            R(0) = 0;
            R(1) = 0;
            CALL(pm_set_backlight);
        }
        if (bottom == 1) {
            off |= OFF_BOTTOM;
            R(0) = 1;
            R(1) = 0;
            CALL(pm_set_backlight);
        }
        if (engine_loaded()) {
            if (game_mode() != 7) {
                off |= OFF_SOUND;
                R(0) = SOUND_DATA;
                CALL(sound_system_sleep);
            }
            if (mem_read8(MIC_RUNNING) != 0) {
                off |= OFF_MIC;
                mem_write8(MIC_RUNNING, 0);
            }
        }
        mem_write16(R(4) + LS_OFF, (u16)off);
        mem_write8(R(4) + LS_STATE, (u8)kind);
        POP_RETURN();
    }
    undo();
    mem_write8(R(4) + LS_STATE, 0);
    POP_RETURN();
}

// ---- Soft reset --------------------------------------------------------------------

// soft_reset_now: the mode hears of the halt, the displays go off, and the
// console restarts with reset parameter 1.
GUEST_FN(main, 0x0202F8E4, THUMB, soft_reset_now) {
    PUSH(LR);
    R(0) = GAME_STATE;
    CALL(game_mode_notify_halt);
    CALL(wait_vblank_start);
    CALL(gx_disp_off);
    mem_write32(DISPCNT_B, mem_read32(DISPCNT_B) & ~0x10000u);
    R(0) = 1;
    CALL(os_reset_system);
    POP_RETURN();
}

// soft_reset_request(immediate): refused in battle mode, while saving and,
// unless immediate, while a transition or fade runs.
GUEST_FN(main, 0x0202F914, THUMB, soft_reset_request) {
    PUSH(4, LR);
    R(4) = R(0);
    if (R(4) == 0) {
        if (mem_read32(TRANSITION + ST_CURRENT) != 0 || mem_read32(TRANSITION + ST_REQUESTED) != 0) POP_RETURN();
        R(0) = FADE_MANAGER;
        CALL(fade_mgr_current_busy);
        if (R(0) != 0) POP_RETURN();
    }
    if (game_mode() == 6) POP_RETURN();
    if (engine_loaded() && mem_read8(SAVE_BUSY) != 0) POP_RETURN();
    if (R(4) == 0) {
        if (engine_loaded()) {
            R(0) = SOUND_DATA;
            R(1) = 48;
            CALL(sound_system_freeze);
        }
        R(0) = TRANSITION;
        R(1) = RESET_WIPE;
        CALL(screen_transition_request);
    } else {
        if (engine_loaded()) {
            R(0) = SOUND_DATA;
            R(1) = 1;
            CALL(sound_system_freeze);
        }
        CALL(soft_reset_now);
    }
    POP_RETURN();
}

// soft_reset_check(reset, immediate): the combination counts only after a
// calm frame (no button held, no fade running).
GUEST_FN(main, 0x0202F99C, ARM, soft_reset_check) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (mem_read8(R(4) + 1) != 0) {
        CALL(soft_reset_now);
        POP_RETURN();
    }
    if (mem_read8(R(4)) == 0) {
        R(0) = FADE_MANAGER;
        CALL(fade_mgr_current_busy);
        if (R(0) == 0 && mem_read16(PAD_HELD) == 0) mem_write8(R(4), 1);
        POP_RETURN();
    }
    if ((mem_read16(PAD_HELD) & START_SELECT_L_R) == START_SELECT_L_R) {
        R(0) = R(5);
        CALL(soft_reset_request);
    }
    POP_RETURN();
}

// ---- Screen transitions --------------------------------------------------------------

// screen_transition_request(t, state) -> 1 when taken.
GUEST_FN(main, 0x0202ECDC, THUMB, screen_transition_request) {
    const u32 t = R(0), state = R(1);
    if (mem_read32(t + ST_CURRENT) != 0 || mem_read32(t + ST_REQUESTED) != 0 ||
        ((state == SLIDE_A_TOP || state == SLIDE_A_BOTTOM) && game_mode() != 2)) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(t + ST_REQUESTED, state);
    R(0) = 1;
    RETURN();
}

// screen_transition_line_shift(t, y) -> the vertical shift of the section
// that line y belongs to during a slide.
GUEST_FN(main, 0x0202ED10, ARM, screen_transition_line_shift) {
    const u32 t = R(0);
    const i32 y = (i32)R(1);
    const u32 state = mem_read32(t + ST_CURRENT);
    if (state != SLIDE_A_TOP && state != SLIDE_A_BOTTOM) {
        R(0) = 0;
        RETURN();
    }
    const u32 r = line_record(t, ST_APPLY);
    R(0) = mem_read32(r + (y >= (i32)mem_read32(r) ? 12 : 16));
    RETURN();
}

// screen_transition_compute(t): the line record being computed, for the
// frames left.
GUEST_FN(main, 0x0202ED54, ARM, screen_transition_compute) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = line_record(R(4), ST_COMPUTE);
    const i32 n = (i32)mem_read32(R(4) + ST_FRAMES);
    if (n <= 0) {
        mem_write32(R(4) + ST_FRAMES, 0);
        mem_write32(R(4) + ST_REQUESTED, 0);
        for (u32 off = 0; off <= 16; off += 4) mem_write32(R(5) + off, 0);
        POP_RETURN();
    }
    const u32 state = mem_read32(R(4) + ST_CURRENT);
    if (state == SLIDE_A_TOP || state == SLIDE_A_BOTTOM) {
        const u32 angle = (u32)(546 * (30 - n)) & 0xFFFF;
        const i32 sine = (i16)mem_read16(SINE_TABLE + ((angle >> 2) & 0x3FFC));
        i32 split = (sine * 192 + 2048) >> 12;
        if (state == SLIDE_A_BOTTOM) split = 192 - split;
        mem_write32(R(5) + 0, (u32)split);
        mem_write32(R(5) + 4, 1);
        mem_write32(R(5) + 8, 0);
        mem_write32(R(5) + 12, (u32)(192 - split));
        mem_write32(R(5) + 16, (u32)-split);
        // The sub engine's background of each section: the touch map's zoom
        // moved down by that section's shift.
        R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
        CALL(ptr_payload);
        R(6) = R(0);
        R(0) = R(5) + 20;
        R(1) = R(6);
        R(2) = mem_read32(MAP_VIEW_SHIFT_X);
        R(3) = mem_read32(R(5) + 12);
        CALL(view2d_set);
        R(0) = R(5) + 60;
        R(1) = R(6);
        R(2) = mem_read32(MAP_VIEW_SHIFT_X);
        R(3) = mem_read32(R(5) + 16);
        CALL(view2d_set);
        mem_write32(R(5) + 96, mem_read32(R(5) + 88) - 96);
    } else if (state == RESET_WIPE) {
        mem_write32(R(5) + 0, (u32)(48 - n));
    }
    POP_RETURN();
}

// screen_transition_update(t, frame step): once a frame from the loop.
GUEST_FN(main, 0x0202EEB8, ARM, screen_transition_update) {
    const u32 t = R(0);
    const u32 state = mem_read32(t + ST_CURRENT);
    if (state == 0 || (state != RESET_WIPE && mem_read8(GAME_STATE + GS_ENGINE_PAUSE) != 0)) RETURN();
    mem_write32(t + ST_FRAMES, mem_read32(t + ST_FRAMES) - R(1));
    TAIL(screen_transition_compute);
}

// screen_transition_vblank(t) -> 1 only in the vertical blank in which a
// reset wipe ends.
GUEST_FN(main, 0x0202EEF4, ARM, screen_transition_vblank) {
    PUSH(4-6, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + ST_CURRENT) == 0 && mem_read32(R(4) + ST_REQUESTED) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(5) = IRQ_DISABLE();
    R(6) = 0;                            // result
    u32 current = mem_read32(R(4) + ST_CURRENT);
    const u32 requested = mem_read32(R(4) + ST_REQUESTED);
    if (current == 0) {
        if (requested == SLIDE_A_TOP || requested == SLIDE_A_BOTTOM || requested == RESET_WIPE) {
            mem_write32(R(4) + ST_FRAMES, requested == RESET_WIPE ? 48 : 30);
            mem_write32(R(4) + ST_CURRENT, requested);
            mem_write8(R(4), 0);
            R(0) = R(4);
            CALL(screen_transition_compute);
            R(0) = 2;
            CALL(os_enable_irq_mask);
            R(0) = 1;
            CALL(gx_set_hblank_irq);
        } else {
            mem_write32(R(4) + ST_REQUESTED, 0);
        }
    } else if (requested == 0) {
        if (current == SLIDE_A_TOP || current == SLIDE_A_BOTTOM) {
            if (current == SLIDE_A_TOP) mem_write32(POWCNT1, mem_read32(POWCNT1) | 0x8000);
            else mem_write32(POWCNT1, mem_read32(POWCNT1) & ~0x8000u);
            // The sub engine's background for the whole screen again.
            const u32 whole = SP_ALLOC(40);
            R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
            CALL(ptr_payload);
            R(1) = R(0);
            R(0) = whole;
            R(2) = mem_read32(MAP_VIEW_SHIFT_X);
            R(3) = 0;
            CALL(view2d_set);
            R(0) = whole;
            CALL(subscreen_bg_apply);
            SP_FREE(40);
        } else if (current == RESET_WIPE) {
            R(6) = 1;
        }
        mem_write32(R(4) + ST_CURRENT, 0);
        mem_write32(R(4) + ST_FRAMES, 0);
        R(0) = 2;
        CALL(os_disable_irq_mask);
        R(0) = 0;
        CALL(gx_set_hblank_irq);
    }
    current = mem_read32(R(4) + ST_CURRENT);
    if (current != 0) {
        // The record just computed is applied from now on and the other one is
        // computed next. The apply index is set from the compute index so the
        // two stay different even if a record started with both at 0.
        const u32 compute = mem_read8(R(4) + ST_COMPUTE) ^ 1;
        mem_write8(R(4) + ST_COMPUTE, (u8)compute);
        mem_write8(R(4) + ST_APPLY, (u8)(compute ^ 1));
        const u32 r = line_record(R(4), ST_APPLY);
        if (current == SLIDE_A_TOP || current == SLIDE_A_BOTTOM) {
            if (mem_read32(r) != 0) {
                R(0) = r;
                CALL(screen_effect_apply_upper);
            } else {
                mem_write32(POWCNT1, (mem_read32(POWCNT1) & ~0x8000u) | ((mem_read32(r + 8) & 1) << 15));
                R(0) = r + 60;
                CALL(subscreen_bg_apply);
            }
        } else if (current == RESET_WIPE) {
            const u16 level = mem_read32(r) != 0 ? 0x4010 : 0;
            mem_write16(BRIGHT_A, level);
            mem_write16(BRIGHT_B, level);
        }
    }
    IRQ_RESTORE(R(5));
    R(0) = R(6);
    POP_RETURN();
}
