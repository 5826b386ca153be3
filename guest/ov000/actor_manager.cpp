// The actor manager's table: lookups by handle and id that fail safely once
// an actor is gone, deletion of a slot, broadcasts and the count of counted
// actors; spawning by four-character code into the first free slot, with the
// actor heap and the spawner; and the hit-shape registry whose two frame
// buffers let every query see the complete set of the previous frame.
#include "guest.h"

namespace {

constexpr u32 ACTOR_HEAP_WORD = 0x027E0FE0;
constexpr u32 ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 ACTOR_SPAWNER_WORD = 0x027E0FE8;
constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 INTERACTION_STATE_WORD = 0x027E0FB8;
constexpr u32 CODE_NULL = 0x4E554C4C;  // "NULL"

// ActorManager.
constexpr u32 AM_SLOTS = 0, AM_LIVE = 2, AM_HIGH = 4, AM_LAST = 8, AM_NEXT_ID = 12, AM_TABLE = 16,
              AM_REGISTRY = 20;
// ActorBase.
constexpr u32 AB_TYPE = 4, AB_ID = 8, AB_SLOT = 12, AB_HIT_ACTOR = 64, AB_BODY = 124, AB_RADIUS = 136,
              AB_ALIVE = 280, AB_HEALTH = 288, AB_COUNTED = 296;
// Virtual slots.
constexpr u32 VS_DELETE = 1, VS_INIT = 2, VS_NOTIFY = 4, VS_BEFORE_CAPTURE = 10, VS_HITS = 17;
// InteractionState: the player's current target handle id.
constexpr u32 IS_TARGET_ID = 132;
// Shape registry and its frame buffers.
constexpr u32 SR_CURRENT = 2, SR_PREVIOUS = 3, SR_BUFFERS = 4;
constexpr u32 FB_WORDS = 0, FB_BITS = 4, FB_RECORDS = 8, SHAPE_SIZE = 16;
// The type lists of the two listed-overlapper queries (code, "NULL").
constexpr u32 LIST_OVERLAPPED = 0x020DD388, LIST_ATTACH = 0x020DD390;

constexpr u32 ACTOR_HEAP_UNIT_CLASS = 51, ACTOR_HEAP_UNIT_SIZE = 128;

u32 table_at(u32 manager, u32 i) { return mem_read32(mem_read32(manager + AM_TABLE) + 4 * i); }
bool alive(u32 actor) { return actor != 0 && mem_read8(actor + AB_ALIVE) != 0; }

u32 frame_buffer(u32 registry, u32 which_field) {
    return mem_read32(registry + SR_BUFFERS + 4 * mem_read8(registry + which_field));
}
void clear_bit(u32 buffer, u32 i) {
    const u32 word = mem_read32(buffer + FB_BITS) + 4 * (i >> 5);
    mem_write32(word, mem_read32(word) & ~(1u << (i & 31)));
}

}  // namespace

// ---- Handles and lookups ---------------------------------------------------------------

GUEST_FN(ov000, 0x020C3614, ARM, actor_from_handle) {
    const u32 manager = R(0), handle = R(1);
    const i32 index = (i32)mem_read32(handle + 4);
    R(0) = 0;
    if (index < 0 || index >= (i32)mem_read16(manager + AM_SLOTS)) RETURN();
    const u32 actor = table_at(manager, (u32)index);
    if (!alive(actor)) RETURN();
    if (mem_read32(actor + AB_ID) != mem_read32(handle)) RETURN();
    R(0) = actor;
    RETURN();
}

// The most recently spawned actor is answered without a scan.
GUEST_FN(ov000, 0x020C3578, ARM, actor_from_id) {
    const u32 manager = R(0), id = R(1);
    R(0) = 0;
    if ((i32)id < 0) RETURN();
    const i32 high = (i32)mem_read32(manager + AM_HIGH);
    const i32 last = (i32)mem_read32(manager + AM_LAST);
    if (last >= 0 && last < high) {
        const u32 actor = table_at(manager, (u32)last);
        if (alive(actor) && mem_read32(actor + AB_ID) == id) {
            R(0) = actor;
            RETURN();
        }
    }
    for (i32 i = 0; i < high; i++) {
        LOOP_BACK();
        const u32 actor = table_at(manager, (u32)i);
        if (alive(actor) && mem_read32(actor + AB_ID) == id) {
            R(0) = actor;
            RETURN();
        }
    }
    RETURN();
}

