// The guest's sound-driver command interface against a scripted ARM7 sound
// driver on the IPC registers and the shared work area, and the sound-data
// routines on hand-built records.
#include <array>
#include <cstdlib>
#include <set>
#include <vector>
#include "guest_fixture.h"
#include "guest_wait.h"

namespace {

const u32 FIFOCNT = 0x184, SEND = 0x188, RECV = 0x100000;
const u32 TAGS7 = 0x027FFF8C;

const u32 WORK = 0x02058EE0, FREE_HEAD = WORK, FINISHED = WORK + 4, RES_HEAD = WORK + 8, RES_TAIL = WORK + 12,
          FREE_TAIL = WORK + 16, RING_READ = WORK + 20, RING_WRITE = WORK + 24, IN_FLIGHT = WORK + 28,
          CUR_TAG = WORK + 32, RING = WORK + 36;
const u32 POOL = 0x020591C0, POOL_LAST = 0x0205A9A8, SHARED = 0x02058F40, SHARED_PTR = 0x0205AA20;
const u32 ALARMS = 0x0205A9C0, MUTEX = 0x02058EB4;

const u32 OS_SPIN_WAIT = ADDR(os_spin_wait), DC_INVALIDATE_RANGE = ADDR(dc_invalidate_range),
          DC_STORE_RANGE = ADDR(dc_store_range), DC_FLUSH_RANGE = ADDR(dc_flush_range);

// The thread the sound routines run on: the sound mutex is the guest
// operating system's own, owned by this thread while it is locked.
const u32 CURRENT_THREAD = 0x027E02A4, SOUND_THREAD = 0x02380800;
// A value the mutex's list link keeps until a lock rewrites it.
const u32 UNTOUCHED = 0xEEEEEEEE;

int lock_depth() { return mem_read32(MUTEX + 8) == SOUND_THREAD ? (int)mem_read32(MUTEX + 12) : 0; }

// Neighbour routines, stood in for by recorders.
struct Call {
    u32 address, r0, r1;
    int locked;  // sound mutex depth at the call
};
std::vector<Call> calls;

std::vector<Call> calls_to(u32 address) {
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.address == address) out.push_back(c);
    return out;
}

// The cache maintenance the guest issues, one call record per 32-byte line:
// {the range routine, line, 32, lock depth}.
void cache_observer(u32 instruction, u32 value) {
    u32 routine;
    switch (instruction & 0xFF) {
    case 0x36: routine = DC_INVALIDATE_RANGE; break;  // c7, c6, 1
    case 0x3A: routine = DC_STORE_RANGE; break;       // c7, c10, 1
    case 0x3E: routine = DC_FLUSH_RANGE; break;       // c7, c14, 1
    default: return;
    }
    calls.push_back({routine, value, 32, lock_depth()});
}

// The lines a range routine covers: from the line of the start up to the
// last line that begins below start + size, at least one.
std::vector<u32> range_lines(u32 start, u32 size) {
    std::vector<u32> out;
    u32 line = start & ~31u;
    do {
        out.push_back(line);
        line += 32;
    } while ((i32)line < (i32)(start + size));
    return out;
}
std::vector<u32> line_starts(const std::vector<Call> &lines) {
    std::vector<u32> out;
    for (const Call &c : lines) out.push_back(c.r0);
    return out;
}

template <u32 Address>
void recorder(CpuContext *c) {
    calls.push_back({Address, c->r[0], c->r[1], lock_depth()});
}

// Alarm callbacks.
std::vector<u32> alarms;
const u32 ALARM_CALLBACK = 0x02300300;
void alarm_callback(CpuContext *c) { alarms.push_back(c->r[0]); }

// The scripted ARM7 sound driver. It acts on every round of a guest wait
// (and when a test steps it): it registers tag 7 after `register_after`
// rounds, reads its FIFO from round `drain_after` on, and finishes lists
// either as they arrive or when a processing request comes.
struct SoundDriver {
    int register_after = 1;  // -1: never
    int drain_after = 0;
    bool finish_on_arrival = true;
    int rounds = 0;
    std::vector<u32> lists;   // heads of the lists received, in order
    std::vector<u32> others;  // words of other tags
    int requests = 0;
    u32 unfinished = 0;

    void finish(u32 n) { mem_write32(SHARED, mem_read32(SHARED) + n); }
    void receive() {
        while (!(ipc_read(7, FIFOCNT, 2) & 0x100)) {
            const u32 w = ipc_read(7, RECV, 4);
            if ((w & 0x1F) != 7) {
                others.push_back(w);
                continue;
            }
            if (w >> 6) {
                lists.push_back(w >> 6);
                if (finish_on_arrival)
                    finish(1);
                else
                    unfinished++;
            } else {
                requests++;
                finish(unfinished);
                unfinished = 0;
            }
        }
    }
    void step() {
        rounds++;
        if (register_after >= 0 && rounds >= register_after) mem_write32(TAGS7, mem_read32(TAGS7) | 0x80);
        if (rounds >= drain_after) receive();
    }
};
SoundDriver driver;
void driver_step() { driver.step(); }

