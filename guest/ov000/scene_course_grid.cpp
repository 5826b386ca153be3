// The course's grid of up to 10 by 10 maps kept in the scene record: slot
// positions, the touch-screen map window and its squares, neighbour
// lookups; the per-map records found by slot, their fields and flags for
// the current map, and the scene-wide flag words of event classes 2 and 3.
#include "guest.h"
#include "log.h"

namespace {

constexpr u32 HUD_WORD = 0x027E103C;

// SceneInfo fields.
constexpr u32 SI_SCENE_KIND = 4, SI_MAP_X = 28, SI_MAP_Y = 29, SI_SLOT_GRID = 32;
constexpr u32 SI_WINDOW_X = 132, SI_WINDOW_Y = 133, SI_WINDOW_W = 134, SI_WINDOW_H = 135;
constexpr u32 SI_WINDOW_SCREEN_X = 136, SI_WINDOW_SCREEN_Y = 140;
constexpr u32 SI_RECORD_COUNT = 176, SI_KEY_TABLE = 200, SI_RECORDS = 204;
constexpr u32 SI_WINDOW_ACTIVE = 604, SI_SETTING_B = 605, SI_SETTING_A = 608;
constexpr u32 SI_FLAGS2 = 612, SI_FLAGS3 = 616;
constexpr u32 SCENE_INFO_SIZE = 620;

// MapRecord fields.
constexpr u32 MR_STATE = 0, MR_SLOT = 1, MR_MAP_NUMBER = 4, MR_KEY = 8, MR_WORD12 = 12;
constexpr u32 MR_POSITION = 20;

constexpr u32 GRID = 10, NO_SLOT = 255;
constexpr u32 HUD_SLOT_MAP_NUMBER = 19;

u32 grid_byte(u32 info, u32 x, u32 y) { return mem_read8(info + SI_SLOT_GRID + x * GRID + y); }

i32 neighbour_x(u32 info, u32 dir) {
    const i32 x = mem_read8(info + SI_MAP_X);
    return dir == 0 ? x + 1 : dir == 1 ? x - 1 : x;
}
i32 neighbour_y(u32 info, u32 dir) {
    const i32 y = mem_read8(info + SI_MAP_Y);
    return dir == 2 ? y + 1 : dir == 3 ? y - 1 : y;
}

u32 window_n(u32 info) {
    const u32 w = mem_read8(info + SI_WINDOW_W), h = mem_read8(info + SI_WINDOW_H);
    return w > h ? w : h;
}

// A flag word of the scene record: flag n is bit n & 31 of the word n >> 5
// words on from the field.
void flag_set(u32 field, u32 n, u32 value) {
    const u32 a = field + 4 * (n >> 5);
    u32 w = mem_read32(a);
    const u32 mask = 1u << (n & 31);
    w = value != 0 ? (w | mask) : (w & ~mask);
    mem_write32(a, w);
}
u32 flag_get(u32 field, u32 n) { return (mem_read32(field + 4 * (n >> 5)) >> (n & 31)) & 1; }

// Class 3 is the record's last word: a flag number of 32 or more would
// reach past the 620-byte record into whatever the heap holds next.
bool flag3_out_of_range(u32 info, u32 n) {
    if (SI_FLAGS3 + 4 * (n >> 5) < SCENE_INFO_SIZE) return false;
    static bool logged = false;
    if (!logged) {
        logged = true;
        log_printf("scene flag of class 3 numbered %u lies outside the scene record %08X: ignored\n",
                   n, info);
    }
    return true;
}

}  // namespace

GUEST_FN(ov000, 0x0207C9A0, ARM, scene_info_course_settings_get) {
    const u32 info = R(0), out = R(1);
    mem_write32(out, mem_read32(info + SI_FLAGS3));
    if (mem_read32(info + SI_SCENE_KIND) != 3) {
        mem_write8(out + 4, (u8)mem_read32(info + SI_SETTING_A));
        mem_write8(out + 5, mem_read8(info + SI_SETTING_B));
    }
    RETURN();
}

