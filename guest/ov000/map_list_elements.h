// The elements of the scene map's lists as this overlay copies them:
// pointers (areas, zones), start points, destinations (the same 24-byte record the course flow and the
// travel keep their requests in) and camera records. Copies go field by
// field, so padding bytes are never written.
#pragma once
#include "guest.h"

namespace map_elements {

constexpr u32 PTR_SIZE = 4, START_SIZE = 20, DEST_SIZE = 24, CAMERA_SIZE = 28;

inline void copy_ptr(u32 dst, u32 src) { mem_write32(dst, mem_read32(src)); }

// Three words, a halfword, a byte, a word.
inline void copy_start_point(u32 dst, u32 src) {
    mem_write32(dst + 0, mem_read32(src + 0));
    mem_write32(dst + 4, mem_read32(src + 4));
    mem_write32(dst + 8, mem_read32(src + 8));
    mem_write16(dst + 12, mem_read16(src + 12));
    mem_write8(dst + 14, mem_read8(src + 14));
    mem_write32(dst + 16, mem_read32(src + 16));
}

// Four words, a halfword, four bytes.
inline void copy_destination(u32 dst, u32 src) {
    for (u32 o = 0; o < 16; o += 4) mem_write32(dst + o, mem_read32(src + o));
    mem_write16(dst + 16, mem_read16(src + 16));
    for (u32 o = 18; o < 22; o++) mem_write8(dst + o, mem_read8(src + o));
}

// A word, a byte, three words, four halfwords.
inline void copy_camera(u32 dst, u32 src) {
    mem_write32(dst + 0, mem_read32(src + 0));
    mem_write8(dst + 4, mem_read8(src + 4));
    for (u32 o = 8; o < 20; o += 4) mem_write32(dst + o, mem_read32(src + o));
    for (u32 o = 20; o < 28; o += 2) mem_write16(dst + o, mem_read16(src + o));
}

}  // namespace map_elements
