// The base map's ground queries: the height (and surface normal) under a
// position, answered per cell either from the cell grid (the cell's top, or
// a map object standing in the cell) or from the map's collision records by
// casting a segment 16 units down; and the floor record and floor object
// under a position. They are reached through the map's virtual table, so a
// derived map may answer differently.
#include "guest.h"

namespace {

constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 COLLISION_WORD = 0x027E0F6C;

// Collision object fields and records.
constexpr u32 MC_RECORDS = 32, MC_SHAPES = 64;
constexpr u32 RECORD_SIZE = 76, RECORD_NORMAL = 8, RECORD_PLANES = 24, PLANE_SIZE = 16, PLANE_COUNT = 3;
// Collision shape fields.
constexpr u32 SHAPE_ENABLED = 4, SHAPE_SOLID = 5, SHAPE_KIND = 12;

// SceneMap fields: switches that keep the grid from answering.
constexpr u32 SM_GRID_OFF_8 = 8, SM_GRID_ON = 14;

// Virtual slots of the map.
constexpr u32 VS_ATTR = 21, VS_FLAG_TEST = 22, VS_CELL_TOP = 24, VS_OBJECT_AT = 30;
// Virtual slots of a map object and of a collision shape.
constexpr u32 OS_SHAPE = 21, OS_HAS_FLOOR = 22;
constexpr u32 SH_BOX = 11, SH_HEIGHT = 17, SH_ACCEPTS = 18;

constexpr u32 CELL_FLAG_MASK = 5;
constexpr u32 ATTR_FLOOR_OBJECTS = 53;
constexpr u32 QUERY_KIND_POINT = 2, QUERY_KIND_BOX = 8;
constexpr u32 CANDIDATES = 32;
constexpr i32 CAST_DEPTH = -16 * 4096;   // the segment runs 16 units down
constexpr i32 NO_HIT = 8192;             // larger than any fraction of the segment
constexpr i32 WHOLE_SEGMENT = 4096;
constexpr i32 OBJECT_BOX_MARGIN = 2048;
constexpr i32 UP = 4096;
constexpr u32 NO_RECORD = 0xFFFF;

// The candidate buffers are static, one per query (32 entries each).
constexpr u32 BUF_GROUND_HEIGHT = 0x020EC7C4, BUF_GROUND_SAMPLE = 0x020EC804;
constexpr u32 BUF_NEAREST_RECORD = 0x020EC844, BUF_FIND_OBJECT = 0x020EC884;
constexpr u32 BUF_OBJECT_HEIGHT = 0x020EC8C4;


// Attributes whose cells are answered by the collision records.
bool collision_attr(u32 a) {
    switch (a) {
    case 1: case 2: case 3: case 4: case 8: case 9: case 22: case 23: case 25: case 29:
    case 30: case 31: case 39: case 40: case 41: case 48: case 64: case 80:
        return true;
    default:
        return false;
    }
}

// The collision code's gatherers answer 0xFFFFFFFF when more candidates
// exist than the buffer holds, after filling it. Counting up to that with a
// 16-bit counter would never end and read past the buffer: the candidates
// written are used instead.
u32 candidate_count(u32 n) { return n > CANDIDATES ? CANDIDATES : n; }

struct CastResult {
    i32 best;       // fraction of the segment at the nearest hit, NO_HIT for none
    u32 index;      // its record index, NO_RECORD for none
    u32 normal[3];  // its surface normal
};

// The frame a downward cast needs below sp: the gatherer's two stack
// arguments, the record copy, the segment vector and the hit fraction.
constexpr u32 CAST_FRAME = 104;
constexpr u32 CF_RECORD = 8, CF_VECTOR = 88, CF_FRACTION = 100;

// Casts the segment from the position 16 units down against the collision
// records around it, each tested on a copy. sp must point at a CAST_FRAME.
CastResult cast_down(CpuContext *ctx, auto site_, u32 pos, u32 buffer, u32 ret_query, u32 ret_test) {
    const u32 frame = SP;
    const u32 mc = mem_read32(COLLISION_WORD);
    mem_write32(frame + 0, CANDIDATES);
    mem_write32(frame + 4, 0);
    R(0) = mc;
    R(1) = pos;
    R(2) = QUERY_KIND_POINT;
    R(3) = buffer;
    CALL(col_query_point, ret_query);
    const u32 n = candidate_count(R(0));
    mem_write32(frame + CF_VECTOR + 0, 0);
    mem_write32(frame + CF_VECTOR + 4, (u32)CAST_DEPTH);
    mem_write32(frame + CF_VECTOR + 8, 0);
    CastResult r{NO_HIT, NO_RECORD, {0, (u32)UP, 0}};
    const u32 records = mem_read32(mc + MC_RECORDS);
    for (u16 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 index = mem_read16(buffer + 2u * i);
        const u32 record = records + RECORD_SIZE * index;
        for (u32 o = 0; o < RECORD_SIZE; o += 4) mem_write32(frame + CF_RECORD + o, mem_read32(record + o));
        R(0) = frame + CF_RECORD;
        R(1) = pos;
        R(2) = frame + CF_VECTOR;
        R(3) = frame + CF_FRACTION;
        CALL(col_segment_test, ret_test);
        const i32 t = (i32)mem_read32(frame + CF_FRACTION);
        if (R(0) != 0 && t < r.best) {
            r.best = t;
            r.index = index;
            for (u32 k = 0; k < 3; k++) r.normal[k] = mem_read32(frame + CF_RECORD + RECORD_NORMAL + 4 * k);
        }
    }
    return r;
}

// The height of a hit: y + best x -16.0, rounded.
u32 hit_height(u32 pos, i32 best) { return mem_read32(pos + 4) + (u32)rmul(best, CAST_DEPTH); }

// The frame a floor-object search needs below sp: the gatherer's two stack
// arguments and the grown box (kept for the caller).
constexpr u32 SHAPE_FRAME = 32;
constexpr u32 SF_BOX = 8;

// The first collision shape around the position that takes part and
// accepts it, or 0. sp must point at a SHAPE_FRAME.
u32 find_shape(CpuContext *ctx, auto site_, u32 pos, u32 buffer, u32 ret_grow, u32 ret_query, u32 ret_accept) {
    const u32 frame = SP;
    const u32 box = frame + SF_BOX;
    for (u32 o = 0; o < 12; o += 4) {
        mem_write32(box + o, mem_read32(pos + o));
        mem_write32(box + 12 + o, mem_read32(pos + o));
    }
    R(0) = box;
    R(1) = OBJECT_BOX_MARGIN;
    CALL(aabb_grow, ret_grow);
    const u32 mc = mem_read32(COLLISION_WORD);
    mem_write32(frame + 0, CANDIDATES);
    mem_write32(frame + 4, 0);
    R(0) = mc;
    R(1) = box;
    R(2) = QUERY_KIND_BOX;
    R(3) = buffer;
    CALL(col_query_box, ret_query);
    const u32 n = candidate_count(R(0));
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 shape = mem_read32(mem_read32(mc + MC_SHAPES) + 4 * mem_read16(buffer + 2 * i));
        if (shape == 0 || mem_read8(shape + SHAPE_ENABLED) == 0 || mem_read8(shape + SHAPE_SOLID) == 0) continue;
        if ((mem_read32(shape + SHAPE_KIND) & 31) <= 2) continue;
        R(0) = shape;
        R(1) = pos;
        CALL_REG(vslot(shape, SH_ACCEPTS), ret_accept);
        if (R(0) != 0) return shape;
    }
    return 0;
}

