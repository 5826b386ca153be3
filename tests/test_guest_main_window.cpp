// The main dialogue box: construction, opening and closing, its HUD
// requests, drawing, and the stylus (press, release, words, HUD-driven
// pages) with the page advance.
#include "guest_fixture.h"
#include "display_fixture.h"
#include "main_window_setup.h"

namespace {

namespace df = display_fixture;
using mwin::st;
using mwin::WINDOW;
using Log = std::vector<std::string>;

constexpr u32 REQUEST = 0x02114000;
constexpr u32 ENTRY = 0x02114100;
constexpr u32 TEXT = 0x02114200;

bool has(const Log &log, const std::string &s) {
    for (const auto &l : log)
        if (l == s) return true;
    return false;
}

class MainWindow : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        mwin::install_standins();
        mwin::lay_out_tables();
        df::frame(1);
        df::dual_view(0);
        df::course(9, 0);
        df::game_mode(3);
        mem_write32(0x027E0D38, 0);
        mem_write32(0x027E103C, 0);
    }
    void build(u32 window = WINDOW) { mwin::build(ctx, window); }
    i16 s16(u32 a) { return (i16)mem_read16(a); }
    // A page that has printed and waits for the player.
    void waiting_page(u32 page_end_mode = 1) {
        mem_write16(WINDOW + 348, 1);
        mem_write32(WINDOW + 12, 0);
        mem_write32(WINDOW + 300, TEXT);
        mem_write16(TEXT, 'a');
        mem_write8(WINDOW + 339, 1);
        mem_write8(WINDOW + 337, page_end_mode);
        mem_write8(WINDOW + 1416 + 41, 2);
        mem_write16(WINDOW + 1416 + 4, 8);
        mem_write32(0x027E0C68 + 40, WINDOW);  // the course's window (runner 0 courses use window 0)
        df::course(1, 0);
    }
    void touch(u32 edges, u8 down) {
        mem_write16(mwin::TOUCH + 52, (u16)edges);
        mem_write8(mwin::TOUCH + 12, down);
        call_with(main_window_touch, {WINDOW, 40, 60});
    }
};

// ---- Construction, opening and closing ----------------------------------------------

TEST_F(MainWindow, ConstructionGivesTheClassDefaultsAndLeavesTheEndMarkerByte) {
    for (u32 a = WINDOW; a < WINDOW + 1460; a += 4) mem_write32(a, 0xA5A5A5A5);
    build();
    EXPECT_EQ(mem_read32(WINDOW), mwin::CLASS_TABLE);
    EXPECT_EQ(mem_read32(WINDOW + 356), mwin::COMPANION);  // set by the test after building
    EXPECT_EQ(mem_read8(WINDOW + 1403), 0xFFu);
    EXPECT_EQ(s16(WINDOW + 1400), 3);
    EXPECT_EQ(mem_read32(WINDOW + 1364), 0x16000u);
    EXPECT_EQ((i32)mem_read32(WINDOW + 1344), -32768);
    EXPECT_EQ((i32)mem_read32(WINDOW + 1372), -1);
    EXPECT_EQ((i32)mem_read32(WINDOW + 1376), -1);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_read16(WINDOW + 1380 + 2 * i), 26u);
    EXPECT_EQ(mem_read16(WINDOW + 1336), 8u);  // step range {0, 0, 8}
    EXPECT_EQ(mem_read16(WINDOW + 1356), 8u);
    EXPECT_EQ(mem_read32(WINDOW + 1040), WINDOW);  // pop-up and word table owners
    EXPECT_EQ(mem_read32(WINDOW + 1060), WINDOW);
    EXPECT_EQ(mem_read32(WINDOW + 1064), 0u);
    EXPECT_EQ(s16(WINDOW + 1060 + 268), -1);
    EXPECT_EQ(mem_read32(WINDOW + 292), WINDOW + 1416);
    EXPECT_EQ(mem_read32(WINDOW + 1416), WINDOW);  // the anchor's window
    for (u32 off : {1388u, 1390u, 1392u, 1396u}) EXPECT_EQ(mem_read16(WINDOW + off), 0u) << off;
    for (u32 off : {1404u, 1407u, 1408u, 1409u, 1413u, 1414u}) EXPECT_EQ(mem_read8(WINDOW + off), 0u) << off;
    // The constructor gives the end-marker byte no value.
    EXPECT_EQ(mem_read8(WINDOW + 1412), 0xA5u);
}

