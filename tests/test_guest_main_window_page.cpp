// The main message window's page start, its kind and placement, the slides
// and the per-frame update that ends timed pages, on a window built by its
// own constructor; the choice box's touch buttons and plates and the label
// box's measuring and frame.
#include "guest_fixture.h"
#include "msg_text_units.h"
#include "display_fixture.h"
#include "main_window_setup.h"

namespace {

namespace df = display_fixture;
using mwin::logged;
using mwin::note;
using mwin::st;
using mwin::WINDOW;
using Log = std::vector<std::string>;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 BOX = 0x02116000, BOX_TABLE = 0x02180600, BOX_NOP = 0x02190200;
constexpr u32 STYLE = 0x02114100, TEXT = 0x02114200, REQUEST = 0x02114000;
constexpr u32 HUD = 0x02120000;

using msg_text::cat;
using msg_text::code;
using msg_text::plain;

class MainWindowPage : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        mwin::install_standins();
        mwin::lay_out_tables();
        df::frame(1);
        df::dual_view(0);
        df::course(9, 0);
        df::game_mode(2);
        mem_write32(0x027E0D38, 0);
        mem_write32(0x027E103C, 0);
        mwin::build(ctx);
        // Its choice box: a box object whose slot 21 only notes the call.
        for (u32 n = 0; n < 32; n++) mem_write32(BOX_TABLE + 4 * n, BOX_NOP);
        dispatch_register_host(BOX_NOP, 0, [](CpuContext *) {});
        mem_write32(BOX, BOX_TABLE);
        mem_write32(WINDOW + 356, BOX);
        mem_write32(WINDOW + 340, STYLE);
        mem_write8(STYLE + 5, 0);
        mem_write8(STYLE + 6, 3);
        dispatch_register_host(ADDR(msg_window_set_offset_from_layout), 0, [](CpuContext *c) {
            note("place layout %u element %d", c->r[1], (i32)c->r[2]);
            mem_write16(c->r[0] + 344, 40);
            mem_write16(c->r[0] + 346, 150);
        });
        dispatch_register_host(ADDR(hud_member_set_text), 0, [](CpuContext *c) { note("hud text %08x", c->r[1]); });
        dispatch_register_host(ADDR(hud_active_member), 0, [](CpuContext *c) { c->r[0] = HUD + 0x200; });
        dispatch_register_host(ADDR(progress_flags_present), 0, [](CpuContext *c) { c->r[0] = 0; });
        dispatch_register_host(ADDR(scene_build_own_map_path), 0, [](CpuContext *c) { note("map name slot %u", c->r[2]); });
        // The kind records: layout 100 + k, element k.
        for (u32 k = 0; k < 10; k++) {
            mem_write32(0x020569BC + 24 * k, 60 + k);
            mem_write32(0x020569BC + 24 * k + 4, 100 + k);
            mem_write16(0x020569BC + 24 * k + 22, (u16)k);
        }
    }
    void page(const std::vector<u32> &units) {
        u32 a = TEXT;
        for (u32 u : units) mem_write16(a, (u16)u), a += 2;
        mem_write16(a, 0);
        mem_write32(WINDOW + 300, TEXT);
        st().log.clear();
        R(0) = WINDOW;
        call(main_window_begin_page);
    }
};

