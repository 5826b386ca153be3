// The card layer. ROM reads are done by the ARM9 itself through the card
// registers, in 512-byte blocks of command 0xB7; everything about the save
// memory goes through the ARM7, which takes commands from a shared 96-byte
// buffer over FIFO tag 11. Both share one work area: an owner lock that
// callers hold around a series of requests, a busy bit that one request
// holds from its claim to its completion, and a card thread that runs
// asynchronous requests. After every ROM read the chip ID is read back; a
// different one means the cartridge was pulled out, which ends the program
// (as does the ARM7's notice on FIFO tag 14).
#include "guest.h"
#include "card_work.h"
#include "guest_wait.h"
#include "log.h"

namespace {

enum : u32 {
    CARD_ENABLED = 0x02075E60,
    LOCK_FREE = 0xFFFFFFFD,          // -3
    CARD_THREAD_STACK = 0x02076500,  // high end; 1 KiB below it
    CARD_THREAD_STACK_SIZE = 0x400,
    CARD_THREAD_PRIORITY = 4,

    ROM_OFFSET_BASE = 0x02076500,    // added to every ROM offset
    // CardRomReadState
    ROM_STATE = 0x02076520,
    RS_READ_ROUTINE = ROM_STATE + 0,
    RS_CONTROL = ROM_STATE + 4,
    RS_TAG = ROM_STATE + 8,          // ROM offset of the cached block
    RS_CACHE = ROM_STATE + 32,       // 512 bytes
    BLOCK = 0x200,
    // A tag that no block offset equals (offsets are multiples of 512).
    TAG_NONE = 0xFFFFFFFF,

    HEADER_POINTER = 0x02058058,     // -> a cartridge header; +0x60 card control
    HEADER_SHARED = 0x027FFE00,
    HEADER_COPY = 0x027FFA80,
    HEADER_COPY_SIZE = 0x160,
    BOOT_TYPE = 0x027FFC40,          // u16; 2 = downloaded program
    BOOT_DOWNLOAD = 2,

    REG_CARD_SLOT_HIGH = 0x040001A1,
    REG_CARD_CONTROL = 0x040001A4,
    REG_CARD_COMMAND = 0x040001A8,
    REG_CARD_DATA = 0x04100010,
    CONTROL_BUSY = 0x80000000,
    CONTROL_READY = 0x00800000,
    IRQ_CARD = 0x80000,

    CARD_TAG = 11,
    PULLOUT_TAG = 14,

    // Pull-out detection
    PULLED_OUT = 0x02076740,
    PULLOUT_CALLBACK = 0x02076744,
    CHIP_ID_A = 0x027FF800,
    CHIP_ID_B = 0x027FFC00,
    CHIP_ID_SELECT = 0x027FFC10,     // u16
    BUTTONS = 0x027FFFA8,            // u16; bit 15 lid closed
    LID_CLOSED = 0x8000,
    PULLOUT_NOTICE = 0x11,
    POWER_OFF_BUSY = 4,
    POWER_OFF_RETRY_SPIN = 0xA3A47,
};

u32 header_control() { return mem_read32(mem_read32(HEADER_POINTER) + 0x60); }

}  // namespace

// ---- The card lock, the card thread's task hand-over and the common start-up

// r0 = task function: the card thread runs it next.
GUEST_FN(main, 0x0203FE70, THUMB, card_thread_request) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = W_THREAD;
    R(1) = mem_read32(W_PRIORITY);
    CALL(os_set_thread_priority);
    mem_write32(W_WAKE, W_THREAD);
    mem_write32(W_TASK, R(4));
    mem_write32(W_STATE, mem_read32(W_STATE) | ST_TASK);
    R(0) = W_THREAD;
    CALL(os_wakeup_thread);
    POP_RETURN();
}

