// The sound library above the driver command system: start-up and frame
// step, reservations, ramps, the sound heap, the sequence players with their
// groups and priorities, and the handles; against the scripted ARM7 sound
// driver.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>
#include "guest_sound_driver.h"
#include "program_data.h"

namespace {

const u32 PLAYERS = 0x02060950, PLAYER_SIZE = 68, FREE_LIST = 0x020604B8, PRIO_LIST = 0x020604C4,
          GROUPS = 0x020604D0, GROUP_SIZE = 36;
const u32 LIB_STARTED = 0x0205E0C0, PRE_SLEEP_RECORD = 0x020604AC, POST_SLEEP_RECORD = 0x020604A0;
const u32 PM_PRE_SLEEP = 0x0205AA8C, PM_WAKE_UP = 0x0205AA94;
const u32 CMD_FINISHED = 0x02058EE0 + 4, CMD_RESERVED_HEAD = 0x02058EE0 + 8, CMD_IN_FLIGHT = 0x02058EE0 + 28;
const u32 HANDLES = 0x02200000;
const u32 HEAP_AREA = 0x02100000, HEAP_AREA_SIZE = 0x40000;
const u32 SEQ_DATA = 0x02180000, BANK_DATA = 0x02190000;

u32 player(u32 i) { return PLAYERS + PLAYER_SIZE * i; }
u32 group(u32 n) { return GROUPS + GROUP_SIZE * n; }

// The capture and the stream players are stood in for: the order of their
// calls is what the library promises.
std::vector<std::string> events;
template <const char *Name>
void record_call(CpuContext *) {
    events.push_back(Name);
}
constexpr char CAPTURE_RESET[] = "capture_reset", CAPTURE_UPDATE[] = "capture_update",
               CAPTURE_STOP[] = "capture_stop", CAPTURE_BEFORE_SLEEP[] = "capture_before_sleep",
               CAPTURE_AFTER_SLEEP[] = "capture_after_sleep", STREAM_UPDATE[] = "stream_update",
               STREAM_STOP_ALL[] = "stream_stop_all";

class SoundLib : public SoundDriverTest {
protected:
    void SetUp() override {
        SoundDriverTest::SetUp();
        events.clear();
        program_data::snd_attenuation_table();
        dispatch_register_host(ADDR(snd_capture_reset), 0, record_call<CAPTURE_RESET>);
        dispatch_register_host(ADDR(snd_capture_update), 0, record_call<CAPTURE_UPDATE>);
        dispatch_register_host(ADDR(snd_capture_stop), 0, record_call<CAPTURE_STOP>);
        dispatch_register_host(ADDR(snd_capture_before_sleep), 0, record_call<CAPTURE_BEFORE_SLEEP>);
        dispatch_register_host(ADDR(snd_capture_after_sleep), 0, record_call<CAPTURE_AFTER_SLEEP>);
        dispatch_register_host(ADDR(snd_stream_update), 0, record_call<STREAM_UPDATE>);
        dispatch_register_host(ADDR(snd_stream_stop_all), 0, record_call<STREAM_STOP_ALL>);
    }

    u32 fn(GuestFn f, std::initializer_list<u32> args = {}, std::initializer_list<u32> stack = {}) {
        return call_with(f, args, stack);
    }

