// Registers of the 2D engines and direct control of the 3D engine: the
// background addresses each mode gives, affine and blend register words,
// and the command words, ports and order of the 3D set-up, matrix,
// projection and camera routines. The geometry engine's status and result
// registers are scripted here (its reads are wrapped at link time).
#include <functional>
#include <string>
#include <vector>
#include "guest_math_fixture.h"
#include "io_recorder.h"
#include "vram.h"

// The geometry engine's register reads, scripted by the tests.
extern "C" u32 __real__Z11gx_reg_readji(u32 address, int size);
static std::function<u32(u32)> gx_script;
extern "C" u32 __wrap__Z11gx_reg_readji(u32 address, int size) {
    if (gx_script) return gx_script(address);
    return __real__Z11gx_reg_readji(address, size);
}

namespace {

using namespace guest_math;

enum : u32 {
    DISPCNT_A = 0x04000000,
    DISPCNT_B = 0x04001000,
    DISP3DCNT = 0x04000060,
    GXFIFO = 0x04000400,
    MTX_MODE = 0x04000440,
    MTX_POP = 0x04000448,
    MTX_IDENTITY = 0x04000454,
    MTX_LOAD_4x4 = 0x04000458,
    MTX_LOAD_4x3 = 0x0400045C,
    MTX_MULT_3x3 = 0x04000468,
    GXSTAT = 0x04000600,
    GX_CHANNEL = 0x027E0000,
    M = 0x02100000,
    OUT = 0x02100100,
    V = 0x02100200,
};

std::string io_line(u32 bits, u32 address, u32 value) {
    char b[40];
    snprintf(b, sizeof b, "w%u %08x=%08x", bits, address, value);
    return b;
}

// Recorded writes whose address lies in [from, to).
std::vector<std::string> only(const std::vector<std::string> &io, u32 from, u32 to) {
    std::vector<std::string> out;
    for (const std::string &s : io) {
        unsigned bits, address, value;
        if (sscanf(s.c_str(), "w%u %x=%x", &bits, &address, &value) == 3 && address >= from && address < to)
            out.push_back(s);
    }
    return out;
}

// The scripted status register: `gxstat` always, with the busy bits of
// `busy_bits` for the next `busy_reads` reads.
u32 gxstat, busy_bits, busy_reads;
u32 clip_matrix[16], vector_matrix[9];

class GuestGxEngines : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        dma_reset();
        register_divider_and_copies();
        register_system_layer();
        mem_write32(GX_CHANNEL, 0xFFFFFFFF);
        gxstat = busy_bits = busy_reads = 0;
        gx_script = [](u32 address) -> u32 {
            if ((address & ~3u) == GXSTAT) {
                u32 v = gxstat;
                if (busy_reads) {
                    busy_reads--;
                    v |= busy_bits;
                }
                return v;
            }
            if (address >= 0x04000640 && address < 0x04000680) return clip_matrix[(address - 0x04000640) / 4];
            if (address >= 0x04000680 && address < 0x040006A4) return vector_matrix[(address - 0x04000680) / 4];
            return 0;
        };
    }
    void TearDown() override {
        gx_script = nullptr;
        GuestTest::TearDown();
    }
    u32 call1(GuestFn fn, u32 r0) {
        R(0) = r0;
        call(fn);
        return R(0);
    }
    std::vector<std::string> record(const std::function<void()> &run) {
        IoRecorder rec;
        rec.start();
        run();
        return rec.stop();
    }
    void put(u32 a, const std::vector<i32> &w) {
        for (size_t i = 0; i < w.size(); i++) mem_write32(a + 4 * (u32)i, (u32)w[i]);
    }
    std::vector<i32> get(u32 a, size_t n) {
        std::vector<i32> w;
        for (size_t i = 0; i < n; i++) w.push_back((i32)mem_read32(a + 4 * (u32)i));
        return w;
    }
};

std::vector<std::string> port_words(u32 port, const std::vector<i32> &words) {
    std::vector<std::string> v;
    for (i32 w : words) v.push_back(io_line(32, port, (u32)w));
    return v;
}

// The values written anywhere in the FIFO window, in order.
std::vector<i32> fifo_values(const std::vector<std::string> &io) {
    std::vector<i32> v;
    for (const std::string &s : only(io, GXFIFO, GXFIFO + 0x40)) {
        unsigned bits, address, value;
        sscanf(s.c_str(), "w%u %x=%x", &bits, &address, &value);
        v.push_back((i32)value);
    }
    return v;
}

