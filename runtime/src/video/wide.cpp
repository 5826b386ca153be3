// The widened 2D picture: the backgrounds are stretched sideways by a
// column map that repeats a strip next to each cut (or one column per line
// where the screen's edge is not periodic), and the HUD's objects are moved
// outward, full-width bars cut in the middle with the gap refilled.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine2d.h"
#include "log.h"
#include "machine.h"
#include "render_pool.h"
#include "scheduler.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QM_STATE WidePicture wide = [] {
    WidePicture w{};
    for (int e = 0; e < 2; e++) {
        w.cut_left[e] = 8;
        w.cut_right[e] = 248;
        w.strip_left[e] = w.strip_right[e] = 8;
    }
    for (int i = 0; i < WIDE_LINE_MAX; i++) w.column_map[i] = (i16)(i < 256 ? i : 255);
    w.frame_width = 256;
    return w;
}();

namespace {

inline int channel_diff(u32 a, u32 b) {
    return std::abs((int)((a >> 16) & 255) - (int)((b >> 16) & 255)) +
           std::abs((int)((a >> 8) & 255) - (int)((b >> 8) & 255)) + std::abs((int)(a & 255) - (int)(b & 255));
}

inline bool is_obj(const u8 *mask, int y, int x) { return mask && mask[y * 256 + x]; }

int bar_log = -1;
u64 bar_log_frame;
bool bar_log_any;

}  // namespace

void wide_reset() {
    for (int e = 0; e < 2; e++) {
        wide.cut_left[e] = 8;
        wide.cut_right[e] = 248;
        wide.strip_left[e] = wide.strip_right[e] = 8;
        wide.per_line_left[e] = wide.per_line_right[e] = 0;
        wide.box_count[e] = 0;
        wide.saved_extra[e] = 0;
    }
    memset(wide.saved_shift, 0, sizeof wide.saved_shift);
    memset(wide.shift, 0, sizeof wide.shift);
    wide.extra_count = 0;
    wide.frame_extra = 0;
    wide.frame_width = 256;
    wide_column_map_build(0, 0);
}

void wide_column_map_build(int engine, int E) {
    engine &= 1;
    E = std::clamp(E, 0, 256);
    const int b = wide.cut_left[engine], c = wide.cut_right[engine];
    const int wl = std::max(1, wide.strip_left[engine]), wr = std::max(1, wide.strip_right[engine]);
    for (int i = 0; i < WIDE_LINE_MAX; i++) {
        int v;
        if (i >= 256 + 2 * E) v = 255;
        else if (E == 0) v = i;
        else if (i < b) v = i;
        else if (i < E + b) v = b + wl - 1 - ((E + b - 1 - i) % wl);
        else if (i < E + c) v = i - E;
        else if (i < 2 * E + c) v = c - wr + ((i - E - c) % wr);
        else v = i - 2 * E;
        wide.column_map[i] = (i16)std::clamp(v, 0, 255);
    }
}

namespace {

// The channel differences of the pixel pairs (p, p + d) of one row for p
// from p0 to p1 - 1, leaving out pairs where either pixel is an object's;
// adds the pairs compared to *pairs.
i64 strip_row_sum(const u32 *row, const u8 *mrow, int p0, int p1, int d, i64 *pairs) {
    i64 sum = 0;
    int p = p0;
#if defined(__SSE2__)
    // Four pairs at a time: with the alpha bytes cleared, the sum of the
    // absolute byte differences is the three channels' difference, and a
    // pair left out is cleared on both sides so that it adds nothing.
    const __m128i zero = _mm_setzero_si128(), rgb = _mm_set1_epi32(0x00FFFFFF);
    __m128i acc = zero;
    int counted = 0;
    for (; p + 4 <= p1; p += 4) {
        __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i *)(row + p)), rgb);
        __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i *)(row + p + d)), rgb);
        if (mrow) {
            u32 ma, mb;
            memcpy(&ma, mrow + p, 4);
            memcpy(&mb, mrow + p + d, 4);
            __m128i m = _mm_cvtsi32_si128((int)(ma | mb));
            m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(m, zero), zero);
            const __m128i keep = _mm_cmpeq_epi32(m, zero);
            a = _mm_and_si128(a, keep);
            b = _mm_and_si128(b, keep);
            counted += __builtin_popcount((unsigned)_mm_movemask_ps(_mm_castsi128_ps(keep)));
        } else {
            counted += 4;
        }
        acc = _mm_add_epi64(acc, _mm_sad_epu8(a, b));
    }
    sum += (i64)_mm_cvtsi128_si64(acc) + (i64)_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
    *pairs += counted;
