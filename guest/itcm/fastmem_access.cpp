// Small fast-memory routines beside the collision code: entries of two
// pointer tables held by common-engine singletons, and the sub engine's
// background transform written from a record.
#include "guest.h"

namespace {

constexpr u32 PLAYER_MODE_TABLE_WORD = 0x027E0FDC;
constexpr u32 ITEM_MANAGER_WORD = 0x027E0FB4;
constexpr u32 ITEM_OBJECTS = 172;              // ItemManager +172: item-object array

constexpr u32 SUB_BG1_SCROLL = 0x04001014;
constexpr u32 SUB_BG2_AFFINE = 0x04001020;
constexpr u32 SUB_BG3_AFFINE = 0x04001030;

}  // namespace

// player_mode_get(index): no bound check, as the game has it.
GUEST_FN(itcm, 0x01FFFCD8, ARM, player_mode_get) {
    R(0) = mem_read32(mem_read32(PLAYER_MODE_TABLE_WORD) + 4 * R(0));
    RETURN();
}

// itemmgr_item_object(index): no bound check, as the game has it.
GUEST_FN(itcm, 0x01FFFCEC, ARM, itemmgr_item_object) {
    const u32 manager = mem_read32(ITEM_MANAGER_WORD);
    R(0) = mem_read32(mem_read32(manager + ITEM_OBJECTS) + 4 * R(0));
    RETURN();
}

// subscreen_bg_apply(record): BG1 scroll, then the same affine parameters
// for BG2 and BG3.
GUEST_FN(itcm, 0x01FFFF08, ARM, subscreen_bg_apply) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(SUB_BG1_SCROLL, (mem_read32(R(4)) & 0x1FF) | ((mem_read32(R(4) + 4) & 0x1FF) << 16));
    auto affine = [&](u32 block) {
        SP_ALLOC(8);
        mem_write32(SP, mem_read32(R(4) + 32));        // offset x
        mem_write32(SP + 4, mem_read32(R(4) + 36));    // offset y
        R(0) = block;
        R(1) = R(4) + 8;                                // 2x2 matrix
        R(2) = mem_read32(R(4) + 24);                   // centre x
        R(3) = mem_read32(R(4) + 28);                   // centre y
        CALL(g2_set_bg_affine);
        SP_FREE(8);
    };
    affine(SUB_BG2_AFFINE);
    affine(SUB_BG3_AFFINE);
    POP_RETURN();
}

GUEST_ALIAS(bg_apply_block_b, subscreen_bg_apply);
