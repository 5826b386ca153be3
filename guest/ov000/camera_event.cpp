// The event camera: entry routines through which scripted events, bosses,
// sea creatures, map objects, items and the event queue take a manager's
// camera away from play for a shot. Every entry refuses while a record
// 11..15 runs (the item camera asks the current record instead), saves the
// play mode's request unless a shot already runs, switches to its event
// mode object placed at the focus, applies a parameter record with a glide
// and sets the target goal; all but the item camera then lock the manager
// so that ordinary requests wait until the shot hands the camera back.
#include "camera_layout.h"

using namespace cam;

GUEST_ALIAS(camera_apply_map_record, camera_event_from_map_view);
GUEST_ALIAS(scene_map_view_get, scene_region_get);

namespace {

enum : u32 {
    PROGRESS_WORD = 0x027E0F74,
    // The classes' words the entries set.
    T_COLLIDE_ONCE = 24, T_HOLD = 28, T_EXTRA = 32,
    LOOK_HOLD = 24, LOOK_WORD = 28, NEAR_HOLD = 24, NEAR_WORD = 28,
    // The view words a shot may keep from the mode it leaves, and the item
    // camera's words of a parameter record.
    P_KEEP_FROM = P_FOV, P_KEEP_WORDS = 7, P_ITEM_FOV = 64, P_ITEM_ANIM = 80, P_ITEM_PITCH = 84, P_ITEM_DISTANCE = 92,
    // MapViewRecord.
    V_KIND = 1, V_FOV = 2, V_EYE = 4, V_TARGET = 16, VIEW_SIZE = 28,
    // Mode objects and mode ids of the shots.
    OBJ_SHOT = 5, OBJ_LOOK = 6, OBJ_NEAR = 13, ID_SHOT = 4, ID_LOOK = 5, RECORD_SHOT = 4, RECORD_LOOK = 5,
    MAP_MODE_AIMED = 49,
};

inline void copy_words(u32 dst, u32 src, u32 bytes) {
    for (u32 o = 0; o < bytes; o += 4) mem_write32(dst + o, mem_read32(src + o));
}
// Entry i of the manager's mode table, read as the entries read it:
// without the checks of cam::mode_object.
inline u32 mode_entry(u32 m, u32 index) { return mem_read32(mem_read32(m + MODES) + 4 * index); }

// Step A: no shot starts while one of the records 11..15 runs.
inline bool refused(u32 m) {
    const u32 id = mem_read32(m + MODE_ID);
    return id >= 11 && id <= 15;
}

// Step B: the play mode's id and request are saved, unless a shot runs.
inline void save_play_mode(CpuContext *ctx, auto site_, u32 m, u32 ret) {
    R(0) = m;
    R(1) = mem_read32(m + ACTIVE);
    CALL(camera_event_should_save, ret);
    if (R(0) == 1) {
        wr(m + SAVED_MODE_ID, rd(m + MODE_ID));
        copy_words(m + SAVED_REQUEST, m + REQUEST, REQUEST_SIZE);
    }
}

// Step C: the event request.
inline void event_request(u32 m, u32 id) {
    wr(m + MODE_ID, (i32)id);
    request_init(m + REQUEST, id);
}

inline void place(u32 mode, u32 point, u32 angle) {
    copy_vec(mode + MODE_ANCHOR, point);
    mem_write16(mode + MODE_ANCHOR_ANGLE, (u16)angle);
}

// camera_mode_enter(m, P, request, keep 1, enter argument 0); `args` is the
// outgoing stack word at sp.
inline void enter_with(CpuContext *ctx, auto site_, u32 m, u32 p, u32 ret) {
    mem_write32(SP, 0);
    R(0) = m;
    R(1) = p;
    R(2) = m + REQUEST;
    R(3) = 1;
    CALL(camera_mode_enter, ret);
}

// The rest of a shot: the entry with the record copy P, the shot's hold
// and linger, and the target goal at the focus (built in Q) moved by the
// camera's offsets, turned by the record's heading where `along_heading`
// and by the camera's own otherwise; then the lock.
inline void finish_shot(CpuContext *ctx, auto site_, u32 m, u32 shot, u32 P, u32 Q, u32 focus, i32 h, i32 e,
                        bool along_heading, u32 ret_enter, u32 ret_offset) {
    enter_with(ctx, site_, m, P, ret_enter);
    wr(shot + T_HOLD, h);
    wr(shot + T_EXTRA, e);
    copy_vec(Q, focus);
    R(0) = m;
    R(1) = Q;
    if (along_heading) {
        R(2) = (u32)(i32)(i16)mem_read16(P + P_HEADING);
        CALL(camera_offset_point_at, ret_offset);
    } else {
        CALL(camera_offset_point, ret_offset);
    }
    copy_vec(m + TARGET_GOAL, Q);
    mem_write8(m + LOCKED, 1);
}

// The n/h grid of the presets: presets 2..10 step the move and the hold by
// 15 frames; 0, 1 and anything above 10 do nothing.
inline bool preset_grid(u32 preset, u32 *n, u32 *h) {
    if (preset < 2 || preset > 10) return false;
    *n = ((preset - 2) % 3) * 15;
    *h = ((preset - 2) / 3) * 15;
    return true;
}

}  // namespace

