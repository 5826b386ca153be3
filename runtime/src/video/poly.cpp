// Polygon set-up: facing and culling, the far plane, clipping against the
// six planes of the view volume, the vertex and polygon budget, screen
// mapping, and the per-frame list with its drawing order.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "gx.h"
#include "poly_union.h"
#include "log.h"
#include "machine.h"
#include "raster.h"
#include "scheduler.h"
#include "settings.h"
#include "texture.h"

QM_STATE PolygonList poly_lists[2];
QM_STATE i32 poly_rejects[4];

const PolygonRecord *draw_order[POLY_MAX];
i32 draw_count;

namespace {

enum { REJ_CULL, REJ_FAR, REJ_CLIP, REJ_OVF };

i64 polylog_frame = -2;

i64 polylog() {
    if (polylog_frame == -2) {
        const char *e = getenv("QM_POLYLOG");
        polylog_frame = e ? (i64)strtoull(e, nullptr, 0) : -1;
    }
    return polylog_frame;
}

void poly_reject_log(const char *reason, const ClipVertex *v, int n) {
    const i64 f = polylog();
    if (f < 0) return;
    const i64 frame = (i64)sched.frame;
    if (frame < f - 1 || frame > f + 1) return;
    char line[512];
    int len = buf_printf(line, sizeof line, "[rej] f%llu %s attr %08x tex %08x:", (unsigned long long)sched.frame,
                         reason, gx.attr_latched, gx.texparam);
    for (int i = 0; i < n; i++)
        len += buf_printf(line + len, sizeof line - len, " (%d,%d,%d,%d)", v[i].x, v[i].y, v[i].z, v[i].w);
    log_printf("%s\n", line);
}

// A float in the range of an i32, truncated toward zero.
inline i32 to_i32(float f) {
    if (!(f > -2147483648.0f)) return f != f ? 0 : INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    return (i32)f;
}

ClipVertex intersect(const ClipVertex &a, const ClipVertex &b, float t) {
    ClipVertex o;
    auto lerp = [t](i32 p, i32 q) { return to_i32((float)p + (float)((i64)q - p) * t); };
    auto lerp_round = [t](i32 p, i32 q) { return to_i32((float)p + (float)((i64)q - p) * t + 0.5f); };
    o.x = lerp(a.x, b.x);
    o.y = lerp(a.y, b.y);
    o.z = lerp(a.z, b.z);
    o.w = lerp(a.w, b.w);
    o.s = lerp(a.s, b.s);
    o.t = lerp(a.t, b.t);
    o.r = lerp_round(a.r, b.r);
    o.g = lerp_round(a.g, b.g);
    o.b = lerp_round(a.b, b.b);
    o.sx = o.sy = o.depth = 0;
    return o;
}

u64 polygon_key(u32 attr, u32 tex, u32 pltt, const ClipVertex *v, int n) {
    u64 h = 0x14650fb0739d0383ull;
    auto mix = [&h](u32 value) { h = (h ^ (u64)value) * 0x100000001b3ull; };
    mix(attr);
    mix(tex);
    mix(pltt);
    mix((u32)n);
    for (int i = 0; i < n; i++) {
        mix((u32)v[i].s);
        mix((u32)v[i].t);
    }
    return h | 1;
}

// Clips n vertices into out (capacity CLIP_MAX) against the six planes with
// the record's clip width. Returns the count; sets *first_failed when the
// first pass already left fewer than 3.
int clip_all(const ClipVertex *v, int n, int clip_width, ClipVertex *out, bool *first_failed) {
    ClipVertex a[CLIP_MAX], b[CLIP_MAX];
    memcpy(a, v, sizeof(ClipVertex) * n);
    static const int axes[6] = {2, 2, 0, 0, 1, 1};
    static const int sides[6] = {1, -1, 1, -1, 1, -1};
    // Wholly inside every plane: the passes would copy it unchanged.
    bool inside = true;
    for (int i = 0; i < n && inside; i++) {
        const i64 w = v[i].w, kx = (i64)clip_width * w, k = 256 * w;
        const i64 x = 256 * (i64)v[i].x, y = 256 * (i64)v[i].y, z = 256 * (i64)v[i].z;
        inside = kx - x >= 0 && kx + x >= 0 && k - y >= 0 && k + y >= 0 && k - z >= 0 && k + z >= 0;
    }
    *first_failed = false;
    if (inside) {
        memcpy(out, v, sizeof(ClipVertex) * n);
        return n;
    }
    ClipVertex *src = a, *dst = b;
    const i32 saved = gx.clip_width;
    gx.clip_width = clip_width;
    *first_failed = false;
    for (int pass = 0; pass < 6; pass++) {
        n = poly_clip_plane(src, n, dst, axes[pass], sides[pass]);
        if (n < 3) {
            if (pass == 0) *first_failed = true;
            gx.clip_width = saved;
            return 0;
        }
        std::swap(src, dst);
    }
    gx.clip_width = saved;
    memcpy(out, src, sizeof(ClipVertex) * n);
    return n;
}

void map_to_screen(PolygonRecord &r) {
    r.top_y = 1.0e9f;
    r.bottom_y = -1.0e9f;
    for (int i = 0; i < r.count; i++) {
        ClipVertex &c = r.v[i];
        if (c.w < 1) c.w = 1;
        const float w2 = 2.0f * (float)c.w;
        c.sx = ((float)((i64)c.x + c.w) * r.vp_width) / w2 + r.x_offset;
        c.sy = ((float)((i64)c.w - c.y) * r.vp_height) / w2 + r.y_offset;
        if (r.wbuffer) {
            c.depth = (float)c.w;
        } else {
            double d = (((double)c.z * 16384.0) / (double)c.w + 16383.0) * 512.0;
            if (!(d > 0)) d = 0;
            if (d > 16777215.0) d = 16777215.0;
            c.depth = (float)d;
        }
        r.top_y = std::min(r.top_y, c.sy);
        r.bottom_y = std::max(r.bottom_y, c.sy);
    }
}

void viewport_floats(PolygonRecord &r, u32 vp, int extra) {
    const int x1 = vp & 0xFF, y1 = (vp >> 8) & 0xFF, x2 = (vp >> 16) & 0xFF, y2 = vp >> 24;
    r.vp_width = (float)(x2 - x1 + 1);
    r.vp_height = (float)(y2 - y1 + 1);
    r.x_offset = (float)(extra + x1);
    r.y_offset = (float)(191 - y2);
}

// ---- Texture replacement cache ----
struct ReplaceCell {
    u32 params, pltt;
    u64 key;
    const ReplacementPicture *picture;
    u64 frame;  // frame + 1 of the fill
};
ReplaceCell replace_cache[1024];
u32 *dump_pixels;  // the texture-dump decoding buffer (1024 x 1024 texels)

void replacement_attach() {
    const int pack = settings_values.texture_pack, dump = settings_values.dump_textures;
    const bool on = (pack || dump) && (disp3dcnt_get() & 1);
    for (int i = 0; i < draw_count; i++) {
        PolygonRecord *r = (PolygonRecord *)draw_order[i];
        r->replacement = 0;
        if (!on || ((r->texparam >> 26) & 7) == 0) continue;
        const u32 P = r->texparam, B = r->pltt_base;
        const u32 index = ((((P & 0x3FFFFFFFu) ^ (P >> 30)) * 0x9E3779B1u) ^ (B * 0x9E37u)) & 0x3FF;
        ReplaceCell &c = replace_cache[index];
        if (!(c.frame == sched.frame + 1 && c.params == (P & 0x3FF0FFFFu) && c.pltt == B)) {
            c.params = P & 0x3FF0FFFFu;
            c.pltt = B;
            c.frame = sched.frame + 1;
            c.key = tex_key(r);
            c.picture = texpack_lookup(c.key);
            if (dump && !texpack_dumped(c.key)) {
                const int w = 8 << ((P >> 20) & 7), h = 8 << ((P >> 23) & 7);
                if (!dump_pixels) dump_pixels = (u32 *)malloc(4u * 1024 * 1024);
                if (dump_pixels) {
                    for (int y = 0; y < h; y++)
                        for (int x = 0; x < w; x++) {
                            int a;
                            const u16 col = tex_sample(r, x * 16, y * 16, &a);
                            const u32 R = col & 31, G = (col >> 5) & 31, Bc = (col >> 10) & 31;
                            dump_pixels[y * w + x] = (u32)(a * 255 / 31) << 24 | ((R << 3) | (R >> 2)) << 16 |
                                                     ((G << 3) | (G >> 2)) << 8 | ((Bc << 3) | (Bc >> 2));
                        }
                    texpack_dump(c.key, dump_pixels, w, h);
                }
            }
        }
        r->replacement = (u64)(uintptr_t)c.picture;
    }
}

void frame_log(const PolygonList &l, u16 disp) {
    const i64 f = polylog();
    if (f < 0 || (i64)sched.frame < f || (i64)sched.frame > f + 2) return;
    log_printf("[poly] frame %llu: %d polys, rejected cull %d far %d clip %d ovf %d, disp3d %04x\n",
               (unsigned long long)sched.frame, l.poly_count, poly_rejects[REJ_CULL], poly_rejects[REJ_FAR],
               poly_rejects[REJ_CLIP], poly_rejects[REJ_OVF], disp);
    for (int i = 0; i < l.poly_count; i++) {
        const PolygonRecord &r = l.records[i];
        float x0 = 1.0e9f, x1 = -1.0e9f;
        for (int k = 0; k < r.count; k++) {
            x0 = std::min(x0, r.v[k].sx);
            x1 = std::max(x1, r.v[k].sx);
        }
        const u32 P = r.texparam;
        log_printf("  #%d nv %d x %.0f..%.0f y %.0f..%.0f z %.0f attr %08x tex %08x (fmt %d %dx%d @%05x) pltt %04x "
                   "col %d,%d,%d\n",
                   i, r.count, x0, x1, r.top_y, r.bottom_y, r.v[0].depth, r.attr, P, (P >> 26) & 7,
                   8 << ((P >> 20) & 7), 8 << ((P >> 23) & 7), (P * 8) & 0x7FFFF, r.pltt_base, r.v[0].r, r.v[0].g,
                   r.v[0].b);
    }
}

}  // namespace

