// Sequence players, player groups and priorities, and the sound handles the
// game steers its sounds with.
//
// One SndSeqPlayer (68 bytes) per driver sequence player; every player is
// either on the free list or on the priority list (ascending priority, the
// newest last among equals). Sounds are started into one of 32 player
// groups, each with its own limit of sounds at once; a full group or a full
// pool gives the new sound the place of the lowest priority if its own is
// not lower. A SoundHandle is one word of the caller's: the player's
// address or 0; the player keeps the handle's address and both are cleared
// together.
#include "guest.h"

namespace {
enum : u32 {
    SEQ_PLAYERS = 0x02060950,
    SEQ_PLAYER_SIZE = 68,
    SEQ_PLAYER_COUNT = 16,
    FREE_LIST = 0x020604B8,
    PRIO_LIST = 0x020604C4,
    GROUPS = 0x020604D0,
    GROUP_SIZE = 36,
    GROUP_COUNT = 32,
    ATTENUATION_TABLE = 0x020552A8,

    // SndSeqPlayer
    P_HANDLE = 0,
    P_GROUP = 4,
    P_GROUP_HEAP = 8,
    P_GROUP_NODE = 12,
    P_LIST_NODE = 20,
    P_FADE = 28,
    P_STATE = 44,
    P_CONFIRMED = 45,
    P_PAUSED = 46,
    P_START_PENDING = 47,
    P_TAG = 48,
    P_KIND = 52,
    P_ID = 56,
    P_INDEX = 58,
    P_DRIVER = 60,
    P_PRIO = 61,
    P_SENT_ATTEN = 62,
    P_SEQ_VOLUME = 64,
    P_VOLUME = 65,

    // SndPlayerGroup
    G_PLAYERS = 0,
    G_COUNT = 8,
    G_HEAPS = 12,
    G_LIMIT = 24,
    G_CHANNELS = 28,
    G_VOLUME = 32,

    // SndGroupHeap
    GH_HEAP = 8,
    GH_OWNER = 12,
    GH_GROUP = 16,

    STATE_FREE = 0,
    STATE_PLAYING = 1,
    STATE_FADING = 2,
    SILENT_ATTENUATION = 0xFFFFFD2D,  // -723
};

inline u32 group_at(u32 n) { return GROUPS + GROUP_SIZE * n; }
inline u32 player_at(u32 i) { return SEQ_PLAYERS + SEQ_PLAYER_SIZE * i; }
inline i32 attenuation(u32 volume) { return (i16)mem_read16(ATTENUATION_TABLE + 2 * volume); }

// Files `player` in `list` in front of the first entry of higher priority
// (so the list stays ascending and the newest comes last among equals).
// The two calls return to `ret_next` and `ret_insert`.
void insert_by_priority(CpuContext *ctx, auto site_, u32 list, u32 player, u32 ret_next, u32 ret_insert) {
    const u32 prio = mem_read8(player + P_PRIO);
    u32 at = 0;
    for (;;) {
        LOOP_BACK();
        R(0) = list;
        R(1) = at;
        CALL(obj_list_next, ret_next);
        at = R(0);
        if (at == 0 || mem_read8(at + P_PRIO) > prio) break;
    }
    R(0) = list;
    R(1) = at;
    R(2) = player;
    CALL(obj_list_insert, ret_insert);
}
}  // namespace

// ---- Players and groups ---------------------------------------------------------

GUEST_FN(main, 0x0201F97C, ARM, snd_players_init) {
    PUSH(4, LR);
    R(0) = PRIO_LIST;
    R(1) = P_LIST_NODE;
    CALL(obj_list_init);
    R(0) = FREE_LIST;
    R(1) = P_LIST_NODE;
    CALL(obj_list_init);
    for (R(4) = 0; R(4) < SEQ_PLAYER_COUNT; R(4)++) {
        LOOP_BACK();
        const u32 p = player_at(R(4));
        mem_write8(p + P_STATE, STATE_FREE);
        mem_write8(p + P_DRIVER, (u8)R(4));
        R(0) = FREE_LIST;
        R(1) = p;
        CALL(obj_list_append);
    }
    for (R(4) = 0; R(4) < GROUP_COUNT; R(4)++) {
        LOOP_BACK();
        const u32 g = group_at(R(4));
        R(0) = g + G_PLAYERS;
        R(1) = P_GROUP_NODE;
        CALL(obj_list_init);
        R(0) = g + G_HEAPS;
        R(1) = 0;
        CALL(obj_list_init);
        mem_write8(g + G_VOLUME, 127);
        mem_write32(g + G_LIMIT, 1);
        mem_write32(g + G_CHANNELS, 0);
    }
    POP_RETURN();
}

