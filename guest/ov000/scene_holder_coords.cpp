// World, cell and half-cell coordinates through the scene holder. The map
// answers in map-relative terms (world minus its origin), in cells of 4,096
// counted from the grid's smallest corner and in half cells of 2,048 counted
// from its bounds; these routines convert for callers that work in world
// space, also for maps of the course grid other than the current one, which
// are placed at the positions of their per-map records.
#include "guest.h"

namespace {

constexpr u32 HOLDER_INFO = 0, HOLDER_MAP = 4;
constexpr i32 HALF = 2048;

// SceneInfo fields.
constexpr u32 SI_SLOT_GRID = 32, SI_WINDOW_ACTIVE = 604;
// SceneMap fields.
constexpr u32 SM_ORIGIN_X = 208, SM_ORIGIN_Z = 216, SM_BOUNDS_MIN = 220, SM_BOUNDS_MAX = 232;

// The map's extent as a box is 1.2 units high.
constexpr u32 BOUNDS_BOX_HEIGHT = 4915;
// The lowest point a height probe starts from (game data).
constexpr u32 GROUND_PROBE_FLOOR = 0x020E2464;
constexpr u32 PROBE_FLAG_ALL = 1;

u32 info_of(u32 holder) { return mem_read32(holder + HOLDER_INFO); }
u32 map_of(u32 holder) { return mem_read32(holder + HOLDER_MAP); }
u32 origin_x(u32 holder) { return mem_read32(map_of(holder) + SM_ORIGIN_X); }
u32 origin_z(u32 holder) { return mem_read32(map_of(holder) + SM_ORIGIN_Z); }

void copy_words(u32 from, u32 to, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write32(to + 4 * i, mem_read32(from + 4 * i));
}

// The slot of the map at grid position (x, y); x x 10 + y is not checked
// (callers pass grid positions 0 to 9).
u32 grid_slot(u32 holder, u32 x, u32 y) { return mem_read8(info_of(holder) + SI_SLOT_GRID + x * 10 + y); }

}  // namespace

GUEST_FN(ov000, 0x0208340C, ARM, scene_bounds_box) {
    const u32 map = map_of(R(0)), out = R(1);
    mem_write32(out + 0, mem_read32(map + SM_BOUNDS_MIN + 0));
    mem_write32(out + 4, 0);
    mem_write32(out + 8, mem_read32(map + SM_BOUNDS_MIN + 8));
    mem_write32(out + 12, mem_read32(map + SM_BOUNDS_MAX + 0));
    mem_write32(out + 16, BOUNDS_BOX_HEIGHT);
    mem_write32(out + 20, mem_read32(map + SM_BOUNDS_MAX + 8));
    RETURN();
}

// (holder, result, x, y): the smallest corner of that map, taken to have
// the current map's size.
GUEST_FN(ov000, 0x0208345C, ARM, scene_map_record_corner) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(scene_map_record_pos);
    R(0) = R(4);
    CALL(scene_map_width_fx);
    R(6) = R(0);
    mem_write32(R(5) + 0, mem_read32(R(5) + 0) - (u32)((i32)R(6) >> 1));
    R(0) = R(4);
    CALL(scene_map_height_fx);
    mem_write32(R(5) + 8, mem_read32(R(5) + 8) - (u32)((i32)R(0) >> 1));
    POP_RETURN();
}

// (holder, result, x, y): where the map at grid position (x, y) is placed.
GUEST_FN(ov000, 0x020834C4, ARM, scene_map_record_pos) {
    PUSH(4, LR);
    R(4) = R(1);
    const u32 slot = grid_slot(R(0), R(2), R(3));
    R(0) = info_of(R(0));
    R(1) = slot;
    CALL(scene_info_map_record_position);
    // Every map of a set-up course has a record; a missing one reads the
    // null page's words, as the game does, through guest memory.
    copy_words(R(0), R(4), 3);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083974, ARM, scene_world_x_to_column) {
    const u32 holder = R(0);
    R(1) = R(1) - origin_x(holder);
    R(0) = map_of(holder);
    TAIL(scene_map_column_of_x);
}

GUEST_FN(ov000, 0x02083998, ARM, scene_world_z_to_row) {
    const u32 holder = R(0);
    R(1) = R(1) - origin_z(holder);
    R(0) = map_of(holder);
    TAIL(scene_map_row_of_z);
}

// (result cell, holder, position): positions outside the grid give the
// nearest edge cell.
GUEST_FN(ov000, 0x020839BC, ARM, scene_world_to_cell) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(5);
    R(1) = mem_read32(R(6) + 0);
    CALL(scene_world_x_to_column);
    mem_write8(R(4) + 0, (u8)R(0));
    R(0) = R(5);
    R(1) = mem_read32(R(6) + 8);
    CALL(scene_world_z_to_row);
    mem_write8(R(4) + 1, (u8)R(0));
    POP_RETURN();
}

