// Timers and DMA of both processors.
//
// Every function takes the processor as 9 (the ARM9) or 7; any value other
// than 9 means the ARM7. Register offsets are offsets within that processor's
// I/O block (0x0B0-0x0EF DMA, 0x100-0x10F timers), widths 1, 2 or 4 bytes.
#pragma once
#include "cpu_context.h"
#include "types.h"

struct TimerState {
    u16 reload;        // TMxCNT_L as written; loaded on start and on overflow
    u16 control;       // TMxCNT_H, only bits 0-2, 6 and 7 kept
    u32 counter;       // 0-0xFFFF
    u64 last_update;   // cycle counter when last brought up to date
    u32 leftover;      // cycles since the last tick that did not make a whole tick
};

struct DmaChannel {
    u32 source;               // DMAxSAD as written
    u32 destination;          // DMAxDAD as written
    u32 control;              // DMAxCNT as written
    u32 current_source;       // next unit to read
    u32 current_destination;  // next unit to write
    u32 remaining;            // units still to move
    u32 active;               // 1 from the start of a transfer until it ends or is switched off
};

enum { TIMERS_PER_CPU = 4, DMA_CHANNELS_PER_CPU = 4 };

// Row 0 is the ARM9, row 1 the ARM7.
extern TimerState timers[2][TIMERS_PER_CPU];
extern DmaChannel dma_channels[2][DMA_CHANNELS_PER_CPU];
extern u32 dma_fill[4];  // ARM9 DMA0FILL-DMA3FILL

// Start modes of a DMA channel, after the ARM7's two-bit field is mapped
// onto the ARM9's numbering.
enum {
    DMA_START_IMMEDIATE = 0,
    DMA_START_VBLANK = 1,
    DMA_START_HBLANK = 2,
    DMA_START_DISPLAY = 3,
    DMA_START_MAIN_DISPLAY = 4,
    DMA_START_CARD = 5,
    DMA_START_SLOT2 = 6,
    DMA_START_GXFIFO = 7,
    DMA_START_ARM7_OTHER = 8,  // ARM7 start field 3: wireless or second slot
};

void timer_update(int cpu, int n);
void timer_add_ticks(int cpu, int n, u32 ticks);
void dma_run(int cpu, int channel, u32 budget);
int dma_card_waiting(int cpu);
void timers_reset();  // all timers stopped and zeroed
void dma_reset();     // all channels and fill words zeroed

// How the ARM7's DMA reaches its memory and how ARM7 timers and DMA request
// interrupts: arm7_bus_read, arm7_bus_write and irq_raise7 unless a test
// points them at its own memory. Host-only, not machine state.
struct Arm7DevicePort {
    u32 (*bus_read)(u32 address, int width);
    void (*bus_write)(u32 address, u32 value, int width);
    void (*irq_raise)(int n);
};
extern Arm7DevicePort arm7_device_port;
void arm7_device_port_default();
