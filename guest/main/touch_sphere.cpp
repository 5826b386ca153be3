// Stylus touches tested against spheres in the world: the screen square that
// covers a sphere as the active camera sees it, widened by a margin.
#include "guest.h"

namespace {

constexpr u32 TOUCH_STATE = 0x027E0D78;
constexpr u32 HUD_WORD = 0x027E103C;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64;

}  // namespace

// screen_point_in_sphere_box(centre, radius, x, y, stack: s8 margin) -> 0/1.
GUEST_FN(main, 0x0202B8E0, ARM, screen_point_in_sphere_box) {
    PUSH(LR);
    const u32 centre = R(0);
    const i32 radius = (i32)R(1);
    const i32 x = (i32)R(2), y = (i32)R(3);
    const i32 margin = (i8)(u8)STACK_ARG(4);
    if (radius < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read32(HUD_WORD);
    R(1) = (u32)x;
    R(2) = (u32)y;
    CALL(hud_point_free);                    // entry + 4
    if (R(0) == 0) POP_RETURN();
    R(0) = mem_read32(CAMERA_HOLDER_WORD);
    CALL(camera_holder_active);              // entry + 8
    const u32 cam = R(0);

    // sp + 0: stack argument; A, B, P1, P2; the four screen words.
    const u32 frame = SP_ALLOC(72);
    const u32 a = frame + 4, b = frame + 16, p1 = frame + 28, p2 = frame + 40;
    const u32 x1 = frame + 52, y1 = frame + 56, x2 = frame + 60, y2 = frame + 64;
    mem_write32(a + 0, (u32)-radius);
    mem_write32(a + 4, (u32)radius);
    mem_write32(a + 8, 0);
    mem_write32(b + 0, (u32)radius);
    mem_write32(b + 4, (u32)-radius);
    mem_write32(b + 8, 0);
    const u32 tilt = (0u - (u32)(i32)(i16)mem_read16(cam + 548)) & 0xFFFF;
    R(0) = tilt;
    R(1) = a;
    CALL(vec_rotate_x);                      // entry + 12
    R(0) = tilt;
    R(1) = b;
    CALL(vec_rotate_x);                      // entry + 16
    const u32 heading = mem_read16(cam + 550);
    R(0) = heading;
    R(1) = a;
    CALL(vec_rotate_y);                      // entry + 20
    R(0) = heading;
    R(1) = b;
    CALL(vec_rotate_y);                      // entry + 24
    R(0) = centre;
    R(1) = a;
    R(2) = p1;
    CALL(vec_add);                           // entry + 28
    R(0) = centre;
    R(1) = b;
    R(2) = p2;
    CALL(vec_add);                           // entry + 32
    for (u32 off = 52; off < 68; off += 4) mem_write32(frame + off, 0xFFFFFFFF);
    mem_write32(frame, 1);
    R(0) = cam;
    R(1) = p1;
    R(2) = x1;
    R(3) = y1;
    CALL(cam_project_point);                 // entry + 36
    if (R(0) != 0) {
        mem_write32(frame, 1);
        R(0) = cam;
        R(1) = p2;
        R(2) = x2;
        R(3) = y2;
        CALL(cam_project_point);             // entry + 40
    }
    const bool projected = R(0) != 0;
    const i32 sx1 = (i32)mem_read32(x1), sy1 = (i32)mem_read32(y1);
    const i32 sx2 = (i32)mem_read32(x2), sy2 = (i32)mem_read32(y2);
    SP_FREE(72);
    if (!projected) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = (sx1 - margin <= x && x <= sx2 + margin && sy1 - margin <= y && y <= sy2 + margin) ? 1 : 0;
    POP_RETURN();
}

// The touch point tested only in the frame the touch began.
GUEST_FN(main, 0x0202B84C, ARM, touch_started_on_sphere) {
    PUSH(LR);
    if (!(mem_read16(TOUCH_STATE + 52) & 1)) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 margin = R(2);
    SP_ALLOC(8);
    mem_write32(SP, margin);
    R(2) = mem_read32(TOUCH_STATE + 16);
    R(3) = mem_read32(TOUCH_STATE + 20);
    CALL(screen_point_in_sphere_box);        // entry + 4
    SP_FREE(8);
    POP_RETURN();
}

// The touch point while the pen is down, and the point where it was lifted
// in the frame the touch ended.
GUEST_FN(main, 0x0202B87C, ARM, touch_on_sphere) {
    PUSH(LR);
    u32 px, py;
    if (mem_read8(TOUCH_STATE + 12) != 0) {
        px = mem_read32(TOUCH_STATE + 16);
        py = mem_read32(TOUCH_STATE + 20);
    } else if (mem_read16(TOUCH_STATE + 52) & 2) {
        px = mem_read32(TOUCH_STATE + 28);
        py = mem_read32(TOUCH_STATE + 32);
    } else {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 margin = R(2);
    SP_ALLOC(8);
    mem_write32(SP, margin);
    R(2) = px;
    R(3) = py;
    CALL(screen_point_in_sphere_box);        // entry + 4
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(main, 0x0202B8CC, ARM, touch_on_sphere_rec) {
    R(2) = R(1);
    R(1) = mem_read32(R(0) + 12);
    TAIL(touch_on_sphere);
}

// Names other parts of the program give these routines.
GUEST_ALIAS(project_to_view_a, touch_started_on_sphere);
GUEST_ALIAS(project_to_active_view, touch_on_sphere);
GUEST_ALIAS(sphere_on_active_view, touch_on_sphere_rec);
