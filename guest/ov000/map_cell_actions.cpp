// Questions and actions on the map cell under a position, for the item
// behaviours and touch commands: is the spot free open ground of ground
// class 1, use an item on it (mark the cell and place a type-66 object, or
// hand the item to the object standing there), pass a command to the
// object on the cell, and let the objects around a point react to a shake.
#include "guest.h"

GUEST_ALIAS(scene_map_cell_mark4_add, scene_map_cell_mark);
GUEST_ALIAS(scene_map_cell_mark4_remove, scene_map_cell_unmark);
GUEST_ALIAS(scene_map_object_remove, scene_map_object_delete_fwd);

namespace {

constexpr u32 HOLDER_MAP = 4;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64, SECTION_TABLES_WORD = 0x027E0F6C;
constexpr u32 STATE_CURRENT = 0x027E077C, STATE_REQUESTED = 0x027E0780;
constexpr u32 PLAYER_Y = 0x027E0F98;

constexpr u32 SM_SLOT_MARK_TEST = 22, SM_SLOT_VALUE = 36;
constexpr u32 MARK_BLOCKED = 5;
constexpr u32 NO_RECORD = 0xFFFF;

// MapObjectBase fields and slots.
constexpr u32 MO_FLAGS = 4, MO_STATE = 8, MO_ICON_X = 14, MO_COLUMN = 20, MO_POSITION = 24;
constexpr u32 SLOT_KIND = 7, SLOT_COMMAND = 12, SLOT_NEIGHBOUR = 14, SLOT_ITEM = 15;

enum : u32 { TYPE_PLAIN = 1, TYPE_56 = 56, TYPE_MARKER = 66, TYPE_89 = 89, TYPE_97 = 97 };
constexpr u32 SHAKE_STRONG = 7, SHAKE_LIGHT = 6;
// A neighbour reacts only within 0.05 of the player's height.
constexpr i32 HEIGHT_WINDOW = 205;


bool attribute_refused(i32 a) {
    switch (a) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9:
    case 20: case 22: case 23: case 25: case 29: case 30: case 31:
    case 39: case 40: case 41:
    case 55: case 70: case 71: case 72: case 80:
        return true;
    default:
        return false;
    }
}

// Frame of the open-ground routines: the cell, the word the table gives,
// a cell centre.
constexpr u32 FRAME = 32, F_CELL = 0, F_WORD = 4, F_CENTRE = 8;

// The ground class of the section record under `point`: 1 when usable.
// Asks the map for the record (slot 28) and the word table for its word.
bool ground_class_one(CpuContext *ctx, auto site_, u32 holder, u32 point, u32 word_out, u32 ret_rec, u32 ret_word) {
    R(0) = holder;
    R(1) = point;
    CALL(scene_vcall_slot28, ret_rec);
    const u32 index = R(0);
    if (index == NO_RECORD) return false;
    R(0) = word_out;
    R(1) = mem_read32(SECTION_TABLES_WORD);
    R(2) = index;
    CALL(obj_word_table_load_for_record, ret_word);
    return ((mem_read32(word_out) >> 5) & 3) == 1;
}

bool mark_blocked(CpuContext *ctx, auto site_, u32 holder, u32 cell, u32 ret) {
    const u32 map = mem_read32(holder + HOLDER_MAP);
    R(0) = map;
    R(1) = cell;
    R(2) = MARK_BLOCKED;
    CALL_REG(vslot(map, SM_SLOT_MARK_TEST), ret);
    return R(0) != 0;
}

// The cell under `position` into `cell`, and the object standing on it (or 0).
u32 object_at(CpuContext *ctx, auto site_, u32 holder, u32 position, u32 cell, u32 ret_cell, u32 ret_object) {
    R(0) = cell;
    R(1) = holder;
    R(2) = position;
    CALL(scene_world_to_cell, ret_cell);
    R(0) = holder;
    R(1) = cell;
    CALL(scene_vcall_slot30, ret_object);
    return R(0);
}

u32 kind_of(CpuContext *ctx, auto site_, u32 obj, u32 ret) {
    R(0) = obj;
    CALL_REG(vslot(obj, SLOT_KIND), ret);
    return R(0);
}

}  // namespace

