// The program's own PNG writer (stored deflate blocks, no compression
// library) and the common high-resolution host clock.
#pragma once
#include <cstdio>
#include "types.h"

// Writes width x height pixels 0xAARRGGBB, row by row without padding, as a
// PNG: RGB when alpha is 0, RGBA otherwise. Returns 0, or -1 when the file
// cannot be created or written (errno EINVAL: the path is no regular file),
// or the picture is empty or too large for one PNG data chunk. The file at
// path is replaced only by a complete picture.
int png_write(const char *path, const u32 *pixels, int width, int height, int alpha);
int png_write_rgb(const char *path, const u32 *pixels, int width, int height);
int png_write_rgba(const char *path, const u32 *pixels, int width, int height);

// One chunk: big-endian length, the 4-byte type, the data, the CRC-32 of
// type and data. Returns 0, or -1 when the file reports a write error.
int png_chunk_write(FILE *file, const char *type, const u8 *data, u32 length);

// Seconds since an arbitrary start, from the monotonic clock.
double host_seconds();
