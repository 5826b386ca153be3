// Constant tables of the resident program that the translated routines read
// from guest memory, laid out for tests. The cartridge's own contents never
// come with the project: each table has the layout its readers rely on and
// synthetic contents that follow the rule the table stands for.
#pragma once
#include <cmath>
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
    // 4,096 x {s16 sine, s16 cosine} of the angle index x 2 pi / 4,096.
    SINE_TABLE = 0x02050F10,
    // The game core's small constant tables: three of four words, one of four
    // halfwords, then the texture-size halfwords.
    CONST_WORD_TABLES = 0x02056160,
    CONST_S16_TABLE = 0x02056190,
    TEX_SIZE_TABLE = 0x02056198,
    // The texture frame manager: the two compressed-capable regions, five
    // search-order words, then five 24-byte regions.
    VRAM_TEX_FRM = 0x02057418,
    VRAM_TEX_REGIONS = 0x02057434,
    // The sound library's attenuation for each volume 0-127 (s16).
    SND_ATTENUATION_TABLE = 0x020552A8,
    // The IMA ADPCM index (16 s8) and step (89 u16) tables.
    SND_IMA_INDEX_TABLE = 0x02055E3C,
    SND_IMA_STEP_TABLE = 0x02055E4C,
    // The particle library: the reference direction its emission frames are
    // built across (three s16), its two quad senders and its four rotation
    // builders.
    PARTICLE_REFERENCE = 0x02055C7C,
    PARTICLE_QUAD_TABLE = 0x02057288,
    PARTICLE_ROTATION_TABLE = 0x02057290,
};

// Sine and cosine rounded to 20.12 (4,096 = 1.0).
inline i32 sine_entry(u32 i) { return (i32)std::lround(std::sin(i * (2 * M_PI / 4096)) * 4096); }
inline i32 cosine_entry(u32 i) { return (i32)std::lround(std::cos(i * (2 * M_PI / 4096)) * 4096); }
inline void sine_table() {
    for (u32 i = 0; i < 4096; i++) {
        mem_write16(SINE_TABLE + 4 * i, (u16)sine_entry(i));
        mem_write16(SINE_TABLE + 4 * i + 2, (u16)cosine_entry(i));
    }
}

// Word tables: entry i of table k = 0x100 x k + i; halfwords 0x7FFE + i (the
// upper two negative); texture sizes 8 << code.
inline void game_core_constants() {
    for (u32 k = 0; k < 3; k++)
        for (u32 i = 0; i < 4; i++) mem_write32(CONST_WORD_TABLES + 16 * k + 4 * i, 0x100 * k + i);
    for (u32 i = 0; i < 4; i++) mem_write16(CONST_S16_TABLE + 2 * i, (u16)(0x7FFE + i));
    for (u32 i = 0; i < 8; i++) mem_write16(TEX_SIZE_TABLE + 2 * i, (u16)(8u << i));
}

// The standard IMA ADPCM tables.
inline const i8 ima_index[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
inline const u16 ima_step[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline void snd_ima_tables() {
    for (u32 i = 0; i < 16; i++) mem_write8(SND_IMA_INDEX_TABLE + i, (u8)ima_index[i]);
    for (u32 i = 0; i < 89; i++) mem_write16(SND_IMA_STEP_TABLE + 2 * i, ima_step[i]);
}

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

// Regions 0 and 3 take compressed textures with their index data in the
// half-slot regions 1 and 2; bases follow the 128 KiB texture slots.
inline void vram_texture_regions() {
    mem_write32(VRAM_TEX_FRM + 0, VRAM_TEX_REGIONS + 24 * 0);
    mem_write32(VRAM_TEX_FRM + 4, VRAM_TEX_REGIONS + 24 * 3);
    const struct { u32 half, index_sel, base; } regions[5] = {
        {0, 0, 0x00000}, {1, 0, 0x20000}, {1, 0, 0x30000}, {0, 3, 0x40000}, {0, 0, 0x60000}};
    for (u32 r = 0; r < 5; r++) {
        const u32 a = VRAM_TEX_REGIONS + 24 * r;
        mem_write32(a + 12, regions[r].half);
        mem_write16(a + 16, (u16)regions[r].index_sel);
        mem_write32(a + 20, regions[r].base);
    }
}

// The reference direction is up (Y); the fourth builder slot repeats the
// first, as the library carries three builders.
inline void particle_tables() {
    mem_write16(PARTICLE_REFERENCE + 0, 0);
    mem_write16(PARTICLE_REFERENCE + 2, 4096);
    mem_write16(PARTICLE_REFERENCE + 4, 0);
    mem_write32(PARTICLE_QUAD_TABLE + 0, FN_PTR(particle_quad_xy));
    mem_write32(PARTICLE_QUAD_TABLE + 4, FN_PTR(particle_quad_xz));
    const u32 builders[4] = {FN_PTR(particle_mtx_rot_y43), FN_PTR(particle_mtx_rot_diagonal43),
                             FN_PTR(particle_mtx_rot_diagonal_select43), FN_PTR(particle_mtx_rot_y43)};
    for (u32 i = 0; i < 4; i++) mem_write32(PARTICLE_ROTATION_TABLE + 4 * i, builders[i]);
}

}  // namespace program_data
