// The ARM9 side of the sound driver: 24-byte command records from a pool of
// 256, chained into lists and handed to the ARM7 by address as FIFO messages
// on tag 7. The ARM7 counts completed lists up in a shared work area; the
// ARM9 takes finished lists back in sending order and recycles their records.
// Tags number the flushed lists so callers can wait for theirs. The ARM7 also
// sends alarm notifications on tag 7 for eight callback slots.
//
// Records: +0 next, +4 code, +8 .. +20 arg0-arg3.
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    SND_INIT_FLAG = 0x02058EB0,
    SND_MUTEX = 0x02058EB4,
    SND_SHARED_PTR = 0x0205AA20,
    SND_SHARED = 0x02058F40,
    SND_SHARED_SIZE = 640,
    SND_POOL = 0x020591C0,
    SND_POOL_LAST = 0x0205A9A8,
    SND_POOL_SIZE = 6144,
    SND_RECORDS = 256,
    SND_RECORD_SIZE = 24,
    SND_ALARMS = 0x0205A9C0,  // 8 slots of 12 bytes: callback, argument, u8 sequence
    SND_ALARM_SLOTS = 8,

    // SndCommandWork
    SND_WORK = 0x02058EE0,
    W_FREE_HEAD = SND_WORK + 0,
    W_FINISHED = SND_WORK + 4,
    W_RESERVED_HEAD = SND_WORK + 8,
    W_RESERVED_TAIL = SND_WORK + 12,
    W_FREE_TAIL = SND_WORK + 16,
    W_RING_READ = SND_WORK + 20,
    W_RING_WRITE = SND_WORK + 24,
    W_IN_FLIGHT = SND_WORK + 28,
    W_CURRENT_TAG = SND_WORK + 32,
    W_RING = SND_WORK + 36,  // 9 words
    RING_LAST = 8,
    MAX_IN_FLIGHT = 8,

    SND_FIFO_TAG = 7,
    CODE_SHARED_WORK = 29,
};

// The sent-list ring's indices run 0-8.
inline u32 ring_next(u32 i) { return i + 1 > RING_LAST ? 0 : i + 1; }

// The common end of every builder: snd_queue_command(code, a0, a1, a2, a3)
// with a3 as the stack argument. Called between the builder's push of lr and
// its return.
void queue_with(CpuContext *ctx, auto site_, u32 code, u32 a0, u32 a1, u32 a2, u32 a3, u32 ret) {
    SP -= 4;
    mem_write32(SP, a3);
    R(0) = code;
    R(1) = a0;
    R(2) = a1;
    R(3) = a2;
    CALL(snd_queue_command, ret);
    SP += 4;
}

}  // namespace

// ---- Start-up ---------------------------------------------------------------

// Once: the sound mutex, the command machinery and the alarm slots.
GUEST_FN(main, 0x02009254, ARM, snd_init) {
    PUSH(LR);
    if (mem_read32(SND_INIT_FLAG) == 0) {
        mem_write32(SND_INIT_FLAG, 1);
        R(0) = SND_MUTEX;
        CALL(os_init_mutex, 0x02009278);
        CALL(snd_command_init, 0x0200927C);
        CALL(snd_alarm_init, 0x02009280);
    }
    POP_RETURN(0x02009288);
}

// Registers the tag 7 receiver, waits for the ARM7 driver, chains the pool
// into the free list, resets the counters and sends the first list: command
// 29 with the address of the shared work area.
GUEST_FN(main, 0x020092B4, ARM, snd_command_init) {
    PUSH(4, LR);
    CALL(snd_fifo_init, 0x020092BC);

    mem_write32(W_FREE_HEAD, SND_POOL);
    for (u32 i = 0; i < SND_RECORDS - 1; i++) {
        mem_write32(SND_POOL + SND_RECORD_SIZE * i, SND_POOL + SND_RECORD_SIZE * (i + 1));
        LOOP_BACK();
    }
    mem_write32(SND_POOL_LAST, 0);
    mem_write32(W_FREE_TAIL, SND_POOL_LAST);

    mem_write32(W_RESERVED_HEAD, 0);
    mem_write32(W_RESERVED_TAIL, 0);
    mem_write32(W_IN_FLIGHT, 0);
    mem_write32(W_RING_READ, 0);
    mem_write32(W_RING_WRITE, 0);
    mem_write32(W_CURRENT_TAG, 1);
    mem_write32(W_FINISHED, 0);

    mem_write32(SND_SHARED_PTR, SND_SHARED);
    R(0) = SND_SHARED;
    CALL(snd_shared_work_init, 0x02009338);

    R(0) = 1;
    CALL(snd_alloc_command, 0x02009344);
    R(4) = R(0);
    if (R(4) != 0) {
        mem_write32(R(4) + 4, CODE_SHARED_WORK);
        mem_write32(R(4) + 8, mem_read32(SND_SHARED_PTR));
        R(0) = R(4);
        CALL(snd_push_command, 0x02009368);
        R(0) = 1;
        CALL(snd_flush_commands, 0x02009370);
    }
    POP_RETURN(0x02009384);
}

