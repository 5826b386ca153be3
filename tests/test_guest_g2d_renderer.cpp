// The 2D renderer: its records, the matrix stack with its shared affine
// slots, cells drawn as sprite entries and as textured quads, and a frame
// drawn on two sprite surfaces through the ordering buffer into OAM and on
// a quad surface (a geometry register log).
#include <string>
#include <vector>
#include "guest_fixture.h"
#include "g2d_files.h"
#include "g2d_program_data.h"
#include "io_recorder.h"

namespace {

enum : u32 {
    RENDERER = 0x02068720,
    SURF_A = 0x02210000,
    SURF_B = 0x02210100,
    SURF_Q = 0x02210200,
    IMAGE = 0x02210300,
    PALETTE = 0x02210340,
    CELL = 0x02210400,
    OPEN_CORE = 0x027E05F0,
    FRAME_RENDERER = 0x027E05EC,
    LEVEL = 0x02061D2C,
    SLOT_COUNT = 0x02061D34,
    ENTRIES = 0x02062140,
    SLOTS = 0x02062240,
    AFFINE = 0x020626C0,
    FORWARD = 0x020629C0,
    LOWEST = 0x020573F8,
    // Host stand-ins for the game's callbacks.
    CB_OAM_OUT = 0x02380000,
    CB_AFF_OUT = 0x02380010,
    CB_ENTRY = 0x02380020,
    CB_CULL = 0x02380030,
    CB_PRE = 0x02380040,
    CB_POST = 0x02380050,
};

struct Out {
    u32 w;
    u16 a2;
    u32 index;
};
std::vector<Out> oam_out;
std::vector<std::vector<i32>> aff_out;
std::vector<std::string> events;
u32 refuse_after = 0xFFFFFFFF;
bool suppress_entry1 = false;

void cb_oam_out(CpuContext *c) {
    oam_out.push_back({mem_read32(c->r[0]), (u16)mem_read16(c->r[0] + 4), c->r[1]});
    c->r[0] = oam_out.size() > refuse_after ? 0 : 1;
}
void cb_aff_out(CpuContext *c) {
    std::vector<i32> v;
    for (u32 i = 0; i < 4; i++) v.push_back((i32)mem_read32(c->r[0] + 4 * i));
    aff_out.push_back(v);
    c->r[0] = 20 + (u32)aff_out.size();
}
// An entry handler that suppresses entry 1.
void cb_entry(CpuContext *c) {
    if (suppress_entry1 && c->r[2] == 1) mem_write32(c->r[0] + 48, 0);
}

void put_cell(u32 cell, const std::vector<std::array<u16, 3>> &entries) {
    mem_write16(cell, (u32)entries.size());
    mem_write32(cell + 4, cell + 16);
    for (u32 i = 0; i < entries.size(); i++)
        for (u32 h = 0; h < 3; h++) mem_write16(cell + 16 + 6 * i + 2 * h, entries[i][h]);
}

std::vector<i32> words(u32 at, u32 n) {
    std::vector<i32> v;
    for (u32 i = 0; i < n; i++) v.push_back((i32)mem_read32(at + 4 * i));
    return v;
}

}  // namespace

class G2dRenderer : public GuestTest {
protected:
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);  // handlers are reached by address
        g2d_data::sprite_tables();
        g2d_data::sin_cos_table();
        oam_out.clear();
        aff_out.clear();
        events.clear();
        refuse_after = 0xFFFFFFFF;
        suppress_entry1 = false;
        dispatch_register_host(CB_OAM_OUT, 0, cb_oam_out);
        dispatch_register_host(CB_AFF_OUT, 0, cb_aff_out);
        dispatch_register_host(CB_ENTRY, 0, cb_entry);
    }
    void fn0(GuestFn fn) { call(fn); }
    void fn1(GuestFn fn, u32 a) { R(0) = a; call(fn); }
    void fn2(GuestFn fn, u32 a, u32 b) { R(0) = a; R(1) = b; call(fn); }
    void fn3(GuestFn fn, u32 a, u32 b, u32 c) { R(0) = a; R(1) = b; R(2) = c; call(fn); }
    u16 state(u32 level) { return (u16)mem_read16(ENTRIES + 8 * level + 4); }
    u16 slot_of(u32 level) { return (u16)mem_read16(ENTRIES + 8 * level); }
    void rotate(u32 angle) {
        const u32 e = g2d_data::SIN_COS_TABLE + 4 * (angle >> 4);
        fn2(g2d_mtx_rotate, (u32)(i32)(i16)mem_read16(e), (u32)(i32)(i16)mem_read16(e + 2));
    }
    // A sprite surface of kind `kind` on an open renderer pass.
    void sprite_surface(u32 s, u32 kind) {
        fn1(g2d_surface_init, s);
        mem_write32(s + 20, kind);
        mem_write32(s + 40, CB_OAM_OUT);
        mem_write32(s + 44, CB_AFF_OUT);
    }
};

