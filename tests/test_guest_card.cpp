// The guest's card layer: the card lock, start-up, the command exchange with
// the ARM7, cartridge ROM reads by CPU and DMA, backup-memory requests over
// a scripted ARM7's save image, and pull-out detection.
#include "guest_storage_fixture.h"
#include "io_recorder.h"

namespace {

constexpr u32 OWNER = StorageTest::WORK + 8;
constexpr u32 DEPTH = StorageTest::WORK + 12;
constexpr u32 KIND = StorageTest::WORK + 24;
constexpr u32 SOURCE = StorageTest::WORK + 28;
constexpr u32 DEST = StorageTest::WORK + 32;
constexpr u32 LENGTH = StorageTest::WORK + 36;
constexpr u32 DEST_RAM = 0x02100000;

u8 rom_byte(u32 i) { return (u8)(i * 13 + (i >> 9)); }

std::vector<u8> synthetic_rom() {
    std::vector<u8> v(0x20000);
    for (u32 i = 0; i < v.size(); i++) v[i] = rom_byte(i);
    return v;
}

}  // namespace

class GuestCard : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        insert_cartridge(synthetic_rom());
    }
    void init() {
        call(card_init);
        calls.clear();
    }
    void read_rom(u32 channel, u32 offset, u32 dest, u32 length, u32 async = 0, u32 callback = 0) {
        R(0) = channel;
        R(1) = offset;
        R(2) = dest;
        R(3) = length;
        stack_args({callback, 0x1234, async});
        call(card_read_rom);
        SP += 12;
    }
    // card_request(src, dst, len, no callback, sync, command, attempts, mode)
    u32 request(u32 src, u32 dst, u32 len, u32 command, u32 attempts, u32 mode) {
        R(0) = src;
        R(1) = dst;
        R(2) = len;
        R(3) = 0;
        stack_args({0, 0, command, attempts, mode});
        call(card_request);
        SP += 20;
        return R(0);
    }
    // The block commands (0xB7) sent to the card, by their ROM offset.
    static std::vector<u32> block_commands(const std::vector<std::string> &io) {
        std::vector<u32> out;
        u32 bytes[8] = {};
        for (const std::string &s : io) {
            unsigned bits, address, value;
            if (sscanf(s.c_str(), "w%u %x=%x", &bits, &address, &value) != 3) continue;
            if (address >= 0x040001A8 && address <= 0x040001AF && bits == 8) bytes[address - 0x040001A8] = value;
            if (address == 0x040001A4 && (value & 0x80000000) && bytes[0] == 0xB7)
                out.push_back(bytes[1] << 24 | bytes[2] << 16 | bytes[3] << 8 | bytes[4]);
        }
        return out;
    }
    void expect_rom_bytes(u32 dest, u32 offset, u32 length) {
        for (u32 i = 0; i < length; i++)
            ASSERT_EQ(mem_read8(dest + i), rom_byte(offset + i)) << "byte " << i << " of a read at " << std::hex << offset;
    }
};

// ---- Lock and start-up ----------------------------------------------------------------

TEST_F(GuestCard, LockNestsForOneOwnerAndKind) {
    init();
    mem_write32(CMD_BUFFER, 7);
    for (int i = 0; i < 2; i++) {
        R(0) = 0x42;
        R(1) = 1;
        call(card_lock);
    }
    EXPECT_EQ(mem_read32(OWNER), 0x42u);
    EXPECT_EQ(mem_read32(DEPTH), 2u);
    EXPECT_EQ(mem_read32(KIND), 1u);
    EXPECT_EQ(mem_read32(CMD_BUFFER), 0u);
    R(0) = 0x42;
    call(card_unlock_rom);
    EXPECT_EQ(mem_read32(OWNER), 0x42u);
    R(0) = 0x42;
    R(1) = 1;
    call(card_unlock);
    EXPECT_EQ(mem_read32(OWNER), 0xFFFFFFFDu);
    EXPECT_EQ(mem_read32(KIND), 0u);
    EXPECT_EQ(mem_read32(DEPTH), 0u);
}

