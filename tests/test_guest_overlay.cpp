// Overlays loaded from the test cartridge's overlay table (one plain, one
// backward-compressed), started with their static initialisers, found by
// the dispatcher through their bytes, and unloaded with their destructors;
// and the helpers over the ROM archive.
#include <csetjmp>
#include <string>
#include <vector>
#include "boot.h"
#include "guest_fixture.h"
#include "guest_storage_stubs.h"
#include "table_builder.h"

namespace {

namespace ss = storage_stubs;

constexpr u32 LOAD = 0x02200000;       // both test overlays load here
constexpr u32 INIT_A = LOAD + 0x0C, INIT_B = LOAD + 0x10;
constexpr u32 NUMBER = LOAD + 0x04;    // returns the overlay's number
constexpr u32 INFO = 0x02080000;       // an OverlayInfo for direct calls
constexpr u32 DTOR_CHAIN = 0x02076D48;
constexpr u32 ENTRIES = 0x02090000;    // destructor chain entries, 16 apart
constexpr u32 OBJECTS = LOAD + 0x100;  // static objects inside the image

std::vector<std::string> trail;
jmp_buf escape;

std::string cart_dir() {
    std::string p = TESTCART_IMAGE;
    return p.substr(0, p.rfind('/'));
}

// A chain entry at ENTRIES + 16 k, pushed in front of the chain as the
// guest runtime does when a static object is constructed.
void chain_push(u32 k, u32 dtor, u32 object) {
    const u32 e = ENTRIES + 16 * k;
    mem_write32(e + 0, mem_read32(DTOR_CHAIN));
    mem_write32(e + 4, dtor);
    mem_write32(e + 8, object);
    mem_write32(DTOR_CHAIN, e);
}
std::vector<u32> chain() {
    std::vector<u32> v;
    for (u32 e = mem_read32(DTOR_CHAIN); e; e = mem_read32(e)) v.push_back(e);
    return v;
}

constexpr u32 DTOR = LOAD + 0x80;  // a destructor inside the overlay
void dtor_fn(CpuContext *c) {
    trail.push_back(c->r[0] ? "dtor " + std::to_string(c->r[0] - OBJECTS) : std::string("dtor none"));
}

// The overlays' own functions, as their translations.
void ov0_number(CpuContext *c) { c->r[0] = 0; }
void ov1_number(CpuContext *c) { c->r[0] = 1; }
void ov0_init_a(CpuContext *) { trail.push_back("ov0 init a"); }
void ov0_init_b(CpuContext *) { trail.push_back("ov0 init b"); }
void ov1_init_a(CpuContext *) {
    trail.push_back("ov1 init a");
    chain_push(0, DTOR, OBJECTS + 0);
}
void ov1_init_b(CpuContext *) {
    trail.push_back("ov1 init b");
    chain_push(1, DTOR, OBJECTS + 8);
}

class Overlay : public GuestTest {
protected:
    TestTable table;
    std::vector<u8> image[2];  // the overlays as built, before packing

