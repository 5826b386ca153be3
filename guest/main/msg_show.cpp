// Showing texts: the request record's defaults, the show routines that pick
// the course's window and play the open sound, and opening a conversation
// on the course's flow runner.
#include <initializer_list>
#include "guest.h"

namespace {
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 PLAYER_POSITION = 0x027E0F94;
constexpr u32 COURSE_ID_WORD = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
constexpr u32 RECORD_SIZE = 28;  // one message file record of the file list
constexpr u32 OPEN_SOUND = 28;
constexpr u32 KIND_SILENT = 7, KIND_ANCHORED = 1;
constexpr u32 REQUEST_SIZE = 24;

// Manager fields.
constexpr u32 M_BUSY = 4, M_CURRENT_WINDOW = 8, M_FILES = 20, M_RUNNER0 = 24, M_RUNNER1 = 28, M_WINDOWS = 40,
              M_SHARED = 60;
constexpr u32 W_COMPANION = 356, W_SHARED = 1048;
constexpr u32 V_OPEN = 20;

u32 course_bits() { return mem_read8(COURSE_TABLE + mem_read32(COURSE_ID_WORD)); }
u32 second_pair() { return (course_bits() & 3) == 1 ? 1 : 0; }
u32 file_record(u32 manager, u32 id) { return mem_read32(mem_read32(manager + M_FILES)) + (id >> 16) * RECORD_SIZE; }

void request_defaults(u32 req, u32 x, u32 y, u32 z) {
    mem_write32(req + 0, x);
    mem_write32(req + 4, y);
    mem_write32(req + 8, z);
    mem_write32(req + 12, 0);
    mem_write16(req + 16, 0xFFFF);
    mem_write16(req + 18, 0xFFFF);
    mem_write8(req + 20, 0xFF);
    mem_write8(req + 21, (u8)second_pair());
    mem_write8(req + 22, 0);
}
}  // namespace

// (manager, id, vector, word) -> the anchored window, or 0.
GUEST_FN(main, 0x02036D64, ARM, msg_show_at_pos) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = file_record(R(4), R(5));
    R(1) = R(5) & 0xFFFF;
    CALL(msg_file_info_entry);
    const u32 entry = R(0);
    if (entry == 0 || (course_bits() & 1) != 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(8) = mem_read32(R(4) + M_WINDOWS + 16);
    const u32 frame = SP_ALLOC(8 + REQUEST_SIZE);
    const u32 req = frame + 8;
    R(0) = req;
    CALL(msg_request_init);
    mem_write32(req + 12, KIND_ANCHORED);
    mem_write8(req + 21, 1);
    for (u32 i = 0; i < 3; ++i) mem_write32(req + 4 * i, mem_read32(R(6) + 4 * i));
    const u32 rec = file_record(R(4), R(5));
    R(0) = rec;
    R(1) = R(5) & 0xFFFF;
    CALL(msg_file_info_entry);
    const u32 text = mem_read32(rec + 16) + (mem_read32(R(0)) & ~1u);
    mem_write32(frame + 0, R(7));
    mem_write32(frame + 4, text);
    R(0) = R(8);
    R(1) = entry;
    R(2) = text;
    R(3) = req;
    CALL_REG(mem_read32(mem_read32(R(8)) + 4 * V_OPEN));
    SP_FREE(8 + REQUEST_SIZE);
    R(0) = SOUND_MANAGER;
    R(1) = OPEN_SOUND;
    R(2) = 0;
    CALL(sound_effect_play);
    R(0) = R(8);
    POP_RETURN();
}

// (manager, id, caller's byte) -> window or 0; a text shown while nothing
// else is becomes the manager's current window.
GUEST_FN(main, 0x02036E98, ARM, msg_show) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 req = SP_ALLOC(REQUEST_SIZE);
    R(0) = req;
    CALL(msg_request_init);
    mem_write8(req + 21, (u8)second_pair());
    mem_write8(req + 20, (u8)R(6));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = req;
    R(3) = 0;
    CALL(msg_show_request);
    SP_FREE(REQUEST_SIZE);
    if (R(0) != 0 && mem_read8(R(4) + M_BUSY) == 0) mem_write32(R(4) + M_CURRENT_WINDOW, R(0));
    POP_RETURN();
}

