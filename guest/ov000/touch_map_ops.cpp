// Operations on the touch-map view: choosing the shown map, the accessors
// through which content code reads the zoomable map with safe defaults, and
// the forwarders of its update.
#include "guest.h"

namespace {

constexpr u32 TV_ZOOM_MAP = 0, TV_NAME = 4, TV_VALUE = 68, TV_NAME_INDEX = 72;
constexpr u32 NAME_ROOM = 64;
constexpr u32 ZM_WORD4 = 4, ZM_ZOOM = 8, ZM_RECORDS = 72, ZM_HALF104 = 104, ZM_HALF106 = 106, ZM_SELECTION = 108;
constexpr u32 DEFAULT_RECORD = 0x027E0184;

constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, CF_COURSE = 12;
constexpr u32 SLOT1_OVERLAY = 0x027E0904, MENU_OVERLAY = 2;
constexpr u32 SPECIAL_COURSE_A = 49, SPECIAL_COURSE_B = 51;

// Program data: path patterns of the named loads, the map archive's mount
// name and its three files, and the word naming the map always loaded by
// name.
constexpr u32 PATTERN_FIXED_NAME = 0x020E1F6C, PATTERN_ZOOM_MAP = 0x020E1F78;
constexpr u32 MOUNT_NAME = 0x020E1F84, CHR_PATH = 0x020E1F88, SCR_PATH = 0x020E1F98, PLTT_PATH = 0x020E1FA8;
constexpr u32 NAMED_MAP_WORD = 0x020D872C;
constexpr u32 SCRATCH = 0x02069140, SCRATCH_SIZE = 0xCC00;

u32 map_of(u32 view) { return mem_read32(view + TV_ZOOM_MAP); }

// strncmp over guest memory: 0 when the first n characters agree.
bool names_differ(CpuContext *ctx, u32 a, u32 b, u32 n) {
    for (u32 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 ca = mem_read8(a + i), cb = mem_read8(b + i);
        if (ca != cb) return true;
        if (ca == 0) return false;
    }
    return false;
}

}  // namespace

