// The transition camera (mode object 5): moves the camera from its current
// view to a goal view in a set number of frames through the manager's
// camera animation (four keys: current, current, goal, goal), waits as the
// hold and linger words say, and then hands the camera back to the saved
// mode. The parameter record picks the countdown and where the goal lies:
// ahead of the player, at a point of the player's ship, at the anchor, or
// stacked under the first screen's camera. The event camera's shots at a
// point run on this mode.
#include "camera_layout.h"

using namespace cam;

namespace {

enum : u32 {
    PLAYER_FACING = 0x027E0FAC,
    SHIP_WORD = 0x027E10A4,
    CF_COURSE = 12,
    SHIP_STATE = 44, SHIP_SUB_A = 804, SHIP_SUB_B = 1072,
    // CameraMode and the transition's own fields.
    T_RESTORE_KEEP = 22, T_BROADCAST = 23, T_COLLIDE_ONCE = 24, T_HOLD = 28, T_EXTRA = 32,
    // CameraParam words.
    P_SMOOTH = 52, P_HIGH = 84, P_FAR = 92,
    // CameraState (the 104-byte buffer of the stacked view).
    S_FOV = 12, S_PITCH = 16, S_HEADING = 20, S_DISTANCE = 24, STATE_BUF = 104, STATE_COPY = 101,
    // AnimKey.
    K_EYE = 0, K_TARGET = 12, K_FOV = 24, K_FRAMES = 36, KEY_SIZE = 40,
    COURSE_KIND_MARKER = 2,
};

constexpr i32 SHOT_RADIUS = 1229;  // 0.3
constexpr i32 COURSE_49_START = 24576, COURSE_49_LIMIT = 32768;

inline i16 s16of(u32 a) { return (i16)mem_read16(a); }
inline u32 owner(u32 mode) { return mem_read32(mode + MODE_OWNER); }
inline u32 mode_id(u32 mode) { return mem_read32(owner(mode) + MODE_ID); }

// A 16-bit half-angle as 20.12 degrees, rounded.
inline i32 degrees(i32 f) { return (i32)(u32)((u64)((i64)f * 0x1680000 + 0x80000) >> 20); }

// A 0.3 sphere standing at the point (start = end) tested against the map:
// on contact the point becomes the contact position. The five outgoing
// stack words go at the current sp; `hit` is the caller's result record.
inline bool stand_test(CpuContext *ctx, auto site_, u32 point, u32 hit, u32 ret) {
    prepare_hit(hit);
    mem_write32(SP + 0, (u32)SHOT_RADIUS);
    mem_write32(SP + 4, 0xFFFFFFFF);
    mem_write32(SP + 8, 2);
    mem_write32(SP + 12, 0);
    mem_write32(SP + 16, 0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = hit;
    R(2) = point;
    R(3) = point;
    CALL(coll_sweep_sphere, ret);
    if (R(0) == 0) return false;
    copy_vec(point, hit);
    return true;
}

}  // namespace

// r0 = this: the countdown for the record, then the goal and the keys.
GUEST_FN(ov000, 0x02091218, ARM, cam_transit_enter) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 self = R(4);
    wr(self + T_EXTRA, -1);
    const u32 id = mode_id(self);
    if (id == 10) {
        ACC(cam_mode_set_w420, 2);
    } else if (id == 11) {
        ACC(cam_mode_set_w420, 0);
        wr(self + T_EXTRA, -1);
        R(0) = mem_read32(COURSE_FLOW_WORD) + CF_COURSE;
        CALL(course_id_resolve);
        if (R(0) == 49) {
            ACC(cam_mode_set_w588, COURSE_49_START);
            ACC(cam_mode_set_distance, COURSE_49_START);
        }
    } else if (id == 12) {
        ACC(cam_mode_set_w420, 10);
    } else if (id == 14) {
        R(0) = owner(self);
        R(1) = 12;
        CALL(camera_sub336_set_mode);
        ACC(cam_mode_set_w420, 0);
    } else if (id == 15) {
        ACC(cam_mode_set_w420, 0);
        wr(self + T_EXTRA, -1);
    } else if (id >= 39 && id <= 42) {
        ACC(cam_mode_set_w420, 0);
    } else if (id == 56) {
        ACC(cam_mode_set_w420, 18);
    } else if (id == 72) {
        ACC(cam_mode_set_w420, 15);
    }
    ACC0(cam_transit_aim);
    ACC0(cam_transit_keys);
    ACC0(cam_mode_get_w420);
    ACC(cam_mode_set_b441, (i32)R(0) > 0 ? 1 : 0);
    ACC(cam_mode_set_b442, 0);
    POP_RETURN();
}