// r0 = handle, r1 = group number, r2 = priority: a player for a new sound,
// tied to the handle, or 0 when the sound must give way. A handle that held
// a sound lets it play on without a handle.
GUEST_FN(main, 0x0201FB94, ARM, snd_handle_alloc_seq) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = group_at(R(1));
    R(6) = R(2) & 0xFF;
    if (mem_read32(R(4)) != 0) {
        R(0) = R(4);
        CALL(snd_handle_release);
    }
    if (mem_read16(R(5) + G_COUNT) >= mem_read32(R(5) + G_LIMIT)) {
        R(7) = mem_read32(R(5) + G_PLAYERS);  // the group's lowest priority
        if (R(7) == 0 || R(6) < mem_read8(R(7) + P_PRIO)) {
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = R(7);
        CALL(snd_seq_stop_now);
    }
    R(0) = R(6);
    CALL(snd_seq_alloc);
    R(7) = R(0);
    if (R(7) == 0) POP_RETURN();
    R(0) = R(5);
    R(1) = R(7);
    CALL(snd_group_insert_seq);
    mem_write32(R(7) + P_HANDLE, R(4));
    mem_write32(R(4), R(7));
    R(0) = R(7);
    POP_RETURN();
}

// r0 = priority: a free player, or the lowest one in use stopped and taken
// when the new priority is not lower; 0 otherwise.
GUEST_FN(main, 0x0201FE74, ARM, snd_seq_alloc) {
    PUSH(4, 5, LR);
    R(5) = R(0) & 0xFF;
    R(4) = mem_read32(FREE_LIST);
    if (R(4) == 0) {
        R(4) = mem_read32(PRIO_LIST);
        if (R(4) == 0 || R(5) < mem_read8(R(4) + P_PRIO)) {
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = R(4);
        CALL(snd_seq_stop_now);
    }
    R(0) = FREE_LIST;
    R(1) = R(4);
    CALL(obj_list_remove);
    mem_write8(R(4) + P_PRIO, (u8)R(5));
    R(0) = R(4);
    CALL(snd_prio_insert_seq);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0201FD98, ARM, snd_group_insert_seq) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    mem_write32(R(5) + P_GROUP, R(4));
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    insert_by_priority(ctx, site_, R(4) + G_PLAYERS, R(5), r1, r2);
    POP_RETURN();
}

GUEST_FN(main, 0x0201FDE8, ARM, snd_prio_insert_seq) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 r1 = NEXT_SITE(), r2 = NEXT_SITE();
    insert_by_priority(ctx, site_, PRIO_LIST, R(4), r1, r2);
    POP_RETURN();
}

// r0 = group number, r1 = player: the group's first free private heap,
// emptied and given to the player; 0 when the group has none free.
GUEST_FN(main, 0x0201FCFC, ARM, snd_seq_take_group_heap) {
    PUSH(4-6, LR);
    R(4) = group_at(R(0));
    R(5) = R(1);
    R(6) = mem_read32(R(4) + G_HEAPS);
    if (R(6) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4) + G_HEAPS;
    R(1) = R(6);
    CALL(obj_list_remove);
    mem_write32(R(6) + GH_OWNER, R(5));
    mem_write32(R(5) + P_GROUP_HEAP, R(6));
    R(0) = mem_read32(R(6) + GH_HEAP);
    CALL(snd_heap_clear);
    R(0) = mem_read32(R(6) + GH_HEAP);
    POP_RETURN();
}

// r0 = player, r1 = sequence data, r2 = start offset, r3 = bank: the prepare
// goes to the driver now; the start follows at the next frame step, so it
// always reaches the driver after the prepare.
GUEST_FN(main, 0x0201FC38, ARM, snd_seq_prepare) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read8(R(4) + P_DRIVER);
    CALL(snd_cmd_prepare_seq);
    const u32 mask = mem_read32(mem_read32(R(4) + P_GROUP) + G_CHANNELS);
    if (mask != 0) {
        R(0) = mem_read8(R(4) + P_DRIVER);
        R(1) = 0xFFFF;
        R(2) = mask;
        CALL(snd_cmd_track_channels);
    }
    R(0) = R(4);
    CALL(snd_seq_reset_params);
    CALL(snd_cmd_current_tag);
    mem_write32(R(4) + P_TAG, R(0));
    mem_write8(R(4) + P_START_PENDING, 1);
    mem_write8(R(4) + P_STATE, STATE_PLAYING);
    POP_RETURN();
}

