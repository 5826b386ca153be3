// Conversation flow runners: the step over message, branch and event nodes
// (chaining, waiting, jumps, the end), showing a node's text with the
// runner's request, and the runner's small methods.
#include <deque>
#include <vector>
#include "display_fixture.h"
#include "fake_romfs.h"
#include "guest_fixture.h"
#include "msg_file_builder.h"
#include "text_program_data.h"

namespace {

namespace df = display_fixture;
using MFB = MsgFileBuilder;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 LIST = 0x02100000;
constexpr u32 RECORDS = 0x02100100;
constexpr u32 FILE = 0x02101000;
constexpr u32 RUNNER = 0x02110000;
constexpr u32 WINDOW = 0x02111000;
constexpr u32 VTABLE = 0x02180000;   // the test's runner class
constexpr u32 METHODS = 0x02190000;  // slot n's fake at METHODS + 4n
constexpr u32 WINDOW_VT = 0x02181000;
constexpr u32 WINDOW_DONE = 0x02191000;
constexpr u32 STOP = 1000;  // a scripted result of STOP + r stops the runner, then answers r

struct Call {
    u32 slot, node;
    bool operator==(const Call &o) const { return slot == o.slot && node == o.node; }
};
std::vector<Call> calls;
std::deque<i32> answers[13];
u32 finished;
u32 flw_nodes;  // address of node 0

template <u32 N>
void method(CpuContext *ctx) {
    calls.push_back({N, N == 12 ? 0xFFFF : (ctx->r[1] - flw_nodes) / 8});
    i32 r = 0;
    if (!answers[N].empty()) {
        r = answers[N].front();
        answers[N].pop_front();
    }
    if (r >= (i32)STOP) {
        mem_write32(ctx->r[0] + 24, 0x01000000);
        r -= STOP;
    }
    ctx->r[0] = (u32)r;
}

std::vector<u8> node_message(u8 file, u16 index, u16 next, u8 next_file) {
    return {1, file, (u8)index, (u8)(index >> 8), (u8)next, (u8)(next >> 8), next_file, 0};
}
std::vector<u8> node_branch(u8 count, u16 kind, u16 operand, u16 first) {
    return {2, count, (u8)kind, (u8)(kind >> 8), (u8)operand, (u8)(operand >> 8), (u8)first, (u8)(first >> 8)};
}
std::vector<u8> node_event(u8 command, u16 successor, u32 operand) {
    return {3, command, (u8)successor, (u8)(successor >> 8), (u8)operand, (u8)(operand >> 8), (u8)(operand >> 16),
            (u8)(operand >> 24)};
}

// The graph every step test walks:
//   0 chaining branch (2 choices) -> 1 or 3
//   1 event -> 2          2 message -> 4
//   3 plain branch -> 5 or 6
//   4 event, jump to label 0x12345678 (node 5), else -> end
//   5 a node of an unknown type
//   6 message -> end      7 event, jump to an unknown label, else -> end
MFB flow_graph() {
    MFB b;
    b.add(MFB::text("a"));
    b.nodes = {node_branch(2, 5, 0, 0), node_event(50, 2, 0),       node_message(0, 7, 4, 0),
               node_branch(2, 0, 0, 3), node_event(14, 5, 0x56781234), {9, 0, 0, 0, 0, 0, 0, 0},
               node_message(0, 8, 0xFFFF, 0), node_event(14, 5, 0x00000BAD)};
    b.branch_words = {1, 3, 2, 5, 6, 0xFFFF};
    b.branch_bytes = {0, 0, 0, 0, 0, 0};
    b.labels = {{0x12345678, 5}};
    return b;
}

class MsgFlow : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        for (auto &a : answers) a.clear();
        finished = 0;
        df::course(1, 0);
        mem_write32(MGR + 20, LIST);
        mem_write32(LIST, RECORDS);
        mem_write32(LIST + 4, 3);
        attach(0, flow_graph());
        flw_nodes = mem_read32(RECORDS + 8) + 16;
        for (u32 n = 0; n < 16; ++n) mem_write32(VTABLE + 4 * n, METHODS + 4 * n);
        dispatch_register_host(METHODS + 4 * 9, 0, method<9>);
        dispatch_register_host(METHODS + 4 * 10, 0, method<10>);
        dispatch_register_host(METHODS + 4 * 11, 0, method<11>);
        dispatch_register_host(METHODS + 4 * 12, 0, method<12>);
        // The window that shows the runner learns the end of its flow.
        mem_write32(WINDOW, WINDOW_VT);
        mem_write32(WINDOW_VT + 4 * 22, WINDOW_DONE);
        dispatch_register_host(WINDOW_DONE, 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], WINDOW);
            ++finished;
        });
        mem_write32(MGR + 40, WINDOW);
        mem_write32(WINDOW + 8, RUNNER);
        mem_write32(RUNNER, VTABLE);
    }
    void attach(u32 slot, const MFB &b) {
        const u32 file = FILE + 0x1000 * slot;
        fake_romfs::put_bytes(file, b.build());
        R(0) = RECORDS + 28 * slot;
        R(1) = file;
        R(2) = 2;
        call(msg_file_attach);
    }
    void step() {
        R(0) = RUNNER;
        call(msg_flow_step);
    }
    u32 pos() { return mem_read32(RUNNER + 24); }
};