GUEST_FN(ov000, 0x020C27BC, ARM, actor_is_held_target) {
    const u32 state = mem_read32(INTERACTION_STATE_WORD);
    R(0) = mem_read32(state + IS_TARGET_ID) == mem_read32(R(0) + AB_ID) ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x020C27E0, ARM, actor_release_held_target) {
    PUSH(LR);
    CALL(actor_is_held_target);
    if (R(0) == 1) {
        R(0) = mem_read32(INTERACTION_STATE_WORD);
        CALL(target_handles_reset);
    }
    POP_RETURN();
}

// (manager, index, teardown): a teardown leaves the counts alone, since the
// whole table goes away.
GUEST_FN(ov000, 0x020C3374, ARM, actor_delete_at) {
    PUSH(LR);
    const u32 manager = R(0), index = R(1), teardown = R(2);
    if (teardown == 0) {
        R(0) = mem_read32(manager + AM_REGISTRY);
        R(1) = index & 0xFFFF;
        CALL(shape_registry_remove);
        R(0) = table_at(manager, index);
        CALL(actor_release_held_target);
    }
    const u32 actor = table_at(manager, index);
    if (actor != 0) {
        R(0) = actor;
        CALL_REG(vslot(actor, VS_DELETE));
    }
    mem_write32(mem_read32(manager + AM_TABLE) + 4 * index, 0);
    if (teardown != 0) POP_RETURN();
    mem_write16(manager + AM_LIVE, (u16)(mem_read16(manager + AM_LIVE) - 1));
    if (mem_read32(manager + AM_HIGH) == index + 1) {
        i32 j = (i32)index - 1;
        while (j >= 0 && table_at(manager, (u32)j) == 0) {
            LOOP_BACK();
            j--;
        }
        mem_write32(manager + AM_HIGH, (u32)(j + 1) & 0xFFFF);
    }
    POP_RETURN();
}

// Sent after the player was warped; only live actors hear it.
GUEST_FN(ov000, 0x020C351C, ARM, actor_broadcast_slot4) {
    PUSH(LR);
    const u32 manager = R(0), word = R(1);
    for (u32 i = 0; (i32)i < (i32)mem_read32(manager + AM_HIGH); i++) {
        LOOP_BACK();
        const u32 actor = table_at(manager, i);
        if (!alive(actor)) continue;
        R(0) = actor;
        R(1) = word;
        CALL_REG(vslot(actor, VS_NOTIFY));
    }
    POP_RETURN();
}

