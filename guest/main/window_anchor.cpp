// The anchor a message window slides in from while its engine's blending
// fades up: the opening clock, the start offsets by placement mode, the
// re-placed wait and the common engine's fly-in.
#include <initializer_list>
#include "guest.h"

namespace {
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64;
constexpr u32 TOUCH_STATE = 0x027E0D78;
constexpr u32 HOLD_FLAG_BYTE = 0x027E0719;
constexpr u32 BLEND_ALPHA = 0x027E0C38;
constexpr u32 FLY_IN_START_SCALE = 0x02058054;
constexpr u32 BLEND_PRIORITY = 4;

// Anchor fields.
constexpr u32 A_WINDOW = 0, A_CLOCK = 4, A_EASE_X = 12, A_EASE_Y = 16, A_EASE_BLEND = 20, A_START_X = 24,
              A_START_Y = 28, A_DURATION = 32, A_REF_X = 34, A_REF_Y = 36, A_MODE_X = 38, A_MODE_Y = 39,
              A_WEIGHT = 40, A_STATE = 41;
// Window fields.
constexpr u32 W_WIDTH = 20, W_HEIGHT = 24, W_ENGINE = 80, W_OFFSET_X = 344, W_OFFSET_Y = 346, W_TIMER = 348,
              W_FLY_DURATION = 356, W_FLY_X0 = 360, W_FLY_Y0 = 364, W_FLY_X = 368, W_FLY_Y = 372, W_FLY_SCALE = 376;

i32 s16_at(u32 a) { return (i16)mem_read16(a); }
i32 low16(i32 v) { return (i16)(u16)v; }
i32 elapsed(u32 anchor) { return s16_at(anchor + A_CLOCK) / 2; }
i32 state(u32 anchor) { return (i8)mem_read8(anchor + A_STATE); }
u32 course_camera() {
    return mem_read32(COURSE_FLOW_WORD) != 0 ? mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4) : 0;
}
}  // namespace

// (anchor, window) -> anchor
GUEST_FN(main, 0x0203EF94, THUMB, window_anchor_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + A_WINDOW, R(1));
    R(0) = R(4) + A_CLOCK;
    R(1) = 0;
    R(2) = 0;
    R(3) = 0x3FFF;
    CALL(range16_set_doubled);
    for (u32 off : {A_EASE_X, A_EASE_Y, A_EASE_BLEND, A_START_X, A_START_Y}) mem_write32(R(4) + off, 0);
    for (u32 off : {A_DURATION, A_REF_X, A_REF_Y}) mem_write16(R(4) + off, 0);
    mem_write8(R(4) + A_MODE_X, 0);
    mem_write8(R(4) + A_MODE_Y, 0);
    mem_write8(R(4) + A_WEIGHT, 10);
    mem_write8(R(4) + A_STATE, 0);
    R(0) = R(4);
    POP_RETURN();
}

// (anchor, request, y adjustment): the default animation of a request kind.
GUEST_FN(main, 0x0203EFDC, ARM, window_anchor_configure) {
    const u32 a = R(0);
    const i32 k = (i32)mem_read32(R(1) + 12);
    if (k >= -1 && k <= 6) {
        mem_write16(a + A_DURATION, 6);
        mem_write8(a + A_MODE_X, 0);
        mem_write16(a + A_REF_X, 0);
        mem_write32(a + A_EASE_X, 0);
        mem_write8(a + A_MODE_Y, 3);
        mem_write16(a + A_REF_Y, 165);
        mem_write32(a + A_EASE_Y, 3);
    }
    mem_write8(a + A_WEIGHT, (k == -1 || k == 0 || k == 1 || k == 4) ? 13 : 16);
    mem_write32(a + A_EASE_BLEND, 3);
    mem_write16(a + A_REF_Y, (u16)(mem_read16(a + A_REF_Y) + R(2)));
    RETURN();
}

