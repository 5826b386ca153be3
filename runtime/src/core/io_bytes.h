// Partial register access shared by every I/O register file: a read returns
// the addressed bytes of a register (shifted down by the byte offset and
// masked to the width); a write merges only the bytes it covers.
#pragma once
#include "types.h"

static inline u32 io_width_mask(int width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// The addressed bytes of a 32-bit register.
static inline u32 io_part_read(u32 word, u32 address, int width) {
    return (word >> (8 * (address & 3))) & io_width_mask(width);
}

// A 32-bit register with the written bytes merged in; bytes past its end
// are dropped.
static inline u32 io_part_merge(u32 old, u32 address, u32 value, int width) {
    u32 shift = 8 * (address & 3);
    u32 mask = (u32)((u64)io_width_mask(width) << shift);
    return (old & ~mask) | ((value << shift) & mask);
}

// DISPSTAT of either processor after a write at its address: at most its two
// bytes are merged, and the status bits 0-2 stay as the scheduler set them.
static inline u16 io_dispstat_merge(u16 old, u32 address, u32 value, int width) {
    u32 offset = address & 3;
    if (offset > 1) return old;
    int n = width < (int)(2 - offset) ? width : (int)(2 - offset);
    u32 merged = io_part_merge(old, address, value, n);
    return (u16)((merged & ~7u) | (old & 7u));
}
