// The two-screen polygon union: the least-squares fit between the lists of
// the two screens, and which polygons are brought over.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include "platform/platform.h"
#include "poly_union.h"
#include "runtime.h"

namespace {

const double M[4][4] = {{0.9, 0.05, 0, 0}, {-0.05, 0.9, 0, 0}, {0, 0, 1, 0}, {300, -200, 0, 1}};

void set_screen(ClipVertex &v) {
    const double w = std::max(v.w, 1);
    v.sx = (float)(((v.x + w) * 256) / (2 * w));
    v.sy = (float)(((-v.y + w) * 192) / (2 * w));
}

PolygonRecord record(u64 key, int count) {
    PolygonRecord r;
    memset(&r, 0, sizeof r);
    r.key = key;
    r.count = count;
    r.vp_width = 256;
    r.vp_height = 192;
    return r;
}

// Screen 0's polygons with random vertices, and screen 1's copies carried by
// M; `shared` of them are on both screens.
struct Lists {
    std::vector<PolygonRecord> s0, s1;
};
Lists make_lists(int triangles, int quads, std::mt19937 &rng) {
    Lists l;
    int key = 1;
    for (int i = 0; i < triangles + quads; i++, key++) {
        PolygonRecord a = record((u64)key * 0x9E3779B97F4A7C15ull, i < triangles ? 3 : 4);
        PolygonRecord b = a;
        for (int k = 0; k < a.count; k++) {
            ClipVertex &v = a.v[k];
            v.x = (i32)(rng() % 8192) - 4096;
            v.y = (i32)(rng() % 8192) - 4096;
            v.z = (i32)(rng() % 8192) - 4096;
            v.w = 4096 + (i32)(rng() % 4096);
            set_screen(v);
            const double in[4] = {(double)v.x, (double)v.y, (double)v.z, (double)v.w};
            i32 o[4];
            for (int c = 0; c < 4; c++)
                o[c] = (i32)std::lround(in[0] * M[0][c] + in[1] * M[1][c] + in[2] * M[2][c] + in[3] * M[3][c]);
            b.v[k] = v;
            b.v[k].x = o[0], b.v[k].y = o[1], b.v[k].z = o[2], b.v[k].w = o[3];
            set_screen(b.v[k]);
        }
        l.s0.push_back(a);
        l.s1.push_back(b);
    }
    return l;
}

struct Union : testing::Test {
    void SetUp() override {
        poly_union_reset();
        sched.frame = 100;
    }
    // Screen 1's list in one frame, then screen 0's in the next; the count
    // of the merged order (-1 when not merged).
    int run(const std::vector<PolygonRecord> &s1, const std::vector<PolygonRecord> &s0, int gap = 1,
            int *brought = nullptr) {
        const PolygonRecord *const *order;
        int b = 0;
        poly_union_step(s1.data(), (int)s1.size(), 1, &order, &b);
        sched.frame += gap;
        const int n = poly_union_step(s0.data(), (int)s0.size(), 0, &order, &b);
        if (brought) *brought = b;
        last_order = order;
        return n;
    }
    const PolygonRecord *const *last_order = nullptr;
    bool identity() {
        double m[4][4];
        poly_union_matrix(m);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                if (m[r][c] != (r == c ? 1.0 : 0.0)) return false;
        return true;
    }
};

TEST_F(Union, FitRecoversAKnownMatrix) {
    std::mt19937 rng(11);
    Lists l = make_lists(40, 10, rng);
    // Screen 0 has three more that screen 1 lacks.
    std::vector<PolygonRecord> s0 = l.s0;
    for (int i = 0; i < 3; i++) {
        PolygonRecord extra = l.s0[i];
        extra.key = 0x1234500 + i;
        s0.push_back(extra);
    }
    int brought = 0;
    EXPECT_EQ(run(l.s1, s0, 1, &brought), 53);
    EXPECT_EQ(brought, 3);
    double m[4][4];
    poly_union_matrix(m);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(m[r][c], M[r][c], r == 3 ? 0.5 : 1e-3) << r << "," << c;
    // The brought-over copies sit where screen 1 would have drawn them.
    const PolygonRecord &copy = *last_order[50];
    EXPECT_EQ(copy.key, 0x1234500u);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(copy.v[k].x, l.s1[0].v[k].x, 2);
        EXPECT_NEAR(copy.v[k].sx, l.s1[0].v[k].sx, 0.5);
    }
    EXPECT_LE(copy.top_y, copy.bottom_y);
}

