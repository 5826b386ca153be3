// Polygon set-up: clipping against the six planes, facing and culling, the
// far plane, the vertex budget and the polygon cap, screen mapping with
// extra width, the drawing order and the polygon key.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "gx.h"
#include "raster.h"
#include "runtime.h"

namespace {

ClipVertex V(i32 x, i32 y, i32 z, i32 w, i32 s = 0, i32 t = 0) {
    ClipVertex v = {};
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
    v.r = v.g = v.b = 31;
    v.s = s;
    v.t = t;
    return v;
}

struct Poly : testing::Test {
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        gx = gx_state_initial();
        memset(poly_lists, 0, sizeof poly_lists);
        memset(poly_rejects, 0, sizeof poly_rejects);
        gx.attr_latched = 0x001F00C0;  // both sides, opaque
        gx.prim = 0;
        log_level = 0;
    }
    PolygonList &list() { return poly_lists[gx.list_index]; }
};

TEST_F(Poly, ClipsAgainstEachPlane) {
    // A triangle poking through one plane at a time; afterwards every vertex
    // satisfies |coordinate| <= w for that plane.
    const i32 w = 4096;
    struct Case {
        int axis, side;
    } cases[] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}};
    for (const Case &c : cases) {
        ClipVertex in[3] = {V(0, 0, 0, w), V(0, 0, 0, w), V(0, 0, 0, w)};
        auto set = [&](ClipVertex &v, i32 along, i32 across) {
            i32 *coords[3] = {&v.x, &v.y, &v.z};
            *coords[c.axis] = along * c.side;
            *coords[(c.axis + 1) % 3] = across;
        };
        set(in[0], -1000, -1000);
        set(in[1], 8000, 0);
        set(in[2], -1000, 1000);
        ClipVertex out[CLIP_MAX];
        gx.clip_width = 256;
        int n = poly_clip_plane(in, 3, out, c.axis, c.side);
        ASSERT_EQ(n, 4) << c.axis << c.side;
        for (int i = 0; i < n; i++) {
            i32 coord = c.axis == 0 ? out[i].x : c.axis == 1 ? out[i].y : out[i].z;
            EXPECT_LE(coord * c.side, out[i].w) << c.axis << c.side << " vertex " << i;
        }
        // The crossing: t = d_cur / (d_cur - d_next) from vertex 0 to 1.
        const float t = (float)(256LL * w + 256LL * 1000) / (float)((256LL * w + 256LL * 1000) - (256LL * w - 256LL * 8000));
        i32 *coords[3] = {&out[1].x, &out[1].y, &out[1].z};
        EXPECT_EQ(*coords[c.axis], (i32)((float)(-1000 * c.side) + (float)(9000 * c.side) * t));
    }
}

TEST_F(Poly, ClipInterpolatesColoursRounded) {
    ClipVertex in[3] = {V(-8192, 0, 0, 4096), V(0, 0, 0, 4096), V(0, 100, 0, 4096)};
    in[0].r = 0;
    in[1].r = 31;
    ClipVertex out[CLIP_MAX];
    gx.clip_width = 256;
    int n = poly_clip_plane(in, 3, out, 0, -1);
    ASSERT_EQ(n, 4);
    // x = -w is reached half-way: 0 + 31 * 0.5 + 0.5 -> 16
    EXPECT_EQ(out[0].x, -4096);
    EXPECT_EQ(out[0].r, 16);
}

TEST_F(Poly, ClipOutputNeverPassesTen) {
    // Ten vertices alternating in and out of a plane: each edge emits a
    // crossing, which would make 15; the pass stops at ten.
    ClipVertex in[CLIP_MAX];
    for (int i = 0; i < CLIP_MAX; i++) in[i] = V(i % 2 ? 8000 : 0, i * 10, 0, 4096);
    struct Guarded {
        ClipVertex out[CLIP_MAX];
        u8 guard[256];
    } g;
    memset(g.guard, 0xA5, sizeof g.guard);
    gx.clip_width = 256;
    int n = poly_clip_plane(in, CLIP_MAX, g.out, 0, 1);
    EXPECT_EQ(n, CLIP_MAX);
    for (u8 b : g.guard) ASSERT_EQ(b, 0xA5);
}

TEST_F(Poly, QuadClippedByAllSidePlanes) {
    // A diamond larger than the view: each corner is cut by one side plane.
    const i32 w = 4096;
    ClipVertex q[4] = {V(0, 6000, 0, w), V(6000, 0, 0, w), V(0, -6000, 0, w), V(-6000, 0, 0, w)};
    poly_submit(q, 4);
    ASSERT_EQ(list().poly_count, 1);
    EXPECT_EQ(list().records[0].count, 8);
    EXPECT_EQ(list().records[0].clipped, 1);
}

