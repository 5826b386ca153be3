// The 3D register interface and the geometry engine: the FIFO and the
// command ports, GXSTAT, the matrix stacks, lighting, texture coordinates,
// primitive assembly and the box, position and vector tests.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "gx.h"
#include "runtime.h"

namespace {

const u32 GXFIFO = 0x04000400;
u32 port(int code) { return 0x04000400 + 4 * code; }

struct Gx : testing::Test {
    void SetUp() override {
        memset(&machine, 0, sizeof machine);
        gx = gx_state_initial();
        memset(poly_lists, 0, sizeof poly_lists);
        memset(poly_rejects, 0, sizeof poly_rejects);
        log_level = 0;
    }
    void cmd(int code, std::initializer_list<u32> params = {}) {
        std::vector<u32> p(params);
        p.resize(32);
        gx_command(code, p.data());
    }
    const PolygonList &filling() { return poly_lists[gx.list_index]; }
    u32 gxstat() { return gx_reg_read(0x04000600, 4); }
};

// One command stream, sent through the ports and through the FIFO (as
// packed words), must leave the same matrices and polygons.
struct Step {
    int code;
    std::vector<u32> params;
};
const std::vector<Step> STREAM = {
    {0x10, {1}},
    {0x15, {}},
    {0x1C, {0x100, 0x80, 0x100}},
    {0x1B, {0x2000, 0x1000, 0x1000}},
    {0x29, {0x001F00C0}},
    {0x20, {0x7C1F}},
    {0x40, {2}},
    {0x23, {0x00000000, 0x0000}},
    {0x23, {0x00000400, 0x0000}},
    {0x24, {0x00004000}},
    {0x28, {0x00000010}},
    {0x41, {}},
    {0x11, {}},
    {0x12, {1}},
};

void through_ports(const std::vector<Step> &steps) {
    for (const Step &s : steps) {
        if (s.params.empty()) gx_reg_write(port(s.code), 0, 4);
        for (u32 w : s.params) gx_reg_write(port(s.code), w, 4);
    }
}

// Packs up to four commands a word, then their parameters in order.
void through_fifo(const std::vector<Step> &steps) {
    for (size_t i = 0; i < steps.size(); i += 4) {
        u32 packed = 0;
        size_t n = std::min<size_t>(4, steps.size() - i);
        for (size_t k = 0; k < n; k++) packed |= (u32)steps[i + k].code << (8 * k);
        gx_reg_write(GXFIFO, packed, 4);
        for (size_t k = 0; k < n; k++)
            for (u32 w : steps[i + k].params) gx_reg_write(GXFIFO + 4 * (k & 1), w, 4);
    }
}

TEST_F(Gx, PortsAndFifoGiveTheSameCommandStream) {
    through_ports(STREAM);
    GeometryState a = gx;
    PolygonList list_a = poly_lists[0];
    SetUp();
    through_fifo(STREAM);
    EXPECT_EQ(memcmp(a.pos, gx.pos, 64), 0);
    EXPECT_EQ(memcmp(a.clip, gx.clip, 64), 0);
    EXPECT_EQ(a.stack_ptr, gx.stack_ptr);
    EXPECT_EQ(a.cmd_count, gx.cmd_count);
    ASSERT_EQ(list_a.poly_count, 2);
    ASSERT_EQ(poly_lists[0].poly_count, 2);
    EXPECT_EQ(memcmp(&list_a.records[0], &poly_lists[0].records[0], sizeof(PolygonRecord) * 2), 0);
}

TEST_F(Gx, PackedWords) {
    struct Case {
        u32 word;
        u64 commands;
    } cases[] = {{0x00000015, 1}, {0x00001500, 1}, {0x00000000, 0}, {0x15151515, 4}, {0x00150000, 1}};
    // Code 0x00 (a no-operation) is skipped, not counted.
    for (const Case &c : cases) {
        SetUp();
        gx.pos[0] = 123;
        gx.mtx_mode = 1;
        gx_reg_write(GXFIFO, c.word, 4);
        EXPECT_EQ(gx_cmd_count(), c.commands) << std::hex << c.word;
        if (c.word) {
            EXPECT_EQ(gx.pos[0], 4096) << std::hex << c.word;
        }
    }
}

TEST_F(Gx, PackedWordWaitsForParameters) {
    // MTX_MODE(1 word) then MTX_IDENTITY: the identity runs only after the word arrives.
    gx.pos[0] = 7;
    gx_reg_write(GXFIFO, 0x00001510, 4);
    EXPECT_EQ(gx_cmd_count(), 0u);
    EXPECT_EQ(gx.pos[0], 7);
    gx_reg_write(GXFIFO, 1, 4);
    EXPECT_EQ(gx_cmd_count(), 2u);
    EXPECT_EQ(gx.mtx_mode, 1);
    EXPECT_EQ(gx.pos[0], 4096);
}

TEST_F(Gx, PortSwitchDropsAnIncompleteCommand) {
    for (int i = 0; i < 3; i++) gx_reg_write(0x04000458, 0x1111, 4);  // MTX_LOAD_4x4
    gx_reg_write(0x04000460, 0x2000, 4);                               // MTX_MULT_4x4
    EXPECT_EQ(gx.port_cmd, 0x18);
    EXPECT_EQ(gx.port_got, 1);
    EXPECT_EQ(gx.port_params[0], 0x2000u);
    for (int i = 1; i < 16; i++) gx_reg_write(0x04000460, i % 5 == 0 ? 0x1000 : 0, 4);
    EXPECT_EQ(gx_cmd_count(), 1u);
    // Unknown port codes are ignored.
    gx_reg_write(port(0x3F), 1, 4);
    EXPECT_EQ(gx_cmd_count(), 1u);
}

TEST_F(Gx, GxstatInterruptModeAndClear) {
    gx_reg_write(0x04000600, 0xFFFF, 2);  // halfword: mode unchanged
    EXPECT_EQ(gx.irq_mode, 0u);
    gx_reg_write(0x04000603, 0x40, 1);
    EXPECT_EQ(gx.irq_mode, 0x40000000u);
    EXPECT_TRUE(machine.if_ & (1u << 21));
    EXPECT_EQ(gx_reg_read(0x04000602, 2), 0x0600u | 0x4000u);
    // Acknowledging raises it again while the mode is on.
    io9_write(0x04000214, 1u << 21, 4);
    EXPECT_TRUE(machine.if_ & (1u << 21));

    gx.stack_error = 1;
    gx.proj_level = 1;
    gx.tex_level = 1;
    gx.stack_ptr = 5;
    gx_reg_write(0x04000600, 0x8000, 2);
    EXPECT_EQ(gx.stack_error, 0);
    EXPECT_EQ(gx.proj_level, 0);
    EXPECT_EQ(gx.tex_level, 0);
    EXPECT_EQ(gx.stack_ptr, 5);
}

TEST_F(Gx, InterruptStormIsReportedOnce) {
    gx_reg_write(0x04000603, 0x80, 1);  // mode 2
    testing::internal::CaptureStderr();
    for (int i = 0; i < 30000; i++) {
        io9_write(0x04000214, 1u << 21, 4);
        ASSERT_TRUE(machine.if_ & (1u << 21));  // the behaviour stays
    }
    sched.frame++;
    for (int i = 0; i < 30000; i++) io9_write(0x04000214, 1u << 21, 4);
    std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("geometry FIFO interrupt"); at != std::string::npos;
         at = err.find("geometry FIFO interrupt", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << err;
    // Mode 0: acknowledging clears it for good.
    gx_reg_write(0x04000600, 0, 4);
    io9_write(0x04000214, 1u << 21, 4);
    EXPECT_FALSE(machine.if_ & (1u << 21));
}

TEST_F(Gx, ResultRegisters) {
    for (int i = 0; i < 16; i++) gx.vec[i] = 100 + i;
    EXPECT_EQ(gx_reg_read(0x04000680 + 4 * 4, 4), 105u);  // row 1, column 1
    EXPECT_EQ(gx_reg_read(0x04000680 + 4 * 8, 4), 110u);  // row 2, column 2
    gx.pos[0] = 2 * 4096;
    gx.clip_dirty = 1;
    EXPECT_EQ(gx_reg_read(0x04000640, 4), 8192u);
    EXPECT_EQ(gx_reg_read(0x04000641, 1), 0x20u);
    // RAM_COUNT: vertices << 16 | polygons of the list being filled.
    poly_lists[0].vertex_count = 9;
    poly_lists[0].poly_count = 3;
    EXPECT_EQ(gx_reg_read(0x04000604, 4), 0x00090003u);
    // Other registers are a plain image.
    gx_reg_write(0x04000350, 0x12345678, 4);
    EXPECT_EQ(gx_reg_read(0x04000352, 2), 0x1234u);
}

TEST_F(Gx, ProjectionStack) {
    cmd(0x10, {0});
    cmd(0x11);
    EXPECT_FALSE(gxstat() & 0x8000);
    EXPECT_TRUE(gxstat() & 0x2000);
    cmd(0x11);
    EXPECT_TRUE(gxstat() & 0x8000);
    EXPECT_FALSE(gxstat() & 0x2000);
    gx.proj_level = 0;
    gx.proj_saved[0] = 77;
    cmd(0x12, {1});
    EXPECT_EQ(gx.proj_level, 0);
    EXPECT_EQ(gx.proj[0], 77);
}

TEST_F(Gx, PositionStack) {
    cmd(0x10, {1});
    for (int i = 0; i < 31; i++) {
        gx.pos[0] = i;
        cmd(0x11);
    }
    EXPECT_EQ(gx.stack_ptr, 31);
    EXPECT_EQ(gx.stack_error, 0);
    EXPECT_EQ((gxstat() >> 8) & 31, 31u);
    cmd(0x11);
    EXPECT_EQ(gx.stack_error, 1);
    EXPECT_EQ((gxstat() >> 8) & 31, 0u);  // pointer 32
    gx.stack_error = 0;
    cmd(0x12, {2});  // back to 30: restores entry 30
    EXPECT_EQ(gx.stack_ptr, 30);
    EXPECT_EQ(gx.pos[0], 30);
    EXPECT_EQ(gx.stack_error, 0);
    cmd(0x12, {0x3F});  // -1: forward to 31, an error
    EXPECT_EQ(gx.stack_ptr, 31);
    EXPECT_EQ(gx.stack_error, 1);
    // Slot 31 of store and restore flags an error but works.
    gx.stack_error = 0;
    gx.pos[0] = 555;
    cmd(0x13, {31});
    EXPECT_EQ(gx.stack_error, 1);
    gx.pos[0] = 0;
    cmd(0x14, {31});
    EXPECT_EQ(gx.pos[0], 555);
}

TEST_F(Gx, ScaleAndTranslateInMode2) {
    cmd(0x10, {2});
    cmd(0x1B, {0x2000, 0x2000, 0x2000});
    EXPECT_EQ(gx.pos[0], 0x2000);
    EXPECT_EQ(gx.vec[0], 4096);
    cmd(0x1C, {0x1000, 0, 0});
    EXPECT_EQ(gx.pos[12], 0x2000);  // T x (scaled position)
    EXPECT_EQ(gx.vec[12], 0x1000);
}

TEST_F(Gx, MatrixProductsAreTheExactIntegers) {
    cmd(0x10, {1});
    cmd(0x16, {3000, 1, 2, 3, 4, 5000, 6, 7, 8, 9, 7000, 11, 12, 13, 14, 4096});
    cmd(0x19, {(u32)-4096, 0, 0, 0, 8192, 0, 0, 0, 4096, 100, 200, 300});
    // current = M x current, each element (sum) >> 12
    const i32 M[16] = {-4096, 0, 0, 0, 0, 8192, 0, 0, 0, 0, 4096, 0, 100, 200, 300, 4096};
    const i32 C[16] = {3000, 1, 2, 3, 4, 5000, 6, 7, 8, 9, 7000, 11, 12, 13, 14, 4096};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            i64 s = 0;
            for (int k = 0; k < 4; k++) s += (i64)M[r * 4 + k] * C[k * 4 + c];
            EXPECT_EQ(gx.pos[r * 4 + c], (i32)(s >> 12)) << r << "," << c;
        }
}

TEST_F(Gx, TriangleStripSwapsEverySecondTriangle) {
    cmd(0x29, {0x001F00C0});
    cmd(0x40, {2});
    for (int i = 0; i < 5; i++) cmd(0x23, {(u32)(i * 0x100) | (u32)((i & 1) * 0x100) << 16, 0});
    ASSERT_EQ(filling().poly_count, 3);
    const PolygonRecord *r = filling().records;
    EXPECT_EQ(r[0].submitted[0].x, 0);
    EXPECT_EQ(r[1].submitted[0].x, 0x200);  // second triangle: 2, 1, 3
    EXPECT_EQ(r[1].submitted[1].x, 0x100);
    EXPECT_EQ(r[1].submitted[2].x, 0x300);
    EXPECT_EQ(r[2].submitted[0].x, 0x200);
    // An unclipped strip pays 3 + 1 + 1 vertices.
    EXPECT_EQ(filling().vertex_count, 5);
}

TEST_F(Gx, QuadStripOrder) {
    cmd(0x29, {0x001F00C0});
    cmd(0x40, {3});
    const i32 xs[6] = {0, 0, 0x100, 0x100, 0x200, 0x200};
    const i32 ys[6] = {0, 0x100, 0, 0x100, 0, 0x100};
    for (int i = 0; i < 6; i++) cmd(0x23, {(u32)(u16)xs[i] | (u32)(u16)ys[i] << 16, (u32)i});
    ASSERT_EQ(filling().poly_count, 2);
    for (int q = 0; q < 2; q++) {
        const PolygonRecord &r = filling().records[q];
        const int order[4] = {0, 1, 3, 2};
        for (int k = 0; k < 4; k++) EXPECT_EQ(r.submitted[k].z, 2 * q + order[k]) << q << " " << k;
    }
}

TEST_F(Gx, VerticesBeforeBeginAreDropped) {
    cmd(0x23, {0, 0});
    cmd(0x23, {0x100, 0});
    cmd(0x23, {0x1000000, 0});
    EXPECT_EQ(filling().poly_count, 0);
    EXPECT_EQ(gx.vcount, 0);
}

TEST_F(Gx, VertexFormats) {
    cmd(0x40, {0});
    cmd(0x23, {0xFFFF8000u, 0x7FFF});
    EXPECT_EQ(gx.vx, -32768);
    EXPECT_EQ(gx.vy, -1);
    EXPECT_EQ(gx.vz, 32767);
    cmd(0x24, {(0x200u) | (0x1FFu << 10) | (0x001u << 20)});
    EXPECT_EQ(gx.vx, -512 * 64);
    EXPECT_EQ(gx.vy, 511 * 64);
    EXPECT_EQ(gx.vz, 64);
    cmd(0x23, {0x7FFF7FFF, 0x7FFF});
    cmd(0x28, {0x001u | 0x001u << 10 | 0x3FFu << 20});  // wraps to -32768 in 16 bits
    EXPECT_EQ(gx.vx, -32768);
    EXPECT_EQ(gx.vy, -32768);
    EXPECT_EQ(gx.vz, 32766);
    cmd(0x26, {0x00020001});
    EXPECT_EQ(gx.vx, 1);
    EXPECT_EQ(gx.vy, -32768);
    EXPECT_EQ(gx.vz, 2);
}

TEST_F(Gx, BoxTest) {
    // Identity matrices: clip = (x, y, z, 4096).
    auto box = [&](i16 x, i16 y, i16 z, i16 w, i16 h, i16 d) {
        cmd(0x70, {(u32)(u16)x | (u32)(u16)y << 16, (u32)(u16)z | (u32)(u16)w << 16, (u32)(u16)h | (u32)(u16)d << 16});
        return (gxstat() >> 1) & 1;
    };
    EXPECT_EQ(box(-100, -100, 5000, 200, 200, 100), 0u);   // behind the far plane
    EXPECT_EQ(box(-100, -100, -100, 200, 200, 200), 1u);   // inside
    EXPECT_EQ(box(4000, 4000, 0, 1000, 1000, 10), 1u);     // straddles x and y planes, no single one
    EXPECT_EQ(box(4097, -100, 0, 1000, 200, 10), 0u);      // wholly right
    EXPECT_EQ(box(4096, -100, 0, 1000, 200, 10), 1u);      // a corner on the plane counts as inside
    // Extra width widens the x bound with the full-screen viewport.
    poly_lists[gx.list_index].extra = 64;
    EXPECT_EQ(box(4097, -100, 0, 1000, 200, 10), 1u);
    EXPECT_EQ(box(6145, -100, 0, 1000, 200, 10), 0u);
}

TEST_F(Gx, PositionAndVectorTests) {
    cmd(0x10, {2});
    cmd(0x1C, {0x1000, 0x2000, 0x3000});
    cmd(0x71, {0x1000 | (u32)0x0800 << 16, 0xF000});
    i32 r[4];
    memcpy(r, gx.regs + 0x320, 16);
    EXPECT_EQ(r[0], 0x1000 + 0x1000);
    EXPECT_EQ(r[1], 0x0800 + 0x2000);
    EXPECT_EQ(r[2], -0x1000 + 0x3000);
    EXPECT_EQ(r[3], 4096);
    EXPECT_EQ(gx_reg_read(0x04000620, 4), 0x2000u);
    // Vector test: (x, y, z) * 8 through the vector matrix, bits 12-24 as 13-bit signed.
    cmd(0x10, {2});
    cmd(0x15);
    cmd(0x1A, {0, 4096, 0, (u32)-4096, 0, 0, 0, 0, 8192});
    cmd(0x72, {0x100u | 0x3FFu << 10 | 0x080u << 20});
    i16 v[3];
    memcpy(v, gx.regs + 0x330, 6);
    // x' = -y*8 = 8, y' = x*8 = 2048 -> bits 12.. of (2048*4096)... computed exactly:
    const i32 x = 0x100 * 8, y = -1 * 8, z = 0x080 * 8;
    const i64 sums[3] = {(i64)0 * x + (i64)-4096 * y + 0, (i64)4096 * x, (i64)8192 * z};
    for (int i = 0; i < 3; i++) {
        i32 bits = (i32)((sums[i] >> 12) & 0x1FFF);
        if (bits & 0x1000) bits -= 0x2000;
        EXPECT_EQ(v[i], bits) << i;
    }
}

TEST_F(Gx, LightingIntegers) {
    cmd(0x10, {2});
    cmd(0x29, {0x001F0001});  // light 0
    cmd(0x30, {0x7FFF});      // diffuse white, ambient 0
    cmd(0x31, {0});
    cmd(0x33, {0x7FFF});
    cmd(0x32, {(u32)(-512 & 0x3FF) << 20 | 0});  // (0, 0, -512)
    cmd(0x21, {(u32)511 << 20});                 // (0, 0, 511)
    // d = -(L.n) >> 10 = 512*511 >> 10 = 255; colour = 31*31*255 >> 13 = 29
    EXPECT_EQ(gx.cr, 29);
    // Exactly opposite, both 512 long: 256 clamps to 255.
    gx.light_dir[0][2] = -512;
    gx.vec[10] = 4105;  // n' = (4105 * 511) >> 12 = 512
    cmd(0x21, {(u32)511 << 20});
    EXPECT_EQ(((gx.vec[10] * 511LL) >> 12), 512);
    EXPECT_EQ(gx.cr, 29);
    // Specular at h < -255 gives 252; with the table it looks up 252 >> 1.
    cmd(0x30, {0});
    cmd(0x31, {0x7FFF | 0x8000});
    std::vector<u32> table(32, 0);
    table[126 / 4] = 200u << (8 * (126 % 4));
    gx_command(0x34, table.data());
    cmd(0x21, {(u32)511 << 20});
    EXPECT_EQ(gx.cr, (31 * 31 * 200) >> 13);
    // Emission plus ambient, clamped to 31.
    cmd(0x30, {0x7FFFu << 16});
    cmd(0x31, {0x7FFFu << 16});
    cmd(0x21, {(u32)511 << 20});
    EXPECT_EQ(gx.cr, 31);
    // Without any light bit the colour stays.
    cmd(0x20, {5});
    cmd(0x29, {0x001F0000});
    cmd(0x21, {(u32)511 << 20});
    EXPECT_EQ(gx.cr, 5);
}

TEST_F(Gx, TextureCoordinateModes) {
    cmd(0x10, {3});
    cmd(0x1B, {0x2000, 0x3000, 0x1000});  // texture matrix scale s by 2, t by 3
    // Mode 1: from TEXCOORD.
    cmd(0x2A, {1u << 30});
    cmd(0x22, {0x0010 | (u32)0x0020 << 16});
    EXPECT_EQ(gx.s, (0x10 * 0x2000) >> 12);
    EXPECT_EQ(gx.t, (0x20 * 0x3000) >> 12);
    // Mode 0: as given.
    cmd(0x2A, {0});
    cmd(0x22, {0x0010 | (u32)0xFFF0 << 16});
    EXPECT_EQ(gx.s, 0x10);
    EXPECT_EQ(gx.t, -0x10);
    // Mode 2: from the normal.
    cmd(0x2A, {2u << 30});
    cmd(0x21, {0x100u | 0x080u << 10});
    EXPECT_EQ(gx.s, (i32)(((i64)0x2000 * 0x100) >> 21) + 0x10);
    EXPECT_EQ(gx.t, (i32)(((i64)0x3000 * 0x80) >> 21) - 0x10);
    // Mode 3: from the vertex.
    cmd(0x2A, {3u << 30});
    cmd(0x40, {0});
    cmd(0x23, {0x1000u | 0x0800u << 16, 0});
    EXPECT_EQ(gx.s, (i32)(((i64)0x2000 * 0x1000) >> 24) + 0x10);
    EXPECT_EQ(gx.t, (i32)(((i64)0x3000 * 0x0800) >> 24) - 0x10);
}

TEST_F(Gx, SwapFlipsTheListAndTakesTheWidth) {
    wide_extra_set(40);
    gx.list_index = 0;
    poly_lists[1].poly_count = 5;
    cmd(0x50, {3});
    EXPECT_EQ(gx.list_index, 1);
    EXPECT_EQ(poly_lists[1].poly_count, 0);
    EXPECT_EQ(poly_lists[1].extra, 40);
    EXPECT_EQ(gx.swap_pending, 1);
    EXPECT_EQ(gx.swap_param, 3u);
    gx.wide_override = 10;
    EXPECT_EQ(wide_extra_get(), 10);
    wide_extra_set(900);
    gx.wide_override = -1;
    EXPECT_EQ(wide_extra_get(), 256);
    wide_extra_set(0);
}

TEST_F(Gx, HostileInputStaysInBounds) {
    // Random words at every port and the FIFO: nothing may crash or hang.
    u32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 200000; i++) {
        u32 a = 0x04000400 + (next() % 0x200) * 1;
        gx_reg_write(a & ~3u, next(), 4);
        if (i % 1000 == 0) gx_reg_read(0x04000600 + (next() % 0xA4), 1 + (next() % 4));
    }
    EXPECT_LE(poly_lists[0].poly_count, POLY_MAX);
    EXPECT_LE(poly_lists[1].poly_count, POLY_MAX);
    for (int l = 0; l < 2; l++)
        for (int i = 0; i < poly_lists[l].poly_count; i++) {
            EXPECT_GE(poly_lists[l].records[i].count, 3);
            EXPECT_LE(poly_lists[l].records[i].count, CLIP_MAX);
        }
}

}  // namespace
