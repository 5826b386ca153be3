// Canvas drawing: the per-frame clear, dirty marking, the general image blit
// (bilinear, integer-nearest and sharp sampling, rounded corners, elliptic
// mask, opacity; split over the render workers when large), anti-aliased
// rounded bands and the small shapes built from them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "compositor.h"
#include "png.h"
#include "render_pool.h"

int focus_brightness = 256;
u64 sprite_parallel_count;

namespace {

// Blits waiting to be drawn together in one pass over the workers, in the
// order they were asked for; each canvas row sees them in that order.
enum { BATCH_MAX = 8 };
BlitJob batch[BATCH_MAX];
int batch_count;
int batch_depth;

// Per-column source mapping of each waiting blit: filled on the main thread
// before any worker starts, only read by the workers. Sized to the widest
// picture drawn so far (the menu may draw into a picture wider than the
// canvas's limit).
struct Columns {
    std::vector<u16> frac;
    std::vector<i32> left, right;
};
Columns columns[BATCH_MAX];

#if defined(__SSE2__)

// pixel_lerp() over a run of n pixels, four at a time with each channel in
// a 16-bit lane (the sums fit 16 bits for the same reason as there). dst may
// be a.
void lerp_span(u32 *dst, const u32 *a, const u32 *b, int n, int f) {
    const __m128i z = _mm_setzero_si128(), vf = _mm_set1_epi16((short)f), vi = _mm_set1_epi16((short)(256 - f));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i pa = _mm_loadu_si128((const __m128i *)(a + x)), pb = _mm_loadu_si128((const __m128i *)(b + x));
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, z), vi),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, z), vf));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, z), vi),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, z), vf));
        _mm_storeu_si128((__m128i *)(dst + x), _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    }
    for (; x < n; x++) dst[x] = pixel_lerp(a[x], b[x], f);
}

// One colour laid over a run of n pixels with weight f (0-256).
void blend_span(u32 *dst, u32 c, int n, int f) {
    const __m128i z = _mm_setzero_si128(), vi = _mm_set1_epi16((short)(256 - f));
    const __m128i cf = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32((int)c), z), _mm_set1_epi16((short)f));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i p = _mm_loadu_si128((const __m128i *)(dst + x));
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, z), vi), cf);
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, z), vi), cf);
        _mm_storeu_si128((__m128i *)(dst + x), _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    }
    for (; x < n; x++) dst[x] = pixel_lerp(dst[x], c, f);
}

#else

typedef u8 v8u8 __attribute__((vector_size(8)));
typedef u16 v8u16 __attribute__((vector_size(16)));

inline v8u16 widen2(const u32 *p) {
    v8u8 b;
    memcpy(&b, p, 8);
    return __builtin_convertvector(b, v8u16);
}

inline void narrow2(u32 *p, v8u16 v) {
    const v8u8 b = __builtin_convertvector(v, v8u8);
    memcpy(p, &b, 8);
}

// pixel_lerp() over a run of n pixels, two at a time in vector lanes (the
// sums fit 16 bits for the same reason as there). dst may be a.
void lerp_span(u32 *dst, const u32 *a, const u32 *b, int n, int f) {
    const v8u16 vf = (v8u16){} + (u16)f, vi = (v8u16){} + (u16)(256 - f);
    int x = 0;
    for (; x + 2 <= n; x += 2) narrow2(dst + x, (widen2(a + x) * vi + widen2(b + x) * vf) >> 8);
    if (x < n) dst[x] = pixel_lerp(a[x], b[x], f);
}

// One colour laid over a run of n pixels with weight f (0-256).
void blend_span(u32 *dst, u32 c, int n, int f) {
    const u32 two[2] = {c, c};
    const v8u16 cf = widen2(two) * (u16)f, vi = (v8u16){} + (u16)(256 - f);
    int x = 0;
    for (; x + 2 <= n; x += 2) narrow2(dst + x, (widen2(dst + x) * vi + cf) >> 8);
    if (x < n) dst[x] = pixel_lerp(dst[x], c, f);
}

#endif

inline void mark(int x0, int y0, int x1, int y1) {
    if (dirty_recording && !dirty_full_redraw) dirty_mark(x0, y0, x1, y1);
}

