// Message files: loading into the slot the file's INF1 names, lookups of
// texts and flow labels across files, unloading by kind, and walking text.
#include <string>
#include <vector>
#include "display_fixture.h"
#include "fake_romfs.h"
#include "guest_fixture.h"
#include "msg_file_builder.h"
#include "text_program_data.h"

namespace {

constexpr u32 MANAGER = 0x027E0C68;
constexpr u32 LIST = 0x02190000, RECORDS = 0x02190010;
constexpr u32 FILE_NAME_TABLE = text_program_data::MSG_FILE_NAMES;
constexpr u32 MAIN_HEAP_WORD = 0x027E0CE0, SCENE_HEAP_WORD = 0x027E0CE4, MENU_HEAP_WORD = 0x0210010C;
constexpr u32 TEXT_WORD = 0x021A0000;

std::vector<u32> heaps_used;
std::vector<std::vector<u32>> started;

class MsgFile : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        fake_romfs::install();
        heaps_used.clear();
        started.clear();
        text_program_data::message_paths();
        // Which heap each load used, then the real loader.
        dispatch_register_host(ADDR(file_load_default), 1, [](CpuContext *c) {
            heaps_used.push_back(c->r[1]);
            fake_romfs::file_load_default(c);
        });
        mem_write32(MAIN_HEAP_WORD, 0x02111111);
        mem_write32(SCENE_HEAP_WORD, 0x02222222);
        mem_write32(MENU_HEAP_WORD, 0x02333333);
        // The list of 34 records, each cleared with its own index.
        mem_write32(LIST, RECORDS);
        mem_write32(LIST + 4, 34);
        for (u32 i = 0; i < 34; i++) {
            R(0) = RECORDS + 28 * i;
            call(msg_file_clear);
            mem_write16(RECORDS + 28 * i + 26, (u16)i);
        }
        mem_write32(MANAGER + 20, LIST);
    }
    u32 load(u32 n, u32 kind) {
        R(0) = LIST;
        R(1) = n;
        R(2) = kind;
        call(msg_file_load);
        return R(0);
    }
    static u32 rec(u32 slot) { return RECORDS + 28 * slot; }
    std::vector<u16> text_of(u32 id) {
        R(0) = TEXT_WORD;
        R(1) = MANAGER;
        R(2) = id;
        call(msg_get_text);
        EXPECT_EQ(mem_read32(TEXT_WORD), R(0));
        std::vector<u16> t;
        for (u32 p = R(0); mem_read16(p) != 0 && t.size() < 64; p += 2) t.push_back(mem_read16(p));
        return t;
    }
    u32 find_label(u32 label) {
        R(0) = LIST;
        R(1) = label;
        call(msg_find_flow_label);
        return R(0);
    }
};

TEST_F(MsgFile, LoadsIntoTheSlotItsInfNames) {
    MsgFileBuilder b;
    b.file_id = 7;
    b.with_str1 = b.with_mid1 = true;
    b.add(MsgFileBuilder::text("Hi"), {0xAA, 0xBB});
    b.add(MsgFileBuilder::join({MsgFileBuilder::code(1, 0x15), MsgFileBuilder::text("X")}));
    b.labels = {{0x1234, 5}};
    b.nodes = {{1}, {2}};
    fake_romfs::files["en/Msg/f5.bmg"] = b.build();

    EXPECT_EQ(load(5, 3), 7u);
    const u32 r = rec(7);
    const u32 file = mem_read32(r + 0);
    EXPECT_NE(file, 0u);
    EXPECT_EQ(mem_read32(r + 20), file);
    EXPECT_EQ(mem_read16(r + 24), 3u);
    EXPECT_EQ(mem_read16(r + 26), 7u);
    EXPECT_EQ(mem_read32(mem_read32(r + 4)), 0x31464E49u);
    EXPECT_EQ(mem_read32(mem_read32(r + 8)), 0x31574C46u);
    EXPECT_EQ(mem_read32(mem_read32(r + 12)), 0x31494C46u);
    EXPECT_EQ(mem_read32(mem_read32(r + 16) - 8), 0x31544144u);
    EXPECT_EQ(mem_read32(rec(5) + 0), 0u) << "the file number does not choose the slot";
    EXPECT_EQ(heaps_used, (std::vector<u32>{0x02222222}));

    EXPECT_EQ(text_of(0x00070000), MsgFileBuilder::text("Hi"));
    // The entry's attribute bytes follow the text offset.
    R(0) = r;
    R(1) = 0;
    call(msg_file_info_entry);
    EXPECT_EQ(mem_read8(R(0) + 4), 0xAAu);
    R(0) = r;
    R(1) = 1;
    call(msg_file_info_entry);
    EXPECT_NE(R(0), 0u) << "one below the count gives the last entry";
    R(0) = r;
    R(1) = 2;
    call(msg_file_info_entry);
    EXPECT_EQ(R(0), 0u) << "the count itself gives no entry";
    R(0) = rec(9);
    R(1) = 0;
    call(msg_file_info_entry);
    EXPECT_EQ(R(0), 0u) << "a free slot has no INF1";
}

