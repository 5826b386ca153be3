// The first full-canvas picture of a frame handed to the presenter instead
// of being resampled into the canvas (split presentation), the composition
// of the canvas over it when a whole picture is needed, and the blurred
// backdrop of menus.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "compositor.h"
#include "frontend.h"
#include "settings.h"

PendingBackground pending_background;
int backdrop_immediate;

namespace {
u32 *compose_buf;
size_t compose_words;
u32 backdrop[24 * 32];
}  // namespace

int split_on() {
    static const bool forced = getenv("QM_SPLIT") != nullptr;
    return forced || split_presentation;
}

void background_or_blit(const u32 *pixels, int w, int h, float dx, float dy, float dw, float dh) {
    if (split_on() && !pending_background.pending) {
        pending_background = {1, 0, 0, pixels, w, h, dx, dy, dw, dh};
        return;
    }
    sprite_draw(pixels, w, 0, 0, w, h, dx, dy, dw, dh, 256, 0, 0, 0);
}

const u32 *canvas_over_background() {
    canvas_settle();
    const PendingBackground &b = pending_background;
    if (!canvas.pixels || !b.pending || !b.pixels) return canvas.pixels;
    const size_t n = (size_t)canvas.width * canvas.height;
    if (compose_words < n) {
        u32 *grown = (u32 *)realloc(compose_buf, n * sizeof(u32));
        if (!grown) return canvas.pixels;
        compose_buf = grown;
        compose_words = n;
    }
    std::fill(compose_buf, compose_buf + n, 0xFF000000u);
    u32 *const saved = canvas.pixels;
    const int recording = dirty_recording;
    canvas.pixels = compose_buf;
    dirty_recording = 0;
    sprite_draw(b.pixels, b.width, 0, 0, b.width, b.height, b.x, b.y, b.w, b.h, 256, 0, 0, 0);
    canvas.pixels = saved;
    dirty_recording = recording;
    for (size_t i = 0; i < n; i++) {
        const u32 c = saved[i], a0 = c >> 24;
        if (a0 == 255) {
            compose_buf[i] = c;
        } else if (a0) {
            const u32 a = a0 + (a0 >> 7), bg = compose_buf[i];
            auto ch = [&](int s) { return std::min(255u, ((c >> s) & 0xFF) + ((((bg >> s) & 0xFF) * (256 - a)) >> 8)); };
            compose_buf[i] = 0xFF000000u | ch(16) << 16 | ch(8) << 8 | ch(0);
        }
    }
    return compose_buf;
}

const u32 *background_compose() {
    canvas_settle();
    // A refresh needs the renderer's latest picture; without one the canvas
    // is all there is.
    if (pending_background.pending && pending_background.refresh && !pending_background.pixels) return canvas.pixels;
    return canvas_over_background();
}

void background_flatten() {
    canvas_settle();
    if (!pending_background.pending) return;
    const u32 *pic = background_compose();
    if (pic && pic != canvas.pixels) memcpy(canvas.pixels, pic, (size_t)canvas.width * canvas.height * sizeof(u32));
    if (dirty_recording) dirty_full_redraw = 1;
    pending_background.pending = 0;
}

void backdrop_blur(const u32 *pixels, int w, int h, int darken) {
    if (!pixels || w <= 0 || h <= 0) return;
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 32; c++) {
            u32 sr = 0, sg = 0, sb = 0, n = 0;
            for (int y = r * h / 24; y < (r + 1) * h / 24; y += 2)
                for (int x = c * w / 32; x < (c + 1) * w / 32; x += 2) {
                    const u32 p = pixels[(size_t)y * w + x];
                    sr += p >> 16 & 0xFF;
                    sg += p >> 8 & 0xFF;
                    sb += p & 0xFF;
                    n++;
                }
            const u32 k = (u32)std::clamp(256 - darken, 0, 256);
            if (n) {
                sr = sr / n * k >> 8;
                sg = sg / n * k >> 8;
                sb = sb / n * k >> 8;
            }
            backdrop[r * 32 + c] = 0xFF000000u | sr << 16 | sg << 8 | sb;
        }
    const float W = (float)canvas.width + 1, H = (float)canvas.height + 1;
    if (backdrop_immediate) {
        sprite_draw(backdrop, 32, 0, 0, 32, 24, 0, 0, W, H, 256, 0, 0, 0);
        return;
    }
    const int was_pending = pending_background.pending;
    background_or_blit(backdrop, 32, 24, 0, 0, W, H);
    if (!was_pending && pending_background.pending) pending_background.backdrop = 1;
}

float corner_map_height_fraction() {
    static const float sizes[5] = {0.22f, 0.28f, 0.34f, 0.42f, 0.5f};
    return sizes[std::clamp((int)settings_values.corner_map_size, 0, 4)];
}

float corner_map_y(float H) { return H * (scene_is("sea") ? 0.035f : 0.185f); }

float corner_map_x(float width) {
    const float H = (float)canvas.height, W = (float)canvas.width;
    float x = W - width - 0.025f * H;
    if (scene_is("sea") && (corner_map_height_fraction() + 0.035f) * H > 0.44f * H) x -= 0.21f * H;
    return x;
}
