// The calling conventions of translated code, on functions written here:
// numbered call sites, written return addresses, tail branches, frames,
// stack arguments and guest-stack locals. The functions are declared by
// hand (tests are not scanned for the table), the way the generated header
// declares them.
#include <vector>
#include "guest_fixture.h"

namespace {

// Callees without bodies: every call reaches the dispatcher, where the test
// registers host functions that record the lr they were called with.
inline constexpr GuestSym callee_a__sym = {0x02008000, 0, nullptr, 0x02008100};
inline constexpr GuestSym callee_b__sym = {0x02008100, 1, nullptr, 0x02008200};
inline constexpr GuestSym fill_buffer__sym = {0x02008200, 0, nullptr, 0x02008300};

std::vector<u32> lrs;
void record_lr(CpuContext *ctx) { lrs.push_back(ctx->r[14]); }
// fill_buffer(r0 = address): writes 0x11223344 there, returns the fifth
// argument it found on its stack.
void fill_buffer_host(CpuContext *ctx) {
    mem_write32(ctx->r[0], 0x11223344);
    ctx->r[0] = mem_read32(ctx->r[13]);
}

}  // namespace

inline constexpr GuestSym numbered_arm__sym = {0x02001000, 0, nullptr, 0x02001100};
inline constexpr GuestSym numbered_thumb__sym = {0x02001100, 1, nullptr, 0x02001200};
inline constexpr GuestSym written_returns__sym = {0x02001200, 0, nullptr, 0x02001300};
inline constexpr GuestSym tail_to_b__sym = {0x02001300, 0, nullptr, 0x02001400};
inline constexpr GuestSym frame_and_stack__sym = {0x02001400, 0, nullptr, 0x02001500};

GUEST_FN(main, 0x02001000, ARM, numbered_arm) {
    PUSH(4, LR);
    CALL(callee_a);
    CALL(callee_b);
    CALL_REG(R(4));
    POP_RETURN();
}

GUEST_FN(main, 0x02001100, THUMB, numbered_thumb) {
    PUSH(LR);
    CALL(callee_a);
    CALL(callee_a);
    POP_RETURN();
}

GUEST_FN(main, 0x02001200, ARM, written_returns) {
    PUSH(LR);
    CALL(callee_a, 0x02001230);
    CALL_REG(ADDR(callee_b) | 1, 0x02001240);
    POP_RETURN();
}

// pop {lr}; b callee_b: the callee returns straight to our caller.
GUEST_FN(main, 0x02001300, ARM, tail_to_b) {
    PUSH(LR);
    R(0) = 7;
    POP();
    TAIL(callee_b);
}

// r0 = value, stack word = extra: reads its fifth argument after pushing,
// hands a guest-stack buffer and a stack argument to a callee, returns
// buffer word + callee result + extra.
GUEST_FN(main, 0x02001400, ARM, frame_and_stack) {
    PUSH(4-6, LR);
    R(4) = STACK_ARG(4);
    const u32 buffer = SP_ALLOC(8);  // 4 bytes of stack argument, 4 of buffer
    mem_write32(buffer, 0xAB);
    R(0) = buffer + 4;
    CALL(fill_buffer);
    R(5) = R(0);
    R(6) = mem_read32(buffer + 4);
    SP_FREE(8);
    R(0) = R(4) + R(5) + R(6);
    POP_RETURN();
}

class GuestConventions : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        lrs.clear();
        dispatch_register_host(ADDR(callee_a), 0, record_lr);
        dispatch_register_host(ADDR(callee_b), 1, record_lr);
        dispatch_register_host(ADDR(fill_buffer), 0, fill_buffer_host);
    }
};

TEST_F(GuestConventions, CallSitesAreNumberedInSourceOrder) {
    R(4) = ADDR(callee_a);
    call(numbered_arm);
    EXPECT_EQ(lrs, (std::vector<u32>{0x02001004, 0x02001008, 0x0200100C}));

    lrs.clear();
    call(numbered_thumb);
    // Thumb code: two bytes apart, and the caller's mode in bit 0.
    EXPECT_EQ(lrs, (std::vector<u32>{0x02001103, 0x02001105}));
}

TEST_F(GuestConventions, WrittenReturnAddressesTakeTheCallersMode) {
    call(written_returns);
    EXPECT_EQ(lrs, (std::vector<u32>{0x02001230, 0x02001240}));
}

TEST_F(GuestConventions, TailBranchReturnsToTheCaller) {
    call(tail_to_b);
    ASSERT_EQ(lrs.size(), 1u);
    EXPECT_EQ(lrs[0], SENTINEL_LR);
    EXPECT_EQ(R(0), 7u);
}

TEST_F(GuestConventions, StackArgumentsAndLocalsLiveOnTheGuestStack) {
    R(0) = 0;
    stack_args({1000});
    const u32 sp = SP;
    call(frame_and_stack);
    // 1000 (fifth argument) + 0xAB (what the callee found at its sp) +
    // 0x11223344 (what it wrote into the buffer).
    EXPECT_EQ(R(0), 1000u + 0xABu + 0x11223344u);
    EXPECT_EQ(SP, sp);
}

TEST(GuestRegs, MasksFromNamesAndRanges) {
    static_assert(REGS(4, 5, LR) == 0x4030);
    static_assert(REGS(4-7, LR) == 0x40F0);
    static_assert(REGS(0-12, SP, LR, PC) == 0xFFFF);
    static_assert(REGS(3) == 0x8);
}

TEST(GuestShifts, RegisterAmountsFollowArm) {
    struct Case { u32 v, s, lsl, lsr, asr, ror; };
    const Case cases[] = {
        {0x80000001, 0, 0x80000001, 0x80000001, 0x80000001, 0x80000001},
        {0x80000001, 1, 0x00000002, 0x40000000, 0xC0000000, 0xC0000000},
        {0x80000001, 31, 0x80000000, 0x00000001, 0xFFFFFFFF, 0x00000003},
        {0x80000001, 32, 0, 0, 0xFFFFFFFF, 0x80000001},
        {0x80000001, 33, 0, 0, 0xFFFFFFFF, 0xC0000000},
        {0x40000000, 200, 0, 0, 0, 0x00400000},
        {0x80000001, 0x101, 0x00000002, 0x40000000, 0xC0000000, 0xC0000000},  // only the low byte counts
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lsl_reg(c.v, c.s), c.lsl) << c.s;
        EXPECT_EQ(lsr_reg(c.v, c.s), c.lsr) << c.s;
        EXPECT_EQ(asr_reg(c.v, c.s), c.asr) << c.s;
        EXPECT_EQ(ror_reg(c.v, c.s), c.ror) << c.s;
    }
    EXPECT_EQ(clz32(0), 32u);
    EXPECT_EQ(clz32(1), 31u);
}