// A list as the ARM7 reads it: {code, arg0 .. arg3} per record.
std::vector<std::array<u32, 5>> list_records(u32 head) {
    std::vector<std::array<u32, 5>> out;
    for (u32 r = head; r != 0 && out.size() <= 256; r = mem_read32(r))
        out.push_back({mem_read32(r + 4), mem_read32(r + 8), mem_read32(r + 12), mem_read32(r + 16),
                       mem_read32(r + 20)});
    return out;
}

class GuestSound : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        ipc_reset();
        ipc_write(7, FIFOCNT, 0x8000, 2);
        mem_write16(0x04000184, 0xC408);  // the FIFO as the operating-system init leaves it
        calls.clear();
        alarms.clear();
        mem_write32(CURRENT_THREAD, SOUND_THREAD);
        driver = SoundDriver{};
        guest_wait_peer = driver_step;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        dispatch_register_host(OS_SPIN_WAIT, 0, recorder<OS_SPIN_WAIT>);
        cp15_cache_observer = cache_observer;
        dispatch_register_host(ALARM_CALLBACK, 0, alarm_callback);
    }
    void TearDown() override {
        guest_wait_peer = nullptr;
        guest_wait_limit = GUEST_WAIT_LIMIT_DEFAULT;
        cp15_cache_observer = nullptr;
        GuestTest::TearDown();
    }

    u32 fn0(GuestFn fn) {
        call(fn);
        return R(0);
    }
    u32 fn1(GuestFn fn, u32 a) {
        R(0) = a;
        call(fn);
        return R(0);
    }
    // snd_init, with the driver taking the first list.
    void init() {
        call(snd_init);
        driver.receive();
    }
    void queue(u32 code, u32 a0 = 0) {
        stack_args({0});
        R(0) = code;
        R(1) = a0;
        R(2) = R(3) = 0;
        call(snd_queue_command);
        ctx->r[13] += 4;
    }
    u32 count_free() { return fn0(snd_count_free_commands); }
    u32 count_reserved() { return fn0(snd_count_reserved_commands); }
};

TEST_F(GuestSound, InitHandsTheSharedWorkAreaToTheDriver) {
    for (u32 a = SHARED; a < SHARED + 640; a += 4) mem_write32(a, 0xAAAAAAAA);
    for (u32 a = MUTEX; a < MUTEX + 24; a += 4) mem_write32(a, 0xAAAAAAAA);
    call(snd_init);

    EXPECT_EQ(mem_read32(0x02058EB0), 1u);
    // The sound mutex is free, its list links as they were.
    for (u32 k = 0; k < 16; k += 4) EXPECT_EQ(mem_read32(MUTEX + k), 0u) << k;
    EXPECT_EQ(mem_read32(MUTEX + 16), 0xAAAAAAAAu);
    EXPECT_EQ(mem_read32(0x02058E30 + 4 * 7), ADDR(snd_fifo_receiver)) << "tag 7 receiver";
    EXPECT_EQ(mem_read32(0x027FFF88) & 0x80, 0x80u);

    // The shared work area.
    EXPECT_EQ(mem_read32(SHARED_PTR), SHARED);
    EXPECT_EQ(mem_read32(SHARED + 0), 0u);
    EXPECT_EQ(mem_read32(SHARED + 4), 0u);
    EXPECT_EQ(mem_read32(SHARED + 8), 0u);
    EXPECT_EQ(mem_read32(SHARED + 12), 0xAAAAAAAAu) << "bytes 12-31 are left alone";
    EXPECT_EQ(mem_read32(SHARED + 28), 0xAAAAAAAAu);
    for (u32 b = 0; b < 16; b++) {
        const u32 block = SHARED + 32 + 36 * b;
        for (u32 k = 0; k < 16; k++) ASSERT_EQ(mem_read16(block + 2 * k), 0xFFFFu) << b << "," << k;
        EXPECT_EQ(mem_read32(block + 32), 0u) << b;
    }
    for (u32 k = 0; k < 16; k++) EXPECT_EQ(mem_read16(SHARED + 608 + 2 * k), 0xFFFFu);
    // The work area, then the pool, are written back before the send.
    std::vector<u32> expected = range_lines(SHARED, 640);
    for (u32 line : range_lines(POOL, 6144)) expected.push_back(line);
    std::vector<u32> flushes = line_starts(calls_to(DC_FLUSH_RANGE));
    ASSERT_GE(flushes.size(), expected.size());
    flushes.resize(expected.size());
    EXPECT_EQ(flushes, expected);

    // Exactly one list in flight: command 29 with the shared work address.
    driver.receive();
    ASSERT_EQ(driver.lists, (std::vector<u32>{POOL}));
    auto records = list_records(POOL);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], 29u);
    EXPECT_EQ(records[0][1], SHARED);
    EXPECT_EQ(mem_read32(IN_FLIGHT), 1u);
    EXPECT_EQ(mem_read32(CUR_TAG), 2u);
    EXPECT_EQ(mem_read32(FINISHED), 0u);
    EXPECT_EQ(mem_read32(RES_HEAD), 0u);
    EXPECT_EQ(mem_read32(RING), POOL);
    EXPECT_EQ(mem_read32(FREE_HEAD), POOL + 24);
    EXPECT_EQ(mem_read32(FREE_TAIL), POOL_LAST);
    EXPECT_EQ(mem_read32(POOL_LAST), 0u);
    EXPECT_EQ(count_free(), 255u);

    // A second init does nothing, not even to the mutex.
    mem_write32(MUTEX + 4, 0x1234);
    call(snd_init);
    driver.receive();
    EXPECT_EQ(driver.lists.size(), 1u);
    EXPECT_EQ(mem_read32(MUTEX + 4), 0x1234u);
}

