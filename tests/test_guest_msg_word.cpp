// Touchable words of the main dialogue box: recording marked words by page
// row, the hit test, and the pop-up controller's show, touch and update.
#include "guest_fixture.h"
#include "display_fixture.h"
#include "main_window_setup.h"

namespace {

using mwin::st;
using mwin::WINDOW;
using Log = std::vector<std::string>;

constexpr u32 TABLE = WINDOW + 1060;
constexpr u32 CTRL = WINDOW + 1040;
constexpr u32 ENTRY = 0x02114100;
constexpr u32 CODE = 0x02114800;

class MsgWord : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        mwin::install_standins();
        mwin::lay_out_tables();
        display_fixture::course(9, 0);
        mwin::build(ctx);
        mem_write32(WINDOW + 340, ENTRY);
        mem_write8(ENTRY + 6, 4);  // lines per page
        st().log.clear();
    }
    i16 s16(u32 a) { return (i16)mem_read16(a); }
    void on_line(u16 n) { mem_write16(WINDOW + 1396, n); }
    void begin(u32 x, u32 chars, u32 code = CODE) {
        const u32 holder = 0x02114F00;
        mem_write32(holder, code);
        call_with(msg_word_begin, {TABLE, holder, x, chars});
    }
    void step(u32 x) { call_with(msg_word_char_step, {TABLE, x}); }
    u32 entry(u32 row, u32 i) { return TABLE + 4 + 64 * row + 8 * i; }
    // A marking code of the given total length whose word is "w0", "w1"...
    void code(u32 len) {
        mem_write8(CODE + 2, (u8)len);
        for (u32 i = 0; i < 40; i++) {
            mem_write8(CODE + 7 + 2 * i, (u8)('A' + i));
            mem_write8(CODE + 8 + 2 * i, 0);
        }
    }
};

TEST_F(MsgWord, AWordClosesAfterItsLastCharacter) {
    on_line(5);  // row 1 of a 4-line page
    begin(40, 3);
    EXPECT_EQ(s16(TABLE + 268), 3);
    EXPECT_EQ(s16(TABLE + 262), 0);  // not counted while open
    for (u32 x : {46u, 52u, 58u}) step(x);
    EXPECT_EQ(mem_read32(entry(1, 0)), CODE);
    EXPECT_EQ(s16(entry(1, 0) + 4), 40);
    EXPECT_EQ(s16(entry(1, 0) + 6), 58);
    EXPECT_EQ(s16(TABLE + 262), 1);
    EXPECT_EQ(s16(TABLE + 268), -1);
    // Stepping with no open word does nothing; a word of no characters is
    // never closed by stepping.
    step(70);
    EXPECT_EQ(s16(TABLE + 262), 1);
    begin(80, 0);
    step(86);
    EXPECT_EQ(s16(TABLE + 268), -1);
    EXPECT_EQ(s16(TABLE + 262), 1);
    EXPECT_EQ(s16(entry(1, 1) + 6), 0);
}

TEST_F(MsgWord, OnlyEightWordsARowAndFourRowsAreRecorded) {
    on_line(3);
    for (u32 i = 0; i < 10; i++) {
        begin(10 * i, 1);
        if (i >= 8) EXPECT_EQ(s16(TABLE + 268), -1) << "a refused word is not left open";
        step(10 * i + 6);
    }
    EXPECT_EQ(s16(TABLE + 266), 8);  // row 3
    EXPECT_EQ(s16(entry(3, 7) + 4), 70);
    EXPECT_EQ(s16(TABLE + 268), -1);                          // nothing written past the rows
    EXPECT_EQ(mem_read16(WINDOW + 1332), 0u);                // and the window behind the table
    EXPECT_EQ(mem_read16(WINDOW + 1336), 8u);
    // A taller page's fifth line has no row.
    mem_write8(ENTRY + 6, 6);
    on_line(4);
    begin(0, 1);
    step(6);
    for (u32 r = 0; r < 3; r++) EXPECT_EQ(s16(TABLE + 260 + 2 * r), 0) << r;
    EXPECT_EQ(s16(TABLE + 266), 8);
}

TEST_F(MsgWord, HitTestCountsTheLeftEdgeAndNotTheRight) {
    on_line(0);
    begin(20, 1);
    step(44);
    // The text area's left edge: 128 - 24 x 8 / 2 = 32.
    const struct { u32 row; i32 x; bool hit; } cases[] = {
        {0, 52, true}, {0, 75, true}, {0, 76, false}, {0, 51, false}, {1, 60, false}};
    for (const auto &c : cases)
        EXPECT_EQ(call_with(msg_word_table_hit, {TABLE, c.row, (u32)c.x}), c.hit ? entry(0, 0) : 0u) << c.x;
}

