// Video-memory bank map: where each bank shows for every VRAMCNT setting,
// overlapping banks, the renderers' page pointers and the extended-palette
// snapshots.
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>
#include "runtime.h"

namespace {

enum { A, B, C, D, E, F, G, H, I };

void set_cnt(int bank, u8 value) { machine.io9[bank <= G ? 0x240 + bank : 0x241 + bank] = value; }

// Each bank gets its own byte pattern: bank b, byte i holds a value that
// depends on both.
u8 pattern(int bank, u32 i) { return (u8)((i * 7) ^ (i >> 8) ^ (bank * 0x35) ^ 0x5A); }
void fill_banks() {
    for (int b = 0; b < 9; b++)
        for (u32 i = 0; i < VRAM_BANK_SLOT; i++) machine.vram[b][i] = pattern(b, i);
}

struct Vram : testing::Test {
    std::vector<u8> ram = std::vector<u8>(MAIN_RAM_SIZE);
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        main_ram = ram.data();
        mem_watch_set(0);
        log_level = 0;
        vram_map_rebuild();
    }
};

// Where one bank shows with one VRAMCNT value: guest address -> offset in
// the bank.
struct Shown {
    const char *what;
    int bank;
    u8 cnt;
    u32 address;
    u32 bank_offset;
};
const Shown shown[] = {
    // Plain LCDC window, 0x06800000 and its mirrors up to 0x06FFFFFF.
    {"A lcdc", A, 0x80, 0x06800000, 0x00000},
    {"A lcdc end", A, 0x80, 0x0681FFFC, 0x1FFFC},
    {"A lcdc mirror", A, 0x80, 0x06900000, 0x00000},
    {"A lcdc mirror 2", A, 0x80, 0x06F01000, 0x01000},
    {"A mst bits 0-1 only", A, 0x84, 0x06800010, 0x00010},
    {"B lcdc", B, 0x80, 0x06820000, 0x00000},
    {"C lcdc", C, 0x80, 0x06840000, 0x00000},
    {"D lcdc", D, 0x80, 0x0687FFFC, 0x1FFFC},
    {"E lcdc", E, 0x80, 0x06880000, 0x00000},
    {"E lcdc end", E, 0x80, 0x0688FFFC, 0x0FFFC},
    {"F lcdc", F, 0x80, 0x06890000, 0x00000},
    {"G lcdc", G, 0x80, 0x06897FFC, 0x03FFC},
    {"H lcdc", H, 0x80, 0x06898000, 0x00000},
    {"H lcdc page 2", H, 0x80, 0x0689C010, 0x04010},
    {"I lcdc", I, 0x80, 0x068A3FFC, 0x03FFC},
    // Engine A background, mirrored every 512 KiB.
    {"A bg ofs 2", A, 0x81 | 2 << 3, 0x06040000, 0x00000},
    {"A bg ofs 3 end", A, 0x81 | 3 << 3, 0x0607FFFC, 0x1FFFC},
    {"A bg mirror", A, 0x81 | 2 << 3, 0x060C0010, 0x00010},
    {"B bg ofs 1 mirror", B, 0x81 | 1 << 3, 0x061A0000, 0x00000},
    {"C bg ofs 1", C, 0x81 | 1 << 3, 0x06020000, 0x00000},
    {"D bg ofs 0", D, 0x81, 0x0601C000, 0x1C000},
    {"E bg", E, 0x81, 0x0600C000, 0x0C000},
    {"F bg ofs 0", F, 0x81, 0x06000000, 0x00000},
    {"F bg ofs 0 again", F, 0x81, 0x06008000, 0x00000},
    {"F bg ofs 1", F, 0x81 | 1 << 3, 0x06004000, 0x00000},
    {"F bg ofs 1 again", F, 0x81 | 1 << 3, 0x0600C004, 0x00004},
    {"G bg ofs 2", G, 0x81 | 2 << 3, 0x06010000, 0x00000},
    {"G bg ofs 2 again", G, 0x81 | 2 << 3, 0x06018000, 0x00000},
    {"G bg ofs 3", G, 0x81 | 3 << 3, 0x06014000, 0x00000},
    {"G bg ofs 3 again", G, 0x81 | 3 << 3, 0x0601FFFC, 0x03FFC},
    // Engine A objects, mirrored every 256 KiB; only OFS bit 0 counts.
    {"A obj ofs 1", A, 0x82 | 1 << 3, 0x06420000, 0x00000},
    {"A obj ofs 3", A, 0x82 | 3 << 3, 0x06420000, 0x00000},
    {"B obj ofs 0 mirror", B, 0x82, 0x06440000, 0x00000},
    {"E obj", E, 0x82, 0x0640FFFC, 0x0FFFC},
    {"F obj ofs 3", F, 0x82 | 3 << 3, 0x06414000, 0x00000},
    {"F obj ofs 3 again", F, 0x82 | 3 << 3, 0x0641C000, 0x00000},
    // Engine B background (C, H, I), mirrored every 128 KiB.
    {"C bg b", C, 0x84, 0x06200000, 0x00000},
    {"C bg b end", C, 0x84, 0x0621FFFC, 0x1FFFC},
    {"C bg b mirror", C, 0x84, 0x06260000, 0x00000},
    {"H bg b", H, 0x81, 0x06200000, 0x00000},
    {"H bg b page 2", H, 0x81, 0x06204000, 0x04000},
    {"H bg b repeat", H, 0x81, 0x06210000, 0x00000},
    {"H bg b repeat page 2", H, 0x81, 0x06217FFC, 0x07FFC},
    {"I bg b 0x8000", I, 0x81, 0x06208000, 0x00000},
    {"I bg b 0xC000", I, 0x81, 0x0620C010, 0x00010},
    {"I bg b 0x18000", I, 0x81, 0x06218000, 0x00000},
    {"I bg b 0x1C000", I, 0x81, 0x0621FFFC, 0x03FFC},
    // Engine B objects (D, I).
    {"D obj b", D, 0x84, 0x0661C000, 0x1C000},
    {"D obj b mirror", D, 0x84, 0x067E0000, 0x00000},
    {"I obj b page 0", I, 0x82, 0x06600000, 0x00000},
    {"I obj b page 3", I, 0x82, 0x0660C008, 0x00008},
    {"I obj b page 7", I, 0x82, 0x0661FFFC, 0x03FFC},
};