// (anchor, request): the start offsets, in 20.12, from the placement modes.
GUEST_FN(main, 0x0203F094, ARM, window_anchor_place) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 camera = course_camera();
    const u32 window = mem_read32(R(4) + A_WINDOW);
    const i32 w = (i32)(mem_read32(window + W_WIDTH) * 8), h = (i32)(mem_read32(window + W_HEIGHT) * 8);
    const i32 off_x = s16_at(window + W_OFFSET_X), off_y = s16_at(window + W_OFFSET_Y);
    const u32 mode_x = mem_read8(R(4) + A_MODE_X), mode_y = mem_read8(R(4) + A_MODE_Y);

    // The projection writes both screen coordinates; it runs once per mode 2.
    auto project = [&](u32 which) -> i32 {
        const u32 out = SP_ALLOC(16);
        mem_write32(out, 0);
        R(0) = camera;
        R(1) = R(5);
        R(2) = out + 8;
        R(3) = out + 12;
        CALL(cam_project_point);
        const i32 v = (i32)mem_read32(out + 8 + 4 * which);
        SP_FREE(16);
        return v;
    };

    bool set_x = true;
    i32 x = 0;
    switch (mode_x) {
    case 0: x = 0; break;
    case 1: x = (i32)mem_read32(TOUCH_STATE + 36) - low16(off_x - w / 2); break;
    case 2: x = project(0) - off_x; break;
    case 3: x = s16_at(R(4) + A_REF_X) - low16(off_x - w / 2); break;
    default: set_x = false; break;
    }
    if (set_x) mem_write32(R(4) + A_START_X, (u32)x << 12);

    bool set_y = true;
    i32 y = 0;
    switch (mode_y) {
    case 0: y = 0; break;
    case 1: y = (i32)mem_read32(TOUCH_STATE + 40) - low16(off_y - h / 2); break;
    case 2: y = project(1) - low16(off_y - h / 2); break;
    case 3:
        switch ((i8)mem_read8(R(5) + 20)) {
        case -1:
        case 0: y = s16_at(R(4) + A_REF_Y) - low16(off_y - h / 2); break;
        case 1: y = 0; break;
        case 2: y = -(s16_at(R(4) + A_REF_Y) + low16(off_y - h / 2)); break;
        default: set_y = false; break;
        }
        break;
    default: set_y = false; break;
    }
    if (set_y) mem_write32(R(4) + A_START_Y, (u32)y << 12);
    POP_RETURN();
}

// (anchor, state)
GUEST_FN(main, 0x0203F334, ARM, window_anchor_set_state) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(5) == 1) {
        R(1) = 0;
        CALL(window_anchor_offer_blend);
    }
    mem_write8(R(4) + A_STATE, (u8)R(5));
    R(0) = R(4) + A_CLOCK;
    R(1) = 0;
    CALL(range16_set_value);
    POP_RETURN();
}

