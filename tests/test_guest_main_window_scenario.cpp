// Over frames, in a real main dialogue box shown through the message
// manager: the text prints at the player's text speed with the manager busy
// and the box in focus, a press and release turn a full page, the last page
// closes the box, and dual view's held frames print nothing.
#include <vector>
#include "guest_fixture.h"
#include "display_fixture.h"
#include "main_window_setup.h"
#include "msg_text_units.h"

namespace {

namespace df = display_fixture;
using mwin::MGR;
using mwin::st;
using mwin::WINDOW;
using mwin::logged;
using msg_text::cat;
using msg_text::code;
using msg_text::plain;

constexpr u32 LIST = 0x02100000;
constexpr u32 RECORDS = 0x02101000;
constexpr u32 ENTRY = 0x02102000;
constexpr u32 TEXTS = 0x02103000;
constexpr u32 MASK = 0x02104000;
constexpr u32 COUNTDOWNS = 0x027E0D04;
constexpr u32 RUNNER = 0x02105000;

class MainWindowScenario : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        mwin::install_standins();
        mwin::lay_out_tables();
        df::frame(1);
        df::dual_view(0);
        df::course(1, 0);  // a course whose conversations use window 0
        df::game_mode(3);
        mem_write32(0x027E0D38, 0);
        mem_write16(COUNTDOWNS, 0);
        mem_write16(MASK, 3);
        mem_write32(MGR + 20, LIST);
        mem_write32(LIST, RECORDS);
        mem_write32(RECORDS + 1 * 28 + 16, TEXTS);
        mem_write8(ENTRY + 6, 2);  // two lines a page
        st().lines_per_page = 2;
        // Two pages: "ab", "cd" and then "ef".
        const u16 text[] = {'a', 'b', '\n', 'c', 'd', '\n', 'e', 'f', 0};
        for (u32 i = 0; i < 9; ++i) mem_write16(TEXTS + 2 * i, text[i]);
        dispatch_register_host(ADDR(msg_file_info_entry), 0, [](CpuContext *c) {
            c->r[0] = c->r[1] == 4 ? ENTRY : 0;
        });
        mwin::build(ctx);
        mem_write32(MGR + 40, WINDOW);
        mem_write32(MGR + 44, mwin::COMPANION);
        mem_write32(MGR + 60, mwin::POPUP);
        // The course's flow runner, idle: the text is shown without one.
        mem_write32(RUNNER, mwin::PLAIN_TABLE);
        mem_write16(RUNNER + 26, 0x0100);
        mem_write32(MGR + 24, RUNNER);
        // The last touch, where the player taps below the text.
        mem_write32(mwin::TOUCH + 36, 60);
        mem_write32(mwin::TOUCH + 40, 150);
    }
    void show() {
        call_with(msg_show, {MGR, 0x00010004, 0});
        ASSERT_EQ(mem_read32(MGR + 8), WINDOW);
    }
    void pen(u32 edges, u8 down) {
        mem_write16(mwin::TOUCH + 52, (u16)edges);
        mem_write8(mwin::TOUCH + 12, down);
    }
    // One game frame as the loop runs it: the countdowns, the manager's
    // frame (updates and touches) and the draw fan-out.
    void frame(u32 hold = 0) {
        call_with(display_countdowns_step, {COUNTDOWNS});
        call_with(msg_mgr_frame, {MGR, hold});
        call_with(msg_mgr_windows_draw, {MGR, MASK});
    }
    bool busy() { return mem_read8(MGR + 4) != 0; }
    u32 focus() { return mem_read32(MGR + 64); }
    i16 timer() { return (i16)mem_read16(WINDOW + 348); }
    bool arrow_drawn() {
        for (const auto &l : st().log)
            if (l.rfind("sprite +496", 0) == 0 || l.rfind("cell layout 24 element 0", 0) == 0) return true;
        return false;
    }
};

TEST_F(MainWindowScenario, PrintingFollowsTheTextSpeed) {
    // (setting) -> characters printed after each frame until the page is full
    const struct { u16 setting; std::vector<u32> printed; } cases[] = {
        {1, {1, 2, 2, 3, 4, 4, 4}}, {2, {1, 2, 4, 4, 4, 4, 4}}, {0, {1, 1, 2, 2, 2, 3, 4}}};
    for (const auto &c : cases) {
        SetUp();
        mem_write16(MGR + 14, c.setting);
        show();
        std::vector<u32> seen;
        for (size_t f = 0; f < c.printed.size(); ++f) {
            frame();
            seen.push_back(st().printed);
            EXPECT_TRUE(busy());
            EXPECT_EQ(focus(), WINDOW);
        }
        EXPECT_EQ(seen, c.printed) << c.setting;
    }
}

