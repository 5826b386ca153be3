// actor_map_collide on the hand-built map of the collision tests: an actor
// moving into the corner of two walls and onto the floor, translated, in
// host nanoseconds per call. The common-engine routines it reaches are the
// tests' host stand-ins.
#include <chrono>
#include <cstdio>
#include "guest.h"
#include "runtime.h"
#include "../tests/coll_map_fixture.h"

int main() {
    main_ram = arena_main_ram();
    cpu_reset();
    sched_reset();
    dispatch_reset();
    function_table_use(&guest_function_table);
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x02300000;
    coll_fixture::setup();

    using coll_fixture::U;
    const u32 actor = 0x02102000;
    auto put = [](u32 a, i32 x, i32 y, i32 z) {
        mem_write32(a, (u32)x);
        mem_write32(a + 4, (u32)y);
        mem_write32(a + 8, (u32)z);
    };
    mem_write32(actor + 8, 5);
    mem_write32(actor + 108, 10);
    put(actor + 140, 0, U, 0);
    mem_write32(actor + 152, U);
    mem_write16(actor + 156, 0x53);
    mem_write8(actor + 158, 1);

    const int n = 200000;
    u32 contacts = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        put(actor + 72, 9 * U + U / 2, -U / 4, 11 * U + U / 2);
        put(actor + 84, 9 * U + U / 4, 0, 11 * U + U / 4);
        ctx->r[0] = actor;
        ctx->r[1] = 0;
        ctx->r[14] = 0x02000000;
        actor_map_collide(ctx);
        contacts += ctx->r[0];
    }
    auto t1 = std::chrono::steady_clock::now();
    if (contacts != (u32)n || (i32)mem_read32(actor + 72) != 9 * U) {
        printf("unexpected result: %u contacts, x %d\n", contacts, (i32)mem_read32(actor + 72));
        return 1;
    }
    printf("actor_map_collide (two walls and a floor) %7.1f ns per call\n",
           std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
    return 0;
}
