// The guest file system: the cartridge archive read end to end through the
// card layer on the synthetic test cartridge, paths, reads, seeks, directory
// names, the command engine's queue, suspend and end, preloaded tables, and
// damaged name and allocation tables.
#include <cstring>
#include "guest_storage_fixture.h"

namespace {

constexpr u32 HANDLE = 0x02110000;
constexpr u32 HANDLE2 = 0x02110100;
constexpr u32 HANDLE3 = 0x02110200;
constexpr u32 PATH = 0x02110400;
constexpr u32 DEST = 0x02120000;
constexpr u32 TABLES = 0x02130000;
constexpr u32 FS_CURRENT_DIR = 0x0207674C;

u8 blocks_byte(u32 i) { return (u8)(i * 7 + (i >> 8)); }

}  // namespace

class GuestFs : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        std::vector<u8> cart = read_file(TESTCART_IMAGE);
        ASSERT_EQ(cart.size(), 1u << 20) << "no test cartridge at " << TESTCART_IMAGE;
        insert_cartridge(cart);
    }
    void start() {
        R(0) = 0xFFFFFFFF;
        call(fs_init);
    }
    u32 open(u32 handle, const std::string &path) {
        R(0) = handle;
        call(fs_init_file);
        put_string(PATH, path);
        R(0) = handle;
        R(1) = PATH;
        call(fs_open_file);
        return R(0);
    }
    u32 read(u32 handle, u32 dest, u32 length, bool async = false) {
        R(0) = handle;
        R(1) = dest;
        R(2) = length;
        call(async ? fs_read_file_async : fs_read_file);
        return R(0);
    }
    u32 seek(u32 handle, i32 offset, u32 origin) {
        R(0) = handle;
        R(1) = (u32)offset;
        R(2) = origin;
        call(fs_seek);
        return R(0);
    }
    u32 wait(u32 handle) {
        R(0) = handle;
        call(fs_wait);
        return R(0);
    }
    void expect_blocks(u32 dest, u32 from, u32 length) {
        for (u32 i = 0; i < length; i++)
            ASSERT_EQ(mem_read8(dest + i), blocks_byte(from + i)) << "byte " << from + i;
    }
    // The path of an open handle through command 5.
    std::string path_of(u32 handle) {
        mem_write32(handle + 48, 0);
        mem_write32(handle + 52, 0);
        mem_write32(handle + 56, 0);
        R(0) = handle;
        R(1) = 5;
        call(fs_run_command);
        if (R(0) != 1) return "(fails)";
        const u32 length = mem_read16(handle + 56);
        mem_write32(handle + 48, DEST + 0x8000);
        mem_write32(handle + 52, length);
        R(0) = handle;
        R(1) = 5;
        call(fs_run_command);
        if (R(0) != 1) return "(fails)";
        std::string s = get_string(DEST + 0x8000);
        EXPECT_EQ(s.size() + 1, length);
        return s;
    }
};

// ---- End to end on the test cartridge -------------------------------------------------------