// r0 = the shared work area: counters and status 0, the sixteen blocks and
// the last table -1, then written back so the ARM7 sees them.
GUEST_FN(main, 0x02009ADC, ARM, snd_shared_work_init) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4) + 4, 0);
    mem_write16(R(4) + 8, 0);
    mem_write16(R(4) + 10, 0);
    mem_write32(R(4) + 0, 0);
    for (u32 b = 0; b < 16; b++) {
        const u32 block = R(4) + 32 + 36 * b;
        mem_write32(block + 32, 0);
        for (u32 k = 0; k < 16; k++) {
            mem_write16(block + 2 * k, 0xFFFF);
            LOOP_BACK();
        }
        LOOP_BACK();
    }
    for (u32 k = 0; k < 16; k++) {
        mem_write16(R(4) + 608 + 2 * k, 0xFFFF);
        LOOP_BACK();
    }
    R(0) = R(4);
    R(1) = SND_SHARED_SIZE;
    CALL(dc_flush_range, 0x02009B4C);
    POP_RETURN(0x02009B50);
}

// Installs the tag 7 receiver and waits until the ARM7 driver listens on
// tag 7 too.
GUEST_FN(main, 0x020098B4, ARM, snd_fifo_init) {
    PUSH(LR);
    R(0) = SND_FIFO_TAG;
    R(1) = FN_PTR(snd_fifo_receiver);
    CALL(pxi_set_fifo_callback, 0x020098C4);
    CALL(snd_driver_available, 0x020098C8);
    if (R(0) != 0) {
        const u64 start = guest_wait_begin();
        for (;;) {
            R(0) = SND_FIFO_TAG;
            R(1) = 1;
            CALL(pxi_is_callback_ready, 0x020098D8);
            if (R(0) != 0) break;
            R(0) = 100;
            CALL(os_spin_wait, 0x020098E4);
            LOOP_BACK();
            guest_wait_round(start, "sound driver to register tag 7");
        }
    }
    POP_RETURN(0x020098F4);
}

// The tag 7 receiver: alarm notifications from the ARM7 (r1 = slot and
// sequence number). Runs inside the FIFO interrupt.
GUEST_FN(main, 0x02009890, ARM, snd_fifo_receiver) {
    PUSH(4, 5, LR);
    R(5) = R(1);
    R(4) = IRQ_DISABLE(0x0200989C);
    R(0) = R(5);
    CALL(snd_alarm_notify, 0x020098A4);
    IRQ_RESTORE(R(4), 0x020098AC);
    POP_RETURN(0x020098B0);
}

// The driver is always there: the only thing that could make it absent is
// debugging hardware, which this program never runs on.
GUEST_FN(main, 0x02009984, ARM, snd_driver_available) {
    R(0) = 1;
    RETURN_TO(LR, 0x020099B0);
}

// ---- Records and lists ----------------------------------------------------------

// r0 = code, r1-r3 = arg0-arg2, stack = arg3: one record filled and queued on
// the reserved list; dropped when no record can be had.
GUEST_FN(main, 0x02009210, ARM, snd_queue_command) {
    const u32 arg3 = mem_read32(SP);
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = arg3;
    R(0) = 1;
    CALL(snd_alloc_command, 0x02009228);
    if (R(0) != 0) {
        mem_write32(R(0) + 4, R(4));
        mem_write32(R(0) + 8, R(5));
        mem_write32(R(0) + 12, R(6));
        mem_write32(R(0) + 16, R(7));
        mem_write32(R(0) + 20, R(8));
        CALL(snd_push_command, 0x02009248);
    }
    POP_RETURN(0x0200924C);
}

