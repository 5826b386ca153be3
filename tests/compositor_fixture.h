// Shared helpers for the canvas tests: a fresh canvas per test with the
// dirty bookkeeping in a known state, a picture hash and an optional PNG
// dump (QM_TEST_PNG_DIR) for looking at what was drawn.
#pragma once
#include <cstdlib>
#include <string>
#include "compositor.h"
#include "png.h"

inline void canvas_fresh(int w, int h) {
    canvas_resize(w, h);
    dirty_recording = 0;
    dirty_table_empty(&dirty_pending);
    dirty_table_empty(&dirty_shown);
}

inline u64 canvas_hash() {
    u64 h = 1469598103934665603ull;
    const size_t n = (size_t)canvas.width * canvas.height;
    for (size_t i = 0; i < n; i++) {
        h ^= canvas.pixels[i];
        h *= 1099511628211ull;
    }
    return h;
}

inline void canvas_dump(const char *name) {
    const char *dir = getenv("QM_TEST_PNG_DIR");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name + ".png";
    png_write(path.c_str(), canvas.pixels, canvas.width, canvas.height, 1);
}

inline u32 px(int x, int y) { return canvas.pixels[(size_t)y * canvas.width + x]; }
