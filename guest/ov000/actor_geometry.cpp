// Geometry every actor shares: its body spheres in the world, distances and
// yaws to the player or a point, a horizontal step toward a point, gravity,
// ground following, the map push vector, a screen test of its top and its
// entry in the depth-sorted draw list.
#include "../main/game_random.h"
#include "guest.h"

namespace {

constexpr u32 PLAYER_POS = 0x027E0F94;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 DRAW_SORT_LIST = 0x020E9C28;

// ActorBase.
constexpr u32 AB_POS = 72, AB_PREV = 84, AB_VEL_Y = 100, AB_GRAVITY = 108, AB_MAX_FALL = 112,
              AB_YAW = 120, AB_BODY = 124, AB_RADIUS = 136, AB_SHAPE2 = 140, AB_PUSH = 328;
constexpr u32 VS_SORTED_DRAW = 43;
constexpr u32 REACH_MARGIN = 4096;
constexpr u32 SCREEN_MARGIN = 8;


// The shape {offset x, y, z, radius} at `shape` turned by the yaw about the
// vertical axis and placed at the position; each product rounded on its own.
void shape_to_world(u32 actor, u32 shape, u32 out) {
    const u32 i = mem_read16(actor + AB_YAW) >> 4;
    const i32 s = sine_table::sin_at(i);
    const i32 c = sine_table::cos_at(i);
    const i32 ox = (i32)mem_read32(shape + 0), oy = (i32)mem_read32(shape + 4), oz = (i32)mem_read32(shape + 8);
    mem_write32(out + 12, mem_read32(shape + 12));
    mem_write32(out + 0, mem_read32(actor + AB_POS + 0) + (u32)rmul(oz, s) + (u32)rmul(ox, c));
    mem_write32(out + 4, mem_read32(actor + AB_POS + 4) + (u32)oy);
    mem_write32(out + 8, mem_read32(actor + AB_POS + 8) + (u32)rmul(oz, c) + (u32)rmul((i32)(0u - (u32)s), ox));
}

}  // namespace

GUEST_FN(ov000, 0x020C2784, ARM, actor_player_in_reach) {
    PUSH(LR);
    const u32 actor = R(0);
    CALL(actor_distance_to_player);
    R(0) = (i32)R(0) < (i32)(mem_read32(actor + AB_RADIUS) + REACH_MARGIN) ? 1 : 0;
    POP_RETURN();
}

// Horizontal distance: both points taken at height 0.
GUEST_FN(ov000, 0x020C282C, ARM, actor_xz_distance_to_point) {
    PUSH(LR);
    const u32 actor = R(0), p = R(1);
    const u32 a = SP_ALLOC(28), b = a + 12;
    mem_write32(a + 0, mem_read32(actor + AB_POS + 0));
    mem_write32(a + 4, 0);
    mem_write32(a + 8, mem_read32(actor + AB_POS + 8));
    mem_write32(b + 0, mem_read32(p + 0));
    mem_write32(b + 4, 0);
    mem_write32(b + 8, mem_read32(p + 8));
    R(0) = a;
    R(1) = b;
    CALL(vec_distance);
    SP_FREE(28);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C2874, ARM, actor_distance_to_player) {
    R(0) = R(0) + AB_POS;
    R(1) = PLAYER_POS;
    TAIL(vec_distance);
}

GUEST_FN(ov000, 0x020C288C, ARM, actor_xz_distance_to_player) {
    R(1) = PLAYER_POS;
    TAIL(actor_xz_distance_to_point);
}

