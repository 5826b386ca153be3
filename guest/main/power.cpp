// The power-management library. The ARM7 drives the power chip and answers
// requests on FIFO tag 8: chip registers, the power LED, the backlights,
// power off, a value it keeps, and the two-step sleep request. Requests go
// one at a time behind a lock that any tag-8 message frees; the message also
// fires the request's one-shot callback. The LCD power bit in POWCNT1 is
// switched here with a minimum off time. The two sleep callback lists and
// their small list routines live here too.
//
// Message data: bit 25 first packet, bit 24 last packet, bits 16-23 packet
// number, bits 8-14 command, bits 0-7 a parameter byte (a reply's result or
// value), the second packet bits 0-15.
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    // PmWork
    PM_WORK = 0x0205AA80,
    PM_INITIALISED = PM_WORK + 0,  // u16
    PM_SLEEP_READY = PM_WORK + 4,  // set by the ARM7's 0x60 message
    PM_NOTICE = PM_WORK + 8,       // set by the ARM7's 0x62 message
    PM_PRE_SLEEP = PM_WORK + 12,   // head of the pre-sleep callback list
    PM_LCD_OFF_AT = PM_WORK + 16,  // VBlank count when the LCD went off
    PM_WAKE_UP = PM_WORK + 20,     // head of the wake-up callback list
    PM_LOCK = PM_WORK + 24,
    PM_CALLBACK = PM_WORK + 28,    // one-shot request callback(result, argument)
    PM_ARGUMENT = PM_WORK + 32,
    PM_VALUE_DEST = PM_WORK + 36,  // u32 destination of a 0x67 reply's value
    PM_MUTEX = PM_WORK + 40,
    PM_READS = PM_WORK + 64,       // 5 x {u16 done, 2 unused, u32 destination}
    PM_READ_ENTRIES = 5,

    VBLANK_COUNT = 0x027FFC3C,
    REG_POWCNT1 = 0x04000304,
    POWCNT1_LCD = 1,

    PM_TAG = 8,
    CMD_SLEEP_READY = 0x60,
    CMD_NOTICE = 0x62,
    CMD_QUERY_VALUE = 0x67,
    CMD_REGISTER_VALUE = 0x70,     // 0x70-0x74: value of register 0-4
    RESULT_NO_RECEIVER = 2,
    NO_CODE = 0xFFFF,

    // SleepCallback
    CB_FUNCTION = 0,
    CB_ARGUMENT = 4,
    CB_NEXT = 8,

    LCD_MIN_OFF_VBLANKS = 7,
    POWER_OFF_SPIN = 0x996A00,
};

// pm_try_lock, then, when the lock was free, the request callback and its
// argument from r5 and r6 recorded. Returns false when another request holds
// the lock.
bool lock_and_record(CpuContext *ctx, auto site_, u32 ret) {
    CALL(pm_try_lock, ret);
    if (R(0) == 0) return false;
    mem_write32(PM_CALLBACK, R(5));
    mem_write32(PM_ARGUMENT, R(6));
    return true;
}

void send_retry(CpuContext *ctx, auto site_, u32 data, u32 ret) {
    R(0) = data;
    CALL(pm_send_word_retry, ret);
}

// The synchronous form of a request: the asynchronous routine with
// pm_sync_callback and a stack word for the result, then the wait for the
// reply. The request's own arguments are already in r0..r(n-1).
void sync_request(CpuContext *ctx, auto site_, const GuestSym &async, int nargs) {
    push_regs(ctx, REGS(3, LR));  // the r3 slot is the result word
    R(nargs) = FN_PTR(pm_sync_callback);
    R(nargs + 1) = SP;
    guest_call(ctx, async, site_.lr(site_.entry + 0x10));
    if (R(0) == 0) {
        CALL(pm_wait_request, site_.entry + 0x18);
        R(0) = mem_read32(SP);
    }
}

