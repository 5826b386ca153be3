// The model render engine over a small synthetic model: the geometry words
// a draw sends (static, with callbacks, with each render-object flag), the
// material and node commands' rules, and the stream walkers.
#include "guest_fixture.h"
#include "io_recorder.h"
#include "g3d_scene.h"

using namespace g3d_data;
using namespace g3d_scene;

class G3dDraw : public GuestTest {
protected:
    u32 model_addr = 0;
    u32 file = 0;
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
        call(g3d_glb_init);
    }
    void load(const ModelDef &m) {
        Out o(AREA);
        std::vector<u32> models;
        file = put_model_file(o, {m}, &models);
        model_addr = models[0];
        R(0) = ROBJ; R(1) = model_addr;
        call(g3d_renderobj_init);
    }
    std::vector<std::string> draw() {
        IoRecorder rec;
        rec.start();
        R(0) = ROBJ;
        call(g3d_draw);
        return geometry(rec.stop());
    }
};

TEST_F(G3dDraw, StaticModel) {
    load(model());
    EXPECT_EQ(draw(), static_draw().lines);
    EXPECT_EQ(mem_read32(0x027E05E0), 0u);
}

// A caller-provided pass buffer is used and left installed.
TEST_F(G3dDraw, PassBufferFromTheGlobalWord) {
    load(model());
    mem_write32(0x027E05E0, 0x02200000);
    EXPECT_EQ(draw(), static_draw().lines);
    EXPECT_EQ(mem_read32(0x027E05E0), 0x02200000u);
    EXPECT_EQ(mem_read32(0x02200000 + 4), ROBJ);
    EXPECT_EQ(mem_read8(0x02200000 + 173), 1u);  // last material
}

TEST_F(G3dDraw, OnlyEndRunsItsCallbackOnce) {
    ModelDef m = model();
    m.stream = Stream().end();
    load(m);
    static int calls;
    calls = 0;
    dispatch_register_host(0x02300000, 0, [](CpuContext *) { calls++; });
    R(0) = ROBJ; R(1) = 0x02300000; R(3) = 1;
    stack_args({3});
    call(g3d_renderobj_set_callback);
    SP += 4;
    EXPECT_TRUE(draw().empty());
    EXPECT_EQ(calls, 1);
}

// Callbacks: print a note placed among the geometry writes, and set the
// skip flag when asked.
static bool cb_skip;
static void note_callback(CpuContext *c) {
    const u32 pass = c->r[0];
    const u32 op = mem_read8(mem_read32(pass)) & 0x1F;
    fprintf(stderr, "@cb %u t%u\n", op, mem_read8(pass + 140 + op));
    if (cb_skip) mem_write32(pass + 8, mem_read32(pass + 8) | 0x40);
}

TEST_F(G3dDraw, CallbacksAtTheirTimings) {
    ModelDef m = model();
    m.stream = Stream().mat(0).shp(0).nodedesc(1, 0, 0, 1).end();
    struct Case { u32 op, timing; bool skip; std::vector<std::string> want; } cases[] = {
        {5, 1, false, Expect().material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).note("@cb 5 t1").words(DL0).node1().store(1).lines},
        {5, 1, true, Expect().material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).note("@cb 5 t1").node1().store(1).lines},
        {5, 2, true, Expect().material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0).note("@cb 5 t2").node1().store(1).lines},
        {5, 3, false, Expect().material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0).note("@cb 5 t3").node1().store(1).lines},
        // A skipped material computation leaves the zero scratch record:
        // alpha 0 hides the shape.
        {4, 1, true, Expect().note("@cb 4 t1").node1().store(1).lines},
        {4, 2, true, Expect().note("@cb 4 t2").words(DL0).node1().store(1).lines},
        // A node's own transform and its store slot.
        // (the send still runs, on the scratch record the callback may fill)
        {6, 1, true, Expect().material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0).note("@cb 6 t1")
                         .ws({0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).scale(0).store(1).lines},
        {6, 3, true, Expect().material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0).node1().note("@cb 6 t3").lines},
        {6, 2, true, Expect().material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0).note("@cb 6 t2").store(1).lines},
        // Opcode 32 and above: ignored.
        {33, 1, true, Expect().material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0).words(DL0).node1().store(1).lines},
    };
    for (const auto &c : cases) {
        load(m);
        dispatch_register_host(0x02300000, 0, note_callback);
        cb_skip = c.skip;
        R(0) = ROBJ; R(1) = 0x02300000; R(3) = c.op;
        stack_args({c.timing});
        call(g3d_renderobj_set_callback);
        SP += 4;
        EXPECT_EQ(draw(), c.want) << "op " << c.op << " timing " << c.timing << " skip " << c.skip;
    }
}

