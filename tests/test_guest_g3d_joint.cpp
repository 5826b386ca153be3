// Joint animation evaluation: frame-index rules for each step size, mixes
// and interpolation, looping at the last frame, the two rotation encodings,
// a whole track with its hand-over, frame clamping; and a joint-animated
// draw of the synthetic model at a whole and a fractional frame.
#include "guest_fixture.h"
#include "io_recorder.h"
#include "g3d_scene.h"

using namespace g3d_data;
using namespace g3d_scene;

namespace {
std::vector<u32> handed;  // r3 and the six scale words of each hand-over
void record_scale(CpuContext *c) {
    handed.push_back(c->r[3]);
    if (c->r[3] != 4)
        for (u32 i = 0; i < 6; i++) handed.push_back(mem_read32(c->r[1] + 4 * i));
    mem_write32(c->r[0], mem_read32(c->r[0]) | (c->r[3] & 4 ? 1 : 0) | 0x18);
}
u32 seen_frame;
void record_calc(CpuContext *c) { seen_frame = c->r[2]; }
}  // namespace

class G3dJoint : public GuestTest {
protected:
    static constexpr u32 REF = 0x020F0000, DST = 0x020F0100;
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
        handed.clear();
    }
    i32 value(u32 res, u32 info, u32 arr_off, u32 frame, bool interp = false) {
        mem_write32(REF, info);
        mem_write32(REF + 4, arr_off);
        R(0) = DST; R(1) = frame; R(2) = REF; R(3) = res;
        call(interp ? g3d_track_value_interp : g3d_track_value);
        return (i32)mem_read32(DST);
    }
};