// A point straight above or below keeps the actor's own yaw.
GUEST_FN(ov000, 0x020C28D8, ARM, actor_yaw_to_point) {
    const u32 actor = R(0), p = R(1);
    const u32 dx = mem_read32(p + 0) - mem_read32(actor + AB_POS + 0);
    const u32 dz = mem_read32(p + 8) - mem_read32(actor + AB_POS + 8);
    if (dx == 0 && dz == 0) {
        R(0) = (u32)(i32)(i16)mem_read16(actor + AB_YAW);
        RETURN();
    }
    PUSH(LR);
    R(0) = dx;
    R(1) = dz;
    CALL(fx_atan2);
    R(0) = (u32)(i32)(i16)R(0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C2914, ARM, actor_yaw_to_player) {
    R(1) = PLAYER_POS;
    TAIL(actor_yaw_to_point);
}

// (actor, target, out, limit): out = the horizontal step toward the target,
// at most limit long.
GUEST_FN(ov000, 0x020C2928, ARM, actor_xz_step_toward) {
    PUSH(LR);
    const u32 actor = R(0), t = R(1), out = R(2), limit = R(3);
    mem_write32(out + 0, mem_read32(t + 0) - mem_read32(actor + AB_POS + 0));
    mem_write32(out + 4, 0);
    mem_write32(out + 8, mem_read32(t + 8) - mem_read32(actor + AB_POS + 8));
    R(0) = actor;
    R(1) = t;
    CALL(actor_xz_distance_to_point);
    const u32 d = R(0);
    R(0) = out;
    R(1) = (i32)d < (i32)limit ? d : limit;
    CALL(vec_set_length_or_random);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C2978, ARM, actor_clear_push) {
    for (u32 k = 0; k < 12; k += 4) mem_write32(R(0) + AB_PUSH + k, 0);
    RETURN();
}

GUEST_FN(ov000, 0x020C298C, ARM, actor_push_longer_than) {
    PUSH(LR);
    const u32 value = R(1);
    R(0) = R(0) + AB_PUSH;
    CALL(vec_length);
    R(0) = (i32)R(0) > (i32)value ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C29AC, ARM, actor_shape_world) {
    shape_to_world(R(0), R(0) + AB_BODY, R(1));
    RETURN();
}

GUEST_FN(ov000, 0x020C2AA0, ARM, actor_shape2_world) {
    shape_to_world(R(0), R(0) + AB_SHAPE2, R(1));
    RETURN();
}

// (actor, view): whether the top of the body sphere is on that view's screen.
GUEST_FN(ov000, 0x020C2FA4, ARM, actor_top_on_screen) {
    const u32 actor = R(0), view = R(1);
    const i32 r = (i32)mem_read32(actor + AB_RADIUS);
    if (r < 0) {
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    const u32 p = SP_ALLOC(20);
    mem_write32(p + 0, mem_read32(actor + AB_POS + 0));
    mem_write32(p + 4, mem_read32(actor + AB_POS + 4) + (u32)r);
    mem_write32(p + 8, mem_read32(actor + AB_POS + 8));
    R(0) = p;
    R(1) = (u32)r;
    R(2) = SCREEN_MARGIN;
    if (view != 0)
        CALL(touch_started_on_sphere);
    else
        CALL(touch_on_sphere);
    SP_FREE(20);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3010, ARM, actor_apply_gravity) {
    const u32 actor = R(0);
    i32 vy = (i32)(mem_read32(actor + AB_VEL_Y) - mem_read32(actor + AB_GRAVITY));
    const i32 floor = (i32)(0u - mem_read32(actor + AB_MAX_FALL));
    if (vy < floor) vy = floor;
    mem_write32(actor + AB_VEL_Y, (u32)vy);
    RETURN();
}

// Puts an actor at or below the ground onto it; velocity is left alone.
GUEST_FN(ov000, 0x020C3034, ARM, actor_ground_follow) {
    PUSH(LR);
    const u32 actor = R(0);
    const u32 pos = SP_ALLOC(28), prev = pos + 12;
    for (u32 k = 0; k < 12; k += 4) {
        mem_write32(pos + k, mem_read32(actor + AB_POS + k));
        mem_write32(prev + k, mem_read32(actor + AB_PREV + k));
    }
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = pos;
    R(2) = prev;
    R(3) = 0;
    CALL(scene_ground_height_from);
    SP_FREE(28);
    const u32 h = R(0);
    if ((i32)mem_read32(actor + AB_POS + 4) <= (i32)h) {
        mem_write32(actor + AB_POS + 4, h);
        R(0) = 1;
    } else {
        R(0) = 0;
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3160, ARM, actor_draw_sort_add) {
    PUSH(LR);
    const u32 actor = R(0);
    SP_ALLOC(12);
    mem_write32(SP, actor);
    R(0) = DRAW_SORT_LIST;
    R(2) = actor + AB_POS;
    R(3) = FN_PTR(actor_draw_sort_callback);
    CALL(draw_sort_list_add);
    SP_FREE(12);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C3188, ARM, actor_draw_sort_callback) {
    PUSH(LR);
    CALL_REG(vslot(R(0), VS_SORTED_DRAW));
    POP_RETURN();
}
