#include <cstdlib>
#include "runtime.h"
void arena_reserve() {}
int arena_in_use() { return 0; }
u8 *arena_base() { return nullptr; }
u8 *arena_main_ram() { return (u8 *)calloc(1, 0x400000); }
void *arena_thread_slot(int) { return nullptr; }
u8 *arena_slot_stack(int) { return nullptr; }
int arena_slot_index(const void *) { return -1; }
