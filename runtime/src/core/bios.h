// BIOS services performed directly on the context and guest memory.
#pragma once
#include "cpu_context.h"
#include "types.h"

void swi_call(CpuContext *ctx, u32 number, u32 address);
// Integer square root rounded down (shared with the hardware square-root unit).
u32 sqrt_floor(u64 value);
