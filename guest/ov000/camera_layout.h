// Field offsets of the camera objects shared by the camera routines of this
// overlay: the camera base class, the per-screen camera manager derived
// from it, the camera holder, the mode objects and the records the manager
// reads. Other overlays and the runtime's game layer read the same fields,
// so the offsets are fixed.
#pragma once
#include "../main/game_random.h"
#include "guest.h"

namespace cam {

// Camera base class (332 bytes).
constexpr u32 FOV = 4, ASPECT = 8, NEAR = 12, FAR = 16, SCALE_W = 20, SCALE_W_STORED = 24;
constexpr u32 VIEW = 28, PROJ = 76, PROJ_STORED = 140, INV_VIEW_PROJ = 204, PLANES = 268;
constexpr u32 BASE_VTABLE = 0x020E2810;

// Camera manager fields after the base.
constexpr u32 HISTORY = 332, SHAKE = 336, MODES = 340, ANIM = 344;
constexpr u32 MODE_ID = 348, ACTIVE = 352, REQUEST = 356;
constexpr u32 SAVED_MODE_ID = 384, SAVED_ACTIVE = 388, SAVED_REQUEST = 392;
constexpr u32 ANIM_LEFT = 420, ANIM_LEFT2 = 424, FIT_FRAMES = 428, MODE_FRAMES = 432;
constexpr u32 SCREEN = 440, ANIM_RUNNING = 441, ANIM_RUNNING2 = 442, PREV_STATE = 444;
constexpr u32 PITCH = 548, HEADING = 550, PITCH_GOAL = 552, HEADING_GOAL = 554, FOV_GOAL = 556;
constexpr u32 PITCH_RATE = 558, HEADING_RATE = 560, FOV_FRAMES = 562;
constexpr u32 DISTANCE = 572, OFFSET_Y = 576, OFFSET_Z = 580, OFFSET_X = 584;
constexpr u32 DISTANCE_GOAL = 588, OFFSET_Y_GOAL = 592, OFFSET_Z_GOAL = 596, OFFSET_X_GOAL = 600;
constexpr u32 SMOOTH_RATE = 604;
constexpr u32 EYE = 608, TARGET = 620, UP = 632, PREV_EYE = 644, PREV_TARGET = 656;
constexpr u32 AUX_POINT = 668, TARGET_GOAL = 680;
constexpr u32 PARAM_W704 = 704, TARGET_RATE = 708, PARAM_W712 = 712;
constexpr u32 MARKER_X = 740, MARKER_Y = 744, LOCKED = 748, BOX_VALID = 749;
constexpr u32 POINT_BOX = 752, GROUND_BOX = 776;

// The manager's own class-table slots.
constexpr u32 MGR_RESET = 0, MGR_FRAME_UPDATE = 1, MGR_UPDATE_VIEW = 6, MGR_PROJECTION = 7,
              MGR_FRUSTUM = 8;

// Mode objects: 16 of them, entry `active` drives the camera. No mode
// entered yet reads as index 16.
constexpr u32 MODE_COUNT = 16, NO_MODE = 16;
constexpr u32 MODE_OWNER = 4, MODE_ANCHOR = 8, MODE_ANCHOR_ANGLE = 20;
constexpr u32 SLOT_DTOR = 0, SLOT_DELETE = 1, SLOT_ENTER = 2, SLOT_PRE_UPDATE = 3, SLOT_UPDATE_VIEW = 5,
              SLOT_POST_UPDATE = 6, SLOT_SCENE_NOTIFY = 7, SLOT_INPUT_A = 8, SLOT_INPUT_B = 9,
              SLOT_INPUT_C = 10, SLOT_APPLY_SHOT = 11, SLOT_BROADCAST = 12, SLOT_QUERY = 13,
              SLOT_PREPARE = 14, SLOT_TOGGLE = 15, SLOT_FOLLOW_VECTOR = 16, SLOT_AIM_POINT = 17;
constexpr u32 MODE_SCRIPTED = 4;

// Camera requests (28 bytes, the layout of the map's camera records).
constexpr u32 REQ_MODE_ID = 0, REQ_CAMERA_ID = 4, REQ_POS = 8, REQ_ANGLES = 20, REQUEST_SIZE = 28;
constexpr u32 NO_CAMERA_ID = 255;
// A request as the entries build it: the mode id, no map camera, the
// position at 0 (nothing gives it a value) and the four angles 0.
inline void request_init(u32 req, u32 id) {
    mem_write32(req + REQ_MODE_ID, id);
    mem_write8(req + REQ_CAMERA_ID, NO_CAMERA_ID);
    for (u32 o = 5; o < 8; o++) mem_write8(req + o, 0);
    for (u32 o = REQ_POS; o < REQUEST_SIZE; o += 4) mem_write32(req + o, 0);
}

// Camera parameter records: 92 of them in the program's data.
constexpr u32 PARAM_TABLE = 0x020D8A48, PARAM_SIZE = 104, PARAM_COUNT = 92;
constexpr u32 P_KEY = 0, P_MODE_INDEX = 4, P_SCALE_W = 8, P_FOV = 12, P_PITCH = 16, P_HEADING = 20,
              P_DISTANCE = 24, P_OFFSET_Z = 28, P_OFFSET_Y = 32, P_OFFSET_X = 36, P_FOV_FRAMES = 40,
              P_PITCH_RATE = 44, P_HEADING_RATE = 48, P_SMOOTH_RATE = 52, P_TARGET_RATE = 56,
              P_PITCH_MIN = 68, P_PITCH_MAX = 84, P_ITEM_FLAGS = 96;
inline u32 param_record(u32 id) { return PARAM_TABLE + PARAM_SIZE * id; }

// Camera state snapshot (40 bytes; word +0 is the caller's).
constexpr u32 ST_ACTIVE = 4, ST_SCALE_W = 8, ST_FOV = 12, ST_PITCH = 16, ST_HEADING = 20,
              ST_DISTANCE = 24, ST_OFFSET_Z = 28, ST_OFFSET_Y = 32, ST_OFFSET_X = 36, STATE_SIZE = 40;

// Camera holder (12 bytes) behind its DTCM word, and the per-state byte
// whose bit 0 picks the active manager.
constexpr u32 HOLDER_WORD = 0x027E0F64, HOLDER_MANAGER0 = 4;
constexpr u32 STATE_WORD = 0x027E077C, STATE_FLAGS = 0x02056BA0;

// Singletons and program data read by the camera.
constexpr u32 PLAYER_POS = 0x027E0F94, SCENE_HOLDER_WORD = 0x027E0E60;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, MARKER_POINT_WORD = 0x027E0F78;

inline i32 rd(u32 a) { return (i32)mem_read32(a); }
inline void wr(u32 a, i32 v) { mem_write32(a, (u32)v); }
inline void copy_vec(u32 to, u32 from) {
    mem_write32(to + 0, mem_read32(from + 0));
    mem_write32(to + 4, mem_read32(from + 4));
    mem_write32(to + 8, mem_read32(from + 8));
}

// The contact record the collision engine fills (104 bytes), prepared as
// the engine expects it before a sweep.
constexpr u32 HIT_SIZE = 104;
inline void prepare_hit(u32 hit) {
    for (u32 o = 36; o <= 42; o += 2) mem_write16(hit + o, 0xFFFF);
    mem_write16(hit + 44, 0);
    for (u32 o = 78; o <= 81; o++) mem_write8(hit + o, 0);
    for (u32 o = 88; o <= 93; o++) mem_write8(hit + o, 0);
    wr(hit + 96, -1);
    wr(hit + 100, -1);
}

// The mode object of entry i, or 0 for an index past the sixteen entries
// or an entry that holds none (entry 10 outside battle, a failed
// allocation).
inline u32 mode_object(u32 manager, u32 index) {
    const u32 modes = mem_read32(manager + MODES);
    if (index >= MODE_COUNT || modes == 0) return 0;
    return mem_read32(modes + 4 * index);
}
inline u32 active_mode(u32 manager) { return mode_object(manager, mem_read32(manager + ACTIVE)); }

}  // namespace cam

// Shorthands for the calls on a camera mode's accessors inside its
// routines; `self` is the mode.
#define ACC(name, value)                    \
    do {                                    \
        const u32 acc_value_ = (u32)(value); \
        R(0) = self;                        \
        R(1) = acc_value_;                  \
        CALL(name);                         \
    } while (0)
#define ACC0(name) (R(0) = self, CALL(name))
