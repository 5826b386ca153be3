// The follow camera (mode object 0): each frame it picks the point the
// camera looks at and the goals toward which the manager's smoothing eases
// the angles, the distance and the target; the base orbit places the eye.
// A small spring driven by the player's velocity lets the look point lead
// or trail the player; many parameter records select variants (axis locks,
// headings toward a point, height-dependent pitch, height clamps, a point
// box kept in frame, and a view stacked under the first screen's camera).
#include <initializer_list>
#include "camera_layout.h"

using namespace cam;

GUEST_ALIAS(scene_reference_point, scene_camera_focus_pos);

namespace {

enum : u32 {
    PLAYER_OBJ_WORD = 0x027E0F90,
    PLAYER_VEL = 0x027E0FA0,
    PLAYER_FACING = 0x027E0FAC,
    SPRING_K = 0x020E2F48,  // the spring constant, common-engine data
    // CameraMode and the follow mode's own fields.
    F_BOX_HOLD = 24, F_LEAD_OFFSET = 28, F_LEAD_PREV = 40, F_BOX_POINT = 52, F_REQUEST_POINT = 64,
    F_AIM_POINT = 76, F_AIM_VALUE = 88, F_RATE_EASE = 92,
    // CameraParam words.
    P_SMOOTH = 52, P_PITCH_PER_HEIGHT = 68,
    P_GAIN_PER_HEIGHT = 76, P_PITCH_LIMIT = 84, P_GAIN_LIMIT = 92, P_STACKED = 100,
    // CameraState.
    S_FOV = 12, S_PITCH = 16, S_HEADING = 20, S_DISTANCE = 24,
    // CameraRequest position.
    Q_POSITION = 8,
};

constexpr i32 ONE = 4096;

constexpr i32 SLOW_LIMIT = 0x29, FAST_LIMIT = 0x28F;  // velocity lengths that move the spring
constexpr i32 NEAR_REQUEST = 20480;                   // 5.0
constexpr i32 BOX_REACH = 20480;                      // 5.0
constexpr i32 BOX_PULL = 7373;                        // 1.8
constexpr i32 HOLD_FRAMES = 60;
constexpr i32 EASE_FRAMES = 30;

struct V3 {
    i32 x, y, z;
};
inline V3 load(u32 a) { return {rd(a), rd(a + 4), rd(a + 8)}; }
inline void store(u32 a, V3 v) { wr(a, v.x); wr(a + 4, v.y); wr(a + 8, v.z); }
inline i32 add(i32 a, i32 b) { return (i32)((u32)a + (u32)b); }
inline i32 sub(i32 a, i32 b) { return (i32)((u32)a - (u32)b); }
inline V3 vadd(V3 a, V3 b) { return {add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)}; }
inline V3 vsub(V3 a, V3 b) { return {sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)}; }
inline i16 s16of(u32 a) { return (i16)mem_read16(a); }
inline bool one_of(u32 v, std::initializer_list<u32> set) {
    for (u32 s : set) if (v == s) return true;
    return false;
}

}  // namespace

// r0 = this, r1 = out, r2 = a flag the callers pass and nothing reads: the
// point the camera follows, the player's position with the record's axis
// locks, or the scene's reference point for record 35.
GUEST_FN(ov000, 0x02093374, ARM, cam_follow_point) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 out = R(5);
    store(out, load(PLAYER_POS));
    const u32 id = mem_read32(mem_read32(R(4) + MODE_OWNER) + MODE_ID);
    const V3 req = load(R(4) + F_REQUEST_POINT);
    if (id == 20 || id == 21) {
        wr(out, req.x);
    } else if (id == 70 || id == 71) {
        wr(out + 8, req.z);
    } else if (id == 77 || id == 78 || id == 89) {
        const i32 z = rd(out + 8), high = add(req.z, ONE);
        if (z <= req.z) wr(out + 8, req.z);
        else if (z > high) wr(out + 8, high);
    } else if (id == 35) {
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        CALL(scene_camera_focus_pos);
        store(out, load(R(0)));
    }
    POP_RETURN();
}

