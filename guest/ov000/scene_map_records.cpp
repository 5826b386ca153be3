// What the scene map keeps in its lists: map areas (from the map file and
// added at run time) and zones, start points, destinations with their
// one-byte ids, camera records chosen per camera index, and the optional
// region table.
#include "guest.h"
#include "map_list_elements.h"

namespace {

using namespace map_elements;

constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4;

// SceneMap fields.
constexpr u32 SM_CAMERA_IDS = 22;
constexpr u32 SM_START_POINTS = 256, SM_AREAS = 268, SM_DESTINATIONS = 280, SM_CAMERAS = 292,
              SM_ZONES = 304, SM_REGION_TABLE = 332;
constexpr u32 L_BEGIN = 0, L_COUNT = 4, L_CAPACITY = 8;

constexpr u32 MAX_AREAS = 64, MAX_ZONES = 32;
constexpr u32 AREA_ORIGIN = 4, AREA_KIND = 5;
constexpr u32 AS_START = 2, AS_ENABLE = 3, AS_SIGNAL = 4, AS_TEST = 5, AS_BOX = 6;
constexpr u32 ZS_CONTAINS = 0;
constexpr u32 VS_CAMERA_DEFAULT_KEY = 46;

constexpr u32 BOX_SIZE = 24;
constexpr u32 SP_KEY = 14;
constexpr u32 MD_COURSE = 0, MD_KIND = 8, MD_MAP = 18, MD_ENTRANCE = 19, MD_ID = 20;
constexpr u32 CR_KEY = 0, CR_ID = 4;
constexpr u32 RT_COUNT = 4, RT_ENTRIES = 8, RT_ENTRY_SIZE = 28;

u32 list_begin(u32 list) { return mem_read32(list + L_BEGIN); }
u32 list_count(u32 list) { return mem_read32(list + L_COUNT); }
u32 area_at(u32 map, u32 i) { return mem_read32(list_begin(map + SM_AREAS) + 4 * i); }

// A camera record as the choosing routines prepare it: key 0, id 255,
// parameters 0 (position left as the stack holds it).
void camera_local_init(u32 rec) {
    mem_write32(rec + CR_KEY, 0);
    mem_write8(rec + CR_ID, 255);
    for (u32 o = 20; o < 28; o += 2) mem_write16(rec + o, 0);
}

// Appends in place while there is room; a full list takes the slow path.
// Returns true when the copy went in place.
bool append_in_place(u32 list, u32 value, u32 size, void (*copy)(u32, u32)) {
    const u32 count = list_count(list);
    if (count >= mem_read32(list + L_CAPACITY)) return false;
    mem_write32(list + L_COUNT, count + 1);
    copy(list_begin(list) + count * size, value);
    return true;
}

// A pointer list refuses an object it already holds and any object once it
// holds max.
bool full_or_holding(CpuContext *ctx, u32 list, u32 obj, u32 max) {
    const u32 n = list_count(list), begin = list_begin(list);
    if (n >= max) return true;
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        if (mem_read32(begin + 4 * i) == obj) return true;
    }
    return false;
}

// Appends the object to a pointer list: in place while there is room,
// otherwise through the list's slow path, which takes the value by address.
void append_pointer(CpuContext *ctx, auto site_, u32 list, u32 obj, u32 ret) {
    const u32 value = SP_ALLOC(8);
    mem_write32(value, obj);
    if (!append_in_place(list, value, PTR_SIZE, copy_ptr)) {
        R(0) = list;
        R(1) = value;
        CALL(ptr_list_append_slow, ret);
    }
    SP_FREE(8);
}

