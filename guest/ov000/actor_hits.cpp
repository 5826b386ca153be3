// Hits between the player and the actors, and between actors: an actor that
// touches the player hurts it through the player body's damage slot; the
// player's items and moves hurt an actor through the actor's hit slot (18)
// with a hit record; attackers register a shape each frame and learn at
// their next registration whom it hit; and the small target tests.
#include "../main/game_random.h"
#include "guest.h"
#include "actor_profile_code.h"

namespace {

constexpr u32 PLAYER_BODY_WORD = 0x027E0F90, PLAYER_POS = 0x027E0F94, PLAYER_FACING = 0x027E0FAC,
              ITEM_MANAGER_WORD = 0x027E0FB4, PLAYER_CONTROLLER_WORD = 0x027E0FC8,
              PROGRESS_WORD = 0x027E0F74, ACTOR_MANAGER_WORD = 0x027E0FE4;

// ActorBase.
constexpr u32 AB_TYPE = 4, AB_ID = 8, AB_SLOT = 12, AB_HIT_PAIR = 64, AB_POS = 72, AB_PREV = 84,
              AB_YAW = 120, AB_BODY = 124, AB_RADIUS = 136, AB_ALIVE = 280, AB_HELD = 283,
              AB_DAMAGE = 292, AB_HIT_VALUE = 293, AB_TARGET_KIND = 300;
constexpr u32 VS_HIT = 18;
// ActorHitRecord.
constexpr u32 HR_VALUE = 0, HR_DIR = 4, HR_CLASS = 16, HR_ATTACKER = 20, HR_SIZE = 24;
// Player body and controller slots.
constexpr u32 PB_ACCEPTS = 1, PB_DAMAGE = 12, PC_HIT_VALUE = 30;
// Attack mask bits.
constexpr u32 ATK_BODY = 1, ATK_ITEM0 = 2, ATK_FRONT = 4, ATK_CONTROLLER = 8, ATK_ITEM8 = 0x10;
constexpr u32 QUARTER_TURN = 0x4000;

using actor_profile_code::fourcc;

u32 player_body() { return mem_read32(PLAYER_BODY_WORD); }

u32 attack_class_of(CpuContext *ctx, u32 code) {
    struct Entry {
        u32 code, cls;
    };
    static constexpr Entry table[] = {
        {fourcc("SBEM"), 1},  {fourcc("VLR0"), 4},  {fourcc("BMRN"), 5},  {fourcc("BLST"), 6},
        {fourcc("BMTY"), 6},  {fourcc("BOMB"), 6},  {fourcc("CBLS"), 6},  {fourcc("ARRW"), 7},
        {fourcc("ROPE"), 8},  {fourcc("BIGR"), 10}, {fourcc("BKEY"), 10}, {fourcc("BTRF"), 10},
        {fourcc("FLTB"), 10}, {fourcc("STNE"), 10}, {fourcc("TARU"), 10}, {fourcc("TSBH"), 10},
        {fourcc("TSUB"), 10},
    };
    for (const Entry &e : table)
        if (e.code == code) return e.cls;
    const u32 gem = actor_profile_code::registered_code(ctx, actor_profile_code::GEM_PICKUP_CREATE);
    if (gem != 0 && code == gem) return 10;
    return 11;
}

}  // namespace

// ---- Damage to the player ---------------------------------------------------------------

