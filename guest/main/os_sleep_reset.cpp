// The two transitions that need the ARM7. Sleep: the pre-sleep callbacks
// run, every interrupt but the FIFO's is masked, the displays go dark, the
// power manager puts the console to sleep with a set of wake-up triggers and
// the processor halts until the ARM7 wakes it; then everything saved comes
// back and the post-sleep callbacks run. Reset: DMA and interrupts stop, a
// parameter word goes into the system area, and the reset command goes to
// the ARM7 on FIFO tag 12; its answer lets the reboot code in ITCM go on.
#include "guest.h"
#include "guest_wait.h"

// Names the sleep and reset sequences use for routines built elsewhere.
GUEST_ALIAS(pm_send_sleep_start, pm_enter_sleep);
GUEST_ALIAS(pm_get_backlight, pm_get_backlight_state);
GUEST_ALIAS(pm_set_lcd_power_request, pm_set_led);
GUEST_ALIAS(pm_request_power_off, pm_power_off);
GUEST_ALIAS(os_reset_final, reset_system_itcm);
GUEST_ALIAS(pxi_init, pxi_init_fifo);

namespace {

enum : u32 {
    PRE_SLEEP_LIST = 0x0205AA8C,
    POST_SLEEP_LIST = 0x0205AA94,

    RESET_ACK = 0x0205AD44,          // u16: the ARM7 answered the reset command
    RESET_CHANNEL_READY = 0x0205AD46,  // u16

    SYS_RESET_PARAMETER = 0x027FFC20,
    SYS_VBLANK_COUNT = 0x027FFC3C,
    SYS_BOOT_TYPE = 0x027FFC40,      // u16
    BOOT_DOWNLOADED = 2,

    REG_DISPCNT_A = 0x04000000,
    REG_DISPCNT_B = 0x04001000,
    REG_IME = 0x04000208,
    REG_IE = 0x04000210,
    REG_IF = 0x04000214,
    DISPCNT_A_OFF = 0xFFFCFFFF,      // display mode 0: off
    DISPCNT_B_OFF = 0xFFFEFFFF,

    IRQ_ALL_SOURCES = 0x3FFFFF,
    IRQ_FIFO_RECV = 0x40000,
    IF_CARD_LINE = 1u << 20,

    TRIGGER_CARD = 1u << 3,
    TRIGGER_EXP_CARTRIDGE = 1u << 4,
    TRIGGER_BACKLIGHT_FIRST = 5,     // bit positions of the backlight states
    TRIGGER_BACKLIGHT_SECOND = 6,
    BACKLIGHT_BOTH = 2,
    WAKE_SETTLE_CYCLES = 0x28E900,   // about 80 ms

    RESET_TAG = 12,
    ARM7 = 1,
    CMD_RESET = 16,
    DMA_CHANNELS = 4,
};

// Waits until the vertical-blank count, which the ARM7 keeps going while
// only the FIFO interrupt is on, differs from `count`; returns the new count.
u32 wait_vblank_count_change(CpuContext *ctx, u32 count) {
    const u64 start = guest_wait_begin();
    u32 now;
    while ((now = mem_read32(SYS_VBLANK_COUNT)) == count) {
        LOOP_BACK();
        guest_wait_round(start, "vertical-blank count before sleep");
    }
    return now;
}

}  // namespace

