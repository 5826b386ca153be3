// Searches of the actor table: the first or nearest actor of a type, the
// nearest target to the player, handles collected through a predicate
// object (with the filter that most callers build), and the actors that
// stand inside the current map's entity boxes. Every scan runs in slot order
// up to the high-water count and sees live actors only.
#include "guest.h"

namespace {

constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60, HUD_WORD = 0x027E103C, COURSE_WORD = 0x027E077C;
constexpr u32 COURSE_ATTR_TABLE = 0x02056BA0;
constexpr u32 ATTR_OFFSCREEN_TARGETS = 1;
constexpr u32 HUD_TARGETING = 36;

constexpr u32 AM_HIGH = 4, AM_TABLE = 16;
constexpr u32 AB_TYPE = 4, AB_ID = 8, AB_SLOT = 12, AB_OWNER_ID = 52, AB_POS = 72, AB_VISIBLE0 = 164,
              AB_ALIVE = 280, AB_HEALTH = 288, AB_COUNTED = 296;
constexpr u32 VS_TARGETABLE = 16;
// ActorHandleList.
constexpr u32 HL_ENTRIES = 0, HL_CAPACITY = 4, HL_COUNT = 8;
// ActorFilter.
constexpr u32 AF_CODE = 4, AF_OWNER = 8, AF_EXCLUDE = 16, AF_BOX_ON = 20, AF_BOX = 24, AF_CYL_ON = 48,
              AF_CYL = 52;
constexpr u32 MAP_BOXES = 8, BOX_SIZE = 24;

u32 high_water(u32 manager) { return mem_read32(manager + AM_HIGH); }
// The live actor at slot i, or 0.
u32 live_at(u32 manager, u32 i) {
    const u32 a = mem_read32(mem_read32(manager + AM_TABLE) + 4 * i);
    return a != 0 && mem_read8(a + AB_ALIVE) != 0 ? a : 0;
}
void handle_set(u32 out, u32 id, u32 slot) {
    mem_write32(out + 0, id);
    mem_write32(out + 4, slot);
}
void handle_of(u32 out, u32 actor) { handle_set(out, mem_read32(actor + AB_ID), mem_read32(actor + AB_SLOT)); }
void copy_vec(u32 dst, u32 src) {
    for (u32 k = 0; k < 12; k += 4) mem_write32(dst + k, mem_read32(src + k));
}

}  // namespace

GUEST_FN(ov000, 0x020C3834, ARM, actor_find_handle_by_type) {
    const u32 out = R(0), manager = R(1), code = R(2);
    handle_set(out, 0xFFFFFFFF, 0xFFFFFFFF);
    for (u32 i = 0; (i32)i < (i32)high_water(manager); i++) {
        LOOP_BACK();
        const u32 a = live_at(manager, i);
        if (a != 0 && mem_read32(a + AB_TYPE) == code) {
            handle_of(out, a);
            break;
        }
    }
    RETURN();
}