// ---- 2D engine registers -----------------------------------------------------------------

TEST_F(GuestGxEngines, BackgroundAddressesFollowTheModeAndControlRegisters) {
    // Engine A: character block 3, screen block 2; every BGxCNT with
    // character base 5 and screen base 7, bit 7 as the case says.
    struct Case {
        const char *name;
        GuestFn fn;
        bool sub;
        u32 bg, mode, bit7, expected;
    };
    const u32 scr_a = 0x06000000 + 2 * 0x10000 + 7 * 0x800, chr_a = 0x06000000 + 3 * 0x10000 + 5 * 0x4000;
    const u32 bmp_a = 0x06000000 + 7 * 0x4000;
    const u32 scr_b = 0x06200000 + 7 * 0x800, chr_b = 0x06200000 + 5 * 0x4000, bmp_b = 0x06200000 + 7 * 0x4000;
    const Case cases[] = {
        {"bg0 scr", g2_get_bg0_scr_ptr, false, 0, 3, 1, scr_a},
        {"sub bg0 scr", g2_sub_get_bg0_scr_ptr, true, 0, 3, 1, scr_b},
        {"bg1 scr", g2_get_bg1_scr_ptr, false, 1, 7, 0, scr_a},
        {"sub bg1 scr", g2_sub_get_bg1_scr_ptr, true, 1, 0, 0, scr_b},
        {"bg2 scr mode 4", g2_get_bg2_scr_ptr, false, 2, 4, 1, scr_a},
        {"bg2 scr mode 5 tiles", g2_get_bg2_scr_ptr, false, 2, 5, 0, scr_a},
        {"bg2 scr mode 5 bitmap", g2_get_bg2_scr_ptr, false, 2, 5, 1, bmp_a},
        {"bg2 scr mode 6", g2_get_bg2_scr_ptr, false, 2, 6, 1, 0x06000000},
        {"bg2 scr mode 7", g2_get_bg2_scr_ptr, false, 2, 7, 0, 0},
        {"sub bg2 scr mode 5 bitmap", g2_sub_get_bg2_scr_ptr, true, 2, 5, 1, bmp_b},
        {"sub bg2 scr mode 6", g2_sub_get_bg2_scr_ptr, true, 2, 6, 0, 0},
        {"bg3 scr mode 2", g2_get_bg3_scr_ptr, false, 3, 2, 1, scr_a},
        {"bg3 scr mode 3 bitmap", g2_get_bg3_scr_ptr, false, 3, 3, 1, bmp_a},
        {"bg3 scr mode 4 tiles", g2_get_bg3_scr_ptr, false, 3, 4, 0, scr_a},
        {"bg3 scr mode 6", g2_get_bg3_scr_ptr, false, 3, 6, 0, 0},
        {"sub bg3 scr mode 5 bitmap", g2_sub_get_bg3_scr_ptr, true, 3, 5, 1, bmp_b},
        {"sub bg3 scr mode 7", g2_sub_get_bg3_scr_ptr, true, 3, 7, 0, 0},
        {"bg0 char", g2_get_bg0_char_ptr, false, 0, 5, 1, chr_a},
        {"sub bg0 char", g2_sub_get_bg0_char_ptr, true, 0, 5, 1, chr_b},
        {"bg1 char", g2_get_bg1_char_ptr, false, 1, 0, 0, chr_a},
        {"sub bg1 char", g2_sub_get_bg1_char_ptr, true, 1, 0, 0, chr_b},
        {"bg2 char mode 6 tiles", g2_get_bg2_char_ptr, false, 2, 6, 0, chr_a},
        {"bg2 char mode 6 bitmap", g2_get_bg2_char_ptr, false, 2, 6, 1, 0},
        {"bg2 char mode 4 bit 7", g2_get_bg2_char_ptr, false, 2, 4, 1, chr_a},
        {"sub bg2 char mode 5 bitmap", g2_sub_get_bg2_char_ptr, true, 2, 5, 1, 0},
        {"bg3 char mode 1", g2_get_bg3_char_ptr, false, 3, 1, 1, chr_a},
        {"bg3 char mode 3 bitmap", g2_get_bg3_char_ptr, false, 3, 3, 1, 0},
        {"bg3 char mode 5 tiles", g2_get_bg3_char_ptr, false, 3, 5, 0, chr_a},
        {"bg3 char mode 6", g2_get_bg3_char_ptr, false, 3, 6, 0, 0},
        {"sub bg3 char mode 4 tiles", g2_sub_get_bg3_char_ptr, true, 3, 4, 0, chr_b},
    };
    for (const Case &c : cases) {
        const u32 base = c.sub ? DISPCNT_B : DISPCNT_A;
        mem_write32(base, 0x13000000u | c.mode);  // blocks: character 3, screen 2 (engine B ignores them)
        for (u32 bg = 0; bg < 4; bg++) mem_write16(base + 8 + 2 * bg, (u16)(7 << 8 | 5 << 2 | (c.bit7 ? 0x80 : 0)));
        EXPECT_EQ(call1(c.fn, 0), c.expected) << c.name;
    }
}

