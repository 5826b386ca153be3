// The system text screen: a plain tile-text display on background 0 of both
// screens, with its own small font. Text goes cell by cell into two 32 x 24
// maps of one static record (Shift-JIS double-byte codes included, voiced
// marks as an extra cell) and reaches VRAM only when uploaded.
#include "guest.h"

namespace {
constexpr u32 SYS_TEXT = 0x020631CC;
constexpr u32 MAP_BYTES = 1536;
constexpr u32 MAIN_HEADER = 8, MAIN_MAP = 20, SUB_HEADER = 1556, SUB_MAP = 1568;
constexpr u32 CODE_TABLE = 0x020562E0;
constexpr u32 ARCHIVE_NAME = 0x0205788C, ARCHIVE_PATH = 0x020562C4;
constexpr u32 CHAR_FILE_PATH = 0x02057890, PALETTE_FILE_PATH = 0x020578A4;
constexpr u32 SHARED_BUFFER = 0x02069140, SHARED_BUFFER_SIZE = 0xCC00;
constexpr u32 VOICED_MARK = 0x814A, SEMIVOICED_MARK = 0x814B;

// The Shift-JIS katakana written with a voiced mark (0x834B-0x837B) and with
// a semi-voiced mark (0x8370-0x837C).
bool voiced(u32 code) {
    switch (code) {
    case 0x834B: case 0x834D: case 0x834F: case 0x8351: case 0x8353:
    case 0x8355: case 0x8357: case 0x8359: case 0x835B: case 0x835D:
    case 0x835F: case 0x8361: case 0x8364: case 0x8366: case 0x8368:
    case 0x836F: case 0x8372: case 0x8375: case 0x8378: case 0x837B: return true;
    default: return false;
    }
}
bool semivoiced(u32 code) {
    return code == 0x8370 || code == 0x8373 || code == 0x8376 || code == 0x8379 || code == 0x837C;
}

// The next character of a string at offset: one byte, or a lead byte above
// 127 with a non-zero second byte.
u32 next_char(u32 string, u32 *offset) {
    const u32 first = mem_read8(string + *offset);
    if (first > 127) {
        const u32 second = mem_read8(string + *offset + 1);
        if (second != 0) {
            *offset += 2;
            return first << 8 | second;
        }
    }
    *offset += 1;
    return first;
}

void write_header(u32 header) {
    mem_write16(header + 0, 256);
    mem_write16(header + 2, 192);
    mem_write16(header + 4, 0);
    mem_write16(header + 6, 0);
    mem_write32(header + 8, 0xC00);
}
}  // namespace

// (record, main, sub): loads the font and sets background 0 up on the
// chosen screens; the maps are left as they are.
GUEST_FN(main, 0x02030350, THUMB, sys_text_screen_load) {
    PUSH(4, LR);
    const u32 rec = R(0), main_flag = R(1), sub_flag = R(2);
    SP_ALLOC(16);
    mem_write32(SP, 1);
    R(0) = ARCHIVE_NAME;
    R(1) = ARCHIVE_PATH;
    R(2) = SHARED_BUFFER;
    R(3) = SHARED_BUFFER_SIZE;
    CALL(arc_load_align16);
    const u32 archive = R(0);
    R(0) = CHAR_FILE_PATH;
    R(1) = 1;
    CALL(g2d_load_char_file_alt);
    mem_write32(rec + 0, R(0));
    R(0) = PALETTE_FILE_PATH;
    R(1) = 1;
    CALL(g2d_load_palette_file);
    mem_write32(rec + 4, R(0));
    for (int s = 0; s < 2; s++) {
        if ((s == 0 ? main_flag : sub_flag) == 0) continue;
        const u32 header = rec + (s == 0 ? MAIN_HEADER : SUB_HEADER);
        write_header(header);
        mem_write32(SP + 0, 0);
        mem_write32(SP + 4, 0);
        mem_write32(SP + 8, 0);
        mem_write32(SP + 12, 2);
        R(0) = s == 0 ? 0 : 4;
        R(1) = header;
        R(2) = mem_read32(rec + 0);
        R(3) = mem_read32(rec + 4);
        CALL(g2d_bg_setup);
    }
    R(0) = archive;
    CALL(arc_unmount);
    SP_FREE(16);
    POP_RETURN();
}

// (record) -> record: no font yet, both maps cleared.
GUEST_FN(main, 0x02030404, THUMB, sys_text_init) {
    PUSH(4, LR);
    const u32 rec = R(0);
    mem_write32(rec + 0, 0);
    mem_write32(rec + 4, 0);
    R(1) = 1;
    R(2) = 1;
    CALL(sys_text_clear);
    R(0) = rec;
    POP_RETURN();
}