void widen(DirtySpan *s, int x0, int x1) {
    if (x0 >= x1) return;
    if (s->x0 >= s->x1) {
        *s = {(i16)x0, (i16)x1};
        return;
    }
    s->x0 = (i16)std::min((int)s->x0, x0);
    s->x1 = (i16)std::max((int)s->x1, x1);
}

}  // namespace

void dirty_mark(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, canvas.width);
    y1 = std::min(y1, canvas.height);
    if (x0 >= x1 || y0 >= y1) return;
    if (y1 > DIRTY_BANDS * DIRTY_BAND_ROWS) {
        dirty_full_redraw = 1;
        return;
    }
    const int mid = canvas.width / 2;
    for (int b = y0 / DIRTY_BAND_ROWS; b <= (y1 - 1) / DIRTY_BAND_ROWS; b++) {
        if (x0 < mid) widen(&dirty_drawn.span[0][b], x0, std::min(x1, mid));
        if (x1 > mid) widen(&dirty_drawn.span[1][b], std::max(x0, mid), x1);
    }
}

namespace {

struct FillJob {
    u32 *pixels;
    size_t count;
    u32 value;
};

void fill_slice(void *data, int i, int n) {
    const FillJob *f = (const FillJob *)data;
    std::fill(f->pixels + f->count * i / n, f->pixels + f->count * (i + 1) / n, f->value);
}

// The whole canvas set to one value, split over the render workers when it
// is large enough to be worth waking them.
void canvas_fill(u32 value) {
    FillJob f{canvas.pixels, (size_t)canvas.width * canvas.height, value};
    if (f.count >= SPRITE_PARALLEL_PIXELS) parallel_for_2x(fill_slice, &f);
    else fill_slice(&f, 0, 1);
}

}  // namespace

// The compositor frame lets its whole-canvas clear wait for the first blit:
// a blit that paints every pixel of its box opaque carries the clear for the
// rest of the canvas in the same pass over the workers, and the pixels under
// it are written once. Whatever else touches the canvas settles it first.
int canvas_clear_may_wait;
int canvas_clear_waiting;
static u32 canvas_clear_value;

static void batch_run();

// A waiting clear carried out on its own.
static void clear_carry_out() {
    if (!canvas_clear_waiting) return;
    canvas_clear_waiting = 0;
    if (canvas.pixels) canvas_fill(canvas_clear_value);
}

void canvas_settle() {
    if (batch_count) batch_run();
    clear_carry_out();
}

void blit_batch_begin() { batch_depth++; }

void blit_batch_end() {
    if (batch_depth > 0 && --batch_depth == 0) canvas_settle();
}

static void canvas_fill_whole(u32 value) {
    if (canvas_clear_may_wait) {
        canvas_clear_waiting = 1;
        canvas_clear_value = value;
    } else {
        canvas_clear_waiting = 0;
        canvas_fill(value);
    }
}

void canvas_drawn_reset(const u32 *from) {
    canvas_settle();
    u32 *px = canvas.pixels;
    const int w = canvas.width, h = canvas.height;
    const int bands = (h + DIRTY_BAND_ROWS - 1) / DIRTY_BAND_ROWS;
    for (int b = 0; b < bands; b++)
        for (int half = 0; half < 2; half++) {
            const DirtySpan s = dirty_drawn.span[half][b];
            if (s.x0 >= s.x1) continue;
            const int x0 = std::max(0, (int)s.x0), x1 = std::min(w, (int)s.x1);
            for (int y = b * DIRTY_BAND_ROWS; y < std::min(h, (b + 1) * DIRTY_BAND_ROWS); y++) {
                const size_t at = (size_t)y * w;
                if (from) memcpy(px + at + x0, from + at + x0, (size_t)(x1 - x0) * sizeof(u32));
                else std::fill(px + at + x0, px + at + x1, 0u);
            }
        }
}

void canvas_clear(int transparent) {
    if (batch_count) batch_run();  // drawn before this clear
    u32 *px = canvas.pixels;
    const int h = canvas.height;
    if (px) {
        if (canvas_whole_clear_request) {
            canvas_whole_clear_request = 0;
            dirty_whole_now = 1;
            canvas_fill_whole(transparent ? 0u : 0xFF000000u);
        } else if (transparent) {
            if (dirty_full_redraw || h > DIRTY_BANDS * DIRTY_BAND_ROWS) {
                canvas_fill_whole(0u);
            } else {
                canvas_drawn_reset(nullptr);
            }
        } else {
            canvas_fill_whole(0xFF000000u);
        }
    }
    dirty_recording = 1;
    dirty_table_empty(&dirty_drawn);
    dirty_full_redraw = !transparent;
}

