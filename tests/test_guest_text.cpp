// Text surfaces, the print cursor, inserted texts, line measuring and
// printing message text unit by unit into a surface with the fake font.
#include <string>
#include <vector>
#include "display_fixture.h"
#include "fake_font.h"
#include "fake_romfs.h"
#include "guest_fixture.h"
#include "msg_file_builder.h"
#include "text_program_data.h"

namespace {

namespace df = display_fixture;
constexpr u32 SURF = 0x021A0000;
constexpr u32 TEXT = 0x021B0000, PTR = 0x021B1000;
constexpr u32 MANAGER = 0x027E0C68, LIST = 0x021C0000, RECORDS = 0x021C0010, FILE = 0x021D0000;

std::vector<std::vector<u32>> calls;

// u64_to_text16 (destination, low, high): decimal UTF-16 digits.
void u64_to_text16_stand_in(CpuContext *c) {
    const std::string s = std::to_string((unsigned long long)c->r[1] | (unsigned long long)c->r[2] << 32);
    for (size_t i = 0; i <= s.size(); i++) mem_write16(c->r[0] + 2 * (u32)i, i < s.size() ? (u16)s[i] : 0);
}

class Text : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        fake_font::install({{'a', 10}, {'b', 10}, {'c', 10}, {'B', 10}, {'o', 10}, {'.', 4}, {' ', 3}, {'4', 6},
                            {'2', 7}, {'x', 6}, {'y', 7}});
        dispatch_register_host(ADDR(u64_to_text16), 0, u64_to_text16_stand_in);
        text_program_data::text_surface_vtables();
        R(0) = SURF;
        call(text_surface_ctor);
        mem_write32(SURF + 44, fake_font::FONT_OBJECT);
        mem_write32(SURF + 48, 0);
        mem_write32(SURF + 16, 0x021E0000);
        size(100, 40);
    }
    void size(u32 w, u32 h) {
        R(0) = SURF;
        R(1) = w;
        R(2) = h;
        call(text_surface_set_size);
    }
    void put_text(u32 at, const std::vector<u16> &t) {
        for (size_t i = 0; i < t.size(); i++) mem_write16(at + 2 * (u32)i, t[i]);
        mem_write16(at + 2 * (u32)t.size(), 0);
    }
    // Message file 0 holding the given texts, reachable through the manager.
    void messages(std::initializer_list<std::vector<u16>> texts) {
        MsgFileBuilder b;
        for (auto &t : texts) b.add(t);
        fake_romfs::put_bytes(FILE, b.build());
        mem_write32(MANAGER + 20, LIST);
        mem_write32(LIST, RECORDS);
        mem_write32(LIST + 4, 1);
        R(0) = RECORDS;
        call(msg_file_clear);
        R(0) = RECORDS;
        R(1) = FILE;
        R(2) = 2;
        call(msg_file_attach);
    }
    void print_msg(u32 id, u32 dx = 0, u32 dy = 0, u32 colour = 5) {
        R(0) = SURF;
        R(1) = id;
        R(2) = dx;
        R(3) = dy;
        stack_args({colour, 0});
        call(text_print_msg_at);
        SP += 8;
    }
    std::string drawn_text() {
        std::string s;
        for (auto &g : fake_font::drawn) s += (char)g.code;
        return s;
    }
    u32 run(GuestFn fn, u32 a1 = 0, u32 a2 = 0) {
        R(0) = SURF;
        R(1) = a1;
        R(2) = a2;
        call(fn);
        return R(0);
    }
};

