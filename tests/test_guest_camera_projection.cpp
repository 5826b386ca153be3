// The camera base class's projection, view loading, 4x4 inverse and screen
// picking, and the frustum planes with the sphere and point tests, on a
// manager of the camera fixture.
#include "guest_fixture.h"
#include "camera_fixture.h"
#include <cmath>

using namespace camera_fixture;

namespace {

constexpr u32 M = MANAGER0;
constexpr u32 SRC = 0x02263000, DST = 0x02263100, P1 = 0x02263200, P2 = 0x02263300, V = 0x02263400;

class CameraProjection : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        setup();
    }
    u32 run(GuestFn fn, std::initializer_list<u32> args, std::initializer_list<u32> stack = {}) {
        return call_with(fn, args, stack);
    }
    void put44(u32 a, const i32 (&m)[16]) {
        for (u32 i = 0; i < 16; i++) wr(a + 4 * i, m[i]);
    }
    // The manager's view: looking from eye to target with y up.
    void look(i32 ex, i32 ey, i32 ez, i32 tx, i32 ty, i32 tz) {
        put_vec(M + EYE, ex, ey, ez);
        put_vec(M + TARGET, tx, ty, tz);
        run(g3_look_at, {M + EYE, M + UP, M + TARGET, 0}, {M + VIEW});
    }
};

TEST_F(CameraProjection, InverseOfIdentityScaleAndSingular) {
    const i32 identity[16] = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096};
    put44(SRC, identity);
    EXPECT_EQ(run(mtx44_inverse, {SRC, DST}), 0u);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(rd(DST + 4 * i), identity[i]) << i;
    // Scale 2, 4, 0.5 and a translation: the inverse is exact in 20.12.
    const i32 scaled[16] = {8192, 0, 0, 0, 0, 16384, 0, 0, 0, 0, 2048, 0, 4096, 8192, 1024, 4096};
    const i32 inverse[16] = {2048, 0, 0, 0, 0, 1024, 0, 0, 0, 0, 8192, 0, -2048, -2048, -2048, 4096};
    put44(SRC, scaled);
    EXPECT_EQ(run(mtx44_inverse, {SRC, DST}), 0u);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(rd(DST + 4 * i), inverse[i]) << i;
    // A larger translation makes the last row the pivot of column 2: the
    // division by 3.0 rounds, and the result is near, not exact.
    const i32 deep[16] = {8192, 0, 0, 0, 0, 16384, 0, 0, 0, 0, 2048, 0, 4096, 8192, 12288, 4096};
    const i32 deep_inverse[16] = {2048, 0, 0, 0, 0, 1024, 0, 0, 2, 2, 8198, 0, -2054, -2054, -24600, 4096};
    put44(SRC, deep);
    EXPECT_EQ(run(mtx44_inverse, {SRC, DST}), 0u);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(rd(DST + 4 * i), deep_inverse[i]) << i;
    // A zero column is singular.
    const i32 zero_col[16] = {4096, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096};
    put44(SRC, zero_col);
    EXPECT_EQ(run(mtx44_inverse, {SRC, DST}), 0xFFFFFFFFu);
}

TEST_F(CameraProjection, InverseOfATurnedMatrixUndoesIt) {
    // A turn about y by 30 degrees and a shift, as a view matrix has. The
    // shift row becomes the first pivot, and the truncating elimination
    // leaves a few units of error.
    const i32 c = 3547, s = 2048;
    const i32 m[16] = {c, 0, -s, 0, 0, 4096, 0, 0, s, 0, c, 0, 0x5000, -0x3000, 0x7000, 4096};
    put44(SRC, m);
    ASSERT_EQ(run(mtx44_inverse, {SRC, DST}), 0u);
    run(mtx_concat44, {SRC, DST, P1});
    for (u32 r = 0; r < 4; r++)
        for (u32 k = 0; k < 4; k++) EXPECT_NEAR(rd(P1 + 16 * r + 4 * k), r == k ? 4096 : 0, 24) << r << k;
}

