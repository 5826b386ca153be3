// The four stream players: long sounds played from the archive's stream
// files a quarter buffer at a time. A player's channel stream plays its ring
// buffer and reports each played quarter; the stream thread refills it. This
// file holds the players' start-up, preparation, start and stop, volume,
// the caller's handle, the frame step and the channel reservations.
#include "guest.h"

namespace {
enum : u32 {
    STARTED = 0x02060DDC,
    DECODE_MUTEX = 0x02060DE0,
    PLAYERS = 0x02060DF8,
    PLAYER_SIZE = 372,
    REQUESTS = 0x020613C8,
    REQUEST_FREE_LIST = 0x02061548,
    STREAM_THREAD = 0x02061554,
    THREAD_MUTEX = 0x02061A1C,
    THREAD_QUEUE = 0x02061A34,
    DECODE_BUFFER = 0x02061A40,
    DECODE_BUFFER_WORD = 0x027E05E8,
    ATTENUATION_TABLE = 0x020552A8,
    BUFFER_PER_CHANNEL = 2048,
    MAX_CHANNELS = 6,

    S_FILE = 92,
    S_ENCODING = 192,
    S_FILE_CHANNELS = 194,
    S_RATE = 196,
    S_TIMER = 198,
    S_RAMP = 232,
    S_FLAGS = 272,
    S_COUNTDOWN = 276,
    S_READY = 280,
    S_QUEUED = 284,
    S_RESERVED = 288,
    S_CHANNEL_COUNT = 292,
    S_CHANNELS = 294,
    S_BUFFER = 300,
    S_BUFFER_SIZE = 304,
    S_DATA_CALLBACK = 308,
    S_DATA_ARG = 312,
    S_NEXT_CALLBACK = 316,
    S_NEXT_ARG = 320,
    S_STREAM = 324,
    S_NUMBER = 328,
    S_HANDLE = 332,
    S_PRIORITY = 336,
    S_STREAM_VOLUME = 340,
    S_PLAYER_VOLUME = 344,
    S_SENT = 348,
    S_POSITION = 352,
    S_OPEN = 356,
    S_CLOSE = 360,
    S_CANCEL = 368,

    IN_USE = 1,
    PLAYING = 2,
    START_REQUESTED = 4,
    STOP_AT_END = 8,
    PREROLL = 16,
    END = 32,
    ONE_OUTPUT = 64,
};

inline u32 player_at(u32 n) { return PLAYERS + PLAYER_SIZE * n; }
inline i32 attenuation(u32 v) { return (i16)mem_read16(ATTENUATION_TABLE + 2 * v); }
inline void set_flags(u32 p, u32 set, u32 clear) {
    mem_write32(p + S_FLAGS, (mem_read32(p + S_FLAGS) & ~clear) | set);
}
}  // namespace

// r0 = thread priority, r1 = sound heap or 0: the stream system once; later
// calls only give the players new buffers.
GUEST_FN(main, 0x02021714, ARM, snd_stream_system_init) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    if (mem_read32(STARTED) != 0) {
        R(0) = R(5);
        CALL(snd_stream_alloc_buffers);
        POP_RETURN();
    }
    mem_write32(STARTED, 1);
    R(0) = REQUEST_FREE_LIST;
    R(1) = 0;
    CALL(obj_list_init);
    for (R(6) = 0; R(6) < 8; R(6)++) {
        LOOP_BACK();
        R(0) = REQUEST_FREE_LIST;
        R(1) = REQUESTS + 48 * R(6);
        CALL(obj_list_append);
    }
    R(0) = DECODE_MUTEX;
    CALL(os_init_mutex);
    mem_write32(DECODE_BUFFER_WORD, DECODE_BUFFER);
    for (R(6) = 0; R(6) < 4; R(6)++) {
        LOOP_BACK();
        const u32 p = player_at(R(6));
        set_flags(p, 0, IN_USE);
        R(0) = p + S_FILE;
        CALL(fs_init_file);
        R(0) = p;
        CALL(snd_chstream_init);
        mem_write32(p + S_NUMBER, R(6));
        mem_write8(p + S_CHANNEL_COUNT, 0);
        mem_write32(p + S_BUFFER, 0);
        mem_write32(p + S_BUFFER_SIZE, 0);
        mem_write32(p + S_RESERVED, 0);
    }
    R(0) = R(5);
    CALL(snd_stream_alloc_buffers);
    R(0) = STREAM_THREAD;
    R(1) = R(4);
    CALL(snd_stream_thread_create);
    POP_RETURN();
}

