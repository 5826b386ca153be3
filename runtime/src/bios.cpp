// BIOS services.
#include "runtime.h"

void swi_call(CpuContext *, u32, u32) {}
