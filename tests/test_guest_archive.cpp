// Archive container files mounted from memory, and the packed layout
// coordinates of the 2D layer.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_storage_stubs.h"

namespace {

namespace ss = storage_stubs;

constexpr u32 RECORD = 0x02080000;  // 104-byte mount records, 0x100 apart
constexpr u32 NAMES = 0x02090000;
constexpr u32 BUF = 0x02100000;

class Archive : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        ss::install(false);
    }
    u32 run(GuestFn fn, u32 r0, u32 r1 = 0, u32 r2 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        call(fn);
        return R(0);
    }
    u32 str(u32 slot, const std::string &s) {
        const u32 a = NAMES + 0x40 * slot;
        for (size_t i = 0; i <= s.size(); i++) mem_write8(a + (u32)i, i < s.size() ? (u8)s[i] : 0);
        return a;
    }
    void put(u32 a, const std::vector<u8> &bytes) {
        for (size_t i = 0; i < bytes.size(); i++) mem_write8(a + (u32)i, bytes[i]);
    }
    u32 mount(u32 record, const std::string &name, u32 file) {
        return run(arc_mount, record, str(record >> 8 & 0xF, name), file);
    }
};

// A small archive from blocks, for the cases the cartridge does not have.
struct Block {
    const char *tag;  // as stored in the file
    std::vector<u8> body;
};
void le32(std::vector<u8> &v, u32 x) { for (int i = 0; i < 4; i++) v.push_back((u8)(x >> (8 * i))); }
std::vector<u8> fat(std::vector<std::pair<u32, u32>> entries) {
    std::vector<u8> v{(u8)entries.size(), 0, 0, 0};
    for (auto [s, e] : entries) { le32(v, s); le32(v, e); }
    return v;
}
std::vector<u8> fnt_one(const std::string &name) {
    std::vector<u8> v;
    le32(v, 8);
    v.insert(v.end(), {0, 0, 1, 0});
    v.push_back((u8)name.size());
    v.insert(v.end(), name.begin(), name.end());
    v.insert(v.end(), {0, 0, 0, 0});
    return v;
}
std::vector<u8> qarc(const std::vector<Block> &blocks, u16 version = 0x0100) {
    std::vector<u8> v{'Q', 'A', 'R', 'C', 0xFE, 0xFF, (u8)version, (u8)(version >> 8)};
    le32(v, 0);
    v.insert(v.end(), {16, 0, (u8)blocks.size(), 0});
    for (const Block &b : blocks) {
        const u32 padded = ((u32)b.body.size() + 3) & ~3u;
        v.insert(v.end(), b.tag, b.tag + 4);
        le32(v, 8 + padded);
        v.insert(v.end(), b.body.begin(), b.body.end());
        v.resize(v.size() + padded - b.body.size());
    }
    return v;
}
const std::vector<u8> IMG = {'d', 'a', 't', 'a', 'm', 'o', 'r', 'e', 0, 0, 0, 0};

TEST_F(Archive, LayoutCoordinatesAndCountedTables) {
    const struct { u32 packed, size; i32 result; } cases[] = {
        {0x1064, 11, 94},          // centre: 100 - 12 / 2
        {0x2FFF, 8, -9},           // far edge: -1 - 8
        {0x3010, 8, 16},           // origin 3 counts as the first edge
        {0xD064, 11, 94},          // bits 14-15 are not read
        {0xABCD1064, 11, 94},      // nor is the upper halfword
        {0x0800, 5, -2048},
        {0x1000, (u32)-3, 1},      // (size + 1) / 2 truncates toward zero
        {0x17FF, 0, 2047},
    };
    for (const auto &c : cases) {
        EXPECT_EQ((i32)run(layout_coord_x, c.packed, c.size), c.result) << std::hex << c.packed;
        EXPECT_EQ((i32)run(layout_coord_y, c.packed, c.size), c.result) << std::hex << c.packed;
    }
    const u32 t = 0x02070000;
    mem_write16(t + 6, 5);
    const struct { u32 index, result; } entries[] = {
        {0xFFFFFFFF, 0}, {5, 0}, {0x80000000, 0}, {0, t + 8}, {4, t + 8 + 48}};
    for (const auto &e : entries) EXPECT_EQ(run(counted_table_entry, t, e.index), e.result) << e.index;
}

