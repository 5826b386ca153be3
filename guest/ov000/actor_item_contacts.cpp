// The actor side of the player's item objects: joining, leaving and being
// moved by the entry list of the item of kind 6, and stepping toward the
// actor that an item holds (or toward the player, or the player's dummy).
// The entry lists belong to the land items' overlay; while it is not loaded
// the calls into it are skipped and said, rather than run into whatever code
// another overlay put at those addresses.
#include "guest.h"
#include "dispatch.h"
#include "log.h"

namespace {

constexpr u32 PLAYER_POS = 0x027E0F94, PLAYER_CONTROLLER_WORD = 0x027E0FC8, ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 RELEASE_VELOCITY = 0x027E0D0C;
constexpr int LAND_ITEMS_OVERLAY = 14;
constexpr u32 CODE_PLAYER_DUMMY = 0x504C444D;  // "PLDM"
constexpr u32 DUMMY_IGNORED = 366;

constexpr u32 AB_ID = 8, AB_POS = 72, AB_VEL = 96, AB_NO_CONTACT = 285;
// The kind-6 item object.
constexpr u32 IO_RELEASE_VELOCITY = 106, IO_LAST_CONTACT = 112;
constexpr i32 STEP_LIMIT = 4096;

void copy_vec(u32 dst, u32 src) {
    for (u32 k = 0; k < 12; k += 4) mem_write32(dst + k, mem_read32(src + k));
}

bool land_items_loaded(const char *routine, u32 caller) {
    if (overlay_is_resident(LAND_ITEMS_OVERLAY)) return true;
    LOG_ONCE("%s: overlay %d not loaded (caller %08x); its entry list is not asked\n", routine,
               LAND_ITEMS_OVERLAY, caller);
    return false;
}

// position += step; velocity = step.
void apply_step(u32 actor, u32 step) {
    for (u32 k = 0; k < 12; k += 4) {
        const u32 v = mem_read32(step + k);
        mem_write32(actor + AB_VEL + k, v);
        mem_write32(actor + AB_POS + k, mem_read32(actor + AB_POS + k) + v);
    }
}

}  // namespace

GUEST_FN(ov000, 0x020C2CE4, ARM, itemmgr_item_object_2) {
    R(0) = 2;
    TAIL(itemmgr_item_object);
}

