// The fast collision code on a hand-built map: primitives, triangle tests,
// gathering, sweep queries, the short and long resolutions, the sweep and the
// actors' map collision.
#include "guest_fixture.h"
#include "guest_math_fixture.h"
#include "coll_map_fixture.h"

namespace {

using namespace coll_fixture;

constexpr u32 A = 0x02100000, B = 0x02100040, OUTV = 0x02100080, WORD = 0x021000C0;
constexpr u32 CAND = 0x027E0E64;
constexpr u32 HIT = 0x02101000;
constexpr u32 ACTOR = 0x02102000;
constexpr u32 CAM = 0x02103000;

void put_vec(u32 a, i32 x, i32 y, i32 z) {
    mem_write32(a, (u32)x);
    mem_write32(a + 4, (u32)y);
    mem_write32(a + 8, (u32)z);
}
i32 comp(u32 a, u32 i) { return (i32)mem_read32(a + 4 * i); }

class Collision : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        guest_math::lay_out_atan_tables();
        coll_fixture::setup();
        reset_hit();
    }
    void reset_hit() {
        for (u32 i = 0; i < 96; i += 4) mem_write32(HIT + i, 0);
        R(0) = HIT;
        call_address(ADDR(map_hit_result_reset));
    }
    std::vector<u16> candidates(i32 n) {
        std::vector<u16> v;
        for (i32 i = 0; i < n; i++) v.push_back(mem_read16(CAND + 2 * i));
        return v;
    }
    i32 gather(GuestFn fn, u32 where, u32 flags, u32 capacity, u32 mover) {
        R(0) = MC; R(1) = where; R(2) = flags; R(3) = CAND;
        stack_args({capacity, mover});
        call(fn);
        SP += 8;
        return (i32)R(0);
    }
    void box(i32 x0, i32 z0, i32 x1, i32 z1) {
        put_vec(A, x0, -100 * U, z0);
        put_vec(A + 12, x1, 100 * U, z1);
    }
    // coll_sweep_sphere(holder, HIT, end, start, radius, mover, flags, filter, step)
    u32 sweep(u32 end, u32 start, i32 radius, u32 mover, u32 flags, u32 filter, u32 step) {
        R(0) = HOLDER; R(1) = HIT; R(2) = end; R(3) = start;
        stack_args({(u32)radius, mover, flags, filter, step});
        call(coll_sweep_sphere);
        SP += 20;
        return R(0);
    }
    u32 query(u32 target, u32 start, i32 radius, u32 mover, u32 flags, u32 filter) {
        R(0) = MC; R(1) = target; R(2) = start; R(3) = (u32)radius;
        stack_args({mover, flags, filter});
        call(coll_sweep_query);
        SP += 12;
        return R(0);
    }
    void rebuild() {
        R(0) = MC; R(1) = 0;
        call(coll_collider_grid_rebuild);
    }
};

TEST_F(Collision, SpherePrimitives) {
    put_vec(A, 0, 0, 0);
    mem_write32(A + 12, 2 * U);
    put_vec(B, 5 * U, 0, 0);
    mem_write32(B + 12, 3 * U);
    R(0) = A; R(1) = B;
    call(sphere_overlap);
    EXPECT_EQ(R(0), 1u);                   // exactly touching
    mem_write32(B, 5 * U + 1);
    R(0) = A; R(1) = B;
    call(sphere_overlap);
    EXPECT_EQ(R(0), 0u);
    R(0) = A; R(1) = B;
    call(vec_distance_sq);
    EXPECT_EQ((i32)R(0), rmul(5 * U + 1, 5 * U + 1));
    put_vec(B, 0, 2 * U, 0);
    R(0) = A; R(1) = B;
    call(sphere_contains_point);
    EXPECT_EQ(R(0), 1u);

    put_vec(OUTV, 0, 0, 0);
    R(0) = OUTV;
    call(vec_normalize_nonzero);
    EXPECT_EQ(R(0), 0u);
    put_vec(OUTV, 0, 0, 5);
    R(0) = OUTV;
    call(vec_normalize_nonzero);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(comp(OUTV, 2), U);
    put_vec(OUTV, 2 * U, -U, 3);
    R(0) = OUTV; R(1) = U / 2;
    call(vec_scale_inplace);
    EXPECT_EQ(comp(OUTV, 0), U);
    EXPECT_EQ(comp(OUTV, 1), -U / 2);
    EXPECT_EQ(comp(OUTV, 2), 2);           // rmul(3, 0.5) rounds up

    put_vec(A, U, 0, 0);
    put_vec(B, -U, 0, 0);
    R(0) = A; R(1) = B;
    call(vec_angle_between);
    EXPECT_EQ(R(0), 0x3244u);

    // Plane y = 0 with normal up; a direction along x is parallel.
    put_vec(A, 0, U, 0);
    mem_write32(A + 12, 0);
    put_vec(B, 0, U, 0);
    put_vec(OUTV, U, 0, 0);
    mem_write32(WORD, 0x5555);
    R(0) = A; R(1) = B; R(2) = OUTV; R(3) = WORD;
    call(ray_plane_intersect);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(WORD), 0x5555u);
    put_vec(OUTV, 0, -2 * U, 0);
    R(0) = A; R(1) = B; R(2) = OUTV; R(3) = WORD;
    call(ray_plane_intersect);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(WORD), (u32)U / 2);

    put_vec(A, 0, 0, 0);
    put_vec(B, 0, 0, U);
    put_vec(OUTV, U, 0, 0);
    R(0) = WORD + 16; R(1) = A; R(2) = B; R(3) = OUTV;
    call(tri_normal);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(comp(WORD + 16, 1), U);      // (0,0,1) x (1,0,0) = (0,1,0)
}