// Removes every entry equal to obj from a pointer list: the others are
// moved down over the removed ones, and the list erases the tail left.
void erase_pointer(CpuContext *ctx, auto site_, u32 list, u32 obj, u32 ret) {
    const u32 begin = list_begin(list), end = begin + 4 * list_count(list);
    u32 out = begin;
    for (u32 p = begin; p != end; p += 4) {
        LOOP_BACK();
        const u32 v = mem_read32(p);
        if (v != obj) {
            mem_write32(out, v);
            out += 4;
        }
    }
    R(0) = list;
    R(1) = out;
    R(2) = end;
    CALL(vector_erase_range, ret);
}

}  // namespace

// Resets the map's areas to their start state and the map model's
// animations.
GUEST_FN(ov000, 0x0207E40C, ARM, scene_map_restart) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(scene_map_areas_start);
    R(0) = mem_read32(R(4) + 324);
    R(1) = 0;
    CALL(map_env_anim_forward);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207F7E4, ARM, scene_map_start_point_add) {
    PUSH(LR);
    const u32 list = R(0) + SM_START_POINTS;
    if (!append_in_place(list, R(1), START_SIZE, copy_start_point)) {
        R(0) = list;
        CALL(start_point_list_append_slow);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207F860, ARM, scene_map_start_point_find) {
    const u32 list = R(0) + SM_START_POINTS;
    const u32 key = R(1), begin = list_begin(list), n = list_count(list);
    u32 found = begin;
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        if (mem_read8(begin + i * START_SIZE + SP_KEY) == key) {
            found = begin + i * START_SIZE;
            break;
        }
    }
    R(0) = found;
    RETURN();
}