// ---- The general blit ------------------------------------------------------------

namespace {

struct RowBuffer {
    int row = -1;
    std::vector<u32> px;
};

void resample_row(const BlitJob *j, int srow, u32 *out) {
    const u32 *src = j->pixels + (size_t)(j->sy + srow) * j->stride + j->sx;
    const i32 *left = j->col_left, *right = j->col_right;
    const u16 *frac = j->col_frac;
    int x = j->x0;
#if defined(__SSE2__)
    // Four columns at a time: their left and right source pixels gathered,
    // each column's weight spread over its four channel lanes.
    const __m128i z = _mm_setzero_si128(), full = _mm_set1_epi16(256), opaque = _mm_set1_epi32((int)0xFF000000u);
    for (; x + 4 <= j->x1; x += 4) {
        const __m128i l = _mm_setr_epi32((int)src[left[x]], (int)src[left[x + 1]], (int)src[left[x + 2]],
                                         (int)src[left[x + 3]]);
        const __m128i r = _mm_setr_epi32((int)src[right[x]], (int)src[right[x + 1]], (int)src[right[x + 2]],
                                         (int)src[right[x + 3]]);
        const __m128i f4 = _mm_loadl_epi64((const __m128i *)(frac + x));
        const __m128i f2 = _mm_unpacklo_epi16(f4, f4);  // f0 f0 f1 f1 f2 f2 f3 f3
        const __m128i flo = _mm_unpacklo_epi32(f2, f2), fhi = _mm_unpackhi_epi32(f2, f2);
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(l, z), _mm_sub_epi16(full, flo)),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(r, z), flo));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(l, z), _mm_sub_epi16(full, fhi)),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(r, z), fhi));
        const __m128i px = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
        _mm_storeu_si128((__m128i *)(out + x), _mm_or_si128(px, opaque));
    }
#endif
    for (; x < j->x1; x++) out[x] = pixel_lerp(src[left[x]], src[right[x]], frac[x]) | 0xFF000000u;
}

bool row_empty(const BlitJob *j, int srow) {
    const u32 *src = j->pixels + (size_t)(j->sy + srow) * j->stride + j->sx;
    for (int i = 0; i < j->sw; i++)
        if (src[i] >> 24) return false;
    return true;
}

// One destination row drawn pixel by pixel: shaping, sampling and writing.
void pixel_row(const BlitJob *j, int y, int upper, int lower, int vfrac, int xs, int xe) {
    const i32 *col_left = j->col_left, *col_right = j->col_right;
    const u16 *col_frac = j->col_frac;
    u32 *dst = canvas.pixels + (size_t)y * canvas.width;
    const u32 *up = j->pixels + (size_t)(j->sy + upper) * j->stride + j->sx;
    const u32 *lo = j->pixels + (size_t)(j->sy + lower) * j->stride + j->sx;
    const float U = (float)y + 0.5f - j->dy;
    const float R = j->radius;
    float qy = 0;
    bool in_qy = false;
    if (R > 0) {
        if (U < R) {
            qy = R - U;
            in_qy = true;
        } else if (U > j->dh - R) {
            qy = U - (j->dh - R);
            in_qy = true;
        }
    }
    const float ey = U / j->dh * 2 - 1;
    for (int x = xs; x < xe; x++) {
        int u = j->opacity;
        if (j->ellipse) {
            const float ex = ((float)x + 0.5f - j->dx) / j->dw * 2 - 1;
            const float r = std::sqrt(ex * ex + ey * ey);
            if (r > 1) continue;
            const float e = (1 - r) * j->dw * 0.5f;
            if (e < 1.5f) u = (int)(e * (float)j->opacity / 1.5f);
        }
        if (R > 0 && in_qy) {
            const float W = (float)x + 0.5f - j->dx;
            float qx = 0;
            bool in_qx = false;
            if (W < R) {
                qx = R - W;
                in_qx = true;
            } else if (W > j->dw - R) {
                qx = W - (j->dw - R);
                in_qx = true;
            }
            if (in_qx) {
                const float d = std::sqrt(qx * qx + qy * qy) - R;
                if (d > 0.5f) continue;
                if (d > -0.5f) u = (int)((float)j->opacity * (0.5f - d));
            }
        }
        u32 c;
        if (j->sharp) {
            c = up[col_left[x]];
            const u32 a = c >> 24;
            if (a == 0) continue;
            if (a < 255) u = (u * (int)(a + 1)) >> 8;
        } else if (j->integer) {
            c = up[col_left[x]];
        } else {
            c = pixel_lerp(up[col_left[x]], up[col_right[x]], col_frac[x]);
            if (vfrac) c = pixel_lerp(c, pixel_lerp(lo[col_left[x]], lo[col_right[x]], col_frac[x]), vfrac);
        }
        if (u > 255)
            dst[x] = c | 0xFF000000u;
        else if (u > 0)
            dst[x] = pixel_lerp(dst[x], c | 0xFF000000u, u);
    }
}

}  // namespace

