// Moving a value, an angle or a point toward a target: by a bounded step,
// by a fraction of the remaining difference, or by a fraction with the step
// bounded.
#include "guest.h"

namespace {

constexpr i32 FX_ONE = 4096;     // 1.0 in 20.12
constexpr i32 NO_MIN = 0;        // min_step 0 and max_step 0x7FFFFFFF: no bounds
constexpr i32 NO_MAX = 0x7FFFFFFF;

}  // namespace

// approach_s32(s32 *value, s32 target, s32 step) -> 0/1: the entry the
// overlays call; it runs on into the body.
GUEST_FN(main, 0x0202B0DC, ARM, approach_s32) { TAIL(approach_s32_body); }

// One bounded step of a 32-bit value toward its target. The value never
// passes the target: a step that would reach or cross it lands on it. The
// store happens on every path, also when nothing changes.
GUEST_FN(main, 0x0202B0E8, ARM, approach_s32_body) {
    const u32 value = R(0);
    const u32 target = R(1);
    const i32 step = (i32)R(2);
    const u32 cur = mem_read32(value);
    const u32 s = step < 0 ? 0u - (u32)step : (u32)step;
    const u32 d = target - cur;
    if ((i32)d > 0) {
        const u32 e = d - s;
        mem_write32(value, (i32)e > 0 ? cur + s : target);
    } else {
        const u32 e = d + s;
        mem_write32(value, (i32)e < 0 ? target - e : target);
    }
    R(0) = mem_read32(value) == target ? 1 : 0;
    RETURN();
}

// approach_s16(s16 *value, s32 target, s32 step) -> 0/1: the overlays' entry.
GUEST_FN(main, 0x0202B13C, ARM, approach_s16) { TAIL(approach_s16_body); }

// One bounded step of a 16-bit angle, the short way round. Arrival compares
// the stored halfword, sign-extended, with the 32-bit target, so a target
// passed as an unsigned angle above 0x7FFF is reached but never reported.
GUEST_FN(main, 0x0202B148, ARM, approach_s16_body) {
    const u32 value = R(0);
    const u32 target = R(1);
    const i32 step = (i32)R(2);
    const i32 cur = (i16)mem_read16(value);
    const i32 s = step < 0 ? (i16)(0u - (u32)step) : step;
    const i32 d = (i16)(target - (u32)cur);
    if (d > 0) {
        const i32 e = (i16)((u32)d - (u32)s);
        mem_write16(value, (u16)(e > 0 ? target - (u32)e : target));
    } else {
        const i32 e = (i16)((u32)d + (u32)s);
        mem_write16(value, (u16)(e < 0 ? target - (u32)e : target));
    }
    R(0) = (u32)(i32)(i16)mem_read16(value) == target ? 1 : 0;
    RETURN();
}

// vec_approach_body(vector *point, const vector *target, s32 step,
// s32 horizontal_only) -> 1 when every axis is on its target. Each axis moves
// by its own share of the step along the straight line and snaps to its own
// target.
GUEST_FN(main, 0x0202B1BC, ARM, vec_approach_body) {
    PUSH(LR);
    const u32 point = R(0);
    const u32 target = R(1);
    const i32 step = (i32)R(2);
    const bool horizontal_only = R(3) != 0;

    const u32 dir = SP_ALLOC(16);
    R(0) = target;
    R(1) = point;
    R(2) = dir;
    CALL(vec_sub);                           // entry + 4
    if (horizontal_only) mem_write32(dir + 4, 0);
    if (mem_read32(dir) == 0 && mem_read32(dir + 4) == 0 && mem_read32(dir + 8) == 0) {
        SP_FREE(16);
        R(0) = 1;
        POP_RETURN();
    }
    R(0) = dir;
    R(1) = dir;
    CALL(vec_normalize);                     // entry + 8
    const i32 step_x = rmul(step, (i32)mem_read32(dir + 0));
    const i32 step_y = rmul(step, (i32)mem_read32(dir + 4));
    const i32 step_z = rmul(step, (i32)mem_read32(dir + 8));
    SP_FREE(16);

    R(0) = point + 0;
    R(1) = mem_read32(target + 0);
    R(2) = (u32)step_x;
    CALL(approach_s32_body);                 // entry + 12
    const u32 rx = R(0);
    R(0) = point + 8;
    R(1) = mem_read32(target + 8);
    R(2) = (u32)step_z;
    CALL(approach_s32_body);                 // entry + 16
    const u32 rz = R(0);
    u32 ry = 1;
    if (!horizontal_only) {
        R(0) = point + 4;
        R(1) = mem_read32(target + 4);
        R(2) = (u32)step_y;
        CALL(approach_s32_body);             // entry + 20
        ry = R(0);
    }
    R(0) = (rx == 1 && ry == 1 && rz == 1) ? 1 : 0;
    POP_RETURN();
}

