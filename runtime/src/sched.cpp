// Scheduler and emulated time.
#include "runtime.h"

QM_STATE SchedState sched;
QM_STATE u32 loop_budget;
QM_STATE u32 loop_threshold = 256;

void sched_reset() {}
void sched_advance(u64) {}
void tick_check(CpuContext *) { loop_budget = 0; }
void halt_wait(CpuContext *) {}
u64 sched_next_event() { return sched.cycles + 1; }