TEST_F(G3dDraw, InitCallbackSeesThePassBeforeTheStream) {
    load(model());
    static u32 seen_robj, seen_cmd;
    dispatch_register_host(0x02300000, 0, [](CpuContext *c) {
        seen_robj = mem_read32(c->r[0] + 4);
        seen_cmd = mem_read8(mem_read32(c->r[0]));
        fprintf(stderr, "@init\n");
    });
    R(0) = ROBJ; R(1) = 0x02300000;
    call(g3d_renderobj_set_init_callback);
    auto got = draw();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "@init");
    EXPECT_EQ(seen_robj, ROBJ);
    EXPECT_EQ(seen_cmd, 0x26u);
}

TEST_F(G3dDraw, RenderObjectFlags) {
    struct Case { u32 flags; std::vector<std::string> want; } cases[] = {
        {0x2, {}},
        {0x4, Expect().store(0).restore(0).node1().store(1).restore(1).node2().store(2).lines},
        {0x8, Expect()
                  .restore(0)
                  .material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0)
                  .words(DL0)
                  .restore(1)
                  .material(mat1_dif(), mat1_spe(), mat1_poly(), 0x1C8A0000, 0x40)
                  .words(DL1)
                  .restore(2)
                  .scale(8192)
                  .words(DL1)
                  .scale(2048)
                  .lines},
    };
    for (const auto &c : cases) {
        load(model());
        mem_write32(ROBJ, c.flags);
        EXPECT_EQ(draw(), c.want) << c.flags;
        EXPECT_EQ(mem_read32(ROBJ), c.flags);
    }
}

// A recording draw fills the caches; later draws send the cached states and
// transforms whatever the model says now.
TEST_F(G3dDraw, CachesRecordOnceAndAreReused) {
    load(model());
    const u32 node_cache = 0x02280000, mat_cache = 0x02290000;
    mem_write32(ROBJ + 52, node_cache);
    mem_write32(ROBJ + 56, mat_cache);
    mem_write32(ROBJ, 0x1);
    EXPECT_EQ(draw(), static_draw().lines);
    EXPECT_EQ(mem_read32(ROBJ), 0u);
    EXPECT_EQ(mem_read32(mat_cache + 4), mat0_dif());
    EXPECT_EQ(mem_read32(node_cache + 88 + 76 + 4), 8192u);
    // Change material 0 and node 1 in the model: the caches win.
    const u32 mb = model_addr + mem_read32(model_addr + 8);
    const u32 mat0 = mb + mem_read32(dict_data(mb + 4, 0));
    mem_write32(mat0 + 4, 0);
    const u32 nd = model_addr + 64;
    mem_write32(nd + mem_read32(dict_data(nd, 1)) + 4, 0);
    EXPECT_EQ(draw(), static_draw().lines);
}