// r0 = this: re-aims for the records whose goal moves, then the hold, the
// countdown and the linger; when all have run out the saved mode returns.
GUEST_FN(ov000, 0x020913A0, ARM, cam_transit_pre_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 self = R(4);
    const u32 id = mode_id(self);
    if (id >= 39 && id <= 42) {
        ACC0(cam_transit_aim);
        ACC0(cam_transit_keys);
    } else if (id == 11 || id == 15) {
        R(0) = mem_read32(COURSE_FLOW_WORD) + CF_COURSE;
        CALL(course_id_resolve);
        const bool c49 = R(0) == 49;
        ACC0(cam_mode_param_record);
        const u32 rec = R(0);
        const i32 limit = c49 ? COURSE_49_LIMIT : rd(rec + P_FAR);
        const i32 d = rd(owner(self) + DISTANCE);
        if (d <= limit) {
            const i32 step = rd(rec + P_SMOOTH);
            ACC(cam_mode_set_w588, (i32)((u32)d + (u32)step));
            ACC(cam_mode_set_distance, (i32)((u32)d + (u32)step));
            ACC0(cam_transit_aim);
            ACC0(cam_transit_keys);
        }
    }
    const i32 hold = rd(self + T_HOLD) - 1;
    wr(self + T_HOLD, hold);
    if (hold > 0) POP_RETURN();
    wr(self + T_HOLD, 0);
    ACC0(cam_mode_countdown_w420);
    if ((i32)R(0) > 0) POP_RETURN();
    const i32 extra = rd(self + T_EXTRA);
    if (extra > 0) {
        wr(self + T_EXTRA, extra - 1);
        POP_RETURN();
    }
    if (id == 11 || id == 15) POP_RETURN();
    R(0) = owner(self);
    R(1) = mem_read8(self + T_RESTORE_KEEP);
    CALL(camera_restore_saved_mode);
    mem_write8(self + T_RESTORE_KEEP, 0);
    wr(self + T_EXTRA, -1);
    POP_RETURN();
}

// r0 = this: the goal view for the record: the look point as target goal
// (and for some records the target at once) and the eye goal as aux point.
GUEST_FN(ov000, 0x02091758, ARM, cam_transit_aim) {
    PUSH(4-5, LR);
    R(4) = R(0);
    const u32 self = R(4);
    const u32 m = owner(self);
    const u32 id = mode_id(self);
    // Stack words of the calls, P, T, E, the stacked-view state buffer and
    // the contact record.
    const u32 frame = SP_ALLOC(24 + 12 + 12 + 12 + 4 + STATE_BUF + HIT_SIZE);
    const u32 P = frame + 24, T = frame + 36, E = frame + 48, S = frame + 64, hit = frame + 64 + STATE_BUF;
    R(5) = P;
    const i32 h0 = s16of(PLAYER_FACING);
    auto offset = [&]() { ACC(cam_mode_offset_point_goal, P); };
    copy_vec(P, PLAYER_POS);
    offset();
    auto record = [&]() {
        ACC0(cam_mode_param_record);
        return R(0);
    };
    if (id >= 10 && id <= 13) {
        ACC(cam_mode_set_vec680, P);
    } else if (id == 14 || id == 15) {
        const i32 h = (i16)(rd(record() + P_HEADING) + h0);
        ACC(cam_mode_set_s554, h);
        ACC(cam_mode_set_heading, h);
        mem_write16(self + MODE_ANCHOR_ANGLE, (u16)h0);
        copy_vec(P, PLAYER_POS);
        offset();
        ACC(cam_mode_set_vec680, P);
    } else if (id == 39 || id == 41) {
        R(0) = mem_read32(SHIP_WORD);
        R(1) = P;
        CALL_REG(FN_PTR(ship_look_point));
        offset();
        ACC(cam_mode_set_vec680, P);
        ACC(cam_mode_set_target, P);
    } else if (id == 40 || id == 42) {
        mem_write32(frame + 0, S);
        mem_write32(frame + 4, (u32)(i32)(i16)rd(record() + P_HIGH));
        R(0) = self; R(1) = 0; R(2) = 1; R(3) = P;
        CALL(cam_transit_stacked_view);
        ACC(cam_mode_set_vec680, P);
        ACC(cam_mode_set_target, P);
        ACC(cam_mode_set_s552, rd(S + S_PITCH));
        ACC(cam_mode_set_w588, rd(S + S_DISTANCE));
        ACC(cam_mode_set_s554, rd(S + S_HEADING));
        ACC(cam_mode_set_s556, rd(S + S_FOV));
    } else if (id == 43) {
        const i32 h = (i16)(rd(record() + P_HEADING) + s16of(self + MODE_ANCHOR_ANGLE));
        ACC(cam_mode_set_s554, h);
        ACC(cam_mode_set_heading, h);
        copy_vec(P, self + MODE_ANCHOR);
        offset();
        ACC(cam_mode_set_vec680, P);
        ACC(cam_mode_set_target, P);
    } else {
        copy_vec(P, self + MODE_ANCHOR);
        R(0) = mem_read32(COURSE_FLOW_WORD);
        CALL(flow_current_course_entry);
        if (R(0) != COURSE_KIND_MARKER && mem_read8(self + T_COLLIDE_ONCE) != 0) {
            copy_vec(T, P);
            R(0) = m;
            R(1) = T;
            CALL(camera_collision_adjust);
            if (R(0) == 0) copy_vec(P, T);
            mem_write8(self + T_COLLIDE_ONCE, 0);
        }
        offset();
        ACC(cam_mode_set_vec680, P);
    }
    // The eye goal.
    ACC0(cam_mode_get_w588);
    const u32 distance = R(0);
    ACC0(cam_mode_get_s552);
    const u32 pitch = R(0);
    ACC0(cam_mode_get_s554);
    mem_write32(frame + 0, R(0));
    R(0) = P; R(1) = E; R(2) = distance; R(3) = pitch;
    CALL(vec_polar_offset);
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    if (R(0) == COURSE_KIND_MARKER && mem_read8(self + T_COLLIDE_ONCE) != 0) {
        stand_test(ctx, site_, E, hit, NEXT_SITE());
        mem_write8(self + T_COLLIDE_ONCE, 0);
    }
    ACC(cam_mode_set_vec668, E);
    if (id >= 39 && id <= 42) ACC(cam_mode_set_eye, E);
    SP_FREE(24 + 12 + 12 + 12 + 4 + STATE_BUF + HIT_SIZE);
    POP_RETURN();
}

