// Pixel canvases kept as the character data of one BG layer: pixel
// addressing for 4 and 8 bits per pixel, clearing that skips a buffer
// already blank, uploads into the layer's character base, and the screen
// maps that show the canvas's 768 tiles in order.
#include "guest.h"

namespace {

// BgCanvas fields.
constexpr u32 BC_BG = 1, BC_ENGINE = 2, BC_4BPP = 3, BC_BLANK = 4, BC_BLANK_UPLOADED = 5, BC_UPPER = 6;
constexpr u32 BC_SIZE = 24, BC_BUFFER = 28, BC_PEN_X = 36, BC_PEN_Y = 40;
constexpr u32 BC_POINTS = 48, BC_COUNT = 52, BC_COUNT2 = 54;
constexpr u32 NO_PEN = (u32)-32768;
constexpr u32 UPPER_OFFSET = 0x2000, UPPER_FIRST_TILE = 256;

constexpr u32 DUAL_VIEW_BYTE = 0x027E0C54;
constexpr u32 SCRATCH = 0x02069140;
constexpr u32 CANVAS_TILES = 768, SCREEN_BYTES = 2048, ROWS_24_31 = 1536, ROWS_24_31_BYTES = 512;
constexpr u32 EMPTY_ENTRY = 0xF000;

u32 pixel_offset(u32 canvas, u32 x, u32 y) {
    const u32 tile = (y >> 3) * 32 + (x >> 3);
    if (mem_read8(canvas + BC_4BPP) != 0) return tile * 32 + (y & 7) * 4 + ((x >> 1) & 3);
    return tile * 64 + (y & 7) * 8 + (x & 7);
}

}  // namespace

GUEST_FN(ov000, 0x02079888, ARM, gfx_buffer_clear_once) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read8(R(4) + BC_BLANK) == 0) {
        R(0) = 0;
        R(1) = mem_read32(R(4) + BC_BUFFER);
        R(2) = mem_read32(R(4) + BC_SIZE);
        CALL(cpu_fill_fast);
        mem_write8(R(4) + BC_BLANK, 1);
    }
    mem_write32(R(4) + BC_PEN_X, NO_PEN);
    mem_write32(R(4) + BC_PEN_Y, NO_PEN);
    POP_RETURN();
}

GUEST_FN(ov000, 0x020798C8, ARM, gfx_upload) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 offset = mem_read8(R(4) + BC_UPPER) != 0 ? UPPER_OFFSET : 0;
    CALL(dc_store_all);
    const u32 bg = mem_read8(R(4) + BC_BG);
    const bool main_engine = mem_read8(R(4) + BC_ENGINE) == 0;
    if (main_engine || mem_read8(DUAL_VIEW_BYTE) == 0) {
        R(0) = mem_read32(R(4) + BC_BUFFER);
        R(1) = offset;
        R(2) = mem_read32(R(4) + BC_SIZE);
        switch (bg * 2 + (main_engine ? 0 : 1)) {
        case 0: CALL(gx_load_bg0_char); break;
        case 1: CALL(gx_load_sub_bg0_char); break;
        case 2: CALL(gx_load_bg1_char); break;
        case 3: CALL(gx_load_sub_bg1_char); break;
        case 4: CALL(gx_load_bg2_char); break;
        case 5: CALL(gx_load_sub_bg2_char); break;
        case 6: CALL(gx_load_bg3_char); break;
        case 7: CALL(gx_load_sub_bg3_char); break;
        default: break;  // no such layer: nothing is loaded
        }
    }
    mem_write8(R(4) + BC_BLANK_UPLOADED, mem_read8(R(4) + BC_BLANK));
    POP_RETURN();
}

// r1 also returns x & 7.
GUEST_FN(ov000, 0x020799EC, ARM, canvas_pixel_offset) {
    const u32 x = R(1), y = R(2);
    R(0) = pixel_offset(R(0), x, y);
    R(1) = x & 7;
    RETURN();
}

GUEST_FN(ov000, 0x02079A30, ARM, canvas_put_pixel) {
    const u32 canvas = R(0);
    mem_write8(mem_read32(canvas + BC_BUFFER) + pixel_offset(canvas, R(1), R(2)), R(3));
    mem_write8(canvas + BC_BLANK, 0);
    RETURN();
}

GUEST_FN(ov000, 0x02079A54, ARM, canvas_pixel_lit) {
    const u32 canvas = R(0), x = R(1), y = R(2);
    if ((i32)x < 0 || (i32)x >= 256 || (i32)y < 0 || (i32)y >= 192) {
        R(0) = 0;
        RETURN();
    }
    const u32 byte = mem_read8(mem_read32(canvas + BC_BUFFER) + pixel_offset(canvas, x, y));
    u32 lit;
    if (mem_read8(canvas + BC_4BPP) == 0) lit = byte != 0;
    else lit = (byte & ((x & 1) ? 0xF0 : 0x0F)) != 0;
    R(0) = lit;
    RETURN();
}