// A sharp row with no shaping: each column takes the nearer source pixel,
// drawn through its own alpha as pixel_row() does.
static void sharp_row(const BlitJob *j, u32 *dst, int upper) {
    const u32 *up = j->pixels + (size_t)(j->sy + upper) * j->stride + j->sx;
    const i32 *left = j->col_left;
    const int opacity = j->opacity;
    for (int x = j->x0; x < j->x1; x++) {
        const u32 c = up[left[x]];
        const u32 a = c >> 24;
        if (a == 0) continue;
        const int u = a < 255 ? (opacity * (int)(a + 1)) >> 8 : opacity;
        if (u > 255)
            dst[x] = c | 0xFF000000u;
        else if (u > 0)
            dst[x] = pixel_lerp(dst[x], c | 0xFF000000u, u);
    }
}

void sprite_rows(const BlitJob *j, int first, int end) {
    RowBuffer *buf = nullptr;  // made when a row first needs it
    int empty_row = -1;
    bool empty_answer = false;
    int copied_row = -1;  // the source row the previous destination row copied whole
    const bool shaping = j->radius > 0 || j->ellipse;
    const float V = j->vscale;
    const bool solid = j->sw == 1 && j->sh == 1;
    for (int y = first; y < end; y++) {
        u32 *dst = canvas.pixels + (size_t)y * canvas.width;
        const float U = (float)y + 0.5f - j->dy;
        int upper, lower, vfrac;
        // A row clear of the rounded corners and the ellipse's edge.
        const bool plain = !shaping || (!j->ellipse && j->radius <= U && U <= j->dh - j->radius);
        const int row_above = copied_row;
        copied_row = -1;
        if (j->integer) {
            upper = lower = std::clamp((int)(((float)y - j->dy) * V), 0, j->sh - 1);
            vfrac = 0;
        } else {
            const float k = V * U - 0.5f;
            const int l = (int)std::floor(k);
            vfrac = (int)((k - (float)l) * 256);
            upper = std::clamp(l, 0, j->sh - 1);
            lower = l < 0 ? 0 : std::clamp(l + 1, 0, j->sh - 1);
        }
        // Columns xs .. xe of this row with no shaping, drawn a row at a time
        // with the arithmetic pixel_row() would use.
        auto unshaped = [&](int xs, int xe) {
            if (xs >= xe) return;
            const int n = xe - xs;
            if (solid) {
                const u32 c = j->colour | 0xFF000000u;
                if (j->opacity >= 256)
                    std::fill(dst + xs, dst + xe, c);
                else
                    blend_span(dst + xs, c, n, j->opacity);
                return;
            }
            if (j->integer) {
                const u32 *src = j->pixels + (size_t)(j->sy + upper) * j->stride + j->sx;
                const i32 *left = j->col_left;
                if (j->opacity >= 256)
                    for (int x = xs; x < xe; x++) dst[x] = src[left[x]] | 0xFF000000u;
                else
                    for (int x = xs; x < xe; x++) dst[x] = pixel_lerp(dst[x], src[left[x]] | 0xFF000000u, j->opacity);
                return;
            }
            // Row buffers: each source row resampled once, reused for the
            // next destination rows that need it.
            if (!buf) {
                buf = new RowBuffer[3];
                for (int b = 0; b < 3; b++) buf[b].px.resize((size_t)canvas.width);
            }
            for (int b = 0; b < 2; b++) {
                const int want = b == 0 ? upper : lower;
                if (buf[b].row == want) continue;
                if (buf[1 - b].row == want)
                    memcpy(buf[b].px.data() + j->x0, buf[1 - b].px.data() + j->x0, (size_t)(j->x1 - j->x0) * 4);
                else
                    resample_row(j, want, buf[b].px.data());
                buf[b].row = want;
            }
            const u32 *b0 = buf[0].px.data() + xs, *b1 = buf[1].px.data() + xs;
            if (j->opacity >= 256) {
                if (vfrac == 0)
                    memcpy(dst + xs, b0, (size_t)n * 4);
                else
                    lerp_span(dst + xs, b0, b1, n, vfrac);
            } else {
                u32 *mixed = buf[2].px.data() + xs;
                lerp_span(mixed, b0, b1, n, vfrac);
                lerp_span(dst + xs, dst + xs, mixed, n, j->opacity);
            }
        };
        if (!j->sharp && plain) {
            // Nearest at a whole scale: a destination row repeats the one
            // above it while the source row stays the same.
            if (j->integer && !solid && j->opacity >= 256 && y > first && upper == row_above) {
                memcpy(dst + j->x0, dst - canvas.width + j->x0, (size_t)(j->x1 - j->x0) * 4);
            } else {
                unshaped(j->x0, j->x1);
            }
            if (j->integer && !solid && j->opacity >= 256) copied_row = upper;
            continue;
        }
        if (!j->sharp && !j->ellipse) {
            // A row through the rounded corners: only the columns within the
            // radius of a side need the corner's shape.
            const float R = j->radius;
            int xa = j->x0, xb = j->x1;
            while (xa < xb && (float)xa + 0.5f - j->dx < R) xa++;
            while (xb > xa && (float)(xb - 1) + 0.5f - j->dx > j->dw - R) xb--;
            pixel_row(j, y, upper, lower, vfrac, j->x0, xa);
            unshaped(xa, xb);
            pixel_row(j, y, upper, lower, vfrac, xb, j->x1);
            continue;
        }
        if (j->sharp && !j->integer) {
            upper = lower = vfrac > 127 ? lower : upper;
            vfrac = 0;
        }
        if (j->sharp) {
            if (empty_row != upper) {
                empty_row = upper;
                empty_answer = row_empty(j, upper);
            }
            if (empty_answer) continue;
            vfrac = 0;
            if (plain) {
                sharp_row(j, dst, upper);
                continue;
            }
        }
        pixel_row(j, y, upper, lower, vfrac, j->x0, j->x1);
    }
    delete[] buf;
}