// Sets the LED from pm_set_lcd_power_ex: synchronously or not.
void set_led_for_lcd(CpuContext *ctx, auto site_, u32 led, bool sync, u32 ret) {
    R(0) = led;
    if (sync) {
        CALL(pm_set_led, ret);
    } else {
        R(1) = 0;
        R(2) = 0;
        CALL(pm_set_led_async, ret + 8);
    }
}

}  // namespace

// ---- The request lock and completion -------------------------------------

// 1 when the lock was free and is now taken, 0 when a request holds it.
GUEST_FN(main, 0x0200AEE8, ARM, pm_try_lock) {
    PUSH(4, 5, LR);
    R(4) = IRQ_DISABLE(0x0200AEF0);
    if (mem_read32(PM_LOCK) == 0) {
        mem_write32(PM_LOCK, 1);
        R(5) = 1;
    } else {
        R(5) = 0;
    }
    IRQ_RESTORE(R(4), 0x0200AF18);
    R(0) = R(5);
    POP_RETURN(0x0200AF20);
}

// Waits while a request holds the lock. With interrupts off it runs the FIFO
// receive handler itself so that the reply is still taken; with interrupts
// on the receive interrupt takes it. Only the ARM7's reply ends the wait.
GUEST_FN(main, 0x0200AF24, ARM, pm_wait_request) {
    PUSH(LR);
    const u64 start = guest_wait_begin();
    while (mem_read32(PM_LOCK) != 0) {
        CALL(irq_get_disabled_bit, 0x0200AF3C);
        if (R(0) == 0x80) CALL(pxi_fifo_recv_handler, 0x0200AF48);
        LOOP_BACK();
        guest_wait_round(start, "power manager reply");
    }
    POP_RETURN(0x0200AF60);
}

// r0 = result, r1 = address of a word: the callback of the synchronous forms.
GUEST_FN(main, 0x0200AF64, ARM, pm_sync_callback) {
    mem_write32(R(1), R(0));
    RETURN_TO(LR, 0x0200AF68);
}

// r0 = result: frees the lock and fires the pending request callback once.
GUEST_FN(main, 0x0200AF6C, ARM, pm_request_done) {
    PUSH(LR);
    if (mem_read32(PM_LOCK) != 0) mem_write32(PM_LOCK, 0);
    R(3) = mem_read32(PM_CALLBACK);
    if (R(3) != 0) {
        mem_write32(PM_CALLBACK, 0);
        R(1) = mem_read32(PM_ARGUMENT);
        CALL_REG(R(3), 0x0200AFA4);
    }
    POP_RETURN(0x0200AFA8);
}

// ---- Start-up and receiving ---------------------------------------------------

// Once: lock and callback cleared, the FIFO layer, a wait until the ARM7
// listens on tag 8, the receiver, the register-read table, the mutex, and
// the VBlank count as the LCD's last switch-off time.
GUEST_FN(main, 0x0200AFAC, THUMB, pm_init) {
    PUSH(LR);
    if (mem_read16(PM_INITIALISED) != 0) POP_RETURN(0x0200AFB4);
    mem_write16(PM_INITIALISED, 1);
    mem_write32(PM_LOCK, 0);
    mem_write32(PM_CALLBACK, 0);
    CALL(veneer_02008A50, 0x0200AFC4);

    const u64 start = guest_wait_begin();
    for (;;) {
        R(0) = PM_TAG;
        R(1) = 1;
        CALL(pxi_is_callback_ready, 0x0200AFCE);
        if (R(0) != 0) break;
        LOOP_BACK();
        guest_wait_round(start, "power manager to register tag 8");
    }
    R(0) = PM_TAG;
    R(1) = FN_PTR(pm_fifo_callback);
    CALL(pxi_set_fifo_callback, 0x0200AFDA);
    for (u32 n = 0; n < PM_READ_ENTRIES; n++) {
        mem_write16(PM_READS + 8 * n, 0);
        LOOP_BACK();
    }
    R(0) = PM_MUTEX;
    CALL(os_init_mutex, 0x0200AFF0);
    mem_write32(PM_LCD_OFF_AT, mem_read32(VBLANK_COUNT));
    POP_RETURN(0x0200AFFA);
}