// r0 = manager, r1 = an active index: 0 while a shot's mode object (4, 5,
// 6, 13) is active, so that a chain of shots returns to the play mode.
GUEST_FN(ov000, 0x0208A7EC, ARM, camera_event_should_save) {
    const u32 a = R(1);
    R(0) = (a == 4 || a == 5 || a == 6 || a == 13) ? 0 : 1;
    RETURN();
}

// r0 = manager, r1 = move frames, r2 = focus, r3 = parameter record;
// stack: linger, hold, collide byte. A shot on the transition mode with a
// copy of the caller's record.
GUEST_FN(ov000, 0x02088888, ARM, camera_event_mode_enter) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 m = R(4), focus = R(6);
    const i32 e = (i32)STACK_ARG(4), h = (i32)STACK_ARG(5);
    const u32 c = STACK_ARG(6) & 0xFF;
    if (refused(m)) POP_RETURN();
    save_play_mode(ctx, site_, m, NEXT_SITE());
    event_request(m, ID_SHOT);
    const u32 shot = mode_entry(m, OBJ_SHOT);
    place(shot, focus, 0);
    wr(m + ACTIVE, OBJ_SHOT);
    const u32 frame = SP_ALLOC(8 + PARAM_SIZE + 16);
    const u32 P = frame + 8, Q = frame + 8 + PARAM_SIZE;
    copy_words(P, R(7), PARAM_SIZE);
    wr(P + P_MODE_INDEX, OBJ_SHOT);
    wr(m + ANIM_LEFT, (i32)R(5));
    wr(m + ANIM_LEFT2, 0);
    mem_write8(shot + T_COLLIDE_ONCE, (u8)c);
    finish_shot(ctx, site_, m, shot, P, Q, focus, h, e, true, NEXT_SITE(), NEXT_SITE());
    SP_FREE(8 + PARAM_SIZE + 16);
    POP_RETURN();
}

