// The flag-range watcher ('SWOB'): an invisible actor that watches a range
// of scene event flags and sets its result flag once they are set in the
// way its mode asks (any order, in order, or in order with a penalty of a
// sound and creatures around the player and, 30 frames later, the whole
// range cleared).
#include "guest.h"
#include "../main/game_random.h"

namespace {

constexpr u32 CLASS_TABLE = 0x020E28D0;
constexpr u32 ACTOR_HEAP_WORD = 0x027E0FE0, ACTOR_MANAGER_WORD = 0x027E0FE4, SPAWNER_WORD = 0x027E0FE8;
constexpr u32 HOLDER_WORD = 0x027E0E60, PLAYER_POSITION = 0x027E0F94;
constexpr u32 SOUND_MANAGER = 0x020EEC3C, PENALTY_SOUND = 11;
constexpr u32 WATCHER_SIZE = 408;
constexpr u32 CODE_SNAK = 0x534E414B, CODE_PSBL = 0x5053424C;
constexpr u32 CREATURES = 5, REJECTIONS_MAX = 10, PENALTY_FRAMES = 30;
constexpr i32 RAISE = 0x3000, KEEP_AWAY = 0x1800;

// ActorBase fields and the watcher's own.
constexpr u32 AB_CODE = 4, AB_COUNT = 32, AB_KEEP = 34, AB_MODE = 36, AB_PENALTY = 38, AB_RANGE_CLASS = 41,
              AB_FIRST = 43, AB_ALIVE = 280, AB_POSITION = 72, AB_STATE = 304, AB_FRAMES = 312;
constexpr u32 FW_KEEP = 344, FW_MODE = 348, FW_CURSOR = 352, FW_FIRST = 356, FW_END = 360, FW_CLASS = 364,
              FW_HANDLES = 368;
enum : u32 { WATCHING = 0, SOLVED = 1, PENALTY = 2 };
constexpr u32 SLOT_UPDATE = 5;

i32 rd(u32 a) { return (i32)mem_read32(a); }

bool attribute_refused(i32 a) {
    switch (a) {
    case 5: case 6: case 20: case 23: case 27: case 28: case 29: case 30: case 31:
    case 43: case 55: case 70: case 71: case 72: case 78: case 79:
        return true;
    default:
        return false;
    }
}

}  // namespace

GUEST_FN(ov000, 0x0208FA10, ARM, flag_watcher_create) {
    PUSH(4, LR);
    R(0) = WATCHER_SIZE;
    R(1) = mem_read32(mem_read32(ACTOR_HEAP_WORD));
    R(2) = 4;
    CALL(mem_alloc);
    R(4) = R(0);
    if (R(4) == 0) POP_RETURN();
    CALL(actor_ctor);
    const u32 w = R(4);
    mem_write32(w, CLASS_TABLE);
    for (u32 o = FW_KEEP; o <= FW_END; o += 4) mem_write32(w + o, 0);
    for (u32 i = 0; i < CREATURES; i++) {
        mem_write32(w + FW_HANDLES + 8 * i, 0xFFFFFFFF);
        mem_write32(w + FW_HANDLES + 8 * i + 4, 0xFFFFFFFF);
    }
    R(0) = w;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208FA88, ARM, flag_watcher_init) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(actor_default_true);
    R(0) = R(4);
    CALL(flag_watcher_load_params);
    mem_write32(R(4) + AB_STATE, WATCHING);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208FAAC, ARM, flag_watcher_start) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = 0;
    CALL(actor_spawn_flag_get);
    R(1) = R(0) != 0 ? SOLVED : WATCHING;
    R(0) = R(4);
    CALL(flag_watcher_set_state);
    POP_RETURN();
}

