// Texture blocks and resource set-up: uploads land in video memory at the
// places their keys give (through the game's loaders, banks handed over by
// stand-ins), allocations go through test allocators in the four hook
// words, materials are bound by name and index and released.
#include "guest_fixture.h"
#include <string>
#include "g3d_test_data.h"
#include "program_data.h"

using namespace g3d_data;

namespace {

std::vector<std::string> calls;
std::vector<u32> alloc_results;  // popped front per allocation
std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}
void alloc_tex(CpuContext *c) {
    calls.push_back("tex_alloc " + hex(c->r[0]) + " " + hex(c->r[1]) + " " + hex(c->r[2]));
    c->r[0] = alloc_results.empty() ? 0 : alloc_results.front();
    if (!alloc_results.empty()) alloc_results.erase(alloc_results.begin());
}
void alloc_pltt(CpuContext *c) {
    calls.push_back("pltt_alloc " + hex(c->r[0]) + " " + hex(c->r[1]) + " " + hex(c->r[2]));
    c->r[0] = alloc_results.empty() ? 0 : alloc_results.front();
    if (!alloc_results.empty()) alloc_results.erase(alloc_results.begin());
}
void free_tex(CpuContext *c) { calls.push_back("tex_free " + hex(c->r[0])); }
void free_pltt(CpuContext *c) { calls.push_back("pltt_free " + hex(c->r[0])); }

constexpr u32 HOOKS = 0x02310000;

}  // namespace

class G3dTex : public GuestTest {
protected:
    static constexpr u32 AREA = 0x02100000;
    static constexpr u32 QUERY = 0x020F0000;
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        calls.clear();
        alloc_results.clear();
        program_data::gx_texture_tables();
        mem_write32(0x027E0000, 0xFFFFFFFF);  // copies by the CPU
        // Banks A and B hold texture slots 0 and 1, bank E the palettes.
        mem_write32(0x04000240, 0x8080);
        mem_write8(0x04000244, 0x80);
        dispatch_register_host(ADDR(gx_tex_bank_to_lcdc), 0, [](CpuContext *c) {
            calls.push_back("tex banks");
            c->r[0] = 0x3;
        });
        dispatch_register_host(ADDR(gx_tex_pltt_bank_to_lcdc), 0, [](CpuContext *c) {
            calls.push_back("pltt banks");
            c->r[0] = 0x10;
        });
        dispatch_register_host(ADDR(gx_set_bank_for_tex), 0, [](CpuContext *) { calls.push_back("tex banks back"); });
        dispatch_register_host(ADDR(gx_set_bank_for_tex_pltt), 0, [](CpuContext *) { calls.push_back("pltt banks back"); });
        dispatch_register_host(ADDR(dc_flush_range), 0, [](CpuContext *) {});
        dispatch_register_host(HOOKS + 0x00, 0, alloc_tex);
        dispatch_register_host(HOOKS + 0x10, 0, free_tex);
        dispatch_register_host(HOOKS + 0x20, 0, alloc_pltt);
        dispatch_register_host(HOOKS + 0x30, 0, free_pltt);
        mem_write32(0x020574B4, HOOKS + 0x00);
        mem_write32(0x020574B8, HOOKS + 0x10);
        mem_write32(0x020574AC, HOOKS + 0x20);
        mem_write32(0x020574B0, HOOKS + 0x30);
    }
    static TexBlockDef block_def() {
        TexBlockDef t;
        t.textures = {{Name("tex_a"), 0x1C800002, 32, 32}, {Name("tex_4x4"), 0x14000010, 16, 16}};
        t.palettes = {{Name("pal_a"), 6, 0}, {Name("pal_4"), 6, 1}};
        t.plain_size = 0x100;
        t.compressed_size = 0x80;
        t.pltt_size = 0x40;
        t.flags4x4 = 0x8000;
        return t;
    }
    static ModelDef model_def() {
        ModelDef m;
        m.name = "mdl";
        m.stream.end();
        m.materials.resize(3);
        m.materials[0].name = "m0";
        m.materials[0].texture = "tex_a";
        m.materials[0].palette = "pal_a";
        m.materials[0].tex_image = 0xC0030000;
        m.materials[0].width = 16;
        m.materials[0].height = 32;
        m.materials[1].name = "m1";
        m.materials[1].texture = "tex_4x4";
        m.materials[1].palette = "pal_4";
        m.materials[1].width = 16;
        m.materials[1].height = 16;
        m.materials[2].name = "m2";
        m.materials[2].texture = "tex_a";
        m.materials[2].width = 32;
        m.materials[2].height = 0;  // a zero size reaches the divider
        return m;
    }
    // A BMD0 file with the model set and the texture block.
    u32 file_with_textures(u32 *model, u32 *tex) {
        Out o(AREA);
        File f = begin_file(o, "BMD0", 2);
        const u32 blk = set_block(o, f, 0, "MDL0");
        const u32 d = put_dict(o, {Name("mdl")}, 4);
        *model = put_model(o, model_def());
        mem_write32(dict_data(d, 0), *model - blk);
        *tex = put_tex_block(o, block_def(), &f, 1);
        end_file(o, f);
        return f.base;
    }
    u32 mat(u32 model, u32 i) {
        const u32 b = model + mem_read32(model + 8);
        return b + mem_read32(dict_data(b + 4, i));
    }
};