GUEST_FN(ov000, 0x0207C9C8, ARM, scene_info_map_record_export) {
    const u32 info = R(0);
    R(0) = mem_read32(info + SI_RECORDS + 4 * R(1));
    R(1) = R(2);
    R(2) = R(3);
    R(3) = mem_read32(info + SI_SCENE_KIND) == 3 ? 1 : 0;
    TAIL(map_record_export);
}

GUEST_FN(ov000, 0x0207CA18, ARM, scene_info_map_record_set_state) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(2);
    CALL(scene_map_record_by_slot);
    const u32 rec = R(0);
    if (rec != 0) {
        mem_write8(rec + MR_STATE, (u8)R(5));
        R(0) = mem_read32(R(4) + SI_KEY_TABLE);
        R(1) = mem_read32(rec + MR_KEY);
        R(2) = 1;
        CALL(map_key_table_set_mark);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207CB1C, ARM, scene_record_find_map_slot) {
    const u32 out = R(0), info = R(1), slot = R(2);
    for (u32 x = 0; x < GRID; x++) {
        for (u32 y = 0; y < GRID; y++) {
            LOOP_BACK();
            if (grid_byte(info, x, y) == slot) {
                mem_write8(out + 0, (u8)x);
                mem_write8(out + 1, (u8)y);
                RETURN();
            }
        }
    }
    mem_write8(out + 0, mem_read8(info + SI_MAP_X));
    mem_write8(out + 1, mem_read8(info + SI_MAP_Y));
    RETURN();
}

GUEST_FN(ov000, 0x0207CB78, ARM, scene_info_map_record_position) {
    PUSH(LR);
    CALL(scene_map_record_by_slot);
    // Only called for slots that have records; a missing one answers null.
    R(0) = R(0) != 0 ? R(0) + MR_POSITION : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207CC0C, ARM, scene_info_map_record_key) {
    PUSH(LR);
    CALL(scene_map_record_by_slot);
    R(0) = R(0) != 0 ? mem_read32(R(0) + MR_KEY) : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D41C, ARM, scene_info_current_map_in_window) {
    R(1) = mem_read8(R(0) + SI_MAP_X);
    R(2) = mem_read8(R(0) + SI_MAP_Y);
    TAIL(scene_info_map_in_window);
}

GUEST_FN(ov000, 0x0207D430, ARM, scene_info_map_in_window) {
    const u32 info = R(0);
    const i32 x = (i32)R(1), y = (i32)R(2);
    if (mem_read8(info + SI_WINDOW_ACTIVE) == 0) {
        R(0) = 1;
        RETURN();
    }
    const i32 wx = mem_read8(info + SI_WINDOW_X), wy = mem_read8(info + SI_WINDOW_Y);
    const i32 ww = mem_read8(info + SI_WINDOW_W), wh = mem_read8(info + SI_WINDOW_H);
    R(0) = (wx > x || x >= wx + ww || wy > y || y >= wy + wh) ? 0 : 1;
    RETURN();
}

GUEST_FN(ov000, 0x0207D484, ARM, scene_info_slot_in_window) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 pos = SP_ALLOC(8);
    R(2) = R(1);
    R(1) = R(4);
    R(0) = pos;
    CALL(scene_record_find_map_slot);
    R(0) = R(4);
    R(1) = mem_read8(pos + 0);
    R(2) = mem_read8(pos + 1);
    SP_FREE(8);
    CALL(scene_info_map_in_window);
    POP_RETURN();
}