TEST_F(MainWindow, SpritesFollowTheEffectiveEngine) {
    // (engine byte, dual view) -> frame group, arrow and marker group
    const struct { u8 engine, dual; u32 frame, arrow; } cases[] = {{1, 0, 57, 51}, {0, 0, 52, 50}, {1, 1, 52, 50}};
    for (const auto &c : cases) {
        st().log.clear();
        mem_write8(WINDOW + 80, c.engine);  // the surface constructor leaves it
        df::dual_view(c.dual);
        build();
        char f[64], a[64], m[64];
        snprintf(f, sizeof f, "init +360 group %u seq 0 option 2", c.frame);
        snprintf(a, sizeof a, "init +496 group %u seq 0 option 2", c.arrow);
        snprintf(m, sizeof m, "init +632 group %u seq 1 option 2", c.arrow);
        EXPECT_EQ(st().log, (Log{f, a, m, "start +360 once 1", "start +496 once 0", "start +632 once 0"}));
    }
}

TEST_F(MainWindow, OpenTakesThePlacementFromTheRequestUnlessItGivesCoordinates) {
    build();
    // (x, y, placement byte) -> +1403
    const struct { i16 x, y; u8 placement, expect; } cases[] = {
        {5, -1, 2, 2}, {5, 7, 2, 0xFF}, {-1, 7, 4, 4}, {0, 0, 1, 0xFF}};
    for (const auto &c : cases) {
        mem_write16(REQUEST + 16, (u16)c.x);
        mem_write16(REQUEST + 18, (u16)c.y);
        mem_write8(REQUEST + 20, c.placement);
        mem_write16(WINDOW + 1396, 5);
        call_with(main_window_open, {WINDOW, ENTRY, TEXT, REQUEST}, {0x02115000});
        EXPECT_EQ(mem_read8(WINDOW + 1403), c.expect);
        EXPECT_EQ(mem_read16(WINDOW + 1396), 0u);
        EXPECT_EQ(mem_read32(WINDOW + 8), 0x02115000u);  // the client reached the base open
        EXPECT_EQ(mem_read16(WINDOW + 348), 120u);
    }
}

TEST_F(MainWindow, OpenInDualViewClosesTheOtherWindowOnlyWhileItShows) {
    build();
    build(mwin::WINDOW2);
    mem_write32(mwin::MGR + 40, WINDOW);
    mem_write32(mwin::MGR + 48, mwin::WINDOW2);
    mem_write16(REQUEST + 16, 0xFFFF);
    for (i16 other_timer : {0, 5}) {
        df::dual_view(1);
        mem_write16(mwin::WINDOW2 + 348, (u16)other_timer);
        call_with(main_window_open, {WINDOW, ENTRY, TEXT, REQUEST}, {0});
        EXPECT_EQ(s16(mwin::WINDOW2 + 348), other_timer > 0 ? -1 : 0) << other_timer;
    }
}

TEST_F(MainWindow, OpenClosesThePositionedWindowOnAdventureCourseEntry2) {
    build();
    build(mwin::WINDOW2);
    mem_write32(0x027E0CA0, mwin::WINDOW2);
    df::game_mode(2);
    mem_write32(0x027E0D38, 0x02116000);
    // (course entry, child valid) -> closed
    const struct { u32 entry, valid; bool closed; } cases[] = {{2, 0, true}, {2, 1, false}, {1, 0, false}};
    for (const auto &c : cases) {
        st().course_entry = c.entry;
        st().child_valid = c.valid;
        mem_write16(mwin::WINDOW2 + 348, 9);
        call_with(main_window_open, {WINDOW, ENTRY, TEXT, REQUEST}, {0});
        EXPECT_EQ(s16(mwin::WINDOW2 + 348) == -1, c.closed) << c.entry << c.valid;
    }
}

