// The thin layer between the actors, the items and the player: getters of
// the player's DTCM words, the current body's animation channels and look
// angles, the control modes' forwarders that hand the mode's owner (the
// player-character object) on to the player routines, the item manager's
// forwarders, and a segment test against an object's bounding sphere.
#include "guest.h"
#include "dispatch.h"
#include "log.h"

namespace {

constexpr u32 PLAYER_POS = 0x027E0F94, PLAYER_VEC = 0x027E0FA0, PLAYER_ANGLE = 0x027E0FAC,
              PLAYER_ANGLE_B = 0x027E0FB0, ITEM_MANAGER_WORD = 0x027E0FB4, PLAYER_AUX_WORD = 0x027E0FCC,
              PLAYER_CTL_WORD = 0x027E0FD4, ACTOR_MANAGER_WORD = 0x027E0FE4,
              EFFECT_MGR_WORD = 0x027E0E58;
// The animation entry that the carry animation switches between 39 and 41.
constexpr u32 CARRY_ANIM_ENTRY = 0x020E5614;

// PlayerControlMode: the owner, the player-character object.
constexpr u32 MODE_OWNER = 8;
// The owner's fields.
constexpr u32 OWN_HEALTH = 10, OWN_VISIBLE = 17, OWN_FIELD56 = 56, OWN_HANDLE = 60, OWN_FIELD68 = 68,
              OWN_FLAGS = 72, OWN_BYTE94 = 94, OWN_FIELD100 = 100, OWN_FIELD104 = 104;
// PlayerAux: look yaw, the two animation channels and their first players.
constexpr u32 AUX_FIELD4 = 4, AUX_LOOK_YAW = 50, AUX_CHANNEL_A = 256, AUX_CHANNEL_B = 288,
              AUX_PLAYER_A = 280, AUX_PLAYER_B = 312;
constexpr u32 AP_CTRL = 12, AP_STATE = 14;
constexpr u32 CONTROLLER_READY = 198, CONTROLLER_FIELD144 = 144;
// Item objects 0 and 1: the visibility halfwords the player's visibility sets.
constexpr u32 ITEM0_VISIBILITY = 92, ITEM1_VISIBILITY = 14;
constexpr u32 ITEM_KINDS = 11;
constexpr u32 EMITTER_USER_PLAYER = 1;
constexpr int AREA_OVERLAY = 23;

u32 owner_of(u32 mode) { return mem_read32(mode + MODE_OWNER); }
u32 aux() { return mem_read32(PLAYER_AUX_WORD); }
u32 item_manager() { return mem_read32(ITEM_MANAGER_WORD); }

// Virtual slot n of the mode's owner with r1 onward as they stand; the
// register that carries the slot address (r2 or r3) is not passed on.
void owner_vcall(CpuContext *ctx, auto site_, u32 slot, u32 address_reg, u32 ret) {
    const u32 owner = owner_of(R(0));
    R(0) = owner;
    R(address_reg) = vslot(owner, slot);
    CALL_REG(R(address_reg), ret);
}

}  // namespace

// ---- DTCM getters ----------------------------------------------------------------------

GUEST_FN(ov000, 0x020A8BEC, ARM, player_pos_addr) { R(0) = PLAYER_POS; RETURN(); }
GUEST_FN(ov000, 0x020A8BF8, ARM, player_vec_0fa0_addr) { R(0) = PLAYER_VEC; RETURN(); }
GUEST_FN(ov000, 0x020A8C18, ARM, player_angle_addr) { R(0) = PLAYER_ANGLE; RETURN(); }
GUEST_FN(ov000, 0x020A8C24, ARM, player_angle_b_addr) { R(0) = PLAYER_ANGLE_B; RETURN(); }
GUEST_FN(ov000, 0x020A8B88, ARM, player_aux_get) { R(0) = aux(); RETURN(); }
GUEST_FN(ov000, 0x020A8CE0, ARM, player_obj_0fd4_get) { R(0) = mem_read32(PLAYER_CTL_WORD); RETURN(); }

GUEST_FN(ov000, 0x020A8B20, ARM, player_obj_0fd4_ready) {
    R(0) = (i16)mem_read16(mem_read32(PLAYER_CTL_WORD) + CONTROLLER_READY) >= 0 ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x020A8C04, ARM, player_obj_0fd4_field144_addr) {
    R(0) = mem_read32(PLAYER_CTL_WORD) + CONTROLLER_FIELD144;
    RETURN();
}

