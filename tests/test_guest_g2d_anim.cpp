// Animation controllers and their play modes, cell animations across
// frames, and cells converted into OAM entries.
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "g2d_files.h"
#include "g2d_program_data.h"

using namespace g2d_files;

namespace {

enum : u32 {
    BANK_FILE = 0x02100000,
    CELL_FILE = 0x02110000,
    OUT = 0x02200000,
    CTRL = 0x02210000,
    CB = 0x02380000,
};

void put(u32 at, const Bytes &b) {
    for (u32 i = 0; i < b.size(); i++) mem_write8(at + i, b.b[i]);
}

std::vector<std::pair<u32, u32>> cb_calls;
void callback(CpuContext *c) { cb_calls.push_back({c->r[0], c->r[1]}); }

}  // namespace

class G2dAnim : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        g2d_data::sprite_tables();
        cb_calls.clear();
        dispatch_register_host(CB, 0, callback);
    }
    // Loads an animation bank and returns its data (unpacked once).
    u32 bank(const std::vector<Sequence> &seqs, const std::vector<std::vector<uint8_t>> &results = {{0}},
             u32 result_size = 16) {
        put(BANK_FILE, file(0x4E414E52, 0x0100, {{tag("ABNK"), anim_bank(seqs, results, result_size)}}));
        R(0) = BANK_FILE;
        R(1) = OUT;
        call(g2d_get_anim_bank);
        return mem_read32(OUT);
    }
    u32 sequence(u32 b, u32 i) { return mem_read32(b + 4) + 16 * i; }
    void start(u32 seq, u32 ctrl = CTRL) {
        R(0) = ctrl;
        call(g2d_anim_ctrl_init);
        R(0) = ctrl;
        R(1) = seq;
        call(g2d_anim_ctrl_set_sequence);
    }
    u32 tick(u32 step, u32 ctrl = CTRL) {
        R(0) = ctrl;
        R(1) = step;
        call(g2d_anim_ctrl_tick);
        return R(0);
    }
    u32 index(u32 seq, u32 field = 0) { return (mem_read32(CTRL + field) - mem_read32(seq + 12)) / 8; }
    static std::vector<Frame> frames(std::initializer_list<u16> durations) {
        std::vector<Frame> f;
        for (u16 d : durations) f.push_back({0, d});
        return f;
    }
};

TEST_F(G2dAnim, PlayModes) {
    struct Case {
        u32 mode, loop_start;
        i32 speed;
        std::vector<u32> current;  // after each tick of 1.0
        u32 stops_after;           // ticks until active is 0 (0 = never)
    };
    const Case cases[] = {
        {1, 0, 4096, {1, 2, 2, 2, 2, 2, 2, 2}, 3},
        {2, 0, 4096, {1, 2, 0, 1, 2, 0, 1, 2}, 0},
        {3, 0, 4096, {1, 2, 2, 1, 0, 0, 0, 0}, 6},
        {4, 0, 4096, {1, 2, 2, 1, 0, 0, 1, 2}, 0},
        {2, 1, 4096, {2, 1, 2, 1, 2, 1, 2, 1}, 0},   // loops back to the loop-start frame
        {2, 0, -4096, {1, 0, 2, 1, 0, 2, 1, 0}, 0},  // a negative speed plays backward
        {3, 1, 4096, {2, 2, 1, 0, 0, 0, 0, 0}, 4},   // stops on the frame before the loop start
    };
    for (const Case &c : cases) {
        Sequence s;
        s.play_mode = c.mode;
        s.loop_start = (u16)c.loop_start;
        s.frames = frames({1, 1, 1});
        const u32 seq = sequence(bank({s}), 0);
        R(0) = CTRL;
        call(g2d_anim_ctrl_init);
        mem_write32(CTRL + 20, (u32)c.speed);
        mem_write32(CTRL + 32, 1);  // a callback at the end
        mem_write32(CTRL + 36, 0x77);
        mem_write32(CTRL + 40, CB);
        cb_calls.clear();
        R(0) = CTRL;
        R(1) = seq;
        call(g2d_anim_ctrl_set_sequence);
        std::vector<u32> got;
        u32 stopped = 0;
        for (u32 t = 0; t < c.current.size(); t++) {
            tick(4096);
            got.push_back(index(seq));
            if (stopped == 0 && mem_read32(CTRL + 12) == 0) stopped = t + 1;
        }
        EXPECT_EQ(got, c.current) << "mode " << c.mode << " loop start " << c.loop_start << " speed " << c.speed;
        EXPECT_EQ(stopped, c.stops_after) << "mode " << c.mode;
        if (c.mode == 3) {
            ASSERT_EQ(cb_calls.size(), 1u);  // once, when the backward run passes the loop start
            EXPECT_EQ(cb_calls[0].first, 0x77u);
        }
    }
}

