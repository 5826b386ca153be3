// Material animations: set-up of the three material kinds, texture-pattern
// keys and their texture and palette switch, colour, alpha and texture
// transform tracks with their mixes, visibility bits.
#include "guest_fixture.h"
#include "g3d_test_data.h"

using namespace g3d_data;

class G3dAnmMat : public GuestTest {
protected:
    static constexpr u32 AREA = 0x02100000;
    static constexpr u32 OBJ = 0x020F0000;
    static constexpr u32 ST = 0x020F0100;
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        mem_write32(0x027E0070, 0x11);
        mem_write32(0x027E0074, 0x22);
        mem_write32(0x027E0078, 0x33);
    }
    u32 model_with(std::vector<const char *> mats) {
        ModelDef m;
        m.name = "m";
        m.stream.end();
        for (auto n : mats) {
            Material x;
            x.name = n;
            m.materials.push_back(x);
        }
        Out o(0x02180000);
        return put_model(o, m);
    }
    u32 obj(u32 res, u32 frame) {
        mem_write32(OBJ, frame);
        mem_write32(OBJ + 8, res);
        return OBJ;
    }
};

TEST_F(G3dAnmMat, SetupBindsTracksByMaterialName) {
    const u32 model = model_with({"a", "b", "c"});
    Out o(AREA);
    const u32 col = put_mat_anim(o, 1, 4, {Name("c"), Name("zz"), Name("a")}, 20);
    const u32 srt = put_mat_anim(o, 2, 4, {Name("b")}, 40);
    const u32 pat = put_texpat_anim(o, 3, 4, {{Name("b"), 0, {{0, 0, 0}}}}, {Name("t")}, {Name("p")});
    const struct { GuestFn fn; u32 res, word; std::vector<u32> map; } cases[] = {
        {g3d_mat_color_anm_init, col, 0x33, {0x102, 0, 0x100}},
        {g3d_texsrt_anm_init, srt, 0x11, {0, 0x100, 0}},
        {g3d_texpat_anm_init, pat, 0x22, {0, 0x100, 0}},
    };
    for (const auto &c : cases) {
        for (u32 i = 0; i < 6; i++) mem_write16(OBJ + 26 + 2 * i, 0xFFFF);
        R(0) = OBJ; R(1) = c.res; R(2) = model;
        call(c.fn);
        EXPECT_EQ(mem_read32(OBJ + 12), c.word);
        EXPECT_EQ(mem_read8(OBJ + 25), 3u);
        for (u32 i = 0; i < 3; i++) EXPECT_EQ(mem_read16(OBJ + 26 + 2 * i), c.map[i]) << i;
    }
}

TEST_F(G3dAnmMat, PatternKeys) {
    Out o(AREA);
    const u32 r = put_texpat_anim(o, 3, 30,
                                  {{Name("one"), 0, {{5, 0, 0}}},
                                   {Name("a"), 0, {{0, 0, 0}, {10, 1, 0}, {20, 2, 0}}},
                                   {Name("b"), 409, {{0, 0, 0}, {10, 1, 0}, {20, 2, 0}}},
                                   {Name("c"), 300, {{0, 0, 0}, {10, 1, 0}, {20, 2, 0}}}},
                                  {}, {});
    auto key = [&](u32 track, u32 frame) {
        R(0) = r; R(1) = track; R(2) = frame;
        call(g3d_texpat_find_key);
        const u32 keys = r + mem_read16(dict_data(r + 12, track) + 6);
        return (R(0) - keys) / 4;
    };
    for (u32 f : {0u, 3u, 29u}) EXPECT_EQ(key(0, f), 0u);
    for (u32 t : {1u, 2u, 3u}) {
        EXPECT_EQ(key(t, 9), 0u);
        EXPECT_EQ(key(t, 10), 1u);
        EXPECT_EQ(key(t, 25), 2u);
        EXPECT_EQ(key(t, 20), 2u);
    }
}