TEST_F(GuestGxEngines, AffineParametersAndReferencePoint) {
    put(M, {8192, -4096, 4096, 8192});
    R(0) = 0x04000030;
    R(1) = M;
    R(2) = 10;
    R(3) = 20;
    stack_args({3, 4});
    const auto io = record([&] { call(g2_set_bg_affine); });
    SP += 8;
    // dx = -7, dy = -16: x = (8192 * -7 + -4096 * -16 + 10 * 4096) >> 4,
    // y = (4096 * -7 + 8192 * -16 + 20 * 4096) >> 4.
    EXPECT_EQ(io, (std::vector<std::string>{io_line(32, 0x04000030, 0xFF000200), io_line(32, 0x04000034, 0x02000100),
                                             io_line(32, 0x04000038, 3072), io_line(32, 0x0400003C, (u32)-4864)}));
    // 128.0 keeps only the low 16 bits of its 8.8 value; nothing is clamped.
    put(M, {128 * 4096, 0, 0, 0x7FFFFFFF});
    R(0) = 0x04001020;
    R(1) = M;
    R(2) = 0;
    R(3) = 0;
    stack_args({0x10000, 0});
    call(g2_set_bg_affine);
    SP += 8;
    EXPECT_EQ(mem_read32(0x04001020), 0x8000u);
    EXPECT_EQ(mem_read32(0x04001024), 0xFFFF0000u);
    EXPECT_EQ(mem_read32(0x04001028), (u32)((i32)(128u * 4096u * 0x10000u) >> 4)) << "the product wraps first";
}

TEST_F(GuestGxEngines, BlendEffects) {
    R(0) = 0x04000050;
    R(1) = 0x41;
    R(2) = 0x3;
    R(3) = 16;
    stack_args({4});
    auto io = record([&] { call(g2_set_blend_alpha); });
    SP += 4;
    EXPECT_EQ(io, (std::vector<std::string>{io_line(32, 0x04000050, 0x04100341)}));
    R(0) = 0x04001050;
    R(1) = 0xFF;
    R(2) = 0;
    R(3) = 0x100;
    stack_args({0});
    call(g2_set_blend_alpha);
    SP += 4;
    EXPECT_EQ(mem_read32(0x04001050), 0x010000FFu) << "wide planes and weights spill into their neighbours";

    R(0) = 0x04000050;
    R(1) = 0x21;
    R(2) = (u32)-8;
    io = record([&] { call(g2_set_blend_brightness); });
    EXPECT_EQ(io, (std::vector<std::string>{io_line(16, 0x04000050, 0xE1), io_line(16, 0x04000054, 8)}));
    R(1) = 0x21;
    R(2) = 5;
    io = record([&] { call(g2_set_blend_brightness); });
    EXPECT_EQ(io, (std::vector<std::string>{io_line(16, 0x04000050, 0xA1), io_line(16, 0x04000054, 5)}));

    const struct {
        u16 bldcnt;
        i32 level;
        std::vector<std::string> io;
    } changes[] = {
        {0x0241, -5, {io_line(16, 0x04000054, 5)}},
        {0x0281, -5, {io_line(16, 0x04000050, 0x2C1), io_line(16, 0x04000054, 5)}},
        {0x02C1, 3, {io_line(16, 0x04000050, 0x281), io_line(16, 0x04000054, 3)}},
        {0x0281, 3, {io_line(16, 0x04000054, 3)}},
        {0x0001, -2, {io_line(16, 0x04000054, 2)}},
        {0x00C1, -2, {io_line(16, 0x04000054, 2)}},
    };
    for (const auto &c : changes) {
        mem_write16(0x04000050, c.bldcnt);
        R(0) = 0x04000050;
        R(1) = (u32)c.level;
        EXPECT_EQ(record([&] { call(g2_change_blend_brightness); }), c.io) << std::hex << c.bldcnt << " " << c.level;
    }
}

