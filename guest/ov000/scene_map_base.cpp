// The scene map's base class: small methods that the derived map classes
// and the scene holder reach directly or through the base virtual table,
// and the environment forwarders that hand the map's calls on to its
// environment member.
#include "guest.h"

namespace {

constexpr u32 GAME_MODE_WORD = 0x027E0618;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 MODE_BATTLE = 6;

// SceneMap fields.
constexpr u32 SM_COURSE_FLAG = 5;
constexpr u32 SM_CAMERA_IDS = 22, SM_CAMERA_IDS_DEFAULT = 24;
constexpr u32 SM_ATTACHMENT = 320, SM_ENVIRONMENT = 324;
constexpr u32 ATTACHMENT_WORD = 96;
constexpr u32 COURSE_FLOW_DESTINATION = 12;

}  // namespace

GUEST_FN(ov000, 0x0207F440, ARM, scene_map_nop_a) { RETURN(); }

GUEST_FN(ov000, 0x0207F8C4, ARM, scene_map_camera_id_restore) {
    mem_write8(R(0) + SM_CAMERA_IDS + R(1), mem_read8(R(0) + SM_CAMERA_IDS_DEFAULT + R(1)));
    RETURN();
}

GUEST_FN(ov000, 0x0207F8D4, ARM, scene_map_attachment_word_get) {
    const u32 attachment = mem_read32(R(0) + SM_ATTACHMENT);
    R(0) = attachment != 0 ? mem_read32(attachment + ATTACHMENT_WORD) : 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207F8E8, ARM, scene_map_attachment_word_set) {
    const u32 attachment = mem_read32(R(0) + SM_ATTACHMENT);
    if (attachment != 0) mem_write32(attachment + ATTACHMENT_WORD, R(1));
    RETURN();
}

GUEST_FN(ov000, 0x0207FA48, ARM, scene_map_nop_b) { RETURN(); }

GUEST_FN(ov000, 0x0207FAFC, ARM, scene_map_false_a) {
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207FC30, ARM, scene_map_false_b) {
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207FDD4, ARM, scene_map_false_c) {
    R(0) = 0;
    RETURN();
}

// The environment member is always there once the constructor ran (an
// exhausted heap stops the game in the allocator), so it is not tested.
GUEST_FN(ov000, 0x0207FFFC, ARM, scene_map_env_select) {
    R(0) = mem_read32(R(0) + SM_ENVIRONMENT);
    TAIL(map_env_select);
}

GUEST_FN(ov000, 0x0208000C, ARM, scene_map_env_anim_call_a) {
    R(0) = mem_read32(R(0) + SM_ENVIRONMENT);
    TAIL(map_env_anim_signal);
}

GUEST_FN(ov000, 0x0208001C, ARM, scene_map_env_apply_preset) {
    R(0) = mem_read32(R(0) + SM_ENVIRONMENT);
    TAIL(map_env_apply_preset);
}

GUEST_FN(ov000, 0x0208002C, ARM, scene_map_env_anim_call_b) {
    R(0) = mem_read32(R(0) + SM_ENVIRONMENT);
    TAIL(map_env_anim_forward);
}

GUEST_FN(ov000, 0x02080774, ARM, scene_map_battle_value) {
    PUSH(LR);
    u32 value = 0;
    if (mem_read32(GAME_MODE_WORD) == MODE_BATTLE) {
        CALL(mode_process_kind6_word);
        if (R(0) != 0) value = 28;
    }
    R(0) = value;
    POP_RETURN();
}

GUEST_FN(ov000, 0x02080D14, ARM, scene_map_nop_c) { RETURN(); }
GUEST_FN(ov000, 0x02080D18, ARM, scene_map_nop_d) { RETURN(); }
GUEST_FN(ov000, 0x02080D1C, ARM, scene_map_nop_e) { RETURN(); }

GUEST_FN(ov000, 0x02080D7C, ARM, scene_map_true) {
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x02080D84, ARM, scene_map_setup_hook) { RETURN(); }

// Courses 42 and 48 clear the flag; every other course sets it.
GUEST_FN(ov000, 0x02080E7C, ARM, scene_map_set_course_flag) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(COURSE_FLOW_WORD) + COURSE_FLOW_DESTINATION;
    CALL(course_id_resolve);
    mem_write8(R(4) + SM_COURSE_FLAG, (R(0) == 42 || R(0) == 48) ? 0 : 1);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02081ED8, ARM, scene_map_free_self) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}