GUEST_FN(ov000, 0x02079AD4, ARM, gfx_upload_if_pending) {
    if (mem_read8(R(0) + BC_BLANK) != 0 && mem_read8(R(0) + BC_BLANK_UPLOADED) != 0) RETURN();
    TAIL(gfx_upload);
}

GUEST_FN(ov000, 0x02079AF4, THUMB, gfx_upload_dispatch) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = mem_read8(R(4) + BC_BG);
    R(1) = mem_read8(R(4) + BC_ENGINE);
    if (mem_read8(R(4) + BC_UPPER) == 0) CALL(bg_screen_fill_tiles_low);
    else CALL(bg_screen_fill_tiles_high);
    R(0) = R(4);
    CALL(gfx_upload);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079B18, ARM, canvas_clear_all) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(gfx_buffer_clear_once);
    mem_write16(R(4) + BC_COUNT, 0);
    mem_write16(R(4) + BC_COUNT2, 0);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079B34, ARM, canvas_point_at) {
    const u32 canvas = R(0), n = R(1), out = R(2);
    if ((i32)n < 0 || (i32)n >= (i32)mem_read16(canvas + BC_COUNT)) {
        mem_write32(out, 0xFFFFFFFFu);
        mem_write32(out + 4, 0xFFFFFFFFu);
        R(0) = 0;
        RETURN();
    }
    const u32 point = mem_read32(canvas + BC_POINTS) + 8 * n;
    mem_write32(out, mem_read32(point));
    mem_write32(out + 4, mem_read32(point + 4));
    R(0) = 1;
    RETURN();
}

GUEST_FN(ov000, 0x02079B7C, THUMB, bg_screen_load) {
    PUSH(4-7, LR);
    R(4) = R(0);  // BG
    R(5) = R(1);  // engine
    R(6) = R(2);  // source
    R(7) = R(3);  // offset
    const u32 size = STACK_ARG(4);
    R(0) = R(6);
    R(1) = size;
    CALL(dc_flush_range);
    R(0) = R(6);
    R(1) = R(7);
    R(2) = size;
    switch (R(4) * 2 + (R(5) != 0 ? 1 : 0)) {
    case 0: CALL(gx_load_bg0_scr); break;
    case 1: CALL(gx_load_sub_bg0_scr); break;
    case 2: CALL(gx_load_bg1_scr); break;
    case 3: CALL(gx_load_sub_bg1_scr); break;
    case 4: CALL(gx_load_bg2_scr); break;
    case 5: CALL(gx_load_sub_bg2_scr); break;
    case 6: CALL(gx_load_bg3_scr); break;
    case 7: CALL(gx_load_sub_bg3_scr); break;
    default: break;  // no such layer: nothing is loaded
    }
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079C28, THUMB, bg_screen_fill_tiles) {
    PUSH(LR);
    const u32 bg = R(0), engine = R(1), first = R(2);
    for (u32 i = 0; i < CANVAS_TILES; i++) {
        LOOP_BACK();
        mem_write16(SCRATCH + 2 * i, (first + i) & 0xFFFF);
    }
    for (u32 i = CANVAS_TILES; i < SCREEN_BYTES / 2; i++) {
        LOOP_BACK();
        mem_write16(SCRATCH + 2 * i, EMPTY_ENTRY);
    }
    const u32 frame = SP_ALLOC(8);
    mem_write32(frame, SCREEN_BYTES);
    R(0) = bg;
    R(1) = engine;
    R(2) = SCRATCH;
    R(3) = 0;
    CALL(bg_screen_load);
    SP_FREE(8);
    POP_RETURN();
}

GUEST_FN(ov000, 0x02079C78, THUMB, bg_screen_fill_tiles_low) {
    R(2) = 0;
    TAIL(bg_screen_fill_tiles);
}

GUEST_FN(ov000, 0x02079C84, THUMB, bg_screen_fill_tiles_high) {
    R(2) = UPPER_FIRST_TILE;
    TAIL(bg_screen_fill_tiles);
}

GUEST_FN(ov000, 0x02079C90, THUMB, bg_screen_clear_rows) {
    PUSH(LR);
    const u32 bg = R(0), engine = R(1);
    for (u32 i = 0; i < ROWS_24_31_BYTES / 2; i++) {
        LOOP_BACK();
        mem_write16(SCRATCH + 2 * i, EMPTY_ENTRY);
    }
    const u32 frame = SP_ALLOC(8);
    mem_write32(frame, ROWS_24_31_BYTES);
    R(0) = bg;
    R(1) = engine;
    R(2) = SCRATCH;
    R(3) = ROWS_24_31;
    CALL(bg_screen_load);
    SP_FREE(8);
    POP_RETURN();
}