TEST_F(Text, SizeClearAndConstruction) {
    size(20, 12);
    EXPECT_EQ(mem_read32(SURF + 20), 3u);
    EXPECT_EQ(mem_read32(SURF + 24), 2u);
    EXPECT_EQ(mem_read16(SURF + 74), 20u);
    EXPECT_EQ(mem_read8(SURF + 76), 12u);
    const struct { u32 colour, fill; } cases[] = {{(u32)-3, 0x33333333}, {0x12, 0x22222222}};
    for (const auto &c : cases) {
        for (u32 i = 0; i < 200; i += 4) mem_write32(0x021E0000 + i, 0xABCDABCD);
        run(text_surface_clear, c.colour);
        EXPECT_EQ(mem_read32(0x021E0000), c.fill);
        EXPECT_EQ(mem_read32(0x021E0000 + 188), c.fill);
        EXPECT_EQ(mem_read32(0x021E0000 + 192), 0xABCDABCDu) << "3 x 2 characters of 32 bytes";
    }
    size(0, 0);
    EXPECT_EQ(mem_read32(SURF + 20), 0u);

    for (u32 align : {255u, 2u}) {
        R(0) = SURF;
        R(1) = align;
        call(bg_text_surface_ctor);
        EXPECT_EQ(mem_read32(SURF), 0x02057910u);
        EXPECT_EQ(mem_read8(SURF + 77), align == 255 ? 0u : 2u);
        EXPECT_EQ(mem_read32(SURF + 48), 2u);
        EXPECT_EQ(mem_read32(SURF + 52), 3u);
    }
    R(0) = 0x021A1000;
    call(text_cursor_ctor);
    EXPECT_EQ(mem_read32(0x021A1000), 0x020579B0u);
    EXPECT_EQ(mem_read32(0x021A1000 + 16), 3u);
}

TEST_F(Text, EngineLineAdvanceAndLineBreak) {
    mem_write8(SURF + 80, 1);
    EXPECT_EQ(run(surface_engine_get), 1u);
    df::dual_view(1);
    EXPECT_EQ(run(surface_engine_get), 0u);
    df::dual_view(0);
    EXPECT_EQ(run(surface_engine_get), 1u);

    EXPECT_EQ(run(text_surface_line_advance), 15u);
    mem_write8(fake_font::FONT_INFO + 1, (u8)-2);
    EXPECT_EQ(run(text_surface_line_advance), 1u);

    put_text(TEXT, {10, 'a'});
    mem_write32(PTR, TEXT);
    EXPECT_EQ(run(text_is_line_break, PTR), 1u);
    mem_write32(PTR, TEXT + 2);
    EXPECT_EQ(run(text_is_line_break, PTR), 0u);
}

TEST_F(Text, InsertionCodes) {
    auto code = [&](u8 group, u16 type, u16 param = 0) {
        put_text(TEXT, MsgFileBuilder::code(group, type, {param}));
        return run(text_resolve_insert, TEXT);
    };
    auto inserted = [&] {
        std::string s;
        for (u32 p = mem_read32(SURF + 12); p && mem_read16(p); p += 2) s += (char)mem_read16(p);
        return s;
    };
    df::game_mode(3);
    mem_write32(SURF + 12, 0x1234);
    EXPECT_EQ(code(0xFE, 0), 1u);
    EXPECT_EQ(mem_read32(SURF + 12), 0u);
    EXPECT_EQ(run(text_insert_pending), 0u);
    df::game_mode(2);
    EXPECT_EQ(code(0xFE, 0), 1u);
    EXPECT_EQ(mem_read32(SURF + 12), 0x020EC738u);

    mem_write32(SURF + 56, 0x021A2000);
    mem_write32(0x021A2000 + 8, 1234);
    EXPECT_EQ(code(0xFE, 11, 2), 1u);
    EXPECT_EQ(inserted(), "1234");
    EXPECT_EQ(run(text_insert_pending), 1u);
    mem_write32(SURF + 56, 0);
    EXPECT_EQ(code(0xFE, 15, 2), 1u);
    EXPECT_EQ(inserted(), "0");
    // Callback codes without a callback produce nothing; other codes too.
    mem_write32(SURF + 12, 0);
    EXPECT_EQ(code(0xFE, 3), 0u);
    EXPECT_EQ(code(0xFE, 9), 0u);
    EXPECT_EQ(code(0x01, 0x15), 0u);

    // A callback fills the local word; the resolver has the last word.
    constexpr u32 CALLBACK = 0x021A3000, RESOLVER = 0x021A3100, RVT = 0x021A3200;
    mem_write32(SURF + 4, CALLBACK);
    dispatch_register_host(CALLBACK, 0, [](CpuContext *c) {
        calls.push_back({1, c->r[1], c->r[2]});
        mem_write32(c->r[0], 0x021A4000 + c->r[2]);
    });
    EXPECT_EQ(code(0xFE, 4, 9), 1u);
    EXPECT_EQ(mem_read32(SURF + 12), 0x021A4004u);
    mem_write32(SURF + 8, RESOLVER);
    mem_write32(RESOLVER, RVT);
    mem_write32(RVT + 24, 0x021A3300);
    mem_write32(RVT + 28, 0x021A3400);
    dispatch_register_host(0x021A3300, 0, [](CpuContext *c) {
        calls.push_back({6, c->r[1], mem_read16(c->r[2] + 4)});
        if (mem_read16(c->r[2] + 4) == 0x21) mem_write32(c->r[0], 0x021A5000);
    });
    dispatch_register_host(0x021A3400, 0, [](CpuContext *c) {
        calls.push_back({7, c->r[0], c->r[1]});
        c->r[0] = 0xFFFFFFFF;
    });
    EXPECT_EQ(code(0x02, 0x21), 1u);
    EXPECT_EQ(mem_read32(SURF + 12), 0x021A5000u);
    EXPECT_EQ(code(0xFE, 12, 5), 1u);
    EXPECT_EQ(inserted(), "18446744073709551615") << "the value sign-extended to 64 bits";
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{
                         {1, 9, 4}, {6, RESOLVER, 0x21}, {7, RESOLVER, 5}, {6, RESOLVER, 12}}));
}