TEST_F(MsgFlow, IdleRunnersAreNotTouched) {
    for (u32 p : {0x01000000u, 0x0100FFFFu, 0x01000002u}) {
        mem_write32(RUNNER + 24, p);
        step();
        EXPECT_EQ(pos(), p);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(finished, 0u);
}

TEST_F(MsgFlow, StepsOverTheGraph) {
    // (start, scripted answers of slots 9/10/11/12, steps) -> node methods
    // called in order, position after, end reported to the window
    const struct Case {
        const char *what;
        u32 start;
        std::vector<i32> a9, a10, a11, a12;
        int steps;
        std::vector<Call> calls;
        u32 pos;
        u32 finished;
    } cases[] = {
        {"branch, event at once, message: one step", 0, {1}, {0}, {2}, {}, 1,
         {{10, 0}, {11, 1}, {9, 2}}, 4, 0},
        {"undecided branch waits", 0, {}, {-1}, {}, {}, 1, {{10, 0}}, 0, 0},
        {"a choice past the count waits", 0, {}, {2}, {}, {}, 1, {{10, 0}}, 0, 0},
        {"a chaining branch runs on into a plain one", 0, {}, {1, 0}, {}, {}, 1, {{10, 0}, {10, 3}}, 5, 0},
        {"an event answering 7 goes on next step", 1, {}, {}, {7}, {}, 1, {{11, 1}}, 2, 0},
        {"an event answering 0 runs again", 1, {}, {}, {0}, {}, 1, {{11, 1}}, 1, 0},
        {"a message no window took stays", 2, {0}, {}, {}, {}, 1, {{9, 2}}, 2, 0},
        {"an unknown node type stops the walk", 5, {}, {}, {}, {}, 1, {}, 5, 0},
        {"a jump finds its label", 4, {}, {}, {3}, {}, 1, {{11, 4}}, 5, 0},
        {"an unknown label ends the flow", 7, {}, {}, {3}, {1}, 2, {{11, 7}, {12, 0xFFFF}}, 0x0100FFFF, 1},
        {"an event at once reaches the end in the same step", 4, {}, {}, {2}, {1}, 1,
         {{11, 4}, {12, 0xFFFF}}, 0x0100FFFF, 1},
        {"the end waits until it may end", 6, {1}, {}, {}, {0, 1}, 3,
         {{9, 6}, {12, 0xFFFF}, {12, 0xFFFF}}, 0x0100FFFF, 1},
        {"an event that stops its runner", 1, {}, {}, {(i32)STOP + 2}, {}, 1, {{11, 1}}, 0x01000000, 0},
        {"a branch that stops its runner", 0, {}, {(i32)STOP + 1}, {}, {}, 1, {{10, 0}}, 0x01000000, 0},
    };
    for (const auto &c : cases) {
        calls.clear();
        finished = 0;
        answers[9].assign(c.a9.begin(), c.a9.end());
        answers[10].assign(c.a10.begin(), c.a10.end());
        answers[11].assign(c.a11.begin(), c.a11.end());
        answers[12].assign(c.a12.begin(), c.a12.end());
        mem_write32(RUNNER + 24, c.start);
        for (int i = 0; i < c.steps; ++i) step();
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(pos(), c.pos) << c.what;
        EXPECT_EQ(finished, c.finished) << c.what;
    }
}

TEST_F(MsgFlow, BranchEntriesNameAFileAndANode) {
    // A second file whose branch leads back into the first one.
    MFB b;
    b.add(MFB::text("b"));
    b.nodes = {node_branch(3, 0, 0, 1), node_message(0, 0, 0xFFFF, 0)};
    b.branch_words = {0, 6, 1, 3};
    b.branch_bytes = {2, 0, 2, 0};
    attach(2, b);
    const struct { i32 choice; u32 pos; } cases[] = {{0, 0x00000006}, {1, 0x00020001}, {2, 0x00000003}};
    for (const auto &c : cases) {
        answers[10] = {c.choice};
        mem_write32(RUNNER + 24, 0x00020000);
        step();
        EXPECT_EQ(pos(), c.pos) << c.choice;
    }
}

// ---- Showing a node's text --------------------------------------------------

struct Shown { u32 id, request, kind, owner; };
std::vector<Shown> shown;
u32 show_window;

class MsgFlowShow : public MsgFlow {
protected:
    void SetUp() override {
        MsgFlow::SetUp();
        shown.clear();
        show_window = WINDOW;
        dispatch_register_host(ADDR(msg_show_request), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], MGR);
            shown.push_back({ctx->r[1], ctx->r[2], mem_read32(ctx->r[2] + 12), ctx->r[3]});
            ctx->r[0] = show_window;
        });
        mem_write32(0x027E0D0C, 0x1000);
        mem_write32(0x027E0D10, 0x2000);
        mem_write32(0x027E0D14, 0x3000);
        R(0) = RUNNER;
        call(flow_runner_ctor);
        mem_write32(RUNNER + 36 + 12, 9);
    }
    u32 on_message(u8 file, u16 index) {
        const u32 node = 0x02120000;
        const auto bytes = node_message(file, index, 0, 0);
        for (u32 i = 0; i < 8; ++i) mem_write8(node + i, bytes[i]);
        R(0) = RUNNER;
        R(1) = node;
        call(flow_runner_on_message);
        return R(0);
    }
};

