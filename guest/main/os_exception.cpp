// The operating system's target for abort and undefined-instruction
// exceptions: the faulting context goes into a record, the game's handler
// may look at it, and the processor stops for good. A debugger's handler
// found in the vector at start-up stays in place and runs first. Beside it
// the small helpers for coprocessor 15's protection unit and the DTCM base.
//
// The emulated machine raises no aborts and stops the run itself at an
// undefined instruction, so the handler is installed but never entered.
#include "guest.h"
#include "log.h"

namespace {

enum : u32 {
    USER_HANDLER = 0x0205AC84,
    USER_ARGUMENT = 0x0205AC88,
    DEBUGGER_HANDLER = 0x0205AC8C,
    CONTEXT = 0x0205AC90,  // ExceptionContext

    // ExceptionContext
    EC_CPSR = 0,
    EC_R0 = 4,
    EC_R4 = 20,
    EC_R12 = 52,
    EC_SP = 56,
    EC_LR = 60,
    EC_PC = 64,
    EC_CP15_CONTROL = 100,
    EC_ENTRY_FLAG = 108,
    EC_SAVE_AREA = 112,
    EC_HANDLER_CPSR = 116,
    EC_SPSR = 124,

    // r0-r3, sp and lr of the exception mode, at the top of ITCM.
    ENTRY_SAVE_AREA = 0x01FFFFE8,
    SAVE_SP = 16,

    SYS_EXCEPTION_VECTOR = 0x027FFD9C,
    DTCM_EXCEPTION_VECTOR = 0x027E3FDC,
    DEBUGGER_LOW = 0x02600000,
    DEBUGGER_END = 0x02800000,

    MODE_ABORT = 0x17,
    MODE_UNDEFINED = 0x1B,
    CPSR_SYSTEM_NO_IRQ = 0x9F,

    // Coprocessor-15 instructions (mrc/mcr p15, 0, r0, ...).
    CP15_READ_CONTROL = 0xEE110F10,      // c1, c0, 0
    CP15_WRITE_CONTROL = 0xEE010F10,
    CP15_READ_DATA_ACCESS = 0xEE150F50,  // c5, c0, 2: extended data permissions
    CP15_WRITE_DATA_ACCESS = 0xEE050F50,
    CP15_WRITE_REGION1 = 0xEE060F11,     // c6, c1, 0
    CP15_WRITE_REGION2 = 0xEE060F12,     // c6, c2, 0
    CP15_READ_DTCM_REGION = 0xEE190F11,  // c9, c1, 0
};

}  // namespace

// Keeps a debugger's handler when the vector points into its memory;
// otherwise the vector (both copies) points at our entry.
GUEST_FN(main, 0x0200E650, THUMB, os_init_exception) {
    const u32 vector = mem_read32(SYS_EXCEPTION_VECTOR);
    const u32 debugger = vector >= DEBUGGER_LOW && vector < DEBUGGER_END ? vector : 0;
    mem_write32(DEBUGGER_HANDLER, debugger);
    if (debugger == 0) {
        mem_write32(SYS_EXCEPTION_VECTOR, ADDR(os_exception_entry));
        mem_write32(DTCM_EXCEPTION_VECTOR, ADDR(os_exception_entry));
    }
    mem_write32(USER_HANDLER, 0);
    RETURN();
}

// r0 = handler (0 none), r1 = argument it gets in r1.
GUEST_FN(main, 0x0200E69C, ARM, os_set_user_exception_handler) {
    mem_write32(USER_HANDLER, R(0));
    mem_write32(USER_ARGUMENT, R(1));
    RETURN();
}

// Entered from the exception entry of the boot program with the four-word
// frame at sp. Never returns: on the console the processor spins here for
// good; here the run stops with a report instead of spinning unseen.
GUEST_FN(main, 0x0200E6AC, ARM, os_exception_entry) {
    R(12) = mem_read32(DEBUGGER_HANDLER);
    if (R(12) != 0) CALL_REG(R(12));
    const u32 regs[6] = {R(0), R(1), R(2), R(3), SP, LR};
    for (u32 i = 0; i < 6; i++) mem_write32(ENTRY_SAVE_AREA + 4 * i, regs[i]);
    R(12) = ENTRY_SAVE_AREA;
    R(0) = SP & 1;
    SP = ENTRY_SAVE_AREA;
    const u32 mode = MRS_CPSR() & 0x1F;
    if (mode == MODE_ABORT || mode == MODE_UNDEFINED) CALL(os_exception_report);
    rt_fatal("guest exception (mode %02x, return address %08x): the processor stops here\n", mode,
             mem_read32(CONTEXT + EC_PC));
}