TEST_F(G2dAnim, TimeFramesAndCallbacks) {
    Sequence s;
    s.play_mode = 2;
    s.frames = frames({1, 0, 2, 1});
    const u32 seq = sequence(bank({s}), 0);
    start(seq);
    mem_write32(CTRL + 32, 3);
    mem_write32(CTRL + 40, CB);
    // Exactly one frame's time moves on in the same tick; a frame of
    // duration 0 becomes current but is never shown.
    EXPECT_EQ(tick(4096), 1u);
    EXPECT_EQ(index(seq), 2u);
    EXPECT_EQ(index(seq, 4), 2u);
    EXPECT_EQ(cb_calls.size(), 2u);  // frames 1 and 2 passed
    EXPECT_EQ(tick(0), 0u);
    // Progress inside the 2-frame frame: half a frame of 2 is a quarter.
    tick(2048);
    R(0) = CTRL;
    call(g2d_anim_ctrl_frame_progress);
    EXPECT_EQ(R(0), 1024u);
    // Several frames in one tick, one callback each: frame 3, then 0 and 1.
    cb_calls.clear();
    tick(4096 * 3);  // time 2048 + 12288 = 14336: 8192 for frame 2, 4096 for 3, rest in 0
    EXPECT_EQ(index(seq), 0u);
    EXPECT_EQ(cb_calls.size(), 2u);
    // Kind 2: only on reaching frame 2.
    cb_calls.clear();
    mem_write32(CTRL + 32, 2);
    mem_write16(CTRL + 44, 2);
    tick(4096 * 4);
    ASSERT_EQ(cb_calls.size(), 1u);
    EXPECT_EQ(cb_calls[0].second, 2u);
    // The next frame's data, clamped at the ends.
    R(0) = CTRL;
    call(g2d_anim_ctrl_next_data);
    EXPECT_EQ(R(0), mem_read32(mem_read32(seq + 12) + 8 * (index(seq) + 1)));
}

TEST_F(G2dAnim, SetFrame) {
    Sequence s;
    s.frames = frames({1, 0, 1});
    const u32 seq = sequence(bank({s}), 0);
    start(seq);
    tick(2048);
    const struct { u32 index, result, current, shown; } cases[] = {
        {2, 1, 2, 2}, {1, 1, 1, 2}, {3, 0, 1, 2}, {0xFFFFFFFF, 0, 1, 2}};
    for (auto &c : cases) {
        R(0) = CTRL;
        R(1) = c.index;
        call(g2d_anim_ctrl_set_frame);
        EXPECT_EQ(R(0), c.result);
        EXPECT_EQ(index(seq), c.current);
        EXPECT_EQ(index(seq, 4), c.shown);
    }
    EXPECT_EQ(mem_read32(CTRL + 16), 2048u);  // set_frame leaves the time
    R(0) = CTRL;
    R(1) = 0;
    call(g2d_anim_ctrl_seek_frame);
    EXPECT_EQ(mem_read32(CTRL + 16), 0u);
}

// A looping sequence whose every frame takes no time would restart and end
// again for ever: the controller stops instead.
TEST_F(G2dAnim, AllInstantLoopingSequenceStops) {
    for (u32 mode : {2u, 4u}) {
        Sequence s;
        s.play_mode = mode;
        s.frames = frames({0, 0, 0});
        const u32 seq = sequence(bank({s}), 0);
        start(seq);
        EXPECT_EQ(mem_read32(CTRL + 12), 0u) << mode;
        EXPECT_EQ(tick(4096), 0u);
        mem_write32(CTRL + 12, 1);
        tick(4096);
        EXPECT_EQ(mem_read32(CTRL + 12), 0u) << mode;
    }
}

