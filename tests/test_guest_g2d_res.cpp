// 2D resource files unpacked in place, image and palette proxies, and the
// 2D library's small helpers (background size, bit reader, 2x3 product).
#include <map>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "g2d_files.h"
#include "g2d_program_data.h"

using namespace g2d_files;

namespace {

enum : u32 { FILE_AT = 0x02100000, OUT = 0x02200000 };

void put(u32 at, const Bytes &b) {
    for (u32 i = 0; i < b.size(); i++) mem_write8(at + i, b.b[i]);
}

std::vector<std::string> trail;
void note(CpuContext *c, const char *what) {
    char buf[96];
    snprintf(buf, sizeof buf, "%s %x %x %x", what, c->r[0], c->r[1], c->r[2]);
    trail.push_back(buf);
}

}  // namespace

class G2dRes : public GuestTest {
protected:
    u32 get(GuestFn fn, u32 file) {
        R(0) = file;
        R(1) = OUT;
        mem_write32(OUT, 0xDEADBEEF);
        call(fn);
        EXPECT_EQ(R(0), mem_read32(OUT) ? 1u : 0u);
        return mem_read32(OUT);
    }
};

TEST_F(G2dRes, EveryPointerAfterOneUnpack) {
    // Character and palette files.
    put(FILE_AT, file(0x4E434752, 0x0100, {{tag("CHAR"), char_data(2, 4, 3, 0x10, std::vector<uint8_t>(256, 7))}}));
    u32 d = get(g2d_get_char_data, FILE_AT);
    EXPECT_EQ(d, FILE_AT + 24);
    EXPECT_EQ(mem_read32(d + 20), d + 24);

    put(FILE_AT, file(0x4E434C52, 0x0100, {{tag("PLTT"), palette_data(3, 1, std::vector<uint8_t>(32, 1))}}));
    d = get(g2d_get_palette_data, FILE_AT);
    EXPECT_EQ(mem_read32(d + 12), d + 16);

    // Screens carry no offsets.
    put(FILE_AT, file(0x4E534352, 0x0100, {{tag("SCRN"), screen_data(256, 256, 0, 0, {1, 2, 3, 4})}}));
    d = get(g2d_get_screen_data, FILE_AT);
    EXPECT_EQ(mem_read32(d + 8), 4u);
    EXPECT_EQ(mem_read32(d + 12), 0x04030201u);

    // Cell banks of both record sizes, with transfer and extended data.
    for (bool long_cells : {false, true}) {
        CellBankOptions o;
        o.long_cells = long_cells;
        o.transfers = {{0, 64}, {64, 128}, {192, 32}};
        o.ext_entries = {0x40, 0x80};
        const std::vector<Cell> cells = {{{{1, 2, 3}}}, {{{4, 5, 6}, {7, 8, 9}}}, {{}}};
        put(FILE_AT, file(0x4E434552, 0x0100, {{tag("CEBK"), cell_bank(cells, o)}}));
        const u32 k = get(g2d_get_cell_bank, FILE_AT);
        const u32 rec = long_cells ? 16 : 8;
        const u32 arr = k + 24, end = arr + 3 * rec;
        EXPECT_EQ(mem_read32(k + 4), arr);
        EXPECT_EQ(mem_read32(arr + 4), end);
        EXPECT_EQ(mem_read32(arr + rec + 4), end + 6);
        EXPECT_EQ(mem_read16(mem_read32(arr + rec + 4) + 6), 7u);  // second entry of cell 1
        const u32 t = mem_read32(k + 12);
        EXPECT_EQ(mem_read32(t + 4), t + 8);
        EXPECT_EQ(mem_read32(mem_read32(t + 4) + 12), 128u);
        const u32 x = mem_read32(k + 20), b = x + 8;
        EXPECT_EQ(mem_read32(b + 4), b + 8);
        EXPECT_EQ(mem_read32(b + 8), b + 0x40);
        EXPECT_EQ(mem_read32(b + 12), b + 0x80);
        R(0) = k;
        call(g2d_cell_bank_cells_end);
        EXPECT_EQ(R(0), end);
    }

    // Animation banks with extended data.
    std::vector<Sequence> seqs(2);
    seqs[0].frames = {{1, 2}, {0, 3}};
    seqs[1].frames = {{2, 1}};
    put(FILE_AT, file(0x4E414E52, 0x0100,
                      {{tag("ABNK"), anim_bank(seqs, {{1}, {2}, {3}}, 4, {{0x10, 0x20}, {0x30}})}}));
    const u32 a = get(g2d_get_anim_bank_b, FILE_AT);
    const u32 s = mem_read32(a + 4), f = mem_read32(a + 8), r = mem_read32(a + 12);
    EXPECT_EQ(s, a + 24);
    EXPECT_EQ(f, s + 32);
    EXPECT_EQ(r, f + 24);
    EXPECT_EQ(mem_read32(s + 12), f);
    EXPECT_EQ(mem_read32(s + 16 + 12), f + 16);
    EXPECT_EQ(mem_read32(f + 0), r + 4);
    EXPECT_EQ(mem_read32(f + 8), r + 0);
    EXPECT_EQ(mem_read32(f + 16), r + 8);
    const u32 x = mem_read32(a + 20), b = x + 8;
    const u32 e = mem_read32(b + 4);
    EXPECT_EQ(e, b + 8);
    EXPECT_EQ(mem_read32(e + 4), b + 32);
    EXPECT_EQ(mem_read32(e + 8), b + 32);
    EXPECT_EQ(mem_read32(mem_read32(e + 8) + 0), b + 0x10);
    EXPECT_EQ(mem_read32(mem_read32(e + 8) + 4), b + 0x20);
    EXPECT_EQ(mem_read32(mem_read32(e + 12 + 8)), b + 0x30);
}

