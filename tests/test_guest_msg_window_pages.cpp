// A message window's display timer over frames, empty pages, the anchor
// gate, and the page start.
#include <string>
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

constexpr u32 WINDOW = 0x02100000;
constexpr u32 ANCHOR = 0x02101000;
constexpr u32 TEXT = 0x02102000;
constexpr u32 ENTRY = 0x02103000;
constexpr u32 VTABLE = 0x02180000;
constexpr u32 DRAW_TEXT = 0x02190000;
constexpr u32 CLOSE = 0x02190100;
constexpr u32 LINES_TOP = 0x02190200;

std::vector<std::string> log;

class MsgWindowPages : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        log.clear();
        df::frame(1);
        df::dual_view(0);
        df::course(5, 0);
        mem_write32(WINDOW, VTABLE);
        mem_write32(VTABLE + 4 * 2, DRAW_TEXT);
        mem_write32(VTABLE + 4 * 18, CLOSE);
        mem_write32(VTABLE + 4 * 26, LINES_TOP);
        dispatch_register_host(ADDR(sprite_text_call_slot12), 0, [](CpuContext *) {});
        dispatch_register_host(ADDR(text_printer_advance), 0, [](CpuContext *ctx) {
            log.push_back(ctx->r[2] ? "print" : "wait");
        });
        dispatch_register_host(ADDR(sprite_text_prepare), 0, [](CpuContext *) {});
        dispatch_register_host(CLOSE, 0, [](CpuContext *) { log.push_back("close"); });
        dispatch_register_host(DRAW_TEXT, 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[3], 0x02057D28u);
            EXPECT_EQ(mem_read32(ctx->r[13]), 4u);
            mem_write16(ctx->r[0] + 348, 10);
            log.push_back("placeholder");
        });
        mem_write16(TEXT, 'A');
        mem_write32(WINDOW + 300, TEXT);
        mem_write8(WINDOW + 338, 1);
        mem_write16(WINDOW + 348, 120);
        mem_write8(WINDOW + 351, 0);
    }
    void update() {
        R(0) = WINDOW;
        call(msg_window_update);
    }
    i32 timer() { return (i16)mem_read16(WINDOW + 348); }
};

TEST_F(MsgWindowPages, TimedWindowEndsAfter120Frames) {
    for (u8 dual : {0, 1}) {
        df::dual_view(dual);
        mem_write16(WINDOW + 348, 120);
        int frames = 0;
        while (timer() > 0 && frames < 200) {
            update();
            ++frames;
        }
        EXPECT_EQ(frames, dual ? 60 : 120);
        EXPECT_EQ(timer(), 0);
    }
}

TEST_F(MsgWindowPages, HeldWindowStopsAtOne) {
    mem_write8(WINDOW + 337, 7);
    mem_write16(WINDOW + 348, 3);
    df::frame(2);
    update();
    EXPECT_EQ(timer(), 1);
    update();
    EXPECT_EQ(timer(), 1);
    // A timed window at 1 with a step of 2 is not clamped.
    mem_write8(WINDOW + 337, 0);
    update();
    EXPECT_EQ(timer(), -1);
}

TEST_F(MsgWindowPages, CourseWithoutTimedWindows) {
    df::course(5, 2);
    update();
    EXPECT_EQ(log, (std::vector<std::string>{"close"}));
    EXPECT_EQ(timer(), -1);
    log.clear();
    mem_write16(WINDOW + 348, 120);
    mem_write8(WINDOW + 337, 7);
    update();
    EXPECT_EQ(log, (std::vector<std::string>{"print"}));
}

TEST_F(MsgWindowPages, EmptyPages) {
    mem_write16(TEXT, 0);
    mem_write8(WINDOW + 338, 0);
    update();
    update();
    EXPECT_EQ(log, (std::vector<std::string>{"print", "placeholder", "print"}));
    EXPECT_EQ(mem_read8(WINDOW + 338), 1u);
    log.clear();
    mem_write8(WINDOW + 338, 0);
    mem_write8(WINDOW + 351, 1);
    update();
    EXPECT_EQ(log, (std::vector<std::string>{"print", "close"}));
}