namespace {

// The pass over the workers: the rows from first_row to end_row split into
// slices; in each slice the waiting clear (around the first blit's box when
// that blit paints all of it opaque), then every blit's rows in order.
struct BatchPass {
    int clear, first_row, end_row;
    int hx0, hx1, hy0, hy1;  // the box the clear leaves out
    u32 value;
};
BatchPass pass;

void batch_slice(void *, int i, int n) {
    const BatchPass &P = pass;
    const int W = canvas.width, rows = P.end_row - P.first_row;
    const int first = P.first_row + rows * i / n, end = P.first_row + rows * (i + 1) / n;
    if (P.clear)
        for (int y = first; y < end; y++) {
            u32 *row = canvas.pixels + (size_t)y * W;
            if (y < P.hy0 || y >= P.hy1) {
                std::fill(row, row + W, P.value);
            } else {
                std::fill(row, row + P.hx0, P.value);
                std::fill(row + P.hx1, row + W, P.value);
            }
        }
    for (int k = 0; k < batch_count; k++) {
        const int a = std::max(first, batch[k].y0), b = std::min(end, batch[k].y1);
        if (a < b) sprite_rows(&batch[k], a, b);
    }
}

}  // namespace

static void batch_run() {
    if (!batch_count) return;
    i64 area = 0;
    int y0 = canvas.height, y1 = 0;
    for (int k = 0; k < batch_count; k++) {
        area += (i64)(batch[k].x1 - batch[k].x0) * (batch[k].y1 - batch[k].y0);
        y0 = std::min(y0, batch[k].y0);
        y1 = std::max(y1, batch[k].y1);
    }
    if (area < SPRITE_PARALLEL_PIXELS) {
        clear_carry_out();  // a waiting clear comes first
        for (int k = 0; k < batch_count; k++) sprite_rows(&batch[k], batch[k].y0, batch[k].y1);
        batch_count = 0;
        return;
    }
    pass = {};
    if (canvas_clear_waiting) {
        const BlitJob &f = batch[0];
        pass.clear = 1;
        pass.value = canvas_clear_value;
        y0 = 0;
        y1 = canvas.height;
        // Every pixel of the first box written opaque: no sharp
        // transparency, no shaped edge, full opacity.
        if (!f.sharp && !(f.radius > 0) && !f.ellipse && f.opacity >= 256) {
            pass.hx0 = f.x0;
            pass.hx1 = f.x1;
            pass.hy0 = f.y0;
            pass.hy1 = f.y1;
        }
        canvas_clear_waiting = 0;
    }
    pass.first_row = y0;
    pass.end_row = y1;
    sprite_parallel_count++;
    parallel_for_2x(batch_slice, nullptr);
    batch_count = 0;
}