TEST_F(G3dTex, SizesAndKeys) {
    Out o(AREA);
    const u32 t = put_tex_block(o, block_def());
    const struct { GuestFn fn; u32 want; } sizes[] = {
        {g3d_tex_get_data_size, 0x100}, {g3d_tex_get_4x4_data_size, 0x80}, {g3d_pltt_get_data_size, 0x40}};
    for (const auto &s : sizes) {
        R(0) = t;
        call(s.fn);
        EXPECT_EQ(R(0), s.want);
    }
    R(0) = t; R(1) = 0x11; R(2) = 0x22;
    call(g3d_tex_set_keys);
    R(0) = t; R(1) = 0x33;
    call(g3d_pltt_set_key);
    EXPECT_EQ(mem_read32(t + 8), 0x11u);
    EXPECT_EQ(mem_read32(t + 24), 0x22u);
    EXPECT_EQ(mem_read32(t + 44), 0x33u);
}

// 4x4 texel data and its palette indices; the third slot's indices lie at
// 0x30000 on.
TEST_F(G3dTex, CompressedIndicesPlacement) {
    const struct { u32 key, texels, indices; } cases[] = {
        {0x0400, 0x2000, 0x21000}, {0x8000, 0x40000, 0x30000}};
    for (const auto &c : cases) {
        Out o(AREA);
        TexBlockDef d = block_def();
        d.plain_size = 0;
        const u32 t = put_tex_block(o, d);
        mem_write32(t + 24, c.key);
        std::vector<std::string> loads;
        static std::vector<std::string> *sink;
        sink = &loads;
        dispatch_register_host(ADDR(gx_load_tex), 0, [](CpuContext *x) {
            sink->push_back(hex(x->r[1]) + " " + hex(x->r[2]));
        });
        R(0) = t; R(1) = 0;
        call(g3d_tex_load);
        EXPECT_EQ(loads, (std::vector<std::string>{hex(c.texels) + " 80", hex(c.indices) + " 40"}));
        EXPECT_EQ(mem_read16(t + 32), 0x8001u);
        EXPECT_EQ(mem_read16(t + 16), 0u);  // no plain data: bit unchanged
        EXPECT_TRUE(calls.empty());         // no bracket
    }
}

