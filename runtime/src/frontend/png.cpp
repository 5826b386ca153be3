// The PNG writer and the host clock.
//
// Pictures are written uncompressed: the zlib stream holds stored deflate
// blocks, so nothing but a CRC-32 and an Adler-32 has to be computed. A
// 256 x 392 RGB picture comes out at about 301 KB.
#include "png.h"
#include "dispatch.h"
#include "files.h"
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

u32 adler32(const u8 *data, size_t length) {
    const u32 mod = 65521;
    u32 a = 1, b = 0;
    while (length > 0) {
        // 5552 bytes is the most that can be summed before b may overflow.
        size_t n = length < 5552 ? length : 5552;
        length -= n;
        while (n--) {
            a += *data++;
            b += a;
        }
        a %= mod;
        b %= mod;
    }
    return b << 16 | a;
}

void put_be32(u8 *p, u32 v) {
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

const u8 png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const size_t stored_block_max = 0xFFFF;
// A chunk length is a 31-bit number in PNG.
const u64 chunk_length_max = 0x7FFFFFFF;

}  // namespace

int png_chunk_write(FILE *file, const char *type, const u8 *data, u32 length) {
    u8 head[8];
    put_be32(head, length);
    memcpy(head + 4, type, 4);
    u32 crc = crc32_bytes(head + 4, 4);
    if (length) crc = crc32_bytes(data, length, crc);
    u8 tail[4];
    put_be32(tail, crc);
    if (fwrite(head, 1, 8, file) != 8) return -1;
    if (length && fwrite(data, 1, length, file) != length) return -1;
    if (fwrite(tail, 1, 4, file) != 4) return -1;
    return 0;
}

int png_write(const char *path, const u32 *pixels, int width, int height, int alpha) {
    if (!path || !pixels || width <= 0 || height <= 0) return -1;
    const u64 channels = alpha ? 4 : 3;
    const u64 row_bytes = 1 + (u64)width * channels;
    const u64 raw_size = row_bytes * (u64)height;
    const u64 blocks = raw_size / stored_block_max + (raw_size % stored_block_max ? 1 : 0);
    const u64 zlib_size = 2 + blocks * 5 + raw_size + 4;
    if (zlib_size > chunk_length_max) return -1;

    // Raw image data: each row is filter type 0 and the pixels as R, G, B (, A).
    u8 *raw = (u8 *)malloc(raw_size);
    u8 *zlib = (u8 *)malloc(zlib_size);
    if (!raw || !zlib) {
        free(raw);
        free(zlib);
        return -1;
    }
    u8 *out = raw;
    for (int y = 0; y < height; y++) {
        const u32 *row = pixels + (size_t)y * (size_t)width;
        *out++ = 0;
        for (int x = 0; x < width; x++) {
            u32 p = row[x];
            *out++ = (u8)(p >> 16);
            *out++ = (u8)(p >> 8);
            *out++ = (u8)p;
            if (alpha) *out++ = (u8)(p >> 24);
        }
    }

    // zlib stream of stored blocks of at most 65,535 bytes.
    u8 *z = zlib;
    *z++ = 0x78;
    *z++ = 0x01;
    for (u64 done = 0; done < raw_size;) {
        u64 left = raw_size - done;
        u32 len = (u32)(left < stored_block_max ? left : stored_block_max);
        *z++ = (left == len) ? 1 : 0;
        *z++ = (u8)len;
        *z++ = (u8)(len >> 8);
        *z++ = (u8)~len;
        *z++ = (u8)(~len >> 8);
        memcpy(z, raw + done, len);
        z += len;
        done += len;
    }
    put_be32(z, adler32(raw, raw_size));
    free(raw);

    OutputFile output;
    if (output_begin(path, &output) != 0) {
        free(zlib);
        return -1;
    }
    FILE *file = output.file;
    u8 ihdr[13];
    put_be32(ihdr, (u32)width);
    put_be32(ihdr + 4, (u32)height);
    ihdr[8] = 8;                // bit depth
    ihdr[9] = alpha ? 6 : 2;    // colour type: RGBA or RGB
    ihdr[10] = 0;               // compression
    ihdr[11] = 0;               // filter method
    ihdr[12] = 0;               // no interlace
    bool ok = fwrite(png_signature, 1, 8, file) == 8;
    ok = ok && png_chunk_write(file, "IHDR", ihdr, 13) == 0;
    ok = ok && png_chunk_write(file, "IDAT", zlib, (u32)zlib_size) == 0;
    ok = ok && png_chunk_write(file, "IEND", nullptr, 0) == 0;
    free(zlib);
    // A truncated picture (a full disk) never replaces what was there.
    if (!ok) {
        output_abandon(&output);
        return -1;
    }
    return output_commit(&output);
}

int png_write_rgb(const char *path, const u32 *pixels, int width, int height) {
    return png_write(path, pixels, width, height, 0);
}

int png_write_rgba(const char *path, const u32 *pixels, int width, int height) {
    return png_write(path, pixels, width, height, 1);
}

double host_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}
