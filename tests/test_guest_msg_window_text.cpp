// The message window's text hooks: the visible-text flag, the control codes
// and the client that sees them first, and a page's vertical centring.
#include <string>
#include <vector>
#include "guest_fixture.h"

namespace {

constexpr u32 WINDOW = 0x02100000;
constexpr u32 CURSOR = 0x02101000;
constexpr u32 PTR = 0x02102000;   // the text pointer in use
constexpr u32 TEXT = 0x02103000;
constexpr u32 CODE = 0x02104000;
constexpr u32 CLIENT = 0x02105000;
constexpr u32 VTABLE = 0x02180000;
constexpr u32 CLIENT_CONTROL = 0x02190000;

std::vector<std::string> log;
u32 fifth;

class MsgWindowText : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        log.clear();
        dispatch_register_host(ADDR(text_print_char_unit), 0, [](CpuContext *ctx) {
            log.push_back("char");
            ctx->r[0] = 1;
        });
        dispatch_register_host(ADDR(text_print_control_unit), 0, [](CpuContext *ctx) {
            log.push_back("base");
            fifth = mem_read32(ctx->r[13]);
            ctx->r[0] = 1;
        });
        dispatch_register_host(CLIENT_CONTROL, 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[1], CODE);
            EXPECT_EQ(ctx->r[2], WINDOW);
            log.push_back("client");
        });
        dispatch_register_host(ADDR(text_printer_set_speed), 0, [](CpuContext *ctx) {
            log.push_back("speed " + std::to_string(ctx->r[1]));
        });
        dispatch_register_host(ADDR(sound_effect_play), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], 0x020EEC3Cu);
            log.push_back("sound " + std::to_string(ctx->r[1]));
        });
        dispatch_register_host(ADDR(camera_apply_map_record), 0, [](CpuContext *ctx) {
            log.push_back("camera " + std::to_string(ctx->r[1]) + " " + std::to_string(ctx->r[2]));
        });
        mem_write32(VTABLE + 4 * 5, CLIENT_CONTROL);
        mem_write32(CLIENT, VTABLE);
        mem_write32(CURSOR + 4, TEXT);
        mem_write32(PTR, CODE);
    }
    void control(u8 group, u16 number, u8 a0, u8 a1, bool client = true) {
        mem_write16(CODE, 0x1A);
        mem_write8(CODE + 2, 8);
        mem_write8(CODE + 3, group);
        mem_write16(CODE + 4, number);
        mem_write8(CODE + 6, a0);
        mem_write8(CODE + 7, a1);
        mem_write32(WINDOW + 8, client ? CLIENT : 0);
        R(0) = WINDOW;
        R(1) = CURSOR;
        R(2) = PTR;
        R(3) = 0;
        stack_args({0x77});
        call(msg_window_print_control);
        SP += 4;
        EXPECT_EQ(fifth, 0x77u);
    }
};

TEST_F(MsgWindowText, VisibleTextFlagFromTheMainText) {
    const u16 page[] = {0x3000, 0x000A, 0x0020, 'K'};
    std::vector<u32> flags;
    for (u16 u : page) {
        mem_write16(TEXT, u);
        R(0) = WINDOW;
        R(1) = CURSOR;
        R(2) = PTR;
        call(msg_window_print_char);
        flags.push_back(mem_read8(WINDOW + 338));
    }
    EXPECT_EQ(flags, (std::vector<u32>{0, 0, 0, 1}));
}

TEST_F(MsgWindowText, ControlCodesAfterTheClient) {
    mem_write16(0x020569AC + 2 * 3, 0x45);
    const struct { u8 group; u16 number; u8 a0, a1; std::vector<std::string> log; } cases[] = {
        {1, 0x0A, 3, 0, {"client", "base"}},
        {1, 0x14, 2, 0, {"client", "speed 2", "base"}},
        {2, 0, 3, 0, {"client", "sound 69", "base"}},
        {3, 0xFE, 5, 9, {"client", "camera 5 9", "base"}},
        {0xFF, 0, 2, 0, {"client", "base"}},
        {0xFF, 1, 2, 0, {"client", "base"}},
    };
    mem_write32(0x027E0F64, 0x02106000);
    for (const auto &c : cases) {
        log.clear();
        mem_write16(CURSOR + 14, 4);
        mem_write32(WINDOW + 324, 0x1234);
        control(c.group, c.number, c.a0, c.a1);
        EXPECT_EQ(log, c.log);
        if (c.group == 1 && c.number == 0x0A) {
            EXPECT_EQ(mem_read32(WINDOW + 320), 12288u);
            EXPECT_EQ(mem_read32(WINDOW + 324), 0u);
        }
        EXPECT_EQ(mem_read16(CURSOR + 14), c.group == 0xFF && c.number == 0 ? 10u : 4u);
        EXPECT_EQ(mem_read32(PTR), CODE);
    }
    log.clear();
    control(0xFF, 0, 0, 0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"base"}));
    EXPECT_EQ(mem_read16(CURSOR + 14), 4u);
}

TEST_F(MsgWindowText, LinesTopCentresShortPages) {
    // 12-pixel glyph cells; the stand-in reads the spacing the routine set.
    dispatch_register_host(ADDR(text_height_of_lines), 0, [](CpuContext *ctx) {
        const i32 n = (i32)ctx->r[1];
        ctx->r[0] = (u32)(n * 12 + (n - 1) * (i32)mem_read32(ctx->r[0] + 52));
    });
    mem_write32(WINDOW + 24, 4);
    const struct { u32 n; i32 top; u32 spacing; } cases[] = {{1, 10, 4}, {2, 1, 6}, {3, -3, 1}, {4, -8, 0}};
    for (const auto &c : cases) {
        mem_write32(WINDOW + 52, 99);
        R(0) = WINDOW;
        R(1) = c.n;
        call(msg_window_lines_top);
        EXPECT_EQ((i32)R(0), c.top) << c.n;
        EXPECT_EQ(mem_read32(WINDOW + 52), c.spacing);
    }
    mem_write32(WINDOW + 52, 7);
    R(0) = WINDOW;
    R(1) = 5;
    call(msg_window_lines_top);
    EXPECT_EQ(mem_read32(WINDOW + 52), 7u);
}

TEST_F(MsgWindowText, DrawTextStartsTheTimerEvenAfterClosing) {
    dispatch_register_host(ADDR(sprite_text_draw_line), 0, [](CpuContext *ctx) {
        EXPECT_EQ(mem_read32(ctx->r[13]), 5u);
        log.push_back("line");
    });
    mem_write16(WINDOW + 348, 0xFFFF);
    R(0) = WINDOW;
    R(1) = 1;
    R(2) = 2;
    R(3) = TEXT;
    stack_args({5});
    call(msg_window_draw_text);
    SP += 4;
    EXPECT_EQ(mem_read16(WINDOW + 348), 10u);
    EXPECT_EQ(mem_read8(WINDOW + 338), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"line"}));
}

}  // namespace
