// Constant tables of the resident program that the translated routines read
// from guest memory, laid out for tests. The cartridge's own contents never
// come with the project: each table has the layout its readers rely on and
// synthetic contents that follow the rule the table stands for.
#pragma once
#include "guest.h"

namespace program_data {

enum : u32 {
    // The Huffman compressor's templates: a node record (24 bytes) and a
    // placement record (6 bytes).
    HUFF_NODE_TEMPLATE = 0x02055190,
    HUFF_PLACE_TEMPLATE = 0x02055188,
    // Per texture bank mask (0-15): {LCDC address of texture offset 0,
    // LCDC address after the gap, texture offset of the gap}, each >> 12.
    GX_TEX_SLOT_TABLE = 0x02055128,
    // Per texture-palette bank mask >> 4 (0-7): LCDC address of palette
    // offset 0 >> 12.
    GX_TEX_PLTT_BASE_TABLE = 0x02055118,
    // The sound library's attenuation for each volume 0-127 (s16).
    SND_ATTENUATION_TABLE = 0x020552A8,
};

// Volume 127 is no attenuation; each step down attenuates by 5 more; volume
// 0 is far below anything the driver can play, so that sums of it clamp.
inline i32 snd_attenuation(u32 volume) { return volume == 0 ? -30000 : -5 * (127 - (i32)volume); }
inline void snd_attenuation_table() {
    for (u32 v = 0; v < 128; v++) mem_write16(SND_ATTENUATION_TABLE + 2 * v, (u16)snd_attenuation(v));
}

// The fields the compressor relies on are 0 (node) or set (the two
// needs-placing bytes); the others hold junk.
inline void huffman_templates() {
    for (u32 i = 0; i < 24; i++) mem_write8(HUFF_NODE_TEMPLATE + i, 0);
    mem_write32(HUFF_NODE_TEMPLATE + 4, 0x12345678);  // number, parent: parent must be 0
    mem_write16(HUFF_NODE_TEMPLATE + 6, 0);
    mem_write32(HUFF_NODE_TEMPLATE + 8, 0xFFFFFFFF);  // children
    mem_write8(HUFF_NODE_TEMPLATE + 21, 0x5A);
    mem_write8(HUFF_PLACE_TEMPLATE + 0, 1);
    mem_write8(HUFF_PLACE_TEMPLATE + 1, 1);
    mem_write16(HUFF_PLACE_TEMPLATE + 2, 0xFFFF);
    mem_write16(HUFF_PLACE_TEMPLATE + 4, 0xFFFF);
}

// Texture banks A-D lie in LCDC space at 0x06800000 + 0x20000 x bank, one
// 128 KiB texture slot each; palette banks E, F, G at 0x06880000, 0x06890000,
// 0x06894000.
inline void gx_texture_tables() {
    for (u32 mask = 0; mask < 16; mask++) {
        u32 base = 0, cont = 0, split = 0, slots = 0;
        bool gap = false;
        for (u32 bank = 0; bank < 4; bank++) {
            if (!(mask & (1u << bank))) {
                if (slots) gap = true;
                continue;
            }
            const u32 lcdc = 0x06800000 + 0x20000 * bank;
            if (slots == 0) base = lcdc;
            else if (gap && cont == 0) {
                cont = lcdc;
                split = 0x20000 * slots;
            }
            slots++;
        }
        const u32 e = GX_TEX_SLOT_TABLE + 6 * mask;
        mem_write16(e + 0, (u16)(base >> 12));
        mem_write16(e + 2, (u16)(cont >> 12));
        mem_write16(e + 4, (u16)(split >> 12));
    }
    static const u32 pltt_base[8] = {0, 0x06880000, 0x06890000, 0x06880000,
                                     0x06894000, 0x06880000, 0x06890000, 0x06880000};
    for (u32 i = 0; i < 8; i++) mem_write16(GX_TEX_PLTT_BASE_TABLE + 2 * i, (u16)(pltt_base[i] >> 12));
}

}  // namespace program_data