// (result cell, holder, position, grid x, stack: grid y): the cell of the
// position in the map at (x, y) of the course grid, when the map window is
// active and shows that map; the current map's cell otherwise. The other
// map is taken to have the current map's grid.
GUEST_FN(ov000, 0x020839F4, ARM, scene_world_to_cell_in_map) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 gy = STACK_ARG(4);
    bool other_map = mem_read8(info_of(R(5)) + SI_WINDOW_ACTIVE) != 0;
    if (other_map) {
        u32 slot;
        if ((i32)R(7) == -1 || (i32)gy == -1) {
            R(0) = R(5);
            CALL(scene_current_map_slot);
            slot = R(0);
        } else {
            slot = grid_slot(R(5), R(7), gy);
        }
        R(0) = info_of(R(5));
        R(1) = slot;
        CALL(scene_info_slot_in_window);
        other_map = R(0) != 0;
    }
    if (!other_map) {
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        CALL(scene_world_to_cell);
        POP_RETURN();
    }
    const u32 placed = SP_ALLOC(12);
    R(0) = R(5);
    R(1) = placed;
    R(2) = R(7);
    R(3) = gy;
    CALL(scene_map_record_pos);
    const u32 rel_x = mem_read32(R(6) + 0) - mem_read32(placed + 0);
    const u32 rel_z = mem_read32(R(6) + 8) - mem_read32(placed + 8);
    SP_FREE(12);
    R(0) = map_of(R(5));
    R(1) = rel_x;
    CALL(scene_map_column_of_x);
    mem_write8(R(4) + 0, (u8)R(0));
    R(0) = map_of(R(5));
    R(1) = rel_z;
    CALL(scene_map_row_of_z);
    mem_write8(R(4) + 1, (u8)R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083B24, ARM, scene_column_min_world_x) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = map_of(R(4));
    CALL(scene_map_column_min_x);
    R(0) += origin_x(R(4));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083B4C, ARM, scene_row_min_world_z) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = map_of(R(4));
    CALL(scene_map_row_min_z);
    R(0) += origin_z(R(4));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083B74, ARM, scene_column_max_world_x) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = map_of(R(4));
    CALL(scene_map_column_max_x);
    R(0) += origin_x(R(4));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083B9C, ARM, scene_row_max_world_z) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = map_of(R(4));
    CALL(scene_map_row_max_z);
    R(0) += origin_z(R(4));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083BC4, ARM, scene_column_to_world_x) {
    PUSH(LR);
    CALL(scene_column_min_world_x);
    R(0) += HALF;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083BF0, ARM, scene_row_to_world_z) {
    PUSH(LR);
    CALL(scene_row_min_world_z);
    R(0) += HALF;
    POP_RETURN();
}

// (holder, result position, cell by value: column in bits 0-7, row in bits
// 8-15): the cell's centre with the ground height there.
GUEST_FN(ov000, 0x02083C1C, ARM, scene_cell_to_world) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(4);
    R(1) = R(6) & 0xFF;
    CALL(scene_column_to_world_x);
    mem_write32(R(5) + 0, R(0));
    R(0) = R(4);
    R(1) = (R(6) >> 8) & 0xFF;
    CALL(scene_row_to_world_z);
    mem_write32(R(5) + 8, R(0));
    // The query gets a copy, so that it reads the values just written.
    const u32 probe = SP_ALLOC(16);
    copy_words(R(5), probe, 3);
    R(0) = R(4);
    R(1) = probe;
    R(2) = PROBE_FLAG_ALL;
    CALL(vcall_slot26_thunk);
    SP_FREE(16);
    mem_write32(R(5) + 4, R(0));
    POP_RETURN();
}

// (holder, result position, cell by value, grid x, stack: grid y). Where no
// other map is shown (window off, or the map outside it) the result is the
// map-relative centre: no origin is added there, as the game does.
GUEST_FN(ov000, 0x02083C88, ARM, scene_cell_to_world_in_map) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    bool other_map = mem_read8(info_of(R(4)) + SI_WINDOW_ACTIVE) != 0;
    if (other_map) {
        u32 slot;
        if ((i32)R(7) == -1 || (i32)R(8) == -1) {
            R(0) = R(4);
            CALL(scene_current_map_slot);
            slot = R(0);
        } else {
            slot = grid_slot(R(4), R(7), R(8));
        }
        R(0) = info_of(R(4));
        R(1) = slot;
        CALL(scene_info_slot_in_window);
        other_map = R(0) != 0;
    }
    const u32 frame = SP_ALLOC(32);  // +0: the placed position; +16: the probe
    u32 px = 0, pz = 0;
    if (other_map) {
        R(0) = R(4);
        R(1) = frame;
        R(2) = R(7);
        R(3) = R(8);
        CALL(scene_map_record_pos);
        px = mem_read32(frame + 0);
        pz = mem_read32(frame + 8);
    }
    R(0) = map_of(R(4));
    R(1) = R(6) & 0xFF;
    CALL(scene_map_column_min_x);
    mem_write32(R(5) + 0, R(0) + px + HALF);
    R(0) = map_of(R(4));
    R(1) = (R(6) >> 8) & 0xFF;
    CALL(scene_map_row_min_z);
    mem_write32(R(5) + 8, R(0) + pz + HALF);
    copy_words(R(5), frame + 16, 3);
    R(0) = R(4);
    R(1) = frame + 16;
    R(2) = PROBE_FLAG_ALL;
    CALL(vcall_slot26_thunk);
    SP_FREE(32);
    mem_write32(R(5) + 4, R(0));
    POP_RETURN();
}