// The context saved, then the game's handler.
GUEST_FN(main, 0x0200E720, ARM, os_exception_report) {
    PUSH(0, LR);
    CALL(os_save_exception_context);
    CALL(os_call_user_exception_handler);
    POP();
    RETURN();
}

// r0 = entry flag, r12 = entry save area: the interrupted code's registers,
// status and banked sp, lr and SPSR into the context record.
GUEST_FN(main, 0x0200E734, ARM, os_save_exception_context) {
    const u32 handler_cpsr = MRS_CPSR();
    mem_write32(CONTEXT + EC_HANDLER_CPSR, handler_cpsr);
    mem_write32(CONTEXT + EC_ENTRY_FLAG, R(0));
    for (u32 i = 0; i < 4; i++) mem_write32(CONTEXT + EC_R0 + 4 * i, mem_read32(R(12) + 4 * i));
    const u32 frame = mem_read32(R(12) + SAVE_SP) & ~1u;
    for (u32 i = 0; i < 8; i++) mem_write32(CONTEXT + EC_R4 + 4 * i, R(4 + i));
    mem_write32(CONTEXT + EC_SAVE_AREA, R(12));
    mem_write32(CONTEXT + EC_CP15_CONTROL, mem_read32(frame + 0));
    const u32 interrupted = mem_read32(frame + 4);
    mem_write32(CONTEXT + EC_CPSR, interrupted);
    mem_write32(CONTEXT + EC_R12, mem_read32(frame + 8));
    mem_write32(CONTEXT + EC_PC, mem_read32(frame + 12));

    // The interrupted mode's banked registers, with IRQ off and in ARM state.
    MSR_CPSR((interrupted & 0xDF) | 0x80, 15);
    mem_write32(CONTEXT + EC_SP, SP);
    mem_write32(CONTEXT + EC_LR, LR);
    mem_write32(CONTEXT + EC_SPSR, MRS_SPSR());
    MSR_CPSR(handler_cpsr, 15);
    RETURN();
}

// The game's handler, when there is one, in system mode on the current
// stack with the protection unit on: r0 = context record, r1 = argument.
GUEST_FN(main, 0x0200E7C4, ARM, os_call_user_exception_handler) {
    if (mem_read32(USER_HANDLER) == 0) RETURN();
    PUSH(LR);
    const u32 kept_sp = SP;
    MSR_CPSR(CPSR_SYSTEM_NO_IRQ, 15);
    SP = kept_sp;
    CALL(os_enable_protection_unit);
    R(0) = CONTEXT;
    R(1) = mem_read32(USER_ARGUMENT);
    CALL_REG(mem_read32(USER_HANDLER));
    CALL(os_disable_protection_unit);
    POP_RETURN();
}

// ---- Coprocessor-15 helpers -------------------------------------------------------

GUEST_FN(main, 0x0200E5F8, ARM, os_get_dtcm_base) {
    R(0) = cp15_read(ctx, CP15_READ_DTCM_REGION) & 0xFFFFF000;
    RETURN();
}

GUEST_FN(main, 0x0200E60C, ARM, os_enable_protection_unit) {
    R(0) = cp15_read(ctx, CP15_READ_CONTROL) | 1;
    cp15_write(ctx, CP15_WRITE_CONTROL, R(0), site_.entry + 8);
    RETURN();
}

GUEST_FN(main, 0x0200E61C, ARM, os_disable_protection_unit) {
    R(0) = cp15_read(ctx, CP15_READ_CONTROL) & ~1u;
    cp15_write(ctx, CP15_WRITE_CONTROL, R(0), site_.entry + 8);
    RETURN();
}

// r0 = mask, r1 = value: the permission bits of the mask replaced.
GUEST_FN(main, 0x0200E62C, ARM, os_set_data_permissions) {
    R(2) = cp15_read(ctx, CP15_READ_DATA_ACCESS);
    R(2) = (R(2) & ~R(0)) | R(1);
    cp15_write(ctx, CP15_WRITE_DATA_ACCESS, R(2), site_.entry + 12);
    RETURN();
}

GUEST_FN(main, 0x0200E640, ARM, os_set_protection_region1) {
    cp15_write(ctx, CP15_WRITE_REGION1, R(0), site_.entry);
    RETURN();
}

GUEST_FN(main, 0x0200E648, ARM, os_set_protection_region2) {
    cp15_write(ctx, CP15_WRITE_REGION2, R(0), site_.entry);
    RETURN();
}
