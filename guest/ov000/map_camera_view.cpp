// Map objects in the cells the active camera sees: the first one on
// screen, the first one under a point, the nearest one a sphere hits; and
// a screen pixel carried along the line of sight onto the ground plane.
#include "camera_layout.h"

using namespace cam;

namespace {

// The ground plane y = 0: a function-local static with its guard bit.
constexpr u32 GROUND_PLANE = 0x020E24B0, GROUND_PLANE_GUARD = 0x020EC964;
// Behind the near point the answer lies 0.1 of the way along the sight line.
constexpr u32 BEHIND_STEP = 410;

// MapObjectBase fields and slots.
constexpr u32 MO_FLAGS = 4, MO_SEARCH_VALUE = 18, MO_POSITION = 24;
constexpr u32 FLAG_SEARCHABLE = 0x4;
constexpr u32 SLOT_SCREEN_RADIUS = 23, SLOT_SCREEN_HEIGHT = 24;
constexpr u32 ON_SCREEN_MODE = 2;

// Frame of the searches: ranges, a cell, a sphere.
constexpr u32 FRAME = 32, F_RANGE_X = 0, F_RANGE_Z = 4, F_CELL = 8, F_SPHERE = 12;

// The active manager's visible columns and rows into the frame.
void visible_ranges(CpuContext *ctx, auto site_, u32 frame, u32 ret_active, u32 ret_x, u32 ret_z) {
    R(0) = mem_read32(HOLDER_WORD);
    CALL(camera_holder_active, ret_active);
    const u32 manager = R(0);
    R(0) = frame + F_RANGE_X;
    R(1) = manager;
    CALL(camera_cell_range_x, ret_x);
    R(0) = frame + F_RANGE_Z;
    R(1) = manager;
    CALL(camera_cell_range_z, ret_z);
}

struct Range {
    i32 c0, c1, w0, w1;
};

// The visible rectangle clamped to the grid of the holder's map.
Range clamped_ranges(CpuContext *ctx, auto site_, u32 holder, u32 frame, u32 ret_w, u32 ret_h) {
    Range r{mem_read8(frame + F_RANGE_X), mem_read8(frame + F_RANGE_X + 1), mem_read8(frame + F_RANGE_Z),
            mem_read8(frame + F_RANGE_Z + 1)};
    R(0) = holder;
    CALL(scene_map_width, ret_w);
    const i32 width = (i32)R(0);
    R(0) = holder;
    CALL(scene_map_height, ret_h);
    const i32 height = (i32)R(0);
    if (r.c0 <= 0) r.c0 = 0;
    if (r.c1 >= width) r.c1 = width - 1;
    if (r.w0 <= 0) r.w0 = 0;
    if (r.w1 >= height) r.w1 = height - 1;
    return r;
}

// The searchable object on a cell, or 0.
u32 searchable_at(CpuContext *ctx, auto site_, u32 frame, i32 column, i32 row, u32 ret) {
    mem_write8(frame + F_CELL, (u8)column);
    mem_write8(frame + F_CELL + 1, (u8)row);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = frame + F_CELL;
    CALL(scene_vcall_slot30, ret);
    const u32 obj = R(0);
    return obj != 0 && (mem_read32(obj + MO_FLAGS) & FLAG_SEARCHABLE) != 0 ? obj : 0;
}

}  // namespace