TEST_F(G3dAnmMat, PatternSwitchesTextureAndPalette) {
    Out o(AREA);
    TexBlockDef tb;
    tb.textures = {{Name("t0"), 0x1C800004, 32, 64}, {Name("t1"), 0x14000008, 8, 8}};
    tb.palettes = {{Name("p0"), 6, 0}, {Name("p1"), 6, 1}};
    const u32 tex = put_tex_block(o, tb);
    mem_write32(tex + 8, 0x100);
    mem_write32(tex + 24, 0x200);
    mem_write32(tex + 44, 0x10);
    const u32 r = put_texpat_anim(o, 3, 20, {{Name("m"), 0, {{0, 0, 1}, {10, 1, 255}}}},
                                  {Name("t0"), Name("t1")}, {Name("p0"), Name("p1")});
    mem_write32(OBJ + 20, tex);
    mem_write32(ST + 16, 0xC00F1234);
    mem_write32(ST + 20, 0x7777);
    R(0) = ST; R(1) = obj(r, 3 * 4096 + 100); R(2) = 0;
    call(g3d_texpat_anm_apply);
    EXPECT_EQ(mem_read32(ST + 16), 0xC00F0000u | (0x1C800004 + 0x100));
    EXPECT_EQ(mem_read16(ST + 44), 32u);
    EXPECT_EQ(mem_read16(ST + 46), 64u);
    EXPECT_EQ(mem_read32(ST + 48), 4096u);
    EXPECT_EQ(mem_read32(ST + 20), 0x10u + 6);
    R(0) = ST; R(1) = obj(r, 12 * 4096); R(2) = 0;
    call(g3d_texpat_anm_apply);
    EXPECT_EQ(mem_read32(ST + 16), 0xC00F0000u | (0x14000008 + 0x200));
    EXPECT_EQ(mem_read32(ST + 20), 0x16u);  // palette index 255: kept
}

// Constant words, steps of 1, 2 and 4, and the two-lane colour mixes.
TEST_F(G3dAnmMat, ColourAndAlphaTracks) {
    Out o(AREA);
    const u32 r = anim_head(o, 0x4D, 1, 12);
    const u32 c1 = put_u16s(o, r, {0x7FFF, 0x0000, 0x001F, 0x8000 | 0x03E0});
    const u32 a4 = put_u8s(o, r, {31, 0, 20, 8});
    const u32 c2 = put_u16s(o, r, {0x001F, 0x0000});
    struct Case { bool alpha; u32 word, frame, want; } cases[] = {
        {false, 0x20001234, 7, 0x1234},
        {false, c1 | 0u << 30, 3, 0x83E0},                 // unmixed: as stored
        {false, c1 | 1u << 30 | 2u << 16, 1, 0x3DEF},      // 1:1 of 0x7FFF and 0
        {false, c1 | 2u << 30 | 4u << 16, 1, (((3 * 0x7C1F) >> 2) & 0x7C1F) | (((3 * 0x3E0) >> 2) & 0x3E0)},
        {false, c2 | 2u << 30 | 4u << 16, 1, 23},          // near red 31, far 0
        {false, c1 | 1u << 30 | 2u << 16, 3, 0x001F},      // odd past the limit: element 2
        {true, a4 | 1u << 30 | 4u << 16, 1, 15},
        {true, a4 | 2u << 30 | 4u << 16, 3, (3 * 0 + 31) >> 2},
        {true, 0x20000011, 0, 0x11},
    };
    for (const auto &c : cases) {
        R(0) = r; R(1) = c.word; R(2) = c.frame;
        call(c.alpha ? g3d_alpha_track_value : g3d_color_track_value);
        EXPECT_EQ(R(0), c.want) << std::hex << c.word << " frame " << c.frame;
    }
}

TEST_F(G3dAnmMat, ColourAnimationKeepsFlagBits) {
    Out o(AREA);
    const u32 r = put_mat_anim(o, 1, 4, {Name("m")}, 20);
    const u32 e = dict_data(r + 8, 0);
    const u32 words[5] = {0x20000011, 0x20000022, 0x20000033, 0x20000044, 0x2000000A};
    for (u32 i = 0; i < 5; i++) mem_write32(e + 4 * i, words[i]);
    mem_write32(ST + 4, 0xFFFFFFFF);
    mem_write32(ST + 8, 0x00008000);
    mem_write32(ST + 12, 0x3F1F00C0);
    R(0) = ST; R(1) = obj(r, 2 * 4096); R(2) = 0x10000;
    call(g3d_mat_color_anm_apply);
    EXPECT_EQ(mem_read32(ST + 4), 0x00228011u);
    EXPECT_EQ(mem_read32(ST + 8), 0x00448033u);
    EXPECT_EQ(mem_read32(ST + 12), 0x3F0A00C0u);
}