TEST_F(G2dRenderer, RecordsStartAsDescribed) {
    for (u32 i = 0; i < 152; i += 4) mem_write32(RENDERER + i, 0xA5A5A5A5);
    fn1(g2d_renderer_init, RENDERER);
    std::vector<i32> core = words(RENDERER, 28);
    for (u32 i = 0; i < 28; i++) EXPECT_EQ(core[i], i == 1 ? 2 : i == 12 ? 1 : 0) << "core word " << i;
    for (u32 o = 112; o < 152; o += 4) EXPECT_EQ(mem_read32(RENDERER + o) & (o == 148 ? 0xFFFF : ~0u), 0u) << o;
    fn1(g2d_surface_init, SURF_A);
    EXPECT_EQ(mem_read32(SURF_A + 16), 1u);
    EXPECT_EQ(mem_read32(SURF_A + 20), 3u);
    EXPECT_EQ(mem_read32(SURF_A + 24), FN_PTR(g2d_renderer_on_pre_draw));
    EXPECT_EQ(mem_read32(SURF_A + 36), FN_PTR(g2d_renderer_on_entry_done));
    fn1(g2d_surface_init, SURF_B);
    fn2(g2d_renderer_add_surface, RENDERER, SURF_A);
    fn2(g2d_renderer_add_surface, RENDERER, SURF_B);
    EXPECT_EQ(mem_read32(RENDERER + 112), SURF_B);
    EXPECT_EQ(mem_read32(SURF_B + 48), SURF_A);
    EXPECT_EQ(mem_read32(SURF_A + 48), 0u);
    // Mirror bits come out as 0 or 1 whatever else the word holds.
    mem_write32(RENDERER + 36, 0xFFFFFFFE);
    fn1(g2d_core_mirror_x, RENDERER);
    EXPECT_EQ(R(0), 0u);
    fn1(g2d_core_mirror_y, RENDERER);
    EXPECT_EQ(R(0), 1u);
    // The stub reaches the proxy setter.
    fn3(g2d_core_set_proxies_stub, RENDERER, IMAGE, PALETTE);
    EXPECT_EQ(mem_read32(RENDERER + 8), IMAGE);
    EXPECT_EQ(mem_read32(RENDERER + 12), PALETTE);
    // The quad matrix takes the depth as it stands at the call.
    mem_write32(OPEN_CORE, RENDERER);
    fn2(g2d_core_set_depth, RENDERER, 0x3000);
    const u32 m = 0x02211000;
    for (u32 i = 0; i < 6; i++) mem_write32(m + 4 * i, 100 + i);
    fn1(g2d_core_set_mtx_3d, m);
    EXPECT_EQ(words(RENDERER + 64, 12), (std::vector<i32>{100, 101, 0, 102, 103, 0, 0, 0, 4096, 104, 105, 0x3000}));
    EXPECT_EQ(mem_read32(RENDERER + 44), m);
}

TEST_F(G2dRenderer, MatrixStackSharesSlots) {
    fn1(g2d_renderer_init, RENDERER);
    fn0(g2d_mtx_load_identity);
    // push, rotate, push, draw, pop, draw.
    fn0(g2d_mtx_push);
    rotate(0x2000);
    EXPECT_EQ(state(1), 1u);
    EXPECT_EQ(mem_read16(LOWEST), 1u);
    fn0(g2d_mtx_push);
    EXPECT_EQ(state(2), 2u);
    fn0(g2d_mtx_assign_affine);
    EXPECT_EQ(mem_read16(SLOT_COUNT), 1u);
    EXPECT_EQ(state(2), 3u);
    EXPECT_EQ(state(1), 3u);
    EXPECT_EQ(slot_of(1), 0u);
    // The rotation took identifier 0, which the untouched level 0 holds too.
    EXPECT_EQ(state(0), 3u);
    fn0(g2d_mtx_pop);
    fn0(g2d_mtx_assign_affine);
    EXPECT_EQ(mem_read16(SLOT_COUNT), 1u);
    // push, draw: the pushed level copies state 3 and the slot.
    fn0(g2d_mtx_push);
    EXPECT_EQ(state(2), 3u);
    fn0(g2d_mtx_assign_affine);
    EXPECT_EQ(mem_read16(SLOT_COUNT), 1u);
    // push, scale, draw: a new identifier and its own slot; translation
    // changes neither state nor identifier.
    fn0(g2d_mtx_push);
    fn2(g2d_mtx_scale, 8192, 2048);
    const u16 id = (u16)mem_read16(ENTRIES + 8 * 3 + 2);
    fn3(g2d_mtx_translate, 0x5000, 0x6000, 0x1000);
    EXPECT_EQ(state(3), 1u);
    EXPECT_EQ(mem_read16(ENTRIES + 8 * 3 + 2), id);
    fn0(g2d_mtx_assign_affine);
    EXPECT_EQ(slot_of(3), 1u);
    EXPECT_EQ(mem_read16(SLOT_COUNT), 2u);
    EXPECT_EQ(state(2), 3u);
    EXPECT_EQ(slot_of(2), 0u);
    // Pop below the first rotation: no rotated level any more.
    for (int i = 0; i < 4; i++) fn0(g2d_mtx_pop);
    EXPECT_EQ(mem_read32(LEVEL), 0u);
    EXPECT_EQ(mem_read16(LOWEST), 0xFFFEu);
    fn0(g2d_mtx_pop);
    EXPECT_EQ(mem_read32(LEVEL), 0u);
}

