// MD5 (RFC 1321), SHA-1 (FIPS 180-1) and HMAC (RFC 2104) over guest memory.
// MD5 counts bytes and takes its constants and message order from the
// program's data; SHA-1 counts bits, keeps its buffered count in a field of
// its own and reaches its block routine through a function word. The HMAC
// routine calls whatever digest its descriptor names.
#include "guest.h"

namespace {

enum : u32 {
    // Md5Context
    MD5_STATE = 0,
    MD5_COUNT_LOW = 16,
    MD5_COUNT_HIGH = 20,
    MD5_BUFFER = 24,
    MD5_CONTEXT_SIZE = 88,
    MD5_PADDING_BYTE = 0x02058AC8,
    MD5_ORDER = 0x02058ACC,      // 48 word indexes of rounds 2 to 4
    MD5_CONSTANTS = 0x02058B8C,  // 64 additive constants in step order

    // Sha1Context
    SHA1_STATE = 0,
    SHA1_BITS_LOW = 20,
    SHA1_BITS_HIGH = 24,
    SHA1_BUFFERED = 28,
    SHA1_BUFFER = 32,
    SHA1_CONTEXT_SIZE = 96,
    SHA1_BLOCK_ROUTINE = 0x02058C90,

    // HashDescriptor
    HD_DIGEST_LENGTH = 0,
    HD_BLOCK_SIZE = 4,
    HD_CONTEXT = 8,
    HD_INNER = 12,
    HD_INIT = 16,
    HD_UPDATE = 20,
    HD_FINAL = 24,
    HD_SIZE = 28,
    HMAC_SHA1_TEMPLATE = 0x020571C0,
};

inline u32 rol(u32 v, u32 s) { return (v << s) | (v >> (32 - s)); }

u32 read_le(u32 a) {
    return mem_read8(a) | (u32)mem_read8(a + 1) << 8 | (u32)mem_read8(a + 2) << 16 | (u32)mem_read8(a + 3) << 24;
}
u32 read_be(u32 a) {
    return (u32)mem_read8(a) << 24 | (u32)mem_read8(a + 1) << 16 | (u32)mem_read8(a + 2) << 8 | mem_read8(a + 3);
}

void copy_bytes(CpuContext *ctx, auto site_, u32 source, u32 destination, u32 n, u32 ret) {
    R(0) = source;
    R(1) = destination;
    R(2) = n;
    CALL(cpu_copy8, ret);
}

void fill_zero(CpuContext *ctx, auto site_, u32 destination, u32 n, u32 ret) {
    R(0) = destination;
    R(1) = 0;
    R(2) = n;
    CALL(cpu_fill8, ret);
}

}  // namespace

// ---- MD5 -------------------------------------------------------------------------

GUEST_FN(main, 0x020501D4, THUMB, md5_init) {
    mem_write32(R(0) + MD5_STATE + 0, 0x67452301);
    mem_write32(R(0) + MD5_STATE + 4, 0xEFCDAB89);
    mem_write32(R(0) + MD5_STATE + 8, 0x98BADCFE);
    mem_write32(R(0) + MD5_STATE + 12, 0x10325476);
    mem_write32(R(0) + MD5_COUNT_LOW, 0);
    mem_write32(R(0) + MD5_COUNT_HIGH, 0);
    RETURN();
}