TEST_F(Collision, ProjectionToScreenPixels) {
    // Identity view; symmetric projection; clip w = -z, depth (m22 z + m32) / -z.
    for (u32 i = 0; i < 12; i++) mem_write32(CAM + 28 + 4 * i, i % 4 == 0 && i < 12 ? (u32)U : 0);
    mem_write32(CAM + 28, U); mem_write32(CAM + 28 + 16, U); mem_write32(CAM + 28 + 32, U);
    mem_write32(CAM + 140, U);
    mem_write32(CAM + 160, U);
    mem_write32(CAM + 180, (u32)-U);
    const struct { i32 m32; i32 x, y, z; u32 check, result; i32 sx, sy; } cases[] = {
        {0, 0, 0, -4 * U, 1, 1, 128, 96},       // on the axis: depth exactly 1.0 passes
        {4, 0, 0, -4 * U, 1, 0, (i32)0x80000000, (i32)0x80000000},  // depth 4097 fails
        {4, 0, 0, -4 * U, 0, 1, 128, 96},
        {0, 4 * U, 2 * U, -4 * U, 1, 1, 256, 48},   // edges of the view, not clamped
        {0, 8 * U, 0, -4 * U, 1, 1, 384, 96},
        {0, 1, 1, 0, 0, 0, (i32)0x80000000, (i32)0x80000000},  // in the camera plane
    };
    for (const auto &c : cases) {
        mem_write32(CAM + 196, (u32)c.m32);
        put_vec(A, c.x, c.y, c.z);
        R(0) = CAM; R(1) = A; R(2) = WORD; R(3) = WORD + 4;
        stack_args({c.check});
        call(cam_project_point);
        SP += 4;
        EXPECT_EQ(R(0), c.result) << c.x << "," << c.z;
        EXPECT_EQ((i32)mem_read32(WORD), c.sx) << c.x << "," << c.z;
        EXPECT_EQ((i32)mem_read32(WORD + 4), c.sy) << c.x << "," << c.z;
    }
}