TEST_F(MainWindowScenario, PressAndReleaseTurnThePagesAndCloseTheBox) {
    mem_write16(MGR + 14, 1);
    show();
    for (int f = 0; f < 10; ++f) frame();
    // The first page has printed and waits: the arrow shows, the box stays
    // busy and in focus.
    EXPECT_EQ(st().printed, 4u);
    EXPECT_EQ(timer(), 110);
    EXPECT_TRUE(arrow_drawn());
    EXPECT_TRUE(busy());
    EXPECT_EQ(focus(), WINDOW);

    pen(1, 1);
    frame();
    EXPECT_EQ(mem_read8(WINDOW + 1407), 1u);
    pen(0, 1);
    frame();
    st().log.clear();
    pen(2, 0);
    frame();
    // The page turned: a fresh timer, the arrow held pressed, the sound,
    // and touches wait for the new page.
    EXPECT_EQ(timer(), 120);
    EXPECT_EQ(mem_read8(WINDOW + 339), 0u);
    EXPECT_GT((i16)mem_read16(COUNTDOWNS), 0);
    bool sound = false;
    for (const auto &l : st().log) sound |= l == "sound 25";
    EXPECT_TRUE(sound);
    pen(0, 0);
    for (int f = 0; f < 40; ++f) frame();
    EXPECT_EQ(st().printed, 6u);
    EXPECT_EQ(timer(), 80);
    EXPECT_EQ((i16)mem_read16(COUNTDOWNS), 0);
    EXPECT_EQ(mem_read16(WINDOW + 1388), 0u);  // the pressed arrow was held for a while only

    // A tap while the countdown ran was ignored; now the last page closes.
    pen(1, 1);
    frame();
    pen(2, 0);
    frame();
    EXPECT_EQ(timer(), -1);
    EXPECT_EQ(st().message_ends, 1u);
    pen(0, 0);
    frame();
    EXPECT_FALSE(busy());
    EXPECT_EQ(focus(), 0u);
    EXPECT_EQ(mem_read32(MGR + 8), 0u);
}

TEST_F(MainWindowScenario, AReleaseWhilePrintingFinishesThePage) {
    mem_write16(MGR + 14, 0);  // the slow setting
    show();
    frame();
    EXPECT_EQ(st().printed, 1u);
    pen(1, 1);
    frame();
    EXPECT_EQ(mem_read8(WINDOW + 1407), 0u);  // not waiting yet: nothing armed
    pen(2, 0);
    frame();
    pen(0, 0);
    frame();
    EXPECT_EQ(st().printed, 4u);  // the rest of the page at once
    EXPECT_EQ(timer(), 116);
}

TEST_F(MainWindowScenario, DualViewHeldFramesPrintNothing) {
    df::dual_view(1);
    mem_write16(MGR + 14, 1);
    show();
    u32 last = 0;
    for (u32 counter = 0; counter < 8; ++counter) {
        df::frame(1, counter);
        R(0) = 0x027E0C54;
        call(dual_view_frame_hold);
        const u32 hold = R(0);
        frame(hold);
        if (hold != 0) EXPECT_EQ(st().printed, last) << counter;
        last = st().printed;
    }
    EXPECT_EQ(st().printed, 4u);
    EXPECT_TRUE(busy());
}

// Options in the real window: a page with options 0 and 2 prints their text
// into the rows of a real choice box (three rows, bottom-aligned), a touch
// on button 1 chooses option 1 with its sound; a timed page with options
// runs out and chooses its default; a prompt code waits for its callback.
class MainWindowOptions : public MainWindowScenario {
protected:
    static constexpr u32 BOX = 0x02106000;
    void SetUp() override {
        MainWindowScenario::SetUp();
        mwin::build_choice_box(ctx, BOX);
        mem_write8(ENTRY + 6, 3);
        st().lines_per_page = 3;
    }
    void text(const std::vector<u32> &units) {
        for (size_t i = 0; i < units.size(); ++i) mem_write16(TEXTS + 2 * (u32)i, (u16)units[i]);
        mem_write16(TEXTS + 2 * (u32)units.size(), 0);
    }
};