// r0 = heap or 0: each player's channels from the archive and, with a heap,
// a buffer of 2,048 bytes per channel. 0 when a buffer cannot be had.
GUEST_FN(main, 0x0202181C, ARM, snd_stream_alloc_buffers) {
    PUSH(4-7, LR);
    R(4) = R(0);
    for (R(5) = 0; R(5) < 4; R(5)++) {
        LOOP_BACK();
        const u32 p = player_at(R(5));
        R(0) = R(5);
        CALL(snd_arc_stream_channels);
        R(6) = R(0);
        if (R(6) == 0) continue;
        // The record has room for six channel numbers; a larger set is cut
        // there rather than written over the fields behind them.
        u32 count = mem_read8(R(6));
        if (count > MAX_CHANNELS) count = MAX_CHANNELS;
        mem_write8(p + S_CHANNEL_COUNT, (u8)count);
        for (u32 i = 0; i < count; i++) {
            LOOP_BACK();
            mem_write8(p + S_CHANNELS + i, mem_read8(R(6) + 1 + i));
        }
        if (R(4) == 0) continue;
        SP_ALLOC(8);
        mem_write32(SP, 0);
        R(0) = R(4);
        R(1) = count * BUFFER_PER_CHANNEL;
        R(2) = FN_PTR(snd_stream_on_buffer_release);
        R(3) = p;
        CALL(snd_heap_alloc);
        SP_FREE(8);
        R(7) = R(0);
        if (R(7) == 0) POP_RETURN();
        R(0) = p;
        CALL(snd_stream_player_stop_now);
        mem_write32(p + S_BUFFER, R(7));
        mem_write32(p + S_BUFFER_SIZE, count * BUFFER_PER_CHANNEL);
    }
    R(0) = 1;
    POP_RETURN();
}

// r0 = handle, r1 = stream number, r2 = start offset in ms.
GUEST_FN(main, 0x020218E4, ARM, snd_stream_prepare) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(5);
    CALL(snd_arc_stream_info);
    if (R(0) == 0) POP_RETURN();
    const u32 info = R(0);
    SP_ALLOC(24);
    const u32 args[6] = {R(5), R(6), 0, 0, 0, 0};
    for (u32 i = 0; i < 6; i++) mem_write32(SP + 4 * i, args[i]);
    R(0) = R(4);
    R(1) = info;
    R(2) = mem_read8(info + 6);
    R(3) = mem_read8(info + 5);
    CALL(snd_stream_player_prepare);
    SP_FREE(24);
    POP_RETURN();
}

GUEST_FN(main, 0x02021940, ARM, snd_stream_handle_start) {
    const u32 p = mem_read32(R(0));
    if (p != 0) set_flags(p, START_REQUESTED, 0);
    RETURN();
}

GUEST_FN(main, 0x02021960, ARM, snd_stream_start) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(snd_stream_prepare);
    if (R(0) == 0) POP_RETURN();
    R(0) = R(4);
    CALL(snd_stream_handle_start);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02021988, ARM, snd_stream_handle_stop) {
    R(0) = mem_read32(R(0));
    if (R(0) == 0) RETURN();
    TAIL(snd_stream_player_stop);
}