    // The library started, the driver holding the shared work address.
    void start() {
        fn(snd_init_0201F378);
        driver.step();
        ASSERT_NE(driver.shared, 0u);
    }
    // One game frame: the library's step, then the driver's turn.
    void frame() {
        fn(snd_main);
        driver.step();
    }
    // A sound started the way the archive player starts one: a player for
    // the handle, the sequence sent, its number recorded.
    u32 start_sound(u32 handle, u32 grp, u32 prio, u32 number, u32 data = SEQ_DATA, u32 bank = BANK_DATA) {
        const u32 p = fn(snd_handle_alloc_seq, {handle, grp, prio});
        if (p == 0) return 0;
        fn(snd_seq_prepare, {p, data, 0, bank});
        fn(snd_handle_set_seq_number, {handle, number});
        return p;
    }
    size_t lists() const { return driver.lists.size(); }
    std::vector<u32> last_codes() const { return driver.codes(driver.lists.size() - 1); }
    // The records queued and not yet sent: {code, arg0}.
    std::vector<std::array<u32, 2>> reserved() const {
        std::vector<std::array<u32, 2>> out;
        for (u32 r = mem_read32(CMD_RESERVED_HEAD); r != 0; r = mem_read32(r))
            out.push_back({mem_read32(r + 4), mem_read32(r + 8)});
        return out;
    }
    u32 prio_list_count() const { return mem_read16(PRIO_LIST + 8); }
};

// ---- Start-up, frame step and reservations ---------------------------------------

TEST_F(SoundLib, StartsOnceAndRegistersTheSleepCallbacks) {
    start();
    EXPECT_EQ(mem_read32(LIB_STARTED), 1u);
    EXPECT_EQ(events, (std::vector<std::string>{"capture_reset"}));
    EXPECT_EQ(driver.codes(0), (std::vector<u32>{29}));
    EXPECT_EQ(mem_read32(PRE_SLEEP_RECORD), FN_PTR(snd_before_sleep));
    EXPECT_EQ(mem_read32(POST_SLEEP_RECORD), FN_PTR(snd_after_sleep));
    EXPECT_EQ(mem_read32(PM_PRE_SLEEP), PRE_SLEEP_RECORD);
    EXPECT_EQ(mem_read32(PM_WAKE_UP), POST_SLEEP_RECORD);
    // Sixteen free players in order, 32 groups at their defaults.
    EXPECT_EQ(mem_read16(FREE_LIST + 8), 16u);
    EXPECT_EQ(mem_read32(FREE_LIST), player(0));
    EXPECT_EQ(mem_read32(FREE_LIST + 4), player(15));
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(mem_read8(player(i) + 60), i);
    for (u32 n : {0u, 31u}) {
        EXPECT_EQ(mem_read8(group(n) + 32), 127u);
        EXPECT_EQ(mem_read32(group(n) + 24), 1u);
        EXPECT_EQ(mem_read32(group(n) + 28), 0u);
        EXPECT_EQ(mem_read16(group(n) + 10), 12u);
    }

    // A second start does nothing: a sound keeps playing, nothing is sent,
    // the sleep records are not listed twice.
    ASSERT_NE(start_sound(HANDLES, 0, 64, 5), 0u);
    events.clear();
    fn(snd_init_0201F378);
    driver.step();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(lists(), 1u);
    EXPECT_EQ(mem_read8(player(0) + 44), 1u);
    EXPECT_EQ(mem_read32(PRE_SLEEP_RECORD + 8), 0u) << "the pre-sleep record links to nothing";
}

TEST_F(SoundLib, FrameStepOrderAndAnEmptyFrame) {
    start();
    events.clear();
    frame();
    EXPECT_EQ(events, (std::vector<std::string>{"capture_update", "stream_update"}));
    EXPECT_EQ(lists(), 1u) << "an empty frame sends nothing";

    fn(snd_set_mono, {1});
    frame();
    fn(snd_set_mono, {0});
    fn(snd_set_master_volume, {100});
    frame();
    ASSERT_EQ(lists(), 3u);
    EXPECT_EQ(driver.lists[1].records[0].code, 24u);
    EXPECT_EQ(driver.lists[1].records[0].arg[0], 64u);
    EXPECT_EQ(driver.codes(2), (std::vector<u32>{24, 23}));
    EXPECT_EQ(driver.lists[2].records[0].arg[0], 0xFFFFFFFFu);
    EXPECT_EQ(driver.lists[2].records[1].arg[0], 100u);
}

TEST_F(SoundLib, ChannelLocksRefuseOverlapsWithoutSending) {
    start();
    struct Case {
        bool lock;
        u32 mask, result, locked_after;
        bool sends;
    };
    const Case cases[] = {
        {true, 0, 1, 0, false},          {true, 0x0003, 1, 0x0003, true}, {true, 0x0006, 0, 0x0003, false},
        {true, 0x8000, 1, 0x8003, true}, {false, 0, 0, 0x8003, false},    {false, 0x0001, 0, 0x8002, true},
        {true, 0x0005, 1, 0x8007, true},
    };
    for (const Case &c : cases) {
        const size_t before = reserved().size();
        const u32 r = fn(c.lock ? snd_lock_channels : snd_unlock_channels, {c.mask});
        if (c.lock) EXPECT_EQ(r, c.result) << c.mask;
        EXPECT_EQ(mem_read32(0x02060D98), c.locked_after) << c.mask;
        ASSERT_EQ(reserved().size(), before + (c.sends ? 1 : 0)) << c.mask;
        if (c.sends) {
            EXPECT_EQ(reserved().back()[0], c.lock ? 26u : 27u);
            EXPECT_EQ(reserved().back()[1], c.mask);
        }
    }
}

TEST_F(SoundLib, AlarmsAndCaptureUnits) {
    fn(snd_resources_init);
    for (u32 n = 0; n < 8; n++) EXPECT_EQ(fn(snd_alloc_alarm), n);
    EXPECT_EQ(fn(snd_alloc_alarm), 0xFFFFFFFFu);
    fn(snd_free_alarm, {3});
    EXPECT_EQ(fn(snd_alloc_alarm), 3u);
    EXPECT_EQ(fn(snd_alloc_captures, {1}), 1u);
    EXPECT_EQ(fn(snd_alloc_captures, {3}), 0u);
    EXPECT_EQ(mem_read32(0x02060D94), 1u);
    fn(snd_free_captures, {1});
    EXPECT_EQ(fn(snd_alloc_captures, {3}), 1u);
    fn(snd_resources_init);
    EXPECT_EQ(mem_read32(0x02060D90) | mem_read32(0x02060D94) | mem_read32(0x02060D98), 0u);
}

TEST_F(SoundLib, StopEverythingAndSleepWaitForTheDriver) {
    start();
    ASSERT_NE(start_sound(HANDLES, 0, 64, 1), 0u);
    frame();
    events.clear();
    fn(snd_stop_everything);
    EXPECT_EQ(events, (std::vector<std::string>{"stream_stop_all", "capture_stop"}));
    // Everything went out in one list that the driver has finished.
    EXPECT_EQ(last_codes(), (std::vector<u32>{1, 22, 13}));
    EXPECT_EQ(driver.in_flight(), 0u);
    EXPECT_EQ(mem_read32(CMD_FINISHED), lists());
    EXPECT_EQ(mem_read32(HANDLES), 0u);
    const auto stop = driver.records_of(13).back();
    EXPECT_EQ(stop.arg, (std::array<u32, 4>{0xFFFF, 0xFFFF, 0xFFFF, 0}));

    events.clear();
    fn(snd_before_sleep, {0});
    EXPECT_EQ(events, (std::vector<std::string>{"capture_before_sleep"}));
    EXPECT_EQ(last_codes(), (std::vector<u32>{13}));
    EXPECT_EQ(driver.in_flight(), 0u);
    fn(snd_after_sleep, {0});
    EXPECT_EQ(events.back(), "capture_after_sleep");
}

TEST_F(SoundLib, WaitingForASilentDriverIsReported) {
    start();
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 2000000;
            driver.immediate = false;  // takes lists, never finishes them
            fn(snd_set_master_volume, {1});
            fn(snd_driver_wait_idle);
            exit(0);
        },
        testing::ExitedWithCode(2), "sound driver to finish a command list");
}

