// The screen-swap transition: when a course's screen arrangement differs from
// the screens' current one, the screens fade out (or cut to dark), the two
// screens are swapped or dual view toggled while they are dark, the screens
// fade back in, and the owner learns of the swap and of the end through a
// callback one frame later each. The object is a screen fade registered with
// the fade manager, which steps it every frame.
#include "guest.h"

namespace {

constexpr u32 FADE_MGR = 0x027E071C, FM_CURRENT = 68;
constexpr u32 DUAL_VIEW_STATE = 0x027E0C54;
constexpr u32 COURSE_WORD = 0x027E077C, COURSE_ATTR_TABLE = 0x02056BA0;
constexpr u32 DISPLAY_PHASE = 0x027E070C, FRAME_STEP = 0x027E070A;
constexpr u32 SWAP_CLEARED_RECORD = 0x02068394;
constexpr u32 SUB_BG3_AFFINE = 0x04001030, IDENTITY_MATRIX = 0x027E0184;
constexpr u32 POWCNT1 = 0x04000304, POWCNT1_TOP_SCREEN = 0x8000;
constexpr u32 BRIGHT_A = 0x0400006C, BRIGHT_B = 0x0400106C;

// ScreenFade base and DualViewTransition.
constexpr u32 SF_STATE = 0, SF_LEVEL = 8;
constexpr u32 DV_KIND = 36, DV_IN = 40, DV_OUT = 42, DV_REQ_KIND = 44, DV_REQ_IN = 48, DV_REQ_OUT = 50,
              DV_PHASE = 52, DV_PENDING = 56, DV_CALLBACK = 60, DV_ARG = 64, DV_CODE = 68;
constexpr u32 FADE_DARK = 0, FADE_SHOWN = 1;

u32 course_arrangement() { return mem_read8(COURSE_ATTR_TABLE + mem_read32(COURSE_WORD)) & 1; }
// The screens match the course when (1 - display-phase bit) is its arrangement bit.
bool aligned() { return (1 - (mem_read32(DISPLAY_PHASE) & 1)) == course_arrangement(); }
u32 current_fade() { return mem_read32(FADE_MGR + FM_CURRENT); }

void set_current(CpuContext *ctx, auto site_, u32 fade, u32 ret) {
    R(0) = FADE_MGR;
    R(1) = fade;
    CALL(fade_mgr_set_current, ret);
}

}  // namespace

GUEST_FN(ov000, 0x0207A688, THUMB, dualview_init_default) {
    R(1) = 2;
    R(2) = 16;
    R(3) = 16;
    TAIL(dualview_init);
}

GUEST_FN(ov000, 0x0207A6AC, THUMB, dualview_init) {
    PUSH(LR);
    const u32 self = R(0), kind = R(1), in = R(2), out = R(3);
    CALL(fade_init);
    mem_write32(self + DV_KIND, kind);
    mem_write16(self + DV_IN, (u16)in);
    mem_write16(self + DV_OUT, (u16)out);
    R(0) = self;
    CALL(fade_mgr_add);
    R(0) = self;
    CALL(fade_init_from_start);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A6D0, THUMB, fade_init_from_start) {
    PUSH(LR);
    const u32 self = R(0);
    CALL(fade_init);
    mem_write32(self + DV_REQ_KIND, mem_read32(self + DV_KIND));
    mem_write16(self + DV_REQ_IN, mem_read16(self + DV_IN));
    mem_write16(self + DV_REQ_OUT, mem_read16(self + DV_OUT));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A6E8, ARM, dualview_effective_kind) {
    const u32 kind = mem_read32(R(0) + DV_REQ_KIND);
    if (kind == 0) R(0) = 0;
    else R(0) = (kind == 2 ? 1u : 0u) == course_arrangement() ? 2 : 1;
    RETURN();
}

GUEST_FN(ov000, 0x0207A734, ARM, fade_is_current) {
    R(0) = current_fade() == R(0) ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207A750, THUMB, dualview_fade_out) {
    PUSH(LR);
    const u32 self = R(0);
    mem_write32(self + SF_STATE, FADE_SHOWN);
    mem_write32(self + SF_LEVEL, 0);
    CALL(dualview_effective_kind);
    R(2) = R(0);
    R(0) = self;
    R(1) = mem_read16(self + DV_REQ_OUT);
    CALL(fade_out_begin);
    set_current(ctx, site_, self, NEXT_SITE());
    POP_RETURN();
}