// ---- 3D engine control -----------------------------------------------------------------------

TEST_F(GuestGxEngines, PerspectiveMatrixWords) {
    const struct {
        i32 scale;
        std::vector<i32> words;
    } cases[] = {
        {4096, {5321, 0, 0, 0, 0, 7094, 0, 0, 0, 0, -4104, -4096, 0, 0, -8200, 0}},
        {8192, {10642, 0, 0, 0, 0, 14188, 0, 0, 0, 0, -8208, -8192, 0, 0, -16400, 0}},
    };
    for (const auto &c : cases) {
        put(OUT, std::vector<i32>(16, 0x5555));
        R(0) = 2048;
        R(1) = 3547;
        R(2) = 5461;
        R(3) = 4096;
        stack_args({4096000, (u32)c.scale, 1, OUT});
        const auto io = record([&] { call(g3_perspective_mtx); });
        SP += 16;
        std::vector<std::string> want = {io_line(32, MTX_MODE, 0)};
        for (const auto &w : port_words(MTX_LOAD_4x4, c.words)) want.push_back(w);
        EXPECT_EQ(only(io, 0x04000400, 0x04000600), want) << c.scale;
        EXPECT_EQ(get(OUT, 16), c.words) << c.scale;
        // The divisions after the first only write the operands: the mode
        // the first left is relied on.
        EXPECT_EQ(only(io, 0x04000280, 0x04000282).size(), 1u) << "DIVCNT written once, by the 20.12 division";
    }
    // Without the load flag nothing reaches the engine; without an output
    // nothing is stored.
    put(OUT, std::vector<i32>(16, 0x5555));
    R(0) = 2048;
    R(1) = 3547;
    R(2) = 5461;
    R(3) = 4096;
    stack_args({4096000, 4096, 0, OUT});
    auto io = record([&] { call(g3_perspective_mtx); });
    SP += 16;
    EXPECT_TRUE(only(io, 0x04000400, 0x04000600).empty());
    EXPECT_EQ(get(OUT, 16), cases[0].words);
    R(0) = 2048;
    R(1) = 3547;
    R(2) = 5461;
    R(3) = 4096;
    stack_args({4096000, 4096, 1, 0});
    io = record([&] { call(g3_perspective_mtx); });
    SP += 16;
    EXPECT_EQ(only(io, 0x04000458, 0x0400045C).size(), 16u);
}

TEST_F(GuestGxEngines, PerspectiveWithZeroDivisorsTakesTheDividersAnswer) {
    // A sine of 0 and near = far: both divisions by 0 on the emulated unit.
    R(0) = 0;
    R(1) = 4096;
    R(2) = 4096;
    R(3) = 1000;
    stack_args({1000, 4096, 0, OUT});
    call(g3_perspective_mtx);
    SP += 16;
    // cot = fx_div(4096, 0) = 0 (quotient -1 rounds to 0); a = 0 / aspect;
    // q = -1 (numerator 4096 << 32 over 0), b = (2000 * -1 + 2^31) >> 32 = 0,
    // h = 2 * 1000 * 1000 >> 12 rounded = 488, d = 0.
    EXPECT_EQ(get(OUT, 16), (std::vector<i32>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -4096, 0, 0, 0, 0}));
    EXPECT_EQ(machine.divsqrt.quotient, -1);
}

TEST_F(GuestGxEngines, LookAtLoadsTheCameraMatrix) {
    put(V, {0, 20480, 40960, 0, 4096, 0, 0, 0, 0});
    put(OUT, std::vector<i32>(12, 0x5555));
    R(0) = V;
    R(1) = V + 12;
    R(2) = V + 24;
    R(3) = 1;
    stack_args({OUT});
    const auto io = record([&] { call(g3_look_at); });
    SP += 4;
    const std::vector<i32> words = {4096, 0, 0, 0, 3664, 1832, 0, -1832, 3664, 0, 0, -45800};
    std::vector<std::string> want = {io_line(32, MTX_MODE, 2)};
    for (const auto &w : port_words(MTX_LOAD_4x3, words)) want.push_back(w);
    EXPECT_EQ(only(io, 0x04000400, 0x04000600), want);
    EXPECT_EQ(get(OUT, 12), words);
    EXPECT_EQ(get(V, 9), (std::vector<i32>{0, 20480, 40960, 0, 4096, 0, 0, 0, 0})) << "inputs unchanged";

    put(OUT, std::vector<i32>(12, 0x5555));
    R(0) = V;
    R(1) = V + 12;
    R(2) = V + 24;
    R(3) = 0;
    stack_args({0});
    EXPECT_TRUE(only(record([&] { call(g3_look_at); }), 0x04000400, 0x04000600).empty()) << "no load";
    SP += 4;
    EXPECT_EQ(get(OUT, 12), std::vector<i32>(12, 0x5555)) << "no output";
}

