// The cartridge's own font, read at run time so that the PC interface's
// texts look like the game's: code map, width tables and glyph cells of a
// QFTR font file. Every offset in the file is checked against its size: a
// damaged file is a failed load, never a read past its end.
#include <cstdlib>
#include <cstring>
#include "compositor.h"
#include "romfs.h"

namespace {

struct FontState {
    const u8 *bytes;
    u32 size;
    int state = -1;  // -1 not tried, 0 failed, 1 loaded
    u8 line_feed;
    i8 def_left;
    u8 def_width, def_advance;
    u32 cglp;       // block start
    u32 cwdh;       // first block start, 0 for none
    u8 cell_w, cell_h;
    u16 cell_bytes;
    u8 bpp;
    u16 table[65536];  // glyph index + 1 by code point; 0 = none
};

FontState font;
u8 *unpacked;  // the decompressed file, kept for the program's lifetime

inline u32 rd16(u32 at) { return font.bytes[at] | font.bytes[at + 1] << 8; }
inline u32 rd32(u32 at) { return rd16(at) | rd16(at + 2) << 16; }
// Whether n bytes from at lie inside the file (64-bit so no sum wraps).
inline bool fits(u64 at, u64 n) { return at + n <= font.size; }

void code_maps(u32 first_data) {
    if (first_data == 8 || first_data < 8 || !fits(first_data, 12)) return;
    u32 block = first_data - 8;
    for (int n = 0; n < 256; n++) {
        if (!fits(block, 20)) return;
        const u32 first = rd16(block + 8), last = rd16(block + 10), method = rd16(block + 12);
        const u32 next = rd32(block + 16);
        const u32 data = block + 20;
        if (method == 0) {
            if (fits(data, 2)) {
                const u32 glyph = rd16(data);
                for (u32 c = first; c <= last; c++) font.table[c] = (u16)(glyph + (c - first) + 1);
            }
        } else if (method == 1) {
            for (u32 c = first; c <= last; c++) {
                const u64 at = data + 2ull * (c - first);
                if (!fits(at, 2)) break;
                const u32 g = rd16((u32)at);
                if (g != 0xFFFF) font.table[c] = (u16)(g + 1);
            }
        } else if (fits(data, 2)) {
            const u32 count = rd16(data);
            for (u32 i = 0; i < count; i++) {
                const u64 at = data + 2 + 4ull * i;
                if (!fits(at, 4)) break;
                font.table[rd16((u32)at)] = (u16)(rd16((u32)at + 2) + 1);
            }
        }
        if (next == 0 || next == 8 || next < 8 || !fits(next, 12)) return;
        block = next - 8;
    }
}

}  // namespace

int font_parse(const u8 *bytes, u32 size) {
    memset(font.table, 0, sizeof font.table);
    font.bytes = bytes;
    font.size = size;
    font.state = 0;
    if (!bytes || size <= 3) return 0;
    if (bytes[0] == 0x10 && memcmp(bytes, "RTFQ", 4) != 0) {
        u32 out_size = 0;
        u8 *out = lz77_decompress(bytes, size, &out_size);
        if (!out) {
            font.size = 0;
            return 0;
        }
        free(unpacked);
        unpacked = out;
        font.bytes = out;
        font.size = out_size;
    }
    if (font.size < 64 || memcmp(font.bytes, "RTFQ", 4) != 0) return 0;
    const u32 finf = rd16(12);
    if (!fits(finf, 28) || memcmp(font.bytes + finf, "FNIF", 4) != 0) return 0;
    font.line_feed = font.bytes[finf + 9];
    font.def_left = (i8)font.bytes[finf + 12];
    font.def_width = font.bytes[finf + 13];
    font.def_advance = font.bytes[finf + 14];
    const u32 cglp_data = rd32(finf + 16);
    const u32 cwdh_data = rd32(finf + 20);
    const u32 cmap_data = rd32(finf + 24);
    // The cell header runs to +16 of the block (= data + 8).
    if (cglp_data < 8 || !fits(cglp_data, 8)) return 0;
    font.cglp = cglp_data - 8;
    font.cwdh = cwdh_data >= 8 ? cwdh_data - 8 : 0;
    font.cell_w = font.bytes[font.cglp + 8];
    font.cell_h = font.bytes[font.cglp + 9];
    font.cell_bytes = (u16)rd16(font.cglp + 10);
    font.bpp = font.bytes[font.cglp + 14];
    if (!font.cell_w || !font.cell_h || !font.cell_bytes) return 0;
    if (font.bpp != 1 && font.bpp != 2 && font.bpp != 4) return 0;
    code_maps(cmap_data);
    font.state = 1;
    return 1;
}

