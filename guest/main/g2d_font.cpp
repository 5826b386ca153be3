// Font files (QFTR): checked and unpacked in place, characters mapped to
// glyphs through the chain of code maps, glyph widths through the chain of
// width tables, and strings measured through the font's character reader.
#include "guest.h"

namespace {

enum : u32 {
    FONT_MAGIC = 0x51465452,
    TAG_FINF = 0x46494E46,
    TAG_CWDH = 0x43574448,
    TAG_CMAP = 0x434D4150,
    NO_GLYPH = 0xFFFF,
    // FontInfo
    I_LINE_FEED = 1,
    I_UNKNOWN = 2,
    I_DEFAULT_WIDTHS = 4,
    I_CELLS = 8,
    I_WIDTHS = 12,
    I_MAPS = 16,
    // Font
    F_INFO = 0,
    F_READER = 4,
};

void add_base(u32 at, u32 base) { mem_write32(at, mem_read32(at) + base); }
void add_base_nonzero(u32 at, u32 base) {
    if (mem_read32(at) != 0) add_base(at, base);
}

}  // namespace

// r0 = address of a string pointer: the next 16-bit code.
GUEST_FN(main, 0x02023970, ARM, font_read_char16) {
    const u32 p = mem_read32(R(0));
    mem_write32(R(0), p + 2);
    R(0) = mem_read16(p);
    RETURN();
}

// r0 = file, r1 = out-word: 1 and the FontInfo, or 0 without a FINF block.
// A file that is no font ends the program.
GUEST_FN(main, 0x02023B6C, THUMB, font_init_from_file) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 f = R(4);
    const bool magic = f != 0 && mem_read32(f) == FONT_MAGIC;
    const bool current = magic && mem_read16(f + 6) >= 0x0101;
    R(6) = current ? 0 : 1;  // old file
    if (!current && !(magic && mem_read16(f + 6) >= 0x0100)) CALL(os_terminate);
    R(0) = R(4);
    CALL(font_unpack);
    R(0) = R(4);
    R(1) = TAG_FINF;
    CALL(g2d_find_block);
    if (R(0) == 0) {
        mem_write32(R(5), 0);
        POP_RETURN();
    }
    const u32 info = R(0) + 8;
    mem_write32(R(5), info);
    if (R(6)) mem_write8(mem_read32(info + I_CELLS) + 7, 0);
    R(0) = 1;
    POP_RETURN();
}

GUEST_FN(main, 0x02023C40, THUMB, font_unpack) {
    const u32 f = R(0);
    u32 b = f + mem_read16(f + 12);
    const i32 n = (i32)(i16)mem_read16(f + 14);
    for (i32 i = 0; i < n; i++) {
        LOOP_BACK();
        const u32 tag = mem_read32(b), data = b + 8;
        if (tag == TAG_FINF) {
            add_base(data + I_CELLS, f);
            add_base_nonzero(data + I_WIDTHS, f);
            add_base_nonzero(data + I_MAPS, f);
        } else if (tag == TAG_CWDH) {
            add_base_nonzero(data + 4, f);
        } else if (tag == TAG_CMAP) {
            add_base_nonzero(data + 8, f);
        }
        b += mem_read32(b + 4);
    }
    RETURN();
}

// r0 = code map, r1 = code: its glyph, or 0xFFFF.
GUEST_FN(main, 0x02023DB8, ARM, font_cmap_lookup) {
    const u32 m = R(0), c = R(1) & 0xFFFF;
    const u32 first = mem_read16(m);
    u32 g = NO_GLYPH;
    switch (mem_read16(m + 4)) {
    case 0: g = (mem_read16(m + 12) + c - first) & 0xFFFF; break;
    case 1: g = mem_read16(m + 12 + 2 * (c - first)); break;
    case 2: {
        u32 lo = m + 14, hi = m + 10 + 4 * mem_read16(m + 12);
        while (lo <= hi) {
            LOOP_BACK();
            const u32 mid = lo + 4 * ((hi - lo) / 8);
            const u32 code = mem_read16(mid);
            if (code < c) lo = mid + 4;
            else if (c < code) hi = mid - 4;
            else { g = mem_read16(mid + 2); break; }
        }
        break;
    }
    default: break;
    }
    R(0) = g;
    RETURN();
}

GUEST_FN(main, 0x02023E80, ARM, font_init) {
    PUSH(4, LR);
    R(4) = R(0);
    R(0) = R(1);
    R(1) = R(4) + F_INFO;
    CALL(font_init_from_file);
    mem_write32(R(4) + F_READER, FN_PTR(font_read_char16));
    POP_RETURN();
}

