// Guest memory map: the slow paths behind the inline accessors of
// guest_memory.h, and the write watch.
//
// The inline accessors take DTCM and main memory (the watch off) themselves;
// everything else lands here. These functions are also correct when called
// directly with any address: they align again and test DTCM first, exactly
// as the inline paths do.
#include <cstdlib>
#include "runtime.h"

QM_STATE MachineState machine;
QM_STATE u8 *main_ram;
QM_STATE u32 dtcm_base = 0x027E0000;
QM_STATE u8 dtcm_mem[0x4000];
QM_STATE u32 watch_addr;

// The shared-WRAM mode starts at 3 (none of it on the ARM9 side), as on the
// console at power-on; the boot sets it to 3 again.
__attribute__((constructor)) static void machine_defaults() { machine.wramcnt = 3; }

// First frame the watch reports (QM_WATCH_FROM), read on the first report
// after the watch is set. Host configuration, not machine state.
static u64 watch_from_frame;
static int watch_from_read;

// ---------------------------------------------------------------------------
// Write watch

// QM_WATCH_FROM: a decimal frame number. Anything that is not one (a sign,
// other characters, nothing at all) counts as 0, so the watch reports from
// the start rather than never; a number too large for 64 bits saturates.
static u64 watch_from_parse(const char *text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') text++;
    if (*text < '0' || *text > '9') return 0;
    u64 value = 0;
    int overflow = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        u32 digit = (u32)(*text - '0');
        if (value > (UINT64_MAX - digit) / 10) overflow = 1;
        else value = value * 10 + digit;
    }
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') text++;
    if (*text) return 0;
    return overflow ? UINT64_MAX : value;
}

void mem_watch_set(u32 address) {
    watch_addr = address & ~3u;
    watch_from_read = 0;
}

// The recent-function ring holds entry n at index n & 15; n = recent_index - 1
// is the newest.
static u32 recent_function(u32 back) {
    return recent_functions[((u32)recent_index - 1u - back) & 15u];
}

static void watch_report(u32 address, u32 value, int size) {
    if (log_level < 0) return;
    if (!watch_from_read) {
        watch_from_frame = watch_from_parse(getenv("QM_WATCH_FROM"));
        watch_from_read = 1;
    }
    if (sched.frame < watch_from_frame) return;
    const CpuContext *c = cpu_ctx;
    u32 r[16] = {};
    if (c) for (int i = 0; i < 16; i++) r[i] = c->r[i];
    log_printf("watch f%llu %08x <- %08x (%d) fn %08x %08x %08x %08x lr %08x\n",
               (unsigned long long)sched.frame, address, value, size,
               recent_function(0), recent_function(1), recent_function(2), recent_function(3), r[14]);
    log_printf("      r0-r7 %08x %08x %08x %08x %08x %08x %08x %08x r8-r13 %08x %08x %08x %08x %08x %08x\n",
               r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13]);
}

static inline void watch_check(u32 address, u32 value, int size) {
    if (QM_UNLIKELY(watch_addr != 0) && (address & ~3u) == watch_addr) watch_report(address, value, size);
}

// ---------------------------------------------------------------------------
// Decoding

template <int SIZE> static inline u32 load(const u8 *p) {
    if constexpr (SIZE == 1) return *p;
    else if constexpr (SIZE == 2) return host_load16(p);
    else return host_load32(p);
}

template <int SIZE> static inline void store(u8 *p, u32 v) {
    if constexpr (SIZE == 1) *p = (u8)v;
    else if constexpr (SIZE == 2) host_store16(p, (u16)v);
    else host_store32(p, v);
}

// Shared WRAM as the low two bits of WRAMCNT select it; null when the ARM9
// has none (mode 3).
static inline u8 *wram_at(u32 a) {
    switch (machine.wramcnt & 3) {
    case 0: return machine.wram + (a & 0x7FFF);
    case 1: return machine.wram + 0x4000 + (a & 0x3FFF);
    case 2: return machine.wram + (a & 0x3FFF);
    default: return nullptr;
    }
}

template <int SIZE> static u32 read_slow(u32 a) {
    a &= ~(u32)(SIZE - 1);
    if ((u32)(a - dtcm_base) < DTCM_SIZE) return load<SIZE>(dtcm_mem + (a & 0x3FFF));
    switch (a >> 24) {
    case 0x00:
    case 0x01: return load<SIZE>(machine.itcm + (a & 0x7FFF));
    case 0x02: return load<SIZE>(main_ram + (a & 0x3FFFFF));
    case 0x03: {
        const u8 *p = wram_at(a);
        return p ? load<SIZE>(p) : 0;
    }
    case 0x04: return io9_read(a, SIZE);
    case 0x05: return load<SIZE>(machine.palette + (a & 0x7FF));
    case 0x06: return vram_read(a, SIZE);
    case 0x07: return load<SIZE>(machine.oam + (a & 0x7FF));
    case 0x08:
    case 0x09:
    case 0x0A: return SIZE == 4 ? 0xFFFFFFFFu : (1u << (8 * SIZE)) - 1;
    case 0x0B: return load<SIZE>(machine.sysmem + (a & 0x3FFFFF));
    default:
        if (a >= 0xFFFF0000u) return load<SIZE>(machine.bios9 + (a & 0xFFF));
        if (a >= 0xFF000000u) return 0;
        if (log_level > 0) log_printf("rd%d unmapped %08x\n", 8 * SIZE, a);
        return 0;
    }
}

template <int SIZE> static void write_slow(u32 a, u32 v) {
    a &= ~(u32)(SIZE - 1);
    if ((u32)(a - dtcm_base) < DTCM_SIZE) {
        store<SIZE>(dtcm_mem + (a & 0x3FFF), v);
        return;
    }
    switch (a >> 24) {
    case 0x00:
    case 0x01: store<SIZE>(machine.itcm + (a & 0x7FFF), v); return;
    case 0x02:
        store<SIZE>(main_ram + (a & 0x3FFFFF), v);
        watch_check(a, v, SIZE);
        return;
    case 0x03:
        if (u8 *p = wram_at(a)) store<SIZE>(p, v);
        return;
    case 0x04: io9_write(a, v, SIZE); return;
    case 0x05:
        // Palettes, OAM and video memory have no byte writes: they store nothing.
        if (SIZE != 1) store<SIZE>(machine.palette + (a & 0x7FF), v);
        return;
    case 0x06:
        if (SIZE != 1) vram_write(a, v, SIZE);
        watch_check(a, v, SIZE);
        return;
    case 0x07:
        if (SIZE != 1) store<SIZE>(machine.oam + (a & 0x7FF), v);
        return;
    case 0x0B: store<SIZE>(machine.sysmem + (a & 0x3FFFFF), v); return;
    default:
        // The add-on slot (0x08-0x0A), the boot program and everything else
        // from 0x0C000000 up take no writes.
        if (log_level > 0) log_printf("wr%d unmapped %08x = %x\n", 8 * SIZE, a, v);
        return;
    }
}

u8 mem_read8_slow(u32 a) { return (u8)read_slow<1>(a); }
u16 mem_read16_slow(u32 a) { return (u16)read_slow<2>(a); }
u32 mem_read32_slow(u32 a) { return read_slow<4>(a); }
void mem_write8_slow(u32 a, u8 v) { write_slow<1>(a, v); }
void mem_write16_slow(u32 a, u16 v) { write_slow<2>(a, v); }
void mem_write32_slow(u32 a, u32 v) { write_slow<4>(a, v); }
