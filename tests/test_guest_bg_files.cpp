// 2D resource file loaders, background file sets and palette ranges, bank
// file holders, localised paths and the counted string routines.
#include <string>
#include <vector>
#include "fake_romfs.h"
#include "guest_fixture.h"

namespace {

constexpr u32 SET = 0x021A0000, PATHS = 0x021A0100;
constexpr u32 FILE_WORD = 0x021A0200, BANK_WORD = 0x021A0204;

std::vector<std::vector<u32>> calls;
u32 getter_ok;

// A 2D file with one block of the tag: block at +16, data at +24.
std::vector<u8> file_with(u32 tag) {
    std::vector<u8> f(64, 0);
    f[12] = 16;
    f[14] = 1;
    for (int i = 0; i < 4; i++) f[16 + i] = (u8)(tag >> (8 * i));
    f[20] = 32;
    return f;
}

class BgFiles : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        fake_romfs::install();
        calls.clear();
        getter_ok = 1;
        // The library's block search and getters over the fake files.
        dispatch_register_host(ADDR(g2d_find_block), 1, [](CpuContext *c) {
            const u32 f = c->r[0];
            c->r[0] = mem_read32(f + mem_read16(f + 12)) == c->r[1] ? f + mem_read16(f + 12) : 0;
        });
        static const GuestFn getters[] = {
            [](CpuContext *c) { calls.push_back({10, c->r[0]}); mem_write32(c->r[1], getter_ok ? c->r[0] + 0x100 : 0); c->r[0] = getter_ok; },
            [](CpuContext *c) { calls.push_back({11, c->r[0]}); mem_write32(c->r[1], getter_ok ? c->r[0] + 0x200 : 0); c->r[0] = getter_ok; },
            [](CpuContext *c) { calls.push_back({12, c->r[0]}); mem_write32(c->r[1], getter_ok ? c->r[0] + 0x300 : 0); c->r[0] = getter_ok; },
            [](CpuContext *c) { calls.push_back({13, c->r[0]}); mem_write32(c->r[1], getter_ok ? c->r[0] + 0x400 : 0); c->r[0] = getter_ok; },
            [](CpuContext *c) { calls.push_back({14, c->r[0]}); mem_write32(c->r[1], getter_ok ? c->r[0] + 0x500 : 0); c->r[0] = getter_ok; },
            [](CpuContext *c) { calls.push_back({15, c->r[0]}); mem_write32(c->r[1], getter_ok ? c->r[0] + 0x600 : 0); c->r[0] = getter_ok; },
        };
        dispatch_register_host(ADDR(g2d_get_screen_data), 1, getters[0]);
        dispatch_register_host(ADDR(g2d_get_char_data_alt), 1, getters[1]);
        dispatch_register_host(ADDR(g2d_get_char_data), 1, getters[2]);
        dispatch_register_host(ADDR(g2d_get_palette_data), 1, getters[3]);
        dispatch_register_host(ADDR(g2d_get_cell_bank), 1, getters[4]);
        dispatch_register_host(ADDR(g2d_get_anim_bank), 1, getters[5]);
        fake_romfs::files["bg/a.scr"] = file_with(0x5343524E);
        fake_romfs::files["bg/a.chr"] = file_with(0x43484152);
        fake_romfs::files["bg/a.pal"] = file_with(0x504C5454);
        fake_romfs::files["bg/cells"] = file_with(0x4345424B);
        fake_romfs::put_string(PATHS + 0x00, "bg/a.scr");
        fake_romfs::put_string(PATHS + 0x20, "bg/a.chr");
        fake_romfs::put_string(PATHS + 0x40, "bg/a.pal");
        fake_romfs::put_string(PATHS + 0x60, "bg/none");
        fake_romfs::put_string(PATHS + 0x80, "bg/cells");
    }
    void load_set(u32 chars, u32 palette, u32 options) {
        R(0) = SET;
        R(1) = PATHS;
        R(2) = chars;
        R(3) = palette;
        stack_args({options});
        call(bg_files_load);
        SP += 4;
        EXPECT_EQ(R(0), SET);
    }
};

TEST_F(BgFiles, OptionsChooseUnpackedOrBareBlocks) {
    load_set(PATHS + 0x20, PATHS + 0x40, 0);
    const u32 scr = mem_read32(SET), chr = mem_read32(SET + 4), pal = mem_read32(SET + 8);
    EXPECT_EQ(mem_read32(scr - 8), 0x5343524Eu) << "a bare block's data";
    EXPECT_EQ(mem_read32(chr - 8), 0x43484152u);
    EXPECT_EQ(mem_read32(pal - 8), 0x504C5454u);
    EXPECT_TRUE(calls.empty());

    load_set(PATHS + 0x20, PATHS + 0x40, 7);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0][0], 10u);
    EXPECT_EQ(calls[1][0], 11u) << "character files use the alternative unpacker";
    EXPECT_EQ(calls[2][0], 13u);
    EXPECT_EQ(mem_read32(SET), calls[0][1] + 0x100);
    EXPECT_EQ(mem_read32(SET + 8), calls[2][1] + 0x400);

    const size_t opened = fake_romfs::opened.size();
    load_set(PATHS + 0x20, 0, 2);
    EXPECT_EQ(mem_read32(SET + 8), 0u);
    EXPECT_EQ(fake_romfs::opened.size(), opened + 2) << "no palette path, no palette load";
}