TEST_F(GuestGxEngines, MatrixCommandsThroughTheFifo) {
    std::vector<i32> m;
    for (i32 i = 0; i < 16; i++) m.push_back(0x1000 + i);
    put(M, m);
    const struct {
        GuestFn fn;
        i32 command;
        size_t words;
    } cases[] = {{g3_load_mtx44, 0x16, 16}, {g3_load_mtx43, 0x17, 12}, {g3_mult_mtx44, 0x18, 16},
                 {g3_mult_mtx43, 0x19, 12}, {g3_mult_mtx33, 0x1A, 9}};
    for (const auto &c : cases) {
        const auto io = record([&] { call1(c.fn, M); });
        std::vector<i32> want = {c.command};
        for (size_t i = 0; i < c.words; i++) want.push_back(m[i]);
        EXPECT_EQ(fifo_values(io), want) << c.command;
        EXPECT_EQ(only(io, GXFIFO, GXFIFO + 4).front(), io_line(32, GXFIFO, (u32)c.command));
    }
    const struct {
        GuestFn fn;
        std::vector<i32> words;
    } rotations[] = {
        {g3_mult_rot_x, {4096, 0, 0, 0, 300, 200, 0, -200, 300}},
        {g3_mult_rot_y, {300, 0, -200, 0, 4096, 0, 200, 0, 300}},
        {g3_mult_rot_z, {300, 200, 0, -200, 300, 0, 0, 0, 4096}},
    };
    for (const auto &r : rotations) {
        R(0) = 200;
        R(1) = 300;
        EXPECT_EQ(record([&] { call(r.fn); }), port_words(MTX_MULT_3x3, r.words));
    }
}

TEST_F(GuestGxEngines, InitSetsTheEngineUpInOrder) {
    mem_write16(0x04000008, 0x1F03);  // BG0CNT with priority 3
    gxstat = 0x40000000;
    const auto io = record([&] { call(g3_init); });
    std::vector<std::string> want;
    for (u32 i = 0; i < 32; i++)
        for (u32 k = 0; k < 4; k++) want.push_back(io_line(32, GXFIFO + 4 * k, 0));
    for (const std::string &s : {io_line(32, 0x04000504, 0), io_line(16, DISP3DCNT, 0), io_line(32, GXSTAT, 0),
                                 io_line(32, 0x04000010, 0), io_line(16, DISP3DCNT, 0x2000),
                                 io_line(16, DISP3DCNT, 0x3000), io_line(16, DISP3DCNT, 0),
                                 io_line(16, DISP3DCNT, 0x10), io_line(16, DISP3DCNT, 0x10),
                                 io_line(32, GXSTAT, 0x40008000), io_line(32, GXSTAT, 0x80000000),
                                 // the matrices
                                 io_line(32, GXSTAT, 0x40008000), io_line(32, MTX_MODE, 3),
                                 io_line(32, MTX_IDENTITY, 0), io_line(32, MTX_MODE, 0),
                                 io_line(32, MTX_IDENTITY, 0), io_line(32, MTX_MODE, 2), io_line(32, MTX_POP, 0),
                                 io_line(32, MTX_IDENTITY, 0),
                                 // clear colour, depth, image offset, fog
                                 io_line(32, 0x04000350, 0), io_line(16, 0x04000354, 0x7FFF),
                                 io_line(16, 0x04000356, 0), io_line(32, 0x04000358, 0), io_line(16, 0x0400035C, 0),
                                 io_line(16, 0x04000008, 0x1F00)})
        want.push_back(s);
    for (u32 a = 0x04000330; a < 0x04000340; a += 4) want.push_back(io_line(32, a, 0));
    for (u32 a = 0x04000360; a < 0x040003C0; a += 4) want.push_back(io_line(32, a, 0));
    for (u32 i = 0; i < 32; i++) want.push_back(io_line(32, 0x040004D0, 0));
    for (const std::string &s : {io_line(32, 0x040004A4, 0x001F0080), io_line(32, 0x040004A8, 0), io_line(32, 0x040004AC, 0)})
        want.push_back(s);
    EXPECT_EQ(io, want);
}