TEST_F(Vram, EachBankShowsWhereItsControlPutsIt) {
    for (const Shown &c : shown) {
        SCOPED_TRACE(c.what);
        memset(machine.vram, 0, sizeof machine.vram);
        memset(machine.io9, 0, sizeof machine.io9);
        set_cnt(c.bank, c.cnt);
        vram_map_rebuild();
        host_store32(machine.vram[c.bank] + c.bank_offset, 0x0BADF00D);
        EXPECT_EQ(mem_read32(c.address), 0x0BADF00Du);
        EXPECT_EQ(mem_read16(c.address + 2), 0x0BADu);
        EXPECT_EQ(mem_read8(c.address + 1), 0xF0u);
        mem_write32(c.address, 0x13572468);
        EXPECT_EQ(host_load32(machine.vram[c.bank] + c.bank_offset), 0x13572468u);
        mem_write16(c.address + 2, 0xACE1);
        EXPECT_EQ(host_load32(machine.vram[c.bank] + c.bank_offset), 0xACE12468u);
    }
}

// Guest addresses where a bank must NOT show with a given control value.
struct Hidden {
    const char *what;
    int bank;
    u8 cnt;
    u32 address;
};
const Hidden hidden[] = {
    {"disabled", A, 0x01, 0x06000000},
    {"disabled lcdc", A, 0x00, 0x06800000},
    {"A tex image", A, 0x83, 0x06800000},
    {"C arm7", C, 0x82, 0x06000000},
    {"C mst 5", C, 0x85, 0x06200000},
    {"C mst 7", C, 0x87, 0x06800000},
    {"E bg ends at 64 KiB", E, 0x81, 0x06010000},
    {"E ext palette", E, 0x84, 0x06000000},
    {"E ext palette lcdc", E, 0x84, 0x06880000},
    {"F bg gap", F, 0x81, 0x06004000},
    {"F bg ofs 1 gap", F, 0x81 | 1 << 3, 0x06000000},
    {"H bg b gap", H, 0x81, 0x06208000},
    {"H ext palette", H, 0x82, 0x06200000},
    {"I bg b gap", I, 0x81, 0x06200000},
    {"I bg b gap 2", I, 0x81, 0x06210000},
    {"past LCDC page 40", I, 0x80, 0x068A4000},
};

