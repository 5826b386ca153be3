// Display set-up of the game core: every display memory cleared and both 2D
// engines (and optionally the 3D engine) brought to one known state at each
// mode start and before the error screen; the 3D clear-colour hand-over; the
// window register setters of both engines.
#include <initializer_list>
#include "guest.h"

namespace {

constexpr u32 ENGINE_A = 0x04000000, ENGINE_B = 0x04001000;
constexpr u32 DISPCNT = 0x00, BGCNT = 0x08, BGOFS = 0x10, BG2_AFFINE = 0x20, BG3_AFFINE = 0x30;
constexpr u32 MOSAIC = 0x4C, BLEND = 0x50, MASTER_BRIGHT = 0x6C;
constexpr u32 DISP3DCNT = 0x04000060, SWAP_BUFFERS = 0x04000540, VIEWPORT = 0x04000580;
constexpr u32 POWCNT1 = 0x04000304;
constexpr u32 VIEWPORT_FULL = 0xBFFF0000;        // x 0..255, y 0..191
constexpr u32 G3D_VIEWPORT_COPY = 0x027E041C;
constexpr u32 AFFINE_IDENTITY = 0x027E0184;      // 2x2 matrix in fast data memory
constexpr u32 PAD_STATE = 0x027E05F8;
constexpr u32 LCDC_WINDOW = 0x06800000, LCDC_BYTES = 0xA4000;
constexpr u32 OAM_A = 0x07000000, OAM_B = 0x07000400, PLTT_A = 0x05000000, PLTT_B = 0x05000400;
constexpr u32 OAM_HIDDEN = 0x000000C0;           // y = 192: off screen
constexpr u32 CLEAR_COLOUR_SKY = 0x7F72;

// GameState fields.
constexpr u32 GS_MODE = 0, GS_CLEAR_NOW = 252, GS_CLEAR_WANTED = 254;

u32 mode_clear_colour(u32 mode) { return (mode == 2 || mode == 6) ? CLEAR_COLOUR_SKY : 0; }

void rmw16(u32 address, u32 clear, u32 set) { mem_write16(address, (u16)((mem_read16(address) & ~clear) | set)); }
void rmw32(u32 address, u32 clear, u32 set) { mem_write32(address, (mem_read32(address) & ~clear) | set); }

}  // namespace

// display_memory_clear: all VRAM banks (through the LCDC window), both
// palettes and both OAMs with every sprite below the screen.
GUEST_FN(main, 0x0202C0B4, THUMB, display_memory_clear) {
    PUSH(LR);
    R(0) = 0x1FF;
    CALL(gx_set_bank_for_lcdc);
    R(0) = 0;
    R(1) = LCDC_WINDOW;
    R(2) = LCDC_BYTES;
    CALL(cpu_fill_fast);
    CALL(gx_release_bank_for_lcdc);
    R(0) = OAM_HIDDEN;
    R(1) = OAM_A;
    R(2) = 1024;
    CALL(cpu_fill32);
    R(0) = 0;
    R(1) = PLTT_A;
    R(2) = 1024;
    CALL(cpu_fill_fast);
    R(0) = OAM_HIDDEN;
    R(1) = OAM_B;
    R(2) = 1024;
    CALL(cpu_fill32);
    R(0) = 0;
    R(1) = PLTT_B;
    R(2) = 1024;
    CALL(cpu_fill_fast);
    POP_RETURN();
}

