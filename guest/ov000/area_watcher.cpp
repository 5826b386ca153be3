// The area-clear watcher ('SWDS'): an invisible actor that waits until no
// counted actor is left on the map, or inside the map's entity boxes of one
// filter value, then sets its result flag and removes itself.
#include "guest.h"

namespace {

constexpr u32 CLASS_TABLE = 0x020E298C;
constexpr u32 ACTOR_HEAP_WORD = 0x027E0FE0, ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 WATCHER_SIZE = 344;
// ActorBase fields.
constexpr u32 AB_PARAM0 = 32, AB_ALIVE = 280, AB_STATE = 304;
enum : u32 { WAITING = 0, DONE = 1 };

}  // namespace

GUEST_FN(ov000, 0x02090348, ARM, area_watcher_create) {
    PUSH(4, LR);
    R(0) = WATCHER_SIZE;
    R(1) = mem_read32(mem_read32(ACTOR_HEAP_WORD));
    R(2) = 4;
    CALL(mem_alloc);
    R(4) = R(0);
    if (R(4) != 0) {
        CALL(actor_ctor);
        mem_write32(R(4), CLASS_TABLE);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090388, ARM, area_watcher_init) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(actor_default_true);
    mem_write32(R(4) + AB_STATE, WAITING);
    R(0) = 1;
    POP_RETURN();
}

// (watcher, pass value)
GUEST_FN(ov000, 0x020903A4, ARM, area_watcher_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 watcher = R(4);
    CALL(global_mode_byte_equals);
    if (R(0) == 0 || mem_read32(watcher + AB_STATE) != WAITING) POP_RETURN();
    const u32 filter = mem_read16(watcher + AB_PARAM0);
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    if (filter == 0) {
        R(1) = 0;
        CALL(actor_count_alive);
    } else {
        R(1) = filter;
        R(2) = 0;
        CALL(actors_in_map_boxes);
    }
    if (R(0) == 0) {
        R(0) = watcher;
        R(1) = DONE;
        CALL(area_watcher_set_state);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0209042C, ARM, area_watcher_set_state) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + AB_STATE, R(1));
    if (R(1) == DONE) {
        R(0) = R(4);
        R(1) = 0;
        R(2) = 1;
        CALL(actor_spawn_flag_set);
        mem_write8(R(4) + AB_ALIVE, 0);
    }
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090464, ARM, area_watcher_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(actor_default_method_nop);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090478, ARM, area_watcher_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(actor_default_method_nop);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
