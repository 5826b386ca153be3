// Paths of language-dependent files, counted string copies with a
// terminator, and the rotation of a stretch of a halfword list.
#include "guest.h"

// (name, output buffer) -> buffer: the language's path prefix, then the name.
GUEST_FN(main, 0x02031FC0, THUMB, make_localized_path) {
    PUSH(4, LR);
    const u32 name = R(0), out = R(1);
    R(0) = 0x027E05F4;
    CALL(language_path_prefix);
    u32 len = 0;
    for (u32 src = R(0); ; len++) {
        LOOP_BACK();
        const u8 c = mem_read8(src + len);
        mem_write8(out + len, c);
        if (c == 0) break;
    }
    if (name != 0) {
        for (u32 i = 0; ; i++) {
            LOOP_BACK();
            const u8 c = mem_read8(name + i);
            mem_write8(out + len + i, c);
            if (c == 0) break;
        }
    }
    R(0) = out;
    POP_RETURN();
}

// (destination, source, n): n bytes and a 0 byte after them.
GUEST_FN(main, 0x02032098, ARM, str8_copy_n) {
    PUSH(4, LR);
    const u32 dst = R(0), src = R(1), n = R(2);
    R(0) = src;
    R(1) = dst;
    R(2) = n;
    CALL(cpu_copy8);
    mem_write8(dst + n, 0);
    POP_RETURN();
}

// (destination, source, n): n halfwords and a 0 unit after them.
GUEST_FN(main, 0x020320BC, ARM, str16_copy_n) {
    PUSH(4, LR);
    const u32 dst = R(0), src = R(1), n = R(2);
    R(0) = src;
    R(1) = dst;
    R(2) = 2 * n;
    CALL(cpu_copy16);
    mem_write16(dst + 2 * n, 0);
    POP_RETURN();
}

// (array, from, to, direction): a[from..to] rotated one place up (direction
// non-zero: the old a[to] goes to a[from]) or down (the old a[from] goes to
// a[to]).
GUEST_FN(main, 0x020324C8, ARM, u16_array_rotate) {
    const u32 a = R(0);
    const i32 from = (i32)R(1), to = (i32)R(2);
    if (R(3) != 0) {
        const u16 last = mem_read16(a + 2 * (u32)to);
        for (i32 i = to; i > from; i--) {
            LOOP_BACK();
            mem_write16(a + 2 * (u32)i, mem_read16(a + 2 * (u32)(i - 1)));
        }
        mem_write16(a + 2 * (u32)from, last);
    } else {
        const u16 first = mem_read16(a + 2 * (u32)from);
        for (i32 i = from; i < to; i++) {
            LOOP_BACK();
            mem_write16(a + 2 * (u32)i, mem_read16(a + 2 * (u32)(i + 1)));
        }
        mem_write16(a + 2 * (u32)to, first);
    }
    RETURN();
}
