// Guest memory map: decoding, alignment, the special regions and the write
// watch.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "runtime.h"

namespace {

std::vector<u8> ram(MAIN_RAM_SIZE);

// Fills a memory with bytes that differ from one address to the next, so a
// wrong index shows up as a wrong value.
void fill(u8 *p, size_t n, u32 seed) {
    u32 x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        p[i] = (u8)(x >> 16);
    }
}

struct Memory : testing::Test {
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        memset(dtcm_mem, 0, sizeof dtcm_mem);
        std::fill(ram.begin(), ram.end(), 0);
        main_ram = ram.data();
        dtcm_base = 0x027E0000;
        machine.wramcnt = 3;
        mem_watch_set(0);
        log_level = 0;
        cpu_ctx = nullptr;
        sched.frame = 0;
        unsetenv("QM_WATCH_FROM");
    }
    void TearDown() override {
        mem_watch_set(0);
        log_level = 0;
        cpu_ctx = nullptr;
    }
    void fill_all() {
        fill(machine.itcm, ITCM_SIZE, 1);
        fill(ram.data(), MAIN_RAM_SIZE, 2);
        fill(machine.wram, WRAM_SIZE, 3);
        fill(machine.palette, PALETTE_SIZE, 4);
        fill(machine.oam, OAM_SIZE, 5);
        fill(machine.bios9, BIOS9_SIZE, 6);
        fill(machine.sysmem, SYSMEM_SIZE, 7);
        fill(dtcm_mem, DTCM_SIZE, 8);
    }
};

// Where a guest address lands: the backing memory and the index in it.
struct Place {
    u32 address;
    u8 *(*base)();
    u32 index;
};
u8 *itcm() { return machine.itcm; }
u8 *main_mem() { return main_ram; }
u8 *palette() { return machine.palette; }
u8 *oam() { return machine.oam; }
u8 *bios() { return machine.bios9; }
u8 *sysmem() { return machine.sysmem; }
u8 *dtcm() { return dtcm_mem; }

const Place readable[] = {
    {0x00000000, itcm, 0x0000},
    {0x00007FFC, itcm, 0x7FFC},
    {0x00008000, itcm, 0x0000},     // ITCM repeats every 32 KiB
    {0x01FFB7EC, itcm, 0x37EC},
    {0x02000000, main_mem, 0x000000},
    {0x023FFFFC, main_mem, 0x3FFFFC},
    {0x02400000, main_mem, 0x000000},  // main memory repeats every 4 MiB
    {0x027E4000, main_mem, 0x3E4000},  // just past DTCM
    {0x027DFFFC, main_mem, 0x3DFFFC},  // just before DTCM
    {0x02FFFFFC, main_mem, 0x3FFFFC},
    {0x027E0000, dtcm, 0x0000},
    {0x027E3FFC, dtcm, 0x3FFC},
    {0x05000000, palette, 0x000},
    {0x050007FC, palette, 0x7FC},
    {0x05000800, palette, 0x000},
    {0x07000400, oam, 0x400},
    {0x07FFFFFC, oam, 0x7FC},
    {0x0B000000, sysmem, 0x000000},
    {0x0B3FFFFC, sysmem, 0x3FFFFC},
    {0x0B400010, sysmem, 0x000010},
    {0xFFFF0000, bios, 0x000},
    {0xFFFF0004, bios, 0x004},
    {0xFFFFFFFC, bios, 0xFFC},
};

TEST_F(Memory, ReadsDecodeToTheRightByteAtEveryWidth) {
    fill_all();
    for (const Place &c : readable) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const u8 *p = c.base() + c.index;
        for (u32 k = 0; k < 4; k++) {
            u32 a = c.address + k;
            u32 p16 = k & 2;
            EXPECT_EQ(mem_read8(a), p[k]);
            EXPECT_EQ(mem_read16(a), host_load16(p + p16));
            EXPECT_EQ(mem_read32(a), host_load32(p));  // no rotation
            // The slow paths align by themselves when called directly.
            EXPECT_EQ(mem_read8_slow(a), p[k]);
            EXPECT_EQ(mem_read16_slow(a), host_load16(p + p16));
            EXPECT_EQ(mem_read32_slow(a), host_load32(p));
        }
    }
}

