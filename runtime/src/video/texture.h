// Texture sampling from the console's texture memory, texture keys and
// texture packs.
#pragma once
#include "gx.h"
#include "types.h"

enum {
    TEX_IMAGE_PAGES = 32,   // 512 KiB of 16 KiB pages
    TEX_PALETTE_PAGES = 8,  // 128 KiB
};

// Page tables of the texture image and palette spaces (host pointers,
// refreshed before each drawn frame; an unmapped page reads as zeros).
extern const u8 *tex_image_pages[TEX_IMAGE_PAGES];
extern const u8 *tex_palette_pages[TEX_PALETTE_PAGES];
void tex_pages_refresh();

// Texel at (s, t) in 1/16 texel: BGR555 colour, alpha 0-31 through alpha.
u16 tex_sample(const PolygonRecord *record, i32 s, i32 t, int *alpha);
// The same from the texture parameters and palette base alone.
u16 tex_sample_params(u32 texparam, u32 pltt_base, i32 s, i32 t, int *alpha);

// Texture key of a record's texture.
u64 tex_key(const PolygonRecord *record);
u64 tex_key_params(u32 texparam, u32 pltt_base);

struct ReplacementPicture {
    u8 *pixels;  // RGBA bytes, rows top down
    i32 width, height;
};

const ReplacementPicture *texpack_lookup(u64 key);
int texpack_dumped(u64 key);
void texpack_dump(u64 key, const u32 *pixels, int width, int height);
// Forgets the scanned folder, the loaded pictures and the dump list, so the
// next lookup scans again (a new run as far as the pack is concerned).
void texpack_forget();