// (record, x, y, tile; stack: screen (u8), palette): one map cell, unchecked.
GUEST_FN(main, 0x0203041C, THUMB, sys_text_put_cell) {
    const u32 rec = R(0), x = R(1), y = R(2), tile = R(3);
    const u32 screen = STACK_ARG(4) & 0xFF, palette = STACK_ARG(5);
    const u32 map = rec + (screen == 0 ? MAIN_MAP : SUB_MAP);
    mem_write16(map + 2 * (32 * y + x), (u16)(palette << 12 | tile));
    RETURN();
}

// (record, main, sub): the chosen maps to VRAM.
GUEST_FN(main, 0x02030460, THUMB, sys_text_upload) {
    PUSH(4, LR);
    const u32 rec = R(0), main_flag = R(1), sub_flag = R(2);
    if (main_flag != 0) {
        R(0) = rec + MAIN_MAP;
        R(1) = MAP_BYTES;
        CALL(dc_flush_range);
        R(0) = rec + MAIN_MAP;
        R(1) = 0;
        R(2) = MAP_BYTES;
        CALL(gx_load_bg0_scr);
    }
    if (sub_flag != 0) {
        R(0) = rec + SUB_MAP;
        R(1) = MAP_BYTES;
        CALL(dc_flush_range);
        R(0) = rec + SUB_MAP;
        R(1) = 0;
        R(2) = MAP_BYTES;
        CALL(gx_load_sub_bg0_scr);
    }
    POP_RETURN();
}

// (record, main, sub): the chosen maps cleared.
GUEST_FN(main, 0x020304A4, THUMB, sys_text_clear) {
    PUSH(4, LR);
    const u32 rec = R(0), main_flag = R(1), sub_flag = R(2);
    if (main_flag != 0) {
        R(0) = 0;
        R(1) = rec + MAIN_MAP;
        R(2) = MAP_BYTES;
        CALL(cpu_fill16);
    }
    if (sub_flag != 0) {
        R(0) = 0;
        R(1) = rec + SUB_MAP;
        R(2) = MAP_BYTES;
        CALL(cpu_fill16);
    }
    POP_RETURN();
}

// (x, y, alignment, palette; stack: string, screen). Alignment 0 starts
// lines at x, 1 centres the widest remaining line on x, 2 ends it at x;
// other values keep the previous start column. Lines wrap after 32 cells.
GUEST_FN(main, 0x020304D0, THUMB, sys_text_print) {
    PUSH(4, LR);
    const u32 x = R(0), align = R(2), palette = R(3);
    u32 y = R(1);
    const u32 string = STACK_ARG(4), screen = STACK_ARG(5);
    i32 col = -1, start = (i32)x;
    u32 offset = 0, last = 0;
    SP_ALLOC(8);
    while (mem_read8(string + offset) != 0) {
        LOOP_BACK();
        if (col >= 32 || col > 30) {
            bool wrap = col >= 32;
            if (!wrap) {
                R(0) = last;
                CALL(sjis_is_voiced_kana);
                wrap = R(0) != 0;
            }
            if (wrap) {
                y += 1;
                col = -1;
            }
        }
        if (col < 0) {
            if (align == 0) {
                start = (i32)x;
            } else if (align == 1 || align == 2) {
                R(0) = string;
                R(1) = offset;
                CALL(sys_text_line_width);
                const i32 width = align == 1 ? (i32)R(0) >> 1 : (i32)R(0);
                start = (i32)x - width;
                if (start < 0) start = 0;
            }
            col = start;
        }
        const u32 code = next_char(string, &offset);
        if (code == 10) {
            y += 1;
            col = -1;
        } else {
            mem_write32(SP, screen);
            R(0) = (u32)col;
            R(1) = y;
            R(2) = palette;
            R(3) = code;
            CALL(sys_text_draw_char);
            col += R(0) == 1 ? 2 : 1;
        }
        last = code;
    }
    SP_FREE(8);
    POP_RETURN();
}

