// The operating system's own small formatted printer: it formats into a
// caller's buffer of a given size, never allocates, knows a subset of the C
// conversions and passes two-byte Shift-JIS characters of the format
// through. Its rules differ from the C library's in places: a '+' flag
// counts only after a space, '%c' takes no precision, '%%' only directly,
// and an invalid conversion is printed as text.
//
// The output state is two words in the engine's frame: the room left and the
// write pointer. The pointer advances for every character produced, stored
// or not, so the pointer minus the buffer start is the length the whole
// output would have.
#include "guest.h"
#include "log.h"

namespace {

enum : u32 {
    // Output state
    OUT_ROOM = 0,
    OUT_POINTER = 4,

    // The engine's 48-byte frame
    FRAME_SIZE = 48,
    FR_BUFFER_SIZE = 0,
    FR_ARGUMENTS = 4,
    FR_PREFIX = 8,       // at most two bytes
    FR_OUTPUT = 12,      // output state
    FR_BUFFER = 20,
    FR_DIGITS = 24,      // 24 bytes: the 22 octal digits of a 64-bit value fit
    DIGITS_MAX = 24,

    // Conversion flags
    F_SPACE = 0x1,
    F_PLUS = 0x2,
    F_ALTERNATE = 0x4,
    F_LEFT = 0x8,
    F_ZERO = 0x10,
    F_LONG = 0x20,
    F_SHORT = 0x40,
    F_LONG_LONG = 0x80,
    F_CHAR = 0x100,
    F_UNSIGNED = 0x1000,

    // A format or a '%s' string is never this long. A longer one has lost
    // its terminator (or is being overwritten by its own output, which
    // never ends): it is cut here and reported instead of being followed
    // through memory for ever.
    SCAN_LIMIT = 0x10000,
};

bool shift_jis_lead(u32 c) { return ((c ^ 0x20) - 0xA1) < 0x3C; }

}  // namespace

// r0 = output state, r1 = character.
GUEST_FN(main, 0x0200C7F4, ARM, print_put_char) {
    const u32 room = mem_read32(R(0) + OUT_ROOM);
    const u32 pointer = mem_read32(R(0) + OUT_POINTER);
    if (room != 0) {
        mem_write8(pointer, (u8)R(1));
        mem_write32(R(0) + OUT_ROOM, room - 1);
    }
    mem_write32(R(0) + OUT_POINTER, pointer + 1);
    RETURN();
}

// r0 = output state, r1 = character, r2 = count (signed): as many copies as
// there is room for; the pointer advances by the whole count.
GUEST_FN(main, 0x0200C824, ARM, print_put_repeat) {
    if ((i32)R(2) <= 0) RETURN();
    const u32 room = mem_read32(R(0) + OUT_ROOM);
    const u32 pointer = mem_read32(R(0) + OUT_POINTER);
    const u32 stored = room < R(2) ? room : R(2);
    for (u32 i = 0; i < stored; i++) {
        LOOP_BACK();
        mem_write8(pointer + i, (u8)R(1));
    }
    mem_write32(R(0) + OUT_ROOM, room - stored);
    mem_write32(R(0) + OUT_POINTER, pointer + R(2));
    RETURN();
}

// r0 = output state, r1 = source, r2 = count (signed): as print_put_repeat,
// copying bytes from the source.
GUEST_FN(main, 0x0200C878, ARM, print_put_string) {
    if ((i32)R(2) <= 0) RETURN();
    const u32 room = mem_read32(R(0) + OUT_ROOM);
    const u32 pointer = mem_read32(R(0) + OUT_POINTER);
    const u32 stored = room < R(2) ? room : R(2);
    for (u32 i = 0; i < stored; i++) {
        LOOP_BACK();
        mem_write8(pointer + i, mem_read8(R(1) + i));
    }
    mem_write32(R(0) + OUT_ROOM, room - stored);
    mem_write32(R(0) + OUT_POINTER, pointer + R(2));
    RETURN();
}

// r0 = buffer, r1 = format, arguments from r2 on.
GUEST_FN(main, 0x0200C8D0, ARM, os_sprintf) {
    push_regs(ctx, REGS(0-3));  // the spilled r2, r3 run on into the stack arguments
    PUSH(LR);
    R(2) = entry_sp - 8;
    CALL(os_vsprintf);
    POP();
    SP += 16;
    RETURN();
}

// r0 = buffer, r1 = format, r2 = argument list: no size limit.
GUEST_FN(main, 0x0200C8F8, ARM, os_vsprintf) {
    R(3) = R(2);
    R(2) = R(1);
    R(1) = 0x7FFFFFFF;
    TAIL(os_vsnprintf);
}

// r0 = buffer, r1 = size, r2 = format, arguments from r3 on.
GUEST_FN(main, 0x0200C910, ARM, os_snprintf) {
    push_regs(ctx, REGS(0-3));
    PUSH(LR);
    R(3) = entry_sp - 4;
    CALL(os_vsnprintf);
    POP();
    SP += 16;
    RETURN();
}