// Before the scene state is captured: every entry, dead ones included.
GUEST_FN(ov000, 0x020C3D70, ARM, actor_broadcast_slot10) {
    PUSH(LR);
    const u32 manager = R(0);
    for (u32 i = 0; i < mem_read16(manager + AM_SLOTS); i++) {
        LOOP_BACK();
        const u32 actor = table_at(manager, i);
        if (actor == 0) continue;
        R(0) = actor;
        CALL_REG(vslot(actor, VS_BEFORE_CAPTURE));
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3ACC, ARM, actor_count_alive) {
    const u32 manager = R(0), healthy = R(1);
    if (healthy != 0) mem_write32(healthy, 0);
    u32 count = 0;
    for (i32 i = 0; i < (i32)mem_read32(manager + AM_HIGH); i++) {
        LOOP_BACK();
        const u32 actor = table_at(manager, (u32)i);
        if (!alive(actor) || mem_read8(actor + AB_COUNTED) == 0) continue;
        count++;
        if (healthy != 0 && (i16)mem_read16(actor + AB_HEALTH) > 0) mem_write32(healthy, mem_read32(healthy) + 1);
    }
    R(0) = count;
    RETURN();
}

// ---- The actor heap and the spawner -------------------------------------------------------

GUEST_FN(ov000, 0x020C330C, THUMB, actor_heap_init) {
    PUSH(LR);
    const u32 rec = R(0), n = R(1);
    CALL(unit_heap_set_clear);
    R(0) = rec;
    R(1) = ACTOR_HEAP_UNIT_CLASS;
    R(2) = n;
    R(3) = ACTOR_HEAP_UNIT_SIZE;
    CALL(unit_heap_set_create);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3328, THUMB, actor_heap_create) {
    PUSH(LR);
    const u32 n = R(0);
    R(0) = 24;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc);
    const u32 rec = R(0);
    if (rec != 0) {
        R(1) = n;
        CALL(actor_heap_init);
    }
    mem_write32(ACTOR_HEAP_WORD, rec);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3350, THUMB, actor_heap_destroy) {
    PUSH(LR);
    const u32 rec = mem_read32(ACTOR_HEAP_WORD);
    if (rec != 0) {
        R(0) = rec;
        CALL(unit_heap_set_destroy);
        R(0) = rec;
        CALL(mem_free);
    }
    mem_write32(ACTOR_HEAP_WORD, 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3F3C, ARM, actor_spawner_create) {
    PUSH(LR);
    R(0) = 1;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc);
    mem_write32(ACTOR_SPAWNER_WORD, R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3F74, ARM, actor_spawner_destroy) {
    PUSH(LR);
    const u32 spawner = mem_read32(ACTOR_SPAWNER_WORD);
    if (spawner != 0) {
        R(0) = spawner;
        CALL(mem_free);
        mem_write32(ACTOR_SPAWNER_WORD, 0);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3FAC, ARM, actor_spawner_nop_a) { RETURN(); }
GUEST_FN(ov000, 0x020C3FB0, ARM, actor_spawner_nop_b) { RETURN(); }
GUEST_FN(ov000, 0x020C3FB4, ARM, actor_spawner_on_setup) { RETURN(); }
GUEST_FN(ov000, 0x020C3FB8, ARM, actor_spawner_on_teardown) { RETURN(); }

// ---- Spawning ------------------------------------------------------------------------------

// (spawner, code) -> the object the code's profile creates, or 0.
GUEST_FN(ov000, 0x020C3FBC, ARM, actor_create_by_code) {
    PUSH(LR);
    R(0) = R(1);
    CALL(actor_profile_find);
    if (R(0) == 0) POP_RETURN();
    CALL_REG(mem_read32(R(0) + 4));
    POP_RETURN();
}

// (spawner, code, position, params, stack: handle out or 0) -> id or -1.
GUEST_FN(ov000, 0x020C3FE8, ARM, actor_spawn) {
    PUSH(LR);
    const u32 spawner = R(0), code = R(1), pos = R(2), params = R(3);
    const u32 out = STACK_ARG(4);
    const u32 manager = mem_read32(ACTOR_MANAGER_WORD);
    const u32 slots = mem_read16(manager + AM_SLOTS);
    const u32 table = mem_read32(manager + AM_TABLE);
    auto fail = [&] {
        if (out != 0) {
            mem_write32(out + 0, 0xFFFFFFFF);
            mem_write32(out + 4, 0xFFFFFFFF);
        }
        R(0) = 0xFFFFFFFF;
    };
    u32 i = 0;
    while (i < slots && mem_read32(table + 4 * i) != 0) {
        LOOP_BACK();
        i++;
    }
    if (i >= slots) {
        fail();
        POP_RETURN();
    }
    R(0) = spawner;
    R(1) = code;
    CALL(actor_create_by_code);
    const u32 actor = R(0);
    mem_write32(table + 4 * i, actor);
    if (actor == 0) {
        fail();
        POP_RETURN();
    }
    mem_write32(actor + AB_TYPE, code);
    mem_write32(actor + AB_ID, mem_read32(manager + AM_NEXT_ID));
    mem_write32(actor + AB_SLOT, i);
    for (u32 k = 0; k < 12; k += 4) mem_write32(actor + 20 + k, mem_read32(pos + k));
    for (u32 k = 0; k < 8; k += 2) mem_write16(actor + 32 + k, mem_read16(params + k));
    for (u32 k = 8; k < 16; k++) mem_write8(actor + 32 + k, mem_read8(params + k));
    mem_write32(actor + 48, mem_read32(params + 16));
    const u32 yaw = mem_read16(params + 20);
    mem_write16(actor + 120, (u16)yaw);
    mem_write16(actor + 18, (u16)yaw);
    R(0) = (u32)(i32)(i16)yaw;
    CALL(angle_to_quadrant);
    mem_write32(actor + 116, R(0));
    const i32 kill_flag = (i32)mem_read32(params + 24);
    mem_write32(actor + 60, kill_flag < 0xFFFF ? (u32)kill_flag : 0xFFFFFFFF);
    mem_write32(actor + 52, mem_read32(params + 28));
    mem_write32(actor + 56, mem_read32(params + 32));
    mem_write32(actor + 320, mem_read32(params + 36));
    mem_write32(actor + 324, mem_read32(params + 40));
    for (u32 k = 0; k < 12; k += 4) {
        mem_write32(actor + 72 + k, mem_read32(pos + k));
        mem_write32(actor + 84 + k, mem_read32(pos + k));
    }
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_map_row);
    mem_write8(actor + 16, (u8)R(0));
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_map_col);
    mem_write8(actor + 17, (u8)R(0));

    if ((i32)mem_read32(manager + AM_HIGH) < (i32)((i + 1) & 0xFFFF)) mem_write32(manager + AM_HIGH, (i + 1) & 0xFFFF);
    mem_write32(manager + AM_LAST, i);
    const u32 id = mem_read32(manager + AM_NEXT_ID);
    if (out != 0) {
        mem_write32(out + 0, id);
        mem_write32(out + 4, i);
    }
    mem_write32(manager + AM_NEXT_ID, id + 1);
    mem_write16(manager + AM_LIVE, (u16)(mem_read16(manager + AM_LIVE) + 1));
    R(0) = actor;
    CALL_REG(vslot(actor, VS_INIT));
    if (R(0) == 0) {
        // The dead actor keeps its slot until the frame's end deletes it.
        mem_write8(actor + AB_ALIVE, 0);
        fail();
        POP_RETURN();
    }
    R(0) = id;
    POP_RETURN();
}

