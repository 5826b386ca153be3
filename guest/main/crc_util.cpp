// Small utilities with no state of their own: a 32-bit bit count, table
// CRC-8 / CRC-16 / CRC-32 (tables built by the caller from a polynomial),
// the 16-bit and 8-bit ones'-complement checksums, and a quick sort that
// keeps its pending ranges on a small explicit stack instead of recursing.
#include "guest.h"

namespace {

// Number of significant bits: 32 minus the leading zeros.
inline u32 bitlen(u32 v) { return v ? 32 - (u32)__builtin_clz(v) : 0; }

inline u32 fold16(u32 s) { return (s & 0xFFFF) + (s >> 16); }

// The sum of the 16-bit little-endian words of a block, folded to 16 bits,
// before any byte swap or complement. `odd_high` says how a first byte at an
// odd address counts: as a high byte (16-bit checksum) or a low byte (8-bit
// checksum). Returns the folded sum; *odd tells whether the block was odd.
u32 ones_sum(CpuContext *ctx, u32 data, i32 len, bool odd_high, bool *odd) {
    u32 s = 0;
    *odd = false;
    // An empty block has no first byte to take, odd address or not.
    if ((data & 1) && len > 0) {
        const u32 b = mem_read8(data);
        s = odd_high ? b << 8 : b;
        data += 1;
        len -= 1;
        *odd = true;
    }
    // Fold after every 128 KiB so the 32-bit sum cannot overflow.
    while (len >= 0x20000) {
        for (u32 n = 0; n < 0x10000; n++) {
            s += mem_read16(data);
            data += 2;
            LOOP_BACK();
        }
        len -= 0x20000;
        s = fold16(fold16(s)) & 0xFFFF;
        LOOP_BACK();
    }
    for (i32 n = len >> 1; n > 0; n--) {
        s += mem_read16(data);
        data += 2;
        LOOP_BACK();
    }
    if (len > 0 && (len & 1)) s += mem_read8(data);
    return fold16(fold16(s));
}

// Exchanges two elements: word by word when the size is a multiple of 4
// (such elements are word aligned), else byte by byte.
void swap_elements(CpuContext *ctx, u32 a, u32 b, u32 size) {
    if ((size & 3) == 0) {
        for (u32 k = 0; k < size; k += 4) {
            const u32 t = mem_read32(a + k);
            mem_write32(a + k, mem_read32(b + k));
            mem_write32(b + k, t);
            LOOP_BACK();
        }
    } else {
        for (u32 k = 0; k < size; k++) {
            const u8 t = mem_read8(a + k);
            mem_write8(a + k, mem_read8(b + k));
            mem_write8(b + k, t);
            LOOP_BACK();
        }
    }
}

}  // namespace

// ---- Bit count --------------------------------------------------------------

