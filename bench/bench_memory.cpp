// Cost of the guest memory accessors on their hot paths: 32-bit reads and
// writes of main memory and DTCM, plus main-memory writes with the write
// watch on (the slow path every main-memory write takes then).
#include <chrono>
#include <cstdio>
#include <vector>
#include "runtime.h"

static const u32 CALLS = 50000000;

template <typename Body> static void time_it(const char *name, Body body) {
    body(CALLS / 10);  // warm up caches and branch predictors
    auto start = std::chrono::steady_clock::now();
    u32 sink = body(CALLS);
    auto end = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(end - start).count() / CALLS;
    printf("%-32s %6.2f ns per call  (%08x)\n", name, ns, sink);
}

int main() {
    std::vector<u8> ram(MAIN_RAM_SIZE);
    main_ram = ram.data();
    dtcm_base = 0x027E0000;
    mem_watch_set(0);

    for (u32 i = 0; i < MAIN_RAM_SIZE; i++) ram[i] = (u8)(i * 13 + 7);
    for (u32 i = 0; i < DTCM_SIZE; i++) dtcm_mem[i] = (u8)(i * 11 + 3);

    // Addresses walk a 64 KiB window (16 KiB for DTCM) in odd word steps, so
    // the loads do not sit on one cache line.
    time_it("mem_read32 main memory", [](u32 n) {
        u32 sum = 0, a = 0;
        for (u32 i = 0; i < n; i++) {
            sum += mem_read32(0x02000000 + (a & 0xFFFC));
            a += 36;
        }
        return sum;
    });
    time_it("mem_write32 main memory", [](u32 n) {
        u32 a = 0;
        for (u32 i = 0; i < n; i++) {
            mem_write32(0x02000000 + (a & 0xFFFC), i);
            a += 36;
        }
        return mem_read32(0x02000000);
    });
    time_it("mem_read32 DTCM", [](u32 n) {
        u32 sum = 0, a = 0;
        for (u32 i = 0; i < n; i++) {
            sum += mem_read32(0x027E0000 + (a & 0x3FFC));
            a += 36;
        }
        return sum;
    });
    time_it("mem_write32 DTCM", [](u32 n) {
        u32 a = 0;
        for (u32 i = 0; i < n; i++) {
            mem_write32(0x027E0000 + (a & 0x3FFC), i);
            a += 36;
        }
        return mem_read32(0x027E0000);
    });
    mem_watch_set(0x023FFFFC);  // never hit below
    time_it("mem_write32 main, watch on", [](u32 n) {
        u32 a = 0;
        for (u32 i = 0; i < n; i++) {
            mem_write32(0x02000000 + (a & 0xFFFC), i);
            a += 36;
        }
        return mem_read32(0x02000000);
    });
    mem_watch_set(0);
    return 0;
}
