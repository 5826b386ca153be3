// The actor manager's per-frame step over 64 live actors of the actor-world
// fixture, translated: the registry swap, every actor's update (gravity, its
// body sphere in the world and its registration; every eighth also asks who
// hit it), the frame-end deletion scan, the scene and draw passes to fake
// slots. Host microseconds per frame.
#include <chrono>
#include <cstdio>
#define ACTOR_WORLD_CORE_ONLY
#include "../tests/actor_world_fixture.h"

int main() {
    main_ram = arena_main_ram();
    cpu_reset();
    sched_reset();
    dispatch_reset();
    function_table_use(&guest_function_table);
    cpu_ctx->r[13] = 0x02300000;
    program_data::sine_table();

    using namespace actor_world;
    World world;
    world.record = false;
    world.init(true);
    const u32 a = world.add_class("BNCA"), b = world.add_class("BNCB");
    world.make_manager(96, 256);
    const u32 sphere = SCRATCH + 0x400;
    u32 queries_hit = 0;
    auto update = [&](u32 self, u32) -> u32 {
        guest_call(actor_apply_gravity, {self});
        guest_call(actor_shape_world, {self, sphere});
        const u32 slot = mem_read32(self + AB_SLOT);
        guest_call(actor_shape_register, {world.manager, slot, sphere});
        if ((slot & 7) == 0) queries_hit += guest_call(actor_find_overlapping, {world.manager, slot, 0, 0}) != 0;
        return 0;
    };
    world.on(a, 6, update);
    world.on(b, 6, update);
    for (int i = 0; i < 64; i++) {
        if (world.spawn(fourcc(i & 1 ? "BNCB" : "BNCA"), i * 4096, 0, 0) < 0) {
            printf("spawn %d failed\n", i);
            return 1;
        }
    }
    const int frames = 2000;
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) world.frame();
    auto t1 = std::chrono::steady_clock::now();
    if (mem_read16(world.manager + AM_LIVE) != 64) {
        printf("unexpected live count %u\n", mem_read16(world.manager + AM_LIVE));
        return 1;
    }
    printf("actor world frame, 64 live actors        %8.2f us per frame (%u hit queries answered)\n",
           std::chrono::duration<double, std::micro>(t1 - t0).count() / frames, queries_hit);
    return 0;
}
