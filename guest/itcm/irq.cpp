// The game's interrupt path in fast instruction memory: the entry routine
// the boot program calls, which serves one interrupt per entry, the common
// return of every handler, which wakes waiting threads and may switch to
// another thread by rewriting the interrupt's stack frame, and the two
// display-interrupt handlers (frame waiters, split-screen and venetian-blind
// effects).
#include "guest.h"

namespace {

enum : u32 {
    REG_VCOUNT = 0x04000006,
    REG_MASTER_BRIGHT_A = 0x0400006C,
    REG_MASTER_BRIGHT_B = 0x0400106C,
    REG_IME = 0x04000208,
    REG_IE = 0x04000210,
    REG_IF = 0x04000214,
    REG_POWCNT1 = 0x04000304,

    IRQ_HANDLERS = 0x027E0014,     // + 4n: handler of interrupt n
    IRQ_QUEUE_HEAD = 0x027E0220,   // threads waiting for any interrupt
    IRQ_QUEUE_TAIL = 0x027E0224,
    SCHED_LOCK = 0x027E028C,
    RESCHEDULE = 0x027E02A0,       // u16
    CURRENT_THREAD = 0x027E02A4,
    THREAD_LIST = 0x027E02A8,
    SWITCH_CALLBACK = 0x027E02AC,
    VBLANK_WAIT_LIST = 0x027E08E4,
    IRQ_CHECK = 0x027E3FF8,

    // OsThread
    TH_CPSR = 0,
    TH_R0 = 4,
    TH_SP = 56,
    TH_LR = 60,
    TH_RESUME = 64,
    TH_SVC_SP = 68,
    TH_CP_SAVE = 72,
    TH_STATE = 100,
    TH_NEXT = 104,
    TH_QUEUE = 120,
    TH_QUEUE_PREV = 124,
    TH_QUEUE_NEXT = 128,

    // Screen effects
    FX_PHASE = 0x027E080C,         // u8
    FX_INDEX = 0x027E080E,         // u8: active record
    FX_MODE = 0x027E0810,
    FX_RECORDS = 0x027E081C,       // 100 bytes each
    FX_RECORD_SIZE = 100,
    FX_LINE = 0,
    FX_SWAP_UPPER = 4,
    FX_SWAP_LOWER = 8,
    FX_BLOCK_UPPER = 20,
    FX_BLOCK_LOWER = 60,
    BLIND_BAND = 48,
};

// The system-mode sp and lr while another mode runs (stm/ldm with ^).
int user_bank() { return cpu_bank_index(MODE_SYS); }

// POWCNT1 bit 15 (which engine is shown on which screen) from bit 0 of a
// display-swap word.
void set_display_swap(u32 swap_word) {
    u16 v = mem_read16(REG_POWCNT1);
    v = (u16)((v & ~0x8000u) | ((swap_word & 1) << 15));
    mem_write16(REG_POWCNT1, v);
}

// Both engines' master brightness to one level, engine A first. `pc` is the
// address of the first call.
void master_brightness_both(CpuContext *ctx, auto site_, u32 level, u32 pc) {
    R(0) = REG_MASTER_BRIGHT_A;
    R(1) = level;
    CALL(gx_set_master_brightness, pc + 4);
    R(0) = REG_MASTER_BRIGHT_B;
    R(1) = level;
    CALL(gx_set_master_brightness, pc + 12);
}

}  // namespace

// Entered in IRQ mode with the return into the boot program in lr. Serves
// the lowest-numbered pending interrupt, acknowledges that bit alone, and
// branches to its handler, which returns into irq_thread_switch.
GUEST_FN(itcm, 0x01FFA48C, ARM, irq_entry) {
    PUSH(LR);
    R(12) = 0x04000000;
    R(1) = mem_read32(REG_IME);
    if (R(1) == 0) POP_RETURN(0x01FFA49C);
    R(1) = mem_read32(REG_IE);
    R(2) = mem_read32(REG_IF);
    R(1) &= R(2);
    if (R(1) == 0) POP_RETURN(0x01FFA4B0);

    // Clear the highest set bit until none is left: the last one cleared
    // is the lowest.
    R(3) = 1;
    do {
        R(0) = 31 - clz32(R(1));
        R(1) &= ~(R(3) << R(0));
        if (R(1) != 0) LOOP_BACK();
    } while (R(1) != 0);

    mem_write32(REG_IF, R(3) << R(0));
    R(0) = mem_read32(IRQ_HANDLERS + 4 * R(0));
    LR = FN_PTR(irq_thread_switch);
    RETURN_TO(R(0), 0x01FFA4E0);
}

