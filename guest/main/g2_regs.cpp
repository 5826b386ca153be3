// Registers of the two 2D engines: where a background's screen and
// character data lie in video memory for the engine's background mode, a
// background's affine parameters from a 2x2 matrix and a centre point, and
// the colour special effects. Engine B's registers lie 0x1000 above engine
// A's, its background memory at 0x06200000 instead of 0x06000000, and it
// has no block offsets in its DISPCNT.
#include "guest.h"

namespace {

enum : u32 {
    ENGINE_A = 0x04000000,
    ENGINE_B = 0x04001000,
    BGCNT = 0x08,  // BG0CNT at +8, BG1CNT at +10, ...
    BG_VRAM_A = 0x06000000,
    BG_VRAM_B = 0x06200000,
    BLEND_ALPHA = 0x40,
    BLEND_BRIGHTEN = 0x80,
    BLEND_DARKEN = 0xC0,
    BLEND_MASK = 0xC0,
};

struct Engine {
    u32 regs, vram;
    bool main;  // engine A: DISPCNT carries character and screen block offsets
};
constexpr Engine A{ENGINE_A, BG_VRAM_A, true};
constexpr Engine B{ENGINE_B, BG_VRAM_B, false};

inline u32 bg_mode(const Engine &e) { return mem_read32(e.regs) & 7; }
inline u32 bgcnt(const Engine &e, u32 bg) { return mem_read16(e.regs + BGCNT + 2 * bg); }
inline bool bitmap_bit(const Engine &e, u32 bg) { return (bgcnt(e, bg) & 0x80) != 0; }

u32 screen_address(const Engine &e, u32 bg) {
    const u32 block = e.main ? ((mem_read32(e.regs) >> 27) & 7) * 0x10000 : 0;
    return e.vram + block + ((bgcnt(e, bg) >> 8) & 0x1F) * 0x800;
}
u32 bitmap_address(const Engine &e, u32 bg) { return e.vram + ((bgcnt(e, bg) >> 8) & 0x1F) * 0x4000; }
u32 char_address(const Engine &e, u32 bg) {
    const u32 block = e.main ? ((mem_read32(e.regs) >> 24) & 7) * 0x10000 : 0;
    return e.vram + block + ((bgcnt(e, bg) >> 2) & 0xF) * 0x4000;
}

// BG2's screen data: normal up to mode 4; in mode 5 a bitmap when bit 7 is
// set; engine A's mode 6 shows the large bitmap at the start of its memory.
u32 bg2_screen(const Engine &e) {
    const u32 m = bg_mode(e);
    if (m <= 4) return screen_address(e, 2);
    if (m == 5) return bitmap_bit(e, 2) ? bitmap_address(e, 2) : screen_address(e, 2);
    if (m == 6 && e.main) return BG_VRAM_A;
    return 0;
}

// BG3's screen data: normal up to mode 2; modes 3-5 are extended affine.
u32 bg3_screen(const Engine &e) {
    const u32 m = bg_mode(e);
    if (m <= 2) return screen_address(e, 3);
    if (m <= 5) return bitmap_bit(e, 3) ? bitmap_address(e, 3) : screen_address(e, 3);
    return 0;
}

// BG2's character data: none for a bitmap in modes above 4, normal
// otherwise, modes 6 and 7 included.
u32 bg2_char(const Engine &e) {
    if (bg_mode(e) > 4 && bitmap_bit(e, 2)) return 0;
    return char_address(e, 2);
}

u32 bg3_char(const Engine &e) {
    const u32 m = bg_mode(e);
    if (m <= 2) return char_address(e, 3);
    if (m <= 5) return bitmap_bit(e, 3) ? 0 : char_address(e, 3);
    return 0;
}

}  // namespace

#define ADDRESS_QUERY(value_) \
    do {                      \
        R(0) = (value_);      \
        RETURN();             \
    } while (0)

GUEST_FN(main, 0x02004DC4, ARM, g2_get_bg0_scr_ptr) { ADDRESS_QUERY(screen_address(A, 0)); }
GUEST_FN(main, 0x02004DF8, ARM, g2_sub_get_bg0_scr_ptr) { ADDRESS_QUERY(screen_address(B, 0)); }
GUEST_FN(main, 0x02004E18, ARM, g2_get_bg1_scr_ptr) { ADDRESS_QUERY(screen_address(A, 1)); }
GUEST_FN(main, 0x02004E4C, ARM, g2_sub_get_bg1_scr_ptr) { ADDRESS_QUERY(screen_address(B, 1)); }
GUEST_FN(main, 0x02004E6C, ARM, g2_get_bg2_scr_ptr) { ADDRESS_QUERY(bg2_screen(A)); }
GUEST_FN(main, 0x02004EF0, ARM, g2_sub_get_bg2_scr_ptr) { ADDRESS_QUERY(bg2_screen(B)); }
GUEST_FN(main, 0x02004F64, ARM, g2_get_bg3_scr_ptr) { ADDRESS_QUERY(bg3_screen(A)); }
GUEST_FN(main, 0x02004FE8, ARM, g2_sub_get_bg3_scr_ptr) { ADDRESS_QUERY(bg3_screen(B)); }
GUEST_FN(main, 0x0200505C, ARM, g2_get_bg0_char_ptr) { ADDRESS_QUERY(char_address(A, 0)); }
GUEST_FN(main, 0x02005090, ARM, g2_sub_get_bg0_char_ptr) { ADDRESS_QUERY(char_address(B, 0)); }
GUEST_FN(main, 0x020050B0, ARM, g2_get_bg1_char_ptr) { ADDRESS_QUERY(char_address(A, 1)); }
GUEST_FN(main, 0x020050E4, ARM, g2_sub_get_bg1_char_ptr) { ADDRESS_QUERY(char_address(B, 1)); }
GUEST_FN(main, 0x02005104, ARM, g2_get_bg2_char_ptr) { ADDRESS_QUERY(bg2_char(A)); }
GUEST_FN(main, 0x02005154, ARM, g2_sub_get_bg2_char_ptr) { ADDRESS_QUERY(bg2_char(B)); }
GUEST_FN(main, 0x02005194, ARM, g2_get_bg3_char_ptr) { ADDRESS_QUERY(bg3_char(A)); }
GUEST_FN(main, 0x020051EC, ARM, g2_sub_get_bg3_char_ptr) { ADDRESS_QUERY(bg3_char(B)); }

