// The frame's button sample: ten buttons from the key register, X, Y and
// the debug button from the word the ARM7 keeps in the system area. While
// the lid is closed every button reads as released.
#include "guest.h"

namespace {

constexpr u32 KEYINPUT = 0x04000130;
constexpr u32 EXT_KEYS = 0x027FFFA8;   // ARM7's extended keys, active low
constexpr u32 PAD_MASK = 0x2FFF;       // bits 12, 14 and 15 never reported

}  // namespace

// read_keys(pad, frame step (unused), skip): on a skipped frame only the
// edges are cleared; held keeps its value.
GUEST_FN(main, 0x0202ADDC, ARM, read_keys) {
    PUSH(4, LR);
    R(4) = R(0);
    if (R(2) != 0) {
        R(0) = R(4);
        CALL(pad_edges_clear);
        POP_RETURN();
    }
    CALL(lid_is_closed);
    u32 held = 0;
    if (R(0) != 1) {
        const u32 both = (u32)mem_read16(KEYINPUT) | (u32)mem_read16(EXT_KEYS);
        held = ~both & PAD_MASK;
    }
    R(0) = R(4);
    R(1) = held;
    CALL(pad_edges_update);
    POP_RETURN();
}
