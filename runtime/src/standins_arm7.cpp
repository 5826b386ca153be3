// Stand-in until the real device lands: same signatures, no behaviour.
// Delete this file when it does.
#include "devices.h"

void arm7_run(u64) {}
u32 arm7_pc() { return 0; }
void arm7_status_dump() {}
static u16 dispstat7;
void irq_raise7(int) {}
void dispstat7_status_set(int vblank, int hblank, int vcount_match) {
    dispstat7 = (u16)((dispstat7 & ~7) | (vblank ? 1 : 0) | (hblank ? 2 : 0) | (vcount_match ? 4 : 0));
}
u16 dispstat7_get() { return dispstat7; }
int arm7_init(const char *) { return -1; }
void arm7_halt() {}
u32 arm7_bus_read(u32, int) { return 0; }
void arm7_bus_write(u32, u32, int) {}
u8 *arm7_host_pointer(u32) { return nullptr; }
