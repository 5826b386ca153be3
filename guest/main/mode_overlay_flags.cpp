// The overlays a game mode loaded into the high slots, released when the
// mode ends, and the screen flag word set and tested by the current course's
// screen side (bit 0 of its course attribute byte).
#include "guest.h"

namespace {
constexpr u32 COURSE_ID_WORD = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 HEAP_WORD_BLOCK = 0x027E0CE0;
constexpr u32 NETWORK_OVERLAY = 7;

u32 course_side() { return mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)) & 1; }
}  // namespace

// (slot table): slots 12 and 3 always; slot 2 only when it holds the network
// overlay, whose heap must go while its code is still resident.
GUEST_FN(main, 0x02030004, THUMB, ovl_slots_unload_mode) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = 12;
    CALL(ovl_slot_unload);
    R(0) = R(4);
    R(1) = 3;
    CALL(ovl_slot_unload);
    if (mem_read32(R(4) + 8) == NETWORK_OVERLAY) {
        R(0) = HEAP_WORD_BLOCK;
        CALL(ov007_heap_teardown);
        R(0) = R(4);
        R(1) = 2;
        CALL(ovl_slot_unload);
    }
    POP_RETURN();
}

// (flag word, enabled) -> 0/1.
GUEST_FN(main, 0x02031D54, ARM, screen_flags_test) {
    if (R(1) == 0) {
        R(0) = 0;
        RETURN();
    }
    const u32 flags = mem_read16(R(0));
    R(0) = course_side() ? (flags >> 1) & 1 : flags & 1;
    RETURN();
}

// (flag word): both screens' opposite sides by the course's side.
GUEST_FN(main, 0x02031DA8, ARM, screen_flags_default) {
    mem_write16(R(0), course_side() ? 9 : 6);
    RETURN();
}

// (flag word, choice, explicit).
GUEST_FN(main, 0x02031DE0, ARM, screen_flags_set) {
    if (R(2) == 0) TAIL(screen_flags_default);
    mem_write16(R(0), R(1) != 0 ? 1 : 2);
    RETURN();
}
