// ARM9 I/O registers, divider, square root and interrupt requests.
#include "runtime.h"

u32 io9_read(u32, int) { return 0; }
void io9_write(u32, u32, int) {}
void irq_raise9(int n) { machine.if_ |= 1u << n; }
void dispstat_status_set(int vblank, int hblank, int vcount_match) {
    machine.dispstat = (u16)((machine.dispstat & ~7) | (vblank ? 1 : 0) | (hblank ? 2 : 0) | (vcount_match ? 4 : 0));
}
u16 dispstat_get() { return machine.dispstat; }
void io9_reset() {}