// ---- Ramps -------------------------------------------------------------------------

TEST_F(SoundLib, RampsMoveLinearlyFromWhereTheyAre) {
    const u32 ramp = 0x02200100;
    fn(snd_ramp_init, {ramp});
    EXPECT_EQ(fn(snd_ramp_is_done, {ramp}), 1u);
    EXPECT_EQ(fn(snd_ramp_get, {ramp}), 0u);

    mem_write32(ramp, 0x7F00);
    mem_write32(ramp + 4, 0x7F00);
    fn(snd_ramp_set, {ramp, 0, 4});
    const u32 values[] = {0x7F00, 0x5F40, 0x3F80, 0x1FC0, 0, 0};
    for (u32 v : values) {
        EXPECT_EQ(fn(snd_ramp_get, {ramp}), v);
        fn(snd_ramp_step, {ramp});
    }
    EXPECT_EQ(mem_read32(ramp + 8), 4u) << "a finished ramp stays finished";

    // A new target halfway restarts from the halfway value.
    fn(snd_ramp_set, {ramp, 1000, 10});
    for (int i = 0; i < 5; i++) fn(snd_ramp_step, {ramp});
    fn(snd_ramp_set, {ramp, 0, 5});
    EXPECT_EQ(fn(snd_ramp_get, {ramp}), 500u);
    fn(snd_ramp_step, {ramp});
    EXPECT_EQ(fn(snd_ramp_get, {ramp}), 400u);

    // Negative steps truncate toward zero; zero frames is done at once.
    fn(snd_ramp_set, {ramp, (u32)-7, 2});
    fn(snd_ramp_step, {ramp});
    EXPECT_EQ(fn(snd_ramp_get, {ramp}), (u32)(400 + (-407) / 2));
    fn(snd_ramp_set, {ramp, 77, 0});
    EXPECT_EQ(fn(snd_ramp_is_done, {ramp}), 1u);
    EXPECT_EQ(fn(snd_ramp_get, {ramp}), 77u);
}

// ---- Sound heap ---------------------------------------------------------------------

std::vector<u32> released;  // data addresses of released blocks, in order
const u32 RELEASE_CB = 0x02300400;
void release_cb(CpuContext *c) { released.push_back(c->r[0]); }

class SoundHeap : public SoundLib {
protected:
    u32 heap = 0;
    void SetUp() override {
        SoundLib::SetUp();
        released.clear();
        dispatch_register_host(RELEASE_CB, 0, release_cb);
        heap = fn(snd_heap_create, {HEAP_AREA + 1, HEAP_AREA_SIZE});
    }
    u32 alloc(u32 size, u32 cb = RELEASE_CB, u32 a1 = 0, u32 a2 = 0) {
        return fn(snd_heap_alloc, {heap, size, cb, a1}, {a2});
    }
    u32 level() { return fn(snd_heap_get_level, {heap}); }
};

TEST_F(SoundHeap, CreationAlignsAndRefusesSmallAreas) {
    EXPECT_EQ(heap, HEAP_AREA + 4);
    EXPECT_EQ(level(), 0u);
    const struct {
        u32 area, size;
    } small[] = {{0x02110001, 18}, {0x02110000, 15}, {0x02110003, 0}};
    for (const auto &c : small) EXPECT_EQ(fn(snd_heap_create, {c.area, c.size}), 0u) << c.area << " " << c.size;
}