// r0 = tag, r1 = data, r2 = flag. Runs in the FIFO receive interrupt (or in
// pm_wait_request). Every message ends the pending request: register and
// 0x67 values with result 0, others with their result byte, a flagged word
// (ours, back without a receiver) with 2.
GUEST_FN(main, 0x0200B010, ARM, pm_fifo_callback) {
    PUSH(LR);
    if (R(2) != 0) {
        R(0) = RESULT_NO_RECEIVER;
        CALL(pm_request_done, 0x0200B02C);
        POP_RETURN(0x0200B030);
    }
    const u32 command = (R(1) >> 8) & 0x7F;
    R(0) = R(1) & 0xFF;
    if (command >= CMD_REGISTER_VALUE && command < CMD_REGISTER_VALUE + PM_READ_ENTRIES) {
        const u32 entry = PM_READS + 8 * (command - CMD_REGISTER_VALUE);
        const u32 dest = mem_read32(entry + 4);
        if (dest != 0) mem_write16(dest, (u16)R(0));
        mem_write16(entry, 1);
        R(0) = 0;
    } else if (command == CMD_SLEEP_READY) {
        mem_write32(PM_SLEEP_READY, 1);
    } else if (command == CMD_NOTICE) {
        mem_write32(PM_NOTICE, 1);
    } else if (command == CMD_QUERY_VALUE) {
        const u32 dest = mem_read32(PM_VALUE_DEST);
        if (dest != 0) mem_write32(dest, R(0));
        R(0) = 0;
    }
    CALL(pm_request_done, 0x0200B0D0);
    POP_RETURN(0x0200B0D4);
}

// ---- Sleep --------------------------------------------------------------------------

// r0 = wake-up trigger byte, r1 = key pattern. Announces the sleep, waits
// for the ARM7 to be ready (its 0x60 message also frees the lock), switches
// the LCD off with LED state 2, then sends the sleep request itself without
// taking the lock. Returns 0, or 1 when another request holds the lock.
GUEST_FN(main, 0x0200B0D8, ARM, pm_enter_sleep) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    CALL(pm_try_lock, 0x0200B0E8);
    if (R(0) == 0) {
        R(0) = 1;
        POP_RETURN(0x0200B0F4);
    }
    mem_write32(PM_SLEEP_READY, 0);
    send_retry(ctx, site_, 0x03006000, 0x0200B104);

    const u64 start = guest_wait_begin();
    while (mem_read32(PM_SLEEP_READY) == 0) {
        LOOP_BACK();
        guest_wait_round(start, "power manager to get ready for sleep");
    }
    mem_write32(PM_SLEEP_READY, 0);
    mem_write32(PM_NOTICE, 0);

    R(0) = 0;
    R(1) = 2;
    R(2) = 0;
    R(3) = 1;
    CALL(pm_set_lcd_power_ex, 0x0200B138);
    send_retry(ctx, site_, 0x02006100u | (R(4) & 0xFF), 0x0200B14C);
    send_retry(ctx, site_, 0x01010000u | (R(5) & 0xFFFF), 0x0200B160);
    R(0) = 0;
    POP_RETURN(0x0200B168);
}

// ---- Requests ----------------------------------------------------------------------

// r0 = utility code (24 bits), r1 = callback, r2 = argument.
GUEST_FN(main, 0x0200B16C, ARM, pm_send_utility_async) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (!lock_and_record(ctx, site_, 0x0200B180)) {
        R(0) = 1;
        POP_RETURN(0x0200B18C);
    }
    send_retry(ctx, site_, 0x02006300u | ((R(4) >> 16) & 0xFF), 0x0200B1AC);
    send_retry(ctx, site_, 0x01010000u | (R(4) & 0xFFFF), 0x0200B1C0);
    R(0) = 0;
    POP_RETURN(0x0200B1C8);
}