// r0 = this: the four keys of the move from the countdown w: none for a
// negative w; for 0 all four on the goal; otherwise a hold of w / 7
// frames, the move, and another hold.
GUEST_FN(ov000, 0x02091CF8, ARM, cam_transit_keys) {
    PUSH(4-5, LR);
    R(4) = R(0);
    const u32 self = R(4);
    const u32 m = owner(self);
    const u32 K = SP_ALLOC(KEY_SIZE);
    R(5) = K;
    R(0) = K;
    CALL(cam_key_init);
    for (u32 o = 28; o <= 34; o++) mem_write8(K + o, 1);
    ACC0(cam_mode_get_w420);
    const i32 w = (i32)R(0);
    auto goal_key = [&]() {
        ACC0(cam_mode_vec668_ptr);
        copy_vec(K + K_EYE, R(0));
        ACC0(cam_mode_vec680_ptr);
        copy_vec(K + K_TARGET, R(0));
        ACC0(cam_mode_get_s556);
        wr(K + K_FOV, degrees((i32)R(0)));
    };
    auto set_key = [&](u32 k, i32 frames) {
        wr(K + K_FRAMES, frames);
        R(0) = self; R(1) = k; R(2) = K;
        CALL(cam_mode_anim_set_key);
    };
    if (w == 0) {
        goal_key();
        set_key(0, 0);
        for (u32 k = 1; k < 4; k++) set_key(k, 1);
    } else if (w > 0) {
        const i32 q = w / 7;
        copy_vec(K + K_EYE, m + EYE);
        copy_vec(K + K_TARGET, m + TARGET);
        wr(K + K_FOV, degrees(s16of(m + FOV)));
        set_key(0, 0);
        set_key(1, q);
        goal_key();
        set_key(2, w - 2 * q);
        set_key(3, q);
    }
    ACC(cam_mode_anim_play, 3);
    R(0) = K;
    CALL(world_empty_method);
    SP_FREE(KEY_SIZE);
    POP_RETURN();
}

