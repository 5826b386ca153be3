// The scene holder makes and deletes the map object of the scene's kind,
// adds the start point for the special entrances (the travel's own start
// point, or one step inside a map edge), hands out start points, and tidies
// up after the player was warped inside the scene.
#include "guest.h"
#include "map_list_elements.h"

namespace {

using map_elements::copy_start_point;
using map_elements::START_SIZE;

constexpr u32 SCENE_HEAP_WORD = 0x027E0CE4, COURSE_FLOW_WORD = 0x027E0D38, OBJECT_LIST_WORD = 0x027E0F68;

// SceneHolder, SceneInfo, SceneMap, CourseFlow and CourseTravel fields.
constexpr u32 H_INFO = 0, H_MAP = 4, H_WARPED = 10, H_WARP_PENDING = 11;
constexpr u32 SI_KIND = 4;
constexpr u32 SM_BOUNDS_MIN_X = 220, SM_BOUNDS_MIN_Z = 228, SM_BOUNDS_MAX_X = 232, SM_BOUNDS_MAX_Z = 240;
constexpr u32 CF_TRAVEL = 40;
constexpr u32 CT_POS = 56, CT_START_POINT = 92;

// StartPoint fields.
constexpr u32 SP_POS = 0, SP_YAW = 12, SP_KEY = 14, SP_WORD = 16;

// Virtual slots of the map.
constexpr u32 VS_DELETE = 1, VS_AFTER_WARP = 18, VS_INSET_X = 34, VS_INSET_Z = 35;

constexpr u32 KIND_ISLAND = 0, KIND_SEA = 2, KIND_BATTLE = 4;
constexpr u32 ISLAND_SIZE = 476, DUNGEON_SIZE = 1936, SEA_SIZE = 432, BATTLE_SIZE = 1936;

constexpr u32 ENTRY_TRAVEL = 250, ENTRY_SOUTH = 251, ENTRY_NORTH = 252, ENTRY_EAST = 253, ENTRY_WEST = 254;
constexpr u32 SEA_EDGE_MARGIN = 40960, LAND_EDGE_INSET = 8192;
constexpr u32 SEA_EDGE_WORD = 254, LAND_EDGE_WORD = 253;
constexpr u32 NO_KEY = 255;

u32 travel() { return mem_read32(mem_read32(COURSE_FLOW_WORD) + CF_TRAVEL); }

}  // namespace

// scene_map_create(holder, kind, a, b): the map of the scene's kind, built
// once; a map already in the holder is returned as it is.
GUEST_FN(ov000, 0x02082660, ARM, scene_map_create) {
    PUSH(4-7, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + H_MAP) != 0) {
        R(0) = mem_read32(R(4) + H_MAP);
        POP_RETURN();
    }
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 size = R(5) == KIND_ISLAND ? ISLAND_SIZE
                     : R(5) == KIND_SEA  ? SEA_SIZE
                     : R(5) == KIND_BATTLE ? BATTLE_SIZE
                                           : DUNGEON_SIZE;
    R(0) = size;
    R(1) = mem_read32(SCENE_HEAP_WORD);
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) != 0) {
        R(1) = R(6);
        R(2) = R(7);
        if (R(5) == KIND_ISLAND) {
            // The island and dungeon overlays load at the same address: the
            // island constructor is reached through the dispatcher, which
            // finds the resident one (and stops with a message naming the
            // address when neither is).
            CALL_REG(FN_PTR(island_map_ctor));
        } else if (R(5) == KIND_SEA) {
            CALL(sea_map_ctor);
        } else if (R(5) == KIND_BATTLE) {
            CALL(battle_map_ctor);
        } else {
            CALL(dungeon_map_ctor);
        }
    }
    mem_write32(R(4) + H_MAP, R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02082760, ARM, scene_map_destroy) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 map = mem_read32(R(4) + H_MAP);
    if (map != 0) {
        R(0) = map;
        CALL_REG(vslot(map, VS_DELETE));
        mem_write32(R(4) + H_MAP, 0);
    }
    POP_RETURN();
}

