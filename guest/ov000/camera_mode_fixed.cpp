// Two small camera modes: the scripted camera (mode object 4), whose eye
// and target the cutscene player places with shot records and which only
// turns them into a view, and the fixed-point camera (mode object 2),
// whose eye stays at the point of the mode request while the target
// chases the player. Both keep the manager's distance and angles in step
// with the eye and target, so that an orbit mode entered later continues
// from the same view.
#include "camera_layout.h"

using namespace cam;

namespace {

enum : u32 {
    FX_EYE_POINT = 24,
    Q_POSITION = 8,
    SHOT_EYE = 0, SHOT_TARGET = 12, SHOT_FOV = 24,
};

// The view from the eye at the target: the distance and angles from the
// target to the eye, then the look-at into the view record (not loaded).
inline void look_from_eye(CpuContext *ctx, auto site_, u32 r1, u32 r2, u32 r3, u32 r4, u32 r5) {
    const u32 self = R(4), view = R(5);
    const u32 m = mem_read32(self + MODE_OWNER);
    const u32 out = SP_ALLOC(16);  // stack word, distance, pitch, heading
    mem_write32(out + 0, out + 12);
    R(0) = m + TARGET;
    R(1) = m + EYE;
    R(2) = out + 4;
    R(3) = out + 8;
    CALL(vec_angles_to, r1);
    const u32 d = mem_read32(out + 4);
    const u32 p = (u32)(i32)(i16)mem_read16(out + 8), h = (u32)(i32)(i16)mem_read16(out + 12);
    R(0) = self; R(1) = d;
    CALL(cam_mode_set_distance, r2);
    R(0) = self; R(1) = p;
    CALL(cam_mode_set_pitch, r3);
    R(0) = self; R(1) = h;
    CALL(cam_mode_set_heading, r4);
    mem_write32(out + 0, view);
    R(0) = m + EYE;
    R(1) = m + UP;
    R(2) = m + TARGET;
    R(3) = 0;
    CALL(g3_look_at, r5);
    SP_FREE(16);
}

}  // namespace

// r0 = this, r1 = view record (slot 5 of the scripted mode).
GUEST_FN(ov000, 0x02091004, ARM, cam_look_from_eye) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 a = NEXT_SITE(), b = NEXT_SITE(), c = NEXT_SITE(), d = NEXT_SITE(), e = NEXT_SITE();
    look_from_eye(ctx, site_, a, b, c, d, e);
    POP_RETURN();
}

// The same routine again in the fixed-point mode's table.
GUEST_FN(ov000, 0x0209116C, ARM, cam_look_from_eye_0209116C) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 a = NEXT_SITE(), b = NEXT_SITE(), c = NEXT_SITE(), d = NEXT_SITE(), e = NEXT_SITE();
    look_from_eye(ctx, site_, a, b, c, d, e);
    POP_RETURN();
}

// Empty overrides of the scripted mode's table.
GUEST_FN(ov000, 0x02090FFC, ARM, cam_scripted_empty_02090FFC) { RETURN(); }
GUEST_FN(ov000, 0x02091000, ARM, cam_scripted_empty_02091000) { RETURN(); }
GUEST_FN(ov000, 0x0209107C, ARM, cam_scripted_empty_0209107C) { RETURN(); }

// r0 = this, r1 = shot record: eye and target unless they coincide, and
// the field of view unless the shot gives 0.
GUEST_FN(ov000, 0x02091080, ARM, cam_scripted_apply_shot) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 self = R(4), shot = R(5);
    bool differ = false;
    for (u32 o = 0; o < 12; o += 4)
        if (mem_read32(shot + SHOT_EYE + o) != mem_read32(shot + SHOT_TARGET + o)) differ = true;
    if (differ) {
        R(0) = self; R(1) = shot + SHOT_EYE;
        CALL(cam_mode_set_eye);
        R(0) = self; R(1) = shot + SHOT_TARGET;
        CALL(cam_mode_set_target);
    }
    const i16 fov = (i16)mem_read16(shot + SHOT_FOV);
    if (fov != 0) {
        R(0) = self;
        R(1) = (u32)(i32)fov;
        CALL(cam_mode_set_fov);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020910E4, ARM, cam_scripted_dtor) { RETURN(); }

GUEST_FN(ov000, 0x020910E8, ARM, cam_scripted_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

// r0 = this, r1 = keep, r2 = passed on: the base entry.
GUEST_FN(ov000, 0x020910FC, ARM, cam_fixed_enter) {
    R(3) = 0;
    TAIL(cam_mode_enter_default);
}

// r0 = this: the target goal after the player, the eye at its point.
GUEST_FN(ov000, 0x0209110C, ARM, cam_fixed_pre_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 self = R(4);
    const u32 p = SP_ALLOC(16);
    copy_vec(p, PLAYER_POS);
    R(0) = self; R(1) = p;
    CALL(cam_mode_offset_point);
    R(0) = self; R(1) = p;
    CALL(cam_mode_set_vec680);
    R(0) = self; R(1) = self + FX_EYE_POINT;
    CALL(cam_mode_set_vec668);
    R(0) = self; R(1) = self + FX_EYE_POINT;
    CALL(cam_mode_set_eye);
    SP_FREE(16);
    POP_RETURN();
}

// r0 = this, r1 = the mode request: its position becomes the eye point.
GUEST_FN(ov000, 0x020911E4, ARM, cam_fixed_prepare) {
    copy_vec(R(0) + FX_EYE_POINT, R(1) + Q_POSITION);
    RETURN();
}

GUEST_FN(ov000, 0x02091200, ARM, cam_fixed_dtor) { RETURN(); }

GUEST_FN(ov000, 0x02091204, ARM, cam_fixed_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
