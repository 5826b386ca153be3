// The scene holder's forwarders and accessors. Code in the other overlays
// holds only the scene holder; these routines swap it for the scene record
// (holder +0) or the current map (holder +4) and continue in the method, or
// read and write single fields through it. Nothing here tests the loaded
// pointers: the holder always has its record, and callers ask for the map
// only while one exists.
#include "guest.h"

namespace {

constexpr u32 HOLDER_INFO = 0, HOLDER_MAP = 4;

// SceneInfo fields.
constexpr u32 SI_KIND = 4, SI_TRAVEL_STATE = 8, SI_MAP_X = 28, SI_MAP_Y = 29, SI_SLOT_GRID = 32;
constexpr u32 SI_WINDOW_W = 134, SI_WINDOW_H = 135;
constexpr u32 SI_WORD152 = 152, SI_WORD160 = 160, SI_WORD164 = 164, SI_WORD172 = 172;
constexpr u32 SI_MAP_RECORD_COUNT = 176, SI_MAP_ID = 177;
constexpr u32 SI_WINDOW_ACTIVE = 604, SI_COURSE_SETTING_B = 605, SI_COURSE_SETTING_A = 608;
constexpr u32 SCENE_KIND_SEA = 2;
constexpr i32 TRAVEL_PENDING = -2, TRAVEL_ARRIVING = -3;

// SceneMap fields.
constexpr u32 SM_BYTE6 = 6, SM_BYTE7 = 7, SM_BYTE10 = 10, SM_BYTE11 = 11, SM_BYTE17 = 17;
constexpr u32 SM_CAMERA_IDS = 22, SM_GRID_W = 40, SM_GRID_H = 42;
constexpr u32 SM_WORD56 = 56, SM_WORD64 = 64, SM_WORD68 = 68, SM_WORD72 = 72, SM_WORD76 = 76;
constexpr u32 SM_ORIGIN = 208, SM_BOUNDS_MIN = 220, SM_BOUNDS_MAX = 232, SM_ENVIRONMENT = 324;
constexpr u32 ENV_WORD12 = 12;

// Zone objects keep a position at +8.
constexpr u32 ZONE_POS = 8;

constexpr u32 OBJECT_LIST_WORD = 0x027E0F68;
constexpr u32 RECORD_LIST_WORD = 0x027E0F70;
constexpr u32 COURSE_LIST_WORD = 0x027E0F7C;
constexpr u32 ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 PLAYER_POSITION = 0x027E0F94;
constexpr u32 ACTOR_POS = 72;

// The "%s...%s" format the course name is printed with (game data).
constexpr u32 COURSE_NAME_FORMAT = 0x020E24C8;
constexpr u32 PATH_KIND_OWN_MAP = 4, PATH_KIND_MAP_KEY = 3;

u32 info_of(u32 holder) { return mem_read32(holder + HOLDER_INFO); }
u32 map_of(u32 holder) { return mem_read32(holder + HOLDER_MAP); }

// The slot grid is indexed x x 10 + y without a bounds test: callers pass
// grid positions 0 to 9.
u32 slot_at(u32 info, u32 x, u32 y) { return mem_read8(info + SI_SLOT_GRID + x * 10 + y); }
u32 current_slot(u32 info) { return slot_at(info, mem_read8(info + SI_MAP_X), mem_read8(info + SI_MAP_Y)); }

void copy_words(u32 from, u32 to, u32 n) {
    for (u32 i = 0; i < n; i++) mem_write32(to + 4 * i, mem_read32(from + 4 * i));
}

}  // namespace

// ---- Forwarders to the scene record's methods --------------------------------

GUEST_FN(ov000, 0x0208208C, ARM, scene_course_settings_get) {
    R(0) = info_of(R(0));
    TAIL(scene_info_course_settings_get);
}

GUEST_FN(ov000, 0x0208209C, ARM, scene_map_record_export) {
    R(0) = info_of(R(0));
    TAIL(scene_info_map_record_export);
}

