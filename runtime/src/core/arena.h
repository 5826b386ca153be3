// The fixed-address memory arena for guest main memory and fiber stacks.
#pragma once
#include "types.h"

#if QM_ASAN
// AddressSanitizer's shadow memory covers the usual address; its high
// application range is free below its allocator (0x600000000000).
static const u64 ARENA_BASE = 0x500000000000ull;
#else
static const u64 ARENA_BASE = 0x5F0000000ull;
#endif
static const u64 ARENA_SIZE = 0x10800000ull;
static const u64 ARENA_SLOT_SIZE = 0x410000ull;
static const u64 ARENA_SLOT_RECORD = 0x10000ull;
static const u64 FIBER_STACK_SIZE = 0x400000ull;

void arena_reserve();
int arena_in_use();
u8 *arena_base();
u8 *arena_main_ram();
void *arena_thread_slot(int i);
u8 *arena_slot_stack(int i);
int arena_slot_index(const void *record);
