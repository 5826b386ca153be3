// The 3D library's global render state: initial record, setters, the
// cached inverses and their valid bits, the 4x4 inverse, command-buffer
// switches and the matrix read-back's register writes.
#include "guest_fixture.h"
#include "g3d_test_data.h"
#include "io_recorder.h"

using namespace g3d_data;

class G3dGlb : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        math_standins();
        mem_write32(0x027E0000, 0xFFFFFFFF);
        call(g3d_glb_init);
    }
    u32 flags() { return mem_read32(GLB + 252); }
};

static int inverse43_calls;
static void counting_inverse43(CpuContext *c) {
    inverse43_calls++;
    g3d_data::math::inverse43(c);
}

TEST_F(G3dGlb, InitialRecord) {
    EXPECT_EQ(mem_read32(GLB), 0x17101610u);
    EXPECT_EQ(mem_read32(GLB + 8), 4096u);
    EXPECT_EQ(mem_read32(GLB + 8 + 20), 4096u);
    EXPECT_EQ(mem_read32(GLB + 72), 2u);
    EXPECT_EQ(mem_read32(0x027E03FC), 0x2D8B62D8u);
    EXPECT_EQ(mem_read32(0x027E041C), 0xBFFF0000u);
    EXPECT_EQ(mem_read32(0x027E0424 + 12), 0xC0007C00u);
    EXPECT_EQ(mem_read32(0x027E0468 + 8), 4096u);
    EXPECT_EQ(mem_read32(GLB + 588 + 4), 4096u);
    EXPECT_EQ(mem_read32(GLB + 600 + 8), (u32)-4096);
    EXPECT_EQ(flags(), 0u);
}

TEST_F(G3dGlb, SettersPackTheirWords) {
    R(0) = 2; R(1) = (u32)-4096; R(2) = 0; R(3) = 4095;
    call(g3d_glb_set_light_vector);
    EXPECT_EQ(mem_read32(0x027E03FC + 8), (2u << 30) | 0x200u | (0x1FFu << 20));
    R(0) = 3; R(1) = 0x1234;
    call(g3d_glb_set_light_color);
    EXPECT_EQ(mem_read32(0x027E0424 + 12), 0xC0001234u);
    R(0) = 0x1F; R(1) = 0x3E0; R(2) = 5;
    call(g3d_glb_set_dif_amb);
    EXPECT_EQ(mem_read32(0x027E0410), 0x03E0801Fu);
}

TEST_F(G3dGlb, ViewportGetterWritesOnlyGivenWords) {
    mem_write32(0x027E041C, 0xBFFF1008);
    const u32 out = 0x02100000;
    for (u32 i = 0; i < 4; i++) mem_write32(out + 4 * i, 0xEEEEEEEE);
    R(0) = 0; R(1) = 0; R(2) = 0; R(3) = 0;
    call(g3d_glb_get_viewport);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_read32(out + 4 * i), 0xEEEEEEEEu);
    R(0) = out; R(1) = 0; R(2) = out + 8; R(3) = out + 12;
    call(g3d_glb_get_viewport);
    EXPECT_EQ(mem_read32(out), 8u);
    EXPECT_EQ(mem_read32(out + 4), 0xEEEEEEEEu);
    EXPECT_EQ(mem_read32(out + 8), 0xFFu);
    EXPECT_EQ(mem_read32(out + 12), 0xBFu);
}

static void put44(u32 a, const i32 (&m)[16]) {
    for (int i = 0; i < 16; i++) mem_write32(a + 4 * i, (u32)m[i]);
}

TEST_F(G3dGlb, Inverse44OfScaleAndTranslation) {
    const u32 src = 0x02100000, dst = 0x02100100;
    // Rows 0 and 1 swapped forces a pivot exchange.
    const i32 m[16] = {0, 8192, 0, 0, 2048, 0, 0, 0, 0, 0, 4096, 0, 4096, 8192, -4096, 4096};
    put44(src, m);
    R(0) = src; R(1) = dst;
    call(mtx_inverse44);
    EXPECT_EQ(R(0), 0u);
    const u32 dsts = dst;
    R(0) = src; R(1) = dsts; R(2) = 0x02100200;
    math::concat44(ctx);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR((i32)mem_read32(0x02100200 + 4 * i), (i % 5) == 0 ? 4096 : 0, 2) << i;
}

TEST_F(G3dGlb, SingularProjectionIsMarkedValidAnyway) {
    const i32 m[16] = {4096, 0, 0, 0, 8192, 0, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096};
    put44(GLB + 8, m);
    R(0) = GLB + 8; R(1) = 0x02100000;
    call(mtx_inverse44);
    EXPECT_EQ(R(0), 0xFFFFFFFFu);
    call(g3d_glb_get_inv_projection_mtx);
    EXPECT_EQ(R(0), 0x027E053Cu);
    EXPECT_TRUE(flags() & 0x10);
}

