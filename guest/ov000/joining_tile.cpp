// The joining tile, numbered map object of kind 4: tiles on neighbouring
// cells join up. Each tile notes which of four neighbouring cells hold
// another tile and from that pattern picks one of three shapes and a turn
// in quarter steps, then draws that shape turned about the vertical axis.
#include "guest.h"
#include "../main/game_random.h"

namespace {

constexpr u32 CLASS_TABLE = 0x020E283C;
constexpr u32 OBJECT_HEAP_WORD = 0x027E0F84, HOLDER_WORD = 0x027E0E60, OBJECT_LIST_WORD = 0x027E0F68;
constexpr u32 COLUMN_OFFSETS = 0x020DAFB0, ROW_OFFSETS = 0x020DAFD0;
constexpr u32 TILE_SIZE = 72, TILE_KIND = 4, TILE_RESOURCE_SET = 14;

// MapObjectBase fields and the tile's own.
constexpr u32 MO_FLAGS = 4, MO_STATE = 8, MO_YAW = 12, MO_COLUMN = 20, MO_ROW = 21, MO_POSITION = 24;
constexpr u32 JT_SHAPE = 56, JT_DRAWER = 60;
constexpr u32 SLOT_KIND = 7, SLOT_SET_STATE = 32;
constexpr u32 DRAWER_SLOT_MODEL = 3, DRAWER_SLOT_DRAW = 5;


}  // namespace

// (placement) -> a new tile or 0
GUEST_FN(ov000, 0x0208F63C, ARM, joining_tile_create) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = TILE_SIZE;
    R(1) = mem_read32(mem_read32(OBJECT_HEAP_WORD));
    R(2) = 4;
    CALL(mem_alloc);
    if (R(0) == 0) POP_RETURN();
    R(1) = R(4);
    CALL(joining_tile_ctor);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208F674, ARM, joining_tile_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(map_object_base_ctor);
    mem_write32(R(4), CLASS_TABLE);
    mem_write32(R(4) + JT_SHAPE, 0);
    R(0) = R(4) + JT_DRAWER;
    R(1) = 0;
    R(2) = 0;
    R(3) = 0;
    CALL(shape_drawer_ctor);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208F6AC, ARM, joining_tile_drawer_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(base_dtor_empty);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208F6C0, ARM, joining_tile_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + JT_DRAWER;
    CALL(base_dtor_empty);
    R(0) = R(4);
    CALL(map_object_empty_method);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208F6E0, ARM, joining_tile_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(4) + JT_DRAWER;
    CALL(base_dtor_empty);
    R(0) = R(4);
    CALL(map_object_empty_method);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208F708, ARM, joining_tile_init) {
    PUSH(LR);
    const u32 obj = R(0);
    mem_write32(obj + MO_FLAGS, (mem_read32(obj + MO_FLAGS) & ~0x2u) | 0x10);
    R(0) = obj;
    R(1) = 0;
    R(2) = 0;
    CALL_REG(vslot(obj, SLOT_SET_STATE));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208F734, ARM, joining_tile_connect) {
    PUSH(4-8, LR);
    R(4) = R(0);
    const u32 obj = R(4);
    const u32 holder = mem_read32(HOLDER_WORD);
    const u32 cell = SP_ALLOC(8);
    R(0) = holder;
    CALL(scene_map_width);
    const i32 width = (i32)R(0);
    R(0) = holder;
    CALL(scene_map_height);
    const i32 height = (i32)R(0);
    u32 mask = 0;
    for (u32 i = 0; i < 8; i++) {
        LOOP_BACK();
        const i32 column = (i32)(mem_read8(obj + MO_COLUMN) + mem_read32(COLUMN_OFFSETS + 4 * i));
        const i32 row = (i32)(mem_read8(obj + MO_ROW) + mem_read32(ROW_OFFSETS + 4 * i));
        if (column < 0 || row < 0 || column >= width || row >= height) continue;
        mem_write8(cell, (u8)column);
        mem_write8(cell + 1, (u8)row);
        R(0) = holder;
        R(1) = cell;
        CALL(scene_vcall_slot30);
        const u32 other = R(0);
        if (other == 0) continue;
        R(0) = other;
        CALL_REG(vslot(other, SLOT_KIND));
        if (R(0) == TILE_KIND) mask |= 1u << i;
    }
    SP_FREE(8);
    const bool b0 = mask & 1, b1 = mask & 2, b2 = mask & 4, b3 = mask & 8;
    i32 shape = -1;
    i32 yaw = -1;  // -1: the yaw is left as it is
    if (b2 && b3) shape = 0;
    else if (b0 && b1) shape = 0, yaw = 0xC000;
    else if (b2 && b1) shape = 1;
    else if (b3 && b1) shape = 1, yaw = 0x4000;
    else if (b3 && b0) shape = 1, yaw = 0x8000;
    else if (b2 && b0) shape = 1, yaw = 0xC000;
    else if (b0) shape = 2, yaw = 0xC000;
    else if (b1) shape = 2, yaw = 0x4000;
    else if (b2) shape = 2, yaw = 0;
    else if (b3) shape = 2, yaw = 0x8000;
    if (shape >= 0) mem_write32(obj + JT_SHAPE, (u32)shape);
    if (yaw >= 0) mem_write16(obj + MO_YAW, (u16)yaw);
    R(0) = mem_read32(OBJECT_LIST_WORD);
    R(1) = TILE_RESOURCE_SET;
    R(2) = mem_read32(obj + JT_SHAPE);
    CALL(resource_set_entry_get);
    const u32 entry = R(0);
    R(0) = obj + JT_DRAWER;
    R(1) = entry;
    CALL_REG(vslot(obj + JT_DRAWER, DRAWER_SLOT_MODEL));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208F98C, ARM, joining_tile_nop) { RETURN(); }

GUEST_FN(ov000, 0x0208F990, ARM, joining_tile_set_state) {
    const u32 obj = R(0);
    mem_write32(obj + MO_STATE, R(1));
    if (R(1) == 1) mem_write32(obj + MO_FLAGS, mem_read32(obj + MO_FLAGS) & ~1u);
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x0208F9AC, ARM, joining_tile_draw) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 obj = R(4);
    const u32 yaw = mem_read16(obj + MO_YAW);
    const u32 matrix = SP_ALLOC(40);
    R(0) = matrix;
    R(1) = (u32)sine_table::sin_of(yaw);
    R(2) = (u32)sine_table::cos_of(yaw);
    CALL(mtx_rot_y33);
    R(0) = obj + JT_DRAWER;
    R(1) = matrix;
    R(2) = obj + MO_POSITION;
    CALL_REG(vslot(obj + JT_DRAWER, DRAWER_SLOT_DRAW));
    SP_FREE(40);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208FA08, ARM, joining_tile_kind) {
    R(0) = TILE_KIND;
    RETURN();
}