TEST_F(SoundHeap, BlocksAreAlignedAndCarryTheirHeader) {
    const u32 frame_heap = mem_read32(heap);
    const u32 before = mem_read32(frame_heap + 36);  // the frame heap's head
    const u32 a = alloc(1, RELEASE_CB, 0x11, 0x22);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a % 32, 0u);
    const u32 b = alloc(33);
    EXPECT_EQ(b - a, 64u) << "1 byte takes a 32-byte header and 32 bytes";
    EXPECT_EQ(mem_read32(frame_heap + 36) - ((before + 31) & ~31u), 64u + 96u);
    EXPECT_EQ(mem_read32(a - 32 + 8), 1u);
    EXPECT_EQ(mem_read32(a - 32 + 12), RELEASE_CB);
    EXPECT_EQ(mem_read32(a - 32 + 16), 0x11u);
    EXPECT_EQ(mem_read32(a - 32 + 20), 0x22u);
    EXPECT_EQ(alloc(HEAP_AREA_SIZE), 0u) << "too large";
}

TEST_F(SoundHeap, LevelsReleaseNewestFirst) {
    const u32 a0 = alloc(10);
    EXPECT_EQ(fn(snd_heap_save_state, {heap}), 1u);
    const u32 a1 = alloc(10), quiet = alloc(10, 0), b1 = alloc(10);
    EXPECT_EQ(fn(snd_heap_save_state, {heap}), 2u);
    const u32 a2 = alloc(10);
    EXPECT_EQ(level(), 2u);

    // Back to the current level: only the blocks since it was saved.
    fn(snd_heap_load_state, {heap, 2});
    EXPECT_EQ(released, (std::vector<u32>{a2}));
    EXPECT_EQ(level(), 2u);
    EXPECT_EQ(alloc(10), a2) << "the memory is handed out again";

    released.clear();
    fn(snd_heap_load_state, {heap, 1});
    EXPECT_EQ(released, (std::vector<u32>{a2, b1, a1}));
    EXPECT_EQ(level(), 1u);
    EXPECT_EQ(alloc(10), a1);
    (void)quiet;

    released.clear();
    fn(snd_heap_clear, {heap});
    EXPECT_EQ(released, (std::vector<u32>{a1, a0}));
    EXPECT_EQ(level(), 0u);
    EXPECT_EQ(alloc(10), a0);
}

TEST_F(SoundHeap, NoCallbackNoWaitForTheDriver) {
    start();
    const size_t before = lists();
    const int rounds = driver.rounds;
    fn(snd_heap_save_state, {heap});
    alloc(100, 0);
    fn(snd_set_master_volume, {5});  // queued, not flushed by a silent release
    fn(snd_heap_load_state, {heap, 1});
    EXPECT_EQ(lists(), before);
    EXPECT_EQ(driver.rounds, rounds);
    EXPECT_EQ(reserved().size(), 1u);
}

// A loader's release callback: it forgets its data by telling the driver to
// stop reading it.
std::vector<std::string> heap_log;
void invalidating_release(CpuContext *c) {
    heap_log.push_back("callback");
    const u32 lr = c->r[14], data = c->r[0], size = c->r[1];
    c->r[0] = data;
    c->r[1] = data + size;
    c->r[14] = 0x02300504;
    snd_cmd_30(c);
    c->r[14] = lr;
}
const u32 INVALIDATING_CB = 0x02300500;

TEST_F(SoundHeap, RestoreRunsCallbacksThenInvalidatesThenWaits) {
    start();
    heap_log.clear();
    dispatch_register_host(INVALIDATING_CB, 0, invalidating_release);
    fn(snd_heap_save_state, {heap});
    const u32 seq = alloc(256, INVALIDATING_CB);
    for (u32 k = 0; k < 256; k += 4) mem_write32(seq + k, 0x51515151);
    ASSERT_NE(start_sound(HANDLES, 0, 64, 1, seq, BANK_DATA), 0u);
    frame();
    frame();
    ASSERT_EQ(driver.status(), 1u) << "the driver plays from the block";

    // The sound heap goes back; the driver must have stopped reading the
    // block before the call returns.
    fn(snd_heap_load_state, {heap, 1});
    EXPECT_EQ(heap_log, (std::vector<std::string>{"callback"}));
    ASSERT_GE(lists(), 1u);
    EXPECT_EQ(last_codes(), (std::vector<u32>{30}));
    EXPECT_EQ(driver.records_of(30).back().arg[0], seq);
    EXPECT_EQ(driver.in_flight(), 0u);
    EXPECT_EQ(mem_read32(CMD_FINISHED), lists()) << "the ARM9 saw the list finished";
    EXPECT_EQ(driver.status(), 0u);

    // The memory is reused; the driver never reads the old data.
    const u32 again = alloc(256);
    EXPECT_EQ(again, seq);
    for (u32 k = 0; k < 256; k += 4) mem_write32(again + k, 0);
    for (int i = 0; i < 3; i++) frame();
    EXPECT_TRUE(driver.violations.empty()) << driver.violations.front();
    EXPECT_EQ(mem_read32(HANDLES), 0u) << "the ended sound let go of its handle";
}