TEST_F(G3dJoint, FrameIndexRulesForEachStep) {
    Out o(AREA);
    // Values 1000 x (element + 1), as s32 and as s16.
    const u32 r = put_joint_anim(o, 1, 11, 0, {}, {}, {}, {});
    const u32 d32 = put_u32s(o, r, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000});
    const u32 d16 = put_u16s(o, r, {(u32)(u16)-1000, 2000, 3001, 4000, 5000, 6000});
    mem_write16(r + 4, 10);
    const struct { u32 step, limit, frame; bool half; i32 want; } cases[] = {
        {1, 9, 7, false, 8000},
        {2, 8, 6, false, 4000},
        {2, 8, 7, false, (4000 >> 1) + (5000 >> 1)},
        {2, 8, 9, false, 6000},
        {2, 8, 7, true, (4000 + 5000) >> 1},
        {2, 8, 1, true, (-1000 + 2000) >> 1},
        {4, 8, 5, false, (3 * 2000 + 3000) >> 2},
        {4, 8, 7, false, (3 * 3000 + 2000) >> 2},
        {4, 8, 6, false, (2000 >> 1) + (3000 >> 1)},
        {4, 8, 9, false, 4000},
        {4, 8, 10, false, 5000},
        {4, 8, 3, true, (3 * 2000 - 1000) >> 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(value(r, tinfo(c.limit, c.half, c.step), c.half ? d16 : d32, c.frame << 12), c.want)
            << "step " << c.step << " frame " << c.frame << " half " << c.half;
}

TEST_F(G3dJoint, InterpolationAndLooping) {
    Out o(AREA);
    const u32 r = put_joint_anim(o, 1, 4, 0x2, {}, {}, {}, {});
    const u32 d1 = put_u32s(o, r, {100, 200, 300, 400});
    const u32 d2 = put_u32s(o, r, {100, 300, 500, 600});
    EXPECT_EQ(value(r, tinfo(3, false, 1), d1, 0x1800, true), 250);
    EXPECT_EQ(value(r, tinfo(3, false, 1), d1, 0x3800, true), 250);  // looping: halfway back to frame 0
    mem_write32(r + 8, 0);
    EXPECT_EQ(value(r, tinfo(3, false, 1), d1, 0x3800, true), 400);
    mem_write16(r + 4, 6);
    EXPECT_EQ(value(r, tinfo(4, false, 2), d2, 0x1800, true), 250);
    EXPECT_EQ(value(r, tinfo(4, false, 2), d2, 0x4800, true), 550);
    // Scale pairs: each half on its own.
    const u32 sp = put_u32s(o, r, {4096, 4096, 8192, 2048});
    mem_write32(REF, tinfo(5, false, 1));
    mem_write32(REF + 4, sp);
    R(0) = DST; R(1) = 0x0800; R(2) = REF; R(3) = r;
    call(g3d_scale_track_value_interp);
    EXPECT_EQ(mem_read32(DST), 4096u + 2048);
    EXPECT_EQ(mem_read32(DST + 4), 4096u - 1024);
}

TEST_F(G3dJoint, RotationDecoding) {
    Out o(AREA);
    const u32 r = put_joint_anim(o, 1, 4, 0, {{4, 100, 200}, {0x74, 100, 200}},
                                 {{8 * 100, 8 * 200, 8 * 300, 8 * 400, (i16)(8 * 500 + 1)},
                                  {8 * 100 + 1, 8 * 200 + 2, 8 * 300 + 3, 8 * 400 + 4, 8 * 500}},
                                 {}, {});
    const u32 P = r + mem_read32(r + 12), Q = r + mem_read32(r + 16);
    struct Case { u32 index, result; std::vector<i32> want; } cases[] = {
        {0x8000, 0, {100, 0, 200, 0, 4096, 0, 200, 0, 100}},
        {0x8001, 0, {100, 0, 200, 0, -4096, 0, -200, 0, -100}},
        {0x0000, 1, {100, 200, 300, 400, 500, -4096, 77, 77, 77}},
        {0x0001, 1, {100, 200, 300, 400, 500, (1 << 9) | (2 << 6) | (3 << 3) | 4, 77, 77, 77}},
    };
    for (const auto &c : cases) {
        for (u32 i = 0; i < 9; i++) mem_write32(DST + 4 * i, 77);
        R(0) = DST; R(1) = P; R(2) = Q; R(3) = c.index;
        call(g3d_rot_decode);
        EXPECT_EQ(R(0), c.result);
        for (u32 i = 0; i < 9; i++) EXPECT_EQ((i32)mem_read32(DST + 4 * i), c.want[i]) << c.index << " " << i;
    }
}

class G3dJointTrack : public G3dJoint {
protected:
    static constexpr u32 PASS = 0x02200000, REC = 0x020F0200;
    u32 model_addr = 0;
    void SetUp() override {
        G3dJoint::SetUp();
        Out o(0x02180000);
        std::vector<u32> models;
        put_model_file(o, {model()}, &models);
        model_addr = models[0];
        for (u32 i = 0; i < 392; i += 4) mem_write32(PASS + i, 0);
        mem_write32(CURRENT_PASS, PASS);
        mem_write32(PASS + 0, 0x02190000);
        mem_write8(0x02190000, 0x06);
        mem_write8(0x02190001, 1);  // node 1
        mem_write32(PASS + 212, model_addr + 64);
        dispatch_register_host(0x02300000, 0, record_scale);
        mem_write32(PASS + 232, 0x02300000);
    }
    void calc(u32 res, u32 track, u32 frame) {
        for (u32 i = 0; i < 88; i += 4) mem_write32(REC + i, 0xEEEEEEEE);
        R(0) = res; R(1) = track; R(2) = frame; R(3) = REC;
        call(g3d_joint_anm_calc);
    }
};

TEST_F(G3dJointTrack, WholeTracks) {
    Out o(AREA);
    const u32 r = put_joint_anim(o, 1, 4, 0, {{4, 100, 200}}, {}, {},
                                 {{{0x1}},
                                  {{0x3938}, {1}, {2}, {3}, {0x8000}, {8192}, {2048}, {4096}, {4096}, {12288}, {1365}},
                                  {{0x0484}}});
    calc(r, 0, 0);
    EXPECT_EQ(mem_read32(REC), 7u | 0x18);
    EXPECT_EQ(handed, std::vector<u32>{4});
    EXPECT_EQ(mem_read32(REC + 76), 0xEEEEEEEEu);
    handed.clear();
    calc(r, 1, 0x1800);
    EXPECT_EQ(mem_read32(REC), 0x18u);
    EXPECT_EQ(mem_read32(REC + 76), 1u);
    EXPECT_EQ(mem_read32(REC + 84), 3u);
    EXPECT_EQ(mem_read32(REC + 40 + 16), 4096u);
    EXPECT_EQ(handed, (std::vector<u32>{0, 8192, 4096, 12288, 2048, 4096, 1365}));
    // The model's own data: node 1 (translation, pivot rotation, scale).
    handed.clear();
    calc(r, 2, 0);
    EXPECT_EQ(mem_read32(REC + 76), 4096u);
    EXPECT_EQ(mem_read32(REC + 80), 8192u);
    EXPECT_EQ(mem_read32(REC + 40), 2048u);
    EXPECT_EQ(mem_read32(REC + 40 + 8), 1024u);
    EXPECT_EQ(mem_read32(REC + 40 + 32), 2048u);
    EXPECT_EQ(handed, (std::vector<u32>{0x48, 8192, 8192, 8192, 2048, 2048, 2048}));
}

// An integral frame never interpolates; a fraction does only when the
// resource asks for it.
TEST_F(G3dJointTrack, InterpolationOnlyForFractionsWhenAsked) {
    Out o(AREA);
    const std::vector<std::vector<JItem>> tracks = {{{0x3E70}, {tinfo(3, false, 1)}, ref(0)}};
    const u32 r = put_joint_anim(o, 1, 4, 1, {}, {}, {{0, 4096, 8192, 12288}}, tracks);
    calc(r, 0, 0x1000);
    EXPECT_EQ(mem_read32(REC + 76), 4096u);
    calc(r, 0, 0x1800);
    EXPECT_EQ(mem_read32(REC + 76), 6144u);
    mem_write32(r + 8, 0);
    calc(r, 0, 0x1800);
    EXPECT_EQ(mem_read32(REC + 76), 4096u);
}

TEST_F(G3dJoint, FrameIsClamped) {
    Out o(AREA);
    const u32 r = put_joint_anim(o, 1, 10, 0, {}, {}, {}, {{{1}}});
    dispatch_register_host(ADDR(g3d_joint_anm_calc), 0, record_calc);
    const struct { i32 frame, want; } cases[] = {{-1, 0}, {10 * 4096, 10 * 4096 - 1}, {5000, 5000}, {40959, 40959}};
    for (const auto &c : cases) {
        mem_write32(0x020F0300, (u32)c.frame);
        mem_write32(0x020F0308, r);
        R(0) = DST; R(1) = 0x020F0300; R(2) = 0;
        call(g3d_joint_anm_apply);
        EXPECT_EQ((i32)seen_frame, c.want);
    }
}

// ---- A joint-animated draw ----------------------------------------------------------

class G3dJointDraw : public GuestTest {
protected:
    static constexpr u32 ANM = 0x020E0000;
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
        call(g3d_glb_init);
        mem_write32(0x027E006C, FN_PTR(g3d_joint_anm_apply));
        mem_write32(0x027E0080, FN_PTR(g3d_anm_blend_joint));
        mem_write32(ANM_KIND_TABLE, 1);
        mem_write8(ANM_KIND_TABLE + 4, 0x4A);
        mem_write16(ANM_KIND_TABLE + 6, 1);
        mem_write32(ANM_KIND_TABLE + 8, FN_PTR(g3d_joint_anm_init));
    }
};