TEST_F(GuestCard, LockMisuseStopsTheProgram) {
    // The game halts for good with interrupts off; the run stops with a
    // message that says what was misused.
    struct Case { u32 lock_id, lock_kind, id, kind; bool unlock; const char *message; };
    const Case cases[] = {
        {0x42, 1, 0x42, 2, false, "card_lock: lock id 66 already holds the card lock for access kind 1 and took it "
                                  "again for kind 2"},
        {0x42, 1, 0x43, 1, true, "card_unlock: lock id 67 released the card lock, which is held by another id"},
        {0x42, 1, 0x42, 2, true, "card_unlock: lock id 66 released the card lock for access kind 2, but holds it "
                                 "for kind 1"},
        {0, 0, 0x42, 1, true, "card_unlock: lock id 66 released the card lock, which is not held"},
    };
    for (const Case &c : cases) {
        SetUp();
        init();
        if (c.lock_kind != 0) {
            R(0) = c.lock_id;
            R(1) = c.lock_kind;
            call(card_lock);
        }
        R(0) = c.id;
        R(1) = c.kind;
        EXPECT_EXIT(
            {
                setenv("QM_NOCRASHFILE", "1", 1);
                ctx->r[14] = SENTINEL_LR;
                (c.unlock ? card_unlock : card_lock)(ctx);
            },
            ::testing::ExitedWithCode(2), c.message);
    }
}

TEST_F(GuestCard, StartUpCopiesTheHeaderAndStartsTheCardThread) {
    for (u32 boot_type : {0u, 2u}) {
        SetUp();
        mem_write16(0x027FFC40, (u16)boot_type);
        mem_write32(0x027FFA80, 0x5A5A5A5A);
        call(card_init);
        EXPECT_EQ(mem_read32(0x02075E60), boot_type == 2 ? 0u : 1u);
        EXPECT_EQ(mem_read32(0x027FFA80), boot_type == 2 ? 0x5A5A5A5Au : mem_read32(HEADER_SHARED));
        EXPECT_EQ(mem_read32(OWNER), 0xFFFFFFFDu);
        EXPECT_EQ(mem_read32(WORK + 40), 0xFFFFFFFFu);
        EXPECT_EQ(mem_read32(WORK + 264), 4u);
        EXPECT_EQ(mem_read32(ROM_STATE), FN_PTR(card_rom_read_cpu));
        EXPECT_EQ(calls, (std::vector<std::string>{"create 02075f24 02040b01 00000000 02076500 400 4", "wakeup 1"}));
        // A second start-up changes nothing.
        calls.clear();
        mem_write32(0x02075E60, 9);
        call(card_init);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(mem_read32(0x02075E60), 9u);
    }
}

TEST_F(GuestCard, DisabledCardAccessStopsTheProgram) {
    mem_write16(0x027FFC40, 2);
    init();
    R(0) = 0x1302;
    expect_terminate(card_identify_backup);
}

// ---- The command exchange -----------------------------------------------------------

TEST_F(GuestCard, FirstCommandIsPrecededByTheBufferAddress) {
    init();
    R(0) = 0x1302;
    call(card_identify_backup);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(sent_data(11), (std::vector<u32>{0, CMD_BUFFER, 2, 6}));
    // Later commands go out alone.
    sent.clear();
    call(card_identify_backup);
    EXPECT_EQ(sent_data(11), (std::vector<u32>{2, 6}));
}

TEST_F(GuestCard, AnswerFourRepeatsTheCommandWhileAttemptsRemain) {
    const struct { u32 attempts, sends; } cases[] = {{10, 10}, {1, 1}, {0, 1}};
    for (const auto &c : cases) {
        SetUp();
        init();
        card_result = [](int, u32 command) { return command == 6 ? 4u : 0u; };
        EXPECT_EQ(request(0, DEST_RAM, 16, 6, c.attempts, 0), 0u);
        u32 reads = 0;
        for (u32 d : card_commands) reads += d == 6;
        EXPECT_EQ(reads, c.sends) << c.attempts << " attempts";
        call(card_get_result);
        EXPECT_EQ(R(0), 4u);
    }
}

TEST_F(GuestCard, SilentArm7IsReportedNotAHang) {
    init();
    paused = true;
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 2000000;
            R(0) = 0x1302;
            ctx->r[14] = SENTINEL_LR;
            card_identify_backup(ctx);
            exit(0);
        },
        testing::ExitedWithCode(2), "waited .* for the ARM7 \\(card command answer\\)");
}

