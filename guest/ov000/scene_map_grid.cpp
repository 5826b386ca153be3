// The scene map's grid geometry: cell edges and boxes, positions to cells,
// half cells with their quarter flags, attribute changes that keep the
// height step and the standing object in step, and the bounded set of
// marked cells. The derived map classes store the cells and answer the
// virtual methods called here.
#include "guest.h"

namespace {

constexpr u32 CELL = 4096, HALF = 2048;
constexpr i32 CELL_BOTTOM = -4915;

// SceneMap fields.
constexpr u32 SM_GRID_W = 40, SM_GRID_H = 42, SM_MARKED = 48;
constexpr u32 SM_GRID_MIN_X = 244, SM_GRID_MIN_Z = 252;

// Virtual slots of the map.
constexpr u32 VS_ATTR = 21, VS_FLAG_TEST = 22, VS_HEIGHT_STEP = 23, VS_CELL_TOP = 24;
constexpr u32 VS_OBJECT_AT = 30, VS_OBJECT_CELL = 32, VS_MAY_DELETE = 33;
constexpr u32 VS_FLAG_SET = 38, VS_ATTR_STORE = 47, VS_HEIGHT_STORE = 48;
// Virtual slots of a map object.
constexpr u32 OS_TYPE = 7, OS_ATTR_CHANGED = 17;

constexpr u32 FLAG_MARKED = 4, FLAG_UNMARKED = 6;
constexpr u32 ATTR_SUNKEN = 20;
constexpr i32 SUNKEN_STEP = 3;
constexpr u32 MAX_MARKED = 96;
constexpr u32 TYPE_MARK_HOLDER = 66;

constexpr u32 OBJECT_LIST_WORD = 0x027E0F68;

i32 grid_min_x(u32 map) { return (i32)mem_read32(map + SM_GRID_MIN_X); }
i32 grid_min_z(u32 map) { return (i32)mem_read32(map + SM_GRID_MIN_Z); }

// Takes the mark from a cell: its marked flag cleared, its unmarked flag
// set, the map's count of marked cells one less.
void take_mark(CpuContext *ctx, auto site_, u32 map, u32 cell, u32 ret_marked, u32 ret_unmarked) {
    R(0) = map;
    R(1) = cell;
    R(2) = FLAG_MARKED;
    R(3) = 0;
    CALL_REG(vslot(map, VS_FLAG_SET), ret_marked);
    R(0) = map;
    R(1) = cell;
    R(2) = FLAG_UNMARKED;
    R(3) = 1;
    CALL_REG(vslot(map, VS_FLAG_SET), ret_unmarked);
    mem_write16(map + SM_MARKED, (u16)(mem_read16(map + SM_MARKED) - 1));
}

}  // namespace

GUEST_FN(ov000, 0x0207F304, ARM, scene_map_object_cell_forward) {
    PUSH(LR);
    const u32 map = R(0), obj = R(1);
    const u32 cell = SP_ALLOC(8);
    mem_write8(cell + 0, mem_read8(obj + 20));
    mem_write8(cell + 1, mem_read8(obj + 21));
    R(0) = map;
    R(1) = cell;
    CALL_REG(vslot(map, VS_OBJECT_CELL));
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207F32C, ARM, scene_map_object_delete) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL_REG(vslot(R(4), VS_MAY_DELETE));
    if (R(0) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read32(OBJECT_LIST_WORD);
    R(1) = R(5);
    CALL(object_list_delete);
    POP_RETURN();
}

