// Box, sphere, cylinder and segment geometry of the common engine, and the
// map's section tables with their triangle records.
#include "guest_fixture.h"
#include <vector>

namespace {

constexpr u32 BOX = 0x02200000, PT = 0x02200100, SPH = 0x02200200, SPH2 = 0x02200300;
constexpr u32 MOVE = 0x02200400, MOVE2 = 0x02200500, OUT = 0x02200600, OUT2 = 0x02200604;
constexpr u32 CYL = 0x02200700, P0 = 0x02200800, P1 = 0x02200900;
constexpr i32 ONE = 4096;

void put3(u32 a, i32 x, i32 y, i32 z) {
    mem_write32(a, (u32)x);
    mem_write32(a + 4, (u32)y);
    mem_write32(a + 8, (u32)z);
}
i32 rd(u32 a) { return (i32)mem_read32(a); }
void put_box(i32 x0, i32 y0, i32 z0, i32 x1, i32 y1, i32 z1) {
    put3(BOX, x0, y0, z0);
    put3(BOX + 12, x1, y1, z1);
}
void put_sphere(u32 a, i32 x, i32 y, i32 z, i32 r) {
    put3(a, x, y, z);
    mem_write32(a + 12, (u32)r);
}
std::vector<i32> box_words() {
    std::vector<i32> v;
    for (u32 i = 0; i < 6; i++) v.push_back(rd(BOX + 4 * i));
    return v;
}

class Geometry : public GuestTest {};

TEST_F(Geometry, BoxMeasuresRoundTowardMinusInfinityAndTakeMagnitudes) {
    put_box(-3, 10, -ONE, 0, 4, 2 * ONE);
    call_with(box_center, {BOX, PT});
    EXPECT_EQ(rd(PT), -2);  // (-3 + 0) >> 1
    EXPECT_EQ(rd(PT + 4), 7);
    EXPECT_EQ(rd(PT + 8), ONE / 2);
    EXPECT_EQ(call_with(box_width_x, {BOX}), 3u);
    EXPECT_EQ(call_with(box_height_y, {BOX}), 6u);  // max below min: the magnitude
    EXPECT_EQ(call_with(box_depth_z, {BOX}), (u32)(3 * ONE));

    const struct { i32 x1, y1, z1; u32 valid; } cases[] = {
        {5, 5, 5, 1}, {4, 5, 5, 0}, {5, 4, 5, 0}, {5, 5, 4, 0}, {6, 9, 7, 1}};
    for (const auto &c : cases) {
        put_box(5, 5, 5, c.x1, c.y1, c.z1);
        EXPECT_EQ(call_with(box_is_valid, {BOX}), c.valid) << c.x1 << " " << c.y1 << " " << c.z1;
    }
}

TEST_F(Geometry, ContainmentTakesTheMinimumInsideAndTheMaximumOutside) {
    put_box(0, 0, 0, ONE, ONE, ONE);
    const struct { i32 x, y, z; u32 in_box, from_above, xy; } cases[] = {
        {0, 0, 0, 1, 1, 1},
        {ONE, 10, 10, 0, 0, 0},           // on max x
        {ONE - 1, ONE - 1, ONE - 1, 1, 1, 1},
        {10, 100 * ONE, 10, 0, 1, 0},     // far above: only the view from above holds it
        {10, 10, -1, 0, 0, 1},            // in front of min z: x and y still inside
        {-1, 10, 10, 0, 0, 0},
    };
    for (const auto &c : cases) {
        put3(PT, c.x, c.y, c.z);
        EXPECT_EQ(call_with(point_in_box, {BOX, PT}), c.in_box) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(call_with(box_overlap_test, {BOX, PT}), c.from_above) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(call_with(point_in_box_xy, {BOX, PT}), c.xy) << c.x << "," << c.y << "," << c.z;
    }
    // A sphere counts by its centre in the box grown by its radius; the box
    // itself is left alone.
    put_sphere(SPH, -ONE / 2, 10, 10, ONE / 2);
    EXPECT_EQ(call_with(sphere_in_box, {BOX, SPH}), 1u);
    put_sphere(SPH, ONE + ONE / 2, 10, 10, ONE / 2);
    EXPECT_EQ(call_with(sphere_in_box, {BOX, SPH}), 0u);
    EXPECT_EQ(box_words(), (std::vector<i32>{0, 0, 0, ONE, ONE, ONE}));
}

TEST_F(Geometry, BoxGrowth) {
    // An inverted box (min huge, max tiny) takes the point as both corners.
    put_box(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, (i32)0x80000000, (i32)0x80000000, (i32)0x80000000);
    put3(PT, 5, -6, 7);
    call_with(box_extend, {BOX, PT});
    EXPECT_EQ(box_words(), (std::vector<i32>{5, -6, 7, 5, -6, 7}));
    put3(PT, 9, -10, 7);  // equal to both on z: stays
    call_with(box_extend, {BOX, PT});
    EXPECT_EQ(box_words(), (std::vector<i32>{5, -10, 7, 9, -6, 7}));

    put3(PT, 2 * ONE, 0, 2 * ONE);
    call_with(box_pad, {BOX, PT});
    call_with(box_pad, {BOX, PT});
    EXPECT_EQ(box_words(), (std::vector<i32>{5 - 4 * ONE, -10, 7 - 4 * ONE, 9 + 4 * ONE, -6, 7 + 4 * ONE}));
    put_box(0, 0, 0, 0, 0, 0);
    call_with(box_pad_uniform, {BOX, 3});
    EXPECT_EQ(box_words(), (std::vector<i32>{-3, -3, -3, 3, 3, 3}));
}

TEST_F(Geometry, SphereSweepBoxTakesTheFirstFaceInItsOrder) {
    put_box(0, 0, 0, 2 * ONE, 2 * ONE, 2 * ONE);
    const struct { i32 cx, cy, cz, mx, my, mz; u32 hit; i32 t; } cases[] = {
        // Moving along -z into the max z face of the grown box (max z 3.0).
        {ONE, ONE, 5 * ONE, 0, 0, -4 * ONE, 1, ONE / 2},
        // Along +x into the min x face (-1.0).
        {-3 * ONE, ONE, ONE, 4 * ONE, 0, 0, 1, ONE / 2},
        // Parallel to every face it could reach: nothing.
        {ONE, ONE, 5 * ONE, 4 * ONE, 0, 0, 0, 0},
        // Starting inside the grown box: no face is crossed.
        {ONE, ONE, ONE, 0, 0, -4 * ONE, 0, 0},
        // Too short to reach.
        {ONE, ONE, 5 * ONE, 0, 0, -ONE, 0, 0},
        // Beside the box: the face plane is crossed outside the face.
        {3 * ONE, ONE, 5 * ONE, 0, 0, -4 * ONE, 0, 0},
        // The crossing point on the face's maximum edge is outside.
        {ONE, 3 * ONE, 5 * ONE, 0, 0, -4 * ONE, 0, 0},
        {ONE, -ONE, 5 * ONE, 0, 0, -4 * ONE, 1, ONE / 2},
    };
    for (const auto &c : cases) {
        put_sphere(SPH, c.cx, c.cy, c.cz, ONE);
        put3(MOVE, c.mx, c.my, c.mz);
        mem_write32(OUT, 0xDEAD);
        EXPECT_EQ(call_with(sphere_sweep_box, {BOX, SPH, MOVE, OUT}), c.hit) << c.cx << "," << c.cz;
        EXPECT_EQ(rd(OUT), c.hit ? c.t : 0xDEAD) << c.cx << "," << c.cz;
    }
}

TEST_F(Geometry, SphereSweepSphere) {
    // Already touching: both times 0.
    put_sphere(SPH, 0, 0, 0, ONE);
    put_sphere(SPH2, 2 * ONE, 0, 0, ONE);
    put3(MOVE, 0, 0, 0);
    put3(MOVE2, 0, 0, 0);
    stack_args({OUT, OUT2});
    R(0) = SPH; R(1) = MOVE; R(2) = SPH2; R(3) = MOVE2;
    mem_write32(OUT, 7); mem_write32(OUT2, 7);
    call(sphere_sweep_sphere);
    SP += 8;
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(rd(OUT), 0);
    EXPECT_EQ(rd(OUT2), 0);

    // Apart with no relative motion: no contact.
    put_sphere(SPH2, 3 * ONE, 0, 0, ONE);
    put3(MOVE, ONE, 0, 0);
    put3(MOVE2, ONE, 0, 0);
    EXPECT_EQ(call_with(sphere_sweep_sphere, {SPH, MOVE, SPH2, MOVE2}, {OUT, OUT2}), 0u);

    // Head on: b moves 10.0 toward a and touches at 8.0 of it (0.8), leaving
    // at 12.0 (1.2, past the move but reported as the second time).
    put_sphere(SPH2, 10 * ONE, 0, 0, ONE);
    put3(MOVE, 0, 0, 0);
    put3(MOVE2, -10 * ONE, 0, 0);
    EXPECT_EQ(call_with(sphere_sweep_sphere, {SPH, MOVE, SPH2, MOVE2}, {OUT, OUT2}), 1u);
    EXPECT_NEAR(rd(OUT), 3277, 2);
    EXPECT_NEAR(rd(OUT2), 4915, 2);
    // The still form: the same first time, through its own scratch.
    EXPECT_EQ(call_with(sphere_sweep_fixed, {SPH, SPH2, MOVE2, OUT}), 1u);
    EXPECT_NEAR(rd(OUT), 3277, 2);
    // Passing by too far to the side: no contact.
    put_sphere(SPH2, 10 * ONE, 0, 3 * ONE, ONE);
    EXPECT_EQ(call_with(sphere_sweep_fixed, {SPH, SPH2, MOVE2, OUT}), 0u);
}

TEST_F(Geometry, SegmentAndLineAgainstASphere) {
    put_sphere(SPH, 0, 0, 0, 2 * ONE);
    const struct { i32 x0, z0, x1, z1, extra; u32 segment, line; } cases[] = {
        {-4 * ONE, 0, 4 * ONE, 0, 0, 1, 1},          // straight through
        {-ONE / 2, 0, ONE / 2, 0, 0, 0, 1},          // both ends inside: crosses no surface
        {ONE / 2, 0, ONE / 2, 0, 0, 1, 1},           // a point inside: overlap test
        {5 * ONE, 0, 5 * ONE, 0, 2 * ONE, 0, 0},     // a point outside: extra not used
        {-4 * ONE, 3 * ONE, 4 * ONE, 3 * ONE, 0, 0, 0},  // misses at 3.0
        {-4 * ONE, 3 * ONE, 4 * ONE, 3 * ONE, 2 * ONE, 1, 1},  // grown by the extra
        {4 * ONE, 0, 8 * ONE, 0, 0, 0, 1},           // the line passes, the segment stops short
    };
    for (const auto &c : cases) {
        put3(P0, c.x0, 0, c.z0);
        put3(P1, c.x1, 0, c.z1);
        EXPECT_EQ(call_with(sphere_segment_hit, {SPH, P0, P1, (u32)c.extra}), c.segment) << c.x0 << "," << c.z0;
        EXPECT_EQ(call_with(sphere_line_hit, {SPH, P0, P1, (u32)c.extra}), c.line) << c.x0 << "," << c.z0;
    }
}

TEST_F(Geometry, CylinderContainmentAndOverlap) {
    put3(CYL, 0, ONE, 0);
    mem_write32(CYL + 12, 2 * ONE);  // radius
    mem_write32(CYL + 16, 3 * ONE);  // height: y 1.0 .. 4.0
    const struct { i32 x, y, z; u32 in, xz; } points[] = {
        {0, ONE, 0, 1, 1},            // exactly at the base
        {0, 4 * ONE, 0, 1, 1},        // exactly at the top
        {0, ONE - 1, 0, 0, 1},        // one unit below
        {2 * ONE, 2 * ONE, 0, 1, 1},  // on the radius
        {2 * ONE, 2 * ONE, ONE, 0, 0},
        {0, 99 * ONE, ONE, 0, 1},
    };
    for (const auto &p : points) {
        put3(PT, p.x, p.y, p.z);
        EXPECT_EQ(call_with(cylinder_contains_point, {CYL, PT}), p.in) << p.x << "," << p.y << "," << p.z;
        EXPECT_EQ(call_with(cylinder_contains_point_xz, {CYL, PT}), p.xz) << p.x << "," << p.y << "," << p.z;
    }
    const struct { i32 x, y, z, r; u32 overlap; } spheres[] = {
        {3 * ONE, 2 * ONE, 0, ONE, 1},      // touching the side
        {3 * ONE + 8, 2 * ONE, 0, ONE, 0},
        {0, 5 * ONE, 0, ONE, 1},            // resting on the widened top
        {0, 5 * ONE + 1, 0, ONE, 0},
        {0, 0, 0, ONE, 1},                  // under the base, within the radius
        {0, -1, 0, ONE, 0},
    };
    for (const auto &s : spheres) {
        put_sphere(SPH, s.x, s.y, s.z, s.r);
        EXPECT_EQ(call_with(cylinder_sphere_overlap, {CYL, SPH}), s.overlap) << s.x << "," << s.y;
    }
}

TEST_F(Geometry, SphereSweepCylinder) {
    put3(CYL, 0, 0, 0);
    mem_write32(CYL + 12, ONE);
    mem_write32(CYL + 16, 2 * ONE);
    const struct { i32 cx, cy, cz, mx, my, mz; u32 hit; i32 t; } cases[] = {
        {0, ONE, 0, 9 * ONE, 0, 0, 1, 0},          // already within reach, inside the height
        {0, 3 * ONE, 0, 0, -3 * ONE, 0, 0, 0},     // within reach above the top: the move is not looked at
        {-6 * ONE, 0, 0, 8 * ONE, 0, 0, 1, 2048},  // meets the widened side (2.0) at 4.0 of 8.0
        {-6 * ONE, ONE, 0, 8 * ONE, 0, 0, 1, 2185},  // the reach is measured in three axes
        {-6 * ONE, 5 * ONE, 0, 8 * ONE, 0, 0, 0, 0},  // passes above
        {-6 * ONE, ONE, 0, 2 * ONE, 0, 0, 0, 0},   // stops short
    };
    for (const auto &c : cases) {
        put_sphere(SPH, c.cx, c.cy, c.cz, ONE);
        put3(MOVE, c.mx, c.my, c.mz);
        mem_write32(OUT, 0xDEAD);
        EXPECT_EQ(call_with(sphere_sweep_cylinder, {CYL, SPH, MOVE, OUT}), c.hit) << c.cx << "," << c.cy;
        if (c.hit) EXPECT_NEAR(rd(OUT), c.t, 2) << c.cx << "," << c.cy;
        else EXPECT_EQ(rd(OUT), 0xDEAD);
    }
}

// The section tables and their triangle records.
constexpr u32 TABLES_WORD = 0x027E0F6C, HEAP_WORD = 0x027E0CE4;
constexpr u32 TABLES = 0x02210000, POINTS = 0x02210100, WORDS = 0x02210200, BLOCK = 0x02211000;

class SectionTables : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        mem_write32(TABLES_WORD, TABLES);
        mem_write32(HEAP_WORD, 0x02300040);
    }
};

