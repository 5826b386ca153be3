// Text of the PC interface in the cartridge font: plain lines, lines with
// colour switch codes, and large outlined titles. Scaled glyphs are
// resampled once per quarter-pixel phase and kept in a direct-mapped cache.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "compositor.h"

GlyphCacheEntry glyph_cache[GLYPH_CACHE_SLOTS];
TitleTextEntry title_cache[TITLE_CACHE_SLOTS];

namespace {

unsigned title_next;  // round-robin slot, 3 bits

inline void mark(int x0, int y0, int x1, int y1) {
    if (dirty_recording && !dirty_full_redraw) dirty_mark(x0, y0, x1, y1);
}

}  // namespace

float text_scale_snap(float s) {
    if (s < 1.5f) return s;
    const float r = std::floor(s + 0.5f);
    return std::fabs(r - s) <= 0.18f * s ? r : s;
}

GlyphCacheEntry *glyph_cache_get(u32 code, const GlyphBitmap *glyph, float scale, float x, float y) {
    const int xp = (int)((x - std::floor(x)) * 4) & 3, yp = (int)((y - std::floor(y)) * 4) & 3;
    const u32 slot = (code * 0x9E3779B1u ^ (u32)(i32)(977 * scale) ^ (u32)(7919 * yp + 131 * xp)) & 0xFFF;
    GlyphCacheEntry &e = glyph_cache[slot];
    if (e.valid && e.code == (i32)code && e.scale == scale && e.x_phase == xp && e.y_phase == yp) return &e;
    const int W = (int)std::ceil(glyph->cell_width * scale + xp / 4.0f) + 1;
    const int H = (int)std::ceil(glyph->cell_height * scale + yp / 4.0f) + 1;
    if (W <= 0 || H <= 0) return nullptr;
    u8 *buf = (u8 *)calloc((size_t)W * H, 1);
    if (!buf) return nullptr;
    const int cw = std::min(glyph->cell_width, 32), ch = std::min(glyph->cell_height, 32);
    auto src = [&](int sx, int sy) -> float {
        if (sx < 0 || sy < 0 || sx >= cw || sy >= ch) return 0;
        return glyph->coverage[sy][sx];
    };
    for (int row = 0; row < H; row++) {
        const float v = ((float)row + 0.5f - yp / 4.0f) / scale - 0.5f;
        const int v0 = (int)std::floor(v);
        const float fv = v - (float)v0;
        for (int col = 0; col < W; col++) {
            const float u = ((float)col + 0.5f - xp / 4.0f) / scale - 0.5f;
            const int u0 = (int)std::floor(u);
            const float fu = u - (float)u0;
            const float sum = src(u0, v0) * (1 - fu) * (1 - fv) + src(u0 + 1, v0) * fu * (1 - fv) +
                              src(u0, v0 + 1) * (1 - fu) * fv + src(u0 + 1, v0 + 1) * fu * fv;
            buf[row * W + col] = (u8)std::min(255, (int)(sum + 0.5f));
        }
    }
    free(e.coverage);
    e.code = (i32)code;
    e.scale = scale;
    e.x_phase = (u8)xp;
    e.y_phase = (u8)yp;
    e.width = W;
    e.height = H;
    e.coverage = buf;
    e.valid = 1;
    return &e;
}

float text_draw(float x, float y, float scale, const char *text, u32 colour, int opacity) {
    const float s = text_scale_snap(scale);
    if (s != scale) {
        x = std::floor(x + 0.5f);
        y = std::floor(y + 7 * (scale - s) + 0.5f);
    }
    if (!text || !*text) return 0;
    float pen = x;
    GlyphBitmap g;
    const u32 c = colour | 0xFF000000u;
    while (*text) {
        const u32 code = utf8_next(&text);
        if (!font_glyph(code, &g)) {
            pen += 6 * s;
            continue;
        }
        const float gx = pen + s * (float)g.left;
        const GlyphCacheEntry *e = glyph_cache_get(code, &g, s, gx, y);
        if (e && canvas.pixels) {
            canvas_settle();
            const int X = (int)std::floor(gx), Y = (int)std::floor(y);
            mark(X, Y, X + e->width, Y + e->height);
            for (int r = 0; r < e->height; r++) {
                const int py = Y + r;
                if (py < 0 || py >= canvas.height) continue;
                u32 *row = canvas.pixels + (size_t)py * canvas.width;
                for (int k = 0; k < e->width; k++) {
                    const int px = X + k;
                    const int cov = e->coverage[r * e->width + k];
                    if (!cov || px < 0 || px >= canvas.width) continue;
                    const int t = cov * opacity;
                    if (t < 255) continue;
                    row[px] = pixel_lerp(row[px], c, std::min(t / 255, 256));
                }
            }
        }
        pen += s * (float)g.advance;
    }
    return pen - x;
}

