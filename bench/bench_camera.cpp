// One camera frame of a manager in a follow-style mode, translated, in host
// microseconds per frame: the holder's frame call, the mode's steps around
// the easing of distance, offsets, angles, field of view and target, the
// orbit view build and the frustum planes. The routines outside the camera
// (history, shake, visible ground, the map's camera) are the camera
// fixture's stand-ins.
#include <chrono>
#include <cstdio>
#include "guest.h"
#include "runtime.h"
#include "../tests/camera_fixture.h"

int main() {
    main_ram = arena_main_ram();
    cpu_reset();
    sched_reset();
    dispatch_reset();
    function_table_use(&guest_function_table);
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x02300000;
    using namespace camera_fixture;
    setup();
    // The follow mode's step: its target goal on the player.
    set_mode_slot(0, 3, stub(1, [](CpuContext *c) {
                      const u32 m = mem_read32(c->r[0] + 4);
                      for (u32 i = 0; i < 3; i++) mem_write32(m + TARGET_GOAL + 4 * i, mem_read32(PLAYER_POS + 4 * i));
                  }));
    script.default_mode[0] = 16;  // record 16 names mode object 0
    ctx->r[0] = HOLDER;
    ctx->r[14] = 0x02000000;
    camera_holder_reset_both(ctx);

    const int n = 100000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        put_vec(PLAYER_POS, 0x3000 + 0x40 * (i & 1023), 0, -0x2000);
        ctx->r[0] = HOLDER;
        ctx->r[1] = 0;
        ctx->r[2] = 0;
        ctx->r[14] = 0x02000000;
        camera_holder_frame_update(ctx);
    }
    auto t1 = std::chrono::steady_clock::now();
    if (mem_read32(MANAGER0 + ACTIVE) != 0 || rd(MANAGER0 + MODE_FRAMES) != 300 || rd(MANAGER0 + PLANES + 8) == 0) {
        printf("unexpected camera state: active %u, frames %d\n", mem_read32(MANAGER0 + ACTIVE),
               rd(MANAGER0 + MODE_FRAMES));
        return 1;
    }
    printf("camera frame (follow-style mode, translated) %7.2f us per frame\n",
           std::chrono::duration<double, std::micro>(t1 - t0).count() / n);
    return 0;
}
