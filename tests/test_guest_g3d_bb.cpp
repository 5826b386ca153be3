// Billboard nodes and texture mapping in draws: what goes to the geometry
// engine for each camera placement, with a scripted clip matrix read back.
#include "guest_fixture.h"
#include "io_recorder.h"
#include "g3d_scene.h"

using namespace g3d_data;
using namespace g3d_scene;

namespace {
i32 clip[16];
void scripted_clip(CpuContext *c) {
    for (int i = 0; i < 16; i++) mem_write32(c->r[0] + 4 * i, (u32)clip[i]);
    c->r[0] = 0;
}
void scripted_dir(CpuContext *c) {
    for (int i = 0; i < 9; i++) mem_write32(c->r[0] + 4 * i, 0x100 + i);
    c->r[0] = 0;
}
bool cb_skip;
void note_callback(CpuContext *c) {
    const u32 op = mem_read8(mem_read32(c->r[0])) & 0x1F;
    fprintf(stderr, "@cb %u\n", op);
    if (cb_skip) mem_write32(c->r[0] + 8, mem_read32(c->r[0] + 8) | 0x40);
}
}  // namespace

class G3dBillboard : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
        call(g3d_glb_init);
        dispatch_register_host(ADDR(g3_get_clip_matrix), 0, scripted_clip);
        dispatch_register_host(ADDR(g3_get_vector_matrix), 0, scripted_dir);
        const i32 c[16] = {8192, 0, 0, 0, 0, 0, 4096, 0, 0, -4096, 0, 0, 100, 200, 300, 4096};
        memcpy(clip, c, sizeof clip);
    }
    std::vector<std::string> draw(const Stream &s, u32 robj_flags = 0) {
        Out o(AREA);
        std::vector<u32> models;
        ModelDef m = model(true);
        m.stream = s;
        put_model_file(o, {m}, &models);
        R(0) = ROBJ; R(1) = models[0];
        call(g3d_renderobj_init);
        mem_write32(ROBJ, robj_flags);
        IoRecorder rec;
        rec.start();
        R(0) = ROBJ;
        call(g3d_draw);
        return geometry(rec.stop());
    }
    void callback(u32 op, u32 timing, bool skip) {
        cb_skip = skip;
        dispatch_register_host(0x02300000, 0, note_callback);
        mem_write32(ROBJ + 32, 0x02300000);
        mem_write8(ROBJ + 36, op);
        mem_write8(ROBJ + 37, timing);
    }
};

// The node keeps its position and scale (x scaled by 2) and loses its
// rotation; the template's words go straight to the FIFO.
TEST_F(G3dBillboard, FacesTheViewer) {
    Expect e;
    e.restore(4).ws({0x00151110, 0, 0, 0x1B171012, 1, 2, 4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 100, 200, 300,
                     8192, 4096, 4096})
        .store(5);
    EXPECT_EQ(draw(Stream().bb(0, 1, 5, 4).end()), e.lines);
}

// With the camera in the projection (global flag 1) the inverse camera is
// loaded and the template multiplied on.
TEST_F(G3dBillboard, CameraInProjection) {
    mem_write32(0x027E0478, 0x2);
    mem_write32(0x027E03C8 + 36, 4096);  // camera translation x
    Expect e;
    e.ws({0x00151110, 0, 0, 0x00171012, 1, 2, 4096, 0, 0, 0, 4096, 0, 0, 0, 4096, (u32)-4096, 0, 0, 0x00001B19,
          4096, 0, 0, 0, 4096, 0, 0, 0, 4096, (u32)(100 + 0), 200, 300, 8192, 4096, 4096});
    // The clip matrix was multiplied by the camera: translation x moves.
    e.lines[28] = "w32 04000400=00001064";
    EXPECT_EQ(draw(Stream().bb(0, 1).end()), e.lines);
}