u16 disp3dcnt_get() { return (u16)(machine.io9[0x60] | machine.io9[0x61] << 8); }

int poly_facing(const ClipVertex *v) {
    typedef __int128 i128;
    const i64 ax = (i64)v[0].x - v[1].x, ay = (i64)v[0].y - v[1].y, aw = (i64)v[0].w - v[1].w;
    const i64 bx = (i64)v[2].x - v[1].x, by = (i64)v[2].y - v[1].y, bw = (i64)v[2].w - v[1].w;
    const i128 nx = (i128)ay * bw - (i128)aw * by;
    const i128 ny = (i128)aw * bx - (i128)bw * ax;
    const i128 nw = (i128)by * ax - (i128)ay * bx;
    const i128 d = nx * v[1].x + ny * v[1].y + nw * v[1].w;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int poly_clip_plane(const ClipVertex *in, int n, ClipVertex *out, int axis, int side) {
    if (n <= 0) return 0;
    const i64 K = axis == 0 ? gx.clip_width : 256;
    auto coord = [axis](const ClipVertex &c) { return axis == 0 ? c.x : axis == 1 ? c.y : c.z; };
    auto dist = [&](const ClipVertex &c) { return K * c.w - (i64)side * 256 * coord(c); };
    int m = 0;
    for (int i = 0; i < n; i++) {
        const ClipVertex &cur = in[i], &next = in[(i + 1) % n];
        const i64 dc = dist(cur), dn = dist(next);
        if (dc >= 0) {
            out[m++] = cur;
            if (m >= CLIP_MAX) return CLIP_MAX;
        }
        if ((dc >= 0) != (dn >= 0)) {
            const float t = (float)dc / (float)(dc - dn);
            out[m++] = intersect(cur, next, t);
            if (m >= CLIP_MAX) return CLIP_MAX;
        }
    }
    return m;
}

void poly_submit(const ClipVertex *v, int n) {
    PolygonList &list = poly_lists[gx.list_index & 1];
    if (list.poly_count >= POLY_MAX) {
        poly_rejects[REJ_OVF]++;
        gx.strip_cont = 0;
        poly_reject_log("ovf", v, n);
        return;
    }
    const int continued = gx.strip_cont;
    gx.strip_cont = 0;
    const u32 attr = gx.attr_latched;
    const int facing = poly_facing(v);
    if ((facing < 0 && !(attr & 0x80)) || (facing > 0 && !(attr & 0x40))) {
        poly_rejects[REJ_CULL]++;
        poly_reject_log("cull", v, n);
        return;
    }
    if (!(attr & 0x1000)) {
        for (int i = 0; i < n; i++)
            if (v[i].w < v[i].z) {
                poly_rejects[REJ_FAR]++;
                poly_reject_log("far", v, n);
                return;
            }
    }
    const int clip_width = gx.viewport == 0xBFFF0000u ? 256 + 2 * list.extra : 256;
    gx.clip_width = clip_width;
    ClipVertex clipped[CLIP_MAX];
    bool first_failed;
    const int count = clip_all(v, n, clip_width, clipped, &first_failed);
    if (count < 3) {
        if (first_failed) {
            poly_rejects[REJ_CLIP]++;
            poly_reject_log("clip", v, n);
        }
        return;
    }
    bool changed = count != n;
    for (int i = 0; i < count && !changed; i++) changed = memcmp(&clipped[i], &v[i], sizeof(ClipVertex)) != 0;
    const bool strip = gx.prim == 2 || gx.prim == 3;
    const int cost = (!changed && strip && continued) ? n - 2 : count;
    if (list.vertex_count + cost > POLY_VERTEX_BUDGET) {
        poly_rejects[REJ_OVF]++;
        poly_reject_log("ovf", v, n);
        return;
    }
    list.vertex_count += cost;
    if (!changed && strip) gx.strip_cont = 1;

    PolygonRecord &r = list.records[list.poly_count];
    memset(&r, 0, sizeof r);
    memcpy(r.submitted, v, sizeof(ClipVertex) * n);
    r.submitted_count = (u8)n;
    r.count = count;
    memcpy(r.v, clipped, sizeof(ClipVertex) * count);
    r.clip_width = (i16)clip_width;
    r.attr = attr;
    r.texparam = gx.texparam;
    r.pltt_base = gx.pltt_base;
    r.key = polygon_key(attr, gx.texparam, gx.pltt_base, v, n);
    r.clipped = changed ? 1 : 0;
    const u32 alpha = (attr >> 16) & 31, format = (gx.texparam >> 26) & 7;
    r.translucent = (alpha >= 1 && alpha <= 30) || ((alpha == 0 || alpha == 31) && (format == 1 || format == 6));
    r.wbuffer = (i32)(gx.swap_param & 2);
    viewport_floats(r, gx.viewport, list.extra);
    map_to_screen(r);
    list.poly_count++;
}

int poly_clip_test(PolygonRecord *record, const ClipVertex *v, int n) {
    if (n != 3 && n != 4) return 0;
    bool first_failed;
    ClipVertex out[CLIP_MAX];
    const int count = clip_all(v, n, record->clip_width, out, &first_failed);
    if (count < 3) return 0;
    record->count = count;
    memcpy(record->v, out, sizeof(ClipVertex) * count);
    map_to_screen(*record);
    return count;
}

// NaN sorts after every number and equal to itself, so the order is total.
static int float_order(float a, float b) {
    const bool na = a != a, nb = b != b;
    if (na || nb) return na == nb ? 0 : na ? 1 : -1;
    return a < b ? -1 : a > b ? 1 : 0;
}

int poly_sort_compare(const PolygonRecord *a, int place_a, const PolygonRecord *b, int place_b) {
    int c = float_order(a->bottom_y, b->bottom_y);
    if (c) return c;
    c = float_order(a->top_y, b->top_y);
    if (c) return c;
    return place_a < place_b ? -1 : place_a > place_b ? 1 : 0;
}

void gx_frame_render() {
    tex_pages_refresh();
    const int index = (gx.list_index & 1) ^ 1;
    gx.screen_selector = index;
    PolygonList &list = poly_lists[index];
    const int n = std::clamp(list.poly_count, 0, (int)POLY_MAX);

    // The records to draw: the list's own, or the two-screen union's
    // merged order, in which the records brought over from the other
    // screen take the first places.
    static const PolygonRecord *source[POLY_MAX];
    static int source_place[POLY_MAX];
    int total = n;
    for (int i = 0; i < n; i++) {
        source[i] = &list.records[i];
        source_place[i] = i;
    }
    const int screen = gx.list_screen[index];
    if (gx.two_screen && (screen == 0 || screen == 1)) {
        const PolygonRecord *const *merged = nullptr;
        int brought = 0;
        const int m = poly_union_step(list.records, n, screen, &merged, &brought);
        if (m >= 0) {
            total = std::min(m, (int)POLY_MAX);
            for (int i = 0; i < total; i++) {
                source[i] = merged[i];
                source_place[i] = i >= total - brought ? i - (total - brought) : brought + i;
            }
        }
    }

    // Opaque records first, then translucent ones; each group keeps its
    // place as the last key, so equal records stay in order.
    static int places[POLY_MAX];
    int count = 0;
    for (int pass = 0; pass < 2; pass++) {
        const int start = count;
        for (int i = 0; i < total; i++)
            if ((source[i]->translucent != 0) == (pass == 1)) places[count++] = i;
        if (pass == 1 && (gx.swap_param & 1)) break;
        std::sort(places + start, places + count, [](int a, int b) {
            return poly_sort_compare(source[a], source_place[a], source[b], source_place[b]) < 0;
        });
    }
    for (int i = 0; i < count; i++) draw_order[i] = source[places[i]];
    draw_count = count;

    const u16 disp = disp3dcnt_get();
    frame_log(list, disp);
    memset(poly_rejects, 0, sizeof poly_rejects);
    replacement_attach();
    raster_frame(draw_order, draw_count, disp, 1, list.extra);
}

void *poly_dump_buffer(size_t *size) {
    *size = 4u * 1024 * 1024;
    return dump_pixels;
}
void *poly_replace_cache(size_t *size) {
    *size = sizeof replace_cache;
    return replace_cache;
}