#endif
    for (; p < p1; p++) {
        if (mrow && (mrow[p] || mrow[p + d])) continue;
        sum += channel_diff(row[p], row[p + d]);
        ++*pairs;
    }
    return sum;
}

// The colour met most often on the zone's sample grid, among 64
// candidates taken down the zone; false when every candidate is an
// object's.
bool edge_dominant(const u32 *picture, const u8 *mask, int start, int end, u32 *dominant) {
    const int span = end - start;
    // The grid's pixels that are no object's, gathered once for all the
    // candidates.
    static thread_local u32 samples[48 * 128];
    int count = 0;
    for (int yy = 0; yy < 192; yy += 4)
        for (int xx = start; xx < end; xx += 2)
            if (!is_obj(mask, yy, xx)) samples[count++] = picture[yy * 256 + xx];
    int best = -1;
    for (int y = 0, k = 0; y < 192; y += 3, k++) {
        const int x = start + (7 * k) % span;
        if (is_obj(mask, y, x)) continue;
        const u32 cand = picture[y * 256 + x];
        int freq = 0;
        for (int i = 0; i < count; i++) freq += samples[i] == cand;
        if (freq > best) {
            best = freq;
            *dominant = cand;
        }
    }
    return best >= 0;
}

// The first pixel of a row from x0 to x1 - 1 that is no object's and
// has the colour; -1 if none.
int first_column(const u32 *row, const u8 *mask, int y, int x0, int x1, u32 colour) {
    for (int x = x0; x < x1; x++)
        if (!is_obj(mask, y, x) && row[x] == colour) return x;
    return -1;
}

// The same for the nearest colour within 60 (the first of equals).
int nearest_column(const u32 *row, const u8 *mask, int y, int x0, int x1, u32 colour) {
    int found = -1, diff = 61;
    for (int x = x0; x < x1; x++) {
        if (is_obj(mask, y, x)) continue;
        const int dd = channel_diff(row[x], colour);
        if (dd < diff) {
            diff = dd;
            found = x;
        }
    }
    return found;
}

// One line's edge column: the dominant colour's first pixel in the zone,
// else on the line; else the nearest colour within 60, in the zone and then
// on the line; without a dominant colour, the zone's most frequent colour.
int edge_line_column(const u32 *picture, const u8 *mask, int start, int end, int y, bool have, u32 dominant) {
    const u32 *row = picture + y * 256;
    if (have) {
        int found = first_column(row, mask, y, start, end, dominant);
        if (found < 0) found = first_column(row, mask, y, 0, 256, dominant);
        if (found < 0) found = nearest_column(row, mask, y, start, end, dominant);
        if (found < 0) found = nearest_column(row, mask, y, 0, 256, dominant);
        if (found >= 0) return found;
    }
    int most = 0, found = start;
    for (int x = start; x < end; x++) {
        if (is_obj(mask, y, x)) continue;
        int n = 0;
        for (int xx = start; xx < end; xx++)
            if (!is_obj(mask, y, xx) && row[xx] == row[x]) n++;
        if (n > most) {
            most = n;
            found = x;
        }
    }
    return found;
}

void edge_zone_clamp(int *start, int *end) {
    *start = std::clamp(*start, 0, 255);
    *end = std::clamp(*end, *start + 1, 256);
}

// The analysis of both sides, spread over the render workers: every
// candidate strip's cost is one item, and the per-line columns go in
// bands of lines. Each item writes only its own results, so the outcome
// is the same for any number of workers.
enum { CANDIDATES = 1 + 9 * 3, LINE_BANDS = 12 };

struct EdgeJob {
    const u32 *picture;
    const u8 *mask;
    i32 cut[2], strip[2];
    i32 cost[2][CANDIDATES];  // [0]: the strip in use
    int sides[2], side_count;
    int start[2], end[2];
    bool have[2];
    u32 dominant[2];
    i16 *columns[2];
};

// Candidate k > 0: cut 8 x (1 + (k - 1) / 3) from the edge, width 8, 16
// or 32.
int candidate_cut(int side, int k) {
    const int p = 8 * (1 + (k - 1) / 3);
    return side == 0 ? p : 256 - p;
}
int candidate_width(int k) { return 8 << ((k - 1) % 3); }