// A fade-out of one frame, stepped at once.
GUEST_FN(ov000, 0x0207A778, THUMB, dualview_go_dark_now) {
    PUSH(LR);
    const u32 self = R(0);
    const u16 frames = mem_read16(self + DV_REQ_OUT);
    mem_write16(self + DV_REQ_OUT, 1);
    CALL(dualview_fade_out);
    R(0) = self;
    R(1) = 1;
    CALL(fade_update);
    mem_write16(self + DV_REQ_OUT, frames);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A794, ARM, dualview_reset) {
    PUSH(LR);
    const u32 self = R(0);
    CALL(fade_init_from_start);
    mem_write32(self + DV_PHASE, 0);
    mem_write8(self + DV_PENDING, 0);
    mem_write32(self + DV_CALLBACK, 0);
    mem_write32(self + DV_ARG, 0);
    mem_write32(self + DV_CODE, 0xFFFFFFFF);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A7C0, ARM, dualview_screen_shown) {
    const u32 self = R(0);
    if (mem_read8(DUAL_VIEW_STATE) == 0) {
        R(0) = mem_read8(self + DV_PENDING) != 0 ? 1 : 0;
        RETURN();
    }
    if (!aligned()) {
        R(0) = 1;
        RETURN();
    }
    const u32 phase = mem_read32(self + DV_PHASE);
    if (phase == 1 || phase == 3) R(0) = 0;
    else if (phase == 2) R(0) = current_fade() == self && mem_read32(self + SF_STATE) == FADE_DARK ? 0 : 1;
    else R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x0207A880, THUMB, dualview_start_cut) {
    const u32 self = R(0);
    if (mem_read32(self + DV_PHASE) != 0) {
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    mem_write32(self + DV_PHASE, 1);
    mem_write32(self + DV_CALLBACK, R(1));
    mem_write32(self + DV_ARG, R(2));
    mem_write32(self + DV_REQ_KIND, R(3));
    set_current(ctx, site_, 0, NEXT_SITE());
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A8A8, THUMB, dualview_start_fade) {
    const u32 self = R(0);
    if (mem_read32(self + DV_PHASE) != 0) {
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    mem_write32(self + DV_PHASE, 2);
    mem_write32(self + DV_CALLBACK, R(1));
    mem_write32(self + DV_ARG, R(2));
    mem_write32(self + DV_REQ_KIND, R(3));
    mem_write16(self + DV_REQ_IN, (u16)STACK_ARG(4));
    mem_write16(self + DV_REQ_OUT, (u16)STACK_ARG(5));
    R(0) = self;
    CALL(dualview_fade_out);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A8D8, THUMB, dualview_finish) {
    PUSH(LR);
    mem_write32(R(0) + DV_PHASE, 0);
    mem_write32(R(0) + DV_CODE, 1);
    set_current(ctx, site_, 0, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207A8F0, ARM, dualview_frame_step) {
    PUSH(LR);
    const u32 self = R(0);
    const u32 current = current_fade();
    if (current == self) {
        switch (mem_read32(self + DV_PHASE)) {
        case 1:
            R(0) = self;
            CALL(dualview_finish);
            break;
        case 2:
            if (mem_read32(self + SF_STATE) == FADE_DARK) mem_write32(self + DV_PHASE, 3);
            break;
        case 3:
            break;
        case 4: {
            mem_write32(self + DV_PHASE, 5);
            const u32 kind = mem_read32(self + DV_REQ_KIND);
            if (kind != 1) {
                R(0) = BRIGHT_B;
                R(1) = 0;
                CALL(gx_set_master_brightness);
            }
            if (kind != 2) {
                R(0) = BRIGHT_A;
                R(1) = 0;
                CALL(gx_set_master_brightness);
            }
            R(0) = self;
            CALL(dualview_effective_kind);
            R(2) = R(0);
            R(0) = self;
            R(1) = mem_read16(self + DV_REQ_IN);
            CALL(fade_in_begin);
            break;
        }
        case 5:
            if (mem_read32(self + SF_STATE) == FADE_SHOWN) {
                R(0) = self;
                CALL(dualview_finish);
            }
            break;
        default:
            set_current(ctx, site_, 0, NEXT_SITE());
            break;
        }
    } else if (current != 0 && mem_read32(self + DV_PHASE) != 0) {
        // Another fade took the slot: the request is dropped without a callback.
        mem_write32(self + DV_PHASE, 0);
    }

    // After the swap (or the banks' hand-over), a cut goes dark at once and a
    // fade goes on to its fade-in.
    auto after_swap = [&]() {
        if (mem_read32(self + DV_PHASE) == 1) {
            R(0) = self;
            CALL(dualview_go_dark_now);
        } else if (mem_read32(self + DV_PHASE) == 3) {
            mem_write32(self + DV_PHASE, 4);
        }
    };
    bool swap = mem_read8(self + DV_PENDING) != 0;
    const u32 phase = mem_read32(self + DV_PHASE);
    if (!swap && (phase == 1 || phase == 3) && !aligned()) {
        if (mem_read8(DUAL_VIEW_STATE) != 0) {
            swap = true;
        } else {
            // The sub engine's banks go to the CPU first; the swap waits a frame.
            mem_write8(self + DV_PENDING, 1);
            CALL(gx_sub_bg_bank_to_lcdc);
            CALL(gx_sub_obj_bank_to_lcdc);
            after_swap();
        }
    }
    if (swap) {
        mem_write8(self + DV_PENDING, 0);
        mem_write32(self + DV_CODE, 0);
        const u8 dual = mem_read8(DUAL_VIEW_STATE) == 0 ? 1 : 0;
        mem_write8(DUAL_VIEW_STATE, dual);
        R(0) = SWAP_CLEARED_RECORD;
        CALL(halves452_clear);
        if (dual == 1) {
            mem_write16(FRAME_STEP, 1);
            SP_ALLOC(8);
            mem_write32(SP + 0, 0);
            mem_write32(SP + 4, 0);
            R(0) = SUB_BG3_AFFINE;
            R(1) = IDENTITY_MATRIX;
            R(2) = 128;
            R(3) = 96;
            CALL(g2_set_bg_affine);
            SP_FREE(8);
        } else {
            mem_write16(FRAME_STEP, 2);
            mem_write16(POWCNT1, (u16)(mem_read16(POWCNT1) ^ POWCNT1_TOP_SCREEN));
            after_swap();
        }
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207AB8C, ARM, dualview_run_callback) {
    const u32 self = R(0);
    const u32 code = mem_read32(self + DV_CODE);
    if (code == 0xFFFFFFFF) RETURN();
    PUSH(LR);
    const u32 callback = mem_read32(self + DV_CALLBACK);
    if (callback != 0) {
        R(0) = code;
        R(1) = mem_read32(self + DV_ARG);
        CALL_REG(callback);
    }
    mem_write32(self + DV_CODE, 0xFFFFFFFF);
    POP_RETURN();
}