TEST_F(GuestGxEngines, WaitsLastUntilTheEngineIsIdle) {
    // Busy for a while: the waits keep reading GXSTAT and let time pass.
    busy_bits = 1u << 27;
    busy_reads = 40;
    call(g3_drain_fifo);
    EXPECT_EQ(busy_reads, 0u);
    // The stack levels are read again while the stacks are busy.
    gxstat = 5 << 8 | 1 << 13;
    busy_bits = 1u << 14;
    busy_reads = 7;
    const auto io = record([&] { call(g3_reset); });
    EXPECT_EQ(busy_reads, 0u);
    EXPECT_EQ(only(io, 0x04000440, 0x04000460),
              (std::vector<std::string>{io_line(32, MTX_MODE, 3), io_line(32, MTX_IDENTITY, 0), io_line(32, MTX_MODE, 0),
                                        io_line(32, MTX_POP, 1), io_line(32, MTX_MODE, 2), io_line(32, MTX_POP, 5),
                                        io_line(32, MTX_IDENTITY, 0)}))
        << "the projection is popped and kept";
    EXPECT_EQ(only(io, DISP3DCNT, DISP3DCNT + 2),
              (std::vector<std::string>{io_line(16, DISP3DCNT, 0x2000), io_line(16, DISP3DCNT, 0x3000)}));
    EXPECT_EQ(only(io, 0x040004A4, 0x040004B0),
              (std::vector<std::string>{io_line(32, 0x040004A4, 0x001F0080), io_line(32, 0x040004A8, 0),
                                        io_line(32, 0x040004AC, 0)}));

    gxstat = 5 << 8 | 1 << 13;
    busy_reads = 0;
    EXPECT_EQ(only(record([&] { call(g3_reset_matrices); }), 0x04000440, 0x04000460),
              (std::vector<std::string>{io_line(32, MTX_MODE, 3), io_line(32, MTX_IDENTITY, 0), io_line(32, MTX_MODE, 0),
                                        io_line(32, MTX_POP, 1), io_line(32, MTX_IDENTITY, 0), io_line(32, MTX_MODE, 2),
                                        io_line(32, MTX_POP, 5), io_line(32, MTX_IDENTITY, 0)}));
}

TEST_F(GuestGxEngines, StackLevelsAndMatrixReadBack) {
    mem_write32(OUT, 0x5555);
    gxstat = 0x3F00;
    EXPECT_EQ(call1(g3_get_position_stack_level, OUT), 0u);
    EXPECT_EQ(mem_read32(OUT), 31u);
    EXPECT_EQ(call1(g3_get_projection_stack_level, OUT), 0u);
    EXPECT_EQ(mem_read32(OUT), 1u);
    gxstat = 0x4000 | 0x0300;
    mem_write32(OUT, 0x5555);
    EXPECT_EQ(call1(g3_get_position_stack_level, OUT), 0xFFFFFFFFu);
    EXPECT_EQ(call1(g3_get_projection_stack_level, OUT), 0xFFFFFFFFu);
    EXPECT_EQ(mem_read32(OUT), 0x5555u);

    for (u32 i = 0; i < 16; i++) clip_matrix[i] = 0xC0 + i;
    for (u32 i = 0; i < 9; i++) vector_matrix[i] = 0xE0 + i;
    put(OUT, std::vector<i32>(16, 0x5555));
    gxstat = 1u << 27;
    EXPECT_EQ(call1(g3_get_clip_matrix, OUT), 0xFFFFFFFFu);
    EXPECT_EQ(call1(g3_get_vector_matrix, OUT), 0xFFFFFFFFu);
    EXPECT_EQ(get(OUT, 16), std::vector<i32>(16, 0x5555)) << "nothing written while busy";
    gxstat = 0;
    EXPECT_EQ(call1(g3_get_clip_matrix, OUT), 0u);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(mem_read32(OUT + 4 * i), 0xC0 + i);
    EXPECT_EQ(call1(g3_get_vector_matrix, OUT), 0u);
    for (u32 i = 0; i < 9; i++) EXPECT_EQ(mem_read32(OUT + 4 * i), 0xE0 + i);
}