TEST_F(MainWindowOptions, OptionPageTouchChoosesOptionOne) {
    // (text speed) -> glyphs printed per frame until the page is done
    const struct { u16 setting; u32 frames_to_print; } speeds[] = {{0, 5}, {2, 3}};
    for (const auto &sp : speeds) {
        SetUp();
        mem_write16(MGR + 14, sp.setting);
        text(cat({plain("Go?|"), code(0x10000), plain("Yes|"), code(0x10002), plain("No")}));
        show();
        EXPECT_EQ(mem_read16(BOX + 366), 3u);
        EXPECT_EQ(mem_read8(WINDOW + 337), 4u);
        EXPECT_EQ(mem_read8(WINDOW + 1408), 1u);
        u32 frames = 0;
        while (st().printed < 8 && frames < 40) {
            frame();
            ++frames;
        }
        ASSERT_EQ(st().printed, 8u) << sp.setting;
        // "Go?" in the window; "Yes" in row 1 and "No" in row 3 of three:
        // the box's rows 2 and 4 of four at 26 pixels.
        std::vector<i32> rows;
        for (size_t i = 3; i < st().glyphs.size(); ++i) rows.push_back(st().glyphs[i].second);
        EXPECT_EQ(rows, (std::vector<i32>{26, 26, 26, 78, 78})) << sp.setting;
        EXPECT_EQ(mem_read8(WINDOW + 1402), 1u);

        // The box shows; the player lifts the pen on button 1.
        mem_write16(BOX + 348, 1);
        st().released_button = 1;
        st().log.clear();
        frame();
        EXPECT_EQ((i16)mem_read16(WINDOW + 1398), 1) << sp.setting;
        EXPECT_TRUE(logged("sound 26")) << sp.setting;
    }
}

TEST_F(MainWindowOptions, TimedPageChoosesItsDefault) {
    mem_write16(MGR + 14, 2);
    text(cat({code(0x10000), plain("A|"), code(0x10001), plain("B|"), code(0x10002), plain("C"),
              code(0x1000D, {3, 0, 2, 0})}));
    mem_write16(WINDOW + 1384, 0);
    show();
    EXPECT_EQ(mem_read8(WINDOW + 337), 2u);
    EXPECT_EQ(mem_read16(WINDOW + 1394), 2u);
    st().log.clear();
    int frames = 0;
    while ((i16)mem_read16(WINDOW + 1398) != 2 && frames < 20) {
        frame();
        ++frames;
    }
    EXPECT_EQ((i16)mem_read16(WINDOW + 1398), 2);
    EXPECT_TRUE(logged("sound 26"));
    EXPECT_GE(frames, 3);
}

TEST_F(MainWindowOptions, PromptCodeWaitsForItsCallback) {
    mem_write32(0x027E103C, mwin::HUD);
    dispatch_register_host(ADDR(hud_prompt_begin), 0, [](CpuContext *c) { mwin::note("prompt %u %u", c->r[1], c->r[2]); });
    dispatch_register_host(ADDR(hud_attach_window), 0, [](CpuContext *c) { mwin::note("attach %08x", c->r[1]); });
    dispatch_register_host(ADDR(msg_icon_code_width), 0, [](CpuContext *c) { c->r[0] = 0; });
    dispatch_register_host(ADDR(msg_icon_code_height), 0, [](CpuContext *c) { c->r[0] = 0; });
    mem_write16(MGR + 14, 0);
    text(cat({plain("A"), code(0x10015, {0x01, 0x02}), plain("B")}));
    show();
    // One frame step a frame lowers the delay by 0.5: the prompt's 10.0
    // takes 20 frames before its callback lets the text go on, then the
    // callback's 22.0 another 44 before "B".
    int frames = 0, attached_at = -1;
    while (st().printed < 2 && frames < 100) {
        frame();
        ++frames;
        if (attached_at < 0 && logged("attach 02110000")) attached_at = frames;
    }
    EXPECT_TRUE(logged("prompt 1 2"));
    EXPECT_EQ(st().printed, 2u);
    EXPECT_GE(attached_at, 20);
    EXPECT_LE(attached_at, 24);  // after the frame opens and "A" prints
    EXPECT_GE(frames - attached_at, 44);
    EXPECT_LE(frames - attached_at, 46);
}

}  // namespace
