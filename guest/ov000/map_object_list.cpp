// The running scene's numbered map objects: the id-profile table that the
// overlays' static initialisers fill by kind, creation of an object of a
// kind, the list that keeps every live object (and the objects that asked
// for the second array), removal by key, lookups and collections by kind
// and key, the touch-map icon records, the sea overlay's broadcasts, the
// lighting colours, and the list's resource-set and companion services.
#include "guest.h"
#include "log.h"

GUEST_ALIAS(objlist_walk_a, map_object_list_each_kind37_a);
GUEST_ALIAS(objlist_walk_b, map_object_list_each_kind37_b);
GUEST_ALIAS(object_list_delete, map_object_list_remove_delete);

namespace {

constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;

// The id-profile table and the datum right after it: 222 entries fit.
constexpr u32 ID_PROFILE_TABLE = 0x020EC978;
constexpr u32 ID_PROFILE_COUNT = (0x020ECCF0 - ID_PROFILE_TABLE) / 4;
constexpr u32 IP_CREATE = 4;

// The lighting colours last given to the list.
constexpr u32 LIGHT_AMBIENT = 0x020EC974, LIGHT_DIFFUSE = 0x020EC976;

// MapObjectList fields.
constexpr u32 OL_SETS = 0, OL_COMPANION = 4, OL_LIMIT = 8, OL_ARRAY_A = 12, OL_ARRAY_B = 24;
constexpr u32 A_BEGIN = 0, A_COUNT = 4, A_CAPACITY = 8;
// Array B takes objects while it holds at most this many.
constexpr u32 ARRAY_B_MAX = 128;

// MapObjectBase fields.
constexpr u32 MO_FLAGS = 4, MO_YAW = 12, MO_ICON_X = 14, MO_ICON_Y = 16;
constexpr u32 MO_CREATION_BYTE = 19, MO_COLUMN = 20, MO_ROW = 21, MO_POSITION = 24;
constexpr u32 SLOT_DELETE = 1, SLOT_INIT = 2, SLOT_KIND = 7, SLOT_WARPED = 19, SLOT_WANTS_B = 29;

constexpr u32 KIND_SEA_37 = 37;
constexpr u32 ICON_RECORDS_MAX = 32;
// The holder's set entries are copied into a stack array of this many.
constexpr u32 LOAD_SETS_MAX = 256;
constexpr u32 HOLDER_SLOT_BLOCK = 2, HOLDER_SLOT_DONE = 3;


// Array A, the list of every live object: its count and entry i.
u32 count_a(u32 list) { return mem_read32(list + OL_ARRAY_A + A_COUNT); }
u32 object_a(u32 list, u32 i) { return mem_read32(mem_read32(list + OL_ARRAY_A + A_BEGIN) + 4 * i); }

bool icon_kind(u32 kind) {
    return kind == 10 || kind == 11 || kind == 12 || kind == 90 || kind == 91 || kind == 92 || kind == 135;
}

// The object's kind (slot 7).
u32 kind_of(CpuContext *ctx, auto site_, u32 obj, u32 ret) {
    R(0) = obj;
    CALL_REG(vslot(obj, SLOT_KIND), ret);
    return R(0);
}

// Appends a word to a growable array {begin, count, capacity}, moving the
// storage to a larger block from the scene heap when it is full.
void array_append(CpuContext *ctx, auto site_, u32 array, u32 value, u32 ret_alloc, u32 ret_free) {
    const u32 count = mem_read32(array + A_COUNT), capacity = mem_read32(array + A_CAPACITY);
    if (count >= capacity) {
        if (capacity >= 0x3FFFFFFF) rt_fatal("map object list: array length error (%u entries)", capacity);
        u32 grown = capacity < 8 ? 8 : capacity + capacity / 2;
        if (grown > 0x3FFFFFFF) grown = 0x3FFFFFFF;
        R(0) = grown * 4;
        R(1) = mem_read32(SCENE_HEAP_WORD);
        R(2) = 4;
        CALL(mem_alloc, ret_alloc);
        const u32 block = R(0), old = mem_read32(array + A_BEGIN);
        for (u32 i = 0; i < count; i++) {
            LOOP_BACK();
            mem_write32(block + 4 * i, mem_read32(old + 4 * i));
        }
        mem_write32(array + A_BEGIN, block);
        mem_write32(array + A_CAPACITY, grown);
        if (old != 0) {
            R(0) = old;
            CALL(mem_free, ret_free);
        }
    }
    mem_write32(mem_read32(array + A_BEGIN) + 4 * count, value);
    mem_write32(array + A_COUNT, count + 1);
}

// Removes every entry of one array that carries the key.
void array_remove_key(CpuContext *ctx, auto site_, u32 array, u32 key, u32 ret_remove, u32 ret_erase) {
    const u32 begin = mem_read32(array + A_BEGIN);
    const u32 end = begin + 4 * mem_read32(array + A_COUNT);
    const u32 out = SP_ALLOC(8);
    R(0) = out;
    R(1) = begin;
    R(2) = end;
    R(3) = key;
    CALL(map_object_array_remove_key, ret_remove);
    R(0) = array;
    R(1) = mem_read32(out);
    R(2) = end;
    SP_FREE(8);
    CALL(map_object_array_erase, ret_erase);
}

// Walks array A from `from` (an index) for the next object whose kind
// passes `want`; returns its index or the count.
template <typename Want>
u32 next_of_kind(CpuContext *ctx, auto site_, u32 list, u32 from, Want want, u32 ret) {
    for (u32 i = from; i < count_a(list); i++) {
        LOOP_BACK();
        const u32 obj = object_a(list, i);
        if (want(kind_of(ctx, site_, obj, ret))) return i;
    }
    return count_a(list);
}

// The collecting walk: objects whose kind passes `want` into
// out[start + found] while that index lies below the capacity.
template <typename Want>
u32 collect(CpuContext *ctx, auto site_, u32 list, u32 out, u32 capacity, u32 start, Want want, u32 ret) {
    u32 found = 0, cursor = 0;
    while (start + found < capacity) {
        LOOP_BACK();
        const u32 i = next_of_kind(ctx, site_, list, cursor, want, ret);
        const u32 count = count_a(list);
        if (i >= count) break;
        mem_write32(out + 4 * (start + found), object_a(list, i));
        found++;
        cursor = i + 1;
        if (cursor >= count) break;
    }
    return found;
}

// Calls `fn` (an overlay routine, reached by address) on every object of
// kind 37.
void each_kind37(CpuContext *ctx, auto site_, u32 list, u32 fn, u32 ret_kind, u32 ret_call) {
    for (u32 i = 0; i < count_a(list); i++) {
        LOOP_BACK();
        const u32 obj = object_a(list, i);
        if (kind_of(ctx, site_, obj, ret_kind) == KIND_SEA_37 && obj != 0) {
            R(0) = obj;
            CALL_REG(fn, ret_call);
        }
    }
}

}  // namespace

