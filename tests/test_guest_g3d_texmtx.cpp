// Texture matrices: every specialised calculator against the general
// formula, and what the send function puts out.
#include "guest_fixture.h"
#include "io_recorder.h"
#include "g3d_scene.h"

using namespace g3d_data;
using namespace g3d_scene;

namespace {

struct State {
    u32 flags;
    i32 scS, scT;
    i16 sn, cs;
    i32 trS, trT;
    u16 w, h;
    i32 fw = 4096, fh = 4096;
};

void put_state(u32 s, const State &v) {
    for (u32 i = 0; i < 56; i += 4) mem_write32(s + i, 0);
    mem_write32(s, v.flags);
    mem_write32(s + 24, (u32)v.scS);
    mem_write32(s + 28, (u32)v.scT);
    mem_write16(s + 32, (u16)v.sn);
    mem_write16(s + 34, (u16)v.cs);
    mem_write32(s + 36, (u32)v.trS);
    mem_write32(s + 40, (u32)v.trT);
    mem_write16(s + 44, v.w);
    mem_write16(s + 46, v.h);
    mem_write32(s + 48, (u32)v.fw);
    mem_write32(s + 52, (u32)v.fh);
}

// The general formula, with the trivial parts of the flags substituted.
std::vector<u32> formula(State v) {
    if (v.flags & 1) v.scS = v.scT = 4096;
    if (v.flags & 2) { v.sn = 0; v.cs = 4096; }
    if (v.flags & 4) v.trS = v.trT = 0;
    auto m64 = [](i64 a, i64 b) { return (i32)((a * b) >> 12); };
    const i32 qHW = v.w ? (i32)(((i64)v.h << 24) / ((i64)v.w << 12)) : 0;
    const i32 qWH = v.h ? (i32)(((i64)v.w << 24) / ((i64)v.h << 12)) : 0;
    const i32 scs = m64(v.scS, v.cs), tcs = m64(v.scT, v.cs), ssn = m64(v.scS, v.sn), tsn = m64(v.scT, v.sn);
    std::vector<u32> m(16, 0);
    m[0] = (u32)scs;
    m[5] = (u32)tcs;
    m[1] = (u32)((i32)(0u - (u32)tsn * (u32)qHW) >> 12);
    m[4] = (u32)((i32)((u32)ssn * (u32)qWH) >> 12);
    m[12] = 8u * v.w * (u32)(v.scS - scs - ssn) - (u32)v.w * (u32)(i32)(((i64)v.trS * v.scS) >> 8);
    m[13] = 8u * v.h * (u32)(8192 - v.scT - tcs + tsn) + (u32)v.h * (u32)(i32)(((i64)v.trT * v.scT) >> 8);
    m[15] = 4096;
    return m;
}

}  // namespace

class G3dTexMtx : public GuestTest {
protected:
    static constexpr u32 S = 0x02100000, M = 0x02100100;
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
    }
};

TEST_F(G3dTexMtx, CalculatorsAgreeWithTheGeneralFormula) {
    const State inputs[] = {
        {0, 8192, 4096, 2048, 3547, 1024, -512, 16, 32},
        {0, -3000, 12000, -4096, 0, 70000, 3, 128, 8},
        {0, 4096, 4096, 0, 4096, 0, 0, 64, 64},
        {0, 100, 200, 1000, -4000, -99999, 123456, 1024, 1},
    };
    const GuestFn calcs[8] = {g3d_texmtx_calc_full,  g3d_texmtx_calc_rot_trans, g3d_texmtx_calc_scale_trans,
                              g3d_texmtx_calc_trans, g3d_texmtx_calc_scale_rot, g3d_texmtx_calc_rot,
                              g3d_texmtx_calc_scale, g3d_texmtx_calc_identity};
    for (const State &in : inputs)
        for (u32 k = 0; k < 8; k++) {
            State v = in;
            v.flags = k;
            put_state(S, v);
            for (u32 i = 0; i < 16; i++) mem_write32(M + 4 * i, i == 15 ? 4096 : 0);
            R(0) = M; R(1) = S;
            call(calcs[k]);
            const auto want = formula(v);
            for (u32 i = 0; i < 16; i++)
                EXPECT_EQ(mem_read32(M + 4 * i), want[i]) << "calculator " << k << " element " << i << " w " << v.w;
        }
}

TEST_F(G3dTexMtx, SendLoadsOrMultipliesWithFactors) {
    struct Case { State s; std::vector<u32> m; u32 cmd; } cases[] = {
        // All trivial: identity in S and T, zero third row.
        {{0xF, 0, 0, 0, 0, 0, 0, 8, 8}, {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4096}, 0x00101610},
        // Translation only, multiplied onto the current matrix.
        {{0x13, 0, 0, 0, 0, 4096, 2048, 16, 4},
         {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 0, 0, (u32)(-16 * 16 * 4096), 16 * 4 * 2048, 0, 4096}, 0x00101810},
        // Scale only with the width factor doubled: M00, M01, M30 double.
        {{0xE, 8192, 2048, 0, 0, 0, 0, 8, 16, 8192, 4096},
         {16384, 0, 0, 0, 0, 2048, 0, 0, 0, 0, 0, 0, 0, 8u * 16 * (8192 - 4096), 0, 4096}, 0x00101610},
    };
    for (const auto &c : cases) {
        put_state(S, c.s);
        IoRecorder rec;
        rec.start();
        R(0) = S;
        call(g3d_texmtx_send);
        Expect e;
        e.w(c.cmd).w(3).words(c.m).w(2);
        EXPECT_EQ(geometry(rec.stop()), e.lines) << std::hex << c.s.flags;
    }
}

// A textured material in a draw: the matrix follows the material's colours.
TEST_F(G3dTexMtx, TexturedMaterialInADraw) {
    Out o(AREA);
    std::vector<u32> models;
    ModelDef m = model(true);
    m.stream = Stream().mat(1).end();
    put_model_file(o, {m}, &models);
    call(g3d_glb_init);
    R(0) = ROBJ; R(1) = models[0];
    call(g3d_renderobj_init);
    IoRecorder rec;
    rec.start();
    R(0) = ROBJ;
    call(g3d_draw);
    State v{0x8, 8192, 4096, 2048, 3547, 1024, 0, 16, 32};
    Expect e;
    e.material(mat1_dif(), mat1_spe(), mat1_poly(), 0x1C8A0000, 0x40).w(0x00101610).w(3).words(formula(v)).w(2);
    EXPECT_EQ(geometry(rec.stop()), e.lines);
}
