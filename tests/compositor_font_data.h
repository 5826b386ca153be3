// Synthetic cartridge fonts for the compositor's font and text tests, built
// with the same file builder as the guest 2D library's font tests.
#pragma once
#include <vector>
#include "g2d_files.h"
#include "types.h"

namespace compositor_font_data {

// An 8 x 8 cell at 1 bit per pixel from eight row bytes.
inline std::vector<u8> cell1(std::initializer_list<u8> rows) { return std::vector<u8>(rows); }

// Three glyphs: 0 a box outline ('A'), 1 a filled square ('B'), 2 a
// vertical bar ('i'); line feed 14; widths for glyphs 0-1 only.
inline g2d_files::Font basic_font() {
    g2d_files::Font f;
    f.line_feed = 14;
    f.default_widths = {1, 3, 4};
    f.cell_w = 8;
    f.cell_h = 8;
    f.cell_bytes = 8;
    f.bpp = 1;
    f.cells = {cell1({0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF}),
               cell1({0x00, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x00}),
               cell1({0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18})};
    f.widths = {{0, 1, {{0, 8, 9}, {-1, 8, 7}}}};
    f.maps = {{'A', 'B', 0, {0}}, {'i', 'i', 2, {1, 'i', 2}}};
    return f;
}

inline std::vector<u8> basic_font_bytes() { return g2d_files::font_file(basic_font()).b; }

}  // namespace compositor_font_data

namespace compositor_font_data {

// Every printable ASCII character, each a box with a pattern of its own
// code inside (space empty), for pictures of whole texts: 8 x 8 cells,
// 6 pixels wide with an advance of 7.
inline std::vector<u8> ascii_font_bytes() {
    g2d_files::Font f;
    f.line_feed = 12;
    f.default_widths = {0, 6, 7};
    f.cell_w = 8;
    f.cell_h = 8;
    f.cell_bytes = 8;
    f.bpp = 1;
    for (int c = 0x20; c <= 0x7E; c++) {
        std::vector<u8> rows(8, 0);
        if (c != 0x20) {
            rows[0] = rows[7] = 0xFC;
            for (int r = 1; r < 7; r++) rows[r] = 0x84 | (((c >> (r - 1)) & 1) ? 0x30 : 0x48);
        }
        f.cells.push_back(rows);
    }
    f.maps = {{0x20, 0x7E, 0, {0}}};
    return g2d_files::font_file(f).b;
}

}  // namespace compositor_font_data
