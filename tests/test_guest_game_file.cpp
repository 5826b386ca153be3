// File loading around the game's loader: compressed files decompressed
// while they are read (into heaps, caller buffers and video memory), the
// limits on caller buffers, truncated streams, the fatal stop when no block
// can be had, and files inside archives mounted from memory.
#include <vector>
#include "guest_fixture.h"
#include "lz77_test_data.h"

namespace {

using namespace lz77_test_data;

constexpr u32 MAIN_EXP_HEAP_WORD = 0x027E0CE4;
constexpr u32 ARENA = 0x02100000, ARENA_SIZE = 0x40000;
constexpr u32 HANDLE = 0x02180000;
constexpr u32 VRAM_A = 0x06800000;

// A scripted open file: reads copy from `file` at the handle's position.
std::vector<u8> file;
u32 position, async_reads, waits;
u32 read_into(u32 dst, u32 n) {
    if (position >= file.size()) return 0;
    if (n > file.size() - position) n = (u32)file.size() - position;
    for (u32 i = 0; i < n; i++) mem_write8(dst + i, file[position + i]);
    position += n;
    return n;
}
void fake_read(CpuContext *ctx) { ctx->r[0] = read_into(ctx->r[1], ctx->r[2]); }
void fake_read_async(CpuContext *ctx) { async_reads++; ctx->r[0] = read_into(ctx->r[1], ctx->r[2]); }
void fake_wait(CpuContext *ctx) { waits++; ctx->r[0] = 1; }
void fake_fill32(CpuContext *ctx) {
    for (u32 a = ctx->r[1]; a < ctx->r[1] + ctx->r[2]; a += 4) mem_write32(a, ctx->r[0]);
}
struct Report { u32 screen, file, line, format; };
std::vector<Report> reports;
void fake_error_report(CpuContext *ctx) {
    reports.push_back({ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3]});
    ctx->r[0] = 0;   // the real one never returns
}

class GameFile : public GuestTest {
protected:
    u32 heap = 0;
    void SetUp() override {
        GuestTest::SetUp();
        dispatch_register_host(ADDR(fs_read_file), 1, fake_read);
        dispatch_register_host(ADDR(fs_read_file_async), 1, fake_read_async);
        dispatch_register_host(ADDR(fs_wait), 1, fake_wait);
        dispatch_register_host(ADDR(cpu_fill32), 0, fake_fill32);
        dispatch_register_host(ADDR(error_report), 1, fake_error_report);
        heap = run(exp_heap_create, ARENA, ARENA_SIZE, 0);
        mem_write32(MAIN_EXP_HEAP_WORD, heap);
        position = async_reads = waits = 0;
        reports.clear();
    }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
    // file_read_to_buffer over `packed` into a destination or a heap block.
    u32 read_compressed(const std::vector<u8> &packed, u32 destination, u32 capacity, u32 size_out,
                        u32 archive = 0) {
        file = packed;
        position = 0;
        stack_args({archive, (u32)packed.size(), size_out, destination, capacity});
        R(0) = HANDLE; R(1) = 0; R(2) = heap; R(3) = 4;
        call(file_read_to_buffer);
        SP += 20;
        return R(0);
    }
    std::vector<u8> get(u32 a, size_t n) {
        std::vector<u8> v(n);
        for (size_t i = 0; i < n; i++) v[i] = mem_read8(a + (u32)i);
        return v;
    }
};

std::vector<u8> sample_data(u32 seed, size_t n) {
    Lcg g{seed};
    std::vector<u8> v(n);
    for (auto &b : v) b = (u8)("abcdefgh"[g.next() % 8]);
    return v;
}

TEST_F(GameFile, CompressedIntoVideoMemoryWithHalfwordStores) {
    mem_write8(0x04000240, 0x80);        // bank A in LCDC mode
    const std::vector<u8> data = sample_data(7, 3000);
    const std::vector<u8> packed = lz_compress(data);
    ASSERT_GT(packed.size(), 1024u);     // several blocks
    const u32 size_out = 0x02190000;
    EXPECT_EQ(read_compressed(packed, VRAM_A, (u32)data.size(), size_out), VRAM_A);
    EXPECT_EQ(get(VRAM_A, data.size()), data);
    EXPECT_EQ(mem_read32(size_out), (u32)data.size());
    EXPECT_EQ(async_reads, (u32)((packed.size() + 511) / 512));
}

