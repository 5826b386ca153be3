#include "runtime.h"
QM_STATE u32 itcm_size = 0x02000000;
QM_STATE i32 irq_cost = -1;
QM_STATE u32 last_irq_handler;
QM_STATE CpuContext *cpu_ctx;
int cpu_bank_index(u32) { return 0; }
u32 cpu_cpsr(const CpuContext *) { return 0; }
void cpu_set_cpsr(CpuContext *, u32) {}
u32 cpu_read_psr(CpuContext *, int) { return 0; }
void cpu_write_psr(CpuContext *, u32, u32, int) {}
void cp15_write(CpuContext *, u32, u32, u32) {}
u32 cp15_read(CpuContext *, u32) { return 0; }
void irq_enter(CpuContext *) {}
void irq_check(CpuContext *) {}
void rt_computed_jump_fatal(CpuContext *, u32 t, u32 f) { rt_fatal("computed jump to %08x from %08x has no target\n", t, f); }
void cpu_reset() {}