// r0 = manager, r1 = move frames, r2 = focus, r3 = linger; stack: hold,
// keep-view byte, collide byte. A shot with record 4, optionally keeping
// the field of view, angles, distance and offsets of the mode it leaves.
GUEST_FN(ov000, 0x02088454, ARM, camera_event_mode_enter_pos) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 m = R(4), focus = R(6);
    const i32 e = (i32)R(3), h = (i32)STACK_ARG(4);
    const u32 keep_view = STACK_ARG(5) & 0xFF, c = STACK_ARG(6) & 0xFF;
    if (refused(m)) POP_RETURN();
    save_play_mode(ctx, site_, m, NEXT_SITE());
    const i32 saved = rd(m + SAVED_MODE_ID);
    R(0) = saved < (i32)PARAM_COUNT ? (u32)saved : mem_read32(m + MODE_ID);
    CALL(camera_param_record);
    u32 kept[P_KEEP_WORDS];
    for (u32 i = 0; i < P_KEEP_WORDS; i++) kept[i] = mem_read32(R(0) + P_KEEP_FROM + 4 * i);
    event_request(m, ID_SHOT);
    wr(m + ACTIVE, OBJ_SHOT);
    const u32 shot = mode_entry(m, OBJ_SHOT);
    place(shot, focus, 0);
    wr(m + ANIM_LEFT, (i32)R(5));
    wr(m + ANIM_LEFT2, 0);
    const u32 frame = SP_ALLOC(8 + PARAM_SIZE + 16);
    const u32 P = frame + 8, Q = frame + 8 + PARAM_SIZE;
    R(0) = RECORD_SHOT;
    CALL(camera_param_record);
    copy_words(P, R(0), PARAM_SIZE);
    if (keep_view != 0)
        for (u32 i = 0; i < P_KEEP_WORDS; i++) mem_write32(P + P_KEEP_FROM + 4 * i, kept[i]);
    mem_write8(shot + T_COLLIDE_ONCE, (u8)c);
    finish_shot(ctx, site_, m, shot, P, Q, focus, h, e, false, NEXT_SITE(), NEXT_SITE());
    SP_FREE(8 + PARAM_SIZE + 16);
    POP_RETURN();
}

// r0 = manager, r1 = move frames, r2 = focus, r3 = angle; stack: record
// id, linger, hold, collide byte. A shot with the caller's record, which
// must name the transition mode object; its heading turned by the angle.
GUEST_FN(ov000, 0x02088ACC, ARM, camera_event_mode_enter_record) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 m = R(4), focus = R(6), angle = R(7) & 0xFFFF;
    const u32 id = STACK_ARG(4);
    const i32 e = (i32)STACK_ARG(5), h = (i32)STACK_ARG(6);
    const u32 c = STACK_ARG(7) & 0xFF;
    if (refused(m)) POP_RETURN();
    save_play_mode(ctx, site_, m, NEXT_SITE());
    // Ids past the table name no record.
    if (id >= PARAM_COUNT) POP_RETURN();
    R(0) = id;
    CALL(camera_param_record);
    const u32 record = R(0);
    if (mem_read32(record + P_MODE_INDEX) != OBJ_SHOT) POP_RETURN();
    event_request(m, id);
    wr(m + ACTIVE, OBJ_SHOT);
    const u32 shot = mode_entry(m, OBJ_SHOT);
    place(shot, focus, angle);
    wr(m + ANIM_LEFT, (i32)R(5));
    wr(m + ANIM_LEFT2, 0);
    mem_write8(shot + T_COLLIDE_ONCE, (u8)c);
    const u32 frame = SP_ALLOC(8 + PARAM_SIZE + 16);
    const u32 P = frame + 8, Q = frame + 8 + PARAM_SIZE;
    copy_words(P, record, PARAM_SIZE);
    mem_write16(P + P_HEADING, (u16)(mem_read16(P + P_HEADING) + angle));
    finish_shot(ctx, site_, m, shot, P, Q, focus, h, e, true, NEXT_SITE(), NEXT_SITE());
    SP_FREE(8 + PARAM_SIZE + 16);
    POP_RETURN();
}