TEST_F(MainWindow, OpenOnTheSecondScreenClearsTheHudFlagWhenTheRequestChoosesAWindow) {
    build();
    mem_write32(0x027E103C, mwin::HUD);
    // (course flow, course bit 0, window choice) -> hud_flag_bits called
    const struct { u32 flow; u8 bits, choice; bool called; } cases[] = {
        {0x02116000, 1, 1, true}, {0, 1, 1, false}, {0x02116000, 0, 1, false}, {0x02116000, 1, 0, false}};
    for (const auto &c : cases) {
        st().log.clear();
        mem_write32(0x027E0D38, c.flow);
        df::course(9, c.bits);
        mem_write8(REQUEST + 21, c.choice);
        call_with(main_window_open, {WINDOW, ENTRY, TEXT, REQUEST}, {0});
        EXPECT_EQ(has(st().log, "hud_flag_bits 80 0"), c.called);
        EXPECT_EQ(mem_read8(WINDOW + 1414), c.bits & 1);
    }
}

TEST_F(MainWindow, CloseClosesTheCompanionOnlyWhileItShowsAndAlwaysThePopup) {
    build();
    for (i16 companion_timer : {0, 3}) {
        st().log.clear();
        mem_write16(mwin::COMPANION + 348, (u16)companion_timer);
        call_with(msg_window_close, {WINDOW});
        Log expect;
        if (companion_timer > 0) expect.push_back("closed 02112000");
        expect.push_back("closed 02113000");
        EXPECT_EQ(st().log, expect);
        EXPECT_EQ(s16(mwin::COMPANION + 348), companion_timer > 0 ? -1 : 0);
    }
    // Without a companion or a pop-up window nothing else is closed.
    mem_write32(WINDOW + 356, 0);
    mem_write32(WINDOW + 1048, 0);
    st().log.clear();
    call_with(msg_window_close, {WINDOW});
    EXPECT_TRUE(st().log.empty());
}

TEST_F(MainWindow, FramePageOpensTheFrameAgainOnlyOnLaterPagesOfTallMessages) {
    build();
    mem_write32(WINDOW + 340, ENTRY);
    mem_write32(WINDOW + 360 + 124, 0x9000);  // the frame sequence's length
    // (page counter, lines per page) -> opening again
    const struct { u8 page, lines; bool again; } cases[] = {{0, 4, false}, {1, 3, true}, {1, 2, false}, {0xFF, 4, true}};
    for (const auto &c : cases) {
        st().log.clear();
        mem_write8(WINDOW + 351, c.page);
        mem_write8(ENTRY + 6, c.lines);
        call_with(main_window_frame_page, {WINDOW});
        if (c.again)
            EXPECT_EQ(st().log, (Log{"apply +360 time 0", "start +360 once 1"}));
        else
            EXPECT_EQ(st().log, (Log{"apply +360 time 36864"}));
    }
}

TEST_F(MainWindow, ResetupSetsTheSurfaceUpOnTheWindowsOwnEngine) {
    build();
    const u32 source = 0x02114500;
    mem_write32(WINDOW + 276, source);
    mem_write32(source + 4, 0x1234);
    mem_write8(WINDOW + 80, 1);
    u32 args[5] = {};
    static u32 *seen;
    seen = args;
    dispatch_register_host(ADDR(sprite_text_setup), 0, [](CpuContext *c) {
        seen[0] = c->r[0];
        seen[1] = c->r[1];
        seen[2] = c->r[2];
        seen[3] = c->r[3];
        seen[4] = mem_read32(c->r[13]);
    });
    call_with(main_window_resetup, {WINDOW});
    EXPECT_EQ(mem_read32(source + 4), 0u);  // the cell source cleared
    const u32 expect[5] = {WINDOW, 1, 0, 0, 2};  // engine 1, priority 0, clear colour 0, spacing 2
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(args[i], expect[i]) << i;
}

TEST_F(MainWindow, PageRowIsTheLineWithinItsPage) {
    build();
    mem_write32(WINDOW + 340, ENTRY);
    const struct { u16 lines; u8 per_page; u32 row; } cases[] = {{5, 3, 2}, {0, 3, 0}, {7, 4, 3}, {3, 3, 0}};
    for (const auto &c : cases) {
        mem_write16(WINDOW + 1396, c.lines);
        mem_write8(ENTRY + 6, c.per_page);
        EXPECT_EQ(call_with(main_window_page_row, {WINDOW}), c.row) << c.lines;
    }
}

