// Test fixture for translated guest code: a fresh machine, DTCM at its
// usual place, a stack, canaries in r4-r11, and a call with a sentinel
// return address. After every call the fixture checks the calling
// convention: r4-r11 and sp come back, nothing is left to unwind, and the
// call depth is what it was.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include "guest.h"
#include "runtime.h"

class GuestTest : public ::testing::Test {
protected:
    static constexpr u32 SENTINEL_LR = 0xFFFFFFF0;
    static constexpr u32 STACK_TOP = 0x02300000;
    CpuContext *ctx = nullptr;
    // When a test lets the callee change a callee-saved register on
    // purpose, it clears that bit here.
    u32 preserved_mask = 0x0FF0;  // r4-r11
    bool check_sp = true;

    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        memset(dtcm_mem, 0, sizeof dtcm_mem);
        main_ram = arena_main_ram();
        memset(main_ram, 0, MAIN_RAM_SIZE);
        cpu_reset();
        sched_reset();
        dispatch_reset();
        dispatch_clear_host();
        // Calls through the dispatcher reach the translated program.
        function_table_use(&guest_function_table);
        ctx = cpu_ctx;
        ctx->r[13] = STACK_TOP;
        for (int i = 4; i <= 11; i++) ctx->r[i] = 0xC0DE0000u + (u32)i;
    }

    void TearDown() override { dispatch_clear_host(); }

    // Words pushed as stack arguments: arg 4 at sp, arg 5 at sp + 4, ...
    void stack_args(std::initializer_list<u32> words) {
        u32 a = ctx->r[13] - 4 * (u32)words.size();
        ctx->r[13] = a;
        for (u32 w : words) { mem_write32(a, w); a += 4; }
    }

    // Calls a translated function the way a BL from guest code does.
    void call(GuestFn fn) {
        checked_call([&] { fn(ctx); });
    }

    // Arguments in r0.. and on the stack, a call, the stack put back: r0.
    u32 call_with(GuestFn f, std::initializer_list<u32> args = {}, std::initializer_list<u32> stack = {}) {
        u32 i = 0;
        for (u32 a : args) ctx->r[i++] = a;
        const u32 sp = ctx->r[13];
        if (stack.size()) stack_args(stack);
        call(f);
        ctx->r[13] = sp;
        return ctx->r[0];
    }

    // Calls through the dispatcher (rt_call), as an indirect call does.
    void call_address(u32 address) {
        checked_call([&] { rt_call(ctx, address); });
    }

private:
    // Runs `enter` with lr = SENTINEL_LR and then checks the calling
    // convention: r4-r11 (as preserved_mask says) and sp come back, nothing
    // is left to unwind, the call depth is what it was.
    template <typename Enter>
    void checked_call(Enter enter) {
        u32 saved[16];
        memcpy(saved, ctx->r, sizeof saved);
        i32 depth = call_depth;
        ctx->r[14] = SENTINEL_LR;
        enter();
        for (int i = 4; i <= 11; i++)
            if (preserved_mask & (1u << i)) {
                EXPECT_EQ(ctx->r[i], saved[i]) << "r" << i << " not preserved";
            }
        if (check_sp) {
            EXPECT_EQ(ctx->r[13], saved[13]) << "sp not preserved";
        }
        EXPECT_EQ(pending_unwind, 0u) << "an unwind is still pending";
        EXPECT_EQ(call_depth, depth) << "call depth changed";
    }
};