TEST_F(Text, IconSpaceAndLineWidth) {
    mem_write8(SURF + 80, 1);
    EXPECT_EQ(run(text_code_takes_space, 0x10015), 0u);
    EXPECT_EQ(run(text_code_takes_space, 0x10016), 1u);
    df::dual_view(1);
    EXPECT_EQ(run(text_code_takes_space, 0x10018), 1u);
    df::dual_view(0);
    mem_write8(SURF + 80, 0);
    EXPECT_EQ(run(text_code_takes_space, 0x10015), 1u);

    mem_write32(SURF + 48, 1);
    put_text(TEXT, {});
    EXPECT_EQ(run(text_line_width, TEXT), (u32)-1);
    put_text(TEXT, {'x', 'y', 10, 'a'});
    EXPECT_EQ(run(text_line_width, TEXT), 14u);
    put_text(TEXT, {'x', 0x3042});
    EXPECT_EQ(run(text_line_width, TEXT), 6u + 1 + 5) << "a missing glyph uses the replacement";
}

TEST_F(Text, CountingLines) {
    const struct { std::vector<u16> text; i32 limit; u32 lines; } cases[] = {
        {{'a', 'b', 10, 10}, -1, 1},
        {{'a', 10, 'b'}, -1, 2},
        {{}, -1, 1},
        {{'a', 10, 'b', 10, 'c', 10, 'a'}, 2, 2},
        {{'a', 10, 'b', 10, 'c', 10, 'a'}, 0, 1},
        {MsgFileBuilder::join({MsgFileBuilder::text("a\nb"), MsgFileBuilder::code(1, 0), MsgFileBuilder::text("\nc")}), -1, 2},
    };
    for (const auto &c : cases) {
        put_text(TEXT, c.text);
        EXPECT_EQ(run(text_count_lines, TEXT, (u32)c.limit), c.lines);
    }
    EXPECT_EQ(run(text_height_of_lines, 2), 27u);
}

TEST_F(Text, MeasuringLines) {
    mem_write32(SURF + 48, 2);
    put_text(TEXT, {});
    EXPECT_EQ(run(text_measure_line, TEXT), 0u);
    EXPECT_EQ(run(text_measure_line, 0), 0u);
    put_text(TEXT, {10, 'a'});
    EXPECT_EQ(run(text_measure_line, TEXT), (u32)-2);
    // An inserted number counts with its digits; the pointer is cleared.
    mem_write32(SURF + 56, 0x021A2000);
    mem_write32(0x021A2000, 42);
    put_text(TEXT, MsgFileBuilder::join({MsgFileBuilder::text("a"), MsgFileBuilder::code(0xFE, 11, {0}),
                                         MsgFileBuilder::text("b\nccc")}));
    EXPECT_EQ(run(text_measure_line, TEXT), 12u + (6 + 2 + 7) + 12 - 2);
    EXPECT_EQ(mem_read32(SURF + 12), 0u);
    // The widest of the lines, and the block's centre offset.
    mem_write32(SURF + 48, 0);
    put_text(TEXT, MsgFileBuilder::text("aa\nbbbbb\nc"));
    EXPECT_EQ(run(text_max_line_width, TEXT, (u32)-1), 50u);
    EXPECT_EQ(run(text_max_line_width, TEXT, 0), 20u) << "the page ends at the first line feed";
    EXPECT_EQ(run(text_block_centre_offset, TEXT, (u32)-1), 25u);
}

