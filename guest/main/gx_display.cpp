// Graphics start-up and display control of the resident program: power to
// both 2D engines, the 3D engines and the screens, the reset of the VRAM
// bank manager and of both 2D engines' registers, the lock id under which
// banks are given back, engine A's display mode with a remembered value so
// that the display can be switched off and on, engine B's background mode,
// master brightness, the H-blank and V-blank interrupt enables, and the DMA
// channel that the graphics loaders use.
#include <initializer_list>
#include "guest.h"

namespace {

enum : u32 {
    DISPCNT_A = 0x04000000,
    DISPSTAT = 0x04000004,
    BG_REGS_A = 0x04000008,  // backgrounds up to the capture control, 0x60 bytes
    MASTER_BRIGHT_A = 0x0400006C,
    POWCNT1 = 0x04000304,
    DISPCNT_B = 0x04001000,  // engine B from its DISPCNT up to its MASTER_BRIGHT, 0x70 bytes

    DISPLAY_ON = 0x02057280,     // u16: 1 after gx_disp_on
    REMEMBERED_MODE = 0x02058DC0,  // u16: engine A display mode (0-3)
    GX_LOCK_ID = 0x02058DC2,       // u16: lock id of the graphics layer, 0 = none yet
    GX_DMA_CHANNEL = 0x027E0000,   // 0-3, or 0xFFFFFFFF for CPU copies

    NO_DMA = 0xFFFFFFFF,
    NO_LOCK_ID = 0xFFFFFFFD,  // -3
    DISPLAY_MODE_MASK = 0x30000,
};

inline void or16(u32 a, u16 bits) { mem_write16(a, (u16)(mem_read16(a) | bits)); }

}  // namespace

// Start-up of the graphics hardware, once from the game's start-up.
GUEST_FN(main, 0x020038E0, THUMB, gx_init) {
    PUSH(LR);
    or16(POWCNT1, 0x8000);  // engine A on the upper screen
    or16(POWCNT1, 0x020E);  // both 2D engines, 3D rendering and geometry
    or16(POWCNT1, 0x0001);  // screens on
    CALL(gx_reset_banks);

    // A lock id obtained earlier stays in use. Without a free one the
    // program stops.
    while (mem_read16(GX_LOCK_ID) == 0) {
        LOOP_BACK();
        CALL(os_get_lock_id);
        const u32 id = R(0);
        if (id == NO_LOCK_ID) CALL(os_terminate);
        mem_write16(GX_LOCK_ID, (u16)id);
    }

    mem_write16(DISPSTAT, 0);
    mem_write32(DISPCNT_A, 0);

    if (mem_read32(GX_DMA_CHANNEL) == NO_DMA) {
        R(0) = 0;
        R(1) = BG_REGS_A;
        R(2) = 0x60;
        CALL(cpu_fill32);
        mem_write16(MASTER_BRIGHT_A, 0);
        R(0) = 0;
        R(1) = DISPCNT_B;
        R(2) = 0x70;
        CALL(cpu_fill32);
    } else {
        R(0) = mem_read32(GX_DMA_CHANNEL);
        R(1) = BG_REGS_A;
        R(2) = 0;
        R(3) = 0x60;
        CALL(dma_fill32);
        mem_write16(MASTER_BRIGHT_A, 0);
        R(0) = mem_read32(GX_DMA_CHANNEL);
        R(1) = DISPCNT_B;
        R(2) = 0;
        R(3) = 0x70;
        CALL(dma_fill32);
    }

    // Identity affine matrices for BG2 and BG3 of both engines.
    for (u32 a : {0x04000020u, 0x04000026u, 0x04000030u, 0x04000036u, 0x04001020u, 0x04001026u, 0x04001030u,
                  0x04001036u})
        mem_write16(a, 0x100);
    POP_RETURN();
}

// r0 = 0 to disable the H-blank interrupt, other to enable; returns the
// bit as it was (0x10 or 0).
GUEST_FN(main, 0x020039B0, ARM, gx_set_hblank_irq) {
    const u16 old = mem_read16(DISPSTAT);
    mem_write16(DISPSTAT, R(0) ? (u16)(old | 0x10) : (u16)(old & ~0x10));
    R(0) = old & 0x10u;
    RETURN();
}