GUEST_FN(ov000, 0x02082A6C, ARM, scene_show_current_map_number) {
    R(0) = info_of(R(0));
    TAIL(scene_info_show_current_map_number);
}

GUEST_FN(ov000, 0x020832B8, ARM, scene_slot_in_window) {
    R(0) = info_of(R(0));
    TAIL(scene_info_slot_in_window);
}

// (result pointer, holder, slot): the holder is the second argument here.
GUEST_FN(ov000, 0x02083500, ARM, scene_find_map_slot) {
    R(1) = info_of(R(1));
    TAIL(scene_record_find_map_slot);
}

GUEST_FN(ov000, 0x02083544, ARM, scene_key_table_word0) {
    R(0) = info_of(R(0));
    TAIL(scene_info_key_table_word0);
}

GUEST_FN(ov000, 0x02083554, ARM, scene_key_table_word4) {
    R(0) = info_of(R(0));
    TAIL(scene_info_key_table_word4);
}

GUEST_FN(ov000, 0x02083584, ARM, scene_map_key_lookup) {
    R(0) = info_of(R(0));
    TAIL(scene_info_map_key_lookup);
}

GUEST_FN(ov000, 0x02083594, ARM, scene_map_key_value) {
    R(0) = info_of(R(0));
    TAIL(scene_info_map_key_value);
}

GUEST_FN(ov000, 0x020835A4, ARM, scene_map_key_exists) {
    R(0) = info_of(R(0));
    TAIL(scene_info_map_key_exists);
}

GUEST_FN(ov000, 0x020835B4, ARM, scene_map_key_mark_get) {
    R(0) = info_of(R(0));
    TAIL(scene_info_map_key_mark_get);
}

// ---- Forwarders to the map's methods -----------------------------------------

GUEST_FN(ov000, 0x02082344, ARM, scene_environment_call_a) {
    R(0) = map_of(R(0));
    TAIL(scene_map_environment_call_a);
}

GUEST_FN(ov000, 0x02082354, ARM, scene_environment_call_b) {
    R(0) = map_of(R(0));
    TAIL(scene_map_environment_call_b);
}

GUEST_FN(ov000, 0x02082364, ARM, scene_material_tex_params) {
    R(0) = map_of(R(0));
    TAIL(scene_map_material_tex_params);
}

GUEST_FN(ov000, 0x02082374, ARM, scene_material_tex_index) {
    R(0) = map_of(R(0));
    TAIL(scene_map_material_tex_index);
}

GUEST_FN(ov000, 0x02082384, ARM, scene_material_pltt_index) {
    R(0) = map_of(R(0));
    TAIL(scene_map_material_pltt_index);
}

GUEST_FN(ov000, 0x020825F0, ARM, scene_env_select) {
    R(0) = map_of(R(0));
    TAIL(scene_map_env_select);
}

GUEST_FN(ov000, 0x02082600, ARM, scene_env_apply_preset) {
    R(0) = map_of(R(0));
    TAIL(scene_map_env_apply_preset);
}

GUEST_FN(ov000, 0x02082610, ARM, scene_env_anim_call_a) {
    R(0) = map_of(R(0));
    TAIL(scene_map_env_anim_call_a);
}

GUEST_FN(ov000, 0x02082898, ARM, scene_map_object_delete_fwd) {
    R(0) = map_of(R(0));
    TAIL(scene_map_object_delete);
}

GUEST_FN(ov000, 0x0208365C, ARM, scene_area_box_of_kind) {
    R(0) = map_of(R(0));
    TAIL(scene_map_area_box_of_kind);
}

GUEST_FN(ov000, 0x0208366C, ARM, scene_area_boxes_of_kind) {
    R(0) = map_of(R(0));
    TAIL(scene_map_area_boxes_of_kind);
}

GUEST_FN(ov000, 0x02083710, ARM, scene_area_kind_test) {
    R(0) = map_of(R(0));
    TAIL(scene_map_area_kind_test);
}