TEST_F(G3dAnmMat, TextureTransformAnimation) {
    Out o(AREA);
    const u32 r = put_mat_anim(o, 2, 4, {Name("m")}, 40);
    const u32 e = dict_data(r + 8, 0);
    const u32 tr = put_u32s(o, r, {0, 4096});
    auto set = [&](u32 slot, u32 w, u32 v) { mem_write32(e + 8 * slot, w); mem_write32(e + 8 * slot + 4, v); };
    set(0, 0x20000000, 4096);
    set(1, 0x20000000, 4096);
    set(2, 0x20000000, 0x10000000);
    set(3, 0x20000000, 0);
    set(4, 0, tr);  // translation T: 0 at frame 0, 4096 at frame 1
    for (u32 i = 24; i < 44; i += 4) mem_write32(ST + i, 0x5A5A5A5A);
    mem_write32(ST, 0);
    mem_write32(ST + 16, 0x80001234);
    R(0) = ST; R(1) = obj(r, 0); R(2) = 0;
    call(g3d_texsrt_anm_apply);
    EXPECT_EQ(mem_read32(ST), 0x8u | 0x4 | 0x2 | 0x1);
    EXPECT_EQ(mem_read32(ST + 36), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(ST + 16), 0x40001234u);
    set(2, 0x20000000, 0x0FFF0000);
    R(0) = ST; R(1) = obj(r, 4096 + 5); R(2) = 0;
    call(g3d_texsrt_anm_apply);
    EXPECT_EQ(mem_read32(ST), 0x8u | 0x1);
    EXPECT_EQ(mem_read32(ST + 36), 0u);
    EXPECT_EQ(mem_read32(ST + 40), 4096u);
    EXPECT_EQ(mem_read16(ST + 32), 0u);
    EXPECT_EQ(mem_read16(ST + 34), 4095u);
}

TEST_F(G3dAnmMat, TextureTrackMixes) {
    Out o(AREA);
    const u32 r = anim_head(o, 0x4D, 2, 12);
    const u32 h = put_u16s(o, r, {(u32)(u16)-100, 300, 1000});
    const u32 rot = put_u32s(o, r, {0x10000000, 0x0E000800, 0x0C001000});
    struct Case { GuestFn fn; u32 w, v, frame, want; } cases[] = {
        {g3d_texsrt_track_value, 0x10000000 | 1u << 30 | 4, h, 1, 100},
        {g3d_texsrt_track_value, 0x10000000 | 2u << 30 | 8, h, 3, (u32)((3 * 300 - 100) >> 2)},
        {g3d_texsrt_rot_track_value, 1u << 30 | 4, rot, 1, (0x0F00u << 16) | 0x400},
        {g3d_texsrt_rot_track_value, 2u << 30 | 8, rot, 1, (0x0F80u << 16) | 0x200},
        {g3d_texsrt_rot_track_value, 0, rot, 2, 0x0C001000},
    };
    for (const auto &c : cases) {
        R(0) = r; R(1) = c.w; R(2) = c.v; R(3) = c.frame;
        call(c.fn);
        EXPECT_EQ(R(0), c.want) << std::hex << c.w;
    }
}

TEST_F(G3dAnmMat, VisibilityBits) {
    Out o(AREA);
    std::vector<std::vector<bool>> vis(4, std::vector<bool>(12, false));
    vis[3][1] = true;  // bit 37: second word, bit 5
    const u32 r = put_vis_anim(o, 1, vis);
    const u32 word = 0x020F0200;
    R(0) = word; R(1) = obj(r, 3 * 4096 + 4095); R(2) = 1;
    call(g3d_vis_anm_apply);
    EXPECT_EQ(mem_read32(word), 32u);
    R(0) = word; R(1) = obj(r, 3 * 4096); R(2) = 2;
    call(g3d_vis_anm_apply);
    EXPECT_EQ(mem_read32(word), 0u);
}