GUEST_FN(main, 0x020219A4, ARM, snd_stream_stop_all) {
    PUSH(4, 5, LR);
    R(5) = R(0);
    for (R(4) = 0; R(4) < 4; R(4)++) {
        LOOP_BACK();
        if ((mem_read32(player_at(R(4)) + S_FLAGS) & IN_USE) == 0) continue;
        R(0) = player_at(R(4));
        R(1) = R(5);
        CALL(snd_stream_player_stop);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020219E8, ARM, snd_stream_handle_move_volume) {
    const u32 p = mem_read32(R(0));
    if (p == 0 || (mem_read32(p + S_FLAGS) & STOP_AT_END)) RETURN();
    R(0) = p + S_RAMP;
    R(1) = R(1) << 8;
    TAIL(snd_ramp_set);
}

GUEST_FN(main, 0x02021A1C, ARM, snd_stream_handle_init) {
    mem_write32(R(0), 0);
    RETURN();
}

GUEST_FN(main, 0x02021A28, ARM, snd_stream_handle_release) {
    const u32 p = mem_read32(R(0));
    if (p != 0) {
        mem_write32(p + S_HANDLE, 0);
        mem_write32(R(0), 0);
    }
    RETURN();
}

// The position of the data read so far, in ms (up to one buffer ahead of
// what is heard); 0 for an unbound handle.
GUEST_FN(main, 0x02021A40, ARM, snd_stream_handle_position_ms) {
    const u32 p = mem_read32(R(0));
    if (p == 0) {
        R(0) = 0;
        RETURN();
    }
    const u32 rate = mem_read16(p + S_RATE);
    const u64 product = (u64)mem_read32(p + S_POSITION) * 1000;
    R(0) = rate == 0 ? 0 : (u32)(product / rate);
    RETURN();
}

GUEST_FN(main, 0x02021A7C, ARM, snd_stream_player_reserve_channels) {
    PUSH(LR);
    const u32 p = player_at(R(0));
    if (mem_read32(p + S_FLAGS) & IN_USE) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = p;
    R(1) = mem_read8(p + S_CHANNEL_COUNT);
    R(2) = p + S_CHANNELS;
    CALL(snd_stream_acquire_channels);
    POP_RETURN();
}

GUEST_FN(main, 0x02021AC4, ARM, snd_stream_player_release_channels) {
    R(0) = player_at(R(0));
    TAIL(snd_stream_release_channels);
}

// Once a frame: ended streams stop, requested starts begin once the buffer
// has been filled, and the volume follows the fade.
GUEST_FN(main, 0x02021AE0, ARM, snd_stream_update) {
    PUSH(4, 5, LR);
    for (R(5) = 0; R(5) < 4; R(5)++) {
        LOOP_BACK();
        R(4) = player_at(R(5));
        if ((mem_read32(R(4) + S_FLAGS) & IN_USE) == 0) continue;
        if (mem_read32(R(4) + S_COUNTDOWN) == 0) {
            R(0) = R(4);
            CALL(snd_stream_player_stop_now);
            continue;
        }
        if ((mem_read32(R(4) + S_FLAGS) & START_REQUESTED) && mem_read32(R(4) + S_READY) != 0) {
            R(0) = R(4);
            CALL(snd_chstream_start);
            set_flags(R(4), PLAYING, START_REQUESTED);
        }
        if ((mem_read32(R(4) + S_FLAGS) & PLAYING) == 0) continue;
        R(0) = R(4) + S_RAMP;
        CALL(snd_ramp_step);
        R(0) = R(4) + S_RAMP;
        CALL(snd_ramp_get);
        const i32 d = attenuation(mem_read32(R(4) + S_STREAM_VOLUME)) + attenuation((u32)((i32)R(0) >> 8)) +
                      attenuation(mem_read32(R(4) + S_PLAYER_VOLUME));
        if ((u32)d != mem_read32(R(4) + S_SENT)) {
            R(0) = R(4);
            R(1) = (u32)d;
            CALL(snd_chstream_set_volume);
            mem_write32(R(4) + S_SENT, (u32)d);
        }
        if (mem_read32(R(4) + S_FLAGS) & STOP_AT_END) {
            R(0) = R(4) + S_RAMP;
            CALL(snd_ramp_is_done);
            if (R(0) != 0) {
                R(0) = R(4);
                CALL(snd_stream_player_stop_now);
            }
        }
    }
    POP_RETURN();
}

// r0 = handle, r1 = player number, r2 = priority: the player bound to the
// handle, or 0 (no buffer, or a stream of higher priority plays there).
GUEST_FN(main, 0x02021BF0, ARM, snd_stream_player_alloc) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = player_at(R(1));
    R(6) = R(2);
    if (mem_read32(R(4)) != 0) {
        R(0) = R(4);
        CALL(snd_stream_handle_release);
    }
    if (mem_read32(R(5) + S_BUFFER) == 0) {
        R(0) = 0;
        POP_RETURN();
    }
    if (mem_read32(R(5) + S_FLAGS) & IN_USE) {
        if ((i32)R(6) < (i32)mem_read32(R(5) + S_PRIORITY)) {
            R(0) = 0;
            POP_RETURN();
        }
        R(0) = R(5);
        CALL(snd_stream_player_stop_now);
    }
    mem_write32(R(5) + S_PRIORITY, R(6));
    set_flags(R(5), IN_USE, 0);
    mem_write32(R(5) + S_HANDLE, R(4));
    mem_write32(R(4), R(5));
    R(0) = R(5);
    POP_RETURN();
}

