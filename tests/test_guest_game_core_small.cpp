// The display countdowns, their per-kind minimums, the main-heap finish and
// the exception handler's hand-over to the report screen.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

constexpr u32 PAIR = 0x027E0D04;
constexpr u32 MINIMUM_TABLE = 0x02056BE0;

std::vector<std::vector<u32>> calls;

class GameCoreSmall : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
    }
    void countdowns(i16 a, i16 b) {
        mem_write16(PAIR, (u16)a);
        mem_write16(PAIR + 2, (u16)b);
    }
    std::vector<i16> pair() { return {(i16)mem_read16(PAIR), (i16)mem_read16(PAIR + 2)}; }
};

TEST_F(GameCoreSmall, CountdownsStepByTheFrameStepAndStopAtZero) {
    display_fixture::frame(2);
    countdowns(3, -5);
    mem_write16(PAIR + 4, 77);
    R(0) = PAIR;
    call(display_countdowns_step);
    EXPECT_EQ(pair(), (std::vector<i16>{1, -5}));
    R(0) = PAIR;
    call(display_countdowns_step);
    EXPECT_EQ(pair(), (std::vector<i16>{0, -5}));
    countdowns(0, 40);
    R(0) = PAIR;
    call(display_countdowns_step);
    EXPECT_EQ(pair(), (std::vector<i16>{0, 38}));
    EXPECT_EQ(mem_read16(PAIR + 4), 77u);
}

TEST_F(GameCoreSmall, RaiseToTheKindsMinimum) {
    mem_write8(MINIMUM_TABLE + 6, 30);
    mem_write8(MINIMUM_TABLE + 7, 0);
    const struct { i16 a, b, want_a, want_b; } cases[] = {{10, -1, 30, 0}, {45, 5, 45, 5}};
    for (const auto &c : cases) {
        countdowns(c.a, c.b);
        R(0) = PAIR;
        R(1) = 3;
        call(raise_to_table_minimum);
        EXPECT_EQ(pair(), (std::vector<i16>{c.want_a, c.want_b}));
    }
}

TEST_F(GameCoreSmall, MainHeapsFinish) {
    constexpr u32 REC = 0x027E0CE0;
    mem_write32(REC + 28, 0x02380000);
    dispatch_register_host(ADDR(exp_heap_create), 1, [](CpuContext *c) {
        calls.push_back({c->r[0], c->r[1], c->r[2]});
        c->r[0] = 0x02300040;
    });
    dispatch_register_host(ADDR(exp_heap_total_free), 1, [](CpuContext *c) {
        calls.push_back({c->r[0]});
        c->r[0] = 0x7FF00;
    });
    R(0) = REC;
    R(1) = 0x02300000;
    call(main_heaps_finish);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{0x02300000, 0x80000, 2}, {0x02300040}}));
    EXPECT_EQ(mem_read32(REC + 4), 0x02300040u);
    EXPECT_EQ(mem_read32(REC + 20), 0x7FF00u);
}

TEST_F(GameCoreSmall, ExceptionHandlerHandsTheContextToTheReport) {
    dispatch_register_host(ADDR(exception_report_screen), 1,
                           [](CpuContext *c) { calls.push_back({c->r[0], c->r[1], mem_read8(0x02075E5C)}); });
    mem_write8(0x02075E5C, 3);
    R(0) = 0x02301000;
    call(game_exception_handler);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{0x020631C0, 0x02301000, 3}}));
}

}  // namespace
