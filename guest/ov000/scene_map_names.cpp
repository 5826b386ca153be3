// Map keys and file names: a 32-bit map key leads through the course's key
// table to the course and slot of its target map; the names of the scene's,
// the course's and the maps' files are formatted from the course name, the
// slot's two digits and the directory and format strings of the program's
// data.
#include <initializer_list>
#include "guest.h"

namespace {

constexpr u32 COURSE_LIST_WORD = 0x027E0F7C, COURSE_FLOW_WORD = 0x027E0D38, PROGRESS_FLAGS_WORD = 0x027E0F74;
constexpr u32 SCENE_DIR_WORD = 0x020E24A8, COURSE_DIR_WORD = 0x020E24AC, MAP_DIR_WORD = 0x020E22DC;

// SceneInfo fields.
constexpr u32 SI_COURSE = 0, SI_SCENE_KIND = 4, SI_TRAVEL_STATE = 8, SI_NAME = 12;
constexpr u32 SI_KEY_TABLE = 200, SI_WINDOW_ACTIVE = 604;

// The 16-byte record the key table's lookup fills: course, slot byte pair,
// three values, mark.
constexpr u32 KR_COURSE = 0, KR_SLOT = 4, KR_SECOND = 5, KR_VALUE_A = 6, KR_VALUE_B = 8, KR_VALUE_C = 10,
              KR_MARK = 12, KEY_RECORD = 16;
constexpr u32 NO_COURSE = 71;

// Course travel: the flow's travel record, its destination request.
constexpr u32 CF_TRAVEL = 40, CT_REQUEST = 68, DR_MAP = 18;

constexpr u32 TRAVEL_PENDING = 0xFFFFFFFE;
constexpr u32 NO_SLOT = 255;
constexpr u32 PROGRESS_FLAG_LATE_COURSE = 50;

// Formats of the scene-level names.
constexpr u32 FMT_SCENE_1 = 0x020E1FF8, FMT_SCENE_1_N = 0x020E2010, FMT_SCENE_2 = 0x020E202C,
              FMT_SCENE_2_N = 0x020E2044, FMT_SCENE_3 = 0x020E2060, FMT_SCENE_NAME = 0x020E2078;
// Course-level names.
constexpr u32 FMT_COURSE_1 = 0x020E208C, FMT_COURSE_2 = 0x020E20A4, FMT_COURSE_3 = 0x020E20BC,
              FMT_COURSE_NAME = 0x020E20D4;
// Map names.
constexpr u32 FMT_MAP_2 = 0x020E20E8, FMT_MAP_1 = 0x020E2100, FMT_MAP_3_COURSE_27 = 0x020E2114,
              FMT_MAP_3_WINDOW = 0x020E2128, FMT_MAP_3 = 0x020E213C, FMT_MAP_4_COURSE_56 = 0x020E2154,
              FMT_MAP_4_COURSE_1 = 0x020E2170, FMT_MAP_4_COURSE_2 = 0x020E2190, FMT_MAP_4_COURSE_3 = 0x020E21B0,
              FMT_MAP_4_COURSE_50 = 0x020E21D0, FMT_MAP_4_SLOT_3_LATE = 0x020E21F0,
              FMT_MAP_4_SLOT_3 = 0x020E220C, FMT_MAP_4 = 0x020E2224, FMT_MAP_5 = 0x020E223C,
              FMT_MAP_6 = 0x020E2258, FMT_MAP_7 = 0x020E2274, FMT_MAP = 0x020E2288;
constexpr u32 FMT_MAP_NAME = 0x020E23B0;

// os_sprintf(buffer, format, values...): the first two values in r2 and r3,
// the rest on the stack.
void print(CpuContext *ctx, auto site_, u32 buffer, u32 format, std::initializer_list<u32> values, u32 ret) {
    const u32 n = (u32)values.size();
    const u32 stack = n > 2 ? ((n - 2) * 4 + 7) & ~7u : 0;
    if (stack) SP_ALLOC(stack);
    u32 i = 0;
    for (u32 v : values) {
        if (i < 2) R(2 + i) = v;
        else mem_write32(SP + 4 * (i - 2), v);
        i++;
    }
    R(0) = buffer;
    R(1) = format;
    CALL(os_sprintf, ret);
    if (stack) SP_FREE(stack);
}

// map_key_table_find(info's key table, key, record) -> non-zero when the
// table holds the key; the record is set to no course and no mark first.
u32 find_key(CpuContext *ctx, auto site_, u32 info, u32 key, u32 rec, u32 ret) {
    mem_write32(rec + KR_COURSE, NO_COURSE);
    mem_write8(rec + KR_MARK, 0);
    R(0) = mem_read32(info + SI_KEY_TABLE);
    R(1) = key;
    R(2) = rec;
    CALL(map_key_table_find, ret);
    return R(0);
}

}  // namespace