TEST_F(Vram, BanksDoNotShowElsewhere) {
    for (const Hidden &c : hidden) {
        SCOPED_TRACE(c.what);
        memset(machine.io9, 0, sizeof machine.io9);
        fill_banks();
        set_cnt(c.bank, c.cnt);
        vram_map_rebuild();
        std::vector<u8> before(&machine.vram[0][0], &machine.vram[0][0] + sizeof machine.vram);
        EXPECT_EQ(mem_read32(c.address), 0u);
        EXPECT_EQ(mem_read8(c.address + 3), 0u);
        mem_write32(c.address, 0xFFFFFFFF);
        mem_write16(c.address, 0xFFFF);
        EXPECT_EQ(0, memcmp(before.data(), machine.vram, sizeof machine.vram));
    }
}

TEST_F(Vram, PagesPastTheLcdcWindowAreEmptyWithEveryBankThere) {
    fill_banks();
    for (int b = A; b <= I; b++) set_cnt(b, 0x80);
    set_cnt(B, 0x83);  // texture images: the pages that follow the LCDC ones in the map
    vram_map_rebuild();
    std::vector<u8> before(&machine.vram[0][0], &machine.vram[0][0] + sizeof machine.vram);
    // 41 pages: A-D, E, F, G, H and I back to back; then nothing.
    EXPECT_EQ(mem_read32(0x068A3FFC), host_load32(machine.vram[I] + 0x3FFC));
    for (u32 a : {0x068A4000u, 0x068FFFFCu, 0x069A4000u, 0x06FFFFFCu}) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        EXPECT_EQ(mem_read32(a), 0u);
        mem_write32(a, 0xFFFFFFFF);
    }
    EXPECT_EQ(0, memcmp(before.data(), machine.vram, sizeof machine.vram));
}

TEST_F(Vram, OverlappingBanksReadAsTheirOrAndBothTakeWrites) {
    set_cnt(A, 0x81);
    set_cnt(B, 0x81);
    vram_map_rebuild();
    host_store32(machine.vram[A] + 0x100, 0x0F0F0001);
    host_store32(machine.vram[B] + 0x100, 0x30300100);
    EXPECT_EQ(mem_read32(0x06000100), 0x3F3F0101u);
    EXPECT_EQ(mem_read16(0x06000102), 0x3F3Fu);
    EXPECT_EQ(mem_read8(0x06000101), 0x01u);
    mem_write32(0x06000100, 0x12345678);
    EXPECT_EQ(host_load32(machine.vram[A] + 0x100), 0x12345678u);
    EXPECT_EQ(host_load32(machine.vram[B] + 0x100), 0x12345678u);
    // The renderers see the lowest-lettered bank.
    EXPECT_EQ(vram_bg_a(0x100), machine.vram[A] + 0x100);
}

TEST_F(Vram, ByteWritesAreDroppedButByteReadsWork) {
    set_cnt(A, 0x80);
    vram_map_rebuild();
    host_store32(machine.vram[A], 0x44332211);
    vram_write(0x06800001, 0xFF, 1);
    EXPECT_EQ(host_load32(machine.vram[A]), 0x44332211u);
    EXPECT_EQ(vram_read(0x06800002, 1), 0x33u);
    // Called directly, the bank map aligns by itself too.
    EXPECT_EQ(vram_read(0x06800003, 2), 0x4433u);
    EXPECT_EQ(vram_read(0x06800003, 4), 0x44332211u);
    vram_write(0x06800003, 0xBEEF, 2);
    EXPECT_EQ(host_load32(machine.vram[A]), 0xBEEF2211u);
}

TEST_F(Vram, RebuildForgetsTheOldMapping) {
    set_cnt(A, 0x81);
    vram_map_rebuild();
    host_store32(machine.vram[A], 0x01020304);
    EXPECT_EQ(mem_read32(0x06000000), 0x01020304u);
    set_cnt(A, 0x01);  // enable bit cleared
    vram_map_rebuild();
    EXPECT_EQ(mem_read32(0x06000000), 0u);
    set_cnt(A, 0x82);
    vram_map_rebuild();
    EXPECT_EQ(mem_read32(0x06000000), 0u);
    EXPECT_EQ(mem_read32(0x06400000), 0x01020304u);
}