TEST_F(GuestSound, InitWaitsForTheDriverAndForTheFifo) {
    // The driver registers late and its FIFO is full of other traffic until
    // it starts reading: the init blocks until the first list is accepted.
    for (u32 i = 0; i < 16; i++) ipc_write(9, SEND, (i << 6) | 4, 4);
    driver.register_after = 5;
    driver.drain_after = 12;
    call(snd_init);
    EXPECT_GE(driver.rounds, 12);
    driver.receive();
    EXPECT_EQ(driver.others.size(), 16u);
    EXPECT_EQ(driver.lists, (std::vector<u32>{POOL}));
    EXPECT_EQ(mem_read32(IN_FLIGHT), 1u);
    EXPECT_EQ(mem_read32(CUR_TAG), 2u);
}

TEST_F(GuestSound, InitReportsADriverThatNeverRegisters) {
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 2000000;
            driver.register_after = -1;
            call(snd_init);
            exit(0);
        },
        testing::ExitedWithCode(2), "FATAL: ARM9 waited .* for the ARM7 \\(sound driver to register tag 7\\)");
}

TEST_F(GuestSound, WaitForAListReportsADriverThatNeverFinishes) {
    driver.finish_on_arrival = false;
    init();
    EXPECT_EXIT(
        {
            setenv("QM_NOCRASHFILE", "1", 1);
            guest_wait_limit = 2000000;
            guest_wait_peer = nullptr;
            R(0) = 1;
            call(snd_recv_reply);
            exit(0);
        },
        testing::ExitedWithCode(2), "sound driver to finish a command list");
}

struct BuilderCase {
    const char *name;
    GuestFn fn;
    std::vector<u32> params;  // p0, p1, ...
    std::array<u32, 5> record;  // code, arg0 .. arg3
};

