// Camera mode switching: a mode is a camera parameter record (goals and
// easing rates from the program's data) plus the mode object the record
// names. Entries build a request and go through `camera_set_mode`, which
// the lock refuses; the saved request allows a return, the mode history a
// return to a recorded camera. Also the queries on the current record and
// the animated modes, the recorded switches that push the current camera
// on the history first, and the pitch-band flag of the island objects.
#include "camera_layout.h"
#include "log.h"

using namespace cam;

namespace {

constexpr u32 ENTRY_REQUEST = 4, ENTRY_SNAPSHOT = 36, HISTORY_ENTRY_SIZE = 64;
constexpr u32 SNAPSHOT_SIZE = 28, SNAP_EYE = 0, SNAP_TARGET = 12, SNAP_FOV = 24;
constexpr u32 ANIM_WORD = 20;
// One frame on the animation's clock: 1/30 s in 20.12, truncated.
constexpr u32 ANIM_FRAME_STEP = 136;
constexpr u32 MODE_ID_CUTSCENE = 3;
constexpr u32 MODE_INDEX_LOOK_AT = 6, MODE_INDEX_POINT = 12, MODE_INDEX_ITEM = 13;
// Mode object 12 keeps the point and angle of its request here.
constexpr u32 POINT_MODE_POINT = 48, POINT_MODE_ANGLE = 60;
constexpr u32 POINT_RECORD_ANGLE = 12;
constexpr u32 CALLER_HELD_OBJECT = 320, HELD_PITCH_FLAG = 92;
constexpr i32 PITCH_BAND_LOW = 0x1C72, PITCH_BAND_HIGH = 0x4000 - 0x1C72;
constexpr u32 PITCH_FLAG_OUTSIDE = 31;

// Mode ids whose camera eases into place whatever the caller asked.
bool forced_keep(u32 id) { return id == 10 || id == 12 || (id >= 39 && id <= 42); }
bool animated_index(u32 index) { return index == 5 || index == 6 || index == 12 || index == 13; }

// The request's fields: the mode word, the camera id byte, the position and
// the four angles.
void request_copy(u32 to, u32 from) {
    mem_write32(to + REQ_MODE_ID, mem_read32(from + REQ_MODE_ID));
    mem_write8(to + REQ_CAMERA_ID, mem_read8(from + REQ_CAMERA_ID));
    copy_vec(to + REQ_POS, from + REQ_POS);
    for (u32 o = REQ_ANGLES; o < REQUEST_SIZE; o += 2) mem_write16(to + o, mem_read16(from + o));
}

// A mode id that names one of the 92 records; past them the entries would
// read beyond the table.
bool known_mode_id(u32 id) {
    if (id < PARAM_COUNT) return true;
    static bool logged = false;
    if (!logged) {
        logged = true;
        log_printf("[camera] mode id %u names no camera record: request refused\n", id);
    }
    return false;
}

// Whether the record's mode object exists: entry 10 exists only in battle,
// and a failed allocation leaves an entry empty.
bool mode_object_present(u32 manager, u32 record) {
    const u32 index = mem_read32(record + P_MODE_INDEX);
    if (mode_object(manager, index) != 0) return true;
    static bool logged = false;
    if (!logged) {
        logged = true;
        log_printf("[camera] camera record %u names mode object %u, which this manager does not have: "
                   "not entered\n",
                   (record - PARAM_TABLE) / PARAM_SIZE, index);
    }
    return false;
}

}  // namespace

GUEST_FN(ov000, 0x02086E40, ARM, camera_param_find) {
    const u32 key = R(0);
    u32 i = 0;
    for (; i < PARAM_COUNT; i++) {
        LOOP_BACK();
        if (mem_read32(param_record(i) + P_KEY) == key) break;
    }
    R(0) = i;
    RETURN();
}

