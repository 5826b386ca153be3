// What the camera manager knows of the map around its view: the box of
// ground that the screen shows (and the map-grid cells under it, which map
// objects test to skip work out of view), a box of points a mode wants to
// keep in frame with the distance eased until both corners are on screen,
// and the pull of an eye in front of the walls between it and the target.
#include "game_hooks.h"
#include "camera_layout.h"

using namespace cam;

GUEST_ALIAS(clip_screen_x, screen_to_axis_plane);
GUEST_ALIAS(scene_map_level_pair, scene_map_word68_64_copy);
GUEST_ALIAS(scene_point_on_map, scene_world_in_grid);

namespace {

enum : u32 {
    FADE_MANAGER = 0x027E071C,
    // CameraManager fields.
    M_CELL_MIN_X = 800, M_CELL_MIN_Z = 801, M_CELL_MAX_X = 802, M_CELL_MAX_Z = 803,
    // CameraParam words.
    P_FAR = 92,
    // CourseFlow: course id, travel object; the travel's busy byte.
    CF_COURSE = 12, CF_TRAVEL = 40, TRAVEL_BUSY = 52,
    // The collision filter the camera builds on its stack.
    FILTER_VTABLE = 0x020E2F54, FILTER_SIZE = 128,
    AXIS_Y = 89,
};

constexpr i32 SCREEN_RIGHT = 255, SCREEN_BOTTOM = 191;

constexpr i32 HORIZON_PAD = 0x8000;    // 8.0
constexpr i32 CORNER_LIFT = 0x3000;    // 3.0
constexpr i32 CORNER_FLOOR = -4096;    // -1.0
constexpr i32 FIT_IN = 614;            // 0.15
constexpr i32 FIT_OUT = 819;           // 0.2
constexpr i32 FIT_HOLD = 44;
constexpr i32 JUMP = 40960;            // 10.0
constexpr i32 SWEEP_RADIUS = 0x3000;   // 3.0
constexpr i32 SWEEP_REACH = 0x12C000;  // 300.0
constexpr u32 KIND_PLAIN = 104, KIND_COURSE48 = 105, COURSE_48 = 48;

}  // namespace

// r0 = manager: 1 when the pitch does not exceed the field-of-view
// half-angle, so that the view's upper edge reaches the horizon.
GUEST_FN(ov000, 0x020881E4, ARM, camera_view_reaches_horizon) {
    R(0) = (i16)mem_read16(R(0) + PITCH) <= (i16)mem_read16(R(0) + FOV) ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x020880D0, ARM, camera_cell_range_x) {
    mem_write8(R(0), mem_read8(R(1) + M_CELL_MIN_X));
    mem_write8(R(0) + 1, mem_read8(R(1) + M_CELL_MAX_X));
    RETURN();
}

GUEST_FN(ov000, 0x020880E4, ARM, camera_cell_range_z) {
    mem_write8(R(0), mem_read8(R(1) + M_CELL_MIN_Z));
    mem_write8(R(0) + 1, mem_read8(R(1) + M_CELL_MAX_Z));
    RETURN();
}

// r0 = manager, r1 = cell {column, row}: inside the visible cell range.
GUEST_FN(ov000, 0x020880F8, ARM, camera_byte_range_test) {
    const u32 col = mem_read8(R(1)), row = mem_read8(R(1) + 1);
    R(0) = (mem_read8(R(0) + M_CELL_MIN_X) <= col && col <= mem_read8(R(0) + M_CELL_MAX_X) &&
            mem_read8(R(0) + M_CELL_MIN_Z) <= row && row <= mem_read8(R(0) + M_CELL_MAX_Z))
               ? 1
               : 0;
    RETURN();
}