    void SetUp() override {
        GuestTest::SetUp();
        ss::install(true);
        trail.clear();
        for (int n = 0; n < 2; n++) image[n] = file_bytes(cart_dir() + "/overlay" + std::to_string(n) + ".bin");
        const GuestFn numbers[2] = {ov0_number, ov1_number};
        const GuestFn inits[2][2] = {{ov0_init_a, ov0_init_b}, {ov1_init_a, ov1_init_b}};
        for (int n = 0; n < 2; n++) {
            const char *mod = n ? "ov001" : "ov000";
            const std::vector<u8> &img = image[n];
            auto words = [&](GuestFunctionRecord &r, u32 at) {
                for (int k = 0; k < 4; k++) memcpy(&r.first_words[k], img.data() + (at - LOAD) + 4 * k, 4);
            };
            words(table.add(mod, NUMBER, numbers[n]), NUMBER);
            words(table.add(mod, INIT_A, inits[n][0]), INIT_A);
            words(table.add(mod, INIT_B, inits[n][1]), INIT_B);
            u32 mark;
            memcpy(&mark, img.data(), 4);
            table.signature(mod, 0, LOAD, mark);
        }
        table.use();
        dispatch_register_host(DTOR, 0, dtor_fn);
    }
    void TearDown() override {
        function_table_use(&guest_function_table);
        GuestTest::TearDown();
    }
    u32 run(GuestFn fn, u32 r0, u32 r1 = 0, u32 r2 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        call(fn);
        return R(0);
    }
    u32 table_offset() { return mem_read32(0x027FFE50); }
    void expect_bytes(u32 a, const std::vector<u8> &bytes) {
        for (size_t i = 0; i < bytes.size(); i++)
            ASSERT_EQ(mem_read8(a + (u32)i), bytes[i]) << "offset " << i;
    }
};

// The whole road: each overlay read from the cartridge's table to its
// address, its uninitialised data cleared, its initialisers run in table
// order, its function reached by its bytes; unloading runs its destructors.
TEST_F(Overlay, LoadStartCallAndUnloadBothOverlays) {
    ASSERT_FALSE(image[0].empty());
    ASSERT_FALSE(image[1].empty());
    const u32 bss[2] = {0x40, 0x20};
    for (u32 n = 0; n < 2; n++) {
        SCOPED_TRACE(n);
        trail.clear();
        ss::log.clear();
        const u32 size = (u32)image[n].size();
        for (u32 a = LOAD; a < LOAD + size + bss[n] + 16; a++) mem_write8(a, 0xEE);
        ASSERT_EQ(run(overlay_load, 0, n), 1u);
        expect_bytes(LOAD, image[n]);
        for (u32 i = 0; i < bss[n]; i++) ASSERT_EQ(mem_read8(LOAD + size + i), 0u) << i;
        EXPECT_EQ(mem_read8(LOAD + size + bss[n]), 0xEEu);  // nothing behind it
        const std::string o = n ? "ov1" : "ov0";
        EXPECT_EQ(trail, (std::vector<std::string>{o + " init a", o + " init b"}));  // the 0 word skipped
        EXPECT_EQ(ss::log[0], "range " + std::to_string(table_offset() + 32 * n) + " " +
                                  std::to_string(table_offset() + 64) + " 4294967295");
        call_address(NUMBER);
        EXPECT_EQ(R(0), n);
    }
    // Overlay 1's initialisers left two objects in the chain: unloading runs
    // their destructors, newest first, and takes them out.
    trail.clear();
    EXPECT_EQ(chain().size(), 2u);
    EXPECT_EQ(run(overlay_unload, 0, 1), 1u);
    EXPECT_EQ(trail, (std::vector<std::string>{"dtor 8", "dtor 0"}));
    EXPECT_TRUE(chain().empty());
    // The bytes stay: the overlay still answers.
    call_address(NUMBER);
    EXPECT_EQ(R(0), 1u);
}

TEST_F(Overlay, RecordsFromTheCartridgeOrFromMemory) {
    // Any nonzero processor takes the ARM7 pair of the header.
    mem_write32(0x027FFE58, table_offset());
    mem_write32(0x027FFE5C, 32);
    ss::log.clear();
    EXPECT_EQ(run(overlay_get_info, INFO, 7, 0), 1u);
    EXPECT_EQ(mem_read32(INFO + 32), 7u);
    EXPECT_EQ(ss::log[0], "range " + std::to_string(table_offset()) + " " + std::to_string(table_offset() + 32) +
                              " 4294967295");
    EXPECT_EQ(run(overlay_get_info, INFO, 1, 1), 0u);  // 32 x id equal to the size
    EXPECT_EQ(run(overlay_get_info, INFO, 0, 2), 0u);
    // The file's place comes from the file system.
    EXPECT_EQ(run(overlay_get_info, INFO, 0, 1), 1u);
    const u32 fat = ss::cart32(0x48), file = mem_read32(INFO + 24);
    EXPECT_EQ(mem_read32(INFO + 36), ss::cart32(fat + 8 * file));
    EXPECT_EQ(mem_read32(INFO + 40), ss::cart32(fat + 8 * file + 4) - ss::cart32(fat + 8 * file));
    EXPECT_EQ(mem_read32(INFO + 28) >> 24, 1u);  // compressed
    EXPECT_EQ(run(overlay_compressed_size, INFO), mem_read32(INFO + 40));

    // A table in memory: copied as it is, no file-system read of the record.
    const u32 ram_table = 0x02070000;
    for (u32 i = 0; i < 64; i++) mem_write8(ram_table + i, ss::cart[table_offset() + i]);
    mem_write32(0x02076764, ram_table);
    mem_write32(0x02076768, 64);
    ss::log.clear();
    EXPECT_EQ(run(overlay_get_info, INFO, 0, 0), 1u);
    EXPECT_TRUE(ss::log.empty());
    EXPECT_EQ(mem_read32(INFO + 4), LOAD);
    EXPECT_EQ(mem_read32(INFO + 32), 0u);
    EXPECT_EQ(run(overlay_get_info, INFO, 0, 2), 0u);
}

// Records whose image, uninitialised data or initialiser table lie outside
// main memory fail through the loader's own result, before anything is
// read, cleared or called; a file shorter than the record fails the read.
TEST_F(Overlay, BadRecordsFailWithoutTouchingMemory) {
    struct Case {
        const char *what;
        u32 ram, size, bss, init_start, init_end, flags;
    } cases[] = {
        {"image past memory", 0x023FFF00, 0x200, 0, 0x023FFF00, 0x023FFF00, 0},
        {"huge uninitialised data", LOAD, 0x140, 0xFFFFFFF0, LOAD, LOAD, 0},
        {"size wraps the address space", LOAD, 0xFE000000, 0x02000000, LOAD, LOAD, 0},
        {"below main memory", 0x01000000, 0x140, 0, 0x01000000, 0x01000000, 0},
        {"initialisers outside the image", LOAD, 0x140, 0, LOAD, LOAD + 0x10000, 0},
        {"initialiser range backwards", LOAD, 0x140, 0, LOAD + 8, LOAD + 4, 0},
        {"compressed size past memory", 0x023FFF00, 0x40, 0, 0x023FFF00, 0x023FFF00, 0x01FFFFFF},
        {"file shorter than the image", LOAD, 0x1000, 0, LOAD, LOAD, 0},
    };
    const u32 ram_table = 0x02070000;
    mem_write32(0x02076764, ram_table);
    mem_write32(0x02076768, 32);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        trail.clear();
        const u32 rec[8] = {0, c.ram, c.size, c.bss, c.init_start, c.init_end, mem_read32(0x02076770) + 5, c.flags};
        for (u32 i = 0; i < 8; i++) mem_write32(ram_table + 4 * i, rec[i]);
        mem_write32(ram_table + 24, ss::cart32(ss::cart32(0x50) + 24));  // overlay 0's file
        for (u32 a = LOAD; a < LOAD + 0x200; a += 4) mem_write32(a, 0xEEEEEEEE);
        EXPECT_EQ(run(overlay_load, 0, 0), 0u);
        EXPECT_TRUE(trail.empty());
        if (c.size != 0x1000) {
            for (u32 a = LOAD; a < LOAD + 0x200; a += 4) ASSERT_EQ(mem_read32(a), 0xEEEEEEEEu);
        }
    }
}

