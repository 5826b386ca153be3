// Particle drawing: the order of parents and children, texture binding, the
// quads, the rotation builders, and the geometry commands each draw type
// sends for one particle.
#include "guest_fixture.h"
#include <array>
#include <vector>
#include "io_recorder.h"
#include "program_data.h"

namespace {

constexpr u32 MGR = 0x02100000, RES = 0x02100100, HEADER = 0x02100200, CHILD = 0x02100300;
constexpr u32 TEXTURES = 0x02100400, EM = 0x02100500, VIEW = 0x02100600, P = 0x02100700, OUT = 0x02100800,
              AXIS = 0x02100880, REF = 0x02100900;

constexpr u32 FIFO = 0x04000400, MTX_MODE = 0x04000440, MTX_IDENTITY = 0x04000454, MTX_SCALE = 0x0400046C,
              MTX_TRANS = 0x04000470, COLOR = 0x04000480, TEXCOORD = 0x04000488, VTX_10 = 0x04000490,
              POLYGON_ATTR = 0x040004A4, TEXIMAGE_PARAM = 0x040004A8, PLTT_BASE = 0x040004AC, BEGIN_VTXS = 0x04000500,
              END_VTXS = 0x04000504;

using Writes = std::vector<std::pair<u32, u32>>;
using M43 = std::array<i32, 12>;

std::vector<std::string> calls;

class ParticleDraw : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        program_data::sine_table();
        program_data::particle_tables();
        calls.clear();
        mem_write32(MGR + 64, EM);
        mem_write32(MGR + 68, VIEW);
        mem_write32(MGR + 44, TEXTURES);
        mem_write32(RES + 0, HEADER);
        mem_write32(RES + 20, CHILD);
        mem_write32(EM + 32, RES);
        mem_write16(EM + 118, 0x7FFF);
        for (u32 off : {124u, 126u, 128u, 130u}) mem_write16(EM + off, 4096);
        mem_write16(HEADER + 52, 4096);  // aspect 1
        set_view(identity());
        // One particle at the origin: scale 1, alpha 31 / 31, id 5, white.
        mem_write32(P + 48, 4096);
        mem_write16(P + 52, 4096);
        mem_write16(P + 46, 31 | 31 << 5 | 5 << 10);
        mem_write16(P + 54, 0x7FFF);
    }
    static M43 identity() { return {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0}; }
    void set_view(const M43 &m) {
        for (u32 i = 0; i < 12; i++) mem_write32(VIEW + 4 * i, (u32)m[i]);
    }
    void set_vec(u32 a, std::array<i32, 3> v) {
        for (u32 i = 0; i < 3; i++) mem_write32(a + 4 * i, (u32)v[i]);
    }
    Writes record(GuestFn fn, std::initializer_list<u32> args) {
        IoRecorder rec;
        rec.start();
        call_with(fn, args);
        return rec.stop_writes(0x04000400, 0x04000600);
    }
    // The 12 words of the n-th 4x3 matrix command sent through the FIFO.
    static M43 fifo_matrix(const Writes &w, u32 n, u32 *command = nullptr) {
        M43 m{};
        for (size_t i = 0; i < w.size(); i++) {
            if (w[i].first != FIFO || (w[i].second != 0x17 && w[i].second != 0x19)) continue;
            if (n-- != 0) {
                i += 12;
                continue;
            }
            if (command) *command = w[i].second;
            for (u32 k = 0; k < 12 && i + 1 + k < w.size(); k++) m[k] = (i32)w[i + 1 + k].second;
            return m;
        }
        ADD_FAILURE() << "no matrix command " << n;
        return m;
    }
    // The first value written to a port.
    static u32 value_at(const Writes &w, u32 port) {
        for (const auto &x : w)
            if (x.first == port) return x.second;
        ADD_FAILURE() << "no write to " << std::hex << port;
        return 0;
    }
    // The ports written, with the FIFO's matrix commands folded into one
    // entry each.
    static std::vector<u32> ports(const Writes &w) {
        std::vector<u32> out;
        for (size_t i = 0; i < w.size(); i++) {
            out.push_back(w[i].first);
            if (w[i].first == FIFO) i += 12;
        }
        return out;
    }
};