// r0 = manager, r1 = cell, r2 = margin in cells: the range widened on every
// side, in signed arithmetic (a margin below column 0 reaches negative).
GUEST_FN(ov000, 0x0208813C, ARM, camera_cell_range_test_margin) {
    const i32 col = mem_read8(R(1)), row = mem_read8(R(1) + 1), m = (i32)R(2);
    const i32 x0 = (i32)((u32)mem_read8(R(0) + M_CELL_MIN_X) - (u32)m);
    const i32 x1 = (i32)((u32)mem_read8(R(0) + M_CELL_MAX_X) + (u32)m);
    const i32 z0 = (i32)((u32)mem_read8(R(0) + M_CELL_MIN_Z) - (u32)m);
    const i32 z1 = (i32)((u32)mem_read8(R(0) + M_CELL_MAX_Z) + (u32)m);
    R(0) = (x0 <= col && col <= x1 && z0 <= row && row <= z1) ? 1 : 0;
    RETURN();
}

// Both corners of the point box at the player; `box_valid` is the modes'.
GUEST_FN(ov000, 0x02088194, ARM, camera_point_box_reset) {
    copy_vec(R(0) + POINT_BOX, PLAYER_POS);
    copy_vec(R(0) + POINT_BOX + 12, PLAYER_POS);
    RETURN();
}

// r0 = manager, r1 = point: added unless it lies off the map.
GUEST_FN(ov000, 0x02087FB0, ARM, camera_box_add_point) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_world_in_grid);
    if (R(0) == 0) POP_RETURN();
    R(0) = R(4) + POINT_BOX;
    R(1) = R(5);
    CALL(box_extend);
    mem_write8(R(4) + BOX_VALID, 1);
    R(0) = 1;
    POP_RETURN();
}

// r0 = manager, r1 = box: backs the camera off by 0.2 a call while a corner
// is off screen; closes in by 0.15 a call only after more than 45
// consecutive calls with both corners on screen. The record's distance is
// the nearest, its far word (or the distance when that is 0) the farthest.
GUEST_FN(ov000, 0x0208A2AC, ARM, camera_fit_box) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(5);
    CALL(box_is_valid);
    if (R(0) == 0) POP_RETURN();
    const u32 xy = SP_ALLOC(16);  // stack argument, x, y
    bool on_screen = true;
    for (u32 corner = 0; corner < 2; corner++) {
        mem_write32(xy, 0);
        R(0) = R(4);
        R(1) = R(5) + 12 * corner;
        R(2) = xy + 4;
        R(3) = xy + 8;
        CALL(cam_project_point);
        const i32 x = rd(xy + 4), y = rd(xy + 8);
        if (x < 0 || x > SCREEN_RIGHT || y < 0 || y > SCREEN_BOTTOM) on_screen = false;
    }
    SP_FREE(16);
    const u32 m = R(4);
    if (on_screen) {
        const i32 n = rd(m + FIT_FRAMES);
        wr(m + FIT_FRAMES, (i32)((u32)n + 1));
        if (n <= FIT_HOLD) POP_RETURN();
        wr(m + DISTANCE_GOAL, (i32)((u32)rd(m + DISTANCE_GOAL) - FIT_IN));
        R(0) = mem_read32(m + MODE_ID);
        CALL(camera_param_record);
        const i32 nearest = rd(R(0) + P_DISTANCE);
        if (rd(m + DISTANCE_GOAL) <= nearest) wr(m + DISTANCE_GOAL, nearest);
    } else {
        wr(m + DISTANCE_GOAL, (i32)((u32)rd(m + DISTANCE_GOAL) + FIT_OUT));
        R(0) = mem_read32(m + MODE_ID);
        CALL(camera_param_record);
        i32 far = rd(R(0) + P_FAR);
        if (far == 0) far = rd(R(0) + P_DISTANCE);
        if (rd(m + DISTANCE_GOAL) >= far) wr(m + DISTANCE_GOAL, far);
        wr(m + FIT_FRAMES, 0);
    }
    POP_RETURN();
}

// The game layer wraps the visible-ground routine (in widescreen its
// screen-edge rays reach the extra width) and runs the unhooked body below.
void camera_visible_box_update_orig(CpuContext *ctx);

