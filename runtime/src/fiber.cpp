#include "runtime.h"
void fiber_start_main(void (*fn)()) { fn(); __builtin_trap(); }
GuestThread *thread_create(u32, u32, u32) { return nullptr; }
void fiber_switch(GuestThread *) {}
void fiber_start(void *, void (*fn)()) { fn(); __builtin_trap(); }
void fiber_entry() { __builtin_trap(); }
void fiber_tib_restore(GuestThread *) {}
void guest_load_context(CpuContext *, u32) {}
u32 guest_current_thread_key() { return 0; }
GuestThread *current_thread() { return nullptr; }
int current_thread_number() { return -1; }
int thread_list(GuestThread **, int) { return 0; }
u32 thread_switch_count() { return 0; }
void irq_return_continue(CpuContext *, u32) {}
void hook_thread_key(CpuContext *) {}
void hook_context_load(CpuContext *) {}
void fibers_reset() {}