// display_setup_main(with 3D, clear colour): layers off at the lowest
// priority, no scroll, identity affine backgrounds, no mosaic, blending or
// windows; with 3D also the 3D engine, its clear colour and viewport.
GUEST_FN(main, 0x0202C110, THUMB, display_setup_main) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(gx_flush_cmd_buffers);
    if (R(4) != 0) {
        CALL(g3d_init);
        rmw16(DISP3DCNT, 0x3000, 8);
        mem_write32(SWAP_BUFFERS, 3);
        SP_ALLOC(8);
        mem_write32(SP, 0);              // no fog
        R(0) = R(5);
        R(1) = 31;
        R(2) = 0x7FFF;
        R(3) = 0;
        CALL(g3_set_clear_color);
        SP_FREE(8);
        mem_write32(VIEWPORT, VIEWPORT_FULL);
        mem_write32(G3D_VIEWPORT_COPY, VIEWPORT_FULL);
    }
    R(0) = 1;
    R(1) = 0;
    R(2) = 0;
    CALL(gx_set_graphics_mode);
    R(0) = 0;
    CALL(gx_sub_set_bg_mode);
    for (const u32 e : {ENGINE_A, ENGINE_B}) rmw32(e + DISPCNT, 0x1F00, 0);
    for (const u32 e : {ENGINE_A, ENGINE_B})
        for (u32 bg = 0; bg < 4; bg++) rmw16(e + BGCNT + 2 * bg, 0, 3);
    for (const u32 e : {ENGINE_A, ENGINE_B})
        for (u32 bg = 0; bg < 4; bg++) mem_write32(e + BGOFS + 4 * bg, 0);
    for (const u32 block : {ENGINE_A + BG2_AFFINE, ENGINE_A + BG3_AFFINE, ENGINE_B + BG2_AFFINE, ENGINE_B + BG3_AFFINE}) {
        SP_ALLOC(8);
        mem_write32(SP, 0);
        mem_write32(SP + 4, 0);
        R(0) = block;
        R(1) = AFFINE_IDENTITY;
        R(2) = 128;
        R(3) = 96;
        CALL(g2_set_bg_affine);
        SP_FREE(8);
    }
    for (const u32 e : {ENGINE_A, ENGINE_B}) {
        for (u32 bg = 0; bg < 4; bg++) rmw16(e + BGCNT + 2 * bg, 0x40, 0);
        mem_write8(e + MOSAIC, 0);
        mem_write8(e + MOSAIC + 1, 0);
    }
    rmw32(ENGINE_A + DISPCNT, 0x300010, 0x10);
    rmw32(ENGINE_B + DISPCNT, 0x300010, 0x200010);
    for (const u32 e : {ENGINE_A, ENGINE_B}) {
        SP_ALLOC(8);
        mem_write32(SP, 0);
        R(0) = e + BLEND;
        R(1) = 0;
        R(2) = 0;
        R(3) = 0;
        CALL(g2_set_blend_alpha);
        SP_FREE(8);
    }
    R(0) = 0;
    CALL(g2_set_window_enables);
    R(0) = 0;
    CALL(g2s_set_window_enables);
    R(0) = 0; R(1) = 1; CALL(g2_set_window0_inside);
    R(0) = 0; R(1) = 1; CALL(g2_set_window1_inside);
    R(0) = 0; R(1) = 1; CALL(g2_set_objwindow_inside);
    R(0) = 0; R(1) = 1; CALL(g2_set_window_outside);
    R(0) = 0; R(1) = 1; CALL(g2s_set_window0_inside);
    R(0) = 0; R(1) = 1; CALL(g2s_set_window1_inside);
    R(0) = 0; R(1) = 1; CALL(g2s_set_objwindow_inside);
    R(0) = 0; R(1) = 1; CALL(g2s_set_window_outside);
    R(0) = 0; R(1) = 0; R(2) = 0; R(3) = 0; CALL(g2_set_window0_rect);
    R(0) = 0; R(1) = 0; R(2) = 0; R(3) = 0; CALL(g2_set_window1_rect);
    R(0) = 0; R(1) = 0; R(2) = 0; R(3) = 0; CALL(g2s_set_window0_rect);
    R(0) = 0; R(1) = 0; R(2) = 0; R(3) = 0; CALL(g2s_set_window1_rect);
    R(0) = 2;
    CALL(os_disable_irq_mask);
    R(0) = 0;
    CALL(gx_set_hblank_irq);
    POP_RETURN();
}

// display_reset_plain: black screens, every bank back to the LCDC, memories
// cleared, a 2D-only set-up, engine A on the top screen.
GUEST_FN(main, 0x0202C5D0, THUMB, display_reset_plain) {
    PUSH(LR);
    CALL(gx_flush_cmd_buffers);
    CALL(wait_vblank_start);
    R(0) = ENGINE_A + MASTER_BRIGHT;
    R(1) = (u32)-16;
    CALL(gx_set_master_brightness);
    R(0) = ENGINE_B + MASTER_BRIGHT;
    R(1) = (u32)-16;
    CALL(gx_set_master_brightness);
    CALL(gx_disp_on);
    rmw32(ENGINE_B + DISPCNT, 0, 0x10000);
    CALL(gx_bg_bank_to_lcdc);
    CALL(gx_obj_bank_to_lcdc);
    CALL(gx_bg_ext_pltt_bank_to_lcdc);
    CALL(gx_obj_ext_pltt_bank_to_lcdc);
    CALL(gx_tex_bank_to_lcdc);
    CALL(gx_tex_pltt_bank_to_lcdc);
    CALL(gx_clear_image_bank_to_lcdc);
    CALL(gx_sub_bg_bank_to_lcdc);
    CALL(gx_sub_obj_bank_to_lcdc);
    CALL(gx_sub_bg_ext_pltt_bank_to_lcdc);
    CALL(gx_sub_obj_ext_pltt_bank_to_lcdc);
    CALL(display_memory_clear);
    R(0) = 0;
    R(1) = 0;
    CALL(display_setup_main);
    R(0) = PAD_STATE;
    CALL(pad_edges_clear_all);
    rmw32(POWCNT1, 0, 0x8000);
    POP_RETURN();
}

