// The guest operating system as the game starts it, then running on its own
// for 60 frames: os_init against a scripted ARM7 (the FIFO handshake, the
// start-up lock, the power manager's receiver), the tick and the alarms,
// a VBlank handler counting frames, and a periodic alarm whose handler
// passes its firings to one thread, which forwards them to a second through
// another queue. Between firings every thread sleeps and the idle thread
// halts, so emulated time moves only through the scheduler: VBlank and
// timer interrupts wake the machine, and every thread switch is a fiber
// switch of the machine core.
#include "guest_os_boot.h"

using namespace guest_os;

namespace {

enum : u32 {
    DISPSTAT = 0x04000004,
    VBLANK_HANDLER = 0x02130000,
    ALARM_HANDLER = 0x02130040,
    ALARM = 0x02210000,
    QUEUE_A = 0x02210100,
    QUEUE_B = 0x02210120,
    BUFFER_A = 0x02210200,
    BUFFER_B = 0x02210240,
    OUT_0 = 0x02210300,
    OUT_1 = 0x02210304,
    FRAMES = 0x02210308,  // the VBlank handler's count
    FIRINGS = 60,
    // One frame in ticks (64 cycles each), rounded up.
    PERIOD = (CYCLES_PER_FRAME + 63) / 64,
};

struct Firing {
    u32 number;
    u64 fire_tick, now;
};
std::vector<Firing> firings;
struct Received {
    u32 message, vblanks;
    u64 frame;
};
std::vector<Received> received;

u64 tick_now(CpuContext *c, u32 lr) {
    c->r[14] = lr;
    os_get_tick(c);
    return (u64)c->r[1] << 32 | c->r[0];
}

class OsFrames : public GuestOsBoot {
protected:
    void SetUp() override {
        GuestOsBoot::SetUp();
        firings.clear();
        received.clear();
        // The game's VBlank handler, as far as this needs: frames counted,
        // the interrupt marked handled for the interrupt waits.
        dispatch_register_host(VBLANK_HANDLER, 0, [](CpuContext *) {
            mem_write32(FRAMES, mem_read32(FRAMES) + 1);
            mem_write32(guest_os_data::IRQ_CHECK, mem_read32(guest_os_data::IRQ_CHECK) | 1);
        });
        // The alarm's handler, in the timer interrupt: r0 = its argument.
        // It posts the firing's number without blocking.
        dispatch_register_host(ALARM_HANDLER, 0, [](CpuContext *c) {
            const u32 lr = c->r[14];
            const u32 number = (u32)firings.size() + 1;
            EXPECT_EQ(c->r[0], 0u + 0xA1A1);
            const u64 fire = (u64)mem_read32(ALARM + 16) << 32 | mem_read32(ALARM + 12);
            firings.push_back({number, fire, tick_now(c, ALARM_HANDLER + 4)});
            c->r[0] = QUEUE_A;
            c->r[1] = number;
            c->r[2] = 0;
            c->r[14] = ALARM_HANDLER + 8;
            os_send_message(c);
            EXPECT_EQ(c->r[0], 1u) << "queue A full at firing " << number;
            c->r[14] = lr;
        });
    }
};

TEST_F(OsFrames, TwoThreadsAndAnAlarmPassMessagesForSixtyFrames) {
    // T0 takes the alarm's firings and forwards each, tagged, to T1.
    bodies[0] = [](u32, u32) {
        for (u32 i = 1; i <= FIRINGS; i++) {
            EXPECT_EQ(gcall(os_receive_message, QUEUE_A, OUT_0, 1), 1u);
            EXPECT_EQ(gcall(os_send_message, QUEUE_B, 0x100 | mem_read32(OUT_0), 1), 1u);
        }
    };
    bodies[1] = [](u32, u32) {
        for (u32 i = 1; i <= FIRINGS; i++) {
            EXPECT_EQ(gcall(os_receive_message, QUEUE_B, OUT_1, 1), 1u);
            received.push_back({mem_read32(OUT_1), mem_read32(FRAMES), sched.frame});
        }
    };
    static u64 first_frame, switches_before, halts_before, idle_before, cycles_before;
    run_on_main_fiber([] {
        boot();

        // VBlank interrupts through the interrupt table.
        mem_write16(DISPSTAT, mem_read16(DISPSTAT) | 8);
        gcall(os_set_irq_handler, 1, VBLANK_HANDLER);
        gcall(os_enable_irq_mask, 1);

        gcall(os_init_message_queue, QUEUE_A, BUFFER_A, 4);
        gcall(os_init_message_queue, QUEUE_B, BUFFER_B, 2);
        create(0, 10);
        create(1, 11);
        wake(0);
        wake(1);  // both run at once and wait on their queues
        EXPECT_EQ(names(queue_order(QUEUE_A + 8)), (Names{"T0"}));
        EXPECT_EQ(names(queue_order(QUEUE_B + 8)), (Names{"T1"}));

        // A periodic alarm, one frame apart, first firing one period on.
        // The record is laid out as the game would; insertion with
        // interrupts off.
        gcall(os_create_alarm, ALARM);
        CpuContext *c = C();
        const u32 state = gcall(irq_disable);
        const u64 start = tick_now(c, GUEST_LR) + PERIOD;
        mem_write32(ALARM + 0, ALARM_HANDLER);
        mem_write32(ALARM + 4, 0xA1A1);
        mem_write32(ALARM + 28, PERIOD);
        mem_write32(ALARM + 32, 0);
        mem_write32(ALARM + 36, (u32)start);
        mem_write32(ALARM + 40, (u32)(start >> 32));
        gcall(os_insert_alarm, ALARM, 0, 0);
        gcall(irq_restore, state);
        first_frame = sched.frame;
        mem_write32(FRAMES, 0);
        switches_before = thread_switch_count();
        halts_before = sched.halt_count;
        idle_before = sched.idle;
        cycles_before = sched.cycles;

        // The launcher waits for T1; meanwhile only the idle thread halts.
        gcall(os_join_thread, record(1));
        gcall(os_cancel_alarm, ALARM);
        note("L");
    });
    EXPECT_EQ(trail, (Names{"L"}));

    // The alarm fired in tick order, each firing at its own period and
    // served within a few ticks of it.
    ASSERT_GE(firings.size(), (size_t)FIRINGS);
    EXPECT_EQ(firings.size(), (size_t)FIRINGS) << "the alarm is cancelled once T1 has its last message";
    for (size_t k = 0; k < firings.size(); k++) {
        SCOPED_TRACE(k);
        if (k > 0) {
            EXPECT_EQ(firings[k].fire_tick, firings[k - 1].fire_tick + PERIOD);
            EXPECT_GT(firings[k].now, firings[k - 1].now);
        }
        EXPECT_GE(firings[k].now, firings[k].fire_tick);
        EXPECT_LT(firings[k].now, firings[k].fire_tick + 16);
    }

    // Every message arrived once and in order, one a frame.
    ASSERT_EQ(received.size(), (size_t)FIRINGS);
    for (u32 i = 0; i < FIRINGS; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].message, 0x100 | (i + 1));
        if (i > 0) {
            EXPECT_EQ(received[i].frame, received[i - 1].frame + 1);
        }
        EXPECT_EQ(received[i].vblanks, received[i].frame - first_frame);
    }
    const u64 frames = sched.frame - first_frame;
    EXPECT_GE(frames, (u64)FIRINGS);
    EXPECT_LE(frames, (u64)FIRINGS + 1);

    // When the launcher starts waiting, the option-cartridge worker that
    // start-up created below its priority gets its first run and sleeps:
    // two switches (launcher to worker, worker to idle). Then per firing:
    // idle to T0 as the interrupt returns, T0 to T1 when T0 waits again,
    // T1 to idle; the last firing ends T0 and T1 and returns to the
    // launcher instead.
    EXPECT_EQ(thread_switch_count() - switches_before, 2u + 3u * FIRINGS);
    // Between firings the idle thread halts until the next interrupt: at
    // least the VBlank and the alarm's each frame; the machine idles nearly
    // all the time.
    EXPECT_GE(sched.halt_count - halts_before, 2u * FIRINGS);
    EXPECT_GT(sched.idle - idle_before, (sched.cycles - cycles_before) * 9 / 10);
    EXPECT_EQ(mem_read32(record(0) + TH_STATE), 2u);
    EXPECT_EQ(mem_read32(record(1) + TH_STATE), 2u);
    EXPECT_EQ(mem_read32(ALARM), 0u);
    EXPECT_EQ(mem_read32(QUEUE_A + 28), 0u);
    EXPECT_EQ(mem_read32(QUEUE_B + 28), 0u);
    EXPECT_NE(mem_read32(guest_os_data::IRQ_CHECK) & 0x11, 0u);
}

