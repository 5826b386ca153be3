// The text printer inside every message window: it prints the window's text
// unit by unit at the player's text speed, waiting where a callback says so.
// Control codes cost no time.
#include "guest.h"

namespace {
constexpr u32 PRINTER_CLASS = 0x02057DC4;
constexpr u32 COURSE_FLOW_WORD = 0x027E0D38;
constexpr u32 TEXT_SPEED = 0x027E0C76;  // message manager +14
constexpr u32 FRAME_BUDGET = 2048;      // one frame's worth of printing time

// Printer fields.
constexpr u32 P_TEXT = 4, P_LEFT = 12, P_COLOUR = 14, P_SPEED = 20, P_WAIT = 24, P_CALLBACK = 28, P_ARG0 = 32,
              P_ARG1 = 36;
constexpr u32 V_PRINT_UNIT = 6;

u32 scaled(u32 base, u32 factor) { return (u32)(((i64)(i32)base * factor + 2048) >> 12); }
}  // namespace

GUEST_FN(main, 0x020387C0, ARM, text_printer_base_speed) {
    PUSH(LR);
    CALL(return_one);
    R(0) = R(0) != 0 ? 2048 : 4096;
    POP_RETURN();
}

GUEST_FN(main, 0x020387D8, ARM, text_printer_ctor) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(text_cursor_ctor);
    mem_write32(R(4), PRINTER_CLASS);
    mem_write32(R(4) + P_SPEED, 4096);
    mem_write32(R(4) + P_WAIT, 0);
    mem_write32(R(4) + P_CALLBACK, 0);
    mem_write32(R(4) + P_ARG0, 0);
    mem_write32(R(4) + P_ARG1, 0);
    R(0) = R(4);
    POP_RETURN();
}

// (printer, text).
GUEST_FN(main, 0x02038814, ARM, text_printer_start) {
    const u32 p = R(0);
    mem_write32(p + P_WAIT, 0);
    mem_write32(p + P_TEXT, R(1));
    mem_write16(p + P_LEFT, 0);
    mem_write16(p + P_COLOUR, 4);
    mem_write32(p + P_CALLBACK, 0);
    mem_write32(p + P_ARG1, 0);
    RETURN();
}

// (printer): the player's text speed, except on a course flow of kind 1.
GUEST_FN(main, 0x02038844, ARM, text_printer_speed_setup) {
    PUSH(4, LR);
    R(4) = R(0);
    CALL(text_printer_base_speed);
    const u32 base = R(0);
    const u32 flow = mem_read32(COURSE_FLOW_WORD);
    if (flow != 0 && mem_read32(flow + 20) == 1) {
        mem_write32(R(4) + P_SPEED, base);
        POP_RETURN();
    }
    switch (mem_read16(TEXT_SPEED)) {
    case 0: mem_write32(R(4) + P_SPEED, scaled(base, 5734)); break;
    case 1: mem_write32(R(4) + P_SPEED, base); break;
    case 2: mem_write32(R(4) + P_SPEED, scaled(base, 1638)); break;
    default: break;
    }
    POP_RETURN();
}

// (printer, window, ready).
GUEST_FN(main, 0x0203890C, ARM, text_printer_advance) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 p = R(4);
    if ((i32)mem_read32(p + P_WAIT) > 0) {
        CALL(frame_step_scaled);
        const u32 spent = R(0) * FRAME_BUDGET;
        mem_write32(p + P_WAIT, mem_read32(p + P_WAIT) - spent);
        if ((i32)mem_read32(p + P_WAIT) > 0) POP_RETURN();
        const u32 callback = mem_read32(p + P_CALLBACK);
        if (callback != 0) {
            R(0) = mem_read32(p + P_ARG0);
            R(1) = mem_read32(p + P_ARG1);
            CALL_REG(callback);
            if (R(0) == 0) {
                mem_write32(p + P_WAIT, mem_read32(p + P_WAIT) + spent);
                POP_RETURN();
            }
            mem_write32(p + P_WAIT, mem_read32(p + P_WAIT) + mem_read32(p + P_SPEED));
            mem_write32(p + P_CALLBACK, 0);
            mem_write32(p + P_ARG1, 0);
        }
    }
    while ((i32)mem_read32(p + P_WAIT) <= 0) {
        LOOP_BACK();
        R(0) = R(5);
        CALL(msg_window_text_done);
        if (R(0) == 1) break;
        if (R(6) == 0) break;
        const bool control = mem_read16(mem_read32(p + P_TEXT)) == 0x1A;
        R(0) = R(5);
        R(1) = p;
        R(2) = 0;
        R(3) = 0;
        CALL_REG(mem_read32(mem_read32(R(5)) + 4 * V_PRINT_UNIT));
        if (R(0) == 0) break;
        if (!control) mem_write32(p + P_WAIT, mem_read32(p + P_WAIT) + mem_read32(p + P_SPEED));
    }
    POP_RETURN();
}

// (printer, factor).
GUEST_FN(main, 0x02038A3C, ARM, text_printer_set_speed) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(text_printer_base_speed);
    mem_write32(R(4) + P_SPEED, R(5) * R(0));
    POP_RETURN();
}
