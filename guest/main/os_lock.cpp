// Locks shared with the ARM7 in the system area: a flag taken with an atomic
// swap and the id of its owner. The card bus and the expansion-cartridge bus
// go to whichever processor holds their lock (EXMEMCNT bits 11 and 7: 0 the
// ARM9, 1 the ARM7). Lock ids 0x40-0x6F are handed out from two free-bit
// words; 0x7E and 0x7F are the ARM9's own for the start-up handshake.
#include <cstdio>
#include <initializer_list>
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    REG_EXMEMCNT = 0x04000204,
    EXMEM_CARTRIDGE_ARM7 = 0x0080,
    EXMEM_CARD_ARM7 = 0x0800,

    LOCK_IDS_40 = 0x027FFFB0,     // bit 31 - (id - 0x40) set: id free
    LOCK_IDS_60 = 0x027FFFB4,
    LOCK_AREA = 0x027FFFC0,       // cleared at start-up
    LOCK_AREA_SIZE = 40,
    CARD_LOCK = 0x027FFFE0,
    CARTRIDGE_LOCK = 0x027FFFE8,
    STARTUP_LOCK = 0x027FFFF0,
    LOCK_INITIALISED = 0x0205AAE8,

    // OsLock
    LK_FLAG = 0,
    LK_OWNER = 4,                 // u16
    LK_EXTENSION = 6,             // u16

    STARTUP_ID_FIRST = 0x7E,
    STARTUP_ID_HELD = 0x7F,
    FIRST_ID = 0x40,
    SECOND_WORD_ID = 0x60,
    SPIN_DELAY = 0x400,
    NO_ID_FREE = (u32)-3,
    NOT_OWNER = (u32)-2,
};

void exmem_update(u32 set, u32 clear) {
    mem_write16(REG_EXMEMCNT, (u16)((mem_read16(REG_EXMEMCNT) & ~clear) | set));
}

}  // namespace

// Once: takes the start-up lock, waits until the ARM7 has finished with it,
// makes every lock id free, clears the lock area, gives both buses to the
// ARM7 and keeps the start-up lock as 0x7F.
GUEST_FN(main, 0x0200C4B4, THUMB, os_init_lock) {
    PUSH(4, LR);
    if (mem_read32(LOCK_INITIALISED) != 0) POP_RETURN(0x0200C4BA);
    mem_write32(LOCK_INITIALISED, 1);
    mem_write32(STARTUP_LOCK + LK_FLAG, 0);
    R(0) = STARTUP_ID_FIRST;
    R(1) = STARTUP_LOCK;
    R(2) = 0;
    CALL(os_lock);
    const u64 start = guest_wait_begin();
    while (mem_read16(STARTUP_LOCK + LK_EXTENSION) != 0) {
        LOOP_BACK();
        R(0) = SPIN_DELAY;
        CALL(bios_wait_by_loop);
        guest_wait_round(start, "ARM7 to finish with the start-up lock");
    }
    mem_write32(LOCK_IDS_40, 0xFFFFFFFF);
    mem_write32(LOCK_IDS_60, 0xFFFF0000);
    R(0) = 0;
    R(1) = LOCK_AREA;
    R(2) = LOCK_AREA_SIZE;
    CALL(cpu_fill32);
    exmem_update(EXMEM_CARD_ARM7, 0);
    exmem_update(EXMEM_CARTRIDGE_ARM7, 0);
    R(0) = STARTUP_ID_FIRST;
    R(1) = STARTUP_LOCK;
    R(2) = 0;
    CALL(os_unlock);
    R(0) = STARTUP_ID_HELD;
    R(1) = STARTUP_LOCK;
    R(2) = 0;
    CALL(os_lock);
    POP_RETURN();
}

// r0 = id, r1 = lock, r2 = callback or null, r3 = FIQ too: tries until the
// lock is taken; returns 0. The wait is busy, a BIOS delay between tries.
// Only the other holder can end it (most often the ARM7), so a lock that is
// never released is reported with its word and owner rather than spun on
// for ever.
GUEST_FN(main, 0x0200C534, ARM, os_lock_core) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u64 start = guest_wait_begin();
    for (;;) {
        R(0) = R(4);
        R(1) = R(5);
        R(2) = R(6);
        R(3) = R(7);
        CALL(os_try_lock_core);
        if ((i32)R(0) <= 0) break;
        LOOP_BACK();
        R(0) = SPIN_DELAY;
        CALL(bios_wait_by_loop);
        char what[96];
        snprintf(what, sizeof what, "lock word %08x owned by id 0x%x, wanted by id 0x%x", R(5),
                 mem_read16(R(5) + LK_OWNER), R(4));
        guest_wait_round(start, what);
    }
    R(0) = 0;
    POP_RETURN();
}

// r0 = id, r1 = lock, r2 = callback: os_lock_core with IRQ masking only.
GUEST_FN(main, 0x0200C580, ARM, os_lock) {
    R(3) = 0;
    TAIL(os_lock_core);
}

// r0 = id, r1 = lock, r2 = callback or null, r3 = FIQ too: frees a lock this
// id owns (the callback runs while it is still held, so the bus goes back
// before the other side can take it); -2 and nothing changed otherwise.
GUEST_FN(main, 0x0200C590, ARM, os_unlock_core) {
    if (mem_read16(R(1) + LK_OWNER) != R(0)) {
        R(0) = NOT_OWNER;
        RETURN_TO(LR, 0x0200C5A4);
    }
    PUSH(4-7, LR);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(7) != 0)
        CALL(irq_fiq_disable);
    else
        CALL(irq_disable);
    R(4) = R(0);
    mem_write16(R(5) + LK_OWNER, 0);
    if (R(6) != 0) CALL_REG(R(6));
    mem_write32(R(5) + LK_FLAG, 0);
    R(0) = R(4);
    if (R(7) != 0)
        CALL(irq_fiq_restore);
    else
        CALL(irq_restore);
    R(0) = 0;
    POP_RETURN();
}

