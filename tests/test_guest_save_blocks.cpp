// The checksummed save blocks: their initial layouts and checksums, the
// profile level, the changed-page tracker, the live save entries, and the
// duplicate write of a small block through the card over a scripted ARM7's
// save memory, read back by the card and by the runtime's save file code.
#include "guest_storage_fixture.h"
#include <cstdio>
#include <string>
#include "runtime.h"
#include "test_files.h"

namespace {

constexpr u32 BLOCK = 0x02100000;
constexpr u32 SOURCE = 0x02110000, DEST = 0x02118000, MASK = 0x02120000;
constexpr u32 LIVE_ENTRIES = 0x020EC6B8, ENTRIES_RECORD = 0x020EC77C;
constexpr u32 SYS_NICKNAME = 0x027FFC86, SYS_LANGUAGE = 0x027FFCE4;
constexpr u32 WRITER = 0x027E0D54;

std::vector<u8> expected_block5120() {
    std::vector<u8> b(5120, 0);
    for (u32 i = 44; i < 124; i++) b[i] = 0xFF;
    b[128] = 600 & 0xFF;
    b[129] = 600 >> 8;
    b[144] = 12;
    b[145] = 12;
    b[146] = 5;
    b[150] = 0xFF;
    b[165] = 3;
    const u32 r = 3308;
    b[r + 0] = 71;
    b[r + 4] = 255;
    b[r + 8] = 71;
    b[r + 12] = 71;
    b[r + 16] = 255;
    b[r + 17] = 255;
    b[r + 433] = 0x08;
    b[5118] = 0xC3;  // checksum 0xE3C3
    b[5119] = 0xE3;
    return b;
}

class SaveBlocks : public StorageTest {
protected:
    std::vector<u8> block(u32 a, u32 n) { return get_bytes(a, n); }
    void fill(u32 a, u32 n, u8 v) {
        for (u32 i = 0; i < n; i++) mem_write8(a + i, v);
    }
    void set_owner(const char16_t *name, u32 language) {
        for (u32 i = 0; i < 10; i++) mem_write16(SYS_NICKNAME + 2 * i, name[i]);
        mem_write16(SYS_LANGUAGE, language);
    }
    u32 valid(u32 a, u32 size) { return call_with(block_verify_checksum, {a, size}); }
};

TEST_F(SaveBlocks, GameStateBlockGolden) {
    fill(BLOCK, 5120, 0xAB);
    call_with(save_block5120_init, {BLOCK});
    EXPECT_EQ(block(BLOCK, 5120), expected_block5120());
    EXPECT_EQ(valid(BLOCK, 5120), 1u);
    EXPECT_EQ(call_with(save_block5120_dtor, {BLOCK}), BLOCK);
}

TEST_F(SaveBlocks, SmallBlockLayoutsAndChecksums) {
    set_owner(u"ABCDEFGHIJ", 2);
    fill(BLOCK, 128, 0xAB);
    call_with(block128_clear_checksum, {BLOCK});
    std::vector<u8> plain(128, 0);
    plain[126] = plain[127] = 0xFF;  // an all-zero block sums to 0xFFFF: stored as 0xFFFF
    EXPECT_EQ(block(BLOCK, 128), plain);
    EXPECT_EQ(valid(BLOCK, 128), 1u);
    fill(BLOCK, 128, 0xAB);
    EXPECT_EQ(call_with(block128_clear_checksum_ret, {BLOCK}), BLOCK);
    EXPECT_EQ(block(BLOCK, 128), plain);

    // Header: bits 0-15 = 1, bits 24-31 the language code (language 2 -> 3).
    fill(BLOCK, 128, 0xAB);
    call_with(block128_init_with_header, {BLOCK});
    std::vector<u8> header(128, 0);
    header[0] = 1;
    header[3] = 3;
    header[126] = 0xFE;  // ~(0x0001 + 0x0300)
    header[127] = 0xFC;
    EXPECT_EQ(block(BLOCK, 128), header);
    for (const auto &[language, code] : {std::pair{5u, 5u}, {0u, 1u}, {1u, 1u}}) {
        set_owner(u"ABCDEFGHIJ", language);
        mem_write32(BLOCK + 200, 0xAB00FFFF);
        call_with(block128_header_init, {BLOCK + 200});
        EXPECT_EQ(mem_read32(BLOCK + 200), code << 24 | 1);
    }

    // Entries from a source, then cleared.
    for (u32 i = 0; i < 60; i++) mem_write8(SOURCE + i, (u8)(i + 1));
    fill(BLOCK, 128, 0xAB);
    EXPECT_EQ(call_with(block128_build, {BLOCK, SOURCE}), BLOCK);
    EXPECT_EQ(block(BLOCK, 60), block(SOURCE, 60));
    EXPECT_EQ(block(BLOCK + 60, 66), std::vector<u8>(66, 0));
    EXPECT_EQ(valid(BLOCK, 128), 1u);
    call_with(block128_clear_entries, {BLOCK});
    EXPECT_EQ(block(BLOCK, 128), plain);
}

TEST_F(SaveBlocks, ChecksumEdgeCases) {
    // Data summing to 0xFFFF: the checksum 0 is stored as 0xFFFF and accepted.
    fill(BLOCK, 128, 0);
    mem_write16(BLOCK, 0xFFFF);
    call_with(block_set_checksum, {BLOCK, 128});
    EXPECT_EQ(mem_read16(BLOCK + 126), 0xFFFFu);
    EXPECT_EQ(valid(BLOCK, 128), 1u);
    // A stored 0 is never valid, even where the data would match it.
    mem_write16(BLOCK + 126, 0);
    EXPECT_EQ(valid(BLOCK, 128), 0u);
    // One changed byte is found.
    call_with(block128_clear_checksum, {BLOCK});
    mem_write8(BLOCK + 77, 1);
    EXPECT_EQ(valid(BLOCK, 128), 0u);
}

TEST_F(SaveBlocks, ProfileBlockAndLevels) {
    set_owner(u"NICKNAME10", 1);
    fill(BLOCK, 1280, 0xAB);
    call_with(block1280_init, {BLOCK});
    std::vector<u8> expected(1280, 0);
    const char *name = "NICKNAME";  // exactly 8 units, then the terminator
    for (u32 i = 0; i < 8; i++) expected[1088 + 2 * i] = (u8)name[i];
    expected[1088 + 28] = 11;
    u32 sum = 0;
    for (u32 i = 0; i < 1278; i += 2) sum += expected[i] | expected[i + 1] << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    const u32 check = ~sum & 0xFFFF;
    expected[1278] = (u8)check;
    expected[1279] = (u8)(check >> 8);
    EXPECT_EQ(block(BLOCK, 1280), expected);
    EXPECT_EQ(valid(BLOCK, 1280), 1u);

    const struct { u32 points, level; } cases[] = {
        {0, 0}, {500, 0}, {501, 1}, {1050, 1}, {1051, 2}, {2430, 3}, {3350, 4}, {3351, 5}, {5950, 6},
        {7781, 8}, {9999, 8}, {10000, 9}, {65535, 9}};
    for (const auto &c : cases) {
        mem_write16(BLOCK + 1088 + 24, c.points);
        call_with(profile_entry_update_level, {BLOCK + 1088});
        EXPECT_EQ(mem_read8(BLOCK + 1088 + 29), c.level) << c.points;
    }
}

TEST_F(SaveBlocks, ChangedPagesAreCopiedAndMarked) {
    fill(SOURCE, 0x800, 0x11);
    fill(DEST, 0x800, 0x11);
    fill(MASK, 8, 0);
    mem_write8(SOURCE + 0x1F5, 0x22);   // page 1, inside the span
    mem_write8(SOURCE + 0x1EF, 0x33);   // before the span: never looked at
    mem_write8(SOURCE + 0x210, 0x44);   // page 2, just past the span
    // Start 0x1F0, length 32: 16 bytes of page 1 and 16 of page 2.
    EXPECT_EQ(call_with(chunk_sync_changed, {MASK, SOURCE + 0x1F0, DEST + 0x1F0, 0x1F0}, {32}), 1u);
    EXPECT_EQ(mem_read32(MASK), 1u << 1);
    EXPECT_EQ(mem_read8(DEST + 0x1F5), 0x22u);
    EXPECT_EQ(mem_read8(DEST + 0x1EF), 0x11u);
    EXPECT_EQ(mem_read8(DEST + 0x210), 0x11u);
    EXPECT_EQ(call_with(chunk_sync_changed, {MASK, SOURCE + 0x1F0, DEST + 0x1F0, 0x1F0}, {32}), 0u);
    EXPECT_EQ(call_with(chunk_sync_changed, {MASK, SOURCE, DEST, 0}, {0}), 0u);

    // Pages past the first mask word set bits of the next word.
    mem_write8(SOURCE + 0x100, 0x55);
    EXPECT_EQ(call_with(chunk_sync_changed, {MASK, SOURCE + 0x100, DEST + 0x100, 0x2100}, {0x100}), 1u);
    EXPECT_EQ(mem_read32(MASK + 4), 1u << 1);

    // The writer's mode reset clears the first mask word in adventure mode only.
    mem_write32(WRITER + 8, MASK);
    call_with(save_writer_mode_reset, {WRITER, 6});
    EXPECT_EQ(mem_read32(MASK), 2u);
    call_with(save_writer_mode_reset, {WRITER, 2});
    EXPECT_EQ(mem_read32(MASK), 0u);
    EXPECT_EQ(mem_read32(MASK + 4), 2u);
}

TEST_F(SaveBlocks, LiveEntries) {
    for (u32 i = 0; i < 60; i++) mem_write8(SOURCE + i, (u8)(i * 7));
    EXPECT_EQ(call_with(save_entries_store, {0, SOURCE}), 1u);
    EXPECT_EQ(block(LIVE_ENTRIES, 60), block(SOURCE, 60));
    EXPECT_EQ(block(ENTRIES_RECORD, 60), block(SOURCE, 60));
    EXPECT_EQ(call_with(save_entries_store, {0, SOURCE}), 0u);
    // With the second copy as the source only the live entries change.
    mem_write8(ENTRIES_RECORD + 5, 0x99);
    EXPECT_EQ(call_with(save_entries_store, {0, ENTRIES_RECORD}), 1u);
    EXPECT_EQ(mem_read8(LIVE_ENTRIES + 5), 0x99u);

    for (const auto &[mode, copied] : {std::pair{2u, true}, {6u, true}, {7u, true}, {4u, false}}) {
        fill(BLOCK, 61, 0xEE);
        call_with(save_entries_take_for_mode, {BLOCK, mode});
        EXPECT_EQ(mem_read8(BLOCK + 60), 0u);
        EXPECT_EQ(mem_read8(BLOCK + 5), copied ? 0x99u : 0xEEu) << mode;
    }

    fill(BLOCK, 60, 0xEE);
    call_with(entries20x3_clear, {BLOCK});
    EXPECT_EQ(block(BLOCK, 60), std::vector<u8>(60, 0));
    EXPECT_EQ(call_with(entries20x3_count_open, {BLOCK}), 0u);
    mem_write8(BLOCK + 18, 1);                          // in use, open
    mem_write8(BLOCK + 20 + 18, 1);
    mem_write16(BLOCK + 20, 3);                         // in use, not open
    mem_write8(BLOCK + 40 + 18, 2);                     // in use, open
    EXPECT_EQ(call_with(entries20x3_count_open, {BLOCK}), 2u);
}

// The duplicate write goes to area 2 of the region through the card's
// backup request; the card reads it back, and the runtime's save file code
// writes and reloads the same bytes.
TEST_F(SaveBlocks, DuplicateWriteThroughTheCardAndTheSaveFile) {
    call(card_init);
    R(0) = 0x1302;
    call(card_identify_backup);
    ASSERT_EQ(R(0), 1u);

    for (u32 i = 0; i < 60; i++) mem_write8(SOURCE + i, (u8)(i * 5 + 3));
    call_with(block128_build, {BLOCK, SOURCE});
    const auto record = block(BLOCK, 128);
    for (u32 region : {0u, 1u}) {
        EXPECT_EQ(call_with(save_block_write_dup, {BLOCK, region}), 1u);
        const u32 at = 0x3F200 + region * 0x3F500;
        EXPECT_TRUE(std::equal(record.begin(), record.end(), save.begin() + at)) << region;
        EXPECT_TRUE(std::equal(record.begin(), record.end(), save.begin() + at + 128)) << region;
        EXPECT_EQ(save[at + 256], 0xFF) << "one page only";
    }

    // Read back as the loading overlay does: kind 6, one try, mode 0.
    auto read_back = [&](u32 from, u32 to, u32 length) {
        R(0) = from;
        R(1) = to;
        R(2) = length;
        R(3) = 0;
        stack_args({0, 0, 6, 1, 0});
        call(card_request);
        SP += 20;
        return R(0);
    };
    ASSERT_EQ(read_back(0x3F500 + 0x3F280, DEST, 128), 1u);
    EXPECT_EQ(block(DEST, 128), record);
    EXPECT_EQ(valid(DEST, 128), 1u);

    // The save memory through the runtime's save file: written, reloaded,
    // byte-identical.
    const std::string dir = temp_dir_make("qm_saveblocks_");
    ASSERT_FALSE(dir.empty());
    const int saved_level = log_level;
    log_level = -1;
    save_load((dir + "/game.sav").c_str());
    memcpy(save_image_buffer, save.data(), SAVE_IMAGE_SIZE);
    save_dirty = 1;
    EXPECT_EQ(save_write(), 0);
    const std::string written = save_path;
    save_load(written.c_str());
    EXPECT_EQ(memcmp(save_image_buffer, save.data(), SAVE_IMAGE_SIZE), 0);
    FILE *f = fopen(written.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<u8> file(SAVE_IMAGE_SIZE + 1);
    const size_t got = fread(file.data(), 1, file.size(), f);
    fclose(f);
    EXPECT_EQ(got, (size_t)SAVE_IMAGE_SIZE);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + 0x3F200 + 128));
    save_dirty = 0;
    save_path[0] = 0;
    log_level = saved_level;
    temp_dir_remove(dir);

    // A failed request reports 0.
    card_result = [](int, u32 command) { return command == 7 ? 5u : 0u; };
    EXPECT_EQ(call_with(save_block_write_dup, {BLOCK, 0}), 0u);
}

TEST_F(SaveBlocks, WaitForTheBackgroundWrite) {
    mem_write8(WRITER + 13, 0);
    call_with(wait_byte13_clear, {WRITER});  // returns at once
    // A write that never ends is reported rather than hanging.
    mem_write8(WRITER + 13, 1);
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 2000000;
            R(0) = WRITER;
            ctx->r[14] = SENTINEL_LR;
            wait_byte13_clear(ctx);
            exit(0);
        },
        testing::ExitedWithCode(2), "the save writer's background write");
}

}  // namespace