TEST_F(GuestFs, CartridgeFileReadsEndToEnd) {
    start();
    ASSERT_EQ(open(HANDLE, "/Data/blocks.bin"), 1u);
    EXPECT_EQ(mem_read32(HANDLE + 40) - mem_read32(HANDLE + 36), 1500u);
    // Synchronously, across three card blocks, into unaligned RAM.
    EXPECT_EQ(read(HANDLE, DEST + 3, 1500), 1500u);
    expect_blocks(DEST + 3, 0, 1500);
    // Asynchronously: the clamped length at once, the bytes after the wait.
    EXPECT_EQ(seek(HANDLE, 300, 0), 1u);
    EXPECT_EQ(read(HANDLE, DEST + 0x1001, 5000, true), 1200u);
    EXPECT_EQ(wait(HANDLE), 1u);
    expect_blocks(DEST + 0x1001, 300, 1200);
    EXPECT_EQ(mem_read32(HANDLE + 44), mem_read32(HANDLE + 40));
    // The card is held for ROM access exactly while the archive works.
    u32 locks = 0, unlocks = 0;
    for (const auto &s : calls) {
        locks += s == "lock_card 65";
        unlocks += s == "unlock_card 65";
    }
    EXPECT_GT(locks, 0u);
    EXPECT_EQ(locks, unlocks);
    EXPECT_EQ(mem_read32(0x02075EE0 + 8), 0xFFFFFFFDu) << "card lock still held";

    // The same bytes with both tables preloaded into memory.
    R(0) = ROM_ARCHIVE;
    R(1) = TABLES;
    R(2) = 0;
    call(arc_load_table);
    const u32 need = R(0);
    EXPECT_EQ(need, (mem_read32(0x027FFE44) + mem_read32(0x027FFE4C) + 63) & ~31u);
    R(0) = ROM_ARCHIVE;
    R(1) = TABLES + 4;
    R(2) = need;
    call(arc_load_table);
    EXPECT_EQ(mem_read32(ROM_ARCHIVE + 44), TABLES + 32);
    EXPECT_EQ(mem_read32(ROM_ARCHIVE + 52), TABLES + 32 + mem_read32(0x027FFE4C));
    for (const char *path : {"/Data/blocks.bin", "rom:/Data/blocks.bin", "ROM:Data\\blocks.bin", "Data/blocks.bin"}) {
        ASSERT_EQ(open(HANDLE2, path), 1u) << path;
        for (u32 i = 0; i < 1600; i++) mem_write8(DEST + 0x4000 + i, 0);
        EXPECT_EQ(read(HANDLE2, DEST + 0x4002, 2000), 1500u) << path;
        expect_blocks(DEST + 0x4002, 0, 1500);
    }
    R(0) = ROM_ARCHIVE;
    call(arc_unload_table);
    EXPECT_EQ(R(0), TABLES + 4);
    EXPECT_EQ(mem_read32(ROM_ARCHIVE + 52), mem_read32(0x027FFE40));
    ASSERT_EQ(open(HANDLE3, "/Map/sea/plain.txt"), 1u);
    EXPECT_EQ(path_of(HANDLE3), "rom:/Map/sea/plain.txt");
}

TEST_F(GuestFs, SecondStartUpChangesNothing) {
    start();
    R(0) = 2;
    call(fs_init);
    EXPECT_EQ(mem_read32(0x02076760), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(0x02076748), ROM_ARCHIVE);
    EXPECT_EQ(mem_read32(ROM_ARCHIVE + 4), 0u);
}

TEST_F(GuestFs, DownloadedProgramHasNoCartridgeFiles) {
    mem_write16(0x027FFC40, 2);
    start();
    EXPECT_EQ(open(HANDLE, "/Data/blocks.bin"), 0u);
    R(0) = HANDLE;
    call(fs_init_file);
    put_string(PATH, "/Data/blocks.bin");
    R(0) = HANDLE;
    R(1) = PATH;
    R(2) = DEST;
    R(3) = 0;
    call(fs_find_path);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(HANDLE + 20), 4u);
}

// ---- Paths ----------------------------------------------------------------------------------

