// Where the player's marker goes on the touch-screen maps: the sea chart, a
// single map filling the screen, or the course map's window of squares.
// While a course travel is under way the marker follows the travel, and a
// scene record that is neither travelling nor following the player keeps
// fixed marker positions of its own.
#include "guest.h"

namespace {

constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, PLAYER_POS = 0x027E0F94;
constexpr u32 CHART_OFFSETS = 0x020E2468, CHART_ORIGINS = 0x020E2488;

// SceneHolder, SceneInfo, SceneMap, CourseFlow and CourseTravel fields.
constexpr u32 H_INFO = 0, H_MAP = 4;
constexpr u32 SI_TRAVEL_STATE = 8, SI_GRID_X = 30, SI_GRID_Y = 31, SI_SLOT_GRID = 32, SI_CELL_MARKER = 180,
              SI_CHART_MARKER = 188, SI_WINDOW_ACTIVE = 604;
constexpr u32 SM_GRID_W = 40, SM_GRID_H = 42, SM_SLOT = 26, SM_SQUARE_X = 27, SM_SQUARE_Y = 28;
constexpr u32 CF_TRAVEL = 40;
constexpr u32 CT_SLOT = 46, CT_POS = 56, CT_QUARTER = 86, CT_TRAVEL_POS = 92, CT_SLOT_B = 154, CT_POS_B = 160;

constexpr i32 FOLLOW_PLAYER = -1, TRAVEL_A = -2, TRAVEL_B = -3;
constexpr u32 NO_SLOT = 255, GRID = 10;
constexpr u32 PARK_NO_WINDOW = 192, PARK_IN_WINDOW = 128;
constexpr i32 SQUARE_UNSET = -256;

u32 travel() { return mem_read32(mem_read32(COURSE_FLOW_WORD) + CF_TRAVEL); }
bool travelling(i32 state) { return state == TRAVEL_A || state == TRAVEL_B; }

// A quarter outside 0..3 reads quarter 0's chart entries.
u32 chart_entry(u32 table, u32 quarter) { return table + 8 * (quarter <= 3 ? quarter : 0); }

// A byte count times a 20.12 scale, rounded to a whole pixel.
i32 scaled_pixels(u32 count, u32 scale) {
    const i32 v = rmul((i32)(count << 12), (i32)scale);
    return (v + 2048) >> 12;
}

}  // namespace

// scene_sea_chart_cell(holder, quarter, position, x, z): whole units from
// the quarter's chart origin, rounded halves up.
GUEST_FN(ov000, 0x020831E4, ARM, scene_sea_chart_cell) {
    const u32 origin = chart_entry(CHART_ORIGINS, R(1)), pos = R(2), out_x = R(3), out_z = STACK_ARG(4);
    const u32 dx = mem_read32(pos + 0) - mem_read32(origin + 0), dz = mem_read32(pos + 8) - mem_read32(origin + 4);
    mem_write32(out_x, (u32)((i32)(dx + 2048) >> 12));
    mem_write32(out_z, (u32)((i32)(dz + 2048) >> 12));
    RETURN();
}

// scene_sea_chart_pixel(holder, quarter, position, x, y): one chart pixel
// per two units, from the quarter's screen offset.
GUEST_FN(ov000, 0x02083238, ARM, scene_sea_chart_pixel) {
    const u32 q = R(1);
    const u32 origin = chart_entry(CHART_ORIGINS, q), offset = chart_entry(CHART_OFFSETS, q);
    const u32 pos = R(2), out_x = R(3), out_y = STACK_ARG(4);
    const i32 dx = (i32)(mem_read32(pos + 0) - mem_read32(origin + 0)) >> 1;
    const i32 dz = (i32)(mem_read32(pos + 8) - mem_read32(origin + 4)) >> 1;
    mem_write32(out_x, mem_read32(offset + 0) + (u32)((i32)((u32)dx + 2048) >> 12));
    mem_write32(out_y, mem_read32(offset + 4) + (u32)((i32)((u32)dz + 2048) >> 12));
    RETURN();
}

GUEST_FN(ov000, 0x020830FC, ARM, scene_chart_marker_pixel) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 info = mem_read32(R(4) + H_INFO);
    const i32 state = (i32)mem_read32(info + SI_TRAVEL_STATE);
    if (!travelling(state) && state != FOLLOW_PLAYER) {
        mem_write32(R(5), mem_read32(info + SI_CHART_MARKER + 0));
        mem_write32(R(6), mem_read32(info + SI_CHART_MARKER + 4));
        POP_RETURN();
    }
    u32 quarter, pos;
    if (travelling(state)) {
        quarter = mem_read8(travel() + CT_QUARTER);
        pos = travel() + CT_TRAVEL_POS;
    } else {
        R(0) = R(4);
        CALL(scene_current_map_slot);
        quarter = R(0);
        pos = PLAYER_POS;
    }
    const u32 args = SP_ALLOC(8);
    mem_write32(args, R(6));
    R(0) = R(4);
    R(1) = quarter;
    R(2) = pos;
    R(3) = R(5);
    CALL(scene_sea_chart_pixel);
    SP_FREE(8);
    POP_RETURN();
}

