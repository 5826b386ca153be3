// Screen projection and its round trip through the inverse view-projection,
// and drawing one shape of a model directly.
#include "guest_fixture.h"
#include "io_recorder.h"
#include "g3d_scene.h"

using namespace g3d_data;
using namespace g3d_scene;

class G3dProject : public GuestTest {
protected:
    static constexpr u32 P = 0x020F0000, OX = 0x020F0010, OY = 0x020F0014, NEAR = 0x020F0020, FAR = 0x020F0030;
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
        call(g3d_glb_init);
    }
    u32 to_screen(i32 x, i32 y, i32 z, i32 *sx, i32 *sy) {
        mem_write32(P, (u32)x); mem_write32(P + 4, (u32)y); mem_write32(P + 8, (u32)z);
        R(0) = P; R(1) = OX; R(2) = OY;
        call(g3d_world_to_screen);
        *sx = (i32)mem_read32(OX);
        *sy = (i32)mem_read32(OY);
        return R(0);
    }
    void perspective() {
        const i32 p[16] = {4096, 0, 0, 0, 0, 5461, 0, 0, 0, 0, -4200, -4096, 0, 0, -8400, 0};
        for (u32 i = 0; i < 16; i++) mem_write32(0x027E0384 + 4 * i, (u32)p[i]);
    }
};

TEST_F(G3dProject, CentreEdgesAndBehind) {
    i32 x, y;
    EXPECT_EQ(to_screen(0, 0, 0, &x, &y), 0u);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 95);
    EXPECT_EQ(to_screen(4096, -4096, 0, &x, &y), 0u);  // right and bottom edges still inside
    EXPECT_EQ(x, 255);
    EXPECT_EQ(y, 191);
    EXPECT_EQ(to_screen(4100, 0, 0, &x, &y), 0xFFFFFFFFu);
    perspective();
    EXPECT_EQ(to_screen(0, 0, -16384, &x, &y), 0u);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(to_screen(32768, 0, 8192, &x, &y), 0xFFFFFFFFu);  // behind the camera: mirrored
    EXPECT_LT(x, 0);
}

TEST_F(G3dProject, ScreenToWorldRoundTrip) {
    perspective();
    mem_write32(0x027E03C8 + 36, 4096 * 3);  // camera translation
    for (auto px : {std::pair<u32, u32>{128, 95}, {10, 20}, {250, 180}, {0, 191}}) {
        R(0) = px.first; R(1) = px.second; R(2) = NEAR; R(3) = FAR;
        call(g3d_screen_to_world);
        EXPECT_EQ(R(0), 0u);
        for (u32 pt : {NEAR, FAR}) {
            i32 x, y;
            to_screen((i32)mem_read32(pt), (i32)mem_read32(pt + 4), (i32)mem_read32(pt + 8), &x, &y);
            EXPECT_NEAR(x, (i32)px.first, 1) << px.first << "," << px.second;
            EXPECT_NEAR(y, (i32)px.second, 1) << px.first << "," << px.second;
        }
    }
    // Without a far point only the near one is written; outside pixels
    // report -1.
    mem_write32(FAR, 0x5555);
    R(0) = 300; R(1) = 20; R(2) = NEAR; R(3) = 0;
    call(g3d_screen_to_world);
    EXPECT_EQ(R(0), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(FAR), 0x5555u);
}

class G3dOneShape : public GuestTest {
protected:
    u32 model_addr = 0;
    void SetUp() override {
        GuestTest::SetUp();
        prepare(ctx);
    }
    std::vector<std::string> draw(ModelDef m, u32 mat, u32 shp, u32 send) {
        Out o(AREA);
        std::vector<u32> models;
        put_model_file(o, {m}, &models);
        model_addr = models[0];
        IoRecorder rec;
        rec.start();
        R(0) = model_addr; R(1) = mat; R(2) = shp; R(3) = send;
        call(g3d_draw_one_shape);
        return geometry(rec.stop());
    }
};

TEST_F(G3dOneShape, MaterialShapeAndScales) {
    ModelDef m = model();
    EXPECT_EQ(draw(m, 0, 1, 1), Expect().scale(8192).material(0x12345678, 0x0BCD0123, 0x3F1F00CF, 0, 0).words(DL1).scale(2048).lines);
    EXPECT_EQ(draw(m, 0, 0, 0), Expect().scale(8192).words(DL0).scale(2048).lines);
    m.pos_scale = m.inv_pos_scale = 4096;
    EXPECT_EQ(draw(m, 7, 0, 0), Expect().words(DL0).lines);
    m.materials[0].poly_attr = 0x3F0000CF;
    EXPECT_EQ(draw(m, 0, 0, 1), Expect().lines);
    m.materials[0].flags = 0x20;
    m.materials[0].poly_attr = 0x3F1F00CF;
    EXPECT_EQ(draw(m, 0, 0, 1), Expect().material(0x12345678, 0x0BCD0123, 0x3F0000CF, 0, 0).words(DL0).lines);
    const u32 mb = model_addr + mem_read32(model_addr + 8);
    EXPECT_EQ(mem_read32(mb + mem_read32(dict_data(mb + 4, 0)) + 12), 0x3F1F00CFu);
}

TEST_F(G3dOneShape, TexturedMaterialCallsTheTextureMatrix) {
    static u32 seen_flags;
    dispatch_register_host(ADDR(g3d_texmtx_send), 0, [](CpuContext *c) {
        seen_flags = mem_read32(c->r[0]);
        fprintf(stderr, "@texmtx %u %u\n", mem_read16(c->r[0] + 44), mem_read16(c->r[0] + 46));
    });
    ModelDef m = model();
    m.pos_scale = m.inv_pos_scale = 4096;
    m.materials[1].flags = 0x1 | 0x2 | 0x4 | 0x8;
    EXPECT_EQ(draw(m, 1, 1, 1), Expect()
                                    .material(0x7C1F03E0, 0x00007FFF, 0x010A0080, 0x1C8A0000, 0x40)
                                    .note("@texmtx 16 32")
                                    .words(DL1)
                                    .lines);
    EXPECT_EQ(seen_flags, 0xFu);
}
