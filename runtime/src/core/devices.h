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
u64 gx_cmd_count();
// Frame work and frontend
void frame_dump_step();
void frame_host_work();
void crash_message_box(const char *reason, const char *folder);
// The frontend's microphone: 1 and a 12-bit sample in out, or 0 when it has none.
int mic_sample(i32 *out);
// Interpreter fallback
int interp_run(CpuContext *ctx, u32 target, u32 expected, const char *what);
int interp_listed(u32 address);
// ARM7 memory as its DMA and sound unit see it
int arm7_init(const char *bios7_path);
void arm7_halt();
u32 arm7_bus_read(u32 address, int width);
void arm7_bus_write(u32 address, u32 value, int width);
u8 *arm7_host_pointer(u32 address);
// Compositor, frontend and video services the save states use
void thumbnail_render(u32 *pixels, int width, int height);
void hud_message_show(const char *text);
void state_loaded_notice(int slot);
void control_loaded_reply();
int video_state_blocks(void **addresses, size_t *sizes, int capacity);
// ARM7 context for save states (a Unicorn context behind the pointer)
void *arm7_context_save(void *context);
void arm7_context_restore(void *context);
size_t arm7_context_size(void *context, void **data);
// Per-frame input stages of the frontend, the control commands and the game layer
void frontend_frame();
void input_merge_frame(u16 *keys, u16 *extra_keys, i32 *pen, i32 *touch_x, i32 *touch_y);
void control_command_step(u16 *keys, u16 *extra_keys, i32 *pen, i32 *touch_x, i32 *touch_y);
void qm_steer_frame(u16 *keys, u16 *extra_keys, i32 *pen, i32 *touch_x, i32 *touch_y);
void dialogue_frame();
// Start-up services of the frontend, the video and the self-test
int first_run_files(char *rom, char *bios7, char *bios9, char *save, int size);
void selftest_prepare(char *save_path, int size);
void wide_extra_set(int n);
int wide_extra_get();
void dump_dir_set(const char *path);
void dump_every_set(u64 n);
void gx_reset();
void canvas_resize(int width, int height);
void frontend_init(int headless);