GUEST_FN(ov000, 0x02083720, ARM, scene_area_kind_at) {
    R(0) = map_of(R(0));
    TAIL(scene_map_area_kind_at);
}

GUEST_FN(ov000, 0x02083868, ARM, scene_area_add) {
    R(0) = map_of(R(0));
    TAIL(scene_map_area_add);
}

GUEST_FN(ov000, 0x02083878, ARM, scene_area_remove) {
    R(0) = map_of(R(0));
    TAIL(scene_map_area_remove);
}

GUEST_FN(ov000, 0x02083888, ARM, scene_destination_get) {
    R(0) = map_of(R(0));
    TAIL(scene_map_destination_get);
}

GUEST_FN(ov000, 0x02083898, ARM, scene_destination_register) {
    R(0) = map_of(R(0));
    TAIL(scene_map_destination_register);
}

GUEST_FN(ov000, 0x020838A8, ARM, scene_map_camera_get) {
    R(0) = map_of(R(0));
    TAIL(map_camera_record_find);
}

GUEST_FN(ov000, 0x020838B8, ARM, scene_map_camera_get_by_key) {
    R(0) = map_of(R(0));
    TAIL(scene_map_camera_find_by_key);
}

GUEST_FN(ov000, 0x020838C8, ARM, scene_map_camera_select) {
    R(0) = map_of(R(0));
    TAIL(scene_map_camera_for_index);
}

GUEST_FN(ov000, 0x020838D8, ARM, scene_camera_key_for_index) {
    R(0) = map_of(R(0));
    TAIL(scene_map_camera_key_for_index);
}

GUEST_FN(ov000, 0x020838F8, ARM, scene_camera_id_restore) {
    R(0) = map_of(R(0));
    TAIL(scene_map_camera_id_restore);
}

GUEST_FN(ov000, 0x02083908, ARM, scene_region_get) {
    R(0) = map_of(R(0));
    TAIL(scene_map_region_get);
}

GUEST_FN(ov000, 0x02083954, ARM, scene_zone_add) {
    R(0) = map_of(R(0));
    TAIL(scene_map_zone_add);
}

GUEST_FN(ov000, 0x02083964, ARM, scene_zone_remove) {
    R(0) = map_of(R(0));
    TAIL(scene_map_zone_remove);
}

GUEST_FN(ov000, 0x020840CC, ARM, scene_attachment_word_get) {
    R(0) = map_of(R(0));
    TAIL(scene_map_attachment_word_get);
}

GUEST_FN(ov000, 0x020840DC, ARM, scene_attachment_word_set) {
    R(0) = map_of(R(0));
    TAIL(scene_map_attachment_word_set);
}

GUEST_FN(ov000, 0x020848C4, ARM, scene_env_anim_call_b) {
    R(0) = map_of(R(0));
    TAIL(scene_map_env_anim_call_b);
}

// ---- Forwarders to other singletons (the holder is not used) ------------------

GUEST_FN(ov000, 0x02082534, ARM, scene_objlist_call_a) {
    R(0) = mem_read32(OBJECT_LIST_WORD);
    TAIL(objlist_walk_a);
}

GUEST_FN(ov000, 0x0208254C, ARM, scene_objlist_call_b) {
    R(0) = mem_read32(OBJECT_LIST_WORD);
    TAIL(objlist_walk_b);
}

// (unused, name, buffer): the name is printed twice by the game's format.
GUEST_FN(ov000, 0x02082564, ARM, scene_format_course_name) {
    const u32 name = R(1), buffer = R(2);
    R(0) = buffer;
    R(1) = COURSE_NAME_FORMAT;
    R(2) = name;
    R(3) = name;
    TAIL(os_sprintf);
}

// (unused, course id, buffer): a course's record starts with its name.
GUEST_FN(ov000, 0x02082584, ARM, scene_format_course_name_by_id) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    R(0) = mem_read32(COURSE_LIST_WORD);
    CALL(courselist_record);
    R(1) = R(0);
    R(0) = R(4);
    R(2) = R(5);
    CALL(scene_format_course_name);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02082A7C, ARM, scene_record_list_refresh) {
    R(0) = mem_read32(RECORD_LIST_WORD);
    TAIL(record_list_refresh);
}