// A base change recomputes the base-camera pair but keeps the inverse
// camera; a cached getter does no work.
TEST_F(G3dGlb, CachedInversesFollowTheirBits) {
    dispatch_register_host(ADDR(mtx_inverse43), 0, counting_inverse43);
    inverse43_calls = 0;
    call(g3d_glb_get_inv_camera_mtx);
    call(g3d_glb_get_inv_camera_mtx);
    EXPECT_EQ(inverse43_calls, 1);
    call(g3d_glb_get_base_camera_mtx);
    EXPECT_EQ(inverse43_calls, 2);
    call(g3d_glb_get_inv_base_camera_mtx);
    EXPECT_EQ(inverse43_calls, 2);
    const u32 v = 0x02100000;
    mem_write32(v, 4096); mem_write32(v + 4, 8192); mem_write32(v + 8, 0);
    R(0) = v;
    call(g3d_glb_set_base_trans);
    EXPECT_EQ(flags() & 0x88, 0x08u);
    call(g3d_glb_get_inv_base_camera_mtx);
    EXPECT_EQ(R(0), 0x027E04DCu);
    EXPECT_EQ(inverse43_calls, 3);
    EXPECT_EQ(mem_read32(0x027E04AC + 40), 8192u);  // translation y of base x camera
    EXPECT_EQ(mem_read32(0x027E04DC + 40), (u32)-8192);
    // Scale rows by the base scale.
    mem_write32(v, 8192); mem_write32(v + 4, 4096); mem_write32(v + 8, 4096);
    R(0) = v;
    call(g3d_glb_set_base_scale);
    call(g3d_glb_get_base_camera_mtx);
    EXPECT_EQ(mem_read32(0x027E04AC), 8192u);
    EXPECT_EQ(mem_read32(0x027E04AC + 16), 4096u);
}

TEST_F(G3dGlb, InverseViewProjection) {
    const i32 p[16] = {8192, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096};
    put44(GLB + 8, p);
    mem_write32(GLB + 76 + 36, 4096);  // camera translation x
    call(g3d_glb_get_inv_view_projection_mtx);
    EXPECT_EQ(R(0), 0x027E057Cu);
    EXPECT_EQ(flags() & 0x58, 0x58u);
    EXPECT_EQ(mem_read32(0x027E057C), 2048u);
    EXPECT_EQ(mem_read32(0x027E057C + 48), (u32)-4096);  // row 3 x: the inverse camera's
    EXPECT_EQ(mem_read32(0x027E057C + 60), 4096u);
}

TEST_F(G3dGlb, CommandBufferSwitches) {
    const u32 a = 0x02100000, b = 0x02100400;
    mem_write32(a, 77); mem_write32(b, 88);
    R(0) = a;
    call(g3d_cmdbuf_begin);
    EXPECT_EQ(mem_read32(0x027E0378), a);
    EXPECT_EQ(mem_read32(a), 0u);
    R(0) = b;
    call(g3d_cmdbuf_begin);
    EXPECT_EQ(mem_read32(0x027E0378), a);
    EXPECT_EQ(mem_read32(b), 88u);
    call(g3d_cmdbuf_end);
    EXPECT_EQ(R(0), a);
    EXPECT_EQ(mem_read32(0x027E0378), 0u);
    call(g3d_cmdbuf_end);
    EXPECT_EQ(R(0), 0u);
    mem_write32(0x027E0374, 5);
    R(0) = 0x027E0374;
    call(gx_dl_transfer_done);
    EXPECT_EQ(mem_read32(0x027E0374), 0u);
    R(0) = 3;
    call(g3d_set_dl_async);
    EXPECT_EQ(mem_read32(0x027E00B4), 3u);
}

TEST_F(G3dGlb, CurrentMatrixReadBackRegisters) {
    IoRecorder rec;
    rec.start();
    R(0) = 0; R(1) = 0;
    call(g3d_get_current_mtx);
    const auto log = rec.stop();
    const std::vector<std::string> want = {"w32 04000440=00000000", "w32 04000444=00000000",
                                           "w32 04000454=00000000", "w32 04000448=00000001",
                                           "w32 04000440=00000002"};
    EXPECT_EQ(log, want);
}

TEST_F(G3dGlb, InitSetsFifoEmptyInterrupt) {
    call(g3d_init);
    EXPECT_EQ(mem_read32(0x04000600) >> 30, 2u);
    EXPECT_EQ(mem_read32(GLB), 0x17101610u);
}

// The read-back waits while the engine is busy and goes on once it is idle.
static int busy_reads;
static void busy_then_idle(CpuContext *c) {
    if (busy_reads-- > 0) {
        c->r[0] = (u32)-1;
        return;
    }
    for (int i = 0; i < 16; i++) mem_write32(c->r[0] + 4 * i, 100 + i);
    c->r[0] = 0;
}

TEST_F(G3dGlb, ReadBackRetriesWhileBusy) {
    dispatch_register_host(ADDR(g3_get_clip_matrix), 0, busy_then_idle);
    busy_reads = 5;
    const u32 out = 0x02100000;
    R(0) = out; R(1) = 0;
    call(g3d_get_current_mtx);
    EXPECT_EQ(busy_reads, -1);
    EXPECT_EQ(mem_read32(out), 100u);
    EXPECT_EQ(mem_read32(out + 36), 112u);  // row 3, column 0
}
