// Screen transitions: the picture is hidden, a caller's routine runs while
// the screen is closed, and the picture opens again. Kinds 0 and 1 close
// the control lock's window bars; kinds 2 and 3 close an iris that the
// running scene draws from the circle kept here. One transition runs at a
// time; the main loop steps it once a frame.
#include "guest.h"
#include "log.h"

namespace {

// ScreenTransition fields.
constexpr u32 ST_PHASE = 0, ST_KIND = 4, ST_CALLBACK = 8, ST_ARG = 12, ST_STEP = 16;
constexpr u32 ST_BAR_RETURN = 20, ST_HOLD = 22, ST_CIRCLE = 24;
// TransitionCircle fields.
constexpr u32 TC_X = 0, TC_Y = 4, TC_TARGET_X = 8, TC_TARGET_Y = 12, TC_RADIUS = 16;

constexpr u32 NONE = 0xFFFFFFFFu;
constexpr i32 PHASE_CLOSING = 0, PHASE_MIDPOINT = 1, PHASE_OPENING = 2;
constexpr i32 RADIUS_OPEN = 160, RADIUS_CLOSED_KIND3 = 64, START_STEP = 10;
constexpr u32 CENTRE_X = 0x80000, CENTRE_Y = 0x60000;

constexpr u32 CONTROL_LOCK = 0x027E0DB0;
constexpr u32 CL_CURRENT = 4, CL_TARGET = 8;

constexpr u32 PLAYER_POS = 0x027E0F94;
constexpr u32 PLAYER_AUX_WORD = 0x027E0FCC, AUX_POINT = 196;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64, HOLDER_CAMERA = 4;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 COURSE_KIND_RAISED_FOCUS = 2;

bool is_bar(i32 kind) { return kind == 0 || kind == 1; }

void run_callback(CpuContext *ctx, auto site_, u32 record, u32 which, u32 ret) {
    const u32 callback = mem_read32(record + ST_CALLBACK);
    if (callback == 0) return;
    R(0) = which;
    R(1) = mem_read32(record + ST_ARG);
    CALL_REG(callback, ret);
}

}  // namespace

GUEST_FN(ov000, 0x0207BC54, THUMB, transition_reset) {
    const u32 t = R(0);
    mem_write32(t + ST_PHASE, NONE);
    mem_write32(t + ST_KIND, NONE);
    mem_write32(t + ST_CALLBACK, 0);
    mem_write32(t + ST_ARG, 0);
    mem_write32(t + ST_STEP, 0);
    mem_write16(t + ST_BAR_RETURN, 0);
    mem_write8(t + ST_HOLD, 0);
    mem_write32(t + ST_CIRCLE + TC_X, CENTRE_X);
    mem_write32(t + ST_CIRCLE + TC_Y, CENTRE_Y);
    mem_write32(t + ST_CIRCLE + TC_TARGET_X, CENTRE_X);
    mem_write32(t + ST_CIRCLE + TC_TARGET_Y, CENTRE_Y);
    mem_write32(t + ST_CIRCLE + TC_RADIUS, 0);
    RETURN();
}

// Starts a transition without its step. A running transition is never
// replaced.
GUEST_FN(ov000, 0x0207BC7C, THUMB, transition_setup) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (mem_read32(R(4) + ST_KIND) != NONE) {
        R(0) = 0;
        POP_RETURN();
    }
    // The set-ups exist for kinds 0 to 3 only; any other kind would have
    // nothing to run, so it is refused before the record changes.
    if (R(5) > 3) {
        log_printf("screen transition: kind %d has no set-up; not started\n", (i32)R(5));
        R(0) = 0;
        POP_RETURN();
    }
    mem_write32(R(4) + ST_KIND, R(5));
    mem_write32(R(4) + ST_CALLBACK, R(2));
    mem_write32(R(4) + ST_ARG, R(3));
    mem_write8(R(4) + ST_HOLD, 0);
    R(0) = R(4);
    R(1) = PHASE_CLOSING;
    CALL(transition_set_phase);
    if (is_bar((i32)R(5))) {
        R(0) = CONTROL_LOCK;
        R(1) = R(5) == 1 ? 1 : 0;
        CALL(control_lock_close);
        mem_write16(R(4) + ST_BAR_RETURN, R(0));
    } else {
        mem_write32(R(4) + ST_CIRCLE + TC_RADIUS, RADIUS_OPEN);
        R(0) = R(4) + ST_CIRCLE;
        R(1) = 0;
        R(2) = R(5) == 2 ? 1 : 0;
        CALL(transition_focus_init);
    }
    R(0) = 1;
    POP_RETURN();
}