// r0 = manager, r1 = move frames, r2 = target, r3 = eye; stack: field of
// view, mode object 6's word +28, its hold. A look from the eye at the
// target with record 5 aimed along them.
GUEST_FN(ov000, 0x02088D3C, ARM, camera_event_mode_enter_look) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 m = R(4), target = R(6), eye = R(7);
    const i32 fov = (i16)STACK_ARG(4);
    const u32 word = STACK_ARG(5), hold = STACK_ARG(6);
    if (refused(m)) POP_RETURN();
    save_play_mode(ctx, site_, m, NEXT_SITE());
    event_request(m, ID_LOOK);
    wr(m + ACTIVE, OBJ_LOOK);
    copy_vec(m + TARGET_GOAL, target);
    copy_vec(m + AUX_POINT, eye);
    const u32 look = mode_entry(m, OBJ_LOOK);
    place(look, target, 0);
    wr(m + ANIM_LEFT, (i32)R(5));
    wr(m + ANIM_LEFT2, 0);
    const u32 frame = SP_ALLOC(8 + PARAM_SIZE);
    const u32 P = frame + 8;
    R(0) = RECORD_LOOK;
    CALL(camera_param_record);
    copy_words(P, R(0), PARAM_SIZE);
    mem_write32(SP, P);
    R(0) = m;
    R(1) = target;
    R(2) = eye;
    R(3) = (u32)fov;
    CALL(camera_param_aim);
    enter_with(ctx, site_, m, P, NEXT_SITE());
    mem_write32(look + LOOK_HOLD, hold);
    mem_write32(look + LOOK_WORD, word);
    copy_vec(m + TARGET_GOAL, target);
    copy_vec(m + AUX_POINT, eye);
    mem_write8(m + LOCKED, 1);
    SP_FREE(8 + PARAM_SIZE);
    POP_RETURN();
}

// r0 = manager, r1 = item kind, r2 = focus; stack: byte (kind 7: a long
// hold), word (kind 7: 1 picks record 55). The item camera: allowed per
// kind by the current record, never locked, and borrowing the field of
// view, pitch and distance of the map's camera where its record says so.
GUEST_FN(ov000, 0x0208961C, ARM, camera_event_mode_enter_near) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 m = R(4), kind = R(5), focus = R(6);
    const u32 long_hold = STACK_ARG(4) & 0xFF, pick55 = STACK_ARG(5);
    CALL(camera_param_flag);
    if (R(0) == 0) POP_RETURN();
    R(0) = mem_read32(PROGRESS_WORD);
    CALL(screen_fade_busy);
    if (R(0) != 0) POP_RETURN();
    // Stack word, Q, the kind-5 point, P, the map request, MP's words.
    const u32 frame = SP_ALLOC(8 + 16 + 16 + PARAM_SIZE + REQUEST_SIZE + 4);
    const u32 Q = frame + 8, D = frame + 24, P = frame + 40, MR = frame + 40 + PARAM_SIZE;
    copy_vec(Q, focus);
    u32 a = mem_read16(m + HEADING);
    u32 w = 1, id = 53;
    if (kind == 5) {
        id = 52;
        wr(D, rd(m + PREV_TARGET));
        wr(D + 4, rd(focus + 4));
        wr(D + 8, rd(m + PREV_TARGET + 8));
        R(0) = focus;
        R(1) = D;
        CALL(vec_distance);
        if (R(0) == 0) {
            SP_FREE(8 + 16 + 16 + PARAM_SIZE + REQUEST_SIZE + 4);
            POP_RETURN();
        }
    } else if (kind == 7) {
        w = long_hold ? 30 : 5;
        id = pick55 == 1 ? 55 : 54;
        a = 0;
    }
    save_play_mode(ctx, site_, m, NEXT_SITE());
    event_request(m, id);
    R(0) = id;
    CALL(camera_param_record);
    copy_words(P, R(0), PARAM_SIZE);
    const u32 near = mode_entry(m, OBJ_NEAR);
    place(near, Q, a);
    const bool fresh = mem_read32(m + ACTIVE) != OBJ_NEAR;
    wr(m + ACTIVE, OBJ_NEAR);
    wr(P + P_MODE_INDEX, OBJ_NEAR);
    wr(m + ANIM_LEFT, rd(P + P_ITEM_ANIM));
    wr(m + ANIM_LEFT2, 0);
    request_init(MR, 0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = MR;
    R(2) = mem_read8(m + SCREEN);
    CALL(scene_map_camera_select);
    const u32 map_id = mem_read32(MR);
    // A map camera whose key named no record (id 92) lends nothing.
    u32 map_object = 0xFFFFFFFF, map_fov = 0, map_pitch = 0, map_distance = 0;
    if (map_id < PARAM_COUNT) {
        R(0) = map_id;
        CALL(camera_param_record);
        map_object = mem_read32(R(0) + P_MODE_INDEX);
        map_fov = mem_read32(R(0) + P_FOV);
        map_pitch = mem_read32(R(0) + P_PITCH);
        map_distance = mem_read32(R(0) + P_DISTANCE);
    }
    if (map_object == 1) {
        if (fresh) wr(m + ANIM_LEFT, 2);
    } else {
        wr(P + P_HEADING, (i16)a);
        if (map_id < PARAM_COUNT) {
            if (mem_read32(P + P_ITEM_PITCH) != 0) mem_write32(P + P_PITCH, map_pitch);
            if (mem_read32(P + P_ITEM_FOV) != 0) mem_write32(P + P_FOV, map_fov);
            if (mem_read32(P + P_ITEM_DISTANCE) != 0) mem_write32(P + P_DISTANCE, map_distance);
        }
    }
    enter_with(ctx, site_, m, P, NEXT_SITE());
    wr(near + NEAR_HOLD, 0);
    wr(near + NEAR_WORD, (i32)w);
    R(0) = m;
    R(1) = Q;
    R(2) = (u32)(i32)(i16)a;
    CALL(camera_offset_point_at);
    copy_vec(m + TARGET_GOAL, Q);
    SP_FREE(8 + 16 + 16 + PARAM_SIZE + REQUEST_SIZE + 4);
    POP_RETURN();
}

