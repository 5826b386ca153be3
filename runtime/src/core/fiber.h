// Guest threads as cooperative host fibers.
#pragma once
#include "cpu_context.h"
#include "dispatch.h"
#include "types.h"

struct GuestThread {
    void *saved_point[5];     // frame pointer, resume point, stack pointer, 0, 0
    void *switch_sp;          // stack pointer of the last switch away
    u8 *stack_base;
    u8 *stack_top;
    void *tib_stack_base;     // saved stack bounds of the running-thread block
    void *tib_stack_limit;
    u32 started;
    u32 key;                  // guest address of the guest OS thread record
    u32 entry;
    u32 start_lr;
    u32 return_stack[RETURN_STACK_SIZE];
    u32 depth;
    u32 number;
};

enum { THREAD_SLOTS = 64, THREAD_LIST_MAX = 256 };
// The key of a fiber whose guest thread ended (no record has an odd address).
enum : u32 { RETIRED_KEY = 1 };

QM_NORETURN void fiber_start_main(void (*fn)());
GuestThread *thread_create(u32 key, u32 entry, u32 start_lr);
void fiber_switch(GuestThread *target);
QM_NORETURN void fiber_start(void *stack_top, void (*fn)());
QM_NORETURN void fiber_entry();
void fiber_tib_restore(GuestThread *record);
void guest_load_context(CpuContext *ctx, u32 context_address);
u32 guest_current_thread_key();
GuestThread *current_thread();
int current_thread_number();  // -1 before the main fiber exists
int thread_list(GuestThread **out, int max);
u32 thread_switch_count();
void irq_return_continue(CpuContext *ctx, u32 resume);
// 1 when the guest OS's current thread is not the running fiber's.
int irq_thread_changed();
void hook_thread_key(CpuContext *ctx);
void hook_context_load(CpuContext *ctx);
// The guest thread whose record is at `key` has ended: its fiber is never
// resumed. The running fiber goes at its next switch, any other at once.
void fiber_retire(u32 key);
void fibers_reset();  // forget every thread (tests)