GUEST_FN(ov000, 0x02082D14, ARM, scene_course_code_fwd) {
    R(0) = R(1);
    TAIL(course_code_lookup);
}

// ---- Accessors of the scene record ---------------------------------------------

GUEST_FN(ov000, 0x020828A8, ARM, scene_map_record_count) {
    R(0) = mem_read8(info_of(R(0)) + SI_MAP_RECORD_COUNT);
    RETURN();
}

GUEST_FN(ov000, 0x02082CA8, ARM, scene_current_map_slot) {
    R(0) = current_slot(info_of(R(0)));
    RETURN();
}

GUEST_FN(ov000, 0x02082CC8, ARM, scene_current_map_x) {
    R(0) = mem_read8(info_of(R(0)) + SI_MAP_X);
    RETURN();
}

GUEST_FN(ov000, 0x02082CD4, ARM, scene_current_map_y) {
    R(0) = mem_read8(info_of(R(0)) + SI_MAP_Y);
    RETURN();
}

// Sea scenes name their maps by slot; the others keep the map id in +177.
GUEST_FN(ov000, 0x02082CE0, ARM, scene_current_map_id) {
    const u32 info = info_of(R(0));
    R(0) = mem_read32(info + SI_KIND) == SCENE_KIND_SEA ? current_slot(info) : mem_read8(info + SI_MAP_ID);
    RETURN();
}

GUEST_FN(ov000, 0x020832AC, ARM, scene_window_active) {
    R(0) = mem_read8(info_of(R(0)) + SI_WINDOW_ACTIVE);
    RETURN();
}

GUEST_FN(ov000, 0x020832E4, ARM, scene_window_width) {
    R(0) = mem_read8(info_of(R(0)) + SI_WINDOW_W);
    RETURN();
}

GUEST_FN(ov000, 0x020832F0, ARM, scene_window_height) {
    R(0) = mem_read8(info_of(R(0)) + SI_WINDOW_H);
    RETURN();
}

GUEST_FN(ov000, 0x02083334, ARM, scene_info_word152) {
    R(0) = mem_read32(info_of(R(0)) + SI_WORD152);
    RETURN();
}

GUEST_FN(ov000, 0x02083340, ARM, scene_info_word160) {
    R(0) = mem_read32(info_of(R(0)) + SI_WORD160);
    RETURN();
}

GUEST_FN(ov000, 0x0208334C, ARM, scene_info_word164) {
    R(0) = mem_read32(info_of(R(0)) + SI_WORD164);
    RETURN();
}

GUEST_FN(ov000, 0x02083358, ARM, scene_info_word172) {
    R(0) = mem_read32(info_of(R(0)) + SI_WORD172);
    RETURN();
}

GUEST_FN(ov000, 0x02083510, ARM, scene_slot_at) {
    R(0) = slot_at(info_of(R(0)), R(1), R(2));
    RETURN();
}

GUEST_FN(ov000, 0x02084960, ARM, scene_record_word8_is_minus2) {
    R(0) = (i32)mem_read32(info_of(R(0)) + SI_TRAVEL_STATE) == TRAVEL_PENDING ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x0208497C, ARM, scene_record_word8_is_minus3) {
    R(0) = (i32)mem_read32(info_of(R(0)) + SI_TRAVEL_STATE) == TRAVEL_ARRIVING ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x02084AA8, ARM, scene_info_word608_set) {
    mem_write32(info_of(R(0)) + SI_COURSE_SETTING_A, R(1));
    RETURN();
}

GUEST_FN(ov000, 0x02084AB4, ARM, scene_info_word608) {
    R(0) = mem_read32(info_of(R(0)) + SI_COURSE_SETTING_A);
    RETURN();
}