TEST_F(Archive, MountedMembersAreFoundByNameAndPath) {
    const std::vector<u8> file = ss::cartridge_archive();
    ASSERT_FALSE(file.empty());
    put(BUF, file);
    EXPECT_EQ(run(arc_is_valid, BUF), 1u);
    ASSERT_EQ(mount(RECORD, "pak", BUF), 1u);
    EXPECT_EQ(ss::log, (std::vector<std::string>{"arc_init", "arc_register pak", "arc_load 0 0"}));
    const u32 fatb = mem_read32(RECORD + 96), base = mem_read32(RECORD + 100);
    EXPECT_EQ(mem_read32(RECORD + 92), BUF);
    EXPECT_EQ(mem_read32(fatb), 0x46415442u);
    EXPECT_EQ(mem_read32(base - 8), 0x46494D47u);

    const struct { const char *path; u32 index; const char *bytes; } members[] = {
        {"pak:/first.txt", 0, "first member"}, {"pak:second.txt", 1, "second"}, {"pak:/empty.bin", 2, ""}};
    for (const auto &m : members) {
        const u32 a = run(fs_load_file, str(8, m.path));
        EXPECT_EQ(a, run(arc_member_address, RECORD, m.index)) << m.path;
        for (size_t i = 0; m.bytes[i]; i++) EXPECT_EQ(mem_read8(a + (u32)i), (u8)m.bytes[i]) << m.path;
    }
    EXPECT_EQ(run(arc_member_address, RECORD, 3), 0u);
    EXPECT_EQ(run(fs_load_file, str(8, "pak:/missing")), 0u);
    EXPECT_EQ(run(fs_load_file, str(8, "zzz:/first.txt")), 0u);

    EXPECT_EQ(run(arc_unmount, RECORD), 1u);
    EXPECT_EQ(ss::log.back(), "arc_list_remove");
    EXPECT_EQ(run(fs_load_file, str(8, "pak:/first.txt")), 0u);
    // The name is free again.
    EXPECT_EQ(mount(RECORD + 0x100, "pak", BUF), 1u);
}

// Refused mounts leave the record as it was and register nothing: files
// that are no archive, archives missing a block (whose paths would resolve
// at address 0), and names that cannot be packed into the registry's word.
TEST_F(Archive, BadArchivesAndNamesAreRefused) {
    const Block fatb{"BTAF", fat({{0, 4}})}, fntb{"BTNF", fnt_one("a.bin")}, fimg{"GMIF", IMG};
    const struct { const char *what; std::vector<u8> file; const char *name; } cases[] = {
        {"version 0x0101", qarc({fatb, fntb, fimg}, 0x0101), "ab"},
        {"no blocks", qarc({}), "ab"},
        {"no FNTB", qarc({fatb, fimg}), "ab"},
        {"no FATB", qarc({fntb, fimg}), "ab"},
        {"no FIMG", qarc({fatb, fntb}), "ab"},
        {"name of four characters", qarc({fatb, fntb, fimg}), "abcd"},
        {"empty name", qarc({fatb, fntb, fimg}), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ss::log.clear();
        put(BUF, c.file);
        for (u32 i = 0; i < 104; i += 4) mem_write32(RECORD + i, 0xABABABAB);
        EXPECT_EQ(mount(RECORD, c.name, BUF), 0u);
        for (u32 i = 0; i < 104; i += 4) EXPECT_EQ(mem_read32(RECORD + i), 0xABABABABu);
        EXPECT_TRUE(ss::log.empty());
    }
    // Three characters are the most a name holds.
    put(BUF, qarc({fatb, fntb, fimg}));
    EXPECT_EQ(mount(RECORD, "abc", BUF), 1u);
}

TEST_F(Archive, LaterBlocksWinAndTakenNamesFail) {
    const std::vector<u8> file = qarc({{"BTAF", fat({{0, 4}})}, {"BTNF", fnt_one("a.bin")},
                                       {"BTAF", fat({{0, 4}, {4, 8}})}, {"GMIF", IMG}});
    put(BUF, file);
    ASSERT_EQ(mount(RECORD, "two", BUF), 1u);
    const u32 second_fatb = BUF + 16 + 20 + 28;  // behind the first FATB and the FNTB
    EXPECT_EQ(mem_read32(RECORD + 96), second_fatb);
    const u32 base = mem_read32(RECORD + 100);
    EXPECT_EQ(run(arc_member_address, RECORD, 1), base + 4);
    EXPECT_EQ(mem_read32(base + 4), 0x65726F6Du);  // "more"
    EXPECT_EQ(run(arc_member_address, RECORD, 2), 0u);

    // A second archive under the same name is initialised but not loaded.
    ss::log.clear();
    EXPECT_EQ(mount(RECORD + 0x100, "two", BUF), 0u);
    EXPECT_EQ(ss::log, (std::vector<std::string>{"arc_init", "arc_register two"}));
    EXPECT_EQ(ss::archives.count(RECORD + 0x100), 0u);
}

}  // namespace
