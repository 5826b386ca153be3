// The host frame step's own cost with the window open (run under Xvfb):
// events, the frame's sound into the audio queue, the two screens uploaded
// and presented; pacing is kept from waiting so only the work is timed.
//   xvfb-run -a build/bench/bench_host_step            (OpenGL)
//   QM_GLSHOW=0 xvfb-run -a build/bench/bench_host_step (SDL's renderer)
#include <cstdio>
#include <cstdlib>
#include "cmdline.h"
#include "engine2d.h"
#include "frontend.h"
#include "png.h"
#include "runtime.h"
#include "settings.h"
#include "spu.h"

int main() {
    if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    main_ram = arena_main_ram();
    control_mode = 1;  // no settings file, no vertical sync
    frontend_init(0);
    if (headless) {
        fprintf(stderr, "no window (run under xvfb-run)\n");
        return 1;
    }
    frame_compose();  // the two screens' pictures exist
    const char *names[] = {"Focus", "Stacked", "Side by side"};
    for (int layout = 0; layout < 3; layout++) {
        settings_values.layout = layout;
        const int frames = 600;
        double total = 0, worst = 0;
        for (int f = 0; f < frames; f++) {
            // One frame of sound: 32,728 / 59.8261 stereo frames.
            sound_ring.write_count += 547;
            pacing_deadline = 0;  // a late deadline restarts: no wait
            const double t0 = host_seconds();
            frontend_frame();
            const double t = host_seconds() - t0;
            total += t;
            if (t > worst) worst = t;
        }
        printf("%-13s %s: %.3f ms a frame on average, %.3f ms at worst (%d frames)\n", names[layout],
               gl_presentation ? "OpenGL" : "SDL renderer", total * 1000 / frames, worst * 1000, frames);
    }
    frontend_shutdown();
    return 0;
}
