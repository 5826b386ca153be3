// Builders for the cartridge's 2D resource files (character, palette,
// screen, cell-bank and animation-bank files) and font files, laid out as
// the game's libraries read them, with the offsets stored as the files
// store them (not yet unpacked). Shared by the guest library's tests and
// the runtime's own font reader.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace g2d_files {

struct Bytes {
    std::vector<uint8_t> b;
    uint32_t size() const { return (uint32_t)b.size(); }
    void u8(uint32_t v) { b.push_back((uint8_t)v); }
    void u16(uint32_t v) { u8(v); u8(v >> 8); }
    void u32(uint32_t v) { u16(v); u16(v >> 16); }
    void bytes(const std::vector<uint8_t> &v) { b.insert(b.end(), v.begin(), v.end()); }
    void pad(uint32_t align) { while (b.size() % align) u8(0); }
    void put32(uint32_t at, uint32_t v) { for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i)); }
    void put16(uint32_t at, uint32_t v) { b[at] = (uint8_t)v; b[at + 1] = (uint8_t)(v >> 8); }
};

// A tag word as the libraries compare it: the first letter in the most
// significant byte, so the file holds the letters reversed.
constexpr uint32_t tag(const char (&s)[5]) {
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 |
           (uint8_t)s[3];
}

struct Block {
    uint32_t tag;
    Bytes data;
};

// A whole file: header, then the blocks in order. `block_data_at` receives
// each block's data offset from the file start.
inline Bytes file(uint32_t magic, uint32_t version, const std::vector<Block> &blocks,
                  std::vector<uint32_t> *block_data_at = nullptr) {
    Bytes f;
    f.u32(magic);
    f.u16(0xFFFE);
    f.u16(version);
    f.u32(0);  // file size, below
    f.u16(16);
    f.u16((uint32_t)blocks.size());
    for (const Block &bl : blocks) {
        Bytes d = bl.data;
        d.pad(4);
        f.u32(bl.tag);
        f.u32(d.size() + 8);
        if (block_data_at) block_data_at->push_back(f.size());
        f.bytes(d.b);
    }
    f.put32(8, f.size());
    return f;
}

// CHAR data: the pixel data follow the 24-byte head.
inline Bytes char_data(uint32_t height, uint32_t width, uint32_t format, uint32_t mapping,
                       const std::vector<uint8_t> &pixels) {
    Bytes d;
    d.u16(height);
    d.u16(width);
    d.u32(format);
    d.u32(mapping);
    d.u32(0);
    d.u32((uint32_t)pixels.size());
    d.u32(24);
    d.bytes(pixels);
    return d;
}

// PLTT data: the colours follow the 16-byte head.
inline Bytes palette_data(uint32_t format, uint32_t extended, const std::vector<uint8_t> &colours) {
    Bytes d;
    d.u32(format);
    d.u32(extended);
    d.u32((uint32_t)colours.size());
    d.u32(16);
    d.bytes(colours);
    return d;
}

// SCRN data: 16-bit entries (8-bit for the affine format).
inline Bytes screen_data(uint32_t width_px, uint32_t height_px, uint32_t colour_mode, uint32_t format,
                         const std::vector<uint8_t> &entries) {
    Bytes d;
    d.u16(width_px);
    d.u16(height_px);
    d.u16(colour_mode);
    d.u16(format);
    d.u32((uint32_t)entries.size());
    d.bytes(entries);
    return d;
}

// One OAM entry of a cell: three attribute halfwords.
struct Oam {
    uint16_t a0, a1, a2;
};

struct Cell {
    std::vector<Oam> oam;
    uint16_t extra = 0;  // +2 of the record, read by the renderer only
};

struct CellBankOptions {
    bool long_cells = false;  // 16-byte cell records
    // One {offset, size} per cell of character data streamed per cell; none
    // when empty.
    std::vector<std::pair<uint32_t, uint32_t>> transfers;
    // Extended data: the entry words, stored as offsets from the table base.
    std::vector<uint32_t> ext_entries;
};

