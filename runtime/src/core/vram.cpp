// Video-memory bank map and extended palettes.
//
// The nine banks A-I each sit in a 128 KiB slot of machine.vram. The map
// (machine.vram_map) divides eight regions into 16 KiB pages and records, per
// page, which banks show there and from which offset inside each bank. ARM9
// accesses walk a page's bank mask; the renderers take page pointers.
#include <cstring>
#include <initializer_list>
#include "runtime.h"

// Extended-palette snapshots, rebuilt every frame (not machine state).
u8 ext_palette_bg[0x10000];
u8 ext_palette_obj[0x4000];

enum : u32 { PAGE_SIZE = 0x4000, PAGE_MASK = PAGE_SIZE - 1 };

// Returned for pages nothing is mapped to. Twice a page, so that a pointer
// into it leaves a renderer as much room to read on as a mapped page does.
static const u8 zero_page[2 * PAGE_SIZE] = {};

enum {
    REGION_BG_A = 0,
    REGION_OBJ_A = 1,
    REGION_BG_B = 2,
    REGION_OBJ_B = 3,
    REGION_LCDC = 4,
    REGION_TEX_IMAGE = 5,
    REGION_TEX_PALETTE = 6,
    REGION_ARM7 = 7,
};
enum { BANK_A, BANK_B, BANK_C, BANK_D, BANK_E, BANK_F, BANK_G, BANK_H, BANK_I };

static const u32 region_pages[VRAM_REGIONS] = {32, 16, 8, 8, 41, 32, 8, 16};
static const u32 bank_size[VRAM_BANKS] = {
    0x20000, 0x20000, 0x20000, 0x20000, 0x10000, 0x4000, 0x4000, 0x8000, 0x4000,
};
static_assert(VRAM_REGION_PAGES_MAX >= 41, "the LCDC region has 41 pages");

// VRAMCNT_A-G are I/O bytes 0x240-0x246; 0x247 is WRAMCNT, so H and I
// follow at 0x248 and 0x249.
static u8 vramcnt(int bank) {
    return machine.io9[bank <= BANK_G ? 0x240 + bank : 0x241 + bank];
}

// Enters every 16 KiB page of the bank into the region from region_offset
// on; pages that would fall past the region's end are left out.
static void map_whole(int bank, int region, u32 region_offset) {
    VramMap &m = machine.vram_map;
    for (u32 at = 0; at < bank_size[bank]; at += PAGE_SIZE) {
        u32 page = (region_offset + at) / PAGE_SIZE;
        if (page >= region_pages[region]) break;
        m.mask[region][page] |= (u16)(1u << bank);
        m.offset[region][page][bank] = at;
    }
}

void vram_map_rebuild() {
    memset(&machine.vram_map, 0, sizeof machine.vram_map);
    for (int bank = BANK_A; bank <= BANK_I; bank++) {
        u8 cnt = vramcnt(bank);
        if (!(cnt & 0x80)) continue;
        u32 ofs = (cnt >> 3) & 3;
        u32 mst = cnt & (bank <= BANK_B ? 3 : 7);
        switch (bank) {
        case BANK_A:
        case BANK_B:
        case BANK_C:
        case BANK_D:
            switch (mst) {
            case 0: map_whole(bank, REGION_LCDC, (u32)bank * 0x20000); break;
            case 1: map_whole(bank, REGION_BG_A, ofs * 0x20000); break;
            case 2:
                map_whole(bank, bank <= BANK_B ? REGION_OBJ_A : REGION_ARM7, (ofs & 1) * 0x20000);
                break;
            case 3: map_whole(bank, REGION_TEX_IMAGE, ofs * 0x20000); break;
            case 4:
                if (bank == BANK_C) map_whole(bank, REGION_BG_B, 0);
                else if (bank == BANK_D) map_whole(bank, REGION_OBJ_B, 0);
                break;
            default: break;
            }
            break;
        case BANK_E:
            switch (mst) {
            case 0: map_whole(bank, REGION_LCDC, 0x80000); break;
            case 1: map_whole(bank, REGION_BG_A, 0); break;
            case 2: map_whole(bank, REGION_OBJ_A, 0); break;
            case 3: map_whole(bank, REGION_TEX_PALETTE, 0); break;
            default: break;  // 4 and 5 are extended palettes
            }
            break;
        case BANK_F:
        case BANK_G: {
            u32 x = (ofs & 1) * 0x4000 + (ofs >> 1) * 0x10000;
            switch (mst) {
            case 0: map_whole(bank, REGION_LCDC, bank == BANK_F ? 0x90000 : 0x94000); break;
            case 1:
                map_whole(bank, REGION_BG_A, x);
                map_whole(bank, REGION_BG_A, x + 0x8000);
                break;
            case 2:
                map_whole(bank, REGION_OBJ_A, x);
                map_whole(bank, REGION_OBJ_A, x + 0x8000);
                break;
            case 3: map_whole(bank, REGION_TEX_PALETTE, x); break;
            default: break;
            }
            break;
        }
        case BANK_H:
            switch (mst) {
            case 0: map_whole(bank, REGION_LCDC, 0x98000); break;
            case 1:
                map_whole(bank, REGION_BG_B, 0);
                map_whole(bank, REGION_BG_B, 0x10000);
                break;
            default: break;
            }
            break;
        case BANK_I:
            switch (mst) {
            case 0: map_whole(bank, REGION_LCDC, 0xA0000); break;
            case 1:
                for (u32 at : {0x8000u, 0xC000u, 0x18000u, 0x1C000u}) map_whole(bank, REGION_BG_B, at);
                break;
            case 2:
                for (u32 at = 0; at < 0x20000; at += PAGE_SIZE) map_whole(bank, REGION_OBJ_B, at);
                break;
            default: break;
            }
            break;
        }
    }
}