TEST_F(Poly, FarAndNearRejections) {
    const i32 w = 4096;
    ClipVertex far[3] = {V(0, 0, 5000, w), V(100, 0, 5000, w), V(0, 100, 5000, w)};
    poly_submit(far, 3);
    EXPECT_EQ(poly_rejects[1], 1);
    EXPECT_EQ(poly_rejects[2], 0);
    gx.attr_latched |= 0x1000;  // far-plane intersecting polygons kept: clipped away instead
    poly_submit(far, 3);
    EXPECT_EQ(poly_rejects[1], 1);
    EXPECT_EQ(poly_rejects[2], 1);
    ClipVertex near[3] = {V(0, 0, -5000, w), V(100, 0, -5000, w), V(0, 100, -5000, w)};
    poly_submit(near, 3);
    EXPECT_EQ(poly_rejects[1], 1);
    EXPECT_EQ(poly_rejects[2], 1);
    EXPECT_EQ(list().poly_count, 0);
}

TEST_F(Poly, FacingAndCulling) {
    const i32 w = 4096;
    ClipVertex ccw[3] = {V(0, 0, 0, w), V(1000, 0, 0, w), V(0, 1000, 0, w)};
    ClipVertex cw[3] = {ccw[1], ccw[0], ccw[2]};
    const int f = poly_facing(ccw);
    ASSERT_NE(f, 0);
    EXPECT_EQ(poly_facing(cw), -f);
    // Bit 7 shows the front (d < 0), bit 6 the back (d > 0).
    struct Case {
        u32 attr;
        int stored;
    } cases[] = {{0x001F0000, 0}, {0x001F0080, 1}, {0x001F0040, 1}, {0x001F00C0, 2}};
    for (const Case &c : cases) {
        SetUp();
        gx.attr_latched = c.attr;
        poly_submit(ccw, 3);
        poly_submit(cw, 3);
        EXPECT_EQ(list().poly_count, c.stored) << std::hex << c.attr;
        EXPECT_EQ(poly_rejects[0], 2 - c.stored);
    }
    // Edge-on (d = 0) is never culled.
    SetUp();
    gx.attr_latched = 0x001F0000;
    ClipVertex flat[3] = {V(0, 0, 0, w), V(1000, 0, 0, w), V(2000, 0, 0, w)};
    EXPECT_EQ(poly_facing(flat), 0);
    poly_submit(flat, 3);
    EXPECT_EQ(list().poly_count, 1);
}

TEST_F(Poly, FacingIsExactForExtremeCoordinates) {
    // Products of full-range clip coordinates pass 64 bits; the sign of a
    // triangle scaled up from a small one must stay that of the small one.
    const i32 M = INT32_MAX, m = INT32_MIN;
    ClipVertex big[3] = {V(m, m, 0, M), V(M, m, 0, m), V(m, M, 0, M)};
    ClipVertex swapped[3] = {big[1], big[0], big[2]};
    const int f = poly_facing(big);
    EXPECT_NE(f, 0);
    EXPECT_EQ(poly_facing(swapped), -f);
    // The same small triangle at every scale up to the edge of 32 bits:
    // the exact facing value scales by k^3 and keeps its sign.
    const ClipVertex small[3] = {V(-3, -2, 0, 4), V(4, -3, 0, 3), V(-2, 4, 0, 4)};
    const int sign = poly_facing(small);
    ASSERT_NE(sign, 0);
    for (i64 k : {1LL, 4096LL, 1LL << 20, 1LL << 27, 536870911LL}) {
        ClipVertex scaled[3];
        for (int i = 0; i < 3; i++)
            scaled[i] = V((i32)(small[i].x * k), (i32)(small[i].y * k), 0, (i32)(small[i].w * k));
        EXPECT_EQ(poly_facing(scaled), sign) << k;
    }
}

TEST_F(Poly, StripVertexBudget) {
    const i32 w = 4096;
    gx.prim = 2;
    auto strip = [&](int n, int clipped_at) {
        gx.strip_cont = 0;
        std::vector<ClipVertex> v;
        for (int i = 0; i < n; i++) v.push_back(V(i * 200, (i & 1) * 200, i == clipped_at ? 9000 : 0, w));
        for (int i = 0; i + 2 < n; i++) {
            ClipVertex t[3] = {v[i], v[i + 1], v[i + 2]};
            poly_submit(t, 3);
        }
    };
    strip(7, -1);
    EXPECT_EQ(list().poly_count, 5);
    EXPECT_EQ(list().vertex_count, 7);
    SetUp();
    gx.prim = 2;
    gx.attr_latched |= 0x1000;
    strip(7, 3);  // triangles 1, 2 and 3 touch the clipped vertex
    ASSERT_EQ(list().poly_count, 5);
    const PolygonRecord *r = list().records;
    for (int i = 1; i <= 3; i++) EXPECT_EQ(r[i].clipped, 1) << i;
    EXPECT_EQ(r[4].clipped, 0);
    // The first pays 3, the clipped ones their own counts, and the last its
    // full 3 because the one before it was clipped.
    EXPECT_EQ(list().vertex_count, 3 + r[1].count + r[2].count + r[3].count + 3);
}