// A two-byte cell of the position, through the scene holder.
void cell_of(CpuContext *ctx, auto site_, u32 cell, u32 pos, u32 ret) {
    R(0) = cell;
    R(1) = mem_read32(SCENE_HOLDER_WORD);
    R(2) = pos;
    CALL(scene_world_to_cell, ret);
}

u32 map_call(CpuContext *ctx, auto site_, u32 map, u32 slot, u32 a1, u32 a2, u32 ret) {
    R(0) = map;
    R(1) = a1;
    R(2) = a2;
    CALL_REG(vslot(map, slot), ret);
    return R(0);
}

}  // namespace

// (map, position, mode): mode 0 lets map objects answer on grid cells;
// attribute 53 asks the floor objects first unless the mode is 0.
GUEST_FN(ov000, 0x0207E458, ARM, scene_map_ground_height) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 local = SP_ALLOC(8);  // +0: the cell; +4: an object's height
    cell_of(ctx, site_, local, R(5), NEXT_SITE());
    const u32 attr = map_call(ctx, site_, R(4), VS_ATTR, local, 0, NEXT_SITE());
    const i32 y = (i32)mem_read32(R(5) + 4);
    // Map objects standing in the cell, then floor shapes at or below y.
    auto object_height = [&](u32 &h) -> bool {
        R(0) = R(4);
        R(1) = R(5);
        R(2) = local + 4;
        CALL(scene_map_cell_object_height);
        if (R(0) != 0) {
            h = mem_read32(local + 4);
            return true;
        }
        R(0) = R(4);
        R(1) = R(5);
        R(2) = local + 4;
        CALL(scene_map_floor_object_height);
        if (R(0) != 0 && y >= (i32)mem_read32(local + 4)) {
            h = mem_read32(local + 4);
            return true;
        }
        return false;
    };
    bool collision = true;
    u32 h = 0;
    if (attr == ATTR_FLOOR_OBJECTS) {
        if (R(6) != 0 && object_height(h)) {
            SP_FREE(8);
            R(0) = h;
            POP_RETURN();
        }
    } else if (!collision_attr(attr) && mem_read8(R(4) + SM_GRID_ON) != 0) {
        if (R(6) == 0 && object_height(h)) {
            SP_FREE(8);
            R(0) = h;
            POP_RETURN();
        }
        collision = map_call(ctx, site_, R(4), VS_FLAG_TEST, local, CELL_FLAG_MASK, NEXT_SITE()) != 0 ||
                    mem_read8(R(4) + SM_GRID_OFF_8) != 0;
    }
    if (collision) {
        SP_ALLOC(CAST_FRAME);
        const CastResult r = cast_down(ctx, site_, R(5), BUF_GROUND_HEIGHT, NEXT_SITE(), NEXT_SITE());
        SP_FREE(CAST_FRAME);
        // Hits below the segment's end do not count.
        if (r.best <= WHOLE_SEGMENT) {
            SP_FREE(8);
            R(0) = hit_height(R(5), r.best);
            POP_RETURN();
        }
    }
    R(0) = map_call(ctx, site_, R(4), VS_CELL_TOP, local, 0, NEXT_SITE());
    SP_FREE(8);
    POP_RETURN();
}

