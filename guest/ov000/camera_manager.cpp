// The camera holder and the per-screen camera manager: the holder picks the
// active manager from the current state's flag byte and forwards to one or
// both managers; the manager runs its active mode around the easing of
// distance, offsets, angles, field of view and target toward their goals,
// plays the camera animation for the animated modes, adds the shake and
// keeps the previous frame's eye and target.
//
// Before the first mode entry `active` is 16, one past the sixteen mode
// objects, and entry 10 holds no object outside battle: the frame update
// and the forwarders to the active mode do nothing while the entry they
// would call holds no object, instead of calling through a null object.
#include "camera_layout.h"
#include "game_hooks.h"

using namespace cam;

namespace {

constexpr i32 MODE_FRAMES_MAX = 300;
constexpr u32 NO_STEP_LIMIT = 0x7FFFFFFF;
constexpr u32 SHAKE_CHANNELS = 4;  // word of the shake object: running channels in bits 0-1
// The animation's seven curves, 80 bytes apart: eye x, y, z, target x, y, z,
// field of view in degrees.
constexpr u32 ANIM_CURVES = 44, ANIM_CURVE_STRIDE = 80, CURVE_EVAL_SLOT = 5;
// 65536 / 360 as a 32.32 number: degrees to 16-bit angle units.
constexpr i64 DEGREES_TO_ANGLE_INT = 182, DEGREES_TO_ANGLE_FRAC = 0x0B60B60B;
constexpr u32 ONE = 4096, FRAMES_PER_SECOND = 30;

u32 manager_n(u32 holder, u32 n) { return mem_read32(holder + HOLDER_MANAGER0 + 4 * n); }

// Bit 0 of the current state's flag byte: manager 1 is the active one.
u32 active_is_manager1() { return mem_read8(STATE_FLAGS + mem_read32(STATE_WORD)) & 1; }

}  // namespace

// ---- Camera holder ---------------------------------------------------------------

GUEST_FN(ov000, 0x0208AE34, ARM, camera_holder_reset_both) {
    PUSH(4, LR);
    R(4) = R(0);
    // Both resets first, then both mode entries, manager 0 first each time.
    R(0) = manager_n(R(4), 0);
    CALL_REG(vslot(R(0), MGR_RESET));
    R(0) = manager_n(R(4), 1);
    CALL_REG(vslot(R(0), MGR_RESET));
    R(0) = manager_n(R(4), 0);
    R(1) = 0;
    CALL(camera_set_mode_default);
    R(0) = manager_n(R(4), 1);
    R(1) = 0;
    CALL(camera_set_mode_default);
    POP_RETURN();
}

// (holder, screen index, word): the manager of that screen, whichever is
// active, runs its frame with the word.
GUEST_FN(ov000, 0x0208B0BC, ARM, camera_holder_frame_update) {
    PUSH(LR);
    R(0) = manager_n(R(0), R(1));
    R(1) = R(2);
    CALL_REG(vslot(R(0), MGR_FRAME_UPDATE));
    POP_RETURN();
}

// The map switch tells the active mode of both managers.
GUEST_FN(ov000, 0x0208B0DC, ARM, camera_holder_active_slot7) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = manager_n(R(4), 0);
    CALL(camera_active_mode_vcall_slot7);
    R(0) = manager_n(R(4), 1);
    CALL(camera_active_mode_vcall_slot7);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B0F8, ARM, camera_holder_inactive) {
    R(0) = manager_n(R(0), active_is_manager1() ? 0 : 1);
    RETURN();
}

GUEST_FN(ov000, 0x0208B120, ARM, camera_holder_active) {
    R(0) = manager_n(R(0), active_is_manager1() ? 1 : 0);
    RETURN();
}