TEST_F(GuestFs, PathsResolveAsTheSyntaxSays) {
    start();
    ASSERT_EQ(open(HANDLE, "/Map/sea/plain.txt"), 1u);
    const u32 plain = mem_read32(HANDLE + 32);
    const struct { const char *path; bool found; } cases[] = {
        {"/Map/sea/plain.txt", true},      {"/map/SEA/Plain.TXT", true},     {"/Map/./sea/plain.txt", true},
        {"/Map/sea/../sea/plain.txt", true}, {"/../Map/sea/plain.txt", true}, {"\\Map\\sea\\plain.txt", true},
        {"rom:Map/sea/plain.txt", true},   {"rom:/Map/sea/plain.txt", true}, {"Map/sea/plain.txt", true},
        {"/Map//sea/plain.txt", false},    {"/Map/sea/plain.txt/", false},   {"/Map/sea", false},
        {"/Map/sea/plain.tx", false},      {"xyz:/Map/sea/plain.txt", false}, {"roms:/Map/sea/plain.txt", false},
        {"/Map/sea/.plain.txt", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(open(HANDLE2, c.path), c.found ? 1u : 0u) << c.path;
        if (c.found) {
            EXPECT_EQ(mem_read32(HANDLE2 + 32), plain) << c.path;
        }
    }
    // A directory where one is wanted; relative paths follow the current one.
    put_string(PATH, "/Map/sea/");
    R(0) = PATH;
    call(fs_change_dir);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read16(FS_CURRENT_DIR + 4), 3u);
    EXPECT_EQ(open(HANDLE2, "plain.txt"), 1u);
    EXPECT_EQ(open(HANDLE2, "../packed.bin"), 1u);
    EXPECT_EQ(open(HANDLE2, "/readme.txt"), 1u);
    put_string(PATH, "/Map/sea/plain.txt");
    R(0) = PATH;
    call(fs_change_dir);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(GuestFs, DirectoryAndFilePaths) {
    start();
    ASSERT_EQ(open(HANDLE, "/readme.txt"), 1u);
    EXPECT_EQ(path_of(HANDLE), "rom:/readme.txt");
    ASSERT_EQ(open(HANDLE, "/Course/courselist.clb"), 1u);
    EXPECT_EQ(path_of(HANDLE), "rom:/Course/courselist.clb");
    EXPECT_EQ(mem_read16(HANDLE + 58), 1u) << "the file's directory is kept";
    // Open directories: their path ends with "/", the root's is the prefix.
    const struct { u32 index; const char *path; } dirs[] = {{3, "rom:/Map/sea/"}, {2, "rom:/Map/"}, {0, "rom:/"}};
    for (const auto &d : dirs) {
        R(0) = HANDLE2;
        call(fs_init_file);
        mem_write32(HANDLE2 + 8, ROM_ARCHIVE);
        R(0) = HANDLE2;
        R(1) = d.index;
        call(fs_seek_dir_start);
        mem_write32(HANDLE2 + 12, 0x20);
        EXPECT_EQ(path_of(HANDLE2), d.path);
    }
}

// ---- Reads and seeks ----------------------------------------------------------------------

TEST_F(GuestFs, ReadsClampAndSeeksStayInsideTheFile) {
    start();
    ASSERT_EQ(open(HANDLE, "/readme.txt"), 1u);
    const u32 size = mem_read32(HANDLE + 40) - mem_read32(HANDLE + 36);
    EXPECT_EQ(read(HANDLE, DEST, 100), size);
    EXPECT_EQ(get_string(DEST).substr(0, size), "synthetic test cartridge\n");
    EXPECT_EQ(read(HANDLE, DEST, 100), 0u);
    const u32 start_offset = mem_read32(HANDLE + 36), end = mem_read32(HANDLE + 40);
    const struct { i32 offset; u32 origin, result, position; } cases[] = {
        {-10, 2, 1, end - 10}, {10, 2, 1, end}, {-5, 0, 1, start_offset}, {3, 0, 1, start_offset + 3},
        {4, 1, 1, start_offset + 7}, {0, 3, 0, start_offset + 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(seek(HANDLE, c.offset, c.origin), c.result);
        EXPECT_EQ(mem_read32(HANDLE + 44), c.position) << c.offset << " from " << c.origin;
    }
    R(0) = HANDLE;
    call(fs_close_file);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(HANDLE + 8), 0u);
    EXPECT_EQ(mem_read32(HANDLE + 16), 14u);
    EXPECT_EQ(mem_read32(HANDLE + 12) & 0x30, 0u);
    // Opening by id without an archive touches nothing.
    R(0) = HANDLE;
    R(1) = 0;
    R(2) = 0;
    call(fs_open_file_by_id);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(HANDLE + 16), 14u);
}