// ---- Cell animation ------------------------------------------------------------------

namespace {
std::vector<uint8_t> result(u16 cell, u16 angle = 0, i32 sx = 0, i32 sy = 0, i16 tx = 0, i16 ty = 0) {
    Bytes b;
    b.u16(cell);
    b.u16(angle);
    b.u32((u32)sx);
    b.u32((u32)sy);
    b.u16((u16)tx);
    b.u16((u16)ty);
    return b.b;
}
}  // namespace

class G2dCellAnim : public G2dAnim {
protected:
    static constexpr u32 CA = 0x02220000, TRANSFERS = 0x02230000;
    u32 cells = 0;
    void SetUp() override {
        G2dAnim::SetUp();
        CellBankOptions o;
        o.transfers = {{0, 0x40}, {0x40, 0x80}, {0xC0, 0x20}};
        put(CELL_FILE, file(0x4E434552, 0x0100,
                            {{tag("CEBK"), cell_bank({{{{1, 2, 3}}}, {{{4, 5, 6}}}, {{{7, 8, 9}}}}, o)}}));
        R(0) = CELL_FILE;
        R(1) = OUT;
        call(g2d_get_cell_bank);
        cells = mem_read32(OUT);
        mem_write32(0x02062CCC, TRANSFERS);
    }
    u32 cell(u32 i) { return mem_read32(cells + 4) + 8 * i; }
    void set_frame(u32 i) {
        R(0) = CA;
        R(1) = i;
        call(g2d_cell_anim_set_frame);
    }
};

TEST_F(G2dCellAnim, AcrossFrames) {
    std::vector<Sequence> seqs(3);
    seqs[0].result_type = 0;
    seqs[0].frames = {{0, 1}, {1, 1}, {2, 0}, {1, 2}};
    seqs[1].result_type = 0x102;  // the low byte counts
    seqs[1].frames = {{3, 1}};
    seqs[2].result_type = 1;
    seqs[2].frames = {{4, 1}};
    const u32 b = bank(seqs, {result(0), result(1), result(2), result(2, 0x1111, 5 + (6 << 16)),
                              result(1, 0x4000, 8192, 2048, 10, -20)});
    R(0) = CA; R(1) = sequence(b, 0); R(2) = cells;
    call(g2d_cell_anim_init);
    EXPECT_EQ(mem_read32(CA + 48), cell(0));
    EXPECT_EQ(mem_read32(CA + 56), 0xFFFFFFFFu);
    const struct { u32 frame, cell; } steps[] = {{1, 1}, {3, 1}, {2, 1} /* duration 0: not applied */, {0, 0}, {9, 0}};
    for (auto &s : steps) {
        set_frame(s.frame);
        EXPECT_EQ(mem_read32(CA + 48), cell(s.cell)) << s.frame;
        EXPECT_EQ(mem_read16(CA + 60 + 18), 0u);
        EXPECT_EQ(mem_read32(CA + 64), 4096u);
    }
    // Type 2: the translation alone.
    R(0) = CA; R(1) = sequence(b, 1);
    call(g2d_cell_anim_set_sequence);
    EXPECT_EQ(mem_read32(CA + 48), cell(2));
    EXPECT_EQ(mem_read16(CA + 60 + 18), 8u);
    EXPECT_EQ(mem_read16(CA + 60 + 12), 5u);
    EXPECT_EQ(mem_read16(CA + 60 + 14), 6u);
    // Type 1: scale, rotation and translation.
    R(0) = CA; R(1) = sequence(b, 2);
    call(g2d_cell_anim_set_sequence);
    EXPECT_EQ(mem_read16(CA + 60 + 18), 14u);
    EXPECT_EQ(mem_read32(CA + 64), 8192u);
    EXPECT_EQ(mem_read32(CA + 68), 2048u);
    EXPECT_EQ(mem_read16(CA + 76), 0x4000u);
    EXPECT_EQ(mem_read16(CA + 72), 10u);
    EXPECT_EQ(mem_read16(CA + 74), (u16)-20);
}