TEST_F(Text, AlignmentPlacesLines) {
    messages({MsgFileBuilder::text("aaaaa\nbbb")});
    const struct { u8 align; std::vector<i32> starts; } cases[] = {{0, {0, 0}}, {1, {25, 25}}, {2, {25, 35}}};
    for (const auto &c : cases) {
        fake_font::drawn.clear();
        mem_write8(SURF + 77, c.align);
        print_msg(0x00000000, 1, 2);
        ASSERT_EQ(fake_font::drawn.size(), 8u);
        EXPECT_EQ(fake_font::drawn[0].x, c.starts[0] + 1);
        EXPECT_EQ(fake_font::drawn[5].x, c.starts[1] + 1);
        EXPECT_EQ(fake_font::drawn[0].y, 2);
        EXPECT_EQ(fake_font::drawn[5].y, 2 + 15);
    }
}

// A message with an inserted number and a colour code: the glyphs in order
// at their cursor positions, the inserted digits among them.
TEST_F(Text, MessageWithInsertionAndColourCode) {
    mem_write32(SURF + 48, 1);
    mem_write32(SURF + 56, 0x021A2000);
    mem_write32(0x021A2004, 42);
    messages({MsgFileBuilder::text("x"),
              MsgFileBuilder::join({MsgFileBuilder::text("a"), MsgFileBuilder::code(0xFF, 0, {3}),
                                    MsgFileBuilder::text("b"), MsgFileBuilder::code(0xFE, 11, {1}),
                                    MsgFileBuilder::text("c")})});
    print_msg(0x00000001, 0, 0, 0x107);
    EXPECT_EQ(drawn_text(), "ab42c");
    std::vector<i32> xs;
    for (auto &g : fake_font::drawn) {
        xs.push_back(g.x);
        EXPECT_EQ(g.colour, 7u);
        EXPECT_EQ(g.canvas, SURF + 16);
        EXPECT_EQ(g.font, fake_font::FONT_OBJECT);
    }
    EXPECT_EQ(xs, (std::vector<i32>{0, 11, 22, 29, 37}));
    EXPECT_EQ(mem_read16(mem_read32(SURF + 12)), 0u) << "the inserted text is used up";
}

TEST_F(Text, InsertedNameStartingASentenceIsCapitalised) {
    text_program_data::capitalisation_tables();
    const u32 NAME = 0x021A6000, CALLBACK = 0x021A3000;
    put_text(NAME, MsgFileBuilder::text("bob"));
    mem_write32(SURF + 4, CALLBACK);
    dispatch_register_host(CALLBACK, 0, [](CpuContext *c) { mem_write32(c->r[0], 0x021A6000); });
    messages({MsgFileBuilder::join({MsgFileBuilder::text("a. "), MsgFileBuilder::code(0xFE, 1), MsgFileBuilder::text(" b")}),
              MsgFileBuilder::join({MsgFileBuilder::text("a. c "), MsgFileBuilder::code(0xFE, 1)})});
    const struct { u32 language, id; std::string out; } cases[] = {
        {0, 0, "a. bob b"}, {1, 0, "a. Bob b"}, {1, 1, "a. c Bob"}};
    for (const auto &c : cases) {
        df::language(c.language);
        fake_font::drawn.clear();
        print_msg(c.id);
        EXPECT_EQ(drawn_text(), c.out) << c.language << " " << c.id;
    }
}

