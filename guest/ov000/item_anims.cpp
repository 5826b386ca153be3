// Animation drivers of the player's item objects and of models: the item's
// main animation with the extra set its upgrade adds, the switch of a player
// to an entry of an animation-file holder that keeps the frame, and the
// start of a listed animation on a model owner of the scene set-up.
#include "guest.h"

namespace {

constexpr u32 ITEM_MANAGER_WORD = 0x027E0FB4;
// Item object with an animation set.
constexpr u32 IO_CLEARED = 9, IO_RESTARTED = 10, IO_HOLD_EXTRA = 11, IO_EXTRA_RUNNING = 12, IO_MAIN = 20;
constexpr u32 IO_EXTRA[3] = {32, 36, 40};
constexpr u32 UPGRADE_ENTRY = 2;
// The animation-file holder's byte that says a load replaced an earlier file.
constexpr u32 HOLDER_RELOADED = 20916;
constexpr u32 ENTRY_TABLE = 0x020DC9C8, ENTRY_SIZE = 24, ENTRY_MODE = 20;
constexpr u32 LOCAL_GUARD = 0x020EE520;
constexpr u32 LISTED = 0x020DC7C8, LISTED_SIZE = 20, LISTED_MODE = 16, LISTED_FILE_WORD = 0x020E674C;
constexpr u32 OWNER_MODEL = 360, OWNER_PLAYER = 464;
constexpr u32 VS_REMOVE_ALL = 10, VS_BIND = 9;


}  // namespace

GUEST_FN(ov000, 0x020C07A4, ARM, itemobj_anims_update) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read32(R(4) + IO_MAIN);
    CALL(anim_player_tick);
    if (mem_read8(R(4) + IO_EXTRA_RUNNING) != 0 && mem_read8(R(4) + IO_HOLD_EXTRA) == 0) {
        R(0) = mem_read32(R(4) + IO_EXTRA[0]) + 12;
        CALL(anim_ctrl_is_done);
        if (R(0) != 0) {
            mem_write8(R(4) + IO_EXTRA_RUNNING, 0);
        } else {
            const u32 ret = NEXT_SITE();
            for (u32 p : IO_EXTRA) {
                R(0) = mem_read32(R(4) + p);
                CALL(anim_player_tick, ret);
            }
        }
    }
    mem_write8(R(4) + IO_CLEARED, 0);
    POP_RETURN();
}

// Once running, the extra set restarts with the item even when the
// upgrade is gone.
GUEST_FN(ov000, 0x020C0710, ARM, itemobj_anims_reset) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write8(R(4) + IO_RESTARTED, 1);
    R(0) = mem_read32(R(4) + IO_MAIN);
    R(1) = 0;
    CALL(anim_player_set_frame);
    mem_write8(R(4) + IO_HOLD_EXTRA, 0);
    R(0) = mem_read32(ITEM_MANAGER_WORD);
    R(1) = UPGRADE_ENTRY;
    CALL(itemmgr_current_upgrade_level);
    const bool running = mem_read8(R(4) + IO_EXTRA_RUNNING) != 0 || (i32)R(0) >= 1;
    mem_write8(R(4) + IO_EXTRA_RUNNING, running ? 1 : 0);
    if (running) {
        const u32 ret = NEXT_SITE();
        for (u32 p : IO_EXTRA) {
            R(0) = mem_read32(R(4) + p);
            R(1) = 0;
            CALL(anim_player_set_frame, ret);
        }
    }
    POP_RETURN();
}

// The new animation continues at the old frame, limited to its range.
GUEST_FN(ov000, 0x020BE614, ARM, anim_bank_play_entry) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (R(6) == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = R(6);
    CALL(anim_bank_entry_resource);
    const u32 res = R(0);
    if (mem_read32(mem_read32(R(5) + 4) + 8) == res && mem_read8(R(4) + HOLDER_RELOADED) == 0) POP_RETURN();
    R(0) = R(5);
    CALL(anim_player_frame);
    const u32 frame = R(0);
    // A function-local object's one-time guard; the object needs no other set-up.
    if ((mem_read32(LOCAL_GUARD) & 1) == 0) mem_write32(LOCAL_GUARD, mem_read32(LOCAL_GUARD) | 1);
    R(0) = R(5);
    R(1) = res;
    CALL(anim_player_play_c);
    R(0) = R(5);
    R(1) = (u32)(i32)(i16)mem_read16(ENTRY_TABLE + ENTRY_SIZE * R(6) + ENTRY_MODE);
    CALL(anim_player_set_mode);
    R(0) = R(5);
    R(1) = frame;
    CALL(anim_player_set_frame);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020B9710, ARM, model_anim_start_listed) {
    PUSH(4-5, LR);
    R(4) = R(0);
    const u32 rec = LISTED + LISTED_SIZE * R(1);
    R(5) = mem_read32(rec + LISTED_MODE);
    R(0) = mem_read32(LISTED_FILE_WORD);
    R(1) = rec;
    CALL(g3d_file_find_res);
    R(1) = R(0);
    R(0) = R(4) + OWNER_PLAYER;
    R(2) = 0;
    R(3) = R(5);
    CALL(anim_player_start);
    const u32 model = R(4) + OWNER_MODEL;
    R(0) = model;
    CALL_REG(vslot(model, VS_REMOVE_ALL));
    R(0) = model;
    R(1) = R(4) + OWNER_PLAYER;
    CALL_REG(vslot(model, VS_BIND));
    POP_RETURN();
}
