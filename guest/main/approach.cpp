// Moving a value or a point toward a target: by a fraction of the remaining
// difference, with the step optionally bounded.
#include "guest.h"

namespace {

constexpr i32 FX_ONE = 4096;     // 1.0 in 20.12
constexpr i32 NO_MIN = 0;        // min_step 0 and max_step 0x7FFFFFFF: no bounds
constexpr i32 NO_MAX = 0x7FFFFFFF;

}  // namespace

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
