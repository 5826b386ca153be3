// BIOS services performed directly on the context and guest memory.
#pragma once
#include "cpu_context.h"
#include "types.h"

void swi_call(CpuContext *ctx, u32 number, u32 address);
