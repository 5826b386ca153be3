// Whole-file and archive loading into heap blocks or caller buffers, and the
// allocation entry that dispatches on the heap's kind.
#include <string>
#include <vector>
#include "fake_romfs.h"
#include "guest_fixture.h"

namespace {

constexpr u32 ERROR_REPORT_INFO = 0x020631C0;
constexpr u32 PATH = 0x02100000, NAME = 0x02100100, SIZE_WORD = 0x02100200;
constexpr u32 DEST = 0x02120000;
constexpr u32 HEAP = 0x02140000;

struct ReadToBufferCall {
    u32 file, tag, heap, align, mode, size, size_out, dest, capacity;
};
std::vector<ReadToBufferCall> read_to_buffer_calls;
u32 read_to_buffer_result;
std::vector<std::vector<u32>> mount_calls;
u32 mount_result;
std::vector<std::vector<u32>> alloc_calls;  // {which, heap/table, size, align}
u32 alloc_result;
std::vector<std::vector<u32>> fatal_calls;

class FileLoad : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        fake_romfs::install();
        fake_romfs::put_string(PATH, "data/file.bin");
        fake_romfs::put_string(NAME, "arc");
        read_to_buffer_calls.clear();
        mount_calls.clear();
        alloc_calls.clear();
        fatal_calls.clear();
        mount_result = 1;
        dispatch_register_host(ADDR(file_read_to_buffer), 1, [](CpuContext *c) {
            const u32 sp = c->r[13];
            read_to_buffer_calls.push_back({c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(sp), mem_read32(sp + 4),
                                            mem_read32(sp + 8), mem_read32(sp + 12), mem_read32(sp + 16)});
            c->r[0] = read_to_buffer_result;
        });
        dispatch_register_host(ADDR(arc_mount), arc_mount__sym.thumb, [](CpuContext *c) {
            mount_calls.push_back({c->r[0], c->r[1], c->r[2]});
            c->r[0] = mount_result;
        });
    }
    void file(const std::string &path, u32 size) {
        std::vector<u8> bytes(size);
        for (u32 i = 0; i < size; i++) bytes[i] = (u8)(i * 7 + 1);
        fake_romfs::files[path] = bytes;
    }
    // file_load (tag, heap, path, size word; alignment, flag, dest, capacity)
    u32 load(u32 flag, u32 dest, u32 capacity, u32 path = PATH) {
        mem_write32(SIZE_WORD, 0xDEAD);
        R(0) = 0x77;
        R(1) = HEAP;
        R(2) = path;
        R(3) = SIZE_WORD;
        stack_args({16, flag, dest, capacity});
        call(file_load);
        SP += 16;
        return R(0);
    }
    u32 load_archive(u32 flag, u32 dest, u32 capacity) {
        R(0) = 0x77;
        R(1) = HEAP;
        R(2) = NAME;
        R(3) = PATH;
        stack_args({16, flag, dest, capacity});
        call(arc_load_mount);
        SP += 16;
        return R(0);
    }
};

TEST_F(FileLoad, DestinationMustHoldTheWholeFile) {
    const struct { u32 size, capacity; bool fits; } cases[] = {{100, 100, true}, {101, 100, false}, {1, 0x1000, true}};
    for (const auto &c : cases) {
        SetUp();
        file("data/file.bin", c.size);
        const u32 r = load(0, DEST, c.capacity);
        EXPECT_EQ(r, c.fits ? DEST : 0u) << c.size;
        EXPECT_EQ(mem_read32(SIZE_WORD), c.fits ? c.size : 0u);
        EXPECT_TRUE(fake_romfs::allocs.empty()) << "a caller's buffer never touches a heap";
        EXPECT_EQ(fake_romfs::closes, 1);
        if (c.fits) {
            EXPECT_EQ(mem_read8(DEST), 1u);
            EXPECT_EQ(mem_read8(DEST + c.size - 1), (u8)((c.size - 1) * 7 + 1));
        }
    }
}