// (watcher, pass value)
GUEST_FN(ov000, 0x0208FAE0, ARM, flag_watcher_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 w = R(4);
    CALL(global_mode_byte_equals);
    if (R(0) == 0) POP_RETURN();
    const u32 state = mem_read32(w + AB_STATE);
    if (state == WATCHING) {
        R(0) = w;
        CALL(flag_watcher_check);
        if (R(0) == 1 || R(0) == 2) {
            R(1) = R(0) == 1 ? SOLVED : PENALTY;
            R(0) = w;
            CALL(flag_watcher_set_state);
        }
    } else if (state == SOLVED) {
        R(0) = w;
        CALL(flag_watcher_check);
        if (R(0) != 1) {
            R(0) = w;
            R(1) = WATCHING;
            CALL(flag_watcher_set_state);
        }
    } else if (state == PENALTY) {
        const u32 frames = mem_read32(w + AB_FRAMES) + 1;
        mem_write32(w + AB_FRAMES, frames);
        if ((i32)frames >= (i32)PENALTY_FRAMES) {
            R(0) = w;
            CALL(flag_watcher_clear_range);
            R(0) = w;
            R(1) = WATCHING;
            CALL(flag_watcher_set_state);
        }
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208FB9C, ARM, flag_watcher_update_forward) {
    PUSH(LR);
    CALL_REG(vslot(R(0), SLOT_UPDATE));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208FBB0, ARM, flag_watcher_set_state) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 w = R(4), state = R(1);
    mem_write32(w + AB_STATE, state);
    if (state == WATCHING || state == SOLVED) {
        R(0) = w;
        R(1) = 0;
        R(2) = state == SOLVED ? 1 : 0;
        CALL(actor_spawn_flag_set);
        if (state == SOLVED && mem_read32(w + FW_KEEP) == 0) mem_write8(w + AB_ALIVE, 0);
    } else if (state == PENALTY) {
        R(0) = w;
        CALL(flag_watcher_penalty);
        mem_write32(w + AB_FRAMES, 0);
    }
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208FC1C, ARM, flag_watcher_load_params) {
    const u32 w = R(0);
    mem_write32(w + FW_KEEP, mem_read16(w + AB_KEEP));
    mem_write32(w + FW_MODE, mem_read16(w + AB_MODE));
    mem_write32(w + FW_FIRST, mem_read8(w + AB_FIRST));
    mem_write32(w + FW_END, mem_read16(w + AB_COUNT) + mem_read8(w + AB_FIRST));
    mem_write32(w + FW_CLASS, mem_read8(w + AB_RANGE_CLASS));
    mem_write32(w + FW_CURSOR, mem_read32(w + FW_FIRST));
    RETURN();
}

