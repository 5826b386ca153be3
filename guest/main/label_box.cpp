// The label box: a one-line text window sized to its text, printed centred
// over a strip of 8-pixel frame cells with a tail centred below it, in the
// look of the screen's window kind.
#include "guest.h"

namespace {

enum : u32 {
    MGR = 0x027E0C68,
    LABEL_TABLE = 0x02057ECC,
    FRAME_CELLS = 0x02056AB4,
    KIND_RECORD = 24,
    W_CANVAS = 16,
    W_WIDTH_CELLS = 20,
    W_FONT = 44,
    W_SCREEN = 80,
    W_CHAR_ALLOC = 276,
    W_CANVAS_PARAM = 286,
    W_ACTIVE = 290,
    W_X = 344,
    W_Y = 346,
    W_TIMER = 348,
    L_MARGIN = 354,
    L_SPACING = 356,
    L_CANVAS_X = 358,
    L_CANVAS_Y = 360,
    L_FRAME_X = 362,
    L_FRAME_Y = 364,
    L_WIDTH = 366,
    NO_GLYPH = 0xFFFF,
    FONT_UNKNOWN = 2,
};

u32 s16at(u32 a) { return (u32)(i32)(i16)mem_read16(a); }

}  // namespace

GUEST_FN(main, 0x0203C314, THUMB, label_box_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = 0;
    R(2) = 0;
    CALL(msg_window_ctor);
    mem_write32(R(4), LABEL_TABLE);
    const struct { u32 off; u16 v; } fields[] = {{L_MARGIN, 1}, {L_SPACING, 1}, {L_CANVAS_X, 0},
                                                 {L_CANVAS_Y, 0xFFFF}, {L_FRAME_X, 0}, {L_FRAME_Y, 1}};
    for (const auto &f : fields) mem_write16(R(4) + f.off, f.v);
    R(0) = R(4);
    POP_RETURN();
}

// (box): room for the widest label either screen can show.
GUEST_FN(main, 0x0203C358, THUMB, label_box_reserve_chars) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    CALL(msg_window_clear_cell_source);
    const u32 size = SP_ALLOC(8);
    u32 largest = 0;
    for (u32 screen = 0; screen < 2; screen++) {
        mem_write32(size + 0, 192);
        mem_write32(size + 4, 16);
        R(0) = screen;
        R(1) = size;
        R(2) = size + 4;
        CALL(obj_cell_size_round);
        R(0) = (mem_read32(size + 0) + 7) >> 3;
        R(1) = (mem_read32(size + 4) + 7) >> 3;
        CALL(obj_char_block_bytes);
        if ((i32)R(0) > (i32)largest) largest = R(0);
    }
    SP_FREE(8);
    R(5) = mem_read32(R(4) + W_CHAR_ALLOC);
    R(0) = R(5);
    R(1) = R(4);
    R(2) = largest;
    CALL_REG(vslot(R(5), 2));
    if (R(0) != 0) {
        R(0) = R(5);
        CALL(char_block_address);
        mem_write32(R(4) + W_CANVAS, R(0));
    }
    POP_RETURN();
}

GUEST_FN(main, 0x0203C3D0, ARM, label_box_refresh) {
    PUSH(4, LR);
    R(4) = R(0);
    if ((i16)mem_read16(R(4) + W_TIMER) <= 0 || mem_read8(R(4) + W_ACTIVE) == 1) POP_RETURN();
    CALL(sprite_text_screen_match);
    if (R(0) == 0) POP_RETURN();
    R(0) = R(4);
    R(1) = 0;
    R(2) = 0;
    CALL_REG(vslot(R(4), 16));
    POP_RETURN();
}

GUEST_FN(main, 0x0203C41C, ARM, label_box_draw) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1) + s16at(R(4) + L_CANVAS_X);
    R(6) = R(2) + s16at(R(4) + L_CANVAS_Y);
    R(1) = R(5) + s16at(R(4) + L_FRAME_X);
    R(2) = R(6) + s16at(R(4) + L_FRAME_Y);
    CALL(label_box_draw_frame);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    CALL(msg_window_draw_sprites);
    POP_RETURN();
}