TEST_F(G2dRenderer, FirstSlotOfAFrameMarksUntouchedLevelsBelow) {
    fn1(g2d_renderer_init, RENDERER);
    fn0(g2d_mtx_push);
    fn0(g2d_mtx_push);
    rotate(0x1000);  // identifier 0, the value the cleared entries hold
    fn0(g2d_mtx_assign_affine);
    for (u32 l = 0; l <= 2; l++) {
        EXPECT_EQ(state(l), 3u) << l;
        EXPECT_EQ(slot_of(l), 0u) << l;
    }
}

TEST_F(G2dRenderer, ScaleAndRotateMatrices) {
    fn1(g2d_renderer_init, RENDERER);
    fn0(g2d_mtx_load_identity);
    fn2(g2d_mtx_scale, 8192, 2048);
    EXPECT_EQ(words(AFFINE, 4), (std::vector<i32>{2048, 0, 0, 8192}));
    EXPECT_EQ(words(FORWARD, 4), (std::vector<i32>{8192, 0, 0, 2048}));
    fn3(g2d_mtx_translate, 4096 * 10, 4096 * 20, 0);
    // The translation acts first, in the item's scaled space.
    EXPECT_EQ(words(FORWARD + 16, 2), (std::vector<i32>{4096 * 20, 4096 * 10}));
    fn0(g2d_mtx_load_identity);
    rotate(0x4000);  // a quarter turn: (c, s, -s, c) = (0, 1, -1, 0)
    EXPECT_EQ(words(FORWARD, 4), (std::vector<i32>{0, 4096, -4096, 0}));
    EXPECT_EQ(words(AFFINE, 4), (std::vector<i32>{0, 4096, -4096, 0}));
    // Push at the top level copies the entry onto itself: state 1 becomes 2.
    mem_write32(LEVEL, 31);
    mem_write16(ENTRIES + 8 * 31 + 4, 1);
    fn0(g2d_mtx_push);
    EXPECT_EQ(mem_read32(LEVEL), 31u);
    EXPECT_EQ(state(31), 2u);
}

TEST_F(G2dRenderer, OamTransformCentresTheEntry) {
    fn1(g2d_core_init, RENDERER);
    mem_write32(OPEN_CORE, RENDERER);
    const u32 m = 0x02211000, attrs = 0x02211100, t = 0x02211200;
    const struct { u32 mode; u16 a0, a1; u32 x, y, bits; } cases[] = {
        {2, 20, 10, 2, 12, 0x300},     // identity, double size: a 32 x 32 box centred on (18, 28)
        {1, 20, 10, 10, 20, 0x100},    // normal size keeps its place
        {0, 20 | 0x100, 10, 10, 20, 0x100},  // mode 0 keeps the entry's own mode bits
        {2, 20 | 0x300, 10, 10, 20, 0x300},  // already double size: the same box
    };
    for (auto &c : cases) {
        mem_write32(RENDERER + 4, c.mode);
        const i32 id[4] = {4096, 0, 0, 4096};
        for (u32 i = 0; i < 4; i++) mem_write32(m + 4 * i, (u32)id[i]);
        mem_write16(attrs, c.a0 | 0x0000);   // shape 0
        mem_write16(attrs + 2, c.a1 | 1u << 14 | 7u << 9);  // size 1: 16 x 16, index bits set
        mem_write16(attrs + 4, 0x1234);
        mem_write32(t, 0);
        mem_write32(t + 4, 0);
        fn3(g2d_oam_transform, m, attrs, t);
        const u32 w = mem_read32(attrs);
        EXPECT_EQ((w >> 16) & 0x1FF, c.x) << c.mode;
        EXPECT_EQ(w & 0xFF, c.y) << c.mode;
        EXPECT_EQ(w & 0x300, c.bits) << c.mode;
        if (c.mode != 0) EXPECT_EQ((w >> 25) & 31, 0u);  // the index bits are cleared
        EXPECT_EQ(mem_read16(attrs + 4), 0x1234u);
    }
}

TEST_F(G2dRenderer, CellEntriesIntoOam) {
    fn1(g2d_renderer_init, RENDERER);
    sprite_surface(SURF_A, 1);
    sprite_surface(SURF_B, 2);
    mem_write32(SURF_A + 32, CB_ENTRY);
    mem_write32(SURF_A + 36, 0);
    mem_write32(RENDERER + 0, SURF_A);
    mem_write32(RENDERER + 28, CB_OAM_OUT);
    mem_write32(RENDERER + 32, CB_AFF_OUT);
    mem_write32(OPEN_CORE, RENDERER);
    // Plain path: name offset, position, mirroring.
    put_cell(CELL, {{{0x0000, 1u << 14 | 0, 5}}, {{0x0000, 1u << 14 | 8, 6}}});  // 16 x 16 at x 0 and 8
    mem_write32(RENDERER + 16, 0x3FE);
    mem_write32(RENDERER + 36, 1);  // mirror horizontally
    fn2(g2d_draw_cell_oam, SURF_A, CELL);
    ASSERT_EQ(oam_out.size(), 2u);
    EXPECT_EQ((oam_out[0].w >> 16) & 0x1FF, 0x1F0u);  // -16
    EXPECT_EQ((oam_out[0].w >> 28) & 1, 1u);          // flip inverted
    EXPECT_EQ(oam_out[0].a2 & 0x3FF, 3u);             // 5 + 0x3FE wraps
    EXPECT_EQ((oam_out[1].w >> 16) & 0x1FF, 0x1E8u);  // -(8 + 16)
    EXPECT_EQ(oam_out[0].index, 0xFFFEu);
    // An entry handler clearing the flag suppresses that entry only; a
    // refused entry ends the cell.
    oam_out.clear();
    mem_write32(RENDERER + 36, 0);
    suppress_entry1 = true;
    put_cell(CELL, {{{0, 0, 0}}, {{0, 0, 1}}, {{0, 0, 2}}, {{0, 0, 3}}});
    refuse_after = 2;
    fn2(g2d_draw_cell_oam, SURF_A, CELL);
    ASSERT_EQ(oam_out.size(), 3u);  // entries 0, 2 (refused: the cell ends), never 3
    EXPECT_EQ(oam_out[1].a2 & 0x3FF, (2u + 0x3FE) & 0x3FF);
    suppress_entry1 = false;
    refuse_after = 0xFFFFFFFF;
    // A cell with no entries calls nothing.
    oam_out.clear();
    put_cell(CELL, {});
    fn2(g2d_draw_cell_oam, SURF_A, CELL);
    EXPECT_TRUE(oam_out.empty());
}