u32 vtx(i32 x, i32 y, i32 z) {
    auto f = [](i32 c) { return ((u32)c & 0xFFFF) >> 6 & 0x3FF; };
    return f(x) | f(y) << 10 | f(z) << 20;
}

TEST_F(ParticleDraw, QuadsInBothPlanes) {
    const Writes xy = record(particle_quad_xy, {4096, 4096, 0, 0});
    const Writes want_xy = {{BEGIN_VTXS, 1},
                            {TEXCOORD, 0},          {VTX_10, 0x3C0 | 0x040 << 10},
                            {TEXCOORD, 16},         {VTX_10, 0x040 | 0x040 << 10},
                            {TEXCOORD, 0x00100010}, {VTX_10, 0x040 | 0x3C0 << 10},
                            {TEXCOORD, 0x00100000}, {VTX_10, 0x3C0 | 0x3C0 << 10},
                            {END_VTXS, 0}};
    EXPECT_EQ(xy, want_xy);
    // Flipped extents, an offset centre, the XZ plane.
    const Writes xz = record(particle_quad_xz, {(u32)-8192, 16384, 2048, (u32)-1024});
    const Writes want_xz = {{BEGIN_VTXS, 1},
                            {TEXCOORD, 0},          {VTX_10, vtx(2048 - 4096, 0, -1024 + 4096)},
                            {TEXCOORD, 0xFFE0},     {VTX_10, vtx(2048 + 4096, 0, -1024 + 4096)},
                            {TEXCOORD, 0x0040FFE0}, {VTX_10, vtx(2048 + 4096, 0, -1024 - 4096)},
                            {TEXCOORD, 0x00400000}, {VTX_10, vtx(2048 - 4096, 0, -1024 - 4096)},
                            {END_VTXS, 0}};
    EXPECT_EQ(xz, want_xz);
}

TEST_F(ParticleDraw, TextureBinding) {
    const struct { u32 params, image, palette, width, height; u32 teximage, pltt; } cases[] = {
        // 4 colours: palette in 8-byte units; repeat S, colour 0 clear.
        {2 | 1u << 4 | 2u << 8 | 1u << 12 | 1u << 16, 0x2000, 0x100, 16, 32,
         0x400 | 1u << 16 | 1u << 20 | 2u << 23 | 2u << 26 | 1u << 29 | 1u << 30, 0x20},
        // 16 colours: palette in 16-byte units; flips.
        {3 | 2u << 4 | 1u << 8 | 0xCu << 12, 0x800, 0x100, 32, 16,
         0x100 | 0xCu << 16 | 2u << 20 | 1u << 23 | 3u << 26 | 1u << 30, 0x10},
    };
    for (const auto &c : cases) {
        mem_write32(TEXTURES + 4, c.image);
        mem_write32(TEXTURES + 8, c.palette);
        mem_write32(TEXTURES + 12, c.params);
        mem_write16(TEXTURES + 16, (u16)c.width);
        mem_write16(TEXTURES + 18, (u16)c.height);
        const Writes w = record(particle_texture_bind, {TEXTURES});
        const Writes want = {{TEXIMAGE_PARAM, c.teximage}, {PLTT_BASE, c.pltt},          {MTX_MODE, 3},
                             {MTX_IDENTITY, 0},            {MTX_SCALE, c.width << 12}, {MTX_SCALE, c.height << 12},
                             {MTX_SCALE, 0},               {MTX_MODE, 1}};
        EXPECT_EQ(w, want);
    }
    EXPECT_TRUE(record(particle_texture_bind_none, {TEXTURES}).empty());
}

