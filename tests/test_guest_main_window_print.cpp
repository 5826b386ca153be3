// The main message window's print step, its character and control-code
// handlers, the choice box's option rows, and the text-speed repetition of
// the step.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "msg_text_units.h"
#include "settings.h"

namespace {

constexpr u32 WINDOW = 0x02110000, BOX = 0x02112000, HUD = 0x02120000, ADV = 0x02121000;
constexpr u32 CURSOR = WINDOW + 296;
constexpr u32 BOX_TABLE = 0x02180400, STYLE = 0x02180800, TEXT = 0x02130000, FONT = 0x02131000;
constexpr u32 FAKES = 0x02190000, BOX_SLOT4 = FAKES, BOX_SLOT9 = FAKES + 0x10;
constexpr u32 MAP_WORD = 0x027E077C, MAP_FLAGS = 0x02056BA0;
constexpr u32 WORDS = WINDOW + 1060;

std::vector<std::string> log_;
u32 frame_ready = 1;
void note(const std::string &s) { log_.push_back(s); }
std::string fmt(const char *f, long a = 0, long b = 0, long c = 0, long d = 0) {
    char buf[128];
    snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

// Message text: ASCII with '|' for a line feed and {tag:param} codes.
u32 put_text(u32 at, const std::vector<u32> &units) {
    for (u32 u : units) {
        mem_write16(at, (u16)u);
        at += 2;
    }
    mem_write16(at, 0);
    return at;
}
using msg_text::cat;
using msg_text::code;
using msg_text::plain;

class MainWindowPrint : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        log_.clear();
        frame_ready = 1;
        settings_values.text_speed = 0;
        mem_write32(MAP_WORD, 0);
        mem_write8(MAP_FLAGS, 0);
        mem_write32(0x027E103C, 0);
        mem_write32(0x027E1054, ADV);
        mem_write32(ADV + 4, ADV + 0x100);
        // The window: a page of three lines, its choice box, its marker table.
        mem_write32(WINDOW + 340, STYLE);
        mem_write8(STYLE + 6, 3);
        mem_write32(WINDOW + 356, BOX);
        mem_write32(WORDS, WINDOW);
        mem_write16(WORDS + 268, 0xFFFF);
        mem_write32(BOX, BOX_TABLE);
        mem_write32(BOX_TABLE + 16, BOX_SLOT4);
        mem_write32(BOX_TABLE + 36, FN_PTR(choice_box_is_break));
        mem_write16(BOX + 356, 26);
        mem_write32(BOX + 44, FONT);
        mem_write32(BOX + 48, 1);
        mem_write32(FONT, FONT + 0x40);
        mem_write16(FONT + 0x42, 99);  // the glyph for unknown codes
        mem_write16(BOX + 74, 80);
        dispatch_register_host(BOX_SLOT4, 0, [](CpuContext *c) { note(fmt("box slot 4 (%ld)", c->r[1])); });
        dispatch_register_host(ADDR(msg_window_anchor_ready), 0, [](CpuContext *c) { c->r[0] = frame_ready; });
        dispatch_register_host(ADDR(g2d_draw_glyph), 0, [](CpuContext *c) {
            note(fmt("glyph %c at %ld,%ld colour %ld", mem_read32(c->r[13] + 4), (i32)c->r[2], (i32)c->r[3],
                     mem_read32(c->r[13])));
        });
        // Glyph index = the code, except '?' which the font lacks; advance 5.
        dispatch_register_host(ADDR(font_glyph_index), 0, [](CpuContext *c) { c->r[0] = c->r[1] == '?' ? 0xFFFF : c->r[1]; });
        dispatch_register_host(ADDR(font_glyph_widths), 0, [](CpuContext *c) {
            note(fmt("widths of glyph %ld", c->r[1]));
            mem_write8(0x02132000 + 2, 5);
            c->r[0] = 0x02132000;
        });
        dispatch_register_host(ADDR(sprite_text_prepare), 0, [](CpuContext *c) { mem_write8(c->r[0] + 290, 1); });
        dispatch_register_host(ADDR(text_line_centre_offset), 0, [](CpuContext *c) { c->r[0] = 17; });
        dispatch_register_host(ADDR(raise_to_table_minimum), raise_to_table_minimum__sym.thumb, [](CpuContext *) {});
        // The text window's own handlers: a plain character moves the pen
        // by 8; a control code is skipped by its length.
        dispatch_register_host(ADDR(msg_window_print_char), 0, [](CpuContext *c) {
            const u32 p = mem_read32(c->r[2]);
            note(fmt("base char %c", mem_read16(p)));
            mem_write32(c->r[2], p + 2);
            mem_write16(c->r[1] + 8, (u16)(mem_read16(c->r[1] + 8) + 8));
            c->r[0] = 1;
        });
        dispatch_register_host(ADDR(msg_window_print_control), 0, [](CpuContext *c) {
            const u32 p = mem_read32(c->r[2]);
            note(fmt("base code %lx y %ld", (mem_read8(p + 3) << 16) | mem_read16(p + 4), (i32)mem_read32(c->r[13])));
            mem_write32(c->r[2], p + mem_read8(p + 2));
            c->r[0] = 1;
        });
    }
    void text(const std::vector<u32> &units) {
        put_text(TEXT, units);
        mem_write32(CURSOR + 4, TEXT);
        mem_write16(CURSOR + 8, 0);
    }
    u32 step() {
        R(0) = WINDOW;
        R(1) = CURSOR;
        R(2) = 0;
        R(3) = 0;
        call(text_printer_step);
        return R(0);
    }
    u32 ptr() { return mem_read32(CURSOR + 4); }
    i32 open_countdown() { return (i16)mem_read16(WORDS + 268); }
};

