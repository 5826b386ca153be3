// Costs of the 3D engine on the processor: geometry and polygon set-up of
// 2,048 polygons, raster_frame at 1x to 4x (band time and the passes after
// the bands apart), pool dispatch and texture-key throughput. Each thread
// count runs in a child process of its own, since the pool takes its size
// once (QM_RTHREADS). Prints numbers; asserts nothing.
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "raster.h"
#include "render_pool.h"
#include "runtime.h"
#include "texture.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::vector<u8> image(512 * 1024), palette(128 * 1024);

// A scene of 2,048 polygons: quads and triangles over the whole screen,
// about four deep, a third textured, a quarter translucent.

// The scene's command stream, built once so that only the engine is timed.
struct Command {
    int code;
    u32 p[4];
};
std::vector<Command> stream;

void send(int code, std::initializer_list<u32> params) {
    Command c = {code, {}};
    int i = 0;
    for (u32 v : params) c.p[i++] = v;
    stream.push_back(c);
}

void scene_run() {
    for (const Command &c : stream) gx_command(c.code, c.p);
}

void scene_commands() {
    u32 seed = 99;
    auto rnd = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % (u32)n);
    };
    // Identity projection: clip = (x, y, z, 4096); the polygons spread over
    // the screen with a little perspective from a w row in the position matrix.
    send(0x10, {0});
    send(0x15, {});
    send(0x10, {2});
    for (int k = 0; k < 2048; k++) {
        const int x = rnd(8192) - 4096, y = rnd(8192) - 4096, z = rnd(8000) - 4000;
        const int size = 150 + rnd(450);  // about 5 to 20 pixels across
        const u32 alpha = rnd(4) == 0 ? 10 + rnd(20) : 31;
        send(0x29, {alpha << 16 | (u32)rnd(64) << 24 | 0xC0 | (u32)(rnd(2) << 15)});
        send(0x2A, {rnd(3) == 0 ? (u32)(1 + rnd(7)) << 26 | 3u << 20 | 3u << 23 | (u32)rnd(0x1000) : 0});
        send(0x2B, {(u32)rnd(0x100)});
        send(0x15, {});
        send(0x1C, {(u32)x, (u32)y, (u32)z});
        send(0x40, {(u32)(k & 1)});
        send(0x20, {(u32)rnd(0x8000)});
        const int n = (k & 1) ? 4 : 3;
        const i16 vx[4] = {0, (i16)size, (i16)size, 0}, vy[4] = {0, 0, (i16)size, (i16)size};
        for (int i = 0; i < n; i++) {
            send(0x22, {(u32)(vx[i] / 8) | (u32)(vy[i] / 8) << 16});
            send(0x23, {(u32)(u16)vx[i] | (u32)(u16)vy[i] << 16, (u32)(u16)(i * 40)});
        }
    }
}

void child(int threads) {
    const int got = render_threads_start();
    for (int i = 0; i < TEX_IMAGE_PAGES; i++) tex_image_pages[i] = image.data() + i * 0x4000;
    for (int i = 0; i < TEX_PALETTE_PAGES; i++) tex_palette_pages[i] = palette.data() + i * 0x4000;
    for (size_t i = 0; i < image.size(); i++) image[i] = (u8)(i * 131 + (i >> 7));
    for (size_t i = 0; i < palette.size(); i++) palette[i] = (u8)(i * 17);
    gx = gx_state_initial();
    gx_reg_write(0x04000354, 0x7FFF, 2);
    gx_reg_write(0x04000350, 0x001F0000 | 0x2108, 4);

    // Geometry and set-up
    const int reps = 20;
    double geo = 1e9;
    for (int r = 0; r < reps; r++) {
        gx.list_index = 0;
        poly_lists[0].poly_count = poly_lists[0].vertex_count = 0;
        if (stream.empty()) scene_commands();
        const double t0 = now();
        scene_run();
        geo = std::min(geo, now() - t0);
    }
    const PolygonList &list = poly_lists[0];
    std::vector<const PolygonRecord *> order;
    for (int i = 0; i < list.poly_count; i++) order.push_back(&list.records[i]);
    if (threads == 1) {
        printf("geometry+setup: %.3f ms for 2048 polygons (%d stored, %d vertices)\n", geo * 1000, list.poly_count,
               list.vertex_count);
        // The drawing order and the rasteriser's preparation: a whole frame
        // render less its band and post passes.
        double order_best = 1e9;
        for (int r = 0; r < reps; r++) {
            gx.list_index = 1;  // draw list 0
            const double t0 = now();
            gx_frame_render();
            const double t = now() - t0;
            double band, post;
            raster_last_times(&band, &post);
            order_best = std::min(order_best, t - band - post);
        }
        gx.list_index = 0;
        // The frame render mapped the (empty) texture memory of the machine.
        for (int i = 0; i < TEX_IMAGE_PAGES; i++) tex_image_pages[i] = image.data() + i * 0x4000;
        for (int i = 0; i < TEX_PALETTE_PAGES; i++) tex_palette_pages[i] = palette.data() + i * 0x4000;
        printf("drawing order+preparation: %.3f ms\n", order_best * 1000);
    }

    for (int S = 1; S <= 4; S++) {
        std::vector<PolygonRecord> scaled(order.size());
        std::vector<const PolygonRecord *> sorder;
        for (size_t i = 0; i < order.size(); i++) {
            scaled[i] = *order[i];
            for (auto &v : scaled[i].v) v.sx *= (float)S, v.sy *= (float)S;
            scaled[i].top_y *= (float)S;
            scaled[i].bottom_y *= (float)S;
            sorder.push_back(&scaled[i]);
        }
        double best_total = 1e9, best_band = 0, best_post = 0;
        for (int r = 0; r < (S == 1 ? 30 : 10); r++) {
            const double t0 = now();
            raster_frame_bands(sorder.data(), (int)sorder.size(), 0x00BF, S, 0, got);
            const double t = now() - t0;
            double band, post;
            raster_last_times(&band, &post);
            if (t < best_total) best_total = t, best_band = band, best_post = post;
        }
        printf("raster_frame S=%d threads=%2d: %.3f ms (bands %.3f ms, post %.3f ms)\n", S, got, best_total * 1000,
               best_band * 1000, best_post * 1000);
    }

    // Pool dispatch: an empty item per thread.
    const int n = 20000;
    const double t0 = now();
    for (int i = 0; i < n; i++) parallel_for([](void *, int, int) {}, nullptr, got);
    printf("pool dispatch threads=%2d: %.2f us per job\n", got, (now() - t0) / n * 1e6);

    if (threads == 1) {
        // Texture key: a 256 x 256 texture of 256 colours.
        const u32 P = 4u << 26 | 5u << 20 | 5u << 23;
        const int keys = 2000;
        volatile u64 sink = 0;
        const double k0 = now();
        for (int i = 0; i < keys; i++) sink = sink + tex_key_params(P + (u32)(i & 7), 0);
        const double secs = now() - k0;
        printf("tex_key: %.1f MB/s (%.1f us per 64 KiB texture)\n", keys * 65536.0 / secs / 1e6, secs / keys * 1e6);
    }
}

}  // namespace

int main(int argc, char **argv) {
    log_level = -1;
    if (argc > 1) {
        child(atoi(argv[1]));
        return 0;
    }
    for (int threads : {1, 2, 4, 8, 16}) {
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
