// From the game's camera to the geometry engine's polygon list: the 3D
// engine brought up, a perspective projection and a look-at camera loaded,
// a model turn and shift multiplied on, and a triangle built as a command
// list and sent to the geometry FIFO by DMA, paced by the FIFO interrupt,
// all through the translated routines and the game's interrupt dispatch.
// The polygon that lands in the list is checked against the same scene
// worked out here in floating point.
#include <array>
#include <cmath>
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "guest_os_data.h"
#include "gx.h"

namespace {

enum : u32 {
    GX_CHANNEL = 0x027E0000,
    LIST_STATE = 0x027E0200,  // the chunked sender's record, +0 busy
    DISP3DCNT = 0x04000060,
    EYE = 0x02100000,
    UP = 0x0210000C,
    TARGET = 0x02100018,
    MODEL = 0x02100040,   // 4x3
    BUILDER = 0x02100100,
    LIST = 0x02101000,
    CALLBACK = 0x02130000,
    DMA_CHANNEL = 2,
};

// The scene, in 20.12.
const i32 SIN30 = 2048, COS30 = 3547, ASPECT = 5461, NEAR = 4096, FAR = 4096000;
const i32 EYE_AT[3] = {4096, 6144, 14336}, UP_DIR[3] = {0, 4096, 0}, TARGET_AT[3] = {0, 2048, 0};
const i32 TURN_SIN = 1474, TURN_COS = 3821;  // about 21 degrees about y
const i32 SHIFT[3] = {-2048, 1024, 0};
const u32 DIFFUSE = 0x03E0 | 12;  // green 31, red 12, blue 0

u32 callbacks, callback_argument;

class GuestGxPolygon : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        setenv("QM_IRQCOST", "0", 1);
        irq_cost = -1;
        timers_reset();
        dma_reset();
        gx_reset();
        memset(poly_lists, 0, sizeof poly_lists);
        memset(poly_rejects, 0, sizeof poly_rejects);
        guest_os_data::use_game_irq_entry(ctx);
        callbacks = 0;
        dispatch_register_host(CALLBACK, 0, [](CpuContext *c) {
            callbacks++;
            callback_argument = c->r[0];
        });
    }
    void TearDown() override {
        timers_reset();
        dma_reset();
        GuestTest::TearDown();
    }
public:
    void put3(u32 a, const i32 *v) {
        for (u32 i = 0; i < 3; i++) mem_write32(a + 4 * i, (u32)v[i]);
    }
    u32 run(GuestFn fn, u32 r0 = 0, u32 r1 = 0, u32 r2 = 0, u32 r3 = 0) {
        R(0) = r0;
        R(1) = r1;
        R(2) = r2;
        R(3) = r3;
        call(fn);
        return R(0);
    }
};

// Stack arguments below sp, argument 4 first.
void stack_args_of(CpuContext *ctx, std::initializer_list<u32> words) {
    ctx->r[13] -= 4 * (u32)words.size();
    u32 a = ctx->r[13];
    for (u32 w : words) {
        mem_write32(a, w);
        a += 4;
    }
}

double fx(i32 v) { return v / 4096.0; }