TEST_F(ParticleDraw, ParentsAndChildrenInTheHeadersOrder) {
    dispatch_register_host(ADDR(particle_draw_parents), 0, [](CpuContext *) { calls.push_back("parents"); });
    dispatch_register_host(ADDR(particle_draw_children), 0, [](CpuContext *) { calls.push_back("children"); });
    const struct { u32 flags; std::vector<std::string> order; } cases[] = {
        {0, {"parents", "children"}},
        {1u << 21, {"children", "parents"}},
        {1u << 21 | 1u << 22, {"children"}},
        {1u << 22, {"children"}},
    };
    for (const auto &c : cases) {
        calls.clear();
        mem_write32(HEADER, c.flags);
        call_with(particle_draw_emitter, {MGR});
        EXPECT_EQ(calls, c.order) << c.flags;
    }
}

TEST_F(ParticleDraw, NoChildrenNoParentsDrawsNothing) {
    dispatch_clear_host();
    mem_write32(HEADER, 1u << 22);
    mem_write32(EM + 8, P);
    EXPECT_TRUE(record(particle_draw_emitter, {MGR}).empty());
}

TEST_F(ParticleDraw, PerParticleBindingOnlyWithTextureAnimation) {
    static u32 binds;
    static std::vector<u32> drawn, bound;
    dispatch_register_host(ADDR(particle_texture_bind), 0, [](CpuContext *c) {
        binds++;
        bound.push_back(c->r[0]);
    });
    dispatch_register_host(ADDR(particle_draw_dir_polygon), 0, [](CpuContext *c) {
        EXPECT_EQ(c->r[0], MGR);
        drawn.push_back(c->r[1]);
    });
    constexpr u32 SPARE = 0x02101000;
    for (u32 i = 0; i < 20; i++) {
        const u32 p = SPARE + 68 * i;
        mem_write32(p, i + 1 < 20 ? p + 68 : 0);
        mem_write8(p + 44, (u8)(i % 3));
    }
    mem_write32(EM + 8, SPARE);
    mem_write8(HEADER + 75, 7);
    for (u32 anim : {0u, 1u}) {
        binds = 0;
        drawn.clear();
        bound.clear();
        mem_write32(HEADER, 3u << 4 | anim << 11);
        call_with(particle_draw_parents, {MGR});
        EXPECT_EQ(binds, anim ? 21u : 1u);
        EXPECT_EQ(bound[0], TEXTURES + 7 * 20);
        if (anim) EXPECT_EQ(bound[3], TEXTURES + 2 * 20);  // the third particle's texture 2
        EXPECT_EQ(drawn.size(), 20u);
        EXPECT_EQ(drawn[19], SPARE + 68 * 19);
    }
}

TEST_F(ParticleDraw, RotationBuilders) {
    call_with(particle_mtx_rot_y43, {1000, 2000, OUT});
    M43 got;
    for (u32 i = 0; i < 12; i++) got[i] = (i32)mem_read32(OUT + 4 * i);
    EXPECT_EQ(got, (M43{2000, 0, -1000, 0, 4096, 0, 1000, 0, 2000, 0, 0, 0}));
    // A quarter turn about the diagonal: k = 1,365, q = 2,365.
    call_with(particle_mtx_rot_diagonal43, {4096, 0, OUT});
    for (u32 i = 0; i < 12; i++) got[i] = (i32)mem_read32(OUT + 4 * i);
    EXPECT_EQ(got, (M43{1365, -1000, 3730, 3730, 1365, -1000, -1000, 3730, 1365, 0, 0, 0}));
    call_with(particle_mtx_rot_diagonal43, {0, 4096, OUT});
    for (u32 i = 0; i < 12; i++) got[i] = (i32)mem_read32(OUT + 4 * i);
    EXPECT_EQ(got, identity());
    // The input word picks the axis; the result is the rotation about it.
    const i32 d = 2365;
    const struct { u32 word; std::array<i32, 3> axis; } cases[] = {
        {0x1111, {d, d, d}}, {0x10, {-d, d, d}}, {0x100, {d, -d, d}}, {0x1000, {d, d, -d}}, {0, {-d, d, -d}}};
    for (const auto &c : cases) {
        mem_write32(OUT, c.word);
        call_with(particle_mtx_rot_diagonal_select43, {1000, 3000, OUT});
        set_vec(AXIS, c.axis);
        call_with(mtx_rot_axis43, {REF, AXIS, 1000, 3000});
        for (u32 i = 0; i < 12; i++) EXPECT_EQ(mem_read32(OUT + 4 * i), mem_read32(REF + 4 * i)) << c.word << " " << i;
    }
}

