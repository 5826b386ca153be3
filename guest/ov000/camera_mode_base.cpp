// The base of the sixteen camera-mode objects: the default slots (an orbit
// camera that keeps its distance and angles to the target) and the family
// of small methods through which every mode reads and steers the fields of
// the manager that owns it. A mode keeps no camera state of its own beyond
// its anchor.
#include "camera_layout.h"

using namespace cam;

namespace {

// The marker counts as off screen at this angle between the view axis and
// the direction from the marker to the eye, or more.
constexpr i32 MARKER_ANGLE_LIMIT = 4096;
constexpr i32 MARKER_OFF_X = -256, MARKER_OFF_Y = -192;
constexpr u32 MARKER_POS = 12;
constexpr u32 COURSE_KIND_MARKER = 2;

u32 owner(CpuContext *ctx) { return mem_read32(R(0) + MODE_OWNER); }
void set_s16(CpuContext *ctx, u32 field) { mem_write16(owner(ctx) + field, (u16)R(1)); }
void set_s32(CpuContext *ctx, u32 field) { mem_write32(owner(ctx) + field, R(1)); }
void set_vec(CpuContext *ctx, u32 field) { copy_vec(owner(ctx) + field, R(1)); }
u32 get_s16(CpuContext *ctx, u32 field) { return (u32)(i32)(i16)mem_read16(owner(ctx) + field); }
u32 get_s32(CpuContext *ctx, u32 field) { return mem_read32(owner(ctx) + field); }

}  // namespace

// ---- Default slots ------------------------------------------------------------------

// (mode, keep flag): the target goal, and without the keep flag the target
// itself, go to the player's position plus the turned target offset; the
// anchor follows.
GUEST_FN(ov000, 0x02090898, ARM, cam_mode_enter_default) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 p = SP_ALLOC(16);
    copy_vec(p, PLAYER_POS);
    R(0) = R(4);
    R(1) = p;
    CALL(cam_mode_offset_point);
    const u32 m = mem_read32(R(4) + MODE_OWNER);
    copy_vec(m + TARGET_GOAL, p);
    if (R(5) == 0) copy_vec(m + TARGET, p);
    copy_vec(R(4) + MODE_ANCHOR, p);
    mem_write16(R(4) + MODE_ANCHOR_ANGLE, 0);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090918, ARM, cam_mode_pre_update_default) { RETURN(); }
GUEST_FN(ov000, 0x0209091C, ARM, cam_mode_spare_hook_default) { RETURN(); }

// (mode, view record): the eye at `distance` from the target along pitch
// and heading, and the look-at matrix written to the record without
// loading it into the 3D engine.
GUEST_FN(ov000, 0x02090920, ARM, cam_mode_orbit_look_at) {
    PUSH(4, 5, LR);
    R(4) = mem_read32(R(0) + MODE_OWNER);
    R(5) = R(1);
    const u32 m = R(4);
    const u32 frame = SP_ALLOC(8);
    mem_write32(frame, (u32)(i32)(i16)mem_read16(m + HEADING));
    R(0) = m + TARGET;
    R(1) = m + EYE;
    R(2) = mem_read32(m + DISTANCE);
    R(3) = (u32)(i32)(i16)mem_read16(m + PITCH);
    CALL(vec_polar_offset);
    mem_write32(frame, R(5));
    R(0) = m + EYE;
    R(1) = m + UP;
    R(2) = m + TARGET;
    R(3) = 0;
    CALL(g3_look_at);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090984, ARM, cam_mode_post_update_default) { RETURN(); }
GUEST_FN(ov000, 0x02090988, ARM, cam_mode_scene_notify_default) { RETURN(); }
GUEST_FN(ov000, 0x0209098C, ARM, cam_mode_input_a_default) { RETURN(); }
GUEST_FN(ov000, 0x02090990, ARM, cam_mode_input_b_default) { RETURN(); }
GUEST_FN(ov000, 0x02090994, ARM, cam_mode_input_c_default) { RETURN(); }
GUEST_FN(ov000, 0x02090998, ARM, cam_mode_apply_shot_default) { RETURN(); }
GUEST_FN(ov000, 0x0209099C, ARM, cam_mode_on_broadcast_default) { RETURN(); }