// scene_info_set_name(info, string): the scene's name, copied whole (the
// string must fit the 16-byte field with its terminator).
GUEST_FN(ov000, 0x0207CA08, ARM, scene_info_set_name) {
    const u32 dest = R(0) + SI_NAME, src = R(1);
    for (u32 i = 0;; i++) {
        LOOP_BACK();
        const u32 c = mem_read8(src + i);
        mem_write8(dest + i, (u8)c);
        if (c == 0) break;
    }
    R(0) = dest;
    RETURN();
}

// scene_info_map_key_lookup(info, key, out course, out target) -> 1 with the
// key's course and its 8-byte target (slot, second byte, three values), 0
// for key 0 or a key the table does not hold.
GUEST_FN(ov000, 0x0207CA48, ARM, scene_info_map_key_lookup) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(5) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 rec = SP_ALLOC(KEY_RECORD);
    u32 found = 0;
    if (find_key(ctx, site_, R(4), R(5), rec, NEXT_SITE()) != 0) {
        mem_write32(R(6), mem_read32(rec + KR_COURSE));
        mem_write8(R(7) + 0, mem_read8(rec + KR_SLOT));
        mem_write8(R(7) + 1, mem_read8(rec + KR_SECOND));
        mem_write16(R(7) + 2, mem_read16(rec + KR_VALUE_A));
        mem_write16(R(7) + 4, mem_read16(rec + KR_VALUE_B));
        mem_write16(R(7) + 6, mem_read16(rec + KR_VALUE_C));
        found = 1;
    }
    SP_FREE(KEY_RECORD);
    R(0) = found;
    POP_RETURN();
}

// scene_info_map_key_value(info, key) -> the key's third value, 0xFFFF for
// key 0 or a missing key.
GUEST_FN(ov000, 0x0207CAD0, ARM, scene_info_map_key_value) {
    PUSH(LR);
    if (R(1) == 0) {
        R(0) = 0xFFFF;
        POP_RETURN();
    }
    const u32 rec = SP_ALLOC(KEY_RECORD);
    R(0) = find_key(ctx, site_, R(0), R(1), rec, NEXT_SITE()) != 0 ? mem_read16(rec + KR_VALUE_C) : 0xFFFF;
    SP_FREE(KEY_RECORD);
    POP_RETURN();
}