void sprite_draw(const u32 *pixels, int stride, int sx, int sy, int sw, int sh, float dx, float dy, float dw,
                 float dh, int opacity, float radius, int ellipse, int sharp) {
    if (!canvas.pixels || !pixels || sw <= 0 || sh <= 0 || !(dw > 0) || !(dh > 0)) return;
    BlitJob j{};
    j.x0 = std::max(0, (int)std::floor(dx));
    j.x1 = std::min(canvas.width, (int)std::ceil(dx + dw));
    j.y0 = std::max(0, (int)std::floor(dy));
    j.y1 = std::min(canvas.height, (int)std::ceil(dy + dh));
    if (j.x0 >= j.x1 || j.y0 >= j.y1) return;
    mark(j.x0, j.y0, j.x1, j.y1);
    if (opacity <= 0) return;
    j.pixels = pixels;
    j.stride = stride;
    j.sx = sx;
    j.sy = sy;
    j.sw = sw;
    j.sh = sh;
    j.dx = dx;
    j.dy = dy;
    j.dw = dw;
    j.dh = dh;
    j.vscale = (float)sh / dh;
    j.radius = radius;
    j.opacity = opacity;
    j.ellipse = ellipse;
    j.sharp = sharp;
    if (batch_count == BATCH_MAX) batch_run();
    Columns &cols = columns[batch_count];
    if (cols.frac.size() < (size_t)canvas.width) {
        cols.frac.resize((size_t)canvas.width);
        cols.left.resize((size_t)canvas.width);
        cols.right.resize((size_t)canvas.width);
    }
    u16 *col_frac = cols.frac.data();
    i32 *col_left = cols.left.data(), *col_right = cols.right.data();
    j.col_frac = col_frac;
    j.col_left = col_left;
    j.col_right = col_right;
    const float ratio = dw / (float)sw;
    j.integer = std::fabs(ratio - std::round(ratio)) <= 0.01f && dw >= (float)sw;
    const float E = (float)sw / dw;
    for (int x = j.x0; x < j.x1; x++) {
        if (j.integer) {
            col_left[x] = col_right[x] = std::clamp((int)(E * ((float)x - dx)), 0, sw - 1);
            col_frac[x] = 0;
            continue;
        }
        const float k = E * ((float)x + 0.5f - dx) - 0.5f;
        const float m = std::floor(k);
        int frac = (int)((k - m) * 256);
        if (m < 0) {
            col_left[x] = col_right[x] = 0;
        } else {
            const int mi = (int)m;
            col_left[x] = std::min(mi, sw - 1);
            col_right[x] = mi + 1 < sw ? mi + 1 : sw - 1;
        }
        if (sharp) {
            // The nearer of the two, chosen here once for every row.
            if (frac >= 128) col_left[x] = col_right[x];
            frac = 0;
        }
        col_frac[x] = (u16)frac;
    }
    BlitJob &q = batch[batch_count++];
    q = j;
    if (sw == 1 && sh == 1) {
        // One colour: kept with the job, so a caller's local may go away.
        q.colour = pixels[(size_t)sy * stride + sx];
        q.pixels = &q.colour;
        q.stride = 1;
        q.sx = q.sy = 0;
    }
    if (batch_depth == 0) batch_run();
}