// Y-axis billboards keep the node's Y axis; with no Y axis in y and z the
// rows come from row 2.
TEST_F(G3dBillboard, YAxisRows) {
    // Row 1 is (0, 0, 4096): kept, row 2 becomes (x, -4096, 0).
    auto got = draw(Stream().bb(1, 1).end());
    ASSERT_EQ(got.size(), 21u);
    EXPECT_EQ(got[6 + 3], "w32 04000400=00000000");
    EXPECT_EQ(got[6 + 4], "w32 04000400=00000000");
    EXPECT_EQ(got[6 + 5], "w32 04000400=00001000");
    EXPECT_EQ(got[6 + 7], "w32 04000400=fffff000");
    EXPECT_EQ(got[6 + 8], "w32 04000400=00000000");
    // Row 1 has zero y and z: row 2 (0, -4096, 0) normalised is kept,
    // row 1 becomes (x, 0, 4096).
    clip[5] = 0; clip[6] = 0; clip[4] = 4096;
    got = draw(Stream().bb(1, 1).end());
    ASSERT_EQ(got.size(), 21u);
    EXPECT_EQ(got[6 + 4], "w32 04000400=00000000");
    EXPECT_EQ(got[6 + 5], "w32 04000400=00001000");
    EXPECT_EQ(got[6 + 7], "w32 04000400=fffff000");
}

// A skip at timing 1 drops the replacement but not the slots.
TEST_F(G3dBillboard, SkippedReplacementKeepsSlots) {
    Out o(AREA);
    Expect e;
    e.restore(4).note("@cb 7").store(5);
    std::vector<u32> models;
    ModelDef m = model(true);
    m.stream = Stream().bb(0, 1, 5, 4).end();
    put_model_file(o, {m}, &models);
    R(0) = ROBJ; R(1) = models[0];
    call(g3d_renderobj_init);
    callback(7, 1, true);
    IoRecorder rec;
    rec.start();
    R(0) = ROBJ;
    call(g3d_draw);
    EXPECT_EQ(geometry(rec.stop()), e.lines);
}

TEST_F(G3dBillboard, EnvironmentMapping) {
    // Hidden node: nothing at all.
    EXPECT_EQ(draw(Stream().mat(1).node(0, 0).envmap(1).end()).size(), 7u + 19);
    const auto got = draw(Stream().mat(1).envmap(1).end(), 0x2);
    Expect e;
    e.ws({0x2A, 0x9C8A0000}).ws({0x10, 3}).ws({0x1B, 16u << 15, (u32)-(32 << 15), 0x10000}).ws({0x22, 128 | 256u << 16});
    e.ws({0x10, 2}).reg(0x04000440, 0).reg(0x04000444, 0).reg(0x04000454, 0).reg(0x04000448, 1).reg(0x04000440, 2);
    e.ws({0x10, 3}).w(0x1A);
    for (u32 i = 0; i < 9; i++) e.w(0x100 + i);
    e.ws({0x10, 2});
    EXPECT_EQ(got, e.lines);
}

TEST_F(G3dBillboard, ProjectionMapping) {
    const auto got = draw(Stream().mat(1).prjmap(1).end(), 0x2);
    Expect e;
    e.reg(0x04000440, 0).reg(0x04000444, 0).reg(0x04000454, 0).reg(0x04000448, 1).reg(0x04000440, 2);
    e.store(30).ws({0x2A, 0xDC8A0000});
    e.ws({0x16, 16u << 15, 0, 0, 0, 0, (u32)-(32 << 15), 0, 0, 0, 0, 4096, 0, 16u << 15, 32u << 15, 0, 4096});
    // Neither camera flag: the inverse camera (identity here), then P.
    e.ws({0x19, 4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0});
    e.ws({0x19, 8192, 0, 0, 0, 0, 4096, 0, (u32)-4096, 0, 100, 200, 300});
    e.reg(0x04000440, 0).reg(0x04000444, 0).reg(0x04000454, 0).reg(0x04000448, 1).reg(0x04000440, 3);
    e.w(0x16);
    for (i32 v : clip) e.w((u32)v);
    e.ws({0x22, 0}).ws({0x10, 2}).restore(30);
    EXPECT_EQ(got, e.lines);
}