// r0 = buffer, r1 = size, r2 = format, r3 = argument list (4-byte slots; a
// 64-bit argument takes the next two, low word first). Returns the length
// of the whole output, without the terminating zero, whatever was stored.
GUEST_FN(main, 0x0200C938, ARM, os_vsnprintf) {
    PUSH(4-11, LR);
    const u32 frame = SP_ALLOC(FRAME_SIZE);
    const u32 buffer = R(0);
    const u32 size = R(1);
    const u32 format = R(2);
    u32 args = R(3);
    const u32 out = frame + FR_OUTPUT;
    mem_write32(frame + FR_BUFFER_SIZE, size);
    mem_write32(frame + FR_ARGUMENTS, args);
    mem_write32(frame + FR_BUFFER, buffer);
    mem_write32(out + OUT_ROOM, size);
    mem_write32(out + OUT_POINTER, buffer);

    auto put_char = [&](u32 c) {
        R(0) = out;
        R(1) = c;
        CALL(print_put_char);
    };
    auto put_repeat = [&](u32 c, u32 count) {
        R(0) = out;
        R(1) = c;
        R(2) = count;
        CALL(print_put_repeat);
    };
    auto put_string = [&](u32 source, u32 count) {
        R(0) = out;
        R(1) = source;
        R(2) = count;
        CALL(print_put_string);
    };
    auto next_arg = [&]() {
        const u32 v = mem_read32(args);
        args += 4;
        return v;
    };

    u32 p = format;
    for (;;) {
        LOOP_BACK();
        if (p - format >= SCAN_LIMIT) {
            if (log_level >= 0)
                log_printf("printf: format at %08x has no end within %u bytes; output ends there\n", format,
                           (unsigned)SCAN_LIMIT);
            break;
        }
        const u32 c = mem_read8(p);
        if (c == 0) break;
        if (shift_jis_lead(c)) {
            put_char(c);
            const u32 second = mem_read8(p + 1);
            if (second == 0) break;
            put_char(second);
            p += 2;
            continue;
        }
        if (c != '%') {
            put_char(c);
            p++;
            continue;
        }

        // A conversion: flags, width, precision, length, conversion byte.
        const u32 start = p;
        u32 q = p + 1;
        u32 flags = 0, width = 0, base = 10;
        i32 precision = -1;
        bool upper = false;
        for (;;) {
            LOOP_BACK();
            const u32 ch = mem_read8(q);
            if (ch == ' ') flags |= F_SPACE;
            else if (ch == '-') flags |= F_LEFT;
            else if (ch == '0') flags |= F_ZERO;
            else if (ch == '+' && mem_read8(q - 1) == ' ') flags |= F_PLUS;
            else break;
            q++;
        }
        if (mem_read8(q) == '*') {
            const i32 w = (i32)next_arg();
            if (w < 0) {
                flags |= F_LEFT;
                width = 0u - (u32)w;
            } else {
                width = (u32)w;
            }
            q++;
        } else {
            for (u32 ch; (ch = mem_read8(q)) >= '0' && ch <= '9'; q++) {
                LOOP_BACK();
                width = width * 10 + (ch - '0');
            }
        }
        if (mem_read8(q) == '.') {
            q++;
            if (mem_read8(q) == '*') {
                const i32 given = (i32)next_arg();
                precision = given < 0 ? -1 : given;
                q++;
            } else {
                precision = 0;
                for (u32 ch; (ch = mem_read8(q)) >= '0' && ch <= '9'; q++) {
                    LOOP_BACK();
                    precision = (i32)((u32)precision * 10 + (ch - '0'));
                }
            }
        }
        if (mem_read8(q) == 'h') {
            q++;
            if (mem_read8(q) == 'h') {
                flags |= F_CHAR;
                q++;
            } else {
                flags |= F_SHORT;
            }
        } else if (mem_read8(q) == 'l') {
            q++;
            if (mem_read8(q) == 'l') {
                flags |= F_LONG_LONG;
                q++;
            } else {
                flags |= F_LONG;
            }
        }

        const u32 conversion = mem_read8(q);
        bool integer = false;
        switch (conversion) {
        case 'd':
        case 'i': integer = true; break;
        case 'u': integer = true; flags |= F_UNSIGNED; break;
        case 'o': integer = true; flags |= F_UNSIGNED; base = 8; break;
        case 'X': upper = true; [[fallthrough]];
        case 'x': integer = true; flags |= F_UNSIGNED; base = 16; break;
        case 'p':
            integer = true;
            flags |= F_UNSIGNED | F_ALTERNATE;
            base = 16;
            precision = 8;
            break;
        case 'c': {
            if (precision >= 0) goto invalid;
            const u32 ch = next_arg() & 0xFF;
            if (flags & F_LEFT) {
                put_char(ch);
                put_repeat(' ', width - 1);
            } else {
                put_repeat(flags & F_ZERO ? '0' : ' ', width - 1);
                put_char(ch);
            }
            p = q + 1;
            continue;
        }
        case 's': {
            const u32 text = next_arg();
            u32 length = 0;
            while ((precision < 0 || length < (u32)precision) && mem_read8(text + length) != 0) {
                LOOP_BACK();
                if (length >= SCAN_LIMIT) {
                    if (log_level >= 0)
                        log_printf("printf: string at %08x has no end within %u bytes; printed up to there\n",
                                   text, (unsigned)SCAN_LIMIT);
                    break;
                }
                length++;
            }
            if (flags & F_LEFT) {
                put_string(text, length);
                put_repeat(' ', width - length);
            } else {
                put_repeat(flags & F_ZERO ? '0' : ' ', width - length);
                put_string(text, length);
            }
            p = q + 1;
            continue;
        }
        case 'n': {
            if (!(flags & F_CHAR)) {
                const u32 target = next_arg();
                const u32 length = mem_read32(out + OUT_POINTER) - buffer;
                if (flags & F_SHORT) {
                    mem_write16(target, (u16)length);
                } else if (flags & F_LONG_LONG) {
                    mem_write32(target, length);
                    mem_write32(target + 4, (u32)((i32)length >> 31));
                } else {
                    mem_write32(target, length);
                }
            }
            p = q + 1;
            continue;
        }
        case '%':
            if (q != start + 1) goto invalid;
            put_char('%');
            p = q + 1;
            continue;
        default: goto invalid;
        }
        (void)integer;

        {
            // Integers.
            if (flags & F_LEFT) flags &= ~F_ZERO;
            if (precision >= 0) flags &= ~F_ZERO;
            else precision = 1;

            u64 value;
            const bool is_signed = !(flags & F_UNSIGNED);
            if (flags & F_CHAR) {
                const u32 v = next_arg();
                value = is_signed ? (u64)(i64)(i8)v : (u64)(u8)v;
            } else if (flags & F_SHORT) {
                const u32 v = next_arg();
                value = is_signed ? (u64)(i64)(i16)v : (u64)(u16)v;
            } else if (flags & F_LONG_LONG) {
                const u32 lo = next_arg();
                const u32 hi = next_arg();
                value = (u64)hi << 32 | lo;
            } else {
                const u32 v = next_arg();
                value = is_signed ? (u64)(i64)(i32)v : (u64)v;
            }

            u32 prefix_length = 0;
            if (!is_signed) {
                flags &= ~(F_PLUS | F_SPACE);
                if ((flags & F_ALTERNATE) && base == 16 && value != 0) {
                    mem_write8(frame + FR_PREFIX, '0');
                    mem_write8(frame + FR_PREFIX + 1, upper ? 'X' : 'x');
                    prefix_length = 2;
                }
            } else if ((i64)value < 0) {
                value = 0 - value;
                mem_write8(frame + FR_PREFIX, '-');
                prefix_length = 1;
            } else if (!(value == 0 && precision == 0)) {
                if (flags & F_PLUS) {
                    mem_write8(frame + FR_PREFIX, '+');
                    prefix_length = 1;
                } else if (flags & F_SPACE) {
                    mem_write8(frame + FR_PREFIX, ' ');
                    prefix_length = 1;
                }
            }

            // Digits, least significant first; the value 0 has none.
            const char *digit_chars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
            u32 digits = 0;
            while (value != 0 && digits < DIGITS_MAX) {
                LOOP_BACK();
                mem_write8(frame + FR_DIGITS + digits, (u8)digit_chars[value % base]);
                value /= base;
                digits++;
            }

            i32 zeros = precision - (i32)digits;
            if (flags & F_ZERO) {
                const i32 fill = (i32)width - (i32)digits - (i32)prefix_length;
                if (fill > zeros) zeros = fill;
            }
            i32 spaces = (i32)width;
            if (zeros > 0) spaces -= zeros;
            spaces -= (i32)(digits + prefix_length);

            if (!(flags & F_LEFT)) put_repeat(' ', (u32)spaces);
            put_string(frame + FR_PREFIX, prefix_length);
            put_repeat('0', (u32)zeros);
            for (u32 i = digits; i-- > 0;) {
                LOOP_BACK();
                put_char(mem_read8(frame + FR_DIGITS + i));
            }
            if (flags & F_LEFT) put_repeat(' ', (u32)spaces);
            p = q + 1;
            continue;
        }

    invalid:
        // The conversion's text as far as parsing went; the byte where
        // it stopped is read again by the main loop.
        put_string(start, q - start);
        p = q;
    }

    const u32 room = mem_read32(out + OUT_ROOM);
    const u32 end = mem_read32(out + OUT_POINTER);
    if (room != 0)
        mem_write8(end, 0);
    else if (size != 0)
        mem_write8(buffer + size - 1, 0);
    R(0) = end - buffer;
    SP_FREE(FRAME_SIZE);
    POP_RETURN();
}
