// Stand-in until the real device lands: same signatures, no behaviour.
// Delete this file when it does.
#include "devices.h"

void timers_update_all(int) {}
u64 timer_next_event(int) { return ~0ull; }
u32 timer_read(int, u32, int) { return 0; }
void timer_write(int, u32, u32, int) {}
u32 dma_reg_read(int, u32, int) { return 0; }
void dma_reg_write(int, u32, u32, int) {}
void dma_trigger(int, int) {}