// scene_map_cell_attr_set(map, cell, attribute): attribute 20 sinks the
// cell by three height steps; leaving it raises the cell again.
GUEST_FN(ov000, 0x0207F364, ARM, scene_map_cell_attr_set) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(vslot(R(4), VS_ATTR));
    const u32 old = R(0);
    if (old == R(6)) POP_RETURN();
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    CALL_REG(vslot(R(4), VS_ATTR_STORE));
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(vslot(R(4), VS_HEIGHT_STEP));
    const i32 step = (i32)(i8)(u8)R(0);
    if (R(6) == ATTR_SUNKEN || old == ATTR_SUNKEN) {
        const i32 h = R(6) == ATTR_SUNKEN ? step - SUNKEN_STEP : step + SUNKEN_STEP;
        R(0) = R(4);
        R(1) = R(5);
        R(2) = (u32)(i32)(i8)(u8)(u32)h;
        CALL_REG(vslot(R(4), VS_HEIGHT_STORE));
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(vslot(R(4), VS_OBJECT_AT));
    const u32 obj = R(0);
    if (obj != 0) {
        R(0) = obj;
        R(1) = R(6);
        CALL_REG(vslot(obj, OS_ATTR_CHANGED));
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207F444, ARM, scene_map_half_cell_flag_test) {
    PUSH(LR);
    const u32 map = R(0);
    const u32 hx = mem_read16(R(1)), hz = mem_read16(R(1) + 2);
    const u32 cell = SP_ALLOC(8);
    mem_write8(cell + 0, (u8)((u32)((i32)(i16)hx / 2)));
    mem_write8(cell + 1, (u8)((u32)((i32)(i16)hz / 2)));
    R(0) = map;
    R(1) = cell;
    R(2) = (hx & 1) + 2 * (hz & 1);
    CALL_REG(vslot(map, VS_FLAG_TEST));
    SP_FREE(8);
    POP_RETURN();
}

// Rounded to the nearest half cell, halves up.
GUEST_FN(ov000, 0x0207F4DC, ARM, scene_map_half_cell_of_pos) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(0) = mem_read32(R(5) + 0);
    R(1) = HALF;
    CALL(fx_div);
    const u32 hx = (u32)(((i32)R(0) + (i32)CELL / 2) >> 12);
    R(0) = mem_read32(R(5) + 8);
    R(1) = HALF;
    CALL(fx_div);
    const u32 hz = (u32)(((i32)R(0) + (i32)CELL / 2) >> 12);
    mem_write16(R(4) + 0, (u16)hx);
    mem_write16(R(4) + 2, (u16)hz);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207F528, ARM, scene_map_half_cell_from_cell) {
    const u32 out = R(0), cell = R(2), quarter = R(3);
    u32 hx = 0, hz = 0;
    if (quarter <= 3) {
        hx = 2 * mem_read8(cell + 0) + (quarter & 1);
        hz = 2 * mem_read8(cell + 1) + (quarter >> 1);
    }
    mem_write16(out + 0, (u16)hx);
    mem_write16(out + 2, (u16)hz);
    RETURN();
}

GUEST_FN(ov000, 0x0207F5D0, ARM, scene_map_half_cell_to_pos) {
    const u32 half = R(1), out = R(2);
    mem_write32(out + 0, (u32)((i32)(i16)mem_read16(half + 0) * (i32)HALF));
    mem_write32(out + 4, 0);
    mem_write32(out + 8, (u32)((i32)(i16)mem_read16(half + 2) * (i32)HALF));
    RETURN();
}

GUEST_FN(ov000, 0x0207F634, ARM, scene_map_column_min_x) {
    R(0) = (u32)grid_min_x(R(0)) + R(1) * CELL;
    RETURN();
}

GUEST_FN(ov000, 0x0207F640, ARM, scene_map_row_min_z) {
    R(0) = (u32)grid_min_z(R(0)) + R(1) * CELL;
    RETURN();
}

GUEST_FN(ov000, 0x0207F64C, ARM, scene_map_column_max_x) {
    PUSH(LR);
    CALL(scene_map_column_min_x);
    R(0) += CELL;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207F65C, ARM, scene_map_row_max_z) {
    PUSH(LR);
    CALL(scene_map_row_min_z);
    R(0) += CELL;
    POP_RETURN();
}

// The box's bottom lies 1.2 below the map plane; its top is the cell's.
GUEST_FN(ov000, 0x0207F66C, ARM, scene_map_cell_box) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 column = mem_read8(R(5) + 0), row = mem_read8(R(5) + 1);
    R(0) = R(4);
    R(1) = column;
    CALL(scene_map_column_min_x);
    mem_write32(R(6) + 0, R(0));
    mem_write32(R(6) + 4, (u32)CELL_BOTTOM);
    R(0) = R(4);
    R(1) = row;
    CALL(scene_map_row_min_z);
    mem_write32(R(6) + 8, R(0));
    R(0) = R(4);
    R(1) = column;
    CALL(scene_map_column_max_x);
    mem_write32(R(6) + 12, R(0));
    R(0) = R(4);
    R(1) = R(5);
    CALL_REG(vslot(R(4), VS_CELL_TOP));
    mem_write32(R(6) + 16, R(0));
    R(0) = R(4);
    R(1) = row;
    CALL(scene_map_row_max_z);
    mem_write32(R(6) + 20, R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207F718, ARM, scene_map_column_of_x) {
    i32 c = asr_reg((u32)((i32)R(1) - grid_min_x(R(0))), 12);
    const i32 last = (i32)mem_read16(R(0) + SM_GRID_W) - 1;
    if (c < 0) c = 0;
    if (c > last) c = last;
    R(0) = (u32)c;
    RETURN();
}