// ---- Id profiles ----------------------------------------------------------------

// Kinds past the table would land on the data behind it: refused.
GUEST_FN(ov000, 0x0208CA88, ARM, id_profile_table_set) {
    if (R(0) >= ID_PROFILE_COUNT) {
        log_printf("id profile of kind %u lies past the id-profile table: not registered\n", R(0));
        RETURN();
    }
    mem_write32(ID_PROFILE_TABLE + 4 * R(0), R(1));
    RETURN();
}

GUEST_FN(ov000, 0x0208CA98, ARM, id_profile_table_clear) {
    if (R(0) >= ID_PROFILE_COUNT) {
        log_printf("id profile of kind %u lies past the id-profile table: nothing to clear\n", R(0));
        RETURN();
    }
    mem_write32(ID_PROFILE_TABLE + 4 * R(0), 0);
    RETURN();
}

// (-, kind, creation byte, column; row, position, yaw, placement) -> object or 0
GUEST_FN(ov000, 0x0208CAAC, ARM, id_profile_create) {
    PUSH(4-8, LR);
    const u32 kind = R(1);
    R(4) = R(2);
    R(5) = R(3);
    const u32 creation = R(4), column = R(5);
    const u32 row = STACK_ARG(4), position = STACK_ARG(5), yaw = STACK_ARG(6), placement = STACK_ARG(7);
    const u32 profile = kind < ID_PROFILE_COUNT ? mem_read32(ID_PROFILE_TABLE + 4 * kind) : 0;
    if (profile == 0) {
        // A kind no overlay registered (or past the table) has no create
        // function to call.
        log_printf("id_profile_create: no profile registered for kind %u: no object created\n", kind);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = placement;
    CALL_REG(mem_read32(profile + IP_CREATE));
    const u32 obj = R(0);
    if (obj == 0) POP_RETURN();
    mem_write8(obj + MO_CREATION_BYTE, (u8)creation);
    for (u32 i = 0; i < 3; i++) mem_write32(obj + MO_POSITION + 4 * i, mem_read32(position + 4 * i));
    mem_write16(obj + MO_YAW, (u16)yaw);
    mem_write8(obj + MO_COLUMN, (u8)column);
    mem_write8(obj + MO_ROW, (u8)row);
    R(0) = obj;
    CALL_REG(vslot(obj, SLOT_INIT));
    R(0) = obj;
    POP_RETURN();
}

// ---- Object-list services --------------------------------------------------------

// (list, resource holder, passed on)
GUEST_FN(ov000, 0x0208CB70, ARM, map_object_list_load_sets) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 list = R(4), holder = R(5), extra = R(6);
    R(0) = holder;
    R(1) = 16;
    CALL_REG(vslot(holder, HOLDER_SLOT_BLOCK));
    const u32 block = R(0);
    u32 n = mem_read16(block + 12);
    if (n > LOAD_SETS_MAX) {
        // The entries go to a stack array of 256: more would overwrite the
        // caller's frame.
        log_printf("map_object_list_load_sets: %u set entries, only the first %u are loaded\n", n, LOAD_SETS_MAX);
        n = LOAD_SETS_MAX;
    }
    const u32 local = SP_ALLOC(4 * LOAD_SETS_MAX);
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        mem_write32(local + 4 * i, mem_read32(block + 16 + 4 * i));
    }
    R(0) = holder;
    CALL_REG(vslot(holder, HOLDER_SLOT_DONE));
    R(0) = mem_read32(list + OL_SETS);
    R(1) = local;
    R(2) = n;
    R(3) = extra;
    CALL(resource_sets_load);
    SP_FREE(4 * LOAD_SETS_MAX);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208CBF4, ARM, resource_set_free_group) {
    R(0) = mem_read32(R(0) + OL_SETS);
    TAIL(resource_sets_free_group);
}