TEST_F(GuestSound, BuildersQueueOneRecordEach) {
    init();
    const u32 X = 0xBAD0BAD0;  // left in registers a builder does not take
    const BuilderCase cases[] = {
        {"01", snd_cmd_01, {0x11, X, X, X}, {1, 0x11, 0, 0, 0}},
        {"02", snd_cmd_02, {1, 2, 3, 4}, {2, 1, 2, 3, 4}},
        {"03", snd_cmd_03, {0x33, X, X, X}, {3, 0x33, 0, 0, 0}},
        {"04", snd_cmd_04, {5, 6, X, X}, {4, 5, 6, 0, 0}},
        {"06", snd_cmd_06, {1, 2, 3, 4}, {6, 1, 2, 3, 4}},
        {"06_at26", snd_cmd_06_at26, {3, 0x1234, X, X}, {6, 3, 26, 0x1234, 2}},
        {"06_at6", snd_cmd_06_at6, {3, 0x1234, X, X}, {6, 3, 6, 0x1234, 2}},
        {"06_at4", snd_cmd_06_at4, {3, 0x12, X, X}, {6, 3, 4, 0x12, 1}},
        {"07", snd_cmd_07, {1, 0xF0, 3, 0x40, 4}, {7, 0x04000001, 0xF0, 3, 0x40}},
        {"07_at10", snd_cmd_07_at10, {2, 0xFF00, 0x55, X}, {7, 0x02000002, 0xFF00, 10, 0x55}},
        {"07_at12", snd_cmd_07_at12, {2, 0xFF00, 0x55, X}, {7, 0x02000002, 0xFF00, 12, 0x55}},
        {"07_at9", snd_cmd_07_at9, {2, 0xF0, 0x5, X}, {7, 0x01000002, 0xF0, 9, 0x5}},
        {"08 on", snd_cmd_08, {1, 2, 5, X}, {8, 1, 2, 3, 0}},
        {"08 off", snd_cmd_08, {1, 2, 0, X}, {8, 1, 2, 0, 0}},
        {"09", snd_cmd_09, {1, 2, 3, X}, {9, 1, 2, 3, 0}},
        {"10", snd_cmd_10, {1, 2, 3, X}, {10, 1, 2, 3, 0}},
        {"11", snd_cmd_11, {1, 2, X, X}, {11, 1, 2, 0, 0}},
        {"12", snd_cmd_12, {1, 2, 3, 4}, {12, 1, 2, 3, 4}},
        {"14", snd_cmd_14, {0x10, 1, 0x22, 2, 0x44, 0x55, 3, 1, 7, 9},
         {14, 0x00070010, 0x22, 0x03400055, 0x09090044}},
        // Plain shifts: p1 = 5 spills into p3's bits, p6 = 0x1FF loses its top bit.
        {"14 spill", snd_cmd_14, {0, 5, 0, 1, 0, 0, 0x1FF, 0, 0, 0}, {14, 0, 0, 0xFF000000, 0x05000000}},
        {"17", snd_cmd_17, {1, 0, 0x22, 0x33, 1, 0, 1}, {17, 0x22, 0x33, 0xA8000000, 0}},
        {"17 spill", snd_cmd_17, {0, 0, 0, 0, 0, 0, 3}, {17, 0, 0, 0x18000000, 0}},
        {"20", snd_cmd_20, {1, 2, 3, X}, {20, 1, 2, 3, 0}},
        {"21", snd_cmd_21, {1, 2, X, X}, {21, 1, 2, 0, 0}},
        {"22", snd_cmd_22, {0x22, X, X, X}, {22, 0x22, 0, 0, 0}},
        {"23", snd_cmd_23, {0x23, X, X, X}, {23, 0x23, 0, 0, 0}},
        {"24", snd_cmd_24, {0x24, X, X, X}, {24, 0x24, 0, 0, 0}},
        {"24_all", snd_cmd_24_all, {X, X, X, X}, {24, 0xFFFFFFFF, 0, 0, 0}},
        {"25", snd_cmd_25, {1, 2, 3, 4}, {25, 1, 2, 3, 4}},
        {"26", snd_cmd_26, {1, 2, X, X}, {26, 1, 2, 0, 0}},
        {"27", snd_cmd_27, {1, 2, X, X}, {27, 1, 2, 0, 0}},
        {"30", snd_cmd_30, {0x02100000, 0x02100400, X, X}, {30, 0x02100000, 0x02100400, 0, 0}},
        {"31", snd_cmd_31, {0x02100000, 0x02100400, X, X}, {31, 0x02100000, 0x02100400, 0, 0}},
        {"32", snd_cmd_32, {0x02100000, 0x02100400, X, X}, {32, 0x02100000, 0x02100400, 0, 0}},
    };
    u32 queued = 0;
    for (const BuilderCase &c : cases) {
        // Records come out of the pool dirty: every word must be written.
        const u32 next = mem_read32(FREE_HEAD);
        for (u32 i = 4; i < 24; i += 4) mem_write32(next + i, 0x5A5A5A5A);
        for (u32 i = 0; i < 4; i++) R(i) = i < c.params.size() ? c.params[i] : X;
        const u32 sp = ctx->r[13];
        // p4 onward on the stack, p4 lowest.
        for (size_t i = c.params.size(); i > 4; i--) {
            ctx->r[13] -= 4;
            mem_write32(ctx->r[13], c.params[i - 1]);
        }
        call(c.fn);
        ctx->r[13] = sp;
        queued++;
        const u32 rec = mem_read32(RES_TAIL);
        ASSERT_EQ(rec, next) << c.name;
        EXPECT_EQ(mem_read32(rec), 0u) << c.name;
        for (u32 i = 0; i < 5; i++)
            EXPECT_EQ(mem_read32(rec + 4 + 4 * i), c.record[i]) << c.name << " word " << i;
    }
    EXPECT_EQ(count_reserved(), queued);
    EXPECT_EQ(list_records(mem_read32(RES_HEAD)).size(), queued) << "queued in calling order, one list";
}

TEST_F(GuestSound, SynchronousPatternSendsWaitsAndRecycles) {
    driver.finish_on_arrival = false;  // the driver works when asked to
    init();
    queue(1, 0x10);
    queue(3, 0x30);
    queue(24, 0x40);
    const u32 tag = fn0(snd_current_tag);
    EXPECT_EQ(tag, 2u);
    EXPECT_EQ(fn1(snd_flush_commands, 1), 1u);
    EXPECT_EQ(mem_read32(CUR_TAG), 3u);
    EXPECT_EQ(mem_read32(IN_FLIGHT), 2u);
    EXPECT_EQ(fn1(snd_is_tag_finished, tag), 0u);

    R(0) = tag;
    call(snd_wait_tag);

    EXPECT_GE(driver.requests, 1) << "the wait asked the driver to process";
    ASSERT_EQ(driver.lists.size(), 2u);
    auto records = list_records(driver.lists[1]);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][0], 1u);
    EXPECT_EQ(records[1][0], 3u);
    EXPECT_EQ(records[2][0], 24u);
    EXPECT_EQ(records[2][1], 0x40u);
    EXPECT_EQ(fn1(snd_is_tag_finished, tag), 1u);
    EXPECT_EQ(mem_read32(FINISHED), 2u);
    EXPECT_EQ(mem_read32(IN_FLIGHT), 0u);
    EXPECT_EQ(count_free(), 256u);
    // The first list went back first: the free list ends with the last
    // record of the second list.
    EXPECT_EQ(mem_read32(FREE_TAIL), POOL + 3 * 24);
}

TEST_F(GuestSound, FlushWithBitOneRequestsProcessing) {
    driver.finish_on_arrival = false;
    init();
    queue(1);
    EXPECT_EQ(fn1(snd_flush_commands, 2), 1u);
    driver.receive();
    EXPECT_EQ(driver.requests, 1);
    EXPECT_EQ(driver.lists.size(), 2u);
}