// r0 = p, r1 = a, r2 = b, r3 = rest; stack: s0, s1, s2. Moves p along its
// direction from a by the spring's pull toward the rest length plus the
// part of (b - a) x s2 along that direction.
GUEST_FN(ov000, 0x020931AC, ARM, cam_follow_spring) {
    PUSH(4-5, LR);
    R(4) = R(0);
    const u32 a = R(1), b = R(2);
    const i32 rest = (i32)R(3);
    const i32 s0 = (i32)STACK_ARG(4), s1 = (i32)STACK_ARG(5), s2 = (i32)STACK_ARG(6);
    const u32 d = SP_ALLOC(32), e = d + 12;
    R(5) = d;
    store(d, vsub(load(R(4)), load(a)));
    store(e, vsub(load(b), load(a)));
    R(0) = e;
    R(1) = (u32)s2;
    CALL(vec_scale_inplace);
    R(0) = d;
    CALL(vec_length);
    const i32 len = (i32)R(0);
    R(0) = d;
    R(1) = e;
    CALL(vec_dot);
    R(1) = (u32)len;
    CALL(fx_div);
    const i32 q = (i32)R(0);
    R(0) = d;
    R(1) = d;
    CALL(vec_normalize);
    const i32 t1 = rmul(s0, sub(rest, len));
    const i32 t2 = rmul(s1, q);
    const i32 k = rmul(add(t1, t2), s2);
    R(0) = d;
    R(1) = (u32)k;
    CALL(vec_scale_inplace);
    R(0) = R(4);
    R(1) = d;
    R(2) = R(4);
    CALL(vec_add);
    SP_FREE(32);
    POP_RETURN();
}

// r0 = this (not read), r1 = out position, r2 = out pitch, r3 = out heading;
// stack: out fov, out distance. The first screen's view turned down by one
// whole field of view about its horizontal axis: the picture next to it.
GUEST_FN(ov000, 0x020934A8, ARM, cam_follow_stacked_view) {
    PUSH(4-8, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    R(7) = STACK_ARG(4);
    R(8) = STACK_ARG(5);
    const u32 state = SP_ALLOC(56), d = state + 40;
    const u32 mgr = mem_read32(mem_read32(HOLDER_WORD) + 4);
    R(0) = mgr;
    R(1) = state;
    CALL(camera_state_get);
    store(d, vsub(load(mgr + TARGET), load(mgr + EYE)));
    const i32 heading = s16of(mgr + HEADING);
    const i16 a = (i16)(2 * rd(state + S_FOV));
    R(0) = d;
    R(1) = (u32)(0 - heading);
    CALL(vec3_rotate_y);
    R(0) = d;
    R(1) = (u32)(i32)a;
    CALL(vec3_rotate_x);
    R(0) = d;
    R(1) = (u32)heading;
    CALL(vec3_rotate_y);
    R(0) = mgr + EYE;
    R(1) = d;
    R(2) = R(4);
    CALL(vec_add);
    mem_write16(R(5), (u16)(rd(state + S_PITCH) - a));
    mem_write16(R(7), (u16)rd(state + S_FOV));
    mem_write16(R(6), (u16)rd(state + S_HEADING));
    wr(R(8), rd(state + S_DISTANCE));
    SP_FREE(56);
    POP_RETURN();
}

namespace {

// Stack room for the stacked view's results: position, pitch, heading,
// fov, distance, and the two outgoing stack words in front.
enum : u32 { SV_ARGS = 0, SV_POS = 8, SV_PITCH = 20, SV_HEADING = 22, SV_FOV = 24, SV_DISTANCE = 28, SV_SIZE = 32 };

}  // namespace

// r0 = this, r1 = keep: the base entry, then the spring cleared on a cut,
// the point-box state reset, the stacked view copied, and the headings of
// the records that face a point.
GUEST_FN(ov000, 0x020921BC, ARM, cam_follow_enter) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 self = R(4), keep = R(5);
    R(3) = 0;
    CALL(cam_mode_enter_default);
    if (keep == 0) {
        store(self + F_LEAD_OFFSET, {0, 0, 0});
        store(self + F_LEAD_PREV, {0, 0, 0});
    }
    R(0) = self;
    R(1) = self + F_BOX_POINT;
    R(2) = 1;
    CALL(cam_follow_point);
    wr(self + F_BOX_HOLD, 0);
    wr(self + F_RATE_EASE, 0);
    ACC0(cam_mode_param_record);
    if (mem_read8(R(0) + P_STACKED) != 0) {
        const u32 sv = SP_ALLOC(SV_SIZE);
        mem_write32(sv + SV_ARGS, sv + SV_FOV);
        mem_write32(sv + SV_ARGS + 4, sv + SV_DISTANCE);
        R(0) = self; R(1) = sv + SV_POS; R(2) = sv + SV_PITCH; R(3) = sv + SV_HEADING;
        CALL(cam_follow_stacked_view);
        ACC(cam_mode_offset_point, sv + SV_POS);
        const i32 pitch = s16of(sv + SV_PITCH), heading = s16of(sv + SV_HEADING), fov = s16of(sv + SV_FOV);
        const i32 distance = rd(sv + SV_DISTANCE);
        ACC(cam_mode_set_vec680, sv + SV_POS);
        ACC(cam_mode_set_s552, pitch);
        ACC(cam_mode_set_s554, heading);
        ACC(cam_mode_set_s556, fov);
        ACC(cam_mode_set_w588, distance);
        ACC(cam_mode_set_target, sv + SV_POS);
        ACC(cam_mode_set_pitch, pitch);
        ACC(cam_mode_set_heading, heading);
        ACC(cam_mode_set_fov, fov);
        ACC(cam_mode_set_distance, distance);
        SP_FREE(SV_SIZE);
    }
    const u32 id = mem_read32(mem_read32(self + MODE_OWNER) + MODE_ID);
    if (id == 49 || id == 84 || id == 87) {
        const u32 f = SP_ALLOC(16);
        V3 d;
        if (id == 49) {
            R(0) = self; R(1) = f; R(2) = 1;
            CALL(cam_follow_point);
            d = vsub(load(f), load(self + F_REQUEST_POINT));
        } else if (id == 84) {
            d = vsub(load(self + MODE_ANCHOR), load(self + F_AIM_POINT));
        } else {
            d = vsub(load(self + F_REQUEST_POINT), load(self + F_AIM_POINT));
        }
        SP_FREE(16);
        R(0) = (u32)d.x;
        R(1) = (u32)d.z;
        CALL(fx_atan2);
        const u32 angle = R(0);
        ACC0(cam_mode_param_record);
        const u32 h = (angle + mem_read32(R(0) + P_HEADING)) & 0xFFFF;
        ACC(cam_mode_set_s554, h);
        if (id == 49 && keep == 0) ACC(cam_mode_set_heading, h);
    }
    POP_RETURN();
}

