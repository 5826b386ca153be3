// The CPU's memory routines: fill and copy by byte, halfword and word, the
// fast block fill and copy, fixed-size copies of matrices and tables, the
// writers that stream words into a hardware port, an atomic swap and the
// shared-WRAM control. Palettes, OAM and VRAM drop 8-bit stores, so the byte
// routines work in halfwords and words only and merge edge bytes into
// their halfword.
//
// Argument order differs across the family and callers depend on it: the
// halfword and word fills take (value, destination, size), the byte fill
// (destination, value, size), every copy (source, destination, size); sizes
// are in bytes.
#include "guest.h"

namespace {

enum : u32 {
    REG_WRAMCNT = 0x04000247,
};

// ldmia src!, {n words}; stmia dst!, {n words}
void copy_words(u32 &src, u32 &dst, u32 n) {
    u32 v[8];
    for (u32 i = 0; i < n; i++) v[i] = mem_read32(src + 4 * i);
    for (u32 i = 0; i < n; i++) mem_write32(dst + 4 * i, v[i]);
    src += 4 * n;
    dst += 4 * n;
}

// A halfword whose low (or high) byte is replaced, the other kept.
void merge_low_byte(u32 address, u32 byte) {
    mem_write16(address, (u16)((mem_read16(address) & 0xFF00) | (byte & 0xFF)));
}
void merge_high_byte(u32 address, u32 byte) {
    mem_write16(address, (u16)((mem_read16(address) & 0x00FF) | (byte << 8)));
}

}  // namespace

// r0 = source, r1 = port window: four groups of three words to r1, r1 + 4,
// r1 + 8 (the 4x3 matrix commands end here).
GUEST_FN(main, 0x020071CC, ARM, cpu_send_12_words) {
    for (u32 group = 0; group < 4; group++) {
        const u32 a = mem_read32(R(0)), b = mem_read32(R(0) + 4), c = mem_read32(R(0) + 8);
        R(0) += 12;
        mem_write32(R(1), a);
        mem_write32(R(1) + 4, b);
        mem_write32(R(1) + 8, c);
    }
    RETURN_TO(LR, 0x020071EC);
}

// r0 = source, r1 = port window: two groups of eight words to r1 ... r1 + 28.
GUEST_FN(main, 0x020071F0, ARM, cpu_send_16_words) {
    for (u32 group = 0; group < 2; group++) {
        u32 port = R(1);
        copy_words(R(0), port, 8);
    }
    RETURN_TO(LR, 0x02007208);
}

// r0 = shared-WRAM allocation between the processors (one 8-bit store).
GUEST_FN(main, 0x0200720C, ARM, cpu_set_wram_control) {
    mem_write8(REG_WRAMCNT, R(0));
    RETURN_TO(LR, 0x02007214);
}
GUEST_ALIAS(wramcnt_set, cpu_set_wram_control);

// r0 = value, r1 = destination, r2 = size: halfword stores while the offset
// is below the size (an odd size stores one halfword more).
GUEST_FN(main, 0x020078C0, ARM, cpu_fill16) {
    for (R(12) = 0; (i32)R(12) < (i32)R(2); R(12) += 2) {
        LOOP_BACK();
        mem_write16(R(1) + R(12), R(0));
    }
    RETURN_TO(LR, 0x020078D4);
}

// r0 = source, r1 = destination, r2 = size: halfword copies.
GUEST_FN(main, 0x020078D8, ARM, cpu_copy16) {
    for (R(12) = 0; (i32)R(12) < (i32)R(2); R(12) += 2) {
        LOOP_BACK();
        mem_write16(R(1) + R(12), mem_read16(R(0) + R(12)));
    }
    RETURN_TO(LR, 0x020078F0);
}

// r0 = value, r1 = destination, r2 = size: word stores while the address is
// below destination + size.
GUEST_FN(main, 0x020078F4, ARM, cpu_fill32) {
    R(12) = R(1) + R(2);
    while ((i32)R(1) < (i32)R(12)) {
        LOOP_BACK();
        mem_write32(R(1), R(0));
        R(1) += 4;
    }
    RETURN_TO(LR, 0x02007904);
}

