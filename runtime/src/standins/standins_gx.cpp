// Stand-in until the real device lands: same signatures, and only the
// status of a geometry FIFO that is always empty (GXSTAT reads less than
// half full and empty; a FIFO interrupt mode of "less than half full" or
// "empty" raises the interrupt when it is set and again on every
// acknowledge), so that guest code pacing its sends on the FIFO runs.
// Delete this file when the device does.
#include "devices.h"
#include "runtime.h"

static u32 irq_mode;  // GXSTAT bits 30-31

u32 gx_reg_read(u32 address, int width) {
    const u32 o = address & 0xFFF;
    if (o < 0x600 || o > 0x603) return 0;
    const u32 gxstat = 0x06000000u | irq_mode;
    const u32 shift = 8 * (o & 3);
    const u32 v = gxstat >> shift;
    return width >= 4 ? v : v & ((1u << (8 * width)) - 1);
}
void gx_reg_write(u32 address, u32 value, int width) {
    const u32 o = address & 0xFFF;
    if (o < 0x600 || o > 0x603) return;
    const u32 shift = 8 * (o & 3);
    if (shift + 8 * (u32)width <= 30) return;
    irq_mode = (value << shift) & 0xC0000000u;
    if (irq_mode) irq_raise9(21);
}
void gx_fifo_irq_check() {
    if (irq_mode) irq_raise9(21);
}
u64 gx_command_count() { return 0; }
static int wide_extra;
void wide_extra_set(int n) { wide_extra = n < 0 ? 0 : n > 256 ? 256 : n; }
int wide_extra_get() { return wide_extra; }
void gx_reset() { irq_mode = 0; }