TEST_F(G3dDraw, HiddenNodesAndRepeatedMaterials) {
    ModelDef m = model();
    m.stream = Stream().node(0, 0).mat(0).shp(0).mtx(3).mat(0).node(0, 1).mat(0).shp(0).mtx(3).end();
    load(m);
    // The first MAT applies even on a hidden node, the repeat is skipped
    // there; on the visible node it is sent again.
    EXPECT_EQ(draw(), Expect()
                          .material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0)
                          .material(mat0_dif(), mat0_spe(), mat0_poly(), 0, 0)
                          .words(DL0)
                          .restore(3)
                          .lines);
}

TEST_F(G3dDraw, AlphaZeroAndWireframeMaterials) {
    ModelDef m = model();
    m.materials[0].poly_attr = 0x3F0000CF;  // alpha 0
    m.materials[1].flags |= 0x20;           // wireframe
    m.stream = Stream().mat(0).shp(0).mat(1, 0x40).shp(1).mat(1, 0x20).shp(1).mat(1).shp(1).end();
    load(m);
    const u32 wire = mat1_poly() & ~0x1F0000u;
    EXPECT_EQ(draw(), Expect()
                          .material(mat1_dif(), mat1_spe(), wire, 0x1C8A0000, 0x40)
                          .words(DL1)
                          .material(mat1_dif(), mat1_spe(), wire, 0x1C8A0000, 0x40)
                          .words(DL1)
                          .lines);
    // The shared cache entry kept the cleared alpha.
    EXPECT_EQ(mem_read32(0x0205ADA8 + 56 + 12), wire);
}

// Rule 1 compensates the parent's scale: node 2 undoes node 1's scale.
TEST_F(G3dDraw, CompensatingScaleRule) {
    ModelDef m = model();
    m.scaling_rule = 1;
    m.stream = Stream().nodedesc(0, 0, 0x2, 0).nodedesc(1, 0, 0x3, 1, 0).nodedesc(2, 1, 0x1, 2, 1).end();
    load(m);
    EXPECT_EQ(draw(), Expect()
                          .store(0)
                          .restore(0)
                          .node1()
                          .store(1)
                          .restore(1)
                          .ws({0x1C, (u32)-4096, 0, 20480})
                          .scale(2048)
                          .ws({0x1A, 4096, 0, (u32)-4096, 0, 4096, 0, 0, 0, (u32)-4096})
                          .store(2)
                          .lines);
}

static u32 readbacks;
static void counting_clip(CpuContext *c) {
    readbacks++;
    for (int i = 0; i < 16; i++) mem_write32(c->r[0] + 4 * i, 4096 * readbacks);
    c->r[0] = 0;
}
static void counting_dir(CpuContext *c) {
    for (int i = 0; i < 9; i++) mem_write32(c->r[0] + 4 * i, 1000 * readbacks);
    c->r[0] = 0;
}

TEST_F(G3dDraw, NodeMixWeightsEachSourceOnce) {
    ModelDef m = model();
    for (u32 n = 0; n < 3; n++) {
        std::vector<u32> ib;
        for (u32 i = 0; i < 21; i++) ib.push_back(0x100 * n + i);
        m.inv_bind.push_back(ib);
    }
    m.stream = Stream().nodemix(3, {{0, 1, 128}, {1, 2, 127}, {0, 1, 0}}).end();
    load(m);
    mem_write32(ROBJ, 0x2);  // sends regardless of "no geometry"
    dispatch_register_host(ADDR(g3_get_clip_matrix), 0, counting_clip);
    dispatch_register_host(ADDR(g3_get_vector_matrix), 0, counting_dir);
    readbacks = 0;
    Expect e;
    e.reg(0x04000440, 0).reg(0x0400044C, 1).reg(0x04000454, 0).reg(0x04000440, 2);
    for (u32 k = 1; k <= 2; k++) {
        e.restore(k - 1).ws({0x10, 1}).w(0x19);
        for (u32 i = 0; i < 12; i++) e.w(0x100 * k + i);
        e.ws({0x10, 2}).w(0x1A);
        for (u32 i = 12; i < 21; i++) e.w(0x100 * k + i);
    }
    const u32 d = (2048 * 1000 >> 12) + (2032 * 2000 >> 12) + 0;
    const u32 p = (2048 * 4096 >> 12) + (2032 * 8192 >> 12);
    e.w(0x17);
    for (u32 i = 0; i < 12; i++) e.w(i < 9 ? d : 0);
    e.ws({0x10, 1}).w(0x17);
    for (u32 i = 0; i < 12; i++) e.w(p);
    e.ws({0x10, 0}).restore(1).ws({0x10, 2}).store(3);
    EXPECT_EQ(draw(), e.lines);
    EXPECT_EQ(readbacks, 2u);
}

