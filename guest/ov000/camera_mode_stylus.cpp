// The stylus look camera (mode object 3): the eye sits at the player (plus
// the turned target offset) and looks outward; holding the stylus away
// from the touch screen's centre turns the view, the faster the farther
// out, at rates from the parameter record. The sea scene hands the stylus
// to the active mode: a touch start, a drag each frame, a touch end.
#include "camera_layout.h"

using namespace cam;

namespace {

enum : u32 {
    PLAYER_FACING = 0x027E0FAC,
    SL_DRAG_FRAMES = 24, SL_PITCH_STEP = 28, SL_HEADING_STEP = 30,
    // The state the manager saved when the mode was entered.
    M_PREV_ACTIVE = PREV_STATE + ST_ACTIVE, M_PREV_HEADING = PREV_STATE + ST_HEADING,
    P_FORWARD = 28, P_UP = 32,
    SCREEN_CX = 128, SCREEN_CY = 96,
};

inline void clear_steps(u32 self) {
    mem_write16(self + SL_PITCH_STEP, 0);
    mem_write16(self + SL_HEADING_STEP, 0);
    mem_write32(self + SL_DRAG_FRAMES, 0);
}

// A single-precision value to an integer, truncated, as the guest's float
// support gives it: out-of-range values saturate and NaN gives 0.
inline i32 float_to_int(float v) {
    if (v != v) return 0;
    if (v >= 2147483648.0f) return 0x7FFFFFFF;
    if (v <= -2147483648.0f) return (i32)0x80000000;
    return (i32)v;
}

}  // namespace

// r0 = this, r1 = keep, r2 = passed on: the steps cleared and the heading
// taken from the mode left: the same heading when it was this mode, the
// player's facing when there was none, else a half turn from its heading
// (this mode looks the other way from the orbit modes).
GUEST_FN(ov000, 0x020935D4, ARM, cam_stylus_enter) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 self = R(4), keep = R(5);
    clear_steps(self);
    const u32 m = mem_read32(self + MODE_OWNER);
    const u32 prev = mem_read32(m + M_PREV_ACTIVE);
    i32 h;
    if (prev == 3) h = (i16)mem_read32(m + M_PREV_HEADING);
    else if (prev == 16) h = (i16)mem_read16(PLAYER_FACING);
    else h = (i16)(mem_read32(m + M_PREV_HEADING) + 0x8000);
    R(0) = self; R(1) = (u32)h;
    CALL(cam_mode_set_s554);
    if (keep == 0) {
        R(0) = self; R(1) = (u32)h;
        CALL(cam_mode_set_heading);
    }
    R(0) = self;
    R(1) = keep;
    R(2) = R(6);
    R(3) = 0;
    CALL(cam_mode_enter_default);
    POP_RETURN();
}