TEST_F(GuestSound, FlushOfNothingSendsNothing) {
    init();
    EXPECT_EQ(fn1(snd_flush_commands, 0), 1u);
    EXPECT_EQ(fn1(snd_flush_commands, 3), 1u);
    driver.receive();
    EXPECT_EQ(driver.lists.size(), 1u);
    EXPECT_EQ(driver.requests, 0);
    EXPECT_EQ(mem_read32(CUR_TAG), 2u);
}

TEST_F(GuestSound, CurrentTagWithNothingReservedIsFinishedAtOnce) {
    driver.finish_on_arrival = false;
    init();
    guest_wait_peer = nullptr;  // the driver never answers
    guest_wait_limit = 2000000;
    const u32 tag = fn0(snd_current_tag);
    EXPECT_EQ(tag, 0u) << "the finished count, though one list is in flight";
    R(0) = tag;
    call(snd_wait_tag);
    EXPECT_EQ(mem_read32(IN_FLIGHT), 1u);
}

TEST_F(GuestSound, EightListsInFlight) {
    driver.finish_on_arrival = false;
    init();  // list 1 in flight
    for (int i = 0; i < 7; i++) {
        queue(1, (u32)i);
        ASSERT_EQ(fn1(snd_flush_commands, 0), 1u);
    }
    driver.receive();
    ASSERT_EQ(mem_read32(IN_FLIGHT), 8u);
    queue(2);
    const u32 tag = mem_read32(CUR_TAG);
    EXPECT_EQ(fn1(snd_flush_commands, 0), 0u);
    EXPECT_EQ(count_reserved(), 1u) << "kept for the next flush";
    EXPECT_EQ(mem_read32(CUR_TAG), tag);
    driver.receive();
    EXPECT_EQ(driver.lists.size(), 8u);

    // The driver finishes one list; the waiting flush takes the oldest back
    // and then sends.
    driver.finish(1);
    EXPECT_EQ(fn1(snd_flush_commands, 1), 1u);
    EXPECT_EQ(mem_read32(FINISHED), 1u);
    EXPECT_EQ(mem_read32(IN_FLIGHT), 8u);
    EXPECT_EQ(mem_read32(FREE_TAIL), POOL) << "the init list came back";
    driver.receive();
    EXPECT_EQ(driver.lists.size(), 9u);
}

TEST_F(GuestSound, TagsCompareModulo32Bits) {
    mem_write32(FINISHED, 5);
    struct Case {
        u32 tag, finished;
    };
    const Case cases[] = {{0, 1},          {5, 1},          {6, 0},          {0x80000004, 0},
                          {0x80000005, 1}, {0xFFFFFFFF, 1}, {0x7FFFFFFF, 0}};
    for (const Case &c : cases) EXPECT_EQ(fn1(snd_is_tag_finished, c.tag), c.finished) << std::hex << c.tag;
    // Past the wrap of the counter.
    mem_write32(FINISHED, 2);
    EXPECT_EQ(fn1(snd_is_tag_finished, 0xFFFFFFFE), 1u);
    EXPECT_EQ(fn1(snd_is_tag_finished, 3), 0u);
}

TEST_F(GuestSound, ManyListsGoRoundTheRing) {
    init();
    for (u32 n = 0; n < 20; n++) {
        for (u32 i = 0; i <= n % 4; i++) queue(1, n);
        const u32 tag = fn0(snd_current_tag);
        ASSERT_EQ(fn1(snd_flush_commands, 1), 1u);
        R(0) = tag;
        call(snd_wait_tag);
        ASSERT_EQ(fn1(snd_is_tag_finished, tag), 1u);
    }
    EXPECT_EQ(mem_read32(IN_FLIGHT), 0u);
    EXPECT_EQ(mem_read32(RING_READ), 21u % 9);
    EXPECT_EQ(mem_read32(RING_WRITE), 21u % 9);
    EXPECT_EQ(mem_read32(FINISHED), 21u);
    // Every record is free exactly once.
    std::set<u32> seen;
    u32 last = 0;
    for (u32 r = mem_read32(FREE_HEAD); r != 0 && seen.size() <= 256; r = mem_read32(r)) {
        EXPECT_TRUE(r >= POOL && r <= POOL_LAST && (r - POOL) % 24 == 0) << std::hex << r;
        seen.insert(r);
        last = r;
    }
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(mem_read32(FREE_TAIL), last);
}

TEST_F(GuestSound, AllocationTakesBackOrWaitsWhenThePoolIsEmpty) {
    driver.finish_on_arrival = false;
    init();
    // Everything free gets reserved.
    for (u32 i = 0; i < 255; i++) {
        const u32 rec = fn1(snd_alloc_command, 0);
        ASSERT_NE(rec, 0u);
        mem_write32(rec + 4, 1);
        R(0) = rec;
        call(snd_push_command);
    }
    EXPECT_EQ(fn1(snd_alloc_command, 0), 0u) << "no waiting without bit 0";
    EXPECT_EQ(fn0(snd_count_sent_commands), 1u);

    // One list in flight: ask the driver to process and wait for it.
    EXPECT_EQ(fn1(snd_alloc_command, 1), POOL);
    EXPECT_EQ(driver.requests, 1);
    EXPECT_EQ(mem_read32(FINISHED), 1u);

    // Nothing in flight, everything reserved: the reserved list is sent first.
    R(0) = POOL;
    call(snd_push_command);
    EXPECT_EQ(fn0(snd_count_sent_commands), 0u);
    const u32 head = mem_read32(RES_HEAD);
    EXPECT_EQ(fn1(snd_alloc_command, 1), head);
    ASSERT_EQ(driver.lists.size(), 2u);
    EXPECT_EQ(driver.lists[1], head);
    EXPECT_EQ(list_records(head).size(), 256u);
    EXPECT_EQ(count_free(), 255u);
    EXPECT_EQ(count_reserved(), 0u);
}