TEST_F(G2dRes, MissingBlocksAndOptionalOffsets) {
    put(FILE_AT, file(0x4E434752, 0x0100, {}));
    for (GuestFn fn : {g2d_get_char_data, g2d_get_char_data_alt, g2d_get_palette_data, g2d_get_screen_data,
                       g2d_get_cell_bank, g2d_get_anim_bank})
        EXPECT_EQ(get(fn, FILE_AT), 0u);
    // No transfer or extended data: the words stay 0.
    put(FILE_AT, file(0x4E434552, 0x0100, {{tag("CEBK"), cell_bank({{{{1, 2, 3}}}})}}));
    const u32 k = get(g2d_get_cell_bank, FILE_AT);
    EXPECT_EQ(mem_read32(k + 12), 0u);
    EXPECT_EQ(mem_read32(k + 20), 0u);
    put(FILE_AT, file(0x4E414E52, 0x0100, {{tag("ABNK"), anim_bank({Sequence{}}, {}, 4)}}));
    EXPECT_EQ(mem_read32(get(g2d_get_anim_bank, FILE_AT) + 20), 0u);
}

TEST_F(G2dRes, FirstBlockOfATagWins) {
    Bytes second = palette_data(4, 0, {9, 9});
    put(FILE_AT, file(0x4E434C52, 0x0100,
                      {{tag("PLTT"), palette_data(3, 0, {1, 1})}, {tag("PLTT"), second}}));
    R(0) = FILE_AT;
    R(1) = tag("PLTT");
    call(g2d_find_block);
    EXPECT_EQ(R(0), FILE_AT + 16);
    R(0) = FILE_AT;
    R(1) = tag("CEBK");
    call(g2d_find_block);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(G2dRes, IndexEqualToTheCountFindsNothing) {
    put(FILE_AT, file(0x4E434552, 0x0100, {{tag("CEBK"), cell_bank({{{{1, 2, 3}}}, {{{4, 5, 6}}}}, {true})}}));
    const u32 k = get(g2d_get_cell_bank, FILE_AT);
    const struct { u32 index, result; } cells[] = {{0, k + 24}, {1, k + 40}, {2, 0}, {0xFFFFFFFF, 0}};
    for (auto &c : cells) {
        R(0) = k;
        R(1) = c.index;
        call(g2d_cell_bank_get_cell);
        EXPECT_EQ(R(0), c.result) << c.index;
    }
    std::vector<Sequence> seqs(3);
    put(FILE_AT, file(0x4E414E52, 0x0100, {{tag("ABNK"), anim_bank(seqs, {}, 4)}}));
    const u32 a = get(g2d_get_anim_bank, FILE_AT);
    const struct { u32 index, result; } seq[] = {{2, a + 24 + 32}, {3, 0}};
    for (auto &c : seq) {
        R(0) = a;
        R(1) = c.index;
        call(g2d_anim_bank_get_sequence);
        EXPECT_EQ(R(0), c.result) << c.index;
    }
}

// The game unpacks each loaded file once; a second getter call adds the
// base again, as on the console.
TEST_F(G2dRes, ASecondUnpackAddsTheBaseAgain) {
    const Bytes f = file(0x4E434752, 0x0100, {{tag("CHAR"), char_data(1, 1, 3, 0, std::vector<uint8_t>(32))}});
    put(FILE_AT, f);
    const u32 d = get(g2d_get_char_data, FILE_AT);
    put(FILE_AT + 0x1000, f);
    EXPECT_EQ(get(g2d_get_char_data_alt, FILE_AT + 0x1000) + 0, d + 0x1000);
    EXPECT_EQ(mem_read32(d + 0x1000 + 20) - 0x1000, mem_read32(d + 20));  // both getters agree
    get(g2d_get_char_data, FILE_AT);
    EXPECT_EQ(mem_read32(d + 20), 2 * d + 24);
}

// ---- Proxies -----------------------------------------------------------------

// The copies stand in, each noting its arguments in order.
#define G2D_STAND_IN(fn, label) \
    dispatch_register_host(ADDR(fn), 0, [](CpuContext *c) { note(c, label); })

class G2dProxy : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        trail.clear();
        G2D_STAND_IN(dc_flush_range, "flush");
        G2D_STAND_IN(gx_begin_load_tex, "tex begin");
        G2D_STAND_IN(gx_load_tex, "tex");
        G2D_STAND_IN(gx_end_load_tex, "tex end");
        G2D_STAND_IN(gx_load_obj, "obj");
        G2D_STAND_IN(gx_load_sub_obj, "sub obj");
        G2D_STAND_IN(gx_begin_load_tex_pltt, "tex pltt begin");
        G2D_STAND_IN(gx_load_tex_pltt, "tex pltt");
        G2D_STAND_IN(gx_end_load_tex_pltt, "tex pltt end");
        G2D_STAND_IN(gx_load_obj_pltt, "obj pltt");
        G2D_STAND_IN(gx_load_sub_obj_pltt, "sub obj pltt");
        G2D_STAND_IN(gx_begin_load_obj_ext_pltt, "obj ext begin");
        G2D_STAND_IN(gx_load_obj_ext_pltt, "obj ext");
        G2D_STAND_IN(gx_end_load_obj_ext_pltt, "obj ext end");
        G2D_STAND_IN(gx_begin_load_sub_obj_ext_pltt, "sub obj ext begin");
        G2D_STAND_IN(gx_load_sub_obj_ext_pltt, "sub obj ext");
        G2D_STAND_IN(gx_end_load_sub_obj_ext_pltt, "sub obj ext end");
    }
    static constexpr u32 CHARS = 0x02110000, PLTT = 0x02120000, PROXY = 0x02130000;
    void chars(u32 height, u32 width, u32 format, u32 mapping) {
        put(CHARS, char_data(height, width, format, mapping, std::vector<uint8_t>(64)));
        mem_write32(CHARS + 20, CHARS + 24);
    }
    void load(GuestFn fn, u32 data, u32 offset, u32 target, u32 proxy) {
        R(0) = data;
        R(1) = offset;
        R(2) = target;
        R(3) = proxy;
        call(fn);
    }
};

