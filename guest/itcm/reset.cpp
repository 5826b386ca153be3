// The system reset, run from fast instruction memory because it overwrites
// main memory: both processors' programs are read again from the card with
// polled reads, the system words at the top of main memory are cleared, a
// handshake with the ARM7 on the sync register, and the ARM9 jumps to its
// entry point as after power-on.
#include "guest.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    RESET_REPLY_FLAG = 0x0205AD44,  // u16, set when the ARM7 answered the reset request
    RELOAD_BASE = 0x027FFC2C,       // card offset of the image to reload
    HEADER_COPY = 0x027FFE00,       // the cartridge header, 0x160 bytes
    HEADER_SIZE = 0x160,
    HDR_ARM9_ROM = 0x20,
    HDR_ARM9_ENTRY = 0x24,
    HDR_ARM9_LOAD = 0x28,
    HDR_ARM9_SIZE = 0x2C,
    HDR_ARM7_ROM = 0x30,
    HDR_ARM7_LOAD = 0x38,
    HDR_ARM7_SIZE = 0x3C,
    HDR_CARD_CONTROL = 0x60,
    SECURE_AREA_END = 0x8000,       // the card gives nothing below this with a normal read

    IRQ_ENTRY_WORD = 0x027E3FFC,
    KEPT_SYSTEM_WORD = 0x027FFD9C,
    BOOT_REGISTERS = 0x027FFF80,    // r0-r10 for the entry point

    REG_IPCSYNC = 0x04000180,
    REG_AUXSPICNT_HIGH = 0x040001A1,
    REG_ROMCTRL = 0x040001A4,
    REG_CARDCMD = 0x040001A8,
    REG_IME = 0x04000208,
    REG_CARD_DATA = 0x04100010,

    ROMCTRL_READY = 1u << 23,
    ROMCTRL_BUSY = 1u << 31,
    CARD_BLOCK = 0x200,
};

}  // namespace

// Waits for the ARM7's answer to the reset request, then reloads both
// programs and restarts the ARM9. Does not return.
GUEST_FN(itcm, 0x01FFA640, ARM, reset_system_itcm) {
    const u64 start = guest_wait_begin();
    while (mem_read16(RESET_REPLY_FLAG) == 0) {
        LOOP_BACK();
        guest_wait_round(start, "answer to the reset request");
    }
    mem_write16(REG_IME, 0);
    CALL(reset_reload_programs, 0x01FFA664);
    CALL(reset_enter_entry, 0x01FFA668);
    RETURN_TO(LR, 0x01FFA668);
}

// Interrupts off and the entry routine gone, a two-step handshake with the
// ARM7 around the clearing of the system words, then a jump to the ARM9
// entry point with r0-r10 from the (cleared) boot register block.
GUEST_FN(itcm, 0x01FFA674, ARM, reset_enter_entry) {
    mem_write32(REG_IME, 0x04000000);
    mem_write32(IRQ_ENTRY_WORD, 0);

    u64 start = guest_wait_begin();
    while ((mem_read16(REG_IPCSYNC) & 0xF) != 1) {
        LOOP_BACK();
        guest_wait_round(start, "ARM7 ready for the reset");
    }
    mem_write16(REG_IPCSYNC, 0x100);

    R(4) = mem_read32(KEPT_SYSTEM_WORD);
    R(0) = 0;
    R(1) = 0x027FFD80;
    R(2) = 0x80;
    CALL(reset_fill_words, 0x01FFA6B4);
    mem_write32(KEPT_SYSTEM_WORD, R(4));
    R(0) = 0;
    R(1) = 0x027FFF80;
    R(2) = 0x18;
    CALL(reset_fill_words, 0x01FFA6C8);
    mem_write16(0x027FFF98, 0);
    R(0) = 0;
    R(1) = 0x027FFF9C;
    R(2) = 100;
    CALL(reset_fill_words, 0x01FFA6E0);

    start = guest_wait_begin();
    while ((mem_read16(REG_IPCSYNC) & 0xF) == 1) {
        LOOP_BACK();
        guest_wait_round(start, "ARM7 done with the reset");
    }
    mem_write16(REG_IPCSYNC, 0);

    for (u32 i = 0; i <= 10; i++) R(i) = mem_read32(BOOT_REGISTERS + 4 * i);
    R(11) = 0;
    LR = mem_read32(HEADER_COPY + HDR_ARM9_ENTRY);
    RETURN_TO(LR, 0x01FFA73C);
}

