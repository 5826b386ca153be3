// Placing the player and answering where it is: the warp that every
// placement ends in, warps to map points, health changes, a spot on a
// circle, an actor spawned straight into the player's hands, the target's
// position, direction tests against the facing and the touch-screen
// direction markers; and the control modes' action checks, the routines of
// control mode 0 and the small default methods between them.
#include "../main/game_random.h"
#include "guest.h"
#include "log.h"

namespace {

// DTCM words of the player and the scene.
constexpr u32 PLAYER_POS = 0x027E0F94, PLAYER_MOVE = 0x027E0FA0, PLAYER_FACING = 0x027E0FAC,
              PLAYER_ANGLE_B = 0x027E0FB0, INTERACTION_WORD = 0x027E0FB8,
              PLAYER_CTL_WORD = 0x027E0FD4;
constexpr u32 SCENE_HOLDER_WORD = 0x027E0E60, PROGRESS_WORD = 0x027E0F74, CAMERA_HOLDER_WORD = 0x027E0F64,
              MANAGER_WORD = 0x027E0FE4, SPAWNER_WORD = 0x027E0FE8, COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 CIRCLE_CENTRE = 0x027E0D0C;   // the point the circle placement goes around
constexpr u32 GAME_STATE_MARKERS = 0x027E0719; // byte +257 of the game-state record
constexpr u32 CAMERA_HOLD_BYTE = 0x027E0C6C;
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
// The kind-to-mode table and the records of control mode 0 (program data).
constexpr u32 MODE_BY_KIND = 0x020DC4B0, MODE0_TUNING = 0x020E5690, MODE0_ENTRY_NAME = 0x020E56E4;
// The tag under which the player's parameter binder keeps the movement
// node; the land bodies register their own movement block under it too.
constexpr u32 TAG_MOVEMENT = 0x4C4D4F56;  // "LMOV"
constexpr u32 COURSE_WITH_AREA_TARGET = 46;
constexpr u32 AREA_OVERLAY = 23, LAND_OVERLAY = 14;

// Player-character object (the control modes' owner).
constexpr u32 PC_HEALTH = 10, PC_POINT = 14, PC_HEALTH_LOCK = 18, PC_POS = 32, PC_HANDLE = 60, PC_KIND = 90;
// Player controller.
constexpr u32 CTL_AHEAD = 44, CTL_MOVING = 92, CTL_DIR_X = 100, CTL_DIR_Z = 108, CTL_152 = 152, CTL_160 = 160,
              CTL_162 = 162, CTL_STATE = 192, CTL_CELL = 196, CTL_200 = 200, CTL_KIND = 90;
// Control modes.
constexpr u32 MODE_SUB = 4, MODE_OWNER = 8, MODE_POS = 36;
constexpr u32 M0_TIMER = 12, M0_H16 = 16, M0_H18 = 18, M0_ITEMS = 20, M0_ONCE = 21, M0_ONCE_B = 22;
// Owner's virtual slots.
constexpr u32 VS_MAX_HEALTH = 0, VS_SET_POS = 13, VS_PLACE_POINT = 14, VS_PICKED_UP = 22;
constexpr u32 VS_TARGET_POS = 35, VS_ITEM_NOTIFY = 5, VS_MAP_OBJECT_KIND = 7;
constexpr u32 VS_BINDER_ADD_VALUE = 13, VS_BINDER_DATA = 15, VS_ITEM_ON = 10;
constexpr u32 IS_TARGET = 160, IS_MARKERS = 125, IS_HELD = 128;

u32 owner_of(u32 mode) { return mem_read32(mode + MODE_OWNER); }
u32 player_ctl() { return mem_read32(PLAYER_CTL_WORD); }
void copy_words(u32 src, u32 dst, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write32(dst + 4 * i, mem_read32(src + 4 * i));
}

}  // namespace

// ---- Warps ---------------------------------------------------------------------------------