// r0 = this: the frame's look point and goals (see the file comment).
GUEST_FN(ov000, 0x02092458, ARM, cam_follow_pre_update) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 self = R(4);
    const u32 player = mem_read32(PLAYER_OBJ_WORD);
    R(0) = player;
    CALL_REG(mem_read32(mem_read32(player) + 12));
    if (R(0) == 0) POP_RETURN();
    const u32 m = mem_read32(self + MODE_OWNER);
    const u32 id = mem_read32(m + MODE_ID);
    // F, W (and its negation), the negated previous anchor, a scratch
    // vector, the angle pair of approach_s16, and the stacked view.
    const u32 frame = SP_ALLOC(16 + 48 + 8 + SV_SIZE);
    const u32 args = frame, F = frame + 16, W = frame + 28, NPREV = frame + 40, T = frame + 52;
    const u32 ANGLE = frame + 64, sv = frame + 72;
    R(5) = F;
    auto record = [&]() {
        R(0) = self;
        CALL(cam_mode_param_record);
        return R(0);
    };
    auto heading_of = [&](V3 d) {
        R(0) = (u32)d.x;
        R(1) = (u32)d.z;
        CALL(fx_atan2);
        const u32 a = R(0);
        return (a + mem_read32(record() + P_HEADING)) & 0xFFFF;
    };
    auto approach_distance = [&](i32 goal, i32 step) {
        R(0) = self;
        CALL(cam_mode_w588_ptr);
        R(1) = (u32)goal;
        R(2) = (u32)step;
        CALL(approach_s32);
    };
    auto approach_rate = [&](i32 goal, i32 step) {
        R(0) = self;
        CALL(cam_mode_get_s560);
        mem_write16(ANGLE, (u16)R(0));
        R(0) = ANGLE;
        R(1) = (u32)goal;
        R(2) = (u32)step;
        CALL(approach_s16);
        ACC(cam_mode_set_s560, (i32)s16of(ANGLE));
    };
    auto box_choice = [&]() {
        if (mem_read8(m + BOX_VALID) != 0) {
            ACC0(cam_mode_fit_point_box);
        } else {
            approach_distance(rd(record() + P_DISTANCE), ONE);
        }
    };

    R(0) = self; R(1) = F; R(2) = 1;
    CALL(cam_follow_point);
    const V3 v = load(PLAYER_VEL);
    const i32 h0 = s16of(PLAYER_FACING);

    // The lead spring.
    const bool slow_axes = id == 84;
    const i32 kx = slow_axes ? 0xA000 : 0x1C000, kz = slow_axes ? 0xD000 : 0x21000;
    R(0) = PLAYER_VEL;
    CALL(vec_length);
    const i32 vlen = (i32)R(0);
    if (vlen >= SLOW_LIMIT && vlen < FAST_LIMIT) {
        const V3 w = {rmul(v.x, kx), v.y, rmul(v.z, kz)};
        store(W, w);
        R(0) = self + F_LEAD_OFFSET;
        CALL(vec_length);
        const i32 lead = (i32)R(0);
        R(0) = W;
        CALL(vec_length);
        const i32 wl = (i32)R(0);
        const u32 sargs = SP_ALLOC(16);
        mem_write32(sargs + 0, ONE);
        mem_write32(sargs + 4, ONE);
        mem_write32(sargs + 8, mem_read32(SPRING_K));
        if (lead > wl) {
            store(T, vsub({0, 0, 0}, w));
            store(NPREV, vsub({0, 0, 0}, load(self + F_LEAD_PREV)));
            R(0) = self + F_LEAD_OFFSET; R(1) = T; R(2) = NPREV; R(3) = ONE;
        } else {
            R(0) = self + F_LEAD_OFFSET; R(1) = W; R(2) = self + F_LEAD_PREV; R(3) = ONE;
        }
        CALL(cam_follow_spring);
        SP_FREE(16);
        store(F, vadd(load(F), load(self + F_LEAD_OFFSET)));
        store(self + F_LEAD_PREV, w);
    } else {
        store(F, vadd(load(F), load(self + F_LEAD_OFFSET)));
        store(self + F_LEAD_PREV, load(self + F_LEAD_OFFSET));
    }

    // The distance goal.
    if (id == 80 || id == 82 || id == 83) approach_distance(rd(record() + P_DISTANCE), 410);
    else if (!one_of(id, {49, 84, 87, 91})) approach_distance(rd(record() + P_DISTANCE), ONE);

    // The heading goal.
    i32 pitch49 = 0;
    bool near_request = false;
    if (id == 35 || id == 38) {
        const u32 h = (mem_read32(record() + P_HEADING) + (u32)h0) & 0xFFFF;
        ACC(cam_mode_set_s554, h);
        ACC(cam_mode_set_heading, h);
    } else if (id == 49) {
        const V3 d = vsub(load(F), load(self + F_REQUEST_POINT));
        store(T, d);
        R(0) = T;
        CALL(vec_length);
        if ((i32)R(0) > NEAR_REQUEST) {
            approach_rate(5000, 3);
            ACC(cam_mode_set_s554, heading_of(d));
            approach_distance(rd(record() + P_DISTANCE), ONE);
        } else {
            near_request = true;
            approach_rate(50, 500);
            if (v.x != 0 && v.z != 0) ACC(cam_mode_set_s554, heading_of(d));
            else ACC(cam_mode_set_s554, (i32)s16of(m + HEADING));
            pitch49 = 3277;
            approach_distance(36864, ONE);
        }
    } else if (id == 80 || id == 82 || id == 83) {
        const u32 h = heading_of(vsub(load(F), load(self + F_REQUEST_POINT)));
        ACC(cam_mode_set_s554, h);
        ACC(cam_mode_set_heading, h);
    } else if (id == 84) {
        ACC(cam_mode_set_s554, heading_of(vsub(load(F), load(self + F_AIM_POINT))));
        box_choice();
    } else if (id == 87) {
        ACC(cam_mode_set_s554, heading_of(vsub(load(self + F_REQUEST_POINT), load(self + F_AIM_POINT))));
        box_choice();
    } else if (id == 91) {
        box_choice();
        ACC(cam_mode_set_s554, (i32)(i16)mem_read32(record() + P_HEADING));
    } else {
        ACC(cam_mode_set_s554, (i32)(i16)mem_read32(record() + P_HEADING));
    }

    // The pitch goal.
    if (id == 22) {
        const i32 py = rd(PLAYER_POS + 4);
        if (py > 0) {
            i16 a = (i16)rmul(rd(record() + P_PITCH_PER_HEIGHT), py);
            const i16 limit = (i16)rd(record() + P_PITCH_LIMIT);
            if (limit < a) a = limit;
            ACC(cam_mode_set_s552, (i32)(i16)(rd(record() + P_PITCH) - a));
            i32 gain = rmul(rd(record() + P_GAIN_PER_HEIGHT), py);
            const i32 glimit = rd(record() + P_GAIN_LIMIT);
            if (glimit < gain) gain = glimit;
            wr(F + 4, add(rd(F + 4), gain));
        } else {
            ACC(cam_mode_set_s552, (i32)(i16)rd(record() + P_PITCH));
        }
    } else if (id == 49 && near_request) {
        ACC(cam_mode_set_s552, pitch49);
    } else {
        ACC(cam_mode_set_s552, (i32)(i16)rd(record() + P_PITCH));
    }

    // Rate easing and the point box.
    const i32 n = rd(m + MODE_FRAMES);
    const bool aimed = one_of(id, {84, 87, 91});
    if (n > EASE_FRAMES) {
        wr(self + F_RATE_EASE, aimed ? rd(record() + P_SMOOTH) : 410);
    } else {
        const i32 left = (EASE_FRAMES - n) * ONE;
        if (left <= ONE) {
            wr(self + F_RATE_EASE, rd(record() + P_SMOOTH));
        } else {
            const i32 ease = rd(self + F_RATE_EASE);
            R(0) = (u32)sub(rd(record() + P_SMOOTH), ease);
            R(1) = (u32)left;
            CALL(fx_div);
            wr(self + F_RATE_EASE, add(ease, (i32)R(0)));
        }
    }
    ACC(cam_mode_set_w604, rd(self + F_RATE_EASE));
    const bool box_valid = mem_read8(m + BOX_VALID) != 0;
    if (aimed && box_valid) {
        ACC0(cam_mode_point_box_pad);
        const u32 C = T;
        R(0) = m + POINT_BOX;
        R(1) = C;
        CALL(box_center);
        store(W, vsub(load(F), load(C)));
        R(0) = W;
        CALL(vec_normalize_nonzero);
        R(0) = W;
        R(1) = 6144;
        CALL(vec_scale_inplace);
        store(C, vadd(load(C), load(W)));
        store(W, vsub(load(C), load(F)));
        R(0) = W;
        CALL(vec_length);
        const i32 l = (i32)R(0);
        if (l >= BOX_REACH) {
            store(W, vsub({0, 0, 0}, load(W)));
            R(0) = W;
            R(1) = W;
            CALL(vec_normalize);
            R(0) = W;
            R(1) = (u32)(l - BOX_REACH);
            CALL(vec_scale_inplace);
            store(C, vadd(load(C), load(W)));
        }
        store(F, load(C));
    } else if (!aimed && box_valid) {
        ACC0(cam_mode_point_box_pad);
        const u32 C = T;
        R(0) = m + POINT_BOX;
        R(1) = C;
        CALL(box_center);
        store(self + F_BOX_POINT, load(F));
        store(W, vsub(load(C), load(F)));
        R(0) = W;
        R(1) = 2048;
        CALL(vec_scale_inplace);
        R(0) = W;
        CALL(vec_length);
        const i32 l = (i32)R(0);
        if (l >= BOX_PULL) {
            R(0) = W;
            R(1) = W;
            CALL(vec_normalize);
            const i32 k = 2 * BOX_PULL - l;
            R(0) = W;
            R(1) = (u32)(k > 0 ? k : 0);
            CALL(vec_scale_inplace);
        }
        store(self + F_BOX_POINT, vadd(load(self + F_BOX_POINT), load(W)));
        wr(self + F_BOX_HOLD, HOLD_FRAMES);
        store(F, load(self + F_BOX_POINT));
        ACC(cam_mode_set_w708, 1229);
    } else if (!aimed) {
        store(self + F_BOX_POINT, load(F));
        i32 hold = rd(self + F_BOX_HOLD) - 1;
        if (hold < 0) hold = 0;
        wr(self + F_BOX_HOLD, hold);
        const i32 r = hold * ONE;
        if (r <= ONE) {
            ACC(cam_mode_set_w708, ONE);
        } else {
            ACC0(cam_mode_get_w708);
            const i32 rate = (i32)R(0);
            R(0) = (u32)sub(ONE, rate);
            R(1) = (u32)r;
            CALL(fx_div);
            ACC(cam_mode_set_w708, add(rate, (i32)R(0)));
        }
        store(F, load(self + F_BOX_POINT));
    }

    // Height limits.
    if (one_of(id, {29, 70, 77, 88, 89})) {
        if (rd(F + 4) >= 2048) wr(F + 4, 2048);
        if (rd(F + 4) <= -ONE) wr(F + 4, -ONE);
    } else if (one_of(id, {49, 80, 82, 83, 84})) {
        if (rd(F + 4) <= -ONE) wr(F + 4, -ONE);
    } else if (id == 35) {
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        CALL(scene_camera_focus_pos);
        wr(F + 4, rd(R(0) + 4));
    }

    // The stacked view.
    const bool stacked = mem_read8(record() + P_STACKED) != 0;
    if (stacked) {
        mem_write32(args + 0, sv + SV_FOV);
        mem_write32(args + 4, sv + SV_DISTANCE);
        R(0) = self; R(1) = sv + SV_POS; R(2) = sv + SV_PITCH; R(3) = sv + SV_HEADING;
        CALL(cam_follow_stacked_view);
        store(F, load(sv + SV_POS));
        const i32 pitch = s16of(sv + SV_PITCH), heading = s16of(sv + SV_HEADING), fov = s16of(sv + SV_FOV);
        const i32 distance = rd(sv + SV_DISTANCE);
        ACC(cam_mode_set_s552, pitch);
        ACC(cam_mode_set_s554, heading);
        ACC(cam_mode_set_s556, fov);
        ACC(cam_mode_set_w588, distance);
        ACC(cam_mode_set_pitch, pitch);
        ACC(cam_mode_set_heading, heading);
        ACC(cam_mode_set_fov, fov);
        ACC(cam_mode_set_distance, distance);
    }

    ACC(cam_mode_offset_point, F);
    ACC(cam_mode_set_vec680, F);
    if (stacked) ACC(cam_mode_set_target, F);
    ACC0(cam_mode_point_box_reset);
    ACC(cam_mode_set_b749, 0);
    SP_FREE(16 + 48 + 8 + SV_SIZE);
    POP_RETURN();
}