// Equal largest pivots: the upper row wins. Column 0 has 1.0 and -1.0 in
// rows 1 and 2; the elimination stops at column 1 and leaves the partial
// result, whose row 0 shows which row became the pivot.
TEST_F(CameraProjection, EqualPivotsTakeTheUpperRow) {
    const i32 m[16] = {0, 0, 0, 0, 4096, 0, 0, 0, -4096, 0, 0, 0, 0, 0, 0, 4096};
    put44(SRC, m);
    EXPECT_EQ(run(mtx44_inverse, {SRC, DST}), 0xFFFFFFFFu);
    EXPECT_EQ(rd(DST + 4), 4096);  // row 1 of the identity, scaled by 1/1.0
    EXPECT_EQ(rd(DST + 8), 0);
}

// The view and the projection go to the 3D engine in order: projection
// first (slot 7), then matrix mode 2 and the twelve words of the view.
TEST_F(CameraProjection, LoadViewSendsProjectionThenModeThenView) {
    static std::vector<u32> sent;
    sent.clear();
    mem_write32(MANAGER_VTABLE + 4 * 7, stub(10, [](CpuContext *) { sent.push_back(0x7); }));
    dispatch_register_host(ADDR(gx_send_list), 0, [](CpuContext *c) {
        sent.push_back(c->r[0]);
        for (u32 i = 0; i < c->r[2]; i++) sent.push_back(mem_read32(c->r[1] + 4 * i));
    });
    for (u32 i = 0; i < 12; i++) wr(M + VIEW + 4 * i, 100 + (i32)i);
    run(camera_load_view, {M});
    std::vector<u32> want = {0x7, 0x10, 2, 0x17};
    for (u32 i = 0; i < 12; i++) want.push_back(100 + i);
    EXPECT_EQ(sent, want);
}

TEST_F(CameraProjection, BuildProjectionUsesEachWScale) {
    wr(M + SCALE_W, 2048);
    wr(M + SCALE_W_STORED, 4096);
    static std::vector<u32> sent;
    sent.clear();
    dispatch_register_host(ADDR(gx_send_list), 0, [](CpuContext *c) {
        sent.push_back(c->r[0]);
        sent.push_back(mem_read32(c->r[1]));
    });
    run(camera_build_projection, {M});
    EXPECT_EQ(rd(M + PROJ_STORED + 44), -4096);
    EXPECT_EQ(rd(M + PROJ + 44), -2048);
    // Half-angle 22.5 degrees: cot = 2.414 on the y diagonal.
    EXPECT_NEAR(rd(M + PROJ_STORED + 20), 9889, 4);
    // Then the loaded projection is stored to slot 0 of the stack.
    EXPECT_EQ(sent, (std::vector<u32>{0x13, 0}));
}

// Screen corners pick rays through the view's corners; off-screen pixels
// answer -1 but still get their points; the far point only when asked.
TEST_F(CameraProjection, ScreenToWorldCornersAndOffScreen) {
    run(camera_build_projection, {M});
    look(0, 0, 10 * 4096, 0, 0, 0);
    const double tan_v = std::tan(M_PI / 8), tan_h = tan_v * 4 / 3;
    const struct { u32 sx, sy, result; double nx, ny; } cases[] = {
        {0, 191, 0, -1, -1}, {255, 0, 0, 1, 1}, {256, 100, 0xFFFFFFFF, NAN, NAN}, {10, 192, 0xFFFFFFFF, NAN, NAN}};
    for (const auto &c : cases) {
        put_vec(P2, 0x7777, 0x7777, 0x7777);
        EXPECT_EQ(run(camera_screen_to_world, {M, c.sx, c.sy, P1}, {P2}), c.result) << c.sx;
        if (std::isnan(c.nx)) {
            EXPECT_NE(rd(P1 + 8), 0x7777);  // written even off screen
            continue;
        }
        // Near point 0.1 in front of the eye, far point 400 in front.
        EXPECT_NEAR(rd(P1 + 8), 10 * 4096 - 410, 8);
        EXPECT_NEAR(rd(P1 + 0), c.nx * tan_h * 410, 8);
        EXPECT_NEAR(rd(P1 + 4), c.ny * tan_v * 410, 8);
        // The far point's w is about 0.0025, a few 20.12 steps: the point is
        // coarse, within a few percent.
        EXPECT_NEAR(rd(P2 + 8), 10 * 4096 - 400.0 * 4096, 400.0 * 4096 * 0.04);
        EXPECT_NEAR(rd(P2 + 0), c.nx * tan_h * 400 * 4096, 400 * 4096 * 0.04);
    }
    put_vec(P2, 0x7777, 0x7777, 0x7777);
    run(camera_screen_to_world, {M, 128, 96, P1}, {0});
    EXPECT_EQ(rd(P2), 0x7777);
    EXPECT_EQ(rd(P2 + 8), 0x7777);
}