GUEST_FN(ov000, 0x0207F8F8, ARM, scene_map_area_create_from_record) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 rec = R(5);
    u32 size;
    int kind;
    if (mem_read8(rec + 5) != 0) { size = 92; kind = 0; }
    else if (mem_read8(rec + 9) == 1) { size = 224; kind = 1; }
    else if (mem_read8(rec + 10) != 1) { size = 44; kind = 2; }
    else { size = 40; kind = 3; }
    R(0) = size;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc);
    R(6) = R(0);
    R(1) = R(5);
    switch (kind) {
    case 0: CALL(map_area_ctor_a); break;
    case 1: CALL(map_area_ctor_b); break;
    case 2: CALL(map_area_box_ctor); break;
    default: CALL(map_area_ctor_c); break;
    }
    R(6) = R(0);
    CALL_REG(vslot(R(6), AS_START));
    // The map file's areas are not limited to the run-time maximum.
    append_pointer(ctx, site_, R(4) + SM_AREAS, R(6), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FA4C, ARM, scene_map_area_box_of_kind) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 box = SP_ALLOC(BOX_SIZE);
    u32 count = 0;
    for (u32 i = 0; i < list_count(R(4) + SM_AREAS); i++) {
        LOOP_BACK();
        R(7) = area_at(R(4), i);
        if (mem_read8(R(7) + AREA_KIND) != R(5)) continue;
        R(0) = R(7);
        R(1) = box;
        CALL_REG(vslot(R(7), AS_BOX));
        if (R(0) == 0) continue;
        for (u32 o = 0; o < BOX_SIZE; o += 4) mem_write32(R(6) + o, mem_read32(box + o));
        count++;
    }
    SP_FREE(BOX_SIZE);
    R(0) = count;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FB04, ARM, scene_map_area_boxes_of_kind) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(8) = R(3);
    const u32 box = SP_ALLOC(BOX_SIZE);
    u32 count = 0;
    for (u32 i = 0; i < list_count(R(4) + SM_AREAS); i++) {
        LOOP_BACK();
        R(7) = area_at(R(4), i);
        if (mem_read8(R(7) + AREA_KIND) == R(5)) {
            R(0) = R(7);
            R(1) = box;
            CALL_REG(vslot(R(7), AS_BOX));
            if (R(0) != 0) {
                for (u32 o = 0; o < BOX_SIZE; o += 4)
                    mem_write32(R(6) + count * BOX_SIZE + o, mem_read32(box + o));
                count++;
            }
        }
        if (count >= R(8)) break;
    }
    SP_FREE(BOX_SIZE);
    R(0) = count;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FBCC, ARM, scene_map_area_kind_at) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (u32 i = 0; i < list_count(R(4) + SM_AREAS); i++) {
        LOOP_BACK();
        R(6) = area_at(R(4), i);
        R(0) = R(6);
        R(1) = R(5);
        CALL_REG(vslot(R(6), AS_TEST));
        if (R(0) != 0) {
            R(0) = mem_read8(R(6) + AREA_KIND);
            POP_RETURN();
        }
    }
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FC38, ARM, scene_map_area_first_of_kind) {
    const u32 map = R(0), kind = R(1);
    for (u32 i = 0; i < list_count(map + SM_AREAS); i++) {
        LOOP_BACK();
        const u32 area = area_at(map, i);
        if (mem_read8(area + AREA_KIND) == kind) {
            R(0) = area;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207FC80, ARM, scene_map_areas_matching) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(8) = R(3);
    u32 count = 0;
    for (u32 i = 0; i < list_count(R(4) + SM_AREAS) && count < R(8); i++) {
        LOOP_BACK();
        R(7) = area_at(R(4), i);
        R(0) = R(7);
        R(1) = R(5);
        CALL_REG(vslot(R(7), AS_TEST));
        if (R(0) != 0) mem_write32(R(6) + 4 * count++, R(7));
    }
    R(0) = count;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FCF8, ARM, scene_map_area_kind_test) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (R(5) == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    for (u32 i = 0; i < list_count(R(4) + SM_AREAS); i++) {
        LOOP_BACK();
        R(7) = area_at(R(4), i);
        if (mem_read8(R(7) + AREA_KIND) != R(5)) continue;
        R(0) = R(7);
        R(1) = R(6);
        CALL_REG(vslot(R(7), AS_TEST));
        if (R(0) != 0) {
            R(0) = 1;
            POP_RETURN();
        }
    }
    R(0) = 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FD70, ARM, scene_map_area_kind_enable) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (u32 i = 0; i < list_count(R(4) + SM_AREAS); i++) {
        LOOP_BACK();
        R(6) = area_at(R(4), i);
        if (mem_read8(R(6) + AREA_KIND) != R(5)) continue;
        R(0) = R(6);
        R(1) = 1;
        CALL_REG(vslot(R(6), AS_ENABLE));
    }
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FDDC, ARM, scene_map_areas_start) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    for (u32 i = 0; i < list_count(R(4) + SM_AREAS); i++) {
        LOOP_BACK();
        R(5) = area_at(R(4), i);
        R(0) = R(5);
        CALL_REG(vslot(R(5), AS_START));
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FE20, ARM, scene_map_area_add) {
    PUSH(LR);
    const u32 list = R(0) + SM_AREAS, obj = R(1);
    if (full_or_holding(ctx, list, obj, MAX_AREAS) || mem_read8(obj + AREA_ORIGIN) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    append_pointer(ctx, site_, list, obj, NEXT_SITE());
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207FF28, ARM, scene_map_area_remove) {
    PUSH(LR);
    const u32 list = R(0) + SM_AREAS, obj = R(1);
    if (mem_read8(obj + AREA_ORIGIN) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    erase_pointer(ctx, site_, list, obj, NEXT_SITE());
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208003C, ARM, scene_map_destination_add) {
    PUSH(LR);
    const u32 list = R(0) + SM_DESTINATIONS;
    if (!append_in_place(list, R(1), DEST_SIZE, copy_destination)) {
        R(0) = list;
        CALL(destination_list_append_slow);
    }
    POP_RETURN();
}

// A destination already registered keeps its id; a new one gets the
// largest id plus one (8 bits: after 255 comes 0, which no lookup finds).
GUEST_FN(ov000, 0x020800E0, ARM, scene_map_destination_register) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 local = SP_ALLOC(8 + DEST_SIZE);
    const u32 found_ptr = local + DEST_SIZE;
    copy_destination(local, R(1));
    const u32 list = R(4) + SM_DESTINATIONS;
    const u32 begin = list_begin(list), n = list_count(list);
    const u32 end = begin + n * DEST_SIZE;
    R(0) = found_ptr;
    R(1) = begin;
    R(2) = end;
    R(3) = local;
    CALL(destination_find_equal);
    const u32 found = mem_read32(found_ptr);
    if (found != end) {
        R(0) = mem_read8(found + MD_ID);
        SP_FREE(8 + DEST_SIZE);
        POP_RETURN();
    }
    u32 id = 1;
    if (n != 0) {
        u32 largest = mem_read8(begin + MD_ID);
        for (u32 i = 1; i < n; i++) {
            LOOP_BACK();
            const u32 v = mem_read8(begin + i * DEST_SIZE + MD_ID);
            if (v > largest) largest = v;
        }
        id = (largest + 1) & 0xFF;
    }
    mem_write8(local + MD_ID, (u8)id);
    if (!append_in_place(list, local, DEST_SIZE, copy_destination)) {
        R(0) = list;
        R(1) = local;
        CALL(destination_list_append_slow);
    }
    SP_FREE(8 + DEST_SIZE);
    R(0) = id;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020802C4, ARM, destination_find_equal) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = R(7) + MD_COURSE;
    CALL(course_id_resolve);
    R(8) = R(0);
    u32 p = R(5);
    for (; p != R(6); p += DEST_SIZE) {
        LOOP_BACK();
        R(0) = p + MD_COURSE;
        CALL(course_id_resolve);
        if (R(0) == R(8) && mem_read32(p + MD_KIND) == mem_read32(R(7) + MD_KIND) &&
            mem_read8(p + MD_MAP) == mem_read8(R(7) + MD_MAP) &&
            mem_read8(p + MD_ENTRANCE) == mem_read8(R(7) + MD_ENTRANCE))
            break;
    }
    mem_write32(R(4), p);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208033C, ARM, scene_map_destination_get) {
    const u32 list = R(0) + SM_DESTINATIONS;
    const i32 id = (i32)R(1);
    if (id > 0) {
        const u32 begin = list_begin(list), n = list_count(list);
        for (u32 i = 0; i < n; i++) {
            LOOP_BACK();
            const u32 rec = begin + i * DEST_SIZE;
            if (mem_read8(rec + MD_ID) == ((u32)id & 0xFF)) {
                copy_destination(R(2), rec);
                R(0) = 1;
                RETURN();
            }
        }
    }
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x0208040C, ARM, scene_map_camera_add) {
    PUSH(LR);
    const u32 list = R(0) + SM_CAMERAS;
    if (!append_in_place(list, R(1), CAMERA_SIZE, copy_camera)) {
        R(0) = list;
        CALL(camera_list_append_slow);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020804B0, ARM, map_camera_record_find) {
    const u32 list = R(0) + SM_CAMERAS;
    const u32 begin = list_begin(list), n = list_count(list);
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 rec = begin + i * CAMERA_SIZE;
        if (mem_read8(rec + CR_ID) == (R(1) & 0xFF)) {
            copy_camera(R(2), rec);
            R(0) = 1;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x02080570, ARM, scene_map_camera_find_by_key) {
    const u32 list = R(0) + SM_CAMERAS;
    const u32 begin = list_begin(list), n = list_count(list);
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 rec = begin + i * CAMERA_SIZE;
        if (mem_read32(rec + CR_KEY) == R(1)) {
            copy_camera(R(2), rec);
            R(0) = 1;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

// scene_map_camera_for_index(map, record, index): the chosen record, or
// the map's default key for the index when none is chosen or found.
GUEST_FN(ov000, 0x02080628, ARM, scene_map_camera_for_index) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 id = mem_read8(R(4) + SM_CAMERA_IDS + R(6));
    if (id != 0) {
        const u32 local = SP_ALLOC(CAMERA_SIZE + 4);
        camera_local_init(local);
        R(0) = R(4);
        R(1) = id;
        R(2) = local;
        CALL(map_camera_record_find);
        if (R(0) != 0) {
            copy_camera(R(5), local);
            SP_FREE(CAMERA_SIZE + 4);
            R(0) = 1;
            POP_RETURN();
        }
        SP_FREE(CAMERA_SIZE + 4);
    }
    R(0) = R(4);
    R(1) = R(6);
    CALL_REG(vslot(R(4), VS_CAMERA_DEFAULT_KEY));
    mem_write32(R(5) + CR_KEY, R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080720, ARM, scene_map_camera_key_for_index) {
    PUSH(LR);
    const u32 local = SP_ALLOC(CAMERA_SIZE + 4);
    camera_local_init(local);
    R(2) = R(1);
    R(1) = local;
    CALL(scene_map_camera_for_index);
    R(0) = mem_read32(local + CR_KEY);
    SP_FREE(CAMERA_SIZE + 4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020807C4, ARM, scene_map_region_get) {
    const u32 table = mem_read32(R(0) + SM_REGION_TABLE);
    if (table != 0) {
        const u32 n = mem_read16(table + RT_COUNT);
        for (u32 i = 0; i < n; i++) {
            LOOP_BACK();
            const u32 e = table + RT_ENTRIES + i * RT_ENTRY_SIZE;
            if (mem_read8(e) == R(1)) {
                for (u32 o = 0; o < RT_ENTRY_SIZE; o += 4) mem_write32(R(2) + o, mem_read32(e + o));
                R(0) = 1;
                RETURN();
            }
        }
    }
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x02080870, ARM, scene_map_zone_add) {
    PUSH(LR);
    const u32 list = R(0) + SM_ZONES, obj = R(1);
    if (full_or_holding(ctx, list, obj, MAX_ZONES)) {
        R(0) = 0;
        POP_RETURN();
    }
    append_pointer(ctx, site_, list, obj, NEXT_SITE());
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080958, ARM, scene_map_zone_remove) {
    PUSH(LR);
    const u32 list = R(0) + SM_ZONES, obj = R(1);
    erase_pointer(ctx, site_, list, obj, NEXT_SITE());
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080A18, ARM, scene_map_zone_at) {
    PUSH(LR);
    const u32 list = R(0) + SM_ZONES;
    const u32 found_ptr = SP_ALLOC(8);
    const u32 end = list_begin(list) + 4 * list_count(list);
    R(3) = R(1);
    R(0) = found_ptr;
    R(1) = list_begin(list);
    R(2) = end;
    CALL(zone_find_containing);
    const u32 found = mem_read32(found_ptr);
    SP_FREE(8);
    R(0) = found != end ? mem_read32(found) : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080A70, ARM, zone_find_containing) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 copy = SP_ALLOC(16);
    u32 p = R(5);
    for (; p != R(6); p += 4) {
        LOOP_BACK();
        R(8) = mem_read32(p);
        for (u32 o = 0; o < 12; o += 4) mem_write32(copy + o, mem_read32(R(7) + o));
        R(0) = R(8);
        R(1) = copy;
        CALL_REG(vslot(R(8), ZS_CONTAINS));
        if (R(0) != 0) break;
    }
    mem_write32(R(4), p);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080D20, ARM, scene_map_area_kind_signal) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (u32 i = 0; i < list_count(R(4) + SM_AREAS); i++) {
        LOOP_BACK();
        R(6) = area_at(R(4), i);
        if (mem_read8(R(6) + AREA_KIND) != R(5)) continue;
        R(0) = R(6);
        CALL_REG(vslot(R(6), AS_SIGNAL));
    }
    R(0) = 1;
    POP_RETURN();
}
