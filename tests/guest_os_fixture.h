// Fixture for the guest operating system's threads, mutexes and message
// queues. The launcher thread is the main fiber; the guest's own start-up
// (os_init_thread) makes the thread list. Neighbouring routines translated
// elsewhere (processor mode, interrupt enable, halt, word fill, alarms, the
// divider state) get small host stand-ins at their addresses, and thread
// bodies are host functions that call translated functions like guest code.
#pragma once
#include <cstdio>
#include <string>
#include <vector>
#include "fiber_runner.h"
#include "guest_fixture.h"

namespace guest_os {

enum : u32 {
    SCHED_LOCK = 0x027E028C,
    CURRENT_WORD = 0x027E0290,
    THREADS_READY = 0x027E0294,
    LAST_ID = 0x027E029C,
    RESCHEDULE = 0x027E02A0,
    CURRENT = 0x027E02A4,
    THREAD_LIST = 0x027E02A8,
    SWITCH_CALLBACK = 0x027E02AC,
    LAUNCHER = 0x027E02B0,
    IDLE = 0x0205AAF4,
    THREAD_INFO_LITERAL = 0x01FFA634,
    IRQ_HANDLERS = 0x027E0014,
    IRQ_ENTRY = 0x01FFA48C,
    DIV_SAVE = 0x02003564,
    DIV_LOAD = 0x020035A4,
    DIV_SAVE_LITERAL = 0x0200DD4C,
    DIV_LOAD_LITERAL = 0x0200DD90,

    // OsThread
    TH_STATE = 100,
    TH_NEXT = 104,
    TH_ID = 108,
    TH_PRIORITY = 112,
    TH_QUEUE = 120,
    TH_QUEUE_PREV = 124,
    TH_QUEUE_NEXT = 128,
    TH_WAIT_MUTEX = 132,
    TH_MUTEX_FIRST = 136,
    TH_MUTEX_LAST = 140,
    TH_STACK_LOW = 144,
    TH_STACK_HIGH = 148,
    TH_JOIN = 156,
    TH_SLEEP_ALARM = 176,
    TH_DESTRUCTOR = 180,

    // Test layout: thread records, their stacks, thread bodies
    RECORDS = 0x02200000,  // + 0x100 * n
    STACKS = 0x02280000,   // high end of stack n: + 0x800 * (n + 1)
    STACK_SIZE = 0x800,
    BODIES = 0x02100000,   // + 0x40 * n
    CALLBACKS = 0x02110000,
    GUEST_LR = 0x02120000,  // the lr thread bodies call with
};

inline u32 record(u32 n) { return RECORDS + 0x100 * n; }
inline u32 stack_high(u32 n) { return STACKS + STACK_SIZE * (n + 1); }
inline u32 body(u32 n) { return BODIES + 0x40 * n; }

// Thread bodies: the entry body(n) runs bodies[n](n, argument). A thread
// that has just started still has its entry in its record.
using Body = void (*)(u32 n, u32 argument);
inline Body bodies[64];
inline void run_body(CpuContext *ctx) {
    const u32 argument = ctx->r[0];
    const u32 entry = (mem_read32(mem_read32(CURRENT) + 64) - 4) & ~1u;
    const u32 n = (entry - BODIES) / 0x40;
    bodies[n](n, argument);
}

inline std::vector<std::string> trail;
inline void note(const std::string &s) { trail.push_back(s); }
inline std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// Alarms armed through the os_set_alarm stand-in.
struct Armed {
    u32 alarm, delay_low, delay_high, handler, argument;
};
inline std::vector<Armed> armed;
inline std::vector<u32> cancelled;

inline CpuContext *C() { return cpu_ctx; }

// A call from a thread body, as a BL from guest code: r4-r11 and sp come
// back whatever threads ran in between (r12 is scratch).
inline u32 gcall(GuestFn fn) {
    CpuContext *ctx = C();
    u32 saved[14];
    for (int i = 4; i <= 13; i++) saved[i] = ctx->r[i];
    ctx->r[14] = GUEST_LR;
    fn(ctx);
    for (int i = 4; i <= 13; i++) {
        if (i != 12) {
            EXPECT_EQ(ctx->r[i], saved[i]) << "r" << i << " after a call";
        }
    }
    return ctx->r[0];
}
inline u32 gcall(GuestFn fn, u32 r0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
    CpuContext *ctx = C();
    ctx->r[0] = r0;
    ctx->r[1] = r1;
    ctx->r[2] = r2;
    ctx->r[3] = r3;
    return gcall(fn);
}

// os_create_thread on test record n with body n, its own stack, priority.
inline void create(u32 n, u32 priority, u32 argument = 0) {
    CpuContext *ctx = C();
    ctx->r[13] -= 8;
    mem_write32(ctx->r[13], STACK_SIZE);
    mem_write32(ctx->r[13] + 4, priority);
    gcall(os_create_thread, record(n), body(n), argument, stack_high(n));
    ctx->r[13] += 8;
}
inline void wake(u32 n) { gcall(os_wakeup_thread, record(n)); }

// The threads of the list, in order.
inline std::vector<u32> thread_list_order() {
    std::vector<u32> out;
    for (u32 t = mem_read32(THREAD_LIST); t != 0 && out.size() < 80; t = mem_read32(t + TH_NEXT)) out.push_back(t);
    return out;
}

inline std::string name_of(u32 thread) {
    if (thread == LAUNCHER) return "L";
    if (thread == IDLE) return "idle";
    return "T" + std::to_string((thread - RECORDS) / 0x100);
}
using Names = std::vector<std::string>;
inline Names names(const std::vector<u32> &threads) {
    Names out;
    for (u32 t : threads) out.push_back(name_of(t));
    return out;
}

inline int fiber_count() {
    GuestThread *list[THREAD_SLOTS];
    return thread_list(list, THREAD_SLOTS);
}

// The threads of a thread queue, head to tail, checking the back links.
inline std::vector<u32> queue_order(u32 queue) {
    std::vector<u32> out;
    u32 prev = 0;
    for (u32 t = mem_read32(queue); t != 0 && out.size() < 80; t = mem_read32(t + TH_QUEUE_NEXT)) {
        EXPECT_EQ(mem_read32(t + TH_QUEUE_PREV), prev) << "back link of " << hex(t);
        out.push_back(t);
        prev = t;
    }
    EXPECT_EQ(mem_read32(queue + 4), prev) << "tail";
    return out;
}

class GuestOs : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        fibers_reset();
        function_table_use(&guest_function_table);
        trail.clear();
        armed.clear();
        cancelled.clear();
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
        mem_write32(dtcm_base + 0x3FFC, IRQ_ENTRY);
        mem_write32(THREAD_INFO_LITERAL, 0x027E02A0);
        ctx->banked_sp[cpu_bank_index(MODE_IRQ)] = 0x02380000;
        ctx->banked_sp[cpu_bank_index(MODE_SVC)] = 0x02381000;
        cpu_set_cpsr(ctx, MODE_SYS);