GUEST_FN(ov000, 0x020C2E1C, ARM, actor_contact_check) {
    PUSH(LR);
    const u32 actor = R(0);
    if (mem_read8(actor + AB_NO_CONTACT) != 0 || !land_items_loaded("actor_contact_check", expected)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = 6;
    CALL(itemmgr_item_object);
    const u32 item = R(0);
    R(1) = actor;
    CALL(entry_list_add_actor);
    const i32 i = (i32)R(0);
    R(0) = i >= 0 && (i32)(i16)mem_read16(item + IO_LAST_CONTACT) >= i ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C2E5C, ARM, actor_contact_release) {
    PUSH(LR);
    const u32 actor = R(0);
    if (!land_items_loaded("actor_contact_release", expected)) POP_RETURN();
    R(0) = 6;
    CALL(itemmgr_item_object);
    R(1) = actor;
    CALL(entry_list_remove_actor);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C2E74, ARM, actor_contact_move) {
    PUSH(LR);
    const u32 actor = R(0);
    if (!land_items_loaded("actor_contact_move", expected)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = 6;
    CALL(itemmgr_item_object);
    const u32 item = R(0);
    const u32 id = mem_read32(actor + AB_ID);
    R(1) = id;
    CALL(entry_list_find_kind3);
    const i32 i = (i32)R(0);
    bool listed = false;
    if (i < 0) {
        R(0) = item;
        R(1) = id;
        CALL(entry_list_find_handle);
        if ((i32)R(0) >= 0) {
            R(0) = 1;
            POP_RETURN();
        }
    } else {
        R(0) = item;
        CALL(record_handle_actor);
        listed = R(0) != 0;
    }
    if (listed) {
        const u32 v = SP_ALLOC(16);
        R(0) = item;
        R(1) = (u32)i;
        R(2) = v;
        CALL(entry_list_entry_move);
        if (R(0) == 0) {
            SP_FREE(16);
            R(0) = 1;
            POP_RETURN();
        }
        copy_vec(actor + AB_VEL, v);
        SP_FREE(16);
        R(0) = actor + AB_POS;
        R(1) = actor + AB_VEL;
        R(2) = actor + AB_POS;
        CALL(vec_add);
        R(0) = actor;
        R(1) = 1;
        CALL(actor_map_collide);
        if (R(0) != 0) {
            R(0) = item;
            R(1) = (u32)i;
            CALL(entry_list_entry_blocked);
            R(0) = 0;
            POP_RETURN();
        }
        const u32 s = SP_ALLOC(16);
        R(0) = actor;
        R(1) = s;
        CALL(actor_shape_world);
        R(0) = item;
        R(1) = (u32)i;
        R(2) = s;
        CALL(entry_list_set_point);
        SP_FREE(16);
        POP_RETURN();
    }
    if (mem_read8(item + IO_RELEASE_VELOCITY) != 0) copy_vec(actor + AB_VEL, RELEASE_VELOCITY);
    R(0) = 0;
    POP_RETURN();
}

namespace {

// step = target - actor position, at most 1.0 long.
void limited_step(CpuContext *ctx, auto site_, u32 actor, u32 target, u32 step, u32 r1, u32 r2, u32 r3) {
    R(0) = target + AB_POS;
    R(1) = actor + AB_POS;
    R(2) = step;
    CALL(vec_sub, r1);
    R(0) = step;
    CALL(vec_length, r2);
    if ((i32)R(0) > STEP_LIMIT) {
        R(0) = step;
        R(1) = STEP_LIMIT;
        CALL(vec_set_length_or_random, r3);
    }
}

}  // namespace

GUEST_FN(ov000, 0x020C2D84, ARM, actor_step_toward_item6_target) {
    PUSH(LR);
    const u32 actor = R(0);
    u32 target = 0;
    if (land_items_loaded("actor_step_toward_item6_target", expected)) {
        R(0) = 6;
        CALL(itemmgr_item_object);
        CALL(record_handle_actor);
        target = R(0);
    }
    const u32 step = SP_ALLOC(16);
    if (target != 0) {
        limited_step(ctx, site_, actor, target, step, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    } else {
        R(0) = PLAYER_POS;
        R(1) = actor + AB_POS;
        R(2) = step;
        CALL(vec_sub);
    }
    apply_step(actor, step);
    SP_FREE(16);
    R(0) = target != 0 ? 1 : 0;
    POP_RETURN();
}

// ---- Follow-target movement ---------------------------------------------------------------

GUEST_FN(ov000, 0x020C3230, ARM, player_dummy_position) {
    PUSH(LR);
    const u32 out = R(1);
    const u32 handle = SP_ALLOC(8);
    R(0) = handle;
    R(1) = mem_read32(ACTOR_MANAGER_WORD);
    R(2) = CODE_PLAYER_DUMMY;
    CALL(actor_find_handle_by_type);
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = handle;
    CALL(actor_from_handle);
    SP_FREE(8);
    const u32 dummy = R(0);
    copy_vec(out, dummy != 0 && mem_read16(dummy + DUMMY_IGNORED) == 0 ? dummy + AB_POS : PLAYER_POS);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C31D0, ARM, follow_target_position) {
    PUSH(LR);
    const u32 self = R(0), out = R(1);
    if (mem_read32(PLAYER_CONTROLLER_WORD) != 0) {
        CALL(player_aux_vcall4);
        if (R(0) != 0) {
            R(0) = self;
            R(1) = out;
            CALL(player_dummy_position);
            POP_RETURN();
        }
    }
    copy_vec(out, PLAYER_POS);
    POP_RETURN();
}

// Toward the actor the kind-2 item holds, at most 1.0 a call; else straight
// onto the follow point (or the player) in one call.
GUEST_FN(ov000, 0x020C2C10, ARM, actor_step_toward_target) {
    PUSH(LR);
    const u32 actor = R(0);
    u32 target = 0;
    if (land_items_loaded("actor_step_toward_target", expected)) {
        CALL(itemmgr_item_object_2);
        CALL(item_object_held_actor);
        target = R(0);
    }
    const u32 step = SP_ALLOC(32), point = step + 16;
    if (target != 0) {
        limited_step(ctx, site_, actor, target, step, NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    } else {
        CALL(player_aux_vcall4);
        u32 from = PLAYER_POS;
        if (R(0) == 1) {
            R(0) = actor;
            R(1) = point;
            CALL(follow_target_position);
            from = point;
        }
        R(0) = from;
        R(1) = actor + AB_POS;
        R(2) = step;
        CALL(vec_sub);
    }
    apply_step(actor, step);
    SP_FREE(32);
    R(0) = target != 0 ? 1 : 0;
    POP_RETURN();
}