// ---- ROM reads ------------------------------------------------------------------------------

TEST_F(GuestCard, CpuReadsDeliverTheCartridgeBytes) {
    // Offsets and lengths across blocks, into aligned and unaligned RAM.
    const struct { u32 offset, dest, length; } cases[] = {
        {0x8000, DEST_RAM + 4, 4096}, {0x8010, DEST_RAM + 1, 100}, {0x81F0, DEST_RAM + 2, 32},
        {0x8200, DEST_RAM, 512},      {0x9001, DEST_RAM + 3, 1500}, {0x9000, DEST_RAM, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        insert_cartridge(synthetic_rom());
        init();
        read_rom(0xFFFFFFFF, c.offset, c.dest, c.length);
        expect_rom_bytes(c.dest, c.offset, c.length);
        EXPECT_EQ(mem_read32(CARD_STATE) & 4, 0u) << "busy after the read";
    }
}

TEST_F(GuestCard, TheBlockCacheServesReadsInsideItsBlock) {
    init();
    IoRecorder rec;
    rec.start();
    read_rom(0xFFFFFFFF, 0x8010, DEST_RAM, 100);
    read_rom(0xFFFFFFFF, 0x8080, DEST_RAM + 0x200, 16);
    read_rom(0xFFFFFFFF, 0x81F0, DEST_RAM + 0x400, 32);
    read_rom(0xFFFFFFFF, 0x9000, DEST_RAM + 0x600, 0);
    const auto io = rec.stop();
    EXPECT_EQ(block_commands(io), (std::vector<u32>{0x8000, 0x8200}));
    EXPECT_EQ(mem_read32(ROM_STATE + 8), 0x8200u);
    expect_rom_bytes(DEST_RAM, 0x8010, 100);
    expect_rom_bytes(DEST_RAM + 0x200, 0x8080, 16);
    expect_rom_bytes(DEST_RAM + 0x400, 0x81F0, 32);
    // Whole aligned blocks into word-aligned RAM bypass the cache.
    rec.start();
    read_rom(0xFFFFFFFF, 0xA000, DEST_RAM + 4, 1024);
    EXPECT_EQ(block_commands(rec.stop()), (std::vector<u32>{0xA000, 0xA200}));
    EXPECT_EQ(mem_read32(ROM_STATE + 8), 0x8200u);
}

TEST_F(GuestCard, CacheTagStartsInvalid) {
    // Whatever memory holds where the tag lives must not pass for a cached
    // block: the first read goes to the card.
    mem_write32(ROM_STATE + 8, 0x8000);
    for (u32 i = 0; i < 512; i++) mem_write8(ROM_STATE + 32 + i, 0xEE);
    init();
    read_rom(0xFFFFFFFF, 0x8010, DEST_RAM, 64);
    expect_rom_bytes(DEST_RAM, 0x8010, 64);
}

TEST_F(GuestCard, AsynchronousReadRunsOnTheCardThreadAndCallsBack) {
    init();
    static u32 callback_argument;
    callback_argument = 0;
    dispatch_register_host(0x02FF0000, 1, [](CpuContext *c) { callback_argument = c->r[0]; });
    read_rom(0xFFFFFFFF, 0x8100, DEST_RAM + 1, 700, 1, 0x02FF0001);
    EXPECT_EQ(mem_read32(CARD_STATE) & 0xC, 0xCu) << "handed to the card thread";
    EXPECT_EQ(mem_read32(WORK + 64), FN_PTR(card_rom_read_task));
    run_card_thread();
    EXPECT_EQ(callback_argument, 0x1234u);
    EXPECT_EQ(mem_read32(CARD_STATE) & 0xC, 0u);
    expect_rom_bytes(DEST_RAM + 1, 0x8100, 700);
}

TEST_F(GuestCard, DmaReadMovesWholeBlocksInTheCardInterrupt) {
    init();
    IoRecorder rec;
    rec.start();
    read_rom(0, 0x8000, DEST_RAM, 4096);
    const auto io = rec.stop();
    EXPECT_EQ(block_commands(io).size(), 8u);
    expect_rom_bytes(DEST_RAM, 0x8000, 4096);
    EXPECT_EQ(mem_read32(0x04000210) & (1u << 19), 0u) << "card interrupt left enabled";
    EXPECT_EQ(mem_read32(CARD_STATE) & 4, 0u);
    // Destinations that do not suit DMA take the CPU path.
    for (u32 dest : {DEST_RAM + 4, 0x027E0000u, 0x01FF8000u}) {
        irq_handlers.clear();
        read_rom(0, 0x8000, dest, 512);
        EXPECT_TRUE(irq_handlers.empty()) << std::hex << dest;
        expect_rom_bytes(dest, 0x8000, 512);
    }
}

// ---- Pull-out ------------------------------------------------------------------------

TEST_F(GuestCard, DifferentChipIdShutsDown) {
    init();
    card_chip_id_set(CHIP_ID + 0x100);
    R(0) = 0xFFFFFFFF;
    R(1) = 0x8000;
    R(2) = DEST_RAM;
    R(3) = 4;
    stack_args({0, 0, 0});
    expect_terminate(card_read_rom);
    EXPECT_EQ(mem_read32(0x02076740), 1u);
    std::vector<std::string> stops;
    for (const auto &s : calls)
        if (s.rfind("dma_stop", 0) == 0) stops.push_back(s);
    EXPECT_EQ(stops, (std::vector<std::string>{"dma_stop 0", "dma_stop 1", "dma_stop 2", "dma_stop 3"}));
    step();
    EXPECT_EQ(sent_data(14), (std::vector<u32>{1}));
}

TEST_F(GuestCard, PullOutNoticeOtherThanRemovalStops) {
    init();
    R(0) = 14;
    R(1) = 0x12;
    R(2) = 0;
    expect_terminate(card_pullout_receive);
    EXPECT_EQ(mem_read32(0x02076740), 0u);
    // Equal chip IDs change nothing.
    R(0) = CHIP_ID;
    call(card_check_chip_id);
    EXPECT_EQ(mem_read32(0x02076740), 0u);
}

// ---- Backup memory -----------------------------------------------------------------------

TEST_F(GuestCard, BackupTypesGiveTheirDeviceParameters) {
    init();
    R(0) = 0x1302;
    call(card_backup_setup);
    const u32 b = CMD_BUFFER;
    EXPECT_EQ(mem_read32(b + 24), 524288u);
    EXPECT_EQ(mem_read32(b + 28), 65536u);
    EXPECT_EQ(mem_read32(b + 32), 256u);
    EXPECT_EQ(mem_read32(b + 36), 3u);
    EXPECT_EQ(mem_read32(b + 40), 5u);
    EXPECT_EQ(mem_read32(b + 44), 25u);
    EXPECT_EQ(mem_read32(b + 48), 300u);
    EXPECT_EQ(mem_read32(b + 60), 5000u);
    EXPECT_EQ(mem_read32(b + 68), 300u);
    EXPECT_EQ(mem_read8(b + 72), 0xFFu);
    EXPECT_EQ(mem_read32(b + 76), 0xFFFu);
    const struct { u32 type, capacity, erase, commands, byte, result; } cases[] = {
        {0x0901, 512, 16, 0x37F, 0xF0, 0},      {0x1001, 65536, 128, 0x37F, 0x00, 0},
        {0x1502, 2 << 20, 65536, 0x1FFF, 0, 0}, {0x1702, 8 << 20, 65536, 0x1B7F, 0, 0},
        {0x0F03, 32768, 32768, 0x37F, 0, 0},    {0x0902, 0, 0, 0x3F, 0xFF, 3},
        {0x2004, 0, 0, 0x3F, 0xFF, 3},
    };
    for (const auto &c : cases) {
        mem_write32(b, 0);
        R(0) = c.type;
        call(card_backup_setup);
        EXPECT_EQ(mem_read32(b + 24), c.capacity) << std::hex << c.type;
        EXPECT_EQ(mem_read32(b + 28), c.erase) << std::hex << c.type;
        EXPECT_EQ(mem_read32(b + 76), c.commands) << std::hex << c.type;
        EXPECT_EQ(mem_read8(b + 72), c.byte) << std::hex << c.type;
        EXPECT_EQ(mem_read32(b), c.result) << std::hex << c.type;
        EXPECT_EQ(mem_read32(b + 4), c.result ? 0 : c.type) << std::hex << c.type;
    }
}

TEST_F(GuestCard, BackupWritesAndReadsThroughTheArm7) {
    init();
    R(0) = 0x1302;
    call(card_identify_backup);
    ASSERT_EQ(R(0), 1u);
    std::vector<u8> data(600);
    for (u32 i = 0; i < data.size(); i++) data[i] = (u8)(i * 3 + 1);
    put_bytes(DEST_RAM, data);
    card_commands.clear();
    sent.clear();
    EXPECT_EQ(request(DEST_RAM, 0x3F200, 600, 7, 10, 2), 1u);
    EXPECT_EQ(sent_data(11), (std::vector<u32>{7, 9, 7, 9, 7, 9}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), save.begin() + 0x3F200));
    EXPECT_EQ(mem_read32(LENGTH), 0u);
    // Read back into unaligned RAM.
    EXPECT_EQ(request(0x3F200, DEST_RAM + 0x1001, 600, 6, 1, 0), 1u);
    EXPECT_EQ(get_bytes(DEST_RAM + 0x1001, 600), data);
}

