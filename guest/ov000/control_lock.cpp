// The control lock, shown as window bars that close in from the top and
// bottom of engine A's screen. Event code switches it on and off, the
// screen transitions close the screen with it, a per-frame step moves the
// bar height toward its target and a per-frame display step programs
// window 0 from the height.
#include "guest.h"

namespace {

// ControlLock fields.
constexpr u32 CL_ENABLED = 0, CL_ONE_SIDED = 1, CL_SLOW = 2, CL_PENDING = 3;
constexpr u32 CL_CURRENT = 4, CL_TARGET = 8;

constexpr i32 HEIGHT_ON = 21, HEIGHT_CLOSED = 96, HEIGHT_CLOSED_ONE_SIDED = 192;
constexpr i32 GROW_FAST = 7, GROW_SLOW = 1, SHRINK = 19;
constexpr u32 ADVENTURE_MODE = 2;

constexpr u32 TRANSITION_KIND = 0x027E0E30;
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 DISPLAY_PHASE = 0x027E070C;

constexpr u32 REG_DISPCNT = 0x04000000, REG_WIN0H = 0x04000040, REG_WIN0V = 0x04000044;
constexpr u32 REG_WININ = 0x04000048, REG_WINOUT = 0x0400004A;
constexpr u32 DISPCNT_WINDOWS = 0xE000, DISPCNT_WIN0 = 0x2000;

bool transition_running() { return mem_read32(TRANSITION_KIND) != 0xFFFFFFFFu; }

}  // namespace

GUEST_FN(ov000, 0x0207B218, THUMB, control_lock_clear) {
    for (u32 i = CL_ENABLED; i <= CL_PENDING; i++) mem_write8(R(0) + i, 0);
    mem_write32(R(0) + CL_CURRENT, 0);
    mem_write32(R(0) + CL_TARGET, 0);
    RETURN();
}

GUEST_FN(ov000, 0x0207B228, THUMB, control_lock_init) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(control_lock_clear);
    mem_write8(R(4) + CL_ENABLED, R(5) == ADVENTURE_MODE ? 1 : 0);
    if (mem_read8(R(4) + CL_ENABLED) != 0) {
        // Inside window 0 everything shows; outside only sprites and the
        // colour effects. Window 1's bits stay as they are.
        mem_write16(REG_WININ, (mem_read16(REG_WININ) & ~0x3Fu) | 0x3F);
        mem_write16(REG_WINOUT, (mem_read16(REG_WINOUT) & ~0x3Fu) | 0x30);
    }
    POP_RETURN();
}

// Closes the screen completely: 192 lines from one side in dual view when
// asked, else 96 from both. Returns the target it replaced.
GUEST_FN(ov000, 0x0207B264, THUMB, control_lock_close) {
    const u32 lock = R(0);
    const u32 previous = mem_read32(lock + CL_TARGET);
    if (R(1) != 0 && mem_read8(DUAL_VIEW_BYTE) != 0) {
        mem_write8(lock + CL_ONE_SIDED, 1);
        mem_write32(lock + CL_TARGET, HEIGHT_CLOSED_ONE_SIDED);
    } else {
        mem_write8(lock + CL_ONE_SIDED, 0);
        mem_write32(lock + CL_TARGET, HEIGHT_CLOSED);
    }
    mem_write8(lock + CL_SLOW, 0);
    R(0) = previous;
    RETURN();
}

GUEST_FN(ov000, 0x0207B290, THUMB, control_lock_on) {
    const u32 lock = R(0);
    if (mem_read8(lock + CL_ENABLED) == 0) {
        R(0) = 0;
        RETURN();
    }
    mem_write8(lock + CL_ONE_SIDED, R(2));
    mem_write8(lock + CL_SLOW, R(3));
    mem_write8(lock + CL_PENDING, 0);
    if (transition_running()) {
        // Deferred until the transition is over; then the bars show at once.
        mem_write8(lock + CL_SLOW, 0);
        mem_write8(lock + CL_PENDING, 1);
        R(0) = 1;
        RETURN();
    }
    mem_write32(lock + CL_TARGET, HEIGHT_ON);
    if (R(1) != 0) mem_write32(lock + CL_CURRENT, HEIGHT_ON);
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x0207B2D4, THUMB, control_lock_off) {
    const u32 lock = R(0);
    mem_write8(lock + CL_PENDING, 0);
    if (mem_read32(lock + CL_CURRENT) == 0 && mem_read32(lock + CL_TARGET) == 0) {
        R(0) = 1;
        RETURN();
    }
    if (mem_read8(lock + CL_ENABLED) == 0 || transition_running()) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(lock + CL_TARGET, 0);
    if (R(1) != 0) mem_write32(lock + CL_CURRENT, 0);
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x0207B318, ARM, control_lock_update) {
    PUSH(4, LR);
    R(4) = R(0);
    if (R(1) != 0 || mem_read8(R(4) + CL_ENABLED) == 0) POP_RETURN();
    CALL(mode_process_kind2_phase);
    if (R(0) != 0 || transition_running()) POP_RETURN();

    if (mem_read8(R(4) + CL_PENDING) != 0 && (i32)mem_read32(R(4) + CL_CURRENT) <= 0) {
        R(0) = R(4);
        R(1) = 1;
        R(2) = mem_read8(R(4) + CL_ONE_SIDED);
        R(3) = mem_read8(R(4) + CL_SLOW);
        CALL(control_lock_on);
        mem_write8(R(4) + CL_PENDING, 0);
    }

    const i32 current = (i32)mem_read32(R(4) + CL_CURRENT);
    const i32 target = (i32)mem_read32(R(4) + CL_TARGET);
    if (current < target) {
        const i32 grown = current + (mem_read8(R(4) + CL_SLOW) != 0 ? GROW_SLOW : GROW_FAST);
        mem_write32(R(4) + CL_CURRENT, (u32)(grown > target ? target : grown));
    } else if (current > target) {
        const i32 shrunk = current - SHRINK;
        mem_write32(R(4) + CL_CURRENT, (u32)(shrunk < target ? target : shrunk));
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207B3DC, ARM, control_lock_apply_window) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + CL_ENABLED) == 0) POP_RETURN();
    const i32 current = (i32)mem_read32(R(4) + CL_CURRENT);
    bool hidden = current <= 0;
    if (!hidden) {
        CALL(mode_process_kind2_phase);
        hidden = R(0) != 0;
    }
    if (hidden) {
        mem_write32(REG_DISPCNT, mem_read32(REG_DISPCNT) & ~DISPCNT_WINDOWS);
        POP_RETURN();
    }
    mem_write32(REG_DISPCNT, (mem_read32(REG_DISPCNT) & ~DISPCNT_WINDOWS) | DISPCNT_WIN0);
    mem_write16(REG_WIN0H, 0x01FF);
    const u32 h = (u32)current;
    if (mem_read8(R(4) + CL_ONE_SIDED) != 0 && mem_read8(DUAL_VIEW_BYTE) != 0) {
        if (mem_read32(DISPLAY_PHASE) & 1) mem_write16(REG_WIN0V, ((h << 8) & 0xFFFF) | 0xC0);
        else mem_write16(REG_WIN0V, (192 - h) & 0xFF);
    } else {
        mem_write16(REG_WIN0V, ((h << 8) & 0xFFFF) | (192 - h));
    }
    POP_RETURN();
}
