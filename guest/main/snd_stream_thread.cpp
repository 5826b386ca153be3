// How stream players reach their files (through a file handle of their own
// on the archive file, or by copies from a file already in memory), and the
// stream thread that carries out the fill requests the channel streams
// queue at interrupt time, at most two per player.
#include "guest.h"

GUEST_ALIAS(fs_cancel_file, fs_cancel);

namespace {
enum : u32 {
    REQUEST_FREE_LIST = 0x02061548,
    STREAM_THREAD = 0x02061554,
    T_STACK_TOP = 1216,
    T_WAIT_QUEUE = 1216,
    T_MUTEX = 1224,
    T_QUEUE = 1248,

    S_FILE = 92,
    S_BASE = 164,
    S_HEADER = 168,
    S_QUEUED = 284,
    S_OPEN = 356,

    Q_PLAYER = 8,
    Q_STATUS = 12,
    Q_CHANNELS = 16,
    Q_BUFFERS = 20,
    Q_LENGTH = 44,
};
}  // namespace

// ---- Access functions ------------------------------------------------------------------

// r0 = player, r1 = file id: copies when the file lies in memory, reads
// through the archive file otherwise.
GUEST_FN(main, 0x02022D94, ARM, snd_stream_select_access) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(1);
    CALL(snd_arc_file_address);
    const bool memory = R(0) != 0;
    const u32 set[4] = {
        memory ? FN_PTR(snd_stream_mem_open) : FN_PTR(snd_stream_file_open),
        memory ? FN_PTR(snd_stream_mem_close) : FN_PTR(snd_stream_file_close),
        memory ? FN_PTR(snd_stream_mem_read) : FN_PTR(snd_stream_file_read),
        memory ? FN_PTR(snd_stream_mem_cancel) : FN_PTR(snd_stream_file_cancel),
    };
    for (u32 i = 0; i < 4; i++) mem_write32(R(4) + S_OPEN + 4 * i, set[i]);
    POP_RETURN();
}

// r0 = player, r1 = file id: the stream file's header, and a handle of the
// player's own on the archive file. 1, or 0 when either fails.
GUEST_FN(main, 0x02022E14, ARM, snd_stream_file_open) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(0) = R(5);
    R(1) = R(4) + S_HEADER;
    R(2) = 64;
    R(3) = 0;
    CALL(snd_arc_read_file);
    if (R(0) != 64) {
        R(0) = 0;
        POP_RETURN();
    }
    const u32 ref = SP_ALLOC(8);
    R(0) = ref;
    CALL(snd_arc_get_file_ref);
    R(0) = R(4) + S_FILE;
    R(1) = mem_read32(ref);
    R(2) = mem_read32(ref + 4);
    SP_FREE(8);
    CALL(fs_open_file_by_id);
    if (R(0) == 0) POP_RETURN();
    R(0) = R(5);
    CALL(snd_arc_file_offset);
    mem_write32(R(4) + S_BASE, R(0));
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02022E88, ARM, snd_stream_file_close) {
    R(0) = R(0) + S_FILE;
    TAIL(fs_close_file);
}

// r0 = player, r1 = destination, r2 = byte count, r3 = position in the
// stream file: the bytes read.
GUEST_FN(main, 0x02022E98, ARM, snd_stream_file_read) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(0) = R(4) + S_FILE;
    R(1) = mem_read32(R(4) + S_BASE) + R(3);
    R(2) = 0;
    CALL(fs_seek_file);
    R(0) = R(4) + S_FILE;
    R(1) = R(5);
    R(2) = R(6);
    CALL(fs_read_file);
    POP_RETURN();
}

GUEST_FN(main, 0x02022ED0, ARM, snd_stream_file_cancel) {
    R(0) = R(0) + S_FILE;
    TAIL(fs_cancel_file);
}

GUEST_FN(main, 0x02022EE0, ARM, snd_stream_mem_open) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(1);
    CALL(snd_arc_file_address);
    mem_write32(R(4) + S_BASE, R(0));
    R(1) = R(4) + S_HEADER;
    R(2) = 64;
    CALL(cpu_copy8);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02022F08, ARM, snd_stream_mem_close) { RETURN(); }

GUEST_FN(main, 0x02022F0C, ARM, snd_stream_mem_read) {
    PUSH(4, LR);
    R(4) = R(2);
    R(0) = mem_read32(R(0) + S_BASE) + R(3);  // r1 stays the destination
    R(2) = R(4);
    CALL(cpu_copy8);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02022F28, ARM, snd_stream_mem_cancel) { RETURN(); }

// ---- Requests and the thread --------------------------------------------------------------

GUEST_FN(main, 0x020221E8, ARM, snd_stream_request_alloc) {
    PUSH(4, 5, LR);
    R(5) = IRQ_DISABLE();
    R(4) = mem_read32(REQUEST_FREE_LIST);
    if (R(4) != 0) {
        R(0) = REQUEST_FREE_LIST;
        R(1) = R(4);
        CALL(obj_list_remove);
    }
    IRQ_RESTORE(R(5));
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x02022228, ARM, snd_stream_request_free) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    R(0) = REQUEST_FREE_LIST;
    R(1) = R(4);
    CALL(obj_list_append);
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// r0 = queue: its oldest request, taken out, or 0.
GUEST_FN(main, 0x02022198, ARM, snd_stream_queue_pop) {
    PUSH(4-6, LR);
    R(6) = R(0);
    R(5) = IRQ_DISABLE();
    R(4) = mem_read32(R(6));
    if (R(4) != 0) {
        R(0) = R(6);
        R(1) = R(4);
        CALL(obj_list_remove);
        const u32 player = mem_read32(R(4) + Q_PLAYER);
        mem_write32(player + S_QUEUED, mem_read32(player + S_QUEUED) - 1);
    }
    IRQ_RESTORE(R(5));
    R(0) = R(4);
    POP_RETURN();
}