TEST_F(MsgFlowShow, FileTwentysFirstMessagesUseTheFixedKind) {
    const struct { u8 file; u16 index; bool fixed; } cases[] = {
        {20, 0, true}, {20, 23, true}, {20, 24, false}, {19, 5, false}, {21, 0, false}};
    for (const auto &c : cases) {
        shown.clear();
        EXPECT_EQ(on_message(c.file, c.index), 1u);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].id, (u32)c.file << 16 | c.index);
        EXPECT_EQ(shown[0].owner, RUNNER);
        EXPECT_EQ(shown[0].kind, c.fixed ? 5u : 9u);
        if (c.fixed) {
            EXPECT_NE(shown[0].request, RUNNER + 36);
        } else {
            EXPECT_EQ(shown[0].request, RUNNER + 36);
        }
        // The runner's own request keeps its kind.
        EXPECT_EQ(mem_read32(RUNNER + 36 + 12), 9u);
    }
}

TEST_F(MsgFlowShow, AutoAdvanceMarksTheWindowAndRestartsTheCountdown) {
    // (mode, window taken) -> page-end byte, countdown, result
    const struct { u8 mode; u32 window; u8 page_end; u16 countdown; u32 result; } cases[] = {
        {1, WINDOW, 7, 60, 1}, {2, WINDOW, 7, 60, 1}, {0, WINDOW, 0, 5, 1}, {3, WINDOW, 0, 5, 1}, {1, 0, 0, 5, 0}};
    for (const auto &c : cases) {
        show_window = c.window;
        mem_write8(RUNNER + 28, c.mode);
        mem_write16(RUNNER + 30, 5);
        mem_write8(WINDOW + 337, 0);
        EXPECT_EQ(on_message(1, 2), c.result);
        EXPECT_EQ(mem_read8(WINDOW + 337), c.page_end) << (int)c.mode;
        EXPECT_EQ(mem_read16(RUNNER + 30), c.countdown) << (int)c.mode;
    }
}

TEST_F(MsgFlowShow, DerivedClassesShowWithAFreshRequest) {
    mem_write32(0x027E0D38, 0);
    const u32 node = 0x02120000;
    const auto bytes = node_message(20, 3, 0, 0);
    for (u32 i = 0; i < 8; ++i) mem_write8(node + i, bytes[i]);
    R(0) = RUNNER;
    R(1) = node;
    call(msg_flow_show_message_here);
    EXPECT_EQ(R(0), WINDOW);  // the window itself, not a flag
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, 5u);
    EXPECT_EQ(shown[0].owner, RUNNER);
    EXPECT_LT(shown[0].request, GuestTest::STACK_TOP);
}

// ---- The runner's small methods ---------------------------------------------

