// Model material setters and getters: each keeps the bits outside its
// field; the all-material forms reach every material.
#include "guest_fixture.h"
#include "g3d_test_data.h"

using namespace g3d_data;

class G3dMatSet : public GuestTest {
protected:
    u32 model = 0;
    void SetUp() override {
        GuestTest::SetUp();
        function_table_use(&guest_function_table);
        ModelDef m;
        m.name = "m";
        m.stream.end();
        for (const char *n : {"a", "b", "c"}) {
            Material x;
            x.name = n;
            x.dif_amb = 0xFFFFFFFF;
            x.spe_emi = 0xFFFFFFFF;
            x.poly_attr = 0x00000000;
            m.materials.push_back(x);
        }
        Out o(0x02100000);
        model = put_model(o, m);
    }
    u32 word(u32 n, u32 off) {
        const u32 b = model + mem_read32(model + 8);
        return mem_read32(b + mem_read32(dict_data(b + 4, n)) + off);
    }
    void set(GuestFn fn, u32 n, u32 v) {
        R(0) = model; R(1) = n; R(2) = v;
        call(fn);
    }
};

TEST_F(G3dMatSet, SettersKeepOtherBits) {
    const struct { GuestFn fn; u32 value, off, want; } cases[] = {
        {g3d_mdl_set_mat_diffuse, 0x0123, 4, 0xFFFF8123},
        {g3d_mdl_set_mat_ambient, 0x0123, 4, 0x8123FFFF},
        {g3d_mdl_set_mat_emission, 0x0456, 8, 0x8456FFFF},
        {g3d_mdl_set_mat_light_mask, 0x5, 12, 0x5},
        {g3d_mdl_set_mat_cull_mode, 0x3, 12, 0xC0},
        {g3d_mdl_set_mat_polygon_id, 63, 12, 0x3F000000},
        {g3d_mdl_set_mat_alpha, 31, 12, 0x001F0000},
        {g3d_mdl_set_mat_fog, 2, 12, 0x8000},
        {g3d_mdl_set_mat_xl_depth, 1, 12, 0x800},
    };
    for (const auto &c : cases) {
        SetUp();
        set(c.fn, 1, c.value);
        EXPECT_EQ(word(1, c.off), c.want);
        EXPECT_EQ(word(0, c.off), c.off == 12 ? 0u : 0xFFFFFFFFu);
    }
    set(g3d_mdl_set_mat_fog, 1, 1);
    set(g3d_mdl_set_mat_fog, 1, 0);
    EXPECT_EQ(word(1, 12) & 0x8000, 0u);
}

TEST_F(G3dMatSet, GettersAndAllMaterials) {
    R(0) = model; R(1) = 0x10;
    call(g3d_mdl_set_all_mat_alpha);
    R(0) = model; R(1) = 0x9;
    call(g3d_mdl_set_all_mat_light_mask);
    for (u32 n = 0; n < 3; n++) {
        R(0) = model; R(1) = n;
        call(g3d_mdl_get_mat_alpha);
        EXPECT_EQ(R(0), 0x10u);
        R(0) = model; R(1) = n;
        call(g3d_mdl_get_mat_light_mask);
        EXPECT_EQ(R(0), 0x9u);
    }
    set(g3d_mdl_set_mat_cull_mode, 2, 0);
    const u32 b = model + mem_read32(model + 8);
    const u32 m2 = b + mem_read32(dict_data(b + 4, 2)) + 12;
    mem_write32(m2, mem_read32(m2) | 0x20);
    R(0) = model; R(1) = 2;
    call(g3d_mdl_get_mat_polygon_mode);
    EXPECT_EQ(R(0), 2u);
    // No materials: nothing happens.
    mem_write8(model + 24, 0);
    R(0) = model; R(1) = 0;
    call(g3d_mdl_set_all_mat_alpha);
    EXPECT_EQ(word(0, 12) >> 16 & 0x1F, 0x10u);
}
