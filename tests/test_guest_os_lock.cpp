// Lock ids and the bus locks shared with the ARM7: the id allocator, taking
// and releasing with their EXMEMCNT moves, a lock the ARM7 holds for a
// while, one it never releases, and the start-up handshake.
#include <cstdlib>
#include <vector>
#include "guest_fixture.h"
#include "guest_wait.h"

namespace {

enum : u32 {
    EXMEMCNT = 0x04000204,
    IDS_40 = 0x027FFFB0,
    IDS_60 = 0x027FFFB4,
    CARD_LOCK = 0x027FFFE0,
    CARTRIDGE_LOCK = 0x027FFFE8,
    STARTUP_LOCK = 0x027FFFF0,
    ARM7_ID = 0x0C,
};

// The ARM7's side: after `rounds` of the ARM9's wait it releases the lock
// (or, for the start-up handshake, clears the extension halfword).
struct Arm7Lock {
    u32 lock = 0, rounds = 0, seen = 0;
    bool handshake = false;
};
Arm7Lock arm7;
void arm7_round() {
    if (++arm7.seen != arm7.rounds) return;
    if (arm7.handshake) {
        mem_write16(arm7.lock + 6, 0);
    } else {
        mem_write16(arm7.lock + 4, 0);
        mem_write32(arm7.lock, 0);
    }
}

class GuestLock : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        arm7 = Arm7Lock{};
        guest_wait_peer = arm7_round;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        mem_write16(EXMEMCNT, 0x6800);
    }
    void TearDown() override {
        guest_wait_peer = nullptr;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        GuestTest::TearDown();
    }
    u32 run(GuestFn fn, u32 r0 = 0) {
        R(0) = r0;
        call(fn);
        return R(0);
    }
    void held_by_arm7(u32 lock) {
        mem_write32(lock, ARM7_ID);
        mem_write16(lock + 4, ARM7_ID);
    }
};

TEST_F(GuestLock, IdsAreHandedOutLowestFirstUntilNoneIsLeft) {
    mem_write32(IDS_40, 0xFFFFFFFF);
    mem_write32(IDS_60, 0xFFFF0000);
    for (u32 id = 0x40; id <= 0x6F; id++) ASSERT_EQ(run(os_get_lock_id), id);
    EXPECT_EQ(run(os_get_lock_id), (u32)-3);
    run(os_release_lock_id, 0x45);
    run(os_release_lock_id, 0x62);
    EXPECT_EQ(run(os_get_lock_id), 0x45u);
    EXPECT_EQ(run(os_get_lock_id), 0x62u);
    EXPECT_EQ(run(os_get_lock_id), (u32)-3);
    // Ids never handed out are not checked, but stay inside the two words.
    run(os_release_lock_id, (u32)-3);
    run(os_release_lock_id, 0x200);
    EXPECT_EQ(mem_read32(IDS_40), 0u);
    EXPECT_EQ(mem_read32(IDS_60), 0u);
}

TEST_F(GuestLock, CardLockMovesTheBusAndOnlyItsOwnerReleasesIt) {
    mem_write16(EXMEMCNT, 0x6880);
    cpu_set_cpsr(ctx, MODE_SYS);
    EXPECT_EQ(run(os_lock_card, 0x41), 0u);
    EXPECT_EQ(mem_read32(CARD_LOCK), 0x41u);
    EXPECT_EQ(run(os_get_lock_owner, CARD_LOCK), 0x41u);
    EXPECT_EQ(mem_read16(EXMEMCNT), 0x6080u) << "card bus to the ARM9";
    EXPECT_EQ(run(os_unlock_card, 0x42), (u32)-2);
    EXPECT_EQ(mem_read32(CARD_LOCK), 0x41u);
    EXPECT_EQ(mem_read16(CARD_LOCK + 4), 0x41u);
    EXPECT_EQ(mem_read16(EXMEMCNT), 0x6080u);
    EXPECT_EQ(run(os_unlock_card, 0x41), 0u);
    EXPECT_EQ(mem_read32(CARD_LOCK), 0u);
    EXPECT_EQ(mem_read16(CARD_LOCK + 4), 0u);
    EXPECT_EQ(mem_read16(EXMEMCNT), 0x6880u);
    EXPECT_EQ(cpu_cpsr(ctx) & 0xC0, 0u) << "interrupt state restored";
}