const Place writable[] = {
    {0x00000000, itcm, 0x0000},
    {0x01FF8010, itcm, 0x0010},
    {0x02000000, main_mem, 0x000000},
    {0x02400000, main_mem, 0x000000},
    {0x023FFFFC, main_mem, 0x3FFFFC},
    {0x027E0000, dtcm, 0x0000},
    {0x027E3FFC, dtcm, 0x3FFC},
    {0x027E4000, main_mem, 0x3E4000},
    {0x0B000000, sysmem, 0x000000},
    {0x0B7FFFFC, sysmem, 0x3FFFFC},
};

TEST_F(Memory, WritesStoreAtTheAlignedAddress) {
    for (const Place &c : writable) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        u8 *p = c.base() + c.index;
        mem_write32(c.address + 3, 0x11223344);
        EXPECT_EQ(host_load32(p), 0x11223344u);
        mem_write16(c.address + 3, 0xAABB);
        EXPECT_EQ(host_load32(p), 0xAABB3344u);
        mem_write8(c.address + 1, 0xCC);
        EXPECT_EQ(host_load32(p), 0xAABBCC44u);
        mem_write32_slow(c.address + 2, 0x55667788);
        EXPECT_EQ(host_load32(p), 0x55667788u);
        mem_write16_slow(c.address + 1, 0x99AA);
        EXPECT_EQ(host_load32(p), 0x556699AAu);
        mem_write8_slow(c.address + 3, 0xEE);
        EXPECT_EQ(host_load32(p), 0xEE6699AAu);
    }
}

TEST_F(Memory, WordReadOfAnUnalignedAddressIsTheAlignedWordUnrotated) {
    host_store32(main_ram, 0x44332211);
    EXPECT_EQ(mem_read32(0x02000002), 0x44332211u);
    EXPECT_EQ(mem_read32_rot(0x02000002), 0x22114433u);
}

TEST_F(Memory, DtcmFollowsItsBase) {
    host_store32(main_ram + 0x3E0000, 0x0000AAAA);
    host_store32(dtcm_mem, 0x0000DDDD);
    EXPECT_EQ(mem_read32(0x027E0000), 0x0000DDDDu);

    // Moved into ITCM's window: DTCM is tested first, so it wins there.
    dtcm_base = 0x01000000;
    host_store32(machine.itcm, 0x0000CCCC);
    EXPECT_EQ(mem_read32(0x027E0000), 0x0000AAAAu);
    EXPECT_EQ(mem_read32_slow(0x027E0000), 0x0000AAAAu);
    EXPECT_EQ(mem_read32(0x01000000), 0x0000DDDDu);
    EXPECT_EQ(mem_read32_slow(0x01000000), 0x0000DDDDu);
    EXPECT_EQ(mem_read32(0x01008000), 0x0000CCCCu);  // ITCM again past DTCM's 16 KiB
    mem_write16(0x027E0000, 0x1234);
    EXPECT_EQ(host_load32(main_ram + 0x3E0000), 0x00001234u);
    EXPECT_EQ(host_load32(dtcm_mem), 0x0000DDDDu);
    mem_write8_slow(0x01000001, 0x77);
    EXPECT_EQ(host_load32(dtcm_mem), 0x000077DDu);
    EXPECT_EQ(host_load32(machine.itcm), 0x0000CCCCu);

    // Near the top of the address space the window must not wrap.
    dtcm_base = 0xFFFFC000;
    host_store32(machine.bios9, 0xB105B105);
    EXPECT_EQ(mem_read32(0xFFFFC000), 0x000077DDu);
    EXPECT_EQ(mem_read32(0xFFFF0000), 0xB105B105u);
    EXPECT_EQ(mem_read32(0x00000000), 0x0000CCCCu);
}