TEST_F(GuestFs, FileIdsPastTheTableFail) {
    start();
    const u32 files = mem_read32(0x027FFE4C) / 8;
    R(0) = HANDLE;
    call(fs_init_file);
    R(0) = HANDLE;
    R(1) = ROM_ARCHIVE;
    R(2) = files;
    call(fs_open_file_by_id);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(HANDLE + 20), 1u);
    R(0) = HANDLE;
    R(1) = ROM_ARCHIVE;
    R(2) = files - 1;
    call(fs_open_file_by_id);
    EXPECT_EQ(R(0), 1u);
}

// ---- The command engine ------------------------------------------------------------------

namespace {

constexpr u32 MEM_ARCHIVE = 0x02140000;
constexpr u32 MEM_BASE = 0x02150000;
constexpr u32 PROC = 0x02FE0000;
std::vector<u32> proc_seen;
u32 proc_answer = 7;
u32 pending_archive = 0;

// A memory archive of one directory with the files "a" (8 bytes) and "b".
void lay_out_memory_archive() {
    const u8 fnt[] = {8, 0, 0, 0, 0, 0, 1, 0, 1, 'a', 1, 'b', 0};
    for (u32 i = 0; i < sizeof fnt; i++) mem_write8(MEM_BASE + i, fnt[i]);
    const u32 fat[4] = {0x40, 0x48, 0x48, 0x50};
    for (u32 i = 0; i < 4; i++) mem_write32(MEM_BASE + 0x20 + 4 * i, fat[i]);
    for (u32 i = 0; i < 16; i++) mem_write8(MEM_BASE + 0x40 + i, (u8)(0xB0 + i));
}

}  // namespace

class GuestFsEngine : public GuestFs {
protected:
    void SetUp() override {
        GuestFs::SetUp();
        proc_seen.clear();
        proc_answer = 7;
        pending_archive = 0;
        start();
        lay_out_memory_archive();
        R(0) = MEM_ARCHIVE;
        call(arc_init);
        put_string(PATH, "MEM");
        R(0) = MEM_ARCHIVE;
        R(1) = PATH;
        R(2) = 3;
        call(arc_register);
        EXPECT_EQ(R(0), 1u);
        stack_args({0, 13, 0, 0});
        R(0) = MEM_ARCHIVE;
        R(1) = MEM_BASE;
        R(2) = 0x20;
        R(3) = 16;
        call(arc_load);
        SP += 16;
        // Table offsets are relative to the base: read them as memory.
        mem_write32(MEM_ARCHIVE + 44, MEM_BASE + 0x20);
        mem_write32(MEM_ARCHIVE + 52, MEM_BASE);
        mem_write32(MEM_ARCHIVE + 80, FN_PTR(arc_mem_table_read));
        // A procedure that records what it sees and answers as told; for a
        // read it can leave the operation open (6).
        dispatch_register_host(PROC, 1, [](CpuContext *c) {
            proc_seen.push_back(c->r[1]);
            if (c->r[1] == 0 && proc_answer == 6) pending_archive = mem_read32(c->r[0] + 8);
            c->r[0] = c->r[1] >= 9 ? 0 : proc_answer;
        });
    }
    void set_proc(u32 mask) {
        R(0) = MEM_ARCHIVE;
        R(1) = PROC | 1;
        R(2) = mask;
        call(arc_set_proc);
    }
};

