// ARM9 I/O registers, divider, square root and interrupt requests.
//
// Every access carries its full guest address and a width of 1, 2 or 4
// bytes. Reads return the addressed bytes of the register (shifted down by
// the byte offset and masked to the width); writes merge only the bytes
// written. Registers without special handling live in the 2 KiB file.
#include "io_bytes.h"
#include "runtime.h"

static u32 width_mask(int width) { return io_width_mask(width); }
static u32 part_read(u32 word, u32 address, int width) { return io_part_read(word, address, width); }
static u32 part_merge(u32 old, u32 address, u32 value, int width) { return io_part_merge(old, address, value, width); }

// The same for the 64-bit divider and square-root registers; byte is the
// offset inside the register (0-7).
static u32 part_read64(u64 reg, u32 byte, int width) { return (u32)(reg >> (8 * byte)) & width_mask(width); }
static u64 part_merge64(u64 old, u32 byte, u32 value, int width) {
    for (int i = 0; i < width && byte + i < 8; i++) {
        u32 shift = 8 * (byte + i);
        old = (old & ~(0xFFull << shift)) | ((u64)((value >> (8 * i)) & 0xFF) << shift);
    }
    return old;
}

static u32 file_read(u32 offset, u32 address, int width) {
    return part_read(host_load32(machine.io9 + (offset & 0x7FC)), address, width);
}
static void file_write(u32 offset, u32 address, u32 value, int width) {
    u8 *p = machine.io9 + (offset & 0x7FC);
    host_store32(p, part_merge(host_load32(p), address, value, width));
}

static void divide() {
    DivSqrtUnit &d = machine.divsqrt;
    u32 mode = d.divcnt & 3;
    if (d.denominator == 0)
        d.divcnt |= 0x4000;
    else
        d.divcnt &= (u16)~0x4000;
    i64 numerator = mode == 0 ? (i64)(i32)d.numerator : d.numerator;
    i64 denominator = mode >= 2 ? d.denominator : (i64)(i32)d.denominator;
    if (denominator == 0) {
        d.remainder = numerator;
        if (mode == 0)
            d.quotient = numerator < 0 ? (i64)0xFFFFFFFF00000001ull : (i64)0x00000001FFFFFFFFull;
        else
            d.quotient = numerator < 0 ? 1 : -1;
    } else if (numerator == INT64_MIN && denominator == -1) {
        d.quotient = INT64_MIN;
        d.remainder = 0;
    } else if (mode == 0 && numerator == -0x80000000ll && denominator == -1) {
        d.quotient = 0x0000000080000000ll;
        d.remainder = 0;
    } else {
        d.quotient = numerator / denominator;
        d.remainder = numerator % denominator;
    }
}

static void square_root() {
    DivSqrtUnit &d = machine.divsqrt;
    u64 operand = (d.sqrtcnt & 1) ? d.sqrt_param : (u64)(u32)d.sqrt_param;
    d.sqrt_result = sqrt_floor(operand);
}

u32 io9_read(u32 address, int width) {
    const u32 offset = address & 0xFFFFFF;
    const u32 word = offset & ~3u;
    if ((offset & 0xF00000) == 0x100000) {
        if (offset == 0x100000) return ipc_read(9, offset, width);
        if (offset == 0x100010) return card_read(9, offset, width);
        return 0;
    }
    if (offset >= 0x1000 && offset <= 0x106F) return file_read(offset - 0xC00, address, width);
    if (offset >= 0x320 && offset <= 0x6FF) return gx_reg_read(address, width);
    if (word == 0x004) {
        u32 v = part_read(sched.line << 16 | machine.dispstat, address, width);
        tick_check(cpu_ctx);  // polling the display status lets time pass
        return v;
    }
    if (word >= 0x0B0 && word <= 0x0EC) return dma_reg_read(9, offset, width);
    if (word >= 0x100 && word <= 0x10C) {
        tick_check(cpu_ctx);
        return timer_read(9, offset, width);
    }
    if (word == 0x130) return part_read(machine.keyinput, address, width);
    if (word == 0x180 || word == 0x184 || word == 0x188) {
        tick_check(cpu_ctx);
        return ipc_read(9, offset, width);
    }
    if (word >= 0x1A0 && word <= 0x1B8) return card_read(9, offset, width);
    if (word == 0x208) return part_read(machine.ime, address, width);
    if (word == 0x210) return part_read(machine.ie, address, width);
    if (word == 0x214) return part_read(machine.if_, address, width);
    if (word >= 0x240 && word <= 0x248) return file_read(offset, address, width);

    const DivSqrtUnit &d = machine.divsqrt;
    if (word == 0x280) return part_read(d.divcnt, address, width);
    if (offset >= 0x290 && offset <= 0x297) return part_read64((u64)d.numerator, offset - 0x290, width);
    if (offset >= 0x298 && offset <= 0x29F) return part_read64((u64)d.denominator, offset - 0x298, width);
    if (offset >= 0x2A0 && offset <= 0x2A7) return part_read64((u64)d.quotient, offset - 0x2A0, width);
    if (offset >= 0x2A8 && offset <= 0x2AF) return part_read64((u64)d.remainder, offset - 0x2A8, width);
    if (word == 0x2B0) return part_read(d.sqrtcnt, address, width);
    if (word == 0x2B4) return part_read(d.sqrt_result, address, width);
    if (offset >= 0x2B8 && offset <= 0x2BF) return part_read64(d.sqrt_param, offset - 0x2B8, width);

    if (offset < 0x800) return file_read(offset, address, width);
    if (log_level >= 2) log_printf("io9 read %08x unhandled\n", address);
    return 0;
}