TEST_F(Memory, SharedWramFollowsTheLowTwoBitsOfWramcnt) {
    struct Case {
        u16 wramcnt;
        u32 address;
        int index;  // -1: nothing there
    } cases[] = {
        {0, 0x03000000, 0x0000}, {0, 0x03004010, 0x4010}, {0, 0x03008000, 0x0000}, {0, 0x03FFFFFC, 0x7FFC},
        {1, 0x03000000, 0x4000}, {1, 0x03004010, 0x4010}, {1, 0x03003FFC, 0x7FFC},
        {2, 0x03000000, 0x0000}, {2, 0x03004010, 0x0010}, {2, 0x0300BFFC, 0x3FFC},
        {3, 0x03000000, -1},     {3, 0x03004010, -1},
        {0x0105, 0x03000020, 0x4020},  // only bits 0-1 count
        {7, 0x03000000, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "wramcnt " << c.wramcnt << " at " << std::hex << c.address);
        fill(machine.wram, WRAM_SIZE, 9);
        std::vector<u8> before(machine.wram, machine.wram + WRAM_SIZE);
        machine.wramcnt = c.wramcnt;
        if (c.index < 0) {
            EXPECT_EQ(mem_read8(c.address), 0u);
            EXPECT_EQ(mem_read16(c.address), 0u);
            EXPECT_EQ(mem_read32(c.address), 0u);
            mem_write32(c.address, 0xDEADBEEF);
            mem_write16(c.address, 0xBEEF);
            mem_write8(c.address, 0xEF);
            EXPECT_EQ(0, memcmp(before.data(), machine.wram, WRAM_SIZE));
            continue;
        }
        u8 *p = machine.wram + c.index;
        EXPECT_EQ(mem_read32(c.address), host_load32(p));
        EXPECT_EQ(mem_read16(c.address + 2), host_load16(p + 2));
        EXPECT_EQ(mem_read8(c.address + 3), p[3]);
        mem_write32(c.address, 0xDEADBEEF);
        EXPECT_EQ(host_load32(p), 0xDEADBEEFu);
        mem_write16(c.address + 2, 0x1234);
        mem_write8(c.address, 0x56);
        EXPECT_EQ(host_load32(p), 0x1234BE56u);
    }
}

TEST_F(Memory, ByteWritesToPaletteOamAndVideoMemoryStoreNothing) {
    machine.io9[0x240] = 0x80;  // bank A at the plain LCDC window
    vram_map_rebuild();
    struct Case {
        u32 address;
        u8 *host;
    } cases[] = {
        {0x05000010, machine.palette + 0x10},
        {0x07000010, machine.oam + 0x10},
        {0x06800010, machine.vram[0] + 0x10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        host_store32(c.host, 0x11111111);
        mem_write8(c.address, 0xAA);
        mem_write8(c.address + 1, 0xAA);
        EXPECT_EQ(host_load32(c.host), 0x11111111u);
        mem_write16(c.address + 3, 0xBBBB);
        EXPECT_EQ(host_load32(c.host), 0xBBBB1111u);
        mem_write32(c.address + 1, 0xCCCCDDDD);
        EXPECT_EQ(host_load32(c.host), 0xCCCCDDDDu);
        EXPECT_EQ(mem_read8(c.address + 1), 0xDDu);
        EXPECT_EQ(mem_read16(c.address + 2), 0xCCCCu);
        EXPECT_EQ(mem_read32(c.address), 0xCCCCDDDDu);
    }
}

TEST_F(Memory, AddOnSlotReadsAllOnesAndTakesNoWrites) {
    for (u32 a : {0x08000000u, 0x09123456u, 0x0AFFFFFFu}) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        EXPECT_EQ(mem_read8(a), 0xFFu);
        EXPECT_EQ(mem_read16(a), 0xFFFFu);
        EXPECT_EQ(mem_read32(a), 0xFFFFFFFFu);
    }
    log_level = 1;
    testing::internal::CaptureStderr();
    mem_write8(0x08000001, 5);
    mem_write16(0x09000003, 0x1234);
    mem_write32(0x0A000002, 0xCAFEF00D);
    mem_read32(0x08000000);  // reads there are silent
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "wr8 unmapped 08000001 = 5\n"
              "wr16 unmapped 09000002 = 1234\n"
              "wr32 unmapped 0a000000 = cafef00d\n");
}