TEST_F(MsgWord, ShowCopiesTheWordAndRefusesLongOnes) {
    mem_write32(ENTRY, CODE);
    mem_write16(ENTRY + 4, 20);
    mem_write16(ENTRY + 6, 44);
    // (code length) -> shown, characters handed over
    const struct { u32 len; u32 shown; const char *text; } cases[] = {
        {7, 1, "popup text '' (0, terminated 1) engine 0"},
        {11, 1, "popup text 'AB' (2, terminated 1) engine 0"},
        {12, 1, "popup text 'AB' (2, terminated 1) engine 0"},
        {37, 1, "popup text 'ABCDEFGHIJKLMNO' (15, terminated 1) engine 0"},
        {39, 0, nullptr},  // 16 characters
        {5, 0, nullptr}};  // shorter than the code itself
    for (const auto &c : cases) {
        st().log.clear();
        code(c.len);
        EXPECT_EQ(call_with(msg_word_popup_show, {CTRL, ENTRY, 30}), c.shown) << c.len;
        Log expect;
        if (c.text) expect.push_back(c.text);
        expect.push_back("hline 20..41 y 46 colour 9");
        expect.push_back("hline 20..41 y 47 colour 9");
        // the previous word's underline goes first
        const Log &log = st().log;
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(Log(log.end() - (long)expect.size(), log.end()), expect) << c.len;
        EXPECT_EQ(mem_read32(CTRL + 4), ENTRY);
        EXPECT_EQ(s16(CTRL + 14), 30);
        EXPECT_EQ(s16(CTRL + 16), 24);
    }
}

TEST_F(MsgWord, TouchingTheShownWordAgainOnlyKeepsThePopup) {
    mem_write32(ENTRY, CODE);
    mem_write16(ENTRY + 4, 20);
    mem_write16(ENTRY + 6, 44);
    code(11);
    const auto touch = [&] { return call_with(msg_word_popup_touch, {CTRL, ENTRY, 30, 32}, {80}); };
    EXPECT_EQ(touch(), 1u);
    EXPECT_EQ(st().log.front(), "sound 29");
    // centre of the word 32 + x adjustment 32 - half the pop-up's 48
    EXPECT_EQ(s16(mwin::POPUP + 344), 40);
    EXPECT_EQ(s16(mwin::POPUP + 346), 80 + 30 - 16);
    st().log.clear();
    mem_write16(mwin::POPUP + 344, 0);
    EXPECT_EQ(touch(), 1u);
    EXPECT_TRUE(st().log.empty());
    EXPECT_EQ(s16(mwin::POPUP + 348), 16);
    EXPECT_EQ(s16(mwin::POPUP + 344), 40);
    // On another engine the word is shown afresh.
    mem_write8(mwin::POPUP + 80, 1);
    EXPECT_EQ(touch(), 1u);
    EXPECT_EQ(st().log.front(), "sound 29");
    // Without a pop-up window nothing happens.
    mem_write32(CTRL + 8, 0);
    st().log.clear();
    EXPECT_EQ(touch(), 0u);
    EXPECT_TRUE(st().log.empty());
}

TEST_F(MsgWord, TheUnderlineGoesWhenThePopupTimesOut) {
    mem_write32(CTRL + 4, ENTRY);
    mem_write16(CTRL + 12, 20);
    mem_write16(CTRL + 14, 30);
    mem_write16(CTRL + 16, 24);
    for (i16 timer : {5, 0}) {
        st().log.clear();
        mem_write16(mwin::POPUP + 348, (u16)timer);
        call_with(msg_word_popup_update, {CTRL});
        if (timer > 0) {
            EXPECT_TRUE(st().log.empty());
            EXPECT_EQ(mem_read32(CTRL + 4), ENTRY);
        } else {
            EXPECT_EQ(st().log, (Log{"hline 20..41 y 46 colour 0", "hline 20..41 y 47 colour 0"}));
            EXPECT_EQ(mem_read32(CTRL + 4), 0u);
        }
    }
    call_with(msg_word_popup_reset, {CTRL});
    EXPECT_EQ(mem_read32(CTRL + 8), mwin::POPUP);
    EXPECT_EQ(mem_read16(CTRL + 12) | mem_read16(CTRL + 14) | mem_read16(CTRL + 16), 0u);
}

}  // namespace
