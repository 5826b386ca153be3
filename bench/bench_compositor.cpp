// One compositor frame at 1920 x 1080 from synthetic screens: the field
// with its corner map (ordinary and split presentation), the tiled menu and
// the side-by-side menus. The workers count comes from QM_RTHREADS.
// Prints milliseconds per frame; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstring>
#include "compositor.h"
#include "compositor_views.h"
#include "engine2d.h"
#include "frontend.h"
#include "guest.h"
#include "render_pool.h"
#include "runtime.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void run(const char *name, int reps) {
    for (int i = 0; i < 3; i++) compositor_frame();
    const double t0 = now();
    for (int i = 0; i < reps; i++) {
        for (int k = 0; k < layer_request_count; k++) {
            layer_requests[k].done = 1;
            layer_requests[k].result_width = 256;
        }
        compositor_frame();
    }
    printf("compositor_frame %-28s %8.3f ms  (view %s)\n", name, (now() - t0) * 1000 / reps, view_name_get());
}

void fill(u32 *p, u32 seed) {
    for (int i = 0; i < 256 * 192; i++) p[i] = 0xFF000000u | (((u32)i * 2654435761u >> 8) ^ seed);
}

}  // namespace

int main() {
    printf("render threads: %d\n", render_threads_start());
    memset(&machine, 0, sizeof machine);
    main_ram = arena_main_ram();
    cpu_reset();
    canvas_resize(1920, 1080);
    screenshot_native();
    fill(const_cast<u32 *>(screen_picture_native(0)), 0x123456);
    for (int k : {LAYER_UPPER_FULL, LAYER_LOWER_FULL, LAYER_A_2D, LAYER_B_FULL, LAYER_BACK0, LAYER_BACK1, LAYER_FRONT0,
                  LAYER_FRONT1, LAYER_OBJ})
        fill(layer_picture(k), (u32)k * 0x10101);

    // Field: engine A below with 3D, adventure, play mode 1.
    mem_write16(0x04000304, 0);
    mem_write32(0x04000000, 0x1F08);
    mem_write32(0x027E0618, 2);
    mem_write32(0x027E077C, 1);
    split_presentation = 0;
    run("field, ordinary", 200);
    split_presentation = 1;
    run("field, split", 200);
    split_presentation = 0;
    // Menus without 3D; mode 31 asks for the menu layers and tiles them.
    mem_write32(0x04000000, 0x1F00);
    run("menus side by side", 100);
    mem_write32(0x027E077C, 31);
    mem_write32(0x04001000, 0x1F00);  // the upper screen's engine shows its backgrounds too
    run("menu tiled", 100);
    return 0;
}