// The game's main loop: the launcher waits for each VBlank and hands the
// frame's number to T0, which works for 2 ms (a timed sleep on an alarm of
// its own) and passes it on to T1. Every message reaches T1 within its
// frame.
TEST_F(OsFrames, TheMainLoopWaitsForEachVBlankWhileAThreadSleepsOnItsAlarm) {
    static std::vector<u32> frames_seen;
    frames_seen.clear();
    bodies[0] = [](u32, u32) {
        for (u32 i = 1; i <= FIRINGS; i++) {
            EXPECT_EQ(gcall(os_receive_message, QUEUE_A, OUT_0, 1), 1u);
            gcall(os_sleep, 2);
            EXPECT_EQ(gcall(os_send_message, QUEUE_B, 0x100 | mem_read32(OUT_0), 1), 1u);
        }
    };
    bodies[1] = [](u32, u32) {
        for (u32 i = 1; i <= FIRINGS; i++) {
            EXPECT_EQ(gcall(os_receive_message, QUEUE_B, OUT_1, 1), 1u);
            received.push_back({mem_read32(OUT_1), mem_read32(FRAMES), sched.frame});
        }
    };
    static u64 first_frame, switches_before;
    run_on_main_fiber([] {
        boot();
        mem_write16(DISPSTAT, mem_read16(DISPSTAT) | 8);
        gcall(os_set_irq_handler, 1, VBLANK_HANDLER);
        gcall(os_enable_irq_mask, 1);
        gcall(os_init_message_queue, QUEUE_A, BUFFER_A, 4);
        gcall(os_init_message_queue, QUEUE_B, BUFFER_B, 2);
        create(0, 10);
        create(1, 11);
        wake(0);
        wake(1);
        mem_write32(FRAMES, 0);
        first_frame = sched.frame;
        switches_before = thread_switch_count();
        for (u32 f = 1; f <= FIRINGS; f++) {
            gcall(os_wait_vblank_irq);
            frames_seen.push_back(mem_read32(FRAMES));
            EXPECT_EQ(gcall(os_send_message, QUEUE_A, f, 0), 1u);
        }
        gcall(os_join_thread, record(1));
        note("L");
    });
    EXPECT_EQ(trail, (Names{"L"}));

    ASSERT_EQ(frames_seen.size(), (size_t)FIRINGS);
    for (u32 f = 1; f <= FIRINGS; f++) EXPECT_EQ(frames_seen[f - 1], f) << "woken once a frame, by its VBlank";
    ASSERT_EQ(received.size(), (size_t)FIRINGS);
    for (u32 i = 0; i < FIRINGS; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].message, 0x100 | (i + 1));
        EXPECT_EQ(received[i].vblanks, i + 1) << "within the frame it was sent in";
        EXPECT_EQ(received[i].frame, first_frame + i + 1);
    }
    EXPECT_EQ(sched.frame - first_frame, (u64)FIRINGS);

    // Per frame: idle to the launcher at the VBlank, the launcher to T0
    // (woken by the message, of higher priority), T0 back to the launcher
    // when it sleeps, the launcher to idle as it waits again, idle to T0 at
    // the alarm, T0 to T1, T1 to the launcher (the alarm's interrupt woke it
    // too, to test its word) and the launcher to idle. A few more: the
    // option-cartridge worker's first run, and the tick's overflow
    // interrupts, every 7.5 frames, waking the launcher as well.
    const u32 switches = thread_switch_count() - switches_before;
    EXPECT_GE(switches, 8u * FIRINGS);
    EXPECT_LE(switches, 9u * FIRINGS);
    EXPECT_EQ(mem_read32(0x0205AD28), 0u) << "no alarm left armed";
    EXPECT_EQ(mem_read32(guest_os_data::IRQ_QUEUE_HEAD), 0u) << "nobody waits for an interrupt";
}

}  // namespace
