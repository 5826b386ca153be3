// A fake font for text tests: a font object whose FontInfo gives the line
// feed, the replacement glyph and the glyph cell height, a glyph index per
// character and an advance per glyph, served by stand-ins of the 2D
// library's glyph lookups; glyph draws are recorded in order.
#pragma once
#include <map>
#include <vector>
#include "guest_fixture.h"

namespace fake_font {

constexpr u32 FONT_OBJECT = 0x02390000;   // first word: FontInfo
constexpr u32 FONT_INFO = 0x02390010;
constexpr u32 GLYPH_CELLS = 0x02390040;
constexpr u32 WIDTH_RECORDS = 0x02390100;  // 3 bytes per glyph
constexpr u16 REPLACEMENT = 0;             // glyph 0 is the replacement

struct Glyph {
    u32 canvas, font;
    i32 x, y;
    u32 colour, code;
};

inline std::map<u16, u16> glyph_of;  // character -> glyph index
inline std::vector<Glyph> drawn;

// Characters with their advances; glyph 0 (the replacement) advances by
// replacement_advance.
inline void install(std::initializer_list<std::pair<u16, i8>> chars, i8 line_feed = 12, u8 cell_height = 12,
                    i8 replacement_advance = 5) {
    glyph_of.clear();
    drawn.clear();
    mem_write32(FONT_OBJECT, FONT_INFO);
    mem_write8(FONT_INFO + 1, (u8)line_feed);
    mem_write16(FONT_INFO + 2, REPLACEMENT);
    mem_write32(FONT_INFO + 8, GLYPH_CELLS);
    mem_write8(GLYPH_CELLS + 1, cell_height);
    mem_write8(WIDTH_RECORDS + 2, (u8)replacement_advance);
    u16 next = 1;
    for (auto &c : chars) {
        glyph_of[c.first] = next;
        mem_write8(WIDTH_RECORDS + 3 * next + 0, 0);
        mem_write8(WIDTH_RECORDS + 3 * next + 1, (u8)c.second);
        mem_write8(WIDTH_RECORDS + 3 * next + 2, (u8)c.second);
        next++;
    }
    dispatch_register_host(ADDR(font_glyph_index), font_glyph_index__sym.thumb, [](CpuContext *c) {
        auto it = glyph_of.find((u16)c->r[1]);
        c->r[0] = it == glyph_of.end() ? 0xFFFF : it->second;
    });
    dispatch_register_host(ADDR(font_glyph_widths), font_glyph_widths__sym.thumb,
                           [](CpuContext *c) { c->r[0] = WIDTH_RECORDS + 3 * (c->r[1] & 0xFFFF); });
    dispatch_register_host(ADDR(g2d_draw_glyph), g2d_draw_glyph__sym.thumb, [](CpuContext *c) {
        drawn.push_back({c->r[0], c->r[1], (i32)c->r[2], (i32)c->r[3], mem_read32(c->r[13]),
                         mem_read32(c->r[13] + 4) & 0xFFFF});
    });
}

}  // namespace fake_font
