// The choice box: the text window in which a page's options print one per
// row, with a plate per option, the row under the pen highlighted, and four
// touch buttons that pick an option in the message window of its screen.
#include "guest.h"

namespace {

enum : u32 {
    MGR = 0x027E0C68,
    MAP_WORD = 0x027E077C,
    MAP_WORD_NEXT = 0x027E0780,
    MAP_FLAGS = 0x02056BA0,
    BOX_TABLE = 0x02057F48,
    W_SCREEN = 80,
    W_CANVAS_PARAM = 286,
    W_TIMER = 348,
    B_RESET_PARAM = 354,
    B_ROW_HEIGHT = 356,
    B_CANVAS_X = 358,
    B_CANVAS_Y = 360,
    B_362 = 362,
    B_364 = 364,
    B_COUNT = 366,
    B_368 = 368,
    B_370 = 370,
    B_HOVER = 372,
    B_ORIGIN_X = 376,
    B_ORIGIN_Y = 380,
    B_BUTTONS = 384,
    BUTTON_SIZE = 16,
    BUTTONS = 4,
    BUTTON_RESOURCE = 30,
    RECORD_SIZE = 32,
};

i32 s16at(u32 a) { return (i16)mem_read16(a); }

void destroy_buttons(CpuContext *ctx, auto site_, u32 box, u32 ret) {
    // The support library's array destruction, last element first.
    for (u32 i = BUTTONS; i-- > 0;) {
        R(0) = box + B_BUTTONS + BUTTON_SIZE * i;
        CALL(choice_box_button_dtor, ret);
    }
}

}  // namespace

GUEST_FN(main, 0x0203C6E8, ARM, choice_box_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    R(1) = 1;
    R(2) = 0;
    CALL(msg_window_ctor);
    mem_write32(R(4), BOX_TABLE);
    const struct { u32 off; u16 v; } fields[] = {{B_RESET_PARAM, 1}, {B_ROW_HEIGHT, 26}, {B_CANVAS_X, 166},
                                                 {B_CANVAS_Y, 29},   {B_362, 0},         {B_364, 1},
                                                 {B_368, 0xFFFF},    {B_370, 0},         {B_HOVER, 0xFFFF}};
    for (const auto &f : fields) mem_write16(R(4) + f.off, f.v);
    // The support library's array construction of the four buttons.
    for (u32 i = 0; i < BUTTONS; i++) {
        R(0) = R(4) + B_BUTTONS + BUTTON_SIZE * i;
        CALL(ui_widget_ctor);
    }
    for (u32 i = 0; i < BUTTONS; i++) {
        LOOP_BACK();
        SP_ALLOC(8);
        mem_write32(SP + 0, 0);
        mem_write32(SP + 4, 0);
        R(0) = R(4) + B_BUTTONS + BUTTON_SIZE * i;
        R(1) = BUTTON_RESOURCE;
        R(2) = i;
        R(3) = 138 + i;
        CALL(ui_widget_setup);
        SP_FREE(8);
    }
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203C7F8, ARM, choice_box_button_dtor) { RETURN(); }