// ---- Bands and shapes ---------------------------------------------------------------

void band_draw(float x, float y, float w, float h, float radius, float inner, float outer, float feather,
               u32 colour, int opacity) {
    if (!canvas.pixels) return;
    canvas_settle();
    const float o = feather + outer + 1;
    const int bx0 = std::max(0, (int)std::floor(x - o)), bx1 = std::min(canvas.width, (int)std::ceil(x + w + o));
    const int by0 = std::max(0, (int)std::floor(y - o)), by1 = std::min(canvas.height, (int)std::ceil(y + h + o));
    if (bx0 >= bx1 || by0 >= by1) return;
    const float R = std::min({w / 2, radius, h / 2});
    mark(bx0, by0, bx1, by1);
    const float cx = x + w / 2, cy = y + h / 2;
    for (int py = by0; py < by1; py++) {
        u32 *dst = canvas.pixels + (size_t)py * canvas.width;
        const float qy = std::fabs((float)py + 0.5f - cy) - (h / 2 - R);
        for (int px = bx0; px < bx1; px++) {
            const float qx = std::fabs((float)px + 0.5f - cx) - (w / 2 - R);
            const float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
            const float d = std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - R;
            if (d < inner - 0.5f) continue;
            float cover;
            if (d <= outer) {
                cover = std::min(d - inner + 0.5f, 1.0f) * std::min(outer + 0.5f - d, 1.0f);
            } else if (feather > 0) {
                const float t = 1 - (d - outer) / feather;
                if (t <= 0) continue;
                cover = t * t;
            } else {
                cover = outer + 0.5f - d;
                if (cover <= 0) continue;
            }
            const int a = (int)((float)opacity * cover);
            if (a > 0) dst[px] = pixel_lerp(dst[px], colour, std::min(a, 256));
        }
    }
}

void fill_rect(float x, float y, float w, float h, u32 colour, int opacity, float radius) {
    sprite_draw(&colour, 1, 0, 0, 1, 1, x, y, w, h, opacity, radius, 0, 0);
}

void disc_draw(float x, float y, float size, u32 colour, int opacity) {
    sprite_draw(&colour, 1, 0, 0, 1, 1, x, y, size, size, opacity, 0, 1, 0);
}

void dot_ring(float cx, float cy, float radius, float size, u32 colour, int opacity) {
    for (int k = 0; k < 48; k++) {
        const double a = 2 * M_PI * k / 48;
        const float px = cx + radius * (float)std::cos(a), py = cy + radius * (float)std::sin(a);
        fill_rect(px - size / 2, py - size / 2, size, size, colour, opacity, 0);
    }
}

void rect_outline(float x, float y, float w, float h, float t, u32 colour, int opacity) {
    fill_rect(x - t, y - t, w + 2 * t, t, colour, opacity, 0);
    fill_rect(x - t, y + h, w + 2 * t, t, colour, opacity, 0);
    fill_rect(x - t, y, t, h, colour, opacity, 0);
    fill_rect(x + w, y, t, h, colour, opacity, 0);
}

void framed_picture(const u32 *pixels, int stride, int sx, int sy, int sw, int sh, float dx, float dy, float dw,
                    float dh, int opacity) {
    const float H = (float)canvas.height;
    const float t = 0.006f * H, r = 0.02f * H;
    blit_batch_begin();
    fill_rect(dx, dy - t + 0.008f * H, dw + 2 * t, dh + 2 * t, 0xFF000000u, opacity / 3, r + t);
    fill_rect(dx - t, dy - t, dw + 2 * t, dh + 2 * t, 0xFF2A2018u, opacity, r + t);
    sprite_draw(pixels, stride, sx, sy, sw, sh, dx, dy, dw, dh, opacity, r, 0, 0);
    blit_batch_end();
}