// r0 = lock id, r1 = access kind (1 ROM, 2 backup). The owner may take the
// lock again for the same kind; anyone else waits until it is free.
GUEST_FN(main, 0x0203FEA8, THUMB, card_lock) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = IRQ_DISABLE();
    if (mem_read32(W_OWNER) == R(4)) {
        // The game would halt here for good with interrupts off; nothing can
        // ever wake it, so the run stops with what went wrong.
        if (mem_read32(W_KIND) != R(5))
            rt_fatal("card_lock: lock id %d already holds the card lock for access kind %u and took it again for "
                     "kind %u\n",
                     (int)R(4), mem_read32(W_KIND), R(5));
    } else {
        while (mem_read32(W_OWNER) != LOCK_FREE) {
            LOOP_BACK();
            R(0) = W_LOCK_QUEUE;
            CALL(os_sleep_thread);
        }
        mem_write32(W_OWNER, R(4));
        mem_write32(W_KIND, R(5));
    }
    mem_write32(W_DEPTH, mem_read32(W_DEPTH) + 1);
    mem_write32(mem_read32(W_BUFFER), 0);
    IRQ_RESTORE(R(6));
    POP_RETURN();
}

// r0 = lock id, r1 = access kind: releases one level; the last one frees the
// lock and wakes every waiter. Releasing a lock one does not hold, or for
// another kind, stops the program.
GUEST_FN(main, 0x0203FF04, THUMB, card_unlock) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = IRQ_DISABLE();
    // Misuse halts the game for good with interrupts off: the run stops with
    // what went wrong instead.
    if (mem_read32(W_OWNER) != R(4) || mem_read32(W_DEPTH) == 0)
        rt_fatal("card_unlock: lock id %d released the card lock, which is %s (owner %d, depth %u)\n", (int)R(4),
                 mem_read32(W_DEPTH) == 0 ? "not held" : "held by another id", (int)mem_read32(W_OWNER),
                 mem_read32(W_DEPTH));
    if (mem_read32(W_KIND) != R(5))
        rt_fatal("card_unlock: lock id %d released the card lock for access kind %u, but holds it for kind %u\n",
                 (int)R(4), R(5), mem_read32(W_KIND));
    const u32 depth = mem_read32(W_DEPTH) - 1;
    mem_write32(W_DEPTH, depth);
    if (depth == 0) {
        mem_write32(W_OWNER, LOCK_FREE);
        mem_write32(W_KIND, 0);
        R(0) = W_LOCK_QUEUE;
        CALL(os_wakeup_queue);
    }
    mem_write32(mem_read32(W_BUFFER), 0);
    IRQ_RESTORE(R(6));
    POP_RETURN();
}

// The common start-up: free lock, cleared command buffer, the header copy
// (not for a downloaded program), the card thread and the tag-11 receiver.
GUEST_FN(main, 0x0203FF5C, THUMB, card_common_init) {
    PUSH(LR);
    mem_write32(W_OWNER, LOCK_FREE);
    mem_write32(W_DEPTH, 0);
    mem_write32(W_KIND, 0);
    mem_write32(W_BUFFER, CMD_BUFFER);
    R(0) = 0;
    R(1) = CMD_BUFFER;
    R(2) = CMD_BUFFER_SIZE;
    CALL(cpu_fill_fast);
    R(0) = CMD_BUFFER;
    R(1) = CMD_BUFFER_SIZE;
    CALL(dc_flush_range);
    if (mem_read16(BOOT_TYPE) != BOOT_DOWNLOAD) {
        R(0) = HEADER_SHARED;
        R(1) = HEADER_COPY;
        R(2) = HEADER_COPY_SIZE;
        CALL(cpu_copy8);
    }
    mem_write32(W_LOCK_QUEUE + 4, 0);
    mem_write32(W_LOCK_QUEUE, 0);
    mem_write32(W_BUSY_QUEUE + 4, 0);
    mem_write32(W_BUSY_QUEUE, 0);
    mem_write32(W_PRIORITY, CARD_THREAD_PRIORITY);

    SP_ALLOC(8);
    mem_write32(SP + 0, CARD_THREAD_STACK_SIZE);
    mem_write32(SP + 4, mem_read32(W_PRIORITY));
    R(0) = W_THREAD;
    R(1) = FN_PTR(card_thread_main);
    R(2) = 0;
    R(3) = CARD_THREAD_STACK;
    CALL(os_create_thread);
    SP_FREE(8);
    R(0) = W_THREAD;
    CALL(os_wakeup_thread);

    R(0) = CARD_TAG;
    R(1) = FN_PTR(card_fifo_receive);
    CALL(pxi_set_fifo_callback);
    if (mem_read16(BOOT_TYPE) != BOOT_DOWNLOAD) mem_write32(CARD_ENABLED, 1);
    POP_RETURN();
}