GUEST_FN(ov000, 0x02084AC0, ARM, scene_info_byte605_set) {
    mem_write8(info_of(R(0)) + SI_COURSE_SETTING_B, (u8)R(1));
    RETURN();
}

// ---- Accessors of the map ---------------------------------------------------------

GUEST_FN(ov000, 0x020832FC, ARM, scene_map_width) {
    R(0) = mem_read16(map_of(R(0)) + SM_GRID_W);
    RETURN();
}

GUEST_FN(ov000, 0x02083308, ARM, scene_map_height) {
    R(0) = mem_read16(map_of(R(0)) + SM_GRID_H);
    RETURN();
}

GUEST_FN(ov000, 0x02083314, ARM, scene_map_width_fx) {
    R(0) = (u32)mem_read16(map_of(R(0)) + SM_GRID_W) << 12;
    RETURN();
}

GUEST_FN(ov000, 0x02083324, ARM, scene_map_height_fx) {
    R(0) = (u32)mem_read16(map_of(R(0)) + SM_GRID_H) << 12;
    RETURN();
}

GUEST_FN(ov000, 0x02083364, ARM, scene_bounds_min_x) {
    R(0) = mem_read32(map_of(R(0)) + SM_BOUNDS_MIN + 0);
    RETURN();
}

GUEST_FN(ov000, 0x02083370, ARM, scene_bounds_min_z) {
    R(0) = mem_read32(map_of(R(0)) + SM_BOUNDS_MIN + 8);
    RETURN();
}

GUEST_FN(ov000, 0x0208337C, ARM, scene_bounds_max_x) {
    R(0) = mem_read32(map_of(R(0)) + SM_BOUNDS_MAX + 0);
    RETURN();
}

GUEST_FN(ov000, 0x02083388, ARM, scene_bounds_max_z) {
    R(0) = mem_read32(map_of(R(0)) + SM_BOUNDS_MAX + 8);
    RETURN();
}

GUEST_FN(ov000, 0x02083394, ARM, scene_origin_x) {
    R(0) = mem_read32(map_of(R(0)) + SM_ORIGIN + 0);
    RETURN();
}

GUEST_FN(ov000, 0x020833A0, ARM, scene_origin_z) {
    R(0) = mem_read32(map_of(R(0)) + SM_ORIGIN + 8);
    RETURN();
}

GUEST_FN(ov000, 0x020833AC, ARM, scene_bounds_min_copy) {
    copy_words(map_of(R(0)) + SM_BOUNDS_MIN, R(1), 3);
    RETURN();
}

GUEST_FN(ov000, 0x020833CC, ARM, scene_bounds_max_copy) {
    copy_words(map_of(R(0)) + SM_BOUNDS_MAX, R(1), 3);
    RETURN();
}

GUEST_FN(ov000, 0x020833EC, ARM, scene_origin_copy) {
    copy_words(map_of(R(0)) + SM_ORIGIN, R(1), 3);
    RETURN();
}

GUEST_FN(ov000, 0x020838E8, ARM, scene_map_camera_slot_set) {
    mem_write8(map_of(R(0)) + SM_CAMERA_IDS + R(2), (u8)R(1));
    RETURN();
}

// (result pointer, holder): the result comes first here.
GUEST_FN(ov000, 0x020840A0, ARM, scene_map_word68_64_copy) {
    const u32 map = map_of(R(1));
    mem_write32(R(0) + 0, mem_read32(map + SM_WORD68));
    mem_write32(R(0) + 4, mem_read32(map + SM_WORD64));
    RETURN();
}

GUEST_FN(ov000, 0x020840B4, ARM, scene_map_word72) {
    R(0) = mem_read32(map_of(R(0)) + SM_WORD72);
    RETURN();
}

GUEST_FN(ov000, 0x020840C0, ARM, scene_map_word76) {
    R(0) = mem_read32(map_of(R(0)) + SM_WORD76);
    RETURN();
}

GUEST_FN(ov000, 0x020842AC, ARM, scene_map_byte10) {
    R(0) = mem_read8(map_of(R(0)) + SM_BYTE10);
    RETURN();
}

