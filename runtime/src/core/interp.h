// Interpreter fallback for guest ARM9 code without a translated function.
//
// `interp_run` and `interp_listed` are declared in devices.h (the dispatcher
// calls them). The CPU emulator behind them is a host object of interp.cpp:
// nothing of it is machine state. A save state needs nothing from here, with
// one rule: it must not be captured while `interp_in_emulator()` is 1 (from
// inside a memory access of interpreted code, the live registers are in the
// emulator, not in the context). After a load, `interp_state_loaded` drops
// what the emulator translated from the old guest memory.
#pragma once
#include "cpu_context.h"
#include "types.h"

struct uc_struct;  // the CPU emulator's engine (unicorn.h's uc_engine)

// Memory callbacks of the emulator's I/O-like regions: every access becomes
// one guest memory access at region start + offset (region start is the
// callback's user value: 0x03000000, 0x04000000, 0x05000000 or 0x08000000).
u64 interp_mmio_read(uc_struct *emulator, u64 offset, unsigned size, void *region_start);
void interp_mmio_write(uc_struct *emulator, u64 offset, unsigned size, u64 value, void *region_start);

// 1 while the emulator is running interpreted code (so only memory callbacks
// can observe it); 0 otherwise.
int interp_in_emulator();

// Guest memory was replaced wholesale (a save state was loaded): forget every
// translated block of the old contents.
void interp_state_loaded();
