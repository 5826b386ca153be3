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