// The head of the free list, unlinked (its next word is left as it was), or 0.
GUEST_FN(main, 0x0200993C, ARM, snd_take_free_command) {
    PUSH(4, 5, LR);
    R(5) = IRQ_DISABLE(0x02009944);
    R(4) = mem_read32(W_FREE_HEAD);
    if (R(4) != 0) {
        const u32 next = mem_read32(R(4));
        mem_write32(W_FREE_HEAD, next);
        if (next == 0) mem_write32(W_FREE_TAIL, 0);
    }
    IRQ_RESTORE(R(5), 0x02009974);
    R(0) = R(4);
    POP_RETURN(0x0200997C);
}

// r0 = record: appended to the reserved list.
GUEST_FN(main, 0x02009520, ARM, snd_push_command) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE(0x0200952C);
    const u32 tail = mem_read32(W_RESERVED_TAIL);
    if (tail == 0)
        mem_write32(W_RESERVED_HEAD, R(4));
    else
        mem_write32(tail, R(4));
    mem_write32(W_RESERVED_TAIL, R(4));
    mem_write32(R(4), 0);
    IRQ_RESTORE(R(5), 0x0200954C);
    POP_RETURN(0x02009550);
}

// r0 = flags. A free record, or 0. With bit 0 the routine waits for one:
// it takes back finished lists, sends what is reserved when nothing is in
// flight, asks the ARM7 to process, and then waits for the next finished list.
GUEST_FN(main, 0x02009498, ARM, snd_alloc_command) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(snd_driver_available, 0x020094A4);
    if (R(0) == 0) POP_RETURN(0x020094AC);
    CALL(snd_take_free_command, 0x020094B0);
    if (R(0) != 0) POP_RETURN(0x020094B8);
    if ((R(4) & 1) == 0) {
        R(0) = 0;
        POP_RETURN(0x020094C4);
    }

    CALL(snd_count_sent_commands, 0x020094C8);
    if ((i32)R(0) > 0) {
        do {
            R(0) = 0;
            CALL(snd_recv_reply, 0x020094D4);
            LOOP_BACK();
        } while (R(0) != 0);
        CALL(snd_take_free_command, 0x020094E0);
        if (R(0) != 0) POP_RETURN(0x020094E8);
    } else {
        R(0) = 1;
        CALL(snd_flush_commands, 0x020094F4);
    }

    CALL(snd_request_processing, 0x020094F8);
    do {
        R(0) = 1;
        CALL(snd_recv_reply, 0x02009504);
        CALL(snd_take_free_command, 0x02009508);
        LOOP_BACK();
    } while (R(0) == 0);
    POP_RETURN(0x0200951C);
}

