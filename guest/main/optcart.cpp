// The option-cartridge slot (guest 0x08000000): which cartridge sat in it at
// start, an image of its header handed to the ARM7, the ARM7's removal
// notice, and whether the same cartridge is still inserted. The slot is
// shared with the ARM7: every access takes the cartridge-bus lock and the
// slow access timing, and gives both back.
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    HANDSHAKE = 0x02076D50,        // u16
    LOCK_ID = 0x02076D52,          // u16
    HEADER_GUARD = 0x02076D60,
    INIT_GUARD = 0x02076D68,
    REMOVAL_NOTED = 0x02076D6C,
    IMAGE = 0x02076D80,            // 192 bytes handed to the ARM7
    WORKER = 0x02076E40,
    WORKER_POSTED = 192,
    WORKER_REQUEST = 196,
    SECOND_REQUEST = 0x02076F2C,
    WORKER_ADDRESS = 0x02076F28,
    WORKER_STACK = 0x02077350,
    WORKER_STACK_SIZE = 0x400,
    WORKER_PRIORITY = 20,
    REQUEST_SIZE = 36,

    // OptCartInfo in the system area
    INFO = 0x027FFC30,
    INFO_ID = INFO + 0,            // u16; 0xFFFF no cartridge
    INFO_BYTES = INFO + 2,         // header 0xB5-0xB7
    INFO_FLAGS = INFO + 5,         // bit 0 game cartridge, bit 1 removed
    INFO_MAKER = INFO + 6,         // u16
    INFO_GAME_CODE = INFO + 8,
    INFO_WRITTEN = 0x027FFF9A,     // u8
    INFO_PRESENT = 0x027FFF9B,     // u8
    FLAG_GAME = 1,
    FLAG_REMOVED = 2,
    NO_CARTRIDGE = 0xFFFF,

    CART_LOCK = 0x027FFFE8,
    SLOT = 0x08000000,
    SLOT_GAME_CODE = SLOT + 0xAC,
    SLOT_FIXED_BYTE = SLOT + 0xB2,
    SLOT_ID = SLOT + 0xBE,
    SLOT_ID_OTHER = SLOT + 0x1FFFE,
    BOOT_AREA = 0xFFFF0020,

    REG_EXMEMCNT = 0x04000204,
    REG_IME = 0x04000208,
    REG_POWER = 0x04000300,
    IRQ_FIFO_RECV = 1u << 18,

    TAG = 13,
    AUX_TAG = 17,
    MSG_HANDSHAKE = 1,
    MSG_REMOVED = 17,
    MSG_IMAGE = ((IMAGE - 0x02000000) << 1) | 1,

    // OptCartLockSave, OptCartTiming
    SAVE_OWNED = 0,
    SAVE_IRQ = 4,
};

}  // namespace

// The handshake word cleared and a lock id taken.
GUEST_FN(main, 0x0204FC7C, THUMB, optcart_reset_state) {
    PUSH(LR);
    const u32 zero = SP_ALLOC(8);
    mem_write32(zero, 0);
    R(0) = zero;
    R(1) = HANDSHAKE;
    R(2) = 0x05000001;
    CALL(bios_cpu_set);
    SP_FREE(8);
    CALL(os_get_lock_id);
    mem_write16(LOCK_ID, (u16)R(0));
    POP_RETURN();
}

GUEST_FN(main, 0x0204FCA4, THUMB, optcart_is_device_present) {
    PUSH(4, LR);
    CALL(optcart_is_present);
    R(4) = R(0);
    CALL(optcart_is_game_cartridge);
    R(0) = (R(4) == 1 && R(0) == 0) ? 1 : 0;
    POP_RETURN();
}

GUEST_FN(main, 0x0204FCC0, THUMB, optcart_is_game_cartridge) {
    R(0) = mem_read8(INFO_FLAGS) & FLAG_GAME;
    RETURN();
}

