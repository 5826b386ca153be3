// The hqx family: shared neighbourhood, pattern, colour tests and blends,
// and one table-driven pass for each of hq2x, hq3x and hq4x.
#include <cstdlib>
#include "upscale.h"

#include "hqx_rules.inc"

namespace {

struct Yuv {
    int y, u, v;
};

inline Yuv yuv_of(u32 p) {
    const double r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    Yuv o;
    o.y = (int)(r * 0.299 + g * 0.587 + b * 0.114);
    o.u = (int)(r * -0.169 - g * 0.331 + b * 0.5);
    o.v = (int)(r * 0.5 - g * 0.419 - b * 0.081);
    return o;
}

inline int yuv_far(const Yuv &a, const Yuv &b) {
    return std::abs(a.y - b.y) > 48 || std::abs(a.u - b.u) > 7 || std::abs(a.v - b.v) > 6;
}

// Weighted sum of up to three pixels with weights in sixteenths (summing to
// 16); red and blue share one word. Dividing by 16 after scaling a blend's
// weights up to sixteenths floors exactly as dividing by its own total.
struct Term {
    u8 index, weight;  // neighbour 0-8 (w1..w9)
};
struct Form {
    Term terms[3];
    u8 count;
};

inline u32 apply_form(const Form &f, const u32 *w) {
    u32 rb = 0, g = 0, a = 0;
    for (int i = 0; i < f.count; i++) {
        const u32 p = w[f.terms[i].index], k = f.terms[i].weight;
        rb += (p & 0x00FF00FF) * k;
        g += (p & 0x0000FF00) * k;
        a += (p >> 24) * k;
    }
    return ((rb >> 4) & 0x00FF00FF) | ((g >> 4) & 0x0000FF00) | ((a >> 4) << 24);
}

template <int N>
struct Tables {
    Form forms[128];
    const HqxRule (*rules)[N * N];
};

template <int N>
const Tables<N> &tables_for();

template <int N, size_t F>
Tables<N> build(const u8 (&src)[F][9], const HqxRule (*rules)[N * N]) {
    static_assert(F <= 128, "form table too large");
    Tables<N> t{};
    for (size_t i = 0; i < F; i++) {
        Form &f = t.forms[i];
        f.count = 0;
        for (int k = 0; k < 9; k++)
            if (src[i][k]) f.terms[f.count++] = Term{(u8)k, src[i][k]};
    }
    t.rules = rules;
    return t;
}

template <>
const Tables<2> &tables_for<2>() {
    static const Tables<2> t = build<2>(hq2x_forms, hq2x_rules);
    return t;
}
template <>
const Tables<3> &tables_for<3>() {
    static const Tables<3> t = build<3>(hq3x_forms, hq3x_rules);
    return t;
}
template <>
const Tables<4> &tables_for<4>() {
    static const Tables<4> t = build<4>(hq4x_forms, hq4x_rules);
    return t;
}

// The two neighbours each corner test compares (indices into w1..w9 - 1).
const u8 test_pair[5][2] = {{0, 0}, {3, 1}, {1, 5}, {7, 3}, {5, 7}};

template <int N>
void hqx_pass(const u32 *src, u32 src_row_bytes, u32 *dst, u32 dst_row_bytes, i32 width, i32 height, i32 y0 = 0,
              i32 y1 = -1) {
    if (height <= 0 || width <= 0) return;
    if (y1 < 0 || y1 > height) y1 = height;
    if (y0 < 0) y0 = 0;
    const Tables<N> &t = tables_for<N>();
    const size_t sstride = src_row_bytes / 4, dstride = dst_row_bytes / 4;
    for (i32 y = y0; y < y1; y++) {
        const u32 *row = src + (size_t)y * sstride;
        const u32 *above = y > 0 ? row - sstride : row;
        const u32 *below = y < height - 1 ? row + sstride : row;
        u32 *out = dst + (size_t)y * N * dstride;
        for (i32 x = 0; x < width; x++) {
            const i32 l = x > 0 ? x - 1 : x, r = x < width - 1 ? x + 1 : x;
            const u32 w[9] = {above[l], above[x], above[r], row[l], row[x], row[r], below[l], below[x], below[r]};
            const u32 c = w[4];
            const Yuv cy = yuv_of(c);
            unsigned pattern = 0;
            static const u8 order[8] = {0, 1, 2, 3, 5, 6, 7, 8};
            for (int i = 0; i < 8; i++) {
                const u32 n = w[order[i]];
                if (n != c && yuv_far(cy, yuv_of(n))) pattern |= 1u << i;
            }
            const HqxRule *rules = t.rules[pattern];
            int tested[5] = {-1, -1, -1, -1, -1};
            u32 *block = out + (size_t)x * N;
            for (int j = 0; j < N; j++) {
                u32 *line = block + (size_t)j * dstride;
                for (int i = 0; i < N; i++) {
                    const HqxRule &rule = rules[j * N + i];
                    int form = rule.form_same;
                    if (rule.test) {
                        int &d = tested[rule.test];
                        if (d < 0) d = pixels_differ(w[test_pair[rule.test][0]], w[test_pair[rule.test][1]]);
                        if (d) form = rule.form_differ;
                    } else {
                        form = rule.form_differ;
                    }
                    line[i] = apply_form(t.forms[form], w);
                }
            }
        }
    }
}

inline u32 mix2(u32 a, u32 b, u32 wa, u32 wb, int shift) {
    if (a == b) return a;
    const u32 rb = ((a & 0x00FF00FF) * wa + (b & 0x00FF00FF) * wb) >> shift;
    const u32 g = ((a & 0x0000FF00) * wa + (b & 0x0000FF00) * wb) >> shift;
    const u32 al = ((a >> 24) * wa + (b >> 24) * wb) >> shift;
    return (rb & 0x00FF00FF) | (g & 0x0000FF00) | (al << 24);
}

inline u32 mix3(u32 a, u32 b, u32 c, u32 wa, u32 wb, u32 wc, int shift) {
    const u32 rb = ((a & 0x00FF00FF) * wa + (b & 0x00FF00FF) * wb + (c & 0x00FF00FF) * wc) >> shift;
    const u32 g = ((a & 0x0000FF00) * wa + (b & 0x0000FF00) * wb + (c & 0x0000FF00) * wc) >> shift;
    const u32 al = ((a >> 24) * wa + (b >> 24) * wb + (c >> 24) * wc) >> shift;
    return (rb & 0x00FF00FF) | (g & 0x0000FF00) | (al << 24);
}

}  // namespace