// r0 = value: the number of 1 bits.
GUEST_FN(main, 0x0200B984, ARM, util_bit_count) {
    u32 x = R(0);
    x = x - ((x >> 1) & 0x55555555);
    x = (x & 0x33333333) + ((x >> 2) & 0x33333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F;
    x = x + (x >> 8);
    R(0) = (x + (x >> 16)) & 0xFF;
    RETURN_TO(LR, 0x0200B9C4);
}

// ---- CRC tables ---------------------------------------------------------------

// r0 = table of 256 bytes, r1 = polynomial; most significant bit first.
GUEST_FN(main, 0x0200B9C8, ARM, util_crc8_init_table) {
    for (u32 i = 0; i < 256; i++) {
        u32 r = i;
        for (int step = 0; step < 8; step++) {
            r = (r & 0x80) ? (r << 1) ^ R(1) : r << 1;
            LOOP_BACK();
        }
        mem_write8(R(0) + i, (u8)r);
        LOOP_BACK();
    }
    RETURN_TO(LR, 0x0200BA04);
}

// r0 = table of 256 halfwords, r1 = polynomial; least significant bit first.
GUEST_FN(main, 0x0200BA40, ARM, util_crc16_init_table) {
    for (u32 i = 0; i < 256; i++) {
        u32 r = i;
        for (int step = 0; step < 8; step++) {
            r = (r & 1) ? (r >> 1) ^ R(1) : r >> 1;
            LOOP_BACK();
        }
        mem_write16(R(0) + 2 * i, (u16)r);
        LOOP_BACK();
    }
    RETURN_TO(LR, 0x0200BA80);
}

// r0 = table of 256 words, r1 = polynomial; least significant bit first.
GUEST_FN(main, 0x0200BAC4, ARM, util_crc32_init_table) {
    for (u32 i = 0; i < 256; i++) {
        u32 r = i;
        for (int step = 0; step < 8; step++) {
            r = (r & 1) ? (r >> 1) ^ R(1) : r >> 1;
            LOOP_BACK();
        }
        mem_write32(R(0) + 4 * i, r);
        LOOP_BACK();
    }
    RETURN_TO(LR, 0x0200BB00);
}

// ---- CRC updates: r0 table, r1 address of the running CRC, r2 data, r3 length

GUEST_FN(main, 0x0200BA08, ARM, util_crc8_update) {
    u32 c = mem_read8(R(1));
    for (i32 n = 0; n < (i32)R(3); n++) {
        c = mem_read8(R(0) + (c ^ mem_read8(R(2) + (u32)n)));
        LOOP_BACK();
    }
    mem_write8(R(1), (u8)c);
    RETURN_TO(LR, 0x0200BA3C);
}

GUEST_FN(main, 0x0200BA84, ARM, util_crc16_update) {
    u32 c = mem_read16(R(1));
    for (i32 n = 0; n < (i32)R(3); n++) {
        c = mem_read16(R(0) + 2 * ((c ^ mem_read8(R(2) + (u32)n)) & 0xFF)) ^ (c >> 8);
        LOOP_BACK();
    }
    mem_write16(R(1), (u16)c);
    RETURN_TO(LR, 0x0200BAC0);
}

GUEST_FN(main, 0x0200BB04, ARM, util_crc32_update) {
    u32 c = mem_read32(R(1));
    for (i32 n = 0; n < (i32)R(3); n++) {
        c = mem_read32(R(0) + 4 * ((c ^ mem_read8(R(2) + (u32)n)) & 0xFF)) ^ (c >> 8);
        LOOP_BACK();
    }
    mem_write32(R(1), c);
    RETURN_TO(LR, 0x0200BB3C);
}

// ---- CRC of a block: r0 table, r1 data, r2 length; the CRC in r0 ------------

// Starts from 0 in a stack word and runs the update over the block.
GUEST_FN(main, 0x0200BB40, ARM, util_crc8_calc) {
    PUSH(3, LR);
    mem_write8(SP, 0);
    R(3) = R(2);
    R(2) = R(1);
    R(1) = SP;
    CALL(util_crc8_update, 0x0200BB5C);
    R(0) = mem_read8(SP);
    POP_RETURN(0x0200BB64);
}

GUEST_FN(main, 0x0200BB68, ARM, util_crc16_calc) {
    PUSH(3, LR);
    mem_write16(SP, 0);
    R(3) = R(2);
    R(2) = R(1);
    R(1) = SP;
    CALL(util_crc16_update, 0x0200BB84);
    R(0) = mem_read16(SP);
    POP_RETURN(0x0200BB8C);
}

// The standard CRC-32: starts from all ones and returns the complement.
GUEST_FN(main, 0x0200BB90, ARM, util_crc32_calc) {
    PUSH(3, LR);
    mem_write32(SP, 0xFFFFFFFF);
    R(3) = R(2);
    R(2) = R(1);
    R(1) = SP;
    CALL(util_crc32_update, 0x0200BBAC);
    R(0) = ~mem_read32(SP);
    POP_RETURN(0x0200BBB8);
}

// ---- Ones'-complement checksums ----------------------------------------------

// r0 = address of the u16 running sum, r1 data, r2 length: adds the block's
// folded sum (byte-swapped for an odd start) with end-around carry.
GUEST_FN(main, 0x0200BBBC, ARM, util_checksum16_update) {
    bool odd;
    u32 part = ones_sum(ctx, R(1), (i32)R(2), true, &odd);
    if (odd) part = ((part & 0xFF) << 8) | ((part >> 8) & 0xFF);
    u32 sum = mem_read16(R(0)) + part;
    sum = (sum & 0xFFFF) + (sum >> 16);
    mem_write16(R(0), (u16)sum);
    RETURN_TO(LR, 0x0200BC84);
}

// r0 = data, r1 = length: the complemented ones'-complement sum of the
// block's 16-bit little-endian words. The same at an odd or an even address.
GUEST_FN(main, 0x0200BC88, ARM, util_checksum16_calc) {
    bool odd;
    u32 s = ones_sum(ctx, R(0), (i32)R(1), true, &odd);
    if (odd) s = ((s & 0xFF) << 8) | ((s >> 8) & 0xFF);
    R(0) = ~s & 0xFFFF;
    RETURN_TO(LR, 0x0200BD4C);
}

// r0 = data, r1 = length: the complemented 8-bit ones'-complement sum of all
// bytes.
GUEST_FN(main, 0x0200BD50, ARM, util_checksum8_calc) {
    bool odd;
    u32 s = ones_sum(ctx, R(0), (i32)R(1), false, &odd);
    u32 e = (s >> 8) + (s & 0xFF);
    R(0) = ~(e + (e >> 8)) & 0xFF;
    RETURN_TO(LR, 0x0200BE00);
}

// ---- Quick sort ------------------------------------------------------------------

// r0 = base, r1 = element count, r2 = element size, r3 = compare(a, b)
// (negative, 0, positive), stack word = a range stack of 8 x bitlen(count)
// bytes, or 0 to reserve one on this routine's stack. Not stable.
//
// r4 size, r5 compare, r6 range stack bottom, r7 range stack top,
// r8 / r9 the range (first / last element), r10 / r11 the partition cursors;
// [sp] the bytes reserved for the range stack.
GUEST_FN(main, 0x0200BE04, ARM, util_quick_sort) {
    if ((i32)R(1) <= 1) RETURN_TO(LR, 0x0200BE0C);
    PUSH(4-11, LR);
    R(4) = R(2);
    R(5) = R(3);
    R(6) = mem_read32(SP + 36);
    R(12) = 0;
    if (R(6) == 0) {
        R(12) = 8 * bitlen(R(1));
        SP -= R(12);
        R(6) = SP;
    }
    SP -= 8;
    mem_write32(SP, R(12));

    R(7) = R(6);
    mem_write32(R(7), R(0));
    mem_write32(R(7) + 4, R(0) + (R(1) - 1) * R(4));
    R(7) += 8;

    while ((i32)R(7) > (i32)R(6)) {
        LOOP_BACK();
        R(7) -= 8;
        R(8) = mem_read32(R(7));
        R(9) = mem_read32(R(7) + 4);

        if (R(9) - R(8) == R(4)) {
            R(0) = R(8);
            R(1) = R(9);
            CALL_REG(R(5), 0x0200BEA0);
            if ((i32)R(0) > 0) swap_elements(ctx, R(8), R(9), R(4));
            continue;
        }

        // Pivot to the front: for power-of-two sizes the middle element.
        R(0) = R(8) + ((R(9) - R(8)) >> bitlen(R(4))) * R(4);
        swap_elements(ctx, R(0), R(8), R(4));

        R(10) = R(8) + R(4);
        R(11) = R(9);
        for (;;) {
            while ((i32)R(10) < (i32)R(9)) {
                R(0) = R(10);
                R(1) = R(8);
                CALL_REG(R(5), 0x0200BF28);
                if ((i32)R(0) >= 0) break;
                R(10) += R(4);
                LOOP_BACK();
            }
            for (;;) {
                R(0) = R(11);
                R(1) = R(8);
                CALL_REG(R(5), 0x0200BF54);
                if ((i32)R(0) <= 0) break;
                R(11) -= R(4);
                LOOP_BACK();
            }
            if ((i32)R(10) >= (i32)R(11)) break;
            swap_elements(ctx, R(10), R(11), R(4));
            R(10) += R(4);
            R(11) -= R(4);
            if ((i32)R(10) > (i32)R(11)) break;
            LOOP_BACK();
        }
        swap_elements(ctx, R(8), R(11), R(4));

        // The larger part is pushed first, so the smaller one is sorted
        // next and the stack stays within bitlen(count) ranges.
        const bool left = (i32)R(8) < (i32)(R(11) - R(4));
        const bool right = (i32)(R(11) + R(4)) < (i32)R(9);
        const bool left_larger = (i32)(R(11) - R(8)) > (i32)(R(9) - R(11));
        for (int k = 0; k < 2; k++) {
            const bool push_left = (k == 0) == left_larger;
            if (push_left && left) {
                mem_write32(R(7), R(8));
                mem_write32(R(7) + 4, R(11) - R(4));
                R(7) += 8;
            } else if (!push_left && right) {
                mem_write32(R(7), R(11) + R(4));
                mem_write32(R(7) + 4, R(9));
                R(7) += 8;
            }
        }
    }

    R(12) = mem_read32(SP);
    SP += 8 + R(12);
    POP_RETURN(0x0200C088);
}