TEST_F(MsgWindowPages, AnchorGatesPrintingAndTheTimer) {
    mem_write32(WINDOW + 292, ANCHOR);
    dispatch_register_host(ADDR(window_anchor_step), 0, [](CpuContext *) { log.push_back("anchor"); });
    const struct { u8 state; u16 value; u32 ready; } cases[] = {{2, 3, 0}, {2, 4, 1}, {1, 9, 0}};
    for (const auto &c : cases) {
        mem_write8(ANCHOR + 41, c.state);
        mem_write16(ANCHOR + 4, c.value);
        R(0) = WINDOW;
        call(msg_window_anchor_ready);
        EXPECT_EQ(R(0), c.ready);
        log.clear();
        mem_write16(WINDOW + 348, 50);
        update();
        EXPECT_EQ(log, (std::vector<std::string>{"anchor", c.ready ? "print" : "wait"}));
        EXPECT_EQ(timer(), c.ready ? 49 : 50);
    }
    mem_write32(WINDOW + 292, 0);
    R(0) = WINDOW;
    call(msg_window_anchor_ready);
    EXPECT_EQ(R(0), 1u);
    R(0) = WINDOW;
    R(1) = 0x02104000;
    R(2) = 0x02104004;
    mem_write32(0x02104000, 7);
    call(msg_window_anchor_pos);
    EXPECT_EQ(mem_read32(0x02104000), 0u);
    EXPECT_EQ(mem_read32(0x02104004), 0u);
}

TEST_F(MsgWindowPages, SetTimerAndVisibleFlag) {
    const struct { i16 value; u32 flag; } cases[] = {{4, 1}, {0, 0}, {-3, 0}};
    for (const auto &c : cases) {
        R(0) = WINDOW;
        R(1) = (u32)(i32)c.value;
        call(msg_window_set_timer);
        EXPECT_EQ(timer(), c.value);
        EXPECT_EQ(mem_read8(WINDOW + 338), c.flag);
    }
}

TEST_F(MsgWindowPages, BeginPage) {
    dispatch_register_host(ADDR(text_printer_speed_setup), 0, [](CpuContext *) {});
    dispatch_register_host(ADDR(text_cursor_begin), 0, [](CpuContext *ctx) { EXPECT_EQ(ctx->r[2], 0xFFFFFFFFu); });
    dispatch_register_host(ADDR(text_count_lines), 0, [](CpuContext *ctx) {
        EXPECT_EQ(ctx->r[2], 3u);
        ctx->r[0] = 2;
    });
    dispatch_register_host(LINES_TOP, 0, [](CpuContext *ctx) { ctx->r[0] = ctx->r[1] * 5; });
    mem_write32(0x02105000, 0xFFFFFFFF);
    mem_write32(WINDOW + 336, 0x01010101);
    mem_write32(WINDOW + 12, 0x02105000);
    // No entry: the page bytes and cursor only.
    mem_write32(WINDOW + 340, 0);
    mem_write8(WINDOW + 351, 0xFF);
    R(0) = WINDOW;
    call(msg_window_begin_page);
    EXPECT_EQ(mem_read32(WINDOW + 336), 0u);
    EXPECT_EQ(mem_read32(WINDOW + 12), 0u);
    EXPECT_EQ(mem_read8(WINDOW + 81), 1u);
    EXPECT_EQ(mem_read8(WINDOW + 351), 0xFFu);
    // With an entry of three lines a page, alignment 3 on a 256-pixel surface.
    mem_write8(ENTRY + 6, 3);
    mem_write32(WINDOW + 340, ENTRY);
    mem_write32(WINDOW + 312, 3);
    mem_write16(WINDOW + 74, 256);
    R(0) = WINDOW;
    call(msg_window_begin_page);
    EXPECT_EQ(mem_read8(WINDOW + 336), 2u);
    EXPECT_EQ(mem_read16(WINDOW + 308), 25u);
    EXPECT_EQ(mem_read16(WINDOW + 304), 25u);
    EXPECT_EQ(mem_read16(WINDOW + 306), 10u);
    EXPECT_EQ(mem_read8(WINDOW + 351), 0u);
}

}  // namespace