// r0 = manager, r1 = focus, r2 = preset, r3 = record; stack: linger flag
// byte, collide byte.
GUEST_FN(ov000, 0x020892B8, ARM, camera_event_preset) {
    PUSH(LR);
    u32 n, h;
    if (!preset_grid(R(2), &n, &h)) POP_RETURN();
    const i32 e = (STACK_ARG(4) & 0xFF) ? 1 : -1;
    const u32 c = STACK_ARG(5);
    SP_ALLOC(16);
    mem_write32(SP + 0, (u32)e);
    mem_write32(SP + 4, h);
    mem_write32(SP + 8, c);
    R(2) = R(1);
    R(1) = n;
    CALL(camera_event_mode_enter);
    SP_FREE(16);
    POP_RETURN();
}

// r0 = manager, r1 = focus, r2 = preset, r3 = linger flag (whole word);
// stack: collide byte. Keeps the view of the mode it leaves.
GUEST_FN(ov000, 0x02089108, ARM, camera_event_preset_pos) {
    PUSH(LR);
    u32 n, h;
    if (!preset_grid(R(2), &n, &h)) POP_RETURN();
    const i32 e = R(3) ? 1 : -1;
    const u32 c = STACK_ARG(4);
    SP_ALLOC(16);
    mem_write32(SP + 0, h);
    mem_write32(SP + 4, 1);
    mem_write32(SP + 8, c);
    R(2) = R(1);
    R(1) = n;
    R(3) = (u32)e;
    CALL(camera_event_mode_enter_pos);
    SP_FREE(16);
    POP_RETURN();
}

// r0 = manager, r1 = focus, r2 = angle, r3 = preset; stack: record id,
// linger flag byte, collide byte.
GUEST_FN(ov000, 0x0208943C, ARM, camera_event_preset_record) {
    PUSH(LR);
    u32 n, h;
    if (!preset_grid(R(3), &n, &h)) POP_RETURN();
    const u32 id = STACK_ARG(4);
    const i32 e = (STACK_ARG(5) & 0xFF) ? 1 : -1;
    const u32 c = STACK_ARG(6);
    SP_ALLOC(16);
    mem_write32(SP + 0, id);
    mem_write32(SP + 4, (u32)e);
    mem_write32(SP + 8, h);
    mem_write32(SP + 12, c);
    R(3) = R(2);
    R(2) = R(1);
    R(1) = n;
    CALL(camera_event_mode_enter_record);
    SP_FREE(16);
    POP_RETURN();
}