// r0 = flags. Sends the reserved list to the ARM7 as one list with the
// current tag. 1 when it was sent (or nothing was reserved), 0 when it could
// not be sent now (eight lists in flight, or the FIFO refused the word); the
// records then stay reserved for the next flush. With bit 0 it waits until
// the list is sent, taking finished lists back meanwhile; with bit 1 a
// processing request follows a successful send.
GUEST_FN(main, 0x02009558, ARM, snd_flush_commands) {
    PUSH(4, 5, LR);
    R(5) = R(0);  // flags
    R(4) = IRQ_DISABLE(0x02009568);  // interrupt state

    auto restore = [&](u32 ret) {
        IRQ_RESTORE(R(4), ret);
    };

    if (mem_read32(W_RESERVED_HEAD) == 0) {
        restore(0x0200957C);
        R(0) = 1;
        POP_RETURN(0x02009584);
    }

    if (mem_read32(W_IN_FLIGHT) >= MAX_IN_FLIGHT) {
        if ((R(5) & 1) == 0) {
            restore(0x020095A0);
            R(0) = 0;
            POP_RETURN(0x020095A8);
        }
        do {
            R(0) = 1;
            CALL(snd_recv_reply, 0x020095B4);
            LOOP_BACK();
        } while (mem_read32(W_IN_FLIGHT) >= MAX_IN_FLIGHT);
        if (mem_read32(W_RESERVED_HEAD) == 0) {
            restore(0x020095D0);
            R(0) = 1;
            POP_RETURN(0x020095D8);
        }
    }

    R(0) = SND_POOL;
    R(1) = SND_POOL_SIZE;
    CALL(dc_flush_range, 0x020095E8);
    R(0) = SND_FIFO_TAG;
    R(1) = mem_read32(W_RESERVED_HEAD);
    R(2) = 0;
    CALL(pxi_send_word, 0x020095FC);
    if ((i32)R(0) < 0) {
        if ((R(5) & 1) == 0) {
            restore(0x0200960C);
            R(0) = 0;
            POP_RETURN(0x02009614);
        }
        // The FIFO is full (or in error): take back what the ARM7 has
        // finished and try again until the word goes out.
        const u64 start = guest_wait_begin();
        for (;;) {
            if (mem_read32(W_IN_FLIGHT) < MAX_IN_FLIGHT) {
                R(0) = SND_FIFO_TAG;
                R(1) = mem_read32(W_RESERVED_HEAD);
                R(2) = 0;
                CALL(pxi_send_word, 0x02009634);
                if ((i32)R(0) >= 0) break;
            }
            restore(0x02009640);
            R(0) = 0;
            CALL(snd_recv_reply, 0x02009648);
            R(4) = IRQ_DISABLE(0x0200964C);
            R(0) = SND_POOL;
            R(1) = SND_POOL_SIZE;
            CALL(dc_flush_range, 0x0200965C);
            if (mem_read32(W_RESERVED_HEAD) == 0) {
                restore(0x0200966C);
                R(0) = 1;
                POP_RETURN(0x02009674);
            }
            LOOP_BACK();
            guest_wait_round(start, "FIFO to take a sound command list");
        }
    }

    const u32 w = mem_read32(W_RING_WRITE);
    mem_write32(W_RING + 4 * w, mem_read32(W_RESERVED_HEAD));
    mem_write32(W_RING_WRITE, ring_next(w));
    mem_write32(W_RESERVED_HEAD, 0);
    mem_write32(W_RESERVED_TAIL, 0);
    mem_write32(W_IN_FLIGHT, mem_read32(W_IN_FLIGHT) + 1);
    mem_write32(W_CURRENT_TAG, mem_read32(W_CURRENT_TAG) + 1);

    restore(0x020096EC);
    if (R(5) & 2) CALL(snd_request_processing, 0x020096F8);
    R(0) = 1;
    POP_RETURN(0x02009710);
}

// r0 = flags. Takes back the oldest list in flight once the ARM7 has
// finished it: its records go to the free list. Returns the list's head, or
// 0 when nothing has finished; with bit 0 it waits for the ARM7 instead.
GUEST_FN(main, 0x02009388, ARM, snd_recv_reply) {
    PUSH(4-6, LR);
    R(5) = R(0);  // flags
    R(4) = IRQ_DISABLE(0x02009398);

    CALL(snd_shared_finished_read, 0x020093A0);
    if (R(0) == mem_read32(W_FINISHED)) {
        if ((R(5) & 1) == 0) {
            IRQ_RESTORE(R(4), 0x020093BC);
            R(0) = 0;
            POP_RETURN(0x020093C4);
        }
        const u64 start = guest_wait_begin();
        do {
            IRQ_RESTORE(R(4), 0x020093D0);
            R(0) = 100;
            CALL(os_spin_wait, 0x020093D8);
            R(4) = IRQ_DISABLE(0x020093DC);
            CALL(snd_shared_finished_read, 0x020093E4);
            LOOP_BACK();
            if (R(0) != mem_read32(W_FINISHED)) break;
            guest_wait_round(start, "sound driver to finish a command list");
        } while (true);
    }

    const u32 r = mem_read32(W_RING_READ);
    R(6) = mem_read32(W_RING + 4 * r);  // head of the finished list
    mem_write32(W_RING_READ, ring_next(r));

    u32 last = R(6);
    for (u32 next = mem_read32(last); next != 0; next = mem_read32(last)) {
        last = next;
        LOOP_BACK();
    }
    const u32 free_tail = mem_read32(W_FREE_TAIL);
    if (free_tail == 0)
        mem_write32(W_FREE_HEAD, R(6));
    else
        mem_write32(free_tail, R(6));
    mem_write32(W_FREE_TAIL, last);

    mem_write32(W_IN_FLIGHT, mem_read32(W_IN_FLIGHT) - 1);
    mem_write32(W_FINISHED, mem_read32(W_FINISHED) + 1);

    IRQ_RESTORE(R(4), 0x02009480);
    R(0) = R(6);
    POP_RETURN(0x02009494);
}