TEST_F(GameFile, CallerBufferMustHoldTheWholeSize) {
    const std::vector<u8> data = sample_data(3, 700);
    const std::vector<u8> packed = lz_compress(data);
    const u32 dst = 0x021A0000;
    for (u32 i = 0; i < 800; i++) mem_write8(dst + i, 0xEE);
    EXPECT_EQ(read_compressed(packed, dst, 699, 0), 0u);
    EXPECT_EQ(get(dst, 4), (std::vector<u8>{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(read_compressed(packed, dst, 700, 0), dst);
    EXPECT_EQ(get(dst, 700), data);
}

TEST_F(GameFile, SmallFileNeedsOneReadAndArchivesLeaveRoomForTheRecord) {
    const std::vector<u8> data = sample_data(5, 200);
    const std::vector<u8> packed = lz_compress(data);
    ASSERT_LE(packed.size(), 512u);
    const u32 size_out = 0x02190000;
    const u32 buffer = read_compressed(packed, 0, 0, size_out, 1);
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(async_reads, 1u);
    EXPECT_EQ(get(buffer + 112, data.size()), data);
    EXPECT_EQ(mem_read32(size_out), ((200u + 15) & ~15u) + 112);
}

TEST_F(GameFile, TruncatedStreamFailsAndFreesItsBlock) {
    const std::vector<u8> data = sample_data(9, 2000);
    std::vector<u8> packed = lz_compress(data);
    packed.resize(packed.size() / 2);
    const u32 before = run(exp_heap_total_free, heap);
    const u32 size_out = 0x02190000;
    EXPECT_EQ(read_compressed(packed, 0, 0, size_out), 0u);
    EXPECT_EQ(mem_read32(size_out), 0u);
    EXPECT_EQ(run(exp_heap_total_free, heap), before);
}

TEST_F(GameFile, NoBlockStopsWithTheLoadReport) {
    const u32 frame = run(frm_heap_create, 0x021C0000, 0x100, 0);
    R(0) = 0; R(1) = frame; R(2) = 0x1000; R(3) = 4;
    call(file_buf_alloc);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].screen, 0x020631C0u);
    EXPECT_EQ(reports[0].file, 0x0205761Cu);
    EXPECT_EQ(reports[0].line, 135u);
    EXPECT_EQ(reports[0].format, 0x02057628u);
    EXPECT_NE(run(file_buf_alloc, 0, frame, 16, 4), 0u);
    EXPECT_EQ(reports.size(), 1u);
    mem_write32(0x021D0000, 0x554E5448);   // a plain unit heap: no block
    run(file_buf_alloc, 0, 0x021D0000, 16, 4);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(GameFile, BufferFreeOnlyReleasesExpandedHeapBlocks) {
    const u32 block = run(exp_heap_alloc, heap, 64, 4);
    const u32 frame = run(frm_heap_create, 0x021C0000, 0x400, 0);
    const u32 fblock = run(frm_heap_alloc, frame, 32, 4);
    const u32 before = run(exp_heap_total_free, heap);
    for (const u32 b : {0u, fblock, 0x02300000u}) run(file_buffer_free, b);
    EXPECT_EQ(run(exp_heap_total_free, heap), before);
    run(file_buffer_free_veneer, block);
    EXPECT_GT(run(exp_heap_total_free, heap), before);
}

// fs_path_to_file_id and fs_load_file over one archive mounted from memory.
constexpr u32 ARCHIVE = 0x021E0000, FATB = 0x021E1000, IMAGE = 0x021E2000;
void fake_path_to_id(CpuContext *ctx) {
    mem_write32(ctx->r[0], ARCHIVE);
    mem_write32(ctx->r[0] + 4, 2);
    ctx->r[0] = 1;
}
void fake_load_file(CpuContext *ctx) { ctx->r[0] = IMAGE + 0x300; }

TEST_F(GameFile, FilesInsideMountedArchives) {
    dispatch_register_host(ADDR(fs_path_to_file_id), 1, fake_path_to_id);
    dispatch_register_host(ADDR(fs_load_file), 1, fake_load_file);
    mem_write32(ARCHIVE + 96, FATB);
    mem_write32(FATB + 12 + 16, 0x300);
    mem_write32(FATB + 12 + 20, 0x345);
    const u32 size_out = 0x02190000;
    EXPECT_EQ(run(file_load_with_size, 0x02190100, size_out), IMAGE + 0x300);
    EXPECT_EQ(mem_read32(size_out), 0x45u);
    EXPECT_EQ(run(file_load_with_size, 0x02190100, 0), IMAGE + 0x300);
    EXPECT_EQ(run(file_path_exists, 0x02190100), 1u);
}

// The wrappers hand file_load its eight words.
std::vector<u32> load_args;
void fake_file_load(CpuContext *ctx) {
    load_args = {ctx->r[0], ctx->r[1], ctx->r[2], ctx->r[3]};
    for (u32 i = 0; i < 4; i++) load_args.push_back(mem_read32(ctx->r[13] + 4 * i));
    ctx->r[0] = 0x02345670;
}

TEST_F(GameFile, WrappersPassTheirArguments) {
    dispatch_register_host(ADDR(file_load), 1, fake_file_load);
    stack_args({(u32)-16, 0x1301});
    R(0) = 188; R(1) = heap; R(2) = 0x02190100; R(3) = 0x02190000;
    call(file_load_default);
    SP += 8;
    EXPECT_EQ(R(0), 0x02345670u);
    EXPECT_EQ(load_args, (std::vector<u32>{188, heap, 0x02190100, 0x02190000, (u32)-16, 1, 0, 0}));
    stack_args({1});
    R(0) = 0x02190100; R(1) = 0x021A0000; R(2) = 4096; R(3) = 0x02190000;
    call(file_load_align16);
    SP += 4;
    EXPECT_EQ(load_args, (std::vector<u32>{0, 0, 0x02190100, 0x02190000, 16, 1, 0x021A0000, 4096}));
}

}  // namespace