// The step is the window's slot 6 with the real printer below it: the
// printer calls slot 7 for characters and slot 8 for codes.
TEST_F(MainWindowPrint, StepGatesOnTheFrameAndTicksMarkersButNotForTimingCodes) {
    constexpr u32 TABLE = 0x02180000;
    mem_write32(WINDOW, TABLE);
    mem_write32(TABLE + 28, FN_PTR(main_window_print_char));
    mem_write32(TABLE + 32, FN_PTR(main_window_control_code));

    // (frame ready, unit, open marker countdown after the step, moved)
    const struct { u32 ready; std::vector<u32> units; i32 countdown; bool moved; } cases[] = {
        {0, plain("A"), 5, false},                    // still opening: reported done, nothing printed
        {1, plain("A"), 4, true},
        {1, code(0x1000A, {3}), 5, true},             // wait
        {1, code(0x20000, {1, 0}), 5, true},          // sound
        {1, code(0xFF0000, {2, 0}), 5, true},         // colour
        {1, code(0x10014, {1}), 4, true},             // any other code counts
    };
    for (const auto &c : cases) {
        frame_ready = c.ready;
        text(c.units);
        mem_write16(WORDS + 268, 5);
        EXPECT_EQ(step(), 1u);
        EXPECT_EQ(open_countdown(), c.countdown) << std::hex << c.units[0];
        EXPECT_EQ(ptr() != TEXT, c.moved);
    }
    // A compact page prints 12 pixels higher.
    log_.clear();
    mem_write8(WINDOW + 1408, 1);
    text(code(0x10014, {1}));
    R(0) = WINDOW; R(1) = CURSOR; R(2) = 0; R(3) = 30;
    call(text_printer_step);
    EXPECT_EQ(log_, std::vector<std::string>{"base code 10014 y 18"});
}