// -> 0 not solved, 1 solved, 2 complete in the wrong order (mode 2)
GUEST_FN(ov000, 0x0208FC54, ARM, flag_watcher_check) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 w = R(4);
    const i32 first = rd(w + FW_FIRST), end = rd(w + FW_END);
    const u32 cls = mem_read32(w + FW_CLASS);
    auto flag = [&](i32 n) {
        R(0) = mem_read32(HOLDER_WORD);
        R(1) = (u32)n;
        R(2) = cls;
        CALL(scene_flag_get);
        return R(0) != 0;
    };
    const u32 mode = mem_read32(w + FW_MODE);
    u32 result = 0;
    if (mode == 1) {
        i32 cursor = rd(w + FW_CURSOR);
        bool reset = false;
        if (first < cursor && cursor < end) {
            for (i32 n = first; n < cursor; n++) {
                LOOP_BACK();
                if (!flag(n)) { reset = true; break; }
            }
        }
        if (!reset && flag(cursor)) {
            for (i32 n = cursor + 1; n < end; n++) {
                LOOP_BACK();
                if (flag(n)) { reset = true; break; }
            }
            if (!reset && cursor < end) mem_write32(w + FW_CURSOR, (u32)(cursor + 1));
        }
        if (reset) mem_write32(w + FW_CURSOR, (u32)first);
        result = !reset && rd(w + FW_CURSOR) == end ? 1 : 0;
    } else if (mode == 2) {
        const i32 cursor = rd(w + FW_CURSOR);
        if (flag(cursor)) {
            bool ahead = false;
            for (i32 n = cursor + 1; n < end; n++) {
                LOOP_BACK();
                if (flag(n)) {
                    ahead = true;
                    mem_write32(w + FW_CURSOR, (u32)first);
                }
            }
            // No upper bound: a solved watcher steps past the range.
            if (!ahead) mem_write32(w + FW_CURSOR, (u32)(cursor + 1));
        }
        bool complete = true;
        for (i32 n = first; n < end; n++) {
            LOOP_BACK();
            if (!flag(n)) { complete = false; break; }
        }
        result = !complete ? 0 : rd(w + FW_CURSOR) == end ? 1 : 2;
    } else {
        result = 1;
        const u32 count = mem_read16(w + AB_COUNT);
        for (u32 i = 0; i < count; i++) {
            LOOP_BACK();
            if (!flag(first + (i32)i)) { result = 0; break; }
        }
    }
    R(0) = result;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208FE98, ARM, flag_watcher_penalty) {
    PUSH(4-11, LR);
    R(4) = R(0);
    const u32 w = R(4);
    const u32 kind = mem_read16(w + AB_PENALTY);
    if (kind != 1 && kind != 2) POP_RETURN();
    R(0) = SOUND_MANAGER;
    R(1) = PENALTY_SOUND;
    CALL(sound_effect_play);
    if (kind == 1) POP_RETURN();
    // Stack: the spawn's handle argument, the parameters, the base point,
    // the candidate, a cell, a handle, a point.
    const u32 frame = SP_ALLOC(4 + 44 + 12 + 12 + 4 + 8 + 12 + 4);
    const u32 params = frame + 4, base = params + 44, cand = base + 12, cell = cand + 12, handle = cell + 4,
              point = handle + 8;
    R(0) = params;
    CALL(actor_spawn_info_ctor);
    R(0) = params;
    CALL(actor_spawn_params_init);
    mem_write32(base + 0, mem_read32(PLAYER_POSITION + 0));
    mem_write32(base + 4, mem_read32(PLAYER_POSITION + 4) + RAISE);
    mem_write32(base + 8, mem_read32(PLAYER_POSITION + 8));
    const u32 holder = mem_read32(HOLDER_WORD);
    u32 rejections = 0;
    for (u32 i = 0; i < CREATURES;) {
        LOOP_BACK();
        const u32 h = w + FW_HANDLES + 8 * i;
        if (mem_read32(h) != 0xFFFFFFFF) {
            R(0) = mem_read32(ACTOR_MANAGER_WORD);
            R(1) = h;
            CALL(actor_from_handle);
            if (R(0) != 0 && mem_read32(R(0) + AB_CODE) == CODE_SNAK) {
                i++;
                continue;
            }
            mem_write32(h, 0xFFFFFFFF);
            mem_write32(h + 4, 0xFFFFFFFF);
        }
        const i32 dz = ((i32)game_random::below(game_random::step(), 11) - 5) * 4096;
        const i32 dx = ((i32)game_random::below(game_random::step(), 11) - 5) * 4096;
        mem_write32(point + 0, (u32)dx);
        mem_write32(point + 4, 0);
        mem_write32(point + 8, (u32)dz);
        R(0) = base;
        R(1) = point;
        R(2) = cand;
        CALL(vec_add);
        if (rejections < REJECTIONS_MAX) {
            R(0) = cell;
            R(1) = holder;
            R(2) = cand;
            CALL(scene_world_to_cell);
            R(0) = holder;
            R(1) = cell;
            CALL(scene_cell_level_blocked);
            if (R(0) != 0) { rejections++; continue; }
            R(0) = holder;
            R(1) = cell;
            CALL(scene_vcall_slot30);
            if (R(0) != 0) { i++; continue; }  // the slot is given up
            R(0) = holder;
            R(1) = cell;
            CALL(scene_cell_kind_classify);
            if (R(0) == 0) { rejections++; continue; }
            R(0) = holder;
            R(1) = cell;
            CALL(scene_vcall_slot21);
            if (attribute_refused((i32)R(0))) { rejections++; continue; }
            R(0) = handle;
            R(1) = mem_read32(ACTOR_MANAGER_WORD);
            R(2) = CODE_PSBL;
            R(3) = cand;
            CALL(actor_find_nearest_handle_by_type);
            R(0) = mem_read32(ACTOR_MANAGER_WORD);
            R(1) = handle;
            CALL(actor_from_handle);
            if (R(0) != 0) {
                const u32 other = R(0);
                mem_write32(point + 0, mem_read32(other + AB_POSITION + 0));
                mem_write32(point + 4, mem_read32(cand + 4));
                mem_write32(point + 8, mem_read32(other + AB_POSITION + 8));
                R(0) = cand;
                R(1) = point;
                CALL(vec_distance);
                if ((i32)R(0) < KEEP_AWAY) { rejections++; continue; }
            }
        }
        mem_write32(frame + 0, h);
        R(0) = mem_read32(SPAWNER_WORD);
        R(1) = CODE_SNAK;
        R(2) = cand;
        R(3) = params;
        CALL(actor_spawn);
        i++;
    }
    SP_FREE(4 + 44 + 12 + 12 + 4 + 8 + 12 + 4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020902CC, ARM, flag_watcher_clear_range) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 w = R(4);
    const i32 first = rd(w + FW_FIRST), end = rd(w + FW_END);
    for (i32 n = first; n < end; n++) {
        LOOP_BACK();
        R(0) = mem_read32(HOLDER_WORD);
        R(1) = (u32)n;
        R(2) = mem_read32(w + FW_CLASS);
        R(3) = 0;
        CALL(scene_flag_set);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090318, ARM, flag_watcher_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(actor_default_method_nop);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0209032C, ARM, flag_watcher_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(actor_default_method_nop);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