// (manager, request, keep, arg) -> 1 when entered, 0 when locked (or the
// request names no record or a mode object the manager lacks).
GUEST_FN(ov000, 0x020873A0, ARM, camera_set_mode) {
    if (mem_read8(R(0) + LOCKED) != 0) {
        R(0) = 0;
        RETURN();
    }
    const u32 id = mem_read32(R(1) + REQ_MODE_ID);
    if (!known_mode_id(id) || !mode_object_present(R(0), param_record(id))) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 m = R(4);
    R(0) = mem_read32(m + SHAKE);
    CALL(camera_shake_stop);
    mem_write32(m + SAVED_MODE_ID, mem_read32(m + MODE_ID));
    mem_write32(m + MODE_ID, id);
    request_copy(m + SAVED_REQUEST, m + REQUEST);
    request_copy(m + REQUEST, R(5));
    mem_write32(m + MODE_FRAMES, 0);
    if (forced_keep(id)) R(6) = 1;
    const u32 frame = SP_ALLOC(8);
    mem_write32(frame, R(7));
    R(0) = m;
    R(1) = param_record(id);
    R(2) = R(5);
    R(3) = R(6);
    CALL(camera_mode_enter);
    SP_FREE(8);
    R(0) = m;
    R(1) = 0;
    CALL_REG(vslot(m, MGR_FRAME_UPDATE));
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208720C, ARM, camera_set_mode_default) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 req = SP_ALLOC(32);
    request_init(req, 0);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = req;
    R(2) = mem_read8(R(4) + SCREEN);
    CALL(scene_map_camera_select);
    mem_write8(R(4) + LOCKED, 0);
    R(0) = R(4);
    R(1) = req;
    R(2) = R(5);
    R(3) = 0;
    CALL(camera_set_mode);
    SP_FREE(32);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02087288, ARM, camera_set_mode_plain) {
    PUSH(LR);
    const u32 req = SP_ALLOC(32);
    request_init(req, R(1));
    R(1) = req;
    CALL(camera_set_mode);
    SP_FREE(32);
    POP_RETURN();
}

// (manager, id, point record {x, y, z, s16 angle}, keep): mode object 12
// takes the point and angle of its shot before the entry.
GUEST_FN(ov000, 0x020872D8, ARM, camera_set_mode_from_param_ex) {
    const u32 id = R(1);
    if (!known_mode_id(id)) {
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    const u32 m = R(0), rec = R(2), keep = R(3);
    const u32 point_mode = mode_object(m, MODE_INDEX_POINT);
    if (mem_read32(param_record(id) + P_MODE_INDEX) == MODE_INDEX_POINT && point_mode != 0) {
        copy_vec(point_mode + POINT_MODE_POINT, rec);
        mem_write16(point_mode + POINT_MODE_ANGLE, mem_read16(rec + POINT_RECORD_ANGLE));
        const u32 req = SP_ALLOC(32);
        request_init(req, id);
        R(0) = m;
        R(1) = req;
        R(2) = keep;
        R(3) = 0;
        CALL(camera_set_mode);
        SP_FREE(32);
        POP_RETURN();
    }
    R(0) = m;
    R(1) = id;
    R(2) = keep;
    R(3) = 0;
    CALL(camera_set_mode_plain);
    POP_RETURN();
}

// (manager, id, point, angle; stack: keep byte) -> 1 at once when the mode
// is already current; otherwise the named mode object is anchored at the
// point and angle and the mode entered.
GUEST_FN(ov000, 0x02087524, ARM, camera_set_mode_from_param) {
    const u32 m = R(0), id = R(1);
    if (mem_read32(m + MODE_ID) == id) {
        R(0) = 1;
        RETURN();
    }
    if (!known_mode_id(id) || !mode_object_present(m, param_record(id))) {
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    const u32 mode = mode_object(m, mem_read32(param_record(id) + P_MODE_INDEX));
    copy_vec(mode + MODE_ANCHOR, R(2));
    mem_write16(mode + MODE_ANCHOR_ANGLE, (u16)R(3));
    R(0) = m;
    R(1) = id;
    R(2) = STACK_ARG(4) & 0xFF;
    R(3) = 0;
    CALL(camera_set_mode_plain);
    POP_RETURN();
}

// Back to the request the last switch left; two in a row swap between two
// modes. Always clears the lock first.
GUEST_FN(ov000, 0x02087598, ARM, camera_restore_saved_mode) {
    PUSH(LR);
    const u32 m = R(0);
    mem_write8(m + LOCKED, 0);
    const u32 req = SP_ALLOC(32);
    request_copy(req, m + SAVED_REQUEST);
    for (u32 o = 5; o < 8; o++) mem_write8(req + o, 0);
    R(0) = m;
    R(2) = R(1);
    R(1) = req;
    R(3) = 0;
    CALL(camera_set_mode);
    SP_FREE(32);
    POP_RETURN();
}

// The newest recorded camera, or the saved request when nothing is
// recorded. The fallbacks pass keep 0 whatever the caller asked.
GUEST_FN(ov000, 0x02087984, ARM, camera_pop_mode) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = mem_read32(R(4) + HISTORY);
    CALL(camera_history_empty);
    if (R(0) != 0) {
        R(0) = R(4);
        R(1) = 0;
        CALL(camera_restore_saved_mode);
        POP_RETURN();
    }
    const u32 entry = SP_ALLOC(HISTORY_ENTRY_SIZE);
    R(0) = mem_read32(R(4) + HISTORY);
    R(1) = entry;
    CALL(camera_history_pop);
    if (R(0) != 0) {
        R(0) = R(4);
        R(1) = entry + ENTRY_REQUEST;
        R(2) = R(5);
        R(3) = 0;
        CALL(camera_set_mode);
    } else {
        R(0) = R(4);
        R(1) = 0;
        CALL(camera_restore_saved_mode);
    }
    SP_FREE(HISTORY_ENTRY_SIZE);
    POP_RETURN();
}

// (manager, x): the look-at and point modes are told to finish (x non-zero)
// or are left at once (x 0); every other mode pops the history.
GUEST_FN(ov000, 0x02087A50, ARM, camera_leave_mode) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 active = mem_read32(R(4) + ACTIVE);
    if (active != MODE_INDEX_LOOK_AT && active != MODE_INDEX_POINT) {
        R(0) = R(4);
        R(1) = R(5);
        CALL(camera_pop_mode);
        POP_RETURN();
    }
    const u32 mode = mode_object(R(4), active);
    R(0) = mode;
    R(1) = R(5) == 0 ? 0 : 0xFFFFFFFF;
    CALL_REG(vslot(mode, SLOT_TOGGLE));
    if (R(5) == 0) {
        if (active == MODE_INDEX_LOOK_AT) mem_write8(R(4) + LOCKED, 0);
        R(0) = R(4);
        R(1) = 0;
        CALL(camera_pop_mode);
    }
    R(0) = 1;
    POP_RETURN();
}