// Asks the ARM7 to process what it has been sent (data 0 on tag 7), retrying
// until the FIFO takes the word.
GUEST_FN(main, 0x02009914, ARM, snd_request_processing) {
    PUSH(LR);
    const u64 start = guest_wait_begin();
    for (;;) {
        R(0) = SND_FIFO_TAG;
        R(1) = 0;
        R(2) = 0;
        CALL(pxi_send_word, 0x0200992C);
        if ((i32)R(0) >= 0) break;
        LOOP_BACK();
        guest_wait_round(start, "FIFO to take a sound processing request");
    }
    POP_RETURN(0x02009938);
}

// ---- Tags -------------------------------------------------------------------------

// The tag a caller waits for to see its commands done: the tag the reserved
// list will get when it is flushed, or, with nothing reserved, the last
// finished one.
GUEST_FN(main, 0x02009780, ARM, snd_current_tag) {
    PUSH(4, LR);
    const u32 saved = IRQ_DISABLE(0x02009788);
    R(1) = mem_read32(W_RESERVED_HEAD) != 0 ? mem_read32(W_CURRENT_TAG) : mem_read32(W_FINISHED);
    R(4) = R(1);
    IRQ_RESTORE(saved, 0x020097A0);
    R(0) = R(4);
    POP_RETURN(0x020097A8);
}

// r0 = tag: 1 when the finished count has reached it, comparing modulo 2^32
// (a difference of 0x80000000 counts as finished).
GUEST_FN(main, 0x020097AC, ARM, snd_is_tag_finished) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 saved = IRQ_DISABLE(0x020097B8);
    const u32 finished = mem_read32(W_FINISHED);
    u32 result;
    if (R(4) > finished)
        result = R(4) - finished >= 0x80000000u ? 1 : 0;
    else
        result = finished - R(4) < 0x80000000u ? 1 : 0;
    R(4) = result;
    IRQ_RESTORE(saved, 0x020097F0);
    R(0) = R(4);
    POP_RETURN(0x020097F8);
}

// r0 = tag: returns once the list with that tag is finished and taken back.
GUEST_FN(main, 0x02009714, ARM, snd_wait_tag) {
    PUSH(4, LR);
    R(4) = R(0);
    auto finished = [&](u32 ret) {
        R(0) = R(4);
        CALL(snd_is_tag_finished, ret);
        return R(0) != 0;
    };
    if (!finished(0x02009724)) {
        do {
            R(0) = 0;
            CALL(snd_recv_reply, 0x02009734);
            LOOP_BACK();
        } while (R(0) != 0);
        if (!finished(0x02009744)) {
            CALL(snd_request_processing, 0x02009750);
            if (!finished(0x02009758)) {
                do {
                    R(0) = 1;
                    CALL(snd_recv_reply, 0x02009768);
                    LOOP_BACK();
                } while (!finished(0x02009770));
            }
        }
    }
    POP_RETURN(0x0200977C);
}

// ---- Counting ---------------------------------------------------------------------

namespace {
// Records from `head` along the next words, with interrupts off.
void count_list(CpuContext *ctx, auto site_, u32 head_word, u32 at) {
    push_regs(ctx, REGS(4, 5, LR));
    R(5) = IRQ_DISABLE(at + 8);
    R(4) = 0;
    for (u32 rec = mem_read32(head_word); rec != 0; rec = mem_read32(rec)) {
        R(4)++;
        LOOP_BACK();
    }
    IRQ_RESTORE(R(5), at + 0x2C);
    R(0) = R(4);
    pop_regs(ctx, REGS(4, 5, LR));
}
}  // namespace

GUEST_FN(main, 0x020097FC, ARM, snd_count_free_commands) {
    count_list(ctx, site_, W_FREE_HEAD, 0x020097FC);
    RETURN_TO(LR, 0x02009834);
}

GUEST_FN(main, 0x02009838, ARM, snd_count_reserved_commands) {
    count_list(ctx, site_, W_RESERVED_HEAD, 0x02009838);
    RETURN_TO(LR, 0x02009870);
}

// 256 - free - reserved: records in flight and those between allocation and
// queueing.
GUEST_FN(main, 0x02009874, ARM, snd_count_sent_commands) {
    PUSH(4, LR);
    CALL(snd_count_free_commands, 0x0200987C);
    R(4) = R(0);
    CALL(snd_count_reserved_commands, 0x02009884);
    R(0) = SND_RECORDS - R(4) - R(0);
    POP_RETURN(0x0200988C);
}

