// 3D resource files: name dictionaries (linear and tree searches) and the
// block walkers, over files laid out by the builders.
#include "guest_fixture.h"
#include <cstdio>
#include "g3d_test_data.h"

using namespace g3d_data;

class G3dRes : public GuestTest {
protected:
    static constexpr u32 AREA = 0x02100000;
    static constexpr u32 QUERY = 0x020F0000;

    u32 find_index(u32 dict, const Name &n) {
        R(0) = dict;
        R(1) = put_name(QUERY, n);
        call(g3d_dict_find_index);
        return R(0);
    }
    u32 find_data(u32 dict, const Name &n) {
        R(0) = dict;
        R(1) = put_name(QUERY, n);
        call(g3d_dict_find_data);
        return R(0);
    }
};

static std::vector<Name> numbered(u32 n, const char *fmt) {
    std::vector<Name> v;
    char buf[17];
    for (u32 i = 0; i < n; i++) {
        snprintf(buf, sizeof buf, fmt, i * 7 % 101, i);
        v.push_back(Name(buf));
    }
    return v;
}

// Every stored name is found at its index by the tree as by a linear scan,
// for sizes on both sides of 16; names that are not stored miss.
TEST_F(G3dRes, TreeLookupsAgreeWithLinearForm) {
    for (u32 n : {0u, 1u, 5u, 15u, 16u, 17u, 40u, 120u}) {
        Out o(AREA);
        const auto names = numbered(n, "mdl_%03u_%u");
        const u32 d = put_dict(o, names, 4);
        for (u32 i = 0; i < n; i++) {
            EXPECT_EQ(find_index(d, names[i]), i) << "n=" << n << " i=" << i;
            EXPECT_EQ(find_data(d, names[i]), dict_data(d, i));
        }
        for (const char *miss : {"", "mdl_999_0", "zzz", "mdl_000_"}) {
            EXPECT_EQ(find_index(d, Name(miss)), 0xFFFFFFFFu) << "n=" << n << " " << miss;
            EXPECT_EQ(find_data(d, Name(miss)), 0u);
        }
    }
}

TEST_F(G3dRes, NameDifferingInLastByteMisses) {
    for (u32 n : {3u, 20u}) {
        Out o(AREA);
        auto names = numbered(n, "n%03u_%u");
        names[1] = Name("abcdefghijklmnop");
        const u32 d = put_dict(o, names, 4);
        EXPECT_EQ(find_index(d, Name("abcdefghijklmnop")), 1u);
        EXPECT_EQ(find_index(d, Name("abcdefghijklmnoq")), 0xFFFFFFFFu);
    }
}

// Up to 15 entries the lowest index among equal names wins.
TEST_F(G3dRes, LinearSearchReturnsFirstDuplicate) {
    Out o(AREA);
    const u32 d = put_dict(o, {Name("a"), Name("dup"), Name("b"), Name("dup")}, 4);
    EXPECT_EQ(find_index(d, Name("dup")), 1u);
}

TEST_F(G3dRes, EmptyTreeHeadMisses) {
    Out o(AREA);
    const auto names = numbered(16, "x%03u_%u");
    const u32 d = put_dict(o, names, 4);
    mem_write8(d + 8 + 1, 0);  // head's left node: empty tree
    EXPECT_EQ(find_index(d, names[3]), 0xFFFFFFFFu);
}

TEST_F(G3dRes, FileBlocksAndResources) {
    Out o(AREA);
    ModelDef a, b;
    a.name = "alpha";
    b.name = "beta";
    a.stream.end();
    b.stream.end();
    std::vector<u32> models;
    const u32 f = put_model_file(o, {a, b}, &models);
    const u32 block0 = f + mem_read32(f + 16);

    R(0) = f; R(1) = 0;
    call(g3d_file_get_block);
    EXPECT_EQ(R(0), block0);
    R(0) = f;
    call(g3d_file_first_block);
    EXPECT_EQ(R(0), block0);
    R(0) = f; R(1) = 1;
    call(g3d_file_get_res);
    EXPECT_EQ(R(0), models[1]);
    R(0) = block0; R(1) = 0;
    call(g3d_block_get_res);
    EXPECT_EQ(R(0), models[0]);
    R(0) = f; R(1) = put_name(QUERY, Name("beta"));
    call(g3d_file_find_res);
    EXPECT_EQ(R(0), models[1]);
    R(0) = f; R(1) = put_name(QUERY, Name("gamma"));
    call(g3d_file_find_res);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(G3dRes, TextureBlockByMagicAndCount) {
    struct Case { const char *magic; u32 blocks; int expect_block; } cases[] = {
        {"BMD0", 1, -1}, {"BTX0", 1, 0}, {"BMD0", 2, 1}, {"BTX0", 2, 1}, {"BCA0", 1, -1}};
    for (const auto &c : cases) {
        Out o(AREA);
        File f = begin_file(o, c.magic, c.blocks);
        u32 blk[2] = {};
        for (u32 i = 0; i < c.blocks; i++) blk[i] = set_block(o, f, i, "XXX0");
        R(0) = f.base;
        call(g3d_get_tex_block);
        EXPECT_EQ(R(0), c.expect_block < 0 ? 0u : blk[c.expect_block]) << c.magic << " " << c.blocks;
    }
}

TEST_F(G3dRes, FindBlockByMagicAndTag) {
    Out o(AREA);
    File f = begin_file(o, "BCA0", 3);
    set_block(o, f, 0, "AAA0");
    const u32 jnt = set_block(o, f, 1, "JNT0");
    set_block(o, f, 2, "JNT0");
    R(0) = f.base;
    call(g3d_get_joint_anim_block);
    EXPECT_EQ(R(0), jnt);
    R(0) = f.base; R(1) = 0x30414342; R(2) = 0x12345678;
    call(g3d_file_find_block);
    EXPECT_EQ(R(0), 0u);
    // Another magic: no block is read (a block count that would run wild).
    mem_write16(f.base + 14, 0xFFFF);
    R(0) = f.base; R(1) = 0x30444D42; R(2) = 0x30544E4A;
    call(g3d_file_find_block);
    EXPECT_EQ(R(0), 0u);
}

// A tree holds each name once: a repeated name is found at its first index.
TEST_F(G3dRes, TreeWithDuplicateNames) {
    Out o(AREA);
    auto names = numbered(20, "d%03u_%u");
    names[12] = names[5];
    const u32 d = put_dict(o, names, 4);
    EXPECT_EQ(find_index(d, names[5]), 5u);
    EXPECT_EQ(find_index(d, names[13]), 13u);
}