TEST_F(Overlay, DestructorsOfTheRangeOnly) {
    mem_write32(INFO + 4, LOAD);
    mem_write32(INFO + 8, 0x140);
    mem_write32(INFO + 12, 0x40);
    const u32 other = 0x02300000;
    static const u32 outside_dtor = 0x02300100;
    dispatch_register_host(outside_dtor, 0, [](CpuContext *c) { trail.push_back("outside " + std::to_string(c->r[0])); });
    // A destructor that constructs another static object of the range while
    // it runs: the next round finds it.
    static const u32 adding_dtor = LOAD + 0x84;
    dispatch_register_host(adding_dtor, 0, [](CpuContext *c) {
        trail.push_back("adding " + std::to_string(c->r[0] - OBJECTS));
        chain_push(9, DTOR, OBJECTS + 0x40);
    });
    // Pushed in front, so the chain reads from the last push to the first.
    chain_push(0, DTOR, OBJECTS + 0x30);          // inside the image
    chain_push(1, outside_dtor, other);           // outside: kept
    chain_push(2, DTOR, 0);                       // no object, destructor inside
    chain_push(3, DTOR, LOAD + 0x140 + 0x3C);     // in the uninitialised data
    chain_push(4, DTOR, LOAD + 0x140 + 0x40);     // just behind it: kept
    chain_push(5, adding_dtor, OBJECTS + 0x10);
    chain_push(6, 0, OBJECTS + 0x20);             // no destructor: only unchained
    run(overlay_run_dtors, INFO);
    EXPECT_EQ(trail, (std::vector<std::string>{"adding 16", "dtor 124", "dtor none", "dtor 48", "dtor 64"}));
    EXPECT_EQ(chain(), (std::vector<u32>{ENTRIES + 16 * 4, ENTRIES + 16 * 1}));
    // The removed entries were chained through their own next words.
    EXPECT_EQ(mem_read32(ENTRIES + 16 * 6), ENTRIES + 16 * 5);
    EXPECT_EQ(mem_read32(ENTRIES + 16 * 0), 0u);
}