TEST_F(G2dRenderer, AffineParametersPerFlipAndEngine) {
    fn1(g2d_renderer_init, RENDERER);
    sprite_surface(SURF_A, 1);
    sprite_surface(SURF_B, 2);
    mem_write32(SURF_A + 32, 0);
    mem_write32(SURF_B + 32, 0);
    fn0(g2d_mtx_load_identity);
    fn0(g2d_mtx_push);
    rotate(0x2000);
    fn0(g2d_mtx_assign_affine);
    const u32 slot = SLOTS + 32 * slot_of(1);
    mem_write32(RENDERER + 28, CB_OAM_OUT);
    mem_write32(RENDERER + 32, CB_AFF_OUT);
    mem_write32(RENDERER + 40, slot);
    mem_write32(RENDERER + 44, FORWARD + 24);
    mem_write32(OPEN_CORE, RENDERER);
    put_cell(CELL, {{{0, 1u << 14, 0}}, {{0, 1u << 14 | 1u << 12, 0}}, {{0, 1u << 14, 0}}});
    const std::vector<i32> p = words(slot, 4);
    for (u32 s : {SURF_A, SURF_B, SURF_A}) {
        mem_write32(RENDERER + 0, s);
        fn2(g2d_draw_cell_oam, s, CELL);
    }
    // Once per flip combination and engine: unflipped and flipped on A, the
    // same on B, nothing new for A's second draw.
    ASSERT_EQ(aff_out.size(), 4u);
    EXPECT_EQ(aff_out[0], p);
    EXPECT_EQ(aff_out[1], (std::vector<i32>{-p[0], -p[1], p[2], p[3]}));
    EXPECT_EQ(aff_out[2], p);
    ASSERT_EQ(oam_out.size(), 9u);
    EXPECT_EQ(oam_out[0].index, 21u);
    EXPECT_EQ(oam_out[1].index, 22u);
    EXPECT_EQ(oam_out[2].index, 21u);
    EXPECT_EQ(oam_out[6].index, 21u);
    EXPECT_EQ((oam_out[1].w >> 25) & 31, 0u);  // flip bits cleared with the index bits
    EXPECT_EQ(oam_out[0].w & 0x300, 0x300u);    // affine double size
}

TEST_F(G2dRenderer, QuadTextureParameters) {
    const u32 attrs = 0x02211100, block = 0x02211200, rec = 0x02211300;
    // 2D mapping: 16 x 16 at (8, 4), S code 5 (32 characters a row), name 33.
    const u32 blk[6] = {5, 5, 3, 0, 1, 0};
    for (u32 i = 0; i < 6; i++) mem_write32(block + 4 * i, blk[i]);
    for (bool flip : {false, true}) {
        mem_write16(attrs, 4);
        mem_write16(attrs + 2, 8 | 1u << 14 | (flip ? 1u << 12 : 0));
        mem_write16(attrs + 4, 33 | 3u << 12);
        R(0) = attrs; R(1) = block; R(2) = 0x8000; R(3) = 0x100;
        stack_args({rec});
        IoRecorder io;
        io.start();
        call(g2d_oam_tex_params);
        const auto log = io.stop();
        SP += 4;
        const i32 s0 = flip ? 24 : 8, s1 = flip ? 8 : 24;
        EXPECT_EQ(words(rec, 6), (std::vector<i32>{s0 << 12, 8 << 12, s1 << 12, 24 << 12, 16, 16}));
        ASSERT_EQ(log.size(), 2u);
        char want[64];
        snprintf(want, sizeof want, "w32 040004a8=%08x", (0x8000 >> 3) | 3u << 26 | 0x40000000 | 5u << 20 | 5u << 23 | 1u << 29);
        EXPECT_EQ(log[0], want);
        EXPECT_EQ(log[1], "w32 040004ac=00000016");  // (0x100 + 3 x 32) >> 4
    }
    // 256 colours: half the name in 2D mapping, the whole name in 1D.
    mem_write16(attrs, 1u << 13);
    mem_write16(attrs + 2, 1u << 14);
    mem_write16(attrs + 4, 66);
    mem_write32(block + 8, 4);
    R(0) = attrs; R(1) = block; R(2) = 0; R(3) = 0;
    stack_args({rec});
    call(g2d_oam_tex_params);
    SP += 4;
    EXPECT_EQ(mem_read32(rec), 1u << 15);
    EXPECT_EQ(mem_read32(rec + 4), 1u << 15);
    mem_write32(block + 20, 0x10);  // 1D, boundary 0
    R(0) = attrs; R(1) = block; R(2) = 0; R(3) = 0;
    stack_args({rec});
    IoRecorder io;
    io.start();
    call(g2d_oam_tex_params);
    const auto log = io.stop();
    SP += 4;
    EXPECT_EQ(mem_read32(rec), 0u);
    char want[64];
    snprintf(want, sizeof want, "w32 040004a8=%08x", ((66u << 5) >> 3) | 4u << 26 | 0x40000000 | 1u << 20 | 1u << 23 | 1u << 29);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], want);
}