// The step closes the distance in the given number of frames; the opening
// runs at the same step. A step below 1 would never finish (and frames of
// 0 would divide by zero), so the step is at least 1.
GUEST_FN(ov000, 0x0207BCEC, THUMB, transition_start_frames) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);  // frames
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(3);
    R(3) = STACK_ARG(4);
    CALL(transition_setup);
    if (R(0) == 0) POP_RETURN();
    i32 distance;
    if (is_bar((i32)R(5))) {
        distance = (i32)mem_read32(CONTROL_LOCK + CL_TARGET) - (i32)mem_read32(CONTROL_LOCK + CL_CURRENT);
    } else {
        distance = R(5) == 2 ? RADIUS_OPEN : RADIUS_OPEN - RADIUS_CLOSED_KIND3;
    }
    i32 step = distance;
    if (R(6) != 0) {
        R(0) = (u32)distance;
        R(1) = R(6);
        CALL(int_div);
        step = (i32)R(0);
    }
    if (step < 1 || R(6) == 0) {
        if (step < 1) step = 1;
        log_printf("screen transition: %d frames for a distance of %d; step %d\n", (i32)R(6), distance, step);
    }
    mem_write32(R(4) + ST_STEP, (u32)step);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207BD3C, THUMB, transition_start) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(transition_setup);
    if (R(0) == 1) mem_write32(R(4) + ST_STEP, START_STEP);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207BD74, THUMB, transition_set_phase) {
    if (R(1) == NONE) TAIL(transition_reset);
    mem_write32(R(0) + ST_PHASE, R(1));
    RETURN();
}

GUEST_FN(ov000, 0x0207BD9C, THUMB, transition_iris_update) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);  // closed radius
    const u32 circle = R(4) + ST_CIRCLE;
    switch ((i32)mem_read32(R(4) + ST_PHASE)) {
    case PHASE_CLOSING:
        R(0) = circle;
        R(1) = R(5);
        R(2) = mem_read32(R(4) + ST_STEP);
        CALL(transition_iris_step);
        if (R(0) == 1) {
            R(0) = R(4);
            R(1) = PHASE_MIDPOINT;
            CALL(transition_set_phase);
        }
        break;
    case PHASE_MIDPOINT:
        run_callback(ctx, site_, R(4), 0, NEXT_SITE());
        if ((i32)mem_read32(R(4) + ST_PHASE) == PHASE_MIDPOINT) {
            R(0) = circle;
            R(1) = 1;
            R(2) = mem_read32(R(4) + ST_KIND) == 2 ? 1 : 0;
            CALL(transition_focus_init);
            R(0) = R(4);
            R(1) = PHASE_OPENING;
            CALL(transition_set_phase);
        }
        break;
    case PHASE_OPENING:
        R(0) = circle;
        R(1) = RADIUS_OPEN;
        R(2) = mem_read32(R(4) + ST_STEP);
        CALL(transition_iris_step);
        if (R(0) == 1) {
            run_callback(ctx, site_, R(4), 1, NEXT_SITE());
            R(0) = R(4);
            R(1) = NONE;
            CALL(transition_set_phase);
        }
        break;
    default:
        break;
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207BE24, ARM, transition_update) {
    PUSH(4, LR);
    R(4) = R(0);
    const i32 kind = (i32)mem_read32(R(4) + ST_KIND);
    if (R(1) != 0 || mem_read8(R(4) + ST_HOLD) != 0 || kind == -1) POP_RETURN();
    if (kind == 2 || kind == 3) {
        R(0) = R(4);
        R(1) = kind == 2 ? 0 : RADIUS_CLOSED_KIND3;
        CALL(transition_iris_update);
        POP_RETURN();
    }
    if (!is_bar(kind)) POP_RETURN();

    const i32 step = (i32)mem_read32(R(4) + ST_STEP);
    const i32 target = (i32)mem_read32(CONTROL_LOCK + CL_TARGET);
    switch ((i32)mem_read32(R(4) + ST_PHASE)) {
    case PHASE_CLOSING: {
        const i32 height = (i32)(mem_read32(CONTROL_LOCK + CL_CURRENT) + (u32)step);
        mem_write32(CONTROL_LOCK + CL_CURRENT, (u32)height);
        if (height >= target) {
            mem_write32(CONTROL_LOCK + CL_CURRENT, (u32)target);
            R(0) = R(4);
            R(1) = PHASE_MIDPOINT;
            CALL(transition_set_phase);
        }
        break;
    }
    case PHASE_MIDPOINT:
        run_callback(ctx, site_, R(4), 0, NEXT_SITE());
        if ((i32)mem_read32(R(4) + ST_PHASE) == PHASE_MIDPOINT) {
            mem_write32(CONTROL_LOCK + CL_TARGET, (u32)(i32)(i16)mem_read16(R(4) + ST_BAR_RETURN));
            R(0) = R(4);
            R(1) = PHASE_OPENING;
            CALL(transition_set_phase);
        }
        break;
    case PHASE_OPENING: {
        const i32 height = (i32)(mem_read32(CONTROL_LOCK + CL_CURRENT) - (u32)step);
        mem_write32(CONTROL_LOCK + CL_CURRENT, (u32)height);
        if (height <= target) {
            mem_write32(CONTROL_LOCK + CL_CURRENT, (u32)target);
            run_callback(ctx, site_, R(4), 1, NEXT_SITE());
            R(0) = R(4);
            R(1) = NONE;
            CALL(transition_set_phase);
        }
        break;
    }
    default:
        break;
    }
    POP_RETURN();
}