// r0 = source, r1 = destination, r2 = size: word copies.
GUEST_FN(main, 0x02007908, ARM, cpu_copy32) {
    R(12) = R(1) + R(2);
    while ((i32)R(1) < (i32)R(12)) {
        LOOP_BACK();
        mem_write32(R(1), mem_read32(R(0)));
        R(0) += 4;
        R(1) += 4;
    }
    RETURN_TO(LR, 0x0200791C);
}

// r0 = source, r1 = port, r2 = size: every word to the same port address.
GUEST_FN(main, 0x02007920, ARM, cpu_send32) {
    R(12) = R(0) + R(2);
    while ((i32)R(0) < (i32)R(12)) {
        LOOP_BACK();
        R(2) = mem_read32(R(0));
        R(0) += 4;
        mem_write32(R(1), R(2));
    }
    RETURN_TO(LR, 0x02007934);
}
GUEST_ALIAS(cpu_copy_to_port32, cpu_send32);

// r0 = value, r1 = destination, r2 = size: 32-byte blocks of eight stores,
// then single words.
GUEST_FN(main, 0x02007938, ARM, cpu_fill_fast) {
    PUSH(4-9);
    R(12) = R(1) + R(2);
    R(2) = R(1) + (R(2) & ~31u);
    while ((i32)R(1) < (i32)R(2)) {
        LOOP_BACK();
        for (u32 i = 0; i < 8; i++) mem_write32(R(1) + 4 * i, R(0));
        R(1) += 32;
    }
    while ((i32)R(1) < (i32)R(12)) {
        LOOP_BACK();
        mem_write32(R(1), R(0));
        R(1) += 4;
    }
    POP();
    RETURN_TO(LR, 0x02007980);
}

// r0 = source, r1 = destination, r2 = size: 32-byte blocks of eight loads
// and eight stores, then single words.
GUEST_FN(main, 0x02007984, ARM, cpu_copy_fast) {
    PUSH(4-10);
    R(12) = R(1) + R(2);
    R(2) = R(1) + (R(2) & ~31u);
    while ((i32)R(1) < (i32)R(2)) {
        LOOP_BACK();
        copy_words(R(0), R(1), 8);
    }
    while ((i32)R(1) < (i32)R(12)) {
        LOOP_BACK();
        copy_words(R(0), R(1), 1);
    }
    POP();
    RETURN_TO(LR, 0x020079B8);
}

// r0 = source, r1 = destination: 32 bytes (3 + 3 + 2 words).
GUEST_FN(main, 0x020079BC, ARM, cpu_copy_8_words) {
    copy_words(R(0), R(1), 3);
    copy_words(R(0), R(1), 3);
    copy_words(R(0), R(1), 2);
    RETURN_TO(LR, 0x020079D4);
}

// r0 = source, r1 = destination: a 3x3 matrix, 36 bytes.
GUEST_FN(main, 0x020079D8, ARM, mtx_copy33) {
    for (u32 g = 0; g < 3; g++) copy_words(R(0), R(1), 3);
    RETURN_TO(LR, 0x020079F0);
}

// r0 = source, r1 = destination: a 4x3 matrix, 48 bytes.
GUEST_FN(main, 0x020079F4, ARM, mtx_copy43) {
    for (u32 g = 0; g < 4; g++) copy_words(R(0), R(1), 3);
    RETURN_TO(LR, 0x02007A14);
}

// r0 = source, r1 = destination: a 4x4 matrix, 64 bytes.
GUEST_FN(main, 0x02007A18, ARM, mtx_copy44) {
    for (u32 g = 0; g < 4; g++) copy_words(R(0), R(1), 3);
    copy_words(R(0), R(1), 4);
    RETURN_TO(LR, 0x02007A40);
}
GUEST_ALIAS(mtx44_copy, mtx_copy44);

