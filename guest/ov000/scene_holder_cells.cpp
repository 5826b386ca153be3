// Yes/no questions about a cell through the scene holder, the collision
// attribute word under a position, and an object's footprint handed to the
// map half cell by half cell. All of it rests on the map's virtual methods.
#include "guest.h"

namespace {

constexpr u32 COLLISION_WORD = 0x027E0F6C;

// SceneHolder and SceneMap fields.
constexpr u32 H_MAP = 4;
constexpr u32 SM_RAISED_HEIGHT = 72, SM_BOUNDS_MIN_X = 220, SM_BOUNDS_MIN_Z = 228;

// Virtual slots of the map.
constexpr u32 VS_ATTR = 21, VS_FLAG_TEST = 22, VS_CELL_TOP = 24, VS_FLOOR_OBJECT = 29,
              VS_VISIT_HALF_CELL = 43;
// Virtual slots of a shape.
constexpr u32 SHAPE_KIND = 2, SHAPE_BOX = 11, SHAPE_CENTRE = 15, SHAPE_RADIUS = 16;
constexpr u32 KIND_CIRCLE = 1, KIND_BOX = 2;

constexpr u32 FLOOR_OBJECT_WORD = 12;
constexpr u32 NO_RECORD = 0xFFFF;
constexpr u32 CELL_FLAG_EXCLUDED = 7;


// Attributes that count as always raised, whatever the cell's height.
bool always_raised(u32 a) { return a == 27 || a == 43 || a == 78 || a == 79; }

// The attributes the classification answers 1 for (0 to 84; nothing above).
bool in_classified_set(u32 a) {
    static constexpr u32 ranges[][2] = {{0, 0},   {8, 9},   {11, 19}, {21, 22}, {24, 24}, {26, 26},
                                        {32, 35}, {37, 42}, {44, 47}, {49, 50}, {53, 54}, {56, 63},
                                        {65, 69}, {77, 77}, {81, 84}};
    for (const auto &r : ranges)
        if (a >= r[0] && a <= r[1]) return true;
    return false;
}

}  // namespace

// scene_collision_word_at(result, holder, position): a collision object
// standing there gives its own word; otherwise the word of the collision
// record under the position, 0 when there is none.
GUEST_FN(ov000, 0x02083F50, ARM, scene_collision_word_at) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 map = mem_read32(R(5) + H_MAP);
    R(0) = map;
    R(1) = R(6);
    CALL_REG(vslot(map, VS_FLOOR_OBJECT));
    if (R(0) != 0) {
        mem_write32(R(4), mem_read32(R(0) + FLOOR_OBJECT_WORD));
        POP_RETURN();
    }
    R(0) = R(5);
    R(1) = R(6);
    CALL(scene_vcall_slot28);
    const u32 record = R(0) & 0xFFFF;
    if (record == NO_RECORD) {
        mem_write32(R(4), 0);
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = mem_read32(COLLISION_WORD);
    R(2) = record;
    CALL(obj_word_table_load_for_record);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083E10, ARM, scene_cell_raised_test) {
    PUSH(4, 5, LR);
    R(4) = mem_read32(R(0) + H_MAP);
    R(5) = R(1);
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(vslot(R(4), VS_ATTR));
    if (always_raised(R(0))) {
        R(0) = 1;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(vslot(R(4), VS_CELL_TOP));
    R(0) = (i32)R(0) >= (i32)mem_read32(R(4) + SM_RAISED_HEIGHT) ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084104, ARM, scene_cell_kind_classify) {
    PUSH(4, 5, LR);
    R(4) = mem_read32(R(0) + H_MAP);
    R(5) = R(1);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = CELL_FLAG_EXCLUDED;
    CALL_REG(vslot(R(4), VS_FLAG_TEST));
    if (R(0) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(vslot(R(4), VS_ATTR));
    R(0) = in_classified_set(R(0)) ? 1 : 0;
    POP_RETURN();
}

// scene_shape_half_cells_visit(holder, shape, value): a circle covers the
// square around it, a box its own extent; every half cell of that range,
// rows inside columns, goes to the map with the value.
GUEST_FN(ov000, 0x0208438C, ARM, scene_shape_half_cells_visit) {
    PUSH(4-7, LR);
    R(4) = mem_read32(R(0) + H_MAP);
    R(5) = R(1);
    R(6) = R(2);
    // sp+0: low corner, sp+12: high corner, sp+24: low half cell,
    // sp+28: high half cell, sp+32: the pair handed to the map.
    const u32 frame = SP_ALLOC(40);
    const u32 lo = frame, hi = frame + 12, lo_half = frame + 24, hi_half = frame + 28, pair = frame + 32;
    R(0) = R(5);
    CALL_REG(vslot(R(5), SHAPE_KIND));
    const u32 kind = R(0);
    if (kind == KIND_CIRCLE) {
        R(0) = R(5);
        R(1) = lo;
        CALL_REG(vslot(R(5), SHAPE_CENTRE));
        R(0) = R(5);
        CALL_REG(vslot(R(5), SHAPE_RADIUS));
        const u32 r = R(0);
        const u32 cx = mem_read32(lo + 0), cy = mem_read32(lo + 4), cz = mem_read32(lo + 8);
        mem_write32(lo + 0, cx - r);
        mem_write32(lo + 4, cy);
        mem_write32(lo + 8, cz - r);
        mem_write32(hi + 0, cx + r);
        mem_write32(hi + 4, cy);
        mem_write32(hi + 8, cz + r);
    } else if (kind == KIND_BOX) {
        R(0) = R(5);
        R(1) = lo;
        CALL_REG(vslot(R(5), SHAPE_BOX));
    } else {
        SP_FREE(40);
        POP_RETURN();
    }
    const u32 min_x = mem_read32(R(4) + SM_BOUNDS_MIN_X), min_z = mem_read32(R(4) + SM_BOUNDS_MIN_Z);
    mem_write32(lo + 0, mem_read32(lo + 0) - min_x);
    mem_write32(lo + 8, mem_read32(lo + 8) - min_z);
    mem_write32(hi + 0, mem_read32(hi + 0) - min_x);
    mem_write32(hi + 8, mem_read32(hi + 8) - min_z);
    R(0) = lo_half;
    R(1) = R(4);
    R(2) = lo;
    CALL(scene_map_half_cell_of_pos);
    R(0) = hi_half;
    R(1) = R(4);
    R(2) = hi;
    CALL(scene_map_half_cell_of_pos);
    const i32 x0 = (i16)mem_read16(lo_half + 0), z0 = (i16)mem_read16(lo_half + 2);
    const i32 x1 = (i16)mem_read16(hi_half + 0), z1 = (i16)mem_read16(hi_half + 2);
    for (i32 hx = x0; hx <= x1; hx++) {
        LOOP_BACK();
        for (i32 hz = z0; hz <= z1; hz++) {
            LOOP_BACK();
            mem_write16(pair + 0, (u16)hx);
            mem_write16(pair + 2, (u16)hz);
            R(0) = R(4);
            R(1) = pair;
            R(2) = R(6);
            CALL_REG(vslot(R(4), VS_VISIT_HALF_CELL));
        }
    }
    SP_FREE(40);
    POP_RETURN();
}

// Names other parts of the program use for the same functions.
GUEST_ALIAS(scene_lookup_word_by_key, scene_collision_word_at);
GUEST_ALIAS(scene_cell_level_blocked, scene_cell_raised_test);
GUEST_ALIAS(scene_obj_extent_cells, scene_shape_half_cells_visit);
