// What the firmware and the ARM7 leave in the system area at the top of main
// memory: the console's hardware address, the owner's settings and a handful
// of fast-changing values that seed random number generators. Beside them
// the record of which lock id owns each of the nine VRAM banks, through
// which the graphics layer gives its banks back.
#include "guest.h"

namespace {

enum : u32 {
    // System area (firmware copy and ARM7-maintained words).
    SYS_VBLANK_COUNT = 0x027FFC3C,
    SYS_FAVOURITE_COLOUR = 0x027FFC82,
    SYS_BIRTH_MONTH = 0x027FFC83,
    SYS_BIRTH_DAY = 0x027FFC84,
    SYS_NICKNAME = 0x027FFC86,
    SYS_NICKNAME_LENGTH = 0x027FFC9A,
    SYS_MESSAGE = 0x027FFC9C,
    SYS_MESSAGE_LENGTH = 0x027FFCD0,
    SYS_LANGUAGE = 0x027FFCE4,
    SYS_HW_ADDRESS = 0x027FFCF4,
    SYS_HW_ADDRESS_LOW = 0x027FFCF8,
    SYS_ARM7_WORD_A = 0x027FFDE8,
    SYS_ARM7_WORD_B = 0x027FFDEC,
    SYS_ARM7_F90 = 0x027FFF90,
    SYS_ARM7_F94 = 0x027FFF94,
    SYS_ARM7_F98 = 0x027FFF98,
    SYS_EXT_KEYS = 0x027FFFA8,
    SYS_ARM7_FAA = 0x027FFFAA,
    SYS_ARM7_FAC = 0x027FFFAC,

    HW_ADDRESS_SIZE = 6,
    NICKNAME_BYTES = 20,
    MESSAGE_BYTES = 52,

    // OwnerInfo
    OI_LANGUAGE = 0,
    OI_COLOUR = 1,
    OI_BIRTH_MONTH = 2,
    OI_BIRTH_DAY = 3,
    OI_NICKNAME = 4,
    OI_NICKNAME_END = 24,
    OI_NICKNAME_LENGTH = 26,
    OI_MESSAGE = 28,
    OI_MESSAGE_END = 80,
    OI_MESSAGE_LENGTH = 82,

    TICK_OVERFLOWS = 0x0205AD1C,  // u64: low word, then high word

    REG_VCOUNT = 0x04000006,
    REG_KEYINPUT = 0x04000130,
    REG_GXSTAT = 0x04000600,

    // VRAM bank owners: bit b of the mask set while bank b has an owner.
    VRAM_BUSY_MASK = 0x0205AD48,
    VRAM_OWNERS = 0x0205AD4C,  // 9 x u16 lock id, 0 = none
    VRAM_BANKS = 9,
    VRAM_ALL_BANKS = 0x1FF,
};

}  // namespace

// r0 = 6-byte destination: the hardware address, copied by a tail call.
GUEST_FN(main, 0x0200F014, ARM, os_get_mac_address) {
    R(1) = R(0);
    R(0) = SYS_HW_ADDRESS;
    R(2) = HW_ADDRESS_SIZE;
    TAIL(cpu_copy8);
}

// r0 = OwnerInfo: the owner's settings, the two texts with a zero unit
// behind them.
GUEST_FN(main, 0x0200F030, ARM, os_get_owner_info) {
    PUSH(4, LR);
    R(4) = R(0);
    mem_write8(R(4) + OI_LANGUAGE, (u8)(mem_read16(SYS_LANGUAGE) & 7));
    mem_write8(R(4) + OI_COLOUR, (u8)(mem_read8(SYS_FAVOURITE_COLOUR) & 0x0F));
    mem_write8(R(4) + OI_BIRTH_MONTH, mem_read8(SYS_BIRTH_MONTH));
    mem_write8(R(4) + OI_BIRTH_DAY, mem_read8(SYS_BIRTH_DAY));
    mem_write16(R(4) + OI_NICKNAME_LENGTH, mem_read8(SYS_NICKNAME_LENGTH));
    mem_write16(R(4) + OI_MESSAGE_LENGTH, mem_read8(SYS_MESSAGE_LENGTH));
    R(0) = SYS_NICKNAME;
    R(1) = R(4) + OI_NICKNAME;
    R(2) = NICKNAME_BYTES;
    CALL(cpu_copy16);
    R(0) = SYS_MESSAGE;
    R(1) = R(4) + OI_MESSAGE;
    R(2) = MESSAGE_BYTES;
    CALL(cpu_copy16);
    mem_write16(R(4) + OI_NICKNAME_END, 0);
    mem_write16(R(4) + OI_MESSAGE_END, 0);
    POP_RETURN();
}