// The per-sound fields to their defaults; the fade comes up to full volume
// in one frame step.
GUEST_FN(main, 0x0201FD50, ARM, snd_seq_reset_params) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write8(R(4) + P_PAUSED, 0);
    mem_write8(R(4) + P_CONFIRMED, 0);
    mem_write8(R(4) + P_START_PENDING, 0);
    mem_write16(R(4) + P_KIND, 0);
    mem_write16(R(4) + P_SENT_ATTEN, 0);
    mem_write8(R(4) + P_SEQ_VOLUME, 127);
    mem_write8(R(4) + P_VOLUME, 127);
    R(0) = R(4) + P_FADE;
    CALL(snd_ramp_init);
    R(0) = R(4) + P_FADE;
    R(1) = 0x7F00;
    R(2) = 1;
    CALL(snd_ramp_set);
    POP_RETURN();
}

// Once a frame: notices ended sequences, runs the fades, sends changed
// volumes and the pending starts.
GUEST_FN(main, 0x0201FA30, ARM, snd_seqs_update) {
    PUSH(4-7, LR);
    CALL(snd_driver_player_status);
    R(6) = R(0);  // driver player status
    R(0) = PRIO_LIST;
    R(1) = 0;
    CALL(obj_list_next);
    R(4) = R(0);
    while (R(4) != 0) {
        LOOP_BACK();
        // The next one first: this one may leave the list.
        R(0) = PRIO_LIST;
        R(1) = R(4);
        CALL(obj_list_next);
        R(5) = R(0);
        const u32 driver = mem_read8(R(4) + P_DRIVER);

        if (mem_read8(R(4) + P_CONFIRMED) == 0) {
            R(0) = mem_read32(R(4) + P_TAG);
            CALL(snd_cmd_is_done);
            if (R(0) != 0) mem_write8(R(4) + P_CONFIRMED, 1);
        }
        if (mem_read8(R(4) + P_CONFIRMED) == 1 && (R(6) & lsl_reg(1, driver)) == 0) {
            R(0) = R(4);
            CALL(snd_seq_release);
            R(4) = R(5);
            continue;
        }

        R(0) = R(4) + P_FADE;
        CALL(snd_ramp_step);
        R(0) = R(4) + P_FADE;
        CALL(snd_ramp_get);
        const u32 group = mem_read32(R(4) + P_GROUP);
        i32 a = attenuation(mem_read8(group + G_VOLUME)) + attenuation(mem_read8(R(4) + P_VOLUME)) +
                attenuation(mem_read8(R(4) + P_SEQ_VOLUME)) + attenuation((u32)((i32)R(0) >> 8));
        if (a < -32768) a = -32768;
        if (a > 32767) a = 32767;
        if (a != (i16)mem_read16(R(4) + P_SENT_ATTEN)) {
            R(0) = driver;
            R(1) = (u32)a;
            CALL(snd_cmd_player_volume);
            mem_write16(R(4) + P_SENT_ATTEN, (u16)a);
        }

        if (mem_read8(R(4) + P_STATE) == STATE_FADING) {
            R(0) = R(4) + P_FADE;
            CALL(snd_ramp_is_done);
            if (R(0) != 0) {
                R(0) = R(4);
                CALL(snd_seq_stop_now);
            }
        }
        if (mem_read8(R(4) + P_START_PENDING) != 0) {
            R(0) = driver;
            CALL(snd_cmd_start_prepared_seq);
            mem_write8(R(4) + P_START_PENDING, 0);
        }
        R(4) = R(5);
    }
    POP_RETURN();
}

// r0 = player, r1 = frames: a fade to silence, then the stop; 0 frames stops
// at once. A fading sound has priority 0, so any new sound may take it.
GUEST_FN(main, 0x0201FC88, ARM, snd_seq_stop) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(4) == 0 || mem_read8(R(4) + P_STATE) == STATE_FREE) POP_RETURN();
    if (R(5) == 0) {
        R(0) = R(4);
        CALL(snd_seq_stop_now);
        POP_RETURN();
    }
    R(0) = R(4) + P_FADE;
    R(1) = 0;
    R(2) = R(5);
    CALL(snd_ramp_set);
    R(0) = R(4);
    R(1) = 0;
    CALL(snd_seq_set_priority);
    mem_write8(R(4) + P_STATE, STATE_FADING);
    POP_RETURN();
}