// scene_entry_place_special(holder, entrance): 250 is the travel's own start
// point; 251 to 254 stand one inset inside the south, north, east or west
// edge of the map at the travel's position, facing inwards.
GUEST_FN(ov000, 0x020828B4, ARM, scene_entry_place_special) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 local = SP_ALLOC(24);
    const u32 map = mem_read32(R(4) + H_MAP);
    if (R(5) == ENTRY_TRAVEL) {
        for (u32 o = 0; o < START_SIZE; o += 4) mem_write32(local + o, mem_read32(travel() + CT_START_POINT + o));
    } else if (R(5) >= ENTRY_SOUTH && R(5) <= ENTRY_WEST) {
        u32 x = mem_read32(travel() + CT_POS + 0), y = mem_read32(travel() + CT_POS + 4),
            z = mem_read32(travel() + CT_POS + 8);
        u32 inset_x = LAND_EDGE_INSET, inset_z = LAND_EDGE_INSET, word = LAND_EDGE_WORD;
        if (mem_read32(mem_read32(R(4) + H_INFO) + SI_KIND) == KIND_SEA) {
            R(0) = map;
            CALL_REG(vslot(map, VS_INSET_X));
            R(6) = R(0) + SEA_EDGE_MARGIN;
            R(0) = map;
            CALL_REG(vslot(map, VS_INSET_Z));
            inset_x = R(6);
            inset_z = R(0) + SEA_EDGE_MARGIN;
            word = SEA_EDGE_WORD;
        }
        u16 yaw = 0;
        switch (R(5)) {
        case ENTRY_SOUTH: z = mem_read32(map + SM_BOUNDS_MAX_Z) - inset_z; yaw = 0x8000; break;
        case ENTRY_NORTH: z = mem_read32(map + SM_BOUNDS_MIN_Z) + inset_z; yaw = 0; break;
        case ENTRY_EAST: x = mem_read32(map + SM_BOUNDS_MAX_X) - inset_x; yaw = 0xC000; break;
        default: x = mem_read32(map + SM_BOUNDS_MIN_X) + inset_x; yaw = 0x4000; break;
        }
        mem_write32(local + SP_POS + 0, x);
        mem_write32(local + SP_POS + 4, y);
        mem_write32(local + SP_POS + 8, z);
        mem_write16(local + SP_YAW, yaw);
        mem_write8(local + SP_KEY, (u8)R(5));
        mem_write32(local + SP_WORD, word);
    } else {
        SP_FREE(24);
        POP_RETURN();
    }
    R(0) = mem_read32(R(4) + H_MAP);
    R(1) = local;
    CALL(scene_map_start_point_add);
    SP_FREE(24);
    POP_RETURN();
}

// scene_start_point_get(holder, result, key): the start point with the key,
// or the map's first one; the padding byte is left alone.
GUEST_FN(ov000, 0x020835C4, ARM, scene_start_point_get) {
    PUSH(4, LR);
    R(4) = R(1);
    R(0) = mem_read32(R(0) + H_MAP);
    R(1) = R(2);
    CALL(scene_map_start_point_find);
    copy_start_point(R(4), R(0));
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083604, ARM, scene_start_point_pos) {
    PUSH(4, LR);
    R(4) = R(1);
    const u32 local = SP_ALLOC(24);
    mem_write8(local + SP_KEY, NO_KEY);
    mem_write32(local + SP_WORD, 0);
    R(1) = local;
    CALL(scene_start_point_get);
    if (R(0) != 0) {
        for (u32 o = 0; o < 12; o += 4) mem_write32(R(4) + o, mem_read32(local + SP_POS + o));
        R(0) = 1;
    } else {
        R(0) = 0;
    }
    SP_FREE(24);
    POP_RETURN();
}

// After a warp inside the scene: flagged objects are told, the map and the
// area music follow the new place, and the holder marks the warp done.
GUEST_FN(ov000, 0x02082A94, ARM, scene_after_warp) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(OBJECT_LIST_WORD);
    CALL(objlist_notify_flagged);
    const u32 map = mem_read32(R(4) + H_MAP);
    R(0) = map;
    CALL_REG(vslot(map, VS_AFTER_WARP));
    R(0) = R(4);
    R(1) = 0;
    CALL(scene_area_music_update);
    mem_write8(R(4) + H_WARPED, 1);
    mem_write8(R(4) + H_WARP_PENDING, 0);
    POP_RETURN();
}

// Names other parts of the program use for the same functions.
GUEST_ALIAS(scene_map_factory, scene_map_create);
GUEST_ALIAS(scene_entrance_setup, scene_entry_place_special);
GUEST_ALIAS(scene_entrance_start_point, scene_start_point_get);
GUEST_ALIAS(scene_map_start_point_get, scene_start_point_get);
GUEST_ALIAS(scene_warp_point_get, scene_start_point_get);
GUEST_ALIAS(map_point_position, scene_start_point_pos);
GUEST_ALIAS(scene_holder_post_warp_reset, scene_after_warp);
