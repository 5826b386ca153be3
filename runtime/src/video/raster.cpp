// The software rasteriser. A pass clears and draws horizontal bands on the
// render workers (each band owns its lines of every plane), then runs the
// passes after drawing (edge marking, fog, anti-aliasing, output) in bands
// again: they read only the neighbours' ids and depths, which these passes
// never change, so the picture does not depend on the band count.
#include "raster.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "control.h"
#include "log.h"
#include "png.h"
#include "render_pool.h"
#include "scheduler.h"
#include "settings.h"
#include "texture.h"

RasterBuffers raster_buffers;
u16 native_picture[256 * 192];
u8 native_alpha[256 * 192];
u16 native_wide[192 * NATIVE_WIDE_MAX];
u8 native_wide_alpha[192 * NATIVE_WIDE_MAX];
i32 raster_last_extra;
HdOutput hd_output[2];
QM_STATE i32 hd_parity, hd_parity_previous;
QM_STATE u64 hd_frames_drawn;
u64 hd_last_use_frame;

// Stand-ins of frame statistics.
void frame_time_add(int category, double seconds);

namespace {

struct Prepared {
    const PolygonRecord *r;
    int n;
    float x[CLIP_MAX], y[CLIP_MAX], z[CLIP_MAX], iw[CLIP_MAX];
    float cw[3][CLIP_MAX], sw[CLIP_MAX], tw[CLIP_MAX];
    int y0, y1;    // lines of the main span
    int ya0, ya1;  // lines drawn (wider with anti-aliasing)
    u32 attr;
    int mode, alpha, id, format;
    bool wire, aa, shadow_mask, shadow, after_mask;
    // Anti-aliasing edge equations: e(x, y) = a x + b y + c, inside > 0.
    float ea[CLIP_MAX], eb[CLIP_MAX], ec[CLIP_MAX];
    bool tie[CLIP_MAX];
    const ReplacementPicture *picture;
};

struct Pass {
    const PolygonRecord *const *order;
    int count;
    u32 d;
    int S, W, H, extra;
    Prepared *polys;
    // Register values
    u16 clear_colour;
    u8 clear_alpha, clear_id, clear_flags;
    u32 clear_depth;
    u16 edge_colour[8];
    u8 alpha_ref;
    u16 fog_colour;
    u8 fog_alpha;
    u32 fog_offset;
    u8 fog_table[32];
    u16 toon[32];
    bool edge_on;
    u16 *out_colour;  // output plane (stride RASTER_STRIDE or NATIVE_WIDE_MAX)
    u8 *out_alpha;
    int out_stride;
};

Prepared *prepared;
PolygonRecord *scaled;  // records of the software high-resolution pass
u16 edge_colour_copy[8];

int hd_scale_env = -1;  // QM_HDSCALE, read once
int hdprof = -1;
int noaa = -1, noedge = -1;
double hd_avg_ms;
int hd_slow;
double prof_band, prof_post, prof_gpu;
int prof_frames, prof_gpu_frames;
double last_band_seconds, last_post_seconds;

int env_flag(int &cache, const char *name) {
    if (cache < 0) cache = getenv(name) ? 1 : 0;
    return cache;
}

bool planes_ensure(int lines) {
    RasterBuffers &b = raster_buffers;
    if (b.lines >= lines) return true;
    const size_t px = (size_t)RASTER_STRIDE * lines;
    void *p[11] = {calloc(px, 2), calloc(px, 2), calloc(px, 1), calloc(px, 1), calloc(px, 4), calloc(px, 4),
                   calloc(px, 1), calloc(px, 1), calloc(px, 1), calloc(px, 1), calloc(px, 1)};
    for (void *q : p)
        if (!q) {
            for (void *f : p) free(f);
            return false;
        }
    free(b.colour), free(b.colour2), free(b.alpha), free(b.alpha2), free(b.depth), free(b.depth2);
    free(b.opaque_id), free(b.trans_id), free(b.flags), free(b.coverage), free(b.stencil);
    b.colour = (u16 *)p[0];
    b.colour2 = (u16 *)p[1];
    b.alpha = (u8 *)p[2];
    b.alpha2 = (u8 *)p[3];
    b.depth = (u32 *)p[4];
    b.depth2 = (u32 *)p[5];
    b.opaque_id = (u8 *)p[6];
    b.trans_id = (u8 *)p[7];
    b.flags = (u8 *)p[8];
    b.coverage = (u8 *)p[9];
    b.stencil = (u8 *)p[10];
    b.lines = lines;
    return true;
}

bool hd_output_ensure(HdOutput &o) {
    if (o.colour) return true;
    o.colour = (u16 *)calloc((size_t)RASTER_STRIDE * RASTER_LINES, 2);
    o.alpha = (u8 *)calloc((size_t)RASTER_STRIDE * RASTER_LINES, 1);
    if (o.colour && o.alpha) return true;
    free(o.colour);
    free(o.alpha);
    o.colour = nullptr;
    o.alpha = nullptr;
    return false;
}

inline int widen(int c) { return 2 * c + (c > 0 ? 1 : 0); }

typedef float v4 __attribute__((vector_size(16)));

// Pixel and line numbers from positions, kept far inside the int range
// (and NaN as 0), so no record can make a conversion undefined.
inline int to_pixel(float f) {
    if (!(f == f)) return 0;
    return (int)std::clamp(f, -1.0e9f, 1.0e9f);
}
inline int iceil(float f) { return to_pixel(std::ceil(f)); }
inline int ifloor(float f) { return to_pixel(std::floor(f)); }

// ---- Preparation ----

void prepare(Pass &p) {
    for (int k = 0; k < p.count; k++) {
        Prepared &q = p.polys[k];
        const PolygonRecord *r = p.order[k];
        q.r = r;
        q.n = std::clamp(r->count, 0, (int)CLIP_MAX);
        q.attr = r->attr;
        q.mode = (r->attr >> 4) & 3;
        q.alpha = (r->attr >> 16) & 31;
        q.wire = q.alpha == 0;
        if (q.wire) q.alpha = 31;
        q.id = (r->attr >> 24) & 63;
        q.format = (p.d & 1) ? (r->texparam >> 26) & 7 : 0;
        q.shadow_mask = q.mode == 3 && q.id == 0;
        q.shadow = q.mode == 3 && q.id != 0;
        q.after_mask = k > 0 && p.polys[k - 1].shadow_mask;
        q.picture = (const ReplacementPicture *)(uintptr_t)r->replacement;
        float area = 0;
        for (int i = 0; i < q.n; i++) {
            const ClipVertex &v = r->v[i];
            q.x[i] = v.sx;
            q.y[i] = v.sy;
            const float iw = 1.0f / (float)(v.w < 1 ? 1 : v.w);
            q.iw[i] = iw;
            q.z[i] = v.depth;
            q.cw[0][i] = (float)v.r * iw;
            q.cw[1][i] = (float)v.g * iw;
            q.cw[2][i] = (float)v.b * iw;
            q.sw[i] = (float)v.s * iw;
            q.tw[i] = (float)v.t * iw;
        }
        for (int i = 0; i < q.n; i++) {
            const int j = (i + 1) % q.n;
            area += q.x[i] * q.y[j] - q.x[j] * q.y[i];
        }
        const float top = r->top_y, bottom = r->bottom_y;
        q.y0 = std::max(0, iceil(top - 0.5f));
        q.y1 = std::min(p.H, iceil(bottom - 0.5f));
        if (!(top == top) || !(bottom == bottom) || q.n < 3) q.y0 = q.y1 = 0;
        q.aa = (p.d & 0x10) && ((r->attr >> 16) & 31) == 31 && q.mode != 3 && !env_flag(noaa, "QM_NOAA") &&
               area != 0 && q.n >= 3;
        q.ya0 = q.y0;
        q.ya1 = q.y1;
        if (q.aa) {
            q.ya0 = std::max(0, ifloor(top));
            q.ya1 = std::min(p.H, iceil(bottom));
            const float sign = area > 0 ? 1.0f : -1.0f;
            for (int i = 0; i < q.n; i++) {
                const int j = (i + 1) % q.n;
                float sx = q.x[i], sy = q.y[i], ex = q.x[j], ey = q.y[j];
                // inside positive: e = (ex - sx)(py - sy) - (ey - sy)(px - sx), times the winding
                q.ea[i] = -(ey - sy) * sign;
                q.eb[i] = (ex - sx) * sign;
                q.ec[i] = ((ey - sy) * sx - (ex - sx) * sy) * sign;
                if (sign < 0) {
                    std::swap(sx, ex);
                    std::swap(sy, ey);
                }
                q.tie[i] = !(ey < sy || (ey == sy && ex < sx));
            }
        }
    }
}

// Crossing of the outline with the height ys: ends with interpolants.
struct Ends {
    float xl, xr;
    float zl, zr, iwl, iwr, cl[3], cr[3], sl, sr, tl, tr;
};

bool crossings(const Prepared &q, float ys, Ends &e) {
    bool have = false;
    for (int i = 0; i < q.n; i++) {
        const int j = (i + 1) % q.n;
        const float ya = q.y[i], yb = q.y[j];
        if (!((ya <= ys && yb > ys) || (yb <= ys && ya > ys))) continue;
        const float f = (ys - ya) / (yb - ya);
        const float x = q.x[i] + (q.x[j] - q.x[i]) * f;
        auto lerp = [f](float a, float b) { return a + (b - a) * f; };
        if (!have || x < e.xl) {
            e.xl = x;
            e.zl = lerp(q.z[i], q.z[j]);
            e.iwl = lerp(q.iw[i], q.iw[j]);
            for (int c = 0; c < 3; c++) e.cl[c] = lerp(q.cw[c][i], q.cw[c][j]);
            e.sl = lerp(q.sw[i], q.sw[j]);
            e.tl = lerp(q.tw[i], q.tw[j]);
        }
        if (!have || x > e.xr) {
            e.xr = x;
            e.zr = lerp(q.z[i], q.z[j]);
            e.iwr = lerp(q.iw[i], q.iw[j]);
            for (int c = 0; c < 3; c++) e.cr[c] = lerp(q.cw[c][i], q.cw[c][j]);
            e.sr = lerp(q.sw[i], q.sw[j]);
            e.tr = lerp(q.tw[i], q.tw[j]);
        }
        have = true;
    }
    return have;
}

bool span_at(const Prepared &q, float ys, int *x0, int *x1) {
    float lo = 0, hi = 0;
    bool have = false;
    for (int i = 0; i < q.n; i++) {
        const int j = (i + 1) % q.n;
        const float ya = q.y[i], yb = q.y[j];
        if (!((ya <= ys && yb > ys) || (yb <= ys && ya > ys))) continue;
        const float x = q.x[i] + (q.x[j] - q.x[i]) * ((ys - ya) / (yb - ya));
        if (!have || x < lo) lo = x;
        if (!have || x > hi) hi = x;
        have = true;
    }
    if (!have) return false;
    *x0 = iceil(lo - 0.5f);
    *x1 = std::max(iceil(hi - 0.5f), *x0 + 1);
    return true;
}

// Samples at (x + (i + 0.5) / 4, y + (j + 0.5) / 4) inside every edge (one
// exactly on an edge counts only with its tie flag); a row of four samples
// at a time, each lane the same float arithmetic as on its own.
int aa_coverage(const Prepared &q, int x, int y) {
    typedef int vi4 __attribute__((vector_size(16)));
    const v4 px = (float)x + v4{0.125f, 0.375f, 0.625f, 0.875f};
    int n = 0;
    for (int j = 0; j < 4; j++) {
        const float py = (float)y + ((float)j + 0.5f) / 4.0f;
        vi4 inside = {-1, -1, -1, -1};
        for (int k = 0; k < q.n; k++) {
            const v4 e = q.ea[k] * px + q.eb[k] * py + q.ec[k];
            const vi4 tie = q.tie[k] ? vi4{-1, -1, -1, -1} : vi4{0, 0, 0, 0};
            inside &= (e > 0.0f) | ((e == 0.0f) & tie);
        }
        n -= inside[0] + inside[1] + inside[2] + inside[3];
    }
    return n;
}

// ---- Drawing ----

struct Pixel {
    int x;
    int coverage;  // 31 full
    bool partial, edge;
};

void draw_line(const Pass &p, const Prepared &q, int y, bool main_line) {
    const int S = p.S;
    float ys = (float)y + 0.5f;
    const float top = q.r->top_y, bottom = q.r->bottom_y;
    if (ys < top) ys = top + 0.001f;
    if (ys > bottom) ys = bottom - 0.001f;
    Ends e = {};
    if (!crossings(q, ys, e)) return;
    int xs = iceil(e.xl - 0.5f);
    int xe = std::max(iceil(e.xr - 0.5f), xs + 1);
    if (!main_line) xe = xs;

    // Edge pixels: outside [in0, in1) on this line.
    int in0 = INT32_MIN, in1 = INT32_MAX;
    const bool edges = (p.d & 0x30) != 0;
    if (edges) {
        if (main_line && y - q.y0 >= S && (q.y1 - 1) - y >= S) {
            in0 = xs + S;
            in1 = xe - S;
            int a0, a1;
            if (span_at(q, (float)y + 0.5f - (float)S, &a0, &a1)) {
                in0 = std::max(in0, a0 + S - 1);
                in1 = std::min(in1, a1 - S + 1);
            } else {
                in1 = in0;
            }
            if (span_at(q, (float)y + 0.5f + (float)S, &a0, &a1)) {
                in0 = std::max(in0, a0 + S - 1);
                in1 = std::min(in1, a1 - S + 1);
            } else {
                in1 = in0;
            }
        } else {
            in0 = in1 = 0;
            in1 = INT32_MIN;
        }
    }

    // Drawn span and coverage.
    int dx0 = xs, dx1 = xe;  // [dx0, dx1)
    int full0 = xs, full1 = xe;
    if (q.aa) {
        float a = INFINITY, c = -INFINITY, b = -INFINITY, ee = INFINITY;
        const float hs[2] = {(float)y + 0.0001f, (float)y + 0.9999f};
        for (float h : hs) {
            float lo = INFINITY, hi = -INFINITY;
            for (int i = 0; i < q.n; i++) {
                const int j = (i + 1) % q.n;
                const float ya = q.y[i], yb = q.y[j];
                if (ya == yb) continue;
                if ((ya < h && yb < h) || (ya > h && yb > h)) continue;
                const float x = q.x[i] + (q.x[j] - q.x[i]) * ((h - ya) / (yb - ya));
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            if (lo <= hi) {
                a = std::min(a, lo);
                c = std::max(c, hi);
                b = std::max(b, lo);
                ee = std::min(ee, hi);
            }
        }
        for (int i = 0; i < q.n; i++)
            if (q.y[i] >= (float)y && q.y[i] <= (float)y + 1) {
                a = std::min(a, q.x[i]);
                c = std::max(c, q.x[i]);
                b = std::max(b, q.x[i]);
                ee = std::min(ee, q.x[i]);
            }
        if (!(a <= c)) return;
        dx0 = ifloor(a);
        dx1 = iceil(c);
        if (main_line) {
            full0 = std::max(iceil(b), xs);
            full1 = std::min(ifloor(ee), xe);
        } else {
            full0 = full1 = 0;
        }
    }
    const int x_begin = std::max(dx0, 0), x_end = std::min(dx1, p.W);
    if (x_begin >= x_end) return;

    RasterBuffers &B = raster_buffers;
    const size_t row = (size_t)y * RASTER_STRIDE;
    const u32 A = q.attr;
    const float span = e.xr - e.xl;
    const bool wbuf = q.r->wbuffer != 0;
    const bool first_last_line = q.wire && (y == q.y0 || y == q.y1 - 1);
    const int tex_w = 8 << ((q.r->texparam >> 20) & 7), tex_h = 8 << ((q.r->texparam >> 23) & 7);

    const v4 lo4 = {e.cl[0], e.cl[1], e.cl[2], e.sl};
    const v4 d4 = v4{e.cr[0], e.cr[1], e.cr[2], e.sr} - lo4;
    // The span fraction of every pixel, four divisions at a time; each lane
    // is the same IEEE division as on its own.
    float ubuf[RASTER_STRIDE + 4];
    if (span > 0) {
        const v4 step = {0.0f, 1.0f, 2.0f, 3.0f};
        for (int x = x_begin; x < x_end; x += 4) {
            const v4 q4 = (((float)x + step) + 0.5f - e.xl) / span;
            memcpy(ubuf + (x - x_begin), &q4, sizeof q4);
        }
    }
    for (int x = x_begin; x < x_end; x++) {
        if (q.wire && !first_last_line && x != dx0 && x != dx1 - 1) continue;
        int coverage = 31;
        bool partial = false;
        if (q.aa && !(x >= full0 && x < full1)) {
            const int n = aa_coverage(q, x, y);
            if (n == 0) continue;
            if (n < 16) {
                coverage = (31 * n + 8) >> 4;
                partial = true;
            }
        }
        const bool edge_px = (edges && (x < in0 || x >= in1)) || x < xs || x >= xe;
        const size_t i = row + (size_t)x;

        float u = 0;
        if (span > 0) u = std::clamp(ubuf[x - x_begin], 0.0f, 1.0f);
        const float iw = e.iwl + (e.iwr - e.iwl) * u;
        float zf = wbuf ? 1.0f / iw : e.zl + (e.zr - e.zl) * u;
        u32 z = !(zf > 0) ? 0 : zf >= 4294967295.0f ? 0xFFFFFFFFu : (u32)zf;

        const u32 top_depth = B.depth[i];
        const bool pass = (A & 0x4000) ? (z > top_depth ? z - top_depth : top_depth - z) <= 0x200 : z < top_depth;
        if (q.shadow_mask) {
            if (!pass) B.stencil[i] = 1;
            continue;
        }
        if (q.shadow && !B.stencil[i]) continue;
        bool second = false;
        if (!pass) {
            if (q.aa && (B.flags[i] & 0x0C) && !(A & 0x4000) && z < B.depth2[i]) second = true;
            else continue;
        }

        // Red, green, blue and s over w, divided by 1/w four lanes at once:
        // each lane is the same IEEE operation as on its own.
        const v4 per = (lo4 + d4 * u) / iw;
        int vc[3];
        for (int c = 0; c < 3; c++) {
            const float v = per[c] + 0.5f;
            int ci = !(v > 0) ? 0 : v >= 31.0f ? 31 : (int)v;
            vc[c] = widen(ci);
        }
        const int red5 = (vc[0] - (vc[0] > 0)) / 2;
        if (q.mode == 2) {
            vc[1] = vc[2] = vc[0];
            if (!(p.d & 2)) {
                const u16 t = p.toon[red5 & 31];
                for (int c = 0; c < 3; c++) vc[c] = widen((t >> (5 * c)) & 31);
            }
        }
        int col[3] = {vc[0], vc[1], vc[2]};
        int alpha = q.alpha;
        if (q.format) {
            const float sf = per[3], tf = (e.tl + (e.tr - e.tl) * u) / iw;
            const i32 s = !(sf > -2147483648.0f) ? INT32_MIN : sf >= 2147483647.0f ? INT32_MAX : (i32)sf;
            const i32 t = !(tf > -2147483648.0f) ? INT32_MIN : tf >= 2147483647.0f ? INT32_MAX : (i32)tf;
            int tc[3], ta;
            if (q.picture) {
                const ReplacementPicture &pic = *q.picture;
                const u32 P = q.r->texparam;
                auto pick = [](i64 v, int size, bool repeat, bool flip) -> int {
                    if (!repeat) return (int)std::clamp<i64>(v, 0, size - 1);
                    if (!flip) return (int)(((v % size) + size) % size);
                    i64 m = (v & 0x7FFFFFFFFFFFFFFFll) % (2 * (i64)size);
                    return (int)(m >= size ? 2 * size - 1 - m : m);
                };
                auto floordiv = [](i64 a, i64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
                const int pu = pick(floordiv((i64)s * pic.width, (i64)tex_w * 16), pic.width, P & (1u << 16),
                                    P & (1u << 18));
                const int pv = pick(floordiv((i64)t * pic.height, (i64)tex_h * 16), pic.height, P & (1u << 17),
                                    P & (1u << 19));
                const u8 *px = pic.pixels + ((size_t)pv * pic.width + pu) * 4;
                tc[0] = px[0] >> 3;
                tc[1] = px[1] >> 3;
                tc[2] = px[2] >> 3;
                ta = px[3] >> 3;
            } else {
                const u16 texel = tex_sample(q.r, s, t, &ta);
                tc[0] = texel & 31;
                tc[1] = (texel >> 5) & 31;
                tc[2] = (texel >> 10) & 31;
            }
            for (int c = 0; c < 3; c++) tc[c] = widen(tc[c]);
            if (q.mode == 1) {
                if (ta == 31) {
                    for (int c = 0; c < 3; c++) col[c] = tc[c];
                } else if (ta > 0) {
                    for (int c = 0; c < 3; c++) col[c] = (tc[c] * ta + vc[c] * (31 - ta)) >> 5;
                }
            } else {
                for (int c = 0; c < 3; c++) col[c] = ((tc[c] + 1) * (vc[c] + 1) - 1) >> 6;
                alpha = ((ta + 1) * (q.alpha + 1) - 1) >> 5;
            }
        }
        if (q.mode == 2 && (p.d & 2)) {
            const u16 t = p.toon[red5 & 31];
            for (int c = 0; c < 3; c++) col[c] = std::min(63, col[c] + 2 * ((t >> (5 * c)) & 31));
        }
        if (alpha == 0) continue;
        if ((p.d & 4) && !(alpha > p.alpha_ref)) continue;
        const u16 colour = (u16)((col[0] >> 1) | (col[1] >> 1) << 5 | (col[2] >> 1) << 10);
        const u8 fog_bit = (A >> 15) & 1;

        if (second) {
            if (alpha != 31) continue;
            B.colour2[i] = colour;
            B.alpha2[i] = 31;
            B.depth2[i] = z;
            B.flags[i] = (u8)((B.flags[i] & ~0x10) | fog_bit << 4);
            continue;
        }
        if (alpha == 31) {
            u8 f = B.flags[i];
            if (q.aa && (edge_px || partial)) {
                B.colour2[i] = B.colour[i];
                B.alpha2[i] = B.alpha[i];
                B.depth2[i] = B.depth[i];
                f = (u8)((f & ~0x10) | ((f >> 1) & 1) << 4);
            }
            B.colour[i] = colour;
            B.alpha[i] = 31;
            B.depth[i] = z;
            B.opaque_id[i] = (u8)q.id;
            B.coverage[i] = (u8)coverage;
            B.flags[i] = (u8)(fog_bit << 1 | (partial ? 8 : 0) | (edge_px ? 4 : 0) | (f & 0x10));
            continue;
        }
        // Translucent
        const u8 f = B.flags[i];
        if ((f & 1) && B.trans_id[i] == q.id) continue;
        if (!(f & 1) && q.shadow && B.opaque_id[i] == q.id) continue;
        auto blend = [alpha](u16 src, u16 dst) {
            u16 out = 0;
            for (int c = 0; c < 3; c++) {
                int v = (((src >> (5 * c)) & 31) * (alpha + 1) + ((dst >> (5 * c)) & 31) * (31 - alpha)) >> 5;
                out |= (u16)(std::min(v, 31) << (5 * c));
            }
            return out;
        };
        if ((p.d & 8) && B.alpha[i] > 0) {
            B.colour[i] = blend(colour, B.colour[i]);
            B.alpha[i] = (u8)std::max<int>(B.alpha[i], alpha);
        } else {
            B.colour[i] = colour;
            B.alpha[i] = (u8)alpha;
        }
        if ((p.d & 8) && (p.d & 0x10) && B.coverage[i] < 31 && B.alpha2[i] > 0) B.colour2[i] = blend(colour, B.colour2[i]);
        if (A & 0x800) B.depth[i] = z;
        B.trans_id[i] = (u8)q.id;
        B.flags[i] = (u8)((f & ~2) | 1 | (f & 2 & (fog_bit << 1)));
    }
}

void band_job(void *data, int band, int bands) {
    const Pass &p = *(const Pass *)data;
    const int l0 = band * p.H / bands, l1 = (band + 1) * p.H / bands;
    RasterBuffers &B = raster_buffers;
    for (int y = l0; y < l1; y++) {
        const size_t row = (size_t)y * RASTER_STRIDE;
        for (int x = 0; x < p.W; x++) {
            const size_t i = row + x;
            B.colour[i] = B.colour2[i] = p.clear_colour;
            B.alpha[i] = B.alpha2[i] = p.clear_alpha;
            B.depth[i] = B.depth2[i] = p.clear_depth;
            B.coverage[i] = 31;
            B.opaque_id[i] = p.clear_id;
            B.flags[i] = p.clear_flags;
            B.trans_id[i] = 0xFF;
            B.stencil[i] = 0;
        }
    }
    for (int k = 0; k < p.count; k++) {
        const Prepared &q = p.polys[k];
        if (q.shadow_mask && !q.after_mask)
            for (int y = l0; y < l1; y++) memset(B.stencil + (size_t)y * RASTER_STRIDE, 0, p.W);
        const int y0 = std::max(q.ya0, l0), y1 = std::min(q.ya1, l1);
        for (int y = y0; y < y1; y++) draw_line(p, q, y, y >= q.y0 && y < q.y1);
    }
}

void fog_apply(const Pass &p, u16 &colour, u8 &alpha, u32 depth) {
    const u32 k = depth >> 9;
    const int shift = (p.d >> 8) & 15;
    const u32 step = std::max(1u, 0x400u >> shift);
    int density;
    if (k < p.fog_offset) {
        density = p.fog_table[0];
    } else {
        const u32 i = (k - p.fog_offset) / step;
        if (i < 31)
            density = p.fog_table[i] +
                      (int)((p.fog_table[i + 1] - p.fog_table[i]) * (int)((k - p.fog_offset) % step) / (int)step);
        else
            density = p.fog_table[31];
    }
    if (density == 127) density = 128;
    if (!(p.d & 0x40)) {
        u16 out = 0;
        for (int c = 0; c < 3; c++) {
            const int f = (p.fog_colour >> (5 * c)) & 31, v = (colour >> (5 * c)) & 31;
            out |= (u16)(((f * density + v * (128 - density)) >> 7) << (5 * c));
        }
        colour = out;
    }
    alpha = (u8)((p.fog_alpha * density + alpha * (128 - density)) >> 7);
}

void post_job(void *data, int band, int bands) {
    const Pass &p = *(const Pass *)data;
    const int l0 = band * p.H / bands, l1 = (band + 1) * p.H / bands;
    RasterBuffers &B = raster_buffers;
    const int S = p.S;
    for (int y = l0; y < l1; y++) {
        const size_t row = (size_t)y * RASTER_STRIDE;
        for (int x = 0; x < p.W; x++) {
            const size_t i = row + x;
            if (p.edge_on && (B.flags[i] & 4)) {
                const u8 id = B.opaque_id[i];
                const u32 dep = B.depth[i];
                bool mark = false;
                const int nx[4] = {x - S, x + S, x, x}, ny[4] = {y, y, y - S, y + S};
                for (int k = 0; k < 4 && !mark; k++) {
                    if (nx[k] < 0 || nx[k] >= p.W || ny[k] < 0 || ny[k] >= p.H) {
                        if (p.clear_id != id) mark = true;
                        else break;
                        continue;
                    }
                    const size_t j = (size_t)ny[k] * RASTER_STRIDE + nx[k];
                    if (B.opaque_id[j] == id) continue;
                    if (dep < B.depth[j]) mark = true;
                }
                if (mark) {
                    B.colour[i] = p.edge_colour[id >> 3];
                    if (p.d & 0x10) B.coverage[i] = 16;
                }
            }
            if (p.d & 0x80) {
                const u8 f = B.flags[i];
                if (f & 2) fog_apply(p, B.colour[i], B.alpha[i], B.depth[i]);
                if ((f & 0x10) && B.coverage[i] < 31 && B.alpha2[i] != 0)
                    fog_apply(p, B.colour2[i], B.alpha2[i], B.depth2[i]);
            }
            if ((p.d & 0x10) && B.coverage[i] < 31) {
                const int a = B.coverage[i] + 1;
                if (B.alpha2[i] != 0) {
                    u16 out = 0;
                    for (int c = 0; c < 3; c++) {
                        const int s = (B.colour2[i] >> (5 * c)) & 31, t = (B.colour[i] >> (5 * c)) & 31;
                        out |= (u16)(((s * (32 - a) + t * a) >> 5) << (5 * c));
                    }
                    B.colour[i] = out;
                }
                B.alpha[i] = (u8)((B.alpha[i] * a + B.alpha2[i] * (32 - a)) >> 5);
            }
            const u8 al = B.alpha[i];
            const size_t o = (size_t)y * p.out_stride + x;
            p.out_colour[o] = al ? (u16)(B.colour[i] | 0x8000) : 0;
            p.out_alpha[o] = al;
        }
    }
}

void pass_registers(Pass &p) {
    const u32 cc = gx_reg32(0x04000350);
    p.clear_colour = cc & 0x7FFF;
    p.clear_alpha = (cc >> 16) & 31;
    p.clear_id = (cc >> 24) & 63;
    p.clear_flags = (cc & 0x8000) ? 0x12 : 0;
    const u32 cd = gx_reg16(0x04000354) & 0x7FFF;
    p.clear_depth = cd == 0x7FFF ? 0xFFFFFF : cd * 512;
    for (int i = 0; i < 8; i++) p.edge_colour[i] = gx_reg16(0x04000330 + 2 * i) & 0x7FFF;
    memcpy(edge_colour_copy, p.edge_colour, sizeof edge_colour_copy);
    p.alpha_ref = gx_reg8(0x04000340) & 31;
    const u32 fc = gx_reg32(0x04000358);
    p.fog_colour = fc & 0x7FFF;
    p.fog_alpha = (fc >> 16) & 31;
    p.fog_offset = gx_reg16(0x0400035C) & 0x7FFF;
    for (int i = 0; i < 32; i++) p.fog_table[i] = gx_reg8(0x04000360 + i) & 0x7F;
    for (int i = 0; i < 32; i++) p.toon[i] = gx_reg16(0x04000380 + 2 * i) & 0x7FFF;
    p.edge_on = (p.d & 0x20) && !env_flag(noedge, "QM_NOEDGE");
}

void hd_pass(const PolygonRecord *const *order, int n, u16 d, int extra) {
    if (hd_scale_env < 0) {
        const char *e = getenv("QM_HDSCALE");
        hd_scale_env = e ? std::max(0, atoi(e)) : 0;
    }
    // The applied setting, which the menus and control commands change while
    // the game runs and which the adaptation below lowers.
    const int setting = std::max(1, (int)settings_values.resolution_3d);
    const int scale = hd_scale_env ? hd_scale_env : setting;
    HdOutput &out = hd_output[hd_parity & 1];
    out.scale = 0;
    out.gl = 0;
    tween_reset(hd_parity & 1);
    if (scale < 2 || hd_last_use_frame == 0 || sched.frame + 1 - hd_last_use_frame >= 20 || 2 * (128 + extra) > 448)
        return;
    const int s1 = std::min(scale, 8);
    const double t0 = host_seconds();
    if (!hd_output_ensure(out)) return;
    Gl3dFrame frame = {d, s1, extra, gx.regs, tex_sample, tex_key, out.colour, out.alpha, RASTER_STRIDE,
                       hd_parity & 1, 0};
    const int drawn = gl3d_draw_frame(order, n, &frame);
    double ms;
    if (drawn == 0) {
        tween_reset(hd_parity & 1);
        const int s2 = std::min(s1, 4);
        if (!scaled) scaled = (PolygonRecord *)malloc(sizeof(PolygonRecord) * POLY_MAX);
        if (!scaled) return;
        static const PolygonRecord *scaled_order[POLY_MAX];
        n = std::min(n, (int)POLY_MAX);
        for (int k = 0; k < n; k++) {
            scaled[k] = *order[k];
            PolygonRecord &r = scaled[k];
            for (int i = 0; i < CLIP_MAX; i++) {
                r.v[i].sx *= (float)s2;
                r.v[i].sy *= (float)s2;
            }
            r.top_y *= (float)s2;
            r.bottom_y *= (float)s2;
            scaled_order[k] = &r;
        }
        raster_frame(scaled_order, n, d, s2, extra);
        ms = (host_seconds() - t0) * 1000.0;
        frame_time_add(2, ms / 1000.0);
    } else {
        tween_snapshot(hd_parity & 1, order, n, &frame);
        if (drawn == 1) {
            out.scale = s1;
            out.width = 2 * s1 * (128 + extra);
            out.extra = extra;
        }
        out.gl = 1;
        ms = (host_seconds() - t0) * 1000.0;
        if (env_flag(hdprof, "QM_HDPROF")) {
            prof_gpu += ms;
            if (++prof_gpu_frames == 50) {
                log_printf("[hd] gpu %.2f ms (S=%d, %d polys, disp3d %04x)\n", prof_gpu / 50, s1, n, d);
                prof_gpu = 0;
                prof_gpu_frames = 0;
            }
        }
    }
    hd_avg_ms = 0.05 * ms + 0.95 * hd_avg_ms;
    if (hd_avg_ms <= 8.0 || hd_scale_env) {
        hd_slow = 0;
    } else if (++hd_slow > 180 && setting > 1) {
        settings_values.resolution_3d = setting - 1;
        hd_avg_ms = 0;
        hd_slow = 0;
        hd_scale_lowered(setting - 1);
    }
}

}  // namespace

int raster_hd_scale() { return hd_scale_env > 0 ? hd_scale_env : std::max(1, (int)settings_values.resolution_3d); }

void raster_last_times(double *band_seconds, double *post_seconds) {
    *band_seconds = last_band_seconds;
    *post_seconds = last_post_seconds;
}

void raster_band(void *data, int band, int bands) { band_job(data, band, bands); }

bool raster_span_x(const PolygonRecord *record, float y, int *x0, int *x1) {
    Prepared q;
    q.n = std::clamp(record->count, 0, (int)CLIP_MAX);
    for (int i = 0; i < q.n; i++) {
        q.x[i] = record->v[i].sx;
        q.y[i] = record->v[i].sy;
    }
    return span_at(q, y, x0, x1);
}

void raster_frame_bands(const PolygonRecord *const *order, int count, u16 d, int S, int extra, int bands) {
    extra = std::clamp(extra, 0, 256);
    S = std::clamp(S, 1, 8);
    const int W = S * (256 + 2 * extra), H = 192 * S;
    if (W > RASTER_STRIDE || H > RASTER_LINES || !planes_ensure(H)) return;
    if (!prepared) prepared = (Prepared *)malloc(sizeof(Prepared) * POLY_MAX);
    if (!prepared) return;
    count = std::clamp(count, 0, (int)POLY_MAX);
    Pass p;
    p.order = order;
    p.count = count;
    p.d = d;
    p.S = S;
    p.W = W;
    p.H = H;
    p.extra = extra;
    p.polys = prepared;
    pass_registers(p);
    if (S == 1) {
        p.out_colour = native_wide;
        p.out_alpha = native_wide_alpha;
        p.out_stride = NATIVE_WIDE_MAX;
    } else {
        HdOutput &o = hd_output[hd_parity & 1];
        if (!hd_output_ensure(o)) return;
        p.out_colour = o.colour;
        p.out_alpha = o.alpha;
        p.out_stride = RASTER_STRIDE;
    }
    prepare(p);
    bands = std::clamp(bands, 1, H);
    const double t0 = host_seconds();
    parallel_for(band_job, &p, bands);
    const double t1 = host_seconds();
    parallel_for(post_job, &p, bands);
    const double t2 = host_seconds();
    last_band_seconds = t1 - t0;
    last_post_seconds = t2 - t1;
    raster_buffers.scale = S;
    raster_buffers.width = W;

    if (S == 1) {
        for (int y = 0; y < 192; y++) {
            memcpy(native_picture + y * 256, native_wide + y * NATIVE_WIDE_MAX + extra, 512);
            memcpy(native_alpha + y * 256, native_wide_alpha + y * NATIVE_WIDE_MAX + extra, 256);
        }
        raster_last_extra = extra;
        hd_pass(order, count, d, extra);
        return;
    }
    HdOutput &o = hd_output[hd_parity & 1];
    o.scale = S;
    o.width = W;
    o.extra = extra;
    if (env_flag(hdprof, "QM_HDPROF")) {
        prof_band += t1 - t0;
        prof_post += t2 - t1;
        if (++prof_frames == 50) {
            log_printf("[hd] raster %.2f ms post %.2f ms (S=%d, %d polys, disp3d %04x, %d threads)\n",
                       prof_band * 1000 / 50, prof_post * 1000 / 50, S, count, d, render_threads_start());
            prof_band = prof_post = 0;
            prof_frames = 0;
        }
    }
}

void raster_frame(const PolygonRecord *const *order, int count, u16 d, int S, int extra) {
    raster_frame_bands(order, count, d, S, extra, render_threads_start());
}

int raster_state_blocks(void **addresses, size_t *sizes, int capacity) {
    const RasterBuffers &b = raster_buffers;
    const size_t px = (size_t)RASTER_STRIDE * b.lines;
    void *a[] = {edge_colour_copy, scaled, b.stencil, b.depth, b.coverage, b.colour, b.alpha,
                 hd_output[0].colour, hd_output[1].colour, hd_output[0].alpha, hd_output[1].alpha};
    size_t s[] = {sizeof edge_colour_copy, scaled ? sizeof(PolygonRecord) * POLY_MAX : 0, px, px * 4, px, px * 2, px,
                  hd_output[0].colour ? (size_t)RASTER_STRIDE * RASTER_LINES * 2 : 0,
                  hd_output[1].colour ? (size_t)RASTER_STRIDE * RASTER_LINES * 2 : 0,
                  hd_output[0].alpha ? (size_t)RASTER_STRIDE * RASTER_LINES : 0,
                  hd_output[1].alpha ? (size_t)RASTER_STRIDE * RASTER_LINES : 0};
    int n = 0;
    for (size_t k = 0; k < sizeof a / sizeof a[0] && n < capacity; k++, n++) {
        addresses[n] = a[k];
        sizes[n] = s[k];
    }
    return n;
}