// vec_approach(point, target, step): a straight-line step in all three axes.
GUEST_FN(main, 0x0202B2D0, ARM, vec_approach) {
    R(3) = 0;
    TAIL(vec_approach_body);
}

// vec_approach_xz(point, target, step): the same on the ground plane; y
// stays where it is.
GUEST_FN(main, 0x0202B2E0, ARM, vec_approach_xz) {
    R(3) = 1;
    TAIL(vec_approach_body);
}

// vec_approach_divided(vector *point, const vector *target, s32 n): moves the
// point 1/n of the remaining way; n of 1.0 or less puts it on the target.
GUEST_FN(main, 0x0202B2F0, ARM, vec_approach_divided) {
    PUSH(LR);
    const u32 point = R(0);
    const u32 target = R(1);
    const i32 n = (i32)R(2);
    if (n <= FX_ONE) {
        mem_write32(point + 0, mem_read32(target + 0));
        mem_write32(point + 4, mem_read32(target + 4));
        mem_write32(point + 8, mem_read32(target + 8));
        POP_RETURN();
    }
    R(0) = (u32)n;
    CALL(fx_inv);                            // entry + 4
    const i32 inv = (i32)R(0);
    for (u32 off = 0; off < 12; off += 4) {
        LOOP_BACK();
        const u32 c = mem_read32(point + off);
        mem_write32(point + off, c + (u32)rmul((i32)(mem_read32(target + off) - c), inv));
    }
    POP_RETURN();
}

// approach_s16_fraction(s16 *value, s32 target, s32 fraction) -> 0/1: moves
// an angle a fraction of the remaining difference. A rounded step of zero
// reports arrival without a store, even a unit short of the target.
GUEST_FN(main, 0x0202B3A4, ARM, approach_s16_fraction) {
    const u32 value = R(0);
    const u32 target = R(1);
    const i32 fraction = (i32)R(2);
    if (fraction == FX_ONE) {
        mem_write16(value, (u16)target);
        R(0) = (u32)(i32)(i16)mem_read16(value) == target ? 1 : 0;
        RETURN();
    }
    const i32 cur = (i16)mem_read16(value);
    const i32 d = (i16)((u32)cur - target);
    const i32 t = (i32)((u32)d * (u32)fraction + 2048) >> 12;
    const i32 next = (i16)((u32)d - (u32)t + target);
    if (next == cur) {
        R(0) = 1;
        RETURN();
    }
    mem_write16(value, (u16)next);
    R(0) = (u32)(i32)(i16)mem_read16(value) == target ? 1 : 0;
    RETURN();
}