// r0 = context, r1 = data (any alignment), r2 = length: every block passes
// through the context's buffer.
GUEST_FN(main, 0x020501FC, THUMB, md5_update) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    const u32 low = mem_read32(R(4) + MD5_COUNT_LOW);
    const u32 idx = low & 63;
    const u32 sum = low + R(6);
    mem_write32(R(4) + MD5_COUNT_LOW, sum);
    mem_write32(R(4) + MD5_COUNT_HIGH, mem_read32(R(4) + MD5_COUNT_HIGH) + (sum < low ? 1 : 0));
    const u32 fill = 64 - idx;
    if (R(6) >= fill) {
        copy_bytes(ctx, site_, R(5), R(4) + MD5_BUFFER + idx, fill, site_.entry + 0x10);
        R(0) = R(4);
        CALL(md5_transform, site_.entry + 0x14);
        R(5) += fill;
        R(7) = R(6) - fill;   // rest
        for (u32 blocks = R(7) / 64; blocks != 0; blocks--) {
            LOOP_BACK();
            copy_bytes(ctx, site_, R(5), R(4) + MD5_BUFFER, 64, site_.entry + 0x20);
            R(0) = R(4);
            CALL(md5_transform, site_.entry + 0x24);
            R(5) += 64;
        }
        copy_bytes(ctx, site_, R(5), R(4) + MD5_BUFFER, R(7) % 64, site_.entry + 0x30);
    } else if (R(6) != 0) {
        copy_bytes(ctx, site_, R(5), R(4) + MD5_BUFFER + idx, R(6), site_.entry + 0x40);
    }
    POP_RETURN(site_.entry + 0x50);
}

// r0 = digest output (16 bytes), r1 = context: pads, writes the digest and
// clears the context.
GUEST_FN(main, 0x02050290, THUMB, md5_final) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 low = mem_read32(R(5) + MD5_COUNT_LOW);
    const u32 bits_low = low << 3;
    const u32 bits_high = (mem_read32(R(5) + MD5_COUNT_HIGH) << 3) | (low >> 29);
    R(0) = R(5);
    R(1) = MD5_PADDING_BYTE;
    R(2) = 1;
    CALL(md5_update, site_.entry + 0x10);
    const u32 idx = mem_read32(R(5) + MD5_COUNT_LOW) & 63;
    const u32 room = 64 - idx;
    if (room >= 8) {
        fill_zero(ctx, site_, R(5) + MD5_BUFFER + idx, room - 8, site_.entry + 0x18);
    } else {
        fill_zero(ctx, site_, R(5) + MD5_BUFFER + idx, room, site_.entry + 0x20);
        R(0) = R(5);
        CALL(md5_transform, site_.entry + 0x24);
        fill_zero(ctx, site_, R(5) + MD5_BUFFER, 56, site_.entry + 0x28);
    }
    mem_write32(R(5) + 80, bits_low);
    mem_write32(R(5) + 84, bits_high);
    R(0) = R(5);
    CALL(md5_transform, site_.entry + 0x30);
    copy_bytes(ctx, site_, R(5) + MD5_STATE, R(4), 16, site_.entry + 0x34);
    fill_zero(ctx, site_, R(5), MD5_CONTEXT_SIZE, site_.entry + 0x38);
    POP_RETURN(site_.entry + 0x3C);
}

// r0 = context: one block at +24 compressed into the state.
GUEST_FN(main, 0x02050308, THUMB, md5_transform) {
    static const u8 shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    const u32 c0 = R(0);
    u32 x[16];
    for (u32 i = 0; i < 16; i++) x[i] = read_le(c0 + MD5_BUFFER + 4 * i);
    u32 a = mem_read32(c0 + 0), b = mem_read32(c0 + 4), c = mem_read32(c0 + 8), d = mem_read32(c0 + 12);
    for (u32 step = 0; step < 64; step++) {
        LOOP_BACK();
        const u32 round = step / 16;
        u32 f;
        switch (round) {
        case 0: f = (b & c) | (~b & d); break;
        case 1: f = (b & d) | (c & ~d); break;
        case 2: f = b ^ c ^ d; break;
        default: f = c ^ (b | ~d); break;
        }
        const u32 word = round == 0 ? step : mem_read32(MD5_ORDER + 4 * (step - 16)) & 15;
        const u32 t = a + f + x[word] + mem_read32(MD5_CONSTANTS + 4 * step);
        a = d;
        d = c;
        c = b;
        b = b + rol(t, shifts[round][step & 3]);
    }
    mem_write32(c0 + 0, mem_read32(c0 + 0) + a);
    mem_write32(c0 + 4, mem_read32(c0 + 4) + b);
    mem_write32(c0 + 8, mem_read32(c0 + 8) + c);
    mem_write32(c0 + 12, mem_read32(c0 + 12) + d);
    RETURN();
}