// Every placement ends here: the player stands on the ground (never below
// it), stops, and the play state around it starts afresh.
GUEST_FN(ov000, 0x020A7E10, ARM, player_warp_to) {
    PUSH(LR);
    const u32 pos = R(1), yaw = R(2);
    const u32 reset = STACK_ARG(4) & 0xFF, keep_camera = STACK_ARG(5) & 0xFF;
    copy_words(pos, PLAYER_POS, 3);
    const u32 probe = SP_ALLOC(16);
    copy_words(pos, probe, 3);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = probe;
    R(2) = 1;
    CALL(vcall_slot26_thunk);
    SP_FREE(16);
    const i32 ground = (i32)R(0), y = (i32)mem_read32(pos + 4);
    mem_write32(PLAYER_POS + 4, (u32)(y > ground ? y : ground));
    for (u32 i = 0; i < 3; i++) mem_write32(PLAYER_MOVE + 4 * i, 0);
    mem_write16(PLAYER_ANGLE_B, 0);
    mem_write16(PLAYER_FACING, (u16)yaw);
    R(0) = mem_read32(INTERACTION_WORD);
    CALL(interaction_state_reset);
    R(0) = mem_read32(MANAGER_WORD);
    R(1) = reset;
    CALL(actor_broadcast_slot4);
    if (reset != 0) {
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        CALL(scene_holder_post_warp_reset);
        R(0) = mem_read32(PROGRESS_WORD);
        CALL(progress_fade_event_reset);
    }
    if (keep_camera == 0) {
        R(0) = mem_read32(CAMERA_HOLDER_WORD);
        CALL(camera_holder_reset_both);
    }
    R(0) = 1;
    POP_RETURN();
}