// A projection whose inverse leaves w = 0 divides by zero on the hardware
// divider: the points follow from the divider's quotient (-1 for 2^44 / 0),
// nothing traps.
TEST_F(CameraProjection, ScreenToWorldDividesByZeroThroughTheDivider) {
    static constexpr u32 INV = 0x02264000;
    const i32 m[16] = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 100, 200, 300, 0};
    put44(INV, m);
    dispatch_register_host(ADDR(camera_inverse_view_proj), 0, [](CpuContext *c) { c->r[0] = INV; });
    EXPECT_EQ(run(camera_screen_to_world, {M, 0, 191, P1}, {P2}), 0u);
    // q = -1: (p * -1 + 2^31) >> 32 is 0 for these small coordinates.
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(rd(P1 + 4 * i), 0) << i;
        EXPECT_EQ(rd(P2 + 4 * i), 0) << i;
    }
}

TEST_F(CameraProjection, FrustumPlanesAtFov4096) {
    mem_write16(M + FOV, 4096);
    wr(M + ASPECT, 5461);
    run(camera_frustum_update, {M});
    const i32 want[16] = {0, -3784, -1567, 0, 0, 3784, -1567, 0, 3586, 0, -1980, 0, -3586, 0, -1980, 0};
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(rd(M + PLANES + 4 * i), want[i]) << i;
}

// A quarter-turn half-angle has cosine 0: the tangent is taken as 0 and the
// cotangent's division by zero gives the divider's answer; all four planes
// face straight back.
TEST_F(CameraProjection, FrustumAtAQuarterTurnFollowsTheDivider) {
    mem_write16(M + FOV, 0x4000);
    run(camera_frustum_update, {M});
    for (u32 p = 0; p < 4; p++) {
        EXPECT_EQ(rd(M + PLANES + 16 * p + 0), 0) << p;
        EXPECT_EQ(rd(M + PLANES + 16 * p + 4), 0) << p;
        EXPECT_EQ(rd(M + PLANES + 16 * p + 8), -4096) << p;
    }
}

TEST_F(CameraProjection, SphereAndPointVisibility) {
    mem_write16(M + FOV, 4096);
    run(camera_frustum_update, {M});
    // Identity view: view space is world space.
    for (u32 i = 0; i < 12; i++) wr(M + VIEW + 4 * i, i % 4 == 0 && i < 12 ? 4096 : 0);
    wr(M + VIEW + 0, 4096), wr(M + VIEW + 16, 4096), wr(M + VIEW + 32, 4096);
    const i32 a = -rd(M + PLANES + 4);  // cos of the half-angle
    // Centre one unit up at the eye's depth: e = -a for the top plane.
    const struct { i32 x, y, z, r; u32 visible; } cases[] = {
        {0, 4096, 0, a, 1}, {0, 4096, 0, a - 1, 0}, {0, 0, -10 * 4096, 0, 1}, {0, 0, 5 * 4096, 0, 0},
        {0, 0, -4096, -100, 1}, {0, 0, -4096, -2000, 0}};
    for (const auto &c : cases) {
        put_vec(V, c.x, c.y, c.z);
        wr(V + 12, c.r);
        EXPECT_EQ(run(camera_sphere_visible, {M, V}), c.visible) << c.y << " " << c.z << " " << c.r;
        if (c.r == 0) EXPECT_EQ(run(camera_point_visible, {M, V}), c.visible);
    }
}

TEST_F(CameraProjection, ViewAxisPointsBackAtTheEye) {
    look(0, 10 * 4096, 10 * 4096, 0, 0, 0);
    run(camera_view_axis_z, {M, V});
    EXPECT_EQ(rd(V), 0);
    EXPECT_NEAR(rd(V + 4), 2896, 2);
    EXPECT_NEAR(rd(V + 8), 2896, 2);
}

}  // namespace