GUEST_FN(main, 0x02021C7C, ARM, snd_stream_player_detach) {
    const u32 p = R(0);
    const u32 handle = mem_read32(p + S_HANDLE);
    if (handle != 0) {
        mem_write32(handle, 0);
        mem_write32(p + S_HANDLE, 0);
    }
    set_flags(p, 0, IN_USE | PLAYING | START_REQUESTED);
    RETURN();
}

// r0 = handle, r1 = SndArcStreamInfo, r2 = player number, r3 = priority;
// stack: stream number, start offset in ms, data callback, its argument,
// next-stream callback, its argument.
GUEST_FN(main, 0x02021CA8, ARM, snd_stream_player_prepare) {
    const u32 stream = STACK_ARG(4), offset_ms = STACK_ARG(5), data_cb = STACK_ARG(6), data_arg = STACK_ARG(7),
              next_cb = STACK_ARG(8), next_arg = STACK_ARG(9);
    PUSH(4-8, LR);
    R(5) = R(1);  // info
    R(1) = R(2);
    R(2) = R(3);
    CALL(snd_stream_player_alloc);
    R(4) = R(0);  // player
    if (R(4) == 0) POP_RETURN();
    auto give_up = [&](bool release, bool close) {
        if (release) {
            R(0) = R(4);
            CALL(snd_stream_release_channels);
        }
        if (close) {
            R(0) = R(4);
            CALL_REG(mem_read32(R(4) + S_CLOSE));
        }
        R(0) = R(4);
        CALL(snd_stream_player_detach);
        R(0) = 0;
    };
    R(0) = R(4);
    R(1) = mem_read32(R(5));
    CALL(snd_stream_select_access);
    R(0) = R(4);
    R(1) = mem_read32(R(5));
    CALL_REG(mem_read32(R(4) + S_OPEN));
    if (R(0) == 0) {
        give_up(false, false);
        POP_RETURN();
    }
    const u32 encoding = mem_read8(R(4) + S_ENCODING);
    // Only the three encodings have sizes; any other fails cleanly.
    if (encoding > 2) {
        give_up(false, true);
        POP_RETURN();
    }
    const u32 position = (u32)((u64)offset_ms * mem_read16(R(4) + S_RATE) / 1000);
    mem_write32(R(4) + S_POSITION, position);
    set_flags(R(4), position != 0 && encoding == 2 ? PREROLL : 0, PREROLL);
    mem_write32(R(4) + S_COUNTDOWN, 4);
    set_flags(R(4), 0, PLAYING | START_REQUESTED | STOP_AT_END | END);
    mem_write32(R(4) + S_READY, 0);
    mem_write32(R(4) + S_QUEUED, 0);
    mem_write32(R(4) + S_DATA_CALLBACK, data_cb);
    mem_write32(R(4) + S_DATA_ARG, data_arg);
    mem_write32(R(4) + S_NEXT_CALLBACK, next_cb);
    mem_write32(R(4) + S_NEXT_ARG, next_arg);
    mem_write32(R(4) + S_STREAM, stream);
    mem_write32(R(4) + S_SENT, 0);
    mem_write32(R(4) + S_STREAM_VOLUME, mem_read8(R(5) + 4));
    mem_write32(R(4) + S_PLAYER_VOLUME, 127);
    R(0) = R(4) + S_RAMP;
    CALL(snd_ramp_init);
    R(0) = R(4) + S_RAMP;
    R(1) = 0x7F00;
    R(2) = 1;
    CALL(snd_ramp_set);
    const u32 format = encoding == 0 ? 0 : 1;
    u32 c = (mem_read8(R(5) + 7) & 1) ? 2 : mem_read8(R(4) + S_FILE_CHANNELS);
    const u32 have = mem_read8(R(4) + S_CHANNEL_COUNT);
    if (c > have) c = have;
    set_flags(R(4), c == 1 ? ONE_OUTPUT : 0, ONE_OUTPUT);
    R(6) = c;
    R(0) = R(4);
    R(1) = R(6);
    R(2) = R(4) + S_CHANNELS;
    CALL(snd_stream_acquire_channels);
    if (R(0) == 0) {
        give_up(false, true);
        POP_RETURN();
    }
    const u32 part = udiv32(mem_read32(R(4) + S_BUFFER_SIZE) * R(6), have);
    SP_ALLOC(16);
    mem_write32(SP + 0, mem_read16(R(4) + S_TIMER));
    mem_write32(SP + 4, 4);
    mem_write32(SP + 8, FN_PTR(snd_stream_on_interval));
    mem_write32(SP + 12, R(4));
    R(0) = R(4);
    R(1) = format;
    R(2) = mem_read32(R(4) + S_BUFFER);
    R(3) = part;
    CALL(snd_chstream_setup);
    SP_FREE(16);
    if (R(0) == 0) {
        give_up(true, true);
        POP_RETURN();
    }
    if (R(6) == 2) {
        R(0) = R(4);
        R(1) = 0;
        R(2) = 0;
        CALL(snd_chstream_set_pan);
        R(0) = R(4);
        R(1) = 1;
        R(2) = 127;
        CALL(snd_chstream_set_pan);
    }
    R(0) = 1;
    POP_RETURN();
}