GUEST_FN(ov000, 0x0207F740, ARM, scene_map_row_of_z) {
    i32 r = asr_reg((u32)((i32)R(1) - grid_min_z(R(0))), 12);
    const i32 last = (i32)mem_read16(R(0) + SM_GRID_H) - 1;
    if (r < 0) r = 0;
    if (r > last) r = last;
    R(0) = (u32)r;
    RETURN();
}

GUEST_FN(ov000, 0x0207F768, ARM, scene_map_column_of_x_unclamped) {
    R(0) = (u32)asr_reg(R(1) - (u32)grid_min_x(R(0)), 12);
    RETURN();
}

GUEST_FN(ov000, 0x0207F778, ARM, scene_map_row_of_z_unclamped) {
    R(0) = (u32)asr_reg(R(1) - (u32)grid_min_z(R(0)), 12);
    RETURN();
}

GUEST_FN(ov000, 0x0207F788, ARM, scene_map_pos_in_grid) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(4);
    R(1) = mem_read32(R(5) + 0);
    CALL(scene_map_column_of_x_unclamped);
    const i32 column = (i32)R(0);
    R(0) = R(4);
    R(1) = mem_read32(R(5) + 8);
    CALL(scene_map_row_of_z_unclamped);
    const i32 row = (i32)R(0);
    R(0) = (column >= 0 && column < (i32)mem_read16(R(4) + SM_GRID_W) && row >= 0 &&
            row < (i32)mem_read16(R(4) + SM_GRID_H))
               ? 1
               : 0;
    POP_RETURN();
}

// At most 96 cells carry the mark; the 97th takes it from the type-66
// object standing farthest away, or is not marked when there is none.
GUEST_FN(ov000, 0x02080AC4, ARM, scene_map_cell_mark) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 frame = SP_ALLOC(8);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = FLAG_MARKED;
    CALL_REG(vslot(R(4), VS_FLAG_TEST));
    if (R(0) != 0) {
        SP_FREE(8);
        POP_RETURN();
    }
    if (mem_read16(R(4) + SM_MARKED) > MAX_MARKED - 1) {
        const i32 target_c = mem_read8(R(5) + 0), target_r = mem_read8(R(5) + 1);
        const u32 width = mem_read16(R(4) + SM_GRID_W), height = mem_read16(R(4) + SM_GRID_H);
        u32 candidate = 0;
        i32 best = 0;
        for (u32 c = 0; c < width; c++) {
            for (u32 r = 0; r < height; r++) {
                LOOP_BACK();
                mem_write8(frame + 0, (u8)c);
                mem_write8(frame + 1, (u8)r);
                R(0) = R(4);
                R(1) = frame;
                CALL_REG(vslot(R(4), VS_OBJECT_AT));
                const u32 obj = R(0);
                if (obj == 0) continue;
                CALL_REG(vslot(obj, OS_TYPE));
                if (R(0) != TYPE_MARK_HOLDER) continue;
                const i32 dc = (i32)c - target_c, dr = (i32)r - target_r;
                const i32 distance = (dc < 0 ? -dc : dc) + (dr < 0 ? -dr : dr);
                if (candidate == 0 || distance > best) {
                    candidate = obj;
                    best = distance;
                }
            }
        }
        if (candidate == 0) {
            SP_FREE(8);
            POP_RETURN();
        }
        mem_write32(candidate + 4, mem_read32(candidate + 4) & ~1u);
        mem_write8(frame + 0, mem_read8(candidate + 20));
        mem_write8(frame + 1, mem_read8(candidate + 21));
        take_mark(ctx, site_, R(4), frame, NEXT_SITE(), NEXT_SITE());
    }
    R(0) = R(4);
    R(1) = R(5);
    R(2) = FLAG_MARKED;
    R(3) = 1;
    CALL_REG(vslot(R(4), VS_FLAG_SET));
    mem_write16(R(4) + SM_MARKED, (u16)(mem_read16(R(4) + SM_MARKED) + 1));
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080CA8, ARM, scene_map_cell_unmark) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(2) = FLAG_MARKED;
    CALL_REG(vslot(R(4), VS_FLAG_TEST));
    if (R(0) == 0) POP_RETURN();
    take_mark(ctx, site_, R(4), R(5), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081E94, ARM, map_hit_result_reset) {
    const u32 rec = R(0);
    for (u32 o = 36; o <= 42; o += 2) mem_write16(rec + o, 0xFFFF);
    mem_write16(rec + 44, 0);
    mem_write32(rec + 84, 0xFFFFFFFF);
    for (u32 o = 88; o <= 93; o++) mem_write8(rec + o, 0);
    RETURN();
}
