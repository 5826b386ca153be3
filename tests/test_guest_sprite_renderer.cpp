// The sprite renderer: order keys, the affine matrix cache, the hardware
// writes, visibility tests, and the dual-view exchange of bucket state.
#include <vector>
#include "display_fixture.h"
#include "guest_fixture.h"

namespace {

constexpr u32 R_ = 0x02063DEC, SUB = R_ + 8916;
constexpr u32 MATRIX = 0x021A0000;
std::vector<std::vector<u32>> calls;
u32 manager_matrices[2];

class SpriteRenderer : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        calls.clear();
        manager_matrices[0] = manager_matrices[1] = 0;
        dispatch_register_host(ADDR(oam_order_add_affine_set), 0, [](CpuContext *c) {
            u32 &n = manager_matrices[c->r[0] == SUB];
            calls.push_back({1, c->r[0]});
            c->r[0] = n < 34 ? n++ : 0xFFFE;
        });
        dispatch_register_host(ADDR(oam_order_reset), 0, [](CpuContext *c) {
            manager_matrices[c->r[0] == SUB] = 0;
            calls.push_back({2, c->r[0]});
        });
    }
    void matrix(i32 a, i32 b, i32 c, i32 d, u32 at = MATRIX) {
        mem_write32(at, (u32)a);
        mem_write32(at + 4, (u32)b);
        mem_write32(at + 8, (u32)c);
        mem_write32(at + 12, (u32)d);
    }
    u32 cache_add(u32 set, u32 m = MATRIX) {
        R(0) = set;
        R(1) = m;
        call(affine_cache_add);
        return R(0);
    }
};

TEST_F(SpriteRenderer, OrderKeys) {
    const struct { i32 y; u32 mode, key; } cases[] = {
        {300, 1, 1}, {-40, 1, 224}, {100, 1, 108}, {207, 1, 1}, {-16, 1, 224}, {100, 2, 225}, {100, 7, 0}};
    for (const auto &c : cases) {
        R(0) = 0x5555;
        R(1) = (u32)c.y;
        R(2) = c.mode;
        call(oam_order_key);
        EXPECT_EQ(R(0), c.key) << c.y << " " << c.mode;
    }
}

TEST_F(SpriteRenderer, MatrixCacheRegistersEachMatrixOncePerFrame) {
    matrix(4096, 0, 0, 4096);
    matrix(100, 1, 2, 3, MATRIX + 16);
    EXPECT_EQ(cache_add(R_), 0u);
    EXPECT_EQ(cache_add(R_, MATRIX + 16), 1u);
    EXPECT_EQ(cache_add(R_), 0u);
    EXPECT_EQ(calls.size(), 2u) << "registered once";
    EXPECT_EQ(mem_read32(R_ + 8840), 2u);

    display_fixture::dual_view(0);
    calls.clear();
    R(0) = R_;
    call(sprite_renderer_frame_reset);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{2, R_}, {2, SUB}}));
    EXPECT_EQ(mem_read32(R_ + 8840), 0u);
    EXPECT_EQ(mem_read32(R_ + 8328 + 16 + 0), 4096u) << "cached matrices back to identity";
    EXPECT_EQ(mem_read32(R_ + 8328 + 16 + 4), 0u);
    EXPECT_EQ(cache_add(R_, MATRIX + 16), 0u);

    // The 33rd distinct matrix is refused.
    for (u32 i = 1; i < 32; i++) {
        matrix((i32)i, 0, 0, 0, MATRIX + 32);
        cache_add(R_, MATRIX + 32);
    }
    matrix(999, 0, 0, 0, MATRIX + 32);
    EXPECT_EQ(cache_add(R_, MATRIX + 32), 0xFFFFFFFFu);
    // A count above 32 (the hardware write adds to it) resets the 32 entries.
    mem_write32(R_ + 8840, 40);
    R(0) = R_;
    call(affine_cache_reset);
    EXPECT_EQ(mem_read32(R_ + 8328 + 16 * 31), 4096u);
    EXPECT_EQ(mem_read32(R_ + 8840), 0u);
}

TEST_F(SpriteRenderer, HardwareWrites) {
    matrix(4096, -4096, 0x12345, -1);
    mem_write32(SUB + 8840, 3);
    R(0) = MATRIX;
    R(1) = 2;
    call(affine_hw_write_sub);
    EXPECT_EQ(R(0), 2u);
    EXPECT_EQ(mem_read16(0x07000400 + 64 + 6), 0x0100u);
    EXPECT_EQ(mem_read16(0x07000400 + 64 + 14), 0xFF00u);
    EXPECT_EQ(mem_read16(0x07000400 + 64 + 22), 0x1234u);
    EXPECT_EQ(mem_read16(0x07000400 + 64 + 30), 0xFFFFu);
    EXPECT_EQ(mem_read32(SUB + 8840), 4u);
    R(0) = 0;
    R(1) = 2;
    call(affine_hw_write_main);
    EXPECT_EQ(R(0), 0xFFFFu);

    mem_write16(0x07000400 + 8 * 127 + 6, 0xBEEF);
    for (u32 i = 0; i < 8; i += 2) mem_write16(MATRIX + 0x40 + i, (u16)(0x1111 * (i + 1)));
    R(0) = MATRIX + 0x40;
    R(1) = 127;
    call(oam_hw_copy_sub);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read16(0x07000400 + 8 * 127), 0x1111u);
    EXPECT_EQ(mem_read16(0x07000400 + 8 * 127 + 4), 0x5555u);
    EXPECT_EQ(mem_read16(0x07000400 + 8 * 127 + 6), 0xBEEFu);
    R(0) = 0;
    R(1) = 0;
    call(oam_hw_copy_main);
    EXPECT_EQ(R(0), 0u);
    call(oam_hw_capacity);
    EXPECT_EQ(R(0), 128u);
    call(oam_hw_affine_capacity);
    EXPECT_EQ(R(0), 32u);
}