GUEST_FN(ov000, 0x020C389C, ARM, actor_find_nearest_handle_by_type) {
    PUSH(LR);
    const u32 out = R(0), manager = R(1), code = R(2), point = R(3);
    handle_set(out, 0xFFFFFFFF, 0xFFFFFFFF);
    i32 best = 0x7FFFFFFF;
    for (u32 i = 0; (i32)i < (i32)high_water(manager); i++) {
        LOOP_BACK();
        const u32 a = live_at(manager, i);
        if (a == 0 || mem_read32(a + AB_TYPE) != code) continue;
        R(0) = a + AB_POS;
        R(1) = point;
        CALL(vec_distance);
        if ((i32)R(0) < best) {
            best = (i32)R(0);
            handle_of(out, a);
        }
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3424, ARM, actor_nearest_to_player_handle) {
    PUSH(LR);
    const u32 out = R(0), manager = R(1), kind = R(2);
    handle_set(out, 0xFFFFFFFF, 0xFFFFFFFF);
    if (mem_read8(mem_read32(HUD_WORD) + HUD_TARGETING) == 0) POP_RETURN();
    const bool offscreen_ok =
        (mem_read8(COURSE_ATTR_TABLE + mem_read32(COURSE_WORD)) & ATTR_OFFSCREEN_TARGETS) != 0;
    i32 best = 0x7FFFFFFF;
    for (u32 i = 0; (i32)i < (i32)high_water(manager); i++) {
        LOOP_BACK();
        const u32 a = live_at(manager, i);
        if (a == 0) continue;
        R(0) = a;
        R(1) = kind;
        CALL(actor_is_target_kind);
        if (R(0) == 0) continue;
        if (mem_read8(a + AB_VISIBLE0) == 0 && !offscreen_ok) continue;
        R(0) = a;
        R(1) = 0;
        CALL_REG(vslot(a, VS_TARGETABLE));
        if (R(0) == 0) continue;
        R(0) = a;
        CALL(actor_distance_to_player);
        if ((i32)R(0) < best) {
            best = (i32)R(0);
            handle_of(out, a);
        }
    }
    POP_RETURN();
}

// Counts every accepted actor; the list keeps the first ones that fit.
GUEST_FN(ov000, 0x020C378C, ARM, actor_collect_handles_if) {
    PUSH(LR);
    const u32 manager = R(0), predicate = R(1), list = R(2);
    u32 found = 0;
    if (list != 0) mem_write32(list + HL_COUNT, 0);
    for (u32 i = 0; (i32)i < (i32)high_water(manager); i++) {
        LOOP_BACK();
        const u32 a = live_at(manager, i);
        if (a == 0) continue;
        R(0) = predicate;
        R(1) = a;
        CALL_REG(vslot(predicate, 0));
        if (R(0) == 0) continue;
        if (list != 0) {
            const i32 count = (i32)mem_read32(list + HL_COUNT);
            if (count < (i32)mem_read32(list + HL_CAPACITY)) {
                handle_of(mem_read32(list + HL_ENTRIES) + 8 * (u32)count, a);
                mem_write32(list + HL_COUNT, (u32)count + 1);
            }
        }
        found++;
    }
    R(0) = found;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3654, ARM, actor_filter_test) {
    PUSH(LR);
    const u32 filter = R(0), actor = R(1);
    auto fail = [&]() { R(0) = 0; };
    if (mem_read32(actor + AB_TYPE) != mem_read32(filter + AF_CODE)) {
        fail();
        POP_RETURN();
    }
    const u32 owner = mem_read32(filter + AF_OWNER);
    if (owner != 0xFFFFFFFF && mem_read32(actor + AB_OWNER_ID) != owner) {
        fail();
        POP_RETURN();
    }
    const u32 exclude = mem_read32(filter + AF_EXCLUDE);
    if (exclude != 0) {
        const u32 id = mem_read32(actor + AB_ID);
        for (u32 e = exclude; mem_read32(e) != 0xFFFFFFFF; e += 8) {
            LOOP_BACK();
            if (mem_read32(e) == id) {
                fail();
                POP_RETURN();
            }
        }
    }
    const u32 pos = SP_ALLOC(16);
    copy_vec(pos, actor + AB_POS);
    u32 ok = 1;
    if (mem_read8(filter + AF_BOX_ON) != 0) {
        R(0) = filter + AF_BOX;
        R(1) = pos;
        CALL(box_overlap_test);
        ok = R(0) != 0;
    }
    if (ok && mem_read8(filter + AF_CYL_ON) != 0) {
        R(0) = filter + AF_CYL;
        R(1) = pos;
        CALL(cylinder_contains_point_xz);
        ok = R(0) != 0;
    }
    SP_FREE(16);
    R(0) = ok;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3B50, ARM, actors_in_map_boxes) {
    PUSH(LR);
    const u32 manager = R(0), selector = R(1), healthy = R(2);
    if (healthy != 0) mem_write32(healthy, 0);
    const u32 boxes = SP_ALLOC(MAP_BOXES * BOX_SIZE + 16), pos = boxes + MAP_BOXES * BOX_SIZE;
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = selector;
    R(2) = boxes;
    R(3) = MAP_BOXES;
    CALL(scene_map_entities_filtered);
    const i32 n = (i32)R(0);
    u32 count = 0;
    for (u32 i = 0; n > 0 && (i32)i < (i32)high_water(manager); i++) {
        LOOP_BACK();
        const u32 a = live_at(manager, i);
        if (a == 0 || mem_read8(a + AB_COUNTED) == 0) continue;
        copy_vec(pos, a + AB_POS);
        for (i32 j = 0; j < n; j++) {
            LOOP_BACK();
            R(0) = boxes + BOX_SIZE * (u32)j;
            R(1) = pos;
            CALL(box_overlap_test);
            if (R(0) == 0) continue;
            count++;
            if (healthy != 0 && (i16)mem_read16(a + AB_HEALTH) > 0)
                mem_write32(healthy, mem_read32(healthy) + 1);
            break;
        }
    }
    SP_FREE(MAP_BOXES * BOX_SIZE + 16);
    R(0) = count;
    POP_RETURN();
}

// Every box that holds the actor repeats the same store.
GUEST_FN(ov000, 0x020C3C88, ARM, actors_in_map_boxes_set_alt_icon) {
    PUSH(LR);
    const u32 manager = R(0), selector = R(1), value = R(2) & 0xFF;
    const u32 boxes = SP_ALLOC(MAP_BOXES * BOX_SIZE + 16), pos = boxes + MAP_BOXES * BOX_SIZE;
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = selector;
    R(2) = boxes;
    R(3) = MAP_BOXES;
    CALL(scene_map_entities_filtered);
    const i32 n = (i32)R(0);
    for (u32 i = 0; n > 0 && (i32)i < (i32)high_water(manager); i++) {
        LOOP_BACK();
        const u32 a = live_at(manager, i);
        if (a == 0 || mem_read8(a + AB_COUNTED) == 0) continue;
        copy_vec(pos, a + AB_POS);
        for (i32 j = 0; j < n; j++) {
            LOOP_BACK();
            R(0) = boxes + BOX_SIZE * (u32)j;
            R(1) = pos;
            CALL(box_test_point);
            if (R(0) == 0) continue;
            R(0) = a;
            R(1) = value;
            CALL(actor_set_alt_icon_active);
        }
    }
    SP_FREE(MAP_BOXES * BOX_SIZE + 16);
    POP_RETURN();
}