void edge_cost_item(void *data, int i, int) {
    EdgeJob &job = *(EdgeJob *)data;
    const int side = i / CANDIDATES, k = i % CANDIDATES, dir = side == 0 ? 1 : -1;
    job.cost[side][k] = k == 0 ? wide_strip_cost(job.picture, job.mask, job.cut[side], job.strip[side], dir)
                               : wide_strip_cost(job.picture, job.mask, candidate_cut(side, k), candidate_width(k), dir);
}

void edge_line_item(void *data, int i, int) {
    EdgeJob &job = *(EdgeJob *)data;
    const int side = job.sides[i / LINE_BANDS], band = i % LINE_BANDS;
    for (int y = band * 192 / LINE_BANDS; y < (band + 1) * 192 / LINE_BANDS; y++)
        job.columns[side][y] = (i16)edge_line_column(job.picture, job.mask, job.start[side], job.end[side], y,
                                                     job.have[side], job.dominant[side]);
}

}  // namespace

i32 wide_strip_cost(const u32 *picture, const u8 *mask, int k, int n, int direction) {
    // Pairs (p, p + d), p running over the strip: from the cut inward for
    // a leftward strip, the n columns before the cut for a rightward one
    // (the order of the pairs does not change the sum). Only pairs with
    // both pixels on the line count.
    const i64 lo = direction > 0 ? (i64)k : (i64)k - n, d = direction > 0 ? (i64)n : -(i64)n;
    const i64 p0 = std::max({lo, (i64)0, -d}), p1 = std::min({lo + n, (i64)256, 256 - d});
    // 64-bit sums: a whole picture of the largest differences must not wrap.
    i64 sum = 0, pairs = 0;
    if (n > 0 && p0 < p1)
        for (int y = 0; y < 192; y += 2)
            sum += strip_row_sum(picture + y * 256, mask ? mask + y * 256 : nullptr, (int)p0, (int)p1, (int)d,
                                 &pairs);
    if (!pairs) return 0x40000000;
    return (i32)(sum * 100 / (3 * pairs));
}

void wide_edge_columns(const u32 *picture, const u8 *mask, int start, int end, i16 *columns) {
    edge_zone_clamp(&start, &end);
    u32 dominant = 0;
    const bool have = edge_dominant(picture, mask, start, end, &dominant);
    for (int y = 0; y < 192; y++) columns[y] = (i16)edge_line_column(picture, mask, start, end, y, have, dominant);
}

void wide_edge_analyse(int engine, const u32 *picture, const u8 *mask) {
    if (!picture) return;
    engine &= 1;
    EdgeJob job{};
    job.picture = picture;
    job.mask = mask;
    job.cut[0] = wide.cut_left[engine];
    job.cut[1] = wide.cut_right[engine];
    job.strip[0] = wide.strip_left[engine];
    job.strip[1] = wide.strip_right[engine];
    parallel_for(edge_cost_item, &job, 2 * CANDIDATES);
    for (int side = 0; side < 2; side++) {
        i32 &cut = side == 0 ? wide.cut_left[engine] : wide.cut_right[engine];
        i32 &strip = side == 0 ? wide.strip_left[engine] : wide.strip_right[engine];
        i32 &flag = side == 0 ? wide.per_line_left[engine] : wide.per_line_right[engine];
        const i64 f = job.cost[side][0];
        i64 best_score = -1;
        int best_cut = cut, best_width = strip;
        i32 best_cost = 0;
        for (int k = 1; k < CANDIDATES; k++) {
            const i32 cost = job.cost[side][k];
            const i64 score = (i64)cost + 32 * (1 + (k - 1) / 3) + candidate_width(k);
            if (best_score < 0 || score < best_score) {
                best_score = score;
                best_cut = candidate_cut(side, k);
                best_width = candidate_width(k);
                best_cost = cost;
            }
        }
        // f x 3 / 4 in 64 bits: the "nothing compared" cost would overflow.
        i64 in_effect = f;
        if (best_score < f * 3 / 4 || f > 800) {
            cut = best_cut;
            strip = best_width;
            in_effect = best_cost;
        }
        if (in_effect <= 800) {
            flag = 0;
            continue;
        }
        flag = 1;
        cut = side == 0 ? 8 : 248;
        strip = 8;
        // The first zone from the edge with at least half its samples free
        // of objects.
        int s = 8;
        for (int z = 8; z <= 80; z += 24) {
            int free_samples = 0;
            for (int y = 0; y < 192; y += 4)
                for (int i = 0; i < 24; i += 2) {
                    const int x = side == 0 ? z + i : 255 - (z + i);
                    if (!is_obj(mask, y, x)) free_samples++;
                }
            if (free_samples >= 288) {
                s = z;
                break;
            }
        }
        int start = side == 0 ? s : 232 - s, end = start + 24;
        edge_zone_clamp(&start, &end);
        job.start[side] = start;
        job.end[side] = end;
        job.have[side] = edge_dominant(picture, mask, start, end, &job.dominant[side]);
        job.columns[side] = side == 0 ? wide.edge_left[engine] : wide.edge_right[engine];
        job.sides[job.side_count++] = side;
    }
    parallel_for(edge_line_item, &job, job.side_count * LINE_BANDS);
}

