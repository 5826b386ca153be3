// Video-memory bank map and extended palettes.
#include "runtime.h"

u8 ext_palette_bg[0x10000];
u8 ext_palette_obj[0x4000];
static u8 zero_page[0x4000];
void vram_map_rebuild() {}
u32 vram_read(u32, int) { return 0; }
void vram_write(u32, u32, int) {}
const u8 *vram_bg_a(u32) { return zero_page; }
const u8 *vram_obj_a(u32) { return zero_page; }
const u8 *vram_bg_b(u32) { return zero_page; }
const u8 *vram_obj_b(u32) { return zero_page; }
void vram_tex_pages(int, const u8 **out, int count) { for (int i = 0; i < count; i++) out[i] = zero_page; }
void ext_palettes_rebuild() {}