TEST_F(MainWindowPrint, LineFeedsCountLinesAndFillThePage) {
    auto print = [&] {
        SP -= 8;
        mem_write32(SP, 0);
        R(0) = WINDOW; R(1) = CURSOR; R(2) = CURSOR + 4; R(3) = 0;
        call(main_window_print_char);
        SP += 8;
        return R(0);
    };
    text(plain("|||"));
    for (u32 n = 1; n <= 3; n++) {
        EXPECT_EQ(print(), 1u);
        EXPECT_EQ(mem_read16(WINDOW + 1396), n);
        EXPECT_EQ(mem_read8(WINDOW + 339), n == 3 ? 1u : 0u) << n;
    }
    // A window of variant 6 counts the line but draws nothing and stays.
    mem_write8(WINDOW + 339, 0);
    mem_write8(WINDOW + 350, 6);
    text(plain("|A"));
    log_.clear();
    EXPECT_EQ(print(), 1u);
    EXPECT_EQ(ptr(), TEXT);
    EXPECT_EQ(mem_read16(WINDOW + 1396), 4u);
    EXPECT_TRUE(log_.empty());
    // An unknown print target prints nothing.
    mem_write8(WINDOW + 350, 0);
    mem_write8(WINDOW + 1402, 2);
    text(plain("A"));
    EXPECT_EQ(print(), 0u);
}

// Options 0 and 2 on a page: three rows, the option text bottom-aligned in
// the box, each option's line centred and without per-character pauses.
TEST_F(MainWindowPrint, OptionTextGoesToTheChoiceBoxRows) {
    constexpr u32 TABLE = 0x02180000;
    mem_write32(WINDOW, TABLE);
    mem_write32(TABLE + 28, FN_PTR(main_window_print_char));
    mem_write32(TABLE + 32, FN_PTR(main_window_control_code));
    mem_write16(BOX + 366, 3);
    mem_write32(CURSOR + 20, 0x3000);
    text(cat({code(0x10000), plain("Y?"), code(0xFF0002, {1}), plain("|"), code(0x10002), plain("N")}));
    for (int i = 0; i < 8 && mem_read16(ptr()) != 0; i++) step();
    EXPECT_EQ(mem_read16(ptr()), 0u);
    const std::vector<std::string> want = {
        "box slot 4 (0)", "base code 10000 y 0",
        "glyph Y at 17,26 colour 0", "widths of glyph 89",
        "glyph ? at 23,26 colour 0", "widths of glyph 99",  // unknown glyph measured as the font's stand-in
        "base code ff0002 y 0",  // inside option text: no span marker
        "base code 10002 y 0",
        "glyph N at 17,78 colour 0", "widths of glyph 78"};
    EXPECT_EQ(log_, want);
    EXPECT_EQ(mem_read32(CURSOR + 20), 0u);
    EXPECT_EQ(mem_read8(WINDOW + 1402), 1u);
    EXPECT_EQ(mem_read8(WINDOW + 1404), 1u);
    EXPECT_EQ(mem_read8(BOX + 337), 7u);
    EXPECT_EQ(mem_read8(BOX + 338), 1u);
    // Option 0's marker on line 0 closed at the line feed; option 2's
    // marker is open on line 1 (rows by the option's id).
    EXPECT_EQ(mem_read16(WORDS + 260), 1u);
    EXPECT_EQ(mem_read32(WORDS + 4), TEXT);
    EXPECT_EQ(mem_read16(WORDS + 262), 0u);
    EXPECT_EQ(mem_read32(WORDS + 4 + 64), TEXT + 20);
}

TEST_F(MainWindowPrint, BreaksForTheChoiceBox) {
    const struct { std::vector<u32> units; u32 is_break; } cases[] = {
        {plain("|"), 1}, {plain("A"), 0}, {plain(" "), 0},
        {code(0xFF0000, {1, 0}), 0}, {code(0xFF0002, {1}), 0}, {code(0x1000A, {1}), 1}, {code(0x10001), 1}};
    for (const auto &c : cases) {
        put_text(TEXT, c.units);
        mem_write32(0x02133000, TEXT);
        R(0) = BOX;
        R(1) = 0x02133000;
        call(choice_box_is_break);
        EXPECT_EQ(R(0), c.is_break) << std::hex << c.units[0];
    }
}