// (record): the three planes are plain 16-byte elements.
GUEST_FN(ov000, 0x0207E8E0, ARM, col_record_dtor) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    for (R(5) = PLANE_COUNT; R(5) > 0; R(5)--) {
        LOOP_BACK();
        R(0) = R(4) + RECORD_PLANES + PLANE_SIZE * (R(5) - 1);
        CALL(vec4_dtor_nop);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207E908, ARM, vec4_dtor_nop) { RETURN(); }
GUEST_FN(ov000, 0x0207E90C, ARM, vec4_ctor_nop) { RETURN(); }

// (map, position, out height, out normal): never fails; without a hit the
// cell's top and a normal straight up.
GUEST_FN(ov000, 0x0207E910, ARM, scene_map_ground_sample) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 cell = SP_ALLOC(8);
    cell_of(ctx, site_, cell, R(5), NEXT_SITE());
    const u32 attr = map_call(ctx, site_, R(4), VS_ATTR, cell, 0, NEXT_SITE());
    bool collision = attr == ATTR_FLOOR_OBJECTS || collision_attr(attr) || mem_read8(R(4) + SM_GRID_ON) == 0;
    if (!collision)
        collision = map_call(ctx, site_, R(4), VS_FLAG_TEST, cell, CELL_FLAG_MASK, NEXT_SITE()) != 0 ||
                    mem_read8(R(4) + SM_GRID_OFF_8) != 0;
    if (collision) {
        SP_ALLOC(CAST_FRAME);
        const CastResult r = cast_down(ctx, site_, R(5), BUF_GROUND_SAMPLE, NEXT_SITE(), NEXT_SITE());
        SP_FREE(CAST_FRAME);
        if (r.best <= WHOLE_SEGMENT) {
            for (u32 k = 0; k < 3; k++) mem_write32(R(7) + 4 * k, r.normal[k]);
            mem_write32(R(6), hit_height(R(5), r.best));
            SP_FREE(8);
            R(0) = R(6);
            POP_RETURN();
        }
    }
    mem_write32(R(6), map_call(ctx, site_, R(4), VS_CELL_TOP, cell, 0, NEXT_SITE()));
    mem_write32(R(7) + 0, 0);
    mem_write32(R(7) + 4, (u32)UP);
    mem_write32(R(7) + 8, 0);
    SP_FREE(8);
    R(0) = (u32)UP;
    POP_RETURN();
}