TEST_F(G2dProxy, SizeCodesAndAttributeBlock) {
    const struct { u32 h, w, mapping, sx, sy; } cases[] = {
        {16, 32, 0, 5, 4}, {3, 3, 0, 0, 0}, {3, 3, 0x10, 3, 3}, {0, 64, 0, 0, 0}, {1, 2, 0, 1, 0}};
    for (auto &c : cases) {
        chars(c.h, c.w, 4, c.mapping);
        mem_write32(PROXY + 24, 7);
        mem_write32(PROXY + 28, 7);
        load(g2d_load_image, CHARS, 0x200, 1, PROXY);
        EXPECT_EQ(mem_read32(PROXY + 12), c.sx) << c.w;
        EXPECT_EQ(mem_read32(PROXY + 16), c.sy) << c.h;
        EXPECT_EQ(mem_read32(PROXY + 20), 4u);
        EXPECT_EQ(mem_read32(PROXY + 24), 0u);
        EXPECT_EQ(mem_read32(PROXY + 28), 1u);
        EXPECT_EQ(mem_read32(PROXY + 32), c.mapping);
    }
}

TEST_F(G2dProxy, TargetsRegistersAndLocations) {
    chars(1, 1, 3, 0);
    R(0) = PROXY;
    call(g2d_image_proxy_init);
    mem_write32(0x04000000, 0xFFFFFFFF);
    mem_write32(0x04001000, 0x00100010);
    for (u32 t = 0; t < 3; t++) {
        R(0) = PROXY;
        R(1) = t;
        call(g2d_image_proxy_is_loaded);
        EXPECT_EQ(R(0), 0u);
    }
    load(g2d_load_image, CHARS, 0, 0, PROXY);  // texture: no register changes
    EXPECT_EQ(mem_read32(0x04000000), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(0x04001000), 0x00100010u);
    load(g2d_load_image_alt, CHARS, 0x40, 1, PROXY);  // 2D mapping clears engine A's mapping bits
    EXPECT_EQ(mem_read32(0x04000000), 0xFFCFFFEFu);
    EXPECT_EQ(mem_read32(0x04001000), 0x00100010u);
    chars(1, 1, 3, 0x00200010);
    load(g2d_load_image, CHARS, 0x80, 2, PROXY);
    EXPECT_EQ(mem_read32(0x04001000), 0x00200010u);
    const u32 locs[3] = {0, 0x40, 0x80};
    for (u32 t = 0; t < 3; t++) {
        R(0) = PROXY;
        R(1) = t;
        call(g2d_image_proxy_is_loaded);
        EXPECT_EQ(R(0), 1u) << t;
        R(0) = PROXY;
        R(1) = t;
        call(g2d_image_proxy_get_location);
        EXPECT_EQ(R(0), locs[t]);
    }
    const std::vector<std::string> want = {
        "flush 2110018 40 0", "tex begin 0 2110018 40", "tex 2110018 0 40", "tex end 0 2110018 40",
        "flush 2110018 40 40", "obj 2110018 40 40", "flush 2110018 40 80", "sub obj 2110018 80 40"};
    ASSERT_GE(trail.size(), 4u);
    EXPECT_EQ(trail[0], want[0]);
    EXPECT_EQ(trail[2], want[2]);
    EXPECT_EQ(trail[5], want[5]);
    EXPECT_EQ(trail[7], want[7]);
}