GUEST_FN(ov000, 0x020C1CF8, ARM, actor_player_hittable) {
    PUSH(LR);
    R(0) = mem_read32(PROGRESS_WORD);
    CALL(screen_fade_busy);
    if (R(0) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = player_body();
    CALL_REG(vslot(R(0), PB_ACCEPTS));
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

namespace {

// The direction of a hurt: the caller's, or away from where the actor was.
void damage_direction(CpuContext *ctx, auto site_, u32 actor, u32 dir, u32 out, u32 ret) {
    if (dir != 0) {
        for (u32 k = 0; k < 12; k += 4) mem_write32(out + k, mem_read32(dir + k));
        return;
    }
    R(0) = PLAYER_POS;
    R(1) = actor + AB_PREV;
    R(2) = out;
    CALL(vec_sub, ret);
}

void hurt_player(CpuContext *ctx, auto site_, u32 damage, u32 dir, u32 extra, u32 ret) {
    R(0) = player_body();
    R(1) = damage & 0xFF;
    R(2) = dir;
    R(3) = extra;
    CALL_REG(vslot(R(0), PB_DAMAGE), ret);
}

}  // namespace

GUEST_FN(ov000, 0x020C1D40, ARM, actor_damage_player) {
    PUSH(LR);
    const u32 actor = R(0), extra = R(1), dir = R(2);
    CALL(actor_player_hittable);
    if (R(0) == 0) POP_RETURN();
    const u32 copy = SP_ALLOC(16);
    damage_direction(ctx, site_, actor, dir, copy, NEXT_SITE());
    hurt_player(ctx, site_, mem_read8(actor + AB_DAMAGE), copy, extra, NEXT_SITE());
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C1DCC, ARM, actor_touch_damage_player) {
    PUSH(LR);
    const u32 actor = R(0), extra = R(1), dir = R(2);
    CALL(actor_player_hittable);
    if (R(0) == 0) POP_RETURN();
    if ((i32)mem_read32(actor + AB_RADIUS) < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 copy = SP_ALLOC(32), sphere = copy + 16;
    damage_direction(ctx, site_, actor, dir, copy, NEXT_SITE());
    R(0) = actor;
    R(1) = sphere;
    CALL(actor_shape_world);
    R(0) = player_body();
    R(1) = sphere;
    CALL(obj_sphere_overlaps);
    if (R(0) != 0) hurt_player(ctx, site_, mem_read8(actor + AB_DAMAGE), copy, extra, NEXT_SITE());
    SP_FREE(32);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C1E98, ARM, actor_touch_damage_player_args) {
    PUSH(LR);
    const u32 sphere = R(1), dir = R(2), damage = R(3), extra = STACK_ARG(4);
    CALL(actor_player_hittable);
    if (R(0) == 0) POP_RETURN();
    R(0) = player_body();
    R(1) = sphere;
    CALL(obj_sphere_overlaps);
    if (R(0) == 0) POP_RETURN();
    hurt_player(ctx, site_, damage, dir, extra, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C1EFC, ARM, capsule_touch_damage_player) {
    PUSH(LR);
    const u32 a = R(1), b = R(2), radius = R(3);
    const u32 dir = STACK_ARG(4), damage = STACK_ARG(5), extra = STACK_ARG(6);
    CALL(actor_player_hittable);
    if (R(0) == 0) POP_RETURN();
    R(0) = player_body();
    R(1) = a;
    R(2) = b;
    R(3) = radius;
    CALL(obj_segment_hits_sphere);
    if (R(0) == 0) POP_RETURN();
    hurt_player(ctx, site_, damage, dir, extra, NEXT_SITE());
    POP_RETURN();
}

// ---- The player's attacks -------------------------------------------------------------------

// The angle difference is taken in 32 bits, not as a 16-bit angle: an actor
// just across the half turn from the facing counts as far off.
GUEST_FN(ov000, 0x020C21D8, ARM, actor_front_item_touches) {
    PUSH(LR);
    const u32 actor = R(0), sphere = R(1);
    const u32 d = SP_ALLOC(16);
    R(0) = actor + AB_POS;
    R(1) = PLAYER_POS;
    R(2) = d;
    CALL(vec_sub);
    R(0) = mem_read32(d + 0);
    R(1) = mem_read32(d + 8);
    CALL(fx_atan2);
    SP_FREE(16);
    const i32 a = (i16)R(0), f = (i16)mem_read16(PLAYER_FACING);
    if (abs32(a - f) > (i32)QUARTER_TURN) {
        R(0) = 0;
        POP_RETURN();
    }
    R(1) = sphere;
    R(2) = 1;
    CALL(player_item_sphere_hit);
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C2258, ARM, actor_touches_player) {
    PUSH(LR);
    const u32 actor = R(0), mask = R(1);
    if (mask == 0 || (i32)mem_read32(actor + AB_RADIUS) < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 s = SP_ALLOC(16);
    R(0) = actor;
    R(1) = s;
    CALL(actor_shape_world);
    u32 hit = 0;
    if (!hit && (mask & ATK_BODY)) {
        R(0) = player_body();
        R(1) = s;
        CALL(obj_sphere_overlaps);
        hit = R(0);
    }
    if (!hit && (mask & ATK_ITEM0)) {
        R(1) = s;
        R(2) = 0;
        CALL(player_item_sphere_hit);
        hit = R(0);
    }
    if (!hit && (mask & ATK_FRONT)) {
        R(0) = actor;
        R(1) = s;
        CALL(actor_front_item_touches);
        hit = R(0);
    }
    if (!hit && (mask & ATK_CONTROLLER)) {
        const u32 controller = mem_read32(PLAYER_CONTROLLER_WORD);
        if (controller != 0) {
            R(0) = controller;
            R(1) = s;
            CALL(player_ctl_sphere_hits);
            hit = R(0);
        }
    }
    if (!hit && (mask & ATK_ITEM8)) {
        R(1) = s;
        R(2) = 8;
        CALL(player_item_sphere_hit);
        hit = R(0);
    }
    SP_FREE(16);
    R(0) = hit != 0 ? 1 : 0;
    POP_RETURN();
}

// The attacks in the order item 0, front, item 8, controller; the first that
// hits fills the record the actor's hit slot receives.
GUEST_FN(ov000, 0x020C1F68, ARM, actor_check_player_attacks) {
    PUSH(LR);
    const u32 actor = R(0), mask = R(1);
    R(0) = mem_read32(PROGRESS_WORD);
    CALL(screen_fade_busy);
    if (R(0) != 0 || (i32)mem_read32(actor + AB_RADIUS) < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 rec = SP_ALLOC(HR_SIZE);
    R(0) = actor + AB_POS;
    R(1) = PLAYER_POS;
    R(2) = rec + HR_DIR;
    CALL(vec_sub);
    auto touches = [&](u32 bit) {
        R(0) = actor;
        R(1) = mask & bit;
        CALL(actor_touches_player);
        return R(0) != 0;
    };
    auto item_value = [&]() {
        R(0) = player_body();
        CALL(obj_item_action);
        return R(0) & 0xFF;
    };
    bool hit = true;
    if (touches(ATK_ITEM0)) {
        mem_write8(rec + HR_VALUE, (u8)item_value());
        mem_write32(rec + HR_CLASS, 0);
    } else if (touches(ATK_FRONT)) {
        mem_write8(rec + HR_VALUE, 0);
        R(0) = mem_read32(ITEM_MANAGER_WORD);
        R(1) = 2;
        CALL(itemmgr_current_upgrade_level);
        mem_write32(rec + HR_CLASS, (i32)R(0) >= 1 ? 3 : 2);
    } else if (touches(ATK_ITEM8)) {
        mem_write8(rec + HR_VALUE, (u8)item_value());
        mem_write32(rec + HR_CLASS, 4);
    } else if (touches(ATK_CONTROLLER)) {
        R(0) = mem_read32(PLAYER_CONTROLLER_WORD);
        CALL_REG(vslot(R(0), PC_HIT_VALUE));
        const u32 v = R(0) & 0xFF;
        mem_write8(rec + HR_VALUE, (u8)v);
        mem_write32(rec + HR_CLASS, v != 0 ? 9 : 2);
    } else {
        hit = false;
    }
    if (!hit) {
        SP_FREE(HR_SIZE);
        R(0) = 0;
        POP_RETURN();
    }
    mem_write32(rec + HR_ATTACKER, 0);
    R(0) = actor;
    R(1) = rec;
    CALL_REG(vslot(actor, VS_HIT));
    SP_FREE(HR_SIZE);
    POP_RETURN();
}

// ---- Hits between actors ------------------------------------------------------------------

GUEST_FN(ov000, 0x020C2364, ARM, actor_register_body_shape) {
    R(2) = R(1) + AB_BODY;
    TAIL(actor_register_shape);
}

// Hands out whom the previous frame's shape hit (nobody when no shape was
// registered then), resets the pair and registers this frame's shape.
GUEST_FN(ov000, 0x020C2374, ARM, actor_register_shape) {
    PUSH(LR);
    const u32 out = R(0), actor = R(1), shape = R(2);
    const u32 slot = mem_read32(actor + AB_SLOT);
    mem_write32(out + 0, mem_read32(actor + AB_HIT_PAIR + 0));
    mem_write32(out + 4, mem_read32(actor + AB_HIT_PAIR + 4));
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = slot;
    CALL(actor_shape_was_registered);
    if (R(0) == 0) {
        mem_write32(out + 0, 0xFFFFFFFF);
        mem_write32(out + 4, 0xFFFFFFFF);
    }
    mem_write32(actor + AB_HIT_PAIR + 0, 0xFFFFFFFF);
    mem_write32(actor + AB_HIT_PAIR + 4, 0xFFFFFFFF);
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = slot;
    R(2) = shape;
    CALL(actor_shape_register);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C23DC, ARM, actor_check_hit_by_objects) {
    PUSH(LR);
    const u32 actor = R(0), list = R(1), out = R(2);
    if (out != 0) mem_write32(out, 0);
    R(0) = mem_read32(PROGRESS_WORD);
    CALL(screen_fade_busy);
    if (R(0) != 0 || (i32)mem_read32(actor + AB_RADIUS) < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = mem_read32(actor + AB_SLOT);
    R(2) = list;
    R(3) = 0;
    CALL(actor_find_overlapping);
    const u32 attacker = R(0);
    if (attacker == 0) POP_RETURN();
    const u32 rec = SP_ALLOC(HR_SIZE);
    const u32 code = mem_read32(attacker + AB_TYPE);
    mem_write8(rec + HR_VALUE, mem_read8(attacker + AB_HIT_VALUE));
    if (code == fourcc("ARRW") || code == fourcc("SBEM")) {
        // Arrows and beams hit along their own flight.
        const u32 i = mem_read16(attacker + AB_YAW) >> 4;
        mem_write32(rec + HR_DIR + 0, (u32)sine_table::sin_at(i));
        mem_write32(rec + HR_DIR + 4, 0);
        mem_write32(rec + HR_DIR + 8, (u32)sine_table::cos_at(i));
    } else {
        R(0) = actor + AB_POS;
        R(1) = attacker + AB_PREV;
        R(2) = rec + HR_DIR;
        CALL(vec_sub);
    }
    mem_write32(rec + HR_CLASS, attack_class_of(ctx, code));
    mem_write32(rec + HR_ATTACKER, attacker);
    R(0) = actor;
    R(1) = rec;
    CALL_REG(vslot(actor, VS_HIT));
    SP_FREE(HR_SIZE);
    if (R(0) != 0) {
        mem_write32(attacker + AB_HIT_PAIR + 0, mem_read32(actor + AB_ID));
        mem_write32(attacker + AB_HIT_PAIR + 4, mem_read32(actor + AB_SLOT));
        if (out != 0) mem_write32(out, attacker);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C26E4, ARM, actor_shapes_overlap) {
    PUSH(LR);
    const u32 actor = R(0), other = R(1);
    if (mem_read8(other + AB_ALIVE) == 0 || (i32)mem_read32(actor + AB_RADIUS) < 0 ||
        (i32)mem_read32(other + AB_RADIUS) < 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 a = SP_ALLOC(32), b = a + 16;
    R(0) = actor;
    R(1) = a;
    CALL(actor_shape_world);
    R(0) = other;
    R(1) = b;
    CALL(actor_shape_world);
    R(0) = a;
    R(1) = b;
    CALL(sphere_overlap);
    SP_FREE(32);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C2748, ARM, actor_is_target_kind) {
    const u32 actor = R(0), kind = R(1);
    const u32 target = mem_read32(actor + AB_TARGET_KIND);
    if (mem_read8(actor + AB_HELD) != 0) R(0) = 0;
    else if (kind == 0) R(0) = target != 0 ? 1 : 0;
    else R(0) = target == kind ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x020C2804, ARM, actor_is_carried) {
    PUSH(LR);
    const u32 actor = R(0);
    CALL(player_carried_actor_id);
    R(0) = R(0) == mem_read32(actor + AB_ID) ? 1 : 0;
    POP_RETURN();
}