TEST_F(G3dTex, EmptyPaletteIsStillCopied) {
    Out o(AREA);
    TexBlockDef d = block_def();
    d.pltt_size = 0;
    const u32 t = put_tex_block(o, d);
    static u32 copies;
    copies = 0;
    dispatch_register_host(ADDR(gx_load_tex_pltt), 0, [](CpuContext *x) { copies += 1 + x->r[2]; });
    R(0) = t; R(1) = 1;
    call(g3d_pltt_load);
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(mem_read16(t + 50), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"pltt banks", "pltt banks back"}));
}

// The whole set-up: allocation, upload into VRAM, binding.
TEST_F(G3dTex, SetupPlacesTexturesAndBindsMaterials) {
    u32 model, tex;
    const u32 f = file_with_textures(&model, &tex);
    alloc_results = {0x10, 0x800, 0x4};
    R(0) = f;
    call(g3d_res_setup);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"tex_alloc 100 0 0", "tex_alloc 80 1 0", "pltt_alloc 40 8000 0",
                                               "tex banks", "tex banks back", "pltt banks", "pltt banks back"}));
    EXPECT_EQ(mem_read32(tex + 8), 0x10u);
    EXPECT_EQ(mem_read32(tex + 24), 0x800u);
    EXPECT_EQ(mem_read32(tex + 44), 0x4u);
    EXPECT_EQ(mem_read16(tex + 16) & 1, 1u);
    EXPECT_EQ(mem_read16(tex + 32), 0x8001u);
    EXPECT_EQ(mem_read16(tex + 50), 1u);
    // The data in video memory (LCDC view of banks A, B and E).
    for (u32 i = 0; i < 0x100; i += 4) ASSERT_EQ(mem_read32(0x06800080 + i), mem_read32(tex + mem_read32(tex + 20) + i));
    for (u32 i = 0; i < 0x80; i += 4) ASSERT_EQ(mem_read32(0x06804000 + i), mem_read32(tex + mem_read32(tex + 36) + i));
    for (u32 i = 0; i < 0x40; i += 4) ASSERT_EQ(mem_read32(0x06822000 + i), mem_read32(tex + mem_read32(tex + 40) + i));
    for (u32 i = 0; i < 0x40; i += 4) ASSERT_EQ(mem_read32(0x06880020 + i), mem_read32(tex + mem_read32(tex + 56) + i));
    // Materials: address plus key, size factors, palette bases.
    const u32 m0 = mat(model, 0), m1 = mat(model, 1), m2 = mat(model, 2);
    EXPECT_EQ(mem_read32(m0 + 20), 0xC0030000u | (0x1C800002 + 0x10));
    EXPECT_EQ(mem_read32(m0 + 36), 8192u);
    EXPECT_EQ(mem_read32(m0 + 40), 4096u);
    EXPECT_EQ(mem_read32(m1 + 20), 0x14000010u + 0x800);
    EXPECT_EQ(mem_read32(m1 + 36), 4096u);
    EXPECT_EQ(mem_read32(m2 + 36), 4096u);
    EXPECT_EQ(mem_read16(m0 + 28), (0x4 >> 1) + (6 >> 1));  // 16-byte units
    EXPECT_EQ(mem_read16(m1 + 28), 0x4u + 6);               // 4-colour: 8-byte units
}

TEST_F(G3dTex, FailedAllocationGivesEverythingBack) {
    u32 model, tex;
    const u32 f = file_with_textures(&model, &tex);
    alloc_results = {0x10, 0x800, 0};
    R(0) = f;
    call(g3d_res_setup);
    EXPECT_EQ(R(0), 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"tex_alloc 100 0 0", "tex_alloc 80 1 0", "pltt_alloc 40 8000 0",
                                               "pltt_free 0", "tex_free 800", "tex_free 10"}));
    EXPECT_EQ(mem_read32(tex + 8), 0u);
    EXPECT_EQ(mem_read16(tex + 16), 0u);
    EXPECT_EQ(mem_read32(mat(model, 0) + 20), 0xC0030000u);
}

