// Program status, CP15 and interrupt delivery for the ARM9.
#include <cstdlib>
#include "runtime.h"

QM_STATE u32 itcm_size = 0x02000000;
QM_STATE i32 irq_cost = -1;
QM_STATE u32 last_irq_handler;
QM_STATE CpuContext *cpu_ctx;
void (*cp15_cache_observer)(u32 instruction, u32 value);

static const u32 IRQ_RETURN_MARKER = 0xFFFF029C;
static const u32 IRQ_RETURN_LR = 0xFFFF0298;

int cpu_bank_index(u32 mode) {
    switch (mode & 0x1F) {
    case MODE_FIQ: return 1;
    case MODE_IRQ: return 2;
    case MODE_SVC: return 3;
    case MODE_ABT: return 4;
    case MODE_UND: return 5;
    default: return 0;
    }
}

u32 cpu_cpsr(const CpuContext *ctx) {
    return ctx->n << 31 | ctx->z << 30 | ctx->c << 29 | ctx->v << 28 | ctx->q << 27 | (ctx->control & 0xFF);
}

void cpu_set_cpsr(CpuContext *ctx, u32 value) {
    ctx->n = (value >> 31) & 1;
    ctx->z = (value >> 30) & 1;
    ctx->c = (value >> 29) & 1;
    ctx->v = (value >> 28) & 1;
    ctx->q = (value >> 27) & 1;
    int old_bank = cpu_bank_index(ctx->control);
    int new_bank = cpu_bank_index(value);
    if (old_bank != new_bank) {
        ctx->banked_sp[old_bank] = ctx->r[13];
        ctx->banked_lr[old_bank] = ctx->r[14];
        ctx->banked_spsr[old_bank] = ctx->spsr;
        ctx->r[13] = ctx->banked_sp[new_bank];
        ctx->r[14] = ctx->banked_lr[new_bank];
        ctx->spsr = ctx->banked_spsr[new_bank];
    }
    ctx->control = (ctx->control & ~0xFFu) | (value & 0xFF);
}

u32 cpu_read_psr(CpuContext *ctx, int which) {
    return which == 0 ? cpu_cpsr(ctx) : ctx->spsr;
}

static int irq_due(const CpuContext *ctx) {
    return machine.ime != 0 && (machine.ie & machine.if_) != 0 && !(ctx->control & PSR_I);
}

void cpu_write_psr(CpuContext *ctx, u32 value, u32 field_mask, int which) {
    u32 mask = 0;
    for (int i = 0; i < 4; i++)
        if (field_mask & (1u << i)) mask |= 0xFFu << (8 * i);
    if (which != 0) {
        ctx->spsr = (ctx->spsr & ~mask) | (value & mask);
        return;
    }
    u32 old = cpu_cpsr(ctx);
    u32 nv = (old & ~mask) | (value & mask);
    // MSR can clear the Thumb bit but never set it.
    if (field_mask & 1) nv &= old | ~(u32)PSR_T;
    cpu_set_cpsr(ctx, nv);
    if ((old & PSR_I) && !(nv & PSR_I) && irq_due(ctx)) irq_enter(ctx);
}

void cp15_write(CpuContext *ctx, u32 instruction, u32 value, u32 pc) {
    (void)ctx;
    u32 cp = (instruction >> 8) & 0xF;
    u32 crn = (instruction >> 16) & 0xF;
    u32 crm = instruction & 0xF;
    u32 op2 = (instruction >> 5) & 7;
    if (cp != 15) {
        if (log_level > 0) log_printf("mcr to cp%u at %08x\n", cp, pc);
        return;
    }
    if (crn == 7) {
        if ((crm == 0 && op2 == 4) || (crm == 8 && op2 == 2)) {
            if (wait_log_active() && log_level >= 0)
                log_printf("f%llu line %u: halt (IE %08x)\n", (unsigned long long)sched.frame, sched.line,
                           machine.ie);
            halt_wait(ctx);
        } else if (cp15_cache_observer) {
            cp15_cache_observer(instruction, value);
        }
        return;
    }
    if (crn == 9 && crm == 1 && op2 == 0) {
        dtcm_base = value & 0xFFFFF000;
        if (log_level > 0) log_printf("DTCM at %08x (size code %u)\n", dtcm_base, (value >> 1) & 0x1F);
        return;
    }
    if (crn == 9 && crm == 1 && op2 == 1) {
        itcm_size = 512u << ((value >> 1) & 0x1F);
        if (log_level > 0) log_printf("ITCM size %x\n", itcm_size);
    }
}