TEST_F(FileLoad, EmptyMissingAndFailedReadsGiveZero) {
    file("data/empty.bin", 0);
    fake_romfs::put_string(PATH + 0x40, "data/empty.bin");
    EXPECT_EQ(load(0, 0, 0, PATH + 0x40), 0u);
    EXPECT_EQ(mem_read32(SIZE_WORD), 0u);
    EXPECT_EQ(fake_romfs::closes, 1);
    EXPECT_TRUE(fake_romfs::allocs.empty());

    fake_romfs::put_string(PATH + 0x80, "data/none.bin");
    EXPECT_EQ(load(0, 0, 0, PATH + 0x80), 0u);
    EXPECT_EQ(mem_read32(ERROR_REPORT_INFO), PATH + 0x80) << "the attempted path is noted even when missing";
    EXPECT_EQ(fake_romfs::closes, 1) << "a file that did not open is not closed";

    // A read error frees the loader's own block but never a caller's buffer.
    file("data/file.bin", 64);
    fake_romfs::read_fails = true;
    EXPECT_EQ(load(0, 0, 0), 0u);
    ASSERT_EQ(fake_romfs::allocs.size(), 1u);
    EXPECT_EQ(fake_romfs::frees, fake_romfs::allocs);
    EXPECT_EQ(load(0, DEST, 64), 0u);
    EXPECT_EQ(fake_romfs::frees.size(), 1u);
    EXPECT_EQ(mem_read32(SIZE_WORD), 0u);
}

TEST_F(FileLoad, HeapBlockAndShortReadSucceed) {
    file("data/file.bin", 300);
    fake_romfs::read_limit = 10;
    const u32 r = load(0, 0, 0);
    ASSERT_EQ(fake_romfs::allocs.size(), 1u);
    EXPECT_EQ(r, fake_romfs::allocs[0]);
    EXPECT_EQ(mem_read32(SIZE_WORD), 300u) << "a short read still counts as the file's size";
    EXPECT_TRUE(fake_romfs::frees.empty());
    EXPECT_EQ(mem_read32(ERROR_REPORT_INFO), PATH);
}

TEST_F(FileLoad, CompressedFileGoesThroughTheDecompressingReader) {
    file("data/file.bin", 40);
    read_to_buffer_result = 0x02150000;
    EXPECT_EQ(load(1, DEST, 0x800), 0x02150000u);
    ASSERT_EQ(read_to_buffer_calls.size(), 1u);
    const auto &c = read_to_buffer_calls[0];
    EXPECT_EQ(c.tag, 0x77u);
    EXPECT_EQ(c.heap, HEAP);
    EXPECT_EQ(c.align, 16u);
    EXPECT_EQ(c.mode, 0u);
    EXPECT_EQ(c.size, 40u);
    EXPECT_EQ(c.size_out, SIZE_WORD);
    EXPECT_EQ(c.dest, DEST);
    EXPECT_EQ(c.capacity, 0x800u);
    EXPECT_EQ(fake_romfs::reads, 0);
    EXPECT_EQ(fake_romfs::closes, 1);
}

TEST_F(FileLoad, ArchiveNeedsRoundedSizePlusItsRecord) {
    const struct { u32 capacity; u32 result; } cases[] = {{127, 0}, {128, DEST}};
    for (const auto &c : cases) {
        SetUp();
        file("data/file.bin", 1);
        EXPECT_EQ(load_archive(0, DEST, c.capacity), c.result);
        EXPECT_TRUE(fake_romfs::allocs.empty());
        if (c.result) {
            ASSERT_EQ(mount_calls.size(), 1u);
            EXPECT_EQ(mount_calls[0], (std::vector<u32>{DEST, NAME, DEST + 112}));
            EXPECT_EQ(mem_read8(DEST + 112), 1u);
        } else {
            EXPECT_TRUE(mount_calls.empty());
        }
    }
}

TEST_F(FileLoad, FailedMountFreesOnlyTheLoadersBlock) {
    file("data/file.bin", 33);
    mount_result = 0;
    EXPECT_EQ(load_archive(0, 0, 0), 0u);
    ASSERT_EQ(fake_romfs::allocs.size(), 1u);
    EXPECT_EQ(fake_romfs::frees, fake_romfs::allocs);
    EXPECT_EQ(fake_romfs::closes, 1);
    EXPECT_EQ(load_archive(0, DEST, 0x1000), 0u);
    EXPECT_EQ(fake_romfs::frees.size(), 1u);

    mount_result = 1;
    EXPECT_EQ(load_archive(0, 0, 0), fake_romfs::allocs.back());
    EXPECT_EQ(fake_romfs::heap_next - fake_romfs::allocs.back(), 48u + 112u);
}

