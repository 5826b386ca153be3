// Key-state records: held keys and the keys that went down or up at the last
// update, and the lid switch.
#include "guest.h"

namespace {
constexpr u32 SYSTEM_KEY_WORD = 0x027FFFA8;
}

GUEST_FN(main, 0x02037408, THUMB, pad_edges_clear_all) {
    mem_write16(R(0) + 0, 0);
    mem_write16(R(0) + 2, 0);
    mem_write16(R(0) + 4, 0);
    RETURN();
}
GUEST_ALIAS(pad_state_init, pad_edges_clear_all);

// (record, new key bits): both edges from the old held bits.
GUEST_FN(main, 0x02037414, ARM, pad_edges_update) {
    const u32 rec = R(0);
    const u16 keys = (u16)R(1);
    const u16 held = mem_read16(rec);
    mem_write16(rec + 2, (u16)(keys & ~held));
    mem_write16(rec + 4, (u16)(held & ~keys));
    mem_write16(rec + 0, keys);
    RETURN();
}
GUEST_ALIAS(pad_update, pad_edges_update);

GUEST_FN(main, 0x0203743C, ARM, pad_edges_clear) {
    mem_write16(R(0) + 2, 0);
    mem_write16(R(0) + 4, 0);
    RETURN();
}
GUEST_ALIAS(pad_clear_edges, pad_edges_clear);

GUEST_FN(main, 0x0203744C, ARM, lid_is_closed) {
    R(0) = (mem_read16(SYSTEM_KEY_WORD) >> 15) & 1;
    RETURN();
}
GUEST_ALIAS(lid_closed, lid_is_closed);