        // The divider state that every context save and load carries.
        mem_write32(DIV_SAVE_LITERAL, DIV_SAVE);
        mem_write32(DIV_LOAD_LITERAL, DIV_LOAD);
        dispatch_register_host(DIV_SAVE, 0, [](CpuContext *) {});
        dispatch_register_host(DIV_LOAD, 0, [](CpuContext *) {});

        dispatch_register_host(ADDR(cpu_get_mode), 0, [](CpuContext *c) { c->r[0] = cpu_read_psr(c, 0) & 0x1F; });
        dispatch_register_host(ADDR(irq_enable), 0, [](CpuContext *c) {
            const u32 old = cpu_read_psr(c, 0);
            cpu_write_psr(c, old & ~0x80u, 1, 0);
            c->r[0] = old & 0x80;
        });
        dispatch_register_host(ADDR(os_halt), 0, [](CpuContext *c) {
            note("halt");
            c->r[0] = 0;
            halt_wait(c);
        });
        dispatch_register_host(ADDR(os_terminate), 0, [](CpuContext *) { rt_fatal("os_terminate reached\n"); });
        dispatch_register_host(ADDR(cpu_fill32), 0, [](CpuContext *c) {
            const u32 end = c->r[1] + c->r[2];
            for (u32 a = c->r[1]; (i32)a < (i32)end; a += 4) mem_write32(a, c->r[0]);
        });
        dispatch_register_host(ADDR(os_create_alarm), 0, [](CpuContext *c) {
            mem_write32(c->r[0] + 0, 0);
            mem_write32(c->r[0] + 8, 0);
        });
        dispatch_register_host(ADDR(os_set_alarm), 0, [](CpuContext *c) {
            armed.push_back({c->r[0], c->r[1], c->r[2], c->r[3], mem_read32(c->r[13])});
            mem_write32(c->r[0] + 0, c->r[3]);
            mem_write32(c->r[0] + 4, mem_read32(c->r[13]));
        });
        dispatch_register_host(ADDR(os_cancel_alarm), 0, [](CpuContext *c) {
            cancelled.push_back(c->r[0]);
            mem_write32(c->r[0] + 0, 0);
        });
        for (u32 n = 0; n < 64; n++) {
            bodies[n] = nullptr;
            dispatch_register_host(body(n), 0, run_body);
        }
    }
    void TearDown() override {
        fibers_reset();
        GuestTest::TearDown();
    }

    // The thread system as the OS start-up leaves it, the test running as
    // the launcher thread.
    static void start_threads() { gcall(os_init_thread); }
};

}  // namespace guest_os