void font_load() {
    if (font.state != -1) return;
    font.state = 0;
    u32 size = 0;
    const u8 *bytes = romfs_file("Font/lumiraOrvel_15.qftr", &size);
    if (!bytes) bytes = romfs_file("Font/LMO2_msg.qftr", &size);
    font_parse(bytes, size);
}

int font_line_height() {
    font_load();
    return font.state == 1 ? font.line_feed : 16;
}

int font_glyph(u32 code, GlyphBitmap *out) {
    font_load();
    if (font.state != 1 || code > 0xFFFF || font.table[code] == 0) return 0;
    const u32 g = font.table[code] - 1u;
    const u64 cell = (u64)font.cglp + 16 + (u64)g * font.cell_bytes;
    if (!fits(cell, font.cell_bytes)) return 0;
    out->cell_width = font.cell_w;
    out->cell_height = font.cell_h;
    out->left = font.def_left;
    out->glyph_width = font.def_width;
    out->advance = font.def_advance;
    if (font.cwdh && fits(font.cwdh, 16)) {
        u32 block = font.cwdh;
        for (int n = 0; n < 64; n++) {
            const u32 first = rd16(block + 8), last = rd16(block + 10);
            if (first <= g && g <= last) {
                const u64 at = (u64)block + 16 + 3ull * (g - first);
                if (fits(at, 3)) {
                    out->left = (i8)font.bytes[at];
                    out->glyph_width = font.bytes[at + 1];
                    out->advance = font.bytes[at + 2];
                }
                break;
            }
            const u32 next = rd32(block + 12);
            if (next == 0 || next == 8 || next < 8 || !fits(next, 8)) break;
            block = next - 8;
            if (!fits(block, 16)) break;
        }
    }
    memset(out->coverage, 0, sizeof out->coverage);
    const int rows = font.cell_h < 32 ? font.cell_h : 32, cols = font.cell_w < 32 ? font.cell_w : 32;
    const u8 *bits = font.bytes + cell;
    const u32 bpp = font.bpp, max = (1u << bpp) - 1;
    const u64 total_bits = (u64)font.cell_bytes * 8;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            const u64 bit = ((u64)r * font.cell_w + c) * bpp;
            // Cells smaller than their pixel count end early: the rest is blank.
            if (bit + bpp > total_bits) continue;
            const u32 byte = bits[bit >> 3];
            const u32 v = (byte >> (8 - bpp - (bit & 7))) & max;
            out->coverage[r][c] = (u8)(v * 255 / max);
        }
    return 1;
}

u32 utf8_next(const char **cursor) {
    const u8 *p = (const u8 *)*cursor;
    const u32 lead = p[0];
    if (lead == 0) return 0;
    auto two = [&]() { *cursor += 2; return ((lead << 6) & 0x7C0) | (p[1] & 0x3F); };
    auto three = [&]() {
        *cursor += 3;
        return ((lead & 0xF) << 12) | ((p[1] << 6) & 0xFC0) | (p[2] & 0x3F);
    };
    if (lead < 0xC0) {
        *cursor += 1;
        return lead;
    }
    if (p[1] == 0) {
        *cursor += 1;
        return lead;
    }
    if (lead < 0xE0) return two();
    if (p[2] == 0) return two();
    if (lead < 0xF0) return three();
    if (p[3] == 0) return three();
    *cursor += 4;
    return ((lead << 18) & 0x1C0000) | ((p[1] << 12) & 0x3F000) | ((p[2] << 6) & 0xFC0) | (p[3] & 0x3F);
}

int text_width(const char *text) {
    int w = 0;
    GlyphBitmap g;
    while (*text) {
        const u32 code = utf8_next(&text);
        w += font_glyph(code, &g) ? g.advance : 6;
    }
    return w;
}
