// File holders loading on first use and releasing through their table, the
// truncation of a loaded buffer, and HFND name lookups.
#include <string>
#include <vector>
#include "fake_romfs.h"
#include "guest_fixture.h"

namespace {

constexpr u32 HOLDER = 0x021A0000, PATH = 0x021A0100;
constexpr u32 VT_FILE_HOLDER = 0x02057814, VT_SIZED = 0x020577F8;
std::vector<std::vector<u32>> calls;

class FileHolder : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        fake_romfs::install();
        calls.clear();
        fake_romfs::files["f.bin"] = std::vector<u8>(100, 3);
        fake_romfs::put_string(PATH, "f.bin");
        mem_write32(0x027E0CE0, 0x02111111);
        mem_write32(0x027E0CE4, 0x02222222);
        // Construction as the owners do it inline.
        mem_write32(HOLDER + 0, VT_FILE_HOLDER);
        mem_write32(HOLDER + 4, PATH);
        mem_write32(HOLDER + 8, 0);
        mem_write32(HOLDER + 12, 0);
        mem_write8(HOLDER + 16, 0);
        dispatch_register_host(ADDR(file_load_default), 1, [](CpuContext *c) {
            calls.push_back({1, c->r[1], mem_read32(c->r[13]), mem_read32(c->r[13] + 4)});
            fake_romfs::file_load_default(c);
        });
    }
    u32 run(GuestFn fn, u32 arg1 = 16) {
        R(0) = HOLDER;
        R(1) = arg1;
        call(fn);
        return R(0);
    }
};

TEST_F(FileHolder, LoadsOnceAndReleases) {
    const u32 buffer = run(file_holder_load);
    EXPECT_NE(buffer, 0u);
    EXPECT_EQ(mem_read32(HOLDER + 12), 100u);
    EXPECT_EQ(run(file_holder_load), buffer);
    EXPECT_EQ(fake_romfs::reads, 1) << "the second load reads nothing";
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{1, 0x02222222, 16, 0}}));
    EXPECT_EQ(run(file_holder_size_b), 100u);

    run(file_holder_release);
    EXPECT_EQ(fake_romfs::frees, (std::vector<u32>{buffer}));
    EXPECT_EQ(mem_read32(HOLDER + 8), 0u);
    EXPECT_EQ(mem_read32(HOLDER + 12), 0u);
    run(file_holder_release);
    EXPECT_EQ(fake_romfs::frees.size(), 1u) << "a holder that is not loaded frees nothing";

    calls.clear();
    mem_write8(HOLDER + 16, 1);
    run(file_holder_load_main_heap, 32);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{1, 0x02111111, 32, 1}}));
}

TEST_F(FileHolder, SharedBufferAndSizedLoads) {
    dispatch_register_host(ADDR(file_load_align16), 1, [](CpuContext *c) {
        calls.push_back({2, c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(c->r[13])});
        mem_write32(c->r[3], 77);
        c->r[0] = c->r[1];
    });
    dispatch_register_host(ADDR(file_load_with_size), 1, [](CpuContext *c) {
        calls.push_back({3, c->r[0], c->r[1]});
        c->r[0] = 0;
    });
    EXPECT_EQ(run(file_holder_load_shared), 0x02069140u);
    EXPECT_EQ(mem_read32(HOLDER + 12), 77u);
    mem_write32(HOLDER + 8, 0);
    EXPECT_EQ(run(file_holder_sized_load), 0u) << "a failed load leaves the holder unloaded";
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{2, PATH, 0x02069140, 0xCC00, HOLDER + 12, 0}, {3, PATH, HOLDER + 12}}));
}

TEST_F(FileHolder, TruncateShrinksOnlyALoadedBuffer) {
    dispatch_register_host(ADDR(exp_heap_resize), 1, [](CpuContext *c) {
        calls.push_back({4, c->r[0], c->r[1], c->r[2]});
        c->r[0] = c->r[2] + 4;
    });
    mem_write32(HOLDER + 8, 0x02150000);
    mem_write32(HOLDER + 12, 100);
    EXPECT_EQ(run(file_holder_truncate, 60), 100u);
    EXPECT_EQ(mem_read32(HOLDER + 12), 64u);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{4, 0x02222222, 0x02150000, 60}}));
    mem_write32(HOLDER + 12, 100);
    EXPECT_EQ(run(file_holder_truncate, 100), 100u);
    mem_write32(HOLDER + 8, 0);
    EXPECT_EQ(run(file_holder_truncate, 10), 100u);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(mem_read32(HOLDER + 12), 100u);
}