GUEST_FN(ov000, 0x0208A404, ARM, camera_visible_box_update) { hook_wide_flag(ctx, camera_visible_box_update_orig); }

// r0 = manager: the ground the screen shows, at height 0 and at the map's
// level (or the player's height when that is higher), with a little extra
// height; then the map-grid cells under it. (The unhooked body has no
// numbered call sites: its calls return to the entry plus 4, 8, ...)
GUEST_BODY(camera_visible_box_update_orig) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 m = R(4);
    const u32 box = m + GROUND_BOX;
    copy_vec(box, m + TARGET);
    copy_vec(box + 12, m + TARGET);
    CALL(camera_view_reaches_horizon, 0x0208A408);
    if (R(0) != 0) {
        const u32 pad = SP_ALLOC(16);
        wr(pad, HORIZON_PAD);
        wr(pad + 4, 0);
        wr(pad + 8, HORIZON_PAD);
        R(0) = box;
        R(1) = pad;
        CALL(box_pad, 0x0208A40C);
        SP_FREE(16);
    } else {
        // Stack arguments of the ray cast (six words), the four points,
        // the map level pair.
        const u32 frame = SP_ALLOC(24 + 48 + 8);
        const u32 pts = frame + 24, levels = frame + 72;
        const i32 corners[4][2] = {{0, 0}, {SCREEN_RIGHT, 0}, {0, SCREEN_BOTTOM}, {SCREEN_RIGHT, SCREEN_BOTTOM}};
        auto cast = [&](i32 plane, u32 k) {
            mem_write32(frame + 0, (u32)(i32)(i16)mem_read16(m + FOV));
            mem_write32(frame + 4, mem_read32(m + ASPECT));
            mem_write32(frame + 8, m + EYE);
            mem_write32(frame + 12, m + VIEW);
            mem_write32(frame + 16, pts + 12 * k);
            mem_write32(frame + 20, 0);
            R(0) = (u32)corners[k][0];
            R(1) = (u32)corners[k][1];
            R(2) = (u32)plane;
            R(3) = AXIS_Y;
            CALL(screen_to_axis_plane, 0x0208A410);
        };
        auto extend_all = [&]() {
            for (u32 k = 0; k < 4; k++) {
                R(0) = box;
                R(1) = pts + 12 * k;
                CALL(box_extend, 0x0208A414);
            }
        };
        for (u32 k = 0; k < 4; k++) cast(0, k);
        wr(pts + 4, (i32)((u32)rd(pts + 4) + CORNER_LIFT));
        wr(pts + 36 + 4, CORNER_FLOOR);
        extend_all();
        R(0) = levels;
        R(1) = mem_read32(SCENE_HOLDER_WORD);
        CALL(scene_map_word68_64_copy, 0x0208A418);
        i32 h = rd(levels + 4);
        const i32 player_y = rd(PLAYER_POS + 4);
        if (h <= player_y) h = player_y;
        for (u32 k = 0; k < 4; k++) cast(h, k);
        wr(pts + 4, (i32)((u32)rd(pts + 4) + CORNER_LIFT));
        extend_all();
        SP_FREE(24 + 48 + 8);
    }
    const u32 holder = mem_read32(SCENE_HOLDER_WORD);
    R(0) = holder;
    CALL(scene_map_width, 0x0208A41C);
    const u32 w = R(0);
    R(0) = holder;
    CALL(scene_map_height, 0x0208A420);
    const u32 r = R(0);
    R(0) = holder;
    R(1) = mem_read32(box + 0);
    CALL(scene_world_x_to_column, 0x0208A424);
    mem_write8(m + M_CELL_MIN_X, (u8)R(0));
    R(0) = holder;
    R(1) = mem_read32(box + 8);
    CALL(scene_world_z_to_row, 0x0208A428);
    mem_write8(m + M_CELL_MIN_Z, (u8)R(0));
    R(0) = holder;
    R(1) = mem_read32(box + 12);
    CALL(scene_world_x_to_column, 0x0208A42C);
    mem_write8(m + M_CELL_MAX_X, (u8)(R(0) + 2));
    R(0) = holder;
    R(1) = mem_read32(box + 20);
    CALL(scene_world_z_to_row, 0x0208A430);
    mem_write8(m + M_CELL_MAX_Z, (u8)(R(0) + 1));
    if (mem_read8(m + M_CELL_MAX_X) >= w) mem_write8(m + M_CELL_MAX_X, (u8)(w - 1));
    if (mem_read8(m + M_CELL_MAX_Z) >= r) mem_write8(m + M_CELL_MAX_Z, (u8)(r - 1));
    POP_RETURN();
}