// ---- One particle per draw type ------------------------------------------------

TEST_F(ParticleDraw, AlphaAndPolygonAttributes) {
    mem_write32(EM + 160, 0x8000);
    const struct { u32 base, animated, id; u32 alpha; } cases[] = {{31, 31, 5, 31}, {16, 15, 63, 8}, {0, 31, 63, 0}};
    for (const auto &c : cases) {
        mem_write16(P + 46, (u16)(c.base | c.animated << 5 | c.id << 10));
        const Writes w = record(particle_draw_billboard, {MGR, P});
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w[0], (std::pair<u32, u32>{POLYGON_ATTR, 0x8000u | 0xC0 | c.alpha << 16 | c.id << 24}));
        if (c.alpha == 0) EXPECT_EQ(w.size(), 1u);
        else EXPECT_EQ(w.back(), (std::pair<u32, u32>{END_VTXS, 0}));
    }
}

TEST_F(ParticleDraw, BillboardMatrixColourAndQuad) {
    mem_write16(P + 54, 0x7FFF);
    mem_write16(EM + 118, 0x7C1F);  // tint: red and blue
    mem_write16(HEADER + 84, 1024);
    mem_write16(HEADER + 86, (u16)-2048);
    set_vec(P + 8, {4096, 0, 0});
    set_vec(P + 56, {0, 8192, 0});
    set_view({4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 100, 200, 300});
    const struct { u32 angle; M43 l; } cases[] = {
        {0, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 4196, 8392, 300}},
        {0x4000, {0, 4096, 0, -4096, 0, 0, 0, 0, 4096, 4196, 8392, 300}},
    };
    for (const auto &c : cases) {
        mem_write16(P + 32, (u16)c.angle);
        const Writes w = record(particle_draw_billboard, {MGR, P});
        EXPECT_EQ(ports(w), (std::vector<u32>{POLYGON_ATTR, MTX_IDENTITY, FIFO, COLOR, BEGIN_VTXS, TEXCOORD, VTX_10,
                                              TEXCOORD, VTX_10, TEXCOORD, VTX_10, TEXCOORD, VTX_10, END_VTXS}));
        u32 command = 0;
        EXPECT_EQ(fifo_matrix(w, 0, &command), c.l);
        EXPECT_EQ(command, 0x19u);
        EXPECT_EQ(value_at(w, COLOR), 30u | 30u << 10);  // 31 x 31 >> 5 = 30, green tinted away
        EXPECT_EQ(value_at(w, TEXCOORD), 0u);
        EXPECT_EQ(value_at(w, VTX_10), vtx(1024 - 4096, -2048 + 4096, 0));  // the header's quad centre
    }
}

