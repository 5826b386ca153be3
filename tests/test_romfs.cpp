#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "romfs.h"

namespace {

// Builds a cartridge image with a file-name and a file-allocation table.
struct ImageBuilder {
    struct Dir {
        std::vector<std::string> entries;  // "name" for a file, "name/" for a subdirectory
        std::vector<int> subdir;            // directory index of each "name/" entry
    };
    std::vector<Dir> dirs{Dir{}};
    std::vector<std::vector<u8>> files;  // in file-ID order

    int add_dir(int parent, const std::string &name) {
        dirs.push_back(Dir{});
        int idx = (int)dirs.size() - 1;
        dirs[parent].entries.push_back(name + "/");
        dirs[parent].subdir.push_back(idx);
        return idx;
    }
    // Files must be added in ID order: directory by directory, list order.
    void add_file(int dir, const std::string &name, std::vector<u8> data) {
        dirs[dir].entries.push_back(name);
        dirs[dir].subdir.push_back(-1);
        files.push_back(std::move(data));
    }
    std::vector<u8> build() {
        std::vector<u8> img(0x200, 0);
        u32 fnt = (u32)img.size();
        std::vector<u8> table(dirs.size() * 8);
        std::vector<u8> lists;
        u16 next_file = 0;
        for (size_t d = 0; d < dirs.size(); d++) {
            u32 off = (u32)(table.size() + lists.size());
            memcpy(&table[d * 8], &off, 4);
            memcpy(&table[d * 8 + 4], &next_file, 2);
            for (size_t e = 0; e < dirs[d].entries.size(); e++) {
                std::string n = dirs[d].entries[e];
                bool is_dir = n.back() == '/';
                if (is_dir) n.pop_back();
                lists.push_back((u8)(n.size() | (is_dir ? 0x80 : 0)));
                lists.insert(lists.end(), n.begin(), n.end());
                if (is_dir) {
                    u16 id = (u16)(0xF000 + dirs[d].subdir[e]);
                    lists.push_back((u8)id);
                    lists.push_back((u8)(id >> 8));
                } else {
                    next_file++;
                }
            }
            lists.push_back(0);
        }
        img.insert(img.end(), table.begin(), table.end());
        img.insert(img.end(), lists.begin(), lists.end());
        while (img.size() % 4) img.push_back(0);
        u32 fat = (u32)img.size();
        img.resize(img.size() + files.size() * 8);
        for (size_t f = 0; f < files.size(); f++) {
            u32 start = (u32)img.size(), end = start + (u32)files[f].size();
            memcpy(&img[fat + f * 8], &start, 4);
            memcpy(&img[fat + f * 8 + 4], &end, 4);
            img.insert(img.end(), files[f].begin(), files[f].end());
        }
        memcpy(&img[0x40], &fnt, 4);
        memcpy(&img[0x48], &fat, 4);
        return img;
    }
};

class RomFs : public ::testing::Test {
protected:
    std::vector<u8> img;
    void SetUp() override {
        ImageBuilder b;
        b.add_file(0, "top.bin", {1, 2, 3});
        int course = b.add_dir(0, "Course");
        int a = b.add_dir(0, "a");
        int aa = b.add_dir(a, "deep");
        // IDs follow directory order: root's file, then Course's, then a's.
        b.add_file(course, "first.bin", {4});
        b.add_file(course, "courselist.clb", {'C', 'L', 'B'});
        b.add_file(a, "a", {9, 9});
        b.add_file(aa, "x", {});
        img = b.build();
        rom_image_set(img.data(), (u32)img.size());
    }
    void TearDown() override { rom_image_set(nullptr, 0); }
    u32 fnt() { u32 v; memcpy(&v, &img[0x40], 4); return v; }
};

TEST_F(RomFs, Lookup) {
    struct Case { const char *path; int id; int dir; } cases[] = {
        {"top.bin", 0, -1},          {"Course/first.bin", 1, -1}, {"Course/courselist.clb", 2, -1},
        {"Course", -2, 0xF001},      {"Course/", -2, 0xF001},     {"a/a", 3, -1},
        {"a/a/b", -1, -1},           {"a/deep/x", 4, -1},         {"course/courselist.clb", -1, -1},
        {"Course/missing", -1, -1},  {"", -1, -1},                {"a/deep", -2, 0xF003},
    };
    for (const Case &c : cases) {
        int dir = -1;
        EXPECT_EQ(romfs_lookup(fnt(), c.path, &dir), c.id) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
    }
}

TEST_F(RomFs, FilesAndListings) {
    u32 size = 0;
    const u8 *p = romfs_file("Course/courselist.clb", &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(memcmp(p, "CLB", 3), 0);
    EXPECT_EQ(romfs_file("Course", &size), nullptr);
    std::vector<std::string> names;
    auto collect = [](const char *n, void *ctx) { ((std::vector<std::string> *)ctx)->push_back(n); };
    EXPECT_EQ(romfs_list("Course", collect, &names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"first.bin", "courselist.clb"}));
    names.clear();
    EXPECT_EQ(romfs_list("", collect, &names), 1);  // the root's files only
    EXPECT_EQ(romfs_list("top.bin", collect, &names), 0);
}

TEST_F(RomFs, BadTablesReadAsNotFound) {
    // A FAT entry whose end lies past the image, and one with end < start.
    u32 fat;
    memcpy(&fat, &img[0x48], 4);
    u32 huge = 0xFFFFFFF0;
    memcpy(&img[fat + 2 * 8 + 4], &huge, 4);
    EXPECT_EQ(romfs_file("Course/courselist.clb", nullptr), nullptr);
    u32 zero = 0;
    memcpy(&img[fat + 0 * 8 + 4], &zero, 4);
    EXPECT_EQ(romfs_file("top.bin", nullptr), nullptr);
    // A directory table pointing outside the image.
    u32 far = 0x7FFFFFF0;
    memcpy(&img[fnt()], &far, 4);
    EXPECT_EQ(romfs_lookup(fnt(), "top.bin", nullptr), -1);
    // A name running past the end of a truncated image.
    rom_image_set(img.data(), fnt() + 9);
    EXPECT_EQ(romfs_file("top.bin", nullptr), nullptr);
    rom_image_set(img.data(), 100);  // under 512 bytes
    EXPECT_EQ(romfs_file("top.bin", nullptr), nullptr);
}

TEST(Lz77, Decompresses) {
    // "ABC" then a back-reference of 6 bytes at distance 3 -> "ABCABCABC".
    const u8 data[] = {0x10, 9, 0, 0, 0x10, 'A', 'B', 'C', 0x30, 0x02};
    u32 n = 0;
    u8 *out = lz77_decompress(data, sizeof data, &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(memcmp(out, "ABCABCABC", 9), 0);
    free(out);
}

TEST(Lz77, RefusesBadStreams) {
    const u8 before_start[] = {0x10, 4, 0, 0, 0x40, 'A', 0x00, 0x05};
    EXPECT_EQ(lz77_decompress(before_start, sizeof before_start, nullptr), nullptr);
    const u8 wrong_type[] = {0x11, 1, 0, 0, 0, 'A'};
    EXPECT_EQ(lz77_decompress(wrong_type, sizeof wrong_type, nullptr), nullptr);
    const u8 cut_pair[] = {0x10, 8, 0, 0, 0x40, 'A', 0x00};
    EXPECT_EQ(lz77_decompress(cut_pair, sizeof cut_pair, nullptr), nullptr);
    EXPECT_EQ(lz77_decompress(wrong_type, 3, nullptr), nullptr);
}

TEST(Lz77, ShortStreamYieldsWhatItHas) {
    // One whole flag group of eight literals, then the input ends.
    const u8 data[] = {0x10, 100, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    u32 n = 0;
    u8 *out = lz77_decompress(data, sizeof data, &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, 8u);
    free(out);
    // A reference longer than what is left stops at the stated size.
    const u8 longref[] = {0x10, 5, 0, 0, 0x40, 'Z', 0xF0, 0x00};
    out = lz77_decompress(longref, sizeof longref, &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(memcmp(out, "ZZZZZ", 5), 0);
    free(out);
}

std::vector<u8> archive(const std::vector<std::vector<u8>> &members, bool with_fimg = true) {
    std::vector<u8> a(16, 0);
    memcpy(a.data(), "QARC", 4);
    a[12] = 16;
    auto put32 = [&](u32 v) { for (int i = 0; i < 4; i++) a.push_back((u8)(v >> (8 * i))); };
    std::vector<u8> data;
    std::vector<std::pair<u32, u32>> ext;
    for (auto &m : members) {
        ext.push_back({(u32)data.size(), (u32)(data.size() + m.size())});
        data.insert(data.end(), m.begin(), m.end());
    }
    a.insert(a.end(), {'B', 'T', 'A', 'F'});
    put32(12 + 8 * (u32)members.size());
    a.push_back((u8)members.size());
    a.push_back(0);
    a.push_back(0);
    a.push_back(0);
    for (auto &e : ext) { put32(e.first); put32(e.second); }
    if (with_fimg) {
        a.insert(a.end(), {'G', 'M', 'I', 'F'});
        put32(8 + (u32)data.size());
        a.insert(a.end(), data.begin(), data.end());
    }
    return a;
}

TEST(Archive, Members) {
    auto a = archive({{1, 2}, {}, {3, 4, 5}});
    EXPECT_EQ(arc_member_count(a.data(), (u32)a.size()), 3u);
    u32 size = 99;
    const u8 *m = arc_member(a.data(), (u32)a.size(), 2, &size);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(m[0], 3);
    EXPECT_NE(arc_member(a.data(), (u32)a.size(), 1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(arc_member(a.data(), (u32)a.size(), 3, &size), nullptr);  // index == count
}

TEST(Archive, MalformedArchivesGiveNone) {
    auto no_fimg = archive({{1}}, false);
    EXPECT_EQ(arc_member(no_fimg.data(), (u32)no_fimg.size(), 0, nullptr), nullptr);
    EXPECT_EQ(arc_member_count(no_fimg.data(), (u32)no_fimg.size()), 0u);
    auto a = archive({{1, 2, 3}});
    // A member whose end runs past the archive.
    auto bad_end = a;
    bad_end[16 + 12 + 4] = 0xFF;
    EXPECT_EQ(arc_member(bad_end.data(), (u32)bad_end.size(), 0, nullptr), nullptr);
    // A count that claims more entries than the table holds.
    auto bad_count = a;
    bad_count[16 + 8] = 200;
    EXPECT_EQ(arc_member(bad_count.data(), (u32)bad_count.size(), 150, nullptr), nullptr);
    EXPECT_EQ(arc_member(a.data(), 15, 0, nullptr), nullptr);
    auto bad_magic = a;
    bad_magic[0] = 'X';
    EXPECT_EQ(arc_member(bad_magic.data(), (u32)bad_magic.size(), 0, nullptr), nullptr);
}

}  // namespace