#undef ADDRESS_QUERY

// r0 = affine block (PA/PB, PC/PD, reference X, reference Y), r1 = 2x2
// matrix (20.12), r2/r3 = centre, stack = the point shown at the top-left
// corner. The elements become 8.8 by a truncating shift and keep 16 bits;
// the reference point is computed in wrapping 32-bit arithmetic.
GUEST_FN(main, 0x02005234, ARM, g2_set_bg_affine) {
    const u32 block = R(0), m = R(1);
    const i32 cx = (i32)R(2), cy = (i32)R(3);
    const i32 x1 = (i32)STACK_ARG(4), y1 = (i32)STACK_ARG(5);
    const u32 m00 = mem_read32(m), m01 = mem_read32(m + 4), m10 = mem_read32(m + 8), m11 = mem_read32(m + 12);
    const auto fx8 = [](u32 v) { return (u32)((i32)v >> 4) & 0xFFFF; };
    mem_write32(block + 0, fx8(m00) | fx8(m01) << 16);
    mem_write32(block + 4, fx8(m10) | fx8(m11) << 16);
    const u32 dx = (u32)x1 - (u32)cx, dy = (u32)y1 - (u32)cy;
    mem_write32(block + 8, (u32)((i32)(m00 * dx + m01 * dy + (u32)cx * 4096) >> 4));
    mem_write32(block + 12, (u32)((i32)(m10 * dx + m11 * dy + (u32)cy * 4096) >> 4));
    RETURN();
}

// r0 = BLDCNT, r1 = first planes, r2 = second planes, r3 = first weight,
// stack = second weight: BLDCNT and BLDALPHA in one 32-bit write, nothing
// masked.
GUEST_FN(main, 0x020052E4, ARM, g2_set_blend_alpha) {
    const u32 alpha = R(3) | STACK_ARG(4) << 8;
    mem_write32(R(0), R(1) | BLEND_ALPHA | R(2) << 8 | alpha << 16);
    RETURN();
}

// r0 = BLDCNT, r1 = planes, r2 = signed level: brighten for level >= 0,
// darken below, BLDY the magnitude.
GUEST_FN(main, 0x02005300, ARM, g2_set_blend_brightness) {
    const u32 a = R(0);
    const i32 level = (i32)R(2);
    if (level >= 0) {
        mem_write16(a, (u16)(R(1) | BLEND_BRIGHTEN));
        mem_write16(a + 4, (u16)level);
    } else {
        mem_write16(a, (u16)(R(1) | BLEND_DARKEN));
        mem_write16(a + 4, (u16)(0u - (u32)level));
    }
    RETURN();
}

// r0 = BLDCNT, r1 = signed level: switches between brightening and
// darkening by the sign (no other effect is changed) and writes BLDY in
// every case.
GUEST_FN(main, 0x02005328, ARM, g2_change_blend_brightness) {
    const u32 a = R(0);
    const i32 level = (i32)R(1);
    const u32 v = mem_read16(a);
    if (level < 0) {
        if ((v & BLEND_MASK) == BLEND_BRIGHTEN) mem_write16(a, (u16)(v | BLEND_DARKEN));
        mem_write16(a + 4, (u16)(0u - (u32)level));
    } else {
        if ((v & BLEND_MASK) == BLEND_DARKEN) mem_write16(a, (u16)((v & ~BLEND_MASK) | BLEND_BRIGHTEN));
        mem_write16(a + 4, (u16)level);
    }
    RETURN();
}

// Names other parts of the program give these routines.
GUEST_ALIAS(gx_get_bg0_screen_ptr, g2_get_bg0_scr_ptr);
GUEST_ALIAS(gx_get_bg0_screen_ptr_sub, g2_sub_get_bg0_scr_ptr);
GUEST_ALIAS(bg1b_screen_base, g2_sub_get_bg1_scr_ptr);
GUEST_ALIAS(gx_get_bg0_char_ptr, g2_get_bg0_char_ptr);
GUEST_ALIAS(bg1b_char_base, g2_sub_get_bg1_char_ptr);
GUEST_ALIAS(gx_set_blend_brightness, g2_set_blend_brightness);
GUEST_ALIAS(gx_change_blend_brightness, g2_change_blend_brightness);