// (-, out position) -> the search value of the first object on screen, or 0.
// Columns ascending, rows from the last down.
GUEST_FN(ov000, 0x020850A8, ARM, camera_view_find_object_on_screen) {
    PUSH(4-11, LR);
    R(4) = R(1);
    const u32 out = R(4);
    const u32 frame = SP_ALLOC(FRAME);
    visible_ranges(ctx, site_, frame, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    const i32 c0 = mem_read8(frame + F_RANGE_X), c1 = mem_read8(frame + F_RANGE_X + 1);
    const i32 w0 = mem_read8(frame + F_RANGE_Z), w1 = mem_read8(frame + F_RANGE_Z + 1);
    for (i32 column = c0; column <= c1; column++) {
        LOOP_BACK();
        for (i32 row = w1; row >= w0; row--) {
            LOOP_BACK();
            const u32 obj = searchable_at(ctx, site_, frame, column, row, NEXT_SITE());
            if (obj == 0) continue;
            const u32 sphere = frame + F_SPHERE;
            R(0) = obj;
            CALL_REG(vslot(obj, SLOT_SCREEN_HEIGHT));
            mem_write32(sphere + 0, mem_read32(obj + MO_POSITION + 0));
            mem_write32(sphere + 4, mem_read32(obj + MO_POSITION + 4) + R(0));
            mem_write32(sphere + 8, mem_read32(obj + MO_POSITION + 8));
            R(0) = obj;
            CALL_REG(vslot(obj, SLOT_SCREEN_RADIUS));
            mem_write32(sphere + 12, R(0));
            R(0) = sphere;
            R(1) = ON_SCREEN_MODE;
            CALL(touch_on_sphere_rec);
            if (R(0) == 0) continue;
            copy_vec(out, obj + MO_POSITION);
            SP_FREE(FRAME);
            R(0) = (u32)(i32)(i8)mem_read8(obj + MO_SEARCH_VALUE);
            POP_RETURN();
        }
    }
    SP_FREE(FRAME);
    R(0) = 0;
    POP_RETURN();
}

// (holder, point, out position) -> the search value of the first object
// the point hits, or 0
GUEST_FN(ov000, 0x0208521C, ARM, camera_view_find_object_at_point) {
    PUSH(4-11, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 holder = R(4), point = R(5), out = R(6);
    const u32 frame = SP_ALLOC(FRAME);
    visible_ranges(ctx, site_, frame, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    const Range r = clamped_ranges(ctx, site_, holder, frame, NEXT_SITE(), NEXT_SITE());
    for (i32 column = r.c0; column <= r.c1; column++) {
        LOOP_BACK();
        for (i32 row = r.w0; row <= r.w1; row++) {
            LOOP_BACK();
            const u32 obj = searchable_at(ctx, site_, frame, column, row, NEXT_SITE());
            if (obj == 0) continue;
            R(0) = obj;
            R(1) = point;
            CALL(map_object_hit_point);
            if (R(0) == 0) continue;
            copy_vec(out, obj + MO_POSITION);
            SP_FREE(FRAME);
            R(0) = (u32)(i32)(i8)mem_read8(obj + MO_SEARCH_VALUE);
            POP_RETURN();
        }
    }
    SP_FREE(FRAME);
    R(0) = 0;
    POP_RETURN();
}

// (holder, sphere, in/out distance) -> the nearest object the sphere hits
// closer than the distance word, or 0
GUEST_FN(ov000, 0x0208539C, ARM, camera_view_find_nearest_hit_object) {
    PUSH(4-11, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 holder = R(4), sphere = R(5), distance = R(6);
    const u32 frame = SP_ALLOC(FRAME);
    visible_ranges(ctx, site_, frame, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    const Range r = clamped_ranges(ctx, site_, holder, frame, NEXT_SITE(), NEXT_SITE());
    u32 best = 0;
    for (i32 column = r.c0; column <= r.c1; column++) {
        LOOP_BACK();
        for (i32 row = r.w0; row <= r.w1; row++) {
            LOOP_BACK();
            const u32 obj = searchable_at(ctx, site_, frame, column, row, NEXT_SITE());
            if (obj == 0) continue;
            R(0) = obj + MO_POSITION;
            R(1) = sphere;
            CALL(vec_distance);
            const i32 d = (i32)R(0);
            if (d >= (i32)mem_read32(distance)) continue;
            R(0) = obj;
            R(1) = sphere;
            CALL(map_object_hit_sphere);
            if (R(0) == 0) continue;
            best = obj;
            mem_write32(distance, (u32)d);
        }
    }
    SP_FREE(FRAME);
    R(0) = best;
    POP_RETURN();
}

// (-, screen x, screen y, out) -> 0 ahead, 1 behind the near point, -1 none
GUEST_FN(ov000, 0x02084CEC, ARM, screen_point_to_ground) {
    PUSH(4-7, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    const u32 x = R(4), y = R(5), out = R(6);
    // Near point, far point, direction, t.
    const u32 frame = SP_ALLOC(48), near_pt = frame + 4, far_pt = frame + 16, dir = frame + 28, t = frame + 40;
    mem_write32(frame + 0, far_pt);
    R(0) = mem_read32(mem_read32(HOLDER_WORD) + HOLDER_MANAGER0);
    R(1) = x;
    R(2) = y;
    R(3) = near_pt;
    CALL(camera_screen_to_world);
    if (R(0) == 0xFFFFFFFF) {
        SP_FREE(48);
        POP_RETURN();
    }
    if ((mem_read32(GROUND_PLANE_GUARD) & 1) == 0) {
        mem_write32(GROUND_PLANE + 0, 0);
        mem_write32(GROUND_PLANE + 4, 4096);
        mem_write32(GROUND_PLANE + 8, 0);
        mem_write32(GROUND_PLANE + 12, 0);
        mem_write32(GROUND_PLANE_GUARD, mem_read32(GROUND_PLANE_GUARD) | 1);
    }
    R(0) = far_pt;
    R(1) = near_pt;
    R(2) = dir;
    CALL(vec_sub);
    R(0) = GROUND_PLANE;
    R(1) = near_pt;
    R(2) = dir;
    R(3) = t;
    CALL(ray_plane_intersect);
    if (R(0) == 0) {
        SP_FREE(48);
        R(0) = 0xFFFFFFFF;
        POP_RETURN();
    }
    const i32 tv = (i32)mem_read32(t);
    R(0) = tv >= 0 ? (u32)tv : BEHIND_STEP;
    R(1) = dir;
    R(2) = near_pt;
    R(3) = out;
    CALL(vec_mul_add);
    SP_FREE(48);
    R(0) = tv >= 0 ? 0 : 1;
    POP_RETURN();
}