// clear_color_update(state): the requested clear colour becomes current.
GUEST_FN(main, 0x0202C660, THUMB, clear_color_update) {
    PUSH(LR);
    const u32 colour = mem_read16(R(0) + GS_CLEAR_WANTED);
    mem_write16(R(0) + GS_CLEAR_NOW, (u16)colour);
    SP_ALLOC(8);
    mem_write32(SP, 0);
    R(0) = colour;
    R(1) = 31;
    R(2) = 0x7FFF;
    R(3) = 0;
    CALL(g3_set_clear_color);
    SP_FREE(8);
    POP_RETURN();
}

// clear_color_reset_for_mode(state): the mode's default, applied at once.
GUEST_FN(main, 0x0202C684, THUMB, clear_color_reset_for_mode) {
    mem_write16(R(0) + GS_CLEAR_WANTED, (u16)mode_clear_colour(mem_read32(R(0) + GS_MODE)));
    TAIL(clear_color_update);
}

// ---- Window registers ------------------------------------------------------------
// A rectangle: left and right in the horizontal register, top and bottom in
// the vertical one, each cut to 16 bits. A plane field is replaced whole,
// so a mask wider than 5 bits spills into the effect bit.

namespace {

void window_rect(CpuContext *ctx, u32 horizontal) {
    mem_write16(horizontal, (u16)((R(0) << 8) | (R(2) & 0xFF)));
    mem_write16(horizontal + 4, (u16)((R(1) << 8) | (R(3) & 0xFF)));
}

void window_planes(CpuContext *ctx, u32 reg, u32 shift) {
    u32 v = (mem_read16(reg) & ~(0x3Fu << shift)) | (R(0) << shift);
    if (R(1) != 0) v |= 0x20u << shift;
    mem_write16(reg, (u16)v);
}

void window_enables(CpuContext *ctx, u32 dispcnt) {
    mem_write32(dispcnt, (mem_read32(dispcnt) & ~0xE000u) | ((R(0) & 7) << 13));
}

}  // namespace

GUEST_FN(main, 0x0202C38C, ARM, g2s_set_window1_rect) { window_rect(ctx, ENGINE_B + 0x42); RETURN(); }
GUEST_FN(main, 0x0202C3C0, ARM, g2s_set_window0_rect) { window_rect(ctx, ENGINE_B + 0x40); RETURN(); }
GUEST_FN(main, 0x0202C3F4, ARM, g2_set_window1_rect) { window_rect(ctx, ENGINE_A + 0x42); RETURN(); }
GUEST_FN(main, 0x0202C428, ARM, g2_set_window0_rect) { window_rect(ctx, ENGINE_A + 0x40); RETURN(); }
GUEST_FN(main, 0x0202C45C, ARM, g2s_set_window_outside) { window_planes(ctx, ENGINE_B + 0x4A, 0); RETURN(); }
GUEST_FN(main, 0x0202C484, ARM, g2_set_window_outside) { window_planes(ctx, ENGINE_A + 0x4A, 0); RETURN(); }
GUEST_FN(main, 0x0202C4AC, ARM, g2s_set_objwindow_inside) { window_planes(ctx, ENGINE_B + 0x4A, 8); RETURN(); }
GUEST_FN(main, 0x0202C4D4, ARM, g2s_set_window1_inside) { window_planes(ctx, ENGINE_B + 0x48, 8); RETURN(); }
GUEST_FN(main, 0x0202C4FC, ARM, g2s_set_window0_inside) { window_planes(ctx, ENGINE_B + 0x48, 0); RETURN(); }
GUEST_FN(main, 0x0202C524, ARM, g2_set_objwindow_inside) { window_planes(ctx, ENGINE_A + 0x4A, 8); RETURN(); }
GUEST_FN(main, 0x0202C54C, ARM, g2_set_window1_inside) { window_planes(ctx, ENGINE_A + 0x48, 8); RETURN(); }
GUEST_FN(main, 0x0202C574, ARM, g2_set_window0_inside) { window_planes(ctx, ENGINE_A + 0x48, 0); RETURN(); }
GUEST_FN(main, 0x0202C59C, ARM, g2s_set_window_enables) { window_enables(ctx, ENGINE_B + DISPCNT); RETURN(); }
GUEST_FN(main, 0x0202C5B8, ARM, g2_set_window_enables) { window_enables(ctx, ENGINE_A + DISPCNT); RETURN(); }