// ---- Shared work area ---------------------------------------------------------------

namespace {
// A word of the shared work area, read past the data cache.
void shared_read(CpuContext *ctx, auto site_, u32 offset, u32 at) {
    push_regs(ctx, REGS(4, LR));
    R(4) = mem_read32(SND_SHARED_PTR) + offset;
    R(0) = R(4);
    R(1) = 4;
    CALL(dc_invalidate_range, at + 0x14);
    R(0) = mem_read32(R(4));
    pop_regs(ctx, REGS(4, LR));
}
}  // namespace

GUEST_FN(main, 0x02009A88, ARM, snd_shared_status_read) {
    shared_read(ctx, site_, 4, 0x02009A88);
    RETURN_TO(LR, 0x02009AB0);
}

GUEST_FN(main, 0x02009AB4, ARM, snd_shared_finished_read) {
    shared_read(ctx, site_, 0, 0x02009AB4);
    RETURN_TO(LR, 0x02009AD8);
}

// ---- Alarm slots ---------------------------------------------------------------------

GUEST_FN(main, 0x020099C4, ARM, snd_alarm_init) {
    for (u32 i = 0; i < SND_ALARM_SLOTS; i++) {
        const u32 slot = SND_ALARMS + 12 * i;
        mem_write32(slot + 0, 0);
        mem_write32(slot + 4, 0);
        mem_write8(slot + 8, 0);
        LOOP_BACK();
    }
    RETURN_TO(LR, 0x020099F0);
}

// r0 = slot: its sequence number counted up, so notifications of its earlier
// arming are ignored.
GUEST_FN(main, 0x020099F4, ARM, snd_alarm_bump_id) {
    R(1) = SND_ALARMS + 12 * R(0) + 8;
    R(2) = (mem_read8(R(1)) + 1) & 0xFF;
    mem_write8(R(1), (u8)R(2));
    RETURN_TO(LR, 0x02009A10);
}

// r0 = slot, r1 = callback, r2 = argument: arms the slot; returns its new
// sequence number.
GUEST_FN(main, 0x02009A14, ARM, snd_alarm_set_handler) {
    R(3) = SND_ALARMS + 12 * R(0);
    mem_write32(R(3) + 0, R(1));
    mem_write32(R(3) + 4, R(2));
    R(0) = (mem_read8(R(3) + 8) + 1) & 0xFF;
    mem_write8(R(3) + 8, (u8)R(0));
    RETURN_TO(LR, 0x02009A40);
}

// r0 = message data (bits 0-7 slot, 8-15 sequence number): calls the slot's
// callback with its argument when the sequence number is the slot's current
// one.
GUEST_FN(main, 0x02009A44, ARM, snd_alarm_notify) {
    PUSH(LR);
    const u32 slot = SND_ALARMS + 12 * (R(0) & 0xFF);
    const u32 seq = (R(0) >> 8) & 0xFF;
    if (mem_read8(slot + 8) == seq) {
        R(1) = mem_read32(slot + 0);
        if (R(1) != 0) {
            R(0) = mem_read32(slot + 4);
            CALL_REG(R(1), 0x02009A80);
        }
    }
    POP_RETURN(0x02009A84);
}

// ---- Builders: one record each ------------------------------------------------------
// Parameters p0-p3 in r0-r3, p4 onward on the stack. Shifts and ORs are not
// masked: a parameter wider than its place spills into its neighbours.

namespace {
// push {lr}; snd_queue_command(code, a0 .. a3); pop {pc}. Returns the loaded
// pc for the builder's return.
u32 build(CpuContext *ctx, auto site_, u32 code, u32 a0, u32 a1, u32 a2, u32 a3) {
    push_regs(ctx, REGS(LR));
    queue_with(ctx, site_, code, a0, a1, a2, a3, site_.entry + 0x14);
    return pop_regs(ctx, REGS(PC));
}
}  // namespace

// Parameter p4 onward, read on entry: p4 at sp + 0, p5 at sp + 4, ...
#define P(n) ((n) < 4 ? R(n) : STACK_ARG(n))

