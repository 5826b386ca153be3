// Throughput of the texture filters on one core (output pixels a second) and
// the time one texture_upscale call takes for typical texture sizes, which is
// the stall a newly seen texture adds to the frame that uploads it. Prints
// numbers; asserts nothing.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>
#include "upscale.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A texture-like picture: blocks of a small palette with some noise and a
// transparent region, so every filter meets edges, flats and alpha.
std::vector<u32> picture(int w, int h) {
    std::mt19937 rng(7);
    const u32 palette[6] = {0xFF000000, 0xFFFFFFFF, 0xFF3060C0, 0xFFC03020, 0xFF20A040, 0x00808080};
    std::vector<u32> px((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u32 p = palette[((x / 5) ^ (y / 3) ^ ((x + y) / 7)) % 6];
            if (rng() % 8 == 0) p ^= rng() & 0x00070707;
            px[(size_t)y * w + x] = p;
        }
    return px;
}

template <typename F>
double rate(F run, double out_pixels) {
    double best = 1e9;
    for (int rep = 0; rep < 5; rep++) {
        const double t0 = now();
        run();
        best = std::min(best, now() - t0);
    }
    return out_pixels / best / 1e6;
}

}  // namespace

int main() {
    const int w = 512, h = 512;
    const auto src = picture(w, h);
    std::vector<u32> dst((size_t)w * h * 16);
    std::printf("filter throughput, %dx%d source, one core (Mpix/s of output):\n", w, h);
    for (int s = 2; s <= 4; s++)
        std::printf("  xBR %dx   %8.1f\n", s,
                    rate([&] { xbr_upscale(src.data(), dst.data(), w, h, s); }, (double)w * h * s * s));
    std::printf("  hq2x     %8.1f\n", rate([&] { hq2x_upscale(src.data(), dst.data(), w, h); }, (double)w * h * 4));
    std::printf("  hq3x     %8.1f\n", rate([&] { hq3x_upscale(src.data(), dst.data(), w, h); }, (double)w * h * 9));
    std::printf("  hq4x     %8.1f\n", rate([&] { hq4x_upscale(src.data(), dst.data(), w, h); }, (double)w * h * 16));

    std::printf("texture_upscale per call (ms), the stall of one new texture:\n  size     ");
    for (int f = 2; f <= 7; f++) std::printf("  filter %d", f);
    std::printf("\n");
    for (int size : {32, 64, 128, 256, 512}) {
        std::vector<u8> texels((size_t)size * size * 4);
        const auto px = picture(size, size);
        for (size_t i = 0; i < px.size(); i++) {
            texels[i * 4 + 0] = (px[i] >> 19) & 31;
            texels[i * 4 + 1] = (px[i] >> 11) & 31;
            texels[i * 4 + 2] = (px[i] >> 3) & 31;
            texels[i * 4 + 3] = (px[i] >> 27) & 31;
        }
        std::printf("  %4dx%-4d", size, size);
        for (int f = 2; f <= 7; f++) {
            u8 *out;
            int ow, oh;
            double best = 1e9;
            for (int rep = 0; rep < 3; rep++) {
                const double t0 = now();
                texture_upscale(f, texels.data(), size, size, 1, &out, &ow, &oh);
                best = std::min(best, now() - t0);
            }
            std::printf("  %8.2f", best * 1e3);
        }
        std::printf("\n");
    }
    std::printf("(a frame at 59.8 Hz lasts 16.7 ms)\n");
    return 0;
}