GUEST_FN(ov000, 0x020842B8, ARM, scene_map_byte11) {
    R(0) = mem_read8(map_of(R(0)) + SM_BYTE11);
    RETURN();
}

GUEST_FN(ov000, 0x02084638, ARM, scene_map_word56) {
    R(0) = mem_read32(map_of(R(0)) + SM_WORD56);
    RETURN();
}

GUEST_FN(ov000, 0x02084780, ARM, scene_env_word12) {
    R(0) = mem_read32(mem_read32(map_of(R(0)) + SM_ENVIRONMENT) + ENV_WORD12);
    RETURN();
}

GUEST_FN(ov000, 0x02084924, ARM, scene_map_byte6) {
    R(0) = mem_read8(map_of(R(0)) + SM_BYTE6);
    RETURN();
}

GUEST_FN(ov000, 0x02084930, ARM, scene_map_byte7) {
    R(0) = mem_read8(map_of(R(0)) + SM_BYTE7);
    RETURN();
}

GUEST_FN(ov000, 0x020849F0, ARM, scene_map_byte17) {
    R(0) = mem_read8(map_of(R(0)) + SM_BYTE17);
    RETURN();
}

// ---- Small composites -------------------------------------------------------------

GUEST_FN(ov000, 0x020825B4, ARM, scene_build_own_map_path) {
    PUSH(LR);
    const u32 holder = R(0), buffer = R(1), slot = R(2);
    SP_ALLOC(4);
    mem_write32(SP, PATH_KIND_OWN_MAP);
    R(0) = info_of(holder);
    R(1) = slot;
    R(2) = 0;
    R(3) = buffer;
    CALL(scene_info_build_own_map_path);
    SP_FREE(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020832C8, ARM, scene_current_map_in_window) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(scene_current_map_slot);
    R(1) = R(0);
    R(0) = info_of(R(4));
    CALL(scene_info_slot_in_window);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083528, ARM, scene_current_map_record_word8) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(scene_current_map_slot);
    R(1) = R(0);
    R(0) = info_of(R(4));
    CALL(scene_info_map_record_key);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083564, ARM, scene_build_map_key_path) {
    PUSH(LR);
    const u32 holder = R(0), key = R(1), buffer = R(2);
    SP_ALLOC(4);
    mem_write32(SP, PATH_KIND_MAP_KEY);
    R(0) = info_of(holder);
    R(1) = key;
    R(2) = 0;
    R(3) = buffer;
    CALL(scene_info_build_map_key_path);
    SP_FREE(4);
    POP_RETURN();
}

// Ids 0 and 1 name the player, whose position the game keeps in DTCM; any
// other id names an actor, and an actor that is gone answers 0.
GUEST_FN(ov000, 0x0208367C, ARM, scene_area_kind_test_at_actor) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 who = R(2);
    u32 pos = PLAYER_POSITION;
    if (who != 0 && who != 1) {
        R(0) = mem_read32(ACTOR_MANAGER_WORD);
        R(1) = who;
        CALL(actor_from_id);
        if (R(0) == 0) POP_RETURN();
        pos = R(0) + ACTOR_POS;
    }
    R(0) = R(4);
    R(1) = R(5);
    R(2) = pos;
    CALL(scene_area_kind_test);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02083918, ARM, scene_zone_pos_at) {
    PUSH(4, LR);
    R(4) = R(2);
    R(0) = map_of(R(0));
    CALL(scene_map_zone_at);
    if (R(0) == 0) POP_RETURN();
    copy_words(R(0) + ZONE_POS, R(4), 3);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0208493C, ARM, scene_current_map_in_window_unless_travel) {
    const u32 info = info_of(R(0));
    if ((i32)mem_read32(info + SI_TRAVEL_STATE) == TRAVEL_PENDING) {
        R(0) = 0;
        RETURN();
    }
    R(0) = info;
    TAIL(scene_info_current_map_in_window);
}
