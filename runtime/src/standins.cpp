// Stand-ins for devices whose own implementations have not landed yet.
// Each keeps the signature of the real one; remove an entry when the real
// device arrives.
#include <cstdlib>
#include "devices.h"

void timers_update_all(int) {}
u64 timer_next_event(int) { return ~0ull; }
u32 timer_read(int, u32, int) { return 0; }
void timer_write(int, u32, u32, int) {}
u32 dma_reg_read(int, u32, int) { return 0; }
void dma_reg_write(int, u32, u32, int) {}
void dma_trigger(int, int) {}
u32 ipc_read(int, u32, int) { return 0; }
void ipc_write(int, u32, u32, int) {}
void ipc_status_log() {}
u32 card_read(int, u32, int) { return 0; }
void card_write(int, u32, u32, int) {}
const char *save_dir() { return ""; }
const u8 *save_image() { return nullptr; }
u32 save_image_size() { return 0; }
void arm7_run(u64) {}
u32 arm7_pc() { return 0; }
void arm7_status_dump() {}
static u16 dispstat7;
void irq_raise7(int) {}
void dispstat7_status_set(int vblank, int hblank, int vcount_match) {
    dispstat7 = (u16)((dispstat7 & ~7) | (vblank ? 1 : 0) | (hblank ? 2 : 0) | (vcount_match ? 4 : 0));
}
u16 dispstat7_get() { return dispstat7; }
void spu_catch_up() {}
u32 gx_reg_read(u32, int) { return 0; }
void gx_reg_write(u32, u32, int) {}
void gx_fifo_irq_check() {}
u64 gx_command_count() { return 0; }
void frame_dump_step() {}
void frame_host_work() {}
void crash_message_box(const char *, const char *) {}
int interp_run(CpuContext *, u32, u32, const char *) { return 0; }
int interp_listed(u32) { return 0; }
