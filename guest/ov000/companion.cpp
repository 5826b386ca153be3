// The flying companion: its per-frame driver (a running state handler, a
// running sub-object, or the state machine), the state machine that picks the
// point it hovers over (the player, the nearest actor of interest, the
// nearest map object), the animation speed that follows its state, and the
// call that brings it to the player's side to talk.
#include "../main/game_random.h"
#include "guest.h"

namespace {

constexpr u32 MSG_MANAGER = 0x027E0C68, COURSE_FLOW_WORD = 0x027E0D38, SCENE_HOLDER_WORD = 0x027E0E60,
              CAMERA_HOLDER_WORD = 0x027E0F64, PROGRESS_WORD = 0x027E0F74, PLAYER_POS = 0x027E0F94,
              PLAYER_CONTROLLER_WORD = 0x027E0FC8, ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
constexpr u32 SEARCH_PREDICATE_VTABLE = 0x020E6778;
constexpr u32 SUB_ANIM_SPEED = 0x020E64F4;

constexpr u32 MM_SHOWN = 4, MM_CLIENT = 36;
constexpr u32 CF_COURSE = 12;
constexpr u32 CAM_YAW = 550;
constexpr u32 CAMERA_YAW_COURSE = 49;

// CompanionActor.
constexpr u32 CA_ID = 8, CA_POS = 72, CA_VEL_Y = 100, CA_YAW = 120, CA_BYTE284 = 284, CA_STATE = 304,
              CA_TIMER = 312, CA_TARGET = 344, CA_ANIM = 464, CA_ANIM_SPEED = 480, CA_CLIENT = 548,
              CA_CLIENT_CODE = 572, CA_CALL_VALUE = 632, CA_TALK_KIND = 650, CA_CALLED = 652,
              CA_BYTE654 = 654, CA_FOLLOW = 655, CA_SUB_ANIM = 752, CA_SUB_ANIM_SPEED = 768,
              CA_SUB_OBJECT = 948, CA_HANDLER = 952, CA_HANDLER_ADJ = 956;
constexpr u32 AB_FOCUS_HEIGHT = 286;
// Virtual slots.
constexpr u32 VS_REQUEST = 51, VS_ENTER = 55, VS_SOUND = 46, VS_CLIENT_STEP = 4, VS_SUB_RUNNING = 9,
              VS_MAP_PART = 21, VS_PART_HEIGHT = 17, PC_TALK = 31;
// The search predicate: table, best actor, best distance, centre.
constexpr u32 SP_BEST = 4, SP_DIST = 8, SP_CENTRE = 12, SP_SIZE = 24;
constexpr u32 MO_KIND = 18, MO_POINT = 24;

constexpr i32 SEARCH_RANGE = 12288;  // 3.0
constexpr i32 ARRIVED = 32;
constexpr u32 FOLLOW_HEIGHT = 6554, FOCUS_RAISE = 1638, CALL_RAISE = 3277;
constexpr u32 TALK_DONE = 0x01000000;
constexpr u32 STATE_TALKING = 8;

u32 state_of(u32 self) { return mem_read32(self + CA_STATE); }

void enter_state(CpuContext *ctx, auto site_, u32 self, u32 n, u32 ret) {
    R(0) = self;
    R(1) = n;
    CALL_REG(vslot(self, VS_ENTER), ret);
}

}  // namespace