// CEBK data. Layout: 24-byte head, the cell array, the OAM lists, the
// transfer record and its per-cell array, the extended data.
inline Bytes cell_bank(const std::vector<Cell> &cells, const CellBankOptions &o = {}) {
    Bytes d;
    const uint32_t rec = o.long_cells ? 16 : 8;
    d.u16((uint32_t)cells.size());
    d.u16(o.long_cells ? 1 : 0);
    d.u32(24);
    d.u32(0);
    d.u32(0);  // transfer data, below
    d.u32(0);
    d.u32(0);  // extended data, below
    const uint32_t end = 24 + rec * (uint32_t)cells.size();
    uint32_t list = 0;
    for (const Cell &c : cells) {
        d.u16((uint32_t)c.oam.size());
        d.u16(c.extra);
        d.u32(list);
        for (uint32_t i = 8; i < rec; i++) d.u8(0);
        list += 6 * (uint32_t)c.oam.size();
    }
    (void)end;
    for (const Cell &c : cells)
        for (const Oam &e : c.oam) { d.u16(e.a0); d.u16(e.a1); d.u16(e.a2); }
    d.pad(4);
    if (!o.transfers.empty()) {
        const uint32_t t = d.size();
        d.put32(12, t);
        d.u32(0);
        d.u32(8);
        for (auto &tr : o.transfers) { d.u32(tr.first); d.u32(tr.second); }
    }
    if (!o.ext_entries.empty()) {
        const uint32_t x = d.size();
        d.put32(20, x);
        d.u32(tag("UCAT"));  // block head, skipped
        d.u32(0);
        d.u16((uint32_t)o.ext_entries.size());
        d.u16(0);
        d.u32(8);  // the array right behind the table head
        for (uint32_t e : o.ext_entries) d.u32(e);
    }
    return d;
}

struct Frame {
    uint32_t result;    // index of the result record
    uint16_t duration;  // display frames
};

struct Sequence {
    uint16_t loop_start = 0;
    uint32_t result_type = 0;
    uint32_t play_mode = 1;
    std::vector<Frame> frames;
};

// ABNK data. Results are records of `result_size` bytes in one area; a
// frame names its result by index. `ext_items` adds extended data: per
// entry, the item words (offsets from the table base).
inline Bytes anim_bank(const std::vector<Sequence> &seqs, const std::vector<std::vector<uint8_t>> &results,
                       uint32_t result_size, const std::vector<std::vector<uint32_t>> &ext_items = {}) {
    Bytes d;
    uint32_t nframes = 0;
    for (auto &s : seqs) nframes += (uint32_t)s.frames.size();
    const uint32_t seq_at = 24, frame_at = seq_at + 16 * (uint32_t)seqs.size();
    const uint32_t result_at = frame_at + 8 * nframes;
    d.u16((uint32_t)seqs.size());
    d.u16(0);
    d.u32(seq_at);
    d.u32(frame_at);
    d.u32(result_at);
    d.u32(0);
    d.u32(0);
    uint32_t first = 0;
    for (auto &s : seqs) {
        d.u16((uint32_t)s.frames.size());
        d.u16(s.loop_start);
        d.u32(s.result_type);
        d.u32(s.play_mode);
        d.u32(8 * first);
        first += (uint32_t)s.frames.size();
    }
    for (auto &s : seqs)
        for (auto &f : s.frames) { d.u32(f.result * result_size); d.u16(f.duration); d.u16(0); }
    for (auto &r : results) {
        Bytes one;
        one.bytes(r);
        while (one.size() < result_size) one.u8(0);
        d.bytes(one.b);
    }
    d.pad(4);
    if (!ext_items.empty()) {
        const uint32_t x = d.size();
        d.put32(20, x);
        d.u32(tag("TACL"));
        d.u32(0);
        // Table base B = x + 8: count, entries at B + 8, then the item arrays.
        d.u16((uint32_t)ext_items.size());
        d.u16(0);
        d.u32(8);
        uint32_t items_at = 8 + 12 * (uint32_t)ext_items.size();
        for (auto &e : ext_items) {
            d.u16((uint32_t)e.size());
            d.u16(0);
            d.u32(items_at);  // +4: an offset from B
            d.u32(items_at);
            items_at += 4 * (uint32_t)e.size();
        }
        for (auto &e : ext_items)
            for (uint32_t w : e) d.u32(w);
    }
    return d;
}