// (manager, record, request, keep; stack: argument for the mode's enter).
// The lock is not looked at here.
GUEST_FN(ov000, 0x02087B18, ARM, camera_mode_enter) {
    const u32 index = mem_read32(R(1) + P_MODE_INDEX);
    if (!mode_object_present(R(0), R(1))) RETURN();
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    const u32 m = R(4), p = R(5);
    R(0) = m;
    R(1) = m + PREV_STATE;
    CALL(camera_state_get);
    mem_write32(m + SAVED_ACTIVE, mem_read32(m + ACTIVE));
    mem_write32(m + ACTIVE, index);
    if (index == MODE_SCRIPTED) POP_RETURN();
    const u32 mode = mode_object(m, index);
    R(0) = mode;
    R(1) = R(6);
    CALL_REG(vslot(mode, SLOT_PREPARE));
    const i32 scale = rd(p + P_SCALE_W);
    if (scale >= 0 && scale <= 4096) wr(m + SCALE_W, scale);
    mem_write16(m + FOV_GOAL, (u16)mem_read32(p + P_FOV));
    mem_write16(m + PITCH_GOAL, (u16)mem_read32(p + P_PITCH));
    mem_write16(m + HEADING_GOAL, (u16)mem_read32(p + P_HEADING));
    mem_write32(m + DISTANCE_GOAL, mem_read32(p + P_DISTANCE));
    mem_write32(m + OFFSET_Z_GOAL, mem_read32(p + P_OFFSET_Z));
    mem_write32(m + OFFSET_Y_GOAL, mem_read32(p + P_OFFSET_Y));
    mem_write32(m + OFFSET_X_GOAL, mem_read32(p + P_OFFSET_X));
    mem_write16(m + FOV_FRAMES, (u16)mem_read32(p + P_FOV_FRAMES));
    mem_write16(m + PITCH_RATE, (u16)mem_read32(p + P_PITCH_RATE));
    mem_write16(m + HEADING_RATE, (u16)mem_read32(p + P_HEADING_RATE));
    mem_write32(m + SMOOTH_RATE, mem_read32(p + P_SMOOTH_RATE));
    const u32 rate = mem_read32(p + P_TARGET_RATE);
    mem_write32(m + PARAM_W704, rate);
    mem_write32(m + TARGET_RATE, rate);
    mem_write32(m + PARAM_W712, rate);
    mem_write32(m + OFFSET_Z, mem_read32(p + P_OFFSET_Z));
    mem_write32(m + OFFSET_Y, mem_read32(p + P_OFFSET_Y));
    mem_write32(m + OFFSET_X, mem_read32(p + P_OFFSET_X));
    if (R(7) == 0) {
        mem_write16(m + FOV, (u16)mem_read32(p + P_FOV));
        mem_write16(m + PITCH, (u16)mem_read32(p + P_PITCH));
        mem_write16(m + HEADING, (u16)mem_read32(p + P_HEADING));
        mem_write32(m + DISTANCE, mem_read32(p + P_DISTANCE));
    }
    mem_write8(m + ANIM_RUNNING, 0);
    mem_write8(m + ANIM_RUNNING2, 0);
    R(0) = mode;
    R(1) = R(7);
    R(2) = R(8);
    CALL_REG(vslot(mode, SLOT_ENTER));
    R(0) = m;
    CALL_REG(vslot(m, MGR_PROJECTION));
    R(0) = m;
    CALL_REG(vslot(m, MGR_UPDATE_VIEW));
    POP_RETURN();
}