GUEST_FN(main, 0x0201FE3C, ARM, snd_seq_stop_now) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + P_STATE) == STATE_FADING) {
        R(0) = mem_read8(R(4) + P_DRIVER);
        R(1) = SILENT_ATTENUATION;
        CALL(snd_cmd_player_volume);
    }
    R(0) = mem_read8(R(4) + P_DRIVER);
    CALL(snd_cmd_stop_seq);
    R(0) = R(4);
    CALL(snd_seq_release);
    POP_RETURN();
}

// Back to the free list: the handle, the group and the private heap let go.
GUEST_FN(main, 0x0201FEDC, ARM, snd_seq_release) {
    PUSH(4-6, LR);
    R(4) = R(0);
    const u32 handle = mem_read32(R(4) + P_HANDLE);
    if (handle != 0) {
        mem_write32(handle, 0);
        mem_write32(R(4) + P_HANDLE, 0);
    }
    R(5) = mem_read32(R(4) + P_GROUP);
    if (R(5) != 0) {
        R(0) = R(5) + G_PLAYERS;
        R(1) = R(4);
        CALL(obj_list_remove);
        mem_write32(R(4) + P_GROUP, 0);
    }
    R(6) = mem_read32(R(4) + P_GROUP_HEAP);
    if (R(6) != 0) {
        // Back to the free list of the group it came from; its contents stay
        // until it is taken again.
        R(0) = group_at(mem_read32(R(6) + GH_GROUP)) + G_HEAPS;
        R(1) = R(6);
        CALL(obj_list_append);
        mem_write32(R(6) + GH_OWNER, 0);
        mem_write32(R(4) + P_GROUP_HEAP, 0);
    }
    R(0) = PRIO_LIST;
    R(1) = R(4);
    CALL(obj_list_remove);
    R(0) = FREE_LIST;
    R(1) = R(4);
    CALL(obj_list_append);
    mem_write8(R(4) + P_STATE, STATE_FREE);
    POP_RETURN();
}

GUEST_FN(main, 0x0201FC2C, ARM, snd_seq_release_veneer) { TAIL(snd_seq_release); }

GUEST_FN(main, 0x0201FCD4, ARM, snd_seq_pause) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (R(4) == 0 || R(5) == mem_read8(R(4) + P_PAUSED)) POP_RETURN();
    R(0) = mem_read8(R(4) + P_DRIVER);
    R(1) = R(5);
    CALL(snd_cmd_pause_seq);
    mem_write8(R(4) + P_PAUSED, (u8)R(5));
    POP_RETURN();
}

GUEST_FN(main, 0x0201FFB0, ARM, snd_seq_set_priority) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = mem_read32(R(4) + P_GROUP);
    if (R(6) != 0) {
        R(0) = R(6) + G_PLAYERS;
        R(1) = R(4);
        CALL(obj_list_remove);
    }
    R(0) = PRIO_LIST;
    R(1) = R(4);
    CALL(obj_list_remove);
    mem_write8(R(4) + P_PRIO, (u8)R(5));
    if (R(6) != 0) {
        R(0) = R(6);
        R(1) = R(4);
        CALL(snd_group_insert_seq);
    }
    R(0) = R(4);
    CALL(snd_prio_insert_seq);
    POP_RETURN();
}

namespace {
// snd_seq_stop(player, frames) on every player in use that `pick` accepts,
// in record order. The call returns to `ret`.
template <typename Pick>
void stop_where(CpuContext *ctx, auto site_, u32 frames, u32 ret, Pick pick) {
    for (u32 i = 0; i < SEQ_PLAYER_COUNT; i++) {
        LOOP_BACK();
        const u32 p = player_at(i);
        if (mem_read8(p + P_STATE) == STATE_FREE || !pick(p)) continue;
        R(0) = p;
        R(1) = frames;
        CALL(snd_seq_stop, ret);
    }
}
}  // namespace

GUEST_FN(main, 0x0201F5F4, ARM, snd_group_stop_all) {
    PUSH(4-6, LR);
    const u32 group = group_at(R(0));
    stop_where(ctx, site_, R(1), NEXT_SITE(), [&](u32 p) { return mem_read32(p + P_GROUP) == group; });
    POP_RETURN();
}

GUEST_FN(main, 0x0201F650, ARM, snd_stop_arc_seq) {
    PUSH(4-7, LR);
    const u32 arc = R(0) & 0xFFFF, index = R(1) & 0xFFFF;
    stop_where(ctx, site_, R(2), NEXT_SITE(), [&](u32 p) {
        return mem_read16(p + P_KIND) == 2 && mem_read16(p + P_ID) == arc && mem_read16(p + P_INDEX) == index;
    });
    POP_RETURN();
}