TEST_F(GuestGxEngines, FogClearColourAndTables) {
    mem_write16(DISP3DCNT, 0xFFFF);
    R(0) = 1; R(1) = 1; R(2) = 5; R(3) = 0x1234;
    EXPECT_EQ(record([&] { call(g3_set_fog); }),
              (std::vector<std::string>{io_line(16, 0x0400035C, 0x1234), io_line(16, DISP3DCNT, 0xC5FF)}));
    mem_write16(DISP3DCNT, 0xFFFF);
    R(0) = 0;
    EXPECT_EQ(record([&] { call(g3_set_fog); }), (std::vector<std::string>{io_line(16, DISP3DCNT, 0xCF7F)}));

    const struct {
        u32 colour, alpha, depth, id, fog, word;
    } clears[] = {
        {0x7FFF, 31, 0x7FFF, 63, 0, 0x3F1F7FFF},
        {0x7FFF, 31, 0x12345, 63, 1, 0x3F1FFFFF},
        {0x8000, 0, 0, 0, 1, 0x10000},      // the flag adds on top of bit 15
        {0, 32, 0, 64, 0, 0x40200000},      // alpha and id spill over
    };
    for (const auto &c : clears) {
        R(0) = c.colour; R(1) = c.alpha; R(2) = c.depth; R(3) = c.id;
        stack_args({c.fog});
        const auto io = record([&] { call(g3_set_clear_color); });
        SP += 4;
        EXPECT_EQ(io, (std::vector<std::string>{io_line(32, 0x04000350, c.word), io_line(16, 0x04000354, c.depth & 0xFFFF)}));
    }

    for (u32 i = 0; i < 32; i++) mem_write16(M + 2 * i, (u16)(0x100 + i));
    auto io = record([&] { call1(g3_set_edge_colors, M); });
    std::vector<std::string> want;
    for (u32 i = 0; i < 8; i++) want.push_back(io_line(16, 0x04000330 + 2 * i, 0x100 + i));
    EXPECT_EQ(io, want);
    io = record([&] { call1(g3_set_toon_table, M); });
    want.clear();
    for (u32 i = 0; i < 32; i++) want.push_back(io_line(16, 0x04000380 + 2 * i, 0x100 + i));
    EXPECT_EQ(io, want);
    io = record([&] { call1(g3_set_fog_table, M); });
    want.clear();
    for (u32 i = 0; i < 8; i++) want.push_back(io_line(32, 0x04000360 + 4 * i, mem_read32(M + 4 * i)));
    EXPECT_EQ(io, want);

    EXPECT_EQ(record([&] { call1(g3_set_bg0_offset, 0x00200010); }),
              (std::vector<std::string>{io_line(32, 0x04000010, 0x00200010)}));
}

TEST_F(GuestGxEngines, TablesClearedByDmaOnTheGraphicsChannel) {
    mem_write32(GX_CHANNEL, 1);
    const auto io = record([&] { call(g3_clear_tables); });
    const u32 DMA1DAD = 0x040000C0;
    EXPECT_EQ(only(io, DMA1DAD, DMA1DAD + 4),
              (std::vector<std::string>{io_line(32, DMA1DAD, 0x04000330), io_line(32, DMA1DAD, 0x04000360)}));
    EXPECT_EQ(only(io, 0x040004D0, 0x040004D4).size(), 32u);
    EXPECT_EQ(only(io, 0x04000330, 0x04000340).size(), 4u);
    EXPECT_EQ(only(io, 0x04000360, 0x040003C0).size(), 24u);
    EXPECT_EQ(calls, (std::vector<std::string>{"dma_fill32_async 1 4000330 0 10 0 0", "dma_fill32 1 4000360 0 60"}))
        << "no completion callback";
}

// ---- Together ---------------------------------------------------------------------------------

