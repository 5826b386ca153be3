// xBR level 2 at 2x, 3x and 4x, computed per output pixel in single
// precision the way the published shader computes one fragment, with alpha
// as a fourth channel that also weighs into the edge value.
#include <cmath>
#include "upscale.h"

namespace {

enum { A1, B1, C1, A0, A, B, C, C4, D0, D, E, F, F4, G0, G, H, I, I4, G5, H5, I5, NEIGHBOURS };

const signed char offs[NEIGHBOURS][2] = {
    {-1, -2}, {0, -2}, {1, -2},                      // A1 B1 C1
    {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1},   // A0 A B C C4
    {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0},        // D0 D E F F4
    {-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1},        // G0 G H I I4
    {-1, 2}, {0, 2}, {1, 2},                         // G5 H5 I5
};

enum { RF, RH, RI, RB, RD, RC, RG, RF4, RH5, RI4, RI5, ROLES };
// Each lane is lane 0 turned by a further 90 degrees.
const u8 lane_roles[4][ROLES] = {
    {F, H, I, B, D, C, G, F4, H5, I4, I5},
    {B, F, C, D, H, A, I, B1, F4, C1, C4},
    {D, B, A, H, F, G, C, D0, B1, A0, A1},
    {H, D, G, F, B, I, A, H5, D0, G5, G0},
};
const float lane_ao[4] = {1, -1, -1, 1};
const float lane_bo[4] = {1, 1, -1, -1};
const float lane_co[4] = {1.5f, 0.5f, -0.5f, 0.5f};
const float lane_bx[4] = {0.5f, 2, -0.5f, -2};
const float lane_cx[4] = {1, 1, -0.5f, 0};
const float lane_by[4] = {2, 0.5f, -2, -0.5f};
const float lane_cy[4] = {2, 0, -1, 0.5f};

inline float df(float p, float q) { return std::fabs(p - q); }
inline bool close(float p, float q) { return df(p, q) <= 15.0f; }
inline float clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

inline u32 quantise(const float *c) {
    u32 v[4];
    for (int k = 0; k < 4; k++) v[k] = c[k] < 0 ? 0u : (c[k] > 1 ? 255u : (u32)(c[k] * 255.0f + 0.5f));
    return (v[3] << 24) | (v[0] << 16) | (v[1] << 8) | v[2];
}

}  // namespace

void xbr_upscale(const u32 *src, u32 *dst, int width, int height, int s) {
    xbr_upscale_band(src, dst, width, height, s, 0, height);
}

