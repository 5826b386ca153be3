// Branch conditions of conversation flows: the answer in the course's
// window, flags, actors, the job's outcome, chance from the shared random
// generator, and the owner's callbacks.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

namespace df = display_fixture;

constexpr u32 MGR = 0x027E0C68;
constexpr u32 RANDOM = 0x027E0764;
constexpr u32 CLIENT = 0x02100000;
constexpr u32 NODE = 0x02101000;
constexpr u32 WINDOW = 0x02102000;
constexpr u32 ITEMS = 0x02103000;
constexpr u32 FLAGS = 0x02104000;
constexpr u32 ACTORS = 0x02105000;
constexpr u32 CALLBACK = 0x02190000;  // callback slot j's code at CALLBACK + 4j

u32 flag_set;       // what the flag tests answer
u32 alive;          // live actors
std::vector<u32> tested;  // flag numbers asked
std::vector<u32> callback_args;

class MsgBranch : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        flag_set = 0;
        alive = 0;
        tested.clear();
        callback_args.clear();
        df::course(9, 0);
        mem_write32(MGR + 40, WINDOW);
        mem_write32(0x027E0FB4, ITEMS);
        mem_write32(0x027E0F74, FLAGS);
        mem_write32(0x027E0FE4, ACTORS);
        dispatch_register_host(ADDR(progress_flag_test), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], FLAGS);
            tested.push_back(ctx->r[1]);
            ctx->r[0] = flag_set;
        });
        dispatch_register_host(ADDR(itemmgr_flag_test), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], ITEMS);
            tested.push_back(ctx->r[1]);
            ctx->r[0] = flag_set;
        });
        dispatch_register_host(ADDR(actor_count_alive), 0, [](CpuContext *ctx) {
            EXPECT_EQ(ctx->r[0], ACTORS);
            EXPECT_EQ(ctx->r[1], 0u);
            ctx->r[0] = alive;
        });
        // The generator: state 0, multiplier 1, increment 2^63 (high word
        // 0x80000000, a draw of half the range) unless a test says otherwise.
        random(0, 1, 0x8000000000000000ull);
    }
    void random(u64 state, u64 mult, u64 inc) {
        mem_write32(RANDOM + 0, (u32)state);
        mem_write32(RANDOM + 4, (u32)(state >> 32));
        mem_write32(RANDOM + 8, (u32)mult);
        mem_write32(RANDOM + 12, (u32)(mult >> 32));
        mem_write32(RANDOM + 16, (u32)inc);
        mem_write32(RANDOM + 20, (u32)(inc >> 32));
    }
    u64 state() { return (u64)mem_read32(RANDOM + 4) << 32 | mem_read32(RANDOM); }
    u32 eval(u16 kind, u8 choices, u16 n = 0) {
        mem_write8(NODE + 0, 2);
        mem_write8(NODE + 1, choices);
        mem_write16(NODE + 2, kind);
        mem_write16(NODE + 4, n);
        R(0) = CLIENT;
        R(1) = NODE;
        call(msg_flow_eval_branch);
        return R(0);
    }
};

TEST_F(MsgBranch, RandomKindsDrawBelowTheChoiceCount) {
    // Every random kind draws the high word of the new state times m.
    for (u16 kind : {0, 6, 9, 10, 12, 48, 200}) {
        random(0, 1, 0xC000000000000000ull);
        EXPECT_EQ(eval(kind, 4), 3u) << kind;
        EXPECT_EQ(state(), 0xC000000000000000ull);
        EXPECT_EQ(eval(kind, 4), 2u) << kind;  // 0x8000... after wrapping
        // No choices: branch 0, the generator untouched.
        EXPECT_EQ(eval(kind, 0), 0u);
        EXPECT_EQ(state(), 0x8000000000000000ull);
        // One choice: branch 0, and one step.
        EXPECT_EQ(eval(kind, 1), 0u);
        EXPECT_EQ(state(), 0x4000000000000000ull);
    }
    // The step is state x multiplier + increment over 64 bits.
    random(0x0000000100000003ull, 0x0000000500000007ull, 11);
    eval(0, 2);
    EXPECT_EQ(state(), 0x0000000100000003ull * 0x0000000500000007ull + 11);
}

TEST_F(MsgBranch, ChanceInPercent) {
    // A draw of 50 (half the range) against n.
    const struct { u16 n; u32 result; } cases[] = {{0, 0}, {50, 0}, {51, 1}, {100, 1}};
    for (const auto &c : cases) {
        random(0, 1, 0x8000000000000000ull);
        EXPECT_EQ(eval(11, 0, c.n), c.result) << c.n;
        EXPECT_EQ(state(), 0x8000000000000000ull);  // stepped even with no choices
    }
}