// Node 0 has no data, node 1 a translation track with constant rotation,
// node 2 takes everything from the model: the draw sends node 1's animated
// matrix and the rest as the static model.
TEST_F(G3dJointDraw, WholeAndFractionalFrames) {
    Out o(AREA);
    std::vector<u32> models;
    put_model_file(o, {model()}, &models);
    const i16 c = 2896 * 8;
    const u32 res = put_joint_anim(o, 1, 4, 1, {}, {{c, c, 0, (i16)-c, c}}, {{0, 4096, 8192, 12288}},
                                   {{{0x1}},
                                    {{0x01000330}, {tinfo(3, false, 1)}, ref(0), {8192}, {12288}, {0}},
                                    {{0x02000284}}});
    R(0) = ROBJ; R(1) = models[0];
    call(g3d_renderobj_init);
    R(0) = ANM; R(1) = res; R(2) = models[0]; R(3) = 0;
    call(g3d_anmobj_init);
    R(0) = ROBJ; R(1) = ANM;
    call(g3d_renderobj_add_anim);
    for (u32 frame : {0x2000u, 0x1800u}) {
        mem_write32(ANM, frame);
        IoRecorder rec;
        rec.start();
        R(0) = ROBJ;
        call(g3d_draw);
        const u32 x = frame == 0x2000 ? 8192 : 6144;
        Expect e;
        e.store(0);
        e.material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0);
        e.restore(0).ws({0x19, 2896, 2896, 0, (u32)-2896, 2896, 0, 0, 0, 4095, x, 8192, 12288}).store(1);
        e.material(mat1_dif(), mat1_spe(), mat1_poly(), 0x1C8A0000, 0x40).words(DL1);
        e.restore(1).node2().store(2);
        e.scale(8192).words(DL1).scale(2048);
        EXPECT_EQ(geometry(rec.stop()), e.lines) << std::hex << frame;
    }
}

// A 1:1 mix of two rotations is normalised row by row.
TEST_F(G3dJoint, RotationMixIsNormalised) {
    Out o(AREA);
    const u32 r = put_joint_anim(o, 1, 4, 0, {{4, 4096, 0}, {4, 0, 4096}}, {}, {}, {});
    const u32 arr = put_u16s(o, r, {0x8000, 0x8001, 0x8000});
    mem_write32(REF, tinfo(2, false, 2));
    mem_write32(REF + 4, arr);
    R(0) = DST; R(1) = 1 << 12; R(2) = REF; R(3) = r;
    call(g3d_rot_track_value);
    const i32 want[9] = {2896, 0, 2896, 0, 4096, 0, 2896, 0, 2896};
    for (u32 i = 0; i < 9; i++) EXPECT_EQ((i32)mem_read32(DST + 4 * i), want[i]) << i;
}
