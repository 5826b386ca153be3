// The canvas primitives at window sizes: a screen picture scaled to a
// 1920 x 1080 canvas (bilinear, integer nearest, rounded), the start-of-frame
// clear, and a line of text. The workers count comes from QM_RTHREADS.
// Prints milliseconds per call; asserts nothing.
#include <chrono>
#include <cstdio>
#include <vector>
#include "compositor.h"
#include "render_pool.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

template <typename F>
void run(const char *name, int reps, F f) {
    f();
    const double t0 = now();
    for (int i = 0; i < reps; i++) f();
    printf("%-34s %8.3f ms\n", name, (now() - t0) * 1000 / reps);
}

}  // namespace

int main() {
    printf("render threads: %d\n", render_threads_start());
    canvas_resize(1920, 1080);
    std::vector<u32> screen(256 * 192);
    for (int i = 0; i < 256 * 192; i++) screen[i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
    run("clear opaque", 200, [] { canvas_clear(0); });
    run("blit 256x192 -> 1440x1080 bilinear", 100,
        [&] { sprite_draw(screen.data(), 256, 0, 0, 256, 192, 240, 0, 1440, 1080, 256, 0, 0, 0); });
    run("blit 256x192 -> 1280x960 nearest", 100,
        [&] { sprite_draw(screen.data(), 256, 0, 0, 256, 192, 320, 60, 1280, 960, 256, 0, 0, 0); });
    run("blit 256x192 -> 700x525 rounded", 200,
        [&] { sprite_draw(screen.data(), 256, 0, 0, 256, 192, 100, 100, 700, 525, 256, 24, 0, 0); });
    run("rounded panel 800x600 at 200", 200, [] { fill_rect(100, 100, 800, 600, 0xFF1B1D24u, 200, 20); });
    run("focus frame 400x60", 500, [] { focus_frame(300, 300, 400, 60, 2); });
    run("text 40 chars scale 2", 500,
        [] { text_draw(50, 50, 2.0f, "The quick brown fox jumps over the dog.", 0xFFFFFFFFu, 255); });
    return 0;
}