TEST_F(GuestSound, AllocationTakesBackFinishedListsFirst) {
    init();  // the driver finished the init list on arrival
    for (u32 i = 0; i < 255; i++) ASSERT_NE(fn1(snd_alloc_command, 0), 0u);
    EXPECT_EQ(fn1(snd_alloc_command, 1), POOL);
    EXPECT_EQ(driver.requests, 0) << "no request needed";
}

TEST_F(GuestSound, AlarmSlotsFollowTheirSequenceNumbers) {
    init();
    // Arm slot 3 with command 18.
    R(0) = 3;
    R(1) = 0x111;
    R(2) = 0x222;
    R(3) = ALARM_CALLBACK;
    const u32 sp = ctx->r[13];
    stack_args({0x77});
    call(snd_cmd_18);
    ctx->r[13] = sp;
    const u32 rec = mem_read32(RES_TAIL);
    EXPECT_EQ(mem_read32(rec + 4), 18u);
    EXPECT_EQ(mem_read32(rec + 8), 3u);
    EXPECT_EQ(mem_read32(rec + 12), 0x111u);
    EXPECT_EQ(mem_read32(rec + 16), 0x222u);
    const u32 seq = mem_read32(rec + 20);
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(mem_read8(ALARMS + 12 * 3 + 8), 1u);

    // Notifications arrive on tag 7 through the FIFO layer.
    auto notify = [&](u32 slot, u32 s) {
        ipc_write(7, SEND, (((s << 8) | slot) << 6) | 7, 4);
        call(pxi_fifo_recv_handler);
    };
    notify(3, 0);  // an older sequence number
    notify(5, 0);  // a slot without callback
    EXPECT_TRUE(alarms.empty());
    notify(3, seq);
    EXPECT_EQ(alarms, (std::vector<u32>{0x77}));

    // Command 13 bumps the slots of its mask (bits 0-7 only).
    struct Case {
        u32 mask;
        std::array<u32, 8> bumps;
    };
    const Case cases[] = {{0x1FF, {1, 1, 1, 1, 1, 1, 1, 1}}, {0, {0, 0, 0, 0, 0, 0, 0, 0}}, {0x05, {1, 0, 1, 0, 0, 0, 0, 0}},
                          {0x80, {0, 0, 0, 0, 0, 0, 0, 1}}};
    for (const Case &c : cases) {
        u32 before[8];
        for (u32 s = 0; s < 8; s++) before[s] = mem_read8(ALARMS + 12 * s + 8);
        R(0) = 1;
        R(1) = 2;
        R(2) = c.mask;
        R(3) = 4;
        call(snd_cmd_13);
        for (u32 s = 0; s < 8; s++)
            EXPECT_EQ(mem_read8(ALARMS + 12 * s + 8), (before[s] + c.bumps[s]) & 0xFF) << c.mask << " slot " << s;
        const u32 r13 = mem_read32(RES_TAIL);
        EXPECT_EQ(mem_read32(r13 + 4), 13u);
        EXPECT_EQ(mem_read32(r13 + 16), c.mask);
        EXPECT_EQ(mem_read32(r13 + 20), 4u);
    }
    // Slot 3 was cancelled: its old number no longer calls.
    alarms.clear();
    notify(3, seq);
    EXPECT_TRUE(alarms.empty());
}

TEST_F(GuestSound, SharedStatusIsReadPastTheCache) {
    init();
    mem_write32(SHARED + 4, 0x1234);
    calls.clear();
    EXPECT_EQ(fn0(snd_shared_status_read), 0x1234u);
    EXPECT_EQ(line_starts(calls_to(DC_INVALIDATE_RANGE)), range_lines(SHARED + 4, 4));
}

// ---- Sound data --------------------------------------------------------------------

const u32 LEVELS = 0x020559A8;
const u32 SET_A = 0x02100000, SET_B = 0x02100100, ARC_X = 0x02100200, ARC_Y = 0x02100300;

u32 slot_of(u32 set, u32 k) { return set + 24 + 8 * k; }

std::vector<u32> chain(u32 archive) {
    std::vector<u32> out;
    for (u32 s = mem_read32(archive + 24); s != 0 && out.size() < 16; s = mem_read32(s + 4)) out.push_back(s);
    return out;
}