GUEST_FN(main, 0x02008D14, ARM, snd_cmd_01) { RETURN_TO(build(ctx, site_, 1, P(0), 0, 0, 0), 0x02008D2C); }
GUEST_FN(main, 0x02008D34, ARM, snd_cmd_02) {
    RETURN_TO(build(ctx, site_, 2, P(0), P(1), P(2), P(3)), 0x02008D4C);
}
GUEST_FN(main, 0x02008D5C, ARM, snd_cmd_03) { RETURN_TO(build(ctx, site_, 3, P(0), 0, 0, 0), 0x02008D74); }
GUEST_FN(main, 0x02008D7C, ARM, snd_cmd_04) { RETURN_TO(build(ctx, site_, 4, P(0), P(1), 0, 0), 0x02008D94); }
GUEST_FN(main, 0x02008DE4, ARM, snd_cmd_10) {
    RETURN_TO(build(ctx, site_, 10, P(0), P(1), P(2), 0), 0x02008DFC);
}
GUEST_FN(main, 0x02008E0C, ARM, snd_cmd_11) { RETURN_TO(build(ctx, site_, 11, P(0), P(1), 0, 0), 0x02008E24); }
GUEST_FN(main, 0x02008E80, ARM, snd_cmd_09) {
    RETURN_TO(build(ctx, site_, 9, P(0), P(1), P(2), 0), 0x02008E98);
}
GUEST_FN(main, 0x02008EA8, ARM, snd_cmd_12) {
    RETURN_TO(build(ctx, site_, 12, P(0), P(1), P(2), P(3)), 0x02008EC0);
}
GUEST_FN(main, 0x02008F34, ARM, snd_cmd_17) {
    const u32 flags = (P(0) << 31) | (P(1) << 30) | (P(4) << 29) | (P(5) << 28) | (P(6) << 27);
    RETURN_TO(build(ctx, site_, 17, P(2), P(3), flags, 0), 0x02008F4C);
}
GUEST_FN(main, 0x02008FB4, ARM, snd_cmd_08) {
    RETURN_TO(build(ctx, site_, 8, P(0), P(1), P(2) != 0 ? 3 : 0, 0), 0x02008FCC);
}
GUEST_FN(main, 0x02008FE4, ARM, snd_cmd_26) { RETURN_TO(build(ctx, site_, 26, P(0), P(1), 0, 0), 0x02008FFC); }
GUEST_FN(main, 0x02009004, ARM, snd_cmd_27) { RETURN_TO(build(ctx, site_, 27, P(0), P(1), 0, 0), 0x0200901C); }
GUEST_FN(main, 0x02009024, ARM, snd_cmd_20) {
    RETURN_TO(build(ctx, site_, 20, P(0), P(1), P(2), 0), 0x0200903C);
}
GUEST_FN(main, 0x0200904C, ARM, snd_cmd_21) { RETURN_TO(build(ctx, site_, 21, P(0), P(1), 0, 0), 0x02009064); }
GUEST_FN(main, 0x0200906C, ARM, snd_cmd_14) {
    const u32 a0 = (P(8) << 16) | P(0);
    const u32 a2 = (P(6) << 24) | (P(7) << 22) | P(5);
    const u32 a3 = (P(3) << 26) | (P(1) << 24) | (P(9) << 16) | P(4);
    RETURN_TO(build(ctx, site_, 14, a0, P(2), a2, a3), 0x02009084);
}
GUEST_FN(main, 0x020090B8, ARM, snd_cmd_30) { RETURN_TO(build(ctx, site_, 30, P(0), P(1), 0, 0), 0x020090D0); }
GUEST_FN(main, 0x020090D8, ARM, snd_cmd_31) { RETURN_TO(build(ctx, site_, 31, P(0), P(1), 0, 0), 0x020090F0); }
GUEST_FN(main, 0x020090F8, ARM, snd_cmd_32) { RETURN_TO(build(ctx, site_, 32, P(0), P(1), 0, 0), 0x02009110); }
GUEST_FN(main, 0x02009118, ARM, snd_cmd_23) { RETURN_TO(build(ctx, site_, 23, P(0), 0, 0, 0), 0x02009130); }
GUEST_FN(main, 0x02009138, ARM, snd_cmd_25) {
    RETURN_TO(build(ctx, site_, 25, P(0), P(1), P(2), P(3)), 0x02009150);
}
GUEST_FN(main, 0x02009160, ARM, snd_cmd_24) { RETURN_TO(build(ctx, site_, 24, P(0), 0, 0, 0), 0x02009178); }
// Code 24 for everything.
GUEST_FN(main, 0x02009180, ARM, snd_cmd_24_all) {
    RETURN_TO(build(ctx, site_, 24, 0xFFFFFFFFu, 0, 0, 0), 0x02009198);
}
GUEST_FN(main, 0x020091F0, ARM, snd_cmd_22) { RETURN_TO(build(ctx, site_, 22, P(0), 0, 0, 0), 0x02009208); }