// What the read-ahead learns from a page's codes (three lines a page unless
// the case says two).
TEST_F(MainWindowPage, ReadAheadSetsTheModeOptionsAndTiming) {
    const struct {
        const char *what;
        u32 lines;
        std::vector<u32> text;
        u32 mode, compact, count, timer, timed_option;
    } cases[] = {
        {"plain three lines", 3, plain("a|b|c"), 1, 0, 0, 0, 0},
        {"two lines a page is compact", 2, plain("a|b"), 1, 1, 0, 0, 0},
        {"options 0 and 2 give three rows", 3, cat({plain("Q|"), code(0x10000), plain("y|"), code(0x10002), plain("n")}), 4, 1, 3, 0, 0},
        {"timed with a default", 3, cat({plain("a"), code(0x1000D, {5, 0, 2, 0})}), 2, 0, 0, 10, 2},
        {"timed", 3, cat({plain("a"), code(0x1000E, {7, 0})}), 3, 0, 0, 14, 0},
        {"timed with no count", 3, cat({plain("a"), code(0x1000E, {0, 0})}), 7, 0, 0, 0, 0},
        {"the next page's codes wait", 3, cat({plain("a|b|c|"), code(0x1000E, {7, 0})}), 1, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        mem_write8(STYLE + 6, (u8)c.lines);
        mem_write16(WINDOW + 348, 0);
        mem_write16(WINDOW + 1394, 9);
        mem_write16(BOX + 366, 7);  // cleared at every page start
        page(c.text);
        EXPECT_EQ(mem_read8(WINDOW + 337), c.mode) << c.what;
        EXPECT_EQ(mem_read8(WINDOW + 1408), c.compact) << c.what;
        EXPECT_EQ(mem_read16(BOX + 366), c.count) << c.what;
        EXPECT_EQ(mem_read16(WINDOW + 348), c.timer) << c.what;
        if (c.mode == 2 || c.mode == 3 || c.mode == 7) EXPECT_EQ(mem_read16(WINDOW + 1394), c.timed_option) << c.what;
        EXPECT_EQ(logged("place layout 101 element 1"), c.compact == 1) << c.what;
        EXPECT_EQ(mem_read8(MGR + 0), c.compact ? 1u : 0u) << c.what;
        EXPECT_EQ(mem_read8(WINDOW + 1402), 0u);
        mem_write8(MGR + 0, 0);
    }
    // The options' sounds: 26 each, 27 for the latest option when a 0x20001
    // code follows it; before any option the code marks the slot before
    // option 0.
    page(cat({code(0x20001), code(0x10000), plain("y"), code(0x20001), plain("|"), code(0x10001), plain("n")}));
    EXPECT_EQ(mem_read16(WINDOW + 1378), 27u);
    EXPECT_EQ(mem_read16(WINDOW + 1380), 27u);
    EXPECT_EQ(mem_read16(WINDOW + 1382), 26u);
    EXPECT_EQ(mem_read16(WINDOW + 1384), 26u);
}

// The HUD name codes name nothing without a HUD (the game would call the
// HUD at guest address 0).
TEST_F(MainWindowPage, NameCodesNeedTheHud) {
    const auto text = cat({code(0x10015), code(0x10016), code(0x10017, {4})});
    page(text);
    EXPECT_FALSE(logged("hud text 02057e88"));
    EXPECT_FALSE(logged("map name slot 4"));
    mem_write32(0x027E103C, HUD);
    mem_write32(0x027E0D3C, 0x02115000);
    mem_write8(HUD + 0x200 + 594, 0);
    page(text);
    EXPECT_TRUE(logged("hud text 02115004"));
    EXPECT_TRUE(logged("hud text 02057e88"));
    EXPECT_TRUE(logged("map name slot 4"));
}

TEST_F(MainWindowPage, RequestKindAndPlacement) {
    // (screen, request kind, compact) -> kind
    const struct { u32 screen, kind, compact, want; } kinds[] = {
        {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 2, 0, 2}, {0, 3, 0, 3}, {0, 4, 0, 0}, {0, 5, 0, 4},
        {0, 6, 0, 5}, {0, 9, 1, 0}, {1, 4, 0, 8}, {1, 7, 0, 9}, {1, 0, 1, 7}, {1, 2, 0, 6}};
    for (const auto &c : kinds) {
        mem_write8(WINDOW + 80, (u8)c.screen);
        mem_write8(WINDOW + 1408, (u8)c.compact);
        mem_write32(REQUEST + 12, c.kind);
        mem_write16(REQUEST + 16, 0xFFFF);
        mem_write16(REQUEST + 18, 5);
        mem_write8(WINDOW + 1403, 0);
        R(0) = WINDOW;
        R(1) = REQUEST;
        call(main_window_setup_request);
        EXPECT_EQ(mem_read8(MGR + c.screen), c.want) << c.screen << " " << c.kind;
    }
    // Explicit position when both are 0 or more; else by kind, raised by
    // the placement variant.
    const struct { i16 x, y; i8 placement; u32 lines; i16 want_x, want_y; } places[] = {
        {3, 0, 0, 3, 3, 0}, {-1, 5, 0, 3, 40, 150}, {-1, 5, 1, 3, 40, 112},
        {-1, 5, 2, 3, 40, 52}, {-1, 5, 2, 2, 40, 39}, {-1, 5, 2, 4, 40, 150}};
    mem_write8(WINDOW + 80, 0);
    for (const auto &p : places) {
        mem_write16(REQUEST + 16, (u16)p.x);
        mem_write16(REQUEST + 18, (u16)p.y);
        mem_write8(WINDOW + 1403, (u8)p.placement);
        mem_write8(STYLE + 6, (u8)p.lines);
        R(0) = WINDOW;
        R(1) = REQUEST;
        call(main_window_setup_request);
        EXPECT_EQ((i16)mem_read16(WINDOW + 344), p.want_x);
        EXPECT_EQ((i16)mem_read16(WINDOW + 346), p.want_y);
    }
}

// The view routine sets the three sprites up on the engine of the moment:
// the sub engine's resources for a screen-1 window, the main engine's in
// dual view.
TEST_F(MainWindowPage, OpenSpritesFollowTheEffectiveEngine) {
    dispatch_register_host(ADDR(window_anchor_configure), 0, [](CpuContext *c) { note("frame start %u", c->r[2]); });
    dispatch_register_host(ADDR(msg_window_anchor_reproject), 0, [](CpuContext *c) { note("opened %u", c->r[1]); });
    const struct { u32 screen, dual; std::vector<u32> groups; u32 start; } cases[] = {
        {0, 0, {52, 50, 50}, 0}, {1, 0, {57, 51, 51}, 22}, {1, 1, {52, 50, 50}, 22}};
    for (const auto &c : cases) {
        mem_write8(WINDOW + 80, (u8)c.screen);
        df::dual_view(c.dual);
        st().log.clear();
        R(0) = WINDOW;
        R(1) = 0;
        call(main_window_open_0203B58C);
        std::vector<u32> groups;
        for (const auto &l : st().log) {
            u32 off, g, s, o;
            if (sscanf(l.c_str(), "init +%u group %u seq %u option %u", &off, &g, &s, &o) == 4) groups.push_back(g);
        }
        EXPECT_EQ(groups, c.groups) << c.screen << c.dual;
        EXPECT_TRUE(logged("frame start " + std::to_string(c.start)));
        EXPECT_TRUE(logged("start +360 once 1") && logged("start +496 once 0") && logged("start +632 once 0"));
        EXPECT_EQ(st().log.back(), "opened 0");
    }
}

// A timed page that runs out picks its default option when it has options
// and simply moves on without; the choice plays the option's sound.
TEST_F(MainWindowPage, TimedPageEndsWithItsDefault) {
    static u32 advanced;
    static std::vector<u32> advance_flags;
    advance_flags.clear();
    dispatch_register_host(ADDR(main_window_advance), 0, [](CpuContext *c) {
        advance_flags.push_back(c->r[1]);
        c->r[0] = 1;
    });
    dispatch_register_host(ADDR(msg_window_update), 0, [](CpuContext *) {});
    dispatch_register_host(ADDR(main_window_companion_update), 0, [](CpuContext *) {});
    (void)advanced;
    // (page mode, options, on the field's screen) -> advance flags, sound
    const struct { u32 mode, options, side; std::vector<u32> flags; const char *sound; } cases[] = {
        {2, 3, 0, {0}, "sound 41"}, {3, 0, 0, {1}, nullptr}, {0, 0, 0, {1}, nullptr},
        {4, 3, 0, {}, nullptr}, {2, 3, 1, {}, nullptr}};
    for (const auto &c : cases) {
        advance_flags.clear();
        st().log.clear();
        mem_write16(WINDOW + 348, 1);
        mem_write8(WINDOW + 337, (u8)c.mode);
        mem_write16(BOX + 366, (u16)c.options);
        mem_write16(WINDOW + 1394, 2);
        mem_write16(WINDOW + 1384, 41);
        mem_write8(WINDOW + 1414, (u8)c.side);
        R(0) = WINDOW;
        call(main_window_update);
        EXPECT_EQ(advance_flags, c.flags) << c.mode;
        if (c.sound) {
            EXPECT_TRUE(logged(c.sound)) << c.mode;
            EXPECT_EQ(mem_read16(WINDOW + 1398), 2u);
        }
    }
}

// Slide progress is exactly 0 and 4,096 at the bounds and a 20.12 fraction
// between; the text moves by the eased, rounded offsets of both slides.
TEST_F(MainWindowPage, SlidesEaseTheTextOffset) {
    static std::vector<i32> progress;
    progress.clear();
    dispatch_register_host(ADDR(fx_ease), 0, [](CpuContext *c) {
        progress.push_back((i32)c->r[3]);
        // linear: start + (end - start) * t
        c->r[0] = (u32)((i32)c->r[1] + (i32)(((i64)((i32)c->r[2] - (i32)c->r[1]) * (i32)c->r[3]) >> 12));
    });
    dispatch_register_host(ADDR(hud_shift_query), 0, [](CpuContext *c) { c->r[0] = 1; });
    dispatch_register_host(ADDR(range16_step_up), 0, [](CpuContext *c) {
        const i16 v = (i16)mem_read16(c->r[0]), hi = (i16)mem_read16(c->r[0] + 4);
        if (v < hi) mem_write16(c->r[0], (u16)(v + 1));
    });
    dispatch_register_host(ADDR(range16_step_down), 0, [](CpuContext *c) {
        const i16 v = (i16)mem_read16(c->r[0]), lo = (i16)mem_read16(c->r[0] + 2);
        if (v > lo) mem_write16(c->r[0], (u16)(v - 1));
    });
    dispatch_register_host(ADDR(progress_flags_present), 0, [](CpuContext *c) { c->r[0] = 0; });
    dispatch_register_host(ADDR(step_ranges_any_active), 0, [](CpuContext *c) { c->r[0] = 0; });
    mem_write32(0x027E103C, HUD);
    mem_write32(0x027E0D38, 0x02115100);
    mem_write32(0x02115100 + 20, 0);
    mem_write8(0x027E0719, 0);
    mem_write32(0x027E0DB4, 0);
    mem_write8(WINDOW + 80, 0);
    mem_write8(WINDOW + 1403, 0);
    // Slide A steps up 0 -> 8 (moves the text up by up to 8), B steps down
    // and stays at 0.
    std::vector<i32> offsets;
    for (int f = 0; f < 9; f++) {
        progress.clear();
        R(0) = WINDOW;
        call(main_window_slide_update);
        offsets.push_back((i16)mem_read16(WINDOW + 1392));
        if (f == 3) EXPECT_EQ(progress[0], 2048) << "half way";
        if (f == 7) EXPECT_EQ(progress[0], 4096);
        EXPECT_EQ(progress[1], 0);
    }
    EXPECT_EQ(offsets, (std::vector<i32>{-1, -2, -3, -4, -5, -6, -7, -8, -8}));
    // Without a course flow the text sits 22 lower; placement variants and
    // variant-6 windows do not slide.
    mem_write32(0x027E0D38, 0);
    R(0) = WINDOW;
    call(main_window_slide_update);
    EXPECT_EQ(mem_read16(WINDOW + 1392), 22u);
    mem_write8(WINDOW + 1403, 1);
    R(0) = WINDOW;
    call(main_window_slide_update);
    EXPECT_EQ(mem_read16(WINDOW + 1392), 0u);
}

}  // namespace

