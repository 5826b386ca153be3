// An actor's icon on the touch-screen map: a cell of the resident 2D
// animation pool drawn where the map view shows the actor's position.
#include "guest.h"

namespace {

constexpr u32 TOUCH_MAP_VIEW_WORD = 0x027E0D3C;
constexpr u32 ANIM_POOL = 0x02063DEC;
constexpr u32 AB_POS = 72, AB_ICON = 122, AB_ALT_ICON = 294, AB_ALT_ACTIVE = 297;
constexpr u32 NO_ICON = 0xFFFF, MAP_PASSES = 4 | 8;

}  // namespace

GUEST_FN(ov000, 0x020C1774, ARM, actor_draw_map_icon) {
    PUSH(LR);
    const u32 self = R(0), flags = R(1);
    const u32 icon = mem_read8(self + AB_ALT_ACTIVE) != 0 ? mem_read16(self + AB_ALT_ICON) : mem_read16(self + AB_ICON);
    if (icon == NO_ICON || (mem_read16(flags) & MAP_PASSES) == 0) POP_RETURN();
    // sp+0..15: the stack arguments; +16 x, +20 y; +24: the 32-byte draw record.
    const u32 f = SP_ALLOC(56);
    mem_write32(f + 0, f + 16);
    mem_write32(f + 4, f + 20);
    mem_write32(f + 8, 0);
    mem_write32(f + 12, 0);
    R(0) = mem_read32(TOUCH_MAP_VIEW_WORD);
    R(1) = self + AB_POS;
    R(2) = 0;
    R(3) = 0;
    CALL(map_view_screen_pos);
    if (R(0) == 0) {
        SP_FREE(56);
        POP_RETURN();
    }
    const u32 record = f + 24;
    R(0) = record;
    CALL(init_scaled_record);
    mem_write32(record + 4, 1);
    mem_write32(f + 0, record);
    R(0) = ANIM_POOL;
    R(1) = mem_read32(f + 16);
    R(2) = mem_read32(f + 20);
    R(3) = icon;
    CALL(anim_slot_draw_at);
    SP_FREE(56);
    POP_RETURN();
}