// (box, x, y): the frame strip of the screen's window kind.
GUEST_FN(main, 0x0203C468, ARM, label_box_draw_frame) {
    PUSH(4-8, LR);
    R(4) = R(0);
    const u32 rec = FRAME_CELLS + KIND_RECORD * mem_read8(MGR + mem_read8(R(4) + W_SCREEN));
    R(5) = mem_read32(rec);
    R(6) = R(1) + s16at(R(4) + W_X);
    R(7) = R(2) + s16at(R(4) + W_Y);
    const u32 w = mem_read32(R(4) + W_WIDTH_CELLS) * 8;
    const auto cell = [&](u32 n, u32 x, u32 y, u32 ret) {
        SP_ALLOC(8);
        mem_write32(SP, 0);
        R(0) = R(5);
        R(1) = n;
        R(2) = x;
        R(3) = y;
        CALL(layout_draw_cell_at_by_id, ret);
        SP_FREE(8);
    };
    for (R(8) = 8; (i32)R(8) < (i32)w; R(8) += 8) {
        LOOP_BACK();
        cell(mem_read8(rec + 7), R(6) + R(8), R(7) + 7, NEXT_SITE());
    }
    cell(mem_read8(rec + 5), R(6), R(7) + 7, NEXT_SITE());
    cell(mem_read8(rec + 6), R(6) + w, R(7) + 7, NEXT_SITE());
    cell(mem_read8(rec + 8), R(6) + (u32)sdiv32((i32)w, 2), R(7) + 17, NEXT_SITE());
    POP_RETURN();
}

GUEST_FN(main, 0x0203C580, ARM, label_box_fit_canvas) {
    R(1) += s16at(R(0) + L_MARGIN);
    TAIL(sprite_text_set_size);
}

// (box, UTF-16 string, length in units, screen byte) -> 1
GUEST_FN(main, 0x0203C598, ARM, label_box_set_text) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    mem_write8(R(4) + W_SCREEN, (u8)R(3));
    const u32 font = mem_read32(R(4) + W_FONT);
    u32 width = 0;
    for (R(7) = 0; (i32)R(7) < (i32)R(6); R(7)++) {
        LOOP_BACK();
        R(0) = font;
        R(1) = mem_read16(R(5) + 2 * R(7));
        CALL(font_glyph_index);
        R(1) = (R(0) & 0xFFFF) == NO_GLYPH ? mem_read16(mem_read32(font) + FONT_UNKNOWN) : R(0);
        R(0) = font;
        CALL(font_glyph_widths);
        width += (u32)(i32)(i8)mem_read8(R(0) + 2);
    }
    // Products and sums in 32 bits as the guest computes them.
    width += (R(6) - 1) * s16at(R(4) + L_SPACING);
    R(8) = width;
    mem_write16(R(4) + L_WIDTH, (u16)(s16at(R(4) + L_MARGIN) + width));
    R(0) = R(4);
    R(1) = R(8);
    R(2) = 16;
    CALL_REG(vslot(R(4), 5));
    R(0) = R(4);
    R(1) = 1;
    CALL(sprite_text_prepare);
    SP_ALLOC(8);
    mem_write32(SP, s16at(R(4) + L_SPACING));
    R(0) = R(4);
    R(1) = mem_read8(R(4) + W_SCREEN);
    R(2) = 0;
    R(3) = (u32)(i32)(i8)mem_read8(R(4) + W_CANVAS_PARAM);
    CALL(sprite_text_setup);
    SP_FREE(8);
    R(0) = R(4);
    CALL_REG(vslot(R(4), 21));
    SP_ALLOC(8);
    mem_write32(SP, 4);
    R(0) = R(4);
    R(1) = (u32)(i32)(i16)(u16)sdiv32((i32)(mem_read32(R(4) + W_WIDTH_CELLS) * 8 - R(8)), 2);
    R(2) = 3;
    R(3) = R(5);
    CALL_REG(vslot(R(4), 2));
    SP_FREE(8);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x0203C6B8, ARM, label_box_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_window_dtor_b);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203C6D4, ARM, label_box_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(msg_window_dtor_b);
    R(0) = R(4);
    POP_RETURN();
}

// The name the word pop-up's code gives the label's text routine.
GUEST_ALIAS(word_popup_set_text, label_box_set_text);
