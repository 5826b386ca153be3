// The scene map base part's end of life, its placement in the world at the
// position its per-map record remembers, the class-0 event flags, and the
// environment: light values, fog, effect colour, toon table and the map
// model's colours.
#include "guest.h"

namespace {

constexpr u32 BASE_VTABLE = 0x020E22E8;
constexpr u32 SHARED_TEX_WORD = 0x020EC7C0;
constexpr u32 FOG_PRESETS = 0x020ECD84, FOG_PRESET_SIZE = 104;
constexpr u32 FOG_SETTINGS = 0x020EE040;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, EFFECT_MGR_WORD = 0x027E0E58;
constexpr u32 ENV_VALUES_WORD = 0x027E0F78, ENV_VALUES2_WORD = 0x027E0F88, TOON_WORD = 0x027E0F8C;

// SceneMap fields.
constexpr u32 SM_GRID_W = 40, SM_GRID_H = 42;
constexpr u32 SM_ORIGIN = 208, SM_BOUNDS_MIN = 220, SM_BOUNDS_MAX = 232, SM_GRID_MIN = 244;
constexpr u32 SM_START_POINTS = 256, SM_AREAS = 268, SM_DESTINATIONS = 280, SM_CAMERAS = 292,
              SM_ZONES = 304;
constexpr u32 SM_RESOURCE = 316, SM_ENVIRONMENT = 324, SM_EVENT_FLAGS = 384;

constexpr u32 VS_DTOR_FIRST = 11;
constexpr u32 ENV_FOG_PRESET = 12, ENV_SETTINGS = 28;
constexpr u32 FP_SWITCH = 84, FP_SHIFT = 88, FP_OFFSET = 92, FP_ALPHA = 96;
constexpr u32 EFFECT_COLOR = 34;
constexpr u32 COURSE_KIND_EFFECT_COLOR = 2;


}  // namespace

GUEST_FN(ov000, 0x0207D9D8, ARM, scene_map_dtor) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    mem_write32(R(4), BASE_VTABLE);
    R(0) = R(4);
    CALL_REG(vslot(R(4), VS_DTOR_FIRST));
    R(5) = mem_read32(R(4) + SM_ENVIRONMENT);
    if (R(5) != 0) {
        R(0) = R(5);
        CALL(scene_map_environment_dtor);
        R(0) = R(5);
        CALL(mem_free);
        mem_write32(R(4) + SM_ENVIRONMENT, 0);
    }
    R(5) = mem_read32(SHARED_TEX_WORD);
    if (R(5) != 0) {
        R(0) = R(5);
        CALL_REG(vslot(R(5), 3));
        R(5) = mem_read32(SHARED_TEX_WORD);
        if (R(5) != 0) {
            R(0) = R(5);
            CALL_REG(vslot(R(5), 1));
        }
        mem_write32(SHARED_TEX_WORD, 0);
    }
    R(0) = R(4);
    CALL(scene_map_archive_release);
    for (u32 i = 2; i-- > 0;) {
        LOOP_BACK();
        R(0) = R(4) + SM_EVENT_FLAGS + 4 * i;
        CALL(scene_map_flag_word_dtor);
    }
    R(0) = R(4) + SM_ZONES;
    CALL(ptr_list_destroy);
    R(0) = R(4) + SM_CAMERAS;
    CALL(camera_list_destroy);
    R(0) = R(4) + SM_DESTINATIONS;
    CALL(destination_list_destroy);
    R(0) = R(4) + SM_AREAS;
    CALL(ptr_list_destroy);
    R(0) = R(4) + SM_START_POINTS;
    CALL(start_point_list_destroy);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207DAB8, ARM, scene_map_flag_word_dtor) { RETURN(); }

GUEST_FN(ov000, 0x0207DABC, ARM, scene_map_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(scene_map_dtor);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207DBA4, ARM, scene_map_dtor_complete) { TAIL(scene_map_dtor); }

// The extent's halves are (w x 4096) >> 1 here, while the constructor
// truncates w / 2 first: odd-sized maps differ by half a cell between the
// two, and both are kept as the stored data expects.
GUEST_FN(ov000, 0x0207DC84, ARM, scene_map_place) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(2);
    CALL(scene_info_map_record_position);
    const u32 p = R(0);
    const i32 x = (i32)mem_read32(p), y = (i32)mem_read32(p + 4), z = (i32)mem_read32(p + 8);
    const i32 hw = (i32)(mem_read16(R(4) + SM_GRID_W) * 4096u) >> 1;
    const i32 hd = (i32)(mem_read16(R(4) + SM_GRID_H) * 4096u) >> 1;
    const u32 m = R(4);
    const i32 values[12] = {x, y, z, x - hw, y, z - hd, x + hw, y, z + hd, -hw, 0, -hd};
    for (u32 i = 0; i < 3; i++) mem_write32(m + SM_ORIGIN + 4 * i, (u32)values[i]);
    for (u32 i = 0; i < 3; i++) mem_write32(m + SM_BOUNDS_MIN + 4 * i, (u32)values[3 + i]);
    for (u32 i = 0; i < 3; i++) mem_write32(m + SM_BOUNDS_MAX + 4 * i, (u32)values[6 + i]);
    for (u32 i = 0; i < 3; i++) mem_write32(m + SM_GRID_MIN + 4 * i, (u32)values[9 + i]);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207DD3C, ARM, static_record_dtor_nop) { RETURN(); }