// r0 = chip register (0-4, not checked), r1 = destination of its u16 value,
// r2 = callback, r3 = argument. The register's read entry is reset first.
GUEST_FN(main, 0x0200B1CC, ARM, pm_read_register_async) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(7) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    if (!lock_and_record(ctx, site_, 0x0200B1E4)) {
        R(0) = 1;
        POP_RETURN(0x0200B1F0);
    }
    mem_write16(PM_READS + 8 * R(4), 0);
    mem_write32(PM_READS + 8 * R(4) + 4, R(7));
    send_retry(ctx, site_, 0x03006500u | R(4), 0x0200B228);
    R(0) = 0;
    POP_RETURN(0x0200B234);
}

GUEST_FN(main, 0x0200B238, ARM, pm_read_register) {
    sync_request(ctx, site_, pm_read_register_async__sym, 2);
    RETURN_TO(pop_regs(ctx, REGS(3, PC)), 0x0200B25C);
}

// r0 = chip register, r1 = value (16 bits), r2 = callback, r3 = argument.
GUEST_FN(main, 0x0200B260, ARM, pm_write_register_async) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(7) = R(1);
    R(5) = R(2);
    R(6) = R(3);
    if (!lock_and_record(ctx, site_, 0x0200B278)) {
        R(0) = 1;
        POP_RETURN(0x0200B284);
    }
    send_retry(ctx, site_, 0x02006400u | R(4), 0x0200B2A0);
    send_retry(ctx, site_, 0x01010000u | (R(7) & 0xFFFF), 0x0200B2B4);
    R(0) = 0;
    POP_RETURN(0x0200B2BC);
}

GUEST_FN(main, 0x0200B2C0, ARM, pm_write_register) {
    sync_request(ctx, site_, pm_write_register_async__sym, 2);
    RETURN_TO(pop_regs(ctx, REGS(3, PC)), 0x0200B2E4);
}

// r0 = LED state 1-3, r1 = callback, r2 = argument; 0xFFFF for any other
// state (nothing sent).
GUEST_FN(main, 0x0200B2E8, ARM, pm_set_led_async) {
    u32 code;
    switch (R(0)) {
    case 1: code = 1; break;
    case 2: code = 3; break;
    case 3: code = 2; break;
    default: R(0) = NO_CODE; RETURN_TO(LR, 0x0200B328);
    }
    PUSH(LR);
    R(0) = code;
    CALL(pm_send_utility_async, 0x0200B334);
    POP_RETURN(0x0200B338);
}

GUEST_FN(main, 0x0200B33C, ARM, pm_set_led) {
    sync_request(ctx, site_, pm_set_led_async__sym, 1);
    RETURN_TO(pop_regs(ctx, REGS(3, PC)), 0x0200B360);
}

// r0 = target (0 the bit-3 backlight, 1 the bit-2 one, 2 both), r1 = on (1)
// or off (0), r2 = callback, r3 = argument; 0xFFFF for any other pair.
GUEST_FN(main, 0x0200B364, ARM, pm_set_backlight_async) {
    u32 code = NO_CODE;
    if (R(1) == 1 || R(1) == 0) {
        const bool on = R(1) == 1;
        switch (R(0)) {
        case 0: code = on ? 6 : 7; break;
        case 1: code = on ? 4 : 5; break;
        case 2: code = on ? 8 : 9; break;
        default: break;
        }
    }
    if (code == NO_CODE) {
        R(0) = NO_CODE;
        RETURN_TO(LR, 0x0200B3C8);
    }
    PUSH(LR);
    R(0) = code;
    R(1) = R(2);
    R(2) = R(3);
    CALL(pm_send_utility_async, 0x0200B3D8);
    POP_RETURN(0x0200B3DC);
}

GUEST_FN(main, 0x0200B3E0, ARM, pm_set_backlight) {
    sync_request(ctx, site_, pm_set_backlight_async__sym, 2);
    RETURN_TO(pop_regs(ctx, REGS(3, PC)), 0x0200B404);
}