struct Vec {
    double x, y, z;
};
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a) {
    const double n = std::sqrt(dot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}
Vec of(const i32 *v) { return {fx(v[0]), fx(v[1]), fx(v[2])}; }

struct Expected {
    double sx, sy, depth;
};

// A corner of the model through the turn about y, the shift, the camera
// (right-handed, looking down -z) and the projection, then onto the
// 256x192 screen (y down) with the console's 24-bit depth of z / w.
Expected expected_corner(const i32 *corner) {
    const double s = fx(TURN_SIN), c = fx(TURN_COS);
    const Vec m = of(corner);
    Vec world = {m.x * c + m.z * s, m.y, -m.x * s + m.z * c};
    world = {world.x + fx(SHIFT[0]), world.y + fx(SHIFT[1]), world.z + fx(SHIFT[2])};

    const Vec eye = of(EYE_AT);
    const Vec z = unit(sub(eye, of(TARGET_AT)));
    const Vec x = unit(cross(of(UP_DIR), z));
    const Vec y = cross(z, x);
    const Vec rel = sub(world, eye);
    const Vec cam = {dot(rel, x), dot(rel, y), dot(rel, z)};

    const double cot = fx(COS30) / fx(SIN30), n = fx(NEAR), f = fx(FAR);
    const double cx = cam.x * cot / fx(ASPECT), cy = cam.y * cot;
    const double cz = cam.z * (n + f) / (n - f) + 2 * n * f / (n - f);
    const double w = -cam.z;
    return {(cx / w + 1) * 128, (1 - cy / w) * 96, (cz / w * 16384 + 16383) * 512};
}

using Triangle = std::array<std::array<i32, 3>, 3>;
const Triangle TRIANGLE = {{{-4096, 0, 0}, {4096, 0, 0}, {0, 4096, -2048}}};

// The 3D engine brought up, the projection (60 degrees high, 4:3, near 1,
// far 1000) and the camera loaded, the model's turn and shift multiplied
// on, all through the translated routines.
void set_up_scene(GuestGxPolygon &t, CpuContext *ctx) {
    mem_write32(GX_CHANNEL, DMA_CHANNEL);  // the tables are cleared by DMA too
    t.run(os_init_irq_table);
    machine.ime = 1;

    t.run(g3_init);
    EXPECT_EQ(mem_read16(DISP3DCNT) & 0x3012, 0x10) << "toon shading, anti-aliasing, status acknowledged";

    stack_args_of(ctx, {(u32)FAR, 4096, 1, 0});
    t.run(g3_perspective_mtx, SIN30, COS30, ASPECT, NEAR);
    ctx->r[13] += 16;

    t.put3(EYE, EYE_AT);
    t.put3(UP, UP_DIR);
    t.put3(TARGET, TARGET_AT);
    stack_args_of(ctx, {0});
    t.run(g3_look_at, EYE, UP, TARGET, 1);
    ctx->r[13] += 4;
    const i32 shift[12] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, SHIFT[0], SHIFT[1], SHIFT[2]};
    for (u32 i = 0; i < 12; i++) mem_write32(MODEL + 4 * i, (u32)shift[i]);
    t.run(g3_mult_mtx43, MODEL);
    t.run(g3_mult_rot_y, TURN_SIN, TURN_COS);
}

// The triangles as one command list: attributes (no lights, modulation,
// both sides, id 5, opaque), then per triangle a colour through the
// material command and three vertices. Its size in bytes.
u32 build_list(GuestGxPolygon &t, CpuContext *ctx, const std::vector<Triangle> &triangles) {
    t.run(gx_cmdlist_open, BUILDER, LIST, 0x4000);
    stack_args_of(ctx, {5, 31, 0});
    t.run(gx_cmdlist_polygon_attr, BUILDER, 0, 0, 3);
    ctx->r[13] += 12;
    for (const Triangle &tri : triangles) {
        t.run(gx_cmdlist_begin_vtxs, BUILDER, 0);
        t.run(gx_cmdlist_dif_amb, BUILDER, DIFFUSE, 0, 1);
        for (const auto &v : tri) t.run(gx_cmdlist_vtx16, BUILDER, (u32)v[0], (u32)v[1], (u32)v[2]);
        t.run(gx_cmdlist_end_vtxs, BUILDER);
    }
    return t.run(gx_cmdlist_close, BUILDER);
}

// Sent in the background by DMA; the FIFO's interrupt starts each further
// chunk and the last chunk's end interrupt completes the send.
void send_list(GuestGxPolygon &t, CpuContext *ctx, u32 size) {
    stack_args_of(ctx, {0x5EED});
    t.run(gx_send_list_async, DMA_CHANNEL, LIST, size, CALLBACK);
    ctx->r[13] += 4;
    for (int i = 0; i < 100 && mem_read32(LIST_STATE) != 0; i++) t.run(os_spin_wait, 0x400);
    EXPECT_EQ(mem_read32(LIST_STATE), 0u) << "the send completed";
    EXPECT_EQ(callbacks, 1u);
    EXPECT_EQ(callback_argument, 0x5EEDu);
    EXPECT_EQ(mem_read32(0x04000210) & 0x200000, 0u) << "the FIFO interrupt is off again";
}