// ---- Players, groups and priorities ----------------------------------------------------

TEST_F(SoundLib, PoolStealingFollowsPriority) {
    start();
    // Sixteen sounds in sixteen groups at priorities 10, 10, 11 ... 24.
    for (u32 i = 0; i < 16; i++) ASSERT_EQ(start_sound(HANDLES + 4 * i, i, i == 0 ? 10 : 9 + i, i), player(i));
    EXPECT_EQ(mem_read32(PRIO_LIST), player(0));
    EXPECT_EQ(mem_read32(FREE_LIST), 0u);

    struct Case {
        u32 prio, result;
    };
    const Case cases[] = {{9, 0}, {10, player(0)}, {10, player(1)}, {10, player(0)}};
    u32 grp = 20;
    for (const Case &c : cases) {
        // Each in a group of its own, so only the pool decides.
        const u32 handle = HANDLES + 0x100 + 4 * grp;
        const u32 victim = c.result;
        const u32 victim_handle = victim ? mem_read32(victim) : 0;
        const size_t queued = reserved().size();
        EXPECT_EQ(fn(snd_handle_alloc_seq, {handle, grp++, c.prio}), c.result) << c.prio;
        if (c.result == 0) {
            EXPECT_EQ(reserved().size(), queued) << "a refused sound changes nothing";
            EXPECT_EQ(mem_read32(handle), 0u);
            continue;
        }
        // The victim was stopped at once and its handle cleared.
        EXPECT_EQ(reserved().back(), (std::array<u32, 2>{1, mem_read8(victim + 60)}));
        EXPECT_EQ(mem_read32(victim_handle), 0u);
        EXPECT_EQ(mem_read32(handle), victim);
        EXPECT_EQ(mem_read32(victim + 0), handle);
        EXPECT_EQ(mem_read8(victim + 61), c.prio);
        // Equal priorities: the newest comes last among them.
        u32 tens = 0, last_ten = 0;
        for (u32 p = mem_read32(PRIO_LIST); p && mem_read8(p + 61) == 10; p = mem_read32(p + 24)) tens++, last_ten = p;
        EXPECT_EQ(last_ten, victim);
        EXPECT_EQ(tens, 2u);
        fn(snd_seq_prepare, {victim, SEQ_DATA, 0, BANK_DATA});
    }
    EXPECT_EQ(prio_list_count(), 16u);
}

TEST_F(SoundLib, GroupLimits) {
    start();
    struct Case {
        u32 limit, old_prio, new_prio;
        bool taken;
    };
    const Case cases[] = {{1, 64, 64, true}, {1, 64, 63, false}, {1, 64, 65, true}, {0, 0, 255, false}, {2, 64, 1, true}};
    u32 n = 0;
    for (const Case &c : cases) {
        const u32 g = n++;
        fn(snd_group_set_limit, {g, 0x10000 | c.limit});
        EXPECT_EQ(mem_read32(group(g) + 24), c.limit);
        const u32 h_old = HANDLES + 16 * g, h_new = h_old + 4;
        u32 old = 0;
        if (c.limit) {
            old = start_sound(h_old, g, c.old_prio, 1);
            ASSERT_NE(old, 0u);
        }
        const u32 p = fn(snd_handle_alloc_seq, {h_new, g, c.new_prio});
        EXPECT_EQ(p != 0, c.taken) << g;
        if (c.limit == 1 && c.taken) {
            EXPECT_EQ(mem_read32(h_old), 0u) << "the old sound was stopped";
            EXPECT_EQ(mem_read8(old + 44), 0u);
            EXPECT_EQ(reserved().back(), (std::array<u32, 2>{1, mem_read8(old + 60)}));
        }
        if (c.limit == 1 && !c.taken) EXPECT_EQ(mem_read32(h_old), old) << "the old sound plays on";
        if (c.limit == 2) EXPECT_EQ(mem_read16(group(g) + 8), 2u);
        if (p) fn(snd_seq_prepare, {p, SEQ_DATA, 0, BANK_DATA});
        fn(snd_group_stop_all, {g, 0});
        EXPECT_EQ(fn(snd_group_count_playing, {g}), 0u);
    }
}

TEST_F(SoundLib, ANewSoundOnAHandleLetsTheOldOnePlayOn) {
    start();
    fn(snd_group_set_limit, {0, 4});
    const u32 a = start_sound(HANDLES, 0, 50, 3);
    const u32 b = start_sound(HANDLES, 0, 50, 4);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(mem_read32(HANDLES), b);
    EXPECT_EQ(mem_read32(a + 0), 0u);
    EXPECT_EQ(mem_read8(a + 44), 1u);
    fn(snd_handle_release, {HANDLES});
    EXPECT_EQ(mem_read32(HANDLES), 0u);
    EXPECT_EQ(mem_read8(b + 44), 1u) << "released, still playing";
    fn(snd_handle_release, {HANDLES});  // an empty handle: nothing
    EXPECT_EQ(fn(snd_count_playing_arc_seq, {0, 0}), 0u);
}