// ---- Accessors and lock wrappers ------------------------------------------------

GUEST_FN(main, 0x02040018, THUMB, card_is_enabled) {
    R(0) = mem_read32(CARD_ENABLED);
    RETURN();
}

// Card access with the card disabled (a downloaded program) stops the program.
GUEST_FN(main, 0x02040024, THUMB, card_check_enabled) {
    PUSH(LR);
    if (mem_read32(CARD_ENABLED) == 0) CALL(os_terminate);
    POP_RETURN();
}

GUEST_FN(main, 0x02040034, THUMB, card_set_enabled) {
    mem_write32(CARD_ENABLED, R(0));
    RETURN();
}

// Waits until no request holds the work area; 1 when the last result was 0.
GUEST_FN(main, 0x02040040, THUMB, card_wait_done) {
    PUSH(4, LR);
    R(4) = IRQ_DISABLE();
    while (mem_read32(W_STATE) & ST_BUSY) {
        LOOP_BACK();
        R(0) = W_BUSY_QUEUE;
        CALL(os_sleep_thread);
    }
    IRQ_RESTORE(R(4));
    R(0) = mem_read32(mem_read32(W_BUFFER)) == 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0204007C, THUMB, card_get_result) {
    R(0) = mem_read32(mem_read32(W_BUFFER));
    RETURN();
}

// ROM access: the card lock, then the card bus to the ARM9.
GUEST_FN(main, 0x02040088, THUMB, card_lock_rom) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = 1;
    CALL(card_lock);
    R(0) = R(4);
    CALL(os_lock_card);
    POP_RETURN();
}

GUEST_FN(main, 0x0204009C, THUMB, card_unlock_rom) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(os_unlock_card);
    R(0) = R(4);
    R(1) = 1;
    CALL(card_unlock);
    POP_RETURN();
}

GUEST_FN(main, 0x020400B0, THUMB, card_lock_backup) {
    R(1) = 2;
    TAIL(card_lock);
}

GUEST_FN(main, 0x020400BC, THUMB, card_unlock_backup) {
    R(1) = 2;
    TAIL(card_unlock);
}

GUEST_FN(main, 0x020400C8, THUMB, card_get_rom_header) {
    R(0) = HEADER_COPY;
    RETURN();
}

// ---- Cartridge ROM reads ------------------------------------------------------

// r0 = command bytes 0-3 (byte 0 highest), r1 = bytes 4-7. Waits for the
// card to finish the previous transfer first.
GUEST_FN(main, 0x02040634, THUMB, card_rom_send_command) {
    const u64 start = guest_wait_begin();
    while (mem_read32(REG_CARD_CONTROL) & CONTROL_BUSY) {
        LOOP_BACK();
        guest_wait_round(start, "card transfer end");
    }
    mem_write8(REG_CARD_SLOT_HIGH, 0xC0);
    for (u32 i = 0; i < 4; i++) {
        mem_write8(REG_CARD_COMMAND + i, (u8)(R(0) >> (24 - 8 * i)));
        LOOP_BACK();
    }
    for (u32 i = 0; i < 4; i++) {
        mem_write8(REG_CARD_COMMAND + 4 + i, (u8)(R(1) >> (24 - 8 * i)));
        LOOP_BACK();
    }
    RETURN();
}

// r0 = CardRomReadState: serves the start of the request from the cached
// block when the tag matches; 1 while bytes remain.
GUEST_FN(main, 0x020405DC, THUMB, card_rom_copy_cached) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 source = mem_read32(W_SOURCE);
    const u32 tag = mem_read32(R(4) + 8);
    if (tag == (source & ~(BLOCK - 1))) {
        const u32 o = source - tag;
        u32 n = BLOCK - o;
        if (mem_read32(W_LENGTH) < n) n = mem_read32(W_LENGTH);
        R(0) = R(4) + 32 + o;
        R(1) = mem_read32(W_DEST);
        R(2) = n;
        CALL(cpu_copy8);
        mem_write32(W_SOURCE, mem_read32(W_SOURCE) + n);
        mem_write32(W_DEST, mem_read32(W_DEST) + n);
        mem_write32(W_LENGTH, mem_read32(W_LENGTH) - n);
    }
    R(0) = mem_read32(W_LENGTH) != 0 ? 1 : 0;
    POP_RETURN();
}