TEST_F(Overlay, DownloadBootWithoutADigestWipesAndStops) {
    for (u32 flags : {0u, 0x2000000u}) {
        SCOPED_TRACE(flags);
        mem_write16(0x027FFC40, 2);
        for (u32 i = 0; i < 44; i += 4) mem_write32(INFO + i, 0);
        mem_write32(INFO + 4, LOAD);
        mem_write32(INFO + 8, 0x40);
        mem_write32(INFO + 16, LOAD + 0x20);
        mem_write32(INFO + 20, LOAD + 0x2C);
        mem_write32(INFO + 28, flags);
        for (u32 a = LOAD; a < LOAD + 0x40; a += 4) mem_write32(a, 0x11111111);
        trail.clear();
        dispatch_register_host(ADDR(os_terminate), 0, [](CpuContext *) {
            trail.push_back("terminate");
            longjmp(escape, 1);
        });
        dispatch_register_host(ADDR(hmac_sha1), 1, [](CpuContext *) { trail.push_back("digest"); });
        const u32 sp = SP;
        R(0) = INFO;
        LR = SENTINEL_LR;
        if (setjmp(escape) == 0) overlay_start(ctx);
        SP = sp;
        dispatch_reset();
        EXPECT_EQ(trail, std::vector<std::string>{"terminate"});
        for (u32 a = LOAD; a < LOAD + 0x40; a += 4) ASSERT_EQ(mem_read32(a), 0u);
    }
}

TEST_F(Overlay, CartridgeBootIgnoresTheDigestBit) {
    constexpr u32 init = 0x02300200;
    dispatch_register_host(init, 0, [](CpuContext *) { trail.push_back("init"); });
    dispatch_register_host(ADDR(os_terminate), 0, [](CpuContext *) { trail.push_back("terminate"); });
    dispatch_register_host(ADDR(hmac_sha1), 1, [](CpuContext *) { trail.push_back("digest"); });
    for (u32 i = 0; i < 44; i += 4) mem_write32(INFO + i, 0);
    mem_write32(INFO + 4, LOAD);
    mem_write32(INFO + 8, 0x40);
    mem_write32(INFO + 16, LOAD + 0x20);
    mem_write32(INFO + 20, LOAD + 0x2C);
    mem_write32(INFO + 28, 0x2000000);
    mem_write32(LOAD + 0x20, init);
    mem_write32(LOAD + 0x24, 0);
    mem_write32(LOAD + 0x28, init);
    mem_write32(LOAD + 0x2C, init);  // behind the end: not called
    run(overlay_start, INFO);
    EXPECT_EQ(trail, (std::vector<std::string>{"init", "init"}));
}

