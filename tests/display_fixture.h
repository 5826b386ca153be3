// The display state the 2D and message layers read: the OBJ mapping bits of
// both engines' display control, the dual-view byte, the course words and
// the course attribute table, the game mode, the frame step and counter.
#pragma once
#include "guest_fixture.h"

namespace display_fixture {

constexpr u32 DISPCNT_A = 0x04000000, DISPCNT_B = 0x04001000;
constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 COURSE_WORDS = 0x027E077C;
constexpr u32 COURSE_TABLE = 0x02056BA0;
constexpr u32 GAME_MODE = 0x027E0618;
constexpr u32 FRAME_STEP = 0x027E070A;
constexpr u32 FRAME_COUNTER = 0x027E070C;
constexpr u32 LANGUAGE_WORD = 0x027E05F4;

// engine 0 or 1; bits: the OBJ mapping bits (display control & 0x00300010).
inline void obj_mapping(u32 engine, u32 bits) {
    const u32 reg = engine == 0 ? DISPCNT_A : DISPCNT_B;
    mem_write32(reg, (mem_read32(reg) & ~0x00300010u) | bits);
}
inline void dual_view(u8 on) { mem_write8(DUAL_VIEW_BYTE, on); }
// The current and requested course, and the current course's attribute byte.
inline void course(u32 id, u8 attributes, u32 requested = 0xFFFFFFFF) {
    mem_write32(COURSE_WORDS, id);
    mem_write32(COURSE_WORDS + 4, requested == 0xFFFFFFFF ? id : requested);
    mem_write8(COURSE_TABLE + id, attributes);
}
inline void game_mode(u32 mode) { mem_write32(GAME_MODE, mode); }
inline void frame(u16 step, u32 counter = 0) {
    mem_write16(FRAME_STEP, step);
    mem_write32(FRAME_COUNTER, counter);
}
inline void language(u32 index) { mem_write32(LANGUAGE_WORD, index); }

}  // namespace display_fixture
