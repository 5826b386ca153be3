// Backup-memory (save memory) requests. The ARM7 does every transfer: the
// ARM9 describes the device once by its type word, and then moves data in
// chunks through a 256-byte bounce buffer in the card work area, one ARM7
// command per chunk. The game's save chip is a 512 KiB flash device (type
// 0x1302), read with command 6 and written with command 7 followed by a
// verify (command 9).
#include "guest.h"
#include "card_work.h"

namespace {

enum : u32 {
    // CardCommandBuffer
    B_RESULT = 0,
    B_TYPE = 4,
    B_SOURCE = 12,
    B_DEST = 16,
    B_LENGTH = 20,
    B_CAPACITY = 24,
    B_ERASE_UNIT = 28,
    B_PAGE = 32,
    B_ADDRESS_WIDTH = 36,
    B_PARAM = 40,            // eight words +40..+68
    B_PARAM_BYTE = 72,
    B_COMMANDS = 76,

    CMD_IDENTIFY = 2,
    CMD_READ = 6,
    CMD_VERIFY = 9,
    CMD_ERASE_UNIT = 11,
    RESULT_UNSUPPORTED = 3,
};

// Device parameter words +40..+68 of a flash device row.
struct FlashRow {
    u32 capacity;
    u32 params[8];
    u32 param_byte;
    u32 commands;  // command bits the row adds
};
const FlashRow flash_rows[] = {
    {1u << 18, {0, 25, 300, 0, 0, 5000, 0, 300}, 0xFF, 0x480},
    {1u << 19, {0, 25, 300, 0, 0, 5000, 0, 300}, 0xFF, 0x480},
    {1u << 20, {0, 25, 300, 0, 0, 5000, 0, 300}, 0xFF, 0x480},
    {1u << 21, {0, 23, 300, 10000, 60000, 500, 5000, 0}, 0x00, 0x1480},
    {1u << 23, {0, 0, 0, 68000, 160000, 1000, 3000, 0}, 0x00, 0x1000},
};

}  // namespace

// r0 = backup type word: the device parameters in the command buffer.
GUEST_FN(main, 0x020400D0, THUMB, card_backup_setup) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = mem_read32(W_BUFFER);
    R(0) = R(5) + B_CAPACITY;
    R(1) = 0;
    R(2) = 72;
    CALL(cpu_fill8);
    mem_write32(R(5) + B_TYPE, R(4));
    mem_write32(R(5) + B_COMMANDS, 0x3F);
    if (R(4) == 0) POP_RETURN();
    const u32 kind = R(4) & 0xFF;
    const u32 exponent = (R(4) >> 8) & 0xFF;
    const u32 capacity = exponent >= 32 ? 0 : 1u << exponent;
    mem_write32(R(5) + B_CAPACITY, capacity);
    mem_write8(R(5) + B_PARAM_BYTE, 0xFF);
    bool known = false;
    if (kind == 1) {
        u32 page = 0, width = 0, param = 0, byte = 0;
        if (capacity == 512) { page = 16; width = 1; param = 5; byte = 0xF0; known = true; }
        if (capacity == 8192) { page = 32; width = 2; param = 5; byte = 0x00; known = true; }
        if (capacity == 65536) { page = 128; width = 2; param = 10; byte = 0x00; known = true; }
        if (known) {
            mem_write32(R(5) + B_PAGE, page);
            mem_write32(R(5) + B_ADDRESS_WIDTH, width);
            mem_write32(R(5) + B_PARAM, param);
            mem_write8(R(5) + B_PARAM_BYTE, (u8)byte);
            mem_write32(R(5) + B_ERASE_UNIT, mem_read32(R(5) + B_PAGE));
            mem_write32(R(5) + B_COMMANDS, mem_read32(R(5) + B_COMMANDS) | 0x340);
        }
    } else if (kind == 2) {
        for (const FlashRow &row : flash_rows) {
            if (row.capacity != capacity) continue;
            for (u32 i = 0; i < 8; i++) mem_write32(R(5) + B_PARAM + 4 * i, row.params[i]);
            mem_write8(R(5) + B_PARAM_BYTE, (u8)row.param_byte);
            mem_write32(R(5) + B_COMMANDS, mem_read32(R(5) + B_COMMANDS) | row.commands);
            mem_write32(R(5) + B_ERASE_UNIT, 65536);
            mem_write32(R(5) + B_PAGE, 256);
            mem_write32(R(5) + B_ADDRESS_WIDTH, 3);
            mem_write32(R(5) + B_PARAM, 5);
            mem_write32(R(5) + B_COMMANDS, mem_read32(R(5) + B_COMMANDS) | 0xB40);
            known = true;
            break;
        }
    } else if (kind == 3 && (capacity == 8192 || capacity == 32768)) {
        mem_write32(R(5) + B_PAGE, capacity);
        mem_write32(R(5) + B_ERASE_UNIT, capacity);
        mem_write32(R(5) + B_ADDRESS_WIDTH, 2);
        mem_write8(R(5) + B_PARAM_BYTE, 0);
        mem_write32(R(5) + B_COMMANDS, mem_read32(R(5) + B_COMMANDS) | 0x340);
        known = true;
    }
    if (!known) {
        mem_write32(R(5) + B_TYPE, 0);
        mem_write32(R(5) + B_CAPACITY, 0);
        mem_write32(R(5) + B_RESULT, RESULT_UNSUPPORTED);
    }
    POP_RETURN();
}

