// Small helpers the content overlays share: looped frame counters, a
// cycling byte counter, the flat-quad drawer's default attributes and the
// store of the three live save entries.
#include "guest.h"

namespace {

constexpr u32 LIVE_ENTRIES = 0x020EC6B8, ENTRIES_RECORD = 0x020EC77C, ENTRIES_SIZE = 60;

}  // namespace

// A counter runs up to its end frame inclusive and then jumps back to its
// loop frame; 0 means stopped.
GUEST_FN(ov000, 0x02079E08, ARM, frame_counter_step) {
    const u32 set = R(0), i = R(1);
    const u32 counter = set + 4 + i;
    const u32 c = mem_read8(counter);
    if (c == 0) {
        R(0) = 0;
        RETURN();
    }
    const u32 table = mem_read32(set);
    u32 n = c + 1;
    if (n > mem_read8(table + 1 + 2 * i + 1)) n = mem_read8(table + 1 + 2 * i);
    mem_write8(counter, n);
    R(0) = c;
    RETURN();
}

GUEST_FN(ov000, 0x02079E54, ARM, counter15_step) {
    const u32 c = mem_read8(R(0) + 15);
    u32 n = (c + 1) & 0xFF;
    if (n > 63) n = 8;
    mem_write8(R(0) + 15, n);
    R(0) = c;
    RETURN();
}

GUEST_FN(ov000, 0x0207A0DC, ARM, draw_attr_init) {
    const u32 a = R(0);
    mem_write16(a + 0, 0x7FFF);
    mem_write8(a + 2, 31);
    mem_write8(a + 3, 0);
    mem_write32(a + 4, 4);
    mem_write32(a + 8, 1);
    mem_write32(a + 12, 1);
    mem_write8(a + 16, 0);
    mem_write8(a + 17, 0);
    mem_write32(a + 20, 2048);
    mem_write32(a + 24, 4096);
    RETURN();
}

GUEST_FN(ov000, 0x0207A234, THUMB, save_entries_store) {
    PUSH(4, LR);
    R(4) = R(1);
    bool same = true;
    for (u32 i = 0; i < ENTRIES_SIZE; i++) {
        LOOP_BACK();
        if (mem_read8(LIVE_ENTRIES + i) != mem_read8(R(4) + i)) {
            same = false;
            break;
        }
    }
    if (same) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = LIVE_ENTRIES;
    R(2) = ENTRIES_SIZE;
    CALL(cpu_copy16);
    if (R(4) != ENTRIES_RECORD) {
        R(0) = R(4);
        R(1) = ENTRIES_RECORD;
        R(2) = ENTRIES_SIZE;
        CALL(cpu_copy16);
    }
    R(0) = 1;
    POP_RETURN();
}