TEST_F(G2dProxy, PaletteTargets) {
    const struct { u32 ext, target; std::vector<std::string> copies; } cases[] = {
        {1, 0, {"tex pltt begin", "tex pltt", "tex pltt end"}},
        {0, 1, {"obj pltt"}},
        {1, 1, {"obj ext begin", "obj ext", "obj ext end"}},
        {0, 2, {"sub obj pltt"}},
        {1, 2, {"sub obj ext begin", "sub obj ext", "sub obj ext end"}},
        {0, 3, {}},
    };
    for (auto &c : cases) {
        put(PLTT, palette_data(3, c.ext, std::vector<uint8_t>(32)));
        mem_write32(PLTT + 12, PLTT + 16);
        R(0) = PROXY;
        call(g2d_palette_proxy_init);
        trail.clear();
        R(0) = PLTT;
        R(1) = 0x20;
        R(2) = c.target;
        R(3) = PROXY;
        call(g2d_load_palette);
        ASSERT_EQ(trail.size(), c.copies.size() + 1);
        for (size_t i = 0; i < c.copies.size(); i++)
            EXPECT_EQ(trail[i + 1].substr(0, c.copies[i].size() + 1), c.copies[i] + " ");
        EXPECT_EQ(mem_read32(PROXY + 0), 3u);
        EXPECT_EQ(mem_read32(PROXY + 4), c.ext);
        R(0) = PROXY;
        R(1) = c.target;
        call(g2d_palette_proxy_get_location);
        EXPECT_EQ(R(0), 0x20u);
    }
}

// ---- Helpers -------------------------------------------------------------------

class G2dUtil : public GuestTest {};