TEST_F(MainWindow, HudSyncWaitsAFrameThenSettlesThePendingRequests) {
    build();
    mem_write32(0x027E103C, mwin::HUD);
    mem_write8(WINDOW + 352, 0);
    mem_write8(WINDOW + 1409, 1);
    mem_write8(WINDOW + 1410, 1);
    mem_write8(WINDOW + 1411, 1);
    st().log.clear();
    call_with(main_window_hud_sync, {WINDOW});
    EXPECT_TRUE(st().log.empty());  // the first frame only arms the sync
    EXPECT_EQ(mem_read8(WINDOW + 352), 1u);

    // With the HUD mode not valid the byte-151 request stays pending.
    mem_write8(mwin::HUD + 38, 6);
    call_with(main_window_hud_sync, {WINDOW});
    EXPECT_EQ(st().log, (Log{"hud_panel_set 0 2", "hud_set_byte41 0"}));
    EXPECT_EQ(mem_read8(WINDOW + 1409), 1u);
    EXPECT_EQ(mem_read8(WINDOW + 1410), 0u);
    st().log.clear();
    mem_write8(mwin::HUD + 38, 1);
    call_with(main_window_hud_sync, {WINDOW});
    EXPECT_EQ(st().log, (Log{"hud_set_byte151 1 0"}));
    EXPECT_EQ(mem_read8(WINDOW + 1409), 0u);

    // The active member that holds this window is released.
    const u32 member = 0x02121000;
    mem_write32(mwin::HUD + 8, member);
    mem_write32(member + 580, WINDOW);
    st().log.clear();
    call_with(main_window_hud_sync, {WINDOW});
    EXPECT_EQ(st().log, (Log{"hud_member_release"}));
    mem_write32(member + 580, 0x02999999);
    st().log.clear();
    call_with(main_window_hud_sync, {WINDOW});
    EXPECT_TRUE(st().log.empty());
}

TEST_F(MainWindow, HudSyncRequestsCourse41WhileTravelIsAsked) {
    build();
    df::game_mode(2);
    mem_write32(0x027E103C, mwin::HUD);
    mem_write8(mwin::HUD + 38, 8);
    const u32 holder = 0x02122000, travel = 0x02122100, member_b = 0x02122200;
    mem_write32(0x027E1054, holder);
    mem_write32(holder + 4, travel);
    mem_write8(travel + 153, 1);
    mem_write32(mwin::HUD + 12, member_b);
    // (course, member b's first byte, kind-2 phase) -> requested
    const struct { u32 course; u8 first; u32 phase; bool requested; } cases[] = {
        {9, 0, 0, true}, {57, 0, 0, false}, {57, 1, 0, true}, {9, 0, 1, false}};
    for (const auto &c : cases) {
        st().log.clear();
        df::course(c.course, 0);
        mem_write8(member_b, c.first);
        st().kind2_phase = c.phase;
        call_with(main_window_hud_sync, {WINDOW});
        EXPECT_EQ(has(st().log, "course_request_41"), c.requested) << c.course;
        EXPECT_EQ(has(st().log, "hud_member_set_text 02057e8c"), c.requested);
    }
}

// ---- Drawing --------------------------------------------------------------------------

class MainWindowDraw : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        build();
        mem_write16(WINDOW + 348, 10);
        mem_write8(WINDOW + 1416 + 41, 2);
        mem_write8(WINDOW + 350, 0);
        st().log.clear();
    }
    Log draw_pass() {
        st().log.clear();
        const u32 mask = 0x02114400;
        mem_write16(mask, 3);  // both screens this frame
        call_with(main_window_draw_pass, {WINDOW, mask});
        return st().log;
    }
    Log draw(u32 dx = 0, u32 dy = 0) {
        st().log.clear();
        call_with(main_window_draw, {WINDOW, dx, dy});
        return st().log;
    }
};

