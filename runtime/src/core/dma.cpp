// DMA channels of both processors.
//
// A transfer costs no emulated time: a started channel moves all its units
// within the call that starts it (the card mode one unit per card event),
// and the CPU is not held.
#include "io_bytes.h"
#include "runtime.h"

QM_STATE DmaChannel dma_channels[2][DMA_CHANNELS_PER_CPU];
QM_STATE u32 dma_fill[4];

Arm7DevicePort arm7_device_port = {arm7_bus_read, arm7_bus_write, irq_raise7};

namespace {

enum : u32 {
    CNT_DST_STEP_SHIFT = 21,
    CNT_SRC_STEP_SHIFT = 23,
    CNT_REPEAT = 1u << 25,
    CNT_WORDS = 1u << 26,
    CNT_IRQ = 1u << 30,
    CNT_ENABLE = 1u << 31,
};

enum : u32 { STEP_INCREMENT = 0, STEP_DECREMENT = 1, STEP_FIXED = 2, STEP_INCREMENT_RELOAD = 3 };

enum : u32 {
    DMA_OFFSET = 0x0B0,
    DMA_END = 0x0E0,
    FILL_OFFSET = 0x0E0,
    FILL_END = 0x0F0,
    CHANNEL_BYTES = 12,
    DMA_IRQ_BASE = 8,
};

int row(int cpu) { return cpu == 9 ? 0 : 1; }

u32 merge(u32 old, u32 offset, u32 value, int width) { return io_part_merge(old, offset, value, width); }

// Units per transfer; a count field of 0 means the largest count.
u32 unit_count(int cpu, int channel, u32 control) {
    u32 count;
    if (cpu == 9) {
        count = control & 0x1FFFFF;
        return count ? count : 0x200000;
    }
    if (channel == 3) {
        count = control & 0xFFFF;
        return count ? count : 0x10000;
    }
    count = control & 0x3FFF;
    return count ? count : 0x4000;
}

// The ARM7's two-bit start field in the ARM9's numbering.
int start_mode(int cpu, u32 control) {
    if (cpu == 9) return (int)((control >> 27) & 7);
    static const int arm7_modes[4] = {DMA_START_IMMEDIATE, DMA_START_VBLANK, DMA_START_CARD, DMA_START_ARM7_OTHER};
    return arm7_modes[(control >> 28) & 3];
}

void raise_irq(int cpu, int n) {
    if (cpu == 9) irq_raise9(n);
    else arm7_device_port.irq_raise(n);
}

u32 step_by(u32 step, u32 size, bool destination) {
    switch (step) {
    case STEP_INCREMENT: return size;
    case STEP_DECREMENT: return (u32)-(i32)size;
    case STEP_INCREMENT_RELOAD: return destination ? size : 0;
    default: return 0;
    }
}

void move_unit(int cpu, u32 source, u32 destination, u32 size) {
    if (cpu == 9) {
        if (size == 4) mem_write32(destination, mem_read32(source));
        else mem_write16(destination, mem_read16(source));
        return;
    }
    arm7_device_port.bus_write(destination, arm7_device_port.bus_read(source, (int)size), (int)size);
}

}  // namespace

void arm7_device_port_default() { arm7_device_port = Arm7DevicePort{arm7_bus_read, arm7_bus_write, irq_raise7}; }

void dma_reset() {
    for (auto &cpu_channels : dma_channels)
        for (DmaChannel &c : cpu_channels) c = DmaChannel{};
    for (u32 &w : dma_fill) w = 0;
}