TEST_F(MsgBranch, AnswerOfTheCoursesWindow) {
    // (timer, answer, choices) -> result; past the count a draw of half.
    const struct { i16 timer; u16 answer; u8 choices; u32 result; } cases[] = {
        {5, 0, 2, 0xFFFFFFFF}, {0, 1, 2, 1}, {-1, 0, 3, 0}, {0, 2, 2, 1}, {0, 0xFFFF, 4, 2}};
    for (u16 kind : {1, 2, 3})
        for (const auto &c : cases) {
            random(0, 1, 0x8000000000000000ull);
            mem_write16(WINDOW + 348, (u16)c.timer);
            mem_write16(WINDOW + 1398, c.answer);
            EXPECT_EQ(eval(kind, c.choices), c.result) << kind << " " << c.answer;
        }
    // On a course of the second pair the question is in window 2.
    df::course(9, 1);
    mem_write32(MGR + 48, WINDOW + 0x800);
    mem_write16(WINDOW + 0x800 + 348, 0);
    mem_write16(WINDOW + 0x800 + 1398, 1);
    mem_write16(WINDOW + 348, 7);
    EXPECT_EQ(eval(1, 2), 1u);
}

TEST_F(MsgBranch, FlagsSelectBranchZeroWhenSet) {
    // (kind, n) -> flag number asked; set gives 0, clear 1.
    const struct { u16 kind; u16 n; u32 asked; } cases[] = {{4, 17, 17}, {14, 3, 3}, {47, 3, 99}};
    for (const auto &c : cases)
        for (u32 set : {1u, 0u}) {
            tested.clear();
            flag_set = set;
            EXPECT_EQ(eval(c.kind, 2, c.n), set ? 0u : 1u) << c.kind;
            EXPECT_EQ(tested, std::vector<u32>{c.asked});
        }
    // Event bits of the manager: bit n in word n >> 5.
    mem_write32(MGR + 76, 1u << 5);
    mem_write32(MGR + 80, 1u << 31);
    const struct { u16 n; u32 result; } bits[] = {{5, 0}, {4, 1}, {63, 0}, {32, 1}};
    for (const auto &b : bits) EXPECT_EQ(eval(8, 2, b.n), b.result) << b.n;
}

TEST_F(MsgBranch, ActorsJobAndCurrency) {
    for (const auto &c : std::vector<std::pair<u32, u32>>{{0, 0}, {1, 1}, {7, 1}, {0xFFFFFFFF, 0}}) {
        alive = c.first;
        EXPECT_EQ(eval(5, 2), c.second) << c.first;
    }
    // The job: undecided while busy, then its result flag.
    const struct { u8 busy, flag; u32 result; } jobs[] = {{1, 1, 0xFFFFFFFF}, {0, 1, 1}, {0, 0, 0}};
    for (const auto &j : jobs) {
        mem_write8(0x027E0D54 + 13, j.busy);
        mem_write8(0x027E0D54 + 15, j.flag);
        EXPECT_EQ(eval(7, 2), j.result);
    }
    // Currency at least n picks branch 0.
    mem_write16(ITEMS + 34, 300);
    const struct { u16 n; u32 result; } money[] = {{300, 0}, {299, 0}, {301, 1}, {0, 0}};
    for (const auto &m : money) EXPECT_EQ(eval(13, 2, m.n), m.result) << m.n;
}

template <u32 J>
void callback(CpuContext *ctx) {
    callback_args.insert(callback_args.end(), {J, ctx->r[0], ctx->r[1]});
    ctx->r[0] = 0x100 + J;  // a word, not a byte
}

TEST_F(MsgBranch, CallbackKindsUseFourSlots) {
    dispatch_register_host(CALLBACK + 0, 0, callback<0>);
    dispatch_register_host(CALLBACK + 12, 0, callback<3>);
    mem_write32(CLIENT + 4, CALLBACK + 0);
    mem_write32(CLIENT + 16, CALLBACK + 12);
    mem_write32(CLIENT + 20, 0x5150);
    // (kind) -> slot called, or none for an empty slot (branch 0)
    const struct { u16 kind; u32 result; i32 slot; } cases[] = {
        {15, 0x100, 0}, {19, 0x100, 0}, {43, 0x100, 0}, {46, 0x103, 3}, {18, 0x103, 3}, {16, 0, -1}, {45, 0, -1}};
    for (const auto &c : cases) {
        callback_args.clear();
        EXPECT_EQ(eval(c.kind, 2), c.result) << c.kind;
        if (c.slot < 0) {
            EXPECT_TRUE(callback_args.empty()) << c.kind;
        } else {
            EXPECT_EQ(callback_args, (std::vector<u32>{(u32)c.slot, 0x5150, NODE})) << c.kind;
        }
    }
}

}  // namespace