TEST_F(Poly, PolygonCapAndVertexBudget) {
    const i32 w = 4096;
    ClipVertex t[3] = {V(0, 0, 0, w), V(10, 0, 0, w), V(0, 10, 0, w)};
    for (int i = 0; i < POLY_MAX; i++) poly_submit(t, 3);
    EXPECT_EQ(list().poly_count, POLY_MAX);
    EXPECT_EQ(poly_rejects[3], 0);
    poly_submit(t, 3);
    EXPECT_EQ(poly_rejects[3], 1);
    EXPECT_EQ(list().poly_count, POLY_MAX);

    SetUp();
    ClipVertex q[4] = {V(0, 0, 0, w), V(10, 0, 0, w), V(10, 10, 0, w), V(0, 10, 0, w)};
    for (int i = 0; i < POLY_VERTEX_BUDGET / 4; i++) poly_submit(q, 4);
    EXPECT_EQ(list().vertex_count, POLY_VERTEX_BUDGET);
    poly_submit(t, 3);
    EXPECT_EQ(poly_rejects[3], 1);
}

TEST_F(Poly, ScreenMappingWithExtraWidth) {
    list().extra = 64;
    const i32 w = 4096;
    // x = w * 384 / 256 lies on the widened right plane and maps to 384.
    ClipVertex t[3] = {V(w * 384 / 256, 0, 0, w), V(0, w, 0, w), V(0, -w, 0, w)};
    poly_submit(t, 3);
    ASSERT_EQ(list().poly_count, 1);
    const PolygonRecord &r = list().records[0];
    EXPECT_EQ(r.clip_width, 256 + 128);
    EXPECT_EQ(r.clipped, 0);
    EXPECT_EQ(r.v[0].sx, 384.0f);
    EXPECT_EQ(r.v[1].sy, 0.0f);
    EXPECT_EQ(r.v[2].sy, 192.0f);
    EXPECT_EQ(r.top_y, 0.0f);
    EXPECT_EQ(r.bottom_y, 192.0f);
    EXPECT_EQ(r.v[0].depth, (float)((0.0 + 16383.0) * 512.0));
    // A smaller viewport keeps the clip width at 256.
    gx.viewport = 0x7F7F0000;
    poly_submit(t, 3);
    EXPECT_EQ(list().records[1].clip_width, 256);
    EXPECT_EQ(list().records[1].vp_width, 128.0f);
    EXPECT_EQ(list().records[1].y_offset, 191.0f - 127.0f);
}

TEST_F(Poly, ClipTestUsesTheRecordsViewportAndWidth) {
    const i32 w = 4096;
    list().extra = 64;
    ClipVertex t[3] = {V(0, 0, 0, w), V(w, 0, 0, w), V(0, w, 0, w)};
    poly_submit(t, 3);
    PolygonRecord r = list().records[0];
    // Moved right past the widened plane (x <= w * 384 / 256): clipped there.
    ClipVertex moved[3] = {V(w, 0, 0, w), V(2 * w, 0, 0, w), V(w, w, 0, w)};
    const int n = poly_clip_test(&r, moved, 3);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(r.count, 4);
    float right = 0;
    for (int i = 0; i < n; i++) right = std::max(right, r.v[i].sx);
    EXPECT_FLOAT_EQ(right, 384.0f);
    EXPECT_EQ(poly_clip_test(&r, moved, 5), 0);
    ClipVertex gone[3] = {V(3 * w, 0, 0, w), V(4 * w, 0, 0, w), V(3 * w, w, 0, w)};
    EXPECT_EQ(poly_clip_test(&r, gone, 3), 0);
}

TEST_F(Poly, ZeroAndNegativeWAreSafe) {
    ClipVertex t[3] = {V(0, 0, 0, 0), V(0, 0, 0, 0), V(0, 0, 0, 0)};
    gx.attr_latched |= 0x1000;
    poly_submit(t, 3);
    ClipVertex u[3] = {V(-5, 5, 0, 0), V(5, 5, 0, 0), V(0, -5, 0, 0)};
    poly_submit(u, 3);
    for (int i = 0; i < list().poly_count; i++)
        for (int k = 0; k < list().records[i].count; k++) {
            EXPECT_GE(list().records[i].v[k].w, 1);
            EXPECT_TRUE(std::isfinite(list().records[i].v[k].sx));
        }
}