TEST_F(MsgFile, HeapFollowsTheLoadKind) {
    const struct { u32 kind, heap; } cases[] = {{1, 0x02111111}, {2, 0x02222222}, {4, 0x02333333}, {5, 0x02222222}};
    for (const auto &c : cases) {
        MsgFileBuilder b;
        b.file_id = 2;
        b.add(MsgFileBuilder::text("a"));
        fake_romfs::files["en/Msg/f2.bmg"] = b.build();
        heaps_used.clear();
        EXPECT_EQ(load(2, c.kind), 2u);
        EXPECT_EQ(heaps_used, (std::vector<u32>{c.heap})) << c.kind;
    }
}

TEST_F(MsgFile, TextsAndLabelsResolveAcrossTwoFilesAndUnloadByKind) {
    MsgFileBuilder low, high;
    low.file_id = 3;
    low.add(MsgFileBuilder::text("low0"));
    low.labels = {{0x100, 9}, {0x200, 12}, {0x200, 13}};
    high.file_id = 11;
    high.entry_size = 12;
    high.add(MsgFileBuilder::text("high0"));
    high.add(MsgFileBuilder::text("high1"));
    high.labels = {{0x200, 4}, {0x300, 6}};
    fake_romfs::files["en/Msg/f3.bmg"] = low.build();
    fake_romfs::files["en/Msg/f11.bmg"] = high.build();
    EXPECT_EQ(load(11, 2), 11u);
    EXPECT_EQ(load(3, 1), 3u);

    EXPECT_EQ(text_of(0x00030000), MsgFileBuilder::text("low0"));
    EXPECT_EQ(text_of(0x000B0001), MsgFileBuilder::text("high1"));
    EXPECT_EQ(find_label(0x100), 0x00030009u);
    EXPECT_EQ(find_label(0x200), 0x0003000Cu) << "the lower slot and its earlier entry win";
    EXPECT_EQ(find_label(0x300), 0x000B0006u);
    EXPECT_EQ(find_label(0x999), 0xFFFFFFFFu);

    // Unloading kind 2 leaves the kind-1 file.
    R(0) = LIST;
    R(1) = 2;
    call(msg_files_unload_kind);
    EXPECT_EQ(fake_romfs::frees.size(), 1u);
    EXPECT_EQ(mem_read32(rec(11)), 0u);
    EXPECT_EQ(mem_read16(rec(11) + 26), 11u);
    EXPECT_NE(mem_read32(rec(3)), 0u);
    EXPECT_EQ(find_label(0x300), 0xFFFFFFFFu);
}

// A client whose virtual slot 2 starts it at a flow position.
TEST_F(MsgFile, StartFlowLabelCallsTheClient) {
    MsgFileBuilder b;
    b.file_id = 3;
    b.add(MsgFileBuilder::text("t"));
    b.labels = {{0x77, 12}};
    fake_romfs::files["en/Msg/f3.bmg"] = b.build();
    load(3, 2);
    constexpr u32 CLIENT = 0x021B0000, VTABLE = 0x021B0100, START = 0x021B1000;
    mem_write32(CLIENT, VTABLE);
    mem_write32(VTABLE + 8, START);
    dispatch_register_host(START, 0, [](CpuContext *c) { started.push_back({c->r[0], c->r[1]}); });
    const struct { u32 label, result; } cases[] = {{0, 0}, {0x55, 0}, {0x77, 1}};
    for (const auto &c : cases) {
        R(0) = MANAGER;
        R(1) = CLIENT;
        R(2) = c.label;
        call(msg_start_flow_label);
        EXPECT_EQ(R(0), c.result) << c.label;
    }
    EXPECT_EQ(started, (std::vector<std::vector<u32>>{{CLIENT, 0x0003000C}}));
}

TEST_F(MsgFile, TextWalking) {
    constexpr u32 TEXT = 0x021C0000, PTR = 0x021C1000;
    auto put = [&](const std::vector<u16> &t) {
        for (size_t i = 0; i < t.size(); i++) mem_write16(TEXT + 2 * (u32)i, t[i]);
        mem_write16(TEXT + 2 * (u32)t.size(), 0);
        mem_write32(PTR, TEXT);
    };
    put(MsgFileBuilder::join({MsgFileBuilder::code(2, 3, {1}), MsgFileBuilder::text("A")}));
    R(0) = PTR;
    call(msg_text_next_char);
    EXPECT_EQ(mem_read32(PTR), TEXT + 8);
    R(0) = PTR;
    call(msg_text_next_char);
    EXPECT_EQ(mem_read32(PTR), TEXT + 10);

    const struct { std::vector<u16> text; u32 blank; } cases[] = {
        {MsgFileBuilder::join({MsgFileBuilder::code(1, 1), MsgFileBuilder::code(2, 2, {5})}), 1},
        {MsgFileBuilder::join({MsgFileBuilder::code(1, 1), MsgFileBuilder::text("x")}), 0},
        {{}, 1},
    };
    for (const auto &c : cases) {
        put(c.text);
        R(0) = PTR;
        call(msg_text_is_blank);
        EXPECT_EQ(R(0), c.blank);
        EXPECT_EQ(mem_read32(PTR), TEXT) << "the caller's pointer is not moved";
    }
    mem_write32(PTR, 0);
    R(0) = PTR;
    call(msg_text_is_blank);
    EXPECT_EQ(R(0), 1u);
}