TEST_F(Vram, RendererPagePointers) {
    static const u8 zeros[0x4000] = {};
    set_cnt(E, 0x82);  // engine A objects pages 0-3
    set_cnt(C, 0x84);  // engine B background
    set_cnt(I, 0x82);  // engine B objects, all eight pages
    set_cnt(F, 0x81 | 1 << 3);  // engine A background at 0x4000 and 0xC000
    vram_map_rebuild();
    EXPECT_EQ(vram_bg_a(0x4000), machine.vram[F]);
    EXPECT_EQ(vram_bg_a(0xC123), machine.vram[F] + 0x123);
    EXPECT_EQ(vram_obj_a(0xFFFF), machine.vram[E] + 0xFFFF);
    EXPECT_EQ(vram_bg_b(0x1FFFF), machine.vram[C] + 0x1FFFF);
    EXPECT_EQ(vram_obj_b(0x1C005), machine.vram[I] + 5);

    // Nothing mapped, or past the region: a page of zeros.
    struct Empty {
        const u8 *p;
    } empty[] = {{vram_bg_a(0)}, {vram_bg_a(0x8000)}, {vram_bg_a(0x80000)}, {vram_bg_a(0xFFFFFFFF)},
                 {vram_obj_a(0x10000)}, {vram_obj_a(0x40000)}, {vram_bg_b(0x20000)}, {vram_obj_b(0x20000)}};
    for (const Empty &e : empty) {
        ASSERT_NE(e.p, nullptr);
        EXPECT_EQ(0, memcmp(e.p, zeros, 0x1000));
    }
    // A pointer into the zero page leaves as much to read as a real page.
    const u8 *p = vram_bg_a(0x3FFF);
    EXPECT_EQ(0, memcmp(p, zeros, 1));
}

TEST_F(Vram, TexturePageLists) {
    set_cnt(A, 0x83);            // images 0-7
    set_cnt(B, 0x83 | 2 << 3);   // images 16-23
    set_cnt(D, 0x83 | 2 << 3);   // images 16-23 too, behind B
    set_cnt(E, 0x83);            // palettes 0-3
    set_cnt(G, 0x83 | 3 << 3);   // palettes page 5
    vram_map_rebuild();

    const u8 *out[40];
    const u8 *const marker = reinterpret_cast<const u8 *>(&out);
    std::fill(std::begin(out), std::end(out), marker);
    vram_tex_pages(1, out, 34);
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], machine.vram[A] + i * 0x4000) << i;
    for (int i = 16; i < 24; i++) EXPECT_EQ(out[i], machine.vram[B] + (i - 16) * 0x4000) << i;
    const u8 *zero = out[8];
    EXPECT_EQ(zero[0], 0);
    for (int i : {8, 15, 24, 31, 32, 33}) EXPECT_EQ(out[i], zero) << i;  // 32 and on lie past the region
    EXPECT_EQ(out[34], marker);

    std::fill(std::begin(out), std::end(out), marker);
    vram_tex_pages(0, out, 9);
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], machine.vram[E] + i * 0x4000) << i;
    EXPECT_EQ(out[5], machine.vram[G]);
    for (int i : {4, 6, 7, 8}) EXPECT_EQ(out[i], zero) << i;
    EXPECT_EQ(out[9], marker);

    std::fill(std::begin(out), std::end(out), marker);
    vram_tex_pages(1, out, 0);
    vram_tex_pages(0, out, -5);
    EXPECT_EQ(out[0], marker);
}

TEST_F(Vram, Arm7RegionIsNotSeenByTheArm9) {
    fill_banks();
    set_cnt(C, 0x82 | 1 << 3);
    set_cnt(D, 0x82);
    vram_map_rebuild();
    EXPECT_EQ(machine.vram_map.mask[7][8], 1u << C);
    EXPECT_EQ(machine.vram_map.mask[7][0], 1u << D);
    for (u32 a = 0x06000000; a < 0x07000000; a += 0x4000) ASSERT_EQ(mem_read32(a), 0u) << std::hex << a;
}

// ---------------------------------------------------------------------------
// Extended palettes

struct Copy {
    int bank;
    u32 from, length;
    bool bg;  // else the object buffer
    u32 to;
};
struct PaletteCase {
    const char *what;
    std::vector<std::pair<int, u8>> cnt;
    std::vector<Copy> copies;  // in the order they are applied
};