// scene_info_map_key_exists(info, key) -> 1 when the table holds the key.
GUEST_FN(ov000, 0x0207CB88, ARM, scene_info_map_key_exists) {
    PUSH(LR);
    if (R(1) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 rec = SP_ALLOC(KEY_RECORD);
    R(0) = find_key(ctx, site_, R(0), R(1), rec, NEXT_SITE()) != 0 ? 1 : 0;
    SP_FREE(KEY_RECORD);
    POP_RETURN();
}

// scene_info_map_key_mark_get(info, key) -> the key's mark, 0 when none.
GUEST_FN(ov000, 0x0207CBC4, ARM, scene_info_map_key_mark_get) {
    PUSH(LR);
    if (R(1) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 rec = SP_ALLOC(KEY_RECORD);
    find_key(ctx, site_, R(0), R(1), rec, NEXT_SITE());
    R(0) = mem_read8(rec + KR_MARK);
    SP_FREE(KEY_RECORD);
    POP_RETURN();
}

// scene_info_build_scene_path(info, buffer, number, kind).
GUEST_FN(ov000, 0x0207CC24, ARM, scene_info_build_scene_path) {
    PUSH(LR);
    const u32 info = R(0), buffer = R(1), number = R(2), kind = R(3);
    const u32 dir = mem_read32(SCENE_DIR_WORD);
    switch (kind) {
    case 1:
        if (number != 0) print(ctx, site_, buffer, FMT_SCENE_1_N, {dir, number}, NEXT_SITE());
        else print(ctx, site_, buffer, FMT_SCENE_1, {dir}, NEXT_SITE());
        break;
    case 2:
        if (number != 0) print(ctx, site_, buffer, FMT_SCENE_2_N, {dir, number}, NEXT_SITE());
        else print(ctx, site_, buffer, FMT_SCENE_2, {dir}, NEXT_SITE());
        break;
    case 3: print(ctx, site_, buffer, FMT_SCENE_3, {dir}, NEXT_SITE()); break;
    default: print(ctx, site_, buffer, FMT_SCENE_NAME, {dir, info + SI_NAME}, NEXT_SITE()); break;
    }
    POP_RETURN();
}

// scene_info_build_course_path(unused, course, buffer, kind).
GUEST_FN(ov000, 0x0207CD14, ARM, scene_info_build_course_path) {
    PUSH(4-6, LR);
    R(4) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    const u32 dir = mem_read32(COURSE_DIR_WORD);
    switch (R(6)) {
    case 1: print(ctx, site_, R(5), FMT_COURSE_1, {dir}, NEXT_SITE()); break;
    case 2: print(ctx, site_, R(5), FMT_COURSE_2, {dir}, NEXT_SITE()); break;
    case 3: print(ctx, site_, R(5), FMT_COURSE_3, {dir}, NEXT_SITE()); break;
    default:
        R(0) = mem_read32(COURSE_LIST_WORD);
        R(1) = R(4);
        CALL(courselist_record);
        print(ctx, site_, R(5), FMT_COURSE_NAME, {dir, R(0)}, NEXT_SITE());
        break;
    }
    POP_RETURN();
}

// scene_info_build_own_map_path(info, slot, extra, buffer; stack: kind): a
// map of the scene's own course.
GUEST_FN(ov000, 0x0207CDC0, ARM, scene_info_build_own_map_path) {
    PUSH(LR);
    const u32 kind = STACK_ARG(4);
    SP_ALLOC(8);
    mem_write32(SP + 0, R(3));
    mem_write32(SP + 4, kind);
    R(3) = R(2);
    R(2) = R(1);
    R(1) = mem_read32(R(0) + SI_COURSE);
    CALL(scene_info_build_map_path);
    SP_FREE(8);
    POP_RETURN();
}

// scene_info_build_map_path(info, course, slot, extra; stack: buffer, kind):
// the slot is printed as its tens and units.
GUEST_FN(ov000, 0x0207CDEC, ARM, scene_info_build_map_path) {
    PUSH(4-9, LR);
    R(4) = R(0);                         // info
    R(5) = R(1);                         // course
    R(6) = R(2);                         // slot
    R(7) = R(3);                         // extra number
    R(8) = STACK_ARG(4);                 // buffer
    R(9) = STACK_ARG(5);                 // kind
    R(0) = mem_read32(COURSE_LIST_WORD);
    R(1) = R(5);
    CALL(courselist_record);
    const u32 name = R(0);
    const u32 dir = mem_read32(MAP_DIR_WORD);
    const u32 tens = (u32)((i32)R(6) / 10), units = (u32)((i32)R(6) % 10);
    const u32 buffer = R(8);
    switch (R(9)) {
    case 1: print(ctx, site_, buffer, FMT_MAP_1, {dir, name, tens, units}, NEXT_SITE()); break;
    case 2: print(ctx, site_, buffer, FMT_MAP_2, {dir, name, tens, units}, NEXT_SITE()); break;
    case 3:
        if (mem_read32(R(4) + SI_TRAVEL_STATE) == TRAVEL_PENDING) {
            // The name of the pending travel's destination.
            const u32 request = mem_read32(mem_read32(COURSE_FLOW_WORD) + CF_TRAVEL) + CT_REQUEST;
            R(0) = request;
            CALL(course_id_resolve);
            const u32 course = R(0);
            u32 slot = mem_read8(request + DR_MAP);
            if (slot == NO_SLOT) slot = 0;
            SP_ALLOC(8);
            mem_write32(SP + 0, buffer);
            mem_write32(SP + 4, 4);
            R(0) = R(4);
            R(1) = course;
            R(2) = slot;
            R(3) = R(7);
            CALL(scene_info_build_map_path);
            SP_FREE(8);
        } else if (mem_read32(R(4) + SI_SCENE_KIND) == 2) {
            SP_ALLOC(8);
            mem_write32(SP + 0, 4);
            R(0) = R(4);
            R(1) = R(6);
            R(2) = R(7);
            R(3) = buffer;
            CALL(scene_info_build_own_map_path);
            SP_FREE(8);
        } else if (R(6) != NO_SLOT && mem_read8(R(4) + SI_WINDOW_ACTIVE) == 0) {
            print(ctx, site_, buffer, FMT_MAP_3, {name, tens, units}, NEXT_SITE());
        } else if (R(5) == 27) {
            print(ctx, site_, buffer, FMT_MAP_3_COURSE_27, {name}, NEXT_SITE());
        } else {
            print(ctx, site_, buffer, FMT_MAP_3_WINDOW, {name, tens, units}, NEXT_SITE());
        }
        break;
    case 4: {
        u32 format;
        switch (R(5)) {
        case 50: format = FMT_MAP_4_COURSE_50; break;
        case 56: format = FMT_MAP_4_COURSE_56; break;
        case 1: format = FMT_MAP_4_COURSE_1; break;
        case 2: format = FMT_MAP_4_COURSE_2; break;
        case 3: format = FMT_MAP_4_COURSE_3; break;
        default:
            if (R(6) == 3) {
                R(0) = mem_read32(PROGRESS_FLAGS_WORD);
                R(1) = PROGRESS_FLAG_LATE_COURSE;
                CALL(progress_flag_test);
                format = R(0) != 0 ? FMT_MAP_4_SLOT_3_LATE : FMT_MAP_4_SLOT_3;
            } else {
                format = FMT_MAP_4;
            }
            break;
        }
        print(ctx, site_, buffer, format, {tens, units}, NEXT_SITE());
        break;
    }
    case 5: print(ctx, site_, buffer, FMT_MAP_5, {dir, tens, units, R(7)}, NEXT_SITE()); break;
    case 6: print(ctx, site_, buffer, FMT_MAP_6, {dir, tens, units, R(7)}, NEXT_SITE()); break;
    case 7: print(ctx, site_, buffer, FMT_MAP_7, {dir, name, tens, units}, NEXT_SITE()); break;
    default: print(ctx, site_, buffer, FMT_MAP, {dir, name, tens, units}, NEXT_SITE()); break;
    }
    POP_RETURN();
}

// scene_info_build_map_key_path(info, key, extra, buffer; stack: kind) -> 1
// and the name of the key's target map, 0 for key 0 or a missing key.
GUEST_FN(ov000, 0x0207D3A4, ARM, scene_info_build_map_key_path) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    if (R(5) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 frame = SP_ALLOC(8 + KEY_RECORD);   // +0 stack arguments, +8 the key record
    const u32 rec = frame + 8;
    u32 found = 0;
    if (find_key(ctx, site_, R(4), R(5), rec, NEXT_SITE()) != 0) {
        mem_write32(frame + 0, R(7));
        mem_write32(frame + 4, R(8));
        R(0) = R(4);
        R(1) = mem_read32(rec + KR_COURSE);
        R(2) = mem_read8(rec + KR_SLOT);
        R(3) = R(6);
        CALL(scene_info_build_map_path);
        found = 1;
    }
    SP_FREE(8 + KEY_RECORD);
    R(0) = found;
    POP_RETURN();
}

// scene_info_key_table_word0/4(info): words of the key table object.
GUEST_FN(ov000, 0x0207D5BC, ARM, scene_info_key_table_word0) {
    R(0) = mem_read32(mem_read32(R(0) + SI_KEY_TABLE) + 0);
    RETURN();
}
GUEST_FN(ov000, 0x0207D5C8, ARM, scene_info_key_table_word4) {
    R(0) = mem_read32(mem_read32(R(0) + SI_KEY_TABLE) + 4);
    RETURN();
}

// scene_map_build_name(unused, string, slot, buffer): the string and the
// slot's tens and units.
GUEST_FN(ov000, 0x0207DD40, ARM, scene_map_build_name) {
    PUSH(LR);
    const u32 string = R(1), slot = R(2), buffer = R(3);
    print(ctx, site_, buffer, FMT_MAP_NAME, {string, (u32)((i32)slot / 10), (u32)((i32)slot % 10)}, NEXT_SITE());
    POP_RETURN();
}

// Names other parts of the program use for these routines.
GUEST_ALIAS(scene_info_copy_name, scene_info_set_name);
GUEST_ALIAS(scene_block_path, scene_info_build_scene_path);
GUEST_ALIAS(scene_block_path_for_course, scene_info_build_course_path);
GUEST_ALIAS(scene_map_archive_path, scene_map_build_name);