// The same for the V-blank interrupt (0x08).
GUEST_FN(main, 0x020039E4, ARM, gx_set_vblank_irq) {
    const u16 old = mem_read16(DISPSTAT);
    mem_write16(DISPSTAT, R(0) ? (u16)(old | 0x08) : (u16)(old & ~0x08));
    R(0) = old & 0x08u;
    RETURN();
}

// Switches engine A's display off, remembering its display mode.
GUEST_FN(main, 0x02003A18, ARM, gx_disp_off) {
    mem_write16(DISPLAY_ON, 0);
    const u32 d = mem_read32(DISPCNT_A);
    mem_write16(REMEMBERED_MODE, (u16)((d & DISPLAY_MODE_MASK) >> 16));
    mem_write32(DISPCNT_A, d & ~DISPLAY_MODE_MASK);
    RETURN();
}

// Switches it on again in the remembered mode; none remembered sets mode 1
// (bit 16, the rest of the field as it is).
GUEST_FN(main, 0x02003A54, ARM, gx_disp_on) {
    mem_write16(DISPLAY_ON, 1);
    const u32 m = mem_read16(REMEMBERED_MODE);
    const u32 d = mem_read32(DISPCNT_A);
    mem_write32(DISPCNT_A, m == 0 ? d | 0x10000 : (d & ~DISPLAY_MODE_MASK) | m << 16);
    RETURN();
}

// r0 = display mode, r1 = background mode, r2 = BG0 shows 3D. With the
// display off the mode is only remembered and the field written as 0.
// Nothing is masked: wider values reach the neighbouring bits.
GUEST_FN(main, 0x02003A9C, ARM, gx_set_graphics_mode) {
    const u32 mode = R(0), bg_mode = R(1), bg0_3d = R(2);
    const u32 on = mem_read16(DISPLAY_ON);
    const u32 d = mem_read32(DISPCNT_A);
    mem_write16(REMEMBERED_MODE, (u16)mode);
    const u32 field = on ? mode : 0;
    mem_write32(DISPCNT_A, (d & ~0x000F000Fu) | field << 16 | bg_mode | bg0_3d << 3);
    if (mem_read16(REMEMBERED_MODE) == 0) mem_write16(DISPLAY_ON, 0);
    RETURN();
}

// r0 = engine B's background mode (not masked).
GUEST_FN(main, 0x02003B04, ARM, gx_sub_set_bg_mode) {
    mem_write32(DISPCNT_B, (mem_read32(DISPCNT_B) & ~7u) | R(0));
    RETURN();
}

// r0 = MASTER_BRIGHT address, r1 = signed level: positive brightens,
// negative darkens; no clamping.
GUEST_FN(main, 0x02003B20, ARM, gx_set_master_brightness) {
    const i32 level = (i32)R(1);
    u32 v = 0;
    if (level > 0)
        v = 0x4000 | (u32)level;
    else if (level < 0)
        v = 0x8000 | (0u - (u32)level);
    mem_write16(R(0), (u16)v);
    RETURN();
}

// r0 = MASTER_BRIGHT address: the signed level it holds (0 for the modes
// without effect).
GUEST_FN(main, 0x02003B48, ARM, gx_get_master_brightness) {
    const u32 a = R(0);
    const u32 mode = mem_read16(a) & 0xC000u;
    if (mode == 0x4000)
        R(0) = mem_read16(a) & 0x1Fu;
    else if (mode == 0x8000)
        R(0) = 0u - (mem_read16(a) & 0x1Fu);
    else
        R(0) = 0;
    RETURN();
}

// r0 = the new graphics DMA channel (0-3 or 0xFFFFFFFF); returns the old
// one, after its transfer has ended.
GUEST_FN(main, 0x02003B8C, ARM, gx_set_dma_channel) {
    PUSH(4-5, LR);
    R(5) = R(0);
    R(4) = mem_read32(GX_DMA_CHANNEL);
    if (R(4) != NO_DMA) {
        R(0) = R(4);
        CALL(dma_wait);
    }
    const u32 saved = IRQ_DISABLE();
    mem_write32(GX_DMA_CHANNEL, R(5));
    IRQ_RESTORE(saved);
    R(0) = R(4);
    POP_RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(disp_vblank_irq_set, gx_set_vblank_irq);
GUEST_ALIAS(gx_display_off, gx_disp_off);
GUEST_ALIAS(gx_display_on, gx_disp_on);
GUEST_ALIAS(gx_set_default_dma, gx_set_dma_channel);