GUEST_FN(ov000, 0x020909A0, ARM, cam_mode_query_default) {
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x020909A8, ARM, cam_mode_prepare_default) { RETURN(); }
GUEST_FN(ov000, 0x020909AC, ARM, cam_mode_toggle_default) { RETURN(); }
GUEST_FN(ov000, 0x020909B0, ARM, cam_mode_follow_vector_default) { RETURN(); }
GUEST_FN(ov000, 0x020909B4, ARM, cam_mode_aim_point_default) { RETURN(); }

// ---- Accessors on the owner manager ----------------------------------------------------

GUEST_FN(ov000, 0x020909B8, ARM, cam_mode_get_w588) { R(0) = get_s32(ctx, DISTANCE_GOAL); RETURN(); }
GUEST_FN(ov000, 0x020909C4, ARM, cam_mode_get_s560) { R(0) = get_s16(ctx, HEADING_RATE); RETURN(); }
GUEST_FN(ov000, 0x020909D4, ARM, cam_mode_get_s552) { R(0) = get_s16(ctx, PITCH_GOAL); RETURN(); }
GUEST_FN(ov000, 0x020909E4, ARM, cam_mode_get_s554) { R(0) = get_s16(ctx, HEADING_GOAL); RETURN(); }
GUEST_FN(ov000, 0x020909F4, ARM, cam_mode_get_s556) { R(0) = get_s16(ctx, FOV_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090A04, ARM, cam_mode_vec668_ptr) { R(0) = owner(ctx) + AUX_POINT; RETURN(); }
GUEST_FN(ov000, 0x02090A10, ARM, cam_mode_vec680_ptr) { R(0) = owner(ctx) + TARGET_GOAL; RETURN(); }

GUEST_FN(ov000, 0x02090A1C, ARM, cam_mode_param_record) {
    R(0) = get_s32(ctx, MODE_ID);
    TAIL(camera_param_record);
}

// (mode, snapshot out): the newest saved camera's eye, target and field of
// view, 1; 0 with an empty history.
GUEST_FN(ov000, 0x02090A30, ARM, cam_mode_history_peek) {
    R(0) = owner(ctx);
    TAIL(camera_history_peek);
}

GUEST_FN(ov000, 0x02090A40, ARM, cam_mode_get_w708) { R(0) = get_s32(ctx, TARGET_RATE); RETURN(); }
GUEST_FN(ov000, 0x02090A4C, ARM, cam_mode_set_fov) { set_s16(ctx, FOV); RETURN(); }
GUEST_FN(ov000, 0x02090A58, ARM, cam_mode_set_pitch) { set_s16(ctx, PITCH); RETURN(); }
GUEST_FN(ov000, 0x02090A68, ARM, cam_mode_set_heading) { set_s16(ctx, HEADING); RETURN(); }
GUEST_FN(ov000, 0x02090A78, ARM, cam_mode_set_distance) { set_s32(ctx, DISTANCE); RETURN(); }
GUEST_FN(ov000, 0x02090A84, ARM, cam_mode_set_w576) { set_s32(ctx, OFFSET_Y); RETURN(); }
GUEST_FN(ov000, 0x02090A90, ARM, cam_mode_set_w580) { set_s32(ctx, OFFSET_Z); RETURN(); }
GUEST_FN(ov000, 0x02090A9C, ARM, cam_mode_set_w584) { set_s32(ctx, OFFSET_X); RETURN(); }
GUEST_FN(ov000, 0x02090AA8, ARM, cam_mode_set_target) { set_vec(ctx, TARGET); RETURN(); }
GUEST_FN(ov000, 0x02090AD8, ARM, cam_mode_set_eye) { set_vec(ctx, EYE); RETURN(); }
GUEST_FN(ov000, 0x02090B08, ARM, cam_mode_set_vec656) { set_vec(ctx, PREV_TARGET); RETURN(); }
GUEST_FN(ov000, 0x02090B38, ARM, cam_mode_set_vec644) { set_vec(ctx, PREV_EYE); RETURN(); }
GUEST_FN(ov000, 0x02090B68, ARM, cam_mode_set_s556) { set_s16(ctx, FOV_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090B78, ARM, cam_mode_set_s552) { set_s16(ctx, PITCH_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090B88, ARM, cam_mode_set_s554) { set_s16(ctx, HEADING_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090B98, ARM, cam_mode_set_w588) { set_s32(ctx, DISTANCE_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090BA4, ARM, cam_mode_set_w592) { set_s32(ctx, OFFSET_Y_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090BB0, ARM, cam_mode_set_w596) { set_s32(ctx, OFFSET_Z_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090BBC, ARM, cam_mode_set_w600) { set_s32(ctx, OFFSET_X_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090BC8, ARM, cam_mode_set_vec680) { set_vec(ctx, TARGET_GOAL); RETURN(); }
GUEST_FN(ov000, 0x02090BF8, ARM, cam_mode_set_vec668) { set_vec(ctx, AUX_POINT); RETURN(); }
GUEST_FN(ov000, 0x02090C28, ARM, cam_mode_set_s560) { set_s16(ctx, HEADING_RATE); RETURN(); }
GUEST_FN(ov000, 0x02090C38, ARM, cam_mode_set_w604) { set_s32(ctx, SMOOTH_RATE); RETURN(); }
GUEST_FN(ov000, 0x02090C44, ARM, cam_mode_set_w708) { set_s32(ctx, TARGET_RATE); RETURN(); }
GUEST_FN(ov000, 0x02090C50, ARM, cam_mode_set_w704) { set_s32(ctx, PARAM_W704); RETURN(); }

namespace {

// Adds to a pitch field and keeps it within the current record's lowest
// and highest pitch, the record looked up afresh for each bound.
template <typename Site>
void add_pitch_clamped(CpuContext *ctx, Site site_, u32 field, u32 ret1, u32 ret2) {
    const u32 mode = R(0);
    const u32 a = mem_read32(mode + MODE_OWNER) + field;
    i32 v = (i16)(u16)(mem_read16(a) + R(1));
    mem_write16(a, (u16)v);
    R(0) = mode;
    CALL(cam_mode_param_record, ret1);
    const i32 low = rd(R(0) + P_PITCH_MIN);
    if (v < low) mem_write16(a, (u16)low), v = (i16)(u16)low;
    R(0) = mode;
    CALL(cam_mode_param_record, ret2);
    const i32 high = rd(R(0) + P_PITCH_MAX);
    if (v > high) mem_write16(a, (u16)high);
}

}  // namespace

GUEST_FN(ov000, 0x02090C5C, ARM, cam_mode_add_pitch) {
    PUSH(LR);
    add_pitch_clamped(ctx, site_, PITCH, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090CE8, ARM, cam_mode_add_heading) {
    const u32 a = owner(ctx) + HEADING;
    mem_write16(a, (u16)(mem_read16(a) + R(1)));
    RETURN();
}

GUEST_FN(ov000, 0x02090D00, ARM, cam_mode_add_s552) {
    PUSH(LR);
    add_pitch_clamped(ctx, site_, PITCH_GOAL, NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090D8C, ARM, cam_mode_add_s554) {
    const u32 a = owner(ctx) + HEADING_GOAL;
    mem_write16(a, (u16)(mem_read16(a) + R(1)));
    RETURN();
}

GUEST_FN(ov000, 0x02090DA4, ARM, cam_mode_w588_ptr) { R(0) = owner(ctx) + DISTANCE_GOAL; RETURN(); }

GUEST_FN(ov000, 0x02090DB0, ARM, cam_mode_offset_point) {
    R(0) = owner(ctx);
    TAIL(camera_offset_point);
}

GUEST_FN(ov000, 0x02090DC0, ARM, cam_mode_offset_point_at) {
    R(0) = owner(ctx);
    TAIL(camera_offset_point_at);
}

GUEST_FN(ov000, 0x02090DD0, ARM, cam_mode_offset_point_goal) {
    R(2) = get_s16(ctx, HEADING_GOAL);
    TAIL(cam_mode_offset_point_at);
}

namespace {

// One frame off an animation countdown; at 0 the countdown stops and its
// running flag clears. Returns the new count.
u32 countdown(CpuContext *ctx, u32 left_field, u32 running_field) {
    const u32 m = owner(ctx);
    i32 left = (i32)((u32)rd(m + left_field) - 1);
    if (left <= 0) {
        left = 0;
        mem_write8(m + running_field, 0);
    }
    wr(m + left_field, left);
    return (u32)left;
}

}  // namespace

GUEST_FN(ov000, 0x02090DF4, ARM, cam_mode_countdown_w420) { R(0) = countdown(ctx, ANIM_LEFT, ANIM_RUNNING); RETURN(); }
GUEST_FN(ov000, 0x02090E30, ARM, cam_mode_get_w420) { R(0) = get_s32(ctx, ANIM_LEFT); RETURN(); }
GUEST_FN(ov000, 0x02090E3C, ARM, cam_mode_set_w420) { set_s32(ctx, ANIM_LEFT); RETURN(); }
GUEST_FN(ov000, 0x02090E48, ARM, cam_mode_set_b441) { mem_write8(owner(ctx) + ANIM_RUNNING, (u8)R(1)); RETURN(); }
GUEST_FN(ov000, 0x02090E54, ARM, cam_mode_countdown_w424) { R(0) = countdown(ctx, ANIM_LEFT2, ANIM_RUNNING2); RETURN(); }
GUEST_FN(ov000, 0x02090E90, ARM, cam_mode_get_w424) { R(0) = get_s32(ctx, ANIM_LEFT2); RETURN(); }
GUEST_FN(ov000, 0x02090E9C, ARM, cam_mode_set_w424) { set_s32(ctx, ANIM_LEFT2); RETURN(); }
GUEST_FN(ov000, 0x02090EA8, ARM, cam_mode_set_b442) { mem_write8(owner(ctx) + ANIM_RUNNING2, (u8)R(1)); RETURN(); }

GUEST_FN(ov000, 0x02090EB4, ARM, cam_mode_anim_set_key) {
    R(0) = owner(ctx);
    TAIL(camera_anim_key_set);
}

GUEST_FN(ov000, 0x02090EC4, ARM, cam_mode_anim_play) {
    R(0) = owner(ctx);
    TAIL(camera_anim_play);
}

GUEST_FN(ov000, 0x02090ED4, ARM, cam_mode_point_box_pad) {
    R(0) = owner(ctx);
    TAIL(camera_point_box_widen);
}

GUEST_FN(ov000, 0x02090EE4, ARM, cam_mode_fit_point_box) {
    R(0) = owner(ctx);
    R(1) = R(0) + POINT_BOX;
    TAIL(camera_fit_box);
}

GUEST_FN(ov000, 0x02090EF8, ARM, cam_mode_set_b749) { mem_write8(owner(ctx) + BOX_VALID, (u8)R(1)); RETURN(); }

GUEST_FN(ov000, 0x02090F04, ARM, cam_mode_point_box_reset) {
    R(0) = owner(ctx);
    TAIL(camera_point_box_reset);
}

// The course marker's screen position for the touch map, on courses of kind
// 2 only; a marker behind the camera (a wide angle between the view axis
// and the marker-to-eye direction) parks off screen.
GUEST_FN(ov000, 0x02090F14, ARM, cam_mode_update_marker) {
    PUSH(4, 5, LR);
    R(4) = mem_read32(R(0) + MODE_OWNER);
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    if (R(0) != COURSE_KIND_MARKER) POP_RETURN();
    R(5) = mem_read32(MARKER_POINT_WORD) + MARKER_POS;
    const u32 frame = SP_ALLOC(32);
    const u32 d = frame, v = frame + 12, xy = frame + 24;
    R(0) = R(4) + EYE;
    R(1) = R(5);
    R(2) = d;
    CALL(vec_sub);
    R(0) = R(4);
    R(1) = v;
    CALL(camera_view_axis_z);
    R(0) = d;
    R(1) = v;
    CALL(vec_angle_between);
    i32 x = MARKER_OFF_X, y = MARKER_OFF_Y;
    if ((i32)R(0) < MARKER_ANGLE_LIMIT) {
        R(0) = R(5);
        R(1) = xy;
        R(2) = xy + 4;
        CALL(g3d_world_to_screen);
        x = rd(xy);
        y = rd(xy + 4);
    }
    wr(R(4) + MARKER_X, x);
    wr(R(4) + MARKER_Y, y);
    SP_FREE(32);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02090FE4, ARM, cam_mode_dtor) { RETURN(); }

GUEST_FN(ov000, 0x02090FE8, ARM, cam_mode_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
