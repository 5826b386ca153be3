// Guest threads as cooperative fibers on the main host thread. A guest
// context load becomes a switch to the fiber that owns the context, because
// translated code keeps the guest call chain on the host stack.
#include <cstring>
#include "platform/platform.h"
#include "runtime.h"

QM_STATE static GuestThread *main_thread;
QM_STATE static GuestThread *current;
QM_STATE static GuestThread *threads[THREAD_LIST_MAX];
QM_STATE static int thread_count;
QM_STATE static u32 switch_count;
QM_STATE static u32 threads_made;
// The running fiber whose guest thread has ended: it gives up its slot when
// it switches away for the last time.
QM_STATE static GuestThread *retiring;


static const u32 THREAD_INFO_WORD = 0x01FFA634;
static const u32 CONTEXT_LOAD_PRE_CALL = 0x0200DD90;

void os_save_context_orig(CpuContext *ctx) __attribute__((weak));

static u8 *aligned_top(u8 *base) {
    return (u8 *)(((uintptr_t)base + FIBER_STACK_SIZE) & ~(uintptr_t)63);
}

void fiber_start(void *stack_top, void (*fn)()) {
#if defined(__x86_64__)
    uintptr_t sp = (uintptr_t)stack_top & ~(uintptr_t)15;
    __asm__ volatile(
        "mov %0, %%rsp\n\t"
        "xor %%ebp, %%ebp\n\t"
        "call *%1\n\t"
        "ud2\n\t"
        :
        : "r"(sp), "r"(fn)
        : "memory");
#elif defined(__aarch64__)
    uintptr_t sp = (uintptr_t)stack_top & ~(uintptr_t)15;
    __asm__ volatile(
        "mov sp, %0\n\t"
        "mov x29, #0\n\t"
        "blr %1\n\t"
        "brk #0\n\t"
        :
        : "r"(sp), "r"(fn)
        : "memory");
#else
#error "fiber_start needs a few lines for this processor"
#endif
    __builtin_unreachable();
}

void fiber_tib_restore(GuestThread *record) {
    if (!record->tib_stack_base) {
        record->tib_stack_base = record->stack_top;
        record->tib_stack_limit = record->stack_base;
    }
    tib_stack_set(record->tib_stack_base, record->tib_stack_limit);
}

static GuestThread *slot_record(int slot) {
    GuestThread *t = (GuestThread *)arena_thread_slot(slot);
    if (!t) return nullptr;
    memset((void *)t, 0, sizeof *t);
    t->stack_base = arena_slot_stack(slot);
    t->stack_top = aligned_top(t->stack_base);
    return t;
}

void fiber_start_main(void (*fn)()) {
    GuestThread *t = slot_record(0);
    t->started = 1;
    t->number = 0;
    main_thread = current = t;
    thread_count = 0;
    threads_made = 0;
    retiring = nullptr;
    return_stack = t->return_stack;
    call_depth = 0;
    fiber_tib_restore(t);
    fiber_start(t->stack_top, fn);
}

GuestThread *thread_create(u32 key, u32 entry, u32 start_lr) {
    bool used[THREAD_SLOTS] = {};
    used[0] = true;
    for (int i = 0; i < thread_count; i++) {
        int s = arena_slot_index(threads[i]);
        if (s >= 0) used[s] = true;
    }
    int slot = -1;
    for (int i = 1; i < THREAD_SLOTS; i++)
        if (!used[i]) { slot = i; break; }
    if (slot < 0 || thread_count >= THREAD_LIST_MAX) rt_fatal("too many guest threads\n");
    GuestThread *t = slot_record(slot);
    t->key = key;
    t->entry = entry;
    t->start_lr = start_lr;
    t->number = ++threads_made;
    threads[thread_count++] = t;
    return t;
}

// A fiber that will never run again: out of the table, so that its slot can
// be taken by a new thread and a record created anew gets a fresh fiber. The
// main fiber keeps its slot and only loses its key.
static void thread_forget(GuestThread *t) {
    if (t == main_thread) {
        t->key = RETIRED_KEY;
        return;
    }
    for (int i = 0; i < thread_count; i++) {
        if (threads[i] != t) continue;
        memmove(&threads[i], &threads[i + 1], sizeof threads[0] * (size_t)(thread_count - i - 1));
        thread_count--;
        t->key = RETIRED_KEY;
        return;
    }
}

static GuestThread *thread_by_key(u32 key);

void fiber_retire(u32 key) {
    GuestThread *t = key ? thread_by_key(key) : nullptr;
    if (!t) return;
    if (log_level > 1) log_printf("thread %d (ctx %08x) ended\n", (int)t->number, key);
    if (t == current)
        retiring = t;
    else
        thread_forget(t);
}

