// The text printer's pace and waits, and the message window base: its
// construction, closing, course screen test and line layout.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

constexpr u32 WINDOW = 0x02100000;
constexpr u32 PRINTER = WINDOW + 296;
constexpr u32 VTABLE = 0x02180000;
constexpr u32 PRINT_UNIT = 0x02190000;
constexpr u32 CALLBACK = 0x02190100;
constexpr u32 CLOSE = 0x02190200;
constexpr u32 TEXT = 0x02110000;
constexpr u32 FONT = 0x02120000;

u32 printed;
u32 callback_answer;
u32 callback_calls;

// Prints one unit: a control code (0x1A, its byte length at +2) or a
// character.
void fake_print_unit(CpuContext *ctx) {
    const u32 p = ctx->r[1];
    const u32 t = mem_read32(p + 4);
    if (mem_read16(t) == 0x1A) mem_write32(p + 4, t + mem_read8(t + 2));
    else {
        mem_write32(p + 4, t + 2);
        ++printed;
    }
    ctx->r[0] = 1;
}
void fake_callback(CpuContext *ctx) {
    ++callback_calls;
    ctx->r[0] = callback_answer;
}

class MsgPrinter : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        printed = 0;
        callback_answer = 0;
        callback_calls = 0;
        mem_write32(WINDOW, VTABLE);
        mem_write32(VTABLE + 4 * 6, PRINT_UNIT);
        mem_write32(VTABLE + 4 * 18, CLOSE);
        dispatch_register_host(PRINT_UNIT, 0, fake_print_unit);
        dispatch_register_host(CALLBACK, 0, fake_callback);
        dispatch_register_host(ADDR(text_cursor_ctor), 0, [](CpuContext *) {});
        // "AB", a control code of 6 bytes, "C"
        const u16 text[] = {'A', 'B', 0x1A, 0x0006, 0, 'C', 0};
        for (u32 i = 0; i < 7; ++i) mem_write16(TEXT + 2 * i, text[i]);
        R(0) = PRINTER;
        call(text_printer_ctor);
        R(0) = PRINTER;
        R(1) = TEXT;
        call(text_printer_start);
        df::frame(1);
        df::dual_view(0);
    }
    void advance(u32 ready = 1) {
        R(0) = PRINTER;
        R(1) = WINDOW;
        R(2) = ready;
        call(text_printer_advance);
    }
    void speed_setup(u16 setting, u32 flow_kind = 0) {
        mem_write16(0x027E0C76, setting);
        mem_write32(0x027E0D38, flow_kind ? 0x02130000 : 0);
        mem_write32(0x02130000 + 20, flow_kind);
        R(0) = PRINTER;
        call(text_printer_speed_setup);
    }
    i32 wait() { return (i32)mem_read32(PRINTER + 24); }
};

TEST_F(MsgPrinter, SpeedFromTheSetting) {
    // (setting, flow kind) -> speed; 3 keeps the previous speed (4,096).
    const struct { u16 setting; u32 kind; u32 speed; } cases[] = {
        {3, 0, 4096}, {0, 0, 2867}, {1, 0, 2048}, {2, 0, 819}, {0, 1, 2048}};
    for (const auto &c : cases) {
        speed_setup(c.setting, c.kind);
        EXPECT_EQ(mem_read32(PRINTER + 20), c.speed) << c.setting;
    }
}

TEST_F(MsgPrinter, NormalSpeedPrintsOneUnitAFrameWithControlCodesFree) {
    speed_setup(1);
    std::vector<u32> per_frame;
    for (int f = 0; f < 4; ++f) {
        advance();
        per_frame.push_back(printed);
    }
    EXPECT_EQ(per_frame, (std::vector<u32>{1, 2, 3, 3}));
    // The control code ran in the frame of the unit after it.
    EXPECT_EQ(mem_read16(mem_read32(PRINTER + 4)), 0u);
}

TEST_F(MsgPrinter, SlowAndFactorPaces) {
    // Slow: five units in seven frames.
    const u16 text[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0};
    for (u32 i = 0; i < 9; ++i) mem_write16(TEXT + 2 * i, text[i]);
    speed_setup(0);
    for (int f = 0; f < 7; ++f) advance();
    EXPECT_EQ(printed, 5u);
    // A factor of 3: one unit every third frame.
    R(0) = PRINTER;
    R(1) = TEXT;
    call(text_printer_start);
    printed = 0;
    R(0) = PRINTER;
    R(1) = 3;
    call(text_printer_set_speed);
    std::vector<u32> seen;
    for (int f = 0; f < 7; ++f) {
        advance();
        seen.push_back(printed);
    }
    EXPECT_EQ(seen, (std::vector<u32>{1, 1, 1, 2, 2, 2, 3}));
}

TEST_F(MsgPrinter, WaitCallbackHoldsAndReleases) {
    speed_setup(1);
    advance();
    mem_write32(PRINTER + 28, CALLBACK);
    mem_write32(PRINTER + 32, 5);
    mem_write32(PRINTER + 36, 6);
    // The counter stands at 2,048: the frame brings it to 0, the callback
    // refuses, the frame's 2,048 comes back.
    advance();
    EXPECT_EQ(callback_calls, 1u);
    EXPECT_EQ(wait(), 2048);
    EXPECT_EQ(printed, 1u);
    callback_answer = 1;
    advance();
    EXPECT_EQ(mem_read32(PRINTER + 28), 0u);
    EXPECT_EQ(printed, 1u);  // the speed went back onto the counter
    advance();
    EXPECT_EQ(printed, 2u);
}

