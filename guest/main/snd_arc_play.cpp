// Starting sounds by number from the current sound archive: the play
// parameters come from the info records, the player from the sound's player
// group, and whatever data is not in memory yet is loaded, unrecorded, into
// the group heap the player takes, so it lives exactly as long as the sound
// keeps that heap.
#include "guest.h"

// r0 = sound heap (0: limits and channel masks only): the 32 player groups
// from their records, with their group heaps. 0 when a group heap cannot be
// had; later groups then stay as they were.
GUEST_FN(main, 0x020213F0, ARM, snd_arc_setup_player_groups) {
    PUSH(4-8, LR);
    R(4) = R(0);
    for (R(5) = 0; R(5) < 32; R(5)++) {
        LOOP_BACK();
        R(0) = R(5);
        CALL(snd_arc_player_info);
        R(6) = R(0);
        if (R(6) == 0) continue;
        R(0) = R(5);
        R(1) = mem_read8(R(6) + 0);
        CALL(snd_group_set_limit);
        R(0) = R(5);
        R(1) = mem_read16(R(6) + 2);
        CALL(snd_group_set_channels);
        const u32 size = mem_read32(R(6) + 4);
        const u32 count = mem_read8(R(6) + 0);
        if (size == 0 || R(4) == 0) continue;
        for (R(7) = 0; R(7) < count; R(7)++) {
            LOOP_BACK();
            R(0) = R(5);
            R(1) = R(4);
            R(2) = size;
            CALL(snd_group_create_heap);
            if (R(0) == 0) POP_RETURN();
        }
    }
    R(0) = 1;
    POP_RETURN();
}

// r0 = handle, r1 = sequence number.
GUEST_FN(main, 0x0202148C, ARM, snd_arc_start_seq) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(5);
    CALL(snd_arc_seq_info);
    if (R(0) == 0) POP_RETURN();
    const u32 record = R(0);
    SP_ALLOC(8);
    mem_write32(SP + 0, record);
    mem_write32(SP + 4, R(5));
    R(0) = R(4);
    R(1) = mem_read8(record + 9);
    R(2) = mem_read16(record + 4);
    R(3) = mem_read8(record + 8);
    CALL(snd_arc_start_seq_with);
    SP_FREE(8);
    POP_RETURN();
}

// r0 = handle, r1 = sequence-archive number, r2 = entry index: only for a
// sequence archive already in memory.
GUEST_FN(main, 0x020214D4, ARM, snd_arc_start_arc_seq) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(5);
    CALL(snd_arc_seq_arc_info);
    if (R(0) == 0) POP_RETURN();
    R(0) = mem_read32(R(0));
    CALL(snd_arc_file_address);
    R(7) = R(0);  // image
    if (R(7) == 0) POP_RETURN();
    R(1) = R(6);
    CALL(snd_seq_arc_entry);
    const u32 entry = R(0);
    if (entry == 0) POP_RETURN();
    SP_ALLOC(16);
    mem_write32(SP + 0, entry);
    mem_write32(SP + 4, R(7));
    mem_write32(SP + 8, R(5));
    mem_write32(SP + 12, R(6));
    R(0) = R(4);
    R(1) = mem_read8(entry + 9);
    R(2) = mem_read16(entry + 4);
    R(3) = mem_read8(entry + 8);
    CALL(snd_arc_start_arc_seq_with);
    SP_FREE(16);
    POP_RETURN();
}

namespace {
// Steps 1-3 of both starts: a player for the handle, the group heap it takes
// and the bank with its wave archives. The player (0 when none could be
// had, given back when the bank failed) and the bank's address.
struct Started {
    u32 player, heap, bank;
};
Started take_player_and_bank(CpuContext *ctx, auto site_, u32 handle, u32 group, u32 bank, u32 prio,
                             const u32 ret[5]) {
    Started s{0, 0, 0};
    R(0) = handle;
    R(1) = group;
    R(2) = prio;
    CALL(snd_handle_alloc_seq, ret[0]);
    if (R(0) == 0) return s;
    const u32 player = R(0);
    R(1) = player;
    R(0) = group;
    CALL(snd_seq_take_group_heap, ret[1]);
    s.heap = R(0);
    const u32 out = SP_ALLOC(8);
    mem_write32(out + 4, 0);
    mem_write32(out + 0, out + 4);
    R(0) = bank;
    R(1) = 6;
    R(2) = s.heap;
    R(3) = 0;
    CALL(snd_arc_load_bank, ret[2]);
    s.bank = mem_read32(out + 4);
    SP_FREE(8);
    if (R(0) != 0) {
        R(0) = player;
        CALL(snd_seq_release_veneer, ret[3]);
        return s;
    }
    s.player = player;
    return s;
}
}  // namespace

// r0 = handle, r1 = player group, r2 = bank number, r3 = player priority,
// stack: SndArcSeqInfo, sequence number.
GUEST_FN(main, 0x02021554, ARM, snd_arc_start_seq_with) {
    const u32 record = STACK_ARG(4), number = STACK_ARG(5);
    PUSH(4-7, LR);
    R(4) = R(0);
    const u32 rets[5] = {NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), 0};
    const Started s = take_player_and_bank(ctx, site_, R(4), R(1), R(2), R(3), rets);
    if (s.player == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(5) = s.player;
    R(6) = s.bank;
    const u32 out = SP_ALLOC(8);
    mem_write32(out + 4, 0);
    mem_write32(out + 0, out + 4);
    R(0) = number;
    R(1) = 1;
    R(2) = s.heap;
    R(3) = 0;
    CALL(snd_arc_load_seq);
    R(7) = mem_read32(out + 4);  // the sequence file
    SP_FREE(8);
    if (R(0) != 0) {
        R(0) = R(5);
        CALL(snd_seq_release_veneer);
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(5);
    R(1) = R(7) + mem_read32(R(7) + 24);
    R(2) = 0;
    R(3) = R(6);
    CALL(snd_seq_prepare);
    R(0) = R(4);
    R(1) = mem_read8(record + 6);
    CALL(snd_handle_set_seq_volume);
    R(0) = R(4);
    R(1) = mem_read8(record + 7);
    CALL(snd_handle_set_channel_prio);
    R(0) = R(4);
    R(1) = number;
    CALL(snd_handle_set_seq_number);
    R(0) = 1;
    POP_RETURN();
}

// r0 = handle, r1 = player group, r2 = bank number, r3 = player priority,
// stack: SndSeqArcEntry, archive image, sequence-archive number, index.
GUEST_FN(main, 0x02021650, ARM, snd_arc_start_arc_seq_with) {
    const u32 entry = STACK_ARG(4), image = STACK_ARG(5), arc = STACK_ARG(6), index = STACK_ARG(7);
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 rets[5] = {NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), NEXT_SITE(), 0};
    const Started s = take_player_and_bank(ctx, site_, R(4), R(1), R(2), R(3), rets);
    if (s.player == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(5) = s.player;
    R(0) = R(5);
    R(1) = image + mem_read32(image + 24);
    R(2) = mem_read32(entry + 0);
    R(3) = s.bank;
    CALL(snd_seq_prepare);
    R(0) = R(4);
    R(1) = mem_read8(entry + 6);
    CALL(snd_handle_set_seq_volume);
    R(0) = R(4);
    R(1) = mem_read8(entry + 7);
    CALL(snd_handle_set_channel_prio);
    R(0) = R(4);
    R(1) = arc;
    R(2) = index;
    CALL(snd_handle_set_arc_seq);
    R(0) = 1;
    POP_RETURN();
}