// r0 = callback, r1 = argument. After a pause, an LCD that is off gets its
// backlights switched off and is switched back on (retried until its
// minimum off time has passed); then the power-off request.
GUEST_FN(main, 0x0200B408, ARM, pm_power_off_async) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    SP -= 8;  // the two backlight states
    R(0) = POWER_OFF_SPIN;
    CALL(os_spin_wait, 0x0200B420);
    CALL(pm_get_lcd_power, 0x0200B424);
    if (R(0) != 1) {
        // A failed state read leaves both words 0: nothing to switch off.
        mem_write32(SP, 0);
        mem_write32(SP + 4, 0);
        R(0) = SP;
        R(1) = SP + 4;
        CALL(pm_get_backlight_state, 0x0200B440);
        if (mem_read32(SP) != 0) {
            R(0) = 0;
            R(1) = 0;
            CALL(pm_set_backlight, 0x0200B458);
        }
        if (mem_read32(SP + 4) != 0) {
            R(0) = 1;
            R(1) = 0;
            CALL(pm_set_backlight, 0x0200B470);
        }
        R(0) = 1;
        CALL(pm_set_lcd_power, 0x0200B47C);
        while (R(0) == 0) {
            R(0) = POWER_OFF_SPIN;
            CALL(os_spin_wait, 0x0200B488);
            R(0) = 1;
            CALL(pm_set_lcd_power, 0x0200B490);
            LOOP_BACK();
        }
    }
    R(0) = 14;
    R(1) = R(4);
    R(2) = R(5);
    CALL(pm_send_utility_async, 0x0200B4A4);
    SP += 8;
    POP_RETURN(0x0200B4B0);
}

GUEST_FN(main, 0x0200B4B4, ARM, pm_power_off) {
    sync_request(ctx, site_, pm_power_off_async__sym, 0);
    RETURN_TO(pop_regs(ctx, REGS(3, PC)), 0x0200B4D8);
}

// r0 = value: chip register 2 written synchronously.
GUEST_FN(main, 0x0200B4DC, ARM, pm_write_register2) {
    PUSH(3, LR);
    R(1) = R(0) & 0xFFFF;
    R(0) = 2;
    CALL(pm_write_register, 0x0200B4F0);
    POP_RETURN(0x0200B4F0);
}

// r0 = value: chip register 3 written synchronously.
GUEST_FN(main, 0x0200B4F4, ARM, pm_write_register3) {
    PUSH(3, LR);
    R(1) = R(0) & 0xFFFF;
    R(0) = 3;
    CALL(pm_write_register, 0x0200B508);
    POP_RETURN(0x0200B508);
}

// r0 = word for the bit-3 backlight or 0, r1 = word for the bit-2 backlight
// or 0: each gets 1 (on) or 0 from chip register 0. Returns 0, or the
// failed read's result (the words are then left alone).
GUEST_FN(main, 0x0200B50C, ARM, pm_get_backlight_state) {
    PUSH(4, 5, LR);
    SP -= 4;  // the register value (u16)
    R(4) = R(0);
    R(5) = R(1);
    R(0) = 0;
    R(1) = SP;
    CALL(pm_read_register, 0x0200B528);
    if (R(0) == 0) {
        const u32 value = mem_read16(SP);
        if (R(4) != 0) mem_write32(R(4), (value >> 3) & 1);
        if (R(5) != 0) mem_write32(R(5), (value >> 2) & 1);
    }
    SP += 4;
    POP_RETURN(0x0200B564);
}

// r0 = message data: sends it on tag 8, again and again until the FIFO
// takes it. Only the ARM7 draining its FIFO ends a wait for room.
GUEST_FN(main, 0x0200B568, ARM, pm_send_word_retry) {
    PUSH(4, LR);
    R(4) = R(0);
    const u64 start = guest_wait_begin();
    for (;;) {
        R(0) = PM_TAG;
        R(1) = R(4);
        R(2) = 0;
        CALL(pxi_send_word, 0x0200B584);
        if (R(0) == 0) break;
        LOOP_BACK();
        guest_wait_round(start, "FIFO room for a power manager request");
    }
    POP_RETURN(0x0200B590);
}

