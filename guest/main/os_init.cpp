// Operating-system start-up and the memory arenas. os_init brings the
// modules up in a fixed order and returns at the start of a frame. The
// arenas record, per memory region, the range still free for heaps: a low
// and a high bound in the system area shared with the ARM7. Start-up takes
// memory from the low end of an arena; the game's heaps move the bounds
// with the setters.
#include "guest.h"
#include "guest_wait.h"

// Names the start-up order uses for routines built elsewhere.
GUEST_ALIAS(os_init_wram_dma, mem_ctrl_init);

namespace {

enum : u32 {
    ARENA_LO = 0x027FFDA0,  // + 4 x id: first free address
    ARENA_HI = 0x027FFDC4,  // + 4 x id: end of the free range
    ARENA_INITIALISED = 0x0205AC7C,
    EXT_MAIN_SWITCH = 0x0205AC80,  // the program's extended-memory switch

    ARENA_MAIN = 0,
    ARENA_EXT_MAIN = 2,
    ARENA_ITCM = 3,
    ARENA_DTCM = 4,
    ARENA_SHARED = 5,
    ARENA_WRAM = 6,

    MAIN_LO = 0x0219B120,  // end of the program's static image
    MAIN_HI = 0x023E0000,
    EXT_MAIN_LO = 0x023E0000,
    EXT_MAIN_HI = 0x02700000,
    ITCM_LO = 0x01FFFFA0,
    ITCM_HI = 0x02000000,
    DTCM_LO = 0x027E10C0,
    DTCM_HI = 0x027E18C0,  // the launcher thread's stack lies above
    SHARED_LO = 0x027FF000,
    SHARED_HI = 0x027FF680,
    WRAM_LO = 0x037F8000,
    WRAM_HI = 0x037F8000,

    CONSOLE_SIZE_CODE_MASK = 3,
    CONSOLE_NO_EXT_MAIN = 1,
    REGION1_MAIN = 0x0200002B,      // 0x02000000, 4 MiB
    REGION2_EXT_MAIN = 0x023E0021,  // 0x023E0000, 128 KiB

    REG_VCOUNT = 0x04000006,
    REG_IME = 0x04000208,
    IME_OFF = 0x04000000,  // bit 0 clear
};

// Whether the extended main memory may be used: the program's switch is on
// and the console type has more than the standard memory size.
bool ext_main_available(CpuContext *ctx, auto site_, u32 ret) {
    if (mem_read32(EXT_MAIN_SWITCH) == 0) return false;
    CALL(os_get_console_type, ret);
    return (R(0) & CONSOLE_SIZE_CODE_MASK) != CONSOLE_NO_EXT_MAIN;
}

}  // namespace

GUEST_FN(main, 0x0200E338, THUMB, os_init) {
    PUSH(LR);
    CALL(os_init_arena);
    CALL(pxi_init);
    CALL(os_init_lock);
    CALL(os_init_arena_ex);
    CALL(os_init_irq_table);
    CALL(os_init_irq_stack_guard);
    CALL(os_init_exception);
    CALL(os_init_wram_dma);
    CALL(os_init_valarm);
    CALL(os_init_vram_owner);
    CALL(os_init_thread);
    CALL(os_init_reset_channel);
    CALL(exp_cartridge_init);
    CALL(card_init);
    CALL(pm_init);
    CALL(os_wait_vcount_zero);
    POP_RETURN();
}

// Once: the default bounds of every arena this processor uses; the
// extended main memory stays empty until os_init_arena_ex.
GUEST_FN(main, 0x0200E37C, THUMB, os_init_arena) {
    PUSH(4, LR);
    if (mem_read32(ARENA_INITIALISED) != 0) POP_RETURN();
    mem_write32(ARENA_INITIALISED, 1);

    R(0) = ARENA_MAIN;
    CALL(os_get_init_arena_hi);
    R(1) = R(0);
    R(0) = ARENA_MAIN;
    CALL(os_set_arena_hi);
    R(0) = ARENA_MAIN;
    CALL(os_get_init_arena_lo);
    R(1) = R(0);
    R(0) = ARENA_MAIN;
    CALL(os_set_arena_lo);

    R(0) = ARENA_EXT_MAIN;
    R(1) = 0;
    CALL(os_set_arena_lo);
    R(0) = ARENA_EXT_MAIN;
    R(1) = 0;
    CALL(os_set_arena_hi);

    for (R(4) = ARENA_ITCM; R(4) <= ARENA_WRAM; R(4)++) {
        LOOP_BACK();
        R(0) = R(4);
        CALL(os_get_init_arena_hi);
        R(1) = R(0);
        R(0) = R(4);
        CALL(os_set_arena_hi);
        R(0) = R(4);
        CALL(os_get_init_arena_lo);
        R(1) = R(0);
        R(0) = R(4);
        CALL(os_set_arena_lo);
    }
    POP_RETURN();
}