TEST_F(GuestFsEngine, NamesAreUniqueWithoutRegardToCase) {
    put_string(PATH, "mem");
    R(0) = HANDLE3;
    call(arc_init);
    R(0) = HANDLE3;
    R(1) = PATH;
    R(2) = 3;
    call(arc_register);
    EXPECT_EQ(R(0), 0u);
    const struct { const char *name; u32 length, packed; } cases[] = {
        {"Abc", 3, 0x636261}, {"ab", 2, 0x6261}, {"abcd", 4, 0}, {"a\0c", 3, 0x61}, {"x", 0, 0}};
    for (const auto &c : cases) {
        for (u32 i = 0; i < 4; i++) mem_write8(PATH + i, (u8)c.name[i]);
        R(0) = PATH;
        R(1) = c.length;
        call(arc_pack_name);
        EXPECT_EQ(R(0), c.packed) << c.name;
    }
}

TEST_F(GuestFsEngine, ProcedureAnsweringNotHandledIsNotAskedAgain) {
    set_proc(1u << 0 | 1u << 9 | 1u << 10);
    proc_answer = 8;
    ASSERT_EQ(open(HANDLE, "mem:b"), 1u);
    EXPECT_EQ(read(HANDLE, DEST, 8), 8u);
    EXPECT_EQ(read(HANDLE, DEST + 8, 8), 0u);
    EXPECT_EQ(get_bytes(DEST, 2), (std::vector<u8>{0xB8, 0xB9}));
    u32 read_asks = 0;
    for (u32 c : proc_seen) read_asks += c == 0;
    EXPECT_EQ(read_asks, 1u);
    EXPECT_EQ(mem_read32(MEM_ARCHIVE + 88) & 1, 0u);
}

TEST_F(GuestFsEngine, SuspendWaitsForTheRunningCommandAndEndCancelsTheQueue) {
    set_proc(1u << 0 | 1u << 9 | 1u << 10);
    ASSERT_EQ(open(HANDLE, "mem:a"), 1u);
    ASSERT_EQ(open(HANDLE2, "mem:b"), 1u);
    ASSERT_EQ(open(HANDLE3, "mem:a"), 1u);
    proc_seen.clear();
    // One asynchronous read in progress (the procedure leaves it open), two
    // more queued behind it.
    proc_answer = 6;
    EXPECT_EQ(read(HANDLE, DEST, 8, true), 8u);
    EXPECT_EQ(proc_seen, (std::vector<u32>{9, 0}));
    proc_answer = 7;
    EXPECT_EQ(read(HANDLE2, DEST + 16, 8, true), 8u);
    EXPECT_EQ(read(HANDLE3, DEST + 32, 8, true), 8u);
    EXPECT_EQ(mem_read32(HANDLE2 + 20), 2u);
    // The end waits for the open read, which then completes with its own
    // result; the queued ones end with 3.
    on_sleep = [this] {
        if (pending_archive == 0) return;
        const u32 lr = ctx->r[14];
        ctx->r[0] = pending_archive;
        ctx->r[1] = 0;
        pending_archive = 0;
        ctx->r[14] = TASK_RETURN;
        arc_notify_done(ctx);
        ctx->r[14] = lr;
    };
    R(0) = MEM_ARCHIVE;
    call(arc_end);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(HANDLE + 20), 0u);
    EXPECT_EQ(proc_seen, (std::vector<u32>{9, 0, 10}));
    EXPECT_EQ(mem_read32(HANDLE2 + 20), 3u);
    EXPECT_EQ(mem_read32(HANDLE3 + 20), 3u);
    EXPECT_EQ(mem_read32(HANDLE2 + 12) & 1, 0u);
    EXPECT_EQ(mem_read32(MEM_ARCHIVE + 28) & 0xA2, 0u);
    EXPECT_EQ(wait(HANDLE2), 0u);
}

TEST_F(GuestFsEngine, SuspendAndResume) {
    ASSERT_EQ(open(HANDLE, "mem:a"), 1u);
    R(0) = MEM_ARCHIVE;
    call(arc_suspend);
    EXPECT_EQ(R(0), 1u);
    R(0) = MEM_ARCHIVE;
    call(arc_suspend);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(read(HANDLE, DEST, 8, true), 8u);
    EXPECT_EQ(mem_read32(HANDLE + 20), 2u) << "queued while suspended";
    R(0) = MEM_ARCHIVE;
    call(arc_resume);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(HANDLE + 20), 0u);
    EXPECT_EQ(get_bytes(DEST, 8), (std::vector<u8>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7}));
    R(0) = MEM_ARCHIVE;
    call(arc_resume);
    EXPECT_EQ(R(0), 1u);
}