// r0 = queue, r1 = player: every request of the player back to the pool.
GUEST_FN(main, 0x02022128, ARM, snd_stream_queue_cancel) {
    PUSH(4-8, LR);
    R(6) = R(0);
    R(7) = R(1);
    R(8) = IRQ_DISABLE();
    R(4) = mem_read32(R(6));
    while (R(4) != 0) {
        LOOP_BACK();
        R(5) = mem_read32(R(4) + 4);  // next
        if (mem_read32(R(4) + Q_PLAYER) == R(7)) {
            R(0) = R(6);
            R(1) = R(4);
            CALL(obj_list_remove);
            R(0) = R(4);
            CALL(snd_stream_request_free);
        }
        R(4) = R(5);
    }
    IRQ_RESTORE(R(8));
    POP_RETURN();
}

// r0 = status, r1 = channel count, r2 = the buffer-address array, r3 =
// length; stack: wave format (unused), player. At interrupt time: queues a
// fill of the interval just played. A player with two requests waiting
// loses its oldest to silence; with the pool empty the interval is not
// filled but silenced the same way.
GUEST_FN(main, 0x020222F0, ARM, snd_stream_on_interval) {
    const u32 player = STACK_ARG(5);
    PUSH(4-9, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = player;
    const u32 queue = STREAM_THREAD + T_QUEUE;
    auto silence = [&](u32 count, u32 buffer_at, u32 length) {
        for (u32 c = 0; c < count; c++) {
            LOOP_BACK();
            R(0) = mem_read32(buffer_at + 4 * c);
            R(1) = 0;
            R(2) = length;
            CALL(cpu_fill8);
        }
    };
    if ((i32)mem_read32(R(8) + S_QUEUED) > 1) {
        u32 oldest = mem_read32(queue);
        while (oldest != 0 && mem_read32(oldest + Q_PLAYER) != R(8)) {
            LOOP_BACK();
            oldest = mem_read32(oldest + 4);
        }
        if (oldest != 0) {
            R(9) = oldest;
            silence(mem_read32(R(9) + Q_CHANNELS), R(9) + Q_BUFFERS, mem_read32(R(9) + Q_LENGTH));
            R(0) = queue;
            R(1) = R(9);
            CALL(obj_list_remove);
            mem_write32(R(8) + S_QUEUED, mem_read32(R(8) + S_QUEUED) - 1);
            R(0) = R(9);
            CALL(snd_stream_request_free);
        }
    }
    CALL(snd_stream_request_alloc);
    R(9) = R(0);
    if (R(9) == 0) {
        silence(R(5), R(6), R(7));
        POP_RETURN();
    }
    mem_write32(R(9) + Q_PLAYER, R(8));
    mem_write32(R(9) + Q_STATUS, R(4));
    mem_write32(R(9) + Q_CHANNELS, R(5));
    for (u32 c = 0; c < R(5); c++) {
        LOOP_BACK();
        mem_write32(R(9) + Q_BUFFERS + 4 * c, mem_read32(R(6) + 4 * c));
    }
    mem_write32(R(9) + Q_LENGTH, R(7));
    mem_write32(R(8) + S_QUEUED, mem_read32(R(8) + S_QUEUED) + 1);
    R(0) = queue;
    R(1) = R(9);
    CALL(obj_list_append);
    R(0) = STREAM_THREAD + T_WAIT_QUEUE;
    CALL(os_wakeup_queue);
    POP_RETURN();
}

// r0 = the SndStreamThread record, r1 = priority.
GUEST_FN(main, 0x020220C8, ARM, snd_stream_thread_create) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 priority = R(1);
    SP_ALLOC(8);
    mem_write32(SP + 0, 1024);
    mem_write32(SP + 4, priority);
    R(0) = R(4);
    R(1) = FN_PTR(snd_stream_thread_main);
    R(2) = R(4);
    R(3) = R(4) + T_STACK_TOP;
    CALL(os_create_thread);
    SP_FREE(8);
    R(0) = R(4) + T_QUEUE;
    R(1) = 0;
    CALL(obj_list_init);
    R(0) = R(4) + T_MUTEX;
    CALL(os_init_mutex);
    mem_write32(R(4) + T_WAIT_QUEUE, 0);
    mem_write32(R(4) + T_WAIT_QUEUE + 4, 0);
    R(0) = R(4);
    CALL(os_wakeup_thread);
    POP_RETURN();
}

// The stream thread: sleeps until woken, then carries out every queued
// request, each under the thread's mutex.
GUEST_FN(main, 0x02022F2C, ARM, snd_stream_thread_main) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    for (;;) {
        LOOP_BACK();
        R(0) = R(4) + T_WAIT_QUEUE;
        CALL(os_sleep_thread);
        for (;;) {
            LOOP_BACK();
            R(0) = R(4) + T_MUTEX;
            CALL(os_lock_mutex);
            R(0) = R(4) + T_QUEUE;
            CALL(snd_stream_queue_pop);
            R(5) = R(0);
            if (R(5) == 0) {
                R(0) = R(4) + T_MUTEX;
                CALL(os_unlock_mutex);
                break;
            }
            R(0) = R(5);
            CALL(snd_stream_fill);
            R(0) = R(5);
            CALL(snd_stream_request_free);
            R(0) = R(4) + T_MUTEX;
            CALL(os_unlock_mutex);
        }
    }
}