// ---- SHA-1 ------------------------------------------------------------------------

GUEST_FN(main, 0x02050640, THUMB, sha1_init) {
    mem_write32(R(0) + 0, 0x67452301);
    mem_write32(R(0) + 4, 0xEFCDAB89);
    mem_write32(R(0) + 8, 0x98BADCFE);
    mem_write32(R(0) + 12, 0x10325476);
    mem_write32(R(0) + 16, 0xC3D2E1F0);
    mem_write32(R(0) + SHA1_BITS_LOW, 0);
    mem_write32(R(0) + SHA1_BITS_HIGH, 0);
    mem_write32(R(0) + SHA1_BUFFERED, 0);
    RETURN();
}

// r0 = context, r1 = data, r2 = length. Aligned data is compressed in place;
// unaligned data block by block through the buffer.
GUEST_FN(main, 0x02050674, THUMB, sha1_update) {
    PUSH(4-7, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    if (R(6) == 0) POP_RETURN(site_.entry + 0x04);
    const u32 low = mem_read32(R(4) + SHA1_BITS_LOW);
    const u32 sum = low + R(6) * 8;
    mem_write32(R(4) + SHA1_BITS_LOW, sum);
    u32 high = mem_read32(R(4) + SHA1_BITS_HIGH);
    if (sum < low) high += 1;
    high += R(6) >> 29;
    mem_write32(R(4) + SHA1_BITS_HIGH, high);
    const u32 n = mem_read32(R(4) + SHA1_BUFFERED);
    if (n != 0) {
        if (n + R(6) <= 63) {
            copy_bytes(ctx, site_, R(5), R(4) + SHA1_BUFFER + n, R(6), site_.entry + 0x10);
            mem_write32(R(4) + SHA1_BUFFERED, n + R(6));
            POP_RETURN(site_.entry + 0x14);
        }
        copy_bytes(ctx, site_, R(5), R(4) + SHA1_BUFFER + n, 64 - n, site_.entry + 0x18);
        R(5) += 64 - n;
        R(6) -= 64 - n;
        R(0) = R(4);
        R(1) = R(4) + SHA1_BUFFER;
        R(2) = 64;
        CALL_REG(mem_read32(SHA1_BLOCK_ROUTINE), site_.entry + 0x20);
        mem_write32(R(4) + SHA1_BUFFERED, 0);
    }
    if (R(6) >= 64) {
        R(7) = R(6) & ~63u;   // whole
        R(6) -= R(7);
        if (R(5) & 3) {
            for (u32 blocks = R(7) / 64; blocks != 0; blocks--) {
                LOOP_BACK();
                copy_bytes(ctx, site_, R(5), R(4) + SHA1_BUFFER, 64, site_.entry + 0x28);
                R(0) = R(4);
                R(1) = R(4) + SHA1_BUFFER;
                R(2) = 64;
                CALL_REG(mem_read32(SHA1_BLOCK_ROUTINE), site_.entry + 0x2C);
                R(5) += 64;
            }
        } else {
            R(0) = R(4);
            R(1) = R(5);
            R(2) = R(7);
            CALL_REG(mem_read32(SHA1_BLOCK_ROUTINE), site_.entry + 0x30);
            R(5) += R(7);
        }
    }
    mem_write32(R(4) + SHA1_BUFFERED, R(6));
    copy_bytes(ctx, site_, R(5), R(4) + SHA1_BUFFER, R(6), site_.entry + 0x38);
    POP_RETURN(site_.entry + 0x3C);
}

// r0 = context, r1 = digest output (20 bytes): pads, writes the digest and
// clears the context.
GUEST_FN(main, 0x02050748, THUMB, sha1_final) {
    PUSH(4, 5, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 buffer = R(4) + SHA1_BUFFER;
    const u32 n = mem_read32(R(4) + SHA1_BUFFERED);
    u32 w = n / 4;
    if ((n & 3) == 0) mem_write32(buffer + n, 0);
    mem_write8(buffer + n, 0x80);
    for (u32 i = n + 1; (i & 3) != 0; i++) mem_write8(buffer + i, 0);
    w += 1;
    if (n > 55) {
        for (; w < 16; w++) mem_write32(buffer + 4 * w, 0);
        R(0) = R(4);
        R(1) = buffer;
        R(2) = 64;
        CALL_REG(mem_read32(SHA1_BLOCK_ROUTINE), site_.entry + 0x10);
        w = 0;
    }
    for (; w < 14; w++) mem_write32(buffer + 4 * w, 0);
    const u32 high = mem_read32(R(4) + SHA1_BITS_HIGH);
    const u32 low = mem_read32(R(4) + SHA1_BITS_LOW);
    for (u32 i = 0; i < 4; i++) {
        mem_write8(buffer + 56 + i, (u8)(high >> (24 - 8 * i)));
        mem_write8(buffer + 60 + i, (u8)(low >> (24 - 8 * i)));
    }
    R(0) = R(4);
    R(1) = buffer;
    R(2) = 64;
    CALL_REG(mem_read32(SHA1_BLOCK_ROUTINE), site_.entry + 0x20);
    for (u32 i = 0; i < 20; i++) mem_write8(R(5) + i, (u8)(mem_read32(R(4) + (i & ~3u)) >> (24 - 8 * (i & 3))));
    mem_write32(R(4) + SHA1_BUFFERED, 0);
    fill_zero(ctx, site_, R(4), SHA1_CONTEXT_SIZE, site_.entry + 0x30);
    POP_RETURN(site_.entry + 0x34);
}

// ---- HMAC --------------------------------------------------------------------------

// r0 = output (20 bytes), r1 = data, r2 = its length, r3 = key; stack: key
// length. HMAC over SHA-1 through the generic routine.
GUEST_FN(main, 0x02050880, THUMB, hmac_sha1) {
    PUSH(4, LR);
    const u32 key_length = STACK_ARG(4);
    const u32 frame = SP_ALLOC(8 + HD_SIZE + SHA1_CONTEXT_SIZE + 20);
    const u32 descriptor = frame + 8;
    const u32 context = descriptor + HD_SIZE;
    const u32 inner = context + SHA1_CONTEXT_SIZE;
    for (u32 i = 0; i < HD_SIZE; i += 4) mem_write32(descriptor + i, mem_read32(HMAC_SHA1_TEMPLATE + i));
    mem_write32(descriptor + HD_CONTEXT, context);
    mem_write32(descriptor + HD_INNER, inner);
    mem_write32(descriptor + HD_INIT, FN_PTR(sha1_init));
    mem_write32(descriptor + HD_UPDATE, FN_PTR(sha1_update));
    mem_write32(descriptor + HD_FINAL, FN_PTR(sha1_final));
    mem_write32(frame + 0, key_length);
    mem_write32(frame + 4, descriptor);
    CALL(hmac_compute);
    SP_FREE(8 + HD_SIZE + SHA1_CONTEXT_SIZE + 20);
    POP_RETURN();
}

namespace {

void hash_call(CpuContext *ctx, auto site_, u32 routine, u32 a1, u32 a2, u32 ret) {
    R(1) = a1;
    R(2) = a2;
    CALL_REG(routine, ret);
}

}  // namespace

// r0 = output, r1 = data, r2 = data length, r3 = key; stack: key length,
// descriptor. Writes nothing when any of them is 0.
GUEST_FN(main, 0x020508D4, THUMB, hmac_compute) {
    PUSH(4-11, LR);
    R(4) = R(0);                 // output
    R(5) = R(1);                 // data
    R(6) = R(2);                 // data length
    R(7) = R(3);                 // key
    R(8) = STACK_ARG(4);         // key length
    R(9) = STACK_ARG(5);         // descriptor
    if (R(4) == 0 || R(5) == 0 || R(6) == 0 || R(7) == 0 || R(8) == 0 || R(9) == 0) POP_RETURN(site_.entry + 0x10);
    const u32 pads = SP_ALLOC(3 * 64);
    const u32 inner_pad = pads, outer_pad = pads + 64, key_digest = pads + 128;
    const u32 digest_length = mem_read32(R(9) + HD_DIGEST_LENGTH);
    const u32 block_size = mem_read32(R(9) + HD_BLOCK_SIZE);
    R(10) = mem_read32(R(9) + HD_CONTEXT);
    if ((i32)R(8) > (i32)block_size) {
        R(0) = R(10);
        CALL_REG(mem_read32(R(9) + HD_INIT), site_.entry + 0x20);
        R(0) = R(10);
        hash_call(ctx, site_, mem_read32(R(9) + HD_UPDATE), R(7), R(8), site_.entry + 0x24);
        R(0) = R(10);
        hash_call(ctx, site_, mem_read32(R(9) + HD_FINAL), key_digest, 0, site_.entry + 0x28);
        R(7) = key_digest;
        R(8) = digest_length;
    }
    for (u32 i = 0; i < block_size; i++) {
        LOOP_BACK();
        const u32 k = i < R(8) ? mem_read8(R(7) + i) : 0;
        mem_write8(inner_pad + i, (u8)(k ^ 0x36));
        mem_write8(outer_pad + i, (u8)(k ^ 0x5C));
    }
    const u32 inner = mem_read32(R(9) + HD_INNER);
    R(0) = R(10);
    CALL_REG(mem_read32(R(9) + HD_INIT), site_.entry + 0x30);
    R(0) = R(10);
    hash_call(ctx, site_, mem_read32(R(9) + HD_UPDATE), inner_pad, block_size, site_.entry + 0x34);
    R(0) = R(10);
    hash_call(ctx, site_, mem_read32(R(9) + HD_UPDATE), R(5), R(6), site_.entry + 0x38);
    R(0) = R(10);
    hash_call(ctx, site_, mem_read32(R(9) + HD_FINAL), inner, 0, site_.entry + 0x3C);
    R(0) = R(10);
    CALL_REG(mem_read32(R(9) + HD_INIT), site_.entry + 0x40);
    R(0) = R(10);
    hash_call(ctx, site_, mem_read32(R(9) + HD_UPDATE), outer_pad, block_size, site_.entry + 0x44);
    R(0) = R(10);
    hash_call(ctx, site_, mem_read32(R(9) + HD_UPDATE), inner, digest_length, site_.entry + 0x48);
    R(0) = R(10);
    hash_call(ctx, site_, mem_read32(R(9) + HD_FINAL), R(4), 0, site_.entry + 0x4C);
    SP_FREE(3 * 64);
    POP_RETURN(site_.entry + 0x50);
}

// r0 = context, r1 = word-aligned data, r2 = a positive multiple of 64:
// consecutive blocks compressed into the state.
GUEST_FN(main, 0x020509DC, ARM, sha1_transform_blocks) {
    const u32 c0 = R(0);
    u32 data = R(1);
    i32 length = (i32)R(2);
    u32 h[5];
    for (u32 i = 0; i < 5; i++) h[i] = mem_read32(c0 + 4 * i);
    do {
        LOOP_BACK();
        u32 w[16];
        for (u32 i = 0; i < 16; i++) w[i] = read_be(data + 4 * i);
        u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (u32 t = 0; t < 80; t++) {
            u32 word;
            if (t < 16) {
                word = w[t];
            } else {
                word = rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
                w[t & 15] = word;
            }
            u32 f, k;
            if (t < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
            else if (t < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
            else if (t < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
            else { f = b ^ c ^ d; k = 0xCA62C1D6; }
            const u32 temp = rol(a, 5) + f + e + k + word;
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = temp;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
        data += 64;
        length -= 64;
    } while (length > 0);
    for (u32 i = 0; i < 5; i++) mem_write32(c0 + 4 * i, h[i]);
    RETURN();
}