TEST_F(Vram, ExtendedPaletteSnapshots) {
    const PaletteCase cases[] = {
        {"nothing enabled", {}, {}},
        {"E bg", {{E, 0x84}}, {{E, 0, 0x8000, true, 0}}},
        {"E obj", {{E, 0x85}}, {{E, 0, 0x2000, false, 0}}},
        {"E disabled", {{E, 0x04}}, {}},
        {"F bg slot 1", {{F, 0x84 | 1 << 3}}, {{F, 0, 0x4000, true, 0x4000}}},
        {"G bg slot 0 (OFS bit 1 ignored)", {{G, 0x84 | 2 << 3}}, {{G, 0, 0x4000, true, 0}}},
        {"G obj", {{G, 0x85}}, {{G, 0, 0x2000, false, 0}}},
        {"H bg b", {{H, 0x82}}, {{H, 0, 0x8000, true, 0x8000}}},
        {"I obj b", {{I, 0x83}}, {{I, 0, 0x2000, false, 0x2000}}},
        {"H and I mapped, not palettes", {{H, 0x81}, {I, 0x82}}, {}},
        {"E then F overwrite", {{E, 0x84}, {F, 0x84 | 1 << 3}},
         {{E, 0, 0x8000, true, 0}, {F, 0, 0x4000, true, 0x4000}}},
        {"F then G overwrite objects", {{F, 0x85}, {G, 0x85}},
         {{F, 0, 0x2000, false, 0}, {G, 0, 0x2000, false, 0}}},
        {"all four buffers", {{E, 0x84}, {G, 0x85}, {H, 0x82}, {I, 0x83}},
         {{E, 0, 0x8000, true, 0}, {G, 0, 0x2000, false, 0}, {H, 0, 0x8000, true, 0x8000},
          {I, 0, 0x2000, false, 0x2000}}},
    };
    for (const PaletteCase &c : cases) {
        SCOPED_TRACE(c.what);
        memset(machine.io9, 0, sizeof machine.io9);
        fill_banks();
        // Leftovers of an earlier frame must not survive.
        memset(ext_palette_bg, 0xEE, sizeof ext_palette_bg);
        memset(ext_palette_obj, 0xEE, sizeof ext_palette_obj);
        for (auto [bank, cnt] : c.cnt) set_cnt(bank, cnt);
        ext_palettes_rebuild();

        std::vector<u8> bg(sizeof ext_palette_bg, 0), obj(sizeof ext_palette_obj, 0);
        for (const Copy &k : c.copies) {
            std::vector<u8> &dst = k.bg ? bg : obj;
            for (u32 i = 0; i < k.length; i++) dst[k.to + i] = pattern(k.bank, k.from + i);
        }
        EXPECT_EQ(0, memcmp(bg.data(), ext_palette_bg, bg.size()));
        EXPECT_EQ(0, memcmp(obj.data(), ext_palette_obj, obj.size()));
    }
}

}  // namespace

// The clear image of the 3D engine with bank A alone: its base is 0x067E0000,
// the colour image below the LCDC window (where nothing is mapped) and the
// depth image at 0x06800000, in bank A. Both halves are plain VRAM
// addresses: the depth words land in bank A, the colour words reach no bank,
// by CPU and by DMA alike.
TEST_F(Vram, ClearImageBaseBelowBankAAlone) {
    set_cnt(A, 0x80);
    vram_map_rebuild();
    for (u32 a = 0x067E0000; a < 0x06820000; a += 4) mem_write32(a, a ^ 0x5A5A5A5A);
    for (u32 off = 0; off < 0x20000; off += 4) {
        ASSERT_EQ(host_load32(machine.vram[A] + off), (0x06800000u + off) ^ 0x5A5A5A5Au) << std::hex << off;
        ASSERT_EQ(mem_read32(0x067E0000 + off), 0u) << std::hex << off;
    }
    for (int b = B; b <= I; b++)
        for (u32 off = 0; off < VRAM_BANK_SLOT; off += 0x1000) ASSERT_EQ(machine.vram[b][off], 0u) << b;

    // The depth image copied by an immediate 32-bit DMA from main memory.
    for (u32 i = 0; i < 0x100; i += 4) mem_write32(0x02100000 + i, 0xC0000000u | i);
    mem_write32(0x040000B0, 0x02100000);
    mem_write32(0x040000B4, 0x067E0000 + 0x20000 - 0x80);  // straddles the two halves
    mem_write32(0x040000B8, 0x84000000u | (0x100 / 4));
    for (u32 i = 0; i < 0x80; i += 4) EXPECT_EQ(mem_read32(0x067FFF80 + i), 0u);
    for (u32 i = 0x80; i < 0x100; i += 4)
        EXPECT_EQ(host_load32(machine.vram[A] + i - 0x80), 0xC0000000u | i) << std::hex << i;
}
