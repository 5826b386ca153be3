// Services that read or change an actor's state as a whole: whether an event
// may start now, the two event flags of its spawn info, killing it (and
// recording the kill on the map), its sight state, counts by predicate, poses
// from cutscene records, health from the health table, its frame counter and
// the class's small shared methods; then the event-trigger actor's update and
// the predicate that sweeps pickups off the field.
#include "guest.h"
#include "actor_profile_code.h"

namespace {

constexpr u32 COURSE_WORD = 0x027E077C, COURSE_WORD_NEXT = 0x027E0780, DUAL_VIEW_BYTE = 0x027E0C54,
              SCENE_HOLDER_WORD = 0x027E0E60, PLAYER_BODY_WORD = 0x027E0F90, PLAYER_POS = 0x027E0F94,
              PLAYER_CONTROLLER_WORD = 0x027E0FC8, ACTOR_MANAGER_WORD = 0x027E0FE4, HUD_WORD = 0x027E103C,
              PROGRESS_WORD = 0x027E0F74;
constexpr u32 COURSE_ATTR_TABLE = 0x02056BA0;
constexpr u32 ATTR_NO_EVENTS = 0x5;
constexpr u32 HEALTH_TABLE = 0x020DD310;
constexpr u32 COUNT_PREDICATE_VTABLE = 0x020E7188;

// ActorBase.
constexpr u32 AB_TYPE = 4, AB_PARAM0 = 32, AB_PARAM1 = 34, AB_PARAM2 = 36, AB_PARAM3 = 38,
              AB_FLAG_CLASS = 40, AB_FLAG_NUMBER = 42, AB_KILL_FLAG = 60, AB_POS = 72, AB_PREV = 84,
              AB_YAW = 120, AB_VISIBLE0 = 164, AB_VISIBLE1 = 165, AB_ALIVE = 280, AB_KILL_PERSISTS = 281,
              AB_SHOWN = 282, AB_HELD = 283, AB_AWAKE_A = 285, AB_HEALTH = 288, AB_MAX_HEALTH = 290,
              AB_DAMAGE = 292, AB_AWAKE_B = 297, AB_TIMER = 312, AB_SIGHT = 340;
constexpr u32 PB_HEALTH = 10;
constexpr u32 PC_CARRIED_ID = 60, PC_SLOT_EVENT = 6, EVENT_REQUEST = 7;
constexpr i32 FLOOR_LIMIT = -40960;
constexpr i32 NEAR_RANGE = 40960;
constexpr u32 GROUND_EFFECT_CONTACT = 8;

// Pose record.
constexpr u32 PR_YAW = 12, PR_SHOWN = 14;

void copy_vec(u32 dst, u32 src) {
    for (u32 k = 0; k < 12; k += 4) mem_write32(dst + k, mem_read32(src + k));
}

using actor_profile_code::fourcc;

}  // namespace