// ---- Stream walkers ----------------------------------------------------------------

class G3dStream : public GuestTest {
protected:
    static constexpr u32 S = 0x02100000;
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
    }
    void put(const Stream &s) {
        for (u32 i = 0; i < s.b.size(); i++) mem_write8(S + i, s.b[i]);
    }
};

TEST_F(G3dStream, CommandLengths) {
    const struct { std::vector<u32> bytes; u32 len; } cases[] = {
        {{0x00}, 1}, {{0x06}, 4}, {{0x26}, 5}, {{0x66}, 6}, {{0x67}, 4}, {{0x09, 2, 5}, 18},
        {{0x09, 2, 0}, 3}, {{0x0A}, 9}, {{0x2B}, 1}, {{0x1F}, 0xFFFFFFFF}, {{0x29}, 0xFFFFFFFF}};
    for (const auto &c : cases) {
        for (u32 i = 0; i < c.bytes.size(); i++) mem_write8(S + i, c.bytes[i]);
        R(0) = S;
        call(g3d_cmd_length);
        EXPECT_EQ(R(0), c.len) << std::hex << c.bytes[0];
    }
}

TEST_F(G3dStream, FindNodeDescriptionsAndChildren) {
    put(Stream().nodedesc(0, 0, 0, 0).mat(1).nodedesc(1, 0, 0).nodemix(4, {{0, 1, 9}}).nodedesc(2, 0, 0, 3, 1)
            .nodedesc(3, 1, 0).end());
    const u32 out = 0x02110000;
    mem_write32(out, 0xAAAA);
    R(0) = out; R(1) = S; R(2) = 3;
    call(g3d_stream_find_node_desc);
    EXPECT_EQ(R(0), S + 5 + 2 + 4 + 6 + 6);
    EXPECT_EQ(mem_read32(out), 1u);
    mem_write32(out, 0xAAAA);
    R(0) = out; R(1) = S; R(2) = 7;
    call(g3d_stream_find_node_desc);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(mem_read32(out), 0xAAAAu);
    R(0) = out; R(1) = S; R(2) = 0;
    call(g3d_stream_get_children);
    EXPECT_EQ(R(0), 2u);
    EXPECT_EQ(mem_read8(out), 1u);
    EXPECT_EQ(mem_read8(out + 1), 2u);
    R(0) = S; R(1) = 0x01;
    call(g3d_stream_find_cmd);
    EXPECT_EQ(R(0), 0u);
    R(0) = S; R(1) = 0x24;
    call(g3d_stream_find_cmd);
    EXPECT_EQ(R(0), S + 5);
}

// An invalid byte steps back one byte as the game's walker does: the walk
// can come out right, and one that cannot end is reported.
TEST_F(G3dStream, InvalidCommandBytes) {
    put(Stream().op({0x03, 0x1F, 0x05, 0x07, 0x01}));
    R(0) = S + 1; R(1) = 0x05;
    call(g3d_stream_find_cmd);
    EXPECT_EQ(R(0), S + 2);
    put(Stream().op({0x0B, 0x1F, 0x05, 0x01}));
    R(0) = S; R(1) = 0x05;
    EXPECT_EXIT(call(g3d_stream_find_cmd), testing::ExitedWithCode(2),
                "3D command stream walk makes no progress: invalid command 1f near 02100001");
}