// r0 = this: the target kept in front of walls; after a pull the spring is
// re-based on the new target so the look point does not jump back.
GUEST_FN(ov000, 0x02093288, ARM, cam_follow_post_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 self = R(4);
    const u32 m = mem_read32(self + MODE_OWNER);
    const u32 T = SP_ALLOC(24), F = T + 12;
    store(T, load(m + TARGET));
    R(0) = m;
    R(1) = T;
    CALL(camera_collision_adjust);
    const u32 kept = R(0);
    ACC(cam_mode_set_vec680, T);
    if (rd(m + MODE_FRAMES) > EASE_FRAMES) ACC(cam_mode_set_target, T);
    if (kept == 0) {
        R(0) = self; R(1) = F; R(2) = 0;
        CALL(cam_follow_point);
        const i32 dx = sub(rd(T), rd(F)), dz = sub(rd(T + 8), rd(F + 8));
        wr(self + F_LEAD_OFFSET, dx);
        wr(self + F_LEAD_PREV, dx);
        wr(self + F_LEAD_OFFSET + 8, dz);
        wr(self + F_LEAD_PREV + 8, dz);
        ACC(cam_mode_set_target, T);
    }
    SP_FREE(24);
    POP_RETURN();
}

// r0 = this, r1 = the mode request: its position.
GUEST_FN(ov000, 0x02093358, ARM, cam_follow_prepare) {
    store(R(0) + F_REQUEST_POINT, load(R(1) + Q_POSITION));
    RETURN();
}

// r0 = this, r1 = point, r2 = value (kept, not read here).
GUEST_FN(ov000, 0x0209359C, ARM, cam_follow_aim_point) {
    store(R(0) + F_AIM_POINT, load(R(1)));
    mem_write16(R(0) + F_AIM_VALUE, (u16)R(2));
    RETURN();
}

GUEST_FN(ov000, 0x020935BC, ARM, cam_follow_dtor) { RETURN(); }

GUEST_FN(ov000, 0x020935C0, ARM, cam_follow_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

#undef ACC
#undef ACC0