namespace {

constexpr u32 CBOX = 0x02117000, LBOX = 0x02118000, BUTTON_TABLE = 0x02180800;
u32 button_bits[4];

class ChoiceAndLabel : public MainWindowPage {};

// With two options, button 0 (the bottom row) is option 1 and button 1
// option 0; buttons 2 and 3 pick nothing. The row under the pen is
// recomputed every frame.
TEST_F(ChoiceAndLabel, ChoiceBoxTouchPicksBottomAlignedOptions) {
    dispatch_register_host(ADDR(ui_widget_ctor), 0, [](CpuContext *c) { mem_write32(c->r[0], BUTTON_TABLE); });
    dispatch_register_host(ADDR(ui_widget_setup), 0, [](CpuContext *c) {
        note("button group %u value %u res %u", c->r[2], c->r[3], c->r[1]);
    });
    dispatch_register_host(0x02190300, 0, [](CpuContext *c) { c->r[0] = button_bits[(c->r[0] - CBOX - 384) / 16]; });
    mem_write32(BUTTON_TABLE, 0x02190300);
    st().log.clear();
    R(0) = CBOX;
    call(choice_box_ctor);
    EXPECT_EQ(mem_read32(CBOX), 0x02057F48u);
    EXPECT_EQ(mem_read16(CBOX + 356), 26u);
    EXPECT_EQ((i16)mem_read16(CBOX + 372), -1);
    EXPECT_TRUE(logged("button group 3 value 141 res 30"));

    static std::vector<u32> picked;
    picked.clear();
    dispatch_register_host(ADDR(main_window_select_choice), 0, [](CpuContext *c) {
        picked.push_back(c->r[0] == WINDOW ? c->r[1] : 0xBAD);
    });
    dispatch_register_host(ADDR(msg_window_anchor_ready), 0, [](CpuContext *c) { c->r[0] = 1; });
    mem_write32(MGR + 40, WINDOW);
    mem_write16(CBOX + 366, 2);
    mem_write8(CBOX + 80, 0);
    mem_write32(0x027E077C, 0);
    mem_write32(0x027E0780, 0);
    // (button released on, hovered, map flags, next map word, timer) -> picks, row
    const struct { u32 button, bits, flags, next, timer; std::vector<u32> picks; i32 row; } cases[] = {
        {0, 8, 0, 0, 5, {1}, 0}, {1, 8, 0, 0, 5, {0}, 1}, {2, 8, 0, 0, 5, {}, 2}, {3, 8, 0, 0, 5, {}, 3},
        {1, 2, 0, 0, 5, {}, 1},  {0, 8, 2, 0, 5, {}, -1}, {0, 8, 0, 1, 5, {}, -1}, {0, 8, 0, 0, 0, {}, -1}};
    for (const auto &c : cases) {
        for (u32 &b : button_bits) b = 0;
        button_bits[c.button] = c.bits;
        mem_write8(0x02056BA0, (u8)c.flags);
        mem_write32(0x027E0780, c.next);
        mem_write16(CBOX + 348, (u16)c.timer);
        picked.clear();
        R(0) = CBOX;
        call(choice_box_touch_update);
        EXPECT_EQ(picked, c.picks) << c.button;
        EXPECT_EQ((i16)mem_read16(CBOX + 372), c.row) << c.button;
    }
}

TEST_F(ChoiceAndLabel, PlatesPerOptionCountAndScreen) {
    dispatch_register_host(ADDR(layout_draw_element_by_id), 0, [](CpuContext *c) {
        note("plate %u/%u at %d,%d tint %u", c->r[0], c->r[1], (i32)c->r[2], (i32)c->r[3], mem_read8(mem_read32(c->r[13]) + 13));
    });
    mem_write32(CBOX + 376, 100);
    mem_write32(CBOX + 380, 50);
    mem_write16(CBOX + 372, 1);
    const struct { u32 screen, count; Log want; } cases[] = {
        {0, 3, {"plate 29/1 at 100,50 tint 255", "plate 29/2 at 100,50 tint 13", "plate 29/3 at 100,50 tint 255",
                "plate 30/5 at 100,50 tint 255", "plate 30/6 at 102,50 tint 13", "plate 30/7 at 100,50 tint 255"}},
        {1, 2, {"plate 291/1 at 100,50 tint 255", "plate 291/2 at 100,50 tint 13", "plate 293/5 at 100,50 tint 255",
                "plate 293/6 at 102,50 tint 13"}},
        {0, 1, {"plate 30/5 at 100,50 tint 255"}},
    };
    for (const auto &c : cases) {
        mem_write8(CBOX + 80, (u8)c.screen);
        mem_write16(CBOX + 366, (u16)c.count);
        st().log.clear();
        R(0) = CBOX;
        call(choice_box_draw_plates);
        EXPECT_EQ(st().log, c.want) << c.screen << c.count;
    }
}

// A label's width is the sum of its advances and the spacing between
// them; it prints centred on its canvas, left of 0 when the canvas is
// narrower. Its frame strip has middle cells only past one cell's width.
TEST_F(ChoiceAndLabel, LabelMeasuresCentresAndFrames) {
    constexpr u32 LTABLE = 0x02180A00, FONT = 0x02119000;
    static u32 cells;
    for (u32 n = 0; n < 32; n++) mem_write32(LTABLE + 4 * n, 0x02190400);
    mem_write32(LTABLE + 4 * 5, 0x02190410);
    mem_write32(LTABLE + 4 * 2, 0x02190420);
    dispatch_register_host(0x02190400, 0, [](CpuContext *) {});
    dispatch_register_host(0x02190410, 0, [](CpuContext *c) { mem_write32(c->r[0] + 20, cells); });
    dispatch_register_host(0x02190420, 0, [](CpuContext *c) {
        note("print at %d,%d arg %u", (i32)c->r[1], (i32)c->r[2], mem_read32(c->r[13]));
    });
    dispatch_register_host(ADDR(sprite_text_prepare), 0, [](CpuContext *) {});
    dispatch_register_host(ADDR(font_glyph_index), 0, [](CpuContext *c) { c->r[0] = c->r[1] == 'W' ? 0xFFFF : c->r[1]; });
    dispatch_register_host(ADDR(font_glyph_widths), 0, [](CpuContext *c) {
        mem_write8(0x0211A000 + 2, c->r[1] == 7 ? 9 : 5);  // the unknown-code glyph is 7, 9 wide
        c->r[0] = 0x0211A000;
    });
    R(0) = LBOX;
    call(label_box_ctor);
    mem_write32(LBOX, LTABLE);
    mem_write32(LBOX + 44, FONT);
    mem_write32(FONT, FONT + 0x40);
    mem_write16(FONT + 0x42, 7);
    const struct { const char *s; u32 cells; i32 x; u32 width; } cases[] = {
        {"A", 4, 13, 6}, {"AB", 4, 10, 12}, {"AW", 4, 8, 16}, {"ABC", 1, -4, 18}};
    for (const auto &c : cases) {
        cells = c.cells;
        for (u32 i = 0; c.s[i]; i++) mem_write16(0x0211B000 + 2 * i, (u16)c.s[i]);
        st().log.clear();
        R(0) = LBOX;
        R(1) = 0x0211B000;
        R(2) = (u32)strlen(c.s);
        R(3) = 1;
        call(label_box_set_text);
        EXPECT_EQ(R(0), 1u);
        EXPECT_EQ(mem_read8(LBOX + 80), 1u);
        EXPECT_EQ(mem_read16(LBOX + 366), c.width) << c.s;
        EXPECT_EQ(st().log.back(), "print at " + std::to_string(c.x) + ",3 arg 4") << c.s;
    }

    // Frame: kind 7 on screen 1, cells left 1, right 2, middle 3, tail 4.
    mem_write8(MGR + 1, 7);
    mem_write32(0x02056AB4 + 24 * 7, 88);
    mem_write8(0x02056AB4 + 24 * 7 + 5, 1);
    mem_write8(0x02056AB4 + 24 * 7 + 6, 2);
    mem_write8(0x02056AB4 + 24 * 7 + 7, 3);
    mem_write8(0x02056AB4 + 24 * 7 + 8, 4);
    mem_write16(LBOX + 344, 10);
    mem_write16(LBOX + 346, 20);
    const struct { u32 cells; Log want; } frames[] = {
        {1, {"cell layout 88 element 1 at 10,27 cull -1", "cell layout 88 element 2 at 18,27 cull -1",
             "cell layout 88 element 4 at 14,37 cull -1"}},
        {3, {"cell layout 88 element 3 at 18,27 cull -1", "cell layout 88 element 3 at 26,27 cull -1",
             "cell layout 88 element 1 at 10,27 cull -1", "cell layout 88 element 2 at 34,27 cull -1",
             "cell layout 88 element 4 at 22,37 cull -1"}}};
    for (const auto &f : frames) {
        mem_write32(LBOX + 20, f.cells);
        st().log.clear();
        R(0) = LBOX;
        R(1) = 0;
        R(2) = 0;
        call(label_box_draw_frame);
        EXPECT_EQ(st().log, f.want) << f.cells;
    }
}

}  // namespace

