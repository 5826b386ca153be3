// Where the player is, as a destination request and as the 452-byte
// location record a save keeps so that loading it sends the player back:
// the current course, map and entrance, the state of a course travel, the
// tracked records and the course list's words.
#include "guest.h"

namespace {

constexpr u32 COURSE_FLOW_WORD = 0x027E0D38, RECORD_LIST_WORD = 0x027E0F70, COURSE_LIST_WORD = 0x027E0F7C;

// SceneHolder, SceneInfo, CourseFlow and CourseTravel fields.
constexpr u32 H_INFO = 0, H_BYTE8 = 8, H_BYTE9 = 9, H_ENTRANCE = 12;
constexpr u32 SI_COURSE = 0, SI_KIND = 4, SI_MAP_X = 28, SI_MAP_Y = 29, SI_SLOT_GRID = 32;
constexpr u32 CF_TRAVEL = 40;
constexpr u32 CT_DEST_A = 28, CT_SLOT_A = 46, CT_S16_A = 54, CT_POS_A = 56, CT_DEST_B = 68, CT_SLOT_B = 86,
              CT_POS_B = 92, CT_S16_B = 104, CT_DEST_C = 112;

// DestinationRequest fields.
constexpr u32 DR_COURSE = 0, DR_EVENT = 12, DR_MAP = 18, DR_ENTRANCE = 19, DR_SIZE = 22;
constexpr u32 DEFAULT_COURSE = 71, NO_MAP = 255;
constexpr i32 NO_EVENT = -2;

// LocationRecord fields.
constexpr u32 LR_COURSE = 0, LR_MAP = 4, LR_ENTRANCE = 5, LR_BYTE7 = 7, LR_DEST_A = 8, LR_DEST_B = 12,
              LR_SLOT_A = 16, LR_SLOT_B = 17, LR_S16_A = 20, LR_S16_B = 22, LR_POS_A = 24, LR_POS_B = 36,
              LR_BYTE444 = 444, LR_DEST_C_MAP = 446, LR_DEST_C_ENTRANCE = 447, LR_DEST_C = 448;
constexpr u32 SAVE_START_COURSE = 11, SAVE_START_MAP = 2, SAVE_START_ENTRANCE = 4;
constexpr u32 KIND_NO_HOLDER_BYTES = 3;

u32 travel() { return mem_read32(mem_read32(COURSE_FLOW_WORD) + CF_TRAVEL); }

}  // namespace

GUEST_FN(ov000, 0x020822AC, ARM, scene_destination_from_current) {
    const u32 holder = R(0), request = R(1);
    const u32 info = mem_read32(holder + H_INFO);
    mem_write32(request + DR_COURSE, mem_read32(info + SI_COURSE));
    mem_write8(request + DR_MAP,
               mem_read8(info + SI_SLOT_GRID + mem_read8(info + SI_MAP_X) * 10 + mem_read8(info + SI_MAP_Y)));
    mem_write8(request + DR_ENTRANCE, mem_read8(holder + H_ENTRANCE));
    RETURN();
}

// The destination a resumed game starts from for the current place.
GUEST_FN(ov000, 0x020822E8, ARM, scene_resume_destination) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 local = SP_ALLOC(24);
    mem_write32(local + 0, DEFAULT_COURSE);
    mem_write32(local + 4, 0);
    mem_write32(local + 8, 0);
    mem_write32(local + DR_EVENT, (u32)NO_EVENT);
    mem_write16(local + 16, 0);
    mem_write8(local + DR_MAP, NO_MAP);
    mem_write8(local + DR_ENTRANCE, 0);
    mem_write8(local + 20, 0);
    mem_write8(local + 21, 0);
    R(0) = R(4);
    R(1) = local;
    CALL(scene_destination_from_current);
    R(0) = local;
    R(1) = R(5);
    CALL(flow_resume_destination);
    SP_FREE(24);
    POP_RETURN();
}

// scene_location_record_fill(holder, use_default, record): the caller has
// cleared the record; fields this does not write keep its zeros.
GUEST_FN(ov000, 0x020820AC, ARM, scene_location_record_fill) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 local = SP_ALLOC(24);
    if (R(5) == 0) {
        R(0) = R(4);
        R(1) = local;
        CALL(scene_resume_destination);
        R(0) = local;
        CALL(course_id_resolve);
        mem_write32(R(6) + LR_COURSE, R(0));
        mem_write8(R(6) + LR_MAP, mem_read8(local + DR_MAP));
        mem_write8(R(6) + LR_ENTRANCE, mem_read8(local + DR_ENTRANCE));
    } else {
        mem_write32(R(6) + LR_COURSE, SAVE_START_COURSE);
        mem_write8(R(6) + LR_MAP, SAVE_START_MAP);
        mem_write8(R(6) + LR_ENTRANCE, SAVE_START_ENTRANCE);
    }
    R(7) = travel();
    R(0) = R(7) + CT_DEST_A;
    CALL(course_id_resolve);
    mem_write32(R(6) + LR_DEST_A, R(0));
    mem_write8(R(6) + LR_SLOT_A, mem_read8(R(7) + CT_SLOT_A));
    mem_write16(R(6) + LR_S16_A, mem_read16(R(7) + CT_S16_A));
    for (u32 o = 0; o < 12; o += 4) mem_write32(R(6) + LR_POS_A + o, mem_read32(R(7) + CT_POS_A + o));
    R(0) = R(7) + CT_DEST_B;
    CALL(course_id_resolve);
    mem_write32(R(6) + LR_DEST_B, R(0));
    mem_write8(R(6) + LR_SLOT_B, mem_read8(R(7) + CT_SLOT_B));
    for (u32 o = 0; o < 12; o += 4) mem_write32(R(6) + LR_POS_B + o, mem_read32(R(7) + CT_POS_B + o));
    mem_write16(R(6) + LR_S16_B, mem_read16(R(7) + CT_S16_B));
    for (u32 o = 0; o < DR_SIZE; o += 2) mem_write16(local + o, mem_read16(R(7) + CT_DEST_C + o));
    R(0) = local;
    CALL(course_id_resolve);
    mem_write32(R(6) + LR_DEST_C, R(0));
    mem_write8(R(6) + LR_DEST_C_MAP, mem_read8(local + DR_MAP));
    mem_write8(R(6) + LR_DEST_C_ENTRANCE, mem_read8(local + DR_ENTRANCE));
    SP_FREE(24);
    R(0) = mem_read32(RECORD_LIST_WORD);
    R(1) = R(6);
    CALL(record_list_save);
    R(0) = mem_read32(COURSE_LIST_WORD);
    R(1) = R(6);
    CALL(courselist_save_words);
    if (mem_read32(mem_read32(R(4) + H_INFO) + SI_KIND) != KIND_NO_HOLDER_BYTES) {
        mem_write8(R(6) + LR_BYTE7, mem_read8(R(4) + H_BYTE8));
        mem_write8(R(6) + LR_BYTE444, mem_read8(R(4) + H_BYTE9));
    }
    POP_RETURN();
}
