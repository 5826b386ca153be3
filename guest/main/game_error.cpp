// Error screens: the save-error screens that replace the frame loop for good
// after a failed save-memory write, the report screen, and the fatal report
// of conditions the game cannot go on from.
#include <cstring>
#include "guest.h"
#include "log.h"

namespace {

constexpr u32 GAME_STATE = 0x027E0618;
constexpr u32 OVL_SLOT0 = 0x027E0900;
constexpr u32 PAD_PRESSED = 0x027E05FA;
constexpr u32 PAD_STATE = 0x027E05F8, SOFT_RESET = 0x027E08F8;
constexpr u32 SOUND_DATA = 0x020EE6D4;
constexpr u32 BUTTON_SEQUENCE = 0x0205629E, SEQUENCE_STEPS = 13;
constexpr u32 BRIGHT_A = 0x0400006C, BRIGHT_B = 0x0400106C;
constexpr u32 DISPCNT_A = 0x04000000, DISPCNT_B = 0x04001000, BG0CNT_A = 0x04000008, BG0CNT_B = 0x04001008;

// ErrorScreen: load path word, button step, page byte, save-error number,
// then the report canvas.
constexpr u32 ES_STEP = 4, ES_PAGE = 5, ES_SAVE_NUMBER = 8, ES_CANVAS = 12;

bool save_error_kind(u32 kind) { return kind == 2 || kind == 3; }

void only_bg0_text(u32 dispcnt, u32 bg0cnt) {
    mem_write32(dispcnt, (mem_read32(dispcnt) & ~0x1F00u) | 0x100);
    mem_write16(bg0cnt, (u16)((mem_read16(bg0cnt) & 0x43) | 4));
}

// A guest string, cut to fit a host buffer.
void guest_string(u32 address, char *out, size_t size) {
    size_t i = 0;
    if (address != 0)
        for (; i + 1 < size; i++) {
            const char c = (char)mem_read8(address + (u32)i);
            if (c == 0) break;
            out[i] = c;
        }
    out[i] = 0;
}

}  // namespace

// save_error_screen_show(address of ErrorScreen +8, number): engine B set up
// for text, then the message.
GUEST_FN(main, 0x0202FD98, THUMB, save_error_screen_show) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write32(R(4), R(1));
    R(0) = 4;                            // bank C for engine B's backgrounds
    CALL(gx_set_bank_for_sub_bg);
    R(0) = 0;
    CALL(gx_sub_set_bg_mode);
    only_bg0_text(DISPCNT_B, BG0CNT_B);
    R(0) = R(4);
    CALL(save_error_message_draw);
    POP_RETURN();
}

// error_screen_run(screen, kind): never returns. Save errors (kinds 2, 3)
// show their message at once; the report screen (kinds 0, 1) stays black
// until the button sequence is entered.
GUEST_FN(main, 0x0202F750, THUMB, error_screen_run) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 kind = R(5);
    CALL(display_reset_plain);
    mem_write8(R(4) + ES_STEP, 0);
    mem_write8(R(4) + ES_PAGE, 0);
    if (save_error_kind(kind)) {
        R(0) = R(4) + ES_SAVE_NUMBER;
        R(1) = kind == 2 ? 1 : 2;
        CALL(save_error_screen_show);
    } else {
        R(0) = 2;
        CALL(gx_set_bank_for_bg);
        R(0) = 4;
        CALL(gx_set_bank_for_sub_bg);
        R(0) = 1;
        R(1) = 0;
        R(2) = 0;
        CALL(gx_set_graphics_mode);
        R(0) = 0;
        CALL(gx_sub_set_bg_mode);
        only_bg0_text(DISPCNT_A, BG0CNT_A);
        only_bg0_text(DISPCNT_B, BG0CNT_B);
        R(0) = R(4) + ES_CANVAS;
        R(1) = 1;
        R(2) = 1;
        CALL(sys_text_screen_load);
    }
    R(6) = 0;                            // show
    for (;;) {
        LOOP_BACK();
        if (!save_error_kind(kind)) {
            R(0) = PAD_STATE;
            R(1) = 1;
            R(2) = 0;
            CALL(read_keys);
            if (kind != 1) {
                R(0) = SOFT_RESET;
                R(1) = 1;
                CALL(soft_reset_check);
            }
            const u32 step = mem_read8(R(4) + ES_STEP);
            const u32 mask = mem_read16(BUTTON_SEQUENCE + 2 * step);
            const u32 pressed = mem_read16(PAD_PRESSED);
            if ((pressed & mask) != 0 && (pressed & 0xFFF & ~mask) == 0) {
                mem_write8(R(4) + ES_STEP, (u8)(step + 1));
                if (step + 1 >= SEQUENCE_STEPS) R(6) = 1;
            } else if ((pressed & mask) == 0 && (pressed & 0xFFF) != 0) {
                mem_write8(R(4) + ES_STEP, 0);
            }
        } else {
            R(6) = 1;
        }
        CALL(wait_vblank_start);
        if (R(6) == 1) {
            mem_write16(BRIGHT_A, 0);
            mem_write16(BRIGHT_B, 0);
            if (!save_error_kind(kind)) {
                R(0) = R(4) + ES_CANVAS;
                R(1) = 1;
                R(2) = 1;
                CALL(sys_text_upload);
            }
            R(0) = GAME_STATE;
            CALL(game_mode_notify_halt);
            if (mem_read32(OVL_SLOT0) != 0xFFFFFFFF) {
                R(0) = SOUND_DATA;
                CALL(sound_system_stop_all);
            }
            for (int i = 0; i < 60; i++) {
                LOOP_BACK();
                CALL(wait_vblank_start);
            }
            CALL(bios_vblank_intr_wait);
        }
    }
}

// error_report(screen, file, line, format, ...): the fatal report of a
// condition the game cannot go on from (an allocation no heap can satisfy).
// The console's report page stays black until a hidden button sequence is
// entered; here the runtime's fatal report takes over instead, with the
// source, the formatted message and the file being loaded, so the player
// and the crash report see why the game stopped.
GUEST_FN(main, 0x0202F414, THUMB, error_report) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 text = SP_ALLOC(256);
    R(0) = text;
    R(1) = 256;
    R(2) = R(7);
    R(3) = entry_sp;                     // the caller's further arguments
    CALL(os_vsnprintf);
    char source[96], message[256], path[64];
    guest_string(R(5), source, sizeof source);
    guest_string(text, message, sizeof message);
    guest_string(mem_read32(R(4)), path, sizeof path);
    SP_FREE(256);
    rt_fatal("The game stopped: %s (%s line %u%s%s).", message, source, R(6), path[0] ? ", loading " : "", path);
}