TEST_F(Memory, HighAddresses) {
    fill(machine.bios9, BIOS9_SIZE, 6);
    std::vector<u8> bios_before(machine.bios9, machine.bios9 + BIOS9_SIZE);

    // Unmapped reads give 0; they are reported only above log level 0.
    for (int level : {0, 1}) {
        log_level = level;
        testing::internal::CaptureStderr();
        EXPECT_EQ(mem_read8(0x0C000001), 0u);
        EXPECT_EQ(mem_read16(0x10000003), 0u);
        EXPECT_EQ(mem_read32(0xFEFFFFFF), 0u);
        EXPECT_EQ(mem_read32(0xFF000000), 0u);  // silent at any level
        EXPECT_EQ(mem_read8(0xFFFEFFFF), 0u);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, level ? "rd8 unmapped 0c000001\nrd16 unmapped 10000002\nrd32 unmapped fefffffc\n" : "");
    }

    // The boot program reads but takes no writes.
    EXPECT_EQ(mem_read32(0xFFFF0004), host_load32(machine.bios9 + 4));
    for (int level : {0, 1}) {
        log_level = level;
        testing::internal::CaptureStderr();
        mem_write32(0xFFFF0004, 0x12345678);
        mem_write16(0xFFFF0006, 0x1234);
        mem_write8(0xFF800000, 0x12);
        mem_write32(0x20000000, 1);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, level ? "wr32 unmapped ffff0004 = 12345678\nwr16 unmapped ffff0006 = 1234\n"
                               "wr8 unmapped ff800000 = 12\nwr32 unmapped 20000000 = 1\n"
                             : "");
    }
    EXPECT_EQ(0, memcmp(bios_before.data(), machine.bios9, BIOS9_SIZE));
}

// ---------------------------------------------------------------------------
// Write watch

struct Watch : Memory {
    CpuContext ctx{};
    void SetUp() override {
        Memory::SetUp();
        for (int i = 0; i < 16; i++) {
            recent_functions[i] = 0x02000000 + 0x100 * i;
            ctx.r[i] = 0x1000 + i;
        }
        recent_index = 18;  // wrapped: newest is entry 1, then 0, 15, 14
        sched.frame = 7;
    }
    void TearDown() override {
        recent_index = 0;
        memset(recent_functions, 0, sizeof recent_functions);
        Memory::TearDown();
    }
};

const char *const REGS_LINE =
    "      r0-r7 00001000 00001001 00001002 00001003 00001004 00001005 00001006 00001007 "
    "r8-r13 00001008 00001009 0000100a 0000100b 0000100c 0000100d\n";

TEST_F(Watch, ReportsWritesToTheWatchedWordAndStillStores) {
    cpu_ctx = &ctx;
    mem_watch_set(0x02001000);
    testing::internal::CaptureStderr();
    mem_write8(0x02001003, 0xAB);
    mem_write16(0x02001002, 0xBEEF);
    mem_write32(0x02001000, 0x12345678);
    mem_write32(0x02001004, 1);  // next word: not reported
    mem_write8(0x02000FFF, 2);   // previous word: not reported
    std::string out = testing::internal::GetCapturedStderr();
    std::string head = " fn 02000100 02000000 02000f00 02000e00 lr 0000100e\n";
    EXPECT_EQ(out, "watch f7 02001003 <- 000000ab (1)" + head + REGS_LINE +
                       "watch f7 02001002 <- 0000beef (2)" + head + REGS_LINE +
                       "watch f7 02001000 <- 12345678 (4)" + head + REGS_LINE);
    EXPECT_EQ(host_load32(main_ram + 0x1000), 0x12345678u);
    EXPECT_EQ(host_load32(main_ram + 0x1004), 1u);
    EXPECT_EQ(main_ram[0xFFF], 2u);
}