int yuv_differ(u32 a, u32 b) { return yuv_far(yuv_of(a), yuv_of(b)); }

int pixels_differ(u32 a, u32 b) {
    if (std::abs((int)(a >> 24) - (int)(b >> 24)) > 64) return 1;
    return yuv_differ(a, b);
}

u32 blend_3_1(u32 a, u32 b) { return mix2(a, b, 3, 1, 2); }
u32 blend_7_1(u32 a, u32 b) { return mix2(a, b, 7, 1, 3); }
u32 blend_1_1(u32 a, u32 b) { return mix2(a, b, 1, 1, 1); }
u32 blend_5_3(u32 a, u32 b) { return mix2(a, b, 5, 3, 3); }
u32 blend_2_1_1(u32 a, u32 b, u32 c) { return mix3(a, b, c, 2, 1, 1, 2); }
u32 blend_5_2_1(u32 a, u32 b, u32 c) { return mix3(a, b, c, 5, 2, 1, 3); }
u32 blend_6_1_1(u32 a, u32 b, u32 c) { return mix3(a, b, c, 6, 1, 1, 3); }
u32 blend_2_7_7(u32 a, u32 b, u32 c) { return mix3(a, b, c, 2, 7, 7, 4); }
u32 blend_2_3_3(u32 a, u32 b, u32 c) { return mix3(a, b, c, 2, 3, 3, 3); }
u32 blend_14_1_1(u32 a, u32 b, u32 c) { return mix3(a, b, c, 14, 1, 1, 4); }

void hq2x_upscale_rows(const u32 *src, u32 sb, u32 *dst, u32 db, i32 width, i32 height) {
    hqx_pass<2>(src, sb, dst, db, width, height);
}
void hq3x_upscale_rows(const u32 *src, u32 sb, u32 *dst, u32 db, i32 width, i32 height) {
    hqx_pass<3>(src, sb, dst, db, width, height);
}
void hq4x_upscale_rows(const u32 *src, u32 sb, u32 *dst, u32 db, i32 width, i32 height) {
    hqx_pass<4>(src, sb, dst, db, width, height);
}
void hq2x_upscale(const u32 *src, u32 *dst, i32 width, i32 height) {
    hq2x_upscale_rows(src, (u32)width * 4, dst, (u32)width * 8, width, height);
}
void hq3x_upscale(const u32 *src, u32 *dst, i32 width, i32 height) {
    hq3x_upscale_rows(src, (u32)width * 4, dst, (u32)width * 12, width, height);
}
void hq4x_upscale(const u32 *src, u32 *dst, i32 width, i32 height) {
    hq4x_upscale_rows(src, (u32)width * 4, dst, (u32)width * 16, width, height);
}

void hqx_upscale_band(int scale, const u32 *src, u32 *dst, i32 width, i32 height, i32 y0, i32 y1) {
    const u32 sb = (u32)width * 4, db = (u32)(width * scale) * 4;
    switch (scale) {
    case 2: hqx_pass<2>(src, sb, dst, db, width, height, y0, y1); break;
    case 3: hqx_pass<3>(src, sb, dst, db, width, height, y0, y1); break;
    case 4: hqx_pass<4>(src, sb, dst, db, width, height, y0, y1); break;
    default: break;
    }
}

const HqxRule *hqx_rule_table(int scale) {
    switch (scale) {
    case 2: return &hq2x_rules[0][0];
    case 3: return &hq3x_rules[0][0];
    case 4: return &hq4x_rules[0][0];
    default: return nullptr;
    }
}

const u8 (*hqx_form_table(int scale, int *count))[9] {
    switch (scale) {
    case 2: *count = (int)(sizeof hq2x_forms / sizeof hq2x_forms[0]); return hq2x_forms;
    case 3: *count = (int)(sizeof hq3x_forms / sizeof hq3x_forms[0]); return hq3x_forms;
    case 4: *count = (int)(sizeof hq4x_forms / sizeof hq4x_forms[0]); return hq4x_forms;
    default: *count = 0; return nullptr;
    }
}