void dma_run(int cpu, int channel, u32 budget) {
    if (channel < 0 || channel >= DMA_CHANNELS_PER_CPU) return;
    DmaChannel &c = dma_channels[row(cpu)][channel];
    if (!c.active) return;
    // The control word as it stands now governs the units of this call.
    u32 control = c.control;
    const u32 size = (control & CNT_WORDS) ? 4 : 2;
    const u32 src_step = step_by((control >> CNT_SRC_STEP_SHIFT) & 3, size, false);
    const u32 dst_step = step_by((control >> CNT_DST_STEP_SHIFT) & 3, size, true);
    u32 moved = 0;
    // A transfer that switches its own channel off (it writes the channel's
    // control register) stops there.
    while (moved < budget && c.remaining != 0 && c.active) {
        move_unit(cpu, c.current_source, c.current_destination, size);
        c.current_source += src_step;
        c.current_destination += dst_step;
        c.remaining--;
        moved++;
    }
    if (!c.active || c.remaining != 0) return;

    control = c.control;
    if ((control & CNT_REPEAT) && start_mode(cpu, control) != DMA_START_IMMEDIATE) {
        c.remaining = unit_count(cpu, channel, control);
        if (((control >> CNT_DST_STEP_SHIFT) & 3) == STEP_INCREMENT_RELOAD) c.current_destination = c.destination;
    } else {
        c.control = control & ~CNT_ENABLE;
        c.active = 0;
    }
    if (control & CNT_IRQ) raise_irq(cpu, (int)DMA_IRQ_BASE + channel);
}

void dma_trigger(int cpu, int mode) {
    for (int ch = 0; ch < DMA_CHANNELS_PER_CPU; ch++) {
        DmaChannel &c = dma_channels[row(cpu)][ch];
        if (!c.active || !(c.control & CNT_ENABLE)) continue;
        if (start_mode(cpu, c.control) != mode) continue;
        dma_run(cpu, ch, mode == DMA_START_CARD ? 1 : c.remaining);
    }
}

int dma_card_waiting(int cpu) {
    for (const DmaChannel &c : dma_channels[row(cpu)])
        if (c.active && (c.control & CNT_ENABLE) && start_mode(cpu, c.control) == DMA_START_CARD) return 1;
    return 0;
}

u32 dma_reg_read(int cpu, u32 offset, int width) {
    u32 value;
    if (offset >= DMA_OFFSET && offset < DMA_END) {
        const u32 rel = offset - DMA_OFFSET;
        const DmaChannel &c = dma_channels[row(cpu)][rel / CHANNEL_BYTES];
        const u32 field = (rel % CHANNEL_BYTES) / 4;
        value = field == 0 ? c.source : field == 1 ? c.destination : c.control;
    } else if (cpu == 9 && offset >= FILL_OFFSET && offset < FILL_END) {
        value = dma_fill[(offset - FILL_OFFSET) / 4];
    } else {
        return 0;
    }
    return io_part_read(value, offset, width);
}

void dma_reg_write(int cpu, u32 offset, u32 value, int width) {
    if (cpu == 9 && offset >= FILL_OFFSET && offset < FILL_END) {
        u32 &fill = dma_fill[(offset - FILL_OFFSET) / 4];
        fill = merge(fill, offset, value, width);
        return;
    }
    if (offset < DMA_OFFSET || offset >= DMA_END) return;
    const u32 rel = offset - DMA_OFFSET;
    const int ch = (int)(rel / CHANNEL_BYTES);
    DmaChannel &c = dma_channels[row(cpu)][ch];
    const u32 field = (rel % CHANNEL_BYTES) / 4;
    if (field == 0) {
        c.source = merge(c.source, offset, value, width);
        return;
    }
    if (field == 1) {
        c.destination = merge(c.destination, offset, value, width);
        return;
    }

    const u32 old = c.control;
    c.control = merge(old, offset, value, width);
    if (!(c.control & CNT_ENABLE)) {
        c.active = 0;
        return;
    }
    if (old & CNT_ENABLE) return;  // a running channel is not restarted

    c.current_source = c.source;
    c.current_destination = c.destination;
    c.remaining = unit_count(cpu, ch, c.control);
    c.active = 1;
    const int mode = start_mode(cpu, c.control);
    if (log_level >= 2)
        log_printf("dma%d.%d start mode %d %08x -> %08x len %x cnt %08x\n", cpu == 9 ? 9 : 7, ch, mode, c.source,
                   c.destination, c.remaining, c.control);
    if (mode == DMA_START_IMMEDIATE || mode == DMA_START_GXFIFO) dma_run(cpu, ch, c.remaining);
    if (!(c.control & CNT_ENABLE)) c.active = 0;
}