// The return of every interrupt handler. Wakes the threads waiting for any
// interrupt; when a reschedule was requested and a better thread is ready,
// saves the interrupted thread's registers from the stack frame and the
// banked registers into its record and puts the new thread's registers in
// their place, so that the interrupt return resumes the new thread.
GUEST_FN(itcm, 0x01FFA4E4, ARM, irq_thread_switch) {
    // Threads waiting for an interrupt become ready.
    u32 thread = mem_read32(IRQ_QUEUE_HEAD);
    if (thread != 0) {
        do {
            const u32 next = mem_read32(thread + TH_QUEUE_NEXT);
            mem_write32(thread + TH_STATE, 1);
            mem_write32(thread + TH_QUEUE, 0);
            mem_write32(thread + TH_QUEUE_PREV, 0);
            mem_write32(thread + TH_QUEUE_NEXT, 0);
            thread = next;
            if (thread != 0) LOOP_BACK();
        } while (thread != 0);
        mem_write32(IRQ_QUEUE_HEAD, 0);
        mem_write32(IRQ_QUEUE_TAIL, 0);
        mem_write16(RESCHEDULE, 1);
    }

    if (mem_read16(RESCHEDULE) == 0) RETURN_TO(pop_regs(ctx, REGS(PC)), 0x01FFA52C);
    mem_write16(RESCHEDULE, 0);
    MSR_CPSR(0xD2, 1);

    // The first ready thread in priority order.
    u32 next_thread = mem_read32(THREAD_LIST);
    while (next_thread != 0 && mem_read16(next_thread + TH_STATE) != 1) {
        next_thread = mem_read32(next_thread + TH_NEXT);
        LOOP_BACK();
    }
    const u32 old_thread = mem_read32(CURRENT_THREAD);
    if (next_thread == 0 || next_thread == old_thread) {
        MSR_CPSR(0x92, 1);
        RETURN_TO(pop_regs(ctx, REGS(PC)), 0x01FFA574);
    }

    const u32 callback = mem_read32(SWITCH_CALLBACK);
    if (callback != 0) {
        push_regs(ctx, REGS(0, 1, 12));
        R(0) = old_thread;
        R(1) = next_thread;
        CALL_REG(callback, 0x01FFA594);
        pop_regs(ctx, REGS(0, 1, 12));
    }
    mem_write32(CURRENT_THREAD, next_thread);

    // Save the interrupted thread.
    mem_write32(old_thread + TH_CPSR, MRS_SPSR());
    push_regs(ctx, REGS(0, 1));
    R(0) = old_thread + TH_CP_SAVE;
    CALL(cp_save_context, 0x01FFA5B4);
    pop_regs(ctx, REGS(0, 1));
    // ldmib sp!, {r0, r1}: the interrupted r0 and r1 from the frame.
    R(0) = mem_read32(SP + 4);
    R(1) = mem_read32(SP + 8);
    SP += 8;
    mem_write32(old_thread + TH_R0 + 0, R(0));
    mem_write32(old_thread + TH_R0 + 4, R(1));
    // ldmib sp!, {r2, r3, r12, lr}: sp ends at the frame's lr slot.
    R(2) = mem_read32(SP + 4);
    R(3) = mem_read32(SP + 8);
    R(12) = mem_read32(SP + 12);
    LR = mem_read32(SP + 16);
    SP += 16;
    for (u32 i = 2; i <= 12; i++) mem_write32(old_thread + TH_R0 + 4 * i, R(i));
    mem_write32(old_thread + TH_SP, ctx->banked_sp[user_bank()]);
    mem_write32(old_thread + TH_LR, ctx->banked_lr[user_bank()]);
    mem_write32(old_thread + TH_RESUME, LR);
    MSR_CPSR(0xD3, 1);
    mem_write32(old_thread + TH_SVC_SP, SP);
    SP -= 4;
    mem_write32(SP, next_thread);

    // Load the new one.
    R(0) = next_thread + TH_CP_SAVE;
    CALL(cp_restore_context, 0x01FFA600);
    R(0) = mem_read32(SP);
    SP += 4;
    SP = mem_read32(R(0) + TH_SVC_SP);
    MSR_CPSR(0xD2, 1);
    MSR_SPSR(mem_read32(R(0) + TH_CPSR), 0x9);
    LR = mem_read32(R(0) + TH_RESUME);
    const u32 base = R(0);
    for (u32 i = 0; i <= 12; i++) R(i) = mem_read32(base + TH_R0 + 4 * i);
    ctx->banked_sp[user_bank()] = mem_read32(base + TH_SP);
    ctx->banked_lr[user_bank()] = mem_read32(base + TH_LR);

    // stmda sp!, {r0-r3, r12, lr}: over the frame, r0 lowest.
    mem_write32(SP - 0, LR);
    mem_write32(SP - 4, R(12));
    mem_write32(SP - 8, R(3));
    mem_write32(SP - 12, R(2));
    mem_write32(SP - 16, R(1));
    mem_write32(SP - 20, R(0));
    SP -= 24;
    RETURN_TO(pop_regs(ctx, REGS(PC)), 0x01FFA630);
}