TEST_F(GuestFsEngine, CancelledQueuedCommandEndsWithThree) {
    ASSERT_EQ(open(HANDLE, "mem:a"), 1u);
    R(0) = MEM_ARCHIVE;
    call(arc_suspend);
    EXPECT_EQ(read(HANDLE, DEST, 8, true), 8u);
    R(0) = HANDLE;
    call(fs_cancel);
    R(0) = MEM_ARCHIVE;
    call(arc_resume);
    EXPECT_EQ(mem_read32(HANDLE + 20), 3u);
    EXPECT_EQ(wait(HANDLE), 0u);
}

TEST_F(GuestFsEngine, WaiterOfACancelledCommandReturns) {
    // The waiter turns the queued read synchronous and sleeps for its turn;
    // meanwhile another thread cancels it and resumes the archive.
    ASSERT_EQ(open(HANDLE, "mem:a"), 1u);
    R(0) = MEM_ARCHIVE;
    call(arc_suspend);
    EXPECT_EQ(read(HANDLE, DEST, 8, true), 8u);
    bool done = false;
    on_sleep = [this, &done] {
        if (done) return;
        done = true;
        const u32 lr = ctx->r[14];
        ctx->r[14] = TASK_RETURN;
        ctx->r[0] = HANDLE;
        fs_cancel(ctx);
        ctx->r[14] = TASK_RETURN;
        ctx->r[0] = MEM_ARCHIVE;
        arc_resume(ctx);
        ctx->r[14] = lr;
    };
    EXPECT_EQ(wait(HANDLE), 0u);
    EXPECT_EQ(mem_read32(HANDLE + 20), 3u);
    EXPECT_EQ(mem_read32(HANDLE + 12) & 1, 0u);
}

TEST_F(GuestFsEngine, TableSizeAsked) {
    mem_write32(MEM_ARCHIVE + 48, 100);
    mem_write32(MEM_ARCHIVE + 56, 50);
    R(0) = MEM_ARCHIVE;
    R(1) = TABLES;
    R(2) = 0;
    call(arc_load_table);
    EXPECT_EQ(R(0), 192u);
    EXPECT_EQ(mem_read32(MEM_ARCHIVE + 28) & 4, 0u);
}