// The runtime boots from the cartridge: it never leaves the download mark
// that would wipe every overlay load.
TEST_F(Overlay, CartridgeBootIsNoDownloadBoot) {
    CartHeader h;
    char error[200];
    ASSERT_EQ(boot_header_read(ss::cart.data(), (u32)ss::cart.size(), &h, error, sizeof error), 0) << error;
    mem_write16(0x027FFC40, 2);
    boot_load_programs(ss::cart.data(), (u32)ss::cart.size(), &h);
    EXPECT_NE(mem_read16(0x027FFC40), 2u);
}

TEST_F(Overlay, DigestComparesFiveWords) {
    const u32 key = 0x02070000, expected_digest = 0x02070100, data = 0x02070200;
    mem_write32(0x02058064, key);
    mem_write32(0x02058068, 5);
    for (u32 i = 0; i < 5; i++) mem_write8(key + i, (u8)('k' + i));
    // The stand-in digest: word i = data + size + i + the key's first byte.
    dispatch_register_host(ADDR(hmac_sha1), 1, [](CpuContext *c) {
        const u32 key_length = mem_read32(c->r[13]);
        trail.push_back("key " + std::to_string(key_length) + " " + std::string(1, (char)mem_read8(c->r[3])));
        for (u32 i = 0; i < 5; i++) mem_write32(c->r[0] + 4 * i, c->r[1] + c->r[2] + i + mem_read8(c->r[3]));
    });
    for (u32 i = 0; i < 5; i++) mem_write32(expected_digest + 4 * i, data + 12 + i + 'k');
    EXPECT_EQ(run(overlay_digest_check, expected_digest, data, 12), 1u);
    EXPECT_EQ(trail, std::vector<std::string>{"key 5 k"});
    mem_write32(expected_digest + 16, 0);
    EXPECT_EQ(run(overlay_digest_check, expected_digest, data, 12), 0u);
}

// The storage layer as the game start-up uses it: a main heap, a frame heap
// carved from it, an overlay loaded and called, an archive loaded into a
// heap block and mounted, its files found in place; then everything undone
// and the main heap whole again.
TEST_F(Overlay, HeapsArchiveAndOverlayTogether) {
    const u32 arena = 0x02100000, arena_size = 0x40000;
    const u32 main_heap = run(exp_heap_create, arena, arena_size, 0);
    ASSERT_EQ(main_heap, arena);
    const u32 all_free = run(exp_heap_total_free, main_heap);

    R(0) = main_heap;
    R(1) = 0x4000;
    R(2) = 4;
    call(exp_heap_alloc);
    const u32 frame_block = R(0);
    const u32 frame = run(frm_heap_create, frame_block, 0x4000, 0);
    ASSERT_EQ(frame, frame_block);
    ASSERT_EQ(run(frm_heap_save_state, frame, 0x5343454E), 1u);

    ASSERT_EQ(run(overlay_load, 0, 1), 1u);
    call_address(NUMBER);
    EXPECT_EQ(R(0), 1u);

    const std::vector<u8> file = ss::cartridge_archive();
    R(0) = main_heap;
    R(1) = (u32)file.size();
    R(2) = 16;
    call(exp_heap_alloc);
    const u32 buffer = R(0);
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(buffer % 16, 0u);
    for (size_t i = 0; i < file.size(); i++) mem_write8(buffer + (u32)i, file[i]);
    R(0) = frame;
    R(1) = 104;
    R(2) = 4;
    call(frm_heap_alloc);
    const u32 record = R(0);
    const u32 name = run(frm_heap_alloc, frame, 4, 4);
    mem_write32(name, 0x006B6170);  // "pak"
    const u32 path = run(frm_heap_alloc, frame, 16, 4);
    const char *text = "pak:/second.txt";
    for (u32 i = 0; i <= strlen(text); i++) mem_write8(path + i, (u8)text[i]);
    R(0) = record;
    R(1) = name;
    R(2) = buffer;
    call(arc_mount);
    ASSERT_EQ(R(0), 1u);
    const u32 second = run(fs_load_file, path);
    EXPECT_EQ(second, run(arc_member_address, record, 1));
    EXPECT_EQ(mem_read32(second), 0x6F636573u);  // "seco"
    EXPECT_EQ(run(heap_find_owner, second), main_heap);
    EXPECT_EQ(run(heap_find_owner, record), frame);
    EXPECT_EQ(run(heap_find_owner, frame), main_heap);

    EXPECT_EQ(run(arc_unmount, record), 1u);
    EXPECT_EQ(run(fs_load_file, path), 0u);
    run(exp_heap_free, main_heap, buffer);
    ASSERT_EQ(run(frm_heap_load_state, frame, 0x5343454E), 1u);
    EXPECT_EQ(mem_read32(frame + 36), frame + 48);
    trail.clear();
    EXPECT_EQ(run(overlay_unload, 0, 1), 1u);
    EXPECT_EQ(trail.size(), 2u);

    // The frame heap shrinks to nothing and gives its block back.
    const u32 kept = run(frm_heap_adjust, frame);
    EXPECT_EQ(kept, 48u);
    R(0) = main_heap;
    R(1) = frame_block;
    R(2) = kept;
    call(exp_heap_resize);
    EXPECT_EQ(R(0), 48u);
    run(frm_heap_destroy, frame);
    run(exp_heap_free, main_heap, frame_block);
    EXPECT_EQ(run(exp_heap_total_free, main_heap), all_free);
    EXPECT_EQ(mem_read32(main_heap + 36), mem_read32(main_heap + 40));  // one free block
    EXPECT_EQ(mem_read32(main_heap + 12), 0u);                            // no child heaps left
}

