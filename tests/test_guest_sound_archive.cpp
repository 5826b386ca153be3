// The sound archive and the sound-data loaders over a synthetic archive
// file, with the scripted sound driver taking the invalidations.
#include <set>
#include <vector>
#include "guest_sound_archive.h"
#include "guest_sound_driver.h"

namespace {

using namespace sound_archive;

const u32 ARCHIVE = 0x02210000, PATH = 0x02210200, HEAP_AREA = 0x02100000, HEAP_SIZE = 0x40000;
const u32 RESULT = 0x02210300, IMAGE = 0x02140000;
const u32 CURRENT = 0x027E05E4;

// File ids of the synthetic archive.
enum : u32 { F_SEQ, F_BANK0, F_WAVES_WHOLE, F_WAVES_SINGLY, F_BANK1, F_SEQ_ARC };

Bytes player_info(u8 count, u16 channels, u32 heap_size) {
    Bytes r(8, 0);
    r[0] = count;
    put16(r, 2, channels);
    put32(r, 4, heap_size);
    return r;
}

Bytes make_archive(bool symbols = false) {
    Builder b;
    b.add_file(Builder::seq_file(40, 0xA0));
    b.add_file(Builder::bank_file({}));
    b.add_file(Builder::wave_arc_file({16, 20}));
    b.add_file(Builder::wave_arc_file({12, 8, 20}));
    b.add_file(Builder::bank_file({{0, 0}, {2, 0}, {1, 1}, {0, 0}}));
    b.add_file(Builder::seq_arc_file({{0, 0, 100, 1, 60, 2}, {0xFFFFFFFF, 0, 0, 0, 0, 0}, {8, 1, 90, 2, 70, 3}}));
    b.record(SEQ, 0, Builder::seq_info(F_SEQ, 0, 100, 1, 64, 0));
    b.record(SEQ, 1, Builder::seq_info(F_SEQ, 1, 100, 1, 64, 0));
    b.record(SEQ, 2, Builder::seq_info(F_SEQ, 2, 100, 1, 64, 0));
    b.record(SEQ, 3, {});
    b.record(SEQ_ARC, 0, Builder::word(F_SEQ_ARC));
    b.record(BANK, 0, Builder::bank_info(F_BANK0, 0));
    b.record(BANK, 1, Builder::bank_info(F_BANK1, 1, 0));
    b.record(BANK, 2, {});
    b.record(BANK, 3, Builder::bank_info(F_BANK0, 0, 9));
    b.record(BANK, 4, Builder::bank_info(F_BANK0, 0xFFFF));
    b.record(WAVE_ARC, 0, Builder::word(F_WAVES_WHOLE));
    b.record(WAVE_ARC, 1, Builder::word(F_WAVES_SINGLY | (1u << 24)));
    b.record(LOAD_GROUP, 0, Builder::load_group({{0, 255, 0}, {7, 255, 0}, {2, 255, 1}}));
    b.record(LOAD_GROUP, 1, Builder::load_group({{3, 255, 0}, {1, 255, 0}, {1, 255, 3}, {0, 255, 1}}));
    b.record(SEQ, 4, Builder::seq_info(F_SEQ, 0, 90, 5, 64, 1));
    b.record(PLAYER, 0, player_info(2, 0x00F0, 0x400));
    b.record(PLAYER, 1, player_info(3, 0x0F00, 0));
    b.record(PLAYER, 4, player_info(1, 0, 0x100000));
    b.table_present[STREAM_CHANNELS] = false;
    if (symbols) b.symbols = Bytes(24, 0x5E);
    return b.build();
}

class SoundArchive : public SoundDriverTest {
protected:
    Bytes file;
    u32 heap = 0;