// ---- Hit-shape registry ---------------------------------------------------------------------

GUEST_FN(ov000, 0x020C3DFC, ARM, shape_frame_set) {
    const u32 buffer = R(0), i = R(1), shape = R(2);
    const u32 word = mem_read32(buffer + FB_BITS) + 4 * (i >> 5);
    mem_write32(word, mem_read32(word) | (1u << (i & 31)));
    const u32 rec = mem_read32(buffer + FB_RECORDS) + SHAPE_SIZE * i;
    for (u32 k = 0; k < SHAPE_SIZE; k += 4) mem_write32(rec + k, mem_read32(shape + k));
    RETURN();
}

// The previous frame's buffer becomes current and starts empty; its records
// stay, but no bit names them.
GUEST_FN(ov000, 0x020C3E50, ARM, shape_registry_swap) {
    const u32 registry = R(0);
    mem_write8(registry + SR_CURRENT, mem_read8(registry + SR_CURRENT) ^ 1);
    mem_write8(registry + SR_PREVIOUS, mem_read8(registry + SR_PREVIOUS) ^ 1);
    const u32 buffer = frame_buffer(registry, SR_CURRENT);
    const u32 bits = mem_read32(buffer + FB_BITS);
    const u32 words = mem_read16(buffer + FB_WORDS);
    for (u32 w = 0; w < words; w++) {
        LOOP_BACK();
        mem_write32(bits + 4 * w, 0);
    }
    RETURN();
}

GUEST_FN(ov000, 0x020C3E90, ARM, shape_registry_prev_record) {
    R(0) = mem_read32(frame_buffer(R(0), SR_PREVIOUS) + FB_RECORDS) + SHAPE_SIZE * R(1);
    RETURN();
}

GUEST_FN(ov000, 0x020C3EA8, ARM, shape_registry_prev_has) {
    const u32 i = R(1);
    const u32 bits = mem_read32(frame_buffer(R(0), SR_PREVIOUS) + FB_BITS);
    R(0) = (mem_read32(bits + 4 * (i >> 5)) >> (i & 31)) & 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C3EDC, ARM, shape_registry_register) {
    R(0) = frame_buffer(R(0), SR_CURRENT);
    TAIL(shape_frame_set);
}

// A deleted actor vanishes from both frames at once.
GUEST_FN(ov000, 0x020C3EF4, ARM, shape_registry_remove) {
    const u32 registry = R(0), i = R(1);
    clear_bit(mem_read32(registry + SR_BUFFERS + 0), i);
    clear_bit(mem_read32(registry + SR_BUFFERS + 4), i);
    RETURN();
}

GUEST_FN(ov000, 0x020C392C, ARM, actor_shape_was_registered) {
    R(0) = mem_read32(R(0) + AM_REGISTRY);
    TAIL(shape_registry_prev_has);
}

GUEST_FN(ov000, 0x020C393C, ARM, actor_shape_register) {
    R(0) = mem_read32(R(0) + AM_REGISTRY);
    TAIL(shape_registry_register);
}

GUEST_FN(ov000, 0x020C3DBC, ARM, actor_type_in_list) {
    const u32 code = R(0);
    u32 p = R(1);
    R(0) = 0;
    for (u32 c = mem_read32(p); c != CODE_NULL; c = mem_read32(p += 4)) {
        LOOP_BACK();
        if (c == code) {
            R(0) = 1;
            break;
        }
    }
    RETURN();
}