// (x, y, palette, code; stack: screen) -> 1 when a voiced mark took a second
// cell.
GUEST_FN(main, 0x020305A8, THUMB, sys_text_draw_char) {
    PUSH(4, LR);
    const u32 x = R(0), y = R(1), palette = R(2), screen = STACK_ARG(4);
    u32 code = R(3), mark = 0;
    if (code >= 0x8000) {
        R(0) = code;
        CALL(sjis_is_voiced_kana);
        if (R(0) != 0) {
            code -= 1;
            mark = VOICED_MARK;
        } else {
            R(0) = code;
            CALL(sjis_is_semivoiced_kana);
            if (R(0) != 0) {
                code -= 2;
                mark = SEMIVOICED_MARK;
            }
        }
        R(0) = code;
        CALL(sys_text_glyph);
        code = R(0);
    }
    SP_ALLOC(8);
    mem_write32(SP + 0, screen);
    mem_write32(SP + 4, palette);
    R(0) = SYS_TEXT;
    R(1) = x;
    R(2) = y;
    R(3) = code - 32;
    CALL(sys_text_put_cell);
    u32 result = 0;
    if (mark != 0) {
        R(0) = mark;
        CALL(sys_text_glyph);
        const u32 tile = R(0) - 32;
        mem_write32(SP + 0, screen);
        mem_write32(SP + 4, palette);
        R(0) = SYS_TEXT;
        R(1) = x + 1;
        R(2) = y;
        R(3) = tile;
        CALL(sys_text_put_cell);
        result = 1;
    }
    SP_FREE(8);
    R(0) = result;
    POP_RETURN();
}

// (screen, x, y, alignment; stack: palette, format, argument list).
GUEST_FN(main, 0x02030630, THUMB, sys_text_vprintf) {
    PUSH(4, LR);
    const u32 screen = R(0), x = R(1), y = R(2), align = R(3);
    const u32 palette = STACK_ARG(4), format = STACK_ARG(5), list = STACK_ARG(6);
    const u32 frame = SP_ALLOC(8 + 256);
    const u32 buffer = frame + 8;
    R(0) = buffer;
    R(1) = 256;
    R(2) = format;
    R(3) = list;
    CALL(os_vsnprintf);
    mem_write32(frame + 0, buffer);
    mem_write32(frame + 4, screen);
    R(0) = x;
    R(1) = y;
    R(2) = align;
    R(3) = palette;
    CALL(sys_text_print);
    SP_FREE(8 + 256);
    POP_RETURN();
}

// (screen, x, y, alignment; stack: palette, format, values...).
GUEST_FN(main, 0x02030660, THUMB, sys_text_printf) {
    PUSH(4, LR);
    const u32 palette = STACK_ARG(4), format = STACK_ARG(5);
    SP_ALLOC(16);
    mem_write32(SP + 0, palette);
    mem_write32(SP + 4, format);
    mem_write32(SP + 8, entry_sp + 8);
    CALL(sys_text_vprintf);
    SP_FREE(16);
    POP_RETURN();
}

// (x, y, alignment, palette; stack: format, values...) on the main screen.
GUEST_FN(main, 0x02030688, THUMB, sys_text_printf_main) {
    PUSH(4, LR);
    const u32 x = R(0), y = R(1), align = R(2), palette = R(3);
    const u32 format = STACK_ARG(4);
    SP_ALLOC(16);
    mem_write32(SP + 0, palette);
    mem_write32(SP + 4, format);
    mem_write32(SP + 8, entry_sp + 4);
    R(0) = 0;
    R(1) = x;
    R(2) = y;
    R(3) = align;
    CALL(sys_text_vprintf);
    SP_FREE(16);
    POP_RETURN();
}

// (string, byte offset) -> the widest of the remaining lines, in cells.
GUEST_FN(main, 0x020306BC, THUMB, sys_text_line_width) {
    PUSH(4, LR);
    const u32 string = R(0);
    u32 offset = R(1), count = 0, widest = 0;
    while (mem_read8(string + offset) != 0) {
        LOOP_BACK();
        const u32 code = next_char(string, &offset);
        if (code == 10) {
            count = 0;
        } else {
            count += 1;
            if (code > 0xFF) {
                R(0) = code;
                CALL(sjis_is_voiced_kana);
                bool extra = R(0) != 0;
                if (!extra) {
                    R(0) = code;
                    CALL(sjis_is_semivoiced_kana);
                    extra = R(0) != 0;
                }
                if (extra) count += 1;
            }
        }
        if (count > widest) widest = count;
    }
    R(0) = widest;
    POP_RETURN();
}

// (code) -> the system font's glyph: ASCII as it is, double-byte codes by
// their place in the code table, '?' when missing.
GUEST_FN(main, 0x0203072C, THUMB, sys_text_glyph) {
    const u32 code = R(0);
    if ((i32)code < 0x8000) RETURN();
    u32 glyph = 63;
    for (u32 i = 0; i < 64; i++) {
        LOOP_BACK();
        if (mem_read16(CODE_TABLE + 2 * i) == code) {
            glyph = 128 + i;
            break;
        }
    }
    R(0) = glyph;
    RETURN();
}

GUEST_FN(main, 0x02030754, THUMB, sjis_is_voiced_kana) {
    R(0) = voiced(R(0)) ? 1 : 0;
    RETURN();
}

GUEST_FN(main, 0x020307D8, THUMB, sjis_is_semivoiced_kana) {
    R(0) = semivoiced(R(0)) ? 1 : 0;
    RETURN();
}