// r0 = manager, r1 = eye (in and out): lifts the eye to height 0 at least,
// then sweeps a 3.0 sphere from a safe point near the target to the eye and
// leaves the eye in front of the first wall. The safe point is last frame's
// target, or the current one after a jump of 10.0, during a course travel or
// while a screen fade runs. Returns 0 when the sweep moved the eye.
GUEST_FN(ov000, 0x02086E74, ARM, camera_collision_adjust) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 m = R(4), eye = R(5);
    u32 result = 1;
    if (rd(eye + 4) <= 0) wr(eye + 4, 0);
    // Stack arguments (five words), the start point, the result record, the
    // filter.
    const u32 frame = SP_ALLOC(24 + 16 + HIT_SIZE + FILTER_SIZE);
    const u32 start = frame + 24, hit = frame + 40, filter = frame + 40 + HIT_SIZE;
    mem_write32(filter, FILTER_VTABLE);
    for (u32 o = 64; o <= 70; o += 2) mem_write16(filter + o, 0xFFFF);
    mem_write16(filter + 72, 0);
    for (u32 o = 106; o <= 109; o++) mem_write8(filter + o, 0);
    for (u32 o = 116; o <= 121; o++) mem_write8(filter + o, 0);
    wr(start, rd(m + PREV_TARGET));
    wr(start + 4, rd(eye + 4));
    wr(start + 8, rd(m + PREV_TARGET + 8));
    R(0) = eye;
    R(1) = start;
    CALL(vec_distance);
    bool from_target = (i32)R(0) >= JUMP;
    const u32 flow = mem_read32(COURSE_FLOW_WORD);
    if (!from_target && mem_read8(mem_read32(flow + CF_TRAVEL) + TRAVEL_BUSY) != 0) from_target = true;
    if (!from_target) {
        R(0) = FADE_MANAGER;
        CALL(fade_mgr_current_busy);
        from_target = R(0) != 0;
    }
    if (from_target) {
        wr(start, rd(m + TARGET));
        wr(start + 8, rd(m + TARGET + 8));
    }
    const i32 px = rd(m + PREV_TARGET);
    if (px >= -SWEEP_REACH && px <= SWEEP_REACH) {
        R(0) = mem_read32(COURSE_FLOW_WORD) + CF_COURSE;
        CALL(course_id_resolve);
        const u32 kind = R(0) == COURSE_48 ? KIND_COURSE48 : KIND_PLAIN;
        prepare_hit(hit);
        mem_write32(frame + 0, (u32)SWEEP_RADIUS);
        mem_write32(frame + 4, 0xFFFFFFFF);
        mem_write32(frame + 8, kind);
        mem_write32(frame + 12, filter);
        mem_write32(frame + 16, 1);
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        R(1) = hit;
        R(2) = eye;
        R(3) = start;
        CALL(coll_sweep_sphere);
        if (R(0) != 0) {
            copy_vec(eye, hit);
            result = 0;
        }
    }
    SP_FREE(24 + 16 + HIT_SIZE + FILTER_SIZE);
    R(0) = result;
    POP_RETURN();
}