GUEST_FN(ov000, 0x02087D24, ARM, camera_param_record) {
    R(0) = param_record(R(0));
    RETURN();
}

// (manager, snapshot out) -> 1 with the newest history entry's eye, target
// and field of view, 0 for an empty history.
GUEST_FN(ov000, 0x02087DB4, ARM, camera_history_peek) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = mem_read32(R(4) + HISTORY);
    CALL(camera_history_empty);
    if (R(0) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 entry = SP_ALLOC(HISTORY_ENTRY_SIZE);
    R(0) = mem_read32(R(4) + HISTORY);
    R(1) = entry;
    CALL(camera_history_peek_entry);
    for (u32 o = 0; o < 24; o += 4) mem_write32(R(5) + o, mem_read32(entry + ENTRY_SNAPSHOT + o));
    mem_write16(R(5) + SNAP_FOV, mem_read16(entry + ENTRY_SNAPSHOT + SNAP_FOV));
    SP_FREE(HISTORY_ENTRY_SIZE);
    R(0) = 1;
    POP_RETURN();
}

// Map camera modes 17 to 22 and 27 are the map's special cameras.
GUEST_FN(ov000, 0x02087E2C, ARM, camera_map_mode_special) {
    PUSH(LR);
    R(0) = mem_read32(SCENE_HOLDER_WORD);
    R(1) = 0;
    CALL(scene_map_camera_mode);
    const u32 id = R(0);
    R(0) = (id >= 17 && id <= 22) || id == 27 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02087E90, ARM, camera_talk_mode_id) {
    PUSH(LR);
    CALL(camera_map_mode_special);
    R(0) = R(0) == 1 ? 8 : 6;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02087EA8, ARM, camera_param_flag) {
    const u32 id = mem_read32(R(0) + MODE_ID);
    R(0) = R(1);
    R(1) = id;
    TAIL(camera_param_flag_of);
}

// (item kind, mode id) -> whether the record lets the item camera run for
// that kind of item.
GUEST_FN(ov000, 0x02087EC0, ARM, camera_param_flag_of) {
    const u32 rec = param_record(R(1));
    switch (R(0)) {
    case 5: R(0) = mem_read8(rec + P_ITEM_FLAGS + 0); break;
    case 2: R(0) = mem_read8(rec + P_ITEM_FLAGS + 1); break;
    case 6: R(0) = mem_read8(rec + P_ITEM_FLAGS + 2); break;
    case 7: R(0) = mem_read8(rec + P_ITEM_FLAGS + 3); break;
    default: R(0) = 0; break;
    }
    RETURN();
}

GUEST_FN(ov000, 0x02087FA0, ARM, camera_sub336_set_mode) {
    R(0) = mem_read32(R(0) + SHAKE);
    TAIL(camera_shake_start);
}