TEST_F(GuestFsEngine, ReadDirectoryListsEntriesThenEnds) {
    R(0) = HANDLE;
    call(fs_init_file);
    mem_write32(HANDLE + 8, MEM_ARCHIVE);
    R(0) = HANDLE;
    R(1) = 0;
    call(fs_seek_dir_start);
    EXPECT_EQ(R(0), 0u);
    std::vector<std::string> names;
    for (int i = 0; i < 4; i++) {
        mem_write32(HANDLE + 48, DEST);
        mem_write32(HANDLE + 52, 0);
        R(0) = HANDLE;
        R(1) = 3;
        call(fs_execute_command);
        if (R(0) != 0) {
            names.push_back("end " + std::to_string(R(0)));
            continue;
        }
        names.push_back(get_string(DEST + 20) + "=" + std::to_string(mem_read32(DEST + 4)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a=0", "b=1", "end 1", "end 1"}));
}

// ---- Damaged tables -----------------------------------------------------------------------

namespace {

// A cartridge image with the given name table at 0x10000 and allocation
// table at 0x11000.
std::vector<u8> image_with_tables(const std::vector<u8> &fnt, const std::vector<u32> &fat) {
    std::vector<u8> img(0x20000, 0);
    memcpy(img.data(), "QMTESTCART\0\0QMLE01", 18);
    const u32 header[4] = {0x10000, (u32)fnt.size(), 0x11000, 4 * (u32)fat.size()};
    memcpy(&img[0x40], header, sizeof header);
    memcpy(&img[0x10000], fnt.data(), fnt.size());
    memcpy(&img[0x11000], fat.data(), 4 * fat.size());
    for (u32 i = 0x12000; i < 0x14000; i++) img[i] = (u8)i;
    return img;
}

}  // namespace

TEST_F(GuestFs, DamagedTablesFailCleanly) {
    struct Case {
        const char *what;
        std::vector<u8> fnt;
        const char *path;
    };
    const std::vector<u8> root_dir_a_back = {16, 0, 0, 0, 0, 0, 2, 0,     // root: list at 16, 2 dirs
                                             20, 0, 0, 0, 0, 0, 0, 0xF0,  // dir 1: list at 20
                                             0x81, 'a', 1, 0xF0, 0,       // root: "a" -> 1
                                             0x81, 'a', 1, 0xF0, 0};      // "a": "a" -> 1 again
    const Case cases[] = {
        {"entries run past the table", {8, 0, 0, 0, 0, 0, 1, 0, 0x05, 'a', 'b'}, "/abcde"},
        {"no end byte", {8, 0, 0, 0, 0, 0, 1, 0, 1, 'x', 1, 'y', 1, 'z'}, "/w"},
        {"directory id out of range", {8, 0, 0, 0, 0, 0, 1, 0, 0x81, 'd', 0xFF, 0xF0, 0}, "/d/x"},
        {"list offset past the table", {0x00, 0x10, 0, 0, 0, 0, 1, 0}, "/x"},
        {"a directory inside itself", root_dir_a_back, "/a/a/a/a/a/a/x"},
    };
    for (const Case &c : cases) {
        SetUp();
        insert_cartridge(image_with_tables(c.fnt, {0x12000, 0x12010}));
        start();
        EXPECT_EQ(open(HANDLE, c.path), 0u) << c.what;
    }
}

TEST_F(GuestFs, ParentLoopEndsTheNameSearch) {
    // Directory 1 and 2 name each other as parents; the file "f" lies in 1.
    const std::vector<u8> fnt = {24, 0, 0, 0, 1, 0, 3, 0,      // root, 3 dirs, first file 1
                                 29, 0, 0, 0, 0, 0, 2, 0xF0,   // dir 1, parent 2
                                 32, 0, 0, 0, 1, 0, 1, 0xF0,   // dir 2, parent 1
                                 0x81, 'a', 1, 0xF0, 0,        // root: "a" -> 1
                                 1, 'f', 0,                    // dir 1: "f"
                                 0};
    insert_cartridge(image_with_tables(fnt, {0x12000, 0x12010}));
    start();
    ASSERT_EQ(open(HANDLE, "/a/f"), 1u);
    EXPECT_EQ(path_of(HANDLE), "(fails)");
}

TEST_F(GuestFs, AllocationEntriesPastTheImageStayOnTheCard) {
    const std::vector<u8> fnt = {8, 0, 0, 0, 0, 0, 1, 0, 1, 'f', 1, 'g', 1, 'h', 0};
    insert_cartridge(image_with_tables(fnt, {0x00F00000, 0x00F00010, 0xFFFFFF00, 0xFFFFFFFF, 0x12020, 0x12000}));
    start();
    ASSERT_EQ(open(HANDLE, "/f"), 1u);
    EXPECT_EQ(read(HANDLE, DEST, 64), 16u);
    ASSERT_EQ(open(HANDLE, "/g"), 1u);
    EXPECT_EQ(read(HANDLE, DEST, 64), 64u);
    ASSERT_EQ(open(HANDLE, "/h"), 1u);
    EXPECT_EQ(read(HANDLE, DEST, 64), 0u) << "an end before the start is an empty file";
}
