// The area-object holder, a DTCM word holding the island overlay's area
// object or 0, and the 2D manager's list switch: a screen that needs
// another byte list keeps the old id and restores it later.
#include "guest.h"

namespace {

constexpr u32 AO_NUMBER = 64;
constexpr u32 MANAGER_2D = 0x027E0CBC, M_CURRENT_LIST = 28;
constexpr u32 NONE = 0xFFFFFFFFu;

}  // namespace

GUEST_FN(ov000, 0x0207BBE8, ARM, ptr_field64_valid) {
    const u32 object = mem_read32(R(0));
    R(0) = object != 0 && mem_read32(object + AO_NUMBER) != NONE ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207BC08, ARM, ptr_field64_or_minus1) {
    const u32 object = mem_read32(R(0));
    R(0) = object != 0 ? mem_read32(object + AO_NUMBER) : NONE;
    RETURN();
}

GUEST_FN(ov000, 0x0207BC1C, THUMB, area_object_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4)) != 0) {
        R(0) = mem_read32(R(4));
        CALL_REG(FN_PTR(area_object_dtor));
        R(0) = mem_read32(R(4));
        CALL(mem_free);
        mem_write32(R(4), 0);
    }
    POP_RETURN();
}

// The routine lives in whichever island overlay holds the load slot.
GUEST_FN(ov000, 0x0207BC3C, ARM, area_object_update) {
    PUSH(LR);
    if (mem_read32(R(0)) != 0) {
        R(0) = mem_read32(R(0));
        CALL_REG(FN_PTR(area_object_frame));
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C04C, THUMB, screen2d_list_switch) {
    PUSH(LR);
    if (R(1) != NONE) {
        const u32 current = mem_read32(MANAGER_2D + M_CURRENT_LIST);
        mem_write32(R(0), current);
        if (current != R(1)) {
            R(0) = MANAGER_2D;
            CALL(apply_id_byte_list);
        }
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207C06C, THUMB, screen2d_list_restore) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 saved = mem_read32(R(4));
    if (saved != NONE) {
        R(2) = R(1);
        R(0) = MANAGER_2D;
        R(1) = saved;
        CALL(apply_id_byte_list);
        mem_write32(R(4), NONE);
    }
    POP_RETURN();
}