// A window square is 256/n by 192/n pixels, n the window's larger side.
GUEST_FN(ov000, 0x0207D4B8, ARM, scene_info_slot_screen_pos) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(5) == NO_SLOT) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 pos = SP_ALLOC(8);
    R(0) = pos;
    R(1) = R(4);
    R(2) = R(5);
    CALL(scene_record_find_map_slot);
    const i32 x = mem_read8(pos + 0), y = mem_read8(pos + 1);
    SP_FREE(8);
    R(0) = R(4);
    R(1) = (u32)x;
    R(2) = (u32)y;
    CALL(scene_info_map_in_window);
    if (R(0) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 n = window_n(R(4));
    const i32 sx = (i32)mem_read32(R(4) + SI_WINDOW_SCREEN_X) +
                   (x - (i32)mem_read8(R(4) + SI_WINDOW_X)) * sdiv32(256, n);
    const i32 sy = (i32)mem_read32(R(4) + SI_WINDOW_SCREEN_Y) +
                   (y - (i32)mem_read8(R(4) + SI_WINDOW_Y)) * sdiv32(192, n);
    mem_write32(R(6), (u32)sx);
    mem_write32(R(7), (u32)sy);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D564, ARM, scene_info_window_scale_x) {
    PUSH(4, LR);
    R(4) = window_n(R(0)) << 12;
    R(0) = 256u << 12;
    R(1) = R(4);
    CALL(fx_div);
    R(1) = 64u << 12;
    CALL(fx_div);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D590, ARM, scene_info_window_scale_y) {
    PUSH(4, LR);
    R(4) = window_n(R(0)) << 12;
    R(0) = 192u << 12;
    R(1) = R(4);
    CALL(fx_div);
    R(1) = 48u << 12;
    CALL(fx_div);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D5D4, ARM, scene_info_neighbour_exists) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = (u32)neighbour_x(R(4), R(1));
    R(6) = (u32)neighbour_y(R(4), R(1));
    R(1) = R(5);
    R(2) = R(6);
    CALL(scene_info_map_in_window);
    if (R(0) == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    CALL(scene_info_map_exists_at);
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D64C, ARM, scene_info_map_exists_at) {
    const i32 x = (i32)R(1), y = (i32)R(2);
    if (x < 0 || x >= (i32)GRID || y < 0 || y >= (i32)GRID) {
        R(0) = 0;
        RETURN();
    }
    R(0) = grid_byte(R(0), (u32)x, (u32)y) != NO_SLOT ? 1 : 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207D68C, ARM, scene_info_neighbour_slot) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(scene_info_neighbour_exists);
    if (R(0) == 0) {
        R(0) = NO_SLOT;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = R(5);
    CALL(scene_info_neighbour_x);
    R(6) = R(0);
    R(0) = R(4);
    R(1) = R(5);
    CALL(scene_info_neighbour_y);
    R(0) = grid_byte(R(4), R(6), R(0));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D6D8, ARM, scene_info_neighbour_x) {
    R(0) = (u32)neighbour_x(R(0), R(1));
    RETURN();
}

GUEST_FN(ov000, 0x0207D6F8, ARM, scene_info_neighbour_y) {
    R(0) = (u32)neighbour_y(R(0), R(1));
    RETURN();
}

GUEST_FN(ov000, 0x0207D718, ARM, scene_info_current_map_number) {
    PUSH(LR);
    CALL(scene_map_record_for_current_map);
    R(0) = R(0) != 0 ? mem_read16(R(0) + MR_MAP_NUMBER) : 0xFFFF;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D728, ARM, scene_info_map_record_number) {
    PUSH(LR);
    CALL(scene_map_record_by_slot);
    R(0) = R(0) != 0 ? mem_read16(R(0) + MR_MAP_NUMBER) : 0xFFFF;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D744, ARM, scene_info_map_record_word12) {
    PUSH(LR);
    CALL(scene_map_record_by_slot);
    R(0) = R(0) != 0 ? mem_read32(R(0) + MR_WORD12) : 0;
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D75C, ARM, scene_info_show_current_map_number) {
    PUSH(LR);
    CALL(scene_info_current_map_number);
    const u32 hud = mem_read32(HUD_WORD);
    R(1) = R(0) & 0xFFFF;
    R(0) = hud;
    CALL_REG(mem_read32(mem_read32(hud) + 4 * HUD_SLOT_MAP_NUMBER));
    POP_RETURN();
}