TEST_F(Union, TwentyThreePairsAreTooFew) {
    std::mt19937 rng(12);
    Lists few = make_lists(5, 2, rng);  // 15 + 8 = 23 vertex pairs
    run(few.s1, few.s0);
    EXPECT_TRUE(identity());
    Lists enough = make_lists(4, 3, rng);  // 12 + 12 = 24
    run(enough.s1, enough.s0);
    EXPECT_FALSE(identity());
}

TEST_F(Union, EmptyScreenOneBringsEverythingOverUnchanged) {
    std::mt19937 rng(13);
    Lists l = make_lists(6, 0, rng);
    int brought = 0;
    EXPECT_EQ(run({}, l.s0, 1, &brought), 6);
    EXPECT_EQ(brought, 6);
    EXPECT_TRUE(identity());
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(last_order[i]->v[k].x, l.s0[i].v[k].x);
            EXPECT_FLOAT_EQ(last_order[i]->v[k].sx, l.s0[i].v[k].sx);
        }
}

TEST_F(Union, DuplicateKeysAreDrawnButNeitherFittedNorBroughtOver) {
    std::mt19937 rng(14);
    Lists l = make_lists(8, 0, rng);
    l.s1[1].key = l.s1[0].key;  // two of screen 1's polygons share a key
    std::vector<PolygonRecord> s0 = {l.s0[0]};
    int brought = 0;
    EXPECT_EQ(run(l.s1, s0, 1, &brought), 8);
    EXPECT_EQ(brought, 0);
    EXPECT_TRUE(identity());  // one polygon of three pairs cannot fit
}

TEST_F(Union, StaleSlotsAreNotMerged) {
    std::mt19937 rng(15);
    Lists l = make_lists(10, 0, rng);
    EXPECT_EQ(run(l.s1, l.s0, 4), -1);
    EXPECT_TRUE(identity());
    poly_union_reset();
    EXPECT_EQ(run(l.s1, l.s0, 3), 10);
    EXPECT_FALSE(identity());
}

// The dump of QM_UNIONDUMP goes beside the program, with its log, not to a
// fixed folder.
TEST_F(Union, DumpIsWrittenBesideTheProgram) {
    std::mt19937 rng(16);
    Lists l = make_lists(2, 0, rng);
    const std::string path = std::string(exe_dir()) + "uniondump_1.txt";
    remove(path.c_str());
    setenv("QM_UNIONDUMP", "100", 1);
    poly_union_reset();
    run(l.s1, l.s0);
    unsetenv("QM_UNIONDUMP");
    poly_union_reset();
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << path;
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    remove(path.c_str());
    char expect[128];
    snprintf(expect, sizeof expect, "00000000 00000000 0000 3 %d %d %d %d 0 0", l.s1[0].v[0].x, l.s1[0].v[0].y,
             l.s1[0].v[0].z, l.s1[0].v[0].w);
    EXPECT_EQ(std::string(line).substr(0, strlen(expect)), expect);
    remove((std::string(exe_dir()) + "uniondump_0.txt").c_str());
}

TEST_F(Union, ReprojectionDepthAndWBuffering) {
    ClipVertex v{};
    v.x = 100, v.y = -50, v.z = 0, v.w = 0;  // w is held at 1 at least
    PolygonRecord r = record(1, 3);
    ClipVertex out;
    poly_reproject(&v, &r, &out);
    EXPECT_EQ(out.w, 1);
    EXPECT_FLOAT_EQ(out.depth, 16383.0f * 512.0f);
    r.wbuffer = 2;
    v.w = 300;
    poly_reproject(&v, &r, &out);
    EXPECT_FLOAT_EQ(out.depth, 300.0f);
    EXPECT_FLOAT_EQ(out.sx, (float)((100.0 + 300) * 256 / 600));
}

}  // namespace