// (holder, position, floor position, flag): the probe starts no lower than
// the floor position's y.
GUEST_FN(ov000, 0x02083E98, ARM, scene_ground_height_from) {
    PUSH(LR);
    const u32 probe = SP_ALLOC(12);
    copy_words(R(1), probe, 3);
    const u32 floor_y = mem_read32(R(2) + 4);
    if ((i32)floor_y > (i32)mem_read32(probe + 4)) mem_write32(probe + 4, floor_y);
    R(1) = probe;
    R(2) = R(3);
    CALL(vcall_slot26_thunk);
    SP_FREE(12);
    POP_RETURN();
}

// (holder, position, flag): the ground under (x, z), probed from no lower
// than the game's probe height.
GUEST_FN(ov000, 0x02083EE4, ARM, scene_ground_height_xz) {
    PUSH(LR);
    const u32 floor = SP_ALLOC(12);
    mem_write32(floor + 0, mem_read32(R(1) + 0));
    mem_write32(floor + 4, mem_read32(GROUND_PROBE_FLOOR));
    mem_write32(floor + 8, mem_read32(R(1) + 8));
    R(3) = R(2);
    R(2) = floor;
    CALL(scene_ground_height_from);
    SP_FREE(12);
    POP_RETURN();
}

// (holder, cell, result box): the cell's map-relative box moved to world.
GUEST_FN(ov000, 0x02083FC4, ARM, scene_cell_box_world) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(0) = map_of(R(4));
    CALL(scene_map_cell_box);
    const u32 ox = origin_x(R(4)), oz = origin_z(R(4));
    mem_write32(R(5) + 0, mem_read32(R(5) + 0) + ox);
    mem_write32(R(5) + 8, mem_read32(R(5) + 8) + oz);
    mem_write32(R(5) + 12, mem_read32(R(5) + 12) + ox);
    mem_write32(R(5) + 20, mem_read32(R(5) + 20) + oz);
    POP_RETURN();
}

// (holder, position, result two s16): half cells count from the bounds'
// smallest corner.
GUEST_FN(ov000, 0x020842DC, ARM, scene_half_cell_of_world) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(2);
    const u32 frame = SP_ALLOC(16);  // +0: the relative position; +12: the pair
    copy_words(R(1), frame, 3);
    R(0) = frame;
    R(1) = map_of(R(4)) + SM_BOUNDS_MIN;
    R(2) = frame;
    CALL(vec_sub);
    R(0) = frame + 12;
    R(1) = map_of(R(4));
    R(2) = frame;
    CALL(scene_map_half_cell_of_pos);
    mem_write16(R(5) + 0, mem_read16(frame + 12));
    mem_write16(R(5) + 2, mem_read16(frame + 14));
    SP_FREE(16);
    POP_RETURN();
}

// (holder, half cell, result position): y is the ground height there.
GUEST_FN(ov000, 0x0208433C, ARM, scene_half_cell_to_world) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(0) = map_of(R(4));
    CALL(scene_map_half_cell_to_pos);
    R(0) = R(5);
    R(1) = map_of(R(4)) + SM_BOUNDS_MIN;
    R(2) = R(5);
    CALL(vec_add);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = PROBE_FLAG_ALL;
    CALL(vcall_slot26_thunk);
    mem_write32(R(5) + 4, R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020848D4, ARM, scene_world_in_grid) {
    PUSH(LR);
    const u32 holder = R(0), pos = R(1);
    const u32 rel = SP_ALLOC(12);
    mem_write32(rel + 0, mem_read32(pos + 0) - origin_x(holder));
    mem_write32(rel + 4, mem_read32(pos + 4));
    mem_write32(rel + 8, mem_read32(pos + 8) - origin_z(holder));
    R(0) = map_of(holder);
    R(1) = rel;
    CALL(scene_map_pos_in_grid);
    SP_FREE(12);
    POP_RETURN();
}
