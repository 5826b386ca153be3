// Unpacking the console's standard compressed formats: LZ77 and Huffman
// data whole, and LZ77 data arriving in chunks through a stream context
// that keeps its place between calls, with byte stores or, for video
// memory (which drops byte stores), halfword stores.
//
// A back-reference is cut at the declared size: the output never runs past
// it, and a stream's count of bytes still to produce never goes below 0.
#include "guest.h"

namespace {

enum : u32 {
    // LzStreamContext
    C_DEST = 0,
    C_REMAINING = 4,
    C_PENDING = 8,        // u16: the halfword being assembled
    C_PENDING_BITS = 10,  // u8: 0 or 8
    C_FLAGS = 11,         // u8: current flag byte, next bit in bit 7
    C_FLAG_BITS = 12,     // u8: flag bits left
    C_REF_B0 = 13,        // u8: first byte of a split back-reference
    C_REF_SPLIT = 14,     // u8: 1 while C_REF_B0 holds one
};

u32 ref_length(u32 b0) { return (b0 >> 4) + 3; }
u32 ref_distance(u32 b0, u32 b1) { return ((b0 & 0x0F) << 8 | b1) + 1; }

// One stream step's state, loaded from the context and saved back.
struct Stream {
    u32 dest;
    i32 remaining;
    u32 pending;
    u32 pending_bits;
    u32 flags;
    u32 flag_bits;
    u32 b0;
    u32 split;
};

Stream load_stream(u32 c) {
    return Stream{mem_read32(c + C_DEST),       (i32)mem_read32(c + C_REMAINING), mem_read16(c + C_PENDING),
                  mem_read8(c + C_PENDING_BITS), mem_read8(c + C_FLAGS),           mem_read8(c + C_FLAG_BITS),
                  mem_read8(c + C_REF_B0),       mem_read8(c + C_REF_SPLIT)};
}

void save_stream(u32 c, const Stream &s, bool halfwords) {
    mem_write32(c + C_DEST, s.dest);
    mem_write32(c + C_REMAINING, (u32)s.remaining);
    if (halfwords) {
        mem_write16(c + C_PENDING, (u16)s.pending);
        mem_write8(c + C_PENDING_BITS, (u8)s.pending_bits);
    }
    mem_write8(c + C_FLAGS, (u8)s.flags);
    mem_write8(c + C_FLAG_BITS, (u8)s.flag_bits);
    mem_write8(c + C_REF_B0, (u8)s.b0);
    mem_write8(c + C_REF_SPLIT, (u8)s.split);
}

// Bytes still to produce, counting a byte waiting in the halfword as made.
i32 outstanding(const Stream &s) { return s.remaining - (i32)(s.pending_bits / 8); }

// Appends one output byte.
void put_byte(Stream &s, u32 b, bool halfwords) {
    if (!halfwords) {
        mem_write8(s.dest, (u8)b);
        s.dest += 1;
        s.remaining -= 1;
        return;
    }
    s.pending |= (b & 0xFF) << s.pending_bits;
    if (s.pending_bits == 0) {
        s.pending_bits = 8;
        return;
    }
    mem_write16(s.dest, (u16)s.pending);
    s.dest += 2;
    s.remaining -= 2;
    s.pending = 0;
    s.pending_bits = 0;
}

// The output byte `distance` bytes back.
u32 byte_back(const Stream &s, u32 distance, bool halfwords) {
    if (!halfwords) return mem_read8(s.dest - distance);
    const u32 d = distance - s.pending_bits / 8;
    if (d == 0) return s.pending & 0xFF;
    const u32 h = mem_read16(s.dest - ((d + 1) & ~1u));
    return (d & 1) ? h >> 8 : h & 0xFF;
}

// The stream loop of both flavours.
u32 lz_stream(CpuContext *ctx, u32 c, u32 in, u32 len, bool halfwords) {
    Stream s = load_stream(c);
    while (outstanding(s) > 0) {
        LOOP_BACK();
        if (s.flag_bits == 0) {
            if (len == 0) break;
            s.flags = mem_read8(in++);
            len--;
            s.flag_bits = 8;
            continue;
        }
        if (!(s.flags & 0x80)) {
            if (len == 0) break;
            put_byte(s, mem_read8(in++), halfwords);
            len--;
        } else {
            if (!s.split) {
                if (len == 0) break;
                s.b0 = mem_read8(in++);
                len--;
                s.split = 1;
            }
            if (len == 0) break;
            const u32 b1 = mem_read8(in++);
            len--;
            s.split = 0;
            const u32 length = ref_length(s.b0), distance = ref_distance(s.b0, b1);
            for (u32 i = 0; i < length && outstanding(s) > 0; i++) {
                LOOP_BACK();
                put_byte(s, byte_back(s, distance, halfwords), halfwords);
            }
        }
        if (outstanding(s) <= 0) break;
        s.flags = (s.flags << 1) & 0xFF;
        s.flag_bits -= 1;
    }
    // An odd size in halfwords: the last byte goes out with a zero partner.
    if (halfwords && s.remaining > 0 && outstanding(s) == 0) {
        mem_write16(s.dest, (u16)s.pending);
        s.dest += 2;
        s.remaining = 0;
        s.pending = 0;
        s.pending_bits = 0;
    }
    save_stream(c, s, halfwords);
    return (u32)s.remaining;
}

}  // namespace