u32 cp15_read(CpuContext *ctx, u32 instruction) {
    (void)ctx;
    u32 crn = (instruction >> 16) & 0xF;
    u32 crm = instruction & 0xF;
    u32 op2 = (instruction >> 5) & 7;
    if (crn == 0 && crm == 0) return op2 == 1 ? 0x0F0D2112 : 0x41059461;
    if (crn == 1) return 0x00012078;
    if (crn == 9 && crm == 1) return op2 == 0 ? (dtcm_base | 0x0A) : 0x00000020;
    return 0;
}

// QM_IRQCOST: cycles charged per interrupt entry. Out-of-range values fall
// back to the default rather than stalling or rewinding time.
static i32 irq_cost_read() {
    const char *s = getenv("QM_IRQCOST");
    if (!s) return 512;
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    if (end == s || v < 0 || v > 1000000) return 512;
    return (i32)v;
}

void irq_enter(CpuContext *ctx) {
    if (wait_log_active() && log_level >= 0)
        log_printf("f%llu line %u: IRQ IE %08x IF %08x FC %x fiber %d\n", (unsigned long long)sched.frame,
                   sched.line, machine.ie, machine.if_, mem_read32(0x027FFC3C), current_thread_number());
    guest_current_thread_key();
    if (irq_cost < 0) irq_cost = irq_cost_read();
    if (irq_cost > 0) sched_advance((u64)irq_cost);

    u32 cpsr = cpu_cpsr(ctx);
    int bank = cpu_bank_index(ctx->control);
    if (bank != 2) {
        ctx->banked_sp[bank] = ctx->r[13];
        ctx->banked_lr[bank] = ctx->r[14];
        ctx->banked_spsr[bank] = ctx->spsr;
        ctx->r[13] = ctx->banked_sp[2];
        ctx->r[14] = ctx->banked_lr[2];
    }
    ctx->spsr = cpsr;
    ctx->control = (ctx->control & ~0x1Fu) | 0x92;

    u32 sp = ctx->r[13] - 24;
    mem_write32(sp + 0, ctx->r[0]);
    mem_write32(sp + 4, ctx->r[1]);
    mem_write32(sp + 8, ctx->r[2]);
    mem_write32(sp + 12, ctx->r[3]);
    mem_write32(sp + 16, ctx->r[12]);
    mem_write32(sp + 20, IRQ_RETURN_MARKER);
    ctx->r[13] = sp;
    ctx->r[0] = 0x04000000;
    ctx->r[14] = IRQ_RETURN_LR;

    u32 handler = mem_read32(dtcm_base + 0x3FFC);
    if (handler != last_irq_handler) {
        if (log_level > 0) log_printf("IRQ handler at %08x\n", handler);
        last_irq_handler = handler;
    }
    rt_call(ctx, handler);

    sp = ctx->r[13];
    ctx->r[0] = mem_read32(sp + 0);
    ctx->r[1] = mem_read32(sp + 4);
    ctx->r[2] = mem_read32(sp + 8);
    ctx->r[3] = mem_read32(sp + 12);
    ctx->r[12] = mem_read32(sp + 16);
    u32 ret = mem_read32(sp + 20);
    ctx->r[13] = sp + 24;
    cpu_set_cpsr(ctx, ctx->spsr);
    // The handler switches threads by rewriting the frame. A thread that was
    // itself stopped by an interrupt resumes at the marker, so the guest OS's
    // current thread decides too, not only the return word.
    if (ret != IRQ_RETURN_MARKER || irq_thread_changed()) irq_return_continue(ctx, ret - 4);
}

void irq_check(CpuContext *ctx) {
    if (ctx && irq_due(ctx)) irq_enter(ctx);
}

void rt_computed_jump_fatal(CpuContext *ctx, u32 target, u32 from) {
    (void)ctx;
    rt_fatal("computed jump to %08x from %08x has no target\n", target, from);
}

void cpu_reset() {
    CpuContext *ctx = &machine.arm9;
    *ctx = CpuContext{};
    ctx->control = 0xDF;
    ctx->r[13] = 0x00803EC0;
    cpu_ctx = ctx;
    dtcm_base = 0x027E0000;
    itcm_size = 0x02000000;
    irq_cost = -1;
    last_irq_handler = 0;
}
