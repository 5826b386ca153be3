// Contacts of a moving sphere with one hit body: overlap push-out and
// landing, swept placement, over a fake body whose shape lives in guest
// memory and whose class table leads to host stand-ins.
#include "guest_fixture.h"

namespace {

constexpr i32 U = 4096;
constexpr u32 BODY = 0x02100000;      // +0 table, +5 stand-on byte, +8 kind, +12.. shape words
constexpr u32 BODY_TABLE = 0x02100100;
constexpr u32 SLOT_CODE = 0x02100200;  // slot n's stand-in at SLOT_CODE + 4n
constexpr u32 P = 0x02101000, Q = 0x02101010, OUT = 0x02101020, NRM = 0x02101030;

// The body's shape words copied into the caller's record (slots 9, 10, 11).
void copy_shape(CpuContext *c, u32 words) {
    for (u32 i = 0; i < words; i++) mem_write32(c->r[1] + 4 * i, mem_read32(c->r[0] + 12 + 4 * i));
}

class MapContact : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        mem_write32(BODY, BODY_TABLE);
        for (u32 s = 0; s < 24; s++) mem_write32(BODY_TABLE + 4 * s, SLOT_CODE + 4 * s);
        dispatch_register_host(SLOT_CODE + 4 * 2, 0, [](CpuContext *c) { c->r[0] = mem_read32(c->r[0] + 8); });
        dispatch_register_host(SLOT_CODE + 4 * 9, 0, [](CpuContext *c) { copy_shape(c, 4); });
        dispatch_register_host(SLOT_CODE + 4 * 10, 0, [](CpuContext *c) { copy_shape(c, 5); });
        dispatch_register_host(SLOT_CODE + 4 * 11, 0, [](CpuContext *c) { copy_shape(c, 6); });
        // Box helpers of the geometry code.
        dispatch_register_host(ADDR(box_center), 0, [](CpuContext *c) {
            for (u32 i = 0; i < 3; i++) {
                const i32 v = ((i32)mem_read32(c->r[0] + 4 * i) + (i32)mem_read32(c->r[0] + 12 + 4 * i)) >> 1;
                mem_write32(c->r[1] + 4 * i, (u32)v);
            }
        });
        dispatch_register_host(ADDR(box_width_x), 0, [](CpuContext *c) {
            c->r[0] = (u32)abs32((i32)(mem_read32(c->r[0] + 12) - mem_read32(c->r[0])));
        });
        dispatch_register_host(ADDR(box_depth_z), 0, [](CpuContext *c) {
            c->r[0] = (u32)abs32((i32)(mem_read32(c->r[0] + 20) - mem_read32(c->r[0] + 8)));
        });
        put(NRM, 0x111, 0x222, 0x333);
    }

    void put(u32 a, i32 x, i32 y, i32 z) {
        mem_write32(a, (u32)x);
        mem_write32(a + 4, (u32)y);
        mem_write32(a + 8, (u32)z);
    }
    void body(u32 kind, bool stand_on, std::initializer_list<i32> shape) {
        mem_write8(BODY + 5, stand_on ? 1 : 0);
        mem_write32(BODY + 8, kind);
        u32 a = BODY + 12;
        for (i32 w : shape) { mem_write32(a, (u32)w); a += 4; }
    }
    struct V {
        i32 x, y, z;
        bool operator==(const V &) const = default;
    };
    V get(u32 a) { return {(i32)mem_read32(a), (i32)mem_read32(a + 4), (i32)mem_read32(a + 8)}; }

    // The engine loads O with P before the call.
    u32 overlap(V p, V q, i32 r, u32 option) {
        put(P, p.x, p.y, p.z);
        put(Q, q.x, q.y, q.z);
        put(OUT, p.x, p.y, p.z);
        return call_with(coll_shape_overlap_contact, {0, BODY, P, Q}, {(u32)r, option, OUT, NRM});
    }
    u32 sweep(V e, V s, i32 r, i32 t) {
        put(P, e.x, e.y, e.z);
        put(Q, s.x, s.y, s.z);
        put(OUT, 0x55, 0x55, 0x55);
        return call_with(coll_shape_sweep_contact, {0, BODY, P, Q}, {(u32)r, (u32)t, 0, OUT, NRM});
    }
};

