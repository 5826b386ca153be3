// ARM9 I/O registers, divider, square root and interrupt requests.
#pragma once
#include "types.h"

u32 io9_read(u32 address, int width);
void io9_write(u32 address, u32 value, int width);
void irq_raise9(int n);
void dispstat_status_set(int vblank, int hblank, int vcount_match);
u16 dispstat_get();
void io9_reset();