TEST_F(MsgFlowShow, ConstructedIdleWithItsRequestAtTheOrigin) {
    for (auto ctor : {flow_runner_ctor, flow_runner_ctor_b}) {
        for (u32 i = 0; i < 60; i += 4) mem_write32(RUNNER + i, 0xEEEEEEEE);
        R(0) = RUNNER;
        call(ctor);
        EXPECT_EQ(R(0), RUNNER);
        EXPECT_EQ(mem_read32(RUNNER), text_program_data::VT_FLOW_RUNNER);
        EXPECT_EQ(mem_read32(RUNNER + 4), 0u);
        EXPECT_EQ(mem_read32(RUNNER + 20), 0u);
        EXPECT_EQ(mem_read32(RUNNER + 24), 0x01000000u);
        EXPECT_EQ(mem_read8(RUNNER + 28), 0u);
        EXPECT_EQ(mem_read8(RUNNER + 32), 0xFFu);
        EXPECT_EQ(mem_read32(RUNNER + 36), 0x1000u);
        EXPECT_EQ(mem_read32(RUNNER + 44), 0x3000u);
        EXPECT_EQ(mem_read32(RUNNER + 48), 0u);
        EXPECT_EQ(mem_read16(RUNNER + 52), 0xFFFFu);
    }
}

TEST_F(MsgFlowShow, StartStopAndTheLastChoice) {
    mem_write8(RUNNER + 28, 2);
    mem_write8(RUNNER + 32, 1);
    R(0) = RUNNER;
    R(1) = 0x00030004;
    call(flow_runner_set_position);
    EXPECT_EQ(pos(), 0x00030004u);
    EXPECT_EQ(mem_read8(RUNNER + 28), 0u);
    EXPECT_EQ(mem_read8(RUNNER + 32), 0xFFu);
    R(0) = RUNNER;
    call(flow_runner_stop);
    EXPECT_EQ(pos(), 0x01000000u);

    // The evaluated choice is kept as a byte and answered sign-extended.
    static u32 evaluated;
    dispatch_register_host(ADDR(msg_flow_eval_branch), 0, [](CpuContext *ctx) { ctx->r[0] = evaluated; });
    const struct { u32 evaluated, result; u8 kept; } cases[] = {
        {1, 1, 1}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF}, {0x1234, 0x34, 0x34}, {0x80, 0xFFFFFF80, 0x80}};
    for (const auto &c : cases) {
        evaluated = c.evaluated;
        R(0) = RUNNER;
        R(1) = 0x02120000;
        call(flow_runner_on_branch);
        EXPECT_EQ(R(0), c.result);
        EXPECT_EQ(mem_read8(RUNNER + 32), c.kept);
    }
}

TEST_F(MsgFlowShow, WindowIdleAndTheTrivialMethods) {
    const struct { u8 bits; u32 window; i16 timer; u32 idle; } cases[] = {
        {0, WINDOW, 5, 0}, {0, WINDOW, 0, 1}, {0, WINDOW, -1, 1}, {1, WINDOW + 0x800, 3, 0}};
    mem_write32(MGR + 48, WINDOW + 0x800);
    for (const auto &c : cases) {
        df::course(9, c.bits);
        mem_write16(WINDOW + 348, 0);
        mem_write16(WINDOW + 0x800 + 348, 0);
        mem_write16(c.window + 348, (u16)c.timer);
        R(0) = RUNNER;
        call(flow_runner_window_idle);
        EXPECT_EQ(R(0), c.idle);
    }
    R(0) = 5;
    call(msg_vfunc_true);
    EXPECT_EQ(R(0), 1u);
    call(msg_vfunc_false);
    EXPECT_EQ(R(0), 0u);
    mem_write32(0x02120000, 0x55);
    R(0) = 0x02120000;
    call(msg_word_clear);
    EXPECT_EQ(mem_read32(0x02120000), 0u);
    mem_write32(0x027E0FDC, 0x02121000);
    mem_write32(0x02121000 + 8, 0xCAFE);
    call(player_mode_get_2);
    EXPECT_EQ(R(0), 0xCAFEu);
}

TEST_F(MsgFlowShow, DestructorReleasesTheManagersClient) {
    mem_write32(MGR + 32, RUNNER);
    R(0) = RUNNER;
    call(flow_runner_dtor);
    EXPECT_EQ(R(0), RUNNER);
    EXPECT_EQ(mem_read32(MGR + 32), 0u);
}

}  // namespace