// (manager, word): the animation's word and one thirtieth of a second on
// its clock. A manager without an animation has nothing to play.
GUEST_FN(ov000, 0x020883C8, ARM, camera_anim_play) {
    const u32 anim = mem_read32(R(0) + ANIM);
    if (anim == 0) RETURN();
    PUSH(4, LR);
    R(4) = anim;
    mem_write32(anim + ANIM_WORD, R(1));
    R(0) = R(4);
    R(1) = ANIM_FRAME_STEP;
    CALL(camera_anim_advance);
    POP_RETURN();
}

// (-, from, to, half-angle; stack: record copy): aims a writable copy of a
// camera record from one point at another.
GUEST_FN(ov000, 0x02088FBC, ARM, camera_param_aim) {
    PUSH(4, 5, LR);
    R(4) = R(3);
    R(5) = STACK_ARG(4);
    const u32 frame = SP_ALLOC(16);
    const u32 out = frame + 4;  // distance, pitch, heading
    mem_write32(frame, out + 8);
    R(0) = R(1);
    R(1) = R(2);
    R(2) = out;
    R(3) = out + 4;
    CALL(vec_angles_to);
    wr(R(5) + P_FOV, (i32)R(4));
    wr(R(5) + P_PITCH, (i16)mem_read16(out + 4));
    wr(R(5) + P_HEADING, (i16)mem_read16(out + 8));
    mem_write32(R(5) + P_DISTANCE, mem_read32(out));
    SP_FREE(16);
    POP_RETURN();
}

// ---- Queries on the animated modes ------------------------------------------------------

GUEST_FN(ov000, 0x020899CC, ARM, camera_active_mode_test) {
    const u32 m = R(0);
    R(0) = animated_index(mem_read32(m + ACTIVE)) &&
                   (mem_read8(m + ANIM_RUNNING) != 0 || mem_read8(m + ANIM_RUNNING2) != 0)
               ? 1
               : 0;
    RETURN();
}

GUEST_FN(ov000, 0x02089A24, ARM, camera_anim_frames_left) {
    R(0) = animated_index(mem_read32(R(0) + ACTIVE)) ? mem_read32(R(0) + ANIM_LEFT) : 0;
    RETURN();
}
GUEST_ALIAS(camera_mode_counter, camera_anim_frames_left);

GUEST_FN(ov000, 0x02089A68, ARM, camera_anim_mode_busy) {
    const u32 m = R(0);
    const u32 active = mem_read32(m + ACTIVE);
    R(0) = active != MODE_INDEX_ITEM && animated_index(active) &&
                   (mem_read8(m + ANIM_RUNNING) != 0 || mem_read8(m + ANIM_RUNNING2) != 0)
               ? 1
               : 0;
    RETURN();
}

GUEST_FN(ov000, 0x02089AA0, ARM, camera_mode_locked) {
    R(0) = mem_read8(R(0) + LOCKED);
    RETURN();
}

// The cutscene camera: mode 3, locked, with view, frustum and visible
// ground built at once.
GUEST_FN(ov000, 0x02089AA8, ARM, camera_cutscene_enter) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + MODE_ID) != MODE_ID_CUTSCENE) {
        R(0) = R(4);
        R(1) = MODE_ID_CUTSCENE;
        R(2) = 0;
        R(3) = 0;
        CALL(camera_set_mode_plain);
        mem_write8(R(4) + LOCKED, 1);
    }
    R(0) = R(4);
    R(1) = 1;
    CALL(camera_refresh);
    R(0) = R(4);
    CALL(camera_visible_box_update);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02089B28, ARM, camera_unlock) {
    mem_write8(R(0) + LOCKED, 0);
    RETURN();
}

// ---- Recorded switches ------------------------------------------------------------------

GUEST_FN(ov000, 0x0208A840, ARM, camera_index_is_regular) {
    R(0) = R(1) == MODE_SCRIPTED || R(1) == MODE_INDEX_ITEM ? 0 : 1;
    RETURN();
}