GUEST_FN(main, 0x0203C7FC, ARM, choice_box_dtor) {
    PUSH(4, LR);
    R(4) = R(0);
    destroy_buttons(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    CALL(msg_window_dtor_b);
    R(0) = R(4);
    POP_RETURN();
}

GUEST_FN(main, 0x0203C82C, ARM, choice_box_delete) {
    PUSH(4, LR);
    R(4) = R(0);
    destroy_buttons(ctx, site_, R(4), NEXT_SITE());
    R(0) = R(4);
    CALL(msg_window_dtor_b);
    R(0) = R(4);
    CALL(mem_free);
    R(0) = R(4);
    POP_RETURN();
}

// Slot: (box) each frame, the plates and the option text.
GUEST_FN(main, 0x0203C864, ARM, choice_box_draw) {
    PUSH(4, LR);
    R(4) = R(0);
    if (s16at(R(4) + W_TIMER) <= 0) POP_RETURN();
    CALL(sprite_text_screen_match);
    if (R(0) == 0) POP_RETURN();
    R(0) = R(4);
    CALL(choice_box_draw_plates);
    R(0) = R(4);
    R(1) = mem_read32(R(4) + B_ORIGIN_X) + (u32)s16at(R(4) + B_CANVAS_X);
    R(2) = mem_read32(R(4) + B_ORIGIN_Y) + (u32)s16at(R(4) + B_CANVAS_Y);
    R(3) = 0;
    CALL(sprite_group_draw);
    POP_RETURN();
}

GUEST_FN(main, 0x0203C8BC, ARM, choice_box_empty_method) { RETURN(); }

GUEST_FN(main, 0x0203C8C0, ARM, choice_box_draw_plates) {
    PUSH(4, LR);
    R(4) = R(0);
    const bool sub = mem_read8(R(4) + W_SCREEN) != 0;
    const u32 n = (u32)s16at(R(4) + B_COUNT);
    const u32 base = sub ? 291 : 28;
    if (n >= 2 && n <= 4) {
        R(0) = R(4);
        R(1) = base + (n - 2);
        R(2) = 1;
        R(3) = 0;
        CALL(choice_box_draw_option_row);
    }
    R(0) = R(4);
    R(1) = base + 2;
    R(2) = 5;
    R(3) = 1;
    CALL(choice_box_draw_option_row);
    POP_RETURN();
}

// (box, 2D resource, first element, highlight flag): one element per option.
GUEST_FN(main, 0x0203C9DC, ARM, choice_box_draw_option_row) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 frame = SP_ALLOC(8 + RECORD_SIZE);
    const u32 record = frame + 8;
    R(0) = record;
    CALL(init_scaled_record);
    for (R(8) = 0; (i32)R(8) < s16at(R(4) + B_COUNT); R(8)++) {
        LOOP_BACK();
        const bool hover = (i32)R(8) == s16at(R(4) + B_HOVER);
        mem_write8(record + 13, hover ? 13 : 0xFF);
        const u32 shift = hover && R(7) != 0 ? 2 : 0;
        mem_write32(SP, record);
        R(0) = R(5);
        R(1) = R(6) + R(8);
        R(2) = mem_read32(R(4) + B_ORIGIN_X) + shift;
        R(3) = mem_read32(R(4) + B_ORIGIN_Y);
        CALL(layout_draw_element_by_id);
    }
    SP_FREE(8 + RECORD_SIZE);
    POP_RETURN();
}

// (box, screen byte) -> 1: no options yet, the canvas set up again.
GUEST_FN(main, 0x0203CA78, ARM, choice_box_reset) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write16(R(4) + B_COUNT, 0);
    SP_ALLOC(8);
    mem_write32(SP, (u32)s16at(R(4) + B_RESET_PARAM));
    R(0) = R(4);
    R(1) &= 0xFF;
    R(2) = 0;
    R(3) = (u32)(i32)(i8)mem_read8(R(4) + W_CANVAS_PARAM);
    CALL(sprite_text_setup);
    SP_FREE(8);
    R(0) = R(4);
    CALL_REG(vslot(R(4), 21));
    R(0) = 1;
    POP_RETURN();
}

// Slot: (box) each frame, the buttons under the pen. Options sit at the
// bottom rows, so button 0 is the last option.
GUEST_FN(main, 0x0203CC24, ARM, choice_box_touch_update) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    mem_write16(R(4) + B_HOVER, 0xFFFF);
    if (s16at(R(4) + W_TIMER) <= 0) POP_RETURN();
    CALL(msg_window_anchor_ready);
    if (R(0) == 0) POP_RETURN();
    const u32 map = mem_read32(MAP_WORD);
    if (map != mem_read32(MAP_WORD_NEXT) || (mem_read8(MAP_FLAGS + map) & 2) != 0) POP_RETURN();
    for (R(5) = 0; R(5) < BUTTONS; R(5)++) {
        LOOP_BACK();
        const u32 button = R(4) + B_BUTTONS + BUTTON_SIZE * R(5);
        R(0) = button;
        R(1) = mem_read32(R(4) + B_ORIGIN_X);
        R(2) = mem_read32(R(4) + B_ORIGIN_Y);
        R(3) = 0;
        CALL_REG(vslot(button, 0));
        const u32 bits = R(0);
        if (bits & 0xE) mem_write16(R(4) + B_HOVER, (u16)R(5));
        const i32 count = s16at(R(4) + B_COUNT);
        if ((bits & 8) && (i32)R(5) < count) {
            R(0) = mem_read32(MGR + (mem_read8(R(4) + W_SCREEN) == 0 ? 40 : 48));
            R(1) = (u32)(count - 1 - (i32)R(5));
            CALL(main_window_select_choice);
        }
    }
    POP_RETURN();
}