TEST_F(SoundLib, FadeOutStopsAfterItsFramesAndCanBeStolenMeanwhile) {
    start();
    const u32 p = start_sound(HANDLES, 0, 100, 1);
    frame();
    frame();
    fn(snd_handle_stop, {HANDLES, 30});
    EXPECT_EQ(mem_read8(p + 44), 2u);
    EXPECT_EQ(mem_read8(p + 61), 0u);
    const size_t before = lists();
    for (int i = 1; i < 30; i++) {
        frame();
        ASSERT_EQ(mem_read8(p + 44), 2u) << i;
    }
    // A fading sound ignores volume moves.
    fn(snd_handle_move_volume, {HANDLES, 127, 1});
    EXPECT_EQ(mem_read32(p + 28 + 4), 0u);
    EXPECT_EQ(lists() - before, 29u) << "the volume changed every frame";
    i32 last = 0;
    for (size_t i = before; i < lists(); i++) {
        const auto &r = driver.lists[i].records.at(0);
        ASSERT_EQ(r.code, 6u);
        const i32 a = (i32)r.arg[2];
        if (i > before) EXPECT_LE(a, last);
        last = a;
    }
    frame();
    EXPECT_EQ(mem_read8(p + 44), 0u);
    EXPECT_EQ(mem_read32(HANDLES), 0u);
    const auto codes = last_codes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(std::vector<u32>(codes.end() - 3, codes.end()), (std::vector<u32>{6, 6, 1}));
    EXPECT_EQ(driver.lists.back().records[codes.size() - 2].arg[2], (u32)-723) << "silenced before the stop";

    // While fading, any sound may take its place.
    const u32 q = start_sound(HANDLES, 0, 100, 1);
    fn(snd_seq_stop, {q, 10});
    fn(snd_group_set_limit, {0, 1});
    EXPECT_NE(fn(snd_handle_alloc_seq, {HANDLES + 4, 0, 0}), 0u);
    EXPECT_EQ(mem_read8(q + 44), 0u);
    EXPECT_EQ(mem_read32(HANDLES), 0u);
}

TEST_F(SoundLib, AttenuationSumsAreClampedAndSentOnlyWhenChanged) {
    start();
    const u32 p = start_sound(HANDLES, 3, 64, 1);
    frame();
    EXPECT_TRUE(driver.records_of(6).empty()) << "full volume everywhere is the initial 0";
    struct Case {
        u32 group_vol, vol, seq_vol;
        i32 sent;  // 1: nothing sent
    };
    using program_data::snd_attenuation;
    const Case cases[] = {
        {100, 127, 127, snd_attenuation(100)},
        {100, 127, 127, 1},
        {100, 90, 80, snd_attenuation(100) + snd_attenuation(90) + snd_attenuation(80)},
        {0, 0, 0, -32768},
        {127, 127, 127, 0},
    };
    for (const Case &c : cases) {
        fn(snd_group_set_volume, {3, c.group_vol});
        fn(snd_handle_set_volume, {HANDLES, c.vol});
        fn(snd_handle_set_seq_volume, {HANDLES, c.seq_vol});
        const size_t n = driver.records_of(6).size();
        frame();
        const auto sent = driver.records_of(6);
        if (c.sent == 1) {
            EXPECT_EQ(sent.size(), n);
            continue;
        }
        ASSERT_EQ(sent.size(), n + 1);
        EXPECT_EQ(sent.back().arg, (std::array<u32, 4>{mem_read8(p + 60), 6, (u32)c.sent, 2}));
    }
    // A fade to volume 64 over two frames.
    fn(snd_handle_move_volume, {HANDLES, 64, 2});
    frame();
    frame();
    EXPECT_EQ((i32)driver.records_of(6).back().arg[2], snd_attenuation(64));
}

TEST_F(SoundLib, EmptyHandlesDoNothing) {
    start();
    mem_write32(HANDLES, 0);
    const size_t q = reserved().size();
    fn(snd_handle_stop, {HANDLES, 0});
    fn(snd_handle_pause, {HANDLES, 1});
    fn(snd_handle_move_volume, {HANDLES, 10, 10});
    fn(snd_handle_set_volume, {HANDLES, 1});
    fn(snd_handle_set_seq_volume, {HANDLES, 1});
    fn(snd_handle_set_channel_prio, {HANDLES, 1});
    fn(snd_handle_set_tempo, {HANDLES, 250});
    fn(snd_handle_mute_tracks, {HANDLES, 1, 1});
    fn(snd_handle_set_track_volume, {HANDLES, 0x80, 0});
    fn(snd_handle_set_track_pitch, {HANDLES, 1, 1});
    fn(snd_handle_set_track_pan, {HANDLES, 1, 1});
    fn(snd_handle_set_seq_number, {HANDLES, 1});
    fn(snd_handle_set_arc_seq, {HANDLES, 1, 1});
    EXPECT_EQ(fn(snd_handle_get_seq_number, {HANDLES}), 0xFFFFFFFFu);
    EXPECT_EQ(fn(snd_handle_set_variable, {HANDLES, 1, 2}), 0u);
    EXPECT_EQ(reserved().size(), q);
    EXPECT_EQ(fn(snd_set_global_variable, {3, 4}), 1u);
    EXPECT_EQ(reserved().back(), (std::array<u32, 2>{11, 3}));
}

