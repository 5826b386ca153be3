// A message file and a font loaded through the game's own loaders from a
// fake file system, a background text surface set up over them, a message
// with an inserted number printed into it, and the last loaded path shown on
// the system text screen, as a report would.
#include <string>
#include <vector>
#include "display_fixture.h"
#include "fake_font.h"
#include "fake_romfs.h"
#include "guest_fixture.h"
#include "msg_file_builder.h"
#include "text_program_data.h"

namespace {

constexpr u32 MANAGER = 0x027E0C68, LIST = 0x021C0000, RECORDS = 0x021C0010;
constexpr u32 SURF = 0x021A0000, SLOTS = 0x02068E04, FONT_PATH = 0x021A1000;
std::vector<std::vector<u32>> canvas_calls;

class TextScenario : public GuestTest {};

TEST_F(TextScenario, LoadSetUpPrintAndReport) {
    fake_romfs::install();
    fake_font::install({{'H', 8}, {'i', 3}, {' ', 4}, {'1', 6}, {'2', 6}, {'!', 3}});
    canvas_calls.clear();
    display_fixture::game_mode(2);
    // Program data: language prefix, message folder and names, vtables.
    text_program_data::message_paths();
    text_program_data::message_name(1, "common");
    text_program_data::text_surface_vtables();
    fake_romfs::put_string(FONT_PATH, "Font/main.qftr");
    dispatch_register_host(ADDR(u64_to_text16), 0, [](CpuContext *c) {
        const std::string s = std::to_string(c->r[1]);
        for (size_t i = 0; i <= s.size(); i++) mem_write16(c->r[0] + 2 * (u32)i, i < s.size() ? (u16)s[i] : 0);
    });
    mem_write32(0x027E0CE0, 0x02111111);

    // The message file lands in the slot its INF1 names.
    MsgFileBuilder b;
    b.file_id = 1;
    b.add(MsgFileBuilder::text("unused"));
    b.add(MsgFileBuilder::join({MsgFileBuilder::text("Hi "), MsgFileBuilder::code(0xFE, 11, {0}),
                                MsgFileBuilder::text("!")}));
    fake_romfs::files["en/Msg/common.bmg"] = b.build();
    fake_romfs::files["Font/main.qftr"] = std::vector<u8>(64, 0x46);
    mem_write32(MANAGER + 20, LIST);
    mem_write32(LIST, RECORDS);
    mem_write32(LIST + 4, 34);
    R(0) = LIST;
    R(1) = 1;
    R(2) = 1;
    call(msg_file_load);
    ASSERT_EQ(R(0), 1u);

    // Font slot 0 from the main heap; the font object is the fake font.
    dispatch_register_host(ADDR(font_init), 0, [](CpuContext *c) {
        mem_write32(c->r[0], mem_read32(fake_font::FONT_OBJECT));
        mem_write32(c->r[0] + 4, 0x02023970);
    });
    R(0) = SLOTS;
    R(1) = FONT_PATH;
    R(2) = 1;
    call(font_slot_load);
    EXPECT_EQ(mem_read32(SLOTS + 4), fake_romfs::allocs.back());
    EXPECT_EQ(mem_read32(0x020631C0), FONT_PATH) << "the last loaded path";

    // A background text surface on engine A's background 1.
    dispatch_register_host(ADDR(g2d_canvas_init_bg), 0, [](CpuContext *c) {
        canvas_calls.push_back({1, c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(c->r[13])});
    });
    dispatch_register_host(ADDR(g2d_bg_screen_set_canvas), 0, [](CpuContext *c) {
        const u32 sp = c->r[13];
        canvas_calls.push_back({2, c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(sp), mem_read32(sp + 4),
                                mem_read32(sp + 8), mem_read32(sp + 12)});
    });
    mem_write16(0x0400000A, 1 << 2 | 4 << 8);  // BG1: characters block 1, screen block 4
    R(0) = SURF;
    R(1) = 1;
    call(bg_text_surface_ctor);
    mem_write32(SURF + 44, SLOTS + 8);
    R(0) = SURF;
    R(1) = 2;
    R(2) = 3;
    R(3) = 60;
    stack_args({16, 1, 5, 0, 10, 0});
    call(bg_text_surface_setup);
    SP += 24;
    const u32 chars = 0x06004000 + 32 * 10;
    EXPECT_EQ(canvas_calls, (std::vector<std::vector<u32>>{{1, SURF + 16, chars, 8, 2, 4},
                                                           {2, 0x06002000, 8, 2, 2, 3, 32, 10, 5}}));
    EXPECT_EQ(mem_read32(SURF + 40), SURF + 16);
    EXPECT_EQ(mem_read16(SURF + 82), 10u);
    EXPECT_EQ(mem_read32(SURF + 48), 2u);

    // The message, centred as a block, with its inserted number.
    mem_write32(SURF + 56, 0x021A2000);
    mem_write32(0x021A2000, 12);
    R(0) = SURF;
    R(1) = 0x00010001;
    R(2) = 0;
    R(3) = 1;
    stack_args({4, 0});
    call(text_print_msg_at);
    SP += 8;
    std::string text;
    std::vector<i32> xs;
    for (auto &g : fake_font::drawn) {
        text += (char)g.code;
        xs.push_back(g.x);
        EXPECT_EQ(g.canvas, SURF + 16);
        EXPECT_EQ(g.y, 1);
    }
    EXPECT_EQ(text, "Hi 12!");
    // Measured width: the inserted "12" counts as its own measured line
    // (without a trailing spacing), so 38 pixels: (60 - 38) / 2 = 11.
    EXPECT_EQ(xs, (std::vector<i32>{11, 21, 26, 32, 40, 48}));

    // The report's last-file line on the system text screen.
    R(0) = 0;
    R(1) = 22;
    R(2) = 0;
    R(3) = 0;
    stack_args({mem_read32(0x020631C0), 1});
    call(sys_text_print);
    SP += 8;
    std::string shown;
    for (u32 x = 0; x < 14; x++) shown += (char)(mem_read16(0x020631CC + 1568 + 2 * (32 * 22 + x)) + 32);
    EXPECT_EQ(shown, "Font/main.qftr");
}

}  // namespace
