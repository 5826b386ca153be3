// Video-memory bank map and extended-palette snapshots.
#pragma once
#include "types.h"

void vram_map_rebuild();
u32 vram_read(u32 address, int size);
void vram_write(u32 address, u32 value, int size);
const u8 *vram_bg_a(u32 offset);
const u8 *vram_obj_a(u32 offset);
const u8 *vram_bg_b(u32 offset);
const u8 *vram_obj_b(u32 offset);
void vram_tex_pages(int images, const u8 **out, int count);
void ext_palettes_rebuild();
extern u8 ext_palette_bg[0x10000];   // engine A 32 KiB, then engine B 32 KiB
extern u8 ext_palette_obj[0x4000];   // engine A 8 KiB, then engine B 8 KiB