// (list, passed on): the island overlay's companion runs the records.
GUEST_FN(ov000, 0x0208CC04, ARM, map_object_list_member4_run) {
    PUSH(4, 5, LR);
    const u32 companion = mem_read32(R(0) + OL_COMPANION);
    if (companion == 0) POP_RETURN();
    R(4) = companion;
    R(0) = companion;
    CALL_REG(FN_PTR(island_companion_run_records));
    R(0) = R(4);
    CALL_REG(FN_PTR(island_companion_finish));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208CC28, ARM, map_object_list_warp_notify) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 list = R(4);
    for (u32 i = 0; i < count_a(list); i++) {
        LOOP_BACK();
        const u32 obj = object_a(list, i);
        if ((mem_read32(obj + MO_FLAGS) & 1) == 0) continue;
        R(0) = obj;
        CALL_REG(vslot(obj, SLOT_WARPED));
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208CC7C, ARM, resource_set_entry_get) {
    R(0) = mem_read32(R(0) + OL_SETS);
    TAIL(resource_set_find_entry);
}

GUEST_FN(ov000, 0x0208CC8C, ARM, resource_set_find_by_name) {
    R(0) = mem_read32(R(0) + OL_SETS);
    TAIL(resource_set_find_name);
}

GUEST_FN(ov000, 0x0208CC9C, ARM, resource_set_tex_block) {
    R(0) = mem_read32(R(0) + OL_SETS);
    TAIL(resource_set_texture_block);
}

GUEST_FN(ov000, 0x0208CCAC, ARM, resource_set_slot_call) {
    R(0) = mem_read32(R(0) + OL_SETS);
    TAIL(resource_set_slot_resource);
}

// ---- The list ---------------------------------------------------------------------

GUEST_FN(ov000, 0x0208CCBC, ARM, map_object_list_find_key_at) {
    R(1) = mem_read8(R(1)) | (u32)mem_read8(R(1) + 1) << 8;
    TAIL(map_object_list_find_key);
}

GUEST_FN(ov000, 0x0208CE24, ARM, map_object_list_find_kind) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 list = R(4), kind = R(5);
    const u32 i = next_of_kind(ctx, site_, list, 0, [&](u32 k) { return k == kind; }, NEXT_SITE());
    R(0) = i < count_a(list) ? object_a(list, i) : 0;
    POP_RETURN();
}

// (list, kind, out, capacity; start) -> number written
GUEST_FN(ov000, 0x0208D198, ARM, map_object_list_collect_kind) {
    PUSH(4-7, LR);
    const u32 list = R(0), kind = R(1), out = R(2), capacity = R(3), start = STACK_ARG(4);
    R(0) = collect(ctx, site_, list, out, capacity, start, [&](u32 k) { return k == kind; }, NEXT_SITE());
    POP_RETURN();
}