TEST_F(SectionTables, RecordArrayIsBuiltBehindItsHeader) {
    static u32 requested, heap, align, block;
    static std::vector<u32> constructed;
    dispatch_register_host(ADDR(mem_alloc_array), 0, [](CpuContext *c) {
        requested = c->r[0];
        heap = c->r[1];
        align = c->r[2];
        c->r[0] = block;
    });
    dispatch_register_host(ADDR(vec4_ctor_nop), 0, [](CpuContext *c) { constructed.push_back(c->r[0]); });
    block = BLOCK;
    constructed.clear();
    mem_write32(TABLES + 28, 5);
    call_with(map_tables_alloc_records, {TABLES, 3});
    EXPECT_EQ(requested, 236u);
    EXPECT_EQ(heap, 0x02300040u);
    EXPECT_EQ(align, 4u);
    EXPECT_EQ(mem_read32(BLOCK), 3u);
    EXPECT_EQ(mem_read32(BLOCK + 4), 76u);
    EXPECT_EQ(mem_read32(TABLES + 32), BLOCK + 8);
    EXPECT_EQ(mem_read32(TABLES + 28), 0u);
    EXPECT_EQ(mem_read32(TABLES + 24), 3u);
    // Each record's three edge planes go through their (empty) constructor.
    std::vector<u32> want;
    for (u32 e : {8u, 84u, 160u})
        for (u32 k = 0; k < 3; k++) want.push_back(BLOCK + e + 24 + 16 * k);
    EXPECT_EQ(constructed, want);

    // A failed allocation: no records, the count kept, the fill count reset.
    block = 0;
    constructed.clear();
    mem_write32(TABLES + 28, 5);
    call_with(map_tables_alloc_records, {TABLES, 4});
    EXPECT_EQ(mem_read32(TABLES + 32), 0u);
    EXPECT_EQ(mem_read32(TABLES + 24), 4u);
    EXPECT_EQ(mem_read32(TABLES + 28), 0u);
    EXPECT_TRUE(constructed.empty());
}