TEST_F(MainWindowDraw, ThePassDrawsOnlyAShowingPlacedWindow) {
    EXPECT_FALSE(draw_pass().empty());
    mem_write16(WINDOW + 348, 0);
    EXPECT_TRUE(draw_pass().empty());
    mem_write16(WINDOW + 348, 10);
    mem_write8(WINDOW + 1416 + 41, 3);  // re-placed for a new view
    EXPECT_TRUE(draw_pass().empty());
    mem_write8(WINDOW + 1416 + 41, 2);
    st().kind2_phase = 1;  // engine 0 during the kind-2 phase
    EXPECT_TRUE(draw_pass().empty());
    st().kind2_phase = 0;
    mem_write8(0x027E0719, 1);
    df::course(9, 1);  // the flag byte shows only the course's screen
    EXPECT_TRUE(draw_pass().empty());
    df::course(9, 0);
    EXPECT_FALSE(draw_pass().empty());
}

TEST_F(MainWindowDraw, FrameTextAndEndMarkerArePlacedFromTheTextArea) {
    mem_write32(WINDOW + 1372, 40);
    mem_write32(WINDOW + 1376, 10);
    mem_write8(WINDOW + 1412, 1);
    // frame: offset (128, 96) - point (10, 4) + element 6 at (32, 30)
    EXPECT_EQ(draw(), (Log{"cell layout 77 element 3 at 150,122 cull 1", "text at 32,80", "sprite +768 at 72,90 cull -1"}));
    mem_write8(WINDOW + 1408, 1);
    EXPECT_EQ(draw(), (Log{"sprite +360 at 150,122 cull 1", "text at 32,80", "sprite +768 at 72,78 cull -1"}));
    // An offset moves everything.
    mem_write8(WINDOW + 1408, 0);
    mem_write8(WINDOW + 1412, 0);
    EXPECT_EQ(draw(5, -3), (Log{"cell layout 77 element 3 at 155,119 cull 1", "text at 37,77"}));
}

TEST_F(MainWindowDraw, KindSevenAndUnsentGroupsDrawNoFrame) {
    st().sent_groups = ~(1u << 5);
    EXPECT_EQ(draw(), (Log{"text at 32,80"}));
    st().sent_groups = ~0u;
    mem_write8(WINDOW + 350, 7);
    waiting_page();
    mem_write8(WINDOW + 350, 7);
    mem_write8(WINDOW + 1412, 1);
    mem_write32(WINDOW + 1372, 0);
    mem_write32(WINDOW + 1376, 0);
    const u32 client = 0x02117000;
    mem_write32(WINDOW + 8, client);
    mem_write8(client + 28, 2);
    // no frame and no arrow; text, end marker and auto-advance marker
    EXPECT_EQ(draw(), (Log{"text at 32,80", "sprite +768 at 32,80 cull -1", "sprite +632 at 142,122 cull 1"}));
}

TEST_F(MainWindowDraw, TheArrowWaitsForThePlayerIsPressedAndMirrored) {
    waiting_page();
    st().sent_groups = 0;
    // arrow: x + (128 - 10) + 100, y + (96 - 4) + 50
    EXPECT_EQ(draw(), (Log{"text at 32,80", "sprite +496 at 218,142 cull 1"}));
    mem_write8(WINDOW + 1407, 1);
    EXPECT_EQ(draw(), (Log{"text at 32,80", "cell layout 24 element 0 at 218,144 cull -1"}));
    mem_write8(WINDOW + 1407, 0);
    mem_write16(WINDOW + 1388, 2);
    EXPECT_EQ(draw(), (Log{"text at 32,80", "cell layout 24 element 0 at 218,144 cull -1"}));
    mem_write16(WINDOW + 1388, 0);
    mem_write32(0x027E0C48, 1);
    mem_write16(WINDOW + 1390, (u16)-18);  // arrow at 200, mirrored to 61
    EXPECT_EQ(draw().back(), "sprite +496 at 61,142 cull 1");
    mem_write32(0x027E0C48, 0);
    mem_write8(WINDOW + 337, 3);  // a page that does not wait for the player
    EXPECT_EQ(draw().size(), 1u);
}