// 1 while the cartridge seen at start is still in the slot. The first
// negative answer is latched: later calls answer 0 without touching the slot.
GUEST_FN(main, 0x0204FCD0, THUMB, optcart_is_present) {
    PUSH(4, 5, LR);
    const u32 id = mem_read16(INFO_ID);
    if (id == NO_CARTRIDGE || (mem_read8(INFO_FLAGS) & FLAG_REMOVED)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(4) = SP_ALLOC(16);   // lock save at +0, timing at +8
    R(0) = mem_read16(LOCK_ID);
    R(1) = R(4);
    CALL(optcart_lock_bus);
    R(0) = R(4) + 8;
    CALL(optcart_set_access_timing);
    bool removed;
    if (mem_read8(SLOT_FIXED_BYTE) == 0x96)
        removed = mem_read16(SLOT_ID) != id;
    else
        removed = mem_read16(SLOT_ID_OTHER) != id;
    if (!removed && mem_read32(SLOT_GAME_CODE) != mem_read32(INFO_GAME_CODE) && (mem_read8(INFO_FLAGS) & FLAG_GAME))
        removed = true;
    R(5) = removed ? 1 : 0;
    R(0) = R(4) + 8;
    CALL(optcart_restore_access_timing);
    R(0) = mem_read16(LOCK_ID);
    R(1) = R(4);
    CALL(optcart_unlock_bus);
    SP_FREE(16);
    if (R(5)) {
        mem_write8(INFO_FLAGS, (u8)(mem_read8(INFO_FLAGS) | FLAG_REMOVED));
        R(0) = 0;
    } else {
        R(0) = 1;
    }
    POP_RETURN();
}

// r0 = OptCartTiming: the former timing bits kept, the slow timing set.
GUEST_FN(main, 0x0204FD7C, THUMB, optcart_set_access_timing) {
    const u32 v = mem_read16(REG_EXMEMCNT);
    mem_write32(R(0) + 0, (v & 0xC) >> 2);
    mem_write32(R(0) + 4, (v >> 4) & 1);
    mem_write16(REG_EXMEMCNT, (u16)((v & ~0xCu) | 0xC));
    mem_write16(REG_EXMEMCNT, (u16)(mem_read16(REG_EXMEMCNT) & ~0x10u));
    RETURN();
}

GUEST_FN(main, 0x0204FDB0, THUMB, optcart_restore_access_timing) {
    mem_write16(REG_EXMEMCNT, (u16)((mem_read16(REG_EXMEMCNT) & ~0xCu) | (mem_read32(R(0) + 0) & 3) << 2));
    mem_write16(REG_EXMEMCNT, (u16)((mem_read16(REG_EXMEMCNT) & ~0x10u) | (mem_read32(R(0) + 4) & 1) << 4));
    RETURN();
}

// r0 = lock id, r1 = OptCartLockSave: the cartridge-bus lock with interrupts
// off (kept off until the unlock), unless the ARM9 holds it already.
GUEST_FN(main, 0x0204FDD8, THUMB, optcart_lock_bus) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u64 start = guest_wait_begin();
    for (;;) {
        LOOP_BACK();
        mem_write32(R(5) + SAVE_IRQ, IRQ_DISABLE());
        R(0) = CART_LOCK;
        CALL(os_get_lock_owner);
        mem_write32(R(5) + SAVE_OWNED, R(0) & 0x40);
        if (mem_read32(R(5) + SAVE_OWNED) != 0) break;
        R(0) = R(4);
        CALL(os_try_lock_cartridge);
        if (R(0) == 0) break;
        IRQ_RESTORE(mem_read32(R(5) + SAVE_IRQ));
        guest_wait_round(start, "cartridge bus lock held by the ARM7");
        R(0) = 1;
        CALL(bios_wait_by_loop);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0204FE14, THUMB, optcart_unlock_bus) {
    PUSH(4, LR);
    R(4) = R(1);
    if (mem_read32(R(4) + SAVE_OWNED) == 0) CALL(os_unlock_cartridge);
    IRQ_RESTORE(mem_read32(R(4) + SAVE_IRQ));
    POP_RETURN();
}

// r0 = message word: sent on tag 13, retried while the FIFO refuses.
GUEST_FN(main, 0x0204FE2C, THUMB, optcart_send_message) {
    PUSH(4, LR);
    R(4) = R(0);
    const u64 start = guest_wait_begin();
    for (;;) {
        LOOP_BACK();
        R(0) = TAG;
        R(1) = R(4);
        R(2) = 0;
        CALL(pxi_send_word);
        if (R(0) == 0) break;
        guest_wait_round(start, "option-cartridge message send");
        R(0) = 1;
        CALL(bios_wait_by_loop);
    }
    POP_RETURN();
}

// r0 = access mode: protection region 3 read-write (mode non-zero) or
// read-only, unless a device cartridge is in the slot.
GUEST_FN(main, 0x0204FE5C, THUMB, optcart_set_region_access) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    CALL(optcart_is_device_present);
    if (R(0) == 0) {
        R(0) = 0xF000;
        R(1) = (R(4) != 0 ? 1u : 5u) << 12;
        CALL(os_set_data_permissions);
    }
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

// Once: state reset, the header handed over (waiting for the ARM7's
// answer), the removal handler, the worker, region 3.
GUEST_FN(main, 0x0204FE94, THUMB, optcart_init) {
    PUSH(LR);
    if (mem_read32(INIT_GUARD) != 0) POP_RETURN();
    mem_write32(INIT_GUARD, 1);
    CALL(optcart_reset_state);
    mem_write32(REMOVAL_NOTED, 0);
    CALL(veneer_02008A50);
    const u64 start = guest_wait_begin();
    for (;;) {
        LOOP_BACK();
        R(0) = TAG;
        R(1) = 1;
        CALL(pxi_is_callback_ready);
        if (R(0) != 0) break;
        guest_wait_round(start, "option-cartridge service to register tag 13");
    }
    R(0) = TAG;
    R(1) = FN_PTR(optcart_on_handshake_message);
    CALL(pxi_set_fifo_callback);
    CALL(optcart_read_header);
    R(0) = TAG;
    R(1) = 0;
    CALL(pxi_set_fifo_callback);
    R(0) = TAG;
    R(1) = FN_PTR(optcart_on_removal_message);
    CALL(pxi_set_fifo_callback);
    R(0) = WORKER;
    CALL(optcart_start_worker);
    R(0) = AUX_TAG;
    R(1) = FN_PTR(optcart_on_aux_message);
    CALL(pxi_set_fifo_callback);
    R(0) = 0;
    CALL(optcart_set_region_access);
    POP_RETURN();
}

// Once: the slot's header bytes 0x80-0xBF and the boot program's bytes into
// the image, the system-area record, and the hand-over to the ARM7 with only
// the FIFO receive interrupt enabled until it answers.
GUEST_FN(main, 0x0204FF0C, THUMB, optcart_read_header) {
    PUSH(4-7, LR);
    if (mem_read32(HEADER_GUARD) != 0) POP_RETURN();
    mem_write32(HEADER_GUARD, 1);
    if (!(mem_read16(REG_POWER) & 1)) POP_RETURN();
    R(0) = IRQ_FIFO_RECV;
    CALL(os_set_irq_mask);
    R(6) = R(0);                      // former IE
    R(7) = mem_read16(REG_IME);       // former IME
    mem_write16(REG_IME, 1);
    R(4) = SP_ALLOC(16);
    R(0) = mem_read16(LOCK_ID);
    R(1) = R(4);
    CALL(optcart_lock_bus);
    R(5) = mem_read16(REG_EXMEMCNT) & 0x8000;
    R(0) = R(4) + 8;
    CALL(optcart_set_access_timing);
    mem_write16(REG_EXMEMCNT, (u16)(mem_read16(REG_EXMEMCNT) & ~0x8000u));
    R(0) = IMAGE + 0x80;
    R(1) = 64;
    CALL(dc_invalidate_range);
    R(0) = 1;
    R(1) = SLOT + 0x80;
    R(2) = IMAGE + 0x80;
    R(3) = 64;
    CALL(dma_copy16);
    mem_write16(REG_EXMEMCNT, (u16)((mem_read16(REG_EXMEMCNT) & ~0x8000u) | R(5)));
    R(0) = R(4) + 8;
    CALL(optcart_restore_access_timing);
    R(0) = mem_read16(LOCK_ID);
    R(1) = R(4);
    CALL(optcart_unlock_bus);
    SP_FREE(16);
    if (!(mem_read8(INFO_PRESENT) == 0 && mem_read8(INFO_WRITTEN) != 0)) {
        mem_write16(INFO_ID, (u16)mem_read16(IMAGE + 190));
        for (u32 i = 0; i < 3; i++) mem_write8(INFO_BYTES + i, (u8)mem_read8(IMAGE + 181 + i));
        mem_write16(INFO_MAKER, (u16)mem_read16(IMAGE + 176));
        mem_write32(INFO_GAME_CODE, mem_read32(IMAGE + 172));
        CALL(optcart_is_present);
        mem_write8(INFO_PRESENT, R(0) != 0 ? 1 : 0);
        mem_write8(INFO_WRITTEN, 1);
    }
    R(0) = BOOT_AREA;
    R(1) = IMAGE + 4;
    R(2) = 156;
    CALL(cpu_copy32);
    CALL(dc_flush_all);
    R(0) = MSG_IMAGE;
    CALL(optcart_send_message);
    const u64 start = guest_wait_begin();
    while (mem_read16(HANDSHAKE) != 1) {
        LOOP_BACK();
        guest_wait_round(start, "option-cartridge header hand-over");
        R(0) = 1;
        CALL(bios_wait_by_loop);
    }
    mem_write16(REG_IME, (u16)R(7));
    R(0) = R(6);
    CALL(os_set_irq_mask);
    POP_RETURN();
}

// Tag 13 during start-up: 1 is the ARM7's answer to the hand-over.
GUEST_FN(main, 0x0205005C, THUMB, optcart_on_handshake_message) {
    PUSH(LR);
    if ((R(1) & 0x3F) == MSG_HANDSHAKE)
        mem_write16(HANDSHAKE, 1);
    else
        CALL(os_terminate);
    POP_RETURN();
}

// Tag 13 afterwards: 17 is the removal notice, noted once.
GUEST_FN(main, 0x02050078, THUMB, optcart_on_removal_message) {
    PUSH(LR);
    if ((R(1) & 0x3F) == MSG_REMOVED) {
        if (mem_read32(REMOVAL_NOTED) == 0) mem_write32(REMOVAL_NOTED, 1);
    } else {
        CALL(os_terminate);
    }
    POP_RETURN();
}

GUEST_FN(main, 0x020500C0, THUMB, optcart_on_aux_message) { RETURN(); }

// r0 = OptCartWorker: created once, asleep until a request is posted.
GUEST_FN(main, 0x020500CC, THUMB, optcart_start_worker) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = IRQ_DISABLE();
    if (mem_read32(WORKER_ADDRESS) == 0) {
        mem_write32(WORKER_ADDRESS, R(4));
        R(0) = R(4) + WORKER_REQUEST;
        CALL(optcart_clear_request);
        R(0) = SECOND_REQUEST;
        CALL(optcart_clear_request);
        mem_write32(R(4) + WORKER_POSTED, 0);
        SP_ALLOC(8);
        mem_write32(SP + 0, WORKER_STACK_SIZE);
        mem_write32(SP + 4, WORKER_PRIORITY);
        R(0) = R(4);
        R(1) = FN_PTR(optcart_worker_main);
        R(2) = R(4);
        R(3) = WORKER_STACK;
        CALL(os_create_thread);
        SP_FREE(8);
        R(0) = R(4);
        CALL(os_wakeup_thread);
    }
    IRQ_RESTORE(R(5));
    POP_RETURN();
}

GUEST_FN(main, 0x02050130, THUMB, optcart_clear_request) {
    PUSH(LR);
    R(1) = 0;
    R(2) = REQUEST_SIZE;
    CALL(cpu_fill8);
    POP_RETURN();
}

// r0 = OptCartWorker: sleeps while no request is posted; nothing in the
// program posts one.
GUEST_FN(main, 0x0205013C, THUMB, optcart_worker_main) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    const u32 record = SP_ALLOC(REQUEST_SIZE + 4);
    R(0) = record;
    CALL(optcart_clear_request);
    R(5) = IRQ_DISABLE();
    while (mem_read32(R(4) + WORKER_POSTED) == 0) {
        LOOP_BACK();
        R(0) = 0;
        CALL(os_sleep_thread);
    }
    IRQ_RESTORE(R(5));
    SP_FREE(REQUEST_SIZE + 4);
    POP_RETURN();
}

// Names the system layer gives two of these routines.
GUEST_ALIAS(exp_cartridge_present, optcart_is_present);
GUEST_ALIAS(exp_cartridge_init, optcart_init);
