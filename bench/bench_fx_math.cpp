// Host cost of two translated fixed-point routines the game calls per
// actor and per frame: a 4x3 matrix product and a vector normalisation
// (which goes through the emulated divider and square-root unit).
#include <chrono>
#include <cstdio>
#include "guest.h"
#include "runtime.h"

template <class F>
static double ns_per_call(int n, F f) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) f(i);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

int main() {
    main_ram = arena_main_ram();
    cpu_reset();
    sched_reset();
    dispatch_reset();
    function_table_use(&guest_function_table);
    CpuContext *ctx = cpu_ctx;
    ctx->r[13] = 0x02300000;

    const u32 a = 0x02100000, b = 0x02100040, out = 0x02100080, v = 0x021000C0;
    const i32 ma[12] = {4000, 200, -90, -210, 3990, 35, 80, -40, 4090, 12345, -678, 91011};
    const i32 mb[12] = {2896, 0, -2896, 0, 4096, 0, 2896, 0, 2896, -5000, 600, 70000};
    for (u32 i = 0; i < 12; i++) {
        mem_write32(a + 4 * i, (u32)ma[i]);
        mem_write32(b + 4 * i, (u32)mb[i]);
    }

    const int n = 2000000;
    const double concat = ns_per_call(n, [&](int) {
        ctx->r[0] = a;
        ctx->r[1] = b;
        ctx->r[2] = out;
        ctx->r[14] = 0x02000000;
        mtx_concat43(ctx);
    });
    const double normalize = ns_per_call(n, [&](int i) {
        mem_write32(v + 0, (u32)(12288 + (i & 255)));
        mem_write32(v + 4, (u32)(-16384 + (i & 127)));
        mem_write32(v + 8, 4096);
        ctx->r[0] = v;
        ctx->r[1] = v;
        ctx->r[14] = 0x02000000;
        vec_normalize(ctx);
    });
    printf("mtx_concat43   %7.1f ns per call\n", concat);
    printf("vec_normalize  %7.1f ns per call\n", normalize);
    return 0;
}
