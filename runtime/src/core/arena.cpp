// The fixed-address memory arena: guest main memory and every guest
// thread's record and host stack at the same host addresses in every run,
// so host stacks saved in a state file still make sense in a later run.
#include <sys/mman.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "runtime.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

static int arena_mode = -1;  // -1 undecided, 0 none, 1 reserved
static u8 *arena_ptr;
static u8 slot_committed[THREAD_SLOTS];
static u8 main_committed;
static u8 *heap_main_ram;
static void *heap_slot_record[THREAD_SLOTS];
static u8 *heap_slot_stack[THREAD_SLOTS];

static const size_t PAGE = 4096;
// The last page of a slot's record area stays inaccessible: it lies right
// below the fiber's stack, so an overflow faults instead of overwriting the
// thread record.
static const size_t SLOT_GUARD = ARENA_SLOT_RECORD - PAGE;
static_assert(sizeof(GuestThread) <= SLOT_GUARD, "thread record must fit below the guard page");

void arena_reserve() {
    if (arena_mode >= 0) return;
    arena_mode = 0;
    if (!getenv("QM_NOARENA")) {
        void *p = mmap((void *)ARENA_BASE, ARENA_SIZE, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == (void *)ARENA_BASE) {
            arena_ptr = (u8 *)p;
            arena_mode = 1;
            return;
        }
        // Old kernels ignore the no-replace flag and place the mapping
        // elsewhere: give it back rather than use a moving arena.
        if (p != MAP_FAILED) munmap(p, ARENA_SIZE);
    }
    if (log_level >= 0) log_printf("arena: the fixed address range is taken; save states last only for this run\n");
}

int arena_in_use() {
    arena_reserve();
    return arena_mode == 1;
}

u8 *arena_base() { return arena_in_use() ? arena_ptr : nullptr; }

static void commit(void *p, size_t len) {
    if (mprotect(p, len, PROT_READ | PROT_WRITE) != 0) rt_fatal("out of memory (arena commit)\n");
}

u8 *arena_main_ram() {
    if (arena_in_use()) {
        if (!main_committed) {
            commit(arena_ptr, MAIN_RAM_SIZE);
            main_committed = 1;
        }
        return arena_ptr;
    }
    if (!heap_main_ram) {
        heap_main_ram = (u8 *)calloc(1, MAIN_RAM_SIZE);
        if (!heap_main_ram) rt_fatal("out of memory\n");
    }
    return heap_main_ram;
}

static u8 *slot_address(int i) { return arena_ptr + MAIN_RAM_SIZE + (size_t)i * ARENA_SLOT_SIZE; }

void *arena_thread_slot(int i) {
    if (i < 0 || i >= THREAD_SLOTS) return nullptr;
    if (arena_in_use()) {
        u8 *slot = slot_address(i);
        if (!slot_committed[i]) {
            commit(slot, SLOT_GUARD);
            commit(slot + ARENA_SLOT_RECORD, FIBER_STACK_SIZE);
            slot_committed[i] = 1;
        }
        return slot;
    }
    if (!heap_slot_record[i]) {
        void *rec = calloc(1, sizeof(GuestThread));
        // The stack gets a guard page of its own below it.
        void *stk = mmap(nullptr, FIBER_STACK_SIZE + PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (!rec || stk == MAP_FAILED) rt_fatal("out of memory for a thread\n");
        mprotect(stk, PAGE, PROT_NONE);
        heap_slot_record[i] = rec;
        heap_slot_stack[i] = (u8 *)stk + PAGE;
    }
    return heap_slot_record[i];
}

u8 *arena_slot_stack(int i) {
    if (i < 0 || i >= THREAD_SLOTS) return nullptr;
    arena_thread_slot(i);
    return arena_in_use() ? slot_address(i) + ARENA_SLOT_RECORD : heap_slot_stack[i];
}

int arena_slot_index(const void *record) {
    if (!record) return -1;
    if (arena_in_use()) {
        const u8 *p = (const u8 *)record;
        const u8 *first = slot_address(0);
        if (p < first || p >= first + THREAD_SLOTS * ARENA_SLOT_SIZE) return -1;
        size_t off = (size_t)(p - first);
        return off % ARENA_SLOT_SIZE == 0 ? (int)(off / ARENA_SLOT_SIZE) : -1;
    }
    for (int i = 0; i < THREAD_SLOTS; i++)
        if (heap_slot_record[i] == record) return i;
    return -1;
}
