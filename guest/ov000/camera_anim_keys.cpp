// The camera manager's entry points into its camera animation's key list
// (the animation object itself plays the keys), and the fixed widening of
// the point box that the follow mode asks for. A manager without an
// animation object leaves the key routines with nothing to do.
#include "camera_layout.h"

using namespace cam;

namespace {

enum : u32 {
    // CameraAnim: growable array of keys.
    A_KEYS = 0, A_COUNT = 4, A_CAPACITY = 8,
    KEY_SIZE = 40, KEY_LIMIT = 4,
};

constexpr i32 WIDEN = 8192;  // 2.0

inline void copy_key(u32 dst, u32 src) {
    for (u32 o = 0; o < KEY_SIZE; o += 4) mem_write32(dst + o, mem_read32(src + o));
}

}  // namespace

// r0 = manager, r1 = key: appended while fewer than four keys are held.
GUEST_FN(ov000, 0x02088200, ARM, camera_anim_key_add) {
    PUSH(4-6, LR);
    R(4) = mem_read32(R(0) + ANIM);
    R(5) = R(1);
    const u32 anim = R(4);
    if (anim == 0) POP_RETURN();
    const u32 count = mem_read32(anim + A_COUNT);
    if (count >= KEY_LIMIT) POP_RETURN();
    const u32 capacity = mem_read32(anim + A_CAPACITY);
    if (count >= capacity) {
        // The growable array's own reallocation: twice the room, the keys
        // copied over, the old block given back.
        const u32 grown = capacity ? capacity * 2 : 1;
        R(0) = grown * KEY_SIZE;
        CALL(mem_alloc_default);
        R(6) = R(0);
        const u32 old = mem_read32(anim + A_KEYS);
        for (u32 i = 0; i < count; i++) {
            LOOP_BACK();
            copy_key(R(6) + KEY_SIZE * i, old + KEY_SIZE * i);
        }
        if (old != 0) {
            R(0) = old;
            CALL(mem_free);
        }
        mem_write32(anim + A_KEYS, R(6));
        mem_write32(anim + A_CAPACITY, grown);
    }
    copy_key(mem_read32(anim + A_KEYS) + KEY_SIZE * count, R(5));
    mem_write32(anim + A_COUNT, count + 1);
    POP_RETURN();
}

// r0 = manager: the keys removed from the last to the first.
GUEST_FN(ov000, 0x020882BC, ARM, camera_anim_keys_clear) {
    const u32 anim = mem_read32(R(0) + ANIM);
    if (anim == 0) RETURN();
    while (mem_read32(anim + A_COUNT) != 0) {
        LOOP_BACK();
        mem_write32(anim + A_COUNT, mem_read32(anim + A_COUNT) - 1);
    }
    RETURN();
}

// r0 = manager, r1 = index, r2 = key: overwrites an existing key only.
GUEST_FN(ov000, 0x02088348, ARM, camera_anim_key_set) {
    const u32 anim = mem_read32(R(0) + ANIM);
    if (anim == 0 || R(1) >= mem_read32(anim + A_COUNT)) RETURN();
    copy_key(mem_read32(anim + A_KEYS) + KEY_SIZE * R(1), R(2));
    RETURN();
}

// r0 = manager: the point box grows by 2.0 in x and z on every side.
GUEST_FN(ov000, 0x0208A85C, ARM, camera_point_box_widen) {
    PUSH(LR);
    const u32 pad = SP_ALLOC(16);
    mem_write32(pad, (u32)WIDEN);
    mem_write32(pad + 4, 0);
    mem_write32(pad + 8, (u32)WIDEN);
    R(0) = R(0) + POINT_BOX;
    R(1) = pad;
    CALL(box_pad);
    SP_FREE(16);
    POP_RETURN();
}