TEST_F(MainWindowDraw, TheIconOnlyInAdventureAndBattleWithItsGroupSent) {
    mem_write8(WINDOW + 1413, 1);
    st().sent_groups = (1u << 3);
    // (mode, course bit 0, groups) -> icon layout or none
    const struct { u32 mode; u8 bits; u32 groups; const char *icon; } cases[] = {
        {2, 0, 1u << 3, "icon layout 190 element 0"}, {2, 0, 0, nullptr},
        {6, 0, 0, "icon layout 315 element 0"},        {3, 0, ~0u, nullptr},
        {2, 1, 1u << 3, nullptr}};
    for (const auto &c : cases) {
        df::game_mode(c.mode);
        df::course(9, c.bits);
        st().sent_groups = c.groups;
        const Log log = draw();
        EXPECT_EQ(has(log, "icon layout 190 element 0") || has(log, "icon layout 315 element 0"), c.icon != nullptr);
        if (c.icon) EXPECT_TRUE(has(log, c.icon)) << c.mode;
    }
}

// ---- Stylus and page advance ----------------------------------------------------------

class MainWindowTouch : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        build();
        waiting_page();
        st().log.clear();
    }
};

TEST_F(MainWindowTouch, PressArmsAndReleaseAdvancesAFullPage) {
    touch(1, 1);
    EXPECT_EQ(mem_read8(WINDOW + 1407), 1u);
    touch(0, 1);  // held
    EXPECT_EQ(mem_read8(WINDOW + 1407), 1u);
    mem_write8(WINDOW + 1412, 1);
    touch(2, 0);  // released
    EXPECT_EQ(s16(WINDOW + 348), 120);
    EXPECT_EQ(s16(WINDOW + 1388), 3);
    EXPECT_EQ(mem_read8(WINDOW + 1412), 0u);
    EXPECT_EQ(mem_read8(WINDOW + 337), 1u);  // the next page started (slot 21)
    EXPECT_EQ(mem_read8(WINDOW + 339), 0u);
    EXPECT_EQ(s16(0x027E0D04), 30);          // touches wait for the new page
    EXPECT_TRUE(has(st().log, "sound 25"));
    EXPECT_EQ(st().log.back(), "apply +496 time 0");  // the arrow restarts
}

TEST_F(MainWindowTouch, ReleaseWhilePrintingOnlyPrintsTheRestAtOnce) {
    mem_write8(WINDOW + 339, 0);  // still printing
    mem_write32(WINDOW + 316, 0x3000);
    touch(1, 1);
    EXPECT_EQ(mem_read8(WINDOW + 1407), 0u);
    touch(2, 0);
    EXPECT_EQ(mem_read32(WINDOW + 316), 0u);
    EXPECT_EQ(s16(WINDOW + 348), 1);
    EXPECT_FALSE(has(st().log, "sound 25"));
}

TEST_F(MainWindowTouch, ModesThatIgnoreReleasesAndHudDrivenPages) {
    mem_write32(0x027E103C, mwin::HUD);
    // (page-end mode, HUD state, companion content) -> advanced
    const struct { u8 mode; i16 hud_state, content; bool advanced; } cases[] = {
        {3, 3, 0, false}, {4, 3, 0, false}, {7, 3, 0, false}, {5, 3, 0, true}, {5, 5, 0, false},
        {6, 5, 0, true},  {6, 3, 0, false}, {2, 0, 1, false}, {2, 0, 0, true}};
    for (const auto &c : cases) {
        waiting_page(c.mode);
        mem_write8(WINDOW + 1407, 1);
        mem_write32(WINDOW + 316, 0x3000);
        mem_write16(mwin::HUD + 32, (u16)c.hud_state);
        mem_write16(mwin::COMPANION + 366, (u16)c.content);
        touch(2, 0);
        EXPECT_EQ(s16(WINDOW + 348) == 120, c.advanced) << (int)c.mode;
        // Ignored modes do not even print at once.
        if (c.mode == 3 || c.mode == 4 || c.mode == 7 || (c.mode == 2 && c.content > 0))
            EXPECT_EQ(mem_read32(WINDOW + 316), 0x3000u);
    }
}

TEST_F(MainWindowTouch, APendingCourseChangeKeepsTheArmedPress) {
    mem_write8(WINDOW + 1407, 1);
    df::course(1, 0, 2);
    touch(2, 0);
    EXPECT_EQ(s16(WINDOW + 348), 1);
    EXPECT_EQ(mem_read8(WINDOW + 1407), 1u);
    // The touch itself is ignored on such a frame; the armed test says no.
    EXPECT_EQ(call_with(main_window_advance_armed, {WINDOW}), 0u);
    df::course(1, 0);
    EXPECT_EQ(call_with(main_window_advance_armed, {WINDOW}), 1u);
}