// (holder, position) -> 1 for free open ground of class 1
GUEST_FN(ov000, 0x02084E5C, ARM, map_cell_open_ground_test) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 holder = R(4), position = R(5);
    const u32 frame = SP_ALLOC(FRAME), cell = frame + F_CELL;
    auto refuse = [&]() {
        SP_FREE(FRAME);
        R(0) = 0;
    };
    const u32 obj = object_at(ctx, site_, holder, position, cell, NEXT_SITE(), NEXT_SITE());
    if (obj != 0) {
        const u32 type = kind_of(ctx, site_, obj, NEXT_SITE());
        const bool passes = type == TYPE_PLAIN || type == TYPE_56 || type == TYPE_89 ||
                            (type == TYPE_97 && mem_read32(obj + MO_STATE) != 2);
        if (!passes) { refuse(); POP_RETURN(); }
    }
    R(0) = holder;
    R(1) = cell;
    CALL(scene_cell_level_blocked);
    if (R(0) != 0) { refuse(); POP_RETURN(); }
    R(0) = holder;
    R(1) = cell;
    CALL(scene_vcall_slot21);
    if (attribute_refused((i32)R(0))) { refuse(); POP_RETURN(); }
    if (mark_blocked(ctx, site_, holder, cell, NEXT_SITE())) { refuse(); POP_RETURN(); }
    const bool ok = ground_class_one(ctx, site_, holder, position, frame + F_WORD, NEXT_SITE(), NEXT_SITE());
    SP_FREE(FRAME);
    R(0) = ok ? 1 : 0;
    POP_RETURN();
}

// (holder, position) -> 0 not usable, 1 usable, 2 usable and special; an
// object on the cell moves the caller's position onto itself.
GUEST_FN(ov000, 0x02085534, ARM, map_cell_open_ground_probe) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 holder = R(4), position = R(5);
    const u32 frame = SP_ALLOC(FRAME), cell = frame + F_CELL;
    u32 result = 1;
    auto answer = [&](u32 v) {
        SP_FREE(FRAME);
        R(0) = v;
    };
    const u32 obj = object_at(ctx, site_, holder, position, cell, NEXT_SITE(), NEXT_SITE());
    if (obj != 0) {
        for (u32 i = 0; i < 3; i++) mem_write32(position + 4 * i, mem_read32(obj + MO_POSITION + 4 * i));
        const u32 type = kind_of(ctx, site_, obj, NEXT_SITE());
        if (type == TYPE_MARKER) { answer(2); POP_RETURN(); }
        if (type == TYPE_89) {
            if (mem_read32(obj + MO_STATE) != 4) result = 2;
        } else if (type == TYPE_97) {
            if (mem_read32(obj + MO_STATE) == 2) { answer(0); POP_RETURN(); }
        } else if (type != TYPE_PLAIN && type != TYPE_56) {
            answer(0);
            POP_RETURN();
        }
    }
    R(0) = holder;
    R(1) = mem_read8(cell);
    R(2) = mem_read8(cell + 1);
    CALL(scene_vcall_slot21_bytes);
    if (attribute_refused((i32)R(0))) { answer(0); POP_RETURN(); }
    if (mark_blocked(ctx, site_, holder, cell, NEXT_SITE())) { answer(0); POP_RETURN(); }
    // The ground is asked at the cell's centre, not at the position.
    R(0) = holder;
    R(1) = frame + F_CENTRE;
    R(2) = mem_read8(cell) | (u32)mem_read8(cell + 1) << 8;
    CALL(scene_cell_to_world);
    const bool ok = ground_class_one(ctx, site_, holder, frame + F_CENTRE, frame + F_WORD, NEXT_SITE(), NEXT_SITE());
    answer(ok ? result : 0);
    POP_RETURN();
}

// (holder, position, argument) -> the object's answer, or -1
GUEST_FN(ov000, 0x020857DC, ARM, map_cell_object_command) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 holder = R(4), position = R(5), argument = R(6);
    const u32 cell = SP_ALLOC(8);
    const u32 obj = object_at(ctx, site_, holder, position, cell, NEXT_SITE(), NEXT_SITE());
    SP_FREE(8);
    if (obj == 0 || mem_read32(STATE_CURRENT) != 1 || mem_read32(STATE_REQUESTED) != 1) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    R(0) = obj;
    R(1) = argument;
    CALL_REG(vslot(obj, SLOT_COMMAND));
    POP_RETURN();
}

// (holder, position, action) -> answer of the last object that reacted, or -1
GUEST_FN(ov000, 0x02085850, ARM, map_cell_neighbour_action) {
    PUSH(4-11, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 holder = R(4), position = R(5), action = R(6);
    R(0) = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4);
    R(1) = action == 1 ? SHAKE_STRONG : SHAKE_LIGHT;
    CALL(camera_sub336_set_mode);
    R(0) = holder;
    CALL(scene_map_width);
    const i32 width = (i32)R(0);
    R(0) = holder;
    CALL(scene_map_height);
    const i32 height = (i32)R(0);
    u32 result = 0xFFFFFFFF;
    const u32 cell = SP_ALLOC(8);
    R(0) = cell;
    R(1) = holder;
    R(2) = position;
    CALL(scene_world_to_cell);
    const i32 c = mem_read8(cell), r = mem_read8(cell + 1);
    const i32 y = (i32)mem_read32(PLAYER_Y);
    for (i32 column = c - 1; column <= c + 1; column++) {
        LOOP_BACK();
        if (column < 0 || column >= width) continue;
        for (i32 row = r - 1; row <= r + 1; row++) {
            LOOP_BACK();
            if (row < 0 || row >= height) continue;
            mem_write8(cell, (u8)column);
            mem_write8(cell + 1, (u8)row);
            R(0) = holder;
            R(1) = cell;
            CALL(scene_vcall_slot24);
            if (abs32((i32)(R(0) - (u32)y)) > HEIGHT_WINDOW) continue;
            R(0) = holder;
            R(1) = cell;
            CALL(scene_vcall_slot30);
            const u32 obj = R(0);
            if (obj == 0) continue;
            R(0) = obj;
            R(1) = action;
            R(2) = column == c && row == r ? 0 : 1;
            R(3) = position;
            CALL_REG(vslot(obj, SLOT_NEIGHBOUR));
            result = R(0);
        }
    }
    SP_FREE(8);
    R(0) = result;
    POP_RETURN();
}