GUEST_FN(ov000, 0x020B82E0, ARM, companion_update) {
    PUSH(LR);
    const u32 self = R(0);
    if (mem_read32(self + CA_HANDLER) != 0) {
        if (state_of(self) != 0) {
            // A member-function pointer: this adjusted by half the second
            // word, the function virtual when its bit 0 is set.
            const u32 adj = mem_read32(self + CA_HANDLER_ADJ);
            const u32 target = self + (u32)((i32)adj >> 1);
            u32 fn = mem_read32(self + CA_HANDLER);
            if (adj & 1) fn = mem_read32(mem_read32(target) + fn);
            R(0) = target;
            CALL_REG(fn);
            POP_RETURN();
        }
        enter_state(ctx, site_, self, 1, NEXT_SITE());
    }
    const u32 sub = mem_read32(self + CA_SUB_OBJECT);
    if (sub != 0) {
        R(0) = sub;
        CALL_REG(vslot(sub, VS_SUB_RUNNING));
        if (R(0) != 0) {
            if (state_of(self) == 0) enter_state(ctx, site_, self, 3, NEXT_SITE());
            POP_RETURN();
        }
        R(0) = self;
        CALL(companion_drop_sub_object);
    }
    R(0) = self;
    CALL(companion_update_state);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020B92D0, ARM, companion_update_state) {
    PUSH(LR);
    const u32 self = R(0);
    if (state_of(self) != 0) {
        const u32 word = SP_ALLOC(8);
        R(0) = self;
        R(1) = word;
        CALL_REG(vslot(self, VS_REQUEST));
        const u32 requested = mem_read32(word);
        SP_FREE(8);
        if (R(0) != 0 && requested != state_of(self)) {
            enter_state(ctx, site_, self, requested, NEXT_SITE());
            POP_RETURN();
        }
    }
    R(0) = mem_read32(PROGRESS_WORD);
    CALL(screen_fade_busy);
    if (R(0) == 0 && mem_read8(MSG_MANAGER + MM_SHOWN) == 0) mem_write8(self + CA_BYTE654, 0);
    if (mem_read32(MSG_MANAGER + MM_CLIENT) == 0) {
        R(0) = self + CA_CLIENT;
        CALL_REG(vslot(self + CA_CLIENT, VS_CLIENT_STEP));
    }

    const u32 state = state_of(self);
    switch (state) {
    case 0:
        R(0) = self;
        R(1) = 0;
        CALL_REG(vslot(self, VS_REQUEST));
        if (R(0) == 0) enter_state(ctx, site_, self, 1, NEXT_SITE());
        break;
    case 1:
    case 2: {
        // Hover over the middle of where it is and where it heads.
        const u32 frame = SP_ALLOC(48);
        const u32 pred = frame, sphere = frame + SP_SIZE, dist = sphere + 16, shape = frame;
        i32 c[3];
        for (u32 k = 0; k < 3; k++)
            c[k] = (i32)(mem_read32(self + CA_TARGET + 4 * k) + mem_read32(self + CA_POS + 4 * k)) / 2;
        mem_write32(dist, SEARCH_RANGE);
        bool search = mem_read32(PLAYER_CONTROLLER_WORD) != 0;
        if (search) {
            CALL(player_aux_vcall4);
            search = R(0) == 0;
        }
        if (search && mem_read8(self + CA_FOLLOW) != 0) {
            mem_write32(dist, 0);
            mem_write32(self + CA_TARGET + 0, mem_read32(PLAYER_POS + 0));
            mem_write32(self + CA_TARGET + 4, mem_read32(PLAYER_POS + 4) + FOLLOW_HEIGHT);
            mem_write32(self + CA_TARGET + 8, mem_read32(PLAYER_POS + 8));
        } else if (search) {
            mem_write32(pred + 0, SEARCH_PREDICATE_VTABLE);
            mem_write32(pred + SP_BEST, 0);
            mem_write32(pred + SP_DIST, SEARCH_RANGE);
            for (u32 k = 0; k < 3; k++) mem_write32(pred + SP_CENTRE + 4 * k, (u32)c[k]);
            R(0) = mem_read32(ACTOR_MANAGER_WORD);
            R(1) = pred;
            R(2) = 0;
            CALL(actor_collect_handles_if);
            if ((i32)R(0) >= 1) {
                const u32 best = mem_read32(pred + SP_BEST);
                mem_write32(dist, mem_read32(pred + SP_DIST));
                R(0) = best;
                R(1) = shape;
                CALL(actor_shape_world);
                mem_write32(self + CA_TARGET + 0, mem_read32(shape + 0));
                mem_write32(self + CA_TARGET + 4, mem_read32(shape + 4) +
                                                      (u32)(i32)(i16)mem_read16(best + AB_FOCUS_HEIGHT) +
                                                      FOCUS_RAISE);
                mem_write32(self + CA_TARGET + 8, mem_read32(shape + 8));
            }
            for (u32 k = 0; k < 3; k++) mem_write32(sphere + 4 * k, (u32)c[k]);
            mem_write32(sphere + 12, mem_read32(dist));
            R(0) = mem_read32(SCENE_HOLDER_WORD);
            R(1) = sphere;
            R(2) = dist;
            CALL(scene_find_map_object_near);
            const u32 o = R(0);
            if (o != 0 && mem_read8(o + MO_KIND) != 1) {
                for (u32 k = 0; k < 12; k += 4) mem_write32(self + CA_TARGET + k, mem_read32(o + MO_POINT + k));
                u32 h = 0;
                R(0) = o;
                CALL_REG(vslot(o, VS_MAP_PART));
                const u32 part = R(0);
                if (part != 0) {
                    CALL_REG(vslot(part, VS_PART_HEIGHT));
                    h = R(0);
                }
                mem_write32(self + CA_TARGET + 4, mem_read32(self + CA_TARGET + 4) + h);
            }
        }
        const i32 d = (i32)mem_read32(dist);
        SP_FREE(48);
        if (d >= SEARCH_RANGE && state == 2) enter_state(ctx, site_, self, 1, NEXT_SITE());
        else if (d < SEARCH_RANGE && state == 1) enter_state(ctx, site_, self, 2, NEXT_SITE());
        break;
    }
    case 4:
        R(0) = self;
        R(1) = self + CA_TARGET;
        CALL(actor_xz_distance_to_point);
        if ((i32)R(0) <= ARRIVED) enter_state(ctx, site_, self, 5, NEXT_SITE());
        break;
    case 5:
        R(0) = mem_read32(PLAYER_CONTROLLER_WORD);
        CALL(player_event_mode_check);
        if (R(0) == 0 && (i32)mem_read32(self + CA_TIMER) >= 8) enter_state(ctx, site_, self, 1, NEXT_SITE());
        break;
    case 6:
        R(0) = self;
        CALL(actor_xz_distance_to_player);
        if ((i32)R(0) <= ARRIVED) enter_state(ctx, site_, self, 0, NEXT_SITE());
        break;
    case STATE_TALKING:
        if ((mem_read32(self + CA_CLIENT_CODE) & 0xFFFF0000) == TALK_DONE && mem_read8(MSG_MANAGER + MM_SHOWN) == 0) {
            enter_state(ctx, site_, self, 1, NEXT_SITE());
            mem_write8(self + CA_BYTE284, 0);
        }
        break;
    default:
        break;
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020B9780, ARM, companion_anim_speed) {
    PUSH(LR);
    const u32 self = R(0);
    const u32 state = state_of(self);
    bool write = true;
    u32 speed = 4096;
    if (state == 4 || state == 7) {
        bool near_target = false;
        if (state == 7) {
            R(0) = self;
            R(1) = self + CA_TARGET;
            CALL(actor_xz_distance_to_point);
            near_target = (i32)R(0) <= ARRIVED;
        }
        if (near_target) {
            speed = 6144;
        } else {
            R(0) = self;
            CALL(actor_xz_distance_to_player);
            R(1) = 16384;
            CALL(fx_div);
            i32 q = (i32)R(0);
            q = q < 0 ? 0 : q > 4096 ? 4096 : q;
            speed = (u32)rmul(q, 2048) + 4096;
        }
    } else if (state == 5) {
        write = false;
    } else if (state == STATE_TALKING) {
        switch ((i16)mem_read16(self + CA_TALK_KIND)) {
        case 1:
            speed = 8192;
            break;
        case 2:
            if ((i32)mem_read32(self + CA_VEL_Y) >= 0) {
                speed = 2867;
            } else {
                R(0) = self + CA_ANIM;
                R(1) = 0;
                CALL(anim_player_set_frame);
                speed = 0;
            }
            break;
        case 3: {
            const i32 s = sine_table::sin_of(2731u * mem_read32(self + CA_TIMER));
            speed = (u32)(6144 - rmul(s, 2048));
            break;
        }
        default:
            speed = 4096;
            break;
        }
    }
    if (write) mem_write32(self + CA_ANIM_SPEED, speed);
    R(0) = self + CA_ANIM;
    CALL(anim_player_tick);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020B843C, ARM, companion_update_anim) {
    PUSH(LR);
    const u32 self = R(0);
    CALL(companion_anim_speed);
    if (mem_read32(self + CA_SUB_OBJECT) != 0) {
        mem_write32(self + CA_SUB_ANIM_SPEED, mem_read32(SUB_ANIM_SPEED));
        R(0) = self + CA_SUB_ANIM;
        CALL(anim_player_tick);
    }
    POP_RETURN();
}

// (this, flow label, value, point or 0): brings the companion to the
// player's side to talk. The controller has been told (steps before the
// companion is looked at) even when a later step refuses, and a message
// client claimed before a refused flow stays claimed, as the game has it.
GUEST_FN(ov000, 0x020BA814, ARM, companion_call_to_player) {
    PUSH(LR);
    const u32 self = R(0), label = R(1), value = R(2), point = R(3);
    const u32 controller = mem_read32(PLAYER_CONTROLLER_WORD);
    R(0) = 0;
    if (controller == 0) POP_RETURN();
    R(0) = controller;
    CALL(slotobj_request_state2);
    if (R(0) == 0) POP_RETURN();
    R(0) = controller;
    R(1) = 0;
    R(2) = 1;
    CALL_REG(vslot(controller, PC_TALK));
    if (state_of(self) == STATE_TALKING) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read32(PROGRESS_WORD);
    CALL(event_queue_busy);
    if (R(0) == 0) {
        R(0) = MSG_MANAGER;
        R(1) = self + CA_CLIENT;
        CALL(msg_mgr_set_client);
        if (R(0) == 0) POP_RETURN();
    }
    R(0) = MSG_MANAGER;
    R(1) = self + CA_CLIENT;
    R(2) = label;
    CALL(msg_start_flow_label);
    if (R(0) == 0) POP_RETURN();
    R(0) = self;
    CALL_REG(vslot(self, VS_SOUND));
    if ((i32)R(0) > 0) {
        R(1) = R(0);
        R(0) = SOUND_MANAGER;
        CALL(sound_effect_play);
    }
    const u32 bx = mem_read32(PLAYER_POS + 0), by = mem_read32(PLAYER_POS + 4) + CALL_RAISE,
              bz = mem_read32(PLAYER_POS + 8);
    if (point != 0) {
        mem_write32(self + CA_TARGET + 0, bx);
        mem_write32(self + CA_TARGET + 4, by);
        mem_write32(self + CA_TARGET + 8, bz);
        R(0) = self + CA_TARGET;
        R(1) = point;
        R(2) = 4096;
        CALL(vec_approach_xz);
    } else {
        R(0) = mem_read32(COURSE_FLOW_WORD) + CF_COURSE;
        CALL(course_id_resolve);
        i32 angle;
        if (R(0) == CAMERA_YAW_COURSE) {
            const u32 camera = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4);
            angle = (i16)mem_read16(camera + CAM_YAW);
        } else {
            angle = (i16)mem_read16(self + CA_YAW);
        }
        angle += 0x2000;
        const i32 s = sine_table::sin_of((u32)angle), c = sine_table::cos_of((u32)angle);
        const u32 cand = SP_ALLOC(16);
        mem_write32(cand + 0, bx + (u32)s);
        mem_write32(cand + 4, by);
        mem_write32(cand + 8, bz + (u32)c);
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        R(1) = cand;
        R(2) = 1;
        CALL(vcall_slot26_thunk);
        // Ground above the raised player: the other side, mirrored in x only.
        if ((i32)by < (i32)R(0)) mem_write32(cand + 0, mem_read32(cand + 0) - 2 * (u32)s);
        for (u32 k = 0; k < 12; k += 4) mem_write32(self + CA_TARGET + k, mem_read32(cand + k));
        SP_FREE(16);
    }
    mem_write8(self + CA_CALLED, 1);
    R(0) = self;
    R(1) = 1;
    CALL(actor_set_byte_284);
    CALL(player_mode_get_2);
    R(1) = self + CA_ID;
    CALL(player_mode2_hold_actor);
    mem_write8(self + CA_CALL_VALUE, (u8)value);
    enter_state(ctx, site_, self, STATE_TALKING, NEXT_SITE());
    R(0) = 1;
    POP_RETURN();
}