// r0 = manager, r1 = view id, r2 = move frames: a look shot from one of
// the map's view records. Records that give no usable view (kind 2, and
// any kind the game does not know) start nothing. Returns 1 when the look
// entry was called.
GUEST_FN(ov000, 0x02089008, ARM, camera_event_from_map_view) {
    PUSH(4-5, LR);
    R(4) = R(0);
    R(5) = R(2);
    const u32 m = R(4);
    const u32 frame = SP_ALLOC(16 + VIEW_SIZE + 4 + 16);
    const u32 V = frame + 16, O = frame + 16 + VIEW_SIZE + 4;
    R(2) = V;
    R(1) = R(1) & 0xFF;
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    CALL(scene_region_get);
    u32 result = 0;
    const u32 kind = mem_read8(V + V_KIND);
    if (R(0) != 0 && kind < 2) {
        if (kind == 1) {
            R(0) = mem_read32(SCENE_HOLDER_WORD);
            R(1) = O;
            CALL(scene_origin_copy);
            R(0) = V + V_EYE; R(1) = O; R(2) = V + V_EYE;
            CALL(vec_add);
            R(0) = V + V_TARGET; R(1) = O; R(2) = V + V_TARGET;
            CALL(vec_add);
        }
        mem_write32(SP + 0, (u32)(i32)(i16)mem_read16(V + V_FOV));
        mem_write32(SP + 4, 0xFFFFFFFF);
        mem_write32(SP + 8, 0);
        R(0) = m;
        R(1) = R(5);
        R(2) = V + V_TARGET;
        R(3) = V + V_EYE;
        CALL(camera_event_mode_enter_look);
        result = 1;
    }
    SP_FREE(16 + VIEW_SIZE + 4 + 16);
    R(0) = result;
    POP_RETURN();
}

// r0 = holder (the routine takes the one in its DTCM word), r1 = point: a
// short shot of the first screen's camera at the point. On a map whose
// camera is record 49 the shot keeps the live view and turns toward the
// point from the map camera's position.
GUEST_FN(ov000, 0x0208AE78, ARM, camera_holder_event_focus) {
    PUSH(4-5, LR);
    R(5) = R(1);
    R(4) = mem_read32(mem_read32(HOLDER_WORD) + 4);
    const u32 m = R(4), point = R(5);
    const u32 frame = SP_ALLOC(16 + REQUEST_SIZE + 4 + STATE_SIZE + PARAM_SIZE);
    const u32 MR = frame + 16, T = frame + 16 + REQUEST_SIZE + 4, P = T + STATE_SIZE;
    request_init(MR, 0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = MR;
    R(2) = 0;
    CALL(scene_map_camera_select);
    if (mem_read32(MR) == MAP_MODE_AIMED) {
        R(0) = m;
        R(1) = T;
        CALL(camera_state_get);
        R(0) = RECORD_SHOT;
        CALL(camera_param_record);
        copy_words(P, R(0), PARAM_SIZE);
        copy_words(P + P_KEEP_FROM, T + P_KEEP_FROM, 4 * P_KEEP_WORDS);
        const i32 dx = (i32)((u32)rd(point) - (u32)rd(MR + 8)), dz = (i32)((u32)rd(point + 8) - (u32)rd(MR + 16));
        R(0) = (u32)dx;
        R(1) = (u32)dz;
        CALL(fx_atan2);
        wr(P + P_HEADING, (i32)(R(0) & 0xFFFF));
        mem_write32(SP + 0, 2);
        mem_write32(SP + 4, 0);
        mem_write32(SP + 8, 0);
        R(0) = m;
        R(1) = 15;
        R(2) = point;
        R(3) = P;
        CALL(camera_event_mode_enter);
    } else {
        mem_write32(SP + 0, 0);
        mem_write32(SP + 4, 1);
        mem_write32(SP + 8, 0);
        R(0) = m;
        R(1) = 15;
        R(2) = point;
        R(3) = 2;
        CALL(camera_event_mode_enter_pos);
    }
    SP_FREE(16 + REQUEST_SIZE + 4 + STATE_SIZE + PARAM_SIZE);
    POP_RETURN();
}