// r0 = work area: the chunk loop of a request, then its completion. Each
// chunk is one ARM7 command; a failed one ends the request with the work
// area still describing it.
GUEST_FN(main, 0x020402B4, THUMB, card_backup_task) {
    PUSH(4-7, LR);
    R(4) = mem_read32(W_BUFFER);
    R(5) = mem_read32(W_BACKUP_COMMAND);
    R(6) = mem_read32(W_ATTEMPTS);
    R(7) = mem_read32(W_MODE);
    u32 chunk = BOUNCE_SIZE;
    if (R(5) == CMD_ERASE_UNIT) {
        CALL(card_get_sector_size);
        chunk = R(0);
    }
    // Modes 0-2 pass every chunk through the bounce buffer: a chunk larger
    // than the buffer would run into the rest of the work area.
    if (R(7) <= 2 && chunk > BOUNCE_SIZE) chunk = BOUNCE_SIZE;
    for (;;) {
        LOOP_BACK();
        const u32 remaining = mem_read32(W_LENGTH);
        const u32 n = remaining <= chunk ? remaining : chunk;
        mem_write32(R(4) + B_LENGTH, n);
        switch (R(7)) {
        case 0:
            R(0) = W_BOUNCE;
            R(1) = n;
            CALL(dc_invalidate_range);
            mem_write32(R(4) + B_SOURCE, mem_read32(W_SOURCE));
            mem_write32(R(4) + B_DEST, W_BOUNCE);
            break;
        case 1:
        case 2:
            R(0) = mem_read32(W_SOURCE);
            R(1) = W_BOUNCE;
            R(2) = n;
            CALL(cpu_copy8);
            R(0) = W_BOUNCE;
            R(1) = n;
            CALL(dc_store_range);
            CALL(wb_drain);
            mem_write32(R(4) + B_SOURCE, W_BOUNCE);
            mem_write32(R(4) + B_DEST, mem_read32(W_DEST));
            break;
        case 3:
            mem_write32(R(4) + B_SOURCE, mem_read32(W_SOURCE));
            mem_write32(R(4) + B_DEST, mem_read32(W_DEST));
            break;
        default: break;
        }
        R(0) = WORK;
        R(1) = R(5);
        R(2) = R(6);
        CALL(card_arm7_command);
        if (R(0) == 0) break;
        if (R(7) == 2) {
            R(0) = WORK;
            R(1) = CMD_VERIFY;
            R(2) = 1;
            CALL(card_arm7_command);
            if (R(0) == 0) break;
        } else if (R(7) == 0) {
            R(0) = W_BOUNCE;
            R(1) = mem_read32(W_DEST);
            R(2) = n;
            CALL(cpu_copy8);
        }
        mem_write32(W_SOURCE, mem_read32(W_SOURCE) + n);
        mem_write32(W_DEST, mem_read32(W_DEST) + n);
        mem_write32(W_LENGTH, mem_read32(W_LENGTH) - n);
        if (mem_read32(W_LENGTH) == 0) break;
    }
    CARD_COMPLETE();
    POP_RETURN();
}

// r0 = source, r1 = destination, r2 = length, r3 = callback; stack: its
// argument, asynchronous flag, command, attempts, mode. Asynchronous: 1 at
// once (the card thread runs it); synchronous: 1 when the result is 0.
GUEST_FN(main, 0x02040420, THUMB, card_request) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    CARD_CLAIM(R(7), STACK_ARG(4));
    mem_write32(W_SOURCE, R(4));
    mem_write32(W_DEST, R(5));
    mem_write32(W_LENGTH, R(6));
    mem_write32(W_BACKUP_COMMAND, STACK_ARG(6));
    mem_write32(W_ATTEMPTS, STACK_ARG(7));
    mem_write32(W_MODE, STACK_ARG(8));
    if (STACK_ARG(5) != 0) {
        R(0) = FN_PTR(card_backup_task);
        CALL(card_thread_request);
        R(0) = 1;
        POP_RETURN();
    }
    mem_write32(W_WAKE, mem_read32(CURRENT_THREAD));
    R(0) = WORK;
    CALL(card_backup_task);
    R(0) = mem_read32(mem_read32(W_BUFFER) + B_RESULT) == 0 ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(main, 0x020404D8, THUMB, card_get_sector_size) {
    R(0) = mem_read32(mem_read32(W_BUFFER) + B_ERASE_UNIT);
    RETURN();
}

// r0 = backup type word: tells the ARM7 which device is fitted (command 2)
// and reads one byte from address 0; 1 when the final result is 0.
GUEST_FN(main, 0x020404E4, THUMB, card_identify_backup) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    if (R(4) == 0) CALL(os_terminate);
    CALL(card_check_enabled);
    CARD_CLAIM(0, 0);
    R(0) = R(4);
    CALL(card_backup_setup);
    mem_write32(W_WAKE, mem_read32(CURRENT_THREAD));
    R(0) = WORK;
    R(1) = CMD_IDENTIFY;
    R(2) = 1;
    CALL(card_arm7_command);
    R(5) = mem_read32(W_BUFFER);
    mem_write32(R(5) + B_SOURCE, 0);
    mem_write32(R(5) + B_DEST, W_BOUNCE);
    mem_write32(R(5) + B_LENGTH, 1);
    R(0) = WORK;
    R(1) = CMD_READ;
    R(2) = 1;
    CALL(card_arm7_command);
    CARD_COMPLETE();
    R(0) = mem_read32(mem_read32(W_BUFFER) + B_RESULT) == 0 ? 1 : 0;
    POP_RETURN();
}