TEST_F(BgFiles, MissingFileOrBlockGivesZero) {
    R(0) = PATHS + 0x60;
    R(1) = 1;
    call(g2d_load_screen_file);
    EXPECT_EQ(R(0), 0u);
    R(0) = PATHS + 0x20;  // a character file has no SCRN block
    R(1) = 0;
    call(g2d_load_screen_file);
    EXPECT_EQ(R(0), 0u);
    getter_ok = 0;
    R(0) = PATHS + 0x20;
    R(1) = 1;
    call(g2d_load_char_file_std);
    EXPECT_EQ(R(0), 0u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], 12u) << "the standard unpacker";
}

TEST_F(BgFiles, LoadByNameAppendsEachSuffix) {
    fake_romfs::put_string(0x020578B4, ".scr");
    fake_romfs::put_string(0x020578BC, ".chr");
    fake_romfs::put_string(0x020578C4, ".pal");
    fake_romfs::put_string(PATHS + 0xA0, "bg/a");
    R(0) = SET;
    R(1) = PATHS + 0xA0;
    call(bg_files_load_by_name);
    EXPECT_EQ(fake_romfs::opened, (std::vector<std::string>{"bg/a.scr", "bg/a.chr", "bg/a.pal"}));
    EXPECT_NE(mem_read32(SET), 0u);
    EXPECT_NE(mem_read32(SET + 4), 0u);
    EXPECT_NE(mem_read32(SET + 8), 0u);
}

TEST_F(BgFiles, LongBaseNameIsCutToLeaveRoomForTheSuffix) {
    fake_romfs::put_string(0x020578B4, ".scr");
    fake_romfs::put_string(0x020578BC, ".chr");
    fake_romfs::put_string(0x020578C4, ".pal");
    fake_romfs::put_string(PATHS + 0x100, std::string(200, 'q'));
    R(0) = SET;
    R(1) = PATHS + 0x100;
    call(bg_files_load_by_name);
    ASSERT_EQ(fake_romfs::opened.size(), 3u);
    EXPECT_EQ(fake_romfs::opened[0], std::string(122, 'q') + ".scr");
    EXPECT_EQ(fake_romfs::opened[2], std::string(122, 'q') + ".pal");
}

TEST_F(BgFiles, PaletteRanges) {
    constexpr u32 PAL = 0x021B0000, COLOURS = 0x021B0100;
    mem_write32(SET + 8, PAL);
    mem_write32(PAL + 8, 0x1FF);
    mem_write32(PAL + 12, COLOURS);
    dispatch_register_host(ADDR(dc_flush_range), 0, [](CpuContext *c) { calls.push_back({1, c->r[0], c->r[1]}); });
    dispatch_register_host(ADDR(gx_load_bg_pltt), 0,
                           [](CpuContext *c) { calls.push_back({2, c->r[0], c->r[1], c->r[2]}); });
    dispatch_register_host(ADDR(gx_load_sub_bg_pltt), 0,
                           [](CpuContext *c) { calls.push_back({3, c->r[0], c->r[1], c->r[2]}); });
    const struct { u32 r0, c0, r1, c1, engine; std::vector<u32> copy; } cases[] = {
        {1, 0, 1, 15, 0, {2, COLOURS + 32, 32, 32}},
        {0, 5, 2, 3, 1, {3, COLOURS + 10, 10, 62}},
    };
    for (const auto &c : cases) {
        calls.clear();
        R(0) = SET;
        R(1) = c.r0;
        R(2) = c.c0;
        R(3) = c.r1;
        stack_args({c.c1, c.engine});
        call(bg_palette_load_range);
        SP += 8;
        EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{1, PAL, 0x200}, c.copy}));
    }
    // bg_files_apply: selector 5 is a sub-engine background.
    calls.clear();
    dispatch_register_host(ADDR(g2d_bg_setup), 1, [](CpuContext *c) {
        const u32 sp = c->r[13];
        calls.push_back({4, c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(sp), mem_read32(sp + 4), mem_read32(sp + 8),
                         mem_read32(sp + 12)});
    });
    mem_write32(SET, 0x5C);
    mem_write32(SET + 4, 0xC4);
    R(0) = SET;
    R(1) = 5;
    R(2) = 0x11;
    R(3) = 0x22;
    stack_args({0, 0, 0, 15});
    call(bg_files_apply);
    SP += 16;
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{
                         {4, 5, 0x5C, 0xC4, 0, 0, 0, 0x11, 0x22}, {1, PAL, 0x200}, {3, COLOURS, 0, 32}}));
}

