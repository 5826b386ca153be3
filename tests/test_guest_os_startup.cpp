// The system layer's start-up as the game runs it, then its services working
// together: a lock id and the card bus taken by the main program, released
// from an alarm's handler in the timer interrupt while the main program
// spins on the lock word, with the tick running underneath.
#include <cstdlib>
#include "guest_fixture.h"
#include "guest_os_data.h"
#include "guest_wait.h"

using namespace guest_os_data;

namespace {

enum : u32 {
    EXMEMCNT = 0x04000204,
    CARD_LOCK = 0x027FFFE0,
    STARTUP_LOCK = 0x027FFFF0,
    ALARM = 0x02200000,
    RELEASE_HANDLER = 0x02300000,
};

u32 arm7_rounds;
u32 released_result;
u64 released_at;

class GuestOsStartup : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
        timers_reset();
        use_game_irq_entry(ctx);
        arm7_rounds = 0;
        // The ARM7 is done with the start-up lock after a few rounds.
        guest_wait_peer = [] {
            if (++arm7_rounds == 3) mem_write16(STARTUP_LOCK + 6, 0);
        };
        // The alarm's handler gives the card bus back: r0 = the lock id.
        dispatch_register_host(RELEASE_HANDLER, 0, [](CpuContext *c) {
            c->r[14] = RELEASE_HANDLER + 4;
            os_unlock_card(c);
            released_result = c->r[0];
            c->r[14] = RELEASE_HANDLER + 8;
            os_get_tick(c);
            released_at = (u64)c->r[1] << 32 | c->r[0];
        });
    }
    void TearDown() override {
        guest_wait_peer = nullptr;
        timers_reset();
        GuestTest::TearDown();
    }
};

TEST_F(GuestOsStartup, AnAlarmHandlerReleasesTheCardBusTheMainProgramSpinsOn) {
    mem_write16(STARTUP_LOCK + 6, 1);
    mem_write16(EXMEMCNT, 0x6000);
    call(os_init_irq_table);
    call(os_init_irq_stack_guard);
    call(os_init_lock);
    EXPECT_EQ(arm7_rounds, 3u);
    call(os_init_tick);
    call(os_init_alarm);
    call(os_init_valarm);
    machine.ime = 1;
    cpu_set_cpsr(ctx, MODE_SYS);  // interrupts on
    EXPECT_EQ(mem_read16(EXMEMCNT), 0x6880u);

    call(os_get_lock_id);
    const u32 id = R(0);
    EXPECT_EQ(id, 0x40u);
    R(0) = id;
    call(os_lock_card);
    EXPECT_EQ(mem_read16(EXMEMCNT) & 0x0800, 0u);

    call(os_get_tick);
    const u64 set_at = (u64)R(1) << 32 | R(0);
    R(0) = ALARM;
    call(os_create_alarm);
    R(0) = ALARM;
    R(1) = 0x12000;  // beyond one timer period
    R(2) = 0;
    R(3) = RELEASE_HANDLER;
    stack_args({id});
    call(os_set_alarm);
    SP += 4;

    // The main program spins until the card lock word is free.
    int rounds = 0;
    while (mem_read32(CARD_LOCK) != 0 && rounds < 1000) {
        R(0) = 0x4000;  // 256 ticks
        call(os_spin_wait);
        rounds++;
    }
    ASSERT_LT(rounds, 1000);
    EXPECT_EQ(released_result, 0u);
    EXPECT_GE(released_at, set_at + 0x12000);
    EXPECT_LT(released_at, set_at + 0x12000 + 100);
    EXPECT_EQ(mem_read16(EXMEMCNT) & 0x0800, 0x0800u) << "card bus back with the ARM7";
    EXPECT_EQ(mem_read16(CARD_LOCK + 4), 0u);
    EXPECT_EQ(mem_read32(ALARM), 0u) << "the one-shot alarm is free again";
    EXPECT_NE(mem_read32(IRQ_CHECK) & 0x18, 0u) << "tick and alarm interrupts were serviced";
    EXPECT_GE(mem_read32(0x0205AD1C), 1u) << "the tick counted its overflow";

    R(0) = id;
    call(os_release_lock_id);
    call(os_get_lock_id);
    EXPECT_EQ(R(0), id);
}

}  // namespace
