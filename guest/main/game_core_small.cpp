// Small routines of the game core: the processor-exception handler, the
// report's overlay-slot lines, the two display countdowns and the last step
// of the main-heap set-up.
#include "guest.h"

namespace {
constexpr u32 ERROR_REPORT_INFO = 0x020631C0;
constexpr u32 STATUS_BYTE = 0x02075E5C;
constexpr u32 OVERLAY_SLOTS = 0x027E0900;
constexpr u32 SLOT_HEADER_TEXT = 0x02058040, SLOT_EMPTY_TEXT = 0x02058048, SLOT_FORMAT_TEXT = 0x0205804C;
constexpr u32 FRAME_STEP = 0x027E070A;
constexpr u32 MINIMUM_TABLE = 0x02056BE0;
}  // namespace

// (record, low bound): the expanded heap over the rest of the region.
GUEST_FN(main, 0x0203EB48, THUMB, main_heaps_finish) {
    PUSH(4, LR);
    const u32 rec = R(0), low = R(1);
    R(0) = low;
    R(1) = mem_read32(rec + 28) - low;
    R(2) = 2;
    CALL(exp_heap_create);
    const u32 heap = R(0);
    mem_write32(rec + 4, heap);
    CALL(exp_heap_free_size);
    mem_write32(rec + 20, R(0));
    POP_RETURN();
}

// A header and one line per overlay load slot, right-aligned at column 31.
GUEST_FN(main, 0x0203E85C, THUMB, crash_print_overlay_slots) {
    PUSH(4, LR);
    SP_ALLOC(8);
    R(0) = 31;
    R(1) = 2;
    R(2) = 2;
    R(3) = 0;
    mem_write32(SP + 0, SLOT_HEADER_TEXT);
    mem_write32(SP + 4, 0);
    CALL(sys_text_print);
    for (u32 i = 0; i < 13; i++) {
        LOOP_BACK();
        const u32 id = mem_read32(OVERLAY_SLOTS + 4 * i);
        R(0) = 31;
        R(1) = 3 + i;
        R(2) = 2;
        R(3) = 0;
        if (id == 0xFFFFFFFF) {
            mem_write32(SP + 0, SLOT_EMPTY_TEXT);
            mem_write32(SP + 4, 0);
            CALL(sys_text_print);
        } else {
            mem_write32(SP + 0, SLOT_FORMAT_TEXT);
            mem_write32(SP + 4, id);
            CALL(sys_text_printf_main);
        }
    }
    SP_FREE(8);
    POP_RETURN();
}

// (countdown pair): each running countdown goes down by the frame step and
// stops at 0.
GUEST_FN(main, 0x0203FDBC, ARM, display_countdowns_step) {
    const u32 pair = R(0);
    for (u32 off = 0; off <= 2; off += 2) {
        if ((i16)mem_read16(pair + off) > 0) {
            mem_write16(pair + off, (u16)(mem_read16(pair + off) - mem_read16(FRAME_STEP)));
            if ((i16)mem_read16(pair + off) < 0) mem_write16(pair + off, 0);
        }
    }
    RETURN();
}

// (countdown pair, kind n): each countdown raised to the kind's minimum.
GUEST_FN(main, 0x0203FE1C, THUMB, raise_to_table_minimum) {
    const u32 pair = R(0), n = R(1);
    for (u32 i = 0; i < 2; i++) {
        const i32 minimum = mem_read8(MINIMUM_TABLE + 2 * n + i);
        if ((i16)mem_read16(pair + 2 * i) < minimum) mem_write16(pair + 2 * i, (u16)minimum);
    }
    RETURN();
}

// (saved exception context): the game's own report screen; it does not
// return.
GUEST_FN(main, 0x0203FE44, THUMB, game_exception_handler) {
    PUSH(4, LR);
    const u32 context = R(0);
    if (mem_read8(STATUS_BYTE) == 0) mem_write8(STATUS_BYTE, 0);
    R(0) = ERROR_REPORT_INFO;
    R(1) = context;
    CALL(exception_report_screen);
    POP_RETURN();
}