u32 suspend_answer;
TEST_F(Overlay, RomArchiveHelpers) {
    dispatch_register_host(ADDR(arc_suspend), 1, [](CpuContext *c) {
        trail.push_back("suspend " + std::to_string(c->r[0]));
        c->r[0] = suspend_answer;
    });
    dispatch_register_host(ADDR(arc_resume), 1, [](CpuContext *c) { trail.push_back("resume " + std::to_string(c->r[0])); });
    mem_write32(0x02076760, 3);
    for (u32 answer : {1u, 0u}) {
        trail.clear();
        suspend_answer = answer;
        const u32 control = ctx->control;
        EXPECT_EQ(run(rom_set_dma_channel, answer ? 2 : 3), answer ? 3u : 2u);
        EXPECT_EQ(mem_read32(0x02076760), answer ? 2u : 3u);
        EXPECT_EQ(ctx->control, control);  // interrupts as they were
        std::vector<std::string> want{"suspend " + std::to_string(ss::ROM_ARCHIVE)};
        if (answer) want.push_back("resume " + std::to_string(ss::ROM_ARCHIVE));
        EXPECT_EQ(trail, want);
    }

    dispatch_register_host(ADDR(arc_load_table), 1, [](CpuContext *c) {
        trail.push_back("tables " + std::to_string(c->r[0]) + " " + std::to_string(c->r[1]) + " " +
                        std::to_string(c->r[2]));
        c->r[0] = 0x1234;
    });
    trail.clear();
    EXPECT_EQ(run(rom_load_table, 0x02100000, 0x800), 0x1234u);
    EXPECT_EQ(trail, std::vector<std::string>{"tables " + std::to_string(ss::ROM_ARCHIVE) + " " +
                                              std::to_string(0x02100000) + " 2048"});

    ss::log.clear();
    EXPECT_EQ(run(rom_open_range, INFO, 0x1000, 0x20), 1u);
    EXPECT_EQ(ss::log, std::vector<std::string>{"range 4096 4128 65535"});
    EXPECT_EQ(mem_read32(INFO + 8), ss::ROM_ARCHIVE);
}

}  // namespace