// (map, position): the nearest record hit below, however far along the
// segment, or 0xFFFF.
GUEST_FN(ov000, 0x0207EDB4, ARM, scene_map_nearest_floor_record) {
    PUSH(LR);
    SP_ALLOC(CAST_FRAME);
    const CastResult r = cast_down(ctx, site_, R(1), BUF_NEAREST_RECORD, NEXT_SITE(), NEXT_SITE());
    SP_FREE(CAST_FRAME);
    R(0) = r.index;
    POP_RETURN();
}

// (map, position): the collision shape that accepts the position, or 0.
GUEST_FN(ov000, 0x0207EF94, ARM, scene_map_find_floor_object) {
    PUSH(4, LR);
    R(4) = R(1);
    const u32 frame = SP_ALLOC(SHAPE_FRAME);
    // The cell is asked for but not used.
    cell_of(ctx, site_, frame, R(4), NEXT_SITE());
    R(0) = find_shape(ctx, site_, R(4), BUF_FIND_OBJECT, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    SP_FREE(SHAPE_FRAME);
    POP_RETURN();
}

// (map, position, out height): the height a map object standing in the
// position's cell gives it: its shape's height over the cell's top.
GUEST_FN(ov000, 0x0207F0A4, ARM, scene_map_cell_object_height) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 cell = SP_ALLOC(8);
    cell_of(ctx, site_, cell, R(5), NEXT_SITE());
    R(7) = map_call(ctx, site_, R(4), VS_OBJECT_AT, cell, 0, NEXT_SITE());
    bool carries = R(7) != 0;
    if (carries) carries = map_call(ctx, site_, R(7), OS_HAS_FLOOR, 0, 0, NEXT_SITE()) != 0;
    if (carries) {
        const u32 shape = map_call(ctx, site_, R(7), OS_SHAPE, 0, 0, NEXT_SITE());
        carries = shape != 0 && mem_read8(shape + SHAPE_SOLID) != 0;
    }
    if (carries) {
        R(0) = R(7);
        R(1) = R(5);
        CALL(map_object_shape_accepts);
        carries = R(0) != 0;
    }
    if (!carries) {
        SP_FREE(8);
        R(0) = 0;
        POP_RETURN();
    }
    const u32 shape = map_call(ctx, site_, R(7), OS_SHAPE, 0, 0, NEXT_SITE());
    const u32 base = shape != 0 ? map_call(ctx, site_, shape, SH_HEIGHT, 0, 0, NEXT_SITE()) : 0;
    const u32 top = map_call(ctx, site_, R(4), VS_CELL_TOP, cell, 0, NEXT_SITE());
    mem_write32(R(6), base + top);
    SP_FREE(8);
    R(0) = 1;
    POP_RETURN();
}

// (map, position, out height): the top of the first floor shape that
// accepts the position.
GUEST_FN(ov000, 0x0207F194, ARM, scene_map_floor_object_height) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    R(5) = R(2);
    const u32 frame = SP_ALLOC(SHAPE_FRAME);
    const u32 shape = find_shape(ctx, site_, R(4), BUF_OBJECT_HEIGHT, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    if (shape == 0) {
        SP_FREE(SHAPE_FRAME);
        R(0) = 0;
        POP_RETURN();
    }
    map_call(ctx, site_, shape, SH_BOX, frame + SF_BOX, 0, NEXT_SITE());
    mem_write32(R(5), mem_read32(frame + SF_BOX + 16));
    SP_FREE(SHAPE_FRAME);
    R(0) = 1;
    POP_RETURN();
}
