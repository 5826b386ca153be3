// The alpha-blend record written to both engines' blend registers, the
// per-mode display record whose first byte is the dual-view byte, the tests
// built on that byte and the priority slots.
#include "guest.h"

namespace {
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 COURSE_ID_WORD = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 MODE_TABLE = 0x020561B0;
constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 BLDALPHA_A = 0x04000052, BLDALPHA_B = 0x04001052;

u32 course_bits() { return mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)); }
u16 blend_value(u32 v) { return (u16)(v | (16 - v) << 8); }
}  // namespace

// (record) -> record
GUEST_FN(main, 0x02033CE8, ARM, obj_delete) {
    PUSH(4, LR);
    const u32 obj = R(0);
    CALL(mem_free);
    R(0) = obj;
    POP_RETURN();
}

// (record) -> record: full first-target weight on both engines.
GUEST_FN(main, 0x02033CFC, ARM, blend_alpha_ctor) {
    PUSH(4, LR);
    const u32 rec = R(0);
    CALL(blend_alpha_reset);
    mem_write32(rec + 20, 0);
    R(0) = rec;
    POP_RETURN();
}
GUEST_ALIAS(view_record_init, blend_alpha_ctor);
GUEST_ALIAS(map_view_init, blend_alpha_ctor);

GUEST_FN(main, 0x02033D14, ARM, blend_alpha_reset) {
    mem_write32(R(0) + 0, 16);
    mem_write32(R(0) + 4, 0);
    mem_write32(R(0) + 8, 16);
    mem_write32(R(0) + 12, 0);
    RETURN();
}

// (record, keep): reset unless the frame keeps the weights.
GUEST_FN(main, 0x02033D2C, ARM, blend_alpha_frame) {
    if (R(1) != 0) RETURN();
    TAIL(blend_alpha_reset);
}
GUEST_ALIAS(map_view_update, blend_alpha_frame);

// (record, address of the screen flag word). In dual view the main engine
// serves the screen side the course's bit 0 names.
GUEST_FN(main, 0x02033D40, ARM, blend_alpha_apply) {
    const u32 rec = R(0);
    const u32 flags = mem_read16(R(1));
    if (flags & 3) {
        u32 weight = mem_read32(rec + 0);
        if (mem_read8(DUAL_VIEW_BYTE) != 0) {
            const u32 m = course_bits();
            if (((m & 1) && (flags & 2)) || (!(m & 1) && (flags & 1))) weight = mem_read32(rec + 8);
        }
        mem_write16(BLDALPHA_A, blend_value(weight));
    }
    if (flags & 12) mem_write16(BLDALPHA_B, blend_value(mem_read32(rec + 8)));
    RETURN();
}

// (table, priority, value, n): slot n takes the offer at an equal or higher
// priority.
GUEST_FN(main, 0x02033E2C, ARM, prio_slot_offer) {
    const u32 slot = R(0) + 8 * R(3);
    if ((i32)R(1) >= (i32)mem_read32(slot + 4)) {
        mem_write32(slot + 0, R(2));
        mem_write32(slot + 4, R(1));
    }
    RETURN();
}

// (value) -> 0 while the dual-view byte is set, else the value.
GUEST_FN(main, 0x020353E4, ARM, dual_view_gate) {
    if (mem_read8(DUAL_VIEW_BYTE) != 0) R(0) = 0;
    RETURN();
}

// (screen, address of a flag word) -> 1 when the flags select that screen.
GUEST_FN(main, 0x020353FC, ARM, screen_flags_match) {
    const u32 screen = R(0);
    const u32 flags = mem_read16(R(1));
    bool match;
    if (mem_read8(DUAL_VIEW_BYTE) == 0) {
        match = screen == 0 ? (flags & 3) != 0 : (flags & 12) != 0;
    } else {
        const bool side = course_bits() & 1;
        if (screen == 0) match = (!side && (flags & 2)) || (side && (flags & 1));
        else match = (!side && (flags & 1)) || (side && (flags & 2));
    }
    R(0) = match ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x02035FC8, THUMB, mode_display_ctor) {
    mem_write8(R(0) + 0, 0);
    mem_write32(R(0) + 4, 0);
    RETURN();
}

// (record, game mode): the mode's dual-view byte, and a fade object of its
// own when the mode asks for one. An earlier object is not freed here.
GUEST_FN(main, 0x02035FD0, THUMB, mode_display_set) {
    PUSH(4, LR);
    const u32 rec = R(0);
    const u32 e = MODE_TABLE + 28 * R(1);
    mem_write8(rec + 0, mem_read8(e + 1));
    if (mem_read8(e + 2) != 0) {
        R(0) = 72;
        R(1) = mem_read32(SCENE_HEAP_WORD);
        R(2) = 4;
        CALL(mem_alloc);
        const u32 fade = R(0);
        if (fade != 0) {
            CALL(fade_obj_ctor);
            R(0) = fade;
            CALL(fade_obj_restart);
        }
        mem_write32(rec + 4, fade);
    }
    POP_RETURN();
}