// The region and the offset inside it that a guest address in 0x06xxxxxx
// decodes to (bits 21-23 select the window).
static inline int vram_decode(u32 address, u32 *offset) {
    switch ((address >> 21) & 7) {
    case 0: *offset = address & 0x7FFFF; return REGION_BG_A;
    case 1: *offset = address & 0x1FFFF; return REGION_BG_B;
    case 2: *offset = address & 0x3FFFF; return REGION_OBJ_A;
    case 3: *offset = address & 0x1FFFF; return REGION_OBJ_B;
    default: *offset = address & 0xFFFFF; return REGION_LCDC;
    }
}

u32 vram_read(u32 address, int size) {
    if (size != 1 && size != 2) size = 4;
    address &= ~(u32)(size - 1);
    u32 off;
    int region = vram_decode(address, &off);
    u32 page = off / PAGE_SIZE;
    if (page >= region_pages[region]) return 0;
    const VramMap &m = machine.vram_map;
    u32 mask = m.mask[region][page];
    u32 value = 0;
    while (mask) {
        int bank = __builtin_ctz(mask);
        mask &= mask - 1;
        const u8 *p = machine.vram[bank] + m.offset[region][page][bank] + (off & PAGE_MASK);
        value |= size == 1 ? *p : size == 2 ? host_load16(p) : host_load32(p);
    }
    return value;
}

void vram_write(u32 address, u32 value, int size) {
    if (size == 1) return;  // video memory takes no byte writes
    if (size != 2) size = 4;
    address &= ~(u32)(size - 1);
    u32 off;
    int region = vram_decode(address, &off);
    u32 page = off / PAGE_SIZE;
    if (page >= region_pages[region]) return;
    const VramMap &m = machine.vram_map;
    u32 mask = m.mask[region][page];
    while (mask) {
        int bank = __builtin_ctz(mask);
        mask &= mask - 1;
        u8 *p = machine.vram[bank] + m.offset[region][page][bank] + (off & PAGE_MASK);
        if (size == 2) host_store16(p, (u16)value);
        else host_store32(p, value);
    }
}

// Host pointer of the page that holds `offset` in a region: its
// lowest-lettered mapped bank, or the zero page.
static const u8 *page_pointer(int region, u32 page) {
    if (page >= region_pages[region]) return zero_page;
    const VramMap &m = machine.vram_map;
    u32 mask = m.mask[region][page];
    if (!mask) return zero_page;
    int bank = __builtin_ctz(mask);
    return machine.vram[bank] + m.offset[region][page][bank];
}

static const u8 *byte_pointer(int region, u32 offset, u32 largest) {
    if (offset > largest) return zero_page;
    return page_pointer(region, offset / PAGE_SIZE) + (offset & PAGE_MASK);
}

const u8 *vram_bg_a(u32 offset) { return byte_pointer(REGION_BG_A, offset, 0x7FFFF); }
const u8 *vram_obj_a(u32 offset) { return byte_pointer(REGION_OBJ_A, offset, 0x3FFFF); }
const u8 *vram_bg_b(u32 offset) { return byte_pointer(REGION_BG_B, offset, 0x1FFFF); }
const u8 *vram_obj_b(u32 offset) { return byte_pointer(REGION_OBJ_B, offset, 0x1FFFF); }

void vram_tex_pages(int images, const u8 **out, int count) {
    int region = images ? REGION_TEX_IMAGE : REGION_TEX_PALETTE;
    for (int i = 0; i < count; i++) out[i] = page_pointer(region, (u32)i);
}

void ext_palettes_rebuild() {
    memset(ext_palette_bg, 0, sizeof ext_palette_bg);
    memset(ext_palette_obj, 0, sizeof ext_palette_obj);
    u8 *bg_a = ext_palette_bg, *bg_b = ext_palette_bg + 0x8000;
    u8 *obj_a = ext_palette_obj, *obj_b = ext_palette_obj + 0x2000;
    for (int bank = BANK_E; bank <= BANK_I; bank++) {
        u8 cnt = vramcnt(bank);
        if (!(cnt & 0x80)) continue;
        u32 mst = cnt & 7;
        u32 ofs = (cnt >> 3) & 3;
        const u8 *src = machine.vram[bank];
        switch (bank) {
        case BANK_E:
            if (mst == 4) memcpy(bg_a, src, 0x8000);
            else if (mst == 5) memcpy(obj_a, src, 0x2000);
            break;
        case BANK_F:
        case BANK_G:
            if (mst == 4) memcpy(bg_a + (ofs & 1) * 0x4000, src, 0x4000);
            else if (mst == 5) memcpy(obj_a, src, 0x2000);
            break;
        case BANK_H:
            if (mst == 2) memcpy(bg_b, src, 0x8000);
            break;
        case BANK_I:
            if (mst == 3) memcpy(obj_b, src, 0x2000);
            break;
        }
    }
}