// ---- LCD power ---------------------------------------------------------------------

// r0 = on (1) or off (0), r1 = LED state to set (0 = leave), r2 = skip the
// minimum off time, r3 = set the LED synchronously. Switching on within 7
// VBlanks of the last switch-off returns 0 and changes nothing; otherwise 1.
GUEST_FN(main, 0x0200B720, THUMB, pm_set_lcd_power_ex) {
    PUSH(4-6, LR);
    R(4) = R(1);  // LED state
    R(5) = R(3);  // synchronously
    if (R(0) == 0) {
        mem_write16(REG_POWCNT1, (u16)(mem_read16(REG_POWCNT1) & ~POWCNT1_LCD));
        mem_write32(PM_LCD_OFF_AT, mem_read32(VBLANK_COUNT));
        if (R(4) != 0) set_led_for_lcd(ctx, site_, R(4), R(5) != 0, 0x0200B746);
        R(0) = 1;
        POP_RETURN(0x0200B754);
    }
    if (R(0) == 1) {
        if (R(2) == 0 && mem_read32(VBLANK_COUNT) - mem_read32(PM_LCD_OFF_AT) <= LCD_MIN_OFF_VBLANKS) {
            R(0) = 0;
            POP_RETURN(0x0200B76A);
        }
        if (R(4) != 0) set_led_for_lcd(ctx, site_, R(4), R(5) != 0, 0x0200B776);
        mem_write16(REG_POWCNT1, (u16)(mem_read16(REG_POWCNT1) | POWCNT1_LCD));
    }
    R(0) = 1;
    POP_RETURN(0x0200B79C);
}

// r0 = on (1) or off (anything else), LED left alone, the minimum off time
// respected.
GUEST_FN(main, 0x0200B7A4, ARM, pm_set_lcd_power) {
    PUSH(3, LR);
    R(0) = R(0) == 1 ? 1 : 0;
    R(1) = 0;
    R(2) = 0;
    R(3) = 1;
    CALL(pm_set_lcd_power_ex, 0x0200B7BC);
    POP_RETURN(0x0200B7C0);
}

GUEST_FN(main, 0x0200B7C4, ARM, pm_get_lcd_power) {
    R(0) = mem_read16(REG_POWCNT1) & POWCNT1_LCD;
    RETURN_TO(LR, 0x0200B7DC);
}

// ---- The value of commands 0x66 and 0x67 ---------------------------------------------

// r0 = value byte, r1 = callback, r2 = argument.
GUEST_FN(main, 0x0200B7E0, ARM, pm_send_value_async) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (!lock_and_record(ctx, site_, 0x0200B7F4)) {
        R(0) = 1;
        POP_RETURN(0x0200B800);
    }
    send_retry(ctx, site_, 0x03006600u | (R(4) & 0xFF), 0x0200B81C);
    R(0) = 0;
    POP_RETURN(0x0200B824);
}

GUEST_FN(main, 0x0200B828, ARM, pm_send_value) {
    sync_request(ctx, site_, pm_send_value_async__sym, 1);
    RETURN_TO(pop_regs(ctx, REGS(3, PC)), 0x0200B84C);
}

// r0 = destination of the u32 value, r1 = callback, r2 = argument.
GUEST_FN(main, 0x0200B850, ARM, pm_query_value_async) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (!lock_and_record(ctx, site_, 0x0200B864)) {
        R(0) = 1;
        POP_RETURN(0x0200B870);
    }
    mem_write32(PM_VALUE_DEST, R(4));
    send_retry(ctx, site_, 0x03006700, 0x0200B88C);
    R(0) = 0;
    POP_RETURN(0x0200B894);
}

GUEST_FN(main, 0x0200B898, ARM, pm_query_value) {
    sync_request(ctx, site_, pm_query_value_async__sym, 1);
    RETURN_TO(pop_regs(ctx, REGS(3, PC)), 0x0200B8BC);
}