// (list, records, record count) -> number of icon objects (up to 32)
GUEST_FN(ov000, 0x0208D39C, ARM, map_object_list_icon_records) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    const u32 list = R(0), records = R(4), room = R(5);
    const u32 local = SP_ALLOC(4 * ICON_RECORDS_MAX + 8);
    mem_write32(SP + 0, 0);  // start index
    R(0) = list;
    R(1) = 0;
    R(2) = local + 8;
    R(3) = ICON_RECORDS_MAX;
    CALL(map_object_list_collect_icons);
    const u32 n = R(0);
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        if (i >= room) continue;
        const u32 obj = mem_read32(local + 8 + 4 * i), rec = records + 6 * i;
        mem_write16(rec + 0, mem_read16(obj + MO_ICON_X));
        mem_write16(rec + 2, mem_read16(obj + MO_ICON_Y));
        R(0) = obj;
        CALL_REG(FN_PTR(map_object_state_ge3));
        mem_write8(rec + 4, (u8)R(0));
        R(0) = obj;
        CALL_REG(FN_PTR(map_object_state_is8));
        mem_write8(rec + 5, (u8)R(0));
    }
    SP_FREE(4 * ICON_RECORDS_MAX + 8);
    R(0) = n;
    POP_RETURN();
}

// (list, -, out, capacity; start) -> number written
GUEST_FN(ov000, 0x0208D434, ARM, map_object_list_collect_icons) {
    PUSH(4-7, LR);
    const u32 list = R(0), out = R(2), capacity = R(3), start = STACK_ARG(4);
    R(0) = collect(ctx, site_, list, out, capacity, start, icon_kind, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208D580, ARM, map_object_list_set_light) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 sets = mem_read32(R(4) + OL_SETS), ambient = R(5), diffuse = R(6);
    R(0) = sets;
    R(1) = ambient;
    CALL(resource_sets_set_ambient);
    R(0) = sets;
    R(1) = diffuse;
    CALL(resource_sets_set_diffuse);
    mem_write16(LIGHT_AMBIENT, (u16)ambient);
    mem_write16(LIGHT_DIFFUSE, (u16)diffuse);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208D5C0, ARM, map_object_list_each_kind37_a) {
    PUSH(4, LR);
    R(4) = R(0);
    each_kind37(ctx, site_, R(4), FN_PTR(sea_obj37_refresh), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208D620, ARM, map_object_list_each_kind37_b) {
    PUSH(4, LR);
    R(4) = R(0);
    each_kind37(ctx, site_, R(4), FN_PTR(sea_obj37_clear_b109), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

// (list, kind, b19, b20; b21, position, yaw, placement) -> object or 0
GUEST_FN(ov000, 0x0208D680, ARM, kind_table_create_and_add) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 list = R(4);
    const u32 limit = mem_read16(list + OL_LIMIT);
    // A count equal to the limit still passes: the array reaches limit + 1.
    if (limit == 0 || count_a(list) > limit) {
        R(0) = 0;
        POP_RETURN();
    }
    SP_ALLOC(16);
    for (u32 i = 0; i < 4; i++) mem_write32(SP + 4 * i, mem_read32(entry_sp + 4 * i));
    CALL(id_profile_create);
    SP_FREE(16);
    R(5) = R(0);
    const u32 obj = R(5);
    if (obj == 0) POP_RETURN();
    array_append(ctx, site_, list + OL_ARRAY_A, obj, NEXT_SITE(), NEXT_SITE());
    R(0) = obj;
    CALL_REG(vslot(obj, SLOT_WANTS_B));
    // At most 128 entries take one more: the array reaches 129.
    if (R(0) == 1 && mem_read32(list + OL_ARRAY_B + A_COUNT) <= ARRAY_B_MAX)
        array_append(ctx, site_, list + OL_ARRAY_B, obj, NEXT_SITE(), NEXT_SITE());
    R(0) = obj;
    POP_RETURN();
}

// (list, object): every entry with the object's key leaves both arrays;
// only the object itself is deleted.
GUEST_FN(ov000, 0x0208D7C0, ARM, map_object_list_remove_delete) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 list = R(4), obj = R(5);
    if (obj != 0) {
        const u32 key = mem_read8(obj + MO_COLUMN) | (u32)mem_read8(obj + MO_ROW) << 8;
        array_remove_key(ctx, site_, list + OL_ARRAY_A, key, NEXT_SITE(), NEXT_SITE());
        array_remove_key(ctx, site_, list + OL_ARRAY_B, key, NEXT_SITE(), NEXT_SITE());
        R(0) = obj;
        CALL_REG(vslot(obj, SLOT_DELETE));
    }
    R(0) = 1;
    POP_RETURN();
}

// (out, first, last, key by value): the entries without the key moved to the
// front in order; the new end goes to the output word.
GUEST_FN(ov000, 0x0208D8D0, ARM, map_object_array_remove_key) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 out = R(4), first = R(5), last = R(6);
    const u32 key = SP_ALLOC(8);
    mem_write8(key + 0, (u8)R(3));
    mem_write8(key + 1, (u8)(R(3) >> 8));
    u32 dest = first;
    for (u32 p = first; p != last; p += 4) {
        LOOP_BACK();
        const u32 obj = mem_read32(p);
        R(0) = key;
        R(1) = obj;
        CALL(map_object_key_matches);
        if (R(0) != 0) continue;
        mem_write32(dest, obj);
        dest += 4;
    }
    SP_FREE(8);
    mem_write32(out, dest);
    R(0) = out;
    POP_RETURN();
}