// r0 = player, r1 = frames: a fade and then the stop for a playing stream,
// else the stop at once. A fading stream has priority 0.
GUEST_FN(main, 0x02021F18, ARM, snd_stream_player_stop) {
    PUSH(4, LR);
    R(4) = R(0);
    if ((mem_read32(R(4) + S_FLAGS) & PLAYING) && R(1) != 0) {
        R(2) = R(1);
        R(0) = R(4) + S_RAMP;
        R(1) = 0;
        CALL(snd_ramp_set);
        set_flags(R(4), STOP_AT_END, 0);
        mem_write32(R(4) + S_PRIORITY, 0);
        POP_RETURN();
    }
    R(0) = R(4);
    CALL(snd_stream_player_stop_now);
    POP_RETURN();
}

// Under the stream thread's mutex, so a fill never runs into the close.
GUEST_FN(main, 0x02021F70, ARM, snd_stream_player_stop_now) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = THREAD_MUTEX;
    CALL(os_lock_mutex);
    if (mem_read32(R(4) + S_FLAGS) & PLAYING) {
        R(0) = R(4);
        CALL(snd_chstream_shutdown);
    }
    if (mem_read32(R(4) + S_FLAGS) & IN_USE) {
        R(0) = R(4);
        CALL_REG(mem_read32(R(4) + S_CANCEL));
    }
    R(0) = R(4);
    CALL(snd_stream_player_close);
    R(0) = THREAD_MUTEX;
    CALL(os_unlock_mutex);
    POP_RETURN();
}

GUEST_FN(main, 0x02022008, ARM, snd_stream_player_close) {
    PUSH(4, LR);
    R(4) = R(0);
    if ((mem_read32(R(4) + S_FLAGS) & IN_USE) == 0) POP_RETURN();
    R(0) = R(4);
    CALL(snd_stream_release_channels);
    R(0) = R(4);
    CALL_REG(mem_read32(R(4) + S_CLOSE));
    R(0) = THREAD_QUEUE;
    R(1) = R(4);
    CALL(snd_stream_queue_cancel);
    R(0) = R(4);
    CALL(snd_stream_player_detach);
    POP_RETURN();
}

GUEST_FN(main, 0x0202206C, ARM, snd_stream_acquire_channels) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read32(R(4) + S_RESERVED) == 0) {
        CALL(snd_chstream_alloc_channels);
        if (R(0) == 0) POP_RETURN();
    }
    mem_write32(R(4) + S_RESERVED, mem_read32(R(4) + S_RESERVED) + 1);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x020220A4, ARM, snd_stream_release_channels) {
    const u32 n = mem_read32(R(0) + S_RESERVED);
    if (n == 0) RETURN();
    mem_write32(R(0) + S_RESERVED, n - 1);
    if (n - 1 != 0) RETURN();
    TAIL(snd_chstream_free_channels);
}

// r0 = block, r1 = size, r2 = player: the player's buffer is going.
GUEST_FN(main, 0x02022254, ARM, snd_stream_on_buffer_release) {
    PUSH(4, LR);
    R(4) = R(2);
    if (R(0) != mem_read32(R(4) + S_BUFFER)) POP_RETURN();
    R(0) = THREAD_MUTEX;
    CALL(os_lock_mutex);
    R(0) = R(4);
    CALL(snd_stream_player_stop_now);
    mem_write32(R(4) + S_BUFFER, 0);
    mem_write32(R(4) + S_BUFFER_SIZE, 0);
    mem_write8(R(4) + S_CHANNEL_COUNT, 0);
    if ((i32)mem_read32(R(4) + S_RESERVED) > 0) {
        R(0) = R(4);
        CALL(snd_chstream_free_channels);
        mem_write32(R(4) + S_RESERVED, 0);
    }
    R(0) = THREAD_MUTEX;
    CALL(os_unlock_mutex);
    POP_RETURN();
}