TEST_F(MainWindowTouch, TouchesAreBlockedByTheHudTheCourseAndTheTimer) {
    mem_write32(0x027E103C, mwin::HUD);
    const auto armed_after_press = [&] {
        mem_write8(WINDOW + 1407, 0);
        touch(1, 1);
        return mem_read8(WINDOW + 1407) != 0;
    };
    EXPECT_TRUE(armed_after_press());
    mem_write16(mwin::HUD + 28, 143);
    EXPECT_FALSE(armed_after_press());
    mem_write16(mwin::HUD + 28, 0);
    df::course(1, 2);
    EXPECT_FALSE(armed_after_press());
    df::course(1, 0);
    mem_write8(WINDOW + 1416 + 41, 1);  // anchor not open yet
    EXPECT_FALSE(armed_after_press());
    mem_write8(WINDOW + 1416 + 41, 2);
    // Engine 0 with a course flow: a disabled HUD takes the press.
    mem_write32(0x027E0D38, 0x02116000);
    mem_write8(mwin::HUD + 36, 0);
    EXPECT_FALSE(armed_after_press());
    mem_write8(mwin::HUD + 36, 1);
    EXPECT_TRUE(armed_after_press());
}

TEST_F(MainWindowTouch, AdvanceAtTheEndClosesAndTellsTheWindowWithoutARunner) {
    mem_write8(WINDOW + 339, 0);
    mem_write16(TEXT, 0);  // the message has ended
    mem_write32(0x027E0D38, 0x02116000);
    mem_write32(0x027E103C, mwin::HUD);
    for (u32 client : {0u, 0x02117000u}) {
        st().log.clear();
        mem_write16(WINDOW + 348, 1);
        mem_write32(WINDOW + 300, TEXT);
        mem_write32(WINDOW + 8, client);
        EXPECT_EQ(call_with(main_window_advance, {WINDOW, 1}), 1u);
        EXPECT_EQ(s16(WINDOW + 348), -1);
        EXPECT_TRUE(has(st().log, "hud_signal_member 1"));
        EXPECT_TRUE(has(st().log, "hud_flags_all 1"));
        EXPECT_EQ(has(st().log, "message end 02110000"), client == 0);
        EXPECT_TRUE(has(st().log, "sound 25"));
    }
}

TEST_F(MainWindowTouch, AdvanceWhileTextPrintsChangesOnlyTheMarkers) {
    mem_write8(WINDOW + 339, 0);
    mem_write8(WINDOW + 1412, 1);
    mem_write8(WINDOW + 1413, 1);
    std::vector<u8> before(1460);
    for (u32 i = 0; i < 1460; i++) before[i] = mem_read8(WINDOW + i);
    EXPECT_EQ(call_with(main_window_advance, {WINDOW, 1}), 0u);
    before[1412] = 0;
    before[1413] = 0;
    for (u32 i = 0; i < 1460; i++) EXPECT_EQ(mem_read8(WINDOW + i), before[i]) << i;
    EXPECT_EQ(st().log, (Log{"closed 02113000"}));
}

TEST_F(MainWindowTouch, AdvanceOffTheConversationScreenIsSilent) {
    df::course(1, 1);  // the course talks on engine 1; this window is engine 0
    EXPECT_EQ(call_with(main_window_advance, {WINDOW, 1}), 1u);
    EXPECT_FALSE(has(st().log, "sound 25"));
    EXPECT_EQ(s16(0x027E0D04), 0);
    waiting_page();
    mem_write8(WINDOW + 350, 7);
    st().log.clear();
    EXPECT_EQ(call_with(main_window_advance, {WINDOW, 1}), 1u);
    EXPECT_FALSE(has(st().log, "sound 25"));
}