// Arms the card DMA for one block and starts the block's read command.
GUEST_FN(main, 0x02040670, THUMB, card_rom_start_block) {
    PUSH(LR);
    R(0) = mem_read32(W_DMA);
    R(1) = REG_CARD_DATA;
    R(2) = mem_read32(W_DEST);
    R(3) = BLOCK;
    CALL(dma_start_card_read);
    const u32 offset = mem_read32(W_SOURCE);
    R(0) = 0xB7000000 | (offset >> 8);
    R(1) = offset << 24;
    CALL(card_rom_send_command);
    mem_write32(REG_CARD_CONTROL, mem_read32(RS_CONTROL));
    POP_RETURN();
}

// IRQ 19 on the DMA path, once per block: the next block, or the end.
GUEST_FN(main, 0x020406AC, THUMB, card_rom_dma_irq) {
    PUSH(LR);
    R(0) = mem_read32(W_DMA);
    CALL(dma_stop);
    mem_write32(W_SOURCE, mem_read32(W_SOURCE) + BLOCK);
    mem_write32(W_DEST, mem_read32(W_DEST) + BLOCK);
    mem_write32(W_LENGTH, mem_read32(W_LENGTH) - BLOCK);
    if (mem_read32(W_LENGTH) != 0) {
        CALL(card_rom_start_block);
        POP_RETURN();
    }
    R(0) = IRQ_CARD;
    CALL(os_disable_irq_mask);
    R(0) = IRQ_CARD;
    CALL(os_clear_irq_request);
    CALL(card_read_chip_id);
    CALL(card_check_chip_id);
    mem_write32(mem_read32(W_BUFFER), 0);
    CARD_COMPLETE();
    POP_RETURN();
}

// r0 = CardRomReadState. Sets the data-read control value and, when the
// request suits DMA (32-byte aligned destination outside both fast memories,
// whole blocks, a channel), starts the DMA path: 1. Otherwise 0.
GUEST_FN(main, 0x02040748, THUMB, card_rom_try_dma) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = mem_read32(W_DEST);
    R(6) = mem_read32(W_LENGTH);
    bool allowed = (R(5) & 31) == 0 && mem_read32(W_DMA) <= 3 &&
                   !(R(5) + R(6) > 0x01FF8000 && R(5) < 0x02000000);
    if (allowed) {
        CALL(os_get_dtcm_base);
        const u32 base = R(0);
        allowed = !(base < R(5) + R(6) && base + 0x4000 > R(5)) && (mem_read32(W_SOURCE) & (BLOCK - 1)) == 0 &&
                  (R(6) & (BLOCK - 1)) == 0 && R(6) != 0;
    }
    mem_write32(R(4) + 4, (header_control() & 0xF8FFFFFF) | 0xA1000000);
    if (!allowed) {
        R(0) = 0;
        POP_RETURN();
    }
    R(7) = IRQ_DISABLE();
    R(0) = R(5);
    R(1) = R(6);
    CALL(ic_invalidate_range);
    R(0) = R(5);
    R(1) = R(6);
    CALL(dc_invalidate_range);
    CALL(wb_drain);
    R(0) = IRQ_CARD;
    R(1) = FN_PTR(card_rom_dma_irq);
    CALL(os_set_irq_handler);
    R(0) = IRQ_CARD;
    CALL(os_clear_irq_request);
    R(0) = IRQ_CARD;
    CALL(os_enable_irq_mask);
    IRQ_RESTORE(R(7));
    CALL(card_rom_start_block);
    R(0) = 1;
    POP_RETURN();
}