// r0 = Font, r1 = code: the first code map whose range holds the code decides.
GUEST_FN(main, 0x02023EA4, ARM, font_glyph_index) {
    PUSH(LR);
    const u32 c = R(1) & 0xFFFF;
    for (u32 m = mem_read32(mem_read32(R(0)) + I_MAPS); m != 0; m = mem_read32(m + 8)) {
        LOOP_BACK();
        if (mem_read16(m) <= c && c <= mem_read16(m + 2)) {
            R(0) = m;
            R(1) = c;
            CALL(font_cmap_lookup);
            POP_RETURN();
        }
    }
    R(0) = NO_GLYPH;
    POP_RETURN();
}

// r0 = Font, r1 = glyph: its 3-byte width entry, or the default widths.
GUEST_FN(main, 0x02023EEC, ARM, font_glyph_widths) {
    const u32 info = mem_read32(R(0)), g = R(1);
    for (u32 t = mem_read32(info + I_WIDTHS); t != 0; t = mem_read32(t + 4)) {
        LOOP_BACK();
        if (mem_read16(t) <= g && g <= mem_read16(t + 2)) {
            R(0) = t + 8 + 3 * (g - mem_read16(t));
            RETURN();
        }
    }
    R(0) = info + I_DEFAULT_WIDTHS;
    RETURN();
}

// r0 Font, r1 spacing, r2 string, r3 next-line out or 0: the first line's width.
GUEST_FN(main, 0x02023F38, ARM, font_line_width) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(3);
    const u32 sp_str = SP_ALLOC(8);
    mem_write32(sp_str, R(2));
    R(7) = 0;  // sum
    R(0) = sp_str;
    CALL_REG(mem_read32(R(4) + F_READER));
    R(8) = R(0) & 0xFFFF;
    while (R(8) != 0 && R(8) != 10) {
        LOOP_BACK();
        R(0) = R(4);
        R(1) = R(8);
        CALL(font_glyph_index);
        if (R(0) == NO_GLYPH) R(0) = mem_read16(mem_read32(R(4)) + I_UNKNOWN);
        R(1) = R(0);
        R(0) = R(4);
        CALL(font_glyph_widths);
        R(7) += (u32)(i32)(i8)mem_read8(R(0) + 2) + R(5);
        R(0) = sp_str;
        CALL_REG(mem_read32(R(4) + F_READER));
        R(8) = R(0) & 0xFFFF;
    }
    if (R(6) != 0) mem_write32(R(6), R(8) == 10 ? mem_read32(sp_str) : 0);
    SP_FREE(8);
    if ((i32)R(7) > 0) R(7) -= R(5);
    R(0) = R(7);
    POP_RETURN();
}

// r0 Font, r1 spacing, r2 string: the height of the whole text.
GUEST_FN(main, 0x02023FE4, ARM, font_text_height) {
    PUSH(4-6, LR);
    R(4) = R(0);
    R(5) = R(1);
    const u32 sp_str = SP_ALLOC(8);
    mem_write32(sp_str, R(2));
    R(6) = 1;
    for (;;) {
        LOOP_BACK();
        R(0) = sp_str;
        CALL_REG(mem_read32(R(4) + F_READER));
        const u32 c = R(0) & 0xFFFF;
        if (c == 0) break;
        if (c == 10) R(6)++;
    }
    SP_FREE(8);
    const i32 lf = (i8)mem_read8(mem_read32(R(4)) + I_LINE_FEED);
    R(0) = (u32)(((i32)R(5) + lf) * (i32)R(6) - (i32)R(5));
    POP_RETURN();
}

// r0 result {width, height}, r1 Font, r2 h, r3 v; stack +0 string.
GUEST_FN(main, 0x02024058, ARM, font_text_size) {
    PUSH(4-8, LR);
    R(4) = R(0);
    R(5) = R(1);
    R(6) = R(2);
    R(7) = R(3);
    const u32 sp_str = SP_ALLOC(8);
    mem_write32(sp_str, STACK_ARG(4));
    i32 width = 0;
    R(8) = 0;  // lines
    if (mem_read32(sp_str) != 0) {
        do {
            LOOP_BACK();
            R(0) = R(5);
            R(1) = R(6);
            R(2) = mem_read32(sp_str);
            R(3) = sp_str;
            CALL(font_line_width);
            if ((i32)R(0) > width) width = (i32)R(0);
            R(8)++;
        } while (mem_read32(sp_str) != 0);
    }
    SP_FREE(8);
    const i32 lf = (i8)mem_read8(mem_read32(R(5)) + I_LINE_FEED);
    mem_write32(R(4), (u32)width);
    mem_write32(R(4) + 4, (u32)(((i32)R(7) + lf) * (i32)R(8) - (i32)R(7)));
    POP_RETURN();
}