// The polygon of a triangle where the scene puts it: 20.12 matrices and
// 4.12 vertices leave a few hundredths of a pixel, and about one part in
// 10^4 of the depth range.
void expect_polygon(const PolygonRecord &p, const Triangle &tri) {
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.clipped, 0);
    EXPECT_EQ(p.attr, 0x051F00C0u);
    EXPECT_EQ(p.translucent, 0);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const Expected e = expected_corner(tri[k].data());
        EXPECT_NEAR(p.v[k].sx, e.sx, 0.1);
        EXPECT_NEAR(p.v[k].sy, e.sy, 0.1);
        EXPECT_NEAR(p.v[k].depth, e.depth, 2000);
        EXPECT_EQ(p.v[k].r, 12);
        EXPECT_EQ(p.v[k].g, 31);
        EXPECT_EQ(p.v[k].b, 0);
    }
}

std::string rejects() {
    return "rejected: cull " + std::to_string(poly_rejects[0]) + " far " + std::to_string(poly_rejects[1]) +
           " clip " + std::to_string(poly_rejects[2]);
}

TEST_F(GuestGxPolygon, ACameraAndATriangleLandAsTheExpectedPolygon) {
    set_up_scene(*this, ctx);
    const u32 size = build_list(*this, ctx, {TRIANGLE});
    EXPECT_EQ(size, 4u * (2 + 2 + 2 + 3 * 3 + 1));
    const u64 commands_before = gx_cmd_count();
    send_list(*this, ctx, size);
    EXPECT_GE(gx_cmd_count() - commands_before, 7u);

    const PolygonList &list = poly_lists[gx.list_index];
    ASSERT_EQ(list.poly_count, 1) << rejects();
    expect_polygon(list.records[0], TRIANGLE);
}

// Twenty triangles make a list of three chunks: each lands in order where
// the scene puts it.
TEST_F(GuestGxPolygon, ALongListGoesOutInChunksAndEveryTriangleLands) {
    set_up_scene(*this, ctx);
    std::vector<Triangle> triangles;
    for (i32 row = 0; row < 5; row++)
        for (i32 col = 0; col < 4; col++) {
            const i32 dx = -6144 + 4096 * col, dy = -3072 + 1536 * row;
            triangles.push_back({{{dx - 1024, dy, 0}, {dx + 1024, dy, 0}, {dx, dy + 1024, -1024}}});
        }
    const u32 size = build_list(*this, ctx, triangles);
    EXPECT_EQ(size, 4u * (2 + 20 * (2 + 2 + 3 * 3 + 1)));
    EXPECT_GT(size, 2u * 472);
    send_list(*this, ctx, size);

    const PolygonList &list = poly_lists[gx.list_index];
    ASSERT_EQ(list.poly_count, 20) << rejects();
    for (size_t i = 0; i < triangles.size(); i++) {
        SCOPED_TRACE(i);
        expect_polygon(list.records[i], triangles[i]);
    }
}

// The projection and camera words the routines store, with the real
// divider and square-root routines underneath.
TEST_F(GuestGxPolygon, StoredProjectionAndCameraWords) {
    const u32 OUT = 0x02102000;
    const struct {
        i32 scale;
        std::vector<i32> words;
    } cases[] = {
        {4096, {5321, 0, 0, 0, 0, 7094, 0, 0, 0, 0, -4104, -4096, 0, 0, -8200, 0}},
        {8192, {10642, 0, 0, 0, 0, 14188, 0, 0, 0, 0, -8208, -8192, 0, 0, -16400, 0}},
    };
    for (const auto &c : cases) {
        stack_args_of(ctx, {4096000, (u32)c.scale, 0, OUT});
        run(g3_perspective_mtx, 2048, 3547, 5461, 4096);
        SP += 16;
        std::vector<i32> got;
        for (u32 i = 0; i < 16; i++) got.push_back((i32)mem_read32(OUT + 4 * i));
        EXPECT_EQ(got, c.words) << c.scale;
    }
    const i32 eye[3] = {0, 20480, 40960}, up[3] = {0, 4096, 0}, target[3] = {0, 0, 0};
    put3(EYE, eye);
    put3(UP, up);
    put3(TARGET, target);
    stack_args_of(ctx, {OUT});
    run(g3_look_at, EYE, UP, TARGET, 0);
    SP += 4;
    std::vector<i32> got;
    for (u32 i = 0; i < 12; i++) got.push_back((i32)mem_read32(OUT + 4 * i));
    EXPECT_EQ(got, (std::vector<i32>{4096, 0, 0, 0, 3664, 1832, 0, -1832, 3664, 0, 0, -45800}));
}

}  // namespace
