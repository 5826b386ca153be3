// Host time of one frame of a particle manager holding 256 live particles:
// the scene's step pass and draw pass over one emitter (16 billboards a
// frame, each living 17 steps and gone at the end of its last, so 256 are
// drawn every frame; with scale, colour and alpha animations and
// gravity), translated, every geometry word going to the emulated 3D engine.
#include <chrono>
#include <cstdio>
#include <cstring>
#include "guest.h"
#include "runtime.h"
#include "../tests/particle_scene.h"

using namespace particle_scene;

int main() {
    memset(&machine, 0, sizeof machine);
    memset(dtcm_mem, 0, sizeof dtcm_mem);
    main_ram = arena_main_ram();
    memset(main_ram, 0, MAIN_RAM_SIZE);
    cpu_reset();
    sched_reset();
    dispatch_reset();
    dispatch_clear_host();
    function_table_use(&guest_function_table);
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x02300000;
    install(ctx);
    set_view();
    mem_write32(RANDOM, 0x2545F491);

    ParticleEffect e;
    e.set_flags(1 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 24);
    e.h32(16, 16 << 12).h32(20, 0x3000).h16(36, 4096);
    e.h16(38, 0x03FF).h32(40, 0x300).h32(44, 0x100).h32(48, 0x1000).h16(52, 0x1000);
    e.h16(66, 16).h32(68, 32 | 0 << 8 | 16 << 16).h32(72, 1 | 31 << 8 | 120 << 16);
    auto put = [](u8 *p, int off, u32 v, int bytes) {
        for (int i = 0; i < bytes; i++) p[off + i] = (u8)(v >> (8 * i));
    };
    put(e.scale, 0, 0x800, 2), put(e.scale, 2, 0x1800, 2), put(e.scale, 4, 0x400, 2), put(e.scale, 6, 64, 1),
        put(e.scale, 7, 192, 1);
    put(e.color, 0, 0x7FFF, 2), put(e.color, 2, 0x001F, 2), put(e.color, 4, 30, 1), put(e.color, 5, 120, 1),
        put(e.color, 6, 220, 1), put(e.color, 8, 4, 2);
    put(e.alpha, 0, 10 | 31 << 5, 2), put(e.alpha, 2, 40, 1), put(e.alpha, 4, 30, 1), put(e.alpha, 5, 180, 1);
    put(e.behaviour[0], 2, (u16)-40, 2);
    std::vector<u8> image(64, 0x1B);
    const u32 mgr = make_manager(ctx, particle_file({e}, {{2u | 1u << 4 | 1u << 8, image, std::vector<u8>(8, 0x55)}}),
                                 2, 272);
    emit_at(ctx, mgr, 0, 0, 0, 0);
    // The set-up's stand-ins are done with: direct calls go straight to the
    // translated routines again.
    dispatch_clear_host();

    auto frame = [&] {
        step_all(ctx, MGR_WORD);
        draw_all(ctx, MGR_WORD, VIEW);
    };
    for (int i = 0; i < 17; i++) frame();  // until the pool is full
    const u32 emitter = mem_read32(mgr + 4);
    const u32 live = mem_read32(emitter + 12);

    const int runs = 50, frames = 60;
    using clock = std::chrono::steady_clock;
    double step_us = 0, draw_us = 0;
    for (int r = 0; r < runs; r++)
        for (int f = 0; f < frames; f++) {
            const auto t0 = clock::now();
            step_all(ctx, MGR_WORD);
            const auto t1 = clock::now();
            draw_all(ctx, MGR_WORD, VIEW);
            const auto t2 = clock::now();
            step_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
            draw_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
        }
    const double n = runs * frames;
    printf("particles: %u live, %.2f us per frame: step %.2f, draw %.2f (the 3D engine included) (%d runs of %d "
           "frames)\n",
           live, (step_us + draw_us) / n, step_us / n, draw_us / n, runs, frames);
    return 0;
}