TEST_F(Collision, TriangleTests) {
    const u32 floor = TRIS + 76 * T_FLOOR, wall = TRIS + 76 * T_WALL_X;
    // Segment down onto the floor ending exactly on it.
    put_vec(A, U, U, U);
    put_vec(B, 0, -U, 0);
    R(0) = floor; R(1) = A; R(2) = B; R(3) = WORD;
    call(tri_segment_hit);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(WORD), (u32)U);
    // Parallel: 0, t untouched.
    put_vec(B, U, 0, 0);
    mem_write32(WORD, 0x77);
    R(0) = floor; R(1) = A; R(2) = B; R(3) = WORD;
    call(tri_segment_hit);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(WORD), 0x77u);
    // Edge 0 of the floor lies at x = -64: 4 units of tolerance outside pass.
    const i32 edge = (i32)mem_read32(floor + 24 + 12);   // d of edge 0: n = (-1, 0, 0)
    for (const auto &c : {std::pair<i32, u32>{4, 1}, {5, 0}}) {
        put_vec(A, -edge - c.first, U, 0);
        put_vec(B, 0, -2 * U, 0);
        R(0) = floor; R(1) = A; R(2) = B; R(3) = WORD;
        call(tri_segment_hit);
        EXPECT_EQ(R(0), c.second) << c.first;
        EXPECT_EQ(mem_read32(WORD), (u32)U / 2);
    }
    // Sphere standing one radius in front of the wall: contact, depth 0;
    // behind the face by one unit: none.
    put_vec(A, WALL_X - U, U, 4 * U);
    mem_write32(A + 12, U);
    mem_write32(WORD, 0x99);
    R(0) = wall; R(1) = A; R(2) = WORD;
    call(tri_sphere_overlap);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(WORD), 0u);
    put_vec(A, WALL_X + 1, U, 4 * U);
    mem_write32(WORD, 0x99);
    R(0) = wall; R(1) = A; R(2) = WORD;
    call(tri_sphere_overlap);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(WORD), 0x99u);
    // Sweep from on the plane into it passes the front test.
    put_vec(A, WALL_X, U, 4 * U);
    put_vec(B, U, 0, 0);
    stack_args({WORD + 4});
    R(0) = wall; R(1) = A; R(2) = B; R(3) = WORD;
    call(tri_sphere_sweep);
    SP += 4;
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ((i32)mem_read32(WORD + 4), 0);          // crosses at t = 0
    EXPECT_EQ((i32)mem_read32(WORD), 2 * U);          // r + d - n.end = 1 - 10 + 11
    // Moving away from the front: t < -s.
    put_vec(A, WALL_X - 2 * U, U, 4 * U);
    put_vec(B, -U, 0, 0);
    stack_args({WORD + 4});
    R(0) = wall; R(1) = A; R(2) = B; R(3) = WORD;
    call(tri_sphere_sweep);
    SP += 4;
    EXPECT_EQ(R(0), 0u);
}

TEST_F(Collision, GatheringDeduplicatesFiltersAndBounds) {
    box(-100 * U, -100 * U, 100 * U, 100 * U);
    i32 n = gather(coll_gather_triangles, A, 0x53, 128, 5);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(candidates(n), (std::vector<u16>{T_FLOOR, T_WALL_Z, T_WALL_X, T_SLOPE}));
    // Three taken, further entries remain: -1.
    EXPECT_EQ(gather(coll_gather_triangles, A, 0x53, 3, 5), -1);
    // Walls of kind 0 need 0x10; floors and slopes only 0x02.
    n = gather(coll_gather_triangles, A, 0x01, 128, 5);
    EXPECT_EQ(n, 0);
    n = gather(coll_gather_triangles, A, 0x02, 128, 5);
    EXPECT_EQ(candidates(n), (std::vector<u16>{T_FLOOR, T_SLOPE}));
    // Wall x of kind 1: skipped under 0x11, taken under 0x21.
    mem_write16(TRIS + 76 * T_WALL_X + 6, 1);
    n = gather(coll_gather_triangles, A, 0x11, 128, 5);
    EXPECT_EQ(candidates(n), (std::vector<u16>{T_WALL_Z}));
    n = gather(coll_gather_triangles, A, 0x21, 128, 5);
    EXPECT_EQ(candidates(n), (std::vector<u16>{T_WALL_X}));
    // Bit 27 hides the wall from mover 1 in the box gatherer only.
    mem_write16(TRIS + 76 * T_WALL_X + 6, 4);
    n = gather(coll_gather_triangles, A, 0x11, 128, 1);
    EXPECT_EQ(candidates(n), (std::vector<u16>{T_WALL_Z}));
    put_vec(B, 9 * U, U, 2 * U);
    n = gather(coll_gather_triangles_at, B, 0x11, 128, 1);
    EXPECT_EQ(candidates(n), (std::vector<u16>{T_WALL_X}));
    // Class 3 is never gathered.
    mem_write16(TRIS + 76 * T_WALL_X + 6, 3);
    n = gather(coll_gather_triangles_at, B, 0x13, 128, 0);
    EXPECT_EQ(candidates(n), (std::vector<u16>{T_FLOOR}));
    // A box far outside the grid still gathers the clamped border cells.
    box(50 * U, -90 * U, 60 * U, -80 * U);
    n = gather(coll_gather_triangles, A, 0x02, 128, 5);
    EXPECT_EQ(candidates(n), (std::vector<u16>{T_FLOOR, T_SLOPE}));
}