TEST_F(SectionTables, WordsReadThroughTheRecordIndexAndReplaced) {
    call_with(map_tables_set_points, {TABLES, 7, POINTS});
    EXPECT_EQ(mem_read32(TABLES + 0), 7u);
    EXPECT_EQ(mem_read32(TABLES + 4), 7u);
    EXPECT_EQ(mem_read32(TABLES + 8), POINTS);
    call_with(map_tables_set_words, {TABLES, 2, 0x02210F00});
    call_with(map_tables_set_words, {TABLES, 6, WORDS});  // only the last table counts
    EXPECT_EQ(mem_read32(TABLES + 12), 6u);
    EXPECT_EQ(mem_read32(TABLES + 16), 6u);
    EXPECT_EQ(mem_read32(TABLES + 20), WORDS);
    for (u32 i = 0; i < 6; i++) mem_write32(WORDS + 4 * i, 0xA0 + i);
    mem_write32(TABLES + 32, BLOCK + 8);
    mem_write16(BLOCK + 8 + 2 * 76 + 6, 5);
    mem_write16(BLOCK + 8 + 1 * 76 + 6, 0);
    call_with(obj_word_table_load_for_record, {OUT, TABLES, 2});
    EXPECT_EQ(mem_read32(OUT), 0xA5u);
    mem_write32(PT, 0x12345678);
    call_with(obj_word_table_store, {TABLES, 0, PT});
    call_with(obj_word_table_load_for_record, {OUT, TABLES, 1});
    EXPECT_EQ(mem_read32(OUT), 0x12345678u);
}

