// BIOS services. The boot program's software interrupts are not executed:
// each service is performed here on the context's registers and through the
// guest memory functions.
#include <vector>
#include "runtime.h"

// Integer square root rounded down, by the bit-pair method: walk the powers
// of four from the largest one not above the value downward.
u32 sqrt_floor(u64 value) {
    u64 bit = 1ull << 62;
    while (bit > value) bit >>= 2;
    u64 result = 0;
    while (bit) {
        if (value >= result + bit) {
            value -= result + bit;
            result = (result >> 1) + bit;
        } else {
            result >>= 1;
        }
        bit >>= 2;
    }
    return (u32)result;
}

// The word the game's interrupt handler sets a bit in for every interrupt
// it served; the waits below wait for and clear those bits.
static u32 irq_check_word_address() { return dtcm_base + 0x3FF8; }

static void interrupt_wait(CpuContext *ctx, u32 number, u32 discard, u32 mask) {
    if (wait_log_active() && log_level >= 0)
        log_printf("f%llu line %u: swi %x mask %x lr %08x fiber %d\n", (unsigned long long)sched.frame, sched.line,
                   number, mask, ctx->r[14], current_thread_number());
    const u32 check = irq_check_word_address();
    if (discard) mem_write32(check, mem_read32(check) & ~mask);
    machine.ime = 1;

    // halt_wait returns at once while some enabled interrupt is pending. When
    // that interrupt cannot be taken (the I bit is set, or the handler leaves
    // it pending) the wait would never see time pass, so it moves time on
    // itself and gives up as a halt does after 20 emulated seconds.
    int stuck = 0;
    u64 stuck_since = 0;
    while (!(mem_read32(check) & mask)) {
        halt_wait(ctx);
        if (mem_read32(check) & mask) break;
        if (!(machine.ie & machine.if_)) {
            stuck = 0;
            continue;
        }
        if (!stuck) {
            stuck = 1;
            stuck_since = sched.cycles;
        }
        u64 next = sched_next_event();
        sched_advance(next > sched.cycles ? next - sched.cycles : 1);
        if (sched.cycles - stuck_since > DEADLOCK_CYCLES)
            rt_fatal("ARM9 halted for 20 s with IE=%08x IF=%08x (deadlock)\n", machine.ie, machine.if_);
    }
    mem_write32(check, mem_read32(check) & ~mask);
}

static void divide(CpuContext *ctx) {
    i32 numerator = (i32)ctx->r[0];
    i32 denominator = (i32)ctx->r[1];
    if (denominator == 0) {
        ctx->r[0] = numerator < 0 ? 0xFFFFFFFFu : 1u;
        ctx->r[1] = (u32)numerator;
        ctx->r[3] = 1;
        return;
    }
    // The one quotient that does not fit: the host would trap on it.
    if (numerator == INT32_MIN && denominator == -1) {
        ctx->r[0] = 0x80000000u;
        ctx->r[1] = 0;
        ctx->r[3] = 0x80000000u;
        return;
    }
    i32 quotient = numerator / denominator;
    ctx->r[0] = (u32)quotient;
    ctx->r[1] = (u32)(numerator % denominator);
    ctx->r[3] = quotient < 0 ? 0u - (u32)quotient : (u32)quotient;
}

static void copy_or_fill(u32 source, u32 destination, u32 count, int fill, int wide) {
    if (wide) {
        u32 v = fill ? mem_read32(source) : 0;
        for (u32 i = 0; i < count; i++)
            mem_write32(destination + i * 4, fill ? v : mem_read32(source + i * 4));
    } else {
        u16 v = fill ? mem_read16(source) : 0;
        for (u32 i = 0; i < count; i++)
            mem_write16(destination + i * 2, fill ? v : mem_read16(source + i * 2));
    }
}

static u32 crc16(u32 crc, u32 address, u32 length) {
    crc &= 0xFFFF;
    for (u64 offset = 0; offset < length; offset += 2) {
        u32 data = mem_read16(address + (u32)offset);
        for (int i = 0; i < 16; i++) {
            crc = (crc >> 1) ^ (((crc ^ data) & 1) ? 0xA001u : 0u);
            data >>= 1;
        }
    }
    return crc;
}