TEST_F(GuestCard, FailedSecondChunkLeavesTheFirstDelivered) {
    init();
    for (u32 i = 0; i < 600; i++) save[0x1000 + i] = (u8)(i ^ 0x5A);
    for (u32 i = 0; i < 600; i++) mem_write8(DEST_RAM + i, 0);
    card_result = [](int n, u32 command) { return command == 6 && n == 2 ? 5u : 0u; };  // 0: command 0, 1: first read
    EXPECT_EQ(request(0x1000, DEST_RAM, 600, 6, 1, 0), 0u);
    for (u32 i = 0; i < 600; i++) EXPECT_EQ(mem_read8(DEST_RAM + i), i < 256 ? (u8)(i ^ 0x5A) : 0u) << i;
    EXPECT_EQ(mem_read32(SOURCE), 0x1100u);
    EXPECT_EQ(mem_read32(DEST), DEST_RAM + 256);
    EXPECT_EQ(mem_read32(LENGTH), 344u);
    call(card_get_result);
    EXPECT_EQ(R(0), 5u);
    EXPECT_EQ(mem_read32(CARD_STATE) & 4, 0u);
}

TEST_F(GuestCard, EraseUnitChunks) {
    init();
    R(0) = 0x1302;
    call(card_identify_backup);
    // Mode 3: chunks of the erase unit, addresses only.
    std::vector<std::pair<u32, u32>> seen;
    script = [&](const PeerWord &w) {
        if (w.tag == 11 && w.data == 11)
            seen.push_back({mem_read32(CMD_BUFFER + 12), mem_read32(CMD_BUFFER + 20)});
        mem_write32(CMD_BUFFER, 0);
        reply(11, w.data, 1);
    };
    EXPECT_EQ(request(0x20000, 0x40000, 131072, 11, 1, 3), 1u);
    EXPECT_EQ(seen, (std::vector<std::pair<u32, u32>>{{0x20000, 65536}, {0x30000, 65536}}));
    // Through the bounce buffer (modes 0-2) a chunk never outgrows the
    // buffer: the rest of the work area stays as it was.
    seen.clear();
    const u32 after = BOUNCE + 256;
    for (u32 i = 0; i < 64; i++) mem_write8(after + i, 0xA5);
    for (u32 i = 0; i < 1024; i++) mem_write8(DEST_RAM + i, (u8)i);
    std::vector<u32> lengths;
    script = [&](const PeerWord &w) {
        lengths.push_back(mem_read32(CMD_BUFFER + 20));
        mem_write32(CMD_BUFFER, 0);
        reply(11, w.data, 1);
    };
    EXPECT_EQ(request(DEST_RAM, 0x50000, 1024, 11, 1, 1), 1u);
    EXPECT_EQ(lengths, (std::vector<u32>{256, 256, 256, 256}));
    for (u32 i = 0; i < 64; i++) EXPECT_EQ(mem_read8(after + i), 0xA5u) << i;
}