namespace {

// When a screen-0 window makes way for the HUD, and where the slides start
// when the window opens.
TEST_F(MainWindowPage, HudBusyAndSlideTargets) {
    static u32 ranges_active, shift;
    dispatch_register_host(ADDR(step_ranges_any_active), 0, [](CpuContext *c) {
        c->r[0] = c->r[1] == 0x8F ? ranges_active : 0xBAD;
    });
    dispatch_register_host(ADDR(hud_shift_query), 0, [](CpuContext *c) { c->r[0] = shift; });
    constexpr u32 FLOW = 0x02115100;
    // (screen, map bit, HUD, ranges active, game-state byte, flow word +20) -> busy
    const struct { u32 screen, bit, hud, ranges, state, flow20, busy; } cases[] = {
        {0, 0, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 1}, {0, 0, 1, 1, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0},
        {0, 0, 1, 0, 1, 0, 1}, {0, 0, 1, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1, 0}};
    for (const auto &c : cases) {
        mem_write8(WINDOW + 80, (u8)c.screen);
        mem_write8(0x02056BA0 + 9, (u8)c.bit);  // course 9's map flags
        mem_write32(0x027E103C, c.hud ? HUD : 0);
        ranges_active = c.ranges;
        mem_write8(0x027E0719, (u8)c.state);
        mem_write32(0x027E0D38, FLOW);
        mem_write32(FLOW + 20, c.flow20);
        R(0) = WINDOW;
        call(main_window_hud_busy);
        EXPECT_EQ(R(0), c.busy) << c.screen << c.bit << c.hud << c.ranges << c.state << c.flow20;
    }
    // Slide A starts at its high end while the HUD asks windows aside, B at
    // its high end while the window is busy; nothing without a course flow.
    const struct { u32 flow, shift, busy; i16 a, b; } targets[] = {
        {1, 1, 0, 8, 3}, {1, 0, 1, 0, 8}, {0, 1, 1, 3, 3}};
    for (const auto &t : targets) {
        mem_write16(WINDOW + 1332, 3);
        mem_write16(WINDOW + 1352, 3);
        mem_write8(WINDOW + 80, 0);
        mem_write8(0x02056BA0 + 9, (u8)t.busy);
        mem_write32(0x027E0719, 0);
        mem_write32(0x027E0D38, t.flow ? FLOW : 0);
        mem_write32(FLOW + 20, 0);
        ranges_active = 0;
        shift = t.shift;
        R(0) = WINDOW;
        call(main_window_pick_slide_targets);
        EXPECT_EQ((i16)mem_read16(WINDOW + 1332), t.a);
        EXPECT_EQ((i16)mem_read16(WINDOW + 1352), t.b);
    }
    // The text's origin is the frame's position plus the slide offsets.
    dispatch_register_host(ADDR(msg_window_anchor_pos), 0, [](CpuContext *c) {
        mem_write32(c->r[1], 100);
        mem_write32(c->r[2], 50);
    });
    mem_write16(WINDOW + 1390, 0xFFFE);
    mem_write16(WINDOW + 1392, 22);
    R(0) = WINDOW;
    R(1) = 0x02115200;
    R(2) = 0x02115204;
    call(main_window_text_origin);
    EXPECT_EQ(mem_read32(0x02115200), 98u);
    EXPECT_EQ(mem_read32(0x02115204), 72u);
}

// The label takes room for the larger of the two screens' canvases; it
// redraws only while shown, not yet drawn, on a shown screen.
TEST_F(ChoiceAndLabel, LabelReservesAndRefreshes) {
    constexpr u32 ALLOC = 0x0211C000, ATABLE = 0x02180C00, LTABLE = 0x02180E00;
    static u32 granted;
    static std::vector<u32> asked;
    asked.clear();
    R(0) = LBOX;
    call(label_box_ctor);
    mem_write32(LBOX, LTABLE);
    for (u32 n = 0; n < 32; n++) mem_write32(LTABLE + 4 * n, 0x02190500);
    mem_write32(LTABLE + 4 * 16, 0x02190510);
    dispatch_register_host(0x02190500, 0, [](CpuContext *) {});
    dispatch_register_host(0x02190510, 0, [](CpuContext *c) { note("redraw %u %u", c->r[1], c->r[2]); });
    mem_write32(LBOX + 276, ALLOC);
    mem_write32(ALLOC, ATABLE);
    mem_write32(ATABLE + 8, 0x02190520);
    dispatch_register_host(0x02190520, 0, [](CpuContext *c) {
        asked.push_back(c->r[2]);
        c->r[0] = granted;
    });
    dispatch_register_host(ADDR(msg_window_clear_cell_source), msg_window_clear_cell_source__sym.thumb,
                           [](CpuContext *c) { mem_write32(mem_read32(c->r[0] + 276) + 4, 0); });
    // Screen 1 rounds the canvas up to 256 x 32.
    dispatch_register_host(ADDR(obj_cell_size_round), 0, [](CpuContext *c) {
        if (c->r[0] == 1) {
            mem_write32(c->r[1], 256);
            mem_write32(c->r[2], 32);
        }
    });
    dispatch_register_host(ADDR(obj_char_block_bytes), 0, [](CpuContext *c) { c->r[0] = c->r[0] * c->r[1] * 32; });
    dispatch_register_host(ADDR(char_block_address), 0, [](CpuContext *c) { c->r[0] = 0x02200000; });
    const struct { u32 granted, canvas; } cases[] = {{1, 0x02200000}, {0, 0x12345678}};
    for (const auto &c : cases) {
        granted = c.granted;
        asked.clear();
        mem_write32(LBOX + 16, 0x12345678);
        R(0) = LBOX;
        call(label_box_reserve_chars);
        EXPECT_EQ(asked, std::vector<u32>{32 * 4 * 32});
        EXPECT_EQ(mem_read32(LBOX + 16), c.canvas);
    }

    dispatch_register_host(ADDR(sprite_text_screen_match), 0, [](CpuContext *c) { c->r[0] = mem_read8(c->r[0] + 80) == 0; });
    // (display state, drawn, screen) -> redrawn
    const struct { i16 timer; u32 drawn, screen; bool redraw; } refresh[] = {
        {5, 0, 0, true}, {0, 0, 0, false}, {5, 1, 0, false}, {5, 2, 0, true}, {5, 0, 1, false}};
    for (const auto &r : refresh) {
        st().log.clear();
        mem_write16(LBOX + 348, (u16)r.timer);
        mem_write8(LBOX + 290, (u8)r.drawn);
        mem_write8(LBOX + 80, (u8)r.screen);
        R(0) = LBOX;
        call(label_box_refresh);
        EXPECT_EQ(logged("redraw 0 0"), r.redraw) << r.timer << r.drawn << r.screen;
    }
}

}  // namespace

