// Texture upscale entry: texel conversion, transparent-texel fill, the
// filter call and conversion back. Not reentrant: one caller, the renderer.
#include <cstdlib>
#include <cstring>
#include "render_pool.h"
#include "upscale.h"

namespace {

u32 *source_buf;
size_t source_cap;  // pixels
u32 *filtered_buf;
size_t filtered_cap;  // pixels
u8 *result_buf;
size_t result_cap;  // bytes
int idle_frames;

// Frees and allocates exactly what is needed when the block is too small.
template <typename T>
int grow(T *&buf, size_t &cap, size_t need) {
    if (cap >= need) return 1;
    std::free(buf);
    buf = (T *)std::malloc(need * sizeof(T));
    if (!buf) {
        cap = 0;
        return 0;
    }
    cap = need;
    return 1;
}

// Gives transparent pixels the average colour of their visible 3x3
// neighbours, in two passes, so that filters blending across the border of
// a transparent area do not pull in arbitrary colours.
void fill_transparent(u32 *px, int width, int height) {
    const size_t n = (size_t)width * height;
    u8 *known = (u8 *)std::malloc(n), *next = (u8 *)std::malloc(n);
    if (!known || !next) {
        std::free(known);
        std::free(next);
        return;
    }
    for (size_t i = 0; i < n; i++) known[i] = (px[i] >> 24) != 0;
    for (int pass = 0; pass < 2; pass++) {
        std::memcpy(next, known, n);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                const size_t i = (size_t)y * width + x;
                if (known[i]) continue;
                u32 r = 0, g = 0, b = 0, count = 0;
                for (int dy = -1; dy <= 1; dy++) {
                    const int yy = y + dy;
                    if (yy < 0 || yy >= height) continue;
                    for (int dx = -1; dx <= 1; dx++) {
                        const int xx = x + dx;
                        if (xx < 0 || xx >= width) continue;
                        const size_t j = (size_t)yy * width + xx;
                        if (!known[j]) continue;
                        r += (px[j] >> 16) & 0xFF;
                        g += (px[j] >> 8) & 0xFF;
                        b += px[j] & 0xFF;
                        count++;
                    }
                }
                if (!count) continue;
                px[i] = ((r / count) << 16) | ((g / count) << 8) | (b / count);
                next[i] = 1;
            }
        }
        std::memcpy(known, next, n);
    }
    std::free(known);
    std::free(next);
}

struct Bands {
    int filter, scale, width, height;
};

void run_band(void *data, int item, int items) {
    const Bands &b = *(const Bands *)data;
    const int y0 = (int)((i64)b.height * item / items), y1 = (int)((i64)b.height * (item + 1) / items);
    if (b.filter <= 4) xbr_upscale_band(source_buf, filtered_buf, b.width, b.height, b.scale, y0, y1);
    else hqx_upscale_band(b.scale, source_buf, filtered_buf, b.width, b.height, y0, y1);
}

}  // namespace

int texture_filter_scale(int filter) {
    switch (filter) {
    case 2: case 5: return 2;
    case 3: case 6: return 3;
    case 4: case 7: return 4;
    default: return 1;
    }
}

int texture_upscale(int filter, const u8 *texels, int width, int height, int binary_alpha,
                    u8 **out_texels, int *out_width, int *out_height) {
    if ((unsigned)filter - 2u > 5u) return 0;
    const int s = texture_filter_scale(filter);
    if (width <= 0 || height <= 0 || !texels) return 0;
    idle_frames = 0;
    const size_t n = (size_t)width * height, big = n * s * s;
    if (!grow(source_buf, source_cap, n)) return 0;
    if (!grow(filtered_buf, filtered_cap, big)) return 0;

    int any_clear = 0;
    for (size_t i = 0; i < n; i++) {
        const u8 *t = texels + i * 4;
        const u32 r = t[0] * 255u / 31, g = t[1] * 255u / 31, b = t[2] * 255u / 31;
        u32 a;
        if (t[3] > 30) a = 255;
        else if (t[3] == 0) a = 0, any_clear = 1;
        else a = t[3] * 255u / 31;
        source_buf[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    if (any_clear) fill_transparent(source_buf, width, height);

    if (big >= UPSCALE_PARALLEL_PIXELS && height >= 8) {
        // Each band writes only its own output rows; the order of the work
        // does not change the result.
        Bands bands{filter, s, width, height};
        parallel_for(run_band, &bands, height < 64 ? height / 4 : 16);
    } else switch (filter) {
    case 2: case 3: case 4: xbr_upscale(source_buf, filtered_buf, width, height, s); break;
    case 5: hq2x_upscale_rows(source_buf, (u32)width * 4, filtered_buf, (u32)width * 8, width, height); break;
    case 6: hq3x_upscale_rows(source_buf, (u32)width * 4, filtered_buf, (u32)width * 12, width, height); break;
    default: hq4x_upscale_rows(source_buf, (u32)width * 4, filtered_buf, (u32)width * 16, width, height); break;
    }

    if (!grow(result_buf, result_cap, big * 4)) return 0;
    for (size_t i = 0; i < big; i++) {
        const u32 p = filtered_buf[i];
        u8 *o = result_buf + i * 4;
        o[0] = (u8)((((p >> 16) & 0xFF) * 31 + 127) / 255);
        o[1] = (u8)((((p >> 8) & 0xFF) * 31 + 127) / 255);
        o[2] = (u8)(((p & 0xFF) * 31 + 127) / 255);
        const u32 a = p >> 24;
        o[3] = binary_alpha ? (a >= 128 ? 31 : 0) : (u8)((a * 31 + 127) / 255);
    }
    *out_texels = result_buf;
    *out_width = width * s;
    *out_height = height * s;
    return 1;
}

void texture_upscale_release() {
    std::free(source_buf);
    std::free(filtered_buf);
    std::free(result_buf);
    source_buf = filtered_buf = nullptr;
    result_buf = nullptr;
    source_cap = filtered_cap = result_cap = 0;
    idle_frames = 0;
}

void texture_upscale_idle_tick() {
    if (!source_buf && !filtered_buf && !result_buf) return;
    if (++idle_frames >= UPSCALE_IDLE_FRAMES) texture_upscale_release();
}

size_t texture_upscale_held_bytes() { return source_cap * 4 + filtered_cap * 4 + result_cap; }