TEST_F(G2dCellAnim, TransferRequestsPerFrame) {
    Sequence s;
    s.frames = {{0, 1}, {1, 1}, {2, 1}};
    const u32 b = bank({s}, {result(1), result(1), result(2)});
    R(0) = CA; R(1) = sequence(b, 0); R(2) = cells;
    call(g2d_cell_anim_init);
    EXPECT_EQ(mem_read32(TRANSFERS + 36), 0u);  // no slot: nothing requested
    mem_write32(CA + 56, 1);
    for (u32 f : {0u, 1u, 2u}) {
        mem_write32(TRANSFERS + 48 + 36, 0);
        set_frame(f);
        EXPECT_EQ(mem_read32(TRANSFERS + 48 + 36), 0xFFFFFFFFu) << f;  // the same cell asks again
        EXPECT_EQ(mem_read32(TRANSFERS + 48 + 40), f == 2 ? 0xC0u : 0x40u);
        EXPECT_EQ(mem_read32(TRANSFERS + 48 + 44), f == 2 ? 0x20u : 0x80u);
    }
}

namespace {
std::vector<std::string> handler_log;
void pre_clear(CpuContext *c) { handler_log.push_back("pre"); mem_write32(c->r[0] + 48, 0); }
void pre_keep(CpuContext *) { handler_log.push_back("pre"); }
void post(CpuContext *) { handler_log.push_back("post"); }
void oam_out(CpuContext *c) { handler_log.push_back("oam"); c->r[0] = 1; }
}  // namespace

TEST_F(G2dCellAnim, RenderMarksTheTransferSlot) {
    const u32 core = 0x02240000, surface = 0x02240100, cell = 0x02240200;
    dispatch_register_host(0x02380100, 0, pre_clear);
    dispatch_register_host(0x02380110, 0, pre_keep);
    dispatch_register_host(0x02380120, 0, post);
    dispatch_register_host(0x02380130, 0, oam_out);
    mem_write16(cell, 1);
    mem_write32(cell + 4, cell + 8);
    mem_write32(0x027E05F0, core);
    mem_write32(core, surface);
    mem_write32(core + 28, 0x02380130);
    mem_write32(surface + 16, 1);
    mem_write32(surface + 20, 2);
    mem_write32(surface + 28, 0x02380120);
    const struct { u32 enabled, pre, slot; std::vector<std::string> log; u32 bits; } cases[] = {
        {1, 0x02380110, 1, {"pre", "oam", "post"}, 4},
        {1, 0x02380100, 1, {"pre", "post"}, 0},
        {1, 0x02380110, 0xFFFFFFFF, {"pre", "oam", "post"}, 0},
        {0, 0x02380110, 1, {}, 0},
    };
    for (auto &c : cases) {
        handler_log.clear();
        mem_write32(TRANSFERS + 48 + 32, 0);
        mem_write32(surface + 16, c.enabled);
        mem_write32(surface + 24, c.pre);
        R(0) = cell;
        R(1) = c.slot;
        call(g2d_render_cell_anim);
        EXPECT_EQ(handler_log, c.log);
        EXPECT_EQ(mem_read32(TRANSFERS + 48 + 32), c.bits);
    }
}

// ---- Cell to OAM -------------------------------------------------------------------------