GUEST_FN(main, 0x0201F6B4, ARM, snd_stop_all_seqs) {
    PUSH(4, 5, LR);
    stop_where(ctx, site_, R(0), NEXT_SITE(), [](u32) { return true; });
    POP_RETURN();
}

GUEST_FN(main, 0x0201F730, ARM, snd_group_count_playing) {
    R(0) = mem_read16(group_at(R(0)) + G_COUNT);
    RETURN();
}

GUEST_FN(main, 0x0201F748, ARM, snd_count_playing_arc_seq) {
    const u32 arc = R(0) & 0xFFFF, index = R(1) & 0xFFFF;
    u32 count = 0;
    for (u32 p = mem_read32(PRIO_LIST); p != 0; p = mem_read32(p + P_LIST_NODE + 4)) {
        LOOP_BACK();
        if (mem_read16(p + P_KIND) == 2 && mem_read16(p + P_ID) == arc && mem_read16(p + P_INDEX) == index) count++;
    }
    R(0) = count;
    RETURN();
}

GUEST_FN(main, 0x0201F500, ARM, snd_group_set_volume) {
    mem_write8(group_at(R(0)) + G_VOLUME, (u8)R(1));
    RETURN();
}

GUEST_FN(main, 0x0201F518, ARM, snd_group_set_limit) {
    mem_write32(group_at(R(0)) + G_LIMIT, R(1) & 0xFFFF);
    RETURN();
}

GUEST_FN(main, 0x0201F538, ARM, snd_group_set_channels) {
    mem_write32(group_at(R(0)) + G_CHANNELS, R(1));
    RETURN();
}

// r0 = group number, r1 = SndHeap, r2 = size: a private heap of that size in
// a block of the heap, on the group's free list; 0 when it cannot be had.
GUEST_FN(main, 0x0201F550, ARM, snd_group_create_heap) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(6) = R(2);
    SP_ALLOC(8);
    mem_write32(SP, 0);
    R(0) = R(1);
    R(1) = R(6) + 20;
    R(2) = FN_PTR(snd_group_heap_on_release);
    R(3) = 0;
    CALL(snd_heap_alloc);
    SP_FREE(8);
    R(5) = R(0);
    if (R(5) == 0) POP_RETURN();
    mem_write32(R(5) + GH_HEAP, 0);
    mem_write32(R(5) + GH_OWNER, 0);
    mem_write32(R(5) + GH_GROUP, R(4));
    R(0) = R(5) + 20;
    R(1) = R(6);
    CALL(snd_heap_create);
    if (R(0) == 0) POP_RETURN();
    mem_write32(R(5) + GH_HEAP, R(0));
    R(0) = group_at(R(4)) + G_HEAPS;
    R(1) = R(5);
    CALL(obj_list_append);
    R(0) = 1;
    POP_RETURN();
}

// Release callback of a private heap's block: the inner heap goes, and so
// does every reference to the block. A block whose inner heap could not be
// made was never filed in its group's list and is left out of it.
GUEST_FN(main, 0x0201FF60, ARM, snd_group_heap_on_release) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 inner = mem_read32(R(4) + GH_HEAP);
    if (inner != 0) {
        R(0) = inner;
        CALL(snd_heap_destroy);
    }
    const u32 owner = mem_read32(R(4) + GH_OWNER);
    if (owner != 0) {
        mem_write32(owner + P_GROUP_HEAP, 0);
    } else if (inner != 0) {
        R(0) = group_at(mem_read32(R(4) + GH_GROUP)) + G_HEAPS;
        R(1) = R(4);
        CALL(obj_list_remove);
    }
    POP_RETURN();
}

// ---- Handles -------------------------------------------------------------------------

GUEST_FN(main, 0x0201F704, ARM, snd_handle_init) {
    mem_write32(R(0), 0);
    RETURN();
}

// The sound plays on without a handle.
GUEST_FN(main, 0x0201F710, ARM, snd_handle_release) {
    const u32 player = mem_read32(R(0));
    if (player != 0) {
        mem_write32(player + P_HANDLE, 0);
        mem_write32(R(0), 0);
    }
    RETURN();
}

GUEST_FN(main, 0x0201F5E4, ARM, snd_handle_stop) {
    R(0) = mem_read32(R(0));
    TAIL(snd_seq_stop);
}