// ---- A frame -------------------------------------------------------------------

namespace {

enum : u32 {
    ORDER_A = 0x02220000,
    ORDER_B = 0x02221000,
    ORDER_LISTS = 0x100,
    ORDER_POOL = 0x200,
    ORDER_AFF = 0x600,
    ORDER_CBS = 0x900,
    CB_A_OAM = 0x02380100,
    CB_A_AFF = 0x02380110,
    CB_B_OAM = 0x02380120,
    CB_B_AFF = 0x02380130,
    CB_CAP = 0x02380140,
    CB_AFF_CAP = 0x02380150,
    CB_A_STORE = 0x02380160,
    CB_A_STORE_AFF = 0x02380170,
    CB_B_STORE = 0x02380180,
    CB_B_STORE_AFF = 0x02380190,
};

// The game's output functions: each engine's entries and matrices go to
// that engine's ordering buffer, list = the entry's priority.
void order_add(CpuContext *c, u32 buf) {
    const u32 attrs = c->r[0], index = c->r[1];
    c->r[0] = buf;
    c->r[1] = attrs;
    c->r[2] = (mem_read16(attrs + 4) >> 10) & 3;
    c->r[3] = index;
    oam_order_add_affine(c);
}
void order_add_set(CpuContext *c, u32 buf) {
    c->r[1] = c->r[0];
    c->r[0] = buf;
    oam_order_add_affine_set(c);
}
void a_oam(CpuContext *c) { order_add(c, ORDER_A); }
void b_oam(CpuContext *c) { order_add(c, ORDER_B); }
void a_aff(CpuContext *c) { order_add_set(c, ORDER_A); }
void b_aff(CpuContext *c) { order_add_set(c, ORDER_B); }
void cap(CpuContext *c) { c->r[0] = 128; }
void aff_cap(CpuContext *c) { c->r[0] = 32; }
// The flush writes OAM: attributes of entry i, and set k into the fourth
// halfwords of entries 4k..4k+3 (8.8 fixed point).
void store(u32 oam, CpuContext *c) {
    for (u32 h = 0; h < 6; h += 2) mem_write16(oam + 8 * c->r[1] + h, mem_read16(c->r[0] + h));
}
void store_aff(u32 oam, CpuContext *c) {
    for (u32 j = 0; j < 4; j++) mem_write16(oam + 32 * c->r[1] + 8 * j + 6, (u32)((i32)mem_read32(c->r[0] + 4 * j) >> 4));
    c->r[0] = c->r[1];
}
void a_store(CpuContext *c) { store(0x07000000, c); }
void b_store(CpuContext *c) { store(0x07000400, c); }
void a_store_aff(CpuContext *c) { store_aff(0x07000000, c); }
void b_store_aff(CpuContext *c) { store_aff(0x07000400, c); }

}  // namespace

