// The fixed-address memory arena for guest main memory and fiber stacks.
#pragma once
#include "types.h"

static const u64 ARENA_BASE = 0x5F0000000ull;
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
