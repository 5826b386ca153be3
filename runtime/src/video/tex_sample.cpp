// Texels from texture memory in every format of the console, with repeat,
// flip and clamp. Only reads; safe on the render workers while the page
// tables stay unchanged.
#include "texture.h"
#include "vram.h"

namespace {
const u8 zero_page[0x4000] = {};
}  // namespace

const u8 *tex_image_pages[TEX_IMAGE_PAGES] = {
    zero_page, zero_page, zero_page, zero_page, zero_page, zero_page, zero_page, zero_page,
    zero_page, zero_page, zero_page, zero_page, zero_page, zero_page, zero_page, zero_page,
    zero_page, zero_page, zero_page, zero_page, zero_page, zero_page, zero_page, zero_page,
    zero_page, zero_page, zero_page, zero_page, zero_page, zero_page, zero_page, zero_page};
const u8 *tex_palette_pages[TEX_PALETTE_PAGES] = {zero_page, zero_page, zero_page, zero_page,
                                                  zero_page, zero_page, zero_page, zero_page};

void tex_pages_refresh() {
    vram_tex_pages(1, tex_image_pages, TEX_IMAGE_PAGES);
    vram_tex_pages(0, tex_palette_pages, TEX_PALETTE_PAGES);
    for (auto &p : tex_image_pages)
        if (!p) p = zero_page;
    for (auto &p : tex_palette_pages)
        if (!p) p = zero_page;
}

static inline u8 image_byte(u32 address) {
    return tex_image_pages[(address >> 14) & 31][address & 0x3FFF];
}
static inline u16 image_u16(u32 address) {
    return (u16)(image_byte(address) | image_byte(address + 1) << 8);
}
static inline u16 palette_u16(u32 address) {
    return (u16)(tex_palette_pages[(address >> 14) & 7][address & 0x3FFF] |
                 tex_palette_pages[((address + 1) >> 14) & 7][(address + 1) & 0x3FFF] << 8);
}

static inline int coord(i32 v, int size, u32 repeat, u32 flip) {
    int x = v >> 4;
    if (repeat) {
        if (flip) {
            x &= 2 * size - 1;
            if (x >= size) x = 2 * size - 1 - x;
        } else {
            x &= size - 1;
        }
    } else if (x < 0) {
        x = 0;
    } else if (x >= size) {
        x = size - 1;
    }
    return x;
}

static inline u16 mix(u16 a, u16 b, int wa, int wb, int div) {
    u16 out = 0;
    for (int k = 0; k < 3; k++) {
        int ca = (a >> (5 * k)) & 31, cb = (b >> (5 * k)) & 31;
        out |= (u16)(((ca * wa + cb * wb) / div) << (5 * k));
    }
    return out;
}

u16 tex_sample_params(u32 P, u32 B, i32 s, i32 t, int *alpha) {
    const int w = 8 << ((P >> 20) & 7), h = 8 << ((P >> 23) & 7);
    const int x = coord(s, w, P & (1u << 16), P & (1u << 18));
    const int y = coord(t, h, P & (1u << 17), P & (1u << 19));
    const u32 base = (P & 0xFFFF) * 8;
    const u32 index = (u32)y * (u32)w + (u32)x;
    const bool zero_clear = (P >> 29) & 1;
    *alpha = 31;
    switch ((P >> 26) & 7) {
    case 0: return 0x7FFF;
    case 1: {
        const u8 b = image_byte(base + index);
        const int a3 = b >> 5;
        *alpha = (a3 << 2) | (a3 >> 1);
        return palette_u16(B * 16 + (b & 31) * 2) & 0x7FFF;
    }
    case 2: {
        const int i = (image_byte(base + index / 4) >> ((index & 3) * 2)) & 3;
        if (zero_clear && i == 0) break;
        return palette_u16(B * 8 + i * 2) & 0x7FFF;
    }
    case 3: {
        const int i = (image_byte(base + index / 2) >> ((index & 1) * 4)) & 15;
        if (zero_clear && i == 0) break;
        return palette_u16(B * 16 + i * 2) & 0x7FFF;
    }
    case 4: {
        const int i = image_byte(base + index);
        if (zero_clear && i == 0) break;
        return palette_u16(B * 16 + i * 2) & 0x7FFF;
    }
    case 5: {
        const u32 block = (u32)(w / 4) * (u32)(y / 4) + (u32)(x / 4);
        const u32 word_addr = base + block * 4;
        const u32 word = (u32)image_byte(word_addr) | (u32)image_byte(word_addr + 1) << 8 |
                         (u32)image_byte(word_addr + 2) << 16 | (u32)image_byte(word_addr + 3) << 24;
        const u32 entry_addr = 0x20000 + ((P >> 15) & 1) * 0x10000 + (((P & 0xFFFF) * 4) & 0xFFFF) + 2 * block;
        const u16 entry = image_u16(entry_addr);
        const int code = (word >> (2 * (4 * (y & 3) + (x & 3)))) & 3;
        const u32 pbase = B * 16 + (entry & 0x3FFF) * 4;
        const int mode = entry >> 14;
        const u16 c0 = palette_u16(pbase) & 0x7FFF, c1 = palette_u16(pbase + 2) & 0x7FFF;
        switch (code) {
        case 0: return c0;
        case 1: return c1;
        case 2:
            if (mode == 1) return mix(c0, c1, 1, 1, 2);
            if (mode == 3) return mix(c0, c1, 5, 3, 8);
            return palette_u16(pbase + 4) & 0x7FFF;
        default:
            if (mode == 2) return palette_u16(pbase + 6) & 0x7FFF;
            if (mode == 3) return mix(c0, c1, 3, 5, 8);
            *alpha = 0;
            return 0;
        }
    }
    case 6: {
        const u8 b = image_byte(base + index);
        *alpha = b >> 3;
        return palette_u16(B * 16 + (b & 7) * 2) & 0x7FFF;
    }
    default: {
        const u16 c = image_u16(base + index * 2);
        *alpha = (c & 0x8000) ? 31 : 0;
        return c & 0x7FFF;
    }
    }
    *alpha = 0;
    return 0;
}

u16 tex_sample(const PolygonRecord *record, i32 s, i32 t, int *alpha) {
    return tex_sample_params(record->texparam, record->pltt_base, s, t, alpha);
}
