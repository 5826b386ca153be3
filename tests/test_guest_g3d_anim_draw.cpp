// A material-animated and texture-pattern-animated draw of the synthetic
// model, and a visibility-animated one: the geometry words follow the
// animations' frames.
#include "guest_fixture.h"
#include "io_recorder.h"
#include "g3d_scene.h"

using namespace g3d_data;
using namespace g3d_scene;

class G3dAnimDraw : public GuestTest {
protected:
    static constexpr u32 COL = 0x020E0000, PAT = 0x020E0100, VIS = 0x020E0200;
    u32 model_addr = 0, tex = 0;
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
        call(g3d_glb_init);
        mem_write32(0x027E0074, FN_PTR(g3d_texpat_anm_apply));
        mem_write32(0x027E0078, FN_PTR(g3d_mat_color_anm_apply));
        mem_write32(0x027E0088, FN_PTR(g3d_vis_anm_apply));
        mem_write32(0x027E0084, FN_PTR(g3d_anm_blend_mat));
        mem_write32(0x027E007C, FN_PTR(g3d_anm_blend_vis));
        const struct { u32 cat, kind, fn; } kinds[] = {
            {0x4D, 0x4D41, FN_PTR(g3d_mat_color_anm_init)},
            {0x4D, 0x5054, FN_PTR(g3d_texpat_anm_init)},
            {0x56, 0x4156, FN_PTR(g3d_vis_anm_init)}};
        mem_write32(ANM_KIND_TABLE, 3);
        for (u32 i = 0; i < 3; i++) {
            mem_write8(ANM_KIND_TABLE + 4 + 8 * i, kinds[i].cat);
            mem_write16(ANM_KIND_TABLE + 6 + 8 * i, kinds[i].kind);
            mem_write32(ANM_KIND_TABLE + 8 + 8 * i, kinds[i].fn);
        }
        Out o(AREA);
        std::vector<u32> models;
        put_model_file(o, {model()}, &models);
        model_addr = models[0];
        TexBlockDef tb;
        tb.textures = {{Name("t0"), 0x1C800004, 32, 64}, {Name("t1"), 0x14000008, 8, 8}};
        tb.palettes = {{Name("p0"), 6, 0}};
        tex = put_tex_block(o, tb);
        mem_write32(tex + 8, 0x100);
        mem_write32(tex + 24, 0x200);
        mem_write32(tex + 44, 0x10);
        R(0) = ROBJ; R(1) = model_addr;
        call(g3d_renderobj_init);
    }
    void add(u32 obj, u32 res, u32 texblock) {
        R(0) = obj; R(1) = res; R(2) = model_addr; R(3) = texblock;
        call(g3d_anmobj_init);
        R(0) = ROBJ; R(1) = obj;
        call(g3d_renderobj_add_anim);
    }
    std::vector<std::string> draw() {
        IoRecorder rec;
        rec.start();
        R(0) = ROBJ;
        call(g3d_draw);
        return geometry(rec.stop());
    }
};

TEST_F(G3dAnimDraw, MaterialColourAndTexturePattern) {
    Out o(0x02180000);
    const u32 col = put_mat_anim(o, 0x4D41, 4, {Name("skin")}, 20);
    const u32 words[5] = {0x2000001F, 0x200003E0, 0x20000000, 0x20007C00, 0x20000014};
    for (u32 i = 0; i < 5; i++) mem_write32(dict_data(col + 8, 0) + 4 * i, words[i]);
    const u32 pat = put_texpat_anim(o, 0x5054, 4, {{Name("skin"), 0, {{0, 0, 0}, {2, 1, 255}}}},
                                    {Name("t0"), Name("t1")}, {Name("p0")});
    add(COL, col, 0);
    add(PAT, pat, tex);
    EXPECT_EQ(mem_read32(ROBJ + 60), 0x2u);
    for (u32 frame : {0u, 2u}) {
        mem_write32(COL, frame << 12);
        mem_write32(PAT, frame << 12);
        const u32 texword = frame == 0 ? 0x1C8A0104 : 0x140A0208;
        const u32 pltt = frame == 0 ? 0xB : 0x40;
        Expect e;
        e.store(0);
        e.material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0);
        e.restore(0).node1().store(1);
        e.material(0x03E0801F, 0x7C008000, 0x0114008F, texword, pltt).words(DL1);
        e.restore(1).node2().store(2);
        e.scale(8192).words(DL1).scale(2048);
        EXPECT_EQ(draw(), e.lines) << "frame " << frame;
    }
    // Removing the colour animation marks the masks stale; the next draw
    // rebuilds them from the pattern alone and sends the model's colours.
    R(0) = ROBJ; R(1) = COL;
    call(g3d_renderobj_remove_anim);
    mem_write32(PAT, 0);
    auto got = draw();
    EXPECT_EQ(mem_read32(ROBJ) & 0x10, 0u);
    EXPECT_EQ(mem_read32(ROBJ + 60), 0x2u);
    ASSERT_GT(got.size(), 34u);
    EXPECT_EQ(got[2 + 7 + 3 + 2 + 17 + 2 + 1], "w32 04000400=421083e0");  // material 1's own diffuse/ambient
}

TEST_F(G3dAnimDraw, VisibilityHidesNodes) {
    ModelDef m = model();
    Out o(0x02180000);
    // Frame 0: all visible; frame 1: node 1 hidden.
    const u32 vis = put_vis_anim(o, 0x4156, {{true, true, true}, {true, false, true}});
    mem_write32(ROBJ + 48, 0x02190000);  // stream override: NODE commands around the shapes
    Stream s = Stream().node(0, 0).shp(0).node(1, 0).shp(1).end();
    for (u32 i = 0; i < s.b.size(); i++) mem_write8(0x02190000 + i, s.b[i]);
    add(VIS, vis, 0);
    mem_write32(VIS, 0);
    EXPECT_EQ(draw(), Expect().words(DL0).words(DL1).lines);
    mem_write32(VIS, 4096);
    EXPECT_EQ(draw(), Expect().words(DL0).lines);
}