// A screen set up as the game does it: graphics start-up, banks for
// textures and backgrounds, a texture written through CPU access, the 3D
// engine started, a camera placed with the matrix routines and loaded with
// the projection, and the result checked with the vector routines.
TEST_F(GuestGxEngines, ACameraAndATextureSetUpTogether) {
    mem_write32(0x027FFFB0, 0xFFFFFFFF);
    call(gx_init);
    call1(gx_set_bank_for_tex, 0x1);
    call1(gx_set_bank_for_tex_pltt, 0x10);
    call1(gx_set_bank_for_bg, 0x2);
    R(0) = 1; R(1) = 0; R(2) = 1;
    call(gx_set_graphics_mode);
    call(gx_disp_on);
    EXPECT_EQ(mem_read32(DISPCNT_A), 0x00010008u) << "display mode 1, BG0 shows 3D";

    // The texture is written while bank A is open to the CPU.
    const u32 banks = call1(gx_tex_bank_to_lcdc, 0);
    EXPECT_EQ(banks, 0x1u);
    mem_write32(0x06800010, 0x7C1F03E0);
    call1(gx_set_bank_for_tex, banks);
    const u8 *pages[32];
    vram_tex_pages(1, pages, 32);
    EXPECT_EQ(host_load32(pages[0] + 0x10), 0x7C1F03E0u);
    EXPECT_EQ(mem_read16(0x04000060) & 1, 1) << "texture mapping on";
    EXPECT_EQ(mem_read16(0x02058DC4), 0) << "nothing left in LCDC";

    call(g3_init);

    // The eye: (0, 2.0, 4.0) from the target turned 45 degrees about Y,
    // then moved to the target at (1.0, 0, -3.0).
    const u32 ROT = 0x02100300, EYE = 0x02100340, UP = 0x0210034C, TARGET = 0x02100358, CAM = 0x02100380,
              INV = 0x021003C0, P = 0x02100400;
    R(0) = ROT; R(1) = 2896; R(2) = 2896;
    call(mtx_rot_y43);
    mem_write32(ROT + 36, 4096);
    mem_write32(ROT + 40, 0);
    mem_write32(ROT + 44, (u32)-12288);
    put(P, {0, 8192, 16384});
    R(0) = P; R(1) = ROT; R(2) = EYE;
    call(mtx_mult_vec);
    put(UP, {0, 4096, 0});
    put(TARGET, {4096, 0, -12288});
    const std::vector<i32> eye = get(EYE, 3);
    EXPECT_EQ(eye[0] - 4096, eye[2] + 12288) << "45 degrees: equal x and z offsets";

    R(0) = (u32)(eye[0] - 4096);
    R(1) = (u32)(eye[2] + 12288);
    call(fx_atan2);
    EXPECT_EQ(R(0), 0x2000u) << "the heading from the target to the eye";

    R(0) = 2048; R(1) = 3547; R(2) = 5461; R(3) = 4096;
    stack_args({4096000, 4096, 1, 0});
    auto io = record([&] { call(g3_perspective_mtx); });
    SP += 16;
    EXPECT_EQ(only(io, MTX_LOAD_4x4, MTX_LOAD_4x4 + 4).size(), 16u);

    R(0) = EYE; R(1) = UP; R(2) = TARGET; R(3) = 1;
    stack_args({CAM});
    io = record([&] { call(g3_look_at); });
    SP += 4;
    std::vector<std::string> want = {io_line(32, MTX_MODE, 2)};
    for (const auto &w : port_words(MTX_LOAD_4x3, get(CAM, 12))) want.push_back(w);
    EXPECT_EQ(only(io, 0x04000400, 0x04000600), want) << "the camera matrix loaded is the one stored";

    // In camera space the eye is at the origin and the target straight
    // ahead (along -z) at the distance between them.
    R(0) = EYE; R(1) = CAM; R(2) = P;
    call(mtx_mult_vec);
    for (i32 c : get(P, 3)) EXPECT_NEAR(c, 0, 8);
    R(0) = EYE; R(1) = TARGET;
    call(vec_distance);
    const i32 distance = (i32)R(0);
    R(0) = TARGET; R(1) = CAM; R(2) = P;
    call(mtx_mult_vec);
    const std::vector<i32> ahead = get(P, 3);
    EXPECT_NEAR(ahead[0], 0, 8);
    EXPECT_NEAR(ahead[1], 0, 8);
    EXPECT_NEAR(ahead[2], -distance, 8);

    // The inverse camera matrix takes the origin back to the eye.
    R(0) = CAM; R(1) = INV;
    call(mtx_inverse43);
    EXPECT_EQ(R(0), 0u);
    for (u32 i = 0; i < 3; i++) EXPECT_NEAR((i32)mem_read32(INV + 36 + 4 * i), eye[i], 16) << i;

    R(0) = 0x0400006C; R(1) = (u32)-16;
    call(gx_set_master_brightness);
    EXPECT_EQ((i32)call1(gx_get_master_brightness, 0x0400006C), -16);
}

}  // namespace