GUEST_FN(ov000, 0x020C3DF4, ARM, registry_default_false) {
    R(0) = 0;
    RETURN();
}

// (manager, i, types or 0, exclude) -> the lowest-slot actor registered last
// frame whose own hit test (slot 17), run against its registered shape,
// says it hits actor i.
GUEST_FN(ov000, 0x020C394C, ARM, actor_find_overlapping) {
    PUSH(LR);
    const u32 manager = R(0), i = R(1), types = R(2), exclude = R(3);
    R(0) = 0;
    if (types == 0 && exclude != 0) POP_RETURN();
    const u32 target = table_at(manager, i);
    if (!alive(target)) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 registry = mem_read32(manager + AM_REGISTRY);
    for (u32 j = 0; (i32)j < (i32)mem_read32(manager + AM_HIGH); j++) {
        LOOP_BACK();
        if (j == i) continue;
        R(0) = registry;
        R(1) = j;
        CALL(shape_registry_prev_has);
        if (R(0) == 0) continue;
        if (types != 0) {
            R(0) = mem_read32(table_at(manager, j) + AB_TYPE);
            R(1) = types;
            CALL(actor_type_in_list);
            if (R(0) == exclude) continue;
        }
        const u32 candidate = table_at(manager, j);
        u32 saved[4];
        for (u32 k = 0; k < 4; k++) saved[k] = mem_read32(candidate + AB_BODY + 4 * k);
        R(0) = registry;
        R(1) = j;
        CALL(shape_registry_prev_record);
        const u32 rec = R(0);
        for (u32 k = 0; k < 4; k++) mem_write32(candidate + AB_BODY + 4 * k, mem_read32(rec + 4 * k));
        R(0) = candidate;
        R(1) = target;
        CALL_REG(vslot(candidate, VS_HITS));
        const u32 hit = R(0);
        for (u32 k = 0; k < 4; k++) mem_write32(candidate + AB_BODY + 4 * k, saved[k]);
        if (hit != 0) {
            R(0) = candidate;
            POP_RETURN();
        }
    }
    R(0) = 0;
    POP_RETURN();
}

namespace {
// The actor of a listed type that overlaps this one, or 0 (at once for an
// actor without a body): the program's type list copied into `list`, a
// local of the caller's, and handed to actor_find_overlapping.
u32 listed_overlapper(CpuContext *ctx, auto site_, u32 actor, u32 list, u32 types, u32 ret) {
    mem_write32(list + 0, mem_read32(types + 0));
    mem_write32(list + 4, mem_read32(types + 4));
    if ((i32)mem_read32(actor + AB_RADIUS) < 0) return 0;
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = mem_read32(actor + AB_SLOT);
    R(2) = list;
    R(3) = 0;
    CALL(actor_find_overlapping, ret);
    return R(0);
}
}  // namespace

GUEST_FN(ov000, 0x020C2BAC, ARM, actor_overlapped_by_listed) {
    PUSH(LR);
    const u32 actor = R(0);
    const u32 list = SP_ALLOC(12);
    const u32 found = listed_overlapper(ctx, site_, actor, list, LIST_OVERLAPPED, NEXT_SITE());
    SP_FREE(12);
    R(0) = found != 0 ? 1 : 0;
    POP_RETURN();
}

// The overlapper found hands this actor out as its hit actor at its next
// shape registration, unless the kind-6 item object already lists it.
GUEST_FN(ov000, 0x020C2CF4, ARM, actor_attach_to_listed_overlapper) {
    PUSH(LR);
    const u32 actor = R(0);
    const u32 list = SP_ALLOC(12);
    const u32 found = listed_overlapper(ctx, site_, actor, list, LIST_ATTACH, NEXT_SITE());
    u32 result = 0;
    if (found != 0) {
        CALL(itemmgr_item_object_6);
        R(1) = mem_read32(actor + AB_ID);
        CALL(entry_list_find_handle);
        if ((i32)R(0) < 0) {
            mem_write32(found + AB_HIT_ACTOR + 0, mem_read32(actor + AB_ID));
            mem_write32(found + AB_HIT_ACTOR + 4, mem_read32(actor + AB_SLOT));
            result = 1;
        }
    }
    SP_FREE(12);
    R(0) = result;
    POP_RETURN();
}