// No bank has an owner.
GUEST_FN(main, 0x0200F0BC, ARM, os_init_vram_owner) {
    mem_write32(VRAM_BUSY_MASK, 0);
    for (u32 bank = 0; bank < VRAM_BANKS; bank++) {
        LOOP_BACK();
        mem_write16(VRAM_OWNERS + 2 * bank, 0);
    }
    RETURN();
}

// r0 = bank mask, r1 = lock id: the banks of the mask that this id owns lose
// their owner, highest bank first. Other owners' banks stay theirs.
GUEST_FN(main, 0x0200F0F0, ARM, os_release_vram_banks) {
    PUSH(4-7, LR);
    R(5) = R(0);
    R(4) = R(1);
    R(6) = IRQ_DISABLE();
    R(5) = R(5) & VRAM_ALL_BANKS & mem_read32(VRAM_BUSY_MASK);
    while (R(5) != 0) {
        LOOP_BACK();
        R(0) = R(5);
        CALL(count_leading_zeros);
        R(7) = 31 - R(0);  // the highest bank left in the mask
        R(5) &= ~lsl_reg(1, R(7));
        const u32 owner = VRAM_OWNERS + 2 * R(7);
        if (mem_read16(owner) == R(4)) {
            mem_write16(owner, 0);
            mem_write32(VRAM_BUSY_MASK, mem_read32(VRAM_BUSY_MASK) & ~lsl_reg(1, R(7)));
        }
    }
    IRQ_RESTORE(R(6));
    POP_RETURN();
}

// r0 = 8 words: samples of counters and ARM7-maintained values, taken
// without masking interrupts (they only seed random number generators).
GUEST_FN(main, 0x0200F178, ARM, os_get_low_entropy_data) {
    PUSH(4, LR);
    R(4) = R(0);
    const u32 line = mem_read16(REG_VCOUNT);
    CALL(os_get_tick_lo);
    mem_write32(R(4) + 0, (line << 16) | R(0));
    mem_write32(R(4) + 4, (mem_read16(SYS_HW_ADDRESS_LOW) << 16) ^ mem_read32(TICK_OVERFLOWS));
    u32 w2 = mem_read32(SYS_HW_ADDRESS) ^ mem_read32(TICK_OVERFLOWS + 4) ^ mem_read32(SYS_VBLANK_COUNT);
    mem_write32(R(4) + 8, w2);
    w2 ^= mem_read32(REG_GXSTAT);
    mem_write32(R(4) + 8, w2);
    mem_write32(R(4) + 12, mem_read32(SYS_ARM7_WORD_A));
    mem_write32(R(4) + 16, mem_read32(SYS_ARM7_WORD_B));
    mem_write32(R(4) + 20, (mem_read16(SYS_ARM7_F94) << 16) ^ mem_read32(SYS_ARM7_F90));
    mem_write32(R(4) + 24, (mem_read16(SYS_ARM7_FAA) << 16) | mem_read16(SYS_ARM7_FAC));
    mem_write32(R(4) + 28,
                (mem_read16(SYS_ARM7_F98) << 16) | mem_read16(REG_KEYINPUT) | mem_read16(SYS_EXT_KEYS));
    POP_RETURN();
}