// r0 = compressed data (header first), r1 = destination. Byte stores.
GUEST_FN(main, 0x02007C20, ARM, uncompress_lz) {
    u32 src = R(0);
    u32 dst = R(1);
    i32 remaining = (i32)(mem_read32_rot(src) >> 8);
    src += 4;
    while (remaining > 0) {
        LOOP_BACK();
        u32 flags = mem_read8(src++);
        for (int bit = 0; bit < 8 && remaining > 0; bit++, flags <<= 1) {
            LOOP_BACK();
            if (!(flags & 0x80)) {
                mem_write8(dst++, mem_read8(src++));
                remaining -= 1;
                continue;
            }
            const u32 b0 = mem_read8(src++);
            const u32 b1 = mem_read8(src++);
            const u32 distance = ref_distance(b0, b1);
            for (u32 i = ref_length(b0); i > 0 && remaining > 0; i--, remaining--) {
                LOOP_BACK();
                mem_write8(dst, mem_read8(dst - distance));
                dst++;
            }
        }
    }
    RETURN();
}

// r0 = compressed data, r1 = word-aligned destination. The codes are read
// from 32-bit words, bit 31 first; decoded symbols (bytes or nibbles) are
// gathered into words, the first symbol in the lowest bits, and stored
// whole.
GUEST_FN(main, 0x02007CB4, ARM, uncompress_huffman) {
    const u32 src = R(0);
    u32 dst = R(1);
    const u32 header = mem_read32_rot(src);
    const u32 bits = header & 0x0F;
    const u32 per_word = (header & 7) + 4;
    i32 remaining = (i32)(header >> 8);
    const u32 root = src + 5;
    u32 stream = src + 4 + (mem_read8(src + 4) + 1) * 2;
    u32 node = root;
    u32 word = 0, count = 0;
    while (remaining > 0) {
        LOOP_BACK();
        const u32 codes = mem_read32_rot(stream);
        stream += 4;
        for (int i = 31; i >= 0 && remaining > 0; i--) {
            const u32 b = (codes >> i) & 1;
            const u32 entry = mem_read8(node);
            const u32 leaf = (entry >> (7 - b)) & 1;
            node = (node & ~1u) + (entry & 0x3F) * 2 + 2 + b;
            if (!leaf) continue;
            word = lsr_reg(word, bits) | lsl_reg(mem_read8(node), 32 - bits);
            node = root;
            if (++count == per_word) {
                mem_write32(dst, word);
                dst += 4;
                remaining -= 4;
                count = 0;
            }
        }
    }
    RETURN();
}

// r0 = context, r1 = destination, r2 = address of the 4-byte header.
GUEST_FN(main, 0x02007E00, ARM, uncompress_lz_stream_init) {
    const u32 c = R(0);
    mem_write32(c + C_DEST, R(1));
    mem_write32(c + C_REMAINING, mem_read32_rot(R(2)) >> 8);
    mem_write8(c + C_FLAGS, 0);
    mem_write8(c + C_FLAG_BITS, 0);
    mem_write8(c + C_REF_B0, 0);
    mem_write8(c + C_REF_SPLIT, 0);
    mem_write16(c + C_PENDING, 0);
    mem_write8(c + C_PENDING_BITS, 0);
    RETURN();
}

// r0 = context, r1 = input chunk, r2 = its length. Byte stores; returns the
// bytes still to produce.
GUEST_FN(main, 0x02007E30, ARM, uncompress_lz_stream8) {
    R(0) = lz_stream(ctx, R(0), R(1), R(2), false);
    RETURN();
}

// r0 = context, r1 = input chunk, r2 = its length. Halfword stores; returns
// the bytes still to produce (a byte waiting for its partner is not yet
// counted as produced).
GUEST_FN(main, 0x02007F30, ARM, uncompress_lz_stream16) {
    R(0) = lz_stream(ctx, R(0), R(1), R(2), true);
    RETURN();
}