// LZ77: output stops at exactly the declared size, also in the middle of a
// back-reference; a back-reference before the start of the output ends the
// decompression, since nothing sensible can be copied from there.
static void lz77_decompress(u32 source, u32 destination, u32 address) {
    u32 size = mem_read32(source) >> 8;
    std::vector<u8> out((size_t)size + 16);
    u32 in = source + 4;
    u32 pos = 0;
    while (pos < size) {
        u32 flags = mem_read8(in++);
        for (int bit = 7; bit >= 0 && pos < size; bit--) {
            if (!(flags & (1u << bit))) {
                u8 b = mem_read8(in++);
                out[pos] = b;
                mem_write8(destination + pos, b);
                pos++;
                continue;
            }
            u32 b0 = mem_read8(in++);
            u32 b1 = mem_read8(in++);
            u32 length = (b0 >> 4) + 3;
            u32 distance = ((b0 & 0x0F) << 8 | b1) + 1;
            if (distance > pos) {
                if (log_level >= 0)
                    log_printf("swi 11 at %08x: LZ77 back-reference %u bytes back at output byte %u of %u, "
                               "stopped\n", address, distance, pos, size);
                return;
            }
            for (u32 i = 0; i < length && pos < size; i++) {
                u8 b = out[pos - distance];
                out[pos] = b;
                mem_write8(destination + pos, b);
                pos++;
            }
        }
    }
}

static void rl_decompress(u32 source, u32 destination) {
    u32 size = mem_read32(source) >> 8;
    std::vector<u8> out((size_t)size + 256);
    u32 in = source + 4;
    u32 pos = 0;
    while (pos < size) {
        u32 flag = mem_read8(in++);
        if (flag & 0x80) {
            u32 n = (flag & 0x7F) + 3;
            u8 b = mem_read8(in++);
            for (u32 i = 0; i < n && pos < size; i++) out[pos++] = b;
        } else {
            u32 n = (flag & 0x7F) + 1;
            for (u32 i = 0; i < n && pos < size; i++) out[pos++] = mem_read8(in++);
        }
    }
    for (u32 i = 0; i < size; i++) mem_write8(destination + i, out[i]);
}

void swi_call(CpuContext *ctx, u32 number, u32 address) {
    if (log_level > 2) log_printf("swi %02x at %08x\n", number, address);
    switch (number) {
    case 0x03:
        if ((i32)ctx->r[0] > 0) sched_advance(2ull * ctx->r[0]);
        break;
    case 0x04:
        interrupt_wait(ctx, number, ctx->r[0], ctx->r[1]);
        break;
    case 0x05:
        interrupt_wait(ctx, number, 1, 1);
        break;
    case 0x06:
        halt_wait(ctx);
        break;
    case 0x09:
        divide(ctx);
        break;
    case 0x0B:
    case 0x0C: {
        u32 control = ctx->r[2];
        u32 count = control & 0x1FFFFF;
        int fill = (control >> 24) & 1;
        int wide = (control >> 26) & 1;
        if (number == 0x0C) {
            count = (count + 7) & ~7u;
            wide = 1;
        }
        copy_or_fill(ctx->r[0], ctx->r[1], count, fill, wide);
        break;
    }
    case 0x0D:
        ctx->r[0] = sqrt_floor(ctx->r[0]);
        break;
    case 0x0E:
        ctx->r[0] = crc16(ctx->r[0], ctx->r[1], ctx->r[2]);
        break;
    case 0x0F:
        ctx->r[0] = 0;
        break;
    case 0x11:
        lz77_decompress(ctx->r[0], ctx->r[1], address);
        break;
    case 0x12:
        rt_fatal("SWI 12 (LZ77 via callbacks) not implemented, at %08x\n", address);
    case 0x14:
        rl_decompress(ctx->r[0], ctx->r[1]);
        break;
    case 0x15:
        rt_fatal("SWI 15 (RL via callbacks) not implemented, at %08x\n", address);
    case 0x1F:
        break;
    default:
        rt_fatal("unhandled SWI %02x at %08x\n", number, address);
    }
}