class GuestSoundData : public GuestSound {
protected:
    void assign(u32 set, u32 k, u32 archive) {
        R(0) = set;
        R(1) = k;
        R(2) = archive;
        call(snd_data_assign);
    }
    // The write-backs made, one {line, lock held} per line.
    std::vector<std::array<u32, 2>> stores() {
        std::vector<std::array<u32, 2>> out;
        for (const Call &c : calls_to(DC_STORE_RANGE)) out.push_back({c.r0, (u32)c.locked});
        return out;
    }
    // The lines that write-backs of these {start, size, lock held} cover.
    static std::vector<std::array<u32, 2>> store_lines(std::vector<std::array<u32, 3>> ranges) {
        std::vector<std::array<u32, 2>> out;
        for (const auto &r : ranges)
            for (u32 line : range_lines(r[0], r[1])) out.push_back({line, r[2]});
        return out;
    }
    // Every lock of the sound mutex was undone.
    void expect_balanced() {
        EXPECT_EQ(mem_read32(MUTEX + 8), 0u) << "owner";
        EXPECT_EQ(mem_read32(MUTEX + 12), 0u) << "count";
        EXPECT_EQ(mem_read32(SOUND_THREAD + 136), 0u) << "held by the thread";
    }
};

TEST_F(GuestSoundData, LevelToVolume) {
    for (u32 i = 0; i < 724; i++) mem_write8(LEVELS + i, (u8)(i & 0xFF));
    struct Case {
        i32 level;
        u32 index, shift;
    };
    const Case cases[] = {{0, 723, 0},     {5, 723, 0},     {-60, 663, 0},   {-61, 662, 1},
                          {-120, 603, 1},  {-121, 602, 2},  {-240, 483, 2},  {-241, 482, 3},
                          {-723, 0, 3},    {-1000, 0, 3},   {(i32)0x80000000, 0, 3}};
    for (const Case &c : cases)
        EXPECT_EQ(fn1(snd_level_to_volume, (u32)c.level), (c.index & 0xFF) | (c.shift << 8)) << c.level;
}

TEST_F(GuestSoundData, AssignKeepsEveryChainConsistent) {
    assign(SET_A, 0, ARC_X);
    assign(SET_B, 2, ARC_X);
    assign(SET_A, 1, ARC_X);
    EXPECT_EQ(chain(ARC_X), (std::vector<u32>{slot_of(SET_A, 1), slot_of(SET_B, 2), slot_of(SET_A, 0)}));
    EXPECT_EQ(mem_read32(slot_of(SET_B, 2)), ARC_X);

    // From the middle of X's chain to Y.
    calls.clear();
    assign(SET_B, 2, ARC_Y);
    EXPECT_EQ(chain(ARC_X), (std::vector<u32>{slot_of(SET_A, 1), slot_of(SET_A, 0)}));
    EXPECT_EQ(chain(ARC_Y), (std::vector<u32>{slot_of(SET_B, 2)}));
    EXPECT_EQ(mem_read32(slot_of(SET_B, 2)), ARC_Y);
    EXPECT_EQ(stores(), store_lines({{slot_of(SET_A, 1), 8, 1}, {SET_B, 60, 0}, {ARC_Y, 60, 0}}));
    expect_balanced();

    // From the front of X's chain to the front of Y's.
    calls.clear();
    assign(SET_A, 1, ARC_Y);
    EXPECT_EQ(chain(ARC_X), (std::vector<u32>{slot_of(SET_A, 0)}));
    EXPECT_EQ(chain(ARC_Y), (std::vector<u32>{slot_of(SET_A, 1), slot_of(SET_B, 2)}));
    EXPECT_EQ(stores(), store_lines({{ARC_X, 60, 1}, {SET_A, 60, 0}, {ARC_Y, 60, 0}}));

    // The same archive again: nothing changes, nothing is written back, but
    // the lock is taken (a first lock rewrites the mutex's list link).
    calls.clear();
    mem_write32(MUTEX + 16, UNTOUCHED);
    assign(SET_A, 1, ARC_Y);
    EXPECT_EQ(chain(ARC_Y), (std::vector<u32>{slot_of(SET_A, 1), slot_of(SET_B, 2)}));
    EXPECT_TRUE(stores().empty());
    EXPECT_EQ(mem_read32(MUTEX + 16), 0u) << "the lock was taken";
    expect_balanced();
}

TEST_F(GuestSoundData, UnassignAllAndDetachAll) {
    assign(SET_A, 0, ARC_X);
    assign(SET_B, 0, ARC_X);
    assign(SET_A, 3, ARC_Y);
    assign(SET_B, 1, ARC_Y);

    calls.clear();
    R(0) = SET_A;
    call(snd_data_unassign_all);
    EXPECT_EQ(chain(ARC_X), (std::vector<u32>{slot_of(SET_B, 0)}));
    EXPECT_EQ(chain(ARC_Y), (std::vector<u32>{slot_of(SET_B, 1)}));
    EXPECT_EQ(mem_read32(slot_of(SET_A, 0)), ARC_X) << "the slots keep their values";
    EXPECT_EQ(mem_read32(slot_of(SET_A, 3)), ARC_Y);
    // Both slots were behind B's slots in their chains.
    EXPECT_EQ(stores(), store_lines({{slot_of(SET_B, 0), 8, 1}, {slot_of(SET_B, 1), 8, 1}}));
    expect_balanced();

    assign(SET_A, 2, ARC_Y);
    calls.clear();
    R(0) = ARC_Y;
    call(snd_data_detach_all);
    for (u32 s : {slot_of(SET_A, 2), slot_of(SET_B, 1)}) {
        EXPECT_EQ(mem_read32(s), 0u);
        EXPECT_EQ(mem_read32(s + 4), 0u);
    }
    EXPECT_EQ(mem_read32(ARC_Y + 24), slot_of(SET_A, 2)) << "the archive's first word keeps its value";
    EXPECT_EQ(stores(), store_lines({{slot_of(SET_A, 2), 8, 1}, {slot_of(SET_B, 1), 8, 1}}));
    expect_balanced();
}