// The VBlank handler: wakes the threads waiting for the next frame and
// marks VBlank in the interrupt check word.
GUEST_FN(itcm, 0x01FFB7C0, ARM, vblank_handler) {
    PUSH(3, LR);
    R(0) = VBLANK_WAIT_LIST;
    CALL(wait_list_wake_all, 0x01FFB7CC);
    R(0) = mem_read32(IRQ_CHECK) | 1;
    mem_write32(IRQ_CHECK, R(0));
    POP_RETURN(0x01FFB7DC);
}

// r0 = an effect record: the upper part's screen assignment, then the upper
// part's background block through bg_apply_block_b, which returns to our
// caller.
GUEST_FN(itcm, 0x01FFBBCC, ARM, screen_effect_apply_upper) {
    set_display_swap(mem_read32(R(0) + FX_SWAP_UPPER));
    R(0) += FX_BLOCK_UPPER;
    TAIL(bg_apply_block_b);
}

// Runs at every scanline's HBlank: the split screen changes engine B's
// backgrounds and the screen assignment at the record's line; the blinds
// switch both engines' master brightness between 16 and 0 in bands of 48
// lines. Every change happens one line ahead of the line it is for.
GUEST_FN(itcm, 0x01FFBBF8, ARM, hblank_screen_effect) {
    PUSH(4-6, LR);
    R(4) = FX_RECORDS + FX_RECORD_SIZE * mem_read8(FX_INDEX);
    R(5) = mem_read32(FX_MODE);
    if (R(5) == 1 || R(5) == 2) {
        const u32 line = mem_read32(R(4) + FX_LINE);
        if (line != 0 && line != 192) {
            R(6) = mem_read16(REG_VCOUNT);
            if (R(6) >= 191) {
                if (mem_read8(FX_PHASE) != 0) {
                    mem_write8(FX_PHASE, 0);
                    R(0) = R(4);
                    CALL(screen_effect_apply_upper, 0x01FFBC6C);
                }
            } else if (mem_read8(FX_PHASE) == 0 && (i32)(R(6) + 1) >= (i32)line) {
                mem_write8(FX_PHASE, 1);
                set_display_swap(mem_read32(R(4) + FX_SWAP_LOWER));
                R(0) = R(4) + FX_BLOCK_LOWER;
                CALL(bg_apply_block_b, 0x01FFBCA8);
            }
        }
    } else if (R(5) == 3) {
        const u32 line = mem_read32(R(4) + FX_LINE);
        if (line != 0 && line != BLIND_BAND) {
            R(6) = mem_read16(REG_VCOUNT);
            const u8 phase = mem_read8(FX_PHASE);
            if (R(6) >= 191) {
                if (phase != 0) {
                    mem_write8(FX_PHASE, 0);
                    master_brightness_both(ctx, site_, 16, 0x01FFBD18);
                }
            } else {
                const bool inside = (i32)((R(6) + 1) % BLIND_BAND) < (i32)line;
                if (phase == 0 && !inside) {
                    mem_write8(FX_PHASE, 1);
                    master_brightness_both(ctx, site_, 0, 0x01FFBD6C);
                } else if (phase != 0 && inside) {
                    mem_write8(FX_PHASE, 0);
                    master_brightness_both(ctx, site_, 16, 0x01FFBD9C);
                }
            }
        }
    }

    mem_write32(IRQ_CHECK, mem_read32(IRQ_CHECK) | 2);
    POP_RETURN(0x01FFBDCC);
}

// r0 = a wait list (s32 count, then that many OsThread pointers): all of
// them become ready, the list is emptied, and a reschedule is requested
// unless the scheduler is locked.
GUEST_FN(itcm, 0x01FFBDD0, ARM, wait_list_wake_all) {
    R(1) = mem_read32(R(0));
    if ((i32)R(1) <= 0) RETURN_TO(LR, 0x01FFBDDC);
    for (R(2) = 0; (i32)R(2) < (i32)R(1); R(2)++) {
        R(3) = mem_read32(R(0) + 4 + 4 * R(2));
        mem_write32(R(3) + TH_STATE, 1);
        LOOP_BACK();
    }
    mem_write32(R(0), 0);
    if (mem_read32(SCHED_LOCK) == 0) mem_write16(RESCHEDULE, 1);
    RETURN_TO(LR, 0x01FFBE30);
}
