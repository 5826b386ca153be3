// In-between 3D frames: polygon matching by key and centroid, the
// half-matched rule, the gates, and an interpolated list at the midpoint.
// The graphics card's draw and the state-load count are wrapped so the
// list handed to the renderer can be checked without a window.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "gx.h"
#include "raster.h"
#include "scheduler.h"
#include "settings.h"

namespace {
std::vector<PolygonRecord> drawn;
int draw_calls;
Gl3dFrame drawn_params;
u32 fake_loads;
}  // namespace

extern "C" int __wrap__Z15gl3d_draw_framePKPK13PolygonRecordiPK9Gl3dFrame(const PolygonRecord *const *order, int count,
                                                                           const Gl3dFrame *f) {
    draw_calls++;
    drawn.clear();
    for (int i = 0; i < count; i++) drawn.push_back(*order[i]);
    drawn_params = *f;
    return 2;
}
extern "C" u32 __wrap__Z16state_load_countv() { return fake_loads; }

namespace {

// A triangle around screen point (x, y), 10 pixels across, vertex colour r.
PolygonRecord tri(u64 key, float x, float y, int red = 0) {
    PolygonRecord r;
    memset(&r, 0, sizeof r);
    r.key = key;
    r.vp_width = 256;
    r.vp_height = 192;
    r.clip_width = 256;
    r.attr = 31 << 16;
    const float pts[3][2] = {{x - 5, y + 5}, {x + 5, y + 5}, {x, y - 5}};
    const i32 w = 4096;
    r.submitted_count = 3;
    for (int i = 0; i < 3; i++) {
        ClipVertex &v = r.submitted[i];
        v.w = w;
        v.x = (i32)std::lround(pts[i][0] * 2 * w / 256 - w);
        v.y = (i32)std::lround(w - pts[i][1] * 2 * w / 192);
        v.z = 0;
        v.r = red;
        v.s = 16 * i;
    }
    EXPECT_EQ(poly_clip_test(&r, r.submitted, 3), 3);
    return r;
}

void centre(const PolygonRecord &r, float *x, float *y) {
    *x = *y = 0;
    for (int i = 0; i < r.count; i++) {
        *x += r.v[i].sx / r.count;
        *y += r.v[i].sy / r.count;
    }
}

struct Tween : testing::Test {
    Gl3dFrame params{};
    void SetUp() override {
        settings_values.frame_rate = 2;
        gx.two_screen = 0;
        skip_parity3d = -1;
        fake_loads = 7;
        hd_parity = 0;
        hd_frames_drawn = 100;
        sched.frame = 1000;
        params.scale = 2;
        params.extra = 0;
        params.output = 0;
        tween_reset(0);
        tween_reset(1);
        drawn.clear();
        draw_calls = 0;
    }
    // One real 3D frame as the capture step draws it: the parity flips, the
    // list is snapshotted, the count of drawn frames rises.
    void frame3d(const std::vector<PolygonRecord> &list, u64 frames_later = 2) {
        sched.frame += frames_later;
        hd_parity ^= 1;
        std::vector<const PolygonRecord *> order;
        for (const auto &r : list) order.push_back(&r);
        params.output = hd_parity & 1;
        tween_snapshot(hd_parity & 1, order.data(), (int)order.size(), &params);
        hd_frames_drawn++;
    }
};

TEST_F(Tween, IdenticalListsGiveTheNewerPicture) {
    const std::vector<PolygonRecord> list = {tri(1, 50, 50), tri(2, 100, 60), tri(1, 150, 90)};
    frame3d(list);
    frame3d(list);
    EXPECT_EQ(tween_gap(), 2);
    sched.frame += 1;
    EXPECT_EQ(tween_age(), 1);
    ASSERT_TRUE(tween_draw(0.5));
    EXPECT_EQ(drawn_params.output, 2);
    EXPECT_EQ(drawn_params.read_back, 0);
    EXPECT_EQ(drawn_params.colour, nullptr);
    ASSERT_EQ(drawn.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(drawn[i].v[k].sx, list[i].v[k].sx);
            EXPECT_FLOAT_EQ(drawn[i].v[k].sy, list[i].v[k].sy);
        }
}

TEST_F(Tween, MidpointInterpolatesPositionAndColourAndKeepsNewerTexCoords) {
    PolygonRecord a = tri(5, 40, 40, 0), b = tri(5, 60, 40, 31);
    b.submitted[1].s = 999;
    frame3d({a});
    frame3d({b});
    ASSERT_TRUE(tween_draw(0.5));
    ASSERT_EQ(drawn.size(), 1u);
    float x, y, ax, ay, bx, by;
    centre(drawn[0], &x, &y);
    centre(a, &ax, &ay);
    centre(b, &bx, &by);
    EXPECT_NEAR(x, (ax + bx) / 2, 0.05);
    EXPECT_NEAR(y, ay, 0.05);
    EXPECT_EQ(drawn[0].v[0].r, 16);  // 15.5 rounds away from zero
    EXPECT_EQ(drawn[0].v[1].s, 999);
}

TEST_F(Tween, MatchesNeedKeyShapeAndDistanceBelow48Pixels) {
    // Pairs: same key moved 47 px (matched), same key moved 48 px (not),
    // another key (not), the same key with another viewport (not).
    PolygonRecord far_new = tri(9, 48 + 20, 150), vp_old = tri(4, 200, 100), vp_new = tri(4, 200, 100);
    vp_new.y_offset = 0.5f;
    // Eight polygons, four of them still so that at least half match.
    frame3d({tri(1, 20, 20), tri(9, 20, 150), tri(3, 120, 20), vp_old, tri(11, 10, 10), tri(12, 30, 10),
             tri(13, 50, 10), tri(14, 70, 10)});
    frame3d({tri(1, 67, 20), far_new, tri(33, 120, 20), vp_new, tri(11, 10, 10), tri(12, 30, 10), tri(13, 50, 10),
             tri(14, 70, 10)});
    ASSERT_TRUE(tween_draw(0.5));
    ASSERT_EQ(drawn.size(), 8u);
    float x, y;
    centre(drawn[0], &x, &y);
    EXPECT_NEAR(x, 43.5, 0.05);  // matched: halfway
    centre(drawn[1], &x, &y);
    EXPECT_NEAR(x, 68, 0.05);  // 48 px away: drawn where it is now
    centre(drawn[3], &x, &y);
    float vx, vy;
    centre(vp_new, &vx, &vy);
    EXPECT_FLOAT_EQ(y, vy);
}

// After a state load the 3D frame numbers repeat; the lists snapshotted
// since are matched afresh, not through the pairs of the earlier lists.
TEST_F(Tween, RepeatedFrameNumbersAfterALoadMatchAfresh) {
    frame3d({tri(1, 20, 20), tri(2, 60, 20), tri(3, 100, 20), tri(4, 140, 20)});
    frame3d({tri(1, 20, 20), tri(2, 60, 20), tri(3, 100, 20), tri(4, 140, 20)});
    ASSERT_TRUE(tween_draw(0.5));
    fake_loads++;
    hd_frames_drawn = 100;
    frame3d({tri(7, 30, 30)});
    frame3d({tri(7, 40, 30)});
    ASSERT_TRUE(tween_draw(0.5));
    ASSERT_EQ(drawn.size(), 1u);
    float x, y;
    centre(drawn[0], &x, &y);
    EXPECT_NEAR(x, 35, 0.05);
}

TEST_F(Tween, FewerThanHalfMatchedDrawsNothing) {
    frame3d({tri(1, 20, 20), tri(2, 60, 20), tri(3, 100, 20)});
    frame3d({tri(1, 20, 20), tri(7, 60, 20), tri(8, 100, 20)});
    EXPECT_FALSE(tween_draw(0.5));
    EXPECT_EQ(draw_calls, 0);
    // Exactly half is enough.
    frame3d({tri(1, 20, 20), tri(9, 60, 20)});
    frame3d({tri(1, 20, 20), tri(10, 60, 20)});
    EXPECT_TRUE(tween_draw(0.5));
}

TEST_F(Tween, SameKeyTakesTheNearerOlderPolygonAndLeavesTheOther) {
    frame3d({tri(6, 20, 100), tri(6, 60, 100)});
    frame3d({tri(6, 50, 100), tri(6, 30, 100)});
    ASSERT_TRUE(tween_draw(0.5));
    float x, y;
    centre(drawn[0], &x, &y);
    EXPECT_NEAR(x, 55, 0.05);  // from 60
    centre(drawn[1], &x, &y);
    EXPECT_NEAR(x, 25, 0.05);  // from 20, the one left
}

TEST_F(Tween, PolygonMovedOutOfViewIsLeftOut) {
    // The older triangle lies just inside the view and the newer one too, at
    // the same place, but the older's submitted vertices are negated (w
    // below 0): a quarter of the way, w is still negative and every vertex
    // lies outside the view volume.
    PolygonRecord old = tri(3, 100, 100), now = tri(3, 100, 100);
    for (int i = 0; i < 3; i++) {
        old.submitted[i].w = -now.submitted[i].w;
        old.submitted[i].x = -now.submitted[i].x;
        old.submitted[i].y = -now.submitted[i].y;
    }
    frame3d({old, tri(4, 10, 10)});
    frame3d({now, tri(4, 10, 10)});
    ASSERT_TRUE(tween_draw(0.25));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].key, 4u);
}