TEST_F(SpriteRenderer, RegistrationUsesTheOrderKey) {
    dispatch_register_host(ADDR(oam_order_add), 0, [](CpuContext *c) {
        calls.push_back({3, c->r[0], c->r[1], c->r[2]});
        c->r[0] = 1;
    });
    dispatch_register_host(ADDR(oam_order_add_affine), 0, [](CpuContext *c) {
        calls.push_back({4, c->r[0], c->r[1], c->r[2], c->r[3]});
        c->r[0] = 1;
    });
    mem_write8(R_ + 18948, 108);
    mem_write16(MATRIX, 0x0100);
    R(0) = MATRIX;
    R(1) = 5;
    call(oam_register_sub);
    mem_write16(MATRIX + 8, 0x0200);
    R(0) = MATRIX + 8;
    R(1) = 5;
    call(oam_register_main);
    matrix(1, 2, 3, 4, MATRIX + 16);
    R(0) = MATRIX + 16;
    call(affine_register_sub);
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{4, SUB, MATRIX, 108, 5}, {3, R_, MATRIX + 8, 108}, {1, SUB}}));
}

TEST_F(SpriteRenderer, Visibility) {
    constexpr u32 CELL = 0x021A1000, M = 0x021A1100, VIEW = 0x021A1200, STATE = 0x021A1300;
    mem_write16(CELL + 2, 8);
    matrix(4096, 0, 0, 4096, M);
    mem_write32(VIEW + 0, 0);
    mem_write32(VIEW + 4, 0);
    mem_write32(VIEW + 8, 256 * 4096);
    mem_write32(VIEW + 12, 192 * 4096);
    const struct { i32 x; u32 visible; } cases[] = {{-20, 0}, {-15, 1}, {271, 1}, {272, 0}};
    for (const auto &c : cases) {
        mem_write32(M + 16, (u32)(c.x * 4096));
        mem_write32(M + 20, 50 * 4096);
        R(0) = CELL;
        R(1) = M;
        R(2) = VIEW;
        call(cull_cell_by_radius);
        EXPECT_EQ(R(0), c.visible) << c.x;
    }
    // An 8 x 8 OBJ at X = 511 (-1) starts one pixel left of the view origin:
    // moved 6 pixels further left it still shows its last column, at 7 it is
    // out.
    for (u32 i = 0; i < 12; i++) {
        mem_write16(0x02055F20 + 2 * i, 8);
        mem_write16(0x02055F38 + 2 * i, 8);
    }
    const u32 w = 511u << 16 | 10;
    mem_write32(STATE + 56, w);
    for (i32 tx : {0, -6, -7}) {
        mem_write32(M + 16, (u32)(tx * 4096));
        mem_write32(M + 20, 0);
        mem_write32(STATE + 48, 7);
        R(0) = STATE;
        R(1) = VIEW;
        stack_args({M});
        call(cull_oam_callback);
        SP += 4;
        EXPECT_EQ(mem_read32(STATE + 48), tx == -7 ? 0u : 1u) << tx;
    }
    // A rectangle rotated by 90 degrees.
    matrix(0, 4096, -4096, 0, M);
    R(0) = (u32)(-5 * 4096);
    R(1) = 0;
    R(2) = 0;
    R(3) = 4 * 4096;
    stack_args({0, 8 * 4096, M, VIEW});
    call(cull_rect_affine);
    SP += 16;
    EXPECT_EQ(R(0), 0u) << "x spans -8..0 after the rotation, then -5 more";
}

TEST_F(SpriteRenderer, DualViewExchangesTheMainBucketState) {
    constexpr u32 REC = R_ + 17832;
    for (u32 k = 0; k < 226; k++) {
        mem_write16(R_ + 2224 + 24 * k + 2, (u16)k);
        mem_write16(R_ + 2224 + 24 * k + 4, (u16)(k + 1000));
        mem_write16(SUB + 2224 + 24 * k + 2, 0x55);
        mem_write16(REC + 2 * k, (u16)(k + 2000));
        mem_write16(REC + 452 + 2 * k, (u16)(k + 3000));
    }
    mem_write16(R_ + 18, 11);
    mem_write16(R_ + 40, 12);
    mem_write16(REC + 904, 21);
    mem_write16(REC + 906, 22);
    display_fixture::dual_view(1);
    R(0) = R_;
    call(sprite_renderer_frame_reset);
    EXPECT_EQ(mem_read16(R_ + 2224 + 24 * 7 + 2), 2007u);
    EXPECT_EQ(mem_read16(R_ + 2224 + 24 * 225 + 4), 3225u);
    EXPECT_EQ(mem_read16(REC + 2 * 7), 7u);
    EXPECT_EQ(mem_read16(REC + 452 + 2 * 225), 1225u);
    EXPECT_EQ(mem_read16(R_ + 18), 21u);
    EXPECT_EQ(mem_read16(REC + 906), 12u);
    EXPECT_EQ(mem_read16(SUB + 2224 + 24 * 7 + 2), 0x55u) << "the sub engine is not involved";
    R(0) = R_;
    call(sprite_renderer_frame_reset);
    EXPECT_EQ(mem_read16(R_ + 2224 + 24 * 7 + 2), 7u) << "the next frame swaps back";
    EXPECT_EQ(mem_read16(REC + 904), 21u);

    R(0) = REC;
    call(oam_order_record_clear);
    for (u32 off : {0u, 450u, 452u, 902u, 904u, 906u}) EXPECT_EQ(mem_read16(REC + off), 0u) << off;
}

}  // namespace