TEST_F(GuestSoundData, EntryIterationWalksKindsAndSubEntries) {
    const u32 S = 0x02110000;
    const u32 entries[] = {(0x80u << 8) | 1, (0x90u << 8) | 16, (0x40u << 8) | 0, (0xD0u << 8) | 17,
                           (0x110u << 8) | 5};
    mem_write32(S + 56, 5);
    for (u32 i = 0; i < 5; i++) mem_write32(S + 60 + 4 * i, entries[i]);
    for (u32 k = 0; k < 5; k++) mem_write16(S + 0x80 + 2 * k, (u16)(0x1000 + k));
    mem_write8(S + 0x90, 36);  // range 36-40: five sub-entries
    mem_write8(S + 0x91, 40);
    for (u32 j = 0; j < 5 * 12; j++) mem_write8(S + 0x92 + j, (u8)(0x40 + j));
    const u8 limits[8] = {10, 50, 0, 70, 0, 0, 0, 0};  // two sub-entries before the first 0
    for (u32 j = 0; j < 8; j++) mem_write8(S + 0xD0 + j, limits[j]);
    for (u32 j = 0; j < 8 * 12; j++) mem_write8(S + 0xD8 + j, (u8)(0x80 + j));
    for (u32 k = 0; k < 5; k++) mem_write16(S + 0x110 + 2 * k, (u16)(0x5000 + k));

    mem_write32(MUTEX + 16, UNTOUCHED);
    EXPECT_EQ(fn1(snd_entry_count, S), 5u);
    const u32 POS = 0x02120000, OUT = 0x02120010;
    mem_write32(POS, 0x1234);
    mem_write32(POS + 4, 0x5678);
    fn1(snd_entry_iter_init, POS);
    EXPECT_EQ(mem_read32(POS), 0u);
    EXPECT_EQ(mem_read32(POS + 4), 0u);

    std::vector<std::array<u8, 12>> outs;
    for (int n = 0; n < 20; n++) {
        mem_write8(OUT + 1, 0xEE);
        R(0) = S;
        R(1) = OUT;
        R(2) = POS;
        call(snd_entry_iter_next);
        if (R(0) == 0) break;
        ASSERT_EQ(R(0), 1u);
        std::array<u8, 12> o;
        for (u32 j = 0; j < 12; j++) o[j] = mem_read8(OUT + j);
        outs.push_back(o);
    }
    ASSERT_EQ(outs.size(), 1u + 5 + 2 + 1);
    // Kind 1: kind byte, one byte untouched, five parameters.
    EXPECT_EQ(outs[0][0], 1);
    EXPECT_EQ(outs[0][1], 0xEE);
    EXPECT_EQ(outs[0][2] | outs[0][3] << 8, 0x1000);
    EXPECT_EQ(outs[0][10] | outs[0][11] << 8, 0x1004);
    // Range sub-entries, copied whole.
    for (u32 s = 0; s < 5; s++)
        for (u32 j = 0; j < 12; j++) EXPECT_EQ(outs[1 + s][j], 0x40 + 12 * s + j) << s << "," << j;
    // Split sub-entries, up to the first 0 limit.
    for (u32 s = 0; s < 2; s++) EXPECT_EQ(outs[6 + s][0], 0x80 + 12 * s);
    EXPECT_EQ(outs[8][0], 5);
    EXPECT_EQ(outs[8][2] | outs[8][3] << 8, 0x5000);
    EXPECT_EQ(mem_read32(POS), 5u);
    EXPECT_EQ(mem_read32(MUTEX + 16), UNTOUCHED) << "iteration takes no lock";
}

TEST_F(GuestSoundData, TableWordsResolveToAddresses) {
    const u32 REC = 0x02130000;
    struct Case {
        u32 word, address;
    };
    const Case cases[] = {{0, 0}, {0x40, REC + 0x40}, {0x01FFFFFF, REC + 0x01FFFFFF}, {0x02000000, 0x02000000},
                          {0x02200000, 0x02200000}};
    for (u32 i = 0; i < 5; i++) mem_write32(REC + 60 + 4 * i, cases[i].word);
    for (u32 i = 0; i < 5; i++) {
        R(0) = REC;
        R(1) = i;
        call(snd_table_get);
        EXPECT_EQ(R(0), cases[i].address) << i;
    }
    expect_balanced();

    calls.clear();
    R(0) = REC;
    R(1) = 7;
    R(2) = 0x02345678;
    call(snd_table_set);
    EXPECT_EQ(mem_read32(REC + 60 + 28), 0x02345678u);
    EXPECT_EQ(stores(), store_lines({{REC + 88, 4, 1}}));
    expect_balanced();
}

}  // namespace