TEST_F(Tween, Gates) {
    const std::vector<PolygonRecord> list = {tri(1, 50, 50)};
    struct Gate {
        const char *name;
        void (*apply)(Tween &);
    };
    const Gate gates[] = {
        {"frame rate 0", [](Tween &) { settings_values.frame_rate = 0; }},
        {"state loaded", [](Tween &) { fake_loads++; }},
        {"two screens", [](Tween &) { gx.two_screen = 1; }},
        {"skip parity", [](Tween &) { skip_parity3d = 1; }},
        {"a 3D frame since", [](Tween &) { hd_frames_drawn++; }},
    };
    for (const Gate &g : gates) {
        SetUp();
        frame3d(list);
        frame3d(list);
        g.apply(*this);
        EXPECT_FALSE(tween_draw(0.5)) << g.name;
        settings_values.frame_rate = 2;
    }
    // A change of scale or of extra width between the two frames.
    for (int which = 0; which < 2; which++) {
        SetUp();
        frame3d(list);
        (which ? params.extra : params.scale) += 1;
        frame3d(list);
        EXPECT_FALSE(tween_draw(0.5)) << which;
    }
    // t at or below 0.001 draws nothing; a reset slot draws nothing.
    SetUp();
    frame3d(list);
    frame3d(list);
    EXPECT_FALSE(tween_draw(0.001));
    EXPECT_TRUE(tween_draw(0.002));
    tween_reset(hd_parity & 1);
    EXPECT_FALSE(tween_draw(0.5));
    EXPECT_EQ(tween_gap(), 0);
    EXPECT_EQ(tween_age(), -1);
}

TEST_F(Tween, GapCountsOneToFourFrames) {
    const std::vector<PolygonRecord> list = {tri(1, 50, 50)};
    for (u64 d : {1, 2, 4, 5}) {
        SetUp();
        frame3d(list);
        frame3d(list, d);
        EXPECT_EQ(tween_gap(), d <= 4 ? (int)d : 0) << d;
    }
}

}  // namespace