// r0 = destination, r1 = byte value, r2 = size: any alignment, only
// halfword and word stores; edge bytes are merged into their halfword.
GUEST_FN(main, 0x02007A44, ARM, cpu_fill8) {
    u32 dst = R(0), value = R(1), size = R(2);
    if (size == 0) RETURN_TO(LR, 0x02007A48);
    if (dst & 1) {
        merge_high_byte(dst - 1, value);
        dst += 1;
        size -= 1;
        if (size == 0) RETURN_TO(LR, 0x02007A6C);
    }
    if (size >= 2) {
        value |= value << 8;
        if (dst & 2) {
            mem_write16(dst, value);
            dst += 2;
            size -= 2;
            if (size == 0) RETURN_TO(LR, 0x02007A8C);
        }
        value |= value << 16;
        const u32 words = size & ~3u;
        if (words != 0) {
            size &= 3;
            const u32 end = dst + words;
            while (dst < end) {
                LOOP_BACK();
                mem_write32(dst, value);
                dst += 4;
            }
        }
        if (size & 2) {
            mem_write16(dst, value);
            dst += 2;
        }
    }
    if (size & 1) merge_low_byte(dst, value);
    RETURN_TO(LR, 0x02007AD4);
}

// r0 = source, r1 = destination, r2 = size: any alignment of either, only
// halfword and word accesses, low to high. A source of the other parity is
// shifted through a carried byte; edge bytes are merged into their halfword.
GUEST_FN(main, 0x02007AD8, ARM, cpu_copy8) {
    u32 src = R(0), dst = R(1), size = R(2);
    if (size == 0) RETURN_TO(LR, 0x02007ADC);
    if (dst & 1) {
        const u32 h = mem_read16(src & ~1u);
        merge_high_byte(dst - 1, (src & 1) ? h >> 8 : h & 0xFF);
        src += 1;
        dst += 1;
        size -= 1;
        if (size == 0) RETURN_TO(LR, 0x02007B14);
    }
    if ((src ^ dst) & 1) {
        src &= ~1u;
        u32 carry = mem_read16(src) >> 8;
        src += 2;
        u32 before = size;
        size -= 2;
        while (before >= 2) {
            LOOP_BACK();
            const u32 h = mem_read16(src);
            src += 2;
            mem_write16(dst, carry | h << 8);
            dst += 2;
            carry = h >> 8;
            before = size;
            size -= 2;
        }
        if (size & 1) merge_low_byte(dst, carry);
        RETURN_TO(LR, 0x02007B80);
    }
    if ((src ^ dst) & 2) {
        const u32 pairs = size & ~1u;
        if (size >= 2) {
            size -= pairs;
            const u32 end = dst + pairs;
            while (dst < end) {
                LOOP_BACK();
                mem_write16(dst, mem_read16(src));
                src += 2;
                dst += 2;
            }
        }
    } else if (size >= 2) {
        if (dst & 2) {
            mem_write16(dst, mem_read16(src));
            src += 2;
            dst += 2;
            size -= 2;
            if (size == 0) RETURN_TO(LR, 0x02007BB8);
        }
        const u32 words = size & ~3u;
        if (words != 0) {
            size &= 3;
            const u32 end = dst + words;
            while (dst < end) {
                LOOP_BACK();
                mem_write32(dst, mem_read32(src));
                src += 4;
                dst += 4;
            }
        }
        if (size & 2) {
            mem_write16(dst, mem_read16(src));
            src += 2;
            dst += 2;
        }
    }
    if (size & 1) merge_low_byte(dst, mem_read16(src));
    RETURN_TO(LR, 0x02007C04);
}

// r0 = destination: nine zero words (a 3x3 matrix).
GUEST_FN(main, 0x02007C08, THUMB, mtx_zero33) {
    for (u32 i = 0; i < 9; i++) mem_write32(R(0) + 4 * i, 0);
    RETURN_TO(LR, 0x02007C14);
}

// r0 = new word, r1 = address: swaps them in one bus operation (nothing runs
// between the read and the write); returns the previous word.
GUEST_FN(main, 0x02007C18, ARM, cpu_swap32) {
    const u32 previous = mem_read32(R(1));
    mem_write32(R(1), R(0));
    R(0) = previous;
    RETURN_TO(LR, 0x02007C1C);
}