GUEST_FN(ov000, 0x0207DD94, ARM, scene_map_nop_n) { RETURN(); }

GUEST_FN(ov000, 0x0207DD98, ARM, scene_map_event_flags_fill) {
    const u32 v = R(1) != 0 ? 0xFFFFFFFFu : 0;
    mem_write32(R(0) + SM_EVENT_FLAGS, v);
    mem_write32(R(0) + SM_EVENT_FLAGS + 4, v);
    RETURN();
}

GUEST_FN(ov000, 0x0207DE08, ARM, scene_map_environment_call_a) {
    const u32 env = mem_read32(R(0) + SM_ENVIRONMENT);
    if (env == 0) RETURN();
    R(2) = R(1);
    R(1) = 0;
    R(0) = env;
    TAIL(scene_env_call_a);
}

GUEST_FN(ov000, 0x0207DE28, ARM, scene_map_environment_call_b) {
    const u32 env = mem_read32(R(0) + SM_ENVIRONMENT);
    if (env == 0) RETURN();
    R(0) = env;
    TAIL(scene_env_call_b);
}

GUEST_FN(ov000, 0x0207DE40, ARM, scene_map_apply_environment) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 env = mem_read32(R(4) + SM_ENVIRONMENT);
    R(6) = env + ENV_SETTINGS;
    for (u32 i = 0; i < 4; i++) {
        LOOP_BACK();
        R(0) = mem_read32(ENV_VALUES_WORD);
        R(1) = i;
        R(2) = mem_read16(R(6) + 4 + 2 * i);
        CALL(scene_env_value_set);
        R(0) = mem_read32(ENV_VALUES_WORD);
        CALL(scene_env_update);
    }
    R(0) = mem_read32(ENV_VALUES2_WORD);
    R(1) = 0;
    R(2) = mem_read16(R(6) + 12);
    CALL(scene_env_value2_set);
    if (R(5) != 0) {
        const u32 preset = FOG_PRESETS + FOG_PRESET_SIZE * mem_read32(mem_read32(R(4) + SM_ENVIRONMENT) + ENV_FOG_PRESET);
        R(0) = FOG_SETTINGS;
        R(1) = (i32)mem_read32(preset + FP_SWITCH) > 0 ? 1 : 0;
        CALL(fog_set_enable);
        R(0) = FOG_SETTINGS;
        R(1) = mem_read16(R(6) + 14);
        R(2) = mem_read32(preset + FP_ALPHA);
        CALL(fog_set_color);
        R(0) = FOG_SETTINGS;
        R(1) = mem_read32(preset + FP_SHIFT);
        CALL(fog_set_slope);
        R(0) = FOG_SETTINGS;
        R(1) = mem_read32(preset + FP_OFFSET);
        CALL(fog_set_offset);
    }
    R(0) = mem_read32(COURSE_FLOW_WORD);
    CALL(flow_current_course_entry);
    if (R(0) == COURSE_KIND_EFFECT_COLOR)
        mem_write16(mem_read32(EFFECT_MGR_WORD) + EFFECT_COLOR, mem_read16(R(6) + 16));
    R(0) = mem_read32(TOON_WORD);
    R(1) = R(6) + 18;
    CALL(toon_table_apply);
    R(0) = mem_read32(R(4) + SM_ENVIRONMENT);
    CALL(scene_env_finish);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207E000, ARM, scene_map_set_model_colors) {
    PUSH(4-6, LR);
    R(4) = mem_read32(R(0) + SM_RESOURCE);
    if (R(4) == 0) POP_RETURN();
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(4);
    R(1) = R(5);
    CALL(g3d_mdl_set_all_mat_ambient);
    R(0) = R(4);
    R(1) = R(6);
    CALL(g3d_mdl_set_all_mat_diffuse);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207E3E4, ARM, scene_map_shared_tex_block) {
    const u32 shared = mem_read32(SHARED_TEX_WORD);
    if (shared == 0) {
        R(0) = 0;
        RETURN();
    }
    R(0) = mem_read32(shared + 8);
    TAIL(g3d_get_tex_block);
}

GUEST_FN(ov000, 0x0207E428, ARM, scene_map_false_n) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207E430, ARM, scene_map_false_o) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207E438, ARM, scene_map_false_p) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207E440, ARM, scene_map_false_q) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207E448, ARM, scene_map_false_r) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207E450, ARM, scene_map_false_s) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207F0A0, ARM, geom_callback_nop) { RETURN(); }
GUEST_FN(ov000, 0x0207F2C4, ARM, scene_map_false_t) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207F2CC, ARM, scene_map_false_u) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207F2D4, ARM, scene_map_nop_o) { RETURN(); }
GUEST_FN(ov000, 0x0207F2D8, ARM, scene_map_nop_p) { RETURN(); }
GUEST_FN(ov000, 0x0207F2DC, ARM, scene_map_false_v) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207F2E4, ARM, scene_map_nop_q) { RETURN(); }
GUEST_FN(ov000, 0x0207F2E8, ARM, scene_map_nop_r) { RETURN(); }
GUEST_FN(ov000, 0x0207F2EC, ARM, scene_map_false_w) { R(0) = 0; RETURN(); }
GUEST_FN(ov000, 0x0207F2F4, ARM, scene_map_true_n) { R(0) = 1; RETURN(); }
GUEST_FN(ov000, 0x0207F2FC, ARM, scene_map_true_o) { R(0) = 1; RETURN(); }
