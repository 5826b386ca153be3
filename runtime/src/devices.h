// Devices of other parts of the machine that the core calls. Until their
// own implementations land these are stand-ins with the same signatures.
#pragma once
#include "cpu_context.h"
#include "types.h"

// Timers and DMA (cpu is 9 or 7)
void timers_update_all(int cpu);
u64 timer_next_event(int cpu);
u32 timer_read(int cpu, u32 offset, int width);
void timer_write(int cpu, u32 offset, u32 value, int width);
u32 dma_reg_read(int cpu, u32 offset, int width);
void dma_reg_write(int cpu, u32 offset, u32 value, int width);
void dma_trigger(int cpu, int mode);
// Inter-processor sync and FIFOs
u32 ipc_read(int cpu, u32 offset, int width);
void ipc_write(int cpu, u32 offset, u32 value, int width);
void ipc_status_log();
// Cartridge bus
u32 card_read(int cpu, u32 offset, int width);
void card_write(int cpu, u32 offset, u32 value, int width);
// Save memory
const char *save_dir();
const u8 *save_image();
u32 save_image_size();
// ARM7
void arm7_run(u64 cycles);
u32 arm7_pc();
void arm7_status_dump();
void irq_raise7(int n);
void dispstat7_status_set(int vblank, int hblank, int vcount_match);
u16 dispstat7_get();
// Sound
void spu_catch_up();
// 3D registers
u32 gx_reg_read(u32 address, int size);
void gx_reg_write(u32 address, u32 value, int size);
void gx_fifo_irq_check();
u64 gx_command_count();
// Frame work and frontend
void frame_dump_step();
void frame_host_work();
void crash_message_box(const char *reason, const char *folder);
// Interpreter fallback
int interp_run(CpuContext *ctx, u32 target, u32 expected, const char *what);
int interp_listed(u32 address);
// ARM7 memory as its DMA and sound unit see it
int arm7_init(const char *bios7_path);
void arm7_halt();
u32 arm7_bus_read(u32 address, int width);
void arm7_bus_write(u32 address, u32 value, int width);
u8 *arm7_host_pointer(u32 address);