// r0 = this (not read), r1 = manager index, r2 = direction, r3 = out
// position; stack: out state (104 bytes), extra angle. The look of manager
// `index` turned about its horizontal axis by extra + twice its field of
// view (negated for a non-zero direction), and its state with the pitch
// lowered by the same angle and the offsets cleared.
GUEST_FN(ov000, 0x02091F88, ARM, cam_transit_stacked_view) {
    PUSH(4-7, LR);
    R(4) = mem_read32(mem_read32(HOLDER_WORD) + 4 + 4 * R(1));
    R(5) = R(2);
    R(6) = R(3);
    R(7) = STACK_ARG(4);
    const i32 extra = (i16)STACK_ARG(5);
    const u32 mgr = R(4);
    const u32 state = SP_ALLOC(STATE_BUF + 16), d = state + STATE_BUF;
    R(0) = mgr;
    R(1) = state;
    CALL(camera_state_get);
    const i32 heading = rd(state + S_HEADING);
    i32 a = extra + 2 * rd(state + S_FOV);
    if (R(5) != 0) a = -a;
    wr(d, rd(mgr + TARGET) - rd(mgr + EYE));
    wr(d + 4, rd(mgr + TARGET + 4) - rd(mgr + EYE + 4));
    wr(d + 8, rd(mgr + TARGET + 8) - rd(mgr + EYE + 8));
    R(0) = d;
    R(1) = (u32)(0 - heading);
    CALL(vec3_rotate_y);
    R(0) = d;
    R(1) = (u32)(i32)(i16)a;
    CALL(vec3_rotate_x);
    R(0) = d;
    R(1) = (u32)heading;
    CALL(vec3_rotate_y);
    R(0) = mgr + EYE;
    R(1) = d;
    R(2) = R(6);
    CALL(vec_add);
    for (u32 i = 0; i < STATE_COPY; i++) mem_write8(R(7) + i, mem_read8(state + i));
    wr(R(7) + S_PITCH, (i16)(rd(state + S_PITCH) - (i16)a));
    wr(R(7) + 28, 0);
    wr(R(7) + 32, 0);
    wr(R(7) + 36, 0);
    SP_FREE(STATE_BUF + 16);
    POP_RETURN();
}

// r0 = this, r1 = view record: the eye kept off the walls at sea (unless
// the ship is in one of its two states that keep the camera free), then
// the angles and distance from the target to the eye and the look-at.
GUEST_FN(ov000, 0x02091588, ARM, cam_transit_update_view) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 self = R(4);
    const u32 m = owner(self);
    // Stack words of the calls, E, the three angle results, the contact
    // record.
    const u32 frame = SP_ALLOC(24 + 12 + 12 + HIT_SIZE);
    const u32 E = frame + 24, out = frame + 36, hit = frame + 48;
    copy_vec(E, m + EYE);
    R(0) = mem_read32(COURSE_FLOW_WORD) + CF_COURSE;
    CALL(course_id_resolve);
    if (R(0) == 0) {
        const u32 ship = mem_read32(SHIP_WORD);
        const i32 st = rd(ship + SHIP_STATE), a = rd(ship + SHIP_SUB_A), b = rd(ship + SHIP_SUB_B);
        const bool free = (st == 5 && a == 6) || (st == 6 && (b == 2 || b == 3));
        if (!free && stand_test(ctx, site_, E, hit, NEXT_SITE())) ACC(cam_mode_set_eye, E);
    }
    mem_write32(frame + 0, out + 8);
    R(0) = m + TARGET;
    R(1) = E;
    R(2) = out + 0;
    R(3) = out + 4;
    CALL(vec_angles_to);
    const i32 d = rd(out + 0), p = s16of(out + 4), h = s16of(out + 8);
    ACC(cam_mode_set_distance, d);
    ACC(cam_mode_set_pitch, p);
    ACC(cam_mode_set_heading, h);
    mem_write32(frame + 0, R(5));
    R(0) = m + EYE;
    R(1) = m + UP;
    R(2) = m + TARGET;
    R(3) = 0;
    CALL(g3_look_at);
    SP_FREE(24 + 12 + 12 + HIT_SIZE);
    POP_RETURN();
}

// The course marker's screen position follows the base routine.
GUEST_FN(ov000, 0x02092188, ARM, cam_transit_post_update) { TAIL(cam_mode_update_marker); }

GUEST_FN(ov000, 0x02092194, ARM, cam_transit_empty) { RETURN(); }

GUEST_FN(ov000, 0x02092198, ARM, cam_transit_on_broadcast) {
    mem_write8(R(0) + T_BROADCAST, (u8)R(1));
    RETURN();
}

GUEST_FN(ov000, 0x020921A0, ARM, cam_transit_query_state) {
    R(0) = mem_read8(R(0) + T_BROADCAST);
    RETURN();
}

GUEST_FN(ov000, 0x020921A8, ARM, cam_transit_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

#undef ACC
#undef ACC0