class G2dFrame : public G2dRenderer {
protected:
    void SetUp() override {
        G2dRenderer::SetUp();
        dispatch_register_host(CB_A_OAM, 0, a_oam);
        dispatch_register_host(CB_B_OAM, 0, b_oam);
        dispatch_register_host(CB_A_AFF, 0, a_aff);
        dispatch_register_host(CB_B_AFF, 0, b_aff);
        dispatch_register_host(CB_CAP, 0, cap);
        dispatch_register_host(CB_AFF_CAP, 0, aff_cap);
        dispatch_register_host(CB_A_STORE, 0, a_store);
        dispatch_register_host(CB_B_STORE, 0, b_store);
        dispatch_register_host(CB_A_STORE_AFF, 0, a_store_aff);
        dispatch_register_host(CB_B_STORE_AFF, 0, b_store_aff);
        for (u32 buf : {ORDER_A, ORDER_B}) {
            R(0) = buf; R(1) = buf + ORDER_LISTS; R(2) = 4; R(3) = 64;
            stack_args({buf + ORDER_POOL, 32, buf + ORDER_AFF});
            call(oam_order_init);
            SP += 12;
            const bool a = buf == ORDER_A;
            const u32 cbs[4] = {CB_CAP, CB_AFF_CAP, a ? CB_A_STORE : CB_B_STORE, a ? CB_A_STORE_AFF : CB_B_STORE_AFF};
            for (u32 i = 0; i < 4; i++) mem_write32(buf + ORDER_CBS + 4 * i, cbs[i]);
            fn2(oam_order_set_callbacks, buf, buf + ORDER_CBS);
            mem_write32(buf + 44, 1);
        }
        // The game's set-up order.
        fn1(g2d_surface_init, SURF_A);
        fn1(g2d_surface_init, SURF_B);
        for (u32 s : {SURF_A, SURF_B}) {
            mem_write32(s + 8, 256 << 12);
            mem_write32(s + 12, 192 << 12);
        }
        mem_write32(SURF_A + 20, 1);
        mem_write32(SURF_A + 40, CB_A_OAM);
        mem_write32(SURF_A + 44, CB_A_AFF);
        mem_write32(SURF_B + 20, 2);
        mem_write32(SURF_B + 40, CB_B_OAM);
        mem_write32(SURF_B + 44, CB_B_AFF);
        mem_write32(SURF_B + 0, 16 << 12);  // engine B looks 16 pixels further right
        fn1(g2d_renderer_init, RENDERER);
        fn2(g2d_renderer_add_surface, RENDERER, SURF_A);
        fn2(g2d_renderer_add_surface, RENDERER, SURF_B);
        fn3(g2d_core_set_proxies_stub, RENDERER, IMAGE, PALETTE);
        mem_write32(RENDERER + 128, (u32)-4096);
        const u32 map = 0x02211800;
        for (u32 i = 0; i < 16; i++) mem_write16(map + 2 * i, i);
        fn2(g2d_renderer_set_palette_map, RENDERER, map);
        fn1(g2d_image_proxy_init, IMAGE);
        fn1(g2d_palette_proxy_init, PALETTE);
        for (u32 o = 12; o < 36; o += 4) mem_write32(IMAGE + o, 0);
        mem_write32(IMAGE + 0, 0x1000);  // texture memory
        mem_write32(IMAGE + 4, 0x400);   // engine A: name offset 0x400 >> 5 = 32
        mem_write32(IMAGE + 8, 0x40);    // engine B: 2
        mem_write32(IMAGE + 20, 3);
        mem_write32(IMAGE + 32, 0x10);   // 1D mapping, 32-byte boundary
        mem_write32(PALETTE + 8, 0x200);
        // One cell: two 16 x 16 entries side by side, priority 1.
        put_cell(CELL, {{{0x0000, 1u << 14 | 0, 1u << 10 | 0}}, {{0x0000, 1u << 14 | 16, 1u << 10 | 4}}});
    }
    // Push, translate, rotate, draw, pop: one item as the game draws it.
    void draw_item(i32 x, i32 y, u32 angle) {
        fn0(g2d_mtx_push);
        fn3(g2d_mtx_translate, (u32)(x << 12), (u32)(y << 12), 0);
        if (angle) rotate(angle);
        fn1(g2d_renderer_draw, CELL);
        fn0(g2d_mtx_pop);
    }
    void flush_both() {
        for (u32 buf : {ORDER_A, ORDER_B}) {
            fn1(oam_order_flush, buf);
            fn1(oam_order_reset, buf);
        }
    }
    static u32 oam_w(u32 base, u32 i) { return mem_read32(base + 8 * i); }
};

TEST_F(G2dFrame, SpritesOnBothEnginesThroughTheOrderingBuffer) {
    fn1(g2d_renderer_begin, RENDERER);
    EXPECT_EQ(mem_read32(FRAME_RENDERER), RENDERER);
    draw_item(100, 50, 0);         // plain
    draw_item(40, 60, 0x4000);     // a quarter turn
    mem_write32(RENDERER + 36, 1);  // the next cell mirrored
    draw_item(200, 80, 0);
    mem_write32(RENDERER + 36, 0);
    fn0(g2d_renderer_end);
    EXPECT_EQ(mem_read32(FRAME_RENDERER), 0u);
    EXPECT_EQ(mem_read32(OPEN_CORE), 0u);
    flush_both();

    // Engine A: list 1 holds the rotated entries first (affine), then the
    // plain and mirrored ones in drawing order.
    const u32 A = 0x07000000, B = 0x07000400;
    u32 w = oam_w(A, 0);
    EXPECT_EQ(w & 0x300, 0x300u);                 // affine double size
    EXPECT_EQ((w >> 25) & 31, 0u);                // parameter set 0
    EXPECT_EQ(mem_read16(A + 4) & 0x3FF, 32u);    // name + engine A's offset
    // A quarter turn about the item origin: entry 0's centre (8, 8) goes to
    // (-8, 8); its 32 x 32 box starts 16 up and left: (40 - 24, 60 - 8).
    EXPECT_EQ((w >> 16) & 0x1FF, 16u);
    EXPECT_EQ(w & 0xFF, 52u);
    w = oam_w(A, 1);
    EXPECT_EQ((w >> 16) & 0x1FF, 16u);            // entry 1 at (16, 0) turns to (0, 16)
    EXPECT_EQ(w & 0xFF, 68u);
    // The parameter set: a quarter turn, (0, 1, -1, 0) in 8.8.
    EXPECT_EQ(mem_read16(A + 6), 0u);
    EXPECT_EQ(mem_read16(A + 14), 0x100u);
    EXPECT_EQ(mem_read16(A + 22), 0xFF00u);
    EXPECT_EQ(mem_read16(A + 30), 0u);
    w = oam_w(A, 2);
    EXPECT_EQ(w & 0x300, 0u);
    EXPECT_EQ((w >> 16) & 0x1FF, 100u);
    EXPECT_EQ(w & 0xFF, 50u);
    EXPECT_EQ((oam_w(A, 3) >> 16) & 0x1FF, 116u);
    w = oam_w(A, 4);                              // mirrored: x = -(0 + 16) + 200
    EXPECT_EQ((w >> 16) & 0x1FF, 184u);
    EXPECT_EQ((w >> 28) & 1, 1u);
    EXPECT_EQ((oam_w(A, 5) >> 16) & 0x1FF, 168u);
    EXPECT_EQ(mem_read16(A + 8 * 6), 0x200u);     // the rest is blank
    EXPECT_EQ(mem_read16(A + 8 * 127), 0x200u);

    // Engine B: the same items 16 pixels further left, its own name offset.
    EXPECT_EQ((oam_w(B, 0) >> 25) & 31, 0u);
    EXPECT_EQ((oam_w(B, 0) >> 16) & 0x1FF, 0u);
    EXPECT_EQ(mem_read16(B + 4) & 0x3FF, 2u);
    EXPECT_EQ((oam_w(B, 2) >> 16) & 0x1FF, 84u);
    EXPECT_EQ(mem_read16(B + 14), 0x100u);
}

