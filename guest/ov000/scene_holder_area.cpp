// The map's area id and the music it selects, the small class numbers that
// overlays test with fixed sets, and the focus on one kind of map area
// (cameras, the touch-screen map, the actors inside and the areas
// themselves are told).
#include "guest.h"
#include "log.h"
#include "scheduler.h"

namespace {

constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, VIEW_HOLDER_WORD = 0x027E0D3C, CAMERA_HOLDER_WORD = 0x027E0F64,
              PLAYER_POS = 0x027E0F94, ACTOR_MGR_WORD = 0x027E0FE4;
constexpr u32 AREA_MUSIC = 0x020D8890;
constexpr u32 MUSIC_MANAGER = 0x020EEC08;
constexpr u32 SEA_SHIP_SOUND = 0x021903D8;

// SceneHolder, SceneInfo, SceneMap, CourseFlow, actor manager and camera
// fields.
constexpr u32 H_INFO = 0, H_MAP = 4;
constexpr u32 SI_KIND = 4, SI_TRAVEL_STATE = 8, SI_DEFAULT_AREA = 196;
constexpr u32 SM_BYTE6 = 6, SM_AREA_ID = 52, SM_WORD56 = 56, SM_ENVIRONMENT = 324;
constexpr u32 ENV_AREA_CLASS = 4;
constexpr u32 CF_CURRENT = 12, CF_NO_MUSIC = 20;
constexpr u32 AM_AREA_SWAP = 41;
constexpr u32 CH_CAMERA_A = 4, CH_CAMERA_B = 8, CAM_FOCUS_KIND = 436;
constexpr u32 AREA_OWN_ID = 12;

constexpr u32 AREA_IDS = 108;
constexpr i32 NO_AREA = -1;
constexpr u32 SWAPPED_AREA = 27, SWAPPED_TO = 28;
constexpr u32 COURSE_KIND_SEA = 2, DERIVE_CLASS = 255, TRAVEL_A = (u32)-2;
constexpr u32 COURSE_SEA_START = 0, COURSE_FIVE = 5;
constexpr u32 FULL_VOLUME = 127, VIEW_MODE_ARG = 16;
// scene_area_music_seq's answer for an area id the music table has no
// entry for: no sequence.
constexpr u32 NO_SEQUENCE = 0xFFFFFFFF;

u32 info_of(u32 holder) { return mem_read32(holder + H_INFO); }
u32 map_of(u32 holder) { return mem_read32(holder + H_MAP); }

// The area id the map names, or the scene record's default when it names
// none (scene_area_id without the actor manager's swap).
i32 named_area_id(u32 holder) {
    const i32 v = (i32)mem_read32(map_of(holder) + SM_AREA_ID);
    return v == NO_AREA ? (i32)mem_read32(info_of(holder) + SI_DEFAULT_AREA) : v;
}

void set_focus(u32 kind) {
    const u32 cameras = mem_read32(CAMERA_HOLDER_WORD);
    mem_write32(mem_read32(cameras + CH_CAMERA_B) + CAM_FOCUS_KIND, kind);
    mem_write32(mem_read32(cameras + CH_CAMERA_A) + CAM_FOCUS_KIND, kind);
}

}  // namespace

GUEST_FN(ov000, 0x020846A0, ARM, scene_area_id) {
    u32 v = (u32)named_area_id(R(0));
    if (v == SWAPPED_AREA && mem_read8(mem_read32(ACTOR_MGR_WORD) + AM_AREA_SWAP) != 0) v = SWAPPED_TO;
    R(0) = v;
    RETURN();
}

// An area of the kind overrides the map's id with its own, when it names
// one the music table knows.
GUEST_FN(ov000, 0x02084790, ARM, scene_area_id_of_kind) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = map_of(R(4));
    CALL(scene_map_area_first_of_kind);
    if (R(0) != 0) {
        const i32 own = (i32)mem_read32(R(0) + AREA_OWN_ID);
        if (own != NO_AREA && own < (i32)AREA_IDS) {
            R(0) = (u32)own;
            POP_RETURN();
        }
    }
    R(0) = R(4);
    CALL(scene_area_id);
    POP_RETURN();
}

// The sequence for the area the player stands in; at sea the map's id
// alone. An id outside the table has no sequence.
GUEST_FN(ov000, 0x020846E0, ARM, scene_area_music_seq) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    CALL(scene_area_id);
    R(5) = R(0);
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    if (R(0) != COURSE_KIND_SEA) {
        R(0) = R(4);
        R(1) = PLAYER_POS;
        CALL(scene_area_kind_at);
        if ((i32)R(0) > 0) {
            R(1) = R(0);
            R(0) = R(4);
            CALL(scene_area_id_of_kind);
            R(5) = R(0);
        }
    }
    R(0) = R(5) < AREA_IDS ? mem_read32(AREA_MUSIC + 4 * R(5)) : NO_SEQUENCE;
    POP_RETURN();
}

