// The guest operating system started as the game starts it, with nothing
// standing in for a routine that has a body: os_init against a scripted
// ARM7 (its side of the IPCSYNC handshake, the start-up lock released after
// a few rounds, receivers for the power manager, the reset channel and the
// option-cartridge service), interrupts through the game's own entry and
// table, then the tick and the alarms. Tests run the start-up and what
// follows on the main fiber (run_on_main_fiber), the test as the launcher
// thread; thread bodies are the host functions of guest_os_fixture.h.
#pragma once
#include <cstdlib>
#include "guest_arm7_peer.h"
#include "guest_os_data.h"
#include "guest_os_fixture.h"

class GuestOsBoot : public PeerTest {
protected:
    static constexpr u32 STARTUP_LOCK = 0x027FFFF0;

    void SetUp() override {
        PeerTest::SetUp();
        fibers_reset();
        timers_reset();
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
        guest_os::trail.clear();
        handshake_step() = 0;

        // A cold start: the FIFO layer not up, the game's interrupt entry.
        mem_write16(PXI_INIT_FLAG, 0);
        guest_os_data::use_game_irq_entry(ctx);
        ctx->banked_sp[cpu_bank_index(MODE_SVC)] = 0x02381000;

        // Program data the system layer reads: the thread information
        // pointer in ITCM and the divider state routines of a context.
        mem_write32(guest_os::THREAD_INFO_LITERAL, 0x027E02A0);
        mem_write32(guest_os::DIV_SAVE_LITERAL, ADDR(div_sqrt_state_save));
        mem_write32(guest_os::DIV_LOAD_LITERAL, ADDR(div_sqrt_state_load));

        // The ARM7: a new handshake value on every wait round (five
        // changes, then 0), the start-up lock free from round 12 on.
        mem_write16(STARTUP_LOCK + 6, 1);
        on_round = [](int round) {
            u32 &step = handshake_step();
            if (step < 6) {
                step++;
                ipc_write(7, 0x180, (step % 6) << 8, 2);
            }
            if (round == 12) mem_write16(STARTUP_LOCK + 6, 0);
        };
        arm7_listens(8);
        arm7_listens(12);
        arm7_listens(13);

        for (u32 n = 0; n < 64; n++) {
            guest_os::bodies[n] = nullptr;
            dispatch_register_host(guest_os::body(n), 0, guest_os::run_body);
        }
    }
    void TearDown() override {
        fibers_reset();
        timers_reset();
        PeerTest::TearDown();
    }

    // On the main fiber: os_init, then the tick and the alarms as the
    // game's initialisation starts them.
    static void boot() {
        using namespace guest_os;
        gcall(os_init);
        EXPECT_EQ(mem_read16(0x04000006), 0u) << "start-up returns at line 0";
        EXPECT_EQ(mem_read32(CURRENT), (u32)LAUNCHER);
        gcall(os_init_tick);
        gcall(os_init_alarm);
    }

private:
    static u32 &handshake_step() {
        static u32 step;
        return step;
    }
};
