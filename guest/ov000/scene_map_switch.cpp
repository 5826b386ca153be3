// Moving the running scene to another map of the same course, or back into
// the current map at another entrance, without rebuilding the scene. A
// light re-entry only places the player; a full switch releases the old
// map's actors and objects while the coordinates still name it, compares
// the two maps' groups before the coordinates move, and starts the area
// with the new coordinates in place.
#include "guest.h"

GUEST_ALIAS(scene_current_map_row, scene_current_map_x);
GUEST_ALIAS(scene_current_map_column, scene_current_map_y);
GUEST_ALIAS(scene_current_map_group, scene_info_current_map_number);
GUEST_ALIAS(scene_map_group_of_slot, scene_info_map_record_number);

namespace {

constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, CF_REQUEST_KIND = 20;
constexpr u32 PROGRESS_WORD = 0x027E0F74, CAMERA_HOLDER_WORD = 0x027E0F64, ACTOR_MANAGER_WORD = 0x027E0FE4;
constexpr u32 OBJECT_LIST_WORD = 0x027E0F68, SECTION_TABLES_WORD = 0x027E0F6C, MARKER_POINT_WORD = 0x027E0F78;
constexpr u32 PLAYER_BODY_WORD = 0x027E0F90, HUD_WORD = 0x027E103C;
constexpr u32 MSG_MANAGER = 0x027E0C68;

constexpr u32 HOLDER_INFO = 0, HOLDER_MAP = 4, HOLDER_ENTRANCE = 12;
constexpr u32 SI_ROW = 28, SI_COLUMN = 29;
constexpr u32 DR_KIND = 8, DR_SLOT = 18, DR_ENTRANCE = 19, DR_FULL = 21;
constexpr u32 SM_SLOT_REENTER = 6, SM_SLOT_LEAVE = 11;
constexpr u32 PLAYER_SLOT_PLACE = 14;


}  // namespace

// (holder, destination request) -> 1
GUEST_FN(ov000, 0x02082ADC, ARM, scene_map_switch) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 holder = R(4), request = R(5);
    const u32 info = mem_read32(holder + HOLDER_INFO);
    const u32 slot = mem_read8(request + DR_SLOT);
    const u32 target = SP_ALLOC(8);
    R(0) = target;
    R(1) = info;
    R(2) = slot;
    CALL(scene_record_find_map_slot);
    const u32 row = mem_read8(target), column = mem_read8(target + 1);
    SP_FREE(8);
    R(0) = holder;
    CALL(scene_current_map_x);
    bool current = row == (R(0) & 0xFF);
    R(0) = holder;
    CALL(scene_current_map_y);
    current = current && column == (R(0) & 0xFF);

    const bool flow_demands = mem_read32(request + DR_KIND) == 1 &&
                              mem_read32(mem_read32(COURSE_FLOW_WORD) + CF_REQUEST_KIND) == 1;
    R(0) = mem_read32(PROGRESS_WORD);
    CALL(progress_obj_map_reset);
    if (current && !flow_demands && mem_read8(request + DR_FULL) == 0) {
        const u32 entrance = mem_read8(request + DR_ENTRANCE);
        mem_write8(holder + HOLDER_ENTRANCE, (u8)entrance);
        const u32 player = mem_read32(PLAYER_BODY_WORD);
        R(0) = player;
        R(1) = entrance;
        R(2) = 0;
        CALL_REG(vslot(player, PLAYER_SLOT_PLACE));
        R(0) = MSG_MANAGER;
        CALL_REG(FN_PTR(msg_mgr_reset_windows));
        const u32 map = mem_read32(holder + HOLDER_MAP);
        R(0) = map;
        CALL_REG(vslot(map, SM_SLOT_REENTER));
        R(0) = 1;
        POP_RETURN();
    }

    R(0) = mem_read32(CAMERA_HOLDER_WORD);
    CALL(camera_holder_active_slot7);
    R(0) = holder;
    CALL(scene_current_map_slot);
    const u32 left_slot = R(0);
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = row;
    R(2) = column;
    R(3) = left_slot;
    // The scene loader's routines: reached by address, through the check
    // that their overlay is the one loaded.
    CALL_REG(FN_PTR(actor_manager_leave_map));
    const u32 map = mem_read32(holder + HOLDER_MAP);
    R(0) = map;
    CALL_REG(vslot(map, SM_SLOT_LEAVE));
    R(0) = mem_read32(OBJECT_LIST_WORD);
    CALL_REG(FN_PTR(map_object_list_clear));
    R(0) = mem_read32(SECTION_TABLES_WORD);
    CALL_REG(FN_PTR(map_section_tables_reset));
    R(0) = mem_read32(MARKER_POINT_WORD);
    CALL_REG(FN_PTR(map_aux_reset));

    // A current map without its state record has no group to compare: the
    // new map is loaded as a different group.
    R(0) = info;
    CALL(scene_map_record_for_current_map);
    const bool has_record = R(0) != 0;
    R(0) = info;
    CALL(scene_info_current_map_number);
    const u32 old_group = R(0) & 0xFFFF;
    R(0) = info;
    R(1) = slot;
    CALL(scene_info_map_record_number);
    const u32 new_group = R(0) & 0xFFFF;
    const u32 reload = !has_record || old_group != new_group ? 1 : 0;

    mem_write8(info + SI_ROW, (u8)row);
    mem_write8(info + SI_COLUMN, (u8)column);
    R(0) = holder;
    R(1) = request;
    R(2) = reload;
    R(3) = 0;
    CALL_REG(FN_PTR(scene_area_start));
    R(0) = mem_read32(ACTOR_MANAGER_WORD);
    R(1) = slot;
    CALL_REG(FN_PTR(actor_manager_enter_map));
    R(0) = mem_read32(HUD_WORD);
    CALL(hud_map_change_refresh);
    R(0) = 1;
    POP_RETURN();
}