void focus_frame_at(float x, float y, float w, float h, float unit, double seconds) {
    const int B = focus_brightness;
    const float m = (float)(0.5 + 0.5 * std::sin(3.2 * seconds));
    const float k = std::max(unit, 1.5f);
    const float g = std::min(w, h);
    if (w > 0 && h > 0) {
        const float c = std::min(6 * k, 0.22f * g);
        const int fill = (int)(18 * m + 22), glow = (int)(50 * m + 70);
        if (B * fill >= 256) band_draw(x, y, w, h, c, -9999, -0.2f * k, 0, 0xFFFFF2C8u, B * fill >> 8);
        if (B * glow >= 256) band_draw(x, y, w, h, c, 0.9f * k, 0.9f * k, (2 * m + 3) * k, 0xFFFFD25Au, B * glow >> 8);
        if ((B * 210 >> 8) > 0) {
            band_draw(x, y, w, h, c, -0.15f * k, 1.25f * k, 0, 0xFF3A2410u, B * 210 >> 8);
            band_draw(x, y, w, h, c, 0.1f * k, 0.95f * k, 0, 0xFFFFDF78u, B);
            if ((B * 150 >> 8) > 0) band_draw(x, y, w, h, c, 0.1f * k, 0.4f * k, 0, 0xFFFFF6D8u, B * 150 >> 8);
        }
    }
    const float a = std::min(9 * k, 0.32f * g), t = 1.15f * k, s = (1.6f * m + 2.2f) * k;
    struct Arm {
        float x, y, w, h;
    };
    const float lx = x - s, ty = y - s;
    const Arm arms[8] = {
        {lx, ty, a, t},                            // top-left, horizontal
        {lx, ty, t, a},                            // top-left, vertical
        {x + w + s - a, ty, a, t},                 // top-right
        {x + w + s - t, ty, t, a},
        {lx, y + h + s - t, a, t},                 // bottom-left
        {lx, y + h + s - a, t, a},
        {x + w + s - a, y + h + s - t, a, t},      // bottom-right
        {x + w + s - t, y + h + s - a, t, a},
    };
    for (const Arm &arm : arms) {
        fill_rect(arm.x + 0.35f * k, arm.y + 0.35f * k, arm.w, arm.h, 0xFF2A1A0Cu, 150, t / 2);
        fill_rect(arm.x, arm.y, arm.w, arm.h, 0xFFFFE08Au, 256, t / 2);
    }
}

void focus_frame(float x, float y, float w, float h, float unit) { focus_frame_at(x, y, w, h, unit, host_seconds()); }

void money_icon_draw(float x, float y, float height, int opacity) {
    static u32 icon[13 * 8];
    static bool built;
    if (!built) {
        static const char *rows[13] = {"...KK...", "..KLGK..", ".KLLGGK.", "KLLGGGGK", "KLGGGGGK",
                                       "KLGGGGGK", "KLGGGGGK", "KLGGGGGK", "KLGGGGDK", "KLGGGGDK",
                                       ".KGGGDK.", "..KGDK..", "...KK..."};
        for (int r = 0; r < 13; r++)
            for (int c = 0; c < 8; c++) {
                u32 v = 0;
                switch (rows[r][c]) {
                case 'K': v = 0xFF1E5E2Au; break;
                case 'L': v = 0xFFB9F2B5u; break;
                case 'G': v = 0xFF3FB14Fu; break;
                case 'D': v = 0xFF2C8A3Au; break;
                }
                icon[r * 8 + c] = v;
            }
        built = true;
    }
    int e = (int)std::floor(height / 13);
    if (e < 1) e = 1;
    sprite_draw(icon, 8, 0, 0, 8, 13, std::floor(x), std::floor(y + (height - 13.0f * (float)e) / 2), 8.0f * e,
                13.0f * e, opacity, 0, 0, 1);
}

void seam_blend(int row, int half) {
    const int h = half;
    if (!canvas.pixels || h <= 0) return;
    canvas_settle();
    mark(0, row - h - 2, canvas.width, row + h + 3);
    if (row - h - 1 < 0 || row + h >= canvas.height) return;
    const int W = canvas.width;
    for (int x = 0; x < W; x++) {
        const u32 A = canvas.pixels[(size_t)(row - h - 1) * W + x];
        const u32 Bp = canvas.pixels[(size_t)(row + h) * W + x];
        for (int i = 0; i < 2 * h; i++) {
            const int g = i * 256 / (2 * h), f = std::abs(2 * i + 1 - 2 * h) * 256 / (2 * h);
            u32 &p = canvas.pixels[(size_t)(row - h + i) * W + x];
            p = pixel_lerp(pixel_lerp(A, Bp, g), p, f);
        }
    }
}