TEST_F(FileLoad, CompressedArchiveIsDecompressedInArchiveMode) {
    file("data/file.bin", 20);
    read_to_buffer_result = 0x02160000;
    EXPECT_EQ(load_archive(1, 0, 0), 0x02160000u);
    ASSERT_EQ(read_to_buffer_calls.size(), 1u);
    EXPECT_EQ(read_to_buffer_calls[0].mode, 1u);
    ASSERT_EQ(mount_calls.size(), 1u);
    EXPECT_EQ(mount_calls[0][2], 0x02160000u + 112);
}

TEST_F(FileLoad, ArchiveEntryPointsFillTheirArguments) {
    file("data/file.bin", 16);
    R(0) = NAME;
    R(1) = PATH;
    R(2) = DEST;
    R(3) = 0x200;
    stack_args({0});
    call(arc_load_align16);
    SP += 4;
    EXPECT_EQ(R(0), DEST);

    R(0) = 0x77;
    R(1) = HEAP;
    R(2) = NAME;
    R(3) = PATH;
    stack_args({32, 0});
    call(arc_load_default);
    SP += 8;
    ASSERT_EQ(fake_romfs::allocs.size(), 1u);
    EXPECT_EQ(R(0), fake_romfs::allocs[0]);
    EXPECT_EQ(fake_romfs::allocs[0] % 32, 0u);
}

class HeapAllocAny : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        alloc_calls.clear();
        fatal_calls.clear();
        dispatch_register_host(ADDR(exp_heap_alloc), exp_heap_alloc__sym.thumb, [](CpuContext *c) {
            alloc_calls.push_back({1, c->r[0], c->r[1], c->r[2]});
            c->r[0] = alloc_result;
        });
        dispatch_register_host(ADDR(frm_heap_alloc), frm_heap_alloc__sym.thumb, [](CpuContext *c) {
            alloc_calls.push_back({2, c->r[0], c->r[1], c->r[2]});
            c->r[0] = alloc_result;
        });
        dispatch_register_host(ADDR(unit_heap_set_of), 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 36); });
        dispatch_register_host(ADDR(unit_heap_set_alloc), 0, [](CpuContext *c) {
            alloc_calls.push_back({3, c->r[0], c->r[1], 0});
            c->r[0] = alloc_result;
        });
        dispatch_register_host(ADDR(heap_name_for_error), 1, [](CpuContext *c) { c->r[0] = 0x02057777; });
        dispatch_register_host(ADDR(error_report), 1, [](CpuContext *c) {
            fatal_calls.push_back({c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(c->r[13])});
        });
    }
    u32 alloc(u32 tag, u32 size, u32 align) {
        mem_write32(HEAP, tag);
        mem_write32(HEAP + 36, 0x02145000);
        R(0) = HEAP;
        R(1) = size;
        R(2) = align;
        call(heap_alloc_any);
        return R(0);
    }
};

TEST_F(HeapAllocAny, PicksTheAllocatorOfTheHeapsKind) {
    alloc_result = 0x02170000;
    const struct { u32 tag; std::vector<u32> call; } cases[] = {
        {0x45585048, {1, HEAP, 64, 0xFFFFFFF0}},
        {0x46524D48, {2, HEAP, 64, 0xFFFFFFF0}},
        {0x554E5348, {3, 0x02145000, 64, 0}},
    };
    for (const auto &c : cases) {
        alloc_calls.clear();
        EXPECT_EQ(alloc(c.tag, 64, 0xFFFFFFF0), 0x02170000u);
        ASSERT_EQ(alloc_calls.size(), 1u);
        EXPECT_EQ(alloc_calls[0], c.call);
    }
    EXPECT_TRUE(fatal_calls.empty());
}

TEST_F(HeapAllocAny, NoBlockStopsWithTheOutOfMemoryReport) {
    // A plain unit heap allocates nothing, whatever the size; an exhausted
    // expanded heap gives the same report.
    alloc_result = 0;
    for (u32 tag : {0x554E5448u, 0x45585048u}) {
        fatal_calls.clear();
        alloc(tag, 1, 4);
        ASSERT_EQ(fatal_calls.size(), 1u);
        EXPECT_EQ(fatal_calls[0], (std::vector<u32>{ERROR_REPORT_INFO, 0x0205769C, 163, 0x020576A8, 0x02057777}));
    }
}

}  // namespace