// Plain characters repeat up to text_speed more times within one call, and
// never swallow a line feed, a code or the end, nor the character before
// them.
TEST_F(MainWindowPrint, TextSpeedRepeatsTheStepOverPlainRuns) {
    constexpr u32 TABLE = 0x02180000;
    mem_write32(WINDOW, TABLE);
    mem_write32(TABLE + 28, FN_PTR(main_window_print_char));
    mem_write32(TABLE + 32, FN_PTR(main_window_control_code));
    const struct { i32 speed; std::vector<u32> per_call; } cases[] = {
        {0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {2, {3, 1, 1, 1, 2, 1}},
    };
    for (const auto &c : cases) {
        settings_values.text_speed = c.speed;
        text(cat({plain("ABCDE|"), code(0x10014, {1}), plain("FG")}));
        mem_write8(WINDOW + 290, 0);
        std::vector<u32> per_call;
        while (mem_read16(ptr()) != 0) {
            log_.clear();
            EXPECT_EQ(step(), 1u);
            per_call.push_back((u32)log_.size());
        }
        EXPECT_EQ(per_call, c.per_call) << c.speed;
    }
    settings_values.text_speed = 0;
}

// HUD prompt and adventure codes: passed on when they may act, held (0, not
// consumed) while the map's screen bit is set, untouched without a HUD.
TEST_F(MainWindowPrint, PromptCodesFollowTheHudAndTheMapBit) {
    dispatch_register_host(ADDR(hud_prompt_begin), 0, [](CpuContext *c) { note(fmt("hud_prompt_begin %ld %ld", c->r[1], c->r[2])); });
    dispatch_register_host(ADDR(hud_active_member), 0, [](CpuContext *c) { c->r[0] = HUD + 0x200; });
    dispatch_register_host(ADDR(hud_member_release), 0, [](CpuContext *c) { note(fmt("hud_detach %lx", c->r[1])); });
    dispatch_register_host(ADDR(hud_panel_set), 0, [](CpuContext *c) { note(fmt("hud_prompt_param %ld %ld", c->r[1], c->r[2])); });
    dispatch_register_host(ADDR(hud_set_byte41), 0, [](CpuContext *c) { note(fmt("hud_set_prompt_flag %ld", c->r[1])); });
    dispatch_register_host(ADDR(course_request_41), course_request_41__sym.thumb, [](CpuContext *) { note("adv_prompt_event"); });
    dispatch_register_host(ADDR(adv_start_once), 0, [](CpuContext *c) { note(fmt("adv_start_once %lx %ld %ld", c->r[0], c->r[1], c->r[2])); });
    dispatch_register_host(ADDR(cell_sprite_init), 0, [](CpuContext *c) { note(fmt("init +%ld res %ld seq %ld", c->r[0] - WINDOW, c->r[1], c->r[2])); });
    dispatch_register_host(ADDR(cell_sprite_start_sequence), 0, [](CpuContext *c) { note(fmt("start +%ld", c->r[0] - WINDOW)); });
    dispatch_register_host(ADDR(msg_icon_code_width), 0, [](CpuContext *c) { c->r[0] = 11; });
    dispatch_register_host(ADDR(msg_icon_code_height), 0, [](CpuContext *c) { c->r[0] = 6; });
    mem_write8(ADV + 0x100 + 153, 1);
    mem_write32(0x027E0618, 2);

    const std::string base = "base code ";
    const struct { u32 tag; std::vector<u8> p; bool hud; u32 bit, screen, result; std::vector<std::string> notes; } cases[] = {
        {0x10015, {4, 5}, true, 0, 0, 1, {"hud_prompt_begin 4 5", "init +768 res 0 seq 0", "init +904 res 3 seq 13",
                                           "start +768", "start +904", base + "10015 y 0"}},
        {0x10015, {4, 5}, true, 0, 1, 1, {"hud_prompt_begin 4 5", base + "10015 y 0"}},  // screen 1: no sprites
        {0x10015, {4, 5}, false, 0, 0, 1, {base + "10015 y 0"}},
        {0x10018, {}, true, 1, 0, 0, {}},
        {0x10018, {}, false, 1, 0, 1, {base + "10018 y 0"}},
        {0x10018, {}, true, 0, 1, 1, {base + "10018 y 0"}},
        {0x10019, {}, true, 0, 0, 1, {"hud_detach 2110000", base + "10019 y 0"}},
        {0x10016, {}, false, 1, 0, 0, {}},
        {0x10016, {}, false, 0, 0, 1, {"adv_prompt_event", base + "10016 y 0"}},
        {0x10017, {9}, false, 1, 0, 0, {}},
        {0x10017, {9}, false, 0, 0, 1, {"adv_start_once 2121000 9 0", base + "10017 y 0"}},
        {0x1001A, {9}, false, 0, 0, 1, {"adv_start_once 2121000 9 1", base + "1001a y 0"}},
        {0x1001B, {0x34, 0x12}, true, 0, 0, 1, {"hud_prompt_param 1 4660", base + "1001b y 0"}},
        {0x1001C, {0, 0}, true, 0, 0, 1, {"hud_set_prompt_flag 1", base + "1001c y 0"}},
        {0x1001C, {0, 0}, false, 0, 0, 1, {base + "1001c y 0"}},
    };
    for (const auto &c : cases) {
        log_.clear();
        mem_write32(0x027E103C, c.hud ? HUD : 0);
        mem_write32(HUD + 0x200 + 580, WINDOW);
        mem_write8(MAP_FLAGS, (u8)c.bit);
        mem_write8(WINDOW + 80, (u8)c.screen);
        mem_write32(CURSOR + 28, 0);
        mem_write8(WINDOW + 1410, 0);
        text(code(c.tag, c.p));
        mem_write16(CURSOR + 8, 40);
        mem_write16(CURSOR + 10, 20);
        SP -= 8;
        mem_write32(SP, 0);
        R(0) = WINDOW; R(1) = CURSOR; R(2) = CURSOR + 4; R(3) = 0;
        call(main_window_control_code);
        SP += 8;
        EXPECT_EQ(R(0), c.result) << std::hex << c.tag;
        EXPECT_EQ(log_, c.notes) << std::hex << c.tag;
        EXPECT_EQ(ptr() != TEXT, c.result == 1) << std::hex << c.tag;
    }
    // The first prompt case left its wait and its centre.
    log_.clear();
    mem_write32(0x027E103C, HUD);
    mem_write8(MAP_FLAGS, 0);
    mem_write8(WINDOW + 80, 0);
    text(code(0x10015, {1, 2}));
    mem_write16(CURSOR + 8, 40);
    mem_write16(CURSOR + 10, 20);
    SP -= 8;
    R(0) = WINDOW; R(1) = CURSOR; R(2) = CURSOR + 4; R(3) = 0;
    call(main_window_control_code);
    SP += 8;
    EXPECT_EQ(mem_read32(CURSOR + 24), 0xA000u);
    EXPECT_EQ(mem_read32(CURSOR + 28), FN_PTR(main_window_prompt_wait_a));
    EXPECT_EQ(mem_read32(CURSOR + 32), WINDOW);
    EXPECT_EQ(mem_read32(WINDOW + 1372), 45u);
    EXPECT_EQ(mem_read32(WINDOW + 1376), 23u);
}

// The prompt callbacks: A waits for screen 0, B for the map bit and hands
// over to C, which waits for the adventure object.
TEST_F(MainWindowPrint, PromptCallbacksChainAndWait) {
    dispatch_register_host(ADDR(sound_effect_play), 0, [](CpuContext *c) { note(fmt("sound %ld", c->r[1])); });
    dispatch_register_host(ADDR(hud_attach_window), 0, [](CpuContext *c) { note(fmt("attach %lx", c->r[1])); });
    dispatch_register_host(ADDR(hud_active_member), 0, [](CpuContext *c) { c->r[0] = HUD + 0x200; });
    dispatch_register_host(ADDR(course_list_entry), 0, [](CpuContext *c) { c->r[0] = 0x02134000 + 4 * c->r[1]; });
    dispatch_register_host(ADDR(adv_start_once), 0, [](CpuContext *c) { note(fmt("adv_start_once %ld %ld", c->r[1], c->r[2])); });
    dispatch_register_host(ADDR(hud_prompt_finish), 0, [](CpuContext *c) { note(fmt("finish %ld", c->r[1])); });
    mem_write32(0x027E103C, HUD);
    mem_write8(HUD + 0x200 + 591, 2);
    mem_write8(0x02134000 + 8 + 1, 33);
    auto run = [&](u32 fn_addr) {
        log_.clear();
        R(0) = WINDOW;
        R(1) = 0;
        call_address(fn_addr);
        return R(0);
    };
    mem_write8(WINDOW + 80, 1);
    EXPECT_EQ(run(ADDR(main_window_prompt_wait_a)), 0u);
    EXPECT_TRUE(log_.empty());
    mem_write8(WINDOW + 80, 0);
    EXPECT_EQ(run(ADDR(main_window_prompt_wait_a)), 1u);
    EXPECT_EQ(log_, (std::vector<std::string>{"sound 6", "attach 2110000"}));
    EXPECT_EQ(mem_read32(CURSOR + 24), 0x16000u);
    EXPECT_EQ(mem_read32(CURSOR + 28), 0u);
    EXPECT_EQ(mem_read8(WINDOW + 1412) & mem_read8(WINDOW + 1413), 1u);

    mem_write8(WINDOW + 1412, 0);
    mem_write8(MAP_FLAGS, 1);
    EXPECT_EQ(run(ADDR(main_window_prompt_wait_b)), 0u);
    EXPECT_TRUE(log_.empty());
    mem_write8(MAP_FLAGS, 0);
    EXPECT_EQ(run(ADDR(main_window_prompt_wait_b)), 0u);  // always waits on: C takes over
    EXPECT_EQ(log_, (std::vector<std::string>{"adv_start_once 33 0", "sound 6", "finish 2"}));
    EXPECT_EQ(mem_read32(CURSOR + 28), FN_PTR(main_window_prompt_wait_c));
    EXPECT_EQ(mem_read8(WINDOW + 1412), 1u);

    mem_write8(ADV + 0x100 + 149, 1);
    EXPECT_EQ(run(ADDR(main_window_prompt_wait_c)), 0u);
    mem_write8(ADV + 0x100 + 149, 0);
    mem_write8(WINDOW + 1413, 0);
    EXPECT_EQ(run(ADDR(main_window_prompt_wait_c)), 1u);
    EXPECT_EQ(mem_read8(WINDOW + 1413), 1u);
    EXPECT_EQ(mem_read32(CURSOR + 24), 0x16000u);
    EXPECT_EQ(mem_read32(CURSOR + 28), 0u);
}

// A variant-6 window never moves its cursor; with no per-character delay
// the print driver would repeat the step without end (kept as the game has
// it), so the window is named once.
TEST_F(MainWindowPrint, Variant6WithoutDelayIsNamedOnce) {
    mem_write8(WINDOW + 350, 6);
    put_text(TEXT + 0x100, plain("A"));
    mem_write32(CURSOR + 4, TEXT + 0x100);
    auto print = [&] {
        SP -= 8;
        R(0) = WINDOW; R(1) = CURSOR; R(2) = CURSOR + 4; R(3) = 0;
        call(main_window_print_char);
        SP += 8;
        return R(0);
    };
    testing::internal::CaptureStderr();
    mem_write32(CURSOR + 20, 0x1000);
    EXPECT_EQ(print(), 1u);
    mem_write32(CURSOR + 20, 0);
    EXPECT_EQ(print(), 1u);
    EXPECT_EQ(print(), 1u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ptr(), TEXT + 0x100);
    const std::string want = "message window 02110000 of variant 6 prints nothing with a character delay of 0: its "
                             "print driver repeats the step at text 02130100 without end";
    const size_t first = err.find(want);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(want, first + 1), std::string::npos) << err;
}

}  // namespace