// The sea scene's stylus input to the active manager's mode: r1-r3 pass on.
GUEST_FN(ov000, 0x0208B148, ARM, camera_holder_active_slot8) {
    PUSH(LR);
    const u32 a = R(1), b = R(2), c = R(3);
    CALL(camera_holder_active);
    R(1) = a, R(2) = b, R(3) = c;
    CALL(camera_active_mode_vcall_slot8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B170, ARM, camera_holder_active_slot9) {
    PUSH(LR);
    const u32 a = R(1), b = R(2), c = R(3);
    CALL(camera_holder_active);
    R(1) = a, R(2) = b, R(3) = c;
    CALL(camera_active_mode_vcall_slot9);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208B198, ARM, camera_holder_active_slot10) {
    PUSH(LR);
    const u32 a = R(1), b = R(2), c = R(3);
    CALL(camera_holder_active);
    R(1) = a, R(2) = b, R(3) = c;
    CALL(camera_active_mode_vcall_slot10);
    POP_RETURN();
}

// ---- Camera base class -------------------------------------------------------------

// (this, s16 fov, aspect, near; stack: far, W scale, stored W scale). The
// four frustum planes need no construction.
GUEST_FN(ov000, 0x0208DDA4, ARM, camera_base_ctor) {
    const u32 self = R(0);
    mem_write32(self, BASE_VTABLE);
    mem_write16(self + FOV, (u16)R(1));
    mem_write32(self + ASPECT, R(2));
    mem_write32(self + NEAR, R(3));
    mem_write32(self + FAR, STACK_ARG(4));
    mem_write32(self + SCALE_W, STACK_ARG(5));
    mem_write32(self + SCALE_W_STORED, STACK_ARG(6));
    RETURN();
}

// The base holds nothing to release.
GUEST_FN(ov000, 0x0208DE10, ARM, camera_base_dtor_complete) { RETURN(); }

GUEST_FN(ov000, 0x0208DE38, ARM, camera_base_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(camera_base_dtor);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208DE68, ARM, camera_base_dtor) { RETURN(); }

GUEST_FN(ov000, 0x0208DE90, ARM, camera_base_projection_refresh) {
    PUSH(LR);
    CALL_REG(vslot(R(0), MGR_PROJECTION));
    POP_RETURN();
}

// ---- Camera manager ------------------------------------------------------------------

GUEST_FN(ov000, 0x02086C74, ARM, camera_manager_reset) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 m = R(4);
    R(0) = mem_read32(m + HISTORY);
    CALL(camera_history_reset);
    R(0) = mem_read32(m + SHAKE);
    CALL(camera_shake_reset);
    copy_vec(m + TARGET, PLAYER_POS);
    R(0) = m;
    CALL(camera_base_projection_refresh);
    mem_write32(m + ANIM_LEFT, 0);
    mem_write32(m + ANIM_LEFT2, 0);
    mem_write32(m + ACTIVE, 0);
    mem_write32(m + MODE_ID, 0);
    for (R(5) = 0; R(5) < MODE_COUNT; R(5)++) {
        LOOP_BACK();
        const u32 mode = mode_object(m, R(5));
        if (mode == 0) continue;
        R(0) = mode;
        R(1) = 0;
        R(2) = 0;
        R(3) = 1;
        CALL_REG(vslot(mode, SLOT_ENTER));
    }
    R(0) = m;
    CALL(camera_point_box_reset);
    copy_vec(m + GROUND_BOX, m + TARGET);
    copy_vec(m + GROUND_BOX + 12, m + TARGET);
    POP_RETURN();
}