// ---- Callback lists (SleepCallback: +0 function, +4 argument, +8 next) ------------

// r0 = address of a list head, r1 = record: the record becomes the head.
GUEST_FN(main, 0x0200B8C0, THUMB, callback_list_prepend) {
    if (R(0) != 0) {
        mem_write32(R(1) + CB_NEXT, mem_read32(R(0)));
        mem_write32(R(0), R(1));
    }
    RETURN_TO(LR, 0x0200B8CA);
}

// r0 = address of a list head, r1 = record: the record goes to the tail. It
// must not already be in a list.
GUEST_FN(main, 0x0200B8CC, THUMB, callback_list_append) {
    if (R(0) != 0) {
        R(2) = mem_read32(R(0));
        if (R(2) == 0) {
            mem_write32(R(1) + CB_NEXT, 0);
            mem_write32(R(0), R(1));
        } else {
            while ((R(3) = mem_read32(R(2) + CB_NEXT)) != 0) {
                R(2) = R(3);
                LOOP_BACK();
            }
            mem_write32(R(1) + CB_NEXT, R(3));
            mem_write32(R(2) + CB_NEXT, R(1));
        }
    }
    RETURN_TO(LR, 0x0200B8F2);
}

// r0 = address of a list head, r1 = record: takes the record out when it is
// in the list. Its own next is left as it was.
GUEST_FN(main, 0x0200B8F4, THUMB, callback_list_remove) {
    if (R(0) == 0) RETURN_TO(LR, 0x0200B8F6);
    R(2) = mem_read32(R(0));  // current
    if (R(2) == 0) RETURN_TO(LR, 0x0200B8FC);
    R(3) = 0;                 // previous
    while (R(2) != R(1)) {
        R(3) = R(2);
        R(2) = mem_read32(R(2) + CB_NEXT);
        if (R(2) == 0) RETURN_TO(LR, 0x0200B90C);
        LOOP_BACK();
    }
    if (R(3) == 0)
        mem_write32(R(0), mem_read32(R(1) + CB_NEXT));
    else
        mem_write32(R(3) + CB_NEXT, mem_read32(R(1) + CB_NEXT));
    RETURN_TO(LR, 0x0200B91E);
}

// r0 = the first record: calls every record's function with its argument,
// in list order; the next record is read after the call.
GUEST_FN(main, 0x0200B920, THUMB, callback_list_run) {
    PUSH(4, LR);
    R(4) = R(0);
    while (R(4) != 0) {
        R(0) = mem_read32(R(4) + CB_ARGUMENT);
        R(1) = mem_read32(R(4) + CB_FUNCTION);
        CALL_REG(R(1), 0x0200B92A | 1u);
        R(4) = mem_read32(R(4) + CB_NEXT);
        LOOP_BACK();
    }
    POP_RETURN(0x0200B932);
}

// The sleep lists' entries: r0 = record; each moves it to r1, loads its
// list's head address into r0 and branches to the list routine, which
// returns straight to the caller.
GUEST_FN(main, 0x0200B934, THUMB, sleep_callback_append_pre) {
    R(1) = R(0);
    R(0) = PM_PRE_SLEEP;
    callback_list_append(ctx);
}

GUEST_FN(main, 0x0200B944, THUMB, sleep_callback_add_pre) {
    R(1) = R(0);
    R(0) = PM_PRE_SLEEP;
    callback_list_prepend(ctx);
}

GUEST_FN(main, 0x0200B954, THUMB, sleep_callback_add_post) {
    R(1) = R(0);
    R(0) = PM_WAKE_UP;
    callback_list_append(ctx);
}

GUEST_FN(main, 0x0200B964, THUMB, sleep_callback_remove_pre) {
    R(1) = R(0);
    R(0) = PM_PRE_SLEEP;
    callback_list_remove(ctx);
}

GUEST_FN(main, 0x0200B974, THUMB, sleep_callback_remove_post) {
    R(1) = R(0);
    R(0) = PM_WAKE_UP;
    callback_list_remove(ctx);
}