namespace {

// The deleting destructors free the object after the base destructor; the
// plain ones only destroy.
TEST_F(ChoiceAndLabel, DestructorsFreeOnlyWhenDeleting) {
    static std::vector<std::string> calls;
    dispatch_register_host(ADDR(msg_window_dtor_b), msg_window_dtor_b__sym.thumb, [](CpuContext *c) {
        calls.push_back("base " + std::to_string(c->r[0] & 0xFFFF));
    });
    dispatch_register_host(ADDR(mem_free), 0, [](CpuContext *c) { calls.push_back("free " + std::to_string(c->r[0] & 0xFFFF)); });
    const struct { u32 fn, obj; std::vector<std::string> want; } cases[] = {
        {ADDR(choice_box_dtor), CBOX, {"base 28672"}},
        {ADDR(choice_box_delete), CBOX, {"base 28672", "free 28672"}},
        {ADDR(label_box_dtor), LBOX, {"base 32768"}},
        {ADDR(label_box_delete), LBOX, {"base 32768", "free 32768"}},
        {ADDR(main_window_dtor), WINDOW, {"base 0"}},
        {ADDR(main_window_delete), WINDOW, {"base 0", "free 0"}},
    };
    for (const auto &c : cases) {
        calls.clear();
        R(0) = c.obj;
        call_address(c.fn);
        EXPECT_EQ(R(0), c.obj);
        EXPECT_EQ(calls, c.want);
    }
}

}  // namespace