TEST_F(Watch, CoversTheMainMemoryMirrorAndVideoMemoryButNotDtcm) {
    machine.io9[0x240] = 0x80;
    vram_map_rebuild();
    testing::internal::CaptureStderr();
    mem_watch_set(0x02400010);
    mem_write32(0x02400010, 3);
    mem_write32(0x02000010, 4);  // same byte of main memory, other address
    mem_watch_set(0x06800010);
    mem_write8(0x06800012, 0x5A);  // stores nothing, still reported
    mem_write16(0x06800010, 0x1234);
    mem_watch_set(0x027E0010);
    mem_write32(0x027E0010, 9);  // DTCM, not main memory
    std::string out = testing::internal::GetCapturedStderr();
    const char *regs =
        "      r0-r7 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
        "r8-r13 00000000 00000000 00000000 00000000 00000000 00000000\n";
    std::string head = " fn 02000100 02000000 02000f00 02000e00 lr 00000000\n";
    EXPECT_EQ(out, "watch f7 02400010 <- 00000003 (4)" + head + regs +
                       "watch f7 06800012 <- 0000005a (1)" + head + regs +
                       "watch f7 06800010 <- 00001234 (2)" + head + regs);
    EXPECT_EQ(host_load32(machine.vram[0] + 0x10), 0x1234u);
    EXPECT_EQ(host_load32(dtcm_mem + 0x10), 9u);
}

TEST_F(Watch, LowBitsOfTheWatchAddressAreIgnored) {
    mem_watch_set(0x02000022);
    EXPECT_EQ(watch_addr, 0x02000020u);
}

TEST_F(Watch, QuietBelowLogLevelZero) {
    log_level = -1;
    mem_watch_set(0x02000000);
    testing::internal::CaptureStderr();
    mem_write32(0x02000000, 0xFEEDFACE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host_load32(main_ram), 0xFEEDFACEu);
}

TEST_F(Watch, StartsAtTheFrameOfQmWatchFrom) {
    struct Case {
        const char *from;
        u64 frame;
        bool reported;
    } cases[] = {
        {"100", 99, false},
        {"100", 100, true},
        {"100", 101, true},
        {"-5", 0, true},    // a negative value counts as 0
        {"12x", 0, true},   // so does a malformed one
        {"", 0, true},
        {"99999999999999999999999", 1000000, false},  // too large: never
        {" 3\n", 3, true},
        {" 3\n", 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "QM_WATCH_FROM=\"" << c.from << "\" frame " << c.frame);
        setenv("QM_WATCH_FROM", c.from, 1);
        mem_watch_set(0x02000100);
        sched.frame = c.frame;
        testing::internal::CaptureStderr();
        mem_write32(0x02000100, 1);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.rfind("watch f", 0) == 0, c.reported) << out;
    }
    // Read once: changing the variable later has no effect until the watch
    // is set again.
    setenv("QM_WATCH_FROM", "10", 1);
    mem_watch_set(0x02000100);
    sched.frame = 10;
    testing::internal::CaptureStderr();
    mem_write32(0x02000100, 1);
    setenv("QM_WATCH_FROM", "1000", 1);
    mem_write32(0x02000100, 2);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("<- 00000002"), std::string::npos) << out;
    unsetenv("QM_WATCH_FROM");
}

}  // namespace