// Field write: p0 index, p1 byte offset, p2 value, p3 width in bytes.
GUEST_FN(main, 0x020091A0, ARM, snd_cmd_06) {
    RETURN_TO(build(ctx, site_, 6, P(0), P(1), P(2), P(3)), 0x020091B8);
}
// Masked field write: p0 index, p1 mask, p2 byte offset, p3 value, p4 width.
GUEST_FN(main, 0x020091C8, ARM, snd_cmd_07) {
    RETURN_TO(build(ctx, site_, 7, (P(4) << 24) | P(0), P(1), P(2), P(3)), 0x020091E0);
}

#undef P

// Fixed-field forms of the field write: r0 = index, r1 = value; they branch
// straight into snd_cmd_06 with the offset and width.
namespace {
void field_write(CpuContext *ctx, u32 offset, u32 width) {
    R(2) = R(1);
    R(1) = offset;
    R(3) = width;
    snd_cmd_06(ctx);
}
}  // namespace

GUEST_FN(main, 0x02008D9C, ARM, snd_cmd_06_at26) { field_write(ctx, 26, 2); }
GUEST_FN(main, 0x02008DB4, ARM, snd_cmd_06_at6) { field_write(ctx, 6, 2); }
GUEST_FN(main, 0x02008DCC, ARM, snd_cmd_06_at4) { field_write(ctx, 4, 1); }

// Fixed-field forms of the masked field write: r0 = index, r1 = mask, r2 =
// value; they call snd_cmd_07 with the offset and width. Returns the loaded
// pc.
namespace {
u32 masked_write(CpuContext *ctx, auto site_, u32 entry, u32 offset, u32 width) {
    push_regs(ctx, REGS(LR));
    SP -= 4;
    mem_write32(SP, width);
    R(3) = R(2);
    R(2) = offset;
    CALL(snd_cmd_07, entry + 0x14);
    SP += 4;
    return pop_regs(ctx, REGS(PC));
}
}  // namespace

GUEST_FN(main, 0x02008E2C, ARM, snd_cmd_07_at10) { RETURN_TO(masked_write(ctx, site_, 0x02008E2C, 10, 2), 0x02008E44); }
GUEST_FN(main, 0x02008E48, ARM, snd_cmd_07_at12) { RETURN_TO(masked_write(ctx, site_, 0x02008E48, 12, 2), 0x02008E60); }
GUEST_FN(main, 0x02008E64, ARM, snd_cmd_07_at9) { RETURN_TO(masked_write(ctx, site_, 0x02008E64, 9, 1), 0x02008E7C); }

// p0, p1, p2 = alarm slot mask, p3: the slots of the mask (bits 0-7) are
// bumped first, so notifications still coming for their earlier arming are
// ignored.
GUEST_FN(main, 0x02008ED0, ARM, snd_cmd_13) {
    push_regs(ctx, REGS(4-9, LR));
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = 0;     // slot
    R(9) = R(6);  // remaining mask
    while (R(8) < SND_ALARM_SLOTS && R(9) != 0) {
        if (R(9) & 1) {
            R(0) = R(8);
            CALL(snd_alarm_bump_id, 0x02008EF8);
        }
        R(9) >>= 1;
        R(8)++;
        LOOP_BACK();
    }
    queue_with(ctx, site_, 13, R(4), R(5), R(6), R(7), 0x02008F24);
    RETURN_TO(pop_regs(ctx, REGS(4-9, PC)),
              0x02008F30);
}

// p0 = alarm slot, p1, p2 = words for the ARM7, p3 = callback, p4 = its
// argument: arms the slot and queues command 18 with the slot's new sequence
// number, which the ARM7 sends back when the event occurs.
GUEST_FN(main, 0x02008F74, ARM, snd_cmd_18) {
    const u32 argument = mem_read32(SP);
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(1) = R(3);
    R(2) = argument;
    CALL(snd_alarm_set_handler, 0x02008F94);
    queue_with(ctx, site_, 18, R(4), R(5), R(6), R(0), 0x02008FA8);
    POP_RETURN(0x02008FB0);
}