    void SetUp() override {
        SoundDriverTest::SetUp();
        file = make_archive();
        FileStandIns::install(file);
        write_path(FileStandIns::path);
        heap = fn(snd_heap_create, {HEAP_AREA, HEAP_SIZE});
        fn(snd_init);
        driver.step();
    }
    void write_path(const std::string &p) {
        for (size_t i = 0; i <= p.size(); i++) mem_write8(PATH + (u32)i, i < p.size() ? (u8)p[i] : 0);
    }
    u32 fn(GuestFn f, std::initializer_list<u32> args = {}, std::initializer_list<u32> stack = {}) {
        return call_with(f, args, stack);
    }
    void open() { ASSERT_NE(fn(snd_arc_open, {ARCHIVE, PATH, heap, 0}), 0u); }
    u32 fat_address(u32 id) { return fn(snd_arc_file_address, {id}); }
    u32 bytes_read() const {
        u32 n = 0;
        for (const auto &r : FileStandIns::reads) n += r[1];
        return n;
    }
    // The file's bytes as they lie in the archive.
    bool holds_file(u32 address, u32 id) {
        const u32 fat = mem_read32(ARCHIVE + 132) + 12 + 16 * id;
        const u32 off = mem_read32(fat), size = mem_read32(fat + 4);
        for (u32 i = 0; i < size; i++)
            if (mem_read8(address + i) != file[off + i]) return false;
        return true;
    }
};

TEST_F(SoundArchive, OpeningLoadsWhatItIsAskedFor) {
    struct Case {
        const char *path;
        bool with_heap, symbols, in_file;
        u32 ok;
    };
    const Case cases[] = {
        {"sound_data.sar", false, true, false, 1},
        {"sound_data.sar", true, true, false, 1},   // no symbol block in the file
        {"sound_data.sar", true, true, true, 1},
        {"sound_data.sar", true, false, true, 1},
        {"missing.sar", true, true, true, 0},
    };
    u32 area = 0x02180000;
    for (const Case &c : cases) {
        file = make_archive(c.in_file);
        FileStandIns::install(file);
        write_path(c.path);
        mem_write32(CURRENT, 0x1234);
        // Each case in a heap of its own.
        const u32 h = c.with_heap ? fn(snd_heap_create, {area, 0x8000}) : 0;
        area += 0x8000;
        EXPECT_EQ(fn(snd_arc_open, {ARCHIVE, PATH, h, c.symbols}) != 0, c.ok == 1) << c.path;
        if (!c.ok) {
            EXPECT_EQ(mem_read32(CURRENT), 0x1234u);
            continue;
        }
        EXPECT_EQ(mem_read32(CURRENT), ARCHIVE);
        EXPECT_EQ(mem_read32(ARCHIVE + 48), 1u);
        for (u32 k = 0; k < 48; k += 4) EXPECT_EQ(mem_read32(ARCHIVE + k), *(const u32 *)&file[k]);
        const u32 info = mem_read32(ARCHIVE + 140), fat = mem_read32(ARCHIVE + 132);
        EXPECT_EQ(info != 0, c.with_heap);
        EXPECT_EQ(fat != 0, c.with_heap);
        EXPECT_EQ(mem_read32(ARCHIVE + 136) != 0, c.with_heap && c.symbols && c.in_file);
        if (c.with_heap) {
            EXPECT_EQ(mem_read32(info + 8), *(const u32 *)&file[48 + 8]);
            EXPECT_EQ(mem_read32(fat + 8), 6u);
        }
    }
}

TEST_F(SoundArchive, LookupsAndFileAccess) {
    open();
    const u32 info = mem_read32(ARCHIVE + 140);
    struct Case {
        GuestFn f;
        u32 n;
        bool found;
    };
    const Case cases[] = {
        {snd_arc_seq_info, 0, true},         {snd_arc_seq_info, 2, true},          {snd_arc_seq_info, 3, false},
        {snd_arc_seq_info, 5, false},        {snd_arc_seq_info, 0xFFFFFFFF, false}, {snd_arc_bank_info, 3, true},
        {snd_arc_bank_info, 2, false},       {snd_arc_wave_arc_info, 1, true},     {snd_arc_seq_arc_info, 0, true},
        {snd_arc_player_info, 0, true},      {snd_arc_player_info, 2, false},      {snd_arc_load_group_info, 1, true},   {snd_arc_stream_channels, 0, false},
        {snd_arc_stream_info, 0, false},
    };
    for (const Case &c : cases) {
        const u32 r = fn(c.f, {c.n});
        EXPECT_EQ(r != 0, c.found) << c.n;
        if (r) EXPECT_GT(r, info);
    }
    EXPECT_EQ(mem_read32(fn(snd_arc_seq_info, {1})), F_SEQ);
    EXPECT_EQ(mem_read16(fn(snd_arc_seq_param, {1})), 1u);
    EXPECT_EQ(fn(snd_arc_seq_param, {3}), 0u);

    EXPECT_EQ(fn(snd_arc_file_size, {F_SEQ}), 40u);
    EXPECT_EQ(fn(snd_arc_file_size, {6}), 0u);
    EXPECT_EQ(fn(snd_arc_file_offset, {6}), 0u);
    EXPECT_EQ(fn(snd_arc_file_address, {6}), 0u);

    // Reads stop at the file's end; an id past the FAT reads nothing.
    const u32 off = fn(snd_arc_file_offset, {F_SEQ});
    FileStandIns::reads.clear();
    EXPECT_EQ(fn(snd_arc_read_file, {F_SEQ, RESULT, 100, 30}), 10u);
    EXPECT_EQ(FileStandIns::reads.back(), (std::array<u32, 2>{off + 30, 10}));
    const int seeks = FileStandIns::seeks;
    EXPECT_EQ(fn(snd_arc_read_file, {6, RESULT, 4, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(FileStandIns::seeks, seeks);

    fn(snd_arc_get_file_ref, {RESULT});
    EXPECT_EQ(mem_read32(RESULT), FileStandIns::FS_ARCHIVE);
    EXPECT_EQ(mem_read32(RESULT + 4), FileStandIns::FILE_ID);
    EXPECT_EQ(fn(snd_arc_set_current, {0x5678}), ARCHIVE);
    EXPECT_EQ(fn(snd_arc_get_current), 0x5678u);
}

TEST_F(SoundArchive, LoaderCodes) {
    open();
    struct Case {
        const char *what;
        GuestFn f;
        u32 n, flags;
        bool with_heap;
        u32 code;
    };
    const Case cases[] = {
        {"no load group", snd_arc_load_group, 5, 0, true, 1},
        {"no sequence", snd_arc_load_seq, 3, 255, true, 2},
        {"no sequence archive", snd_arc_load_seq_arc, 1, 255, true, 3},
        {"no bank", snd_arc_load_bank, 2, 255, true, 4},
        {"sequence without bank", snd_arc_load_seq, 2, 255, true, 4},
        {"no wave archive for a slot", snd_arc_load_bank, 3, 255, true, 5},
        {"no wave archive", snd_arc_load_wave_arc, 2, 255, true, 5},
        {"sequence file", snd_arc_load_seq, 0, 1, false, 6},
        {"sequence archive file", snd_arc_load_seq_arc, 0, 8, false, 7},
        {"bank file", snd_arc_load_bank, 0, 2, false, 8},
        {"sequence's bank file", snd_arc_load_seq, 0, 255, false, 8},
        {"wave archive", snd_arc_load_wave_arc, 0, 4, false, 9},
        {"wave table", snd_arc_load_wave_arc, 1, 4, false, 9},
        {"only looked up", snd_arc_load_seq, 0, 0, false, 0},
    };
    fn(snd_heap_save_state, {heap});
    for (const Case &c : cases) {
        // Nothing recorded from the case before.
        fn(snd_heap_load_state, {heap, 1});
        mem_write32(RESULT, 0xEEEEEEEE);
        const u32 code = c.f == snd_arc_load_group ? fn(c.f, {c.n, c.with_heap ? heap : 0})
                                                   : fn(c.f, {c.n, c.flags, c.with_heap ? heap : 0, 1}, {RESULT});
        EXPECT_EQ(code, c.code) << c.what;
        if (c.f != snd_arc_load_group) EXPECT_EQ(mem_read32(RESULT), code == 0 ? 0u : 0xEEEEEEEEu) << c.what;
    }
    EXPECT_EQ(fn(snd_arc_load_group_simple, {5, heap}), 0u);
    EXPECT_EQ(fn(snd_arc_load_seq_simple, {3, heap}), 0u);
    EXPECT_EQ(fn(snd_arc_load_bank_simple, {4, heap}), 1u) << "a bank without wave archives";
}

TEST_F(SoundArchive, ASequenceWithItsBankAndWaveArchiveLoadsOnce) {
    open();
    EXPECT_EQ(fn(snd_arc_load_seq, {0, 255, heap, 1}, {RESULT}), 0u);
    const u32 seq = mem_read32(RESULT);
    EXPECT_EQ(seq, fat_address(F_SEQ));
    EXPECT_TRUE(holds_file(seq, F_SEQ));
    const u32 bank = fat_address(F_BANK0), waves = fat_address(F_WAVES_WHOLE);
    ASSERT_NE(bank, 0u);
    ASSERT_NE(waves, 0u);
    for (u32 i = 0; i < 16; i++) ASSERT_EQ(mem_read8(waves + 68 + i), 0x10u) << "wave 0 in place";
    EXPECT_EQ(mem_read32(bank + 24), waves) << "slot 0 attached";
    EXPECT_EQ(mem_read32(waves + 24), bank + 24);
    EXPECT_EQ(mem_read32(seq - 32 + 8), 40u + 32) << "file size + 32 requested";

    // Loaded again: nothing is read, the recorded copy is the result.
    const u32 read = bytes_read();
    const u32 level = fn(snd_heap_get_level, {heap});
    EXPECT_EQ(fn(snd_arc_load_seq_simple, {0, heap}), 1u);
    EXPECT_EQ(bytes_read(), read);
    EXPECT_EQ(fn(snd_heap_get_level, {heap}), level);

    // Without the record flag the copy is private to its block.
    EXPECT_EQ(fn(snd_arc_load_seq_arc, {0, 8, heap, 0}, {RESULT}), 0u);
    const u32 arc = mem_read32(RESULT);
    EXPECT_NE(arc, 0u);
    EXPECT_EQ(fat_address(F_SEQ_ARC), 0u);
    EXPECT_EQ(mem_read32(arc - 32 + 16), 0u) << "no archive to forget it in";
}

TEST_F(SoundArchive, SequenceOnlyLeavesTheBankOut) {
    open();
    EXPECT_EQ(fn(snd_arc_load_seq, {0, 1, heap, 1}, {RESULT}), 0u);
    EXPECT_NE(mem_read32(RESULT), 0u);
    EXPECT_EQ(fat_address(F_BANK0), 0u);
    EXPECT_EQ(fat_address(F_WAVES_WHOLE), 0u);
}

TEST_F(SoundArchive, SinglyLoadedWavesFollowTheBankSlot) {
    open();
    EXPECT_EQ(fn(snd_arc_load_bank, {1, 255, heap, 1}, {RESULT}), 0u);
    const u32 bank = mem_read32(RESULT);
    const u32 table = fat_address(F_WAVES_SINGLY);
    ASSERT_NE(table, 0u);
    EXPECT_EQ(mem_read32(table + 56), 3u);
    // Slot 0 of bank 1 is wave archive 1; its regions use waves 0 and 2.
    const u32 w0 = mem_read32(table + 60), w1 = mem_read32(table + 64), w2 = mem_read32(table + 68);
    EXPECT_NE(w0, 0u);
    EXPECT_EQ(w1, 0u) << "a wave of slot 1 only";
    EXPECT_NE(w2, 0u);
    const u32 base = fn(snd_arc_file_offset, {F_WAVES_SINGLY});
    const u32 offsets[3] = {mem_read32(table + 72), mem_read32(table + 76), mem_read32(table + 80)};
    EXPECT_EQ(offsets[0], 72u);
    for (u32 i = 0; i < 12; i++) ASSERT_EQ(mem_read8(w0 + i), 0x10u);
    for (u32 i = 0; i < 20; i++) ASSERT_EQ(mem_read8(w2 + i), 0x12u);
    EXPECT_EQ(mem_read32(w2 - 32 + 8), 20u + 32) << "the last wave runs to the file size";
    EXPECT_EQ(mem_read32(w2 - 32 + 16), table);
    EXPECT_EQ(mem_read32(w2 - 32 + 20), 2u);
    // Wave 0 was named twice and read once.
    int reads_of_w0 = 0;
    for (const auto &r : FileStandIns::reads) reads_of_w0 += r[0] == base + offsets[0];
    EXPECT_EQ(reads_of_w0, 1);
    // Slot 1 is wave archive 0, whole.
    EXPECT_EQ(mem_read32(bank + 24), table);
    EXPECT_EQ(mem_read32(bank + 32), fat_address(F_WAVES_WHOLE));
}

TEST_F(SoundArchive, ReleasesForgetAndInvalidate) {
    open();
    fn(snd_heap_save_state, {heap});
    EXPECT_EQ(fn(snd_arc_load_group, {0, heap}), 0u);
    EXPECT_EQ(fn(snd_arc_load_bank, {1, 255, heap, 1}), 0u);
    const u32 seq = fat_address(F_SEQ), table = fat_address(F_WAVES_SINGLY), bank1 = fat_address(F_BANK1);
    const u32 w0 = mem_read32(table + 60), waves = fat_address(F_WAVES_WHOLE);
    ASSERT_NE(seq, 0u);
    const size_t lists = driver.lists.size();
    fn(snd_heap_load_state, {heap, 1});
    for (u32 id : {F_SEQ, F_BANK0, F_WAVES_WHOLE, F_WAVES_SINGLY, F_BANK1}) EXPECT_EQ(fat_address(id), 0u) << id;
    EXPECT_NE(mem_read32(ARCHIVE + 140), 0u) << "the info block lies below the level";
    ASSERT_EQ(driver.lists.size(), lists + 1);
    EXPECT_EQ(driver.in_flight(), 0u) << "waited for";
    std::set<std::array<u32, 3>> ranges;
    for (const auto &r : driver.lists.back().records) ranges.insert({r.code, r.arg[0], r.arg[1]});
    EXPECT_TRUE(ranges.count({30, seq, seq + 40 + 32}));
    EXPECT_TRUE(ranges.count({31, bank1, bank1 + (u32)Builder::bank_file({{0, 0}, {2, 0}, {1, 1}, {0, 0}}).size() + 32}));
    EXPECT_TRUE(ranges.count({32, w0, w0 + 12 + 32}));
    EXPECT_TRUE(ranges.count({32, waves, waves + fn(snd_arc_file_size, {F_WAVES_WHOLE}) + 32}));
    // The next load reads again.
    const u32 read = bytes_read();
    EXPECT_EQ(fn(snd_arc_load_seq_simple, {0, heap}), 1u);
    EXPECT_GT(bytes_read(), read);

    // Back below the archive's own blocks.
    fn(snd_heap_clear, {heap});
    EXPECT_EQ(mem_read32(ARCHIVE + 140), 0u);
    EXPECT_EQ(mem_read32(ARCHIVE + 132), 0u);
}

TEST_F(SoundArchive, ALoadGroupStopsAtItsFirstFailure) {
    open();
    EXPECT_EQ(fn(snd_arc_load_group, {1, heap}), 5u);
    EXPECT_NE(fat_address(F_SEQ_ARC), 0u);
    EXPECT_NE(fat_address(F_BANK0), 0u);
    EXPECT_EQ(fat_address(F_SEQ), 0u) << "the item after the failure";
    EXPECT_EQ(fn(snd_arc_load_group_simple, {0, heap}), 1u);
}

TEST_F(SoundArchive, AnArchiveInMemoryIsLoadedAlready) {
    for (size_t i = 0; i < file.size(); i++) mem_write8(IMAGE + (u32)i, file[i]);
    fn(snd_arc_init_in_memory, {ARCHIVE, IMAGE});
    EXPECT_EQ(mem_read32(CURRENT), ARCHIVE);
    EXPECT_EQ(mem_read32(ARCHIVE + 48), 0u);
    EXPECT_EQ(mem_read32(ARCHIVE + 140), IMAGE + 48);
    EXPECT_EQ(mem_read32(ARCHIVE + 136), 0u);
    for (u32 id = 0; id < 6; id++) EXPECT_EQ(fat_address(id), IMAGE + fn(snd_arc_file_offset, {id})) << id;
    FileStandIns::reads.clear();
    EXPECT_EQ(fn(snd_arc_load_group, {0, heap}), 0u);
    EXPECT_EQ(fn(snd_arc_load_seq_arc, {0, 255, heap, 1}), 0u);
    EXPECT_TRUE(FileStandIns::reads.empty());

    // Sequence-archive entries: parameters of filled entries only.
    const u32 image = fat_address(F_SEQ_ARC);
    const u32 p0 = fn(snd_arc_seq_arc_param, {0, 0});
    EXPECT_EQ(p0, image + 32 + 4);
    EXPECT_EQ(mem_read8(p0 + 4), 60u);
    EXPECT_EQ(fn(snd_arc_seq_arc_param, {0, 1}), 0u) << "an empty entry";
    EXPECT_EQ(mem_read8(fn(snd_arc_seq_arc_param, {0, 2}) + 5), 3u);
    EXPECT_EQ(fn(snd_arc_seq_arc_param, {0, 3}), 0u) << "past the count";
    EXPECT_EQ(fn(snd_arc_seq_arc_param, {1, 0}), 0u) << "no such archive";
}

// ---- Starting sounds ------------------------------------------------------------------

const u32 HANDLE = 0x02210400, FREE_LIST = 0x020604B8, GROUPS = 0x020604D0;

class SoundStart : public SoundArchive {
protected:
    void SetUp() override {
        SoundArchive::SetUp();
        fn(snd_players_init);
        open();
    }
    // The prepare command the driver got last: {player, data, offset, bank}.
    std::array<u32, 4> last_prepare() {
        fn(snd_flush_commands, {1});
        driver.step();
        const auto r = driver.records_of(2);
        return r.empty() ? std::array<u32, 4>{} : r.back().arg;
    }
};

TEST_F(SoundStart, PlayerGroupsFromTheArchive) {
    // Heap 0: limits and channel masks only.
    EXPECT_EQ(fn(snd_arc_setup_player_groups, {0}), 1u);
    EXPECT_EQ(mem_read32(GROUPS + 24), 2u);
    EXPECT_EQ(mem_read32(GROUPS + 28), 0xF0u);
    EXPECT_EQ(mem_read32(GROUPS + 36 + 24), 3u);
    EXPECT_EQ(mem_read32(GROUPS + 36 * 2 + 24), 1u) << "no record: the default";
    EXPECT_EQ(mem_read16(GROUPS + 12 + 8), 0u);
    // With the heap: two group heaps for group 0; group 4's do not fit.
    EXPECT_EQ(fn(snd_arc_setup_player_groups, {heap}), 0u);
    EXPECT_EQ(mem_read16(GROUPS + 12 + 8), 2u);
}

TEST_F(SoundStart, ASequenceLoadedByItsGroupReadsNothing) {
    EXPECT_EQ(fn(snd_arc_load_group, {0, heap}), 0u);
    FileStandIns::reads.clear();
    EXPECT_EQ(fn(snd_arc_start_seq, {HANDLE, 0}), 1u);
    EXPECT_TRUE(FileStandIns::reads.empty());
    const u32 p = mem_read32(HANDLE);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(fn(snd_handle_get_seq_number, {HANDLE}), 0u);
    EXPECT_EQ(mem_read8(p + 64), 100u) << "the record's volume";
    const u32 seq = fat_address(F_SEQ);
    EXPECT_EQ(last_prepare(), (std::array<u32, 4>{mem_read8(p + 60), seq + 28, 0, fat_address(F_BANK0)}));
    const auto prio = driver.records_of(6).back().arg;
    EXPECT_EQ(prio[1], 4u);
    EXPECT_EQ(prio[2], 1u) << "the record's channel priority";
}

TEST_F(SoundStart, MissingDataGoesIntoTheGroupHeapOrTheSoundIsRefused) {
    // Group 1 has no group heaps: nothing can be loaded, no player stays.
    EXPECT_EQ(fn(snd_arc_start_seq, {HANDLE, 4}), 0u);
    EXPECT_EQ(mem_read32(HANDLE), 0u);
    EXPECT_EQ(mem_read16(FREE_LIST + 8), 16u);

    // Group 0 has: the data is loaded there, unrecorded.
    ASSERT_EQ(fn(snd_group_create_heap, {0, heap, 0x800}), 1u);
    const u32 gh = mem_read32(GROUPS + 12);
    EXPECT_EQ(fn(snd_arc_start_seq, {HANDLE, 0}), 1u);
    const u32 p = mem_read32(HANDLE);
    EXPECT_EQ(mem_read32(p + 8), gh);
    EXPECT_EQ(fat_address(F_SEQ), 0u);
    EXPECT_EQ(fat_address(F_BANK0), 0u);
    const auto prep = last_prepare();
    const u32 inner = mem_read32(gh + 8);
    EXPECT_GT(prep[1], inner);
    EXPECT_LT(prep[1], inner + 0x800);
    EXPECT_NE(prep[3], 0u);

    // The next sound of the group takes the heap over: the old data is
    // released and invalidated in the driver before it is reused.
    const size_t lists = driver.lists.size();
    EXPECT_EQ(fn(snd_arc_start_seq, {HANDLE + 4, 0}), 1u);
    bool invalidated = false;
    for (size_t i = lists; i < driver.lists.size(); i++)
        for (const auto &r : driver.lists[i].records) invalidated |= r.code == 30 && r.arg[0] < prep[1] && prep[1] < r.arg[1];
    EXPECT_TRUE(invalidated);
    EXPECT_TRUE(driver.violations.empty());
}

TEST_F(SoundStart, SoundEffectsNeedTheirArchiveInMemory) {
    FileStandIns::reads.clear();
    EXPECT_EQ(fn(snd_arc_start_arc_seq, {HANDLE, 0, 0}), 0u);
    EXPECT_TRUE(FileStandIns::reads.empty());
    EXPECT_EQ(fn(snd_arc_load_group, {1, heap}), 5u);  // loads the sequence archive and bank 0
    const u32 image = fat_address(F_SEQ_ARC);
    ASSERT_NE(image, 0u);
    EXPECT_EQ(fn(snd_arc_start_arc_seq, {HANDLE, 0, 1}), 0u) << "an empty entry";
    EXPECT_EQ(fn(snd_arc_start_arc_seq, {HANDLE, 0, 0}), 1u);
    const u32 p = mem_read32(HANDLE);
    EXPECT_EQ(mem_read16(p + 52), 2u);
    EXPECT_EQ(fn(snd_count_playing_arc_seq, {0, 0}), 1u);
    EXPECT_EQ(last_prepare(), (std::array<u32, 4>{mem_read8(p + 60), image + mem_read32(image + 24), 0, fat_address(F_BANK0)}));
    EXPECT_EQ(mem_read8(p + 64), 100u);
    EXPECT_EQ(mem_read8(p + 61), 60u);
}

}  // namespace
