// Over frames: a text shown through the message manager opens the course's
// window, prints at the player's text speed while the manager reports busy
// with the window in focus, and ends when the display timer runs out.
#include <chrono>
#include <cstdio>
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 LIST = 0x02100000;
constexpr u32 RECORDS = 0x02101000;
constexpr u32 ENTRY = 0x02102000;
constexpr u32 TEXTS = 0x02103000;
constexpr u32 WINDOW = 0x02110000;
constexpr u32 VTABLE = 0x02180000;
constexpr u32 NOP = 0x02190000;
constexpr u32 PRINT_UNIT = 0x02190100;

u32 printed;

// The surface's print-one-unit slot: characters note visible text, control
// codes are skipped by their length.
void print_unit(CpuContext *ctx) {
    const u32 p = ctx->r[1];
    const u32 t = mem_read32(p + 4);
    if (mem_read16(t) == 0x1A) {
        mem_write32(p + 4, t + mem_read8(t + 2));
    } else {
        if (mem_read16(t) != 0x20) mem_write8(ctx->r[0] + 338, 1);
        mem_write32(p + 4, t + 2);
        ++printed;
    }
    ctx->r[0] = 1;
}

class MsgScenario : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        printed = 0;
        df::frame(1);
        df::dual_view(0);
        df::course(9, 0);
        mem_write32(0x027E0D38, 0);
        mem_write32(0x027E0618, 3);
        mem_write16(0x027E0D04, 0);
        mem_write32(MGR + 20, LIST);
        mem_write32(LIST, RECORDS);
        mem_write32(RECORDS + 1 * 28 + 16, TEXTS);
        mem_write32(ENTRY, 0);
        mem_write8(ENTRY + 5, 0);
        mem_write8(ENTRY + 6, 3);
        // "Hi, you" with a control code before "you" that costs no time.
        const u16 text[] = {'H', 'i', ',', ' ', 0x1A, 0x0008, 0xFF00, 0x0001, 'y', 'o', 'u', 0};
        for (u32 i = 0; i < 12; ++i) mem_write16(TEXTS + 2 * i, text[i]);
        dispatch_register_host(ADDR(msg_file_info_entry), 0, [](CpuContext *ctx) {
            ctx->r[0] = ctx->r[1] == 4 ? ENTRY : 0;
        });
        dispatch_register_host(NOP, 0, [](CpuContext *) {});
        dispatch_register_host(PRINT_UNIT, 0, print_unit);
        for (auto fn : {ADDR(sprite_text_ctor), ADDR(sprite_text_setup), ADDR(sprite_text_call_slot12),
                        ADDR(sprite_text_prepare), ADDR(text_cursor_ctor), ADDR(text_cursor_begin),
                        ADDR(sound_is_playing), ADDR(sound_effect_play)})
            dispatch_register_host(fn, 0, [](CpuContext *ctx) { ctx->r[0] = 0; });
        dispatch_register_host(ADDR(sprite_text_ctor), 1, [](CpuContext *) {});
        dispatch_register_host(ADDR(text_count_lines), 0, [](CpuContext *ctx) { ctx->r[0] = 1; });
        dispatch_register_host(ADDR(text_height_of_lines), 0, [](CpuContext *ctx) { ctx->r[0] = 12 * ctx->r[1]; });
        for (u32 n = 0; n < 32; ++n) mem_write32(VTABLE + 4 * n, NOP);
        mem_write32(VTABLE + 4 * 6, PRINT_UNIT);
        mem_write32(VTABLE + 4 * 11, FN_PTR(msg_window_update));
        mem_write32(VTABLE + 4 * 20, FN_PTR(msg_window_open));
        mem_write32(VTABLE + 4 * 26, FN_PTR(msg_window_lines_top));
        R(0) = WINDOW;
        R(1) = 0;
        R(2) = 0;
        call(msg_window_ctor);
        mem_write32(WINDOW, VTABLE);
        mem_write32(WINDOW + 24, 4);
        mem_write32(MGR + 40, WINDOW);
    }
    void show() {
        R(0) = MGR;
        R(1) = 0x00010004;
        R(2) = 0;
        call(msg_show);
        ASSERT_EQ(R(0), WINDOW);
        R(0) = WINDOW;
        call(msg_window_begin_page);
    }
    void frame() {
        R(0) = MGR;
        R(1) = 0;
        call(msg_mgr_frame);
    }
};

TEST_F(MsgScenario, PrintsAtTheTextSpeedAndEndsWithTheTimer) {
    // (setting) -> printed characters after each of the first frames
    const struct { u16 setting; std::vector<u32> printed; } cases[] = {
        {1, {1, 2, 3, 4, 5, 6, 7, 7}}, {2, {1, 3, 6, 7, 7, 7, 7}}, {0, {1, 1, 2, 3, 3, 4, 5}}};
    for (const auto &c : cases) {
        printed = 0;
        mem_write16(MGR + 14, c.setting);
        show();
        EXPECT_EQ(mem_read32(MGR + 8), WINDOW);
        std::vector<u32> seen;
        for (size_t f = 0; f < c.printed.size(); ++f) {
            frame();
            seen.push_back(printed);
            EXPECT_EQ(mem_read8(MGR + 4), 1u);
            EXPECT_EQ(mem_read32(MGR + 64), WINDOW);
        }
        EXPECT_EQ(seen, c.printed) << c.setting;
        int frames = (int)c.printed.size();
        while (mem_read8(MGR + 4) != 0 && frames < 400) {
            frame();
            ++frames;
        }
        EXPECT_EQ(frames, 120);  // the text state ends in the 120th update
        EXPECT_EQ(mem_read32(MGR + 8), 0u);
        EXPECT_EQ(mem_read32(MGR + 64), WINDOW);  // focus is taken before the updates
        frame();
        EXPECT_EQ(mem_read32(MGR + 64), 0u);
    }
}

TEST_F(MsgScenario, HeldFramesInDualViewHold) {
    df::dual_view(1);
    df::course(9, 0);
    mem_write16(MGR + 14, 1);
    show();
    for (u32 counter = 0; counter < 8; ++counter) {
        df::frame(1, counter);
        R(0) = 0x027E0C54;
        call(dual_view_frame_hold);
        const u32 hold = R(0);
        R(0) = MGR;
        R(1) = hold;
        call(msg_mgr_frame);
    }
    // Four game frames, each worth two: 1, then 2 units a frame.
    EXPECT_EQ(printed, 7u);
    EXPECT_EQ(mem_read16(WINDOW + 348), 120u - 8u);
}

TEST_F(MsgScenario, BenchmarkFullPage) {
    // A full page of 96 characters at the fast setting.
    for (u32 i = 0; i < 96; ++i) mem_write16(TEXTS + 2 * i, (u16)('a' + i % 26));
    mem_write16(TEXTS + 2 * 96, 0);
    mem_write16(MGR + 14, 2);
    show();
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (printed < 96 && frames < 1000) {
        frame();
        ++frames;
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(printed, 96u);
    std::printf("full page: %d frames, %.2f host microseconds per frame\n", frames, us / frames);
}

}  // namespace