GUEST_FN(ov000, 0x0207D77C, ARM, scene_info_flag2_set) {
    flag_set(R(0) + SI_FLAGS2, R(1), R(2));
    RETURN();
}

GUEST_FN(ov000, 0x0207D7C8, ARM, scene_info_flag2_get) {
    R(0) = flag_get(R(0) + SI_FLAGS2, R(1));
    RETURN();
}

GUEST_FN(ov000, 0x0207D7E8, ARM, scene_info_flag3_set) {
    if (!flag3_out_of_range(R(0), R(1))) flag_set(R(0) + SI_FLAGS3, R(1), R(2));
    RETURN();
}

GUEST_FN(ov000, 0x0207D834, ARM, scene_info_flag3_get) {
    R(0) = flag3_out_of_range(R(0), R(1)) ? 0 : flag_get(R(0) + SI_FLAGS3, R(1));
    RETURN();
}

// The current map's flags: the record's own routines with the caller's
// remaining arguments.
GUEST_FN(ov000, 0x0207D854, ARM, scene_cur_map_event_flag_set) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    R(5) = R(2);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    R(2) = R(5);
    POP();
    TAIL(map_record_event_flag_set);
}

GUEST_FN(ov000, 0x0207D874, ARM, scene_cur_map_event_flag_get) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    POP();
    TAIL(map_record_event_flag_get);
}

GUEST_FN(ov000, 0x0207D88C, ARM, scene_cur_map_flag_a_set) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    R(5) = R(2);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    R(2) = R(5);
    POP();
    TAIL(map_record_flag_a_set);
}

GUEST_FN(ov000, 0x0207D8AC, ARM, scene_cur_map_flag_a_get) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    POP();
    TAIL(map_record_flag_a_get);
}

GUEST_FN(ov000, 0x0207D8C4, ARM, scene_cur_map_flag_b_set) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    R(5) = R(2);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    R(2) = R(5);
    POP();
    TAIL(map_record_flag_b_set);
}

GUEST_FN(ov000, 0x0207D8E4, ARM, scene_cur_map_flag_b_get) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    POP();
    TAIL(map_record_flag_b_get);
}

GUEST_FN(ov000, 0x0207D8FC, ARM, scene_cur_map_flag_c_set) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    R(5) = R(2);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    R(2) = R(5);
    POP();
    TAIL(map_record_flag_c_set);
}

GUEST_FN(ov000, 0x0207D91C, ARM, scene_cur_map_flag_c_get) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    POP();
    TAIL(map_record_flag_c_get);
}

GUEST_FN(ov000, 0x0207D934, ARM, scene_cur_map_flag_d_set) {
    PUSH(4, 5, LR);
    R(4) = R(1);
    R(5) = R(2);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    R(2) = R(5);
    POP();
    TAIL(map_record_flag_d_set);
}

GUEST_FN(ov000, 0x0207D954, ARM, scene_cur_map_flag_d_get) {
    PUSH(4, LR);
    R(4) = R(1);
    CALL(scene_map_record_for_current_map);
    R(1) = R(4);
    POP();
    TAIL(map_record_flag_d_get);
}

// The count byte is read again before every step.
GUEST_FN(ov000, 0x0207D96C, ARM, scene_map_record_by_slot) {
    const u32 info = R(0), slot = R(1);
    for (u32 i = 0; i < mem_read8(info + SI_RECORD_COUNT); i++) {
        LOOP_BACK();
        const u32 rec = mem_read32(info + SI_RECORDS + 4 * i);
        if (rec != 0 && mem_read8(rec + MR_SLOT) == slot) {
            R(0) = rec;
            RETURN();
        }
    }
    R(0) = 0;
    RETURN();
}

GUEST_FN(ov000, 0x0207D9B4, ARM, scene_map_record_for_current_map) {
    const u32 info = R(0);
    R(1) = grid_byte(info, mem_read8(info + SI_MAP_X), mem_read8(info + SI_MAP_Y));
    TAIL(scene_map_record_by_slot);
}
