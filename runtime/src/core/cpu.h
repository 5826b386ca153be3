// Program status, CP15 and interrupt delivery for the ARM9 context.
#pragma once
#include "cpu_context.h"
#include "types.h"

extern u32 itcm_size;
extern i32 irq_cost;          // -1 until the first interrupt
extern u32 last_irq_handler;

int cpu_bank_index(u32 mode);
u32 cpu_cpsr(const CpuContext *ctx);
void cpu_set_cpsr(CpuContext *ctx, u32 value);
u32 cpu_read_psr(CpuContext *ctx, int which);
void cpu_write_psr(CpuContext *ctx, u32 value, u32 field_mask, int which);
void cp15_write(CpuContext *ctx, u32 instruction, u32 value, u32 pc);
// Sees every cache and write-buffer operation (MCR to CP15 register 7 other
// than a halt): the machine has no cache, so this is how tests watch what
// the guest keeps coherent. Null in the program.
extern void (*cp15_cache_observer)(u32 instruction, u32 value);
u32 cp15_read(CpuContext *ctx, u32 instruction);
void irq_enter(CpuContext *ctx);
void irq_check(CpuContext *ctx);
QM_NORETURN void rt_computed_jump_fatal(CpuContext *ctx, u32 target, u32 from);
void cpu_reset();  // context zero, control 0xDF, sp 0x00803EC0, DTCM base default