TEST_F(Text, WidgetMessageCentredVertically) {
    constexpr u32 POINT = 0x021A7000;
    mem_write32(SURF + 292, POINT);
    mem_write16(POINT + 6, 0x0309);
    size(100, 40);
    messages({MsgFileBuilder::text("a\nb")});
    R(0) = SURF;
    R(1) = 0;
    R(2) = (u32)-1;
    R(3) = (u32)-1;
    call(widget_print_msg);
    ASSERT_EQ(fake_font::drawn.size(), 2u);
    EXPECT_EQ(fake_font::drawn[0].y, 6);
    EXPECT_EQ(fake_font::drawn[1].y, 21);
    EXPECT_EQ(fake_font::drawn[0].colour, 9u) << "the point's default colour";
}

TEST_F(Text, DrawingALine) {
    mem_write16(0x02056378, 0x0001);
    put_text(TEXT, MsgFileBuilder::text("ab"));
    dispatch_register_host(ADDR(g2d_text_draw_line), 0, [](CpuContext *c) {
        const u32 sp = c->r[13];
        calls.push_back({c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(sp), mem_read32(sp + 4), mem_read32(sp + 8)});
    });
    auto draw = [&](u32 x) {
        R(0) = SURF;
        R(1) = x;
        R(2) = 4;
        R(3) = TEXT;
        stack_args({6});
        call(text_draw_line);
        SP += 4;
    };
    mem_write8(SURF + 77, 1);
    draw(3);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{SURF + 40, 3 + 50 - 10, 4, 6, TEXT, 0, 1}}));
    EXPECT_EQ(mem_read8(SURF + 81), 1u);
    // Fixed cells: each unit centred in a 12-pixel cell through slot 3.
    mem_write8(SURF + 77, 0);
    mem_write8(SURF + 78, 1);
    mem_write8(SURF + 79, 12);
    draw(0);
    ASSERT_EQ(fake_font::drawn.size(), 2u);
    EXPECT_EQ(fake_font::drawn[0].x, 6 - 5);
    EXPECT_EQ(fake_font::drawn[1].x, 6 + 12 - 5);
    mem_write8(SURF + 78, 2);
    draw(0);
    EXPECT_EQ(fake_font::drawn.size(), 2u) << "other layout modes draw nothing";
    EXPECT_EQ(calls.size(), 1u);
}

class FontSlots : public GuestTest {};

TEST_F(FontSlots, ModeFontsLoadAndReleaseByKind) {
    constexpr u32 SLOTS = 0x02068E04;
    fake_romfs::install();
    fake_romfs::files["f3"] = std::vector<u8>(8, 1);
    fake_romfs::files["f6"] = std::vector<u8>(8, 2);
    fake_romfs::put_string(0x02057B04, "f3");
    fake_romfs::put_string(0x02057AE8, "f6");
    mem_write32(0x027E0CE4, 0x02222222);
    dispatch_register_host(ADDR(font_init), 0, [](CpuContext *c) {
        calls.push_back({c->r[0], c->r[1]});
        mem_write32(c->r[0] + 4, 0x02023970);
    });
    calls.clear();
    for (u32 mode : {2u, 6u}) {
        R(0) = SLOTS;
        R(1) = mode;
        call(font_slots_load_mode);
    }
    ASSERT_EQ(fake_romfs::opened, (std::vector<std::string>{"f6", "f3"}));
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{SLOTS + 56, fake_romfs::allocs[0]}, {SLOTS + 24, fake_romfs::allocs[1]}}));
    EXPECT_EQ(mem_read32(SLOTS + 48), 2u);
    EXPECT_EQ(mem_read32(SLOTS + 52), fake_romfs::allocs[0]);
    mem_write32(SLOTS + 0, 1);
    mem_write32(SLOTS + 4, 0x02150000);
    R(0) = SLOTS;
    R(1) = 2;
    call(font_slots_release_kind);
    EXPECT_EQ(fake_romfs::frees, (std::vector<u32>{fake_romfs::allocs[1], fake_romfs::allocs[0]}));
    for (u32 slot : {1u, 3u})
        for (u32 off = 0; off < 16; off += 4) EXPECT_EQ(mem_read32(SLOTS + 16 * slot + off), 0u);
    EXPECT_EQ(mem_read32(SLOTS + 4), 0x02150000u) << "the kind-1 slot stays";
}

}  // namespace