TEST_F(SoundLib, HandleSettersReachTheDriverPlayer) {
    start();
    fn(snd_group_set_limit, {0, 3});
    start_sound(HANDLES + 8, 0, 1, 1);
    const u32 p = start_sound(HANDLES, 0, 1, 9);
    const u32 d = mem_read8(p + 60);
    ASSERT_EQ(d, 1u);
    EXPECT_EQ(fn(snd_handle_get_seq_number, {HANDLES}), 9u);
    fn(snd_handle_set_arc_seq, {HANDLES, 7, 2});
    EXPECT_EQ(fn(snd_handle_get_seq_number, {HANDLES}), 0xFFFFFFFFu);
    EXPECT_EQ(fn(snd_count_playing_arc_seq, {7, 2}), 1u);
    frame();
    const size_t from = lists();
    fn(snd_handle_set_channel_prio, {HANDLES, 5});
    fn(snd_handle_set_tempo, {HANDLES, 250});
    fn(snd_handle_mute_tracks, {HANDLES, 0x80, 1});
    fn(snd_handle_set_track_volume, {HANDLES, 0x80, 0});
    fn(snd_handle_set_track_pitch, {HANDLES, 0xFFFF, (u32)-64});
    fn(snd_handle_set_track_pan, {HANDLES, 0xFFFF, 100});
    EXPECT_EQ(fn(snd_handle_set_variable, {HANDLES, 3, 9}), 1u);
    fn(snd_handle_pause, {HANDLES, 1});
    fn(snd_handle_pause, {HANDLES, 1});  // as last sent: nothing
    frame();
    ASSERT_EQ(lists(), from + 1);
    const auto &r = driver.lists.back().records;
    ASSERT_EQ(r.size(), 8u);
    const std::array<u32, 5> want[] = {
        {6, d, 4, 5, 1},
        {6, d, 26, 250, 2},
        {8, d, 0x80, 3, 0},
        {7, 0x02000000 | d, 0x80, 10, (u32)program_data::snd_attenuation(0)},
        {7, 0x02000000 | d, 0xFFFF, 12, (u32)-64},
        {7, 0x01000000 | d, 0xFFFF, 9, 100},
        {10, d, 3, 9, 0},
        {4, d, 1, 0, 0},
    };
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ((std::array<u32, 5>{r[i].code, r[i].arg[0], r[i].arg[1], r[i].arg[2], r[i].arg[3]}), want[i]) << i;
    // Stopping by archive entry reaches only that sound.
    fn(snd_stop_arc_seq, {7, 2, 0});
    EXPECT_EQ(mem_read32(HANDLES), 0u);
    EXPECT_NE(mem_read32(HANDLES + 8), 0u);
}

TEST_F(SoundLib, GroupHeapsGoBackToTheirGroupAndLeaveWithTheirBlock) {
    start();
    released.clear();
    const u32 heap = fn(snd_heap_create, {HEAP_AREA, HEAP_AREA_SIZE});
    ASSERT_EQ(fn(snd_group_create_heap, {2, heap, 0x1000}), 1u);
    const u32 gh = mem_read32(group(2) + 12);
    ASSERT_NE(gh, 0u);
    EXPECT_EQ(mem_read32(gh + 16), 2u);
    fn(snd_heap_save_state, {heap});
    // Too small for its own heap: refused, and the block is in no list.
    EXPECT_EQ(fn(snd_group_create_heap, {2, heap, 4}), 0u);
    EXPECT_EQ(mem_read16(group(2) + 20), 1u);
    // Releasing that block leaves the group's list alone.
    fn(snd_heap_load_state, {heap, 1});
    EXPECT_EQ(mem_read16(group(2) + 20), 1u);
    EXPECT_EQ(mem_read32(group(2) + 12), gh);

    // A sound takes the heap, emptied, and gives it back when it ends.
    const u32 p = start_sound(HANDLES, 2, 10, 1);
    const u32 inner = fn(snd_seq_take_group_heap, {2, p});
    EXPECT_EQ(inner, mem_read32(gh + 8));
    EXPECT_EQ(mem_read32(p + 8), gh);
    EXPECT_EQ(mem_read32(gh + 12), p);
    EXPECT_EQ(mem_read16(group(2) + 20), 0u);
    EXPECT_EQ(fn(snd_seq_take_group_heap, {2, p}), 0u) << "none free";
    frame();
    driver.end_sequence(mem_read8(p + 60));
    frame();
    EXPECT_EQ(mem_read8(p + 44), 0u);
    EXPECT_EQ(mem_read32(p + 8), 0u);
    EXPECT_EQ(mem_read32(group(2) + 12), gh);

    // The outer heap cleared: the group forgets the heap.
    fn(snd_heap_clear, {heap});
    EXPECT_EQ(mem_read16(group(2) + 20), 0u);
    EXPECT_EQ(mem_read32(group(2) + 12), 0u);
}