TEST_F(BgFiles, BankFileHolders) {
    mem_write32(0x027E0CE4, 0x02140000);
    // A cell bank loads and its getter fills the bank word.
    R(0) = PATHS + 0x80;
    R(1) = FILE_WORD;
    R(2) = BANK_WORD;
    call(cell_bank_file_read);
    EXPECT_EQ(R(0), 1u);
    const u32 file = mem_read32(FILE_WORD);
    EXPECT_EQ(fake_romfs::allocs, (std::vector<u32>{file}));
    EXPECT_EQ(mem_read32(BANK_WORD), file + 0x500);
    // Without a cell bank the file is freed and both words end 0.
    getter_ok = 0;
    R(0) = PATHS + 0x80;
    R(1) = FILE_WORD;
    R(2) = BANK_WORD;
    call(cell_bank_file_read);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(FILE_WORD), 0u);
    EXPECT_EQ(mem_read32(BANK_WORD), 0u);
    EXPECT_EQ(fake_romfs::frees.size(), 1u);
    // A missing file: file_read_into still answers 1.
    mem_write32(FILE_WORD, 0x1234);
    R(0) = PATHS + 0x60;
    R(1) = FILE_WORD;
    call(file_read_into);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(FILE_WORD), 0u);
    R(0) = PATHS + 0x60;
    R(1) = FILE_WORD;
    R(2) = BANK_WORD;
    call(anim_bank_file_read);
    EXPECT_EQ(R(0), 0u);
    getter_ok = 1;
    R(0) = PATHS + 0x80;
    R(1) = FILE_WORD;
    R(2) = BANK_WORD;
    call(anim_bank_file_read);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(BANK_WORD), mem_read32(FILE_WORD) + 0x600);
    // Releasing frees once and clears both words; again it frees nothing.
    for (GuestFn release : {bank_file_release, bank_file_release_b}) {
        const size_t frees = fake_romfs::frees.size();
        R(0) = FILE_WORD;
        R(1) = BANK_WORD;
        call(release);
        R(0) = FILE_WORD;
        R(1) = BANK_WORD;
        call(release);
        EXPECT_EQ(fake_romfs::frees.size(), frees + (release == bank_file_release ? 1u : 0u));
        EXPECT_EQ(mem_read32(FILE_WORD), 0u);
        EXPECT_EQ(mem_read32(BANK_WORD), 0u);
    }
}

class PathString : public GuestTest {};

TEST_F(PathString, LocalisedPathAndCountedCopies) {
    fake_romfs::put_string(0x02056148, "fr/");
    fake_romfs::put_string(0x021A0000, "Map/x.bin");
    dispatch_register_host(ADDR(language_path_prefix), 1, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], 0x027E05F4u);
        c->r[0] = 0x02056148;
    });
    R(0) = 0x021A0000;
    R(1) = 0x021A1000;
    call(make_localized_path);
    EXPECT_EQ(R(0), 0x021A1000u);
    EXPECT_EQ(fake_romfs::guest_string(0x021A1000), "fr/Map/x.bin");
    R(0) = 0;
    R(1) = 0x021A1000;
    call(make_localized_path);
    EXPECT_EQ(fake_romfs::guest_string(0x021A1000), "fr/");

    fake_romfs::put_string(0x021A2000, "abcdef");
    R(0) = 0x021A3000;
    R(1) = 0x021A2000;
    R(2) = 3;
    call(str8_copy_n);
    EXPECT_EQ(fake_romfs::guest_string(0x021A3000), "abc");
    mem_write32(0x021A4000, 0xFFFFFFFF);
    R(0) = 0x021A4000;
    R(1) = 0x021A2000;
    R(2) = 0;
    call(str16_copy_n);
    EXPECT_EQ(mem_read32(0x021A4000), 0xFFFF0000u) << "n = 0 writes only the terminator";
    R(0) = 0x021A4000;
    R(1) = 0x021A2000;
    R(2) = 2;
    call(str16_copy_n);
    EXPECT_EQ(mem_read32(0x021A4000), 0x64636261u);
    EXPECT_EQ(mem_read16(0x021A4004), 0u);
}

TEST_F(PathString, RotateAStretch) {
    const struct { u32 from, to, dir; std::vector<u16> want; } cases[] = {
        {1, 3, 1, {1, 4, 2, 3}}, {1, 3, 0, {1, 3, 4, 2}}, {2, 2, 1, {1, 2, 3, 4}}, {0, 3, 0, {2, 3, 4, 1}}};
    for (const auto &c : cases) {
        for (u32 i = 0; i < 4; i++) mem_write16(0x021A5000 + 2 * i, (u16)(i + 1));
        R(0) = 0x021A5000;
        R(1) = c.from;
        R(2) = c.to;
        R(3) = c.dir;
        call(u16_array_rotate);
        std::vector<u16> got;
        for (u32 i = 0; i < 4; i++) got.push_back(mem_read16(0x021A5000 + 2 * i));
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
