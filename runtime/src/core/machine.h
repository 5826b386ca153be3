// The emulated machine's state: one zero-initialised record plus the few
// hot globals declared in memory.h. Everything here is saved in a state.
#pragma once
#include "cpu_context.h"
#include "types.h"

enum : u32 {
    ITCM_SIZE = 0x8000,
    DTCM_SIZE = 0x4000,
    MAIN_RAM_SIZE = 0x400000,
    WRAM_SIZE = 0x8000,
    PALETTE_SIZE = 0x800,
    OAM_SIZE = 0x800,
    VRAM_BANK_SLOT = 0x20000,
    VRAM_BANKS = 9,
    IO9_FILE_SIZE = 0x800,
    BIOS9_SIZE = 0x1000,
    SYSMEM_SIZE = 0x400000,
};

// Video-memory bank map: eight regions of 16 KiB pages, each page a mask
// of the banks mapped there and the byte offset inside each bank.
enum { VRAM_REGIONS = 8, VRAM_REGION_PAGES_MAX = 41 };
struct VramMap {
    u16 mask[VRAM_REGIONS][VRAM_REGION_PAGES_MAX];
    u32 offset[VRAM_REGIONS][VRAM_REGION_PAGES_MAX][VRAM_BANKS];
};

// Hardware divider and square-root unit, in register order.
struct DivSqrtUnit {
    u32 sqrt_result;
    u64 sqrt_param;
    u16 sqrtcnt;
    u16 divcnt;
    i64 remainder;
    i64 quotient;
    i64 denominator;
    i64 numerator;
};

struct MachineState {
    CpuContext arm9;
    u8 itcm[ITCM_SIZE];
    u8 wram[WRAM_SIZE];
    u8 palette[PALETTE_SIZE];
    u8 oam[OAM_SIZE];
    u8 vram[VRAM_BANKS][VRAM_BANK_SLOT];
    u8 bios9[BIOS9_SIZE];
    u8 sysmem[SYSMEM_SIZE];  // the system's own region at 0x0B000000

    // ARM9 I/O
    u8 io9[IO9_FILE_SIZE];
    u32 ime, ie, if_;
    u16 dispstat;
    u16 wramcnt;             // shared-WRAM mode copy (low two bits used)
    DivSqrtUnit divsqrt;
    VramMap vram_map;

    // Latched input (written once a frame)
    u16 keyinput;            // KEYINPUT copy, 0x3FF idle
    u16 extkeyinput;         // EXTKEYINPUT copy, 0x7F idle
    i32 pen;
    i32 touch_x, touch_y;
    u16 wramstat7;           // the shared-WRAM mode as the ARM7 reads it
    i32 lid_closed;          // 1 while the lid is closed (the ARM7 sees it)
};

extern MachineState machine;

// The context translated code runs with (points at machine.arm9 after boot).
extern CpuContext *cpu_ctx;