// approach_s32_smooth(s32 *value, s32 target, s32 fraction, s32 min_step,
// stack: s32 max_step) -> 1 when *value ends on target or did not move.
GUEST_FN(main, 0x0202B400, ARM, approach_s32_smooth) {
    PUSH(LR);
    const u32 value = R(0);
    const i32 target = (i32)R(1);
    i32 fraction = (i32)R(2);
    const i32 min_step = (i32)R(3);
    const i32 max_step = (i32)STACK_ARG(4);

    const i32 cur = (i32)mem_read32(value);
    if (fraction > FX_ONE) fraction = FX_ONE;
    if (fraction <= 0) {
        R(0) = cur == target ? 1 : 0;
        POP_RETURN();
    }

    i32 step = rmul((i32)((u32)target - (u32)cur), fraction);
    if (min_step == NO_MIN && max_step == NO_MAX) {
        mem_write32(value, (u32)cur + (u32)step);
    } else {
        const i32 max_abs = abs32(max_step);
        const i32 min_abs = abs32(min_step);
        step = abs32(step);
        if (step > max_abs)
            step = max_abs;
        else if (step < min_abs)
            step = min_abs;
        R(0) = value;
        R(1) = (u32)target;
        R(2) = (u32)step;
        CALL(approach_s32);                  // entry + 4
    }

    const i32 now = (i32)mem_read32(value);
    R(0) = (now == target || now == cur) ? 1 : 0;
    POP_RETURN();
}

// vec_approach_smooth(vector *point, const vector *target, s32 fraction,
// s32 min_step, stack: s32 max_step) -> 1 when all three components report
// arrival. The bounds act on the length of the move, compared with signs.
GUEST_FN(main, 0x0202B4CC, ARM, vec_approach_smooth) {
    PUSH(LR);
    const u32 point = R(0);
    const u32 target = R(1);
    i32 fraction = (i32)R(2);
    const i32 min_step = (i32)R(3);
    const i32 max_step = (i32)STACK_ARG(4);

    if (fraction > FX_ONE) fraction = FX_ONE;
    if (fraction < 0) fraction = 0;
    if (fraction == 0) {
        bool same = true;
        for (u32 off = 0; off < 12; off += 4) {
            LOOP_BACK();
            if (mem_read32(point + off) != mem_read32(target + off)) same = false;
        }
        R(0) = same ? 1 : 0;
        POP_RETURN();
    }

    // sp + 0: the fifth argument of approach_s32_smooth; sp + 4: d.
    const u32 frame = SP_ALLOC(16);
    const u32 d = frame + 4;
    R(0) = target;
    R(1) = point;
    R(2) = d;
    CALL(vec_sub);                           // entry + 4
    R(0) = d;
    CALL(vec_length);                        // entry + 8
    const i32 len = (i32)R(0);
    if (len <= 0) {
        SP_FREE(16);
        R(0) = 1;
        POP_RETURN();
    }

    if (!(min_step == NO_MIN && max_step == NO_MAX)) {
        const i32 s = rmul(len, fraction);
        if (s < min_step) {
            R(0) = (u32)min_step;
            R(1) = (u32)len;
            CALL(fx_div);                    // entry + 12
            const i32 f2 = (i32)R(0);
            if (f2 > FX_ONE)
                fraction = FX_ONE;
            else if (f2 > fraction)
                fraction = f2;
        } else if (s > max_step) {
            R(0) = (u32)max_step;
            R(1) = (u32)len;
            CALL(fx_div);                    // entry + 16
            i32 f2 = (i32)R(0);
            if (f2 > FX_ONE) f2 = FX_ONE;
            if (f2 < 0) f2 = 0;
            fraction = f2;
        }
    }

    mem_write32(frame, (u32)NO_MAX);
    R(0) = point + 0;
    R(1) = mem_read32(target + 0);
    R(2) = (u32)fraction;
    R(3) = (u32)NO_MIN;
    CALL(approach_s32_smooth);               // entry + 20
    const u32 rx = R(0);
    mem_write32(frame, (u32)NO_MAX);
    R(0) = point + 4;
    R(1) = mem_read32(target + 4);
    R(2) = (u32)fraction;
    R(3) = (u32)NO_MIN;
    CALL(approach_s32_smooth);               // entry + 24
    const u32 ry = R(0);
    mem_write32(frame, (u32)NO_MAX);
    R(0) = point + 8;
    R(1) = mem_read32(target + 8);
    R(2) = (u32)fraction;
    R(3) = (u32)NO_MIN;
    CALL(approach_s32_smooth);               // entry + 28
    const u32 rz = R(0);
    SP_FREE(16);

    R(0) = (rx == 1 && ry == 1 && rz == 1) ? 1 : 0;
    POP_RETURN();
}