// (manager, id, request, word) -> window or 0.
GUEST_FN(main, 0x02036F24, ARM, msg_show_request) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(0) = file_record(R(4), R(5));
    R(1) = R(5) & 0xFFFF;
    CALL(msg_file_info_entry);
    const u32 entry = R(0);
    if (entry == 0) POP_RETURN();
    const u32 pair = mem_read8(R(6) + 21) != 0 ? 8 : 0;
    R(8) = mem_read32(R(4) + M_WINDOWS + pair);
    mem_write32(R(8) + W_COMPANION, mem_read32(R(4) + M_WINDOWS + pair + 4));
    mem_write32(R(8) + W_SHARED, mem_read32(R(4) + M_SHARED));
    const u32 rec = file_record(R(4), R(5));
    R(0) = rec;
    R(1) = R(5) & 0xFFFF;
    CALL(msg_file_info_entry);
    const u32 text = mem_read32(rec + 16) + (mem_read32(R(0)) & ~1u);
    SP_ALLOC(8);
    mem_write32(SP + 0, R(7));
    mem_write32(SP + 4, text);
    R(0) = R(8);
    R(1) = entry;
    R(2) = text;
    R(3) = R(6);
    CALL_REG(mem_read32(mem_read32(R(8)) + 4 * V_OPEN));
    SP_FREE(8);
    bool quiet = false;
    for (u32 effect : {25u, 24u, 52u, 53u, 26u, 27u}) {
        LOOP_BACK();
        R(0) = SOUND_MANAGER;
        R(1) = effect;
        CALL(sound_is_playing);
        if (R(0) != 0) {
            quiet = true;
            break;
        }
    }
    if (!quiet && mem_read32(R(6) + 12) != KIND_SILENT) {
        R(0) = SOUND_MANAGER;
        R(1) = OPEN_SOUND;
        R(2) = 0;
        CALL(sound_effect_play);
    }
    R(0) = R(8);
    POP_RETURN();
}

// (manager, label, caller's word) -> runner or 0.
GUEST_FN(main, 0x0203708C, ARM, msg_open_flow) {
    PUSH(LR);
    SP_ALLOC(8);
    mem_write32(SP, R(2));
    R(2) = 0xFFFF;
    R(3) = 0xFFFF;
    CALL(msg_open_flow_ex);
    SP_FREE(8);
    POP_RETURN();
}

// (manager, label, option a, option b; the caller's word on the stack) ->
// the course's runner, restarted on the label, or 0.
GUEST_FN(main, 0x020370A4, ARM, msg_open_flow_ex) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 word = STACK_ARG(4);
    CALL(msg_course_uses_runner0);
    u32 slot = M_RUNNER0;
    if (R(0) == 0) {
        CALL(msg_course_uses_runner1);
        if (R(0) == 0) POP_RETURN();
        slot = M_RUNNER1;
    }
    R(8) = mem_read32(R(4) + slot);
    mem_write32(R(8) + 48, word);
    mem_write16(R(8) + 52, (u16)R(6));
    mem_write16(R(8) + 54, (u16)R(7));
    R(0) = R(4);
    R(1) = R(8);
    R(2) = R(5);
    CALL(msg_start_flow_label);
    R(0) = R(0) != 0 ? R(8) : 0;
    POP_RETURN();
}

// (request): the defaults, anchored at the player during a course.
GUEST_FN(main, 0x020375E4, ARM, msg_request_init) {
    if (mem_read32(COURSE_FLOW_WORD) != 0)
        request_defaults(R(0), mem_read32(PLAYER_POSITION), mem_read32(PLAYER_POSITION + 4),
                         mem_read32(PLAYER_POSITION + 8));
    else request_defaults(R(0), 0, 0, 0);
    RETURN();
}

// (request, vector) -> request
GUEST_FN(main, 0x0203767C, ARM, msg_request_init_at) {
    request_defaults(R(0), mem_read32(R(1)), mem_read32(R(1) + 4), mem_read32(R(1) + 8));
    RETURN();
}
