// The window anchor: configuration by request kind, start offsets by
// placement mode, the opening clock with its blend offers, the re-placed
// wait and the progress the window's position follows.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"
#include "ease_standins.h"

namespace {

namespace df = display_fixture;

constexpr u32 ANCHOR = 0x02100000;
constexpr u32 WINDOW = 0x02101000;
constexpr u32 REQUEST = 0x02102000;
constexpr u32 BLEND = 0x027E0C38;

class WindowAnchor : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        ease_standins::install();
        df::frame(1);
        df::dual_view(0);
        R(0) = ANCHOR;
        R(1) = WINDOW;
        call(window_anchor_ctor);
        mem_write16(WINDOW + 348, 10);  // showing
        mem_write8(WINDOW + 80, 1);
        mem_write32(0x027E0D38, 0);
    }
    void step() {
        R(0) = ANCHOR;
        call(window_anchor_step);
    }
    void set_state(u32 s) {
        R(0) = ANCHOR;
        R(1) = s;
        call(window_anchor_set_state);
    }
    u32 offered() { return mem_read32(BLEND + 8 * 1); }  // the sub engine's slot
    void reset_slot() { mem_write32(BLEND + 8 + 4, 0); mem_write32(BLEND + 8, 0xEE); }
    void configure(i32 kind, u8 vertical_byte = 0, i32 dy = 0) {
        mem_write32(REQUEST + 12, (u32)kind);
        mem_write8(REQUEST + 20, vertical_byte);
        R(0) = ANCHOR;
        R(1) = REQUEST;
        R(2) = (u32)dy;
        call(window_anchor_configure);
    }
    void place() {
        R(0) = ANCHOR;
        R(1) = REQUEST;
        call(window_anchor_place);
    }
    std::pair<i32, i32> pos() {
        R(0) = ANCHOR;
        R(1) = 0x02103000;
        call(window_anchor_pos);
        return {(i32)mem_read32(0x02103000), (i32)mem_read32(0x02103004)};
    }
};

TEST_F(WindowAnchor, ConstructedIdle) {
    EXPECT_EQ(mem_read32(ANCHOR), WINDOW);
    EXPECT_EQ(mem_read16(ANCHOR + 8), 0x7FFEu);
    EXPECT_EQ(mem_read8(ANCHOR + 40), 10u);
    EXPECT_EQ(mem_read8(ANCHOR + 41), 0u);
}

TEST_F(WindowAnchor, ConfigureByKind) {
    const struct { i32 kind; u8 weight; bool placed; } cases[] = {
        {4, 13, true}, {-1, 13, true}, {2, 16, true}, {7, 16, false}};
    for (const auto &c : cases) {
        mem_write16(ANCHOR + 32, 99);
        mem_write16(ANCHOR + 36, 50);
        configure(c.kind, 0, 5);
        EXPECT_EQ(mem_read8(ANCHOR + 40), c.weight) << c.kind;
        EXPECT_EQ(mem_read32(ANCHOR + 20), 3u);
        EXPECT_EQ(mem_read16(ANCHOR + 32), c.placed ? 6u : 99u);
        EXPECT_EQ(mem_read16(ANCHOR + 36), c.placed ? 170u : 55u);
    }
}

TEST_F(WindowAnchor, PlaceVerticalModeThree) {
    mem_write32(WINDOW + 20, 32);
    mem_write32(WINDOW + 24, 6);  // 48 pixels: half 24
    mem_write16(WINDOW + 346, 100);
    configure(0);  // x mode 0, y mode 3, reference y 165
    // (request byte) -> start y in pixels, or unchanged (the old value 7)
    const struct { u8 byte; i32 y; } cases[] = {{0, 165 - 76}, {0xFF, 165 - 76}, {1, 0}, {2, -(165 + 76)}, {5, 7}};
    for (const auto &c : cases) {
        mem_write32(ANCHOR + 28, 7u << 12);
        mem_write8(REQUEST + 20, c.byte);
        place();
        EXPECT_EQ((i32)mem_read32(ANCHOR + 28) >> 12, c.y) << (int)c.byte;
        EXPECT_EQ(mem_read32(ANCHOR + 24), 0u);
    }
    // Horizontal mode 1 from the last touch.
    mem_write8(ANCHOR + 38, 1);
    mem_write16(WINDOW + 344, 128);
    mem_write32(0x027E0D78 + 36, 40);
    place();
    EXPECT_EQ((i32)mem_read32(ANCHOR + 24) >> 12, 40 - (128 - 128));
}

TEST_F(WindowAnchor, OpeningReachesOpenWhenTheClockReachesTwiceTheDuration) {
    configure(2);  // duration 6, target 16
    mem_write32(ANCHOR + 24, (u32)(-40 << 12));
    mem_write32(ANCHOR + 28, 30u << 12);
    EXPECT_EQ(pos(), std::make_pair(-40, 30));  // state 0: the start offsets
    set_state(1);
    std::vector<int> states;
    for (int f = 1; f <= 12; ++f) {
        reset_slot();
        step();
        states.push_back(mem_read8(ANCHOR + 41));
        EXPECT_LE(offered(), 16u);
    }
    EXPECT_EQ(states[10], 1);
    EXPECT_EQ(states[11], 2);
    EXPECT_EQ(pos(), std::make_pair(0, 0));
    reset_slot();
    step();
    EXPECT_EQ(offered(), 16u);
    // A closed window stops feeding the slot.
    mem_write16(WINDOW + 348, 0xFFFF);
    reset_slot();
    step();
    EXPECT_EQ(offered(), 0xEEu);
}

TEST_F(WindowAnchor, ZeroDurationOpensInOneUpdate) {
    configure(2);
    mem_write16(ANCHOR + 32, 0);
    set_state(1);
    reset_slot();
    step();
    EXPECT_EQ(offered(), 16u);
    EXPECT_EQ(mem_read8(ANCHOR + 41), 2u);
}

TEST_F(WindowAnchor, ReplacedWaitsForTheCamera) {
    static u32 active, counter;
    dispatch_register_host(ADDR(camera_active_mode_test), 0, [](CpuContext *ctx) { ctx->r[0] = active; });
    dispatch_register_host(ADDR(camera_mode_counter), 0, [](CpuContext *ctx) { ctx->r[0] = counter; });
    mem_write32(0x027E0D38, 0x02104000);
    mem_write32(0x027E0F64, 0x02105000);
    mem_write32(0x02105004, 0x02106000);
    configure(2);
    // (active, counter, flag) -> state after the step
    const struct { u32 active, counter; u8 flag; u32 state; } cases[] = {
        {0, 0, 1, 1}, {1, 3, 1, 1}, {1, 6, 0, 1}, {1, 6, 1, 3}};
    for (const auto &c : cases) {
        active = c.active;
        counter = c.counter;
        mem_write8(0x027E0719, c.flag);
        set_state(3);
        step();
        EXPECT_EQ(mem_read8(ANCHOR + 41), c.state);
    }
}

TEST_F(WindowAnchor, NegativeStateOnlyAdvancesTheClock) {
    mem_write8(ANCHOR + 41, 0xFF);
    R(0) = ANCHOR;
    call(window_anchor_progress);
    EXPECT_EQ(R(0), 4096u);
    reset_slot();
    step();
    EXPECT_EQ(mem_read16(ANCHOR + 4), 1u);
    EXPECT_EQ(offered(), 0xEEu);
}

}  // namespace