// (manager, frame word). Every step that calls the active mode looks the
// entry up again: a mode may switch the camera from inside its own step.
GUEST_FN(ov000, 0x02086D48, ARM, camera_frame_update) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 m = R(4);
    if (active_mode(m) == 0) POP_RETURN();
    const i32 eye[3] = {rd(m + EYE), rd(m + EYE + 4), rd(m + EYE + 8)};
    const i32 target[3] = {rd(m + TARGET), rd(m + TARGET + 4), rd(m + TARGET + 8)};
    i32 frames = rd(m + MODE_FRAMES) + 1;
    if (frames >= MODE_FRAMES_MAX) frames = MODE_FRAMES_MAX;
    wr(m + MODE_FRAMES, frames);
    R(0) = mem_read32(m + SHAKE);
    CALL(camera_shake_update);
    u32 mode = active_mode(m);
    if (mode != 0) {
        R(0) = mode;
        R(1) = R(5);
        CALL_REG(vslot(mode, SLOT_PRE_UPDATE));
    }
    R(0) = m;
    CALL(camera_smooth_update);
    mode = active_mode(m);
    if (mode != 0) {
        R(0) = mode;
        CALL_REG(vslot(mode, SLOT_POST_UPDATE));
    }
    R(0) = m;
    R(1) = R(5);
    CALL(camera_refresh);
    R(0) = m;
    CALL(camera_visible_box_update);
    for (u32 i = 0; i < 3; i++) {
        wr(m + PREV_EYE + 4 * i, eye[i]);
        wr(m + PREV_TARGET + 4 * i, target[i]);
    }
    POP_RETURN();
}

// The forwarders to the active mode: r0 becomes the mode object, the other
// argument registers pass on, the mode's r0 comes back. An entry without an
// object answers 0.
GUEST_FN(ov000, 0x02086E20, ARM, camera_active_mode_vcall_slot7) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) { R(0) = 0; RETURN(); }
    PUSH(LR);
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_SCENE_NOTIFY));
    POP_RETURN();
}

// The view build. The game layer's free-camera orbit wraps it and may turn
// the eye and rewrite the view afterwards.
void camera_manager_update_orig(CpuContext *ctx);
GUEST_FN(ov000, 0x02087040, ARM, camera_manager_update) { hook_camera_orbit(ctx, camera_manager_update_orig); }

GUEST_BODY(camera_manager_update_orig) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) RETURN();
    push_regs(ctx, REGS(LR));
    R(1) = R(0) + VIEW;
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_UPDATE_VIEW), 0x02087058);
    RETURN_TO(pop_regs(ctx, REGS(PC)));
}

GUEST_FN(ov000, 0x02087064, ARM, camera_projection_apply) { TAIL(camera_build_projection); }

// (manager, state record): words +4 to +36; word +0 is the caller's.
GUEST_FN(ov000, 0x02087CD4, ARM, camera_state_get) {
    const u32 m = R(0), s = R(1);
    mem_write32(s + ST_ACTIVE, mem_read32(m + ACTIVE));
    mem_write32(s + ST_SCALE_W, mem_read32(m + SCALE_W));
    wr(s + ST_FOV, (i16)mem_read16(m + FOV));
    wr(s + ST_PITCH, (i16)mem_read16(m + PITCH));
    wr(s + ST_HEADING, (i16)mem_read16(m + HEADING));
    mem_write32(s + ST_DISTANCE, mem_read32(m + DISTANCE));
    mem_write32(s + ST_OFFSET_Z, mem_read32(m + OFFSET_Z));
    mem_write32(s + ST_OFFSET_Y, mem_read32(m + OFFSET_Y));
    mem_write32(s + ST_OFFSET_X, mem_read32(m + OFFSET_X));
    RETURN();
}

// (manager, value): every mode object gets the value, the missing entry 10
// outside battle skipped.
GUEST_FN(ov000, 0x02087D38, ARM, camera_modes_broadcast) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    for (R(6) = 0; R(6) < MODE_COUNT; R(6)++) {
        LOOP_BACK();
        const u32 mode = mode_object(R(4), R(6));
        if (mode == 0) continue;
        R(0) = mode;
        R(1) = R(5);
        CALL_REG(vslot(mode, SLOT_BROADCAST));
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x02087D78, ARM, camera_active_mode_vcall_slot13) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) { R(0) = 0; RETURN(); }
    PUSH(LR);
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_QUERY));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02087F60, ARM, camera_active_mode_vcall_slot16) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) { R(0) = 0; RETURN(); }
    PUSH(LR);
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_FOLLOW_VECTOR));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02087F80, ARM, camera_active_mode_vcall_slot17) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) { R(0) = 0; RETURN(); }
    PUSH(LR);
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_AIM_POINT));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020883F4, ARM, camera_active_mode_vcall_slot8) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) { R(0) = 0; RETURN(); }
    PUSH(LR);
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_INPUT_A));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02088414, ARM, camera_active_mode_vcall_slot9) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) { R(0) = 0; RETURN(); }
    PUSH(LR);
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_INPUT_B));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02088434, ARM, camera_active_mode_vcall_slot10) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) { R(0) = 0; RETURN(); }
    PUSH(LR);
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_INPUT_C));
    POP_RETURN();
}

