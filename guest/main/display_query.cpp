// Layout questions answered from the live display registers: OBJ character
// mapping and name steps, OBJ shape sizes and background data bases.
#include "guest.h"

namespace {
constexpr u32 DISPCNT_A = 0x04000000, DISPCNT_B = 0x04001000;
constexpr u32 OBJ_MAPPING_BITS = 0x00300010;

u32 obj_mapping(u32 engine) { return mem_read32(engine == 0 ? DISPCNT_A : DISPCNT_B) & OBJ_MAPPING_BITS; }

// Width and height of the OBJ shape code (attribute 0 bits 14-15 with
// attribute 1 bits 30-31); codes outside the table are 64 x 64.
void shape_size(u32 code, u32 *w, u32 *h) {
    static constexpr u8 sizes[4][3][2] = {
        {{8, 8}, {16, 8}, {8, 16}},
        {{16, 16}, {32, 8}, {8, 32}},
        {{32, 32}, {32, 16}, {16, 32}},
        {{64, 64}, {64, 32}, {32, 64}},
    };
    const u32 shape = (code >> 14) & 3, size = code >> 30;
    if ((code & ~0xC000C000u) != 0 || shape > 2) {
        *w = *h = 64;
        return;
    }
    *w = sizes[size][shape][0];
    *h = sizes[size][shape][1];
}
}  // namespace

// (a, b) -> a x 1024 when either engine maps OBJ characters in two
// dimensions (engine A asked first), else a x b x 32.
GUEST_FN(main, 0x0203D2D4, ARM, obj_char_block_bytes) {
    const u32 a = R(0), b = R(1);
    const bool two_d = obj_mapping(0) == 0 || obj_mapping(1) == 0;
    R(0) = two_d ? a * 1024 : a * b * 32;
    RETURN();
}

// (engine) -> bytes per character-name step, 0 for boundary bits with
// two-dimensional mapping.
GUEST_FN(main, 0x0203D314, ARM, obj_char_unit_bytes) {
    switch (obj_mapping(R(0))) {
    case 0x00000000: R(0) = 32; break;
    case 0x00000010: R(0) = 32; break;
    case 0x00100010: R(0) = 64; break;
    case 0x00200010: R(0) = 128; break;
    case 0x00300010: R(0) = 256; break;
    default: R(0) = 0; break;
    }
    RETURN();
}

// (engine) -> 1 for two-dimensional OBJ character mapping.
GUEST_FN(main, 0x0203D3BC, ARM, obj_mapping_is_2d) {
    R(0) = obj_mapping(R(0)) == 0 ? 1 : 0;
    RETURN();
}

// (background 0-3, engine) -> where its character data starts; 0 past 3.
GUEST_FN(main, 0x0203D804, ARM, bg_char_base_address) {
    const u32 bg = R(0), engine = R(1);
    if (bg > 3) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    if (engine == 0) {
        switch (bg) {
        case 0: CALL(g2_get_bg0_char_ptr); break;
        case 1: CALL(g2_get_bg1_char_ptr); break;
        case 2: CALL(g2_get_bg2_char_ptr); break;
        default: CALL(g2_get_bg3_char_ptr); break;
        }
    } else {
        switch (bg) {
        case 0: CALL(g2_sub_get_bg0_char_ptr); break;
        case 1: CALL(g2_sub_get_bg1_char_ptr); break;
        case 2: CALL(g2_sub_get_bg2_char_ptr); break;
        default: CALL(g2_sub_get_bg3_char_ptr); break;
        }
    }
    POP_RETURN();
}

// (background 0-3, engine) -> where its screen data starts; 0 past 3.
GUEST_FN(main, 0x0203D890, ARM, bg_screen_base_address) {
    const u32 bg = R(0), engine = R(1);
    if (bg > 3) {
        R(0) = 0;
        RETURN();
    }
    PUSH(4, LR);
    if (engine == 0) {
        switch (bg) {
        case 0: CALL(g2_get_bg0_scr_ptr); break;
        case 1: CALL(g2_get_bg1_scr_ptr); break;
        case 2: CALL(g2_get_bg2_scr_ptr); break;
        default: CALL(g2_get_bg3_scr_ptr); break;
        }
    } else {
        switch (bg) {
        case 0: CALL(g2_sub_get_bg0_scr_ptr); break;
        case 1: CALL(g2_sub_get_bg1_scr_ptr); break;
        case 2: CALL(g2_sub_get_bg2_scr_ptr); break;
        default: CALL(g2_sub_get_bg3_scr_ptr); break;
        }
    }
    POP_RETURN();
}

// (shape code) -> width in pixels.
GUEST_FN(main, 0x0203D91C, ARM, obj_shape_width) {
    u32 w, h;
    shape_size(R(0), &w, &h);
    R(0) = w;
    RETURN();
}

// (shape code) -> height in pixels.
GUEST_FN(main, 0x0203D9DC, ARM, obj_shape_height) {
    u32 w, h;
    shape_size(R(0), &w, &h);
    R(0) = h;
    RETURN();
}