// The map point number is kept only when the position setter took it.
GUEST_FN(ov000, 0x020A7D94, ARM, player_char_warp_to_point) {
    PUSH(LR);
    const u32 obj = R(0), n = R(1), reset = R(2);
    const u32 frame = SP_ALLOC(32);  // sp+0, +4: stack arguments; +8: the 20-byte point record
    const u32 rec = frame + 8;
    mem_write8(rec + 14, 255);
    mem_write32(rec + 16, 0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = rec;
    R(2) = n;
    CALL(scene_map_point_get);
    mem_write32(frame + 0, reset & 0xFF);
    mem_write32(frame + 4, 0);
    R(0) = obj;
    R(1) = rec;
    R(2) = (u32)(i32)(i16)mem_read16(rec + 12);
    R(3) = mem_read32(rec + 16);
    CALL_REG(vslot(obj, VS_SET_POS));
    const u32 placed = R(0);
    SP_FREE(32);
    if (placed != 0) mem_write16(obj + PC_POINT, (u16)n);
    R(0) = placed != 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A7F28, ARM, player_char_rewarp) {
    PUSH(LR);
    const u32 obj = R(0), flag = R(1);
    R(0) = obj;
    R(1) = mem_read16(obj + PC_POINT);
    R(2) = flag;
    CALL_REG(vslot(obj, VS_PLACE_POINT));
    POP_RETURN();
}

// ---- Health ---------------------------------------------------------------------------------

namespace {
// Health stays within 0 .. the object's maximum.
template <typename Site>
void clamp_health(CpuContext *ctx, Site site_, u32 obj, u32 ret) {
    R(0) = obj;
    CALL_REG(vslot(obj, VS_MAX_HEALTH), ret);
    const i32 max = (i32)R(0);
    if ((i16)mem_read16(obj + PC_HEALTH) > max) mem_write16(obj + PC_HEALTH, (u16)max);
    if ((i16)mem_read16(obj + PC_HEALTH) < 0) mem_write16(obj + PC_HEALTH, 0);
}
}  // namespace

GUEST_FN(ov000, 0x020A7CD4, ARM, player_char_health_set) {
    PUSH(LR);
    const u32 obj = R(0), v = R(1);
    if (mem_read8(obj + PC_HEALTH_LOCK) == 0) {
        mem_write16(obj + PC_HEALTH, (u16)v);
        clamp_health(ctx, site_, obj, NEXT_SITE());
    }
    POP_RETURN();
}

// Health already at 0 stays there: a delta never revives.
GUEST_FN(ov000, 0x020A7D2C, ARM, player_char_health_add) {
    PUSH(LR);
    const u32 obj = R(0), d = R(1);
    if (mem_read8(obj + PC_HEALTH_LOCK) == 0 && (i16)mem_read16(obj + PC_HEALTH) > 0) {
        mem_write16(obj + PC_HEALTH, (u16)(mem_read16(obj + PC_HEALTH) + d));
        clamp_health(ctx, site_, obj, NEXT_SITE());
    }
    POP_RETURN();
}

// ---- Placement and carried actors -------------------------------------------------------

GUEST_FN(ov000, 0x020A8264, ARM, player_ctl_place_on_circle) {
    const u32 owner = owner_of(R(0)), a = R(1);
    const i32 dist = (i32)R(2);
    copy_words(CIRCLE_CENTRE, owner + PC_POS, 3);
    mem_write32(owner + PC_POS + 0, mem_read32(owner + PC_POS + 0) + (u32)rmul(dist, sine_table::sin_of(a)));
    mem_write32(owner + PC_POS + 8, mem_read32(owner + PC_POS + 8) + (u32)rmul(dist, sine_table::cos_of(a)));
    RETURN();
}

GUEST_FN(ov000, 0x020A8330, ARM, player_ctl_spawn_carried) {
    PUSH(LR);
    const u32 mode = R(0), code = R(1), info = R(2);
    const u32 frame = SP_ALLOC(64);  // +0 the handle argument, +8 the spawn params, +56 the handle
    const u32 params = frame + 8, handle = frame + 56;
    R(0) = params;
    CALL(actor_spawn_info_ctor);
    mem_write32(params + 28, 0xFFFFFFFF);
    mem_write32(params + 32, 0xFFFFFFFF);
    R(0) = params;
    CALL(actor_spawn_params_init);
    for (u32 o = 0; o < 8; o += 2) mem_write16(params + o, mem_read16(info + o));
    for (u32 o = 8; o < 16; o++) mem_write8(params + o, mem_read8(info + o));
    mem_write32(params + 16, mem_read32(info + 16));
    mem_write32(params + 28, 0);
    mem_write32(handle + 0, 0xFFFFFFFF);
    mem_write32(handle + 4, 0xFFFFFFFF);
    mem_write32(frame + 0, handle);
    R(0) = mem_read32(SPAWNER_WORD);
    R(1) = code;
    R(2) = PLAYER_POS;
    R(3) = params;
    CALL(actor_spawn);
    R(0) = mem_read32(MANAGER_WORD);
    R(1) = handle;
    CALL(actor_from_handle);
    const u32 a = R(0);
    SP_FREE(64);
    if (a != 0) {
        const u32 owner = owner_of(mode);
        mem_write32(owner + PC_HANDLE + 0, mem_read32(a + 8));
        mem_write32(owner + PC_HANDLE + 4, mem_read32(a + 12));
        R(0) = a;
        CALL_REG(vslot(a, VS_PICKED_UP));
    }
    R(0) = a;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8300, ARM, player_ctl_spawn_carried_default) {
    PUSH(LR);
    const u32 mode = R(0), code = R(1);
    const u32 info = SP_ALLOC(24);
    R(0) = info;
    CALL(actor_spawn_info_ctor);
    R(0) = mode;
    R(1) = code;
    R(2) = info;
    CALL(player_ctl_spawn_carried);
    SP_FREE(24);
    POP_RETURN();
}

// ---- Position queries -------------------------------------------------------------------

GUEST_FN(ov000, 0x020A9120, ARM, player_target_position) {
    PUSH(LR);
    const u32 r0 = R(0), out = R(1);
    const u32 state = mem_read32(INTERACTION_WORD);
    const u32 t = mem_read32(state + IS_TARGET);
    if (t != 0) {
        R(0) = r0;
        R(1) = out;
        R(2) = t;
        CALL(player_target_record_position);
        R(0) = (u32)(i32)(i8)mem_read8(t + 18);
        POP_RETURN();
    }
    const u32 cell = SP_ALLOC(8);
    R(0) = state;
    R(1) = cell;
    CALL(pending_pair_get);
    if (R(0) == 0) {
        SP_FREE(8);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = out;
    R(2) = mem_read16(cell);
    CALL(scene_cell_to_world);
    SP_FREE(8);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A91B0, ARM, player_target_record_position) {
    PUSH(LR);
    const u32 out = R(1), t = R(2);
    const i32 kind = (i8)mem_read8(t + 18);
    if (kind == 9) {
        R(0) = t;
        R(1) = out;
        CALL_REG(vslot(t, VS_TARGET_POS));
    } else {
        if (kind == 8) {
            R(0) = 0;
            CALL(itemmgr_item_object);
            const u32 item = R(0);
            R(0) = item;
            R(1) = 1;
            CALL_REG(vslot(item, VS_ITEM_NOTIFY));
        }
        copy_words(t + 24, out, 3);
    }
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A86A4, ARM, player_move_angle_diff) {
    PUSH(LR);
    const u32 out = R(1), c = player_ctl();
    const i32 dx = (i32)mem_read32(c + CTL_DIR_X), dz = (i32)mem_read32(c + CTL_DIR_Z);
    if ((i16)mem_read16(c + CTL_MOVING) <= 0 || (dx == 0 && dz == 0)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = (u32)dx;
    R(1) = (u32)dz;
    CALL(fx_atan2);
    mem_write16(out, (u16)(mem_read16(PLAYER_FACING) - R(0)));
    R(0) = 1;
    POP_RETURN();
}

// Measured from the point the controller's distance ahead of the player;
// exactly a quarter turn off counts as not in front.
GUEST_FN(ov000, 0x020A8714, ARM, player_point_in_front) {
    PUSH(LR);
    const u32 p = R(1), a = R(2);
    const u32 d = SP_ALLOC(16);
    R(0) = p;
    R(1) = PLAYER_POS;
    R(2) = d;
    CALL(vec_sub);
    const i32 k = -(i32)mem_read32(player_ctl() + CTL_AHEAD);
    const i32 dx = (i32)mem_read32(d + 0) + rmul(k, sine_table::sin_of(a));
    const i32 dz = (i32)mem_read32(d + 8) + rmul(k, sine_table::cos_of(a));
    SP_FREE(16);
    R(0) = (u32)dx;
    R(1) = (u32)dz;
    CALL(fx_atan2);
    const i32 e = (i16)(u16)(R(0) - a);
    R(0) = (e < 0x4000 && e > -0x4000) ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8F20, ARM, player_pull_to_cell_object) {
    PUSH(LR);
    const u32 c = player_ctl();
    if (mem_read32(c + CTL_STATE) != 30) POP_RETURN();
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = c + CTL_CELL;
    CALL(scene_vcall_slot30);
    const u32 o = R(0);
    if (o == 0) POP_RETURN();
    const u32 d = SP_ALLOC(16);
    R(0) = o + 24;
    R(1) = PLAYER_POS;
    R(2) = d;
    CALL(vec_sub);
    mem_write32(d + 4, 0);
    R(0) = d;
    CALL(vec_length);
    if ((i32)R(0) >= 341) {
        R(0) = d;
        R(1) = 341;
        CALL(vec_set_length_or_random);
        R(0) = PLAYER_MOVE;
        R(1) = d;
        R(2) = 8192;
        CALL(vec_approach_divided);
    }
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8620, ARM, player_obj_0fd4_set_152) {
    PUSH(LR);
    const u32 w = R(1), a = R(2), f = R(3);
    const u32 c = player_ctl();
    mem_write32(c + CTL_152, w);
    mem_write16(c + CTL_160, (u16)a);
    R(0) = c;
    CALL(player_ctl_motion_test);
    mem_write16(c + CTL_162, R(0) != 0 ? 0xFFFF : (f == 0 ? 1 : 0));
    POP_RETURN();
}

// On course 46 the area overlay chooses the target itself; its routine is
// only reached while that overlay is loaded.
GUEST_FN(ov000, 0x020A84DC, ARM, player_ctl_body_cell_to) {
    PUSH(LR);
    const u32 mode = R(0), x = R(1);
    R(0) = mem_read32(COURSE_FLOW_WORD) + 12;
    CALL(course_id_resolve);
    if (R(0) == COURSE_WITH_AREA_TARGET) {
        if (!overlay_is_resident(AREA_OVERLAY)) {
            LOG_ONCE("player: area overlay %u not loaded for the body cell target of course %u; skipped\n",
                       AREA_OVERLAY, COURSE_WITH_AREA_TARGET);
            POP_RETURN();
        }
        R(0) = mode;
        R(1) = x;
        CALL_REG(FN_PTR(area_body_cell_target));
        POP_RETURN();
    }
    CALL(player_aux_vcall4);
    const u32 k = R(0);
    const u32 p = SP_ALLOC(16);
    R(0) = owner_of(mode);
    R(1) = p;
    R(2) = k;
    CALL(player_body_cell_position);
    R(0) = x;
    R(1) = p;
    CALL(target_record_set_position);
    SP_FREE(16);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A87E4, ARM, player_draw_direction_markers) {
    PUSH(LR);
    const u32 pos = R(1), f1 = R(2), f2 = R(3);
    if (mem_read8(mem_read32(INTERACTION_WORD) + IS_MARKERS) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 hold = mem_read8(GAME_STATE_MARKERS);
    if (hold != 0) {
        R(0) = hold;
        POP_RETURN();
    }
    R(0) = mem_read32(CAMERA_HOLDER_WORD);
    CALL(camera_holder_active);
    const u32 camera = R(0);
    const u32 frame = SP_ALLOC(16);  // +0 the stack argument, +8 x, +12 y
    mem_write32(frame + 0, 0);
    R(0) = camera;
    R(1) = pos;
    R(2) = frame + 8;
    R(3) = frame + 12;
    CALL(cam_project_point);
    const u32 shown = R(0);
    const u32 x = mem_read32(frame + 8), y = mem_read32(frame + 12);
    SP_FREE(16);
    if (shown == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    const u32 facing = mem_read16(PLAYER_FACING);
    if (f1 != 0) {
        R(0) = x;
        R(1) = y;
        R(2) = facing;
        R(3) = f1 == 1 ? 1 : 0;
        CALL(direction_marker_draw);
    }
    if (f2 != 0) {
        R(0) = x;
        R(1) = y;
        R(2) = (facing + 0x8000) & 0xFFFF;
        R(3) = f2 == 1 ? 1 : 0;
        CALL(direction_marker_draw);
    }
    R(0) = 0;
    POP_RETURN();
}

// ---- Action checks ----------------------------------------------------------------------

GUEST_FN(ov000, 0x020A7F58, ARM, player_mode_action_check) {
    PUSH(LR);
    const u32 mode = R(0), k = R(1);
    bool free = false;
    CALL(player_obj_0fd4_ready);
    if (R(0) != 0 && (i16)mem_read16(player_ctl() + CTL_200) < 0 &&
        (i16)mem_read16(owner_of(mode) + PC_KIND) <= 0)
        free = true;
    u32 result = 1;
    switch (k) {
    case 3: case 6: case 7:
        result = 0;
        if (free) {
            CALL(course_attr_allows);
            result = R(0) != 0 ? 1 : 0;
        }
        break;
    case 4: {
        R(0) = mem_read32(PROGRESS_WORD);
        CALL(event_queue_busy);
        if (R(0) != 0) { result = 0; break; }
        const u32 camera0 = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4);
        if (mem_read8(CAMERA_HOLD_BYTE) == 0 && mem_read32(camera0 + 348) == 4) { result = 0; break; }
        result = 0;
        if (free) {
            R(0) = mem_read32(INTERACTION_WORD);
            CALL(interaction_travel_allowed);
            result = R(0) != 0 ? 1 : 0;
        }
        break;
    }
    case 5:
        result = 0;
        if (free) {
            R(0) = mode;
            R(1) = 63;
            CALL(player_ctl_mask_test);
            if (R(0) == 0) {
                CALL(course_attr_allows);
                result = R(0) != 0 ? 1 : 0;
            }
        }
        break;
    default:  // 0, 1, 2 and every kind above 7
        break;
    }
    R(0) = result;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8934, ARM, player_ctl_mode_switch_by_kind) {
    const u32 kind = (u32)(i32)(i16)mem_read16(player_ctl() + CTL_KIND);
    R(1) = mem_read32(MODE_BY_KIND + 4 * kind);
    TAIL(player_ctl_mode_switch);
}

// Kinds 1 and 2 set their animations up through the running scene's routine.
GUEST_FN(ov000, 0x020A895C, ARM, player_ctl_set_anim_by_kind) {
    const i32 kind = (i16)mem_read16(player_ctl() + CTL_KIND);
    if (kind == 1 || kind == 2) {
        PUSH(LR);
        R(3) = R(2);
        R(2) = 1;
        CALL_REG(FN_PTR(control_mode_anim_setup_alt));
        POP_RETURN();
    }
    TAIL(player_aux_set_anim);
}

GUEST_FN(ov000, 0x020A89A8, ARM, player_ctl_set_anim_b_by_kind) {
    const i32 kind = (i16)mem_read16(player_ctl() + CTL_KIND);
    if (kind == 1 || kind == 2) {
        PUSH(LR);
        R(2) = 0;
        R(3) = 1;
        CALL_REG(FN_PTR(control_mode_anim_setup_alt));
        POP_RETURN();
    }
    TAIL(player_aux_set_anim_b);
}

// ---- Control mode 0 -----------------------------------------------------------------------

GUEST_FN(ov000, 0x020A8DA4, THUMB, player_mode0_nop) { RETURN(); }

GUEST_FN(ov000, 0x020A8DA8, ARM, player_mode0_zero) {
    R(0) = 0;
    RETURN();
}

// Hands the movement tuning block to the player's parameter binder and
// registers its value entry.
GUEST_FN(ov000, 0x020A8DB0, THUMB, player_mode0_start_move_anim) {
    PUSH(LR);
    CALL(player_ctl_field100);
    const u32 m = R(0);
    R(0) = m;
    R(1) = TAG_MOVEMENT;
    R(2) = MODE0_TUNING;
    CALL_REG(vslot(m, VS_BINDER_DATA));
    const u32 args = SP_ALLOC(24);
    mem_write32(args + 0, MODE0_TUNING);
    mem_write32(args + 4, 8);
    mem_write32(args + 8, 0);
    mem_write32(args + 12, 4096);
    mem_write32(args + 16, 0);
    R(0) = m;
    R(1) = 1;
    R(2) = MODE0_ENTRY_NAME;
    R(3) = TAG_MOVEMENT;
    CALL_REG(vslot(m, VS_BINDER_ADD_VALUE));
    SP_FREE(24);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8DF8, ARM, player_mode0_reset_timer) {
    PUSH(LR);
    const u32 mode = R(0);
    mem_write32(mode + M0_TIMER, 0);
    mem_write16(mode + M0_H16, 0);
    mem_write16(mode + M0_H18, 0);
    if (mem_read8(mode + M0_ITEMS) != 0) {
        for (u32 kind = 0; kind < 2; kind++) {
            R(0) = mode;
            R(1) = kind;
            CALL(itemmgr_object_call);
            const u32 item = R(0);
            R(0) = item;
            R(1) = 1;
            CALL_REG(vslot(item, VS_ITEM_ON));
        }
        R(0) = mode;
        R(1) = 0;
        CALL(itemmgr_object_call);
        R(1) = 0xFFFFFFFF;
        CALL(item_object_set_word64);
        R(0) = SOUND_MANAGER;
        R(1) = 13;
        CALL(sound_effect_play);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8E6C, ARM, player_mode0_clear_flags) {
    mem_write8(R(0) + M0_ITEMS, 0);
    mem_write8(R(0) + M0_ONCE, 0);
    mem_write8(R(0) + M0_ONCE_B, 0);
    RETURN();
}

// Without health only kind 2 is left.
GUEST_FN(ov000, 0x020A8E8C, ARM, player_mode0_action_check) {
    PUSH(LR);
    const u32 mode = R(0), k = R(1);
    CALL(player_ctl_health);
    if ((i16)(u16)R(0) > 0) {
        R(0) = mode;
        R(1) = k;
        CALL(player_mode_action_check);
        POP_RETURN();
    }
    R(0) = k == 2 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A8ECC, ARM, player_mode0_timer_over) {
    R(0) = (i32)mem_read32(R(0) + M0_TIMER) > (i32)mem_read32(MODE0_TUNING + 4) ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x020A8EEC, ARM, player_mode0_take_once) {
    const u32 mode = R(0);
    if (mem_read8(mode + M0_ONCE) != 0) {
        R(0) = 0;
        RETURN();
    }
    mem_write8(mode + M0_ONCE, 1);
    mem_write8(mode + M0_ONCE_B, 0);
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x020A8F14, THUMB, player_mode0_nop_b) { RETURN(); }

GUEST_FN(ov000, 0x020A8F18, ARM, player_mode0_three) {
    R(0) = 3;
    RETURN();
}

// ---- Routines of the other modes ------------------------------------------------------------

// The land map object's release lives in the land overlay: reached only
// while that overlay is loaded.
GUEST_FN(ov000, 0x020A8FC8, ARM, player_mode_release_target) {
    PUSH(LR);
    const u32 mode = R(0);
    const u32 state = mem_read32(INTERACTION_WORD);
    if (mem_read8(state + IS_HELD) != 0) {
        R(0) = state;
        CALL(target_handles_reset);
    }
    const u32 sub = mem_read32(mode + MODE_SUB);
    if (sub != 6 && sub != 7) POP_RETURN();
    const u32 cell = SP_ALLOC(8);
    R(0) = cell;
    R(1) = mem_read32(SCENE_HOLDER_WORD);
    R(2) = mode + MODE_POS;
    CALL(scene_world_to_cell);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = cell;
    CALL(scene_vcall_slot30);
    SP_FREE(8);
    const u32 o = R(0);
    if (o == 0) POP_RETURN();
    R(0) = o;
    CALL_REG(vslot(o, VS_MAP_OBJECT_KIND));
    if (R(0) != 71) POP_RETURN();
    if (!overlay_is_resident(LAND_OVERLAY)) {
        LOG_ONCE("player: land overlay %u not loaded for the release of map object %08x; skipped\n",
                   LAND_OVERLAY, o);
        POP_RETURN();
    }
    R(0) = o;
    CALL_REG(FN_PTR(map_object_release_71));
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A9050, ARM, player_mode_action_check_b) {
    PUSH(LR);
    const u32 mode = R(0), k = R(1);
    const u32 sub = mem_read32(mode + MODE_SUB);
    bool pass = false;
    if (k >= 1 && k <= 3) pass = sub == 1 || sub == 6 || sub == 10;
    else if (k == 4) pass = sub == 1 || sub == 6;
    else if (k == 5) pass = sub == 5 || sub == 1 || sub == 6 || sub == 10;
    if (!pass) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mode;
    R(1) = k;
    CALL(player_mode_action_check);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A90D0, ARM, player_mode6_word56_negative) {
    PUSH(LR);
    CALL(player_mode_6_get);
    R(0) = (i32)mem_read32(R(0) + 56) < 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020A90FC, ARM, player_mode_raise_y_state2) {
    if (mem_read32(R(0) + MODE_SUB) != 2) {
        R(0) = 0;
        RETURN();
    }
    mem_write32(R(1) + 4, mem_read32(R(1) + 4) + 4608);
    R(0) = 1;
    RETURN();
}

// ---- Empty and constant defaults --------------------------------------------------------

GUEST_FN(ov000, 0x020A7F44, THUMB, player_default_nop_t) { RETURN(); }
GUEST_FN(ov000, 0x020A7F48, ARM, player_default_nop) { RETURN(); }
GUEST_FN(ov000, 0x020A7F4C, ARM, player_default_nop_c) { RETURN(); }
GUEST_FN(ov000, 0x020A7F50, ARM, player_default_zero) {
    R(0) = 0;
    RETURN();
}
GUEST_FN(ov000, 0x020A80A8, ARM, player_default_one) {
    R(0) = 1;
    RETURN();
}
GUEST_FN(ov000, 0x020A80B0, ARM, player_default_zero_b) {
    R(0) = 0;
    RETURN();
}