class G2dCellOam : public G2dAnim {
protected:
    static constexpr u32 CELL = 0x02250000, MTX = 0x02250100, OFFSET = 0x02250200, BUF = 0x02260000;
    u32 make(u32 max, u32 m, u32 off, u32 index, u32 dbl) {
        R(0) = BUF; R(1) = max; R(2) = CELL; R(3) = m;
        stack_args({off, index, dbl});
        call(g2d_cell_make_oam);
        SP += 12;
        return R(0);
    }
    void entries(const std::vector<std::array<u16, 3>> &e) {
        mem_write16(CELL, (u32)e.size());
        mem_write32(CELL + 4, CELL + 8);
        for (u32 i = 0; i < e.size(); i++)
            for (u32 h = 0; h < 3; h++) mem_write16(CELL + 8 + 6 * i + 2 * h, e[i][h]);
        for (u32 i = 0; i < 64; i += 4) mem_write32(BUF + i, 0xEEEEEEEE);
    }
    void identity() {
        const u32 id[4] = {4096, 0, 0, 4096};
        for (u32 i = 0; i < 4; i++) mem_write32(MTX + 4 * i, id[i]);
    }
    u32 x(u32 i) { return (mem_read32(BUF + 8 * i) >> 16) & 0x1FF; }
    u32 y(u32 i) { return mem_read32(BUF + 8 * i) & 0xFF; }
};

TEST_F(G2dCellOam, CountsAndCopies) {
    entries({{{0x1234, 0x5678, 0x9ABC}}, {{0x0F0F, 0xF0F0, 0x1111}}});
    EXPECT_EQ(make(0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(mem_read32(BUF), 0xEEEEEEEEu);
    EXPECT_EQ(make(9, 0, 0, 0, 0), 2u);
    EXPECT_EQ(mem_read32(BUF), 0x56781234u);
    EXPECT_EQ(mem_read16(BUF + 4), 0x9ABCu);
    EXPECT_EQ(mem_read16(BUF + 6), 0xEEEEu);  // the fourth halfword stays
    EXPECT_EQ(mem_read32(BUF + 8), 0xF0F00F0Fu);
    EXPECT_EQ(make(1, 0, 0, 0, 0), 1u);
}

TEST_F(G2dCellOam, OffsetsAndMatrices) {
    // At (-1, -1) moved by (+1.0, +1.0): (0, 0); far moves wrap.
    entries({{{255, 511, 0}}});
    mem_write32(OFFSET, 4096);
    mem_write32(OFFSET + 4, 4096);
    make(1, 0, OFFSET, 0, 0);
    EXPECT_EQ(x(0), 0u);
    EXPECT_EQ(y(0), 0u);
    mem_write32(OFFSET, 4096 * 600);
    mem_write32(OFFSET + 4, 0);
    entries({{{10, 20, 0}}});
    make(1, 0, OFFSET, 0, 0);
    EXPECT_EQ(x(0), (20u + 600) & 0x1FF);
    // Identity, index 5, normal size: affine, same place, flips replaced.
    identity();
    entries({{{10, 20 | 1u << 14 | 3u << 12, 0}}});  // 16 x 16 with both flips
    make(1, MTX, 0, 5, 0);
    u32 w = mem_read32(BUF);
    EXPECT_EQ(w & 0x300, 0x100u);
    EXPECT_EQ((w >> 25) & 31, 5u);
    EXPECT_EQ(x(0), 20u);
    EXPECT_EQ(y(0), 10u);
    // Double size: up and left by half the size.
    entries({{{10, 20 | 1u << 14, 0}}});
    make(1, MTX, 0, 5, 1);
    EXPECT_EQ(mem_read32(BUF) & 0x300, 0x300u);
    EXPECT_EQ(x(0), 12u);
    EXPECT_EQ(y(0), 2u);
    // Already double size: keeps its place.
    entries({{{10 | 0x300, 20 | 1u << 14, 0}}});
    make(1, MTX, 0, 5, 1);
    EXPECT_EQ(x(0), 20u);
    EXPECT_EQ(y(0), 10u);
    // A quarter turn about the cell origin: a 16 x 16 entry at (0, 0) has
    // its centre (8, 8) taken to (-8, 8): it starts at (-16, 0).
    const i32 quarter[4] = {0, 4096, -4096, 0};
    for (u32 i = 0; i < 4; i++) mem_write32(MTX + 4 * i, (u32)quarter[i]);
    entries({{{0, 1u << 14, 0}}});
    make(1, MTX, 0, 0, 0);
    EXPECT_EQ(x(0), 0x1F0u);
    EXPECT_EQ(y(0), 0u);
}
