// Cost of a dispatch lookup: the common case (one candidate whose first
// words match), a miss, and an address shared by several overlays.
#include <chrono>
#include <cstdio>
#include <vector>
#include "runtime.h"

static void nothing(CpuContext *) {}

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
    // A table shaped like the real one: ~24,600 functions over main and the
    // overlays, with some addresses shared by several overlays.
    std::vector<GuestFunctionRecord> recs;
    static FunctionTable table = guest_function_table;
    for (u32 i = 0; i < 20000; i++) {
        GuestFunctionRecord r{};
        r.module = 0;
        r.guest_address = 0x02000000 + i * 64;
        r.host_function = nothing;
        r.first_words[0] = r.first_words[1] = i;
        mem_write32(r.guest_address, i);
        mem_write32(r.guest_address + 4, i);
        recs.push_back(r);
    }
    for (u32 ov = 3; ov < 8; ov++)
        for (u32 i = 0; i < 900; i++) {
            GuestFunctionRecord r{};
            r.module = ov;
            r.guest_address = 0x02200000 + i * 64;
            r.host_function = nothing;
            r.first_words[0] = ov;
            recs.push_back(r);
        }
    for (u32 i = 0; i < 900; i++) mem_write32(0x02200000 + i * 64, 5);
    table.records = recs.data();
    table.record_count = (u32)recs.size();
    function_table_use(&table);

    const int n = 20000000;
    volatile const void *sink;
    double hot = ns_per_call(n, [&](int i) { sink = dispatch_lookup(0x02000000 + (u32)(i & 63) * 64 * 97); });
    double one = ns_per_call(n, [&](int i) { sink = dispatch_lookup(0x02000000 + (u32)(i % 20000) * 64); });
    double miss = ns_per_call(n, [&](int i) { sink = dispatch_lookup(0x02000020 + (u32)(i % 20000) * 64); });
    double shared = ns_per_call(n / 10, [&](int i) { sink = dispatch_lookup(0x02200000 + (u32)(i % 900) * 64); });
    CpuContext *ctx = cpu_ctx;
    double call = ns_per_call(n, [&](int i) {
        ctx->r[14] = 0x02100000;
        rt_call(ctx, 0x02000000 + (u32)(i % 20000) * 64);
    });
    (void)sink;
    printf("dispatch_lookup, one candidate, 64 hot addresses: %.2f ns\n", hot);
    printf("dispatch_lookup, one candidate, 20,000 addresses: %.2f ns\n", one);
    printf("dispatch_lookup, no function:     %.2f ns\n", miss);
    printf("dispatch_lookup, 5 overlays:      %.2f ns\n", shared);
    printf("rt_call, one candidate:           %.2f ns\n", call);
    return 0;
}