TEST_F(G2dFrame, QuadsThroughTheGeometryEngine) {
    mem_write32(SURF_B + 20, 0);  // engine B's surface draws quads instead
    mem_write32(SURF_A + 16, 0);  // engine A's is switched off
    fn1(g2d_renderer_begin, RENDERER);
    IoRecorder io;
    io.start();
    draw_item(10, 20, 0);
    mem_write32(RENDERER + 36, 1);
    draw_item(30, 40, 0);
    const auto log = io.stop();
    fn0(g2d_renderer_end);
    std::vector<std::string> trans, texparams, brackets;
    u32 loads = 0, begins = 0;
    for (size_t i = 0; i < log.size(); i++) {
        const std::string &l = log[i];
        if (l == "w32 04000400=00000017") loads++;
        if (l.rfind("w32 04000500=", 0) == 0) begins++;
        if (l.rfind("w32 04000470=", 0) == 0) trans.push_back(l.substr(13));
        if (l.rfind("w32 040004a8=", 0) == 0) texparams.push_back(l.substr(13));
        if (l.rfind("w32 04000440=", 0) == 0 || l.rfind("w32 04000444=", 0) == 0 || l.rfind("w32 04000448=", 0) == 0)
            brackets.push_back(l);
    }
    EXPECT_EQ(loads, 4u);
    EXPECT_EQ(begins, 4u);
    // Each pass: the projection moved by the surface origin, then one
    // translation per quad: z steps -1.0, -2.0 within an item and starts
    // again at -1.0 for the next; the mirrored item's quads go left of x 0.
    ASSERT_EQ(trans.size(), 18u);
    EXPECT_EQ(trans[0], "ffff0000");  // -16.0: the surface's origin
    EXPECT_EQ(trans[5], "fffff000");  // first quad at z -1.0
    EXPECT_EQ(trans[8], "ffffe000");  // second at -2.0
    EXPECT_EQ(trans[14], "fffff000"); // the next item starts again at -1.0
    EXPECT_EQ(trans[12], "ffff0000"); // mirrored entry 0: x = -16 - 0
    EXPECT_EQ(trans[15], "fffe0000"); // mirrored entry 1: x = -16 - 16
    // Texture parameters in 1D mapping at texture offset 0x1000.
    ASSERT_EQ(texparams.size(), 4u);
    char want[16];
    snprintf(want, sizeof want, "%08x", (0x1000u >> 3) | 3u << 26 | 0x40000000 | 1u << 20 | 1u << 23);
    EXPECT_EQ(texparams[0], want);
    snprintf(want, sizeof want, "%08x", ((0x1000u + (4u << 5)) >> 3) | 3u << 26 | 0x40000000 | 1u << 20 | 1u << 23);
    EXPECT_EQ(texparams[1], want);
    // The passes push and pop the projection; the depth machinery is back
    // where it was.
    ASSERT_GE(brackets.size(), 6u);
    EXPECT_EQ(brackets[0], "w32 04000440=00000000");
    EXPECT_EQ(brackets[1], "w32 04000444=00000000");
    EXPECT_EQ(brackets[2], "w32 04000440=00000001");
    EXPECT_EQ(brackets[3], "w32 04000440=00000000");
    EXPECT_EQ(brackets[4], "w32 04000448=00000001");
    EXPECT_EQ(mem_read32(0x02061D28), 0u);
    EXPECT_EQ(mem_read32(0x02061D24), 0u);
}

namespace {
std::vector<std::string> flow;
void cull(CpuContext *c) {
    flow.push_back(c->r[2] == SURF_A ? "cull A" : "cull B");
    c->r[0] = c->r[2] == SURF_A ? 0 : 1;  // engine A culls the item
}
void pre(CpuContext *c) { flow.push_back(c->r[1] == SURF_A ? "pre A" : "pre B"); }
void post(CpuContext *c) { flow.push_back(c->r[1] == SURF_A ? "post A" : "post B"); }
}  // namespace