// (array, first, last) -> first: the tail moved down over [first, last).
GUEST_FN(ov000, 0x0208D980, ARM, map_object_array_erase) {
    const u32 array = R(0), first = R(1), last = R(2);
    if (first != last) {
        const u32 end = mem_read32(array + A_BEGIN) + 4 * mem_read32(array + A_COUNT);
        for (u32 p = last; p < end; p += 4) {
            LOOP_BACK();
            mem_write32(first + (p - last), mem_read32(p));
        }
        mem_write32(array + A_COUNT, mem_read32(array + A_COUNT) - (last - first) / 4);
    }
    R(0) = first;
    RETURN();
}

// (list, key bytes by value) -> the first object on that cell, or 0
GUEST_FN(ov000, 0x0208D9E4, ARM, map_object_list_find_key) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 list = R(4);
    const u32 key = SP_ALLOC(8);
    mem_write8(key + 0, (u8)R(1));
    mem_write8(key + 1, (u8)(R(1) >> 8));
    u32 found = 0;
    for (u32 i = 0; i < count_a(list); i++) {
        LOOP_BACK();
        const u32 obj = object_a(list, i);
        R(0) = key;
        R(1) = obj;
        CALL(map_object_key_matches);
        if (R(0) != 0) {
            found = obj;
            break;
        }
    }
    SP_FREE(8);
    R(0) = found;
    POP_RETURN();
}

// ---- Objects of a kind inside the areas of the map's entities --------------------

namespace {

constexpr u32 AREA_MAX = 64, BOX_SIZE = 24, KEY_SIZE = 28;
constexpr u32 HOLDER_WORD = 0x027E0E60;

// The areas of the current map's entities of one kind, into a stack array:
// their count.
u32 fill_areas(CpuContext *ctx, auto site_, u32 areas, u32 entity_kind, u32 ret) {
    R(0) = mem_read32(HOLDER_WORD);
    R(1) = entity_kind;
    R(2) = areas;
    R(3) = AREA_MAX;
    CALL(scene_area_boxes_of_kind, ret);
    return R(0);
}

void make_key(u32 key, u32 kind, u32 box) {
    mem_write32(key, kind);
    for (u32 o = 0; o < BOX_SIZE; o += 4) mem_write32(key + 4 + o, mem_read32(box + o));
}

}  // namespace

GUEST_ALIAS(scene_map_entities_filtered, scene_area_boxes_of_kind);

// (list, object kind, entity kind) -> the first object of the kind in one of
// the areas (anywhere for entity kind 0), or 0
GUEST_FN(ov000, 0x0208CCE8, ARM, scene_map_entities_visit) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 list = R(4), kind = R(5), entity_kind = R(6);
    if (entity_kind == 0) {
        R(0) = list;
        R(1) = kind;
        CALL(map_object_list_find_kind);
        POP_RETURN();
    }
    const u32 frame = SP_ALLOC(AREA_MAX * BOX_SIZE + 32), areas = frame, key = frame + AREA_MAX * BOX_SIZE;
    const i32 n = (i32)fill_areas(ctx, site_, areas, entity_kind, NEXT_SITE());
    u32 found = 0;
    for (i32 i = 0; i < n; i++) {
        LOOP_BACK();
        make_key(key, kind, areas + BOX_SIZE * (u32)i);
        R(0) = list;
        R(1) = key;
        CALL(map_object_list_find_kind_in_box);
        if (R(0) != 0) {
            found = R(0);
            break;
        }
    }
    SP_FREE(AREA_MAX * BOX_SIZE + 32);
    R(0) = found;
    POP_RETURN();
}

