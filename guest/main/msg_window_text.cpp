// What a message window adds to the shared text printer: the page's first
// visible character, the message control codes (wait, speed, sound, camera,
// colour) shown to the window's client first, and the vertical centring of
// a page.
#include "guest.h"

namespace {
constexpr u32 SOUND_MANAGER = 0x020EEC3C;
constexpr u32 MSG_SOUND_TABLE = 0x020569AC;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64;

// Window fields.
constexpr u32 W_CLIENT = 8, W_HEIGHT_CHARS = 24, W_SPACING = 52, W_PRINTER = 296, W_WAIT = 320, W_CALLBACK = 324,
              W_ARG0 = 328, W_ARG1 = 332, W_VISIBLE = 338, W_TIMER = 348;
constexpr u32 V_CLIENT_CONTROL = 5, V_DRAW_POS = 28;

constexpr u32 KEY_WAIT = 0x0001000A, KEY_SPEED = 0x00010014, KEY_SOUND = 0x00020000, KEY_CAMERA = 0x000300FE,
              KEY_COLOUR = 0x00FF0000;
}  // namespace

// (window, dx, dy): the sprites at the window's draw position.
GUEST_FN(main, 0x02038EB0, ARM, msg_window_draw_sprites) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 pos = SP_ALLOC(8);
    R(1) = pos;
    R(2) = pos + 4;
    CALL_REG(mem_read32(mem_read32(R(4)) + 4 * V_DRAW_POS));
    R(0) = R(4);
    R(1) = mem_read32(pos) + R(5);
    R(2) = mem_read32(pos + 4) + R(6);
    R(3) = 0;
    CALL(sprite_group_draw);
    SP_FREE(8);
    POP_RETURN();
}

// Slot 7: a page shows text from its first unit that is not blank.
GUEST_FN(main, 0x02039018, ARM, msg_window_print_char) {
    const u32 unit = mem_read16(mem_read32(R(1) + 4));
    if (unit != 0x000A && unit != 0x0020 && unit != 0x3000) mem_write8(R(0) + W_VISIBLE, 1);
    TAIL(text_print_char_unit);
}

// Slot 8: the client sees every control code before its effect.
GUEST_FN(main, 0x02039060, ARM, msg_window_print_control) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(8) = STACK_ARG(4);
    const u32 code = mem_read32(R(6));
    const u32 client = mem_read32(R(4) + W_CLIENT);
    if (client != 0) {
        R(0) = client;
        R(1) = code;
        R(2) = R(4);
        CALL_REG(mem_read32(mem_read32(client) + 4 * V_CLIENT_CONTROL));
    }
    const u32 key = (u32)mem_read8(code + 3) << 16 | mem_read16(code + 4);
    switch (key) {
    case KEY_WAIT:
        mem_write32(R(4) + W_WAIT, (u32)mem_read8(code + 6) * 4096);
        mem_write32(R(4) + W_CALLBACK, 0);
        mem_write32(R(4) + W_ARG0, 0);
        mem_write32(R(4) + W_ARG1, 0);
        break;
    case KEY_SPEED:
        R(0) = R(4) + W_PRINTER;
        R(1) = mem_read8(code + 6);
        CALL(text_printer_set_speed);
        break;
    case KEY_SOUND:
        R(0) = SOUND_MANAGER;
        R(1) = mem_read16(MSG_SOUND_TABLE + 2 * mem_read16(code + 6));
        R(2) = 0;
        CALL(sound_effect_play);
        break;
    case KEY_CAMERA:
        R(0) = mem_read32(mem_read32(CAMERA_HOLDER_WORD) + 4);
        R(1) = mem_read8(code + 6);
        R(2) = mem_read8(code + 7);
        CALL(camera_apply_map_record);
        break;
    case KEY_COLOUR: mem_write16(R(5) + 14, (u16)(3 * mem_read8(code + 6) + 4)); break;
    default: break;
    }
    SP_ALLOC(8);
    mem_write32(SP, R(8));
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    CALL(text_print_control_unit);
    SP_FREE(8);
    POP_RETURN();
}

// Slot 2: drawing a line of text starts the display timer.
GUEST_FN(main, 0x020391E4, ARM, msg_window_draw_text) {
    mem_write16(R(0) + W_TIMER, 10);
    mem_write8(R(0) + W_VISIBLE, 1);
    TAIL(sprite_text_draw_line);
}

// Slot 26: (window, n) -> the top of a page of n lines, whose spacing opens
// up for short pages.
GUEST_FN(main, 0x0203938C, ARM, msg_window_lines_top) {
    PUSH(4, LR);
    R(4) = R(0);
    const i32 n = (i32)R(1);
    switch (n) {
    case 1: mem_write32(R(4) + W_SPACING, 4); break;
    case 2: mem_write32(R(4) + W_SPACING, 6); break;
    case 3: mem_write32(R(4) + W_SPACING, 1); break;
    case 4: mem_write32(R(4) + W_SPACING, 0); break;
    default: break;
    }
    CALL(text_height_of_lines);
    R(0) = (u32)(((i32)(mem_read32(R(4) + W_HEIGHT_CHARS) * 8) - (i32)R(0)) / 2);
    POP_RETURN();
}

// Slot 3.
GUEST_FN(main, 0x02039534, ARM, msg_window_draw_char) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    R(1) = 1;
    CALL(sprite_text_prepare);
    R(0) = R(4);
    R(1) = R(5);
    R(2) = R(6);
    R(3) = R(7);
    POP();
    TAIL(text_surface_draw_char);
}