TEST_F(Poly, SortIsATotalOrderWithListPlaceLast) {
    PolygonRecord a = {}, b = {}, nan = {};
    a.bottom_y = b.bottom_y = 10;
    a.top_y = b.top_y = 5;
    nan.bottom_y = NAN;
    nan.top_y = NAN;
    EXPECT_LT(poly_sort_compare(&a, 0, &b, 1), 0);
    EXPECT_GT(poly_sort_compare(&a, 1, &b, 0), 0);
    EXPECT_GT(poly_sort_compare(&nan, 0, &a, 1), 0);
    EXPECT_LT(poly_sort_compare(&a, 1, &nan, 0), 0);
    EXPECT_LT(poly_sort_compare(&nan, 0, &nan, 1), 0);
    b.bottom_y = 9;
    EXPECT_GT(poly_sort_compare(&a, 0, &b, 1), 0);
}

TEST_F(Poly, DrawingOrder) {
    // Opaque by bottom y then top y then list place; translucent after,
    // sorted too unless SWAP_BUFFERS bit 0 keeps their order.
    const i32 w = 4096;
    auto tri = [&](i32 y0, i32 y1, u32 alpha) {
        gx.attr_latched = 0x000000C0 | alpha << 16;
        ClipVertex t[3] = {V(0, y0, 0, w), V(100, y0, 0, w), V(0, y1, 0, w)};
        poly_submit(t, 3);
    };
    gx.list_index = 1;  // fill list 1; list 0 is drawn after the flip below
    tri(0, -2000, 31);    // 0: low on screen
    tri(3000, 2000, 31);  // 1: high
    tri(0, -2000, 31);    // 2: same as 0
    tri(3000, 2000, 15);  // 3: translucent, high
    tri(0, -2000, 15);    // 4: translucent, low
    tri(3000, 1000, 15);  // 5
    gx.list_index = 0;
    gx.swap_param = 0;
    gx_frame_render();
    ASSERT_EQ(draw_count, 6);
    const PolygonRecord *r = poly_lists[1].records;
    const PolygonRecord *want[6] = {&r[1], &r[0], &r[2], &r[3], &r[5], &r[4]};
    for (int i = 0; i < 6; i++) EXPECT_EQ(draw_order[i], want[i]) << i;
    gx.swap_param = 1;
    gx_frame_render();
    const PolygonRecord *kept[6] = {&r[1], &r[0], &r[2], &r[3], &r[4], &r[5]};
    for (int i = 0; i < 6; i++) EXPECT_EQ(draw_order[i], kept[i]) << i;
}

TEST_F(Poly, PolygonKey) {
    const i32 w = 4096;
    ClipVertex t[3] = {V(0, 0, 0, w, 16, 32), V(100, 0, 0, w, 48, 0), V(0, 100, 0, w, 0, 64)};
    poly_submit(t, 3);
    ClipVertex moved[3] = {V(50, 50, 0, w, 16, 32), V(150, 50, 0, w, 48, 0), V(50, 150, 0, w, 0, 64)};
    poly_submit(moved, 3);
    gx.texparam = 0x1234;
    poly_submit(t, 3);
    const PolygonRecord *r = list().records;
    EXPECT_EQ(r[0].key, r[1].key);  // position does not count
    EXPECT_NE(r[0].key, r[2].key);
    EXPECT_EQ(r[0].key & 1, 1u);
    // The key of the first record, computed by hand.
    u64 h = 0x14650fb0739d0383ull;
    const u32 vals[] = {0x001F00C0, 0, 0, 3, 16, 32, 48, 0, 0, 64};
    for (u32 v : vals) h = (h ^ v) * 0x100000001b3ull;
    EXPECT_EQ(r[0].key, h | 1);
}

TEST_F(Poly, TranslucentFlag) {
    const i32 w = 4096;
    ClipVertex t[3] = {V(0, 0, 0, w), V(100, 0, 0, w), V(0, 100, 0, w)};
    struct Case {
        u32 alpha, format;
        int translucent;
    } cases[] = {{31, 0, 0}, {30, 0, 1}, {1, 0, 1}, {0, 0, 0}, {31, 1, 1}, {0, 6, 1}, {31, 3, 0}, {15, 3, 1}};
    for (const Case &c : cases) {
        SetUp();
        gx.attr_latched = 0xC0 | c.alpha << 16;
        gx.texparam = c.format << 26;
        poly_submit(t, 3);
        EXPECT_EQ(list().records[0].translucent, c.translucent) << c.alpha << " " << c.format;
    }
}

}  // namespace