TEST_F(MapContact, OverlapGoldens) {
    struct Case {
        const char *what;
        u32 kind;
        bool stand_on;
        std::initializer_list<i32> shape;
        V p, q;
        i32 r;
        u32 option, result;
        V o, n;
    };
    const Case cases[] = {
        {"sphere pushed out radially", 0, false, {0, 0, 0, U}, {U, 0, 0}, {2 * U, 0, 0}, U / 2, 0, 0,
         {6144, 0, 0}, {U, 0, 0}},
        {"sphere centre on the body's centre: +z fallback", 0, false, {0, 0, 0, U}, {0, 0, 0}, {2 * U, 0, 0},
         U / 2, 0, 0, {0, 0, 6144}, {U, 0, 0}},
        {"box edge: P.x at max.x is outside, push along x", 2, false, {0, 0, 0, 2 * U, U, 2 * U}, {2 * U, 0, U},
         {3 * U, 0, U}, 1024, 0, 0, {9216, 0, U}, {U, 0, 0}},
        {"box footprint lands whatever the height", 2, true, {0, 0, 0, 2 * U, U, 2 * U}, {U, -5 * U, U},
         {U, -6 * U, U}, 1024, 0x80, 1, {U, 5120, U}, {0, U, 0}},
        {"box landing needs the option bit", 2, true, {0, 0, 0, 2 * U, U, 2 * U}, {U / 2, 0, U}, {U / 2, 9 * U, U},
         1024, 0x10000, 0, {-1024, 0, U}, {-U, 0, 0}},
        {"box outside the footprint lands from above", 2, true, {0, 0, 0, 2 * U, U, 2 * U}, {3 * U, 0, U},
         {3 * U, 5120, U}, 1024, 0x80, 1, {3 * U, 5120, U}, {0, U, 0}},
        {"square box, equal offsets inside: z", 2, false, {0, 0, 0, 2 * U, U, 2 * U}, {U + 100, 0, U + 100},
         {0, 0, 0}, 1024, 0, 0, {U + 100, 0, 2 * U + 1024}, {0, 0, U}},
        {"narrow box inside: the narrow axis", 2, false, {0, 0, 0, U, U, 4 * U}, {U / 4, 0, 3 * U}, {0, 0, 0},
         1024, 0, 0, {-1024, 0, 3 * U}, {-U, 0, 0}},
        {"box corner tie goes to z", 2, false, {0, 0, 0, 2 * U, U, 2 * U}, {3 * U, 0, 3 * U}, {0, 0, 0}, 1024, 0,
         0, {3 * U, 0, 2 * U + 1024}, {0, 0, U}},
        {"cylinder lands from above", 1, true, {0, 0, 0, U, 2 * U}, {1024, 8500, 0}, {1024, 9000, 0}, 1024, 0x80,
         1, {1024, 9216, 0}, {0, U, 0}},
        {"cylinder from below is pushed sideways", 1, true, {0, 0, 0, U, 2 * U}, {1024, 8500, 0},
         {1024, 8000, 0}, 1024, 0x80, 0, {U + 1024, 8500, 0}, {U, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        body(c.kind, c.stand_on, c.shape);
        put(NRM, 0x111, 0x222, 0x333);
        EXPECT_EQ(overlap(c.p, c.q, c.r, c.option), c.result);
        EXPECT_EQ(get(OUT), c.o);
        EXPECT_EQ(get(NRM), c.n);
    }
}

TEST_F(MapContact, OverlapNormalLeftZeroAndUnknownKindsUntouched) {
    body(1, false, {0, 0, 0, U, 2 * U});
    overlap({U / 2, U, 0}, {0, 5 * U, 0}, 1024, 0);  // Q on the axis
    EXPECT_EQ(get(NRM), (V{0, 0, 0}));
    body(7, true, {0, 0, 0, U});
    put(NRM, 1, 2, 3);
    EXPECT_EQ(overlap({U, 0, 0}, {U, 0, 0}, 1024, 0x80), 0u);
    EXPECT_EQ(get(OUT), (V{U, 0, 0}));
    EXPECT_EQ(get(NRM), (V{1, 2, 3}));
}

TEST_F(MapContact, SweepPlacesAtTheTouch) {
    struct Case {
        const char *what;
        u32 kind;
        std::initializer_list<i32> shape;
        V e, s;
        i32 t;
        V o, n;
    };
    const Case cases[] = {
        {"box at t = 1 ends at E", 2, {0, 0, 0, 2 * U, U, 2 * U}, {0, U / 2, U}, {-4 * U, U / 2, U}, U,
         {0, U / 2, U}, {-U, 0, 0}},
        {"box at t = 0 stays at S", 2, {0, 0, 0, 2 * U, U, 2 * U}, {0, U / 2, U}, {-4 * U, U / 2, U}, 0,
         {-4 * U, U / 2, U}, {-U, 0, 0}},
        {"cylinder halfway, normal horizontal", 1, {0, 0, 0, U, 2 * U}, {0, 3 * U, 0}, {4 * U, 3 * U, 0}, U / 2,
         {2 * U, 3 * U, 0}, {U, 0, 0}},
        {"sphere touched at the start: end pushed out", 0, {0, 0, 0, U}, {U, 0, 0}, {2 * U, 0, 0}, 0,
         {6144, 0, 0}, {U, 0, 0}},
        {"sphere at a quarter", 0, {0, 0, 0, U}, {0, 0, 0}, {0, 0, 8 * U}, U / 4, {0, 0, 6 * U}, {0, 0, U}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        body(c.kind, false, c.shape);
        EXPECT_EQ(sweep(c.e, c.s, U / 2, c.t), 0u);
        EXPECT_EQ(get(OUT), c.o);
        EXPECT_EQ(get(NRM), c.n);
    }
    body(5, false, {});
    put(NRM, 1, 2, 3);
    EXPECT_EQ(sweep({0, 0, 0}, {U, 0, 0}, U / 2, U), 0u);
    EXPECT_EQ(get(OUT), (V{0x55, 0x55, 0x55}));
    EXPECT_EQ(get(NRM), (V{1, 2, 3}));
}

}  // namespace
