// The card layer's work area and the claim and completion of a request,
// shared by the ROM reads and the backup-memory requests. Offsets are the
// guest program's memory format.
#pragma once
#include "types.h"

enum : u32 {
    CMD_BUFFER = 0x02075E80,         // CardCommandBuffer, 96 bytes
    CMD_BUFFER_SIZE = 0x60,

    // CardWorkArea
    WORK = 0x02075EE0,
    W_BUFFER = WORK + 0,             // address of the command buffer
    W_COMMAND = WORK + 4,            // command last sent to the ARM7
    W_OWNER = WORK + 8,              // lock id of the owner, -3 free
    W_DEPTH = WORK + 12,
    W_LOCK_QUEUE = WORK + 16,        // ThreadQueue (+16, +20)
    W_KIND = WORK + 24,              // 1 ROM, 2 backup, 0 free
    W_SOURCE = WORK + 28,
    W_DEST = WORK + 32,
    W_LENGTH = WORK + 36,
    W_DMA = WORK + 40,
    W_BACKUP_COMMAND = WORK + 44,
    W_ATTEMPTS = WORK + 48,
    W_MODE = WORK + 52,
    W_CALLBACK = WORK + 56,
    W_ARGUMENT = WORK + 60,
    W_TASK = WORK + 64,
    W_THREAD = WORK + 68,            // OsThread of the card thread
    W_WAKE = WORK + 260,             // thread to wake on the ARM7's answer
    W_PRIORITY = WORK + 264,
    W_BUSY_QUEUE = WORK + 268,       // ThreadQueue (+268, +272)
    W_STATE = WORK + 276,
    W_BOUNCE = WORK + 288,           // 256 bytes
    BOUNCE_SIZE = 256,

    ST_INITIALISED = 0x01,
    ST_HANDSHAKE = 0x02,
    ST_BUSY = 0x04,
    ST_TASK = 0x08,
    ST_WAITING = 0x20,

    CURRENT_THREAD = 0x027E02A4,
};

// Claims the work area for a request (interrupts off, sleeping while another
// request holds it) and records its completion callback and argument.
#define CARD_CLAIM(callback_, argument_)                          \
    do {                                                          \
        const u32 claim_state_ = IRQ_DISABLE();                   \
        while (mem_read32(W_STATE) & ST_BUSY) {                   \
            LOOP_BACK();                                          \
            R(0) = W_BUSY_QUEUE;                                  \
            CALL(os_sleep_thread);                                \
        }                                                         \
        mem_write32(W_STATE, mem_read32(W_STATE) | ST_BUSY);      \
        mem_write32(W_CALLBACK, (callback_));                     \
        mem_write32(W_ARGUMENT, (argument_));                     \
        IRQ_RESTORE(claim_state_);                                \
    } while (0)

// The end of every request: callback and argument read first, so that a
// request started from the woken queue cannot change them; busy and task
// bits cleared, waiters woken, then the callback.
#define CARD_COMPLETE()                                                     \
    do {                                                                    \
        const u32 done_callback_ = mem_read32(W_CALLBACK);                  \
        const u32 done_argument_ = mem_read32(W_ARGUMENT);                  \
        const u32 done_state_ = IRQ_DISABLE();                              \
        mem_write32(W_STATE, mem_read32(W_STATE) & ~(ST_BUSY | ST_TASK));   \
        R(0) = W_BUSY_QUEUE;                                                \
        CALL(os_wakeup_queue);                                              \
        IRQ_RESTORE(done_state_);                                           \
        if (done_callback_ != 0) {                                          \
            R(0) = done_argument_;                                          \
            CALL_REG(done_callback_);                                       \
        }                                                                   \
    } while (0)
