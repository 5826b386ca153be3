// Recognises a circular stroke: fed once a frame with an angle and the
// pen's last point, it keeps fourteen samples and reports a detection with
// its turning direction when the angle has swept more than about 300
// degrees while the point covered enough ground in every direction.
#include "guest.h"

namespace {

constexpr u32 BASE_VTABLE = 0x020E57A8, VTABLE = 0x020E5790;
constexpr u32 CG_DETECTED = 4, CG_DIRECTION = 8, CG_INDEX = 12, CG_LAST_ANGLE = 14;
constexpr u32 CG_ANGLES = 16, CG_XS = 44, CG_YS = 72;
constexpr u32 SAMPLES = 14;
constexpr u32 SRC_ACTIVITY = 96, SRC_ANGLE = 106;

constexpr u32 TOUCH_TRACKER = 0x027E0D78, TT_LAST_X = 36, TT_LAST_Y = 40;
constexpr i32 MAX_BACKWARD = -10923;  // -60 degrees
constexpr i32 FULL_SWEEP = 54613;     // about 300 degrees
constexpr i32 MIN_SPAN_XY = 50, MIN_SPAN_DIAGONAL = 70;

void put_sample(u32 d, u32 i, u32 angle, u32 x, u32 y) {
    mem_write16(d + CG_ANGLES + 2 * i, angle);
    mem_write16(d + CG_XS + 2 * i, x);
    mem_write16(d + CG_YS + 2 * i, y);
}

void neutral_samples(u32 d) {
    for (u32 i = 0; i < SAMPLES; i++) put_sample(d, i, 0, 128, 96);
}

struct Range {
    i32 min, max;
    void add(i32 v) {
        if (v < min) min = v;
        else if (v > max) max = v;
    }
    i32 span() const { return max - min; }
};

}  // namespace

GUEST_FN(ov000, 0x020A9244, ARM, circle_gesture_ctor) {
    const u32 d = R(0);
    mem_write32(d, BASE_VTABLE);
    mem_write32(d, VTABLE);
    mem_write8(d + CG_DETECTED, 0);
    mem_write16(d + CG_INDEX, 0);
    mem_write16(d + CG_LAST_ANGLE, 0);
    neutral_samples(d);
    RETURN();
}

GUEST_FN(ov000, 0x020A929C, ARM, circle_gesture_reset) {
    mem_write8(R(0) + CG_DETECTED, 0);
    neutral_samples(R(0));
    RETURN();
}

GUEST_FN(ov000, 0x020A92D4, ARM, circle_gesture_update) {
    const u32 d = R(0), src = R(1);
    const u32 i = mem_read16(d + CG_INDEX);
    const i32 angle = (i32)(i16)mem_read16(src + SRC_ANGLE);
    if ((i32)(i16)mem_read16(src + SRC_ACTIVITY) <= 0 || mem_read8(d + CG_DETECTED) != 0) {
        put_sample(d, i, 0, 128, 96);
    } else {
        i32 diff = angle - (i32)(i16)mem_read16(d + CG_LAST_ANGLE);
        if (diff < MAX_BACKWARD) diff = MAX_BACKWARD;
        put_sample(d, i, (u32)diff, mem_read32(TOUCH_TRACKER + TT_LAST_X), mem_read32(TOUCH_TRACKER + TT_LAST_Y));
    }
    mem_write16(d + CG_LAST_ANGLE, (u32)angle);
    mem_write16(d + CG_INDEX, (i + 1) % SAMPLES);

    i32 sum = 0;
    Range xs{128, 128}, ys{96, 96}, ss{224, 224}, ts{32, 32};
    for (u32 k = 0; k < SAMPLES; k++) {
        LOOP_BACK();
        sum += (i16)mem_read16(d + CG_ANGLES + 2 * k);
        const i32 x = (i16)mem_read16(d + CG_XS + 2 * k), y = (i16)mem_read16(d + CG_YS + 2 * k);
        xs.add(x);
        ys.add(y);
        ss.add((i16)(x + y));
        ts.add((i16)(x - y));
    }
    mem_write8(d + CG_DETECTED, 0);
    const bool wide = xs.span() >= MIN_SPAN_XY && ys.span() >= MIN_SPAN_XY && ss.span() >= MIN_SPAN_DIAGONAL &&
                      ts.span() >= MIN_SPAN_DIAGONAL;
    if (wide) {
        if (sum < -FULL_SWEEP) {
            mem_write8(d + CG_DETECTED, 1);
            mem_write32(d + CG_DIRECTION, 0);
        } else if (sum > FULL_SWEEP) {
            mem_write8(d + CG_DETECTED, 1);
            mem_write32(d + CG_DIRECTION, 1);
        }
    }
    RETURN();
}

GUEST_FN(ov000, 0x020A94D0, ARM, circle_gesture_base_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A94E4, ARM, circle_gesture_base_nop) { RETURN(); }
GUEST_FN(ov000, 0x020A94E8, ARM, circle_gesture_base_nop_b) { RETURN(); }

GUEST_FN(ov000, 0x020A94EC, ARM, circle_gesture_base_reset) {
    mem_write8(R(0) + CG_DETECTED, 0);
    RETURN();
}

GUEST_FN(ov000, 0x020A94F8, ARM, circle_gesture_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