GUEST_FN(ov000, 0x02078DA0, THUMB, touch_map_load) {
    PUSH(4-7, LR);
    R(4) = R(0);  // view
    R(5) = R(1);  // name
    R(6) = R(2);  // value
    mem_write32(R(4) + TV_NAME_INDEX, 0xFFFFFFFFu);
    R(7) = mem_read8(DUAL_VIEW_BYTE);
    if (map_of(R(4)) != 0) {
        const u32 flow = mem_read32(COURSE_FLOW_WORD);
        R(0) = flow;
        CALL(flow_event_first_byte);
        if (R(0) != 0) {
            mem_write8(R(4) + TV_NAME, 0);
            mem_write32(R(4) + TV_VALUE, 0);
            POP_RETURN();
        }
        R(0) = flow + CF_COURSE;
        CALL(course_id_resolve);
        if (R(0) == SPECIAL_COURSE_A || R(0) == SPECIAL_COURSE_B) {
            R(0) = R(4);
            CALL_REG(FN_PTR(touch_map_special_setup));
            mem_write8(R(4) + TV_NAME, 0);
            mem_write32(R(4) + TV_VALUE, R(6));
            POP_RETURN();
        }
        if (R(7) == 0) {
            R(0) = R(5);
            CALL(map_name_index);
            mem_write32(R(4) + TV_NAME_INDEX, R(0));
        }
    }
    mem_write32(R(4) + TV_VALUE, R(6));
    u32 palette = 1;
    if (names_differ(ctx, R(4) + TV_NAME, R(5), NAME_ROOM)) {
        R(0) = R(4) + TV_NAME;
        R(1) = R(5);
        R(2) = NAME_ROOM - 1;
        CALL(str8_copy_n);
    } else if (mem_read32(SLOT1_OVERLAY) != MENU_OVERLAY) {
        palette = 0;  // the same map again: its palette is in place
    }

    if (R(5) == mem_read32(NAMED_MAP_WORD) || (map_of(R(4)) != 0 && mem_read32(map_of(R(4))) != 0)) {
        R(0) = R(4);
        R(2) = R(5) == mem_read32(NAMED_MAP_WORD) ? PATTERN_FIXED_NAME : PATTERN_ZOOM_MAP;
        R(1) = R(5);
        R(3) = palette;
        CALL(touch_map_load_named);
        POP_RETURN();
    }

    // The fixed picture from the archive named by the view's name.
    // sp+0..11: stack words of the calls; sp+12..23: the three file sizes;
    // sp+24..35: the three file addresses.
    const u32 frame = SP_ALLOC(40);
    const u32 sizes = frame + 12, data = frame + 24;
    mem_write32(frame, 1);
    R(0) = MOUNT_NAME;
    R(1) = R(4) + TV_NAME;
    R(2) = SCRATCH;
    R(3) = SCRATCH_SIZE;
    CALL(arc_load_align16);
    mem_write32(frame + 36, R(0));  // the archive
    const u32 paths[3] = {CHR_PATH, SCR_PATH, PLTT_PATH};
    for (u32 i = 0; i < 3; i++) {
        R(0) = paths[i];
        R(1) = sizes + 4 * i;
        CALL(file_load_with_size);
        mem_write32(data + 4 * i, R(0));
    }
    mem_write32(frame + 0, mem_read32(data + 8));
    mem_write32(frame + 4, mem_read32(sizes + 8));
    mem_write32(frame + 8, palette);
    R(0) = mem_read32(data + 0);
    R(1) = mem_read32(sizes + 0);
    R(2) = mem_read32(data + 4);
    R(3) = mem_read32(sizes + 4);
    CALL(touch_map_vram_load);
    R(0) = mem_read32(frame + 36);
    CALL(arc_unmount);
    SP_FREE(40);
    if (R(7) == 0) {
        R(0) = 3;
        R(1) = 1;
        CALL(bg_screen_clear_rows);
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078F4C, ARM, ptr_field4_or_null) {
    const u32 map = map_of(R(0));
    R(0) = map != 0 ? mem_read32(map + ZM_WORD4) : 0;
    RETURN();
}

GUEST_FN(ov000, 0x02078F60, ARM, ptr_half104_or_one) {
    const u32 map = map_of(R(0));
    R(0) = map != 0 ? mem_read16(map + ZM_HALF104) : 1;
    RETURN();
}

GUEST_FN(ov000, 0x02078F74, ARM, ptr_half106_or_zero) {
    const u32 map = map_of(R(0));
    R(0) = map != 0 ? mem_read16(map + ZM_HALF106) : 0;
    RETURN();
}

GUEST_FN(ov000, 0x02078F88, ARM, ptr_field108_or_minus1) {
    const u32 map = map_of(R(0));
    R(0) = map != 0 ? mem_read32(map + ZM_SELECTION) : 0xFFFFFFFFu;
    RETURN();
}

// No test for a missing map: callers use it only while one is held.
GUEST_FN(ov000, 0x02078F9C, ARM, ptr_payload) {
    R(0) = map_of(R(0)) + ZM_ZOOM;
    RETURN();
}

GUEST_FN(ov000, 0x02078FA8, ARM, array16_at_or_default) {
    const u32 map = map_of(R(0));
    R(0) = map != 0 ? map + ZM_RECORDS + 16 * R(1) : DEFAULT_RECORD;
    RETURN();
}

GUEST_FN(ov000, 0x02079818, ARM, touch_map_update_mode0) {
    const u32 map = map_of(R(0));
    if (map == 0) RETURN();
    R(2) = R(1);
    R(0) = map;
    R(1) = 0;
    TAIL(zoom_map_update);
}

GUEST_FN(ov000, 0x02079838, ARM, touch_map_update_mode2) {
    const u32 map = map_of(R(0));
    if (map == 0) RETURN();
    mem_write32(map + ZM_SELECTION, R(1));
    R(0) = map;
    R(1) = 2;
    TAIL(zoom_map_update);
}

GUEST_FN(ov000, 0x0207985C, ARM, touch_map_update_unselect) {
    const u32 map = map_of(R(0));
    if (map == 0) RETURN();
    mem_write32(map + ZM_SELECTION, 0xFFFFFFFFu);
    R(2) = R(1);
    R(0) = map;
    R(1) = 0;
    TAIL(zoom_map_update);
}