// The extended main memory's bounds, and, when it is not there, the
// protection regions that cover the standard memory only.
GUEST_FN(main, 0x0200E42C, THUMB, os_init_arena_ex) {
    PUSH(LR);
    R(0) = ARENA_EXT_MAIN;
    CALL(os_get_init_arena_hi);
    R(1) = R(0);
    R(0) = ARENA_EXT_MAIN;
    CALL(os_set_arena_hi);
    R(0) = ARENA_EXT_MAIN;
    CALL(os_get_init_arena_lo);
    R(1) = R(0);
    R(0) = ARENA_EXT_MAIN;
    CALL(os_set_arena_lo);
    if (!ext_main_available(ctx, site_, site_.entry + 0x20)) {
        R(0) = REGION1_MAIN;
        CALL(os_set_protection_region1);
        R(0) = REGION2_EXT_MAIN;
        CALL(os_set_protection_region2);
    }
    POP_RETURN();
}

// r0 = arena id (not checked): its high bound.
GUEST_FN(main, 0x0200E478, THUMB, os_get_arena_hi) {
    R(0) = mem_read32(ARENA_HI + 4 * R(0));
    RETURN();
}

// r0 = arena id (not checked): its low bound.
GUEST_FN(main, 0x0200E484, THUMB, os_get_arena_lo) {
    R(0) = mem_read32(ARENA_LO + 4 * R(0));
    RETURN();
}

// r0 = arena id: its default high bound, 0 for ids this processor does not use.
GUEST_FN(main, 0x0200E490, THUMB, os_get_init_arena_hi) {
    PUSH(LR);
    switch (R(0)) {
    case ARENA_MAIN: R(0) = MAIN_HI; break;
    case ARENA_EXT_MAIN: R(0) = ext_main_available(ctx, site_, site_.entry + 0x10) ? (u32)EXT_MAIN_HI : 0u; break;
    case ARENA_ITCM: R(0) = ITCM_HI; break;
    case ARENA_DTCM: R(0) = DTCM_HI; break;
    case ARENA_SHARED: R(0) = SHARED_HI; break;
    case ARENA_WRAM: R(0) = WRAM_HI; break;
    default: R(0) = 0; break;
    }
    POP_RETURN();
}

// r0 = arena id: its default low bound, 0 for ids this processor does not use.
GUEST_FN(main, 0x0200E52C, THUMB, os_get_init_arena_lo) {
    PUSH(LR);
    switch (R(0)) {
    case ARENA_MAIN: R(0) = MAIN_LO; break;
    case ARENA_EXT_MAIN: R(0) = ext_main_available(ctx, site_, site_.entry + 0x10) ? (u32)EXT_MAIN_LO : 0u; break;
    case ARENA_ITCM: R(0) = ITCM_LO; break;
    case ARENA_DTCM: R(0) = DTCM_LO; break;
    case ARENA_SHARED: R(0) = SHARED_LO; break;
    case ARENA_WRAM: R(0) = WRAM_LO; break;
    default: R(0) = 0; break;
    }
    POP_RETURN();
}

// r0 = arena id (not checked), r1 = address.
GUEST_FN(main, 0x0200E59C, THUMB, os_set_arena_hi) {
    mem_write32(ARENA_HI + 4 * R(0), R(1));
    RETURN();
}

// r0 = arena id (not checked), r1 = address.
GUEST_FN(main, 0x0200E5A8, THUMB, os_set_arena_lo) {
    mem_write32(ARENA_LO + 4 * R(0), R(1));
    RETURN();
}

// r0 = arena id, r1 = size, r2 = alignment (a power of two): a block from
// the low end, its start and its end both rounded up to the alignment; 0
// (and the arena unchanged) when the arena is empty or the block does not
// fit. No interrupt protection: start-up code uses it.
GUEST_FN(main, 0x0200E5B4, THUMB, os_alloc_from_arena_lo) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    CALL(os_get_arena_lo);
    if (R(0) == 0) POP_RETURN();
    const u32 block = (R(0) + R(6) - 1) & (0 - R(6));
    const u32 end = (block + R(5) + R(6) - 1) & (0 - R(6));
    R(0) = R(4);
    CALL(os_get_arena_hi);
    if (end > R(0)) {
        R(0) = 0;
        POP_RETURN();
    }
    R(0) = R(4);
    R(1) = end;
    CALL(os_set_arena_lo);
    R(0) = block;
    POP_RETURN();
}

// Waits with interrupts off at the master switch until the display reaches
// line 0, so that start-up returns at the start of a frame.
GUEST_FN(main, 0x0200E318, ARM, os_wait_vcount_zero) {
    const u32 saved = mem_read32(REG_IME);
    mem_write32(REG_IME, IME_OFF);
    const u64 start = guest_wait_begin();
    while (mem_read16(REG_VCOUNT) != 0) {
        LOOP_BACK();
        guest_wait_round(start, "display line 0");
    }
    mem_write32(REG_IME, saved);
    RETURN();
}