TEST_F(ParticleDraw, ScaleModes) {
    // S = 8,192, aspect 0.5, multiplier 0.5 (scale mode 3: 32,767 - ...).
    mem_write32(P + 48, 8192);
    mem_write16(HEADER + 52, 2048);
    mem_write16(P + 52, 2048);
    const struct { u32 mode; i32 sx, sy, sy_child; } cases[] = {
        {0, 2048, 4096, 4096}, {1, 2048, 8192, 8192}, {2, 4096, 4096, 4096},
        {3, 2048, 8192 * (32767 - 2048) / 4096, 32767 - 2048},
        {5, 4096, 8192, 8192}, {7, 4096, 8192, 8192},
    };
    for (const auto &c : cases) {
        mem_write32(HEADER + 76, c.mode << 28);
        M43 l = fifo_matrix(record(particle_draw_billboard, {MGR, P}), 0);
        EXPECT_EQ(l[0], c.sx) << c.mode;
        EXPECT_EQ(l[4], c.sy) << c.mode;
        l = fifo_matrix(record(particle_draw_billboard_child, {MGR, P}), 0);
        EXPECT_EQ(l[4], c.sy_child) << c.mode;
    }
    // The Part's own numbers: S = A = Q = 1.0 in mode 3 gives 4,096 and
    // 28,671 for the parent billboard and for every other routine.
    mem_write32(P + 48, 4096);
    mem_write16(HEADER + 52, 4096);
    mem_write16(P + 52, 4096);
    mem_write32(HEADER + 76, 3u << 28);
    for (GuestFn fn : {particle_draw_billboard, particle_draw_billboard_child}) {
        const M43 l = fifo_matrix(record(fn, {MGR, P}), 0);
        EXPECT_EQ(l[0], 4096);
        EXPECT_EQ(l[4], 28671);
    }
}

TEST_F(ParticleDraw, DirectionalBillboard) {
    // Moving along X in an unrotated view: the quad's Y axis follows the
    // motion across the screen and is stretched by 1 + K.
    mem_write32(HEADER + 76, 0x2000u << 8);  // K = 2.0
    mem_write32(HEADER + 0, 1u << 4);
    set_vec(P + 20, {4096, 0, 0});
    M43 l = fifo_matrix(record(particle_draw_dir_billboard, {MGR, P}), 0);
    // d = dir x (0, 0, 1) = (0, -1, 0): X axis (0, -1), Y axis (1, 0) x 3.
    EXPECT_EQ(l, (M43{0, -4096, 0, 3 * 4096, 0, 0, 0, 0, 4096, 0, 0, 0}));
    // Along the line of sight: nothing beyond the attributes.
    set_vec(P + 20, {0, 0, 777});
    EXPECT_EQ(record(particle_draw_dir_billboard, {MGR, P}).size(), 1u);
    // No velocity: nothing; under the direction option the position is used.
    set_vec(P + 20, {0, 0, 0});
    EXPECT_EQ(record(particle_draw_dir_billboard, {MGR, P}).size(), 1u);
    mem_write32(HEADER + 76, 1u << 31 | 0x1000u << 8);
    set_vec(P + 8, {0, 8192, 0});
    l = fifo_matrix(record(particle_draw_dir_billboard, {MGR, P}), 0);
    // dir = -(0, 1, 0): d = (-1, 0, 0); zero velocity gives the full 1 + K.
    EXPECT_EQ(l, (M43{-4096, 0, 0, 0, -2 * 4096, 0, 0, 0, 4096, 0, 8192, 0}));
    // The child routine takes the option from its definition only.
    mem_write32(CHILD + 16, 0);
    EXPECT_EQ(record(particle_draw_dir_billboard_child, {MGR, P}).size(), 1u);
    mem_write32(CHILD + 16, 0x40);
    EXPECT_GT(record(particle_draw_dir_billboard_child, {MGR, P}).size(), 1u);
}