GUEST_FN(ov000, 0x020A8BD4, ARM, player_obj_0fd4_forward) {
    R(0) = mem_read32(PLAYER_CTL_WORD);
    TAIL(player_ctl_method_forwarded);
}

// ---- The current body (PlayerAux) -------------------------------------------------------

GUEST_FN(ov000, 0x020A8B64, ARM, player_aux_field4_addr) { R(0) = aux() + AUX_FIELD4; RETURN(); }
GUEST_FN(ov000, 0x020A8C30, ARM, player_aux_look_yaw) {
    R(0) = (u32)(i32)(i16)mem_read16(aux() + AUX_LOOK_YAW);
    RETURN();
}
GUEST_FN(ov000, 0x020A8D58, ARM, player_aux_get_256) { R(0) = mem_read32(aux() + AUX_CHANNEL_A); RETURN(); }
GUEST_FN(ov000, 0x020A8D6C, ARM, player_aux_get_288) { R(0) = mem_read32(aux() + AUX_CHANNEL_B); RETURN(); }

GUEST_FN(ov000, 0x020A8CF0, ARM, player_aux_anim_frame) {
    R(0) = mem_read32(aux() + AUX_PLAYER_B);
    TAIL(anim_player_frame);
}

GUEST_FN(ov000, 0x020A8D0C, ARM, player_aux_anim_frame_a) {
    R(0) = mem_read32(aux() + AUX_PLAYER_A);
    TAIL(anim_player_frame);
}

// Slot 5 gives a record whose halfword +4 is a scale in whole units.
GUEST_FN(ov000, 0x020A8D28, ARM, player_aux_slot5_scale) {
    PUSH(LR);
    R(0) = aux();
    CALL_REG(vslot(R(0), 5));
    R(0) = R(0) != 0 ? (u32)mem_read16(R(0) + 4) << 12 : 4096;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A821C, ARM, player_aux_set_look_yaw) {
    R(0) = aux();
    TAIL(look_ctl_set_yaw);
}

GUEST_FN(ov000, 0x020A8234, ARM, player_aux_set_look_pitch) {
    R(0) = aux();
    TAIL(look_ctl_set_pitch);
}

GUEST_FN(ov000, 0x020A84A8, ARM, player_aux_vcall28) {
    PUSH(LR);
    R(0) = aux();
    R(2) = PLAYER_POS;
    CALL_REG(vslot(R(0), 28));
    POP_RETURN();
}