// r0 = CardRomReadState: the CPU path's block loop. Whole aligned blocks go
// straight to a word-aligned destination; everything else through the cache.
GUEST_FN(main, 0x02040860, THUMB, card_rom_read_cpu) {
    PUSH(4-7, LR);
    R(4) = R(0);
    for (;;) {
        LOOP_BACK();
        const u32 s = mem_read32(W_SOURCE);
        const u32 block = s & ~(BLOCK - 1);
        const bool direct = s == block && (mem_read32(W_DEST) & 3) == 0 && mem_read32(W_LENGTH) >= BLOCK;
        R(5) = direct ? mem_read32(W_DEST) : R(4) + 32;
        if (!direct) mem_write32(R(4) + 8, block);
        R(0) = 0xB7000000 | (block >> 8);
        R(1) = block << 24;
        CALL(card_rom_send_command);
        mem_write32(REG_CARD_CONTROL, mem_read32(R(4) + 4));
        const u64 start = guest_wait_begin();
        while (mem_read32(REG_CARD_CONTROL) & CONTROL_BUSY) {
            LOOP_BACK();
            if (mem_read32(REG_CARD_CONTROL) & CONTROL_READY) {
                mem_write32(R(5), mem_read32(REG_CARD_DATA));
                R(5) += 4;
            } else {
                guest_wait_round(start, "card block data");
            }
        }
        if (direct) {
            mem_write32(W_SOURCE, mem_read32(W_SOURCE) + BLOCK);
            mem_write32(W_DEST, mem_read32(W_DEST) + BLOCK);
            mem_write32(W_LENGTH, mem_read32(W_LENGTH) - BLOCK);
            if (mem_read32(W_LENGTH) == 0) break;
        } else {
            R(0) = R(4);
            CALL(card_rom_copy_cached);
            if (R(0) == 0) break;
        }
    }
    POP_RETURN();
}

// Reads the chip ID (command 0xB8, one 4-byte block).
GUEST_FN(main, 0x02040914, THUMB, card_read_chip_id) {
    PUSH(LR);
    R(0) = 0xB8000000;
    R(1) = 0;
    CALL(card_rom_send_command);
    mem_write32(REG_CARD_CONTROL, (header_control() & 0xF8FFE000) | 0xA7000000);
    const u64 start = guest_wait_begin();
    while (!(mem_read32(REG_CARD_CONTROL) & CONTROL_READY)) {
        LOOP_BACK();
        guest_wait_round(start, "card chip ID");
    }
    R(0) = mem_read32(REG_CARD_DATA);
    POP_RETURN();
}

// The CPU path of a ROM read, in the caller's thread or on the card thread.
GUEST_FN(main, 0x0204095C, THUMB, card_rom_read_task) {
    PUSH(LR);
    R(0) = ROM_STATE;
    CALL(card_rom_copy_cached);
    if (R(0) == 1) {
        R(0) = ROM_STATE;
        CALL_REG(mem_read32(RS_READ_ROUTINE));
    }
    CALL(card_read_chip_id);
    CALL(card_check_chip_id);
    mem_write32(mem_read32(W_BUFFER), 0);
    CARD_COMPLETE();
    POP_RETURN();
}

// r0 = DMA channel (above 3: none), r1 = ROM offset, r2 = destination, r3 =
// length; stack: completion callback, its argument, asynchronous flag.
GUEST_FN(main, 0x020409CC, THUMB, card_read_rom) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CALL(card_check_enabled);
    CARD_CLAIM(STACK_ARG(4), STACK_ARG(5));
    mem_write32(W_DMA, R(4));
    mem_write32(W_SOURCE, R(5) + mem_read32(ROM_OFFSET_BASE));
    mem_write32(W_DEST, R(6));
    mem_write32(W_LENGTH, R(7));
    if (R(4) <= 3) {
        R(0) = R(4);
        CALL(dma_stop);
    }
    const u32 async = STACK_ARG(6);
    R(0) = ROM_STATE;
    CALL(card_rom_try_dma);
    if (R(0) == 1) {
        if (async == 0) CALL(card_wait_done_veneer);
    } else if (async != 0) {
        R(0) = FN_PTR(card_rom_read_task);
        CALL(card_thread_request);
    } else {
        mem_write32(W_WAKE, mem_read32(CURRENT_THREAD));
        R(0) = WORK;
        CALL(card_rom_read_task);
    }
    POP_RETURN();
}

// ---- Start-up, the ARM7 exchange and the card thread ------------------------------