TEST_F(MsgPrinter, NotReadyCountsDownWithoutPrinting) {
    speed_setup(1);
    advance();
    df::frame(1);
    df::dual_view(1);  // dual view doubles the frame step
    advance(0);
    EXPECT_EQ(printed, 1u);
    EXPECT_EQ(wait(), 2048 - 4096);
}

class MsgWindowBase : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        dispatch_register_host(ADDR(sprite_text_ctor), 1, [](CpuContext *) {});
        dispatch_register_host(ADDR(text_cursor_ctor), 0, [](CpuContext *) {});
        dispatch_register_host(ADDR(sprite_text_prepare), 0, [](CpuContext *ctx) { EXPECT_EQ(ctx->r[1], 0u); });
        dispatch_register_host(CLOSE, 0, [](CpuContext *ctx) { mem_write8(ctx->r[0] + 600, 1); });
    }
    void layout(u32 height_chars, i8 line_feed, u32 spacing, u8 lines, i16 offset_y) {
        mem_write32(WINDOW + 24, height_chars);
        mem_write32(WINDOW + 44, FONT);
        mem_write32(FONT, FONT + 16);
        mem_write8(FONT + 16 + 1, (u8)line_feed);
        mem_write32(WINDOW + 52, spacing);
        mem_write8(WINDOW + 336, lines);
        mem_write16(WINDOW + 346, (u16)offset_y);
    }
};

TEST_F(MsgWindowBase, ConstructedWindowIsIdleAndCloseEndsIt) {
    R(0) = WINDOW;
    R(1) = 1;
    R(2) = 0xFE;
    call(msg_window_ctor);
    EXPECT_EQ(R(0), WINDOW);
    EXPECT_EQ(mem_read32(WINDOW), 0x02057D48u);
    EXPECT_EQ(mem_read16(WINDOW + 348), 0u);
    EXPECT_EQ((i8)mem_read8(WINDOW + 351), -1);
    EXPECT_EQ((i8)mem_read8(WINDOW + 350), -1);
    EXPECT_EQ(mem_read8(WINDOW + 352), 1u);
    EXPECT_EQ(mem_read8(WINDOW + 286), 0xFEu);
    EXPECT_EQ(mem_read32(WINDOW + 296), 0x02057DC4u);
    EXPECT_EQ(mem_read32(WINDOW + 316), 4096u);
    mem_write32(WINDOW, VTABLE);
    mem_write32(VTABLE + 4 * 18, CLOSE);
    mem_write16(WINDOW + 348, 30);
    mem_write32(WINDOW + 300, TEXT);
    R(0) = WINDOW;
    call(msg_window_close);
    EXPECT_EQ((i16)mem_read16(WINDOW + 348), -1);
    EXPECT_EQ(mem_read32(WINDOW + 300), 0u);
    EXPECT_EQ(mem_read8(WINDOW + 600), 1u);
}

TEST_F(MsgWindowBase, OnCourseScreen) {
    // (dual, engine, course id, bits) -> result
    const struct { u8 dual, engine; u32 id; u8 bits; u32 result; } cases[] = {
        {1, 0, 9, 0, 1}, {1, 1, 9, 0, 0}, {1, 1, 9, 1, 1}, {1, 0, 9, 1, 0},
        {0, 0, 1, 0, 1}, {0, 0, 9, 1, 0}, {0, 1, 9, 1, 1}, {0, 1, 9, 3, 0}};
    for (const auto &c : cases) {
        df::dual_view(c.dual);
        df::course(c.id, c.bits);
        mem_write8(WINDOW + 80, c.engine);
        R(0) = WINDOW;
        call(msg_window_on_course_screen);
        EXPECT_EQ(R(0), c.result);
    }
}

TEST_F(MsgWindowBase, RowAtYEdges) {
    // Stand-in for the text layer: 12-pixel lines, 2 pixels between them.
    dispatch_register_host(ADDR(text_height_of_lines), 0, [](CpuContext *ctx) {
        const i32 n = (i32)ctx->r[1];
        ctx->r[0] = (u32)(n * 12 + (n - 1) * 2);
    });
    dispatch_register_host(ADDR(text_surface_line_advance), 0, [](CpuContext *ctx) { ctx->r[0] = 14; });
    layout(6, 12, 2, 3, 24);  // 48 pixels high, text 40: top 4; d = 24 - 24 = 0
    const struct { i32 y; i32 row; } cases[] = {{3, -1}, {4, 0}, {16, 0}, {17, 1}, {43, 2}, {44, -1}};
    for (const auto &c : cases) {
        R(0) = WINDOW;
        R(1) = (u32)c.y;
        call(msg_window_row_at_y);
        EXPECT_EQ((i32)R(0), c.row) << c.y;
    }
    R(0) = WINDOW;
    R(1) = 1;
    call(msg_window_line_y);
    EXPECT_EQ((i32)R(0), 4 + 26 - 12);
}

TEST_F(MsgWindowBase, TextDone) {
    constexpr u32 INSERTED = 0x02111000;
    // (inserted has units, page full, main at end) -> done
    const struct { bool inserted; u8 full; bool main_end; u32 done; } cases[] = {
        {false, 0, true, 1}, {false, 0, false, 0}, {false, 1, false, 1}, {true, 1, true, 0}};
    for (const auto &c : cases) {
        mem_write16(INSERTED, c.inserted ? 'x' : 0);
        mem_write32(WINDOW + 12, INSERTED);
        mem_write8(WINDOW + 339, c.full);
        mem_write16(TEXT, c.main_end ? 0 : 'y');
        mem_write32(WINDOW + 300, TEXT);
        R(0) = WINDOW;
        call(msg_window_text_done);
        EXPECT_EQ(R(0), c.done);
    }
}

}  // namespace
