// Host stand-ins for the routines around the game's 2D sprite layer that the
// tests reach through the dispatcher: the game's allocation routines (a bump
// allocator over a test region, frees logged), the staging-area bookkeeping
// of the OBJ character staging buffer, the text surfaces' engine getter and
// the OBJ mapping queries. Each does what its guest routine does as far as
// the callers can see. A stand-in wins over a translated body, so install
// only those a test wants to replace.
#pragma once
#include <vector>
#include "guest_fixture.h"

namespace sprite2d {

constexpr u32 HEAP_WORD = 0x027E0CE4;
constexpr u32 DUAL_VIEW = 0x027E0C54;
constexpr u32 STAGING = 0x02068E70;

struct Heap {
    u32 next = 0x02200000;
    u32 end = 0x02280000;
    std::vector<u32> freed;
    std::vector<u32> sizes;  // sizes of the blocks handed out, in order
};
inline Heap &heap() {
    static Heap h;
    return h;
}

// mem_alloc (size, heap, alignment): the block from the test region, zeroed.
inline void mem_alloc(CpuContext *c) {
    Heap &h = heap();
    const i32 align = (i32)c->r[2];
    const u32 a = align < 0 ? (u32)-align : (u32)align;
    const u32 mask = a > 1 ? a - 1 : 0;
    h.next = (h.next + mask) & ~mask;
    const u32 block = h.next;
    h.next += (c->r[0] + 3) & ~3u;
    for (u32 i = block; i < h.next; i += 4) mem_write32(i, 0);
    h.sizes.push_back(c->r[0]);
    c->r[0] = block;
}
inline void mem_free(CpuContext *c) {
    if (c->r[0] != 0) heap().freed.push_back(c->r[0]);
}

// The staging-area bookkeeping (StagingArea: 20 entries of 16 bytes, +320
// count, +324 direction, +328 start, +332 current, +336 words in use).
inline void entry_clear(u32 e) {
    mem_write32(e + 0, 0xFFFFFFFF);
    mem_write32(e + 4, 0xFFFFFFFF);
    mem_write32(e + 8, 0xFFFFFFFF);
    mem_write8(e + 12, 0);
}
inline void staging_entry_clear(CpuContext *c) { entry_clear(c->r[0]); }
inline void staging_entry_address(CpuContext *c) {
    c->r[0] = mem_read32(STAGING) + 4 * mem_read32(c->r[0]);
}
inline void staging_area_reset(CpuContext *c) {
    const u32 a = c->r[0];
    for (i32 i = 0; i < (i16)mem_read16(a + 320); i++) entry_clear(a + 16 * (u32)i);
    mem_write16(a + 320, 0);
    mem_write32(a + 332, mem_read32(a + 328));
    mem_write32(a + 336, 0);
}
inline std::vector<u32> &uploads() {
    static std::vector<u32> v;
    return v;
}
inline void staging_area_upload_all(CpuContext *c) { uploads().push_back(c->r[0]); }
inline void staging_area_alloc(CpuContext *c) {
    const u32 a = c->r[0], len = c->r[1];
    u32 off = 0;
    const u32 dir = mem_read32(a + 324);
    if (dir == 0) {
        off = mem_read32(a + 332);
        mem_write32(a + 332, off + len);
    } else if (dir == 1) {
        off = mem_read32(a + 332) - len;
        mem_write32(a + 332, off);
    }
    const u32 n = mem_read16(a + 320);
    const u32 e = a + 16 * n;
    mem_write32(e + 0, off);
    mem_write32(e + 4, len);
    mem_write32(e + 8, c->r[2]);
    mem_write8(e + 12, mem_read32(c->r[13]) & 0xFF);
    mem_write32(a + 336, mem_read32(a + 336) + len);
    mem_write16(a + 320, n + 1);
    c->r[0] = e;
}

// The text surface's engine: byte +80, 0 while dual view is on.
inline void surface_engine_get(CpuContext *c) {
    c->r[0] = mem_read8(DUAL_VIEW) ? 0 : mem_read8(c->r[0] + 80);
}

inline u32 mapping_of(u32 engine) { return mem_read32(engine ? 0x04001000 : 0x04000000) & 0x300010; }
// Bytes per character-name step of an engine.
inline void obj_char_unit_bytes(CpuContext *c) {
    switch (mapping_of(c->r[0])) {
    case 0: case 0x10: c->r[0] = 32; break;
    case 0x100010: c->r[0] = 64; break;
    case 0x200010: c->r[0] = 128; break;
    case 0x300010: c->r[0] = 256; break;
    default: c->r[0] = 0;
    }
}
inline void obj_mapping_is_2d(CpuContext *c) { c->r[0] = mapping_of(c->r[0]) == 0; }
inline void obj_char_block_bytes(CpuContext *c) {
    const bool two_d = mapping_of(0) == 0 || mapping_of(1) == 0;
    c->r[0] = two_d ? c->r[0] * 1024 : c->r[0] * c->r[1] * 32;
}

inline void install_heap() {
    heap() = Heap{};
    dispatch_register_host(ADDR(mem_alloc), mem_alloc__sym.thumb, mem_alloc);
    dispatch_register_host(ADDR(mem_alloc_array), mem_alloc_array__sym.thumb, mem_alloc);
    dispatch_register_host(ADDR(mem_free), mem_free__sym.thumb, mem_free);
    dispatch_register_host(ADDR(mem_free_array), mem_free_array__sym.thumb, mem_free);
    mem_write32(HEAP_WORD, 0x02100000);
}

inline void install_staging() {
    uploads().clear();
    dispatch_register_host(ADDR(staging_entry_clear), 0, staging_entry_clear);
    dispatch_register_host(ADDR(staging_entry_address), 0, staging_entry_address);
    dispatch_register_host(ADDR(staging_area_reset), 0, staging_area_reset);
    dispatch_register_host(ADDR(staging_area_alloc), 0, staging_area_alloc);
    dispatch_register_host(ADDR(staging_area_upload_all), 0, staging_area_upload_all);
}

inline void install_display_queries() {
    dispatch_register_host(ADDR(surface_engine_get), 0, surface_engine_get);
    dispatch_register_host(ADDR(obj_char_unit_bytes), 0, obj_char_unit_bytes);
}

}  // namespace sprite2d
