// The guest operating system's context save and load. Both table entries
// are hooked by the runtime: a context load is a switch of host fibers, and
// the save records which fiber owns the saved context.
#include "fiber.h"
#include "guest.h"


// r0 = context, r1 = entry (bit 0 for Thumb), r2 = initial stack pointer.
// The thread starts in system mode with interrupts enabled, all registers
// 0; the top 64 bytes of its stack (68, to keep sp 8-byte aligned) are its
// supervisor-mode stack. The divider state is left as the record holds it.
GUEST_FN(main, 0x0200DC98, ARM, os_init_context) {
    const u32 context = R(0), entry = R(1), stack = R(2);
    mem_write32(context + 64, entry + 4);
    mem_write32(context + 68, stack);
    mem_write32(context + 56, (stack & 4) ? stack - 68 : stack - 64);
    mem_write32(context + 0, (entry & 1) ? 0x3F : 0x1F);
    for (u32 i = 0; i <= 12; i++) mem_write32(context + 4 + 4 * i, 0);
    mem_write32(context + 60, 0);
    RETURN();
}

// Table entry: the hook runs the unhooked body, then records r0 as the key
// of the running fiber.
GUEST_FN(main, 0x0200DD04, ARM, os_save_context) { hook_thread_key(ctx); }

// r0 = context block. Fills it so that loading it later resumes at the
// final return below with r0 = 1; returns 0 now.
GUEST_BODY(os_save_context_orig) {
    // stmfd sp!, {r0, lr}; add r0, r0, #72; ldr r1, =cp_save_context; blx r1
    push_regs(ctx, REGS(0, LR));
    R(0) = R(0) + 72;
    R(1) = mem_read32(0x0200DD4C);
    CALL_REG(R(1), 0x0200DD18);
    // ldmfd sp!, {r0, lr}
    pop_regs(ctx, REGS(0, LR));
    const u32 block = R(0);

    // The current CPSR, then the supervisor-mode stack pointer, read in
    // supervisor mode with interrupts masked.
    u32 cpsr = MRS_CPSR();
    mem_write32(block + 0, cpsr);
    MSR_CPSR(0xD3, 1);
    mem_write32(block + 68, SP);
    MSR_CPSR(cpsr, 1);

    // r0..r14 with r0 = 1: a thread resumed from this context sees the save
    // return 1.
    mem_write32(block + 4, 1);
    for (u32 i = 1; i <= 14; i++) mem_write32(block + 4 + 4 * i, R(i));
    // Resume address + 4: the thread continues at the final return.
    mem_write32(block + 64, 0x0200DD4C);
    R(0) = 0;
    RETURN_TO(LR, 0x0200DD48);
}

// Table entry: the hook calls the divider restore named by the literal at
// 0x0200DD90 and switches to the fiber that owns the context; the guest
// body itself never runs.
GUEST_FN(main, 0x0200DD50, ARM, os_load_context) { hook_context_load(ctx); }

// The program never runs with debugging hardware.
GUEST_FN(main, 0x0200DD94, ARM, os_is_debugger_present) {
    R(0) = 0;
    RETURN();
}
// Callers that only use the 0 it returns.
GUEST_ALIAS(os_flag_query, os_is_debugger_present);
GUEST_ALIAS(sound_query_stub, os_is_debugger_present);
GUEST_ALIAS(query_always_zero, os_is_debugger_present);

// A retail console without extended main memory; the value is kept for the
// arena set-up.
GUEST_FN(main, 0x0200DD9C, ARM, os_get_console_type) {
    R(0) = 0x82000001;
    mem_write32(0x02057284, R(0));
    RETURN();
}
