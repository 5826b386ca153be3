// Stand-in until the real device lands: same signatures, no behaviour.
// Delete this file when it does.
#include "devices.h"

u32 gx_reg_read(u32, int) { return 0; }
void gx_reg_write(u32, u32, int) {}
void gx_fifo_irq_check() {}
u64 gx_command_count() { return 0; }
static int wide_extra;
void wide_extra_set(int n) { wide_extra = n < 0 ? 0 : n > 256 ? 256 : n; }
int wide_extra_get() { return wide_extra; }
void gx_reset() {}