namespace {

// Pushes the camera on screen on the manager's history: the current mode,
// or, while the cutscene or item camera runs, the map's own camera for this
// screen, with the present eye, target and field of view.
template <typename Site>
void record_current(CpuContext *ctx, Site site_, u32 m, u32 ret_record, u32 ret_regular, u32 ret_select,
                    u32 ret_push) {
    R(0) = mem_read32(m + MODE_ID);
    CALL(camera_param_record, ret_record);
    R(1) = mem_read32(R(0) + P_MODE_INDEX);
    R(0) = m;
    CALL(camera_index_is_regular, ret_regular);
    const bool regular = R(0) == 1;
    const u32 frame = SP_ALLOC(8 + 32 + 32);
    const u32 snap = frame + 8, map_req = frame + 40;
    copy_vec(snap + SNAP_EYE, m + EYE);
    copy_vec(snap + SNAP_TARGET, m + TARGET);
    mem_write16(snap + SNAP_FOV, mem_read16(m + FOV));
    u32 id = mem_read32(m + MODE_ID), req = m + REQUEST;
    if (!regular) {
        request_init(map_req, 0);
        R(0) = mem_read32(SCENE_HOLDER_WORD);
        R(1) = map_req;
        R(2) = mem_read8(m + SCREEN);
        CALL(scene_map_camera_select, ret_select);
        id = mem_read32(map_req + REQ_MODE_ID);
        req = map_req;
    }
    mem_write32(frame, 0);
    R(0) = mem_read32(m + HISTORY);
    R(1) = id;
    R(2) = req;
    R(3) = snap;
    CALL(camera_history_push, ret_push);
    SP_FREE(8 + 32 + 32);
}

}  // namespace

GUEST_FN(ov000, 0x0208760C, ARM, camera_set_mode_plain_recorded) {
    PUSH(LR);
    const u32 req = SP_ALLOC(32);
    request_init(req, R(1));
    R(1) = req;
    CALL(camera_set_mode_recorded);
    SP_FREE(32);
    POP_RETURN();
}

namespace {

// The body of the recorded switches: r0-r3 (manager first) are kept in
// r4-r7 across the lock test and the recording, then handed to `callee`,
// whose result is the switch's; a locked manager gives 0. The caller has
// pushed r4-r7 and lr and pops them on return.
void switch_recorded(CpuContext *ctx, auto site_, const GuestSym &callee, u32 ret_locked, u32 ret_record,
                     u32 ret_regular, u32 ret_select, u32 ret_push, u32 ret_switch) {
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(camera_mode_locked, ret_locked);
    if (R(0) != 0) {
        R(0) = 0;
        return;
    }
    record_current(ctx, site_, R(4), ret_record, ret_regular, ret_select, ret_push);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL_SYM(callee, ret_switch);
}

}  // namespace

// (manager, id, point record, keep) -> 0 when locked, else the entry's
// result; the camera it leaves is recorded first.
GUEST_FN(ov000, 0x0208765C, ARM, camera_apply_current_mode) {
    PUSH(4-7, LR);
    switch_recorded(ctx, site_, SYM(camera_set_mode_from_param_ex), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(),
                    NEXT_SITE(), NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

// (manager, request, keep, arg): as above with a built request.
GUEST_FN(ov000, 0x020877F0, ARM, camera_set_mode_recorded) {
    PUSH(4-7, LR);
    switch_recorded(ctx, site_, SYM(camera_set_mode), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(),
                    NEXT_SITE(), NEXT_SITE());
    POP_RETURN();
}

// ---- Pitch band flag --------------------------------------------------------------------

// (object, screen index): the byte +92 of the object the caller holds at
// +320 gets 31 when the manager's active mode asks for it and the pitch
// lies outside 40 to 50 degrees, else 0. Some records never ask.
GUEST_FN(ov000, 0x02080D88, ARM, camera_pitch_band_flag_set) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = mem_read32(mem_read32(HOLDER_WORD) + HOLDER_MANAGER0 + 4 * R(1));
    u32 v = 0;
    switch (mem_read32(R(5) + MODE_ID)) {
    case 0: case 1: case 2: case 3: case 11: case 21: case 22: case 51: case 90: case 91:
        break;
    default:
        R(0) = R(5);
        CALL(camera_active_mode_vcall_slot13);
        if (R(0) != 0) {
            const i32 pitch = (i16)mem_read16(R(5) + PITCH);
            if (pitch <= PITCH_BAND_LOW || pitch >= PITCH_BAND_HIGH) v = PITCH_FLAG_OUTSIDE;
        }
        break;
    }
    mem_write8(mem_read32(R(4) + CALLER_HELD_OBJECT) + HELD_PITCH_FLAG, (u8)v);
    POP_RETURN();
}