// Once: request fields cleared, no DMA channel, the common start-up, the CPU
// read routine, pull-out detection.
GUEST_FN(main, 0x02040A88, THUMB, card_init) {
    PUSH(LR);
    if (mem_read32(W_STATE) != 0) POP_RETURN();
    mem_write32(W_STATE, ST_INITIALISED);
    mem_write32(W_SOURCE, 0);
    mem_write32(W_DEST, 0);
    mem_write32(W_LENGTH, 0);
    mem_write32(W_DMA, 0xFFFFFFFF);
    mem_write32(W_CALLBACK, 0);
    mem_write32(W_ARGUMENT, 0);
    mem_write32(ROM_OFFSET_BASE, 0);
    CALL(card_common_init);
    mem_write32(RS_READ_ROUTINE, FN_PTR(card_rom_read_cpu));
    // The block cache holds nothing yet: its tag must not match any block
    // until the first fill, whatever the memory held before.
    mem_write32(RS_TAG, TAG_NONE);
    CALL(card_pullout_init);
    POP_RETURN();
}

GUEST_FN(main, 0x02040AC8, THUMB, card_wait_done_veneer) { TAIL(card_wait_done); }

GUEST_FN(main, 0x02040AD0, THUMB, card_get_cpu_read_routine) {
    R(0) = FN_PTR(card_rom_read_cpu);
    RETURN();
}

// Tag 11 receiver (interrupt context): a flagged word is the ARM7's answer;
// the result itself is in the command buffer.
GUEST_FN(main, 0x02040AD8, THUMB, card_fifo_receive) {
    PUSH(LR);
    if (R(0) == CARD_TAG && R(2) == 1) {
        mem_write32(W_STATE, mem_read32(W_STATE) & ~ST_WAITING);
        R(0) = mem_read32(W_WAKE);
        CALL(os_wakeup_thread);
    }
    POP_RETURN();
}

// The card thread: sleeps until a task is handed over, runs it, forever.
GUEST_FN(main, 0x02040B00, THUMB, card_thread_main) {
    for (;;) {
        LOOP_BACK();
        const u32 state = IRQ_DISABLE();
        while (!(mem_read32(W_STATE) & ST_TASK)) {
            LOOP_BACK();
            mem_write32(W_WAKE, W_THREAD);
            R(0) = 0;
            CALL(os_sleep_thread);
        }
        IRQ_RESTORE(state);
        R(0) = WORK;
        CALL_REG(mem_read32(W_TASK));
    }
}

// r0 = work area, r1 = command, r2 = attempts. One exchange with the ARM7:
// the command goes out on tag 11 and the caller sleeps until the answer; a
// result of 4 sends it again while attempts remain. The first use of the run
// waits for the ARM7's receiver and sends command 0 with the buffer address.
// 1 when the final result is 0.
GUEST_FN(main, 0x02040B44, THUMB, card_arm7_command) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (!(mem_read32(R(4) + 276) & ST_HANDSHAKE)) {
        mem_write32(R(4) + 276, mem_read32(R(4) + 276) | ST_HANDSHAKE);
        const u64 start = guest_wait_begin();
        for (;;) {
            LOOP_BACK();
            R(0) = CARD_TAG;
            R(1) = 1;
            CALL(pxi_is_callback_ready);
            if (R(0) != 0) break;
            guest_wait_round(start, "card service to register tag 11");
            R(0) = 100;
            CALL(os_spin_wait);
        }
        R(0) = R(4);
        R(1) = 0;
        R(2) = 1;
        CALL(card_arm7_command);
    }
    const u32 buffer = mem_read32(R(4) + 0);
    R(0) = buffer;
    R(1) = CMD_BUFFER_SIZE;
    CALL(dc_flush_range);
    CALL(wb_drain);
    for (;;) {
        LOOP_BACK();
        mem_write32(R(4) + 4, R(5));
        mem_write32(R(4) + 276, mem_read32(R(4) + 276) | ST_WAITING);
        const u64 start = guest_wait_begin();
        do {
            LOOP_BACK();
            R(0) = CARD_TAG;
            R(1) = R(5);
            R(2) = 1;
            CALL(pxi_send_word);
            if ((i32)R(0) >= 0) break;
            guest_wait_round(start, "card command send");
        } while (true);
        if (R(5) == 0) {
            do {
                LOOP_BACK();
                R(0) = CARD_TAG;
                R(1) = buffer;
                R(2) = 1;
                CALL(pxi_send_word);
                if ((i32)R(0) >= 0) break;
                guest_wait_round(start, "card command send");
            } while (true);
        }
        R(7) = IRQ_DISABLE();
        while (mem_read32(R(4) + 276) & ST_WAITING) {
            LOOP_BACK();
            guest_wait_round(start, "card command answer");
            R(0) = 0;
            CALL(os_sleep_thread);
        }
        IRQ_RESTORE(R(7));
        R(0) = buffer;
        R(1) = CMD_BUFFER_SIZE;
        CALL(dc_invalidate_range);
        R(7) = mem_read32(buffer);
        if (R(7) != 4) break;
        R(6) -= 1;
        if ((i32)R(6) <= 0) break;
    }
    R(0) = R(7) == 0 ? 1 : 0;
    POP_RETURN();
}