TEST_F(G2dUtil, BackgroundSizeByModeAndLayer) {
    g2d_data::bg_tables();
    const struct { u32 bg, mode, size, w, h; } cases[] = {
        {6, 2, 0, 16, 16}, {6, 4, 1, 32, 32}, {6, 5, 0, 16, 16}, {6, 6, 0, 16, 16}, {6, 7, 0, 16, 16},
        {6, 0, 1, 64, 32}, {6, 1, 2, 32, 64}, {6, 3, 3, 64, 64},
        {3, 0, 3, 64, 64}, {3, 1, 3, 128, 128}, {3, 5, 0, 16, 16},
        {0, 5, 3, 64, 64}, {1, 2, 0, 32, 32},
    };
    for (auto &c : cases) {
        mem_write32(c.bg <= 3 ? 0x04000000 : 0x04001000, c.mode);
        mem_write16(mem_read32(g2d_data::BG_CONTROL_TABLE + 4 * c.bg), c.size << 14);
        R(0) = OUT;
        R(1) = OUT + 4;
        R(2) = c.bg;
        call(g2d_bg_screen_size);
        EXPECT_EQ(mem_read32(OUT), c.w) << c.bg << " mode " << c.mode;
        EXPECT_EQ(mem_read32(OUT + 4), c.h) << c.bg << " mode " << c.mode;
    }
}

TEST_F(G2dUtil, BitReaderMostSignificantFirst) {
    const u32 reader = 0x02200000, bytes = 0x02201000;
    mem_write8(bytes, 0xA5);
    mem_write8(bytes + 1, 0x3C);
    mem_write32(reader, bytes);
    mem_write8(reader + 4, 0);
    mem_write8(reader + 5, 0);
    const struct { u32 n, v; } reads[] = {{0, 0}, {3, 0b101}, {7, 0b0010100}, {0, 0}, {6, 0b111100}};
    for (auto &r : reads) {
        R(0) = reader;
        R(1) = r.n;
        call(g2d_bit_reader_read);
        EXPECT_EQ(R(0), r.v) << r.n;
    }
    EXPECT_EQ(mem_read32(reader), bytes + 2);
}

TEST_F(G2dUtil, MatrixProductAndAliasing) {
    const u32 M = 0x02200000, N = 0x02200100, OUTM = 0x02200200, I = 0x02200300;
    const i32 m[6] = {4096, 2048, -1024, 8192, 40960, -4096};
    const i32 n[6] = {2048, 4096, 4096, -2048, 4096, 8192};
    const i32 id[6] = {4096, 0, 0, 4096, 0, 0};
    auto load = [](u32 at, const i32 *v) { for (u32 i = 0; i < 6; i++) mem_write32(at + 4 * i, (u32)v[i]); };
    auto concat = [&](u32 a, u32 b, u32 out) { R(0) = a; R(1) = b; R(2) = out; call(g2d_mtx_concat); };
    auto mat = [](u32 at) { std::vector<i32> v; for (u32 i = 0; i < 6; i++) v.push_back((i32)mem_read32(at + 4 * i)); return v; };
    load(M, m); load(N, n); load(I, id);
    concat(M, N, OUTM);
    const std::vector<i32> want = {
        (i32)(((i64)m[0] * n[0] + (i64)m[1] * n[2]) >> 12), (i32)(((i64)m[0] * n[1] + (i64)m[1] * n[3]) >> 12),
        (i32)(((i64)m[2] * n[0] + (i64)m[3] * n[2]) >> 12), (i32)(((i64)m[2] * n[1] + (i64)m[3] * n[3]) >> 12),
        (i32)(((i64)m[4] * n[0] + (i64)m[5] * n[2]) >> 12) + n[4],
        (i32)(((i64)m[4] * n[1] + (i64)m[5] * n[3]) >> 12) + n[5]};
    EXPECT_EQ(mat(OUTM), want);
    concat(M, N, N);  // over N: the same product
    EXPECT_EQ(mat(N), want);
    load(N, n);
    concat(M, I, OUTM);
    EXPECT_EQ(mat(OUTM), mat(M));
    concat(I, M, OUTM);
    EXPECT_EQ(mat(OUTM), mat(M));
    // Over M: b, d and ty read the new a, c and tx.
    concat(M, N, M);
    std::vector<i32> over = want;
    over[1] = (i32)(((i64)want[0] * n[1] + (i64)m[1] * n[3]) >> 12);
    over[3] = (i32)(((i64)want[2] * n[1] + (i64)m[3] * n[3]) >> 12);
    over[5] = (i32)(((i64)want[4] * n[1] + (i64)m[5] * n[3]) >> 12) + n[5];
    EXPECT_EQ(mat(M), over);
}
