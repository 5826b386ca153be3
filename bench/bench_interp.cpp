// Interpreter fallback throughput: guest loops that have no translated
// function, run through the dispatcher as an indirect call would run them.
//   ALU loop (ARM and Thumb): instructions per second of plain code.
//   Loop with a load and a store per round: main-memory accesses.
//   Loop calling a translated function per round: the cost of leaving the
//   emulator for translated code and coming back.
#include <chrono>
#include <cstdio>
#include <cstring>
#include "runtime.h"

namespace {

const u32 CODE = 0x02100000;
const u32 DATA = 0x02200000;
const u32 HOST_FN = 0x02180000;
const u32 RETURN = 0xFFFFFFF0;

void put(u32 address, std::initializer_list<u32> words) {
    for (u32 w : words) { mem_write32(address, w); address += 4; }
}
void put16(u32 address, std::initializer_list<u16> halves) {
    for (u16 h : halves) { mem_write16(address, h); address += 2; }
}

void host_fn(CpuContext *ctx) { ctx->r[0] += 1; }

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Loop {
    const char *name;
    u32 entry;
    u32 rounds;
    u32 instructions_per_round;
    const char *unit;  // what a "call" is, for the per-round line
};

void measure(CpuContext *ctx, const Loop &l) {
    // One short run first, so translation is not timed.
    ctx->r[0] = 0;
    ctx->r[1] = 1;
    ctx->r[2] = 10;
    ctx->r[3] = DATA;
    ctx->r[14] = RETURN;
    rt_call(ctx, l.entry);
    double best = 1e30;
    for (int rep = 0; rep < 3; rep++) {
        ctx->r[0] = 0;
        ctx->r[1] = 1;
        ctx->r[2] = l.rounds;
        ctx->r[3] = DATA;
        ctx->r[14] = RETURN;
        auto t0 = std::chrono::steady_clock::now();
        rt_call(ctx, l.entry);
        double s = seconds(t0);
        if (s < best) best = s;
    }
    double instructions = (double)l.rounds * l.instructions_per_round;
    printf("%-34s %8.1f M guest instructions/s  %8.1f ns per %s\n", l.name, instructions / best / 1e6,
           best / l.rounds * 1e9, l.unit);
}

}  // namespace

int main() {
    log_level = -1;
    main_ram = arena_main_ram();
    memset(main_ram, 0, MAIN_RAM_SIZE);
    cpu_reset();
    sched_reset();
    dispatch_reset();
    static FunctionTable empty{};
    function_table_use(&empty);
    dispatch_register_host(HOST_FN, 0, host_fn);
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x02300000;

    // ARM: r0 += r1; r1 ^= r0 << 1; r2 -= 1; loop; return.
    put(CODE, {0xE0800001, 0xE0211080, 0xE2522001, 0x1AFFFFFB, 0xE12FFF1E});
    // Thumb: the same loop.
    put16(CODE + 0x100, {0x1840, 0x0043, 0x4059, 0x3A01, 0xD1FA, 0x4770});
    // ARM: load, add, store per round.
    put(CODE + 0x200, {0xE5934000, 0xE0844001, 0xE5834000, 0xE2522001, 0x1AFFFFFA, 0xE12FFF1E});
    // ARM: call the translated function at HOST_FN per round (lr saved in r5).
    put(CODE + 0x300, {0xE1A0500E,                          // mov r5, lr
                       0xEB000000 | (((HOST_FN - (CODE + 0x304) - 8) >> 2) & 0xFFFFFF),  // bl HOST_FN
                       0xE2522001, 0x1AFFFFFC, 0xE12FFF15});  // subs; bne; bx r5

    const Loop loops[] = {
        {"ARM ALU loop", CODE, 20000000, 4, "round"},
        {"Thumb ALU loop", CODE + 0x101, 20000000, 5, "round"},
        {"ARM load/store loop", CODE + 0x200, 10000000, 5, "round"},
        {"ARM loop calling translated code", CODE + 0x300, 200000, 3, "call"},
    };
    for (const Loop &l : loops) measure(ctx, l);
    return 0;
}