// (manager, shot record): the cutscene player's shot goes to the active
// mode, then the view, the frustum and the visible ground follow at once.
GUEST_FN(ov000, 0x02089AF0, ARM, camera_active_mode_vcall_slot11) {
    const u32 mode = active_mode(R(0));
    if (mode == 0) { R(0) = 0; RETURN(); }
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mode;
    CALL_REG(vslot(mode, SLOT_APPLY_SHOT));
    R(0) = R(4);
    R(1) = 1;
    CALL(camera_refresh);
    R(0) = R(4);
    CALL(camera_visible_box_update);
    POP_RETURN();
}

namespace {

// Adds the target offset turned by a heading to the point: side offset x
// and forward offset z turn, the up offset y does not.
template <typename Site>
void offset_point(CpuContext *ctx, Site site_, u32 m, u32 point, u32 angle, u32 ret) {
    const i32 s = sine_table::sin_of(angle), c = sine_table::cos_of(angle);
    const i32 ox = rd(m + OFFSET_X), oy = rd(m + OFFSET_Y), oz = rd(m + OFFSET_Z);
    const u32 v = SP_ALLOC(16);
    wr(v + 0, (i32)((u32)rmul(ox, c) + (u32)rmul(oz, s)));
    wr(v + 4, oy);
    wr(v + 8, (i32)((u32)rmul(oz, c) - (u32)rmul(ox, s)));
    R(0) = point;
    R(1) = v;
    R(2) = point;
    CALL(vec_add, ret);
    SP_FREE(16);
}

}  // namespace

