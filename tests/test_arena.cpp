#include <gtest/gtest.h>
#include <sys/mman.h>
#include <cstdlib>
#include "runtime.h"

namespace {

// Each case decides the arena's mode in a fresh process.
class Arena : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Arena, SitsAtItsFixedAddress) {
    EXPECT_EXIT(
        {
            unsetenv("QM_NOARENA");
            u8 *ram = arena_main_ram();
            bool ok = arena_in_use() && ram == (u8 *)ARENA_BASE && arena_base() == (u8 *)ARENA_BASE;
            ram[0x3FFFFF] = 1;  // committed to the last byte
            void *s1 = arena_thread_slot(1);
            ok = ok && s1 == (void *)(ARENA_BASE + 0x400000 + ARENA_SLOT_SIZE);
            ok = ok && arena_thread_slot(1) == s1 && arena_slot_index(s1) == 1;
            ok = ok && arena_slot_stack(1) == (u8 *)s1 + ARENA_SLOT_RECORD;
            ok = ok && arena_thread_slot(63) != nullptr && arena_thread_slot(64) == nullptr;
            ok = ok && arena_thread_slot(-1) == nullptr && arena_slot_index(ram) == -1;
            arena_slot_stack(63)[FIBER_STACK_SIZE - 1] = 1;  // the whole stack is usable
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Arena, TakenRangeFallsBackAndSaysSo) {
    EXPECT_EXIT(
        {
            unsetenv("QM_NOARENA");
            void *p = mmap((void *)(ARENA_BASE + 0x1000000), 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                           -1, 0);
            if (p == MAP_FAILED) exit(3);
            u8 *ram = arena_main_ram();
            bool ok = !arena_in_use() && ram != nullptr && arena_base() == nullptr;
            ram[0x3FFFFF] = 1;
            u8 *stack = arena_slot_stack(5);
            stack[0] = 1;
            stack[FIBER_STACK_SIZE - 1] = 1;
            ok = ok && arena_slot_index(arena_thread_slot(5)) == 5;
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "arena: the fixed address range is taken; save states last only for this run");
}

TEST_F(Arena, EnvironmentSwitchTurnsItOff) {
    EXPECT_EXIT(
        {
            setenv("QM_NOARENA", "1", 1);
            exit(arena_in_use() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "arena: the fixed address range is taken");
}

// A fiber stack overflow hits the guard page instead of the thread record.
TEST_F(Arena, GuardPageSitsBelowEveryFiberStack) {
    for (const char *noarena : {"", "1"}) {
        EXPECT_EXIT(
            {
                if (*noarena) setenv("QM_NOARENA", "1", 1); else unsetenv("QM_NOARENA");
                u8 *stack = arena_slot_stack(2);
                volatile u8 *below = stack - 1;
                *below = 1;
                exit(0);
            },
            testing::KilledBySignal(SIGSEGV), "")
            << (*noarena ? "heap" : "arena");
    }
}

}  // namespace