TEST_F(FileHolder, DestructorsReleaseThroughSlotThree) {
    constexpr u32 RELEASE = 0x021B0000;
    mem_write32(VT_FILE_HOLDER + 12, RELEASE);
    mem_write32(VT_SIZED + 12, RELEASE);
    dispatch_register_host(RELEASE, 0, [](CpuContext *c) { calls.push_back({5, c->r[0], mem_read32(c->r[0])}); });
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *c) { calls.push_back({6, c->r[0]}); });
    EXPECT_EQ(run(file_holder_delete), HOLDER);
    EXPECT_EQ(run(file_holder_sized_dtor), HOLDER);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{
                         {5, HOLDER, VT_FILE_HOLDER}, {6, HOLDER}, {5, HOLDER, VT_SIZED}}));
}

class Hfnd : public GuestTest {
protected:
    static constexpr u32 OBJ = 0x021C0000, DATA = 0x021C1000, NAME = 0x021C2000, OUT = 0x021C3000;
    // A block at p: id, entries {name, value}; returns the next block.
    u32 block(u32 p, u32 id, std::vector<std::pair<std::string, u32>> entries, u32 tag = 0x48464E44) {
        const u32 len = 32 + 16 * (u32)entries.size();
        mem_write32(p, tag);
        mem_write32(p + 8, len);
        mem_write32(p + 16, id);
        mem_write32(p + 20, (u32)entries.size());
        for (size_t i = 0; i < entries.size(); i++) {
            const u32 e = p + 32 + 16 * (u32)i;
            for (u32 k = 0; k < 12; k++) mem_write8(e + k, k < entries[i].first.size() ? (u8)entries[i].first[k] : 0);
            mem_write32(e + 12, entries[i].second);
        }
        return p + len;
    }
    u32 lookup(const std::string &name, u32 id) {
        fake_romfs::put_string(NAME, name);
        mem_write32(OUT, 0xFFFFFFFF);
        R(0) = OBJ;
        R(1) = 0;
        R(2) = NAME;
        R(3) = id;
        stack_args({OUT});
        call(hfnd_lookup);
        SP += 4;
        EXPECT_EQ(R(0), 0u);
        return mem_read32(OUT);
    }
};

TEST_F(Hfnd, LookupByBlockAndTwelveCharacterName) {
    mem_write32(OBJ + 4, DATA);
    u32 p = block(DATA, 1, {{"short", 10}});
    p = block(p, 2, {{"abcdefghijkl", 20}, {"x", 21}});
    const u32 bad = p;
    p = block(p, 3, {{"y", 30}}, 0x12345678);
    p = block(p, 4, {{"z", 40}});
    mem_write32(DATA + 4, p - DATA);
    EXPECT_EQ(lookup("short", 1), 10u);
    EXPECT_EQ(lookup("abcdefghijkl", 2), 20u) << "twelve characters without a terminator";
    EXPECT_EQ(lookup("abcdefghijklmno", 2), 20u) << "only the first twelve count";
    EXPECT_EQ(lookup("x", 2), 21u);
    EXPECT_EQ(lookup("short", 2), 0xFFFFFFFFu);
    EXPECT_EQ(lookup("z", 4), 0xFFFFFFFFu) << "a block of another tag ends the search";
    // A block length of 0 ends the search too.
    mem_write32(bad, 0x48464E44);
    mem_write32(bad + 8, 0);
    EXPECT_EQ(lookup("z", 4), 0xFFFFFFFFu);
    mem_write32(OBJ + 4, 0);
    EXPECT_EQ(lookup("short", 1), 0xFFFFFFFFu);
}

}  // namespace
