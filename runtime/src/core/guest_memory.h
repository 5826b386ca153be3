// Guest memory access: the only way any code touches ARM9 guest memory.
// Main memory and DTCM take an inlined fast path; everything else goes
// through the full map in memory.cpp.
#pragma once
#include <cstring>
#include "types.h"

struct MachineState;
extern MachineState machine;

// Hot-path state (owned by memory.cpp / cpu.cpp, declared here so the
// inline paths can see it).
extern u8 *main_ram;          // 4 MiB guest main memory (arena or heap)
extern u32 dtcm_base;         // CP15 DTCM base, default 0x027E0000
extern u8 dtcm_mem[0x4000];   // the 16 KiB DTCM (part of the machine state)
extern u32 watch_addr;        // write watch (0 = off)

u8 mem_read8_slow(u32 a);
u16 mem_read16_slow(u32 a);
u32 mem_read32_slow(u32 a);
void mem_write8_slow(u32 a, u8 v);
void mem_write16_slow(u32 a, u16 v);
void mem_write32_slow(u32 a, u32 v);

// Write watch: report every main- or video-memory write to this word
// (the low two bits are ignored; 0 turns the watch off).
void mem_watch_set(u32 address);

static inline u32 host_load32(const u8 *p) { u32 v; memcpy(&v, p, 4); return v; }
static inline u16 host_load16(const u8 *p) { u16 v; memcpy(&v, p, 2); return v; }
static inline void host_store32(u8 *p, u32 v) { memcpy(p, &v, 4); }
static inline void host_store16(u8 *p, u16 v) { memcpy(p, &v, 2); }

static inline u8 mem_read8(u32 a) {
    if ((u32)(a - dtcm_base) < 0x4000u) return dtcm_mem[a & 0x3FFF];
    if ((a >> 24) == 0x02) return main_ram[a & 0x3FFFFF];
    return mem_read8_slow(a);
}
static inline u16 mem_read16(u32 a) {
    a &= ~1u;
    if ((u32)(a - dtcm_base) < 0x4000u) return host_load16(dtcm_mem + (a & 0x3FFF));
    if ((a >> 24) == 0x02) return host_load16(main_ram + (a & 0x3FFFFF));
    return mem_read16_slow(a);
}
static inline u32 mem_read32(u32 a) {
    a &= ~3u;
    if ((u32)(a - dtcm_base) < 0x4000u) return host_load32(dtcm_mem + (a & 0x3FFF));
    if ((a >> 24) == 0x02) return host_load32(main_ram + (a & 0x3FFFFF));
    return mem_read32_slow(a);
}
static inline void mem_write8(u32 a, u8 v) {
    if ((u32)(a - dtcm_base) < 0x4000u) { dtcm_mem[a & 0x3FFF] = v; return; }
    if ((a >> 24) == 0x02 && !watch_addr) { main_ram[a & 0x3FFFFF] = v; return; }
    mem_write8_slow(a, v);
}
static inline void mem_write16(u32 a, u16 v) {
    a &= ~1u;
    if ((u32)(a - dtcm_base) < 0x4000u) { host_store16(dtcm_mem + (a & 0x3FFF), v); return; }
    if ((a >> 24) == 0x02 && !watch_addr) { host_store16(main_ram + (a & 0x3FFFFF), v); return; }
    mem_write16_slow(a, v);
}
static inline void mem_write32(u32 a, u32 v) {
    a &= ~3u;
    if ((u32)(a - dtcm_base) < 0x4000u) { host_store32(dtcm_mem + (a & 0x3FFF), v); return; }
    if ((a >> 24) == 0x02 && !watch_addr) { host_store32(main_ram + (a & 0x3FFFFF), v); return; }
    mem_write32_slow(a, v);
}

// An unaligned 32-bit load as the ARM9 performs it: the aligned word,
// rotated right by 8 x (address & 3).
static inline u32 mem_read32_rot(u32 a) {
    u32 v = mem_read32(a);
    u32 s = (a & 3) * 8;
    return s ? (v >> s) | (v << (32 - s)) : v;
}