TEST_F(MainWindowTouch, CompanionFollowsTheBoxAndGoesWhileTextPrints) {
    mem_write16(WINDOW + 1390, 7);
    mem_write16(WINDOW + 1392, (u16)-4);
    mem_write16(mwin::COMPANION + 366, 1);
    call_with(main_window_companion_update, {WINDOW});
    EXPECT_EQ(mem_read32(mwin::COMPANION + 376), 7u);
    EXPECT_EQ((i32)mem_read32(mwin::COMPANION + 380), -4);
    EXPECT_EQ(s16(mwin::COMPANION + 348), 4);
    // No content: the timer is not refreshed.
    mem_write16(mwin::COMPANION + 366, 0);
    mem_write16(mwin::COMPANION + 348, 2);
    call_with(main_window_companion_update, {WINDOW});
    EXPECT_EQ(s16(mwin::COMPANION + 348), 2);
    // Text still printing without override: the companion closes at once.
    mem_write8(WINDOW + 339, 0);
    call_with(main_window_companion_update, {WINDOW});
    EXPECT_EQ(s16(mwin::COMPANION + 348), -1);
    mem_write8(WINDOW + 1404, 1);
    mem_write16(mwin::COMPANION + 366, 1);
    call_with(main_window_companion_update, {WINDOW});
    EXPECT_EQ(s16(mwin::COMPANION + 348), 4);
    // A box without a companion leaves it out.
    mem_write32(WINDOW + 356, 0);
    call_with(main_window_companion_update, {WINDOW});
    EXPECT_EQ(call_with(main_window_companion_state, {WINDOW}), 0u);
}

// A marked word on row 1: code at CODE (key 0x00FF0002 or another), x 20..44
// of the text area, which starts at x 32.
class MainWindowWords : public MainWindowTouch {
protected:
    static constexpr u32 CODE = 0x02114800;
    void mark(u32 key) {
        mem_write16(CODE, 0x1A);
        mem_write8(CODE + 2, 11);  // 7 bytes of code, then two characters
        mem_write8(CODE + 3, (u8)(key >> 16));
        mem_write16(CODE + 4, (u16)key);
        const char *w = "ab";  // at byte 7
        for (u32 i = 0; i < 2; i++) {  // UTF-16 at an odd address, byte by byte
            mem_write8(CODE + 7 + 2 * i, (u8)w[i]);
            mem_write8(CODE + 8 + 2 * i, 0);
        }
        const u32 t = WINDOW + 1060, e = t + 4 + 64 * 1;
        mem_write32(e, CODE);
        mem_write16(e + 4, 20);
        mem_write16(e + 6, 44);
        mem_write16(t + 260 + 2, 1);
    }
};

TEST_F(MainWindowWords, APressOnAPopupWordShowsItAndDoesNotArm) {
    mark(0x00FF0002);
    st().row_height = 16;
    mem_write16(mwin::TOUCH + 52, 1);
    mem_write8(mwin::TOUCH + 12, 1);
    call_with(main_window_touch, {WINDOW, 60, 20});  // row 1, x 60 in [52, 76)
    EXPECT_EQ(mem_read8(WINDOW + 1407), 0u);
    EXPECT_EQ(mem_read32(WINDOW + 1044), WINDOW + 1060 + 4 + 64);
    EXPECT_TRUE(has(st().log, "sound 29"));
    EXPECT_TRUE(has(st().log, "popup text 'ab' (2, terminated 1) engine 0"));
    // A word marked by another code arms as any press does.
    mark(0x00FF0003);
    mem_write32(WINDOW + 1044, 0);
    call_with(main_window_touch, {WINDOW, 60, 20});
    EXPECT_EQ(mem_read8(WINDOW + 1407), 1u);
    EXPECT_EQ(mem_read32(WINDOW + 1044), 0u);
}

TEST_F(MainWindowWords, AHeldPenOnAWordClearsTheArmedPress) {
    mark(0x00FF0002);
    mem_write8(WINDOW + 1407, 1);
    mem_write16(mwin::TOUCH + 52, 0);
    mem_write8(mwin::TOUCH + 12, 1);
    call_with(main_window_touch, {WINDOW, 60, 20});
    EXPECT_EQ(mem_read8(WINDOW + 1407), 0u);
    // The pop-up sits over the word: centre 32 + 32 - 24, top - 16.
    EXPECT_EQ(s16(mwin::POPUP + 344), 32 + 32 - 24);
}

}  // namespace