GUEST_FN(ov000, 0x02089B34, ARM, camera_offset_point) {
    PUSH(LR);
    offset_point(ctx, site_, R(0), R(1), mem_read16(R(0) + HEADING), NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x02089BF0, ARM, camera_offset_point_at) {
    PUSH(LR);
    offset_point(ctx, site_, R(0), R(1), R(2), NEXT_SITE());
    POP_RETURN();
}

// The easing toward the goals, the camera animation of the animated modes
// and the shake.
GUEST_FN(ov000, 0x02089CAC, ARM, camera_smooth_update) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 m = R(4);

    // Sets eye, target and field of view from the animation's curves at the
    // time elapsed since `remaining` frames were left. Without an animation
    // attached there is nothing to play.
    auto play = [&](i32 remaining) {
        R(5) = mem_read32(m + ANIM);
        if (R(5) == 0) return;
        R(0) = R(5);
        CALL(camera_anim_length);
        const i32 total = (i32)R(0);
        R(0) = ONE;
        R(1) = ONE * FRAMES_PER_SECOND;
        CALL(fx_div_32_32);
        const u64 per_frame = (u64)R(1) << 32 | R(0);
        const i64 elapsed = (i32)((u32)(total - remaining) * ONE);
        R(6) = (u32)(((u64)elapsed * per_frame + 0x80000000ull) >> 32);  // 20.12 seconds
        auto curve = [&](u32 k) {
            const u32 c = R(5) + ANIM_CURVES + ANIM_CURVE_STRIDE * k;
            R(0) = c;
            R(1) = R(6);
            CALL_REG(vslot(c, CURVE_EVAL_SLOT));
            return (i32)R(0);
        };
        const i64 degrees = curve(6);
        const u32 high = (u32)(degrees * DEGREES_TO_ANGLE_INT + ((degrees * DEGREES_TO_ANGLE_FRAC) >> 32));
        mem_write16(m + FOV, (u16)asr_reg(high + 2048, 12));
        const i32 ez = curve(2), ey = curve(1), ex = curve(0);
        wr(m + EYE, ex), wr(m + EYE + 4, ey), wr(m + EYE + 8, ez);
        const i32 tz = curve(5), ty = curve(4), tx = curve(3);
        wr(m + TARGET, tx), wr(m + TARGET + 4, ty), wr(m + TARGET + 8, tz);
    };
    auto smooth32 = [&](u32 field, u32 goal) {
        const u32 frame = SP_ALLOC(8);
        mem_write32(frame, NO_STEP_LIMIT);
        R(0) = m + field;
        R(1) = mem_read32(m + goal);
        R(2) = mem_read32(m + SMOOTH_RATE);
        R(3) = 0;
        CALL(approach_s32_smooth);
        SP_FREE(8);
    };

    const u32 active = mem_read32(m + ACTIVE);
    const i32 left = rd(m + ANIM_LEFT), left2 = rd(m + ANIM_LEFT2);
    switch (active) {
    case 4:
        break;
    case 5:
    case 13: {
        const u32 hold = active == 5 ? 28 : 24;
        if (rd(mode_object(m, active) + hold) <= 0 && left >= 0) play(left);
        break;
    }
    case 6:
    case 12:
        if (rd(mode_object(m, active) + 24) <= 0) {
            if (left >= 0)
                play(left);
            else if (left2 >= 0)
                play(left2);
        }
        break;
    default: {
        smooth32(DISTANCE, DISTANCE_GOAL);
        smooth32(OFFSET_X, OFFSET_X_GOAL);
        smooth32(OFFSET_Y, OFFSET_Y_GOAL);
        smooth32(OFFSET_Z, OFFSET_Z_GOAL);
        R(0) = m + PITCH;
        R(1) = (u32)(i32)(i16)mem_read16(m + PITCH_GOAL);
        R(2) = (u32)(i32)(i16)(u16)((u32)(i32)(i16)mem_read16(m + PITCH_RATE) * 40);
        CALL(approach_s16);
        R(0) = m + HEADING;
        R(1) = (u32)(i32)(i16)mem_read16(m + HEADING_GOAL);
        R(2) = (u32)(i32)(i16)(u16)((u32)(i32)(i16)mem_read16(m + HEADING_RATE) * 10);
        CALL(approach_s16);
        const i32 fov_frames = (i16)mem_read16(m + FOV_FRAMES);
        u32 fraction = 0;
        if (fov_frames != 0) {
            R(0) = (u32)fov_frames * ONE;
            CALL(fx_inv);
            fraction = R(0);
        }
        R(0) = m + FOV;
        R(1) = (u32)(i32)(i16)mem_read16(m + FOV_GOAL);
        R(2) = fraction;
        CALL(approach_s16_fraction);
        const u32 frame = SP_ALLOC(8);
        mem_write32(frame, NO_STEP_LIMIT);
        R(0) = m + TARGET;
        R(1) = m + TARGET_GOAL;
        R(2) = mem_read32(m + TARGET_RATE);
        R(3) = 0;
        CALL(vec_approach_smooth);
        SP_FREE(8);
        break;
    }
    }

    // The shake moves eye and target alike, so the view direction stays.
    const u32 shake = mem_read32(m + SHAKE);
    if (mem_read32(shake + SHAKE_CHANNELS) & 3) {
        const u32 v = SP_ALLOC(16);
        R(0) = shake;
        R(1) = v;
        CALL(camera_shake_offset);
        R(0) = m + EYE;
        R(1) = v;
        R(2) = m + EYE;
        CALL(vec_add);
        R(0) = m + TARGET;
        R(1) = v;
        R(2) = m + TARGET;
        CALL(vec_add);
        SP_FREE(16);
    }
    POP_RETURN();
}
