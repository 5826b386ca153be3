// View culling per screen, the depth-sorted draw list (farthest first, 32
// entries) and the draw callback slots run group by group under their own
// projections, with the 3D register writes in order on the I/O recorder.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "io_recorder.h"

namespace {

constexpr u32 DUAL_VIEW = 0x027E0C54;
constexpr u32 CAMERA_HOLDER_WORD = 0x027E0F64, CAMERA_HOLDER = 0x02180000, CAM0 = 0x02181000,
              CAM1 = 0x02182000;
constexpr u32 REC = 0x02190000, POS = 0x02190100;
constexpr u32 LIST = 0x020E9C28, SLOTS = 0x027E0DE4;
constexpr u32 GROUP_TABLE = 0x020D8738, PROJECTIONS = 0x020D8800 - 3 * 64;
constexpr u32 G3_PROJ_COPY = 0x027E0384, G3_CAMERA = 0x027E03C8, G3_FLAGS = 0x027E0478;
constexpr u32 CALLBACK = 0x021A0000;  // the draw callbacks' host stand-ins

std::vector<std::string> trace;
std::vector<u32> visible_calls;
bool echo_calls;  // callbacks also show on the I/O recorder

void put3(u32 a, i32 x, i32 y, i32 z) {
    mem_write32(a, (u32)x);
    mem_write32(a + 4, (u32)y);
    mem_write32(a + 8, (u32)z);
}

class FrameDraw : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        trace.clear();
        visible_calls.clear();
        echo_calls = false;
        mem_write32(CAMERA_HOLDER_WORD, CAMERA_HOLDER);
        mem_write32(CAMERA_HOLDER + 4, CAM0);
        mem_write32(CAMERA_HOLDER + 8, CAM1);
        // A camera sees spheres that reach x >= 0; the manager is recorded.
        dispatch_register_host(ADDR(camera_sphere_visible), 0, [](CpuContext *c) {
            visible_calls.push_back(c->r[0]);
            c->r[0] = (i32)mem_read32(c->r[1]) + (i32)mem_read32(c->r[1] + 12) >= 0 ? 1 : 0;
        });
        // Draw callbacks note their argument.
        dispatch_register_host(CALLBACK, 0, [](CpuContext *c) {
            trace.push_back("cb " + std::to_string(c->r[0]));
            if (echo_calls) fprintf(stderr, "@cb %u\n", c->r[0]);
        });
    }
    void cull(u32 screen, i32 x) {
        put3(POS, x, 0, 0);
        R(0) = REC;
        R(1) = screen;
        R(2) = POS;
        call(view_cull_update);
    }
    std::vector<u32> bytes() { return {mem_read8(REC), mem_read8(REC + 1), mem_read8(REC + 2), mem_read8(REC + 3)}; }
    void add(u32 n, i32 x, u32 arg) {
        put3(POS, x, 0, 0);
        call_with(draw_sort_list_add, {LIST, n, POS, CALLBACK}, {arg});
    }
};

// ---- View culling ---------------------------------------------------------------------------------

TEST_F(FrameDraw, CullRecordStartsVisibleAndShiftsThePreviousValue) {
    call_with(view_cull_init, {REC, 1, 2, 3}, {0xFFFFF000});
    EXPECT_EQ(bytes(), (std::vector<u32>{1, 1, 0, 0}));
    EXPECT_EQ(mem_read32(REC + 16), 0xFFFFF000u);
    // Outside dual view screen 0 is tested against manager 0; screen 1 is
    // not visible.
    mem_write32(REC + 4, 100);
    mem_write32(REC + 16, 50);
    cull(1, -200);  // the screen argument is not used outside dual view
    EXPECT_EQ(bytes(), (std::vector<u32>{0, 0, 1, 1}));
    EXPECT_EQ(visible_calls, std::vector<u32>{CAM0});
    cull(0, -200);
    EXPECT_EQ(bytes(), (std::vector<u32>{0, 0, 0, 0})) << "same answer twice: current equals previous";
    cull(0, 0);
    EXPECT_EQ(bytes(), (std::vector<u32>{1, 0, 0, 0}));
}

TEST_F(FrameDraw, DualViewTestsOneScreenWithItsOwnCamera) {
    call_with(view_cull_init, {REC, 0, 0, 0}, {100});
    mem_write8(DUAL_VIEW, 1);
    cull(1, -500);
    EXPECT_EQ(bytes(), (std::vector<u32>{1, 0, 0, 1})) << "screen 0's bytes untouched";
    EXPECT_EQ(visible_calls, std::vector<u32>{CAM1});
    cull(0, -500);
    EXPECT_EQ(bytes(), (std::vector<u32>{0, 0, 1, 1}));
}

TEST_F(FrameDraw, NegativeRadiusIsAlwaysVisibleWithoutTheCamera) {
    for (u32 dual : {0u, 1u}) {
        call_with(view_cull_init, {REC, 0, 0, 0}, {0xFFFFFFFF});
        mem_write8(REC + 0, 0);
        mem_write8(REC + 1, 0);
        mem_write8(DUAL_VIEW, (u8)dual);
        cull(1, -1000000);
        EXPECT_EQ(bytes(), dual ? (std::vector<u32>{0, 1, 0, 0}) : (std::vector<u32>{1, 0, 0, 0}));
    }
    EXPECT_TRUE(visible_calls.empty());
}

// ---- The depth-sorted draw list ----------------------------------------------------------------------