// (holder, position, action 1, 2 or 3)
GUEST_FN(ov000, 0x020859D4, ARM, map_cell_item_action) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 holder = R(4), position = R(5), action = R(6);
    if (action < 1 || action > 3) {
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    // Cell, placement record (20 bytes), stack argument of the creation.
    const u32 frame = SP_ALLOC(32), cell = frame + 4, placement = frame + 8;
    auto finish = [&](u32 v) {
        SP_FREE(32);
        R(0) = v;
    };
    R(0) = cell;
    R(1) = holder;
    R(2) = position;
    CALL(scene_world_to_cell);
    if (action == 1) {
        R(0) = holder;
        R(1) = position;
        CALL(map_cell_open_ground_test);
        if (R(0) == 0) { finish(0xFFFFFFFF); POP_RETURN(); }
        R(0) = holder;
        R(1) = cell;
        CALL(scene_vcall_slot30);
        const u32 obj = R(0);
        if (obj != 0) {
            const u32 type = kind_of(ctx, site_, obj, NEXT_SITE());
            if (type == TYPE_PLAIN || type == TYPE_56) {
                const u32 flags = mem_read32(obj + MO_FLAGS) & ~1u;
                mem_write32(obj + MO_FLAGS, flags);
                R(0) = holder;
                R(1) = obj;
                R(2) = flags;
                CALL(scene_map_object_delete_fwd);
            } else if (type == TYPE_89 || type == TYPE_97) {
                R(0) = obj;
                R(1) = 1;
                CALL_REG(vslot(obj, SLOT_ITEM));
                finish(R(0));
                POP_RETURN();
            } else {
                finish(0xFFFFFFFF);
                POP_RETURN();
            }
        }
        R(0) = mem_read32(holder + HOLDER_MAP);
        R(1) = cell;
        CALL(scene_map_cell_mark);
        for (u32 o = 0; o < 8; o += 2) mem_write16(placement + o, 0);
        for (u32 o = 8; o < 12; o++) mem_write8(placement + o, 0);
        mem_write32(placement + 12, 0);
        mem_write16(placement + 16, 0xFFFF);
        mem_write8(placement + 18, 1);
        mem_write8(placement + 19, 0);
        mem_write32(frame + 0, placement);
        R(0) = holder;
        R(1) = TYPE_MARKER;
        R(2) = cell;
        CALL(scene_vcall_slot31);
        if (R(0) == 0) { finish(0xFFFFFFFF); POP_RETURN(); }
        R(0) = holder;
        R(1) = cell;
        CALL(scene_vcall_slot30);
        const u32 placed = R(0);
        finish(placed != 0 && (i16)mem_read16(placed + MO_ICON_X) > 0 ? 1 : 0);
        POP_RETURN();
    }
    R(0) = holder;
    R(1) = cell;
    CALL(scene_vcall_slot30);
    const u32 obj = R(0);
    if (obj == 0) { finish(0xFFFFFFFF); POP_RETURN(); }
    if (kind_of(ctx, site_, obj, NEXT_SITE()) == TYPE_MARKER) {
        R(0) = mem_read32(holder + HOLDER_MAP);
        R(1) = obj + MO_COLUMN;  // the object's own cell
        CALL(scene_map_cell_unmark);
    }
    R(0) = obj;
    R(1) = action;
    CALL_REG(vslot(obj, SLOT_ITEM));
    finish(R(0));
    POP_RETURN();
}

// (holder, column, row, value) -> the map's slot 36 for that cell
GUEST_FN(ov000, 0x02084CC4, ARM, scene_vcall_slot36_bytes) {
    PUSH(LR);
    const u32 cell = SP_ALLOC(8);
    mem_write8(cell, (u8)R(1));
    mem_write8(cell + 1, (u8)R(2));
    const u32 map = mem_read32(R(0) + HOLDER_MAP);
    R(0) = map;
    R(1) = cell;
    R(2) = R(3);
    CALL_REG(vslot(map, SM_SLOT_VALUE));
    SP_FREE(8);
    POP_RETURN();
}
