// Costs of the 2D side: both engines at line widths 256, 512 and 768, the
// edge analysis, the HUD extension, a widened frame with four layer passes,
// and hd_compose_picture at S = 2, 4 and 8. Each thread count runs in a
// child process of its own, since the pool takes its size once
// (QM_RTHREADS). Prints numbers; asserts nothing.
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include "engine2d.h"
#include "raster.h"
#include "render_pool.h"
#include "runtime.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void put16(u8 *p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// A busy scene on both engines: four text backgrounds (one of 256 colours),
// 3D on engine A's BG0, 64 visible objects of 16 to 64 pixels, a window and
// alpha blending; a HUD bar at the bottom and corner objects.
void scene() {
    std::mt19937 rng(42);
    machine.io9[0x240] = 0x81;
    machine.io9[0x241] = 0x82;
    machine.io9[0x242] = 0x84;
    machine.io9[0x243] = 0x84;
    vram_map_rebuild();
    for (int b = 0; b < 4; b++)
        for (int i = 0; i < 0x20000; i++) machine.vram[b][i] = (u8)rng();
    for (int i = 0; i < 0x800; i++) machine.palette[i] = (u8)rng();
    for (int e = 0; e < 2; e++) {
        u8 *io = machine.io9 + (e ? 0x400 : 0);
        const u32 dispcnt = 0x00013F10u | (e == 0 ? 8u : 0u);
        memcpy(io, &dispcnt, 4);
        for (int n = 0; n < 4; n++) put16(io + 8 + 2 * n, (u16)(n | (8 + 2 * n) << 8 | (n == 2 ? 0x80 : 0) | 1 << 2));
        for (int n = 0; n < 4; n++) put16(io + 0x10 + 4 * n, (u16)(n * 37));
        put16(io + 0x40, 0x20E0);
        put16(io + 0x44, 0x10B0);
        put16(io + 0x48, 0x3F3F);
        put16(io + 0x4A, 0x001F);
        put16(io + 0x50, 0x3F41);
        put16(io + 0x52, 0x0A06);
        u8 *oam = machine.oam + (e ? 0x400 : 0);
        for (int i = 0; i < 128; i++) put16(oam + 8 * i, 0x0200);
        for (int i = 0; i < 48; i++) {
            put16(oam + 8 * i, (u16)(rng() % 192 | (rng() % 2) << 14));
            put16(oam + 8 * i + 2, (u16)(rng() % 256 | (1 + rng() % 3) << 14));
            put16(oam + 8 * i + 4, (u16)(rng() % 512 | (rng() % 4) << 10 | (rng() % 16) << 12));
        }
        for (int k = 0; k < 16; k++) {  // the bar
            put16(oam + 8 * (48 + k), 176);
            put16(oam + 8 * (48 + k) + 2, (u16)(16 * k | 1 << 14));
            put16(oam + 8 * (48 + k) + 4, 5 << 12 | 40);
        }
    }
    for (int i = 0; i < 256 * 192; i++) {
        native_picture[i] = (u16)(rng() | 0x8000);
        native_alpha[i] = (u8)(rng() % 32);
    }
}

template <typename F> double per_call_ms(F f, int rounds) {
    f();
    const double t0 = now();
    for (int i = 0; i < rounds; i++) f();
    return (now() - t0) * 1000.0 / rounds;
}

void child(int threads) {
    std::vector<u8> ram(MAIN_RAM_SIZE);
    main_ram = ram.data();
    scene();
    wide_reset();
    std::vector<u32> out(192 * WIDE_LINE_MAX);
    std::vector<u8> mask(192 * WIDE_LINE_MAX);
    printf("threads %2d:", threads);
    for (int width : {256, 512, 768}) {
        const int E = (width - 256) / 2;
        render_options.line_width = width;
        render_options.extra = E;
        render_options.mask_target = mask.data();
        const double ms = per_call_ms(
            [&] {
                for (int e = 0; e < 2; e++) {
                    wide_column_map_build(e, E);
                    engine_render(e, out.data(), width);
                }
            },
            40);
        printf("  both engines %d %.3f ms", width, ms);
    }
    render_options = RenderOptions{31, 0, 0, 0, 256, 0, 0, nullptr};
    // The widened frame as the composition draws it: analysis, HUD, both
    // engines at 768 and four layer passes (two wide, two native).
    std::vector<std::vector<u32>> targets(4, std::vector<u32>(192 * WIDE_LINE_MAX));
    for (int i = 0; i < 4; i++)
        layer_requests[i] = LayerPassRequest{i & 1, i < 2 ? 16 : 15, i < 2 ? 1 : 0, i & 1, 0, targets[i].data(), 0, 0, 0};
    layer_request_count = 4;
    wide_extra_set(256);
    const double frame_ms = per_call_ms([] { frame_compose(); }, 40);
    printf("  | widened frame + 4 passes %.3f ms", frame_ms);
    // What the pool can give on this machine: the same amount of plain
    // arithmetic split the same way, with nothing shared between items.
    static volatile u32 sink;
    const double kernel_ms = per_call_ms(
        [] {
            parallel_for(
                [](void *, int i, int) {
                    u32 h = (u32)i;
                    for (int k = 0; k < 160000; k++) h = h * 2654435761u + (u32)k;
                    sink = h;
                },
                nullptr, 64);
        },
        20);
    printf("  | plain kernel %.3f ms\n", kernel_ms);
    if (threads != 16 && threads != 1) return;
    std::vector<u32> picture(256 * 192);
    for (int i = 0; i < 256 * 192; i++) picture[i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
    std::vector<u8> pmask(256 * 192);
    for (int i = 0; i < 256 * 192; i += 7) pmask[i] = 1;
    const double analyse = per_call_ms([&] { wide_edge_analyse(0, picture.data(), pmask.data()); }, 20);
    const double hud = per_call_ms([] { wide_hud_extend(0, 256); }, 200);
    printf("            edge analysis %.3f ms, HUD extension %.4f ms\n", analyse, hud);
    // hd_compose_picture: a native frame's marks over an S x S 3D output.
    wide_extra_set(0);
    layer_request_count = 0;
    frame_compose();
    std::vector<u16> colour((size_t)RASTER_STRIDE * RASTER_LINES, 0x801F);
    std::vector<u8> alpha((size_t)RASTER_STRIDE * RASTER_LINES, 17);
    hd_parity_previous = 0;
    printf("           ");
    for (int S : {2, 4, 8}) {
        hd_output[0] = HdOutput{colour.data(), alpha.data(), S, 256 * S, 0, 0};
        int w, h, s;
        const double ms = per_call_ms([&] { hd_compose_picture(&w, &h, &s); }, 10);
        printf(" hd_compose_picture S=%d %.3f ms", S, ms);
    }
    printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    log_level = -1;
    if (argc > 1) {
        child(atoi(argv[1]));
        return 0;
    }
    for (int threads : {1, 4, 16}) {
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            char value[8];
            snprintf(value, sizeof value, "%d", threads);
            setenv("QM_RTHREADS", value, 1);
            execl("/proc/self/exe", argv[0], value, (char *)nullptr);
            _exit(127);
        }
        int status;
        waitpid(pid, &status, 0);
    }
    return 0;
}
