// Methods many classes share through their virtual tables (empty and
// answer-1 methods, destructors of classes without destructor bodies), the
// visitors that pick map objects by type, and the EVIC actor's spawn and
// removal.
#include "guest.h"

namespace {

constexpr u32 ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 ACTOR_SPAWNER_WORD = 0x027E0FE8;
constexpr u32 TYPE_EVIC = 0x45564943;  // "EVIC"
constexpr u32 ACTOR_TYPE = 4, ACTOR_ALIVE = 280;
constexpr u32 SPAWN_PARAMS_SIZE = 44, SPAWN_PARAM_A = 36, SPAWN_PARAM_B = 40;
constexpr u32 OBJ_SLOT_TYPE = 7, OBJ_SLOT_REACT = 8;


}  // namespace

GUEST_FN(ov000, 0x02081EEC, ARM, empty_virtual_a) { RETURN(); }

GUEST_FN(ov000, 0x02081EF0, ARM, scene_shared_true_a) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x02081EF8, ARM, scene_shared_free_self_a) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081F0C, ARM, empty_virtual_b) { RETURN(); }

GUEST_FN(ov000, 0x02081F10, ARM, scene_shared_true_b) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x02081F18, ARM, scene_shared_true_c) {
    R(0) = 1;
    RETURN();
}

// Only the listed type numbers react; neighbours of them do not.
GUEST_FN(ov000, 0x02081F20, ARM, scene_obj_visit_notify_a) {
    PUSH(4, LR);
    R(4) = R(1);
    R(0) = R(4);
    CALL_REG(vslot(R(4), OBJ_SLOT_TYPE));
    switch ((i32)R(0)) {
    case 1: case 3: case 14: case 16: case 23: case 28: case 56:
        R(0) = R(4);
        CALL_REG(vslot(R(4), OBJ_SLOT_REACT));
        break;
    default:
        break;
    }
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081FA4, ARM, scene_shared_true_d) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x02081FAC, ARM, scene_shared_true_e) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x02081FB4, ARM, scene_obj_visit_notify_b) {
    PUSH(4, LR);
    R(4) = R(1);
    R(0) = R(4);
    CALL_REG(vslot(R(4), OBJ_SLOT_TYPE));
    switch ((i32)R(0)) {
    case 3: case 14: case 16: case 23: case 28:
        R(0) = R(4);
        CALL_REG(vslot(R(4), OBJ_SLOT_REACT));
        break;
    default:
        break;
    }
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02082024, ARM, scene_shared_true_f) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x0208202C, ARM, scene_shared_dtor_a) { RETURN(); }

GUEST_FN(ov000, 0x02082040, ARM, scene_shared_free_self_b) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(scene_shared_dtor_a);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208205C, ARM, scene_shared_dtor_b) { RETURN(); }

GUEST_FN(ov000, 0x02082070, ARM, scene_shared_free_self_c) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(scene_shared_dtor_b);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

// actor_spawn_evic(unused, position, a, b) -> actor id or -1.
GUEST_FN(ov000, 0x020849FC, ARM, actor_spawn_evic) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    // sp+0: actor_spawn's fifth argument; sp+8: the spawn parameters.
    const u32 frame = SP_ALLOC(8 + SPAWN_PARAMS_SIZE + 4);
    const u32 params = frame + 8;
    R(0) = params;
    CALL(actor_spawn_info_ctor);
    R(0) = params;
    CALL(actor_spawn_params_init);
    mem_write32(params + SPAWN_PARAM_A, R(5));
    mem_write32(params + SPAWN_PARAM_B, R(6));
    mem_write32(frame, 0);  // no handle result
    R(0) = mem_read32(ACTOR_SPAWNER_WORD);
    R(1) = TYPE_EVIC;
    R(2) = R(4);
    R(3) = params;
    CALL(actor_spawn);
    SP_FREE(8 + SPAWN_PARAMS_SIZE + 4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084A64, ARM, actor_evic_remove) {
    PUSH(LR);
    R(1) = R(0);
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    CALL(actor_from_id);
    const u32 actor = R(0);
    if (actor == 0 || mem_read32(actor + ACTOR_TYPE) != TYPE_EVIC) {
        R(0) = 0;
        POP_RETURN();
    }
    mem_write8(actor + ACTOR_ALIVE, 0);
    R(0) = 1;
    POP_RETURN();
}