// The focus: the player's position (raised, or halfway to the auxiliary
// point) projected with the first camera, accepted up to 32 pixels beside
// and 24 above and below the screen.
GUEST_FN(ov000, 0x0207C7A4, THUMB, transition_project_focus) {
    PUSH(4-6, LR);
    R(4) = R(0);  // which
    R(5) = R(1);  // x out
    R(6) = R(2);  // y out
    // sp+0: the stack argument; sp+4: sx; sp+8: sy; sp+12: the point.
    const u32 frame = SP_ALLOC(24);
    const u32 sx = frame + 4, sy = frame + 8, v = frame + 12;
    for (u32 i = 0; i < 12; i += 4) mem_write32(v + i, mem_read32(PLAYER_POS + i));
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    if (R(0) == COURSE_KIND_RAISED_FOCUS) {
        mem_write32(v + 4, mem_read32(v + 4) + 0x19A);
    } else if (R(4) != 0) {
        mem_write32(v + 4, mem_read32(v + 4) + 0xC00);
    } else {
        const u32 p = mem_read32(PLAYER_AUX_WORD) + AUX_POINT;
        for (u32 i = 0; i < 12; i += 4)
            mem_write32(v + i, (u32)((i32)(mem_read32(v + i) + mem_read32(p + i)) / 2));
    }
    mem_write32(frame, 1);
    R(0) = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + HOLDER_CAMERA);
    R(1) = v;
    R(2) = sx;
    R(3) = sy;
    CALL(cam_project_point);
    const i32 x = (i32)mem_read32(sx), y = (i32)mem_read32(sy);
    if (R(0) == 0 || x < -32 || x >= 288 || y < -24 || y >= 216) {
        SP_FREE(24);
        R(0) = 0;
        POP_RETURN();
    }
    mem_write32(R(5), (u32)x << 12);
    mem_write32(R(6), (u32)y << 12);
    SP_FREE(24);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C884, THUMB, transition_focus_init) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + TC_X, CENTRE_X);
    mem_write32(R(4) + TC_TARGET_X, CENTRE_X);
    mem_write32(R(4) + TC_Y, CENTRE_Y);
    mem_write32(R(4) + TC_TARGET_Y, CENTRE_Y);
    if (R(2) == 0) POP_RETURN();
    if (R(1) == 0) {
        R(0) = 0;
        R(1) = R(4) + TC_TARGET_X;
        R(2) = R(4) + TC_TARGET_Y;
    } else {
        R(0) = R(1);
        R(1) = R(4) + TC_X;
        R(2) = R(4) + TC_Y;
    }
    CALL(transition_project_focus);
    POP_RETURN();
}

// One step of the iris: the centre moves so that it reaches its target on
// the frame the radius reaches its own.
GUEST_FN(ov000, 0x0207C8BC, ARM, transition_iris_step) {
    PUSH(4-6, LR);
    R(4) = R(0);  // circle
    R(5) = R(1);  // target radius
    R(6) = R(2);  // step
    const i32 target = (i32)R(5), step = (i32)R(6);
    i32 radius = (i32)mem_read32(R(4) + TC_RADIUS);
    if (radius != target) {
        R(0) = (u32)abs32(target - radius) << 12;
        R(1) = (u32)step << 12;
        CALL(fx_div);
        const i32 steps_left = (i32)R(0);
        for (u32 axis = 0; axis < 2; axis++) {
            const u32 at = R(4) + TC_X + 4 * axis, to = R(4) + TC_TARGET_X + 4 * axis;
            if (steps_left > 4096) {
                R(0) = mem_read32(to) - mem_read32(at);
                R(1) = (u32)steps_left;
                CALL(fx_div);
                mem_write32(at, mem_read32(at) + R(0));
            } else {
                mem_write32(at, mem_read32(to));
            }
        }
    }
    if (radius < target) radius = radius + step > target ? target : radius + step;
    else radius = radius - step < target ? target : radius - step;
    mem_write32(R(4) + TC_RADIUS, (u32)radius);
    if (radius == target) {
        mem_write32(R(4) + TC_X, mem_read32(R(4) + TC_TARGET_X));
        mem_write32(R(4) + TC_Y, mem_read32(R(4) + TC_TARGET_Y));
        R(0) = 1;
    } else {
        R(0) = 0;
    }
    POP_RETURN();
}