// (anchor): one frame of the animation.
GUEST_FN(main, 0x0203F364, ARM, window_anchor_step) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(0) = R(4) + A_CLOCK;
    CALL(range16_step_up);
    R(0) = R(4);
    CALL(window_anchor_progress);
    const u32 t = R(0);
    const u32 a = R(4);
    switch (state(a)) {
    case 1: {
        R(0) = mem_read32(a + A_EASE_BLEND);
        R(1) = 0;
        R(2) = (u32)mem_read8(a + A_WEIGHT) << 12;
        R(3) = t;
        CALL(fx_ease);
        R(1) = (u32)((i32)(R(0) + 0x800) >> 12);
        R(0) = a;
        CALL(window_anchor_offer_blend);
        if (s16_at(a + A_DURATION) <= elapsed(a)) {
            R(0) = a;
            R(1) = 2;
            CALL(window_anchor_set_state);
        }
        break;
    }
    case 2:
        R(0) = a;
        R(1) = mem_read8(a + A_WEIGHT);
        CALL(window_anchor_offer_blend);
        break;
    case 3: {
        bool reopen = true;
        if (mem_read32(COURSE_FLOW_WORD) != 0) {
            R(5) = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4);
            R(0) = R(5);
            CALL(camera_active_mode_test);
            if (R(0) != 0) {
                R(0) = R(5);
                CALL(camera_mode_counter);
                if (!((i32)R(0) < s16_at(a + A_DURATION))) reopen = mem_read8(HOLD_FLAG_BYTE) == 0;
            }
        }
        if (reopen) {
            R(0) = a;
            R(1) = 1;
            CALL(window_anchor_set_state);
        }
        break;
    }
    case 4: {
        const u32 window = mem_read32(a + A_WINDOW);
        R(0) = (u32)elapsed(a) << 12;
        R(1) = mem_read32(window + W_FLY_DURATION) << 12;
        CALL(fx_div);
        const u32 t4 = R(0);
        R(0) = mem_read32(window + W_FLY_X0) << 12;
        R(1) = 0x80000;
        R(2) = t4;
        R(3) = 1;
        CALL(fx_ease_quad);
        mem_write32(window + W_FLY_X, (u32)((i32)(R(0) + 0x800) >> 12));
        R(0) = mem_read32(window + W_FLY_Y0) << 12;
        R(1) = 0xFFFE0000;
        R(2) = t4;
        R(3) = 1;
        CALL(fx_ease_quad);
        mem_write32(window + W_FLY_Y, (u32)((i32)(R(0) + 0x800) >> 12));
        R(0) = mem_read32(FLY_IN_START_SCALE);
        R(1) = 0x2000;
        R(2) = t4;
        CALL(fx_lerp);
        mem_write32(window + W_FLY_SCALE, R(0));
        if ((i32)mem_read32(window + W_FLY_DURATION) <= elapsed(a)) {
            R(0) = a;
            R(1) = 1;
            CALL(window_anchor_set_state);
        }
        break;
    }
    default: break;
    }
    POP_RETURN();
}

// (anchor) -> the opening progress, 20.12.
GUEST_FN(main, 0x0203F534, ARM, window_anchor_progress) {
    PUSH(LR);
    const u32 a = R(0);
    u32 t = 4096;
    switch (state(a)) {
    case 0:
    case 3:
    case 4: t = 0; break;
    case 1:
        if (s16_at(a + A_DURATION) != 0) {
            R(0) = (u32)elapsed(a) << 12;
            R(1) = (u32)s16_at(a + A_DURATION) << 12;
            CALL(fx_div);
            t = R(0);
        }
        break;
    default: break;
    }
    R(0) = t;
    POP_RETURN();
}

// (anchor, address of {x, y}): the offset in pixels to draw the window at.
GUEST_FN(main, 0x0203F598, ARM, window_anchor_pos) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(window_anchor_progress);
    R(6) = R(0);
    R(0) = mem_read32(R(4) + A_EASE_X);
    R(1) = mem_read32(R(4) + A_START_X);
    R(2) = 0;
    R(3) = R(6);
    CALL(fx_ease);
    mem_write32(R(5), (u32)((i32)(R(0) + 0x800) >> 12));
    R(0) = mem_read32(R(4) + A_EASE_Y);
    R(1) = mem_read32(R(4) + A_START_Y);
    R(2) = 0;
    R(3) = R(6);
    CALL(fx_ease);
    mem_write32(R(5) + 4, (u32)((i32)(R(0) + 0x800) >> 12));
    POP_RETURN();
}

// (anchor, weight): only a showing window feeds its engine's blend slot.
GUEST_FN(main, 0x0203F5F0, ARM, window_anchor_offer_blend) {
    const u32 window = mem_read32(R(0) + A_WINDOW);
    if (s16_at(window + W_TIMER) <= 0) RETURN();
    R(2) = R(1);
    R(0) = BLEND_ALPHA;
    R(1) = BLEND_PRIORITY;
    R(3) = mem_read8(window + W_ENGINE);
    TAIL(prio_slot_offer);
}
