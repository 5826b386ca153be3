// The course flow: where the game is (the current destination of the flow
// record) and the small questions other routines ask about it: the current
// course's list entry and byte, whether the current event's flag is set, a
// key of the course list, and the destination that the kind of a course
// leads to. Also the flow's deletion with the scene.
#include "guest.h"
#include "map_list_elements.h"

namespace {

using map_elements::copy_destination;

constexpr u32 OVERLAY_SLOTS = 0x027E0900;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 COURSE_LIST_WORD = 0x027E0F7C;
constexpr u32 PROGRESS_FLAGS_WORD = 0x027E0F74;
constexpr u32 SCENE_LOADER_OVERLAY = 4, LOADER_SLOT = 2;

// CourseFlow: the current request at +12 (course id, kind +8, event +12),
// the travel at +40.
constexpr u32 CF_REQUEST = 12, CF_EVENT = 24, CF_TRAVEL = 40;
constexpr u32 CT_REMEMBERED = 112;
// DestinationRequest: course id +0, map +18, entrance +19.
constexpr u32 DR_MAP = 18, DR_ENTRANCE = 19;
constexpr i32 EVENT_LAST = 32;

// The jump table of destination_for_course_kind and its four bodies.
constexpr u32 KIND_TABLE = 0x02078BB6, KIND_BASE = 0x02078BB8;
constexpr u32 BODY_A = 0x02078BBE, BODY_D = 0x02078C22, BODY_E = 0x02078C30, BODY_F = 0x02078C58;

void set_fixed(u32 out, u32 course, u32 map, u32 entrance) {
    mem_write32(out, course);
    mem_write8(out + DR_MAP, (u8)map);
    mem_write8(out + DR_ENTRANCE, (u8)entrance);
}

}  // namespace

// The flow's destructor lives in the scene loader's overlay: the loader is
// made resident before it is called through the dispatcher.
GUEST_FN(ov000, 0x02078AAC, THUMB, course_flow_delete) {
    PUSH(LR);
    R(0) = OVERLAY_SLOTS;
    R(1) = LOADER_SLOT;
    R(2) = SCENE_LOADER_OVERLAY;
    CALL(ovl_slot_set);
    const u32 flow = mem_read32(COURSE_FLOW_WORD);
    if (flow != 0) {
        R(0) = flow;
        CALL_REG(FN_PTR(course_flow_dtor));
        R(0) = flow;
        CALL(mem_free);
    }
    mem_write32(COURSE_FLOW_WORD, 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078AE0, ARM, flow_current_course_entry) {
    PUSH(LR);
    R(0) = R(0) + CF_REQUEST;
    CALL(course_id_resolve);
    R(1) = R(0);
    R(0) = mem_read32(COURSE_LIST_WORD);
    CALL(courselist_get_entry);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02078B04, ARM, flow_current_course_byte) {
    PUSH(LR);
    R(0) = R(0) + CF_REQUEST;
    CALL(course_id_resolve);
    R(1) = R(0);
    R(0) = mem_read32(COURSE_LIST_WORD);
    CALL(courselist_course_byte);
    POP_RETURN();
}

// Event numbers outside 0..32 (-2: no event) name no table entry.
GUEST_FN(ov000, 0x02078B28, ARM, flow_event_flag_test) {
    const i32 event = (i32)mem_read32(R(0) + CF_EVENT);
    if (event < 0 || event > EVENT_LAST) {
        R(0) = 0;
        RETURN();
    }
    PUSH(LR);
    R(0) = mem_read32(PROGRESS_FLAGS_WORD);
    R(1) = (u32)event;
    CALL(event_table_byte72);
    R(0) = R(0) != 0 ? 1 : 0;
    POP_RETURN();
}

// (key) -> halfword +6 of the key's entry in course record 0, 0xFFFF without.
GUEST_FN(ov000, 0x02078B64, THUMB, courselist_key_value) {
    PUSH(LR);
    const u32 entry = SP_ALLOC(12);
    R(2) = R(0) & 0xFF;
    R(0) = mem_read32(COURSE_LIST_WORD);
    R(1) = 0;
    R(3) = entry;
    CALL(courselist_find_key);
    const u32 value = R(0) != 0 ? mem_read16(entry + 6) : 0xFFFF;
    SP_FREE(12);
    R(0) = value;
    POP_RETURN();
}

// (source request, output request): the destination that the kind of the
// source's course leads to. The kind picks a body through the routine's own
// jump table, read from guest memory.
GUEST_FN(ov000, 0x02078B90, THUMB, destination_for_course_kind) {
    PUSH(LR);
    const u32 source = R(0), out = R(1);
    R(0) = source;
    CALL(course_id_resolve);
    const u32 source_course = R(0);
    R(1) = source_course;
    R(0) = mem_read32(COURSE_LIST_WORD);
    CALL(courselist_get_entry);
    const u32 kind = R(0);
    if (kind > 3) POP_RETURN();

    auto current_course = [&]() -> u32 {
        R(0) = mem_read32(COURSE_FLOW_WORD) + CF_REQUEST;
        CALL(course_id_resolve);
        return R(0);
    };
    const u32 target = KIND_BASE + (u32)(i32)(i16)mem_read16(KIND_TABLE + 2 * kind);
    switch (target) {
    case BODY_A: {
        const u32 current = current_course();
        if (current == 49) {
            set_fixed(out, 38, 0, 3);
            break;
        }
        if (current == 51) {  // B
            set_fixed(out, 0, 0, 8);
            break;
        }
        R(0) = mem_read32(COURSE_LIST_WORD);  // C
        R(1) = source_course;
        CALL(courselist_redirect_course);
        set_fixed(out, R(0) == 0xFFFFFFFF ? source_course : R(0), 255, 0);
        break;
    }
    case BODY_D:
        set_fixed(out, 38, 0, 3);
        break;
    case BODY_E:
        copy_destination(out, source);
        break;
    case BODY_F:
        if (current_course() == 50) {
            set_fixed(out, 0, 0, 8);
            break;
        }
        copy_destination(out, mem_read32(mem_read32(COURSE_FLOW_WORD) + CF_TRAVEL) + CT_REMEMBERED);  // G
        break;
    default:
        COMPUTED_JUMP_FAIL(target);
        return;
    }
    POP_RETURN();
}