// r0 = wake-up trigger bits, r1 = key logic, r2 = key pattern.
GUEST_FN(main, 0x0200B594, THUMB, pm_go_sleep) {
    PUSH(4-7, LR);
    R(4) = R(0);          // triggers
    R(5) = R(1) | R(2);   // key word
    const u32 backlights = SP_ALLOC(8);  // first, second backlight state

    R(0) = mem_read32(PRE_SLEEP_LIST);
    CALL(callback_list_run);

    // Only the FIFO interrupt: the ARM7's wake-up comes through it.
    R(7) = mem_read16(REG_IME);
    mem_write16(REG_IME, 0);
    const u32 state = IRQ_DISABLE();
    R(0) = IRQ_ALL_SOURCES;
    CALL(os_disable_irq_mask);
    R(6) = R(0);          // IE before sleep
    R(0) = IRQ_FIFO_RECV;
    CALL(os_set_irq_mask);
    IRQ_RESTORE(state);
    mem_write16(REG_IME, 1);

    // A downloaded program has no card to watch; an absent cartridge cannot
    // be pulled out.
    if ((R(4) & TRIGGER_CARD) && mem_read16(SYS_BOOT_TYPE) == BOOT_DOWNLOADED) R(4) &= ~TRIGGER_CARD;
    if (R(4) & TRIGGER_EXP_CARTRIDGE) {
        CALL(exp_cartridge_present);
        if (R(0) == 0) R(4) &= ~TRIGGER_EXP_CARTRIDGE;
    }

    const u32 display_a = mem_read32(REG_DISPCNT_A);
    const u32 display_b = mem_read32(REG_DISPCNT_B);
    CALL(pm_get_lcd_power);
    const u32 lcd = R(0);
    // A failed state read leaves the words alone: they start as off rather
    // than as whatever the stack held, which would reach the trigger word.
    mem_write32(backlights + 0, 0);
    mem_write32(backlights + 4, 0);
    R(0) = backlights;
    R(1) = backlights + 4;
    CALL(pm_get_backlight);
    R(0) = BACKLIGHT_BOTH;
    R(1) = 0;
    CALL(pm_set_backlight);

    u32 count = wait_vblank_count_change(ctx, mem_read32(SYS_VBLANK_COUNT));
    mem_write32(REG_DISPCNT_A, mem_read32(REG_DISPCNT_A) & DISPCNT_A_OFF);
    mem_write32(REG_DISPCNT_B, mem_read32(REG_DISPCNT_B) & DISPCNT_B_OFF);
    count = wait_vblank_count_change(ctx, count);
    wait_vblank_count_change(ctx, count);

    const u32 triggers = (R(4) | mem_read32(backlights + 4) << TRIGGER_BACKLIGHT_SECOND |
                          mem_read32(backlights + 0) << TRIGGER_BACKLIGHT_FIRST) & 0xFFFF;
    {
        const u64 start = guest_wait_begin();
        for (;;) {
            R(0) = triggers;
            R(1) = R(5) & 0xFFFF;
            CALL(pm_send_sleep_start);
            if (R(0) == 0) break;
            LOOP_BACK();
            guest_wait_round(start, "power manager free for the sleep request");
        }
    }

    // Asleep: the processor halts until the ARM7 raises the FIFO interrupt
    // at wake-up. A wake-up that never comes is reported, not waited out.
    guest_wait_halt(guest_wait_begin(), "wake-up from sleep");
    CALL(os_halt);

    R(0) = WAKE_SETTLE_CYCLES;
    CALL(os_spin_wait);
    const bool card_removed = (R(4) & TRIGGER_CARD) && (mem_read32(REG_IF) & IF_CARD_LINE);

    if (!card_removed) {
        if (lcd == 1) {
            R(0) = 1;
            R(1) = 1;
            R(2) = 1;
            R(3) = 1;
            CALL(pm_set_lcd_power_ex);
        } else {
            R(0) = 1;
            CALL(pm_set_lcd_power_request);
        }
        mem_write32(REG_DISPCNT_A, display_a);
        mem_write32(REG_DISPCNT_B, display_b);
    }

    const u32 state2 = IRQ_DISABLE();
    R(0) = R(6);
    CALL(os_set_irq_mask);
    IRQ_RESTORE(state2);
    mem_write16(REG_IME, (u16)R(7));

    if (card_removed) CALL(pm_request_power_off);

    R(0) = mem_read32(POST_SLEEP_LIST);
    CALL(callback_list_run);
    SP_FREE(8);
    POP_RETURN();
}

// Once: the FIFO layer, a wait until the ARM7 listens on tag 12, then our
// receiver for its answers.
GUEST_FN(main, 0x0200EEE4, ARM, os_init_reset_channel) {
    PUSH(LR);
    if (mem_read16(RESET_CHANNEL_READY) != 0) POP_RETURN();
    mem_write16(RESET_CHANNEL_READY, 1);
    CALL(pxi_init);
    const u64 start = guest_wait_begin();
    for (;;) {
        R(0) = RESET_TAG;
        R(1) = ARM7;
        CALL(pxi_is_callback_ready);
        if (R(0) != 0) break;
        LOOP_BACK();
        guest_wait_round(start, "ARM7 to listen on the reset tag");
    }
    R(0) = RESET_TAG;
    R(1) = FN_PTR(os_reset_channel_callback);
    CALL(pxi_set_fifo_callback);
    POP_RETURN();
}

// r0 = tag, r1 = data, r2 = flag: the ARM7's answer to the reset command;
// anything else on this tag is a fault that stops the program.
GUEST_FN(main, 0x0200EF38, ARM, os_reset_channel_callback) {
    PUSH(LR);
    if (((R(1) >> 8) & 0x7F) == CMD_RESET)
        mem_write16(RESET_ACK, 1);
    else
        CALL(os_terminate);
    POP_RETURN();
}

// r0 = command: sent on tag 12, again until the FIFO takes it.
GUEST_FN(main, 0x0200EF6C, ARM, os_send_reset_command) {
    PUSH(4, LR);
    R(4) = R(0);
    const u64 start = guest_wait_begin();
    for (;;) {
        R(0) = RESET_TAG;
        R(1) = R(4) << 8;
        R(2) = 0;
        CALL(pxi_send_word);
        if (R(0) == 0) break;
        LOOP_BACK();
        guest_wait_round(start, "FIFO room for the reset command");
    }
    POP_RETURN();
}

// r0 = parameter left for the restarted program. Does not return.
GUEST_FN(main, 0x0200EF98, ARM, os_reset_system) {
    PUSH(4, LR);
    R(4) = R(0);
    if (mem_read16(SYS_BOOT_TYPE) == BOOT_DOWNLOADED) CALL(os_terminate);
    CALL(os_get_lock_id);
    R(0) &= 0xFFFF;
    CALL(card_lock_rom);
    for (u32 channel = 0; channel < DMA_CHANNELS; channel++) {
        LOOP_BACK();
        R(0) = channel;
        CALL(dma_stop);
    }
    R(0) = IRQ_FIFO_RECV;
    CALL(os_set_irq_mask);
    R(0) = 0xFFFFFFFF;
    CALL(os_reset_irq_request);
    mem_write32(SYS_RESET_PARAMETER, R(4));
    R(0) = CMD_RESET;
    CALL(os_send_reset_command);
    CALL(os_reset_final);
    POP_RETURN();
}