TEST_F(Collision, ColliderGridRebuildAndGathering) {
    R(0) = MC; R(1) = 1;
    call(coll_collider_grid_rebuild);
    EXPECT_EQ(mem_read32(COL_CELLS + 4), 0u);      // skipped
    rebuild();
    // The box spans x and z 3..5 units: cells (0..1, 0..1).
    for (u32 cell : {0u, 1u, 4u, 5u}) EXPECT_EQ(mem_read32(COL_CELLS + 12 * cell + 4), 1u) << cell;
    EXPECT_EQ(mem_read32(COL_CELLS + 12 * 2 + 4), 0u);
    box(0, 0, 16 * U, 16 * U);
    i32 n = gather(coll_gather_colliders, A, 0x10, 128, 77);
    EXPECT_EQ(candidates(n), (std::vector<u16>{1}));  // once, owner not compared here
    EXPECT_EQ(gather(coll_gather_colliders, A, 0x20, 128, 77), 0);  // kind 0 needs 0x10
    EXPECT_EQ(gather(coll_gather_colliders, A, 0x10, 0, 77), -1);
    R(0) = MC; R(1) = COLLIDER;
    call(ptr_set_contains);
    EXPECT_EQ(R(0), 1u);
    R(0) = MC; R(1) = FILTER;
    call(ptr_set_contains);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(Collision, ShortMovePushedOutOfTwoWallsAndLanded) {
    put_vec(A, 9 * U + U / 2, U * 3 / 4, 11 * U + U / 2);   // end
    put_vec(B, 9 * U + U / 4, U, 11 * U + U / 4);           // start
    EXPECT_EQ(sweep(A, B, U, 5, 0x13, 0, 1), 1u);
    EXPECT_EQ(comp(HIT, 0), 9 * U);
    EXPECT_EQ(comp(HIT, 1), U);
    EXPECT_EQ(comp(HIT, 2), 11 * U);
    EXPECT_EQ(mem_read8(HIT + 88), 1u);
    EXPECT_EQ(mem_read8(HIT + 89), 1u);
    EXPECT_EQ(mem_read16(HIT + 44), 2u);
    EXPECT_EQ(mem_read16(HIT + 46), T_WALL_X);
    EXPECT_EQ(mem_read16(HIT + 48), T_WALL_Z);
    EXPECT_EQ(mem_read16(HIT + 38), T_WALL_Z);
    EXPECT_EQ(mem_read16(HIT + 36), T_FLOOR);
    EXPECT_EQ(comp(HIT + 12, 2), -U);
    EXPECT_EQ(comp(HIT + 24, 1), U);
}

TEST_F(Collision, WallListStopsStoringAfterSixteen) {
    // A hit the caller did not reset: the count goes on, the list and the
    // bytes after it stay as they were.
    mem_write16(HIT + 44, 15);
    for (u32 i = 0; i < 16; i++) mem_write16(HIT + 46 + 2 * i, 0xA000 + i);
    mem_write8(HIT + 78, 0x5A);
    put_vec(A, 9 * U + U / 2, U * 3 / 4, 11 * U + U / 2);
    put_vec(B, 9 * U + U / 4, U, 11 * U + U / 4);
    EXPECT_EQ(sweep(A, B, U, 5, 0x13, 0, 0), 1u);
    EXPECT_EQ(mem_read16(HIT + 44), 17u);
    EXPECT_EQ(mem_read16(HIT + 46 + 30), T_WALL_X);   // the 16th entry
    EXPECT_EQ(mem_read16(HIT + 46), 0xA000u);
    EXPECT_EQ(mem_read8(HIT + 78), 0x5Au);
}

TEST_F(Collision, LongMoveStopsAtTheFirstWall) {
    put_vec(A, 14 * U, U, 6 * U);
    put_vec(B, 6 * U, U, 6 * U);
    EXPECT_EQ(sweep(A, B, U, 5, 0x11, 0, 0), 1u);
    EXPECT_EQ(comp(HIT, 0), 9 * U);
    EXPECT_EQ(comp(HIT, 1), U);
    EXPECT_EQ(comp(HIT, 2), 6 * U);
    EXPECT_EQ(mem_read16(HIT + 38), T_WALL_X);
    EXPECT_EQ(mem_read16(HIT + 44), 1u);
    // Moving away from the wall's front records nothing.
    reset_hit();
    EXPECT_EQ(sweep(B, A, U, 5, 0x11, 0, 0), 0u);
    EXPECT_EQ(mem_read8(HIT + 88), 0u);
    // A filter that refuses every contact: nothing recorded.
    reset_hit();
    script.filter_answer = 0;
    EXPECT_EQ(sweep(A, B, U, 5, 0x11, FILTER, 0), 0u);
    EXPECT_EQ(script.filter_slots_seen, 1u << 2);
}

TEST_F(Collision, SteppedSweepStopsAtTheFirstStepWithAContact) {
    put_vec(A, 14 * U, U, 6 * U);
    put_vec(B, 6 * U, U, 6 * U);
    EXPECT_EQ(sweep(A, B, U, 5, 0x11, 0, 1), 1u);
    EXPECT_EQ(comp(HIT, 0), 9 * U);
    EXPECT_EQ(mem_read8(HIT + 88), 1u);
    EXPECT_EQ(mem_read16(HIT + 44), 1u);
    // Nothing in the way: every step resolved, no contact, hit untouched.
    reset_hit();
    put_vec(A, 8 * U, U, 6 * U);
    EXPECT_EQ(sweep(A, B, U, 5, 0x11, 0, 1), 0u);
    EXPECT_EQ(mem_read16(HIT + 38), 0xFFFFu);
    // A negative radius does nothing at all.
    EXPECT_EQ(sweep(A, B, -1, 5, 0x11, 0, 1), 0u);
}

TEST_F(Collision, ShortMoveAgainstTheCollider) {
    rebuild();
    put_vec(A, 2 * U + U * 4 / 5, U, 4 * U);   // touches the box's face at x = 3
    put_vec(B, 2 * U + U / 2, U, 4 * U);
    EXPECT_EQ(sweep(A, B, U, 5, 0x18, 0, 0), 1u);
    EXPECT_EQ(comp(HIT, 0), 2 * U);
    EXPECT_EQ(mem_read8(HIT + 91), 1u);
    EXPECT_EQ(mem_read16(HIT + 42), 1u);
    EXPECT_EQ(comp(HIT + 12, 0), -U);
    EXPECT_EQ(script.last_contact_kind, 1u);
    // The owner passes through its own collider.
    reset_hit();
    EXPECT_EQ(sweep(A, B, U, 77, 0x18, 0, 0), 0u);
    // A refused contact leaves the sphere where it was.
    reset_hit();
    script.contact_answer = 0;
    EXPECT_EQ(sweep(A, B, U, 5, 0x18, 0, 0), 0u);
    EXPECT_EQ(mem_read8(HIT + 91), 0u);
    // Not solid: a notice with kind 1 and nothing else.
    script.contact_answer = 1;
    script.contact_calls = 0;
    mem_write8(COLLIDER + 4, 0);
    EXPECT_EQ(sweep(A, B, U, 5, 0x18, 0, 0), 0u);
    EXPECT_EQ(script.contact_calls, 1);
}

TEST_F(Collision, SweepQueries) {
    rebuild();
    put_vec(A, 14 * U, U, 6 * U);
    put_vec(B, 6 * U, U, 6 * U);
    EXPECT_EQ(query(A, B, U, 5, 0x11, 0), 1u);
    EXPECT_EQ(query(A, B, U, 5, 0x01, 0), 0u);     // kind 0 wall needs 0x10
    EXPECT_EQ(query(A, B, U, 5, 0x12, 0), 0u);     // 0x02 tests nothing
    script.filter_answer = 0;
    EXPECT_EQ(query(A, B, U, 5, 0x11, FILTER), 0u);
    script.filter_answer = 1;
    // Through the collider: its owner is ignored.
    put_vec(A, 6 * U, U, 4 * U);
    put_vec(B, 0, U, 4 * U);
    EXPECT_EQ(query(A, B, U, 5, 0x18, 0), 1u);
    EXPECT_EQ(query(A, B, U, 77, 0x18, 0), 0u);
    // The segment trace: the world first; with 0x04 the (empty) map cells.
    R(0) = HOLDER; R(1) = A; R(2) = B; R(3) = (u32)U;
    stack_args({5, 0x1C, 0});
    call(map_grid_trace_segment);
    SP += 12;
    EXPECT_EQ(R(0), 1u);
    R(0) = HOLDER; R(1) = A; R(2) = B; R(3) = (u32)U;
    stack_args({5, 0x04, 0});
    call(map_grid_trace_segment);
    SP += 12;
    EXPECT_EQ(R(0), 0u);
}

TEST_F(Collision, LongMoveLandsOnTheGroundUnderTheDeepestFloor) {
    put_vec(A, 2 * U + U / 2, -U, 2 * U);
    put_vec(B, 2 * U, U + U / 2, 2 * U);
    EXPECT_EQ(sweep(A, B, U, 5, 0x02, 0, 0), 1u);
    EXPECT_EQ(comp(HIT, 0), 2 * U + U / 2);
    EXPECT_EQ(comp(HIT, 1), U);                 // ground 0 plus the radius
    EXPECT_EQ(mem_read8(HIT + 89), 1u);
    EXPECT_EQ(mem_read16(HIT + 36), T_FLOOR);
    EXPECT_EQ(comp(HIT + 24, 1), U);
    // The filter's floor slot sees the contact and may refuse it.
    reset_hit();
    script.filter_answer = 0;
    EXPECT_EQ(sweep(A, B, U, 5, 0x02, FILTER, 0), 0u);
    EXPECT_EQ(script.filter_slots_seen, 1u << 3);
}

TEST_F(Collision, SceneFloorOfKindTwo) {
    mem_write32(SCENE_INFO + 4, 2);
    script.scene_floor = U / 2;
    put_vec(A, 2 * U, U + U / 5, 2 * U);        // 1.2: too high for the triangle probe
    put_vec(B, 2 * U, U + U / 4, 2 * U);
    EXPECT_EQ(sweep(A, B, U, 5, 0x02, 0, 0), 1u);
    EXPECT_EQ(comp(HIT, 1), U + U / 2);
    EXPECT_EQ(mem_read8(HIT + 89), 1u);
    EXPECT_EQ(comp(HIT + 24, 1), U);
    reset_hit();
    EXPECT_EQ(sweep(A, B, U, 5, 0x01, 0, 0), 0u);   // without 0x02: nothing
}

// A map object in cell (0, 0) whose collider is the box: slot 7 its
// identity, slot 18 accepts, slot 21 the collider; bytes +20/+21 its cell.
constexpr u32 MAP_OBJ = 0x02104000, MAP_OBJ_VT = 0x02104100;
GUEST_BODY(map_object_in_cell) {
    R(0) = (mem_read8(R(1)) == 0 && mem_read8(R(1) + 1) == 0) ? MAP_OBJ : 0;
}

TEST_F(Collision, MapObjectsPushFirstAndTheReSweepTakesOver) {
    rebuild();
    dispatch_register_host(ADDR(scene_vcall_slot30), 0, map_object_in_cell);
    mem_write32(MAP_OBJ, MAP_OBJ_VT);
    mem_write8(MAP_OBJ + 4, 1);
    mem_write8(MAP_OBJ + 20, 0x12);
    mem_write8(MAP_OBJ + 21, 0x34);
    mem_write32(MAP_OBJ_VT + 4 * 7, 0x0210A000);
    mem_write32(MAP_OBJ_VT + 4 * 18, 0x0210A010);
    mem_write32(MAP_OBJ_VT + 4 * 21, 0x0210A020);
    dispatch_register_host(0x0210A000, 0, [](CpuContext *c) { c->r[0] = 0xC0FFEE; });
    dispatch_register_host(0x0210A010, 0, [](CpuContext *c) { c->r[0] = 1; });
    dispatch_register_host(0x0210A020, 0, [](CpuContext *c) { c->r[0] = COLLIDER; });
    put_vec(A, 2 * U + U * 4 / 5, U, 4 * U);
    put_vec(B, 2 * U + U / 2, U, 4 * U);
    // A kind-0 collider needs 0x10 in the map-cell pass.
    EXPECT_EQ(sweep(A, B, U, 5, 0x04, 0, 0), 0u);
    reset_hit();
    EXPECT_EQ(sweep(A, B, U, 5, 0x14, 0, 0), 1u);
    EXPECT_EQ(comp(HIT, 0), 2 * U);
    EXPECT_EQ(mem_read8(HIT + 90), 1u);
    EXPECT_EQ(mem_read8(HIT + 78), 0x12u);
    EXPECT_EQ(mem_read8(HIT + 79), 0x34u);
    EXPECT_EQ(mem_read32(HIT + 84), 0xC0FFEEu);
    EXPECT_EQ(comp(HIT + 12, 0), -U);
    // Pushed a radius or more from the start: the move to the pushed point is
    // swept again against triangles only (nothing there), and the pushed
    // point is the result.
    reset_hit();
    put_vec(B, U, U / 2, 4 * U);
    put_vec(A, 2 * U, U / 2, 4 * U);          // exactly one radius: a short move
    EXPECT_EQ(sweep(A, B, U, 5, 0x16, 0, 0), 1u);
    EXPECT_EQ(comp(HIT, 0), 2 * U);
    EXPECT_EQ(mem_read8(HIT + 90), 1u);
    // The re-sweep (floors kept, objects dropped) landed the sphere.
    EXPECT_EQ(comp(HIT, 1), U);
    EXPECT_EQ(mem_read8(HIT + 89), 1u);
}

// ActorBase fields: id +8, position +72, previous +84, velocity y +100,
// gravity +108, yaw +120, sphere +140, settings +156, options +158/+159,
// filter +160, hit +184, push +328.
void put_actor(u16 settings, i32 vel_y) {
    for (u32 i = 0; i < 344; i += 4) mem_write32(ACTOR + i, 0);
    mem_write32(ACTOR + 8, 5);
    put_vec(ACTOR + 72, 9 * U + U / 2, -U / 4, 11 * U + U / 2);
    put_vec(ACTOR + 84, 9 * U + U / 4, 0, 11 * U + U / 4);
    mem_write32(ACTOR + 100, (u32)vel_y);
    mem_write32(ACTOR + 108, 10);
    mem_write16(ACTOR + 120, 0x4000);    // turns the x offset onto z; y stays
    put_vec(ACTOR + 140, 0, U, 0);
    mem_write32(ACTOR + 152, U);
    mem_write16(ACTOR + 156, settings);
    mem_write8(ACTOR + 158, 1);
}

TEST_F(Collision, ActorMapCollisionMasksAndLanding) {
    put_actor(0x53, -100);
    R(0) = ACTOR; R(1) = 0;
    call(actor_map_collide);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(comp(ACTOR + 72, 0), 9 * U);
    EXPECT_EQ(comp(ACTOR + 72, 1), 0);
    EXPECT_EQ(comp(ACTOR + 72, 2), 11 * U);
    EXPECT_EQ(comp(ACTOR + 328, 0), -U / 2);
    EXPECT_EQ(comp(ACTOR + 328, 1), 0);
    EXPECT_EQ(comp(ACTOR + 328, 2), -U / 2);
    EXPECT_EQ(comp(ACTOR + 100, 0), 0);
    EXPECT_EQ(mem_read16(ACTOR + 184 + 44), 2u);

    // Mode 1 drops kinds 0 and 2: 0x53 sweeps as 0x03, the kind-0 walls are
    // not gathered, the actor only lands.
    put_actor(0x53, -100);
    R(0) = ACTOR; R(1) = 1;
    call(actor_map_collide);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(comp(ACTOR + 72, 0), 9 * U + U / 2);
    EXPECT_EQ(comp(ACTOR + 72, 1), 0);
    EXPECT_EQ(comp(ACTOR + 328, 0), 0);
    EXPECT_EQ(comp(ACTOR + 100, 0), 0);

    // Without the landing option the fall goes on.
    put_actor(0x53, -100);
    mem_write8(ACTOR + 158, 0);
    R(0) = ACTOR; R(1) = 1;
    call(actor_map_collide);
    EXPECT_EQ(comp(ACTOR + 100, 0), -100);

    // Settings 0: nothing, not even the reset.
    put_actor(0, -100);
    mem_write16(ACTOR + 184 + 44, 7);
    R(0) = ACTOR; R(1) = 0;
    call(actor_map_collide);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read16(ACTOR + 184 + 44), 7u);
}

}  // namespace