TEST_F(SectionTables, RecordWordGoesThroughTheWordArrayOfTheDtcmTables) {
    dispatch_register_host(ADDR(ptr_array_get), 0, [](CpuContext *c) {
        mem_write32(c->r[0], mem_read32(mem_read32(c->r[1] + 20) + 4 * c->r[2]));
    });
    mem_write32(TABLES + 20, WORDS);
    mem_write32(WORDS + 12, 0xBEEF);
    mem_write16(BLOCK + 6, 3);
    call_with(map_record_word, {OUT, BLOCK});
    EXPECT_EQ(mem_read32(OUT), 0xBEEFu);
}

// The planes of a triangle lying flat at height 2.0 with its corners at
// (0, 0), (0, 1) and (1, 0) in x and z.
TEST_F(SectionTables, TrianglePlanesPointAwayFromTheTriangle) {
    const u32 rec = BLOCK + 8;
    mem_write32(TABLES + 8, POINTS);
    put3(POINTS + 0, 0, 2 * ONE, 0);
    put3(POINTS + 12, 0, 2 * ONE, ONE);
    put3(POINTS + 24, ONE, 2 * ONE, 0);
    mem_write16(rec + 0, 0);
    mem_write16(rec + 2, 1);
    mem_write16(rec + 4, 2);
    mem_write32(rec + 72, TABLES);
    call_with(map_record_build_planes, {rec});
    auto plane = [&](u32 o) {
        return std::vector<i32>{rd(rec + o), rd(rec + o + 4), rd(rec + o + 8), rd(rec + o + 12)};
    };
    EXPECT_EQ(plane(8), (std::vector<i32>{0, ONE, 0, 2 * ONE}));   // face, up
    EXPECT_EQ(plane(24), (std::vector<i32>{-ONE, 0, 0, 0}));       // edge ab on x = 0
    EXPECT_EQ(plane(56), (std::vector<i32>{0, 0, -ONE, 0}));       // edge ca on z = 0
    const auto bc = plane(40);                                     // the diagonal
    EXPECT_NEAR(bc[0], 2896, 1);
    EXPECT_EQ(bc[1], 0);
    EXPECT_NEAR(bc[2], 2896, 1);
    EXPECT_NEAR(bc[3], 2896, 1);

    // A zero-length edge leaves its plane at zero.
    put3(POINTS + 12, 0, 2 * ONE, 0);
    call_with(map_record_build_planes, {rec});
    EXPECT_EQ(plane(24), (std::vector<i32>{0, 0, 0, 0}));
}

}  // namespace