TEST_F(ParticleDraw, DirectionalPolygonFrames) {
    mem_write32(HEADER + 0, 3u << 4);  // builder 0 (about Y), XY plane
    const struct { std::array<i32, 3> v; M43 l; } cases[] = {
        {{0, 4096, 0}, {0, 0, -4096, 0, 4096, 0, -4096, 0, 0, 0, 0, 0}},
        {{4096, 0, 0}, {0, 0, 4096, 4096, 0, 0, 0, -4096, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        set_vec(P + 20, c.v);
        const Writes w = record(particle_draw_dir_polygon, {MGR, P});
        u32 command = 0;
        EXPECT_EQ(fifo_matrix(w, 0, &command), identity());
        EXPECT_EQ(command, 0x17u);  // the view matrix loaded
        EXPECT_EQ(fifo_matrix(w, 1), c.l);
    }
    set_vec(P + 20, {0, 0, 0});
    EXPECT_EQ(record(particle_draw_dir_polygon, {MGR, P}).size(), 1u);
}

TEST_F(ParticleDraw, PolygonBuilderPlaneAndOrder) {
    // Parent: header builder 1 (diagonal), plane XZ; child: builder 0, XY.
    // A quarter turn; scale x 2 in X only: C x R and R x C differ.
    mem_write32(HEADER + 0, 2u << 4 | 1u << 17 | 1u << 19);
    mem_write16(CHILD + 0, 0);
    mem_write16(HEADER + 52, 8192);
    mem_write32(HEADER + 76, 4u << 28);
    mem_write16(P + 32, 0x4000);
    set_vec(P + 8, {1, 2, 3});
    Writes w = record(particle_draw_polygon, {MGR, P});
    M43 l = fifo_matrix(w, 1);
    // C x R: rows of the diagonal rotation, the first doubled.
    EXPECT_EQ(l, (M43{2 * 1365, 2 * -1000, 2 * 3730, 3730, 1365, -1000, -1000, 3730, 1365, 1, 2, 3}));
    EXPECT_EQ(w[w.size() - 2].second, vtx(-4096, 0, -4096));  // the XZ quad
    w = record(particle_draw_polygon_child, {MGR, P});
    l = fifo_matrix(w, 1);
    // R x C with the Y rotation: the X column doubled.
    EXPECT_EQ(l, (M43{0, 0, -4096, 0, 4096, 0, 2 * 4096, 0, 0, 1, 2, 3}));
    EXPECT_EQ(w[w.size() - 2].second, vtx(-4096, -4096, 0));
}

TEST_F(ParticleDraw, ViewSpaceOffsetCommands) {
    // A zero offset with flag 23: other commands, the same placement.
    set_vec(P + 20, {4096, 0, 0});
    const struct { GuestFn fn; u32 type; std::vector<u32> with, without; } cases[] = {
        {particle_draw_billboard, 0, {POLYGON_ATTR, MTX_IDENTITY, MTX_TRANS, MTX_TRANS, MTX_TRANS, FIFO, COLOR},
         {POLYGON_ATTR, MTX_IDENTITY, FIFO, COLOR}},
        {particle_draw_polygon, 2, {POLYGON_ATTR, MTX_IDENTITY, MTX_TRANS, MTX_TRANS, MTX_TRANS, FIFO, FIFO, COLOR},
         {POLYGON_ATTR, FIFO, FIFO, COLOR}},
    };
    for (const auto &c : cases) {
        for (u32 flag : {0u, 1u}) {
            mem_write32(HEADER + 0, c.type << 4 | flag << 23);
            const Writes w = record(c.fn, {MGR, P});
            std::vector<u32> head = ports(w);
            head.resize(flag ? c.with.size() : c.without.size());
            EXPECT_EQ(head, flag ? c.with : c.without) << c.type;
            u32 command = 0;
            fifo_matrix(w, 0, &command);
            EXPECT_EQ(command, c.type == 2 && !flag ? 0x17u : 0x19u);
        }
    }
    // A real offset is taken off the world position and sent as MTX_TRANS.
    mem_write32(HEADER + 0, 1u << 23);
    set_vec(HEADER + 4, {100, 200, 300});
    set_vec(P + 8, {1000, 1000, 1000});
    const Writes w = record(particle_draw_billboard, {MGR, P});
    EXPECT_EQ(w[2].second, 100u);
    EXPECT_EQ(w[4].second, 300u);
    const M43 l = fifo_matrix(w, 0);
    EXPECT_EQ(l[9], 900);
    EXPECT_EQ(l[11], 700);
}

}  // namespace