// r0 = id, r1 = lock, r2 = callback: os_unlock_core with IRQ masking only.
GUEST_FN(main, 0x0200C604, ARM, os_unlock) {
    R(3) = 0;
    TAIL(os_unlock_core);
}

// r0 = id, r1 = lock, r2 = callback or null, r3 = FIQ too: one attempt. The
// swap leaves id in the flag even when the lock was held (it stays non-zero,
// the owner is untouched). Returns 0 when taken, else the flag found.
GUEST_FN(main, 0x0200C614, ARM, os_try_lock_core) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    if (R(7) != 0)
        CALL(irq_fiq_disable);
    else
        CALL(irq_disable);
    R(8) = R(0);
    R(0) = R(4);
    R(1) = R(5);
    CALL(cpu_swap32);
    if (R(0) == 0) {
        if (R(6) != 0) CALL_REG(R(6));
        mem_write16(R(5) + LK_OWNER, R(4));
        R(0) = 0;
    }
    R(6) = R(0);
    R(0) = R(8);
    if (R(7) != 0)
        CALL(irq_fiq_restore);
    else
        CALL(irq_restore);
    R(0) = R(6);
    POP_RETURN();
}

// r0 = id: frees the cartridge lock (IRQ and FIQ masked), the bus back to
// the ARM7 first.
GUEST_FN(main, 0x0200C680, ARM, os_unlock_cartridge) {
    R(1) = CARTRIDGE_LOCK;
    R(2) = FN_PTR(exmem_cartridge_to_arm7);
    R(3) = 1;
    TAIL(os_unlock_core);
}

GUEST_FN(main, 0x0200C6A0, ARM, os_unlock_cartridge_veneer) {
    TAIL(os_unlock_cartridge);
}

// r0 = id: one attempt at the cartridge lock (IRQ and FIQ masked); the bus
// comes to the ARM9 when it is taken.
GUEST_FN(main, 0x0200C6AC, ARM, os_try_lock_cartridge) {
    R(1) = CARTRIDGE_LOCK;
    R(2) = FN_PTR(exmem_cartridge_to_arm9);
    R(3) = 1;
    TAIL(os_try_lock_core);
}

GUEST_FN(main, 0x0200C6CC, ARM, exmem_cartridge_to_arm9) {
    exmem_update(0, EXMEM_CARTRIDGE_ARM7);
    RETURN_TO(LR, 0x0200C6E0);
}

GUEST_FN(main, 0x0200C6E4, ARM, exmem_cartridge_to_arm7) {
    exmem_update(EXMEM_CARTRIDGE_ARM7, 0);
    RETURN_TO(LR, 0x0200C6F8);
}

// r0 = id: spins until the card lock is taken, then the card bus is the
// ARM9's.
GUEST_FN(main, 0x0200C6FC, ARM, os_lock_card) {
    R(1) = CARD_LOCK;
    R(2) = FN_PTR(exmem_card_to_arm9);
    TAIL(os_lock);
}

// r0 = id: the card bus back to the ARM7, then the lock is free; -2 for an
// id that does not own it.
GUEST_FN(main, 0x0200C718, ARM, os_unlock_card) {
    R(1) = CARD_LOCK;
    R(2) = FN_PTR(exmem_card_to_arm7);
    TAIL(os_unlock);
}

GUEST_FN(main, 0x0200C734, ARM, exmem_card_to_arm9) {
    exmem_update(0, EXMEM_CARD_ARM7);
    RETURN_TO(LR, 0x0200C748);
}

GUEST_FN(main, 0x0200C74C, ARM, exmem_card_to_arm7) {
    exmem_update(EXMEM_CARD_ARM7, 0);
    RETURN_TO(LR, 0x0200C760);
}

// r0 = lock: its owner id.
GUEST_FN(main, 0x0200C764, ARM, os_get_lock_owner) {
    R(0) = mem_read16(R(0) + LK_OWNER);
    RETURN_TO(LR, 0x0200C768);
}

// The lowest free lock id, taken; -3 when none is free. Not atomic: called
// from thread context.
GUEST_FN(main, 0x0200C76C, ARM, os_get_lock_id) {
    for (u32 word : {(u32)LOCK_IDS_40, (u32)LOCK_IDS_60}) {
        const u32 free_ids = mem_read32(word);
        if (free_ids == 0) continue;
        const u32 n = clz32(free_ids);
        mem_write32(word, free_ids & ~(0x80000000u >> n));
        R(0) = (word == LOCK_IDS_40 ? FIRST_ID : SECOND_WORD_ID) + n;
        RETURN_TO(LR, 0x0200C7A0);
    }
    R(0) = NO_ID_FREE;
    RETURN_TO(LR, 0x0200C7C0);
}

// r0 = id: free again. Not checked: an id outside 0x40-0x7F shifts its bit
// out of the word (ARM shift rules) or names a bit of the wrong word.
GUEST_FN(main, 0x0200C7C4, ARM, os_release_lock_id) {
    if ((i32)R(0) >= (i32)SECOND_WORD_ID)
        mem_write32(LOCK_IDS_60, mem_read32(LOCK_IDS_60) | lsr_reg(0x80000000u, R(0) - SECOND_WORD_ID));
    else
        mem_write32(LOCK_IDS_40, mem_read32(LOCK_IDS_40) | lsr_reg(0x80000000u, R(0) - FIRST_ID));
    RETURN_TO(LR, 0x0200C7F0);
}