void xbr_upscale_band(const u32 *src, u32 *dst, int width, int height, int s, int y0, int y1) {
    if (width <= 0 || height <= 0 || s < 2 || s > 4) return;
    if (y0 < 0) y0 = 0;
    if (y1 > height) y1 = height;
    const float d1 = 1.0f / (float)s, d2 = d1 + d1;
    const float half = 0.5f / (float)s;
    const float lane_dl[4] = {half, d1, half, d1};
    const float lane_du[4] = {d1, half, d1, half};
    float pos[4];
    for (int k = 0; k < s; k++) pos[k] = ((float)k + 0.5f) / (float)s;
    const size_t out_w = (size_t)width * s;

    for (int y = y0; y < y1; y++) {
        for (int x = 0; x < width; x++) {
            float ch[NEIGHBOURS][4], L[NEIGHBOURS];
            u32 word[NEIGHBOURS];
            for (int n = 0; n < NEIGHBOURS; n++) {
                int xx = x + offs[n][0], yy = y + offs[n][1];
                xx = xx < 0 ? 0 : (xx > width - 1 ? width - 1 : xx);
                yy = yy < 0 ? 0 : (yy > height - 1 ? height - 1 : yy);
                const u32 p = src[(size_t)yy * width + xx];
                word[n] = p;
                ch[n][0] = (float)((p >> 16) & 0xFF) / 255.0f;
                ch[n][1] = (float)((p >> 8) & 0xFF) / 255.0f;
                ch[n][2] = (float)(p & 0xFF) / 255.0f;
                ch[n][3] = (float)(p >> 24) / 255.0f;
                L[n] = ((14.352f * ch[n][0] + 28.176f * ch[n][1]) + 5.472f * ch[n][2]) + 48.0f * ch[n][3];
            }
            bool e45[4], corner[4], shallow[4], steep[4];
            int target[4];
            bool any = false;
            const float e = L[E];
            for (int l = 0; l < 4; l++) {
                const u8 *r = lane_roles[l];
                const float f = L[r[RF]], h = L[r[RH]], i = L[r[RI]], b = L[r[RB]], d = L[r[RD]];
                const float c = L[r[RC]], g = L[r[RG]], f4 = L[r[RF4]], h5 = L[r[RH5]], i4 = L[r[RI4]],
                            i5 = L[r[RI5]];
                const bool lv0 = e != f && e != h;
                const int count = (!close(f, c) && !close(f, b)) + (!close(h, g) && !close(h, d)) +
                                  ((!close(f, i4) && !close(f, f4)) + (!close(h, i5) && !close(h, h5))) *
                                      (int)close(e, i) +
                                  close(e, g) + close(e, c);
                const bool lv1 = lv0 && count >= 1;
                const float wd1 = (df(i, f4) + ((df(e, c) + df(e, g)) + df(i, h5))) + 4.0f * df(h, f);
                const float wd2 = (((df(h, d) + df(h, i5)) + df(f, i4)) + df(f, b)) + 4.0f * df(e, i);
                corner[l] = lv0 && wd1 <= wd2;
                const float wd1p = wd1 + 0.1f;
                e45[l] = lv1 && wd1p <= wd2;
                shallow[l] = e45[l] && 2.0f * df(f, g) <= df(h, c) && e != g && d != g;
                steep[l] = e45[l] && df(f, g) >= 2.0f * df(h, c) && e != c && b != c;
                target[l] = df(e, f) <= df(e, h) ? r[RF] : r[RH];
                any = any || corner[l] || e45[l];
            }
            u32 *block = dst + (size_t)y * s * out_w + (size_t)x * s;
            if (!any) {
                // No edge: every ramp is 0 and the block is E unchanged.
                for (int j = 0; j < s; j++)
                    for (int i = 0; i < s; i++) block[(size_t)j * out_w + i] = word[E];
                continue;
            }
            for (int j = 0; j < s; j++) {
                const float py = pos[j];
                for (int i = 0; i < s; i++) {
                    const float px = pos[i];
                    float m[4];
                    for (int l = 0; l < 4; l++) {
                        const float ao = lane_ao[l];
                        const float q45 = ((lane_bo[l] * px + ao * py) + d1) - lane_co[l];
                        const float a45 = e45[l] ? clamp01(q45 / d2) : 0.0f;
                        const float ac = corner[l] ? clamp01((q45 - 0.25f) / d2) : 0.0f;
                        const float dl = lane_dl[l], du = lane_du[l];
                        const float a30 =
                            shallow[l] ? clamp01((((lane_bx[l] * px + ao * py) + dl) - lane_cx[l]) / (2.0f * dl)) : 0.0f;
                        const float a60 =
                            steep[l] ? clamp01((((lane_by[l] * px + ao * py) + du) - lane_cy[l]) / (2.0f * du)) : 0.0f;
                        float mm = a30;
                        if (a60 > mm) mm = a60;
                        if (a45 > mm) mm = a45;
                        if (ac > mm) mm = ac;
                        m[l] = mm;
                    }
                    float res1[4], res2[4];
                    float dist1 = 0, dist2 = 0;
                    for (int k = 0; k < 4; k++) {
                        const float ev = ch[E][k];
                        float v = ev;
                        v = ((ch[target[0]][k] - v) * m[0]) + v;
                        v = ((ch[target[2]][k] - v) * m[2]) + v;
                        res1[k] = v;
                        float w = ev;
                        w = ((ch[target[1]][k] - w) * m[1]) + w;
                        w = ((ch[target[3]][k] - w) * m[3]) + w;
                        res2[k] = w;
                        dist1 = dist1 + std::fabs(ev - v);
                        dist2 = dist2 + std::fabs(ev - w);
                    }
                    block[(size_t)j * out_w + i] = quantise(dist1 <= dist2 ? res2 : res1);
                }
            }
        }
    }
}