void io9_write(u32 address, u32 value, int width) {
    const u32 offset = address & 0xFFFFFF;
    const u32 word = offset & ~3u;
    if ((offset & 0xF00000) == 0x100000) return;
    if (log_level >= 3) log_printf("io9 w%d %08x = %08x\n", width * 8, address, value);

    if (offset >= 0x1000 && offset <= 0x106F) {
        file_write(offset - 0xC00, address, value, width);
        return;
    }
    if (offset >= 0x320 && offset <= 0x6FF) {
        gx_reg_write(address, value, width);
        return;
    }
    if (word == 0x004) {
        // DISPSTAT only; VCOUNT is the scheduler's line and cannot be
        // written. The status bits 0-2 are read-only.
        machine.dispstat = io_dispstat_merge(machine.dispstat, address, value, width);
        return;
    }
    if (word >= 0x0B0 && word <= 0x0EC) {
        dma_reg_write(9, offset, value, width);
        return;
    }
    if (word >= 0x100 && word <= 0x10C) {
        timer_write(9, offset, value, width);
        return;
    }
    if (word == 0x180 || word == 0x184 || word == 0x188) {
        ipc_write(9, offset, value, width);
        return;
    }
    if (word >= 0x1A0 && word <= 0x1B8) {
        card_write(9, offset, value, width);
        return;
    }
    if (word == 0x208) {
        machine.ime = part_merge(machine.ime, address, value, width) & 1;
        return;
    }
    if (word == 0x210) {
        machine.ie = part_merge(machine.ie, address, value, width);
        return;
    }
    if (word == 0x214) {
        // Writing 1 to a bit acknowledges it.
        machine.if_ &= ~part_merge(0, address, value, width);
        gx_fifo_irq_check();
        return;
    }
    if (word >= 0x240 && word <= 0x248) {
        file_write(offset, address, value, width);
        u32 end = offset + (u32)width;
        if (end > word + 4) end = word + 4;
        if (offset <= 0x247 && 0x247 < end) {
            u16 mode = machine.io9[0x247] & 3;
            machine.wramcnt = mode;
            machine.wramstat7 = mode;
        }
        vram_map_rebuild();
        return;
    }

    DivSqrtUnit &d = machine.divsqrt;
    if (word == 0x280) {
        u32 old = d.divcnt;
        u32 merged = part_merge(old, address, value, width);
        d.divcnt = (u16)((merged & 3) | (old & 0xC000));
        divide();
        return;
    }
    if (offset >= 0x290 && offset <= 0x297) {
        d.numerator = (i64)part_merge64((u64)d.numerator, offset - 0x290, value, width);
        divide();
        return;
    }
    if (offset >= 0x298 && offset <= 0x29F) {
        d.denominator = (i64)part_merge64((u64)d.denominator, offset - 0x298, value, width);
        divide();
        return;
    }
    if (word == 0x2B0) {
        d.sqrtcnt = (u16)(part_merge(d.sqrtcnt, address, value, width) & 1);
        square_root();
        return;
    }
    if (offset >= 0x2B8 && offset <= 0x2BF) {
        d.sqrt_param = part_merge64(d.sqrt_param, offset - 0x2B8, value, width);
        square_root();
        return;
    }

    // Everything else below 0x800, the result registers included (nothing
    // reads their file copies back), is stored in the file.
    if (offset < 0x800) {
        file_write(offset, address, value, width);
        return;
    }
    if (log_level >= 2) log_printf("io9 write %08x = %x unhandled\n", address, value);
}

void irq_raise9(int n) {
    if (n >= 0 && n < 32) machine.if_ |= 1u << n;
}

void dispstat_status_set(int vblank, int hblank, int vcount_match) {
    machine.dispstat = (u16)((machine.dispstat & ~7) | (vblank ? 1 : 0) | (hblank ? 2 : 0) | (vcount_match ? 4 : 0));
}

u16 dispstat_get() { return machine.dispstat; }

void io9_reset() {
    memset(machine.io9, 0, sizeof machine.io9);
    machine.ime = 0;
    machine.ie = 0;
    machine.if_ = 0;
    machine.dispstat = 0;
    machine.divsqrt = DivSqrtUnit{};
}