// r0 = this: the record's view at the player, then the steps.
GUEST_FN(ov000, 0x02093678, ARM, cam_stylus_pre_update) {
    PUSH(4-5, LR);
    R(4) = R(0);
    const u32 self = R(4);
    auto record = [&]() {
        R(0) = self;
        CALL(cam_mode_param_record);
        return R(0);
    };
    auto set = [&](u32 value, u32 which) {
        R(0) = self;
        R(1) = value;
        switch (which) {
        case 0: CALL(cam_mode_set_fov); break;
        case 1: CALL(cam_mode_set_w576); break;
        case 2: CALL(cam_mode_set_w580); break;
        case 3: CALL(cam_mode_set_w588); break;
        case 4: CALL(cam_mode_set_distance); break;
        case 5: CALL(cam_mode_set_vec668); break;
        case 6: CALL(cam_mode_set_eye); break;
        case 7: CALL(cam_mode_add_s552); break;
        case 8: CALL(cam_mode_add_pitch); break;
        case 9: CALL(cam_mode_add_s554); break;
        default: CALL(cam_mode_add_heading); break;
        }
    };
    set((u32)(i32)(i16)mem_read32(record() + P_FOV), 0);
    set(mem_read32(record() + P_UP), 1);
    set(mem_read32(record() + P_FORWARD), 2);
    set(mem_read32(record() + P_DISTANCE), 3);
    set(mem_read32(record() + P_DISTANCE), 4);
    const u32 p = SP_ALLOC(16);
    R(5) = p;
    copy_vec(p, PLAYER_POS);
    R(0) = self; R(1) = p;
    CALL(cam_mode_offset_point);
    set(p, 5);
    set(p, 6);
    SP_FREE(16);
    if ((i32)mem_read32(self + SL_DRAG_FRAMES) >= 0) {
        const u32 pitch = (u32)(i32)(i16)mem_read16(self + SL_PITCH_STEP);
        const u32 heading = (u32)(i32)(i16)mem_read16(self + SL_HEADING_STEP);
        set(pitch, 7);
        set(pitch, 8);
        set(heading, 9);
        set(heading, 10);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x02093778, ARM, cam_stylus_spare) { RETURN(); }

// r0 = this, r1 = view record: the target at `distance` from the eye
// along the angles, then the look-at (not loaded).
GUEST_FN(ov000, 0x0209377C, ARM, cam_stylus_update_view) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 self = R(4);
    const u32 m = mem_read32(self + MODE_OWNER);
    const u32 frame = SP_ALLOC(16);  // stack word, the target
    const u32 t = frame + 4;
    mem_write32(frame, (u32)(i32)(i16)mem_read16(m + HEADING));
    R(0) = m + EYE;
    R(1) = t;
    R(2) = mem_read32(m + DISTANCE);
    R(3) = (u32)(i32)(i16)mem_read16(m + PITCH);
    CALL(vec_polar_offset);
    R(0) = self;
    R(1) = t;
    CALL(cam_mode_set_target);
    mem_write32(frame, R(5));
    R(0) = m + EYE;
    R(1) = m + UP;
    R(2) = m + TARGET;
    R(3) = 0;
    CALL(g3_look_at);
    SP_FREE(16);
    POP_RETURN();
}

// r0 = this (the stylus position is not read): the view stops turning.
GUEST_FN(ov000, 0x020937E0, ARM, cam_stylus_touch_start) {
    clear_steps(R(0));
    RETURN();
}

// r0 = this, r1 = x, r2 = y: the steps from the stylus's distance to the
// screen centre, past the dead zones, eased in over the drag's first frame.
GUEST_FN(ov000, 0x020937F4, ARM, cam_stylus_touch_drag) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 self = R(4);
    i32 dy = SCREEN_CY - (i32)R(6);
    if (dy >= 3) dy += 3;
    else if (dy <= -3) dy -= 3;
    else dy = 0;
    i32 dx = (i32)R(5) - SCREEN_CX;
    if (dx >= 4) dx -= 4;
    else if (dx <= -4) dx += 4;
    else dx = 0;
    const i32 frames = (i32)(mem_read32(self + SL_DRAG_FRAMES) + 1);
    mem_write32(self + SL_DRAG_FRAMES, (u32)frames);
    if (frames < 0) POP_RETURN();
    float f = (float)frames;
    if (f >= 1.0f) f = 1.0f;
    R(0) = self;
    CALL(cam_mode_param_record);
    const i32 pitch_rate = (i32)mem_read32(R(0) + P_PITCH_RATE);
    const i32 heading_rate = (i32)mem_read32(R(0) + P_HEADING_RATE);
    const float pitch = f * (float)(i32)((u32)pitch_rate * (u32)dy);
    const float heading = 0.0f - f * (float)(i32)((u32)heading_rate * (u32)dx);
    mem_write16(self + SL_PITCH_STEP, (u16)float_to_int(pitch));
    mem_write16(self + SL_HEADING_STEP, (u16)float_to_int(heading));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020938C0, ARM, cam_stylus_touch_end) {
    clear_steps(R(0));
    RETURN();
}

GUEST_FN(ov000, 0x020938D4, ARM, cam_stylus_dtor) { RETURN(); }

GUEST_FN(ov000, 0x020938D8, ARM, cam_stylus_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