// (list, key) -> the first object of the key's kind inside its box, or 0
GUEST_FN(ov000, 0x0208CEC8, ARM, map_object_list_find_kind_in_box) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 list = R(4), src = R(1);
    const u32 frame = SP_ALLOC(KEY_SIZE + 4), key = frame, out = frame + KEY_SIZE;
    make_key(key, mem_read32(src), src + 4);
    const u32 begin = mem_read32(list + OL_ARRAY_A + A_BEGIN);
    const u32 end = begin + 4 * count_a(list);
    R(0) = out;
    R(1) = begin;
    R(2) = end;
    R(3) = key;
    CALL(map_object_in_box_find);
    const u32 at = mem_read32(out);
    SP_FREE(KEY_SIZE + 4);
    R(0) = at != end ? mem_read32(at) : 0;
    POP_RETURN();
}

// (result word, first, last, key): the first entry of the key's kind inside
// its box (x and z only), or last
GUEST_FN(ov000, 0x0208CF44, ARM, map_object_in_box_find) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 out = R(4), last = R(6), key = R(7);
    u32 p = R(5);
    for (; p != last; p += 4) {
        LOOP_BACK();
        const u32 obj = mem_read32(p);
        R(0) = obj;
        CALL_REG(vslot(obj, SLOT_KIND));
        if (R(0) != mem_read32(key)) continue;
        R(0) = key + 4;
        R(1) = obj + MO_POSITION;
        CALL(box_overlap_test);
        if (R(0) != 0) break;
    }
    mem_write32(out, p);
    R(0) = out;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208CFB8, ARM, area_box_ctor) { RETURN(); }

// (list, object kind, entity kind, out; capacity) -> number written
GUEST_FN(ov000, 0x0208CFBC, ARM, map_object_list_collect_kind_in_areas) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 list = R(4), kind = R(5), entity_kind = R(6), out = R(7), capacity = STACK_ARG(4);
    if (entity_kind == 0) {
        SP_ALLOC(8);
        mem_write32(SP, 0);
        R(0) = list;
        R(1) = kind;
        R(2) = out;
        R(3) = capacity;
        CALL(map_object_list_collect_kind);
        SP_FREE(8);
        POP_RETURN();
    }
    const u32 frame = SP_ALLOC(8 + AREA_MAX * BOX_SIZE + 32), areas = frame + 8,
              key = areas + AREA_MAX * BOX_SIZE;
    const i32 n = (i32)fill_areas(ctx, site_, areas, entity_kind, NEXT_SITE());
    u32 total = 0;
    for (i32 i = 0; i < n; i++) {
        LOOP_BACK();
        make_key(key, kind, areas + BOX_SIZE * (u32)i);
        mem_write32(frame, total);
        R(0) = list;
        R(1) = key;
        R(2) = out;
        R(3) = capacity;
        CALL(map_object_list_collect_kind_in_box);
        total += R(0);
        if (total >= capacity) break;
    }
    SP_FREE(8 + AREA_MAX * BOX_SIZE + 32);
    R(0) = total;
    POP_RETURN();
}

// (list, key, out, capacity; start) -> number written
GUEST_FN(ov000, 0x0208D2B0, ARM, map_object_list_collect_kind_in_box) {
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 list = R(4), key = R(5), out = R(6), capacity = R(7), start = STACK_ARG(4);
    const u32 result = SP_ALLOC(8);
    const u32 begin = mem_read32(list + OL_ARRAY_A + A_BEGIN);
    const u32 end = begin + 4 * count_a(list);
    u32 found = 0, cursor = begin;
    while (start + found < capacity) {
        LOOP_BACK();
        R(0) = result;
        R(1) = cursor;
        R(2) = end;
        R(3) = key;
        CALL(map_object_in_box_find);
        const u32 at = mem_read32(result);
        if (at == end) break;
        const u32 obj = mem_read32(at);
        if (obj != 0) {
            mem_write32(out + 4 * (start + found), obj);
            found++;
        }
        cursor = at + 4;
        if (cursor == end) break;
    }
    SP_FREE(8);
    R(0) = found;
    POP_RETURN();
}