GUEST_FN(ov000, 0x020C192C, ARM, actor_event_allowed) {
    PUSH(LR);
    const u32 course = mem_read32(COURSE_WORD);
    R(0) = 0;
    if (course != mem_read32(COURSE_WORD_NEXT)) POP_RETURN();
    if ((mem_read8(COURSE_ATTR_TABLE + course) & ATTR_NO_EVENTS) != 0) POP_RETURN();
    R(0) = mem_read32(HUD_WORD);
    CALL(entry_kind_not_256);
    if (R(0) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    if ((i16)mem_read16(mem_read32(PLAYER_BODY_WORD) + PB_HEALTH) <= 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 controller = mem_read32(PLAYER_CONTROLLER_WORD);
    if (controller == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    R(0) = controller;
    CALL(flag95_is_clear);
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C1B9C, ARM, actor_spawn_flag_get) {
    const u32 actor = R(0), i = R(1);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = mem_read8(actor + AB_FLAG_NUMBER + i);
    R(2) = mem_read8(actor + AB_FLAG_CLASS + i);
    TAIL(scene_flag_get);
}

GUEST_FN(ov000, 0x020C1BC0, ARM, actor_spawn_flag_set) {
    const u32 actor = R(0), i = R(1);
    R(3) = R(2);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = mem_read8(actor + AB_FLAG_NUMBER + i);
    R(2) = mem_read8(actor + AB_FLAG_CLASS + i);
    TAIL(scene_flag_set);
}

GUEST_FN(ov000, 0x020C30F8, ARM, actor_set_kill_flag) {
    const i32 n = (i32)mem_read32(R(0) + AB_KILL_FLAG);
    if (n < 0) RETURN();
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = (u32)n;
    R(2) = 1;
    TAIL(scene_kill_flag_set);
}

// Only marks the actor dead: the manager deletes it at the end of the frame.
GUEST_FN(ov000, 0x020C3120, ARM, actor_kill) {
    mem_write8(R(0) + AB_ALIVE, 0);
    if (mem_read8(R(0) + AB_KILL_PERSISTS) == 0) RETURN();
    TAIL(actor_set_kill_flag);
}

GUEST_FN(ov000, 0x020C3140, ARM, actor_kill_below_floor) {
    if ((i32)mem_read32(R(0) + AB_POS + 4) >= FLOOR_LIMIT) RETURN();
    TAIL(actor_kill);
}

GUEST_FN(ov000, 0x020C1C34, ARM, actor_player_within_10) {
    const u32 actor = R(0);
    const i32 dx = abs32((i32)(mem_read32(PLAYER_POS + 0) - mem_read32(actor + AB_POS + 0)));
    const i32 dz = abs32((i32)(mem_read32(PLAYER_POS + 8) - mem_read32(actor + AB_POS + 8)));
    R(0) = dx <= NEAR_RANGE && dz <= NEAR_RANGE ? 1 : 0;
    RETURN();
}

// Visible: 0; off screen but kept awake (only the value 1 counts): 0; else
// 1 near the player, 2 far.
GUEST_FN(ov000, 0x020C1C98, ARM, actor_update_sight_state) {
    const u32 actor = R(0);
    if (mem_read8(actor + AB_VISIBLE0) != 0 || mem_read8(actor + AB_VISIBLE1) != 0 ||
        mem_read8(actor + AB_AWAKE_B) == 1 || mem_read8(actor + AB_AWAKE_A) == 1 ||
        mem_read8(actor + AB_HELD) == 1) {
        mem_write32(actor + AB_SIGHT, 0);
        RETURN();
    }
    PUSH(LR);
    CALL(actor_player_within_10);
    mem_write32(actor + AB_SIGHT, R(0) != 0 ? 1 : 2);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C1AB8, ARM, actor_count_if) {
    PUSH(LR);
    const u32 predicate = SP_ALLOC(8);
    mem_write32(predicate, COUNT_PREDICATE_VTABLE);
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = predicate;
    R(2) = 0;
    CALL(actor_collect_handles_if);
    SP_FREE(8);
    POP_RETURN();
}

namespace {
void set_pose(u32 actor, u32 pose) {
    copy_vec(actor + AB_PREV, actor + AB_POS);
    copy_vec(actor + AB_POS, pose);
    mem_write16(actor + AB_YAW, mem_read16(pose + PR_YAW));
    mem_write8(actor + AB_SHOWN, mem_read8(pose + PR_SHOWN));
}
}  // namespace

GUEST_FN(ov000, 0x020C1B0C, ARM, actor_set_pose_ok) {
    set_pose(R(0), R(1));
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C1B54, ARM, actor_set_pose) {
    set_pose(R(0), R(1));
    RETURN();
}

GUEST_FN(ov000, 0x020C31A0, ARM, actor_set_health_from_table) {
    const u32 actor = R(0), row = HEALTH_TABLE + 4 * R(1);
    const u16 health = mem_read16(row);
    mem_write16(actor + AB_MAX_HEALTH, health);
    mem_write16(actor + AB_HEALTH, health);
    mem_write8(actor + AB_DAMAGE, mem_read8(row + 2));
    RETURN();
}

GUEST_FN(ov000, 0x020C2B94, ARM, actor_timer_tick) {
    const u32 t = mem_read32(R(0) + AB_TIMER) + 1;
    mem_write32(R(0) + AB_TIMER, (i32)t < 0 ? 0 : t);
    RETURN();
}

GUEST_FN(ov000, 0x020C30DC, ARM, global_mode_byte_equals) {
    R(0) = mem_read8(DUAL_VIEW_BYTE) == R(1) ? 1 : 0;
    RETURN();
}

// ---- The class's small shared methods ---------------------------------------------------

GUEST_FN(ov000, 0x020C1B98, ARM, actor_nop_a) { RETURN(); }

GUEST_FN(ov000, 0x020C1BE8, ARM, actor_accept_hit) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020C1BF0, ARM, actor_kill_on_contact) {
    PUSH(LR);
    const u32 actor = R(0);
    if ((mem_read32(R(1)) & 0x1F) == GROUND_EFFECT_CONTACT) {
        R(0) = mem_read32(actor + AB_TYPE);
        R(1) = actor + AB_POS;
        R(2) = 1;
        CALL(actor_ground_effect);
    }
    R(0) = actor;
    CALL(actor_kill);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C30AC, ARM, actor_position_ptr) {
    R(0) = R(0) + AB_POS;
    RETURN();
}

GUEST_FN(ov000, 0x020C30B4, ARM, actor_nop_b) { RETURN(); }
GUEST_FN(ov000, 0x020C319C, ARM, actor_nop_c) { RETURN(); }
GUEST_FN(ov000, 0x020C31CC, ARM, actor_nop_d) { RETURN(); }

// ---- The event trigger and the pickup sweep -----------------------------------------------

// Fires once every condition holds in one frame: records spawn flag 1 and
// removes itself.
GUEST_FN(ov000, 0x020BE234, ARM, event_trigger_actor_update) {
    PUSH(LR);
    const u32 trigger = R(0);
    CALL(global_mode_byte_equals);
    auto wait = [&]() { R(0) = 0; };
    if (R(0) == 0) {
        wait();
        POP_RETURN();
    }
    const u32 condition = mem_read16(trigger + AB_PARAM0);
    const u32 controller = mem_read32(PLAYER_CONTROLLER_WORD);
    if (condition == 1 || condition == 2) {
        const bool carries = mem_read32(controller + PC_CARRIED_ID) != 0xFFFFFFFF;
        if (carries != (condition == 1)) {
            wait();
            POP_RETURN();
        }
        CALL(player_mode_current_vcall3);
        if (R(0) != 0) {
            wait();
            POP_RETURN();
        }
    } else if (condition != 0) {
        wait();
        POP_RETURN();
    }
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = mem_read16(trigger + AB_PARAM1);
    R(2) = 0;
    CALL(scene_map_entity_find_at_actor);
    if (R(0) == 0) POP_RETURN();
    if (mem_read8(trigger + AB_FLAG_NUMBER) != 0) {
        R(0) = trigger;
        R(1) = 0;
        CALL(actor_spawn_flag_get);
        if (R(0) != 1) {
            wait();
            POP_RETURN();
        }
    }
    const u32 progress = mem_read16(trigger + AB_PARAM2);
    if (progress != 0) {
        R(0) = mem_read32(PROGRESS_WORD);
        R(1) = progress;
        CALL(progress_flag_test);
        if (R(0) != 1) {
            wait();
            POP_RETURN();
        }
    }
    if (controller == 0) {
        wait();
        POP_RETURN();
    }
    R(0) = controller;
    R(1) = EVENT_REQUEST;
    CALL_REG(vslot(controller, PC_SLOT_EVENT));
    if (R(0) == 0) POP_RETURN();
    if ((i16)mem_read16(trigger + AB_PARAM3) == 1) {
        R(0) = controller;
        R(1) = trigger + AB_POS;
        R(2) = 2048;
        CALL(player_event_walk_to);
    }
    R(0) = trigger;
    R(1) = 1;
    R(2) = 1;
    CALL(actor_spawn_flag_set);
    R(0) = trigger;
    CALL(actor_kill);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020C19D0, ARM, pickup_sweep_predicate) {
    const u32 currency = actor_profile_code::registered_code(ctx, actor_profile_code::CURRENCY_PICKUP_CREATE);
    const u32 codes[] = {fourcc("FLAL"), fourcc("FLTM"), fourcc("HART"), currency, fourcc("FLBM"),
                         fourcc("FLCU"), fourcc("BMRN"), fourcc("BMTY"), fourcc("BOMB"), fourcc("ARRW")};
    const u32 actor = R(1), code = mem_read32(actor + AB_TYPE);
    for (u32 c : codes) {
        if (c == 0 || c != code) continue;
        PUSH(LR);
        R(0) = actor;
        CALL(actor_kill);
        R(0) = 1;
        POP_RETURN();
    }
    R(0) = 0;
    RETURN();
}