// ---- Fonts -------------------------------------------------------------------

struct Widths {
    int8_t left;
    uint8_t width;
    int8_t advance;
};

struct WidthTable {
    uint16_t first, last;
    std::vector<Widths> entries;
};

struct CodeMap {
    uint16_t first, last, method;
    std::vector<uint16_t> data;  // method 0: {glyph}; 1: glyphs; 2: count, then code/glyph pairs
};

struct Font {
    uint32_t version = 0x0101;
    int8_t line_feed = 12;
    uint16_t unknown_glyph = 0;
    Widths default_widths{0, 8, 8};
    uint8_t cell_w = 8, cell_h = 8, bpp = 1, flags = 0;
    uint16_t cell_bytes = 8;
    std::vector<std::vector<uint8_t>> cells;  // one per glyph
    std::vector<WidthTable> widths;           // chained in this order
    std::vector<CodeMap> maps;                // chained in this order
};

constexpr uint32_t FONT_MAGIC = 0x51465452;

// A font file: FINF, CGLP, the width tables, the code maps. References are
// offsets from the file start to the target block's data.
inline Bytes font_file(const Font &f) {
    std::vector<Block> blocks;
    Block finf{tag("FINF"), {}};
    finf.data.u8(0);
    finf.data.u8((uint8_t)f.line_feed);
    finf.data.u16(f.unknown_glyph);
    finf.data.u8((uint8_t)f.default_widths.left);
    finf.data.u8(f.default_widths.width);
    finf.data.u8((uint8_t)f.default_widths.advance);
    finf.data.u8(0);
    finf.data.u32(0);
    finf.data.u32(0);
    finf.data.u32(0);
    blocks.push_back(finf);
    Block cglp{tag("CGLP"), {}};
    cglp.data.u8(f.cell_w);
    cglp.data.u8(f.cell_h);
    cglp.data.u16(f.cell_bytes);
    cglp.data.u8(0);
    cglp.data.u8(0);
    cglp.data.u8(f.bpp);
    cglp.data.u8(f.flags);
    for (auto &c : f.cells) {
        Bytes one;
        one.bytes(c);
        while (one.size() < f.cell_bytes) one.u8(0);
        cglp.data.bytes(one.b);
    }
    blocks.push_back(cglp);
    for (auto &w : f.widths) {
        Block b{tag("CWDH"), {}};
        b.data.u16(w.first);
        b.data.u16(w.last);
        b.data.u32(0);
        for (auto &e : w.entries) { b.data.u8((uint8_t)e.left); b.data.u8(e.width); b.data.u8((uint8_t)e.advance); }
        blocks.push_back(b);
    }
    for (auto &m : f.maps) {
        Block b{tag("CMAP"), {}};
        b.data.u16(m.first);
        b.data.u16(m.last);
        b.data.u16(m.method);
        b.data.u16(0);
        b.data.u32(0);
        for (uint16_t v : m.data) b.data.u16(v);
        blocks.push_back(b);
    }
    std::vector<uint32_t> at;
    Bytes out = file(FONT_MAGIC, f.version, blocks, &at);
    // Chain the references now that the places are known.
    const uint32_t finf_at = at[0];
    out.put32(finf_at + 8, at[1]);
    const size_t w0 = 2, m0 = 2 + f.widths.size();
    if (!f.widths.empty()) out.put32(finf_at + 12, at[w0]);
    if (!f.maps.empty()) out.put32(finf_at + 16, at[m0]);
    for (size_t i = 0; i + 1 < f.widths.size(); i++) out.put32(at[w0 + i] + 4, at[w0 + i + 1]);
    for (size_t i = 0; i + 1 < f.maps.size(); i++) out.put32(at[m0 + i] + 8, at[m0 + i + 1]);
    return out;
}

}  // namespace g2d_files