// scene_area_music_update(holder, always): starts the area's sequence
// unless it plays already (always restarts it). Outside the sea start
// course the music manager then holds it.
GUEST_FN(ov000, 0x020827A8, ARM, scene_area_music_update) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mem_read32(COURSE_FLOW_WORD);
    if (mem_read32(R(6) + CF_NO_MUSIC) == 1) POP_RETURN();
    R(0) = R(4);
    CALL(scene_area_music_seq);
    const u32 seq = R(0);
    if (seq == NO_SEQUENCE) {
        // An area id from the map file or the scene record that the music
        // table has no entry for: the music stays as it is.
        log_printf("[scene] f%llu area id %d has no music; the music stays as it is\n",
                   (unsigned long long)sched.frame, named_area_id(R(4)));
        POP_RETURN();
    }
    if (R(5) != 0) {
        R(0) = R(6) + CF_CURRENT;
        CALL(course_id_resolve);
        if (R(0) == COURSE_SEA_START) {
            // The sea overlay must be loaded here; through the dispatcher a
            // missing overlay stops with a message naming the address
            // instead of running whatever lies there.
            R(0) = SEA_SHIP_SOUND;
            CALL_REG(FN_PTR(sea_ship_sound_setup));
        }
    } else {
        R(0) = MUSIC_MANAGER;
        CALL(music_current_seq);
        if (R(0) == seq) POP_RETURN();
    }
    R(0) = MUSIC_MANAGER;
    R(1) = seq;
    R(2) = 0;
    R(3) = FULL_VOLUME;
    CALL(music_play);
    R(0) = R(6) + CF_CURRENT;
    CALL(course_id_resolve);
    if (R(0) != COURSE_SEA_START) {
        R(0) = MUSIC_MANAGER;
        CALL(music_mgr_hold);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x02084644, ARM, scene_area_type) {
    const u32 holder = R(0);
    const u32 c = mem_read32(mem_read32(map_of(holder) + SM_ENVIRONMENT) + ENV_AREA_CLASS);
    if (c != DERIVE_CLASS) {
        R(0) = c;
        RETURN();
    }
    switch (mem_read32(info_of(holder) + SI_KIND)) {
    case 1: case 3: case 4: R(0) = 1; break;
    case 2: R(0) = 2; break;
    default: R(0) = 0; break;
    }
    RETURN();
}

GUEST_FN(ov000, 0x02084858, ARM, scene_area_type_test) {
    PUSH(LR);
    CALL(scene_area_type);
    const u32 c = R(0);
    R(0) = (c == 6 || c == 12 || c == 13 || c == 15 || c == 17) ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x020847D8, ARM, scene_map_word56_test) {
    const u32 t = mem_read32(map_of(R(0)) + SM_WORD56);
    R(0) = ((t >= 1 && t <= 5) || (t >= 10 && t <= 12) || t == 17 || (t >= 19 && t <= 22)) ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x02084998, ARM, scene_course5_or_byte6_test) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(COURSE_FLOW_WORD) + CF_CURRENT;
    CALL(course_id_resolve);
    if (R(0) == COURSE_FIVE) {
        R(0) = 1;
        POP_RETURN();
    }
    R(0) = (mem_read8(map_of(R(4)) + SM_BYTE6) != 0 &&
            mem_read32(info_of(R(4)) + SI_TRAVEL_STATE) != TRAVEL_A)
               ? 1
               : 0;
    POP_RETURN();
}

// scene_area_kind_activate(holder, kind): both cameras focus the kind; on
// a course with a map, when the marker is not in the course map window, the
// touch-screen map and the actors inside those areas are told too.
GUEST_FN(ov000, 0x02083730, ARM, scene_area_kind_activate) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(5) == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    set_focus(R(5));
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    if (R(0) != 0) {
        const u32 marker = SP_ALLOC(8);
        R(0) = R(4);
        R(1) = marker;
        R(2) = marker + 4;
        CALL(scene_window_marker_pos);
        SP_FREE(8);
        if (R(0) == 0) {
            R(0) = mem_read32(VIEW_HOLDER_WORD);
            R(1) = R(5);
            R(2) = VIEW_MODE_ARG;
            CALL(touch_map_update_mode2);
            R(0) = mem_read32(ACTOR_MGR_WORD);
            R(1) = R(5);
            R(2) = 1;
            CALL(actor_mgr_area_flag);
        }
    }
    R(0) = map_of(R(4));
    R(1) = R(5);
    CALL(scene_map_area_kind_enable);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020837E0, ARM, scene_area_kind_deactivate) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(5) == 0) {
        R(0) = 1;
        POP_RETURN();
    }
    set_focus(0xFFFFFFFF);
    R(0) = mem_read32(VIEW_HOLDER_WORD);
    CALL(touch_map_view_value);
    if ((i32)R(0) >= 0) {
        R(0) = mem_read32(VIEW_HOLDER_WORD);
        R(1) = VIEW_MODE_ARG;
        CALL(touch_map_reset_mode0);
        R(0) = mem_read32(ACTOR_MGR_WORD);
        R(1) = R(5);
        R(2) = 0;
        CALL(actor_mgr_area_flag);
    }
    R(0) = map_of(R(4));
    R(1) = R(5);
    CALL(scene_map_area_kind_signal);
    POP_RETURN();
}

// Names other parts of the program use for the same functions.
GUEST_ALIAS(scene_zone_id, scene_area_id);
GUEST_ALIAS(scene_area_player_pos_test, scene_area_music_seq);
GUEST_ALIAS(scene_area_music, scene_area_music_update);
GUEST_ALIAS(scene_map_kind_in_set, scene_map_word56_test);
GUEST_ALIAS(scene_map_type_test, scene_map_word56_test);
GUEST_ALIAS(scene_restriction_query, scene_course5_or_byte6_test);
GUEST_ALIAS(scene_area_lock, scene_area_kind_activate);
GUEST_ALIAS(scene_room_enter, scene_area_kind_activate);
GUEST_ALIAS(scene_room_lock, scene_area_kind_activate);
GUEST_ALIAS(scene_area_release, scene_area_kind_deactivate);
GUEST_ALIAS(scene_room_leave, scene_area_kind_deactivate);
GUEST_ALIAS(scene_room_unlock, scene_area_kind_deactivate);