GUEST_FN(main, 0x0201F6F4, ARM, snd_handle_pause) {
    R(0) = mem_read32(R(0));
    TAIL(snd_seq_pause);
}

// r0 = handle, r1 = volume 0-127, r2 = frames: a fade from where the volume
// is now; a sound fading out to stop keeps fading.
GUEST_FN(main, 0x0201F7D0, ARM, snd_handle_move_volume) {
    const u32 player = mem_read32(R(0));
    if (player == 0 || mem_read8(player + P_STATE) == STATE_FADING) RETURN();
    R(0) = player + P_FADE;
    R(1) = R(1) << 8;
    TAIL(snd_ramp_set);
}

GUEST_FN(main, 0x0201F7A8, ARM, snd_handle_set_volume) {
    const u32 player = mem_read32(R(0));
    if (player != 0) mem_write8(player + P_VOLUME, (u8)R(1));
    RETURN();
}

GUEST_FN(main, 0x0201F7BC, ARM, snd_handle_set_seq_volume) {
    const u32 player = mem_read32(R(0));
    if (player != 0) mem_write8(player + P_SEQ_VOLUME, (u8)R(1));
    RETURN();
}

GUEST_FN(main, 0x0201F91C, ARM, snd_handle_get_seq_number) {
    const u32 player = mem_read32(R(0));
    R(0) = player != 0 && mem_read16(player + P_KIND) == 1 ? mem_read16(player + P_ID) : 0xFFFFFFFFu;
    RETURN();
}

GUEST_FN(main, 0x0201F8CC, ARM, snd_handle_set_seq_number) {
    const u32 player = mem_read32(R(0));
    if (player != 0) {
        mem_write16(player + P_KIND, 1);
        mem_write16(player + P_ID, (u16)R(1));
    }
    RETURN();
}

GUEST_FN(main, 0x0201F8F0, ARM, snd_handle_set_arc_seq) {
    const u32 player = mem_read32(R(0));
    if (player != 0) {
        mem_write16(player + P_KIND, 2);
        mem_write16(player + P_ID, (u16)R(1));
        mem_write16(player + P_INDEX, (u16)R(2));
    }
    RETURN();
}

GUEST_FN(main, 0x0201F944, ARM, snd_handle_set_variable) {
    PUSH(LR);
    const u32 player = mem_read32(R(0));
    if (player == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = mem_read8(player + P_DRIVER);
    CALL(snd_cmd_player_variable);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0201F96C, ARM, snd_set_global_variable) {
    PUSH(LR);
    CALL(snd_cmd_global_variable);
    R(0) = 1;
    POP_RETURN();
}

// The driver-owned parameters: r0 = handle, the rest passed on with the
// driver player in place of the handle.
GUEST_FN(main, 0x0201F7FC, ARM, snd_handle_set_channel_prio) {
    const u32 player = mem_read32(R(0));
    if (player == 0) RETURN();
    R(0) = mem_read8(player + P_DRIVER);
    TAIL(snd_cmd_player_channel_prio);
}

GUEST_FN(main, 0x0201F8AC, ARM, snd_handle_set_tempo) {
    const u32 player = mem_read32(R(0));
    if (player == 0) RETURN();
    R(0) = mem_read8(player + P_DRIVER);
    TAIL(snd_cmd_player_tempo);
}

GUEST_FN(main, 0x0201F81C, ARM, snd_handle_mute_tracks) {
    const u32 player = mem_read32(R(0));
    if (player == 0) RETURN();
    R(0) = mem_read8(player + P_DRIVER);
    TAIL(snd_cmd_mute_tracks);
}

GUEST_FN(main, 0x0201F83C, ARM, snd_handle_set_track_volume) {
    const u32 player = mem_read32(R(0));
    if (player == 0) RETURN();
    R(0) = mem_read8(player + P_DRIVER);
    R(2) = (u32)attenuation(R(2));
    TAIL(snd_cmd_track_volume);
}

GUEST_FN(main, 0x0201F86C, ARM, snd_handle_set_track_pitch) {
    const u32 player = mem_read32(R(0));
    if (player == 0) RETURN();
    R(0) = mem_read8(player + P_DRIVER);
    TAIL(snd_cmd_track_pitch);
}

GUEST_FN(main, 0x0201F88C, ARM, snd_handle_set_track_pan) {
    const u32 player = mem_read32(R(0));
    if (player == 0) RETURN();
    R(0) = mem_read8(player + P_DRIVER);
    TAIL(snd_cmd_track_pan);
}