TEST_F(GuestLock, CardLockWaitsForTheArm7ToReleaseIt) {
    held_by_arm7(CARD_LOCK);
    arm7.lock = CARD_LOCK;
    arm7.rounds = 5;
    const u64 start = sched.cycles;
    EXPECT_EQ(run(os_lock_card, 0x41), 0u);
    EXPECT_EQ(arm7.seen, 5u);
    EXPECT_GE(sched.cycles - start, 5u * 2 * 0x400) << "a BIOS delay of 0x400 between tries";
    EXPECT_EQ(mem_read16(CARD_LOCK + 4), 0x41u);
    EXPECT_EQ(mem_read16(EXMEMCNT) & 0x0800, 0u);
}

TEST_F(GuestLock, ALockNeverReleasedIsReportedWithItsWordAndOwner) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 100000;
            held_by_arm7(CARD_LOCK);
            run(os_lock_card, 0x41);
        },
        testing::ExitedWithCode(2), "FATAL: .*lock word 027fffe0 owned by id 0xc, wanted by id 0x41.*deadlock");
}

TEST_F(GuestLock, AFailedCartridgeAttemptLeavesOwnerAndBusAlone) {
    mem_write16(EXMEMCNT, 0x6880);
    held_by_arm7(CARTRIDGE_LOCK);
    EXPECT_EQ(run(os_try_lock_cartridge, 0x43), (u32)ARM7_ID);
    EXPECT_EQ(mem_read16(CARTRIDGE_LOCK + 4), (u32)ARM7_ID);
    EXPECT_EQ(mem_read32(CARTRIDGE_LOCK), 0x43u) << "the swap leaves the id in the flag";
    EXPECT_EQ(mem_read16(EXMEMCNT), 0x6880u);
    // Free: taken, with the bus; released through the veneer.
    mem_write32(CARTRIDGE_LOCK, 0);
    mem_write16(CARTRIDGE_LOCK + 4, 0);
    cpu_set_cpsr(ctx, MODE_SYS);
    EXPECT_EQ(run(os_try_lock_cartridge, 0x43), 0u);
    EXPECT_EQ(mem_read16(CARTRIDGE_LOCK + 4), 0x43u);
    EXPECT_EQ(mem_read16(EXMEMCNT), 0x6800u);
    EXPECT_EQ(cpu_cpsr(ctx) & 0xC0, 0u) << "IRQ and FIQ restored";
    EXPECT_EQ(run(os_unlock_cartridge_veneer, 0x44), (u32)-2);
    EXPECT_EQ(run(os_unlock_cartridge_veneer, 0x43), 0u);
    EXPECT_EQ(mem_read16(EXMEMCNT), 0x6880u);
    EXPECT_EQ(mem_read32(CARTRIDGE_LOCK), 0u);
}

TEST_F(GuestLock, StartUpWaitsForTheArm7ThenFreesEveryIdAndKeepsTheStartUpLock) {
    for (u32 a = 0x027FFFC0; a < 0x027FFFE8; a += 4) mem_write32(a, 0xEEEEEEEE);
    mem_write32(STARTUP_LOCK, 0x55);  // left over; the init clears it
    mem_write16(STARTUP_LOCK + 6, 1); // the ARM7 is still busy with it
    mem_write16(EXMEMCNT, 0x6000);
    arm7.lock = STARTUP_LOCK;
    arm7.rounds = 3;
    arm7.handshake = true;
    call(os_init_lock);
    EXPECT_EQ(arm7.seen, 3u);
    EXPECT_EQ(mem_read32(IDS_40), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(IDS_60), 0xFFFF0000u);
    for (u32 a = 0x027FFFC0; a < 0x027FFFE8; a += 4) EXPECT_EQ(mem_read32(a), 0u) << std::hex << a;
    EXPECT_EQ(mem_read16(EXMEMCNT), 0x6880u) << "both buses start with the ARM7";
    EXPECT_EQ(mem_read32(STARTUP_LOCK), 0x7Fu);
    EXPECT_EQ(mem_read16(STARTUP_LOCK + 4), 0x7Fu);
    EXPECT_EQ(mem_read32(0x0205AAE8), 1u);
    // Once only.
    mem_write32(IDS_40, 0);
    call(os_init_lock);
    EXPECT_EQ(mem_read32(IDS_40), 0u);
}

}  // namespace