// Both channels take the entry; their players restart from a clean state.
GUEST_FN(ov000, 0x020A89EC, ARM, player_aux_set_anim) {
    PUSH(LR);
    R(3) = R(2);
    R(2) = 1;
    R(0) = aux();
    CALL(obj_set_sphere_pair);
    const u32 a = mem_read32(aux() + AUX_PLAYER_A), b = mem_read32(aux() + AUX_PLAYER_B);
    if (a != 0) mem_write16(a + AP_STATE, 0);
    if (b != 0) mem_write16(b + AP_STATE, 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A88F4, ARM, player_aux_set_anim_39_41) {
    PUSH(LR);
    const u32 out = R(2);
    mem_write32(CARRY_ANIM_ENTRY, R(1) != 0 ? 41 : 39);
    R(1) = CARRY_ANIM_ENTRY;
    R(2) = 1;
    CALL(player_aux_set_anim);
    mem_write32(out, 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8A30, ARM, player_aux_set_anim_b) {
    R(0) = aux();
    R(2) = 0;
    R(3) = 1;
    TAIL(obj_set_sphere_pair);
}

GUEST_FN(ov000, 0x020A8A50, ARM, player_aux_set_anim_a) {
    R(0) = aux();
    R(2) = 1;
    R(3) = 1;
    TAIL(obj_set_sphere_single);
}

GUEST_FN(ov000, 0x020A8A70, ARM, player_aux_set_anim_frame) {
    PUSH(LR);
    const u32 frame = R(1);
    R(0) = mem_read32(aux() + AUX_PLAYER_A);
    R(1) = frame;
    CALL(anim_player_set_frame);
    R(0) = mem_read32(aux() + AUX_PLAYER_B);
    R(1) = frame;
    CALL(anim_player_set_frame);
    POP_RETURN();
}

// Any non-zero channel argument means channel A.
GUEST_FN(ov000, 0x020A8AA4, ARM, player_aux_anim_passes_frame) {
    const u32 player = mem_read32(aux() + (R(2) != 0 ? AUX_PLAYER_A : AUX_PLAYER_B));
    R(0) = player + AP_CTRL;
    TAIL(anim_ctrl_passes_frame);
}

// Done only once the controller says so and the last step neither wrapped
// nor stopped.
GUEST_FN(ov000, 0x020A8ADC, ARM, player_aux_anim_done) {
    PUSH(LR);
    const u32 player = mem_read32(aux() + (R(1) != 0 ? AUX_PLAYER_A : AUX_PLAYER_B));
    R(0) = player + AP_CTRL;
    CALL(anim_ctrl_is_done);
    R(0) = (R(0) != 0 && (mem_read16(player + AP_STATE) & 5) == 0) ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A81D8, ARM, player_ctl_look_yaw) {
    PUSH(LR);
    const u32 look_target = R(2);
    R(0) = PLAYER_ANGLE;
    R(2) = R(3);
    CALL(approach_s16);
    R(0) = aux();
    R(1) = (u32)(i32)(i16)(look_target - mem_read16(PLAYER_ANGLE));
    R(2) = 4096;
    CALL(look_ctl_set_yaw);
    POP_RETURN();
}

// ---- Forwarders of the control modes ----------------------------------------------------

// The routine lives in the area overlay of the villagers' island; with
// another area in the load slot the placement is skipped (and said) rather
// than run into whatever code lies at that address.
GUEST_FN(ov000, 0x020A80B8, ARM, player_ctl_forward_area) {
    R(0) = owner_of(R(0));
    if (!overlay_is_resident(AREA_OVERLAY)) {
        LOG_ONCE("player_ctl_forward_area: overlay %u not loaded (caller %08x); the player is not placed\n",
                   AREA_OVERLAY, expected);
        RETURN();
    }
    PUSH(LR);
    CALL_REG(FN_PTR(area_place_player_by_actor));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A80C8, ARM, player_ctl_select_body) {
    R(0) = owner_of(R(0));
    TAIL(player_body_select);
}

GUEST_FN(ov000, 0x020A80D8, ARM, player_ctl_mode_switch) {
    R(0) = owner_of(R(0));
    TAIL(player_mode_switch);
}

GUEST_FN(ov000, 0x020A80E8, ARM, player_ctl_forward_c) {
    R(0) = owner_of(R(0));
    TAIL(player_mode_switch_sub);
}

GUEST_FN(ov000, 0x020A818C, ARM, player_ctl_forward_b) {
    R(0) = owner_of(R(0));
    TAIL(player_ctl_forward_b_target);
}

GUEST_FN(ov000, 0x020A819C, ARM, player_ctl_look_at) {
    R(0) = owner_of(R(0));
    TAIL(player_look_at);
}

GUEST_FN(ov000, 0x020A81C4, ARM, player_ctl_try_start_60) {
    R(0) = owner_of(R(0));
    R(2) = 1;
    TAIL(player_aux_try_start_60);
}

GUEST_FN(ov000, 0x020A867C, ARM, player_ctl_forward_d) {
    R(0) = owner_of(R(0));
    TAIL(player_method_020BCC68);
}

GUEST_FN(ov000, 0x020A8C70, ARM, player_ctl_forward_e) {
    R(0) = owner_of(R(0));
    TAIL(player_method_020BC6BC);
}

GUEST_FN(ov000, 0x020A8B78, ARM, player_ctl_aux_vcall4) {
    R(0) = owner_of(R(0));
    TAIL(player_aux_vcall4);
}

GUEST_FN(ov000, 0x020A8B98, ARM, player_ctl_mode_vcall3) {
    R(0) = owner_of(R(0));
    TAIL(player_mode_current_vcall3);
}

GUEST_FN(ov000, 0x020A824C, ARM, player_ctl_forward_a) {
    PUSH(LR);
    R(0) = owner_of(R(0));
    R(1) = 0;
    CALL(player_pair_get);
    CALL(look_angles_clear);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A81AC, ARM, player_ctl_vcall16) {
    PUSH(LR);
    owner_vcall(ctx, site_, 16, 2, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A868C, ARM, player_ctl_vcall22) {
    PUSH(LR);
    owner_vcall(ctx, site_, 22, 3, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A859C, ARM, player_ctl_vcall29) {
    PUSH(LR);
    owner_vcall(ctx, site_, 29, 1, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A85B4, ARM, player_ctl_vcall34) {
    PUSH(LR);
    owner_vcall(ctx, site_, 34, 2, NEXT_SITE());
    POP_RETURN();
}

// Set position with yaw 0 and word 0, no reset, the camera kept.
GUEST_FN(ov000, 0x020A854C, ARM, player_ctl_set_pos) {
    PUSH(LR);
    const u32 owner = owner_of(R(0));
    SP_ALLOC(8);
    mem_write32(SP + 0, 0);
    mem_write32(SP + 4, 1);
    R(0) = owner;
    R(2) = 0;
    R(3) = 0;
    CALL_REG(vslot(owner, 13));
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8580, ARM, player_ctl_warp_point) {
    PUSH(LR);
    const u32 owner = owner_of(R(0));
    R(0) = owner;
    R(2) = 0;
    CALL_REG(vslot(owner, 14));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A85D8, ARM, player_ctl_try_start_mode4) {
    PUSH(LR);
    const u32 owner = owner_of(R(0));
    const u32 frame = SP_ALLOC(16);  // sp+0: the stack word; sp+8: the empty handle
    mem_write32(frame + 0, 0);
    mem_write32(frame + 8, 0xFFFFFFFF);
    mem_write32(frame + 12, 0xFFFFFFFF);
    R(0) = owner;
    R(2) = frame + 8;
    R(3) = 0;
    CALL(player_try_start_mode4);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8BA8, ARM, player_ctl_health) {
    R(0) = (u32)(i32)(i16)mem_read16(owner_of(R(0)) + OWN_HEALTH);
    RETURN();
}

GUEST_FN(ov000, 0x020A8BB4, ARM, player_ctl_health_b) {
    PUSH(LR);
    const u32 owner = owner_of(R(0));
    R(0) = owner;
    CALL(player_aux_vcall4);
    R(0) = owner;
    CALL(obj_s16_10_get);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A85CC, ARM, player_ctl_flags72) { R(0) = mem_read16(owner_of(R(0)) + OWN_FLAGS); RETURN(); }

GUEST_FN(ov000, 0x020A8B40, ARM, player_ctl_mask_test) {
    R(0) = (mem_read16(owner_of(R(0)) + OWN_FLAGS) & R(1)) != 0 ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x020A8608, ARM, player_ctl_flags72_clear) {
    const u32 owner = owner_of(R(0));
    mem_write16(owner + OWN_FLAGS, (u16)(mem_read16(owner + OWN_FLAGS) & ~R(1)));
    RETURN();
}

GUEST_FN(ov000, 0x020A8B58, ARM, player_ctl_byte94) { R(0) = mem_read8(owner_of(R(0)) + OWN_BYTE94); RETURN(); }
GUEST_FN(ov000, 0x020A8D80, ARM, player_ctl_field56_addr) { R(0) = owner_of(R(0)) + OWN_FIELD56; RETURN(); }
GUEST_FN(ov000, 0x020A8C64, ARM, player_ctl_handle_addr) { R(0) = owner_of(R(0)) + OWN_HANDLE; RETURN(); }

GUEST_FN(ov000, 0x020A8C44, ARM, player_ctl_actor) {
    R(1) = owner_of(R(0)) + OWN_HANDLE;
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    TAIL(actor_from_handle);
}

GUEST_FN(ov000, 0x020A8C80, ARM, player_ctl_field68_addr) { R(0) = owner_of(R(0)) + OWN_FIELD68; RETURN(); }
GUEST_FN(ov000, 0x020A8D8C, ARM, player_ctl_field100) { R(0) = mem_read32(owner_of(R(0)) + OWN_FIELD100); RETURN(); }
GUEST_FN(ov000, 0x020A8D98, ARM, player_ctl_field104) { R(0) = mem_read32(owner_of(R(0)) + OWN_FIELD104); RETURN(); }

// Hiding the player hides its items and the particle effects that belong
// to it (user bit 0) along with it.
GUEST_FN(ov000, 0x020A845C, ARM, player_ctl_visibility_set) {
    PUSH(LR);
    const u32 flag = R(1);
    mem_write8(owner_of(R(0)) + OWN_VISIBLE, (u8)flag);
    const u16 v = flag != 0 ? 0 : 31;
    CALL(itemmgr_item_object_0);
    mem_write16(R(0) + ITEM0_VISIBILITY, v);
    CALL(itemmgr_item_object_1);
    mem_write16(R(0) + ITEM1_VISIBILITY, v);
    R(0) = mem_read32(EFFECT_MGR_WORD);
    R(1) = EMITTER_USER_PLAYER;
    R(2) = flag;
    CALL(effect_mgr_show_masked);
    POP_RETURN();
}

// ---- The control-mode table -------------------------------------------------------------

GUEST_FN(ov000, 0x020A817C, ARM, player_mode_1_get) { R(0) = 1; TAIL(player_mode_get); }
GUEST_FN(ov000, 0x020A90EC, ARM, player_mode_6_get) { R(0) = 6; TAIL(player_mode_get); }

GUEST_FN(ov000, 0x020A8158, ARM, player_mode_1_call) {
    PUSH(LR);
    const u32 a = R(1), b = R(2);
    R(0) = 1;
    CALL(player_mode_get);
    R(1) = 0;
    R(2) = a;
    R(3) = b;
    CALL(player_mode_1_target);
    POP_RETURN();
}

// ---- The item manager's forwarders ------------------------------------------------------

GUEST_FN(ov000, 0x020A8CC8, ARM, itemmgr_object_call) {
    R(0) = item_manager();
    TAIL(itemmgr_item_object_or_null);
}

GUEST_FN(ov000, 0x020A80F8, ARM, itemmgr_objects_slot10) {
    PUSH(LR);
    for (u32 kind = 0; kind < ITEM_KINDS; kind++) {
        LOOP_BACK();
        R(0) = item_manager();
        R(1) = kind;
        CALL(itemmgr_item_object_or_null);
        const u32 o = R(0);
        if (o == 0) continue;
        R(1) = 0;
        CALL_REG(vslot(o, 10));
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8C8C, ARM, itemmgr_item_query9) {
    PUSH(LR);
    R(0) = item_manager();
    CALL(itemmgr_item_object_or_null);
    const u32 o = R(0);
    if (o == 0) POP_RETURN();
    CALL_REG(vslot(o, 9));
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8140, ARM, itemmgr_forward_e3b8) {
    R(0) = item_manager();
    TAIL(itemmgr_items_slot10_on);
}

GUEST_FN(ov000, 0x020A7C84, ARM, player_item_sphere_hit) {
    R(0) = item_manager();
    TAIL(itemmgr_item_touches_sphere);
}

GUEST_FN(ov000, 0x020A7C9C, ARM, obj_item_action) {
    PUSH(LR);
    CALL_REG(vslot(R(0), 2));
    const u32 kind = R(0);
    if (kind == 0xFFFFFFFF) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = item_manager();
    R(1) = kind;
    CALL(itemmgr_item_action);
    POP_RETURN();
}

// ---- Geometry ---------------------------------------------------------------------------

// (obj, a, b, thickness): the segment a-b, widened, against the object's
// bounding sphere; an object without a body (negative radius) is never met.
GUEST_FN(ov000, 0x020A7C00, ARM, obj_segment_hits_sphere) {
    PUSH(LR);
    const u32 obj = R(0), a = R(1), b = R(2), thickness = R(3);
    const u32 sphere = SP_ALLOC(40), ca = sphere + 16, cb = sphere + 28;
    R(0) = obj;
    R(1) = sphere;
    CALL_REG(vslot(obj, 4));
    if ((i32)mem_read32(sphere + 12) < 0) {
        SP_FREE(40);
        R(0) = 0;
        POP_RETURN();
    }
    for (u32 k = 0; k < 12; k += 4) {
        mem_write32(ca + k, mem_read32(a + k));
        mem_write32(cb + k, mem_read32(b + k));
    }
    R(0) = sphere;
    R(1) = ca;
    R(2) = cb;
    R(3) = thickness;
    CALL(sphere_segment_hit);
    SP_FREE(40);
    POP_RETURN();
}
