// The two 2D engines: every line of a frame is drawn from the registers,
// palettes, OAM and video memory as they are at the vertical blank, in
// slices on the render workers. Every guest-written value is masked to the
// memory it addresses, so no register, map entry or object attribute can
// make a read leave VRAM, palette or OAM.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include "engine2d.h"
#include "machine.h"
#include "raster.h"
#include "render_pool.h"
#include "vram.h"

QM_STATE i32 dim_level[2];
QM_STATE u64 oam_hide_mask[2][2];
QM_STATE i32 compose_frame_counter;

RenderOptions render_options = {31, 0, 0, 0, 256, 0, 0, nullptr};
CompositionMarks *composition_marks;

namespace {

// The top and second cell words of a row of columns, side by side so that
// one base addresses both.
struct Cells {
    u64 top[WIDE_LINE_MAX], second[WIDE_LINE_MAX];
};

// A row of cells the backgrounds draw into: the line's own columns, or
// the 256 native columns that a widened line shows again and again.
struct CellRow {
    Cells *cells;
    const u8 *win;
    const i16 *column_map;
    const u8 *straight;
    u8 win_all;
    int width;
};

// One pool thread's scratch; whole cache lines, so that neighbours on
// other workers never share one.
struct alignas(64) LineWork {
    Cells cells;  // cell words (cell_word)
    u8 objwin[WIDE_LINE_MAX];
    u8 win[WIDE_LINE_MAX];
    i16 column_map[WIDE_LINE_MAX];
    u8 straight[WIDE_LINE_MAX];  // columns from x on where the map steps by one (at most 8)
    u8 in_window[WIDE_LINE_MAX];  // bit k: the column is inside window k's horizontal span
    u8 win_all;                   // the window bits every column of the line has
    i32 win_key;                  // the windows win was made for, -1 none
    // Per text background, the cell of each palette entry (16 rows of 16,
    // or 256 colours), or all ones for a transparent texel, which no cell
    // ranks below.
    u64 text_cells[4][256];
    i32 acc_x[2], acc_y[2];  // BG2, BG3
    // The objects' cells of the line, all ones where none drew; only the
    // columns from obj_lo to obj_hi - 1 can differ from that.
    u64 obj_cells[WIDE_LINE_MAX];
    i32 obj_lo, obj_hi;
    // The backgrounds of a widened line drawn once per native column.
    Cells native_cells;  // the first 256 columns
    u8 native_win[256], native_in_window[256];
    u8 native_win_all;
    bool map_native;  // every column of the map is a native column
};

LineWork line_works[RENDER_THREADS_MAX];

// The native columns as a column map of their own, with its straight runs
// (at most 8 columns, to the line's end).
struct NativeColumns {
    i16 map[256];
    u8 straight[256];
};
constexpr NativeColumns native_columns_make() {
    NativeColumns n{};
    for (int c = 0; c < 256; c++) {
        n.map[c] = (i16)c;
        n.straight[c] = (u8)(256 - c < 8 ? 256 - c : 8);
    }
    return n;
}
constexpr NativeColumns native_columns = native_columns_make();

int env_layers = 0x1F1F, env_forcebg = 0, env_read;

typedef const u8 *(*PageFn)(u32 offset);

struct ObjectRow {
    u16 attr0, attr1, attr2;
    i16 y, height;
    i32 x;
};

// Everything one engine render reads, latched once on the main thread.
struct RenderJob {
    int engine;
    u32 *target;
    int width;
    int extra;
    u32 dispcnt;
    u16 bgcnt[4], hofs[4], vofs[4];
    i16 pa[2], pb[2], pc[2], pd[2];
    i32 ref_x[2], ref_y[2];
    u16 win_h[2], win_v[2], winin, winout;
    u16 bldcnt, bldalpha, bldy, master;
    int layers;
    int backmost;  // the backmost enabled background for the dim, or -1
    u8 bg_order[4];  // the backgrounds from front to back
    const u8 *pal_bg, *pal_obj;
    const u8 *ext_bg, *ext_obj;
    const u8 *oam;
    // The engine's 16 KiB pages of video memory, looked up once a render.
    const u8 *bg_pages[32], *obj_pages[16];
    u32 bg_mask, obj_mask;
    int dim;
    u64 hide[2];
    RenderOptions opt;
    // The widening as it was when the render was asked for: a batch runs
    // after later renders have rebuilt the shared state.
    i16 column_map[WIDE_LINE_MAX];
    i16 shift[OAM_ENTRIES];
    ExtraObject extra_objects[EXTRA_OBJECTS_MAX];
    i32 extra_count;
    i32 cut_left, cut_right, per_line_left, per_line_right;
    i16 edge_left[192], edge_right[192];
    // The objects that can be drawn at all, in drawing order, with the
    // lines they cover: a line looks only at these.
    ObjectRow objects[OAM_ENTRIES + EXTRA_OBJECTS_MAX];
    int object_count;
};

inline u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
inline u32 rd32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

constexpr u32 widen_calc(u32 c) {
    const u32 r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    return ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}
// The widening only shifts, masks and joins bits, so the two bytes of a
// colour widen apart and join again: two small tables that stay in the
// first-level cache instead of the arithmetic for every output pixel.
struct WidenTables {
    u32 low[256], high[128];
};
constexpr WidenTables widen_tables_make() {
    WidenTables t{};
    for (u32 i = 0; i < 256; i++) t.low[i] = widen_calc(i);
    for (u32 i = 0; i < 128; i++) t.high[i] = widen_calc(i << 8);
    return t;
}
constexpr WidenTables widen_tables = widen_tables_make();
inline u32 widen(u16 c) { return widen_tables.low[c & 255] | widen_tables.high[(c >> 8) & 127]; }

inline const u8 *bg_at(const RenderJob &j, u32 offset) {
    offset &= j.bg_mask;
    return j.bg_pages[offset >> 14] + (offset & 0x3FFF);
}
inline const u8 *obj_at(const RenderJob &j, u32 offset) {
    offset &= j.obj_mask;
    return j.obj_pages[offset >> 14] + (offset & 0x3FFF);
}
inline u8 bg_byte(const RenderJob &j, u32 offset) { return *bg_at(j, offset); }
inline u16 bg_half(const RenderJob &j, u32 offset) { return rd16(bg_at(j, offset & ~1u)); }
inline u8 obj_byte(const RenderJob &j, u32 offset) { return *obj_at(j, offset); }
inline u16 obj_half(const RenderJob &j, u32 offset) { return rd16(obj_at(j, offset & ~1u)); }
inline u16 pal_bg(const RenderJob &j, int index) { return rd16(j.pal_bg + 2 * (index & 255)); }
inline u16 pal_obj(const RenderJob &j, int index) { return rd16(j.pal_obj + 2 * (index & 255)); }
inline u16 ext_bg(const RenderJob &j, int slot, int palette, int index) {
    return rd16(j.ext_bg + 2 * (((slot & 3) << 12) | ((palette & 15) << 8) | (index & 255)));
}
inline u16 ext_obj(const RenderJob &j, int palette, int index) {
    return rd16(j.ext_obj + 2 * (((palette & 15) << 8) | (index & 255)));
}

// The window test of one axis: Y1 <= v < Y2, or wrapped when Y2 < Y1.
inline bool in_span(int v, int lo, int hi) { return hi < lo ? (v >= lo || v < hi) : (lo <= v && v < hi); }

// The drawing order as one number, lower in front: by priority, then by
// layer number; an object comes before every background of its priority
// and after an earlier object of the same priority.
constexpr u8 cell_rank(int priority, int layer) { return (u8)(priority * 8 + (layer == 4 ? 0 : layer + 1)); }

// A cell as one word, the fields in the order of PixelCell from the low
// byte up: the rank is the top byte, so the smaller word is the one in
// front. No two cells of one pixel share a rank (every layer draws once and
// each has its own), so the rest of the word never decides.
constexpr u64 cell_word(u16 colour, u8 priority, u8 layer, u8 alpha, u8 semi, u8 is3d) {
    return (u64)colour | (u64)priority << 16 | (u64)layer << 24 | (u64)alpha << 32 | (u64)semi << 40 |
           (u64)is3d << 48 | (u64)cell_rank(priority, layer) << 56;
}
inline PixelCell cell_fields(u64 c) {
    return PixelCell{(u16)c, (u8)(c >> 16), (u8)(c >> 24), (u8)(c >> 32), (u8)(c >> 40), (u8)(c >> 48), (u8)(c >> 56)};
}

// Puts a cell under, between or over the two kept so far, as a minimum and
// a maximum rather than branches on which it is (that changes from pixel to
// pixel); the top cell never ranks below the second.
[[gnu::always_inline]] inline void place(u64 *top, u64 *second, u64 c) {
    const u64 t = *top;
    *top = std::min(t, c);
    *second = std::min(*second, std::max(t, c));
}

void job_latch(RenderJob &j, int engine, u32 *target, int width) {
    const u8 *io = machine.io9 + (engine ? 0x400 : 0);
    j.engine = engine;
    j.target = target;
    j.width = width;
    j.opt = render_options;
    j.extra = j.opt.extra;
    j.dispcnt = rd32(io);
    for (int k = 0; k < 4; k++) {
        j.bgcnt[k] = rd16(io + 8 + 2 * k);
        j.hofs[k] = rd16(io + 0x10 + 4 * k);
        j.vofs[k] = rd16(io + 0x12 + 4 * k);
    }
    for (int k = 0; k < 2; k++) {
        const u8 *a = io + 0x20 + 0x10 * k;
        j.pa[k] = (i16)rd16(a);
        j.pb[k] = (i16)rd16(a + 2);
        j.pc[k] = (i16)rd16(a + 4);
        j.pd[k] = (i16)rd16(a + 6);
        // 28-bit signed reference points.
        j.ref_x[k] = (i32)(rd32(a + 8) << 4) >> 4;
        j.ref_y[k] = (i32)(rd32(a + 12) << 4) >> 4;
    }
    j.win_h[0] = rd16(io + 0x40);
    j.win_h[1] = rd16(io + 0x42);
    j.win_v[0] = rd16(io + 0x44);
    j.win_v[1] = rd16(io + 0x46);
    j.winin = rd16(io + 0x48);
    j.winout = rd16(io + 0x4A);
    j.bldcnt = rd16(io + 0x50);
    j.bldalpha = rd16(io + 0x52);
    j.bldy = rd16(io + 0x54);
    j.master = rd16(io + 0x6C);
    const int sh = 8 * engine;
    j.layers = (((j.dispcnt >> 8) & 31) & j.opt.layer_mask & ((env_layers >> sh) & 31)) | ((env_forcebg >> sh) & 31);
    j.pal_bg = machine.palette + (engine ? 0x400 : 0);
    j.pal_obj = machine.palette + (engine ? 0x600 : 0x200);
    j.ext_bg = ext_palette_bg + (engine ? 0x8000 : 0);
    j.ext_obj = ext_palette_obj + (engine ? 0x2000 : 0);
    j.oam = machine.oam + (engine ? 0x400 : 0);
    const PageFn bg_page = engine ? vram_bg_b : vram_bg_a;
    const PageFn obj_page = engine ? vram_obj_b : vram_obj_a;
    j.bg_mask = engine ? 0x1FFFF : 0x7FFFF;
    j.obj_mask = engine ? 0x1FFFF : 0x3FFFF;
    for (u32 p = 0; p < 32; p++) j.bg_pages[p] = bg_page((p << 14) & j.bg_mask);
    for (u32 p = 0; p < 16; p++) j.obj_pages[p] = obj_page((p << 14) & j.obj_mask);
    memcpy(j.column_map, wide.column_map, sizeof j.column_map);
    memcpy(j.shift, wide.shift, sizeof j.shift);
    j.extra_count = std::clamp(wide.extra_count, 0, (int)EXTRA_OBJECTS_MAX);
    memcpy(j.extra_objects, wide.extra_objects, sizeof(ExtraObject) * (size_t)j.extra_count);
    j.cut_left = wide.cut_left[engine];
    j.cut_right = wide.cut_right[engine];
    j.per_line_left = wide.per_line_left[engine];
    j.per_line_right = wide.per_line_right[engine];
    memcpy(j.edge_left, wide.edge_left[engine], sizeof j.edge_left);
    memcpy(j.edge_right, wide.edge_right[engine], sizeof j.edge_right);
    j.dim = dim_level[engine & 1];
    j.hide[0] = oam_hide_mask[engine & 1][0];
    j.hide[1] = oam_hide_mask[engine & 1][1];
    j.object_count = 0;
    for (int i = 0; i < OAM_ENTRIES + j.extra_count; i++) {
        u16 attr0, attr1, attr2;
        int x;
        if (i < OAM_ENTRIES) {
            if ((j.hide[i >> 6] >> (i & 63)) & 1) continue;
            const u8 *e = j.oam + i * 8;
            attr0 = rd16(e);
            attr1 = rd16(e + 2);
            attr2 = rd16(e + 4);
            x = ((i32)((u32)(attr1 & 0x1FF) << 23) >> 23) + j.extra + (j.extra ? j.shift[i] : 0);
        } else {
            const ExtraObject &e = j.extra_objects[i - OAM_ENTRIES];
            attr0 = e.attr0;
            attr1 = e.attr1;
            attr2 = e.attr2;
            x = e.x;
        }
        const bool affine = attr0 & 0x100;
        if (!affine && (attr0 & 0x200)) continue;
        if (((attr0 >> 10) & 3) == 3 && j.opt.leave_out_bitmaps) continue;
        int ow, oh;
        obj_size(attr0 >> 14, attr1 >> 14, &ow, &oh);
        int y = attr0 & 0xFF;
        if (y > 191) y -= 256;
        j.objects[j.object_count++] = ObjectRow{attr0, attr1, attr2, (i16)y, (i16)(affine && (attr0 & 0x200) ? 2 * oh : oh), x};
    }
    for (int n = 0; n < 4; n++) j.bg_order[n] = (u8)n;
    std::stable_sort(j.bg_order, j.bg_order + 4, [&](u8 a, u8 b) { return (j.bgcnt[a] & 3) < (j.bgcnt[b] & 3); });
    // The backmost background: the largest priority, the higher number on
    // equal priority; engine A's BG0 only when it is not the 3D layer.
    j.backmost = -1;
    int best = -1;
    for (int n = 0; n < 4; n++) {
        if (!((j.layers >> n) & 1)) continue;
        if (n == 0 && engine == 0 && (j.dispcnt & 8)) continue;
        const int p = j.bgcnt[n] & 3;
        if (p >= best) {
            best = p;
            j.backmost = n;
        }
    }
}

// The kind of each background by BG mode: 0 none, 1 text, 2 affine, 3 extended.
int bg_kind(const RenderJob &j, int n) {
    static const u8 kinds[8][4] = {{1, 1, 1, 1}, {1, 1, 1, 2}, {1, 1, 2, 2}, {1, 1, 1, 3},
                                   {1, 1, 2, 3}, {1, 1, 3, 3}, {1, 0, 3, 0}, {1, 1, 1, 1}};
    const int mode = j.dispcnt & 7;
    if (mode == 6 && j.engine == 1) return 1;
    return kinds[mode][n];
}

// n cells of one value: doubling copies, which the library does in wide
// stores.
inline void cells_fill(u64 *p, int n, u64 v) {
    if (n <= 0) return;
    p[0] = v;
    for (int done = 1; done < n; done *= 2) memcpy(p + done, p, sizeof(u64) * (size_t)std::min(done, n - done));
}

// Whether the columns x to x + span - 1 all keep two cells in front of the
// given one already.
inline bool hidden(const CellRow &row, int x, int span, u64 cell) {
    for (int k = 0; k < span; k++)
        if (row.cells->second[x + k] > cell) return false;
    return true;
}

// The eight 4-bit texels of a tile row in the opposite order.
inline u32 nibbles_reversed(u32 v) {
    v = __builtin_bswap32(v);
    return (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
}

template <bool clip> void bg_text(const RenderJob &j, const LineWork &w, CellRow &row, int n, int line) {
    const int L = row.width;
    const u16 cnt = j.bgcnt[n];
    u32 char_base = ((cnt >> 2) & 15) * 0x4000u, screen_base = ((cnt >> 8) & 31) * 0x800u;
    if (j.engine == 0) {
        char_base += ((j.dispcnt >> 24) & 7) * 0x10000u;
        screen_base += ((j.dispcnt >> 27) & 7) * 0x10000u;
    }
    const int width = (cnt & 0x4000) ? 512 : 256, height = (cnt & 0x8000) ? 512 : 256;
    const int r = ((j.vofs[n] & 0x1FF) + line) & (height - 1);
    const int hofs = j.hofs[n] & 0x1FF;
    const bool c256 = cnt & 0x80;
    const bool ext = c256 && (j.dispcnt & 0x40000000u);
    const int slot = (n < 2 && (cnt & 0x2000)) ? n + 2 : n;
    const u8 bit = (u8)(1 << n);
    const u64 cell = cell_word(0, cnt & 3, (u8)n, 31, 0, 0);
    const u32 row_base = screen_base + (r >= 256 ? (width == 512 ? 2 : 1) : 0) * 0x800 + ((r / 8) % 32) * 64;
    // The line's row of map entries in each 256-column half: 64 bytes from
    // a multiple of 64, so never across a page.
    const u8 *map_rows[2] = {bg_at(j, row_base), bg_at(j, row_base + 0x800)};
    // One map entry and one tile row serve every pixel up to the tile's end
    // for as long as the column map runs straight.
    for (int x = 0; x < L;) {
        const int t = (hofs + row.column_map[x]) & (width - 1);
        const int span = std::min((int)row.straight[x], 8 - (t & 7));
        if (hidden(row, x, span, cell)) {
            x += span;
            continue;
        }
        const u16 entry = rd16(map_rows[t >> 8] + ((t >> 3) & 31) * 2);
        const int tile = entry & 0x3FF;
        const int ty = (entry & 0x800) ? 7 - (r & 7) : r & 7;
        // The row is turned round for a mirrored tile and shifted to the
        // first texel: then each pixel takes the lowest texel of it.
        if (!c256) {
            u32 texels = rd32(bg_at(j, char_base + tile * 32 + ty * 4));
            if (entry & 0x400) texels = nibbles_reversed(texels);
            texels >>= 4 * (t & 7);
            const u64 *cells = w.text_cells[n] + 16 * (entry >> 12);
            for (int k = 0; k < span; k++, texels >>= 4) {
                if (clip && !(row.win[x + k] & bit)) continue;
                place(&row.cells->top[x + k], &row.cells->second[x + k], cells[texels & 15]);
            }
        } else if (!ext) {
            const u8 *p = bg_at(j, char_base + tile * 64 + ty * 8);
            u64 texels = rd32(p) | (u64)rd32(p + 4) << 32;
            if (entry & 0x400) texels = __builtin_bswap64(texels);
            texels >>= 8 * (t & 7);
            for (int k = 0; k < span; k++, texels >>= 8) {
                if (clip && !(row.win[x + k] & bit)) continue;
                place(&row.cells->top[x + k], &row.cells->second[x + k], w.text_cells[n][texels & 255]);
            }
        } else {
            const u8 *p = bg_at(j, char_base + tile * 64 + ty * 8);
            u64 texels = rd32(p) | (u64)rd32(p + 4) << 32;
            if (entry & 0x400) texels = __builtin_bswap64(texels);
            texels >>= 8 * (t & 7);
            const u8 *palette = j.ext_bg + 2 * ((slot & 3) << 12 | ((entry >> 12) & 15) << 8);
            for (int k = 0; k < span; k++, texels >>= 8) {
                if (clip && !(row.win[x + k] & bit)) continue;
                const int index = texels & 255;
                if (!index) continue;
                place(&row.cells->top[x + k], &row.cells->second[x + k], cell | rd16(palette + 2 * index));
            }
        }
        x += span;
    }
}

void bg_affine(const RenderJob &j, const LineWork &w, CellRow &row, int n, int kind, bool leave_out_bitmaps) {
    const u16 cnt = j.bgcnt[n];
    const int k = n - 2;
    const bool wrap = cnt & 0x2000;
    const int size_bits = (cnt >> 14) & 3;
    u32 char_base = ((cnt >> 2) & 15) * 0x4000u, screen_base = ((cnt >> 8) & 31) * 0x800u;
    if (j.engine == 0) {
        char_base += ((j.dispcnt >> 24) & 7) * 0x10000u;
        screen_base += ((j.dispcnt >> 27) & 7) * 0x10000u;
    }
    int bw = 128 << size_bits, bh = bw;
    const bool bitmap = kind == 3 && (cnt & 0x80);
    if (bitmap) {
        if (leave_out_bitmaps) return;
        static const int bws[4] = {128, 256, 512, 512}, bhs[4] = {128, 256, 256, 512};
        bw = bws[size_bits];
        bh = bhs[size_bits];
    }
    const bool ext_pal = j.dispcnt & 0x40000000u;
    const u8 bit = (u8)(1 << n);
    const u64 cell = cell_word(0, cnt & 3, (u8)n, 31, 0, 0);
    const i64 ax = w.acc_x[k], ay = w.acc_y[k];
    const i64 pa = j.pa[k], pc = j.pc[k];
    const u32 bitmap_base = ((cnt >> 8) & 31) * 0x4000u;
    // The sampling point steps by (pa, pc) a column: it is only multiplied
    // out again where the column map jumps. Columns two nearer cells
    // already hide read nothing. The kind of background and the window
    // test are constants of each loop.
    enum { TILES, EXTENDED, BITMAP_256, BITMAP_DIRECT };
    auto draw = [&](auto variant, auto clip) {
        constexpr int V = decltype(variant)::value;
        i64 sx = 0, sy = 0;
        int last = -2;
        for (int x = 0; x < row.width; x++) {
            if (decltype(clip)::value && !(row.win[x] & bit)) continue;
            if (row.cells->second[x] < cell) continue;
            const int col = row.column_map[x];
            if (col == last + 1) {
                sx += pa;
                sy += pc;
            } else if (col != last) {
                sx = ax + pa * col;
                sy = ay + pc * col;
            }
            last = col;
            i32 tx = (i32)(sx >> 8), ty = (i32)(sy >> 8);
            if (wrap) {
                tx &= bw - 1;
                ty &= bh - 1;
            } else if (tx < 0 || ty < 0 || tx >= bw || ty >= bh) {
                continue;
            }
            u16 colour;
            if (V == BITMAP_DIRECT) {
                colour = bg_half(j, bitmap_base + ((u32)ty * bw + tx) * 2);
                if (!(colour & 0x8000)) continue;
            } else if (V == BITMAP_256) {
                const int index = bg_byte(j, bitmap_base + (u32)ty * bw + tx);
                if (!index) continue;
                colour = pal_bg(j, index);
            } else if (V == EXTENDED) {
                const u16 entry = bg_half(j, screen_base + ((u32)(ty / 8) * (bw / 8) + tx / 8) * 2);
                int px = tx & 7, py = ty & 7;
                if (entry & 0x400) px = 7 - px;
                if (entry & 0x800) py = 7 - py;
                const int index = bg_byte(j, char_base + (entry & 0x3FF) * 64 + py * 8 + px);
                if (!index) continue;
                colour = ext_pal ? ext_bg(j, n, entry >> 12, index) : pal_bg(j, index);
            } else {
                const int tile = bg_byte(j, screen_base + (u32)(ty / 8) * (bw / 8) + tx / 8);
                const int index = bg_byte(j, char_base + tile * 64 + (ty & 7) * 8 + (tx & 7));
                if (!index) continue;
                colour = pal_bg(j, index);
            }
            place(&row.cells->top[x], &row.cells->second[x], cell | (colour & 0x7FFF));
        }
    };
    auto draw_clipped = [&](auto variant) {
        if ((row.win_all >> n) & 1) draw(variant, std::false_type{});
        else draw(variant, std::true_type{});
    };
    if (bitmap && (cnt & 4)) draw_clipped(std::integral_constant<int, BITMAP_DIRECT>{});
    else if (bitmap) draw_clipped(std::integral_constant<int, BITMAP_256>{});
    else if (kind == 3) draw_clipped(std::integral_constant<int, EXTENDED>{});
    else draw_clipped(std::integral_constant<int, TILES>{});
}

// The 3D layer over columns x0 to x1 - 1, from the wide 3D picture's own
// columns or, mapped, from the native picture's through the column map.
template <bool clip> void bg_3d_run(CellRow &row, int x0, int x1, u64 cell, const u16 *colours, const u8 *alphas, bool mapped) {
    for (int x = x0; x < x1; x++) {
        if (clip && !(row.win[x] & 1)) continue;
        const int i = mapped ? row.column_map[x] & 255 : x;
        const u16 c = colours[i];
        if (!(c & 0x8000)) continue;
        place(&row.cells->top[x], &row.cells->second[x], cell | (c & 0x7FFF) | (u64)(alphas[i] & 31) << 32);
    }
}

void bg_3d(const RenderJob &j, CellRow &row, int line, bool wide3d) {
    const int L = row.width;
    const u64 cell = cell_word(0, j.bgcnt[0] & 3, 0, 0, 0, 1);
    const int wide_end = wide3d ? std::min(L, (int)NATIVE_WIDE_MAX) : 0;
    const u16 *wide_colours = native_wide + line * NATIVE_WIDE_MAX;
    const u8 *wide_alphas = native_wide_alpha + line * NATIVE_WIDE_MAX;
    const u16 *colours = native_picture + line * 256;
    const u8 *alphas = native_alpha + line * 256;
    if (row.win_all & 1) {
        bg_3d_run<false>(row, 0, wide_end, cell, wide_colours, wide_alphas, false);
        bg_3d_run<false>(row, wide_end, L, cell, colours, alphas, true);
    } else {
        bg_3d_run<true>(row, 0, wide_end, cell, wide_colours, wide_alphas, false);
        bg_3d_run<true>(row, wide_end, L, cell, colours, alphas, true);
    }
}

// The eight texels of a plain (tiled) object's row at texel (tx, ty), tx
// rounded down to its tile: 4 bits each, or 8 bits for 256 colours.
inline u64 obj_tile_row(const RenderJob &j, u16 attr0, u16 attr2, int ow, int tx, int ty) {
    const int N = attr2 & 0x3FF;
    const u32 d = j.dispcnt;
    const bool one_d = d & 0x10;
    const u32 scale = 1u << ((d >> 20) & 3);
    if (!(attr0 & 0x2000)) {
        const u32 tile = (one_d ? N * scale + (u32)(ow / 8) * (ty / 8) : N + (u32)(ty / 8) * 32) + tx / 8;
        return rd32(obj_at(j, tile * 32 + (ty & 7) * 4));
    }
    const u32 unit = one_d ? N * scale + ((u32)(ow / 8) * (ty / 8) + tx / 8) * 2
                           : (u32)(N & ~1) + (u32)(ty / 8) * 32 + (u32)(tx / 8) * 2;
    const u8 *p = obj_at(j, unit * 32 + (ty & 7) * 8);
    return rd32(p) | (u64)rd32(p + 4) << 32;
}

// One object's texel (x, y) inside its w x h picture: the colour with bit 16
// set, 0x20000 for a mode 2 object's texel, or 0 when transparent.
inline u32 obj_texel(const RenderJob &j, u16 attr0, u16 attr2, int ow, int tx, int ty) {
    const int mode = (attr0 >> 10) & 3;
    const int N = attr2 & 0x3FF;
    const u32 d = j.dispcnt;
    if (mode == 3) {
        u32 off;
        if (d & 0x40)
            off = (u32)(tx + ow * ty) * 2 + (u32)N * ((d & 0x400000) ? 256 : 128);
        else if (d & 0x20)
            off = (u32)tx * 2 + (u32)(N % 32) * 16 + (u32)(N & ~31) * 128 + (u32)ty * 512;
        else
            off = (u32)tx * 2 + (u32)(N % 16) * 16 + (u32)(N & ~15) * 128 + (u32)ty * 256;
        const u16 c = obj_half(j, off);
        return (c & 0x8000) ? 0x10000u | c : 0;
    }
    const bool c256 = attr0 & 0x2000;
    const u64 row = obj_tile_row(j, attr0, attr2, ow, tx, ty);
    const int index = c256 ? (int)(row >> (8 * (tx & 7))) & 255 : (int)(row >> (4 * (tx & 7))) & 15;
    if (!index) return 0;
    if (mode == 2) return 0x20000u;
    if (!c256) return 0x10000u | pal_obj(j, (attr2 >> 12) * 16 + index);
    return 0x10000u | ((d & 0x80000000u) ? ext_obj(j, attr2 >> 12, index) : pal_obj(j, index));
}

// Draws one object's part of the line into the object cells, or with
// window set, only its object-window texels into the object window.
void obj_entry(const RenderJob &j, LineWork &w, int line, int L, const ObjectRow &o, bool window) {
    // The latch left out hidden objects (and bitmaps where asked) and
    // measured the rest; obj_line only passes objects on this line.
    const u16 attr0 = o.attr0, attr1 = o.attr1, attr2 = o.attr2;
    const int x = o.x;
    int ow, oh;
    obj_size(attr0 >> 14, attr1 >> 14, &ow, &oh);
    const bool affine = attr0 & 0x100, twice = affine && (attr0 & 0x200);
    const int bw = twice ? 2 * ow : ow, bh = twice ? 2 * oh : oh;
    const int t = line - o.y;
    const int mode = (attr0 >> 10) & 3;
    // Object-window texels only shape the window; the others only draw.
    if ((mode == 2) != window) return;
    const u8 prio = (attr2 >> 10) & 3;
    const u8 P = attr2 >> 12;
    const u8 semi = (attr0 >> 10) & 1;
    const u64 cell = cell_word(0, prio, 4, mode == 3 ? P : 31, semi, 0);
    const u8 rank = (u8)(cell >> 56);
    const int j0 = std::max(0, -x), j1 = std::min(bw, L - x);
    if (j0 >= j1) return;
    w.obj_lo = std::min(w.obj_lo, x + j0);
    w.obj_hi = std::max(w.obj_hi, x + j1);
    u64 *cells = w.obj_cells;
    if (!affine && mode != 3) {
        // A plain object: one tile row per tile, turned round when the
        // object is mirrored and shifted to the first texel shown.
        const bool c256 = attr0 & 0x2000, hflip = attr1 & 0x1000;
        const u8 *palette = c256 ? ((j.dispcnt & 0x80000000u) ? j.ext_obj + 2 * (P << 8) : j.pal_obj) : j.pal_obj + 32 * P;
        const int ty = (attr1 & 0x2000) ? oh - 1 - t : t;
        // The texel size and the pass as constants of the pixel loop.
        auto draw = [&](auto wide_texels, auto window_pass) {
            constexpr int bits = decltype(wide_texels)::value ? 8 : 4;
            for (int jj = j0; jj < j1;) {
                const int tx = hflip ? ow - 1 - jj : jj;
                u64 row = obj_tile_row(j, attr0, attr2, ow, tx, ty);
                if (hflip) row = bits == 8 ? __builtin_bswap64(row) : nibbles_reversed((u32)row);
                const int first = hflip ? 7 - (tx & 7) : tx & 7;
                const int n = std::min(8 - first, j1 - jj);
                row >>= bits * first;
                for (int k = 0; k < n; k++, row >>= bits) {
                    const int index = (int)(row & ((1u << bits) - 1));
                    if (!index) continue;
                    const int col = x + jj + k;
                    if (decltype(window_pass)::value) {
                        w.objwin[col] = 1;
                        continue;
                    }
                    if ((u8)(cells[col] >> 56) <= rank) continue;
                    cells[col] = cell | (rd16(palette + 2 * index) & 0x7FFF);
                }
                jj += n;
            }
        };
        if (window) c256 ? draw(std::true_type{}, std::true_type{}) : draw(std::false_type{}, std::true_type{});
        else c256 ? draw(std::true_type{}, std::false_type{}) : draw(std::false_type{}, std::false_type{});
        return;
    }
    i32 pa = 256, pb = 0, pc = 0, pd = 256;
    if (affine) {
        const int g = (attr1 >> 9) & 31;
        const u8 *base = j.oam + g * 32 + 6;
        pa = (i16)rd16(base);
        pb = (i16)rd16(base + 8);
        pc = (i16)rd16(base + 16);
        pd = (i16)rd16(base + 24);
    }
    for (int jj = j0; jj < j1; jj++) {
        const int col = x + jj;
        int tx, ty;
        if (affine) {
            tx = ow / 2 + ((pb * (t - bh / 2) + pa * (jj - bw / 2)) >> 8);
            ty = oh / 2 + ((pd * (t - bh / 2) + pc * (jj - bw / 2)) >> 8);
            if (tx < 0 || ty < 0 || tx >= ow || ty >= oh) continue;
        } else {
            tx = (attr1 & 0x1000) ? ow - 1 - jj : jj;
            ty = (attr1 & 0x2000) ? oh - 1 - t : t;
        }
        const u32 texel = obj_texel(j, attr0, attr2, ow, tx, ty);
        if (!texel) continue;
        if (texel & 0x20000u) {
            w.objwin[col] = 1;
            continue;
        }
        if ((u8)(cells[col] >> 56) <= rank) continue;
        cells[col] = cell | (texel & 0x7FFF);
    }
}

// The objects of a line: their cells merged into the line's, or with merge
// unset, just the object window.
void obj_line(const RenderJob &j, LineWork &w, int line, int L, bool merge) {
    if (!merge) memset(w.objwin, 0, (size_t)L);
    if (w.obj_lo < w.obj_hi) memset(w.obj_cells + w.obj_lo, 0xFF, sizeof(u64) * (size_t)(w.obj_hi - w.obj_lo));
    w.obj_lo = L;
    w.obj_hi = 0;
    for (int i = 0; i < j.object_count; i++) {
        const ObjectRow &o = j.objects[i];
        if ((unsigned)(line - o.y) >= (unsigned)o.height) continue;
        obj_entry(j, w, line, L, o, !merge);
    }
    if (!merge) return;
    // Columns no object drew hold all ones, which places nothing.
    if ((w.win_all >> 4) & 1) {
        for (int x = w.obj_lo; x < w.obj_hi; x++) place(&w.cells.top[x], &w.cells.second[x], w.obj_cells[x]);
    } else {
        for (int x = w.obj_lo; x < w.obj_hi; x++)
            if (w.win[x] & 0x10) place(&w.cells.top[x], &w.cells.second[x], w.obj_cells[x]);
    }
}

// The three channels spelled out: as a loop the compiler keeps the loop and
// its variable shifts, in the loop that every output pixel goes through.
inline u16 blend3(u16 t, u16 s, int ft, int fs, int shift, bool clamp) {
    int r = ((t & 31) * ft + (s & 31) * fs) >> shift;
    int g = (((t >> 5) & 31) * ft + ((s >> 5) & 31) * fs) >> shift;
    int b = (((t >> 10) & 31) * ft + ((s >> 10) & 31) * fs) >> shift;
    if (clamp) {
        r = std::min(r, 31);
        g = std::min(g, 31);
        b = std::min(b, 31);
    }
    return (u16)((r & 31) | (g & 31) << 5 | (b & 31) << 10);
}
inline u16 brighten(u16 t, int f) {
    const int r = t & 31, g = (t >> 5) & 31, b = (t >> 10) & 31;
    return (u16)((r + ((31 - r) * f >> 4)) | (g + ((31 - g) * f >> 4)) << 5 | (b + ((31 - b) * f >> 4)) << 10);
}
inline u16 darken(u16 t, int f) {
    const int r = t & 31, g = (t >> 5) & 31, b = (t >> 10) & 31;
    return (u16)((r - (r * f >> 4)) | (g - (g * f >> 4)) << 5 | (b - (b * f >> 4)) << 10);
}
inline u16 master_apply(u16 c, u16 mb) {
    const int f = std::min(mb & 31, 16);
    switch (mb >> 14) {
    case 1: return brighten(c, f);
    case 2: return darken(c, f);
    default: return c;
    }
}

// Everything the colour effects of a line read.
struct OutputRules {
    int eva, evb, evy, effect, dim;
    u16 bldcnt, master;
    int backmost;
    bool alpha_output, master_on;
    size_t marks;  // where the line's marks start
    CompositionMarks *marks_store;
};

// What the high-resolution picture needs of a 3D pixel: how it mixes, the
// 2D effect after it, and the layer beneath with the blend factors.
inline void marks_put(CompositionMarks *marks, size_t i, u8 mode, u8 code, u16 second, int eva, int evb) {
    marks->mode[i] = mode;
    marks->effect[i] = code;
    marks->second[i] = second;
    marks->eva[i] = (u8)eva;
    marks->evb[i] = (u8)evb;
}

// One output pixel from its two cells and window bits, with the colour
// effects, dim and master brightness, and its composition marks.
[[gnu::noinline]] u32 pixel_out(const OutputRules &R, u64 top, u64 below, u8 W, int x) {
    const PixelCell T = cell_fields(top), S = cell_fields(below);
    const bool first = (R.bldcnt >> T.layer) & 1, second = (R.bldcnt >> (8 + S.layer)) & 1;
    u16 C;
    int rule, k = 0;
    if (T.is3d && T.alpha <= 30 && second) {
        rule = 1;
        C = blend3(T.colour, S.colour, T.alpha + 1, 31 - T.alpha, 5, false);
    } else if (T.semi && second) {
        rule = 2;
        int f1 = R.eva, f2 = R.evb;
        if (T.alpha <= 30) {
            f1 = T.alpha + 1;
            f2 = std::max(0, 15 - (int)T.alpha);
        }
        k = f1;
        C = blend3(T.colour, S.colour, f1, f2, 4, true);
    } else if (!(W & 0x20) || !first) {
        rule = 3;
        C = T.colour;
    } else if (R.effect == 1 && second) {
        rule = 4;
        k = R.eva;
        C = blend3(T.colour, S.colour, R.eva, R.evb, 4, true);
    } else {
        rule = 5;
        C = R.effect == 2 ? brighten(T.colour, R.evy) : R.effect == 3 ? darken(T.colour, R.evy) : T.colour;
    }
    bool dimmed = false;
    if (R.dim && ((T.is3d && rule != 1) || (T.layer == R.backmost && R.backmost >= 0 && !T.is3d))) {
        C = darken(C, R.dim);
        dimmed = true;
    }
    if (R.master_on) C = master_apply(C, R.master);
    u32 result;
    if (!R.alpha_output) {
        result = 0xFF000000u | widen(C);
    } else if ((rule == 2 || rule == 4) && S.layer == 5) {
        const u32 a = k >= 16 ? 255u : (u32)(k * 255 >> 4);
        result = a ? a << 24 | widen(master_apply(T.colour, R.master)) : widen(C);
    } else {
        result = (T.layer == 5 ? 0u : 0xFF000000u) | widen(C);
    }
    if (R.marks_store && T.is3d) {
        const bool bg0_first = R.bldcnt & 1;
        u8 mode, code = 0;
        if (rule == 1) mode = 2;
        else if ((W & 0x20) && bg0_first && R.effect == 1 && second) mode = 3;
        else {
            mode = 1;
            if ((W & 0x20) && bg0_first) code = R.effect == 2 ? (u8)(32 + R.evy) : R.effect == 3 ? (u8)(64 + R.evy) : 0;
        }
        if (dimmed && mode == 1 && code == 0) code = (u8)(64 + R.dim);
        marks_put(R.marks_store, R.marks + x, mode, code, S.colour, R.eva, R.evb);
    }
    return result;
}

// What the column map decides for columns lo to hi-1: the straight runs
// and the windows' horizontal spans. The map only changes in the per-line
// edge columns, so a slice works this out once and then again just there.
void columns_derive(const RenderJob &j, LineWork &w, int lo, int hi) {
    const int L = j.width;
    for (int x = hi - 1, run = hi < L ? w.straight[hi] : 0; x >= lo; x--) {
        run = (x + 1 < L && w.column_map[x + 1] == w.column_map[x] + 1) ? std::min(run + 1, 8) : 1;
        w.straight[x] = (u8)run;
    }
    memset(w.in_window + lo, 0, (size_t)(hi - lo));
    w.win_key = -1;
    for (int k = 0; k < 2; k++) {
        if (!(j.dispcnt & (0x2000u << k))) continue;
        const int x1 = j.win_h[k] >> 8, x2 = j.win_h[k] & 0xFF;
        const bool all = L > 256 && x1 <= 8 && x2 >= 248;
        for (int x = lo; x < hi; x++)
            if (all || in_span(w.column_map[x], x1, x2)) w.in_window[x] |= (u8)(1 << k);
    }
}

// The native columns' window spans, and whether the line's columns are
// all among them.
void native_columns_derive(const RenderJob &j, LineWork &w) {
    memset(w.native_in_window, 0, sizeof w.native_in_window);
    for (int k = 0; k < 2; k++) {
        if (!(j.dispcnt & (0x2000u << k))) continue;
        const int x1 = j.win_h[k] >> 8, x2 = j.win_h[k] & 0xFF;
        const bool all = j.width > 256 && x1 <= 8 && x2 >= 248;
        for (int c = 0; c < 256; c++)
            if (all || in_span(c, x1, x2)) w.native_in_window[c] |= (u8)(1 << k);
    }
    w.map_native = true;
    for (int x = 0; x < j.width; x++) w.map_native = w.map_native && w.column_map[x] >= 0 && w.column_map[x] <= 255;
}

void engine_line_render(const RenderJob &j, LineWork &w, int line, u32 *out) {
    const int L = j.width;
    const int E = j.extra;
    const int engine = j.engine;
    u8 *mask = j.opt.mask_target ? j.opt.mask_target + (size_t)line * L : nullptr;
    if (mask) memset(mask, 0, (size_t)L);
    CompositionMarks *marks = (j.opt.marks_wanted && engine == 0) ? composition_marks : nullptr;
    if (marks) {
        memset(marks->mode + (size_t)line * WIDE_LINE_MAX, 0, (size_t)L);
        memset(marks->effect + (size_t)line * WIDE_LINE_MAX, 0, (size_t)L);
        marks->master[line] = j.master;
    }
    // 1. The per-line edge columns of the widened picture.
    if (E > 0 && (j.per_line_left || j.per_line_right)) {
        const int b = j.cut_left, c = j.cut_right;
        int lo = L, hi = 0;
        if (j.per_line_left) {
            const int i0 = std::max(b, 0), i1 = std::min(E + b, L);
            for (int i = i0; i < i1; i++) w.column_map[i] = j.edge_left[line] & 255;
            if (i0 < i1) lo = i0, hi = i1;
        }
        if (j.per_line_right) {
            const int i0 = std::max(E + c, 0), i1 = std::min(c + 2 * E, L);
            for (int i = i0; i < i1; i++) w.column_map[i] = j.edge_right[line] & 255;
            if (i0 < i1) lo = std::min(lo, i0), hi = std::max(hi, i1);
        }
        // A straight run reaches eight columns back into the edge.
        if (lo < hi) columns_derive(j, w, std::max(lo - 8, 0), hi);
    }
    // 3. Display mode.
    const u32 d = j.dispcnt;
    const int display = (d >> 16) & 3;
    if (display == 0 || (d & 0x80 && !(engine == 0 && display == 2))) {
        for (int x = 0; x < L; x++) out[x] = 0xFFFFFFFFu;
        return;
    }
    if (engine == 0 && display == 2) {
        const u8 *bank = machine.vram[(d >> 18) & 3];
        for (int x = 0; x < L; x++)
            out[x] = 0xFF000000u | widen(rd16(bank + ((line * 256 + (w.column_map[x] & 255)) * 2)));
        return;
    }
    const int layers = j.layers;
    const u64 backdrop = cell_word(pal_bg(j, 0) & 0x7FFF, 4, 5, 31, 0, 0);
    // 4. The object window.
    const bool objwin_on = (layers & 0x10) && (d & 0x8000);
    if (objwin_on) obj_line(j, w, line, L, false);
    // 5. The window mask: window 0 over window 1 over the object window
    // over the outside, as a table on the column's window bits. Without
    // the object window it only changes with the windows the line is in
    // (or the columns): the last line's mask is often still right.
    u8 active = 0;
    for (int k = 0; k < 2; k++)
        if ((d & (0x2000u << k)) && in_span(line, j.win_v[k] >> 8, j.win_v[k] & 0xFF)) active |= (u8)(1 << k);
    const int win_key = !(d & 0xE000) ? 4 : objwin_on ? -1 : active;
    if (win_key < 0 || win_key != w.win_key) {
        if (!(d & 0xE000)) {
            memset(w.win, 63, (size_t)L);
            memset(w.native_win, 63, sizeof w.native_win);
            w.win_all = w.native_win_all = 63;
        } else {
            u8 bits[8];
            for (int c = 0; c < 8; c++)
                bits[c] = (c & 1) ? j.winin & 63 : (c & 2) ? (j.winin >> 8) & 63
                        : ((c & 4) && (d & 0x8000)) ? (j.winout >> 8) & 63 : j.winout & 63;
            u8 all = 63;
            if (objwin_on)
                for (int x = 0; x < L; x++) all &= w.win[x] = bits[(w.in_window[x] & active) | w.objwin[x] << 2];
            else
                for (int x = 0; x < L; x++) all &= w.win[x] = bits[w.in_window[x] & active];
            w.win_all = all;
            all = 63;
            for (int c = 0; c < 256; c++) all &= w.native_win[c] = bits[w.native_in_window[c] & active];
            w.native_win_all = all;
        }
        w.win_key = win_key;
    }
    // 6-13. Backdrop, backgrounds and objects. Which two cells a pixel
    // keeps does not hang on the order they come in: objects go first and
    // the backgrounds front to back, so that a background's tiles two
    // nearer cells already hide are not read at all. A widened line shows
    // the same native columns again and again, and without the object
    // window a background pixel hangs on its column alone: the backgrounds
    // are drawn once per native column then and copied out by the map
    // (but the wide 3D picture has columns of its own).
    const bool native = w.map_native && L > 256 && !objwin_on;
    const bool wide3d = j.opt.wide3d && raster_last_extra == j.extra;
    CellRow line_row{&w.cells, w.win, w.column_map, w.straight, w.win_all, L};
    CellRow native_row{&w.native_cells, w.native_win, native_columns.map, native_columns.straight, w.native_win_all, 256};
    CellRow &row = native ? native_row : line_row;
    cells_fill(row.cells->top, row.width, backdrop);
    memcpy(row.cells->second, row.cells->top, sizeof(u64) * (size_t)row.width);
    if ((layers & 0x10) && !native) obj_line(j, w, line, L, true);
    bool late3d = false;
    for (int i = 0; i < 4; i++) {
        const int n = j.bg_order[i];
        if (!((layers >> n) & 1)) continue;
        if (n == 0 && engine == 0 && (d & 8)) {
            if (native && wide3d) late3d = true;
            else bg_3d(j, row, line, wide3d);
            continue;
        }
        const int kind = bg_kind(j, n);
        // Most lines show a layer in every column: no window test then.
        if (kind == 1 && (row.win_all >> n) & 1) bg_text<false>(j, w, row, n, line);
        else if (kind == 1) bg_text<true>(j, w, row, n, line);
        else if (kind >= 2) bg_affine(j, w, row, n, kind, j.opt.leave_out_bitmaps);
    }
    if (native) {
        for (int x = 0; x < L; x++) {
            w.cells.top[x] = w.native_cells.top[w.column_map[x]];
            w.cells.second[x] = w.native_cells.second[w.column_map[x]];
        }
        if (late3d) bg_3d(j, line_row, line, wide3d);
        if (layers & 0x10) obj_line(j, w, line, L, true);
    }
    // 14-17. Colour effects, dim, master brightness, output.
    OutputRules R;
    R.eva = std::min(j.bldalpha & 31, 16);
    R.evb = std::min((j.bldalpha >> 8) & 31, 16);
    R.evy = std::min(j.bldy & 31, 16);
    R.effect = (j.bldcnt >> 6) & 3;
    R.dim = j.dim;
    R.bldcnt = j.bldcnt;
    R.master = j.master;
    R.backmost = j.backmost;
    R.alpha_output = j.opt.alpha_output;
    R.master_on = (R.master >> 14) == 1 || (R.master >> 14) == 2;
    R.marks = marks ? (size_t)line * WIDE_LINE_MAX : 0;
    R.marks_store = marks;
    // The pixels whose output is their top colour as it is: bit (layer * 2
    // + window effect bit) is set for a layer whose cells, when neither 3D
    // nor semi-transparent, get no colour effect, dim or master brightness.
    // The rest go through pixel_out, out of line so that this loop keeps
    // what it needs in registers.
    u32 plain = 0;
    for (int layer = 0; layer < 6; layer++) {
        const bool first = (R.bldcnt >> layer) & 1;
        const bool dimmed = R.dim && layer == R.backmost;
        if (R.master_on || dimmed) continue;
        plain |= 1u << (layer * 2);
        if (!first || R.effect == 0) plain |= 2u << (layer * 2);
    }
    const u32 see_through = R.alpha_output ? 5 : 8;
    // A 3D pixel of some transparency over a second target is blended
    // with it and nothing else reaches it (without master brightness).
    const u32 second_targets = R.master_on ? 0 : (R.bldcnt >> 8) & 63;
    // Likewise an opaque first target inside the effect window over a
    // second target, when the effect is blending and the layer is not
    // dimmed; over the backdrop only when the output is opaque (an alpha
    // output keeps the blend's weight there).
    u32 blend_firsts = 0;
    if (R.effect == 1 && !R.master_on)
        for (int layer = 0; layer < 6; layer++)
            if (((R.bldcnt >> layer) & 1) && !(R.dim && layer == R.backmost)) blend_firsts |= 1u << layer;
    const u32 blend_seconds = second_targets & (R.alpha_output ? 31 : 63);
    // Without backgrounds only the columns objects reached can show more
    // than the backdrop; the others are one colour when nothing changes
    // the backdrop's.
    int x0 = 0, x1 = L;
    if (!(layers & 15) && ((plain >> 10) & 3) == 3) {
        x0 = (layers & 0x10) ? std::min(w.obj_lo, w.obj_hi) : 0;
        x1 = (layers & 0x10) ? w.obj_hi : 0;
        const u32 backdrop_out = (see_through == 5 ? 0u : 0xFF000000u) | widen((u16)backdrop);
        std::fill(out, out + x0, backdrop_out);
        std::fill(out + x1, out + L, backdrop_out);
    }
    for (int x = x0; x < x1; x++) {
        const u64 top = w.cells.top[x];
        const u32 top_layer = (u32)(top >> 24) & 7;
        if (!((top >> 40) & 0xFFFF) && ((plain >> (top_layer * 2 + ((w.win[x] >> 5) & 1))) & 1)) {
            out[x] = (top_layer == see_through ? 0u : 0xFF000000u) | widen((u16)top);
            continue;
        }
        const u64 below = w.cells.second[x];
        const u32 alpha = (u32)(top >> 32) & 255;
        if (((top >> 48) & 255) == 1 && alpha <= 30 && ((second_targets >> ((below >> 24) & 7)) & 1)) {
            out[x] = 0xFF000000u | widen(blend3((u16)top, (u16)below, (int)alpha + 1, 31 - (int)alpha, 5, false));
            if (marks) marks_put(marks, R.marks + x, 2, 0, (u16)below, R.eva, R.evb);
            continue;
        }
        if (!((top >> 40) & 0xFFFF) && (w.win[x] & 0x20) && ((blend_firsts >> top_layer) & 1) &&
            ((blend_seconds >> ((below >> 24) & 7)) & 1)) {
            out[x] = (top_layer == see_through ? 0u : 0xFF000000u) | widen(blend3((u16)top, (u16)below, R.eva, R.evb, 4, true));
            continue;
        }
        out[x] = pixel_out(R, top, below, w.win[x], x);
    }
    if (mask)
        for (int x = x0; x < x1; x++) mask[x] = ((w.cells.top[x] >> 24) & 255) == 4;
}

}  // namespace

void obj_size(int shape, int size, int *w, int *h) {
    static const u8 ws[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
    static const u8 hs[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};
    shape &= 3;
    size &= 3;
    if (shape == 3) {
        *w = *h = 8;
        return;
    }
    *w = ws[shape][size];
    *h = hs[shape][size];
}

void layer_env_read() {
    if (env_read) return;
    env_read = 1;
    env_layers = 0x1F1F;
    env_forcebg = 0;
    if (const char *e = getenv("QM_LAYERS")) env_layers = (int)strtol(e, nullptr, 16);
    if (const char *e = getenv("QM_FORCEBG")) env_forcebg = (int)strtol(e, nullptr, 16);
}

void layer_env_forget() { env_read = 0; }

namespace {

void slice_render(const RenderJob &j, LineWork &w, int s, int n) {
    const int L = j.width;
    const int y0 = s * 192 / n, y1 = (s + 1) * 192 / n;
    memcpy(w.column_map, j.column_map, sizeof w.column_map);
    columns_derive(j, w, 0, L);
    native_columns_derive(j, w);
    memset(w.obj_cells, 0xFF, sizeof w.obj_cells);
    w.obj_lo = w.obj_hi = 0;
    for (int n = 0; n < 4; n++) {
        if (!((j.layers >> n) & 1) || bg_kind(j, n) != 1) continue;
        const u16 cnt = j.bgcnt[n];
        const u64 cell = cell_word(0, cnt & 3, (u8)n, 31, 0, 0);
        const int see_through = (cnt & 0x80) ? 255 : 15;
        for (int i = 0; i < 256; i++) w.text_cells[n][i] = (i & see_through) ? cell | rd16(j.pal_bg + 2 * i) : ~0ull;
    }
    for (int k = 0; k < 2; k++) {
        w.acc_x[k] = j.ref_x[k] + y0 * j.pb[k];
        w.acc_y[k] = j.ref_y[k] + y0 * j.pd[k];
    }
    for (int y = y0; y < y1; y++) {
        engine_line_render(j, w, y, j.target + (size_t)y * L);
        for (int k = 0; k < 2; k++) {
            w.acc_x[k] += j.pb[k];
            w.acc_y[k] += j.pd[k];
        }
    }
    // The native copy from the lines just drawn, while they are still in
    // this worker's cache.
    if (j.opt.native_copy && j.opt.mask_target) {
        const int E = j.extra, b = j.cut_left, c = j.cut_right;
        for (int y = y0; y < y1; y++) {
            const u32 *src = j.target + (size_t)y * L;
            const u8 *msrc = j.opt.mask_target + (size_t)y * L;
            u32 *dst = j.opt.native_copy + y * 256;
            u8 *mdst = j.opt.native_copy_mask + y * 256;
            for (int x = 0; x < 256; x++) {
                const int from = std::clamp(x < b ? x : x < c ? x + E : x + 2 * E, 0, L - 1);
                dst[x] = src[from];
                mdst[x] = msrc[from];
            }
        }
    }
}

// Renders asked for during a frame's composition, run together as one pool
// job: one round trip instead of one per render, and the workers that
// finish one render's slices go on with the next render's.
enum { BATCH_MAX = 2 + 2 * LAYER_REQUESTS_MAX + 2 };
struct RenderBatch {
    RenderJob jobs[BATCH_MAX];
    int slices[BATCH_MAX];
    int first[BATCH_MAX + 1];
    int count;
    int open;
};
RenderBatch batch;

void batch_item(void *, int i, int) {
    int k = 0;
    while (i >= batch.first[k + 1]) k++;
    slice_render(batch.jobs[k], line_works[render_worker_index()], i - batch.first[k], batch.slices[k]);
}

}  // namespace

void engine_render_slice(void *data, int s, int n) {
    slice_render(*(const RenderJob *)data, line_works[render_worker_index()], s, n);
}

void engine_render_slices(int engine, u32 *target, int width, int slices) {
    layer_env_read();
    if (!target) return;
    RenderJob &job = batch.jobs[BATCH_MAX - 1];
    width = std::clamp(width, 256, (int)WIDE_LINE_MAX);
    job_latch(job, engine & 1, target, width);
    parallel_for(engine_render_slice, &job, std::clamp(slices, 1, (int)SLICES_MAX));
}

void engine_render(int engine, u32 *target, int width) {
    if (batch.open && target) {
        // A target asked for twice keeps the later picture, as it would
        // one render after the other.
        bool again = batch.count == BATCH_MAX - 1;
        for (int k = 0; k < batch.count; k++) again = again || batch.jobs[k].target == target;
        if (again) {
            engine_batch_run();
            batch.open = 1;
        }
        layer_env_read();
        job_latch(batch.jobs[batch.count++], engine & 1, target, std::clamp(width, 256, (int)WIDE_LINE_MAX));
        return;
    }
    engine_render_slices(engine, target, width, 2 * render_threads_start());
}

void engine_batch_begin() {
    batch.open = 1;
    batch.count = 0;
}

void engine_batch_run() {
    batch.open = 0;
    const int count = batch.count;
    batch.count = 0;
    if (count == 0) return;
    // Slices in proportion to each render's pixels, about eight per pool
    // thread in all: small enough that the last ones to finish leave
    // little idle time, large enough that taking one costs nothing.
    const int budget = 8 * render_threads_start();
    int total = 0;
    for (int k = 0; k < count; k++) total += batch.jobs[k].width;
    int items = 0;
    for (int k = 0; k < count; k++) {
        batch.slices[k] = std::clamp(budget * batch.jobs[k].width / total, 1, 192);
        batch.first[k] = items;
        items += batch.slices[k];
    }
    batch.first[count] = items;
    parallel_for(batch_item, nullptr, items);
}

namespace {
struct BoundsCache {
    i32 frame;
    i8 valid;
    i8 result;
    i16 x0, y0, x1, y1;
};
BoundsCache bounds_cache[2][OAM_ENTRIES];
}  // namespace

int oam_sprite_bounds(int engine, int index, int *x0, int *y0, int *x1, int *y1) {
    if (index < 0 || index >= OAM_ENTRIES) return 0;
    engine &= 1;
    BoundsCache &c = bounds_cache[engine][index];
    if (!(c.valid && c.frame == compose_frame_counter)) {
        RenderJob j;
        job_latch(j, engine, nullptr, 256);
        const u8 *e = j.oam + index * 8;
        const u16 attr0 = rd16(e), attr1 = rd16(e + 2), attr2 = rd16(e + 4);
        int w, h;
        obj_size(attr0 >> 14, attr1 >> 14, &w, &h);
        int bx0 = 999, by0 = 999, bx1 = -999, by1 = -999;
        if ((attr0 & 0x100) || ((attr0 >> 10) & 3) == 3) {
            const int m = (attr0 & 0x100) && (attr0 & 0x200) ? 2 : 1;
            bx0 = by0 = 0;
            bx1 = w * m;
            by1 = h * m;
        } else {
            // Mode 2 texels are counted as any other non-zero texel. A
            // tile row at a time: the HUD asks for every object's box
            // each frame, before any line is drawn.
            const bool c256 = attr0 & 0x2000;
            for (int ty = 0; ty < h; ty++)
                for (int tx0 = 0; tx0 < w; tx0 += 8) {
                    const u64 row = obj_tile_row(j, attr0, attr2, w, tx0, ty);
                    if (!row) continue;
                    for (int k = 0; k < 8; k++) {
                        if (!(c256 ? (row >> (8 * k)) & 255 : (row >> (4 * k)) & 15)) continue;
                        const int tx = tx0 + k;
                        const int fx = (attr1 & 0x1000) ? w - 1 - tx : tx, fy = (attr1 & 0x2000) ? h - 1 - ty : ty;
                        bx0 = std::min(bx0, fx);
                        by0 = std::min(by0, fy);
                        bx1 = std::max(bx1, fx + 1);
                        by1 = std::max(by1, fy + 1);
                    }
                }
        }
        c = BoundsCache{compose_frame_counter, 1, (i8)(bx0 < bx1), (i16)bx0, (i16)by0, (i16)bx1, (i16)by1};
    }
    *x0 = c.x0;
    *y0 = c.y0;
    *x1 = c.x1;
    *y1 = c.y1;
    return c.result;
}

int oam_sprite_image(int engine, int index, u32 *pixels, int capacity_w, int capacity_h, int *width, int *height) {
    if (index < 0 || index >= OAM_ENTRIES || !pixels) return 0;
    RenderJob j;
    job_latch(j, engine & 1, nullptr, 256);
    const u8 *e = j.oam + index * 8;
    const u16 attr0 = rd16(e), attr1 = rd16(e + 2), attr2 = rd16(e + 4);
    if (attr0 & 0x900) return 0;
    int w, h;
    obj_size(attr0 >> 14, attr1 >> 14, &w, &h);
    if (w > capacity_w || h > capacity_h) return 0;
    for (int ty = 0; ty < h; ty++)
        for (int tx = 0; tx < w; tx++) {
            const u32 t = obj_texel(j, attr0, attr2, w, tx, ty);
            const int fx = (attr1 & 0x1000) ? w - 1 - tx : tx, fy = (attr1 & 0x2000) ? h - 1 - ty : ty;
            u32 p = 0;
            if (t) {
                const u32 r = t & 31, g = (t >> 5) & 31, b = (t >> 10) & 31;
                p = 0xFF000000u | (r * 255 / 31) << 16 | (g * 255 / 31) << 8 | (b * 255 / 31);
            }
            pixels[fy * w + fx] = p;
        }
    *width = w;
    *height = h;
    return 1;
}

void *video2d_line_works(size_t *size) {
    *size = sizeof line_works;
    return line_works;
}