TEST_F(MsgFile, IconSizesOnlyInAdventureAndBattle) {
    constexpr u32 TEXT = 0x021C0000, PTR = 0x021C1000;
    dispatch_register_host(ADDR(layout_rect_width_by_id), 0, [](CpuContext *c) { c->r[0] = 100 + c->r[0] + c->r[1]; });
    dispatch_register_host(ADDR(layout_rect_height_by_id), 0, [](CpuContext *c) { c->r[0] = 200 + c->r[0] + c->r[1]; });
    const struct { u8 group; u16 type; u32 mode, width, height; } cases[] = {
        {1, 0x15, 2, 101, 201}, {1, 0x18, 6, 280, 380}, {1, 0x15, 3, 0, 0}, {1, 0x16, 2, 0, 0}, {2, 0x15, 2, 0, 0}};
    for (const auto &c : cases) {
        auto code = MsgFileBuilder::code(c.group, c.type);
        for (size_t i = 0; i < code.size(); i++) mem_write16(TEXT + 2 * (u32)i, code[i]);
        mem_write32(PTR, TEXT);
        display_fixture::game_mode(c.mode);
        R(0) = PTR;
        call(msg_icon_code_width);
        EXPECT_EQ(R(0), c.width);
        R(0) = PTR;
        call(msg_icon_code_height);
        EXPECT_EQ(R(0), c.height);
    }
}

TEST_F(MsgFile, BlockWalkLaterDuplicateWins) {
    // Two INF1 blocks: the later one gives the id; unknown tags are skipped.
    MsgFileBuilder a, b;
    a.file_id = 4;
    a.add(MsgFileBuilder::text("a"));
    b.file_id = 6;
    b.with_str1 = true;
    b.add(MsgFileBuilder::text("b"));
    std::vector<u8> fa = a.build(), fb = b.build();
    std::vector<u8> both(fa.begin(), fa.end());
    both.insert(both.end(), fb.begin() + 32, fb.end());
    const u32 blocks = (fa[12] | fa[13] << 8) + (fb[12] | fb[13] << 8);
    both[12] = (u8)blocks;
    constexpr u32 FILE = 0x021D0000, REC = 0x021D8000;
    fake_romfs::put_bytes(FILE, both);
    R(0) = REC;
    call(msg_file_clear);
    R(0) = REC;
    R(1) = FILE;
    R(2) = 3;
    call(msg_file_attach);
    EXPECT_EQ(R(0), 6u);
    EXPECT_EQ(mem_read32(REC + 4), FILE + (u32)fa.size() + 12);
}

TEST_F(MsgFile, LongPathIsCutToTheBuffer) {
    // A name that would overflow the 64-byte path buffer is cut, not written
    // past it: the load is tried with the first 63 characters.
    const std::string long_name(80, 'n');
    fake_romfs::put_string(0x021E0000, long_name);
    mem_write32(FILE_NAME_TABLE + 4 * 8, 0x021E0000);
    MsgFileBuilder b;
    b.file_id = 8;
    b.add(MsgFileBuilder::text("x"));
    const std::string want = ("en/Msg/" + long_name).substr(0, 63);
    fake_romfs::files[want] = b.build();
    EXPECT_EQ(load(8, 2), 8u);
    EXPECT_EQ(fake_romfs::opened, (std::vector<std::string>{want}));
}

using MsgFileDeath = MsgFile;

TEST_F(MsgFileDeath, DamagedFilesStopWithAMessage) {
    MsgFileBuilder b;
    b.with_inf1 = false;
    b.add(MsgFileBuilder::text("x"));
    fake_romfs::files["en/Msg/f4.bmg"] = b.build();
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            load(4, 2);
        },
        testing::ExitedWithCode(2), "message file 4: has no INF1");
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            load(9, 2);
        },
        testing::ExitedWithCode(2), "message file 9: load failed");
    MsgFileBuilder far;
    far.file_id = 40;
    far.add(MsgFileBuilder::text("x"));
    fake_romfs::files["en/Msg/f6.bmg"] = far.build();
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            load(6, 2);
        },
        testing::ExitedWithCode(2), "message file 6: file id 40 outside the list");
}

}  // namespace