// r0 = value, r1 = destination, r2 = size in bytes (a multiple of 4); r1
// ends at the end address.
GUEST_FN(itcm, 0x01FFA740, ARM, reset_fill_words) {
    R(12) = R(1) + R(2);
    while ((i32)R(1) < (i32)R(12)) {
        mem_write32(R(1), R(0));
        R(1) += 4;
        LOOP_BACK();
    }
    RETURN_TO(LR, 0x01FFA750);
}

// Reads both processors' programs again from the card, at offsets relative
// to the reload base, after a fresh header copy when the base lies beyond
// the secure area.
GUEST_FN(itcm, 0x01FFA754, ARM, reset_reload_programs) {
    push_regs(ctx, REGS(4-10, LR));  // r4-r10, lr
    R(4) = mem_read32(RELOAD_BASE);
    if (R(4) >= SECURE_AREA_END) {
        R(0) = R(4);
        R(1) = HEADER_COPY;
        R(2) = HEADER_SIZE;
        CALL(card_read_polled, 0x01FFA770);
    }
    R(5) = mem_read32(HEADER_COPY + HDR_ARM9_ROM);
    R(6) = mem_read32(HEADER_COPY + HDR_ARM9_LOAD);
    R(7) = mem_read32(HEADER_COPY + HDR_ARM9_SIZE);
    R(8) = mem_read32(HEADER_COPY + HDR_ARM7_ROM);
    R(9) = mem_read32(HEADER_COPY + HDR_ARM7_LOAD);
    R(10) = mem_read32(HEADER_COPY + HDR_ARM7_SIZE);

    CALL(irq_disable, 0x01FFA78C);
    push_regs(ctx, REGS(0));
    CALL(dc_store_all, 0x01FFA794);
    CALL(dc_invalidate_all, 0x01FFA798);
    pop_regs(ctx, REGS(0));
    CALL(irq_restore, 0x01FFA7A0);
    CALL(ic_invalidate_all, 0x01FFA7A4);
    CALL(wb_drain, 0x01FFA7A8);

    // Nothing below the secure area's end can be read: start there instead.
    R(0) = R(4) + R(5);
    if (R(0) < SECURE_AREA_END) {
        R(1) = SECURE_AREA_END - R(0);
        R(6) += R(1);
        R(7) -= R(1);
        R(0) = SECURE_AREA_END;
    }
    R(1) = R(6);
    R(2) = R(7);
    CALL(card_read_polled, 0x01FFA7D8);
    R(0) = R(4) + R(8);
    R(1) = R(9);
    R(2) = R(10);
    CALL(card_read_polled, 0x01FFA7E8);
    RETURN_TO(pop_regs(ctx, REGS(4-10, PC)), 0x01FFA7F8);
}

// r0 = card byte offset, r1 = destination, r2 = length in bytes. Reads whole
// 0x200-byte blocks with the normal read command and keeps the words that
// fall inside [offset, offset + length).
GUEST_FN(itcm, 0x01FFA7FC, ARM, card_read_polled) {
    const u32 offset = R(0);
    const u32 destination = R(1);
    const i32 length = (i32)R(2);
    const u32 control = (mem_read32(HEADER_COPY + HDR_CARD_CONTROL) & 0xF8FFFFFF) | 0xA1000000;
    i32 index = -(i32)(offset & (CARD_BLOCK - 1));

    while (mem_read32(REG_ROMCTRL) & ROMCTRL_BUSY) LOOP_BACK();
    mem_write8(REG_AUXSPICNT_HIGH, 0x80);
    if (index >= length) RETURN_TO(LR, 0x01FFA83C);

    u32 block = offset & ~(CARD_BLOCK - 1);
    do {
        mem_write8(REG_CARDCMD + 0, 0xB7);
        mem_write8(REG_CARDCMD + 1, (u8)(block >> 24));
        mem_write8(REG_CARDCMD + 2, (u8)(block >> 16));
        mem_write8(REG_CARDCMD + 3, (u8)(block >> 8));
        mem_write8(REG_CARDCMD + 4, (u8)block);
        mem_write8(REG_CARDCMD + 5, 0);
        mem_write8(REG_CARDCMD + 6, 0);
        mem_write8(REG_CARDCMD + 7, 0);
        mem_write32(REG_ROMCTRL, control);
        for (;;) {
            const u32 status = mem_read32(REG_ROMCTRL);
            if (status & ROMCTRL_READY) {
                const u32 word = mem_read32(REG_CARD_DATA);
                if (index >= 0 && index < length) mem_write32(destination + (u32)index, word);
                index += 4;
            }
            if (!(status & ROMCTRL_BUSY)) break;
            LOOP_BACK();
        }
        block += CARD_BLOCK;
        LOOP_BACK();
    } while (index < length);
    RETURN_TO(LR, 0x01FFA8D0);
}
