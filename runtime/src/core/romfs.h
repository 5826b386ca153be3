// Read-only access to the cartridge image held in memory: its file system,
// the console's LZ77 format and the archive container.
#pragma once
#include "types.h"

// The cartridge image the program read at start (host memory, not guest).
extern const u8 *rom_image;
extern u32 rom_size;
void rom_image_set(const u8 *image, u32 size);

int romfs_lookup(u32 fnt_offset, const char *path, int *directory_out);
const u8 *romfs_file(const char *path, u32 *size_out);
int romfs_list(const char *directory_path, void (*fn)(const char *name, void *context), void *context);
u8 *lz77_decompress(const u8 *source, u32 length, u32 *size_out);
const u8 *arc_member(const u8 *archive, u32 archive_size, u32 index, u32 *size_out);
u32 arc_member_count(const u8 *archive, u32 archive_size);