// ---- Pull-out detection ----------------------------------------------------------

GUEST_FN(main, 0x02040C20, THUMB, card_pullout_init) {
    PUSH(LR);
    CALL(veneer_02008A50);
    R(0) = PULLOUT_TAG;
    R(1) = FN_PTR(card_pullout_receive);
    CALL(pxi_set_fifo_callback);
    mem_write32(PULLOUT_CALLBACK, 0);
    POP_RETURN();
}

// Tag 14 receiver, also called by the chip-ID check: only the removal notice
// is expected; the first one shuts the program down.
GUEST_FN(main, 0x02040C40, THUMB, card_pullout_receive) {
    PUSH(LR);
    if ((R(1) & 0x3F) != PULLOUT_NOTICE) CALL(os_terminate);
    if (mem_read32(PULLED_OUT) == 1) POP_RETURN();
    mem_write32(PULLED_OUT, 1);
    CALL(card_pullout_terminate);
    POP_RETURN();
}

GUEST_FN(main, 0x02040C74, THUMB, card_is_pulled_out) {
    R(0) = mem_read32(PULLED_OUT);
    RETURN();
}

// All DMA stopped; with the lid closed the console is switched off, else the
// ARM7 is told; then the program stops.
GUEST_FN(main, 0x02040C80, THUMB, card_pullout_terminate) {
    PUSH(4, LR);
    for (R(4) = 0; R(4) < 4; R(4)++) {
        LOOP_BACK();
        R(0) = R(4);
        CALL(dma_stop);
    }
    bool powered_off = false;
    if (mem_read16(BUTTONS) & LID_CLOSED) {
        CALL(pm_power_off);
        while (R(0) == POWER_OFF_BUSY) {
            LOOP_BACK();
            R(0) = POWER_OFF_RETRY_SPIN;
            CALL(os_spin_wait);
            CALL(pm_power_off);
        }
        powered_off = R(0) == 0;
    }
    if (!powered_off) {
        R(0) = 1;
        R(1) = 1;
        CALL(card_pullout_notify);
    }
    CALL(os_terminate);
    POP_RETURN();
}

// r0 = chip ID just read: a different ID than the one recorded at boot is a
// removed cartridge.
GUEST_FN(main, 0x02040CE0, THUMB, card_check_chip_id) {
    PUSH(4, LR);
    const u32 recorded = mem_read16(CHIP_ID_SELECT) == 0 ? mem_read32(CHIP_ID_A) : mem_read32(CHIP_ID_B);
    if (R(0) != recorded) {
        R(4) = IRQ_DISABLE();
        R(0) = PULLOUT_TAG;
        R(1) = PULLOUT_NOTICE;
        R(2) = 0;
        CALL(card_pullout_receive);
        IRQ_RESTORE(R(4));
    }
    POP_RETURN();
}

// r0 = data word, r1 = wait count: sends on tag 14, retrying after a BIOS
// wait while the FIFO refuses.
GUEST_FN(main, 0x02040D20, THUMB, card_pullout_notify) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u64 start = guest_wait_begin();
    for (;;) {
        LOOP_BACK();
        R(0) = PULLOUT_TAG;
        R(1) = R(4);
        R(2) = 0;
        CALL(pxi_send_word);
        if (R(0) == 0) break;
        guest_wait_round(start, "card pull-out notice send");
        R(0) = R(5);
        CALL(bios_wait_by_loop);
    }
    POP_RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(card_start_task, card_thread_request);
GUEST_ALIAS(card_init_common, card_common_init);
GUEST_ALIAS(pm_request_power_off, pm_power_off);