// ---- The library against the driver, end to end -----------------------------------------

TEST_F(SoundLib, ASequenceFromStartToItsEnd) {
    start();
    const u32 heap = fn(snd_heap_create, {HEAP_AREA, HEAP_AREA_SIZE});
    fn(snd_group_set_channels, {1, 0x0FF0});
    fn(snd_group_set_volume, {1, 100});

    // Started by number and sent at once; the start follows at the frame step.
    const u32 data = fn(snd_heap_alloc, {heap, 64, 0, 0}, {0});
    const u32 p = start_sound(HANDLES, 1, 64, 42, data, BANK_DATA);
    ASSERT_NE(p, 0u);
    const u32 d = mem_read8(p + 60);
    fn(snd_flush_commands, {0});
    driver.step();
    EXPECT_EQ(last_codes(), (std::vector<u32>{2, 9}));
    EXPECT_EQ(driver.lists.back().records[0].arg, (std::array<u32, 4>{d, data, 0, BANK_DATA}));
    EXPECT_EQ(driver.lists.back().records[1].arg, (std::array<u32, 4>{d, 0xFFFF, 0x0FF0, 0}));
    frame();
    // The group's volume attenuates; then the start.
    EXPECT_EQ(last_codes(), (std::vector<u32>{6, 3}));
    EXPECT_EQ((i32)driver.lists.back().records[0].arg[2], program_data::snd_attenuation(100));
    EXPECT_EQ(mem_read8(p + 45), 1u) << "the prepare is confirmed";
    EXPECT_EQ(fn(snd_handle_get_seq_number, {HANDLES}), 42u);

    // Eight lists in flight: the frame's commands wait for the next flush.
    driver.immediate = false;
    for (u32 i = 0; i < 8; i++) {
        fn(snd_set_master_volume, {i});
        frame();
    }
    EXPECT_EQ(mem_read32(CMD_IN_FLIGHT), 8u);
    fn(snd_set_master_volume, {99});
    const size_t sent = lists();
    frame();
    EXPECT_EQ(lists(), sent) << "refused";
    EXPECT_EQ(reserved().size(), 1u);
    driver.finish(8);
    driver.immediate = true;
    fn(snd_set_master_volume, {100});
    frame();
    EXPECT_EQ(last_codes(), (std::vector<u32>{23, 23}));
    EXPECT_EQ(driver.in_flight(), 0u);

    // The driver ends the sequence: the player is released, the handle cleared.
    frame();
    EXPECT_EQ(mem_read8(p + 44), 1u);
    driver.end_sequence(d);
    frame();
    EXPECT_EQ(mem_read8(p + 44), 0u);
    EXPECT_EQ(mem_read32(HANDLES), 0u);
    EXPECT_EQ(mem_read16(FREE_LIST + 8), 16u);
    EXPECT_TRUE(driver.violations.empty());
}

TEST_F(SoundLib, AnEndBeforeTheConfirmationIsNotAnEnd) {
    start();
    driver.immediate = false;
    const u32 p = start_sound(HANDLES, 0, 64, 1);
    frame();
    frame();
    EXPECT_EQ(mem_read8(p + 45), 0u);
    EXPECT_EQ(mem_read8(p + 44), 1u) << "status clear, but the prepare is unconfirmed";
    driver.finish(driver.lists.size());
    frame();
    EXPECT_EQ(mem_read8(p + 45), 1u);
    EXPECT_EQ(mem_read8(p + 44), 1u);
}

TEST_F(SoundLib, BenchmarkFrameStepWithSixteenPlayers) {
    start();
    for (u32 i = 0; i < 16; i++) ASSERT_NE(start_sound(HANDLES + 4 * i, i, 64, i), 0u);
    frame();
    frame();
    const int frames = 2000;
    double total = 0;
    for (int f = 0; f < frames; f++) {
        // Some volume changes every frame, as positional sounds make them.
        fn(snd_handle_set_volume, {HANDLES + 4 * (f % 16), (u32)(64 + f % 60)});
        const auto t0 = std::chrono::steady_clock::now();
        call(snd_main);
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        driver.step();
    }
    EXPECT_EQ(prio_list_count(), 16u);
    printf("snd_main with 16 active players: %.2f host microseconds per frame\n", total / frames);
    RecordProperty("snd_main_us_per_frame", std::to_string(total / frames));
}

}  // namespace