TEST_F(FrameDraw, FarthestFirstAndTheThirtyThirdDropped) {
    put3(CAM0 + 608, 0, 0, 0);
    put3(CAM1 + 608, 100 * 4096, 0, 0);
    add(0, 10 * 4096, 10);
    add(0, 30 * 4096, 30);
    add(1, 80 * 4096, 20);  // 20.0 from manager 1's eye
    add(0, 20 * 4096, 21);
    EXPECT_EQ((i32)mem_read32(LIST + 12 * 2 + 8), 20 * 4096);
    for (u32 i = 4; i < 32; i++) add(0, 1 * 4096, 100 + i);
    EXPECT_EQ(mem_read32(LIST + 384), 32u);
    add(0, 99 * 4096, 999);
    EXPECT_EQ(mem_read32(LIST + 384), 32u) << "the 33rd request of the frame is dropped";
    call_with(draw_sort_list_draw, {LIST});
    ASSERT_EQ(trace.size(), 32u);
    EXPECT_EQ(trace[0], "cb 30");
    EXPECT_TRUE((trace[1] == "cb 20" && trace[2] == "cb 21") || (trace[1] == "cb 21" && trace[2] == "cb 20"));
    EXPECT_EQ(trace[3], "cb 10");
    for (const auto &t : trace) EXPECT_NE(t, "cb 999");
    EXPECT_EQ(mem_read32(LIST + 384), 32u) << "drawing does not clear the list";
}

TEST_F(FrameDraw, OneEntryIsDrawnWithoutASortAndLateAddsAreDrawnToo) {
    static int sorts;
    sorts = 0;
    dispatch_register_host(ADDR(util_quick_sort), 0, [](CpuContext *) { sorts++; });
    // The callback of the first entry adds another: the count is read again.
    dispatch_register_host(CALLBACK + 4, 0, [](CpuContext *c) {
        trace.push_back("adder");
        put3(POS, 0, 0, 0);
        const u32 saved = c->r[13];
        c->r[13] -= 8;
        mem_write32(c->r[13], 7);
        c->r[0] = LIST;
        c->r[1] = 0;
        c->r[2] = POS;
        c->r[3] = CALLBACK;
        const u32 lr = c->r[14];
        draw_sort_list_add(c);
        c->r[14] = lr;
        c->r[13] = saved;
    });
    mem_write32(LIST + 384, 0);
    put3(POS, 0, 0, 0);
    call_with(draw_sort_list_add, {LIST, 0, POS, CALLBACK + 4}, {1});
    call_with(draw_sort_list_draw, {LIST});
    EXPECT_EQ(sorts, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"adder", "cb 7"}));
    mem_write32(LIST + 384, 0);
    trace.clear();
    call_with(draw_sort_list_draw, {LIST});
    EXPECT_TRUE(trace.empty());
}

TEST_F(FrameDraw, AnEntryWithoutCallbackStopsNamingTheList) {
    mem_write32(LIST + 0, 0);
    mem_write32(LIST + 4, 0x1234);
    mem_write32(LIST + 384, 1);
    EXPECT_DEATH(call_with(draw_sort_list_draw, {LIST}), "draw_sort_list_draw: entry 0 has no draw callback");
}

// ---- Draw callback slots -------------------------------------------------------------------------------

TEST_F(FrameDraw, SlotsRunGroupByGroupUnderTheirProjections) {
    const u8 groups[8] = {3, 0, 1, 3, 2, 0, 1, 0};
    for (u32 s = 0; s < 8; s++) mem_write8(GROUP_TABLE + s, groups[s]);
    for (u32 g = 0; g < 4; g++)
        for (u32 i = 0; i < 16; i++) mem_write32(PROJECTIONS + 64 * g + 4 * i, 0x1000 * g + i);
    mem_write32(G3_FLAGS, 0xFFFF);
    for (u32 s : {5u, 3u, 1u, 0u}) call_with(callback_slot_set, {SLOTS, s, CALLBACK, 10 + s});
    call_with(callback_slot_set, {SLOTS, 1, CALLBACK, 11});  // set twice: the last holds
    EXPECT_EQ(mem_read32(SLOTS), 0x9u);
    IoRecorder rec;
    echo_calls = true;
    rec.start();
    call_with(callback_slots_run, {SLOTS});
    std::vector<std::string> io = rec.stop(), order;
    for (const auto &l : io)
        if (l[0] == '@' || l.find("04000440") != std::string::npos || l.find("04000454") != std::string::npos)
            order.push_back(l);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "w32 04000440=00000003", "w32 04000454=00000000",  // texture matrix: identity
                         "w32 04000440=00000000", "w32 04000440=00000002", "w32 04000454=00000000",
                         "@cb 10", "@cb 13",                                 // group 3, in slot order
                         "w32 04000440=00000000", "w32 04000440=00000002", "w32 04000454=00000000",
                         "@cb 11", "@cb 15"}))                               // group 0
        << "groups 2 and 1 have no slot set: no matrix load for them";
    // Two 4x4 loads went to the geometry port; the library's copies follow
    // the last group.
    int loads = 0;
    for (const auto &l : io) loads += l == "w32 04000400=00000016";
    EXPECT_EQ(loads, 2);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(mem_read32(G3_PROJ_COPY + 4 * i), i);
    EXPECT_EQ(mem_read32(G3_CAMERA + 0), 4096u);
    EXPECT_EQ(mem_read32(G3_CAMERA + 4), 0u);
    EXPECT_EQ(mem_read32(G3_FLAGS), 0xFF07u);
    EXPECT_EQ(mem_read32(SLOTS), 0x9u) << "the mask is the frame draw's to clear";
}

TEST_F(FrameDraw, AnEmptyMaskLeavesThe3DStateAlone) {
    mem_write32(SLOTS, 0);
    mem_write32(G3_FLAGS, 0xFFFF);
    IoRecorder rec;
    rec.start();
    call_with(callback_slots_run, {SLOTS});
    EXPECT_TRUE(rec.stop().empty());
    EXPECT_EQ(mem_read32(G3_FLAGS), 0xFFFFu);
}

}  // namespace