TEST_F(G2dFrame, CallbacksPerSurfaceInListOrder) {
    flow.clear();
    dispatch_register_host(CB_CULL, 0, cull);
    dispatch_register_host(CB_PRE, 0, pre);
    dispatch_register_host(CB_POST, 0, post);
    for (u32 s : {SURF_A, SURF_B}) {
        mem_write32(s + 52, CB_CULL);
        mem_write32(s + 56, CB_PRE);
        mem_write32(s + 60, CB_POST);
    }
    // Overrides: palette increment 3 turns palette 14 into 1.
    put_cell(CELL, {{{0, 0, 14u << 12}}});
    mem_write32(RENDERER + 132, 0x18);
    mem_write16(RENDERER + 148, 3);
    mem_write32(RENDERER + 140, 1);
    fn1(g2d_renderer_begin, RENDERER);
    draw_item(0, 0, 0);
    fn0(g2d_renderer_end);
    EXPECT_EQ(flow, (std::vector<std::string>{"cull B", "pre B", "post B", "cull A", "post A"}));
    // A disabled surface gets no pass at all.
    flow.clear();
    mem_write32(SURF_B + 16, 0);
    fn1(g2d_renderer_begin, RENDERER);
    draw_item(0, 0, 0);
    fn0(g2d_renderer_end);
    EXPECT_EQ(flow, (std::vector<std::string>{"cull A", "post A"}));
    mem_write32(SURF_B + 16, 1);
    flush_both();
    EXPECT_EQ(mem_read16(0x07000404) >> 12, 1u);
    EXPECT_EQ((mem_read16(0x07000400) >> 10) & 3, 1u);  // semi-transparent
    EXPECT_EQ(mem_read16(0x07000000), 0x200u);          // culled on A
}

// Files to screen: a cell bank and an animation bank unpacked from their
// files, a cell animation stepped over three frames, each frame's cell drawn
// through the renderer into both engines' ordering buffers and flushed into
// OAM; the transfer word routes the draw through the cell animation's
// renderer step, which marks the transfer slot with both engines.
TEST_F(G2dFrame, CellAnimationFromFilesIntoOam) {
    using namespace g2d_files;
    const u32 cell_file = 0x02100000, anim_file = 0x02104000, out = 0x02108000, ca = 0x02109000;
    const u32 transfers = 0x0210A000;
    CellBankOptions o;
    o.transfers = {{0, 0x40}, {0x40, 0x40}};
    const std::vector<Cell> cells = {{{{0, 1u << 14, 1u << 10 | 1}}},
                                     {{{0, 1u << 14, 1u << 10 | 2}, {0, 1u << 14 | 16, 1u << 10 | 3}}}};
    const Bytes cf = file(0x4E434552, 0x0100, {{tag("CEBK"), cell_bank(cells, o)}});
    for (u32 i = 0; i < cf.size(); i++) mem_write8(cell_file + i, cf.b[i]);
    Sequence s;
    s.play_mode = 2;
    s.result_type = 2;
    s.frames = {{0, 1}, {1, 1}, {2, 1}};
    auto res = [](u16 cell, i16 x, i16 y) {
        Bytes b;
        b.u16(cell); b.u16(0); b.u16((u16)x); b.u16((u16)y);
        return b.b;
    };
    const Bytes af = file(0x4E414E52, 0x0100, {{tag("ABNK"), anim_bank({s}, {res(0, 0, 0), res(1, 4, 0), res(0, 8, 2)}, 8)}});
    for (u32 i = 0; i < af.size(); i++) mem_write8(anim_file + i, af.b[i]);
    R(0) = cell_file; R(1) = out;
    call(g2d_get_cell_bank);
    const u32 bank = mem_read32(out);
    R(0) = anim_file; R(1) = out;
    call(g2d_get_anim_bank);
    const u32 seq = mem_read32(mem_read32(out) + 4);
    mem_write32(0x02062CCC, transfers);
    mem_write32(g2d_data::CELL_TRANSFER_WORD, 1);
    R(0) = ca; R(1) = seq; R(2) = bank;
    call(g2d_cell_anim_init);
    mem_write32(ca + 56, 1);  // the owner gives it transfer slot 1

    const struct { u32 entries; u32 name0; u32 x; } frames[] = {{1, 1, 50}, {2, 2, 54}, {1, 1, 58}};
    for (u32 f = 0; f < 3; f++) {
        R(0) = ca; R(1) = f;
        call(g2d_cell_anim_set_frame);
        mem_write32(transfers + 48 + 32, 0);
        fn1(g2d_renderer_begin, RENDERER);
        fn0(g2d_mtx_push);
        fn3(g2d_mtx_translate, (u32)((50 + (i32)(i16)mem_read16(ca + 72)) << 12), (u32)(20 << 12), 0);
        fn1(g2d_renderer_draw, mem_read32(ca + 48));
        fn0(g2d_mtx_pop);
        fn0(g2d_renderer_end);
        flush_both();
        EXPECT_EQ(mem_read32(transfers + 48 + 32), 6u) << f;  // kinds 1 and 2 drew it
        EXPECT_EQ(mem_read32(transfers + 48 + 40), frames[f].entries == 2 ? 0x40u : 0u);
        const u32 A = 0x07000000;
        EXPECT_EQ(mem_read16(A + 4) & 0x3FF, 32 + frames[f].name0) << f;
        EXPECT_EQ((mem_read32(A) >> 16) & 0x1FF, frames[f].x) << f;
        EXPECT_EQ(mem_read16(A + 8 * frames[f].entries), 0x200u) << f;  // blank after the cell
    }
}