TEST_F(G3dTex, FilesThatNeedNoSetup) {
    Out o(AREA);
    ModelDef m = model_def();
    const u32 f = put_model_file(o, {m}, nullptr);
    R(0) = f;
    call(g3d_res_setup);
    EXPECT_EQ(R(0), 1u);
    const File a = begin_file(o, "BVA0", 0);
    R(0) = a.base;
    call(g3d_res_setup);
    EXPECT_EQ(R(0), 1u);
    const File x = begin_file(o, "XYZ0", 0);
    R(0) = x.base;
    call(g3d_res_setup);
    EXPECT_EQ(R(0), 0u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(G3dTex, BindByNameIndexAndRelease) {
    u32 model, tex;
    file_with_textures(&model, &tex);
    mem_write32(tex + 8, 0x10);
    mem_write32(tex + 24, 0x800);
    mem_write32(tex + 44, 0x4);
    // A name the block lacks: that entry stays unbound, the result is 0.
    const u32 td = tex + 60;
    const u32 names = td + mem_read16(td + 6);
    mem_write8(names + mem_read16(names + 2) + 16 + 3, 'X');  // "tex_4x4" -> "texX4x4"
    R(0) = model; R(1) = tex;
    call(g3d_mdl_bind_textures);
    EXPECT_EQ(R(0), 0u);
    const u32 mb = model + mem_read32(model + 8);
    const u32 tn = mb + mem_read16(mb);
    EXPECT_EQ(mem_read8(dict_data(tn, 0) + 3), 1u);
    EXPECT_EQ(mem_read8(dict_data(tn, 1) + 3), 0u);
    // Bound entries are skipped by name: nothing ORed in twice.
    R(0) = model; R(1) = tex;
    call(g3d_mdl_bind_textures);
    EXPECT_EQ(mem_read32(mat(model, 0) + 20), 0xC0030000u | (0x1C800002 + 0x10));
    // Release by name, then bind by index.
    R(0) = model; R(1) = put_name(QUERY, Name("tex_a"));
    call(g3d_mdl_release_tex_by_name);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(mat(model, 0) + 20), 0xC0030000u);  // the material's own bits stay
    EXPECT_EQ(mem_read32(mat(model, 0) + 36), 4096u);
    R(0) = model; R(1) = put_name(QUERY, Name("tex_a"));
    call(g3d_mdl_release_tex_by_name);
    EXPECT_EQ(R(0), 0u);
    R(0) = model; R(1) = tex; R(2) = 1; R(3) = 0;
    call(g3d_mdl_bind_tex_by_index);
    EXPECT_EQ(R(0), 1u);
    EXPECT_EQ(mem_read32(mat(model, 1) + 20), 0x1C800002u + 0x10);
    R(0) = model;
    call(g3d_mdl_release_textures);
    EXPECT_EQ(mem_read32(mat(model, 1) + 20), 0u);
    EXPECT_EQ(mem_read8(dict_data(tn, 1) + 3), 0u);
    // Palettes: release keeps the base.
    R(0) = model; R(1) = tex;
    call(g3d_mdl_bind_palettes);
    EXPECT_EQ(R(0), 1u);
    R(0) = model;
    call(g3d_mdl_release_palettes);
    EXPECT_EQ(mem_read16(mat(model, 0) + 28), 5u);
    R(0) = model; R(1) = tex; R(2) = 0; R(3) = 1;
    call(g3d_mdl_bind_pltt_by_index);
    EXPECT_EQ(mem_read16(mat(model, 0) + 28), 10u);
    R(0) = model; R(1) = put_name(QUERY, Name("pal_a"));
    call(g3d_mdl_release_pltt_by_name);
    EXPECT_EQ(R(0), 1u);
    R(0) = model; R(1) = put_name(QUERY, Name("pal_a"));
    call(g3d_mdl_release_pltt_by_name);
    EXPECT_EQ(R(0), 0u);
}