namespace {

struct HudEntry {
    int x0, y0, x1, y1;
    bool valid;
    int parent;
    int cx0, cy0, cx1, cy1;
    u16 attr0, attr1, attr2;
};
HudEntry hud[OAM_ENTRIES];

int find_root(int i) {
    int r = i;
    while (hud[r].parent != r) r = hud[r].parent;
    while (hud[i].parent != r) {
        const int next = hud[i].parent;
        hud[i].parent = r;
        i = next;
    }
    return r;
}

bool touching(const HudEntry &a, const HudEntry &b) {
    return a.x1 + 4 >= b.x0 && b.x1 + 4 >= a.x0 && a.y1 + 1 >= b.y0 && b.y1 + 1 >= a.y0;
}

struct Box {
    int x0, y0, x1, y1;
};
Box box_union(Box a, Box b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

enum { KIND_NONE, KIND_LEFT, KIND_RIGHT, KIND_BAR };

int cluster_kind(Box b) {
    const int h = b.y1 - b.y0;
    int kind;
    bool bar = false;
    if (b.x1 > 256) {
        if (b.x0 >= 128) kind = KIND_RIGHT;
        else if (h <= 64 && (b.x0 < 0 || b.x0 <= 8)) bar = true, kind = KIND_BAR;
        else kind = KIND_NONE;
    } else if (b.x0 < 0) {
        if (b.x1 <= 128) kind = KIND_LEFT;
        else if (h <= 64) bar = true, kind = KIND_BAR;
        else kind = KIND_NONE;
    } else if (h > 64) {
        kind = KIND_NONE;
    } else if (b.x0 > 8) {
        kind = (b.x0 >= 128 && b.x1 >= 248) ? KIND_RIGHT : KIND_NONE;
    } else {
        if (b.x1 <= 128) kind = KIND_LEFT;
        else bar = true, kind = KIND_BAR;
    }
    if (bar && !(b.x0 <= 4 && b.x1 >= 252 && h <= 48 && (b.y0 <= 16 || b.y1 >= 176))) kind = KIND_NONE;
    return kind;
}

void add_extra(u16 attr0, u16 attr1, u16 attr2, int x) {
    if (wide.extra_count >= EXTRA_OBJECTS_MAX) return;
    wide.extra_objects[wide.extra_count++] = ExtraObject{attr0, attr1, attr2, (i16)x};
}

void bar_extend(int engine, int E, const int *members, int count, Box bar) {
    // 8. The cut: the column near the middle crossed by the fewest members.
    int cut = 128, fewest = 1 << 30;
    for (int d = 0; d <= 64; d++) {
        bool stop = false;
        for (int sgn = -1; sgn <= 1; sgn += 2) {
            if (d == 0 && sgn == 1) continue;
            const int v = 128 + sgn * d;
            int crossed = 0;
            for (int m = 0; m < count; m++) {
                const HudEntry &e = hud[members[m]];
                if (e.x0 < v && v < e.x1) crossed++;
            }
            if (crossed < fewest) {
                fewest = crossed;
                cut = v;
            }
            if (crossed == 0) {
                stop = true;
                break;
            }
        }
        if (stop) break;
    }
    for (int m = 0; m < count; m++) {
        const int i = members[m];
        const HudEntry &e = hud[i];
        wide.shift[i] = (i16)(e.x0 + e.x1 < 2 * cut ? -E : E);
        if (wide.box_count[engine] < WIDE_BOXES_MAX)
            wide.boxes[engine][wide.box_count[engine]++] =
                WideBox{(i16)(e.x0 + E + wide.shift[i]), (i16)e.y0, (i16)(e.x1 + E + wide.shift[i]), (i16)e.y1,
                        wide.shift[i]};
    }
    // 9. Copies of the bar's repeated segments.
    const int k0 = wide.extra_count;
    int seen_y[16], seen_attr[16], seen = 0;
    static u8 covered[WIDE_LINE_MAX];
    for (int pass = 0; pass < 16; pass++) {
        int seg = -1, seg_n = 0;
        for (int a = 0; a < count; a++) {
            const HudEntry &ea = hud[members[a]];
            const int key = ea.y1 + 255 * ea.y0;
            bool skip = false;
            for (int s = 0; s < seen; s++)
                if (seen_y[s] == key && seen_attr[s] == ea.attr2) skip = true;
            if (skip) continue;
            int n = 0;
            for (int b = 0; b < count; b++) {
                const HudEntry &eb = hud[members[b]];
                if (eb.y0 == ea.y0 && eb.y1 == ea.y1 && eb.x1 - eb.x0 == ea.x1 - ea.x0 && eb.attr2 == ea.attr2) n++;
            }
            if (n >= 2 && n > seg_n) {
                seg = members[a];
                seg_n = n;
            }
        }
        if (seg < 0) break;
        const HudEntry &sg = hud[seg];
        seen_y[seen] = sg.y1 + 255 * sg.y0;
        seen_attr[seen++] = sg.attr2;
        const int w = sg.x1 - sg.x0;
        if ((i64)w * seg_n * 100 < 40LL * (bar.x1 - bar.x0)) continue;
        int xs[OAM_ENTRIES], nx = 0;
        for (int m = 0; m < count; m++) {
            const HudEntry &e = hud[members[m]];
            if (e.y0 == sg.y0 && e.y1 == sg.y1 && e.attr2 == sg.attr2) xs[nx++] = e.x0;
        }
        std::sort(xs, xs + nx);
        int diffs[OAM_ENTRIES], nd = 0;
        for (int i = 1; i < nx; i++)
            if (xs[i] - xs[i - 1] > 3) diffs[nd++] = xs[i] - xs[i - 1];
        std::sort(diffs, diffs + nd);
        const int step = std::max(1, nd ? std::min(w, diffs[nd / 2]) : w);
        int left = 1 << 30, right = -(1 << 30);
        memset(covered, 0, sizeof covered);
        for (int m = 0; m < count; m++) {
            const int i = members[m];
            const HudEntry &e = hud[i];
            if (!(e.y0 < sg.y1 && e.y1 > sg.y0)) continue;
            const int wx0 = e.x0 + E + wide.shift[i], wx1 = e.x1 + E + wide.shift[i];
            left = std::min(left, wx0);
            right = std::max(right, wx1);
            if (e.y0 == sg.y0 && e.y1 == sg.y1 && e.attr2 == sg.attr2)
                for (int x = std::max(0, wx0); x < wx1 && x < WIDE_LINE_MAX; x++) covered[x] = 1;
        }
        for (int x = std::max(0, left); x < right && x <= WIDE_LINE_MAX - 1; x++) {
            if (covered[x]) continue;
            add_extra(sg.attr0, sg.attr1, sg.attr2, x);
            for (int c = x; c < x + step && c < WIDE_LINE_MAX; c++) covered[c] = 1;
        }
    }
    // 10. The middle gap.
    const int row = (bar.y0 + bar.y1) / 2;
    memset(covered, 0, sizeof covered);
    for (int m = 0; m < count; m++) {
        const int i = members[m];
        const HudEntry &e = hud[i];
        if (row < e.y0 || row >= e.y1) continue;
        for (int x = std::max(0, e.x0 + E + wide.shift[i]); x < e.x1 + E + wide.shift[i] && x < WIDE_LINE_MAX; x++)
            covered[x] = 1;
    }
    for (int k = k0; k < wide.extra_count; k++) {
        const ExtraObject &o = wide.extra_objects[k];
        int ow, oh;
        obj_size(o.attr0 >> 14, o.attr1 >> 14, &ow, &oh);
        int oy = o.attr0 & 0xFF;
        if (oy > 191) oy -= 256;
        if (row < oy || row >= oy + oh) continue;
        for (int x = std::max(0, (int)o.x); x < o.x + ow && x < WIDE_LINE_MAX; x++) covered[x] = 1;
    }
    int uncovered = 0;
    for (int x = cut; x < cut + 2 * E; x++)
        if (x >= 0 && x < WIDE_LINE_MAX && !covered[x]) uncovered++;
    if (2 * E < 5 * uncovered) {
        i64 area[16] = {};
        for (int m = 0; m < count; m++) {
            const HudEntry &e = hud[members[m]];
            area[e.attr2 >> 12] += (i64)(e.x1 - e.x0) * (e.y1 - e.y0);
        }
        int P = 0;
        for (int p = 1; p < 16; p++)
            if (area[p] > area[P]) P = p;
        int Z = -1;
        for (int m = 0; m < count; m++) {
            const HudEntry &e = hud[members[m]];
            if ((e.attr2 >> 12) == P && e.x1 == cut && (Z < 0 || cut - e.x0 < Z)) Z = cut - e.x0;
        }
        if (Z >= 4)
            for (int m = 0; m < count; m++) {
                const HudEntry &e = hud[members[m]];
                if ((e.attr2 >> 12) != P || e.x0 < cut - Z || e.x1 > cut || e.x0 + Z >= cut + 2 * E) continue;
                for (int x = e.x0 + Z; x < cut + 2 * E && wide.extra_count < EXTRA_OBJECTS_MAX; x += Z)
                    add_extra(e.attr0, e.attr1, e.attr2, x);
            }
    }
    // 11. The log.
    if (bar_log < 0) bar_log = getenv("QM_BARLOG") ? 1 : 0;
    if (bar_log && (!bar_log_any || sched.frame >= bar_log_frame + 60)) {
        bar_log_any = true;
        bar_log_frame = sched.frame;
        log_printf("[bar] e%d cut %d ext %d box %d,%d-%d,%d\n", engine, cut, E, bar.x0, bar.y0, bar.x1, bar.y1);
        for (int m = 0; m < count; m++) {
            const int i = members[m];
            const HudEntry &e = hud[i];
            log_printf("  #%d %d,%d-%d,%d pal %d tile %d dx %d\n", i, e.x0, e.y0, e.x1, e.y1, e.attr2 >> 12,
                       e.attr2 & 0x3FF, wide.shift[i]);
        }
    }
}

}  // namespace

void wide_hud_extend(int engine, int E) {
    engine &= 1;
    memset(wide.shift, 0, sizeof wide.shift);
    wide.extra_count = 0;
    wide.box_count[engine] = 0;
    if (E < 1) return;
    E = std::min(E, 256);
    const u8 *oam = machine.oam + (engine ? 0x400 : 0);
    // 2. Object boxes.
    for (int i = 0; i < OAM_ENTRIES; i++) {
        HudEntry &e = hud[i];
        e.valid = false;
        e.parent = i;
        e.attr0 = (u16)(oam[i * 8] | oam[i * 8 + 1] << 8);
        e.attr1 = (u16)(oam[i * 8 + 2] | oam[i * 8 + 3] << 8);
        e.attr2 = (u16)(oam[i * 8 + 4] | oam[i * 8 + 5] << 8);
        if ((e.attr0 >> 14) == 3) continue;
        const bool affine = e.attr0 & 0x100;
        if (!affine && (e.attr0 & 0x200)) continue;
        int w, h;
        obj_size(e.attr0 >> 14, e.attr1 >> 14, &w, &h);
        if (affine && (e.attr0 & 0x200)) w *= 2, h *= 2;
        e.y0 = e.attr0 & 0xFF;
        if (e.y0 > 191) e.y0 -= 256;
        e.y1 = e.y0 + h;
        if (e.y1 <= 0) continue;
        const int x = e.attr1 & 0x1FF;
        if (x >= 256) {
            e.x0 = x - 512;
            e.x1 = e.x0 + w;
            if (e.x1 <= 0) {
                wide.shift[i] = (i16)-E;
                continue;
            }
        } else {
            e.x0 = x;
            e.x1 = x + w;
        }
        e.valid = true;
    }
    // 4. Pass 1: touching entries of one palette.
    for (int i = 0; i < OAM_ENTRIES; i++) {
        if (!hud[i].valid) continue;
        for (int j = i + 1; j < OAM_ENTRIES; j++) {
            if (!hud[j].valid || (hud[i].attr2 >> 12) != (hud[j].attr2 >> 12) || !touching(hud[i], hud[j])) continue;
            const int ri = find_root(i), rj = find_root(j);
            if (ri != rj) hud[rj].parent = ri;
        }
    }
    Box cbox[OAM_ENTRIES];
    bool has_box[OAM_ENTRIES] = {};
    for (int i = 0; i < OAM_ENTRIES; i++) {
        if (!hud[i].valid) continue;
        const int r = find_root(i);
        const Box b{hud[i].x0, hud[i].y0, hud[i].x1, hud[i].y1};
        cbox[r] = has_box[r] ? box_union(cbox[r], b) : b;
        has_box[r] = true;
    }
    // 5. Pass 2: touching clusters that belong together.
    for (int i = 0; i < OAM_ENTRIES; i++) {
        if (!hud[i].valid) continue;
        for (int j = i + 1; j < OAM_ENTRIES; j++) {
            if (!hud[j].valid || !touching(hud[i], hud[j])) continue;
            const int F = find_root(i), G = find_root(j);
            if (F == G) continue;
            const Box f = cbox[F], g = cbox[G], u = box_union(f, g);
            auto tall = [](Box b) { return b.y1 - b.y0 > 64; };
            auto left = [](Box b) { return b.x0 <= 1 && b.x1 <= 128; };
            auto right = [](Box b) { return b.x0 >= 128 && b.x1 >= 255; };
            auto interior = [](Box b) { return b.x0 >= 2 && b.x1 <= 254; };
            auto edge = [](Box b) { return b.x0 <= 1 || b.x1 >= 255; };
            const bool join = u.y1 - u.y0 <= 64 || (tall(f) && tall(g)) || (left(f) && left(g)) ||
                              (right(f) && right(g)) || (interior(f) && interior(g)) ||
                              (tall(f) && edge(f) && !tall(g) && interior(g)) ||
                              (tall(g) && edge(g) && !tall(f) && interior(f));
            if (!join) continue;
            hud[G].parent = F;
            cbox[F] = u;
        }
    }
    // 6-8. Final clusters in increasing root order.
    for (int r = 0; r < OAM_ENTRIES; r++) {
        if (!hud[r].valid || find_root(r) != r) continue;
        int members[OAM_ENTRIES], count = 0;
        Box b{0, 0, 0, 0};
        for (int i = 0; i < OAM_ENTRIES; i++) {
            if (!hud[i].valid || find_root(i) != r) continue;
            const Box m{hud[i].x0, hud[i].y0, hud[i].x1, hud[i].y1};
            b = count ? box_union(b, m) : m;
            members[count++] = i;
        }
        const int kind = cluster_kind(b);
        if (kind == KIND_LEFT || kind == KIND_RIGHT) {
            const int s = kind == KIND_LEFT ? -E : E;
            for (int m = 0; m < count; m++) {
                const int i = members[m];
                const HudEntry &e = hud[i];
                wide.shift[i] = (i16)s;
                if (wide.box_count[engine] < WIDE_BOXES_MAX)
                    wide.boxes[engine][wide.box_count[engine]++] =
                        WideBox{(i16)(e.x0 + E + s), (i16)e.y0, (i16)(e.x1 + E + s), (i16)e.y1, (i16)s};
            }
        } else if (kind == KIND_BAR) {
            bar_extend(engine, E, members, count, b);
        }
    }
}

int wide_x_to_native(int engine, int x, int y) {
    engine &= 1;
    const int F = wide.frame_extra;
    const int n = std::clamp(wide.box_count[engine], 0, (int)WIDE_BOXES_MAX);
    for (int k = 0; k < n; k++) {
        const WideBox &b = wide.boxes[engine][k];
        if (b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1) return std::clamp(x - (F + b.dx), 0, 255);
    }
    if (F == 0) return std::clamp(x, 0, 255);
    const int b = wide.cut_left[engine], c = wide.cut_right[engine];
    if (x < b) return std::clamp(x, 0, 255);
    if (x < F + b) return b;
    if (x < F + c) return x - F;
    if (x < 2 * F + c) return c - 1;
    return std::min(x - 2 * F, 255);
}

int oam_x_offset(int engine, int index) {
    if (index < 0 || index >= OAM_ENTRIES) return 0;
    engine &= 1;
    if (wide.saved_extra[engine] <= 0) return 0;
    return wide.saved_shift[engine][index] + wide.saved_extra[engine];
}