int rich_text_draw(float x, float y, float scale, const char *text, int draw) {
    u32 colour = 0xFF2A241Au;
    char run[256];
    int n = 0;
    float width = 0;
    auto flush = [&]() {
        if (!n) return;
        run[n] = 0;
        if (draw)
            width += text_draw(x + width, y, scale, run, colour, 256);
        else
            width += (float)text_width(run) * text_scale_snap(scale);
        n = 0;
    };
    const u8 *p = (const u8 *)(text ? text : "");
    for (;;) {
        const u8 b = *p;
        const bool code = b == 0x01 && p[1] != 0;
        if (b == 0 || b == 0x0A || code) {
            flush();
            if (!code) return (int)std::ceil(width);
            colour = p[1] == '0' ? 0xFF2A241Au : 0xFFC8281Eu;
            p += 2;
            continue;
        }
        run[n++] = (char)b;
        p++;
        if (n == 255) flush();
    }
}

void title_text_draw(float x, float y, float scale, const char *text, u32 top, u32 bottom, u32 outline_colour,
                     float d, int opacity) {
    if (!text) return;
    const float s = text_scale_snap(scale);
    const int g = (int)std::ceil(d);
    const int o = g + 2;
    const int w = (int)std::ceil((float)text_width(text) * s);
    const int BW = w + 2 * o + 2;
    const int BH = 2 * o + (int)std::ceil(16 * scale) + 2;
    if (BH - 1 > 1023 || BW - 1 > 4095 || BW <= 0 || BH <= 0) return;
    TitleTextEntry *e = nullptr;
    for (TitleTextEntry &t : title_cache)
        if (t.fill && strncmp(t.text, text, 63) == 0 && t.scale == scale && t.outline == d && t.width == BW &&
            t.height == BH) {
            e = &t;
            break;
        }
    if (!e) {
        u8 *fill = (u8 *)calloc((size_t)BW * BH, 1), *edge = (u8 *)calloc((size_t)BW * BH, 1);
        if (!fill || !edge) {
            free(fill);
            free(edge);
            return;
        }
        float pen = (float)o;
        GlyphBitmap gl;
        for (const char *p = text; *p;) {
            const u32 code = utf8_next(&p);
            if (!font_glyph(code, &gl)) {
                pen += 6 * s;
                continue;
            }
            const float gx = (float)gl.left * s + pen;
            const GlyphCacheEntry *ge = glyph_cache_get(code, &gl, s, gx, (float)o);
            if (ge) {
                const int X = (int)std::floor(gx);
                for (int r = 0; r < ge->height; r++)
                    for (int k = 0; k < ge->width; k++) {
                        const int px = X + k, py = o + r;
                        if (px < 0 || py < 0 || px >= BW || py >= BH) continue;
                        u8 &dst = fill[py * BW + px];
                        dst = std::max(dst, ge->coverage[r * ge->width + k]);
                    }
            }
            pen += (float)gl.advance * s;
        }
        for (int py = 0; py < BH; py++)
            for (int px = 0; px < BW; px++) {
                int best = 0;
                for (int dy = -g; dy <= g && best <= 254; dy++)
                    for (int dx = -g; dx <= g && best <= 254; dx++) {
                        const int qx = px + dx, qy = py + dy;
                        if (qx < 0 || qy < 0 || qx >= BW || qy >= BH) continue;
                        const float dist = std::sqrt((float)(dx * dx + dy * dy)) - d;
                        if (dist > 1) continue;
                        const float weight = dist > 0 ? 1 - dist : 1;
                        best = std::max(best, (int)(weight * fill[qy * BW + qx]));
                    }
                edge[py * BW + px] = (u8)std::min(best, 255);
            }
        e = &title_cache[title_next];
        title_next = (title_next + 1) & 7;
        free(e->fill);
        free(e->edge);
        snprintf(e->text, sizeof e->text, "%.63s", text);
        e->scale = scale;
        e->outline = d;
        e->width = BW;
        e->height = BH;
        e->fill = fill;
        e->edge = edge;
    }
    if (!canvas.pixels) return;
    canvas_settle();
    const int X = (int)std::floor(x), Y = (int)std::floor(y);
    const int v = (int)std::ceil(0.9f * d);
    mark(X, Y, X + 2 * g + w + v + 7, Y + v + BH + 1);
    auto pass = [&](const u8 *buf, int ox, int oy, int kind) {
        for (int r = 0; r < BH; r++) {
            const int py = oy + r;
            if (py < 0 || py >= canvas.height) continue;
            u32 c = outline_colour;
            if (kind == 0) c = 0xFF000000u;
            if (kind == 2) {
                const float t = std::clamp((float)(r - g - 2) / (16 * scale), 0.0f, 1.0f);
                auto ch = [&](int sh) {
                    const float a = (float)((top >> sh) & 0xFF), b = (float)((bottom >> sh) & 0xFF);
                    return (u32)(int)(a + (b - a) * t) << sh;
                };
                c = 0xFF000000u | ch(16) | ch(8) | ch(0);
            }
            u32 *row = canvas.pixels + (size_t)py * canvas.width;
            for (int k = 0; k < BW; k++) {
                const int px = ox + k;
                const int m = buf[r * BW + k];
                if (!m || px < 0 || px >= canvas.width) continue;
                int a = std::min(m * opacity / 255, 256);
                if (kind == 0) a = std::min(a * 90 / 256, 256);
                if (a > 0) row[px] = pixel_lerp(row[px], c, a);
            }
        }
    };
    pass(e->edge, X + v + 1, Y + v + 1, 0);
    pass(e->edge, X, Y, 1);
    pass(e->fill, X, Y, 2);
}