// scene_cell_screen_pos(holder, cell, x, y): the centre of the cell's
// square when the whole grid is stretched over the 256 x 192 screen.
GUEST_FN(ov000, 0x02082D24, ARM, scene_cell_screen_pos) {
    PUSH(4-7, LR);
    R(4) = mem_read32(R(0) + H_MAP);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = 256u << 12;
    R(1) = (u32)mem_read16(R(4) + SM_GRID_W) << 12;
    CALL(fx_div);
    const i32 sx = (i32)R(0);
    R(0) = 192u << 12;
    R(1) = (u32)mem_read16(R(4) + SM_GRID_H) << 12;
    CALL(fx_div);
    const i32 sy = (i32)R(0);
    const i32 column = (i32)mem_read8(R(5) + 0) << 12, row = (i32)mem_read8(R(5) + 1) << 12;
    mem_write32(R(6), (u32)((i32)((u32)rmul(column, sx) + (u32)(sx >> 1) + 2048) >> 12));
    mem_write32(R(7), (u32)((i32)((u32)rmul(row, sy) + (u32)(sy >> 1) + 2048) >> 12));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208300C, ARM, scene_window_marker_cell_pixel) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 info = mem_read32(R(4) + H_INFO);
    const i32 state = (i32)mem_read32(info + SI_TRAVEL_STATE);
    if (travelling(state)) {
        const u32 args = SP_ALLOC(8);
        mem_write32(args, R(6));
        R(0) = R(4);
        R(1) = mem_read8(travel() + CT_QUARTER);
        R(2) = travel() + CT_TRAVEL_POS;
        R(3) = R(5);
        CALL(scene_sea_chart_cell);
        SP_FREE(8);
    } else if (state == FOLLOW_PLAYER) {
        const u32 cell = SP_ALLOC(8);
        R(0) = cell;
        R(1) = R(4);
        R(2) = PLAYER_POS;
        CALL(scene_world_to_cell);
        R(0) = R(4);
        R(1) = cell;
        R(2) = R(5);
        R(3) = R(6);
        CALL(scene_cell_screen_pos);
        SP_FREE(8);
    } else {
        mem_write32(R(5), mem_read32(info + SI_CELL_MARKER + 0));
        mem_write32(R(6), mem_read32(info + SI_CELL_MARKER + 4));
    }
    POP_RETURN();
}

// scene_window_marker_pos(holder, x, y): the marker in the course map's
// window: on the current map's square at its stored square position, or
// else on the square of the map the travel is on at the travel's cell.
// Without a window, or with the current map inside it, the results hold a
// parking position and the answer is 0.
GUEST_FN(ov000, 0x02082DBC, ARM, scene_window_marker_pos) {
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = mem_read32(R(4) + H_INFO);
    if (mem_read8(R(7) + SI_WINDOW_ACTIVE) == 0) {
        mem_write32(R(5), PARK_NO_WINDOW);
        mem_write32(R(6), PARK_NO_WINDOW);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(7);
    CALL(scene_info_current_map_in_window);
    if (R(0) != 0) {
        mem_write32(R(5), PARK_IN_WINDOW);
        mem_write32(R(6), PARK_IN_WINDOW);
        R(0) = 0;
        POP_RETURN();
    }
    // sp+0: outgoing stack argument, sp+4: square x, sp+8: square y,
    // sp+12: grid position, sp+14: cell.
    const u32 frame = SP_ALLOC(16);
    const u32 ox = frame + 4, oy = frame + 8, grid_pos = frame + 12, cell = frame + 14;
    mem_write32(ox, (u32)SQUARE_UNSET);
    mem_write32(oy, (u32)SQUARE_UNSET);
    R(8) = mem_read8(mem_read32(R(4) + H_MAP) + SM_SLOT);
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    R(9) = mem_read8(travel() + (R(0) != 0 ? CT_SLOT : CT_SLOT_B));
    if (R(9) == NO_SLOT)
        R(9) = mem_read8(R(7) + SI_SLOT_GRID + mem_read8(R(7) + SI_GRID_X) * GRID + mem_read8(R(7) + SI_GRID_Y));
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    const u32 travel_pos = travel() + (R(0) != 0 ? CT_POS : CT_POS_B);

    R(0) = R(7);
    R(1) = R(8);
    R(2) = ox;
    R(3) = oy;
    CALL(scene_info_slot_screen_pos);
    u32 count_x, count_y;
    if (R(0) != 0) {
        const u32 map = mem_read32(R(4) + H_MAP);
        count_x = mem_read8(map + SM_SQUARE_X);
        count_y = mem_read8(map + SM_SQUARE_Y);
    } else {
        R(0) = R(7);
        R(1) = R(9);
        R(2) = ox;
        R(3) = oy;
        CALL(scene_info_slot_screen_pos);
        R(0) = grid_pos;
        R(1) = R(7);
        R(2) = R(9);
        CALL(scene_record_find_map_slot);
        mem_write32(frame + 0, mem_read8(grid_pos + 1));
        R(0) = cell;
        R(1) = R(4);
        R(2) = travel_pos;
        R(3) = mem_read8(grid_pos + 0);
        CALL(scene_world_to_cell_in_map);
        count_x = mem_read8(cell + 0);
        count_y = mem_read8(cell + 1);
    }
    R(0) = R(7);
    CALL(scene_info_window_scale_x);
    mem_write32(R(5), mem_read32(ox) + (u32)scaled_pixels(count_x, R(0)));
    R(0) = R(7);
    CALL(scene_info_window_scale_y);
    mem_write32(R(6), mem_read32(oy) + (u32)scaled_pixels(count_y, R(0)));
    SP_FREE(16);
    R(0) = 1;
    POP_RETURN();
}

// Names other parts of the program use for the same functions.
GUEST_ALIAS(scene_map_marker_pos, scene_window_marker_cell_pixel);
GUEST_ALIAS(scene_grid_marker_pos, scene_window_marker_pos);
GUEST_ALIAS(scene_marker_pos, scene_window_marker_cell_pixel);
GUEST_ALIAS(scene_marker_pos_alt, scene_chart_marker_pixel);