void fiber_switch(GuestThread *target) {
    if (wait_log_active() && log_level >= 0) {
        log_printf("f%llu line %u: switch %d -> %d (key %08x pc %08x) recent", (unsigned long long)sched.frame,
                   sched.line, current_thread_number(), (int)target->number, target->key, target->entry);
        for (int i = 1; i <= 12; i++) log_printf(" %08x", recent_functions[(recent_index - i) & 15]);
        log_printf(" | FC %x last %x m100 %x vtx %x", mem_read32(0x027FFC3C), mem_read32(0x027E0710),
                   mem_read8(0x027E0718), mem_read32(0x04000604));
        log_printf(" cont");
        u32 n = current ? (call_depth < 16 ? (u32)call_depth : 16u) : 0;
        for (u32 i = 0; i < n; i++) log_printf(" %08x", return_stack[i]);
        log_printf("\n");
    }
    if (target == current) return;
    switch_count++;
    current->depth = (u32)call_depth;
    if (log_level > 1)
        log_printf("thread switch %d -> %d (ctx %08x)\n", (int)current->number, (int)target->number, target->key);

    GuestThread *self = current;
    // __builtin_setjmp keeps exactly frame pointer, resume point and stack
    // pointer; the compiler saves every other live register on this stack.
    if (__builtin_setjmp(self->saved_point) == 0) {
        self->switch_sp = self->saved_point[2];
        TibStack tib = tib_stack_get();
        self->tib_stack_base = tib.stack_base;
        self->tib_stack_limit = tib.stack_limit;
        // Still on the ended fiber's stack, but nothing will switch back to
        // it, and its slot is reused only by a thread created after this.
        if (retiring == self) {
            thread_forget(self);
            retiring = nullptr;
        }
        current = target;
        return_stack = target->return_stack;
        call_depth = (i32)target->depth;
        fiber_tib_restore(target);
        if (target->started) __builtin_longjmp(target->saved_point, 1);
        target->started = 1;
        fiber_start(target->stack_top, fiber_entry);
    }
}

void fiber_entry() {
    CpuContext *ctx = cpu_ctx;
    GuestThread *t = current;
    if (log_level > 0) log_printf("thread %d starts at %08x (ctx %08x)\n", (int)t->number, t->entry, t->key);
    ctx->r[14] = t->start_lr;
    rt_call(ctx, t->entry);
    ctx->r[14] = 0xFFFFFFF4;
    rt_call(ctx, t->start_lr);
    rt_fatal("thread %d (ctx %08x) ran off the end\n", (int)t->number, t->key);
}

static GuestThread *thread_by_key(u32 key) {
    if (main_thread && main_thread->key == key) return main_thread;
    for (int i = 0; i < thread_count; i++)
        if (threads[i]->key == key) return threads[i];
    return nullptr;
}

void guest_load_context(CpuContext *ctx, u32 a) {
    GuestThread *owner = thread_by_key(a);
    cpu_set_cpsr(ctx, mem_read32(a));
    for (int i = 0; i <= 12; i++) ctx->r[i] = mem_read32(a + 4 + 4 * (u32)i);
    ctx->r[13] = mem_read32(a + 56);
    ctx->r[14] = mem_read32(a + 60);
    ctx->banked_sp[3] = mem_read32(a + 68);
    if (owner && owner == current) {
        if (log_level > 0) log_printf("thread loads its own context %08x\n", a);
        return;
    }
    if (!owner) {
        if (thread_count >= THREAD_LIST_MAX) rt_fatal("too many guest threads\n");
        owner = thread_create(a, mem_read32(a + 64) - 4, mem_read32(a + 60));
    }
    fiber_switch(owner);
}

u32 guest_current_thread_key() {
    if (!current) return 0;
    if (current->key) return current->key;
    u32 info = mem_read32(THREAD_INFO_WORD);
    if (info) current->key = mem_read32(info + 4);
    return current->key;
}

GuestThread *current_thread() { return current; }
int current_thread_number() { return current ? (int)current->number : -1; }

int thread_list(GuestThread **out, int max) {
    int n = 0;
    if (main_thread && n < max) out[n++] = main_thread;
    for (int i = 0; i < thread_count && n < max; i++) out[n++] = threads[i];
    return n;
}

u32 thread_switch_count() { return switch_count; }

int irq_thread_changed() {
    if (!current) return 0;
    u32 info = mem_read32(THREAD_INFO_WORD);
    if (!info) return 0;
    u32 key = mem_read32(info + 4);
    return key != 0 && key != current->key;
}

void irq_return_continue(CpuContext *ctx, u32 resume) {
    u32 info = mem_read32(THREAD_INFO_WORD);
    u32 key = info ? mem_read32(info + 4) : 0;
    GuestThread *owner = thread_by_key(key);
    if (owner) {
        if (owner != current) fiber_switch(owner);
        return;
    }
    if (!current) return;
    if (thread_count >= THREAD_LIST_MAX) rt_fatal("too many guest threads\n");
    fiber_switch(thread_create(key, resume, ctx->r[14]));
}

void hook_thread_key(CpuContext *ctx) {
    u32 context = ctx->r[0];
    if (os_save_context_orig) os_save_context_orig(ctx);
    if (current) current->key = context;
}

void hook_context_load(CpuContext *ctx) {
    u32 context = ctx->r[0];
    u32 lr = ctx->r[14];
    ctx->r[0] = context + 72;
    ctx->r[14] = 0xFFFFFFF8;
    rt_call(ctx, mem_read32(CONTEXT_LOAD_PRE_CALL));
    ctx->r[14] = lr;
    guest_load_context(ctx, context);
}

void fibers_reset() {
    main_thread = current = nullptr;
    thread_count = 0;
    switch_count = 0;
    threads_made = 0;
    retiring = nullptr;
    dispatch_reset();
}
